// The engine's text regions on a small drawn page: lyric lines under the staves, chord rows split
// into one line per chord, a title and a lone chord from the second pass, word ids, the text
// conversion and the accessors' range checks. The line reader is a stand-in that reads each blob
// of ink as a letter by its width, so that the page's texts are known exactly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../Quenz/EngineFixture.h"
#include "Quenz/Geometry.h"
#include "Quenz/Heapmem.h"
#include "Quenz/concmpts.h"
#include "Quenz/Findstav.h"
#include "Quenz/config.h"
#include "text/Spell.h"
#include "text/Userdict.h"
#include "text/BaselineLyricLines.h"
#include "text/TextRegions.h"

using namespace enginetext;
using quenz::PointHigh;
using quenz::PointLow;

namespace {

constexpr int32_t kLetterHeight = 24, kLetterGap = 3, kWordGap = 60;

int32_t LetterWidth(char c) {
  switch (c) {
    case 'l': return 8;
    case 'a': return 10;
    case 'C': return 12;
    case 'G': return 14;
    case '7': return 16;
    case 'm': return 18;
  }
  return 0;
}
char LetterOfWidth(int32_t w) {
  for (char c : std::string("laCG7m"))
    if (LetterWidth(c) == w) return c;
  return '?';
}

std::vector<ReadLineWord> gStandInWords;
int32_t gReadCount = 0;

// Blobs (runs of inked columns) are letters; a gap of 20 columns or more starts a new word.
ReadLineResult StandInReader(const LineBitmap& bitmap, uint8_t /*mode*/) {
  ++gReadCount;
  gStandInWords.clear();
  auto ink = [&](int32_t r, int32_t c) { return (bitmap.rows[size_t(r) * size_t(bitmap.wordsPerRow) + size_t(c / 32)] >> (c % 32)) & 1u; };
  int32_t height = 0, lastInk = -1000, blobStart = -1;
  for (int32_t c = 0; c <= bitmap.width; ++c) {
    int32_t top = INT32_MAX, bottom = -1;
    if (c < bitmap.width)
      for (int32_t r = 0; r < bitmap.height; ++r)
        if (ink(r, c)) top = std::min(top, r), bottom = std::max(bottom, r + 1);
    if (bottom >= 0) {
      if (c - lastInk >= 20) {
        ReadLineWord w{};
        w.left = c, w.top = top, w.right = c + 1, w.bottom = bottom, w.score = 100;
        gStandInWords.push_back(w);
      }
      if (blobStart < 0) blobStart = c;
      ReadLineWord& w = gStandInWords.back();
      w.right = c + 1, w.top = std::min(w.top, top), w.bottom = std::max(w.bottom, bottom);
      w.baseline = w.bottom;
      height = std::max(height, bottom - top);
      lastInk = c;
    } else if (blobStart >= 0) {
      ReadLineWord& w = gStandInWords.back();
      const size_t n = std::strlen(w.text);
      if (n < 31) w.text[n] = LetterOfWidth(c - blobStart);
      blobStart = -1;
    }
  }
  ReadLineResult result;
  result.letterHeight = height;
  result.wordCount = int32_t(gStandInWords.size());
  result.words = gStandInWords.data();
  return result;
}

struct Page {
  int32_t width = 2000, height = 800;
  std::vector<std::string> rows = std::vector<std::string>(size_t(height), std::string(size_t(width), '.'));
  // Words left to right from a column, with their baseline at a row.
  void Write(int32_t left, int32_t baseline, const std::vector<std::string>& words) {
    int32_t x = left;
    for (const std::string& word : words) {
      for (char c : word) {
        for (int32_t r = baseline - kLetterHeight; r < baseline; ++r)
          for (int32_t k = 0; k < LetterWidth(c); ++k) rows[size_t(r)][size_t(x + k)] = '#';
        x += LetterWidth(c) + kLetterGap;
      }
      x += kWordGap;
    }
  }
};

class TextRegionsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(quenz::HeapInit());
    quenz::SetPageInterline(20 * 1024);
    SetTextLineReader(StandInReader);
    gReadCount = 0;
    // The character types come from the shipped English data; the user's copy of the dictionary
    // goes to a scratch folder.
    home = std::filesystem::temp_directory_path() / ("textregions-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    quenz::SetEngineDataRoot(VT_RESOURCE_DIR "/Quenz");
    ASSERT_EQ(InitSpelling("English"), nullptr);
  }
  void TearDown() override {
    FreeTextRegions();
    FreeSpelling();
    FreeUserDict();
    quenz::ResetEngineConfig();
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(home);
    SetTextLineReader(nullptr);
    EngineTest::TearDown();
  }
  void Prepare(const Page& page) {
    SetPage(page.rows);
    quenz::InitComponents();
    quenz::LabelComponents(200, 200, 200);
    AddStave(5, 100, 1900, 200, 20, 0, 0, page.width);
    AddStave(5, 100, 1900, 500, 20, 1, 0, page.width);
  }
  std::filesystem::path home;
  static std::vector<std::string> Words(bool lyric, int32_t line) {
    std::vector<std::string> out;
    const int32_t n = lyric ? GetLyricLineWordCount(line) : GetTextLineWordCount(line);
    for (int32_t w = 0; w < n; ++w)
      out.push_back(lyric ? GetLyricWordText(MakeTextWordId(line, w)) : GetTextWordText(MakeTextWordId(line, w)));
    return out;
  }
};

