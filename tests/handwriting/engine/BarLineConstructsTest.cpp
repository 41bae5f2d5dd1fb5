// Bar lines: the stage against hand-placed lines over one or two staves, the staff fit and line
// tests at their limits, double bar lines, and a bar line taken out of its region beside the
// bitmap's edge.
#include "SymbolStageFixture.h"

#include "engine/BarLineConstructs.h"
#include "engine/ConstructKinds.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/ParsePasses.h"
#include "engine/StaffInfo.h"
#include "reading/task/StaveRecord.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A line whose bounds are widened to the left while its ends (and so its slope) stay.
class WidenedLine : public TLinePrimitive
{
public:
    WidenedLine(TSPoint p, TSPoint q, TBitmapRegion* r, int32_t extraWidth) : TLinePrimitive(p, q, r, nullptr)
    {
        m_bounds.left -= extraWidth;
        SizesFromBounds();
    }
};

class BarlineTest : public SymbolStageTest
{
protected:
    TConstructVector<TBarlineConstruct>& Bars() { return dispatcher->GetConstructs().barlines; }
};

}  // namespace

TEST_F(BarlineTest, StageBuildsOnlyWithTheOptionAndMarksTheStavesSpanned)
{
    struct Case
    {
        uint64_t options;
        int staves;  // the bar line runs over the first this many staves
        size_t built;
        int16_t first, last;
    };
    const Case cases[] = {
        {0, 1, 0, 0, 0},
        {kOptionBarlines, 1, 1, 0, 0},
        {kOptionBarlines, 2, 1, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "options " << c.options << " staves " << c.staves);
        Make(10, {40, 120});
        dispatcher->SetOptions(c.options);
        const int32_t bottom = c.staves == 2 ? Staff(1).GetMinY() : Staff(0).GetMinY();
        Bar(100, bottom, Staff(0).GetMaxY());
        EXPECT_TRUE(BuildBarlines(*dispatcher, TStageRun{kSearchOwnStore, 0, 0}));
        ASSERT_EQ(Bars().size(), c.built);
        if (c.built == 0) continue;
        EXPECT_EQ(Bars()[0].firstStaff, c.first);
        EXPECT_EQ(Bars()[0].lastStaff, c.last);
        EXPECT_EQ(Bars()[0].lineMark, 0);
        EXPECT_EQ(Bars()[0].anchorX, 100);
        EXPECT_EQ(Bars()[0].GetKind(), kConstructBarline);
        EXPECT_GE(Bars()[0].GetConfidence(), 25);
        EXPECT_EQ(Bars()[0].GetRegion()->GetBounds().left, 100);
    }
}

TEST_F(BarlineTest, LearningPassStoresNothing)
{
    Make(10, {40});
    dispatcher->SetOptions(kOptionBarlines);
    Bar(100, Staff(0).GetMinY(), Staff(0).GetMaxY());
    EXPECT_TRUE(BuildBarlines(*dispatcher, TStageRun{kSearchLearn, 0, 0}));
    EXPECT_EQ(Bars().size(), 0u);
}

TEST_F(BarlineTest, SteepnessLimitIsFortyPercentOfTheHeight)
{
    struct Case
    {
        int32_t extraWidth;
        bool accepted;
    };
    // The bar is 40 rows high; its line is vertical, only its bounds widen.
    const Case cases[] = {{0, true}, {16, true}, {17, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.extraWidth);
        Make(10, {40});
        const int32_t y0 = Staff(0).GetMinY(), y1 = Staff(0).GetMaxY();
        ASSERT_EQ(y1 - y0, 40);
        TContiguousRegion* r = Region(TSRect{100, y0, 102, y1 + 1});
        lines.push_back(std::make_unique<WidenedLine>(TSPoint{100, y0}, TSPoint{100, y1}, r, c.extraWidth));
        EXPECT_EQ(TryBarline(*dispatcher, kSearchStore, *lines.back()), c.accepted);
    }
}

