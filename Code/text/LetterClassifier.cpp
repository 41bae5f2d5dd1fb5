/*
 * Matches one character image against the letter references from coarse to fine: the patterns kept
 * by one stage name the ranges of patterns that the next stage compares. Matches pass a cutoff of
 * their own pattern and a limit above the best so far, are sorted by cost, and the main stage's
 * survivors become candidates with distinct codes. The working lists are shared file state, so a
 * call must finish before another starts, yields included. The word style scores read candidate
 * lists back from the cache by cut pair, so they must be computed while the line's lists are still
 * cached.
 */
#include "text/LetterClassifier.h"

#include <algorithm>
#include <cstring>

#include "Quenz/Edgefeat.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Intmath.h"
#include "text/Candlist.h"
#include "text/Spell.h"
#include "text/Textlref.h"

namespace {

// Append narrows without a check, so distances must fit a signed 16-bit value and pattern indexes
// must stay below 65536.
struct CostPair {
  int16_t cost;
  uint16_t index;
};

// The three stages' working lists, reused by every call (the classifier runs on the reading task
// only). A stage that finds more matches than a list holds keeps the first ones it found.
struct WorkingList {
  CostPair pairs[kClassifierListCapacity];
  int32_t length = 0;
  void Clear() { length = 0; }
  void Append(int32_t cost, int32_t index) {
    if (length >= kClassifierListCapacity) return;
    pairs[length++] = CostPair{int16_t(cost), uint16_t(index)};
  }
  // Equal costs keep their order of finding, so a reading never depends on the sort's luck.
  void Sort() {
    std::stable_sort(pairs, pairs + length, [](const CostPair& a, const CostPair& b) { return a.cost < b.cost; });
  }
  // How many of the best entries go on to the next stage: the first, then every further one whose
  // distance above the best, plus the step times its place, stays within the limit.
  int32_t KeptCount(int32_t step, int32_t limit) const {
    // Needs a sorted list that is not empty, since the result is at least 1 in any case. Distances
    // and places both rise along the list, so nothing after the first failure could pass. With
    // step 4 and limit 500, the entry at place 10 stays only if it lies at most 460 above the
    // best.
    int32_t k = 1;
    while (k < length && pairs[k].cost - pairs[0].cost + step * k <= limit) ++k;
    return k;
  }
};
WorkingList gVeryFastList, gFastList, gMainList;

CharTypeTest gIsStyleIndicator = nullptr;
CharTypeTest gCouldBeGraphic = nullptr;

constexpr int32_t kLargest = 0x7FFFFFFF;

// Leaves a list without candidates but still with a valid ink level. The candidate arrays keep
// their old contents, so readers must go by count.
void EmptyList(CharCandidateList* list, const uint8_t* image, int32_t width, int32_t height) {
  list->count = 0;
  list->inkLevel = ImageInkLevel(image, width, height);
}

}  // namespace

void SetLetterCharTypeTests(CharTypeTest isStyleIndicator, CharTypeTest couldBeGraphic) {
  gIsStyleIndicator = isStyleIndicator;
  gCouldBeGraphic = couldBeGraphic;
}
// Without tests of its own installed the classifier asks the loaded spelling data.
bool IsLetterStyleIndicator(uint8_t code) {
  return gIsStyleIndicator ? gIsStyleIndicator(code) : IsStyleIndicator(code) != 0;
}
bool IsLetterCouldBeGraphic(uint8_t code) {
  return gCouldBeGraphic ? gCouldBeGraphic(code) : IsCouldBeGraphicChar(code) != 0;
}

ClassifierStageCounts LastClassifierStageCounts() {
  return ClassifierStageCounts{gVeryFastList.length, gFastList.length, gMainList.length};
}

uint8_t AspectByte(int32_t width, int32_t height) {
  // Adding 512 before the division by 1024 rounds to the nearest: an angle value of 1024 gives
  // 160.
  int32_t a = quenz::FixedAtan2(width, height);
  return uint8_t((a * 160 + 512) / 1024);
}

