// Engine slurs and hairpins and handwritten curves and hairpins as curve and line candidates.
#include "reading/interpretation/CurveCandidates.h"
#include "reading/interpretation/StaffGeometry.h"

#include "FakeEngineResults.h"
#include "FakeHandwritingTallies.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks how slurs and hairpins from the engine and from handwriting become curve and line
// candidates. The fixture holds the output arrays and their counts; the Add calls append at the
// count they are given and move it on, so tests set it back to start afresh. HandCurves adds
// handwriting and three staves, the last in another system. An apex is stored as position and
// height in 127ths of the chord's width, with the top bit of the height set when it lies above the
// chord.
struct Curves : ::testing::Test {
    FakeEngineResults score;
    std::vector<TCurveCandidate> curves = std::vector<TCurveCandidate>(kCurveCandidateSlots);
    std::vector<TLineCandidate> lines = std::vector<TLineCandidate>(kLineCandidateSlots);
    int32_t curveCount = 0, lineCount = 0;
    void SetUp() override
    {
        ResetInterpretationScale();
        score.Bar(0, 0, 0);
    }
};

TEST_F(Curves, EngineSlurApexes)
{
    // With radius 50 over a chord of 80 the centre is sqrt(2500 - 1600) = 30 from the chord and
    // the apex 20 from it, so the height is 20 x 127 / 80 = 31. A negative radius bows upwards,
    // with the centre below.
    const struct { EngineSlur slur; int cx, cy; uint8_t position, height; } cases[] = {
        {{100, 100, 100, 180, -40}, 140, 100, 63, 0x80 | 63},   // a half circle over the chord
        {{100, 100, 100, 180, 40}, 140, 100, 63, 63},
        {{100, 100, 100, 180, -50}, 140, 130, 63, 0x80 | 31},   // centre 30 below, apex 20 above
        {{100, 100, 100, 180, 50}, 140, 70, 63, 31},
    };
    for (const auto& c : cases) {
        ArcCentre centre = EngineSlurCentre(c.slur);
        EXPECT_EQ(centre.cx, c.cx) << c.slur.radius;
        EXPECT_EQ(centre.cy, c.cy) << c.slur.radius;
        score.systems[0].slurs = {c.slur};
        curveCount = 0;
        ASSERT_TRUE(AddEngineSlurs(0, curves.data(), &curveCount));
        ASSERT_EQ(curveCount, 1);
        EXPECT_EQ(curves[0].apexPosition, c.position);
        EXPECT_EQ(curves[0].apexHeight, c.height) << c.slur.radius;
        EXPECT_EQ(curves[0].x2, 180);
    }
}

TEST_F(Curves, EngineSlursSkipZeroLengthsAndStopAtTheLimit)
{
    // The first slur starts and ends at x 100, so it has no width to scale by and is skipped,
    // although its ends lie in different rows.
    score.systems[0].slurs = {{100, 100, 90, 100, -40}, {100, 100, 100, 180, -50}};
    ASSERT_TRUE(AddEngineSlurs(0, curves.data(), &curveCount));
    EXPECT_EQ(curveCount, 1);
    curveCount = kMaxCurveCandidates - 1;
    ASSERT_TRUE(AddEngineSlurs(0, curves.data(), &curveCount));
    EXPECT_EQ(curveCount, kMaxCurveCandidates);
    // A full list is not a failure: the call still returns true and the slur is dropped.
    ASSERT_TRUE(AddEngineSlurs(0, curves.data(), &curveCount));
    EXPECT_EQ(curveCount, kMaxCurveCandidates);
}

TEST_F(Curves, EngineSlurCrossesBox)
{
    score.systems[0].slurs = {{100, 100, 100, 180, -50}};   // arc from (100,100) over y 80 at x 140
    // The first three boxes lie on, above and below the apex at (140, 80); the third is inside the
    // bow, where the arc does not pass. The fourth holds the start point, and the last two lie
    // wholly to the right and to the left.
    const struct { int32_t l, t, r, b; bool crosses; } cases[] = {
        {135, 75, 145, 85, true}, {135, 60, 145, 75, false}, {135, 85, 145, 95, false},
        {95, 95, 102, 105, true}, {200, 0, 300, 400, false}, {40, 0, 99, 400, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineSlurCrossesBox(0, c.l, c.t, c.r, c.b), c.crosses) << c.l << " " << c.t;
    EXPECT_FALSE(EngineSlurCrossesBox(5, 0, 0, 1000, 1000));
}

TEST_F(Curves, EngineHairpins)
{
    // Type 0 closes at the right and type 1 at the left, on row 60 midway between 50 and 70. Type
    // 2 and the hairpin of zero width give nothing.
    score.systems[0].staves[0].hairpins = {{0, 100, 50, 300, 70}, {1, 400, 50, 600, 70}, {2, 0, 0, 10, 10},
                                           {0, 700, 50, 700, 70}};
    AddEngineHairpins(0, 0, lines.data(), &lineCount);
    ASSERT_EQ(lineCount, 4);
    const int16_t expected[4][4] = {{100, 50, 300, 60}, {100, 70, 300, 60}, {400, 60, 600, 50}, {400, 60, 600, 70}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[size_t(i)].x1, expected[i][0]);
        EXPECT_EQ(lines[size_t(i)].y1, expected[i][1]);
        EXPECT_EQ(lines[size_t(i)].x2, expected[i][2]);
        EXPECT_EQ(lines[size_t(i)].y2, expected[i][3]);
    }
    // A hairpin needs two slots, so with one left neither of its lines is added.
    lineCount = kMaxLineCandidates - 1;
    AddEngineHairpins(0, 0, lines.data(), &lineCount);
    EXPECT_EQ(lineCount, kMaxLineCandidates - 1);
}

