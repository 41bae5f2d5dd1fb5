/*
 * Drives the rescore dialog's logic without opening a dialog. The rows, their count, the
 * orientation and the paper choice are globals that the calls change in place, so each test starts
 * from a refilled table and its steps build on one another. Clicks and moves edit the rows,
 * accepting hands them to a callback, and rebuilding fills them through an installable hook.
 */
#include "editor/RescoreDialog.h"

#include <gtest/gtest.h>

namespace {

class RescoreDialogTest : public testing::Test {
protected:
    void SetUp() override { Fill({1, 1, 1, 1, 1}); }
    void TearDown() override
    {
        // The row contents stay behind; a count of 0 puts them out of use until the next Fill.
        RescoreRowCount = 0;
        RescoreLandscape = false;
        RescorePaperIndex = 0;
    }
    // Each value is a bit mask of a stave's voices, bit 0 for voice 1. Staves are numbered from 1
    // and named A, B, C and so on, and every available voice starts out chosen.
    static void Fill(const std::vector<std::uint8_t>& available)
    {
        RescoreRowCount = static_cast<std::int32_t>(available.size());
        for (std::size_t r = 0; r < available.size(); ++r) {
            // Clears what an earlier test left in the row, such as its flags, which the lines
            // below do not set.
            RescoreRows[r] = RescoreRow{};
            RescoreRows[r].stave = static_cast<std::int32_t>(r + 1);
            RescoreRows[r].chosenVoices = RescoreRows[r].availableVoices = available[r];
            RescoreRows[r].name[0] = static_cast<TCHAR>(u'A' + r);
        }
    }
};

}   // namespace

TEST_F(RescoreDialogTest, MoveButtonsNeedOneStaveWithRoomToMove)
{
    struct Case { std::vector<bool> selected; bool up, down; } cases[] = {
        {{true, false, false, false, false}, false, true},
        {{false, false, true, false, false}, true, true},
        {{false, false, false, false, true}, true, false},
        {{true, true, false, false, false}, false, false},
        {{false, false, false, false, false}, false, false},
    };
    for (const Case& c : cases) {
        const RescoreMoveButtons b = RescoreMoveButtonsFor(c.selected);
        EXPECT_EQ(b.up, c.up);
        EXPECT_EQ(b.down, c.down);
    }
    Fill({1});
    const RescoreMoveButtons one = RescoreMoveButtonsFor({true});
    EXPECT_FALSE(one.up);
    EXPECT_FALSE(one.down);
}

TEST_F(RescoreDialogTest, BottomSwapsWithTheLastStave)
{
    // A move swaps two rows and returns the row where the stave now stands; the staves between
    // keep their places.
    EXPECT_EQ(RescoreMove(0, RescoreStepBottom), 4);
    const int order[] = {5, 2, 3, 4, 1};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(RescoreRows[r].stave, order[r]) << r;
    EXPECT_EQ(RescoreMove(3, RescoreStepUpMore), 0);   // clamped to the top
    // Rows 3 and 0 changed places, so 5, 2, 3, 4, 1 became 4, 2, 3, 5, 1.
    EXPECT_EQ(RescoreRows[0].stave, 4);
    EXPECT_EQ(RescoreRows[3].stave, 5);
    EXPECT_EQ(RescoreMove(0, RescoreStepTop), 0);
    EXPECT_EQ(RescoreRows[0].stave, 4);
    EXPECT_EQ(RescoreMove(-1, RescoreStepDown), -1);   // no selection moves nothing
}

