#include "Quenz/Findledg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Merger.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Pixerase.h"
#include "Quenz/StandIns.h"

namespace quenz {
namespace {

constexpr int32_t kGrowth = 1000;
constexpr int32_t kLedgerCost = 500;

struct LedgerTable {
  LedgerRecord* records = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t halfWidth = 0;  // W
  int32_t boxHeight = 0;  // H
  int32_t offsets = 0;    // R
};
LedgerTable gLedgers;

// A run of black along the expected line at one row offset.
struct LedgerItem {
  int32_t offset;
  int32_t left, right;
  int32_t groupLeft, groupRight;  // the group's span in its first item, the item's own otherwise
  int32_t stave, side, level;
};
static_assert(sizeof(LedgerItem) == 32);

const LedgerRecord& Ledger(int32_t i) {
  QZ_CHECK(gLedgers.records != nullptr && i >= 0 && i < gLedgers.count);
  return gLedgers.records[i];
}

int32_t LedgerRowAt(int32_t stave, int32_t side, int32_t level, int32_t column) {
  int32_t line = side <= 0 ? GetStaveTopLineY(stave, column) : GetStaveBottomLineY(stave, column);
  return line + side * StaveHundredthsToPixels(stave, 100 * level);
}

// One of the pixels at rows h - 1, h, h + 1 of the column is black (h inside 1 ... height - 2).
bool ThreeRowsBlack(int32_t h, int32_t column) {
  if (h <= 0 || h + 1 >= PageBitmapHeight) return false;
  return PagePixel(h - 1, column) || PagePixel(h, column) || PagePixel(h + 1, column);
}

LedgerItem& ItemOf(MergerGroup* g) { return *static_cast<LedgerItem*>(g->item); }
LedgerItem& LastItem(MergerGroup* g) { return *static_cast<LedgerItem*>(g->tail->item); }

PackedPoint ItemPoint(MergerGroup* g) {
  const LedgerItem& it = ItemOf(g);
  return PackPoint(it.offset + gLedgers.offsets, (it.left + it.right) / 2);
}
Box ItemBox(MergerGroup* g) {
  const LedgerItem& it = LastItem(g);
  int32_t centre = (it.left + it.right) / 2, o = it.offset + gLedgers.offsets;
  return Box{PackPoint(o, centre - gLedgers.halfWidth), PackPoint(o + gLedgers.boxHeight + 1, centre + gLedgers.halfWidth + 1)};
}
int32_t ItemCost(MergerGroup* a, MergerGroup* b) {
  const LedgerItem& last = LastItem(a);
  const LedgerItem& first = ItemOf(b);
  if (first.offset <= last.offset) return kMergeNever;
  if (!(last.groupLeft < first.groupRight && first.groupLeft < last.groupRight)) return kMergeNever;
  return 10 * (first.offset - last.offset);
}
void JoinItems(MergerGroup* a, MergerGroup* b) {
  LedgerItem& head = ItemOf(a);
  const LedgerItem& other = ItemOf(b);
  if (other.groupLeft < head.groupLeft) head.groupLeft = other.groupLeft;
  if (other.groupRight > head.groupRight) head.groupRight = other.groupRight;
}

void AppendLedger(const LedgerRecord& r) {
  if (gLedgers.count == gLedgers.capacity) {
    if (!gLedgers.records) {
      QZ_BLOCK_ALLOC(HeapBlockAlloc(gLedgers.records, kGrowth * int32_t(sizeof(LedgerRecord)), "ledgerlines"));
    } else {
      QZ_ALLOC(HeapResizeArray(gLedgers.records, int32_t(sizeof(LedgerRecord)), gLedgers.capacity,
                               gLedgers.capacity + kGrowth));
    }
    gLedgers.capacity += kGrowth;
  }
  gLedgers.records[gLedgers.count++] = r;
}

// The weighted mean offset of the items whose end lies within f of the group's end.
int32_t EndOffset(MergerGroup* g, int32_t f, bool leftEnd) {
  const LedgerItem& head = ItemOf(g);
  int64_t sum = 0, weights = 0;
  for (MergerGroup* m = g; m; m = m->next) {
    const LedgerItem& it = ItemOf(m);
    int32_t d = leftEnd ? std::abs(it.left - head.groupLeft) : std::abs(it.right - head.groupRight);
    if (d > f) continue;
    sum += int64_t(f - d) * it.offset;
    weights += f - d;
  }
  QZ_CHECK(weights != 0);
  return RoundHalfAway(double(sum) / double(weights));
}

// A ledger line is level: it stays on one row, within a row either side, for at least four fifths
// of its span. The group of a slanted stroke (a hairpin's leg, a slur or tie that crosses the
// ledger row, a tuplet bracket's hook) gathers runs at several row offsets, so its span is far
// longer than its part on any one row.
bool LevelAlongSpan(int32_t row, int32_t left, int32_t right) {
  if (left < 0) left = 0;
  if (right > PageBitmapWidth) right = PageBitmapWidth;
  int32_t on = 0;
  for (int32_t c = left; c < right; ++c) on += ThreeRowsBlack(row, c);
  return 5 * on >= 4 * (right - left);
}

// A ledger line reaches beyond the head it carries on either side, so it is longer than a head
// (the ledger of a grace head included), and it carries one head or a chord of two columns of
// heads, so it is no longer than a few heads. A stroke along a ledger row about one interline long
// is the top or bottom of a head beside it; a long one is a bracket, a slur or a beam.
bool LedgerLength(int32_t length, int32_t stave) {
  return length >= StaveHundredthsToPixels(stave, 120) && length <= StaveHundredthsToPixels(stave, 500);
}

void MakeLedgerLine(MergerGroup* g) {
  const LedgerItem& head = ItemOf(g);
  int32_t left = head.groupLeft, right = head.groupRight, stave = head.stave;
  if (!LedgerLength(right - left, stave)) return;
  int32_t f = StaveHundredthsToPixels(stave, 10);
  if (f < 2) f = 2;
  int32_t oL = EndOffset(g, f, true), oR = EndOffset(g, f, false);
  int32_t r0 = LedgerRowAt(stave, head.side, head.level, (left + right) / 2);
  int32_t sL = LedgerScore(r0 + oL, left, right, stave), sR = LedgerScore(r0 + oR, left, right, stave);
  if (sL < 0 && sR < 0) return;
  int32_t row = sL < sR ? r0 + oR : r0 + oL;
  if (!LevelAlongSpan(row, left, right)) return;
  LedgerRecord r{row, left, right, kLedgerCost, stave, head.side * (2 * head.level + 4)};
  AppendLedger(r);
}

void FindLedgerLevel(int32_t stave, int32_t side, int32_t level, int32_t first, int32_t end) {
  MergerInit();
  int32_t minLength = PageHundredthsToPixels(100);
  int32_t items = 0;
  // The expected row of each column, the same for every offset.
  std::vector<int32_t> rows(size_t(std::max(end - first, 0)));
  // LedgerRowAt for each column, the level's distance from the line found once.
  const int32_t away = side * StaveHundredthsToPixels(stave, 100 * level);
  for (int32_t j = first; j < end; ++j)
    rows[size_t(j - first)] = (side <= 0 ? GetStaveTopLineY(stave, j) : GetStaveBottomLineY(stave, j)) + away;
  // Every offset reads three rows of the same few about each column's row: those rows' pixels are
  // read once, a bit each (bit t the row t - R - 1 from the column's row), and each offset tests
  // its three bits. A span too tall for the bits is read pixel by pixel.
  const int32_t R = gLedgers.offsets, spanRows = 2 * R + 3;
  std::vector<uint64_t> near;
  if (spanRows <= 64 && PageBitmapPixels) {
    near.assign(rows.size(), 0);
    for (int32_t j = std::max(first, 0); j < std::min(end, PageBitmapWidth); ++j) {
      const int32_t base = rows[size_t(j - first)] - R - 1;
      const int32_t from = std::max(base, 0), to = std::min(base + spanRows, PageBitmapHeight);
      if (from >= to) continue;
      const uint32_t* p = PageBitmapPixels + size_t(from) * size_t(PageBitmapRowWords) + size_t(j >> 5);
      uint64_t m = 0;
      for (int32_t r = from; r < to; ++r, p += PageBitmapRowWords) m |= uint64_t((*p >> (j & 31)) & 1u) << (r - base);
      near[size_t(j - first)] = m;
    }
  }
  auto inkNear = [&](int32_t j, int32_t o) {
    const int32_t h = rows[size_t(j - first)] + o;
    if (near.empty()) return ThreeRowsBlack(h, j);
    return h > 0 && h + 1 < PageBitmapHeight && ((near[size_t(j - first)] >> (o + R)) & 7u) != 0;
  };
  for (int32_t o = -gLedgers.offsets; o <= gLedgers.offsets; ++o) {
    int32_t j = first;
    while (j < end) {
      while (j < end && !inkNear(j, o)) ++j;
      if (j >= end) break;
      int32_t k = j;
      while (k < end && inkNear(k, o)) ++k;
      if (k - j >= minLength) {
        auto* it = static_cast<LedgerItem*>(MergerNewItem(int32_t(sizeof(LedgerItem))));
        *it = LedgerItem{o, j, k, j, k, stave, side, level};
        ++items;
      }
      j = k;
    }
  }
  if (items > 0) {
    MergerMergeItems(ItemCost, JoinItems, ItemPoint, ItemBox, nullptr, 8, 8, 15);
    MergerForEachGroup(MakeLedgerLine);
  }
  MergerFree();
}

// The columns of the ledger away from its ends, where a bracket has its hooks and a ledger only
// reaches beyond its head.
void InnerSpan(const LedgerRecord& r, int32_t* first, int32_t* end) {
  int32_t inset = StaveHundredthsToPixels(r.stave, 15);
  *first = std::max(r.left + inset, 0);
  *end = std::min(r.right - inset, PageBitmapWidth);
}

// How many columns of the ledger's span, away from its ends, hold ink just beyond the line on the
// side away from the stave: the head it carries, on it or sitting outside it, or the stem of a head
// further out. At each column the line's own run is passed (up to a quarter interline from the row)
// and the next half interline is looked at.
int32_t InkBeyond(const LedgerRecord& r) {
  int32_t side = r.position < 0 ? -1 : 1;
  int32_t own = StaveHundredthsToPixels(r.stave, 25), reach = own + StaveHundredthsToPixels(r.stave, 50);
  int32_t first = 0, end = 0;
  InnerSpan(r, &first, &end);
  int32_t columns = 0;
  for (int32_t c = first; c < end; ++c) {
    int32_t d = -1;
    while (d <= 1 && !PagePixel(r.row + side * d, c)) ++d;
    if (d > 1) d = 0;  // a gap in the line
    while (d < own && PagePixel(r.row + side * (d + 1), c)) ++d;
    bool ink = d >= own;  // a run longer than a line: a head through it
    for (int32_t k = d + 1; k <= reach && !ink; ++k) ink = PagePixel(r.row + side * k, c) != 0;
    columns += ink;
  }
  return columns;
}

// Whether a stem crosses the ledger, away from its ends: a vertical run through the line that
// reaches an interline either way. It belongs to a head further out, whose own ledger may be
// broken or faint on a poor page.
bool StemThrough(const LedgerRecord& r) {
  int32_t length = StaveHundredthsToPixels(r.stave, 100);
  int32_t first = 0, end = 0;
  InnerSpan(r, &first, &end);
  for (int32_t c = first; c < end; ++c) {
    int32_t at = r.row - 1;
    while (at <= r.row + 1 && !PagePixel(at, c)) ++at;
    if (at > r.row + 1) continue;
    int32_t up = 0, down = 0;
    while (up < length && PagePixel(at - up - 1, c)) ++up;
    while (down < length && PagePixel(at + down + 1, c)) ++down;
    if (up >= length && down >= length) return true;
  }
  return false;
}

// Whether a rest lies against the ledger on the side of the stave (a whole rest hangs from a ledger
// above the stave, a half rest stands on one below it): a solid block half an interline deep from
// the line over most of an interline of consecutive columns. A head's outline between the ledger
// row and the stave is solid only at its sides.
bool RestInside(const LedgerRecord& r) {
  int32_t inward = r.position < 0 ? 1 : -1;
  int32_t depth = StaveHundredthsToPixels(r.stave, 40), width = StaveHundredthsToPixels(r.stave, 90);
  int32_t first = 0, end = 0, stretch = 0;
  InnerSpan(r, &first, &end);
  for (int32_t c = first; c < end; ++c) {
    int32_t k = -1;
    while (k <= 1 && !PagePixel(r.row + inward * k, c)) ++k;
    while (k <= depth && PagePixel(r.row + inward * k, c)) ++k;
    stretch = k > depth ? stretch + 1 : 0;
    if (stretch >= width) return true;
  }
  return false;
}

// A ledger line is there for a head on it or beyond it: the outermost ledger of a stack carries its
// head, and an inner one has the next ledger out over its columns or the stem of the head beyond;
// a rest outside the stave has one too. A level stroke with nothing beyond it (a tuplet or octave
// bracket, the top of a head that sits inside the ledger) is dropped, outermost first so that an
// inner ledger is judged with what is kept beyond it. The table keeps its order.
void KeepCarryingLedgers() {
  int32_t n = gLedgers.count;
  if (n == 0) return;
  std::vector<uint8_t> kept(size_t(n), 0);
  for (int32_t i = n - 1; i >= 0; --i) {
    const LedgerRecord& r = gLedgers.records[i];
    int32_t side = r.position < 0 ? -1 : 1;
    bool stacked = false;
    for (int32_t j = i + 1; j < n && !stacked; ++j) {
      const LedgerRecord& o = gLedgers.records[j];
      stacked = kept[size_t(j)] && o.stave == r.stave && o.position == r.position + 2 * side && o.left < r.right &&
                r.left < o.right;
    }
    kept[size_t(i)] =
        stacked || InkBeyond(r) >= StaveHundredthsToPixels(r.stave, 30) || StemThrough(r) || RestInside(r);
  }
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i)
    if (kept[size_t(i)]) gLedgers.records[m++] = gLedgers.records[i];
  gLedgers.count = m;
}

}  // namespace

