// Attachment of symbols to chords on timed hand-made scores: slurs and ties, dynamics that move
// to the neighbouring stave, untimed targets for NIFF, syllables, endings, texts.
#include <gtest/gtest.h>

#include <cstring>

#include "OutputChainFixture.h"
#include "Quenz/Attach.h"
#include "Quenz/Timevoic.h"
#include "Quenz/config.h"

namespace {

using namespace quenz;
using namespace oc;

// One stave of four crotchets under 4/4 at columns 100 to 400 on the middle line.
MscriptSystem& FourCrotchets(MscriptScore& score, int32_t staves = 1) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, staves);
  // The time signature is item 0, so the note at column 100 * k is item k. The item numbers
  // expected in the tests below count this way.
  for (int32_t k = 0; k < staves; ++k)
    Bar(sys.staves[k], {TimeSig(40, 4, 4), Note(100, 0), Note(200, 0), Note(300, 0), Note(400, 0), Barline(500)});
  return sys;
}

// A slur below the notes from the head at one column to the head at another, on stave 0.
void AddSlurBelow(MscriptSystem& sys, int32_t from, int32_t to) {
  const int32_t n = sys.slurCount;
  if (n == 0) {
    // Room for four slurs is taken once, on the first call, so n must stay below 4. A failed
    // ASSERT leaves only this helper, and the calling test runs on.
    ASSERT_TRUE(HeapAllocZeroed(sys.slurs, 4 * int32_t(sizeof(MscriptSlur))));
  }
  ASSERT_LT(n, 4);
  MscriptSlur& s = sys.slurs[n];
  InitSlur(s);
  // Heads on the middle line lie 32 units down; the slur's ends 8 below them.
  s.leftpt = MakeStavePoint(32 + 8, from + 10);
  // Both ends are drawn in by 10 columns: a slur from 100 to 200 spans 110 to 190, each end still
  // nearest its own head.
  s.rightpt = MakeStavePoint(32 + 8, to - 10);
  s.radius = 40;
  sys.slurCount = sys.slurCapacity = n + 1;
}

TEST_F(OutputChainTest, SlurEndsTakeTheirNotesAndTheFirstOfTwoSlursIsTheTie) {
  MscriptSystem& sys = FourCrotchets(score);
  AddSlurBelow(sys, 100, 200);
  AddSlurBelow(sys, 100, 200);
  AddSlurBelow(sys, 200, 400);  // the notes are not neighbours: a slur
  // Times and voices come before attaching, because a chord without a voice is a target only when
  // the output list is exactly NIFF.
  AssignBarTimesAndVoices(score, 1);
  AttachSymbolsToChords(score);
  const MscriptSlur& a = sys.slurs[0];
  EXPECT_EQ(a.leftAttach.stave, 0);
  EXPECT_EQ(a.leftAttach.item, 1);
  EXPECT_EQ(a.rightAttach.item, 2);
  EXPECT_EQ(a.tie, 1);
  EXPECT_EQ(sys.slurs[1].tie, 0);
  EXPECT_EQ(sys.slurs[2].rightAttach.item, 4);
  EXPECT_EQ(sys.slurs[2].tie, 0);
}

TEST_F(OutputChainTest, ASlurOverNoChordStaysUnattached) {
  MscriptSystem& sys = FourCrotchets(score);
  // The ends fall at 710 and 890, far right of the last note at 400, so neither finds a chord and
  // both keep the stave number -1.
  AddSlurBelow(sys, 700, 900);
  AssignBarTimesAndVoices(score, 1);
  AttachSymbolsToChords(score);
  EXPECT_EQ(sys.slurs[0].leftAttach.stave, -1);
  EXPECT_EQ(sys.slurs[0].rightAttach.stave, -1);
  EXPECT_EQ(sys.slurs[0].tie, 0);
}

TEST_F(OutputChainTest, ADynamicWithNoChordOnItsStaveMovesToTheStaveBelow) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 2);
  Bar(sys.staves[0], {TimeSig(40, 4, 4), Rest(200, ShapeSBreveRest), Barline(500)});
  Bar(sys.staves[1], {TimeSig(40, 4, 4), Note(100, 0), Note(200, 0), Note(300, 0), Note(400, 0), Barline(500)});
  MscriptStave& upper = sys.staves[0];
  upper.dynamics = Records<MscriptDynamic>(1);
  upper.dynamicCount = 1;
  InitDynamic(upper.dynamics[0]);
  upper.dynamics[0].type = DynP;
  upper.dynamics[0].r = 100;  // below the upper stave
  upper.dynamics[0].c = 290;
  AssignBarTimesAndVoices(score, 1);
  AttachSymbolsToChords(score);
  ASSERT_EQ(sys.staves[0].dynamicCount, 0);
  ASSERT_EQ(sys.staves[1].dynamicCount, 1);
  const MscriptDynamic& d = sys.staves[1].dynamics[0];
  // Rows count from the stave that owns the dynamic, so the move takes off the 192 units between
  // the staves: 100 becomes -92. Column 290 is nearest the note at 300, item 3.
  EXPECT_EQ(d.r, 100 - 192);
  EXPECT_EQ(d.startBar, 0);
  EXPECT_EQ(d.startItem, 3);
  EXPECT_EQ(d.endBar, -1);
}

