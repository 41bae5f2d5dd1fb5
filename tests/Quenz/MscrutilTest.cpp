// The output chain's result-score utilities and lookups: copying, appending result files, walking
// along stave chains, bar edits with their beam repairs and id renumbering, clefs, note and tuplet
// types, slur curves and the tie test.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "OutputChainFixture.h"
#include "Quenz/Mscrptio.h"
#include "Quenz/mscrlook.h"
#include "Quenz/mscrutil.h"

namespace {

using namespace quenz;
using namespace oc;
namespace fs = std::filesystem;

const std::string kResults = std::string(VT_FIXTURES_DIR) + "/Quenz/results/";

// Summed over the pages, this count shows up a failed append that left stray systems behind, which
// the page count alone would not show.
int32_t TotalSystems(const MscriptScore& s) {
  int32_t n = 0;
  for (int32_t p = 0; p < s.pageCount; ++p) n += s.pages[p].systemCount;
  return n;
}

// The source is written to a file before the copy exists and again after the copy is edited and
// freed. The writer walks the whole score, so a change that reached the source through the copy
// appears as a difference between the two texts.
TEST_F(OutputChainTest, ACopyFreedLeavesItsSourceWholeWithItsSharedFlowControls) {
  ASSERT_EQ(MscriptReadFile(score, (kResults + "every-block.mro").c_str()), nullptr);
  MscriptStave& st = score.pages[0].systems[0].staves[0];
  // On a stave with neither kind of record the pointer comparison of flowControls below could hold
  // between two nulls and show nothing.
  ASSERT_GT(st.flowControlCount + st.floatingSymbolCount, 0);
  ASSERT_TRUE(fs::exists(kResults + "every-block.mro"));
  const std::string before = testing::TempDir() + "/copy-before.mro";
  const std::string after = testing::TempDir() + "/copy-after.mro";
  ASSERT_EQ(MscriptWriteFile(score, before.c_str()), nullptr);

  MscriptScore copy;
  ResetScore(copy);
  ASSERT_TRUE(MscriptCopyScore(copy, score));
  EXPECT_NE(copy.pages, score.pages);
  EXPECT_NE(copy.pages[0].systems[0].staves[0].bars, st.bars);
  // Pages and bars are duplicated, but the flow controls are shared: both scores hold the same
  // pointer. Code that edits a flow control through a copy therefore changes the source as well.
  EXPECT_EQ(copy.pages[0].systems[0].staves[0].flowControls, st.flowControls);
  // The copy is edited, then freed: the source is as it was.
  copy.pages[0].systems[0].staves[0].bars[0].items[0].tag = TagBarline;
  // This free has to leave the shared flow controls alone, because the write that follows still
  // reads them through the source.
  MscriptFree(copy);
  ASSERT_EQ(MscriptWriteFile(score, after.c_str()), nullptr);
  std::ifstream a(before), b(after);
  std::string ta((std::istreambuf_iterator<char>(a)), {}), tb((std::istreambuf_iterator<char>(b)), {});
  EXPECT_EQ(ta, tb);
}

TEST_F(OutputChainTest, AppendedFilesAddTheirPagesInOrderAndAFailedReadChangesNothing) {
  const std::string one = kResults + "coda-300.mro";
  // The 9 is a marker: finding 1 after the appends shows that the call stored the file's value
  // here.
  uint8_t preedit = 9;
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(MscriptAppendFile(score, one.c_str(), &preedit), nullptr);
  EXPECT_EQ(score.pageCount, 3);
  EXPECT_EQ(preedit, 1);
  const int32_t systemsPerPage = score.pages[0].systemCount;

  // A file of two pages, written from a score appended twice, reads back with both.
  MscriptScore two;
  ResetScore(two);
  // The preedit output is optional, so null is passed where the caller has no use for it.
  ASSERT_EQ(MscriptAppendFile(two, (kResults + "piano-300.mro").c_str(), nullptr), nullptr);
  ASSERT_EQ(MscriptAppendFile(two, (kResults + "piano-300.mro").c_str(), nullptr), nullptr);
  const std::string twoPath = testing::TempDir() + "/two-pages.mro";
  ASSERT_EQ(MscriptWriteFile(two, twoPath.c_str()), nullptr);
  const int32_t pianoSystems = two.pages[0].systemCount;
  MscriptFree(two);
  MscriptScore back;
  ResetScore(back);
  ASSERT_EQ(MscriptReadFile(back, twoPath.c_str()), nullptr);
  EXPECT_EQ(back.pageCount, 2);
  MscriptFree(back);

  // The score held three one-page files and now gains a file of two pages. Pages 0 to 2 stay as
  // they were, and the new ones follow as pages 3 and 4.
  ASSERT_EQ(MscriptAppendFile(score, twoPath.c_str(), nullptr), nullptr);
  ASSERT_EQ(score.pageCount, 5);
  EXPECT_EQ(score.pages[2].systemCount, systemsPerPage);
  EXPECT_EQ(score.pages[3].systemCount, pianoSystems);
  EXPECT_EQ(score.pages[4].systemCount, pianoSystems);

  const std::string bad = testing::TempDir() + "/not-a-result.mro";
  // The unnamed stream closes at the end of this statement, so the text is in the file before the
  // append opens it. This file opens but fails on its identifier, while the missing one below
  // fails at opening, so both stages of failure are covered.
  std::ofstream(bad) << "something else\n";
  EXPECT_STREQ(MscriptAppendFile(score, bad.c_str(), nullptr), "Xmsident");
  EXPECT_STREQ(MscriptAppendFile(score, (bad + ".missing").c_str(), nullptr), "Xmsopenr");
  EXPECT_EQ(score.pageCount, 5);
  // Three pages of the first file and two of the second: neither failed append added or removed a
  // system.
  EXPECT_EQ(TotalSystems(score), 3 * systemsPerPage + 2 * pianoSystems);
}

TEST_F(OutputChainTest, BarsFollowTheStaveLinksToTheNextSystemAndEndAfterTheLast) {
  AddPage(score);
  for (int32_t s = 0; s < 2; ++s) {
    MscriptSystem& sys = AddSystem(score, 2);
    for (int32_t k = 0; k < 2; ++k)
      for (int32_t b = 0; b < 2; ++b) Bar(sys.staves[k], {Barline(400 * (b + 1))});
  }
  // The first system's staves swap places in the second.
  score.pages[0].systems[0].staves[0].stavelink = 1;
  // A stave's link is the index of its continuation in the next system. With links 1 and 0 the two
  // chains cross, so a walk that merely kept the stave index would end up on the wrong stave.
  score.pages[0].systems[0].staves[1].stavelink = 0;
  // The position reads page, system, stave, bar. Bar 1 is the last of stave 0 in system 0, so the
  // step goes over link 1 to system 1, stave 1, bar 0.
  ScorePos next = NextBarOnChain(score, ScorePos{0, 0, 0, 1});
  EXPECT_EQ(next.page, 0);
  EXPECT_EQ(next.system, 1);
  EXPECT_EQ(next.stave, 1);
  EXPECT_EQ(next.bar, 0);
  // A page of -1 means that the chain has no further bar; callers must test it before using the
  // other fields.
  EXPECT_EQ(NextBarOnChain(score, ScorePos{0, 1, 0, 1}).page, -1);
  // Going back from stave 1 of system 1 leads to the stave whose link is 1, which is stave 0, and
  // to its last bar, index 1.
  ScorePos back = PreviousBarOnChain(score, ScorePos{0, 1, 1, 0});
  EXPECT_EQ(back.system, 0);
  EXPECT_EQ(back.stave, 0);
  EXPECT_EQ(back.bar, 1);
  EXPECT_EQ(PreviousBarOnChain(score, ScorePos{0, 0, 0, 0}).page, -1);
}

// New ids count up from 0 in the order in which the old ones are first met, and the return value
// is the number of distinct ids. Beams 7, 3, 7, 5 become 0, 1, 0, 2 and give 3. An id of -1 means
// no tuplet: it stays -1 and is not counted, so tuplets -1, 4, 4, -1 give 1.
TEST_F(OutputChainTest, IdsAreRenumberedInOrderOfFirstAppearance) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 1);
  MscriptBar& bar = Bar(sys.staves[0], {Note(100, 0), Note(150, 0), Note(200, 0), Note(250, 0), Barline(300)});
  const int32_t beams[] = {7, 3, 7, 5};
  const int32_t tuplets[] = {-1, 4, 4, -1};
  for (int32_t i = 0; i < 4; ++i) {
    bar.items[i].chord.beamId = beams[i];
    bar.items[i].chord.tupletID = tuplets[i];
  }
  EXPECT_EQ(RenumberBeamIds(bar), 3);
  EXPECT_EQ(RenumberTupletIds(bar), 1);
  const int32_t wantBeams[] = {0, 1, 0, 2};
  const int32_t wantTuplets[] = {-1, 0, 0, -1};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(bar.items[i].chord.beamId, wantBeams[i]) << i;
    EXPECT_EQ(bar.items[i].chord.tupletID, wantTuplets[i]) << i;
  }
}

