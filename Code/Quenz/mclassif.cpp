/*
 * Names the musical symbol shown in a small bitmap by comparing its features with a table of
 * references, and returns up to five classes with costs, best first. ClassifySymbol is the main
 * path: it tries a box that spans the stave as a time signature, and otherwise passes the whole
 * bitmap to ClassifyBitmap. That function gathers near references, corrects flags by counting
 * their hooks, and lets FinishCandidates apply the thresholds. FilterCandidates can then drop
 * classes that do not suit their place on the stave. The pre-list and the text of MusicClassName
 * are static, so calls that use them must not overlap.
 */
#include "Quenz/mclassif.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Quenz/Classcodes.h"
#include "Quenz/Edgefeat.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Muslref.h"

namespace quenz {
namespace {

PreListEntry gPreList[kPreListLimit];

bool In(int32_t c, int32_t low, int32_t high) { return c >= low && c <= high; }

int ComparePreList(const void* a, const void* b) {
  const auto* x = static_cast<const PreListEntry*>(a);
  const auto* y = static_cast<const PreListEntry*>(b);
  if (x->distance != y->distance) return x->distance < y->distance ? -1 : 1;
  // qsort does not promise to keep equal elements in order, so the reference index settles ties
  // and makes results repeatable.
  return x->index < y->index ? -1 : x->index > y->index;  // file order among equals
}

// The columns that hold ink, as a new bitmap; false when no row holds ink.
bool CropColumns(const uint8_t* rows, int32_t width, int32_t count, std::vector<uint8_t>& out, int32_t& outWidth) {
  int32_t first = width, last = -1;
  for (int32_t r = 0; r < count; ++r)
    for (int32_t c = 0; c < width; ++c)
      if (rows[size_t(r) * size_t(width) + size_t(c)]) {
        first = std::min(first, c);
        last = std::max(last, c);
      }
  if (last < 0) return false;
  outWidth = last - first + 1;
  out.assign(size_t(outWidth) * size_t(count), 0);
  for (int32_t r = 0; r < count; ++r)
    std::memcpy(&out[size_t(r) * size_t(outWidth)], rows + size_t(r) * size_t(width) + size_t(first), size_t(outWidth));
  return true;
}

// Classifies rows [first, first + count) of a box, cropped to their ink.
bool ClassifyBoxRows(const uint8_t* box, int32_t width, int32_t first, int32_t count, int32_t stave, CandidateList& out) {
  out = CandidateList{};
  if (count <= 0) return false;
  std::vector<uint8_t> cropped;
  int32_t w = 0;
  if (!CropColumns(box + size_t(first) * size_t(width), width, count, cropped, w)) return false;
  ClassifyBitmap(cropped.data(), w, count, stave, out);
  return out.count > 0;
}

// Largest rise plus largest fall plus twice the largest value of a profile.
int64_t PeakContrast(const int32_t* v, int32_t n) {
  if (n <= 0) return 0;
  int64_t rise = INT64_MIN, fall = INT64_MIN, top = v[0];
  // Start values are kept multiplied by 3 and shifted by their position, so a distance of one
  // entry costs 1 in a rise or fall. For the profile 0, 5, 0 the rise is 15 - 1 = 14, the fall 14,
  // and the result 14 + 14 + 10 = 38.
  int64_t bestRiseStart = -3 * int64_t(v[0]) + 0, bestFallStart = 3 * int64_t(v[0]) + 0;
  for (int32_t m = 1; m < n; ++m) {
    rise = std::max(rise, bestRiseStart + 3 * int64_t(v[m]) - m);
    fall = std::max(fall, bestFallStart - 3 * int64_t(v[m]) - m);
    bestRiseStart = std::max(bestRiseStart, -3 * int64_t(v[m]) + m);
    bestFallStart = std::max(bestFallStart, 3 * int64_t(v[m]) + m);
    top = std::max<int64_t>(top, v[m]);
  }
  // A single entry never enters the loop, and adding the two INT64_MIN start values would
  // overflow.
  if (n < 2) rise = fall = 0;
  return rise + fall + 2 * top;
}

struct Peak {
  int32_t position;
  int32_t strength;
};

// Finds the marked maxima of a profile, thins out weak and crowded ones, and returns them by
// position. A flat top yields several entries at first; they share a centre, so the closeness test
// leaves one.
std::vector<Peak> FindPeaks(const int32_t* v, int32_t n, int32_t stave) {
  std::vector<Peak> peaks;
  const int32_t least = StaveHundredthsToPixels(stave, 200);
  for (int32_t i = 0; i < n; ++i) {
    if ((i > 0 && v[i - 1] > v[i]) || (i + 1 < n && v[i + 1] > v[i])) continue;
    // Strength is three times the height. With least = 40 a height of 14 passes (42) and 13 does
    // not (39).
    if (3 * v[i] < least) continue;
    // The peak is widened to the neighbours higher than three quarters of it, and the middle of
    // that range is its position. This steadies the place of broad or lopsided peaks.
    int32_t first = i, last = i;
    while (first > 0 && 4 * v[first - 1] > 3 * v[i]) --first;
    while (last + 1 < n && 4 * v[last + 1] > 3 * v[i]) ++last;
    peaks.push_back({(first + last) / 2, 3 * v[i]});
  }
  int32_t strongest = 0;
  for (const Peak& p : peaks) strongest = std::max(strongest, p.strength);
  // Peaks of half the strongest or less are dropped: with 60 as the strongest, 30 goes and 33
  // stays.
  std::erase_if(peaks, [&](const Peak& p) { return 2 * p.strength <= strongest; });
  // Of two close peaks the weaker goes, of equal ones the later.
  std::stable_sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.strength > b.strength; });
  const int32_t near = StaveHundredthsToPixels(stave, 40);
  std::vector<Peak> kept;
  for (const Peak& p : peaks) {
    bool close = false;
    for (const Peak& k : kept) close = close || std::abs(k.position - p.position) < near;
    if (!close) kept.push_back(p);
  }
  // CountFlagHooks measures gaps between neighbours, so the order by strength has to be turned
  // back into order by position.
  std::sort(kept.begin(), kept.end(), [](const Peak& a, const Peak& b) { return a.position < b.position; });
  return kept;
}

}  // namespace

