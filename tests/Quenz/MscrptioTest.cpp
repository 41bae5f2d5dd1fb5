// The result score's text file: a score using every block and name survives write, read, write
// byte for byte; every error key has a small file that gives it; the output dispatcher.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../SanitizerBuild.h"
#include "ResultScoreFixture.h"
#include "Quenz/Mscrptio.h"
#include "../platform/SaveTestSupport.h"
#include "Quenz/config.h"

namespace {

using namespace quenz;
namespace fs = std::filesystem;

template <class T>
T* Records(int32_t n) {
  T* p = nullptr;
  EXPECT_TRUE(HeapAllocZeroed(p, n * int32_t(sizeof(T))));
  return p;
}

MscriptBarItem& AddItem(MscriptBar& bar, uint8_t tag) {
  MscriptBarItem& item = bar.items[bar.itemCount++];
  item.tag = tag;
  return item;
}

// A bar ending with a bar line of the type, with room for more items before it.
void MakeBar(MscriptBar& bar, uint8_t type, int32_t room) {
  InitBar(bar);
  bar.items = Records<MscriptBarItem>(room + 1);
  bar.itemCapacity = room + 1;
  (void)type;
}
void CloseWith(MscriptBar& bar, uint8_t type, int32_t column, bool invented) {
  MscriptBarline& b = AddItem(bar, TagBarline).barline;
  b.type = type;
  b.leftlinex = column;
  b.rightlinex = column + 4;
  b.invented = invented;
}

// Every block and every name of every enumeration (the encoding is always written as ISO88591).
void BuildEveryBlock(MscriptScore& score) {
  ResetScore(score);
  std::strcpy(score.title, "a \"quoted\" title");
  score.preedit = 1;
  score.midilyrics = 1;
  score.pageCount = 1;
  score.pages = Records<MscriptPage>(1);
  MscriptPage& page = score.pages[0];
  page = MscriptPage{1700, 2200, 2480, 3508, -3, 0, 10524, 20480, 1, nullptr, {}};
  std::strcpy(page.imagefpath, "scans/page one.tif");
  page.systems = Records<MscriptSystem>(1);
  MscriptSystem& system = page.systems[0];
  system = MscriptSystem{200, 100, 1500, 300, 2, Records<MscriptStave>(2), 1, 1, Records<MscriptSlur>(1)};
  InitSlur(system.slurs[0]);
  system.slurs[0].leftpt = MakeStavePoint(-20, 30);
  system.slurs[0].rightpt = MakeStavePoint(-24, 130);
  system.slurs[0].radius = -52;
  for (int32_t k = 0; k < 2; ++k) {
    InitStave(system.staves[k]);
    system.staves[k].top = 200 + 200 * k;
    system.staves[k].left = 100;
    system.staves[k].width = 1500;
  }
  MscriptStave& s = system.staves[0];
  s.joinedtobelow = 1;
  s.invented = 1;
  s.voicessplit = 1;
  s.stavelink = 3;
  s.size = 66;
  // Six bars, one per bar-line type; the first holds every clef, two keys, a time signature and
  // chords holding every note shape and accidental.
  s.barCount = s.barCapacity = 6;
  s.bars = Records<MscriptBar>(6);
  MscriptBar& first = s.bars[0];
  MakeBar(first, 0, 12);
  for (uint8_t c = 0; c < 7; ++c) {
    MscriptClef& clef = AddItem(first, TagClef).clef;
    clef.shape = c;
    clef.centre = MakeStavePoint(16 + c, 10 + c);
    clef.pitchposn = c - 3;
  }
  for (int32_t k = 0; k < 2; ++k) {
    MscriptKeySignature& key = AddItem(first, TagKeySignature).keySignature;
    key.key = k ? -3 : 2;
    key.centre = MakeStavePoint(8, 40 + k);
  }
  MscriptTimeSignature& time = AddItem(first, TagTimeSignature).timeSignature;
  time.showasalpha = 1;
  time.top = 2;
  time.bottom = 2;
  time.centre = MakeStavePoint(32, 60);
  for (int32_t c = 0; c < 2; ++c) {
    MscriptChord& chord = AddItem(first, TagChord).chord;
    InitChord(chord);
    chord.flagposn = MakeStavePoint(-40 + c, 100 + 60 * c);
    chord.beamId = c;
    chord.noteCount = c ? 5 : 10;
    for (int32_t n = 0; n < chord.noteCount; ++n) {
      MscriptNote& note = chord.notes[n];
      note.shape = uint8_t(10 * c + n);
      note.accid = uint8_t(n % 8);
      note.p = n - 4;
      note.staveoffset = 2 * n;
      note.accid_dc = -n;
      note.normalside = n % 2;
    }
    chord.virtualstem = c;
    chord.stemslash = 1;
    chord.tuplettransform = MakeRational(2, 3);
    chord.tupletID = 4;
    chord.nofmmrestbars = 7;
    chord.accent = chord.marcato = chord.tenuto = chord.upbow = chord.trill = chord.invmordent = 1;
    chord.naugdots = 2;
    chord.nflags = 3;
    chord.headend = -5;
    chord.nofnodes = 2;
    chord.nofleft = c;
    chord.nofright = 1 - c;
  }
  CloseWith(first, BarSingle, 300, false);
  for (uint8_t b = 1; b < 6; ++b) {
    MakeBar(s.bars[b], b, 0);
    CloseWith(s.bars[b], b, 300 + 200 * b, b == 5);
  }
  s.lyricLineCount = 1;
  s.lyricLines = Records<MscriptLyricLine>(1);
  MscriptLyricLine& line = s.lyricLines[0];
  InitLyricLine(line);
  line.abot = 120;
  line.elementCount = 2;
  line.elements = Records<MscriptLyricElement>(2);
  line.elements[0] = MscriptLyricElement{0, 40, 40, {}, "Glo-", 40, 0, 0};
  line.elements[1] = MscriptLyricElement{1, 60, 140, {}, "", 100, 0, 0};
  s.textCount = 1;
  s.texts = Records<MscriptText>(1);
  InitText(s.texts[0]);
  s.texts[0].abot = -80;
  s.texts[0].height = 30;
  s.texts[0].type = 1;
  std::strcpy(s.texts[0].text, "Allegro \"ma\" non troppo");
  s.dynamicCount = 19;
  s.dynamics = Records<MscriptDynamic>(19);
  for (int32_t i = 0; i < 19; ++i) s.dynamics[i] = MscriptDynamic{uint8_t(i), 100 + i, 20 * i, 20 * i - 4, 20 * i + 4, {}, -1, -1, -1, -1};
  s.flowControlCount = 6;
  s.flowControls = Records<MscriptFlowControl>(6);
  for (int32_t i = 0; i < 6; ++i) s.flowControls[i] = MscriptFlowControl{uint8_t(i), -60, 30 * i, 30 * i, 30 * i + 8, {}, -1, -1, -1, -1};
  s.floatingSymbolCount = 8;
  s.floatingSymbols = Records<MscriptFloatingSymbol>(8);
  for (int32_t i = 0; i < 8; ++i) s.floatingSymbols[i] = MscriptFloatingSymbol{uint8_t(i), 90, 25 * i, {}, -1, -1};
  MscriptStave& second = system.staves[1];
  second.barCount = second.barCapacity = 1;
  second.bars = Records<MscriptBar>(1);
  MakeBar(second.bars[0], 0, 0);
  CloseWith(second.bars[0], BarDouble, 900, false);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ResultFile : public ResultScoreTest {
 protected:
  void SetUp() override {
    ResultScoreTest::SetUp();
    dir_ = fs::path(::testing::TempDir()) / ("mscrptio-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    MscriptFree(score_);
    MscriptFree(read_);
    fs::remove_all(dir_);
    ResultScoreTest::TearDown();
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  const char* ReadText(const std::string& text) { return MscriptReadFile(read_, Write("in.mro", text).c_str()); }

  fs::path dir_;
  MscriptScore score_{};
  MscriptScore read_{};
};

TEST_F(ResultFile, AScoreOfEveryBlockAndNameSurvivesWriteReadWriteByteForByte) {
  BuildEveryBlock(score_);
  ASSERT_EQ(MscriptWriteFile(score_, Path("a.mro").c_str()), nullptr);
  ASSERT_EQ(MscriptReadFile(read_, Path("a.mro").c_str()), nullptr);
  ASSERT_EQ(MscriptWriteFile(read_, Path("b.mro").c_str()), nullptr);
  std::string a = ReadAll(Path("a.mro")), b = ReadAll(Path("b.mro"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(SaveTemporariesOf(Path("a.mro")), 0);
  EXPECT_EQ(a.rfind("OstravelMusicOCROutputFile\nfileheader\n{\nversion 3100 characterencoding ISO88591 }\n", 0), 0u);
  EXPECT_NE(a.find("title$ \"a \"\"quoted\"\" title\" \n"), std::string::npos);
  EXPECT_NE(a.find("type PedalRelease c 25 r 90 "), std::string::npos);
  EXPECT_NE(a.find("radius -52 \n"), std::string::npos);
  for (const char* name : {"TrebleDown8", "NaturalFlat", "InvisibleRest", "Backtobackrepeat", "ThinThick", "Dyn_sfpp",
                           "Hairpindim", "Ending4", "OrnamentInvertedTurn"})
    EXPECT_NE(a.find(name), std::string::npos) << name;
  EXPECT_STREQ(read_.title, "a \"quoted\" title");
  EXPECT_EQ(read_.pages[0].systems[0].staves[0].floatingSymbols[1].type, PedalRelease);
  EXPECT_EQ(read_.pages[0].systems[0].staves[0].bars[0].itemCount, 13);
  // The writer's exact layout is pinned (the file also seeds the reader's fuzz program);
  // VT_RECORD_RESULT_DUMPS=1 writes it anew.
  std::string pinned = std::string(VT_FIXTURES_DIR) + "/Quenz/results/every-block.mro";
  if (std::getenv("VT_RECORD_RESULT_DUMPS")) std::ofstream(pinned, std::ios::binary) << a;
  EXPECT_EQ(a, ReadAll(pinned));
}

TEST_F(ResultFile, AFailedWriteKeepsTheOldFile) {
  BuildEveryBlock(score_);
  std::string path = Path("kept.mro");
  ASSERT_EQ(MscriptWriteFile(score_, path.c_str()), nullptr);
  std::string before = ReadAll(path);
  MscriptBar& bar = score_.pages[0].systems[0].staves[1].bars[0];
  bar.itemCount = 0;  // a bar without its bar line cannot be written
  EXPECT_ENGINE_ABORT(MscriptWriteFile(score_, path.c_str()));
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(SaveTemporariesOf(path), 0);
  EXPECT_STREQ(MscriptWriteFile(score_, Path("missing/x.mro").c_str()), "Xmsopenw");
  EXPECT_STREQ(MscriptWriteFile(score_, nullptr), "Xmsopenw");
}

// A file that cannot take the place of the old one (here a folder of that name) is refused before
// it is written, and no temporary file stays.
TEST_F(ResultFile, AFileThatCannotReplaceTheOldOneIsRefused) {
  BuildEveryBlock(score_);
  std::string path = Path("folder.mro");
  fs::create_directories(fs::path(path) / "inside");
  EXPECT_STREQ(MscriptWriteFile(score_, path.c_str()), "Xmsopenw");
  EXPECT_TRUE(fs::is_directory(fs::path(path) / "inside"));
  EXPECT_EQ(SaveTemporariesOf(path), 0);
}

const std::string kHead = "OstravelMusicOCROutputFile\nfileheader { version 3100 characterencoding ISO88591 }\n";
std::string InStave(const std::string& body) {
  return kHead + "score { pages { nof 1 page { systems { nof 1 system { staves { nof 1 stave { " + body +
         " } } } } } } } }\n";
}
std::string InBar(const std::string& body) { return InStave("bars { nof 1 bar { " + body + " } }"); }

struct ErrorCase {
  const char* name;
  std::string text;
  const char* key;
};

class ReadErrors : public ResultFile, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ReadErrors, GiveTheirKeyAndLeaveNothingOfThePartlyReadScore) {
  int32_t before = HeapOutsideBlocks();
  EXPECT_STREQ(ReadText(GetParam().text), GetParam().key);
  EXPECT_EQ(read_.pages, nullptr);
  EXPECT_EQ(read_.pageCount, 0);
  EXPECT_EQ(HeapOutsideBlocks(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadErrors,
    ::testing::Values(
        ErrorCase{"Empty", "", "Xmsread"}, ErrorCase{"Blank", "  \n ", "Xmsread"},
        ErrorCase{"NotTheIdentifier", "Hello world", "Xmsident"},
        ErrorCase{"NoHeader", "OstravelMusicOCROutputFile score { }", "Xmssyntax"},
        ErrorCase{"NoScore", kHead + "page { }", "Xmssyntax"},
        ErrorCase{"EndInTheHeader", "OstravelMusicOCROutputFile fileheader {", "Xmstoken"},
        ErrorCase{"LaterVersion", "OstravelMusicOCROutputFile fileheader { version 3101 }", "Xmsversion"},
        ErrorCase{"BlockWithoutBrace", kHead + "score title$ \"x\" }", "Xmssyntax"},
        ErrorCase{"StringWithoutQuote", kHead + "score { title$ x }", "Xmsnodq"},
        ErrorCase{"StringCutByTheEnd", kHead + "score { title$ \"abc", "Xmstoken"},
        ErrorCase{"ArrayWithoutNof", kHead + "score { pages { 1 page { } } }", "Xmssyntax"},
        ErrorCase{"WrongElement", kHead + "score { pages { nof 1 pag { } } }", "Xmsarrsyn"},
        ErrorCase{"MoreElementsThanCounted", kHead + "score { pages { nof 1 page { } page { } } }", "Xmsarrsyn"},
        ErrorCase{"NoTexts", InStave("texts { nof 0 }"), "Xmssyntax"},
        ErrorCase{"NegativeCount", InStave("texts { nof -2 }"), "Xmssyntax"},
        ErrorCase{"CountBeyondTheFile", InStave("texts { nof 100000 text { } }"), "Xmssyntax"},
        // room in the file for eleven notes: the chord's own limit refuses them
        ErrorCase{"ElevenNotes", InBar("chords { nof 1 chord { notes { nof 11 note { } } } }") + std::string(100, ' '),
                  "Xmssyntax"},
        ErrorCase{"RepeatedArray", InStave("texts { nof 1 text { } } texts { nof 1 text { } }"), "Xmssyntax"},
        ErrorCase{"NegativeStavePoint", InBar("clefs { nof 1 clef { centre 4,-2 } }"), "Xmsstavept"},
        ErrorCase{"NegativeImagePoint", InBar("barline { origcentre -1,5 }"), "Xmsimagept"},
        ErrorCase{"UnknownName", InBar("clefs { nof 1 clef { shape Soprano } }"), "Xmssyntax"},
        ErrorCase{"BadFlag", InStave("invented Yes"), "Xmssyntax"},
        ErrorCase{"PointWithoutComma", InBar("clefs { nof 1 clef { centre 12 } }"), "Xmssyntax"},
        ErrorCase{"PointWithoutSecondPart", InBar("clefs { nof 1 clef { centre 12, } }"), "Xmssyntax"},
        ErrorCase{"PointOutOfRange", InBar("clefs { nof 1 clef { centre 40000,1 } }"), "Xmssyntax"},
        ErrorCase{"RationalWithoutSlash", InBar("barline { timeslice 3 }"), "Xmssyntax"},
        ErrorCase{"TokenTooLong", kHead + "score { " + std::string(40, 'k') + " 1 }", "Xmssyntax"},
        ErrorCase{"EndInsideAnUnknownBlock", kHead + "score { odd { x { y 1 ", "Xmstoken"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultFile, AMissingFileCannotBeOpened) {
  EXPECT_STREQ(MscriptReadFile(read_, Path("none.mro").c_str()), "Xmsopenr");
  EXPECT_STREQ(MscriptReadFile(read_, nullptr), "Xmsopenr");
}

TEST_F(ResultFile, UnknownFieldsAndBlocksAreSkipped) {
  ASSERT_EQ(ReadText(InStave("mystery 5 odd { x 1 inner { y 2 } z$ \"q }\" } top 7")), nullptr);
  EXPECT_EQ(read_.pages[0].systems[0].staves[0].top, 7);
  EXPECT_EQ(read_.pages[0].systems[0].staves[0].size, 64);
  EXPECT_EQ(read_.pages[0].systems[0].staves[0].stavelink, -1);
}

TEST_F(ResultFile, ABarWithoutABarLineGetsASingleOneThatIsNotInvented) {
  ASSERT_EQ(ReadText(InStave("bars { nof 1 bar { clefs { nof 1 clef { centre 8,20 } } } }")), nullptr);
  const MscriptBar& bar = read_.pages[0].systems[0].staves[0].bars[0];
  ASSERT_EQ(bar.itemCount, 2);
  EXPECT_EQ(bar.items[0].clef.pitchposn, 2);
  EXPECT_EQ(bar.items[1].tag, TagBarline);
  EXPECT_EQ(bar.items[1].barline.type, BarSingle);
  EXPECT_FALSE(bar.items[1].barline.invented);
  EXPECT_EQ(bar.duration, UnsetRational());
}

TEST_F(ResultFile, OldFilesGiveLyricLinesTheirOldHeightAndEveryReadStartsAfresh) {
  std::string lyric = "lyriclines { nof 1 lyricline { height 55 } }";
  auto file = [&](const std::string& version) {
    return "OstravelMusicOCROutputFile fileheader { " + version +
           " } score { pages { nof 1 page { systems { nof 1 system { staves { nof 1 stave { " + lyric +
           " } } } } } } } }";
  };
  auto height = [&] { return read_.pages[0].systems[0].staves[0].lyricLines[0].height; };
  ASSERT_EQ(ReadText(file("version 2010")), nullptr);
  EXPECT_EQ(height(), 40);
  EXPECT_EQ(GetMscriptFileHeader().version, 2010);
  ASSERT_EQ(ReadText(file("characterencoding UTF8")), nullptr);
  EXPECT_EQ(height(), 55);
  EXPECT_EQ(GetMscriptFileHeader().characterencoding, EncodingUtf8);
  ASSERT_EQ(ReadText(file("version 2011")), nullptr);
  EXPECT_EQ(height(), 55);
  ASSERT_EQ(ReadText(file("version 2010").replace(file("version 2010").find("height 55"), 9, "style 2")), nullptr);
  EXPECT_EQ(height(), 60);
}

TEST_F(ResultFile, LongStringsAreCutAtAWholeCharacter) {
  std::string title(300, 't');
  ASSERT_EQ(ReadText(kHead + "score { title$ \"" + title + "\" }"), nullptr);
  EXPECT_EQ(std::string(read_.title), std::string(255, 't'));
  EXPECT_EQ(read_.miditempo, 120);
  EXPECT_EQ(read_.midivelocity, 64);
}

struct OutputCase {
  const char* name;
  const char* formats;
  const char* key;
  std::vector<std::string> files;  // beside the path's folder, by name
};

class EngineOutputs : public ResultFile, public ::testing::WithParamInterface<OutputCase> {
 protected:
  void TearDown() override {
    ResetEngineConfig();
    ResultFile::TearDown();
  }
};

TEST_P(EngineOutputs, SelectWholeListItemsAndNeverWriteOverEachOther) {
  SetOutputFormats(GetParam().formats);
  // A recognised page: the preparation refuses a score without one.
  ASSERT_EQ(MscriptReadFile(ResultScore, (std::string(VT_FIXTURES_DIR) + "/Quenz/results/coda-300.mro").c_str()),
            nullptr);
  const char* key = WriteEngineOutputs(Path("out").c_str());
  if (GetParam().key)
    EXPECT_STREQ(key, GetParam().key);
  else
    EXPECT_EQ(key, nullptr);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, GetParam().files);
}

// The first format goes to the path, each later one beside it with its own extension.
INSTANTIATE_TEST_SUITE_P(Cases, EngineOutputs,
                         ::testing::Values(OutputCase{"TextFile", "MRO", nullptr, {"out"}},
                                           OutputCase{"Unknown", "FOO", "Xbadlsztcfg", {}},
                                           OutputCase{"NoSubstrings", "MROX MXML111", "Xbadlsztcfg", {}},
                                           OutputCase{"TextFileAfterNiff", "MRO,NIFF", nullptr, {"out", "out.nif"}},
                                           OutputCase{"TextFileSecond", "NIFF MRO", nullptr, {"out", "out.nif"}},
                                           OutputCase{"MusicXml11Alone", "MXML11", nullptr, {"out"}},
                                           OutputCase{"BothMusicXml", "MXML MXML11", nullptr, {"out", "out.v11.xml"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultFile, AnEmptyScoreIsRefusedBeforeAnyFileIsWritten) {
  SetOutputFormats("MRO");
  MscriptInit("outputs");
  EXPECT_STREQ(WriteEngineOutputs(Path("out").c_str()), "Xmsnoscore");
  EXPECT_TRUE(fs::is_empty(dir_));
  ResetEngineConfig();
}

}  // namespace

namespace {

// The address space capped a few megabytes above what this process uses.
void CapAddressSpaceNearUse() {
  unsigned long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (4u << 20);
  setrlimit(RLIMIT_AS, &limit);
}

}  // namespace

// What the child answers when the reader gave the memory key: not 0, which the program also answers
// when no case of its filter ran.
constexpr int kChildSawTheMemoryKey = 10;

// The child's side of the case below: the file named by the environment read in an address space
// capped near its use. Run only by that case, in a fresh process.
TEST(DISABLED_ResultFileMemoryChild, ReadsTheFileInACappedAddressSpace) {
  const char* path = std::getenv("VT_MSCRIPT_MEMORY_FILE");
  if (!path) _exit(3);
  quenz::EngineResetAll();
  if (!quenz::HeapInit()) _exit(2);
  CapAddressSpaceNearUse();
  quenz::MscriptScore score{};
  const char* key = quenz::MscriptReadFile(score, path);
  _exit(key && std::strcmp(key, "Xmsrdmem") == 0 ? kChildSawTheMemoryKey : 1);
}

// A count the file can hold (the rest of the file is long enough) whose records the memory cannot:
// the reader answers its memory key. In a child process, whose address space is capped; the child
// is this program started afresh, since a forked one would have the free heap that the cases run
// before left, where the records find room under any cap.
TEST(ResultFileMemory, RecordsTheMemoryCannotHoldGiveTheMemoryKey) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer reserves more address space than the cap allows";
  std::ifstream in(std::string(VT_FIXTURES_DIR) + "/Quenz/results/piano-300.mro", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = text.find("systems\n{\nnof 2\n");
  ASSERT_NE(at, std::string::npos);
  text = text.substr(0, at) + "systems\n{\nnof 1000000\n" + std::string(5100000, ' ');
  const std::string path = ::testing::TempDir() + "/mscrptio-memory-" + std::to_string(::getpid()) + ".mro";
  std::ofstream(path, std::ios::binary) << text;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("VT_MSCRIPT_MEMORY_FILE", path.c_str(), 1);
    execl("/proc/self/exe", "/proc/self/exe", "--gtest_also_run_disabled_tests",
          "--gtest_filter=DISABLED_ResultFileMemoryChild.ReadsTheFileInACappedAddressSpace", nullptr);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::filesystem::remove(path);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kChildSawTheMemoryKey)
      << "1: another answer than the memory key; 2: no heap; 0, 3, 4: the child did not start";
}

namespace {

using quenz::CopyCutText;

// A text cut into a field keeps whole UTF-8 characters; a sequence broken by the end of the text
// makes it a one-byte text, and the scan stops at the end instead of stepping over it.
struct CutCase {
  std::string text;
  int32_t maxChars;
  std::string cut;
};

TEST(CopyCutText, KeepsWholeCharactersAndStopsAtTheEndOfABrokenText) {
  const CutCase cases[] = {
      {"abc", 8, "abc"},
      {"abcdef", 3, "abc"},
      {"a\xC3\xA9z", 2, "a"},             // é would be cut in half
      {"a\xC3\xA9z", 3, "a\xC3\xA9"},
      {"ab\xF0", 8, "ab\xF0"},            // a four-byte lead at the end: one byte per character
      {"ab\xE2\x82", 3, "ab\xE2"},
      {"\x80x", 1, "\x80"},
  };
  for (const CutCase& c : cases) {
    // The text sits in a block of its own size so that a read past its end is caught.
    std::vector<char> text(c.text.begin(), c.text.end());
    text.push_back(0);
    std::vector<char> out(size_t(c.maxChars) + 1, '#');
    CopyCutText(out.data(), text.data(), c.maxChars);
    EXPECT_EQ(std::string(out.data()), c.cut) << c.text;
  }
}

}  // namespace
