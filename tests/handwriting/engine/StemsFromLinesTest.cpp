// The stems-from-lines stage: which lines are tried and in which order, when an alternative stem
// replaces the first, a line with a head and a dot at its upper end stored as a stem, the place a
// stored stem knows on its line (both ends, page and pen), a free end short of its ledger, heads
// that make up the whole region, and a line of the region inside the stem's bounds (an open head's
// tie lies outside them).
#include "StaffStemFixture.h"

#include "engine/ArticulatedLines.h"
#include "engine/EpisodeRegions.h"
#include "engine/LineInkProbes.h"
#include "engine/SpotLines.h"
#include "engine/StemsFromLines.h"

namespace {

class StemsFromLinesTest : public StaffStemTest
{
protected:
    // The same staff read from pen strokes.
    void UsePenInput()
    {
        map->SetEpisodeList(new TpEpisodeRegionVector(map.get(), true));
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), kS, false);
        const uint8_t clef = 128;
        dispatcher->SetStaves(&record, nullptr, 1, &clef);
        dispatcher->BuildStaffInfos();
        RunParseStep(*dispatcher, kS);
        dispatcher->UpdateMetricsFromStatistics(0, true);
    }
};

// A page's stem line as the line fitting leaves it: articulated, one point a row down the painted
// column (the points counted from the region's corner).
std::unique_ptr<TLinePrimitive> PageStemLine(TBitmapRegion* region, int32_t x, int32_t y0, int32_t y1)
{
    auto line = std::make_unique<TArticulatedLinePrimitive>(region, TArticulatedLinePrimitive::kVerticalTrace);
    const TSRect& b = region->GetBounds();
    line->GetOrigin() = TArticulate(TSPoint{x - b.left, y0 - b.top}, x - b.left, y0 - b.top, 0);
    for (int32_t y = y0; y <= y1; ++y)
        line->AddArticulate(TArticulate(TSPoint{x - b.left, y - b.top}, x - b.left, y - b.top, 0));
    line->SetEnds(TSPoint{x, y0}, TSPoint{x, y1}, nullptr);
    return line;
}

}  // namespace

TEST_F(StemsFromLinesTest, LinesFromOneAndAHalfToNinePointThreeStaveSizes)
{
    // S = 30: lines of 45 to 279 pixels are stems' lines.
    Build({}, 286, false);
    struct Case
    {
        int32_t length;
        bool tried;
    };
    const Case cases[] = {{44, false}, {45, true}, {279, true}, {280, false}};
    std::vector<std::unique_ptr<TLinePrimitive>> owned;
    for (const Case& c : cases)
    {
        owned.push_back(std::make_unique<TLinePrimitive>(TSPoint{20, 5}, TSPoint{20, 5 + c.length}, region, nullptr));
        dispatcher->AddLinePrimitive(owned.back().get());
    }
    const std::vector<TLinePrimitive*> lines = StemsFromLines::CandidateLines(*dispatcher);
    for (size_t i = 0; i < owned.size(); ++i)
    {
        SCOPED_TRACE(cases[i].length);
        EXPECT_EQ(owned[i]->GetLength(), cases[i].length);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), owned[i].get()) == 1, cases[i].tried);
    }
    // Of one region the longest first.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->GetLength(), 279);
}

TEST_F(StemsFromLinesTest, RegionsByTheStartXOfTheirLongestLine)
{
    const uint16_t labels[] = {0x200, 0x208};
    std::vector<std::unique_ptr<TLinePrimitive>> owned;
    TContiguousRegion* left = map->AddRegion(TSRect{40, 10, 60, 200}, nullptr, labels[0], false);
    TContiguousRegion* right = map->AddRegion(TSRect{200, 10, 220, 200}, nullptr, labels[1], false);
    struct Line
    {
        TContiguousRegion* region;
        int32_t x, length;
    };
    for (const Line& l : {Line{left, 41, 60}, Line{right, 201, 50}, Line{left, 45, 90}, Line{right, 210, 70}})
    {
        owned.push_back(std::make_unique<TLinePrimitive>(TSPoint{l.x, 10}, TSPoint{l.x, 10 + l.length}, l.region, nullptr));
        dispatcher->AddLinePrimitive(owned.back().get());
    }
    std::vector<int32_t> order;
    for (const TLinePrimitive* l : StemsFromLines::CandidateLines(*dispatcher)) order.push_back(l->GetLength());
    EXPECT_EQ(order, (std::vector<int32_t>{70, 50, 90, 60}));
}

