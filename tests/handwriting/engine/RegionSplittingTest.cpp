// Region splitting and erasing: pieces touching only at a corner part, small pieces get a label but
// no region, the split region matches no pixel afterwards, a scanned erase relabels inside its
// rectangle only, a split stops at the map's right edge.
#include "EngineFixture.h"

#include "engine/ArticulatedLines.h"

#include <set>

namespace {

// The region of the picture's ink, added to the map's list as the labelling would.
TContiguousRegion* WholeRegion(LabelledPicture& p)
{
    TContiguousRegion* r = p.map->AddRegion(p.map->GetFullRect(), nullptr, LabelledPicture::kLabel, true);
    return r;
}

// A vertical line of the region starting at the cell of point p; the region owns it.
TArticulatedLinePrimitive* AddLineFrom(TContiguousRegion* region, const TSPoint& p)
{
    auto* line = new TArticulatedLinePrimitive(region, TArticulatedLinePrimitive::kVerticalTrace);
    line->GetOrigin() = TArticulate(p, p.x, p.y, 0);
    region->GetLinePrimitives().push_back(line);
    return line;
}

std::set<uint16_t> LabelsOfInk(const TRegionMap& map)
{
    std::set<uint16_t> labels;
    for (int32_t y = 0; y < map.GetHeight(); ++y)
        for (int32_t x = 0; x < map.GetStride(); ++x)
            if (uint16_t(map.ReadPixel(x, y)) != kNoLabel) labels.insert(uint16_t(map.ReadPixel(x, y)));
    return labels;
}

} // namespace

using RegionSplitting = HandwritingEngineTest;

TEST_F(RegionSplitting, SplitsMakeOneRegionPerFourConnectedPiece)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> picture;
        int16_t regions;     // regions made
        size_t labels;       // distinct labels on the ink afterwards
    };
    const Case cases[] = {
        {"two blocks touching at a corner",
         {"..........", ".####.....", ".####.....", ".####.....", ".####.....", ".....####.", ".....####.",
          ".....####.", ".....####.", ".........."},
         2, 2},
        {"a 2 x 5 piece beside a block",
         {"..........", ".##..####.", ".##..####.", ".##..####.", ".##..####.", ".##.......", "..........",
          "..........", "..........", ".........."},
         1, 2},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        HandwritingEngine.Reset();
        LabelledPicture p(k.picture);
        TContiguousRegion* region = WholeRegion(p);
        const size_t before = p.map->GetRegions().size();
        EXPECT_EQ(region->SplitInPlace(), k.regions);
        EXPECT_EQ(p.map->GetRegions().size() - before, size_t(k.regions));
        EXPECT_EQ(LabelsOfInk(*p.map).size(), k.labels);
        EXPECT_EQ(LabelsOfInk(*p.map).count(LabelledPicture::kLabel), 0u);
        EXPECT_EQ(region->GetLabel() & 1, 1);
        for (TBitmapRegion* r : p.map->GetRegions())
        {
            if (r == region) continue;
            auto* piece = static_cast<TContiguousRegion*>(r);
            EXPECT_EQ(piece->GetParent(), region);
            EXPECT_NE(piece->GetFlags() & kRegionSplit, 0u);
            EXPECT_EQ(piece->GetSize(), (TDim<int>(4, 4)));
            // Each piece has its lines (or a trivial primitive) fitted.
            EXPECT_FALSE(piece->GetLinePrimitives().empty());
        }
    }
}

TEST_F(RegionSplitting, SplitComponentsRetiresTheOldLabel)
{
    LabelledPicture p({"..........", ".####.....", ".####.....", ".####.....", ".####.....", ".....####.",
                       ".....####.", ".....####.", ".....####.", ".........."});
    TContiguousRegion* region = WholeRegion(p);
    TArticulatedLinePrimitive* line = AddLineFrom(region, TSPoint{2, 5});
    region->SetFlags(0x1c | 0x40000);
    // Re-based on its own bounds: the line keeps its cells.
    EXPECT_TRUE(region->SplitComponents(region->GetBounds(), nullptr, 0));
    EXPECT_EQ(line->GetOrigin().point, (TSPoint{2, 5}));
    EXPECT_NE(line->GetStateFlags() & kPrimitiveExcluded, 0u);
    EXPECT_EQ(region->GetLabel() & 1, 1);
    EXPECT_EQ(region->GetFlags() & 0xfe03c, 0u);  // hole and line-end bits cleared
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) ASSERT_FALSE(region->ContainsPixel(x, y)) << x << "," << y;

    // Re-based on a smaller rectangle: the cells move with the corner.
    LabelledPicture q({"..........", ".####.....", ".####.....", ".####.....", ".####.....", "..........",
                       "..........", "..........", "..........", ".........."});
    TContiguousRegion* r = WholeRegion(q);
    TArticulatedLinePrimitive* moved = AddLineFrom(r, TSPoint{2, 5});
    EXPECT_TRUE(r->SplitComponentsFrom(TSRect{1, 5, 5, 9}, 0x1230));
    EXPECT_EQ(moved->GetOrigin().point, (TSPoint{1, 0}));
    EXPECT_EQ(r->GetBounds(), (TSRect{1, 5, 5, 9}));
    EXPECT_EQ(r->GetLabel(), 0x1230);
}

TEST_F(RegionSplitting, ScannedEraseRelabelsInsideTheRectangle)
{
    LabelledPicture p({"##########", "##########", "##########"});
    TContiguousRegion* region = WholeRegion(p);
    EXPECT_TRUE(region->EraseRect(TSRect{2, 0, 5, 2}, 0x700));
    int relabelled = 0, kept = 0;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 10; ++x)
        {
            const uint16_t l = uint16_t(p.map->ReadPixel(x, y));
            const bool inside = x >= 2 && x < 5 && y < 2;
            EXPECT_EQ(l, inside ? 0x700 : LabelledPicture::kLabel) << x << "," << y;
            (inside ? relabelled : kept) += 1;
        }
    EXPECT_EQ(relabelled, 6);
}

// A region whose bounds run past the map's right edge: the fill stops at the edge instead of
// running on into the next row, so ink of the same label at the left edge is no part of it.
TEST_F(RegionSplitting, SplitsStopAtTheMapsRightEdge)
{
    LabelledPicture p({"..........", "###....###", "###....###", "###....###", "###....###", ".........."});
    TContiguousRegion* region = p.map->AddRegion(TSRect{5, 0, 15, 6}, nullptr, LabelledPicture::kLabel, true);
    EXPECT_EQ(region->SplitInPlace(), 1);
    for (int32_t y = 1; y < 5; ++y)
    {
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(uint16_t(p.map->ReadPixel(x, y)), LabelledPicture::kLabel) << x << "," << y;
        EXPECT_NE(uint16_t(p.map->ReadPixel(8, y)), LabelledPicture::kLabel) << y;
    }
    int pieces = 0;
    for (TBitmapRegion* r : p.map->GetRegions())
        if (r != region && ++pieces)
        {
            EXPECT_EQ(r->GetBounds(), (TSRect{7, 1, 10, 5}));
        }
    EXPECT_EQ(pieces, 1);
}
