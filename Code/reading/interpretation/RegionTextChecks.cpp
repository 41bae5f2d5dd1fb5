/*
 * Decides whether a text item can stand for a text sought in a region, and whether a text reads as
 * a dynamic or expression. The region search counts the reference's letters once, then walks the
 * short items and, if none answers, the long ones, marking as dropped those in the region that
 * fail the mode's test. Mode 6 hands the item to the expression reader, which mends certain
 * misreadings before it looks words up in the shared lists. Those lists start as null pointers and
 * match nothing until they are filled.
 */
#include "reading/interpretation/RegionTextChecks.h"

#include "platform/Messages.h"
#include "reading/interpretation/ChordSymbolParsers.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/TextCharacters.h"
#include "score/InstrumentDictionary.h"

#include <cstring>
#include <string>

namespace {

bool IsGap(TCHAR c) { return CharHasType(c, 0x4000) && !IsControlChar(c); }

// Appends while the output has room for the terminator: a long run of gaps stops at the end.
struct BoundedText {
    // The capacity counts the terminator, so 256 units hold at most 255 characters; whatever
    // follows is left out without notice.
    TCHAR* out;
    int32_t capacity;
    int32_t length = 0;
    void Add(TCHAR c)
    {
        if (length < capacity - 1) {
            out[length++] = c;
            out[length] = 0;
        }
    }
    void Add(const TCHAR* s)
    {
        for (; *s; ++s)
            Add(*s);
    }
    TCHAR Last() const { return length ? out[length - 1] : 0; }
};

bool IsOneOf(const TCHAR* text, std::initializer_list<const char*> words)
{
    for (const char* w : words) {
        const std::u16string wide(w, w + std::strlen(w));
        if (std::u16string(text) == wide)
            return true;
    }
    return false;
}

// An entry of three characters or more is compared without regard to case, a shorter one exactly.
// Both forms of the word are tried because an entry may itself carry the final dot that the
// trimmed form has lost.
bool MatchesListWord(const TCHAR* word, const TCHAR* trimmed, const char* list)
{
    for (const char* w = list; *w; w += std::strlen(w) + 1) {
        const std::u16string entry(NarrowToWide(w, 0, 1));
        const bool caseFree = entry.size() >= 3;
        for (const TCHAR* candidate : {word, trimmed}) {
            const int differs = caseFree ? CompareTextNoCase(candidate, entry.c_str())
                                         : CompareText(candidate, entry.c_str());
            if (differs == 0)
                return true;
        }
    }
    return false;
}

// The other reader's reading of the region's text stands on its line: an item whose middle row lies
// above or below the region is a word of another line that the region's box reaches into (a
// lyric under a dynamic mark), and neither answers for the region nor gives way to it.
template <int32_t Units>
bool Outside(const TextItemRecord<Units>& item, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if ((item.flags & 1) || item.right <= x0 || item.left >= x1)
        return true;
    // An item on rows 100 to 140 has its middle at 120, so a region starting at row 125 leaves it
    // out although their rows overlap by 15.
    const int32_t q = (item.bottom - item.top) / 4, middle = (item.top + item.bottom) / 2;
    return item.bottom - q <= y0 || item.top + q >= y1 || middle < y0 || middle > y1;
}

bool IsContinuation(TCHAR c) { return c == u'-' || c == u'_'; }

// Whether a text is a dynamic mark's letters alone ("p", "mf", "sfz").
bool IsDynamicLetters(const TCHAR* t)
{
    if (!t[0])
        return false;
    for (; *t; ++t)
        if (*t != u'p' && *t != u'm' && *t != u'f' && *t != u's' && *t != u'z' && *t != u'r')
            return false;
    return true;
}

// True lets the item stand for the region; false makes Visit drop it. Mode 13 can also change the
// item's text or the reference before the letter test at the end, and those changes remain
// whatever the test says.
template <int32_t Units>
bool Answers(TextItemRecord<Units>& item, TCHAR* reference, int32_t referenceCapacity, int32_t mode,
             int32_t referenceLetters, int32_t regionWidth)
{
    const int32_t n = int32_t(TCharLength(item.text));
    switch (mode) {
    case 6: {
        TCHAR scratch[kExpressionTextUnits];
        const int32_t r = int32_t(TCharLength(reference));
        if (!ReadExpressionText(item.text, item.left, item.top, item.right, item.bottom, scratch) || n < r)
            return false;
        // A dynamic mark read with more letters than its box holds (a lone p read as "pp", in a
        // box no wider than the engine's p) does not replace the engine's reading of the mark.
        const int32_t s = int32_t(TCharLength(scratch));
        // Cross-multiplied, this asks for three quarters of the region's width per reference
        // letter. With reference "p" in a region 40 wide, "pp" needs a width of 60: at 50 the test
        // compares 200 with 240 and refuses it.
        if (r > 0 && s > r && IsDynamicLetters(reference) && IsDynamicLetters(scratch) &&
            4 * int64_t(item.right - item.left) * r < 3 * int64_t(regionWidth) * s)
            return false;
        return true;
    }
    case 10: {
        int32_t letters = 0, digits = 0;
        CountLettersAndDigits(item.text, &letters, &digits);
        if (letters <= 0)
            return false;
        if constexpr (Units == kShortTextUnits) {
            TCHAR mended[32] = {};
            return ReadChordSymbolText(item.text, mended) == 0;  // a chord symbol needing no mends
        } else {
            return false;  // chord symbols are short texts
        }
    }
    case 90:
        return n > 3;
    case 13: {
        if (item.textClass == TextTypeCopyright)
            return true;
        const int32_t r = int32_t(TCharLength(reference));
        // A hyphen or underscore that ends one text is carried to the other: reference "glo-" with
        // item "glo" makes the item "glo-", and the reverse extends the reference. A mark already
        // on the reference is kept, and both copies need room for the mark and the terminator.
        const TCHAR h = r > 0 && IsContinuation(reference[r - 1]) ? reference[r - 1] : 0;
        if (n > 0 && IsContinuation(item.text[n - 1])) {
            if (!h && r < referenceCapacity - 1) {
                reference[r] = item.text[n - 1];
                reference[r + 1] = 0;
            }
        } else if (h && n <= Units - 2) {
            item.text[n] = h;
            item.text[n + 1] = 0;
        }
        break;
    }
    default:
        break;
    }
    // Digits alone answer only when the reference has no letters, so a "3" cannot replace a word.
    int32_t letters = 0, digits = 0;
    CountLettersAndDigits(item.text, &letters, &digits);
    return letters > 0 || (referenceLetters == 0 && digits > 0);
}

template <int32_t Units>
int Visit(TextItemRecord<Units>* items, int32_t count, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
          TCHAR* reference, int32_t referenceCapacity, int32_t mode, int32_t letters)
{
    for (int32_t i = 0; items && i < count; ++i) {
        if (Outside(items[i], x0, y0, x1, y1))
            continue;
        if (Answers(items[i], reference, referenceCapacity, mode, letters, x1 - x0))
            return 1;
        items[i].textClass = TextTypeDropped;
    }
    return 0;
}

}  // namespace

