// Measuring and matching routines that several recognition stages share: column ink profiles and
// ink trimming of a window of a 1-bit strip, the best match of a grid against a template's variants,
// and the scoring of a run descriptor against a reference block of "Notation".
#pragma once

#include "reading/stages/StrokeTemplates.h"

#include <cstdint>

// A strip bitmap: pixel x of a row in bit x & 7 of byte x / 8, rows 4 x (lastWord + 1) bytes apart.
// Every access is bounded by the page being read (GetReadImageWidth, GetReadImageHeight).

// The share (0-100) of ink in the inkiest column of the window [x, x + w) x [y, y + h), and that
// column's offset from x (the first of equal ones). The stave refit has its own ColumnInkPercent of
// another window form, hence the longer name.
int32_t ColumnInkPercentInWindow(const uint8_t* strip, int32_t lastWord, int32_t x, int32_t y, int32_t w, int32_t h,
                                 int32_t* columnOffset);
// The same for paper.
int32_t ColumnPaperPercent(const uint8_t* strip, int32_t lastWord, int32_t x, int32_t y, int32_t w, int32_t h,
                           int32_t* columnOffset);
// Clamps the box into the page and shrinks it to its ink; a box without ink collapses to a point.
void TrimBoxToInk(const uint8_t* strip, int32_t lastWord, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);

// Best similarity of a grid against a template's variants: 8 x 16 grids (variants 72 bytes apart)
// and 8 x 8 grids (40 bytes apart), stopping below low after the first variant and at high.
int32_t MatchTemplateSet16(const uint8_t* grid, const uint8_t* templ, int32_t high, int32_t low);
int32_t MatchTemplateSet(const uint8_t* grid, const uint8_t* templ, int32_t high, int32_t low);

// The payload of a reference block's tag-3 field; null (and "MGS_nomusicblock" shown) without one.
const uint8_t* FindMusicBlockParameters(int32_t pos, void* messageArgument = nullptr);

// The confidence 0-100 of a descriptor against the block at byte pos of "Notation"'s block area,
// with the class of its best template.
int32_t ScoreAgainstMusicBlock(int32_t pos, const uint8_t* candidate, int32_t* matchClass, uint8_t* work1,
                               uint8_t* work2, uint8_t* work3);
// Small grid and list helpers of the same family (grids: 2 header bytes, then 4-bit cells, low
// nibble first).
int32_t HalveAwayFromZero(int32_t a);
int32_t GridEvenCellBlackness(const uint8_t* grid, int32_t cells);
int32_t GridEvenCellWhiteness(const uint8_t* grid, int32_t cells);
int32_t GridEvenCellWhiteExcess(const uint8_t* grid, int32_t cells, int32_t threshold);
// Maps index from the source range split at s1 < s2 onto the target range split at t1 < t2.
int32_t MapIndexBetweenRanges(int32_t index, int32_t s0, int32_t s1, int32_t s2, int32_t s3, int32_t t0, int32_t t1,
                              int32_t t2, int32_t t3);
