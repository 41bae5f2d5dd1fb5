/*
 * Checks the small recognition routines that other stages share: column percentages, box trimming,
 * template matching, confidence figures, line fitting and index mapping. Inputs are built in
 * memory, either as ink boxes on a drawn page or as byte grids that Oval shapes and Descriptor
 * encodes, so expected values can be worked out by hand. Tests that need the global page size or
 * classifier data run on the fixture, which resets both afterwards; the others use only their
 * arguments. Stroke comparisons return a distance where 0 is a perfect match, while grid matches
 * and block scores grow with likeness.
 */
#include "DrawnPage.h"

#include "reading/stages/ClassifierData.h"
#include "reading/stages/FeatureGrids.h"
#include "reading/stages/SharedRecognition.h"
#include "reading/interpretation/StaffGeometry.h"

#include "score/PageData.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SharedRecognition : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The calls under test receive the page bytes and a row width but no page size, so the
        // size has to be in the global page data before a test body runs.
        ReadingPageData.imageWidth = page.width;
        ReadingPageData.imageHeight = page.height;
    }
    void TearDown() override
    {
        ReadingPageData.imageWidth = ReadingPageData.imageHeight = 0;
        // The music block test fills the global descriptor and block areas; without this reset
        // they would leak into later tests.
        ResetClassifierData();
    }
    DrawnPage page{64, 32};
};

TEST_F(SharedRecognition, ColumnPercentagesCountOnlyThePage)
{
    page.box(0, 0, 1, 10);   // column 0: rows 0-9
    page.box(5, 0, 6, 20);   // column 5: rows 0-19
    // Offsets count from the requested x and name the first best column. In the first case column
    // 5 is all ink, at offset 5 - (-3) = 8, and column 1 is the first all-paper one, at offset 4.
    // Percentages divide by the requested height: in the last case only rows 30 and 31 of 10 are
    // on the page, giving 20.
    struct Case { int32_t x, y, w, h, ink, inkOffset, paper, paperOffset; };
    const Case cases[] = {
        {-3, 0, 10, 20, 100, 8, 100, 4},   // left of the page: counted from column 0, offsets from -3
        {0, 0, 4, 20, 50, 0, 100, 1},
        {0, 0, 4, 0, 0, 0, 0, 0},          // no rows
        {60, 30, 10, 10, 0, 0, 20, 0},     // mostly outside the page
    };
    for (const Case& c : cases) {
        int32_t offset = -1;
        EXPECT_EQ(ColumnInkPercentInWindow(page.bytes(), page.wordsLess1, c.x, c.y, c.w, c.h, &offset), c.ink) << c.x;
        EXPECT_EQ(offset, c.inkOffset) << c.x;
        EXPECT_EQ(ColumnPaperPercent(page.bytes(), page.wordsLess1, c.x, c.y, c.w, c.h, &offset), c.paper) << c.x;
        EXPECT_EQ(offset, c.paperOffset) << c.x;
    }
}

TEST_F(SharedRecognition, TrimBoxShrinksToInkOrCollapses)
{
    // The box's far edges are exclusive, so ink covers columns 10-19 and rows 5-8, while the
    // trimmed corners checked below are inclusive.
    page.box(10, 5, 20, 9);
    int32_t x0 = -5, y0 = -5, x1 = 100, y1 = 100;
    TrimBoxToInk(page.bytes(), page.wordsLess1, &x0, &y0, &x1, &y1);
    EXPECT_EQ((std::vector<int32_t>{x0, y0, x1, y1}), (std::vector<int32_t>{10, 5, 19, 8}));
    // This area holds no ink. Only the collapse to equal corners is checked, not where the point
    // ends up.
    x0 = 30, y0 = 20, x1 = 50, y1 = 30;
    TrimBoxToInk(page.bytes(), page.wordsLess1, &x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, x1);
    EXPECT_EQ(y0, y1);
}

// A template group of three 8 x 8 variants whose first cells give the similarity wanted.
std::vector<uint8_t> Group8x8(const std::vector<int32_t>& similarities, bool single)
{
    // Six header bytes come first, then 40 bytes per variant. A variant's cells start 2 bytes in
    // and take 32 bytes, so 64 cells are packed two to a byte.
    std::vector<uint8_t> g(6 + 3 * 40 + 40, 0);
    g[3] = single ? 8 : 0;
    (void)similarities;
    return g;
}

