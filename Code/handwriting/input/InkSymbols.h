// Symbol records on strokes: a stroke that is one whole known symbol (clef, signature, barline,
// text, chord, mark). Their making, copying and freeing, placement and staff, order among their
// kind, the shared symbols kept alike in every part, clef line snapping and the words that tell
// what a typed text is.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

// A zeroed record on the bar's last stroke, with the staff, the template offset and the header flag
// set; the caller sets the type and the payload. Null when the bar has no stroke.
CInkSymbol* newSymbolRecord(CInkBar* bar, int32_t staff, int32_t templateOffset);
bool copySymbolRecord(CInkStroke* destination, const CInkStroke* source);
void freeSymbolRecord(CInkStroke* stroke);
// A payload of the type, zeroed; null for types outside 1 to 11.
void* newSymbolPayload(uint8_t type);

InkRect getSymbolRect(const CInkSymbol* symbol);
uint8_t symbolTypeOf(const CInkSymbol* symbol);
bool isSharedBarSymbol(const CInkSymbol* symbol);
uint32_t symbolRecognitionMask(const CInkSymbol* symbol);
bool isBarlineStroke(const CInkStroke* stroke);
bool hasHeaderSymbol(const CInkStroke* stroke);
bool isTextSymbolStroke(const CInkStroke* stroke);
bool isHeaderSymbolStroke(const CInkStroke* stroke);
bool isStaffSymbolStroke(const CInkStroke* stroke);
bool isNotPaletteSymbol(const CInkStroke* stroke);

void placeSymbol(const CInkBar* bar, CInkStroke* stroke, bool reassignStaff);
void assignNearestStaff(const CInkBar* bar, CInkStroke* stroke);
int32_t symbolOrdinal(const CInkBar* bar, CInkStroke* stroke);
CInkStroke* findSymbolStroke(const CInkBar* bar, uint8_t type, int32_t staff, int32_t ordinal);

void selectMatchingSymbols(CInkBar* bar, CInkStroke* stroke);
void removeMatchingSymbols(CInkBar* bar, CInkStroke* stroke, bool keepRecords);
bool barHasKeySignatureInAnyPart(const CInkBar* bar);

int32_t clefLineOffset(const CInkBar* bar, const CInkStroke* stroke);
void snapClefToStaffLine(const CInkBar* bar, CInkStroke* stroke);

// 7 expression, 8 technique, 9 tempo, 0 when no word of the text is a known one.
uint8_t classifyTextByKeywords(const char16_t* text);
// The type a plain text written above the first staff takes: the keyword class (technique counted
// as expression), a tempo for a number from 20 to 999, else plain text.
uint8_t textTypeAboveStaff(const char16_t* text);
