// Automatic stem directions of beam groups and lone notes.
#include "score/StemDirections.h"

#include "PitchTestItems.h"
#include "StreamBuilder.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

using namespace pitchtest;

namespace {

// Bit 0x20 of a note's byte 4 is set when the stem points down.
bool StemDown(const Bytes& s, int32_t offset) { return s[offset + 4] & 0x20; }

void Set(Bytes& s, int32_t offset) { SetBeamGroupStemDirection(s.data(), int32_t(s.size()), offset); }

TEST(StemDirections, LoneNoteFollowsItsHeads)
{
    struct Row { std::vector<uint8_t> heads; int value; bool startDown; bool down; };
    // A mean of 15 gives stem up, 16 stem down. The first four rows start the wrong way round, so
    // a call that did nothing would fail.
    const Row rows[] = {
        {{Head(15)}, 5, true, false},
        {{Head(16)}, 5, false, true},
        {{Head(10), Head(21)}, 5, true, false},   // mean 15
        {{Head(10), Head(22)}, 6, false, true},   // mean 16, half note
        {{Head(30)}, 7, false, false},            // whole notes and longer are left alone
        {{Head(2)}, 7, true, true},
    };
    for (const Row& r : rows) {
        std::vector<int32_t> at;
        Bytes s = Stream({Bar(), Note({.heads = r.heads, .value = r.value, .down = r.startDown}), Bar()}, &at);
        Set(s, at[1]);
        EXPECT_EQ(StemDown(s, at[1]), r.down) << int(r.heads[0]) << " value " << r.value;
    }
}

// Heads shift by 32 before the mean is compared: placement 2 adds, placement 1 subtracts.
// Unshifted, head 0 would give stem up and head 31 stem down.
TEST(StemDirections, NeighbouringStaffHeadsCountFromThatStaff)
{
    std::vector<int32_t> at;
    Bytes s = Stream({Note({.heads = {Head(0)}, .placement = 2})}, &at);
    Set(s, 0);
    EXPECT_TRUE(StemDown(s, 0));   // 0 + 32
    s = Stream({Note({.heads = {Head(31)}, .down = true, .placement = 1})});
    Set(s, 0);
    EXPECT_FALSE(StemDown(s, 0));  // 31 - 32
}

// Head 25 alone would turn the stem down, so the unchanged bytes show that a second voice in the
// bar stops the call. The search for voices ends at the bar line.
TEST(StemDirections, TwoVoicesInTheBarKeepTheirStems)
{
    std::vector<int32_t> at;
    Bytes s = Stream({Bar(), Note({.heads = {Head(25)}, .voice = 0}), Note({.heads = {Head(5)}, .voice = 1}), Bar(),
                      Note({.heads = {Head(25)}, .voice = 0})},
                     &at);
    const Bytes before = s;
    Set(s, at[1]);
    Set(s, at[2]);
    EXPECT_EQ(s, before);
    Set(s, at[4]);   // the next bar has one voice
    EXPECT_TRUE(StemDown(s, at[4]));
}

TEST(StemDirections, BeamGroupIsSetAsAWholeFromItsFirstNote)
{
    // An unbeamed eighth low down, then a group of three high up; the group's own mean decides.
    std::vector<int32_t> at;
    // With the unbeamed note counted in, the mean would be (1 + 3 * 18) / 4 = 13.75 and the stems
    // would stay up; the group alone has 18.
    Bytes s = Stream({Bar(), Note({.heads = {Head(1)}, .value = 4}),
                      Note({.heads = {Head(18)}, .value = 4, .beamed = true, .beamStart = true}),
                      Note({.heads = {Head(18)}, .value = 3, .beamed = true}),
                      Bytes{0x96, 0x01, 0x00, 0x00, 0x00},   // a kind-2 spanner of voice 0 inside the group
                      Note({.heads = {Head(18)}, .value = 4, .beamed = true}), Bar()},
                     &at);
    Set(s, at[5]);
    EXPECT_FALSE(StemDown(s, at[1]));
    EXPECT_TRUE(StemDown(s, at[2]));
    EXPECT_TRUE(StemDown(s, at[3]));
    EXPECT_TRUE(StemDown(s, at[5]));
    // The spanner's bit 0x80 follows its group: set for stems down, cleared for up.
    EXPECT_TRUE(s[at[4] + 4] & 0x80);
    // Moved low, the group flips back and so does the spanner's bit.
    s[at[2] + 5] = s[at[3] + 5] = s[at[5] + 5] = Head(8);
    Set(s, at[3]);
    EXPECT_FALSE(StemDown(s, at[2]) || StemDown(s, at[3]) || StemDown(s, at[5]));
    EXPECT_FALSE(s[at[4] + 4] & 0x80);
}

TEST(StemDirections, NeighbouringGroupsAreSetApart)
{
    std::vector<int32_t> at;
    // Just the beam start of the third note parts the groups. Taken together, their mean of (4 + 4
    // + 28 + 28) / 4 = 16 would turn the first group down as well.
    Bytes s = Stream({Note({.heads = {Head(4)}, .value = 4, .beamed = true, .beamStart = true}),
                      Note({.heads = {Head(4)}, .value = 4, .beamed = true}),
                      Note({.heads = {Head(28)}, .value = 4, .beamed = true, .beamStart = true}),
                      Note({.heads = {Head(28)}, .value = 4, .beamed = true})},
                     &at);
    Set(s, at[0]);
    Set(s, at[3]);
    EXPECT_FALSE(StemDown(s, at[0]) || StemDown(s, at[1]));
    EXPECT_TRUE(StemDown(s, at[2]) && StemDown(s, at[3]));
}

TEST(StemDirections, OnlyTheFirstItemsOfASystemAreConsidered)
{
    Bytes s = SystemBreak();
    for (int i = 0; i < 300; ++i) {
        const Bytes n = Note({.heads = {Head(28)}, .value = 5});
        s.insert(s.end(), n.begin(), n.end());
    }
    // The break takes one byte and each note six, so these are the 256th and 257th notes, at 1531
    // and 1537. The 257th lies past the considered items and keeps its stem despite its high head.
    const int32_t inside = 1 + 255 * 6, beyond = 1 + 256 * 6;
    Set(s, inside);
    Set(s, beyond);
    EXPECT_TRUE(StemDown(s, inside));
    EXPECT_FALSE(StemDown(s, beyond));
    // A later system break starts a new list.
    Bytes t = Stream({SystemBreak(), s});
    Set(t, 1 + beyond);
    EXPECT_FALSE(StemDown(t, 1 + beyond));
    Bytes u = Stream({Note({.heads = {Head(28)}}), SystemBreak(), Note({.heads = {Head(28)}})});
    Set(u, 7);
    EXPECT_TRUE(StemDown(u, 7));
}

TEST(StemDirections, OffsetsInsideAnItemOrPastTheEndAreIgnored)
{
    Bytes s = Stream({Note({.heads = {Head(28)}}), Note({.heads = {Head(28)}})});
    const Bytes before = s;
    Set(s, 3);
    Set(s, int32_t(s.size()));
    // The second note covers bytes 6 to 11, so a length of 8 cuts it off and nothing may be
    // written.
    SetBeamGroupStemDirection(s.data(), 8, 6);   // the note runs past the stated length
    EXPECT_EQ(s, before);
}

class StemDirectionsOfStaff : public ::testing::Test {
protected:
    void TearDown() override
    {
        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
    }
};

TEST_F(StemDirectionsOfStaff, EveryNoteFromTheOffset)
{
    const Bytes s = Stream({Note({.heads = {Head(28)}}), Bar(), Note({.heads = {Head(28)}}), Bar(),
                            Note({.heads = {Head(2)}, .down = true})});
    SetScoreStream(3, s);
    // The notes start at 0, 7 and 14. The first has a high head but lies before the offset, so it
    // keeps its stem.
    SetStemDirectionsFrom(3, 7);
    const uint8_t* d = StaveStreamTable.data[3];
    EXPECT_FALSE(d[4] & 0x20);
    EXPECT_TRUE(d[7 + 4] & 0x20);
    EXPECT_FALSE(d[14 + 4] & 0x20);

    SetScoreStream(4, s);
    // A tab staff is skipped as a whole; otherwise all three notes would change from offset 0.
    StaffIsTab[4] = 1;
    SetStemDirectionsFrom(4, 0);
    EXPECT_TRUE(std::equal(s.begin(), s.end(), StaveStreamTable.data[4]));
}

} // namespace
