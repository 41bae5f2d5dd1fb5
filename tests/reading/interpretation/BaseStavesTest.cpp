// The base staves of a score: numbers of a page's staves and the instrument names beside them.
#include "TextItemLists.h"
#include "TextReadingPage.h"
#include "reading/interpretation/BaseStaves.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaffGeometry.h"
#include "score/InstrumentTextTables.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lays out pages as stave records with optional name texts and checks how the staves are numbered
// and named. The fixture's Page builds one page, SetUpPage runs the numbering over it, and Numbers
// and Name read the outcome from the stave records and the global page data. Base staves last from
// page to page, so a test calls SetUpPage with true for the first page and false for a following
// one, and resets them between unrelated scores.
const char kInstruments[] = "Violin\0Vln.\0\x01\x28"
                            "Piano\0Pno.\0\x01\x00"
                            "Clarinet\0Cl.\0\x01\x47"
                            "Bassoon\0Bsn.\0\x01\x46"
                            "Flute\0Fl.\0\x01\x49"
                            "Oboe\0Ob.\0\x01\x44";

struct StaveShape {
    int16_t lines, kind, height;
    const char16_t* name;
};

class BaseStaves : public ::testing::Test {
protected:
    TestTextLists texts;
    std::vector<TStaveRecord> staves;

    void SetUp() override
    {
        StartTextReadingPage(2000, 0);
        ResetBaseStaves();
        // The table has zeros inside it, so its length must come from sizeof; a string length
        // would end after the first name. Each entry is a literal of its own because a hex escape
        // would otherwise swallow a following letter such as the B of Bassoon.
        SetInstrumentTextTable(0, reinterpret_cast<const uint8_t*>(kInstruments), sizeof kInstruments);
    }
    void TearDown() override
    {
        ResetReadingOptions();
        ResetInstrumentTextTables();
        ResetBaseStaves();
        ReadingPageData = PageData{};
    }
    // One system per list, staves 160 rows apart, names written left of them.
    void Page(const std::vector<std::vector<StaveShape>>& systems)
    {
        // Each call replaces the page before it, both staves and texts.
        staves.clear();
        texts = TestTextLists{};
        // Two systems of two staves get the tops 300, 460, 820 and 980: 160 rows per stave and 200
        // more after each system.
        int16_t top = 300;
        for (size_t s = 0; s < systems.size(); ++s) {
            for (const StaveShape& shape : systems[s]) {
                TStaveRecord r;
                r.left = 200, r.right = 1900, r.lineCount = shape.lines, r.kind = uint16_t(shape.kind);
                r.top = top, r.bottom = int16_t(top + shape.height), r.system = int16_t(s);
                staves.push_back(r);
                if (shape.name) {
                    TTextItem& t = texts.shorts[size_t(texts.shortCount++)];
                    // The text ends at column 180, left of the staves' start at 200, and lies
                    // level with its own stave.
                    t = MakeTextItem<kShortTextUnits>(shape.name, 40, int16_t(top + 5), 180, int16_t(top + 35));
                }
                top = int16_t(top + 160);
            }
            top = int16_t(top + 200);
        }
    }
    void SetUpPage(bool first)
    {
        SetUpBaseStaves(texts.shorts.data(), texts.shortCount, texts.longs.data(), texts.longCount, staves.data(),
                        int32_t(staves.size()), first);
    }
    std::vector<int> Numbers() const
    {
        std::vector<int> out;
        for (const TStaveRecord& s : staves)
            out.push_back(s.systemIndex);
        return out;
    }
    static std::u16string Name(int k) { return ReadingPageData.staffNames[k]; }
};

const StaveShape kFive{5, 0, 40, nullptr};
const StaveShape kSmall{5, 0, 28, nullptr};
const StaveShape kTab{6, 1, 50, nullptr};
const StaveShape kDrums{1, 2, 0, nullptr};

// The count is one more than the staves of the fullest system, since numbers start at 1: four
// staves give 5. The smaller system is numbered from the top.
TEST_F(BaseStaves, TheFullestSystemGivesTheCount)
{
    Page({{kFive, kFive}, {kFive, kFive, kFive, kFive}});
    SetUpPage(true);
    EXPECT_EQ(GetBaseStaveCount(), 5);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 1, 2, 3, 4}));
}

