#include "reading/interpretation/ScoreTextTests.h"

#include "platform/Messages.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/RegionTextChecks.h"
#include "reading/interpretation/ResultScoreTexts.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/TextCharacters.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// The values index readTextTypes directly, so they cannot be renumbered on their own.
enum TextSetting { SettingTitle = 0, SettingComposer = 1, SettingLyricist = 2, SettingCopyright = 3,
                   SettingMiscellaneous = 8 };

bool Reads(TextSetting s) { return ReadOptions().readTextTypes[s]; }

int32_t CountIf(const TCHAR* text, bool (*test)(uint32_t))
{
    int32_t n = 0;
    for (; *text; ++text)
        n += test(*text) ? 1 : 0;
    return n;
}

// Compares prefixes without regard to case, so "I" alone already admits "III" and also a word such
// as "Intro"; callers get a hint, not a parsed numeral.
bool StartsRoman(const TCHAR* text)
{
    static const char16_t* const names[] = {u"I", u"II", u"IV", u"V", u"VI", u"IX", u"X", u"XI", u"XX"};
    for (const char16_t* name : names)
        if (TCharLength(text) >= TCharLength(name) && CompareTextNoCaseN(text, name, int(TCharLength(name))) == 0)
            return true;
    return false;
}

// Strict: a text whose bottom equals the stave's top is not above it. Reads staves[0] unchecked,
// so at least one stave must exist.
bool AboveFirstStave(int32_t bottom, const TStaveRecord* staves) { return bottom < staves[0].top; }

bool EndsListWord(TCHAR c)
{
    // The newline is named separately so that it ends a word even where the control character
    // exclusion would rule it out.
    return c == 0 || (CharHasType(c, 0x4000) && !IsControlChar(c)) || c == u'\n' || c == u',' || c == u'-' ||
           c == u'.';
}

// The list is a run of zero-terminated words closed by an empty one. Matching respects case, and a
// match may begin inside a longer word, but it must end at the end of the text, a separator or one
// of the listed marks.
bool HoldsListWord(const TCHAR* text, const char* list)
{
    const size_t n = TCharLength(text);
    for (const char* w = list; *w; w += std::strlen(w) + 1) {
        const std::u16string word(NarrowToWide(w, 0, 1));
        // The bound keeps text[k + word.size()] at the terminating zero at the furthest, which
        // EndsListWord accepts.
        for (size_t k = 0; k + word.size() <= n; ++k)
            if (std::char_traits<char16_t>::compare(text + k, word.data(), word.size()) == 0 &&
                EndsListWord(text[k + word.size()]))
                return true;
    }
    return false;
}

bool ContainsMessage(const TCHAR* text, const char* key, int capacity)
{
    TCHAR pattern[64] = {};
    getMessage(key, pattern, std::min(capacity, 64));
    // An empty message counts as not found and never reaches the search as a pattern.
    return pattern[0] && FindTextInString(text, pattern, false, false);
}

template <int32_t Units>
int32_t TopOfClass(const TTextItem* items, int32_t count, const TLongTextItem* longs, int32_t longCount, uint8_t c)
{
    // This start value is returned when no item has the class; it lies beyond ordinary page
    // coordinates, so Extend then finds nothing to take.
    int32_t a = 65536;
    for (int32_t i = 0; i < count; ++i)
        if (items[i].textClass == c)
            a = std::min<int32_t>(a, items[i].top);
    for (int32_t i = 0; i < longCount; ++i)
        if (longs[i].textClass == c)
            a = std::min<int32_t>(a, longs[i].top);
    return a;
}

template <typename Item, typename Rule>
void Extend(Item* items, int32_t count, int32_t a, uint8_t c, Rule takes)
{
    // A null array is skipped here, but TopOfClass has read the same array before, so null must
    // come with a count of 0.
    for (int32_t i = 0; items && i < count; ++i)
        if (takes(items[i]) && items[i].top >= a)
            items[i].textClass = (items[i].flags & 1) ? uint8_t(TextTypeDropped) : c;
}

}  // namespace

