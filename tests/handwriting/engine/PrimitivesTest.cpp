/*
 * Exercises line primitives and the ways the parse dispatcher lists, filters, searches and indexes
 * them. Most tests build lines from two end points and hand plain pointers to a dispatcher over a
 * blank map, so the lines must outlive every query made on the dispatcher. Expected values are
 * mostly worked out by hand in case tables. The index tests instead compare each answer with a
 * plain walk of the same list, before and after a listed line changes underneath it.
 */
#include "EngineFixture.h"

#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using Primitives = HandwritingEngineTest;

// The ways of copying differ in what they carry over. Assign takes geometry and role, so the
// vertical b turns horizontal, but leaves the target's role flags alone. The copy constructor
// takes the role flags too and starts the spare word at 0, and only AssignLine is seen to carry
// the spare word across.
TEST_F(Primitives, NewPrimitiveAndCopies)
{
    TPrimitive p(nullptr);
    // A primitive without a place has kEmptyValue on all four sides, while its anchor is a plain
    // (0, 0). The anchor therefore cannot tell an unplaced primitive from one at the origin; the
    // bounds can.
    EXPECT_EQ(*p.GetBounds(), (TSRect{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue}));
    EXPECT_EQ(*p.GetAnchorPoint(), (TSPoint{0, 0}));
    TLinePrimitive a(TSPoint{0, 0}, TSPoint{10, 0}, nullptr, nullptr), b(TSPoint{0, 0}, TSPoint{0, 10}, nullptr, nullptr);
    a.SetRoleFlags(7);
    a.SetRole(4);
    b.SetRoleFlags(9);
    b.Assign(a);
    EXPECT_EQ(b.GetRoleFlags(), 9u);  // assignment keeps the target's role flags
    EXPECT_EQ(b.GetRole(), 4u);
    EXPECT_TRUE(b.IsHorizontal());
    TLinePrimitive c(a);
    EXPECT_EQ(c.GetRoleFlags(), 7u);
    a.SetSpareWord(5);
    EXPECT_EQ(TLinePrimitive(a).GetSpareWord(), 0);
    c.AssignLine(a);
    EXPECT_EQ(c.GetSpareWord(), 5);
}

// Record overwrites the primitive at once and keeps its former state, so the new end point shows
// before any commit. Rollback puts back every recorded primitive, orientation included, and
// empties the recorder; Commit leaves the replacements standing.
TEST_F(Primitives, RecorderRollsBackAndCommits)
{
    TLinePrimitive first(TSPoint{0, 0}, TSPoint{10, 2}, nullptr, nullptr);
    TLinePrimitive second(TSPoint{5, 0}, TSPoint{6, 20}, nullptr, nullptr);
    const TLinePrimitive replacement(TSPoint{1, 1}, TSPoint{30, 1}, nullptr, nullptr);
    {
        TReplacementRecorder recorder;
        recorder.Record(&first, replacement);
        recorder.Record(&second, replacement);
        EXPECT_EQ(*second.GetEndPoint(), (TSPoint{30, 1}));
        EXPECT_TRUE(recorder.Rollback());
        EXPECT_EQ(recorder.Size(), 0u);
    }
    EXPECT_EQ(*first.GetEndPoint(), (TSPoint{10, 2}));
    EXPECT_EQ(*second.GetEndPoint(), (TSPoint{6, 20}));
    EXPECT_TRUE(second.IsVertical());
    TReplacementRecorder recorder;
    recorder.Record(&first, replacement);
    EXPECT_TRUE(recorder.Commit());
    EXPECT_EQ(*first.GetEndPoint(), (TSPoint{30, 1}));
}

static std::vector<int32_t> Widths(const TPrimitiveList& list)
{
    std::vector<int32_t> w;
    for (auto* p : list) w.push_back(p->GetWidth());
    return w;
}

