// The tests of the score-text classifier that decide a text item by its position, size, letters
// and word lists (title, credits, copyright line, page number, text below the music), the copyright
// sign rules, and the passes that extend the copyright and the lower block downward.
#pragma once

#include "reading/task/StaveRecord.h"
#include "text/TextItems.h"

#include <cstdint>

// A decimal number as the C library reads one (leading white space, a sign, digits), saturating at
// the 32-bit limits instead of overflowing; *used (may be null) gets the characters read, 0 for none.
int32_t ReadTextNumber(const TCHAR* text, int32_t* used = nullptr);

// Refusal shared by the chain's tests: a handwriting bar is being built, or the engine read the
// text and its texts are not taken.
bool ScoreTextTestRefuses(uint8_t flags);

bool IsCopyrightSignAt(const TCHAR* text);
// True and *index the first position of a sign.
bool FindCopyrightSign(const TCHAR* text, int32_t* index);
// In place (the text only shrinks); nothing when Copyright is not read.
void ReplaceCopyrightSigns(TCHAR* text);

// The short and the long item take the same tests; apply is set with the page's last system.
template <int32_t Units>
bool IsTitleText(TextItemRecord<Units>& item, const TStaveRecord* staves, bool apply);
template <int32_t Units>
bool IsBelowLastStave(TextItemRecord<Units>& item, const TStaveRecord* staves, int32_t n, bool apply);
template <int32_t Units>
bool IsCreditByWordList(TextItemRecord<Units>& item, const TStaveRecord* staves, bool apply);
template <int32_t Units>
bool IsComposerByPosition(TextItemRecord<Units>& item, const TStaveRecord* staves, bool apply);
template <int32_t Units>
bool IsLyricistByPosition(TextItemRecord<Units>& item, const TStaveRecord* staves, bool apply);
template <int32_t Units>
bool IsCopyrightText(TextItemRecord<Units>& item, const TStaveRecord* staves, int32_t n, bool apply);
template <int32_t Units>
bool IsPageNumberText(TextItemRecord<Units>& item, const TStaveRecord* staves, int32_t n, bool apply);

void ExtendCopyrightBelow(TTextItem* items, int32_t count, TLongTextItem* longItems, int32_t longCount);
void ExtendMiscellaneousBelow(TTextItem* items, int32_t count, TLongTextItem* longItems, int32_t longCount);
