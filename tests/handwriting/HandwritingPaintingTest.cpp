// What the painting decides before it draws: the background's squares against the scroll and the
// interface scale, the band fade after a tool switch, which unselected strokes the overlaid and
// bar-by-bar views keep, and the paper shades.
#include "handwriting/HandwritingPainting.h"
#include "handwriting/HandwritingPaintingServices.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "input/InkTestSupport.h"

#include <vector>

namespace {

TEST(Painting, BackgroundSquaresFollowTheScrollAndDoubleAtScaleFour)
{
    struct Case {
        int32_t scrollX, scrollY;
        float scale;
        int32_t side, firstX, firstY;
    };
    const Case cases[] = {
        {0, 0, 1, 128, -1, -1},       // 255 - 0, less 128 twice
        {1, 0, 1, 128, -2, -1},
        {127, 300, 1, 128, 0, -45},     // a column starting at the edge itself
        {-5, 0, 1, 128, -124, -1},
        {0, 0, 3.9f, 128, -1, -1},
        {0, 0, 4, 256, -1, -1},
        {100, 0, 4, 256, -101, -1},
    };
    for (const Case& c : cases) {
        const BackgroundGrid g = backgroundGrid(c.scrollX, c.scrollY, c.scale);
        EXPECT_EQ(g.side, c.side) << c.scrollX << " " << c.scale;
        EXPECT_EQ(g.firstX, c.firstX) << c.scrollX << " " << c.scale;
        EXPECT_EQ(g.firstY, c.firstY) << c.scrollY << " " << c.scale;
    }
}

TEST(Painting, TheBandsFadeInAndSlideTowardsTheRowsOver150Ms)
{
    struct Case {
        int32_t tool, previous, since;
        bool running;
        int32_t opacity, slide;
    };
    const Case cases[] = {
        {27, 25, 0, true, 0, 44},       // switching to the band tool: from nothing
        {27, 25, 75, true, 128, 22},
        {26, 25, 75, true, 128, 22},
        {25, 27, 75, true, 128, 22},    // and away from it, back out
        {25, 26, 30, true, 204, 9},
        {27, 25, 150, false, 255, 0},   // over
        {26, 27, 75, false, 255, 0},    // from one band tool to the other: no fade
        {28, 25, 75, false, 255, 0},
    };
    for (const Case& c : cases) {
        const BandFade f = bandFade(c.tool, c.previous, c.since);
        EXPECT_EQ(f.running, c.running) << c.tool << "<-" << c.previous << " @" << c.since;
        EXPECT_EQ(f.opacity, c.opacity) << c.tool << "<-" << c.previous << " @" << c.since;
        EXPECT_EQ(f.slide, c.slide) << c.tool << "<-" << c.previous << " @" << c.since;
    }
}

class OverlayVisibilityTest : public InkTest
{
};

TEST_F(OverlayVisibilityTest, BarByBarHidesInterpretedInkButKeepsBarCountsAndGreysDividers)
{
    MakeParts(1, 1);
    CInkBar* bar = TrackModel.tracks[0].firstBar;
    CInkStroke* plain = AddStroke(bar, {{10, 10}, {50, 60}});
    CInkStroke* interpreted = AddStroke(bar, {{60, 10}, {90, 60}});
    interpreted->flags |= StrokeTapSelectable;   // interpreted, with no item of a palette kind
    CInkStroke* count = AddStroke(bar, {{100, 10}, {120, 30}});
    count->flags |= StrokeTapSelectable;
    auto* text = AddSymbol<InkTextPayload>(count, InkSymbolText, false);
    text->text[0] = u'7';
    CInkStroke* divider = AddStroke(bar, {{130, 0}, {130, 200}});
    divider->flags |= StrokeTapSelectable;
    AddSymbol<InkBarlinePayload>(divider, InkSymbolBarline, false)->kind = 3;
    CInkStroke* barline = AddStroke(bar, {{140, 0}, {140, 200}});
    barline->flags |= StrokeTapSelectable;
    AddSymbol<InkBarlinePayload>(barline, InkSymbolBarline, false)->kind = 0;
    struct Case {
        const CInkStroke* stroke;
        const char* what;
        int barByBar, overlaid, top;
    };
    const Case cases[] = {
        {plain, "uninterpreted", 1, 1, 1},
        {interpreted, "interpreted", 0, 1, 1},
        {count, "bar count", 1, 1, 1},
        {divider, "header divider", 2, 2, 1},
        {barline, "bar line", 0, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strokeVisibilityInOverlay(c.stroke, 3), c.barByBar) << c.what;
        EXPECT_EQ(strokeVisibilityInOverlay(c.stroke, 2), c.overlaid) << c.what;
        EXPECT_EQ(strokeVisibilityInOverlay(c.stroke, 0), c.top) << c.what;
    }
    interpreted->flags |= StrokeSelected;   // a selected stroke always shows
    EXPECT_EQ(strokeVisibilityInOverlay(interpreted, 3), 1);
}

TEST(Painting, PaperShadesRunFromParchmentToBlack)
{
    ColourTriple table[256];
    buildPaperShadeTable(table);
    EXPECT_EQ(table[0].red, 237 * 257);
    EXPECT_EQ(table[0].green, 229 * 257);
    EXPECT_EQ(table[0].blue, 218 * 257);
    EXPECT_EQ(table[255].red, 0);
    EXPECT_EQ(table[128].red, 237 * 127 / 255 * 257);
}

} // namespace

namespace {

class StripRowsTest : public InkTest
{
};

// The typeset strip's rows scroll with the rows of ink: a row drawn where the ink's row lies,
// not at its unscrolled place (the two drifted apart as soon as the view scrolled vertically).
TEST_F(StripRowsTest, TheStripsRowsFollowTheVerticalScroll)
{
    static std::vector<int32_t> Tops;
    Tops.clear();
    ViewServices().partRowExtent = [](int32_t part, bool, int32_t* top, int32_t* bottom) {
        *top = 100 * part;
        *bottom = *top + 100;
        return true;
    };
    PaintingServices().drawPartStrip = [](int32_t, int32_t top, int32_t, int32_t, int32_t) {
        Tops.push_back(top);
        return true;
    };
    MakeParts(3, 1);
    setHandwritingAreaMode(2);
    updateScrollLimits();
    setScrollY(-60, false);   // three short rows: the view scrolls no further down than this
    const int32_t scrolled = getScrollY();
    ASSERT_NE(scrolled, 0);
    drawTypesetPartStrip(0, 0, 600, 1000);
    EXPECT_EQ(Tops, (std::vector<int32_t>{-scrolled, 100 - scrolled, 200 - scrolled}));
    PaintingServices() = {};
}

} // namespace
