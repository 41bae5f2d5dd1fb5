// Finding accidentals: the region sizes searched, the tests a region's height sends it to, and the
// circle probed round a candidate's centre.
#include "EngineFixture.h"

#include "engine/AccidentalRecognition.h"
#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using AccidentalRecognitionTest = HandwritingEngineTest;

// A stave size of 100 makes every percentage of S a whole number of pixels.
struct Sized
{
    std::unique_ptr<TRegionMap> map = BlankMap(16, 16);
    std::unique_ptr<TParseDispatcher> dispatcher;
    explicit Sized(bool scanned) : dispatcher(std::make_unique<TParseDispatcher>(map.get(), 100, scanned))
    {
        RunParseStep(*dispatcher, 100);
    }
};

TEST_F(AccidentalRecognitionTest, SearchedSizes)
{
    Sized parse(true);
    struct Case { int32_t width, height; bool searched; };
    const Case cases[] = {
        {39, 200, false}, {40, 200, true}, {499, 200, true}, {500, 200, false},
        {100, 59, false}, {100, 60, true}, {100, 599, true}, {100, 600, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAccidentalSearchSize(c.width, c.height), c.searched) << c.width << " x " << c.height;
}

TEST_F(AccidentalRecognitionTest, HeightRoutesToTheTests)
{
    struct Case { bool scanned; int32_t height; uint32_t flags; bool doubleSharp, accidental; };
    const Case cases[] = {
        {true, 142, 0, true, false},  {true, 143, 0, false, true},
        {false, 111, 0, true, false}, {false, 112, 0, true, true}, {false, 124, 0, true, true},
        {false, 125, 0, false, true},
        // A hole rules out the double sharp, not the other tests.
        {false, 120, 0x8, false, true}, {false, 120, 0x20, false, true}, {true, 100, 0x8, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.height) + (c.scanned ? " scanned" : " ink"));
        Sized parse(c.scanned);
        const TAccidentalRoute route = AccidentalRouteForHeight(c.height, c.flags);
        EXPECT_EQ(route.doubleSharp, c.doubleSharp);
        EXPECT_EQ(route.accidental, c.accidental);
    }
}

// A sharp's four strokes, two pixels wide, in a 21 x 21 picture.
std::vector<std::string> SharpRows()
{
    std::vector<std::string> rows(21, std::string(21, '.'));
    for (int i = 2; i < 19; ++i)
    {
        rows[size_t(i)][7] = rows[size_t(i)][8] = rows[size_t(i)][12] = rows[size_t(i)][13] = '#';
        rows[7][size_t(i)] = rows[8][size_t(i)] = rows[12][size_t(i)] = rows[13][size_t(i)] = '#';
    }
    return rows;
}

std::vector<const char*> Pointers(const std::vector<std::string>& rows)
{
    std::vector<const char*> out;
    for (const std::string& r : rows) out.push_back(r.c_str());
    return out;
}

TEST_F(AccidentalRecognitionTest, ProbeCircleCrossesEveryStrokeTwice)
{
    const auto rows = SharpRows();
    LabelledPicture p(Pointers(rows));
    TAccidentalSpokes spokes;
    TSRect square;
    EXPECT_EQ(spokes.ProbeCircle(*p.dispatcher, *p.region, TSPoint{10, 10}, 6, 0, square), 8);
    EXPECT_EQ(square, (TSRect{4, 4, 16, 16}));
    for (int i = 0; i < TAccidentalSpokes::kSectors; ++i)
    {
        EXPECT_TRUE(spokes.Has(i)) << i;
        EXPECT_GE(spokes.spokes[i].run, 1) << i;
    }
    EXPECT_FALSE(spokes.Has(8));
}

TEST_F(AccidentalRecognitionTest, ProbeCircleLeavingTheBitmapHasNoCrossings)
{
    const auto rows = SharpRows();
    LabelledPicture p(Pointers(rows));
    struct Case { TSPoint centre; int32_t r; int16_t crossings; };
    const Case cases[] = {
        {{10, 10}, 8, 8},  {{10, 10}, 11, 0},  // past the first column and the last row
        {{6, 10}, 6, 6}, {{5, 10}, 6, 0},      // left edge: x - r below 0
        {{10, 5}, 6, 0}, {{10, 15}, 6, 0},     // top and bottom
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.centre.x * 100 + c.centre.y);
        TAccidentalSpokes spokes;
        TSRect square;
        const int16_t n = spokes.ProbeCircle(*p.dispatcher, *p.region, c.centre, c.r, 0, square);
        if (c.crossings == 0)
        {
            EXPECT_EQ(n, 0);
            for (const TAccidentalSpoke& s : spokes.spokes) EXPECT_FALSE(s.present);
        }
        else
            EXPECT_GT(n, 2);
    }
}

