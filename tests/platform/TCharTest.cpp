/*
 * Checks how UTF-16 text is lent out as wchar_t, converted to and from 8-bit encodings, compared,
 * classified, searched and parsed. The holder objects write their text back when they are
 * destroyed, so those cases close an inner block before they look at the buffer. Several
 * conversions answer pointers into storage kept per slot and per thread, and the cases copy such a
 * result into a string or use a second slot when they need two at once. The compare, character and
 * search cases run tables in which each row is one rule or one boundary.
 */
#include "platform/TChar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Copies the text so that contents are compared rather than addresses. Null and empty look alike
// through it, so cases where null matters compare the pointer itself.
std::u16string U(const TCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

} // namespace

TEST(TCharHolders, ReadOnlyLendCopiesUnitsWithoutCombiningPairs)
{
    // U+1F600 is the pair D83D DE00. The read-only holder keeps the two as separate elements, so
    // an index into the lent text is the same index in the source.
    const TCHAR text[] = u"a\U0001F600";
    TCharToWChar lend(text);
    ASSERT_NE(lend.Get(), nullptr);
    EXPECT_EQ(lend.Get()[0], L'a');
    EXPECT_EQ(static_cast<uint32_t>(lend.Get()[1]), 0xD83Du);
    EXPECT_EQ(static_cast<uint32_t>(lend.Get()[2]), 0xDE00u);
    EXPECT_EQ(lend.Get()[3], 0);

    // An explicit count copies exactly that many units, terminator or not.
    const TCHAR abc[] = {u'x', u'y', 0, u'z'};
    // The array has no terminator, so the count is the only bound, and the zero at index 2 must
    // not stop the copy before the z.
    TCharToWChar four(abc, 4);
    EXPECT_EQ(four.Get()[3], L'z');
}

TEST(TCharHolders, WriteBackCombinesCharactersAboveTheBasicPlane)
{
    TCHAR out[8] = {};
    {
        WCharToTChar lend(out, 8);
        // This holder only carries text out: it starts empty instead of showing what the buffer
        // held.
        ASSERT_EQ(lend.Get()[0], 0);
        // Three characters go in and four units come out, since the middle one becomes a pair when
        // the holder is destroyed at the end of the block.
        std::wcscpy(lend.Get(), L"x\U0001F600y");
    }
    EXPECT_EQ(U(out), u"x\U0001F600y");
}

TEST(TCharHolders, WriteBackStopsAtCapacity)
{
    // Five non-zero characters in a 5-unit buffer: exactly 5 units written, no terminator.
    TCHAR out[6] = {u'a', u'b', u'c', u'd', u'e', u'!'};
    {
        TCharWCharInOut lend(out, 5);
        // Filling all five elements leaves no terminator in the lent text, so the write-back has
        // to stop at the capacity. The exclamation mark behind it shows that a sixth unit is not
        // touched.
        std::wmemcpy(lend.Get(), L"VWXYZ", 5);
    }
    EXPECT_EQ(std::u16string(out, 6), u"VWXYZ!");

    // A pair that no longer fits ends the text instead of leaving half a character.
    TCHAR small[3] = {u'q', u'q', u'q'};
    {
        WCharToTChar lend(small, 2);
        std::wcscpy(lend.Get(), L"a\U0001F600");
    }
    EXPECT_EQ(small[0], u'a');
    // After the a one unit is left, but the pair needs two, so a terminator takes that place. The
    // third unit lies past the capacity of 2 and keeps its q.
    EXPECT_EQ(small[1], 0);
    EXPECT_EQ(small[2], u'q');
}

TEST(TCharHolders, InOutDefaultCapacityCopiesTheCurrentString)
{
    TCHAR buffer[2048] = u"tempo";
    {
        TCharWCharInOut lend(buffer);
        EXPECT_EQ(std::wstring(lend.Get()), L"tempo");
        // Appending works because the lent text starts with the current string and has room beyond
        // it.
        std::wcscat(lend.Get(), L" primo");
    }
    EXPECT_EQ(U(buffer), u"tempo primo");

    TCharWCharInOut none(nullptr, 10);
    // Null text lends null whatever the capacity, so a caller has to check Get() before writing.
    EXPECT_EQ(none.Get(), nullptr);
}

