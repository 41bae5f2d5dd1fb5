/*
 * Buckets numbered items by position into a grid of cells, and answers a box query by walking only
 * the cells the box touches. Everything lives in one heap block: a header, a chain head per cell,
 * then entries linked by slot number, so the links stay good when growth moves the block.
 * Positions are not stored but asked of the callback on insertion, removal and query, so an item's
 * position must not change while it is in the grid.
 */
#include "Quenz/Grange.h"

#include <cstring>

#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"

namespace quenz {
namespace {

constexpr int32_t kHeaderSlots = 5;
constexpr int32_t kEntriesPerGrowth = 10000;

// Indices of the 32-bit halves of the five header slots. CallbackLow and CallbackHigh together
// make slot 3, where the function pointer is kept as copied bytes.
enum Field { Width, Height, ColumnShift, RowShift, CellColumns, CellRows, CallbackLow, CallbackHigh, NextFree, Capacity };

int32_t* Fields(GrangeIndex* g) { return reinterpret_cast<int32_t*>(g); }
int32_t Get(GrangeIndex* g, Field f) { return Fields(g)[f]; }
void Put(GrangeIndex* g, Field f, int32_t v) { Fields(g)[f] = v; }

GrangePosition Callback(GrangeIndex* g) {
  GrangePosition fn;
  std::memcpy(&fn, &g[3], sizeof fn);
  return fn;
}

// Slot halves: first (low address) and second.
int32_t First(GrangeIndex* g, int32_t slot) { return reinterpret_cast<int32_t*>(&g[slot])[0]; }
int32_t Second(GrangeIndex* g, int32_t slot) { return reinterpret_cast<int32_t*>(&g[slot])[1]; }
void SetSlot(GrangeIndex* g, int32_t slot, int32_t first, int32_t second) {
  reinterpret_cast<int32_t*>(&g[slot])[0] = first;
  reinterpret_cast<int32_t*>(&g[slot])[1] = second;
}
void SetSecond(GrangeIndex* g, int32_t slot, int32_t second) { reinterpret_cast<int32_t*>(&g[slot])[1] = second; }

int32_t CellSlot(GrangeIndex* g, PackedPoint p) {
  int32_t low = PointLow(p), high = PointHigh(p);
  QZ_CHECK(low >= 0 && low < Get(g, Width) && high >= 0 && high < Get(g, Height));
  return kHeaderSlots + (low >> Get(g, ColumnShift)) + (high >> Get(g, RowShift)) * Get(g, CellColumns);
}

int32_t Clamp(int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; }

}  // namespace

// Above 5, picks the smallest power of two that reaches about 11/16 of n, so a cell can be smaller
// or larger than asked: 90 wants 62 and gets 64, while 100 wants 69 and gets 128.
int32_t CellShift(int32_t n) {
  if (n <= 1) return 0;
  if (n == 2) return 1;
  if (n <= 5) return 2;
  int64_t want = (11 * int64_t(n) + 8) / 16;
  int32_t k = 1;
  while ((int64_t(1) << k) < want) ++k;
  return k;
}

void GrangeCreate(GrangeIndex** grid, GrangePosition position, int32_t cellWidth, int32_t cellHeight, int32_t width,
                  int32_t height) {
  QZ_CHECK(grid != nullptr && *grid == nullptr && position != nullptr);
  QZ_CHECK(cellWidth > 0 && cellHeight > 0 && width > 0 && height > 0);
  if (cellWidth > width) cellWidth = (width + 1) / 2;
  if (cellHeight > height) cellHeight = (height + 1) / 2;
  int32_t cs = CellShift(cellWidth), rs = CellShift(cellHeight);
  int32_t columns = int32_t((int64_t(width) + (int64_t(1) << cs) - 1) >> cs);
  int32_t rows = int32_t((int64_t(height) + (int64_t(1) << rs) - 1) >> rs);
  int64_t cells = int64_t(columns) * rows;
  // Eight bytes per cell head, plus 80040 for the 5 header slots and the first 10000 entries.
  int64_t bytes = cells * 8 + 80040;
  QZ_CHECK(bytes <= INT32_MAX);
  GrangeIndex* g = nullptr;
  QZ_BLOCK_ALLOC(HeapBlockAlloc(g, int32_t(bytes), "grange"));
  Put(g, Width, width);
  Put(g, Height, height);
  Put(g, ColumnShift, cs);
  Put(g, RowShift, rs);
  Put(g, CellColumns, columns);
  Put(g, CellRows, rows);
  std::memcpy(&g[3], &position, sizeof position);
  Put(g, NextFree, int32_t(kHeaderSlots + cells));
  Put(g, Capacity, int32_t(bytes / 8));
  // A head is laid out like an entry, with its link in the second half; -1 ends a chain.
  for (int64_t c = 0; c < cells; ++c) SetSlot(g, int32_t(kHeaderSlots + c), INT32_MIN, -1);
  *grid = g;
}

void GrangeInsert(GrangeIndex** grid, int32_t item) {
  QZ_CHECK(grid && *grid);
  GrangeIndex* g = *grid;
  int32_t used = Get(g, NextFree);
  if (used >= Get(g, Capacity)) {
    int64_t bytes = int64_t(used) * 8 + int64_t(kEntriesPerGrowth) * 8;
    QZ_CHECK(bytes <= INT32_MAX);
    // Growing may move the block, so the caller's pointer has to be refreshed as well as the local
    // one.
    QZ_BLOCK_ALLOC(HeapBlockRealloc(g, int32_t(bytes)));
    *grid = g;
    Put(g, Capacity, int32_t(bytes / 8));
  }
  int32_t cell = CellSlot(g, Callback(g)(item));
  // The new entry goes to the front of its cell's chain. It must take over the head's link before
  // the head is pointed at it, or the rest of the chain is lost.
  SetSlot(g, used, item, Second(g, cell));
  SetSecond(g, cell, used);
  Put(g, NextFree, used + 1);
}

void GrangeInsertAll(GrangeIndex** grid, int32_t count) {
  for (int32_t i = 0; i < count; ++i) GrangeInsert(grid, i);
}

void GrangeRemove(GrangeIndex** grid, int32_t item) {
  QZ_CHECK(grid && *grid);
  GrangeIndex* g = *grid;
  int32_t prev = CellSlot(g, Callback(g)(item));
  // Starting with prev at the cell head lets the first entry be unlinked like any later one. The
  // freed slot is not used again, because NextFree only rises, and an item that is not in the
  // chain leaves the grid unchanged.
  for (int32_t e = Second(g, prev); e >= 0; prev = e, e = Second(g, e)) {
    if (First(g, e) == item) {
      SetSecond(g, prev, Second(g, e));
      return;
    }
  }
}

// The box includes its minimum corner and excludes its maximum corner, after clamping to the grid.
// A result equal to maxCount can mean that further items matched but had no room.
int32_t GrangeQuery(GrangeIndex** grid, PackedPoint minCorner, PackedPoint maxCorner, int32_t* out, int32_t maxCount) {
  QZ_CHECK(grid && *grid && out && maxCount >= 1);
  GrangeIndex* g = *grid;
  int32_t w = Get(g, Width), h = Get(g, Height);
  int32_t lowMin = Clamp(PointLow(minCorner), w), highMin = Clamp(PointHigh(minCorner), h);
  int32_t lowMax = Clamp(PointLow(maxCorner), w), highMax = Clamp(PointHigh(maxCorner), h);
  if (lowMax <= lowMin || highMax <= highMin) return 0;
  int32_t cs = Get(g, ColumnShift), rs = Get(g, RowShift), columns = Get(g, CellColumns);
  GrangePosition position = Callback(g);
  int32_t found = 0;
  for (int32_t cc = lowMin >> cs; cc <= (lowMax - 1) >> cs; ++cc) {
    for (int32_t cr = highMin >> rs; cr <= (highMax - 1) >> rs; ++cr) {
      for (int32_t e = Second(g, kHeaderSlots + cc + cr * columns); e >= 0; e = Second(g, e)) {
        int32_t item = First(g, e);
        PackedPoint p = position(item);
        int32_t low = PointLow(p), high = PointHigh(p);
        // Cells on the edge of the box also hold items outside it, so each position is tested
        // exactly.
        if (low < lowMin || low >= lowMax || high < highMin || high >= highMax) continue;
        if (found == maxCount) return maxCount;
        out[found++] = item;
      }
    }
  }
  return found;
}

void GrangeFree(GrangeIndex** grid) {
  if (grid) HeapBlockFree(*grid);
}

int32_t GrangeField(GrangeIndex* grid, int32_t field) {
  QZ_CHECK(grid && field >= 0 && field < 6);
  return Fields(grid)[field];
}

}  // namespace quenz
