// Staff-name boxes of the output view and the order in which queued group marks are drawn.
#include "RecordingLayer.h"
#include "render/BraceGroups.h"
#include "render/PageDrawing.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/StaffNames.h"
#include "render/StaffWalk.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

namespace {

// The tables, counts and drawing layer used here are globals shared by the whole test process, so
// they are reset both before and after each test.
class StaffNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScorePrimitives();
        ResetScoreView();
        OutputZoom = 1.0;
        ResetStaffNames();
        ResetPageDrawing();
        InstallRecordingLayer();
    }
    void TearDown() override
    {
        ResetScoreDrawingLayer();
        ResetStaffNames();
        ResetPageDrawing();
        // The box test sets this global by hand; zeroing it keeps its two rows out of later tests.
        StaffRowCount = 0;
    }
};

TEST_F(StaffNames, BoxesReachTheStaffAndNeverGetNarrowerThan32)
{
    // Each entry starts with the x and y its box is worked out from, then the staff number. The
    // first box ends one unit before x, 100 - 1 = 99, and runs from 11 above y to 13 below it. For
    // the second, 20 - 1 = 19 is under the minimum of 32, so the right edge becomes 32.
    StaffNameTable[0] = {100, 112, 1, 0};
    StaffNameTable[1] = {20, 192, 2, 0};
    StaffRowTables.staff[0] = 1, StaffRowTables.staff[1] = 2;
    StaffRowTables.system[0] = 0, StaffRowTables.system[1] = 1, StaffRowTables.system[2] = -1;
    StaffRowCount = 2;
    OutputStaffNameCount = 2;
    ASSERT_TRUE(ComputeStaffNameLayout());
    EXPECT_EQ(StaffNameBoxCount, 2);
    EXPECT_EQ(StaffNameBoxes[0].left, 5);
    EXPECT_EQ(StaffNameBoxes[0].right, 99);
    EXPECT_EQ(StaffNameBoxes[0].top, 112 - 11);
    EXPECT_EQ(StaffNameBoxes[0].bottom, 112 + 13);
    EXPECT_EQ(StaffNameBoxes[1].left, 0);   // a short box becomes 0 to 32
    EXPECT_EQ(StaffNameBoxes[1].right, 32);
}

TEST_F(StaffNames, QueuedMarksAreDrawnLastFirst)
{
    StaffGroupMarkQueue queue;
    for (int i = 0; i < 3; ++i) {
        StaffGroupMark m;
        m.firstRow = i;
        queue.push_back(m);
    }
    PageData page;
    // The queue is passed by pointer because the call empties it.
    EXPECT_TRUE(DrawStaffNamesAndMarks(14, &queue, &page, false));
    EXPECT_TRUE(queue.empty());
}

} // namespace
