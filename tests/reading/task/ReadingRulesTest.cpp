// The reading run's arithmetic: resolution guess, system renumbering, languages, progress figures,
// the page's place in the score and the stored stave entry.
#include "reading/task/ReadingTask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReadingRules, LowResolutionGuess)
{
    TStaveRecord stave;
    stave.top = 100;
    stave.bottom = 171;  // 71 pixels top line to bottom line
    const int32_t mean = StandInReadingStages().meanStaveHeight(&stave, 1, 300);
    EXPECT_EQ(mean, 60);
    TStaveRecord percussion = stave;
    percussion.kind = 2;
    const struct {
        int32_t stored, mean, expected;
    } cases[] = {
        {72, mean, 300},   // 60 / (254/300) x 25.4 / 6 + 0.5 = 300.5
        {198, mean, 198},  // above 197 dpi the stored one stands
        {197, 0, 197},     // no five-line stave: the stored one
        {50, 0, 300},      // ... unless it is out of range
        {0, 0, 300},
        {72, 10, 100},     // the guess stays within 100-1,200
        {72, 255, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(ReadingResolution(c.stored, c.mean), c.expected);
    }
    EXPECT_EQ(StandInReadingStages().meanStaveHeight(&percussion, 1, 300), 0);
}

TEST(ReadingRules, StoredSystemsAreRenumberedInOrder)
{
    StaffEntry entries[5];
    const int16_t old[5] = {3, 3, 7, 7, 9}, expected[5] = {0, 0, 1, 1, 2};
    for (int i = 0; i < 5; ++i)
        entries[i].system = old[i];
    RenumberStoredSystems(entries, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(entries[i].system, expected[i]) << i;
}

TEST(ReadingRules, EngineLanguages)
{
    const struct {
        int32_t code;
        const char* name;
    } cases[] = {{0, "English"}, {1, "German"}, {2, "French"}, {3, "Spanish"}, {4, "Italian"}, {5, "English"},
                 {6, "English"}, {7, "Danish"}, {8, "English"}, {9, "Dutch"},   {103, "Latin"}, {-1, "English"}};
    for (const auto& c : cases)
        EXPECT_EQ(std::string(ReadingLanguageName(c.code)), c.name) << c.code;
}

TEST(ReadingRules, ProgressFigures)
{
    // 3 systems (last 2), 9 staves, every option on: 6 + 3 + 18 + 9 + 9 + 3 = 48.
    ReadingProgressFigures f = ReadingProgressFor(2, 9, true, true, true);
    EXPECT_EQ(f.total, 240);
    EXPECT_EQ(f.count, 193);
    f = ReadingProgressFor(2, 9, false, false, false);  // 27
    EXPECT_EQ(f.total, 135);
    EXPECT_EQ(f.count, 109);
}

TEST(ReadingRules, ProgressCounts)
{
    ReadingRun.ProgressTotal = 240;
    ReadingRun.ProgressSuppressed = 1;  // counts change, nothing is posted
    PostReadProgress(50);
    EXPECT_EQ(ReadingRun.ProgressCount.load(), 120);
    PostReadProgress(-1);
    EXPECT_EQ(ReadingRun.ProgressCount.load(), 121);
    PostHandwritingProgress(50);  // 66 + 34 x 50 / 100 = 83 percent
    EXPECT_EQ(ReadingRun.ProgressCount.load(), 240 * 83 / 100);
    ReadingRun.ProgressSuppressed = 0;
}

TEST(ReadingRules, PlaceOfThePageInTheScore)
{
    const struct {
        uint32_t flags;
        int32_t scorePages, expected;
    } cases[] = {
        {0, 7, 8},
        {0x80u | (3u << 16), 7, 3},
        {0x80u | (12u << 16), 7, 8},  // clamped to the end
        {0x80u, 7, 8},                // below 1: the end
        {3u << 16, 7, 8},             // no placement stored
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScorePositionOfPage(c.flags, c.scorePages), c.expected) << std::hex << c.flags;
}

TEST(ReadingRules, StoredEntryKeepsEveryFieldItHasRoomFor)
{
    TStaveRecord r;
    r.left = 11, r.right = 900, r.top = 40, r.bottom = 88, r.lineCount = 6, r.thickness = 3, r.skew = -41;
    r.system = 2, r.systemIndex = 5, r.midX = 455, r.midY = 42, r.rightY = 44, r.kind = 1, r.spacing = 12.5;
    r.gapStart = 300, r.gapEnd = 340;
    StaffEntry e;
    e.positionInSystem = 9;
    e.oneLineSpacing = 4;
    StaveRecordToEntry(r, &e);
    EXPECT_EQ(e.positionInSystem, 9);  // fields without a counterpart keep their values
    EXPECT_EQ(e.oneLineSpacing, 4);
    TStaveRecord back;
    back.thickness = 2;
    back.skew = 7;
    StaveEntryToRecord(e, &back);
    EXPECT_EQ(back.left, 11);
    EXPECT_EQ(back.right, 900);
    EXPECT_EQ(back.top, 40);
    EXPECT_EQ(back.bottom, 88);
    EXPECT_EQ(back.lineCount, 6);
    EXPECT_EQ(back.system, 2);
    EXPECT_EQ(back.midX, 455);
    EXPECT_EQ(back.midY, 42);
    EXPECT_EQ(back.rightY, 44);
    EXPECT_EQ(back.kind, 1);
    EXPECT_EQ(back.spacing, 12.5);
    EXPECT_EQ(back.gapStart, 300);
    EXPECT_EQ(back.gapEnd, 340);
    EXPECT_EQ(back.thickness, 2);  // not stored: the record keeps its own
    EXPECT_EQ(back.skew, 7);
}

}  // namespace

TEST(ReadingRules, ScoreNameFromThePageName)
{
    struct Case {
        std::u16string leaf, name;
    };
    const Case cases[] = {
        // The prefix is the default page names' "Score " (with its space).
        {u"Score 12, Page 3", u"Score 12"},     // the prefix and its digits, the rest cut
        {u"Score ", u"Score "},
        {u"Nocturne page 3.tif", u"Nocturne"},  // numbering and the page word cleaned away
        {u"Etude_07.png", u"Etude"},
        {u"Score 7b.tif", u"Score 7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScoreNameFromPage(c.leaf.c_str()), c.name) << std::string(c.leaf.begin(), c.leaf.end());
}
