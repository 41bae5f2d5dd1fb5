// Spelled notes and intervals, key tonics and TAB notehead pitches.
#include <gtest/gtest.h>

#include "export/ExportError.h"
#include "export/NoteDef.h"
#include "score/StaveStreams.h"

TEST(NoteDef, LettersAndOctaves) {
  CNoteDef b;
  b.SetStep(-1);
  EXPECT_EQ(b.StepInOctave(), 6);
  EXPECT_EQ(b.Octave(), -1);
  EXPECT_EQ(b.Semitones(), -1);
  CNoteDef deep;
  deep.SetStep(-75);  // below the old -70 limit: still a letter 0-6
  EXPECT_EQ(deep.StepInOctave(), 2);
  EXPECT_EQ(deep.Octave(), -11);
  const CInterval down(-4, 0, 0);
  EXPECT_EQ(down.StepInOctave(), -4);
  EXPECT_EQ(down.Octaves(), 0);
  EXPECT_EQ(down.Semitones(), -7);
  const CInterval tenth(2, 0, 1);
  EXPECT_EQ(tenth.Semitones(), 16);
  const CNoteDef fs(3, 1, 4);  // F sharp of octave 4
  EXPECT_EQ(fs.Step(), 31);
  EXPECT_EQ(fs.Semitones(), 54);
  EXPECT_EQ(fs.PitchClass(), 6);
  EXPECT_EQ(CNoteDef(0, -1, -1).PitchClass(), 11);
  EXPECT_TRUE(fs.SameSpelling(CNoteDef(3, 1, 4, true)));
  EXPECT_FALSE(fs.SameSpelling(CNoteDef(4, -1, 4)));
}

struct AddCase {
  int letter, alteration, octave;     // note
  int iStep, iAlteration;             // interval
  bool force;
  int rStep, rAlteration;
  bool rMarked;
};

TEST(NoteDef, AddRespellsAndMarks) {
  const AddCase cases[] = {
      {0, 0, 0, 4, 0, false, 4, 0, false},    // C + fifth = G
      {4, 0, 0, 2, -1, true, 6, -1, true},    // G + minor third = B flat, marked
      {6, 1, 0, 1, 1, false, 8, 1, false},    // B# + augmented second: C### respelled to D#
      {6, 2, 0, 1, 1, false, 8, 2, false},    // B## + augmented second: D##
      {2, 0, 0, -2, 1, false, 0, 1, false},   // E down a minor third = C#
      {0, 0, 0, 0, 0, true, 0, 0, false},     // unison, nothing to mark
  };
  for (const auto& c : cases) {
    CNoteDef n(c.letter, c.alteration, c.octave);
    const int before = n.Semitones();
    const CInterval i(c.iStep, c.iAlteration, 0);
    n.Add(i, c.force);
    EXPECT_EQ(n.Semitones(), before + i.Semitones());
    EXPECT_EQ(n.Step(), c.rStep) << c.letter << " " << c.iStep;
    EXPECT_EQ(n.Alteration(), c.rAlteration) << c.letter << " " << c.iStep;
    EXPECT_LE(n.Alteration(), 2);
    EXPECT_GE(n.Alteration(), -2);
    EXPECT_EQ(n.Marked(), c.rMarked);
  }
}

TEST(NoteDef, NormaliseKeyTonicSpellsByPitchClass) {
  struct { int letter, alteration, octave; int rStep, rAlteration; } cases[] = {
      {6, 1, 0, 7, 0},   // B# -> C of the next octave
      {1, 1, 0, 2, -1},  // D# -> Eb
      {3, -1, 0, 2, 0},  // Fb -> E
      {2, 1, 0, 3, 0},   // E# -> F
      {4, 1, 0, 5, -1},  // G# -> Ab
      {5, 1, 0, 6, -1},  // A# -> Bb
      {0, -1, 0, -1, 0}, // Cb -> B of the octave below
      {0, 1, 0, 0, 1},   // C# stays
      {1, -1, 0, 1, -1}, // Db stays
      {3, 1, 0, 3, 1},   // F# stays
      {0, 2, 0, 1, 0},   // C## -> D
  };
  for (const auto& c : cases) {
    CNoteDef n(c.letter, c.alteration, c.octave);
    const int before = n.Semitones();
    n.NormaliseKeyTonic();
    EXPECT_EQ(n.Semitones(), before);
    EXPECT_EQ(n.Step(), c.rStep) << c.letter << " " << c.alteration;
    EXPECT_EQ(n.Alteration(), c.rAlteration) << c.letter << " " << c.alteration;
  }
}

