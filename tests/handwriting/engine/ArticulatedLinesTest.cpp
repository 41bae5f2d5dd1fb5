// Articulated lines: the bent-end cut, the ink width across a traced stroke, the probes' refusals
// outside their articulations, relabelling a beam's ink only inside the bitmap, cell lookups, the
// bounds beyond a row, joins across regions, a line made from two ends after a model; and tracing through
// a region's grid (start search, sideways runs, the slope verdict, a broken stroke joined within
// the join value).
#include "EngineFixture.h"

#include "engine/ArticulatedLines.h"
#include "engine/LineFit.h"

#include <cmath>
#include <string>

namespace {

// A picture with a filled rectangle of ink (left, top, right, bottom in map coordinates).
std::vector<std::string> Filled(int32_t w, int32_t h, const TSRect& ink)
{
    std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
    for (int32_t y = ink.top; y < ink.bottom; ++y)
        for (int32_t x = ink.left; x < ink.right; ++x) rows[size_t(h - 1 - y)][size_t(x)] = '#';
    return rows;
}

std::vector<const char*> Rows(const std::vector<std::string>& rows)
{
    std::vector<const char*> out;
    for (const std::string& r : rows) out.push_back(r.c_str());
    return out;
}

// A vertical line of n cells at x = c(i), one row apart, with its ends set.
std::unique_ptr<TArticulatedLinePrimitive> HandLine(TBitmapRegion* region, int32_t n, int32_t (*c)(int32_t))
{
    auto line = std::make_unique<TArticulatedLinePrimitive>(region, TArticulatedLinePrimitive::kVerticalTrace);
    line->GetOrigin() = TArticulate(TSPoint{c(0), 0}, c(0), 0, 0);
    for (int32_t i = 0; i < n; ++i) line->AddArticulate(TArticulate(TSPoint{c(i), i + 1}, c(i), i + 1, 0));
    line->SetEnds(TSPoint{c(0), 0}, TSPoint{c(n - 1), n}, nullptr);
    return line;
}

} // namespace

using ArticulatedLines = HandwritingEngineTest;

TEST_F(ArticulatedLines, FitRegressionCutsOnlyTheBentEnd)
{
    const auto picture = Filled(40, 40, TSRect{8, 0, 13, 30});
    LabelledPicture p(Rows(picture));
    ASSERT_EQ(p.region->GetGridStep(), 1.0);
    struct Case
    {
        const char* what;
        int32_t n;
        int32_t (*c)(int32_t);
        bool flag;
        int expect;  // -1 null, 0 back cut, 1 front cut
    };
    const Case cases[] = {
        {"11 articulations are too few with the flag", 11, [](int32_t) { return 10; }, true, -1},
        {"straight all along", 20, [](int32_t) { return 10; }, true, -1},
        {"bent at the back", 20, [](int32_t i) { return i < 14 ? 10 : 10 + 2 * (i - 13); }, true, 0},
        {"bent at the front", 20, [](int32_t i) { return i > 5 ? 10 : 10 + 2 * (6 - i); }, true, 1},
        {"bent at the back, sought from the ends", 20, [](int32_t i) { return i < 14 ? 10 : 10 + 2 * (i - 13); }, false, 0},
        {"bent at the front, sought from the ends", 20, [](int32_t i) { return i > 5 ? 10 : 10 + 2 * (6 - i); }, false, 1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        auto line = HandLine(p.region.get(), k.n, k.c);
        TArticulatedLinePrimitive target(p.region.get(), TArticulatedLinePrimitive::kVerticalTrace);
        TLinePrimitive* cut = line->FitRegression(&target, 0, k.flag);
        if (k.expect < 0)
        {
            EXPECT_EQ(cut, nullptr);
            continue;
        }
        ASSERT_EQ(cut, &target);
        const TArticulateVector& kept = target.GetArticulations();
        ASSERT_FALSE(kept.empty());
        EXPECT_LT(kept.size(), size_t(k.n));
        // What is left is the straight part: every remaining cell on x = 10 but where the cut
        // was made, whose cell may still lie on the bend's last step.
        if (k.expect == 0)
        {
            EXPECT_EQ(kept.front().point.y, 1);  // the front kept
            for (const TArticulate& a : kept) EXPECT_EQ(a.point.x, 10) << "row " << a.point.y;
            EXPECT_EQ(target.GetOrigin().point.x, 10);
        }
        else
        {
            EXPECT_EQ(kept.back().point.y, k.n);  // the back kept
            for (size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i].point.x, 10) << "row " << kept[i].point.y;
            EXPECT_LE(std::abs(target.GetOrigin().point.x - 10), 2);
        }
    }
}

