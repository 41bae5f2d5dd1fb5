// Text-line bitmaps for the engine reader's tests: drawn from rows of '#' and '.', or from blocks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "text/VerticalRuns.h"

// Packs a test line's ink into 32-bit words, row after row, and lends it to the reader. Both
// constructors start from blank rows, and ink is added through Set. Bitmap copies nothing, so the
// TestLine must outlive it.
struct TestLine {
  int32_t width = 0, height = 0, words = 0;
  std::vector<uint32_t> bits;

  TestLine(int32_t w, int32_t h) : width(w), height(h), words((w + 31) / 32), bits(size_t(words) * size_t(h), 0) {}
  explicit TestLine(const std::vector<std::string>& rows) : TestLine(int32_t(rows.at(0).size()), int32_t(rows.size())) {
    for (int32_t r = 0; r < height; ++r)
      for (int32_t c = 0; c < width; ++c)
        if (rows[size_t(r)][size_t(c)] == '#') Set(c, r);
  }
  // Column 0 is a word's lowest bit: column 35 is bit 3 of word 1.
  void Set(int32_t c, int32_t r) { bits[size_t(r) * size_t(words) + size_t(c / 32)] |= 1u << (c % 32); }
  void Fill(int32_t left, int32_t top, int32_t w, int32_t h) {
    for (int32_t r = top; r < top + h; ++r)
      for (int32_t c = left; c < left + w; ++c) Set(c, r);
  }
  enginetext::LineBitmap Bitmap() const { return {width, height, words, bits.data()}; }
};
