#include "Quenz/Findhead.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Quenz/Edgefeat.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findledg.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Muslref.h"
#include "Quenz/Onebpp.h"
#include "Quenz/Pixerase.h"
#include "Quenz/smooth.h"

namespace quenz {
namespace {

constexpr int32_t kRefused = 100000;
constexpr int32_t kLists = 7;
constexpr int32_t kListShape[kLists] = {0, 1, 2, 4, 5, 6, 7};
constexpr int32_t kGraceList = 3;
constexpr int32_t kKernelColumns = 202;  // column offsets -101 ... 100
constexpr int32_t kKernelOrigin = 101;

struct HeadSearchLine {
  int32_t first, end;
  int32_t stave, position;
  bool ledger;
  int32_t row;  // for ledger lines
  // Beyond a ledger line, the side away from the stave (1 below, -1 above): the head hangs from
  // the ledger with no line on its far side. 0 elsewhere.
  int32_t hanging = 0;
};

struct HeadCandidate {
  int32_t stave, position, left, right;
  int32_t row;  // 1/1024 pixel
  int32_t cost;
  int32_t shape;
  int32_t hanging = 0;  // found beyond a ledger line: the side away from the stave
};

struct HorizontalRun {
  int32_t row, first, end;
};

struct Edge {
  int32_t column, length, offset;
};

enum KernelKind { kTilted, kUpright, kSmall, kKernelKinds };

struct KernelRow {
  int32_t weights[kKernelColumns];
  int32_t weightLow, weightHigh;    // window of column offsets [low, high)
  int32_t supportLow, supportHigh;
};
struct Kernel {
  int32_t reach = 0;  // D
  std::vector<KernelRow> rows;  // offsets -D ... D
};

struct BoxKey {
  int32_t top, left, rows, columns;
  bool operator==(const BoxKey&) const = default;
};
struct BoxHash {
  size_t operator()(const BoxKey& b) const {
    uint64_t h = (uint64_t(uint32_t(b.top)) << 32 | uint32_t(b.left)) * 0x9E3779B97F4A7C15ull;
    return size_t(h ^ (uint64_t(uint32_t(b.rows)) << 16 | uint32_t(b.columns)));
  }
};

struct FittingReferences {
  int32_t list = 0, interline = 0;
  std::vector<int32_t> index;
  std::vector<const uint8_t*> words;
  std::vector<const int32_t*> floors;
  // The screen of the words: one for all the interlines that leave the same references.
  std::shared_ptr<const EdgeScreen> screen;
};

// The references a candidate's screen leaves, with their words and floors.
struct ScreenedReferences {
  std::vector<int32_t> kept;
  std::vector<const uint8_t*> words;
  std::vector<const int32_t*> floors;
};

// An edge response's sums over a search line, and its row's response while the row is added in.
struct ResponseWork {
  std::vector<int64_t> sum;
  std::vector<int32_t> supported;
  std::vector<int32_t> rowResponse;
  std::vector<std::pair<int32_t, int32_t>> supportSpans;
};

// A search line's rows, edges and responses, kept from line to line so that their room is taken
// once for the page rather than a dozen times a line (every one is filled afresh for each line).
struct LineWork {
  std::vector<int32_t> rows;
  std::vector<Edge> lefts, rights;
  std::vector<int32_t> left, right;
  std::vector<int32_t> unsuppressed;  // a response before its non-peaks are cleared
};

struct HeadFinder {
  HeadRecord* heads = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  std::vector<int8_t> headList;  // the candidate list a head came from, -1 for none
  std::vector<HeadCandidate> lists[kLists];
  int32_t adjustment[kLists] = {};
  std::vector<HorizontalRun> runs;
  std::vector<int32_t> rowStart;  // first run of each row, then the end
  std::vector<HeadSearchLine> lines;
  int32_t kernelStave = -1;
  Kernel kernels[kKernelKinds][2];  // left, right
  bool smallHeads = false;
  std::unordered_map<BoxKey, std::array<uint8_t, 90>, BoxHash> features;
  std::vector<int32_t> references[kLists];  // the references each list's candidates are measured by
  int32_t lastBest[kLists] = {};             // the reference nearest the list's last candidate, or -1
  std::vector<std::array<int32_t, 10>> floors;  // per reference, the least its distances can be
  std::vector<std::array<uint8_t, 180>> orderedWords;  // per reference, its words in kFeatureOrder
  std::vector<std::pair<int32_t, int32_t>> touchedSpans;  // a response row's, while it is summed
  ResponseWork responseWork;
  LineWork lineWork;
  std::vector<FittingReferences> fitting;  // by list and interline, made when first asked for
  ScreenedReferences screened;
  int32_t acceptBound[kLists] = {};  // one past the largest distance the list's shape accepts
};
HeadFinder gFinder;

const int32_t kTiltedProfile[17] = {570, 440, 320, 230, 170, 80, 50, 20, 10, 0, 15, 30, 40, 50, 90, 170, 360};
const int32_t kUprightProfile[17] = {570, 400, 250, 160, 80, 40, 20, 10, 0, 10, 20, 40, 80, 160, 250, 400, 570};
const int32_t kSmallProfile[17] = {500, 500, 500, 300, 170, 100, 50, 25, 0, 5, 15, 40, 80, 200, 500, 500, 500};
const int32_t kFlatProfile[17] = {};

const double kOvalOutline[15][2] = {{0, -0.69},     {-0.25, -0.52}, {-0.42, -0.23}, {-0.49, -0.12}, {-0.48, 0.45},
                                    {-0.40, 0.61},  {-0.25, 0.68},  {0, 0.69},      {0.25, 0.52},   {0.42, 0.23},
                                    {0.49, -0.12},  {0.48, -0.45},  {0.40, -0.61},  {0.25, -0.68},  {0, -0.69}};
const double kWholeOutline[15][2] = {{0, -0.69},    {-0.25, -0.63}, {-0.41, -0.48}, {-0.50, -0.30}, {-0.50, 0.30},
                                     {-0.41, 0.48}, {-0.25, 0.63},  {0, 0.69},      {0.25, 0.63},   {0.41, 0.48},
                                     {0.50, 0.30},  {0.50, -0.30},  {0.41, -0.48},  {0.25, -0.63},  {0, -0.69}};

struct CostBounds {
  int32_t low, high;
};
CostBounds BoundsOf(int32_t shape) {
  switch (shape) {
    case 0: return {1400, 3000};
    case 1: return {1800, 2900};
    case 2: return {1800, 3000};
    case 4: return {1200, 2700};
    case 5: return {1200, 2700};
    case 6: return {1600, 2700};
    case 7: return {1600, 3000};
  }
  EngineAbort(__FILE__, __LINE__);
}

struct WidthRange {
  int32_t low, high;  // hundredths of the stave interline
};
WidthRange WidthsOf(int32_t shape) {
  switch (shape) {
    case 0: return {90, 200};
    case 1: return {100, 190};
    case 2: return {130, 250};
    case 4: return {60, 110};
    case 5: return {61, 137};
    case 6: return {68, 130};
    case 7: return {89, 171};
  }
  EngineAbort(__FILE__, __LINE__);
}

HeadRecord& Head(int32_t i) {
  QZ_CHECK(gFinder.heads != nullptr && i >= 0 && i < gFinder.count);
  return gFinder.heads[i];
}

// ---- Runs and search lines ----

void ListHorizontalRuns() {
  gFinder.runs.clear();
  gFinder.rowStart.assign(size_t(PageBitmapHeight) + 1, 0);
  for (int32_t row = 0; row < PageBitmapHeight; ++row) {
    gFinder.rowStart[size_t(row)] = int32_t(gFinder.runs.size());
    int32_t x = 0;
    while (x < PageBitmapWidth) {
      if (!PagePixel(row, x)) x = FindWhiteRunRight(row, x, PageBitmapWidth);
      if (x >= PageBitmapWidth) break;
      int32_t e = FindBlackRunRight(row, x, PageBitmapWidth);
      gFinder.runs.push_back(HorizontalRun{row, x, e});
      x = e;
    }
  }
  gFinder.rowStart[size_t(PageBitmapHeight)] = int32_t(gFinder.runs.size());
}

void ClampLine(HeadSearchLine& line) {
  if (line.first < 1) line.first = 1;
  if (line.end > PageBitmapWidth - 1) line.end = PageBitmapWidth - 1;
}

// Whether another ledger of the stave lies one ledger further out than ledger i, over its columns.
bool LedgerFurtherOut(int32_t i, int32_t stave, int32_t position, int32_t side) {
  for (int32_t j = 0; j < GetLedgerCount(); ++j) {
    int32_t p = 0;
    if (j == i || PointHigh(GetLedgerPlace(j, &p)) != stave || p != position + 2 * side) continue;
    if (GetLedgerLeft(j) < GetLedgerRight(i) && GetLedgerLeft(i) < GetLedgerRight(j)) return true;
  }
  return false;
}

void BuildHeadSearchLines() {
  gFinder.lines.clear();
  int32_t inset = PageHundredthsToPixels(200);
  for (int32_t s = 0; s < GetStaveCount(); ++s) {
    int32_t n = GetStaveLineCount(s);
    for (int32_t p = PositionAboveStave(n); p <= PositionBelowStave(n); ++p) {
      HeadSearchLine line{GetStaveLeft(s) + inset, GetStaveRight(s), s, p, false, 0};
      ClampLine(line);
      gFinder.lines.push_back(line);
    }
  }
  for (int32_t i = 0; i < GetLedgerCount(); ++i) {
    int32_t position = 0;
    int64_t place = GetLedgerPlace(i, &position);
    int32_t stave = PointHigh(place);
    QZ_CHECK(stave >= 0 && stave < GetStaveCount());
    int32_t row = GetLedgerRow(i), side = position < 0 ? -1 : 1;
    HeadSearchLine on{GetLedgerLeft(i), GetLedgerRight(i), stave, position, true, row};
    // Only beyond the outermost ledger does a head hang free.
    const int32_t hanging = LedgerFurtherOut(i, stave, position, side) ? 0 : side;
    HeadSearchLine beyond{on.first, on.end, stave, position + side,
                          true, row + side * StaveHundredthsToPixels(stave, 50), hanging};
    ClampLine(on);
    ClampLine(beyond);
    gFinder.lines.push_back(on);
    gFinder.lines.push_back(beyond);
  }
}

// The line's row at a column, in 1/1024 pixel and in whole pixels.
int32_t LineRowFine(const HeadSearchLine& line, int32_t column) {
  return line.ledger ? line.row * 1024 : GetStavePositionY(line.stave, line.position, column);
}

bool EdgeOrder(const Edge& a, const Edge& b) {
  if (a.offset != b.offset) return a.offset < b.offset;
  return a.column < b.column;
}

void CollectEdgeRuns(const HeadSearchLine& line, const std::vector<int32_t>& rows, std::vector<Edge>& lefts,
                     std::vector<Edge>& rights) {
  lefts.clear();
  rights.clear();
  int32_t near = PageHundredthsToPixels(60);
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (int32_t r : rows) lo = std::min(lo, r), hi = std::max(hi, r);
  // Only runs within the tolerance of some row of the line can be edges.
  int32_t from = std::max(0, lo - near), to = std::min(PageBitmapHeight - 1, hi + near);
  size_t limit = size_t(PageBitmapWidth) * size_t(near);
  for (int32_t row = from; row <= to; ++row) {
    for (int32_t k = gFinder.rowStart[size_t(row)]; k < gFinder.rowStart[size_t(row) + 1]; ++k) {
      const HorizontalRun& run = gFinder.runs[size_t(k)];
      if (run.first >= line.first && run.first < line.end) {
        int32_t o = row - rows[size_t(run.first - line.first)];
        if (std::abs(o) < near && lefts.size() < limit) lefts.push_back(Edge{run.first, run.end - run.first, o});
      }
      if (run.end >= line.first && run.end < line.end) {
        int32_t o = row - rows[size_t(run.end - line.first)];
        if (std::abs(o) < near && rights.size() < limit) rights.push_back(Edge{run.end, run.end - run.first, o});
      }
    }
  }
  std::sort(lefts.begin(), lefts.end(), EdgeOrder);
  std::sort(rights.begin(), rights.end(), EdgeOrder);
}

// ---- Kernels ----

int32_t ProfileAt(const int32_t* profile, int32_t g) {
  if (g < -511) return profile[0];
  if (g >= 512) return profile[16];
  int32_t t = g + 512, i = t / 64, f = t % 64;
  return profile[i] + (profile[i + 1] - profile[i]) * f / 64;
}

void BuildHeadKernel(Kernel& kernel, const int32_t* first, const int32_t* second, int32_t stave, bool small) {
  int32_t I = StaveHundredthsToPixels(stave, 100);
  int32_t D = StaveHundredthsToPixels(stave, small ? 30 : 45);
  kernel.reach = D;
  kernel.rows.assign(size_t(2 * D + 1), KernelRow{});
  for (int32_t j = -D; j <= D; ++j) {
    KernelRow& row = kernel.rows[size_t(j + D)];
    row.weightLow = row.supportLow = INT32_MAX;
    row.weightHigh = row.supportHigh = INT32_MIN;
    int32_t g = RoundHalfAway(1024.0 * j / I);
    for (int32_t p = 0; p < 2; ++p) {
      int32_t d = ProfileAt(p == 0 ? first : second, g);
      int32_t b = FloorDiv(int64_t(I) * d + 512, 1024);
      int32_t e = FloorDiv(int64_t(std::abs(d) / 2 + std::abs(g) / 32) * I + 1536, 1024);
      const int32_t* gauss = GaussianKernelFor(e / 2.0);
      int32_t len = GaussianKernelLength(gauss);
      auto add = [&](int32_t k, int32_t v) {
        if (k >= -kKernelOrigin && k < kKernelColumns - kKernelOrigin) row.weights[k + kKernelOrigin] += v;
      };
      if (len > 0) add(-b, gauss[0] / 2);
      for (int32_t k = 1; k < len; ++k) add(-b - k, gauss[k] / 2), add(-b + k, gauss[k] / 2);
      row.weightLow = std::min(row.weightLow, -b - e);
      row.weightHigh = std::max(row.weightHigh, -b + e + 1);
      if (p == 0) {
        row.supportLow = std::min(row.supportLow, -b - e);
        row.supportHigh = std::max(row.supportHigh, -b + e + 1);
      }
    }
    row.weightLow = std::max(row.weightLow, -kKernelOrigin);
    row.weightHigh = std::min(row.weightHigh, kKernelColumns - kKernelOrigin);
  }
}

void BuildKernels(int32_t stave) {
  if (gFinder.kernelStave == stave) return;
  gFinder.kernelStave = stave;
  const int32_t* left[kKernelKinds] = {kTiltedProfile, kUprightProfile, kSmallProfile};
  for (int32_t k = 0; k < kKernelKinds; ++k) {
    int32_t right[17];
    for (int32_t i = 0; i < 17; ++i) right[i] = -left[k][16 - i];
    const int32_t* secondLeft = k == kUpright ? left[k] : kFlatProfile;
    const int32_t* secondRight = k == kUpright ? right : kFlatProfile;
    BuildHeadKernel(gFinder.kernels[k][0], left[k], secondLeft, stave, k == kSmall);
    BuildHeadKernel(gFinder.kernels[k][1], right, secondRight, stave, k == kSmall);
  }
}

// ---- Responses ----

// Whether all eight values from p on lie below limit.
bool AllEightBelow(const int32_t* p, int32_t limit) {
#if defined(__SSE2__)
  const __m128i bound = _mm_set1_epi32(limit);
  const __m128i low = _mm_cmplt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bound);
  const __m128i high = _mm_cmplt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)), bound);
  return _mm_movemask_epi8(_mm_and_si128(low, high)) == 0xFFFF;
