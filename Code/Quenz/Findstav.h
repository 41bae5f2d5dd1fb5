// The stave table: the staves found on the current page, read by every later stage through the
// range-checked accessors below (rows in whole pixels unless they say 1/1024 pixel).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Geometry.h"

namespace quenz {

constexpr int32_t kStaveTableSlots = 390;
constexpr int32_t kMaxStaves = 389;
constexpr int32_t kMaxStaveLines = 6;

struct StaveRecord {
  int32_t lineCount;
  int32_t fill0;
  int32_t* lineRows[kMaxStaveLines];  // per page column, 1/1024 pixel, -1 unknown
  int32_t* lineRuns[kMaxStaveLines];  // per page column: top row and end row of the matched run
  int32_t skew;
  int32_t thickness;
  int32_t spread;
  int32_t interline;
  int32_t left;
  int32_t right;
  int32_t system;
  uint8_t joinedToBelow;
  uint8_t fewRuns;
  uint8_t fill1[2];
  int32_t matched;
  int32_t leastPresence;
  int32_t totalPresence;
  int32_t score;
  int32_t aligned;
  int32_t fill2;
};
static_assert(sizeof(StaveRecord) == 160);

// The table and what the stave finder keeps beside it; written by the stave finder only.
struct StaveTableState {
  StaveRecord records[kStaveTableSlots];
  int32_t count;
  int32_t lineThickness;  // of the page, 1/1024 pixel
};
extern StaveTableState StaveTable;

// Gives a record its line arrays for a page of the given width (heap blocks owned by the record);
// without the memory for them the run stops (EngineMemoryAbort).
void AllocStaveArrays(StaveRecord& record, int32_t pageWidth);
void FreeStaveArrays(StaveRecord& record);
// Removes record i: the later records move up and the last slot is cleared.
void DeleteStaveRecord(int32_t i);

int32_t GetStaveCount();
int32_t GetLineThickness();
int32_t GetStaveLineCount(int32_t stave);
int32_t GetStaveInterline(int32_t stave);
int32_t GetStaveSkew(int32_t stave);
int32_t GetStaveLineThickness(int32_t stave);
int32_t GetStaveLineSpread(int32_t stave);
int32_t GetStaveLeft(int32_t stave);
int32_t GetStaveRight(int32_t stave);
int32_t GetStaveSystem(int32_t stave);
int32_t GetStaveJoinedToBelow(int32_t stave);
int32_t GetStaveLineY(int32_t stave, int32_t line, int32_t column);
int32_t GetStaveTopLineY(int32_t stave, int32_t column);
int32_t GetStaveBottomLineY(int32_t stave, int32_t column);
int32_t GetStaveCentreY(int32_t stave, int32_t column);
int32_t GetStavePositionY(int32_t stave, int32_t position, int32_t column);
// GetStavePositionY at each column from first to end (not included), into rows[column - first].
void GetStavePositionRows(int32_t stave, int32_t position, int32_t first, int32_t end, int32_t* rows);
// The nearest position (high half) with the stave (low half); the remainder in pixels.
PackedPoint FindStavePosition(int32_t row, int32_t column, int32_t stave, int32_t* remainder);
int32_t GetStavePosition(int32_t row, int32_t column, int32_t stave);
int32_t FindStaveAbove(int32_t row, int32_t column);
int32_t FindNearestStave(int32_t row, int32_t column);
// The stave (high half) and line (low half) at a run's end (mode 1), centre (0) or top (-1).
PackedPoint LocateStaveLine(int32_t top, int32_t end, int32_t column, int32_t mode);
// LocateStaveLine for many runs of one column: the staves' reaches at the column are worked out
// once, and a run is placed by a binary search when the reaches do not overlap (as on any page
// whose staves have been sorted and pruned), else by the same scan in table order.
class StaveColumnIndex {
 public:
  // Builds the index for a column (nothing when it is already built for that column). An index
  // serves one loop over a stave table that does not change meanwhile.
  void Build(int32_t column) {
    if (column != column_ || count_ != StaveTable.count) Rebuild(column);
  }
  PackedPoint Locate(int32_t top, int32_t end, int32_t mode) const;
  // The same answer, for a caller whose runs come down the column: *cursor (0 for a new column)
  // keeps where the last run of the mode was, and the staves are stepped from there.
  PackedPoint LocateNear(int32_t top, int32_t end, int32_t mode, size_t* cursor) const;
  void Forget() { column_ = -1; }
  // The row (1/1024 pixel) of a located stave's line at the column clamped into the stave.
  int64_t LineRow(PackedPoint at) const {
    return rows_[size_t(PointHigh(at)) * kMaxStaveLines + size_t(PointLow(at))];
  }

