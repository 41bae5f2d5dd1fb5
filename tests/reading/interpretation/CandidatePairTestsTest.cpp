// Pair tests of note candidates, stem ends in a box and the slant tables.
#include "reading/interpretation/CandidatePairTests.h"
#include "reading/interpretation/StaffGeometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pins down the limits within which two note heads count as sharing a stem or a stem end falls
// into a box, and the values of the slant tables. Head builds a candidate 20 pixels wide, so a
// right-hand stem stands at left plus 20. The pair tests set StaffUnit to 2 after the reset, which
// turns limits given in units into pixel counts, and they ask about their table pairs in both
// orders.
TNoteCandidate Head(int16_t left, int16_t position, uint8_t stemOnRight = 0)
{
    TNoteCandidate c{};
    c.left = left, c.right = int16_t(left + 20);
    c.position = position;
    c.stemOnRight = stemOnRight;
    c.headCode = kHeadBlack;
    c.spaceHeight = 20;
    return c;
}

TEST(CandidatePairs, HeadsOnOneStem)
{
    ResetInterpretationScale();
    Interpretation().StaffUnit = 2;
    // The limit of 2 units is 4 pixels: a right edge at 120 still meets a left edge at 124 but not
    // one at 125, and left edges with stems on the same side may differ by 4 but not by 5.
    const struct { int16_t leftA, posA; uint8_t sideA; int16_t leftB, posB; uint8_t sideB; bool one; } cases[] = {
        {100, 12, 1, 118, 13, 0, true},    // a second apart, stems facing, 2 px gap
        {100, 12, 1, 124, 13, 0, true},    // right x 120 within 2u of 124
        {100, 12, 1, 125, 13, 0, false},
        {100, 12, 0, 118, 13, 1, false},   // stems turned away
        {100, 12, 1, 104, 14, 1, true},    // same side, left x 4 apart
        {100, 12, 1, 105, 14, 1, false},
    };
    for (const auto& c : cases) {
        std::vector<TNoteCandidate> v = {Head(c.leftA, c.posA, c.sideA), Head(c.leftB, c.posB, c.sideB)};
        EXPECT_EQ(HeadsOnOneStem(v.data(), nullptr, 0, 0, 0, 1), c.one) << c.leftB;
        EXPECT_EQ(HeadsOnOneStem(v.data(), nullptr, 0, 0, 1, 0), c.one) << c.leftB;
        v[1].staffNumber = 1;
        EXPECT_FALSE(HeadsOnOneStem(v.data(), nullptr, 0, 0, 0, 1));
    }
}

