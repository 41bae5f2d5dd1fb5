/*
 * Turns an outline into row spans on the page and applies one of four operations to them.
 * Triangles and vertical segments all pass through ApplyOutline, which clips to the page and hands
 * half-open column ranges to ApplySpan; the SpanContext carries the operation, its inputs and its
 * running results. Erasing and counting take one pass, while cutting out takes two: a measuring
 * pass sizes the matrix that the cutting pass fills. Outlines fetched from an object key are freed
 * before the call returns.
 */
#include "Quenz/Pixerase.h"

#include <cstring>
#include <utility>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findhead.h"
#include "Quenz/findbarl.h"
#include "Quenz/findslur.h"
#include "Quenz/Findstem.h"
#include "Quenz/Findscal.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Onebpp.h"
#include "Quenz/concmpts.h"

namespace quenz {
namespace {

enum class SpanOp { Erase, Measure, Cut, Count };

// The operation decides which fields matter; build it with Context so that the measuring limits
// start at values a first span replaces.
struct SpanContext {
  SpanOp op;
  // Measure: smallest row and column, largest row + 1 and largest end column.
  int32_t minRow, minColumn, maxRow, maxColumn;
  // Cut.
  BitMatrix* cut;
  // Count.
  int64_t total, inside;
  // Row-major with no padding: a row is imageRight - imageLeft bytes long.
  const uint8_t* bytes;
  int32_t imageTop, imageLeft, imageBottom, imageRight;
};

// Rounds up by negating a floor: for 7 / 2, floor(-3.5) = -4, giving 4.
int32_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

void ApplySpan(SpanContext& cx, int32_t row, int32_t first, int32_t end) {
  if (first >= end) return;
  switch (cx.op) {
    case SpanOp::Erase:
      ClearRowPixels(row, first, end);
      return;
    case SpanOp::Measure:
      if (row < cx.minRow) cx.minRow = row;
      if (first < cx.minColumn) cx.minColumn = first;
      if (row + 1 > cx.maxRow) cx.maxRow = row + 1;
      if (end > cx.maxColumn) cx.maxColumn = end;
      return;
    // A black pixel is recorded before its span is cleared. Where shapes overlap, the later one
    // finds the pixel white but leaves the bit already set.
    case SpanOp::Cut: {
      BitMatrix& m = *cx.cut;
      int32_t r = row - m.top;
      if (r >= 0 && r < m.rows)
        for (int32_t x = first; x < end; ++x) {
          int32_t c = x - m.left;
          if (c < 0 || c >= m.columns || !PagePixel(row, x)) continue;
          // Bits run on from row to row without padding: with 10 columns, r = 3 and c = 5 give n =
          // 35, which is bit 3 of word 1.
          int64_t n = int64_t(r) * m.columns + c;
          m.bits[n >> 5] |= 1u << (n & 31);
        }
      ClearRowPixels(row, first, end);
      return;
    }
    case SpanOp::Count: {
      // Counts columns covered, black or white, so a pixel covered by two shapes adds twice. Rows
      // off the image still add here.
      cx.total += end - first;
      if (row < cx.imageTop || row >= cx.imageBottom) return;
      int32_t a = first > cx.imageLeft ? first : cx.imageLeft;
      int32_t b = end < cx.imageRight ? end : cx.imageRight;
      int32_t stride = cx.imageRight - cx.imageLeft;
      for (int32_t x = a; x < b; ++x)
        if (cx.bytes[size_t(row - cx.imageTop) * size_t(stride) + size_t(x - cx.imageLeft)]) cx.inside += 1;
      return;
    }
  }
  EngineAbort(__FILE__, __LINE__);
}

// The exact column of an edge at a row centre, as a fraction num / den (den > 0), in the
// coordinates where a vertex (r, c) stands for the point (r - 1/2, c - 1/2).
struct EdgeAt {
  int64_t num, den;
};
// Needs p.row < q.row, or den would not be positive. Example: p = (2, 3), q = (4, 7), y = 2 gives
// pr = 3, pc = 5, dr = 4, so 28 / 8 = column 3.5.
EdgeAt EdgeColumn(const OutlinePoint& p, const OutlinePoint& q, int32_t y) {
  // Doubled coordinates: vertex (2r - 1, 2c - 1), row centre 2y.
  int64_t pr = 2 * int64_t(p.row) - 1, pc = 2 * int64_t(p.column) - 1;
  int64_t qr = 2 * int64_t(q.row) - 1, qc = 2 * int64_t(q.column) - 1;
  int64_t dr = qr - pr;
  return EdgeAt{pc * dr + (qc - pc) * (2 * int64_t(y) - pr), 2 * dr};
}

// The two edges may come in either order, since the smaller and larger column are picked per row.
void FillRows(SpanContext& cx, const OutlinePoint& a0, const OutlinePoint& a1, const OutlinePoint& b0,
              const OutlinePoint& b1, int32_t fromRow, int32_t endRow) {
  for (int32_t y = fromRow; y < endRow; ++y) {
    if (y < 0 || y >= PageBitmapHeight) continue;
    EdgeAt e = EdgeColumn(a0, a1, y), f = EdgeColumn(b0, b1, y);
    // Only columns whose centres lie on or between the edges count: edges at 3.5 and 6 give left =
    // 4 and right = 6. Two edges both at 3.5 give left = 4, right = 3, and so no span.
    int32_t l1 = CeilDiv(e.num, e.den), l2 = CeilDiv(f.num, f.den);
    int32_t r1 = FloorDiv(e.num, e.den), r2 = FloorDiv(f.num, f.den);
    int32_t left = l1 < l2 ? l1 : l2, right = r1 > r2 ? r1 : r2;
    int32_t last = PageBitmapWidth - 1;
    if (left < 0) left = 0;
    if (left > last) left = last;
    if (right < 0) right = 0;
    if (right > last) right = last;
    // Kept as it has always been: the span's end is clamped with the columns, so a triangle never
    // reaches the page's last column.
    int32_t end = right + 1 > last ? last : right + 1;
    if (left < end) ApplySpan(cx, y, left, end);
  }
}

// Sorts the vertices by row, then fills the parts above and below the middle one. The ranges are
// half-open, so the middle row is filled once, and a part with no height is skipped, which keeps
// EdgeColumn's divisor positive.
void ApplyTriangle(SpanContext& cx, const OutlineTriangle& t) {
  OutlinePoint v[3] = {t.points[0], t.points[1], t.points[2]};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2 - i; ++j)
      if (v[j].row > v[j + 1].row) std::swap(v[j], v[j + 1]);
  const OutlinePoint &top = v[0], &mid = v[1], &bottom = v[2];
  if (top.row < mid.row) FillRows(cx, top, mid, top, bottom, top.row, mid.row);
  if (mid.row < bottom.row) FillRows(cx, mid, bottom, top, bottom, mid.row, bottom.row);
}

void ApplyOutline(SpanContext& cx, const EraseOutline& o) {
  QZ_CHECK(o.triangleCount <= 0 || o.triangles != nullptr);
  QZ_CHECK(o.segmentCount <= 0 || o.segments != nullptr);
  if (PageBitmapWidth <= 0 || PageBitmapHeight <= 0) return;
  for (int32_t i = 0; i < o.triangleCount; ++i) ApplyTriangle(cx, o.triangles[i]);
  for (int32_t i = 0; i < o.segmentCount; ++i) {
    const OutlineSegment& s = o.segments[i];
    if (s.column < 0 || s.column >= PageBitmapWidth) continue;
    for (int32_t r = s.firstRow; r < s.endRow; ++r)
      if (r >= 0 && r < PageBitmapHeight) ApplySpan(cx, r, s.column, s.column + 1);
  }
}

// With no span applied, the maxima stay below the minima, which CutOutObject reads as an empty
// box.
SpanContext Context(SpanOp op) {
  SpanContext cx{};
  cx.op = op;
  cx.minRow = cx.minColumn = INT32_MAX;
  cx.maxRow = cx.maxColumn = INT32_MIN;
  return cx;
}

void MinimumCutSize(int32_t kind, int32_t* width, int32_t* height) {
  switch (kind) {
    case kKindStem: *width = 1, *height = PageHundredthsToPixels(100); return;
    case kKindHead:
    case kKindSlur: *width = PageHundredthsToPixels(40), *height = PageHundredthsToPixels(25); return;
    case kKindBarline: *width = 1, *height = PageHundredthsToPixels(200); return;
  }
  EngineAbort(__FILE__, __LINE__);
}

}  // namespace

