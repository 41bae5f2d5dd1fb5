// The articulation stage: staccato dots, tenuto lines, wedges, accents, marcato signs, fermatas,
// bowings, harmonics and plus signs above and below the outer heads of each chord, found by pixel
// rules in fixed windows and by matching traced components with the "Notation" mark references,
// then attached to their notes and cleared of clashes with symbols, texts and flags.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"
#include "text/BitImage.h"

#include <cstdint>

struct ArticulationSettings {
    bool readArticulation = true;   // "Read articulation"
    bool handwriting = false;       // the run hands its pages to the handwriting engine
};

// False only when the reading was stopped (marks found so far stay).
bool FindArticulation(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* notes,
                      int32_t* noteCount, TRecognisedSymbol* symbols, int32_t* symbolCount, int32_t groupStave,
                      const TTextItem* texts, int32_t textCount, const TLongTextItem* longTexts,
                      int32_t longTextCount, const ArticulationSettings& settings);

bool MarkFitsStack(int32_t code, int32_t state);
int32_t MarkStackState(int32_t code);
bool IsMarkPlaceTaken(int32_t left, int32_t right, int32_t top, int32_t bottom, const TStaveRecord* staves,
                      int32_t staveCount, int32_t staveIndex, const TNoteCandidate* notes, int32_t noteCount,
                      const TRecognisedSymbol* symbols, int32_t symbolCount, int32_t flags);
void ResolveMarksAgainstSymbols(TRecognisedSymbol* symbols, int32_t* symbolCount, TNoteCandidate* notes,
                                int32_t noteCount);
void DropMarksInTexts(const TTextItem* texts, int32_t textCount, const TLongTextItem* longTexts,
                      int32_t longTextCount, TNoteCandidate* notes, int32_t noteCount);
void DropMarksOnFlags(TNoteCandidate* notes, int32_t noteCount);
