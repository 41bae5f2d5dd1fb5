/*
 * Checks how page units become device units and how drawn items leave their boxes in shared tables
 * that later steps read: the screen item table, the extents of each staff row and the column
 * extents. The fixture clears these globals, sets a zoom of 1 and gives each test its own page.
 * Drawing calls go to a recording layer, so a test can compare their names, order and arguments.
 */
#include "RecordingLayer.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <memory>

namespace {
class ScoreCoordinates : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScorePrimitives();
        ResetScoreView();
        OutputZoom = 1.0;   // one page unit per pixel
        ClearScreenItemTable();
        ClearColumnExtents();
        StaffRowsOutOfRange = 0;
        // The extents start inside out, so the first box put in a row sets both its top and its
        // bottom.
        for (int r = 0; r < StaffRowCapacity; ++r) StaffRowTop[r] = 10000, StaffRowBottom[r] = -10000;
        OutputScoreSpacing = {};
        std::fill(std::begin(StaffTabFlags), std::end(StaffTabFlags), 0);
        InstallRecordingLayer();
        page = std::make_unique<PageData>();
    }
    void TearDown() override { ResetScoreDrawingLayer(); ResetScorePrimitives(); }
    std::unique_ptr<PageData> page;
};
}

TEST_F(ScoreCoordinates, ScaleToDeviceRoundsHalfAwayFromZero)
{
    struct Case { bool print; double v; int expected; };
    // Printing multiplies by 16: 0.5 becomes 8, and -0.03125 becomes -0.5, which rounds away from
    // zero to -1.
    for (const Case& c : {Case{false, -0.5, -1}, Case{false, 0.49, 0}, Case{false, 0.5, 1}, Case{false, -1.49, -1},
                          Case{true, 0.5, 8}, Case{true, -0.03125, -1}, Case{true, 2.0, 32}}) {
        PrintPass = c.print;
        EXPECT_EQ(ScaleToDevice(c.v), c.expected) << c.v << " print " << c.print;
    }
}

TEST_F(ScoreCoordinates, DeviceConversionsFollowZoomAndOutputScale)
{
    OutputZoom = 2.0;
    // 10.3 * 2 = 20.6 rounds to 21, and its negative to -21, so both sides of the origin are
    // alike.
    EXPECT_EQ(ScoreToDeviceX(10.3), 21);
    EXPECT_EQ(ScoreToDeviceY(-10.3), -21);
    EXPECT_EQ(ScoreLengthToDevice(1.5), 3);
    PrintPass = true;
    // Zoom and print scale multiply: 1 * 2 * 16 = 32.
    EXPECT_EQ(ScoreToDeviceX(1.0), 32);
}

TEST_F(ScoreCoordinates, ThinBoxesAreWidenedAndRowsTakeThemIn)
{
    // The arguments run x1, x2, y1, y2, row, staff, offset. Both sides have no extent, so each far
    // edge moves out by 2.
    AddScreenItemBox(100, 100, 50, 50, 2, 1, 7);
    ASSERT_EQ(ScreenItemCount, 1);
    const ScreenItemBox& b = ScreenItemTable[0];
    EXPECT_EQ(b.x2, 102);
    EXPECT_EQ(b.y2, 52);
    EXPECT_EQ(b.staff, 1);
    EXPECT_EQ(b.offset, 7);
    // A row reaches one unit beyond its boxes: 50 - 1 = 49 above and 52 + 1 = 53 below.
    EXPECT_EQ(StaffRowTop[2], 49);
    EXPECT_EQ(StaffRowBottom[2], 53);
    // A negative row widens nothing.
    AddScreenItemBox(0, 10, 1, 500, -1, 1, 8);
    EXPECT_EQ(StaffRowBottom[2], 53);
}

TEST_F(ScoreCoordinates, CountStopsAtTheLimitAndTheLastEntryIsReused)
{
    for (int i = 0; i < ScreenItemLimit + 5; ++i) AddScreenItemBox(i % 1000, i % 1000 + 10, 5, 20, 0, 1, i);
    EXPECT_EQ(ScreenItemCount, ScreenItemLimit);
    // The count stays at the limit while later boxes overwrite the entry at that index, so it
    // holds the last call's offset, ScreenItemLimit + 4. The entry after it is never touched.
    EXPECT_EQ(ScreenItemTable[ScreenItemLimit].offset, ScreenItemLimit + 4);
    EXPECT_EQ(ScreenItemTable[ScreenItemLimit + 1].offset, 0);
}

TEST_F(ScoreCoordinates, RowsAndEntriesBeyondTheTablesAreLeftOutAndCounted)
{
    // StaffRowCapacity is the first row number past the end of the row tables.
    AddScreenItemBox(0, 10, 5, 20, StaffRowCapacity, 1, 0);
    EXPECT_EQ(StaffRowsOutOfRange, 1);
    SetScreenItemBox(0, 10, 5, 20, 0, ScreenItemCapacity);   // ignored, no overrun
    SetScreenItemBox(0, 10, 5, 20, 0, -1);
    // The box with the bad row is still stored; only the row extents leave it out.
    EXPECT_EQ(ScreenItemCount, 1);
}

