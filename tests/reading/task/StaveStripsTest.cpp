// Handwriting-mode line removal on drawn pages: line pixels go, crossing and vertical strokes stay;
// the clean-up walk leaves staves near an edge alone; strips of rising staves and staves near the
// bottom.
#include "reading/task/StaveStrips.h"
#include "reading/task/StaveLineTracers.h"

#include "reading/task/ReadingTask.h"
#include "DrawnPage.h"

#include "platform/MemoryBlocks.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class StaveStrips : public ::testing::Test {
protected:
    void SetUp() override
    {
        ReadingRun.HandwrittenPage = 0;
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
    }
    void TearDown() override { ReadingRun.HandwrittenPage = 0; }
    void Use(DrawnPage& page)
    {
        ReadingPageData.resolution = 300;
        ReadingPageData.imageWidth = page.width;
        ReadingPageData.imageHeight = page.height;
    }
    static TStaveRecord Stave(int16_t left, int16_t right, int16_t top, int16_t gap, int16_t rightY = -1)
    {
        TStaveRecord r;
        r.left = left;
        r.right = right;
        r.top = top;
        r.bottom = int16_t(top + 4 * gap);
        r.rightY = rightY < 0 ? top : rightY;
        r.midX = int16_t((left + right) / 2);
        r.midY = top;
        r.lineCount = 5;
        r.thickness = 3;
        return r;
    }
    static int64_t InkIn(DrawnPage& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        int64_t n = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                n += p.at(x, y);
        return n;
    }
};

TEST_F(StaveStrips, LinesGoStemsAndCrossingStrokesStay)
{
    // Pages marked handwritten trace their lines instead (below).
    for (bool handwritten : {false}) {
        SCOPED_TRACE(handwritten ? "marked handwritten" : "read as handwriting");
        ReadingRun.HandwrittenPage = handwritten ? 1 : 0;
        DrawnPage page(900, 400);
        page.stave(100, 800, 150, 20, 5, 3);
        page.box(300, 120, 303, 240);               // a stem over the whole stave
        DrawnPage stroke(900, 400);
        for (int32_t t = 0; t < 60; ++t)            // a slanted stroke crossing the top two lines
            stroke.box(500 + t / 2, 190 - t, 503 + t / 2, 191 - t);
        for (size_t w = 0; w < page.words.size(); ++w)
            page.words[w] |= stroke.words[w];
        DrawnPage before = page;
        Use(page);
        const TStaveRecord stave = Stave(100, 800, 151, 20);
        int32_t rows = -1;
        EXPECT_EQ(FitStaveAndCopyStrip(before.words.data(), page.words.data(), page.wordsLess1, nullptr, &stave, 1, 0,
                                       &rows),
                  0);
        EXPECT_EQ(rows, page.height);
        EXPECT_EQ(InkIn(page, 120, 140, 280, 240), 0);            // plain lines: gone
        EXPECT_EQ(InkIn(page, 600, 140, 780, 240), 0);
        EXPECT_EQ(InkIn(page, 300, 120, 303, 240), 3 * 120);      // the stem keeps every pixel
        int64_t strokeInBand = 0, kept = 0;
        for (int32_t y = 151; y < 154; ++y)
            for (int32_t x = 500; x < 540; ++x)
                if (stroke.at(x, y)) {
                    ++strokeInBand;
                    kept += page.at(x, y);
                }
        ASSERT_GT(strokeInBand, 0);
        if (!handwritten) {
            EXPECT_EQ(kept, strokeInBand);   // the crossing stroke keeps its pixels in the line's band
        }
        EXPECT_GT(InkIn(page, 500, 130, 540, 192), 100);
    }
}

