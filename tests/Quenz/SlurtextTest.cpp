// Placing slurs, lyrics, texts and marks: each found on synthetic tables beside staves placed by
// hand (interline 20 pixels: h(100) = 20).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ResultScoreFixture.h"
#include "Quenz/Classcodes.h"
#include "Quenz/Findhead.h"
#include "Quenz/Slurtext.h"
#include "Quenz/StandIns.h"

namespace {

using namespace quenz;

// The synthetic tables behind the sources.
struct Symbol {
  // Class code of the symbol; the predicates below sort symbols into families by the range this
  // number falls in.
  int32_t cls;
  Box box;  // row high
};
struct Slur {
  // Column high here, while symbol boxes are row high: PackPoint(300, 880) is column 300, row 880.
  // Swapping the halves would compile and move the slur elsewhere on the page.
  PackedPoint left, right;  // column high
  int32_t radius;
  uint8_t side;
};
struct Stem {
  // Column high as for slurs, so PackPoint(296, 150) to PackPoint(296, 200) is an upright line at
  // column 296 from row 150 to row 200.
  PackedPoint top, bottom;
};
struct Line {
  // Column high, unlike the boxes of the words below, which BoxAt builds row high. A text line
  // test therefore gives the same place in both orders.
  PackedPoint topLeft, bottomRight;
  std::vector<std::string> words;
  std::vector<Box> boxes;
  int32_t type = 0;
};
std::vector<Symbol> gSymbols;
std::vector<Slur> gSlurs;
std::vector<Stem> gStems;
std::vector<Line> gLyrics, gTexts;

// Writes the indices of the symbols that satisfy the predicate to a new engine heap block, in
// table order, and returns their number. Table order matters because the merging of dynamics works
// on neighbours in it.
int32_t ListOf(bool (*predicate)(int32_t), int32_t** out) {
  int32_t n = 0;
  // The extra element keeps the request above zero bytes when a test leaves the symbol table
  // empty, as the hairpin test does.
  EXPECT_TRUE(HeapAllocZeroed(*out, int32_t(gSymbols.size() + 1) * 4));
  for (size_t i = 0; i < gSymbols.size(); ++i)
    if (predicate(int32_t(i))) (*out)[n++] = int32_t(i);
  return n;
}
// Both bounds are included: Between(i, 300, 316) accepts 17 classes.
bool Between(int32_t i, int32_t lo, int32_t hi) { return gSymbols[size_t(i)].cls >= lo && gSymbols[size_t(i)].cls <= hi; }
bool Dynamic(int32_t i) { return Between(i, 300, 316); }
bool FlowControl(int32_t i) { return Between(i, 130, 135); }
// Two families share this list: 160 to 162 are the pedal signs, placed under a stave, and 170 to
// 174 include the trill, placed over one. The codes between them belong to neither.
bool Floating(int32_t i) { return Between(i, 160, 162) || Between(i, 170, 174); }
int32_t ClassOf(int32_t i) { return gSymbols.at(size_t(i)).cls; }
Box BoxOf(int32_t i) { return gSymbols.at(size_t(i)).box; }

const Line& WordLine(const std::vector<Line>& lines, int32_t id) { return lines.at(size_t(id / 1000)); }
const char* LyricText(int32_t id) { return WordLine(gLyrics, id).words.at(size_t(id % 1000)).c_str(); }
const char* TextText(int32_t id) { return WordLine(gTexts, id).words.at(size_t(id % 1000)).c_str(); }
Box TextBox(int32_t id) { return WordLine(gTexts, id).boxes.at(size_t(id % 1000)); }

class Placing : public ResultScoreTest {
 protected:
  // The base SetUp has to come first, since it resets the sources and would undo the ones
  // installed here. Clearing the tables matters because, being globals, they outlive the test that
  // filled them.
  void SetUp() override {
    ResultScoreTest::SetUp();
    gSymbols.clear();
    gSlurs.clear();
    gStems.clear();
    gLyrics.clear();
    gTexts.clear();
    // Starting from the defaults leaves a valid entry for the sources not replaced below, such as
    // the hairpin ones, which a single test overrides.
    ResultScoreSources s = DefaultResultScoreSources();
    s.ListFixedSizeSymbols = ListOf;
    s.IsLiveDynamicSymbol = Dynamic;
    s.IsLiveFlowControlSymbol = FlowControl;
    s.IsLiveFloatingSymbol = Floating;
    s.GetFixedSizeSymbolClass = ClassOf;
    s.GetFixedSizeSymbolBox = BoxOf;
    s.GetSlurLeftEnd = [](int32_t i) { return gSlurs.at(size_t(i)).left; };
    s.GetSlurRightEnd = [](int32_t i) { return gSlurs.at(size_t(i)).right; };
    s.GetSlurRadius = [](int32_t i) { return gSlurs.at(size_t(i)).radius; };
    s.GetSlurSide = [](int32_t i) { return gSlurs.at(size_t(i)).side; };
    s.GetStemCount = [] { return int32_t(gStems.size()); };
    s.GetStemTopEnd = [](int32_t i) { return gStems.at(size_t(i)).top; };
    s.GetStemBottomEnd = [](int32_t i) { return gStems.at(size_t(i)).bottom; };
    s.GetLyricLineCount = [] { return int32_t(gLyrics.size()); };
    s.GetLyricLineTopLeft = [](int32_t l) { return gLyrics.at(size_t(l)).topLeft; };
    s.GetLyricLineBottomRight = [](int32_t l) { return gLyrics.at(size_t(l)).bottomRight; };
    // Heights are in 1/1024 pixel, so this is 20 pixels, the same as rows 320 to 340 of the lyric
    // test; the 30 pixels for text lines match its rows 120 to 150.
    s.GetLyricLineHeight = [](int32_t) { return 20 * 1024; };
    s.GetLyricLineStyle = [](int32_t) { return 4; };
    s.GetLyricLineWordCount = [](int32_t l) { return int32_t(gLyrics.at(size_t(l)).words.size()); };
    s.GetLyricWordText = LyricText;
    s.GetLyricWordBox = [](int32_t) { return Box{PackPoint(0, 0), PackPoint(0, 0)}; };
    // Depends on the word's place alone: word 0 is centred at column 200 and word 3 at 350,
    // whatever line they are in.
    s.GetLyricWordMiddleColumn = [](int32_t id) { return 200 + 50 * (id % 1000); };
    s.IsSeparatorChar = [](int32_t c) { return c == '-' || c == '_'; };
    s.GetTextLineCount = [] { return int32_t(gTexts.size()); };
    s.GetTextLineTopLeft = [](int32_t l) { return gTexts.at(size_t(l)).topLeft; };
    s.GetTextLineBottomRight = [](int32_t l) { return gTexts.at(size_t(l)).bottomRight; };
    s.GetTextLineHeight = [](int32_t) { return 30 * 1024; };
    s.GetTextLineStyle = [](int32_t) { return 2; };
    s.GetTextLineType = [](int32_t l) { return gTexts.at(size_t(l)).type; };
    s.GetTextLineWordCount = [](int32_t l) { return int32_t(gTexts.at(size_t(l)).words.size()); };
    s.GetTextWordText = TextText;
    s.GetTextWordBox = TextBox;
    InstallResultScoreSources(s);
    InitEndPoints();
  }