int32_t ClassBase(int32_t c) { return c == 101 || c == 140 || c == 150 ? 3200 : 3700; }

// The distance a class must stay below to become a candidate. The first matching range decides:
// class 90 gets 3700 + 1000 = 4700, and class 140 gets 3200 + 500 = 3700.
int32_t ClassThreshold(int32_t c) {
  int32_t t = ClassBase(c);
  if (In(c, 40, 42)) t += 250;
  else if (In(c, 61, 64) || In(c, 71, 74) || In(c, 80, 82) || c == 140) t += 500;
  else if (c == 90 || c == 91) t += 1000;
  else if (In(c, 92, 96) || c == 150) t += 300;
  else if (In(c, 402, 409) || c == 412 || c == 416) t += 1000;
  else if (In(c, 100, 110) || In(c, 120, 122)) t += 300;
  return t;
}

// Maps a distance linearly to a cost, with 1500 or less costing 0 and the class base costing 1024.
// For class 90 the span is 2200, so a distance of 2600 gives 1100 * 1024 / 2200 = 512. Classes
// whose threshold exceeds their base can cost more than 1024.
int32_t DistanceToCost(int32_t c, int32_t d) {
  int32_t span = ClassBase(c) - 1500;
  return int32_t((int64_t(std::max(d - 1500, 0)) * 1024 + span / 2) / span);
}

// Sorts the entries in place and keeps the nearest one of each class, up to five. An entry over
// its threshold is skipped rather than ending the loop, since a later entry may belong to a class
// with a higher threshold.
void FinishCandidates(PreListEntry* entries, int32_t count, CandidateList& out) {
  out = CandidateList{};
  std::qsort(entries, size_t(count), sizeof(PreListEntry), ComparePreList);
  for (int32_t i = 0; i < count && out.count < 5; ++i) {
    const PreListEntry& e = entries[i];
    if (e.distance >= ClassThreshold(e.classCode)) continue;
    bool seen = false;
    for (int32_t k = 0; k < out.count; ++k) seen = seen || out.items[k].classCode == e.classCode;
    if (seen) continue;
    out.items[out.count++] = {e.classCode, DistanceToCost(e.classCode, e.distance)};
  }
}

