#include "EngineFixture.h"

#include "engine/Closures.h"

namespace {

// A region over a picture of ink ('#') with the hole analysis's values set for the test.
struct Holes : LabelledPicture
{
    Holes(const std::vector<const char*>& rows, int32_t largeHole) : LabelledPicture(rows)
    {
        HandwritingEngine.metrics.defaultHoleSize = largeHole;
        HandwritingEngine.metrics.minHoleAnalysisSize = TDim<int>(3, 3);
    }
    std::vector<uint32_t> Words() const
    {
        std::vector<uint32_t> w;
        for (int32_t y = 0; y < map->GetHeight(); ++y)
            for (int32_t x = 0; x < map->GetStride(); ++x) w.push_back(map->ReadPixel(x, y));
        return w;
    }
    uint32_t Bits() const { return region->GetFlags() & 0x3c; }
};

const std::vector<const char*> kOneHole = {"##########", "##########", "##......##", "##......##", "##......##",
                                           "##......##", "##......##", "##########", "##########"};
const std::vector<const char*> kTwoHoles = {"##################", "##################", "##......##......##",
                                            "##......##......##", "##......##......##", "##......##......##",
                                            "##......##......##", "##################", "##################"};

} // namespace

using Closures = HandwritingEngineTest;

TEST_F(Closures, HolesCountedAndFlagged)
{
    const struct
    {
        const char* name;
        const std::vector<const char*>* rows;
        int32_t large;
        uint32_t bits;
        size_t recorded;
    } cases[] = {
        {"one hole of 30, large from 20", &kOneHole, 20, 0x4 | 0x8, 1},
        {"two large holes", &kTwoHoles, 20, 0x4 | 0x8 | 0x10, 2},
        {"a small pair: only the first counts", &kTwoHoles, 50, 0x4 | 0x8 | 0x20, 2},
    };
    for (const auto& c : cases)
    {
        HandwritingEngine.Reset();
        Holes h(*c.rows, c.large);
        const std::vector<uint32_t> before = h.Words();
        EXPECT_TRUE(h.region->AnalyseClosures(nullptr)) << c.name;
        EXPECT_EQ(h.Bits(), c.bits) << c.name;
        EXPECT_EQ(h.region->GetClosures().size(), c.recorded) << c.name;
        EXPECT_EQ(h.region->GetLargestClosureSize(), 30) << c.name;
        EXPECT_EQ(h.Words(), before) << c.name << ": labels not restored";
        // A region with holes has its line ends classified against them, afresh each time.
        EXPECT_TRUE(h.region->GetFlags() & 0x100000) << c.name;
        h.region->SetFlags(h.region->GetFlags() & ~0x7e000u);
        EXPECT_TRUE(h.region->AnalyseClosures(nullptr)) << c.name;
        EXPECT_NE(h.region->GetFlags() & 0x7e000, 0u) << c.name;
    }
    HandwritingEngine.Reset();
    Holes two(kTwoHoles, 20);
    TSRect u;
    ASSERT_TRUE(two.region->FindClosures(u, 1, nullptr));
    EXPECT_EQ(u, (TSRect{2, 2, 16, 7}));
}

TEST_F(Closures, OpenAreasAndConcentricHoles)
{
    // Background enclosed on three sides, open to the rectangle's edge: no hole.
    Holes open({"##########", "##########", "##........", "##........", "##########", "##########"}, 1);
    EXPECT_FALSE(open.region->AnalyseClosures(nullptr));
    EXPECT_EQ(open.Bits(), 0x4u);
    EXPECT_FALSE(open.region->GetFlags() & 0x100000);  // nothing to classify the ends against
    EXPECT_FALSE(open.region->HasClosureOfSize(1));
    // An annulus round an inner ring: its hole and the inner hole share a centre and count once.
    HandwritingEngine.Reset();
    Holes rings({"#############", "#############", "##.........##", "##.#######.##", "##.#.....#.##",
                 "##.#.....#.##", "##.#.....#.##", "##.#######.##", "##.........##", "#############",
                 "#############"},
                1);
    const std::vector<uint32_t> before = rings.Words();
    EXPECT_TRUE(rings.region->AnalyseClosures(nullptr));
    EXPECT_EQ(rings.region->GetClosures().size(), 1u);
    EXPECT_EQ(rings.Bits(), 0x4u | 0x8 | 0x10);  // both counted
    EXPECT_EQ(rings.Words(), before);
    for (uint32_t w : rings.Words())
    {
        const uint16_t l = uint16_t(w);
        EXPECT_TRUE(l != kClosureRingLabel && l != kClosureOutsideLabel && l != kClosureCandidateLabel);
    }
}

