// The vertical runs of black pixels of one text-line bitmap, the run table that the cut points,
// the segments and the cell drawing of the engine's line reader all work on.
#pragma once
#include <cstdint>
#include <vector>

namespace enginetext {

// A 1-bit line bitmap: rows of 32-bit words, column c in bit c mod 32 of word c / 32, 1 = black.
struct LineBitmap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t wordsPerRow = 0;
  const uint32_t* rows = nullptr;
};

struct VerticalRun {
  int32_t column;
  int32_t startRow;
  int32_t endRow;  // the row after the last black one
  int32_t segment;  // id of the owning segment, 0 for none yet
  uint8_t cutBefore;
};

// The run table of the current line, sorted by column, then start row.
std::vector<VerticalRun>& LineRuns();
void BuildVerticalRuns(const LineBitmap& bitmap);
void FreeVerticalRuns();

}  // namespace enginetext