int32_t ImageInkLevel(const uint8_t* image, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  int64_t ink = 0;
  for (int64_t i = 0; i < int64_t(width) * height; ++i) ink += image[i] != 0;
  // The factor 16384 is 128 squared, so the result is 128 times the root of the ink count, over
  // the height. A fully inked 20 x 20 image gives 2560 / 20 = 128, and a half inked one 1810 / 20
  // = 90.
  return quenz::RoundedSqrt(ink * 16384) / height;
}

void ComputeCharFeatures(uint8_t main[96], uint8_t fast[40], uint8_t veryFast[12], const uint8_t* image, int32_t width,
                         int32_t height) {
  quenz::ComputeEdgeFeatures(main, fast, veryFast, image, width, height);
  // The last six main features repeat the aspect byte. They are written after the edge features so
  // that they hold the aspect whatever that call left there.
  std::memset(main + 90, AspectByte(width, height), 6);
}

bool WithinVeryFastCutoff(int32_t distance, int32_t pattern) { return distance <= VeryFastPatternCutoff(pattern); }
bool WithinFastCutoff(int32_t distance, int32_t pattern) { return distance <= FastPatternCutoff(pattern); }
bool WithinMainCutoff(int32_t distance, int32_t pattern) {
  return ScaleCandidateCost(distance - MainPatternBias(pattern)) <= 20000;
}

CharCandidateList* ClassifyCharImage(CharCandidateList* list, const uint8_t* image, int32_t width, int32_t height) {
  // The ink level is not computed on this path; only the count is set.
  if (width > kMaxCharImageWidth || height > kMaxCharImageHeight) {
    list->count = 0;
    return list;
  }
  gVeryFastList.Clear();
  gFastList.Clear();
  gMainList.Clear();
  // An empty image has no edges to compare (and its ink level no height to divide by).
  if (width <= 0 || height <= 0) {
    EmptyList(list, image, width, height);
    return list;
  }
  uint8_t main[96], fast[40], veryFast[12];
  quenz::EngineYield();
  ComputeCharFeatures(main, fast, veryFast, image, width, height);
  quenz::EngineYield();

  int32_t best = kLargest;
  for (int32_t j = 0; j < GetVeryFastPatternCount(); ++j) {
    if (!IsVeryFastPatternAllowed(j)) continue;
    int32_t d = VeryFastPatternDistance(veryFast, j);
    if (!WithinVeryFastCutoff(d, j)) continue;
    best = std::min(best, d);
    // The best is only the best so far, so an early match can end up further away than 300. If
    // 1000 is found first and 400 later, both are in the list, and KeptCount then drops the 1000
    // because 600 + 4 exceeds 500.
    if (d - best <= 300) gVeryFastList.Append(d, j);
  }
  if (gVeryFastList.length == 0) {
    EmptyList(list, image, width, height);
    return list;
  }
  gVeryFastList.Sort();
  int32_t k1 = gVeryFastList.KeptCount(4, 500);
  quenz::EngineYield();

  best = kLargest;
  for (int32_t e = 0; e < k1; ++e) {
    int32_t v = gVeryFastList.pairs[e].index;
    // Only fast patterns in the ranges of the kept very-fast patterns are compared, so a letter
    // lost in the first stage can't come back here.
    for (int32_t m = GetVeryFastRangeFirst(v); m < GetVeryFastRangeEnd(v); ++m) {
      if (!IsFastPatternAllowed(m)) continue;
      int32_t d = FastPatternDistance(fast, m);
      if (!WithinFastCutoff(d, m)) continue;
      best = std::min(best, d);
      if (d - best <= 600) gFastList.Append(d, m);
    }
  }
  if (gFastList.length == 0) {
    EmptyList(list, image, width, height);
    return list;
  }
  gFastList.Sort();
  int32_t k2 = gFastList.KeptCount(20, 800);
  quenz::EngineYield();

  best = kLargest;
  for (int32_t e = 0; e < k2; ++e) {
    int32_t f = gFastList.pairs[e].index;
    for (int32_t g = GetFastRangeFirst(f); g < GetFastRangeEnd(f); ++g) {
      if (!IsMainPatternAllowed(g)) continue;
      int32_t d = MainPatternDistance(main, g);
      uint8_t code = MainPatternCode(g);
      // The 400 is added before the cutoff and the best are tested, so it also counts in the
      // stored cost and in the ranking of these two codes.
      if (code == 39 || code == 34) d += 400;
      if (!WithinMainCutoff(d, g)) continue;
      best = std::min(best, d);
      if (ScaleCandidateCost(d - best) <= 9431) gMainList.Append(d, g);
    }
  }
  quenz::EngineYield();
  if (gMainList.length == 0) {
    EmptyList(list, image, width, height);
    return list;
  }
  gMainList.Sort();
  int32_t out = 0;
  const CostPair* pairs = gMainList.pairs;
  for (int32_t o = 0; o < gMainList.length && out < kMaxCharCandidates; ++o) {
    // Applies the append limit again, now against the final best, to drop matches that were added
    // while the best was still worse. The list is sorted, so the first one beyond the limit ends
    // the loop.
    if (ScaleCandidateCost(pairs[o].cost - pairs[0].cost) >= 9432) break;
    int32_t g = pairs[o].index;
    uint8_t code = MainPatternCode(g);
    int32_t known = 0;
    while (known < out && list->code[known] != code) ++known;
    // A further pattern of a known character adds only its style flags; cost and bias stay those
    // of its cheapest pattern. Two matches of one code at 500 and 620 give one candidate at 500
    // with the flags of both. Once ten characters are listed the loop ends, and later flags are no
    // longer merged.
    if (known < out) {
      list->styleFlags[known] |= MainPatternStyleFlags(g);
      continue;
    }
    list->code[out] = code;
    list->matchCost[out] = pairs[o].cost;
    list->fitCost[out] = 0;
    list->bias[out] = MainPatternBias(g);
    list->styleFlags[out] = MainPatternStyleFlags(g);
    ++out;
  }
  list->count = out;
  list->inkLevel = ImageInkLevel(image, width, height);
  return list;
}

