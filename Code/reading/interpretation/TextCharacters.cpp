/*
 * Filters control characters out of texts and changes letter case one 16-bit character at a time.
 * Case changes share one mapping step that keeps a character whose counterpart does not fit.
 * Matching a word to a reference counts the reference's letters, recases a copy, and only then
 * raises a closing roman numeral, because the lower-casing before it would undo the capitals.
 */
#include "reading/interpretation/TextCharacters.h"

#include <unicode/uchar.h>

#include <string>

namespace {

TCHAR Mapped(TCHAR c, UChar32 to)
{
    return to >= 0 && to <= 0xFFFF ? TCHAR(to) : c;
}

constexpr const char16_t* kRomanNumerals[] = {u"i", u"ii", u"iii", u"iv", u"v", u"vi", u"vii", u"viii", u"ix", u"x"};

bool IsRomanNumeral(const TCHAR* rest)
{
    // The whole rest of the text must match, so "part iv" ends in a numeral and "iv part" does
    // not.
    for (const char16_t* numeral : kRomanNumerals)
        if (CompareTextNoCase(rest, numeral) == 0)
            return true;
    return false;
}

}  // namespace

bool IsControlChar(uint32_t c) { return c < 32 || (c >= 127 && c <= 159); }

int32_t StripControlChars(const TCHAR* src, TCHAR* dst)
{
    if (!dst)
        return 0;
    int32_t n = 0;
    for (; src && *src; ++src)
        if (!IsControlChar(*src))
            dst[n++] = *src;
    dst[n] = 0;
    return n;
}

TCHAR ToLowerChar(TCHAR c) { return Mapped(c, u_tolower(UChar32(c))); }

TCHAR ToUpperChar(TCHAR c) { return Mapped(c, u_toupper(UChar32(c))); }

void LowerCaseText(TCHAR* text)
{
    for (; text && *text; ++text)
        if (IsUpper(*text))
            *text = ToLowerChar(*text);
}

const TCHAR* MatchCase(const TCHAR* reference, const TCHAR* text)
{
    thread_local std::u16string result;
    result.assign(text ? text : u"");
    int32_t lower = 0, upper = 0;
    for (const TCHAR* r = reference; r && *r; ++r) {
        lower += IsLower(*r);
        upper += IsUpper(*r);
    }
    // A tie such as "Ab" goes to lower case with the text's first character kept; a reference
    // without letters gives capitals.
    if (lower > 0 && lower >= upper) {
        for (size_t i = 1; i < result.size(); ++i)
            if (IsUpper(result[i]))
                result[i] = ToLowerChar(result[i]);
    } else {
        for (TCHAR& c : result)
            if (IsLower(c))
                c = ToUpperChar(c);
    }
    for (size_t at = 0; at < result.size(); ++at) {
        if (at > 0 && result[at - 1] != u' ')
            continue;
        if (IsRomanNumeral(result.c_str() + at)) {
            for (size_t i = at; i < result.size(); ++i)
                if (IsLower(result[i]))
                    result[i] = ToUpperChar(result[i]);
            break;
        }
    }
    return result.c_str();
}
