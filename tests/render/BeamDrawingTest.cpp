// The beam line fit and the drawing of beamed groups: slope limits, stubs, pending articulations.
#include "RenderTestState.h"
#include "render/BeamDrawing.h"
#include "render/GlyphTable.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks the straight line fitted along a beam and the quads drawn for a group. The fit is called
// directly with points of known slope; it hands back slope and intercept by reference and returns
// whether a limit altered them. The group tests call DrawBeamedGroup, which takes its note and
// articulation counts by reference, then read the recorded quads and what is left in the counts
// and articulation arrays.
TEST(FitBeamLine, SlopeLimitsAndFlattening)
{
    struct Case {
        double slope;
        bool mixed;
        double expected;
        bool changed;
    };
    // Without the mixed flag, 1/20 is flattened, 1/10 stays and 0.5 is cut to 1/6. With it, 1/10
    // is flattened too, but -0.5 is cut only to -1/3.
    for (const Case& c : {Case{0, false, 0, false}, Case{1.0 / 20, false, 0, true}, Case{1.0 / 10, false, 0.1, false},
                          Case{1.0 / 10, true, 0, true}, Case{0.5, false, 1.0 / 6, true}, Case{-0.5, true, -1.0 / 3, true},
                          Case{-1.0 / 8, false, -1.0 / 8, false}}) {
        std::vector<double> x{100, 124, 148, 172}, y;
        for (double v : x) y.push_back(-50 + c.slope * (v - 100));
        double m = 9, b = 9;
        EXPECT_EQ(FitBeamLine(x.data(), y.data(), 4, m, b, c.mixed, false), c.changed) << c.slope;
        // For slope 0.5 the height at x 136 stays -32, so cutting the slope to 1/6 moves the
        // intercept from -100 to about -54.7.
        EXPECT_NEAR(m, c.expected, 1e-12) << c.slope;
        // A limited line keeps its height at the middle of the group.
        EXPECT_NEAR(LineValueAt(136, m, b), -50 + c.slope * 36, 1e-9) << c.slope;
    }
}

TEST(FitBeamLine, KeepsSlopeAndFitsAnyNumberOfPoints)
{
    std::vector<double> x, y;
    for (int i = 0; i < 300; ++i) x.push_back(10 + 8 * i), y.push_back(-20 + 0.5 * (10 + 8 * i));
    double m = 0, b = 0;
    // The last argument true keeps 0.5, which the limits would cut to 1/6.
    EXPECT_FALSE(FitBeamLine(x.data(), y.data(), 300, m, b, false, true));
    EXPECT_NEAR(m, 0.5, 1e-9);
    EXPECT_NEAR(b, -20, 1e-6);
    const double same[2] = {5, 5}, ys[2] = {1, 2};
    // m and b still hold 0.5 and -20 from the call above, so the zeros below prove that this case
    // writes them too.
    EXPECT_FALSE(FitBeamLine(same, ys, 2, m, b, false, false));   // all x equal
    EXPECT_EQ(m, 0);
    EXPECT_EQ(b, 0);
}

class BeamedGroup : public render_test::RecordingTest {
protected:
    // Keeps the drawing order, because the tests take q[0] as the first beam level and q[1] as the
    // second.
    std::vector<RecordedCall> Quads()
    {
        std::vector<RecordedCall> out;
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == "FilledQuad") out.push_back(c);
        return out;
    }
};

TEST_F(BeamedGroup, QuaverThenSemiquaverGetsALeftStub)
{
    // The stems are 9 apart, so the stub runs 6 back from 109 to 103.
    double x[2] = {100, 109}, y[2] = {-40, -40};
    std::int32_t beams[2] = {1, 2}, colour[2] = {7, 7}, n = 2, arts = 0;
    std::uint8_t down[2] = {0, 0}, skip[2] = {0, 0};
    std::int32_t artX[1] = {}, artY[1] = {}, artValue[1] = {};
    DrawBeamedGroup(x, y, beams, down, true, n, colour, skip, artX, artY, artValue, arts, 7, false);
    EXPECT_EQ(n, 0);
    std::vector<RecordedCall> q = Quads();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].args[0], 100);   // the full beam
    EXPECT_EQ(q[0].args[2], 109);
    EXPECT_EQ(q[1].args[0], 109);   // the stub: two thirds of the gap, leftwards
    EXPECT_EQ(q[1].args[2], 103);
}

TEST_F(BeamedGroup, OneNoteDrawsStubsAndItsArticulations)
{
    double x[1] = {100}, y[1] = {-40};
    std::int32_t beams[1] = {2}, colour[1] = {7}, n = 1, arts = 1;
    std::uint8_t down[1] = {0}, skip[1] = {0};
    std::int32_t artX[1] = {95}, artY[1] = {-30}, artValue[1] = {1};
    DrawBeamedGroup(x, y, beams, down, true, n, colour, skip, artX, artY, artValue, arts, 7, false);
    std::vector<RecordedCall> q = Quads();
    ASSERT_EQ(q.size(), 2u);
    for (const RecordedCall& c : q) EXPECT_EQ(c.args[2] - c.args[0], 8);
    EXPECT_EQ(q[1].args[1] - q[0].args[1], -4);   // one stroke spacing further from the stem end
    // A group of one note empties the articulation list; the longer group below leaves its count
    // alone.
    EXPECT_EQ(arts, 0);
}

TEST_F(BeamedGroup, FarArticulationStaysPendingInALongerGroup)
{
    double x[2] = {100, 124}, y[2] = {-40, -40};
    std::int32_t beams[2] = {1, 1}, colour[2] = {7, 7}, n = 2, arts = 2;
    std::uint8_t down[2] = {0, 0}, skip[2] = {0, 0};
    std::int32_t artX[2] = {104, 150}, artY[2] = {-30, -30}, artValue[2] = {1, 1};
    DrawBeamedGroup(x, y, beams, down, true, n, colour, skip, artX, artY, artValue, arts, 7, false);
    // The mark at 104, 4 from a stem, has its x overwritten with -100; the one at 150, 26 past the
    // last stem, keeps its x. The count stays 2, so only the x tells them apart.
    EXPECT_EQ(artX[0], -100);
    EXPECT_EQ(artX[1], 150);
    EXPECT_EQ(arts, 2);
}

TEST_F(BeamedGroup, FlatGroupRisesSixAboveTheLongestStem)
{
    double x[2] = {100, 124}, y[2] = {-40, -40};
    std::int32_t beams[2] = {1, 1}, colour[2] = {7, 7}, n = 2, arts = 0;
    std::uint8_t down[2] = {0, 0}, skip[2] = {0, 0};
    DrawBeamedGroup(x, y, beams, down, true, n, colour, skip, nullptr, nullptr, nullptr, arts, 7, false);
    std::vector<RecordedCall> q = Quads();
    ASSERT_EQ(q.size(), 1u);
    // y grows upwards here: -40 + 6 = -34.
    EXPECT_EQ(q[0].args[1], -34);
    EXPECT_EQ(q[0].args[3], -34);
}

} // namespace