#else
  for (int32_t k = 0; k < 8; ++k)
    if (p[k] >= limit) return false;
  return true;
#endif
}

void AccumulateEdgeResponse(const std::vector<Edge>& edges, const Kernel& kernel, bool leftEdges,
                            const HeadSearchLine& line, std::vector<int32_t>& response) {
  int32_t n = line.end - line.first;
  // Every column's response is written below.
  response.resize(size_t(std::max(n, 0)));
  if (n <= 0) return;
  int32_t D = kernel.reach, I = StaveHundredthsToPixels(line.stave, 100);
  // The sums are the finder's own, kept from line to line and all zeros between lines (the last
  // loop clears what it reads); the row's response is all zeros between rows (each row clears the
  // columns it wrote).
  ResponseWork& w = gFinder.responseWork;
  if (w.sum.size() < size_t(n)) w.sum.resize(size_t(n), 0);
  if (w.supported.size() < size_t(n) + 1) w.supported.resize(size_t(n) + 1, 0);
  if (w.rowResponse.size() < size_t(n)) w.rowResponse.resize(size_t(n), 0);
  std::vector<int64_t>& sum = w.sum;
  std::vector<int32_t>& supported = w.supported;
  int32_t* rowResponse = w.rowResponse.data();
  // The column spans a row's kernels touched, and those its support covers: the row is added into
  // the sums over the first, and a column is supported once however many of the second cover it.
  std::vector<std::pair<int32_t, int32_t>>& spans = gFinder.touchedSpans;
  std::vector<std::pair<int32_t, int32_t>>& supports = w.supportSpans;
  size_t e = 0;
  while (e < edges.size() && edges[e].offset < -D) ++e;
  for (int32_t j = -D; j <= D && e < edges.size(); ++j) {
    const KernelRow& kr = kernel.rows[size_t(j + D)];
    spans.clear();
    supports.clear();
    bool ordered = true, supportsOrdered = true;
    for (; e < edges.size() && edges[e].offset == j; ++e) {
      const Edge& edge = edges[e];
      // The kernel's columns and the support's are cut to the line once, not tested one by one.
      const int32_t base = edge.column - line.first;
      const int32_t kLow = std::max(kr.weightLow, -base), kHigh = std::min(kr.weightHigh, n - base);
      if (kLow < kHigh) {
        int32_t* at = rowResponse + base;
        const int32_t* weights = kr.weights + kKernelOrigin;
        for (int32_t k = kLow; k < kHigh; ++k) at[k] = std::max(at[k], weights[k]);
        if (!spans.empty() && base + kLow < spans.back().first) ordered = false;
        spans.emplace_back(base + kLow, base + kHigh);
      }
      auto support = [&](int32_t from, int32_t to) {
        const int32_t cLow = std::max(from - line.first, 0), cHigh = std::min(to - line.first, n);
        if (cLow >= cHigh) return;
        if (!supports.empty() && cLow < supports.back().first) supportsOrdered = false;
        supports.emplace_back(cLow, cHigh);
      };
      support(edge.column + kr.supportLow, edge.column + kr.supportHigh);
      if (edge.length > I) {
        if (leftEdges) support(edge.column, edge.column + edge.length - I);
        else support(edge.column - (edge.length - I), edge.column);
      }
    }
    if (!ordered) std::sort(spans.begin(), spans.end());
    if (!supportsOrdered) std::sort(supports.begin(), supports.end());
    // Spans in the order of their first columns: those before done cover every column up to done.
    int32_t done = 0;
    for (const auto& [low, high] : spans) {
      for (int32_t c = std::max(low, done); c < high; ++c) {
        sum[size_t(c)] += rowResponse[c];
        rowResponse[c] = 0;
      }
      done = std::max(done, high);
    }
    // Each covered stretch is noted at its ends only (a column's count is the sum of the notes up
    // to it, added up below).
    done = 0;
    for (const auto& [low, high] : supports) {
      const int32_t from = std::max(low, done);
      if (from < high) supported[size_t(from)] += 1, supported[size_t(high)] -= 1;
      done = std::max(done, high);
    }
  }
  int32_t needed = StaveHundredthsToPixels(line.stave, 30);
  int32_t covering = 0;
  // The mean over the kernel's rows rounded half away from zero, in whole numbers: a sum of a few
  // hundred rows of weights is far inside the range where the quotient in double precision rounds
  // the same (its distance from a half is at least one over twice the rows).
  const int64_t rows = 2 * int64_t(D) + 1;
  for (int32_t c = 0; c < n; ++c) {
    covering += supported[size_t(c)];
    const int64_t total = sum[size_t(c)];
    supported[size_t(c)] = 0;
    sum[size_t(c)] = 0;
    int32_t mean = 0;
    if (covering >= needed)
      mean = int32_t(total >= 0 ? (2 * total + rows) / (2 * rows) : -((-2 * total + rows) / (2 * rows)));
    response[size_t(c)] = mean;
  }
  supported[size_t(n)] = 0;
}