void ClassifyBitmap(const uint8_t* bitmap, int32_t width, int32_t height, int32_t stave, CandidateList& out) {
  out = CandidateList{};
  // The feature code cannot sample so large a bitmap; no reference is that large either.
  if (width <= 0 || height <= 0 || width >= kEdgeFeatureLimit || height >= kEdgeFeatureLimit) return;
  const int32_t v = GetStaveInterline(stave);
  uint8_t f[kSymbolFeatureBytes];
  ComputeSymbolFeatures(f, bitmap, width, height, v);
  int32_t n = 0;
  for (int32_t i = 0; i < GetMusicRefCount() && n < kPreListLimit; ++i) {
    int32_t c = GetMusicRefClass(i);
    if (c == kBraceClass || !MusicRefSizeFits(width, height, v, i)) continue;
    int32_t d = MusicRefDistance(f, i);
    // References up to 300 beyond their threshold are admitted because the flag step below can
    // still take 300 off. FinishCandidates applies the real limit afterwards.
    if (d <= ClassThreshold(c) + 300) gPreList[n++] = {d, i, c};
  }
  int32_t hooks[2] = {-1, -1};  // bottom flags, top flags: counted once per bitmap
  for (int32_t i = 0; i < n; ++i) {
    PreListEntry& e = gPreList[i];
    if (!IsFlagClass(e.classCode)) continue;
    bool top = IsTopFlagClass(e.classCode);
    int32_t& k = hooks[top ? 1 : 0];
    if (k < 0) k = CountFlagHooks(bitmap, width, height, stave, top);
    if (k == 0) e.distance += 300;
    else if (k == GetFlagHookCount(e.classCode)) e.distance = std::max(e.distance - 300, 0);
    // The counted hooks overrule the reference. If a reference of class 71 matches a bitmap with
    // two hooks, its distance is unchanged but it is listed as 72.
    if (k >= 1 && k <= 4) e.classCode = (top ? 60 : 70) + k;
  }
  FinishCandidates(gPreList, n, out);
}

// Reads the box as two numbers, one from the stave's upper half and one from its lower half, and
// succeeds only if the best candidate of each is a suitable digit. On failure out is empty, so the
// caller can classify the box as a whole.
bool ClassifyTimeSignature(const uint8_t* box, int32_t width, int32_t height, int32_t boxTop, int32_t stave,
                           int32_t column, CandidateList& out) {
  out = CandidateList{};
  const int32_t t = GetStaveTopLineY(stave, column), c = GetStaveCentreY(stave, column);
  const int32_t b = GetStaveBottomLineY(stave, column);
  // Rows of the box above the top stave line are skipped.
  int32_t o = boxTop < t ? t - boxTop : 0;
  // Both numbers stay inside the box, however the stave lies.
  int32_t upperRows = std::min(c - t - o, height - o);
  CandidateList upper;
  if (!ClassifyBoxRows(box, width, o, upperRows, stave, upper) || !IsTimeNumeratorClass(upper.items[0].classCode))
    return false;
  int32_t lowerFirst = std::max(c - boxTop, 0);
  int32_t lowerRows = std::min(boxTop + height, b) - (boxTop + lowerFirst);
  CandidateList lower;
  if (!ClassifyBoxRows(box, width, lowerFirst, lowerRows, stave, lower) ||
      !IsTimeDenominatorClass(lower.items[0].classCode))
    return false;
  out.count = 1;
  // A third of the summed costs is less than their mean, which favours a reading confirmed by two
  // digits: 300 and 450 give 250.
  out.items[0] = {TimeSignatureClass(upper.items[0].classCode - kTimeDigitBase, lower.items[0].classCode - kTimeDigitBase),
                  (upper.items[0].cost + lower.items[0].cost) / 3};
  return true;
}

