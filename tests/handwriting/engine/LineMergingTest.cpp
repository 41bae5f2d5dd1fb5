// Merging and joining lines: the interval table, a merge over ink and one refused over a gap, a
// join that remembers its junction and is never joined again, outer ends at one x, the ring of
// recent regions, joins across regions refused with ink input; a region's list merged and joined,
// two regions joined along a line.
#include "EngineFixture.h"

#include "engine/ArticulatedLines.h"

#include <string>

namespace {

// Ink along row 10 from x0 to x1 (inclusive) in a 100 x 30 picture, map coordinates.
std::vector<std::string> RowPicture(int32_t x0, int32_t x1)
{
    std::vector<std::string> rows(30, std::string(100, '.'));
    for (int32_t y = 9; y <= 11; ++y)
        for (int32_t x = x0; x <= x1; ++x) rows[size_t(29 - y)][size_t(x)] = '#';
    return rows;
}

struct Picture
{
    std::vector<std::string> text;
    std::vector<const char*> rows;
    explicit Picture(std::vector<std::string> t) : text(std::move(t))
    {
        for (const std::string& r : text) rows.push_back(r.c_str());
    }
};

std::unique_ptr<TArticulatedLinePrimitive> Articulated(TBitmapRegion* r, TSPoint a, TSPoint b)
{
    auto line = std::make_unique<TArticulatedLinePrimitive>(r, TArticulatedLinePrimitive::kHorizontalTrace);
    line->GetOrigin() = TArticulate(a, a.x, a.y, 0);
    line->AddArticulate(TArticulate(b, b.x, b.y, 0));
    line->SetEnds(a, b, nullptr);
    return line;
}

} // namespace

using LineMerging = HandwritingEngineTest;

TEST_F(LineMerging, IntervalGapsAndEndCodes)
{
    struct Case
    {
        int32_t a1, b1, a2, b2, gap;
        int first, last;
    };
    const Case cases[] = {
        {0, 40, 30, 80, -10, 0, 3},  // overlap of 10, outer ends the first's start and the second's end
        {0, 40, 50, 80, 10, 0, 3},   // a gap of 10
        {40, 0, 30, 80, -10, 1, 3},  // the first line runs backwards: its end is the outer one
        {50, 80, 0, 40, 10, 2, 1},
        {20, 20, 20, 20, 0, 3, 0},
    };
    for (const Case& k : cases)
    {
        int first = -1, last = -1;
        EXPECT_EQ(IntervalGapAndEnds(k.a1, k.b1, k.a2, k.b2, &first, &last), k.gap) << k.a1 << " " << k.a2;
        EXPECT_EQ(first, k.first) << k.a1 << " " << k.a2;
        EXPECT_EQ(last, k.last) << k.a1 << " " << k.a2;
    }
    EXPECT_EQ(RampBetween(10, 20, 5, 1, 3), 1);
    EXPECT_EQ(RampBetween(10, 20, 25, 1, 3), 3);
    EXPECT_EQ(RampBetween(10, 20, 15, 1, 3), 2);
}

TEST_F(LineMerging, CollinearLinesMergeOverInkOnly)
{
    Picture picture(RowPicture(0, 80));
    LabelledPicture p(picture.rows);
    p.dispatcher = std::make_unique<TParseDispatcher>(p.map.get(), 20, true);  // G = 20: gaps up to 8
    TLinePrimitive a(TSPoint{0, 10}, TSPoint{40, 10}, p.region.get(), nullptr);
    TLinePrimitive b(TSPoint{30, 10}, TSPoint{80, 10}, p.region.get(), nullptr);
    std::unique_ptr<TLinePrimitive> merged(a.MergeWith(b));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(*merged->GetStartPoint(), (TSPoint{0, 10}));
    EXPECT_EQ(*merged->GetEndPoint(), (TSPoint{80, 10}));

    // Half a gap apart along x: too far.
    TLinePrimitive c(TSPoint{50, 10}, TSPoint{80, 10}, p.region.get(), nullptr);
    EXPECT_EQ(std::unique_ptr<TLinePrimitive>(a.MergeWith(c)), nullptr);

    // Over paper: the merged line would run off the ink.
    Picture bare(RowPicture(0, 5));
    LabelledPicture q(bare.rows);
    q.dispatcher = std::make_unique<TParseDispatcher>(q.map.get(), 20, true);
    TLinePrimitive d(TSPoint{0, 10}, TSPoint{40, 10}, q.region.get(), nullptr);
    TLinePrimitive e(TSPoint{30, 10}, TSPoint{80, 10}, q.region.get(), nullptr);
    EXPECT_EQ(std::unique_ptr<TLinePrimitive>(d.MergeWith(e)), nullptr);
}

