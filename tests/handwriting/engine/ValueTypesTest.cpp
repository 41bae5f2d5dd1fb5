#include <gtest/gtest.h>

#include "engine/ValueTypes.h"

#include <cmath>

struct PercentCase
{
    int32_t a, b, expected;
};

TEST(ValueTypes, PercentOfShortCutsToSixteenBits)
{
    const PercentCase cases[] = {{50, 40, 100}, {0, 10, 0}, {10, 0, 0}, {-3, 10, 0}, {1, 3, 33}, {65537, 2, 50}};
    for (const auto& c : cases) EXPECT_EQ(PercentOfShort(c.a, c.b), c.expected) << c.a << " of " << c.b;
}

TEST(ValueTypes, PercentOfCappedAndRamps)
{
    EXPECT_EQ(PercentOfCapped(30, 60, 40), 100);
    EXPECT_EQ(PercentOfCapped(20, 100, 40), 50);
    // A cap of 0 with nothing measured gives 0 rather than a division by zero.
    EXPECT_EQ(PercentOfCapped(0, 10, 0), 0);
    EXPECT_EQ(PercentOfCapped(5, 10, 0), 100);
    const struct
    {
        int32_t a, b, c, expected;
    } ramps[] = {{5, 10, 20, 0}, {15, 10, 20, 50}, {25, 10, 20, 100}, {15, 20, 10, 50},
                 {25, 20, 10, 0}, {5, 20, 10, 100}, {10, 10, 10, 100}, {11, 10, 10, 0}};
    for (const auto& r : ramps) EXPECT_EQ(RampPercent(r.a, r.b, r.c), r.expected) << r.a << " " << r.b << " " << r.c;
    EXPECT_EQ(ScaleByComplement(200, 30, 50), 140);
    EXPECT_LT(ScaleByComplement(200, 150, 120), 0);
}

TEST(ValueTypes, QuotientsLogsAndSides)
{
    const PercentCase quotients[] = {{5, 2, 2}, {7, 2, 3}, {11, 4, 3}, {-7, 2, -3}, {8, 3, 3}};
    for (const auto& q : quotients) EXPECT_EQ(RoundedQuotient(q.a, q.b), q.expected) << q.a << "/" << q.b;
    EXPECT_EQ(Log2RatioPercent(0, 5), 0);
    EXPECT_EQ(Log2RatioPercent(-2, 5), 0);
    EXPECT_EQ(Log2RatioPercent(2, 0), 0);
    EXPECT_EQ(Log2RatioPercent(2, 8), 200);
    EXPECT_EQ(Log10RatioPercent(1000, 1), 300);
    EXPECT_EQ(OppositeSide(3), 0x8000);
    EXPECT_EQ(OppositeSide(4), 8);
    EXPECT_FALSE(IsCompoundMeterNumerator(3));
    EXPECT_TRUE(IsCompoundMeterNumerator(6));
    EXPECT_TRUE(IsCompoundMeterNumerator(12));
    EXPECT_FALSE(IsCompoundMeterNumerator(8));
    uint32_t set = 0;
    PositionSetUpdate(set, -1, true);
    EXPECT_EQ(set, 1u << 11);
    EXPECT_TRUE(PositionSetContains(set, 255 - 256));
}

TEST(ValueTypes, RectanglesAndCentres)
{
    TSRect a{0, 0, 10, 10};
    EXPECT_FALSE(a.Intersect(TSRect{10, 0, 20, 10}));
    EXPECT_EQ(a, (TSRect{10, 0, 10, 10}));
    TSRect b{0, 0, 10, 10};
    EXPECT_TRUE(b.Intersect(TSRect{5, 5, 20, 20}));
    EXPECT_EQ(b, (TSRect{5, 5, 10, 10}));
    TSPoint p;
    p.SetToCentre(TSRect{-3, -3, 0, 0});
    EXPECT_EQ(p, (TSPoint{-2, -2}));
    // A page-sized rectangle's area times 100 does not wrap.
    const TSRect page{0, 0, 60000, 60000};
    EXPECT_EQ(page.Area(), 3600000000LL);
    EXPECT_EQ(PercentOfRectCovered(page, TSRect{0, 0, 30000, 60000}), 50);
}

