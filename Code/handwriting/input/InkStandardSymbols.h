// The standard symbols the program writes by itself as template ink with a symbol record: clefs,
// key and time signatures and barlines; the part headers every part opens with, built alike in all
// parts; the choice gesture that steps a symbol to a neighbouring variant, the time signature typed
// in, and the rule that keeps symbol strokes on their staff while dragged.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

// A part's opening symbols.
struct PartHeader {
    uint8_t clefKind[2] = {1, 1};
    uint8_t clefVariant[2] = {0, 0};
    uint8_t timeKind = 0;   // 0 numeric, 1 common, 2 cut
    uint16_t numerator = 4, denominator = 4;
    uint16_t timeExtra1 = 0, timeExtra2 = 0;
    uint8_t keyKind = 2;    // 0 none, 1 sharps, 2 flats
    uint8_t keyCount = 0;
};
// The defaults; when asked and given, the first word's two bytes are the staves' clef kinds.
void initPartHeader(PartHeader* header, const uint16_t* firstWord, bool useFirstWord);

// ---- The writers: one new stroke at the bar's end (its EndStroke) with the symbol, placed on the
// staff given; the right edge of its box, 0 when nothing could be written.
int32_t createClefSymbol(CInkBar* bar, const InkClefPayload& clef, int32_t part, int32_t staff, int32_t x);
int32_t createKeySignatureSymbol(CInkBar* bar, const InkKeySigPayload& key, uint8_t clefKind, int32_t part,
                                 int32_t staff, int32_t x);
int32_t createTimeSignatureSymbol(CInkBar* bar, const InkTimeSigPayload& time, int32_t part, int32_t staff, int32_t x);
// Always on staff 0 and never an opening symbol.
int32_t createBarlineSymbol(CInkBar* bar, const InkBarlinePayload& barline, int32_t part, uint32_t staffCount,
                            int32_t x);

int32_t clefTemplateIndex(const InkClefPayload& clef);   // 0: the kind has none
int32_t clefShiftInSpacings(uint8_t kind);
int32_t barlineTemplateIndex(const InkBarlinePayload& barline, uint32_t staffCount);
int32_t digitTemplateIndex(int32_t digit);
// The width a number of 1 to 999 takes and the points its ink needs; 0 and no points otherwise.
int32_t measureNumberInk(int32_t part, int32_t staff, int32_t number, int32_t* pointsOut);
int32_t writeNumberPairStroke(CInkBar* bar, int32_t numerator, int32_t denominator, int32_t part, int32_t staff,
                              int32_t x);
int32_t measureKeySignatureInk(int32_t part, int32_t staff, int32_t templateIndex, int32_t count, int32_t* pointsOut);
// The main score's clef code of a clef kind (1 to 11).
int32_t clefCodeOfKind(uint8_t kind);
// Half spacings above the key's baseline of accidental i for a clef code; codes past the table's
// eight rows take the treble row.
int32_t keyAccidentalStep(bool sharps, int32_t clefCode, int32_t i);

// ---- Placement and headers
void placeBarlineSymbol(CInkBar* bar, int32_t barlineWidth);
int32_t writeHeaderClefs(int32_t part, CInkBar* bar, const PartHeader& header, int32_t x);
int32_t writeHeaderKeySignatures(int32_t part, CInkBar* bar, const PartHeader& header, int32_t x);
int32_t writeHeaderTimeSignatures(int32_t part, CInkBar* bar, const PartHeader& header, int32_t x);
void buildPartHeader(int32_t part, const PartHeader* header, bool rebuild, int32_t clefWidth, int32_t keyWidth,
                     bool relayout);
void rebuildPartHeaders();
// An older file's opening symbols of `bar` made into the part's header in `first`.
void convertHeaderSymbolsToPartHeader(CInkBar* first, CInkBar* bar, int32_t part);
void getHeaderSymbolsBounds(const CInkBar* bar, InkRect* out);

// ---- The choice gesture
bool hasSymbolChoices(const CInkStroke* stroke, bool allowDivider);
int32_t beginSymbolChoice(const CInkStroke* stroke);
bool isSymbolChoiceActive();
void clearSymbolChoiceActive();
bool isSymbolChoiceUnchanged(const CInkSymbol* symbol);
int32_t symbolChoiceIndex(const CInkSymbol* symbol);   // -1: none, or a percussion clef
int32_t barlineChoiceIndex(const InkBarlinePayload& barline);
int32_t symbolChoiceCount(const CInkSymbol* symbol);
// The stroke written anew for the choice (the old one removed); x = -99999 keeps its left edge.
// The new stroke, or the old one when nothing changed.
CInkStroke* applySymbolChoice(CInkBar* bar, CInkStroke* stroke, int32_t part, int32_t choice, bool select, int32_t x);
void stepSymbolChoice(int32_t steps, bool begin);
void stepSymbolChoiceByDrag(int32_t dy);
void resetSymbolChoiceState();   // the gesture and the kept custom signature, as at start

// A typed time signature: "c" common, "ct" cut (any case), else numerator and denominator digits;
// false for anything the notation cannot hold.
bool parseTimeSignatureAnswer(const char16_t* text, InkTimeSigPayload* out);
void enterTimeSignature(CInkBar* bar, CInkStroke* stroke);

// A shared symbol of staff 0 carried to the bar at its bar's position in every other part: a barline
// takes its choice, a key signature is written anew for each staff's clef (transposed for the
// part), a time signature is duplicated onto each staff; those bars are marked for recognition.
void copySymbolToOtherParts(CInkBar* bar, CInkStroke* stroke, bool withUndo, void* undoContext);

bool isProtectedHeaderClef(const CInkBar* bar, const CInkStroke* stroke);
void lockSymbolStrokeMove(int32_t part, const CInkBar* bar, const CInkStroke* stroke, int32_t* dx, int32_t* dy);

// The score file's part headers of older files, the ink document's barline of a new bar and its
// placement at the bar's end.
void installStandardSymbolHooks();
