// The refit of an edited stave on drawn pages: a four-line stave over five lines, typed line counts,
// one-line staves, a bar line at the right end, the slope agreeing with the ends.
#include "reading/task/StaveRefit.h"

#include "reading/task/StaveRecord.h"
#include "TestPages.h"

#include "pages/PageStore.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The values RefitStave changes through pointers. All are int16_t, so the struct has no padding
// and the narrow-stave test can compare it byte by byte.
struct Edited {
    int16_t left, right, top, bottom, midX, midY, rightY, lineCount, thickness = 0, skew = 0, kind = 0;
};

// Each test starts from an empty page of 1400 by 700 pixels at 300 dpi, shown as page 0, with no
// line shapes marked valid.
class StaveRefitting : public ::testing::Test {
protected:
    void SetUp() override
    {
        PageStore.PageCount = 1;
        PageStore.CurrentPageIndex = 0;
        OutputPageData.resolution = 300;
        std::memset(OutputPageData.shapesValid, 0, sizeof OutputPageData.shapesValid);
        SpriteArea* area = BlankPage(1400, 700);
        // The exchange hands the new image to CurrentPageImage and returns the one before it,
        // which must be freed here. This matters because one test calls SetUp again for each case.
        if (SpriteArea* old = CurrentPageImage.exchange(area))
            Block_Free(old);
        page = PixelsOf(area);
    }
    void TearDown() override
    {
        PageStore.PageCount = 0;
        PageStore.CurrentPageIndex = -1;
        ResetPageImages();
    }
    // Draws lines three rows thick, so a line drawn at 200 has its middle at 201, the value the
    // tests pass in. A rise lifts the columns step by step: with 6 over 1200 columns, column 700
    // is 3 rows higher than column 100.
    void Lines(int32_t left, int32_t right, int32_t top, int32_t gap, int32_t lines, int32_t rise = 0)
    {
        for (int32_t l = 0; l < lines; ++l)
            for (int32_t x = left; x < right; ++x)
                for (int32_t k = 0; k < 3; ++k)
                    page.setBit(x, top + l * gap + k - rise * (x - left) / (right - left), true);
    }
    // A level stave: the middle and right heights equal the top, and thickness, skew and kind
    // start at 0.
    static Edited Put(int16_t left, int16_t right, int16_t top, int16_t bottom, int16_t lines)
    {
        return Edited{left, right, top, bottom, int16_t((left + right) / 2), top, top, lines};
    }
    void Refit(Edited& e, bool detect)
    {
        StaveRefit::RefitStave(&e.left, &e.right, &e.top, &e.bottom, &e.midX, &e.midY, &e.rightY, &e.lineCount,
                               &e.thickness, &e.skew, &e.kind, 0, detect, &OutputPageData);
        // The slope is kept in 4096ths of a row per column and must agree with the ends after
        // every refit. A right end 5 rows higher over 1200 columns gives -17.
        EXPECT_EQ(e.skew, (e.rightY - e.top) * 4096 / (e.right - e.left));
        EXPECT_GE(e.thickness, 1);
        EXPECT_EQ(OutputPageData.shapesValid[0], 1);
    }
    PagePixels page;
};

TEST_F(StaveRefitting, FourLinesOverFiveBecomeFive)
{
    Lines(100, 1300, 200, 20, 5);
    struct Case {
        const char* name;
        int16_t top, bottom;
    };
    // Both cases keep the true gap, 60 rows over three spaces, but miss the line at one end. The
    // refit has to find the fifth line on either side, even with detection off.
    const Case cases[] = {{"bottom line missed", 201, 261}, {"top line missed", 221, 281}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Edited e = Put(100, 1300, c.top, c.bottom, 4);
        Refit(e, false);
        EXPECT_EQ(e.lineCount, 5);
        EXPECT_EQ(e.kind, 0);
        EXPECT_NEAR(e.top, 201, 2);
        EXPECT_NEAR(e.bottom, 281, 2);
        EXPECT_NEAR(e.thickness, 3, 1);
    }
}

