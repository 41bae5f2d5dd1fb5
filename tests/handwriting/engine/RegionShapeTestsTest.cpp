// The line-end classification of line regions, the arc test, the emptiness of a region's corner, the
// two kinds of claim and the refit that leaves every region at least one primitive.
#include "ParserFixture.h"

#include <cmath>

namespace {

class RegionShapeTest : public ParserTest
{
protected:
    // A dispatcher of the given stave size over the fixture's map.
    void Stave(int32_t s) { dispatcher = std::make_unique<TParseDispatcher>(map.get(), s, true); }
    // A region whose label covers the given map pixels; its rectangle is their bounds.
    TContiguousRegion* Shape(const std::vector<TSPoint>& pixels)
    {
        const uint16_t label = nextLabel;
        nextLabel = uint16_t(nextLabel + 8);
        TSRect bounds;
        bounds.ResetForUnion();
        for (const TSPoint& p : pixels)
        {
            *map->GetPixelAddress(p.x, p.y) = label;
            bounds.Union(TSRect{p.x, p.y, p.x + 1, p.y + 1});
        }
        return map->AddRegion(bounds, nullptr, label, false);
    }
};

constexpr uint32_t kClassBits = 0x17e000;

}  // namespace

TEST_F(RegionShapeTest, CleanLineEndsForEveryRole)
{
    Stave(10);
    TContiguousRegion* r = Region(TSRect{20, 20, 23, 60});
    for (uint32_t role : {4u, 8u, 2048u, 8192u, 0x8000u})
    {
        r->ClassifyLineEnds(r->GetBounds(), role, true);
        EXPECT_EQ(r->GetFlags() & kClassBits, 0x6000u | 0x18000u | 0x100000u) << role;
        EXPECT_EQ(r->LineEndCode(), 4);
    }
    // Cached: without force a changed line changes nothing.
    r->ClassifyLineEnds(TSRect{20, 40, 23, 41}, 4, false);
    EXPECT_EQ(r->GetFlags() & kClassBits, 0x11e000u);
}

TEST_F(RegionShapeTest, AnEndMayRunOnBySixtyThreePercent)
{
    map = BlankMap(200, 400);
    Stave(100);  // the end tolerance is 63 pixels, 140 % of it 88.2
    struct Case
    {
        int32_t runOn;
        uint32_t bits;
    };
    const Case cases[] = {
        {63, 0x6000 | 0x18000},
        {64, 0x6000 | 0x10000},
        {88, 0x6000 | 0x10000},
        {89, 0x6000 | 0x10000 | 0x20000},
    };
    for (const Case& c : cases)
    {
        TContiguousRegion* r = Region(TSRect{20, 100, 23, 200 + c.runOn});
        r->ClassifyLineEnds(TSRect{20, 100, 23, 200}, 4, false);
        EXPECT_EQ(r->GetFlags() & kClassBits, c.bits | 0x100000) << c.runOn;
        EXPECT_EQ(r->GetLineEndExtents().y, c.runOn == 63 ? 63 : 0);
    }
}

TEST_F(RegionShapeTest, SideInkOfAStemDependsOnItsSide)
{
    Stave(10);  // the side tolerance is 5 pixels
    struct Case
    {
        int32_t left, right;  // ink beyond the line on each side
        uint32_t role;
        uint32_t sideBits;
    };
    const Case cases[] = {
        {0, 8, 4, 0},            // heads at the upper end: ink on the right is not accepted
        {8, 0, 4, 0x4000},       // on the left it is
        {0, 8, 8, 0x4000},
        {8, 0, 8, 0},
        {10, 0, 2048, 0x4000},   // a stemless chord takes either side (its tolerance is 9)
        {10, 10, 2048, 0},
        {5, 5, 4, 0x6000},       // within the tolerance
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.left << " " << c.right << " " << c.role);
        TContiguousRegion* r = Region(TSRect{100 - c.left, 20, 103 + c.right, 60});
        r->ClassifyLineEnds(TSRect{100, 20, 103, 60}, c.role, true);
        EXPECT_EQ(r->GetFlags() & 0x6000, c.sideBits);
        EXPECT_TRUE(r->GetFlags() & 0x8000);
    }
}

