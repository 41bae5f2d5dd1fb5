// Text items: where the placement rule puts a text, the style byte; and the text character
// functions: control characters, case changes and MatchCase.
#include "reading/interpretation/TextCharacters.h"
#include "text/TextItems.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Checks where PlaceTextItem and PlaceNarrowTextItem store a text and how they fill its record,
// then the character functions for control characters and case. Lists owns the two record arrays
// and their counts; view hands out pointers to them, so a placement shows up directly in the Lists
// object, which must outlive the view. The character tests need no shared setup and work on
// literals and small buffers.
struct Lists {
    std::vector<TTextItem> shorts = std::vector<TTextItem>(kShortTextItemLimit);
    std::vector<TLongTextItem> longs = std::vector<TLongTextItem>(kLongTextItemLimit);
    int32_t shortCount = 0, longCount = 0;
    TextItemLists view() { return {shorts.data(), &shortCount, longs.data(), &longCount}; }
};

// The length decides first: 15 characters fit a short record, 16 do not. A short text moves to the
// long list once the short one is full, and is dropped only when both are full. An empty text
// still takes a short record.
TEST(TextItems, ShortTextsUpToFifteenCharactersAndLongerOnesApart)
{
    const struct {
        std::u16string text;
        int32_t shortsBefore, longsBefore;
        TextPlacement where;
    } cases[] = {
        {u"fifteen charact", 0, 0, TextPlacement::Short},
        {u"sixteen characte", 0, 0, TextPlacement::Long},
        {u"abc", kShortTextItemLimit, 0, TextPlacement::Long},
        {u"abc", kShortTextItemLimit, kLongTextItemLimit, TextPlacement::Dropped},
        {u"", 0, 0, TextPlacement::Short},
    };
    for (const auto& c : cases) {
        Lists lists;
        // Only the count is raised; the records before it stay blank, which is enough to make a
        // list look full.
        lists.shortCount = c.shortsBefore;
        lists.longCount = c.longsBefore;
        TextItemFields f;
        f.left = 10, f.top = 20, f.right = 30, f.bottom = 40;
        EXPECT_EQ(PlaceTextItem(c.text.c_str(), f, lists.view()), c.where) << std::string(c.text.begin(), c.text.end());
        // The comparison adds 1 or 0, so a list that was not chosen must keep its count.
        EXPECT_EQ(lists.shortCount, c.shortsBefore + (c.where == TextPlacement::Short));
        EXPECT_EQ(lists.longCount, c.longsBefore + (c.where == TextPlacement::Long));
        if (c.where == TextPlacement::Short) {
            const TTextItem& t = lists.shorts[size_t(c.shortsBefore)];
            EXPECT_EQ(std::u16string(t.text), c.text);
            // The baseline is the bottom of the box unless baselineIsTop is set.
            EXPECT_EQ(t.baseline, 40);
            EXPECT_EQ(t.style, 0x10);
            EXPECT_EQ(t.textClass, 0);
        }
        if (c.where == TextPlacement::Long) {
            EXPECT_EQ(std::u16string(lists.longs[size_t(c.longsBefore)].text), c.text);
        }
    }
}

// Of 300 characters 255 are kept. With baselineIsTop the baseline is the top, 5, and not the
// bottom, 9.
TEST(TextItems, ALongTextIsCutToItsRecordAndItsFieldsAreSet)
{
    Lists lists;
    const std::u16string text(300, u'x');
    TextItemFields f;
    f.top = 5, f.bottom = 9, f.baselineIsTop = true, f.kind = 13, f.flags = 1, f.style = TextItemStyleByte(1, 0);
    ASSERT_EQ(PlaceTextItem(text.c_str(), f, lists.view()), TextPlacement::Long);
    const TLongTextItem& t = lists.longs[0];
    EXPECT_EQ(std::u16string(t.text).size(), 255u);
    EXPECT_EQ(t.baseline, 5);
    EXPECT_EQ(t.kind, 13);
    EXPECT_EQ(t.flags, 1);
    EXPECT_EQ(t.style, 0x11);
}