namespace {

// The second corner is exclusive, while bottom() is the last row inside: top 10 and height 5 give
// bottom 14 and middle row 12.
struct BoxRows {
  int32_t top, left, width, height;
  int32_t bottom() const { return top + height - 1; }  // the last row
  int32_t middleRow() const { return top + (height - 1) / 2; }
  int32_t middleColumn() const { return left + (width - 1) / 2; }
};
BoxRows RowsOf(PackedPoint first, PackedPoint second) {
  return {PointHigh(first), PointLow(first), PointLow(second) - PointLow(first), PointHigh(second) - PointHigh(first)};
}

// Whether row lies within [low, high] below one of the stave's lines (negative bounds: above).
bool NearALine(int32_t stave, int32_t column, int32_t row, int32_t low, int32_t high) {
  for (int32_t k = 0; k < GetStaveLineCount(stave); ++k) {
    int32_t d = row - GetStaveLineY(stave, k, column);
    if (d >= low && d <= high) return true;
  }
  return false;
}

// Digits of a time signature are refused on their own, since they count only as part of a whole
// one. Classes 40, 41, 42 and 140 must fit the stave lines; the rest are kept wherever they are.
bool KeptAtItsPlace(int32_t c, const BoxRows& b, int32_t stave) {
  if (IsTimeNumeratorClass(c) || IsTimeDenominatorClass(c)) return false;
  if (c != 40 && c != 41 && c != 42 && c != 140) return true;
  const int32_t column = b.middleColumn();
  const int32_t t15 = StaveHundredthsToPixels(stave, 15), t30 = StaveHundredthsToPixels(stave, 30);
  const int32_t t85 = StaveHundredthsToPixels(stave, 85);
  const int32_t top = b.top, bottom = b.bottom();
  if (c == 40) return NearALine(stave, column, top, -t15, t15) && NearALine(stave, column, bottom, -t15, t15);
  // Class 41 starts on a line and ends 30 to 85 hundredths below one; class 42 is its mirror
  // image, ending on a line and starting above one. Class 40 has both edges on lines.
  if (c == 41) return NearALine(stave, column, top, -t15, t15) && NearALine(stave, column, bottom, t30, t85);
  if (c == 42) return NearALine(stave, column, bottom, -t15, t15) && NearALine(stave, column, top, -t85, -t30);
  // A repeat dot sits in a space beside the middle line.
  if (GetStaveLineCount(stave) != 5) return false;
  const int32_t row = b.middleRow(), middle = GetStaveLineY(stave, 2, column);
  const int32_t near = PointHundredthsToPixels(row, column, 20), away = PointHundredthsToPixels(row, column, 50);
  // The middle of the dot must lie half a space above or below the middle line, give or take 0.2.
  // With an interline of 20 and the line at row 200, rows 186 to 194 and 206 to 214 pass.
  return std::abs(row - (middle - away)) <= near || std::abs(row - (middle + away)) <= near;
}

}  // namespace

void FilterCandidates(CandidateList& list, PackedPoint first, PackedPoint second) {
  const BoxRows b = RowsOf(first, second);
  // Without staves there is no place to judge by, so the list is left as it is.
  if (GetStaveCount() <= 0) return;
  const int32_t stave = FindNearestStave(b.middleRow(), b.middleColumn());
  int32_t kept = 0;
  for (int32_t i = 0; i < list.count; ++i)
    if (KeptAtItsPlace(list.items[i].classCode, b, stave)) list.items[kept++] = list.items[i];
  for (int32_t i = kept; i < list.count; ++i) list.items[i] = {};
  list.count = kept;
}

// Mean row of the ink on the page, rounded to the nearest row; a box without ink falls back to its
// middle row.
int32_t CentroidRow(const uint8_t* bitmap, PackedPoint first, PackedPoint second) {
  const BoxRows b = RowsOf(first, second);
  int64_t weighted = 0, total = 0;
  for (int32_t i = 0; i < b.height; ++i)
    for (int32_t x = 0; x < b.width; ++x)
      if (bitmap[size_t(i) * size_t(b.width) + size_t(x)]) {
        weighted += i;
        total += 1;
      }
  if (total == 0) return b.middleRow();
  return b.top + int32_t((weighted + total / 2) / total);
}

// Finds the height of a flat's round part from the ink in the bottom rows of the box, where the
// plain centroid would be pulled up by the tall stem.
int32_t BowlRow(const uint8_t* bitmap, PackedPoint first, PackedPoint second) {
  const BoxRows b = RowsOf(first, second);
  const int32_t row = b.middleRow(), column = b.middleColumn();
  // At most about a sixth of the width is counted per row, so wide rows do not outweigh the
  // others. A width of 12 gives (12 + 3) / 6 = 2 pixels.
  const int32_t cap = (b.width + 3) / 6;
  int64_t weighted = 0, total = 0;
  for (int32_t i = std::max(0, b.height - PointHundredthsToPixels(row, column, 150)); i < b.height; ++i) {
    int32_t n = 0;
    // The start column moves to the right the higher the row lies, 3 columns in at 9 rows from the
    // end, which steps past the stem at the left.
    for (int32_t x = std::max(0, (b.height - i) / 3); x < b.width && n < cap; ++x)
      n += bitmap[size_t(i) * size_t(b.width) + size_t(x)] != 0;
    weighted += int64_t(i) * n;
    total += n;
  }
  // No ink in the bowl's rows: a bowl sits about 0.7 interline above the bottom.
  if (total == 0) return b.bottom() - PointHundredthsToPixels(row, column, 70);
  // Doubling both terms rounds the mean to the nearest row, halves upwards: a sum of 25 over 10
  // pixels gives 60 / 20 = 3.
  return b.top + int32_t((2 * weighted + total) / (2 * total));
}