// Reads an optionally signed number after leading blanks. "-42b" gives -42 with *used 3. Without
// digits both the result and *used are 0, which is how a caller tells that from a real "0".
int32_t ReadTextNumber(const TCHAR* text, int32_t* used)
{
    const TCHAR* p = text;
    while (*p && CharHasType(*p, 0x4000))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    int64_t value = 0;
    const TCHAR* digits = p;
    // Capping at INT32_MAX + 1 on each digit keeps the 64-bit product from overflowing however
    // long the run is, and still lets -2147483648 through; the positive case is cut to INT32_MAX
    // on return.
    for (; *p >= u'0' && *p <= u'9'; ++p)
        value = std::min<int64_t>(value * 10 + (*p - u'0'), int64_t(INT32_MAX) + 1);
    if (p == digits) {
        if (used)
            *used = 0;
        return 0;
    }
    if (used)
        *used = int32_t(p - text);
    return negative ? int32_t(-value) : int32_t(std::min<int64_t>(value, INT32_MAX));
}

bool ScoreTextTestRefuses(uint8_t flags)
{
    return Interpretation().HandwritingBarActive || ((flags & 1) && !EngineTextSources().texts);
}

// Accepts a bracketed C, also with a cedilla, acute, circumflex, dot or caron, and a J in place of
// the closing bracket, so "(cj" passes. The length test comes first so that t[2] stays inside the
// text.
bool IsCopyrightSignAt(const TCHAR* t)
{
    if (TCharLength(t) < 3 || t[0] != u'(')
        return false;
    if (t[2] != u')' && t[2] != u'J' && t[2] != u'j')
        return false;
    const TCHAR c = t[1];
    return c == u'C' || c == u'c' || c == 0x00C7 || c == 0x00E7 || (c >= 0x0106 && c <= 0x010D);
}

bool FindCopyrightSign(const TCHAR* text, int32_t* index)
{
    const int32_t n = int32_t(TCharLength(text));
    for (int32_t i = 0; n > 2 && i <= n - 3; ++i)
        if (IsCopyrightSignAt(text + i)) {
            // Written only on a hit; otherwise the caller's value stays as it was.
            if (index)
                *index = i;
            return true;
        }
    return false;
}

void ReplaceCopyrightSigns(TCHAR* text)
{
    if (!Reads(SettingCopyright))
        return;
    std::u16string out;
    for (const TCHAR* p = text; *p;) {
        if (IsCopyrightSignAt(p)) {
            out += TCHAR(0x00A9);
            p += 3;
        } else {
            out += *p == u'@' ? TCHAR(0x00A9) : *p;
            ++p;
        }
    }
    // Writing back in place fits, because three characters shrink to one and others are copied one
    // for one.
    std::copy(out.begin(), out.end(), text);
    text[out.size()] = 0;
}

template <int32_t Units>
bool IsTitleText(TextItemRecord<Units>& item, const TStaveRecord* staves, bool apply)
{
    if (ScoreTextTestRefuses(item.flags))
        return false;
    // The second try skips one leading character, such as an opening bracket. A numeral start lets
    // short headings like "II." pass although they have fewer than three letters or digits.
    const bool roman = StartsRoman(item.text) || (TCharLength(item.text) > 1 && StartsRoman(item.text + 1));
    if (!roman && CountIf(item.text, IsAlnum) < 3)
        return false;
    if (!AboveFirstStave(item.bottom, staves))
        return false;
    item.textClass = Reads(SettingTitle) ? (apply ? TextTypeTitle : TextTypeProvisional) : TextTypeDropped;
    return true;
}

template <int32_t Units>
bool IsBelowLastStave(TextItemRecord<Units>& item, const TStaveRecord* staves, int32_t n, bool apply)
{
    if (ScoreTextTestRefuses(item.flags) || n <= 0)
        return false;
    const bool below = item.top > staves[n - 1].bottom;
    if (below && apply)
        item.textClass = Reads(SettingMiscellaneous) ? TextTypeBelowLastStave : TextTypeDropped;
    return below;
}

