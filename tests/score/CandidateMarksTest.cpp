// Marks of note candidates: the accepted codes, the full list, the boxes and the grades.
#include "score/CandidateMarks.h"

#include <gtest/gtest.h>

namespace {

// Stand-in engine: an object's box is built from its key, its cost is the key's high half.
void ObjectBox(uint64_t key, int32_t box[4])
{
    // Four consecutive values let a test tell the sides apart: a low half of 10 gives 10, 11, 12,
    // 13, so left is 10 and bottom 13.
    const int32_t k = int32_t(key & 0xFFFF);
    box[0] = k;
    box[1] = k + 1;
    box[2] = k + 2;
    box[3] = k + 3;
}
int32_t ObjectCost(uint64_t key)
{
    return int32_t(key >> 32);
}
void GroupBox(const uint64_t* keys, int32_t, int32_t box[4])
{
    // The sum shows that both keys reached the group call: low halves 20 and 30 give a left side
    // of 50, and the high halves are masked off.
    ObjectBox(keys[0] + keys[1], box);
}
int32_t GroupCost(const uint64_t* keys, int32_t)
{
    // Reads the second key, where the first would serve a one-symbol note.
    return ObjectCost(keys[1]);
}
int32_t Confidence(int32_t cost)
{
    return cost;   // the tests give the confidence as the cost
}

class CandidateMarksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sources outlast a single test, so TearDown installs an empty set again.
        InstallNoteCandidateMarkSources({ObjectBox, ObjectCost, GroupBox, GroupCost, Confidence});
        // Set on list 1 alone, so the mark's staff index of 3 must come from the list it was added
        // to.
        candidates[1].staffIndex = 3;
        chord.noteKeys = noteKeys;
        chord.noteCount = 2;
        chord.markKeys = markKeys;
        // One key more than the ten marks a list takes, so the eleventh mark is refused for want
        // of room and not for want of a key.
        chord.markCount = 11;
    }
    void TearDown() override { InstallNoteCandidateMarkSources({}); }
    NoteCandidateMarkList candidates[2];
    // The high half serves as cost and so as confidence: 93 leads to grade 2, 50 to grade 5. The
    // first note has one symbol and fills its second place with 0xFFFFFFFF.
    uint64_t noteKeys[2][2] = {{(93ull << 32) | 10, 0xFFFFFFFFull}, {(50ull << 32) | 20, (50ull << 32) | 30}};
    uint64_t markKeys[11] = {(93ull << 32) | 100, (50ull << 32) | 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100};
    NoteCandidateChord chord;
};

TEST_F(CandidateMarksTest, ANoteSymbolTakesItsBoxAndAGradeFromItsConfidence)
{
    ASSERT_TRUE(AddNoteCandidateMark(128, candidates, 1, chord, 0));   // one symbol
    ASSERT_TRUE(AddNoteCandidateMark(134, candidates, 1, chord, 1));   // two symbols
    const NoteCandidateMarkList& list = candidates[1];
    ASSERT_EQ(list.markCount, 2);
    EXPECT_EQ(list.marks[0].left, 10);
    EXPECT_EQ(list.marks[0].bottom, 13);
    EXPECT_EQ(list.marks[0].grade, 2);   // confidence 93
    EXPECT_EQ(list.marks[0].staffIndex, 3);
    EXPECT_EQ(list.marks[0].confidence, 100);
    EXPECT_EQ(list.marks[1].left, 50);   // the group's box
    EXPECT_EQ(list.marks[1].grade, 5);   // confidence 50
    EXPECT_EQ(list.marks[1].code, 134);
}

TEST_F(CandidateMarksTest, ChordMarksTakeTheirKeysInTurn)
{
    // 0x90 and 0x9F are the two ends of the accepted chord codes; 0x8F and 0xA0 just outside are
    // refused below.
    ASSERT_TRUE(AddNoteCandidateMark(0x90, candidates, 0, chord, 0));
    ASSERT_TRUE(AddNoteCandidateMark(0x9F, candidates, 0, chord, 0));
    EXPECT_EQ(candidates[0].marks[0].left, 100);
    EXPECT_EQ(candidates[0].marks[0].grade, 2);
    EXPECT_EQ(candidates[0].marks[1].left, 200);
    EXPECT_EQ(candidates[0].marks[1].grade, 5);
}

TEST_F(CandidateMarksTest, OtherCodesAndAnEleventhMarkAreRefused)
{
    for (int code : {0x8F, 0xA0, 135, 127, -1})
        EXPECT_FALSE(AddNoteCandidateMark(code, candidates, 0, chord, 0)) << code;
    EXPECT_EQ(candidates[0].markCount, 0);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(AddNoteCandidateMark(0x91, candidates, 0, chord, 0));
    // Copied before the refused calls, to show that they do not write over the tenth mark.
    const NoteCandidateMark last = candidates[0].marks[9];
    EXPECT_FALSE(AddNoteCandidateMark(0x91, candidates, 0, chord, 0));
    EXPECT_FALSE(AddNoteCandidateMark(128, candidates, 0, chord, 0));
    EXPECT_EQ(candidates[0].markCount, 10);
    EXPECT_EQ(candidates[0].marks[9].left, last.left);
    // List 1 is still empty here, so the refusal comes from note 5 of a chord with two notes.
    EXPECT_FALSE(AddNoteCandidateMark(128, candidates, 1, chord, 5));   // no such note
}

} // namespace
