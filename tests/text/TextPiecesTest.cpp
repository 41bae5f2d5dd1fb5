/*
 * Draws filled rectangles on a blank page, places staves by hand, runs Findchars over them and
 * checks which pieces it reports. The results are not returned: each run leaves them in
 * FindcharsBlock and FindcharsCount, so the checks must read them before the next run. Found and
 * HasPieceAt read that shared table, and the last test converts it to TextPiece records.
 * ReadTextSetting is shared in the same way and must be back on before another test runs. The
 * stave edge and margin helpers are checked on their own, without a page.
 */
#include "SyntheticPage.h"

#include <vector>

namespace {

std::vector<TraceBox> Found()
{
    return std::vector<TraceBox>(FindcharsBlock, FindcharsBlock + FindcharsCount);
}

// Both ends count as inside, because a TraceBox's right and bottom are the last inked column and
// row, not one past them.
bool HasPieceAt(int32_t x, int32_t y)
{
    for (const TraceBox& b : Found())
        if (x >= b.left() && x <= b.right() && y >= b.top() && y <= b.bottom())
            return true;
    return false;
}

// The margin is a quarter of the stave's height, rounded, and applies to five-line stave cases
// only: 100 to 140 gives 10, while the same height with 4 or 6 lines gives 0. In the curving case
// the upper edge follows controlY up to 95, and the lower edge drops by 8 to 148, as far as
// controlThird lies below the top.
struct StaveCase {
    int16_t top, bottom, lines, controlY, controlThird;
    int32_t upper, lower, margin;
};

class StaveEdges : public testing::TestWithParam<StaveCase> {};

TEST_P(StaveEdges, UpperLowerAndMargin)
{
    const StaveCase& c = GetParam();
    StaffEntry s = Stave(10, 200, c.top, c.bottom, 0, c.lines);
    s.controlY = c.controlY, s.controlThird = c.controlThird;
    EXPECT_EQ(StaveUpperEdge(&s, 0), c.upper);
    EXPECT_EQ(StaveLowerEdge(&s, 0), c.lower);
    EXPECT_EQ(StaveTextMargin(&s, 0), c.margin);
}

INSTANTIATE_TEST_SUITE_P(Table, StaveEdges,
                         testing::Values(StaveCase{100, 140, 5, 100, 100, 100, 140, 10},
                                         StaveCase{100, 140, 4, 100, 100, 100, 140, 0},
                                         StaveCase{100, 140, 6, 100, 100, 100, 140, 0},
                                         StaveCase{100, 142, 5, 100, 100, 100, 142, 11},   // 10.5 + 0.5
                                         StaveCase{100, 141, 5, 100, 100, 100, 141, 10},   // 10.25 + 0.5
                                         StaveCase{100, 140, 5, 95, 108, 95, 148, 10},     // a curving stave
                                         StaveCase{100, 100, 1, 100, 100, 100, 100, 0}));

TEST(Findchars, NoStavesOrTinyPageGiveNoPieces)
{
    REQUIRE_MOVE_TABLE();
    SyntheticPage page(200, 200, 100);
    page.Fill(50, 50, 10, 10);
    const StaffEntry stave = Stave(20, 180, 120, 160, 0);
    EXPECT_TRUE(Findchars(page.Input(), &stave, 0));
    EXPECT_EQ(FindcharsCount, 0);
    SyntheticPage tiny(3, 3, 100);
    EXPECT_TRUE(Findchars(tiny.Input(), &stave, 1));
    EXPECT_EQ(FindcharsCount, 0);
    // The same page and stave now give one piece, so the zeros above came from the missing stave
    // and the tiny page, not from the drawing.
    EXPECT_TRUE(Findchars(page.Input(), &stave, 1));
    EXPECT_EQ(FindcharsCount, 1);
}

TEST(Findchars, ReadTextOffDoesNothing)
{
    REQUIRE_MOVE_TABLE();
    SyntheticPage page(200, 200, 100);
    page.Fill(50, 50, 10, 10);
    const StaffEntry stave = Stave(20, 180, 120, 160, 0);
    ASSERT_TRUE(Findchars(page.Input(), &stave, 1));
    ASSERT_EQ(FindcharsCount, 1);
    ReadTextSetting = false;
    // A blank page would bring the count to 0 if it were traced; a count still at 1 shows that the
    // earlier table was left alone.
    SyntheticPage empty(200, 200, 100);
    EXPECT_TRUE(Findchars(empty.Input(), &stave, 1));
    ReadTextSetting = true;
    EXPECT_EQ(FindcharsCount, 1);
}

// At namespace scope so that the progress callback can count without capturing anything.
int ProgressSteps = 0;

TEST(Findchars, FindsPiecesAboveBetweenBelowAndLeftOfStaves)
{
    REQUIRE_MOVE_TABLE();
    SyntheticPage page(800, 600, 100);
    page.Fill(300, 80, 10, 15);    // above the first stave
    page.Fill(300, 220, 10, 15);   // between the staves of the first system
    page.Fill(300, 340, 10, 15);   // between the systems
    page.Fill(300, 500, 10, 15);   // below the last stave
    page.Fill(80, 165, 30, 12);    // left of the first system
    page.Fill(80, 410, 30, 12);    // left of the second
    // The last argument is the system: the first two staves share system 0, so rows 190 to 260 lie
    // inside a system and rows 300 to 400 between two.
    const StaffEntry staves[] = {Stave(150, 700, 150, 190, 0), Stave(150, 700, 260, 300, 0), Stave(150, 700, 400, 440, 1)};
    ProgressSteps = 0;
    ASSERT_TRUE(Findchars(page.Input([] { ++ProgressSteps; }), staves, 3));
    EXPECT_EQ(FindcharsCount, 6);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{300, 80}, {300, 220}, {300, 340}, {300, 500}, {80, 165}, {80, 410}})
        EXPECT_TRUE(HasPieceAt(x + 2, y + 2)) << x << "," << y;
    const TraceBox first = Found()[0];
    EXPECT_EQ(first.left(), 300);
    // Inclusive edges: 10 columns from 300 end at 309, and 15 rows from 80 end at 94.
    EXPECT_EQ(first.right(), 309);
    EXPECT_EQ(first.top(), 80);
    EXPECT_EQ(first.bottom(), 94);
    EXPECT_EQ(ProgressSteps, 2);
}

