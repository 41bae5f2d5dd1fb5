// The stem finder: thin vertical lines built from narrow horizontal runs, joined into segments and
// across gaps, scored by the ink across them, their ends refined along the ink and settled at the
// heads and beams they meet (across a break in the print before the beam as well), a stem from
// head to beam where the print broke it into pieces too short to be found; kept in the table the
// later stages split, shorten and erase.
#pragma once
#include <cstdint>

#include "Geometry.h"

namespace quenz {

struct EraseOutline;

struct StemRecord {
  int32_t topRow;
  int32_t topColumn;
  int32_t bottomRow;  // the last row of the stem
  int32_t bottomColumn;
  int32_t width;  // 1/1024 pixel
  int32_t cost;   // below 1380
  int32_t gap;    // the longest run of rows without ink, in percent of the interline
};
static_assert(sizeof(StemRecord) == 28);

void FindStems();
int32_t GetStemCount();
const StemRecord& GetStem(int32_t i);
// Column in the high and row in the low half.
PackedPoint GetStemTopEnd(int32_t i);
PackedPoint GetStemBottomEnd(int32_t i);
int32_t GetStemWidth(int32_t i);
int32_t GetStemCost(int32_t i);
bool IsStemContinuous(int32_t i);
void RemoveStemEndPoints(int32_t i);
// Appends the two halves (stem i kept) and answers the first one's index; the second follows it.
int32_t SplitStem(int32_t i, int32_t row);
void ShortenStemBottom(int32_t i, int32_t row);
// A stem given by its ends (column in the high half), appended and registered as the finder does:
// for the later stages' tests.
int32_t AddStem(PackedPoint top, PackedPoint bottom, int32_t width, int32_t cost);
void ShortenStemTop(int32_t i, int32_t row);
// Answers the row below the stem.
int32_t GetStemEraseOutline(int32_t i, EraseOutline* outline);
void FreeStems();

// The cost of a stem's evidence and length: the part the tables of the tests look at. evidence is
// the summed evidence, rows the stem's rows, v the interline at the stem in pixels.
int32_t StemEvidenceCost(double evidence, int32_t rows, int32_t v);
int32_t StemLengthCost(int32_t length, int32_t v);
constexpr int32_t kStemCostLimit = 1380;
constexpr int32_t kStemGapLimit = 16;

}  // namespace quenz
