// The exporters' shared preparation: pitches from stave positions, alterations through a bar and
// over ties, the part table, bar starts and the stave sizes of the page measures.
#include <gtest/gtest.h>

#include <vector>

#include "OutputChainFixture.h"
#include "Quenz/exptutil.h"

namespace {

using namespace quenz;
using namespace oc;

// Steps count from 0 for C to 6 for B, and positions grow downwards from the middle stave line.
// With clef 0, position 0 is the B of octave 5 and position 6 the C below it in the same octave.
// The last two cases lie far off the stave. Counted as 7 * octave + step, position 60 under clef 3
// would be 29 - 60 = -31 and stops at 0. Position -200 under clef 0 would be 41 + 200 = 241 and
// stops at 66, step 3 of octave 9.
TEST_F(OutputChainTest, PitchStepsFollowTheClefAndClampAtTheirEnds) {
  struct Case {
    int32_t p, clef, step, octave;
  } cases[] = {{0, 0, 6, 5}, {6, 0, 0, 5}, {0, 3, 1, 4}, {60, 3, 0, 0}, {-200, 0, 3, 9}};
  for (const Case& c : cases) {
    const PitchStep s = GetPitchStep(c.p, c.clef);
    EXPECT_EQ(s.step, c.step) << c.p << " " << c.clef;
    EXPECT_EQ(GetPitchOctave(c.p, c.clef), c.octave) << c.p << " " << c.clef;
  }
}

// Takes the item by value, so the caller's item stays as it was. Only the chord's first note gets
// the sign.
MscriptBarItem Sharp(MscriptBarItem it) {
  it.chord.notes[0].accid = AccidSharp;
  return it;
}

// Every chord of the bars a crotchet in one voice, one after another.
void TimeByHand(MscriptSystem& sys) {
  for (int32_t b = 0; b < sys.staves[0].barCount; ++b) {
    MscriptBar& bar = sys.staves[0].bars[b];
    int32_t n = 0;
    for (int32_t i = 0; i < bar.itemCount; ++i) {
      MscriptBarItem& it = bar.items[i];
      // The bar line's time is the number of chords before it, in quarters, so three notes give a
      // bar length of 3/4.
      if (it.tag == TagBarline) it.barline.timeslice = MakeRational(n, 4);
      if (it.tag != TagChord) continue;
      it.chord.duration = MakeRational(1, 4);
      // Start times count from the bar's own start, since n begins at 0 again in each bar.
      it.chord.starttime = MakeRational(n++, 4);
      it.chord.voice = 0;
    }
  }
}

TEST_F(OutputChainTest, AnAccidentalHoldsThroughItsBarUntilABarLineOrAClef) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 1);
  MscriptStave& st = sys.staves[0];
  // F on the top line (p -4) of a treble stave.
  Bar(st, {Clef(20, ClefTreble), Sharp(Note(100, -4)), Note(200, -4), Note(300, -11), Barline(400)});
  // The first note shows that the sharp of the bar before has lapsed. The clef in the middle
  // repeats the one in force, yet it still ends the sharp for the last note.
  Bar(st, {Note(500, -4), Sharp(Note(600, -4)), Clef(650, ClefTreble), Note(700, -4), Barline(800)});
  Bar(st, {Key(820, 1), Note(900, -4), Barline(1000)});
  MscriptBar& first = st.bars[0];
  MscriptBar& second = st.bars[1];
  MscriptBar& third = st.bars[2];
  TimeByHand(sys);
  // The times must be set by hand before this call, as the bar starts expected below add them up:
  // 3/4, then 3/4 + 3/4 = 3/2.
  PrepareExportTimes(score);
  // The index counts every item of the bar, so the opening clef is 0 and the sharpened note 1.
  EXPECT_EQ(ChordAt(first, 1).notes[0].alter, 1);
  EXPECT_EQ(ChordAt(first, 2).notes[0].alter, 1);
  EXPECT_EQ(ChordAt(first, 3).notes[0].alter, 0);  // another octave's F
  EXPECT_EQ(ChordAt(second, 0).notes[0].alter, 0);
  EXPECT_EQ(ChordAt(second, 1).notes[0].alter, 1);
  EXPECT_EQ(ChordAt(second, 3).notes[0].alter, 0);
  EXPECT_EQ(ChordAt(third, 1).notes[0].alter, 1);  // the key's
  const NotePitch f = GetNotePitch(ChordAt(first, 1), 0);
  EXPECT_EQ(f.step, 3);
  EXPECT_EQ(f.octave, 6);
  // The bars start one after another.
  EXPECT_EQ(Text(second.barstart), "3/4");
  EXPECT_EQ(Text(third.barstart), "3/2");
}

