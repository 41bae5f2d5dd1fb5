// The engine text reader's character candidate cache: every cell of a text line (the run of
// segments between two cut indexes) classified at most once and kept under its key; the candidate
// cost factor and the tables that turn a scaled cost into a negative log probability and a weight.
#pragma once
#include <cstdint>

#include "text/LetterClassifier.h"

constexpr int32_t kCharCacheSlots = 1024;
constexpr int32_t kCharCacheMaxLists = 800;

// The cells of one reading of a line: cell i lies between cuts[i] and cuts[i + 1].
struct CharCutList {
  int32_t count;
  const int16_t* cuts;  // count + 1 cut indexes
};

// What the line reader draws for a cell: its box (top, bottom, left, right) and, when the box fits
// the classifier, its image (width = right - left, height = bottom - top; null when too large).
struct CellImage {
  int32_t box[4];
  const uint8_t* image;
};
using CellRenderer = void (*)(const CharCutList& cutList, int32_t i, CellImage& out);
void SetCellRenderer(CellRenderer renderer);

int32_t CharCellKey(int32_t firstCut, int32_t secondCut);
int32_t ResetCharCache();
int32_t ClassifyCharCell(const CharCutList& cutList, int32_t i);  // -1 full, 0 known, 1 added
CharCandidateList* GetCellCandidates(const CharCutList& cutList, int32_t i);
CharCandidateList* FindCachedCandidates(int32_t firstCut, int32_t secondCut);
void SetCandidateCostScale(int32_t value);
int32_t GetCandidateCostScale();
int32_t ScaleCandidateCost(int32_t x);
int32_t GetCandidateCost(const CharCandidateList* list, int32_t k);
int32_t GetCharCostInCell(const CharCutList& cutList, int32_t i, uint8_t character);
int32_t GetCharNegLogProbInCell(const CharCutList& cutList, int32_t i, uint8_t character);
int32_t GetBestNegLogProb(int32_t firstCut, int32_t secondCut);
int32_t CostToNegLogProb(int32_t cost);
int32_t CostToCandidateWeight(int32_t cost);
void FreeCharCache();
int32_t GetCharCacheCount();
