// Pen tracks drawn in code become the strokes a writer expects: dots, straight lines kept by their
// ends, corners split where the writing turns sharply, beams and tool strokes whole.
#include "InkTestSupport.h"

#include <vector>

namespace {

class PenTrackTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        MakeParts(1, 2);
        InkPoint origin;
        barLeftX(&origin, kCurrentPart, nullptr);
        originX = origin.x;
    }
    // A track along straight legs through the corners, a point every 10 units.
    static void Legs(const std::vector<InkPoint>& c)
    {
        clearPenTrack();
        appendPenTrackPoint(c[0].x, c[0].y);
        for (size_t i = 1; i < c.size(); ++i) {
            int32_t dx = c[i].x - c[i - 1].x, dy = c[i].y - c[i - 1].y;
            int32_t steps = std::max(std::abs(dx), std::abs(dy)) / 10;
            for (int32_t k = 1; k <= steps; ++k)
                appendPenTrackPoint(c[i - 1].x + dx * k / steps, c[i - 1].y + dy * k / steps);
        }
    }
    std::vector<CInkStroke*> Segment()
    {
        CInkStroke *first = nullptr, *last = nullptr;
        EXPECT_TRUE(segmentPenTrack(&first, &last));
        std::vector<CInkStroke*> out;
        for (CInkStroke* s = first; s; s = s->next) {
            out.push_back(s);
            if (s == last)
                break;
        }
        return out;
    }
    InkPoint Row(const InkPoint& p) const { return {p.x + originX, p.y}; }
    int32_t originX = 0;
};

TEST_F(PenTrackTest, OnePointAndADotBecomeOnePointStrokes)
{
    struct Case {
        const char* name;
        std::vector<InkPoint> track;
    } cases[] = {
        {"one point", {{1000, 300}}},
        {"a dot", {{1000, 300}, {1003, 302}, {1005, 301}, {1002, 306}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearPenTrack();
        for (InkPoint p : c.track)
            appendPenTrackPoint(p.x, p.y);
        std::vector<CInkStroke*> strokes = Segment();
        ASSERT_EQ(strokes.size(), 1u);
        ASSERT_EQ(strokes[0]->pointCount, 1u);
        EXPECT_EQ(strokes[0]->points[0].x, 1000 - originX);
        EXPECT_EQ(strokes[0]->points[0].y, 300);
    }
}

TEST_F(PenTrackTest, AStraightTrackKeepsItsEnds)
{
    Legs({{1000, 300}, {1400, 300}});
    std::vector<CInkStroke*> strokes = Segment();
    ASSERT_EQ(strokes.size(), 1u);
    ASSERT_EQ(strokes[0]->pointCount, 2u);
    EXPECT_EQ(strokes[0]->points[1].x, 1400 - originX);
    EXPECT_EQ(strokes[0]->strokeKind, 1);   // near-horizontal

    Legs({{1000, 100}, {1000, 500}});
    strokes = Segment();
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0]->pointCount, 2u);
    EXPECT_EQ(strokes[0]->strokeKind, 2);   // near-vertical
}

TEST_F(PenTrackTest, APointOutsideItsNeighboursBoxIsNeverDropped)
{
    InkPoint points[] = {{0, 0}, {100, 0}, {50, 0}};
    CInkStroke s;
    s.points = points;
    s.pointCount = 3;
    simplifyPenTrack(&s);
    EXPECT_EQ(s.pointCount, 3u);
    s.points = nullptr;
}

