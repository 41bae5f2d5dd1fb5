/*
 * Converts lengths given relative to the interline into pixels and maps points between the page
 * bitmap and a skew-corrected frame, all from one shared state. The interlines have to be set
 * before page-wide lengths are converted, and the staves located before skew or keystone is
 * measured. Both point mappings read the current skew and bitmap size, so points deskewed under
 * older values no longer map back.
 */
#include "Quenz/Findscal.h"

#include "Quenz/EngineAbort.h"
#include "Quenz/Findstav.h"
#include "Quenz/Onebpp.h"

namespace quenz {
namespace {

struct PageScaleState {
  // In 1/1024 pixel: 20480 is 20 pixels.
  int32_t interline = 0;
  int32_t largestInterline = 0;
  // Rows of drift per 1024 columns.
  int32_t skew = 0;
  int32_t keystone = 0;
  int32_t widestLeft = 0;
  int32_t widestRight = 0;
};
PageScaleState gScale;

// A length that rounds to nothing becomes one pixel with the sign of h; h = 0 also gives 1.
int32_t AtLeastOnePixel(int32_t h, int32_t pixels) {
  if (h >= 0) return pixels < 1 ? 1 : pixels;
  return pixels > -1 ? -1 : pixels;
}

int64_t ShiftRound(int64_t v) { return (v + 512) >> 10; }

}  // namespace

void SetPageInterline(int32_t v) { gScale.interline = v; }
int32_t GetPageInterline() { return gScale.interline; }
void SetLargestInterline(int32_t v) { gScale.largestInterline = v; }
int32_t GetLargestInterline() { return gScale.largestInterline; }
void SetPageSkew(int32_t v) { gScale.skew = v; }
int32_t GetPageSkew() { return gScale.skew; }
int32_t GetPageSkewFor(int32_t) { return gScale.skew; }

// The magnitude is rounded and the sign put back, so h and -h give opposite results. At interline
// 20480, 150 gives (3072000 + 51200) / 102400 = 30. Above 20479, h is first rounded to whole
// interlines: 27648 counts as 276, giving 5520 pixels.
int32_t ScaleHundredths(int32_t h, int32_t interline) {
  int64_t a = h < 0 ? -int64_t(h) : int64_t(h);
  int64_t v = a <= 20479 ? (a * interline + 51200) / 102400 : ((a + 50) / 100 * interline + 512) / 1024;
  return int32_t(h < 0 ? -v : v);
}

int32_t PageHundredthsToPixels(int32_t h) { return AtLeastOnePixel(h, ScaleHundredths(h, gScale.interline)); }
int32_t StaveHundredthsToPixels(int32_t stave, int32_t h) {
  return AtLeastOnePixel(h, ScaleHundredths(h, GetStaveInterline(stave)));
}
int32_t PointHundredthsToPixels(int32_t row, int32_t column, int32_t h) {
  return StaveHundredthsToPixels(FindNearestStave(row, column), h);
}
int32_t LargestHundredthsToPixels(int32_t h) {
  return AtLeastOnePixel(h, ScaleHundredths(h, gScale.largestInterline));
}

// The result stays in 1/1024 pixel and has no one-pixel minimum.
int32_t PageHundredthsToFine(int32_t h) {
  QZ_CHECK(h >= 0);
  return int32_t((int64_t(h) * gScale.interline + 50) / 100);
}

double PageHundredthsToReal(int32_t h) { return double(h) * gScale.interline / 102400.0; }

// Wider staves weigh more: widths 1000 and 500 with skews 4 and 1 give 4500 / 1500 = 3.
void MeasurePageSkew() {
  double sumW = 0, sumWS = 0;
  for (int32_t i = 0; i < GetStaveCount(); ++i) {
    double w = double(GetStaveRight(i)) - GetStaveLeft(i);
    sumW += w;
    sumWS += w * GetStaveSkew(i);
  }
  // Without staves (or with staves of no width) the skew the stave finder measured stays.
  if (sumW == 0) return;
  double v = sumWS / sumW;
  gScale.skew = int32_t(v >= 0 ? v + 0.5 : v - 0.5);
}

void MeasureKeystone() {
  // A quarter interline in pixels, at least 2.
  int32_t t = gScale.interline >= 8192 ? gScale.interline / 4096 : 2;
  gScale.keystone = 0;
  int32_t n = GetStaveCount();
  if (n < 2) return;
  gScale.widestLeft = GetStaveLeft(0);
  gScale.widestRight = GetStaveRight(0);
  bool narrowing = true, widening = true;
  for (int32_t i = 1; i < n; ++i) {
    int32_t p = i - 1;
    int32_t li = GetStaveLeft(i), ri = GetStaveRight(i), lp = GetStaveLeft(p), rp = GetStaveRight(p);
    // Both edges must move inwards from each stave to the next, one of them by at least t; a
    // single stave that breaks the trend ends it.
    narrowing = narrowing && li > lp && ri < rp && (li >= lp + t || ri <= rp - t);
    widening = widening && li < lp && ri > rp && (li <= lp - t || ri >= rp + t);
    if (widening) {
      gScale.widestLeft = li;
      gScale.widestRight = ri;
    }
    if (!narrowing && !widening) return;
  }
  gScale.keystone = widening ? 1 : narrowing ? -1 : 0;
}

int32_t GetKeystoneDirection() { return gScale.keystone; }
void GetKeystoneExtent(int32_t* left, int32_t* right) {
  if (left) *left = gScale.widestLeft;
  if (right) *right = gScale.widestRight;
}

// In 1/1024 pixel, enough to keep deskewed rows from going negative: skew 10 and width 2000 give
// 20000, so column 0 moves down 20 rows and column 2000 none.
int32_t SkewRowOffset() { return gScale.skew > 0 ? int32_t(int64_t(gScale.skew) * PageBitmapWidth) : 0; }
int32_t SkewColumnOffset() { return gScale.skew <= 0 ? int32_t(-int64_t(gScale.skew) * PageBitmapHeight) : 0; }

PackedPoint DeskewPoint(PackedPoint point) {
  int64_t column = PointHigh(point), row = PointLow(point), skew = gScale.skew;
  int64_t newRow = row + ShiftRound(SkewRowOffset() - skew * column);
  int64_t newColumn = column + ShiftRound(SkewColumnOffset() + skew * row);
  QZ_CHECK(newRow >= 0 && newColumn >= 0 && newRow <= INT32_MAX && newColumn <= INT32_MAX);
  return PackPoint(int32_t(newColumn), int32_t(newRow));
}

PackedPoint ReskewPoint(PackedPoint point) {
  int64_t column = PointHigh(point), row = PointLow(point), skew = gScale.skew;
  // The shift is taken at the deskewed coordinates, so a round trip need not return the exact
  // starting pixel.
  int64_t oldColumn = column - ShiftRound(SkewColumnOffset() + skew * row);
  int64_t oldRow = row - ShiftRound(SkewRowOffset() - skew * column);
  if (oldColumn < 0) oldColumn = 0;
  if (oldRow < 0) oldRow = 0;
  return PackPoint(int32_t(oldColumn), int32_t(oldRow));
}

void ResetPageScale() { gScale = PageScaleState{}; }

}  // namespace quenz
