#include "reading/interpretation/ChordSymbolParsers.h"

#include "reading/interpretation/ChordSymbolNames.h"
#include "reading/interpretation/TextCharacters.h"

#include <cstring>

namespace {

struct RootForm {
    const TCHAR* name;
    int code;
    bool anyCase;
};
// Two-letter names before letters, so that "Bb" is not read as "B".
const RootForm kRoots[] = {
    {u"C#", 1, true},  {u"Db", 2, false},  {u"D#", 4, false}, {u"Eb", 5, false}, {u"F#", 8, true},
    {u"Gb", 9, false}, {u"G#", 11, false}, {u"Ab", 12, false}, {u"A#", 14, false}, {u"Bb", 15, false},
    {u"C", 0, true},   {u"D", 3, false},   {u"E", 6, false},  {u"F", 7, true},   {u"G", 10, false},
    {u"A", 13, false}, {u"B", 16, false},
};

struct SuffixForm {
    const TCHAR* text;
    int code;
};
// Longest first; within a length the order decides between forms that share a start.
const SuffixForm kSuffixes[] = {
    {u"5(no3rd)", 4}, {u"5(omit3)", 4}, {u"m9(maj7)", 28},
    {u"m(maj7)", 2}, {u"m(add9)", 3}, {u"maj7#11", 21},
    {u"13sus4", 36}, {u"aug7b9", 39}, {u"aug7#9", 40},
    {u"7b5#9", 16}, {u"7sus4", 22}, {u"9sus4", 29}, {u"maj13", 35},
    {u"sus2", 5}, {u"sus4", 6}, {u"m6/9", 11}, {u"7#11", 17}, {u"m7b5", 19}, {u"maj7", 20}, {u"maj9", 25},
    {u"m9b5", 27}, {u"add9", 30}, {u"aug7", 38}, {u"aug9", 41}, {u"+7b9", 44}, {u"+7#9", 45}, {u"dim7", 48},
    {u"13b9", 49},
    {u"sus", 6}, {u"6/9", 8}, {u"mb6", 9}, {u"7b5", 13}, {u"7b9", 14}, {u"7#9", 15}, {u"9b5", 24},
    {u"m11", 32}, {u"m13", 34}, {u"aug", 37}, {u"dim", 47},
    {u"m6", 10}, {u"m7", 18}, {u"m9", 26}, {u"11", 31}, {u"13", 33}, {u"+7", 43}, {u"+9", 46},
    {u"5", 4}, {u"m", 1}, {u"6", 7}, {u"7", 12}, {u"9", 23}, {u"+", 42},
};

int Length(const TCHAR* s) { return int(TCharLength(s)); }

// Whether text begins with form: exactly, or ignoring case; a text shorter than the form never does.
bool BeginsWith(const TCHAR* text, const TCHAR* form, bool anyCase)
{
    const int n = Length(form);
    if (Length(text) < n)
        return false;
    return anyCase ? CompareTextNoCaseN(text, form, n) == 0 : CompareTextN(text, form, n) == 0;
}

int MatchRoot(const TCHAR* text, int* length)
{
    for (const RootForm& r : kRoots)
        if (BeginsWith(text, r.name, r.anyCase)) {
            *length = Length(r.name);
            return r.code;
        }
    *length = 0;
    return -1;
}

bool IsDroppedPunctuation(TCHAR c)
{
    static const char16_t kSet[] = u"\"'(),-.:;<>[]";
    for (const char16_t* p = kSet; *p; ++p)
        if (c == *p)
            return true;
    return false;
}

// The pair c, next read as one character, or 0.
TCHAR PairReading(TCHAR c, TCHAR next)
{
    if ((c == u'I' && next == u'.') || (c == u'\\' && (next == u'\'' || next == u',')) ||
        (c == u'j' && next == u',') || (c == u'l' && next == u'>'))
        return u'b';
    if (c == u't' && next == u'n')
        return u'm';
    return 0;
}

} // namespace

int ParseChordRoot(const TCHAR* text, int* length) { return MatchRoot(text, length); }

int parseChordSuffix(const TCHAR* text, int* length)
{
    for (const SuffixForm& s : kSuffixes)
        if (BeginsWith(text, s.text, true)) {
            *length = Length(s.text);
            return s.code;
        }
    *length = 0;
    return -1;
}

int ParseChordBass(TCHAR* text, int* length)
{
    *length = 0;
    const TCHAR c = text[0];
    if (c != u'/' && c != u'1' && c != u'I' && c != u'l' && c != u'|' && c != u't')
        return -1;
    int rootLength = 0;
    const int root = MatchRoot(text + 1, &rootLength);
    if (root < 0)
        return -1;
    text[0] = u'/';
    *length = rootLength + 1;
    return root;
}

int ReadChordSymbolText(const TCHAR* text, TCHAR* out)
{
    out[0] = 0;
    const int n = Length(text);
    if (n > 15)
        return -1;
    int i = 0, mended = 0;
    for (int j = 0; j < n; ++j) {
        const TCHAR c = text[j];
        if (j + 1 < n) {
            if (const TCHAR pair = PairReading(c, text[j + 1])) {
                out[i++] = pair;
                ++j;
                ++mended;
                continue;
            }
            if (IsDroppedPunctuation(c))
                continue;
        } else if (IsDroppedPunctuation(c)) {
            continue;
        }
        if (c == u' ' || c == u'\t' || IsControlChar(c))
            continue;
        TCHAR o = c;
        if (c == 0x00DE || c == 0x00FE)
            o = u'b';
        else if (c == u'P')
            o = i == 0 ? u'F' : u'b';
        else if (c == u'8')
            o = u'B';
        else if (c == u'?')
            o = u'7';
        // The raised seventh of a chord name (a small 7 above the right of "G7") reads as a right
        // quote (U+2019); left as it is, the root names' comparison takes the quote for a sharp.
        else if (c == 0x2019 && i > 0)
            o = u'7';
        else if (c == u'S')
            o = u'5';
        else if (c == u'O' && n > 1)
            o = u'D';
        mended += o != c;
        out[i++] = o;
    }
    out[i] = 0;
    const int m = i;
    if (m == 0 || (m == 1 && IsLower(out[0]) && n > 1))
        return -1;
    int a = 0;
    if (ParseChordRoot(out, &a) < 0)
        return -1;
    int s = 0;
    if (a < m && parseChordSuffix(out + a, &s) < 0 && ParseChordBass(out + a, &s) < 0)
        return -1;
    const int t = a + s;
    const bool accepted = t < 5 ? m < 10 : t >= m / 2;
    // Four letters in a row past the chord are a word: "A. Moreland" is a name, not A minor.
    for (int k = t, run = 0; accepted && k < m; ++k)
        if ((run = IsAlpha(out[k]) ? run + 1 : 0) >= 4)
            return -1;
    return accepted ? mended : -1;
}
