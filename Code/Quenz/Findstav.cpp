#include "Quenz/Findstav.h"

#include <algorithm>
#include <cstring>

#include "Quenz/EngineAbort.h"
#include "Quenz/Findscal.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Stavefind.h"
#include "Quenz/Staveerase.h"

namespace quenz {

StaveTableState StaveTable{};

namespace {

const StaveRecord& Stave(int32_t stave) {
  QZ_CHECK(stave >= 0 && stave < StaveTable.count);
  return StaveTable.records[stave];
}

// The column clamped into a stave's columns [left, right).
int32_t ClampColumn(int32_t left, int32_t right, int32_t column) {
  if (column >= right) column = right - 1;
  if (column < left) column = left;
  return column;
}

int32_t ClampColumn(const StaveRecord& s, int32_t column) { return ClampColumn(s.left, s.right, column); }

// Row of a line in 1/1024 pixel.
int32_t LineFine(const StaveRecord& s, int32_t line, int32_t column) {
  QZ_CHECK(line >= 0 && line < s.lineCount && s.lineRows[line] != nullptr);
  return s.lineRows[line][ClampColumn(s, column)];
}

// The row midway between a stave's middle lines (its middle line, with an odd count) at a column.
inline int32_t CentreY(const StaveRecord& s, int32_t column) {
  const int32_t n = s.lineCount, upper = (n - 1) / 2, lower = n / 2;
  QZ_CHECK(upper >= 0 && lower < n && s.lineRows[upper] != nullptr && s.lineRows[lower] != nullptr);
  const int32_t at = ClampColumn(s, column);
  return (s.lineRows[upper][at] / 1024 + s.lineRows[lower][at] / 1024) / 2;
}

int32_t Round(int32_t num, int32_t den) {
  int64_t n = num, d = den;
  return int32_t(n >= 0 ? (n + d / 2) / d : (n - d / 2) / d);
}

int32_t FirstStaveOfSystem(int32_t system) {
  for (int32_t i = 0; i < StaveTable.count; ++i)
    if (StaveTable.records[i].system == system) return i;
  return -1;
}

void Corners(int32_t* out, int32_t first, int32_t last) {
  QZ_CHECK(out != nullptr);
  const StaveRecord& a = Stave(first);
  const StaveRecord& b = Stave(last);
  out[0] = GetStaveTopLineY(first, a.left);
  out[1] = a.left;
  out[2] = GetStaveBottomLineY(last, b.left);
  out[3] = b.left;
  out[4] = GetStaveTopLineY(first, a.right);
  out[5] = a.right;
  out[6] = GetStaveBottomLineY(last, b.right);
  out[7] = b.right;
}

// Sets count values to -1, sixteen at a time in a loop of wide stores, the rest one by one (the
// compiler makes a plain fill a memset, a string store of one step a byte at these sizes).
void FillUnknown(int32_t* values, size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16)
    for (size_t j = 0; j < 16; ++j) values[i + j] = -1;
  for (; i < count; ++i) values[i] = -1;
}
}  // namespace

void AllocStaveArrays(StaveRecord& record, int32_t pageWidth) {
  QZ_CHECK(pageWidth > 0 && pageWidth <= INT32_MAX / 8);
  for (int32_t k = 0; k < kMaxStaveLines; ++k) {
    if (!HeapAlloc(record.lineRows[k], pageWidth * 4) || !HeapAlloc(record.lineRuns[k], pageWidth * 8)) {
      FreeStaveArrays(record);
      EngineMemoryAbort(__FILE__, __LINE__, "Xheapmem");
    }
    // Every row and run unknown, -1.
    FillUnknown(record.lineRows[k], size_t(pageWidth));
    FillUnknown(record.lineRuns[k], 2 * size_t(pageWidth));
  }
}

void FreeStaveArrays(StaveRecord& record) {
  for (int32_t k = 0; k < kMaxStaveLines; ++k) {
    HeapFree(record.lineRows[k]);
    HeapFree(record.lineRuns[k]);
  }
}

