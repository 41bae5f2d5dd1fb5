// Giving every note and rest of a bar grid one of the voices 0-3 from what the page shows: items
// sounding together, stem sides, beams and height; and the beam and timeless-note repairs it uses.
#pragma once

#include "RhythmGrid.h"

#include <memory>
#include <vector>

// Assigns voices in place; columns read together but marked as breaks are split (columnCount may
// grow up to 256). numerator -1: no time signature. A TAB staff is read in one voice.
void AssignBarVoices(GridColumn* grid, int32_t* counts, int32_t& columnCount, int numerator, int denominatorCode,
                     int staff);

// A beam whose next note was read as a new beam start is joined up.
void LinkBeamStarts(GridColumn* grid, int32_t* counts, int32_t columnCount);
void MoveUnbeamedToInnerVoice(GridColumn* grid, int32_t* counts, int32_t firstColumn, int32_t lastColumn,
                              bool stemDown);
void GiveTimelessNotesVoices(GridColumn* grid, int32_t* counts, int32_t columnCount);
bool VoiceStemsConsistent(const GridColumn* grid, const int32_t* counts, int32_t columnCount);

// An exhaustive alternative to the assignment's rules: the bar is cut into segments where no beam is
// open, and each segment's columns try their first cell as they are, in voice 0 and in voice 1. Each
// caller owns one: its sixteen levels of grids, the call counter its levels share, the bar length
// it scores against (-1 none) and the best assignment found.
struct VoiceSegmentSearch {
    static constexpr int Levels = 16;
    static constexpr int32_t CallLimit = 16384;
    int32_t barLength = -1;
    int32_t calls = 0;
    bool found = false;
    int32_t bestMismatch = 0, bestMost = 0;
    std::vector<std::unique_ptr<BarGrid>> levels;
    std::unique_ptr<BarGrid> best, scratch;
    explicit VoiceSegmentSearch(int32_t barLength);
};

// bestCosts: the best mismatch so far (kept across calls). At level 0 the best assignment found
// replaces the caller's grid.
void SearchVoiceSegments(VoiceSegmentSearch& search, GridColumn* grid, int32_t* counts, int32_t columnCount,
                         int32_t startColumn, int level, int32_t& bestCosts);