// Two regions whose longest lines start on one column (a stem of each of two staves): the upper
// one first, whichever of the two was made first and so stands where in memory.
TEST_F(StemsFromLinesTest, RegionsOnOneColumnGoFromTheTopWhereverTheyWereAllocated)
{
    const TSRect boxes[2] = {{40, 10, 60, 100}, {40, 150, 60, 240}};
    // Both pages kept to the end, so that the second's regions are not handed the first's memory.
    std::unique_ptr<TRegionMap> pages[2] = {BlankMap(300, 300), BlankMap(300, 300)};
    for (const std::vector<int>& made : {std::vector<int>{0, 1}, std::vector<int>{1, 0}})
    {
        SCOPED_TRACE(made[0]);
        TRegionMap* page = pages[made[0]].get();
        TParseDispatcher parse(page, kS, true);
        TContiguousRegion* regions[2] = {};
        for (int i : made) regions[i] = page->AddRegion(boxes[i], nullptr, uint16_t(0x200 + 8 * i), false);
        std::vector<std::unique_ptr<TLinePrimitive>> owned;
        for (int i : {1, 0})
        {
            const int32_t top = boxes[i].top, length = 60 + 10 * i;
            owned.push_back(std::make_unique<TLinePrimitive>(TSPoint{45, top}, TSPoint{45, top + length}, regions[i], nullptr));
            parse.AddLinePrimitive(owned.back().get());
        }
        std::vector<int32_t> order;
        for (const TLinePrimitive* l : StemsFromLines::CandidateLines(parse)) order.push_back(l->GetLength());
        EXPECT_EQ(order, (std::vector<int32_t>{60, 70}));
    }
}

TEST(StemsFromLinesChoice, AnAlternativeMustRateFiveHigher)
{
    struct Case
    {
        int16_t first, alternative;
        bool tails, taken;
    };
    const Case cases[] = {{60, 64, false, false}, {60, 65, false, true}, {60, 94, true, false}, {60, 95, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.alternative);
        EXPECT_EQ(StemsFromLines::PrefersAlternative(c.first, c.alternative, c.tails), c.taken);
    }
}

TEST_F(StemsFromLinesTest, AQuarterNoteWithADotBecomesAStoredStem)
{
    // The stem's line from y 100 to 199 with a solid head at position 5 beside its upper end and a
    // dot right of that head.
    Build({{5, 5, 26}}, 200, false);
    const int32_t y = Y(5);
    const uint16_t dotLabel = 0x300;
    for (int32_t yy = y - 4; yy < y + 4; ++yy)
        for (int32_t x = 190; x < 198; ++x) *map->GetPixelAddress(x, yy) = dotLabel;
    map->AddRegion(TSRect{190, y - 4, 198, y + 4}, nullptr, dotLabel, false);
    line = PageStemLine(region, kStemX + 1, 100, 199);
    dispatcher->AddLinePrimitive(line.get());
    dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
    EXPECT_TRUE(StemsFromLines::BuildStemsFromLines(*dispatcher, kSearchOwnStoreLearn));
    EXPECT_EQ(dispatcher->GetSearchCode(), kSearchOwnStoreLearn);
    TConstructVector<TStemConstruct>& stems = dispatcher->GetConstructs().stems;
    ASSERT_EQ(stems.size(), 1u);
    const TStemConstruct& s = stems[0];
    EXPECT_EQ(s.role, kStemHeadsAtUpperEnd);
    ASSERT_EQ(s.heads.size(), 1u);
    EXPECT_EQ(s.heads[0]->GetStaffPosition(), 5);
    EXPECT_EQ(s.heads[0]->GetParent(), &s);
    EXPECT_EQ(s.dotCount, 1);
    EXPECT_EQ(s.heads[0]->dotCount, 1);
    // Stored, it is a candidate of its region for the construct map.
    ASSERT_FALSE(region->GetConstructInfos().empty());
    EXPECT_EQ(region->GetConstructInfos().back(), &s);
}