int32_t LedgerScore(int32_t row, int32_t left, int32_t right, int32_t stave) {
  int32_t n = StaveHundredthsToPixels(stave, 16) + 2;
  if (n > 12) n = 12;
  int32_t up[15] = {}, down[15] = {};
  int32_t e = 0;
  if (left < 0) left = 0;
  if (right > PageBitmapWidth) right = PageBitmapWidth;
  for (int32_t c = left; c < right; ++c) {
    for (int32_t k = 0; k <= n && row - k > 0 && row + k + 1 < PageBitmapHeight; ++k) {
      if (PagePixel(row - k, c) && !PagePixel(row - k - 1, c)) up[k] += 1, up[k + 1] += 2, up[k + 2] += 1;
      if (PagePixel(row + k, c) && !PagePixel(row + k + 1, c)) down[k] += 1, down[k + 1] += 2, down[k + 2] += 1;
    }
    // White, then black, then white again within the rows around the line.
    int32_t stage = 0;
    for (int32_t r = row - n; r <= row + n && stage < 3; ++r) {
      if (r < 0 || r >= PageBitmapHeight) continue;
      int32_t black = PagePixel(r, c);
      if ((stage == 0 && !black) || (stage == 1 && black) || (stage == 2 && !black)) ++stage;
    }
    if (stage == 3) ++e;
  }
  int32_t maxUp = 0, maxDown = 0;
  for (int32_t k = 0; k <= n + 1; ++k) {
    if (up[k] > maxUp) maxUp = up[k];
    if (down[k] > maxDown) maxDown = down[k];
  }
  int32_t a = 2 * (e - StaveHundredthsToPixels(stave, 20));
  int32_t b = maxUp + maxDown - StaveHundredthsToPixels(stave, 70);
  return a < b ? a : b;
}

