/*
 * Turns a 1-bit line image into a table of vertical black runs, held in one shared vector.
 * BuildVerticalRuns replaces its contents in place, so a reference from LineRuns stays valid
 * across a rebuild while pointers and iterators to single runs do not.
 */
#include "text/VerticalRuns.h"

#include <algorithm>

namespace enginetext {

namespace {
std::vector<VerticalRun> gRuns;
}

std::vector<VerticalRun>& LineRuns() { return gRuns; }

// clear() would keep the capacity; swapping with an empty temporary gives the memory back.
void FreeVerticalRuns() { std::vector<VerticalRun>().swap(gRuns); }

void BuildVerticalRuns(const LineBitmap& bitmap) {
  gRuns.clear();
  if (bitmap.rows == nullptr || bitmap.width <= 0 || bitmap.height <= 0) return;
  const int32_t words = std::min(bitmap.wordsPerRow, (bitmap.width + 31) / 32);
  auto word = [&](int32_t row, int32_t w) {
    uint32_t v = bitmap.rows[size_t(row) * size_t(bitmap.wordsPerRow) + size_t(w)];
    const int32_t bitsHere = bitmap.width - 32 * w;  // pixels beyond the width are not ink
    if (bitsHere < 32) v &= (1u << bitsHere) - 1u;
    return v;
  };
  size_t starts = 0;
  for (int32_t w = 0; w < words; ++w)
    for (int32_t row = 0; row < bitmap.height; ++row) {
      const uint32_t above = row > 0 ? word(row - 1, w) : 0;
      starts += size_t(__builtin_popcount(word(row, w) & ~above));
    }
  gRuns.reserve(starts);
  int32_t startRow[32] = {};
  for (int32_t w = 0; w < words; ++w) {
    for (int32_t row = 0; row < bitmap.height; ++row) {
      const uint32_t here = word(row, w);
      const uint32_t above = row > 0 ? word(row - 1, w) : 0;
      const uint32_t below = row + 1 < bitmap.height ? word(row + 1, w) : 0;
      // Starts are stored before ends are read, because a run one pixel high has both in the same
      // row. Black rows 2 to 4 give startRow 2 and endRow 5.
      for (uint32_t bits = here & ~above; bits != 0; bits &= bits - 1) startRow[__builtin_ctz(bits)] = row;
      for (uint32_t bits = here & ~below; bits != 0; bits &= bits - 1) {
        const int32_t bit = __builtin_ctz(bits);
        gRuns.push_back({32 * w + bit, startRow[bit], row + 1, 0, 0});
      }
    }
  }
  // Runs arrive by word and end row, so the columns within a word are still mixed.
  std::stable_sort(gRuns.begin(), gRuns.end(), [](const VerticalRun& a, const VerticalRun& b) {
    return a.column != b.column ? a.column < b.column : a.startRow < b.startRow;
  });
}

}  // namespace enginetext
