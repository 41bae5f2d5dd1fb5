// Fitting the compared templates of the big-symbol groups to the grids of their renders.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// One big-symbol template group (eight entries of 8 header bytes and 64 bytes of cells) with the
// grids the stage takes of the renders it is made of (feature grid buffers: 2 free bytes, then
// the cells).
struct FittedGroup {
    int code = 0;
    int band = 15;   // the band its header says it is tried in
    std::vector<uint8_t> group;
    std::vector<std::vector<uint8_t>> grids;
    // Windows of the same renders at other bands or a space to the right (band, grid): where no
    // group of another class should match.
    std::vector<std::pair<int, std::vector<uint8_t>>> elsewhere;
};

// Moves the cells of the entries the stage compares (the first three of each group) so that the
// renders of every class are read as the stage reads a window: a group's first entry gates the
// others (they are compared only where it scores 70 or more) and a record needs 91. Each render
// counts where its own class scores at least 91 and no other class scores more; a render of
// another class that a group takes counts against it, and so, at half the weight, does a window of
// a render a band or a space off its own that a group of another class takes. Entries are changed
// one cell at a time, the change that helps most in each cell, over every group in turn, twice.
// Deterministic.
void FitTemplateGroups(std::vector<FittedGroup>& groups);
