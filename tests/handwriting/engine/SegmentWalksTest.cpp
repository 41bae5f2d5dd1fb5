#include "EngineFixture.h"

#include "engine/BitmapRegions.h"
#include "engine/ParseDispatcher.h"
#include "engine/SegmentWalk.h"

#include <vector>

constexpr uint16_t kLabel = LabelledPicture::kLabel;

using SegmentWalks = HandwritingEngineTest;

TEST_F(SegmentWalks, GapsAndTies)
{
    // Row y = 1 is ink but for columns 4..6; the rows beside it are background.
    LabelledPicture m({"............", "####...#####", "............"});
    EXPECT_EQ(m.region->TraceSegment(TSPoint{0, 1}, TSPoint{10, 1}), 30);
    EXPECT_EQ(m.region->TraceSegment(TSPoint{10, 1}, TSPoint{0, 1}), 30);
    TSegmentWalk w(TSPoint{0, 0}, TSPoint{3, 3});
    EXPECT_FALSE(w.alongX);
    ASSERT_EQ(w.steps, 3);
    std::vector<TSPoint> visited;
    for (int k = 0; k < w.steps; ++k, w.Advance()) visited.push_back({w.X(), w.Y()});
    EXPECT_EQ(visited, (std::vector<TSPoint>{{0, 0}, {1, 1}, {2, 2}}));
}

TEST_F(SegmentWalks, CoverageCountsOutsideStepsAgainstIt)
{
    LabelledPicture m({"##########"});
    EXPECT_EQ(m.region->SegmentCoverage(TSPoint{0, 0}, TSPoint{10, 0}), 100);
    EXPECT_LE(m.region->SegmentCoverage(TSPoint{-10, 0}, TSPoint{10, 0}), 50);
    EXPECT_EQ(m.region->CountLabelOnSegment(TSPoint{-5, 0}, TSPoint{5, 0}, kLabel), 5);
}

TEST_F(SegmentWalks, PenAndLedgerTests)
{
    LabelledPicture m({"....", "...."}, false);
    m.Set(0, 0, 0xe0000000u | kLabel);  // only the ledger slot's bit
    m.Set(1, 0, 0x80010000u | kLabel);  // pen type 4
    m.Set(2, 0, 0xc0010000u | kLabel);
    int16_t counter = 0;
    EXPECT_FALSE(m.region->IsOwnPixelExceptCounting(0, 0, counter, 0));
    EXPECT_TRUE(m.region->IsOwnPixelExceptCounting(1, 0, counter, 0));
    EXPECT_EQ(counter, 1);
    EXPECT_TRUE(m.region->IsOwnPixelExceptCounting(2, 0, counter, 0));
    EXPECT_EQ(counter, 1);
    EXPECT_FALSE(m.region->IsOwnPixelExceptCounting(2, 0, counter, 0x10000));
    EXPECT_TRUE(m.region->IsOwnPen4Pixel(1, 0));
    EXPECT_FALSE(m.region->IsOwnOrdinaryPenPixel(1, 0));
    EXPECT_TRUE(m.region->IsOwnOrdinaryPenPixel(2, 0));
}

TEST_F(SegmentWalks, RecordedPaintIsRestored)
{
    LabelledPicture m({"..........", "..........", "..........", "..........", "..........", "..###....."});
    const std::vector<uint16_t> before = [&] {
        std::vector<uint16_t> v;
        for (int32_t x = 0; x < 10; ++x) v.push_back(uint16_t(m.map->ReadPixel(x, 0)));
        return v;
    }();
    std::vector<TBitmapRegion::TLabelRecord> log;
    EXPECT_EQ(m.region->PaintSegmentRecorded(TSPoint{2, 0}, TSPoint{6, 0}, 0x90, log), 5);
    for (int32_t x = 2; x <= 6; ++x) EXPECT_EQ(uint16_t(m.map->ReadPixel(x, 0)), 0x90);
    m.region->RestoreLabels(log, log.size());
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(uint16_t(m.map->ReadPixel(x, 0)), before[size_t(x)]);
    // A walk leaving the map paints nothing outside and records only what it painted.
    log.clear();
    EXPECT_EQ(m.region->PaintSegmentRecorded(TSPoint{7, 0}, TSPoint{14, 0}, 0x90, log), 3);
}

TEST_F(SegmentWalks, DominantEpisodeAndForeignPixels)
{
    LabelledPicture m({std::string(100, '.').c_str(), std::string(100, '#').c_str()}, false);
    for (int32_t x : {0, 10, 20}) m.Set(x, 0, 0xc0040000u | kLabel);  // slot 2
    for (int32_t x : {50, 60, 70}) m.Set(x, 0, 0xc0100000u | kLabel); // slot 4
    TSPoint point;
    int slot = -1;
    ASSERT_TRUE(m.region->DominantEpisodeOnSegment(TSPoint{0, 0}, TSPoint{100, 0}, &point, &slot));
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(point, (TSPoint{20, 0}));
    m.Set(40, 0, 0x50);
    EXPECT_FALSE(m.region->FewForeignOnSegment(TSPoint{40, 0}, TSPoint{40, 1}, 0, kLabel));
    EXPECT_TRUE(m.region->FewForeignOnSegment(TSPoint{41, 0}, TSPoint{41, 1}, 0, kLabel));
}