TEST(CandidatePairs, ClassifyHeadPair)
{
    ResetInterpretationScale();
    Interpretation().StaffUnit = 2;
    enum { UL, UR, DL, DR };
    // For a shared stem the result depends on the order: 3 when the right-hand head is given
    // second, 2 when it is given first. Aligned heads give 1 both ways. In the last row the stems
    // stand on the outer sides, at x 100 and 138, so nothing is shared.
    const struct { int16_t rightLeft; int slotL, slotR; int32_t forward, backward; } cases[] = {
        {104, UR, UR, 1, 1},     // aligned and close
        {106, UR, UR, 0, 0},     // aligned, 3u apart
        {118, UR, UL, 3, 2},     // one shared stem: 3 when j is not left of i
        {124, DR, DL, 3, 2},
        {125, DR, DL, 0, 0},
        {118, UL, UR, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<TNoteCandidate> v = {Head(100, 12), Head(c.rightLeft, 13)};
        v[0].stemLength[c.slotL] = 3;
        v[1].stemLength[c.slotR] = 3;
        EXPECT_EQ(ClassifyHeadPair(v.data(), nullptr, 0, 0, 0, 1), c.forward) << c.rightLeft;
        EXPECT_EQ(ClassifyHeadPair(v.data(), nullptr, 0, 0, 1, 0), c.backward) << c.rightLeft;
    }
    // A whole note without any stem pairs with anything near.
    std::vector<TNoteCandidate> v = {Head(100, 12), Head(118, 13)};
    v[1].headCode = kHeadWhole;
    EXPECT_EQ(ClassifyHeadPair(v.data(), nullptr, 0, 0, 0, 1), 3);
    v[1].staffNumber = 2;
    EXPECT_EQ(ClassifyHeadPair(v.data(), nullptr, 0, 0, 0, 1), 0);
}

TEST(CandidatePairs, StemEndInBox)
{
    TNoteCandidate c = Head(100, 12, 1);
    c.stageWord1 = 40, c.stageWord2 = 50;   // the lines at the stem end
    c.valueByBeams = 1;
    // The stem stands at x 120 for side 1 and at x 100 for side 0. Without rightOnly the region
    // lies to its left, so a box from 119 counts and one from 120 does not. With it the region
    // lies to the right, and for side 0 a box from 181 is too far away.
    const struct { uint8_t side, rightOnly; int32_t left, right; bool inside; } cases[] = {
        {1, 0, 41, 45, true}, {1, 0, 35, 40, false}, {1, 0, 119, 130, true}, {1, 0, 120, 130, false},
        {1, 1, 110, 119, false}, {1, 1, 119, 121, true},
        {0, 0, 41, 45, true}, {0, 0, 100, 110, false}, {0, 1, 100, 110, true}, {0, 1, 181, 190, false},
    };
    for (const auto& k : cases) {
        c.stemOnRight = k.side;
        c.valueBySecondCount = k.rightOnly;
        EXPECT_EQ(StemEndInBox(&c, 1, k.left, 45, k.right, 46, 0, true), k.inside) << int(k.side) << " " << k.left;
    }
    // The loop ends with side 0 and rightOnly 1, so both fields are put back before the remaining
    // conditions are tested one by one.
    c.stemOnRight = 1, c.valueBySecondCount = 0;
    EXPECT_FALSE(StemEndInBox(&c, 1, 41, 50, 45, 60, 0, false));   // below the lines
    EXPECT_FALSE(StemEndInBox(&c, 1, 41, 45, 45, 46, 1, false));   // kind 5 beyond 5 - 1
    c.valueByBeams = 0;
    EXPECT_FALSE(StemEndInBox(&c, 1, 41, 45, 45, 46, 0, true));
    c.doubt = 6;
    EXPECT_FALSE(StemEndInBox(&c, 1, 41, 45, 45, 46, 0, false));
}

TEST(CandidatePairs, SlantTables)
{
    // The tables are filled at run time, so this call has to come before any entry is read.
    InitSlantTables();
    EXPECT_EQ(StemSlantTable[0].slope, -3955);
    EXPECT_EQ(StemSlantTable[11].slope, 0);
    EXPECT_EQ(StemSlantTable[22].slope, 3955);
    EXPECT_DOUBLE_EQ(StemSlantTable[0].radians, -0.7679448708775051);
    // Element n holds the offset after n units along the slant, n times the cosine or sine; the
    // level entry gives 13 and 0.
    EXPECT_NEAR(StemSlantTable[11].dx[13], 13.0, 1e-12);
    EXPECT_NEAR(StemSlantTable[11].dy[13], 0.0, 1e-12);
    EXPECT_NEAR(StemSlantTable[22].dy[1], 0.6946583704589973, 1e-12);   // sin 44 degrees
    EXPECT_NEAR(SteepSlantTable[0].dy[6], 6 * 0.6156614753256583, 1e-12);   // sin 38 degrees
    EXPECT_DOUBLE_EQ(SteepSlantTable[3].dyNegated[2], -SteepSlantTable[3].dy[2]);
    EXPECT_DOUBLE_EQ(SteepSlantTable[2].dxAgain[5], SteepSlantTable[2].dx[5]);
}

}  // namespace
