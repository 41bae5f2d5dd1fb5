// Re-fingering of chord diagrams and TAB chords after a transposition.
#include "score/TransposeGuitarGrid.h"

#include "StreamBuilder.h"
#include "export/ExportError.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A six-string grid from frets per string, -1 for a string not played.
CGuitarGrid Grid(std::initializer_list<int> frets)
{
    CGuitarGrid g;
    int s = 0;
    for (int f : frets) {
        g.played[s] = f >= 0;
        // An unplayed string gets fret 0 as well, so only the played flag tells it from an open
        // string.
        g.frets[s] = f >= 0 ? f : 0;
        ++s;
    }
    return g;
}

// Sorted, so that a comparison does not depend on which string holds which note; notes of equal
// pitch stay as separate entries.
std::vector<int> Pitches(const CGuitarGrid& g)
{
    std::vector<int> p;
    for (int s = 0; s < g.stringCount; ++s)
        if (g.played[s])
            p.push_back(g.PitchOfString(s));
    std::sort(p.begin(), p.end());
    return p;
}

TEST(GuitarGrid, Costs)
{
    const CGuitarGrid a = Grid({0, 2, 4, -1, -1, -1});
    EXPECT_DOUBLE_EQ(a.SpreadCost(), 5 * 3 + 2 * 2 + 20 * 2);
    // The total adds 60 / (notes + 1) to the spread: three notes give 15 and two give 20, so fewer
    // notes cost more.
    EXPECT_DOUBLE_EQ(a.Cost(), 60.0 / 4 + a.SpreadCost());
    const CGuitarGrid b = Grid({0, -1, 4, -1, -1, -1});
    // String 1 is silent between two played strings, and the total carries 100 that the first
    // grid's lacks.
    EXPECT_DOUBLE_EQ(b.Cost(), 100 + 60.0 / 3 + 40);
    EXPECT_EQ(Grid({-1, -1, -1, -1, -1, -1}).BaseFret(), 0);
    // The window is the five frets above the base, so 9 - 5 = 4 is the lowest base that reaches
    // fret 9.
    EXPECT_EQ(Grid({7, 9, -1, -1, -1, -1}).BaseFret(), 4);
    // 10 - 5 would give 5 and put fret 2 outside the window, so the base stops just below the
    // lowest fretted note.
    EXPECT_EQ(Grid({2, 10, -1, -1, -1, -1}).BaseFret(), 1);
    // The open string does not pull the base down, and the base ends at 15 although 30 - 5 is 25.
    EXPECT_EQ(Grid({0, 30, -1, -1, -1, -1}).BaseFret(), 15);
}

TEST(GuitarGrid, HighChordsMoveAcrossStrings)
{
    // One note at fret 5 after the move plays better as the next string's open note.
    CGuitarGrid g = Grid({3, -1, -1, -1, -1, -1});
    EXPECT_EQ(g.Refinger(2), 0);
    // Pitches count semitones from the open lowest string, so fret 5 there equals string 1 played
    // open.
    EXPECT_EQ(Pitches(g), std::vector<int>{5});
    EXPECT_TRUE(g.played[1]);
    EXPECT_EQ(g.frets[1], 0);
    // An open string moved below itself goes to a lower string.
    g = Grid({-1, 0, -1, -1, -1, -1});
    EXPECT_EQ(g.Refinger(-2), 0);
    EXPECT_TRUE(g.played[0]);
    EXPECT_EQ(g.frets[0], 3);
}