void SuppressNonPeaks(std::vector<int32_t>& response, int32_t stave) {
  std::vector<int32_t>& v = gFinder.lineWork.unsuppressed;
  v.assign(response.begin(), response.end());
  int32_t n = int32_t(v.size()), span = StaveHundredthsToPixels(stave, 60);
  for (int32_t c = 0; c < n; ++c) {
    // Most of a line's columns hold a response too small for a peak (under 20): eight of them are
    // cleared at once.
    while (c + 8 <= n && AllEightBelow(v.data() + c, 20)) {
      std::fill_n(response.begin() + c, 8, 0);
      c += 8;
    }
    if (c >= n) break;
    int32_t r = v[size_t(c)];
    bool keep = r >= 20 && (c == 0 || r > v[size_t(c - 1)]) && (c + 1 >= n || r >= v[size_t(c + 1)]);
    // r < (span - k) * v / span rounded half away from zero is, for responses of no sign, the
    // integer test 2 (span - k) v >= (2 r + 1) span.
    const int64_t level = (2 * int64_t(r) + 1) * span;
    for (int32_t k = 2; keep && k <= span - 1; ++k) {
      if (c - k >= 0 && 2 * int64_t(span - k) * v[size_t(c - k)] >= level) keep = false;
      if (c + k < n && 2 * int64_t(span - k) * v[size_t(c + k)] >= level) keep = false;
    }
    response[size_t(c)] = keep ? r : 0;
  }
}

