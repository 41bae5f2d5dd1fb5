// The first steps over a stave group's records once all its staves are read (rests out of the
// candidates, chord extremes), the two later rest steps, the extent of a record's parts, and the
// small record helpers of many stages.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"

#include <cstdint>
#include <functional>

struct PageData;

// The top and bottom steps of a box from the rows of a stave's line positions (lineY(j), j = -1 to 6,
// positions outside the stave continuing at one gap each): 4 the top line of a stave of three or more
// lines, limited to 0-15.
void StepsFromLinePositions(const std::function<int32_t(int32_t)>& lineY, int32_t lines, int32_t y0, int32_t y1,
                            int16_t* topStep, int16_t* bottomStep);

// Every rest candidate leaves the candidates; types 0-8 become symbols of code 64 + type.
void MoveRestsToSymbols(const TStaveRecord* staves, int32_t first, int32_t count, TNoteCandidate* candidates,
                        int32_t* candidateCount, TRecognisedSymbol* symbols, int32_t* symbolCount);
void MarkChordExtremeHeads(TNoteCandidate* candidates, int32_t count, int32_t first);
// Moves rests of codes 64-71 that collide with a note or another rest to the right; the symbol count.
int32_t ResolveRestNoteOverlaps(const TStaveRecord* staves, int32_t count, int32_t first, TRecognisedSymbol* symbols,
                                int32_t symbolCount, const TNoteCandidate* candidates, int32_t candidateCount);

// Parts of a record for GetRecordExtent.
constexpr int32_t kExtentSymbol = 1;
constexpr int32_t kExtentHead = 2;
constexpr int32_t kExtentStem = 3;
constexpr int32_t kExtentNone = 4;
constexpr int32_t kExtentDots = 5;
constexpr int32_t kExtentMark = 6;
constexpr int32_t kNoExtent = -0x10000;
// The candidate count bounds the walk over the mark lists of kind 6.
void GetRecordExtent(const TNoteCandidate* candidates, int32_t candidateCount, const TRecognisedSymbol* symbols,
                     const TStaveRecord* staves, int32_t count, int32_t first, int32_t kind, int32_t index,
                     int32_t* xFrom, int32_t* xTo, int32_t* yFrom, int32_t* yTo);

constexpr int32_t kUnknownBarCount = 1000;
// Bar counts of the multi-bar rests whose count is unknown, from the number texts above them.
void ReadMultiBarRestCounts(const TStaveRecord* staves, int32_t count, int32_t first, TRecognisedSymbol* symbols,
                            int32_t symbolCount, TTextItem* texts, int32_t textCount);
// The number a text reads as, its non-digits left out: 2 to 1023, else 0.
int32_t MultiBarRestCountOfText(const TCHAR* text, int32_t units);

int32_t removeSymbolRecord(TRecognisedSymbol* records, int32_t count, int32_t index);
void SortSymbolRecords(TRecognisedSymbol* records, int32_t count);
void SortSymbolRecordsByXFrom(TRecognisedSymbol* records, int32_t start, int32_t count);
bool AddMultiBarRestSymbol(TRecognisedSymbol* records, int32_t* count, int32_t barCount, int32_t x0, int32_t x1,
                           int32_t staffNumber, double halfGap, int32_t confidence, int32_t doubt,
                           const TStaveRecord* staves, int32_t n, uint8_t byte18);
bool HasNoteCandidateInRange(const TNoteCandidate* candidates, int32_t count, int32_t staffNumber, int32_t xFrom,
                             int32_t xTo);
void RemoveStaveRecord(TStaveRecord* staves, int32_t* count, int32_t index);
bool AddPageRectangle(PageData* pageData, int32_t a, int32_t b, int32_t c, int32_t d);
