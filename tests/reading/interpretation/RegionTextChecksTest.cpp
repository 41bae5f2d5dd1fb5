// Whether a sought text stands in a region of the page, and how a text reads as a dynamic or an
// expression word.
#include "TextItemLists.h"
#include "reading/interpretation/RegionTextChecks.h"
#include "reading/interpretation/StaffGeometry.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Made-up words (so that no tempo word answers first) as the expression list holds them: zero-ended words, an empty word last.
const char kExpressionWords[] = "zorp.\0qualm\0p\0";

// The checks read the global page data and word lists, so both are set up afresh for each test and
// emptied after it. A test that needs other words replaces the lists itself.
class RegionTextChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ReadingPageData = PageData{};
        // The smallest box accepted depends on this: 300 / 20 = 15 pixels, so the boxes of 14 in
        // the cases fall just below it.
        ReadingPageData.resolution = 300;
        TextWordLists() = ScoreTextWordLists{kExpressionWords, nullptr, nullptr};
    }
    void TearDown() override
    {
        ReadingPageData = PageData{};
        TextWordLists() = ScoreTextWordLists{};
    }
};

// Shows three outcomes: a text accepted as it is, one mended to a known mark, and one refused. A
// list word is found whatever its case and within parentheses, but the output keeps the text's own
// letters, and a number after it is cut while the space stays.
TEST_F(RegionTextChecks, ExpressionTextsAreMendedOrRefused)
{
    // Width and height are added to a corner at 100, 100. The text "rnf" stands twice, since the
    // leading code 15 alone decides whether three letters may be mended.
    const struct {
        std::u16string text;
        int32_t width, height;
        bool answer;
        std::u16string out;
    } cases[] = {
        {u"rnf", 40, 40, false, u""},                       // three letters without code 15
        {u"\x0F" u"rnf", 40, 40, true, u"mf"},
        {u"ml", 40, 40, true, u"mf"},
        {u"j", 40, 40, true, u"f"},
        {u"fz", 40, 40, true, u"fz"},
        {u"ml", 14, 40, false, u""},                        // narrower than 300 / 20
        {u"ml", 40, 14, false, u""},
        {u"\x0F" u"zorp. 2", 80, 40, true, u"zorp. "},
        {u"\x0F" u"ZORP. 2", 80, 40, true, u"ZORP. "},
        {u"\x0F" u"(qualm)", 80, 40, true, u"(qualm)"},
        {u"\x0F" u"zarp", 80, 40, false, u"zarp"},        // no word of the list
        {u"zz", 40, 40, false, u"zz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        // Zeroed, so that a call which writes nothing leaves an empty string.
        TCHAR out[kExpressionTextUnits] = {};
        EXPECT_EQ(ReadExpressionText(c.text.c_str(), 100, 100, 100 + c.width, 100 + c.height, out), c.answer);
        // A refusal with no expected text is judged by its answer alone. The refusals that do name
        // a text show that the output is filled, without the leading code, even when no word
        // matches.
        if (c.answer || !c.out.empty()) {
            EXPECT_EQ(std::u16string(out), c.out);
        }
    }
}

// The mended dynamics do not depend on the word list: "nif" still becomes "mf", while "zorp.",
// accepted with the list, is now refused.
TEST_F(RegionTextChecks, WithoutTheListOnlyTheFixedReadingsAnswer)
{
    TextWordLists() = ScoreTextWordLists{};
    TCHAR out[kExpressionTextUnits] = {};
    EXPECT_FALSE(ReadExpressionText(u"\x0F" u"zorp.", 100, 100, 200, 200, out));
    EXPECT_TRUE(ReadExpressionText(u"\x0F" u"nif", 100, 100, 200, 200, out));
    EXPECT_EQ(std::u16string(out), u"mf");
}

TEST_F(RegionTextChecks, ManyGapsStayWithinTheOutput)
{
    // The code, 240 spaces, a list word and 200 spaces make 446 units, so the word stands far
    // behind the gap that has to be shortened.
    std::u16string text = u"\x0F";
    text += std::u16string(240, u' ') + u"qualm" + std::u16string(200, u' ');
    TextItemRecord<kLongTextUnits> item = MakeTextItem<kLongTextUnits>(text, 0, 0, 100, 100);
    // Eight marked units follow the permitted length, and a write past the end would change one of
    // them.
    std::vector<TCHAR> out(kExpressionTextUnits + 8, 0x7777);
    EXPECT_TRUE(ReadExpressionText(item, 0, 0, 100, 100, out.data()));
    // One unit less than the capacity, as the closing zero needs the last one.
    EXPECT_LE(TCharLength(out.data()), size_t(kExpressionTextUnits - 1));
    for (size_t i = kExpressionTextUnits; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0x7777);
}

TEST_F(RegionTextChecks, LeadingFormatCodes)
{
    bool codes[5];
    // The literal is split because a hexadecimal escape takes in all hex digits that follow, and
    // the letter a would become part of the code. Here 13 sets entry 0 and 15 sets entry 2.
    ReadLeadingFormatCodes(u"\x0D\x0F" u"a\x0D", codes);
    EXPECT_TRUE(codes[0]);
    EXPECT_TRUE(codes[2]);
    EXPECT_FALSE(codes[1] || codes[3] || codes[4]);
    // Entry 0 is still true from the first call, so finding it false shows that the call clears
    // the array before reading.
    ReadLeadingFormatCodes(u"a\x0F", codes);
    EXPECT_FALSE(codes[0]);
    int32_t letters = 0, digits = 0;
    // The hyphen counts as neither, which leaves two of each.
    CountLettersAndDigits(u"ab12-", &letters, &digits);
    EXPECT_EQ(letters, 2);
    EXPECT_EQ(digits, 2);
}

// Runs the region search in several modes over two items within the region and one far outside.
// The call can change its arguments, so the reference, the item texts and the item classes are
// checked as well as the answer.
TEST_F(RegionTextChecks, RegionModes)
{
    const struct {
        const char* what;
        std::u16string first, second, reference;
        int32_t mode;
        bool answer;
        uint8_t firstClass;
        std::u16string reference2, second2;
    } cases[] = {
        {"mode 90 drops the short text", u"ab", u"word", u"", 90, true, 255, u"", u"word"},
        {"generic: letters", u"12", u"word", u"ab", 0, true, 255, u"ab", u"word"},
        {"generic: digits when the reference has no letters", u"12", u"word", u"34", 0, true, 0, u"34", u"word"},
        {"mode 13 extends the reference", u"ve-", u"x", u"lo", 13, true, 0, u"lo-", u"x"},
        {"mode 13 extends the item", u"la", u"x", u"la-", 13, true, 0, u"la-", u"x"},
        {"nothing answers", u"12", u"3", u"ab", 0, false, 255, u"ab", u"3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TTextItem> items = {MakeTextItem<kShortTextUnits>(c.first, 10, 10, 50, 50),
                                        MakeTextItem<kShortTextUnits>(c.second, 30, 20, 90, 60),
                                        MakeTextItem<kShortTextUnits>(u"far", 400, 400, 450, 450)};
        // Longer than the text put in, because mode 13 may lengthen it: "lo" comes back as "lo-"
        // when the item reads "ve-".
        TCHAR reference[16] = {};
        std::copy(c.reference.begin(), c.reference.end(), reference);
        const bool answer = FindTextInRegion(items.data(), 3, nullptr, 0, 0, 0, 100, 100, reference, 16, c.mode);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(items[0].textClass, c.firstClass);
        EXPECT_EQ(std::u16string(reference), c.reference2);
        // Mode 13 works on the first item, whose "la" is expected to grow to the reference's "la-"
        // while "ve-" stays. In the other modes the second item's text is compared.
        EXPECT_EQ(c.mode == 13 ? std::u16string(items[0].text) : std::u16string(items[1].text),
                  c.mode == 13 ? (c.first == u"la" ? u"la-" : c.first) : c.second2);
        // The item at 400 does not touch the region, so its class must stay 0 in all modes.
        EXPECT_EQ(items[2].textClass, 0);
    }
}

// The engine's dynamic mark (the region, 40 wide) gives way to the text reader's reading of it,
// unless that reading has more letters than its box can hold.
TEST_F(RegionTextChecks, AnEngineDynamicGivesWayOnlyToAReadingItsBoxHolds)
{
    // The literal's own closing zero follows the last written one and makes the empty word that
    // ends the list.
    TextWordLists() = ScoreTextWordLists{"p\0pp\0mp\0", nullptr, nullptr};
    // The region stays 40 wide and the reading's box varies: "pp" in a box of 40 is too much for
    // it and is refused, while the same letters in a box of 72 are accepted.
    const struct {
        const char* what;
        std::u16string engine, read;
        int32_t readWidth;
        bool givesWay;
    } cases[] = {
        {"a lone p read as pp", u"p", u"pp", 40, false},
        {"a pp the engine saw as p", u"p", u"pp", 72, true},
        {"as many letters", u"pp", u"mp", 40, true},
        {"the same mark", u"mp", u"mp", 40, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TTextItem> items = {MakeTextItem<kShortTextUnits>(c.read, 100, 100, 100 + c.readWidth, 140)};
        TCHAR reference[16] = {};
        std::copy(c.engine.begin(), c.engine.end(), reference);
        EXPECT_EQ(FindTextInRegion(items.data(), 1, nullptr, 0, 100, 100, 140, 140, reference, 16, 6), c.givesWay);
        // One of the two must go: if the engine's mark stays, the reading is dropped with class
        // 255, and otherwise the reading is left in place.
        EXPECT_EQ(items[0].textClass == 255, !c.givesWay);
    }
}

// The engine's "p" at 316-357, rows 310-358, over the first syllable of the lyric line below.
TEST_F(RegionTextChecks, AWordOfAnotherLineIsNoReadingOfTheRegionsText)
{
    TextWordLists() = ScoreTextWordLists{"p\0pp\0mp\0", nullptr, nullptr};
    // The box is left, top, right, bottom. The first syllable shares rows 339 to 358 with the
    // region, 19 of its 55, and the second 20 of 55, yet both stay untouched. The last word shares
    // 48 of its 50 rows and is dropped as a reading of the same line.
    const struct {
        const char* what;
        std::u16string read;
        std::array<int16_t, 4> box;
        bool givesWay;
        uint8_t readClass;
    } cases[] = {
        {"the syllable below, its top rows in the region", u"Green", {272, 339, 415, 394}, false, 0},
        {"the syllable above, its bottom rows in the region", u"Green", {272, 275, 415, 330}, false, 0},
        {"the other reader's p on the same spot", u"p", {316, 312, 357, 358}, true, 0},
        {"a word of the region's own line", u"Green", {300, 310, 440, 360}, false, TextTypeDropped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TTextItem> items = {MakeTextItem<kShortTextUnits>(c.read, c.box[0], c.box[1], c.box[2], c.box[3])};
        TCHAR reference[16] = {u'p'};
        EXPECT_EQ(FindTextInRegion(items.data(), 1, nullptr, 0, 316, 310, 357, 358, reference, 16, 6), c.givesWay);
        EXPECT_EQ(items[0].textClass, c.readClass);
    }
}

TEST_F(RegionTextChecks, EngineItemsAndVerticalQuartersDoNotCount)
{
    std::vector<TTextItem> items = {MakeTextItem<kShortTextUnits>(u"word", 10, 10, 50, 50),
                                    MakeTextItem<kShortTextUnits>(u"word", 10, 90, 50, 130),
                                    MakeTextItem<kShortTextUnits>(u"word", 10, 60, 50, 90)};
    // Flag 1 marks the first item as the engine's own, so it is passed over although it lies
    // wholly within the region.
    items[0].flags = 1;
    TCHAR reference[16] = {};
    // The second reaches 10 pixels into the region, less than a quarter of its height.
    EXPECT_FALSE(FindTextInRegion(items.data(), 2, nullptr, 0, 0, 0, 100, 100, reference, 16, 0));
    // Items that do not count must not be dropped either.
    EXPECT_EQ(items[0].textClass, 0);
    EXPECT_EQ(items[1].textClass, 0);
    // The same call with the third item, which lies inside the region and has no flag, succeeds.
    // The earlier refusal therefore came from the two items and not from the empty reference or
    // the mode.
    EXPECT_TRUE(FindTextInRegion(items.data(), 3, nullptr, 0, 0, 0, 100, 100, reference, 16, 0));
}

}  // namespace