TEST(TCharConversions, Utf8RoundTrips)
{
    for (const TCHAR* text : {u"", u"Allegro", u"Größe – Ça va", u"\u65E5\u672C\u8A9E", u"G clef \U0001D11E"}) {
        std::string narrow = WideToNarrow(text);
        EXPECT_EQ(U(NarrowToWide(narrow.c_str())), U(text)) << narrow;
        EXPECT_EQ(WideToUtf8(text), narrow);
        EXPECT_EQ(Utf8ToWide(narrow.c_str()), U(text));
    }
    // The round trip alone would also pass if each half of a pair were encoded by itself as three
    // bytes. The exact bytes pin the single four-byte form.
    EXPECT_STREQ(WideToNarrow(u"G\U0001D11E"), "G\xF0\x9D\x84\x9E");
}

TEST(TCharConversions, EightBitEncodingsRoundTrip)
{
    // Each row is checked both ways. The byte 0x80 is a different character in the two encodings,
    // so mixing up their tables shows at once.
    struct Case {
        const char* encoding;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"mac", "\x80\x8E\xA5\xD0\xD2", u"Äé•–“"},
        {"mac", "Fl\xDE" "te", u"Fl\uFB01te"},
        {"win", "\xC4\xE9\x95\x96\x93", u"Äé•–“"},
        {"win", "\x80 5", u"€ 5"},
    };
    for (const auto& c : cases) {
        bool mac = std::strcmp(c.encoding, "mac") == 0;
        std::u16string wide = mac ? MacRomanToWide(c.bytes.data(), c.bytes.size())
                                  : WindowsLatin1ToWide(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(wide, c.text) << c.bytes;
        std::string back = mac ? WideToMacRoman(c.text.c_str()) : WideToWindowsLatin1(c.text.c_str());
        EXPECT_EQ(back, c.bytes);
    }
    // The Windows Latin-1 flag of NarrowToWide.
    EXPECT_EQ(U(NarrowToWide("caf\xE9", 1)), u"café");
    // A character Mac Roman lacks becomes a substitute, not a dropped or cut byte.
    EXPECT_EQ(WideToMacRoman(u"a\u65E5b").size(), 3u);
}

TEST(TCharConversions, UnpairedSurrogateBecomesASubstituteInUtf8)
{
    const TCHAR lone[] = {u'a', 0xD800, u'b', 0};
    std::string narrow = WideToNarrow(lone);
    // The b after the lone high surrogate must survive instead of being swallowed as its other
    // half. The literal is split because b is a hex digit and would otherwise extend the escape.
    EXPECT_EQ(narrow, "a\xEF\xBF\xBD" "b");
}

TEST(TCharConversions, NullInputs)
{
    ASSERT_NE(WideToNarrow(nullptr), nullptr);
    EXPECT_STREQ(WideToNarrow(nullptr), "");
    ASSERT_NE(NarrowToWide(nullptr), nullptr);
    EXPECT_EQ(NarrowToWide(nullptr)[0], 0);
    // Null comes back as null from the Static and Scratch forms, while the plain ones above answer
    // an empty string. Code that moves from one form to the other has to change its null check.
    EXPECT_EQ(WideToNarrowStatic(nullptr), nullptr);
    EXPECT_EQ(WideToNarrowScratch(nullptr), nullptr);
    EXPECT_EQ(NarrowToWideStatic(nullptr), nullptr);
    EXPECT_STREQ(WideToNarrowStatic(u"ok"), "ok");
    EXPECT_EQ(U(NarrowToWideStatic("ok")), u"ok");
}

TEST(TCharConversions, SlotsHoldTwoResultsAtOnce)
{
    // The third argument picks the slot. Both pointers are read only after the second conversion,
    // so a shared buffer would show "second" twice.
    const TCHAR* first = NarrowToWide("first", 0, 0);
    const TCHAR* second = NarrowToWide("second", 0, 1);
    EXPECT_EQ(U(first), u"first");
    EXPECT_EQ(U(second), u"second");
    // Worst case for the 8-bit size: three bytes per unit.
    std::u16string wide(300, u'\u20AC');
    // A character of three bytes takes one unit, while one of four bytes takes two, so 300 euro
    // signs are the most that 300 units can need: 900 bytes.
    std::string narrow = WideToNarrow(wide.c_str());
    EXPECT_EQ(narrow.size(), 900u);
}

