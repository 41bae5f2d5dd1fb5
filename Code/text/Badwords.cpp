// The bad-word search: a lattice of every grouping of the word's segments, searched in rounds of
// better-informed cell costs until the best word found is cheap enough for the effort spent.
#include "text/Badwords.h"

#include <algorithm>
#include <cstring>

#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"
#include "text/Candlist.h"
#include "text/Posnscal.h"
#include "text/SegmentPaths.h"
#include "text/Spell.h"

using enginetext::LatticeNode;
using enginetext::SegmentPath;
using enginetext::SegmentPathTable;

namespace {

constexpr int32_t kUnsafePenalty = 1000;

// State of the one search in progress. Only the lattice is heap memory; best, classified and tries
// stay readable after RereadBadWord returns, until the next reset.
struct BadWordSearch {
  LatticeNode* lattice = nullptr;
  int32_t n = 0;          // segments of the word
  int32_t firstCut = 0;   // its first segment on the line
  SegmentedWord best{};
  SegmentedWord current{};
  int32_t classified = 0;
  int32_t tries = 0;
  bool safe = false;
};
BadWordSearch gSearch;

// Each level has a stride of n slots, though only the first n - level are filled. With n = 5,
// level 2 and offset 1 give index 11: the group of three segments starting at firstCut + 1.
LatticeNode& Node(int32_t level, int32_t offset) { return gSearch.lattice[level * gSearch.n + offset]; }

// An empty text stands for "nothing read yet", so a path that scored without any text is replaced
// by the next one whatever its score.
bool HasBestWord() { return gSearch.best.text[0] != 0; }

// The line's character width as a divisor: an estimate of 0 would divide by nothing.
int64_t CharWidthDivisor() { return std::max(GetLineCharWidth(), 1); }

// A missing list means the cell has not been classified yet; only a list with no candidates marks
// it unreadable.
bool IsCachedUnreadable(int32_t firstCut, int32_t endCut) {
  const CharCandidateList* list = FindCachedCandidates(firstCut, endCut);
  return list && list->count == 0;
}

// Whether text shows one of the segments (entries of kUnsafeEntryBytes) at position i.
bool ShowsSegmentAt(const char* text, int32_t i, const char* segment) {
  // The length test matters because an empty segment would match at every position. strncmp stops
  // at the terminator, so a match near the end of text does not read past it.
  size_t length = std::strlen(segment);
  return length > 0 && std::strncmp(text + i, segment, length) == 0;
}

void BuildWordLattice(int32_t n, const SegmentedWord& word, WordCostFunction cutCost, WordCostFunction joinCost) {
  gSearch.n = n;
  gSearch.firstCut = word.cuts[0];
  QZ_ALLOC(quenz::HeapAllocZeroed(gSearch.lattice, n * kLatticeLevels * int32_t(sizeof(LatticeNode))));
  // Levels must be built in ascending order: a group of j + 1 segments extends the group of j
  // segments at the same offset by one more single segment. In a word shorter than 14 segments the
  // upper levels stay empty.
  for (int32_t j = 0; j < kLatticeLevels; ++j)
    for (int32_t l = 0; l < n - j; ++l) {
      int32_t s = gSearch.firstCut + l;
      LatticeNode& node = Node(j, l);
      node.first = s;
      // The end is exclusive, as in the cut lists, so first and end can be used directly as a pair
      // of neighbouring cuts.
      node.end = s + j + 1;
      if (j == 0) {
        WordSegment segment = GetWordSegment(s);
        node.top = segment.top;
        node.bottom = segment.bottom;
        node.left = segment.left;
        node.right = segment.right;
        node.breakCost = cutCost(segment.linkValue);
      } else {
        const LatticeNode& head = Node(j - 1, l);
        const LatticeNode& tail = Node(0, l + j);
        node.top = std::min(head.top, tail.top);
        node.bottom = std::max(head.bottom, tail.bottom);
        node.left = std::min(head.left, tail.left);
        node.right = std::max(head.right, tail.right);
        // A group pays the cut cost of its first segment plus a join cost for each gap it closes;
        // three segments pay one cut and two joins.
        node.breakCost = head.breakCost + joinCost(GetWordSegment(s + j).gapValue);
      }
    }
}

template <class Fn>
void ForEachNode(Fn&& fn) {
  for (int32_t j = 0; j < kLatticeLevels; ++j)
    for (int32_t l = 0; l < gSearch.n - j; ++l) fn(Node(j, l));
}

// First round: little is classified yet, so a cell is judged by its width alone, except that cells
// already known to be unreadable are made very expensive.
void ScoreLatticeWidths(WordCostFunction widthCost) {
  ForEachNode([&](LatticeNode& node) {
    node.widthCost = widthCost(node.right - node.left);
    node.classCost = IsCachedUnreadable(node.first, node.end) ? kUnreadableClassCost : 0;
  });
}

// Later rounds: a classified cell is charged its best candidate's cost times k / 1024, an
// unclassified one a guess from c, both in proportion to width. With w = cw = 20, k = 256 and a
// candidate cost of 400, the factor is 100 and the class cost 100 * 1200 / 1024 = 117.
void ScoreLatticeCellWidths(int32_t k, WordCostFunction widthCost, int32_t c) {
  int64_t cw = CharWidthDivisor();
  ForEachNode([&](LatticeNode& node) {
    int64_t w = node.right - node.left;
    const CharCandidateList* list = FindCachedCandidates(node.first, node.end);
    if (list && list->count == 0) {
      node.widthCost = 0;
      node.classCost = kUnreadableClassCost;
      return;
    }
    // In 64 bits: wide cells at the third round's factor pass the 32-bit range.
    int64_t m;
    if (list) {
      node.widthCost = 0;
      m = w * (int64_t(k) * GetCandidateCost(list, 0) / 1024) / cw * 1200;
    } else {
      node.widthCost = widthCost(int32_t(w));
      m = int64_t(c) * w / cw * 1200;
    }
    int64_t q = m / 1024;
    // The clamp keeps a readable or untried cell from costing more than an unreadable one and
    // makes the narrowing to 32 bits fit.
    node.classCost = q < 0 || q >= kUnreadableClassCost ? kUnreadableClassCost : int32_t(q);
  });
}

// Maps cell p of a word to its lattice node, or null when the cell lies outside the lattice or
// spans more than 14 segments. With firstCut 5, cuts 7 and 10 give offset 2, level 2.
LatticeNode* CellNode(const SegmentedWord& word, int32_t p) {
  int32_t offset = word.cuts[p] - gSearch.firstCut, level = word.cuts[p + 1] - word.cuts[p] - 1;
  if (offset < 0 || level < 0 || level >= kLatticeLevels || offset + level >= gSearch.n) return nullptr;
  return &Node(level, offset);
}

void PenaliseLatticeCell(const SegmentedWord& word, int32_t p) {
  if (p >= word.cellCount) return;
  if (LatticeNode* node = CellNode(word, p)) node->classCost += kUnsafePenalty;
}

// Uses a character's position in the text as its cell index; positions past the last cell are
// skipped. Overlapping matches add up. This has to follow ScoreLatticeCellWidths, which assigns
// classCost afresh and would wipe the penalties.
void PenaliseUnsafeSegments(const SegmentedWord& word) {
  int32_t count = 0;
  const char* segments = GetUnsafeSegments(count);
  int32_t length = int32_t(std::strlen(word.text));
  for (int32_t i = 0; i < length; ++i)
    for (int32_t u = 0; u < count; ++u) {
      const char* segment = segments + u * kUnsafeEntryBytes;
      if (!ShowsSegmentAt(word.text, i, segment)) continue;
      for (int32_t p = i; p < i + int32_t(std::strlen(segment)); ++p) PenaliseLatticeCell(word, p);
    }
}

int32_t SumPathBreakCosts(const SegmentedWord& word) {
  int32_t sum = 0;
  for (int32_t p = 0; p < word.cellCount; ++p)
    if (const LatticeNode* node = CellNode(word, p)) sum += node->breakCost;
  return sum;
}

// Lower is better. Character cost is scaled by the average cell width relative to the line's:
// width 100, 5 cells, line width 20 and charCost 300 give 300 * 1200 / 1024 = 351, plus spelling
// and break costs. A word without cells loses to any real score.
int64_t WordScore(const SegmentedWord& w) {
  if (w.cellCount <= 0) return INT64_MAX;
  int64_t width = GetWordSegment(w.cuts[w.cellCount] - 1).right - GetWordSegment(w.cuts[0]).left;
  return width * w.charCost / (w.cellCount * CharWidthDivisor()) * 1200 / 1024 + w.spellCost + w.pathCost;
}

bool IsBetterWord() { return WordScore(gSearch.current) < WordScore(gSearch.best); }

bool WordHasNoUnsafeInGoodWord() {
  int32_t count = 0;
  const char* segments = GetUnsafeInGoodWordSegments(count);
  int32_t length = int32_t(std::strlen(gSearch.best.text));
  for (int32_t i = 0; i < length; ++i)
    for (int32_t u = 0; u < count; ++u)
      if (ShowsSegmentAt(gSearch.best.text, i, segments + u * kUnsafeEntryBytes)) return false;
  return true;
}

// The bar rises with the effort spent, so a long search settles for a worse word. With 12 cells
// classified, 4 tries and a best word of 5 cells: 400 / 6 = 66, scaled to 580, plus 300 or 400.
// The + 1 avoids dividing by zero when there is no best word.
bool IsWordSearchDone() {
  int32_t threshold = ((gSearch.classified * 30 + gSearch.tries * 10) / (gSearch.best.cellCount + 1)) * 9000 / 1024 +
                      (gSearch.safe ? 400 : 300);
  return gSearch.best.wordCost < threshold;
}

bool PathHasUnreadableCell(const SegmentPath& path) {
  for (int32_t i = 0; i < path.cellCount; ++i)
    if (IsCachedUnreadable(path.cuts[size_t(i)], path.cuts[size_t(i) + 1])) return true;
  return false;
}

// True when the search is done.
bool SearchWordPaths(int32_t count, SegmentPathTable& table, int32_t mode) {
  enginetext::FindBestSegmentPaths(table, gSearch.lattice, gSearch.n, kLatticeLevels, count, kWordMaxCells);
  for (int32_t i = 0; i < table.count; ++i) {
    const SegmentPath& path = table.paths[size_t(i)];
    // Once some word has been read, a path through an unreadable cell is not worth classifying. It
    // still counts as a try, which raises the threshold, so the stop test is repeated here.
    if (HasBestWord() && PathHasUnreadableCell(path)) {
      gSearch.tries += 1;
      if (IsWordSearchDone()) return true;
      continue;
    }
    CharCutList cells{path.cellCount, path.cuts.data()};
    for (int32_t c = 0; c < path.cellCount; ++c) {
      int32_t r = ClassifyCharCell(cells, c);
      // A negative result ends the whole search, not just this path; the best word so far is kept.
      if (r < 0) return true;
      gSearch.classified += r;
    }
    ScoreSegmentedWord(cells, path.cost, 0, path.cellCount, 30, gSearch.current, mode);
    // The break costs must be in place before the comparison, because WordScore includes pathCost.
    gSearch.current.pathCost = SumPathBreakCosts(gSearch.current);
    if (!HasBestWord() || IsBetterWord()) gSearch.best = gSearch.current;
    gSearch.safe = WordHasNoUnsafeInGoodWord();
    gSearch.tries += 1;
    if (IsWordSearchDone()) return true;
  }
  return false;
}

void FreeWordLattice() {
  quenz::HeapFree(gSearch.lattice);
  gSearch.n = 0;
}

}  // namespace