TEST(NoteDef, IntervalBetweenNotes) {
  const CInterval i = IntervalFromTo(CNoteDef(0, 0, 0), CNoteDef(2, -1, 0));  // C -> Eb
  EXPECT_EQ(i.Step(), 2);
  EXPECT_EQ(i.Alteration(), -1);
  const CInterval d = CInterval::Between(CNoteDef(2, 0, 0), CNoteDef(0, 1, 0));  // E -> C#
  EXPECT_EQ(d.Step(), -2);
  EXPECT_EQ(d.Alteration(), 1);
  EXPECT_EQ(d.Semitones(), -3);
}

TEST(NoteDef, KeyTonicsRoundTrip) {
  // The tonic is normalised before it is written, as the transposer does: C flat becomes B.
  struct { uint8_t byte; int step, alteration; uint8_t written; } cases[] = {
      {0x1A, 4, 0, 0x1D},    // one sharp: G
      {0x12, 3, 0, 0x15},    // one flat: F
      {0x00, 0, 0, 0x8D},    // none: C
      {0x08, 0, 0, 0x8D},    // none, sharps bit: C
      {0x72, 0, -1, 0x5D},   // seven flats: C flat, written as B (five sharps)
      {0x7A, 0, 1, 0x7D},    // seven sharps: C sharp
      {0x3A, 5, 0, 0x3D},    // three sharps: A
      {0x42, 5, -1, 0x45},   // four flats: A flat
      {0x62, 4, -1, 0x65},   // six flats: G flat
      {0x6A, 3, 1, 0x6D},    // six sharps: F sharp
  };
  for (const auto& c : cases) {
    CNoteDef t = KeyTonic(c.byte);
    EXPECT_EQ(t.StepInOctave(), c.step) << int(c.byte);
    EXPECT_EQ(t.Alteration(), c.alteration) << int(c.byte);
    t.NormaliseKeyTonic();
    uint8_t written = 0x05;
    EncodeKeyTonic(t, written);
    EXPECT_EQ(written, c.written) << int(c.byte);
  }
}

TEST(NoteDef, TabNotePitches) {
  StaffIsTab[3] = 1;
  StaffLineCount[3] = 6;
  StaffIsTab[4] = 1;
  StaffLineCount[4] = 4;
  StaffIsTab[5] = 0;
  StaffLineCount[5] = 5;
  // A three-note chord: low E open, A string fret 2, top string fret 31.
  const uint8_t chord[8] = {3 << 3 | 4, 5 << 2, 0, 0, 0, 0x00, (1 << 5) | 2, (5 << 5) | 31};
  EXPECT_EQ(TabNotePitch(chord, 3, 0), 40);
  EXPECT_EQ(TabNotePitch(chord, 3, 1), 47);
  EXPECT_EQ(TabNotePitch(chord, 3, 2), 24 + 40 + 31);
  EXPECT_EQ(TabNotePitch(chord, 4, 1), 24 + 9 + 2);  // bass strings
  EXPECT_THROW(TabNotePitch(chord, 5, 0), CNiffWriterError);   // not a TAB staff
  EXPECT_THROW(TabNotePitch(chord, 3, 3), CNiffWriterError);   // past the noteheads
  EXPECT_THROW(TabNotePitch(chord, 4, 2), CNiffWriterError);   // string 5 on four strings
  // G2 on the bass staff's bottom line is step 0: the guitar's low E string at fret 3; the bass
  // guitar's E string at fret 3 is an octave lower.
  EXPECT_EQ(TabNoteheadStep(TabNoteheadPitch(3, 6), true), 0);
  EXPECT_EQ(TabNoteheadStep(TabNoteheadPitch(3, 4), true), -7);
  EXPECT_EQ(TabNoteheadStep(TabNoteheadPitch((5 << 5) | 31, 6), true), 19);
  EXPECT_EQ(TabNoteheadStep(TabNoteheadPitch((5 << 5) | 31, 6), false), 30);  // B5
  const CNoteDef fs = TabNoteheadPitch(2, 6);  // F# on the low E string
  EXPECT_EQ(fs.StepInOctave(), 3);
  EXPECT_EQ(fs.Alteration(), 1);
  StaffIsTab[3] = StaffIsTab[4] = 0;
}
