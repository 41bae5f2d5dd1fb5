/*
 * Estimates a text line's character size and reference lines by letting its cells vote, then
 * scores and prunes the cells' candidates against the result. EstimatePositionAndScale drives it:
 * size votes fill gLine, a first fit prunes the lists, the survivors vote for the lines in
 * 256-wide zones, and a second fit is added before the lists are sorted. The outcome stays in the
 * shared gLine and gCellLines, which the getters and RescoreCellCandidates read and the next
 * estimate replaces. InitGaussianTable has to run first, since AddGaussianBump checks for its
 * table.
 */
#include "text/Posnscal.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "text/Textlref.h"

namespace {

constexpr int32_t kLineClasses = 60;
constexpr int32_t kHeightClasses = 60;
constexpr int32_t kWidthClasses = 45;
constexpr int64_t kExpDomainEnd = 15263168;  // FixedExp answers 0 from here on

uint8_t gGaussian[1024];
bool gGaussianBuilt = false;

// State of the last estimated line. ready is raised only once an estimate has finished, so the
// getters' checks fail before that and after a release.
struct LineState {
  CharCutList cutList{};
  int32_t n = 0, e = 1, x0 = 0, zones = 1;
  int32_t charHeight = 0, heightConfidence = 0, charWidth = 0, widthConfidence = 0;
  bool ready = false;
};
LineState gLine;
CellLineInfo* gCellLines = nullptr;
// The log histograms sum over many cells and can pass 32 bits: they are kept in 64.
int64_t* gCellLogs = nullptr;
// Indexed zone * kLineClasses + class, as gCellLogs is by cell. Both are scratch for
// EstimateReferenceLines, reused by its three passes.
int64_t* gZoneLogs = nullptr;

// Rounds num / den half away from zero (den > 0).
int32_t RoundDiv(int64_t num, int64_t den) {
  // Division truncates toward zero, so half of den is first added away from zero: 7 / 2 becomes 8
  // / 2 = 4 and -7 / 2 becomes -8 / 2 = -4.
  return int32_t(num >= 0 ? (num + den / 2) / den : (num - den / 2) / den);
}

CharCandidateList* Cell(int32_t i) {
  CharCandidateList* list = GetCellCandidates(gLine.cutList, i);
  QZ_CHECK(list != nullptr);
  return list;
}
int32_t Top(const CharCandidateList* l) { return l->box[0]; }
int32_t Bottom(const CharCandidateList* l) { return l->box[1]; }
int32_t Left(const CharCandidateList* l) { return l->box[2]; }
int32_t Right(const CharCandidateList* l) { return l->box[3]; }
int32_t CellHeight(const CharCandidateList* l) { return Bottom(l) - Top(l); }
int32_t CellWidth(const CharCandidateList* l) { return Right(l) - Left(l); }

int32_t ClassOf(const CharCandidateList* list, int32_t k) { return CodeToClass(list->code[k]); }
int32_t TotalOf(const CharCandidateList* list, int32_t k) {
  return list->matchCost[k] + list->fitCost[k] - list->bias[k];
}

// A cell's vote weights (1/1024) per candidate; answers its doubt.
int32_t CandidateVoteWeights(const CharCandidateList* list, int32_t w[kMaxCharCandidates]) {
  // An empty cell is pure doubt. w stays unwritten, so callers may read it only up to list->count.
  if (list->count == 0) return 1024;
  // A confident reading can cost below 0; the weight table starts at 0.
  int32_t cost = GetCandidateCost(list, 0);
  int32_t a = CostToCandidateWeight(cost > 0 ? cost : 0);
  if (IsLetterCouldBeGraphic(list->code[0])) a /= 2;
  int64_t u[kMaxCharCandidates], sum = 0;
  for (int32_t k = 0; k < list->count; ++k) {
    // Excess over the first candidate. The list need not be ordered by TotalOf, so a cheaper later
    // candidate counts as equal to the first.
    int64_t r = int64_t(TotalOf(list, k)) - TotalOf(list, 0);
    if (r < 0) r = 0;
    int64_t x = int64_t(ScaleCandidateCost(1)) * r * 1024;
    u[k] = x >= kExpDomainEnd ? 0 : quenz::FixedExp(int32_t(x));
    sum += u[k];
  }
  // Splits a in proportion to u: a = 800 with u of 3000 and 1000 gives weights 600 and 200, and a
  // doubt of 224. Rounding down keeps the sum of the weights within a.
  for (int32_t k = 0; k < list->count; ++k) w[k] = sum > 0 ? int32_t(u[k] * a / sum) : 0;
  return 1024 - a;
}

// Needs count >= 1; a tie goes to the lowest index.
int32_t IndexOfMax(const int64_t* values, int32_t count) {
  int32_t p = 0;
  for (int32_t j = 1; j < count; ++j)
    if (values[j] > values[p]) p = j;
  return p;
}

// Normalises log-likelihoods against their peak p; answers the peak's confidence.
int32_t NormaliseAndRate(const int64_t* logs, int32_t count, int32_t p, int32_t* normalised) {
  for (int32_t j = 0; j < count; ++j) {
    // Measured from the peak, d is 0 at p and not negative elsewhere, which brings the large sums
    // of many cells into FixedExp's range. p must therefore index the maximum.
    int64_t d = logs[p] - logs[j];
    normalised[j] = d >= kExpDomainEnd ? 0 : quenz::FixedExp(int32_t(d));
  }
  return PeakConfidence(normalised, count, p);
}

// What differs between the two size votes. A class is 1/80 of gLine.e, so heights cover classes 20
// to 79 and widths 15 to 59.
struct SizeVote {
  int32_t classes, offset;  // histogram length; the class of histogram entry 0
  void (*model)(int32_t, LetterClassModel&);
};
constexpr SizeVote kHeightVote{kHeightClasses, 20, GetClassHeightModel};
constexpr SizeVote kWidthVote{kWidthClasses, 15, GetClassWidthModel};

// The height or width estimate: every cell votes with its candidates' predictions of the line's size.
int32_t EstimateLineSize(const SizeVote& vote, bool height, int32_t& confidence) {
  int64_t total[kHeightClasses] = {};
  for (int32_t i = 0; i < gLine.n; ++i) {
    const CharCandidateList* list = Cell(i);
    int32_t size = height ? CellHeight(list) : CellWidth(list);
    int32_t h[kHeightClasses] = {};
    int32_t w[kMaxCharCandidates];
    int32_t doubt = CandidateVoteWeights(list, w);
    for (int32_t k = 0; k < list->count; ++k) {
      LetterClassModel m;
      vote.model(ClassOf(list, k), m);
      int64_t scale = int64_t(1024) * gLine.e;
      // The cell's size times the class's expected ratio (1024 = 1) predicts the line's size in
      // units of e / 80: size 40, expected 1024 and e = 100 give class 32, entry 12 of the height
      // histogram.
      int32_t c = RoundDiv(int64_t(80) * size * m.expected, scale);
      int32_t sigma = RoundDiv(int64_t(80) * size * m.expectedSpread, scale);
      if (sigma < 1) sigma = 1;
      if (c >= vote.offset && c < vote.offset + vote.classes)
        AddGaussianBump(h, c - vote.offset, sigma, w[k], vote.classes);
      else
        doubt += w[k];
    }
    // Predictions outside the histogram have joined the doubt, so they flatten the cell's vote
    // instead of vanishing from it.
    AddUniformWeight(h, doubt, vote.classes);
    // Adding logs multiplies the cells' likelihoods, so the winning size has to suit the cells
    // together.
    for (int32_t j = 0; j < vote.classes; ++j) total[j] += quenz::FixedLog(uint32_t(h[j]));
  }
  int32_t p = IndexOfMax(total, vote.classes);
  int32_t normalised[kHeightClasses];
  confidence = NormaliseAndRate(total, vote.classes, p, normalised);
  // Turns the class back into a length: entry 12 with offset 20 and e = 100 gives 40. At
  // confidence 0 a fixed share of e stands in for the vote.
  return confidence > 0 ? RoundDiv(int64_t(gLine.e) * (p + vote.offset), 80)
                        : gLine.e * (height ? 55 : 45) / 100;
}

ShapeMeasure ScalePair(int32_t cellSize, int32_t lineSize, int32_t confidence) {
  return ShapeMeasure{SizeRatioAngle(cellSize, lineSize), confidence};
}

// Slots 3 and 4 of pairs hold the size measures, 0 to 2 the line measures of SetLineFit. A slot
// left unfilled keeps the confidence 0 of the caller's initialiser.
void SetScaleFit(CharCandidateList* list, ShapeMeasure pairs[5]) {
  pairs[3] = ScalePair(CellHeight(list), gLine.charHeight, gLine.heightConfidence);
  pairs[4] = ScalePair(CellWidth(list), gLine.charWidth, gLine.widthConfidence);
}
void SetLineFit(const CharCandidateList* list, const CellLineInfo& r, ShapeMeasure pairs[5]) {
  int32_t h = CellHeight(list);
  pairs[0] = ShapeMeasure{RelativeAngle(Bottom(list), r.baseline, h), r.baselineConfidence};
  pairs[1] = ShapeMeasure{RelativeAngle(Top(list), r.middleLine, h), r.middleLineConfidence};
  pairs[2] = ShapeMeasure{RelativeAngle(Top(list), r.topLine, h), r.topLineConfidence};
}

// In a cell where some candidate fits better than the limit, the ones at or above it go.
void DropMisfits(CharCandidateList* list, int32_t limit) {
  bool anyBelow = false;
  for (int32_t k = 0; k < list->count; ++k) anyBelow = anyBelow || list->fitCost[k] < limit;
  // Without a candidate below the limit the list stays whole, so this step cannot empty a cell: at
  // limit 1000, costs 400 and 1000 leave the first, 1000 and 1500 leave both.
  if (!anyBelow) return;
  // k advances only past a kept candidate, so whatever a removal leaves in slot k is tested as
  // well.
  for (int32_t k = 0; k < list->count;) {
    if (list->fitCost[k] >= limit)
      RemoveCandidate(list, k);
    else
      ++k;
  }
}

int32_t ZoneOfCentre(int32_t centre) {
  // Zones count from the first cell's left edge. Truncation puts a centre up to 255 left of it
  // into zone 0. The upper end is not limited here, so callers must handle a zone past the last.
  int32_t zone = (centre - gLine.x0) / 256;
  QZ_CHECK(zone >= 0);
  return zone;
}

// Line t's position votes of cell i, as log-likelihoods into the cell's log histogram.
void AddLinePositionVotes(const CharCandidateList* list, int32_t i, int32_t m, int32_t t) {
  static void (*const models[3])(int32_t, LetterClassModel&) = {GetClassBaselineModel, GetClassMiddleLineModel,
                                                                GetClassTopLineModel};
  // The class that stands for m itself, per line. Coordinates grow downward, so middle and top
  // lines fall at negative offsets from m, and their centres lie past the histogram's end.
  static const int32_t centres[3] = {25, 60, 70};
  int32_t h[kLineClasses] = {};
  int32_t w[kMaxCharCandidates];
  int32_t doubt = CandidateVoteWeights(list, w);
  int32_t height = CellHeight(list);
  int32_t offset = (t == 0 ? Bottom(list) : Top(list)) - m;
  for (int32_t k = 0; k < list->count; ++k) {
    LetterClassModel model;
    models[t](ClassOf(list, k), model);
    int32_t off = offset - RoundDiv(int64_t(height) * model.expected, 1024);
    int32_t c = RoundDiv(int64_t(60) * off, gLine.e);
    int32_t sigma = RoundDiv(int64_t(60) * height * model.expectedSpread, int64_t(1024) * gLine.e);
    if (sigma < 1) sigma = 1;
    // PickReferenceLines inverts this with the same 25, 60 and 70, so both places must change
    // together. For the baseline, e = 120, m = 200, bottom 190 and expected 0 give c = -5 and
    // class 20, which turns back into 190.
    int32_t at = c + centres[t];
    if (at >= 0 && at < kLineClasses) AddGaussianBump(h, at, sigma, w[k], kLineClasses);
  }
  AddUniformWeight(h, doubt, kLineClasses);
  // Overwrites the cell's whole row, so gCellLogs needs no clearing between the three lines.
  for (int32_t j = 0; j < kLineClasses; ++j) gCellLogs[int64_t(i) * kLineClasses + j] = quenz::FixedLog(uint32_t(h[j]));
}

void SmoothZoneHistograms() {
  const int32_t zones = gLine.zones;
  // The zone sums accumulate, so they must start from zero for each line.
  std::memset(gZoneLogs, 0, sizeof(int64_t) * size_t(zones) * kLineClasses);
  for (int32_t i = 0; i < gLine.n; ++i) {
    int32_t z = ZoneOfCentre(gCellLines[i].centreX);
    if (z >= zones) continue;
    for (int32_t j = 0; j < kLineClasses; ++j)
      gZoneLogs[int64_t(z) * kLineClasses + j] += gCellLogs[int64_t(i) * kLineClasses + j];
  }
  // Zones are smoothed from the unsmoothed values of their neighbours.
  std::vector<int64_t> before(static_cast<size_t>(zones));
  for (int32_t j = 0; j < kLineClasses; ++j) {
    for (int32_t z = 0; z < zones; ++z) before[z] = gZoneLogs[int64_t(z) * kLineClasses + j];
    for (int32_t z = 0; z < zones; ++z) {
      // An inner zone weighs itself twice and each neighbour once. Sums of 30, 60 and 90 become
      // (60 + 60) / 3 = 40, (30 + 120 + 90) / 4 = 60 and (180 + 60) / 3 = 80.
      int64_t t = 2 * before[z];
      if (z > 0) t += before[z - 1];
      if (z < zones - 1) t += before[z + 1];
      bool edge = z == 0 || z == zones - 1;
      gZoneLogs[int64_t(z) * kLineClasses + j] = edge ? t / 3 : t / 4;
    }
  }
}

void PickReferenceLines(int32_t t, int32_t m) {
  const int32_t e = gLine.e;
  int32_t previousZone = -1, p = 0, q = 0;
  for (int32_t i = 0; i < gLine.n; ++i) {
    // A cell right of the last zone (its centre beyond the last cell's) takes the last zone's lines.
    int32_t zone = ZoneOfCentre(gCellLines[i].centreX);
    if (zone >= gLine.zones) zone = gLine.zones - 1;
    if (zone != previousZone) {
      // A zone is rated once from its log-likelihoods, however often the line comes back to it.
      const int64_t* logs = gZoneLogs + int64_t(zone) * kLineClasses;
      int32_t normalised[kLineClasses];
      // p and q carry over while consecutive cells share a zone; a change of zone rates the
      // histogram anew.
      p = IndexOfMax(logs, kLineClasses);
      q = NormaliseAndRate(logs, kLineClasses, p, normalised);
      previousZone = zone;
    }
    CellLineInfo& r = gCellLines[i];
    if (t == 0) {
      // Confidence 0 replaces the vote with a fixed offset above m: a tenth of e here, 45% for the
      // middle line and 65% for the top line.
      r.baseline = q > 0 ? m + RoundDiv(int64_t(e) * (p - 25), 60) : m - e / 10;
      r.baselineConfidence = q;
    } else if (t == 1) {
      r.middleLine = q > 0 ? m + RoundDiv(int64_t(e) * (p - 60), 60) : m - e * 45 / 100;
      r.middleLineConfidence = q;
    } else {
      r.topLine = q > 0 ? m + RoundDiv(int64_t(e) * (p - 70), 60) : m - e * 65 / 100;
      r.topLineConfidence = q;
    }
  }
}

// Needs at least one cell and the centreX of each record already set, since the zones are found
// from it.
void EstimateReferenceLines() {
  QZ_ALLOC(quenz::HeapAllocZeroed(gCellLogs, int32_t(sizeof(int64_t)) * gLine.n * kLineClasses));
  QZ_ALLOC(quenz::HeapAllocZeroed(gZoneLogs, int32_t(sizeof(int64_t)) * gLine.zones * kLineClasses));
  int64_t bottoms = 0;
  for (int32_t i = 0; i < gLine.n; ++i) bottoms += Bottom(Cell(i));
  // The mean bottom edge is the common origin from which the three lines are measured.
  int32_t m = int32_t(bottoms / gLine.n);
  for (int32_t t = 0; t < 3; ++t) {
    for (int32_t i = 0; i < gLine.n; ++i) AddLinePositionVotes(Cell(i), i, m, t);
    SmoothZoneHistograms();
    PickReferenceLines(t, m);
  }
  quenz::HeapFree(gCellLogs);
  quenz::HeapFree(gZoneLogs);
}

// Answers the first cell whose centre is at or right of x, else the last cell; it is not the
// nearest one. Centres 10, 50 and 90 with x = 20 give the cell at 50.
const CellLineInfo& RecordNear(int32_t x) {
  int32_t i = 0;
  while (i < gLine.n - 1 && gCellLines[i].centreX < x) ++i;
  return gCellLines[i];
}

// A candidate is spread over parallel arrays, so its entries must move together or a cost would
// end up with another code.
void SwapCandidates(CharCandidateList* l, int32_t a, int32_t b) {
  std::swap(l->matchCost[a], l->matchCost[b]);
  std::swap(l->fitCost[a], l->fitCost[b]);
  std::swap(l->bias[a], l->bias[b]);
  std::swap(l->code[a], l->code[b]);
  std::swap(l->styleFlags[a], l->styleFlags[b]);
}

}  // namespace