TEST(GuitarGrid, RefingeredChordsArePlayableAndKeepTheirPitches)
{
    const std::vector<std::vector<int>> chords = {
        {-1, 3, 2, 0, 1, 0},   // C
        {3, 2, 0, 0, 0, 3},    // G
        {0, 2, 2, 1, 0, 0},    // E
        {-1, 0, 2, 2, 2, 0},   // A
        {1, 3, 3, 2, 1, 1},    // F barre
    };
    for (const auto& c : chords)
        for (int semitones : {-5, -2, -1, 1, 2, 3, 5, 7, 12}) {
            CGuitarGrid g;
            std::vector<int> wanted;
            for (int s = 0; s < 6; ++s) {
                g.played[s] = c[s] >= 0;
                g.frets[s] = c[s] >= 0 ? c[s] : 0;
                // Notes that would fall below the open lowest string cannot be played at all, so
                // they are not expected back, neither on a string nor as spares.
                if (c[s] >= 0 && c[s] + CGuitarGrid::OpenStringPitch(s) + semitones >= 0)
                    wanted.push_back(c[s] + CGuitarGrid::OpenStringPitch(s) + semitones);
            }
            const int base = g.Refinger(semitones);
            ASSERT_GE(base, 0);
            for (int s = 0; s < 6; ++s)
                if (g.played[s]) {
                    // An open string needs no finger and is exempt from the window; fretted notes
                    // must lie within base + 1 to base + 5.
                    EXPECT_TRUE(g.frets[s] == 0 || (g.frets[s] > base && g.frets[s] <= base + 5))
                        << "string " << s << " fret " << g.frets[s] << " base " << base << " by " << semitones;
                    // This search alone would accept one wanted pitch played twice in place of
                    // another; the count after the loop guards the number of notes.
                    EXPECT_NE(std::find(wanted.begin(), wanted.end(), g.PitchOfString(s)), wanted.end());
                }
            // Every note is either played or waiting among the spares, never lost silently.
            EXPECT_EQ(int(Pitches(g).size()) + g.spareCount, int(wanted.size())) << "by " << semitones;
        }
}

TEST(GuitarGrid, NotesAboveTheTopFretDropOut)
{
    CGuitarGrid g = Grid({-1, -1, -1, -1, 2, 20});
    g.Refinger(6);
    // The notes sound at 21 and 44 and move to 27 and 50; only the first is left on a string.
    EXPECT_EQ(Pitches(g), std::vector<int>{27});
}

TEST(GuitarGrid, NoShiftWithoutNegativeFretsFails)
{
    // The notes sound at 25 and 26 and would move to 0 and 1. Both lie below string 1's open pitch
    // of 5, so string 0 would have to hold them both, and the refingering throws.
    CGuitarGrid g = Grid({25, -1, -1, -1, -1, 2});
    EXPECT_THROW(g.Refinger(-25), CNiffWriterError);
}

TEST(GuitarGrid, DiagramsReadAndWrite)
{
    // A chord-symbol item of the current format: kind 14, seven payload bytes.
    uint8_t payload[7] = {};
    ChordSymbolPayload c;
    c.hasGrid = c.hasName = true;
    c.startFret = 2;
    // In a stored diagram 7 marks an unplayed string and 0 an open one; other values count from
    // the start fret, so 3 with start fret 2 reads as fret 5.
    const uint8_t values[6] = {7, 1, 3, 3, 3, 0};
    std::copy(values, values + 6, c.strings);
    EncodeChordSymbolPayload(c, payload);
    uint8_t item[16] = {};
    ASSERT_EQ(EncodeText(TextChordSymbol, payload, 7, FileFormatVersion, item), 10);

    CGuitarGrid g;
    g.ReadFromItem(item);
    EXPECT_FALSE(g.played[0]);
    EXPECT_EQ(g.frets[1], 3);
    EXPECT_EQ(g.frets[2], 5);
    EXPECT_EQ(g.frets[5], 0);
    g.WriteToItem(item, 1, 0);
    ChordSymbolPayload out;
    DecodeChordSymbolPayload(item + 3, out);
    EXPECT_EQ(out.startFret, 1);
    // Written against base 1, frets 3 and 5 become 2 and 4, while the silent and open marks stay
    // as they are.
    const uint8_t expected[6] = {7, 2, 4, 4, 4, 0};
    EXPECT_TRUE(std::equal(expected, expected + 6, out.strings));

    c.hasGrid = false;
    EncodeChordSymbolPayload(c, item + 3);
    EXPECT_THROW(g.WriteToItem(item, 1, 0), CNiffWriterError);
    // Fret 20 above base 1 would need the value 19. The grid flag is set again below so that this
    // value is the sole reason for the throw.
    g.frets[1] = 20;
    c.hasGrid = true;
    EncodeChordSymbolPayload(c, item + 3);
    EXPECT_THROW(g.WriteToItem(item, 1, 0), CNiffWriterError);   // a value of 8 or more
    uint8_t note[6] = {0x0C, 0x14, 0, 0, 0, 12};
    EXPECT_THROW(g.ReadFromItem(note), CNiffWriterError);
}