struct RemoveCase {
  const char* name;
  int32_t members;
  int32_t remove;
  // What is left: nofnodes, then nofleft, nofright and nflags of each member in order.
  int32_t nodes;
  std::vector<std::vector<int32_t>> left;
};

// Taking the middle chord out of three leaves two that are still joined by two beams: the first
// keeps them on its right, the last on its left. Taking one of two leaves a chord with nothing to
// be beamed to, so its two beams turn into two flags and its group size becomes 1.
TEST_F(OutputChainTest, RemovingABeamedChordRepairsTheRestOfItsGroup) {
  const RemoveCase cases[] = {
      {"second of three", 3, 1, 2, {{0, 2, 0}, {2, 0, 0}}},
      {"one of two", 2, 0, 1, {{0, 0, 2}}},
  };
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 1);
  for (const RemoveCase& c : cases) {
    MscriptBarItem items[3] = {Note(100, 0), Note(150, 0), Note(200, 0)};
    // Both cases use beam id 4, so each gets a bar of its own; otherwise their chords would count
    // as one group.
    MscriptBar& bar = AddBar(sys.staves[0]);
    for (int32_t i = 0; i < c.members; ++i) {
      items[i].chord.beamId = 4;
      items[i].chord.nofnodes = c.members;
      // The outer ends of the group carry no beams. For three members the left and right counts
      // are 0 and 2, 2 and 2, 2 and 0.
      items[i].chord.nofleft = i == 0 ? 0 : 2;
      items[i].chord.nofright = i == c.members - 1 ? 0 : 2;
      ASSERT_TRUE(AppendBarItem(bar));
      bar.items[bar.itemCount - 1] = items[i];
    }
    ASSERT_TRUE(AppendBarItem(bar));
    bar.items[bar.itemCount - 1] = Barline(300);
    RemoveBarItem(bar, c.remove);
    // The bar held the members and a bar line, and one chord is gone: for three members that is 4
    // - 1 = 3.
    ASSERT_EQ(bar.itemCount, c.members);
    for (size_t i = 0; i < c.left.size(); ++i) {
      const MscriptChord& ch = bar.items[i].chord;
      EXPECT_EQ(ch.nofnodes, c.nodes) << c.name << " " << i;
      EXPECT_EQ(ch.nofleft, c.left[i][0]) << c.name << " " << i;
      EXPECT_EQ(ch.nofright, c.left[i][1]) << c.name << " " << i;
      EXPECT_EQ(ch.nflags, c.left[i][2]) << c.name << " " << i;
    }
  }
}

