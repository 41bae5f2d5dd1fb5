// Bars of pen strokes drawn by the seeded rasteriser: labelling makes one region of every group of
// touching strokes and links each stroke to it; crossings carry both strokes' bits; erasing every
// stroke leaves no ink.
#include "EngineFixture.h"
#include "StrokeRasteriser.h"

#include "engine/ArticulatedLines.h"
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

namespace {

// The strokes of the symbols drawn into a pen-input map, labelled; the stroke index of each path.
struct DrawnSymbols
{
    std::unique_ptr<TRegionMap> map = PenBarMap();
    std::unique_ptr<TParseDispatcher> dispatcher;
    std::vector<strokes::Stroke> all;

    explicit DrawnSymbols(const std::vector<strokes::Symbol>& symbols)
    {
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), kGap, false);
        for (const strokes::Symbol& symbol : symbols)
            for (const auto& path : symbol.paths) all.push_back(strokes::Rasterise(path, kPenRadius, kHeight, int32_t(all.size())));
        for (auto& s : all)
        {
            s.record.mask = s.mask.data();
            map->AddStroke(s.record);
        }
        map->LabelComponents();
        for (TBitmapRegion* r : map->GetRegions()) static_cast<TContiguousRegion*>(r)->RefitLinePrimitives();
    }
    TContiguousRegion* RegionOf(size_t stroke) const
    {
        return static_cast<TContiguousRegion*>((*map->GetEpisodeList())[stroke]->GetDrawnRegion());
    }
};

// A line of the stroke's region of one of the kinds whose ends lie within `reach` of the path's.
bool TracedAlong(const DrawnSymbols& d, size_t stroke, const std::vector<strokes::Point>& path,
                 std::initializer_list<uint16_t> kinds, double reach, double headBelow = 0)
{
    TContiguousRegion* region = d.RegionOf(stroke);
    if (!region) return false;
    auto near = [&](const TSPoint& p, const strokes::Point& q) { return std::hypot(p.x - q.x, p.y - q.y) <= reach; };
    const strokes::Point a = path.front(), b = path.back();
    for (TPrimitive* primitive : region->GetLinePrimitives())
    {
        bool kindOk = false;
        for (uint16_t k : kinds) kindOk |= (primitive->GetKind() & ~kKindPenShare) == k;
        if (!kindOk) continue;
        auto* line = static_cast<TLinePrimitive*>(primitive);
        auto along = [&](const TLinePrimitive& l) {
            const TSPoint s = *l.GetStartPoint(), e = *l.GetEndPoint();
            return (near(s, a) && near(e, b)) || (near(s, b) && near(e, a));
        };
        if (along(*line)) return true;
        // A stem's lower end lies inside its head, whose lowest ink the trace starts from: that end
        // may lie anywhere down to the head's far edge.
        const TSPoint s = *line->GetStartPoint(), e = *line->GetEndPoint();
        if (headBelow > 0 && near(e, b) && std::abs(s.x - a.x) <= reach && s.y >= a.y - headBelow - reach &&
            s.y <= a.y + reach)
            return true;
    }
    return false;
}

} // namespace