TEST(TCharConversions, ResultsBelongToTheirThread)
{
    // Far more threads than the sixteen task entries of old: each keeps its own live result
    // while all the others convert.
    constexpr int kThreads = 24;
    std::vector<std::thread> threads;
    // Ints rather than bools: vector<bool> packs several flags into one word, and threads setting
    // neighbouring flags would race.
    std::vector<int> ok(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run.
        threads.emplace_back([t, &ok] {
            std::string mine = "thread " + std::to_string(t);
            const char* held = WideToNarrow(Utf8ToWide(mine.c_str()).c_str());
            const TCHAR* wide = NarrowToWide(mine.c_str());
            for (int i = 0; i < 200; ++i)
                WideToNarrow(u"other", 1);
            // The held pointers are compared only after 200 conversions into slot 1. The outcome
            // is stored and checked on the main thread once all have been joined.
            ok[t] = mine == held && Utf8ToWide(mine.c_str()) == U(wide);
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(ok[t]) << t;
}

TEST(TCharConversions, CFStringAndPascalForms)
{
    std::u16string longText(600, u'x');
    // Text that is too long is cut rather than refused: of 600 units 511 come back, which with the
    // terminator makes 512.
    const TCHAR* cut = CFStringToWide(WideToCFString(longText.c_str()));
    EXPECT_EQ(TCharLength(cut), 511u);
    EXPECT_EQ(WideToCFString(u"Title"), u"Title");
    // The first byte is the length, and there is no terminator. The X after the five letters shows
    // that reading stops at the length.
    const unsigned char pascal[] = {5, 'P', 'i', 'a', 'n', 'o', 'X'};
    EXPECT_EQ(U(PascalToWide(pascal)), u"Piano");
}

TEST(TCharConversions, MapHighCharacters)
{
    // The bytes are changed in place and counted, not terminated. 144 and 191 sit just below the
    // mapped 145 and 192 and must stay as they are.
    unsigned char bytes[] = {145, 192, 215, 255, 144, 191, 'a', 240, 247};
    MapHighCharacters(bytes, sizeof bytes);
    const unsigned char expected[] = {39, 203, 120, 216, 144, 191, 'a', 56, 47};
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        EXPECT_EQ(bytes[i], expected[i]) << i;
}

TEST(TCharConversions, WidenFormatStrings)
{
    // Each %s or %c grows by one unit, so the buffer needs spare room. The full one below holds 4
    // units and a terminator in 5, and the widened text would need 6.
    TCHAR format[32] = u"%s and %c, %d";
    WidenFormatStrings(format, 32);
    EXPECT_EQ(U(format), u"%ls and %lc, %d");

    // No room left: unchanged.
    TCHAR full[5] = u"%s:x";
    WidenFormatStrings(full, 5);
    EXPECT_EQ(U(full), u"%s:x");
}

TEST(TCharCompare, Table)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int exact;  // CompareText equal (0) or not (1)
        int noCase; // CompareTextNoCase equal (0) or not (1)
    } cases[] = {
        {u"Apple", u"apple", 1, 0},
        {u"Apple", u"Apple", 0, 0},
        {u"e\u0301", u"\u00E9", 0, 0},   // composition does not count
        {u"\uFF21b", u"Ab", 0, 0},       // nor does width
        {u"cote", u"c\u00F4te", 1, 1},   // diacritics count
        {u"a-b", u"ab", 0, 1},           // punctuation only counts without case
        {u"Bass", u"Flute", 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareText(c.a, c.b) != 0, c.exact != 0) << std::string(WideToNarrow(c.a));
        EXPECT_EQ(CompareTextNoCase(c.a, c.b) != 0, c.noCase != 0) << std::string(WideToNarrow(c.a));
        // The alternative must give the very same value, not just the same sign.
        EXPECT_EQ(CompareTextNoCaseAlt(c.a, c.b), CompareTextNoCase(c.a, c.b));
    }
    EXPECT_LT(CompareText(u"Bass", u"Flute"), 0);
    EXPECT_GT(CompareTextNoCase(u"flute", u"Bass"), 0);
    EXPECT_EQ(CompareTextN(u"Violin I", u"Violin II", 8), 0);
    // The first 8 units agree. At the ninth one text ends and the other goes on with an I, so the
    // count decides the answer.
    EXPECT_NE(CompareTextN(u"Violin I", u"Violin II", 9), 0);
    EXPECT_EQ(CompareTextNoCaseN(u"PIANO forte", u"piano", 5), 0);
    // The literals are split after \x9F because the following e is a hex digit and would be read
    // as part of the escape.
    EXPECT_EQ(CompareNarrowNoCase("Gr\xC3\xB6\xC3\x9F" "e", "GR\xC3\x96\xC3\x9F" "E"), 0);
    EXPECT_EQ(CompareNarrowNoCaseN("CELLO 1", "cello 2", 5), 0);
    EXPECT_NE(CompareNarrowNoCaseN("CELLO 1", "cello 2", 7), 0);
}

TEST(TCharCharacters, Table)
{
    // The flags are independent of each other: 0x3038 is CJK but no letter, and 0x303B is a letter
    // but not CJK.
    struct Case {
        uint32_t c;
        bool cjk, vowel, alpha, lower, upper, alnum;
    } cases[] = {
        {u'a', false, true, true, true, false, true},
        {u'Y', false, false, true, false, true, true},
        {u'7', false, false, false, false, false, true},
        {u'-', false, false, false, false, false, false},
        {0x00C9, false, true, true, false, true, true},  // É
        {0x01FF, false, true, true, true, false, true},  // last of the extended vowels
        {0x3038, true, false, false, false, false, false},
        {0x303B, false, false, true, false, false, true}, // a CJK letter mark outside the blocks
        {0x3042, true, false, true, false, false, true},  // hiragana a
        {0xAC00, true, false, true, false, false, true},  // hangul
        {0xFF21, true, false, true, false, true, true},   // full-width A
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(IsCJKChar(static_cast<TCHAR>(c.c)), c.cjk);
        EXPECT_EQ(IsVowel(static_cast<TCHAR>(c.c)), c.vowel);
        EXPECT_EQ(IsAlpha(c.c), c.alpha);
        EXPECT_EQ(IsLower(c.c), c.lower);
        EXPECT_EQ(IsUpper(c.c), c.upper);
        EXPECT_EQ(IsAlnum(c.c), c.alnum);
        // The Code forms answer exactly 1 or 0, not just any nonzero value.
        EXPECT_EQ(IsAlphaCode(c.c), c.alpha ? 1 : 0);
        EXPECT_EQ(IsAlnumCode(c.c), c.alnum ? 1 : 0);
    }
    EXPECT_TRUE(ContainsCJKChar(u"Title \u4E2D"));
    EXPECT_FALSE(ContainsCJKChar(u"Title"));
    EXPECT_FALSE(ContainsCJKChar(nullptr));
}

TEST(TCharSearch, Table)
{
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        bool matchCase, wholeWord;
        int start;
        int found; // -1: no match
    } cases[] = {
        {u"concatenate", u"cat", true, false, 0, 3},
        {u"concatenate", u"cat", true, true, 0, -1},
        {u"a cat1", u"cat", true, true, 0, 2}, // a digit does not break a word
        {u"Cat cat", u"cat", true, false, 0, 4},
        {u"Cat cat", u"cat", false, false, 0, 0},
        {u"cat cat", u"cat", true, false, 1, 4},
        {u"cat", u"cat", true, false, 1, -1}, // start beyond the last position
        {u"ca", u"cat", false, false, 0, -1},
        {u"tempo", u"", true, false, 2, 2},  // an empty pattern matches at the start
    };
    for (const auto& c : cases) {
        int start = c.start;
        bool hit = FindTextInString(c.text, c.pattern, c.matchCase, c.wholeWord, &start);
        EXPECT_EQ(hit, c.found >= 0) << std::string(WideToNarrow(c.text));
        // start is both input and output: a hit replaces it with the position found, and a miss
        // leaves it as it was.
        EXPECT_EQ(start, hit ? c.found : c.start);
    }
    EXPECT_TRUE(FindTextInString(u"xcat", u"cat", true, false));
}