TEST_F(LineMerging, JoinsKeepTheirJunctionAndAreFinal)
{
    Picture picture(RowPicture(0, 80));
    LabelledPicture p(picture.rows);
    p.dispatcher = std::make_unique<TParseDispatcher>(p.map.get(), 20, true);
    TEpisodeRegion* stroke = reinterpret_cast<TEpisodeRegion*>(&p);  // only compared, never read
    auto a = Articulated(p.region.get(), TSPoint{0, 10}, TSPoint{38, 10});
    auto b = Articulated(p.region.get(), TSPoint{42, 10}, TSPoint{80, 10});
    a->SetEpisode(stroke);
    b->SetEpisode(stroke);
    std::unique_ptr<TLinePrimitive> joined(a->JoinWith(*b, 10, true));
    ASSERT_NE(joined, nullptr);
    EXPECT_TRUE(dynamic_cast<TArticulatedLinePrimitive*>(joined.get()));
    EXPECT_EQ(*joined->GetStartPoint(), (TSPoint{0, 10}));
    EXPECT_EQ(*joined->GetEndPoint(), (TSPoint{80, 10}));
    EXPECT_EQ(joined->GetReferencePoint(), (TSPoint{40, 10}));
    EXPECT_NE(joined->GetStateFlags() & kPrimitiveJoined, 0u);
    EXPECT_EQ(joined->GetEpisode(), stroke);
    EXPECT_EQ(joined->GetSecondEpisode(), nullptr);
    auto c = Articulated(p.region.get(), TSPoint{82, 10}, TSPoint{99, 10});
    EXPECT_EQ(std::unique_ptr<TLinePrimitive>(joined->JoinWith(*c, 10, true)), nullptr);
    EXPECT_EQ(std::unique_ptr<TLinePrimitive>(c->JoinWith(*joined, 10, true)), nullptr);
    // Plain lines are not joined as articulated ones.
    TLinePrimitive plain(TSPoint{42, 10}, TSPoint{80, 10}, p.region.get(), nullptr);
    EXPECT_EQ(std::unique_ptr<TLinePrimitive>(a->JoinWith(plain, 10, true)), nullptr);

    // Outer ends at one x: the junction takes the start's row instead of dividing by nothing.
    auto dot1 = Articulated(p.region.get(), TSPoint{20, 10}, TSPoint{20, 10});
    auto dot2 = Articulated(p.region.get(), TSPoint{20, 11}, TSPoint{20, 11});
    std::unique_ptr<TLinePrimitive> point(dot1->JoinWith(*dot2, 100, true));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->GetReferencePoint().y, point->GetStartPoint()->y);
}