TEST_F(StemsFromLinesTest, AStemWithAHeadAtOneEndKnowsItsPlace)
{
    // The line from y 100 to 199 at x 151; a solid head beside one end: right of the upper end
    // (position 5) or left of the lower end (position -1, one space under the staff). A page, and
    // the same ink as pen input.
    struct Case
    {
        const char* what;
        int32_t headLeft, headRight, position;
        uint32_t role;
        int32_t headEndY;
        TSRect bounds, headBox, output; // the output rectangle in top-down rows of the 300-row map
    };
    const Case cases[] = {
        {"heads at the upper end",
         kStemX,
         kStemX + 26,
         5,
         kStemHeadsAtUpperEnd,
         199,
         {150, 100, 176, 200},
         {150, 179, 176, 200},
         {100, 151, 200, 155}},
        {"heads at the lower end",
         kStemX - 23,
         kStemX + 3,
         -1,
         kStemHeadsAtLowerEnd,
         100,
         {127, 98, 153, 199},
         {127, 98, 153, 119},
         {101, 151, 202, 155}},
    };
    for (const auto& [scanned, c] : std::vector<std::pair<bool, Case>>{
             {true, cases[0]}, {true, cases[1]}, {false, cases[0]}, {false, cases[1]}})
    {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(scanned ? "scanned" : "pen");
        TearDown();
        SetUp();
        if (!scanned) UsePenInput();
        const uint16_t label = 0x100;
        const int32_t y = Y(c.position);
        const auto paint = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1)
        {
            for (int32_t yy = y0; yy < y1; ++yy)
                for (int32_t x = x0; x < x1; ++x)
                    *map->GetPixelAddress(x, yy) = label;
        };
        paint(kStemX, 100, kStemX + 3, 200);
        paint(c.headLeft, y - 6, c.headRight, y + 7);
        region = map->AddRegion(
            TSRect{MinInt(kStemX, c.headLeft), MinInt(100, y - 6), MaxInt(kStemX + 3, c.headRight), 200},
            nullptr, label, false);
        line = scanned ? PageStemLine(region, kStemX + 1, 100, 199)
                       : std::make_unique<TLinePrimitive>(TSPoint{kStemX + 1, 100}, TSPoint{kStemX + 1, 199}, region, nullptr);
        dispatcher->AddLinePrimitive(line.get());
        dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
        EXPECT_TRUE(StemsFromLines::BuildStemsFromLines(*dispatcher, kSearchOwnStoreLearn));
        TConstructVector<TStemConstruct>& stems = dispatcher->GetConstructs().stems;
        ASSERT_EQ(stems.size(), 1u);
        TStemConstruct& s = stems[0];
        EXPECT_EQ(s.role, c.role);
        EXPECT_EQ(s.GetX(), kStemX + 1);
        EXPECT_EQ(s.headEndY, c.headEndY);
        EXPECT_EQ(s.expectedLength, 99);
        const int16_t rated = s.GetConfidence();
        EXPECT_NE(rated, 50) << "rated, not left at a new construct's confidence";
        EXPECT_EQ(s.ComputeConfidence(0), rated);
        ASSERT_EQ(s.heads.size(), 1u);
        EXPECT_EQ(s.heads[0]->GetStaffPosition(), c.position);
        ASSERT_NE(s.spotLines, nullptr) << "its spot lines, which the parse keeps";
        EXPECT_EQ(s.spotLines->GetX(), kStemX + 1);
        TSRect lineBox{}, headBox{}, out{};
        const TSRect* bounds = s.ComputeGeometry(&lineBox, &headBox);
        ASSERT_NE(bounds, nullptr);
        ASSERT_TRUE(s.GetOutputRect(out));
        EXPECT_EQ(*bounds, c.bounds);
        EXPECT_EQ(lineBox, (TSRect{kStemX + 1, 100, kStemX + 5, 199}))
            << "the line and an eighth of a space right of it";
        EXPECT_EQ(headBox, c.headBox);
        EXPECT_EQ(out, c.output);
    }
}