const std::vector<std::string> kSyllables = {"la", "lal", "la", "lla", "la", "al"};
const std::vector<std::string> kChords = {"G7", "Cm", "G7", "C7"};

Page TestPage() {
  Page page;
  page.Write(300, 60, {"lalala"});   // a title above everything
  page.Write(1930, 120, {"G7"});     // a lone chord outside the staves' columns
  page.Write(400, 170, kChords);     // chords above the first stave
  page.Write(400, 340, kSyllables);  // lyrics under the first stave
  page.Write(400, 460, kChords);     // chords above the second stave
  page.Write(400, 640, kSyllables);  // lyrics under the last stave
  return page;
}

TEST_F(TextRegionsTest, FindsLyricLinesUnderTheStavesAndSplitsChordRows) {
  Prepare(TestPage());
  FindTextRegions(true, true);
  ASSERT_EQ(GetLyricLineCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Words(true, i), kSyllables) << i;
    EXPECT_EQ(PointLow(GetLyricLineStart(i)), i == 0 ? 340 : 640);
    EXPECT_EQ(PointHigh(GetLyricLineStart(i)), 400);
    EXPECT_EQ(GetLyricLineTextSize(i), kLetterHeight * 1741);
  }
  std::vector<std::string> chords, others;
  int32_t chordLines = 0;
  for (int32_t i = 0; i < GetTextLineCount(); ++i) {
    if (GetTextLineKind(i) == kTextLineChord) {
      ++chordLines;
      ASSERT_EQ(GetTextLineWordCount(i), 1);
      chords.push_back(GetTextWordText(MakeTextWordId(i, 0)));
      // Each chord line's baseline segment lies under its own word.
      const quenz::Box box = GetTextWordBox(MakeTextWordId(i, 0));
      EXPECT_EQ(PointHigh(GetTextLineStart(i)), PointLow(box.min));
      EXPECT_EQ(PointHigh(GetTextLineEnd(i)), PointLow(box.max));
    } else {
      for (const std::string& w : Words(false, i)) others.push_back(w);
      EXPECT_EQ(GetTextLineKind(i), kTextLineOrdinary);
    }
  }
  EXPECT_EQ(chordLines, 9);  // two rows of four and the lone chord
  EXPECT_EQ(std::count(chords.begin(), chords.end(), "G7"), 5);
  EXPECT_EQ(others, std::vector<std::string>{"lalala"});
}

TEST_F(TextRegionsTest, LyricsUnderTheLastStaveNeedALyricLineBefore) {
  Page page;
  page.Write(400, 640, kSyllables);
  Prepare(page);
  FindTextRegions(true, true);
  EXPECT_EQ(GetLyricLineCount(), 0);
}

TEST_F(TextRegionsTest, NeitherFlagReadsNothing) {
  Prepare(TestPage());
  FindTextRegions(false, false);
  EXPECT_EQ(GetLyricLineCount(), 0);
  EXPECT_EQ(GetTextLineCount(), 0);
  EXPECT_EQ(gReadCount, 0);
}