TEST_F(Closures, RectanglesBeyondTheMapAreClamped)
{
    Holes h(kOneHole, 20);
    const std::vector<uint32_t> before = h.Words();
    const TSRect beyond{-5, -5, 40, 40};
    h.region->AnalyseClosures(&beyond);
    EXPECT_EQ(h.Words(), before);
    EXPECT_TRUE(h.region->HasClosureOfSize(30));
    EXPECT_FALSE(h.region->HasClosureOfSize(31));
    EXPECT_TRUE(h.region->LargestClosureOverlaps(TSRect{0, 0, 4, 4}, kEmptyValue));
    EXPECT_TRUE(h.region->ResetClosures());
    EXPECT_EQ(h.region->GetLargestClosureSize(), 0);
}

TEST_F(Closures, VectorQuestions)
{
    TClosureVector v;
    TSPoint centre{5, 5};
    v.NearestClosureCentre(centre, TSPoint{1, 1}, 0);
    EXPECT_EQ(centre, (TSPoint{0, 0}));
    EXPECT_TRUE(v.Add(TClosure(nullptr, TSRect{0, 0, 10, 10}, 40), true));
    EXPECT_FALSE(v.Add(TClosure(nullptr, TSRect{2, 2, 8, 8}, 12), true));  // the same centre
    EXPECT_TRUE(v.Add(TClosure(nullptr, TSRect{20, 0, 30, 10}, 12), true));
    v.NearestClosureCentre(centre, TSPoint{24, 4}, 20);
    EXPECT_EQ(centre, (TSPoint{5, 5}));  // the nearer hole is too small
    int16_t smallest = 0, largest = 0;
    EXPECT_TRUE(v.GetSizeRange(&smallest, &largest));
    EXPECT_EQ(smallest, 12);
    EXPECT_EQ(largest, 40);
    EXPECT_TRUE(v.HasNthInside(TSRect{0, 0, 40, 20}, 2, 0));
    EXPECT_FALSE(v.HasNthInside(TSRect{0, 0, 40, 20}, 2, 20));
    // A vertical segment has no slope through a hole.
    EXPECT_FALSE(v.SegmentCrossesClosure(TSPoint{5, 0}, TSPoint{5, 10}, false));
    EXPECT_TRUE(v.SegmentCrossesClosure(TSPoint{0, 5}, TSPoint{10, 5}, false));
}

// The stroke round a hole: the first one the radial probe meets from the hole's centre that is not
// excluded; none within reach.
TEST_F(Closures, TheStrokeNearAHole)
{
    PenEpisodes pen;
    TEpisodeRegion* ring = pen.Add(TSRect{40, 40, 61, 61});
    TEpisodeRegion* far = pen.Add(TSRect{90, 90, 99, 99});
    TEpisodeRegion* corner = pen.Add(TSRect{52, 52, 54, 54});
    *pen.map->GetPixelAddress(55, 50) = 0x48 | ring->GetBitMask();
    *pen.map->GetPixelAddress(53, 53) = 0x48 | corner->GetBitMask();  // nearer, but on a diagonal
    *pen.map->GetPixelAddress(95, 95) = 0x48 | far->GetBitMask();
    const TClosure hole(&pen.region, TSRect{48, 48, 53, 53}, 25);
    EXPECT_EQ(hole.FindEpisodeNear(0), ring);
    EXPECT_EQ(hole.FindEpisodeNear(ring->GetBitMask()), nullptr);  // the far stroke lies out of reach
}
