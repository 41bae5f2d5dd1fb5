// Bars of pen strokes drawn by the seeded rasteriser: labelling makes one region of every group of
// touching strokes and links each stroke to it; crossings carry both strokes' bits; erasing every
// stroke leaves no ink.
#include "EngineFixture.h"
#include "StrokeRasteriser.h"

#include "engine/EpisodeRegions.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <vector>

namespace {

constexpr int32_t kWidth = 300, kHeight = 161, kGap = 16;
constexpr double kPenRadius = 1.2;

std::vector<strokes::Symbol> DrawBar(uint64_t seed)
{
    strokes::Jitter j(seed);
    auto at = [&](double x) { return x + j.Next(3); };
    return {strokes::Sharp(at(30), at(70), kGap, j),       strokes::QuarterNote(at(75), at(60), kGap, j),
            strokes::Flat(at(125), at(55), kGap, j),       strokes::QuarterNote(at(170), at(75), kGap, j),
            strokes::QuarterNote(at(215), at(50), kGap, j), strokes::BarLine(at(265), 20, 140, j)};
}

// Groups of strokes whose pixels touch (share a pixel or a side), by union-find.
std::vector<int> TouchingGroups(const std::vector<strokes::Stroke>& all)
{
    std::vector<int> parent(all.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int k) {
        while (parent[size_t(k)] != k) k = parent[size_t(k)] = parent[size_t(parent[size_t(k)])];
        return k;
    };
    std::map<std::pair<int32_t, int32_t>, int> owner;
    for (size_t s = 0; s < all.size(); ++s)
        for (auto p : all[s].pixels) owner.emplace(p, int(s));
    for (size_t s = 0; s < all.size(); ++s)
        for (auto p : all[s].pixels)
            for (auto q : {p, std::pair{p.first - 1, p.second}, std::pair{p.first + 1, p.second},
                           std::pair{p.first, p.second - 1}, std::pair{p.first, p.second + 1}})
            {
                auto it = owner.find(q);
                if (it != owner.end()) parent[size_t(find(int(s)))] = find(it->second);
            }
    std::vector<int> group(all.size());
    for (size_t s = 0; s < all.size(); ++s) group[s] = find(int(s));
    return group;
}

// A blank bar of pen input with its episode list.
std::unique_ptr<TRegionMap> PenBarMap()
{
    auto map = BlankMap(kWidth, kHeight);
    map->SetEpisodeList(new TpEpisodeRegionVector(map.get(), true));
    return map;
}

} // namespace

using DrawnBars = HandwritingEngineTest;