TEST(TextItems, EngineTextsCountTheirBytesAndAreReadAsWindowsLatin1)
{
    Lists lists;
    TextItemFields f;
    // Each accented letter is one byte here, so the text has 8 + 8 = 16 bytes and just misses the
    // short list.
    EXPECT_EQ(PlaceNarrowTextItem("Andante \xE9l\xE9gante", f, lists.view()), TextPlacement::Long);  // 16 bytes
    // The literal is split because a hex escape takes in all hex digits that follow, and the "b"
    // would become part of it.
    EXPECT_EQ(PlaceNarrowTextItem("D\xE9" "but", f, lists.view()), TextPlacement::Short);
    EXPECT_EQ(std::u16string(lists.shorts[0].text), u"D\u00E9but");
    EXPECT_EQ(std::u16string(lists.longs[0].text), u"Andante \u00E9l\u00E9gante");
}

// The base is 0x10; the flag adds 1 and the code adds 2. A flag of 5 still adds only 1, so it does
// not spill into other bits.
TEST(TextItems, StyleByteCarriesTwoAttributes)
{
    const struct {
        int flag, code;
        uint8_t style;
    } cases[] = {{0, 0, 0x10}, {1, 0, 0x11}, {0, 1, 0x12}, {1, 1, 0x13}, {5, 1, 0x13}};
    for (const auto& c : cases)
        EXPECT_EQ(TextItemStyleByte(c.flag, c.code), c.style) << c.flag << " " << c.code;
}

// Stripping returns the length that is left and ends the output with a zero, even if nothing
// remains.
TEST(TextCharacters, ControlCharacters)
{
    for (uint32_t c : {0u, 13u, 15u, 31u, 127u, 140u, 159u})
        EXPECT_TRUE(IsControlChar(c)) << c;
    for (uint32_t c : {32u, 65u, 126u, 160u, 0xFFFDu})
        EXPECT_FALSE(IsControlChar(c)) << c;
    TCHAR out[16];
    EXPECT_EQ(StripControlChars(u"\r\x0F\x7F", out), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(StripControlChars(u"a\tb\u0085c", out), 3);
    EXPECT_EQ(std::u16string(out), u"abc");
}

// Capital of U+00FF is U+0178, outside Latin-1, while U+00DF has no capital of one character and
// stays as it is.
TEST(TextCharacters, CaseChangesFollowTheCharacterNotTheLocale)
{
    const struct {
        TCHAR c, lower, upper;
    } cases[] = {{u'A', u'a', u'A'}, {u'i', u'i', u'I'}, {u'\u00C4', u'\u00E4', u'\u00C4'},
                 {u'\u00FF', u'\u00FF', u'\u0178'}, {u'7', u'7', u'7'}, {u'\u00DF', u'\u00DF', u'\u00DF'}};
    for (const auto& c : cases) {
        EXPECT_EQ(ToLowerChar(c.c), c.lower) << int(c.c);
        EXPECT_EQ(ToUpperChar(c.c), c.upper) << int(c.c);
    }
    TCHAR text[] = u"Über ALLES";
    LowerCaseText(text);
    EXPECT_EQ(std::u16string(text), u"über alles");
}

// A reference in capitals, or one without letters, turns the whole text into capitals. Otherwise
// the first letter keeps its own case and the others become small, except for a Roman numeral as
// the last word, which is written in capitals.
TEST(TextCharacters, MatchCaseGivesTheReferencesPattern)
{
    const struct {
        std::u16string reference, text, result;
    } cases[] = {
        {u"Allegro", u"MOLTO VIVACE", u"Molto vivace"},
        {u"ADAGIO", u"cantabile", u"CANTABILE"},
        {u"Ab", u"quartet iii", u"quartet III"},
        {u"123", u"abc", u"ABC"},
        {u"Allegro", u"SYMPHONY NO. 2 II", u"Symphony no. 2 II"},
        {u"Allegro", u"movement iv", u"movement IV"},
        {u"Allegro", u"II. ALLEGRO", u"Ii. allegro"},  // a numeral that is not the last word stays
        {u"Allegro", u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(MatchCase(c.reference.c_str(), c.text.c_str())), c.result)
            << std::string(c.text.begin(), c.text.end());
}

TEST(TextCharacters, MatchCaseAnswersInABufferOfItsThread)
{
    const TCHAR* mine = MatchCase(u"Ab", u"first");
    std::u16string other;
    // The result is copied inside the thread, since its buffer may not outlive it. The join comes
    // before the checks, so the second call has finished when the first pointer is read again.
    std::thread([&] { other = MatchCase(u"AB", u"second"); }).join();
    EXPECT_EQ(std::u16string(mine), u"first");
    EXPECT_EQ(other, u"SECOND");
}

}  // namespace
