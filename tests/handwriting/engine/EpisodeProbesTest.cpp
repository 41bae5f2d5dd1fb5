// The probes of pen strokes: radial and linear probes over the episode bits, the hole search and
// the closure survey of drawn loops.
#include "EngineFixture.h"
#include "StrokeRasteriser.h"

#include "engine/ArticulatedLines.h"
#include "engine/EpisodeProbes.h"
#include "engine/EpisodeRegions.h"
#include "engine/ParseDispatcher.h"

#include <cmath>
#include <functional>
#include <iostream>

namespace {

// Strokes over the map rectangle (0, 0, w, h), where region and map coordinates agree.
struct Strokes : PenEpisodes
{
    TEpisodeRegion* Add(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)>& ink = nullptr)
    {
        TEpisodeRegion* e = PenEpisodes::Add(TSRect{0, 0, w, h});
        if (ink)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    if (ink(x, y)) Mark(e, x, y);
        return e;
    }
    void Mark(TEpisodeRegion* e, int32_t x, int32_t y)
    {
        uint32_t* w = map->GetPixelAddress(x, y);
        *w = (*w & 0x3fff0000) | e->GetBitMask() | 0xc0000048;
    }
};

// A ring two pixels thick round (10, 10) in a 21 x 21 box; the horseshoe leaves out the part within
// 55 degrees of straight down (y growing).
bool Ring(int32_t x, int32_t y)
{
    const double d = std::hypot(x - 10.0, y - 10.0);
    return d >= 7.5 && d <= 9.5;
}
bool Horseshoe(int32_t x, int32_t y)
{
    const double fromDown = std::atan2(std::fabs(x - 10.0), y - 10.0) * 180 / M_PI;
    return Ring(x, y) && !(y > 10 && fromDown < 55);
}

// Two strokes crossing as an X over the box 10..30: a on the rising diagonal, b on the falling one;
// a's longest line is the articulated line along its diagonal.
void DrawX(PenEpisodes& pen, TEpisodeRegion* a, TEpisodeRegion* b)
{
    for (int32_t i = 10; i <= 30; ++i)
    {
        uint32_t* p = pen.map->GetPixelAddress(i, i);
        *p = 0x48 | a->GetBitMask() | (uint16_t(*p) == 0x48 ? (*p & kEpisodeField) : 0);
        uint32_t* q = pen.map->GetPixelAddress(i, 40 - i);
        *q = 0x48 | b->GetBitMask() | (uint16_t(*q) == 0x48 ? (*q & kEpisodeField) : 0);
    }
    auto* line = new TArticulatedLinePrimitive(&pen.region, TArticulatedLinePrimitive::kHorizontalTrace);
    line->GetOrigin() = TArticulate(TSPoint{10, 10}, 10, 10, 0);
    for (int32_t i = 11; i <= 30; ++i) line->AddArticulate(TArticulate(TSPoint{i, i}, i, i, 0));
    line->SetEnds(TSPoint{10, 10}, TSPoint{30, 30}, nullptr);
    line->SetEpisode(a);
    pen.region.GetLinePrimitives().push_back(line);
}

} // namespace

using EpisodeProbes = HandwritingEngineTest;

TEST_F(EpisodeProbes, RadialProbeReportsEachStrokeOnceNearestFirst)
{
    Strokes s;
    TEpisodeRegion* a = s.Add(20, 20);
    TEpisodeRegion* b = s.Add(20, 20);
    TEpisodeRegion* c = s.Add(20, 20);
    a->MoveToSlot(2), b->MoveToSlot(5), c->MoveToSlot(7);
    s.Mark(a, 5, 5), s.Mark(b, 5, 5);  // both at the centre
    s.Mark(a, 8, 5);                   // met again further out
    s.Mark(c, 5, 8);
    TEpisodeProbeRadial probe(s.map.get(), TSPoint{5, 5}, 5);
    EXPECT_EQ(probe.Next(false), a);  // the lower slot first at radius 0
    EXPECT_EQ(probe.Next(false), b);
    EXPECT_EQ(probe.Next(false), c);
    EXPECT_EQ(probe.Next(false), nullptr);

    TEpisodeProbeRadial none(s.map.get(), TSPoint{5, 5}, 0);
    EXPECT_EQ(none.Next(false), nullptr);
    TEpisodeProbeRadial edge(s.map.get(), TSPoint{0, 0}, 3);  // points outside the map are not read
    EXPECT_EQ(edge.Next(true), nullptr);
}

