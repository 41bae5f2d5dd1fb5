// Building the result score: pixels into units, the page's systems and staves with their join
// flags, bars and their items, slurs, lyric elements and texts.
#include <gtest/gtest.h>

#include <string>

#include "ResultScoreFixture.h"
#include "Quenz/Findstav.h"

namespace {

using namespace quenz;

// One row of the table: the interline in whole pixels, a distance in pixels and the units expected
// for it.
struct UnitsCase {
  int32_t interline;  // pixels
  int32_t pixels;
  int32_t units;
};

class PixelsToUnitsTable : public ResultScoreTest, public ::testing::WithParamInterface<UnitsCase> {};

TEST_P(PixelsToUnitsTable, GivesEvenUnitsRoundedAwayFromZero) {
  // The interline is held in 1024ths of a pixel, so the table's whole pixels are scaled up here.
  SetPageInterline(GetParam().interline * 1024);
  EXPECT_EQ(PixelsToUnits(GetParam().pixels), GetParam().units);
}

// The rows fit units = pixels x 16 / interline, brought to an even number. At interline 20, 25
// pixels give 25 x 16 / 20 = 20; at interline 16, 3 pixels give 3, which goes up to 4, and -3 goes
// to -4. The last row, 131070 x 16 / 20 = 104856, is the longest distance accepted here, one pixel
// below the limit tested next.
INSTANTIATE_TEST_SUITE_P(Cases, PixelsToUnitsTable,
                         ::testing::Values(UnitsCase{16, 0, 0}, UnitsCase{16, 1, 2}, UnitsCase{16, 2, 2},
                                           UnitsCase{16, 3, 4}, UnitsCase{16, -1, -2}, UnitsCase{16, -2, -2},
                                           UnitsCase{16, -3, -4}, UnitsCase{20, 10, 8}, UnitsCase{20, 25, 20},
                                           UnitsCase{20, 131070, 104856}));

TEST_F(ResultScoreTest, DistancesOf131071PixelsStopTheEngine) {
  SetPageInterline(16 * 1024);
  // The limit holds for the distance itself, whatever its sign, so both directions have to stop.
  EXPECT_ENGINE_ABORT(PixelsToUnits(131071));
  EXPECT_ENGINE_ABORT(PixelsToUnits(-131071));
}

TEST_F(ResultScoreTest, APageWithoutScaleHasNoUnitsInsteadOfDividingByZero) {
  // The interline is the divisor of the conversion. Zero is answered with 0 units and is not
  // treated as an engine stop, unlike a distance that is too long.
  SetPageInterline(0);
  EXPECT_EQ(PixelsToUnits(100), 0);
}

// The input is given as column then row, but the expected units as row then column; keep that
// order when adding cases.
struct DeskewCase {
  int32_t skew;
  int32_t column, row;
  int32_t unitsRow, unitsColumn;
};

class DeskewTable : public ResultScoreTest, public ::testing::WithParamInterface<DeskewCase> {};

// Page 2000 x 1200, interline 16: one unit is half a pixel rounded to even units.
TEST_P(DeskewTable, PagePositionsComeFromTheSkewCorrectedFrame) {
  SetPageInterline(16 * 1024);
  SetPageSkew(GetParam().skew);
  // Skew correction comes first and the rounding to even units after it. For skew 10 at column
  // 500, row 300, the row is 300 + (15512 >> 10) = 315, which becomes 316, and the column is 500 +
  // (3512 >> 10) = 503, which becomes 504.
  PackedPoint p = PagePointUnits(PackPoint(GetParam().column, GetParam().row));
  EXPECT_EQ(StavePointVertical(p), GetParam().unitsRow);
  EXPECT_EQ(StavePointHorizontal(p), GetParam().unitsColumn);
}

// skew 10: row + ((10 x 2000 - 10 x column + 512) >> 10), column + ((10 x row + 512) >> 10);
// skew -10: row + ((10 x column + 512) >> 10), column + ((10 x 1200 - 10 x row + 512) >> 10).
INSTANTIATE_TEST_SUITE_P(Cases, DeskewTable,
                         ::testing::Values(DeskewCase{0, 500, 300, 300, 500}, DeskewCase{10, 500, 300, 316, 504},
                                           DeskewCase{-10, 500, 300, 306, 510}, DeskewCase{10, 0, 0, 20, 0},
                                           DeskewCase{-10, 0, 0, 0, 12}));

TEST_F(ResultScoreTest, APointDeskewedOffThePageStopsTheEngine) {
  SetPageInterline(16 * 1024);
  SetPageSkew(10);
  // With skew 10 the row comes to (20000 - 50000 + 512) >> 10 = -29, above the page, while the
  // column stays at 5000 on a page 2000 wide.
  EXPECT_ENGINE_ABORT(PagePointUnits(PackPoint(5000, 0)));
}

// Both flag tables are indexed by system and then by stave, and their row lengths must match the
// counts in staves.
struct JoinCase {
  std::vector<int32_t> staves;  // per system
  std::vector<std::vector<uint8_t>> flags;
  std::vector<std::vector<uint8_t>> expected;
};

class JoinFlags : public ResultScoreTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(JoinFlags, SettleWithinEachSystemThenByVoteOverTheLeadingSystems) {
  const JoinCase& c = GetParam();
  std::vector<int32_t> tops, systems;
  int32_t row = 50;
  // Builds one flat list of staves 100 pixels apart, each with the number of the system it belongs
  // to.
  for (size_t s = 0; s < c.staves.size(); ++s)
    for (int32_t k = 0; k < c.staves[s]; ++k, row += 100) {
      tops.push_back(row);
      systems.push_back(int32_t(s));
    }
  PlaceStaves(tops, systems, 10);
  int32_t i = 0;
  // The stave table runs on through all systems, so one index i walks it while the case is nested.
  // The flags go in after PlaceStaves has filled the table and before StartScore, whose settled
  // result is read below.
  for (const auto& system : c.flags)
    for (uint8_t f : system) StaveTable.records[i++].joinedToBelow = f;
  StartScore();
  // Checked with ASSERT because the loops below would otherwise ask for systems that do not exist,
  // which stops the engine.
  ASSERT_EQ(GetMscriptSystemCount(0), int32_t(c.staves.size()));
  for (size_t s = 0; s < c.staves.size(); ++s)
    for (int32_t k = 0; k < c.staves[s]; ++k)
      EXPECT_EQ(GetMscriptStave(0, int32_t(s), k)->joinedtobelow, c.expected[s][size_t(k)])
          << "system " << s << " stave " << k;
}

// Within a system, only the last of several flags in a row survives: {1, 1, 1, 0} becomes {0, 0,
// 1, 0}. A flag on a system's last stave has nothing below to join and is cleared, as in the case
// of a single stave. The vote comes after this, stave by stave: two systems of three carry a flag
// to all three, one of three loses it.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinFlags,
    ::testing::Values(JoinCase{{3}, {{1, 1, 0}}, {{0, 1, 0}}}, JoinCase{{1}, {{1}}, {{0}}},
                      JoinCase{{4}, {{1, 1, 1, 0}}, {{0, 0, 1, 0}}},
                      // three systems of four: stave 0 flagged in two of them goes to all three ...
                      JoinCase{{4, 4, 4}, {{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}}},
                      // ... flagged in one of them, to none
                      JoinCase{{4, 4, 4}, {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
                      // the vote covers only the leading systems of system 0's stave count
                      JoinCase{{2, 2, 3}, {{1, 0}, {1, 0}, {1, 0, 0}}, {{1, 0}, {1, 0}, {1, 0, 0}}}));

TEST_F(ResultScoreTest, APageHoldsItsSystemsAndStavesInScoreUnits) {
  PlaceStaves({200, 400, 700}, {0, 0, 1});
  // Moves the first stave's own interline by 100/1024 of a pixel. The page spacing is still
  // expected to be exactly 16 x 1024, so it must not be copied from this record, and the stave's
  // size must still come out as 64.
  StaveTable.records[0].interline = 16 * 1024 + 100;
  StartScore();
  const MscriptPage* page = GetMscriptPage(0);
  EXPECT_EQ(page->origwidth, 2000);
  EXPECT_EQ(page->origheight, 1200);
  EXPECT_EQ(page->width, 2000);
  EXPECT_EQ(page->height, 1200);
  EXPECT_EQ(page->spacing, 16 * 1024);
  EXPECT_STREQ(page->imagefpath, "page.tif");
  ASSERT_EQ(page->systemCount, 2);
  const MscriptSystem* s0 = GetMscriptSystem(0, 0);
  EXPECT_EQ(s0->top, 200);
  EXPECT_EQ(s0->left, 100);
  EXPECT_EQ(s0->width, 1800);
  // A system reaches from the top of its first stave to the bottom of its last: 400 + 64 - 200 =
  // 264, where 64 is four spaces of 16 units.
  EXPECT_EQ(s0->height, 400 + 64 - 200);
  EXPECT_EQ(GetMscriptStave(0, 0, 1)->top, 400);
  EXPECT_EQ(GetMscriptStave(0, 0, 0)->size, 64);
  // -1 means that no link to a stave of the next system has been set.
  EXPECT_EQ(GetMscriptStave(0, 1, 0)->stavelink, -1);
  // The page read above is already in the score, and adding another one while building is an
  // engine stop.
  EXPECT_ENGINE_ABORT(MscriptAddPage("again"));
}

struct KeyCase {
  const char* name;
  uint8_t previousBarline;
  bool withClef;
  int32_t keysKept;
};

class KeyChanges : public ResultScoreTest, public ::testing::WithParamInterface<KeyCase> {};

// The key signature under test stands in the second bar, because the decision depends on the bar
// line that ended the first one. The first bar therefore has to be complete, with its bar line,
// and closed before the second is opened.
TEST_P(KeyChanges, AreKeptAtAStaveStartAfterABarLineThatIsNotSingleOrWithAClef) {
  PlaceStaves({200}, {0});
  StartScore();
  MscriptNewBar(0, 0);
  MscriptChord first = MakeChord(200);
  MscriptAddChords(0, 0, &first, 1);
  MscriptAddBarline(0, 0, MakeBarline(300, GetParam().previousBarline), 1, 2);
  MscriptCloseBar(0, 0);
  MscriptNewBar(0, 0);
  if (GetParam().withClef) MscriptAddClef(0, 0, MscriptClefInput{ClefBass, 230, 320, 81, 4, 2});
  MscriptAddKeySignature(0, 0, MscriptKeySignatureInput{-2, 230, 340, 512, 5});
  MscriptChord second = MakeChord(400);
  MscriptAddChords(0, 0, &second, 1);
  MscriptAddBarline(0, 0, MakeBarline(500), 3, 4);
  MscriptCloseBar(0, 0);
  // Starts at -1 so that a count of 0 can only come from the reader.
  int32_t keys = -1;
  GetMscriptBarKeySignatures(0, 0, 0, 1, &keys);
  EXPECT_EQ(keys, GetParam().keysKept);
  // The first bar of a stave keeps its key whatever follows.
  MscriptBar* bar = GetMscriptBar(0, 0, 0, 1);
  // Whether the key was dropped or kept, the bar line must still be the last item, so itemCount
  // has to match what is left.
  EXPECT_EQ(bar->items[bar->itemCount - 1].tag, TagBarline);
}

// Either condition is enough by itself: a double bar line without a clef keeps the key, and so
// does a clef after a single bar line. Only the row with neither loses it.
INSTANTIATE_TEST_SUITE_P(Cases, KeyChanges,
                         ::testing::Values(KeyCase{"AfterSingle", BarSingle, false, 0},
                                           KeyCase{"AfterDouble", BarDouble, false, 1},
                                           KeyCase{"AfterSingleWithClef", BarSingle, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Items go in out of order on purpose: the bar line first, the chords at 600, 400 and 700, and the
// time signature last. The order is read only after MscriptCloseBar.
TEST_F(ResultScoreTest, AClosedBarIsSortedByColumnWithItsBarLineLastAndItsBeamsNumbered) {
  PlaceStaves({200}, {0});
  StartScore();
  MscriptNewBar(0, 0);
  MscriptAddBarline(0, 0, MakeBarline(900), 1, 2);
  MscriptChord chords[] = {MakeChord(600, ShapeSolid, 7), MakeChord(400, ShapeSolid, 7), MakeChord(700, ShapeSolid, 3)};
  MscriptAddChords(0, 0, chords, 3);
  MscriptAddTimeSignature(0, 0, MscriptTimeSignatureInput{0, 3, 4, 208, 300, 1032, 1});
  MscriptCloseBar(0, 0);
  const MscriptBar* bar = GetMscriptBar(0, 0, 0, 0);
  ASSERT_EQ(bar->itemCount, 5);
  EXPECT_EQ(bar->items[0].tag, TagTimeSignature);
  EXPECT_EQ(bar->items[4].tag, TagBarline);
  const MscriptChord& a = bar->items[1].chord;
  const MscriptChord& b = bar->items[2].chord;
  const MscriptChord& c = bar->items[3].chord;
  // The chord at pixel column 400 now leads; its flag end is measured from the stave's left edge
  // at 100, so 400 - 100 = 300.
  EXPECT_EQ(StavePointHorizontal(a.flagposn), 300);
  // Beam ids are renumbered from 0 in column order, so the incoming 7 becomes 0 and the incoming 3
  // becomes 1.
  EXPECT_EQ(a.beamId, 0);
  EXPECT_EQ(b.beamId, 0);
  EXPECT_EQ(c.beamId, 1);
  // The beam counts follow from the neighbours in the same beam: the first chord has a beam only
  // to its right, the second only to its left, and the third, alone in its beam, has none.
  EXPECT_EQ(a.nofleft, 0);
  EXPECT_EQ(a.nofright, 1);
  EXPECT_EQ(b.nofleft, 1);
  EXPECT_EQ(b.nofright, 0);
  EXPECT_EQ(c.nofleft, 0);
  EXPECT_EQ(c.nofright, 0);
}

TEST_F(ResultScoreTest, ABarAfterOneWithoutABarLineStopsTheEngine) {
  PlaceStaves({200}, {0});
  StartScore();
  MscriptNewBar(0, 0);
  MscriptNewBar(0, 0);
  // Opening the second bar is accepted although the first has no bar line; the check is made when
  // the second is closed.
  EXPECT_ENGINE_ABORT(MscriptCloseBar(0, 0));
}

TEST_F(ResultScoreTest, AChordIsStoredWithItsNotesSortedAndItsFlagEndInUnits) {
  PlaceStaves({200}, {0});
  StartScore();
  MscriptNewBar(0, 0);
  MscriptChord c = MakeChord(300, ShapeSolid, 0, 150, 232);
  c.noteCount = 3;
  // All three notes start as copies of the fixture's note, so they differ only in the fields set
  // below.
  c.notes[1] = c.notes[2] = c.notes[0];
  c.notes[0].p = 2;
  c.notes[1].p = -3;
  c.notes[2].p = 0;
  c.notes[1].accid_dc = 15;
  MscriptAddChords(0, 0, &c, 1);
  const MscriptChord& stored = GetMscriptBar(0, 0, 0, 0)->items[0].chord;
  EXPECT_EQ(stored.notes[0].p, -3);
  EXPECT_EQ(stored.notes[2].p, 2);
  // The accidental's 15 pixels become 16 units, and they have travelled with the note at -3, which
  // was second on input and is now first.
  EXPECT_EQ(stored.notes[0].accid_dc, 16);
  EXPECT_EQ(stored.headend, 2);
  EXPECT_EQ(StavePointHorizontal(stored.flagposn), 200);
  EXPECT_EQ(StavePointVertical(stored.flagposn), -50);  // 50 pixels above the top line
  MscriptChord rest = MakeChord(400, ShapeCrotchetRest, 1, 232, 232);
  MscriptAddChords(0, 0, &rest, 1);
  // A rest's row is measured from the top line like a chord's: 232 - 200 = 32, the middle of a
  // stave 64 units high.
  EXPECT_EQ(StavePointVertical(GetMscriptBar(0, 0, 0, 0)->items[1].chord.flagposn), 32);
}

// A slur's left end is fixed at column 100, row 200, so the right end alone sets the span. The
// field slurs is the number kept, 0 or 1.
struct SlurCase {
  const char* name;
  int32_t rightColumn;  // the left end at column 100, the stave's first
  int32_t rightRow;
  int32_t pixelRadius;
  int32_t slurs;
  int32_t radius;
};

class Slurs : public ResultScoreTest, public ::testing::WithParamInterface<SlurCase> {};

// Interline 16: a unit is a pixel, horizontal units come even.
TEST_P(Slurs, AreKeptWhenLongerThanEightUnitsWithABendOfAtLeastHalfTheirSpan) {
  PlaceStaves({200}, {0});
  StartScore();
  const SlurCase& c = GetParam();
  MscriptAddSlur(0, PackPoint(100, 200), PackPoint(c.rightColumn, c.rightRow), c.pixelRadius);
  ASSERT_EQ(GetMscriptSlurCount(0, 0), c.slurs);
  // A dropped slur leaves no record to read.
  if (c.slurs == 0) return;
  MscriptSlur slur;
  GetMscriptSlur(&slur, 0, 0, 0);
  EXPECT_EQ(slur.radius, c.radius);
  // The radius as measured in pixels is stored unchanged beside the adjusted one, so 3 stays 3
  // here even where radius is raised to 12.
  EXPECT_EQ(slur.pixelRadius, c.pixelRadius);
  // A new slur is not attached to a stave yet, which -1 marks.
  EXPECT_EQ(slur.leftAttach.stave, -1);
}

// The expected radii fit a span of column distance plus row distance: 20 + 4 = 24, half of it 12.
// A bend smaller than that is raised to it with its sign kept, so 3 gives 12, and a radius of zero
// counts as negative and gives -12. A bend of -40 is already large enough.
INSTANTIATE_TEST_SUITE_P(Cases, Slurs,
                         ::testing::Values(SlurCase{"EightUnitsDropped", 108, 200, 0, 0, 0},
                                           SlurCase{"TenUnitsKept", 110, 200, 0, 1, -5},
                                           SlurCase{"RadiusZeroGivesMinusTwelve", 120, 204, 0, 1, -12},
                                           SlurCase{"PositiveRadiusAtLeastHalfTheSpan", 120, 204, 3, 1, 12},
                                           SlurCase{"LargerBendKept", 120, 204, -40, 1, -40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultScoreTest, SlursOfAStaveBelowTheFirstAreMeasuredFromTheSystemTop) {
  PlaceStaves({200, 400}, {0, 0});
  StartScore();
  MscriptAddSlur(1, PackPoint(100, 400), PackPoint(200, 400), 0);
  MscriptSlur slur;
  GetMscriptSlur(&slur, 0, 0, 0);
  // Slurs belong to the system, so the row is 400 - 200 = 200 from the system's top; from the top
  // of its own stave it would be 0.
  EXPECT_EQ(StavePointVertical(slur.leftpt), 200);
}

struct HyphenCase {
  std::string text;
  bool hyphen;
  std::string stored;
};

class LyricElements : public ResultScoreTest, public ::testing::WithParamInterface<HyphenCase> {};

TEST_P(LyricElements, GetAHyphenWhenThereIsRoomForIt) {
  PlaceStaves({200}, {0});
  StartScore();
  ASSERT_EQ(MscriptAddLyricLine(0, PackPoint(100, 300), PackPoint(500, 320), 20 * 1024, 3), 1);
  // The columns 50, 300 and 140 are page pixels. With the stave starting at 100 they become -50,
  // held at 0, then 200 for the right edge and 40 for the middle.
  MscriptAddLyricElement(0, 0, false, 50, 300, GetParam().text.c_str(), GetParam().hyphen, 140, 0, 0);
  MscriptLyricElement e;
  GetMscriptLyricElement(&e, 0, 0, 0, 0, 0);
  EXPECT_EQ(std::string(e.text), GetParam().stored);
  EXPECT_EQ(e.c0, 0);  // left of the stave: clamped
  EXPECT_EQ(e.c1, 200);
  EXPECT_EQ(e.midc, 40);
  MscriptLyricLine line;
  GetMscriptLyricLine(&line, 0, 0, 0, 0);
  EXPECT_EQ(line.height, 20);
  // The line runs from row 300 to row 320, and its middle, 310, lies 110 below the stave's top at
  // 200.
  EXPECT_EQ(line.abot, 110);
}

// A stored text holds at most 31 bytes. Thirty letters leave room for the hyphen, thirty-one do
// not, and the hyphen is then left out without cutting a letter. In the last case the two-byte
// character would need bytes 31 and 32, so it is dropped whole.
INSTANTIATE_TEST_SUITE_P(Cases, LyricElements,
                         ::testing::Values(HyphenCase{"la", true, "la-"}, HyphenCase{"la", false, "la"},
                                           HyphenCase{std::string(30, 'a'), true, std::string(30, 'a') + "-"},
                                           HyphenCase{std::string(31, 'a'), true, std::string(31, 'a')},
                                           HyphenCase{std::string(40, 'a'), false, std::string(31, 'a')},
                                           // a cut keeps whole characters of a UTF-8 text
                                           HyphenCase{std::string(30, 'a') + "\xC3\xA9", false, std::string(30, 'a')}));

TEST_F(ResultScoreTest, TextsKeepAHundredCharactersAndTheirUnclampedColumn) {
  PlaceStaves({200}, {0});
  StartScore();
  std::string text(120, 'x');
  MscriptAddText(0, PackPoint(60, 150), PackPoint(400, 150), 32 * 1024, 2, 1, text.c_str());
  MscriptText t;
  GetMscriptText(&t, 0, 0, 0, 0);
  EXPECT_EQ(std::string(t.text), std::string(100, 'x'));
  // Column 60 lies 40 left of the stave and stays negative, where a lyric element would be held at
  // 0. The end column takes the same value; the second point's 400 does not enter.
  EXPECT_EQ(t.c0, -40);
  EXPECT_EQ(t.c1, -40);
  EXPECT_EQ(t.height, 32);
  EXPECT_EQ(t.abot, -50);
  EXPECT_EQ(t.type, 1);
}

TEST_F(ResultScoreTest, MarksTakeTheirBoxCentreAsAStavePoint) {
  PlaceStaves({200}, {0});
  StartScore();
  // These boxes pack the row first and the column second, unlike the points given to slurs and
  // texts. Rows 300 to 320 have their centre at 310, and columns 400 to 440 at 420, which is 320
  // from the stave's left edge.
  MscriptAddDynamic(0, DynFP, PackPoint(300, 400), PackPoint(320, 440));
  MscriptAddFlowControl(0, FlowSegno, PackPoint(150, 50), PackPoint(170, 70));
  MscriptAddFloatingSymbol(0, PedalRelease, PackPoint(300, 400), PackPoint(320, 420));
  MscriptDynamic d;
  GetMscriptDynamic(&d, 0, 0, 0, 0);
  EXPECT_EQ(d.type, DynFP);
  EXPECT_EQ(d.r, 310 - 200);
  EXPECT_EQ(d.c, 320);
  EXPECT_EQ(d.c0, 300);
  EXPECT_EQ(d.c1, 340);
  // No bar has been assigned to the mark yet.
  EXPECT_EQ(d.startBar, -1);
  MscriptFlowControl f;
  GetMscriptFlowControl(&f, 0, 0, 0, 0);
  EXPECT_EQ(f.r, 160 - 200);
  MscriptFloatingSymbol s;
  GetMscriptFloatingSymbol(&s, 0, 0, 0, 0);
  EXPECT_EQ(s.type, PedalRelease);
  EXPECT_EQ(s.c, 310);
}

TEST_F(ResultScoreTest, FreeingGivesBackEveryBlockAndDeletingASystemClosesTheGap) {
  PlaceStaves({200, 500, 800}, {0, 1, 2});
  // Measured after PlaceStaves and before StartScore, so the difference at the end covers the
  // score's blocks alone.
  int32_t before = HeapOutsideBlocks();  // the staves' line arrays
  StartScore();
  for (int32_t s = 0; s < 3; ++s) {
    MscriptNewBar(s, 0);
    MscriptChord c = MakeChord(300 + s);
    MscriptAddChords(s, 0, &c, 1);
  }
  // Removes the middle system with its bar and chord; the system at 800 must then move from index
  // 2 to index 1.
  MscriptDeleteSystem(ResultScore, 0, 1);
  ASSERT_EQ(GetMscriptSystemCount(0), 2);
  EXPECT_EQ(GetMscriptStave(0, 1, 0)->top, 800);
  MscriptFree(ResultScore);
  EXPECT_EQ(ResultScore.pages, nullptr);
  EXPECT_EQ(GetMscriptPageCount(), 0);
  EXPECT_EQ(HeapOutsideBlocks(), before);
  MscriptFree(ResultScore);  // freeing a freed score does nothing
}

}  // namespace
