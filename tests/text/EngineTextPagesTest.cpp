// The engine's text regions on the typeset text test pages: the lyric lines under the staves and
// the chord rows, one text line per chord, read with the letter references and the spelling data,
// against the truth of each page. The share of syllables and chord names read exactly is printed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../Quenz/PageImage.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findbeam.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"
#include "Quenz/Findscal.h"
#include "Quenz/Pixerase.h"
#include "Quenz/config.h"
#include "Quenz/findbarl.h"
#include "text/LineReader.h"
#include "text/TextRegions.h"
#include "text/Userdict.h"

using namespace enginetext;

namespace {

const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/text/";
const std::string kTruth = std::string(VT_FIXTURES_DIR) + "/text/pages/";

struct Truth {
  std::vector<int32_t> staveBottoms;
  std::vector<std::string> syllables, chords;
};

bool IsChordTruth(const std::string& text) {
  return text.size() <= 3 && !text.empty() && text[0] >= 'A' && text[0] <= 'G';
}

// Syllables without their hyphens: the reader may or may not keep a hyphen with its syllable.
std::vector<std::string> Syllables(const std::string& text) {
  std::vector<std::string> out;
  std::string s;
  for (char c : text + " ") {
    if (c == ' ' || c == '-') {
      if (!s.empty()) out.push_back(s);
      s.clear();
    } else {
      s += c;
    }
  }
  return out;
}

// Lyrics are the truth lines just under a stave (within three interlines), chords the single chord
// names just above one.
Truth ReadTruth(const std::string& path) {
  Truth t;
  std::ifstream in(path);
  std::string row;
  std::vector<std::pair<int32_t, int32_t>> staves;
  while (std::getline(in, row)) {
    std::istringstream s(row);
    std::string kind;
    s >> kind;
    if (kind == "stave") {
      int32_t l, r, top, bottom;
      s >> l >> r >> top >> bottom;
      staves.push_back({top, bottom});
    } else if (kind == "line") {
      int32_t l, r, top, bottom;
      s >> l >> r >> top >> bottom;
      std::string text;
      std::getline(s >> std::ws, text);
      bool lyric = false, chord = false;
      for (auto [st, sb] : staves) {
        const int32_t il = (sb - st) / 4;
        if (top > sb && top < sb + 3 * il && text.find(' ') != std::string::npos) lyric = true;
        if (top > sb && top < sb + 3 * il && std::islower(static_cast<unsigned char>(text[0]))) lyric = true;
        if (top > sb && top < sb + 3 * il && text.back() == '-') lyric = true;
        if (bottom < st && bottom > st - 4 * il && IsChordTruth(text)) chord = true;
      }
      if (lyric)
        for (const std::string& syl : Syllables(text)) t.syllables.push_back(syl);
      if (chord) t.chords.push_back(text);
    }
  }
  return t;
}

// How many of the truth's texts are found among the read ones, each read text used once.
int32_t Matched(const std::vector<std::string>& truth, std::vector<std::string> read) {
  int32_t n = 0;
  for (const std::string& t : truth) {
    auto it = std::find(read.begin(), read.end(), t);
    if (it == read.end()) continue;
    read.erase(it);
    ++n;
  }
  return n;
}

struct PageCase {
  const char* page;
  int32_t lyricLines;      // textpage's one stave is the page's last: its lyrics need a line before
  int32_t leastSyllables;  // read exactly
  int32_t leastChords;
};

class EngineTextPages : public testing::TestWithParam<PageCase> {
 protected:
  void SetUp() override {
    // What earlier tests left of the reader lies in the engine's heap: drop it before the reset
    // releases that heap, or the tear-down would free it a second time.
    FreeTextRegions();
    FreeTextReader();
    quenz::EngineResetAll();
    home = std::filesystem::temp_directory_path() / ("enginetextpages-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
  }
  void TearDown() override {
    FreeTextRegions();
    FreeTextReader();
    FreeUserDict();
    quenz::EngineResetAll();
    quenz::ResetEngineConfig();
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(home);
  }
  std::filesystem::path home;
};

TEST_P(EngineTextPages, LyricLinesAndChordRowsAreFoundAndRead) {
  const PageCase& c = GetParam();
  const std::string page = c.page;
  const std::string image = kMade + page + "-300.png";
  if (!std::ifstream(image)) GTEST_SKIP() << image << " was not made (lilypond missing)";
  if (!std::ifstream(VT_RESOURCE_DIR "/Quenz/Learned/Text")) GTEST_SKIP() << "no letter references were made";
  StartEngineWithReferences();
  quenz::SetEngineDataRoot(VT_RESOURCE_DIR "/Quenz");
  ASSERT_EQ(InitTextReader("English"), nullptr);
  LoadPageImage(image);
  ASSERT_EQ(quenz::FindStaves(nullptr, nullptr), quenz::kStavesFound);
  quenz::MeasurePageSkew();
  quenz::InitEndPoints();
  quenz::FindLedgerLines();
  quenz::FindBarlines();
  quenz::FindNoteHeads();
  quenz::PrepareTextComponents();
  FindTextRegions(true, true);

  const Truth truth = ReadTruth(kTruth + page + "-300.txt");
  std::vector<std::string> syllables, chords;
  for (int32_t i = 0; i < GetLyricLineCount(); ++i)
    for (int32_t w = 0; w < GetLyricLineWordCount(i); ++w)
      for (const std::string& s : Syllables(GetLyricWordText(MakeTextWordId(i, w)))) syllables.push_back(s);
  for (int32_t i = 0; i < GetTextLineCount(); ++i) {
    std::string words;
    for (int32_t w = 0; w < GetTextLineWordCount(i); ++w) words += std::string(w ? " " : "") + GetTextWordText(MakeTextWordId(i, w));
    std::printf("[ text     ] kind %d \"%s\"\n", GetTextLineKind(i), words.c_str());
    if (GetTextLineKind(i) == kTextLineChord) {
      EXPECT_EQ(GetTextLineWordCount(i), 1);
      chords.push_back(GetTextWordText(MakeTextWordId(i, 0)));
    }
  }
  for (int32_t i = 0; i < GetLyricLineCount(); ++i) {
    std::string words;
    for (int32_t w = 0; w < GetLyricLineWordCount(i); ++w) words += std::string(w ? " " : "") + GetLyricWordText(MakeTextWordId(i, w));
    std::printf("[ lyric    ] \"%s\"\n", words.c_str());
  }
  const int32_t syl = Matched(truth.syllables, syllables), cho = Matched(truth.chords, chords);
  std::printf("[ figures  ] %s: %d lyric lines, %d of %d syllables and %d of %d chord names read exactly\n",
              page.c_str(), GetLyricLineCount(), syl, int32_t(truth.syllables.size()), cho,
              int32_t(truth.chords.size()));
  EXPECT_EQ(GetLyricLineCount(), c.lyricLines);
  EXPECT_GE(syl, c.leastSyllables);
  EXPECT_GE(cho, c.leastChords);
}

INSTANTIATE_TEST_SUITE_P(TypesetPages, EngineTextPages,
                         testing::Values(PageCase{"textpage", 0, 0, 4}, PageCase{"textsystems", 2, 10, 8}));

}  // namespace
