/*
 * Checks what a bitmap region measures, finds and paints along straight segments, and how it sorts
 * single pixels by label and pen bits. Tests draw a small picture, overwrite chosen pixels with
 * Set where exact bits matter, then question the picture's region and read paint back through its
 * map. A pixel's low 16 bits are its label, the bits above them pen and slot marks. The measuring
 * walks visit the start but not the end, so a segment from column 0 to 10 has ten steps, while
 * PaintSegmentRecorded paints its end too.
 */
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
    // Ten steps, columns 0 to 9, of which 4, 5 and 6 are gaps: 3 * 100 / 10 = 30.
    EXPECT_EQ(m.region->TraceSegment(TSPoint{0, 1}, TSPoint{10, 1}), 30);
    // Backwards the steps are columns 10 to 1, which hold the same three gaps.
    EXPECT_EQ(m.region->TraceSegment(TSPoint{10, 1}, TSPoint{0, 1}), 30);
    TSegmentWalk w(TSPoint{0, 0}, TSPoint{3, 3});
    // Spans of 3 by 3 are a tie, and a tie does not count as running along x.
    EXPECT_FALSE(w.alongX);
    ASSERT_EQ(w.steps, 3);
    std::vector<TSPoint> visited;
    // The point is read before Advance, so the start is recorded and the end (3, 3) is not.
    for (int k = 0; k < w.steps; ++k, w.Advance()) visited.push_back({w.X(), w.Y()});
    EXPECT_EQ(visited, (std::vector<TSPoint>{{0, 0}, {1, 1}, {2, 2}}));
}

TEST_F(SegmentWalks, CoverageCountsOutsideStepsAgainstIt)
{
    LabelledPicture m({"##########"});
    EXPECT_EQ(m.region->SegmentCoverage(TSPoint{0, 0}, TSPoint{10, 0}), 100);
    // Ten of the twenty steps lie left of the map; they stay in the divisor, so coverage cannot
    // pass 50.
    EXPECT_LE(m.region->SegmentCoverage(TSPoint{-10, 0}, TSPoint{10, 0}), 50);
    // Columns -5 to 4 are visited, and only 0 to 4 can carry the label.
    EXPECT_EQ(m.region->CountLabelOnSegment(TSPoint{-5, 0}, TSPoint{5, 0}, kLabel), 5);
}

TEST_F(SegmentWalks, PenAndLedgerTests)
{
    LabelledPicture m({"....", "...."}, false);
    m.Set(0, 0, 0xe0000000u | kLabel);  // only the ledger slot's bit
    m.Set(1, 0, 0x80010000u | kLabel);  // pen type 4
    m.Set(2, 0, 0xc0010000u | kLabel);
    // One counter runs through all the calls, so each check of it shows what the calls so far have
    // added.
    int16_t counter = 0;
    EXPECT_FALSE(m.region->IsOwnPixelExceptCounting(0, 0, counter, 0));
    EXPECT_TRUE(m.region->IsOwnPixelExceptCounting(1, 0, counter, 0));
    // Only the accepted pen type 4 pixel has counted; the ordinary pen pixel accepted next leaves
    // the counter at 1.
    EXPECT_EQ(counter, 1);
    EXPECT_TRUE(m.region->IsOwnPixelExceptCounting(2, 0, counter, 0));
    EXPECT_EQ(counter, 1);
    // The pixel accepted a moment ago is refused once its slot bit 0x10000 is in the excluded
    // mask.
    EXPECT_FALSE(m.region->IsOwnPixelExceptCounting(2, 0, counter, 0x10000));
    EXPECT_TRUE(m.region->IsOwnPen4Pixel(1, 0));
    EXPECT_FALSE(m.region->IsOwnOrdinaryPenPixel(1, 0));
    EXPECT_TRUE(m.region->IsOwnOrdinaryPenPixel(2, 0));
}

TEST_F(SegmentWalks, RecordedPaintIsRestored)
{
    LabelledPicture m({"..........", "..........", "..........", "..........", "..........", "..###....."});
    // The labels of row 0 are copied before painting, as they are the only reference for the
    // restore check.
    const std::vector<uint16_t> before = [&] {
        std::vector<uint16_t> v;
        for (int32_t x = 0; x < 10; ++x) v.push_back(uint16_t(m.map->ReadPixel(x, 0)));
        return v;
    }();
    std::vector<TBitmapRegion::TLabelRecord> log;
    // Columns 2 to 6 make five pixels, the end included.
    EXPECT_EQ(m.region->PaintSegmentRecorded(TSPoint{2, 0}, TSPoint{6, 0}, 0x90, log), 5);
    for (int32_t x = 2; x <= 6; ++x) EXPECT_EQ(uint16_t(m.map->ReadPixel(x, 0)), 0x90);
    m.region->RestoreLabels(log, log.size());
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(uint16_t(m.map->ReadPixel(x, 0)), before[size_t(x)]);
    // A walk leaving the map paints nothing outside and records only what it painted.
    log.clear();
    // The map is ten columns wide, so only 7, 8 and 9 are painted out of 7 to 14.
    EXPECT_EQ(m.region->PaintSegmentRecorded(TSPoint{7, 0}, TSPoint{14, 0}, 0x90, log), 3);
}