void FindLedgerLines() {
  gLedgers.count = 0;
  gLedgers.halfWidth = PageHundredthsToPixels(400);
  gLedgers.boxHeight = PageHundredthsToPixels(60);
  gLedgers.offsets = PageHundredthsToPixels(30);
  for (int32_t s = 0; s < GetStaveCount(); ++s) {
    if (GetStaveLineCount(s) != 5) continue;
    FindLedgerLevel(s, +1, 1, GetStaveLeft(s), GetStaveRight(s));
    FindLedgerLevel(s, -1, 1, GetStaveLeft(s), GetStaveRight(s));
  }
  int32_t widen = PageHundredthsToPixels(13);
  for (int32_t i = 0; i < gLedgers.count; ++i) {
    LedgerRecord r = gLedgers.records[i];
    if (r.position < -14 || r.position > 14) continue;
    int32_t side = r.position <= 0 ? -1 : 1;
    int32_t level = (std::abs(r.position) - 4) / 2 + 1;
    int32_t first = r.left - widen < 0 ? 0 : r.left - widen;
    int32_t end = r.right + widen > PageBitmapWidth ? PageBitmapWidth : r.right + widen;
    FindLedgerLevel(r.stave, side, level, first, end);
  }
  KeepCarryingLedgers();
  for (int32_t i = 0; i < gLedgers.count; ++i) {
    const LedgerRecord& r = gLedgers.records[i];
    // A line that ends at the page's last column registers that column: the registry takes
    // points on the page only.
    if (r.row < 0 || r.row >= PageBitmapHeight) continue;
    int32_t last = PageBitmapWidth - 1;
    AddEndPoint(2, i, r.row, r.left < last ? r.left : last);
    AddEndPoint(3, i, r.row, r.right < last ? r.right : last);
  }
}

