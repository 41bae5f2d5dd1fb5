// The 3 x 3 cell classifier of marks and tuplet digits: the vote of the stored patterns under the
// enable masks and the bar's metre, the cell shares of drawn regions, the size gate, the digit
// beyond a bracket and the arc test round a dot.
#include "ParserFixture.h"

#include "engine/SymbolMatrix.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct ClassifyCase
{
    const char* name;
    uint16_t full, empty;
    uint32_t enable;
    bool ink;
    uint64_t options;
    int16_t numerator, denominator;
    int32_t code;
    int16_t confidence;
};

constexpr uint32_t kAll = 0xffffff;
// Pattern 9 exactly (X.X / X.X / XXX): class 3 totals 23, class 4 20.
constexpr uint16_t kP9 = 0x1ed, kP9Blank = 0x012;

const ClassifyCase kClassifyCases[] = {
    // All ink: each pattern agrees with its ink cells only; the 3 (class 7) has the most.
    {"AllInk", 0x1ff, 0, kAll, false, 0, 4, 4, 256, 59},
    {"AllInkDigits", 0x1ff, 0, kSymbolDigitsOnly, false, 0, 4, 4, 256, 59},
    // All blank: classes 0, 1 and 2 tie at 13; the first best pattern (0) decides.
    {"Empty", 0, 0x1ff, kAll, false, 0, 4, 4, 1, 33},
    {"EmptyDigits", 0, 0x1ff, kSymbolDigitsOnly, false, 0, 4, 4, 128, 20},
    {"NothingEnabled", 0x1ff, 0, 0, false, 0, 4, 4, 0, 0},
    {"NoMasks", 0, 0, kAll, false, 0, 4, 4, 0, 0},
    // Every cell counted both ways: every class reaches 27.
    {"PerfectClass", 0x1ff, 0x1ff, kAll, false, 0, 4, 4, 1, 70},
    {"PerfectDigit", 0x1ff, 0x1ff, kSymbolDigitsOnly, false, 0, 4, 4, 128, 70},
    // The metre of ink bars: no 3 in compound time, no 2 outside 3/4; scanned pages ignore it.
    {"InkSixEightNoTriplet", 0x1ff, 0, kSymbolDigitsOnly, true, 0, 6, 8, 128, 49},
    {"InkNineEightNoTriplet", 0x1ff, 0, kSymbolDigitsOnly, true, 0, 9, 8, 128, 49},
    {"InkFourFourNoDuplet", 0, 0x1ff, kSymbolDigitsOnly, true, 0, 4, 4, 256, 9},
    {"InkThreeFourBoth", 0, 0x1ff, kSymbolDigitsOnly, true, 0, 3, 4, 128, 20},
    {"ScannedSixEight", 0x1ff, 0, kSymbolDigitsOnly, false, 0, 6, 8, 256, 59},
    {"InkSixEightAll", 0x1ff, 0, kAll, true, 0x10000, 6, 8, 32, 51},
    // Classes 2 and 3 need option bit 16 on ink.
    {"ScannedPattern9", kP9, kP9Blank, kAll, false, 0, 4, 4, 16, 59},
    {"InkPattern9NoOption", kP9, kP9Blank, kAll, true, 0, 3, 4, 32, 51},
    {"InkPattern9Option", kP9, kP9Blank, kAll, true, 0x10000, 3, 4, 16, 59},
};

class SymbolClassify : public ::testing::TestWithParam<ClassifyCase>
{
};

TEST_P(SymbolClassify, VotesOfEnabledPatterns)
{
    const ClassifyCase& c = GetParam();
    const TSymbolMatrix matrix(c.ink, c.options, c.numerator, c.denominator);
    int16_t confidence = -1;
    EXPECT_EQ(matrix.Classify(c.full, c.empty, c.enable, confidence), c.code);
    EXPECT_EQ(confidence, c.confidence);
}

