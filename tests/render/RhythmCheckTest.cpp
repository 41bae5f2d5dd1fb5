/*
 * Builds small staff streams in memory, hangs them in the global stream table and checks what
 * FindRhythmErrorBars makes of them. Its arguments pick the use: drawing marks, warning through a
 * dialog, or counting and collecting faults. Score has to run before a check, and a test with
 * several pages sets them up after it. The fixture owns the stream bytes while the global table
 * only points at them.
 */
#include "StreamBuilder.h"
#include "render/RhythmCheck.h"
#include "render/ScoreCoordinates.h"
#include "platform/Messages.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Kept outside the fixture because the hooks that fill them are lambdas without captures; SetUp
// empties both for each test.
std::vector<BarDurationCheck> drawnBars;
int dialogs = 0;

// Each step of the duration code doubles the length: 4 is 128 units, 5 is 256 and 7 is 1024, so
// the name fits only the default.
NoteSpec Crotchet(int voice = 0, int duration = 5)
{
    NoteSpec n;
    n.voice = voice;
    n.duration = duration;
    return n;
}

class RhythmCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetRhythmCheck();
        ResetScoreStreamState();
        ClearScreenItemTable();
        drawnBars.clear();
        dialogs = 0;
    }
    void TearDown() override
    {
        // The table holds bare pointers into streams, which dies with the fixture, so every slot
        // is cleared before another test can read it.
        for (int s = 0; s < StreamSlotCount; ++s) StaveStreamTable.data[s] = nullptr, StaveStreamTable.lengths[s] = 0;
        ResetScoreStreamState();
        ResetRhythmCheck();
        OutputPageData.staffCount = 0;
    }
    // Staff streams 1.. of the score (slot 0 stays empty), one page.
    void Score(std::vector<StreamBuilder> staves)
    {
        streams.clear();
        for (auto& b : staves) streams.push_back(b.bytes);
        // Pointers are taken only once all staves are copied; changing streams afterwards could
        // leave the table pointing at freed memory.
        for (std::size_t i = 0; i < streams.size(); ++i) {
            StaveStreamTable.data[i + 1] = streams[i].data();
            StaveStreamTable.lengths[i + 1] = static_cast<std::int32_t>(streams[i].size());
        }
        // Counts the empty slot 0 too, so one staff gives 2.
        OutputPageData.staffCount = static_cast<std::int32_t>(streams.size()) + 1;
        ScorePageCount = 1;
        CurrentScorePage = 1;
    }
    std::int32_t Faults()
    {
        std::int32_t bars = 0, faults = 0;
        bool found = false;
        RhythmFaultRecord records[RhythmFaultCapacity];
        // Passing a fault counter selects counting, which answers true even when bars are faulty;
        // -1 takes in every page.
        EXPECT_TRUE(FindRhythmErrorBars(false, &bars, &faults, &found, -1, records, nullptr));
        return faults;
    }
    std::vector<std::vector<std::uint8_t>> streams;
};
}

TEST_F(RhythmCheck, DurationsOfNotesAndRests)
{
    struct Case { std::vector<std::uint8_t> item; std::int32_t duration; };
    // A note has its duration code from bit 2 of byte 1 and its dots from bit 6; a rest has the
    // code in the high half of byte 0 and the dots in byte 1. Dots add a half, then a quarter: 256
    // + 128 = 384, + 64 = 448.
    const Case cases[] = {
        {{4, 5 << 2, 0, 0, 0}, 256},                 // crotchet
        {{4, 5 << 2 | 1 << 6, 0, 0, 0}, 384},        // dotted
        {{4, 5 << 2 | 2 << 6, 0, 0, 0}, 448},        // double-dotted
        {{4, 5 << 2, 0, 0, 4}, 0},                   // grace note
        {{5 | 7 << 4, 0}, 1024},                     // semibreve rest
        {{5 | 4 << 4, 1}, 192},                      // dotted quaver rest
        {{4, 15 << 2, 0, 0, 0}, 0x40000},            // fills the bar
    };
    // The cast makes a failure print the byte as a number instead of a character.
    for (const Case& c : cases) EXPECT_EQ(RhythmItemDuration(c.item.data()), c.duration) << int(c.item[0]);
    // 128 * 256 / 384 is 85.33, and the fraction is dropped.
    EXPECT_EQ(ScaleTupletDuration(128, 256, 384), 85);
}

TEST_F(RhythmCheck, BarsOfFourFour)
{
    struct Case { const char* what; StreamBuilder staff; std::int32_t faults; };
    std::vector<Case> cases;
    cases.push_back({"four crotchets", StreamBuilder().Time(4, 5).Note(Crotchet()).Note(Crotchet()).Note(Crotchet()).Note(Crotchet()).Bar(), 0});
    cases.push_back({"three crotchets", StreamBuilder().Time(4, 5).Note(Crotchet()).Note(Crotchet()).Note(Crotchet()).Bar(), 1});
    // One full voice is enough: voice 1 has all 1024 units, so the 768 in voice 0 are no fault.
    cases.push_back({"three crotchets over a full voice 1",
                     StreamBuilder().Time(4, 5).Note(Crotchet()).Note(Crotchet()).Note(Crotchet()).Note(Crotchet(1, 7)).Bar(), 0});
    // 768 + 256 would make 1024, so the expected fault shows that voices are not added together.
    cases.push_back({"three crotchets over one crotchet in voice 1",
                     StreamBuilder().Time(4, 5).Note(Crotchet()).Note(Crotchet()).Note(Crotchet()).Note(Crotchet(1)).Bar(), 1});
    cases.push_back({"a multi-bar rest", StreamBuilder().Time(4, 5).MultiBarRest(4).Bar(), 0});
    // The first rest fills the assumed 1024 units, the second has only 512, hence one fault.
    cases.push_back({"no time signature: 4/4", StreamBuilder().Rest(7).Bar().Rest(6).Bar(), 1});
    // Six quavers are 6 * 128 = 768 units, the same as three crotchets.
    cases.push_back({"six-eight", StreamBuilder().Time(6, 4).Note(Crotchet(0, 5)).Note(Crotchet(0, 5)).Note(Crotchet(0, 5)).Bar(), 0});
    cases.push_back({"a coda gap drops the bar", StreamBuilder().Time(4, 5).Note(Crotchet()).Bar(BarLineCodaGap >> 3), 0});
    for (Case& c : cases) {
        Score({c.staff});
        EXPECT_EQ(Faults(), c.faults) << c.what;
    }
}