TEST_F(RegionShapeTest, CheckLineEndRefusesAndRechecks)
{
    Stave(10);
    TContiguousRegion* r = Region(TSRect{20, 20, 23, 60});
    r->ClassifyLineEnds(TSRect{20, 20, 23, 50}, 4, true);  // one end runs on by 10
    EXPECT_FALSE(r->CheckLineEnd(4, 4, 0, false, false));
    EXPECT_TRUE(r->GetFlags() & 0x80000);
    EXPECT_TRUE(r->CheckLineEnd(4, 4, 0, true, false));   // one clean end and clean sides
    EXPECT_FALSE(r->CheckLineEnd(4, 4, 1, false, false)); // the head sits inside the staff
    EXPECT_TRUE(r->CheckLineEnd(4, 10, 1, false, false)); // a ledger head beyond it
    EXPECT_TRUE(r->CheckLineEnd(4, -1, 1, false, false));
    EXPECT_TRUE(r->CheckLineEnd(4, 4, 0, false, true));   // code 3 passes the relaxed test
    EXPECT_EQ(r->LineEndCode(), 3);
}

TEST_F(RegionShapeTest, ArcTestIsCachedAndNeedsFourStaveSizes)
{
    Stave(10);
    // A flat-bottomed arc 49 wide, ink 2 pixels thick, its middle at the region's top row.
    std::vector<TSPoint> arc;
    auto rowAt = [](int32_t x) { const double t = (x - 25) / 25.0; return int32_t(std::lround(30 * std::pow(t, 6))); };
    for (int32_t x = 1; x < 50; ++x)
    {
        const int32_t a = rowAt(x), b = rowAt(x + 1 < 50 ? x + 1 : x);
        for (int32_t y = std::min(a, b); y <= std::max(a, b) + 1; ++y) arc.push_back({20 + x, 100 + y});
    }
    TContiguousRegion* wide = Shape(arc);
    ASSERT_GE(wide->GetBounds().Width(), 40);
    EXPECT_TRUE(wide->IsArcShape(false, 0));
    EXPECT_EQ(wide->GetFlags() & 0x600, 0x600u);

    // One pixel narrower than four stave sizes: refused unless forced, and the refusal is kept.
    TContiguousRegion* narrow = Region(TSRect{100, 100, 139, 103});
    EXPECT_FALSE(narrow->IsArcShape(false, 0));
    EXPECT_EQ(narrow->GetFlags() & 0x600, 0x400u);
    EXPECT_FALSE(narrow->IsArcShape(true, 5));
    // A solid bar has ink in both bands of its middle columns: no arc even when forced.
    TContiguousRegion* bar = Region(TSRect{100, 150, 150, 170});
    EXPECT_FALSE(bar->IsArcShape(true, 5));
}

TEST_F(RegionShapeTest, CornerEmptinessByZone)
{
    Stave(10);
    // 50 x 50 regions; ink placed in one zone (rows from the region's top, region coordinates).
    struct Case
    {
        TSRect ink;  // region-local
        int16_t rating;
    };
    const Case cases[] = {
        {{0, 0, 50, 30}, 100},   // nothing in rows [30, 50)
        {{40, 46, 44, 48}, 0},   // rows [44, 50) x columns [28, 50): zone A
        {{40, 32, 46, 36}, 25},  // zone B
        {{18, 32, 26, 40}, 50},  // zone C
        {{40, 46, 41, 47}, 100}, // one pixel stays under 3 %
    };
    int n = 0;
    for (const Case& c : cases)
    {
        map = BlankMap(80, 80);
        Stave(10);
        // Three corner pixels fix the rectangle; none lies in a zone.
        std::vector<TSPoint> pixels{{10, 10}, {59, 10}, {10, 59}};
        for (int32_t y = c.ink.top; y < c.ink.bottom; ++y)
            for (int32_t x = c.ink.left; x < c.ink.right; ++x) pixels.push_back({10 + x, 10 + y});
        TContiguousRegion* r = Shape(pixels);
        ASSERT_EQ(r->GetBounds().Height(), 50);
        EXPECT_EQ(r->RateCornerEmptiness(), c.rating) << n;
        ++n;
    }
}

