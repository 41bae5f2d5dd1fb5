#include "RecordingLayer.h"
#include "StreamBuilder.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {
class StaffWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScorePrimitives();
        ClearColumnExtents();
        ResetScoreView();
        OutputZoom = 1.0;
        ResetScoreStreamState();
        ResetSystemBoxTrackers();
        std::fill(std::begin(HiddenStaffFlag), std::end(HiddenStaffFlag), 0);
        std::fill(std::begin(StaffNameTable), std::end(StaffNameTable), StaffNameRow{});
        for (int s = 0; s < 68; ++s) StaffLineCount[s] = 5;
        StaffWalkOverflows = 0;
        InstallRecordingLayer();
    }
    void TearDown() override { ResetScoreDrawingLayer(); ResetScorePrimitives(); ResetScoreStreamState(); }

    static StreamBuilder staff(int y, int notes)
    {
        StreamBuilder b;
        b.StaffRecord(40, y);
        for (int i = 0; i < notes; ++i) b.Note({16 + i});
        b.SystemBreak();
        return b;
    }
    static int count(const char* name)
    {
        return static_cast<int>(std::count_if(RecordedCalls().begin(), RecordedCalls().end(),
                                              [&](const RecordedCall& c) { return c.name == name; }));
    }
    std::int32_t names = 0;
    bool namesChanged = false;
    StaffWalkCall callFor(TestPage& p)
    {
        StaffWalkCall c;
        c.page = &p.page;
        c.nameCount = &names;
        c.namesChanged = &namesChanged;
        return c;
    }
};
}

TEST_F(StaffWalk, EmptyPageGivesNoBoxesNoRowsAndTrue)
{
    TestPage p({StreamBuilder{}, StreamBuilder{}});
    EXPECT_TRUE(DrawScoreStaves(callFor(p)));
    EXPECT_EQ(ScreenItemCount, 0);
    EXPECT_EQ(StaffRowCount, 0);
}

TEST_F(StaffWalk, TwoStavesMakeTwoRowsWithTheirLinesAndBoxes)
{
    TestPage p({StreamBuilder{}, staff(100, 3), staff(180, 2)});
    ASSERT_TRUE(DrawScoreStaves(callFor(p)));
    EXPECT_EQ(StaffRowCount, 2);
    EXPECT_EQ(ScreenItemCount, 1 + 3 + 1 + 1 + 2 + 1);
    EXPECT_EQ(StaffRowTables.middle[0], 112);
    EXPECT_EQ(StaffRowTables.middle[1], 192);
    EXPECT_EQ(StaffRowTables.left[0], 40);
    EXPECT_EQ(StaffRowTables.right[0], 560);   // page width − 40
    EXPECT_EQ(StaffRowTop[0], 72);
    // Five lines per staff plus the system's opening line joining the second staff.
    EXPECT_EQ(count("LineBy"), 11);
    EXPECT_EQ(names, 2);
    EXPECT_TRUE(namesChanged);
    EXPECT_EQ(StaffNameTable[1].staff, 2);
    EXPECT_EQ(SystemBoxTrackers.top, 100);
    EXPECT_EQ(SystemBoxTrackers.bottom, 204);
    // Notes are boxed in walk order on their staff, the staff record's box left of the page.
    EXPECT_EQ(ScreenItemTable[0].x1, -50);
    EXPECT_EQ(ScreenItemTable[1].staff, 1);
    EXPECT_LT(ScreenItemTable[1].x1, ScreenItemTable[2].x1);
}

TEST_F(StaffWalk, MeasuringPassDrawsNothingButLaysOutTheSame)
{
    TestPage p({StreamBuilder{}, staff(100, 3), staff(180, 2)});
    MeasuringPass = true;
    DrawScoreStaves(callFor(p));
    MeasuringPass = false;
    EXPECT_EQ(count("LineBy") + count("FilledRect") + count("MoveTo"), 0);
    const int measured = ScreenItemCount;
    const std::int32_t middle = StaffRowTables.middle[1];
    names = 0;
    namesChanged = false;
    DrawScoreStaves(callFor(p));
    EXPECT_EQ(ScreenItemCount, measured);
    EXPECT_EQ(StaffRowTables.middle[1], middle);
    EXPECT_FALSE(namesChanged);   // the same layout writes the same name rows
}

TEST_F(StaffWalk, HiddenStaffIsBoxedButNotDrawn)
{
    TestPage p({StreamBuilder{}, staff(100, 3), staff(180, 2)});
    HiddenStaffFlag[2] = 1;
    DrawScoreStaves(callFor(p));
    EXPECT_EQ(StaffRowCount, 1);
    EXPECT_EQ(names, 1);
    EXPECT_EQ(count("LineBy"), 5);
    EXPECT_EQ(ScreenItemCount, 9);
    EXPECT_EQ(ScreenItemTable[6].staff, -1);
}

TEST_F(StaffWalk, BaseStaffComesAfterTheOthersAndOneToThreeLinesAreDoubleSpaced)
{
    StaffLineCount[0] = 1;
    TestPage p({staff(300, 1), staff(100, 2)});
    DrawScoreStaves(callFor(p));
    EXPECT_EQ(StaffRowCount, 2);
    EXPECT_EQ(StaffRowTables.middle[0], 112);
    EXPECT_EQ(StaffRowTables.middle[1], 300);   // one line: height 0
    StaffLineCount[0] = 3;
    names = 0;
    DrawScoreStaves(callFor(p));
    EXPECT_EQ(StaffRowTables.middle[1], 312);   // (3 − 1) × 2 × 6 high
}

TEST_F(StaffWalk, DamagedStreamEndsItsStaffInsteadOfLooping)
{
    StreamBuilder b = staff(100, 2);
    b.bytes.push_back(0x07);   // a text item whose length runs past the end
    b.bytes.push_back(0x7F);
    TestPage p({StreamBuilder{}, b});
    EXPECT_TRUE(DrawScoreStaves(callFor(p)));
    EXPECT_EQ(StaffRowCount, 1);
}