TEST_F(RhythmCheck, TripletBarInTwoFourIsFull)
{
    // Three quavers scaled singly to 85 give 255, and with the crotchet 511 instead of 512; such a
    // rounding loss must not make the bar faulty.
    Score({StreamBuilder().Time(2, 5).Spanner(0, 32, 0, 3, 15).Note(Crotchet(0, 4)).Note(Crotchet(0, 4)).Note(Crotchet(0, 4))
               .Note(Crotchet()).Bar()});
    EXPECT_EQ(Faults(), 0);
}

TEST_F(RhythmCheck, EmptyBarIsFaultyOnlyWhenFaultsAreCounted)
{
    Score({StreamBuilder().Time(4, 5).Bar().Note(Crotchet()).Bar()});
    EXPECT_EQ(Faults(), 2);
    std::int32_t bars = 0;
    RhythmClients.showBTMessageDialog = [] { ++dialogs; return false; };
    // Warning mode: only the bar with one crotchet is faulty, and the user declines.
    EXPECT_FALSE(FindRhythmErrorBars(false, &bars, nullptr, nullptr, -1, nullptr, nullptr));
    EXPECT_EQ(dialogs, 1);
    // The faulty bar is the second on its page, so this 1 is the page number, not the bar's.
    EXPECT_EQ(std::u16string(BadTimingBarsText), u"1");
}

TEST_F(RhythmCheck, EightFaultyPagesListSixAndMore)
{
    StreamBuilder staff;
    staff.Time(4, 5);
    std::vector<std::int32_t> starts;
    for (int p = 0; p < 8; ++p) {
        starts.push_back(static_cast<std::int32_t>(staff.bytes.size()));
        staff.Note(Crotchet()).Bar().SystemBreak();
    }
    Score({staff});
    // Score sets the page count to 1, so this has to follow it.
    ScorePageCount = 8;
    // Page 1 starts at 0 to take in the time signature, which lies before starts[0].
    for (int p = 0; p < 8; ++p) PageStartTable[p][1] = p == 0 ? 0 : starts[p];
    RhythmClients.showBTMessageDialog = [] { ++dialogs; return true; };
    EXPECT_TRUE(FindRhythmErrorBars(false, nullptr, nullptr, nullptr, -1, nullptr, nullptr));
    EXPECT_EQ(dialogs, 1);
    TCHAR comma[16], more[32];
    getMessage("MGS_comma", comma, 16);
    getMessage("MGS_andmore", more, 32);
    std::u16string expected = u"1";
    // Pages 2 to 6 join page 1, six in all; adding to '0' works for single digits only.
    for (int p = 2; p <= 6; ++p) expected += std::u16string(comma) + char16_t(u'0' + p);
    expected += more;
    EXPECT_EQ(std::u16string(BadTimingBarsText), expected);

    // Collect mode gives every faulty bar with its page, sorted.
    RhythmFaultRecord records[RhythmFaultCapacity];
    std::int32_t faults = 0;
    EXPECT_TRUE(FindRhythmErrorBars(false, nullptr, &faults, nullptr, -1, records, nullptr));
    ASSERT_EQ(faults, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(records[i].page, i + 1);
    // One page alone.
    EXPECT_TRUE(FindRhythmErrorBars(false, nullptr, &faults, nullptr, 3, records, nullptr));
    // The counter is set afresh, not added to the 8 of the call before.
    EXPECT_EQ(faults, 1);
    EXPECT_EQ(records[0].page, 3);
}

TEST_F(RhythmCheck, SettingsOffAnswerTrueAtOnce)
{
    Score({StreamBuilder().Time(4, 5).Note(Crotchet()).Bar()});
    RhythmClients.drawBarDurationError = [](const BarDurationCheck& b) { drawnBars.push_back(b); };
    RhythmClients.showBTMessageDialog = [] { ++dialogs; return false; };
    ShowBadTimingSetting = false;
    // The lone crotchet is a fault, yet with the setting off nothing is drawn and the answer stays
    // true.
    EXPECT_TRUE(FindRhythmErrorBars(true, nullptr, nullptr, nullptr, -1, nullptr, nullptr));
    EXPECT_TRUE(drawnBars.empty());
    ShowBTWarningSetting = false;
    EXPECT_TRUE(FindRhythmErrorBars(false, nullptr, nullptr, nullptr, -1, nullptr, nullptr));
    EXPECT_EQ(dialogs, 0);
    ShowBadTimingSetting = true;
    // The warning setting is still off here, so drawing the marks does not depend on it.
    EXPECT_TRUE(FindRhythmErrorBars(true, nullptr, nullptr, nullptr, -1, nullptr, nullptr));
    ASSERT_EQ(drawnBars.size(), 1u);
    EXPECT_EQ(drawnBars[0].totals[0], 256);
    EXPECT_EQ(drawnBars[0].staff, 1);
}
