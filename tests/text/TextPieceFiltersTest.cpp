#include "SyntheticPage.h"
#include "text/TextPieceFilters.h"

#include <vector>

namespace {

TextPiece Piece(int64_t left, int32_t top, int32_t w, int32_t h, uint8_t ink = 0)
{
    return TextPiece{left, int16_t(left + w), int16_t(top), int16_t(top + h), ink};
}

struct InkCase {
    const char* what;
    int32_t left, w, h, filled;   // the first `filled` pixels of the box, row by row
    bool kept;
    int32_t ink;
};

class SparsePieces : public testing::TestWithParam<InkCase> {};

TEST_P(SparsePieces, ThresholdFollowsTheShape)
{
    const InkCase& c = GetParam();
    SyntheticPage page(200, 100, 300);
    for (int32_t i = 0; i < c.filled; ++i)
        page.Set(c.left + i % c.w, 40 + i / c.w);
    std::vector<TextPiece> pieces{Piece(c.left, 40, c.w, c.h)};
    int32_t count = 1;
    DropSparsePieces(page.Input(), pieces.data(), count);
    ASSERT_EQ(count, c.kept ? 1 : 0);
    if (c.kept) {
        EXPECT_EQ(pieces[0].ink, c.ink);
    }
}

// Windows: 12 x 22 = 264, 12 x 12 = 144, 42 x 12 = 504 pixels (one pixel round the box); at the
// left page edge 11 x 22 = 242.
INSTANTIATE_TEST_SUITE_P(Table, SparsePieces,
                         testing::Values(InkCase{"tall at 8", 50, 10, 20, 22, true, 8},
                                         InkCase{"tall at 7", 50, 10, 20, 21, false, 0},
                                         InkCase{"square at 12", 50, 10, 10, 18, true, 12},
                                         InkCase{"square at 11", 50, 10, 10, 17, false, 0},
                                         InkCase{"flat at 25", 50, 40, 10, 126, true, 25},
                                         InkCase{"flat at 24", 50, 40, 10, 125, false, 0},
                                         InkCase{"at the left edge", 0, 10, 20, 20, true, 8},
                                         InkCase{"at the right edge", 190, 10, 20, 20, true, 8}));

TEST(SparsePieces, InkPastTheWindowsRightColumnIsNotCounted)
{
    // The window starts off a byte's edge (columns 52 to 63); ink from column 65 on, apart from
    // the piece, shares the window's last byte of the page.
    SyntheticPage page(200, 100, 300);
    page.Fill(53, 40, 10, 10);
    page.Fill(65, 30, 20, 30);
    std::vector<TextPiece> pieces{Piece(53, 40, 10, 10)};
    int32_t count = 1;
    DropSparsePieces(page.Input(), pieces.data(), count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(pieces[0].ink, 100 * 100 / (12 * 12));
}

TEST(SparsePieces, PageEdgeInkIsNotCleared)
{
    SyntheticPage page(100, 100, 300);
    page.Fill(0, 40, 2, 20);   // a stroke in the piece's column 0, at the page's edge
    std::vector<TextPiece> pieces{Piece(0, 40, 4, 20)};
    int32_t count = 1;
    DropSparsePieces(page.Input(), pieces.data(), count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(pieces[0].ink, 40 * 100 / (5 * 22));
}

TEST(SparsePieces, InkReachingInFromOutsideIsCleared)
{
    SyntheticPage page(200, 200, 300);
    page.Fill(30, 60, 40, 2);   // a stroke of another symbol ending inside the box
    page.Fill(62, 40, 2, 2);    // a speck of the piece's own, far too little alone
    std::vector<TextPiece> pieces{Piece(50, 40, 20, 30), Piece(100, 40, 10, 10)};
    page.Fill(100, 40, 10, 10);
    int32_t count = 2;
    DropSparsePieces(page.Input(), pieces.data(), count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(pieces[0].left, 100);
}

TEST(ClearTouchingInk, ClearsAnEightConnectedStrokeOnly)
{
    const int32_t rowBytes = 4;
    std::vector<uint8_t> window(size_t(rowBytes) * 8, 0);
    const auto set = [&](int x, int y) { window[size_t(y * rowBytes + (x >> 3))] |= uint8_t(1u << (x & 7)); };
    for (int i = 0; i < 6; ++i)
        set(i, i);   // a diagonal, reached through the last neighbour
    set(10, 2);      // apart
    SetInkWindowSize(16, 8);
    ClearTouchingInk(window.data(), rowBytes, 0, 0, 0);
    int left = 0;
    for (uint8_t b : window)
        left += __builtin_popcount(b);
    EXPECT_EQ(left, 1);
}

struct DotsCase {
    const char* what;
    int32_t dots, spacing, wander;
    int32_t remaining;
};

class DotLeaders : public testing::TestWithParam<DotsCase> {};

TEST_P(DotLeaders, RowsOfMoreThanFourDotsLoseAllButTheSeed)
{
    const DotsCase& c = GetParam();
    std::vector<TextPiece> pieces{Piece(10, 300, 80, 40, 60)};   // a letter: never a seed
    for (int32_t i = 0; i < c.dots; ++i)
        pieces.push_back(Piece(200 + i * c.spacing, 400 + (i % 2) * c.wander, 6, 6, 80));
    int32_t count = int32_t(pieces.size());
    RemoveDotLeaders(pieces.data(), count, 300);
    EXPECT_EQ(count, c.remaining);
    EXPECT_EQ(pieces[0].left, 10);
    if (c.remaining == 2) {
        EXPECT_EQ(pieces[1].left, 200);   // the seed keeps its place
    }
}

// dpi 300: dots at most 15 pixels, gaps below 60, centres within 10 of the last.
INSTANTIATE_TEST_SUITE_P(Table, DotLeaders,
                         testing::Values(DotsCase{"five dots", 5, 20, 0, 2}, DotsCase{"four dots", 4, 20, 0, 5},
                                         DotsCase{"gaps too wide", 5, 66, 0, 6},
                                         DotsCase{"centres wander", 5, 20, 11, 6},
                                         DotsCase{"small wander", 5, 20, 10, 2}));

}  // namespace
