/*
 * Exact answers of the low-level pixel probes on tiny pictures built in memory: ink and paper
 * votes, run edges, the solid band test and ink under a foreign label. A test lays a dispatcher, a
 * region or both over its bitmap and calls the probes directly, so no parse stage runs first. What
 * a probe needs from earlier work, such as the stroke thickness and the marked staff rows, is
 * therefore set by hand.
 */
#include "EngineFixture.h"

#include "engine/BitmapRegions.h"
#include "engine/ParseDispatcher.h"
#include "reading/stages/HandwritingProbes.h"

using HandwritingProbes = HandwritingEngineTest;

TEST_F(HandwritingProbes, MajorityTestsAndDiagonals)
{
    // The strings run from the highest y down: of five rows, the second string is y 3.
    auto map = PictureMap({".....", ".#...", "..#..", ".....", "....."});
    TParseDispatcher dispatcher(map.get(), 8, true);
    TContiguousRegion region(map.get(), map->GetFullRect(), nullptr, 0);
    // The 2 x 2 block from (1, 2) holds the two ink pixels (1, 3) and (2, 2).
    EXPECT_TRUE(IsInkAt2x2(&region, 1, 2, false));
    // Two ink pixels of four are a tie: it counts as ink without the last flag, and neither as
    // paper nor as ink with the flag set.
    EXPECT_FALSE(IsPaperAt2x2(&region, 1, 2, false));
    EXPECT_FALSE(IsInkAt2x2(&region, 1, 2, true));
    // Diagonals that are paper are counted, those off the map included; an ink pixel itself, as at
    // (2, 2), gives 0.
    EXPECT_EQ(CountDiagonalNeighbours(&region, TSPoint{3, 0}), 4);
    EXPECT_EQ(CountDiagonalNeighbours(&region, TSPoint{2, 2}), 0);
    EXPECT_EQ(CountDiagonalNeighbours(&region, TSPoint{3, 3}), 3);
    int32_t c = 5 | kRunStartFlag;
    // Taking the flag also clears it, so the plain column 5 remains and a second call finds
    // nothing.
    EXPECT_TRUE(TakeRunStartFlag(&c));
    EXPECT_EQ(c, 5);
    EXPECT_FALSE(TakeRunStartFlag(&c));
}

TEST_F(HandwritingProbes, RunEdgesAtTheEnd)
{
    auto map = PictureMap({"......", "...###", "...###", "......"});
    TParseDispatcher dispatcher(map.get(), 8, true);
    TContiguousRegion region(map.get(), map->GetFullRect(), nullptr, 0);
    // Row 1: ink from column 3 to the end.
    EXPECT_EQ(FindNextRunEdge(&dispatcher, &region, 0, 6, 1, true, false), 6);
    // With the last flag set the search stops where the ink begins, at 3, not past its end.
    EXPECT_EQ(FindNextRunEdge(&dispatcher, &region, 0, 6, 1, true, true), 3);
    EXPECT_EQ(FindNextRunEdge(&dispatcher, &region, 8, 6, 1, true, false), 8);  // beyond the end: the start
    EXPECT_EQ(FindNextRunEdge(&dispatcher, &region, 6, 6, 1, true, false), 0);  // at the end: nothing
    EXPECT_EQ(FindNextRunEdgeDown(&dispatcher, &region, 4, 1, 3, false), 0);
    EXPECT_EQ(FindPrevRunEdge(&dispatcher, &region, 5, 0, 1, false), 1);
}

TEST_F(HandwritingProbes, SolidBandAgainstBlob)
{
    // Rows 10..12 are marked as a staff line; a clean line runs through them, a blob stands out of
    // them at its left part.
    auto map = BlankMap(80, 30);
    for (int32_t x = 0; x < 80; ++x)
        for (int32_t y = 10; y <= 12; ++y) *map->GetPixelAddress(x, y) = 0;
    for (int32_t x = 5; x < 25; ++x)
        for (int32_t y = 6; y <= 16; ++y) *map->GetPixelAddress(x, y) = 0;
    TParseDispatcher dispatcher(map.get(), 12, true);
    dispatcher.SetVerticalStrokeThickness(3);
    for (int32_t y = 10; y <= 12; ++y) dispatcher.GetBandRowMap(0)[y] = 1;
    EXPECT_TRUE(IsRunInSolidArea(&dispatcher, 50, 11));
    // At x 15 the ink spans 11 rows, 6 to 16, against the line's 3.
    EXPECT_FALSE(IsRunInSolidArea(&dispatcher, 15, 11));
    EXPECT_FALSE(IsRunInSolidArea(&dispatcher, 50, 14));  // an unmarked row
    TParseDispatcher pen(map.get(), 12, false);
    pen.SetVerticalStrokeThickness(3);
    // Row marks belong to a dispatcher, so they are set again here; otherwise unmarked rows alone
    // could explain the refusal.
    for (int32_t y = 10; y <= 12; ++y) pen.GetBandRowMap(0)[y] = 1;
    EXPECT_FALSE(IsRunInSolidArea(&pen, 50, 11));  // never for pen strokes
}

TEST_F(HandwritingProbes, RegionPixelIsInkOfAnyLabel)
{
    // The map is one row high, so y 1 is already outside it.
    LabelledPicture m({"##.."});
    m.Set(1, 0, 0x50);  // another region's pixel
    const struct
    {
        const char* name;
        int32_t x, y;
        bool ink;
    } cases[] = {{"own label", 0, 0, true},   {"another label", 1, 0, true}, {"background", 2, 0, false},
                 {"left of the map", -1, 0, false}, {"above the map", 0, 1, false}};
    for (const auto& c : cases) EXPECT_EQ(TestRegionPixel(m.region.get(), c.x, c.y), c.ink) << c.name;
}
