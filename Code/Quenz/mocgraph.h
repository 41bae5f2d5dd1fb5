// The object graph: one node per object still considered on the page, keyed by its MocgKey, and
// one undirected edge per pair that joins (a cost and a role at each end) or excludes each other
// (a conflict), with a saved copy for trial changes and the best-neighbour queries.
#pragma once
#include <cstdint>

#include "Mocgkey.h"

namespace quenz {

struct MocgEdge {
  int32_t neighbour;  // node index
  int16_t label;      // the joint's role at this node; -1 for a conflict
  int32_t weight;     // 10-1024 for a joint, -1 for a conflict
};

struct MocgNode {
  MocgKey key;
  MocgEdge* edges;  // engine heap array, null without edges
  int32_t edgeCount;
  uint8_t doubtful;
  uint8_t visited;
  uint8_t deleted;
};

constexpr int32_t kMocgGrowth = 1000;
constexpr int32_t kAnyLabel = 999;

void MocgAddNode(MocgKey key);
void MocgAddEdge(MocgKey a, int32_t labelA, MocgKey b, int32_t labelB, int32_t weight);
MocgNode* MocgFindNode(MocgKey key);
// Whether the graph holds a node for the key (no abort when it does not).
bool MocgHasNode(MocgKey key);
void MocgSave();
void MocgRestore();
void MocgDeleteNode(MocgKey key, bool withObject);
// Brings a deleted node back without edges (its neighbours forgot it when it was deleted); its
// object must be put back by its own table.
void MocgReviveNode(MocgKey key);
void MocgRemoveEdge(MocgKey a, MocgKey b);
int32_t MocgForEachNode(void (*fn)(MocgNode* node, void* context), void* context);
int32_t MocgLiveNodeCount();
int32_t MocgNodeCount();
MocgKey MocgNodeKey(const MocgNode* node);
int32_t MocgEdgeCount(const MocgNode* node);
MocgNode* MocgNeighbour(const MocgNode* node, int32_t i);
int32_t MocgEdgeWeight(const MocgNode* node, int32_t i);
int32_t MocgEdgeWeightTo(const MocgNode* a, const MocgNode* b);
int32_t MocgEdgeLabel(const MocgNode* node, int32_t i);
int32_t MocgReverseEdgeLabel(const MocgNode* node, int32_t i);
int32_t MocgBestNeighbour(MocgKey key, int32_t kind, int32_t label);
int32_t MocgListNeighbours(MocgKey key, int32_t kind, int32_t label, int32_t* out, int32_t maximum);
MocgKey MocgBestNeighbourWhere(MocgKey key, bool (*accept)(MocgKey neighbour, int32_t label));
void MocgSetDoubtful(MocgNode* node);
void MocgClearDoubtful(MocgNode* node);
bool MocgIsDoubtful(const MocgNode* node);
void MocgSetVisited(MocgNode* node);
void MocgClearVisited(MocgNode* node);
bool MocgIsVisited(const MocgNode* node);
void MocgClearAllVisited();
void MocgFree();

}  // namespace quenz