 private:
  struct Reach {
    int64_t above;  // first line less half an interline, 1/1024 pixel
    int64_t below;  // last line plus half an interline
    int32_t stave;
  };
  void Rebuild(int32_t column);
  // Position and LineAt are defined below: the stave finder places every run of the page with
  // them, three times, and they stay in line there.
  static int64_t Position(int32_t top, int32_t end, int32_t mode);
  [[noreturn]] static void BadPlace();
  PackedPoint LineAt(int32_t stave, int64_t position) const;
  int32_t column_ = -1;
  int32_t count_ = 0;
  bool disjoint_ = false;
  std::vector<Reach> byTable_;
  std::vector<Reach> byRow_;
  std::vector<int64_t> lines_;  // per stave kMaxStaveLines rows plus half an interline
  std::vector<int64_t> rows_;  // the same rows without the half interline
  std::vector<int32_t> lineCounts_;
};

inline int64_t StaveColumnIndex::Position(int32_t top, int32_t end, int32_t mode) {
  if (mode == 1) return int64_t(end) * 1024;
  if (mode == 0) return (int64_t(top) + end) * 512;
  if (mode == -1) return int64_t(top) * 1024;
  BadPlace();
}

inline PackedPoint StaveColumnIndex::LineAt(int32_t stave, int64_t position) const {
  if (stave >= count_) BadPlace();
  const int64_t* limits = lines_.data() + size_t(stave) * kMaxStaveLines;
  const int32_t n = lineCounts_[size_t(stave)];
  int32_t line = n - 1;
  for (int32_t k = 0; k < n; ++k)
    if (limits[k] >= position) {
      line = k;
      break;
    }
  return PackPoint(stave, line);
}

inline PackedPoint StaveColumnIndex::LocateNear(int32_t top, int32_t end, int32_t mode, size_t* cursor) const {
  if (!disjoint_) return Locate(top, end, mode);
  const int64_t position = Position(top, end, mode);
  // The count of reaches starting above the position, moved from where the last one was.
  const Reach* r = byRow_.data();
  size_t above = *cursor < byRow_.size() ? *cursor : byRow_.size();
  while (above > 0 && r[above - 1].above >= position) --above;
  while (above < byRow_.size() && r[above].above < position) ++above;
  *cursor = above;
  int32_t stave = above > 0 && r[above - 1].below > position ? r[above - 1].stave : 0;
  return LineAt(stave, position);
}

// LocateStaveLine for the runs of one column taken down the page. Where the staves' reaches at the
// column rise without overlapping and each stave's lines lie in order (as on any page whose staves
// have been sorted and pruned), the answer changes only at the reaches' ends and halfway between
// lines: the column is held as a table of steps bounded by those positions, rising, and a run is
// placed by stepping along it from where the last one was. Start says whether the column is one.
// A placer serves one loop over a stave table that does not change meanwhile: it reads the staves
// once, and what a step places (stave and line) is the same in every column; only the bounds and
// the lines' rows change from column to column.
class RisingStavePlacer {
 public:
  // The tables are written before they are read: a placer made with make_unique is not cleared.
  RisingStavePlacer() {}
  bool Start(int32_t column);
  // The stave (high half) and line (low half) for mode 1 (end), 0 (centre) or -1 (top).
  PackedPoint Place(int32_t top, int32_t end, int32_t mode) { return places_[Step(top, end, mode)]; }
  // The row (1/1024 pixel) of a placed stave's line at the column clamped into the stave.
  int64_t LineRow(PackedPoint at) const {
    return stepRows_[lineSteps_[size_t(PointHigh(at)) * kMaxStaveLines + size_t(PointLow(at))]];
  }