TEST(ValueTypes, SegmentClipping)
{
    const TSRect r{0, 0, 100, 100};
    const struct
    {
        TSPoint p, q;
        int16_t result;
        TSPoint p2, q2;
    } cases[] = {
        {{-50, 50}, {50, 50}, 0, {0, 50}, {50, 50}},
        {{10, 10}, {20, 20}, 1, {10, 10}, {20, 20}},
        {{150, 0}, {200, 50}, -1, {150, 0}, {200, 50}},
        {{50, -50}, {50, 150}, 0, {50, 0}, {50, 99}},
    };
    for (const auto& c : cases)
    {
        TSPoint p = c.p, q = c.q;
        EXPECT_EQ(ClipSegmentToRect(r, p, q), c.result) << c.p.x << "," << c.p.y;
        if (c.result != -1)
        {
            EXPECT_EQ(p, c.p2);
            EXPECT_EQ(q, c.q2);
        }
    }
    EXPECT_EQ(PercentOfLineInRect(r, TSPoint{-50, 50}, TSPoint{50, 50}), 50);
    // Points given backwards along both axes would divide by a zero main-axis extent.
    EXPECT_EQ(PercentOfLineInRect(r, TSPoint{50, 50}, TSPoint{-50, 50}), 50);
}

TEST(ValueTypes, BitHelpers)
{
    int index = -1;
    EXPECT_TRUE(SingleBitIndex(0x0100, &index));
    EXPECT_EQ(index, 8);
    EXPECT_FALSE(SingleBitIndex(0, &index));
    EXPECT_FALSE(SingleBitIndex(0x0101, &index));
    EXPECT_EQ(BitCount(0xf0f0), 8);
    EXPECT_EQ(BitLength(0), 0);
    EXPECT_EQ(BitLength(0x10), 5);
}

