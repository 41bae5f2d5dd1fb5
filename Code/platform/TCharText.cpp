// Text services on TCHAR strings: collation, character tests, search, number lists, repairs.
#include "TChar.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Closes a thread's collators when its thread_local holders are destroyed.
struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

// Case-insensitive: diacritics count (secondary strength) and punctuation is significant.
// Case-sensitive: case and diacritics count (tertiary strength) and punctuation is ignored.
// Both are insensitive to composition (normalisation on) and to width (folded before comparing).
// The root collation keeps results independent of the user's locale.
Collator MakeCollator(bool ignoreCase)
{
    UErrorCode status = U_ZERO_ERROR;
    Collator c(ucol_open("", &status));
    if (U_FAILURE(status))
        return nullptr;
    ucol_setAttribute(c.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(c.get(), UCOL_STRENGTH, ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY, &status);
    ucol_setAttribute(c.get(), UCOL_ALTERNATE_HANDLING, ignoreCase ? UCOL_NON_IGNORABLE : UCOL_SHIFTED,
                      &status);
    return c;
}

// A collator is not shared between threads.
UCollator* CollatorFor(bool ignoreCase)
{
    // Each thread builds both collators the first time it comes here, whichever one it asks for.
    // One that could not be opened stays null for the life of the thread, and Collate then takes
    // its plain comparison.
    thread_local Collator caseSensitive = MakeCollator(false);
    thread_local Collator caseInsensitive = MakeCollator(true);
    return ignoreCase ? caseInsensitive.get() : caseSensitive.get();
}

// Full-width forms compare as their ordinary counterparts.
std::u16string FoldWidth(const TCHAR* text, std::size_t length)
{
    std::u16string s(text, length);
    // Full-width "A" is 0xFF21: 0xFF21 - 0xFF01 + 0x21 gives 0x41, the ordinary "A". One unit
    // replaces one unit, so the length stays the same.
    for (auto& c : s) {
        if (c >= 0xFF01 && c <= 0xFF5E)
            c = static_cast<TCHAR>(c - 0xFF01 + 0x21);
        else if (c == 0x3000)
            c = u' ';
    }
    return s;
}

int Collate(const TCHAR* a, std::size_t lengthA, const TCHAR* b, std::size_t lengthB, bool ignoreCase)
{
    // A null text is compared as an empty one, so null and "" are equivalent.
    static const TCHAR kEmpty[1] = {0};
    std::u16string fa = FoldWidth(a ? a : kEmpty, a ? lengthA : 0);
    std::u16string fb = FoldWidth(b ? b : kEmpty, b ? lengthB : 0);
    UCollator* collator = CollatorFor(ignoreCase);
    // Without a collator the folded code units decide, and ignoreCase has no effect.
    if (!collator)
        return fa.compare(fb) < 0 ? -1 : (fa == fb ? 0 : 1);
    UCollationResult r = ucol_strcoll(collator, fa.data(), static_cast<int32_t>(fa.size()), fb.data(),
                                      static_cast<int32_t>(fb.size()));
    return r == UCOL_EQUAL ? 0 : (r == UCOL_LESS ? -1 : 1);
}

// A negative n counts as 0. Both sides are then empty and compare as equal.
std::size_t CutLength(const TCHAR* s, int n)
{
    return std::min<std::size_t>(TCharLength(s), static_cast<std::size_t>(std::max(n, 0)));
}

} // namespace

int CompareText(const TCHAR* a, const TCHAR* b)
{
    return Collate(a, TCharLength(a), b, TCharLength(b), false);
}

int CompareTextNoCase(const TCHAR* a, const TCHAR* b)
{
    return Collate(a, TCharLength(a), b, TCharLength(b), true);
}

int CompareTextNoCaseAlt(const TCHAR* a, const TCHAR* b) { return CompareTextNoCase(a, b); }

int CompareTextN(const TCHAR* a, const TCHAR* b, int n)
{
    // Both texts are cut before they are compared, so what follows the first n units has no
    // influence: with n = 3, "sonata" and "song" are equal.
    return Collate(a, CutLength(a, n), b, CutLength(b, n), false);
}