TEST_F(StaveRefitting, TypedLineCountsStandWithoutDetection)
{
    Lines(100, 1300, 200, 20, 5);
    // Entry 0 is never used, as n starts at 1. One to three lines give kind 2, four or six give 1,
    // and five gives 0.
    const int16_t kinds[] = {0, 2, 2, 2, 1, 0, 1};  // by line count
    for (int16_t n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        Edited e = Put(100, 1300, 201, 281, n);
        Refit(e, false);
        EXPECT_EQ(e.lineCount, n);   // four over all five lines fits no five-line stave of its height
        EXPECT_EQ(e.kind, kinds[e.lineCount]);
    }
}

TEST_F(StaveRefitting, DetectedLineCounts)
{
    struct Case {
        int32_t lines, gap;
        int16_t expected, kind;
    };
    const Case cases[] = {{5, 20, 5, 0}, {6, 20, 6, 1}, {4, 20, 4, 1}, {1, 20, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Gives each case a blank page; otherwise the lines of the case before would still be
        // there to be counted.
        SetUp();
        Lines(100, 1300, 200, c.gap, c.lines);
        // Six lines end at 201 + 100 = 301. A single line has no last line to end on, so its box
        // is given four rows.
        const int16_t bottom = int16_t(c.lines > 1 ? 201 + c.gap * (c.lines - 1) : 205);
        Edited e = Put(100, 1300, 201, bottom, 5);
        Refit(e, true);
        EXPECT_EQ(e.lineCount, c.expected);
        EXPECT_EQ(e.kind, c.kind);
    }
}

TEST_F(StaveRefitting, RightEndMovesOntoABarLine)
{
    // The lines run to column 1102, where the bar line stands in columns 1100 to 1102. The stave
    // given ends at 1060, so its right end has to move about 40 columns outwards.
    Lines(100, 1103, 200, 20, 5);
    for (int32_t y = 200; y < 283; ++y)
        for (int32_t x = 1100; x < 1103; ++x)
            page.setBit(x, y, true);
    Edited e = Put(100, 1060, 201, 281, 5);
    Refit(e, true);
    EXPECT_GE(e.right, 1100);
    EXPECT_LE(e.right, 1102);
}

TEST_F(StaveRefitting, SlopeOfARisingStaveAgreesWithItsEnds)
{
    Lines(100, 1300, 220, 20, 5, 6);   // the lines climb 6 rows to the right
    Edited e = Put(100, 1300, 221, 301, 5);
    Refit(e, true);
    EXPECT_LT(e.skew, 0);
    EXPECT_LT(e.rightY, e.top);
}

// A stave one column wide must come back with every value untouched. RefitStave is called directly
// because the checks in Refit expect a measured thickness and valid shapes.
TEST_F(StaveRefitting, NarrowStaveLeftAsItIs)
{
    Lines(100, 1300, 200, 20, 5);
    Edited e = Put(500, 501, 201, 281, 5);
    const Edited before = e;
    StaveRefit::RefitStave(&e.left, &e.right, &e.top, &e.bottom, &e.midX, &e.midY, &e.rightY, &e.lineCount,
                           &e.thickness, &e.skew, &e.kind, 0, true, &OutputPageData);
    EXPECT_EQ(std::memcmp(&e, &before, sizeof e), 0);
}

TEST_F(StaveRefitting, LineOffsetsFromTheShapes)
{
    TStaveRecord r;
    r.left = 100;
    r.right = 100;   // no width: the first sample
    r.top = 200;
    r.bottom = 280;
    r.lineCount = 5;
    OutputPageData.shapesValid[0] = 1;
    // 41 is neither the even spacing of 40 nor the fallback of 32, so it can only have come from
    // the stored shape.
    OutputPageData.lineShapes[0][2][0] = 41;
    EXPECT_EQ(StaveRefit::RecordLineOffsetAt(r, 0, 2, 500, OutputPageData), 41);
    PageStore.CurrentPageIndex = -1;   // no page shown, none read: evenly by the line count
    // The fallback divides the height by the line count, not by the number of spaces: 80 * 2 / 5 =
    // 32.
    EXPECT_EQ(StaveRefit::RecordLineOffsetAt(r, 0, 2, 500, OutputPageData), 32);
}

}  // namespace