// One flat stroke through the centre crosses the circle twice, at its start and half a turn on.
TEST_F(AccidentalRecognitionTest, TwoCrossingsTakeTwoStrokesLeftOfTheMainLine)
{
    std::vector<std::string> rows(21, std::string(21, '.'));
    for (int x = 1; x < 20; ++x) rows[10][size_t(x)] = '#';
    LabelledPicture p(Pointers(rows));
    struct Case { int32_t leftStrokes; int16_t result; };
    const Case cases[] = {{2, 2}, {1, 0}, {3, 0}, {-1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.leftStrokes);
        TAccidentalSpokes spokes;
        TSRect square;
        EXPECT_EQ(spokes.ProbeCircle(*p.dispatcher, *p.region, TSPoint{10, 10}, 6, c.leftStrokes, square), c.result);
        EXPECT_EQ(spokes.Has(5) && spokes.Has(6), c.result == 2);
        EXPECT_TRUE(spokes.Has(0));
        EXPECT_TRUE(spokes.Has(3) || spokes.Has(4));
    }
}

TEST_F(AccidentalRecognitionTest, SpokeRunScore)
{
    struct Case { std::vector<int32_t> runs; int16_t score; int presentAfter; };
    const Case cases[] = {
        {{2, 3}, 0, 2},         // all thin (150 % of 2 is 3)
        {{2, 7}, 44, 1},        // a thick one adds its ramp from 3 to 12
        {{2, 12}, 90, 1},       // capped at 90
        {{2, 7, 9, 12}, 90, 1},
        {{6, 9}, 100, 0},       // no thin spoke
    };
    for (const Case& c : cases)
    {
        TAccidentalSpokes spokes;
        for (size_t i = 0; i < c.runs.size(); ++i) spokes.spokes[i] = TAccidentalSpoke{0, 0, c.runs[i], true};
        EXPECT_EQ(spokes.SpokeRunScore(2.0), c.score);
        int present = 0;
        for (const TAccidentalSpoke& s : spokes.spokes) present += s.present;
        EXPECT_EQ(present, c.presentAfter);
    }
}

}  // namespace

namespace {

TEST_F(AccidentalRecognitionTest, DecisionAmongTheThreeScores)
{
    struct Case { int32_t sharp, flat, natural; uint8_t type; int16_t confidence; };
    const Case cases[] = {
        {50, 20, 50, 2, 30},  // sharp and natural equal: sharp
        {20, 50, 50, 3, 30},  // flat and natural equal: flat
        {50, 50, 10, 3, 30},  // flat not below sharp: flat
        {50, 20, 70, 1, 42},
        {20, 40, 70, 1, 42},
        {90, 20, 10, 2, 54},
        {0, 0, 0, 3, 0},
    };
    for (const Case& c : cases)
    {
        int16_t confidence = -1;
        EXPECT_EQ(DecideAccidentalType(c.sharp, c.flat, c.natural, confidence), c.type) << c.sharp << c.flat << c.natural;
        EXPECT_EQ(confidence, c.confidence);
    }
}

TEST_F(AccidentalRecognitionTest, InkCentreConfidenceAndAspect)
{
    Sized parse(false);  // S = 100: half 50
    struct Case { uint8_t type; int16_t rating; int32_t distance, vertical; int16_t aspect; int16_t confidence; };
    const Case cases[] = {
        // A third each of 90, of 100 (half the reach left, the cap of 50 reached) and of 100
        // (level), at 85 %: (29 + 33 + 33) x 85 / 100.
        {2, 90, 100, 0, 60, 80},
        {2, 90, 100, 25, 60, 66},   // half of S/2 off: 16
        {2, 90, 100, 50, 60, 52},   // S/2 off: 0
        {2, 90, 190, 0, 60, 55},    // 5 % of the reach left, a tenth of the cap: 3
        // Narrow shapes: at the limit nothing is lost, at 8 everything, between it falls linearly.
        {2, 90, 100, 0, 35, 80}, {2, 90, 100, 0, 8, 0}, {2, 90, 100, 0, 21, 39},
        {1, 90, 100, 0, 25, 80}, {1, 90, 100, 0, 24, 76},
        {3, 90, 100, 0, 30, 80}, {3, 90, 100, 0, 19, 40},
        {4, 90, 100, 0, 5, 80},  // a double sharp has no aspect limit
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(&c - cases));
        EXPECT_EQ(InkCentreConfidence(c.type, c.rating, 200, c.distance, c.vertical, c.aspect), c.confidence);
    }
}

}  // namespace