// Stems, bar lines and beams drawn with the pen trace into vertical (22 or 86) and horizontal (14)
// lines whose ends lie within a pen's width and a pixel of the strokes' ends (the ends are grid
// cells, two pixels apart here; at the pen's width alone two first stems whose top meets the beam
// fall outside); a stem's end inside its head may lie down to the head's lower edge. Pieces the
// finder merged count as the plain lines (18, 10) the merge makes of them.
TEST_F(DrawnBars, StemsBarLinesAndBeamsTraceIntoLines)
{
    const double reach = 2 * kPenRadius + 1;
    for (uint64_t seed = 1; seed <= 8; ++seed)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        HandwritingEngine.Reset();
        strokes::Jitter j(seed);
        std::vector<strokes::Symbol> symbols = {strokes::QuarterNote(60 + j.Next(3), 50 + j.Next(3), kGap, j),
                                                strokes::QuarterNote(130 + j.Next(3), 60 + j.Next(3), kGap, j),
                                                strokes::BarLine(260 + j.Next(2), 20, 140, j)};
        // A beam over the two stems' tops.
        const auto& stem1 = symbols[0].paths[2];
        const auto& stem2 = symbols[1].paths[2];
        symbols.push_back({"beam", {strokes::Line(stem1.back(), stem2.back(), j, 0.3)}});
        DrawnSymbols d(symbols);
        const double head = kGap * 0.45 * 1.06 + kPenRadius;  // a head loop's half height and the pen
        EXPECT_TRUE(TracedAlong(d, 2, stem1, {22, 86, 18}, reach, head)) << "first stem";
        EXPECT_TRUE(TracedAlong(d, 5, stem2, {22, 86, 18}, reach, head)) << "second stem";
        EXPECT_TRUE(TracedAlong(d, 6, symbols[2].paths[0], {22, 86, 18}, reach)) << "bar line";
        EXPECT_TRUE(TracedAlong(d, 7, symbols[3].paths[0], {14, 10}, reach)) << "beam";
    }
}

// A stem drawn in two strokes, the second going on where the first stopped, gives one line.
TEST_F(DrawnBars, AStemInTwoStrokesJoinsIntoOneLine)
{
    for (uint64_t seed = 1; seed <= 8; ++seed)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        HandwritingEngine.Reset();
        strokes::Jitter j(seed);
        const double x = 100 + j.Next(5);
        const strokes::Point bottom{x, 40}, middle{x + j.Next(0.5), 80}, top{x + j.Next(1), 120};
        DrawnSymbols d({{"lower stem", {strokes::Line(bottom, middle, j, 0.3)}},
                        {"upper stem", {strokes::Line({middle.x, middle.y - 1}, top, j, 0.3)}}});
        ASSERT_EQ(d.RegionOf(0), d.RegionOf(1));
        EXPECT_TRUE(TracedAlong(d, 0, {bottom, top}, {22, 86}, 2 * kPenRadius + 1));
    }
}

// Two heads on one stem: erasing the stem's stroke and splitting the region leaves each head its own.
TEST_F(DrawnBars, ErasingTheStemLeavesEachHeadItsRegion)
{
    for (uint64_t seed = 1; seed <= 8; ++seed)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        HandwritingEngine.Reset();
        strokes::Jitter j(seed);
        const double x = 120 + j.Next(5), y = 50 + j.Next(3), rx = kGap * 0.6;
        DrawnSymbols d({{"lower head", {strokes::Loop(x, y, rx, kGap * 0.45, 0.35, j)}},
                        {"upper head", {strokes::Loop(x, y + 2.5 * kGap, rx, kGap * 0.45, 0.35, j)}},
                        {"stem", {strokes::Line({x + rx - 0.5, y}, {x + rx, y + 5 * kGap}, j, 0.3)}}});
        TContiguousRegion* region = d.RegionOf(2);
        ASSERT_NE(region, nullptr);
        ASSERT_EQ(d.RegionOf(0), region);
        ASSERT_EQ(d.RegionOf(1), region);
        TEpisodeRegion* stem = (*d.map->GetEpisodeList())[2];
        ASSERT_TRUE(region->EraseEpisodesInRect(stem->GetBitMask(), stem->GetBounds()));
        const size_t before = d.map->GetRegions().size();
        EXPECT_TRUE(region->SplitComponents(region->GetBounds(), nullptr, 0));
        ASSERT_EQ(d.map->GetRegions().size(), before + 2);
        std::set<uint16_t> labels;
        for (size_t head : {size_t(0), size_t(1)})
        {
            std::set<uint16_t> own;
            for (auto p : d.all[head].pixels)
                if (!(d.map->ReadPixel(p.first, p.second) & stem->GetBitMask())) own.insert(uint16_t(d.map->ReadPixel(p.first, p.second)));
            EXPECT_EQ(own.size(), 1u) << "head " << head;
            labels.insert(own.begin(), own.end());
        }
        EXPECT_EQ(labels.size(), 2u);
        for (uint16_t l : labels) EXPECT_NE(d.map->FindRegionByLabel(l), nullptr);
    }
}