TEST_F(OutputChainTest, ATiedNoteOverASystemBreakKeepsTheAlterationItIsTiedFrom) {
  AddPage(score);
  Bar(AddSystem(score, 1).staves[0], {Note(100, 0), Sharp(Note(200, -4)), Barline(400)});
  MscriptBar& next = Bar(AddSystem(score, 1, 400).staves[0], {Note(100, -4), Note(200, -4), Barline(400)});
  TimeByHand(score.pages[0].systems[0]);
  TimeByHand(score.pages[0].systems[1]);
  MscriptSystem* systems[] = {&score.pages[0].systems[0], &score.pages[0].systems[1]};
  for (int32_t s = 0; s < 2; ++s) {
    MscriptSystem& sys = *systems[s];
    ASSERT_TRUE(HeapAllocZeroed(sys.slurs, int32_t(sizeof(MscriptSlur))));
    // Count and capacity match the single slur allocated above.
    sys.slurCount = sys.slurCapacity = 1;
    MscriptSlur& slur = sys.slurs[0];
    InitSlur(slur);
    slur.tie = 1;
    if (s == 0) {
      // Item 1 is the sharpened note. The other half, in the next system, attaches to item 0, and
      // the part numbers 0 point each half at the other system's only slur.
      slur.leftAttach = MscriptNoteRef{0, 0, 1, 0};
      slur.nextPart = 0;
    } else {
      slur.rightAttach = MscriptNoteRef{0, 0, 0, 0};
      slur.previousPart = 0;
    }
  }
  PrepareExportTimes(score);
  EXPECT_EQ(ChordAt(next, 0).notes[0].alter, 1);
  // The tie alters its own note only. The next note on the same position falls back to the key.
  EXPECT_EQ(ChordAt(next, 1).notes[0].alter, 0);
  // Without the tie the new system starts from the key.
  score.pages[0].systems[1].slurs[0].tie = 0;
  // Preparing again works the alterations out afresh, so the 1 from the first call does not
  // linger.
  PrepareExportTimes(score);
  EXPECT_EQ(ChordAt(next, 0).notes[0].alter, 0);
}

// Slots go by stave and hold a half-open range of parts. In the first case the split stave takes
// parts 0 and 1, the joined pair shares part 2 and the last stave has part 3. In the second case
// the lower stave's split adds no part, because the pair already shares one.
TEST_F(OutputChainTest, ThePartTableSpansSplitVoicesAndSharesJoinedPairs) {
  struct Case {
    const char* name;
    std::vector<uint8_t> split, joined;
    std::vector<PartRange> slots;
    int32_t parts;
  } cases[] = {
      {"split, pair, single", {1, 0, 0, 0}, {0, 1, 0, 0}, {{0, 2}, {2, 3}, {2, 3}, {3, 4}}, 4},
      {"pair with split lower", {0, 1}, {1, 0}, {{0, 1}, {0, 1}}, 1},
  };
  for (const Case& c : cases) {
    MscriptFree(score);
    ResetScore(score);
    AddPage(score);
    MscriptSystem& sys = AddSystem(score, int32_t(c.split.size()));
    for (size_t k = 0; k < c.split.size(); ++k) {
      sys.staves[k].voicessplit = c.split[k];
      sys.staves[k].joinedtobelow = c.joined[k];
    }
    EXPECT_EQ(CountExportParts(score), c.parts) << c.name;
    BuildPartSlots(score);
    ASSERT_EQ(GetPartSlotCount(), int32_t(c.slots.size())) << c.name;
    for (size_t k = 0; k < c.slots.size(); ++k) {
      EXPECT_EQ(GetSlotPartRange(int32_t(k)).first, c.slots[k].first) << c.name << " " << k;
      EXPECT_EQ(GetSlotPartRange(int32_t(k)).end, c.slots[k].end) << c.name << " " << k;
    }
  }
  // These checks read the table left by the last case, whose only part, 0, belongs to two staves.
  // Part 1 is therefore out of range, and a case added at the end would change these results.
  bool two = false;
  EXPECT_EQ(GetPartSlot(0, &two), 0);
  EXPECT_TRUE(two);
  EXPECT_ENGINE_ABORT(GetPartSlot(1, &two));
}

TEST_F(OutputChainTest, TheStaveSizesAreTheTwoStrongestHistogramPeaks) {
  struct Case {
    int32_t large, small;
    double second;
  } cases[] = {{3, 3, 7.0}, {9, 2, 0.0}};
  // Equal counts give both sizes, the larger one first. Two small staves against nine large ones
  // are too few, and the second size stays 0.
  for (const Case& c : cases) {
    MscriptFree(score);
    ResetScore(score);
    AddPage(score).spacing = 30236;  // 0.15625 mm a unit at 300 dpi: a 64-unit stave is 10 mm
    MscriptSystem& sys = AddSystem(score, c.large + c.small);
    // A size of 45 units is 7.03 mm, but 7.0 is expected, because the result is the place of a
    // histogram peak and not the exact size.
    for (int32_t k = 0; k < c.large + c.small; ++k) sys.staves[k].size = k < c.large ? 64 : 45;
    PageMeasures m;
    MeasurePageLayout(m, score);
    EXPECT_NEAR(m.staveSize, 10.0, 1e-9) << c.large;
    EXPECT_NEAR(m.secondStaveSize, c.second, 1e-9) << c.large;
    EXPECT_GT(m.pageWidth, 0.0);
    EXPECT_GE(m.leftMargin, 0.0);
  }
}

}  // namespace