TEST_F(SharedRecognition, TemplateVariantsStopAtLowAfterTheFirstAndAtHigh)
{
    // Grids: an all-ink 8 x 8 grid against variants all ink (similar) and all paper (not).
    uint8_t grid[kGrid8x8Bytes] = {};
    for (int32_t i = 2; i < 34; ++i)
        grid[i] = 0xFF;
    std::vector<uint8_t> g = Group8x8({}, false);
    auto fill = [&](int32_t v, bool ink) {
        for (int32_t i = 0; i < 32; ++i)
            g[size_t(6 + v * 40 + 2 + i)] = ink ? 0xFF : 0;
    };
    // The poor variant comes first, so the result shows whether the search went past it.
    fill(0, false), fill(1, true), fill(2, true);
    const int32_t full = CompareGrid8x8(grid, g.data() + 6 + 40), empty = CompareGrid8x8(grid, g.data() + 6);
    ASSERT_GT(full, empty);
    EXPECT_EQ(MatchTemplateSet(grid, g.data(), 200, 0), full);                // searched on
    // A low limit one above the first variant's own figure ends the search there, although the
    // next variant would score higher. The expected value is floored at 0 because a raw comparison
    // may be negative.
    EXPECT_EQ(MatchTemplateSet(grid, g.data(), 200, empty + 1), std::max(0, empty));   // stopped after the first
    g[3] = 8;                                                                   // single template
    EXPECT_EQ(MatchTemplateSet(grid, g.data(), 200, 0), std::max(0, empty));
}

TEST(MusicBlockConfidence, ClassesAndThresholds)
{
    // Class 2 gives 100 at figure 0 and 95 halfway to low; class 1 gives 90 at low and 85 halfway
    // from low to high. An empty span, with high equal to low or low at 0, leaves nothing to scale
    // by and gives the middle value, 85 or 95.
    struct Case { int32_t cls, figure, low, high, confidence; };
    const Case cases[] = {
        {0, 5, 20, 40, 0},  {1, 30, 20, 40, 85}, {1, 20, 20, 40, 90}, {1, 30, 30, 30, 85},
        {2, 0, 20, 40, 100}, {2, 10, 20, 40, 95}, {2, 10, 0, 40, 95},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MusicBlockConfidence(c.cls, c.figure, c.low, c.high), c.confidence) << c.cls << " " << c.figure;
}

TEST(FitShiftLine, FailsWithoutSpreadAndHoldsTheSlope)
{
    // Starting from 1 shows that a failed fit writes zeros and does not leave the old values.
    double slope = 1, intercept = 1;
    const double same[] = {2, 2, 2}, ys[] = {1, 5, 9};
    EXPECT_FALSE(FitShiftLine(same, ys, 3, &slope, &intercept));
    EXPECT_EQ(slope, 0);
    EXPECT_EQ(intercept, 0);
    const double xs[] = {0, 1, 2};
    ASSERT_TRUE(FitShiftLine(xs, ys, 3, &slope, &intercept));
    // The plain fit through (0,1), (1,5), (2,9) has slope 4, which is held to 0.095. The intercept
    // stays that of the plain fit; refitted to the held slope it would be 5 - 0.095 = 4.905.
    EXPECT_DOUBLE_EQ(slope, 0.095);
    EXPECT_DOUBLE_EQ(intercept, 1);
    const double flat[] = {3, 3, 3};
    ASSERT_TRUE(FitShiftLine(xs, flat, 3, &slope, &intercept));
    EXPECT_DOUBLE_EQ(slope, 0);
    EXPECT_DOUBLE_EQ(intercept, 3);
}

// A run descriptor of a byte grid.
std::vector<uint8_t> Descriptor(const std::vector<uint8_t>& cells, int32_t columns, int32_t rows)
{
    // The encoder works on a copy, so the caller's grid stays unchanged. The result keeps its full
    // capacity, which may exceed the length stored in its first two bytes.
    std::vector<uint8_t> c = cells, d(size_t(RunDescriptorCapacity(columns, rows)));
    EXPECT_TRUE(EncodeRunDescriptor(c.data(), columns, rows, -1, d.data()));
    return d;
}