TEST_F(BarlineTest, OneStaffFitAtTheToleranceAndOnePixelBeyond)
{
    // S = 20: the tolerance is 26 pixels of mismatch, the reach for a covering line 28.
    struct Case
    {
        int32_t below, above;  // how far the line's ends reach beyond the span (negative: short of it)
        int16_t score;
    };
    const Case cases[] = {
        {13, 13, 0},    // 26 beyond, covering
        {-13, -13, 0},  // 26 short
        {14, 13, 4},    // 27 covering: 100 - 27 / 28
        {-14, -13, 0},  // 27 short
        {0, 0, 100},
        {-5, 5, 62},    // 10 of 26
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.below << " " << c.above);
        Make(20, {40});
        const int32_t a = Staff(0).GetMinY(), b = Staff(0).GetMaxY();
        // The region reaches a little beyond the line, so that its bounds do not shorten the mismatch.
        TLinePrimitive* line = Bar(100, a - c.below, b + c.above, 8);
        SCOPED_TRACE(testing::Message() << line->GetHeight() << " " << line->GetRegion()->GetBounds().Height());
        bool partial = true;
        EXPECT_EQ(RateBarlineStaffFit(*dispatcher, *line, 3, 3, a, b, false, &partial), c.score);
        EXPECT_FALSE(partial);
    }
}

TEST_F(BarlineTest, LineLeaningMoreThanTheLimitIsRefused)
{
    struct Case
    {
        int32_t dx;  // over 100 rows
        bool accepted;
    };
    // 0.38 rad from the vertical is x 40 over 100 rows; 38 over 100 is 0.363 rad.
    const Case cases[] = {{0, true}, {38, true}, {40, false}, {-38, true}, {-40, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dx);
        Make(10, {40});
        TContiguousRegion* r = Region(TSRect{100, 50, 102, 151});
        TLinePrimitive* line = Line({100, 50}, {100 + c.dx, 150}, r);
        int16_t score = -1;
        EXPECT_EQ(CheckBarlineLine(*dispatcher, *line, 100, &score, 3), c.accepted);
        if (c.accepted)
        {
            EXPECT_GT(score, 0);
        }
    }
}

TEST_F(BarlineTest, DoubleBarLinesNeedMostlyOverlappingStaffRangesOfOneRegion)
{
    struct Case
    {
        int16_t p0, p1, q0, q1;
        bool sameRegion, marked;
        int32_t apart = 4;  // in x; the join distance is 10 (one staff of S = 10)
    };
    const Case cases[] = {
        {0, 0, 0, 0, true, true},  // one staff each: overlap 0 of a joint range 0
        {0, 5, 2, 5, true, true},  // 3 of 5
        {0, 5, 3, 5, true, false}, // 2 of 5
        {0, 5, 0, 5, false, false},
        // Two bar lines of one staff's region on a scanned page, a bar apart: no double bar.
        {0, 0, 0, 0, true, true, 10},
        {0, 0, 0, 0, true, false, 11},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.p0 << "-" << c.p1 << " " << c.q0 << "-" << c.q1 << " apart " << c.apart);
        Make(10, {40});
        TContiguousRegion* r = Region(TSRect{10, 10, 12, 60});
        TContiguousRegion* other = Region(TSRect{20, 10, 22, 60});
        TBarlineConstruct* p = Bars().Add(r, nullptr);
        TBarlineConstruct* q = Bars().Add(c.sameRegion ? r : other, nullptr);
        p->firstStaff = c.p0, p->lastStaff = c.p1, q->firstStaff = c.q0, q->lastStaff = c.q1;
        p->anchorX = 100, q->anchorX = 100 + c.apart, p->joinDistance = q->joinDistance = 10;
        MarkDoubleBarlines(dispatcher->GetConstructs());
        EXPECT_EQ(p->lineMark, c.marked ? 2 : 0);
        EXPECT_EQ(q->lineMark, c.marked ? 2 : 0);
    }
}