TEST_F(PenTrackTest, CornersSplitTheTrackWhereTheWritingTurns)
{
    struct Case {
        const char* name;
        std::vector<InkPoint> legs;
        std::vector<InkPoint> cuts;   // the corners the strokes share, in row coordinates
    } cases[] = {
        {"an L", {{1000, 100}, {1200, 100}, {1200, 300}}, {{1200, 100}}},
        // Two corners 50 apart along the track: the sharper (135 degrees) stays.
        {"a zig-zag", {{1000, 300}, {1300, 300}, {1300, 350}, {1600, 50}}, {{1300, 350}}},
        {"a corner 30 from the start", {{1000, 100}, {1030, 100}, {1030, 400}}, {}},
        {"a corner 30 from the end", {{1000, 100}, {1000, 400}, {1030, 400}}, {}},
        {"a corner 60 from the start", {{1000, 100}, {1060, 100}, {1060, 400}}, {{1060, 100}}},
        // Wider than 6 spacings and over 4 times wider than high: a beam stays whole.
        {"a beam", {{1000, 300}, {1400, 300}, {1400, 330}, {1000, 330}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        truncateStrokesAfter(nullptr, nullptr, false);
        Legs(c.legs);
        std::vector<CInkStroke*> strokes = Segment();
        ASSERT_EQ(strokes.size(), c.cuts.size() + 1);
        for (size_t i = 0; i < c.cuts.size(); ++i) {
            const CInkStroke* a = strokes[i];
            const CInkStroke* b = strokes[i + 1];
            InkPoint end = Row(a->points[a->pointCount - 1]), start = Row(b->points[0]);
            EXPECT_EQ(end.x, c.cuts[i].x);
            EXPECT_EQ(end.y, c.cuts[i].y);
            EXPECT_EQ(start.x, c.cuts[i].x);
            EXPECT_EQ(start.y, c.cuts[i].y);
        }
        CInkBar* bar = TrackModel.tracks[0].currentBar;
        EXPECT_EQ(bar->EndStroke, strokes.back());
        for (const CInkStroke* s : strokes)
            EXPECT_EQ(s->flags & StrokeFromSegmentation, StrokeFromSegmentation);
    }
}

TEST_F(PenTrackTest, ToolStrokesAreNeverSplitNorMarkedAsSegmented)
{
    static int32_t tool = 0;
    InkServices().selectedCanvasTool = [] { return tool; };
    for (int32_t t : {28, 29, 30}) {
        SCOPED_TRACE(t);
        tool = t;
        truncateStrokesAfter(nullptr, nullptr, false);
        Legs({{1000, 100}, {1200, 100}, {1200, 300}});
        std::vector<CInkStroke*> strokes = Segment();
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0]->flags & StrokeFromSegmentation, 0);
        EXPECT_NE(strokes[0]->flags & StrokeToolBits, 0);
        EXPECT_EQ(strokes[0]->penWidth, t == 30 ? 14 : 7);
    }
}

TEST_F(PenTrackTest, WithoutACurrentBarSegmentationFailsAndAnEmptyTrackMakesNothing)
{
    clearPenTrack();
    CInkStroke *first = nullptr, *last = nullptr;
    EXPECT_TRUE(segmentPenTrack(&first, &last));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(last, nullptr);
    TrackModel.tracks[0].currentBar = nullptr;
    Legs({{1000, 100}, {1200, 100}});
    EXPECT_FALSE(segmentPenTrack(&first, &last));
}