void DeleteStaveRecord(int32_t i) {
  QZ_CHECK(i >= 0 && i < StaveTable.count);
  FreeStaveArrays(StaveTable.records[i]);
  // Only the records in use move up: the slots past them own no arrays and are never read.
  const int32_t last = StaveTable.count - 1;
  std::memmove(&StaveTable.records[i], &StaveTable.records[i + 1], sizeof(StaveRecord) * size_t(last - i));
  std::memset(&StaveTable.records[last], 0, sizeof(StaveRecord));
  StaveTable.count -= 1;
}

int32_t GetStaveCount() { return StaveTable.count; }
int32_t GetLineThickness() { return StaveTable.lineThickness; }
int32_t GetStaveLineCount(int32_t stave) { return Stave(stave).lineCount; }
int32_t GetStaveInterline(int32_t stave) { return Stave(stave).interline; }
int32_t GetStaveSkew(int32_t stave) { return Stave(stave).skew; }
int32_t GetStaveLineThickness(int32_t stave) { return Stave(stave).thickness; }
int32_t GetStaveLineSpread(int32_t stave) { return Stave(stave).spread; }
int32_t GetStaveLeft(int32_t stave) { return Stave(stave).left; }
int32_t GetStaveRight(int32_t stave) { return Stave(stave).right; }
int32_t GetStaveSystem(int32_t stave) { return Stave(stave).system; }
int32_t GetStaveJoinedToBelow(int32_t stave) { return Stave(stave).joinedToBelow; }

int32_t GetStaveLineY(int32_t stave, int32_t line, int32_t column) {
  return LineFine(Stave(stave), line, column) / 1024;
}
int32_t GetStaveTopLineY(int32_t stave, int32_t column) { return GetStaveLineY(stave, 0, column); }
int32_t GetStaveBottomLineY(int32_t stave, int32_t column) {
  return GetStaveLineY(stave, Stave(stave).lineCount - 1, column);
}
int32_t GetStaveCentreY(int32_t stave, int32_t column) { return CentreY(Stave(stave), column); }

int32_t GetStavePositionY(int32_t stave, int32_t position, int32_t column) {
  const StaveRecord& s = Stave(stave);
  int32_t first = TopLinePosition(s.lineCount), last = BottomLinePosition(s.lineCount);
  if (position < first) return LineFine(s, 0, column) - int32_t(int64_t(first - position) * s.interline / 2);
  if (position > last)
    return LineFine(s, s.lineCount - 1, column) + int32_t(int64_t(position - last) * s.interline / 2);
  int32_t q = position - first;
  if (q % 2 == 0) return LineFine(s, q / 2, column);
  return int32_t((int64_t(LineFine(s, q / 2, column)) + LineFine(s, q / 2 + 1, column)) / 2);
}

void GetStavePositionRows(int32_t stave, int32_t position, int32_t first, int32_t end, int32_t* rows) {
  const StaveRecord& s = Stave(stave);
  if (end <= first) return;
  QZ_CHECK(rows != nullptr && s.lineCount >= 1);
  const int32_t top = TopLinePosition(s.lineCount), bottom = BottomLinePosition(s.lineCount);
  // The one or two lines the position lies on or between, and its distance beyond the outer line,
  // as GetStavePositionY works them out for every column.
  int32_t upper, lower, beyond = 0;
  if (position < top) {
    upper = lower = 0;
    beyond = -int32_t(int64_t(top - position) * s.interline / 2);
  } else if (position > bottom) {
    upper = lower = s.lineCount - 1;
    beyond = int32_t(int64_t(position - bottom) * s.interline / 2);
  } else {
    upper = (position - top) / 2;
    lower = (position - top) % 2 == 0 ? upper : upper + 1;
  }
  QZ_CHECK(lower < s.lineCount && s.lineRows[upper] != nullptr && s.lineRows[lower] != nullptr);
  const int32_t* a = s.lineRows[upper];
  const int32_t* b = s.lineRows[lower];
  for (int32_t c = first; c < end; ++c) {
    const int32_t at = ClampColumn(s, c);
    rows[c - first] = upper == lower ? a[at] + beyond : int32_t((int64_t(a[at]) + b[at]) / 2);
  }
}

