// Ambiguity resolution over the object graph: keep rules that delete an object lacking what it
// needs, beliefs from an object's cost and its neighbours' support, and rounds of decisions that
// settle each conflict and competing pair of joints for the more believable side.
#pragma once
#include <cstdint>

#include "Mocgkey.h"
#include "mocgraph.h"

namespace quenz {

// Sweeps of the keep rules until one deletes nothing.
void ResolvePass(int32_t withObjects);
// Keep rules, then rounds of decisions until a round finds nothing to decide.
void ResolveAmbiguities(int32_t withObjects);
// Deletes (with their objects) the nodes believed below 0.5, then sweeps.
void DropUnlikelyObjects();
// Splits stems at straddling head pairs, shares chord stems, then the page's last resolution.
void RestructureStems();
void FreeAmbiguityState();
bool IsFinalMode();

double ObjectBelief(const MocgNode* node);
// The belief from a node's own cost and its kind's prior alone.
double BaseBelief(MocgKey key);

// The belief formulas.
double CostToBelief(double cost, double prior);
double Support(int32_t weight, double a, double b);
double Support2(int32_t w1, int32_t w2, double a, double b1, double b2);
double AreaPrior(double width, double height);
double KindPrior(MocgKey key);
int32_t GetObjectRecognitionCost(MocgKey key);

// Stem relations the doubtful-object step shares.
struct JoinedHead {
  int32_t head;
  int32_t labelAtNode;
  int32_t labelAtHead;
  int32_t weight;
};
constexpr int32_t kMaxJoinedHeads = 30;
// The heads joined (weight above 0) to a node, topmost first; answers their count.
int32_t ListJoinedHeads(MocgKey key, JoinedHead* out);
bool StemHasHeadPair(int32_t stem);
bool StemHasFreeEnd(int32_t stem);
bool IsStemUpward(int32_t stem, int32_t row);
bool StemReachesPastHeads(int32_t stem);

// The stem-and-head pairs the doubtful-object step records (grown as needed).
void AddStemHeadPair(MocgKey stem, MocgKey head);
int32_t GetStemHeadPairCount();
void GetStemHeadPair(int32_t i, MocgKey* stem, MocgKey* head);
void ReserveStemHeadPairs(int32_t count);

// What a round decides, for the tests: the candidates of the live graph as they stand.
struct AmbiguityCandidate {
  int32_t kind;  // 0 delete node, 1 remove the joint between node (a head) and second (a stem)
  MocgKey node;
  MocgKey second;
  double margin;
};
int32_t CollectCandidates(const AmbiguityCandidate** out);

}  // namespace quenz