TEST_F(OutputChainTest, ClefCodesRoundTripAndAnOddCClefIsTreble) {
  MscriptClef alto1{};
  alto1.shape = ClefAlto;
  alto1.pitchposn = 1;
  // An alto-shaped clef at position 1 matches none of the coded clefs and falls back to 0, the
  // treble's code. Turning it into a code and back therefore does not restore it.
  EXPECT_EQ(GetClefCode(alto1), 0);
  for (int32_t code = 0; code <= 10; ++code) {
    const MscriptClef c = MakeClefFromCode(code);
    // Since 0 is also the fallback answer, codes 1 to 10 are the ones that prove that each made
    // clef is really recognised.
    EXPECT_EQ(GetClefCode(c), code) << code;
    const MscriptClef again = MakeClefFromCode(GetClefCode(c));
    EXPECT_EQ(again.shape, c.shape) << code;
    EXPECT_EQ(again.pitchposn, c.pitchposn) << code;
    // Only the alto shape moves with its position, by 8 for each step: position -2 gives 8 * -2 +
    // 32 = 16. Other shapes stay at 32 whatever their position.
    EXPECT_EQ(StavePointVertical(c.centre), c.shape == ClefAlto ? 8 * c.pitchposn + 32 : 32) << code;
  }
}

TEST_F(OutputChainTest, NoteAndTupletTypes) {
  MscriptBarItem beamed = Note(100, 0);
  beamed.chord.nofnodes = 2;
  beamed.chord.nofleft = 2;
  beamed.chord.nofright = 1;
  // The side with more beams decides. Two beams on the left make a semiquaver, 16, although the
  // right side has just one.
  EXPECT_EQ(GetChordNoteType(beamed.chord), 16);
  EXPECT_EQ(GetChordNoteType(Rest(100, ShapeCrotchetRest).chord), 4);

  struct TupletCase {
    const char* name;
    int32_t chords;
    Rational ratio;
  } cases[] = {{"three quavers under 2/3", 3, MakeRational(2, 3)}, {"two quavers under 3/2", 2, MakeRational(3, 2)}};
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 1);
  for (const TupletCase& c : cases) {
    MscriptBar& bar = AddBar(sys.staves[0]);
    for (int32_t i = 0; i < c.chords; ++i) {
      MscriptBarItem q = Note(100 + 40 * i, 0, ShapeSolid, true, 1);
      q.chord.duration = MakeRational(1, 8);
      q.chord.tuplettransform = c.ratio;
      q.chord.tupletID = 0;
      ASSERT_TRUE(AppendBarItem(bar));
      bar.items[bar.itemCount - 1] = q;
    }
    // Three quavers under 2/3 take the time of two, and two under 3/2 take the time of three. In
    // both cases the normal note is still the quaver, 8.
    EXPECT_EQ(GetTupletNormalType(bar, 0), 8) << c.name;
    // No chord in the bar has tuplet id 1, and -1 reports that.
    EXPECT_EQ(GetTupletNormalType(bar, 1), -1) << c.name;
  }
}