PackedPoint FindStavePosition(int32_t row, int32_t column, int32_t stave, int32_t* remainder) {
  const StaveRecord& s = Stave(stave);
  QZ_CHECK(s.lineCount >= 1 && s.lineCount <= kMaxStaveLines);
  int32_t h = StaveHundredthsToPixels(stave, 50);
  int32_t first = TopLinePosition(s.lineCount), last = BottomLinePosition(s.lineCount);
  int32_t rows[kMaxStaveLines] = {};
  for (int32_t k = 0; k < s.lineCount; ++k) rows[k] = GetStaveLineY(stave, k, column);
  int32_t base, position;
  if (row < rows[0]) {
    base = rows[0];
    position = first;
  } else if (row >= rows[s.lineCount - 1]) {
    base = rows[s.lineCount - 1];
    position = last;
  } else {
    int32_t j = -1;
    for (int32_t k = 0; k + 1 < s.lineCount && j < 0; ++k)
      if (rows[k] <= row && row < rows[k + 1]) j = k;
    QZ_CHECK(j >= 0);  // lines out of order
    base = rows[j];
    position = first + 2 * j;
  }
  int32_t k = Round(row - base, h);
  if (remainder) *remainder = row - base - h * k;
  return PackPoint(position + k, stave);
}

int32_t GetStavePosition(int32_t row, int32_t column, int32_t stave) {
  return PointHigh(FindStavePosition(row, column, stave, nullptr));
}

int32_t FindStaveAbove(int32_t row, int32_t column) {
  int32_t found = -1;
  // Asked thousands of times a page (each point scaled by its nearest stave): the centres are read
  // straight from the records.
  for (int32_t i = 0; i < StaveTable.count; ++i)
    if (CentreY(StaveTable.records[i], column) < row) found = i;
  return found;
}

int32_t FindNearestStave(int32_t row, int32_t column) {
  int32_t s = FindStaveAbove(row, column);
  if (s < 0) return 0;
  if (s == StaveTable.count - 1) return s;
  int32_t below = GetStaveCentreY(s + 1, column) - row, above = row - GetStaveCentreY(s, column);
  if (below < 0) below = -below;
  if (above < 0) above = -above;
  return below <= above ? s + 1 : s;
}

void StaveColumnIndex::Rebuild(int32_t column) {
  column_ = column;
  count_ = StaveTable.count;
  const size_t count = size_t(std::max(0, count_));
  byTable_.resize(count);
  lines_.resize(count * kMaxStaveLines);
  rows_.resize(count * kMaxStaveLines);
  lineCounts_.resize(count);
  for (int32_t i = 0; i < StaveTable.count; ++i) {
    const StaveRecord& s = StaveTable.records[i];
    QZ_CHECK(s.lineCount >= 1 && s.lineCount <= kMaxStaveLines);
    // Each line's row at the column clamped into the stave, and that row plus half the interline.
    const int32_t at = ClampColumn(s, column), half = s.interline / 2;
    int64_t* rows = rows_.data() + size_t(i) * kMaxStaveLines;
    int64_t* lines = lines_.data() + size_t(i) * kMaxStaveLines;
    lineCounts_[size_t(i)] = s.lineCount;
    for (int32_t k = 0; k < s.lineCount; ++k) {
      QZ_CHECK(s.lineRows[k] != nullptr);
      rows[k] = s.lineRows[k][at];
      lines[k] = int64_t(s.lineRows[k][at]) + half;
    }
    // In 64 bits: a row near the 32-bit limits would wrap.
    byTable_[size_t(i)] = Reach{int64_t(s.lineRows[0][at]) - half, int64_t(s.lineRows[s.lineCount - 1][at]) + half, i};
  }
  byRow_ = byTable_;
  // Sorted staves (the usual case) give reaches already in order, and distinct tops leave the sort
  // nothing to change.
  bool rising = true;
  for (size_t k = 1; k < byRow_.size() && rising; ++k) rising = byRow_[k - 1].above < byRow_[k].above;
  if (!rising)
    std::sort(byRow_.begin(), byRow_.end(), [](const Reach& a, const Reach& b) { return a.above < b.above; });
  disjoint_ = true;
  for (size_t k = 1; k < byRow_.size() && disjoint_; ++k) disjoint_ = byRow_[k - 1].below <= byRow_[k].above;
}

