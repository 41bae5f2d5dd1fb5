// The slur and tie finder: thin curved strokes traced as chains of short vertical runs in
// consecutive columns, extended along their predicted line across small gaps, scored by flatness,
// thickness and waviness; the longer of two overlapping traces kept; ends registered (kinds 10, 11).
#pragma once
#include <cstdint>

#include "Geometry.h"

namespace quenz {

struct EraseOutline;

struct SlurColumn {
  int32_t top;
  int32_t end;  // the first row below the run
  uint8_t bridged;  // 1 for a column filled in between two runs
  uint8_t spare[3];
};
static_assert(sizeof(SlurColumn) == 12);

struct SlurRecord {
  int32_t columns;
  SlurColumn* entries;
  int32_t radius;
  int32_t leftRow;
  int32_t leftColumn;
  int32_t rightRow;
  int32_t rightColumn;  // the last column
  int32_t top;
  int32_t bottom;
  uint8_t archesUp;
  uint8_t deleted;
  int32_t cost;
};

void FindSlurs();
int32_t GetSlurCount();
const SlurRecord& GetSlur(int32_t i);
// Column in the high and row in the low half.
PackedPoint GetSlurLeftEnd(int32_t i);
PackedPoint GetSlurRightEnd(int32_t i);
int32_t GetSlurRowAt(int32_t i, int32_t column);
int32_t GetSlurRadius(int32_t i);
int32_t GetSlurArchesUp(int32_t i);
int32_t GetSlurCost(int32_t i);
void GetSlurOutline(int32_t i, EraseOutline* outline);
void RemoveSlurEndPoints(int32_t i);
// A straight slur given by its ends (column in the high half), appended and registered as the
// finder does: for the later stages' tests.
int32_t AddSlur(PackedPoint left, PackedPoint right, int32_t cost);
void ReleaseSlurs();

// The parts the tests look at on their own. The work array holds one entry per page column; a
// trace is entered there and scored or made over the columns [first, end).
void PrepareSlurWork();
void SetSlurWorkColumn(int32_t column, int32_t top, int32_t end, bool bridged);
// The totals of the trace: the columns with a real run and the sum of their lengths.
void SetSlurTotals(int32_t runs, int64_t length);
int32_t SlurCost(int32_t first, int32_t end);
// Appends the slur when its cost is below 1024; answers whether it did.
bool MakeSlur(int32_t first, int32_t end);
// Appends the columns [first, end) of the work array as a slur of the given cost.
void AppendSlur(int32_t first, int32_t end, int32_t cost);
void RemoveOverlappingSlurs();
// The radius of the circle through the ends and the middle, clamped.
int32_t SlurRadius(int32_t chord, int32_t sagitta);
constexpr int32_t kNoSlurCost = 3000;

}  // namespace quenz
