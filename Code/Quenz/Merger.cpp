#include "Quenz/Merger.h"

#include <cstring>

#include "Quenz/EngineAbort.h"
#include "Quenz/Grange.h"
#include "Quenz/Heapmem.h"

namespace quenz {
namespace {

constexpr int32_t kItemsPerGrowth = 5000;
constexpr int32_t kScratch = 3000;

struct Contact {
  int32_t partner;
  int32_t cost;
  int32_t* choosers;  // groups whose best partner this is, ended by -1
  int32_t queuePosition;
};

struct MergerState {
  void** items = nullptr;
  int32_t itemCount = 0;
  int32_t itemCapacity = 0;
  bool ownsItems = false;
  MergerGroup* groups = nullptr;
  int32_t live = 0;
  int32_t records = 0;
  int32_t* scratch = nullptr;
  GrangeIndex* grid = nullptr;
  Contact* contacts = nullptr;
  int32_t* queue = nullptr;
  int32_t top = 0;
  MergerPoint point = nullptr;
  MergerCost cost = nullptr;
  MergerBox box = nullptr;
};
MergerState gMerger;

PackedPoint GroupPosition(int32_t i) { return gMerger.point(&gMerger.groups[i]); }

int32_t CostAt(int32_t position) { return gMerger.contacts[gMerger.queue[position]].cost; }

void Place(int32_t position, int32_t group) {
  gMerger.queue[position] = group;
  gMerger.contacts[group].queuePosition = position;
}

void SiftUp(int32_t pos) {
  int32_t g = gMerger.queue[pos];
  int32_t c = gMerger.contacts[g].cost;
  while (pos > 1 && CostAt(pos / 2) >= c) {
    Place(pos, gMerger.queue[pos / 2]);
    pos /= 2;
  }
  Place(pos, g);
}

void SiftDown(int32_t pos) {
  int32_t g = gMerger.queue[pos];
  int32_t c = gMerger.contacts[g].cost;
  for (;;) {
    int32_t child = 2 * pos;
    if (child > gMerger.top) break;
    if (child + 1 <= gMerger.top && CostAt(child + 1) < CostAt(child)) ++child;
    if (CostAt(child) >= c) break;
    Place(pos, gMerger.queue[child]);
    pos = child;
  }
  Place(pos, g);
}

void QueueInsert(int32_t g) {
  Place(++gMerger.top, g);
  SiftUp(gMerger.top);
}

void QueueRemove(int32_t g) {
  int32_t pos = gMerger.contacts[g].queuePosition;
  if (pos < 1) return;
  int32_t oldCost = gMerger.contacts[g].cost;
  gMerger.contacts[g].queuePosition = -1;
  int32_t last = gMerger.queue[gMerger.top--];
  if (pos > gMerger.top) return;
  Place(pos, last);
  if (gMerger.contacts[last].cost > oldCost) SiftDown(pos); else SiftUp(pos);
}

int32_t QueuePop() {
  int32_t g = gMerger.queue[1];
  gMerger.contacts[g].queuePosition = -1;
  int32_t last = gMerger.queue[gMerger.top--];
  if (gMerger.top >= 1) {
    Place(1, last);
    SiftDown(1);
  }
  return g;
}

void SetContactCost(int32_t g, int32_t partner, int32_t cost) {
  Contact& c = gMerger.contacts[g];
  int32_t old = c.cost;
  c.partner = partner;
  c.cost = cost;
  if (c.queuePosition < 1) {
    QueueInsert(g);
  } else if (cost > old) {
    SiftDown(c.queuePosition);
  } else {
    SiftUp(c.queuePosition);
  }
}

void AddChooser(int32_t partner, int32_t g) {
  int32_t*& list = gMerger.contacts[partner].choosers;
  int32_t n = 0;
  if (list)
    for (; list[n] >= 0; ++n)
      if (list[n] == g) return;
  if (!list) QZ_ALLOC(HeapAlloc(list, 2 * 4));
  else QZ_ALLOC(HeapRealloc(list, (n + 2) * 4));
  list[n] = g;
  list[n + 1] = -1;
}

void ResetContact(int32_t g) {
  Contact& c = gMerger.contacts[g];
  c.partner = -1;
  c.cost = 0;
  HeapFree(c.choosers);
}

void FindPartner(int32_t i) {
  MergerGroup* gi = &gMerger.groups[i];
  Box b = gMerger.box(gi);
  int32_t n = GrangeQuery(&gMerger.grid, b.min, b.max, gMerger.scratch, kScratch);
  int32_t best = -1, bestCost = kMergeNever;
  for (int32_t k = 0; k < n; ++k) {
    int32_t j = gMerger.scratch[k];
    if (j == i) continue;
    int32_t c = gMerger.cost(gi, &gMerger.groups[j]);
    if (c < bestCost) {
      best = j;
      bestCost = c;
    }
  }
  if (best >= 0) AddChooser(best, i);
  SetContactCost(i, best, bestCost);
}

bool IsHead(int32_t g) { return gMerger.groups[g].tail != nullptr; }

// Joins b's chain into a's; with an order the two chains are merged as sorted lists.
void CombineChains(MergerGroup* a, MergerGroup* b, MergerOrder order) {
  if (!order) {
    a->tail->next = b;
    a->tail = b->tail;
    return;
  }
  QZ_CHECK(order(a->item, b->item) <= 0);
  MergerGroup* newTail = order(a->tail->item, b->tail->item) < 0 ? b->tail : a->tail;
  MergerGroup* current = a;
  MergerGroup* other = b;
  while (other) {
    MergerGroup* next = current->next;
    if (!next) {
      current->next = other;
      break;
    }
    if (order(next->item, other->item) >= 0) {
      current->next = other;
      current = other;
      other = next;
    } else {
      current = next;
    }
  }
  a->tail = newTail;
}

int32_t* CopyList(const int32_t* a, const int32_t* b) {
  int32_t na = 0, nb = 0;
  if (a) while (a[na] >= 0) ++na;
  if (b) while (b[nb] >= 0) ++nb;
  int32_t* out = nullptr;
  QZ_ALLOC(HeapAlloc(out, (na + nb + 1) * 4));
  int32_t n = 0;
  for (int32_t i = 0; i < na; ++i) out[n++] = a[i];
  for (int32_t i = 0; i < nb; ++i) {
    bool seen = false;
    for (int32_t k = 0; k < n && !seen; ++k) seen = out[k] == b[i];
    if (!seen) out[n++] = b[i];
  }
  out[n] = -1;
  return out;
}

}  // namespace

void MergerInit() {
  QZ_CHECK(gMerger.items == nullptr);
  QZ_BLOCK_ALLOC(HeapBlockAlloc(gMerger.items, kItemsPerGrowth * int32_t(sizeof(void*)), "infofields"));
  std::memset(gMerger.items, 0, kItemsPerGrowth * sizeof(void*));
  gMerger.itemCapacity = kItemsPerGrowth;
  gMerger.itemCount = 0;
  gMerger.ownsItems = false;
  if (!gMerger.scratch) QZ_ALLOC(HeapAlloc(gMerger.scratch, kScratch * 4));
}

void MergerAddItem(void* item) {
  QZ_CHECK(gMerger.items != nullptr);
  if (gMerger.itemCount == gMerger.itemCapacity) {
    int32_t bigger = gMerger.itemCapacity + kItemsPerGrowth;
    QZ_CHECK(bigger <= INT32_MAX / int32_t(sizeof(void*)));
    QZ_ALLOC(HeapResizeArray(gMerger.items, int32_t(sizeof(void*)), gMerger.itemCapacity, bigger));
    gMerger.itemCapacity = bigger;
  }
  gMerger.items[gMerger.itemCount++] = item;
}

void* MergerNewItem(int32_t size) {
  void* item = nullptr;
  QZ_ALLOC(HeapAllocZeroed(item, size));
  gMerger.ownsItems = true;
  MergerAddItem(item);
  return item;
}

void MergerPrepare(MergerCost cost, MergerPoint point, MergerBox box, int32_t cellWidth, int32_t cellHeight) {
  QZ_CHECK(cost && point && box && cellWidth > 0 && cellHeight > 0 && gMerger.items);
  gMerger.cost = cost;
  gMerger.point = point;
  gMerger.box = box;
  int32_t n = gMerger.itemCount;
  gMerger.live = gMerger.records = n;
  QZ_ALLOC(HeapAlloc(gMerger.groups, (n > 0 ? n : 1) * int32_t(sizeof(MergerGroup))));
  for (int32_t i = 0; i < n; ++i) gMerger.groups[i] = MergerGroup{gMerger.items[i], nullptr, &gMerger.groups[i]};
  HeapBlockFree(gMerger.items);
  gMerger.itemCount = 0;
  int32_t maxLow = 0, maxHigh = 0;
  for (int32_t i = 0; i < n; ++i) {
    PackedPoint p = point(&gMerger.groups[i]);
    QZ_CHECK(PointLow(p) >= 0 && PointHigh(p) >= 0);
    if (PointLow(p) > maxLow) maxLow = PointLow(p);
    if (PointHigh(p) > maxHigh) maxHigh = PointHigh(p);
  }
  GrangeCreate(&gMerger.grid, GroupPosition, cellWidth, cellHeight, maxLow + 1, maxHigh + 1);
  for (int32_t i = 0; i < n; ++i) GrangeInsert(&gMerger.grid, i);
  QZ_BLOCK_ALLOC(HeapBlockAlloc(gMerger.contacts, (n + 1) * int32_t(sizeof(Contact)), "contnbrs"));
  QZ_BLOCK_ALLOC(HeapBlockAlloc(gMerger.queue, (n + 1) * 4, "pqarray"));
  for (int32_t i = 0; i <= n; ++i) gMerger.contacts[i] = Contact{-1, 0, nullptr, -1};
  gMerger.contacts[n].cost = INT32_MIN;
  gMerger.queue[0] = n;
  gMerger.top = 0;
  for (int32_t i = 0; i < n; ++i) FindPartner(i);
}

int32_t MergerBestCost() { return gMerger.top >= 1 ? CostAt(1) : kMergeNever; }

void MergerJoinGroups(MergerCost cost, MergerJoin join, MergerBox box, MergerOrder order, int32_t stopCost) {
  QZ_CHECK(cost && join && box && gMerger.contacts);
  gMerger.cost = cost;
  gMerger.box = box;
  while (MergerBestCost() < stopCost) {
    int32_t a = QueuePop();
    QZ_CHECK(a >= 0 && a < gMerger.records);
    int32_t b = gMerger.contacts[a].partner;
    QZ_CHECK(b >= 0 && b < gMerger.records && IsHead(b));
    int32_t* noted = CopyList(gMerger.contacts[a].choosers, gMerger.contacts[b].choosers);
    ResetContact(a);
    GrangeRemove(&gMerger.grid, a);
    GrangeRemove(&gMerger.grid, b);
    MergerGroup* ga = &gMerger.groups[a];
    MergerGroup* gb = &gMerger.groups[b];
    join(ga, gb);
    CombineChains(ga, gb, order);
    gb->tail = nullptr;
    gMerger.live -= 1;
    GrangeInsert(&gMerger.grid, a);
    FindPartner(a);
    QueueRemove(b);
    ResetContact(b);
    for (int32_t k = 0; noted[k] >= 0; ++k) {
      int32_t g = noted[k];
      if (g == a || g == b || !IsHead(g)) continue;
      int32_t p = gMerger.contacts[g].partner;
      if (p == a || p == b) FindPartner(g);
    }
    HeapFree(noted);
  }
}

void MergerMergeItems(MergerCost cost, MergerJoin join, MergerPoint point, MergerBox box, MergerOrder order,
                      int32_t cellWidth, int32_t cellHeight, int32_t stopCost) {
  MergerPrepare(cost, point, box, cellWidth, cellHeight);
  MergerJoinGroups(cost, join, box, order, stopCost);
}

void MergerRefreshContacts(MergerCost cost, MergerBox box) {
  QZ_CHECK(cost && box && gMerger.contacts);
  gMerger.cost = cost;
  gMerger.box = box;
  for (int32_t i = 0; i < gMerger.records; ++i)
    if (IsHead(i)) FindPartner(i);
}

void MergerForEachGroup(void (*fn)(MergerGroup* group)) {
  QZ_CHECK(fn != nullptr);
  for (int32_t i = 0; i < gMerger.records; ++i)
    if (IsHead(i)) fn(&gMerger.groups[i]);
}

void MergerKeepGroups(bool (*predicate)(MergerGroup* group)) {
  QZ_CHECK(predicate != nullptr);
  for (int32_t i = 0; i < gMerger.records; ++i)
    if (IsHead(i) && !predicate(&gMerger.groups[i])) {
      gMerger.groups[i].tail = nullptr;
      gMerger.live -= 1;
    }
}

int32_t MergerGroupCount() {
  int32_t heads = 0;
  for (int32_t i = 0; i < gMerger.records; ++i) heads += IsHead(i) ? 1 : 0;
  QZ_CHECK(heads == gMerger.live);
  return heads;
}

int32_t MergerGroupSize(const MergerGroup* record) {
  int32_t n = 0;
  for (; record; record = record->next) ++n;
  return n;
}

void MergerFreeQueue() {
  if (gMerger.contacts)
    for (int32_t i = 0; i <= gMerger.records; ++i) HeapFree(gMerger.contacts[i].choosers);
  HeapBlockFree(gMerger.contacts);
  HeapBlockFree(gMerger.queue);
  gMerger.top = 0;
}

void MergerFree() {
  MergerFreeQueue();
  if (gMerger.ownsItems) {
    for (int32_t i = 0; i < gMerger.records; ++i) HeapFree(gMerger.groups[i].item);
    for (int32_t i = 0; i < gMerger.itemCount; ++i) HeapFree(gMerger.items[i]);
  }
  HeapFree(gMerger.groups);
  HeapFree(gMerger.scratch);
  HeapBlockFree(gMerger.items);
  GrangeFree(&gMerger.grid);
  gMerger = MergerState{};
}

int32_t MergerListGroups(int32_t* out) {
  QZ_CHECK(out != nullptr);
  int32_t n = 0;
  for (int32_t i = 0; i < gMerger.records; ++i)
    if (IsHead(i)) out[n++] = i;
  return n;
}

MergerGroup* MergerGetGroup(int32_t i) {
  QZ_CHECK(i >= 0 && i < gMerger.records);
  return &gMerger.groups[i];
}

void MergerDropGroup(int32_t i) {
  QZ_CHECK(i >= 0 && i < gMerger.records);
  // Lowering the live count too keeps MergerGroupCount consistent after a drop.
  if (IsHead(i)) gMerger.live -= 1;
  gMerger.groups[i].tail = nullptr;
}

}  // namespace quenz