TEST_F(BarlineTest, WidthMismatch)
{
    struct Case
    {
        int32_t a, b;
        int16_t percent;
    };
    const Case cases[] = {{0, 5, 0}, {5, 0, 0}, {11, 5, 100}, {10, 5, 50}, {8, 10, 20}, {10, 10, 0}};
    for (const Case& c : cases) EXPECT_EQ(WidthMismatchPercent(c.a, c.b), c.percent) << c.a << " " << c.b;
}

// A bar line two columns from the bitmap's left edge, crossed by a short stroke of its own region:
// taking it out touches no pixel but its own ink, and the crossing stroke keeps its pixel words.
TEST_F(BarlineTest, RefineBesideTheLeftEdgeTouchesOnlyTheBarLine)
{
    for (const bool scanned : {true, false})
    {
        SCOPED_TRACE(scanned ? "scanned" : "ink");
        Make(20, {40}, scanned, 64, 200);
        const int32_t a = Staff(0).GetMinY(), b = Staff(0).GetMaxY();
        TContiguousRegion* r = Region(TSRect{2, a, 4, b + 1});
        // The crossing stroke ends at column 5; the columns right of it stay paper.
        const int32_t cross = (a + b) / 2;
        Paint(TSRect{0, cross, 6, cross + 2}, r->GetLabel());
        // Ink of the region at the far right, where a write at a negative x of the row above would land.
        Paint(TSRect{60, a, 64, b + 1}, uint16_t(r->GetLabel() + 1));
        TLinePrimitive* line = Line({2, a}, {2, b}, r);
        TBarlineConstruct* bar = Bars().Add(r, nullptr);
        bar->SetPrimitive(line);
        bar->anchorX = 2;
        bar->span = TSRect{0, a, 64, b};
        const std::vector<uint32_t> before(map->GetPixels(), map->GetPixels() + map->GetPixelCount());
        bar->Refine(2, 0);
        const uint32_t* after = map->GetPixels();
        int32_t erased = 0;
        for (int32_t y = 0; y < map->GetHeight(); ++y)
            for (int32_t x = 0; x < map->GetStride(); ++x)
            {
                const size_t i = size_t(map->GetPixelAddress(x, y) - map->GetPixels());
                const bool ownBar = x >= 2 && x < 4 && y >= a && y <= b && (y < cross || y > cross + 1);
                if (ownBar)
                    erased += after[i] != before[i];
                else
                    EXPECT_EQ(after[i], before[i]) << x << "," << y;
            }
        // Scanned input relabels the bar's pixels below the span's top row; pen input erases by
        // stroke, and this bar has none.
        if (scanned)
            EXPECT_EQ(erased, 2 * (b - a - 2));
        else
            EXPECT_EQ(erased, 0);
    }
}