TEST_F(OutputChainTest, ASlurOfRadiusZeroHasItsControlPointsOnTheChordLine) {
  SlurPoint pts[4];
  SlurControlPoints(pts, SlurPoint{10, 100}, SlurPoint{40, 400}, 0);
  for (int32_t i = 1; i <= 2; ++i) {
    // On the line from (10, 100) to (40, 400): row = 10 + (column - 100) / 10, to the cut.
    const double row = 10 + (pts[i].column - 100) / 10.0;
    // The points hold whole numbers, so a row may differ from the exact line by the part cut off.
    // At column 200, for instance, the line is at row 20.
    EXPECT_NEAR(pts[i].row, row, 1.0) << i;
  }
  EXPECT_GT(pts[1].column, 100);
  EXPECT_LT(pts[2].column, 400);
  // A bent slur leaves the line on the side of its sign.
  SlurControlPoints(pts, SlurPoint{10, 100}, SlurPoint{10, 400}, 100);
  // Both ends are at row 10, so the straight line is row 10 itself and a positive radius pushes
  // the control points to larger rows.
  EXPECT_GT(pts[1].row, 10);
  SlurControlPoints(pts, SlurPoint{10, 100}, SlurPoint{10, 400}, -100);
  EXPECT_LT(pts[1].row, 10);
  // The left end has to be given first; ends in falling column order abort the engine.
  EXPECT_ENGINE_ABORT(SlurControlPoints(pts, SlurPoint{10, 400}, SlurPoint{10, 100}, 0));
}