const char* InitGaussianTable() {
  for (int32_t i = 0; i < 1024; ++i) {
    // 256 entries make one sigma, so the table reaches just short of 4 sigma: entry 0 is 255,
    // entry 256 is 155, and the tail rounds to 0.
    double x = i / 256.0;
    gGaussian[i] = uint8_t(std::floor(255 * std::exp(-x * x / 2) + 0.5));
  }
  gGaussianBuilt = true;
  return nullptr;
}
bool IsGaussianTableBuilt() { return gGaussianBuilt; }

void AddGaussianBump(int32_t* hist, int32_t centre, int32_t sigma, int32_t weight, int32_t n) {
  QZ_CHECK(gGaussianBuilt && sigma > 0 && weight >= 0 && weight <= 1023);
  if (weight == 0) return;
  // s is 16384 / sigma, rounded, so k * s / 64 is the table index k sigmas-fractions out: sigma 4
  // gives s = 4096, and k = 4 lands on entry 256. Dividing the weight by sigma as well keeps the
  // bump's total near weight * 1024, the scale of AddUniformWeight. Parts outside the histogram
  // are cut off.
  int64_t s = (sigma / 2 + 16384) / sigma;
  int64_t w = weight * s / 1024;
  if (centre >= 0 && centre < n) hist[centre] += int32_t(((gGaussian[0] * w) / 256) * 1641 / 64);
  for (int64_t k = 1;; ++k) {
    int64_t at = (k * s) / 64;
    if (at >= 1024) break;
    int64_t v = gGaussian[at];
    if (v == 0) break;
    int64_t x = ((v * w) / 256) * 1641;
    if (x < 64) break;
    if (centre + k >= 0 && centre + k < n) hist[centre + k] += int32_t(x / 64);
    if (centre - k >= 0 && centre - k < n) hist[centre - k] += int32_t(x / 64);
    if (k + 1 >= 4 * sigma || (k + 1) * s >= 65536) break;
  }
}

