// Bar time and voices on hand-made result scores: the default time signature written or inferred,
// nominal lengths, pickups, bars between plain bar lines, multi-bar rests, grace voices.
#include <gtest/gtest.h>

#include <string>

#include "OutputChainFixture.h"
#include "Quenz/Timevoic.h"

namespace {

using namespace quenz;
using namespace oc;

// Folds the three fields into one string so a single comparison covers them: top 2, bottom 4 and
// written set give "2/4 written".
std::string Sig(const DefaultTimeSignature& d) {
  return std::to_string(d.top) + "/" + std::to_string(d.bottom) + (d.written ? " written" : " inferred");
}

// Reads the last item through its bar line member, so the bar must hold at least one item and its
// bar line must have been appended last. It returns a copy, so call it after the solving step
// whose result is wanted.
Rational LengthOf(MscriptBar& bar) { return bar.items[bar.itemCount - 1].barline.timeslice; }

// Each case builds three equal bars on one stave and compares the signature found. Three solid
// notes a bar give 3/4, one whole note gives 4/4, and bars with no notes at all fall back to 4/4.
// Only the first case carries a time signature item, which must be reported as written.
TEST_F(OutputChainTest, TheDefaultTimeSignatureIsWrittenOrInferredFromTheBars) {
  struct Case {
    const char* name;
    int32_t notes;       // per bar, each of the shape
    uint8_t shape;
    bool written;        // a 2/4 in the first bar
    const char* expected;
  } cases[] = {
      {"written", 2, ShapeSolid, true, "2/4 written"},
      {"three crotchets", 3, ShapeSolid, false, "3/4 inferred"},
      {"one whole note", 1, ShapeSBreve, false, "4/4 inferred"},
      {"nothing to measure", 0, ShapeSolid, false, "4/4 inferred"},
  };
  for (const Case& c : cases) {
    // The cases share the fixture's score, so the previous case's pages are freed before the score
    // is reset and filled again.
    MscriptFree(score);
    ResetScore(score);
    AddPage(score);
    MscriptSystem& sys = AddSystem(score, 1);
    for (int32_t b = 0; b < 3; ++b) {
      MscriptBar& bar = AddBar(sys.staves[0]);
      // Bars are 400 units apart. In the second bar x0 is 400, so three notes stand at 500, 580
      // and 660 and the bar line at 790, left of the next bar's start at 800.
      const int32_t x0 = 400 * b;
      if (b == 0 && c.written) {
        // Appending only makes room and may fail. The new last slot is then overwritten with the
        // finished item, so items must be added from left to right.
        ASSERT_TRUE(AppendBarItem(bar));
        bar.items[bar.itemCount - 1] = TimeSig(x0 + 40, 2, 4);
      }
      for (int32_t i = 0; i < c.notes; ++i) {
        ASSERT_TRUE(AppendBarItem(bar));
        bar.items[bar.itemCount - 1] = Note(x0 + 100 + 80 * i, 0, c.shape);
      }
      ASSERT_TRUE(AppendBarItem(bar));
      bar.items[bar.itemCount - 1] = Barline(x0 + 390);
    }
    AssignBarTimesAndVoices(score, 1);
    // The getter takes no score: it answers for the latest assignment, which is why it is read
    // inside the loop before the next case runs.
    EXPECT_EQ(Sig(GetDefaultTimeSignature()), c.expected) << c.name;
  }
}

// The staves disagree, 2/4 above and 3/4 below, while both hold three crotchets. The notes fill
// 3/4, and both staves must end with that nominal length, including the upper one whose own
// signature says 2/4.
TEST_F(OutputChainTest, ALowerStavesTimeSignatureSetsTheNominalLength) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 2);
  Bar(sys.staves[0], {TimeSig(40, 2, 4), Note(100, 0), Note(200, 0), Note(300, 0), Barline(400)});
  Bar(sys.staves[1], {TimeSig(40, 3, 4), Note(100, 0), Note(200, 0), Note(300, 0), Barline(400)});
  AssignBarTimesAndVoices(score, 1);
  EXPECT_EQ(Text(sys.staves[0].bars[0].timesiglength), "3/4");
  EXPECT_EQ(Text(sys.staves[1].bars[0].timesiglength), "3/4");
  EXPECT_EQ(Text(LengthOf(sys.staves[0].bars[0])), "3/4");
  EXPECT_EQ(sys.staves[0].bars[0].complete, 1);
}