void ClassifySymbol(const uint8_t* bitmap, PackedPoint first, PackedPoint second, CandidateList& out,
                    int32_t* referenceRow) {
  out = CandidateList{};
  const BoxRows b = RowsOf(first, second);
  // Set before any early return, so a caller that passes a pointer gets the box's middle row even
  // if nothing is recognised.
  if (referenceRow) *referenceRow = (b.top + b.bottom()) / 2;
  if (b.width <= 0 || b.height <= 0 || GetStaveCount() <= 0) return;
  const int32_t column = b.middleColumn();
  const int32_t s = FindNearestStave(b.middleRow(), column);
  const int32_t near = StaveHundredthsToPixels(s, 25);
  bool spansStave = GetStaveLineCount(s) == 5 && std::abs(b.bottom() - GetStaveBottomLineY(s, column)) <= near &&
                    std::abs(b.top - GetStaveTopLineY(s, column)) <= near &&
                    b.width >= StaveHundredthsToPixels(s, 80);
  // A failed time signature leaves out empty, and the box is then classified whole like any other.
  if (!spansStave || !ClassifyTimeSignature(bitmap, b.width, b.height, b.top, s, column, out))
    ClassifyBitmap(bitmap, b.width, b.height, s, out);
  if (!referenceRow) return;
  for (int32_t i = 0; i < out.count; ++i) {
    int32_t c = out.items[i].classCode;
    // The best candidate among classes 90 to 95 decides how the reference row is measured; better
    // candidates of other classes are passed over.
    if (c < 90 || c > 95) continue;
    *referenceRow = c == 91 || c == 94 ? BowlRow(bitmap, first, second) : CentroidRow(bitmap, first, second);
    break;
  }
}

// Counts the hooks of a flag by projecting its ink along ten slopes. Strokes that run parallel to
// a slope fall into few bins and give sharp peaks, so the profile with the greatest contrast shows
// the hooks best. The result is 0 to 4.
int32_t CountFlagHooks(const uint8_t* bitmap, int32_t width, int32_t height, int32_t stave, bool top) {
  static const double kSlopes[10] = {0.4, 0.52, 0.64, 0.78, 0.9, 1.02, 1.14, 1.26, 1.38, 1.5};
  constexpr int32_t kBins = 632;
  int32_t best[kBins] = {}, bestLength = 0;
  int64_t bestContrast = INT64_MIN;
  for (double s : kSlopes) {
    int32_t profile[kBins] = {};
    for (int32_t r = 0; r < height; ++r)
      for (int32_t x = 0; x < width; ++x) {
        if (!bitmap[size_t(r) * size_t(width) + size_t(x)]) continue;
        // Pixels along one slanted stroke share a bin: at slope 0.9, row 20, column 10 and row 29,
        // column 20 both give 11. Bottom flags count rows from the lower edge, so both directions
        // slant the same way.
        int32_t bin = (top ? r : height - r) - int32_t(std::lround(s * x));
        if (bin >= 0 && bin < kBins) profile[bin] += 1;
      }
    int32_t length = std::min(kBins, height + int32_t(std::lround(s * width)));
    int64_t contrast = PeakContrast(profile, length);
    if (contrast > bestContrast) {
      bestContrast = contrast;
      bestLength = length;
      std::memcpy(best, profile, sizeof best);
    }
  }
  // A profile set without any contrast holds no hooks.
  if (bestContrast <= 0) return 0;
  std::vector<Peak> peaks = FindPeaks(best, bestLength, stave);
  int32_t p = int32_t(peaks.size());
  if (p < 2) return p;
  const int32_t low = StaveHundredthsToPixels(stave, 40), high = StaveHundredthsToPixels(stave, 130);
  int32_t hooks = 1;
  for (int32_t i = 1; i < p && hooks < 4; ++i) {
    int32_t gap = peaks[size_t(i)].position - peaks[size_t(i) - 1].position;
    // Hooks of one flag follow at regular distances, so the first gap outside the range ends the
    // count. With limits of 8 and 26, peaks at 5, 22 and 60 give two hooks.
    if (gap < low || gap > high) break;
    ++hooks;
  }
  return hooks;
}