TEST_F(ArticulatedLines, ProbesStayInsideTheirArticulations)
{
    const auto picture = Filled(40, 40, TSRect{8, 0, 13, 30});
    LabelledPicture p(Rows(picture));
    // A stave of 24: the end probes look a quarter of it (6 pixels) to each side.
    p.dispatcher = std::make_unique<TParseDispatcher>(p.map.get(), 24, true);
    auto few = HandLine(p.region.get(), 3, [](int32_t) { return 10; });
    EXPECT_EQ(few->MeasureBetween(4, nullptr, nullptr), 0);
    auto six = HandLine(p.region.get(), 6, [](int32_t) { return 10; });
    EXPECT_EQ(six->MeasureBetween(4, nullptr, nullptr), 0);
    auto line = HandLine(p.region.get(), 20, [](int32_t) { return 10; });
    for (int32_t n : {0, 20, -1, 100}) EXPECT_TRUE(line->EndInkWidths(n).IsEmpty()) << "n = " << n;
    // The stroke is five columns wide: its width across is five wherever a cell lies on it.
    EXPECT_NEAR(line->InkWidthAt(10, 8), 5.0, 0.01);
    EXPECT_EQ(line->EndInkWidths(2).x, 5);
    EXPECT_EQ(line->MeasureBetween(8, nullptr, nullptr), 5);
    // Past the limit the walk never meets paper: nothing is measured.
    EXPECT_EQ(line->InkWidthAt(10, 2), 0.0);
    // Off the ink altogether.
    const TArticulate away(TSPoint{30, 10}, 30, 10, 0);
    EXPECT_EQ(line->FollowInk(away, 8, 0), 0.0);
    // A vertical line relabels nothing.
    EXPECT_FALSE(line->CountThickenings(0x90));
    EXPECT_EQ(uint16_t(p.map->ReadPixel(10, 10)), LabelledPicture::kLabel);
}

TEST_F(ArticulatedLines, ThickeningsAreRelabelledInsideTheBitmapOnly)
{
    // A beam along the map's top rows: its thickening reaches past the top edge.
    const auto picture = Filled(40, 12, TSRect{0, 7, 40, 12});
    LabelledPicture p(Rows(picture));
    auto beam = std::make_unique<TArticulatedLinePrimitive>(p.region.get(), TArticulatedLinePrimitive::kHorizontalTrace);
    beam->GetOrigin() = TArticulate(TSPoint{0, 11}, 0, 11, 0);
    for (int32_t x = 1; x < 40; ++x) beam->AddArticulate(TArticulate(TSPoint{x, 11}, x, 11, 0));
    beam->SetEnds(TSPoint{0, 11}, TSPoint{39, 11}, nullptr);
    EXPECT_TRUE(beam->CountThickenings(0x90));
    int relabelled = 0;
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 40; ++x) relabelled += uint16_t(p.map->ReadPixel(x, y)) == 0x90;
    EXPECT_GT(relabelled, 40);
    EXPECT_EQ(uint16_t(p.map->ReadPixel(5, 0)), kNoLabel);
}

using LineTracing = HandwritingEngineTest;

TEST_F(LineTracing, StartSearchSidewaysRunsAndShortTraces)
{
    // A column of ink one cell wide: a horizontal trace can only step up and back down again.
    const auto picture = Filled(20, 20, TSRect{5, 2, 6, 12});
    LabelledPicture p(Rows(picture));
    ASSERT_TRUE(p.region->BuildGrid());
    TRegression fit;
    TSPoint position{0, 0};
    TArticulatedLinePrimitive across(p.region.get(), TArticulatedLinePrimitive::kHorizontalTrace);
    int16_t reused = -1, crossed = -1;
    EXPECT_EQ(across.Trace(fit, &reused, &crossed, position, 0), 2);  // two sideways runs end it
    EXPECT_EQ(position, (TSPoint{5, 2}));
    EXPECT_EQ(across.FinishTrace(fit, reused, crossed, 10), 0);  // fewer than five points

    TArticulatedLinePrimitive up(p.region.get(), TArticulatedLinePrimitive::kVerticalTrace);
    position = {0, 0};
    EXPECT_EQ(up.Trace(fit, &reused, &crossed, position, 0), 9);
    EXPECT_EQ(up.GetArticulations().size(), 9u);
    EXPECT_EQ(reused, 0);

    // Every cell taken: nothing is left to start from.
    TGridCell* c = p.region->GetGridCell(5, 2);
    for (int32_t y = 0; y < p.region->GetGridRows(); ++y)
        for (int32_t x = 0; x < p.region->GetGridColumns(); ++x) p.region->GetGridCell(x, y)->mark |= 2;
    ASSERT_NE(c, nullptr);
    TArticulatedLinePrimitive none(p.region.get(), TArticulatedLinePrimitive::kHorizontalTrace);
    position = {0, 0};
    EXPECT_EQ(none.Trace(fit, nullptr, nullptr, position, 0), 0);
    EXPECT_EQ(position.x, 0x4000);
}

