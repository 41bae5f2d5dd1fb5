// The score's base staves: the staves of a full system, numbered from 1, each with a name, a line
// count and its tablature and small-staff flags. Every stave of a page read is given the number of
// the base stave it continues, so that a system that leaves out resting instruments still maps onto
// the right parts; the instrument names written left of the systems name or identify them.
#pragma once

#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"

#include <cstdint>

constexpr int32_t kBaseStaveLimit = 66;  // entry 0 and at most 65 base staves

struct BaseStaveEntry {
    int32_t lineCount = 0;
    int16_t unused[3] = {};
    int16_t placeholder = 0;  // 1 for entry 0
    int16_t small = 0;
    int16_t tablature = 0;
};
// Program-wide; the names lie in the reading page's staff-name table (ReadingPageData), which the
// insertion copies into the output page on the main thread.
struct BaseStaveList {
    int32_t count = 0;
    BaseStaveEntry entries[kBaseStaveLimit];
};
BaseStaveList& BaseStaves();
int32_t GetBaseStaveCount();
void ResetBaseStaves();

// Once per page read, before its systems are interpreted; firstScorePage while the score has no page
// yet. Each stave's base number goes into its systemIndex (-1 for none before the numbering).
bool SetUpBaseStaves(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                     TStaveRecord* staves, int32_t staveCount, bool firstScorePage);

// The same set-up once when handwriting recognition prepares the score, over the handwritten page's
// staves and texts: sizes are judged at the handwriting image's resolution, and while handwriting is
// converted no text is read as an instrument name, so the staves are numbered by their kinds and sizes.
bool SetUpHandwritingBaseStaves(TTextItem* texts, int32_t textCount, TLongTextItem* longTexts, int32_t longCount,
                                TStaveRecord* staves, int32_t staveCount, bool firstScorePage, int32_t resolution);

// True when the text is taken as the instrument name of stave staveIndex (*kind then 255).
bool AssignInstrumentNamesToBaseStaves(const TCHAR* text, int32_t top, int32_t right, int32_t bottom,
                                       TStaveRecord* staves, int32_t staveCount, uint8_t* kind, int32_t staveIndex);

// 0 when the letters at the two indexes (each moved to its next letter) are equal ignoring case, 2
// otherwise.
int32_t CompareInitialLetters(const TCHAR* a, int32_t aLength, int32_t& aIndex, const TCHAR* b, int32_t bLength,
                              int32_t& bIndex);
// The letter at or after index (index moved to it), a line feed when none is left.
TCHAR NextLetterOfText(const TCHAR* text, int32_t length, int32_t& index);
