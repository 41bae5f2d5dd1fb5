// Joining a stem with its rivals and its head sets: the rules that decide which one stays.
#include "StaffStemFixture.h"

#include "engine/StemJoining.h"

namespace {

using StemJoiningTest = StaffStemTest;

TEST(StemJoiningScores, OneHeadMoreWinsUnlessNinetyBehind)
{
    struct Case
    {
        int16_t fitA, meanA;
        int32_t countA;
        int16_t fitB, meanB;
        int32_t countB;
        bool aWins;
    };
    const Case cases[] = {
        {50, 50, 2, 50, 50, 1, true},   // one head more
        {50, 50, 2, 100, 69, 1, true},  // B's fit and ratings 88 ahead
        {50, 50, 2, 100, 70, 1, false}, // 90 ahead: a tie, which goes to B
        {60, 60, 1, 60, 60, 1, false},  // a tie goes to B
    };
    for (const Case& c : cases)
    {
        const int16_t a = StemJoining::HeadSetScore(c.fitA, c.meanA, c.countA);
        const int16_t b = StemJoining::HeadSetScore(c.fitB, c.meanB, c.countB);
        EXPECT_EQ(a > b, c.aWins) << c.fitB << " " << c.meanB;
    }
}

TEST_F(StemJoiningTest, AnEmptyHeadSetLoses)
{
    Build({{5, 5, 26}});
    TpHeadConstructVector empty, other;
    TpHeadConstructVector full(*stem);
    THeadCandidate k;
    k.region = region, k.position = 5, k.anchor = TSPoint{kStemX + 12, Y(5)}, k.size = 50, k.staffId = 0;
    k.headFlags = 0x12, k.kindByte = 1, k.width = 26;
    ASSERT_TRUE(NoteHeads::TryCandidate(*stem, full, k));
    EXPECT_EQ(StemJoining::ChooseHeads(*stem, &empty, &full, false), &full);
    EXPECT_EQ(StemJoining::ChooseHeads(*stem, &full, &empty, false), &full);
    EXPECT_EQ(StemJoining::ChooseHeads(*stem, &empty, &other, false), nullptr);
    // Against itself the second set wins, and its heads the first also holds are marked.
    TpHeadConstructVector same(full);
    EXPECT_EQ(StemJoining::ChooseHeads(*stem, &full, &same, true), &same);
    EXPECT_TRUE(full[0]->headFlags & 0x4);
    full.Clear();
}

TEST_F(StemJoiningTest, AWithdrawnStemIsOutAndATieKeepsTheFirst)
{
    Build({{5, 5, 26}});
    TStemConstruct a(*stem), b(*stem);
    struct Case
    {
        uint32_t flagsA, flagsB;
        int expected;  // 0 a, 1 b, 2 none
    };
    const Case cases[] = {{0, 0, 0}, {0x2000, 0, 1}, {0, 0x2000, 0}, {0x2000, 0x2000, 2}};
    for (const Case& c : cases)
    {
        a.flags = c.flagsA, b.flags = c.flagsB;
        TStemConstruct* expected = c.expected == 0 ? &a : c.expected == 1 ? &b : nullptr;
        EXPECT_EQ(StemJoining::PreferStem(&a, &b), expected) << c.flagsA << " " << c.flagsB;
    }
}

}  // namespace
