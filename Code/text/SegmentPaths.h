// The n cheapest ways to cut a row of small pieces into consecutive groups: a dynamic programme
// over a lattice of groups that keeps, at every cut position, the best partial paths ending there.
#pragma once
#include <cstdint>
#include <vector>

namespace enginetext {

// One group of consecutive pieces (cell) of a line: level i holds the groups of i + 1 pieces,
// node (i, k) at index i x N + k for the group that starts at piece k.
struct LatticeNode {
  int32_t top, bottom, left, right;
  int32_t first;  // k
  int32_t end;    // k + i + 1; the cut value written into the paths (level 0, low 16 bits)
  int32_t breakCost;
  int32_t widthCost;
  int32_t classCost;
};
static_assert(sizeof(LatticeNode) == 36);

constexpr int32_t kPathUnreachable = 0x3FFFFFFF;

struct SegmentPath {
  int32_t cellCount = 0;
  std::vector<int16_t> cuts;  // cellCount + 1 used of C + 1: cut 0, then the cut after every cell
  int32_t cost = 0;
};

struct SegmentPathTable {
  int32_t cellLimit = 0;  // C
  int32_t slots = 0;      // P
  int32_t count = 0;      // paths found by the last search
  std::vector<SegmentPath> paths;
};

void CreatePathTable(SegmentPathTable& table, int32_t cellLimit, int32_t slots);
// N pieces, groups of at most L pieces, the n best paths of fewer than cmax groups; ties between
// equal totals go to the path whose last group is longer.
SegmentPathTable& FindBestSegmentPaths(SegmentPathTable& table, const LatticeNode* lattice, int32_t pieceCount,
                                       int32_t maxGroup, int32_t wanted, int32_t cmax);
void FreeSegmentPathTables();

}  // namespace enginetext
