/*
 * Answers false for every text and leaves the lists it is given unchanged, so callers see nothing
 * classified or aligned here.
 */
#include "reading/LyricTexts.h"

bool WholeScoreConversionFlag = false;

bool ClassifyLyricText(TTextItem*, int32_t, TLongTextItem*, int32_t, bool, const TStaveRecord*, int32_t,
                       TNoteCandidate*, int32_t, TRecognisedSymbol*, int32_t, int32_t, int32_t)
{
    return false;
}

void AlignLyricLines(TTextItem*, int32_t, TLongTextItem*, int32_t, const TStaveRecord*, int32_t, TNoteCandidate*,
                     int32_t, int32_t)
{
}