TEST_F(TextRegionsTest, TablesMustBeFreedBetweenPages) {
  Prepare(TestPage());
  FindTextRegions(true, true);
  EXPECT_ENGINE_ABORT(FindTextRegions(true, true));
  FreeTextRegions();
  EXPECT_EQ(GetLyricLineCount(), 0);
  FindTextRegions(true, true);
  EXPECT_EQ(GetLyricLineCount(), 2);
}

TEST_F(TextRegionsTest, AccessorsStopTheEngineOffTheirTables) {
  Prepare(TestPage());
  FindTextRegions(true, true);
  EXPECT_ENGINE_ABORT(GetLyricLineStart(2));
  EXPECT_ENGINE_ABORT(GetTextLineKind(-1));
  EXPECT_ENGINE_ABORT(GetLyricWordText(MakeTextWordId(0, 6)));
  EXPECT_ENGINE_ABORT(GetLyricWordText(MakeTextWordId(5, 0)));
  EraseLyricWordText(MakeTextWordId(0, 1));
  EXPECT_STREQ(GetLyricWordText(MakeTextWordId(0, 1)), "");
  EXPECT_EQ(GetLyricWordCentreX(MakeTextWordId(0, 0)), 400 + (8 + 3 + 10) / 2);
}

TEST(TextWordIds, SplitIntoLineAndWord) {
  struct Case {
    int32_t line, word;
  };
  for (const Case c : {Case{0, 0}, Case{2, 3}, Case{17, 999}}) {
    const int32_t id = MakeTextWordId(c.line, c.word);
    int32_t line = -1, word = -1;
    SplitTextWordId(id, line, word);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(GetWordIdLine(id), c.line);
  }
  EXPECT_EQ(GetWordIdLine(2003), 2);
  // Word 1000 of line 1 is word 0 of line 2: such words cannot be addressed.
  EXPECT_EQ(GetWordIdLine(MakeTextWordId(1, 1000)), 2);
}

TEST(ConvertEngineText, ExpandsTheReadersCodes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"C\x87m7", "C#m7"}, {"B\x88", "Bb"}, {"a\x8F" "b", "ab"}, {"\x90x\x91", "'x'"}, {"\x94y\x95", "\"y\""},
      {"\x9E\x9F", "fifl"}, {std::string(31, '\x9E'), "fififififififififififififififif"},  // cut to 31
  };
  for (const Case& c : cases) {
    char out[32];
    ConvertEngineText(c.in.c_str(), out);
    EXPECT_EQ(std::string(out), c.out) << c.in;
    EXPECT_LE(std::strlen(out), 31u);
  }
}

TEST(TextSizedComponents, FollowTheInterline) {
  quenz::EngineResetAll();
  quenz::SetPageInterline(20 * 1024);  // H(n) = n / 5 pixels
  struct Case {
    int32_t w, h;
    bool sized;
  };
  const Case cases[] = {{10, 24, true}, {2, 24, false}, {3, 3, true}, {120, 40, false}, {119, 40, true},
                        {60, 79, true}, {60, 80, false}, {83, 24, false}, {82, 24, true}};
  for (const Case& c : cases)
    EXPECT_EQ(IsTextSizedComponent({quenz::PackPoint(10, 10), quenz::PackPoint(10 + c.h, 10 + c.w)}), c.sized)
        << c.w << " x " << c.h;
  quenz::EngineResetAll();
}

TEST(ChordLines, LyricBeatsChordsByMeanScore) {
  TextWordRecord a[2] = {{0, 0, 1, 1, 100, "la"}, {0, 0, 1, 1, 300, "la"}};
  TextWordRecord b[3] = {{0, 0, 1, 1, 200, "C"}, {0, 0, 1, 1, 200, "G"}, {0, 0, 1, 1, 200, "F"}};
  TextLineRecord lyric{0, 0, 20, 0, kTextLineLyric, 2, a}, chord{0, 0, 20, 0, kTextLineChord, 3, b};
  TextLineRecord empty{0, 0, 0, 0, 0, 0, nullptr};
  EXPECT_FALSE(LyricBeatsChords(lyric, chord));  // equal means: the chords win
  a[0].score = 99;
  EXPECT_TRUE(LyricBeatsChords(lyric, chord));
  EXPECT_TRUE(LyricBeatsChords(lyric, empty));
  EXPECT_FALSE(LyricBeatsChords(empty, chord));
}

}  // namespace