TEST_F(SegmentWalks, DominantEpisodeAndForeignPixels)
{
    // The strings are temporaries that die with this declaration, so their pointers are good only
    // while the constructor runs.
    LabelledPicture m({std::string(100, '.').c_str(), std::string(100, '#').c_str()}, false);
    // Slot n is bit 16 + n: 0x40000 is bit 18, and 0x100000 below is bit 20.
    for (int32_t x : {0, 10, 20}) m.Set(x, 0, 0xc0040000u | kLabel);  // slot 2
    for (int32_t x : {50, 60, 70}) m.Set(x, 0, 0xc0100000u | kLabel); // slot 4
    TSPoint point;
    int slot = -1;
    // Both slots have three pixels ten columns apart, so this is a tie: slot 2, met first, wins,
    // and the point is its last pixel.
    ASSERT_TRUE(m.region->DominantEpisodeOnSegment(TSPoint{0, 0}, TSPoint{100, 0}, &point, &slot));
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(point, (TSPoint{20, 0}));
    m.Set(40, 0, 0x50);
    // This segment and the next differ only in the pixel just set to 0x50, so that pixel alone
    // turns the answer.
    EXPECT_FALSE(m.region->FewForeignOnSegment(TSPoint{40, 0}, TSPoint{40, 1}, 0, kLabel));
    EXPECT_TRUE(m.region->FewForeignOnSegment(TSPoint{41, 0}, TSPoint{41, 1}, 0, kLabel));
}