int CompareTextNoCaseN(const TCHAR* a, const TCHAR* b, int n)
{
    return Collate(a, CutLength(a, n), b, CutLength(b, n), true);
}

int CompareNarrowNoCase(const char* a, const char* b)
{
    std::u16string first = Utf8ToWide(a);
    std::u16string second = Utf8ToWide(b);
    return Collate(first.c_str(), first.size(), second.c_str(), second.size(), true);
}

int CompareNarrowNoCaseN(const char* a, const char* b, int n)
{
    // Here n counts UTF-8 bytes and not 16-bit units as in CompareTextNoCaseN: a letter encoded in
    // two bytes uses up two of them.
    auto cut = [n](const char* s) {
        std::size_t len = s ? std::strlen(s) : 0;
        return std::string(s ? s : "", std::min<std::size_t>(len, static_cast<std::size_t>(std::max(n, 0))));
    };
    std::u16string first = Utf8ToWide(cut(a).c_str());
    std::u16string second = Utf8ToWide(cut(b).c_str());
    return Collate(first.c_str(), first.size(), second.c_str(), second.size(), true);
}

// ---- Character tests --------------------------------------------------------------------------

bool IsEastAsianBlock(TCHAR c)
{
    // Both ends of a range belong to it. The last range holds the full-width forms, so a
    // full-width Latin letter counts as East Asian too.
    static const TCHAR kBlocks[][2] = {
        {0x1100, 0x11FF}, {0x2E80, 0x2FD5}, {0x3040, 0x309F}, {0x30A0, 0x30FF}, {0x3100, 0x312F},
        {0x3130, 0x318F}, {0x31A0, 0x31B7}, {0x3200, 0x32FF}, {0x3400, 0x9FFF}, {0xA000, 0xA4CF},
        {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFF00, 0xFFEF}};
    for (const auto& block : kBlocks)
        if (c >= block[0] && c <= block[1])
            return true;
    return false;
}

bool IsCJKChar(TCHAR c)
{
    // The two extra ranges lie in the gap that the block table leaves between 0x2FD5 and 0x3040;
    // the rest of that gap, such as the comma 0x3001, stays outside.
    return IsEastAsianBlock(c) || (c >= 0x3021 && c <= 0x3029) || (c >= 0x3038 && c <= 0x303A);
}

bool ContainsCJKChar(const TCHAR* text)
{
    if (text)
        for (; *text; ++text)
            if (IsCJKChar(*text))
                return true;
    return false;
}

int CharHasType(uint32_t c, uint32_t mask)
{
    bool lower, upper, letter, digit, space;
    // ASCII is decided by plain comparisons and the rest by ICU's character data. From 128 on, a
    // letter need not have a case: an ideograph is a letter but neither lower nor upper.
    if (c < 128) {
        space = c == ' ' || (c >= 9 && c <= 13);
        lower = c >= 'a' && c <= 'z';
        upper = c >= 'A' && c <= 'Z';
        letter = lower || upper;
        digit = c >= '0' && c <= '9';
    } else {
        UChar32 u = static_cast<UChar32>(c);
        lower = u_islower(u);
        upper = u_isupper(u);
        letter = u_isalpha(u);
        digit = u_isdigit(u);
        space = u_isspace(u);
    }
    // One matching class is enough. IsAlnum relies on this with 0x500, which is 0x100 and 0x400
    // together.
    return ((mask & 0x100) && letter) || ((mask & 0x400) && digit) || ((mask & 0x1000) && lower) ||
                   ((mask & 0x4000) && space) || ((mask & 0x8000) && upper)
               ? 1
               : 0;
}

bool IsLower(uint32_t c) { return CharHasType(c, 0x1000) != 0; }
bool IsUpper(uint32_t c) { return CharHasType(c, 0x8000) != 0; }
bool IsAlpha(uint32_t c) { return CharHasType(c, 0x100) != 0; }
bool IsAlnum(uint32_t c) { return CharHasType(c, 0x500) != 0; }
int IsAlphaCode(uint32_t c) { return IsAlpha(c) ? 1 : 0; }
int IsAlnumCode(uint32_t c) { return IsAlnum(c) ? 1 : 0; }

