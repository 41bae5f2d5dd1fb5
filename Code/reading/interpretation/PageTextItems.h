// The texts that belong to the page as a whole (titles, subtitle, credits, general texts) written
// into the page-text stream of the page being read, and the metronome text rebuilt in the beat unit
// of the time signature in force.
#pragma once

#include "text/TextItems.h"

#include <cstdint>

// Appends one page-text item per text of those classes to reading stream 0, with its box in the
// page's rectangle table, and marks each text written (class 255). False only when stream 0 cannot
// grow.
bool EmitPageTextItems(TTextItem* texts, int32_t count, TLongTextItem* longTexts, int32_t longCount);

// "~", the note-glyph escape (8), the glyph of the beat unit (with 7 for a dotted unit), " = " and
// the tempo of a quarter at 100 in that unit, for time signatures in eighths, quarters and halves;
// text (16 characters) is left as it is for any other denominator.
void MetronomeTextForTimeSignature(TCHAR* text, int numerator, int denominatorCode);

// The page's rectangle table as the stream writers fill it: one entry (left, right, top, bottom)
// per item. Once the table is full, later items of the page get no entry and the table is emptied
// when the page's streams are finished, so that no entry ever stands for a wrong item.
bool AppendReadRectangle(int32_t left, int32_t right, int32_t top, int32_t bottom);
// Whether the page ran past the table; cleared when a new page starts its first stave group.
bool& ReadRectanglesOverflowed();
