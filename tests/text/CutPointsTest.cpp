// Cut points and line segments: the run table, isolated strokes, letters touching by a bridge,
// separate letters with a white gap, and dots over letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "LineBitmaps.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "text/CutPoints.h"
#include "text/VerticalRuns.h"

using namespace enginetext;

namespace {

class CutPointsTest : public ::testing::Test {
 protected:
  void SetUp() override { quenz::EngineResetAll(); }
  void TearDown() override {
    FreeCutPoints();
    FreeVerticalRuns();
  }
  CutPointStats Cut(const TestLine& line) {
    BuildVerticalRuns(line.Bitmap());
    return FindCutPoints(line.width, line.height, kMaxLineSegments);
  }
  std::vector<LineSegment> Segments() const {
    return std::vector<LineSegment>(GetLineSegments(), GetLineSegments() + GetLineSegmentCount());
  }
};

TEST_F(CutPointsTest, RunTableListsColumnsThenRows) {
  TestLine line({"#..#", "#...", "..##", "#.##"});
  BuildVerticalRuns(line.Bitmap());
  struct R {
    int32_t column, start, end;
  };
  const R expected[] = {{0, 0, 2}, {0, 3, 4}, {2, 2, 4}, {3, 0, 1}, {3, 2, 4}};
  const auto& runs = LineRuns();
  ASSERT_EQ(runs.size(), std::size(expected));
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].column, expected[i].column) << i;
    EXPECT_EQ(runs[i].startRow, expected[i].start) << i;
    EXPECT_EQ(runs[i].endRow, expected[i].end) << i;
  }
}

TEST_F(CutPointsTest, RunsIgnorePixelsBeyondTheWidthAndSpanWords) {
  TestLine line(40, 3);
  line.Fill(30, 0, 4, 3);  // across the word boundary at column 32
  line.bits[0] |= 0u;      // nothing past column 39 exists in the second word's used bits
  line.bits[1] |= 0xFFFF0000u;  // bits 48..63: beyond the width
  BuildVerticalRuns(line.Bitmap());
  const auto& runs = LineRuns();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs.front().column, 30);
  EXPECT_EQ(runs.back().column, 33);
}

TEST_F(CutPointsTest, SingleStrokeIsOneSegmentWithoutLinkOrGap) {
  TestLine line(12, 30);
  line.Fill(4, 2, 3, 26);
  const CutPointStats stats = Cut(line);
  ASSERT_EQ(stats.segmentCount, 1);
  const LineSegment s = Segments()[0];
  EXPECT_EQ(s.linkValue, 0);
  EXPECT_EQ(s.gapValue, 0);
  EXPECT_EQ(s.left, 4);
  EXPECT_EQ(s.right, 7);
  EXPECT_EQ(s.top, 2);
  EXPECT_EQ(s.bottom, 28);
  EXPECT_EQ(stats.totalInk, 3 * 26);
  EXPECT_EQ(stats.inkedColumns2, 6);
  EXPECT_EQ(stats.scale, 52);
}

// Two solid letter-sized strokes side by side, apart by a gap, optionally bridged by one row of ink.
TestLine TwoStrokes(int32_t gap, bool bridge) {
  TestLine line(60, 30);
  line.Fill(5, 5, 8, 20);
  line.Fill(13 + gap, 5, 8, 20);
  if (bridge) line.Fill(13, 20, gap, 1);
  return line;
}

TEST_F(CutPointsTest, TouchingLettersAreCutAtTheirBridge) {
  const CutPointStats stats = Cut(TwoStrokes(4, true));
  const auto segs = Segments();
  ASSERT_GE(stats.segmentCount, 2);
  ASSERT_LE(stats.segmentCount, 3);
  // No cut inside either stroke; the boundaries lie on the bridge and ink links across them.
  EXPECT_EQ(segs.front().left, 5);
  EXPECT_GE(segs.front().right, 13);
  EXPECT_EQ(segs.back().right, 25);
  EXPECT_LE(segs.back().left, 17);
  for (size_t k = 1; k < segs.size(); ++k) {
    EXPECT_GT(segs[k].linkValue, 0) << k;
    EXPECT_EQ(segs[k].gapValue, 0) << k;
  }
  EXPECT_EQ(segs[0].linkValue, 0);
}

