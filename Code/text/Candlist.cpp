/*
 * Keeps the classifier's candidate lists for the cells of a text line in a hash table with linear
 * probing, so that a pair of cut indexes is drawn and classified once. ClassifyCharCell fills a
 * slot through the registered renderer; the lookups hand out that stored list or null, and the
 * cost functions turn its entries into scaled costs, log probabilities and weights. The renderer
 * must be set before the first new cell, and the cost factor before costs are read.
 */
#include "text/Candlist.h"

#include <cstring>

#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "text/Posnscal.h"

namespace {

CharCandidateList* gSlots[kCharCacheSlots] = {};
int32_t gEntryCount = 0;
int32_t gCostFactor = 0;
CellRenderer gRenderer = nullptr;

constexpr int32_t kCostPoints[14] = {0, 3000, 4500, 6000, 7500, 9000, 10500, 12000, 13500, 15000, 18000, 24000, 36000, 72000};
constexpr int32_t kNegLogProb[14] = {10, 46, 97, 199, 390, 710, 1178, 1775, 2460, 3197, 4736, 7877, 14178, 58289};
// Each weight is close to 1024 x exp(-n / 1024) for the entry n at the same place in kNegLogProb:
// 46 gives 979, 710 gives 512. The two tables must change together.
constexpr int32_t kWeights[14] = {1014, 979, 931, 843, 700, 512, 324, 181, 93, 45, 10, 0, 0, 0};

// The slot that holds the key, or the empty slot where its probe ends.
int32_t ProbeSlot(int32_t key) {
  // The probe ends only at a match or an empty slot, so one slot at least must stay empty. Key
  // 1235 starts at slot 211 (1235 - 1024) and moves on to 212 when another key holds 211.
  int32_t slot = int32_t(uint32_t(key) % kCharCacheSlots);
  while (gSlots[slot] && gSlots[slot]->cellKey != key) slot = (slot + 1) % kCharCacheSlots;
  return slot;
}

CharCandidateList* CachedCell(const CharCutList& cutList, int32_t i) {
  QZ_CHECK(i >= 0 && i < cutList.count);
  return FindCachedCandidates(cutList.cuts[i], cutList.cuts[i + 1]);
}

// The cost of a character in a cell; a cell never classified, or a list without the character,
// stops the engine. An empty list answers emptyCost.
int32_t CharCost(const CharCutList& cutList, int32_t i, uint8_t character, int32_t emptyCost) {
  const CharCandidateList* list = CachedCell(cutList, i);
  QZ_CHECK(list != nullptr);
  if (list->count == 0) return emptyCost;
  int32_t k = 0;
  while (k < list->count && list->code[k] != character) ++k;
  QZ_CHECK(k < list->count);
  return GetCandidateCost(list, k);
}

}  // namespace

void SetCellRenderer(CellRenderer renderer) { gRenderer = renderer; }

// Cuts 2 and 5 give 2 x 103 + 5 = 211. Keys are distinct as long as the second cut stays within 0
// to 102.
int32_t CharCellKey(int32_t firstCut, int32_t secondCut) { return firstCut * 103 + secondCut; }

int32_t ResetCharCache() {
  gEntryCount = 0;
  return 0;
}

int32_t ClassifyCharCell(const CharCutList& cutList, int32_t i) {
  // The limit is tested before the lookup, so a full cache answers -1 even for a known cell.
  if (gEntryCount > kCharCacheMaxLists - 1) return -1;
  QZ_CHECK(i >= 0 && i < cutList.count);
  int32_t key = CharCellKey(cutList.cuts[i], cutList.cuts[i + 1]);
  int32_t slot = ProbeSlot(key);
  if (gSlots[slot]) return 0;
  QZ_ALLOC(quenz::HeapAllocZeroed(gSlots[slot], int32_t(sizeof(CharCandidateList))));
  CharCandidateList* list = gSlots[slot];
  // Until the key is stored the slot must not match a probe for key 0.
  list->cellKey = key;
  CellImage cell{};
  QZ_CHECK(gRenderer != nullptr);
  gRenderer(cutList, i, cell);
  int32_t width = cell.box[3] - cell.box[2], height = cell.box[1] - cell.box[0];
  CharCandidateList work{};
  if (cell.image)
    ClassifyCharImage(&work, cell.image, width, height);
  else
    work.count = 0;
  // The copy overwrites the whole list, so the box and the key have to be written after it.
  std::memcpy(list, &work, sizeof work);
  std::memcpy(list->box, cell.box, sizeof list->box);
  list->cellKey = key;
  // A cell classified before the scale is ready keeps its costs as they are: a later call finds
  // the key and returns 0.
  if (IsPosnScaleReady()) RescoreCellCandidates(list);
  ++gEntryCount;
  return 1;
}

CharCandidateList* GetCellCandidates(const CharCutList& cutList, int32_t i) { return CachedCell(cutList, i); }

CharCandidateList* FindCachedCandidates(int32_t firstCut, int32_t secondCut) {
  return gSlots[ProbeSlot(CharCellKey(firstCut, secondCut))];
}

void SetCandidateCostScale(int32_t value) { gCostFactor = quenz::ClampToRange(6, value, 25); }
int32_t GetCandidateCostScale() { return gCostFactor; }
int32_t ScaleCandidateCost(int32_t x) { return x * gCostFactor; }

int32_t GetCandidateCost(const CharCandidateList* list, int32_t k) {
  // The cap applies before scaling: with factor 10, a sum of 3500 costs 30720.
  int32_t sum = list->matchCost[k] + list->fitCost[k] - list->bias[k];
  return ScaleCandidateCost(sum < 3072 ? sum : 3072);
}

int32_t GetCharCostInCell(const CharCutList& cutList, int32_t i, uint8_t character) {
  return CharCost(cutList, i, character, ScaleCandidateCost(3072));
}

int32_t GetCharNegLogProbInCell(const CharCutList& cutList, int32_t i, uint8_t character) {
  return CostToNegLogProb(CharCost(cutList, i, character, 96000));
}

// Entry 0 is taken as the best, so the list must have its cheapest candidate first. A cell never
// classified answers -1; an empty list takes the last table point, 72000.
int32_t GetBestNegLogProb(int32_t firstCut, int32_t secondCut) {
  const CharCandidateList* list = FindCachedCandidates(firstCut, secondCut);
  if (!list) return -1;
  if (list->count == 0) return CostToNegLogProb(72000);
  return CostToNegLogProb(GetCandidateCost(list, 0));
}

int32_t CostToNegLogProb(int32_t cost) {
  QZ_CHECK(cost >= 0);
  return quenz::InterpolateTable(kCostPoints, kNegLogProb, 14, cost);
}

int32_t CostToCandidateWeight(int32_t cost) {
  QZ_CHECK(cost >= 0);
  return quenz::InterpolateTable(kCostPoints, kWeights, 14, cost);
}

void FreeCharCache() {
  for (CharCandidateList*& slot : gSlots) quenz::HeapFree(slot);
  gCostFactor = 0;
  gEntryCount = 0;
}

int32_t GetCharCacheCount() { return gEntryCount; }