TEST_F(ScoreCoordinates, OffsetBoxTurnsAReferencePointIntoABox)
{
    // Row -1 keeps the reference point itself out of the row extents.
    AddScreenItemBox(200, 200, 300, 300, -1, 3, 9);   // stored reference point (x2, y2 widened)
    OffsetScreenItemBox(250, 260, 10, -20, 1, 0);
    const ScreenItemBox& b = ScreenItemTable[0];
    // Each x is the given value less the stored one, 250 - 200 and 260 - 202; each y is the stored
    // value less the given one, 300 - 10 and 302 + 20.
    EXPECT_EQ(b.x1, 50);
    EXPECT_EQ(b.x2, 58);
    EXPECT_EQ(b.y1, 290);
    EXPECT_EQ(b.y2, 322);
    EXPECT_EQ(b.row, 1);
    EXPECT_EQ(b.staff, 3);
    EXPECT_EQ(StaffRowTop[1], 289);
}

TEST_F(ScoreCoordinates, ColumnExtentsKeepTheLargestX)
{
    std::int32_t column = 0;
    std::int32_t x = 120;
    TrackColumnExtent(x, 3, column, page.get());
    EXPECT_EQ(column, 1);
    column = 0;
    x = 100;
    TrackColumnExtent(x, 3, column, page.get());
    // The column already reaches 120, so the smaller 100 is raised to it through the reference.
    EXPECT_EQ(x, 120);
    column = ColumnExtentColumns;   // past the table: counted, not written
    TrackColumnExtent(x, 3, column, page.get());
    EXPECT_EQ(ColumnExtentsOutOfRange, 1);
    page->rectangleCount = 1;   // a scanned layout gives the columns
    column = 0;
    x = 5;
    TrackColumnExtent(x, 3, column, page.get());
    EXPECT_EQ(x, 5);
    EXPECT_EQ(column, 0);
}

TEST_F(ScoreCoordinates, PlacementIsScaledAndTabHeightsStretched)
{
    std::int32_t l = -1, r = -1, t = -1, b = -1;
    // With no rectangles on the page the outputs keep their old values, unlike an index past the
    // end, which sets them to 0.
    EXPECT_FALSE(GetItemPlacement(0, 1, 0, l, r, t, b, page.get()));
    EXPECT_EQ(l, -1);
    page->rectangleCount = 2;
    page->rectangles[1][0] = 100, page->rectangles[1][1] = 150, page->rectangles[1][2] = 40, page->rectangles[1][3] = 70;
    OutputScoreSpacing = {50.0, 200.0};
    ASSERT_TRUE(GetItemPlacement(1, 1, 0, l, r, t, b, page.get()));
    // The spacing is in percent, across then down: 100 and 150 are halved, 40 and 70 doubled.
    EXPECT_EQ(l, 50);
    EXPECT_EQ(r, 75);
    EXPECT_EQ(t, 80);
    EXPECT_EQ(b, 140);
    StaffTabFlags[1] = 1;
    ASSERT_TRUE(GetItemPlacement(1, 1, 100, l, r, t, b, page.get()));
    // The division drops its fraction towards zero: -80 / 3 gives -26, hence 74, and 160 / 3 gives
    // 53, hence 153.
    EXPECT_EQ(t, 74);    // 100 + (80 - 100) * 4 / 3
    EXPECT_EQ(b, 153);
    EXPECT_FALSE(GetItemPlacement(5, 1, 0, l, r, t, b, page.get()));
    EXPECT_EQ(l + r + t + b, 0);
}

TEST_F(ScoreCoordinates, ItemLeftOfItsPredecessorSharesItsColumn)
{
    page->rectangleCount = 2;
    page->staffCount = 1;
    page->rectangles[0][0] = 200, page->rectangles[0][1] = 210;
    page->rectangles[1][0] = 150, page->rectangles[1][1] = 170;
    const std::uint8_t note[2] = {0x04, 0};
    const std::uint8_t clef[2] = {0x01, 0};
    std::int32_t index = 0, x = 0;
    MapItemColumnX(index, x, clef, nullptr, 0, page.get());
    EXPECT_EQ(x, 200);
    EXPECT_EQ(index, 1);
    // The clef's drawn box also starts at 200, the x that the note has to take over.
    AddScreenItemBox(200, 210, 10, 20, 0, 1, 0);
    MapItemColumnX(index, x, note, clef, 0, page.get());
    EXPECT_EQ(x, 200);
    // The page's own table is rewritten: the left edge moves from 150 to 200 and the right edge
    // becomes 200 + 20.
    EXPECT_EQ(page->rectangles[1][0], 200);
    EXPECT_EQ(page->rectangles[1][1], 220);   // width kept
}

TEST_F(ScoreCoordinates, WrappersDrawNothingInAMeasuringPass)
{
    MeasuringPass = true;
    DrawScoreLineRel(0, 0, 10, 0, 0.4);
    FillScoreRect(0, 0, 10, -10);
    DrawCircleOutline(0, 0, 4);
    EXPECT_TRUE(RecordedCalls().empty());
    MeasuringPass = false;
    DrawScoreLineRel(3, -4, 10, 0, 0.4);
    // A relative line takes two calls, first to its start and then by its offset, so their order
    // matters.
    ASSERT_EQ(RecordedCalls().size(), 2u);
    EXPECT_EQ(RecordedCalls()[0].name, "MoveTo");
    EXPECT_EQ(RecordedCalls()[0].args, (std::vector<int>{3, -4}));
    EXPECT_EQ(RecordedCalls()[1].name, "LineBy");
    EXPECT_EQ(RecordedCalls()[1].args, (std::vector<int>{10, 0, 1, 0, 2}));
}