ScoreTextWordLists& TextWordLists()
{
    static ScoreTextWordLists lists;
    return lists;
}

void ReadLeadingFormatCodes(const TCHAR* text, bool codes[5])
{
    for (int i = 0; i < 5; ++i)
        codes[i] = false;
    // Stops at the first character that is not a control character, so a code further in sets
    // nothing; a null text leaves all five false.
    for (; text && *text && IsControlChar(*text); ++text) {
        if (*text == 13)
            codes[2] = true;
        else if (*text == 15)
            codes[0] = true;
    }
}

void CountLettersAndDigits(const TCHAR* text, int32_t* letters, int32_t* digits)
{
    int32_t l = 0, d = 0;
    for (; text && *text; ++text) {
        if (IsAlpha(*text))
            ++l;
        else if (IsAlnum(*text))
            ++d;
    }
    *letters = l;
    *digits = d;
}

bool FindTextInRegion(TTextItem* items, int32_t count, TLongTextItem* longItems, int32_t longCount, int32_t x0,
                      int32_t y0, int32_t x1, int32_t y1, TCHAR* reference, int32_t referenceCapacity, int32_t mode)
{
    int32_t letters = 0, digits = 0;
    CountLettersAndDigits(reference, &letters, &digits);
    // The long items stay untouched once a short one answers; if none does, every short item in
    // the region has been dropped by then.
    return Visit(items, count, x0, y0, x1, y1, reference, referenceCapacity, mode, letters) ||
           Visit(longItems, longCount, x0, y0, x1, y1, reference, referenceCapacity, mode, letters);
}

