// The chord-symbol step of the score-text classifier: a text that reads as a chord name goes to the
// nearest note or rest of the stave it stands above (or, for a tablature stave closing its system,
// below) and takes the chord's normal spelling.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"

#include <cstdint>

// The item is texts[itemNumber] or, with isLong, longTexts[itemNumber - 4096], so that the
// expression classifier can hand over the item it looks at. True when taken.
bool ClassifyChordSymbolText(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                             bool isLong, const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* notes,
                             int32_t noteCount, TRecognisedSymbol* symbols, int32_t symbolCount, int32_t firstStave,
                             int32_t itemNumber);