void StaveColumnIndex::BadPlace() { EngineAbort(__FILE__, __LINE__); }

PackedPoint StaveColumnIndex::Locate(int32_t top, int32_t end, int32_t mode) const {
  const int64_t position = Position(top, end, mode);
  // The first stave in table order whose reach holds the position; stave 0 when none does.
  int32_t stave = 0;
  if (disjoint_) {
    // At most one reach holds it: the last one starting above it.
    auto after = std::lower_bound(byRow_.begin(), byRow_.end(), position,
                                  [](const Reach& r, int64_t p) { return r.above < p; });
    if (after != byRow_.begin() && (after - 1)->below > position) stave = (after - 1)->stave;
  } else {
    for (const Reach& r : byTable_)
      if (r.above < position && r.below > position) {
        stave = r.stave;
        break;
      }
  }
  return LineAt(stave, position);
}

void RisingStavePlacer::ReadStaves() {
  read_ = true;
  usable_ = true;
  count_ = size_t(std::clamp(StaveTable.count, 0, kStaveTableSlots));
  // Above the first reach the steps place at the first stave's first line, below and between the
  // reaches at its last line; within a reach each line holds the positions up to half an
  // interline under it, the last line the rest of the reach.
  PackedPoint* place = places_;
  const PackedPoint outside = count_ > 0 ? PackPoint(0, StaveTable.records[0].lineCount - 1) : 0;
  for (size_t i = 0; i < count_; ++i) {
    const StaveRecord& s = StaveTable.records[i];
    QZ_CHECK(s.lineCount >= 1 && s.lineCount <= kMaxStaveLines);
    Stave& t = staves_[i];
    for (int32_t k = 0; k < s.lineCount; ++k) {
      QZ_CHECK(s.lineRows[k] != nullptr);
      t.lineRows[k] = s.lineRows[k];
    }
    t.lineCount = s.lineCount, t.left = s.left, t.right = s.right, t.half = s.interline / 2;
    usable_ = usable_ && s.interline >= 0;
    firstLeft_ = i == 0 ? s.left : std::min(firstLeft_, s.left);
    lastRight_ = i == 0 ? s.right : std::max(lastRight_, s.right);
    *place++ = i == 0 ? PackPoint(0, 0) : outside;
    for (int32_t k = 0; k < s.lineCount; ++k) {
      lineSteps_[i * kMaxStaveLines + size_t(k)] = size_t(place - places_);
      *place++ = PackPoint(int32_t(i), k);
    }
  }
  *place++ = outside;
  steps_ = size_t(place - places_);
}

// The steps of a stave of n lines at column at that follow its reach's first bound (above, row
// its first line's row): a bound halfway under each line but the last, and the reach's last bound,
// each with the row of its line. False when the lines are not strictly in order.
template <int32_t n>
bool RisingStavePlacer::StaveSteps(const Stave& s, int32_t at, int64_t above, int64_t row, int64_t*& bound,
                                   int64_t*& stepRow) {
  const int64_t half = s.half;
  for (int32_t k = 1; k < n; ++k) {
    const int64_t next = s.lineRows[k][at];
    if (next <= row) return false;
    *bound++ = row + half, *stepRow++ = row;
    row = next;
  }
  *bound++ = std::max(row + half - 1, above), *stepRow++ = row;
  return true;
}

bool RisingStavePlacer::Start(int32_t column) {
  if (!read_) ReadStaves();
  at_[0] = at_[1] = at_[2] = 0;
  last_[0] = last_[1] = last_[2] = INT64_MIN;
  if (count_ == 0 || !usable_) return false;
  // Left of every stave's first column, or right of every stave's last, each stave is read at one
  // of its ends: such a column has the steps of the last one on the same side.
  const int32_t side = column <= firstLeft_ ? -1 : column >= lastRight_ - 1 ? 1 : 0;
  if (side != 0 && side == lastSide_) return lastServed_;
  lastSide_ = side;
  lastServed_ = Steps(column);
  return lastServed_;
}