void AddUniformWeight(int32_t* hist, int32_t weight, int32_t n) {
  // Spreads weight * 1024 over n entries, rounded down: weight 224 over 60 entries adds 3822 to
  // each.
  int32_t add = int32_t(int64_t(weight) * 1024 / n);
  for (int32_t j = 0; j < n; ++j) hist[j] += add;
}

int32_t PeakConfidence(const int32_t* normalised, int32_t count, int32_t p) {
  int64_t spread = 0;
  // Distance from the peak counts up to an eighth of the histogram, 7 for 60 classes and 5 for 45;
  // farther values weigh no more.
  int32_t reach = count / 8;
  for (int32_t j = 0; j < count; ++j) {
    if (j == p) continue;
    int32_t distance = j > p ? j - p : p - j;
    spread += RoundDiv(int64_t(distance < reach ? distance : reach) * normalised[j], count);
  }
  int64_t a = normalised[p] / 1024, b = spread / 1024;
  if (b >= a) return 0;
  // Spread counts fourfold against the peak: a = 1024 and b = 0 rate 1000, b = 100 rates 609, and
  // b = 256 or more rates 0.
  int64_t rest = a - 4 * b;
  int32_t confidence = int32_t((rest > 0 ? rest : 0) * 1000 / 1024);
  QZ_CHECK(confidence <= 1000);
  return confidence;
}