struct BorderCase {
    bool border;
    int32_t blobX;
    bool found;
};

class LeftBound : public testing::TestWithParam<BorderCase> {};

// Going left from a quarter inch before the staves in steps of 8 columns, the first byte column
// with ink in more than 30 percent of the rows sets the bound 8 columns right of the tested column.
TEST_P(LeftBound, BlackScanBorderMovesTheBound)
{
    REQUIRE_MOVE_TABLE();
    const BorderCase& c = GetParam();
    SyntheticPage page(400, 200, 100);
    if (c.border)
        page.Fill(0, 0, 16, 200);
    // The blob inks 10 of the 200 rows, 5 percent, so it stays well under the 30 percent that
    // marks a border.
    page.Fill(c.blobX, 50, 3, 10);
    // At 100 dpi a quarter inch is 25 columns, so a left edge of 150 puts the first tested column
    // at 125.
    const StaffEntry stave = Stave(150, 350, 120, 160, 0);
    ASSERT_TRUE(Findchars(page.Input(), &stave, 1));
    EXPECT_EQ(HasPieceAt(c.blobX + 1, 55), c.found);
}

// The tested columns are 125, 117, ..., 13: column 13 sees the border, so the bound is 21 (the
// tracer walks round a blob on the paper beside it, so ink at 22 is still too close).
INSTANTIATE_TEST_SUITE_P(Table, LeftBound,
                         testing::Values(BorderCase{false, 17, true}, BorderCase{true, 17, false},
                                         BorderCase{true, 20, false}, BorderCase{true, 24, true}));

struct MarginCase {
    int16_t lines;
    bool found;
};

class MarginOfStave : public testing::TestWithParam<MarginCase> {};

TEST_P(MarginOfStave, AreaAboveEndsAtTheMargin)
{
    REQUIRE_MOVE_TABLE();
    SyntheticPage page(800, 400, 100);
    // With five lines the margin is 10 and the area above reaches down to row 160, which takes in
    // rows 152 to 156. With 4 or 6 lines it stops at the stave's top, row 150, and misses them.
    page.Fill(300, 152, 6, 5);   // inside the top quarter of the stave
    const StaffEntry stave = Stave(150, 700, 150, 190, 0, GetParam().lines);
    ASSERT_TRUE(Findchars(page.Input(), &stave, 1));
    EXPECT_EQ(HasPieceAt(302, 154), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Table, MarginOfStave, testing::Values(MarginCase{5, true}, MarginCase{4, false}, MarginCase{6, false}));

TEST(Findchars, FullTableSkipsLaterAreas)
{
    REQUIRE_MOVE_TABLE();
    SyntheticPage page(700, 400, 100);
    // 40 rows of 150 specks make 6000, each two blank pixels from the next so that they stay
    // separate pieces; all lie above the stave, in an area traced before the one below it.
    for (int32_t y = 10; y < 170; y += 4)
        for (int32_t x = 20; x < 620; x += 4)
            page.Fill(x, y, 2, 2);
    page.Fill(300, 330, 10, 10);   // below the stave: never traced
    const StaffEntry stave = Stave(150, 650, 250, 290, 0);
    ASSERT_TRUE(Findchars(page.Input(), &stave, 1));
    EXPECT_EQ(FindcharsCount, kTextPieceCapacity);
    EXPECT_FALSE(HasPieceAt(305, 335));
}

TEST(Findchars, PiecesFromBlockAreOnePastTheirEnds)
{
    REQUIRE_MOVE_TABLE();
    SyntheticPage page(200, 200, 100);
    page.Fill(50, 50, 10, 7);
    const StaffEntry stave = Stave(20, 180, 120, 160, 0);
    ASSERT_TRUE(Findchars(page.Input(), &stave, 1));
    // TextPiecesFromBlock gets only a pointer, so the buffer must have room for a full table.
    std::vector<TextPiece> pieces(kTextPieceCapacity);
    ASSERT_EQ(TextPiecesFromBlock(pieces.data()), 1);
    EXPECT_EQ(pieces[0].left, 50);
    EXPECT_EQ(pieces[0].right, 60);
    EXPECT_EQ(pieces[0].top, 50);
    EXPECT_EQ(pieces[0].bottom, 57);
    // The conversion leaves ink at 0; DropSparsePieces fills in the percentage later.
    EXPECT_EQ(pieces[0].ink, 0);
}

}  // namespace