TEST(TCharNumbers, ParseNumberList)
{
    int32_t n[10] = {};
    // Anything but a digit separates numbers, the x included, so 0x3 is read as 0 and 3 and not as
    // hexadecimal.
    ASSERT_EQ(ParseNumberList(u"12, 7;0x3", n, 10), 4);
    EXPECT_EQ(n[0], 12);
    EXPECT_EQ(n[1], 7);
    EXPECT_EQ(n[2], 0);
    EXPECT_EQ(n[3], 3);

    int32_t two[3] = {-1, -1, -1};
    ASSERT_EQ(ParseNumberList(u"12, 7;0x3", two, 2), 2);
    // With room for two, parsing stops there and the third element keeps its -1.
    EXPECT_EQ(two[2], -1);

    // Twenty digits: one number from the first fifteen, kept as its low 32 bits.
    ASSERT_EQ(ParseNumberList(u"12345678901234567890", n, 10), 1);
    // The low 32 bits of 123456789012345 are 2249056121, which is -2045911175 as a signed number.
    // The five digits left over do not start a second number, hence the count of 1.
    EXPECT_EQ(n[0], static_cast<int32_t>(static_cast<uint32_t>(123456789012345LL & 0xFFFFFFFF)));
    EXPECT_EQ(ParseNumberList(u"no digits", n, 10), 0);
}

TEST(TCharRepairs, ReplaceDigitLookalikes)
{
    // The q becomes a 9 but the lower-case b stays, so case matters. Each unit is replaced in
    // place and the length does not change.
    TCHAR text[] = u"BOSZq b";
    ReplaceDigitLookalikes(text);
    EXPECT_EQ(U(text), u"80529 b");
}
