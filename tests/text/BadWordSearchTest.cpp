// The bad-word search on a rendered word: "turn" set with its "r" and "n" close together, first
// read with those two as one cell, then searched again.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LineBitmaps.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Edgefeat.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/config.h"
#include "text/Badwords.h"
#include "text/Candlist.h"
#include "text/CutPoints.h"
#include "text/Posnscal.h"
#include "text/SegmentPaths.h"
#include "text/Segspell.h"
#include "text/Spell.h"
#include "text/SpellCost.h"
#include "text/Textlref.h"
#include "text/Userdict.h"
#include "text/VerticalRuns.h"

namespace fs = std::filesystem;

namespace {

// Draws "turn" with FreeType into a one-bit line, cuts it into vertical runs and then segments,
// and checks that a wrong three-cell reading is mended to four cells. A cut list groups
// neighbouring segments into cells, and the renderer callback turns a cell back into pixels for
// the classifier. The word cost functions receive only the value to judge, so the character width
// reaches them through a global that must be set before the search runs. The engine state is
// process-wide, so the fixture builds it before each test and releases it afterwards.
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kTextFile = std::string(VT_RESOURCE_DIR) + "/Quenz/Learned/Text";

// The word drawn at a pixel size, each letter's left edge kept; "tighten" pulls a letter that
// much closer to the one before it.
struct RenderedWord {
  TestLine line{1, 1};
  std::vector<int32_t> letterLeft;
};

// "tighten" needs one entry per character of the text, since it is read by the same index. Left
// edges are appended, so "out" should start fresh. Both failure returns leave no FreeType object
// open.
bool Render(const char* text, const std::vector<int32_t>& tighten, int32_t pixels, RenderedWord& out) {
  FT_Library library;
  if (FT_Init_FreeType(&library)) return false;
  FT_Face face;
  if (FT_New_Face(library, kFont, 0, &face)) {
    FT_Done_FreeType(library);
    return false;
  }
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
  const int32_t baseline = pixels + 8;
  out.line = TestLine(pixels * int32_t(std::strlen(text)) + 40, pixels * 2);
  int32_t pen = 10;
  for (size_t i = 0; text[i]; ++i) {
    FT_Load_Char(face, FT_ULong(uint8_t(text[i])), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
    FT_GlyphSlot g = face->glyph;
    // The pen itself moves back, so the letters after this one shift too and keep their own
    // spacing.
    pen -= tighten[i];
    int32_t left = pen + g->bitmap_left;
    out.letterLeft.push_back(left);
    for (uint32_t r = 0; r < g->bitmap.rows; ++r)
      for (uint32_t c = 0; c < g->bitmap.width; ++c) {
        // The 64-bit product keeps the row offset signed, because FreeType's pitch may be
        // negative.
        const uint8_t* row = g->bitmap.buffer + int64_t(r) * g->bitmap.pitch;
        // Mono glyphs hold eight pixels a byte, leftmost in the high bit: column 10 is byte 1,
        // mask 0x20.
        if (row[c / 8] & (0x80 >> (c % 8))) out.line.Set(left + int32_t(c), baseline - g->bitmap_top + int32_t(r));
      }
    // FreeType advances count 64ths of a pixel.
    pen += int32_t(g->advance.x >> 6);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return true;
}

// A cell drawn from the runs of its segments, as the line reader draws it.
std::vector<uint8_t> gCellImage;
// Cell i covers the segments from cuts[i] up to, not including, cuts[i + 1]. The image handed out
// points into gCellImage, so it holds only until the next call.
void DrawCell(const CharCutList& cutList, int32_t i, CellImage& out) {
  const enginetext::LineSegment* segments = enginetext::GetLineSegments();
  int32_t first = cutList.cuts[i], end = cutList.cuts[i + 1];
  // Order is top, bottom, left, right, with the ends exclusive.
  int32_t box[4] = {INT32_MAX, 0, INT32_MAX, 0};
  for (int32_t s = first; s < end; ++s) {
    box[0] = std::min(box[0], segments[s].top);
    box[1] = std::max(box[1], segments[s].bottom);
    box[2] = std::min(box[2], segments[s].left);
    box[3] = std::max(box[3], segments[s].right);
  }
  std::copy(box, box + 4, out.box);
  int32_t w = box[3] - box[2], h = box[1] - box[0];
  // An empty box, or one over 100 by 80, yields a null image while its box is still reported.
  out.image = nullptr;
  if (w <= 0 || h <= 0 || w > 100 || h > 80) return;
  gCellImage.assign(size_t(w) * size_t(h), 0);
  const std::vector<enginetext::VerticalRun>& runs = enginetext::LineRuns();
  for (int32_t s = first; s < end; ++s)
    for (int32_t r = segments[s].firstRun; r < segments[s].endRun; ++r) {
      const enginetext::VerticalRun& run = runs[size_t(r)];
      // A segment's run range can also hold runs labelled for a neighbour; without this test their
      // ink would be drawn in, possibly outside the box.
      if (run.segment != segments[s].id) continue;
      for (int32_t y = run.startRow; y < run.endRow; ++y) gCellImage[size_t(y - box[0]) * size_t(w) + size_t(run.column - box[2])] = 1;
    }
  out.image = gCellImage.data();
}

// The word-level cost functions of the line reader, for a character width.
int32_t gCharWidth = 1;
// The knots are in 1024ths of a character width. With gCharWidth 20, a width of 20 gives x =
// 20480, between the zero-cost knots 16000 and 27000; a width of 1 gives 1024, below 1200, and
// costs 30000.
int32_t WordWidthCost(int32_t w) {
  const int32_t points[7] = {60, 160, 400, 800, 1350, 1950, 2250};
  int32_t t[7];
  for (int k = 0; k < 7; ++k) t[k] = gCharWidth * points[k];
  const int32_t y[7] = {3000, 500, 0, 0, 0, 200, 5000};
  int32_t x = w * 1024;
  if (x < t[0]) return 30000;
  if (x > t[6]) return 50000;
  return quenz::InterpolateTable(t, y, 7, x);
}
int32_t WordCutCost(int32_t v) { return std::max(v, 0); }
// Any positive gap pays a fixed 256 on top of its share: gap 5 at character width 20 costs 640 +
// 256 = 896, gap 0 costs nothing.
int32_t WordJoinCost(int32_t g) { return g * 2560 / gCharWidth + (g > 0 ? 256 : 0); }

class BadWordSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    quenz::HeapInit();
    quenz::BuildMathTables();
    quenz::BuildEdgeFeatureTables();
    quenz::ResetEngineConfig();
    for (int c = 33; c < 126; ++c) quenz::AllowTextChar(c);
    InitGaussianTable();
    FreeLetterRefs();
    FreeCharCache();
    FreePosnScaleAll();
    // The process id keeps test processes running side by side out of each other's folders.
    scratch = fs::temp_directory_path() / ("badwords-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "Tolvereth/Quenz/User");
    setenv("XDG_DATA_HOME", scratch.c_str(), 1);
    // The user dictionary holds the expected word, and has to be on disk before the test calls
    // InitSpelling.
    std::ofstream(scratch / "Tolvereth/Quenz/User/dict.txt") << "turn\n";
    quenz::SetEngineDataRoot(VT_RESOURCE_DIR "/Quenz");
  }
  void TearDown() override {
    ResetBadWordSearch();
    FreeLetterRefs();
    FreeCharCache();
    FreePosnScaleAll();
    enginetext::FreeCutPoints();
    enginetext::FreeVerticalRuns();
    SetCellRenderer(nullptr);
    FreeUserDict();
    quenz::ResetEngineConfig();
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(scratch);
  }
  fs::path scratch;
};

TEST_F(BadWordSearch, MendsAnRnReadAsOneCell) {
  if (!std::ifstream(kTextFile)) GTEST_SKIP() << "no letter references at " << kTextFile;
  if (!fs::exists(kFont)) GTEST_SKIP() << "no font " << kFont;
  ASSERT_EQ(InitSpelling("English"), nullptr);
  ASSERT_EQ(LoadLetterRefsFrom(kTextFile.c_str()), nullptr);
  RenderedWord word;
  // Only the "n" is pulled in, by two pixels.
  ASSERT_TRUE(Render("turn", {0, 0, 0, 2}, 32, word));
  enginetext::BuildVerticalRuns(word.line.Bitmap());
  enginetext::CutPointStats stats = enginetext::FindCutPoints(word.line.width, word.line.height, 1600);
  const int32_t n = enginetext::GetLineSegmentCount();
  // The mended word needs four cells, and each takes at least one segment.
  ASSERT_GE(n, 4);
  const enginetext::LineSegment* segments = enginetext::GetLineSegments();
  // The first reading: a cell per letter, the "r" and "n" as one.
  auto letterOf = [&](int32_t s) {
    // A segment belongs to the last letter whose left edge is not beyond its centre. Capping the
    // index at 2 merges "r" and "n".
    int32_t centre = (segments[s].left + segments[s].right) / 2, k = 0;
    while (k + 1 < 4 && centre >= word.letterLeft[size_t(k) + 1]) ++k;
    return std::min(k, 2);
  };
  // Segments lying in t, u, r, n, n would give cuts 0, 1, 2, 5: three cells need four boundaries.
  std::vector<int16_t> cuts = {0};
  for (int32_t s = 1; s < n; ++s)
    if (letterOf(s) != letterOf(s - 1)) cuts.push_back(int16_t(s));
  cuts.push_back(int16_t(n));
  ASSERT_EQ(cuts.size(), 4u);

  SetCellRenderer(DrawCell);
  ResetCharCache();
  SetCandidateCostScale(9);
  // The list borrows the vector's storage, so "cuts" must not grow or go away while it is in use.
  CharCutList first{3, cuts.data()};
  for (int32_t i = 0; i < 3; ++i) ASSERT_GE(ClassifyCharCell(first, i), 0);
  EstimatePositionAndScale(first, stats.scale);
  // The width is read after the position and scale estimate, and kept at 1 or more because
  // WordJoinCost divides by it.
  gCharWidth = std::max(GetLineCharWidth(), 1);
  SegmentedWord reading{};
  ScoreSegmentedWord(first, 0, 0, 3, 100, reading, kReadText);
  std::printf("first reading \"%s\", word cost %d\n", reading.text, reading.wordCost);

  enginetext::SegmentPathTable table;
  enginetext::CreatePathTable(table, 32, 400);
  // The reading is both input and result: the search replaces it in place.
  RereadBadWord(table, reading, WordWidthCost, WordCutCost, WordJoinCost, ScaleCandidateCost(400), kReadText);
  std::printf("after the search \"%s\", word cost %d, %d paths, %d cells classified\n", reading.text,
              reading.wordCost, GetBadWordSearchTries(), GetBadWordSearchClassified());
  EXPECT_STREQ(reading.text, "turn");
  EXPECT_EQ(reading.cellCount, 4);
  EXPECT_EQ(reading.cuts[0], 0);
  // With the first cut at 0, this shows that the four cells still cover every segment.
  EXPECT_EQ(reading.cuts[4], n);
}

TEST_F(BadWordSearch, TooSmallAPathTableStopsTheEngine) {
  enginetext::SegmentPathTable table;
  // Same as the other test's table except for 79 in place of 400, which must make the search
  // throw.
  enginetext::CreatePathTable(table, 32, 79);
  SegmentedWord word{};
  word.cellCount = 1;
  // One cell over segment 0; cuts[0] is already zero from the initialiser.
  word.cuts[1] = 1;
  EXPECT_THROW(RereadBadWord(table, word, WordWidthCost, WordCutCost, WordJoinCost, 100, kReadText),
               quenz::EngineAbortError);
}

}  // namespace
