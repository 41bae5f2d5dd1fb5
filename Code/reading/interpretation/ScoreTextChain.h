// The classification of a page's texts after each system: every open text goes through the
// classifiers in a fixed order until one takes it; then pieces of one line merge, titles split
// into title and subtitle, texts of implausible size go, texts that cover music are settled
// against the notes, symbols and curves there, and one page number stays.
#pragma once

#include "reading/stages/CurveLineCandidates.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"

#include <cstdint>

// staves are all staves of the page; firstStave the first of the system being classified (the
// page's last system decides the page-wide texts). Note and symbol counts fall when entries go.
bool classifyScoreTexts(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                        const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* notes, int32_t& noteCount,
                        int32_t firstStave, TRecognisedSymbol* symbols, int32_t& symbolCount,
                        const TCurveCandidate* curves, int32_t curveCount, const TLineCandidate* lines,
                        int32_t lineCount);

// A sign item (kinds 19-21, 50-99, or a text starting with a sign marker) overlapping the box
// strictly on both axes and wider than three quarters of it; *code its code.
bool FindOverlappingSignItem(int32_t left, int32_t top, int32_t right, int32_t bottom, const TTextItem* texts,
                             int32_t textCount, const TLongTextItem* longTexts, int32_t longCount, int32_t* code);
// The first short, then long item across the box horizontally whose rows, shrunk by a quarter of its
// height at both ends, still overlap y0..y1; *right its right edge.
bool FindTextOverlappingBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const TTextItem* texts,
                            int32_t textCount, const TLongTextItem* longTexts, int32_t longCount, int32_t* right);
// 1 for an empty text, or one with a vowel, digit or exactly one hyphen and fewer than two letters;
// 0 for such a text with two letters or more; 2 for every other text.
int32_t ClassifyNumberLikeText(const TCHAR* text);
bool IsValueInRanges(int32_t value, const int32_t* lows, const int32_t* highs, int32_t count);

// Installs the classification as the stave-group pass's text step;
// false when the pass has no step of its name.
bool InstallScoreTextChain();
