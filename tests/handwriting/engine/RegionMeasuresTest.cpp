// Column, row and neighbourhood measures of regions on small labelled pictures.
#include "InkPicture.h"

#include "engine/LinePrimitives.h"
#include "engine/RegionMeasures.h"

#include <string>

namespace {

constexpr uint32_t kOwn = LabelledPicture::kLabel;

// A blank labelled picture of w x h pixels; the tests set their pixels in map coordinates, which
// are the region's coordinates too (the region covers the whole map).
struct Blank : LabelledPicture
{
    static std::vector<const char*> Rows(int32_t w, int32_t h)
    {
        static std::vector<std::string> store;
        store.assign(size_t(h), std::string(size_t(w), '.'));
        std::vector<const char*> rows;
        for (const std::string& r : store) rows.push_back(r.c_str());
        return rows;
    }
    Blank(int32_t w, int32_t h) : LabelledPicture(Rows(w, h)) {}
    void Column(int32_t x, int32_t y0, int32_t y1, uint32_t word = kOwn)
    {
        for (int32_t y = y0; y < y1; ++y) Set(x, y, word);
    }
};

} // namespace

using RegionMeasures = HandwritingEngineTest;

TEST_F(RegionMeasures, InkEdges)
{
    // Rows 0..99: column 10 holds 8 %, column 12 holds 9 %.
    Blank b(40, 100);
    b.Column(10, 0, 8);
    b.Column(12, 0, 9);
    EXPECT_EQ(b.region->FindInkEdge(10, 0, 100, 5, 1, false), 12);
    EXPECT_EQ(b.region->FindInkEdge(10, 0, 100, 5, 1, true), 0);

    // An inked start column (50 %) with no paper column within the range: x - r when the last
    // percentage is below half the first, else x.
    struct Case
    {
        int32_t besidePercent, expected;
    } cases[] = {{24, 20 - 3}, {25, 20}};
    for (const Case& c : cases)
    {
        Blank p(40, 100);
        p.Column(20, 0, 50);
        p.Column(19, 0, 30);
        p.Column(18, 0, c.besidePercent);
        EXPECT_EQ(p.region->FindInkEdge(20, 0, 100, 3, 1, false), c.expected) << c.besidePercent;
    }
}

TEST_F(RegionMeasures, ColumnRuns)
{
    Blank b(10, 12);
    b.Column(1, 3, 8);  // rows 3..7, end 8
    b.Column(2, 0, 1);  // row 0 only
    b.Column(3, 0, 4);  // rows 0..3
    struct Case
    {
        int32_t x, maximum;
        bool fromBottom;
        int32_t expected;
    } cases[] = {{1, 5, false, 5}, {1, 4, false, 0x7fffffff}, {2, 5, true, 0x40000000}, {3, 5, true, 1}, {4, 5, false, 0x40000000}};
    for (const Case& c : cases) EXPECT_EQ(b.region->ColumnRunMiddle(c.x, c.maximum, c.fromBottom), c.expected) << c.x;
}

TEST_F(RegionMeasures, FirstRunWithASingleRun)
{
    // A run over rows 2..4 (end 5): rows 8..11 are checked for a second one.
    struct Case
    {
        int32_t secondFrom, secondTo, expected;
    } cases[] = {{9, 11, 0x7fffffff}, {6, 8, 2}};
    for (const Case& c : cases)
    {
        Blank b(4, 12);
        b.Column(1, 2, 5);
        b.Column(1, c.secondFrom, c.secondTo);
        int32_t end = -1;
        EXPECT_EQ(b.region->ColumnFirstRun(1, &end, true), c.expected);
        EXPECT_EQ(end, 5);
    }
    Blank none(4, 12);
    int32_t end = -1;
    EXPECT_EQ(none.region->ColumnFirstRun(1, &end, false), 0x7fffffff);
    EXPECT_EQ(end, -1);
}

TEST_F(RegionMeasures, RowReentries)
{
    for (const bool between : {false, true})
    {
        Blank b(12, 3);
        b.Set(5, 1, kOwn), b.Set(6, 1, kOwn);
        if (between) b.Set(3, 1, kOwn);  // positions 2 to 4 are not examined
        EXPECT_EQ(b.region->CountRowReentries(1), 1);
    }
}

TEST_F(RegionMeasures, ForeignPixelsAround)
{
    for (const int32_t foreign : {10, 11})
    {
        Blank b(40, 40);
        TContiguousRegion own(b.map.get(), TSRect{10, 10, 20, 20}, nullptr, uint16_t(kOwn));
        for (int32_t i = 0; i < foreign; ++i) b.Set(8 + i, 9, 0x50);  // inside the rectangle grown by 2
        b.Set(30, 30, 0x50);                                            // outside it
        EXPECT_EQ(b.dispatcher->FewForeignPixelsAround(own, 2, 0), foreign <= 10) << foreign;
    }
}

