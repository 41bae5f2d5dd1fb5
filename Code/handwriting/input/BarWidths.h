// Bars side by side along a part's staff row: their left edges, widths fitted to their ink, bar
// columns of equal width across the parts, a bar column appended when the pen writes past the last
// bar, space opened inside a bar, strokes moved, and the bars the view shows.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

// Set when findBarAtX appended a bar column because the pen went past the last bar.
extern bool BarAddedByWriting;

constexpr int32_t kMaxKeptBarWidth = 100 * BaseUnit;

void barLeftX(InkPoint* out, int32_t part, const CInkBar* bar);
int32_t xInBar(int32_t x, const CInkBar* bar);
int32_t barsTotalWidth();
CInkBar* findBarAtX(int32_t x, bool extend, void* undoRecord);
bool insertBarColumn(void* undoRecord, CInkBar* bar, bool before, bool makeCurrent, bool needsRecognition);
bool fitBarWidth(CInkBar* bar, int32_t contentRight, bool onlyGrow, bool refitColumns, bool tight);
void setBarWidthForContent(CInkBar* bar, int32_t x);
void fitBarToBarlineStroke(CInkBar* bar, CInkStroke* stroke);
void refitBarColumn(CInkBar* bar, int32_t part);
int32_t headerSymbolsRight(const CInkBar* bar, int32_t part);
void alignBarColumns(bool fitToInk, int32_t widthSourcePart, CInkBar* bar, int32_t part, bool tight);
// x, y in view coordinates of the handwriting area.
void openSpaceAt(int32_t x, int32_t y);
void moveStrokes(int32_t dx, int32_t dy, CInkBar* bar, bool all, bool skipHeader, bool moveTrack, bool clampToRow);
int32_t nextStrokeLeftEdge(const CInkBar* bar, int32_t x);
int32_t prevStrokeRightEdge(const CInkBar* bar, int32_t x);

int32_t firstVisibleBarIndex();
void visibleBarRange(int32_t* firstOut, int32_t* lastOut, bool partial);
bool isBarMostlyVisible(int32_t index);
void scrollToBar(int32_t index, bool centre);
void scrollToCurrentBar();