// The key holds the object's number in its high 32 bits and its kind in the low 32. The caller
// must pass the result to FreeOutline.
void GetObjectOutline(MocgKey key, EraseOutline* outline) {
  QZ_CHECK(outline != nullptr);
  *outline = EraseOutline{};
  int32_t number = int32_t(uint32_t(key >> 32)), kind = int32_t(uint32_t(key));
  switch (kind) {
    case kKindStem: GetStemEraseOutline(number, outline); return;
    case kKindHead: GetHeadEraseOutline(number, outline); return;
    case kKindSlur: GetSlurOutline(number, outline); return;
    case kKindBarline: GetBarlineEraseOutline(number, outline); return;
  }
  EngineAbort(__FILE__, __LINE__);
}

void FreeOutline(EraseOutline* outline) {
  HeapFree(outline->segments);
  HeapFree(outline->triangles);
  outline->segmentCount = outline->triangleCount = 0;
}

void EraseOutlinePixels(const EraseOutline* outline) {
  QZ_CHECK(outline != nullptr);
  SpanContext cx = Context(SpanOp::Erase);
  ApplyOutline(cx, *outline);
}

void EraseObject(MocgKey key) {
  EngineYield();
  EraseOutline o;
  GetObjectOutline(key, &o);
  EraseOutlinePixels(&o);
  FreeOutline(&o);
}