std::vector<uint8_t> Oval(int32_t columns, int32_t rows, int32_t shift)
{
    std::vector<uint8_t> cells(size_t(columns * rows), 0);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            // Cell centres are tested against the ellipse. For 8 x 8 without shift, row 0 has dy =
            // -0.875, so column 2 (dx = -0.375, sum 0.91) is ink and column 1 (dx = -0.625, sum
            // 1.16) is not. A shift moves the oval right and cuts it at the grid's edge.
            const double dx = (c + 0.5 - columns / 2.0 - shift) / (columns / 2.0), dy = (r + 0.5 - rows / 2.0) / (rows / 2.0);
            cells[size_t(r * columns + c)] = dx * dx + dy * dy <= 1 ? 15 : 0;
        }
    return cells;
}

TEST(StrokeTemplates, SameDescriptorsMatchAndOtherSizesNever)
{
    const std::vector<uint8_t> a = Descriptor(Oval(8, 8, 0), 8, 8), b = Descriptor(Oval(8, 8, 2), 8, 8);
    const std::vector<uint8_t> other = Descriptor(Oval(8, 6, 0), 8, 6);
    int32_t cls = -1;
    EXPECT_EQ(CompareStrokeTemplates(a.data(), a.data(), 20, 40, &cls, nullptr), 0);
    EXPECT_EQ(cls, 2);
    const int32_t shifted = CompareStrokeTemplates(a.data(), b.data(), 20, 40, &cls, nullptr);
    EXPECT_GT(shifted, 0);
    EXPECT_EQ(CompareStrokeTemplates(a.data(), other.data(), 20, 40, &cls, nullptr), kNoMatchFigure);
    EXPECT_EQ(cls, 0);
    // A record list that claims more than the descriptor holds cannot be compared.
    std::vector<uint8_t> broken = a;
    // The stored length drops to 12 while the bytes after it stay as they were.
    broken[0] = 12, broken[1] = broken[2] = broken[3] = 0;
    EXPECT_EQ(CompareStrokeTemplates(a.data(), broken.data(), 20, 40, &cls, nullptr), kNoMatchFigure);
}

// Templates of ovals moved and grown against candidates of the same grid, each candidate's records
// unpacked once for all the templates: the figures and classes the comparison gave when it
// unpacked both descriptors for every template.
TEST(StrokeTemplates, ACandidateUnpackedOnceScoresAsUnpackedForEachTemplate)
{
    std::vector<std::vector<uint8_t>> templates;
    for (int32_t shift = -3; shift <= 3; ++shift)
        templates.push_back(Descriptor(Oval(8, 8, shift), 8, 8));
    std::vector<uint8_t> wide(64, 15);
    for (int32_t c = 2; c < 6; ++c)
        wide[size_t(3 * 8 + c)] = wide[size_t(4 * 8 + c)] = 0;   // a ring
    templates.push_back(Descriptor(wide, 8, 8));
    templates.push_back(Descriptor(Oval(8, 6, 0), 8, 6));   // other list sizes: no match
    std::vector<int32_t> figures;
    for (const int32_t candidateShift : {0, 2}) {
        const std::vector<uint8_t> candidate = Descriptor(Oval(8, 8, candidateShift), 8, 8);
        DecodedStrokeDescriptor decoded;
        DecodeStrokeDescriptor(candidate.data(), decoded);
        for (const std::vector<uint8_t>& t : templates) {
            int32_t cls = -1;
            // The class is at most 2, so one number holds both values: 470 is figure 47 with class
            // 0, and 2 is a perfect match of class 2.
            figures.push_back(CompareStrokeTemplates(t.data(), decoded, 20, 40, &cls) * 10 + cls);
        }
    }
    // Figure times ten plus class, per candidate the nine templates.
    const std::vector<int32_t> pinned = {2670, 1830, 1140, 2, 1440, 2080, 2920, 2740, 655360,
                                         2270, 1660, 2100, 2170, 1090, 2,    470,  2760, 655360};
    EXPECT_EQ(figures, pinned);
}

