// The handwriting engine's results of one stave as the same note candidates and symbol records the
// engine's results become, so that every later step treats both alike.
#pragma once

#include "reading/interpretation/HandwritingTallies.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

// The bar being recognised.
constexpr int32_t kHandCurrentBar = -1;

// Candidates for the note groups of stave n (at most 4096 in all); always true.
bool AddHandwrittenNoteCandidates(const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates,
                                  int32_t* countInOut, int32_t staffNumber, int32_t n);
// Clefs, key signatures, rests and bar lines of stave n in that order; false when an accessor fails.
bool AddHandwrittenSymbols(const TStaveRecord* staves, int32_t count, TRecognisedSymbol* symbols,
                           int32_t* countInOut, int32_t staffNumber, int32_t n);

// Clears symbols[count] and fills the common fields from stave n's own geometry.
void InitHandwrittenSymbolRecord(const TStaveRecord* staves, TRecognisedSymbol* symbols, int32_t count,
                                 const HandBox& box, int32_t confidence, int32_t staffNumber, int32_t n);
void AddHandwrittenSymbol(const HandClef& clef, const TStaveRecord* staves, TRecognisedSymbol* symbols,
                          int32_t* countInOut, int32_t staffNumber, int32_t n);
// Types 0 (no accidentals), 1 sharps, 2 flats give codes 18, 17, 16 with the count as value.
void AddHandwrittenKeySignature(const HandKeySignature& keySignature, const TStaveRecord* staves,
                                TRecognisedSymbol* symbols, int32_t* countInOut, int32_t staffNumber, int32_t n);
// bar and n address the tallies, stave the geometry.
bool AddHandwrittenRests(const TStaveRecord* staves, int32_t bar, int32_t n, TRecognisedSymbol* symbols,
                         int32_t* countInOut, int32_t staffNumber, int32_t stave);
// One record per stave of stave n's system; false when the record limit stops it.
bool AddHandwrittenBarline(const HandBarline& barline, const TStaveRecord* staves, int32_t count,
                           TRecognisedSymbol* symbols, int32_t* countInOut, int32_t staffNumber, int32_t n);
bool AddHandwrittenBarlines(const TStaveRecord* staves, int32_t count, int32_t bar, TRecognisedSymbol* symbols,
                            int32_t* countInOut, int32_t staffNumber, int32_t n);
void AddHandwrittenTimeSignature(const HandTimeSignature& item, const TStaveRecord* staves,
                                 TRecognisedSymbol* symbols, int32_t* countInOut, int32_t staffNumber, int32_t n);
bool AddHandwrittenTimeSignatures(const TStaveRecord* staves, int32_t bar, TRecognisedSymbol* symbols,
                                  int32_t* countInOut, int32_t staffNumber, int32_t n);

int32_t HandwrittenBarlineCode(const HandBarline* barline);
// As HandwrittenBarlineCode, with the bar-line symbols of the objects that follow in the
// handwriting score (null for an object without one), in order.
int32_t HandwrittenBarlineCodeInContext(const HandBarline* barline, const HandBarline* const* following,
                                        int32_t followingCount);
// The stave hint of stave n's first key-signature item; out unchanged when it gives none.
void GetHandwrittenStaveHint(int32_t bar, int32_t n, int32_t* out);
void AttachHandwrittenAccidentalMark(const HandHead& head, TNoteCandidate* candidates, int32_t index);
// Fetches every note group and rest of the stave and keeps nothing.
void ScanHandwrittenNoteTallies(int32_t bar, int32_t n);
