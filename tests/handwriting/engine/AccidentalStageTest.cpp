// The accidental stage's own measures: the crossing score of the double-sharp test, the corner
// depth of the flat test, a stave line's strip along a sign and a double flat run together, on
// small pictures.
#include "EngineFixture.h"

#include "engine/AccidentalClassification.h"
#include "engine/AccidentalConstructs.h"
#include "engine/AccidentalStage.h"
#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/LinePrimitives.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using AccidentalStageTest = HandwritingEngineTest;

std::vector<const char*> StageRows(const std::vector<std::string>& rows)
{
    std::vector<const char*> out;
    for (const std::string& r : rows) out.push_back(r.c_str());
    return out;
}

// A 15 x 15 picture: two diagonals two pixels wide (an x), a filled block, or a ring.
std::vector<std::string> StagePicture(char shape)
{
    std::vector<std::string> rows(15, std::string(15, '.'));
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x)
        {
            const int dx = x - 7, dy = y - 7;
            bool ink = false;
            if (shape == 'x') ink = std::abs(dx - dy) <= 1 || std::abs(dx + dy) <= 1;
            if (shape == 'o') ink = dx * dx + dy * dy <= 49 && dx * dx + dy * dy >= 25;
            if (shape == 'b') ink = true;
            if (ink) rows[size_t(y)][size_t(x)] = '#';
        }
    return rows;
}

TEST_F(AccidentalStageTest, CrossingScoreOfTheDoubleSharpTest)
{
    struct Case { char shape; int16_t low, high; };
    // Four bays meeting in the middle score fully; a block has no bay and a ring's deepest bays
    // lie at its ends, away from the middle.
    const Case cases[] = {{'x', 100, 100}, {'b', 0, 0}, {'o', 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(1, c.shape));
        const auto rows = StagePicture(c.shape);
        LabelledPicture p(StageRows(rows));
        const int16_t score = CrossingLoopScore(*p.region, 24, 20);
        EXPECT_GE(score, c.low);
        EXPECT_LE(score, c.high);
    }
}

TEST_F(AccidentalStageTest, CornerDepthFromTheLowerLeft)
{
    // The corner is the left end of the largest map row, the picture's first row (map row 0 is
    // the picture's last).
    struct Case { std::vector<std::string> rows; int16_t depth; };
    const Case cases[] = {
        {{"##........", "..........", "..........", ".........."}, 10},  // the second pixel on the second diagonal
        {{"....##....", "..........", "..........", ".........."}, 50},
        {{"...#......", "..#.......", "..........", ".........."}, 30},  // one diagonal holds both
        {{".........#", "..........", "..........", ".........."}, 100},  // one pixel is not enough
    };
    for (const Case& c : cases)
    {
        LabelledPicture p(StageRows(c.rows));
        EXPECT_EQ(CornerInkDepth(*p.region), c.depth) << c.rows.front();
    }
}

// A printed double sharp in a space, as the stave-line removal leaves it on appendages-300: the
// line above it kept as a strip three rows thick where the sign touched it, which closes the
// notch between the two upper arms into a hole.
const std::vector<std::string> kStrippedDoubleSharp = {
    "##############################", "##############################", "##############################",
    "....#########.....########....", "....#########.....########....", "....#########....#########....",
    ".....#########...#########....", ".....#########...#########....", ".....#########..##########....",
    ".....####################.....", "...........#########..........", ".............#####............",
    ".............#####............", "...........#########..........", ".....####################.....",
    ".....#########..##########....", ".....#########...#########....", ".....#########...#########....",
    "....#########....#########....", "....#########.....########....", "....#########.....########....",
    "....#########.....########....", "....#########.....########....",
};

// The picture's region over its own width (the map's rows are padded to whole words), on a stave
// of 20 pixels as on appendages-300.
struct TightPicture
{
    LabelledPicture p;
    std::unique_ptr<TContiguousRegion> region;
    TightPicture(const std::vector<std::string>& rows, bool scanned = true) : p(StageRows(rows), scanned)
    {
        region = std::make_unique<TContiguousRegion>(p.map.get(), TSRect{0, 0, int32_t(rows[0].size()), int32_t(rows.size())},
                                                     nullptr, LabelledPicture::kLabel);
        region->AnalyseClosures(nullptr);
        HandwritingEngine.metrics.staveSize = 20;
    }
};