int32_t ListOfShape(int32_t shape) {
  for (int32_t l = 0; l < kLists; ++l)
    if (kListShape[l] == shape) return l;
  EngineAbort(__FILE__, __LINE__);
}

void PairHeadEdges(const std::vector<int32_t>& left, const std::vector<int32_t>& right, const HeadSearchLine& line,
                   int32_t shape) {
  WidthRange w = WidthsOf(shape);
  int32_t minWidth = StaveHundredthsToPixels(line.stave, w.low) - 1;
  int32_t maxWidth = StaveHundredthsToPixels(line.stave, w.high) + 1;
  int32_t n = int32_t(left.size());
  std::vector<HeadCandidate>& list = gFinder.lists[ListOfShape(shape)];
  for (int32_t i = 0; i < n; ++i) {
    // Columns without a left edge start nothing: eight of them are passed at once.
    while (i + 8 <= n && AllEightBelow(left.data() + i, 1)) i += 8;
    if (i >= n) break;
    if (left[size_t(i)] <= 0) continue;
    for (int32_t j = i + std::max(minWidth, 1); j < n && j - i < maxWidth; ++j) {
      int32_t a = left[size_t(i)], b = right[size_t(j)];
      if (b <= 0 || a + b <= 180 || std::max(a, b) <= 100) continue;
      int32_t l = line.first + i, r = line.first + j;
      list.push_back(
          HeadCandidate{line.stave, line.position, l, r, LineRowFine(line, (l + r) / 2), 0, shape, line.hanging});
    }
  }
}

void SearchLine(const HeadSearchLine& line) {
  if (line.end <= line.first) return;
  BuildKernels(line.stave);
  LineWork& work = gFinder.lineWork;
  std::vector<int32_t>& rows = work.rows;
  rows.resize(size_t(line.end - line.first));
  if (line.ledger) {
    std::fill(rows.begin(), rows.end(), line.row);
  } else {
    // LineRow for every column of the line, its stave's rows read once for all.
    GetStavePositionRows(line.stave, line.position, line.first, line.end, rows.data());
    for (int32_t& r : rows) r = RoundHalfAway(r / 1024.0);
  }
  std::vector<Edge>& lefts = work.lefts;
  std::vector<Edge>& rights = work.rights;
  CollectEdgeRuns(line, rows, lefts, rights);
  for (int32_t k = 0; k < kKernelKinds; ++k) {
    if (k == kSmall && lefts.empty()) continue;
    std::vector<int32_t>& left = work.left;
    std::vector<int32_t>& right = work.right;
    AccumulateEdgeResponse(lefts, gFinder.kernels[k][0], true, line, left);
    AccumulateEdgeResponse(rights, gFinder.kernels[k][1], false, line, right);
    SuppressNonPeaks(left, line.stave);
    SuppressNonPeaks(right, line.stave);
    if (k == kTilted) {
      PairHeadEdges(left, right, line, 0);
      PairHeadEdges(left, right, line, 1);
    } else if (k == kUpright) {
      PairHeadEdges(left, right, line, 2);
    } else {
      PairHeadEdges(left, right, line, 4);
      if (gFinder.smallHeads)
        for (int32_t s = 5; s <= 7; ++s) PairHeadEdges(left, right, line, s);
    }
  }
}

// ---- Classification ----

// The features in the order their distances are summed: those that most often cost far more than
// their least come first, so that a reference which cannot win is seen to pass its bound after
// fewer of them (measured over the head candidates of a dense page). The sum is the same in any order.
constexpr int32_t kFeatureOrder[90] = {55, 63, 57, 70, 68, 67, 48, 59, 46, 25, 37, 74, 8,  62, 7,  87, 4,  33,
                                       66, 35, 75, 1,  6,  58, 21, 22, 86, 34, 2,  12, 83, 50, 23, 45, 18, 19,
                                       42, 78, 38, 20, 13, 24, 14, 56, 69, 76, 17, 61, 85, 60, 15, 41, 64, 10,
                                       0,  11, 65, 27, 49, 28, 29, 44, 9,  40, 72, 26, 16, 84, 81, 5,  89, 43,
                                       73, 54, 30, 31, 88, 77, 80, 82, 3,  39, 71, 52, 79, 36, 47, 53, 32, 51};

// Shapes from kSmallHeads on are the small heads of shapes 0 on.
constexpr int32_t kSmallHeads = 5;
int32_t BaseHeadShape(int32_t shape) { return shape >= kSmallHeads ? shape - kSmallHeads : shape; }

bool TakesPart(const HeadReference& ref, int32_t shape) {
  int32_t category = ref.category;
  if (!(category == 0 || category == 1 || category == 3)) return false;  // 3: the grace search is on
  int32_t refShape = ref.shape & 0xFF;
  return refShape == BaseHeadShape(shape);
}

// The features of a feature box, in kFeatureOrder. Filled and hollow candidates of one edge pair
// cut the same box from the page, which does not change while the finder runs, so each box is
// described once.
const uint8_t* BoxFeatures(int32_t top, int32_t left, int32_t rows, int32_t columns) {
  auto [it, added] = gFinder.features.try_emplace(BoxKey{top, left, rows, columns});
  if (added) {
    uint8_t bytes[10000], features[90];
    ExtractPixelBytes(bytes, top, left, rows, columns);
    ComputeEdgeFeaturesWide(features, bytes, columns, rows);
    for (int32_t k = 0; k < 90; ++k) it->second[size_t(k)] = features[kFeatureOrder[k]];
  }
  return it->second.data();
}

