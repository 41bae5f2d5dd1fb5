// The engine's own texts, lyrics, dynamics, flow controls and floating symbols as text items.
#include "TextItemLists.h"
#include "reading/interpretation/ResultScoreTexts.h"
#include "text/OcrContext.h"

#include <gtest/gtest.h>

namespace {

// One system of one stave; the engine's results are set by each test.
class FakeResultScore final : public ResultScoreReader {
public:
    // The accessors ignore their system and stave arguments, so whatever a test puts here is
    // reported again for each stave of each system.
    std::vector<ResultScoreText> texts;
    std::vector<ResultScoreLyricLine> lines;
    // Runs parallel to lines: elements[l] holds the words of line l. A test that sets lines has to
    // set as many entries here, because LyricElementCount indexes without a check.
    std::vector<std::vector<ResultScoreLyricElement>> elements;
    std::vector<ResultScoreMark> dynamics, flows, floating;
    int32_t systems = 1, staves = 1;

    int32_t SystemCount() override { return systems; }
    int32_t StaveCount(int32_t) override { return staves; }
    int32_t TextCount(int32_t, int32_t) override { return int32_t(texts.size()); }
    ResultScoreText Text(int32_t, int32_t, int32_t i) override { return texts[size_t(i)]; }
    int32_t LyricLineCount(int32_t, int32_t) override { return int32_t(lines.size()); }
    ResultScoreLyricLine LyricLine(int32_t, int32_t, int32_t l) override { return lines[size_t(l)]; }
    int32_t LyricElementCount(int32_t, int32_t, int32_t l) override { return int32_t(elements[size_t(l)].size()); }
    ResultScoreLyricElement LyricElement(int32_t, int32_t, int32_t l, int32_t i) override
    {
        return elements[size_t(l)][size_t(i)];
    }
    int32_t DynamicCount(int32_t, int32_t) override { return int32_t(dynamics.size()); }
    ResultScoreMark Dynamic(int32_t, int32_t, int32_t i) override { return dynamics[size_t(i)]; }
    int32_t FlowControlCount(int32_t, int32_t) override { return int32_t(flows.size()); }
    ResultScoreMark FlowControl(int32_t, int32_t, int32_t i) override { return flows[size_t(i)]; }
    int32_t FloatingSymbolCount(int32_t, int32_t) override { return int32_t(floating.size()); }
    ResultScoreMark FloatingSymbol(int32_t, int32_t, int32_t i) override { return floating[size_t(i)]; }
};

// The reader pointer, the text options and the OCR language are global, so they are set before
// each test and put back after it. The pointer has to be cleared because score dies with the
// fixture and would otherwise leave it dangling.
class ResultScoreTexts : public ::testing::Test {
protected:
    FakeResultScore score;
    TestTextLists lists;
    void SetUp() override
    {
        SetResultScoreReader(&score);
        EngineTextSources() = EngineTextOptions{};
        OcrLanguageSetting = 0;
    }
    void TearDown() override
    {
        SetResultScoreReader(nullptr);
        EngineTextSources() = EngineTextOptions{};
        OcrLanguageSetting = 0;
    }
    std::u16string Text(int32_t i) const { return lists.shorts[size_t(i)].text; }
};

TEST_F(ResultScoreTexts, MarksBecomeTextsWithTheirBoxesAndStyles)
{
    // Each mark gives its type, then left, top, right and bottom. A dynamic's box is raised by 10,
    // from 40 to 30, and its baseline is the bottom, 70. The other two kinds keep the top of 40
    // and use it as their baseline as well.
    const struct {
        const char* what;
        ResultScoreMark mark;
        std::u16string text;
        int16_t top, baseline, style;
    } cases[] = {
        {"dynamic 7", {7, 10, 40, 30, 70}, u"mf", 30, 70, 0x13},
        {"flow control 3", {3, 10, 40, 30, 70}, u"\xFFFF" u"ENDING2", 40, 40, 1},
        {"flow control 0", {0, 10, 40, 30, 70}, u"\xFFFF" u"CODA", 40, 40, 0x10},
        {"floating symbol 3", {3, 10, 40, 30, 70}, u"\xFFFE" u"TRILL", 40, 40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigning into the member keeps its address, so the reader registered in SetUp stays
        // valid while its contents start afresh.
        score = FakeResultScore{};
        lists = TestTextLists{};
        // The expected text picks the list to feed: flow controls begin with 0xFFFF and floating
        // symbols with 0xFFFE.
        if (c.text == u"mf")
            score.dynamics = {c.mark};
        else if (c.text[0] == 0xFFFF)
            score.flows = {c.mark};
        else
            score.floating = {c.mark};
        ASSERT_TRUE(AddResultScoreMarks(lists.view()));
        ASSERT_EQ(lists.shortCount, 1);
        const TTextItem& item = lists.shorts[0];
        EXPECT_EQ(Text(0), c.text);
        EXPECT_EQ(item.top, c.top);
        EXPECT_EQ(item.bottom, 70);
        EXPECT_EQ(item.left, 10);
        EXPECT_EQ(item.right, 30);
        EXPECT_EQ(item.baseline, c.baseline);
        EXPECT_EQ(item.style, c.style);
        // Marks from the engine carry flag bit 0, and their class stays 0 for a later step to set.
        EXPECT_EQ(item.flags & 1, 1);
        EXPECT_EQ(item.textClass, 0);
    }
}

TEST_F(ResultScoreTexts, TypesWithoutTextAddNothing)
{
    score.dynamics = {{0, 1, 1, 9, 9}, {1, 1, 1, 9, 9}, {19, 1, 1, 9, 9}};
    score.flows = {{6, 1, 1, 9, 9}};
    score.floating = {{8, 1, 1, 9, 9}};
    AddResultScoreMarks(lists.view());
    EXPECT_EQ(lists.shortCount, 0);
}

TEST_F(ResultScoreTexts, FloatingSymbolsCarryThePageWideStaveNumber)
{
    // The one symbol is reported for each of the 2 x 3 staves. The style holds the stave number
    // counted over the whole page, so the first stave of the second system gives 3, not 0.
    score.systems = 2;
    score.staves = 3;
    score.floating = {{0, 1, 1, 9, 9}};
    AddResultScoreMarks(lists.view());
    ASSERT_EQ(lists.shortCount, 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(lists.shorts[size_t(i)].style, i);
}

TEST_F(ResultScoreTexts, LanguagesWithoutEngineWordsTakeOnlyTheMarks)
{
    EngineTextSources().texts = true;
    // One item of each of the five kinds. Languages 6 and 8 lose the text and the lyric and keep
    // the three marks, which gives 3 instead of 5.
    score.texts = {{"Andante", 10, 90, 60, 20, 60, 3}};
    score.lines = {{1, 100, 120}};
    score.elements = {{{"la", 10, 30}}};
    score.dynamics = {{5, 10, 40, 30, 70}};
    score.flows = {{1, 10, 40, 30, 70}};
    score.floating = {{0, 10, 40, 30, 70}};
    for (int32_t language : {0, 6, 8, 103}) {
        SCOPED_TRACE(language);
        lists = TestTextLists{};
        OcrLanguageSetting = language;
        AddResultScoreMarks(lists.view());
        EXPECT_EQ(lists.shortCount, language == 6 || language == 8 ? 3 : 5);
    }
}

TEST_F(ResultScoreTexts, TextsAndLyricsTakeTheirBoxesFromTheEngine)
{
    EngineTextSources().texts = true;
    // The expected top of 40 is 60 less 20, while bottom and baseline are both 62.
    score.texts = {{"Andante", 10, 90, 60, 20, 62, 3}};
    // The line's rows 100-124 are 24 high. A lyric's box reaches a quarter of that above and a
    // third below, giving 94 to 132, and the baseline is the middle, 112.
    score.lines = {{2, 100, 124}};
    // The second word has 16 characters, one more than a short item takes, so it lands in the long
    // list with the same baseline.
    score.elements = {{{"la", 10, 30}, {"sixteen bytes ab", 40, 90}}};
    AddResultScoreMarks(lists.view());
    ASSERT_EQ(lists.shortCount, 2);
    const TTextItem& text = lists.shorts[0];
    EXPECT_EQ(Text(0), u"Andante");
    EXPECT_EQ(text.top, 40);
    EXPECT_EQ(text.bottom, 62);
    EXPECT_EQ(text.baseline, 62);
    EXPECT_EQ(text.style, TextItemStyleByte(1, 1));
    const TTextItem& lyric = lists.shorts[1];
    EXPECT_EQ(Text(1), u"la");
    EXPECT_EQ(lyric.kind, TextTypeLyrics);
    EXPECT_EQ(lyric.top, 100 - 24 / 4);
    EXPECT_EQ(lyric.bottom, 124 + 24 / 3);
    EXPECT_EQ(lyric.baseline, 112);
    EXPECT_EQ(lyric.style, TextItemStyleByte(0, 1));
    ASSERT_EQ(lists.longCount, 1);
    EXPECT_EQ(std::u16string(lists.longs[0].text), u"sixteen bytes ab");
    EXPECT_EQ(lists.longs[0].baseline, 112);
}

TEST_F(ResultScoreTexts, FullListsStopTheStaveButNotTheOtherAdders)
{
    // With the short list full, new marks overflow into the long one, which has a single place
    // left. The first dynamic, "p", takes it. The second dynamic and the flow control then find no
    // room, and the count must stop at the limit rather than run past it.
    lists.shortCount = kShortTextItemLimit;
    lists.longCount = kLongTextItemLimit - 1;
    score.dynamics = {{5, 1, 1, 9, 9}, {6, 1, 1, 9, 9}};
    score.flows = {{0, 1, 1, 9, 9}};
    AddResultScoreMarks(lists.view());
    EXPECT_EQ(lists.longCount, kLongTextItemLimit);
    EXPECT_EQ(std::u16string(lists.longs[kLongTextItemLimit - 1].text), u"p");
}

TEST_F(ResultScoreTexts, EngineTextsOnlyWhenTheirOptionIsSet)
{
    // SetUp leaves the texts option off, so a text the engine reports must not appear.
    score.texts = {{"Andante", 10, 90, 60, 20, 62, 3}};
    AddResultScoreMarks(lists.view());
    EXPECT_EQ(lists.shortCount, 0);
}

}  // namespace
