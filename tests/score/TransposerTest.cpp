// The transposer over a staff's stream: full and chord-only modes, clefs that stop it, TAB staves
// and failures that leave earlier rewrites in place.
#include "score/Transposer.h"

#include "PitchTestItems.h"
#include "StreamBuilder.h"
#include "export/ExportError.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

using namespace pitchtest;

namespace {

const CInterval MajorSecond(1, 0, 0);

class Transposer : public ::testing::Test {
protected:
    static constexpr int Staff = 2;
    void SetUp() override
    {
        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
        AttachPageStreamTables();
        OutputPageData.staffCount = 4;
        for (int s = 0; s < 4; ++s)
            StaffLineCount[s] = 5;
    }
    void TearDown() override
    {
        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
        OutputPageData.staffCount = 0;
    }
    void Load(std::initializer_list<Bytes> items)
    {
        offsets.clear();
        Bytes s = Stream(items, &offsets);
        s.push_back(0x90);
        SetScoreStream(Staff, s);
    }
    void Run(const CInterval& interval, bool chordOnly)
    {
        CTransposer t(interval);
        t.Start(StaveStreamTable.data[Staff], Staff);
        t.Transpose(chordOnly);
    }
    const uint8_t* At(int item) const { return StaveStreamTable.data[Staff] + offsets[item]; }
    int Root(int item) const
    {
        ChordSymbolPayload c;
        DecodeChordSymbolPayload(At(item) + 3, c);
        return c.root;
    }
    int Bass(int item) const
    {
        ChordSymbolPayload c;
        DecodeChordSymbolPayload(At(item) + 3, c);
        return c.bass;
    }
    std::vector<int32_t> offsets;
};

TEST_F(Transposer, FullModeMovesKeysNotesAndChords)
{
    Load({Clef(1), Key(1), Note({.heads = {Head(20)}}), ChordItem(0, 6), Bar(), Note({.heads = {Head(13, 1)}})});
    Run(MajorSecond, false);
    EXPECT_EQ(At(1)[0], Key(3)[0]);     // G major to A major
    EXPECT_EQ(At(2)[5], Head(21));      // F (sharp by the key) to G (sharp by the key)
    EXPECT_EQ(Root(3), 3);              // C/E to D/F#
    EXPECT_EQ(Bass(3), 8);
    EXPECT_EQ(At(5)[5], Head(14, 1));   // F natural to G natural, still shown
}

TEST_F(Transposer, ChordOnlyModeLeavesNotesAndKeys)
{
    Load({Clef(1), Key(1), Note({.heads = {Head(20)}}), ChordItem(0, 0)});
    Run(MajorSecond, true);
    EXPECT_EQ(At(1)[0], Key(1)[0]);
    EXPECT_EQ(At(2)[5], Head(20));
    EXPECT_EQ(Root(3), 3);
    EXPECT_EQ(Bass(3), 3);
}

TEST_F(Transposer, WithoutAKeySignatureAccidentalsAreShown)
{
    Load({Clef(1), Note({.heads = {Head(12), Head(10)}})});
    Run(MajorSecond, false);
    EXPECT_EQ(At(1)[5], Head(13, 2));   // E to F sharp
    EXPECT_EQ(At(1)[6], Head(11));      // C to D
}

TEST_F(Transposer, APercussionClefStopsItUntilThePitchedClef)
{
    Load({Clef(10), ChordItem(0, 0), Note({.heads = {Head(12)}}), Clef(7), ChordItem(0, 0), Note({.heads = {Head(12)}})});
    Run(MajorSecond, false);
    EXPECT_EQ(Root(1), 0);
    EXPECT_EQ(At(2)[5], Head(12));
    EXPECT_EQ(Root(4), 3);
    EXPECT_EQ(At(5)[5], Head(13));      // bass clef: G to A
}

TEST_F(Transposer, ReadsPastSystemAndPageBreaks)
{
    Load({Clef(1), ChordItem(0, 0), SystemBreak(), Clef(1), ChordItem(7, 7), Bytes{0x88}, ChordItem(10, 10)});
    Run(MajorSecond, true);
    EXPECT_EQ(Root(1), 3);
    EXPECT_EQ(Root(4), 10);
    EXPECT_EQ(Root(6), 13);
}

TEST_F(Transposer, TabChordsAreRefingeredOnce)
{
    StaffIsTab[Staff] = 1;
    StaffLineCount[Staff] = 6;
    // Strings 0, 3 and 5; the open low string falls below the lowest pitch and drops out.
    Load({Clef(8), Bytes{0x1C, 0x14, 0, 0, 0, 0x00, 0x62, 0xA2}, ChordItem(0, 0)});
    const int32_t before = StaveStreamTable.lengths[Staff];
    Run(CInterval(-1, 1, 0), true);   // down a minor second
    EXPECT_EQ(StaveStreamTable.lengths[Staff], before - 1);
    const uint8_t* chord = At(1);
    EXPECT_EQ(chord[0] >> 3, 2);
    EXPECT_EQ(chord[5], 0x61);
    EXPECT_EQ(chord[6], 0xA1);
    // The chord symbol after it, now one byte earlier, is transposed once: C to B.
    ChordSymbolPayload c;
    DecodeChordSymbolPayload(chord + 7 + 3, c);
    EXPECT_EQ(c.root, 16);
    StaffIsTab[Staff] = 0;
}

TEST_F(Transposer, AFailureLeavesEarlierRewritesInPlace)
{
    // A diagram whose notes no string shift can hold without a negative fret... is hard to make
    // from diagram values, so the failure here is a chord code the target spelling cannot have.
    Load({Clef(1), ChordItem(0, 0), ChordItem(17, 17)});
    EXPECT_THROW(Run(MajorSecond, true), CNiffWriterError);
    EXPECT_EQ(Root(1), 3);
    CTransposer t(MajorSecond);
    EXPECT_THROW(t.Start(StaveStreamTable.data[Staff], 9), CNiffWriterError);
}

TEST_F(Transposer, ClefOffsets)
{
    CTransposer t(MajorSecond);
    EXPECT_EQ(t.ClefOffset(), -10);
    t.OnClef(2, 6, 0);
    EXPECT_EQ(t.ClefOffset(), -22);
    t.OnClef(3, 4, 2);
    EXPECT_EQ(t.ClefOffset(), -23);
}

} // namespace