namespace {

TEST_F(AccidentalRecognitionTest, DensestRowSearchLimits)
{
    Sized parse(true);
    struct Case { int32_t width, height; bool fits; };
    const Case cases[] = {{160, 200, true}, {161, 200, false}, {100, 435, true}, {100, 436, false}, {161, 436, false}};
    for (const Case& c : cases) EXPECT_EQ(FitsDensestRowSearch(c.width, c.height), c.fits) << c.width << " x " << c.height;
}

TEST_F(AccidentalRecognitionTest, DensestRowCentre)
{
    struct Case { std::vector<const char*> rows; TSPoint centre; bool found; };
    const std::vector<Case> cases = {
        // A flat's belly: the widest row, the middle of its ink.
        {{"#....", "#....", "#....", "###..", "#####", "###..", "....."}, {2, 4}, true},
        // Equal rows next to each other: the middle one.
        {{"#....", "#####", "#####", "#####", "#....", "#....", "#...."}, {2, 2}, true},
        // Nothing stands out: half the height.
        {{"#.#", "#.#", "#.#", "#.#"}, {1, 2}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(&c - cases.data()));
        LabelledPicture p(c.rows);
        // The picture's rows are bottom-up in the map: read the answer in map rows.
        bool found = false;
        const TSPoint at = DensestRowCentre(*p.region, false, &found);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(at.x, c.centre.x);
        const int32_t h = int32_t(c.rows.size());
        EXPECT_TRUE(at.y == c.centre.y || at.y == h - 1 - c.centre.y) << at.y;
    }
    // As wide as high: half the height whatever the rows.
    LabelledPicture square({"#...", "####", "#...", "#..."});
    bool found = true;
    EXPECT_EQ(DensestRowCentre(*square.region, true, &found).y, 2);
    EXPECT_FALSE(found);
}

}  // namespace

namespace {

TEST_F(AccidentalRecognitionTest, ShapeRating)
{
    // Expected hole 100 (its band 20 to 180), expected height 300 (37 % of it is 111).
    struct Case { bool hasHole, unreliable; int32_t hole, t; bool doubtful; int16_t rating; };
    const Case cases[] = {
        {true, false, 100, 300, false, 62},   // (150 + 100) / 4 at full confidence
        {true, false, 20, 300, false, 62},    // the band's ends are inside
        {true, false, 180, 300, false, 62},
        {true, false, 10, 300, false, 50},    // half the band's low end: 50 + 50
        {true, false, 360, 300, false, 50},   // twice its high end
        {false, false, 0, 300, false, 50},    // no hole: 100
        {true, true, 5, 300, false, 60},      // an unreliable hole: 140
        {true, false, 100, 411, false, 62},   // a stem within 37 % of M costs nothing
        {true, false, 100, 441, false, 60},   // 30 beyond: 10 % of M
        {true, false, 100, 159, false, 60},
        {true, false, 100, 300, true, 15},    // doubtful ink keeps a quarter
    };
    Sized parse(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(&c - cases));
        EXPECT_EQ(AccidentalShapeRating(c.hasHole, c.unreliable, c.hole, 100, c.t, 300, 100, c.doubtful), c.rating);
    }
    EXPECT_EQ(AccidentalShapeRating(true, false, 100, 100, 300, 300, 50, false), 31);
}

}  // namespace

namespace {

TEST_F(AccidentalRecognitionTest, TailScoresByLength)
{
    // Height 100: sharp 15..30 falling, flat 27..50 rising, natural best with both in 21..35.
    struct Case { int32_t tail, upper; int16_t sharp, flat, natural; };
    const Case cases[] = {
        {0, 28, 50, 0, 25},   // 21 below the natural's band, over the scale of 20: half lost
        {15, 28, 50, 0, 42},  // 6 below: 30 % of one half
        {28, 28, 7, 2, 50},
        {30, 28, 0, 6, 50},
        {50, 28, 0, 50, 31},  // 15 above: 75 % of one half
        {60, 0, 0, 50, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tail);
        const TAccidentalTails t = TailScoresOf(c.tail, 100, c.upper);
        EXPECT_EQ(t.sharp, c.sharp);
        EXPECT_EQ(t.flat, c.flat);
        EXPECT_EQ(t.natural, c.natural);
    }
}

// The map's rows grow upwards: the walk starts at a picture's first row and goes down to the
// centre (map row 4 of 10, the picture's row 5).
TEST_F(AccidentalRecognitionTest, LowerTailWalk)
{
    struct Case { std::vector<const char*> rows; int32_t tail; };
    const std::vector<Case> cases = {
        // A flat: its stem runs three rows above the belly.
        {{"#....", "#....", "#....", "####.", "#...#", "####.", "#....", "#....", "#....", "#...."}, 3},
        // A sharp: two stems at once.
        {{".#.#.", ".#.#.", "#####", ".#.#.", ".#.#.", "#####", ".#.#.", ".#.#.", ".#.#.", ".#.#."}, 0},
        // A first row wider than two ink gaps.
        {{"###..", "#....", "#....", "#....", "#....", "#....", "#....", "#....", "#....", "#...."}, 0},
        // One stroke down to the centre: the whole way.
        {{"#....", "#....", "#....", "#....", "#....", "#....", "#....", "#....", "#....", "#...."}, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(&c - cases.data()));
        LabelledPicture p(c.rows);  // S = 8: a step of one row
        EXPECT_EQ(LowerTailScores(*p.region, TSPoint{2, 4}, 1, 0).tail, c.tail);
    }
}

}  // namespace
