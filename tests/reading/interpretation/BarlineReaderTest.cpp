// The bar-line reader on drawn staves (lines of given widths and gaps), the naming of a two-line
// bar line by its thickness, and the bar-line record factory.
#include "DrawnStaves.h"
#include "FakeEngineResults.h"

#include "reading/interpretation/BarlineReader.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/stages/SymbolCodes.h"

#include "pages/SmallHelpers.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Draws bar lines on a synthetic five-line stave, runs the reader over the image and compares the
// codes and columns of the records it adds. BarPage sets up the page and the global reading state
// and clears its flags and sizes again when it goes; Strokes and Dots must come before Read, and
// Codes turns the records into a string to compare. Further tests feed in engine results, raise
// the stop flag, and call the record factory and the thickness rule directly.
constexpr int16_t kLeft = 40, kRight = 560, kTop = 40, kGap = 20;   // StaffUnitExact 3.2

struct BarPage {
    DrawnStaves page{640, 160};
    TStaveRecord staves[2] = {DrawnStave(kLeft, kRight, kTop, kGap, 2), DrawnStave(kLeft, kRight, kTop, kGap, 2)};
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(kSymbolRecordSlots);
    int32_t count = 0;

    // As in a reading, the lines are looked up along their traced shapes.
    BarPage()
    {
        // Valid flags left by another test would give this page the wrong shapes, so they are
        // cleared before the page's own are set.
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        ReadingPageData.imageWidth = page.width;
        ReadingPageData.imageHeight = page.height;
        ReadingActive = true;
        for (int32_t n = 0; n < 2; ++n) {
            // The shapes are offsets from the stave's top: 0, 20, 40, 60 and 80 at every sample
            // for the five lines, which makes them level, and 0 for the remaining shape entries.
            for (int32_t j = 0; j < StaffShapeLines; ++j)
                for (int32_t k = 0; k < StaffShapeSamples; ++k)
                    ReadingPageData.lineShapes[n][j][k] = int16_t(j < 5 ? kGap * j : 0);
            ReadingPageData.shapesValid[n] = 1;
        }
        for (int32_t j = 0; j < 5; ++j)
            page.line(kLeft, kRight, [j](int32_t) { return kTop + kGap * j; }, 2);
    }
    // The reading state is global, so sizes, valid flags and the active flag are put back here,
    // also when an ASSERT leaves the test early.
    ~BarPage()
    {
        ReadingPageData.imageWidth = ReadingPageData.imageHeight = 0;
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        ReadingActive = false;
    }
    // Upright strokes from x on, each (width, gap after it) in pixels, through the whole stave.
    void Strokes(int32_t x, std::initializer_list<std::pair<int32_t, int32_t>> strokes)
    {
        // Boxes include their last column, hence the - 1. From x = 300, {3, 6} and {10, 0} fill
        // columns 300 to 302 and 309 to 318; the reader reports this as 300-319, its right edge
        // one past the ink.
        for (auto [w, gap] : strokes) {
            page.box(x, kTop, x + w - 1, kTop + 4 * kGap + 1);
            x += w + gap;
        }
    }
    // Round blobs of the given diameter centred on column x in the second and third spaces, where
    // a repeat's dots stand.
    void Dots(int32_t x, int32_t diameter = 9)
    {
        // The centres fall on rows 71 and 91, one above and one below the middle line at row 80.
        for (int32_t space : {1, 2}) {
            const double cx = x, cy = kTop + kGap * space + 1 + kGap / 2.0, r = diameter / 2.0;
            for (int32_t y = int32_t(cy - r); y <= int32_t(cy + r); ++y)
                for (int32_t c = int32_t(cx - r); c <= int32_t(cx + r); ++c)
                    if ((c - cx) * (c - cx) + (y - cy) * (y - cy) <= r * r)
                        page.set(c, y);
        }
    }
    // Reads stave 0 under staff number 3, a number unlike its index, so the two cannot be confused
    // in the records. A stave count of 2 makes it a stave with another below it; confirm asks for
    // the engine's agreement.
    bool Read(int32_t staveCount, bool confirm = false)
    {
        return FindStaffBarlines(page.bytes(), page.rowBytes, staves, staveCount, 0, symbols.data(), &count, 3,
                                 confirm);
    }
    // Writes each record as code@left-right, in list order and parted by spaces, so one comparison
    // covers count, order, kind and position.
    std::string Codes() const
    {
        std::string s;
        for (int32_t i = 0; i < count; ++i)
            s += (s.empty() ? "" : " ") + std::to_string(symbols[size_t(i)].code) + "@" +
                 std::to_string(symbols[size_t(i)].xLeft) + "-" + std::to_string(symbols[size_t(i)].xRight);
        return s;
    }
};

