// The merger: agglomerative clustering of a finder's items. The finder describes with callbacks
// where a group lies, where its partners may be and what a join costs; the merger joins the
// cheapest pair again and again until the cheapest join costs at least the stop value.
#pragma once
#include <cstdint>

#include "Geometry.h"

namespace quenz {

struct MergerGroup {
  void* item;
  MergerGroup* next;  // the next member, null at the end of the chain
  MergerGroup* tail;  // the last member; non-null only in the record that heads a live group
};
static_assert(sizeof(MergerGroup) == 24);

constexpr int32_t kMergeNever = 2147483647;

using MergerCost = int32_t (*)(MergerGroup* a, MergerGroup* b);
using MergerPoint = PackedPoint (*)(MergerGroup* group);
using MergerBox = Box (*)(MergerGroup* group);
using MergerJoin = void (*)(MergerGroup* a, MergerGroup* b);
using MergerOrder = int32_t (*)(void* itemA, void* itemB);
// The low coordinate of the points from which no partner of the group costs less than bound.
using MergerReach = int32_t (*)(MergerGroup* group, int32_t bound);

void MergerInit();
void MergerAddItem(void* item);
// Makes room for count items at once, for a caller that knows how many it will add.
void MergerReserveItems(int32_t count);
void* MergerNewItem(int32_t size);
void MergerMergeItems(MergerCost cost, MergerJoin join, MergerPoint point, MergerBox box, MergerOrder order,
                      int32_t cellWidth, int32_t cellHeight, int32_t stopCost);
void MergerPrepare(MergerCost cost, MergerPoint point, MergerBox box, int32_t cellWidth, int32_t cellHeight);
void MergerJoinGroups(MergerCost cost, MergerJoin join, MergerBox box, MergerOrder order, int32_t stopCost);
void MergerRefreshContacts(MergerCost cost, MergerBox box);
void MergerForEachGroup(void (*fn)(MergerGroup* group));
void MergerKeepGroups(bool (*predicate)(MergerGroup* group));
int32_t MergerGroupCount();
int32_t MergerGroupSize(const MergerGroup* record);
int32_t MergerBestCost();
// While a group's best partner is searched, the cost a join must come under to replace the best
// one found so far (kMergeNever before the first), so a cost callback may answer any value not
// below this bound for a join it knows to cost at least that much.
int32_t MergerSearchBound();
// With a reach, a search passes by the partners it rules out, and in the grid's order (cell column
// by cell column) stops where they begin. It holds until MergerFree.
void MergerSetReach(MergerReach reach);
void MergerFree();
void MergerFreeQueue();
int32_t MergerListGroups(int32_t* out);
MergerGroup* MergerGetGroup(int32_t i);
void MergerDropGroup(int32_t i);

}  // namespace quenz