// Both lists come out widest first. Of the widths above the upper limit only the closest stays:
// with 60 as the limit, 90 is kept and 100 dropped. Widths under the lower limit go, so a lower
// limit of 45 removes 40. The last row has nothing within the limits, and there both 100 and 90
// stay.
TEST_F(Primitives, WidthListsKeepOneAboveTheUpperLimit)
{
    auto map = BlankMap(200, 50);
    TParseDispatcher dispatcher(map.get(), 10, true);
    std::vector<std::unique_ptr<TLinePrimitive>> lines;
    // The dispatcher's list holds plain pointers into lines, so the two are emptied and refilled
    // together; clearing only lines would leave the list pointing at freed primitives.
    auto setWidths = [&](std::vector<int32_t> widths) {
        lines.clear();
        dispatcher.GetPrimitives().clear();
        for (int32_t w : widths)
        {
            lines.push_back(std::make_unique<TLinePrimitive>(TSPoint{0, 0}, TSPoint{w, 0}, nullptr, nullptr));
            dispatcher.GetPrimitives().push_back(lines.back().get());
        }
    };
    const struct
    {
        std::vector<int32_t> widths;
        int32_t upper, lower;
        std::vector<int32_t> kept;
    } cases[] = {
        {{50, 100, 40, 90}, 60, 0, {90, 50, 40}},
        {{50, 100, 40, 90}, 60, 45, {90, 50}},
        {{100, 90}, 60, 0, {100, 90}},
    };
    for (const auto& c : cases)
    {
        setWidths(c.widths);
        // Wide and narrow get the same limits so that one expected list serves both.
        HandwritingEngine.metrics.wideUpper = c.upper;
        HandwritingEngine.metrics.wideLower = c.lower;
        HandwritingEngine.metrics.narrowUpper = c.upper;
        HandwritingEngine.metrics.narrowLower = c.lower;
        dispatcher.BuildWidthLists();
        EXPECT_EQ(Widths(dispatcher.GetWideList()), c.kept);
        EXPECT_EQ(Widths(dispatcher.GetNarrowList()), c.kept);
    }
}

struct AcceptAll : TLinePrimitiveSearchCallback
{
    using TLinePrimitiveSearchCallback::TLinePrimitiveSearchCallback;
    // Accepting every line leaves the choice to the dispatcher's own checks, so a skipped
    // primitive was skipped by the search and not by the callback.
    bool operator()(TLinePrimitive*, TLineSearchHandle&) override { return true; }
};

// Filter 42 gives mask 2, which hides ownFamily because its state flags share that bit. The
// trivial primitive is no line, and the excluded and marked ones are passed over for their flags.
// That leaves plain as the only hit for the first handle.
TEST_F(Primitives, LineSearchSkipsFilteredAndExcludedLines)
{
    auto map = BlankMap(100, 50);
    TParseDispatcher dispatcher(map.get(), 10, true);
    dispatcher.SetPrimitiveFilter(42);
    EXPECT_EQ(dispatcher.GetFilterMask(), 2u);
    TLinePrimitive plain(TSPoint{0, 0}, TSPoint{9, 0}, nullptr, nullptr);
    TLinePrimitive ownFamily(TSPoint{0, 0}, TSPoint{8, 0}, nullptr, nullptr);
    TLinePrimitive excluded(TSPoint{0, 0}, TSPoint{7, 0}, nullptr, nullptr);
    TLinePrimitive marked(TSPoint{0, 0}, TSPoint{6, 0}, nullptr, nullptr);
    TTrivialPrimitive trivial(nullptr);
    ownFamily.SetStateFlags(2);
    excluded.SetStateFlags(kPrimitiveExcluded);
    marked.SetStateFlags(0x80);
    dispatcher.GetPrimitives() = {&trivial, &ownFamily, &plain, &excluded, &marked};
    AcceptAll all(&dispatcher);
    TLineSearchHandle handle(nullptr, TSRect{});
    EXPECT_EQ(dispatcher.NextLinePrimitive(handle, all), &plain);
    EXPECT_EQ(dispatcher.NextLinePrimitive(handle, all), nullptr);
    // Lines added while the handle is open are found.
    TLinePrimitive added(TSPoint{0, 0}, TSPoint{5, 0}, nullptr, nullptr);
    // The handle remembers its place even after the search has returned null. It goes on with the
    // appended line instead of starting again at plain.
    dispatcher.GetPrimitives().push_back(&added);
    EXPECT_EQ(dispatcher.NextLinePrimitive(handle, all), &added);
    // The last argument names state flags this handle tolerates. With 0x80 allowed, marked is
    // found after plain, while excluded, which stands between them in the list, is still skipped.
    TLineSearchHandle allowing(int16_t(0), static_cast<TPrimitiveList*>(nullptr), 0, 0, 0, 0, 0x80);
    EXPECT_EQ(dispatcher.NextLinePrimitive(allowing, all), &plain);
    EXPECT_EQ(dispatcher.NextLinePrimitive(allowing, all), &marked);
    dispatcher.SetPrimitiveFilter(40);
    EXPECT_EQ(dispatcher.GetFilterMask(), 4u);
}

