// The spelling table by key, steps with clefs and octaves, key-scale tests and transposed notes.
#include "score/PitchSpelling.h"

#include <gtest/gtest.h>

namespace {

TEST(PitchSpelling, SpellingTableByKey)
{
    // pitch class, key, step within the block (A = 8 ... G = 14, G below A = 7), accidental
    struct Row { int pc, key, step, accidental; };
    const Row rows[] = {
        {0, 0, 10, 0},  {0, 4, 9, 1},   {0, 3, 10, 0},  {0, -7, 10, 0},
        {1, 0, 10, 1},  {1, -1, 10, 1}, {1, -2, 11, -1}, {1, 5, 10, 1},
        {2, 6, 10, 2},  {2, 5, 11, 0},  {3, 0, 12, -1}, {3, 1, 11, 1},  {3, -3, 12, -1},
        {4, -5, 13, -1}, {4, -4, 12, 0}, {5, 3, 12, 1}, {5, 2, 13, 0},
        {6, -2, 13, 1}, {6, -3, 14, -1}, {6, 0, 13, 1}, {7, 5, 13, 2},  {7, 4, 14, 0},
        {8, 0, 7, 1},   {8, 2, 7, 1},   {8, -1, 8, -1}, {9, 7, 7, 2},   {9, 6, 8, 0},
        {10, 1, 9, -1}, {10, 2, 8, 1},  {10, 0, 9, -1}, {11, -4, 10, -1}, {11, -3, 9, 0},
    };
    for (const Row& r : rows) {
        const int pitch = 68 + (r.pc + 4) % 12;   // one block: pitch classes 8 .. 7 from pitch 68
        const int blockSteps = 7 * ((pitch - 8) / 12) - 28;
        EXPECT_EQ(PitchToStaffStep(pitch, r.key, 0, 0) - blockSteps, r.step) << r.pc << " key " << r.key;
        EXPECT_EQ(KeyAccidentalOfPitch(pitch, r.key), r.accidental) << r.pc << " key " << r.key;
    }
}

TEST(PitchSpelling, StepsWithClefsAndOctaves)
{
    EXPECT_EQ(PitchToStaffStep(60, 0, 0, 0), 10);
    EXPECT_EQ(PitchToStaffStep(64, 0, 2, 0), 12);
    EXPECT_EQ(PitchToStaffStep(67, 0, 1, 0), 12);
    EXPECT_EQ(PitchToStaffStep(60, 0, 8, 1), 10 + 12 + 7);
    EXPECT_EQ(PitchToStaffStep(60, 0, 4, 4), 10 + 4 - 14);
    EXPECT_EQ(PitchToStaffStep(60, 0, 9, 0), 10);   // no other clef values move the step
    EXPECT_EQ(FoldStaffStep(-1), 6);
    EXPECT_EQ(FoldStaffStep(0), 7);
    EXPECT_EQ(FoldStaffStep(33), 26);
    EXPECT_EQ(FoldStaffStep(31), 31);
    EXPECT_EQ(FoldStaffStep(1), 1);
    EXPECT_EQ(SpelledStaffStep(20, 0, 0, 0), FoldStaffStep(PitchToStaffStep(20, 0, 0, 0)));
    EXPECT_EQ(PitchToStaffStep(61, -2, 0, 0), 11);   // D flat
    EXPECT_EQ(PitchToStaffStep(61, -1, 0, 0), 10);   // C sharp
}

TEST(PitchSpelling, KeyScale)
{
    EXPECT_TRUE(IsPitchInKeyScale(60, 0, 0));
    EXPECT_FALSE(IsPitchInKeyScale(61, 1, 0));
    EXPECT_TRUE(IsPitchInKeyScale(66, 1, 1));    // F sharp in G major
    EXPECT_FALSE(IsPitchInKeyScale(65, 0, 1));   // F natural in G major
    EXPECT_TRUE(IsPitchInKeyScale(60, 0, 1));
    EXPECT_TRUE(IsPitchInKeyScale(70, -1, -1));  // B flat in F major
    EXPECT_FALSE(IsPitchInKeyScale(71, 0, -1));
    EXPECT_FALSE(IsPitchInKeyScale(63, -1, -1)); // E flat is not in F major's signature
    EXPECT_TRUE(IsPitchInKeyScale(63, -1, 9));   // beyond seven: true
}

TEST(PitchSpelling, TransposedAccidentals)
{
    // pitch, accidental, semitones, new accidental
    struct Row { int pitch, accidental, s, result; };
    const Row rows[] = {
        {61, 1, 1, 0},    // C sharp up a semitone: D natural
        {60, 0, 1, -1},   // C up a semitone goes flat-ward: D flat
        {60, 0, 2, 0},    // C up a tone: D
        {62, 0, 2, 0},
        {65, 0, 1, -1},   // F + 1: G flat
        {64, 0, 2, 1},    // E + 2: F sharp
        {60, 0, 6, 1},    // C + 6: F sharp
        {60, 0, 10, -1},  // C + 10: B flat
        {60, 0, -2, -1},  // C - 2: B flat
        {66, 1, 2, 1},    // F sharp + 2: G sharp
        {66, 1, 12, 1},   // an octave keeps it
        {70, -1, 2, 0},   // B flat + 2: C natural
        {63, -1, 1, -1},  // E flat + 1 goes flat-ward: F flat
        {64, 0, 7, 0},    // E + 7: B
        {65, 0, 6, 0},    // F + 6: B
    };
    for (const Row& r : rows)
        EXPECT_EQ(ChooseTransposedAccidental(r.pitch, r.accidental, r.s), r.result)
            << r.pitch << " " << r.accidental << " " << r.s;
}

TEST(PitchSpelling, TransposedSteps)
{
    // C (60, step 10) up a tone: D at 11; up a semitone: D flat at 11; E up 2: F sharp at 13.
    EXPECT_EQ(TransposedStaffStep(60, 0, 2, 0, 0), 11);
    EXPECT_EQ(TransposedStaffStep(60, 0, 1, 0, 0), 11);
    EXPECT_EQ(TransposedStaffStep(64, 0, 2, 0, 0), 13);
    EXPECT_EQ(TransposedStaffStep(70, -1, 2, 0, 0), 10 + 7);   // C of the next block
    EXPECT_EQ(TransposedStaffStep(20, 0, -24, 0, 0), FoldStaffStep(PitchToStaffStep(-4, 0, 0, 0)));
}

} // namespace