template <int32_t Units>
bool IsCreditByWordList(TextItemRecord<Units>& item, const TStaveRecord* staves, bool apply)
{
    if (ScoreTextTestRefuses(item.flags))
        return false;
    if (CountIf(item.text, IsAlpha) < 3 || !AboveFirstStave(item.bottom, staves))
        return false;
    const ScoreTextWordLists& lists = TextWordLists();
    // Lyricists go first, so a text with words from both lists becomes a lyricist. A list whose
    // setting is off is passed over, which leaves the text to the other list or to later tests.
    if (Reads(SettingLyricist) && lists.lyricists && HoldsListWord(item.text, lists.lyricists)) {
        item.textClass = apply ? TextTypeLyricist : TextTypeProvisional;
        return true;
    }
    if (Reads(SettingComposer) && lists.composers && HoldsListWord(item.text, lists.composers)) {
        item.textClass = apply ? TextTypeComposer : TextTypeProvisional;
        return true;
    }
    return false;
}

// The side margins of an item, none below 0: a text touching an edge has a margin of 0 there.
template <int32_t Units>
void Margins(const TextItemRecord<Units>& item, int32_t* left, int32_t* right)
{
    *left = std::max<int32_t>(item.left, 0);
    *right = std::max<int32_t>(GetReadImageWidth() - item.right, 0);
}

template <int32_t Units>
bool IsComposerByPosition(TextItemRecord<Units>& item, const TStaveRecord* staves, bool apply)
{
    if (ScoreTextTestRefuses(item.flags))
        return false;
    if (CountIf(item.text, IsAlpha) < 3 || !AboveFirstStave(item.bottom, staves))
        return false;
    int32_t left = 0, right = 0;
    Margins(item, &left, &right);
    // With an image width of 2000, a text from 1200 to 1700 has margins 1200 and 300 and passes; a
    // centred one from 500 to 1500 does not. The 64-bit product keeps the doubling from
    // overflowing.
    const bool rightAligned = int64_t(left) >= 2 * int64_t(right);
    if (rightAligned && apply)
        item.textClass = Reads(SettingComposer) ? TextTypeComposer : TextTypeProvisional;
    return rightAligned;
}

// Whether a text ends in a number, a full stop after it allowed ("Inventio 1.", "No. 3"): a numbered
// heading, where the names of a credit end in letters or a bracket.
bool EndsInNumber(const TCHAR* t)
{
    int32_t n = int32_t(TCharLength(t));
    while (n > 0 && (t[n - 1] == u' ' || t[n - 1] == u'.' || IsControlChar(t[n - 1])))
        --n;
    return n > 0 && t[n - 1] >= u'0' && t[n - 1] <= u'9';
}

template <int32_t Units>
bool IsLyricistByPosition(TextItemRecord<Units>& item, const TStaveRecord* staves, bool apply)
{
    if (ScoreTextTestRefuses(item.flags))
        return false;
    if (CountIf(item.text, IsAlpha) < 2 || !AboveFirstStave(item.bottom, staves))
        return false;
    // A numbered heading at the left above the music ("Inventio 1.") names the piece, not its poet.
    if (EndsInNumber(item.text))
        return false;
    int32_t left = 0, right = 0;
    Margins(item, &left, &right);
    // The mirror of the composer rule: the right margin must be at least twice the left one.
    if (int64_t(right) < 2 * int64_t(left))
        return false;
    item.textClass = apply ? (Reads(SettingLyricist) ? TextTypeLyricist : TextTypeDropped) : TextTypeProvisional;
    return true;
}

template <int32_t Units>
bool IsCopyrightText(TextItemRecord<Units>& item, const TStaveRecord* staves, int32_t n, bool apply)
{
    // A text starting exactly at the last stave's bottom is still accepted here, unlike in
    // IsBelowLastStave.
    if (ScoreTextTestRefuses(item.flags) || n <= 0 || item.top < staves[n - 1].bottom)
        return false;
    const bool copyright = ContainsMessage(item.text, "MGS_copyrightsym", 16) ||
                           ContainsMessage(item.text, "MGS_copyrightstr", 64) ||
                           FindTextInString(item.text, u"@", false, false) ||
                           ContainsMessage(item.text, "MGS_allrightsreservedstr", 64) ||
                           FindCopyrightSign(item.text, nullptr);
    if (!copyright)
        return false;
    if (apply) {
        if (Reads(SettingCopyright)) {
            ReplaceCopyrightSigns(item.text);
            item.textClass = TextTypeCopyright;
        } else {
            item.textClass = TextTypeDropped;
        }
    }
    return true;
}