std::vector<std::string> WithoutTop(std::vector<std::string> rows, size_t n)
{
    rows.erase(rows.begin(), rows.begin() + ptrdiff_t(n));
    return rows;
}

// A ring under a strip as wide: a whole note hanging from a stave line, its hole inside the ring.
std::vector<std::string> RingUnderStrip(size_t strip)
{
    std::vector<std::string> rows(strip, std::string(30, '#'));
    for (int y = 0; y < 20; ++y)
    {
        std::string row(30, '.');
        for (int x = 0; x < 30; ++x)
        {
            const int dx = 2 * x - 29, dy = 2 * y - 19;  // twice the offsets from the centre
            const int r = dx * dx * 100 / (29 * 29) + dy * dy * 100 / (19 * 19);
            if (r <= 100 && r >= 45) row[size_t(x)] = '#';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST_F(AccidentalStageTest, AStaveLinesStripAlongASignIsLeftOut)
{
    struct Case { const char* what; std::vector<std::string> rows; int32_t top, bottom; };
    // Map rows count upwards: the picture's top rows are the map's last.
    const Case cases[] = {
        {"the strip over a double sharp", kStrippedDoubleSharp, 0, 20},
        {"the same sign without it", WithoutTop(kStrippedDoubleSharp, 3), kEmptyValue, kEmptyValue},
        {"a whole note under a strip: its hole lies inside the ring", RingUnderStrip(3), kEmptyValue, kEmptyValue},
        {"ink across five rows is more than a line's strip", RingUnderStrip(5), kEmptyValue, kEmptyValue},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TightPicture t(c.rows);
        const TSRect inner = WithoutLineStrips(*t.region);
        EXPECT_EQ(inner.top, c.top);
        EXPECT_EQ(inner.bottom, c.bottom);
        if (c.top != kEmptyValue)
        {
            EXPECT_GT(CrossingLoopScore(*t.region, inner, 24, 20), 0);
        }
    }
}

// The open head a stemless stem finds in the strip-closed notch of a double sharp is the sign's:
// the sign outranks the stem on a scanned page; a sharp, pen ink and the sign without its strip are
// rated as before.
TEST_F(AccidentalStageTest, ADoubleSharpOutranksTheWholeNoteItsStripMakes)
{
    struct Case { const char* what; std::vector<std::string> rows; uint8_t type; bool scanned; bool outranks; };
    const Case cases[] = {
        {"a double sharp under a strip", kStrippedDoubleSharp, 4, true, true},
        {"a sharp on the same ink", kStrippedDoubleSharp, 2, true, false},
        {"pen ink", kStrippedDoubleSharp, 4, false, false},
        {"no strip", WithoutTop(kStrippedDoubleSharp, 3), 4, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TightPicture t(c.rows, c.scanned);
        const TSRect& b = t.region->GetBounds();
        TAccidentalConstruct sign(t.region.get(), TSPoint{b.CentreX(), b.CentreY()}, 0x7fff, c.type, 0);
        auto& constructs = t.p.dispatcher->GetConstructs();
        TStemConstruct* stem = constructs.stems.Add(t.region.get(), nullptr);
        stem->role = kStemless;
        THeadConstruct* head = constructs.heads.Add(t.region.get(), TSPoint{b.CentreX(), b.CentreY()}, 3);
        head->SetParent(stem);
        stem->heads.push_back(head);
        EXPECT_EQ(sign.RateRelation(stem) == 100, c.outranks) << sign.RateRelation(stem);
    }
}

// appendages-300's double flats: two flats run together on a stave line's strip, one region read
// as the left flat. The second upright a bowl's width on, with room for its own bowl, makes it a
// double flat; a flat alone, an upright at the region's right edge and pen ink do not.
TEST_F(AccidentalStageTest, TwoFlatsRunTogetherAreADoubleFlat)
{
    struct Case { const char* what; int32_t width, second; bool scanned, two; };
    const Case cases[] = {
        {"two flats", 33, 14, true, true},
        {"one flat", 19, -1, true, false},
        {"the second upright at the right edge", 33, 31, true, false},
        {"uprights too close", 33, 6, true, false},
        {"pen ink", 33, 14, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> rows(53, std::string(size_t(c.width), '.'));
        for (std::string& r : rows) r[1] = '#';
        TightPicture t(rows, c.scanned);
        auto* main = new TLinePrimitive(TSPoint{1, 0}, TSPoint{1, 52}, t.region.get(), nullptr);
        t.region->GetLinePrimitives().push_back(main);
        if (c.second >= 0)
            t.region->GetLinePrimitives().push_back(
                new TLinePrimitive(TSPoint{c.second, 8}, TSPoint{c.second, 52}, t.region.get(), nullptr));
        EXPECT_EQ(ReadsAsTwoFlats(*t.p.dispatcher, *t.region, main), c.two);
    }
}

// appendages-300's natural before a sharp: the two run together on the stave lines' strips and
// the region reads as the natural. A sharp's two uprights right of the natural give the sign its
// head takes; the natural's own second upright, one upright (a flat's) and pen ink do not, and
// two lines fitted along one column are one upright.
TEST_F(AccidentalStageTest, ANaturalRunTogetherWithTheSharpAfterItIsTheSharp)
{
    struct Case { const char* what; int32_t width; std::vector<int32_t> uprights; bool scanned, sharp; };
    const Case cases[] = {
        {"natural and sharp", 40, {13, 23, 33}, true, true},
        {"two lines along the sharp's first upright", 40, {13, 23, 25, 33}, true, true},
        {"a natural alone", 17, {13}, true, false},
        {"natural and flat", 40, {13, 23}, true, false},
        {"pen ink", 40, {13, 23, 33}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> rows(65, std::string(size_t(c.width), '.'));
        for (std::string& r : rows) r[1] = '#';
        TightPicture t(rows, c.scanned);
        auto* main = new TLinePrimitive(TSPoint{1, 16}, TSPoint{1, 64}, t.region.get(), nullptr);
        t.region->GetLinePrimitives().push_back(main);
        for (int32_t x : c.uprights)
            t.region->GetLinePrimitives().push_back(new TLinePrimitive(TSPoint{x, 0}, TSPoint{x, 50}, t.region.get(), nullptr));
        EXPECT_EQ(ReadsAsNaturalBeforeSharp(*t.p.dispatcher, *t.region, main), c.sharp);
    }
}

// appendages-300's flat above the stave: the fitting gave a steep line along the bowl's left side
// first, crossing the upright, and the flat test took it for the sign's upright, which then missed
// the region's top by half the sign and the flat was read as a sharp. On a page the longer of two
// crossing lines is the upright; a line wholly to the side still replaces it, and pen ink keeps the
// first of two crossing lines.
TEST_F(AccidentalStageTest, TheLongerOfTwoCrossingLinesIsTheSignsUpright)
{
    struct Line { TSPoint start, end; };
    struct Case { const char* what; std::vector<Line> lines; bool scanned; size_t main; };
    const Line upright{{3, 0}, {3, 41}}, bowlSide{{0, 0}, {6, 22}}, shortCross{{1, 0}, {5, 20}}, leftUpright{{1, 0}, {1, 41}};
    const Case cases[] = {
        {"a bowl's side first, then the upright", {bowlSide, upright}, true, 1},
        {"the upright first", {upright, bowlSide}, true, 0},
        {"a pen's bowl side first", {bowlSide, upright}, false, 0},
        {"the upright, then a line left of it", {upright, leftUpright}, true, 1},
        {"a shorter crossing line after the upright", {upright, shortCross}, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> rows(42, std::string(16, '.'));
        for (std::string& r : rows) r[3] = '#';
        TightPicture t(rows, c.scanned);
        HandwritingEngine.metrics.scannedInput = c.scanned;
        std::vector<TLinePrimitive*> made;
        for (const Line& l : c.lines)
        {
            made.push_back(new TLinePrimitive(l.start, l.end, t.region.get(), nullptr));
            t.region->GetLinePrimitives().push_back(made.back());
        }
        TSPoint s{0, 0}, e{0, 0};
        EXPECT_EQ(MainLineOnSide(*t.region, true, s, e), made[c.main]);
    }
}

}  // namespace