TEST_F(RegionMeasures, InkColumnsBesideAStem)
{
    Blank b(30, 30);
    for (int32_t x = 9; x <= 11; ++x) b.Column(x, 5, 25);
    TLinePrimitive stem(TSPoint{10, 5}, TSPoint{10, 25}, b.region.get(), nullptr);
    const TSPoint cols = b.dispatcher->InkColumnsBeside(stem, 10, 5, 25);
    EXPECT_EQ(cols.x, 8);
    EXPECT_EQ(cols.y, 12);
    TLinePrimitive flat(TSPoint{0, 5}, TSPoint{20, 5}, b.region.get(), nullptr);
    EXPECT_TRUE(b.dispatcher->InkColumnsBeside(flat, 10, 5, 25).IsEmpty());
    // Near the map's edge the columns outside read as paper.
    const TSPoint edge = b.dispatcher->InkColumnsBeside(stem, 0, 5, 25);
    EXPECT_EQ(edge.x, -1);
    EXPECT_EQ(edge.y, 0);
}

TEST_F(RegionMeasures, GapsOverTheOverlapOfTwoSegments)
{
    int32_t smaller = 0, larger = 0;
    ASSERT_TRUE(TParseDispatcher::VerticalGapsOverOverlap(TSPoint{0, 10}, TSPoint{20, 10}, TSPoint{5, 14}, TSPoint{30, 24},
                                                          &smaller, &larger));
    EXPECT_EQ(smaller, 4);   // at x = 5
    EXPECT_EQ(larger, 10);   // at x = 20, where b runs at 14 + 15 x 10 / 25 = 20
    EXPECT_FALSE(TParseDispatcher::VerticalGapsOverOverlap(TSPoint{0, 0}, TSPoint{5, 0}, TSPoint{5, 0}, TSPoint{9, 0},
                                                           &smaller, &larger));
    // A segment of no width has slope 0 rather than a division by zero.
    EXPECT_EQ(YOnSegmentAtX(TSPoint{3, 7}, TSPoint{3, 20}, 10), 7);
}

TEST_F(RegionMeasures, PixelsInABox)
{
    Blank b(300, 300);
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 200; ++x) b.Set(x, y, kOwn);
    EXPECT_EQ(b.region->CountPixelsInBox(0, 0, 10, 10), 100);
    EXPECT_EQ(b.region->CountPixelsInBox(0, 0, 0, 10), 0);
    EXPECT_EQ(b.region->CountPixelsInBox(0, 0, 300, 300), 32767);  // 40,000 ink pixels
}

// Pixel near a point: sideways within the ranges, rows searched upwards or downwards, the row found
// written back; the line lookups of a region's list; pixel counts in a rectangle.
TEST_F(RegionMeasures, NearPixelsLineLookupsAndCounts)
{
    // Map rows count upwards: the picture's last line is row 0.
    LabelledPicture p({"..........", "......#...", "..........", "..#.......", ".........."});
    struct Case
    {
        int32_t x, y, left, right, v, c;
        int32_t found, yAfter;
    };
    const Case cases[] = {
        {3, 1, 1, 1, 0, 0, kEmptyValue, 1},  // ranges of 1 test nothing beside
        {3, 1, 2, 2, 0, 0, 2, 1},            // one to the left on the row
        {4, 1, 2, 2, 0, 0, kEmptyValue, 1},  // two away: out of range
        {5, 0, 3, 3, 6, 0, 6, 3},            // upwards from row 0 to the stroke at row 3
        {3, 4, 2, 2, -6, 0, 2, 1},           // downwards from row 4 (starting at row 7) to row 1
        {6, 3, 1, 1, 0, 0, 6, 3},            // the point itself
    };
    for (const Case& k : cases)
    {
        int32_t y = k.y;
        EXPECT_EQ(p.region->FindOwnPixelNear(k.x, y, k.left, k.right, k.v, k.c, 0), k.found) << k.x << "," << k.y;
        if (k.found != kEmptyValue)
        {
            EXPECT_EQ(y, k.yAfter) << k.x << "," << k.y;
        }
    }
    EXPECT_EQ(p.region->GetPixelCount(), 2);
    const TSRect left{0, 0, 4, 5};
    EXPECT_EQ(p.region->GetPixelCount(&left), 1);
    const TSRect outside{20, 20, 30, 30};
    EXPECT_EQ(p.region->GetPixelCount(&outside), 0);

    auto* stem = new TLinePrimitive(TSPoint{6, 0}, TSPoint{6, 4}, p.region.get(), nullptr);
    auto* longer = new TLinePrimitive(TSPoint{2, 0}, TSPoint{3, 4}, p.region.get(), nullptr);
    auto* flat = new TLinePrimitive(TSPoint{0, 2}, TSPoint{9, 2}, p.region.get(), nullptr);
    p.region->GetLinePrimitives() = {stem, longer, flat};
    flat->SetStateFlags(0x200);
    EXPECT_EQ(p.region->LongestLineNear(TSPoint{6, 2}, 1), flat);   // the longest within reach
    EXPECT_EQ(p.region->LongestLineNear(TSPoint{6, 9}, 1), stem);   // off the flat line, on the stem's
    EXPECT_EQ(p.region->LongestLineOfEpisode(nullptr), flat);
    EXPECT_EQ(p.region->CombinedLineFlags(), 0x200u);

    // A line of no extent: measured from its start, never divided by its length.
    auto* dot = new TLinePrimitive(TSPoint{4, 3}, TSPoint{4, 3}, p.region.get(), nullptr);
    p.region->GetLinePrimitives().push_back(dot);
    EXPECT_EQ(p.region->LongestLineNear(TSPoint{20, 3}, 1), dot);  // |3 - 3| < 1, the others far off
    EXPECT_EQ(p.region->LongestLineNear(TSPoint{20, 4}, 1), nullptr);
}

