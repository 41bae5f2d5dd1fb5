// The decomposition of a group of up to eight atoms: every connected subset of the group, and
// every way to cut the whole group into disjoint connected subsets.
#pragma once
#include <cstdint>

namespace quenz {

constexpr int32_t kMaxClusterAtoms = 8;
constexpr int32_t kMaxSubsets = 512;
constexpr int32_t kMaxPartitions = 2000;

struct AtomPartition {
  int32_t partCount;  // 1-8
  int32_t parts[8];   // subset indices, increasing
};
static_assert(sizeof(AtomPartition) == 36);

struct Decomposition {
  int32_t subsetCount;
  const uint32_t* subsets;  // bit i = atom i; singletons first, then by size, ascending within a size
  int32_t partitionCount;
  const AtomPartition* partitions;
};

// adjacency: 8 x 8 bytes, nonzero where atoms i and j (row i, column j) are adjacent. n within
// 1 ... 8 and maximumPartitions within 1 ... 2000, else the engine stops. The tables stay until the
// next call.
Decomposition DecomposeAtoms(const uint8_t* adjacency, int32_t n, int32_t maximumPartitions);
// Forgets the last decomposition.
void FreeDecomposition();

}  // namespace quenz