int32_t RelativeAngle(int32_t edge, int32_t line, int32_t size) { return quenz::FixedAtan2(edge - line, size); }
int32_t SizeRatioAngle(int32_t cellSize, int32_t lineSize) { return quenz::FixedAtan2(lineSize, cellSize); }
int32_t RelativeOffsetRatio(int32_t edge, int32_t line, int32_t size) {
  return RoundDiv(int64_t(edge - line) * 1024, size);
}
// Equal sizes give 1024, a line size twice the cell's 2048. cellSize must be above 0, as RoundDiv
// requires of its divisor.
int32_t SizeRatio(int32_t cellSize, int32_t lineSize) { return RoundDiv(int64_t(lineSize) * 1024, cellSize); }

void EstimatePositionAndScale(const CharCutList& cutList, int32_t e) {
  QZ_CHECK(cutList.count >= 1 && e > 0);
  // Releases the previous line's records and lowers ready before gLine is overwritten.
  FreePosnScale();
  gLine.cutList = cutList;
  gLine.n = cutList.count;
  gLine.e = e;
  gLine.x0 = Left(Cell(0));
  int32_t zones = (Right(Cell(gLine.n - 1)) - gLine.x0) / 256 + 1;
  gLine.zones = zones > 0 ? zones : 1;
  QZ_ALLOC(quenz::HeapAllocZeroed(gCellLines, int32_t(sizeof(CellLineInfo)) * gLine.n));

  gLine.charHeight = EstimateLineSize(kHeightVote, true, gLine.heightConfidence);
  gLine.charWidth = EstimateLineSize(kWidthVote, false, gLine.widthConfidence);
  for (int32_t i = 0; i < gLine.n; ++i) {
    CharCandidateList* list = Cell(i);
    ShapeMeasure pairs[5] = {};
    SetScaleFit(list, pairs);
    // Replaces the fitCost found on entry, which the size votes above still read through TotalOf.
    // Pruning now keeps candidates of the wrong size from voting for the reference lines.
    for (int32_t k = 0; k < list->count; ++k) list->fitCost[k] = ShapeFitCost(ClassOf(list, k), pairs);
    DropMisfits(list, 1000);
  }

  for (int32_t i = 0; i < gLine.n; ++i) {
    const CharCandidateList* list = Cell(i);
    gCellLines[i].centreX = (Left(list) + Right(list)) / 2;
    gCellLines[i].width = CellWidth(list);
  }
  EstimateReferenceLines();
  for (int32_t i = 0; i < gLine.n; ++i) {
    CharCandidateList* list = Cell(i);
    ShapeMeasure pairs[5] = {};
    SetLineFit(list, gCellLines[i], pairs);
    // Added to the size fit, hence the doubled limit of 2000 below.
    for (int32_t k = 0; k < list->count; ++k) list->fitCost[k] += ShapeFitCost(ClassOf(list, k), pairs);
    DropMisfits(list, 2000);
  }
  // Sorting waits until the votes are over, because CandidateVoteWeights takes candidate 0 as the
  // cell's reading.
  for (int32_t i = 0; i < gLine.n; ++i) SortCellCandidates(Cell(i));
  gLine.ready = true;
}