bool RisingStavePlacer::Steps(int32_t column) {
  int64_t* bound = bounds_;
  int64_t* stepRow = stepRows_;
  int64_t lastAbove = 0, lastBelow = 0;
  int64_t outsideRow = 0;  // the first stave's last line
  for (size_t i = 0; i < count_; ++i) {
    const Stave& s = staves_[i];
    const int32_t at = ClampColumn(s.left, s.right, column);
    const int64_t first = s.lineRows[0][at], above = first - s.half;
    // The reaches must rise and lie apart: then the first holding a position is the only one.
    if (i > 0 && !(lastAbove < above && lastBelow <= above)) return false;
    *bound++ = above, *stepRow++ = i == 0 ? first : outsideRow;
    // With the lines strictly in order the steps follow one another.
    bool ordered;
    switch (s.lineCount) {
      case 5: ordered = StaveSteps<5>(s, at, above, first, bound, stepRow); break;
      case 1: ordered = StaveSteps<1>(s, at, above, first, bound, stepRow); break;
      case 2: ordered = StaveSteps<2>(s, at, above, first, bound, stepRow); break;
      case 3: ordered = StaveSteps<3>(s, at, above, first, bound, stepRow); break;
      case 4: ordered = StaveSteps<4>(s, at, above, first, bound, stepRow); break;
      default: ordered = StaveSteps<6>(s, at, above, first, bound, stepRow); break;
    }
    if (!ordered) return false;
    const int64_t last = stepRow[-1];
    if (i == 0) outsideRow = last;
    lastAbove = above, lastBelow = last + s.half;
  }
  *bound = INT64_MAX, *stepRow = outsideRow;
  return true;
}

void RisingStavePlacer::BadMode() { EngineAbort(__FILE__, __LINE__); }

PackedPoint LocateStaveLine(int32_t top, int32_t end, int32_t column, int32_t mode) {
  StaveColumnIndex index;
  index.Build(column);
  return index.Locate(top, end, mode);
}

int32_t TopLinePosition(int32_t lineCount) { return lineCount == 5 ? -4 : 0; }
int32_t BottomLinePosition(int32_t lineCount) { return lineCount == 5 ? 4 : 2 * lineCount - 2; }
int32_t PositionAboveStave(int32_t lineCount) { return lineCount == 5 ? -5 : -1; }
int32_t PositionBelowStave(int32_t lineCount) { return lineCount == 5 ? 5 : 2 * lineCount - 1; }
int32_t LowestExtendedPosition(int32_t lineCount) { return lineCount == 5 ? -15 : -1; }
int32_t HighestExtendedPosition(int32_t lineCount) { return lineCount == 5 ? 15 : 2 * lineCount - 1; }

int32_t GetSystemCount() { return Stave(StaveTable.count - 1).system + 1; }

int32_t GetSystemStaveCount(int32_t system) {
  int32_t first = FirstStaveOfSystem(system);
  QZ_CHECK(first >= 0);
  int32_t n = 0;
  while (first + n < StaveTable.count && StaveTable.records[first + n].system == system) ++n;
  return n;
}

int32_t GetStaveIndexInSystem(int32_t stave) { return stave - FirstStaveOfSystem(Stave(stave).system); }

int32_t GetSystemStaveIndex(int32_t system, int32_t k) {
  int32_t first = FirstStaveOfSystem(system);
  return (first < 0 ? StaveTable.count : first) + k;
}

void GetSystemCorners(int32_t* out, int32_t system) {
  int32_t first = FirstStaveOfSystem(system);
  QZ_CHECK(first >= 0);
  Corners(out, first, first + GetSystemStaveCount(system) - 1);
}

void GetStaveCorners(int32_t* out, int32_t system, int32_t k) {
  int32_t s = GetSystemStaveIndex(system, k);
  Corners(out, s, s);
}

void FreeStaves() {
  FreeStaveLineMap();
  FreeStepTableRoom();
  for (int32_t i = 0; i < kStaveTableSlots; ++i) FreeStaveArrays(StaveTable.records[i]);
  std::memset(&StaveTable, 0, sizeof StaveTable);
  ResetStaveFinder();
}

}  // namespace quenz
