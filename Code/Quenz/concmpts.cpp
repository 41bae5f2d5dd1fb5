/*
 * Lifts connected ink off the page bitmap into a table of bit matrices, then merges, filters or
 * splits them. InitComponents has to come before LabelComponents, which floods each blob run by
 * run, erasing the ink as it goes, and records the blobs within the size limits. The later passes
 * mark records deleted, and CompactComponents sorts those to the end and frees their bits, so an
 * index holds only until the next compaction. Everything shares the one global table and its work
 * buffers, which FreeComponents resets.
 */
#include "Quenz/concmpts.h"

#include <cmath>
#include <cstring>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Grange.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Onebpp.h"
#include "Quenz/smooth.h"

namespace quenz {
namespace {

constexpr int32_t kGrowth = 1000;
constexpr int32_t kQueueRuns = 2000;
// The work buffers take one byte per pixel, so a component has to be checked against this size
// before it is unpacked.
constexpr int32_t kWorkBytes = 40000;
constexpr int32_t kMaxStepColumns = 300;

// A half-open run: end is the first column past the ink, so end - first is its length.
struct QueuedRun {
  int32_t row, first, end;
};

// Owns the records, their bits, the flood queue and the search grid. The extents cover the
// components recorded by floods, and their minima start at INT32_MAX so that the first component
// lowers them.
struct ComponentTable {
  ComponentRecord* records = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t minTop = INT32_MAX, minLeft = INT32_MAX, maxBottom = 0, maxRight = 0;
  QueuedRun* queue = nullptr;
  // Entries before read have had their neighbour rows scanned, those from read to queued are
  // waiting. Scanned entries stay in place because RecordFlood draws the component from the whole
  // queue.
  int32_t read = 0, queued = 0;
  bool tooBig = false;
  int32_t maxWidth = 0, maxHeight = 0, runLimit = 0;
  GrangeIndex* grid = nullptr;
  int32_t* found = nullptr;
};
ComponentTable gTable;

uint8_t gComponentBytes[kWorkBytes];
uint8_t gPieceBytes[kWorkBytes];
double gColumnMeans[kMaxStepColumns];

void CheckIndex(int32_t i) { QZ_CHECK(gTable.records != nullptr && i >= 0 && i < gTable.count); }

// Growing may move the array, so a reference into gTable.records taken before this call must not
// be used after it. The label is the index at creation and stops matching the position once the
// table is sorted.
int32_t AddComponent(int32_t top, int32_t left, int32_t height, int32_t width) {
  if (gTable.count == gTable.capacity) {
    QZ_ALLOC(HeapResizeArray(gTable.records, int32_t(sizeof(ComponentRecord)), gTable.capacity,
                             gTable.capacity + kGrowth));
    gTable.capacity += kGrowth;
  }
  int32_t i = gTable.count++;
  ComponentRecord& r = gTable.records[i];
  r = ComponentRecord{BitMatrix{top, left, height, width, nullptr}, kComponentLive, i};
  QZ_ALLOC(AllocBitMatrixBits(&r.matrix));
  return i;
}

// Erasing the run as it is queued keeps the flood from finding it again, which is what makes the
// flood end.
void AddRun(int32_t row, int32_t first, int32_t end) {
  ClearRowPixels(row, first, end);
  // The flag stays set for the rest of the flood. As runLimit is at most kQueueRuns, it is set
  // before the first entry is dropped below, so RecordFlood is never given a queue with runs
  // missing.
  if (gTable.queued >= gTable.runLimit) gTable.tooBig = true;
  if (gTable.queued == kQueueRuns) {
    // Scanned entries go first, as an oversized blob still has to be followed and erased though it
    // won't be recorded.
    int32_t drop = gTable.read > 0 ? gTable.read : 100;
    std::memmove(gTable.queue, gTable.queue + drop, size_t(kQueueRuns - drop) * sizeof(QueuedRun));
    gTable.queued -= drop;
    gTable.read = gTable.read > drop ? gTable.read - drop : 0;
  }
  gTable.queue[gTable.queued++] = QueuedRun{row, first, end};
}

// The black runs of a row that touch the columns first - 1 ... end of a run above or below it.
// The paper between them is passed over a word at a time, to the lowest ink bit from x on.
void ScanNeighbourRow(int32_t row, int32_t first, int32_t end) {
  if (row < 0 || row >= PageBitmapHeight || !PageBitmapPixels) return;
  int32_t last = PageBitmapWidth - 1;
  // Columns first - 1 and end are included, so runs touching only at a corner join. A run over
  // columns 5 to 7 has end 8 and tests columns 4 to 8.
  int32_t x = first - 1 < 0 ? 0 : first - 1;
  int32_t stop = end > last ? last : end;
  const uint32_t* words = PageBitmapPixels + size_t(row) * size_t(PageBitmapRowWords);
  while (x <= stop) {
    const uint32_t ink = words[x >> 5] >> (x & 31);
    if (!ink) {
      // Moves on to the first column of the next 32-bit word.
      x = (x | 31) + 1;
      continue;
    }
    x += __builtin_ctz(ink);
    if (x > stop) break;
    int32_t s = x;
    // Ink can extend to the left only at the first tested column; any later hit has paper, or a
    // run just erased, before it.
    if (x == first - 1) s = FindBlackRunLeft(row, x, 0);
    int32_t e = FindBlackRunRight(row, x, PageBitmapWidth);
    AddRun(row, s, e);
    // Column e is already known not to be ink, so the search resumes one past it.
    x = e + 1;
  }
}

void RecordFlood() {
  int32_t top = INT32_MAX, bottom = INT32_MIN, left = INT32_MAX, right = INT32_MIN;
  for (int32_t k = 0; k < gTable.queued; ++k) {
    const QueuedRun& q = gTable.queue[k];
    if (q.row < top) top = q.row;
    if (q.row > bottom) bottom = q.row;
    if (q.first < left) left = q.first;
    if (q.end > right) right = q.end;
  }
  int32_t height = bottom - top + 1, width = right - left;
  // An oversized blob leaves no record, yet its ink is already gone from the page.
  if (height > gTable.maxHeight || width > gTable.maxWidth) return;
  int32_t i = AddComponent(top, left, height, width);
  if (top < gTable.minTop) gTable.minTop = top;
  if (left < gTable.minLeft) gTable.minLeft = left;
  if (top + height > gTable.maxBottom) gTable.maxBottom = top + height;
  if (left + width > gTable.maxRight) gTable.maxRight = left + width;
  BitMatrix& m = gTable.records[i].matrix;
  for (int32_t k = 0; k < gTable.queued; ++k) {
    const QueuedRun& q = gTable.queue[k];
    // Rows are packed end to end without padding: at width 8, a run 2 rows down and 3 columns in
    // starts at bit 2 * 8 + 3 = 19.
    SetBits(m.bits, (q.row - top) * width + (q.first - left), q.end - q.first);
  }
}

void Flood(int32_t row, int32_t column) {
  EngineYield();
  QZ_CHECK(PagePixel(row, column) == 1);
  gTable.tooBig = false;
  gTable.read = gTable.queued = 0;
  AddRun(row, column, FindBlackRunRight(row, column, PageBitmapWidth));
  while (gTable.read < gTable.queued) {
    QueuedRun q = gTable.queue[gTable.read++];
    ScanNeighbourRow(q.row + 1, q.first, q.end);
    ScanNeighbourRow(q.row - 1, q.first, q.end);
  }
  if (!gTable.tooBig) RecordFlood();
}

// CompactComponents relies on this order: deleted records sort behind live ones, and the live ones
// run from top to bottom, then left to right.
int CompareRecords(const void* a, const void* b) {
  const ComponentRecord& x = *static_cast<const ComponentRecord*>(a);
  const ComponentRecord& y = *static_cast<const ComponentRecord*>(b);
  if (x.status != y.status) return x.status > y.status ? -1 : 1;  // live (-1) first
  if (x.matrix.top != y.matrix.top) return x.matrix.top < y.matrix.top ? -1 : 1;
  if (x.matrix.left != y.matrix.left) return x.matrix.left < y.matrix.left ? -1 : 1;
  return 0;
}

PackedPoint RecordCorner(int32_t i) {
  return PackPoint(gTable.records[i].matrix.top, gTable.records[i].matrix.left);
}

bool Contains(const BitMatrix& j, const BitMatrix& i) {
  return j.left <= i.left && i.left + i.columns <= j.left + j.columns && j.top <= i.top &&
         i.top + i.rows <= j.top + j.rows;
}

// Contains(j, i) must hold, as the bit number isn't checked. With j at row 10, column 20 and 8
// columns wide, pixel (0, 1) of an i at row 11, column 22 lands on bit 1 * 8 + 3 = 11.
void OrInto(BitMatrix& j, const BitMatrix& i) {
  for (int32_t r = 0; r < i.rows; ++r)
    for (int32_t c = 0; c < i.columns; ++c)
      if (GetBitMatrixBit(&i, r, c)) {
        int64_t n = int64_t(r + i.top - j.top) * j.columns + (c + i.left - j.left);
        j.bits[n >> 5] |= 1u << (n & 31);
      }
}

// The row of step k's stave position at the component's left column, relative to its top.
int32_t StepRow(const BitMatrix& m, int32_t stave, int32_t position) {
  return RoundHalfAway(GetStavePositionY(stave, position, m.left) / 1024.0) - m.top;
}

// A boundary column that moves linearly from value a (rows up to r1) to value b (rows from r2).
int32_t Boundary(int32_t row, int32_t r1, int32_t r2, int32_t a, int32_t b) {
  // With no rows between the two ends, the boundary jumps from a to b just after r1. Otherwise,
  // for r1 = 10, r2 = 20, a = 4 and b = 8, row 15 gives 6.
  if (r1 >= r2) return row <= r1 ? a : b;
  if (row <= r1) return a;
  if (row >= r2) return b;
  return RoundHalfAway(a + double(b - a) * (row - r1) / double(r2 - r1));
}

// Cuts the component into one piece per step and marks the original deleted. gComponentBytes must
// already hold this component unpacked, and CompactComponents must follow to free the original's
// bits.
void SplitComponentSteps(int32_t index, int32_t stave, const ComponentSteps& steps) {
  // A copy, since AddComponent below may move the records.
  BitMatrix m = gTable.records[index].matrix;
  int32_t n = steps.count;
  double il = GetStaveInterline(stave) / 1024.0;
  double c = double(m.columns) / n;
  int32_t d = RoundHalfAway(2 * il), e = RoundHalfAway(il / 2);
  auto col = [&](double f) {
    int32_t v = RoundHalfAway(c * f);
    return v < 0 ? 0 : v > m.columns ? m.columns : v;
  };
  int32_t R[4];
  for (int32_t k = 0; k < n; ++k) R[k] = StepRow(m, stave, steps.positions[k]);
  for (int32_t k = 0; k < n; ++k) {
    // Each piece may reach 0.12 of a cell into its neighbours, clamped to the component. With
    // cells 10 columns wide, piece 1 of 3 spans columns 9 to 21.
    int32_t m0 = col(k - 0.12), m1 = col(k + 1.12);
    // Only rows within two interlines of the step's own row are copied; the others stay blank and
    // are trimmed off.
    int32_t r0 = R[k] - d < 0 ? 0 : R[k] - d;
    int32_t rEnd = R[k] + d < m.rows ? R[k] + d : m.rows;
    int32_t pieceWidth = m1 - m0;
    if (pieceWidth <= 0) continue;
    std::memset(gPieceBytes, 0, size_t(pieceWidth) * size_t(m.rows));
    for (int32_t r = r0; r < rEnd; ++r) {
      int32_t from = 0, to = m.columns;
      if (k > 0) {
        int32_t p = steps.positions[k - 1], q = steps.positions[k];
        // The left edge slants with the row, between 0.12 of a cell before and 0.12 after the
        // nominal border, so that neighbours at different heights can overlap in columns. With
        // cells of 10 and k = 1 it moves between columns 9 and 11.
        if (p > q) from = Boundary(r, R[k] + e, R[k - 1] - e, col(k - 1 + 0.88), col(k + 0.12));
        else from = Boundary(r, R[k - 1], R[k], col(k + 0.12), col(k - 1 + 0.88));
      }
      if (k < n - 1) {
        int32_t p = steps.positions[k], q = steps.positions[k + 1];
        if (p > q) to = Boundary(r, R[k + 1] + e, R[k] - e, col(k + 0.78), col(k + 1.12));
        else to = Boundary(r, R[k], R[k + 1], col(k + 1.12), col(k + 0.78));
      }
      if (from < m0) from = m0;
      if (to > m1) to = m1;
      for (int32_t x = from; x < to; ++x)
        gPieceBytes[size_t(r) * size_t(pieceWidth) + size_t(x - m0)] = gComponentBytes[size_t(r) * size_t(m.columns) + size_t(x)];
    }
    int32_t piece = AddComponent(m.top, m.left + m0, m.rows, pieceWidth);
    ComponentRecord& pr = gTable.records[piece];
    PackBytesToBits(gPieceBytes, pr.matrix.bits, m.rows * pieceWidth);
    BitMatrixRecord trim{pr.matrix, {pr.status, pr.label}};
    TrimBitMatrix(&trim);
    // A piece without ink comes back with no bits, and is marked deleted for the next compaction
    // to drop.
    if (!trim.matrix.bits) {
      pr.matrix.bits = nullptr;
      pr.status = kComponentDeleted;
    } else {
      pr.matrix = trim.matrix;
    }
  }
  gTable.records[index].status = kComponentDeleted;
}

}  // namespace

void InitComponents() {
  // A run stopped between building and freeing a table leaves it behind: start from nothing.
  if (gTable.records) FreeComponents();
  QZ_ALLOC(HeapAllocZeroed(gTable.records, kGrowth * int32_t(sizeof(ComponentRecord))));
  gTable.capacity = kGrowth;
  gTable.count = 0;
  gTable.minTop = gTable.minLeft = INT32_MAX;
  gTable.maxBottom = gTable.maxRight = 0;
}

void LabelComponents(int32_t maxWidth, int32_t maxHeight, int32_t runLimit) {
  QZ_CHECK(runLimit <= kQueueRuns);
  QZ_CHECK(gTable.records != nullptr);
  if (!gTable.queue) QZ_ALLOC(HeapAlloc(gTable.queue, kQueueRuns * int32_t(sizeof(QueuedRun))));
  gTable.maxWidth = maxWidth;
  gTable.maxHeight = maxHeight;
  gTable.runLimit = runLimit;
  if (PageBitmapHeight > 2 && PageBitmapWidth > 0 && PageBitmapPixels) {
    // The first and last rows start no flood, though a flood begun elsewhere can spread into them.
    for (int32_t row = PageBitmapHeight - 2; row >= 1; --row) {
      const uint32_t* words = PageBitmapPixels + size_t(row) * size_t(PageBitmapRowWords);
      for (int32_t w = 0; w < PageBitmapRowWords; ++w) {
        // The word is read again after each flood, which has erased at least the pixel it started
        // from.
        while (words[w] != 0) {
          int32_t x = w * 32 + __builtin_ctz(words[w]);
          // Bits past the page width are padding that no flood would clear, so the loop has to
          // leave them.
          if (x >= PageBitmapWidth) break;
          Flood(row, x);
        }
      }
    }
  }
  HeapFree(gTable.queue);
  gTable.read = gTable.queued = 0;
  EngineYield();
}

int32_t GetComponentCount() { return gTable.count; }

// The copy shares its bits pointer with the table, so it goes stale once the record is compacted
// away or the table is freed.
void GetComponent(int32_t i, ComponentRecord* record) {
  CheckIndex(i);
  QZ_CHECK(record != nullptr);
  *record = gTable.records[i];
}

// The second corner is exclusive: top 10 with 3 rows gives 13.
Box GetComponentBox(int32_t i) {
  CheckIndex(i);
  const BitMatrix& m = gTable.records[i].matrix;
  return Box{PackPoint(m.top, m.left), PackPoint(m.top + m.rows, m.left + m.columns)};
}

// Here a true predicate marks a fragment to remove, the reverse of FilterComponents.
void AbsorbComponents(ComponentPredicate predicate) {
  QZ_CHECK(predicate != nullptr);
  if (gTable.count > 0) {
    GrangeCreate(&gTable.grid, RecordCorner, 32, 32, gTable.maxRight, gTable.maxBottom);
    GrangeInsertAll(&gTable.grid, gTable.count);
    QZ_ALLOC(HeapAlloc(gTable.found, 100 * int32_t(sizeof(int32_t))));
    int32_t a = PageHundredthsToPixels(500), b = PageHundredthsToPixels(900);
    for (int32_t i = 0; i < gTable.count; ++i) {
      ComponentRecord& ri = gTable.records[i];
      if (!predicate(&ri)) continue;
      const BitMatrix& mi = ri.matrix;
      // A container's corner can't lie below or right of the fragment's, so the search looks only
      // up and to the left, for at most 100 candidates.
      int32_t n = GrangeQuery(&gTable.grid, PackPoint(mi.top - b, mi.left - a), PackPoint(mi.top, mi.left), gTable.found, 100);
      // Kept as it has always been: only the first container found takes the fragment's pixels.
      for (int32_t k = 0; k < n; ++k) {
        ComponentRecord& rj = gTable.records[gTable.found[k]];
        if (Contains(rj.matrix, mi)) {
          OrInto(rj.matrix, mi);
          break;
        }
      }
      // The fragment goes even if no container was found.
      ri.status = kComponentDeleted;
    }
    HeapFree(gTable.found);
    GrangeFree(&gTable.grid);
    // Sorting changes the indexes the grid refers to, so it waits until the grid is freed.
    CompactComponents();
  }
  EngineYield();
}

void FilterComponents(ComponentPredicate predicate) {
  QZ_CHECK(predicate != nullptr);
  for (int32_t i = 0; i < gTable.count; ++i)
    if (!predicate(&gTable.records[i])) gTable.records[i].status = kComponentDeleted;
  CompactComponents();
  EngineYield();
}

// Tries 2, 3, then 4 equal cells and returns the first division that fits, or a count of 0. A
// 40-column component with an interline of 16 gives cells of 20, within the allowed 14.4 to 22.4.
ComponentSteps FindComponentSteps(const uint8_t* bytes, const BitMatrix& m, int32_t stave) {
  ComponentSteps none{0, {0, 0, 0, 0}};
  QZ_CHECK(bytes && m.columns > 0 && m.columns <= kMaxStepColumns);
  double il = GetStaveInterline(stave) / 1024.0;
  for (int32_t x = 0; x < m.columns; ++x) {
    int64_t sum = 0, n = 0;
    for (int32_t r = 0; r < m.rows; ++r)
      if (bytes[size_t(r) * size_t(m.columns) + size_t(x)]) sum += r, n += 1;
    gColumnMeans[x] = n ? double(sum) / double(n) : 0.0;
  }
  for (int32_t n = 2; n <= 4; ++n) {
    double w = double(m.columns) / n;
    if (w < 0.9 * il || w > 1.4 * il) continue;
    double A[4];
    int32_t pos[4];
    bool ok = true;
    for (int32_t k = 0; k < n && ok; ++k) {
      // Only the middle 60% of a cell is measured, away from the joins: for a width of 20, columns
      // 4 to 15 of the first cell.
      int32_t a = RoundHalfAway(w * (k + 0.2)), b = RoundHalfAway(w * (k + 0.8));
      if (a >= b) {
        ok = false;
        break;
      }
      double s = 0;
      for (int32_t x = a; x < b; ++x) s += gColumnMeans[x];
      A[k] = s / (b - a);
      int32_t remainder = 0;
      PackedPoint p = FindStavePosition(m.top + RoundHalfAway(A[k]), m.left, stave, &remainder);
      pos[k] = PointHigh(p);
      double off = (m.top + A[k]) - GetStavePositionY(stave, pos[k], m.left) / 1024.0;
      if (std::fabs(off) > 0.2 * il) ok = false;
    }
    if (!ok) continue;
    // Kept as it has always been: a step goes four positions down or three up, nothing else.
    for (int32_t k = 0; k + 1 < n && ok; ++k)
      if (!(pos[k] == pos[k + 1] + 4 || pos[k + 1] == pos[k] + 3)) ok = false;
    if (!ok) continue;
    double dev = 0;
    int32_t cols = 0;
    for (int32_t k = 0; k < n; ++k) {
      int32_t a = RoundHalfAway(w * (k + 0.2)), b = RoundHalfAway(w * (k + 0.8));
      // The ink is expected to climb one row every four columns through the cell's centre. At an
      // interline of 16 the average departure may be at most 2.4 pixels.
      for (int32_t x = a; x < b; ++x, ++cols) dev += std::fabs(A[k] + 0.25 * (w * (k + 0.5) - x) - gColumnMeans[x]);
    }
    if (cols > 0 && dev / cols <= 0.15 * il) {
      ComponentSteps out{n, {0, 0, 0, 0}};
      for (int32_t k = 0; k < n; ++k) out.positions[k] = pos[k];
      return out;
    }
  }
  return none;
}

void SplitSteppedComponents() {
  // Pieces are appended past this count, so they aren't split again.
  int32_t present = gTable.count;
  for (int32_t i = 0; i < present; ++i) {
    BitMatrix m = gTable.records[i].matrix;
    if (gTable.records[i].status != kComponentLive || GetStaveCount() == 0) continue;
    int32_t stave = FindNearestStave(m.top + m.rows / 2, m.left);
    if (stave < 0) continue;
    auto P = [&](int32_t h) { return StaveHundredthsToPixels(stave, h); };
    // Keeps the component within gColumnMeans and the two byte buffers.
    if (!(m.columns < kMaxStepColumns && int64_t(m.rows) * m.columns <= kWorkBytes - 1)) continue;
    if (m.top < GetStaveTopLineY(stave, m.left) - P(250) || m.top > GetStaveBottomLineY(stave, m.left) + P(150)) continue;
    if (m.columns < P(200) || m.rows < P(350)) continue;
    UnpackBitMatrix(gComponentBytes, &m);
    ComponentSteps steps = FindComponentSteps(gComponentBytes, m, stave);
    if (steps.count < 2) continue;
    SplitComponentSteps(i, stave, steps);
  }
  CompactComponents();
}

void CompactComponents() {
  if (!gTable.records || gTable.count == 0) return;
  SortItems(gTable.records, size_t(gTable.count), sizeof(ComponentRecord), CompareRecords);
  int32_t live = gTable.count;
  while (live > 0 && gTable.records[live - 1].status == kComponentDeleted) {
    HeapFree(gTable.records[live - 1].matrix.bits);
    --live;
  }
  gTable.count = live;
}

// Frees the array but not the bits its records point to; copies taken earlier with GetComponent
// keep their pointers, and the table can no longer free them.
void FreeComponentTable() {
  HeapFree(gTable.records);
  gTable.capacity = 0;
}

void FreeComponents() {
  if (gTable.records)
    for (int32_t i = 0; i < gTable.count; ++i) HeapFree(gTable.records[i].matrix.bits);
  HeapFree(gTable.queue);
  HeapFree(gTable.records);
  if (gTable.grid) GrangeFree(&gTable.grid);
  HeapFree(gTable.found);
  gTable = ComponentTable{};
  // InitComponents puts the minima back to INT32_MAX before components are recorded again.
  gTable.minTop = gTable.minLeft = gTable.maxBottom = gTable.maxRight = 0;
  std::memset(gComponentBytes, 0, sizeof gComponentBytes);
  std::memset(gPieceBytes, 0, sizeof gPieceBytes);
  std::memset(gColumnMeans, 0, sizeof gColumnMeans);
}

// One thin side is enough. As a predicate it makes AbsorbComponents remove such pieces, whereas
// FilterComponents would keep only them.
bool IsThinFragment(const ComponentRecord* record) {
  int32_t t = PageHundredthsToPixels(10);
  return record->matrix.rows <= t || record->matrix.columns <= t;
}

}  // namespace quenz