// The clamping functions are static and take no map; the size they apply is that of the 100 by 50
// map made here, so map and dispatcher have to exist first. Coordinates are limited to the last
// valid index, not to the size: 103 becomes 99, and a row of 50 becomes 49.
TEST_F(Primitives, ClampsToTheBitmap)
{
    auto map = BlankMap(100, 50);
    TParseDispatcher dispatcher(map.get(), 10, true);
    int32_t x0 = -5, y0 = 10, x1 = 103, y1 = 50;
    EXPECT_TRUE(TParseDispatcher::ClampPointsToBitmap(x0, y0, x1, y1));
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y0, 10);
    EXPECT_EQ(x1, 99);
    EXPECT_EQ(y1, 49);
    EXPECT_EQ(TParseDispatcher::ClampRowValue(-3), 0);
    EXPECT_EQ(TParseDispatcher::ClampRowValue(80), 49);
}

// Kind is 10 when the line is at least as wide as it is high and 18 when it is higher, so the
// diagonal (0,0) to (3,3) counts as 10. The slope divides the shorter side by the longer plus
// 0.00001, which gives 0 for a single point instead of dividing by zero. Length is the distance
// cut to an integer, as with 30 and 10 giving 31.6 and so 31; extent is the longer side. Swapping
// the ends in the second row changes nothing, because the start is the left end.
TEST_F(Primitives, LinesFromTwoPoints)
{
    const struct
    {
        TSPoint p, q;
        uint16_t kind;
        TSPoint start;
        double slope;
        TSRect bounds;
        int32_t length, extent;
    } cases[] = {
        {{10, 20}, {40, 30}, 10, {10, 20}, 10 / 30.00001, {10, 20, 40, 30}, 31, 30},
        {{40, 30}, {10, 20}, 10, {10, 20}, 10 / 30.00001, {10, 20, 40, 30}, 31, 30},
        {{5, 5}, {8, 9}, 18, {5, 5}, 3 / 4.00001, {5, 5, 8, 9}, 5, 4},
        {{0, 0}, {3, 3}, 10, {0, 0}, 3 / 3.00001, {0, 0, 3, 3}, 4, 3},
        {{7, 7}, {7, 7}, 10, {7, 7}, 0, {7, 7, 7, 7}, 0, 0},
    };
    for (const auto& c : cases)
    {
        TLinePrimitive line(c.p, c.q, nullptr, nullptr);
        EXPECT_EQ(line.GetKind(), c.kind) << c.p.x << "," << c.p.y;
        EXPECT_EQ(*line.GetStartPoint(), c.start);
        EXPECT_DOUBLE_EQ(line.GetSlope(), c.slope);
        EXPECT_EQ(*line.GetBounds(), c.bounds);
        EXPECT_EQ(line.GetLength(), c.length);
        EXPECT_EQ(line.GetExtent(), c.extent);
    }
    TLinePrimitive first(TSPoint{10, 20}, TSPoint{40, 30}, nullptr, nullptr);
    // The anchor is the midpoint: (10 + 40) / 2 and (20 + 30) / 2. Callers of XAtY and StaffYAtX
    // must expect kEmptyValue: here a flat line gives no x for a row, and a steep one gives no
    // staff y even at its own start column.
    EXPECT_EQ(*first.GetAnchorPoint(), (TSPoint{25, 25}));
    EXPECT_EQ(first.XAtY(5), kEmptyValue);
    TLinePrimitive steep(TSPoint{5, 5}, TSPoint{8, 9}, nullptr, nullptr);
    EXPECT_EQ(steep.StaffYAtX(5), kEmptyValue);
}

