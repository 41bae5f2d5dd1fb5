// The connected-component table: the page's black pixels grouped into 8-connected components,
// each with its box and its pixels; thin fragments folded into their containers, stepped
// components split into their steps, and sorting by position.
#pragma once
#include <cstdint>

#include "Bitstrea.h"
#include "Geometry.h"

namespace quenz {

constexpr int32_t kComponentLive = -1;
constexpr int32_t kComponentDeleted = -2;

struct ComponentRecord {
  BitMatrix matrix;  // top, left, rows (height), columns (width), bits (owned)
  int32_t status;    // kComponentLive or kComponentDeleted
  int32_t label;     // the index the record was created at
};
static_assert(sizeof(ComponentRecord) == 32);

using ComponentPredicate = bool (*)(const ComponentRecord* record);

void InitComponents();
// Labels the page into the table and clears every labelled pixel; components wider, higher or of
// more runs than the limits (run limit at most 2000) are cleared but not recorded.
void LabelComponents(int32_t maxWidth, int32_t maxHeight, int32_t runLimit);
int32_t GetComponentCount();
void GetComponent(int32_t i, ComponentRecord* record);
// (top, left) and (top + height, left + width), row in the high half.
Box GetComponentBox(int32_t i);
void AbsorbComponents(ComponentPredicate predicate);
void FilterComponents(ComponentPredicate predicate);
void SplitSteppedComponents();
void CompactComponents();
void FreeComponentTable();
void FreeComponents();

// A component at most a tenth of the page interline high or wide.
bool IsThinFragment(const ComponentRecord* record);

// The pieces of the step splitting, for the tests.
struct ComponentSteps {
  int32_t count;
  int32_t positions[4];
};
// bytes: the component's pixels, one byte each; the stave gives the interline and positions.
ComponentSteps FindComponentSteps(const uint8_t* bytes, const BitMatrix& m, int32_t stave);

}  // namespace quenz