// The list's references that fit the interline, in the list's order, with their words and floors.
const FittingReferences& FittingOf(int32_t list, int32_t interline) {
  for (const FittingReferences& f : gFinder.fitting)
    if (f.list == list && f.interline == interline) return f;
  FittingReferences& f = gFinder.fitting.emplace_back();
  f.list = list, f.interline = interline;
  for (int32_t i : gFinder.references[size_t(list)]) {
    if (!HeadRefFitsInterline(GetHeadRef(i), interline)) continue;
    f.index.push_back(i);
    f.words.push_back(gFinder.orderedWords[size_t(i)].data());
    f.floors.push_back(gFinder.floors[size_t(i)].data());
  }
  for (const FittingReferences& other : gFinder.fitting)
    if (&other != &f && other.list == list && other.index == f.index) f.screen = other.screen;
  if (!f.screen) {
    auto screen = std::make_shared<EdgeScreen>();
    BuildEdgeScreen(f.words.data(), int32_t(f.words.size()), screen.get());
    f.screen = std::move(screen);
  }
  return f;
}

void ClassifyHeadCandidate(HeadCandidate& c) {
  // Two bars close together (a double bar, a repeat sign) with the white between them have the
  // edges and the hollow middle of a hollow or whole head at every stave position.
  const int32_t base = BaseHeadShape(c.shape);
  const bool open = base == kHeadHollow || base == kHeadWhole;
  if (open && StrokesOnBothSides(FloorDiv(int64_t(c.row) + 512, 1024), c.left, c.right,
                                 StaveHundredthsToPixels(c.stave, 250))) {
    c.cost = kRefused;
    return;
  }
  int32_t il = GetStaveInterline(c.stave);
  double e = c.shape == 2 || c.shape == 7 ? 0.66 : c.shape == 4 ? 0.41 : 0.62;
  double k = c.shape == 4 ? 0.07 : 0.105;
  int32_t width = c.right - c.left;
  int32_t top = RoundHalfAway((c.row - e * il) / 1024.0), bottom = RoundHalfAway((c.row + e * il) / 1024.0);
  int32_t left = RoundHalfAway(c.left - k * width), right = RoundHalfAway(c.right + k * width);
  int32_t rows = bottom - top + 1, columns = right - left + 1;
  if (rows <= 0 || columns <= 0 || int64_t(rows) * columns > 10000 || rows >= kEdgeFeatureLimit ||
      columns >= kEdgeFeatureLimit) {
    c.cost = kRefused;
    return;
  }
  const uint8_t* features = BoxFeatures(top, left, rows, columns);
  const int32_t list = ListOfShape(c.shape);
  const std::vector<int32_t>& references = gFinder.references[list];
  QZ_CHECK(!references.empty());
  // The reference nearest the list's last candidate is measured first: neighbouring candidates look
  // alike, so its distance soon bounds the others', which are left once they pass it. One as near
  // and earlier in the list still wins, as in the plain search.
  // The list's references are all of one shape: a distance past that shape's acceptance refuses the
  // candidate whichever reference gives it, so no reference needs measuring beyond it.
  int32_t bound = gFinder.acceptBound[list];
  int32_t& probe = gFinder.lastBest[list];
  if (probe >= 0 && HeadRefFitsInterline(GetHeadRef(probe), il))
    bound = std::min(bound, EdgeFeatureDistanceBelow(features, gFinder.orderedWords[size_t(probe)].data(), 90, bound,
                                                     gFinder.floors[size_t(probe)].data()) + 1);
  const FittingReferences& fitting = FittingOf(list, il);
  // Most references are seen to pass the bound by the screen alone, which reads no table; only those
  // it leaves are measured. Those it drops are no nearer than the bound, so the first of the nearest
  // under it is among those left.
  ScreenedReferences& screened = gFinder.screened;
  const size_t count = fitting.index.size();
  screened.kept.resize(count);
  screened.words.resize(count);
  screened.floors.resize(count);
  const int32_t screenedCount = ScreenEdgeReferences(features, *fitting.screen, bound, screened.kept.data());
  for (int32_t k = 0; k < screenedCount; ++k) {
    const size_t r = size_t(screened.kept[size_t(k)]);
    screened.words[size_t(k)] = fitting.words[r];
    screened.floors[size_t(k)] = fitting.floors[r];
  }
  int32_t best = INT32_MAX, bestShape = -1;
  int32_t nearest = EdgeFeatureNearestBelow(features, screened.words.data(), screened.floors.data(), screenedCount, 90,
                                            bound, &best);
  if (nearest >= 0) nearest = screened.kept[size_t(nearest)];
  if (nearest >= 0) probe = fitting.index[size_t(nearest)], bestShape = GetHeadRef(probe).shape & 0xFF;
  // Without a reference of the stave's size the candidate is no head.
  c.cost = bestShape < 0 || best > HeadAcceptThreshold(bestShape) ? kRefused : best;
}

// A head beyond a ledger line hangs from it: no line on its far side holds it to the row half an
// interline from the ledger, and an old print sets a blotted one further out. One refused at that
// row is measured at the rows up to a quarter interline further from the ledger and takes the row
// it matches best (the nearer one of equal cost). Towards the ledger lies the head on the ledger.
void ClassifyHangingHeadOffItsRow(HeadCandidate& c) {
  const int32_t reach = StaveHundredthsToPixels(c.stave, 25);
  HeadCandidate best = c;
  for (int32_t d = 1; d <= reach; ++d) {
    HeadCandidate t = c;
    t.row = c.row + c.hanging * d * 1024;
    ClassifyHeadCandidate(t);
    if (t.cost < best.cost) best = t;
  }
  c = best;
}

bool CandidateOrder(const HeadCandidate& a, const HeadCandidate& b) {
  bool ra = a.cost < kRefused, rb = b.cost < kRefused;
  if (ra != rb) return ra;
  if (a.stave != b.stave) return a.stave < b.stave;
  if (a.position != b.position) return a.position < b.position;
  if (a.left != b.left) return a.left < b.left;
  return a.right < b.right;
}

// ---- Width adaptation ----

int32_t CandidateWidth(const HeadCandidate& c) {
  return RoundHalfAway(320.0 * (c.right - c.left) / StaveHundredthsToPixels(c.stave, 1000));
}

struct Counted {
  const HeadCandidate* candidate;
  int32_t shape;  // the grace and small lists count as grace heads
};

