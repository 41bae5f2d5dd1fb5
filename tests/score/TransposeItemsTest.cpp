// The transposer's rewrites of single items: chord symbols, key signatures, noteheads, diagrams.
#include "score/TransposeItems.h"

#include "PitchTestItems.h"
#include "StreamBuilder.h"
#include "export/ExportError.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <vector>

using pitchtest::ChordItem;

namespace {

const CInterval MajorSecond(1, 0, 0), MinorSecond(1, -1, 0), AugmentedFourth(3, 1, 0), Octave(0, 0, 1),
    PerfectFifth(4, 0, 0);

ChordSymbolPayload Decoded(const std::vector<uint8_t>& item)
{
    ChordSymbolPayload c;
    DecodeChordSymbolPayload(item.data() + 3, c);
    return c;
}

TEST(TransposeItems, ChordSymbolsTakeTheTargetSpelling)
{
    struct Row { int root, bass; const CInterval* interval; int newRoot, newBass; };
    const Row rows[] = {
        {0, 6, &MajorSecond, 3, 8},     // C/E to D/F#
        {0, 0, &MinorSecond, 2, 2},     // C to Db, never C#; no bass stays none
        {13, 13, &MinorSecond, 15, 15}, // A to Bb, never A#
        {3, 3, &MinorSecond, 5, 5},     // D to Eb, never D#
        {10, 10, &MinorSecond, 12, 12}, // G to Ab, never G#
        {16, 8, &Octave, 16, 8},        // an octave changes no code
        {16, 11, &Octave, 16, 12},      // ... but G# is always written as Ab
        {8, 8, &MajorSecond, 12, 12},   // F# to G#, written Ab
        {7, 0, &AugmentedFourth, 16, 8},// F/C to B/F#
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> item = ChordItem(r.root, r.bass, 37);
        TransposeChordSymbol(item.data(), *r.interval, false);
        const ChordSymbolPayload c = Decoded(item);
        EXPECT_EQ(c.root, r.newRoot) << r.root;
        EXPECT_EQ(c.bass, r.newBass) << r.root;
        EXPECT_EQ(c.quality, 37);
        EXPECT_TRUE(c.hasName);
    }
    std::vector<uint8_t> bad = ChordItem(17, 0);
    EXPECT_THROW(TransposeChordSymbol(bad.data(), MajorSecond, false), CNiffWriterError);
}

TEST(TransposeItems, KeySignaturesFollowTheCircleOfFifths)
{
    struct Row { uint8_t key; const CInterval* interval; uint8_t expected; int letter, alteration; };
    const Row rows[] = {
        {0x1A, &MajorSecond, 0x3A, 5, 0},     // G to A: three sharps
        {0x2A, &MinorSecond, 0x32, 2, -1},    // D to Eb: three flats, never D sharp
        {0x12, &MinorSecond, 0x62, 4, -1},    // F to Gb: six flats
        {0x1A, &AugmentedFourth, 0x7A, 0, 1}, // G to C#: seven sharps
        {0x12, &PerfectFifth, 0x8A, 0, 0},    // F to C: no accidentals, passed over
        {0x1D, &MajorSecond, 0x3D, 5, 0},     // bits 0-2 kept
    };
    for (const Row& r : rows) {
        uint8_t key = r.key;
        CNoteDef source, target;
        const CInterval effective = TransposeKeySignatureByte(key, *r.interval, source, target);
        EXPECT_EQ(key, r.expected) << int(r.key);
        EXPECT_EQ(target.StepInOctave(), r.letter);
        EXPECT_EQ(target.Alteration(), r.alteration);
        EXPECT_EQ(effective.Semitones(), r.interval->Semitones() % 12);
    }
}

TEST(TransposeItems, Noteheads)
{
    constexpr int Treble = -10;
    EXPECT_EQ(TransposerClefOffset(1, 2, 0), Treble);
    EXPECT_EQ(TransposerClefOffset(2, 6, 0), -22);      // bass clef
    EXPECT_EQ(TransposerClefOffset(3, 4, 0), -16);      // alto clef
    EXPECT_EQ(TransposerClefOffset(1, 2, 2), Treble - 7);

    struct Row { uint8_t head; const CInterval* interval; bool force; uint8_t expected; };
    const Row rows[] = {
        {20, &MajorSecond, false, 21},               // F on the top line to G above it
        {12, &MajorSecond, false, 13},               // E to F, the sharp left to the key
        {12, &MajorSecond, true, 13 | 2 << 5},       // forced: F sharp shows its sharp
        {10 | 3 << 5, &MajorSecond, false, 11 | 3 << 5},   // C flat to D flat, still written
        {10 | 1 << 5, &MinorSecond, false, 11 | 3 << 5},   // C natural to D flat
        {12, &Octave, true, 19},
        {28, &Octave, true, 31},                     // stops at the top position
        {12 | 6 << 5, &MajorSecond, false, 13},      // codes 6 and 7 read as no accidental
    };
    for (const Row& r : rows) {
        uint8_t item[6] = {0x0C, 0x14, 0, 0, 0, r.head};
        TransposeNoteheads(item, Treble, *r.interval, r.force);
        EXPECT_EQ(item[5], r.expected) << int(r.head);
    }
    uint8_t low[6] = {0x0C, 0x14, 0, 0, 0, 3};
    const CInterval downOctave(0, 0, -1);
    TransposeNoteheads(low, Treble, downOctave, true);
    EXPECT_EQ(low[5], 1);
}

TEST(TransposeItems, DiagramsAreRefingered)
{
    // An open E major shape moved up two semitones: the lowest string's open E becomes F sharp.
    const uint8_t e[6] = {0, 2, 2, 1, 0, 0};
    std::vector<uint8_t> item = ChordItem(6, 6, 0, true, e, 0);
    RefingerChordDiagram(item.data(), 2);
    const ChordSymbolPayload c = Decoded(item);
    int played = 0;
    for (int s = 0; s < 6; ++s)
        if (c.strings[s] != 7) {
            ++played;
            EXPECT_LE(c.strings[s], 5);
        }
    EXPECT_GE(played, 4);
    std::vector<uint8_t> noGrid = ChordItem(6, 6, 0, false, e, 0);
    EXPECT_THROW(RefingerChordDiagram(noGrid.data(), 2), CNiffWriterError);
}

TEST(TransposeItems, TabChordsOfAStaff)
{
    constexpr int Staff = 4;
    StaffLineCount[Staff] = 6;
    SetScoreStream(Staff, {0x14, 0x14, 0, 0, 0, 0x03, 0x22, 0x90});   // frets 3 and 2 on strings 0 and 1
    RefingerTabChord(StaveStreamTable.data[Staff], Staff, 2);
    const uint8_t* d = StaveStreamTable.data[Staff];
    EXPECT_EQ(d[0] >> 3, 2);
    EXPECT_EQ(d[5], 0x05);
    EXPECT_EQ(d[6], 0x24);
    StaffLineCount[Staff] = 5;
    EXPECT_THROW(RefingerTabChord(StaveStreamTable.data[Staff], Staff, 2), CNiffWriterError);
    ResetStreamTable(StaveStreamTable);
    ResetScoreStreamState();
}

} // namespace