// With pen input and the search option, each column beside the point is also looked at a quarter
// stave below and above; the row moves to where the pixel lies.
TEST_F(RegionMeasures, NearPixelSearchOptionLooksAQuarterStaveAround)
{
    const std::vector<const char*> rows = {"........", "........", "........", "........", ".....#..",
                                           "........", "........", "........"};
    struct Case
    {
        bool scanned;
        uint64_t options;
        int32_t found, yAfter;
    } cases[] = {
        {false, 0x80000, 5, 3},          // two columns right, a quarter stave (2) up
        {false, 0, kEmptyValue, 1},      // without the option the row alone
        {true, 0x80000, kEmptyValue, 1}, // the option is one of pen input
    };
    for (const Case& c : cases)
    {
        HandwritingEngine.Reset();
        LabelledPicture p(rows, c.scanned);
        p.dispatcher->SetOptions(c.options);
        ASSERT_EQ(HandwritingEngine.metrics.quarterStave, 2);
        int32_t y = 1;
        EXPECT_EQ(p.region->FindOwnPixelNear(3, y, 3, 3, 0, 0, 0), c.found) << c.scanned << " " << c.options;
        EXPECT_EQ(y, c.yAfter) << c.scanned << " " << c.options;
    }
}

// The free width right of a point: up to the first column, in steps of an eighth stave, where a
// stem of the point's staff holds the point's row and the rows two above and below.
TEST_F(RegionMeasures, FreeWidthRightStopsAtTheStemsOfTheStaff)
{
    Blank b(120, 100);
    const OneStaff staff(120, 20, 10);

    constexpr uint16_t kStem = 0x50;
    for (int32_t x = 50; x < 53; ++x) b.Column(x, 30, 91, kStem);
    b.Set(50, 62, 0xffff);  // a notch two rows above the point in the stem's first column
    TContiguousRegion stem(b.map.get(), TSRect{50, 30, 53, 91}, nullptr, kStem);
    TContiguousRegion other(b.map.get(), TSRect{0, 0, 1, 1}, nullptr, 0x58);

    struct Case
    {
        const char* name;
        int16_t staffId;
        const TBitmapRegion* excluded;
        int32_t x, w, eighth, result;
    } cases[] = {
        {"the notched first column passed over", 0, &other, 20, 60, 1, 51},
        {"in steps of three columns from 21", 0, nullptr, 21, 60, 3, 51},
        {"the stem excluded", 0, &stem, 20, 60, 1, 80},
        {"a stem of another staff", 1, nullptr, 20, 60, 1, 80},
        {"a width that ends before the stem", 0, nullptr, 20, 25, 1, 45},
    };
    for (const Case& c : cases)
    {
        TParseDispatcher d(b.map.get(), 10, true);
        staff.SetInto(d);
        HandwritingEngine.metrics.eighthStave = c.eighth;
        d.GetConstructs().stems.Add(&stem, nullptr)->SetStaffId(c.staffId);
        EXPECT_EQ(FreeWidthRight(d, TSPoint{c.x, 60}, c.w, c.excluded), c.result) << c.name;
    }
    TParseDispatcher none(b.map.get(), 10, true);
    none.GetConstructs().stems.Add(&stem, nullptr)->SetStaffId(0);
    EXPECT_EQ(FreeWidthRight(none, TSPoint{20, 60}, 60, nullptr), 0x40000000);  // no staff at the point
}
