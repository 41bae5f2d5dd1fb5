// Finding unmarked tuplets in a bar grid: following the notes of one voice and value from a start
// cell, checking their count against the time signature and against finger numbers read over them.
#pragma once

#include "RhythmGrid.h"

#include <cstdint>

// The time signature of the bar being fitted; each fitting owns one.
struct BarTime {
    int numerator = -1;
    int denominatorCode = -1;
    bool Compound() const { return numerator >= 6 && numerator % 3 == 0; }
};

// Real length of `written` when n notes stand in the time of a power of two; n below 2 gives the
// written length.
int32_t TupletNoteDuration(int n, int32_t written, int32_t& remainder);
inline int32_t TupletNoteDuration(int n, int32_t written)
{
    int32_t r = 0;
    return TupletNoteDuration(n, written, r);
}

bool InsideTuplet(const GridColumn* grid, const int32_t* counts, int32_t column, int slot, int number);
void SetTuplet(TVoiceGridCell& cell, int number, int unit, int span, int endColumn, bool bracketed);

// On success: number, unit and span (128ths), the last column, and the cost (-1: overlaps a tuplet of
// another voice; bit 12 of a non-negative cost marks a weak tuplet). When creating, a fingering that
// was the tuplet's number loses fingeringFlags bit 1.
bool DetectTuplet(GridColumn* grid, const int32_t* counts, int32_t columnCount, int32_t column, int slot,
                  int& cost, int& number, int& unit, int& span, int32_t& endColumn, bool creating,
                  const BarTime& time);
constexpr int WeakTupletBit = 0x1000;

void ValidateTuplets(GridColumn* grid, const int32_t* counts, int32_t columnCount, int depth, const BarTime& time);
