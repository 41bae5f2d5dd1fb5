// The end-point registry: the ends of the finders' line-like objects on a page-wide grid, so that
// the objects whose end of a kind lies in a box are found without scanning whole tables.
#pragma once
#include <cstdint>

#include "Mocgkey.h"

namespace quenz {

struct EndPointEntry {
  int32_t kind;    // end kind 0-11; only the low byte is compared
  int32_t number;  // the object's index in its finder's table
  int32_t row;     // 0x80000000 once removed
  int32_t column;  // 0x80000000 once removed
};
static_assert(sizeof(EndPointEntry) == 16);

constexpr int32_t kEndPointRemoved = INT32_MIN;
constexpr int32_t kEndPointGrowth = 2000;

void InitEndPoints();
// Row and column must lie on the page.
void AddEndPoint(int32_t kind, int32_t number, int32_t row, int32_t column);
// Corners packed with the row in the high half; the first inclusive, the second exclusive, the box
// clipped to the page. *out gets a heap array the caller frees (HeapFree) with the numbers of the
// objects found, in the grid's order; null when nothing is registered.
int32_t FindEndPoints(int32_t kind, int64_t firstCorner, int64_t secondCorner, int32_t** out);
// The entry, marked removed, or null when none was registered.
EndPointEntry* RemoveEndPoint(int32_t kind, int32_t number);
void SortEndPoints();
void FreeEndPoints();

// What the tests look at: live entries, all entries, the table's room, and entry i itself.
int32_t GetEndPointCount();
int32_t GetEndPointTableCount();
int32_t GetEndPointCapacity();
const EndPointEntry* GetEndPointEntry(int32_t i);

}  // namespace quenz
