// Normalisation of the result score before the writers: squared systems, chords split over their
// staves, one time signature per bar, hyphenated syllables, stave links, chains and their flags.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "OutputChainFixture.h"
#include "Quenz/Mscrptio.h"
#include "Quenz/mscrnorm.h"

namespace {

using namespace quenz;
using namespace oc;
namespace fs = std::filesystem;

TEST_F(OutputChainTest, SystemsOfTwoThreeAndTwoStavesAreSquared) {
  AddPage(score);
  // The short systems stand on both sides of the full one, so squaring has to work from the
  // largest count and not from the first system or the one before.
  const int32_t counts[] = {2, 3, 2};
  for (int32_t s = 0; s < 3; ++s) {
    MscriptSystem& sys = AddSystem(score, counts[s], 100 + 700 * s);
    for (int32_t k = 0; k < counts[s]; ++k) {
      Bar(sys.staves[k], {Note(100, 0), Barline(300)});
      // The second bar ends in a double bar line so that the copied bar line types can be told
      // apart.
      Bar(sys.staves[k], {Note(400, 0), Barline(600, BarDouble)});
    }
  }
  ASSERT_TRUE(SquareSystems(score));
  for (int32_t s : {0, 2}) {
    const MscriptSystem& sys = score.pages[0].systems[s];
    ASSERT_EQ(sys.staveCount, 3) << s;
    const MscriptStave& added = sys.staves[2];
    EXPECT_EQ(added.invented, 1);
    // The added stave goes 192 units below the last real one, three times the stave height of 64.
    EXPECT_EQ(added.top, sys.staves[1].top + 192);
    EXPECT_EQ(added.left, sys.left);
    EXPECT_EQ(added.stavelink, -1);
    ASSERT_EQ(added.barCount, 2);
    // Only the bar lines are copied into the added stave: it has as many bars as its neighbours,
    // but none of their notes.
    EXPECT_EQ(added.bars[1].itemCount, 1);
    EXPECT_EQ(added.bars[1].items[0].tag, TagBarline);
    EXPECT_EQ(added.bars[1].items[0].barline.type, BarDouble);
    // The system has to grow to the bottom of the added stave.
    EXPECT_EQ(sys.height, added.top - sys.top + 64);
  }
  EXPECT_EQ(score.pages[0].systems[1].staves[2].invented, 0);
}

// Copies the first note so that both agree in shape and the other fields, then gives the second
// its own position. The staveoffset counts staves downwards from the chord's own. The item is
// taken by value, so the caller's is not changed.
MscriptBarItem WithSecondNote(MscriptBarItem it, int32_t p, int32_t offset) {
  it.chord.notes[1] = it.chord.notes[0];
  it.chord.notes[1].p = p;
  it.chord.notes[1].staveoffset = offset;
  it.chord.noteCount = 2;
  return it;
}

TEST_F(OutputChainTest, ACrossStaveBeamGroupIsSplitIntoChordsOfEachStave) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 3);
  MscriptBarItem a = Note(100, 0, ShapeSolid, true), b = WithSecondNote(Note(200, -2, ShapeSolid, true), 2, 1);
  // Puts a and b into one beam group with id 5 and two beams; the split has to turn those beams
  // into flags.
  Beam({&a, &b}, 5, 2);
  Bar(sys.staves[0], {a, b, Barline(300)});
  Bar(sys.staves[1], {Note(150, 0), Barline(300)});
  // On the second-last stave, a note two staves down has no stave to go to.
  Bar(sys.staves[2], {Barline(300)});
  MscriptBarItem c = WithSecondNote(Note(100, 0), 3, 2);
  // Makes room for one more item at the end. The bar line is then moved from index 1 to 2 and c
  // put in its place, and sorting brings c at column 100 before the chord at 150.
  ASSERT_TRUE(AppendBarItem(sys.staves[1].bars[0]));
  MscriptBar& middle = sys.staves[1].bars[0];
  middle.items[2] = middle.items[1];
  middle.items[1] = c;
  SortBarItems(middle);
  ASSERT_TRUE(SplitMultiStaveChords(score));

  const MscriptBar& top = sys.staves[0].bars[0];
  ASSERT_EQ(top.itemCount, 3);
  for (int32_t i = 0; i < 2; ++i) {
    const MscriptChord& ch = top.items[i].chord;
    // The group is dissolved, so each chord stands alone and carries its two beams as two flags,
    // which keeps its duration.
    EXPECT_EQ(ch.nofnodes, 1) << i;
    EXPECT_EQ(ch.nflags, 2) << i;
    EXPECT_EQ(ch.noteCount, 1) << i;
    EXPECT_EQ(ch.notes[0].staveoffset, 0) << i;
  }
  // The old shared id has to go as well, or the two chords would still look like one beam group.
  EXPECT_NE(top.items[0].chord.beamId, top.items[1].chord.beamId);
  EXPECT_EQ(top.items[1].chord.notes[0].p, -2);
  // The offset-1 note of the upper stave joined the middle stave; the offset-2 note there is gone.
  const MscriptBar& mid = sys.staves[1].bars[0];
  int32_t chords = 0, notes = 0;
  for (int32_t i = 0; i < mid.itemCount; ++i)
    if (mid.items[i].tag == TagChord) {
      ++chords;
      notes += mid.items[i].chord.noteCount;
      for (int32_t n = 0; n < mid.items[i].chord.noteCount; ++n) EXPECT_EQ(mid.items[i].chord.notes[n].staveoffset, 0);
    }
  // The three chords are the one at 150, c with only its own note left, and the note that came
  // down from b at 200.
  EXPECT_EQ(chords, 3);
  EXPECT_EQ(notes, 3);
  EXPECT_EQ(mid.items[mid.itemCount - 1].tag, TagBarline);
  EXPECT_EQ(sys.staves[2].bars[0].itemCount, 1);
}