TEST_F(LineTracing, SteepFinishedLinesAnswerTwo)
{
    // Solid ink: every segment inside runs over ink, so only the slope decides.
    const auto picture = Filled(70, 70, TSRect{0, 0, 70, 70});
    LabelledPicture p(Rows(picture));
    struct Case
    {
        int32_t dx;  // x per 10 rows: slope dx / 10
        int16_t verdict;
    };
    for (const Case& k : {Case{13, 1}, Case{14, 2}, Case{0, 1}, Case{-14, 2}})
    {
        SCOPED_TRACE("slope " + std::to_string(k.dx / 10.0));
        TArticulatedLinePrimitive line(p.region.get(), TArticulatedLinePrimitive::kVerticalTrace);
        const int32_t x0 = k.dx < 0 ? 60 : 2;
        line.GetOrigin() = TArticulate(TSPoint{x0, 2}, x0, 2, 0);
        // The fit of a vertical trace takes (row, column) pairs of the cells.
        TRegression fit;
        fit.Clear();
        for (int32_t i = 0; i <= 4; ++i)
        {
            const TSPoint q{x0 + k.dx * i, 2 + 10 * i};
            if (i > 0) line.AddArticulate(TArticulate(q, q.x, q.y, 0));
            fit.AddPoint(q.y, q.x);
        }
        EXPECT_EQ(line.FinishTrace(fit, 0, 0, 35), k.verdict);
    }
}

TEST_F(LineTracing, TheLineFinderTracesBarsAndMarksTheirCells)
{
    // A stem (5 wide, 40 high) and a beam (40 wide, 5 high) apart from each other.
    std::vector<std::string> picture(60, std::string(80, '.'));
    auto fill = [&](const TSRect& r) {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) picture[size_t(59 - y)][size_t(x)] = '#';
    };
    fill(TSRect{10, 5, 15, 45});
    fill(TSRect{30, 20, 70, 25});
    LabelledPicture p(Rows(picture));
    p.dispatcher->markingWidths = {5, 5};
    EXPECT_GE(p.region->RefitLinePrimitives(), 2);
    bool stem = false, beam = false;
    for (TPrimitive* primitive : p.region->GetLinePrimitives())
    {
        auto* line = dynamic_cast<TLinePrimitive*>(primitive);
        ASSERT_NE(line, nullptr);
        const TSPoint a = *line->GetStartPoint(), b = *line->GetEndPoint();
        // Traces run along an edge of a thick stroke: within its half width of the middle.
        if (line->IsVertical() && std::abs(a.x - 12) <= 2 && a.y <= 7 && b.y >= 42) stem = true;
        if (line->IsHorizontal() && std::abs(a.y - 22) <= 2 && a.x <= 32 && b.x >= 67) beam = true;
    }
    EXPECT_TRUE(stem);
    EXPECT_TRUE(beam);
    EXPECT_FALSE(p.region->HasGrid());
}