// Three bars under one 4/4 signature hold two, four and two crotchets. The first is measured by
// its notes, while the last, equally short, keeps the full nominal length and is marked
// incomplete.
TEST_F(OutputChainTest, APickupIsMeasuredAndABarBetweenPlainLinesIsNot) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 1);
  MscriptStave& st = sys.staves[0];
  Bar(st, {TimeSig(40, 4, 4), Note(100, 0), Note(200, 0), Barline(300)});
  Bar(st, {Note(400, 0), Note(500, 0), Note(600, 0), Note(700, 0), Barline(800)});
  Bar(st, {Note(900, 0), Note(1000, 0), Barline(1100)});
  // Taken once the stave's bar array has stopped growing.
  MscriptBar& pickup = st.bars[0];
  MscriptBar& full = st.bars[1];
  MscriptBar& short_ = st.bars[2];
  AssignBarTimesAndVoices(score, 1);
  EXPECT_EQ(Text(LengthOf(pickup)), "1/2");
  EXPECT_EQ(pickup.complete, 1);
  // The index counts every item in the bar, not just chords. Item 0 is the time signature, so item
  // 2 is the second crotchet and starts after one quarter. In the next bar, which has no
  // signature, item 3 is the fourth crotchet.
  EXPECT_EQ(Text(ChordAt(pickup, 2).starttime), "1/4");
  EXPECT_EQ(Text(LengthOf(full)), "1/1");
  EXPECT_EQ(full.complete, 1);
  EXPECT_EQ(Text(ChordAt(full, 3).starttime), "3/4");
  // Two crotchets add up to 1/2, yet the bar line still carries 4/4, written 1/1, and the flag
  // alone tells that the notes do not fill it.
  EXPECT_EQ(Text(LengthOf(short_)), "1/1");
  EXPECT_EQ(short_.complete, 0);
  // The time signature stands at the bar's start.
  EXPECT_EQ(Text(pickup.items[0].timeSignature.timeslice), "0/1");
}

TEST_F(OutputChainTest, AMultiBarRestOfFiveBarsInThreeFourLastsFifteenCrotchets) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 2);
  MscriptBarItem rest = Rest(200, ShapeMultiBarRest);
  // Set before the item goes into the list below, because the list holds a copy. Five bars of 3/4
  // make 15/4.
  rest.chord.nofmmrestbars = 5;
  MscriptBar& top = Bar(sys.staves[0], {TimeSig(40, 3, 4), rest, Barline(400)});
  MscriptBar& below = Bar(sys.staves[1], {TimeSig(40, 3, 4), Note(100, 0), Barline(400)});
  AssignBarTimesAndVoices(score, 1);
  EXPECT_EQ(Text(LengthOf(top)), "15/4");
  // The lower stave has a single crotchet, but it shares the system with the rest, so its bar must
  // last 15/4 too and still count as complete.
  EXPECT_EQ(Text(LengthOf(below)), "15/4");
  EXPECT_EQ(Text(ChordAt(top, 1).duration), "15/4");
  EXPECT_EQ(top.complete, 1);
  EXPECT_EQ(below.complete, 1);
}