TEST_F(Primitives, IntersectionsAndRelativePositions)
{
    TLinePrimitive v(TSPoint{50, 0}, TSPoint{50, 100}, nullptr, nullptr);
    TSPoint at;
    // The return value is the y of the crossing: 10 + 50 * 0.1 = 15.
    EXPECT_EQ(TLinePrimitive::IntersectionWithSlope(v, TSPoint{0, 10}, &at, 0.1), 15);
    EXPECT_EQ(at, (TSPoint{50, 15}));
    TLinePrimitive h(TSPoint{0, 10}, TSPoint{100, 20}, nullptr, nullptr);
    // The same crossing comes out one lower from two lines. The slope of h is 10 / 100.00001, a
    // little under 0.1, so y at x 50 is just short of 15 and is cut to 14.
    EXPECT_EQ(TLinePrimitive::Intersection(v, h, &at), 14);
    EXPECT_EQ(at, (TSPoint{50, 14}));
    // The codes follow the direction from the first point to q, with up and down judged along the
    // slope of h. Five to the right, that slope falls by 0.5, so (5, 1) is below it and gives 0,
    // while (5, 0) is above it and gives 3. (0, 1) and (-5, -1) are not to the right and give 1
    // and 2.
    const struct
    {
        TSPoint q;
        int16_t expected;
    } cases[] = {{{5, 1}, 0}, {{5, 0}, 3}, {{0, 1}, 1}, {{-5, -1}, 2}};
    for (const auto& c : cases) EXPECT_EQ(h.RelativePosition(TSPoint{0, 0}, c.q, -1), c.expected) << c.q.x;
}

// The horizontal lines wholly inside r, by list position, as a walk of the whole list finds them.
static std::vector<size_t> WalkedInside(const TPrimitiveList& list, const TSRect& r)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const TLinePrimitive* l = ToLine(list[i]);
        if (!l || !l->IsHorizontal()) continue;
        const TSRect& b = *l->GetBounds();
        // Edges count as inside, so a line touching the border of r is kept.
        if (b.left >= r.left && b.right <= r.right && b.top >= r.top && b.bottom <= r.bottom) out.push_back(i);
    }
    return out;
}

// The index may offer more positions than fit, so the candidates pass the same tests as in the
// walk. Positions must come in list order, and a repeated or absent one makes the comparison with
// the walk fail.
static std::vector<size_t> IndexedInside(TParseDispatcher& d, const TSRect& r)
{
    std::vector<size_t> positions, out;
    d.HorizontalLineCandidates(r, positions);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    const TPrimitiveList& list = d.ListedPrimitives();
    for (size_t i : positions)
    {
        const TLinePrimitive* l = ToLine(list[i]);
        if (!l || !l->IsHorizontal()) continue;
        const TSRect& b = *l->GetBounds();
        if (b.left >= r.left && b.right <= r.right && b.top >= r.top && b.bottom <= r.bottom) out.push_back(i);
    }
    return out;
}

// The lines of any orientation overlapping r, as a walk finds them and as the index answers them.
static std::vector<size_t> WalkedOverlapping(const TPrimitiveList& list, const TSRect& r)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < list.size(); ++i)
        if (ToLine(list[i]) && list[i]->GetBounds()->Overlaps(r)) out.push_back(i);
    return out;
}

// Same check as IndexedInside, for lines of any orientation and for overlap instead of
// containment.
static std::vector<size_t> IndexedOverlapping(TParseDispatcher& d, const TSRect& r)
{
    std::vector<size_t> positions, out;
    d.OverlappingLineCandidates(r, positions);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    for (size_t i : positions)
        if (ToLine(d.ListedPrimitives()[i]) && d.ListedPrimitives()[i]->GetBounds()->Overlaps(r)) out.push_back(i);
    return out;
}