  // The steps themselves, for a caller that places a run's several positions at once. StepAt gives
  // the step holding a position (1/1024 pixel), looked for from step from on: from must be no
  // later than the step of the position, as the step of any position above it is.
  size_t StepAt(int64_t position, size_t from) const {
    while (bounds_[from] < position) ++from;
    return from;
  }
  // The last position the step holds.
  int64_t StepBound(size_t step) const { return bounds_[step]; }
  // The row (1/1024 pixel) of the line the step places at, and that line's stave.
  int64_t StepRow(size_t step) const { return stepRows_[step]; }
  int32_t StepStave(size_t step) const { return PointHigh(places_[step]); }
  // How many steps a column has (known from the first Start on, which reads the staves).
  size_t StepCount() const { return steps_; }

 private:
  [[noreturn]] static void BadMode();
  // The step of a mode's position, stepped from where that mode's last run was placed.
  size_t Step(int32_t top, int32_t end, int32_t mode) {
    const int32_t m = mode + 1;
    if (m < 0 || m > 2) BadMode();
    const int64_t position = mode == 1 ? int64_t(end) * 1024 : mode == 0 ? (int64_t(top) + end) * 512 : int64_t(top) * 1024;
    size_t& at = at_[m];
    // A position above the mode's last one is looked for from the top of the column.
    if (position < last_[m]) at = 0;
    last_[m] = position;
    return at = StepAt(position, at);
  }
  // What Start reads of a stave, taken from the table by the first Start.
  struct Stave {
    const int32_t* lineRows[kMaxStaveLines];
    int32_t lineCount, left, right, half;
  };
  void ReadStaves();
  bool Steps(int32_t column);
  template <int32_t n>
  static bool StaveSteps(const Stave& s, int32_t at, int64_t above, int64_t row, int64_t*& bound, int64_t*& stepRow);
  static constexpr size_t kMostSteps = size_t(kStaveTableSlots) * (kMaxStaveLines + 1) + 1;
  bool read_ = false;
  bool usable_ = false;  // no stave has a negative interline
  size_t count_ = 0;
  size_t steps_ = 0;
  int32_t firstLeft_ = 0, lastRight_ = 0;  // the staves' first left and last right column
  int32_t lastSide_ = 0;  // of the last column started: -1 left of every stave, 1 right, else 0
  bool lastServed_ = false;
  Stave staves_[kStaveTableSlots];
  size_t at_[3] = {};
  int64_t last_[3] = {};
  // Room for a whole table, kept from column to column. Step i holds the positions past
  // bounds_[i - 1] up to bounds_[i]; the last bound is the largest position there is.
  int64_t bounds_[kMostSteps];
  int64_t stepRows_[kMostSteps];  // the row of each step's line at the column
  // Set by ReadStaves: the line each step places at, and the step of each line within its stave.
  PackedPoint places_[kMostSteps];
  size_t lineSteps_[kStaveTableSlots * kMaxStaveLines];
};

int32_t TopLinePosition(int32_t lineCount);
int32_t BottomLinePosition(int32_t lineCount);
int32_t PositionAboveStave(int32_t lineCount);
int32_t PositionBelowStave(int32_t lineCount);
int32_t LowestExtendedPosition(int32_t lineCount);
int32_t HighestExtendedPosition(int32_t lineCount);
int32_t GetSystemCount();
int32_t GetSystemStaveCount(int32_t system);
int32_t GetStaveIndexInSystem(int32_t stave);
int32_t GetSystemStaveIndex(int32_t system, int32_t k);
// Four (row, column) points: first stave's top line and last stave's bottom line at the left end,
// then the same at the right end.
void GetSystemCorners(int32_t* out, int32_t system);
void GetStaveCorners(int32_t* out, int32_t system, int32_t k);
void FreeStaves();

}  // namespace quenz
