/*
 * Reads the bitmap of one text line into words with box, text, baseline, score and style scores.
 * ReadTextLine drives the steps: ink runs are cut into segments, a lattice holds the possible
 * cells of consecutive segments, and a path search picks the cells, which are then classified and
 * grouped into words. With references, a position estimate and a word path, words are scored and
 * bad ones reread; otherwise they are put together from the best candidates. Lattice, cost scales,
 * paths and words are file state for one line at a time, so the order of steps matters and calls
 * must not overlap.
 */
#include "text/LineReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Intmath.h"
#include "Quenz/TextLattice.h"
#include "text/Candlist.h"
#include "text/CutPoints.h"
#include "text/LetterClassifier.h"
#include "text/Badwords.h"
#include "text/Posnscal.h"
#include "text/Segspell.h"
#include "text/Spell.h"
#include "text/Textlref.h"
#include "text/SegmentPaths.h"

namespace enginetext {

namespace {

// The longest cell spans 14 consecutive segments.
constexpr int32_t kCellLevels = 14;
constexpr int32_t kMaxClassifiedCells = 800;

SegmentPathTable gCharPath, gWidthPath, gWordPath, gBadWordPaths;
bool gTablesReady = false;
std::vector<LatticeNode> gLattice;
std::vector<ReadLineWord> gWords;
TextLineReaderFn gReader = nullptr;

// Line cost settings.
int32_t gS = 4, gK1 = 2560, gK2 = 1024;
int32_t gLetterHeight = 0, gCharWidth = 0;

void CreateReaderTables() {
  CreatePathTable(gCharPath, 300, 1);
  CreatePathTable(gWidthPath, 300, 1);
  CreatePathTable(gWordPath, 100, 1);
  CreatePathTable(gBadWordPaths, 32, 400);
  gTablesReady = true;
}

void FreeReaderTables() {
  for (SegmentPathTable* t : {&gCharPath, &gWidthPath, &gWordPath, &gBadWordPaths}) *t = SegmentPathTable{};
  gTablesReady = false;
}

// Swapping with an empty vector gives the memory back, where clear would keep the capacity.
void FreeLattice() { std::vector<LatticeNode>().swap(gLattice); }

// The node at i * n + k is the cell of segments k to k + i. With 50 segments, the cell of segments
// 3 to 5 is node 103 and lies between cuts 3 and 6. Places where k + i would pass the last segment
// stay zeroed.
void BuildCellLattice(int32_t n) {
  const LineSegment* seg = GetLineSegments();
  gLattice.assign(size_t(n) * kCellLevels, LatticeNode{});
  for (int32_t k = 0; k < n; ++k)
    gLattice[size_t(k)] = {seg[k].top, seg[k].bottom, seg[k].left, seg[k].right, k, k + 1, 0, 0, 0};
  for (int32_t i = 1; i < kCellLevels; ++i)
    for (int32_t k = 0; k + i < n; ++k) {
      // A cell's box is that of the cell one segment shorter, widened by the single segment k + i
      // from the first row. Rows must therefore be filled from short to long.
      const LatticeNode& a = gLattice[size_t(i - 1) * size_t(n) + size_t(k)];
      const LatticeNode& b = gLattice[size_t(k + i)];
      gLattice[size_t(i) * size_t(n) + size_t(k)] = {std::min(a.top, b.top), std::max(a.bottom, b.bottom),
                                                     std::min(a.left, b.left), std::max(a.right, b.right),
                                                     k, k + i + 1, 0, 0, 0};
    }
}

// Widths are in 1/1024 of the line scale and cost nothing at 600. At scale 40 a cell 24 pixels
// wide stands at 614 and costs about 19. The preliminary costs are a tenth of the final ones, so
// in the first search the gaps and links weigh more than the width.
const int32_t kWidthX[6] = {0, 100, 600, 960, 1200, 3000};
const int32_t kWidthY[6] = {4000, 500, 0, 500, 4000, 40000};
const int32_t kWidthPreY[6] = {400, 50, 0, 50, 400, 4000};

int32_t WidthCost(const int32_t* ys, int32_t w) {
  return quenz::InterpolateTable(kWidthX, ys, 6, int32_t(int64_t(w) * 1024 / gS));
}
int32_t CutCost(int32_t v) { return int32_t(int64_t(std::max(v, 0)) * gK2 / 1024); }
// A gap costs in proportion to its width plus a fixed tenth of gK1. At scale 40 and gK1 2560, a
// gap of 5 costs 320 + 256 = 576.
int32_t JoinCost(int32_t g) { return g <= 0 ? 0 : int32_t(int64_t(g) * gK1 / gS + gK1 / 10); }

void FillCellLatticeCosts(int32_t n, const int32_t* widthYs) {
  const LineSegment* seg = GetLineSegments();
  int32_t joinTable[100], widthTable[100];
  // Gaps and widths below 100 pixels are looked up. Wider cells share the cost of width 200, while
  // wider gaps are still computed one by one.
  for (int32_t v = 0; v < 100; ++v) joinTable[v] = JoinCost(v), widthTable[v] = WidthCost(widthYs, v);
  const int32_t wideCost = WidthCost(widthYs, 200);
  for (int32_t i = 0; i < kCellLevels; ++i)
    for (int32_t k = 0; k + i < n; ++k) {
      LatticeNode& node = gLattice[size_t(i) * size_t(n) + size_t(k)];
      if (i == 0) {
        node.breakCost = CutCost(seg[k].linkValue);
      } else {
        const int32_t g = seg[k + i].gapValue;
        // The cost carries the cut before the cell's first segment and grows by the gap before the
        // segment just added, so the next shorter row must already be filled.
        node.breakCost = gLattice[size_t(i - 1) * size_t(n) + size_t(k)].breakCost +
                         (g >= 0 && g < 100 ? joinTable[g] : JoinCost(g));
      }
      const int32_t w = node.right - node.left;
      node.widthCost = w >= 0 && w < 100 ? widthTable[w] : wideCost;
      node.classCost = 0;
    }
}

void EstimateCellCostScales(int32_t n) {
  // Starts again from the defaults, since the scales found for the previous line would otherwise
  // carry over into this one.
  gK1 = 2560, gK2 = 1024;
  FillCellLatticeCosts(n, kWidthPreY);
  FindBestSegmentPaths(gWidthPath, gLattice.data(), n, kCellLevels, 1, 300);
  if (gWidthPath.count == 0) return;
  const SegmentPath& p = gWidthPath.paths[0];
  int64_t cells = 0, width = 0;
  for (int32_t c = 0; c < p.cellCount; ++c) {
    // The cell between two cuts is found again in the lattice: its segment count less 1 is the
    // row, its first cut the column.
    const LatticeNode& node = gLattice[size_t(p.cuts[size_t(c) + 1] - p.cuts[size_t(c)] - 1) * size_t(n) + size_t(p.cuts[size_t(c)])];
    // Low cells say little about letter width and are left out of the mean.
    if (node.bottom - node.top > gS / 4) ++cells, width += node.right - node.left;
  }
  if (cells == 0) return;
  const int64_t c = width * 1024 / (cells * gS);
  // A mean width of 450/1024 of the scale keeps the defaults. Narrower cells make joins cheaper:
  // at 300, gK1 becomes 1706. Wider cells make cuts cheaper: at 675, gK2 becomes 512, and it never
  // falls below 256.
  if (c < 450) gK1 = int32_t(c * gK1 / 450);
  if (c > 450) gK2 = int32_t(std::max<int64_t>(256, (900 - c) * gK2 / 450));
}

// Box of segments first .. end - 1 as (top, bottom, left, right).
void SegmentRangeBox(int32_t first, int32_t end, int32_t box[4]) {
  // An empty range leaves the top at INT32_MAX, which the word builders take as the sign of a word
  // without a box.
  box[0] = INT32_MAX, box[1] = 0, box[2] = INT32_MAX, box[3] = 0;
  const LineSegment* seg = GetLineSegments();
  for (int32_t k = first; k < end; ++k) {
    box[0] = std::min(box[0], seg[k].top), box[1] = std::max(box[1], seg[k].bottom);
    box[2] = std::min(box[2], seg[k].left), box[3] = std::max(box[3], seg[k].right);
  }
}

// The image of a cell for the classifier: the runs of its own segments, one byte per pixel.
uint8_t gCellImage[kMaxCharImageWidth * kMaxCharImageHeight + 16];

// Draws into the one shared buffer, so the image is valid only until the next cell is rendered. A
// cell that is empty or too large keeps its box but gets a null image.
void RenderCell(const CharCutList& cutList, int32_t i, CellImage& out) {
  const int32_t first = cutList.cuts[i], end = cutList.cuts[i + 1];
  int32_t box[4];
  SegmentRangeBox(first, end, box);
  std::copy(box, box + 4, out.box);
  out.image = nullptr;
  const int32_t width = box[3] - box[2], height = box[1] - box[0];
  // A cell as large as the classifier takes (100 x 80) is drawn as well.
  if (width <= 0 || height <= 0 || width > kMaxCharImageWidth || height > kMaxCharImageHeight) return;
  std::fill(gCellImage, gCellImage + width * height, uint8_t(0));
  const LineSegment* seg = GetLineSegments();
  const std::vector<VerticalRun>& runs = LineRuns();
  for (int32_t k = first; k < end; ++k)
    for (int32_t r = seg[k].firstRun; r < seg[k].endRun; ++r) {
      const VerticalRun& run = runs[size_t(r)];
      // A segment's index range can contain runs of its neighbours. Drawing those would add
      // foreign ink and could write outside the box, which covers only the cell's own segments.
      if (run.segment != seg[k].id) continue;
      for (int32_t y = run.startRow; y < run.endRow; ++y)
        gCellImage[(y - box[0]) * width + (run.column - box[2])] = 1;
    }
  out.image = gCellImage;
}

// Set while the line's cells are classified and handed, scaled, to the rereading of bad words.
int32_t gMeanMatch = 0;

// Classifies every cell of the path and measures the line's mean match cost. A cell whose match
// cost does not exceed its reference bias is left out of the mean rather than divided by.
void ClassifyPathCells(const CharCutList& cutList) {
  int64_t sum = 0;
  int32_t cells = 0;
  for (int32_t i = 0; i < cutList.count; ++i) {
    ClassifyCharCell(cutList, i);
    const CharCandidateList* list = GetCellCandidates(cutList, i);
    if (list == nullptr || list->count <= 0) continue;
    const int32_t d = list->matchCost[0] - list->bias[0];
    if (d <= 0) continue;
    sum += 100000 / d;
    ++cells;
  }
  // Averages the reciprocals, so cells with a good match weigh more, together with one assumed
  // cell of 333, which stands for a cost of about 300. Costs of 200 and 400 give (333 + 500 + 250)
  // / 3 = 361 and so a mean of 277. Without usable cells the result is 300.
  gMeanMatch = int32_t(100000 / std::max<int64_t>(1, (333 + sum) / (1 + cells)));
}

// The line's letter height and character width: the position estimate's when it has one, else
// (cells without candidates) the median height and width of the cells taller than a quarter of
// the scale.
void EstimateLineMetrics(const SegmentPath& path) {
  std::vector<int32_t> heights, widths;
  for (int32_t c = 0; c < path.cellCount; ++c) {
    int32_t box[4];
    SegmentRangeBox(path.cuts[size_t(c)], path.cuts[size_t(c) + 1], box);
    if (box[1] - box[0] > gS / 4) heights.push_back(box[1] - box[0]), widths.push_back(box[3] - box[2]);
  }
  gLetterHeight = gCharWidth = 0;
  if (IsPosnScaleReady() && GetLineCharHeight() > 0) {
    gLetterHeight = GetLineCharHeight();
    gCharWidth = std::max(1, GetLineCharWidth());
    return;
  }
  // With no cell tall enough both measures stay 0, and the callers must cope with that.
  if (heights.empty()) return;
  // Heights and widths are ordered separately, so the two medians may come from different cells.
  // For an even count the upper middle value is taken.
  std::nth_element(heights.begin(), heights.begin() + ptrdiff_t(heights.size() / 2), heights.end());
  std::nth_element(widths.begin(), widths.begin() + ptrdiff_t(widths.size() / 2), widths.end());
  gLetterHeight = heights[heights.size() / 2];
  gCharWidth = std::max(1, widths[widths.size() / 2]);
}


// Adapter between the word lattice and the path search. The cells' boxes run left, right, top,
// bottom and the nodes' top, bottom, left, right, so they are copied field by field. The size
// check alone would not notice a changed order, and the result must point to a SegmentPathTable.
void SearchWordPaths(void* result, const quenz::SegmentCell* table, int32_t n, int32_t depth, int32_t flag,
                     int32_t limit) {
  static_assert(sizeof(quenz::SegmentCell) == sizeof(LatticeNode));
  std::vector<LatticeNode> nodes(size_t(n) * size_t(depth));
  for (size_t i = 0; i < nodes.size(); ++i) {
    const quenz::SegmentCell& c = table[i];
    nodes[i] = {c.box[2], c.box[3], c.box[0], c.box[1], c.startCut, c.endCut, c.pieceCost, c.shapeCost, c.zero};
  }
  FindBestSegmentPaths(*static_cast<SegmentPathTable*>(result), nodes.data(), n, depth, flag, limit);
}

// Splits the character path into words over the gaps between its cells.
void FindWordBreaks(const SegmentPath& path, int32_t segmentCount) {
  gWordPath.count = 0;
  const LineSegment* seg = GetLineSegments();
  std::vector<quenz::TextPiece> pieces(static_cast<size_t>(segmentCount));
  int32_t rightSoFar = INT32_MIN;
  for (int32_t k = 0; k < segmentCount; ++k) {
    // The gap is measured from the furthest right edge so far, not from the segment just before.
    // After segments at 10 to 40 and 15 to 20, one that starts at 45 has a gap of 5, not 25.
    // Overlapping segments give a negative gap.
    const int32_t gap = k == 0 ? 0 : seg[k].left - rightSoFar;
    pieces[size_t(k)] = {{seg[k].left, seg[k].right, seg[k].top, seg[k].bottom}, k == 0 ? 0 : gap, 0};
    rightSoFar = std::max(rightSoFar, seg[k].right);
  }
  // The word lattice cuts and joins equally at a gap of its scale; a word space is about half a
  // character wide, so half the character width is handed as the scale.
  const quenz::TextLineCut line{pieces.data(), segmentCount, path.cuts.data(), path.cellCount,
                                std::max(1, gCharWidth / 2)};
  // The search must be installed before the lattice is built, as its result goes straight into
  // gWordPath.
  quenz::InstallSegmentPathSearch(SearchWordPaths);
  quenz::BuildSegmentLattice(&gWordPath, line, 1);
}

// The words of the word path, with their boxes from their segments, each letter the best
// candidate of its cell ('?' for a cell without one).
void MakeLineWords(const SegmentPath& charPath) {
  const CharCutList cutList{charPath.cellCount, charPath.cuts.data()};
  gWords.clear();
  if (gWordPath.count == 0) return;
  const SegmentPath& words = gWordPath.paths[0];
  for (int32_t w = 0; w < words.cellCount; ++w) {
    const int32_t first = words.cuts[size_t(w)], end = words.cuts[size_t(w) + 1];
    ReadLineWord word{};
    int32_t box[4];
    SegmentRangeBox(first, end, box);
    if (box[0] == INT32_MAX) {
      word.left = word.top = -1;
    } else {
      word.top = box[0], word.bottom = box[1], word.left = box[2], word.right = box[3];
    }
    std::vector<int32_t> bottoms;
    std::vector<int16_t> cuts;
    int32_t letters = 0, cells = 0;
    int64_t cost = 0;
    for (int32_t c = 0; c < charPath.cellCount; ++c) {
      // Only cells that lie wholly within the word count; one that crosses a word boundary belongs
      // to neither side.
      if (charPath.cuts[size_t(c)] < first || charPath.cuts[size_t(c) + 1] > end) continue;
      // The first cell adds its start as well, so the list has one cut more than cells, as the
      // style scores require.
      if (cuts.empty()) cuts.push_back(charPath.cuts[size_t(c)]);
      cuts.push_back(charPath.cuts[size_t(c) + 1]);
      ++cells;
      int32_t cell[4];
      SegmentRangeBox(charPath.cuts[size_t(c)], charPath.cuts[size_t(c) + 1], cell);
      // Cells up to half the letter height don't take part in the baseline median.
      if (cell[1] - cell[0] > gLetterHeight / 2) bottoms.push_back(cell[1]);
      const CharCandidateList* list = FindCachedCandidates(charPath.cuts[size_t(c)], charPath.cuts[size_t(c) + 1]);
      const bool read = list != nullptr && list->count > 0;
      cost += read ? GetCandidateCost(list, 0) : ScaleCandidateCost(3072);
      // The text stops at 31 letters, but further cells still count in the cost and the cell
      // count.
      if (letters < 31) word.text[letters++] = read ? char(list->code[0]) : '?';
    }
    word.text[letters] = 0;
    // The score is a tenth of the mean cell cost: 900 and 1500 give 2400 / 20 = 120.
    word.score = cells > 0 ? int32_t(cost / (10 * cells)) : 0;
    if (cells > 0) ComputeWordStyleScores(cuts.data(), cells, word.text, word.style);
    (void)cutList;
    if (IsPosnScaleReady()) {
      word.baseline = GetBaselineAt((word.left + word.right) / 2);
    } else if (!bottoms.empty()) {
      std::nth_element(bottoms.begin(), bottoms.begin() + ptrdiff_t(bottoms.size() / 2), bottoms.end());
      word.baseline = bottoms[bottoms.size() / 2];
    } else {
      word.baseline = word.bottom;
    }
    gWords.push_back(word);
  }
}

// Word-level cost settings of the bad-word search.
int32_t gT[7] = {}, gK1w = 2560, gK2w = 1024;

// Sets the costs for rereading words in units of the line's character width. The thresholds stay
// multiplied by 1024, so they are compared with a cell width times 1024. At character width 20
// they run from 1200 to 45000, and cells of 8 to 26 pixels cost nothing.
void SetWordCostScales() {
  const int32_t w = GetLineCharWidth(), h = GetLineCharHeight();
  static const int32_t points[7] = {60, 160, 400, 800, 1350, 1950, 2250};
  for (int32_t i = 0; i < 7; ++i) gT[i] = w * points[i];
  gK1w = 2560, gK2w = 1024;
  if (w <= 0 || gWidthPath.count == 0) return;
  const SegmentPath& p = gWidthPath.paths[0];
  int64_t n = 0, sum = 0;
  for (int32_t c = 0; c < p.cellCount; ++c) {
    int32_t box[4];
    SegmentRangeBox(p.cuts[size_t(c)], p.cuts[size_t(c) + 1], box);
    if (box[1] - box[0] > h / 2) ++n, sum += box[3] - box[2];
  }
  if (n == 0) return;
  const int32_t r = int32_t(sum * 1024 / (int64_t(w) * n));
  // A mean cell width of 800/1024 of the character width is the neutral point and maps to 1024. At
  // 700, b is 896 and the join weight falls from 2560 to 2250. At 1000, b is 1280 and the cut
  // weight falls from 1024 to 800.
  const int32_t b = int32_t(int64_t(r) * 1024 / 800);
  static const int32_t joinX[4] = {0, 512, 896, 1024}, joinY[4] = {100, 100, 900, 1024};
  static const int32_t cutX[4] = {1024, 1280, 1536, 1792}, cutY[4] = {1024, 800, 200, 100};
  if (r < 800)
    gK1w = quenz::InterpolateTable(joinX, joinY, 4, b) * gK1w / 1024;
  else if (b > 1024)
    gK2w = quenz::InterpolateTable(cutX, cutY, 4, b) * gK2w / 1024;
}

int32_t WordWidthCost(int32_t w) {
  static const int32_t ys[7] = {3000, 500, 0, 0, 0, 200, 5000};
  const int64_t x = int64_t(w) * 1024;
  // Widths outside the table get fixed costs well above those at its ends, so such cells are
  // chosen only where little else is left. The upper check also keeps x within 32 bits for the
  // interpolation.
  if (x < gT[0]) return 30000;
  if (x > gT[6]) return 50000;
  return quenz::InterpolateTable(gT, ys, 7, int32_t(x));
}
int32_t WordCutCost(int32_t v) { return int32_t(int64_t(std::max(v, 0)) * gK2w / 1024); }
int32_t WordJoinCost(int32_t g) {
  return int32_t(int64_t(g) * gK1w / std::max(1, GetLineCharWidth())) + (g > 0 ? gK1w / 10 : 0);
}

std::vector<SegmentedWord> gReadings;

// Scores every word of the word path over its cells of the character path; a word that scores
// badly is read again.
void ReadWords(const SegmentPath& charPath, uint8_t mode) {
  gReadings.clear();
  const CharCutList cutList{charPath.cellCount, charPath.cuts.data()};
  // The caller has checked that there is a word path.
  const SegmentPath& words = gWordPath.paths[0];
  int32_t cell = 0;
  for (int32_t w = 0; w < words.cellCount && w < 100; ++w) {
    const int32_t endCut = words.cuts[size_t(w) + 1];
    int32_t end = cell;
    while (end < charPath.cellCount && charPath.cuts[size_t(end)] < endCut) ++end;
    // One cursor runs over the cells, and a cell goes to the word in which it starts, so none is
    // read twice. A word in which no cell starts is dropped and leaves the cursor where it was.
    if (end <= cell) continue;
    SegmentedWord reading{};
    ScoreSegmentedWord(cutList, charPath.cost, cell, end, 100, reading, mode);
    // Rereading uses the width, cut and join costs of this line, so SetWordCostScales must have
    // run before.
    if (reading.wordCost > 300)
      RereadBadWord(gBadWordPaths, reading, WordWidthCost, WordCutCost, WordJoinCost, ScaleCandidateCost(gMeanMatch),
                    mode);
    gReadings.push_back(reading);
    cell = end;
    quenz::EngineYield();
  }
}

// Boxes and style scores follow the reading's own cuts, not those of the word path.
void MakeScoredLineWords() {
  gWords.clear();
  for (const SegmentedWord& reading : gReadings) {
    ReadLineWord word{};
    int32_t box[4];
    const int32_t cells = std::max(1, reading.cellCount);
    SegmentRangeBox(reading.cuts[0], reading.cuts[reading.cellCount], box);
    if (box[0] == INT32_MAX) {
      word.left = word.top = -1;
    } else {
      word.top = box[0], word.bottom = box[1], word.left = box[2], word.right = box[3];
    }
    word.baseline = GetBaselineAt((word.left + word.right) / 2);
    // Spelling and letter costs are added and divided by ten times the cell count: 400 and 800
    // over 4 cells give 30.
    word.score = int32_t((int64_t(reading.spellCost) + reading.charCost) / (10 * cells));
    std::memcpy(word.text, reading.text, 31);
    word.text[31] = 0;
    if (reading.cellCount > 0) ComputeWordStyleScores(reading.cuts, reading.cellCount, word.text, word.style);
    gWords.push_back(word);
  }
}

}  // namespace

// Returns null on success, else the key of the first step that failed. Later steps are then not
// run, and what was loaded before stays loaded.
const char* InitTextReader(const char* language) {
  if (const char* key = InitGaussianTable()) return key;
  if (const char* key = ReadLetterRefsHeader()) return key;
  if (const char* key = InitSpelling(language)) return key;
  if (const char* key = LoadLetterRefs()) return key;
  CreateReaderTables();
  quenz::EngineYield();
  return nullptr;
}

// The bitmap must contain ink, as a line without runs fails a check. The returned words point into
// gWords and last until the next call or FreeTextReader.
ReadLineResult ReadTextLine(const LineBitmap& bitmap, uint8_t mode) {
  gWords.clear();
  ReadLineResult result;
  if (!gTablesReady) CreateReaderTables();
  // Candidates are cached by cut indexes, which mean something only within one line, so the cache
  // must be emptied before the cuts change.
  QZ_CHECK(ResetCharCache() == 0);
  SetCandidateCostScale(9);
  SetCellRenderer(RenderCell);
  BuildVerticalRuns(bitmap);
  QZ_CHECK(!LineRuns().empty());  // the path search needs at least one piece
  const CutPointStats stats = FindCutPoints(bitmap.width, bitmap.height, kMaxLineSegments);
  const int32_t n = stats.segmentCount;
  QZ_CHECK(n > 0);
  gS = std::max(4, stats.scale);
  quenz::EngineYield();
  BuildCellLattice(n);
  EstimateCellCostScales(n);
  // The estimate left the lattice filled with its preliminary width costs. It is filled again with
  // the full ones and the new scales before the real search.
  FillCellLatticeCosts(n, kWidthY);
  FindBestSegmentPaths(gCharPath, gLattice.data(), n, kCellLevels, 1, 300);
  if (gCharPath.count > 0) {
    SegmentPath& path = gCharPath.paths[0];
    path.cellCount = std::min(path.cellCount, kMaxClassifiedCells);
    const CharCutList cutList{path.cellCount, path.cuts.data()};
    // Without letter references no cell has candidates, and the line is measured from its cells.
    if (AreLetterRefsLoaded()) {
      ClassifyPathCells(cutList);
      EstimatePositionAndScale(cutList, gS);
    }
    EstimateLineMetrics(path);
    FindWordBreaks(path, n);
    FreeLattice();
    quenz::EngineYield();
    result.letterHeight = gLetterHeight;
    // The scored reading needs the references, the position estimate and a word path together. If
    // one is missing, the words are built from the best candidates, or question marks where a cell
    // has none.
    if (AreLetterRefsLoaded() && IsPosnScaleReady() && gWordPath.count > 0) {
      SetWordCostScales();
      ReadWords(path, mode);
      MakeScoredLineWords();
    } else {
      MakeLineWords(path);
    }
  }
  // The words are complete copies by now, so the line's working data can go. The style scores read
  // the candidate cache, which is why it is freed only here.
  FreeLattice();
  FreePosnScale();
  FreeCharCache();
  FreeVerticalRuns();
  result.wordCount = int32_t(gWords.size());
  result.words = gWords.empty() ? nullptr : gWords.data();
  quenz::EngineYield();
  return result;
}

void FreeLineReaderData() {
  FreeLetterRefs();
  FreeSpelling();
  FreeReaderTables();
}

// Also releases the words of the last result, so pointers from ReadTextLine end here.
void FreeTextReader() {
  ResetBadWordSearch();
  FreeCharCache();
  FreeCutPoints();
  FreeLattice();
  FreeLineReaderData();
  FreeSegmentPathTables();
  quenz::FreeSegmentLattice();
  FreePosnScaleAll();
  FreeVerticalRuns();
  std::vector<ReadLineWord>().swap(gWords);
  std::vector<SegmentedWord>().swap(gReadings);
}

void SetTextLineReader(TextLineReaderFn reader) { gReader = reader; }
// Without an installed reader, or after null was set, lines go to ReadTextLine.
TextLineReaderFn GetTextLineReader() { return gReader ? gReader : ReadTextLine; }

}  // namespace enginetext