void HeadWidthHistogram(int32_t shape, const std::vector<Counted>& all, int32_t histogram[96]) {
  std::memset(histogram, 0, 96 * sizeof(int32_t));
  size_t start = 0;
  while (start < all.size()) {
    size_t end = start;
    const HeadCandidate& first = *all[start].candidate;
    while (end < all.size() && all[end].candidate->stave == first.stave && all[end].candidate->position == first.position) ++end;
    int32_t lines = GetStaveLineCount(first.stave);
    bool inRange = first.position >= LowestExtendedPosition(lines) && first.position <= HighestExtendedPosition(lines);
    for (size_t i = start; inRange && i < end; ++i) {
      if (all[i].shape != shape) continue;
      const HeadCandidate& c = *all[i].candidate;
      CostBounds cb = BoundsOf(c.shape);
      if (c.cost >= cb.high) continue;
      bool beaten = false;
      size_t from = i >= start + 10 ? i - 10 : start, to = std::min(end, i + 11);
      for (size_t k = from; k < to && !beaten; ++k) {
        if (k == i) continue;
        const HeadCandidate& o = *all[k].candidate;
        bool overlap = o.left < c.right && c.left < o.right;
        int32_t above = o.cost - BoundsOf(o.shape).low;
        if (overlap && above > 0 && above < c.cost - cb.low) beaten = true;
      }
      if (beaten) continue;
      int32_t width = CandidateWidth(c);
      QZ_CHECK(width >= 1 && width <= 95);
      int32_t n = RoundHalfAway(double(cb.high - c.cost) * (cb.high - c.cost) / cb.high);
      histogram[width] += RoundHalfAway(300.0 * n / cb.high);
    }
    start = end;
  }
}

void Penalise(int32_t list, int32_t weight, int32_t t, int32_t low, int32_t mid, int32_t high) {
  if (weight <= 0) return;
  (void)t;
  for (HeadCandidate& c : gFinder.lists[list]) {
    int32_t w200 = CandidateWidth(c) * 200;
    double ratio = 0;
    if (w200 < mid && mid > low) ratio = double(mid - w200) / (mid - low);
    else if (w200 > mid && high > mid) ratio = double(w200 - mid) / (high - mid);
    c.cost += int32_t(weight * ratio * ratio);
  }
  gFinder.adjustment[list] += weight;
}

void AdaptHeadCosts() {
  std::vector<Counted> all;
  for (int32_t l = 0; l < kLists; ++l)
    for (const HeadCandidate& c : gFinder.lists[l]) all.push_back(Counted{&c, l >= kGraceList ? 4 : kListShape[l]});
  std::stable_sort(all.begin(), all.end(), [](const Counted& a, const Counted& b) {
    return CandidateOrder(*a.candidate, *b.candidate);
  });
  int32_t weight[5] = {}, typical[5] = {};
  const int32_t shapes[4] = {0, 4, 1, 2};
  for (int32_t s : shapes) {
    int32_t histogram[96];
    HeadWidthHistogram(s, all, histogram);
    HeadWidthPeak(histogram, &weight[s], &typical[s]);
  }
  int32_t g = weight[0] + weight[4];
  if (g > 0) {
    if (g > 2000) g = 2000;
    int32_t m = RoundHalfAway((double(typical[0]) * weight[0] * 80 + double(typical[4]) * weight[4] * 125) /
                              (weight[0] + weight[4]));
    for (HeadCandidate& c : gFinder.lists[kGraceList])
      if (CandidateWidth(c) * 200 > m) c.cost += g;
    for (HeadCandidate& c : gFinder.lists[0])
      if (CandidateWidth(c) * 200 < m) c.cost += g;
  }
  for (int32_t& w : weight) w = std::min(w, 1000);
  int32_t t0 = typical[0];
  Penalise(0, weight[0], t0, t0 * 80, t0 * 100, t0 * 125);
  int32_t t4 = typical[4], t1 = typical[1], t2 = typical[2];
  Penalise(kGraceList, weight[4], t4, t4 * 80, t4 * 100, t4 * 125);
  if (weight[1] > 0) Penalise(1, weight[1], t1, t1 * 80, t1 * 100, t1 * 125);
  else if (weight[0] > 0) Penalise(1, weight[0] / 2, t0, t0 * 80, t0 * 110, t0 * 170);
  if (weight[2] > 0) Penalise(2, weight[2], t2, t2 * 80, t2 * 100, t2 * 125);
  else if (weight[0] > 0) Penalise(2, weight[0] / 2, t0, t0 * 90, t0 * 120, t0 * 210);
}

// ---- The table ----

HeadRecord NewHead(int32_t left, int32_t right, int32_t row, int32_t stave, int32_t position, int32_t shape,
                   int32_t cost) {
  HeadRecord h{};
  h.left = left, h.right = right, h.centreRow = row, h.stave = stave, h.position = position;
  h.shape = shape, h.cost = cost;
  h.accidentalKeys[0] = h.accidentalKeys[1] = ~MocgKey(0);
  return h;
}

bool Storable(const HeadCandidate& c, int32_t list) {
  int32_t stored = list == kGraceList ? 4 : kListShape[list] >= 5 ? kListShape[list] - 5 : kListShape[list];
  return c.row >= -512 && c.row < PageBitmapHeight * 1024 && c.left >= 0 && c.right < PageBitmapWidth &&
         c.cost < HeadAcceptThreshold(stored) + gFinder.adjustment[list] / 8;
}

// One head found twice in one shape, from two left or two right edges of its outline, gives two
// candidates at its stave position that overlap by most of their width (HeadTwins); the dearer of
// such a pair is dropped. A list is in stave, position and column order.
void DropTwinCandidates(int32_t list) {
  std::vector<HeadCandidate>& all = gFinder.lists[list];
  HeadCandidate* kept = nullptr;
  for (HeadCandidate& c : all) {
    if (!Storable(c, list)) continue;
    if (kept && kept->stave == c.stave && kept->position == c.position &&
        HeadTwins(kept->left, kept->right, c.left, c.right)) {
      HeadCandidate& dearer = c.cost < kept->cost ? *kept : c;
      if (&dearer == kept) kept = &c;
      dearer.cost = kRefused;
      continue;
    }
    kept = &c;
  }
}

void StoreHeads() {
  for (int32_t l = 0; l < kLists; ++l) DropTwinCandidates(l);
  int32_t n = 0;
  for (int32_t l = 0; l < kLists; ++l)
    for (const HeadCandidate& c : gFinder.lists[l]) n += Storable(c, l);
  HeapFree(gFinder.heads);
  QZ_ALLOC(HeapAllocZeroed(gFinder.heads, std::max(n, 1) * int32_t(sizeof(HeadRecord))));
  gFinder.capacity = n;
  gFinder.count = 0;
  gFinder.headList.clear();
  for (int32_t l = 0; l < kLists; ++l)
    for (const HeadCandidate& c : gFinder.lists[l]) {
      if (!Storable(c, l)) continue;
      int32_t shape = l == kGraceList ? 4 : kListShape[l] >= 5 ? kListShape[l] - 5 : kListShape[l];
      int32_t row = FloorDiv(int64_t(c.row) + 512, 1024);
      gFinder.heads[gFinder.count++] = NewHead(c.left, c.right, row, c.stave, c.position, shape, c.cost);
      gFinder.headList.push_back(int8_t(l));
    }
}

void RegisterHeadEndPoints() {
  for (int32_t i = 0; i < gFinder.count; ++i) {
    const HeadRecord& h = gFinder.heads[i];
    AddEndPoint(4, i, h.centreRow, h.left);
    AddEndPoint(5, i, h.centreRow, h.right);
  }
}

}  // namespace

