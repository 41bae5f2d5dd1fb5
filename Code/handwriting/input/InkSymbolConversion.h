// A bar's symbol records handed to the interpretation: clefs, key and time signatures and barlines
// as recognised-symbol records, texts, chords and marks as text items.
#pragma once

#include "handwriting/input/InkRecords.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"

#include <cstdint>

// The symbols of one staff of the bar (only its barlines when asked), their boxes moved right by
// xOffset; staves and staffNumber as the interpretation's adders take them.
void appendBarSymbolRecords(CInkBar* bar, const TStaveRecord* staves, int32_t staveCount,
                            TRecognisedSymbol* symbols, int32_t* countInOut, int32_t xOffset, int32_t staff,
                            int32_t staffNumber, bool barlinesOnly);
// The texts, chords and marks of the bar; a plain text above the first staff takes the kind its
// words tell first.
void appendBarTextItems(CInkBar* bar, const TextItemLists& items);