// A comparison told to give up at a figure answers every figure below it as in full, and none at
// or above it: a block's search passes its best figure so far.
TEST(StrokeTemplates, AComparisonGivingUpAtAFigureKeepsEveryLowerFigure)
{
    std::vector<std::vector<uint8_t>> templates;
    for (int32_t shift = -3; shift <= 3; ++shift)
        templates.push_back(Descriptor(Oval(8, 8, shift), 8, 8));
    templates.push_back(Descriptor(Oval(6, 8, 1), 6, 8));
    for (const int32_t candidateShift : {0, 2, -1}) {
        const std::vector<uint8_t> candidate = Descriptor(Oval(8, 8, candidateShift), 8, 8);
        DecodedStrokeDescriptor decoded;
        DecodeStrokeDescriptor(candidate.data(), decoded);
        for (const std::vector<uint8_t>& t : templates) {
            int32_t fullClass = -1;
            const int32_t full = CompareStrokeTemplates(t.data(), decoded, 20, 40, &fullClass);
            // The limit is exclusive: full itself is refused and full + 1 keeps the figure. A
            // limit of 0 refuses even a perfect match, and 1 keeps nothing else.
            for (const int32_t giveUpAt : {0, 1, full - 1, full, full + 1, 200, kNoMatchFigure}) {
                int32_t cls = -1;
                const int32_t figure = CompareStrokeTemplates(t.data(), decoded, 20, 40, &cls, giveUpAt);
                const bool kept = full < giveUpAt;
                EXPECT_EQ(figure, kept ? full : kNoMatchFigure) << full << " " << giveUpAt;
                EXPECT_EQ(cls, kept ? fullClass : 0) << full << " " << giveUpAt;
            }
        }
    }
}

TEST_F(SharedRecognition, MusicBlockScoresItsBestTemplateAndSkipsBadOffsets)
{
    const std::vector<uint8_t> head = Descriptor(Oval(8, 8, 0), 8, 8);
    const int32_t length = head[0] | head[1] << 8;
    // Only the encoded length is stored, not the spare capacity, so the descriptor sits at offset
    // 0, where the block's first reference points.
    ClassifierData.descriptorArea.assign(head.begin(), head.begin() + length);
    // Block: header, tag 3, tag 10 (20, 40), end tag, two references of which one points outside.
    std::vector<uint8_t> b = {0, 0, 0xFF, 1, 3, 4, 0, 0, 10, 6, 20, 0, 40, 0, 0, 2, 0, 0, 2, 0, 0, 0,
                              0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
    // The block's size, 30, goes in its first byte. A tag's second byte is likewise a size that
    // counts the tag itself: 10, 6 is followed by four bytes holding 20 and 40.
    b[0] = uint8_t(b.size());
    ClassifierData.blockArea = b;
    ClassifierData.blockCount = 1;
    int32_t cls = -1;
    // The valid reference matches itself with figure 0 and class 2, hence confidence 100; the
    // reference outside the area must not spoil that.
    EXPECT_EQ(ScoreAgainstMusicBlock(0, head.data(), &cls, nullptr, nullptr, nullptr), 100);
    EXPECT_EQ(cls, 2);
    // Only two bytes remain at this offset, too few for a block, so the score is 0 and the class
    // left from the call before is cleared.
    EXPECT_EQ(ScoreAgainstMusicBlock(int32_t(b.size()) - 2, head.data(), &cls, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cls, 0);
    EXPECT_NE(FindMusicBlockParameters(0), nullptr);
}

TEST(GridHelpers, SmallRoutines)
{
    EXPECT_EQ(HalveAwayFromZero(4), 2);
    EXPECT_EQ(HalveAwayFromZero(5), 3);
    // Plain integer division would give -2 here and 2 for 5, as it rounds toward zero.
    EXPECT_EQ(HalveAwayFromZero(-5), -3);
    uint8_t full[2 + 8];
    std::fill(full, full + 10, uint8_t(0xFF));
    EXPECT_EQ(GridEvenCellBlackness(full, 16), 100);
    uint8_t empty[2 + 8] = {};
    EXPECT_EQ(GridEvenCellWhiteness(empty, 16), 100);
    EXPECT_EQ(GridEvenCellWhiteExcess(full, 16, 0), 100);
    EXPECT_EQ(MapIndexBetweenRanges(5, 0, 10, 20, 30, 0, 100, 200, 300), 50);
    EXPECT_EQ(MapIndexBetweenRanges(25, 0, 10, 20, 30, 0, 100, 200, 300), 250);
    // The first range is empty, so 5 is placed between 0 and 20 and mapped between 7 and 200: 7 +
    // 965 / 20 = 55 in whole numbers.
    EXPECT_EQ(MapIndexBetweenRanges(5, 0, 0, 20, 30, 7, 7, 200, 300), 7 + (5 * 193) / 20);
}

}  // namespace
