// The construct map's sets: 31 regions and constructs at most, a region a construct does not count
// as using stays exclusive to it, the coverage scores of a construct without regions and of one
// covering two exclusive regions whole, and a committed construct linking its region.
#include "EngineFixture.h"

#include "engine/ConstructMap.h"

namespace {

// A construct over given regions with given component flags, covering all or none of their ink.
class TTestConstruct : public TConstruct
{
public:
    TTestConstruct(std::vector<std::pair<TBitmapRegion*, int32_t>> parts, bool coversAll, uint32_t kind = 32)
        : TConstruct(parts.empty() ? nullptr : parts.front().first, nullptr), m_parts(std::move(parts)),
          m_coversAll(coversAll), m_kind(kind)
    {
    }
    uint32_t GetKind() const override { return m_kind; }
    bool CollectComponents(std::vector<TComponentContiguousRegion>& out) override
    {
        for (auto& [r, f] : m_parts) out.emplace_back(r, f);
        return true;
    }
    int32_t CountCoveredPixels(TBitmapRegion* region) override { return m_coversAll ? region->GetPixelCount() : 0; }

private:
    std::vector<std::pair<TBitmapRegion*, int32_t>> m_parts;
    bool m_coversAll;
    uint32_t m_kind;
};

} // namespace

using ConstructSets = HandwritingEngineTest;

TEST_F(ConstructSets, CapacitiesMasksAndScores)
{
    LabelledPicture p({"##..##..", "##..##..", "........"});
    // Two regions of four pixels each under their own labels.
    for (int32_t y = 1; y < 3; ++y)
        for (int32_t x = 4; x < 6; ++x) p.Set(x, y, 0x50);
    TContiguousRegion left(p.map.get(), TSRect{0, 1, 2, 3}, nullptr, LabelledPicture::kLabel);
    TContiguousRegion right(p.map.get(), TSRect{4, 1, 6, 3}, nullptr, 0x50);
    ASSERT_EQ(left.GetPixelCount(), 4);

    // The map gives its candidates and regions their indices back when it goes, so it must go
    // before the constructs and regions made below it.
    auto owner = std::make_unique<TConstructMap>();
    TConstructMap& map = *owner;
    TTestConstruct nothing({}, false);
    ASSERT_TRUE(map.AddCandidate(&nothing, 0));
    int32_t covered = -1, total = -1;
    EXPECT_EQ(map.CoverageScore(nothing.GetLinkNumber(), &covered, &total), -30);
    EXPECT_EQ(covered, 0);
    EXPECT_EQ(total, 0);

    TTestConstruct both({{&left, 0}, {&right, 0}}, true, 4);
    ASSERT_TRUE(map.AddCandidate(&both, 0));
    EXPECT_EQ(map.CoverageScore(both.GetLinkNumber(), &covered, &total), 130);
    EXPECT_EQ(covered, 8);
    EXPECT_NE(map.GetLineKindMask() & BitAtIndex(both.GetLinkNumber()), 0u);
    EXPECT_EQ(map.SetCoverageScore(BitAtIndex(both.GetLinkNumber()), 3), 130);

    // Component flag bit 1: not used by the construct, still exclusive to it; bit 0: not exclusive.
    TTestConstruct unused({{&left, 2}, {&right, 1}}, true);
    ASSERT_TRUE(map.AddCandidate(&unused, 0));
    const TConstructMapEntry& e = map.Entry(unused.GetLinkNumber());
    EXPECT_EQ(e.claimMask, BitAtIndex(right.GetIndex()));
    EXPECT_EQ(e.requiredMask, BitAtIndex(left.GetIndex()));
    EXPECT_EQ(map.GetRegionCount(), 2);

    // Indices run 0 .. 30: the 32nd construct and the 32nd region are refused.
    std::vector<std::unique_ptr<TTestConstruct>> more;
    while (map.GetCandidateCount() < TConstructMap::kMaxEntries)
    {
        more.push_back(std::make_unique<TTestConstruct>(std::vector<std::pair<TBitmapRegion*, int32_t>>{}, false));
        ASSERT_TRUE(map.AddCandidate(more.back().get(), 0));
    }
    EXPECT_EQ(more.back()->GetLinkNumber(), 30);
    TTestConstruct last({}, false);
    EXPECT_FALSE(map.AddCandidate(&last, 0));
    std::vector<std::unique_ptr<TContiguousRegion>> regions;
    while (map.GetRegionCount() < TConstructMap::kMaxEntries)
    {
        regions.push_back(std::make_unique<TContiguousRegion>(p.map.get(), TSRect{0, 0, 1, 1}, nullptr, 0x58));
        ASSERT_TRUE(map.AddRegion(regions.back().get()));
    }
    TContiguousRegion extra(p.map.get(), TSRect{0, 0, 1, 1}, nullptr, 0x60);
    EXPECT_FALSE(map.AddRegion(&extra));
    EXPECT_EQ(extra.GetIndex(), -1);
    owner.reset();
    EXPECT_EQ(left.GetIndex(), -1);
}

