// Cuts the ink of one text line into small segments, such that every character is a run of
// consecutive segments, and measures at every boundary the ink that crosses it (link value) and
// the white gap (gap value).
#pragma once
#include <cstdint>

namespace enginetext {

constexpr int32_t kMaxLineSegments = 1600;
constexpr int32_t kMaxSegmentLinks = 20;

struct LineSegment {
  int32_t id;        // label of the segment's runs
  int32_t firstRun;  // smallest index of one of its runs
  int32_t endRun;    // largest such index + 1 (runs between with another owner are skipped)
  int32_t top, bottom, left, right;  // bottom and right exclusive
  int32_t linkCount;  // -1 once merged into another segment
  int32_t linkBase;
  int32_t linkValue;  // link weights crossing the boundary before this segment
  int32_t gapValue;   // white gap before this segment (0 where ink links both sides)
};

struct CutPointStats {
  int32_t segmentCount = 0;
  int32_t totalInk = 0;
  int32_t inkedColumns2 = 0;  // twice the number of inked columns
  int32_t scale = 0;          // S: twice the mean ink span of the tall columns, at least 4
};

// Works on the run table of the current line (LineRuns) of the given size; sets the runs'
// segment and cutBefore fields.
CutPointStats FindCutPoints(int32_t width, int32_t height, int32_t maxSegments);
void FreeCutPoints();

// The segments of the current line in reading order, valid until the next line.
const LineSegment* GetLineSegments();
int32_t GetLineSegmentCount();

// dst[i] = weighted sum of src at i + k x step (step in 1/4096 of an element), k from -9 to 9.
void KernelSmooth(const int32_t* src, int32_t* dst, int32_t count, int32_t step);

}  // namespace enginetext
