// The engine's MusicXML 1.0 and 1.1 writers on small hand-made result scores: validity against
// the DTD each file declares, goldens line for line, and the cases a reader of the files would
// notice first (divisions, beams, lyrics, chord symbols, escaping, wedges, a failed write).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>
#include <iterator>
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "OutputChainFixture.h"
#include "../platform/SaveTestSupport.h"
#include "XmlValidate.h"
#include "Quenz/Mscrptio.h"
#include "Quenz/exptmxml.h"
#include "Quenz/exptmxml11.h"
#include "Quenz/mscrnorm.h"

namespace {

namespace fs = std::filesystem;
using namespace quenz;
using namespace oc;

class MusicXmlTest : public OutputChainTest {
 protected:
  std::string Path(const std::string& name) {
    const std::string p = testing::TempDir() + "/mxml-" + std::to_string(::getpid()) + "-" + name;
    paths_.push_back(p);
    return p;
  }
  // Prepares the score and writes it in both versions; the two texts.
  std::pair<std::string, std::string> WriteBoth(const std::string& name) {
    EXPECT_EQ(RunEngineOutputPreparationOn(score), nullptr);
    const std::string p10 = Path(name + ".xml"), p11 = Path(name + ".v11.xml");
    EXPECT_EQ(WriteEngineMusicXML(score, p10.c_str()), nullptr);
    EXPECT_EQ(WriteEngineMusicXML11(score, p11.c_str()), nullptr);
    EXPECT_EQ(SaveTemporariesOf(p10), 0);
    EXPECT_EQ(SaveTemporariesOf(p11), 0);
    for (const std::string& p : {p10, p11}) {
      ExpectValidXml(p);
    }
    return {ReadAll(p10), ReadAll(p11)};
  }
  void TearDown() override {
    for (const std::string& p : paths_) std::remove(p.c_str());
    OutputChainTest::TearDown();
  }
  std::vector<std::string> paths_;
};

int32_t Count(const std::string& text, const std::string& what) { return CountOf(text, what); }

// ---- The hand-made scores -------------------------------------------------------------------

void AddLyrics(MscriptStave& st, std::initializer_list<std::pair<int32_t, const char*>> syllables) {
  st.lyricLines = Records<MscriptLyricLine>(1);
  st.lyricLineCount = 1;
  MscriptLyricLine& line = st.lyricLines[0];
  InitLyricLine(line);
  line.abot = 110;
  line.elements = Records<MscriptLyricElement>(int32_t(syllables.size()));
  line.elementCount = int32_t(syllables.size());
  int32_t i = 0;
  for (const auto& [column, text] : syllables) {
    MscriptLyricElement& e = line.elements[i++];
    e.midc = e.c0 = e.c1 = column;
    e.bar = e.item = -1;
    std::strcpy(e.text, text);
  }
}

void AddTexts(MscriptStave& st, std::initializer_list<std::tuple<int32_t, int32_t, uint8_t, const char*>> texts) {
  st.texts = Records<MscriptText>(int32_t(texts.size()));
  st.textCount = int32_t(texts.size());
  int32_t i = 0;
  for (const auto& [column, row, type, text] : texts) {
    MscriptText& t = st.texts[i++];
    InitText(t);
    t.c0 = t.c1 = column;
    t.abot = row;
    t.type = type;
    t.style = type == 0 ? 2 : 0;
    std::strcpy(t.text, text);
  }
}

void AddSlur(MscriptSystem& sys, int32_t from, int32_t to, int32_t radius) {
  const int32_t n = sys.slurCount;
  if (n == 0) {
    ASSERT_TRUE(HeapAllocZeroed(sys.slurs, 4 * int32_t(sizeof(MscriptSlur))));
  }
  ASSERT_LT(n, 4);
  MscriptSlur& s = sys.slurs[n];
  InitSlur(s);
  s.leftpt = MakeStavePoint(radius < 0 ? 20 : 44, from + 10);
  s.rightpt = MakeStavePoint(radius < 0 ? 20 : 44, to - 10);
  s.radius = radius;
  sys.slurCount = n + 1;
  sys.slurCapacity = 4;
}

// Dynamics, hairpins and flow controls share one record: type, row, first and last column.
using Mark = std::tuple<uint8_t, int32_t, int32_t, int32_t>;
MscriptDynamic* Marks(std::initializer_list<Mark> marks) {
  MscriptDynamic* out = Records<MscriptDynamic>(int32_t(marks.size()));
  int32_t i = 0;
  for (const auto& [type, row, c0, c1] : marks) {
    MscriptDynamic& d = out[i++];
    InitDynamic(d);
    d.type = type;
    d.r = row;
    d.c = d.c0 = c0;
    d.c1 = c1;
  }
  return out;
}

void AddDynamics(MscriptStave& st, std::initializer_list<Mark> marks) {
  st.dynamics = Marks(marks);
  st.dynamicCount = int32_t(marks.size());
}

void AddFlowControls(MscriptStave& st, std::initializer_list<Mark> marks) {
  st.flowControls = Marks(marks);
  st.flowControlCount = int32_t(marks.size());
}

using Builder = std::function<void(MscriptScore&)>;
struct ScoreCase {
  const char* name;
  Builder build;
  int32_t measures, notes, pitched;  // per file, as a reader counts them (notes with rests)
};

const ScoreCase kScores[] = {
    {"beams-and-chords",
     [](MscriptScore& s) {
       AddPage(s);
       MscriptStave& st = AddSystem(s, 1).staves[0];
       MscriptBar& b = Bar(st, {Clef(20, ClefTreble), TimeSig(40, 4, 4), Note(100, 2, ShapeSolid, true),
                                Note(150, 3, ShapeSolid, true), Note(200, 4, ShapeSolid, false),
                                Note(250, 1, ShapeSolid, false), Note(300, -2), Rest(400, ShapeCrotchetRest),
                                Barline(500)});
       Beam({&b.items[2], &b.items[3]}, 1);
       Beam({&b.items[4], &b.items[5]}, 2);
       b.items[4].chord.naugdots = 1;
       b.items[5].chord.nofleft = 2;
       MscriptChord& c = b.items[6].chord;
       c.noteCount = 3;
       c.notes[1] = c.notes[0];
       c.notes[1].p = 0;
       c.notes[1].accid = AccidSharp;
       c.notes[2] = c.notes[0];
       c.notes[2].p = 2;
       c.notes[2].accid = AccidFlat;
       c.accent = c.staccato = 1;
     },
     1, 8, 7},
    {"repeats-keys-clefs",
     [](MscriptScore& s) {
       AddPage(s);
       MscriptStave& st = AddSystem(s, 1).staves[0];
       Bar(st, {Clef(20, ClefTreble), Key(30, 2), TimeSig(40, 3, 4), Note(100, 0), Note(150, 1), Note(200, 2),
                Barline(250, BarRightRepeat)});
       Bar(st, {Note(300, 0, ShapeMinim), Note(400, 0), Barline(450, BarLeftRepeat)});
       Bar(st, {Clef(470, ClefBass), Key(480, -3), Note(500, 0, ShapeMinim), Note(600, 2), Barline(650, BarDouble)});
       Bar(st, {Note(700, 0, ShapeMinim), Note(800, 1), Barline(850, BarThinThick)});
       MscriptStave& st2 = AddSystem(s, 1, 400).staves[0];
       Bar(st2, {Clef(20, ClefBass), Key(30, -3), Note(100, 0, ShapeMinim), Note(200, 0), Barline(300)});
     },
     5, 11, 11},
    {"lyrics-words-dynamics",
     [](MscriptScore& s) {
       AddPage(s);
       MscriptStave& st = AddSystem(s, 1).staves[0];
       Bar(st, {Clef(20, ClefTreble), TimeSig(40, 4, 4), Note(100, 0), Note(200, 1), Note(300, 2), Note(400, 3),
                Barline(500)});
       Bar(st, {Note(600, 4, ShapeSBreve), Barline(900)});
       AddLyrics(st, {{100, "to-"}, {150, "-"}, {200, "mor-"}, {300, "row"}, {400, "caf\xe9"}});
       AddTexts(st, {{100, -30, 0, "Tempo & rit."}, {600, -30, 1, "Bb7/F"}, {300, -30, 1, "C#m7b5"}});
       AddDynamics(st, {{DynF, 90, 100, 100}, {HairpinCres, 90, 190, 410}, {DynP, -20, 600, 600}});
     },
     2, 5, 5},
    {"ties-slurs-triplets",
     [](MscriptScore& s) {
       AddPage(s);
       MscriptSystem& sys = AddSystem(s, 1);
       MscriptStave& st = sys.staves[0];
       MscriptBar& b = Bar(st, {Clef(20, ClefTreble), TimeSig(40, 2, 4), Note(100, 0), Note(200, 0), Barline(300)});
       (void)b;
       MscriptBar& t = Bar(st, {Note(400, 1, ShapeSolid, true, 1), Note(450, 2, ShapeSolid, true, 1),
                                Note(500, 3, ShapeSolid, true, 1), Note(600, 4), Barline(700)});
       for (int32_t i = 0; i < 3; ++i) {
         t.items[i].chord.tuplettransform = TripletRatio();
         t.items[i].chord.tupletID = 0;
       }
       AddSlur(sys, 100, 200, 40);    // a tie
       AddSlur(sys, 400, 600, -120);  // a slur over the triplet
     },
     2, 6, 6},
    {"piano-two-staves",
     [](MscriptScore& s) {
       AddPage(s);
       for (int32_t sy = 0; sy < 2; ++sy) {
         MscriptSystem& sys = AddSystem(s, 2, 100 + 400 * sy);
         sys.staves[0].joinedtobelow = 1;
         Bar(sys.staves[0], {Clef(20, ClefTreble), TimeSig(40, 4, 4), Note(100, 0, ShapeMinim), Note(300, 2, ShapeMinim),
                             Barline(500)});
         Bar(sys.staves[1], {Clef(20, ClefBass), TimeSig(40, 4, 4), Note(100, -4, ShapeSBreve), Barline(500)});
       }
     },
     2, 6, 6},
    {"split-voices-endings-rests",
     [](MscriptScore& s) {
       AddPage(s);
       MscriptStave& st = AddSystem(s, 1).staves[0];
       st.voicessplit = 1;
       // Two voices, stems up above and down below; ornaments, bowings, articulations and a
       // fermata on both. A segno, a repeat with first and second endings, a slashed grace note
       // and a coda, then a rest of three bars.
       MscriptBar& a = Bar(st, {Clef(20, ClefTreble), TimeSig(40, 2, 4), Note(100, -3, ShapeSolid, true, 0, 1),
                                Note(100, 3, ShapeSolid, false, 0, 2), Note(200, -4, ShapeSolid, true, 0, 3),
                                Note(200, 2, ShapeSolid, false, 0, 4), Barline(300, BarRightRepeat)});
       a.items[2].chord.trill = 1;
       a.items[3].chord.mordent = 1;
       a.items[4].chord.invmordent = a.items[4].chord.upbow = a.items[4].chord.tenuto = 1;
       a.items[5].chord.downbow = a.items[5].chord.marcato = a.items[5].chord.staccatissimo = 1;
       MscriptBar& b = Bar(st, {Note(400, -2, ShapeMinim, true, 0, 5), Note(400, 4, ShapeMinim, false, 0, 6),
                                Barline(600, BarLeftRepeat)});
       b.items[0].chord.pause = b.items[1].chord.pause = 1;
       MscriptBar& c = Bar(st, {Note(660, -3, ShapeGrace, true, 1, 9), Note(700, -1, ShapeMinim, true, 0, 7),
                                Note(700, 5, ShapeMinim, false, 0, 8), Barline(900)});
       c.items[0].chord.stemslash = 1;
       MscriptBarItem rest = Rest(1000, ShapeMultiBarRest);
       rest.chord.nofmmrestbars = 3;
       Bar(st, {rest, Barline(1200, BarThinThick)});
       AddFlowControls(st, {{FlowEnding1, -20, 400, 400}, {FlowEnding2, -20, 700, 700}, {FlowSegno, -24, 100, 100},
                            {FlowCoda, -24, 700, 700}});
     },
     12, 15, 9},
    {"cue-staves-two-pages",
     [](MscriptScore& s) {
       // A cue-sized line above a full-sized one, and a second page.
       for (int32_t pg = 0; pg < 2; ++pg) {
         AddPage(s);
         MscriptSystem& sys = AddSystem(s, 2);
         sys.staves[0].size = 45;
         sys.staves[1].size = 64;
         Bar(sys.staves[0], {Clef(20, ClefTreble), TimeSig(40, 3, 4), Note(100, 0), Note(200, 1), Note(300, 2),
                             Barline(400)});
         Bar(sys.staves[1], {Clef(20, ClefBass), TimeSig(40, 3, 4), Note(100, -2, ShapeMinim), Note(300, 0),
                             Barline(400)});
       }
     },
     4, 10, 10},
    {"invented-staves",
     [](MscriptScore& s) {
       // Two staves, then one (the chain squares it with an invented stave), then two again; the
       // first system ends in a bar of no length closed by an invented bar line.
       AddPage(s);
       for (int32_t sy = 0; sy < 3; ++sy) {
         const int32_t staves = sy == 1 ? 1 : 2;
         MscriptSystem& sys = AddSystem(s, staves, 100 + 400 * sy);
         for (int32_t k = 0; k < staves; ++k) {
           Bar(sys.staves[k], {Clef(20, k == 0 ? ClefTreble : ClefBass), TimeSig(40, 2, 4), Note(100, k),
                               Note(200, k - 1), Barline(300)});
           if (sy == 0) Bar(sys.staves[k], {Barline(320, BarSingle, true)});
         }
       }
     },
     6, 11, 10},
};

class Goldens : public MusicXmlTest, public ::testing::WithParamInterface<ScoreCase> {};

// A golden differs: regenerate with VT_UPDATE_GOLDENS=1 after looking at the new file.
void CompareGolden(const std::string& text, const std::string& name) {
  const std::string golden = std::string(VT_FIXTURES_DIR) + "/../Quenz/golden/" + name;
  if (std::getenv("VT_UPDATE_GOLDENS")) {
    std::ofstream(golden, std::ios::binary) << text;
    return;
  }
  const std::string want = ReadAll(golden);
  ASSERT_FALSE(want.empty()) << "no golden " << golden;
  std::istringstream a(text), b(want);
  std::string la, lb;
  for (int32_t line = 1; std::getline(b, lb); ++line) {
    ASSERT_TRUE(std::getline(a, la)) << name << ": ends before line " << line;
    ASSERT_EQ(la, lb) << name << " line " << line;
  }
  EXPECT_FALSE(std::getline(a, la)) << name << ": longer than its golden";
}

// The pitched notes of musicxml2ly's LilyPond text: the note names in the music of its voice
// definitions (not the lyrics nor the chord names), once commands, strings, comments and the
// pitches of \key and \relative are taken out.
int32_t LilyPondPitchedNotes(const std::string& ly) {
  static const std::regex kComment("%.*"), kString("\"[^\"]*\""),
      kKeyOrRelative("\\\\(key|relative)\\s+[a-g](isis|eses|is|es)?[',]*"), kCommand("\\\\[A-Za-z]+"),
      kNote("(^|[^A-Za-z])[a-g](isis|eses|is|es)?[',]*[0-9]*\\.*(?![A-Za-z])");
  std::istringstream in(ly);
  std::string line;
  bool music = false;
  int32_t n = 0;
  while (std::getline(in, line)) {
    if (line.rfind("Part", 0) == 0 && line.find(" =") != std::string::npos) {
      const std::string name = line.substr(0, line.find(' '));
      music = name.find("Lyrics") == std::string::npos && name.find("Chords") == std::string::npos;
      line = line.substr(line.find('=') + 1);
    } else if (line.empty()) {
      music = false;
    }
    if (!music) continue;
    for (const std::regex* r : {&kComment, &kString, &kKeyOrRelative, &kCommand})
      line = std::regex_replace(line, *r, " ");
    n += int32_t(std::distance(std::sregex_iterator(line.begin(), line.end(), kNote), std::sregex_iterator()));
  }
  return n;
}

// The measures of musicxml2ly's LilyPond text, in all its parts: in each part's voices, the bar
// number comment it writes at a bar line ("| % 5") gives the measure that starts there, and a
// multi-measure rest ("R2*3") runs on past it; a part has as many as its longest voice.
int32_t LilyPondMeasures(const std::string& ly) {
  static const std::regex kVoice("^(Part[A-Za-z]+?)Voice[A-Za-z]+ *="), kOther("^\\S+ *="),
      kMark("% ([0-9]+)\\s*$|R[0-9.]*\\*([0-9]+)");
  std::map<std::string, int32_t> parts;
  std::istringstream in(ly);
  std::string line, part;
  int32_t at = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, kVoice)) {
      part = m[1];
      at = 0;
      parts.emplace(part, 0);
    } else if (line.empty() || std::regex_search(line, kOther)) {
      part.clear();
    }
    if (part.empty()) continue;
    for (auto i = std::sregex_iterator(line.begin(), line.end(), kMark); i != std::sregex_iterator(); ++i) {
      if ((*i)[1].matched) at = std::stoi((*i)[1]);
      const int32_t last = (*i)[1].matched ? at : at + std::stoi((*i)[2]) - 1;
      parts[part] = std::max(parts[part], last);
    }
  }
  int32_t n = 0;
  for (const auto& [name, measures] : parts) n += measures;
  return n;
}