TEST_F(DrawnBars, TouchingStrokesBecomeOneRegionAndEraseCleanly)
{
    for (uint64_t seed = 1; seed <= 8; ++seed)
    {
        SCOPED_TRACE("bar seed " + std::to_string(seed));
        HandwritingEngine.Reset();
        auto map = PenBarMap();
        TParseDispatcher dispatcher(map.get(), kGap, false);

        std::vector<strokes::Stroke> all;
        std::vector<std::string> kinds;
        for (const strokes::Symbol& symbol : DrawBar(seed))
            for (const auto& path : symbol.paths)
            {
                all.push_back(strokes::Rasterise(path, kPenRadius, kHeight, int32_t(all.size())));
                kinds.push_back(symbol.kind);
            }
        for (auto& s : all)
        {
            s.record.mask = s.mask.data();
            ASSERT_TRUE(map->AddStroke(s.record)) << "stroke " << s.record.strokeIndex;
        }
        TpEpisodeRegionVector& episodes = *map->GetEpisodeList();
        ASSERT_EQ(episodes.size(), all.size());

        // Crossings carry the bit of every stroke over them.
        std::map<std::pair<int32_t, int32_t>, std::vector<size_t>> cover;
        for (size_t s = 0; s < all.size(); ++s)
            for (auto p : all[s].pixels) cover[p].push_back(s);
        int crossings = 0;
        for (const auto& [p, list] : cover)
        {
            if (list.size() < 2) continue;
            ++crossings;
            for (size_t s : list)
                ASSERT_NE(map->ReadPixel(p.first, p.second) & episodes[s]->GetBitMask(), 0u)
                    << kinds[s] << " at " << p.first << "," << p.second;
        }
        EXPECT_GT(crossings, 0);

        const std::vector<int> groups = TouchingGroups(all);
        const std::set<int> distinct(groups.begin(), groups.end());
        ASSERT_EQ(map->LabelComponents(), int16_t(distinct.size()));
        std::map<int, TBitmapRegion*> regionOfGroup;
        for (size_t s = 0; s < all.size(); ++s)
        {
            TBitmapRegion* region = episodes[s]->GetDrawnRegion();
            ASSERT_NE(region, nullptr) << kinds[s];
            auto [it, fresh] = regionOfGroup.emplace(groups[s], region);
            EXPECT_EQ(it->second, region) << kinds[s] << " is linked to another region than its group";
            for (auto p : all[s].pixels) ASSERT_EQ(uint16_t(map->ReadPixel(p.first, p.second)), region->GetLabel());
        }
        std::set<TBitmapRegion*> regions;
        for (auto& [g, r] : regionOfGroup) regions.insert(r);
        EXPECT_EQ(regions.size(), distinct.size());

        for (TEpisodeRegion* e : episodes) ASSERT_TRUE(e->EraseFromMap());
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                ASSERT_FALSE(HNPPixelIsInk(map->ReadPixel(x, y))) << "ink left at " << x << "," << y;
    }
}

// A long stroke crossed by a short one: the crossing pixels go to the smaller stroke, and a segment
// along the long stroke is dominated by it.
TEST_F(DrawnBars, CrossingsGoToTheSmallerStroke)
{
    for (uint64_t seed = 1; seed <= 8; ++seed)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        HandwritingEngine.Reset();
        auto map = PenBarMap();
        TParseDispatcher dispatcher(map.get(), kGap, false);
        strokes::Jitter j(seed);
        const double y = 80 + j.Next(10), x = 150 + j.Next(30);
        std::vector<strokes::Stroke> all = {
            strokes::Rasterise(strokes::Line({40, y}, {260, y + j.Next(6)}, j), kPenRadius, kHeight, 0),  // a beam
            strokes::Rasterise(strokes::Line({x, y - 25}, {x + j.Next(3), y + 25}, j), kPenRadius, kHeight, 1),
        };
        for (auto& s : all)
        {
            s.record.mask = s.mask.data();
            ASSERT_TRUE(map->AddStroke(s.record));
        }
        TpEpisodeRegionVector& episodes = *map->GetEpisodeList();
        ASSERT_EQ(map->LabelComponents(), 1);
        std::set<std::pair<int32_t, int32_t>> beam(all[0].pixels.begin(), all[0].pixels.end());
        int crossings = 0;
        for (auto p : all[1].pixels)
            if (beam.count(p))
            {
                ++crossings;
                EXPECT_EQ(map->FindEpisodeAt(TSPoint{p.first, p.second}), episodes[1]);
            }
        EXPECT_GT(crossings, 0);
        // Along the beam's chord, through the crossing: the beam dominates.
        episodes.FitEpisodeLines();
        const TLinePrimitive& chord = episodes[0]->GetLine();
        TSPoint point;
        int slot = -1;
        TBitmapRegion* region = episodes[0]->GetDrawnRegion();
        ASSERT_NE(region, nullptr);
        region->DominantEpisodeOnSegment(*chord.GetStartPoint(), *chord.GetEndPoint(), &point, &slot);
        EXPECT_EQ(slot, episodes[0]->GetSlot());
        const TLinePrimitive& stem = episodes[1]->GetLine();
        region->DominantEpisodeOnSegment(*stem.GetStartPoint(), *stem.GetEndPoint(), &point, &slot);
        EXPECT_EQ(slot, episodes[1]->GetSlot());
    }
}