bool IsPosnScaleReady() { return gLine.ready; }

// Scores a list by its box against the finished estimate, with all five measures in one call,
// replacing fitCost. It does not change the estimate.
void RescoreCellCandidates(CharCandidateList* list) {
  QZ_CHECK(gLine.ready);
  const CellLineInfo& r = RecordNear((Left(list) + Right(list)) / 2);
  ShapeMeasure pairs[5] = {};
  SetScaleFit(list, pairs);
  SetLineFit(list, r, pairs);
  for (int32_t k = 0; k < list->count; ++k) list->fitCost[k] = ShapeFitCost(ClassOf(list, k), pairs);
  SortCellCandidates(list);
}

int32_t GetLineCharHeight() {
  QZ_CHECK(gLine.ready);
  return gLine.charHeight;
}
int32_t GetLineCharWidth() {
  QZ_CHECK(gLine.ready);
  return gLine.charWidth;
}
int32_t GetLineCharHeightConfidence() {
  QZ_CHECK(gLine.ready);
  return gLine.heightConfidence;
}
int32_t GetLineCharWidthConfidence() {
  QZ_CHECK(gLine.ready);
  return gLine.widthConfidence;
}
int32_t GetBaselineAt(int32_t x) {
  QZ_CHECK(gLine.ready);
  return RecordNear(x).baseline;
}
// The pointer lasts until the next estimate or FreePosnScale releases the records.
const CellLineInfo* GetCellLineInfo(int32_t i) {
  if (!gLine.ready || i < 0 || i >= gLine.n) return nullptr;
  return &gCellLines[i];
}