// Tells whether a strip resembles a reference of the brace class, the one ClassifyBitmap leaves
// out. One row in four is used, so the accepted 8 to 1003 rows become 2 to 250.
bool MatchesRejectClass(const uint8_t* rows, int32_t length, int32_t count) {
  if (!rows || length < 2 || length > 250 || count < 8 || count > 1003) return false;
  const int32_t sampled = count / 4;
  std::vector<uint8_t> bitmap(size_t(length) * size_t(sampled));
  for (int32_t r = 0; r < sampled; ++r)
    std::memcpy(&bitmap[size_t(r) * size_t(length)], rows + size_t(4 * r) * size_t(length), size_t(length));
  const int32_t v = GetPageInterline();
  if (v <= 0) return false;
  uint8_t f[kSymbolFeatureBytes];
  bool computed = false;
  for (int32_t i = 0; i < GetMusicRefCount(); ++i) {
    if (GetMusicRefClass(i) != kBraceClass || !MusicRefSizeFits(length, sampled, v, i)) continue;
    // Features are computed when the first reference of fitting size turns up and then reused,
    // which saves the work if none fits.
    if (!computed) ComputeSymbolFeatures(f, bitmap.data(), length, sampled, v);
    computed = true;
    if (MusicRefDistance(f, i) < 3701) return true;
  }
  return false;
}

// The returned text is a static buffer that the next call overwrites, so a caller that needs it
// longer must copy it.
const char* MusicClassName(int32_t c) {
  static char text[9];
  for (int32_t i = 0; i < GetMusicRefCount(); ++i)
    if (GetMusicRefClass(i) == c) {
      std::memcpy(text, GetMusicRef(i).name, 8);
      // The eight copied bytes may fill the name completely, so the ending zero is set separately.
      text[8] = 0;
      return text;
    }
  // Time signature classes hold the upper number in the tens and the lower as a power of two in
  // the last digit: 1032 gives 32 / 10 = 3 over 1 << 2 = 4, so "3/4".
  if (In(c, 1001, 1999)) std::snprintf(text, sizeof text, "%d/%d", (c - 1000) / 10, 1 << ((c - 1000) % 10));
  else if (In(c, 500, 507)) std::snprintf(text, sizeof text, "ksig%d#", c - 500);
  else if (In(c, 510, 517)) std::snprintf(text, sizeof text, "ksig%db", c - 510);
  else std::snprintf(text, sizeof text, "??");
  return text;
}

// Smooths with symmetric weights that add up to 256 (26 + 2 * 115), so the final shift keeps the
// scale. step sets the sample distance in 1/4096 entries. src and dst must be different arrays,
// because later entries read earlier source values.
void SmoothProfile(const int32_t* src, int32_t* dst, int32_t n, int32_t step) {
  static const int32_t w[9] = {25, 23, 20, 16, 12, 8, 6, 3, 2};
  for (int32_t i = 0; i < n; ++i) {
    int64_t sum = 26 * int64_t(src[i]);
    for (int32_t k = 1; k <= 9; ++k) {
      int64_t ahead = (4096 * int64_t(i) + int64_t(k) * step + 2048) >> 12;
      int64_t behind = (4096 * int64_t(i) - int64_t(k) * step + 2048) >> 12;
      // Samples beyond the array add nothing, and the weights are not adjusted for it. A constant
      // 100 with step 4096 therefore falls to 55 at the first entry.
      if (ahead >= 0 && ahead < n) sum += w[k - 1] * int64_t(src[ahead]);
      if (behind >= 0 && behind < n) sum += w[k - 1] * int64_t(src[behind]);
    }
    dst[i] = int32_t((sum + 128) >> 8);
  }
}

void AddQuotientToAll(int32_t* values, int32_t a, int32_t n) {
  if (n <= 0) return;
  // The product is formed in 64 bits and the quotient is cut towards zero: a = 3 and n = 7 add
  // 3072 / 7 = 438 to all values.
  int32_t q = int32_t(int64_t(a) * 1024 / n);
  for (int32_t i = 0; i < n; ++i) values[i] += q;
}

// The pre-list lives in static storage: nothing to give back.
void FreeClassifierBuffers() {}

}  // namespace quenz