TEST_F(OutputChainTest, ATieReachesOverAZeroLengthBar) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 1);
  MscriptStave& st = sys.staves[0];
  Bar(st, {Note(100, 0), Note(200, 0), Barline(300)});
  Bar(st, {Barline(320)});
  Bar(st, {Note(400, 0), Note(500, 1), Barline(600)});
  MscriptBar& b0 = st.bars[0];
  MscriptBar& b1 = st.bars[1];
  MscriptBar& b2 = st.bars[2];
  MscriptBar* bars[] = {&b0, &b1, &b2};
  for (MscriptBar* b : bars) {
    // The outer bars last 1/2, exactly their two quarter notes, and the middle bar, which holds
    // nothing but its bar line, lasts 0.
    b->items[b->itemCount - 1].barline.timeslice = b == &b1 ? MakeRational(0, 1) : MakeRational(1, 2);
    // The last item is the bar line, which has no chord fields to set, so the loop stops before
    // it.
    for (int32_t i = 0; i + 1 < b->itemCount; ++i) {
      b->items[i].chord.duration = MakeRational(1, 4);
      b->items[i].chord.starttime = MakeRational(i, 4);
    }
  }
  // The second note of the first bar starts at 1/4 and ends at 1/2, the end of its bar. The middle
  // bar adds 0, so the first note of the third bar follows at once and a tie can join them.
  EXPECT_TRUE(IsNoteTiePossible(score, ScorePos{0, 0, 0, 0, 1, 0}, ScorePos{0, 0, 0, 2, 0, 0}));
  EXPECT_TRUE(IsNoteTiePossible(score, ScorePos{0, 0, 0, 0, 0, 0}, ScorePos{0, 0, 0, 0, 1, 0}));
  // Not the chord after next, nor another pitch.
  EXPECT_FALSE(IsNoteTiePossible(score, ScorePos{0, 0, 0, 0, 0, 0}, ScorePos{0, 0, 0, 2, 0, 0}));
  EXPECT_FALSE(IsNoteTiePossible(score, ScorePos{0, 0, 0, 2, 0, 0}, ScorePos{0, 0, 0, 2, 1, 0}));
  // A bar of length that the tie would have to cross.
  b1.items[0].barline.timeslice = MakeRational(1, 4);
  // With 1/4 in the middle bar there is a gap between the end of the first note and the start of
  // the second, so the same pair can no longer be tied.
  EXPECT_FALSE(IsNoteTiePossible(score, ScorePos{0, 0, 0, 0, 1, 0}, ScorePos{0, 0, 0, 2, 0, 0}));
}

TEST_F(OutputChainTest, TheLastClefOfTheLinkedStaveSkipsInventedEmptyBars) {
  AddPage(score);
  MscriptStave& first = AddSystem(score, 1).staves[0];
  Bar(first, {Clef(20, ClefTreble), Note(100, 0), Barline(300)});
  Bar(first, {Clef(320, ClefBass, -2), Barline(400, BarSingle, true)});
  first.bars[0].items[2].barline.timeslice = MakeRational(1, 4);
  // The second bar has an invented bar line and no length. Its bass clef must not count, or the
  // answer for the next system would be code 3 instead of the treble's 0.
  first.bars[1].items[1].barline.timeslice = MakeRational(0, 1);
  Bar(AddSystem(score, 1, 400).staves[0], {Note(100, 0), Barline(300)});
  EXPECT_TRUE(LinkedStaveLastClefIs(score, ScorePos{0, 1}, 0, 0));
  EXPECT_FALSE(LinkedStaveLastClefIs(score, ScorePos{0, 1}, 0, 3));
  // The first system has no system before it to take a clef from, so the answer is false even for
  // the treble's code.
  EXPECT_FALSE(LinkedStaveLastClefIs(score, ScorePos{0, 0}, 0, 0));
}