TEST_F(CutPointsTest, SeparateLettersHaveAGapAndNoLink) {
  int32_t previous = -1;
  for (int32_t gap : {3, 8, 14}) {
    const CutPointStats stats = Cut(TwoStrokes(gap, false));
    ASSERT_EQ(stats.segmentCount, 2) << gap;
    const auto segs = Segments();
    EXPECT_EQ(segs[1].linkValue, 0) << gap;
    EXPECT_GT(segs[1].gapValue, previous) << "a wider gap measures wider: " << gap;
    previous = segs[1].gapValue;
  }
}

TEST_F(CutPointsTest, ItalicGapStillMeasuresAsAGap) {
  // Two slanted strokes (one column per three rows) with a slanted white gap between them.
  TestLine slanted(70, 30), upright(70, 30);
  for (int32_t r = 0; r < 30; ++r) {
    slanted.Fill(10 + (29 - r) / 3, r, 6, 1), slanted.Fill(26 + (29 - r) / 3, r, 6, 1);
    upright.Fill(10, r, 6, 1), upright.Fill(26, r, 6, 1);
  }
  ASSERT_EQ(Cut(upright).segmentCount, 2);
  const int32_t straightGap = Segments()[1].gapValue;
  ASSERT_EQ(Cut(slanted).segmentCount, 2);
  EXPECT_GT(Segments()[1].gapValue, 0);
  EXPECT_GE(Segments()[1].gapValue, straightGap / 2);
}

TEST_F(CutPointsTest, SegmentsComeInReadingOrderAndOwnTheirRuns) {
  TestLine line(120, 30);
  for (int32_t i = 0; i < 6; ++i) line.Fill(5 + 19 * i, 4 + (i % 2) * 3, 9, 20);
  const CutPointStats stats = Cut(line);
  ASSERT_EQ(stats.segmentCount, 6);
  const auto segs = Segments();
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(segs[size_t(i)].left, 5 + 19 * i);
    for (int32_t r = segs[size_t(i)].firstRun; r < segs[size_t(i)].endRun; ++r)
      if (LineRuns()[size_t(r)].segment == segs[size_t(i)].id) {
        EXPECT_GE(LineRuns()[size_t(r)].column, segs[size_t(i)].left);
        EXPECT_LT(LineRuns()[size_t(r)].column, segs[size_t(i)].right);
      }
  }
  for (const VerticalRun& r : LineRuns()) EXPECT_NE(r.segment, 0);
}

TEST_F(CutPointsTest, AnUnlinkedDotStaysBesideItsStem) {
  // An "i": a dot a little above its stem, then another stem further on. Without ink between
  // them the dot is a segment of its own, next to its stem in reading order.
  TestLine line(60, 40);
  line.Fill(10, 4, 3, 3);
  line.Fill(10, 10, 3, 26);
  line.Fill(40, 10, 3, 26);
  const CutPointStats stats = Cut(line);
  ASSERT_EQ(stats.segmentCount, 3);
  const auto segs = Segments();
  EXPECT_EQ(std::min(segs[0].top, segs[1].top), 4);
  EXPECT_EQ(std::max(segs[0].bottom, segs[1].bottom), 36);
  EXPECT_EQ(segs[2].left, 40);
}

TEST_F(CutPointsTest, EmptyWidthStopsTheEngine) {
  LineRuns().clear();
  EXPECT_THROW(FindCutPoints(0, 10, kMaxLineSegments), quenz::EngineAbortError);
}

TEST_F(CutPointsTest, TallLineOfManyRunsIsLabelledWhole) {
  // Every column holds many short runs touching those of the next: the flood queue must grow.
  TestLine line(200, 400);
  for (int32_t c = 0; c < 200; ++c)
    for (int32_t r = c % 2; r + 2 <= 400; r += 3) line.Fill(c, r, 1, 2);
  BuildVerticalRuns(line.Bitmap());
  FindCutPoints(line.width, line.height, kMaxLineSegments);
  for (const VerticalRun& r : LineRuns()) ASSERT_NE(r.segment, 0);
}

TEST(KernelSmooth, KeepsAFlatProfileAwayFromTheEnds) {
  std::vector<int32_t> src(100, 1000), dst(100, 0);
  KernelSmooth(src.data(), dst.data(), 100, 4096);
  // The weights add up to 256.
  EXPECT_EQ(dst[50], 1000);
  EXPECT_LT(dst[0], 1000);
}

}  // namespace
