// What the page drawing reads of the output window beyond the score model's own records (the
// current staff row, the caret box): the selection box switches and colours, the rubber band,
// performance mode's rows on screen and the empty-score flag, which the editor writes; and the
// playback position, reached through calls that playback installs.
#pragma once

#include <cstdint>

struct EditorDrawStateRecord {
    // The caret's view box (OutputCaret) is shown as a selection box rather than a caret.
    bool selectionBoxShown = false;
    bool boxSelection = false;   // box-selection mode
    int selectionColour = 11;    // palette indexes
    int cursorColour = 15;
    bool rubberBandDragging = false;
    // left, right, top, bottom in page units from the page's left and top edges.
    std::int32_t rubberBand[4] = {};
    bool emptyScore = false;   // no score page is loaded: "ER_noedit2"
    // Performance mode: the first and last staff row on the current screen.
    std::int32_t performanceFirstRow = 0, performanceLastRow = -1;
};
extern EditorDrawStateRecord EditorDrawState;

// Playback as the page drawing follows it; empty entries mean nothing plays.
struct PlaybackDrawClients {
    bool (*isPlaybackActive)(bool includePaused) = nullptr;
    // The system and bar (from 0, within the page) that playback has reached; false when none.
    bool (*followPosition)(std::int32_t* system, std::int32_t* bar) = nullptr;
    bool (*staffPlays)(int staff) = nullptr;
};
extern PlaybackDrawClients PlaybackDrawHooks;

void ResetEditorDrawState();   // the record and the playback calls back to their defaults
