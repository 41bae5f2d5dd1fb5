#include "EngineFixture.h"

#include "engine/BitmapRegions.h"
#include "engine/EpisodeRegions.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <cstring>
#include <memory>
#include <vector>

using BitmapRegions = HandwritingEngineTest;

TEST_F(BitmapRegions, GeometryOfARegion)
{
    auto map = BlankMap(40, 40);
    TParseDispatcher dispatcher(map.get(), 12, true);
    *map->GetPixelAddress(10, 20) = 0x48;
    TContiguousRegion region(map.get(), TSRect{10, 20, 15, 30}, nullptr, 0x48);
    EXPECT_EQ(region.GetSize(), TDim<int>(5, 10));
    EXPECT_EQ(region.GetArea(), 50);
    EXPECT_EQ(region.GetCentre(), (TSPoint{12, 25}));
    EXPECT_TRUE(region.ContainsPixel(0, 0));
    EXPECT_EQ(region.GetPixel(0, 0), map->GetPixelAddress(10, 20));
    // A label with bit 0 set matches no ink, even where it was written.
    *map->GetPixelAddress(10, 20) = 0x49;
    TContiguousRegion emptied(map.get(), TSRect{10, 20, 15, 30}, nullptr, 0x49);
    EXPECT_TRUE(emptied.ContainsPixel(0, 0));
    EXPECT_FALSE(HNPPixelIsInk(*emptied.GetPixel(0, 0)));
    // Outside the map a region reads background.
    TContiguousRegion edge(map.get(), TSRect{38, 38, 45, 45}, nullptr, 0x48);
    EXPECT_FALSE(edge.ContainsPixel(5, 5));
}

TEST_F(BitmapRegions, GridCellsStandColumnByColumn)
{
    auto map = BlankMap(40, 40);
    TParseDispatcher dispatcher(map.get(), 12, false, TParseContext{{9.0, 9.0}, {0, 0}});
    ASSERT_DOUBLE_EQ(dispatcher.GetGridStep(), 3.0);  // 9 / 2.85 + 0.5 = 3.66
    for (int32_t x = 0; x < 10; ++x)
        for (int32_t y = 0; y < 7; ++y) *map->GetPixelAddress(5 + x, 5 + y) = 0x50;
    TContiguousRegion region(map.get(), TSRect{5, 5, 15, 12}, nullptr, 0x50);
    EXPECT_EQ(region.GetGridColumns(), 4);
    EXPECT_EQ(region.GetGridRows(), 3);
    ASSERT_TRUE(region.BuildGrid());
    TGridCell* cell = region.GetGridCell(2, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell - region.GetGridCell(0, 0), 9);
    EXPECT_EQ(cell->x, 6);
    EXPECT_EQ(cell->y, 3);
    EXPECT_EQ(cell->mark, 1);
    EXPECT_EQ(region.GetGridInkArea(), 12 * 9);
}

TEST_F(BitmapRegions, LineThroughAPoint)
{
    auto map = BlankMap(100, 100);
    TParseDispatcher dispatcher(map.get(), 12, true);
    TContiguousRegion region(map.get(), TSRect{0, 0, 100, 100}, nullptr, 0x50);
    TLinePrimitive shortStem(TSPoint{20, 10}, TSPoint{20, 30}, &region, nullptr);
    TLinePrimitive tallStem(TSPoint{60, 0}, TSPoint{60, 80}, &region, nullptr);
    TLinePrimitive beam(TSPoint{0, 50}, TSPoint{90, 50}, &region, nullptr);
    region.GetLinePrimitives() = {&beam, &shortStem, &tallStem};
    // Only lines whose kind lies outside the excluded kinds are tried: kinds 8 exclude nothing here.
    EXPECT_EQ(region.FindLineThrough(TSPoint{21, 20}, 2, 8), &shortStem);
    // With no line within the tolerance the tallest comes back, whatever its kind.
    EXPECT_EQ(region.FindLineThrough(TSPoint{40, 20}, 2, 8), &tallStem);
    EXPECT_EQ(region.WidestFlatLine(), &beam);
    EXPECT_EQ(region.TallestSteepLine(), &tallStem);
    TContiguousRegion none(map.get(), TSRect{0, 0, 5, 5}, nullptr, 0x58);
    EXPECT_EQ(none.FindLineThrough(TSPoint{0, 0}, 2, 8), nullptr);
    EXPECT_FALSE(region.HaveAlignedLines(none, 0.1));
    region.GetLinePrimitives().clear();  // the lines live on the stack here; a region frees its own
}

// An episode view over a picture drawn by one stroke ('#' ink of slot 0 under label 0x60), the
// first line the top row.
struct View
{
    std::unique_ptr<TRegionMap> map;
    std::unique_ptr<TParseDispatcher> dispatcher;
    std::unique_ptr<TContiguousRegion> region;
    std::unique_ptr<TQuasiContiguousRegion> view;

    explicit View(const std::vector<const char*>& rows)
    {
        const int32_t w = int32_t(strlen(rows[0])), h = int32_t(rows.size());
        map = BlankMap(w + 4, h + 4);
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), 12, false);
        for (int32_t r = 0; r < h; ++r)
            for (int32_t x = 0; x < w; ++x)
                if (rows[size_t(r)][x] == '#') *map->GetPixelAddress(2 + x, 2 + h - 1 - r) = 0xc0010060;
        region = std::make_unique<TContiguousRegion>(map.get(), TSRect{2, 2, 2 + w, 2 + h}, nullptr, 0x60);
        auto* list = new TpEpisodeRegionVector(map.get(), true);
        map->SetEpisodeList(list);
        TStrokeRecord stroke;
        stroke.rect[0] = map->GetHeight() - 2 - h, stroke.rect[1] = 2, stroke.rect[2] = map->GetHeight() - 2;
        stroke.rect[3] = 2 + w;
        TEpisodeRegion* e = list->AddEpisode(stroke);
        e->SetDrawnRegion(region.get());
        view = std::make_unique<TQuasiContiguousRegion>(region.get(), 0x10000, 0);
    }
};

TEST_F(BitmapRegions, RingScores)
{
    // A ring notched from outside in the middle of each side: its four deepest points lie in the
    // middles.
    const std::vector<const char*> notched = {"####.####", "#########", "##.....##", "##.....##", ".#.....#.",
                                              "##.....##", "##.....##", "#########", "####.####"};
    View ring(notched);
    EXPECT_EQ(ring.view->GetBounds(), (TSRect{2, 2, 11, 11}));
    EXPECT_EQ(ring.view->RingScore(10, 30), 100);
    // Ink two columns right of the deepest right-hand point closes the right indentation off.
    View closed(notched);
    *closed.map->GetPixelAddress(2 + 9, 2 + 4) = 0x60;
    EXPECT_EQ(closed.view->RingScore(10, 30), 0);
    // A margin of half the scan lines or more finds nothing.
    EXPECT_EQ(ring.view->DeepestIndent(TDim<int>(9, 9), 5, &TQuasiContiguousRegion::IsSet), (TSPoint{0, 0}));
}