// Pages marked handwritten: a line is traced from a gap in it; a short stretch up to a symbol goes
// whole (a thickening below it keeps the rows under the line), a long one only where it narrows
// now and then; a stretch cut short by a small thickening stays; a line without a gap stays.
TEST_F(StaveStrips, MarkedHandwrittenPagesEraseTracedStretchesFromAGap)
{
    enum Piece { Short, ShortWithStrokeBelow, LongNarrowing, LongEven, CutShort, NoGap };
    const struct {
        Piece piece;
        int32_t end;          // the first column after the traced stretch
        bool erased;
    } cases[] = {
        {Short, 214, true}, {ShortWithStrokeBelow, 214, true}, {LongNarrowing, 260, true},
        {LongEven, 260, false}, {CutShort, 212, false}, {NoGap, 214, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.piece));
        ReadingRun.HandwrittenPage = 1;
        DrawnPage page(900, 400);
        page.stave(100, 800, 150, 20, 5, 3);   // top line on rows 150-152
        if (c.piece != NoGap)
            for (int32_t x = 200; x < 210; ++x)
                for (int32_t y = 150; y < 153; ++y)
                    page.set(x, y, false);
        if (c.piece == ShortWithStrokeBelow)
            page.box(212, 153, 213, 156);        // a stroke leaving the line downwards
        if (c.piece == LongNarrowing)
            for (int32_t x = 210; x < 260; x += 3)
                page.box(x, 149, x + 1, 154);    // the line thickens every third column
        if (c.piece == CutShort)
            page.box(212, 148, 214, 155);        // a small thickening
        else
            page.box(c.end, 145, c.end + 12, 161);   // a note head on the line
        DrawnPage before = page;
        Use(page);
        const TStaveRecord stave = Stave(100, 800, 151, 20);
        int32_t rows = -1;
        EXPECT_EQ(TraceAndEraseStaveLines(before.words.data(), page.words.data(), page.wordsLess1, nullptr, &stave, 1,
                                          0, &rows),
                  0);
        EXPECT_EQ(rows, page.height);
        const int32_t below = c.piece == ShortWithStrokeBelow ? 153 : 154;
        EXPECT_EQ(InkIn(page, 210, 149, c.end, below) == 0, c.erased);
        if (!c.erased) {
            EXPECT_EQ(InkIn(page, 210, 149, c.end, below), InkIn(before, 210, 149, c.end, below));
        }
        if (c.piece == ShortWithStrokeBelow) {
            EXPECT_EQ(InkIn(page, 212, 153, 213, 156), 3);
        }
        EXPECT_EQ(InkIn(page, 100, 140, 200, 250), InkIn(before, 100, 140, 200, 250));   // no gap before it
        EXPECT_EQ(InkIn(page, 300, 140, 800, 250), InkIn(before, 300, 140, 800, 250));
        EXPECT_EQ(InkIn(page, 100, 165, 800, 250), InkIn(before, 100, 165, 800, 250));   // the other lines
    }
}

// A page marked handwritten whose lines are unbroken (printed staff paper): the trace finds no gap
// to start from, so the lines would stay whole and every symbol on them one region with the staff;
// they are removed as on other pages read in handwriting mode. A stave the trace erased mostly keeps
// the trace's work alone.
TEST_F(StaveStrips, MarkedHandwrittenPagesLoseLinesTheTraceLeftWhole)
{
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "lines broken every 40 columns" : "unbroken lines");
        ReadingRun.HandwrittenPage = 1;
        DrawnPage page(900, 400);
        page.stave(100, 800, 150, 20, 5, 3);
        if (broken)
            for (int32_t line = 0; line < 5; ++line)
                for (int32_t x = 110; x < 790; x += 6)
                    for (int32_t y = 150 + 20 * line; y < 153 + 20 * line; ++y)
                        page.set(x, y, false);   // a one-column gap every six columns
        page.box(300, 120, 303, 240);           // a stem over the whole stave
        DrawnPage before = page;
        Use(page);
        const TStaveRecord stave = Stave(100, 800, 151, 20);
        DrawnPage traced = page;
        int32_t rows = -1;
        TraceAndEraseStaveLines(before.words.data(), traced.words.data(), traced.wordsLess1, nullptr, &stave, 1, 0,
                                &rows);
        EXPECT_EQ(FitStaveAndCopyStrip(before.words.data(), page.words.data(), page.wordsLess1, nullptr, &stave, 1, 0,
                                       &rows),
                  0);
        EXPECT_EQ(rows, page.height);
        if (broken) {
            EXPECT_LT(InkIn(traced, 120, 140, 280, 240), InkIn(before, 120, 140, 280, 240) / 2);
            EXPECT_EQ(page.words, traced.words);
        } else {
            EXPECT_EQ(InkIn(traced, 120, 140, 280, 240), InkIn(before, 120, 140, 280, 240));
            EXPECT_EQ(InkIn(page, 120, 140, 280, 240), 0);
            EXPECT_EQ(InkIn(page, 600, 140, 780, 240), 0);
        }
        EXPECT_EQ(InkIn(page, 300, 120, 303, 240), 3 * 120);   // the stem keeps every pixel
    }
}