struct HandCurves : Curves {
    FakeHandwritingTallies hand;
    std::vector<TStaveRecord> staves = std::vector<TStaveRecord>(3);
    void SetUp() override
    {
        Curves::SetUp();
        staves[2].system = 1;
    }
};

TEST_F(HandCurves, HairpinsJoinTheirMeetingEnd)
{
    // Strokes are given as y, x, y, x. Type 1 closes at the right here, the reverse of the
    // engine's numbering: end rows 90 and 110 meet at 100. Type 0 meets at the left, at x (10 +
    // 12) / 2 = 11 and y 110. Type 2 and the hairpin with a stroke from right to left are passed
    // over.
    hand[0].hairpins = {{1, {100, 10, 90, 60}, {120, 10, 110, 60}}, {0, {100, 10, 90, 60}, {120, 12, 110, 60}},
                        {2, {}, {}}, {1, {100, 60, 90, 10}, {120, 10, 110, 60}}};
    ASSERT_TRUE(AddHandwrittenLines(staves.data(), 3, 0, 0, lines.data(), &lineCount));
    ASSERT_EQ(lineCount, 4);
    EXPECT_EQ(lines[0].x1, 10);
    EXPECT_EQ(lines[0].y1, 100);
    EXPECT_EQ(lines[0].x2, 60);
    EXPECT_EQ(lines[0].y2, 100);
    EXPECT_EQ(lines[1].y1, 120);
    EXPECT_EQ(lines[1].y2, 100);
    EXPECT_EQ(lines[2].x1, 11);
    EXPECT_EQ(lines[3].x1, 11);
    EXPECT_EQ(lines[3].y1, 110);
}

TEST_F(HandCurves, CurvesOfEveryStaveOfTheSystem)
{
    // The second curve runs from right to left and the third has type 2, so neither counts.
    hand[0].curves = {{0, 10, 100, 40, 80, 70, 100}, {0, 70, 100, 40, 80, 10, 100}, {2, 10, 100, 40, 80, 70, 100}};
    // The apex lies 15 along a chord of 60 and 30 below it, which gives 15 x 127 / 60 = 31 and 30
    // x 127 / 60 = 63.
    hand[1].curves = {{1, 10, 200, 25, 230, 70, 200}};
    hand[2].curves = {{0, 10, 300, 40, 280, 70, 300}};   // another system
    ASSERT_TRUE(AddHandwrittenCurves(staves.data(), 3, 0, 0, curves.data(), &curveCount));
    ASSERT_EQ(curveCount, 2);
    EXPECT_EQ(curves[0].apexPosition, 63);
    EXPECT_EQ(curves[0].apexHeight, 0x80 | 42);   // 20 x 127 / 60
    EXPECT_EQ(curves[1].apexPosition, 31);
    EXPECT_EQ(curves[1].apexHeight, 63);

    // Only the first stave while a handwriting bar is built; nothing for another system.
    curveCount = 0;
    Interpretation().HandwritingBarActive = true;
    ASSERT_TRUE(AddHandwrittenCurves(staves.data(), 3, 0, 0, curves.data(), &curveCount));
    EXPECT_EQ(curveCount, 1);
    // The flag is shared state and would otherwise still be set for the call below.
    Interpretation().HandwritingBarActive = false;
    curveCount = 0;
    ASSERT_TRUE(AddHandwrittenCurves(staves.data(), 3, 0, 1, curves.data(), &curveCount));
    EXPECT_EQ(curveCount, 0);
}

TEST_F(HandCurves, AnUnreadableRecordEndsWithFalseAndKeepsWhatWasAdded)
{
    hand[0].curves = {{0, 10, 100, 40, 80, 70, 100}, {0, 10, 100, 40, 80, 70, 100}};
    hand[0].hairpins = {{1, {100, 10, 90, 60}, {120, 10, 110, 60}}, {1, {100, 10, 90, 60}, {120, 10, 110, 60}}};
    // The record at index 1 cannot be read, so the first curve, and both lines of the first
    // hairpin, are already in the lists when the calls fail.
    hand[0].unreadable = 1;
    EXPECT_FALSE(AddHandwrittenCurves(staves.data(), 3, 0, 0, curves.data(), &curveCount));
    EXPECT_EQ(curveCount, 1);
    EXPECT_FALSE(AddHandwrittenLines(staves.data(), 3, 0, 0, lines.data(), &lineCount));
    EXPECT_EQ(lineCount, 2);
}

}  // namespace