INSTANTIATE_TEST_SUITE_P(Table, SymbolClassify, ::testing::ValuesIn(kClassifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SymbolMatrixTable, PatternsThirteenAndFourteenAreOneShape)
{
    EXPECT_EQ(TSymbolMatrix::PatternMask(13), 0xee);
    EXPECT_EQ(TSymbolMatrix::PatternMask(14), 0xee);
    EXPECT_EQ(TSymbolMatrix::PatternClass(14), 4);
    EXPECT_EQ(TSymbolMatrix::ClassCode(4), 32);
    // With only the digit patterns enabled nothing but 128 or 256 comes out, whatever the cells.
    const TSymbolMatrix matrix(false, 0, 4, 4);
    for (uint16_t full = 0; full < 512; full += 7)
    {
        int16_t confidence = 0;
        const int32_t code = matrix.Classify(full, uint16_t(~full & 0x1ff), kSymbolDigitsOnly, confidence);
        EXPECT_TRUE(code == 128 || code == 256) << full;
    }
}

class SymbolMatrixTest : public ParserTest
{
protected:
    // Paints the art (row 0 at the smallest y, 'X' ink) `scale` pixels a character from the
    // origin and makes the region over its box.
    TContiguousRegion* Draw(const std::vector<std::string>& art, int32_t left, int32_t top, int32_t scale)
    {
        const uint16_t label = nextLabel;
        nextLabel = uint16_t(nextLabel + 8);
        const int32_t h = int32_t(art.size()) * scale, w = int32_t(art[0].size()) * scale;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (art[size_t(y / scale)][size_t(x / scale)] == 'X') *map->GetPixelAddress(left + x, top + y) = label;
        return map->AddRegion(TSRect{left, top, left + w, top + h}, nullptr, label, false);
    }
};

TEST_F(SymbolMatrixTest, CellSharesAtTheThresholds)
{
    // 30 x 30: cells of 100 pixels; the art's columns give 50, 45 and 48 inked pixels a cell.
    std::vector<std::string> art(30, std::string(30, '.'));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x)
        {
            const int cell = x / 10, i = y * 10 + x % 10;
            art[size_t(y)][size_t(x)] = i < (cell == 0 ? 50 : cell == 1 ? 45 : 48) ? 'X' : '.';
        }
    TContiguousRegion* r = Draw(art, 20, 20, 1);
    EXPECT_EQ(TSymbolMatrix::CellPercent(*r, 0, 0), 50);
    EXPECT_EQ(TSymbolMatrix::CellPercent(*r, 1, 0), 45);
    EXPECT_EQ(TSymbolMatrix::CellPercent(*r, 2, 0), 48);
    EXPECT_TRUE(TSymbolMatrix::CellAbove(*r, 2, 0, 47));
    EXPECT_FALSE(TSymbolMatrix::CellAbove(*r, 2, 0, 48));
    uint16_t full = 0, empty = 0;
    TSymbolMatrix::CellMasks(*r, full, empty);
    EXPECT_EQ(full, 0x001);           // 50 % is full
    EXPECT_EQ(empty, 0x1fe & ~0x004);  // 45 % is empty, 48 % neither
}

TEST_F(SymbolMatrixTest, DrawnDigitsAndDegenerateBoxes)
{
    const TSymbolMatrix matrix(dispatcher.get());
    // A 3 (XXX / XX. / XXX) and a 2 (XXX / ..X / XXX), four pixels a cell.
    EXPECT_EQ(matrix.ClassifyRegion(*Draw({"XXX", "XX.", "XXX"}, 10, 10, 4)), 256);
    EXPECT_EQ(matrix.ClassifyRegion(*Draw({"XXX", "..X", "XXX"}, 30, 10, 4)), 128);
    // A box two pixels wide: cells one pixel wide, the third column outside the box stays blank.
    TContiguousRegion* thin = Draw({"XX", "XX", "XX"}, 50, 10, 1);
    EXPECT_EQ(TSymbolMatrix::CellPercent(*thin, 0, 0), 100);
    EXPECT_EQ(TSymbolMatrix::CellPercent(*thin, 2, 0), 0);
    TContiguousRegion* flat = map->AddRegion(TSRect{60, 10, 70, 10}, nullptr, 0x500, false);
    EXPECT_EQ(TSymbolMatrix::CellPercent(*flat, 0, 0), 0);
}

struct SizedCase
{
    const char* name;
    bool ink;
    int32_t w, h;
    bool sized;
    int32_t flag;  // after a call with flag 1
};

// S = 10: scanned pages need both sides above 8 and one above 10, ink both above 6.
const SizedCase kSizedCases[] = {
    {"Square", false, 12, 12, true, 1},        {"TooSmall", false, 9, 9, false, 0},
    {"OneSideLarge", false, 9, 11, true, 1},   {"Tall", false, 12, 20, false, 1},
    {"TooTall", false, 12, 30, false, 1},      {"Wide", false, 18, 12, false, 1},
    {"TooWide", false, 19, 12, false, 1},      {"InkSmall", true, 7, 7, true, 1},
    {"InkTooSmall", true, 6, 7, false, 0},     {"InkLimit115", true, 23, 20, true, 1},
};

