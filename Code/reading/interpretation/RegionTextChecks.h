// Questions the classifier of score texts asks about the page's text items: whether a text of a
// sought kind stands in a region, and whether a text reads as a dynamic or an expression mark (with
// the mended text), with the word lists those questions and the score-text tests use.
#pragma once

#include "text/TextItems.h"

#include <cstdint>

// The 8-bit word lists loaded at start-up (each word ended by a zero byte, the list by an empty
// word); null when a list failed to load.
struct ScoreTextWordLists {
    const char* expressions = nullptr;  // "exprtext"
    const char* composers = nullptr;    // "compotext"
    const char* lyricists = nullptr;    // "lyrictext"
    const char* techniques = nullptr;   // "techntext"
    const char* tempos = nullptr;       // "tempotext"
};
ScoreTextWordLists& TextWordLists();

// [0] a code 15, [2] a code 13 among the text's leading control characters; [1], [3], [4] stay false.
void ReadLeadingFormatCodes(const TCHAR* text, bool codes[5]);
// Letters, and characters that are letters or digits but not letters.
void CountLettersAndDigits(const TCHAR* text, int32_t* letters, int32_t* digits);

// Modes: 6 expression, 10 chord symbol, 13 lyrics (may extend reference, of referenceCapacity
// characters), 90 a text of more than three characters, any other: letters or, when the reference
// has none, digits. Every counted item before the one that answers is dropped (class 255).
bool FindTextInRegion(TTextItem* items, int32_t count, TLongTextItem* longItems, int32_t longCount, int32_t x0,
                      int32_t y0, int32_t x1, int32_t y1, TCHAR* reference, int32_t referenceCapacity, int32_t mode);

constexpr int32_t kExpressionTextUnits = 256;
// True when the whole text, its format codes left out, is a word of the expression list ("cresc.",
// "dim."): a mark in words, whichever reader took it for what.
bool IsExpressionListWord(const TCHAR* text);
// True when the text reads as a dynamic or an expression; out (kExpressionTextUnits) gets the text.
bool ReadExpressionText(const TCHAR* text, int32_t left, int32_t top, int32_t right, int32_t bottom, TCHAR* out);
template <int32_t Units>
bool ReadExpressionText(const TextItemRecord<Units>& item, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        TCHAR* out)
{
    return ReadExpressionText(item.text, left, top, right, bottom, out);
}
