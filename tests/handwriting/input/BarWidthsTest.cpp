// Bar widths along the row: a column appended by writing past the last bar, ink pushed clear of
// the header symbols, columns as wide as their widest bar, space opened inside a bar.
#include "InkTestSupport.h"

namespace {

using BarWidthsTest = InkTest;

int32_t RowRight(int32_t part)
{
    int32_t x = leftMarginInRowUnits();
    for (CInkBar* b = TrackModel.tracks[part].firstBar; b; b = b->next)
        x += b->width;
    return x;
}

InkRect Bounds(const CInkStroke* s)
{
    InkRect r;
    getStrokeBounds(s, InkPoint{}, &r, false, false);
    return r;
}

TEST_F(BarWidthsTest, WritingUpTo1500PastTheLastBarAppendsAColumn)
{
    MakeParts(2, 3, true);
    int32_t right = RowRight(0);
    EXPECT_EQ(findBarAtX(right + 1501, true, nullptr), nullptr);
    EXPECT_FALSE(BarAddedByWriting);
    EXPECT_EQ(barAtIndex(0, 3), nullptr);

    CInkBar* bar = findBarAtX(right + 1500, true, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(BarAddedByWriting);
    EXPECT_EQ(bar, TrackModel.tracks[0].lastBar);
    EXPECT_EQ(barIndexInPart(0, bar), 3);
    // Room for the pen position and a unit's margin; the other part's new bar as wide.
    EXPECT_GT(bar->width, 1500 + BaseUnit);
    ASSERT_NE(barAtIndex(1, 3), nullptr);
    EXPECT_EQ(barAtIndex(1, 3)->width, bar->width);
    // Its barline stands at its right end.
    InkRect r = Bounds(findBarlineStroke(bar));
    EXPECT_EQ(r.right, bar->width);
    // Inside the row the bar under x is found and nothing is added.
    BarAddedByWriting = false;
    EXPECT_EQ(findBarAtX(leftMarginInRowUnits() + 10, true, nullptr), TrackModel.tracks[0].firstBar);
    EXPECT_EQ(findBarAtX(leftMarginInRowUnits() - 1, true, nullptr), nullptr);
    EXPECT_FALSE(BarAddedByWriting);
}

TEST_F(BarWidthsTest, InkLeftOfTheHeaderMovesThreeUnitsRightOfIt)
{
    MakeParts(1, 2);
    CInkBar* header = TrackModel.tracks[0].firstBar;
    CInkStroke* clef = AddStroke(header, {{20, 150}, {120, 450}});
    AddSymbol<InkClefPayload>(clef, InkSymbolClef, true);
    CInkStroke* ink = AddStroke(header, {{50, 300}, {90, 320}});
    EXPECT_EQ(headerSymbolsRight(header, -1), 120);
    EXPECT_TRUE(fitBarWidth(header, -1, false, false, false));
    EXPECT_EQ(Bounds(ink).left, 123);
    EXPECT_EQ(Bounds(clef).left, 20);   // the header itself stays
    EXPECT_EQ(header->width, static_cast<int32_t>(2 * 37.5 + 120));
}

TEST_F(BarWidthsTest, AColumnTakesItsWidestBarAndHeaderBarsAreNotAligned)
{
    MakeParts(3, 3);
    barAtIndex(1, 2)->width = 900;
    barAtIndex(2, 0)->width = 700;
    alignBarColumns(false, kCurrentPart, nullptr, -1, false);
    for (int32_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(barAtIndex(p, 1)->width, 450);
        EXPECT_EQ(barAtIndex(p, 2)->width, 900);
    }
    EXPECT_EQ(barAtIndex(0, 0)->width, 450);
    EXPECT_EQ(barAtIndex(2, 0)->width, 700);
    // A bar wider than 30,000 is cut when the row's width is taken.
    barAtIndex(0, 1)->width = 40000;
    EXPECT_EQ(barsTotalWidth(), leftMarginInRowUnits() + 450 + 30000 + 900);
    EXPECT_EQ(barAtIndex(0, 1)->width, 30000);
}

TEST_F(BarWidthsTest, OpeningSpaceMovesWhatLiesRightOfXByFiveSpacings)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    CInkStroke* before = AddStroke(bar, {{50, 300}, {100, 300}});
    CInkStroke* after = AddStroke(bar, {{250, 300}, {300, 300}});
    CInkStroke* across = AddStroke(bar, {{150, 250}, {250, 350}});
    InkPoint origin;
    barLeftX(&origin, kCurrentPart, bar);
    // The view point over bar x 200 (row scale 0.16, no scroll).
    int32_t viewX = static_cast<int32_t>((origin.x + 200) * 0.16f + 0.5f);
    int32_t barX = static_cast<int32_t>(viewX / 0.16f + 0.5f) - origin.x;
    ASSERT_NEAR(barX, 200, 4);
    const int32_t gap = static_cast<int32_t>(5 * 37.5);
    openSpaceAt(viewX, 300);
    EXPECT_EQ(Bounds(before).left, 50);
    EXPECT_EQ(Bounds(after).left, 250 + gap);
    EXPECT_EQ(across->points[0].x, 150);          // its start stays
    EXPECT_EQ(across->points[1].x, 250 + gap);    // its part right of x is stretched
    for (const CInkStroke* s = bar->firstStroke; s; s = s->next)
        EXPECT_EQ(s->flags & StrokeSelected, 0);
    EXPECT_GE(bar->width, 300 + gap + BaseUnit);
}

TEST_F(BarWidthsTest, TheVisibleBarsFollowTheScroll)
{
    MakeParts(1, 10);
    // Row scale 0.16: 1000 view units show 6,250 row units, from the margin on.
    int32_t first = 0, last = 0;
    visibleBarRange(&first, &last, false);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 9);
    setScrollX(static_cast<int32_t>(0.16 * (400 + 450 * 3)), true);
    EXPECT_EQ(firstVisibleBarIndex(), 3);
    scrollToBar(0, false);
    EXPECT_EQ(getScrollX(), 0);
}

} // namespace