// Looking up a cell by y: exact, by the nearest within the tolerance, none past it; a line that is
// not articulated (or has no cells) has none and answers its straight x instead.
TEST_F(ArticulatedLines, CellLookupsAndTheirFallback)
{
    const auto picture = Filled(40, 40, TSRect{8, 0, 13, 30});
    LabelledPicture p(Rows(picture));
    // x = 10 up to row 10, then 12: the fine x follows the cells where the straight line does not.
    auto line = HandLine(p.region.get(), 20, [](int32_t i) { return i < 10 ? 10 : 12; });
    struct Case
    {
        int32_t y, tolerance;
        int32_t cellY;  // -1 none
        int32_t fineX;
    };
    const int32_t straight = line->XAtY(50);
    const Case cases[] = {{5, 0, 5, 10}, {15, 0, 15, 12}, {1, 0, 1, 10}, {20, 0, 20, 12},
                          {23, 3, 20, 12}, {24, 3, -1, line->XAtY(24)}, {50, 3, -1, straight}};
    for (const Case& k : cases)
    {
        const TArticulate* a = line->FindArticulate(k.y, k.tolerance);
        EXPECT_EQ(a ? a->point.y : -1, k.cellY) << "y " << k.y;
        EXPECT_EQ(line->GetXAtYFine(k.y, k.tolerance), k.fineX) << "y " << k.y;
    }
    // Along x: the first cell of column 12.
    ASSERT_NE(line->FindArticulateX(12, 0), nullptr);
    EXPECT_EQ(line->FindArticulateX(12, 0)->point.x, 12);
    EXPECT_EQ(line->FindArticulateAt(30, 2), nullptr);

    TArticulatedLinePrimitive plain(p.region.get(), kKindVerticalLine);
    plain.GetOrigin() = line->GetOrigin();
    plain.GetArticulations() = line->GetArticulations();
    plain.SetEnds(TSPoint{10, 0}, TSPoint{10, 20}, nullptr);
    EXPECT_EQ(plain.FindArticulate(15, 0), nullptr);
    EXPECT_EQ(plain.GetXAtYFine(15, 0), 10);
    TArticulatedLinePrimitive empty(p.region.get(), TArticulatedLinePrimitive::kVerticalTrace);
    empty.SetEnds(TSPoint{10, 0}, TSPoint{10, 20}, nullptr);
    EXPECT_EQ(empty.FindArticulate(15, 5), nullptr);
    EXPECT_EQ(empty.GetXAtYFine(15, 5), 10);
}

// A line from two ends after a model: the ends are its own, the cells and counts the model's.
TEST_F(ArticulatedLines, FromEndsKeepsTheModelsCells)
{
    const auto picture = Filled(40, 40, TSRect{8, 0, 13, 30});
    LabelledPicture p(Rows(picture));
    auto model = HandLine(p.region.get(), 20, [](int32_t i) { return i < 10 ? 10 : 12; });
    std::unique_ptr<TArticulatedLinePrimitive> line(
        TArticulatedLinePrimitive::FromEnds(*model, TSPoint{11, 2}, TSPoint{11, 25}));
    EXPECT_EQ(*line->GetStartPoint(), (TSPoint{11, 2}));
    EXPECT_EQ(*line->GetEndPoint(), (TSPoint{11, 25}));
    EXPECT_TRUE(line->IsVertical());
    EXPECT_EQ(line->GetEpisode(), nullptr);
    EXPECT_EQ(line->GetArticulations().size(), model->GetArticulations().size());
    EXPECT_EQ(line->GetOrigin().point, model->GetOrigin().point);
    EXPECT_EQ(line->GetArticulations().back().point, model->GetArticulations().back().point);
}

// The points beyond (or short of) a row, the trimmed ends left out.
TEST_F(ArticulatedLines, BoundsBeyondARow)
{
    const auto picture = Filled(40, 40, TSRect{8, 0, 13, 30});
    LabelledPicture p(Rows(picture));
    auto line = HandLine(p.region.get(), 20, [](int32_t i) { return 8 + i / 4; });  // rows 1 .. 20
    struct Case
    {
        bool beyond, trim;
        TSRect expect;  // extent
    };
    const Case cases[] = {{true, false, TSRect{10, 10, 12, 20}},
                          {false, false, TSRect{8, 1, 10, 9}},
                          {true, true, TSRect{10, 10, 12, 19}},   // 20 x 5 / 4 / 25 = 1 cell off each end
                          {false, true, TSRect{8, 2, 10, 9}}};
    for (const Case& k : cases)
    {
        TSRect r;
        r.ResetForUnion();
        EXPECT_TRUE(line->BoundsBeyondY(r, 10, k.beyond, k.trim));
        EXPECT_EQ(r, k.expect) << "beyond " << k.beyond << " trim " << k.trim;
    }
    TSRect none;
    none.ResetForUnion();
    EXPECT_FALSE(line->BoundsBeyondY(none, 100, true, false));
}

