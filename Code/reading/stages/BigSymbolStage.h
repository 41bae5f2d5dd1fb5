// The big-symbol stage: clefs, key-signature accidentals, time-signature digits and signs, rests
// and multi-bar rests of one stave, read by sliding 8 x 16 feature-grid windows over the ink of
// the stave's bands and settled by merging, context rules and overlap tests.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/BitImage.h"

#include <cstdint>

inline int32_t LargerInt(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t SmallerInt(int32_t a, int32_t b) { return a < b ? a : b; }
inline float LargerFloat(float a, float b) { return a > b ? a : b; }
inline float SmallerFloat(float a, float b) { return a < b ? a : b; }

// Reads stave staveIndex; image is the page's 1-bit image (its width and height the page's).
// False when the reading was stopped or the bar-line step said so.
bool FindBigSymbols(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, int32_t staveIndex,
                    TRecognisedSymbol* symbols, int32_t* symbolCount, int32_t staffNumber, TNoteCandidate* notes,
                    int32_t* noteCount, int32_t systemStave);

// One ink object of a band: its columns and its ink rows relative to the band's top.
struct BandObject {
    int32_t start, end;
    int32_t top, bottom;
};
constexpr int32_t kBandObjectLimit = 100;
constexpr int32_t kBandLimit = 40;
struct StaveBands {
    int32_t first = 0, last = -2;     // band steps, in steps of 2
    int32_t count[kBandLimit] = {};
    BandObject objects[kBandLimit][kBandObjectLimit];
    int32_t index(int32_t step) const { return (step - first) / 2; }
};
// The first and last band step of a stave by its kind and lines; none (last < first) for others.
void StaveBandRange(const TStaveRecord& stave, int32_t* first, int32_t* last);
void SegmentStaveBands(const BitImage& image, const TStaveRecord* staves, int32_t count, int32_t n, StaveBands& bands);
// Moves top down and bottom up to the first rows holding ink between x0 and x1, jumping the rows
// within 2T of middle.
void ShrinkToInkRows(const BitImage& image, int32_t x0, int32_t x1, int32_t middle, int32_t T, int32_t* top,
                     int32_t* bottom);

// A window's grid scored against one 8 x 16 template group as the window search scores it; the
// search makes a record of the group's code where the score is at least kBigSymbolMatchLimit.
constexpr int32_t kBigSymbolMatchLimit = 91;
int32_t ScoreBigSymbolWindow(const uint8_t* cells, const uint8_t* group);
// The record of such a match of the window at x, W wide, in band step `band`; false at the
// record limit.
bool AddBigSymbolMatch(TRecognisedSymbol* symbols, int32_t* count, const uint8_t* group, int32_t x, int32_t W,
                       int32_t band, float h, int32_t staffNumber, int32_t score, int32_t topY);

// The keeper table of one band: one slot per code and variant.
struct SymbolKeeper {
    int32_t lastX[512];
    int32_t similarity[512];
    int32_t record[512];
    void ResetBand();
    SymbolKeeper();
};
// True when a record for slot (code, variant) at x with similarity s is to be made (its index will
// be *count); an earlier weaker record near x is removed first, the other slots' indices kept right.
bool KeepBestAtPosition(SymbolKeeper& keeper, int32_t code, int32_t variant, int32_t x, int32_t s, float h,
                        TRecognisedSymbol* symbols, int32_t* count);
// The columns the window may jump after a sure match at x (0: no jump).
int32_t SkipAfterSureMatch(const SymbolKeeper& keeper, int32_t code, int32_t x, float h, int32_t W, int32_t b2);

void AddFlaggedRestAlternatives(TRecognisedSymbol* symbols, int32_t* count, int32_t first);
void RestoreMidStaveClefCodes(TRecognisedSymbol* symbols, int32_t count, int32_t first);
void MergeSymbolParts(TRecognisedSymbol* symbols, int32_t* count, int32_t first, float h, int32_t staveLeft, float g);
// Time-signature digits read in the ink of a clef (its bowls look like 3s and 9s): a digit whose
// centre lies in a counting clef's x range of its staff is removed.
void DropDigitsInsideClefs(TRecognisedSymbol* symbols, int32_t* count, int32_t first);
void PairTimeSignatureDigits(TRecognisedSymbol* symbols, int32_t count, int32_t first);
int32_t ContextScore(const TRecognisedSymbol* symbols, int32_t count, int32_t index);
void ResolveSymbolOverlaps(TRecognisedSymbol* symbols, int32_t* count, int32_t first, const TStaveRecord* staves,
                           int32_t staveCount, int32_t n, int32_t T);
void FindMultiBarRests(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, int32_t n,
                       TRecognisedSymbol* symbols, int32_t* count, int32_t staffNumber);
// A flagged rest's lower flags read as a rest of fewer flags: a reading of 66-68 under one of more
// flags (a lower code) that reaches higher in the same columns goes when its own ink runs on into the space above
// its top.
void DropFlaggedRestParts(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, int32_t n,
                          TRecognisedSymbol* symbols, int32_t* count, int32_t first, int32_t T);
// A four-bar rest read by its template (value 0) over a longer upright stroke, a thick bar line
// above all: the ink through the middle line at its centre runs on three half spaces up or down.
void DropFourBarRestsOnStrokes(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, int32_t n,
                               TRecognisedSymbol* symbols, int32_t* count, int32_t first);
// The key reader's records, from firstKey on, stand for their keys: the window search's readings
// of single key signs (16-18) of the same staff under one of them, or just left of it, go.
void DropKeySignsUnderKeys(TRecognisedSymbol* symbols, int32_t* count, int32_t first, int32_t firstKey);
// A multi-bar rest's bar count, printed over it, is no key sign: readings of 16-18 whose centre
// lies in the x range of a multi-bar rest (74) of their staff go.
void DropKeySignsOverMultiBarRests(TRecognisedSymbol* symbols, int32_t* count, int32_t first);
// Not called by the stage: removes rests of codes 68 and 69 with doubt 0 or more and a top step
// other than 6, unless a counting note of the same staff overlaps them in x.
void DropStrayFlaggedRests(TRecognisedSymbol* symbols, int32_t* count, const TNoteCandidate* notes,
                           int32_t noteCount);
