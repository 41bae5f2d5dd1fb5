// A second reading of a word that scored badly: every way to group its segments into cells of 1 to
// 14 segments forms a lattice, the cheapest segmentations are classified and scored as words in up
// to three rounds of better-informed costs, and the best word replaces the first reading.
#pragma once
#include <cstdint>

#include "text/Segspell.h"

namespace enginetext {
struct SegmentPathTable;
}

using WordCostFunction = int32_t (*)(int32_t value);

constexpr int32_t kBadWordMinPaths = 80;
constexpr int32_t kLatticeLevels = 14;
constexpr int32_t kUnreadableClassCost = 60000;

// a: the line's scaled character cost; mode: the reading mode of the line.
void RereadBadWord(enginetext::SegmentPathTable& pathTable, SegmentedWord& word, WordCostFunction widthCost,
                   WordCostFunction cutCost, WordCostFunction joinCost, int32_t a, int32_t mode);
void ResetBadWordSearch();
// What the last search spent (paths taken up, cells newly classified).
int32_t GetBadWordSearchTries();
int32_t GetBadWordSearchClassified();
