/*
 * Lists the connected subsets of a small group of atoms as bit masks, then the ways to cover the
 * whole group with disjoint ones. The subsets are built first, since partitions store indices into
 * the subset table. Both results live in static tables that the next call overwrites, and the
 * returned Decomposition merely points at them.
 */
#include "Quenz/fssdecom.h"

#include <algorithm>
#include <cstdlib>

#include "Quenz/EngineAbort.h"

namespace quenz {
namespace {

// Static tables: the engine heap is emptied between pages, and these outlive any page.
uint32_t gSubsets[kMaxSubsets];
int32_t gSubsetCount = 0;
AtomPartition gPartitions[kMaxPartitions];
int32_t gPartitionCount = 0;
int32_t gPartitionLimit = 0;

int CompareMasks(const void* a, const void* b) {
  uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

bool TouchesSubset(const uint8_t* adjacency, uint32_t subset, int32_t j, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if ((subset >> i & 1u) && adjacency[i * 8 + j]) return true;
  return false;
}

// Grows subsets by one adjacent atom at a time from those of the size before. Sorting brings equal
// masks together so that repeats drop out. For the chain 0-1-2, size two yields 3, 3, 6, 6, kept
// as 3, 6, and the table ends as 1, 2, 4, 3, 6, 7.
void ListSubsets(const uint8_t* adjacency, int32_t n) {
  gSubsetCount = 0;
  for (int32_t i = 0; i < n; ++i) gSubsets[gSubsetCount++] = 1u << i;
  int32_t first = 0, end = gSubsetCount;
  for (int32_t k = 2; k <= n; ++k) {
    int32_t start = gSubsetCount;
    for (int32_t s = first; s < end; ++s)
      for (int32_t j = 0; j < n && gSubsetCount < kMaxSubsets; ++j) {
        uint32_t mask = gSubsets[s];
        if ((mask >> j & 1u) || !TouchesSubset(adjacency, mask, j, n)) continue;
        gSubsets[gSubsetCount++] = mask | 1u << j;
      }
    std::qsort(gSubsets + start, size_t(gSubsetCount - start), sizeof(uint32_t), CompareMasks);
    int32_t kept = start;
    for (int32_t s = start; s < gSubsetCount; ++s)
      if (kept == start || gSubsets[s] != gSubsets[kept - 1]) gSubsets[kept++] = gSubsets[s];
    gSubsetCount = kept;
    first = start, end = gSubsetCount;
  }
}

// Depth first: parts chosen in increasing subset order, each disjoint from the union so far.
void ListPartitions(uint32_t full, uint32_t covered, int32_t from, AtomPartition& current) {
  // For the chain 0-1-2 this finds the masks {1, 2, 4}, {1, 6}, {4, 3} and {7}, in that order.
  for (int32_t s = from; s < gSubsetCount && gPartitionCount < gPartitionLimit; ++s) {
    if (gSubsets[s] & covered) continue;
    current.parts[current.partCount++] = s;
    uint32_t now = covered | gSubsets[s];
    if (now == full) gPartitions[gPartitionCount++] = current;
    else if (current.partCount < kMaxClusterAtoms) ListPartitions(full, now, s + 1, current);
    current.parts[--current.partCount] = 0;
  }
}

}  // namespace

Decomposition DecomposeAtoms(const uint8_t* adjacency, int32_t n, int32_t maximumPartitions) {
  QZ_CHECK(adjacency != nullptr);
  QZ_CHECK(n >= 1 && n <= kMaxClusterAtoms);
  QZ_CHECK(maximumPartitions >= 1 && maximumPartitions <= kMaxPartitions);
  ListSubsets(adjacency, n);
  gPartitionCount = 0;
  gPartitionLimit = maximumPartitions;
  AtomPartition current{};
  // Singletons lead the table, so the first partition found has every atom on its own, and there
  // is at least one partition for any adjacency.
  ListPartitions((1u << n) - 1, 0, 0, current);
  return Decomposition{gSubsetCount, gSubsets, gPartitionCount, gPartitions};
}

void FreeDecomposition() { gSubsetCount = gPartitionCount = gPartitionLimit = 0; }

}  // namespace quenz
