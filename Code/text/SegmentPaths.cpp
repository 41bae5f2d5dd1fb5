/*
 * Finds the cheapest ways to group a row of pieces by a k-best dynamic programme. For each cut
 * position, FindBestSegmentPaths merges the sorted lists of the possible predecessors into a new
 * sorted list, then walks back from the last position to write the paths into the caller's table,
 * cheapest first. CreatePathTable must have sized that table beforehand. The work lists are shared
 * by the whole program, so two searches cannot overlap, and they are released at the end of a
 * search.
 */
#include "text/SegmentPaths.h"

#include <algorithm>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"

namespace enginetext {

namespace {

struct BestEntry {
  int16_t previous;  // entry index in the list of position (this - step)
  int16_t cells;
  uint8_t step;
  int32_t cost;
};

struct Candidate {
  int32_t entry;     // current entry in the predecessor's list
  int32_t position;  // predecessor position
  int64_t groupCost;
  int64_t total;
};

// Work tables of one search; kept program-wide so the clean-up entry can drop them.
std::vector<BestEntry> gLists;
std::vector<Candidate> gCandidates;

// Capping at kPathUnreachable makes a used-up list and an overlarge sum look alike to the merge,
// and lets the total fit the 32-bit cost.
int64_t TotalAt(const Candidate& c, int32_t stride) {
  const BestEntry& e = gLists[size_t(c.position) * size_t(stride) + size_t(c.entry)];
  if (e.cost >= kPathUnreachable) return kPathUnreachable;
  return std::min<int64_t>(kPathUnreachable, c.groupCost + e.cost);
}

}  // namespace

void CreatePathTable(SegmentPathTable& table, int32_t cellLimit, int32_t slots) {
  table.cellLimit = cellLimit;
  table.slots = slots;
  table.count = 0;
  table.paths.assign(size_t(std::max(slots, 0)), SegmentPath{});
  // One more cut than cells, since a path stores both ends of its cells.
  for (SegmentPath& p : table.paths) p.cuts.assign(size_t(std::max(cellLimit, 0)) + 1, 0);
}

void FreeSegmentPathTables() {
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<BestEntry>().swap(gLists);
  std::vector<Candidate>().swap(gCandidates);
}

SegmentPathTable& FindBestSegmentPaths(SegmentPathTable& table, const LatticeNode* lattice, int32_t n,
                                       int32_t maxGroup, int32_t wanted, int32_t cmax) {
  QZ_CHECK(!table.paths.empty() && lattice != nullptr);
  QZ_CHECK(n > 0 && maxGroup >= 2 && wanted > 0 && cmax > 0);
  QZ_CHECK(table.cellLimit >= cmax && table.slots >= wanted);
  // Cut values and step counts are 16 and 8 bits wide.
  QZ_CHECK(n <= 32767 && maxGroup <= 255 && cmax <= 32767 && wanted <= 32766);
  // One extra entry per position holds the unreachable mark that ends a full list.
  const int32_t stride = wanted + 1;
  gLists.assign(size_t(n + 1) * size_t(stride), BestEntry{0, 0, 0, kPathUnreachable});
  gCandidates.assign(size_t(maxGroup), Candidate{});
  // Position 0 has a single path, the empty one at cost 0; its other entries stay unreachable.
  gLists[0] = {0, 0, 0, 0};

  for (int32_t j = 1; j <= n; ++j) {
    const int32_t firstStart = std::max(0, j - maxGroup);
    int32_t count = 0;
    for (int32_t s = firstStart; s < j; ++s) {
      // The group of pieces s to j - 1 is on level j - s - 1: s = 2 and j = 5 read level 2, a
      // group of three.
      const LatticeNode& node = lattice[size_t(j - s - 1) * size_t(n) + size_t(s)];
      Candidate& c = gCandidates[size_t(count++)];
      c.entry = 0;
      c.position = s;
      c.groupCost = int64_t(node.breakCost) + node.widthCost + node.classCost;
      c.total = TotalAt(c, stride);
    }
    BestEntry* list = &gLists[size_t(j) * size_t(stride)];
    int32_t written = 0;
    while (written < wanted) {
      int32_t best = 0;
      // The strict comparison leaves a tie with the earliest start, the longest group.
      for (int32_t k = 1; k < count; ++k)
        if (gCandidates[size_t(k)].total < gCandidates[size_t(best)].total) best = k;
      Candidate& c = gCandidates[size_t(best)];
      if (c.total >= kPathUnreachable) break;
      const BestEntry& from = gLists[size_t(c.position) * size_t(stride) + size_t(c.entry)];
      const int32_t cells = from.cells + 1;
      if (cells >= cmax) break;
      list[written++] = {int16_t(c.entry), int16_t(cells), uint8_t(j - c.position), int32_t(c.total)};
      // Only the chosen predecessor moves on to its next best path; the others keep their totals.
      ++c.entry;
      c.total = c.entry < stride ? TotalAt(c, stride) : kPathUnreachable;
    }
    list[written] = {0, 0, 0, kPathUnreachable};
    quenz::EngineYield();
  }

  table.count = 0;
  std::vector<int32_t> steps;
  for (int32_t i = 0; i < wanted; ++i) {
    const BestEntry& last = gLists[size_t(n) * size_t(stride) + size_t(i)];
    if (last.cost >= kPathUnreachable) break;
    steps.clear();
    int32_t position = n, entry = i;
    while (position > 0) {
      const BestEntry& e = gLists[size_t(position) * size_t(stride) + size_t(entry)];
      QZ_CHECK(e.step > 0 && int32_t(steps.size()) < last.cells);
      steps.push_back(e.step);
      position -= e.step;
      entry = e.previous;
      QZ_CHECK(position >= 0);
    }
    QZ_CHECK(int32_t(steps.size()) == last.cells);
    SegmentPath& path = table.paths[size_t(i)];
    path.cellCount = last.cells;
    path.cost = last.cost;
    path.cuts[0] = int16_t(lattice[0].first);
    int32_t p = 0;
    for (int32_t k = 0; k < last.cells; ++k) {
      // Steps were collected from the end, so they are read backwards: 2, 1, 3 gives the positions
      // 3, 4 and 6. Cuts past cellCount keep whatever they held before.
      p += steps[size_t(last.cells - 1 - k)];
      path.cuts[size_t(k) + 1] = int16_t(lattice[p - 1].end);
    }
    ++table.count;
  }
  FreeSegmentPathTables();
  quenz::EngineYield();
  return table;
}

}  // namespace enginetext