TEST_F(OutputChainTest, TimeSignaturesOfABarAreUnifiedOverItsSystem) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> sigs;  // top, bottom per stave; 0 none
    int32_t top, bottom;
  } cases[] = {
      {"two of three", {{3, 4}, {3, 4}, {6, 8}, {0, 0}}, 3, 4},
      {"one each", {{3, 4}, {6, 8}}, 3, 4},
  };
  // All cases use the fixture's one score, so it is freed and reset before each is built.
  for (const Case& c : cases) {
    MscriptFree(score);
    ResetScore(score);
    AddPage(score);
    MscriptSystem& sys = AddSystem(score, int32_t(c.sigs.size()));
    int32_t sum = 0, n = 0;
    for (size_t k = 0; k < c.sigs.size(); ++k) {
      if (c.sigs[k].first) {
        Bar(sys.staves[k], {TimeSig(30 + 6 * int32_t(k), c.sigs[k].first, c.sigs[k].second), Note(100, 0), Barline(300)});
        // Sums the columns of the staves that have a signature. The first case gives (30 + 36 +
        // 42) / 3 = 36, so the outvoted 6/8 still counts towards the position.
        sum += 30 + 6 * int32_t(k);
        ++n;
      } else {
        Bar(sys.staves[k], {Note(100, 0), Barline(300)});
      }
    }
    // The most frequent signature wins, and with one of each the upper stave's 3/4 does. A stave
    // without any gets one too.
    ASSERT_TRUE(UnifyTimeSignatures(score)) << c.name;
    for (size_t k = 0; k < c.sigs.size(); ++k) {
      const MscriptBar& bar = sys.staves[k].bars[0];
      ASSERT_EQ(bar.items[0].tag, TagTimeSignature) << c.name << " " << k;
      EXPECT_EQ(bar.items[0].timeSignature.top, c.top) << c.name << " " << k;
      EXPECT_EQ(bar.items[0].timeSignature.bottom, c.bottom) << c.name << " " << k;
      // Every stave's signature goes to the same averaged column, whether it was there before or
      // has been added.
      EXPECT_EQ(StavePointHorizontal(bar.items[0].timeSignature.centre), sum / n) << c.name << " " << k;
      EXPECT_EQ(bar.items[bar.itemCount - 1].tag, TagBarline);
    }
  }
}

