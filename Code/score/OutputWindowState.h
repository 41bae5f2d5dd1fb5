// What the edits of the score read and write of the output window: the picked item, the multiple
// selection, the caret and its staff row, the current voice, the view's unit scales and zoom, and
// the window's calls (undo steps, redraws, scrolling, the Command key, the margins option). The
// records live here so that the score model can keep them in step; the output window writes them
// and installs the calls at start-up (every call may stay empty).
#pragma once

#include <cstdint>

// The DrawnItemTable entry the user picked; -1 for none.
extern int32_t PickedItemIndex;
// The multiple selection: DrawnItemTable indexes (-1 for an entry removed meanwhile) and a count;
// while it holds items the edit routines leave the redraw and saving to the caller.
constexpr int SelectedItemCapacity = 1024;
extern int16_t SelectedItemList[SelectedItemCapacity];
extern int16_t SelectedItemCount;
// The staff row of the caret; -2 means the whole page.
extern int32_t CurrentStaffRow;
// The voice (0-3) new notes and rests get.
extern int32_t CurrentVoice;

struct OutputCaretRecord {
    int32_t viewLeft = 0, viewRight = 0, viewTop = 0, viewBottom = 0;
    int32_t pageX = 0, pageY = 0;
    // The staff row the caret was put on: the cursor stays there while the pointer (and with it
    // CurrentStaffRow) moves over other rows. -1: not put anywhere on this page yet, the cursor
    // stands at the start of the page's first staff; -2: at a place outside the staves.
    int32_t row = -1;
    int32_t headDragPosition = -1;
    int32_t textFrame[4] = {};   // left, right, top, bottom
};
extern OutputCaretRecord OutputCaret;

struct OutputViewMetricsRecord {
    int32_t horizontalUnit = 1;   // view units per score unit, across and down
    int32_t verticalUnit = 1;
    double scalePercentage = 100.0;   // the output page's scale
    int32_t scaleDivisor = 24;        // the view's base unit is 24 / scaleDivisor
    double zoom = 1.0;                // view length per page length
    int32_t zoomPercent = 100;        // OutputZoomPercent
    bool fitPage = false;
    bool secondFlag = false;
    int32_t cachedValue = -1;
};
extern OutputViewMetricsRecord OutputViewMetrics;

struct OutputWindowCalls {
    void (*saveUndoStep)() = nullptr;
    void (*syncViewOrigin)() = nullptr;
    void (*redrawOutputWindow)() = nullptr;
    void (*redrawCompanionView)() = nullptr;
    // A page area in view page units (left, top, right, bottom), y downwards.
    void (*redrawPageArea)(int32_t left, int32_t top, int32_t right, int32_t bottom) = nullptr;
    void (*scrollToBox)(int32_t left, int32_t right, int32_t top, int32_t bottom) = nullptr;
    void (*refreshScannedView)() = nullptr;
    // The page manager's mark of a changed page (page from 1).
    void (*clearPageManagerMark)(int32_t page) = nullptr;
    // The output window's title shows that the score has unsaved changes.
    void (*showScoreUnsaved)() = nullptr;
    void (*recomputePageMetrics)() = nullptr;
    bool (*commandKeyHeld)() = nullptr;
    // The general setting "Automatic page margins"; on when not installed.
    bool (*automaticPageMargins)() = nullptr;
};
extern OutputWindowCalls InstalledOutputWindowCalls;
void InstallOutputWindowCalls(const OutputWindowCalls& calls);

// Back to the start-up state (nothing picked or selected, voice 0, default metrics, no calls).
void ResetOutputWindowState();

// ---- Small helpers over the calls.
bool CommandKeyHeld();
bool AutomaticPageMarginsOn();
bool MultipleSelectionActive();
// The score has changes; the page manager mark of the current page is cleared.
void MarkOutputScoreModified();