// Clears the object from the page and keeps its black pixels in a matrix.
void CutOutObject(ObjectCutOut* cutOut, MocgKey key) {
  QZ_CHECK(cutOut != nullptr);
  *cutOut = ObjectCutOut{};
  EngineYield();
  EraseOutline o;
  GetObjectOutline(key, &o);
  int32_t minWidth = 0, minHeight = 0;
  MinimumCutSize(int32_t(uint32_t(key)), &minWidth, &minHeight);
  SpanContext box = Context(SpanOp::Measure);
  ApplyOutline(box, o);
  // No part of the outline fell on the page: the key is still set, the matrix stays empty.
  if (box.maxRow <= box.minRow || box.maxColumn <= box.minColumn) {
    FreeOutline(&o);
    cutOut->key = key;
    return;
  }
  BitMatrixRecord record{};
  record.matrix = BitMatrix{box.minRow, box.minColumn, box.maxRow - box.minRow, box.maxColumn - box.minColumn, nullptr};
  QZ_ALLOC(AllocBitMatrixBits(&record.matrix));
  SpanContext cut = Context(SpanOp::Cut);
  cut.cut = &record.matrix;
  ApplyOutline(cut, o);
  TrimBitMatrix(&record);
  // The size test follows trimming, so it judges what is left of the ink, not the outline's box.
  // The page pixels are already cleared, even when the cut-out is dropped as too small.
  if (record.matrix.bits && (record.matrix.columns < minWidth || record.matrix.rows < minHeight))
    HeapFree(record.matrix.bits);
  cutOut->matrix = record.matrix;
  FreeOutline(&o);
  cutOut->key = key;
}

int64_t CountObjectPixels(MocgKey key, const uint8_t* bytes, int64_t topLeft, int64_t bottomRight) {
  EngineYield();
  EraseOutline o;
  GetObjectOutline(key, &o);
  SpanContext cx = Context(SpanOp::Count);
  cx.bytes = bytes;
  cx.imageTop = PointHigh(topLeft);
  cx.imageLeft = PointLow(topLeft);
  cx.imageBottom = PointHigh(bottomRight);
  cx.imageRight = PointLow(bottomRight);
  // An empty row range makes ApplySpan return before it reads bytes, so inside stays 0 while total
  // is still counted.
  if (!bytes || cx.imageRight <= cx.imageLeft) cx.imageBottom = cx.imageTop;  // nothing to look at
  ApplyOutline(cx, o);
  FreeOutline(&o);
  // 45 of 120 pixels inside returns 45 * 2^32 + 120.
  return int64_t((uint64_t(uint32_t(cx.inside)) << 32) | uint32_t(cx.total));
}

void ClearPagePixel(int32_t row, int32_t column) { ClearRowPixels(row, column, column + 1); }

// No state is held here between calls, so there is nothing to free.
void ReleasePixelErasing() {}

// The page is saved first and restored last, so changes made to it while labelling and absorbing
// do not outlast the call. The components themselves remain until ReleaseTextComponents.
void PrepareTextComponents() {
  SavePageBitmap();
  EngineYield();
  InitComponents();
  EngineYield();
  LabelComponents(5000, 500, 500);
  EngineYield();
  AbsorbComponents(IsThinFragment);
  EngineYield();
  RestorePageBitmap();
  EngineYield();
}

void ReleaseTextComponents() { FreeComponents(); }

}  // namespace quenz