TEST_F(RescoreDialogTest, VoiceCellsToggleOnlyAvailableVoices)
{
    Fill({0b0001, 0b0111});
    // Column 0 is the name and columns 1 upwards are the voices; the row follows, then the
    // selection.
    EXPECT_TRUE(RescoreClick(2, 0, {true, true}));   // voice 2 of a stave with voice 1 only
    EXPECT_EQ(RescoreRows[0].chosenVoices, 0b0001);
    EXPECT_TRUE(RescoreClick(2, 1, {true, true}));
    // 0b0111 without bit 1 is 0b0101; the same click again restores it.
    EXPECT_EQ(RescoreRows[1].chosenVoices, 0b0101);
    EXPECT_TRUE(RescoreClick(2, 1, {true, true}));
    EXPECT_EQ(RescoreRows[1].chosenVoices, 0b0111);
    EXPECT_TRUE(RescoreClick(1, 0, {true, true}));   // the last voice off: the stave is left out
    EXPECT_EQ(RescoreSelection(), (std::vector<bool>{false, true}));
    // With this flag set, the click returns false, the voices stay as they were and the title
    // gains a suffix.
    RescoreRows[1].flags = 1;
    EXPECT_FALSE(RescoreClick(1, 1, {false, true}));
    EXPECT_EQ(RescoreRows[1].chosenVoices, 0b0111);
    EXPECT_EQ(RescoreRowTitle(RescoreRows[1]), u"B (Bad Timing)");
    EXPECT_TRUE(RescoreClick(3, 7, {}));              // outside the rows: nothing
}

TEST_F(RescoreDialogTest, ClickingANameKeepsOnlyTheSelectedStaves)
{
    Fill({0b0011, 0b0001, 0b0001});
    RescoreRows[1].chosenVoices = 0;
    // Row 0 is not selected and loses its voices, although the click falls on row 1.
    EXPECT_TRUE(RescoreClick(0, 1, {false, true, true}));
    EXPECT_EQ(RescoreRows[0].chosenVoices, 0);
    EXPECT_EQ(RescoreRows[1].chosenVoices, 0b0001);   // taken back with all its voices
    EXPECT_EQ(RescoreRows[2].chosenVoices, 0b0001);
}

TEST_F(RescoreDialogTest, OkWithEveryStaveLeftOutKeepsTheSheetOpen)
{
    int calls = 0;
    float width = 0, height = 0;
    const RescoreAction rescore = [&](RescoreRow*, std::int32_t count, float w, float h, bool portrait) {
        ++calls;
        width = w;
        height = h;
        return count == 5 && !portrait;
    };
    for (int r = 0; r < 5; ++r)
        RescoreRows[r].chosenVoices = 0;
    EXPECT_FALSE(RescoreAccept(false, 4, rescore));
    EXPECT_EQ(calls, 0);
    // The orientation and paper are stored even when the sheet stays open.
    EXPECT_TRUE(RescoreLandscape);
    EXPECT_EQ(RescorePaperIndex, 4);
    RescoreRows[2].chosenVoices = 1;
    // One chosen voice is enough. The callback still gets all five rows, not just the chosen one,
    // and its result is what comes back.
    EXPECT_TRUE(RescoreAccept(false, 2, rescore));
    EXPECT_EQ(calls, 1);
    // The sizes arrive with the width the smaller even for landscape; only the portrait flag tells
    // the orientation.
    EXPECT_FLOAT_EQ(width, 5.83f);
    EXPECT_FLOAT_EQ(height, 8.27f);
}

TEST_F(RescoreDialogTest, RebuildingTheRowsStartsEmptyAndKeepsToTheTable)
{
    RebuildRescoreRows();
    EXPECT_EQ(RescoreRowCount, 0) << "no stave namer: no rows";
    std::int32_t countSeen = -1;
    RescoreHooks().nameStaves = [&countSeen] {
        countSeen = RescoreRowCount;
        RescoreRowCount = 1000;
    };
    RebuildRescoreRows();
    // The count was already 0 when the hook ran, so a hook may append from the start; its 1000 is
    // then cut to the table's capacity.
    EXPECT_EQ(countSeen, 0);
    EXPECT_EQ(RescoreRowCount, RescoreRowCapacity);
    // The hook holds a reference to the local countSeen, so it must be removed before this test
    // returns.
    RescoreHooks() = RescoreServices{};
}
