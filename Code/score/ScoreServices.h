// What the score pages and the score file need of the subsystems above them (reading task,
// rendering, the output window, export, the page list): one table of calls that those subsystems
// install at start-up. Every call may be left empty; the score model then does without it.
#pragma once

#include "platform/TChar.h"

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
    // Folders: the score library path of a name (GetLibraryPath); without it no page data file is
    // read or written.
    void (*libraryPath)(TCHAR* out, const TCHAR* name) = nullptr;
};

// The installed table (all empty until start-up installs one).
extern ScoreServices InstalledScoreServices;
void InstallScoreServices(const ScoreServices& services);
