// The score-text tests that decide a text by its place, size, letters and words, and the copyright
// sign rules.
#include "TextItemLists.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/RegionTextChecks.h"
#include "reading/interpretation/ResultScoreTexts.h"
#include "reading/interpretation/ScoreTextTests.h"
#include "reading/interpretation/StaffGeometry.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

namespace {

// Each list is a run of words that each end in a zero unit. The written zero after the last word
// and the literal's own terminator together leave an empty word at the end.
const char kComposerWords[] = "arr.\0Musik\0";
const char kLyricistWords[] = "Words\0";

// The tests share global options, page data and word lists, so each one starts from the values set
// here and hands them back cleared. The two staves at 400-440 and 600-640 split the page into the
// zones the cases use: above the first stave, between the two, and below 640.
class ScoreTextTests : public ::testing::Test {
protected:
    TStaveRecord staves[2];
    void SetUp() override
    {
        ResetReadingOptions();
        for (int i : {0, 1, 2, 3, 8})
            ReadOptions().readTextTypes[i] = true;
        ReadingPageData = PageData{};
        ReadingPageData.resolution = 300;
        // The width gives the right margin: a text from 1400 to 1800 has 1400 free on its left and
        // 200 on its right.
        ReadingPageData.imageWidth = 2000;
        staves[0].top = 400, staves[0].bottom = 440;
        staves[1].top = 600, staves[1].bottom = 640;
        TextWordLists() = ScoreTextWordLists{nullptr, kComposerWords, kLyricistWords};
    }
    void TearDown() override
    {
        ResetReadingOptions();
        ReadingPageData = PageData{};
        TextWordLists() = ScoreTextWordLists{};
        // The title test turns this on and leaves it on, so it is cleared here even when a check
        // has failed.
        Interpretation().HandwritingBarActive = false;
    }
    static TTextItem Item(const std::u16string& text, int16_t left, int16_t top, int16_t right, int16_t bottom)
    {
        return MakeTextItem<kShortTextUnits>(text, left, top, right, bottom);
    }
};

TEST_F(ScoreTextTests, CopyrightSigns)
{
    // The index is where the opening bracket stands, so the "x (" case gives 2. An unclosed
    // bracket, another letter or a square bracket is not a sign.
    const struct {
        std::u16string text;
        bool found;
        int32_t index;
    } cases[] = {{u"(c) 2001", true, 0}, {u"x (\x00C7)", true, 2}, {u"(\x010D" u"j", true, 0},
                 {u"(C", false, 0},      {u"(D)", false, 0},     {u"[c)", false, 0}};
    for (const auto& c : cases) {
        int32_t index = -1;
        EXPECT_EQ(FindCopyrightSign(c.text.c_str(), &index), c.found);
        if (c.found) {
            EXPECT_EQ(index, c.index);
        }
    }
    // Both spellings shrink to one unit in place: the 12 units here become 10, and the rest of the
    // text moves up.
    TCHAR text[32] = u"@ 1999 (c) x";
    ReplaceCopyrightSigns(text);
    EXPECT_EQ(std::u16string(text), u"\x00A9 1999 \x00A9 x");
    ReadOptions().readTextTypes[3] = false;
    TCHAR kept[8] = u"@ 1";
    ReplaceCopyrightSigns(kept);
    EXPECT_EQ(std::u16string(kept), u"@ 1");
}

TEST_F(ScoreTextTests, TitleNeedsThreeLettersOrARomanNumeral)
{
    // The stave top is 400, so the "Sonata" ending at 400 is refused while the one ending at 100
    // passes. With apply false the answer is still true, but the class becomes 100 instead of 1.
    const struct {
        std::u16string text;
        int16_t bottom;
        bool apply, answer;
        uint8_t textClass;
    } cases[] = {{u"Op", 100, true, false, 0},  {u"IV", 100, true, true, 1},     {u"aII", 100, true, true, 1},
                 {u"Sonata", 100, false, true, 100}, {u"Sonata", 400, true, false, 0}, {u"q", 100, true, false, 0}, {u"x", 100, true, true, 1},
                 {u"V", 100, true, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        TTextItem item = Item(c.text, 100, 50, 300, c.bottom);
        EXPECT_EQ(IsTitleText(item, staves, c.apply), c.answer);
        EXPECT_EQ(item.textClass, c.textClass);
    }
    TTextItem engine = Item(u"Sonata", 100, 50, 300, 100);
    // An item with this flag is refused until the engine's texts are switched on as a source.
    // TearDown does not reset that switch, so the test does it itself.
    engine.flags = 1;
    EXPECT_FALSE(IsTitleText(engine, staves, true));
    EngineTextSources().texts = true;
    EXPECT_TRUE(IsTitleText(engine, staves, true));
    EngineTextSources() = EngineTextOptions{};
    Interpretation().HandwritingBarActive = true;
    TTextItem handwritten = Item(u"Sonata", 100, 50, 300, 100);
    EXPECT_FALSE(IsTitleText(handwritten, staves, true));
}

TEST_F(ScoreTextTests, CreditsByPositionCompareMargins)
{
    // On the 2000 wide page the wider margin decides: 1400 against 200 is a composer, 100 against
    // 1500 a lyricist, and 800 against 800 neither. Past both edges the margins are -5 each, and
    // both tests accept.
    const struct {
        const char* what;
        int16_t left, right;
        bool composer, lyricist;
    } cases[] = {
        {"right-aligned", 1400, 1800, true, false},
        {"left-aligned", 100, 500, false, true},
        {"centred", 800, 1200, false, false},
        {"touching the right edge", 1500, 2000, true, false},
        {"touching the left edge", 0, 300, false, true},
        {"past both edges", -5, 2005, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTextItem item = Item(u"Anon", c.left, 50, c.right, 100);
        EXPECT_EQ(IsComposerByPosition(item, staves, true), c.composer);
        EXPECT_EQ(item.textClass, c.composer ? 2 : 0);
        // A fresh item is needed, since the composer test may already have written its class into
        // the first.
        TTextItem other = Item(u"Anon", c.left, 50, c.right, 100);
        EXPECT_EQ(IsLyricistByPosition(other, staves, true), c.lyricist);
        EXPECT_EQ(other.textClass, c.lyricist ? 3 : 0);
    }
}

TEST_F(ScoreTextTests, ANumberedHeadingAtTheLeftIsNoLyricist)
{
    // The box is the same left-hand one for each case, so only the words can change the answer.
    // Digits alone do not refuse a text: the years in brackets pass.
    const struct {
        std::u16string text;
        bool lyricist;
    } cases[] = {
        {u"Inventio 1.", false},
        {u"No. 12", false},
        {u"Heinrich Heine", true},
        {u"J. Keats (1795-1821)", true},
    };
    for (const auto& c : cases) {
        // The row number comes from the address of the case, so c has to stay a reference into the
        // array.
        SCOPED_TRACE(int(&c - cases));
        TTextItem item = Item(c.text, 100, 50, 500, 100);
        EXPECT_EQ(IsLyricistByPosition(item, staves, true), c.lyricist);
    }
}

TEST_F(ScoreTextTests, CreditsByWordList)
{
    // The box is centred, so its position favours neither credit. A listed word must match whole:
    // "Wordsworth" does not count as "Words".
    const struct {
        std::u16string text;
        bool answer;
        uint8_t textClass;
    } cases[] = {{u"Words by Anon", true, 3}, {u"arr. J. Smith", true, 2}, {u"Musikant", false, 0},
                 {u"Wordsworth", false, 0},   {u"X arr", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        TTextItem item = Item(c.text, 800, 50, 1200, 100);
        EXPECT_EQ(IsCreditByWordList(item, staves, true), c.answer);
        EXPECT_EQ(item.textClass, c.textClass);
    }
}

TEST_F(ScoreTextTests, CopyrightLinesBelowTheMusic)
{
    const struct {
        std::u16string text;
        int16_t top;
        bool answer;
        std::u16string after;
    } cases[] = {{u"(c) 2001 Anon", 700, true, u"\x00A9 2001 Anon"},
                 {u"@ 1999", 700, true, u"\x00A9 1999"},
                 {u"COPYRIGHT x", 700, true, u"COPYRIGHT x"},
                 {u"\x00A9 Anon", 700, true, u"\x00A9 Anon"},
                 {u"(c) 2001", 620, false, u"(c) 2001"},
                 {u"Fine", 700, false, u"Fine"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        TTextItem item = Item(c.text, 100, c.top, 400, c.top + 40);
        EXPECT_EQ(IsCopyrightText(item, staves, 2, true), c.answer);
        EXPECT_EQ(std::u16string(item.text), c.after);
        EXPECT_EQ(item.textClass, c.answer ? 4 : 0);
    }
}

TEST_F(ScoreTextTests, PageNumbers)
{
    // Numbers pass above or below the music, but not at 500 between the staves. "12" at 50-60
    // fails where boxes 50 high pass, so the height counts too. Two numbers in one text, or a
    // value of 10000, are refused.
    const struct {
        std::u16string text;
        int16_t top, bottom;
        bool answer;
    } cases[] = {{u"- 12 -", 50, 100, true},   {u"Page 12", 700, 740, true}, {u"Nr. 12 in 20", 50, 100, false},
                 {u"No.", 50, 100, false},     {u"12", 50, 60, false},       {u"12", 500, 540, false},
                 {u"10000", 50, 100, false},   {u"S", 50, 100, true},        {u"99999999999", 50, 100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        TTextItem item = Item(c.text, 1900, c.top, 1960, c.bottom);
        EXPECT_EQ(IsPageNumberText(item, staves, 2, true), c.answer);
        EXPECT_EQ(item.textClass, c.answer ? 5 : 0);
        if (c.answer) {
            EXPECT_EQ(item.style, 40);
        }
    }
}

TEST_F(ScoreTextTests, BelowTheLastStaveAndTheBlocksExtendedDown)
{
    // The first call only answers and leaves the class at 0; the second, with apply true, writes
    // 18.
    TTextItem low = Item(u"Fine", 100, 700, 300, 740);
    EXPECT_TRUE(IsBelowLastStave(low, staves, 2, false));
    EXPECT_EQ(low.textClass, 0);
    EXPECT_TRUE(IsBelowLastStave(low, staves, 2, true));
    EXPECT_EQ(low.textClass, 18);

    std::vector<TTextItem> items = {Item(u"a", 0, 700, 10, 710), Item(u"b", 0, 800, 10, 810),
                                    Item(u"c", 0, 800, 10, 810), Item(u"d", 0, 800, 10, 810),
                                    Item(u"e", 0, 600, 10, 610), Item(u"f", 0, 800, 10, 810)};
    items[0].textClass = 4;
    items[2].textClass = 55;
    items[3].textClass = 255;
    items[5].flags = 1;
    ExtendCopyrightBelow(items.data(), 6, nullptr, 0);
    const uint8_t expected[] = {4, 4, 55, 255, 0, 255};
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].textClass, expected[i]) << i;

    // The same downward spread with class 18, which here replaces class 13: the text at 800
    // changes, the one at 600 keeps 13, and the flagged one is set to 255.
    std::vector<TTextItem> lyrics = {Item(u"a", 0, 700, 10, 710), Item(u"b", 0, 800, 10, 810),
                                     Item(u"c", 0, 600, 10, 610), Item(u"d", 0, 800, 10, 810)};
    lyrics[0].textClass = 18;
    for (size_t i = 1; i < 4; ++i)
        lyrics[i].textClass = 13;
    lyrics[3].flags = 1;
    ExtendMiscellaneousBelow(lyrics.data(), 4, nullptr, 0);
    const uint8_t lyricClasses[] = {18, 18, 13, 255};
    for (size_t i = 0; i < lyrics.size(); ++i)
        EXPECT_EQ(lyrics[i].textClass, lyricClasses[i]) << i;
}

TEST(ReadTextNumber, SaturatesInsteadOfOverflowing)
{
    // The count includes leading blanks, so " 120x" uses 4 units. A count of 0 tells a text
    // without a number from one that reads as zero.
    int32_t used = -1;
    EXPECT_EQ(ReadTextNumber(u" 120x", &used), 120);
    EXPECT_EQ(used, 4);
    EXPECT_EQ(ReadTextNumber(u"99999999999999999999", &used), INT32_MAX);
    EXPECT_EQ(ReadTextNumber(u"-7"), -7);
    EXPECT_EQ(ReadTextNumber(u"x1", &used), 0);
    EXPECT_EQ(used, 0);
}

}  // namespace