void RereadBadWord(SegmentPathTable& pathTable, SegmentedWord& word, WordCostFunction widthCost,
                   WordCostFunction cutCost, WordCostFunction joinCost, int32_t a, int32_t mode) {
  QZ_CHECK(pathTable.slots >= kBadWordMinPaths && pathTable.cellLimit >= kWordMaxCells);
  // Keeps cuts[cellCount], the closing cut read below, inside the array.
  QZ_CHECK(word.cellCount < kWordCutSlots);
  ResetBadWordSearch();
  if (word.cellCount <= 0) return;
  int32_t n = word.cuts[word.cellCount] - word.cuts[0];
  if (n <= 0) return;
  BuildWordLattice(n, word, cutCost, joinCost);
  ScoreLatticeWidths(widthCost);
  if (!SearchWordPaths(10, pathTable, mode)) {
    // The cells classified in the first round now have cached candidates, so their real costs
    // replace the width guesses. The third round raises both factors about threefold, giving
    // character costs more say against width and break costs.
    ScoreLatticeCellWidths(256, widthCost, 2 * a);
    PenaliseUnsafeSegments(word);
    if (!SearchWordPaths(kBadWordMinPaths, pathTable, mode)) {
      ScoreLatticeCellWidths(784, widthCost, 6 * a);
      SearchWordPaths(kBadWordMinPaths, pathTable, mode);
    }
  }
  // If no path produced any text, the caller's first reading is left untouched.
  if (HasBestWord()) word = gSearch.best;
  FreeWordLattice();
}

void ResetBadWordSearch() {
  // The lattice has to be freed before the state is overwritten, or its pointer would be lost.
  FreeWordLattice();
  gSearch = BadWordSearch();
}

int32_t GetBadWordSearchTries() { return gSearch.tries; }
int32_t GetBadWordSearchClassified() { return gSearch.classified; }
