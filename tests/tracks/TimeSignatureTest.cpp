/*
 * Checks how a time signature divides into beats and smaller parts, by building one for each table
 * row and comparing its answers with that row.
 */
#include "tracks/TimeSignature.h"

#include <gtest/gtest.h>

TEST(TimeSignature, DivisionsByTheTables)
{
    struct Row {
        int numerator, denominator;
        int beats, halfBarGroups;
        bool compound, regular;
        int level0, level1, level2;
    };
    // The 6/8 row has two compound beats, hence 2 parts at level 0 and 3 at level 1; 5/4 gives 0
    // at both. An irregular meter can still divide: 3/16 gives 3, 2, 2.
    const Row rows[] = {
        {4, 4, 4, 2, false, true, 2, 2, 2},  {3, 4, 3, 1, false, true, 3, 2, 2},
        {6, 8, 2, 1, true, true, 2, 3, 2},   {9, 8, 3, 1, true, true, 3, 3, 2},
        {12, 8, 4, 2, true, true, 2, 2, 3},  {5, 4, 5, 0, false, false, 0, 0, 2},
        {7, 8, 7, 0, false, false, 0, 0, 2}, {2, 2, 2, 1, false, true, 2, 2, 2},
        {3, 16, 3, 1, false, false, 3, 2, 2}, {13, 8, 13, 0, false, false, 0, 0, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.numerator << "/" << r.denominator);
        TimeSignature t(r.numerator, r.denominator);
        EXPECT_EQ(t.beatCount(), r.beats);
        EXPECT_EQ(t.halfBarGroups(), r.halfBarGroups);
        EXPECT_EQ(t.isCompound(), r.compound);
        EXPECT_EQ(t.isRegular(), r.regular);
        EXPECT_EQ(t.divisionParts(0), r.level0);
        EXPECT_EQ(t.divisionParts(1), r.level1);
        EXPECT_EQ(t.divisionParts(2), r.level2);
        EXPECT_EQ(t.divisionParts(3), 2);
    }
    // With no grouping to report, 13/8 answers 0.
    TimeSignature odd(13, 8);
    EXPECT_EQ(odd.beatGroups(), 0);
    EXPECT_EQ(odd.beatSubdivision(), 0);
}