  // Two systems of two staves: lines 200-280, 400-480 | 700-780, 900-980 unless given.
  void TwoSystems(std::vector<int32_t> tops = {200, 400, 700, 900}) {
    // The system list has four entries and PlaceStaves reads one for each top row, so tops must
    // not hold more than four. Page staves 0 and 1 become system 0, staves 2 and 3 system 1; page
    // stave 3 is thus stave 1 of system 1.
    PlaceStaves(tops, {0, 0, 1, 1}, 20);
    StartScore();
  }
  // Counts the dynamics of stave k within system s, not of page stave k.
  int32_t Dynamics(int32_t s, int32_t k) { return GetMscriptDynamicCount(0, s, k); }
  MscriptDynamic DynamicAt(int32_t s, int32_t k, int32_t i) {
    MscriptDynamic d;
    GetMscriptDynamic(&d, 0, s, k, i);
    return d;
  }
};

// Takes rows and columns in the order top, left, bottom, right and packs them row high, as symbol
// boxes need.
Box BoxAt(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  return Box{PackPoint(top, left), PackPoint(bottom, right)};
}

// The gaps are 3 pixels (315 to 318, 333 to 336), well within the interline of 20, so the merge
// has to carry on from a pair to a third sign. The merged mark spans from the first box's top left
// to the last one's bottom right.
TEST_F(Placing, ThreePianosInARowBecomeOnePianissimoPiano) {
  TwoSystems();
  gSymbols = {{303, BoxAt(320, 300, 340, 315)}, {303, BoxAt(320, 318, 340, 333)}, {303, BoxAt(320, 336, 340, 351)}};
  PlaceDynamics();
  ASSERT_EQ(Dynamics(0, 0), 1);
  MscriptDynamic d = DynamicAt(0, 0, 0);
  EXPECT_EQ(d.type, DynPPP);
  EXPECT_EQ(d.corners[0], PackPoint(320, 300));
  EXPECT_EQ(d.corners[1], PackPoint(340, 351));
}

// The learned references render each dynamic under the class whose name spells it: every class's
// name is the mark the placement makes of it.
class EveryDynamicClass : public Placing, public ::testing::WithParamInterface<int32_t> {};

TEST_P(EveryDynamicClass, IsPlacedAsTheMarkItsNameSpells) {
  // Ordered by mark type, not by class code: type 2 is the first entry and type 18 the last. The
  // range asserts in the test keep type - 2 inside these 17 entries.
  static const char* const kMarks[] = {"pppp", "ppp", "pp", "p", "mp", "mf", "f", "ff", "fff",
                                       "ffff", "fp", "sf", "fz", "sfz", "sffz", "sfp", "sfpp"};
  const int32_t c = GetParam();
  TwoSystems();
  gSymbols = {{c, BoxAt(320, 300, 340, 315)}};
  PlaceDynamics();
  ASSERT_EQ(Dynamics(0, 0), 1);
  const uint8_t type = DynamicAt(0, 0, 0).type;
  ASSERT_GE(type, 2);
  ASSERT_LE(type, 18);
  ASSERT_NE(quenz::ClassCodeName(c), nullptr);
  EXPECT_STREQ(quenz::ClassCodeName(c), kMarks[type - 2]);
}

// The end of Range is excluded, so this runs classes 300 to 316, the same range Dynamic accepts.
INSTANTIATE_TEST_SUITE_P(Classes, EveryDynamicClass, ::testing::Range(300, 317));

struct MergeCase {
  const char* name;
  int32_t first, second;  // classes
  int32_t gap;            // pixels between the boxes
  std::vector<uint8_t> types;
};

class Merging : public Placing, public ::testing::WithParamInterface<MergeCase> {};

// The second box sits 2 rows lower than the first, so a merge must not depend on equal rows. The
// gap decides: 19 pixels joins and 21 does not at an interline of 20. Order counts too, as f then
// p makes fp while p then f stays two marks.
TEST_P(Merging, JoinsNeighboursOfTheTableWithinAnInterline) {
  TwoSystems();
  const MergeCase& c = GetParam();
  gSymbols = {{c.first, BoxAt(320, 300, 340, 315)}, {c.second, BoxAt(322, 315 + c.gap, 342, 330 + c.gap)}};
  PlaceDynamics();
  ASSERT_EQ(Dynamics(0, 0), int32_t(c.types.size()));
  for (size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(DynamicAt(0, 0, int32_t(i)).type, c.types[i]);
}

INSTANTIATE_TEST_SUITE_P(Cases, Merging,
                         ::testing::Values(MergeCase{"FortePiano", 306, 303, 2, {DynFP}},
                                           MergeCase{"PianoForteIsNoCompound", 303, 306, 2, {DynP, DynF}},
                                           MergeCase{"FarPianoStaysApart", 306, 303, 21, {DynF, DynP}},
                                           MergeCase{"JustWithinAnInterline", 306, 303, 19, {DynFP}},
                                           MergeCase{"SforzandoPiano", 311, 303, 0, {DynSFP}},
                                           MergeCase{"MezzoFortesStayTwo", 305, 305, 0, {DynMF, DynMF}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StaveChoice {
  const char* name;
  std::vector<int32_t> tops;
  int32_t row;
  int32_t stave;  // page stave, -1 none
};

class MarkStaves : public Placing, public ::testing::WithParamInterface<StaveChoice> {};

// Distances run from the row to the nearest outer line of a stave. Within a system the upper stave
// keeps a mark up to three times as far from it as from the lower: 80 against 40 pixels stays up,
// 140 against 20 goes down. Between systems 80 against 40 goes to the lower one. Past the limits
// the answer is -1, as at 60, which is 7 interlines above the first stave.
TEST_P(MarkStaves, GoToTheStaveTheirDistancesChoose) {
  TwoSystems(GetParam().tops);
  EXPECT_EQ(ChooseMarkStave(GetParam().row, 500), GetParam().stave);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkStaves,
    ::testing::Values(
        // 4 interlines below stave 0 and 2 above stave 1 of the same system: 4 <= 3 x 2
        StaveChoice{"FourBelowTwoAbove", {200, 400, 700, 900}, 360, 0},
        // 7 below stave 0 and 1 above stave 1
        StaveChoice{"SevenBelowOneAbove", {200, 440, 700, 900}, 420, 1},
        // between the systems: 4 below the upper one, 2 above the lower one
        StaveChoice{"BetweenSystems", {200, 400, 600, 900}, 560, 2},
        StaveChoice{"FarBetweenSystems", {200, 400, 900, 1100}, 740, -1},
        StaveChoice{"SixAboveTheFirstStave", {200, 400, 700, 900}, 80, 0},
        StaveChoice{"SevenAboveTheFirstStave", {200, 400, 700, 900}, 60, -1},
        StaveChoice{"FarBelowTheLast", {200, 400, 700, 900}, 980 + 241, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Placing, HairpinsGoWithTheDynamicsOfTheirStave) {
  TwoSystems();
  ResultScoreSources s = GetResultScoreSources();
  s.GetHairpinCount = [] { return 1; };
  s.GetHairpinTopRow = [](int32_t) { return 500; };
  s.GetHairpinBottomRow = [](int32_t) { return 520; };
  s.GetHairpinLeftColumn = [](int32_t) { return 300; };
  s.GetHairpinRightColumn = [](int32_t) { return 600; };
  s.GetHairpinKind = [](int32_t) { return 1; };
  InstallResultScoreSources(s);
  PlaceDynamics();
  ASSERT_EQ(Dynamics(0, 1), 1);
  EXPECT_EQ(DynamicAt(0, 1, 0).type, HairpinCres);
}

TEST_F(Placing, CodasAndVoltasNeedToLieCloseToTheirStave) {
  TwoSystems();
  gSymbols = {{130, BoxAt(90, 500, 110, 520)},   // coda 5 interlines above stave 0
              {131, BoxAt(-70, 600, -50, 620)},  // segno 13 interlines above: dropped
              {132, BoxAt(170, 300, 190, 315)},  // volta 1 with its line just left of it
              {133, BoxAt(170, 900, 190, 915)}}; // volta 2 without a line: dropped
  // The line at column 296 stands 4 pixels left of volta 1 and spans its rows 170 to 190. Volta 2
  // at column 900 has no such line, which leaves the coda and volta 1 as the two controls placed.
  gStems = {{PackPoint(296, 150), PackPoint(296, 200)}};
  PlaceFlowControls();
  ASSERT_EQ(GetMscriptFlowControlCount(0, 0, 0), 2);
  MscriptFlowControl f;
  GetMscriptFlowControl(&f, 0, 0, 0, 0);
  EXPECT_EQ(f.type, FlowCoda);
  GetMscriptFlowControl(&f, 0, 0, 0, 1);
  EXPECT_EQ(f.type, FlowEnding1);
  // Column 150 is 50 pixels, or 2.5 interlines, from the stave's left end at 100; the volta placed
  // above starts at column 300.
  EXPECT_EQ(ChooseFlowControlStave(180, 150, FlowEnding1), -1);  // too near the stave's start
  // Row 110 is 90 pixels, or 4.5 interlines, above the top line at 200. The same point is accepted
  // for a coda, so the height limit depends on the type.
  EXPECT_EQ(ChooseFlowControlStave(110, 500, FlowEnding1), -1);  // more than 4 interlines above
  EXPECT_EQ(ChooseFlowControlStave(110, 500, FlowCoda), 0);
}

// A pedal looks up for its stave and an ornament looks down. The release at middle row 310 is 30
// pixels under stave 0; the trill near row 377 goes to stave 1, whose top line is 400. The engage
// sign at row 730 is not given to stave 2, whose lines it lies between, and stave 1 ends 250
// pixels above it.
TEST_F(Placing, PedalsHangBelowTheirStaveAndOrnamentsSitAboveIt) {
  TwoSystems();
  gSymbols = {{161, BoxAt(300, 500, 320, 520)}, {170, BoxAt(370, 500, 385, 520)}, {160, BoxAt(720, 500, 740, 520)}};
  PlaceFloatingSymbols();
  ASSERT_EQ(GetMscriptFloatingSymbolCount(0, 0, 0), 1);
  ASSERT_EQ(GetMscriptFloatingSymbolCount(0, 0, 1), 1);
  EXPECT_EQ(GetMscriptFloatingSymbolCount(0, 1, 0), 0);  // 12.5 interlines under stave 1: dropped
  MscriptFloatingSymbol f;
  GetMscriptFloatingSymbol(&f, 0, 0, 0, 0);
  EXPECT_EQ(f.type, PedalRelease);
  GetMscriptFloatingSymbol(&f, 0, 0, 1, 0);
  EXPECT_EQ(f.type, OrnamentTrill);
  // Row 100 is above the first stave, so there is no stave over it for a pedal to hang from.
  EXPECT_EQ(ChooseFloatingSymbolStave(100, 500, PedalEngage), -1);
}

// A pedal sign stands below its stave; one read between the stave's lines is a head or a sign of the
// music taken for it (an old print's tilted black head read as a pedal release kept the own head
// scan away from that head).
struct PedalRow {
  const char* name;
  int32_t cls, top, bottom;
  int32_t placed;  // on stave 0
};

class PedalRows : public Placing, public ::testing::WithParamInterface<PedalRow> {};

// Stave 0's bottom line is at 280. A box of rows 262 to 282 reaches past it but has its middle at
// 272 and is refused; rows 270 to 290 have their middle exactly on the line and are placed. Even
// at middle row 340, halfway to stave 1, the sign belongs to the stave above.
TEST_P(PedalRows, APedalSignBetweenItsStavesLinesIsNoPedalSign) {
  TwoSystems();
  gSymbols = {{GetParam().cls, BoxAt(GetParam().top, 500, GetParam().bottom, 520)}};
  PlaceFloatingSymbols();
  EXPECT_EQ(GetMscriptFloatingSymbolCount(0, 0, 0), GetParam().placed);
  EXPECT_EQ(GetMscriptFloatingSymbolCount(0, 0, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PedalRows,
    ::testing::Values(PedalRow{"ReleaseOnTheFourthLine", 161, 250, 270, 0},
                      PedalRow{"EngageJustAboveTheBottomLine", 160, 262, 282, 0},
                      PedalRow{"VariableInTheMiddle", 162, 234, 254, 0},
                      PedalRow{"ReleaseOnTheBottomLine", 161, 270, 290, 1},
                      PedalRow{"ReleaseBelow", 161, 300, 320, 1},
                      PedalRow{"EngageBetweenTheStaves", 160, 330, 350, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Placing, AClassOutsideItsFamilyStopsTheEngine) {
  TwoSystems();
  gSymbols = {{150, BoxAt(300, 500, 320, 520)}};
  ResultScoreSources s = GetResultScoreSources();
  // The usual predicate would filter class 150 out before placement; accepting everything lets the
  // unknown class reach the step that turns a class into a type.
  s.IsLiveFloatingSymbol = [](int32_t) { return true; };
  InstallResultScoreSources(s);
  EXPECT_ENGINE_ABORT(PlaceFloatingSymbols());
}

TEST_F(Placing, ASlurWithAHeadAtOneEndOnlyGoesToThatHeadsStave) {
  TwoSystems();
  // The box is centred on row 900, column 300: 20 pixels below the left end of the first slur,
  // with no head at its right end. One head is enough to choose the stave, and page stave 3 puts
  // the slur in system 1.
  AddHeadFromSymbol(51, BoxAt(890, 290, 910, 310), 100);  // on stave 3's top line
  ASSERT_EQ(GetHeadCount(), 1);
  ASSERT_EQ(PointHigh(GetHeadStavePosition(0, nullptr)), 3);
  gSlurs = {{PackPoint(300, 880), PackPoint(600, 880), 10, 1},   // heads below its ends
            {PackPoint(300, 600), PackPoint(600, 600), 10, 0}};  // no head near either end
  AddEndPoint(10, 0, 880, 300);
  AddEndPoint(10, 1, 600, 300);
  // The same point finds the head or nothing depending on the last flag alone.
  EXPECT_EQ(FindHeadNearSlurEnd(880, 300, true, true), 0);
  EXPECT_EQ(FindHeadNearSlurEnd(880, 300, true, false), -1);
  PlaceSlurs();
  ASSERT_EQ(GetMscriptSlurCount(0, 1), 1);
  EXPECT_EQ(GetMscriptSlurCount(0, 0), 0);
  MscriptSlur slur;
  GetMscriptSlur(&slur, 0, 1, 0);
  EXPECT_LT(slur.radius, 0);  // the side flag turns the bend
  EXPECT_EQ(slur.pixelRadius, -10);
}

TEST_F(Placing, ALyricSeparatorMarksTheSyllableBeforeIt) {
  TwoSystems();
  Line line;
  line.topLeft = PackPoint(190, 320);
  line.bottomRight = PackPoint(400, 340);
  line.words = {"la", "-", "di", "da"};
  gLyrics = {line};
  Line empty = line;
  // A line whose words are all empty must not leave a lyric line behind, hence the count of one
  // below.
  empty.words = {"", ""};
  gLyrics.push_back(empty);
  PlaceLyricLines();
  ASSERT_EQ(GetMscriptLyricLineCount(0, 0, 0), 1);
  // Four words give three elements, because the separator is appended to "la" and does not stand
  // as a syllable of its own.
  ASSERT_EQ(GetMscriptLyricElementCount(0, 0, 0, 0), 3);
  const char* expected[] = {"la-", "di", "da"};
  for (int32_t i = 0; i < 3; ++i) {
    MscriptLyricElement e;
    GetMscriptLyricElement(&e, 0, 0, 0, 0, i);
    EXPECT_STREQ(e.text, expected[i]);
    EXPECT_EQ(e.c0, e.midc);
  }
  // A separator word consists of separator characters only and has at least one: the empty word
  // and "-a" both fail.
  EXPECT_TRUE(IsSeparatorWord("--"));
  EXPECT_FALSE(IsSeparatorWord(""));
  EXPECT_FALSE(IsSeparatorWord("-a"));
}

TEST_F(Placing, ATextLineKeepsTheWordsThatFitInAHundredCharacters) {
  TwoSystems();
  Line line;
  line.topLeft = PackPoint(200, 120);
  line.bottomRight = PackPoint(1200, 150);
  // The first two words and a space take 81 characters. The third would bring the text to 122 and
  // is skipped, but the line goes on: " end" brings it to 85 and fits.
  line.words = {std::string(40, 'a'), std::string(40, 'b'), std::string(40, 'c'), "end"};
  for (int32_t w = 0; w < 4; ++w) line.boxes.push_back(BoxAt(120, 200 + 250 * w, 150, 400 + 250 * w));
  gTexts = {line};
  PlaceTextLines();
  ASSERT_EQ(GetMscriptTextCount(0, 0, 0), 1);
  MscriptText t;
  GetMscriptText(&t, 0, 0, 0, 0);
  EXPECT_EQ(std::string(t.text), std::string(40, 'a') + " " + std::string(40, 'b') + " end");
  // The text starts at column 200 and the stave at column 100, so c0 is counted from the stave's
  // left end.
  EXPECT_EQ(t.c0, PixelsToUnits(100));
}

TEST_F(Placing, TextsFarFromEveryStaveOrBesideItAreLeftOut) {
  TwoSystems();
  // Row 1300 is 320 pixels, or 16 interlines, below the last stave's bottom line at 980. The next
  // two texts lie between staves 0 and 1 and go to the nearer: 20 pixels below stave 0, then 10
  // above stave 1.
  EXPECT_EQ(ChooseTextStave(PackPoint(300, 1300), PackPoint(500, 1340), 30 * 1024, 0), -1);  // far below
  EXPECT_EQ(ChooseTextStave(PackPoint(300, 300), PackPoint(500, 320), 30 * 1024, 0), 0);
  EXPECT_EQ(ChooseTextStave(PackPoint(300, 370), PackPoint(500, 390), 30 * 1024, 0), 1);
  // beside the stave, more than ten interlines right of its end
  EXPECT_FALSE(TextOverlapsStave(PackPoint(1950, 0), PackPoint(2150, 0), 0));
  // Starting 20 pixels left of the stave does no harm, since the text runs on over it to column
  // 300.
  EXPECT_TRUE(TextOverlapsStave(PackPoint(80, 0), PackPoint(300, 0), 0));
}

}  // namespace