int32_t HeadAcceptThreshold(int32_t shape) {
  int32_t il = GetPageInterline();
  if (shape == 0) return il < 5632 ? 3280 : 3440;
  if (shape == 1) return il < 12800 ? 3390 : 3280;
  return 3000;
}

void SetSmallHeadSearch(bool on) { gFinder.smallHeads = on; }

bool HeadTwins(int32_t leftA, int32_t rightA, int32_t leftB, int32_t rightB) {
  int32_t overlap = std::min(rightA, rightB) - std::max(leftA, leftB);
  return 2 * overlap > std::min(rightA - leftA, rightB - leftB);
}

bool StrokesOnBothSides(int32_t row, int32_t left, int32_t right, int32_t length) {
  int32_t side = std::max(1, (right - left) / 4);
  auto strokeIn = [&](int32_t first, int32_t end) {
    for (int32_t c = first; c < end; ++c) {
      if (!PagePixel(row, c)) continue;
      int32_t run = 1;
      for (int32_t r = row - 1; run < length && PagePixel(r, c); --r) ++run;
      for (int32_t r = row + 1; run < length && PagePixel(r, c); ++r) ++run;
      if (run >= length) return true;
    }
    return false;
  };
  return strokeIn(left, left + side) && strokeIn(right - side, right);
}

int32_t PairEdgeResponses(const int32_t* left, const int32_t* right, int32_t n, int32_t minWidth, int32_t maxWidth,
                          int32_t* pairs, int32_t room) {
  int32_t found = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (left[i] <= 0) continue;
    for (int32_t j = i + std::max(minWidth, 1); j < n && j - i < maxWidth; ++j) {
      if (right[j] <= 0 || left[i] + right[j] <= 180 || std::max(left[i], right[j]) <= 100) continue;
      if (found < room) pairs[2 * found] = i, pairs[2 * found + 1] = j;
      ++found;
    }
  }
  return found;
}

void HeadWidthPeak(const int32_t histogram[96], int32_t* weight, int32_t* typical) {
  int32_t f = ArgMaxFirst(histogram, 1, 95);
  int32_t half = histogram[f] / 2;
  int32_t w = 1;
  while (w < f && histogram[w] < half) ++w;
  int32_t a = 95;
  while (a > f && histogram[a] < half) --a;
  int64_t g = 0;
  for (int32_t d = -3; d <= 3; ++d)
    if (f + d >= 1 && f + d <= 95) g += int64_t(histogram[f + d]) * (4 - std::abs(d));
  double s = 1.0 - 3.0 * (a - w) / f;
  *weight = s > 0 && g >= 6432 ? int32_t(s * (double(g) / 32.0 - 200.0)) : 0;
  if (*weight < 0) *weight = 0;
  *typical = w + a;
}

void FindNoteHeads() {
  ReleaseHeads();
  ListHorizontalRuns();
  EngineYield();
  BuildHeadSearchLines();
  for (const HeadSearchLine& line : gFinder.lines) {
    SearchLine(line);
    EngineYield();
  }
  gFinder.floors.resize(size_t(GetHeadRefCount()));
  gFinder.orderedWords.resize(size_t(GetHeadRefCount()));
  gFinder.fitting.clear();  // it points into the words and floors made here
  for (int32_t i = 0; i < GetHeadRefCount(); ++i) {
    const uint8_t* words = GetHeadRef(i).edgeWords;
    uint8_t* ordered = gFinder.orderedWords[size_t(i)].data();
    for (int32_t k = 0; k < 90; ++k) {
      ordered[2 * k] = words[2 * kFeatureOrder[k]];
      ordered[2 * k + 1] = words[2 * kFeatureOrder[k] + 1];
    }
    EdgeDistanceFloors(ordered, 90, gFinder.floors[size_t(i)].data());
  }
  for (int32_t l = 0; l < kLists; ++l) {
    gFinder.lastBest[l] = -1;
    gFinder.acceptBound[l] = HeadAcceptThreshold(BaseHeadShape(kListShape[l])) + 1;
    for (int32_t i = 0; i < GetHeadRefCount(); ++i)
      if (TakesPart(GetHeadRef(i), kListShape[l])) gFinder.references[l].push_back(i);
  }
  for (int32_t l = 0; l < kLists; ++l) {
    if (kListShape[l] >= 5 && !gFinder.smallHeads) continue;
    for (HeadCandidate& c : gFinder.lists[l]) {
      ClassifyHeadCandidate(c);
      if (c.hanging != 0 && c.cost >= kRefused) ClassifyHangingHeadOffItsRow(c);
    }
    EngineYield();
  }
  for (auto& list : gFinder.lists) {
    std::sort(list.begin(), list.end(), CandidateOrder);
    while (!list.empty() && list.back().cost >= kRefused) list.pop_back();
  }
  AdaptHeadCosts();
  EngineYield();
  StoreHeads();
  RegisterHeadEndPoints();
  std::vector<HorizontalRun>().swap(gFinder.runs);
  std::vector<int32_t>().swap(gFinder.rowStart);
  decltype(gFinder.features)().swap(gFinder.features);
  decltype(gFinder.orderedWords)().swap(gFinder.orderedWords);
  decltype(gFinder.touchedSpans)().swap(gFinder.touchedSpans);
  gFinder.responseWork = ResponseWork{};
  gFinder.lineWork = LineWork{};
  decltype(gFinder.fitting)().swap(gFinder.fitting);
  gFinder.screened = ScreenedReferences{};
  for (std::vector<int32_t>& refs : gFinder.references) std::vector<int32_t>().swap(refs);
  EngineYield();
}

int32_t GetHeadCount() { return gFinder.count; }
int32_t GetHeadLeft(int32_t i) { return Head(i).left; }
int32_t GetHeadRight(int32_t i) { return Head(i).right; }
int32_t GetHeadCentreY(int32_t i) { return Head(i).centreRow; }
int64_t GetHeadStavePosition(int32_t i, int32_t* position) {
  const HeadRecord& h = Head(i);
  if (position) *position = h.position;
  return PackPoint(h.stave, h.centreRow);
}
int32_t GetHeadShape(int32_t i) { return Head(i).shape; }
void SetHeadShape(int32_t i, int32_t shape) { Head(i).shape = shape; }

int32_t GetHeadCost(int32_t i) {
  const HeadRecord& h = Head(i);
  int32_t list = gFinder.headList[size_t(i)];
  // Heads from symbols (breves and whole notes) are measured by the whole-note bounds.
  int32_t shape = list >= 0 ? kListShape[list] : kHeadWhole;
  int32_t adjust = list >= 0 ? gFinder.adjustment[list] / 8 : 0;
  CostBounds b = BoundsOf(shape);
  int32_t over = h.cost - b.low > 0 ? h.cost - b.low : 0;
  int32_t range = b.high + adjust - b.low;
  QZ_CHECK(range > 0);
  return RoundHalfAway(1024.0 * over / range);
}