int32_t AddLedgerLine(const LedgerRecord& r) {
  QZ_CHECK(r.row >= 0 && r.row < PageBitmapHeight);
  AppendLedger(r);
  int32_t i = gLedgers.count - 1, last = PageBitmapWidth - 1;
  AddEndPoint(2, i, r.row, r.left < last ? r.left : last);
  AddEndPoint(3, i, r.row, r.right < last ? r.right : last);
  return i;
}

int32_t GetLedgerCount() { return gLedgers.count; }

int64_t GetLedgerPlace(int32_t i, int32_t* position) {
  const LedgerRecord& r = Ledger(i);
  if (position) *position = r.position;
  return PackPoint(r.stave, r.row);
}
int32_t GetLedgerRow(int32_t i) { return Ledger(i).row; }
int32_t GetLedgerLeft(int32_t i) { return Ledger(i).left; }
int32_t GetLedgerRight(int32_t i) { return Ledger(i).right; }
int32_t GetLedgerCost(int32_t i) { return Ledger(i).cost; }

void RemoveLedgerEndPoints(int32_t i) {
  (void)Ledger(i);
  RemoveEndPoint(2, i);
  RemoveEndPoint(3, i);
}

void EraseLedgerLine(int32_t i) {
  const LedgerRecord& rec = Ledger(i);
  int32_t r = rec.row;
  if (r < 0 || r >= PageBitmapHeight) return;
  int32_t e = (PageHundredthsToPixels(27648) / 2 + 512) / 1024 + 2;
  int32_t top = r - e <= 0 ? 0 : r - e - 1;
  int32_t bottom = r + e + 1 < PageBitmapHeight ? r + e + 1 : PageBitmapHeight;
  int32_t left = rec.left < 0 ? 0 : rec.left, right = rec.right > PageBitmapWidth ? PageBitmapWidth : rec.right;
  for (int32_t c = left; c < right; ++c) {
    int32_t u, d;
    if (PagePixel(r, c)) {
      u = FindBlackRunUp(r, c, top);
      d = FindBlackRunDown(r, c, bottom);
    } else {
      u = FindWhiteRunUp(r, c, top);
      if (u - 1 >= top && PagePixel(u - 1, c)) u = FindBlackRunUp(u - 1, c, top);
      d = r;
      while (d < bottom && !PagePixel(d, c)) ++d;
      if (d < bottom) d = FindBlackRunDown(d, c, bottom);
    }
    if (d - r <= e && d < bottom)
      for (int32_t y = r; y < d; ++y) ClearPagePixel(y, c);
    if (r - u <= e && top < u)
      for (int32_t y = u; y < r; ++y) ClearPagePixel(y, c);
  }
}

void FreeLedgerLines() {
  HeapBlockFree(gLedgers.records);
  gLedgers = LedgerTable{};
}

}  // namespace quenz