TEST_P(Goldens, BothVersionsAreValidAndMatchTheirGoldens) {
  GetParam().build(score);
  // The score as built is also a committed result file, for tools/engineexport's tests.
  if (std::getenv("VT_UPDATE_GOLDENS")) {
    const std::string mro = std::string(VT_FIXTURES_DIR) + "/Quenz/results/" + GetParam().name + ".mro";
    ASSERT_EQ(MscriptWriteFile(score, mro.c_str()), nullptr);
  }
  const auto [v10, v11] = WriteBoth(GetParam().name);
  EXPECT_EQ(Count(v10, "<measure "), GetParam().measures);
  EXPECT_EQ(Count(v11, "<measure "), GetParam().measures);
  EXPECT_EQ(Count(v10, "<note>"), GetParam().notes);
  EXPECT_EQ(Count(v11, "<note>"), GetParam().notes);
  EXPECT_EQ(Count(v10, "<pitch>"), GetParam().pitched);
  EXPECT_EQ(Count(v11, "<pitch>"), GetParam().pitched);
  CompareGolden(v10, std::string(GetParam().name) + ".xml");
  CompareGolden(v11, std::string(GetParam().name) + ".v11.xml");
  // A second reader imports both with their measures and pitched notes.
  if (std::system("command -v musicxml2ly > /dev/null 2>&1") != 0) {
    if (InCi()) ADD_FAILURE() << "musicxml2ly is not installed";
    else std::fprintf(stderr, "[ SKIPPED ] import: musicxml2ly is not installed\n");
    return;
  }
  for (const std::string& p : {paths_[paths_.size() - 2], paths_.back()}) {
    const std::string ly = Path(fs::path(p).filename().string() + ".ly");
    const std::string cmd = "musicxml2ly --no-beaming -o '" + ly + "' '" + p + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << p;
    EXPECT_NE(ReadAll(ly).find("\\score"), std::string::npos) << p;
    EXPECT_EQ(LilyPondPitchedNotes(ReadAll(ly)), GetParam().pitched) << p;
    EXPECT_EQ(LilyPondMeasures(ReadAll(ly)), GetParam().measures) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Scores, Goldens, ::testing::ValuesIn(kScores),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// MuseScore reads every committed golden with its measures and pitched notes. (It fills the
// voices of a split stave with rests of its own, so rests are not counted.)
TEST(MusicXmlGoldens, MuseScoreImportsEachWithItsMeasuresAndNotes) {
  const std::string folder = testing::TempDir() + "/mxml-mscore-" + std::to_string(::getpid());
  fs::create_directories(folder);
  std::vector<std::string> files;
  for (const ScoreCase& c : kScores)
    for (const char* extension : {".xml", ".v11.xml"}) {
      files.push_back(folder + "/" + c.name + extension);
      fs::copy_file(std::string(VT_FIXTURES_DIR) + "/../Quenz/golden/" + c.name + extension, files.back());
    }
  if (ImportedWithMuseScore(files, folder + "/job.json")) {
    size_t i = 0;
    for (const ScoreCase& c : kScores)
      for (int32_t version = 0; version < 2; ++version) {
        const std::string read = ReadAll(files[i++] + ".mscore.xml");
        EXPECT_EQ(Count(read, "<measure "), c.measures) << c.name << " " << version;
        EXPECT_EQ(Count(read, "<pitch>"), c.pitched) << c.name << " " << version;
      }
  }
  fs::remove_all(folder);
}

// ---- The cases a reader notices -------------------------------------------------------------

TEST_F(MusicXmlTest, DivisionsFollowTheShortestDurations) {
  struct Case {
    uint8_t shape;
    int32_t flags;
    bool triplet;
    int32_t divisions;
  };
  const Case cases[] = {{ShapeSolid, 1, false, 2}, {ShapeSBreve, 0, false, 1}, {ShapeSolid, 0, true, 3}};
  for (const Case& c : cases) {
    MscriptScore s;
    ResetScore(s);
    AddPage(s);
    MscriptStave& st = AddSystem(s, 1).staves[0];
    MscriptBar& b = Bar(st, {Note(100, 0, c.shape, true, c.flags), Barline(300)});
    b.items[0].chord.duration = c.shape == ShapeSBreve ? MakeRational(1, 1) : MakeRational(1, c.flags ? 8 : 4);
    if (c.triplet) b.items[0].chord.tuplettransform = TripletRatio();
    EXPECT_EQ(ComputeMusicXMLDivisions(s), c.divisions);
    MscriptFree(s);
  }
  // Durations whose common denominator passes 16384 are capped.
  MscriptScore s;
  ResetScore(s);
  AddPage(s);
  MscriptStave& st = AddSystem(s, 1).staves[0];
  MscriptBar& b = Bar(st, {Note(100, 0), Note(200, 0), Barline(300)});
  b.items[0].chord.duration = MakeRational(1, 127);
  b.items[1].chord.duration = MakeRational(1, 251);
  EXPECT_EQ(ComputeMusicXMLDivisions(s), 16384);
  MscriptFree(s);
}

TEST(MusicXmlText, ChordSymbolsParse) {
  struct Case {
    const char* text;
    char root;
    int32_t alter;
    const char* kind;
    bool bass;
    char bassStep;
    const char* degree;
  };
  const Case cases[] = {{"Bb7/F", 'B', -1, "dominant", true, 'F', nullptr},
                        {"C#m7b5", 'C', 1, "minor-seventh", false, 'C', "5"},
                        {"F#", 'F', 1, "major", false, 'C', nullptr},
                        {"N.C.", 'C', 0, "major", false, 'C', nullptr},
                        {"Gsus9", 'G', 0, "major", false, 'C', nullptr},
                        {"Cm7", 'C', 0, "minor-seventh", false, 'C', nullptr},
                        {"D5", 'D', 0, "major", false, 'C', "3"}};
  for (const Case& c : cases) {
    const ChordSymbol s = ParseChordSymbol(c.text);
    EXPECT_EQ(s.rootStep, c.root) << c.text;
    EXPECT_EQ(s.rootAlter, c.alter) << c.text;
    EXPECT_STREQ(s.kind, c.kind) << c.text;
    EXPECT_EQ(s.hasBass, c.bass) << c.text;
    EXPECT_EQ(s.bassStep, c.bassStep) << c.text;
    if (c.degree) EXPECT_STREQ(s.degreeValue, c.degree) << c.text;
    else EXPECT_EQ(s.degreeValue, nullptr) << c.text;
  }
}

TEST(MusicXmlText, EscapingReadsLatin1AndStopsNear170Bytes) {
  EXPECT_EQ(EscapeXmlText("Tempo & rit."), "Tempo &amp; rit.");
  EXPECT_EQ(EscapeXmlText("caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(EscapeXmlText("a\tb<\"'>"), "ab&lt;&quot;&apos;&gt;");
  const std::string many(100, '&');
  const std::string out = EscapeXmlText(many.c_str());
  EXPECT_EQ(out.size(), 170u);  // 34 ampersands of five bytes: the one that reaches 169 is whole
}

TEST_F(MusicXmlTest, NotesBeamsLyricsAndDirectionsReadAsWritten) {
  kScores[0].build(score);
  const std::string beams = WriteBoth("beams").first;
  // A dotted quaver and a semiquaver: begin; end and a backward hook.
  EXPECT_NE(beams.find("<beam number=\"1\">begin</beam>\n\t\t\t\t<notations>"), std::string::npos);
  EXPECT_NE(beams.find("<beam number=\"1\">end</beam>\n\t\t\t\t<beam number=\"2\">backward hook</beam>"),
            std::string::npos);
  EXPECT_EQ(Count(beams, "<chord/>"), 2);
  EXPECT_EQ(Count(beams, "<accent/>"), 1);
  EXPECT_EQ(Count(beams, "<divisions>4</divisions>"), 1);
}

TEST_F(MusicXmlTest, LyricsDirectionsAndChordSymbols) {
  kScores[2].build(score);
  const auto [v10, v11] = WriteBoth("lyrics");
  for (const char* s : {"<syllabic>begin</syllabic>", "<syllabic>middle</syllabic>", "<syllabic>end</syllabic>",
                        "<text>caf\xc3\xa9</text>", "Tempo &amp; rit.</words>", "<wedge type=\"crescendo\" number=\"1\"",
                        "<wedge type=\"stop\" number=\"1\"", "<f/>", "<root-step>B</root-step>"})
    EXPECT_NE(v10.find(s), std::string::npos) << s;
  EXPECT_NE(v11.find("<kind use-symbols=\"no\" text=\"C#m7b5\">minor-seventh</kind>"), std::string::npos);
  EXPECT_NE(v11.find("<degree print-object=\"no\">"), std::string::npos);
}

// Ties, slurs, tuplets, endings, multi-bar rests, ornaments, the print layout, cue-sized and
// invented staves: the lines each version holds, and how often (the two parts of a split stave
// each carry the bar's marks).
TEST_F(MusicXmlTest, MarksAndLayoutReadAsWrittenInEachVersion) {
  struct Case {
    const char* score;
    bool v11;
    const char* line;
    int32_t count;
  };
  const Case cases[] = {
      {"ties-slurs-triplets", false, "<tie type=\"start\"/>", 1},
      {"ties-slurs-triplets", false, "<tied type=\"stop\"/>", 1},
      {"ties-slurs-triplets", false, "<slur type=\"start\" number=\"1\" orientation=\"over\"/>", 1},
      {"ties-slurs-triplets", false, "<slur type=\"stop\" number=\"1\" orientation=\"over\"/>", 1},
      {"ties-slurs-triplets", false, "<tuplet type=\"start\"/>", 1},
      {"ties-slurs-triplets", false, "<actual-notes>3</actual-notes>", 3},
      {"split-voices-endings-rests", false, "<ending type=\"start\" number=\"1\"/>", 2},
      {"split-voices-endings-rests", false, "<ending type=\"stop\" number=\"2\"/>", 2},
      {"split-voices-endings-rests", false, "number=\"1\" default-y", 0},  // the 1.0 DTD has no position on an ending
      {"split-voices-endings-rests", false, "<segno default-y=\"15\"/>", 2},
      {"split-voices-endings-rests", false, "<coda default-y=\"15\"/>", 2},
      {"split-voices-endings-rests", false, "<grace slash=\"yes\"/>", 1},
      {"split-voices-endings-rests", true, "<ending type=\"start\" number=\"2\" default-y=\"13\"/>", 2},
      {"split-voices-endings-rests", false, "<multiple-rest>3</multiple-rest>", 2},
      {"split-voices-endings-rests", false, "<rest/>", 6},
      {"split-voices-endings-rests", false, "<repeat direction=\"forward\"/>", 2},
      {"split-voices-endings-rests", false, "<repeat direction=\"backward\"/>", 2},
      {"split-voices-endings-rests", false, "<trill-mark/>", 1},
      {"split-voices-endings-rests", false, "<mordent/>", 1},
      {"split-voices-endings-rests", false, "<inverted-mordent/>", 1},
      {"split-voices-endings-rests", false, "<up-bow/>", 1},
      {"split-voices-endings-rests", false, "<strong-accent/>", 1},
      {"split-voices-endings-rests", false, "<fermata/>", 2},
      {"split-voices-endings-rests", false, "<voice>2</voice>", 4},
      // The topmost part's systems stand at their distance, the part below at its staff's.
      {"cue-staves-two-pages", true, "<top-system-distance>63</top-system-distance>", 2},
      {"cue-staves-two-pages", true, "<staff-layout number=\"1\">", 2},
      {"cue-staves-two-pages", true, "<staff-distance>92</staff-distance>", 2},
      {"cue-staves-two-pages", true, "<system-margins>", 3},
      {"cue-staves-two-pages", false, "<system-margins>", 0},
      {"cue-staves-two-pages", true, "<staff-type>cue</staff-type>", 2},
      {"cue-staves-two-pages", true, "<staff-size>70</staff-size>", 2},
      {"cue-staves-two-pages", true, "<print new-system=\"yes\">", 2},
      {"cue-staves-two-pages", false, "<staff-details", 0},
      {"cue-staves-two-pages", false, "<print new-system=\"yes\"/>", 2},
      {"invented-staves", true, "<staff-details number=\"1\"  print-object=\"no\">", 1},
      {"invented-staves", true, "<staff-details number=\"1\"  print-object=\"yes\">", 1},
      {"invented-staves", true, "<measure number=\"2\">", 1},  // an invented stave's measure has no width
      {"invented-staves", false, "<measure number = \"4\">", 0},  // the invented empty bar is no measure
  };
  std::string name, v10, v11;
  for (const Case& c : cases) {
    if (name != c.score) {
      name = c.score;
      MscriptFree(score);
      ResetScore(score);
      for (const ScoreCase& s : kScores)
        if (name == s.name) s.build(score);
      std::tie(v10, v11) = WriteBoth(name + "-cases");
    }
    EXPECT_EQ(Count(c.v11 ? v11 : v10, c.line), c.count) << c.score << (c.v11 ? " 1.1: " : " 1.0: ") << c.line;
  }
}

// A words text of the longest a result score holds is written whole; a chord symbol's own text
// in the 1.1 kind is cut at 31 characters.
TEST_F(MusicXmlTest, ALongWordsTextIsWholeAndAChordTextCutAt31) {
  AddPage(score);
  MscriptStave& st = AddSystem(score, 1).staves[0];
  Bar(st, {Clef(20, ClefTreble), TimeSig(40, 2, 4), Note(100, 0), Note(200, 0), Barline(300)});
  const std::string words(kTextChars, 'w');
  const std::string chord = "Cmaj7" + std::string(35, '9');
  AddTexts(st, {{100, -30, 0, words.c_str()}, {200, -30, 1, chord.c_str()}});
  const auto [v10, v11] = WriteBoth("long-texts");
  EXPECT_EQ(Count(v10, ">" + words + "</words>"), 1);
  EXPECT_EQ(Count(v11, ">" + words + "</words>"), 1);
  EXPECT_EQ(Count(v11, "text=\"" + chord.substr(0, 31) + "\">"), 1) << v11;
}

TEST_F(MusicXmlTest, LyricContinuationDoesNotCarryIntoTheNextPart) {
  AddPage(score);
  MscriptSystem& sys = AddSystem(score, 2);
  for (int32_t k = 0; k < 2; ++k)
    Bar(sys.staves[k], {Clef(20, ClefTreble), TimeSig(40, 2, 4), Note(100, 0), Note(200, 0), Barline(300)});
  // The upper part's word ends unfinished; the lower part's first syllable stands alone.
  AddLyrics(sys.staves[0], {{100, "la"}, {200, "to-"}});
  AddLyrics(sys.staves[1], {{100, "so"}, {200, "la"}});
  const std::string v10 = WriteBoth("reset").first;
  EXPECT_EQ(Count(v10, "<syllabic>end</syllabic>"), 0);
  EXPECT_EQ(Count(v10, "<syllabic>single</syllabic>"), 3);
}

// The beams of each part's notes in order, one chord a word ("1begin,2begin"), chords apart by
// spaces; and whether a reader finds every level begun before it goes on and ended at the last.
std::pair<std::string, bool> PartBeams(const std::string& xml, const std::string& part) {
  const size_t from = xml.find("<part id=\"" + part + "\">"), to = xml.find("</part>", from);
  std::string beams;
  std::map<int32_t, bool> open;
  bool balanced = true;
  for (size_t note = xml.find("<note>", from); note < to; note = xml.find("<note>", note + 1)) {
    std::string word;
    const size_t end = xml.find("</note>", note);
    for (size_t b = xml.find("<beam number=\"", note); b < end; b = xml.find("<beam number=\"", b + 1)) {
      const int32_t level = std::atoi(xml.c_str() + b + 14);
      const size_t v = xml.find('>', b) + 1;
      const std::string value = xml.substr(v, xml.find('<', v) - v);
      word += (word.empty() ? "" : ",") + std::to_string(level) + value;
      if (value == "begin") balanced &= !open[level], open[level] = true;
      if (value == "continue" || value == "end") balanced &= open[level], open[level] = value == "continue";
    }
    if (!word.empty()) beams += (beams.empty() ? "" : " ") + word;
  }
  for (const auto& [level, o] : open) balanced &= !o;
  return {beams, balanced};
}

// A member of a beam group that a part does not write (the timing gave it no voice, or it has the
// other stem of a split stave) does not take its neighbours' begin or end with it.
TEST_F(MusicXmlTest, BeamsBalanceOverTheChordsAPartWrites) {
  struct Case {
    const char* what;
    bool split;
    int32_t voiceless;  // item index of the chord left without a voice, or -1
    const char* p1;     // beams of the part(s)
    const char* p2;
  };
  // Items 2 to 5: a quaver, two semiquavers and a quaver in one group; with the split, stems up,
  // up, down, down (a kneed beam).
  const Case cases[] = {
      {"the quaver that begins the group has no voice", false, 2, "1begin,2begin 1continue,2end 1end", ""},
      {"the semiquaver in the middle has no voice", false, 3, "1begin 1continue,2backward hook 1end", ""},
      {"the last quaver has no voice", false, 5, "1begin 1continue,2begin 1end,2end", ""},
      {"a kneed group over the two parts of a split stave", true, -1, "1begin 1end,2forward hook",
       "1begin,2backward hook 1end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MscriptScore s{};
    AddPage(s);
    MscriptStave& st = AddSystem(s, 1).staves[0];
    st.voicessplit = c.split ? 1 : 0;
    MscriptBar& b = Bar(st, {Clef(20, ClefTreble), TimeSig(40, 3, 8), Note(100, 0, ShapeSolid, true),
                             Note(150, 1, ShapeSolid, true), Note(200, 2, ShapeSolid, !c.split),
                             Note(250, 3, ShapeSolid, !c.split), Barline(300)});
    Beam({&b.items[2], &b.items[3], &b.items[4], &b.items[5]}, 1);
    b.items[3].chord.nofright = b.items[4].chord.nofleft = 2;
    ASSERT_EQ(RunEngineOutputPreparationOn(s), nullptr);
    if (c.voiceless >= 0) ChordAt(s.pages[0].systems[0].staves[0].bars[0], c.voiceless).voice = -1;
    const std::string path = Path("beam-parts.xml");
    ASSERT_EQ(WriteEngineMusicXML(s, path.c_str()), nullptr);
    ExpectValidXml(path);
    const std::string xml = ReadAll(path);
    MscriptFree(s);
    const auto [p1, balanced1] = PartBeams(xml, "P1");
    EXPECT_EQ(p1, c.p1);
    EXPECT_TRUE(balanced1) << p1;
    if (c.split) {
      const auto [p2, balanced2] = PartBeams(xml, "P2");
      EXPECT_EQ(p2, c.p2);
      EXPECT_TRUE(balanced2) << p2;
    }
  }
}

// A triplet member the timing left without a voice is not written; the members written beside it
// start and stop the tuplet.
TEST_F(MusicXmlTest, ATupletStartsAndStopsOverTheChordsWritten) {
  for (const int32_t voiceless : {0, 1, 2}) {
    SCOPED_TRACE("triplet member " + std::to_string(voiceless) + " has no voice");
    MscriptScore s{};
    AddPage(s);
    MscriptStave& st = AddSystem(s, 1).staves[0];
    MscriptBar& b = Bar(st, {Clef(20, ClefTreble), TimeSig(40, 2, 4), Note(100, 1, ShapeSolid, true, 1),
                             Note(150, 2, ShapeSolid, true, 1), Note(200, 3, ShapeSolid, true, 1), Note(300, 4),
                             Barline(400)});
    for (int32_t i = 2; i < 5; ++i) {
      b.items[i].chord.tuplettransform = TripletRatio();
      b.items[i].chord.tupletID = 0;
    }
    ASSERT_EQ(RunEngineOutputPreparationOn(s), nullptr);
    ChordAt(s.pages[0].systems[0].staves[0].bars[0], 2 + voiceless).voice = -1;
    const std::string path = Path("tuplet-voices.xml");
    ASSERT_EQ(WriteEngineMusicXML(s, path.c_str()), nullptr);
    MscriptFree(s);
    const std::string xml = ReadAll(path);
    EXPECT_EQ(Count(xml, "<tuplet type=\"start\"/>"), 1);
    EXPECT_EQ(Count(xml, "<tuplet type=\"stop\"/>"), 1);
    EXPECT_LT(xml.find("<tuplet type=\"start\"/>"), xml.find("<tuplet type=\"stop\"/>"));
  }
}

// A tie or a slur whose other end is a chord the timing left without a voice (and so not written)
// is left out at both ends, not started without a stop or stopped without a start.
TEST_F(MusicXmlTest, TiesAndSlursToAChordNotWrittenAreLeftOut) {
  struct Case {
    int32_t voiceless;  // item index
    int32_t ties, slurs;  // the pairs still written
  };
  // Items 2 and 3 tied, a slur from 3 to 4.
  for (const Case& c : {Case{2, 0, 1}, Case{3, 0, 0}, Case{4, 1, 0}}) {
    SCOPED_TRACE("item " + std::to_string(c.voiceless) + " has no voice");
    MscriptScore s{};
    AddPage(s);
    MscriptSystem& sys = AddSystem(s, 1);
    Bar(sys.staves[0], {Clef(20, ClefTreble), TimeSig(40, 3, 4), Note(100, 0), Note(200, 0), Note(300, 2),
                        Barline(400)});
    AddSlur(sys, 100, 200, 40);
    AddSlur(sys, 200, 300, -120);
    ASSERT_EQ(RunEngineOutputPreparationOn(s), nullptr);
    ChordAt(s.pages[0].systems[0].staves[0].bars[0], c.voiceless).voice = -1;
    const std::string path = Path("tie-voices.xml");
    ASSERT_EQ(WriteEngineMusicXML(s, path.c_str()), nullptr);
    MscriptFree(s);
    const std::string xml = ReadAll(path);
    for (const char* kind : {"tie", "tied"}) {
      EXPECT_EQ(Count(xml, std::string("<") + kind + " type=\"start\"/>"), c.ties) << kind;
      EXPECT_EQ(Count(xml, std::string("<") + kind + " type=\"stop\"/>"), c.ties) << kind;
    }
    EXPECT_EQ(Count(xml, "<slur type=\"start\""), c.slurs);
    EXPECT_EQ(Count(xml, "<slur type=\"stop\""), c.slurs);
  }
}

TEST_F(MusicXmlTest, AnUnwritableFolderAnswersItsKeyAndLeavesNoFile) {
  kScores[0].build(score);
  ASSERT_EQ(RunEngineOutputPreparationOn(score), nullptr);
  EXPECT_STREQ(WriteEngineMusicXML(score, "/nonexistent-folder/out.xml"), "Xopenxml");
  EXPECT_STREQ(WriteEngineMusicXML11(score, "/nonexistent-folder/out.xml"), "Xopenxml");
  EXPECT_STREQ(WriteEngineMusicXML(score, nullptr), "Xopenxml");
  EXPECT_FALSE(fs::exists("/nonexistent-folder/out.xml.tmp"));
}

TEST_F(MusicXmlTest, AFailedWriteKeepsTheOldFile) {
  kScores[0].build(score);
  ASSERT_EQ(RunEngineOutputPreparationOn(score), nullptr);
  // A write that cannot be completed (a file-size limit) leaves the old file as it was.
  const std::string path = Path("kept.xml");
  { std::ofstream(path) << "old"; }
  {
    FileSizeLimit limit(64);
    EXPECT_STREQ(WriteEngineMusicXML(score, path.c_str()), "Xwritexml");
  }
  EXPECT_EQ(ReadAll(path), "old");
  EXPECT_EQ(SaveTemporariesOf(path), 0);
  // A folder in the file's place is refused before anything is written.
  const std::string folder = Path("folder.xml");
  fs::create_directories(fs::path(folder) / "inside");
  EXPECT_STREQ(WriteEngineMusicXML(score, folder.c_str()), "Xopenxml");
  EXPECT_TRUE(fs::is_directory(fs::path(folder) / "inside"));
  fs::remove_all(folder);
}

}  // namespace
