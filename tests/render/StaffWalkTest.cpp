#include "RenderTestState.h"
#include "StreamBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {
class StaffWalk : public render_test::RecordingTest {
protected:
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

TEST_F(StaffWalk, CollectingModeGivesEveryBoxAndDrawsNothing)
{
    TestPage p({StreamBuilder{}, staff(100, 3), staff(180, 2)});
    DrawScoreStaves(callFor(p));
    const std::vector<ScreenItemBox> drawn(ScreenItemTable, ScreenItemTable + ScreenItemCount);
    RecordedCalls().clear();
    struct Case {
        std::int32_t capacity, given;
    };
    for (Case c : {Case{64, 9}, Case{4, 4}, Case{0, 0}}) {
        std::vector<ScreenItemBox> boxes(std::max(1, c.capacity));
        std::int32_t count = -1;
        StaffWalkCall call = callFor(p);
        call.glyphBoxes = boxes.data();
        call.glyphBoxCapacity = c.capacity;
        call.glyphBoxCount = &count;
        ASSERT_TRUE(DrawScoreStaves(call));
        EXPECT_EQ(count, c.given);
        for (std::int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(boxes[i].x1, drawn[i].x1) << i;
            EXPECT_EQ(boxes[i].y2, drawn[i].y2) << i;
            EXPECT_EQ(boxes[i].staff, drawn[i].staff) << i;
        }
    }
    EXPECT_EQ(drawn.size(), 9u);   // one box per note, record and break of the page
    // Colours may be chosen; nothing is drawn.
    for (const RecordedCall& c : RecordedCalls())
        EXPECT_EQ(c.name, "Colour");
    EXPECT_FALSE(MeasuringPass);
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

// On a page laid out like its scan the staff table gives each staff's length: its right end moved
// into the frame of the placement entries (twice the page's x origin further left: the table is
// kept from the origin, the entries from the page's corner less the origin), at the spacing
// percentage, the longest of the rows of its system; a staff that takes the system's left edge
// keeps that length. Without a scanned layout the page width decides.
TEST_F(StaffWalk, StaffLengthComesFromThePageStaffTable)
{
    TestPage p({StreamBuilder{}, staff(100, 1), staff(180, 1)});
    p.page.rectangleCount = 4;
    p.page.pageOffsetX = 20;
    p.page.staffTableCount = 2;
    p.page.staves[0].right = 500;
    p.page.staves[1].right = 540;
    p.page.staves[0].system = p.page.staves[1].system = 0;
    OutputScoreSpacing.horizontal = 50;
    DrawScoreStaves(callFor(p));
    ASSERT_EQ(StaffRowCount, 2);
    EXPECT_EQ(StaffRowTables.right[0], 40 + (540 - 40) / 2 - 40);
    EXPECT_EQ(StaffRowTables.right[1], StaffRowTables.right[0]);

    // A row of another system counts for nothing.
    p.page.staves[1].system = 1;
    DrawScoreStaves(callFor(p));
    EXPECT_EQ(StaffRowTables.right[0], 40 + (500 - 40) / 2 - 40);

    // In the handwriting view an open right end only keeps the length at 100 or more.
    p.page.staves[0].right = 0x7FFF;
    StaffWalkCall handwriting = callFor(p);
    handwriting.handwriting = true;
    DrawScoreStaves(handwriting);
    EXPECT_EQ(StaffRowTables.right[0] - StaffRowTables.left[0], 100);

    p.page.rectangleCount = 0;
    DrawScoreStaves(callFor(p));
    EXPECT_EQ(StaffRowTables.right[0], 600 - 40);
}

// In performance mode the rows off the current screen are laid out and boxed exactly as on it,
// but their items reach no drawing call.
TEST_F(StaffWalk, PerformanceScreenDrawsOnlyItsRows)
{
    TestPage p({StreamBuilder{}, staff(100, 3), staff(180, 2)});
    StaffWalkCall call = callFor(p);
    call.finalPass = true;   // no staff lines: only the items' own drawing is recorded
    DrawScoreStaves(call);
    const std::vector<ScreenItemBox> allDrawn(ScreenItemTable, ScreenItemTable + ScreenItemCount);
    const int allHeads = count("Text");
    ASSERT_EQ(allHeads, 5);

    PerformanceModeOn = true;
    for (int screen : {0, 1}) {
        EditorDrawState.performanceFirstRow = EditorDrawState.performanceLastRow = screen;
        RecordedCalls().clear();
        names = 0;
        DrawScoreStaves(call);
        EXPECT_EQ(count("Text"), screen == 0 ? 3 : 2);
        ASSERT_EQ(ScreenItemCount, int(allDrawn.size()));
        for (int i = 0; i < ScreenItemCount; ++i) {
            EXPECT_EQ(ScreenItemTable[i].x1, allDrawn[i].x1) << i;
            EXPECT_EQ(ScreenItemTable[i].y1, allDrawn[i].y1) << i;
            EXPECT_EQ(ScreenItemTable[i].row, allDrawn[i].row) << i;
        }
    }
}

// The time signature in force runs on from row to row; a row that shows nothing of its staff
// (a hidden staff, a system break at the start of the staff's part or right after another)
// leaves the one in force where the previous row ended.
TEST_F(StaffWalk, TimeSignatureInForceIsCarriedAcrossSystems)
{
    struct Case {
        const char* what;
        bool hideSecond;
        int expectedNumerator;
    };
    for (const Case& c : {Case{"visible", false, 6}, Case{"hidden", true, 3}}) {
        StreamBuilder first;
        first.StaffRecord(40, 100).Time(3, 5).Note({16}).SystemBreak();
        StreamBuilder second;
        second.StaffRecord(40, 180).Time(6, 4).Note({16}).SystemBreak();
        TestPage p({StreamBuilder{}, first, second});
        std::fill(std::begin(HiddenStaffFlag), std::end(HiddenStaffFlag), 0);
        HiddenStaffFlag[2] = c.hideSecond;
        DrawScoreStaves(callFor(p));
        EXPECT_EQ(TimeSignatureAfterWalk.numerator, c.expectedNumerator) << c.what;
    }

    // The second system's staff holds a time signature and two system breaks in a row.
    StreamBuilder b;
    b.StaffRecord(40, 100).Time(3, 5).Note({16}).SystemBreak();
    b.StaffRecord(40, 200).Time(2, 5).SystemBreak().SystemBreak();
    TestPage p({StreamBuilder{}, b});
    DrawScoreStaves(callFor(p));
    EXPECT_EQ(TimeSignatureAfterWalk.numerator, 2);
    EXPECT_EQ(StaffRowCount, 2);

    TestPage none({StreamBuilder{}, staff(100, 1)});
    DrawScoreStaves(callFor(none));
    EXPECT_EQ(TimeSignatureAfterWalk.numerator, -1);
}
