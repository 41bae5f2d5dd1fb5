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

} // namespace

using DrawnBars = HandwritingEngineTest;

TEST_F(DrawnBars, TouchingStrokesBecomeOneRegionAndEraseCleanly)
{
    for (uint64_t seed = 1; seed <= 8; ++seed)
    {
        SCOPED_TRACE("bar seed " + std::to_string(seed));
        HandwritingEngine.Reset();
        auto* bitmap = new TBitmap(kWidth, kHeight, 32, 0, 300);
        ASSERT_TRUE(bitmap->Load(nullptr, 0));
        auto map = std::make_unique<TRegionMap>(bitmap, 0, 0);
        map->SetEpisodeList(new TpEpisodeRegionVector(map.get(), true));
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
