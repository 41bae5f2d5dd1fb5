#include "Quenz/findtupb.h"

#include <cmath>
#include <cstring>

#include "Quenz/Bitstrea.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findscal.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/concmpts.h"

namespace quenz {

namespace {

BracketRecord Brackets[kMaxBrackets];
int32_t BracketCount = 0;

// The work arrays of one component, from the engine heap and given back on every return.
struct BracketWork {
  uint8_t* bytes = nullptr;
  int32_t* top = nullptr;
  int32_t* bottom = nullptr;
  int32_t* xs = nullptr;
  ~BracketWork() {
    if (bytes) HeapFree(bytes);
    if (top) HeapFree(top);
    if (bottom) HeapFree(bottom);
    if (xs) HeapFree(xs);
  }
};

struct EdgeLine {
  LineFit fit;
  int32_t At(int32_t x) const { return int32_t(std::trunc(fit.intercept + fit.slope * double(x))); }
};

}  // namespace

bool TestBracketComponent(const ComponentRecord* component, BracketRecord* out) {
  QZ_CHECK(component != nullptr && out != nullptr);
  const BitMatrix& m = component->matrix;
  const int32_t w = m.columns, h = m.rows;
  if (w < PageHundredthsToPixels(100) || w > PageHundredthsToPixels(2000)) return false;
  if (h < PageHundredthsToPixels(70) || h > PageHundredthsToPixels(600)) return false;
  if (!m.bits) return false;

  BracketWork work;
  QZ_ALLOC(HeapAlloc(work.bytes, w * h));
  QZ_ALLOC(HeapAlloc(work.top, w * int32_t(sizeof(int32_t))));
  QZ_ALLOC(HeapAlloc(work.bottom, w * int32_t(sizeof(int32_t))));
  QZ_ALLOC(HeapAlloc(work.xs, w * int32_t(sizeof(int32_t))));
  UnpackBitMatrix(work.bytes, &m);
  for (int32_t x = 0; x < w; ++x) {
    int32_t first = -1, last = -1;
    for (int32_t r = 0; r < h; ++r) {
      if (!work.bytes[r * w + x]) continue;
      if (first < 0) first = r;
      last = r;
    }
    // A column without ink (not in a labelled component) reads as spanning the whole height.
    work.top[x] = first < 0 ? 0 : first;
    work.bottom[x] = first < 0 ? h - 1 : last;
  }

  const int32_t a = PageHundredthsToPixels(40), b = PageHundredthsToPixels(10), c = b + 1;
  const int32_t thin = PageHundredthsToPixels(30);
  int32_t n = 0, s = 0;
  for (int32_t x = c; x <= w - c - 1; ++x) {
    if (work.bottom[x] - work.top[x] > thin) continue;
    ++n;
    if (a < x && x < w - a - 1) ++s;
  }
  const int32_t middle = w - 2 * a - 2;
  if (middle < 20 * (middle - s)) return false;
  if (n < PageHundredthsToPixels(80)) return false;

  // Both edges fitted over the same columns; without columns there is no line to test.
  const int32_t fitted = w - 2 * c;
  if (fitted <= 0) return false;
  for (int32_t i = 0; i < fitted; ++i) work.xs[i] = c + i;
  EdgeLine topLine, bottomLine;
  FitLine(topLine.fit, work.xs, work.top + c, fitted);
  FitLine(bottomLine.fit, work.xs, work.bottom + c, fitted);
  const double k = PageHundredthsToReal(10);
  if (topLine.fit.residual / fitted > k * k && bottomLine.fit.residual / fitted > k * k) return false;
  // Rows grow downwards: only a steep fall to the right is refused by its sign.
  if (topLine.fit.slope > 0.5 && bottomLine.fit.slope > 0.5) return false;

  const bool hooksUp = topLine.fit.residual > bottomLine.fit.residual;
  const EdgeLine& line = hooksUp ? bottomLine : topLine;
  const int32_t d = PageHundredthsToPixels(60);
  // The reference row at column x is the line at x - C: the fitted line moved C columns to the
  // right. Kept as the finder has always measured its hooks.
  auto hookAt = [&](int32_t x) {
    int32_t reference = line.At(x - c);
    return hooksUp ? work.top[x] < reference - d : work.bottom[x] > reference + d;
  };
  bool leftHook = false, rightHook = false;
  for (int32_t x = 0; x <= a && x < w && !leftHook; ++x) leftHook = hookAt(x);
  for (int32_t x = w - a - 1 < 0 ? 0 : w - a - 1; x < w && !rightHook; ++x) rightHook = hookAt(x);
  if (!leftHook && !rightHook) return false;
  if (leftHook && rightHook && w < PageHundredthsToPixels(300)) return false;

  out->leftRow = m.top + line.At(-c);
  out->leftColumn = m.left;
  out->rightRow = m.top + line.At(w - c);
  out->rightColumn = m.left + w;
  out->hooksUp = hooksUp ? 1 : 0;
  out->leftHook = leftHook ? 1 : 0;
  out->rightHook = rightHook ? 1 : 0;
  out->spare = 0;
  return true;
}

void FindBrackets() {
  BracketCount = 0;
  int32_t count = GetComponentCount();
  for (int32_t i = 0; i < count && BracketCount < kMaxBrackets; ++i) {
    ComponentRecord record{};
    GetComponent(i, &record);
    if (record.status != kComponentLive) continue;
    BracketRecord bracket{};
    if (TestBracketComponent(&record, &bracket)) Brackets[BracketCount++] = bracket;
  }
  EngineYield();
}

int32_t GetBracketCount() { return BracketCount; }

void GetBracket(BracketRecord* out, int32_t i) {
  QZ_CHECK(out != nullptr && i >= 0 && i < BracketCount);
  *out = Brackets[i];
}

void ReleaseBrackets() {
  std::memset(Brackets, 0, sizeof Brackets);
  BracketCount = 0;
}

}  // namespace quenz