TEST_F(OutputChainTest, HyphensMoveToTheSyllableBeforeAndSplitAWordOverTwoChords) {
  score.preedit = 1;
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 1);
  Bar(sys.staves[0], {Note(100, 0), Note(200, 0), Note(300, 0), Note(400, 0), Barline(500)});
  MscriptStave& st = sys.staves[0];
  ASSERT_TRUE(HeapAllocZeroed(st.lyricLines, int32_t(sizeof(MscriptLyricLine))));
  st.lyricLineCount = 1;
  MscriptLyricLine& line = st.lyricLines[0];
  InitLyricLine(line);
  ASSERT_TRUE(HeapAllocZeroed(line.elements, 3 * int32_t(sizeof(MscriptLyricElement))));
  line.elementCount = 3;
  // The first two test a hyphen that leads the next syllable. The third holds a whole word and
  // lies at 350, halfway between the chords at 300 and 400.
  const char* texts[] = {"hap", "-py", "hap-py"};
  const int32_t mids[] = {100, 200, 350};
  for (int32_t i = 0; i < 3; ++i) {
    std::strcpy(line.elements[i].text, texts[i]);
    line.elements[i].midc = line.elements[i].c0 = line.elements[i].c1 = mids[i];
    // -1 leaves the elements unattached to any bar or item.
    line.elements[i].bar = line.elements[i].item = -1;
  }
  SplitHyphenatedLyrics(score);
  ASSERT_EQ(line.elementCount, 4);
  EXPECT_STREQ(line.elements[0].text, "hap-");
  // Both syllables move right by 8: the first grew by a hyphen at its end, the second lost one at
  // its start.
  EXPECT_EQ(line.elements[0].midc, 108);
  EXPECT_STREQ(line.elements[1].text, "py");
  EXPECT_EQ(line.elements[1].midc, 208);
  EXPECT_STREQ(line.elements[2].text, "hap-");
  EXPECT_STREQ(line.elements[3].text, "py");
  // The two parts together stay centred on 350. Each part's centre is therefore moved by half the
  // width of the other one: left by half of "py", right by half of "hap-".
  EXPECT_EQ(line.elements[2].midc, 350 - EstimateTextWidth("py") / 2);
  EXPECT_EQ(line.elements[3].midc, 350 + EstimateTextWidth("hap-") / 2);
  // Without the pre-edit flag nothing is touched.
  score.preedit = 0;
  // A word with a hyphen inside gives the split something to act on, so an unchanged count of 4
  // shows that it did not run.
  std::strcpy(line.elements[3].text, "a-bc");
  SplitHyphenatedLyrics(score);
  EXPECT_EQ(line.elementCount, 4);
}

TEST_F(OutputChainTest, ChainsAreNumberedFromTheFirstSystemWithoutInventedStaves) {
  AddPage(score);
  for (int32_t s = 0; s < 3; ++s) {
    MscriptSystem& sys = AddSystem(score, 2, 100 + 500 * s);
    for (int32_t k = 0; k < 2; ++k) {
      Bar(sys.staves[k], {Barline(300)});
      sys.staves[k].stavelink = -1;
    }
  }
  MscriptPage& page = score.pages[0];
  // The invented stave rules the first system out as the start of the numbering, so it begins at
  // the second.
  page.systems[0].staves[1].invented = 1;
  // The second system's staves change places in the third.
  page.systems[1].staves[0].stavelink = 1;
  // A stavelink is the index of the stave that continues this one in the next system.
  page.systems[1].staves[1].stavelink = 0;
  // Recognition's links in the last system are reset whatever they were.
  page.systems[2].staves[0].stavelink = 1;
  // Links have to be completed before chains are numbered, since the numbering follows them. A
  // link of -1 becomes the stave's own index, as does every link of the last system.
  DefaultStaveLinks(score);
  EXPECT_EQ(page.systems[0].staves[1].stavelink, 1);
  EXPECT_EQ(page.systems[2].staves[0].stavelink, 0);
  NumberStaveChains(score);
  EXPECT_EQ(page.systems[1].staves[0].chainstave, 0);
  EXPECT_EQ(page.systems[1].staves[1].chainstave, 1);
  // The crossed links carry chain 0 to the lower stave and chain 1 to the upper.
  EXPECT_EQ(page.systems[2].staves[0].chainstave, 1);
  EXPECT_EQ(page.systems[2].staves[1].chainstave, 0);
  // The system before the starting one gets its numbers backwards through its links, the invented
  // stave included.
  EXPECT_EQ(page.systems[0].staves[0].chainstave, 0);
  EXPECT_EQ(page.systems[0].staves[1].chainstave, 1);
  // A null result means that no error was found.
  EXPECT_EQ(PropagateStaveFlags(score), nullptr);
}

