// Text items of the staff walk, drawn by their kind: texts beside the last note (lyrics, dynamics,
// rehearsal marks), page texts at fixed positions (titles, composer) with their re-alignment, coda
// and segno signs, ending brackets carried over the following bar lines, chord names and guitar
// chord diagrams, and fingering digits written at the next note.
#pragma once

#include "render/StaffWalk.h"

#include <cstdint>

struct StaffWalkState;

// The text buffer of one item: 252 characters and the terminator.
constexpr int ScoreTextBufferLength = 252;

// An ending bracket open on a staff: its line's y (page-down) and the bars it still spans.
struct OpenEndingBracket {
    int barsLeft = 0;
    double y = 0;
    int colour = 7;
};
// A fingering item waiting for its note.
struct PendingFingering {
    bool pending = false;
    std::uint8_t digits[5] = {};
    std::int32_t screenEntry = 0;   // the item's screen box
    std::int32_t itemIndex = 0;     // its placement entry
    int colour = 7;
};
// What the text items leave open for the rest of the walk, per staff.
struct ScoreTextState {
    OpenEndingBracket endings[StaffRowTableSize];
    PendingFingering fingerings[StaffRowTableSize];
};

// A text item other than the staff record and the hairpins: placement, drawing and its box (kinds
// the renderer does not draw get an invisible box, so later items keep their placement entries).
void DrawTextItem(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset);
// At a bar line at barX of a kind: the open ending bracket's line up to it, and its closing hook
// at its last bar (the previous bar line is still the walk's last one).
void ContinueEndingBracket(StaffWalkState& w, double barX, int kind);
// At a note spanning left to right: the pending fingering's digits.
void DrawPendingFingering(StaffWalkState& w, double left, double right);

// The item's text in a buffer of ScoreTextBufferLength + 1 characters; a longer text is cut and
// keeps its terminator. Answers the number of characters.
int CopyTextOfItem(const std::uint8_t* item, char16_t* buffer);

// A chord name and/or diagram (kind 14) at the column; answers the box's right end.
struct ChordBox {
    double left = 0, right = 0, top = 0, bottom = 0;
};
ChordBox DrawChordSymbol(StaffWalkState& w, const std::uint8_t* item, double column, int colour);