// The same strokes change their name with their surroundings. Thin then thick is 51 with dots
// before it and 55 without; thick then thin is 50 only with dots after it. Blobs of 22 pixels at
// column 284 stand where dots would, but do not count as dots.
TEST(BarlineReader, LinesOfEachKindAreNamedByTheirWidthsAndGaps)
{
    // Dots at 0: none; a chord's note heads are blobs wider than a space.
    struct Case {
        const char* name;
        int32_t x;
        std::initializer_list<std::pair<int32_t, int32_t>> strokes;
        int32_t staveCount;
        std::initializer_list<int32_t> dots;
        int32_t dotSize;
        const char* expected;
    } cases[] = {
        {"thin line", 300, {{3, 0}}, 1, {}, 0, "48@300-303"},
        {"thick lone line", 300, {{14, 0}}, 1, {}, 0, "54@300-314"},
        {"two thin lines", 300, {{3, 6}, {3, 0}}, 1, {}, 0, "54@300-312"},
        {"thick then thin, dots after", 300, {{10, 6}, {3, 0}}, 1, {330}, 9, "50@300-319"},
        {"thick then thin without dots", 300, {{10, 6}, {3, 0}}, 1, {}, 0, "54@300-319"},
        {"thick then thin, dots before", 300, {{10, 6}, {3, 0}}, 1, {288}, 9, "54@300-319"},
        {"thin then thick, dots before", 300, {{3, 6}, {10, 0}}, 1, {288}, 9, "51@300-319"},
        {"thin then thick without dots", 300, {{3, 6}, {10, 0}}, 1, {}, 0, "55@300-319"},
        {"thin then thick after note heads", 300, {{3, 6}, {10, 0}}, 1, {284}, 22, "55@300-319"},
        {"thin then thick at the end of the last stave", 541, {{3, 6}, {10, 0}}, 1, {}, 0, "55@541-560"},
        {"thin then thick at the end of a stave above another", 541, {{3, 6}, {10, 0}}, 2, {}, 0, "55@541-560"},
        {"thin then thick, dots before, above another", 541, {{3, 6}, {10, 0}}, 2, {529}, 9, "51@541-560"},
        {"three lines, dots before", 300, {{3, 6}, {10, 6}, {3, 0}}, 1, {288}, 9, "52@300-325"},
        {"three lines without dots", 300, {{3, 6}, {10, 6}, {3, 0}}, 1, {}, 0, "54@300-325"},
        {"a block ten units wide", 300, {{40, 0}}, 1, {}, 0, ""},
    };
    for (const Case& c : cases) {
        BarPage p;
        p.Strokes(c.x, c.strokes);
        for (int32_t x : c.dots)
            p.Dots(x, c.dotSize);
        ASSERT_TRUE(p.Read(c.staveCount));
        EXPECT_EQ(p.Codes(), c.expected) << c.name;
    }
}

// No dots are drawn, so the strokes alone would read as 55. The engine's bar at columns 308 to 311
// lies within the strokes, and its kind decides between 51 and 55.
TEST(BarlineReader, TheEngineConfirmsARepeatWhereItsDotsAreNotSeen)
{
    FakeEngineResults engine;
    const struct { int32_t kind; const char* expected; } cases[] = {
        {2, "51@300-319"},   // the engine's repeat with its dots before the lines
        {5, "55@300-319"},   // the engine's thin-thick bar without dots
    };
    for (const auto& c : cases) {
        BarPage p;
        p.Strokes(300, {{3, 6}, {10, 0}});
        engine.Bar(0, 0, 0).barline = EngineBarline{true, c.kind, 308, 311, false};
        ASSERT_TRUE(p.Read(2, true));
        EXPECT_EQ(p.Codes(), c.expected) << "engine kind " << c.kind;
    }
}