// The first page fixes four base staves, and the second has to find its two among them. A small,
// large, small, large score followed by two large staves gives 2 and 4. The count stays at 5, as a
// shorter page does not shrink the score.
TEST_F(BaseStaves, ASecondPageWithTwoOfFourInstruments)
{
    const struct {
        const char* what;
        std::vector<StaveShape> first, second;
        std::vector<int> expected;
    } cases[] = {
        {"by their kinds", {kFive, kTab, kSmall, kDrums}, {kTab, kDrums}, {2, 4}},
        {"by their sizes", {kSmall, kFive, kSmall, kFive}, {kFive, kFive}, {2, 4}},
        {"by their names",
         {{5, 0, 40, u"Flute"}, {5, 0, 40, u"Oboe"}, {5, 0, 40, u"Clarinet"}, {5, 0, 40, u"Bassoon"}},
         {{5, 0, 40, u"Clarinet"}, {5, 0, 40, u"Bassoon"}},
         {3, 4}},
        {"without names the top staves", {kFive, kFive, kFive, kFive}, {kFive, kFive}, {1, 2}},
    };
    for (const auto& c : cases) {
        ResetBaseStaves();
        Page({c.first});
        SetUpPage(true);
        ASSERT_EQ(GetBaseStaveCount(), 5) << c.what;
        Page({c.second});
        SetUpPage(false);
        EXPECT_EQ(GetBaseStaveCount(), 5) << c.what;
        EXPECT_EQ(Numbers(), c.expected) << c.what;
    }
}

TEST_F(BaseStaves, ANameBetweenPianoStavesNamesBoth)
{
    Page({{kFive, kFive}});
    // Taken after Page, which replaces the text lists and would leave an earlier reference
    // dangling.
    TTextItem& t = texts.shorts[size_t(texts.shortCount++)];
    t = MakeTextItem<kShortTextUnits>(u"Pian0", 40, 360, 180, 400);   // between the staves, a zero for the o
    SetUpPage(true);
    // A text used as a name is marked dropped, so that it is not taken for score text as well.
    EXPECT_EQ(t.textClass, TextTypeDropped);
    EXPECT_EQ(Name(1), u"Piano");
    EXPECT_EQ(Name(2), u"Piano");
}

TEST_F(BaseStaves, NamesAreCleanedAndSpelledAfterTheList)
{
    const struct {
        std::u16string written, name;
    } cases[] = {
        {u"Horn!", u"Horn I"},       // not in the list: cleaned only
        {u"V1olin", u"Violin"},      // a one for the i
        {u"Vlolin", u"Violin"},      // one letter wrong
        {u"Vlalin", u"Vlalin"},      // two letters wrong
        {u"CLARINET", u"CLARINET"},  // capitals stay capitals
    };
    for (const auto& c : cases) {
        ResetBaseStaves();
        // Names are kept in the page data, so the last case's name must go; this also clears the
        // resolution, which is set again.
        ReadingPageData = PageData{};
        ReadingPageData.resolution = 300;
        Page({{{5, 0, 40, c.written.c_str()}}});
        SetUpPage(true);
        EXPECT_EQ(Name(1), c.name) << std::string(c.written.begin(), c.written.end());
    }
}

TEST_F(BaseStaves, NamesSwitchedOffConsumeNothing)
{
    // Entry 13 switches the reading of instrument names. The staves are still numbered, but the
    // text keeps its class and no name is stored.
    ReadOptions().readTextTypes[13] = false;
    Page({{{5, 0, 40, u"Flute"}, kTab}});
    SetUpPage(true);
    EXPECT_NE(texts.shorts[0].textClass, TextTypeDropped);
    EXPECT_EQ(Name(1), u"");
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
}

TEST_F(BaseStaves, HandwritingPreparesTheScoreWithoutReadingNames)
{
    Page({{{5, 0, 40, u"Flute"}, kTab}, {kFive, kTab}});
    ASSERT_TRUE(SetUpHandwritingBaseStaves(texts.shorts.data(), texts.shortCount, texts.longs.data(),
                                           texts.longCount, staves.data(), int32_t(staves.size()), true, 300));
    EXPECT_EQ(GetBaseStaveCount(), 3);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 1, 2}));
    EXPECT_NE(texts.shorts[0].textClass, TextTypeDropped);
    EXPECT_EQ(Name(1), u"");
    // The leading colons reach the global function; inside the test the bare name means the
    // fixture class.
    EXPECT_EQ(::BaseStaves().entries[2].tablature, 1);
    EXPECT_FALSE(Interpretation().HandwritingBarActive) << "the caller's state stands again";
}

TEST_F(BaseStaves, LettersCompareWithoutCase)
{
    int32_t a = 0, b = 0;
    // The dash is passed over, which moves the first position to 1, where the letter stands.
    EXPECT_EQ(CompareInitialLetters(u"-a", 2, a, u"A", 1, b), 0);
    EXPECT_EQ(a, 1);
    // The position is set to 0 within the call because the comparison may have moved it. A text
    // without letters answers with a line feed.
    EXPECT_EQ(NextLetterOfText(u"12", 2, b = 0), u'\n');
}

}  // namespace