// Joining two traced lines: in one region nothing moves; from another region the second line's
// cells move by the corners' offset, in pixels and in cells of its grid step; the one that comes
// first gives the origin.
TEST_F(ArticulatedLines, JoinsMoveTheOtherRegionsCells)
{
    auto map = BlankMap(80, 80);
    TParseDispatcher dispatcher(map.get(), 21, true);  // an eighth of 21: cells of 3 pixels
    TContiguousRegion a(map.get(), TSRect{0, 0, 40, 40}, nullptr, 0x48);
    TContiguousRegion b(map.get(), TSRect{6, 9, 40, 60}, nullptr, 0x50);
    ASSERT_EQ(b.GetGridStep(), 3.0);
    auto make = [](TBitmapRegion* r, int32_t y0) {
        auto line = std::make_unique<TArticulatedLinePrimitive>(r, TArticulatedLinePrimitive::kVerticalTrace);
        line->GetOrigin() = TArticulate(TSPoint{4, y0}, 1, y0 / 3, 0);
        for (int32_t i = 1; i <= 3; ++i) line->AddArticulate(TArticulate(TSPoint{4, y0 + 3 * i}, 1, y0 / 3 + i, 0));
        return line;
    };
    auto first = make(&a, 0), same = make(&a, 12), other = make(&b, 0);
    std::unique_ptr<TArticulatedLinePrimitive> j(TArticulatedLinePrimitive::Join(*first, *same, false));
    ASSERT_EQ(j->GetArticulations().size(), 6u);
    EXPECT_EQ(j->GetOrigin().point, (TSPoint{4, 0}));
    EXPECT_EQ(j->GetArticulations()[3].point, (TSPoint{4, 15}));
    EXPECT_EQ(j->GetArticulations()[3].cell, (TSPoint{1, 5}));
    EXPECT_EQ(j->GetRegion(), &a);

    j.reset(TArticulatedLinePrimitive::Join(*first, *other, false));
    EXPECT_EQ(j->GetArticulations()[3].point, (TSPoint{10, 12}));
    EXPECT_EQ(j->GetArticulations()[3].cell, (TSPoint{3, 4}));
    j.reset(TArticulatedLinePrimitive::Join(*first, *other, true));
    EXPECT_EQ(j->GetOrigin().point, (TSPoint{10, 9}));
    EXPECT_EQ(j->GetOrigin().cell, (TSPoint{3, 3}));
    EXPECT_EQ(j->GetArticulations()[0].point, (TSPoint{10, 12}));
    EXPECT_EQ(j->GetArticulations()[3].point, (TSPoint{4, 3}));  // then the first line's own
    // The lines joined are left as they were.
    EXPECT_EQ(other->GetOrigin().point, (TSPoint{4, 0}));
}

// Ink attached to a stem: walking up a stroke three wide whose lowest rows are a blob (a head), the
// thin run starts above the blob; it is reported once longer than asked, and its share of the
// stem is measured.
TEST_F(ArticulatedLines, AttachedInkAlongAStem)
{
    std::vector<std::string> picture(70, std::string(40, '.'));
    auto fill = [&](const TSRect& r) {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) picture[size_t(69 - y)][size_t(x)] = '#';
    };
    fill(TSRect{9, 0, 12, 60});
    fill(TSRect{2, 0, 20, 16});
    LabelledPicture p(Rows(picture));
    p.dispatcher = std::make_unique<TParseDispatcher>(p.map.get(), 20, true);  // steps of half a gap: 10
    auto stem = HandLine(p.region.get(), 59, [](int32_t) { return 10; });
    ASSERT_EQ(stem->GetEndPoint()->y, 59);
    struct Case
    {
        int32_t runLength, start, run;
    };
    for (const Case& k : {Case{25, 10, 30}, Case{100, 0, 40}})
    {
        int32_t run = -1;
        EXPECT_EQ(stem->FindAttachedInk(8, 5, k.runLength, 0, &run), k.start) << "run length " << k.runLength;
        EXPECT_EQ(run, k.run) << "run length " << k.runLength;
    }
    // Four thin positions of the five walked (rows 10 .. 50): (4 + 1) steps of 10 over 59 rows.
    int32_t longest = -1;
    EXPECT_EQ(stem->MeasureAttachedInk(8, 5, &longest, 0), 10 * 5 * 100 / 59);
    EXPECT_EQ(longest, 40);
    // A horizontal line has no stem to walk: one step over its length.
    auto beam = std::make_unique<TArticulatedLinePrimitive>(p.region.get(), TArticulatedLinePrimitive::kHorizontalTrace);
    beam->SetEnds(TSPoint{0, 5}, TSPoint{19, 5}, nullptr);
    EXPECT_EQ(beam->FindAttachedInk(8, 5, 25, 0, nullptr), 0);
    EXPECT_EQ(beam->MeasureAttachedInk(8, 5, nullptr, 0), 10 * 100 / 19);
}