TEST_F(OutputChainTest, ABadJoinClearsEveryJoinAndNothingIsWritten) {
  ASSERT_EQ(MscriptReadFile(ResultScore, (std::string(VT_FIXTURES_DIR) + "/Quenz/results/piano-300.mro").c_str()),
            nullptr);
  MscriptSystem& first = ResultScore.pages[0].systems[0];
  ASSERT_GE(first.staveCount, 2);
  first.staves[0].joinedtobelow = 1;
  // Stave 0 is joined to the stave below it, but the links make the two change places in the next
  // system, so the join cannot be carried along the chains.
  first.staves[0].stavelink = 1;
  first.staves[1].stavelink = 0;
  const fs::path dir = fs::path(testing::TempDir()) / "badjoin";
  // Clears what an earlier run may have left, since the test depends on the directory being empty.
  fs::remove_all(dir);
  fs::create_directories(dir);
  SetOutputFormats("MRO");
  EXPECT_STREQ(WriteEngineOutputs((dir / "out").string().c_str()), "Xbadstvjoin");
  EXPECT_TRUE(fs::is_empty(dir));
  // The error clears the joins of the whole score and not only the one that caused it.
  for (int32_t p = 0; p < ResultScore.pageCount; ++p)
    for (int32_t s = 0; s < ResultScore.pages[p].systemCount; ++s)
      for (int32_t k = 0; k < ResultScore.pages[p].systems[s].staveCount; ++k)
        EXPECT_EQ(ResultScore.pages[p].systems[s].staves[k].joinedtobelow, 0);
  fs::remove_all(dir);
}

TEST_F(OutputChainTest, TheWholePreparationTimesARecognisedPage) {
  ASSERT_EQ(MscriptReadFile(ResultScore, (std::string(VT_FIXTURES_DIR) + "/Quenz/results/piano-300.mro").c_str()),
            nullptr);
  ASSERT_EQ(RunEngineOutputPreparation(), nullptr);
  // The last system is chosen because its staves are linked to their own index; links in earlier
  // systems may cross.
  const MscriptSystem& sys = ResultScore.pages[0].systems[ResultScore.pages[0].systemCount - 1];
  for (int32_t k = 0; k < sys.staveCount; ++k) {
    EXPECT_EQ(sys.staves[k].stavelink, k);
    EXPECT_GE(sys.staves[k].chainstave, 0);
  }
  EXPECT_FALSE(IsRationalUnset(sys.staves[0].bars[0].barstart));
}

// A page where no staves were found, appended before others, is passed over.
TEST_F(OutputChainTest, APageWithoutSystemsIsPassedOverByTheWholeChain) {
  // The first page stays empty, and the system added after the second call belongs to page 1.
  AddPage(score);
  AddPage(score);
  MscriptStave& st = AddSystem(score, 1).staves[0];
  Bar(st, {TimeSig(40, 2, 4), Note(100, 0), Note(200, 0), Barline(300)});
  ASSERT_EQ(RunEngineOutputPreparationOn(score), nullptr);
  EXPECT_EQ(score.pages[1].systems[0].staves[0].bars[0].complete, 1);
  EXPECT_EQ(score.pages[1].systems[0].staves[0].chainstave, 0);
  // The first bar with music starts at zero, so the empty page before it takes up no time.
  EXPECT_EQ(Text(score.pages[1].systems[0].staves[0].bars[0].barstart), "0/1");
}

}  // namespace