TEST(BarlineReader, BarLinesAlongAStaveAreEachReadOnce)
{
    BarPage p;
    p.Strokes(150, {{3, 0}});
    p.Strokes(300, {{3, 6}, {3, 0}});
    p.Strokes(541, {{3, 6}, {10, 0}});
    ASSERT_TRUE(p.Read(1));
    EXPECT_EQ(p.Codes(), "48@150-153 54@300-312 55@541-560");
    for (int32_t i = 0; i < p.count; ++i) {
        const TRecognisedSymbol& s = p.symbols[size_t(i)];
        EXPECT_EQ(s.staffNumber, 3);
        // Steps count lines and spaces, so the five lines span eight steps, from 4 to 12.
        EXPECT_EQ(s.topStep, 4);
        EXPECT_EQ(s.bottomStep, 12);
        EXPECT_EQ(s.similarity, 100);
        // Only the plain thin line carries a doubt of -10; the double and the closing bar get
        // -128.
        EXPECT_EQ(s.doubt, s.code == 48 ? -10 : -128);
        EXPECT_EQ(s.gap, 20);
    }
}

TEST(BarlineReader, WithTheEngineToConfirmNoLineIsTakenOnItsOwn)
{
    BarPage p;
    p.Strokes(150, {{3, 0}});
    p.Strokes(300, {{3, 6}, {3, 0}});
    ASSERT_TRUE(p.Read(1, true));
    EXPECT_EQ(p.count, 0);   // no engine results: nothing confirms the double bar either
}

TEST(BarlineReader, AStoppedReadingAnswersFalse)
{
    BarPage p;
    p.Strokes(150, {{3, 0}});
    ReadStopFlag = true;
    // An EXPECT and not an ASSERT: the global stop flag has to be lowered again on the next line
    // even when this check fails, or later readings would stop too.
    EXPECT_FALSE(p.Read(1));
    ReadStopFlag = false;
    EXPECT_EQ(p.count, 0);
}

TEST(BarlineReader, AFullListTakesNoMoreBarLines)
{
    BarPage p;
    p.count = kMaxSymbolRecords;
    // A full list is refused with false before anything is added, so the count stays at the limit.
    EXPECT_FALSE(AddBarlineSymbol(p.symbols.data(), &p.count, 48, 10, 12, 0, 10, 100, -10, p.staves, 0, false));
    EXPECT_EQ(p.count, kMaxSymbolRecords);
    p.count = 0;
    // A stave of another kind still gets bottom step 12 here, and the reference row comes from the
    // stave's top.
    p.staves[0].kind = 2;
    ASSERT_TRUE(AddBarlineSymbol(p.symbols.data(), &p.count, 48, 10, 12, 1, 10.5f, 90, -7, p.staves, 0, true));
    EXPECT_EQ(p.symbols[0].bottomStep, 12);
    EXPECT_EQ(p.symbols[0].doubt, -7);
    EXPECT_EQ(p.symbols[0].templateFlag, 1);
    EXPECT_EQ(p.symbols[0].prior, 7);
    EXPECT_EQ(p.symbols[0].refY, kTop);
}

// Only widths and position count here, not dots. Widths 3 and 4.4 pass as equal and give 54, while
// 3 and 6 give 51. Near the right end, at 990 of 1000, thin then thick becomes 55 on the last
// stave but stays 51 on stave 0, which has another below it.
TEST(BarlineReader, TwoLinesAreNamedByWhichOneIsThick)
{
    TStaveRecord staves[2] = {DrawnStave(0, 1000, 0, 20, 2), DrawnStave(0, 1000, 200, 20, 2)};
    struct Case { int32_t x; double w1, w2; int32_t staveCount, stave, expected; } cases[] = {
        {500, 3, 3, 2, 1, 54},  {500, 3, 4.4, 2, 1, 54}, {500, 6, 3, 2, 1, 50}, {500, 3, 6, 2, 1, 51},
        {990, 3, 6, 2, 1, 55},  {990, 3, 6, 2, 0, 51},   {500, 2, 2.9, 2, 1, 54}, {500, 1, 3.5, 2, 1, 51},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyBarlineByThickness(c.x, c.w1, c.w2, staves, c.staveCount, c.stave, 3.0), c.expected)
            << c.x << " " << c.w1 << " " << c.w2;
}

}  // namespace
