// Bars and chords of the result score: bar columns of drawn systems (bar lines offered to the
// bar-line table directly, page interline 20 pixels: Q(100) = 20, Q(200) = 40), bar-line types,
// the vote, the closing bar, the signatures of a bar, and the finishing of a bar's chords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "GraphFixture.h"
#include "Quenz/Barcalcs.h"
#include "Quenz/Findscal.h"
#include "Quenz/Fxdszsym.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Lnheadpt.h"
#include "Quenz/Mscript.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/findbarl.h"
#include "Quenz/mocgraph.h"

using namespace quenz;

namespace {

constexpr int32_t kIL = 20;
constexpr int32_t kLeft = 50;
constexpr int32_t kRight = 750;  // mean stave width 700
constexpr int32_t kStaveGap = 150;

int32_t StaveTop(int32_t s) { return 100 + s * kStaveGap; }

struct Line {
  uint32_t staves;  // bit per stave
  int32_t left;
  int32_t width;
};

struct Dots {
  int32_t left;  // box columns
  int32_t right;
};

class BarsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(HeapInit());
    SetPageInterline(kIL * 1024);
  }
  // One system of staves, its bar lines and repeat dots (on every stave), then the assembly.
  void Build(int32_t staves, const std::vector<Line>& lines, const std::vector<Dots>& dots = {}) {
    SetBlankPage(800, StaveTop(staves) + 100);
    for (int32_t s = 0; s < staves; ++s) {
      int32_t i = AddStave(5, kLeft, kRight, StaveTop(s), kIL, 0, 0, 800);
      StaveTable.records[i].thickness = 2 * 1024;
    }
    InitEndPoints();
    for (int32_t s = 0; s < staves; ++s) {
      for (const Line& l : lines)
        if (l.staves & (1u << s)) OfferBarline(s, l.left, l.left + l.width, 0);
      for (const Dots& d : dots)
        for (int32_t row : {StaveTop(s) + 25, StaveTop(s) + 55})
          AddFixedSizeSymbol(PackPoint(row, d.left), PackPoint(row + 6, d.right), 140, 0, row + 3);
    }
    SettleBarlines();
    MscriptInit("bars");
    MscriptAddPage("page");
    BuildBarsAndChords();
  }
  const MscriptStave& Stave(int32_t k) { return ResultScore.pages[0].systems[0].staves[k]; }
  static const MscriptBarline& Barline(const MscriptBar& bar) {
    for (int32_t i = bar.itemCount - 1; i >= 0; --i)
      if (bar.items[i].tag == TagBarline) return bar.items[i].barline;
    ADD_FAILURE() << "a bar without a bar line";
    return bar.items[0].barline;
  }
  static int32_t Count(const MscriptBar& bar, uint8_t tag) {
    int32_t n = 0;
    for (int32_t i = 0; i < bar.itemCount; ++i) n += bar.items[i].tag == tag;
    return n;
  }
};

struct ColumnCase {
  const char* name;
  int32_t staves;
  std::vector<Line> lines;
  std::vector<Dots> dots;
  std::vector<int32_t> types;  // of every bar, the same on every stave
  bool lastInvented;
};

class BarColumns : public BarsTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(BarColumns, BarsOfEveryStave) {
  const ColumnCase& c = GetParam();
  Build(c.staves, c.lines, c.dots);
  ASSERT_EQ(ResultScore.pages[0].systemCount, 1);
  for (int32_t k = 0; k < c.staves; ++k) {
    const MscriptStave& stave = Stave(k);
    ASSERT_EQ(stave.barCount, int32_t(c.types.size())) << "stave " << k;
    for (int32_t b = 0; b < stave.barCount; ++b) {
      const MscriptBarline& line = Barline(stave.bars[b]);
      EXPECT_EQ(line.type, c.types[size_t(b)]) << "stave " << k << " bar " << b;
      EXPECT_EQ(line.invented, (c.lastInvented && b + 1 == stave.barCount) ? 1 : 0) << "stave " << k << " bar " << b;
    }
  }
}

constexpr uint32_t kAll = 0x1F;

