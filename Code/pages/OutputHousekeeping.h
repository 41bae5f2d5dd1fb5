// Output score housekeeping: emptying the output score, the output window's title, page-number
// field, page metrics and pointer, ending a selection, the deferred refresh after quick page
// changes, and the backup score (auto-save, restore, delete).
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <string>

// The output view's state that this housekeeping reads and resets; the output window keeps it
// up to date while the user works.
struct OutputViewRecord {
    double scaleDivisor = 1, scaleCompanion = 1;
    int32_t xUnits[3] = {}, yUnits[3] = {};   // unit, 2 x unit, 5 x unit
    double imageScale = 100;
    int32_t pageWidth = 0, pageHeight = 0;    // view units
    int32_t workAreaHeight = 0;
    int32_t cachedFirstPageHeight = -1;       // -1: measure anew
    bool fullScreen = false;
    int32_t selectedCount = 0;
    int32_t highlightIndex = -1;
    int32_t highlightBox[4] = {};
    int32_t anchorItem = -1;
    int32_t dragKind = 0;
    int32_t dragCounters[3] = {};
    bool adjustFlag = false, multiSelect = false, pendingEdit = false, busy = false;
    int32_t adjustType = 0;
    bool rectanglesInvalid = false;           // the output page's boxes are not valid
    bool pointerInside = false;
    bool remeasure = false, remeasureSecond = false;
    int32_t toolPointer = -1;                 // index into the program's cursors, -1 none
    int32_t lastAutoSave = 0;                 // CentisecondClock: the backup's period began
    bool autoSavePending = false;
    bool deferredRefreshPending = false;
    int32_t deferredRefreshTime = 0;          // centiseconds
};
extern OutputViewRecord OutputView;

// What this housekeeping asks of the output window, playback, the settings and the renderer,
// installed by them; every entry may stay empty.
struct OutputHousekeepingServices {
    void (*setPageNumber)(const TCHAR* page, const TCHAR* count) = nullptr;
    void (*clearItemTable)() = nullptr;
    void (*redrawSelectionArea)() = nullptr;
    void (*redrawHighlightArea)(const int32_t box[4]) = nullptr;
    void (*clearBubbleHelp)() = nullptr;
    void (*clearUndoHistory)() = nullptr;
    void (*clearRhythmErrorList)() = nullptr;   // the list and its highlight go with the score
    void (*stopPlayback)() = nullptr;
    bool (*playbackActive)() = nullptr;        // paused counts as active
    bool (*pointerBusy)() = nullptr;           // a button held or a drag under way
    void (*relayoutScoreView)(bool fit, bool redraw) = nullptr;
    void (*showReadReport)(int32_t page) = nullptr;
    double (*currentZoom)() = nullptr;         // GetCurrentZoom; 1.33 when empty
    int32_t (*autoSavePeriod)() = nullptr;     // minutes ("Auto save period", default 5)
    int32_t (*saveFilter)() = nullptr;         // "Save Filter"
    const TCHAR* (*exportName)(int kind) = nullptr;   // the names kept for two export formats
    bool (*noScoreShown)() = nullptr;          // GetSystemGap answers 0x10000
    // The page's width in view units, told to the renderer whenever the page metrics are made.
    void (*pageWidthInView)(int32_t width) = nullptr;
};
extern OutputHousekeepingServices HousekeepingHooks;

void ClearOutputScore();
void CancelOutputSelection();
void UpdateOutputPageNumber();
void ScoreChangedHook();
// Records a quick page change and registers DeferredOutputRefresh unless it is pending.
void RequestDeferredOutputRefresh();
bool DeferredOutputRefresh();
void ComputeOutputPageMetrics(bool show, bool sizesOnly);
void SetOutputCursor();
void SetScoreModified(bool saved);
void SetOutputWindowTitle(const TCHAR* name);
void RefreshOutputWindow(bool withTitle);
void ShowHandwritingWindow();
void AutoSaveScore(bool forced, bool keepPageData);
// The automatic backup's period begins now: the program just started, or a score was read in, and
// the backup waits a whole period from there rather than coming at the first pointer move.
void StartAutoSavePeriod();
void RestoreBackupScore();
void DeleteBackupScore();
double OutputZoomRatio();
// The title SetOutputWindowTitle made last (also while the output window does not exist).
extern std::u16string LastOutputWindowTitle;
void SetPaletteHook(int32_t colour);
// Installs these operations into the score's services (page number, backups, metrics, titles).
void InstallHousekeepingIntoScore();
// Back to the start state (tests).
void ResetOutputHousekeeping();