TEST_F(StaveStrips, CleanUpWalkLeavesStavesNearAnEdgeAlone)
{
    for (int16_t top : {int16_t(8), int16_t(300)}) {
        SCOPED_TRACE(top);
        DrawnPage page(900, 400);
        page.stave(100, 800, top, 20, 5, 3);
        page.box(400, top - 6, 412, top + 2);   // a blob sitting on the top line
        if (top > 100)
            page.box(400, top + 80, 412, top + 88);
        Use(page);
        const TStaveRecord stave = Stave(100, 800, int16_t(top + 1), 20);
        DrawnPage removed = page;
        int32_t rows = 0;
        RemoveStaveLines(removed.words.data(), removed.wordsLess1, &stave, 1, 0, &rows);
        DrawnPage fitted = page;
        FitStaveAndCopyStrip(page.words.data(), fitted.words.data(), fitted.wordsLess1, nullptr, &stave, 1, 0, &rows);
        if (top < 100) {
            EXPECT_EQ(fitted.words, removed.words);   // within five thicknesses of the edge
        }
        EXPECT_EQ(InkIn(fitted, 120, top - 2, 380, top + 84), 0);
    }
}

TEST_F(StaveStrips, StripRowsFromAboveTheHigherEndAndWithinThePage)
{
    struct Case {
        int16_t top, rightY;
        int32_t first, rows;
    };
    // A stave 80 rows high: one stave height above the higher end, one below the bottom line.
    const Case cases[] = {
        {200, 200, 120, 240},   // level
        {200, 180, 100, 260},   // the top line rises to the right
        {200, 230, 120, 270},   // it falls: widened by its fall
        {40, 40, 0, 200},       // near the top: from row 0
        {300, 300, 220, 180},   // near the bottom: no row past the image (400 rows)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top * 1000 + c.rightY);
        DrawnPage page(900, 400);
        page.stave(100, 800, c.top, 20, 5, 3, c.top - c.rightY);
        Use(page);
        const TStaveRecord stave = Stave(100, 800, c.top, 20, c.rightY);
        uint32_t* strip = nullptr;
        int32_t rows = 0;
        DrawnPage work = page;
        EXPECT_EQ(FitStaveAndCopyStrip(page.words.data(), work.words.data(), page.wordsLess1, &strip, &stave, 1, 0,
                                       &rows),
                  c.first);
        EXPECT_EQ(rows, c.rows);
        ASSERT_NE(strip, nullptr);
        void* block = strip;
        Block_Free(block);
    }
}

TEST_F(StaveStrips, SmallHelpers)
{
    EXPECT_EQ(SmallerShort(-3, 2), -3);
    EXPECT_EQ(LargerDouble(1.5, -2), 1.5);
    EXPECT_EQ(SmallerDouble(1.5, -2), -2);
}

}  // namespace

namespace {

TEST(StaveLineTracers, FollowAndWalkAlongALineWithAGap)
{
    DrawnPage page(400, 100);
    page.stave(20, 150, 50, 20, 1, 3);
    page.stave(152, 380, 51, 20, 1, 3);   // a two-column gap, one row lower
    page.box(200, 30, 203, 70);            // a stem through it
    const TracerImage image{page.bytes(), page.rowBytes(), page.width, page.height, 300};
    EXPECT_EQ(VerticalInkRun(image, 201, 51), 30);   // at most R / 10
    int64_t sum = 0;
    EXPECT_EQ(WalkInkRight(image, 21, 50, &sum), 149);   // four columns a step, on ink
    EXPECT_GT(sum, 0);
    EXPECT_EQ(WalkInkLeftTo(image, 149, 50, 100, &sum), 101);
    EXPECT_GE(FollowLineRight(image, 21, 50), 376);          // over the gap, down a row
    EXPECT_EQ(LastFollowedLine.lowestRow, 51);
    EXPECT_LE(FollowLineLeft(image, 376, 53), 24);
    int32_t row = 45;
    EXPECT_TRUE(FindDenseByteNear(image, 64, &row, 10));
    EXPECT_EQ(row, 50);
    EXPECT_EQ(PageInkPercent(page.bytes(), 4), 100);
    EXPECT_GT(PageInkPercent(page.bytes(), page.rowBytes() * page.height), 0);
    int32_t a[] = {1, 2, 3}, b[] = {4, 5, 6}, n = 3;
    RemoveSegmentEntry(a, b, nullptr, nullptr, &n, 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(a[1], 3);
    EXPECT_EQ(b[1], 6);
}

}  // namespace