// The indexes answer what the walks answer after each way a listed line can change under them.
TEST_F(Primitives, LineIndexesFollowTheLines)
{
    const TSRect box{100, 100, 200, 160};
    const TLinePrimitive across(TSPoint{120, 130}, TSPoint{180, 131}, nullptr, nullptr);
    const struct
    {
        const char* what;
        std::function<void(TParseDispatcher&, std::vector<std::unique_ptr<TLinePrimitive>>&)> change;
    } cases[] = {
        {"nothing changes", [](auto&, auto&) {}},
        {"a line far away is moved in by its ends",
         [](auto&, auto& lines) { lines[1]->SetEnds(TSPoint{110, 150}, TSPoint{190, 150}, nullptr); }},
        {"a line inside is moved out by its ends",
         [](auto&, auto& lines) { lines[0]->SetEnds(TSPoint{300, 150}, TSPoint{390, 150}, nullptr); }},
        {"a vertical line inside becomes horizontal", [](auto&, auto& lines) { lines[2]->MakeHorizontal(); }},
        {"a horizontal line inside becomes vertical", [](auto&, auto& lines) { lines[0]->MakeVertical(); }},
        {"a vertical line takes a horizontal line's geometry",
         [&across](auto&, auto& lines) {
             // The recorder is local to the change, so it commits; the new geometry has to last
             // for the queries that follow.
             TReplacementRecorder recorder;
             recorder.Record(lines[3].get(), across);
             recorder.Commit();
         }},
        {"a line is appended inside",
         [](auto& d, auto& lines) {
             lines.push_back(std::make_unique<TLinePrimitive>(TSPoint{105, 110}, TSPoint{150, 111}, nullptr, nullptr));
             d.AddLinePrimitive(lines.back().get());
         }},
        {"the list is made again in another order",
         [](auto& d, auto& lines) {
             // The list is refilled directly, not through AddLinePrimitive, and ends with as many
             // lines as before. Every position is now different although the size is not.
             d.GetPrimitives().clear();
             for (auto it = lines.rbegin(); it != lines.rend(); ++it) d.GetPrimitives().push_back(it->get());
         }},
    };
    for (const auto& c : cases)
    {
        auto map = BlankMap(400, 300);
        TParseDispatcher dispatcher(map.get(), 10, true);
        std::vector<std::unique_ptr<TLinePrimitive>> lines;
        // The changes above address these lines by position, so the order of this table matters: 0
        // is inside the box, 1 far away, 2 and 3 vertical.
        for (const auto& [p, q] : std::vector<std::pair<TSPoint, TSPoint>>{{{110, 120}, {190, 122}},  // inside
                                                                             {{300, 20}, {380, 20}},    // far away
                                                                             {{150, 105}, {152, 150}},  // vertical
                                                                             {{170, 140}, {171, 158}},  // vertical
                                                                             {{90, 130}, {150, 130}},   // astride
                                                                             {{20, 150}, {390, 152}}})  // long
        {
            lines.push_back(std::make_unique<TLinePrimitive>(p, q, nullptr, nullptr));
            dispatcher.AddLinePrimitive(lines.back().get());
        }
        // Asking before the change matters: anything the indexes keep from these first answers is
        // out of date once the change has run, and the later queries would show it.
        EXPECT_EQ(IndexedInside(dispatcher, box), WalkedInside(dispatcher.ListedPrimitives(), box)) << c.what;
        EXPECT_EQ(IndexedOverlapping(dispatcher, box), WalkedOverlapping(dispatcher.ListedPrimitives(), box)) << c.what;
        c.change(dispatcher, lines);
        // The second rectangle starts at column 151, one past the end of the astride line at 150
        // and within the vertical line spanning 150 to 152.
        for (const TSRect& r : {box, TSRect{151, 100, 200, 140}, TSRect{0, 0, 120, 125}})
            EXPECT_EQ(IndexedOverlapping(dispatcher, r), WalkedOverlapping(dispatcher.ListedPrimitives(), r)) << c.what;
        EXPECT_EQ(IndexedInside(dispatcher, box), WalkedInside(dispatcher.ListedPrimitives(), box)) << c.what;
        EXPECT_EQ(IndexedInside(dispatcher, TSRect{0, 0, 399, 299}), WalkedInside(dispatcher.ListedPrimitives(), TSRect{0, 0, 399, 299}))
            << c.what;
    }
}
