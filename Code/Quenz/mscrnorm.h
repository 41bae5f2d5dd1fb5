// Normalisation of the result score before the engine's writers: every system as many staves,
// every chord on one stave, one time signature per bar and system, hyphenated syllables split,
// stave links set and the stave chains numbered with their flags carried along; and the whole
// output preparation that begins with it.
#pragma once
#include <cstdint>

#include "Mscript.h"

namespace quenz {

// The normalisation, then the bar times and voices, the attachments and the spelling: null, or
// the first error key (an empty score gives "Xmsnoscore"; nothing after a key runs).
const char* RunEngineOutputPreparation();
const char* RunEngineOutputPreparationOn(MscriptScore& score);

// Steps 1 to 7 in order; null, or the key of the first step that failed.
const char* NormaliseResultScore(MscriptScore& score);
bool SquareSystems(MscriptScore& score);
bool SplitMultiStaveChords(MscriptScore& score);
bool UnifyTimeSignatures(MscriptScore& score);
void SplitHyphenatedLyrics(MscriptScore& score);
void DefaultStaveLinks(MscriptScore& score);
void NumberStaveChains(MscriptScore& score);
const char* PropagateStaveFlags(MscriptScore& score);

// The width in score units the engine reckons for a text.
int32_t EstimateTextWidth(const char* text);

}  // namespace quenz
