// Two insertions the placing click and the symbol commands share: a spanning item (an ornament
// or pedal line whose length covers notes) or a text attached to the current note, and a page
// text put at a free place of the page.
#pragma once

#include <cstdint>

// record: a spanning item or a text the caller built; target: the current item's record.
// Nothing happens without a current item; a spanning item needs a chord.
void AttachSymbolToNote(uint8_t* record, const uint8_t* target);
// record: a page text; x, y: the press in page units. Nothing happens while an item is current.
void PlaceFreeText(uint8_t* record, double x, double y);
