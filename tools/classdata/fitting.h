// Fitting the compared templates of the big-symbol groups to the grids of their renders.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "reading/stages/SymbolCodes.h"

// The two template shapes the generator makes (8 x 16 and 8 x 8) and the size of one entry of
// each: an 8-byte header, then the cells at a nibble each.
struct GridShape { int columns, rows, cellWidth, cellHeight, stepX, stepY; };
constexpr GridShape kShapes[2] = {{8, 16, 8, 4, 2, 1}, {8, 8, 8, 8, 2, 2}};
constexpr int EntryBytes(int set) { return kShapes[set].columns * kShapes[set].rows / 2 + 8; }

// Cell i of packed cells: cell 2k the low, 2k + 1 the high nibble of byte k.
inline int Cell(const uint8_t* cells, int i) { return (cells[i >> 1] >> ((i & 1) * 4)) & 15; }
inline void SetCell(uint8_t* cells, int i, int v)
{
    uint8_t& b = cells[i >> 1];
    b = (i & 1) ? uint8_t((b & 0x0F) | (v << 4)) : uint8_t((b & 0xF0) | v);
}

// Whether the stage compares a group tried in band `tried` with a window cut at band `band`
// (15: every band; 14: the two middle ones).
constexpr bool TriedInBand(int tried, int band)
{
    return tried == 15 || band == 15 || tried == band || (tried == 14 && (band == 4 || band == 8));
}

// A clef, at a stave's start or within it.
constexpr bool IsClefCode(int code)
{
    return SymbolCode::IsClef(code) ||
           (code >= SymbolCode::MidStaveClefFirst && code <= SymbolCode::MidStaveClefLast);
}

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