TEST_F(OutputChainTest, UntimedChordsAreTargetsOnlyWhenTheOutputIsExactlyNiff) {
  MscriptSystem& sys = FourCrotchets(score);
  // Not timed: no voices.
  struct Case {
    const char* list;
    int32_t bar;
  } cases[] = {{"NIFF", 0}, {"NIFF MIDI", -1}, {"MRO", -1}};
  for (const Case& c : cases) {
    SetOutputFormats(c.list);
    EXPECT_EQ(FindNearestChord(sys.staves[0], 210, KindText).bar, c.bar) << c.list;
  }
  // This list found nothing above, so it is the timing that makes the chords targets now. Column
  // 210 is 10 from the note at 200 and 90 from the one at 300.
  SetOutputFormats("MRO");
  AssignBarTimesAndVoices(score, 1);
  const ChordRef r = FindNearestChord(sys.staves[0], 210, KindText);
  EXPECT_EQ(r.bar, 0);
  EXPECT_EQ(r.item, 2);
}

TEST_F(OutputChainTest, OfTwoSyllablesNearOneChordTheNearerKeepsIt) {
  MscriptSystem& sys = FourCrotchets(score);
  MscriptStave& st = sys.staves[0];
  st.lyricLines = Records<MscriptLyricLine>(1);
  st.lyricLineCount = 1;
  MscriptLyricLine& line = st.lyricLines[0];
  InitLyricLine(line);
  line.elements = Records<MscriptLyricElement>(3);
  line.elementCount = 3;
  // The first two syllables lie 10 and 5 columns from the note at 200, so both want it. The third
  // sits exactly on the note at 400, which leaves its empty text as the reason it stays
  // unattached.
  const int32_t mids[] = {190, 205, 400};
  const char* words[] = {"la", "lo", ""};
  for (int32_t i = 0; i < 3; ++i) {
    line.elements[i].midc = line.elements[i].c0 = line.elements[i].c1 = mids[i];
    std::strcpy(line.elements[i].text, words[i]);
  }
  AssignBarTimesAndVoices(score, 1);
  AttachSymbolsToChords(score);
  EXPECT_EQ(line.elements[0].item, -1);
  EXPECT_EQ(line.elements[1].bar, 0);
  EXPECT_EQ(line.elements[1].item, 2);
  EXPECT_EQ(line.elements[2].item, -1);  // an empty text
}

TEST_F(OutputChainTest, AnEndingRightOfTheLastChordStaysUnattached) {
  MscriptSystem& sys = FourCrotchets(score);
  MscriptStave& st = sys.staves[0];
  st.flowControls = Records<MscriptFlowControl>(2);
  st.flowControlCount = 2;
  InitFlowControl(st.flowControls[0]);
  st.flowControls[0].type = FlowEnding1;
  st.flowControls[0].c0 = 450;
  st.flowControls[0].c1 = 700;
  InitFlowControl(st.flowControls[1]);
  st.flowControls[1].type = FlowEnding2;
  st.flowControls[1].c0 = 150;
  st.flowControls[1].c1 = 350;
  AssignBarTimesAndVoices(score, 1);
  AttachSymbolsToChords(score);
  EXPECT_EQ(st.flowControls[0].startBar, -1);
  EXPECT_EQ(st.flowControls[0].endBar, -1);
  // Column 150 is midway between the notes at 100 and 200, and 350 midway between those at 300 and
  // 400. In both cases the chord on the right is expected.
  EXPECT_EQ(st.flowControls[1].startItem, 2);
  EXPECT_EQ(st.flowControls[1].endItem, 4);
}

// One bit per slur index. It lives outside the test because the callbacks are lambdas without
// captures, which cannot write to a local variable.
int32_t gChanged = 0;

// The one-system slur pass nothing calls yet: a smoke test of its change report.
TEST_F(OutputChainTest, TheSlursOfOneSystemReportWhatChanged) {
  MscriptSystem& sys = FourCrotchets(score);
  AddSlurBelow(sys, 100, 200);
  AddSlurBelow(sys, 700, 900);
  AssignBarTimesAndVoices(score, 1);
  gChanged = 0;
  AttachSlursOfSystem(score, 0, 0, [](int32_t, int32_t, int32_t slur) { gChanged |= 1 << slur; });
  // Bit 0 alone: slur 0 gained its notes, while slur 1 lies beyond the last chord and stays as it
  // was.
  EXPECT_EQ(gChanged, 1);
  EXPECT_EQ(sys.slurs[0].tie, 1);
  // The callback only sets bits, so the mask is cleared before the second pass. That pass finds
  // the same chords again and must report nothing.
  gChanged = 0;
  AttachSlursOfSystem(score, 0, 0, [](int32_t, int32_t, int32_t slur) { gChanged |= 1 << slur; });
  EXPECT_EQ(gChanged, 0);
}

}  // namespace
