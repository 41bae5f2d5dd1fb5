// The ornament and pedal step of the score-text classifier: a sign item (trill, mordent, turn,
// pedal mark) is attached as a mark with its box to the note or rest it belongs to.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"

#include <cstdint>

constexpr int16_t kPedalEngageMark = 208;
constexpr int16_t kPedalVariableMark = 210;
constexpr int16_t kTurnInvertedMark = 215;

// The mark code of a sign's name (the characters after the marker); an unknown name is a pedal
// engage.
int16_t OrnamentSignCode(const TCHAR* name);

// item is one of texts or longTexts (isLong says which) and itemNumber its number (a long item's
// index plus 4096), which the mark stores. True when taken.
template <int32_t Units>
bool ClassifyOrnamentSign(TextItemRecord<Units>& item, bool isLong, const TStaveRecord* staves, int32_t staveCount,
                          TNoteCandidate* notes, int32_t noteCount, TRecognisedSymbol* symbols, int32_t symbolCount,
                          TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                          int32_t firstStave, int32_t itemNumber);