TEST_F(PenTrackTest, LongSegmentsAndLineFitsDoNotOverflow)
{
    // Products of a beam's coordinates pass 32 bits.
    EXPECT_DOUBLE_EQ(segmentDistanceSquared({50000, 3}, {0, 0}, {100000, 0}, false), 9.0);
    EXPECT_DOUBLE_EQ(segmentDistanceSquared({50000, 0}, {0, 0}, {100000, 0}, true), 0.0);
    EXPECT_DOUBLE_EQ(segmentDistanceSquared({50000, 3}, {0, 0}, {0, 0}, false), 2500000009.0);
    InkPoint points[] = {{0, 0}, {60000, 1}, {120000, 2}};
    CInkStroke s;
    s.points = points;
    s.pointCount = 3;
    double slope = 0, intercept = 0;
    ASSERT_TRUE(fitLine(&s, 0, 2, &slope, &intercept, false));
    EXPECT_NEAR(slope, 1.0 / 60000, 1e-12);
    EXPECT_NEAR(intercept, 0, 1e-9);
    InkPoint vertical[] = {{7, 0}, {7, 100}};
    s.points = vertical;
    s.pointCount = 2;
    EXPECT_FALSE(fitLine(&s, 0, 1, &slope, &intercept, false));
    EXPECT_EQ(slope, 0);
    EXPECT_EQ(intercept, 7);
    // Coordinates of a damaged file near the 32-bit limits: their squares' sums pass 64 bits.
    InkPoint far[10];
    for (int32_t k = 0; k < 10; ++k)
        far[k] = {2000000000 + k * 1000, 2000000000 + k * 1000};
    s.points = far;
    s.pointCount = 10;
    ASSERT_TRUE(fitLine(&s, 0, 9, &slope, &intercept, false));
    EXPECT_NEAR(slope, 1.0, 1e-3);
    // A straight stroke across the whole 32-bit range is still seen as a horizontal line.
    InkPoint across[] = {{-2000000000, 500}, {-1000000000, 500}, {0, 500}, {1000000000, 500}, {2000000000, 500}};
    s.points = across;
    s.pointCount = 5;
    classifyStraightStroke(&s);
    EXPECT_EQ(s.strokeKind, 1);
    s.points = nullptr;
}

} // namespace

namespace {

// Heights in the writing area against the rows and the object tool's palette bands, which both
// start under the Top mode's button bar, where they are drawn and where the palette takes the pen.
// Before, the test measured from the area's top: in the Top mode the button bar and the upper band
// were ink, and the rows' lowest strip, as high as the bar, was not.
TEST_F(PenTrackTest, HeightsAreOffTheInkOnTheButtonBarAndOnTheObjectToolsBands)
{
    static int32_t tool = 0;
    InkServices().selectedCanvasTool = [] { return tool; };
    struct Case {
        uint8_t mode;
        int32_t tool;
        int32_t y;
        bool ignoreBand;
        bool outside;
        const char* where;
    } cases[] = {
        // Top mode, 300 high: a 50-unit button bar over rows of 250, bands 44 high inside them.
        {0, 25, -1, false, true, "above the area"},
        {0, 25, 10, false, true, "on the button bar"},
        {0, 25, 49, false, true, "at the button bar's foot"},
        {0, 25, 50, false, false, "the rows' top"},
        {0, 25, 260, false, false, "low on the rows"},
        {0, 25, 299, false, false, "the rows' last height"},
        {0, 25, 300, false, true, "under the area"},
        {0, 26, 10, false, true, "on the button bar, object tool"},
        {0, 26, 50, false, true, "the upper band's top"},
        {0, 26, 93, false, true, "the upper band's foot"},
        {0, 26, 94, false, false, "just under the upper band"},
        {0, 26, 255, false, false, "just above the lower band"},
        {0, 26, 256, false, true, "the lower band's top"},
        {0, 26, 299, false, true, "the lower band's foot"},
        {0, 26, 260, true, false, "the lower band, the caller taking it"},
        // Bottom mode: no button bar, the bands at the area's edges.
        {1, 25, 0, false, false, "bottom mode: the rows' top"},
        {1, 26, 43, false, true, "bottom mode: the upper band"},
        {1, 26, 44, false, false, "bottom mode: under the upper band"},
        {1, 26, 255, false, false, "bottom mode: above the lower band"},
        {1, 26, 256, false, true, "bottom mode: the lower band"},
        {1, 26, 300, false, true, "bottom mode: under the area"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        setHandwritingAreaMode(c.mode);
        setHandwritingAreaHeight(300);
        ASSERT_EQ(handwritingAreaHeight(), 300);
        ASSERT_EQ(canvasButtonBarHeight(), c.mode == 0 ? 50 : 0);
        tool = c.tool;
        EXPECT_EQ(isPointOutsideInkArea(c.y, c.ignoreBand), c.outside) << "at " << c.y;
    }
}

} // namespace