TEST_F(RegionShapeTest, TwoKindsOfClaim)
{
    struct Case
    {
        std::vector<int> values;
        uint32_t bits;
    };
    const Case cases[] = {{{0}, 0x200000}, {{1}, 0x400000}, {{1, 1}, 0x600000}, {{1, 0}, 0x600000}, {{0, 0}, 0x200000}};
    int n = 0;
    for (const Case& c : cases)
    {
        TContiguousRegion* r = Region(TSRect{10 + 5 * n, 10, 12 + 5 * n, 12});
        for (int v : c.values) r->MarkClaimed(v);
        EXPECT_EQ(r->GetFlags() & 0x600000, c.bits) << n;
        ++n;
    }
}

TEST_F(RegionShapeTest, RefitLeavesEveryRegionAPrimitive)
{
    Stave(10);
    TContiguousRegion* r = Region(TSRect{10, 10, 30, 14});
    // A line the region owns from before: the refit frees it.
    r->GetLinePrimitives().push_back(new TLinePrimitive(TSPoint{10, 12}, TSPoint{29, 12}, r, nullptr));
    EXPECT_EQ(r->RefitLinePrimitives(), 1);
    EXPECT_EQ(r->RefitLinePrimitives(), 1);  // the earlier one is replaced, not added to
    ASSERT_EQ(r->GetLinePrimitives().size(), 1u);
    // A blob too small for a trace gets the trivial primitive over its bounds.
    TContiguousRegion* blob = Region(TSRect{70, 10, 74, 14});
    EXPECT_EQ(blob->RefitLinePrimitives(), 1);
    ASSERT_EQ(blob->GetLinePrimitives().size(), 1u);
    const TPrimitive* p = blob->GetLinePrimitives()[0];
    EXPECT_EQ(p->GetKind(), kKindTrivial);
    EXPECT_EQ(*p->GetBounds(), blob->GetBounds());
    EXPECT_TRUE(Region(TSRect{50, 10, 55, 13})->IsSmall());
    EXPECT_FALSE(Region(TSRect{60, 10, 65, 15})->IsSmall());
}

TEST_F(RegionShapeTest, ForeignInkAroundARegion)
{
    Stave(10);
    TContiguousRegion* own = Region(TSRect{20, 20, 30, 30});
    TContiguousRegion* small = Region(TSRect{32, 20, 35, 22});  // 3 x 2: small
    // Ink of a label no region has, 4 pixels in a 10 x 10 probe: within 4 %; 5 are not.
    for (int32_t y = 20; y < 25; ++y) *map->GetPixelAddress(40, y) = 0x7770;
    struct Case
    {
        TSRect probe;
        bool isolated, clear;
    };
    const Case cases[] = {
        {{36, 20, 46, 30}, false, false},  // five foreign pixels of no region
        {{36, 21, 46, 31}, true, true},    // four of them
        {{30, 20, 40, 30}, true, false},   // the small region's six: it is small
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(own->IsIsolatedIn(c.probe), c.isolated) << c.probe.left << "," << c.probe.top;
        EXPECT_EQ(own->IsRectClear(c.probe, 0, 0), c.clear) << c.probe.left << "," << c.probe.top;
    }
    EXPECT_TRUE(own->IsRectClear(TSRect{30, 20, 40, 30}, small->GetLabel(), 0));
    EXPECT_TRUE(own->IsClearInDirection(TSPoint{25, 25}, 8));  // nothing above within half a stave
    EXPECT_FALSE(small->IsClearInDirection(TSPoint{36, 22}, 2));

    // Along a segment from the region into the foreign column: 10 steps, 5 of them foreign.
    EXPECT_EQ(own->ForeignPercentOnSegment(TSPoint{25, 22}, TSPoint{35, 22}, 0), 50);
    EXPECT_EQ(own->ForeignPercentOnSegment(TSPoint{25, 22}, TSPoint{35, 22}, 0x5550), 50);
    EXPECT_EQ(uint16_t(map->ReadPixel(33, 22)), 0x5550);
    EXPECT_EQ(uint16_t(map->ReadPixel(35, 22)), kNoLabel);  // the end point is not visited
}