TEST_F(EpisodeProbes, LinearProbeStartsOneStepIn)
{
    Strokes s;
    TEpisodeRegion* atStart = s.Add(20, 20);
    TEpisodeRegion* next = s.Add(20, 20);
    s.Mark(atStart, 0, 0);
    s.Mark(next, 1, 0);
    TEpisodeProbeLinear probe(s.map.get(), TSPoint{0, 0}, TSPoint{10, 2});
    EXPECT_EQ(probe.Next(0), next);
    EXPECT_EQ(probe.Next(0), nullptr);
    TEpisodeProbeLinear empty(s.map.get(), TSPoint{1, 0}, TSPoint{1, 0});
    EXPECT_EQ(empty.Next(0), nullptr);
}

TEST_F(EpisodeProbes, RingsCloseAndHorseshoesDoNot)
{
    const struct
    {
        bool (*shape)(int32_t, int32_t);
        int32_t hits, kind, score;
    } cases[] = {{Ring, 16, 8192, 15}, {Horseshoe, 11, 8, 0}};
    for (const auto& c : cases)
    {
        Strokes s;
        TEpisodeRegion* e = s.Add(21, 21, c.shape);
        TSRect rect;
        TSPoint a, b;
        EXPECT_EQ(e->SurveyClosure(TSPoint{10, 10}, &rect, &a, &b), c.hits);
        EXPECT_EQ(e->GetEnclosureKind(), c.kind);
        EXPECT_EQ(e->ClosureScore(5, &rect, &a, &b), c.score);
    }
}

TEST_F(EpisodeProbes, SurveyEdges)
{
    // From column 0 none of the seven leftward rays is cast: the kind stays as it was.
    Strokes s;
    TEpisodeRegion* ring = s.Add(21, 21, Ring);
    TSRect rect;
    TSPoint a, b;
    EXPECT_GT(ring->SurveyClosure(TSPoint{0, 10}, &rect, &a, &b), 0);
    EXPECT_EQ(ring->GetEnclosureKind(), 0x8000);

    // Only the ray left hits: only the left side moves.
    Strokes one;
    TEpisodeRegion* dot = one.Add(21, 21, [](int32_t x, int32_t y) { return x == 7 && y == 10; });
    EXPECT_EQ(dot->SurveyClosure(TSPoint{10, 10}, &rect, &a, &b), 1);
    TSRect reset;
    reset.ResetForUnion();
    EXPECT_EQ(rect.left, 7);
    EXPECT_EQ(rect.top, reset.top);
    EXPECT_EQ(rect.right, reset.right);
    EXPECT_EQ(rect.bottom, reset.bottom);

    // The flat up-left ray misses after five steps while the diagonal one hits: the chord's
    // up-left end lies five steps up the diagonal.
    Strokes diag;
    TEpisodeRegion* pair = diag.Add(20, 20, [](int32_t x, int32_t y) { return (x == 3 && y == 3) || (x == 8 && y == 8); });
    EXPECT_EQ(pair->SurveyClosure(TSPoint{5, 5}, &rect, &a, &b), 2);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);

    // A hole already too full of ink: nothing is surveyed.
    Strokes full;
    TEpisodeRegion* block = full.Add(20, 20, [](int32_t, int32_t) { return true; });
    rect.Set(1, 2, 3, 4);
    EXPECT_EQ(block->SurveyClosure(TSPoint{10, 10}, &rect, &a, &b), 0);
    EXPECT_EQ(rect.left, 1);
}

TEST_F(EpisodeProbes, HoleSearchNeedsRoomForTheStroke)
{
    // A solid stroke with an empty pocket (columns 4..6, rows 11..14) below the ink point (5, 10);
    // with a stroke thickness of 3 a box narrower than 11 pixels never has a hole found.
    for (const int32_t width : {10, 12})
    {
        Strokes s;
        s.dispatcher->GridStepFromPenWidths(3, 3);
        TEpisodeRegion* e = s.Add(width, 20, [](int32_t x, int32_t y) { return !(x >= 4 && x <= 6 && y >= 11 && y <= 14); });
        TSPoint p{5, 10};
        EXPECT_EQ(e->FindHoleNear(4, p), width == 12) << width;
        if (width == 12)
        {
            EXPECT_EQ(p.x, 5);
            EXPECT_EQ(p.y, 12);
        }
        TSPoint hole{5, 12};
        EXPECT_TRUE(e->FindHoleNear(0, hole));  // a hole point is one at once
    }
}