class SymbolSized : public SymbolMatrixTest, public ::testing::WithParamInterface<SizedCase>
{
};

TEST_P(SymbolSized, AspectAndSizeGate)
{
    const SizedCase& c = GetParam();
    Make(!c.ink);
    TContiguousRegion* r = Region(TSRect{20, 20, 20 + c.w, 20 + c.h});
    int32_t flag = 1;
    EXPECT_EQ(TSymbolMatrix(dispatcher.get()).IsSymbolSized(*r, flag), c.sized);
    EXPECT_EQ(flag, c.flag);
}

INSTANTIATE_TEST_SUITE_P(Table, SymbolSized, ::testing::ValuesIn(kSizedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SymbolMatrixTest, TupletDigitAboveOrBelowTheBracket)
{
    TContiguousRegion* bracket = Region(TSRect{40, 100, 100, 103});
    Draw({"XXX", "XX.", "XXX"}, 64, 84, 4);  // a 3 around row 90, a stave above the bracket
    const TSymbolMatrix matrix(dispatcher.get());
    TArcConstruct arc(bracket, nullptr);
    EXPECT_FALSE(matrix.FindTupletDigit(arc, 70, 8));  // nothing below
    EXPECT_EQ(arc.tupletCode, 0);
    ASSERT_TRUE(matrix.FindTupletDigit(arc, 70, 4));
    EXPECT_EQ(arc.tupletCode, 256);
    ASSERT_NE(arc.tupletRegion, nullptr);
    EXPECT_EQ(arc.tupletRegion->GetBounds(), (TSRect{64, 84, 76, 96}));
    // A bracket at the map's edge: the probe row lies outside, nothing is read there.
    TArcConstruct edge(Region(TSRect{40, 4, 100, 7}), nullptr);
    EXPECT_FALSE(matrix.FindTupletDigit(edge, 70, 4));
}

// Two regions with as many pixels beyond the bracket: the one the window meets first (from the
// top) is read, though the other was given the lower label.
TEST_F(SymbolMatrixTest, TupletDigitOfTwoAsLargeIsTheFirstMet)
{
    TContiguousRegion* bracket = Region(TSRect{40, 100, 100, 103});
    Draw(std::vector<std::string>(8, std::string(16, 'X')), 64, 93, 1);  // 128 pixels, too flat for a digit
    Draw({"XXX", "XX.", "XXX"}, 60, 80, 4);                               // a 3 of 128 pixels above it
    TArcConstruct arc(bracket, nullptr);
    ASSERT_TRUE(TSymbolMatrix(dispatcher.get()).FindTupletDigit(arc, 70, 4));
    EXPECT_EQ(arc.tupletCode, 256);
    ASSERT_NE(arc.tupletRegion, nullptr);
    EXPECT_EQ(arc.tupletRegion->GetBounds(), (TSRect{60, 80, 72, 92}));
}

TEST_F(SymbolMatrixTest, ArcRoundADot)
{
    const TSymbolMatrix matrix(dispatcher.get());
    auto ring = [&](int32_t cx, int32_t cy, int32_t radius) {
        const uint16_t label = nextLabel;
        nextLabel = uint16_t(nextLabel + 8);
        for (int32_t y = cy; y <= cy + radius + 1; ++y)
            for (int32_t x = cx - radius - 1; x <= cx + radius + 1; ++x)
            {
                const double d = std::hypot(x - cx, y - cy);
                if (d >= radius && d < radius + 2 && map->IsInside(x, y)) *map->GetPixelAddress(x, y) = label;
            }
    };
    // Dots 4 pixels square; the rays start an eighth stave (2) beyond their far edge.
    TContiguousRegion* fermata = Region(TSRect{48, 40, 52, 44});
    ring(50, 46, 12);
    EXPECT_TRUE(matrix.IsArcAround(*fermata, 30));
    TContiguousRegion* bare = Region(TSRect{128, 40, 132, 44});
    EXPECT_FALSE(matrix.IsArcAround(*bare, 30));
    // The arc lies too near: the first ray must run at least 27 % of S.
    TContiguousRegion* close = Region(TSRect{88, 40, 92, 44});
    ring(90, 46, 0);
    EXPECT_FALSE(matrix.IsArcAround(*close, 30));
    // A dot at the map's top: the rays leave the map and answer no arc rather than read past it.
    TContiguousRegion* edge = Region(TSRect{168, 190, 172, 194});
    EXPECT_FALSE(matrix.IsArcAround(*edge, 30));
}

}  // namespace