bool IsExpressionListWord(const TCHAR* text)
{
    const char* list = TextWordLists().expressions;
    if (!text || !list)
        return false;
    std::u16string word(TCharLength(text) + 1, 0);
    StripControlChars(text, word.data());
    word.resize(TCharLength(word.c_str()));
    std::u16string trimmed = word;
    while (trimmed.size() > 1 && trimmed.back() == u'.')
        trimmed.pop_back();
    return !word.empty() && MatchesListWord(word.c_str(), trimmed.c_str(), list);
}

// Tries the whole text against fixed readings and tempo words first, then rebuilds it word by word
// against the list. The output is written before the outcome is known and can hold text after a
// false result, so use it only after true.
bool ReadExpressionText(const TCHAR* t, int32_t left, int32_t top, int32_t right, int32_t bottom, TCHAR* out)
{
    out[0] = 0;
    bool codes[5];
    ReadLeadingFormatCodes(t, codes);
    const int32_t n = int32_t(TCharLength(t));
    // The length includes control characters: a bare "mf" passes with 2, while a code 15 followed
    // by "mf" has 3 and passes through that code.
    if (n >= 3 && !codes[0])
        return false;
    const int32_t r = GetPageResolution();
    if (right - left < r / 20 || bottom - top < r / 20)
        return false;
    std::u16string stripped(size_t(n) + 1, 0);
    StripControlChars(t, stripped.data());
    stripped.resize(TCharLength(stripped.c_str()));
    BoundedText text{out, kExpressionTextUnits};
    if (IsOneOf(stripped.c_str(), {"ml", "rnf", "nif", "mj"})) {
        text.Add(u"mf");
        return true;
    }
    if (IsOneOf(stripped.c_str(), {"j"})) {
        text.Add(u"f");
        return true;
    }
    text.Add(stripped.c_str());
    if (IsOneOf(stripped.c_str(), {"fz"}))
        return true;
    int code = 0;
    int32_t value = 0;
    if (FindTempoWord(stripped.c_str(), &code, &value) &&
        (code == 1 || code == 2 || code == 3 || code == 5 || code == 8))
        return true;
    const char* list = TextWordLists().expressions;
    if (!list)
        return false;
    TCHAR gap[8] = {u' ', 0};
    getMessage("MGS_space", gap, 8);
    // Takes back the stripped text added above, because the loop writes the text anew from t and
    // skips the control characters itself.
    text.length = 0;
    out[0] = 0;
    bool matched = false;
    for (int32_t k = 0; k < n;) {
        const TCHAR c = t[k];
        if (IsGap(c)) {
            text.Add(gap);
            ++k;
            continue;
        }
        if (!IsAlpha(c) && c != u'(') {
            ++k;
            continue;
        }
        std::u16string word;
        bool paren = false;
        int32_t e = k;
        for (; e < n; ++e) {
            const TCHAR m = t[e];
            if (IsControlChar(m))
                continue;
            if (m == u'(')
                paren = true;
            else if (IsAlpha(m) || m == u')' || m == u'-' || m == u'.')
                word += m;
            else
                break;
        }
        // Steps over the character that ended the word; a gap there is added again below, while
        // another character, such as a digit, is left out.
        k = e + 1;
        if (word.empty())
            continue;
        std::u16string trimmed = word;
        while (trimmed.size() > 1 && (trimmed.back() == u')' || trimmed.back() == u'-' || trimmed.back() == u'.'))
            trimmed.pop_back();
        if (paren)
            text.Add(u'(');
        // One listed word is enough to accept the whole text; words not in the list are copied as
        // they stand.
        if (MatchesListWord(word.c_str(), trimmed.c_str(), list)) {
            text.Add(MatchCase(word.c_str(), word.c_str()));
            matched = true;
        } else {
            text.Add(word.c_str());
        }
        // Puts back a final dot that the added word lacks. The run begins with a letter or a
        // bracket, so e is above k and t[e - 1] lies inside it.
        if (t[e - 1] == u'.' && text.Last() != u'.')
            text.Add(u'.');
        if (e < n && IsGap(t[e]))
            text.Add(t[e]);
    }
    return matched;
}
