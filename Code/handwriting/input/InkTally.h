// The symbols already stored on a bar's strokes rebuilt as the engine's result records, so that the
// result queries answer from them while the tally is active (the bar being read into notation, or
// offered to the engine as known symbols) and from the engine's facade otherwise.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

struct THNPSymbolCounts;

// engineForm: only recognised strokes with an ink mask, stroke ids filled in and geometry made
// relative to the recognition page; otherwise every committed stroke, geometry as stored. With
// activate false only the active flag is cleared. Always true.
bool buildBarSymbolTally(CInkBar* bar, int32_t staff, bool activate, bool engineForm);
void releaseBarSymbolTally();
bool isBarSymbolTallyActive();

// The 16 stroke ids of a group (-1 when unused): the masked strokes holding an item of that id, from
// the bar's last committed stroke back.
void fillStrokeIds(CInkBar* bar, int32_t ids[16], int32_t groupId);

// The engine's result queries answered from the tally while it is active; kinds as THNPResultKind.
bool getBarSymbolCounts(int16_t staffKey, int16_t staff, THNPSymbolCounts* out);
bool getBarResult(int32_t kind, int16_t staffKey, int16_t staff, int32_t n, void* out);

// Page-relative geometry: the recognition page's origin taken off.
void shiftRectToPage(InkRect* rect);
void shiftPointToPage(InkPoint* point);

// The interpretation's handwriting results (HandwritingTallies) answered through these queries.
void installHandwritingTallyHooks();