// The bar line's say against a stem or a beam group claiming its region: a stem of plain heads
// gives 15 (0 with a side-bit head), less 10 a head with an accidental; a group standing apart
// -10 or -20 by its stem count; the bar line's own line as a group's stem its beam fit less 90; a
// stem within S/2 its distance less 45; a beam meeting the line far from its end at most 50.
TEST_F(BarlineTest, RelationToStemsAndBeamGroups)
{
    Make(10, {40});
    const int32_t a = Staff(0).GetMinY(), b = Staff(0).GetMaxY(), S = HandwritingEngine.metrics.staveSize;
    TContiguousRegion* r = Region(TSRect{100, a, 102, b + 1});
    TLinePrimitive* own = Line({100, a}, {100, b}, r);
    TBarlineConstruct bar(r, nullptr);
    bar.SetPrimitive(own);
    bar.anchorX = 100;
    auto stemAt = [&](int32_t x, TLinePrimitive* line) {
        auto stem = std::make_unique<TStemConstruct>(r, nullptr);
        stem->SetPrimitive(line ? line : Line({x, a}, {x, b}, r));
        stem->x = x, stem->role = kStemHeadsAtUpperEnd, stem->beamFit = 70;
        return stem;
    };
    struct StemCase
    {
        uint32_t headFlags;
        int accidentals;
        int16_t rating;
    };
    for (const StemCase& c : {StemCase{0, 0, 15}, StemCase{0x10, 0, 0}, StemCase{0, 2, -5}, StemCase{0x10, 1, -10}})
    {
        auto stem = stemAt(100, nullptr);
        THeadConstruct plain(r, TSPoint{100, b}, 0), marked(r, TSPoint{100, b - S}, 2);
        plain.headFlags = c.headFlags;
        plain.accidentalIndex = c.accidentals > 0 ? 0 : -1;
        marked.accidentalIndex = c.accidentals > 1 ? 1 : -1;
        stem->heads = {&plain, &marked};
        EXPECT_EQ(bar.RateRelation(stem.get()), c.rating) << c.headFlags << " " << c.accidentals;
    }
    struct GroupCase
    {
        const char* what;
        std::vector<int32_t> stemXs;
        bool ownLineFirst;
        int16_t rating;
    };
    const GroupCase groups[] = {
        {"two stems far right", {140, 170}, false, -10},
        {"three stems far right", {140, 170, 200}, false, -20},
        {"the bar line as its stem", {100, 130}, true, 70 - 90},
        {"a stem a column off", {101, 130}, false, 1 - 45},
        {"no stem near", {60, 140}, false, 0},
    };
    for (const GroupCase& g : groups)
    {
        SCOPED_TRACE(g.what);
        TBeamGroupConstruct group(r, nullptr);
        std::vector<std::unique_ptr<TStemConstruct>> stems;
        for (size_t i = 0; i < g.stemXs.size(); ++i)
        {
            stems.push_back(stemAt(g.stemXs[i], i == 0 && g.ownLineFirst ? own : nullptr));
            group.stems.push_back(stems.back().get());
        }
        EXPECT_EQ(bar.RateRelation(&group), g.rating);
    }
    // A beam that meets the bar line two spaces from its end at the beams' side.
    TBeamGroupConstruct group(r, nullptr);
    std::vector<std::unique_ptr<TStemConstruct>> stems;
    for (int32_t x : {101, 130}) stems.push_back(stemAt(x, nullptr)), group.stems.push_back(stems.back().get());
    TBeamConstruct beam(r, nullptr);
    beam.SetPrimitive(Line({90, a + 2 * S}, {140, a + 2 * S}, r));
    group.beams.push_back(&beam);
    EXPECT_EQ(bar.RateRelation(&group), 2 * S);
}

TEST_F(BarlineTest, ScannedLineWithAHeadBesideOneEndIsANotesStem)
{
    // A quarter's stem a staff high (its head in an outer space) against a bar line with a speck
    // or a head a space away from it.
    struct Case
    {
        const char* name;
        TSRect blob;  // relative to the line's x and its lower (dy > 0) or upper end
        bool atLowerEnd, accepted;
    };
    const Case cases[] = {
        {"bare line", {0, 0, 0, 0}, true, true},
        {"head left of the lower end", {-24, -8, -1, 8}, true, false},
        {"head right of the upper end", {3, -8, 26, 8}, false, false},
        {"speck beside the lower end", {-6, -2, -3, 1}, true, true},
        {"head a space away", {-46, -8, -23, 8}, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Make(20, {40});
        dispatcher->SetOptions(kOptionBarlines);
        const int32_t y0 = Staff(0).GetMinY(), y1 = Staff(0).GetMaxY(), x = 100, ey = c.atLowerEnd ? y0 : y1;
        TSRect bounds{x, y0, x + 2, y1 + 1};
        const TSRect blob{x + c.blob.left, ey + c.blob.top, x + c.blob.right, ey + c.blob.bottom};
        if (blob.Width() > 0) bounds.Union(blob);
        TContiguousRegion* r = Region(bounds);
        const uint16_t label = r->GetLabel();
        Paint(bounds, kNoLabel);
        Paint(TSRect{x, y0, x + 2, y1 + 1}, label);
        if (blob.Width() > 0) Paint(blob, label);
        Line({x, y0}, {x, y1}, r);
        EXPECT_TRUE(BuildBarlines(*dispatcher, TStageRun{kSearchOwnStore, 0, 0}));
        EXPECT_EQ(Bars().size(), c.accepted ? 1u : 0u);
    }
}