// Closes the gap by shifting the five parallel arrays together, which keeps the cost order. A new
// field per candidate must be shifted here too.
void RemoveCandidate(CharCandidateList* list, int32_t i) {
  QZ_CHECK(i >= 0 && i < list->count);
  for (int32_t k = i; k + 1 < list->count; ++k) {
    list->matchCost[k] = list->matchCost[k + 1];
    list->fitCost[k] = list->fitCost[k + 1];
    list->bias[k] = list->bias[k + 1];
    list->code[k] = list->code[k + 1];
    list->styleFlags[k] = list->styleFlags[k + 1];
  }
  --list->count;
}

// Needs cellCount + 1 cuts, since cell i lies between cuts i and i + 1. Cells without a cached
// list, without the read character among their candidates, or whose character is no style
// indicator add nothing to the sums.
void ComputeWordStyleScores(const int16_t* cuts, int32_t cellCount, const char* text, int16_t scores[12]) {
  int32_t sums[kStyleFlagCount] = {};
  for (int32_t i = 0; i < cellCount && text[i]; ++i) {
    const CharCandidateList* list = FindCachedCandidates(cuts[i], cuts[i + 1]);
    if (!list || list->count == 0) continue;
    uint8_t character = uint8_t(text[i]);
    int32_t k = 0;
    while (k < list->count && list->code[k] != character) ++k;
    if (k == list->count || !IsLetterStyleIndicator(character)) continue;
    uint32_t out1 = 0, out2 = 0;
    InkFitCost(list->inkLevel, CodeToClass(character), out1, out2);
    for (int32_t j = 0; j < kStyleFlagCount; ++j) {
      // A style that the candidate's flags lack costs a fixed 16000 / 32 = 500 for this letter.
      int32_t cost = (list->styleFlags[k] >> j) & 1 ? GetCandidateCost(list, k) : 16000;
      sums[j] += cost / 32;
      uint32_t t = j % 2 ? out1 : out2;
      // The cap joins on without a step, as 15999 / 96 is also 166.
      sums[j] += t > 15999 ? 166 : int32_t(t / 96);
    }
  }
  // Long words can pass the 16-bit range: 50 letters at 500 + 166 make 33300, which is stored as
  // 32767.
  for (int32_t j = 0; j < kStyleFlagCount; ++j) scores[j] = int16_t(std::clamp(sums[j], -32768, 32767));
}