template <int32_t Units>
bool IsPageNumberText(TextItemRecord<Units>& item, const TStaveRecord* staves, int32_t n, bool apply)
{
    if (ScoreTextTestRefuses(item.flags) || n <= 0)
        return false;
    // Only texts wholly above the first stave or starting below the last one can be page numbers.
    if (!AboveFirstStave(item.bottom, staves) && item.top <= staves[n - 1].bottom)
        return false;
    const int32_t length = int32_t(TCharLength(item.text));
    // The height must reach a twentieth of the page resolution, for example 15 at 300.
    if (item.bottom - item.top < GetPageResolution() / 20 || length > 15)
        return false;
    TCHAR t[kLongTextUnits] = {};
    StripControlChars(item.text, t);
    ReplaceDigitLookalikes(t);
    const TCHAR* run = t;
    while (*run && !(*run >= u'0' && *run <= u'9'))
        ++run;
    int32_t digits = 0;
    while (run[digits] >= u'0' && run[digits] <= u'9')
        ++digits;
    // Length counts the original text, before control characters were stripped. "- 12 -" has 6
    // characters and a run of 2, leaving 4, and passes; a run of 2 among 8 leaves 6 and fails.
    if (digits == 0 || length - digits > 5)
        return false;
    // A run too long for 32 bits comes back clamped, so it still exceeds 9999 and is refused.
    const int32_t value = ReadTextNumber(run);
    if (value == 0 || value > 9999)
        return false;
    const int32_t width = GetReadImageWidth();
    // Style takes the distance to the side edge on the text's half of the page, even without
    // apply. At width 2000 a text from 1800 to 1850 gets 150.
    item.style = int16_t(item.left <= width / 2 ? item.left : width - item.right);
    if (apply)
        item.textClass = TextTypePageNumber;
    return true;
}

void ExtendCopyrightBelow(TTextItem* items, int32_t count, TLongTextItem* longItems, int32_t longCount)
{
    const int32_t a = TopOfClass<0>(items, count, longItems, longCount, TextTypeCopyright);
    auto takes = [](const auto& item) {
        return item.textClass != TextTypeDropped && !(item.textClass >= 50 && item.textClass <= 99);
    };
    Extend(items, count, a, TextTypeCopyright, takes);
    Extend(longItems, longCount, a, TextTypeCopyright, takes);
}

void ExtendMiscellaneousBelow(TTextItem* items, int32_t count, TLongTextItem* longItems, int32_t longCount)
{
    const int32_t a = TopOfClass<0>(items, count, longItems, longCount, TextTypeBelowLastStave);
    auto takes = [](const auto& item) { return item.textClass == TextTypeLyrics; };
    Extend(items, count, a, TextTypeBelowLastStave, takes);
    Extend(longItems, longCount, a, TextTypeBelowLastStave, takes);
}

// The templates are defined in this source file, so other sources can link only to the sizes
// instantiated here. A new templated test needs a line in this list, and a new item size its own
// use of the macro.
#define VT_SCORE_TEXT_TESTS(U)                                                                   \
    template bool IsTitleText(TextItemRecord<U>&, const TStaveRecord*, bool);                   \
    template bool IsBelowLastStave(TextItemRecord<U>&, const TStaveRecord*, int32_t, bool);     \
    template bool IsCreditByWordList(TextItemRecord<U>&, const TStaveRecord*, bool);            \
    template bool IsComposerByPosition(TextItemRecord<U>&, const TStaveRecord*, bool);          \
    template bool IsLyricistByPosition(TextItemRecord<U>&, const TStaveRecord*, bool);          \
    template bool IsCopyrightText(TextItemRecord<U>&, const TStaveRecord*, int32_t, bool);      \
    template bool IsPageNumberText(TextItemRecord<U>&, const TStaveRecord*, int32_t, bool);
VT_SCORE_TEXT_TESTS(kShortTextUnits)
VT_SCORE_TEXT_TESTS(kLongTextUnits)
