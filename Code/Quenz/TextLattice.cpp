/*
 * Prices runs of neighbouring segments in a text line so that an installed search can pick the
 * best division. FillSegmentLattice starts with single segments, and each longer run reuses the
 * box and cost of the run one shorter. BuildSegmentLattice wraps this in a fill, search and free
 * sequence. The table sits in one shared buffer, so a pointer to it is good only until the next
 * fill or free.
 */
#include "Quenz/TextLattice.h"

#include <algorithm>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"

namespace quenz {

namespace {

SegmentCell* Lattice = nullptr;
SegmentPathSearch PathSearch = nullptr;

constexpr int32_t kPrecomputedGaps = 64;
constexpr int32_t kGapPoints = 6;
constexpr int32_t kCutCosts[kGapPoints] = {10000, 5000, 2800, 1200, 300, 0};
constexpr int32_t kMergeCosts[kGapPoints] = {0, 0, 300, 1200, 2800, 5000};

struct GapTables {
  int32_t points[kGapPoints];
  int32_t cut[kPrecomputedGaps];
  int32_t merge[kPrecomputedGaps];
};

// The floor of 6 keeps the points strictly rising: scale 6 gives 0, 2, 4, 6, 9, 12 and scale 30
// gives 0, 10, 20, 30, 45, 60.
void GapPoints(int32_t scale, int32_t points[kGapPoints]) {
  int32_t v = std::max(6, scale);
  points[0] = 0;
  points[1] = v / 3;
  points[2] = (v + v / 3) / 2;
  points[3] = v;
  points[4] = 3 * v / 2;
  points[5] = 2 * v;
}

// A negative gap costs more than any table entry, and a gap past the last point costs nothing. At
// a gap equal to the scale both cost tables hold 1200, so cutting and merging balance there.
int32_t CutCostAt(const int32_t points[kGapPoints], int32_t gap) {
  if (gap < 0) return 16000;
  if (gap > points[kGapPoints - 1]) return 0;
  return InterpolateTable(points, kCutCosts, kGapPoints, gap);
}

int32_t MergeCostAt(const int32_t points[kGapPoints], int32_t gap) {
  if (gap < 0) return 0;
  // Past the last point the cost jumps from 5000 to 20000, which strongly discourages a run across
  // so wide a gap.
  if (gap > points[kGapPoints - 1]) return 20000;
  return InterpolateTable(points, kMergeCosts, kGapPoints, gap);
}

void BuildGapTables(int32_t scale, GapTables& t) {
  GapPoints(scale, t.points);
  for (int32_t g = 0; g < kPrecomputedGaps; ++g) {
    t.cut[g] = CutCostAt(t.points, g);
    t.merge[g] = MergeCostAt(t.points, g);
  }
}

// Gaps outside 0 to 63 are worked out from the points, so the table saves time without changing
// the result.
int32_t CutCost(const GapTables& t, int32_t gap) {
  return gap >= 0 && gap < kPrecomputedGaps ? t.cut[gap] : CutCostAt(t.points, gap);
}
int32_t MergeCost(const GapTables& t, int32_t gap) {
  return gap >= 0 && gap < kPrecomputedGaps ? t.merge[gap] : MergeCostAt(t.points, gap);
}

const TextPiece& PieceAt(const TextLineCut& line, int32_t piece) {
  QZ_CHECK(line.pieces != nullptr && piece >= 0 && piece < line.pieceCount);
  return line.pieces[piece];
}

void UnionInto(int32_t into[4], const int32_t box[4]) {
  into[0] = std::min(into[0], box[0]);
  into[1] = std::max(into[1], box[1]);
  into[2] = std::min(into[2], box[2]);
  into[3] = std::max(into[3], box[3]);
}

}  // namespace

void InstallSegmentPathSearch(SegmentPathSearch search) { PathSearch = search; }

int32_t SegmentShapeCost(int32_t height, int32_t width, int32_t s) {
  static const int32_t xs[] = {0, 200, 300, 1500, 3000, 6000, 24000};
  static const int32_t ys[] = {8000, 1600, 400, 0, 800, 4000, 25000};
  // The product is 64-bit, and the range test comes before it is narrowed for the table.
  int64_t a = int64_t(height) * s;
  if (a > 24000) return 30000;
  int32_t cost = InterpolateTable(xs, ys, 7, int32_t(a));
  int64_t ws = int64_t(width) * s;
  // Runs that are small on both axes pay extra: ws = 100 adds 3000 + 30 * 250 = 10500.
  if (a <= 249 && ws <= 349) cost += 3000 + 30 * int32_t(350 - ws);
  return cost;
}

int32_t PieceMergeCost(const TextLineCut& line, int32_t piece) {
  int32_t points[kGapPoints];
  GapPoints(line.scale, points);
  return MergeCostAt(points, PieceAt(line, piece).gap);
}

int32_t PieceCutCost(const TextLineCut& line, int32_t piece) {
  int32_t points[kGapPoints];
  GapPoints(line.scale, points);
  return CutCostAt(points, PieceAt(line, piece).gap);
}

const SegmentCell* FillSegmentLattice(const TextLineCut& line) {
  FreeSegmentLattice();
  const int32_t n = line.count;
  if (n <= 0) return nullptr;
  QZ_CHECK(line.cuts != nullptr);
  for (int32_t k = 0; k <= n; ++k) QZ_CHECK(line.cuts[k] >= 0 && line.cuts[k] <= line.pieceCount);
  // Strictly rising cuts give every segment at least one piece, so its first piece exists.
  for (int32_t k = 0; k < n; ++k) QZ_CHECK(line.cuts[k] < line.cuts[k + 1]);
  GapTables tables;
  BuildGapTables(line.scale, tables);
  QZ_ALLOC(HeapAllocZeroed(Lattice, n * kLatticeDepth * int32_t(sizeof(SegmentCell))));
  // The shape scale: a line without a scale value is read at one pixel.
  const int32_t w = std::max(1, line.scale);
  // This is 512 / w rounded, so sizes are judged relative to the scale: w = 20 gives 26.
  const int32_t s = (w + 1024) / (2 * w);
  for (int32_t i = 0; i < kLatticeDepth; ++i) {
    for (int32_t k = 0; k + i < n; ++k) {
      SegmentCell& cell = Lattice[i * n + k];
      cell.startCut = line.cuts[k];
      cell.endCut = line.cuts[k + i + 1];
      const TextPiece& first = PieceAt(line, line.cuts[k]);
      if (i == 0) {
        std::copy(first.box, first.box + 4, cell.box);
        for (int32_t p = line.cuts[k] + 1; p < line.cuts[k + 1]; ++p) UnionInto(cell.box, PieceAt(line, p).box);
        cell.pieceCost = CutCost(tables, first.gap) + 10 * first.joinPenalty;
      } else {
        // Row i - 1 is complete by now. The run is the one a segment shorter plus the single
        // segment k + i from row 0, and its cost gains the merge cost of the gap where they meet.
        const SegmentCell& shorter = Lattice[(i - 1) * n + k];
        const SegmentCell& last = Lattice[k + i];
        std::copy(shorter.box, shorter.box + 4, cell.box);
        UnionInto(cell.box, last.box);
        cell.pieceCost = shorter.pieceCost + MergeCost(tables, PieceAt(line, line.cuts[k + i]).gap);
      }
      cell.shapeCost = SegmentShapeCost(cell.box[3] - cell.box[2], cell.box[1] - cell.box[0], s);
      cell.zero = 0;
    }
  }
  return Lattice;
}

void BuildSegmentLattice(void* result, const TextLineCut& line, int32_t flag) {
  const SegmentCell* table = FillSegmentLattice(line);
  EngineYield();
  if (table) {
    // The search is the text reader's; until it installs one, a line is not divided.
    if (PathSearch) PathSearch(result, table, line.count, kLatticeDepth, flag, 100);
  }
  EngineYield();
  FreeSegmentLattice();
}

void FreeSegmentLattice() {
  if (Lattice) HeapFree(Lattice);
  Lattice = nullptr;
}

}  // namespace quenz