TEST_F(StemsFromLinesTest, AFreeEndMustReachPastTheOutermostLedger)
{
    // Heads at the upper end (position 5), the line down through a ledger line at position -2
    // (y 89) to its start: 1.6 spaces past the ledger is too little, 1.8 enough (170 %).
    struct Case
    {
        int32_t startY;
        bool kept;
    };
    for (const Case c : {Case{89 - 48, false}, Case{89 - 54, true}})
    {
        SCOPED_TRACE(c.startY);
        TearDown();
        SetUp();
        const uint16_t label = 0x100;
        const auto paint = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1)
        {
            for (int32_t yy = y0; yy < y1; ++yy)
                for (int32_t x = x0; x < x1; ++x)
                    *map->GetPixelAddress(x, yy) = label;
        };
        const int32_t y = Y(5);
        paint(kStemX, c.startY, kStemX + 3, 200);
        paint(kStemX, y - 6, kStemX + 26, y + 7);
        paint(kStemX - 30, 88, kStemX + 30, 91);
        region = map->AddRegion(TSRect{kStemX - 30, c.startY, kStemX + 30, 200}, nullptr, label, false);
        line = PageStemLine(region, kStemX + 1, c.startY, 199);
        TLinePrimitive ledger({kStemX - 30, 89}, {kStemX + 29, 89}, region, nullptr);
        dispatcher->AddLinePrimitive(line.get());
        dispatcher->AddLinePrimitive(&ledger);
        dispatcher->SetPrimitiveFilter(kSearchOwnStoreLearn);
        EXPECT_TRUE(StemsFromLines::BuildStemsFromLines(*dispatcher, kSearchOwnStoreLearn));
        TConstructVector<TStemConstruct>& stems = dispatcher->GetConstructs().stems;
        ASSERT_EQ(stems.size(), c.kept ? 1u : 0u);
        if (c.kept)
        {
            ASSERT_NE(stems[0].spotLines, nullptr);
            EXPECT_EQ(stems[0].spotLines->GetLedgerLine(-2), &ledger);
        }
        dispatcher.reset();
    }
}

