#include "reading/stages/StaveColumnClasses.h"

#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

struct StaveCase {
    int16_t left, right, top, lineCount, kind;
    bool traced;
};

// The sweeps keep a column's rows for its whole class: every column of a class must answer every
// lookup as the class's first column does, on seeded sloped and bowed staves, evenly laid ones,
// percussion staves and staves of one to six lines.
TEST(StaveColumnClasses, EveryColumnOfAClassHasTheRowsOfItsFirstAndTheKeptRowsAreTheLookups)
{
    const StaveCase cases[] = {
        {100, 2300, 400, 5, 0, true}, {40, 1300, 900, 5, 0, true}, {300, 1100, 200, 1, 2, true},
        {80, 2400, 1500, 2, 2, true}, {60, 700, 2000, 6, 0, true}, {120, 2200, 600, 5, 0, false},
        {500, 520, 300, 5, 0, true},  {200, 1900, 1200, 3, 0, true},
    };
    ReadingActive = false;
    PageStore.CurrentPageIndex = 0;
    ReadingPageData.resolution = 300;
    ReadingPageData.imageWidth = 2500;
    ReadingPageData.imageHeight = 3300;
    std::mt19937 random(95);
    for (const StaveCase& c : cases) {
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        TStaveRecord staves[2] = {};
        TStaveRecord& r = staves[1];
        r.left = c.left, r.right = c.right, r.top = c.top, r.lineCount = c.lineCount, r.kind = c.kind;
        r.bottom = int16_t(c.top + 25 * std::max(1, c.lineCount - 1));
        staves[0] = r;
        staves[0].top = 50, staves[0].bottom = 150, staves[0].lineCount = 5, staves[0].kind = 0;
        // A slope and a bow of a few pixels each, the rows rounded as the tracer keeps them.
        const double slope = std::uniform_real_distribution<double>(-8, 8)(random);
        const double bow = std::uniform_real_distribution<double>(-4, 4)(random);
        for (int32_t j = 0; j < StaffShapeLines; ++j)
            for (int32_t k = 0; k < StaffShapeSamples; ++k) {
                const double t = double(k) / (StaffShapeSamples - 1);
                ReadingPageData.lineShapes[1][j][k] =
                    int16_t(std::lround(j * 25 + slope * t + bow * 4 * t * (1 - t)));
            }
        ReadingPageData.shapesValid[1] = 1;
        // An evenly laid stave: the lines' rows are those of its record at every column.
        PageStore.CurrentPageIndex = c.traced ? 0 : -1;
        StaveColumnClasses classes;
        GetStaffStepY(staves, 2, 1, c.left, 11);
        classes.Make(staves, 1);
        ASSERT_GT(classes.count(), 0) << c.left;
        std::vector<int32_t> firstOf(size_t(classes.count()), INT32_MIN);
        for (int32_t x = c.left - 40; x <= c.right + 40; ++x) {
            const int32_t k = classes.of(x);
            ASSERT_GE(k, 0);
            ASSERT_LT(k, classes.count());
            int32_t& first = firstOf[size_t(k)];
            if (first == INT32_MIN)
                first = x;
            for (int32_t s = 0; s <= 30; ++s) {
                ASSERT_EQ(GetStaffStepY(staves, 2, 1, x, s), GetStaffStepY(staves, 2, 1, first, s)) << x << " " << s;
                ASSERT_EQ(GetStaffStepYExtended(staves, 2, 1, x, s), GetStaffStepYExtended(staves, 2, 1, first, s))
                    << x << " " << s;
            }
            for (int32_t j = 0; j < c.lineCount; ++j)
                ASSERT_EQ(GetStaffLineYRounded(staves, 1, j, x), GetStaffLineYRounded(staves, 1, j, first)) << x;
        }
        // The kept line rows, asked for in a seeded order of columns, are the lookups themselves.
        StaveLineRows rows(staves, 2, 1);
        std::uniform_int_distribution<int32_t> column(c.left - 40, c.right + 40);
        for (int32_t i = 0; i < 4000; ++i) {
            const int32_t x = column(random), j = i % std::max<int32_t>(1, c.lineCount);
            ASSERT_EQ(rows.row(j, x), GetStaffStepYExtended(staves, 2, 1, x, 11 + 2 * j)) << x << " " << j;
        }
        // A traced stave's classes are few: its lines change row a few times along it.
        if (c.traced && c.right - c.left > 100) {
            EXPECT_LT(classes.count(), 40);
        }
    }
    std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
    PageStore.CurrentPageIndex = -1;
}

}  // namespace