bool IsVowel(TCHAR c)
{
    static const TCHAR kRanges[][2] = {
        {192, 198}, {200, 207}, {210, 214}, {216, 220}, {224, 230}, {232, 239}, {242, 246},
        {248, 252}, {256, 261}, {274, 283}, {296, 304}, {332, 339}, {360, 371}, {416, 511}};
    if (c < 128)
        return c && std::strchr("AEIOUaeiou", static_cast<char>(c)) != nullptr;
    for (const auto& range : kRanges)
        if (c >= range[0] && c <= range[1])
            return true;
    return false;
}

// ---- Search and small repairs -----------------------------------------------------------------

bool FindTextInString(const TCHAR* text, const TCHAR* pattern, bool matchCase, bool wholeWord, int* start)
{
    std::size_t n = TCharLength(pattern);
    std::size_t length = TCharLength(text);
    // Must come before the subtraction below, which is unsigned and would wrap round for a pattern
    // longer than the text.
    if (length < n)
        return false;
    std::size_t last = length - n;
    int first = start ? *start : 0;
    if (first < 0)
        first = 0;
    // A start beyond the last possible position skips the loop and gives false. An empty pattern
    // without wholeWord matches at the first position tried.
    for (std::size_t i = static_cast<std::size_t>(first); i <= last; ++i) {
        if (wholeWord) {
            // Only letters next to the match spoil a whole word; digits and punctuation do not.
            // "bar" is therefore found in "bar2" but not in "bars".
            if (i > 0 && IsAlpha(text[i - 1]))
                continue;
            if (i + n < length && IsAlpha(text[i + n]))
                continue;
        }
        int order = matchCase ? CompareTextN(text + i, pattern, static_cast<int>(n))
                              : CompareTextNoCaseN(text + i, pattern, static_cast<int>(n));
        if (order == 0) {
            // This is the position of the match itself, so a caller looking for the next one must
            // move it on before calling again. When nothing is found, *start keeps its value.
            if (start)
                *start = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

int ParseNumberList(const TCHAR* text, int32_t* numbers, int maximum)
{
    int count = 0;
    if (!text || !numbers || maximum < 1)
        return 0;
    std::size_t i = 0;
    // Whatever is not a digit separates numbers, the minus sign included: "12, 7-3" gives 12, 7
    // and 3.
    while (text[i] && count < maximum) {
        if (text[i] < u'0' || text[i] > u'9') {
            ++i;
            continue;
        }
        int64_t value = 0;
        int digits = 0;
        // Digits after the fifteenth are passed over but still belong to the run, so a long run
        // stays one number. Fifteen digits fit easily in 64 bits.
        for (; text[i] >= u'0' && text[i] <= u'9'; ++i)
            if (digits < 15) {
                value = value * 10 + (text[i] - u'0');
                ++digits;
            }
        // Only the low 32 bits are kept: 4294967297 is stored as 1.
        numbers[count++] = static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFF));
        // Steps over the unit that ended the run, but stays on the terminator so that the outer
        // loop can see it.
        if (text[i])
            ++i;
    }
    return count;
}

void ReplaceDigitLookalikes(TCHAR* text)
{
    if (!text)
        return;
    // Each listed letter is replaced wherever it stands, so this suits only texts meant as
    // numbers: "1O5S" becomes "1055", but "Sonata" would become "50nata".
    for (; *text; ++text) {
        switch (*text) {
        case u'B': *text = u'8'; break;
        case u'O': case u'o': *text = u'0'; break;
        case u'S': case u's': *text = u'5'; break;
        case u'Z': case u'z': *text = u'2'; break;
        case u'q': *text = u'9'; break;
        default: break;
        }
    }
}

void AdjustStoredText(TCHAR*, int) {}
