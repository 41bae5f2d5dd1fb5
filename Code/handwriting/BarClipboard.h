// Copy, cut and paste inside the handwriting score: a range of whole bars of the current part, or
// the selected strokes of the current bar with the lasso drawn round them. In memory only.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

// -1 while the clipboard holds whole bars; else the number of lasso points kept with its one bar.
extern int32_t ClipboardMode;

void copyToClipboard();
void cutToClipboard();
// x, y: the paste point in row units.
void pasteFromClipboard(int32_t x, int32_t y);
bool isClipboardEmpty();
// The first bar held (tests and the paste button's state).
const CInkBar* clipboardBars();
// The lasso kept with copied strokes, ClipboardMode points.
const InkPoint* clipboardTrack();
// Frees what the clipboard holds (a new score keeps it; tests start empty).
void resetBarClipboard();