TEST_F(LineMerging, RecentRegionsAndJoinsAcrossRegions)
{
    auto map = BlankMap(50, 50);
    TParseDispatcher dispatcher(map.get(), 10, true);
    TContiguousRegion owner(map.get(), TSRect{0, 0, 10, 10}, nullptr, 0x48);
    std::vector<std::unique_ptr<TContiguousRegion>> others;
    for (int i = 0; i < 5; ++i)
    {
        others.push_back(std::make_unique<TContiguousRegion>(map.get(), TSRect{0, 0, 5, 5}, nullptr, uint16_t(0x50 + 8 * i)));
        owner.PushRecentRegion(others.back().get());
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(owner.IsRecentRegion(others[size_t(i)].get()), i == 4) << "push " << i + 1;

    TParseDispatcher ink(map.get(), 10, false);
    EXPECT_EQ(owner.JoinLinePrimitivesWith(*others[0], 10), nullptr);
}

// A region's line list: overlapping pieces merge into one plain line, pieces one after the other
// join into one articulated line, lines traced from the far end take no part in the merge, and
// lines across each other stay apart.
TEST_F(LineMerging, TheRegionsListMergesAndJoins)
{
    enum Piece { Plain, Traced, FarEnd, Upright };
    struct Line
    {
        Piece piece;
        int32_t x0, x1;
    };
    struct Case
    {
        const char* what;
        std::vector<Line> lines;
        size_t left;
        bool joined;  // the one line left came from a join
    };
    const Case cases[] = {
        {"overlapping pieces", {{Plain, 0, 40}, {Plain, 30, 80}}, 1, false},
        {"one traced from the far end", {{FarEnd, 0, 40}, {Plain, 30, 80}}, 2, false},
        {"traced pieces one after the other", {{Traced, 0, 30}, {Traced, 40, 80}}, 1, true},
        {"a line across", {{Plain, 0, 80}, {Upright, 40, 40}}, 2, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        HandwritingEngine.Reset();
        std::vector<std::string> rows = RowPicture(0, 80);
        for (int32_t y = 0; y < 30; ++y) rows[size_t(29 - y)][40] = '#';
        Picture picture(rows);
        LabelledPicture p(picture.rows);
        p.dispatcher = std::make_unique<TParseDispatcher>(p.map.get(), 20, true);
        for (const Line& l : k.lines)
        {
            TLinePrimitive* line = nullptr;
            switch (l.piece)
            {
            case Plain: line = new TLinePrimitive(TSPoint{l.x0, 10}, TSPoint{l.x1, 10}, p.region.get(), nullptr); break;
            case Traced: line = Articulated(p.region.get(), TSPoint{l.x0, 10}, TSPoint{l.x1, 10}).release(); break;
            case FarEnd:
                line = new TLinePrimitive(p.region.get(), uint16_t(kKindHorizontalLine | kKindReverseTraced));
                line->SetEnds(TSPoint{l.x0, 10}, TSPoint{l.x1, 10}, nullptr);
                break;
            case Upright: line = new TLinePrimitive(TSPoint{l.x0, 0}, TSPoint{l.x1, 29}, p.region.get(), nullptr); break;
            }
            p.region->GetLinePrimitives().push_back(line);
        }
        EXPECT_TRUE(p.region->MergeAndJoinLines(10));
        auto& list = p.region->GetLinePrimitives();
        ASSERT_EQ(list.size(), k.left);
        if (k.left != 1) continue;
        auto* line = static_cast<TLinePrimitive*>(list.front());
        EXPECT_EQ(*line->GetStartPoint(), (TSPoint{0, 10}));
        EXPECT_EQ(*line->GetEndPoint(), (TSPoint{80, 10}));
        EXPECT_EQ((line->GetStateFlags() & kPrimitiveJoined) != 0, k.joined);
        EXPECT_EQ(line->HasKindBits(kKindArticulated), k.joined);
    }
}

// Joining two regions: a small one always may; otherwise their main lines must be aligned (or
// merge). Absorbing bridges the gap along the line, takes the other's ink and lines (moved to the
// united corner) and leaves the other with this region's label.
TEST_F(LineMerging, RegionsJoinAlongALine)
{
    // Columns 0..9 and 14..29, rows 0..7 (both wider than high); a horizontal line through both.
    std::vector<std::string> rows(12, std::string(32, '.'));
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 30; ++x)
            if (x < 10 || x >= 14) rows[size_t(11 - y)][size_t(x)] = '#';
    Picture picture(rows);
    auto map = PictureMap(picture.rows);
    TParseDispatcher dispatcher(map.get(), 20, true);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 32; ++x)
            if (uint16_t(map->ReadPixel(x, y)) == 0) *map->GetPixelAddress(x, y) = x < 10 ? 0x48 : 0x50;
    TContiguousRegion left(map.get(), TSRect{0, 0, 10, 8}, nullptr, 0x48);
    TContiguousRegion right(map.get(), TSRect{14, 0, 30, 8}, nullptr, 0x50);

    // Neither is small against a stave of 20 (half of it), and neither has lines yet.
    EXPECT_FALSE(left.CanJoinRegion(right));
    left.GetLinePrimitives().push_back(Articulated(&left, TSPoint{0, 5}, TSPoint{9, 5}).release());
    auto* theirs = Articulated(&right, TSPoint{0, 5}, TSPoint{15, 5}).release();  // region coordinates
    theirs->SetEnds(TSPoint{14, 5}, TSPoint{29, 5}, nullptr);
    right.GetLinePrimitives().push_back(theirs);
    EXPECT_TRUE(left.CanJoinRegion(right));
    TContiguousRegion dot(map.get(), TSRect{0, 0, 5, 5}, nullptr, 0x58);
    EXPECT_TRUE(dot.CanJoinRegion(right));  // no lines, but small

    const TLinePrimitive bridge(TSPoint{5, 5}, TSPoint{20, 5}, &left, nullptr);
    ASSERT_TRUE(left.AbsorbRegion(right, bridge));
    EXPECT_EQ(left.GetBounds(), (TSRect{0, 0, 30, 8}));
    EXPECT_EQ(right.GetLabel(), 0x48);
    EXPECT_TRUE(right.GetLinePrimitives().empty());
    ASSERT_EQ(left.GetLinePrimitives().size(), 2u);
    EXPECT_EQ(left.GetLinePrimitives()[1]->GetRegion(), &left);
    // The absorbed line's cells now count from the united corner, 14 columns further on.
    EXPECT_EQ(theirs->GetOrigin().point, (TSPoint{14, 5}));
    int other = 0, bridged = 0;
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 32; ++x)
        {
            const uint16_t l = uint16_t(map->ReadPixel(x, y));
            other += l == 0x50;
            bridged += (x == 10 || x == 13) && y == 5 && l == 0x48;
        }
    EXPECT_EQ(other, 0);
    EXPECT_EQ(bridged, 2);
    // Nothing of the other region's label left to start from.
    EXPECT_FALSE(left.AbsorbRegion(right, bridge));
}
