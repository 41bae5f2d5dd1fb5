// Shared helpers of the engine tests: a clean engine per test, pages drawn from text rows, staves
// placed by hand.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Onebpp.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Lnheadpt.h"
#include "Quenz/vertsegs.h"

#define EXPECT_ENGINE_ABORT(expr) EXPECT_THROW((void)(expr), ::quenz::EngineAbortError)

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { quenz::EngineResetAll(); }
  void TearDown() override { quenz::EngineResetAll(); }
};

// Rows of '#' (black) and '.' (white), all of one width.
inline std::vector<uint32_t> PackRows(const std::vector<std::string>& rows) {
  int32_t width = int32_t(rows.at(0).size());
  int32_t words = (width + 31) / 32;
  std::vector<uint32_t> bits(size_t(words) * rows.size(), 0);
  for (size_t r = 0; r < rows.size(); ++r)
    for (int32_t x = 0; x < width; ++x)
      if (rows[r][size_t(x)] == '#') bits[r * size_t(words) + size_t(x / 32)] |= 1u << (x % 32);
  return bits;
}

inline void SetPage(const std::vector<std::string>& rows, int32_t widening = 0) {
  auto bits = PackRows(rows);
  ASSERT_EQ(quenz::SetPageBitmap(bits.data(), int32_t(rows[0].size()), int32_t(rows.size()), widening), nullptr);
}

inline void SetBlankPage(int32_t width, int32_t height) {
  std::vector<uint32_t> bits(size_t((width + 31) / 32) * size_t(height), 0);
  ASSERT_EQ(quenz::SetPageBitmap(bits.data(), width, height, 0), nullptr);
}

inline std::string RowOf(int32_t row) {
  std::string s;
  for (int32_t x = 0; x < quenz::PageBitmapWidth; ++x) s += quenz::PagePixel(row, x) ? '#' : '.';
  return s;
}

// A stave of evenly spaced straight lines, appended to the stave table (rows and interline in
// whole pixels); the line arrays span pageWidth columns.
inline int32_t AddStave(int32_t lines, int32_t left, int32_t right, int32_t topRow, int32_t interline,
                        int32_t system = 0, int32_t skew = 0, int32_t pageWidth = 4000) {
  auto& table = quenz::StaveTable;
  int32_t i = table.count;
  quenz::StaveRecord& s = table.records[i];
  s = quenz::StaveRecord{};
  s.lineCount = lines;
  s.left = left;
  s.right = right;
  s.interline = interline * 1024;
  s.skew = skew;
  s.system = system;
  quenz::AllocStaveArrays(s, pageWidth);
  for (int32_t k = 0; k < lines; ++k)
    for (int32_t x = 0; x < pageWidth; ++x) s.lineRows[k][x] = (topRow + k * interline) * 1024;
  table.count += 1;
  return i;
}

// The page of rows with its vertical runs found and the end-point registry empty, as the finders
// that work on the runs expect it.
inline void SetRunPage(const std::vector<std::string>& rows) {
  SetPage(rows);
  ASSERT_EQ(quenz::FindVerticalRuns(nullptr), 0);
  quenz::InitEndPoints();
}
