// The trainer's letter references against the renders it did not learn from: each alone, and set
// side by side on a line of one face and size, where the line's size and baseline come out too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Quenz/Edgefeat.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/config.h"
#include "text/Candlist.h"
#include "text/LetterClassifier.h"
#include "text/Posnscal.h"
#include "text/Textlref.h"

namespace {

// Checks trained letter references against held-out samples. ReadShare loads the samples and the
// main test groups them by face and size into HeldLines. For each line DrawHeldCell serves the
// cells from gLine, ClassifyCharCell ranks the letters by shape, and EstimatePositionAndScale then
// lets the line's size and baseline influence the ranking. The order matters: references are
// loaded and the renderer set before a cell is classified, and estimate and cache are dropped
// between lines.
const std::string kTextFile = std::string(VT_RESOURCE_DIR) + "/Quenz/Learned/Text";
const std::string kShareFile = std::string(VT_RESOURCE_DIR) + "/../testdata/text/letter-share.bin";

// ReadShare fills this straight from the file, so the order and widths of the fields up to
// charWidth are the record layout.
struct HeldSample {
  uint8_t code, face, em, style;
  int32_t width, height, baseline, middleLine, topLine, charHeight, charWidth;
  std::vector<uint8_t> image;
};

// Returns an empty list for a missing file, a wrong magic or a bad record, which makes the test
// skip. A 20 x 30 sample takes 4 + 28 + 600 = 632 bytes.
std::vector<HeldSample> ReadShare() {
  std::vector<HeldSample> out;
  std::ifstream in(kShareFile, std::ios::binary);
  char magic[8];
  int32_t count = 0;
  if (!in.read(magic, 8) || std::memcmp(magic, "LTRSHARE", 8) != 0 || !in.read(reinterpret_cast<char*>(&count), 4))
    return out;
  for (int32_t i = 0; i < count; ++i) {
    HeldSample s{};
    in.read(reinterpret_cast<char*>(&s.code), 4);
    in.read(reinterpret_cast<char*>(&s.width), 28);
    // Tests the stream for both reads above, and bounds the size before it is used to allocate.
    if (!in || s.width <= 0 || s.height <= 0 || s.width > 100 || s.height > 80) return {};
    s.image.resize(size_t(s.width) * size_t(s.height));
    if (!in.read(reinterpret_cast<char*>(s.image.data()), std::streamsize(s.image.size()))) return {};
    out.push_back(std::move(s));
  }
  return out;
}

// The codes the engine can be told to read (its own signs but the four letter pairs, and not 126).
bool Allowable(uint8_t c) {
  if (c <= 32 || c == 126 || c == 127 || c == 160) return false;
  if (c >= 128 && c <= 159) return c == 135 || c == 136 || c == 145 || c == 158 || c == 159;
  return true;
}

class LetterAccuracy : public ::testing::Test {
 protected:
  void SetUp() override {
    quenz::HeapInit();
    quenz::BuildMathTables();
    quenz::BuildEdgeFeatureTables();
    quenz::ResetEngineConfig();
    InitGaussianTable();
    FreeLetterRefs();
    FreeCharCache();
    FreePosnScaleAll();
    // Patterns of a disallowed code are never compared, so the default set has to be widened for
    // letters like '%' to come back.
    for (int c = 0; c < 256; ++c)
      if (Allowable(uint8_t(c))) quenz::AllowTextChar(c);
  }
  void TearDown() override {
    FreeLetterRefs();
    FreeCharCache();
    FreePosnScaleAll();
    SetCellRenderer(nullptr);
    quenz::ResetEngineConfig();
  }
};

TEST_F(LetterAccuracy, TheTrainersFileLoads) {
  if (!std::ifstream(kTextFile)) GTEST_SKIP() << "no letter references at " << kTextFile;
  ASSERT_EQ(LoadLetterRefsFrom(kTextFile.c_str()), nullptr);
  EXPECT_GT(GetClassCount(), 190);
  EXPECT_GT(GetMainPatternCount(), GetFastPatternCount());
  EXPECT_GT(GetFastPatternCount(), GetVeryFastPatternCount());
  EXPECT_EQ(ClassCode(CodeToClass('g')), 'g');
  // A second load is refused while references are held.
  EXPECT_STREQ(LoadLetterRefsFrom(kTextFile.c_str()), "Xnewldocr");
  // A truncated copy is refused.
  std::ifstream in(kTextFile, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string cut = ::testing::TempDir() + "vt-letters-cut";
  std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() - 48));
  // Without this the load would answer "Xnewldocr" and never look at the cut file.
  FreeLetterRefs();
  EXPECT_STREQ(LoadLetterRefsFrom(cut.c_str()), "Xrdocrdat");
  std::remove(cut.c_str());
}

