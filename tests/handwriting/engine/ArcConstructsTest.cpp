// The arc stage's routing of regions by size and the wedge rule of hairpins, at a stave size of
// 100 so that every percentage of S is a whole number of pixels; and a tie leaving the staff's
// last bar on a drawn scanned page.
#include "EngineFixture.h"

#include "engine/ArcConstructs.h"
#include "engine/ConstructKinds.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

class ArcConstructsTest : public HandwritingEngineTest
{
protected:
    void SetUp() override
    {
        HandwritingEngineTest::SetUp();
        map = BlankMap(16, 16);
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), 100, false);
        RunParseStep(*dispatcher, 100);
    }
    std::unique_ptr<TRegionMap> map;
    std::unique_ptr<TParseDispatcher> dispatcher;
};

TEST_F(ArcConstructsTest, RegionsGoToTheirTestBySize)
{
    struct Case { int32_t width, height; TArcRoute route; };
    const Case cases[] = {
        {149, 100, TArcRoute::None},     // narrower than 150 % of S
        {150, 100, TArcRoute::Hairpin},  // the least width is considered: aspect 150, narrow
        {150, 151, TArcRoute::None},     // aspect under 100
        {500, 166, TArcRoute::Hairpin},  // aspect 301
        {501, 167, TArcRoute::Arc},      // aspect 300 at 5 S: the arc test
        {502, 166, TArcRoute::Hairpin},  // aspect 302
        {400, 133, TArcRoute::Hairpin},  // aspect 300 within 410 % of S
        {410, 291, TArcRoute::Arc},      // aspect 140
        {410, 290, TArcRoute::Hairpin},  // aspect 141
        {411, 290, TArcRoute::Arc},      // aspect 141 beyond 410 % of S
    };
    for (const Case& c : cases)
        EXPECT_EQ(int(ArcRouteFor(c.width, c.height)), int(c.route)) << c.width << " x " << c.height;
}

TEST_F(ArcConstructsTest, TwoStrokesMakeAWedge)
{
    // Lines of 300 (longer than 250 % of S), spans overlapping, 60 apart at the open end.
    const TSRect upper{0, 60, 300, 120}, lower{0, 0, 300, 60};
    struct Case { double slopeA, slopeB; int32_t lengthA, lengthB; TSRect b; bool wedge; const char* why; };
    const Case cases[] = {
        {0.2, -0.2, 300, 300, lower, true, "opposite slopes"},
        {0.2, 0.2, 300, 300, lower, false, "equal slope signs"},
        {-0.2, -0.1, 300, 300, lower, false, "equal negative signs"},
        {0.2, -0.2, 300, 149, lower, false, "one shorter than half the other"},
        {0.2, -0.2, 240, 270, lower, true, "short ones long together"},
        {0.2, -0.2, 300, 300, TSRect{121, 0, 300, 60}, false, "overlap under 60 % of the shorter"},
        {0.2, -0.2, 300, 300, TSRect{0, -300, 300, -290}, false, "more than 4 S apart"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsHairpinPair(upper, c.slopeA, c.lengthA, c.b, c.slopeB, c.lengthB), c.wedge) << c.why;
}

}  // namespace

TEST_F(ArcConstructsTest, RatingAgainstABeamGroup)
{
    // S = 100 here. An arc that is a beam's own line is out at once; one along a beam rates lower the
    // nearer the beam lies, nothing from S away.
    struct Case { int32_t base, allowance; bool own; int32_t distance; int16_t rating; };
    const Case cases[] = {
        {75, 0, true, 0, -26},              // -2000 / 75, truncated
        {80, 0, true, 0, -25},              // two beams
        {85, 20, true, 0, -30},             // over several regions, a tall beam region: -2000 / 65
        {75, 0, false, 0, -26},             // on the beam: -20 x 100 / 75
        {75, 0, false, 50, -13},            // half a space: (10 - 20) x 100 / 75
        {80, 20, false, 99, -1},            // just inside S: (19 - 20) x 100 / 60
        {75, 0, false, 100, 0},             // S away
        {75, 0, false, 101, 0},             // beyond S
        {75, 0, false, kEmptyValue, 0},     // no beam along the arc
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArcBeamRating(c.base, c.allowance, c.own, c.distance, 100), c.rating)
            << c.base << " " << c.allowance << " " << c.own << " " << c.distance;
    // Only beam groups are rated.
    TArcConstruct arc(nullptr, nullptr);
    TStemConstruct stem(nullptr, nullptr);
    EXPECT_EQ(arc.RateRelation(&stem), 0);
    EXPECT_EQ(arc.RateRelation(nullptr), 0);
}

#include "DrawnScannedPage.h"

namespace {

using drawnpage::kSpace;
using drawnpage::LineRow;

using TieLeavingTheStaff = drawnpage::DrawnPageTest;

// appendages-300's last tie: the system's last note tied on into the next system, the tie running
// out past the staff's last bar with one stem for both its ends. Read through the whole parse of a
// drawn scanned page, it is an arc when it ends within four spaces of the staff's end; a tie
// ending further in has no end there.
TEST_F(TieLeavingTheStaff, ATieAtTheStaffsEndIsAnArc)
{
    struct Case { double noteX; int32_t tieEnd; size_t arcs; const char* why; };
    const Case cases[] = {
        {930, 995, 1, "ending at the staff's end"},
        {700, 765, 0, "ending more than four spaces before it"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        drawnpage::Page page;
        // A solid head in the second space from the bottom, its stem down at its left side; the
        // tie over the head's right half, its middle half a space above its ends.
        const double hy = LineRow(3) + kSpace / 2, a = 0.65 * kSpace, b = 0.5 * kSpace;
        page.Blob(c.noteX, hy, a, b);
        const auto stemX = int32_t(c.noteX - a);
        page.Box(stemX, int32_t(hy), stemX + 3, int32_t(hy + 3.5 * kSpace));
        const auto tieStart = int32_t(c.noteX + a / 2);
        const double y0 = hy - b - 4;
        for (int32_t x = tieStart; x < c.tieEnd; x += 2)
        {
            auto arch = [&](int32_t at) {
                const double t = double(at - tieStart) / double(c.tieEnd - tieStart);
                return y0 - 4.0 * (kSpace / 2) * t * (1 - t);
            };
            page.Stroke(x, arch(x), x + 2, arch(x + 2), 2);
        }
        const auto arcs = Read<THNPArc>(page, kHNPArcs);
        EXPECT_EQ(arcs.size(), c.arcs);
    }
}

}  // namespace

// A hairpin's bounds are its two lines' rectangles united, whichever way each line runs.
TEST_F(ArcConstructsTest, AHairpinsBoundsAreItsTwoLines)
{
    THairpinConstruct h(nullptr, nullptr);
    h.lines[0][0] = TSPoint{10, 40}, h.lines[0][1] = TSPoint{200, 20};
    h.lines[1][0] = TSPoint{12, 44}, h.lines[1][1] = TSPoint{205, 70};
    EXPECT_EQ(h.GetBounds(), (TSRect{10, 20, 205, 70}));
}
