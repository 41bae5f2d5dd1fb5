// Small services of line OCR: clearing ink that reaches into a line bitmap from its border, the
// prevailing style of a run of read words, and the common reaction to a failure of the OCR kit.
#pragma once

#include "text/TextLines.h"

#include <cstdint>

// OcrCharRecord flag bits.
constexpr uint16_t kOcrUnknownCharacter = 0x1;   // the word held the code 31
constexpr uint16_t kOcrSpaceBefore = 0x10;
constexpr uint16_t kOcrBold = 0x80;
constexpr uint16_t kOcrItalic = 0x100;
constexpr uint16_t kOcrUnderline = 0x200;
constexpr uint16_t kOcrFromKit = 0x400;

// Clears the ink 8-connected to (x, y), at most 33 calls deep: ink beyond that depth stays.
// bitsPerPixel 8 (ink below 128, cleared to 255) or 1 (a set bit, most significant first); any
// other value does nothing.
void FloodClearLineBitmap(uint8_t* bitmap, int32_t rowBytes, int32_t width, int32_t height, int32_t x, int32_t y,
                          int32_t bitsPerPixel);

// The most frequent style byte of records first .. first + count - 1 that the kit read and that
// hold no unknown character; the lowest of equal counts, 0 for none or a negative first.
int32_t MostCommonStyleByte(const OcrCharRecord* records, int32_t first, int32_t count);

// A failure of the OCR kit: the kit is unloaded (it starts afresh on its next use); answers -1.
struct OcrKitError;
int32_t ReportOcrException(const OcrKitError& error);
