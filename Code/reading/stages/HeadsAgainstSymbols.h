// Heads of the own scan against each other and against the recognised symbols of their stave, for
// the stave-group pass: how well a head is backed by heads that can share its stem, and which of a
// head and a symbol that cover the same place goes. Also the small head tests nothing calls yet.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

// The context score of symbol index among its stave's symbols (the big-symbol stage's); installed
// with that stage, null counts 0.
using SymbolContextScoreFunction = int32_t (*)(const TRecognisedSymbol* symbols, int32_t count, int32_t index);
SymbolContextScoreFunction& SymbolContextScore();

int32_t ChordContextScore(const TNoteCandidate* candidates, int32_t candidateCount, int32_t index,
                          const TStaveRecord* staves, int32_t staveCount, int32_t groupFirst);
void CheckHeadsAgainstSymbols(TNoteCandidate* candidates, int32_t* candidateCount, TRecognisedSymbol* symbols,
                              int32_t* symbolCount, const TStaveRecord* staves, int32_t staveCount, int32_t groupFirst);

// More than two sure heads (doubt 0 or less) of head index's stave at positions 10-18 share its
// columns (index a head of code 6 or less).
bool SureHeadsShareColumns(const TNoteCandidate* candidates, int32_t count, int32_t index);
// True unless x lies left of other by more than two widths (third below 3) or one.
bool ExtentsClose(int32_t x, int32_t other, int32_t width, int32_t third);
// The xRight less the overlap quarter of the first sure symbol of the stave that overlaps
// [x0, x1] by more than a quarter of the smaller width; x0 when there is none.
int32_t SureSymbolEdge(const TRecognisedSymbol* symbols, int32_t count, int32_t staffNumber, int32_t x0, int32_t x1);
// Removes the candidates listed after the largest gap of the ascending index list; answers how
// many indices remain.
int32_t DropAfterLargestGap(int32_t* indices, int32_t n, TNoteCandidate* candidates, int32_t* count);
// True when at most an eighth of the band's rows have an eighth or less of its columns inked.
bool BandMostlyInked(const uint8_t* image, int32_t wordsPerRowLessOne, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
// A level raised to 1, 2 or 3 by a size of 17-83 and one or two percentages.
int32_t RaiseLevelBySize(int32_t level, int32_t size, int32_t percent);
int32_t RaiseLevelBySizeAndShares(int32_t level, int32_t size, int32_t first, int32_t second);
