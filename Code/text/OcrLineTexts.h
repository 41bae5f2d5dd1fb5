// Text items from OCR lines: the words of each line joined with spaces and style marks into one
// text boxed by the line's levels, stored short or long; under a stave, where lyrics stand, a line
// is cut into one item per word or syllable.
#pragma once

#include "text/TextLines.h"

#include "text/TextItems.h"

#include <cstdint>

constexpr int32_t kOcrTextBufferUnits = 256;
constexpr int32_t kOcrTextRoom = 157;      // characters are appended while the buffer holds at most this
constexpr TCHAR kOcrParagraphCode = 4;     // the code the pilcrow is stored as

// False when the user cancelled (the items stored until then stay). Clears the space bit of
// hyphen-initial records.
bool StoreOcrLineTexts(OcrCharRecord* records, const TextLine* lines, int32_t lineCount, const StaffEntry* staves,
                       int32_t staveCount, int32_t dpi, const TextItemLists& items);