TEST_F(SegmentWalks, PenBitsAndLabelsOfAPixel)
{
    constexpr uint16_t kOther = 0x50;
    LabelledPicture m({"......"}, false);
    m.Set(0, 0, 0xc0010000u | kLabel);  // ordinary pen, slot 0
    m.Set(1, 0, 0x80010000u | kLabel);  // pen type 4
    m.Set(2, 0, 0x40010000u | kLabel);  // pen type 5
    m.Set(3, 0, 0x00010000u | kLabel);  // no pen bits
    m.Set(4, 0, 0xc0010000u | kOther);
    const TBitmapRegion& r = *m.region;
    // The results are computed while the table is being filled, so every Set these rows depend on
    // has to come before it.
    const struct
    {
        const char* name;
        bool result, expected;
    } cases[] = {
        {"except: no excluded bit", r.IsOwnPixelExcept(0, 0, 0x20000), true},
        {"except: an excluded bit", r.IsOwnPixelExcept(0, 0, 0x10000), false},
        {"except: another label", r.IsOwnPixelExcept(4, 0, 0), false},
        {"pen 5", r.IsOwnPen5Pixel(2, 0), true},
        {"pen 5: ordinary pen", r.IsOwnPen5Pixel(0, 0), false},
        {"pen 4: pen 5", r.IsOwnPen4Pixel(2, 0), false},
        {"ordinary: pen 5", r.IsOwnOrdinaryPenPixel(2, 0), false},
        {"with bits: shared", r.IsOwnPixelWithBits(3, 0, 0x30000), true},
        {"with bits: none shared", r.IsOwnPixelWithBits(3, 0, 0x20000), false},
        {"with bits: another label", r.IsOwnPixelWithBits(4, 0, 0x10000), false},
        {"ordinary local", r.IsOwnOrdinaryPenLocalPixel(0, 0), true},
        {"ordinary local: pen 4", r.IsOwnOrdinaryPenLocalPixel(1, 0), false},
        {"ordinary local: another label", r.IsOwnOrdinaryPenLocalPixel(4, 0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
    // Scanned input has no pen bits to exclude: the label alone decides.
    LabelledPicture scanned({"#."});
    scanned.Set(0, 0, 0x10000u | kLabel);
    // The same mask refused pixel (0, 0) of the pen picture above, though both pixels carry bit
    // 0x10000.
    EXPECT_TRUE(scanned.region->IsOwnPixelExcept(0, 0, 0x10000));
    EXPECT_FALSE(scanned.region->IsOwnPixelExcept(1, 0, 0));
}

TEST_F(SegmentWalks, FindingPaintingAndLeavingTheMap)
{
    constexpr uint16_t kOther = 0x50;
    // Map row 1 is ink but for columns 4..6; rows 0 and 2 are background.
    LabelledPicture m({"............", "####...#####", "............"});
    const TBitmapRegion& r = *m.region;
    // Beyond the map every step is a gap: 10 outside and 3 inside of 20.
    EXPECT_EQ(r.TraceSegment(TSPoint{-10, 1}, TSPoint{10, 1}), 65);
    // Ten steps down from row 1: one on ink, one on the background of row 0 and eight below the
    // map give 90.
    EXPECT_EQ(r.TraceSegment(TSPoint{0, 1}, TSPoint{0, -9}), 90);
    TSPoint at{};
    // Initializers in braces run from left to right, so a row's copy of "at" is taken after its
    // own search and before the next. "None in the gap" visits columns 4 to 6; the ink at its end,
    // column 7, is not looked at.
    const struct
    {
        const char* name;
        bool found;
        TSPoint point, expected;
    } finds[] = {
        {"own label", r.FindLabelOnSegment(TSPoint{2, 1}, TSPoint{10, 1}, kLabel, &at), at, TSPoint{2, 1}},
        {"background", r.FindLabelOnSegment(TSPoint{0, 1}, TSPoint{10, 1}, kNoLabel, &at), at, TSPoint{4, 1}},
        {"none in the gap", r.FindLabelOnSegment(TSPoint{4, 1}, TSPoint{7, 1}, kLabel, &at), TSPoint{}, TSPoint{}},
        {"no foreign ink", r.FindForeignInkOnSegment(TSPoint{0, 1}, TSPoint{12, 1}, kLabel, &at), TSPoint{}, TSPoint{}},
    };
    EXPECT_TRUE(finds[0].found);
    EXPECT_TRUE(finds[1].found);
    EXPECT_FALSE(finds[2].found);
    EXPECT_FALSE(finds[3].found);
    for (const auto& f : finds) EXPECT_EQ(f.point, f.expected) << f.name;
    // Until now the row held only its own label and background, neither of which is foreign; this
    // is the first pixel that is.
    m.Set(9, 1, kOther);
    EXPECT_TRUE(r.FindForeignInkOnSegment(TSPoint{0, 1}, TSPoint{12, 1}, kLabel, &at));
    EXPECT_EQ(at, (TSPoint{9, 1}));

    // Painting row 0 until the stop label at column 6 writes columns 0..5 of rows 0 and 1, low bits
    // only.
    m.Set(6, 0, kOther);
    // A high bit on a background pixel in the painted stretch, to show later that painting keeps
    // it: 0x10000 becomes 0x10090.
    m.Set(2, 0, 0x10000u | kNoLabel);
    EXPECT_DOUBLE_EQ(m.region->PaintSegmentUntil(TSPoint{0, 0}, TSPoint{12, 0}, 0x90, kOther), 0.0);
    for (int32_t x = 0; x < 12; ++x)
    {
        // Column 6 holds the stop label and is itself left unpainted, hence x < 6.
        EXPECT_EQ(uint16_t(m.map->ReadPixel(x, 0)) == 0x90, x < 6) << x;
        EXPECT_EQ(uint16_t(m.map->ReadPixel(x, 1)) == 0x90, x < 6) << x;
    }
    EXPECT_EQ(m.map->ReadPixel(2, 0), 0x10000u | 0x90);
    // A walk off the map's top edge paints what lies inside and nothing beyond.
    LabelledPicture edge({"....", "...."});
    edge.region->PaintSegmentUntil(TSPoint{0, 1}, TSPoint{3, 1}, 0x90, kOther);
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(uint16_t(edge.map->ReadPixel(x, 1)), 0x90) << x;
}

TEST_F(SegmentWalks, PenSharesAlongASegment)
{
    LabelledPicture m({"..........", "######....", ".........."}, false);
    for (int32_t x = 0; x < 3; ++x) m.Set(x, 1, 0x80000000u | kLabel);  // pen type 4
    for (int32_t x = 3; x < 6; ++x) m.Set(x, 1, 0xc0000000u | kLabel);  // the ordinary pen
    // Starting at -1, which no share can be, shows that both outputs are written.
    int16_t gap = -1, pen = -1;
    EXPECT_TRUE(m.region->TraceSegmentPen(TSPoint{0, 1}, TSPoint{10, 1}, 0x80000000u, &gap, &pen));
    EXPECT_EQ(gap, 40);
    // The pen share is taken of the ink, not of all steps: 3 of 6 ink pixels make 50, where 3 of
    // 10 steps would make 30.
    EXPECT_EQ(pen, 50);
    EXPECT_EQ(m.region->SegmentOrdinaryPenCoverage(TSPoint{0, 1}, TSPoint{10, 1}), 30);
    EXPECT_EQ(m.region->SegmentOrdinaryPenCoverage(TSPoint{-7, 1}, TSPoint{6, 1}), 23);  // 3 of 13 steps
}