// Head loops drawn by the seeded rasteriser: closed, with a quarter of the turn left open (13 or 14
// rays still meet the stroke: a partial score of 8 at most) and with a third left open.
TEST_F(EpisodeProbes, SeededHeadLoopsScoreByClosure)
{
    constexpr int32_t kGap = 16, kSize = 60;
    constexpr double kOpenings[3] = {0.0, 0.25, 0.34};
    int right[3] = {}, partial = 0, loops = 0;
    for (uint64_t seed = 1; seed <= 20; ++seed, ++loops)
        for (int o = 0; o < 3; ++o)
        {
            HandwritingEngine.Reset();
            auto map = BlankMap(kSize, kSize);
            map->SetEpisodeList(new TpEpisodeRegionVector(map.get(), true));
            TParseDispatcher dispatcher(map.get(), kGap, false);
            strokes::Jitter j(seed);
            strokes::Stroke loop = strokes::Rasterise(strokes::Loop(30 + j.Next(2), 30 + j.Next(2), 0.65 * kGap, 0.45 * kGap,
                                                                    -0.35 + j.Next(0.2), j, kOpenings[o]),
                                                      1.2, kSize, 0);
            loop.record.mask = loop.mask.data();
            ASSERT_TRUE(map->AddStroke(loop.record));
            TEpisodeRegion* e = (*map->GetEpisodeList())[0];
            TSRect rect;
            TSPoint a, b;
            const int32_t score = e->ClosureScore(HandwritingEngine.metrics.halfStave, &rect, &a, &b);
            const bool closedScore = score == 15 || score == 14 || score == 12;
            right[o] += o == 0 ? closedScore : score == 0;
            if (o > 0) partial += closedScore;
        }
    std::cout << "head loops: " << right[0] << " of " << loops << " closed ones score 15, 14 or 12; open ones score 0: "
              << right[1] << " of " << loops << " with a quarter of the turn open, " << right[2] << " of " << loops
              << " with a third\n";
    RecordProperty("closed_right", right[0]);
    RecordProperty("quarter_open_zero", right[1]);
    RecordProperty("third_open_zero", right[2]);
    EXPECT_GE(right[0] * 10, loops * 9);
    EXPECT_GE(right[2] * 10, loops * 9);
    EXPECT_EQ(partial, 0);  // no open loop scores as a closed one
}

// Two strokes crossing as an X: each of the four scan lines meets one stroke, paper, then the
// other; excluding the second stroke's bit or drawing with a special pen leaves nothing to score.
TEST_F(EpisodeProbes, CrossingScoreOfAnX)
{
    PenEpisodes pen;
    TEpisodeRegion* a = pen.Add(TSRect{10, 10, 31, 31});
    TEpisodeRegion* b = pen.Add(TSRect{10, 10, 31, 31});
    DrawX(pen, a, b);

    uint32_t bits = 0;
    EXPECT_EQ(pen.region.EpisodeCrossingScore(a, 0, &bits), 100);
    EXPECT_EQ(bits, a->GetBitMask() | b->GetBitMask());
    EXPECT_EQ(pen.region.EpisodeCrossingScore(a, b->GetBitMask(), &bits), 0);
    EXPECT_EQ(bits, 0u);
    // Another stroke along one scan line spoils that line only.
    for (int32_t x = 12; x < 18; ++x) *pen.map->GetPixelAddress(x, 10) = 0x48 | TEpisodeRegion::SlotBit(5);
    pen.region.SetEpisodeMask(0);
    EXPECT_EQ(pen.region.EpisodeCrossingScore(a, 0, &bits), 75);
}

// The X of the test above with its first stroke drawn by each pen: the special pens score nothing.
TEST_F(EpisodeProbes, CrossingScoreByPen)
{
    for (const auto& [penType, score] : {std::pair{8, 100}, std::pair{5, 0}, std::pair{4, 0}})
    {
        HandwritingEngine.Reset();
        PenEpisodes pen;
        TStrokeRecord s;
        s.penType = penType;
        s.rect[0] = 100 - 31, s.rect[1] = 10, s.rect[2] = 100 - 10, s.rect[3] = 31;
        TEpisodeRegion* a = pen.map->GetEpisodeList()->AddEpisode(s);
        a->SetInkPixelCount(10);
        a->SetDrawnRegion(&pen.region);
        TEpisodeRegion* b = pen.Add(TSRect{10, 10, 31, 31});
        DrawX(pen, a, b);
        uint32_t bits = 0;
        EXPECT_EQ(pen.region.EpisodeCrossingScore(a, 0, &bits), score) << penType;
    }
}
