// The key-signature reader: after every clef near a stave's start or gap and every bar line where
// a key may change, the flats and then the sharps of a key are sought one after another where the
// clef puts them, with the accidental templates of the classifier data.
#pragma once

#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

// Appends one key-signature record (16 flats, 17 sharps; value the number found) for stave
// staveIndex, staff staffIndex, after each anchor among the symbols from index first on. TAB and
// percussion staves get none. The image is the page being read (GetReadImageWidth/Height), its
// rows stride bytes apart (a multiple of 4). symbolTable is not read.
void ReadKeySignature(const uint8_t* image, int64_t stride, const TStaveRecord* staves, int32_t staveCount,
                      const TRecognisedSymbol* symbolTable, int32_t staveIndex, int32_t staffIndex,
                      TRecognisedSymbol* symbols, int32_t first, int32_t* count);

// The steps (GetStaffStepY) of the window tops of accidentals 1-7 of a key after clef row
// (code - 1, 0-7); sharps false gives the flats.
const int8_t* KeyAccidentalSteps(int32_t row, bool sharps);