// The line a share's samples of one face and size make, their baselines on row 200.
struct HeldLine {
  // Points into the share vector, which must outlive the line and not grow meanwhile.
  std::vector<const HeldSample*> cells;
  std::vector<int32_t> left;
};
// The renderer receives just a cut list and an index, so the current line reaches it through this
// global.
const HeldLine* gLine = nullptr;
constexpr int32_t kBaselineRow = 200;
// The box is top, bottom, left, right with exclusive ends. A sample 30 high with baseline 25
// covers rows 175 to 205.
void DrawHeldCell(const CharCutList& cutList, int32_t i, CellImage& out) {
  const HeldSample* s = gLine->cells[size_t(cutList.cuts[i])];
  out.box[0] = kBaselineRow - s->baseline;
  out.box[1] = out.box[0] + s->height;
  out.box[2] = gLine->left[size_t(cutList.cuts[i])];
  out.box[3] = out.box[2] + s->width;
  out.image = s->image.data();
}

TEST_F(LetterAccuracy, HeldOutRendersComeBackFirst) {
  std::vector<HeldSample> share = ReadShare();
  if (share.empty() || !std::ifstream(kTextFile)) GTEST_SKIP() << "no letter share at " << kShareFile;
  ASSERT_EQ(LoadLetterRefsFrom(kTextFile.c_str()), nullptr);
  SetCandidateCostScale(9);

  std::map<std::pair<int, int>, HeldLine> lines;
  for (const HeldSample& s : share)
    if (Allowable(s.code)) lines[{s.face, s.em}].cells.push_back(&s);
  std::map<uint8_t, std::pair<int, int>> alone, inLine;  // right, all
  int rightAlone = 0, rightInLine = 0, total = 0;
  double heightError = 0, baselineError = 0;
  int lineCount = 0;
  for (auto& [key, line] : lines) {
    int32_t x = 10;
    for (const HeldSample* s : line.cells) {
      line.left.push_back(x);
      // Leaves a gap that grows with the size: at em 40 it is 40 / 8 + 1 = 6 px.
      x += s->width + s->em / 8 + 1;
    }
    gLine = &line;
    SetCellRenderer(DrawHeldCell);
    ResetCharCache();
    // Set again for each line because FreeCharCache below resets the scale to 0.
    SetCandidateCostScale(9);
    std::vector<int16_t> cuts(line.cells.size() + 1);
    for (size_t i = 0; i < cuts.size(); ++i) cuts[i] = int16_t(i);
    CharCutList cut{int32_t(line.cells.size()), cuts.data()};
    // No estimate exists yet, so this pass ranks by shape alone.
    for (int32_t i = 0; i < cut.count; ++i) {
      ASSERT_EQ(ClassifyCharCell(cut, i), 1);
      const CharCandidateList* l = GetCellCandidates(cut, i);
      bool right = l->count > 0 && l->code[0] == line.cells[size_t(i)]->code;
      alone[line.cells[size_t(i)]->code].first += right;
      alone[line.cells[size_t(i)]->code].second += 1;
      rightAlone += right;
    }
    // The second pass reads the same cached cells again, now ranked with the line's size and
    // baseline.
    EstimatePositionAndScale(cut, key.second);
    for (int32_t i = 0; i < cut.count; ++i) {
      const CharCandidateList* l = GetCellCandidates(cut, i);
      bool right = l->count > 0 && l->code[0] == line.cells[size_t(i)]->code;
      inLine[line.cells[size_t(i)]->code].first += right;
      inLine[line.cells[size_t(i)]->code].second += 1;
      rightInLine += right;
      ++total;
    }
    heightError += std::abs(GetLineCharHeight() - line.cells[0]->charHeight);
    baselineError += std::abs(GetBaselineAt(line.left[line.cells.size() / 2]) - kBaselineRow);
    ++lineCount;
    // A cell classified while an estimate stands is scored against it at once, so this line's must
    // go before the next begins.
    FreePosnScale();
    FreeCharCache();
  }
  ASSERT_GT(total, 0);
  std::string table;
  int under = 0;
  for (const auto& [code, counts] : inLine) {
    char row[64];
    std::snprintf(row, sizeof row, "%3d %5.1f %5.1f\n", code, 100.0 * alone[code].first / alone[code].second,
                  100.0 * counts.first / counts.second);
    table += row;
    // Whole-number form of "below 97 %": 32 right of 33 gives 3200 < 3201 and counts as under.
    under += counts.first * 100 < 97 * counts.second;
  }
  double shareAlone = 100.0 * rightAlone / total, shareInLine = 100.0 * rightInLine / total;
  std::printf("letters: %d samples, right first alone %.1f %%, on their line %.1f %%; %d letters under 97 %%\n"
              "line height error %.2f px, baseline error %.2f px (mean over %d lines)\n"
              "code, alone %%, on the line %%:\n%s",
              total, shareAlone, shareInLine, under, heightError / lineCount, baselineError / lineCount, lineCount,
              table.c_str());
  // The share read alone is printed but not asserted.
  EXPECT_GE(shareInLine, 97.0);
  EXPECT_LE(heightError / lineCount, 2.0);
  EXPECT_LE(baselineError / lineCount, 2.0);
}

}  // namespace
