// What the score pages and the score file need of the subsystems above them (reading task,
// rendering, the output window, export, the page list): one table of calls that those subsystems
// install at start-up. Every call may be left empty; the score model then does without it.
#pragma once

#include "platform/TChar.h"
#include "score/PageData.h"

#include <cstdint>

// One symbol drawn on the current output page, as the output window keeps it (view page units).
struct DrawnItemEntry {
    int16_t left, right, top, bottom;
    int32_t staff;
    int32_t offset;
    int32_t row;
};

struct ScoreServices {
    // Reading task: true while a reading run is active; told when a score page is deleted so that
    // the page it reads into moves down; shows the reading report of a score page.
    bool (*readingInProgress)() = nullptr;
    void (*scorePageDeleted)(int32_t page) = nullptr;
    int32_t (*readingTargetPage)() = nullptr;
    void (*showPageReadReport)(int32_t page) = nullptr;
    // Rendering: the output zoom becomes the current zoom; a new page is shown (the drawing pass
    // re-fits); the view is laid out again; the rhythm check before a save (false: do not save).
    void (*useOutputWindowZoom)() = nullptr;
    void (*newPageShown)() = nullptr;
    void (*relayoutScoreView)(bool fit, bool redraw) = nullptr;
    bool (*findRhythmErrorBars)() = nullptr;
    // Output window: empties the undo ring; the drawn-item table (entries and count) and clearing
    // it; the picked item; saving the output document when the user answers Yes (true: saved).
    void (*clearUndoHistory)() = nullptr;
    DrawnItemEntry* (*drawnItems)(int32_t* count) = nullptr;
    void (*clearDrawnItems)() = nullptr;
    void (*setPickedItem)(int32_t index) = nullptr;
    bool (*saveOutputDocument)() = nullptr;
    // The rhythm-errors window's list and its highlighted row belong to the score they were made of.
    void (*clearRhythmErrorList)() = nullptr;
    void (*cancelOutputSelection)() = nullptr;
    // Export: stops score playback.
    void (*stopPlayback)() = nullptr;
    // Page list: the entry holding a page key (its page id and resolution); whether an entry holds
    // a page id; the page id of an entry by index (false when none); told that pages were saved.
    bool (*pageListEntryForKey)(int32_t key, uint16_t* id, int16_t* resolution) = nullptr;
    bool (*pageListHasId)(uint16_t id) = nullptr;
    bool (*pageListEntryId)(int32_t index, uint16_t* id) = nullptr;
    // The current page-list index (-1 none) and an entry's flags (false when there is no entry).
    int32_t (*currentPageListIndex)() = nullptr;
    bool (*pageListEntryFlags)(int32_t index, uint32_t* flags) = nullptr;
    void (*markPagesSaved)(const int32_t* keys, int32_t count) = nullptr;
    // Output score housekeeping (page input): the output window's page-number field; the pending
    // automatic backup and writing it (forced, keep page data); bringing the output window to the
    // front (with its title and scroll bars); the deferred refresh after a quick page change; the
    // output page metrics (show, sizes only), the mark that the next metric pass measures the page
    // extent anew, and zeroing them when the score is empty; the title after a save or a read;
    // the hook run after the shown score changed; emptying the output score after a failed read.
    void (*updateOutputPageNumber)() = nullptr;
    bool (*autoSavePending)() = nullptr;
    void (*autoSaveScore)(bool forced, bool keepPageData) = nullptr;
    void (*cancelPendingAutoSave)() = nullptr;
    void (*startAutoSavePeriod)() = nullptr;    // a score read in: its backup waits a period
    void (*refreshOutputWindow)(bool withTitle) = nullptr;
    void (*requestDeferredOutputRefresh)() = nullptr;
    void (*computeOutputPageMetrics)(bool show, bool sizesOnly) = nullptr;
    void (*measurePageExtentAnew)() = nullptr;
    void (*zeroOutputPageMetrics)() = nullptr;
    void (*setOutputWindowTitle)(const TCHAR* documentName) = nullptr;
    void (*scoreChanged)() = nullptr;
    void (*clearOutputScore)() = nullptr;
    // The scanned-page window: its wait image while a page is fetched.
    void (*showWaitImage)() = nullptr;
    // Interpretation: the page's staff metrics (ScoreStaffHeight, ScoreStaffWidth); the traced
    // shapes of a staff built from its entry; whether staff lines are looked up evenly spaced
    // (the reading code's layout flags).
    void (*computePageStaffMetrics)(PageData* page) = nullptr;
    void (*buildStaffLineShapes)(const StaffEntry& entry, int staffIndex, PageData* page) = nullptr;
    bool (*staffLayoutFlagsSet)() = nullptr;
    // Page list: the score path of an entry; an entry loses its link to the score (by key, true
    // when one did); the entries of the score's pages linked to a path; the page list brought in
    // line after a score was read (stale links dropped, pages linked and marked read, renumbered,
    // sorted and written); re-sorting keeping an index; a score kept in the page manager's working
    // documents brought in line; the name stem for newly scanned pages.
    bool (*pageListScorePath)(int32_t index, TCHAR* out, int32_t capacity) = nullptr;
    int32_t (*pageListIndexForKey)(int32_t key) = nullptr;
    bool (*unlinkPageListEntry)(int32_t key) = nullptr;
    void (*linkPagesToScoreFile)(const TCHAR* path, bool backup) = nullptr;
    void (*pageListAfterScoreRead)(const TCHAR* path, bool backup) = nullptr;
    void (*sortPageEntries)(int32_t* keepIndex) = nullptr;
    bool (*scoreInWorkingDocuments)() = nullptr;
    void (*syncScorePages)() = nullptr;
    // The current score file path and the remembered export file names are forgotten; the page
    // list lets go of the pages of a score that has no file. The entries holding one of the kept
    // keys (the pages of a score emptied to be laid out again) stay read, as pages of no score.
    void (*forgetDocumentPaths)(const int32_t* keptKeys, int32_t keptCount) = nullptr;
    void (*setScanNameStem)(const TCHAR* stem) = nullptr;
    // The recent-score list of page input: told of every score file read or written (not backups).
    void (*rememberRecentScore)(const TCHAR* path) = nullptr;
    void (*resetTempFolders)() = nullptr;
    // Free bytes on the score library's volume (-1 unknown); GetFreeDiskSpace when left empty.
    int64_t (*freeDiskSpace)() = nullptr;
    // Folders: the score library path of a name (GetLibraryPath); without it no page data file is
    // read or written.
    void (*libraryPath)(TCHAR* out, const TCHAR* name) = nullptr;
};

// The installed table (all empty until start-up installs one).
extern ScoreServices InstalledScoreServices;
void InstallScoreServices(const ScoreServices& services);
