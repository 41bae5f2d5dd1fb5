// The accidental stage's own measures: the crossing score of the double-sharp test and the corner
// depth of the flat test, on small pictures.
#include "EngineFixture.h"

#include "engine/AccidentalClassification.h"
#include "engine/AccidentalStage.h"
#include "engine/BitmapRegions.h"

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

}  // namespace
