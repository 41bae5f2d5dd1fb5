/*
 * Keeps end points in a growing table, with a grid beside it that is handed only entry numbers. An
 * insertion appends to the table and enters the grid; a box query asks the grid and then filters
 * its answer by kind. A removal takes the entry out of the grid and marks its slot without freeing
 * it, so the other entry numbers stay valid. Removals search a sorted pointer list, built on first
 * need and dropped by the next insertion. InitEndPoints must run before the first insertion.
 */
#include "Quenz/Lnheadpt.h"

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Grange.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Onebpp.h"
#include "Quenz/smooth.h"

namespace quenz {
namespace {

struct Registry {
  EndPointEntry* entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  GrangeIndex* grid = nullptr;
  EndPointEntry** sorted = nullptr;  // only between a removal and the next insertion
};
Registry gRegistry;

// Gives the grid an entry's position by number, so the entry must hold its real position when it
// enters the grid.
PackedPoint EntryPosition(int32_t i) {
  const EndPointEntry& e = gRegistry.entries[i];
  return PackPoint(e.row, e.column);
}

// End kind as an unsigned byte, then object number.
int CompareEntries(const void* a, const void* b) {
  const EndPointEntry* x = *static_cast<EndPointEntry* const*>(a);
  const EndPointEntry* y = *static_cast<EndPointEntry* const*>(b);
  // Kinds that differ only above the low byte are equal here: 259 matches 3, and -1 sorts last as
  // 255.
  int32_t kx = uint8_t(x->kind), ky = uint8_t(y->kind);
  if (kx != ky) return kx < ky ? -1 : 1;
  return x->number < y->number ? -1 : x->number > y->number ? 1 : 0;
}

}  // namespace

void InitEndPoints() {
  EngineYield();
  QZ_CHECK(gRegistry.sorted == nullptr);
  // A page that was not freed (a test, an aborted run) starts from nothing as well.
  HeapFree(gRegistry.entries);
  GrangeFree(&gRegistry.grid);
  gRegistry.grid = nullptr;
  QZ_ALLOC(HeapAllocZeroed(gRegistry.entries, kEndPointGrowth * int32_t(sizeof(EndPointEntry))));
  gRegistry.count = 0;
  gRegistry.capacity = kEndPointGrowth;
  GrangeCreate(&gRegistry.grid, EntryPosition, 32, 32, PageBitmapWidth, PageBitmapHeight);
  EngineYield();
}

void AddEndPoint(int32_t kind, int32_t number, int32_t row, int32_t column) {
  QZ_CHECK(gRegistry.entries != nullptr && gRegistry.grid != nullptr);
  QZ_CHECK(row >= 0 && row < PageBitmapHeight && column >= 0 && column < PageBitmapWidth);
  // The sorted list lacks the new entry, and its pointers into the table would dangle if the
  // resize below moved it.
  HeapFree(gRegistry.sorted);
  if (gRegistry.count == gRegistry.capacity) {
    // Keeps the grown size in bytes within 32 bits: with 16-byte entries the capacity may be at
    // most 134217727 - 2000 before growing.
    QZ_CHECK(gRegistry.capacity <= INT32_MAX / int32_t(sizeof(EndPointEntry)) - kEndPointGrowth);
    QZ_ALLOC(HeapResizeArray(gRegistry.entries, int32_t(sizeof(EndPointEntry)), gRegistry.capacity,
                             gRegistry.capacity + kEndPointGrowth));
    gRegistry.capacity += kEndPointGrowth;
  }
  int32_t i = gRegistry.count++;
  gRegistry.entries[i] = EndPointEntry{kind, number, row, column};
  GrangeInsert(&gRegistry.grid, i);
}

int32_t FindEndPoints(int32_t kind, int64_t firstCorner, int64_t secondCorner, int32_t** out) {
  QZ_CHECK(out != nullptr);
  *out = nullptr;
  if (gRegistry.count == 0) return 0;
  // Room for every entry, of which a query fills the first few and the callers read only the
  // kept ones: the room is not cleared (the registry holds thousands of ends, asked hundreds of
  // times a page).
  QZ_ALLOC(HeapAlloc(*out, gRegistry.count * int32_t(sizeof(int32_t))));
  int32_t found = GrangeQuery(&gRegistry.grid, firstCorner, secondCorner, *out, gRegistry.count);
  int32_t n = 0;
  for (int32_t j = 0; j < found; ++j) {
    const EndPointEntry& e = gRegistry.entries[(*out)[j]];
    QZ_CHECK(e.row != kEndPointRemoved);
    // Numbers overwrite the grid's indexes in place; n never passes j, so no unread index is lost.
    // Entries 5, 2, 9 of kinds 1, 3, 1 asked for kind 1 leave the numbers of 5 and 9.
    if (uint8_t(e.kind) == uint8_t(kind)) (*out)[n++] = e.number;
  }
  return n;
}

void SortEndPoints() {
  HeapFree(gRegistry.sorted);
  if (gRegistry.count > 0) {
    QZ_ALLOC(HeapAlloc(gRegistry.sorted, gRegistry.count * int32_t(sizeof(EndPointEntry*))));
    for (int32_t i = 0; i < gRegistry.count; ++i) gRegistry.sorted[i] = &gRegistry.entries[i];
    SortItems(gRegistry.sorted, size_t(gRegistry.count), sizeof(EndPointEntry*), CompareEntries);
  }
  EngineYield();
}

EndPointEntry* RemoveEndPoint(int32_t kind, int32_t number) {
  if (gRegistry.count == 0) return nullptr;
  if (!gRegistry.sorted) SortEndPoints();
  // The position can stay zero because the comparison reads only kind and number.
  EndPointEntry probe{kind, number, 0, 0};
  const EndPointEntry* key = &probe;
  int32_t lo = 0, hi = gRegistry.count - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int c = CompareEntries(&gRegistry.sorted[mid], &key);
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid - 1;
    } else {
      EndPointEntry* e = gRegistry.sorted[mid];
      // Removing an entry again returns it without touching the grid a second time.
      if (e->row != kEndPointRemoved) {
        // Leaves the grid before the position is overwritten, while EntryPosition can still answer
        // the real one. Kind and number stay, so the sorted order holds for further removals.
        GrangeRemove(&gRegistry.grid, int32_t(e - gRegistry.entries));
        e->row = e->column = kEndPointRemoved;
      }
      return e;
    }
  }
  return nullptr;
}

void FreeEndPoints() {
  HeapFree(gRegistry.entries);
  HeapFree(gRegistry.sorted);
  GrangeFree(&gRegistry.grid);
  gRegistry = Registry{};
}

// Counts by walking the table, since removed entries keep their slots and stay in the table's
// count.
int32_t GetEndPointCount() {
  int32_t n = 0;
  for (int32_t i = 0; i < gRegistry.count; ++i) n += gRegistry.entries[i].row != kEndPointRemoved;
  return n;
}
int32_t GetEndPointTableCount() { return gRegistry.count; }
int32_t GetEndPointCapacity() { return gRegistry.capacity; }
const EndPointEntry* GetEndPointEntry(int32_t i) {
  QZ_CHECK(i >= 0 && i < gRegistry.count);
  return &gRegistry.entries[i];
}

}  // namespace quenz