// An accepted trace marks its cells and, with a marking width of 3, up to two cells on each side
// across it, as far as the ink goes; the last cell is left to the next trace.
TEST_F(LineTracing, MarkingTakesTheCellsBesideTheTrace)
{
    const auto picture = Filled(10, 14, TSRect{2, 0, 7, 12});  // ink in columns 2 .. 6
    for (uint16_t kind : {TArticulatedLinePrimitive::kVerticalTrace, TArticulatedLinePrimitive::kReverseTrace})
    {
        SCOPED_TRACE("kind " + std::to_string(kind));
        HandwritingEngine.Reset();
        LabelledPicture p(Rows(picture));
        ASSERT_TRUE(p.region->BuildGrid());
        p.dispatcher->markingWidths = {3, 1};
        TArticulatedLinePrimitive line(p.region.get(), kind);
        line.GetOrigin() = TArticulate(TSPoint{3, 0}, 3, 0, 0);
        for (int32_t y = 1; y < 12; ++y) line.AddArticulate(TArticulate(TSPoint{3, y}, 3, y, 0));
        EXPECT_EQ(line.MarkTraceCells(), 3);
        const uint16_t own = kind == TArticulatedLinePrimitive::kReverseTrace ? 8 : 4;
        for (int32_t y = 0; y < p.region->GetGridRows(); ++y)
            for (int32_t x = 0; x < p.region->GetGridColumns(); ++x)
            {
                const bool marked = (p.region->GetGridCell(x, y)->mark & own) != 0;
                EXPECT_EQ(marked, y < 11 && x >= 2 && x <= 5) << x << "," << y;
            }
    }
}

// A one-pixel stroke of two 24-row pieces with a gap between them, traced at a stave of 20 (grid
// step 2): the downward traces of a short gap merge, those of a 7-row gap join, a gap of 8 rows
// would leave 14 % of the joined line over paper, past the join value, and one of 12 rows is too
// wide to join at all.
TEST_F(LineTracing, TheLineFinderJoinsABrokenStrokeWithinTheJoinValue)
{
    enum Outcome { Merged, Joined, Apart };
    struct Case
    {
        int32_t gap;
        Outcome outcome;
    };
    for (const Case& k : {Case{4, Merged}, Case{7, Joined}, Case{8, Apart}, Case{12, Apart}})
    {
        SCOPED_TRACE("gap " + std::to_string(k.gap));
        HandwritingEngine.Reset();
        constexpr int32_t kPiece = 24, kFirst = 2;
        const int32_t last = kFirst + 2 * kPiece + k.gap - 1, height = last + 10;
        std::vector<std::string> picture(size_t(height), std::string(30, '.'));
        for (int32_t y = kFirst; y <= last; ++y)
            if (y < kFirst + kPiece || y >= kFirst + kPiece + k.gap) picture[size_t(height - 1 - y)][10] = '#';
        LabelledPicture p(Rows(picture));
        p.dispatcher = std::make_unique<TParseDispatcher>(p.map.get(), 20, true);
        p.region->ResetForRect(p.region->GetBounds());  // the grid step of this stave
        p.region->RefitLinePrimitives();
        std::vector<const TLinePrimitive*> downward;
        for (TPrimitive* primitive : p.region->GetLinePrimitives())
            if (primitive->HasKindBits(kKindVertical) && !primitive->HasKindBits(kKindReverseTraced))
                downward.push_back(static_cast<const TLinePrimitive*>(primitive));
        ASSERT_EQ(downward.size(), k.outcome == Apart ? 2u : 1u);
        if (k.outcome == Apart) continue;
        const TLinePrimitive& line = *downward.front();
        EXPECT_LE(line.GetStartPoint()->y, kFirst + 1);
        EXPECT_GE(line.GetEndPoint()->y, last - 2);
        EXPECT_EQ((line.GetStateFlags() & kPrimitiveJoined) != 0, k.outcome == Joined);
    }
}