TEST(ParserValueHelpers, PercentagesAndTheirCuts)
{
    struct Case
    {
        const char* what;
        int32_t got, want;
    };
    const Case cases[] = {
        {"PercentOf 29/100", PercentOf(29, 100), 28},
        {"PercentOf 5/0", PercentOf(5, 0), 0},
        {"PercentOf 0/5", PercentOf(0, 5), 0},
        {"PercentOf 7/5", PercentOf(7, 5), 100},
        {"ramp mirror above", RampPercent(11, 10, 10), 0},
        {"ramp mirror at", RampPercent(10, 10, 10), 100},
        {"ramp mirror inside", RampPercent(15, 20, 10), 50},
        {"ramp short", RampPercentShort(15, 10, 20), 50},
        {"ramp real", RampPercentReal(12.5, 10, 20), 25},
        {"ScaleDown 50/120", ScaleDown(50, 120), -10},
        {"ScaleDown 50/20", ScaleDown(50, 20), 40},
        {"ScaleByShare", ScaleByShare(200, 50, 40), 160},
        {"ReducePercent", ReducePercent(200, 150), -100},
        {"excess below", ExcessPercent(5, 10, 20, 10), 50},
        {"excess inside", RangeDeviationPercent(15, 10, 20, 10), 0},
        {"excess capped", ExcessPercent(100, 10, 20, 10), 100},
        {"excess d 0", ExcessPercent(21, 10, 20, 0), 100},
        {"PercentClamped", PercentClamped(-300, 100), -100},
        {"PercentClamped over 0", PercentClamped(3, 0), 100},
        {"ScaledPercentOf", ScaledPercentOf(50, 100, 30), 30},
        {"ScaledPercentOf over 0", ScaledPercentOf(0, 100, 30), 30},
        {"SizePercent", SizePercent(1, 3), 33},
        {"DiscArea", DiscArea(2), 12},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ParserValueHelpers, SingleBitIndex16AndPenKinds)
{
    struct Case
    {
        uint16_t w;
        bool single;
        int index;
    };
    const Case cases[] = {
        {0, false, 0}, {1, true, 1}, {0x80, true, 8}, {0x100, true, 9}, {0x6, false, 0},
        {0x400, true, 10}, {0x8000, true, 15}, {0x600, false, 9},
    };
    for (const Case& c : cases)
    {
        int index = 0;
        EXPECT_EQ(SingleBitIndex16(c.w, &index), c.single) << c.w;
        if (c.single || c.w > 256)
        {
            EXPECT_EQ(index, c.index) << c.w;
        }
    }
    EXPECT_FALSE(SingleBitIndex16(0x201, nullptr));
    for (uint32_t w : {0x00000000u, 0xc0000000u, 0xc0001234u, 0x3fffffffu})
        EXPECT_FALSE(HNPIsPenKind4(w) || HNPIsPenKind5(w)) << w;
    EXPECT_TRUE(HNPIsPenKind5(0x40000000u));
    EXPECT_TRUE(HNPIsPenKind4(0x80000000u));
}

TEST(ParserValueHelpers, RectangleTestsAndGrowing)
{
    TSRect u;
    u.ResetForUnion();
    EXPECT_FALSE(u.HasContent());
    EXPECT_TRUE(u.IsUnset());
    u.Include(TSPoint{5, 7});
    EXPECT_TRUE(u.HasContent());
    EXPECT_FALSE(u.IsUnset());
    const TSRect r{10, 20, 30, 60};
    struct Case
    {
        const char* what;
        bool got, want;
    };
    const Case cases[] = {
        {"spans the right side", r.SpansX(30), true},     {"contains x up to the right", r.ContainsX(30), false},
        {"contains the left", r.ContainsX(10), true},     {"contains y below the bottom", r.ContainsY(59), true},
        {"the bottom row is out", r.ContainsY(60), false},
        {"a margin reaches out", r.ContainsPointWithMargin(TSPoint{31, 61}, 2), true},
        {"not past the margin", r.ContainsPointWithMargin(TSPoint{32, 20}, 2), false},
        {"inner with margins", TSRect::ContainsWithMargins(r, TSRect{12, 25, 28, 55}, 2, 5), true},
        {"inner too near the side", TSRect::ContainsWithMargins(r, TSRect{11, 25, 28, 55}, 2, 5), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    TSRect g = r;
    EXPECT_EQ(g.WidenX(15, 40), (TSRect{10, 20, 40, 60}));
    EXPECT_EQ(g.LowerTop(25).RaiseBottom(70), (TSRect{10, 20, 40, 70}));
    EXPECT_EQ(g.Inflate(1).GrowX(2).GrowVertically(-3), (TSRect{7, 22, 43, 68}));
    EXPECT_EQ(g.Translate(TSPoint{-7, 2}), (TSRect{0, 24, 36, 70}));
    EXPECT_EQ(TSRect::AroundPoint(TSPoint{5, 5}, 2), (TSRect{3, 3, 7, 7}));
    EXPECT_EQ(r.LargerSide(), 40);
    EXPECT_EQ(r.GetSize(), TDim<int>(20, 40));
    TSPoint out[2];
    TSRect::ToRotatedPoints(r, 100, out);
    EXPECT_EQ(out[0], (TSPoint{20, 70}));
    EXPECT_EQ(out[1], (TSPoint{60, 90}));
}

TEST(ParserValueHelpers, PairsPointsAndSmallArithmetic)
{
    const TDim<int> a(7, -9), b(2, 4);
    EXPECT_EQ(a - b, TDim<int>(5, -13));
    EXPECT_EQ(a * b, TDim<int>(14, -36));
    EXPECT_EQ(a.Quotient(b), TDim<int>(3, -2));  // truncated toward zero
    EXPECT_TRUE(a != b);
    double exact = 0;
    EXPECT_EQ(TDim<int>(3, 4).Diagonal(&exact), 5);
    EXPECT_EQ(TDim<int>(1, 1).Diagonal(&exact), 1);
    EXPECT_DOUBLE_EQ(exact, std::sqrt(2.0));
    EXPECT_EQ(TSPoint::Distance(TSPoint{0, 0}, TSPoint{2, 3}, &exact), 3);
    EXPECT_DOUBLE_EQ(exact, std::sqrt(13.0));
    EXPECT_EQ(TSPoint::DivideBy(TSPoint{7, -7}, 2.0), (TSPoint{3, -3}));
    int16_t s = 3, t = -4;
    SwapShort(s, t);
    EXPECT_EQ(s, -4);
    EXPECT_EQ(t, 3);
    EXPECT_EQ(AbsInt(-6), 6);
    const int32_t field = 12;
    EXPECT_EQ(MaxIntAt(&field, 9), 12);
    EXPECT_EQ(MinIntField(50, TSRect{0, 0, 30, 1}), 30);
    int32_t y = -3;
    EXPECT_FALSE(ClampRowBottom(y));
    EXPECT_EQ(y, 0);
    EXPECT_TRUE(ClampRowBottom(y));
}