int32_t GetHeadAccidental(int32_t i, int32_t* offset) {
  const HeadRecord& h = Head(i);
  if (offset) *offset = h.accidentalOffset;
  return h.accidental;
}
MocgKey GetHeadAccidentalKey(int32_t i) { return Head(i).accidentalKeys[0]; }
MocgKey GetHeadSecondAccidentalKey(int32_t i) { return Head(i).accidentalKeys[1]; }
int32_t GetHeadDotCount(int32_t i) { return Head(i).dotCount; }
int32_t GetHeadArticulations(int32_t i, MocgKey keys[6]) {
  const HeadRecord& h = Head(i);
  QZ_CHECK(keys != nullptr);
  for (int32_t k = 0; k < h.articulationCount; ++k) keys[k] = h.articulations[k];
  return h.articulationCount;
}
bool IsHeadUsed(int32_t i) { return Head(i).used != 0; }
void MarkHeadUsed(int32_t i) { Head(i).used = 1; }

void AttachHeadAccidental(int32_t i, MocgKey key, int32_t accidental, int32_t offset) {
  HeadRecord& h = Head(i);
  QZ_CHECK(accidental >= 1 && accidental <= 7);
  constexpr int32_t kSharp = 1, kFlat = 2, kNatural = 3, kDoubleFlat = 5, kNaturalSharp = 6, kNaturalFlat = 7;
  int32_t now = h.accidental, combined = -1;
  if (now == 0) {
    h.accidental = uint8_t(accidental);
    h.accidentalKeys[0] = key;
  } else {
    if ((now == kSharp && accidental == kNatural) || (now == kNatural && accidental == kSharp)) combined = kNaturalSharp;
    else if ((now == kFlat && accidental == kNatural) || (now == kNatural && accidental == kFlat)) combined = kNaturalFlat;
    else if (now == kFlat && accidental == kFlat) combined = kDoubleFlat;
    if (combined > 0) {
      h.accidental = uint8_t(combined);
      h.accidentalKeys[1] = key;
    }
  }
  h.accidentalOffset = offset;
}

void AttachHeadDot(int32_t i, int32_t row) {
  HeadRecord& h = Head(i);
  if (row > h.centreRow) {
    if (h.dotsBelow < 255) ++h.dotsBelow;
  } else if (h.dotsAbove < 255) {
    ++h.dotsAbove;
  }
  h.dotCount = std::max(h.dotsAbove, h.dotsBelow);
}

void AttachHeadArticulation(int32_t i, MocgKey key) {
  HeadRecord& h = Head(i);
  if (h.articulationCount < 6) h.articulations[h.articulationCount++] = key;
}

void RemoveHeadEndPoints(int32_t i) {
  (void)Head(i);
  RemoveEndPoint(4, i);
  RemoveEndPoint(5, i);
}

void RestoreHeadEndPoints(int32_t i) {
  const HeadRecord& h = Head(i);
  int32_t last = PageBitmapWidth - 1;
  AddEndPoint(4, i, h.centreRow, std::min(h.left, last));
  AddEndPoint(5, i, h.centreRow, std::min(h.right, last));
}

int32_t GetHeadOutlinePointCount() { return 15; }

void GetHeadEraseOutline(int32_t i, EraseOutline* outline) {
  QZ_CHECK(outline != nullptr);
  const HeadRecord& h = Head(i);
  const double(*points)[2] = nullptr;
  switch (h.shape) {
    case kHeadFilled:
    case kHeadHollow:
    case kHeadGrace: points = kOvalOutline; break;
    case kHeadWhole:
    case kHeadBreve: points = kWholeOutline; break;
    default: EngineAbort(__FILE__, __LINE__);
  }
  int64_t I = GetStaveInterline(h.stave), r = h.centreRow, w = h.right - h.left;
  double rowScale = h.shape == kHeadGrace ? 1.0 : 1.25;
  OutlinePoint p[15];
  for (int32_t k = 0; k < 15; ++k) {
    int64_t dy = RoundHalfAway(double(I) * points[k][0] * rowScale);
    int64_t dx = RoundHalfAway(double(w) * points[k][1] * 1088.0 / 1.38);
    p[k].row = FloorDiv(dy + 1024 + r * 1024 + 512, 1024);
    p[k].column = FloorDiv(dx + int64_t(h.left + h.right) * 512 + 512, 1024);
  }
  OutlinePoint centre{int32_t(r), FloorDiv(int64_t(h.left) + h.right + 1, 2)};
  *outline = EraseOutline{};
  QZ_ALLOC(HeapAlloc(outline->triangles, 14 * int32_t(sizeof(OutlineTriangle))));
  outline->triangleCount = 14;
  for (int32_t k = 0; k < 14; ++k) outline->triangles[k] = OutlineTriangle{{p[k], p[k + 1], centre}};
}

void AddHeadFromSymbol(int32_t symbolClass, Box box, int32_t cost) {
  QZ_CHECK(symbolClass == 50 || symbolClass == 51);
  if (GetStaveCount() == 0) return;
  int32_t top = PointHigh(box.min), left = PointLow(box.min), bottom = PointHigh(box.max), right = PointLow(box.max);
  int32_t row = (top + bottom) / 2, column = (left + right) / 2;
  int32_t stave = FindNearestStave(row, column);
  if (stave < 0) return;
  int32_t remainder = 0;
  int32_t position = PointHigh(FindStavePosition(row, column, stave, &remainder));
  int32_t lines = GetStaveLineCount(stave);
  if (position < PositionAboveStave(lines) || position > PositionBelowStave(lines)) return;
  int32_t off = std::abs(row * 1024 - GetStavePositionY(stave, position, column));
  if (off > StaveHundredthsToPixels(stave, 15) * 1024) return;
  AddHead(left, right, row, stave, position, symbolClass == 50 ? kHeadBreve : kHeadWhole, cost);
}

int32_t AddHead(int32_t left, int32_t right, int32_t row, int32_t stave, int32_t position, int32_t shape,
                int32_t cost) {
  if (gFinder.count == gFinder.capacity) {
    if (!gFinder.heads) {
      QZ_ALLOC(HeapAllocZeroed(gFinder.heads, 1000 * int32_t(sizeof(HeadRecord))));
    } else {
      QZ_ALLOC(HeapResizeArray(gFinder.heads, int32_t(sizeof(HeadRecord)), gFinder.capacity, gFinder.capacity + 1000));
    }
    gFinder.capacity += 1000;
  }
  int32_t i = gFinder.count++;
  gFinder.heads[i] = NewHead(left, right, row, stave, position, shape, cost);
  gFinder.headList.push_back(-1);
  int32_t last = PageBitmapWidth - 1;
  AddEndPoint(4, i, row, std::min(left, last));
  AddEndPoint(5, i, row, std::min(right, last));
  return i;
}

void ReleaseHeads() {
  HeapFree(gFinder.heads);
  bool smallHeads = gFinder.smallHeads;
  gFinder = HeadFinder{};
  gFinder.smallHeads = smallHeads;
}

}  // namespace quenz