TEST_F(OutputChainTest, AGraceChordTakesTheVoiceWhoseStemMatchesItsOwn) {
  for (bool graceUp : {true, false}) {
    MscriptFree(score);
    ResetScore(score);
    AddPage(score);
    MscriptSystem& sys = AddSystem(score, 1);
    // Two voices in one column: a high up-stem and a low down-stem crotchet.
    MscriptBar& bar = Bar(sys.staves[0], {TimeSig(20, 1, 4), Note(60, 0, ShapeGrace, graceUp), Note(100, -4, ShapeSolid, true, 0, 1),
                                          Note(100, 4, ShapeSolid, false, 0, 2), Barline(200)});
    AssignBarTimesAndVoices(score, 1);
    const MscriptChord& up = ChordAt(bar, 2);
    const MscriptChord& down = ChordAt(bar, 3);
    // An unassigned voice is -1, so without these three checks the grace comparison could succeed
    // with both voices unset or equal and prove nothing.
    ASSERT_GE(up.voice, 0);
    ASSERT_GE(down.voice, 0);
    ASSERT_NE(up.voice, down.voice);
    EXPECT_EQ(ChordAt(bar, 1).voice, graceUp ? up.voice : down.voice) << graceUp;
    // The grace chord starts with the crotchets at 0/1 and adds no time, so the 1/4 bar is still
    // complete.
    EXPECT_EQ(Text(ChordAt(bar, 1).starttime), "0/1");
    EXPECT_EQ(bar.complete, 1);
  }
}

// Runs the assignment on ever less empty scores: no page, a page without systems, then a system
// whose stave count is zero. Reaching the end without a crash is most of the test.
TEST_F(OutputChainTest, AnEmptyScoreIsLeftUntouched) {
  AssignBarTimesAndVoices(score, 1);
  AddPage(score);
  AssignBarTimesAndVoices(score, 1);
  AddSystem(score, 1);
  score.pages[0].systems[0].staveCount = 0;
  AssignBarTimesAndVoices(score, 1);
  // The count is put back before the stave is looked at again.
  score.pages[0].systems[0].staveCount = 1;
  EXPECT_EQ(score.pages[0].systems[0].staves[0].barCount, 0);
}

TEST_F(OutputChainTest, ABarOfMoreChordsThanTheSolverHoldsStaysUntimed) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 1);
  MscriptBar& bar = AddBar(sys.staves[0]);
  // The last of the 101 chords stands at 100 + 10 * 100 = 1100, so the bar line at 1200 still
  // closes the bar.
  for (int32_t i = 0; i < 101; ++i) {
    ASSERT_TRUE(AppendBarItem(bar));
    bar.items[bar.itemCount - 1] = Note(100 + 10 * i, 0, ShapeSolid, true, 3);
  }
  ASSERT_TRUE(AppendBarItem(bar));
  bar.items[bar.itemCount - 1] = Barline(1200);
  AssignBarTimesAndVoices(score, 1);
  for (int32_t i = 0; i < 101; ++i) {
    // Indices 0 to 100 are the chords and item 101 is the bar line, so the loop stops before it.
    // Voice and start time must both keep their unset values, with no chord partly solved.
    EXPECT_EQ(ChordAt(bar, i).voice, -1) << i;
    EXPECT_TRUE(IsRationalUnset(ChordAt(bar, i).starttime)) << i;
  }
  EXPECT_EQ(bar.complete, 0);
}

// The re-solving entries nothing calls yet: a smoke test.
TEST_F(OutputChainTest, OneBarOrTheRestOfTheScoreCanBeSolvedAgain) {
  AddPage(score);
  MscriptStave& st = AddSystem(score, 1).staves[0];
  Bar(st, {TimeSig(40, 2, 4), Note(100, 0), Note(200, 0), Barline(300)});
  Bar(st, {Note(400, 0), Note(500, 0), Barline(600, BarDouble)});
  // Solves the bar at index 1 alone, with no full assignment before it. The first bar's length
  // must therefore still be unset two lines below.
  ResolveBarTimes(score, 0, 0, 1);
  EXPECT_EQ(Text(LengthOf(st.bars[1])), "1/2");
  EXPECT_TRUE(IsRationalUnset(LengthOf(st.bars[0])));
  // Starting from bar 0, this also fills in the first bar: two crotchets give 1/2.
  ResolveBarTimesFrom(score, 0, 0, 0, 1);
  EXPECT_EQ(Text(LengthOf(st.bars[0])), "1/2");
  EXPECT_TRUE(MayBeIrregularBar(score, 0, 0, 0));   // nothing before it
  EXPECT_TRUE(MayBeIrregularBar(score, 0, 0, 1));   // its own line is double
}

}  // namespace