TEST_F(RegionShapeTest, InkRectanglesProfilesAndBookkeeping)
{
    Stave(10);
    // A 12 x 8 block with a one-pixel spur below it: the trimmed rectangle leaves the spur out.
    std::vector<TSPoint> pixels;
    for (int32_t y = 50; y < 58; ++y)
        for (int32_t x = 20; x < 32; ++x) pixels.push_back({x, y});
    pixels.push_back({21, 49});
    TContiguousRegion* r = Shape(pixels);
    TSRect trimmed;
    ASSERT_TRUE(r->TrimmedInkRect(trimmed));
    EXPECT_EQ(trimmed, (TSRect{20, 50, 32, 58}));
    double thickness, top, topSpread, bottom, bottomSpread;
    TContiguousRegion* block = Region(TSRect{60, 50, 70, 56});
    block->MeasureColumnProfile(&thickness, &top, &topSpread, &bottom, &bottomSpread);
    EXPECT_DOUBLE_EQ(thickness, 5);
    EXPECT_DOUBLE_EQ(topSpread, 0);
    EXPECT_DOUBLE_EQ(bottom, 5);
    TSRect out;
    block->GetOutputRect(out);
    EXPECT_EQ(out, (TSRect{kRows - 56, 60, kRows - 50, 70}));

    TStemConstruct* stem = Stem(80);
    EXPECT_EQ(block->DistanceToLine(*stem), 10);
    EXPECT_FALSE(block->OwnerIsAccumulated());
    block->SetOwner(stem);
    stem->SetAccumulated(true, false);
    EXPECT_TRUE(block->OwnerIsAccumulated());
    EXPECT_EQ(block->GetOwnerKind(), kConstructStem);
    block->GetConstructInfos() = {stem, stem};
    block->ForgetConstruct(stem);
    EXPECT_EQ(block->GetOwner(), nullptr);
    EXPECT_TRUE(block->GetConstructInfos().empty());

    TLinePrimitive a({0, 0}, {0, 5}, nullptr, nullptr), b({1, 0}, {1, 5}, nullptr, nullptr);
    block->GetLinePrimitives() = {&a, &b};
    EXPECT_EQ(block->RemovePrimitive(&a), &b);
    EXPECT_EQ(block->RemovePrimitive(&b), nullptr);
    EXPECT_EQ(block->RemovePrimitive(&b), nullptr);
    EXPECT_FALSE(block->HasPenTypeNeighbour(2048, true, 3, TSPoint{62, 52}));  // scanned input
}

TEST_F(RegionShapeTest, ResetForgetsTheClassification)
{
    map = BlankMap(200, 400);
    Stave(100);
    TContiguousRegion* r = Region(TSRect{20, 100, 23, 263});
    r->ClassifyLineEnds(TSRect{20, 100, 23, 200}, 4, false);
    ASSERT_EQ(r->GetLineEndExtents().y, 63);
    r->MarkClaimed(0);
    r->Reset(r->GetBounds());
    EXPECT_EQ(r->GetLineEndExtents().y, 0);
    EXPECT_EQ(r->GetFlags() & 0x7e000, 0u);
    EXPECT_TRUE(r->GetFlags() & 0x100000);  // the cache bit stays, as the flags the reset keeps
    EXPECT_TRUE(r->IsSettled());
}

TEST_F(RegionShapeTest, ShortVerticalRuns)
{
    Stave(10);
    TContiguousRegion* bar = Region(TSRect{20, 50, 40, 53});    // three rows thick
    TContiguousRegion* block = Region(TSRect{60, 50, 80, 70});  // twenty rows everywhere
    const int32_t thin = bar->FindShortVerticalRun(30, 51, 2, 5);
    EXPECT_LE(thin, 5);
    EXPECT_GE(thin, 3);
    EXPECT_EQ(bar->FindShortVerticalRun(30, 60, 2, 5), thin);  // off the ink: the columns right of the centre
    EXPECT_GT(block->FindShortVerticalRun(70, 60, 2, 5), 5);
    EXPECT_EQ(TContiguousDrawnRegion::PickRegion(map.get(), block->GetLabel(), nullptr, nullptr), block);
    EXPECT_EQ(TContiguousDrawnRegion::PickRegion(map.get(), block->GetLabel(), bar, block), bar);
    EXPECT_EQ(bar->GetStaffIndex(), -1);  // the fixture's parse has no staves
}
