// Reading the result score: written durations, stave offsets, bar readers, counts out of range and
// the queries by object key.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ResultScoreFixture.h"

namespace {

using namespace quenz;

// One chord and its expected written duration. The shapes fill the notes in order, and their
// number is the chord's note count.
struct DurationCase {
  const char* name;
  std::vector<uint8_t> shapes;
  int32_t nofnodes, nofleft, nofright, nflags, dots, restBars;
  int32_t num, den;
};

class WrittenDurations : public ::testing::TestWithParam<DurationCase> {};

TEST_P(WrittenDurations, FollowTheShapeBeamsFlagsAndDots) {
  const DurationCase& c = GetParam();
  MscriptChord chord;
  InitChord(chord);
  chord.noteCount = int32_t(c.shapes.size());
  for (size_t i = 0; i < c.shapes.size(); ++i) chord.notes[i].shape = c.shapes[i];
  chord.nofnodes = c.nofnodes;
  chord.nofleft = c.nofleft;
  chord.nofright = c.nofright;
  chord.nflags = c.nflags;
  chord.naugdots = c.dots;
  chord.nofmmrestbars = c.restBars;
  Rational r = GetChordWrittenDuration(chord);
  // Numerator and denominator are compared separately because some results are expected unreduced,
  // such as 28/4; comparing reduced values would hide a change in that.
  EXPECT_EQ(RationalNumerator(r), c.num);
  EXPECT_EQ(RationalDenominator(r), c.den);
}

// For beams, the larger of the left and right counts halves a crotchet: two beams give 1/4 / 4 =
// 1/16, and one dot makes it 3/32. A minim in a beam counts from the crotchet too, while an
// unbeamed one ignores its flags. Two dots multiply by 7/4, so a rest of four bars gives 28/4, and
// three dots by 15/8, so a breve rest gives 30/8. Grace notes are passed over in the search for a
// shape, and a chord with nothing else lasts 0/1.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenDurations,
    ::testing::Values(DurationCase{"BeamedCrotchetTwoAndOne", {ShapeSolid}, 3, 2, 1, 0, 0, 0, 1, 16},
                      DurationCase{"DottedBeamedCrotchet", {ShapeSolid}, 3, 2, 1, 0, 1, 0, 3, 32},
                      DurationCase{"BeamedMinimOneBeam", {ShapeMinim}, 2, 1, 0, 0, 0, 0, 1, 8},
                      DurationCase{"UnbeamedMinimKeepsItsValue", {ShapeMinim}, 1, 0, 0, 2, 0, 0, 1, 2},
                      DurationCase{"CrotchetWithTwoFlags", {ShapeSolid}, 1, 0, 0, 2, 0, 0, 1, 16},
                      DurationCase{"MultiBarRestOfFour", {ShapeMultiBarRest}, 1, 0, 0, 0, 0, 4, 4, 1},
                      DurationCase{"DoubleDottedMultiBarRest", {ShapeMultiBarRest}, 1, 0, 0, 0, 2, 4, 28, 4},
                      DurationCase{"TripleDottedBreveRest", {ShapeBreveRest}, 1, 0, 0, 0, 3, 0, 30, 8},
                      DurationCase{"GraceBeforeAHead", {ShapeGrace, ShapeSolid}, 1, 0, 0, 1, 0, 0, 1, 8},
                      DurationCase{"OnlyGraceNotes", {ShapeGrace, ShapeGrace}, 1, 0, 0, 0, 0, 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WrittenDurations, AnInvisibleRestStopsTheEngine) {
  MscriptChord chord;
  InitChord(chord);
  chord.notes[0].shape = ShapeInvisibleRest;
  // This shape has no written duration, and the call stops where a chord of grace notes alone
  // would give zero.
  EXPECT_ENGINE_ABORT(GetChordWrittenDuration(chord));
}

TEST(StaveOffsets, FineUnitsGiveTheNearestOffset) {
  // Fine unit 32 is offset 0 and each offset is 8 fine units. A value halfway between two offsets
  // goes to the one further from zero: 36 gives 1 and 28 gives -1, while 35 still gives 0.
  const int32_t cases[][2] = {{32, 0}, {35, 0}, {36, 1}, {40, 1}, {24, -1}, {28, -1}, {16, -2}};
  for (const auto& c : cases) EXPECT_EQ(FineUnitsToStaveOffset(c[0]), c[1]) << c[0];
  // Converting an offset to fine units and back must return it exactly, on both sides of zero.
  for (int32_t offset = -6; offset <= 6; ++offset)
    EXPECT_EQ(FineUnitsToStaveOffset(StaveOffsetToFineUnits(offset)), offset);
}

TEST(ChordHelpers, HeadColumnRestAndGraceTests) {
  MscriptChord c;
  InitChord(c);
  c.flagposn = MakeStavePoint(0, 100);
  // The head lies 10 units left of an upward stem and 10 right of a downward one. A virtual stem
  // runs through the head's own column, so nothing is added, whatever stemup says.
  EXPECT_EQ(GetChordHeadColumn(c), 90);
  c.stemup = 0;
  EXPECT_EQ(GetChordHeadColumn(c), 110);
  c.virtualstem = 1;
  EXPECT_EQ(GetChordHeadColumn(c), 100);
  c.notes[0].shape = ShapeMultiBarRest;
  EXPECT_TRUE(IsRestChord(c));
  // An invisible rest is deliberately not counted as a rest.
  c.notes[0].shape = ShapeInvisibleRest;
  EXPECT_FALSE(IsRestChord(c));
  // A chord without notes counts as a grace chord, since no note in it is of another shape.
  c.noteCount = 0;
  EXPECT_TRUE(IsGraceChord(c));
  c.noteCount = 2;
  c.notes[0].shape = c.notes[1].shape = ShapeGrace;
  EXPECT_TRUE(IsGraceChord(c));
  c.duration = MakeRational(1, 4);
  c.tuplettransform = MakeRational(2, 3);
  // The tuplet factor multiplies the written value: 1/4 x 2/3 = 1/6.
  EXPECT_EQ(GetChordDuration(c), MakeRational(1, 6));
}

TEST_F(ResultScoreTest, ABarOf150ChordsIsReadWholeAndEveryBeamIdRenumbered) {
  PlaceStaves({200}, {0});
  StartScore();
  MscriptNewBar(0, 0);
  std::vector<MscriptChord> chords;
  // Beam ids fall from 1000 while the columns rise, so an id left as it was, or numbered by its
  // old value, would fail the check that chord i has id i.
  for (int32_t i = 0; i < 150; ++i) chords.push_back(MakeChord(110 + 10 * i, ShapeSolid, 1000 - i));
  MscriptAddChords(0, 0, chords.data(), 150);
  // Clefs are placed between the chords' columns, so each reader has to pick its own kind out of a
  // mixed bar.
  for (int32_t i = 0; i < 25; ++i) MscriptAddClef(0, 0, MscriptClefInput{ClefTreble, 232, 105 + 10 * i, 80, i, 2});
  MscriptAddBarline(0, 0, MakeBarline(1800), 1, 2);
  MscriptCloseBar(0, 0);
  int32_t n = 0;
  const MscriptChord* read = GetMscriptBarChords(0, 0, 0, 0, &n);
  ASSERT_EQ(n, 150);
  for (int32_t i = 0; i < 150; ++i) EXPECT_EQ(read[i].beamId, i);
  GetMscriptBarClefs(0, 0, 0, 0, &n);
  EXPECT_EQ(n, 25);
  MscriptBarline barline;
  bool found = false;
  GetMscriptBarBarline(&barline, 0, 0, 0, 0, &found);
  EXPECT_TRUE(found);
  // The bar line at pixel column 1800 is 1700 from the stave's left edge.
  EXPECT_EQ(barline.leftlinex, 1700);
  EXPECT_EQ(barline.firstLineObject, 1);
  EXPECT_TRUE(IsPlainBarline(GetMscriptBar(0, 0, 0, 0)));
}

TEST_F(ResultScoreTest, AnInventedBarLineIsNotReported) {
  PlaceStaves({200}, {0});
  StartScore();
  MscriptNewBar(0, 0);
  // The third argument marks the bar line as invented. It still ends the bar, so closing succeeds,
  // but the reader must not report it.
  MscriptAddBarline(0, 0, MakeBarline(1800, BarSingle, true), -999, -999);
  MscriptCloseBar(0, 0);
  MscriptBarline barline;
  // The type and the flag are preset to the opposite of what is expected, which shows that the
  // reader writes both even when it finds nothing.
  barline.type = BarDouble;
  bool found = true;
  GetMscriptBarBarline(&barline, 0, 0, 0, 0, &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(barline.type, BarSingle);  // zeroed
  EXPECT_FALSE(IsPlainBarline(GetMscriptBar(0, 0, 0, 0)));
  MscriptTimeSignature time;
  GetMscriptBarTimeSignature(&time, 0, 0, 0, 0, &found);
  EXPECT_FALSE(found);
}

TEST_F(ResultScoreTest, CountsOutOfRangeAnswerZeroWhileCheckedAccessorsStop) {
  PlaceStaves({200}, {0});
  StartScore();
  MscriptNewBar(0, 0);
  // Each row puts one of page, system and stave just past its end or at -1 and leaves the others
  // valid, so every index is tested by itself.
  const int32_t bad[][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const auto& b : bad) {
    SCOPED_TRACE(std::to_string(b[0]) + " " + std::to_string(b[1]) + " " + std::to_string(b[2]));
    EXPECT_EQ(GetMscriptBarCount(b[0], b[1], b[2]), 0);
    EXPECT_EQ(GetMscriptDynamicCount(b[0], b[1], b[2]), 0);
    EXPECT_EQ(GetMscriptFlowControlCount(b[0], b[1], b[2]), 0);
    EXPECT_EQ(GetMscriptFloatingSymbolCount(b[0], b[1], b[2]), 0);
    EXPECT_EQ(GetMscriptLyricLineCount(b[0], b[1], b[2]), 0);
    EXPECT_EQ(GetMscriptTextCount(b[0], b[1], b[2]), 0);
    EXPECT_EQ(GetMscriptLyricElementCount(b[0], b[1], b[2], 0), 0);
    EXPECT_ENGINE_ABORT(GetMscriptStave(b[0], b[1], b[2]));
  }
  EXPECT_EQ(GetMscriptSystemCount(1), 0);
  EXPECT_EQ(GetMscriptStaveCount(0, 1), 0);
  EXPECT_EQ(GetMscriptSlurCount(0, 5), 0);
  EXPECT_EQ(GetMscriptLyricElementCount(0, 0, 0, 0), 0);
  // The one valid address shows that the score is not simply empty; a bar counts as soon as it is
  // opened.
  EXPECT_EQ(GetMscriptBarCount(0, 0, 0), 1);
  EXPECT_ENGINE_ABORT(GetMscriptBar(0, 0, 0, 1));
  MscriptDynamic d;
  EXPECT_ENGINE_ABORT(GetMscriptDynamic(&d, 0, 0, 0, 0));
}

// A fixed-size list of three symbols: an accidental, another accidental and a dynamic.
struct ListedSymbol {
  int32_t cls;
  Box box;
  int32_t cost;
};
// Shared by the free functions below, which have no state of their own. SetUp assigns it anew
// before each test.
std::vector<ListedSymbol> gList;
int32_t ListCount() { return int32_t(gList.size()); }
// Indexes without a bounds check, so i has to be tested against ListCount first; ListBox and
// ListCost use at(), which throws instead.
bool LiveAccidental(int32_t i) { return gList[size_t(i)].cls >= 90 && gList[size_t(i)].cls <= 96; }
Box ListBox(int32_t i) { return gList.at(size_t(i)).box; }
int32_t ListCost(int32_t i) { return gList.at(size_t(i)).cost; }

class SymbolGroups : public ResultScoreTest {
 protected:
  void SetUp() override {
    ResultScoreTest::SetUp();
    gList = {{91, {PackPoint(10, 20), PackPoint(30, 28)}, 100},
             {92, {PackPoint(12, 40), PackPoint(34, 50)}, 301},
             {305, {PackPoint(50, 50), PackPoint(60, 70)}, 7}};
    // Starts from the default sources and replaces four of them, so the remaining ones keep their
    // default behaviour.
    ResultScoreSources s = DefaultResultScoreSources();
    s.GetFixedSizeSymbolCount = ListCount;
    s.IsLiveAccidentalSymbol = LiveAccidental;
    s.GetFixedSizeSymbolBox = ListBox;
    s.GetFixedSizeSymbolCost = ListCost;
    InstallResultScoreSources(s);
  }
};

TEST_F(SymbolGroups, AnAccidentalPairJoinsItsBoxesAndAveragesItsCosts) {
  MocgKey pair[] = {MakeMocgKey(0, 91), MakeMocgKey(1, 92)};
  // The joined box takes the smallest corner values, 10 and 20, and the largest, 34 and 50.
  Box box = GetSymbolGroupImageBox(pair, 2);
  EXPECT_EQ(box.min, PackPoint(10, 20));
  EXPECT_EQ(box.max, PackPoint(34, 50));
  // The mean is (100 + 301) / 2, with the half dropped: 200.
  EXPECT_EQ(GetSymbolGroupCost(pair, 2), 200);
  EXPECT_EQ(GetSymbolGroupCost(pair, 1), 100);
  // The cost is looked up by the key's index: symbol 2 is a dynamic in the list, yet a key of
  // class 92 reads its cost of 7. With class 999 the same index gives 0.
  EXPECT_EQ(GetObjectCost(MakeMocgKey(2, 92)), 7);
  EXPECT_EQ(GetObjectCost(MakeMocgKey(2, 999)), 0);
  EXPECT_EQ(GetObjectImageBox(MakeMocgKey(1, 92)).max, PackPoint(34, 50));
}

// The class of the first key decides what happens to a group of three. Led by a dynamic, it yields
// an empty box and zero cost; three accidentals, or a group of no keys, stop the engine.
TEST_F(SymbolGroups, ThreeKeysLedByADynamicGiveTheEmptyBoxWithoutStopping) {
  MocgKey keys[] = {MakeMocgKey(2, 305), MakeMocgKey(0, 91), MakeMocgKey(1, 92)};
  Box box = GetSymbolGroupImageBox(keys, 3);
  // The empty box has both corners at INT32_MIN, so callers can tell it from a box at the page's
  // origin.
  EXPECT_EQ(box.min, PackPoint(INT32_MIN, INT32_MIN));
  EXPECT_EQ(box.max, PackPoint(INT32_MIN, INT32_MIN));
  EXPECT_EQ(GetSymbolGroupCost(keys, 3), 0);
  MocgKey accidentals[] = {MakeMocgKey(0, 91), MakeMocgKey(1, 92), MakeMocgKey(0, 91)};
  EXPECT_ENGINE_ABORT(GetSymbolGroupImageBox(accidentals, 3));
  EXPECT_ENGINE_ABORT(GetSymbolGroupImageBox(accidentals, 0));
  // A key past the list's end is no live accidental.
  MocgKey beyond[] = {MakeMocgKey(9, 91)};
  // Index 9 is beyond the three symbols listed, so the cost must be 0 without reading the list.
  EXPECT_EQ(GetSymbolGroupCost(beyond, 1), 0);
}

TEST(ObjectKinds, FixedSizeKindsAreTheFamiliesANoteCarries) {
  for (int32_t k : {500, 517, 90, 96, 61, 74, 490, 491, 1001, 1999, 80, 82, 100, 110, 120, 122, 40, 46, 700, 726})
    EXPECT_TRUE(IsFixedSizeObjectKind(k)) << k;
  // The kinds form families with gaps, so a single range test would not do: 508 is refused
  // although 500 and 517 are accepted, and so is 65 between 61 and 74. At the upper end 1999 still
  // belongs and 2000 does not.
  for (int32_t k : {1, 2, 47, 65, 130, 150, 160, 300, 352, 508, 2000}) EXPECT_FALSE(IsFixedSizeObjectKind(k)) << k;
}

}  // namespace