class TabChord : public ::testing::Test {
protected:
    static constexpr int Staff = 3;
    // The stream table and score state are global, so each test must clear them or its stream and
    // page starts would reach the next one.
    void TearDown() override
    {
        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
    }
};

TEST_F(TabChord, DroppedNotesShrinkTheItemAndMoveThePageStarts)
{
    // System break, a three-note chord (strings 0, 3, 5), a bar line, a page's start after it.
    const std::vector<uint8_t> s = {0x80, 0x1C, 0x14, 0, 0, 0, 0x00, 0x60, 0xB6, 0x00, 0x88, 0x90};
    SetScoreStream(Staff, s);
    ScorePageCount = 2;
    PageStartTable[0][Staff] = 0;
    // Offset 10 is the 0x88 item behind the chord; losing one head byte must pull this start back
    // to 9, while page 0's start lies before the chord and stays.
    PageStartTable[1][Staff] = 10;
    CGuitarTabStaffChord g(6);
    uint8_t* item = StaveStreamTable.data[Staff] + 1;
    g.ReadFromItem(item);
    const int base = g.Refinger(4);   // the top note (fret 22) would sound above the 48th semitone
    g.WriteToItem(item, base, Staff);
    EXPECT_EQ(StaveStreamTable.lengths[Staff], int32_t(s.size()) - 1);
    const uint8_t* d = StaveStreamTable.data[Staff];
    EXPECT_EQ(d[1], 0x14);   // two heads
    EXPECT_EQ(d[6], 0x04);   // string 0 fret 4
    EXPECT_EQ(d[7], 0x64);   // string 3 fret 4
    EXPECT_EQ(d[8], 0x00);
    EXPECT_EQ(d[9], 0x88);
    EXPECT_EQ(PageStartTable[1][Staff], 9);
    EXPECT_EQ(PageStartTable[0][Staff], 0);
}

TEST_F(TabChord, AChordWithNoNoteLeftKeepsItsLength)
{
    const std::vector<uint8_t> s = {0x0C, 0x14, 0, 0, 0, 0x02};
    SetScoreStream(Staff, s);
    CGuitarTabStaffChord g(4);
    uint8_t* item = StaveStreamTable.data[Staff];
    g.ReadFromItem(item);
    const int base = g.Refinger(-5);   // below the lowest string
    g.WriteToItem(item, base, Staff);
    EXPECT_EQ(StaveStreamTable.lengths[Staff], 6);
    // An item keeps at least one head, so a chord with nothing left is marked in the low bits of
    // byte 4, and its old head byte stays untouched.
    EXPECT_EQ(item[4] & 3, 1);
    EXPECT_EQ(item[5], 0x02);
}

TEST_F(TabChord, ChecksOfTheItem)
{
    // Six and four strings are accepted by the tests above; five is refused on construction,
    // before an item is read.
    EXPECT_THROW(CGuitarTabStaffChord(5), CNiffWriterError);
    CGuitarTabStaffChord g(4);
    // 0x2C >> 3 gives five heads, more than the four strings can hold.
    const uint8_t fiveHeads[10] = {0x2C, 0x14, 0, 0, 0, 1, 0x21, 0x41, 0x61, 0x01};
    EXPECT_THROW(g.ReadFromItem(fiveHeads), CNiffWriterError);
    const uint8_t highString[6] = {0x0C, 0x14, 0, 0, 0, 0xA1};   // string 5 of four
    EXPECT_THROW(g.ReadFromItem(highString), CNiffWriterError);
    // The low bits of byte 4 are set here, the same ones that mark an emptied chord; reading such
    // an item does not throw but leaves the chord not valid.
    const uint8_t styled[6] = {0x0C, 0x14, 0, 0, 1, 0x21};
    g.ReadFromItem(styled);
    EXPECT_FALSE(g.valid);
}

} // namespace