TEST_F(StemsFromLinesTest, AScannedStemLineHasThinInkAndAFreeEndClearOfTakenInk)
{
    // The quarter note of the dot case (heads at the upper end, the free end at y 100 on a page):
    // ink of no region (ink a construct already took) in the box beside the free end leaves the
    // line no stem, ink of a region there does not; nor does a line that measures no stretch of
    // thin ink along itself (a typeset quarter rest's stroke, its ink as wide as a head). A line
    // without articulation (one merged from the pieces the stave-line removal leaves of a stem)
    // is measured down its column: over a stem's thin ink it is a stem, over a stroke it is not.
    struct Case
    {
        const char* what;
        bool foreignInk, ofARegion, articulated, wideInk, kept;
    };
    const Case cases[] = {{"alone", false, false, true, false, true},
                          {"taken ink beside the free end", true, false, true, false, false},
                          {"another region beside the free end", true, true, true, false, true},
                          {"no thin ink measured along the line", false, false, true, true, false},
                          {"a merged line over a stem's thin ink", false, false, false, false, true},
                          {"a merged line over no thin ink", false, false, false, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Build({{5, 5, 26}}, 200, false);
        if (c.wideInk)
            for (int32_t yy = 100; yy < Y(5) - 6; ++yy)
                for (int32_t x = kStemX; x < kStemX + 12; ++x) *map->GetPixelAddress(x, yy) = 0x100;
        if (c.foreignInk)
        {
            const uint16_t other = 0x300;
            for (int32_t yy = 102; yy < 128; ++yy)
                for (int32_t x = kStemX + 10; x < kStemX + 16; ++x) *map->GetPixelAddress(x, yy) = other;
            if (c.ofARegion) map->AddRegion(TSRect{kStemX + 10, 102, kStemX + 16, 128}, nullptr, other, false);
        }
        if (c.articulated) line = PageStemLine(region, kStemX + 1, 100, 199);
        dispatcher->AddLinePrimitive(line.get());
        EXPECT_TRUE(StemsFromLines::BuildStemsFromLines(*dispatcher, kSearchOwnStoreLearn));
        EXPECT_EQ(dispatcher->GetConstructs().stems.size(), c.kept ? 1u : 0u);
    }
}

TEST_F(StemsFromLinesTest, ASharpsSquareIsNoOpenHeadsHole)
{
    // A scanned stem with a ring at its upper end: a hole half a head wide or more is an open head's,
    // the square between a sharp's uprights (a sixth of a head wide) is not read as one.
    struct Case
    {
        int32_t holeLeft, holeRight;
        bool open;
    };
    for (const Case c : {Case{9, 27, true}, Case{15, 21, false}})
    {
        SCOPED_TRACE(c.holeRight - c.holeLeft);
        TearDown();
        SetUp();
        const int32_t y = Y(5);
        Build({}, y + 14);
        for (int32_t yy = y - 13; yy <= y + 13; ++yy)
            for (int32_t x = kStemX; x < kStemX + 36; ++x) *map->GetPixelAddress(x, yy) = 0x100;
        const TSRect hole{kStemX + c.holeLeft, y - 6, kStemX + c.holeRight, y + 6};
        for (int32_t yy = hole.top; yy < hole.bottom; ++yy)
            for (int32_t x = hole.left; x < hole.right; ++x) *map->GetPixelAddress(x, yy) = kNoLabel;
        MetricControl::BuildStemHeads(*dispatcher, nullptr, 0x5e, *stem);
        const bool holeHead = std::any_of(stem->heads.begin(), stem->heads.end(),
                                          [&](const THeadConstruct* h) { return h->extent == hole; });
        EXPECT_EQ(holeHead, c.open);
        if (c.open)
        {
            EXPECT_EQ(stem->heads.size(), 1u);
        }
    }
}

TEST_F(StemsFromLinesTest, HeadsThatTakeInTheWholeRegionLeaveNoStem)
{
    // Pen input: a line up to y 208 with open heads (rings, each with its hole in the middle)
    // beside it. One at its upper end (position 5) leaves a stem above it; a second at its free
    // end (position -1) makes the region heads from end to end and side to side, and the line no
    // stem. A classification another reading left on the region says nothing of this line's
    // heads: a solid head under a region classified as all heads before the stage keeps its stem.
    struct Case
    {
        const char* what;
        std::vector<int16_t> rings;
        int32_t top;
        bool classifiedBefore, kept;
    };
    const Case cases[] = {{"an open head", {5}, 92, false, true},
                          {"open heads at both ends", {5, -1}, 92, false, false},
                          {"a solid head", {}, 92, false, true},
                          {"a solid head, the region classified before", {}, 92, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        UsePenInput();
        const uint16_t label = 0x100;
        const auto paint = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t value)
        {
            for (int32_t yy = y0; yy < y1; ++yy)
                for (int32_t x = x0; x < x1; ++x)
                    *map->GetPixelAddress(x, yy) = value;
        };
        paint(kStemX, c.top, kStemX + 3, 209, label);
        for (const int16_t p : c.rings)
        {
            paint(kStemX, Y(p) - 13, kStemX + 36, Y(p) + 14, label);
            paint(kStemX + 9, Y(p) - 6, kStemX + 27, Y(p) + 6, kNoLabel);
        }
        if (c.rings.empty()) paint(kStemX, Y(5) - 6, kStemX + 26, Y(5) + 7, label);
        region = map->AddRegion(TSRect{kStemX, c.top, kStemX + (c.rings.empty() ? 26 : 36), 209}, nullptr, label, false);
        // The parse's hole analysis has run on the region, as it has before this stage.
        region->AnalyseClosures(nullptr);
        if (c.classifiedBefore) region->ClassifyLineEnds(region->GetBounds(), 0x8000, true);
        line = std::make_unique<TLinePrimitive>(TSPoint{kStemX + 1, c.top}, TSPoint{kStemX + 1, 208}, region, nullptr);
        dispatcher->AddLinePrimitive(line.get());
        EXPECT_TRUE(StemsFromLines::BuildStemsFromLines(*dispatcher, kSearchOwnStoreLearn));
        EXPECT_EQ(dispatcher->GetConstructs().stems.size(), c.kept ? 1u : 0u);
    }
}

TEST_F(StemsFromLinesTest, ALineOfTheRegionAsLongAsTheStemInsideItsBoundsLeavesNoStem)
{
    // A short page stem from y 100 to 149 with a solid head at position 2 beside its upper end,
    // and one more flat line of the region: longer than 81 % of the stem's ink and lying mostly
    // inside the stem's bounds it leaves the line no stem; shorter, or mostly outside, it does not.
    struct Case
    {
        int32_t percent, left;
        bool kept;
    };
    const Case cases[] = {{82, kStemX - 5, false}, {80, kStemX - 5, true}, {82, kStemX + 20, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.percent);
        SCOPED_TRACE(c.left);
        TearDown();
        SetUp();
        Build({{2, 2, 26}}, 150, false);
        line = PageStemLine(region, kStemX + 1, 100, 149);
        dispatcher->AddLinePrimitive(line.get());
        int32_t low = 0, high = 0;
        const int32_t ink = GetVerticalInkSpan(*line, &low, &high, true, kS / 2);
        const int32_t length = (ink * c.percent + 99) / 100;
        auto* rival = new TLinePrimitive(TSPoint{c.left, 110}, TSPoint{c.left + length, 110}, region, nullptr);
        ASSERT_EQ(rival->GetLength(), length);
        region->GetLinePrimitives().push_back(rival);
        EXPECT_TRUE(StemsFromLines::BuildStemsFromLines(*dispatcher, kSearchOwnStoreLearn));
        EXPECT_EQ(dispatcher->GetConstructs().stems.size(), c.kept ? 1u : 0u);
    }
}

TEST_F(StemsFromLinesTest, AnOpenHeadsTieIsNoRivalOfItsStem)
{
    // A page's half note: the line from y 100 to 208 with a ring at position 5 beside its upper
    // end, and a tie of the same ink leaving the ring to the right along the row of its lowest
    // rows, fitted as a flat line longer than the stem. The stem's bounds reach as far as its
    // head's hole, not over the whole region the tie widens: the tie lies outside them.
    const uint16_t label = 0x100;
    const auto paint = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t value)
    {
        for (int32_t yy = y0; yy < y1; ++yy)
            for (int32_t x = x0; x < x1; ++x)
                *map->GetPixelAddress(x, yy) = value;
    };
    const int32_t y = Y(5);
    paint(kStemX, 100, kStemX + 3, 209, label);
    paint(kStemX, y - 13, kStemX + 36, y + 14, label);
    paint(kStemX + 9, y - 6, kStemX + 27, y + 6, kNoLabel);
    paint(kStemX + 36, y + 10, kStemX + 140, y + 14, label);
    region = map->AddRegion(TSRect{kStemX, 100, kStemX + 140, 209}, nullptr, label, false);
    region->GetLinePrimitives().push_back(new TLinePrimitive(TSPoint{kStemX + 36, y + 12}, TSPoint{kStemX + 139, y + 12}, region, nullptr));
    line = PageStemLine(region, kStemX + 1, 100, 208);
    dispatcher->AddLinePrimitive(line.get());
    EXPECT_TRUE(StemsFromLines::BuildStemsFromLines(*dispatcher, kSearchOwnStoreLearn));
    ASSERT_EQ(dispatcher->GetConstructs().stems.size(), 1u);
    EXPECT_EQ(dispatcher->GetConstructs().stems[0].role, kStemHeadsAtUpperEnd);
}