// Routines nothing calls yet: a smoke test each.
TEST_F(OutputChainTest, TheEditsAndLookupsWithoutACallerWork) {
  AddPage(score);
  MscriptStave& st = AddSystem(score, 2).staves[0];
  MscriptBarItem two = Note(200, 0);
  two.chord.notes[1] = two.chord.notes[0];
  two.chord.notes[1].p = -3;
  two.chord.noteCount = 2;
  Bar(st, {Clef(20, ClefTreble), Note(100, 2), two, Barline(300)});
  Bar(AddSystem(score, 2, 500).staves[0], {Note(100, 0), Barline(300)});
  for (int32_t s = 0; s < 2; ++s) Bar(score.pages[0].systems[s].staves[1], {Barline(300)});

  ASSERT_TRUE(SplitTwoNoteChord(score, ScorePos{0, 0, 0, 0, 2}));
  MscriptBar& bar = score.pages[0].systems[0].staves[0].bars[0];
  // The two-note chord became two chords: clef, note, two split chords and the bar line make five
  // items.
  ASSERT_EQ(bar.itemCount, 5);
  EXPECT_EQ(ChordAt(bar, 2).noteCount + ChordAt(bar, 3).noteCount, 2);
  EXPECT_NE(ChordAt(bar, 2).stemup, ChordAt(bar, 3).stemup);
  // Item 1 has a single note, so there is nothing to split and the call returns false.
  EXPECT_FALSE(SplitTwoNoteChord(score, ScorePos{0, 0, 0, 0, 1}));

  EXPECT_EQ(GetBeamGroupLine(bar, ChordAt(bar, 1).beamId, 1), 8 * (2 - 2) + 32);
  // INT32_MIN stands for no such beam group, since 0 and small negative values could be real
  // positions.
  EXPECT_EQ(GetBeamGroupLine(bar, 99, 0), INT32_MIN);
  EXPECT_LE(GetChordTopPosition(ChordAt(bar, 1)), -5);

  // A key from the first system's first stave onward along its chain.
  MscriptBar& withKey = score.pages[0].systems[0].staves[0].bars[0];
  ASSERT_TRUE(AddKeySignatureItem(withKey, -2, nullptr, MakeStavePoint(32, 50), UnsetRational()));
  // The key is inserted among the sorted items, so its index is looked up rather than assumed.
  const int32_t key = FindFirstKeyItem(score.pages[0].systems[0].staves[0].bars[0]);
  ASSERT_GE(key, 0);
  ASSERT_TRUE(ApplyClefOrKeyToStaves(score, false, true, ScorePos{0, 0, 0, 0, key}));
  const MscriptBar& later = score.pages[0].systems[1].staves[0].bars[0];
  ASSERT_GE(FindFirstKeyItem(later), 0);
  EXPECT_EQ(later.items[FindFirstKeyItem(later)].keySignature.key, -2);
  // The key follows the chain of its own stave only; the other stave of the later system stays
  // without one, which the negative index shows.
  EXPECT_LT(FindFirstKeyItem(score.pages[0].systems[1].staves[1].bars[0]), 0);
  ASSERT_TRUE(SetStaveStartClef(score.pages[0].systems[1].staves[1], ClefBass, -2));
  EXPECT_EQ(GetClefCode(score.pages[0].systems[1].staves[1].bars[0].items[0].clef), 3);

  EXPECT_TRUE(ChainTableIsOrdered(score));
  score.pages[0].systems[1].staves[0].chainstave = 1;
  score.pages[0].systems[1].staves[1].chainstave = 0;
  // Swapping the chain numbers of the second system's staves is enough to break the order.
  EXPECT_FALSE(ChainTableIsOrdered(score));
  MscriptBar& b = score.pages[0].systems[0].staves[0].bars[0];
  // One item out of place among sorted ones goes back to its place.
  MscriptBarItem moved = b.items[2];
  // The first two items move up by one over the slot of the saved third item, which then goes to
  // the front. The ranges overlap, so memmove is required here. Sorting must bring the item back
  // to index 2, the value returned below.
  std::memmove(static_cast<void*>(&b.items[1]), &b.items[0], 2 * sizeof(MscriptBarItem));
  b.items[0] = moved;
  EXPECT_EQ(ResortBarItem(b, 0), 2);
  for (int32_t i = 0; i + 1 < b.itemCount; ++i) EXPECT_LE(CompareBarItems(b.items[i], b.items[i + 1]), 0) << i;
  // No chord in this bar belongs to a tuplet, so the first free id is 0.
  EXPECT_EQ(FindFreeTupletId(b), 0);
}

}  // namespace