TEST_F(ConstructSets, ACommittedConstructLinksItsRegions)
{
    LabelledPicture p({"##..##..", "##..##..", "........"});
    TContiguousRegion own(p.map.get(), TSRect{0, 1, 2, 3}, nullptr, LabelledPicture::kLabel);
    TContiguousRegion other(p.map.get(), TSRect{4, 1, 6, 3}, nullptr, 0x50);
    TTestConstruct stem({{&own, 0}}, true, 4);
    other.GetConstructInfos().push_back(&stem);
    {
        TConstructMap map;
        ASSERT_TRUE(map.AddRegion(&other));
        EXPECT_EQ(map.GetRegionCount(), 2);  // the construct's own region came in with it
        const TConstructMapEntry& e = map.Entry(stem.GetLinkNumber());
        EXPECT_EQ(e.claimMask, BitAtIndex(own.GetIndex()) | BitAtIndex(other.GetIndex()));
        EXPECT_FALSE(map.OverlapsAnyInSet(stem.GetLinkNumber(), 0));
        EXPECT_TRUE(map.OverlapsAnyInSet(stem.GetLinkNumber(), BitAtIndex(stem.GetLinkNumber())));
    }
    // The map's indices go with it.
    EXPECT_EQ(own.GetIndex(), -1);
    EXPECT_EQ(stem.GetLinkNumber(), -1);
}

// A region's committed part: linked in its own name when it stands for itself (flag bit 5), else
// through the construct it belongs to; nothing at all once that construct's region is taken.
TEST_F(ConstructSets, CommittedPartsClaimThroughTheirRoot)
{
    struct Case
    {
        const char* what;
        bool standsAlone, rootRegionTaken;
        bool partClaims, rootClaimsBoth;
        int16_t regions;
    };
    const Case cases[] = {
        {"a part of a stem", false, false, false, true, 2},
        {"a part that stands for itself", true, false, true, false, 2},
        {"the stem's region already taken", false, true, false, false, 1},
        {"taken, standing for itself", true, true, false, false, 1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        LabelledPicture p({"##..##..", "##..##..", "........"});
        TContiguousRegion own(p.map.get(), TSRect{0, 1, 2, 3}, nullptr, LabelledPicture::kLabel);
        TContiguousRegion other(p.map.get(), TSRect{4, 1, 6, 3}, nullptr, 0x50);
        if (k.rootRegionTaken) own.SetFlags(own.GetFlags() | kRegionConsumed);
        TTestConstruct stem({{&own, 0}}, true, 4);
        TTestConstruct head({{&other, 0}}, true, 8);
        head.SetParent(&stem);
        head.SetPair(k.standsAlone);
        other.GetConstructInfos().push_back(&head);
        TConstructMap map;
        ASSERT_TRUE(map.AddRegion(&other));
        EXPECT_EQ(map.GetRegionCount(), k.regions);
        const bool partIn = head.GetLinkNumber() >= 0;
        EXPECT_EQ(partIn, k.partClaims);
        if (partIn)
        {
            EXPECT_EQ(map.Entry(head.GetLinkNumber()).claimMask, BitAtIndex(other.GetIndex()));
        }
        if (k.rootRegionTaken)
        {
            EXPECT_EQ(map.GetCandidateCount(), 0);
            continue;
        }
        ASSERT_GE(stem.GetLinkNumber(), 0);
        const uint32_t both = BitAtIndex(own.GetIndex()) | BitAtIndex(other.GetIndex());
        EXPECT_EQ(map.Entry(stem.GetLinkNumber()).claimMask == both, k.rootClaimsBoth);
        EXPECT_EQ(map.GetFlag5Mask() != 0, k.partClaims);
    }
}