void FreePosnScale() {
  quenz::HeapFree(gCellLines);
  gLine.ready = false;
}

void FreePosnScaleAll() {
  FreePosnScale();
  quenz::HeapFree(gCellLogs);
  quenz::HeapFree(gZoneLogs);
  gLine = LineState{};
}

// Selection sort by matchCost + fitCost, without bias; MergeCell in word scoring relies on this
// order.
void SortCellCandidates(CharCandidateList* list) {
  for (int32_t i = 0; i < list->count; ++i) {
    int32_t best = i;
    for (int32_t k = i + 1; k < list->count; ++k)
      if (list->matchCost[k] + list->fitCost[k] < list->matchCost[best] + list->fitCost[best]) best = k;
    if (best != i) SwapCandidates(list, i, best);
  }
  if (list->count == 0) return;
  // Pruning uses another measure than the sort, so costs need not rise along the list and the loop
  // has to test it to the end.
  auto c = [list](int32_t k) { return 9 * list->fitCost[k] + ScaleCandidateCost(list->matchCost[k] - list->bias[k]); };
  // Fixed before any removal, so the margin stays tied to the original first candidate. With c0 =
  // 4000, a cost of 12000 stays and 13500 goes; a list whose costs all exceed 25000 ends up empty.
  const int32_t c0 = c(0);
  for (int32_t k = 0; k < list->count;) {
    int32_t ck = c(k);
    if (ck > 25000 || ck - c0 > 9000)
      RemoveCandidate(list, k);
    else
      ++k;
  }
}
