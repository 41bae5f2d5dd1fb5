/*
 * Keeps the graph as one table of nodes, whose edge entries name their neighbours by table index.
 * Deleting a node only marks it, so the indices of the others stay valid while the table grows or
 * is copied. Lookups by key go through a separate index in key order, which is brought up to date
 * at the first lookup or walk after a node was added. An edge is two entries, one at either end
 * with its own label. One saved copy of the nodes can be taken, and putting it back uses it up.
 */
#include "Quenz/mocgraph.h"

#include <algorithm>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"
#include "Quenz/Fxdszsym.h"
#include "Quenz/Heapmem.h"
#include "Quenz/StandIns.h"
#include "Quenz/TextReaderLink.h"
#include "Quenz/findbarl.h"
#include "Quenz/smooth.h"

namespace quenz {
namespace {

struct Graph {
  MocgNode* nodes = nullptr;
  int32_t count = 0;
  // Room of both nodes and index, which grow together, so one number has to stay true for the two
  // arrays.
  int32_t capacity = 0;
  int32_t* index = nullptr;  // node indices, in key order once sorted
  bool sorted = false;
  // The nodes from the first on that the index holds in key order while nodes are only added after
  // them: a new sort places the added ones among them.
  int32_t sortedCount = 0;
  std::vector<int32_t> added;  // the added nodes' indices, while they are placed
  // While sorted, the index's keys in its order (KeyOrder): a lookup's halving reads one table
  // instead of the index and a node at every step. A node's key never changes.
  std::vector<int64_t> order;
  // Non-null means that a copy is waiting to be restored.
  MocgNode* savedNodes = nullptr;
  int32_t savedCount = 0;
};
Graph gGraph;

// The table keeps room for two nodes past the count.
void MakeRoom() {
  int32_t want = gGraph.count + 2;
  if (gGraph.capacity >= want) return;
  int32_t room = gGraph.capacity;
  while (room < want) room += kMocgGrowth;
  QZ_CHECK(room <= INT32_MAX / int32_t(sizeof(MocgNode)));
  if (!gGraph.nodes) {
    QZ_ALLOC(HeapAllocZeroed(gGraph.nodes, room * int32_t(sizeof(MocgNode))));
    QZ_ALLOC(HeapAllocZeroed(gGraph.index, room * int32_t(sizeof(int32_t))));
  } else {
    // Resizing may move the table, so a MocgNode pointer must not be kept across MocgAddNode. A
    // table index can be.
    QZ_ALLOC(HeapResizeArray(gGraph.nodes, int32_t(sizeof(MocgNode)), gGraph.capacity, room));
    QZ_ALLOC(HeapResizeArray(gGraph.index, int32_t(sizeof(int32_t)), gGraph.capacity, room));
  }
  gGraph.capacity = room;
}

// The sort callback receives only two items of the index, so it reaches the nodes' keys through
// gGraph.
int CompareIndexed(const void* a, const void* b) {
  return CompareMocgKeys(gGraph.nodes[*static_cast<const int32_t*>(a)].key,
                         gGraph.nodes[*static_cast<const int32_t*>(b)].key);
}

// A key's place in the order of CompareMocgKeys (kind, then number, both signed) as one number.
int64_t KeyOrder(MocgKey key) {
  // Adding 2^31 makes the number's part run from 0 to 2^32 - 1, so it never spills into the next
  // kind. Kind 1 with the largest number gives 8589934591, and kind 2 with the smallest gives
  // 8589934592.
  return int64_t(MocgKeyKind(key)) * (int64_t(1) << 32) + (int64_t(MocgKeyNumber(key)) + (int64_t(1) << 31));
}

// The index lists the nodes in key order, equal keys in the order they were added (the index the
// sort starts from is in that order, and the sort keeps the order of equals). Nodes added since
// the last sort are sorted alone and merged in, which gives the same index.
void SortIndex() {
  if (gGraph.sorted) return;
  // More sorted entries than nodes cannot be a valid start for merging, so everything is sorted
  // again.
  if (gGraph.sortedCount > gGraph.count) gGraph.sortedCount = 0;
  const int32_t from = gGraph.sortedCount;
  std::vector<int64_t>& order = gGraph.order;
  order.resize(size_t(gGraph.count));
  if (from == 0) {
    for (int32_t i = 0; i < gGraph.count; ++i) gGraph.index[i] = i;
    SortItems(gGraph.index, size_t(gGraph.count), sizeof(int32_t), CompareIndexed);
    for (int32_t k = 0; k < gGraph.count; ++k) order[size_t(k)] = KeyOrder(gGraph.nodes[gGraph.index[k]].key);
  } else {
    std::vector<int32_t>& added = gGraph.added;
    added.resize(size_t(gGraph.count - from));
    for (int32_t i = from; i < gGraph.count; ++i) added[size_t(i - from)] = i;
    auto before = [](int32_t a, int32_t b) { return KeyOrder(gGraph.nodes[a].key) < KeyOrder(gGraph.nodes[b].key); };
    std::stable_sort(added.begin(), added.end(), before);
    // Merged from the back, the sorted nodes' entries (and their keys) move up into their places.
    int32_t* index = gGraph.index;
    int32_t a = from - 1, b = int32_t(added.size()) - 1;
    // With keys 10 and 30 sorted and 20 added, 30 moves to the last place, 20 goes into the middle
    // and the loop ends, as 10 already stands where it belongs. Filling from the back means that
    // no old entry is overwritten before it has moved.
    for (int32_t out = gGraph.count - 1; b >= 0; --out) {
      const int64_t next = KeyOrder(gGraph.nodes[added[size_t(b)]].key);
      // The strict comparison puts an added node behind older ones with the same key, as a full
      // sort would.
      if (a >= 0 && next < order[size_t(a)]) {
        order[size_t(out)] = order[size_t(a)];
        index[out] = index[a--];
      } else {
        order[size_t(out)] = next;
        index[out] = added[size_t(b--)];
      }
    }
  }
  gGraph.sortedCount = gGraph.count;
  gGraph.sorted = true;
}

// The node's index, or -1.
int32_t Lookup(MocgKey key) {
  if (gGraph.count == 0) return -1;
  SortIndex();
  const int64_t wanted = KeyOrder(key);
  int32_t lo = 0, hi = gGraph.count - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const int64_t at = gGraph.order[size_t(mid)];
    // Among equal keys this is the one the halving meets first, not necessarily the first added.
    // Deleted nodes are found as well.
    if (at == wanted) return gGraph.index[mid];
    if (at < wanted) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

int32_t IndexOf(const MocgNode* node) {
  QZ_CHECK(node != nullptr && gGraph.nodes != nullptr);
  int64_t i = node - gGraph.nodes;
  QZ_CHECK(i >= 0 && i < gGraph.count);
  return int32_t(i);
}

bool HasEntryFor(const MocgNode& n, int32_t other) {
  for (int32_t i = 0; i < n.edgeCount; ++i)
    if (n.edges[i].neighbour == other) return true;
  return false;
}

// The array grows by one entry per call. The label is stored in 16 bits, which is why the queries
// cast the label they look for in the same way before comparing.
void AppendEntry(MocgNode& n, int32_t other, int32_t label, int32_t weight) {
  if (!n.edges) {
    QZ_ALLOC(HeapAlloc(n.edges, int32_t(sizeof(MocgEdge))));
  } else {
    QZ_CHECK(n.edgeCount < INT32_MAX / int32_t(sizeof(MocgEdge)) - 1);
    QZ_ALLOC(HeapResizeArray(n.edges, int32_t(sizeof(MocgEdge)), n.edgeCount, n.edgeCount + 1));
  }
  n.edges[n.edgeCount++] = MocgEdge{other, int16_t(label), weight};
}

// Drops every entry of n that points to other; later entries move down.
void DropEntriesTo(MocgNode& n, int32_t other) {
  int32_t kept = 0;
  for (int32_t i = 0; i < n.edgeCount; ++i)
    if (n.edges[i].neighbour != other) n.edges[kept++] = n.edges[i];
  n.edgeCount = kept;
}

const MocgEdge& Entry(const MocgNode* node, int32_t i) {
  QZ_CHECK(node != nullptr && i >= 0 && i < node->edgeCount);
  return node->edges[i];
}

// Copies count nodes with fresh edge arrays into a table of the given room.
MocgNode* CopyNodes(const MocgNode* from, int32_t count, int32_t room) {
  MocgNode* to = nullptr;
  // Room for at least one node is requested, so that a copy of an empty graph is still non-null
  // and counts as saved.
  QZ_ALLOC(HeapAllocZeroed(to, (room > 0 ? room : 1) * int32_t(sizeof(MocgNode))));
  for (int32_t i = 0; i < count; ++i) {
    to[i] = from[i];
    // The struct copy above also took over the source's edge pointer. It is cleared so that the
    // two tables never share an edge array, which FreeNodes would release twice. The neighbours
    // are table indices and need no translation.
    to[i].edges = nullptr;
    if (from[i].edgeCount > 0) {
      QZ_ALLOC(HeapAlloc(to[i].edges, from[i].edgeCount * int32_t(sizeof(MocgEdge))));
      for (int32_t k = 0; k < from[i].edgeCount; ++k) to[i].edges[k] = from[i].edges[k];
    }
  }
  return to;
}

// The edge arrays go first, because the table holds the pointers to them. The count must be that
// of this table, not of the other one.
void FreeNodes(MocgNode*& nodes, int32_t count) {
  if (nodes)
    for (int32_t i = 0; i < count; ++i) HeapFree(nodes[i].edges);
  HeapFree(nodes);
}

void DeleteObject(MocgKey key) {
  int32_t n = MocgKeyNumber(key), kind = MocgKeyKind(key);
  switch (kind) {
    case kKindStem: RemoveStemEndPoints(n); return;
    case kKindHead: RemoveHeadEndPoints(n); return;
    case kKindBeam: RemoveBeamEndPoints(n); return;
    case kKindSlur: RemoveSlurEndPoints(n); return;
    case kKindBarline: RemoveBarlineEndPoints(n); return;
    case kKindLedger: RemoveLedgerEndPoints(n); return;
    case kKindTextWord: MarkTextWordUnused(n); return;
    case kKindLyricWord: MarkLyricWordUnused(n); return;
  }
  QZ_CHECK(IsFixedSizeSymbolClass(kind));
  DeleteFixedSizeSymbol(n);
}

}  // namespace

void MocgAddNode(MocgKey key) {
  QZ_CHECK(MocgKeyKind(key) >= 0);
  MakeRoom();
  // No test is made for a key that is already present; a second node with the same key is simply
  // added. The node starts without edges and with its marks cleared.
  gGraph.nodes[gGraph.count] = MocgNode{key, nullptr, 0, 0, 0, 0};
  gGraph.count += 1;
  gGraph.sorted = false;
}

// An entry that already exists keeps its label and weight, so adding the same edge again changes
// nothing. For an edge from a node to itself, the second test finds the entry just made, and one
// entry with labelA remains.
void MocgAddEdge(MocgKey a, int32_t labelA, MocgKey b, int32_t labelB, int32_t weight) {
  int32_t ia = IndexOf(MocgFindNode(a)), ib = IndexOf(MocgFindNode(b));
  if (!HasEntryFor(gGraph.nodes[ia], ib)) AppendEntry(gGraph.nodes[ia], ib, labelA, weight);
  if (!HasEntryFor(gGraph.nodes[ib], ia)) AppendEntry(gGraph.nodes[ib], ia, labelB, weight);
}

MocgNode* MocgFindNode(MocgKey key) {
  int32_t i = Lookup(key);
  QZ_CHECK(i >= 0);
  return &gGraph.nodes[i];
}

bool MocgHasNode(MocgKey key) { return Lookup(key) >= 0; }

void MocgSave() {
  // There is room for one copy only: a second save must wait until MocgRestore has used up the
  // first.
  QZ_CHECK(gGraph.savedNodes == nullptr);
  gGraph.savedNodes = CopyNodes(gGraph.nodes, gGraph.count, gGraph.count);
  gGraph.savedCount = gGraph.count;
  EngineYield();
}

// Puts the saved nodes and edges back and drops nodes added since. Only the graph is copied, so
// what DeleteObject did to the objects themselves is not part of it. Node pointers taken earlier
// are invalid afterwards.
void MocgRestore() {
  QZ_CHECK(gGraph.savedNodes != nullptr);
  FreeNodes(gGraph.nodes, gGraph.count);
  QZ_CHECK(gGraph.nodes == nullptr);
  // The copy gets the current capacity, not the saved count, because the index array keeps its
  // size and MakeRoom judges both by this one number.
  gGraph.nodes = CopyNodes(gGraph.savedNodes, gGraph.savedCount, gGraph.capacity);
  gGraph.count = gGraph.savedCount;
  // The index may hold nodes added since the copy was saved.
  gGraph.sorted = false;
  gGraph.sortedCount = 0;
  FreeNodes(gGraph.savedNodes, gGraph.savedCount);
  gGraph.savedCount = 0;
  EngineYield();
}

void MocgDeleteNode(MocgKey key, bool withObject) {
  MocgNode* node = MocgFindNode(key);
  // A second deletion ends here, so the object behind the key is not removed twice.
  if (node->deleted) return;
  int32_t self = IndexOf(node);
  // The node's own entries lead to the neighbours that point back at it. An entry to itself is
  // skipped, because dropping it would shift the very list being walked. The node's own list stays
  // as it is until MocgReviveNode clears it.
  for (int32_t i = 0; i < node->edgeCount; ++i)
    if (node->edges[i].neighbour != self) DropEntriesTo(gGraph.nodes[node->edges[i].neighbour], self);
  if (withObject) DeleteObject(key);
  gGraph.nodes[self].deleted = 1;
}

// The node returns without edges, since its neighbours dropped theirs at deletion; the caller has
// to add them again. An object removed along with the node is not brought back.
void MocgReviveNode(MocgKey key) {
  MocgNode* node = MocgFindNode(key);
  if (!node->deleted) return;
  HeapFree(node->edges);
  node->edges = nullptr;
  node->edgeCount = 0;
  node->deleted = 0;
}

void MocgRemoveEdge(MocgKey a, MocgKey b) {
  int32_t ia = IndexOf(MocgFindNode(a)), ib = IndexOf(MocgFindNode(b));
  DropEntriesTo(gGraph.nodes[ia], ib);
  DropEntriesTo(gGraph.nodes[ib], ia);
}

// Visits live nodes in key order but returns the count of all nodes, deleted ones included. The
// callback may delete nodes, as that leaves the index alone, but must not add any: the loop reads
// the count afresh, and new nodes have no place in the index yet.
int32_t MocgForEachNode(void (*fn)(MocgNode* node, void* context), void* context) {
  QZ_CHECK(fn != nullptr);
  if (gGraph.count == 0) return 0;
  SortIndex();
  for (int32_t k = 0; k < gGraph.count; ++k) {
    MocgNode* node = &gGraph.nodes[gGraph.index[k]];
    if (!node->deleted) fn(node, context);
  }
  return gGraph.count;
}

int32_t MocgLiveNodeCount() {
  int32_t n = 0;
  for (int32_t i = 0; i < gGraph.count; ++i) n += gGraph.nodes[i].deleted == 0;
  return n;
}
int32_t MocgNodeCount() { return gGraph.count; }

MocgKey MocgNodeKey(const MocgNode* node) { return gGraph.nodes[IndexOf(node)].key; }
int32_t MocgEdgeCount(const MocgNode* node) { return gGraph.nodes[IndexOf(node)].edgeCount; }
MocgNode* MocgNeighbour(const MocgNode* node, int32_t i) { return &gGraph.nodes[Entry(node, i).neighbour]; }
int32_t MocgEdgeWeight(const MocgNode* node, int32_t i) { return Entry(node, i).weight; }
int32_t MocgEdgeLabel(const MocgNode* node, int32_t i) { return Entry(node, i).label; }

// Gives -1 when a has no entry for b.
int32_t MocgEdgeWeightTo(const MocgNode* a, const MocgNode* b) {
  int32_t ib = IndexOf(b), w = -1;
  for (int32_t i = 0; i < a->edgeCount; ++i)
    if (a->edges[i].neighbour == ib) w = a->edges[i].weight;
  return w;
}

// Reads the label at the far end of entry i. The edge must exist in both directions, as
// MocgAddEdge leaves it; without a matching entry the engine aborts.
int32_t MocgReverseEdgeLabel(const MocgNode* node, int32_t i) {
  int32_t self = IndexOf(node);
  const MocgNode& other = gGraph.nodes[Entry(node, i).neighbour];
  for (int32_t k = 0; k < other.edgeCount; ++k)
    if (other.edges[k].neighbour == self) return other.edges[k].label;
  EngineAbort(__FILE__, __LINE__);
}

// The smallest positive weight wins, and the earlier entry on a tie: of weights 0, 7, 3 and 3 the
// third entry is taken. Entries of weight 0 or less are passed over. The result is the neighbour's
// number without its kind.
int32_t MocgBestNeighbour(MocgKey key, int32_t kind, int32_t label) {
  const MocgNode* node = MocgFindNode(key);
  int32_t best = -1, bestWeight = 0;
  for (int32_t i = 0; i < node->edgeCount; ++i) {
    const MocgEdge& e = node->edges[i];
    if (e.weight <= 0) continue;
    MocgKey other = gGraph.nodes[e.neighbour].key;
    if (MocgKeyKind(other) != kind) continue;
    if (label != kAnyLabel && e.label != int16_t(label)) continue;
    if (best < 0 || e.weight < bestWeight) best = MocgKeyNumber(other), bestWeight = e.weight;
  }
  return best;
}

// Numbers come in entry order, not by weight, and the list stops silently at maximum. A result
// equal to maximum can therefore mean that there were more. With a maximum of 0 or less, out may
// be null.
int32_t MocgListNeighbours(MocgKey key, int32_t kind, int32_t label, int32_t* out, int32_t maximum) {
  QZ_CHECK(out != nullptr || maximum <= 0);
  const MocgNode* node = MocgFindNode(key);
  int32_t n = 0;
  for (int32_t i = 0; i < node->edgeCount && n < maximum; ++i) {
    const MocgEdge& e = node->edges[i];
    if (e.weight <= 0) continue;
    MocgKey other = gGraph.nodes[e.neighbour].key;
    if (MocgKeyKind(other) != kind) continue;
    if (label != kAnyLabel && e.label != int16_t(label)) continue;
    out[n++] = MocgKeyNumber(other);
  }
  return n;
}

// Weighs neighbours as MocgBestNeighbour does, but the callback chooses among them and the whole
// key is returned, since the kind is not known beforehand. The label passed on is the one in this
// node's entry.
MocgKey MocgBestNeighbourWhere(MocgKey key, bool (*accept)(MocgKey neighbour, int32_t label)) {
  QZ_CHECK(accept != nullptr);
  const MocgNode* node = MocgFindNode(key);
  MocgKey best = kNoMocgKey;
  int32_t bestWeight = 0;
  for (int32_t i = 0; i < node->edgeCount; ++i) {
    const MocgEdge& e = node->edges[i];
    if (e.weight <= 0) continue;
    MocgKey other = gGraph.nodes[e.neighbour].key;
    if (!accept(other, e.label)) continue;
    if (best == kNoMocgKey || e.weight < bestWeight) best = other, bestWeight = e.weight;
  }
  return best;
}

void MocgSetDoubtful(MocgNode* node) { gGraph.nodes[IndexOf(node)].doubtful = 1; }
void MocgClearDoubtful(MocgNode* node) { gGraph.nodes[IndexOf(node)].doubtful = 0; }
bool MocgIsDoubtful(const MocgNode* node) { return gGraph.nodes[IndexOf(node)].doubtful != 0; }
void MocgSetVisited(MocgNode* node) { gGraph.nodes[IndexOf(node)].visited = 1; }
void MocgClearVisited(MocgNode* node) { gGraph.nodes[IndexOf(node)].visited = 0; }
bool MocgIsVisited(const MocgNode* node) { return gGraph.nodes[IndexOf(node)].visited != 0; }
// Deleted nodes are cleared too, so one revived later does not carry an old mark.
void MocgClearAllVisited() {
  for (int32_t i = 0; i < gGraph.count; ++i) gGraph.nodes[i].visited = 0;
}

void MocgFree() {
  FreeNodes(gGraph.nodes, gGraph.count);
  FreeNodes(gGraph.savedNodes, gGraph.savedCount);
  HeapFree(gGraph.index);
  // Resetting the whole struct also clears the counts, the capacity and the sort state, so the
  // next MocgAddNode allocates from the start.
  gGraph = Graph{};
}

}  // namespace quenz