INSTANTIATE_TEST_SUITE_P(
    Systems, BarColumns,
    ::testing::Values(
        ColumnCase{"NoBarlineOneInventedBar", 5, {}, {}, {BarSingle}, true},
        ColumnCase{"TwoOfFiveStavesNoColumn", 5, {{0x03, 400, 3}}, {}, {BarSingle}, true},
        ColumnCase{"ThreeOfFiveStavesOneColumn", 5, {{0x07, 400, 3}}, {}, {BarSingle, BarSingle}, true},
        ColumnCase{"EndWithinTwoInterlinesNoClosingBar", 2, {{0x3, 709, 3}}, {}, {BarSingle}, false},
        ColumnCase{"EndJustShortOfItClosingBar", 2, {{0x3, 708, 3}}, {}, {BarSingle, BarSingle}, true},
        ColumnCase{"ThinThenThickIsThinThick", 2, {{0x3, 700, 3}, {0x3, 710, 8}}, {}, {BarThinThick}, false},
        ColumnCase{"ThickThenThinIsDouble", 2, {{0x3, 700, 8}, {0x3, 712, 3}}, {}, {BarDouble}, false},
        ColumnCase{"TwoThinIsDouble", 2, {{0x3, 702, 3}, {0x3, 710, 3}}, {}, {BarDouble}, false},
        ColumnCase{"DotsOnBothSidesBackToBack", 2, {{0x3, 400, 3}, {0x3, 408, 3}}, {{388, 394}, {416, 422}},
                   {BarBackToBackRepeat, BarSingle}, true},
        ColumnCase{"DotsOnTheRightOnly", 2, {{0x3, 400, 3}, {0x3, 408, 3}}, {{416, 422}},
                   {BarRightRepeat, BarSingle}, true},
        ColumnCase{"LineNearTheLeftEdgeMakesNoGroup", 2, {{0x3, kLeft + 30, 3}}, {}, {BarSingle}, true},
        ColumnCase{"AFifthLineCloseByIsDropped", 2,
                   {{0x3, 690, 3}, {0x3, 697, 3}, {0x3, 704, 3}, {0x3, 711, 3}, {0x3, 718, 3}}, {}, {BarDouble},
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BarsTest, InventedBarRunsToTheMeanStaveWidth) {
  Build(2, {});
  const MscriptBarline& line = Barline(Stave(1).bars[0]);
  EXPECT_EQ(line.origColumn, kLeft + (kRight - kLeft));
  EXPECT_EQ(line.leftlinex, PixelsToUnits(kRight - kLeft));
  EXPECT_EQ(line.firstLineObject, -999);
}

TEST_F(BarsTest, KeyRightOfTheFirstChordIsLeftOutAClefIsKept) {
  SetBlankPage(800, 400);
  int32_t s = AddStave(5, kLeft, kRight, 100, kIL, 0, 0, 800);
  StaveTable.records[s].thickness = 2 * 1024;
  InitEndPoints();
  auto symbol = [](int32_t cls, int32_t left, int32_t top, int32_t bottom) {
    return AddFixedSizeSymbol(PackPoint(top, left), PackPoint(bottom, left + 10), cls, 0, (top + bottom) / 2);
  };
  symbol(80, 60, 90, 190);    // treble clef
  symbol(502, 120, 100, 160);  // two sharps, before the chord: kept
  symbol(1032, 200, 110, 170);  // 3/4
  symbol(43, 300, 115, 165);    // crotchet rest: the bar's first chord
  symbol(503, 400, 100, 160);   // a key right of the chord: left out
  symbol(81, 450, 90, 170);     // a clef right of it: kept
  SettleBarlines();
  MscriptInit("bars");
  MscriptAddPage("page");
  BuildBarsAndChords();
  const MscriptBar& bar = Stave(0).bars[0];
  EXPECT_EQ(Count(bar, TagClef), 2);
  EXPECT_EQ(Count(bar, TagKeySignature), 1);
  EXPECT_EQ(Count(bar, TagTimeSignature), 1);
  ASSERT_EQ(Count(bar, TagChord), 1);
  for (int32_t i = 0; i < bar.itemCount; ++i) {
    const MscriptBarItem& item = bar.items[i];
    if (item.tag == TagKeySignature) {
      EXPECT_EQ(item.keySignature.key, 2);
    }
    if (item.tag == TagTimeSignature) {
      EXPECT_EQ(item.timeSignature.top, 3);
      EXPECT_EQ(item.timeSignature.bottom, 4);
    }
    if (item.tag == TagChord) {
      EXPECT_EQ(item.chord.notes[0].shape, ShapeCrotchetRest);
    }
  }
}

TEST_F(BarsTest, DotsGoToTheirRestsAndARestWithoutDottedFormsKeepsNone) {
  SetBlankPage(400, 300);
  AddStave(5, kLeft, kRight, 100, kIL, 0, 0, 400);
  InitEndPoints();
  struct Case {
    int32_t restClass, dots, after;
  } cases[] = {{43, 1, 703}, {43, 2, 713}, {43, 3, 723}, {46, 1, 706}, {47, 1, 47}, {47, 2, 47}};
  for (const Case& c : cases) {
    FreeFixedSizeSymbols();
    MocgFree();
    int32_t rest = AddFixedSizeSymbol(PackPoint(110, 200), PackPoint(150, 210), c.restClass, 0, 130);
    MocgAddNode(MakeMocgKey(rest, c.restClass));
    for (int32_t d = 0; d < c.dots; ++d) {
      int32_t dot = AddFixedSizeSymbol(PackPoint(128, 214 + 6 * d), PackPoint(132, 218 + 6 * d), 150, 0, 130);
      MocgAddNode(MakeMocgKey(dot, 150));
      MocgAddEdge(MakeMocgKey(dot, 150), 0, MakeMocgKey(rest, c.restClass), 0, 100);
    }
    AttachDotsToHeadsAndRests();
    EXPECT_EQ(GetFixedSizeSymbolClass(rest), c.after) << c.restClass << " with " << c.dots;
  }
}

// Heads stacked on a stem between ledger lines make a sign of their own, which the symbol finder
// may read as a sharp where the head finder read only the heads around it; the graph then gives it
// to a head of the next chord. A sign in the column of another chord's heads, within a line gap of
// them, is that chord's ink; one beside a head of the chord it is given to, or clear of the heads
// before, is its accidental.
class AccidentalPlacing : public GraphTest {};

TEST_F(AccidentalPlacing, ASignInTheColumnOfTheChordBeforeIsThatChordsInk) {
  struct Case {
    const char* what;
    int32_t above, below;  // positions of the two heads in the sign's column; 0 none
    bool ownChord;         // those heads on the stem of the head the sign is given to
    int32_t accidental;
  } cases[] = {
      {"a sharp before its head", 0, 0, false, 1},
      {"a sharp between two heads of the chord before", -3, 3, false, 0},
      {"a sharp under a head of the chord before", -3, 0, false, 0},
      {"a sharp beside heads of its own chord", -3, 3, true, 1},
      {"a sharp more than a line gap from the chord before's heads", -6, 6, false, 1},
  };
  for (const Case& c : cases) {
    Page(20);
    const int32_t stem = Stem(RowOf(-6), RowOf(0), 314);
    MocgAddNode(MakeMocgKey(stem, kKindStem));
    const int32_t head = Head(300, 314, RowOf(0));
    MocgAddNode(MakeMocgKey(head, kKindHead));
    MocgAddEdge(MakeMocgKey(head, kKindHead), 4, MakeMocgKey(stem, kKindStem), 10, 200);
    const int32_t sharp = Symbol(90, RowOf(0) - 15, 240, RowOf(0) + 15, 256);
    MocgAddEdge(SymbolKey(sharp), 0, MakeMocgKey(head, kKindHead), 0, 200);
    int32_t otherStem = stem;
    if (!c.ownChord) {
      otherStem = Stem(RowOf(-3), RowOf(9), 238);
      MocgAddNode(MakeMocgKey(otherStem, kKindStem));
    }
    for (const int32_t position : {c.above, c.below}) {
      if (position == 0) continue;
      const int32_t other = Head(238, 258, RowOf(position), kHeadFilled, position);
      MocgAddNode(MakeMocgKey(other, kKindHead));
      MocgAddEdge(MakeMocgKey(other, kKindHead), 6, MakeMocgKey(otherStem, kKindStem), 10, 200);
    }
    AttachAccidentalsToHeads();
    EXPECT_EQ(GetHeadAccidental(head, nullptr), c.accidental) << c.what;
  }
}

// Heavy stave lines cut a chord's heads into pieces the head finder leaves, and the symbol finder
// reads a piece as a bow or a wedge, which the graph gives to the chord: a note played detached or
// bowed is a note of another length. A mark stands above or below its chord, never inside it.
class ArticulationPlacing : public GraphTest {};

TEST_F(ArticulationPlacing, AMarkInsideAChordIsAPieceOfItsHeads) {
  struct Case {
    const char* what;
    int32_t symbolClass, top, left, bottom, right;  // the mark's box
    bool lowerVoice;  // the second head a voice of its own, far below on a stem of its own
    bool attached;
  } cases[] = {
      {"a down-bow where the chord's middle head was missed", 110, 210, 302, 230, 322, false, false},
      {"a wedge beside the stem under the chord's lowest head", 105, 250, 303, 262, 310, false, false},
      {"a down-bow above the chord's top head", 110, 160, 302, 180, 322, false, true},
      {"a staccato beyond the stem's end", 101, 316, 296, 322, 302, false, true},
      {"a tenuto between two voices' heads five gaps apart", 106, 245, 302, 251, 322, true, true},
  };
  for (const Case& c : cases) {
    Page(20);
    // A stem-down chord at column 300: heads on the top line and the middle line, the head between
    // them missing; or a stem-up head on the top line over a stem-down head far below.
    const int32_t top = Head(300, 324, RowOf(-4), kHeadFilled, -4);
    const int32_t other = Head(300, 324, RowOf(c.lowerVoice ? 6 : 0), kHeadFilled, c.lowerVoice ? 6 : 0);
    const int32_t stem = c.lowerVoice ? Stem(RowOf(-11), RowOf(-4), 323) : Stem(RowOf(-4), RowOf(7), 300);
    MocgAddNode(MakeMocgKey(stem, kKindStem));
    for (const int32_t head : {top, other}) MocgAddNode(MakeMocgKey(head, kKindHead));
    MocgAddEdge(MakeMocgKey(top, kKindHead), 4, MakeMocgKey(stem, kKindStem), 10, 200);
    if (c.lowerVoice) {
      const int32_t lower = Stem(RowOf(6), RowOf(13), 300);
      MocgAddNode(MakeMocgKey(lower, kKindStem));
      MocgAddEdge(MakeMocgKey(other, kKindHead), 4, MakeMocgKey(lower, kKindStem), 10, 200);
    } else {
      MocgAddEdge(MakeMocgKey(other, kKindHead), 4, MakeMocgKey(stem, kKindStem), 10, 200);
    }
    const int32_t mark = Symbol(c.symbolClass, c.top, c.left, c.bottom, c.right);
    MocgAddEdge(SymbolKey(mark), 0, MakeMocgKey(top, kKindHead), 0, 200);
    AttachArticulationsToHeads();
    MocgKey keys[6];
    EXPECT_EQ(GetHeadArticulations(top, keys) == 1, c.attached) << c.what;
  }
}

// ---- The steps on their own ----

TEST(BarlineTypes, TheVoteOfTheStaves) {
  struct Case {
    int32_t counts[6];
    int32_t type;
  } cases[] = {
      {{2, 2, 0, 0, 0, 0}, BarSingle},           // equal counts: the lower type
      {{1, 3, 0, 0, 0, 0}, BarDouble},
      {{0, 0, 0, 0, 5, 3}, BarThinThick},        // thin-thick beats back-to-back over the plain types
      {{1, 0, 0, 0, 5, 3}, BarThinThick},
      {{4, 0, 0, 0, 5, 3}, BarBackToBackRepeat},  // thin-thick no longer above the plain types
      {{3, 0, 0, 0, 3, 0}, BarSingle},            // back-to-back only when strictly above
  };
  for (const Case& c : cases) EXPECT_EQ(VoteBarlineType(c.counts), c.type);
}

TEST(BarlineTypes, GroupsOfOneStave) {
  EngineResetAll();
  SetPageInterline(kIL * 1024);
  // Q(200) = 40: lines closer than that to the last line of a group join it.
  BarlineCrossing lines[] = {{-1, 3072, 0}, {kLeft + 39, 3072, 0}, {300, 3072, 0}, {339, 8192, 1},
                             {500, 3072, 0}, {510, 3072, 0}, {520, 3072, 0}, {530, 3072, 0}, {540, 3072, 0}};
  BarlineGroup groups[9];
  ASSERT_EQ(CollectBarlineGroups(lines, 9, kLeft, groups), 2);
  EXPECT_EQ(groups[0].count, 2);
  EXPECT_EQ(groups[0].thick[1], 1);
  EXPECT_EQ(groups[1].count, 4);
  EXPECT_EQ(groups[1].column[3], 530);
  EngineResetAll();
}

TEST(BarlineTypes, ReferenceStaveIsTheFullestNearestTheMiddle) {
  struct Case {
    std::vector<int32_t> counts;
    int32_t reference;
  } cases[] = {{{1, 2, 2, 2, 1}, 2}, {{3, 1, 1, 1, 1}, 0}, {{1, 3, 1, 3, 1}, 1}, {{2}, 0}, {{0, 0}, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(ChooseReferenceStave(c.counts.data(), int32_t(c.counts.size())), c.reference);
}

// ---- Finishing a bar's chords ----

BarChord StemChord(int32_t beamId, int32_t column, std::vector<int32_t> positions) {
  BarChord b{};
  InitChord(b.chord);
  b.chord.noteCount = 0;
  b.chord.beamId = beamId;
  b.chord.stemObject = column;
  b.column = column;
  // A stem down from row 100 to row 170, heads near its bottom.
  b.chord.stemUpperEnd = PackPoint(column, 100);
  b.chord.stemLowerEnd = PackPoint(column, 170);
  for (int32_t p : positions) {
    MscriptNote& n = b.chord.notes[b.chord.noteCount];
    n.p = p;
    n.shape = ShapeSolid;
    n.object = MakeMocgKey(1000 + p, kKindHead);
    n.normalside = 1;
    b.noteRows[b.chord.noteCount++] = 160 - 5 * p;
  }
  return b;
}

TEST(FinishChords, ArticulationsSetTheirFlagsOnce) {
  BarChord chords[] = {StemChord(0, 100, {0})};
  chords[0].chord.articulations[0] = MakeMocgKey(7, 100);
  chords[0].chord.articulations[1] = MakeMocgKey(8, 101);
  chords[0].chord.articulations[2] = MakeMocgKey(9, 100);
  chords[0].chord.articulationCount = 3;
  ASSERT_EQ(FinishBarChords(chords, 1), 1);
  EXPECT_EQ(chords[0].chord.accent, 1);
  EXPECT_EQ(chords[0].chord.staccato, 1);
  EXPECT_EQ(chords[0].chord.marcato, 0);
  EXPECT_EQ(chords[0].chord.tenuto, 0);
}

TEST(FinishChords, DotsAreAveragedOverTheNotes) {
  struct Case {
    int32_t notes;
    int32_t dotSum;
    int32_t naugdots;
  } cases[] = {{3, 6, 2}, {2, 3, 2}, {1, 0, 0}, {2, 1, 1}, {1, 5, 3}};
  for (const Case& c : cases) {
    std::vector<int32_t> positions;
    for (int32_t i = 0; i < c.notes; ++i) positions.push_back(2 * i);
    BarChord chords[] = {StemChord(0, 100, positions)};
    chords[0].dotSum = c.dotSum;
    ASSERT_EQ(FinishBarChords(chords, 1), 1);
    EXPECT_EQ(chords[0].chord.naugdots, c.naugdots) << c.notes << " notes, " << c.dotSum << " dots";
  }
}

TEST(FinishChords, AStemWhoseHeadWentElsewhereIsDroppedWithoutDividing) {
  BarChord chords[] = {StemChord(0, 100, {}), StemChord(1, 200, {1})};
  chords[0].dotSum = 2;
  ASSERT_EQ(FinishBarChords(chords, 2), 1);
  EXPECT_EQ(chords[0].column, 200);
}

TEST(FinishChords, BeamsAndFlagsAtTheGroupEnds) {
  // A beamed stem showing a flag keeps no flag; the group's outer beam counts are cleared.
  BarChord group[] = {StemChord(0, 100, {0}), StemChord(0, 150, {1})};
  group[0].chord.nofright = 1;
  group[0].chord.nflags = 1;
  group[1].chord.nofleft = 1;
  group[1].chord.nofright = 1;
  ASSERT_EQ(FinishBarChords(group, 2), 2);
  EXPECT_EQ(group[0].chord.nflags, 0);
  EXPECT_EQ(group[0].chord.nofright, 1);
  EXPECT_EQ(group[1].chord.nofleft, 1);
  EXPECT_EQ(group[1].chord.nofright, 0);
  EXPECT_EQ(group[0].chord.nofnodes, 2);
  // A group of one chord turns its beam into a flag.
  BarChord single[] = {StemChord(3, 100, {0})};
  single[0].chord.nofright = 1;
  ASSERT_EQ(FinishBarChords(single, 1), 1);
  EXPECT_EQ(single[0].chord.nflags, 1);
  EXPECT_EQ(single[0].chord.nofleft, 0);
  EXPECT_EQ(single[0].chord.nofright, 0);
  // A lone grace chord without beams gets its flag.
  BarChord grace[] = {StemChord(4, 100, {0})};
  grace[0].chord.notes[0].shape = ShapeGrace;
  ASSERT_EQ(FinishBarChords(grace, 1), 1);
  EXPECT_EQ(grace[0].chord.nflags, 1);
}

TEST(FinishChords, StemDirectionFromTheStemEnds) {
  BarChord down[] = {StemChord(0, 100, {0})};  // head at row 160, stem from 100 to 170
  ASSERT_EQ(FinishBarChords(down, 1), 1);
  EXPECT_EQ(down[0].chord.stemup, 1);  // reaches 60 above the head, 10 below
  BarChord up[] = {StemChord(0, 100, {0})};
  up[0].noteRows[0] = 105;
  ASSERT_EQ(FinishBarChords(up, 1), 1);
  EXPECT_EQ(up[0].chord.stemup, 0);
  EXPECT_EQ(up[0].chord.notes[0].normalside, 0);  // inverted for a down-stem
}

TEST(FinishChords, AHeadOnTwoStemsStaysWithOne) {
  BarChord chords[] = {StemChord(0, 100, {0, 2}), StemChord(1, 110, {0})};
  chords[1].chord.notes[0].normalside = 0;
  int32_t n = FinishBarChords(chords, 2);
  int32_t notes = 0;
  for (int32_t i = 0; i < n; ++i) notes += chords[i].chord.noteCount;
  EXPECT_EQ(notes, 2);
}

// A chord's stem drawn down from its heads (rows near the stem's upper end).
BarChord DownStemChord(int32_t beamId, int32_t column, std::vector<int32_t> positions) {
  BarChord b = StemChord(beamId, column, positions);
  for (int32_t i = 0; i < b.chord.noteCount; ++i) b.noteRows[i] = 110 - 5 * b.chord.notes[i].p;
  return b;
}

TEST(FinishChords, AHeadOnAStemUpAndAStemDownIsKeptByBothUnlessItIsAChordsFarNote) {
  EngineResetAll();
  SetPageInterline(kIL * 1024);  // half a gap: 10 rows
  // Heads of one position are one head (StemChord keys them by position): the head at 0 is shared.
  struct Case {
    const char* name;
    bool earlierDown;
    std::vector<int32_t> earlier;
    bool laterDown;
    std::vector<int32_t> later;
    int32_t laterStemShort;  // rows the later chord's stem stops short of the shared head's middle
    int32_t earlierKeeps, laterKeeps;
  } cases[] = {
      {"two voices, up then down", false, {0}, true, {0}, 0, 1, 1},
      {"two voices, down then up", true, {0}, false, {0}, 0, 1, 1},
      {"a chord's near note", false, {0, 2}, true, {0}, 0, 2, 1},
      {"the later chord's far note", false, {0}, true, {0, 2}, 0, 1, 1},
      {"the earlier chord's far note", false, {-2, 0}, true, {0}, 0, 1, 1},
      {"stems the same way", false, {0}, false, {0}, 0, 1, 0},
      {"a down-stem just short of the head", false, {0}, true, {0}, 10, 1, 1},
      {"a down-stem from the head below", false, {0}, true, {0}, 18, 1, 0},
      {"an up-stem from the head above", true, {0}, false, {0}, 18, 1, 0},
  };
  for (const Case& c : cases) {
    BarChord chords[] = {c.earlierDown ? DownStemChord(0, 100, c.earlier) : StemChord(0, 100, c.earlier),
                         c.laterDown ? DownStemChord(1, 110, c.later) : StemChord(1, 110, c.later)};
    chords[1].chord.notes[0].normalside = 0;
    const int32_t headRow = chords[1].noteRows[0];
    if (c.laterDown) chords[1].chord.stemUpperEnd = PackPoint(110, headRow + c.laterStemShort);
    else chords[1].chord.stemLowerEnd = PackPoint(110, headRow - c.laterStemShort);
    std::vector<int32_t> kept;
    for (int32_t i = 0, n = FinishBarChords(chords, 2); i < n; ++i) kept.push_back(chords[i].chord.noteCount);
    std::vector<int32_t> expected{c.earlierKeeps};
    if (c.laterKeeps > 0) expected.push_back(c.laterKeeps);
    EXPECT_EQ(kept, expected) << c.name;
  }
}

TEST(FinishChords, ABeamGroupEndingOnAHeadAFlaggedStemSharesKeepsItsLastChord) {
  EngineResetAll();
  SetPageInterline(kIL * 1024);
  // An up-stem with a flag, and two eighths beamed below whose second stem runs down from its head.
  BarChord chords[] = {StemChord(0, 156, {2}), StemChord(1, 100, {-2}), DownStemChord(1, 150, {2})};
  chords[0].chord.nflags = chords[1].chord.nofright = chords[2].chord.nofleft = 1;
  const int32_t n = FinishBarChords(chords, 3);
  // Per chord: its note, the chords of its group, its beams left and right, its flags.
  std::vector<std::vector<int32_t>> kept;
  for (int32_t i = 0; i < n; ++i) {
    const MscriptChord& c = chords[i].chord;
    kept.push_back({c.notes[0].p, c.nofnodes, c.nofleft, c.nofright, c.nflags});
  }
  EXPECT_EQ(kept, (std::vector<std::vector<int32_t>>{{2, 1, 0, 0, 1}, {-2, 2, 0, 1, 0}, {2, 2, 1, 0, 0}}));
}

// ---- Tuplets ----

TEST(Tuplets, RatioFromTheNumberAndTheSummedDuration) {
  EngineResetAll();
  struct Case {
    int32_t number;
    Rational sum;
    Rational ratio;
  } cases[] = {{3, MakeRational(3, 8), MakeRational(2, 3)}, {3, MakeRational(3, 4), MakeRational(2, 3)},
               {3, MakeRational(1, 2), 0},                 {2, MakeRational(1, 4), MakeRational(3, 2)},
               {5, MakeRational(5, 16), MakeRational(4, 5)}, {6, MakeRational(3, 8), MakeRational(4, 6)},
               {6, MakeRational(6, 16), MakeRational(4, 6)}, {4, MakeRational(4, 8), 0}};
  for (const Case& c : cases)
    EXPECT_EQ(TupletRatio(c.number, c.sum), c.ratio) << c.number << " over " << RationalNumerator(c.sum) << "/"
                                                      << RationalDenominator(c.sum);
}

TEST(Tuplets, ATripletOverThreeEighths) {
  EngineResetAll();
  BarChord chords[3] = {StemChord(0, 100, {0}), StemChord(0, 150, {1}), StemChord(0, 200, {2})};
  chords[0].chord.nofright = chords[1].chord.nofleft = chords[1].chord.nofright = chords[2].chord.nofleft = 1;
  ASSERT_EQ(FinishBarChords(chords, 3), 3);
  Rational sum = MakeRational(0, 1);
  for (BarChord& c : chords) sum = RationalAdd(sum, GetChordWrittenDuration(c.chord));
  EXPECT_EQ(sum, MakeRational(3, 8));
  Rational ratio = TupletRatio(3, sum);
  BarChord* run[] = {&chords[0], &chords[1], &chords[2]};
  ASSERT_TRUE(ApplyTuplet(run, 3, ratio, 0));
  for (BarChord& c : chords) {
    EXPECT_EQ(c.chord.tuplettransform, MakeRational(2, 3));
    EXPECT_EQ(c.chord.tupletID, 0);
  }
  EXPECT_FALSE(ApplyTuplet(run, 1, ratio, 1));
  EXPECT_FALSE(ApplyTuplet(run, 3, 0, 1));
  EXPECT_TRUE(ChordsFitTuplet(chords[0], chords[1]));  // one beam group
}

}  // namespace
