/*
 * Builds the bars of each system, and the chords within them, from the bar lines, heads, stems,
 * beams and symbols found on the page. BuildBarsAndChords first gives accidentals, articulations
 * and dots to their owners, because the chords copy them from there. For each system the bar lines
 * are grouped per stave, agreed on across staves as bar columns, and then written out stave by
 * stave. Between two columns AssembleBarChords collects the objects, forms and cleans up chords,
 * marks tuplets, adds signatures and passes the chords on. The shared tables System and Bar hold
 * the work in progress, so only one system and one bar can be in hand at a time.
 */
#include "Quenz/Barcalcs.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Quenz/Classcodes.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findbeam.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Findstem.h"
#include "Quenz/Fxdszsym.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Lnheadpt.h"
#include "Quenz/MscriptRead.h"
#include "Quenz/Onebpp.h"
#include "Quenz/findbarl.h"
#include "Quenz/findtupb.h"
#include "Quenz/mocgcalc.h"
#include "Quenz/mocgraph.h"

namespace quenz {

namespace {

int32_t Q(int32_t h) { return PageHundredthsToPixels(h); }

// A symbol box (row in the high halves) to its centre, column in the high half.
PackedPoint BoxCentre(const Box& b) {
  // The sums are made in 64 bits so that two large coordinates cannot overflow. The halves come
  // out swapped against the box: callers read the row with PointLow and the column with PointHigh.
  return PackPoint(int32_t((int64_t(PointLow(b.min)) + PointLow(b.max)) / 2),
                   int32_t((int64_t(PointHigh(b.min)) + PointHigh(b.max)) / 2));
}
// Takes a stave, so limits written with P may differ from stave to stave, while those written with
// Q are the same for the whole page.
int32_t P(int32_t stave, int32_t h) { return StaveHundredthsToPixels(stave, h); }

// ---- The bar half --------------------------------------------------------------------------

struct BarColumn {
  BarlineGroup group;  // columns from the stave's left edge
  MscriptBarlineInput item;
  int32_t centre;  // from the stave's left edge
};

// Owns the heap arrays it points to. The entry of staveSpans for column j and stave k starts at (j
// * staves + k) * 2.
struct SystemTables {
  int32_t* barlines = nullptr;  // the system's bar lines, sorted
  int32_t barlineCount = 0;
  BarlineGroup* groups[kMaxSystemStaves] = {};
  int32_t groupCounts[kMaxSystemStaves] = {};
  BarColumn* columns = nullptr;
  int32_t columnCount = 0;
  int32_t* staveSpans = nullptr;  // per column and stave: start and end
  int32_t staves = 0;
};

SystemTables System;

// Kept apart from the full release because the groups are done with once the columns are built.
// Resetting pointers and counts lets FreeSystemTables run afterwards without freeing them twice.
void FreeSystemGroups() {
  for (int32_t k = 0; k < kMaxSystemStaves; ++k) {
    if (System.groups[k]) HeapFree(System.groups[k]);
    System.groups[k] = nullptr;
    System.groupCounts[k] = 0;
  }
}

void FreeSystemTables() {
  FreeSystemGroups();
  if (System.barlines) HeapFree(System.barlines);
  if (System.columns) HeapFree(System.columns);
  if (System.staveSpans) HeapFree(System.staveSpans);
  System = SystemTables{};
}

// Needs a group with at least one line, as it reads the last one.
int32_t GroupCentre(const BarlineGroup& g) { return (g.column[0] + g.column[g.count - 1]) / 2; }

bool BoxStrictlyBetween(const Box& box, int32_t top, int32_t bottom) {
  return PointHigh(box.min) > top && PointHigh(box.max) < bottom;
}

// Repeat dots beside a group of stave columns on a stave.
void FindRepeatDots(int32_t stave, const BarlineGroup& g, bool* left, bool* right) {
  *left = *right = false;
  int32_t* dots = nullptr;
  int32_t n = ListFixedSizeSymbols(IsLiveRepeatDotSymbol, &dots);
  int32_t first = g.column[0], last = g.column[g.count - 1];
  // The outer stave lines are read at the group's first column, so a sloping stave is judged where
  // the dots would stand.
  int32_t top = GetStaveTopLineY(stave, first), bottom = GetStaveBottomLineY(stave, first);
  for (int32_t i = 0; i < n; ++i) {
    Box box = GetFixedSizeSymbolBox(dots[i]);
    if (!BoxStrictlyBetween(box, top, bottom)) continue;
    int32_t boxLeft = PointLow(box.min), boxRight = PointLow(box.max);
    // A dot counts if its near edge is less than Q(100) from the outer line. An overlapping dot
    // gives a negative distance and counts as well, and a box reaching past both outer lines sets
    // both flags.
    if (boxLeft < first && first - boxRight < Q(100)) *left = true;
    if (boxLeft - last < Q(100) && boxRight > last) *right = true;
  }
  if (dots) HeapFree(dots);
}

// Deskewed column of a group centre placed on a stave's top line at its left edge.
int32_t DeskewedCentre(int32_t stave, int32_t centre) {
  // Every stave uses its own top line at its left edge as the row, so the page's tilt is taken out
  // and centres on different staves can be compared directly.
  int32_t left = GetStaveLeft(stave);
  return PointHigh(DeskewPoint(PackPoint(centre, std::max(0, GetStaveTopLineY(stave, left)))));
}

void CollectSystemBarlines(int32_t system) {
  // The corners come as pairs of row and column: left top, left bottom, right top, right bottom.
  int32_t corners[8];
  GetSystemCorners(corners, system);
  int32_t top = std::max(0, std::min(corners[0], corners[4]) - Q(100));
  int32_t left = std::max(0, std::min(corners[1], corners[3]) - Q(100));
  // No margin is added below, since the search is for the top ends of bar lines, and these lie
  // above the system's bottom edge.
  int32_t bottom = std::max(corners[2], corners[6]);
  int32_t right = std::max(corners[5], corners[7]) + Q(100);
  System.barlineCount = FindEndPoints(kEndBarlineTop, PackPoint(top, left), PackPoint(bottom, right), &System.barlines);
  // CollectBarlineGroups compares each line with the one before it, so the lines must run from
  // left to right. Equal columns fall back to the object number, which keeps the order the same
  // from run to run.
  std::sort(System.barlines, System.barlines + System.barlineCount, [](int32_t a, int32_t b) {
    int32_t ca = PointHigh(GetObjectCentre(MakeMocgKey(a, kKindBarline)));
    int32_t cb = PointHigh(GetObjectCentre(MakeMocgKey(b, kKindBarline)));
    return ca != cb ? ca < cb : a < b;
  });
  EngineYield();
}

void CollectStaveGroups(int32_t k, int32_t stave) {
  int32_t n = System.barlineCount;
  // At least one entry is allocated, so a system without bar lines does not ask for zero bytes.
  int32_t room = std::max(n, 1);
  QZ_ALLOC(HeapAllocZeroed(System.groups[k], room * int32_t(sizeof(BarlineGroup))));
  BarlineCrossing* lines = nullptr;
  QZ_ALLOC(HeapAllocZeroed(lines, room * int32_t(sizeof(BarlineCrossing))));
  for (int32_t j = 0; j < n; ++j) {
    int32_t b = System.barlines[j];
    PackedPoint top = GetBarlineTopEnd(b), bottom = GetBarlineBottomEnd(b);
    int32_t topRow = PointLow(top), bottomRow = PointLow(bottom);
    int32_t y = GetStaveCentreY(stave, PointHigh(top));
    // The column starts as -1, meaning that the line does not cross this stave's centre;
    // CollectBarlineGroups skips such entries.
    lines[j] = {-1, GetBarlineWidth(b), uint8_t(IsBarlineThin(b) ? 0 : 1)};
    if (y <= topRow || y >= bottomRow) continue;
    // Places the crossing on the slanting line: from row 100, column 500 to row 300, column 510, a
    // stave centre at row 200 gives column 505. The test above ensures that the divisor is greater
    // than zero.
    lines[j].column =
        PointHigh(top) + RoundedDivide((PointHigh(bottom) - PointHigh(top)) * (y - topRow), bottomRow - topRow);
  }
  System.groupCounts[k] = CollectBarlineGroups(lines, n, GetStaveLeft(stave), System.groups[k]);
  HeapFree(lines);
}

// Takes each group of the reference stave as a candidate column and keeps it if enough staves have
// a group at the same deskewed place. Position, width and type then come from all the matching
// staves together.
void BuildBarColumns(int32_t system, int32_t reference) {
  const int32_t staves = System.staves;
  const int32_t refStave = GetSystemStaveIndex(system, reference);
  const int32_t refLeft = GetStaveLeft(refStave);
  const int32_t groups = System.groupCounts[reference];
  // Leaves the column count at 0, so each stave later gets a single closing bar over its whole
  // width.
  if (groups == 0) return;
  // A group of the reference stave yields at most one column, so its group count is room enough
  // for both tables.
  QZ_ALLOC(HeapAllocZeroed(System.columns, groups * int32_t(sizeof(BarColumn))));
  QZ_ALLOC(HeapAllocZeroed(System.staveSpans, groups * staves * 2 * int32_t(sizeof(int32_t))));
  for (int32_t j = 0; j < groups; ++j) {
    const BarlineGroup& ref = System.groups[reference][j];
    int32_t refCentre = DeskewedCentre(refStave, GroupCentre(ref));
    int32_t typeCounts[6] = {};
    int64_t offsets = 0, spans = 0;
    int32_t matches = 0;
    for (int32_t k = 0; k < staves; ++k) {
      int32_t stave = GetSystemStaveIndex(system, k);
      for (int32_t g = 0; g < System.groupCounts[k]; ++g) {
        const BarlineGroup& match = System.groups[k][g];
        if (std::abs(DeskewedCentre(stave, GroupCentre(match)) - refCentre) >= Q(200)) continue;
        bool left = false, right = false;
        FindRepeatDots(stave, match, &left, &right);
        ++typeCounts[ClassifyBarlineGroup(match, left, right)];
        offsets += GroupCentre(match) - GetStaveLeft(stave);
        spans += match.column[match.count - 1] - match.column[0];
        ++matches;
        // A stave casts one vote per column, so matches cannot exceed the number of staves.
        break;
      }
    }
    // More than half of the staves must agree: 1 of 1, 2 of 3, 3 of 4. A stem mistaken for a bar
    // line on one stave of several is dropped here.
    if (matches <= staves / 2) continue;
    BarColumn& column = System.columns[System.columnCount];
    int32_t meanOffset = RoundHalfAway(double(offsets) / matches);
    int32_t meanSpan = RoundHalfAway(double(spans) / matches);
    column.group = ref;
    // Moves the reference group so that its centre falls on the mean: a centre 400 from the
    // stave's edge with a mean of 403 shifts each of its lines by 3.
    int32_t shift = meanOffset - (GroupCentre(ref) - refLeft);
    for (int32_t l = 0; l < ref.count; ++l) column.group.column[l] = ref.column[l] - refLeft + shift;
    column.centre = GroupCentre(column.group);
    column.item.type = uint8_t(VoteBarlineType(typeCounts));
    // This is a page column on the reference stave, while leftLine and rightLine count from a
    // stave's left edge.
    column.item.column = column.centre + refLeft;
    column.item.leftLine = column.centre - meanSpan / 2;
    column.item.rightLine = column.item.leftLine + meanSpan;
    column.item.invented = 0;
    // Line widths have 10 fractional bits: a width of 4096 is 4 pixels, and its half comes out as
    // (2048 + 512) / 1024 = 2.
    int32_t firstHalf = (ref.width[0] / 2 + 512) / 1024, lastHalf = (ref.width[ref.count - 1] / 2 + 512) / 1024;
    for (int32_t k = 0; k < staves; ++k) {
      int32_t left = GetStaveLeft(GetSystemStaveIndex(system, k));
      int32_t* span = System.staveSpans + (System.columnCount * staves + k) * 2;
      // The relative lines are put back at each stave's own left edge and widened by half a line's
      // thickness, giving the page columns that the bar line covers there.
      span[0] = column.item.leftLine + left - firstHalf;
      span[1] = column.item.rightLine + left + lastHalf;
    }
    ++System.columnCount;
  }
}

int32_t MeanStaveWidth(int32_t system) {
  int64_t sum = 0;
  for (int32_t k = 0; k < System.staves; ++k) {
    int32_t stave = GetSystemStaveIndex(system, k);
    sum += GetStaveRight(stave) - GetStaveLeft(stave);
  }
  // Needs at least one stave, which BuildSystemBars checks before any step.
  return int32_t(sum / System.staves);
}

// A bar runs from the centre of one column to the centre of the next, the first from the stave's
// left edge. Since the columns belong to the system, each stave gets the same number of bars.
void EmitStaveBars(int32_t system, int32_t k, bool closing, int32_t meanWidth) {
  const int32_t left = GetStaveLeft(GetSystemStaveIndex(system, k));
  int32_t start = left;
  for (int32_t j = 0; j < System.columnCount; ++j) {
    const BarColumn& column = System.columns[j];
    ResetBarCounters();
    MscriptNewBar(system, k);
    int32_t end = column.centre + left;
    AssembleBarChords(system, k, start, end);
    const int32_t* span = System.staveSpans + (j * System.staves + k) * 2;
    MscriptAddBarline(system, k, column.item, span[0], span[1]);
    MscriptCloseBar(system, k);
    start = end;
  }
  if (!closing) return;
  ResetBarCounters();
  MscriptNewBar(system, k);
  AssembleBarChords(system, k, start, left + meanWidth);
  // This bar line has no ink: it is flagged as invented, both its lines stand at the mean width,
  // and its span is passed as -999 at both ends.
  MscriptBarlineInput invented{BarSingle, left + meanWidth, meanWidth, meanWidth, 1};
  MscriptAddBarline(system, k, invented, -999, -999);
  MscriptCloseBar(system, k);
}

// The columns of the whole system are settled before any stave is written out, because the vote
// needs the groups of all staves. The groups go as soon as the columns exist; the columns and
// spans stay until the last stave is done.
void BuildSystemBars(int32_t system) {
  System.staves = GetSystemStaveCount(system);
  // The group tables have room for kMaxSystemStaves staves, so a larger count would write past
  // them.
  QZ_CHECK(System.staves >= 1 && System.staves <= kMaxSystemStaves);
  CollectSystemBarlines(system);
  for (int32_t k = 0; k < System.staves; ++k) CollectStaveGroups(k, GetSystemStaveIndex(system, k));
  int32_t reference = ChooseReferenceStave(System.groupCounts, System.staves);
  BuildBarColumns(system, reference);
  FreeSystemGroups();
  EngineYield();
  int32_t meanWidth = MeanStaveWidth(system);
  // Reads the last line of the last group rather than its centre, as a thick final line may reach
  // further right than the centre does.
  int32_t lastLine = System.columnCount > 0
                         ? System.columns[System.columnCount - 1].group.column[System.columns[System.columnCount - 1].group.count - 1]
                         : 0;
  bool closing = NeedsClosingBar(System.columnCount, lastLine, meanWidth);
  for (int32_t k = 0; k < System.staves; ++k) EmitStaveBars(system, k, closing, meanWidth);
  EngineYield();
  FreeSystemTables();
}

// ---- The chord half ------------------------------------------------------------------------

struct BarTables {
  int32_t heads[kMaxBarHeads];
  int32_t headCount;
  int32_t stems[kMaxBarStems];
  // Runs parallel to stems: the beam group of each stem, with the number of stems in that group
  // beside it.
  int32_t stemGroup[kMaxBarStems];
  int32_t stemGroupSize[kMaxBarStems];
  int32_t stemCount;
  int32_t beams[kMaxBarBeams];
  int32_t beamCount;
  BarChord chords[kMaxBarChords];
  int32_t chordCount;
  int32_t nextGroup;
  int32_t nextTuplet;
};

BarTables Bar;

struct Region {
  int32_t top, bottom, first, end;
  // The whole box must lie inside, edges included; a symbol that straddles the border of the bar
  // is not held.
  bool Holds(const Box& box) const {
    return PointHigh(box.min) >= top && PointHigh(box.max) <= bottom && PointLow(box.min) >= first &&
           PointLow(box.max) <= end;
  }
};

// Between staves the region reaches to Q(50) from the neighbour's nearest line, so the regions of
// two neighbouring staves share the gap. Later steps therefore test which stave a head or rest
// belongs to. The outermost staves reach Q(1000) from their top line, cut at the page's edge.
Region BarRegion(int32_t c, int32_t first, int32_t end) {
  int32_t g = (first + end) / 2;
  Region r{0, 0, first, end};
  r.top = c > 0 ? GetStaveBottomLineY(c - 1, g) + Q(50) : std::max(0, GetStaveTopLineY(c, g) - Q(1000));
  r.bottom = c + 1 < GetStaveCount() ? GetStaveTopLineY(c + 1, g) - Q(50)
                                     : std::min(PageBitmapHeight, GetStaveTopLineY(c, g) + Q(1000));
  return r;
}

uint8_t NoteShapeOfHead(int32_t headShape) {
  switch (headShape) {
    case kHeadFilled: return ShapeSolid;
    case kHeadHollow: return ShapeMinim;
    case kHeadWhole: return ShapeSBreve;
    case kHeadBreve: return ShapeBreve;
    case kHeadGrace: return ShapeGrace;
    // The shapes listed are the whole set a chord can hold, so any other value stops the engine
    // rather than giving a wrong note length.
    default: EngineAbort(__FILE__, __LINE__);
  }
  return ShapeSolid;
}

uint8_t RestShapeOfClass(int32_t c) {
  int32_t base = c;
  // From 700 up, the last digit names the plain rest class: 713 gives 43, three steps after
  // ShapeBreveRest. Classes 46 and 47 share one shape.
  if (c >= 700) base = 40 + (c % 10);
  QZ_CHECK(base >= 40 && base <= 47 && (c < 700 || (c % 10) <= 6));
  return uint8_t(base >= 46 ? ShapeDSQuaverRest : ShapeBreveRest + (base - 40));
}

// Relies on the order of the shapes: every rest shape must come at or after ShapeBreveRest, and
// every head shape before it.
bool IsRestShape(uint8_t shape) { return shape >= ShapeBreveRest; }

// The used mark keeps a head from being taken again, by a beam's stem in this bar or by a later
// bar. When the table is full the head is left unmarked.
void TakeHead(int32_t h) {
  if (Bar.headCount >= kMaxBarHeads || IsHeadUsed(h)) return;
  Bar.heads[Bar.headCount++] = h;
  MarkHeadUsed(h);
}

// True means that the value is new in the list. A negative value, which stands for no object, a
// duplicate and a full list all give false, and the collector uses this to go on only with new
// stems.
template <size_t N>
bool AddUnique(int32_t (&list)[N], int32_t& count, int32_t limit, int32_t value) {
  if (value < 0) return false;
  for (int32_t i = 0; i < count; ++i)
    if (list[i] == value) return false;
  if (count >= limit) return false;
  list[count++] = value;
  return true;
}

int32_t StemMiddleColumn(int32_t stem) {
  return (PointHigh(GetStemTopEnd(stem)) + PointHigh(GetStemBottomEnd(stem))) / 2;
}

// Widens the set step by step: heads of this stave in the region, their stems, the beams on those
// stems, then further stems on the beams and the heads on them. The last step can bring in heads
// that the region search did not give.
void CollectHeadsStemsBeams(int32_t c, const Region& region) {
  int32_t* found = nullptr;
  int32_t n = FindEndPoints(kEndHeadLeft, PackPoint(region.top, region.first), PackPoint(region.bottom, region.end),
                            &found);
  // MakeStemlessChords relies on heads running from left to right when it merges neighbours into
  // one chord.
  std::sort(found, found + n, [](int32_t a, int32_t b) {
    int32_t ca = (GetHeadLeft(a) + GetHeadRight(a)) / 2, cb = (GetHeadLeft(b) + GetHeadRight(b)) / 2;
    return ca != cb ? ca < cb : a < b;
  });
  for (int32_t i = 0; i < n; ++i) {
    int32_t position = 0;
    // The high half of the answer is the stave that the head belongs to, which matters because
    // regions overlap between staves.
    if (int32_t(GetHeadStavePosition(found[i], &position) >> 32) == c) TakeHead(found[i]);
  }
  if (found) HeapFree(found);
  for (int32_t i = 0; i < Bar.headCount; ++i)
    for (int32_t side : {1, 0}) AddUnique(Bar.stems, Bar.stemCount, kMaxBarStems, GetHeadStem(Bar.heads[i], side));
  int32_t headStems = Bar.stemCount;
  for (int32_t i = 0; i < headStems; ++i) {
    int32_t beams[10];
    int32_t m = ListStemBeams(Bar.stems[i], beams);
    for (int32_t j = 0; j < m; ++j) AddUnique(Bar.beams, Bar.beamCount, kMaxBarBeams, beams[j]);
  }
  for (int32_t i = 0; i < Bar.beamCount; ++i) {
    int32_t stems[40];
    int32_t m = ListBeamStems(Bar.beams[i], stems);
    for (int32_t j = 0; j < m; ++j) {
      int32_t x = StemMiddleColumn(stems[j]);
      // A beam may run across the bar line; stems outside this bar's columns are left for their
      // own bar.
      if (x < region.first || x > region.end) continue;
      if (!AddUnique(Bar.stems, Bar.stemCount, kMaxBarStems, stems[j])) continue;
      int32_t heads[10];
      int32_t h = ListStemHeads(stems[j], heads);
      // No stave test here: a beam may join notes on two staves, and AddHeadNote records the
      // difference as staveoffset.
      for (int32_t l = 0; l < h; ++l) TakeHead(heads[l]);
    }
  }
}

int32_t StemIndex(int32_t stem) {
  for (int32_t i = 0; i < Bar.stemCount; ++i)
    if (Bar.stems[i] == stem) return i;
  return -1;
}

// Does not test for room, so callers must check chordCount first. The reference points into
// Bar.chords, and a later sort or compaction may put another chord there.
BarChord& NewChord() {
  BarChord& b = Bar.chords[Bar.chordCount++];
  std::memset(&b, 0, sizeof b);
  InitChord(b.chord);
  b.chord.noteCount = 0;
  b.chord.stemObject = -1;
  for (MscriptNote& note : b.chord.notes) {
    // Marks unused note slots: p 100 and no object until AddHeadNote or MakeRestChords fills them.
    note.p = 100;
    note.object = kNoMocgKey;
  }
  return b;
}

// Gives one id to stems connected through beams, then makes one chord for each stem with no notes
// in it yet.
void MakeStemChords() {
  for (int32_t i = 0; i < Bar.stemCount; ++i) Bar.stemGroup[i] = -1;
  for (int32_t i = 0; i < Bar.stemCount; ++i) {
    if (Bar.stemGroup[i] >= 0) continue;
    int32_t id = Bar.nextGroup++;
    Bar.stemGroup[i] = id;
    // A round passes the id from each marked stem to the stems on its beams. A stem marked further
    // along the list is reached in the same round, so extra rounds serve chains that lead back to
    // earlier stems. Three rounds is the limit, and a chain still open then is split into groups.
    for (int32_t round = 0; round < 3; ++round) {
      for (int32_t s = 0; s < Bar.stemCount; ++s) {
        if (Bar.stemGroup[s] != id) continue;
        int32_t beams[10];
        int32_t m = ListStemBeams(Bar.stems[s], beams);
        for (int32_t j = 0; j < m; ++j) {
          int32_t stems[40];
          int32_t t = ListBeamStems(beams[j], stems);
          for (int32_t l = 0; l < t; ++l) {
            int32_t index = StemIndex(stems[l]);
            if (index >= 0 && Bar.stemGroup[index] < 0) Bar.stemGroup[index] = id;
          }
        }
      }
    }
  }
  for (int32_t i = 0; i < Bar.stemCount; ++i) {
    Bar.stemGroupSize[i] = 0;
    for (int32_t s = 0; s < Bar.stemCount; ++s) Bar.stemGroupSize[i] += Bar.stemGroup[s] == Bar.stemGroup[i];
  }
  for (int32_t i = 0; i < Bar.stemCount && Bar.chordCount < kMaxBarChords; ++i) {
    BarChord& b = NewChord();
    b.chord.stemObject = Bar.stems[i];
    b.chord.virtualstem = 0;
    b.chord.nofnodes = Bar.stemGroupSize[i];
    b.chord.beamId = Bar.stemGroup[i];
    b.chord.stemUpperEnd = GetStemTopEnd(Bar.stems[i]);
    b.chord.stemLowerEnd = GetStemBottomEnd(Bar.stems[i]);
    b.column = StemMiddleColumn(Bar.stems[i]);
  }
  // CountChordBeams, TupletFromSpacing and FinishBeamGroups all walk a beam group as one unbroken
  // run from left to right, which this order provides.
  std::stable_sort(Bar.chords, Bar.chords + Bar.chordCount, [](const BarChord& a, const BarChord& b) {
    return a.chord.beamId != b.chord.beamId ? a.chord.beamId < b.chord.beamId : a.column < b.column;
  });
}

BarChord* ChordOfStem(int32_t stem) {
  if (stem < 0) return nullptr;
  for (int32_t i = 0; i < Bar.chordCount; ++i)
    if (Bar.chords[i].chord.stemObject == stem && !Bar.chords[i].chord.virtualstem) return &Bar.chords[i];
  return nullptr;
}

void AddHeadNote(BarChord& b, int32_t head, int32_t c, uint8_t normalside) {
  if (b.chord.noteCount >= kMaxChordNotes) return;
  MscriptNote& note = b.chord.notes[b.chord.noteCount];
  int32_t position = 0;
  int32_t stave = int32_t(GetHeadStavePosition(head, &position) >> 32);
  // Zero for a head on the chord's own stave, 1 for the stave below and -1 for the stave above.
  note.staveoffset = stave - c;
  note.p = position;
  note.object = MakeMocgKey(head, kKindHead);
  int32_t offset = 0;
  note.accid = uint8_t(GetHeadAccidental(head, &offset));
  note.accid_dc = offset;
  // These two fields carry the keys of the head's accidentals, not positions.
  note.headPoints[0] = PackedPoint(GetHeadAccidentalKey(head));
  note.headPoints[1] = PackedPoint(GetHeadSecondAccidentalKey(head));
  note.shape = NoteShapeOfHead(GetHeadShape(head));
  note.normalside = normalside;
  // Indexed like the notes, so anything that moves or removes a note must treat its row in the
  // same way.
  b.noteRows[b.chord.noteCount] = GetHeadCentreY(head);
  ++b.chord.noteCount;
  // Dots are summed over the heads here and turned into one count for the chord by
  // FinishBarChords.
  b.dotSum += GetHeadDotCount(head);
  MocgKey keys[kMaxChordArticulations];
  int32_t n = GetHeadArticulations(head, keys);
  for (int32_t i = 0; i < n && b.chord.articulationCount < kMaxChordArticulations; ++i)
    b.chord.articulations[b.chord.articulationCount++] = keys[i];
}

// A head with a stem on both sides becomes a note of two chords; ResolveSharedHeads settles later
// whether both keep it. The side number stored as normalside is provisional, and
// SetChordStemDirection turns it round for down-stems.
void AddHeadsToChords(int32_t c) {
  for (int32_t i = 0; i < Bar.headCount; ++i) {
    int32_t head = Bar.heads[i];
    for (int32_t side : {0, 1}) {
      BarChord* chord = ChordOfStem(GetHeadStem(head, side));
      if (chord) AddHeadNote(*chord, head, c, uint8_t(side));
    }
  }
}

int32_t BeamRowAt(int32_t beam, int32_t column) {
  PackedPoint l = GetBeamLeftEnd(beam), r = GetBeamRightEnd(beam);
  int32_t lc = PointHigh(l), rc = PointHigh(r);
  // A beam whose ends share a column has no slope, and dividing by the column difference would
  // fail.
  if (rc == lc) return PointLow(l);
  return PointLow(l) + RoundedDivide((PointLow(r) - PointLow(l)) * (column - lc), rc - lc);
}

// The stem ends are set first because the count below asks whether a beam crosses a stem between
// its two ends.
void CountChordBeams(const Region& region) {
  // A long group's outer beam straightens the stem ends along it.
  for (int32_t i = 0; i < Bar.chordCount;) {
    int32_t j = i;
    while (j < Bar.chordCount && Bar.chords[j].chord.beamId == Bar.chords[i].chord.beamId) ++j;
    BarChord& first = Bar.chords[i];
    BarChord& last = Bar.chords[j - 1];
    bool up = ChordStemUp(first);
    // Needs more than two chords whose first and last stems point the same way. The columns must
    // differ, as their difference is the divisor further down.
    if (j - i > 2 && up == ChordStemUp(last) && first.column != last.column) {
      int32_t beams[10];
      int32_t m = ListStemBeams(first.chord.stemObject, beams);
      int32_t outer = -1;
      for (int32_t b = 0; b < m; ++b) {
        int32_t row = PointLow(GetBeamLeftEnd(beams[b]));
        // The outer beam is the highest for up-stems and the lowest for down-stems, judged at the
        // beams' left ends.
        if (outer < 0 || (up ? row < PointLow(GetBeamLeftEnd(outer)) : row > PointLow(GetBeamLeftEnd(outer))))
          outer = beams[b];
      }
      if (outer >= 0) {
        int32_t leftRow = BeamRowAt(outer, first.column), rightRow = BeamRowAt(outer, last.column);
        // Thickness has 10 fractional bits. Moving the stem end by half of it puts the beam's
        // middle inside the stem: with row 200 and thickness 8192, an up-stem ends at 196, so the
        // beam at 200 passes the strict test below.
        int32_t half = (GetBeamThickness(outer) / 2 + 512) / 1024;
        for (int32_t k = i; k < j; ++k) {
          BarChord& ch = Bar.chords[k];
          int32_t row =
              leftRow + RoundedDivide((rightRow - leftRow) * (ch.column - first.column), last.column - first.column);
          PackedPoint& end = up ? ch.chord.stemUpperEnd : ch.chord.stemLowerEnd;
          end = PackPoint(PointHigh(end), up ? row - half : row + half);
        }
      }
    }
    i = j;
  }
  int32_t* beams = nullptr;
  int32_t n = FindEndPoints(kEndBeamLeft, PackPoint(region.top, region.first), PackPoint(region.bottom, region.end),
                            &beams);
  for (int32_t b = 0; b < n; ++b) {
    int32_t left = PointHigh(GetBeamLeftEnd(beams[b])), right = PointHigh(GetBeamRightEnd(beams[b]));
    for (int32_t i = 0; i < Bar.chordCount; ++i) {
      BarChord& ch = Bar.chords[i];
      // A quarter of Q(100) is allowed at either end, because a beam often stops just short of the
      // outer stem's middle.
      if (ch.column < left - Q(25) || ch.column > right + Q(25)) continue;
      int32_t row = BeamRowAt(beams[b], ch.column);
      // The beam must cross the stem strictly between its ends; a beam above or below belongs to
      // another group or voice.
      if (row <= PointLow(ch.chord.stemUpperEnd) || row >= PointLow(ch.chord.stemLowerEnd)) continue;
      // A beam that runs on by more than Q(50) counts on that side, so one passing through counts
      // left and right, while one that starts at this stem counts on the right alone.
      if (left < ch.column - Q(50)) ++ch.chord.nofleft;
      if (right > ch.column + Q(50)) ++ch.chord.nofright;
    }
  }
  if (beams) HeapFree(beams);
}

// Must run before stemless chords and rests are added, as it asks for the flags of each chord's
// stem object and those chords have none.
void SetChordFlags() {
  for (int32_t i = 0; i < Bar.chordCount; ++i) Bar.chords[i].chord.nflags = GetStemFlagCount(Bar.chords[i].chord.stemObject);
}

void MakeStemlessChords(int32_t c) {
  int32_t previousHead = -1;
  BarChord* previous = nullptr;
  for (int32_t i = 0; i < Bar.headCount; ++i) {
    int32_t head = Bar.heads[i];
    int32_t shape = GetHeadShape(head), position = 0;
    // Other shapes without a stem make no chord, so such heads drop out of the bar.
    if (shape != kHeadWhole && shape != kHeadBreve) continue;
    if (int32_t(GetHeadStavePosition(head, &position) >> 32) != c) continue;
    int32_t left = GetHeadLeft(head), right = GetHeadRight(head), row = GetHeadCentreY(head);
    // Heads of the same shape that overlap in columns are one chord. The heads come sorted by
    // their middle, so comparing with the previous one is enough.
    if (previous && GetHeadShape(previousHead) == shape && left < GetHeadRight(previousHead)) {
      int32_t top = std::min(PointLow(previous->chord.stemUpperEnd), row);
      int32_t bottom = std::max(PointLow(previous->chord.stemLowerEnd), row);
      // Takes the rounded mean of the chord's column and the new head's middle: a head from 100 to
      // 120 joined to a chord at 106 gives (220 + 212 + 2) / 4 = 108.
      previous->column = FloorDiv(int64_t(left) + right + 2 * int64_t(previous->column) + 2, 4);
      previous->chord.stemUpperEnd = PackPoint(previous->column, top);
      previous->chord.stemLowerEnd = PackPoint(previous->column, bottom);
      AddHeadNote(*previous, head, c, 1);
      previousHead = head;
      continue;
    }
    if (Bar.chordCount >= kMaxBarChords) return;
    BarChord& b = NewChord();
    b.column = (left + right) / 2;
    b.chord.virtualstem = 1;
    // With no stem, the stem ends record the rows that the heads span, starting with this one row
    // and widened as heads join.
    b.chord.stemUpperEnd = b.chord.stemLowerEnd = PackPoint(b.column, row);
    b.chord.beamId = Bar.nextGroup++;
    b.chord.nofnodes = 1;
    AddHeadNote(b, head, c, 1);
    previous = &b;
    previousHead = head;
  }
}

// Zero when the span covers the stave's centre, otherwise the distance from its nearer edge: with
// the centre at row 200, a symbol from 210 to 230 is 10 away.
int32_t CentreRowDistance(int32_t stave, int32_t column, int32_t top, int32_t bottom) {
  int32_t y = GetStaveCentreY(stave, column);
  if (top <= y && y <= bottom) return 0;
  return std::min(std::abs(top - y), std::abs(bottom - y));
}

void MakeRestChords(int32_t c, const Region& region) {
  int32_t* rests = nullptr;
  int32_t n = ListFixedSizeSymbols(IsLiveRestSymbol, &rests);
  for (int32_t i = 0; i < n && Bar.chordCount < kMaxBarChords; ++i) {
    Box box = GetFixedSizeSymbolBox(rests[i]);
    if (!region.Holds(box)) continue;
    int32_t top = PointHigh(box.min), bottom = PointHigh(box.max);
    int32_t column = (PointLow(box.min) + PointLow(box.max)) / 2;
    int32_t d = CentreRowDistance(c, column, top, bottom);
    // A rest must lie within Q(600) of this stave's centre and no nearer to a neighbouring stave,
    // since the regions of two staves both cover the gap between them.
    if (d > Q(600)) continue;
    if (c > 0 && CentreRowDistance(c - 1, column, top, bottom) < d) continue;
    if (c + 1 < GetStaveCount() && CentreRowDistance(c + 1, column, top, bottom) < d) continue;
    int32_t symbolClass = GetFixedSizeSymbolClass(rests[i]);
    BarChord& b = NewChord();
    b.column = column;
    b.chord.virtualstem = 1;
    b.chord.stemUpperEnd = PackPoint(column, top);
    b.chord.stemLowerEnd = PackPoint(column, bottom);
    b.chord.beamId = Bar.nextGroup++;
    b.chord.nofnodes = 1;
    b.dotSum = GetRestDotCount(rests[i]);
    MscriptNote& note = b.chord.notes[0];
    note.object = MakeMocgKey(rests[i], symbolClass);
    note.shape = RestShapeOfClass(symbolClass);
    // A semibreve rest hangs from its line and a minim rest sits on one, so the top or bottom edge
    // gives the position; the others use their middle.
    int32_t row = note.shape == ShapeSBreveRest ? top : note.shape == ShapeMinimRest ? bottom : (top + bottom) / 2;
    note.p = GetStavePosition(row, column, c);
    note.normalside = 1;
    b.noteRows[0] = (top + bottom) / 2;
    b.chord.noteCount = 1;
  }
  if (rests) HeapFree(rests);
}

// This helper and the two after it read stemup, so they are valid only once FinishBarChords has
// set the directions.
int32_t StemEndColumn(const BarChord& b) {
  return PointHigh(b.chord.stemup ? b.chord.stemUpperEnd : b.chord.stemLowerEnd);
}
PackedPoint HeadEnd(const BarChord& b) { return b.chord.stemup ? b.chord.stemLowerEnd : b.chord.stemUpperEnd; }
int32_t StemEndRow(const BarChord& b) { return PointLow(b.chord.stemup ? b.chord.stemUpperEnd : b.chord.stemLowerEnd); }

// Estimates where the heads stand from the stem: to the left of an up-stem, to the right of a
// down-stem. A chord without a stem already has its column at the heads.
int32_t ChordFrontColumn(const BarChord& b, int32_t reach) {
  if (b.chord.virtualstem) return b.column;
  return b.chord.stemup ? b.column - reach : b.column + reach;
}

int32_t SpacingLimit(Rational duration, bool overlap) {
  // Longer notes stand further apart; the limits fall with the written value.
  static const int32_t spread[] = {156, 120, 88, 75, 69, 62};
  // Used when the two chords overlap in pitch, and smaller than the spread limit for each written
  // value.
  static const int32_t close[] = {88, 88, 56, 50, 44, 38};
  int32_t slot = 5;
  // Picks the first value that the duration reaches: 3/8 is at least 1/4, so it takes slot 2 and a
  // limit of Q(88), or Q(56) with overlap. Anything shorter than 1/16 stays in slot 5.
  if (RationalCompare(duration, MakeRational(1, 1)) >= 0) slot = 0;
  else if (RationalCompare(duration, MakeRational(1, 2)) >= 0) slot = 1;
  else if (RationalCompare(duration, MakeRational(1, 4)) >= 0) slot = 2;
  else if (RationalCompare(duration, MakeRational(1, 8)) >= 0) slot = 3;
  else if (RationalCompare(duration, MakeRational(1, 16)) >= 0) slot = 4;
  return Q(overlap ? close[slot] : spread[slot]);
}

// Without notes the low end stays above the high end, so no pitch falls in the range.
void PitchRange(const BarChord& b, int32_t* low, int32_t* high) {
  *low = INT32_MAX;
  *high = INT32_MIN;
  for (int32_t i = 0; i < b.chord.noteCount; ++i) {
    *low = std::min(*low, b.chord.notes[i].p);
    *high = std::max(*high, b.chord.notes[i].p);
  }
}

Rational SummedDuration(BarChord* const* chords, int32_t count) {
  Rational sum = MakeRational(0, 1);
  for (int32_t i = 0; i < count; ++i) sum = RationalAdd(sum, GetChordWrittenDuration(chords[i]->chord));
  return sum;
}

// Looks for a bracket around the number, either one piece with hooks at both ends or two halves
// with the number between them. It then gathers the chords that the bracket covers and tests
// whether they make a tuplet. False lets AssignTuplets try the beams instead.
bool TupletFromBracket(int32_t symbol, int32_t c) {
  Box box = GetFixedSizeSymbolBox(symbol);
  int32_t top = PointHigh(box.min), bottom = PointHigh(box.max), left = PointLow(box.min), right = PointLow(box.max);
  int32_t middleRow = (top + bottom) / 2, middleColumn = (left + right) / 2;
  int32_t whole = -1, leftHalf = -1, rightHalf = -1;
  BracketRecord br{};
  for (int32_t i = 0; i < GetBracketCount(); ++i) {
    GetBracket(&br, i);
    QZ_CHECK(br.leftHook || br.rightHook);
    if (br.leftHook && br.rightHook) {
      // A whole bracket must span the number's box, and its mean row must lie close to the top or
      // bottom of the number.
      int32_t mean = (br.leftRow + br.rightRow) / 2;
      if (br.leftColumn <= left && br.rightColumn >= right &&
          (std::abs(mean - top) <= P(c, 100) || std::abs(mean - bottom) <= P(c, 100)))
        whole = i;
    } else if (br.leftHook) {
      // A left half must end shortly before the number, and a right half must begin shortly after
      // it, both at about the number's middle row.
      if (br.rightColumn < left && left - br.rightColumn < P(c, 150) && std::abs(br.rightRow - middleRow) <= P(c, 50))
        leftHalf = i;
    } else if (br.leftColumn > right && br.leftColumn - right < P(c, 150) &&
               std::abs(br.leftRow - middleRow) <= P(c, 50)) {
      rightHalf = i;
    }
  }
  BracketRecord a{}, b{};
  // A whole bracket is preferred to two halves. From here on a gives the left end and b the right
  // end, so both forms go through the same code.
  if (whole >= 0) {
    GetBracket(&a, whole);
    b = a;
  } else {
    if (leftHalf < 0 || rightHalf < 0) return false;
    GetBracket(&a, leftHalf);
    GetBracket(&b, rightHalf);
    if (a.hooksUp != b.hooksUp) return false;
  }
  int32_t x0 = a.leftColumn, y0 = a.leftRow, x1 = b.rightColumn, y1 = b.rightRow;
  // The number must stand near the middle of the bracket; otherwise the two do not belong
  // together.
  if (std::abs((x0 + x1) / 2 - middleColumn) > P(c, 100)) return false;
  BarChord* candidates[kMaxBarChords];
  int32_t n = 0;
  for (int32_t i = 0; i < Bar.chordCount; ++i) {
    BarChord& ch = Bar.chords[i];
    int32_t x = ch.column;
    int32_t y = (PointLow(ch.chord.stemUpperEnd) + PointLow(ch.chord.stemLowerEnd)) / 2;
    if (x <= x0 - P(c, 75) || x >= x1 + P(c, 75)) continue;
    // The bracket may slope, so its row is worked out at each chord's column before deciding on
    // which side the chord lies.
    int32_t lineRow = x1 == x0 ? y0 : y0 + RoundedDivide((y1 - y0) * (x - x0), x1 - x0);
    // Hooks that point up belong to a bracket below its notes, so the chord's middle must lie
    // above the line; hooks that point down need it below.
    if (a.hooksUp ? y >= lineRow : y <= lineRow) continue;
    candidates[n++] = &ch;
  }
  // Neighbours on the page: the bar lists rests and stemless chords after the stemmed ones, so a
  // rest under the bracket would otherwise be compared with the chord left of it as if it stood
  // to its right.
  std::stable_sort(candidates, candidates + n,
                   [](const BarChord* p, const BarChord* q) { return p->column < q->column; });
  if (n >= 2) {
    bool fits = true;
    for (int32_t i = 0; i + 1 < n; ++i) fits = fits && ChordsFitTuplet(*candidates[i], *candidates[i + 1]);
    // A poor fit suggests two voices under one bracket. Chords whose stems point away from the
    // bracket are dropped, and those pointing towards it are kept.
    if (!fits) {
      int32_t kept = 0;
      for (int32_t i = 0; i < n; ++i) {
        bool away = a.hooksUp ? candidates[i]->chord.stemup : !candidates[i]->chord.stemup;
        if (!away) candidates[kept++] = candidates[i];
      }
      n = kept;
    }
  }
  if (n < 2) return false;
  // A ratio of 0 means that number and duration do not match; then no chord is changed, the tuplet
  // id is not used up, and the caller goes on to the beams.
  Rational ratio = TupletRatio(GetTupletNumber(symbol), SummedDuration(candidates, n));
  if (ApplyTuplet(candidates, n, ratio, Bar.nextTuplet)) ++Bar.nextTuplet;
  return ratio != 0;
}

// Finds a tuplet without a bracket: a run of chords under common beams with the number close to
// its middle, on the stem side or on the head side.
bool TupletFromSpacing(int32_t symbol, int32_t c) {
  int32_t number = GetTupletNumber(symbol);
  Box box = GetFixedSizeSymbolBox(symbol);
  int32_t top = PointHigh(box.min), bottom = PointHigh(box.max), left = PointLow(box.min), right = PointLow(box.max);
  int32_t middleRow = (top + bottom) / 2, middleColumn = (left + right) / 2;
  // Tries the runs joined by one beam first, then those joined by two and so on, so the widest run
  // that fits the number is found before any part of it.
  for (int32_t level = 1; level <= 5; ++level) {
    for (int32_t i = 0; i < Bar.chordCount;) {
      int32_t groupEnd = i;
      while (groupEnd < Bar.chordCount && Bar.chords[groupEnd].chord.beamId == Bar.chords[i].chord.beamId) ++groupEnd;
      for (int32_t s = i; s < groupEnd; ++s) {
        const MscriptChord& start = Bar.chords[s].chord;
        // A run starts where its beams begin: just this many to the right and fewer to the left.
        if (start.nofright != level || start.nofleft >= level) continue;
        BarChord* run[kMaxBarChords];
        int32_t n = 0;
        run[n++] = &Bar.chords[s];
        // Chords with enough beams to the right continue the run, and one that has them only to
        // the left closes it. With left and right counts of 0,1 then 1,2 then 2,0, level 1 gives a
        // run of all three chords.
        for (int32_t t = s + 1; t < groupEnd; ++t) {
          const MscriptChord& ch = Bar.chords[t].chord;
          if (ch.nofright >= level) {
            run[n++] = &Bar.chords[t];
            continue;
          }
          if (ch.nofleft >= level) run[n++] = &Bar.chords[t];
          break;
        }
        // Longer notes may make a run shorter than the number, but more chords than the number
        // says cannot be its tuplet.
        if (n < 2 || n > number) continue;
        int32_t c0 = StemEndColumn(*run[0]), c1 = StemEndColumn(*run[n - 1]);
        // The number's box must lie between the stem ends of the first and last chord.
        if (left < std::min(c0, c1) || right > std::max(c0, c1)) continue;
        if (std::abs((c0 + c1) / 2 - middleColumn) > P(c, 200)) continue;
        int32_t meanRow = (StemEndRow(*run[0]) + StemEndRow(*run[n - 1])) / 2;
        bool near = std::abs(top - meanRow) <= P(c, 150) || std::abs(bottom - meanRow) <= P(c, 150);
        // The number may also stand at the heads, so any chord of the run whose heads are near it
        // will do.
        for (int32_t r = 0; r < n && !near; ++r) {
          PackedPoint end = HeadEnd(*run[r]);
          near = std::abs(PointLow(end) - middleRow) <= P(c, 400) &&
                 std::abs(ChordFrontColumn(*run[r], Q(62)) - middleColumn) <= P(c, 200);
        }
        if (!near) continue;
        Rational ratio = TupletRatio(number, SummedDuration(run, n));
        if (ApplyTuplet(run, n, ratio, Bar.nextTuplet)) ++Bar.nextTuplet;
        // The first run in the right place ends the search, even if the ratio comes out as 0 and
        // no chord is marked.
        return true;
      }
      i = groupEnd;
    }
  }
  return false;
}

void AssignTuplets(int32_t c, const Region& region) {
  int32_t* numbers = nullptr;
  int32_t n = ListFixedSizeSymbols(IsLiveTupletNumberSymbol, &numbers);
  for (int32_t i = 0; i < n; ++i) {
    if (!region.Holds(GetFixedSizeSymbolBox(numbers[i]))) continue;
    // A bracket says plainly which chords belong together, so the beams are searched only if the
    // bracket gives nothing.
    if (!TupletFromBracket(numbers[i], c)) TupletFromSpacing(numbers[i], c);
  }
  if (numbers) HeapFree(numbers);
}

bool IsLiveSignatureSymbol(int32_t i) {
  if (IsFixedSizeSymbolDeleted(i)) return false;
  int32_t c = GetFixedSizeSymbolClass(i);
  return IsClefClass(c) || IsKeySignatureClass(c) || IsTimeSignatureClass(c);
}

// Without chords the result stays at INT32_MAX, so in an empty bar a key or time signature may
// stand anywhere.
int32_t FirstChordColumn() {
  int32_t first = INT32_MAX;
  for (int32_t i = 0; i < Bar.chordCount; ++i) first = std::min(first, ChordFrontColumn(Bar.chords[i], Q(60)));
  return first;
}

void AddBarSignatures(int32_t system, int32_t k, int32_t c, const Region& region) {
  int32_t g = (region.first + region.end) / 2;
  int32_t top = GetStaveTopLineY(c, g) - Q(100), bottom = GetStaveBottomLineY(c, g) + Q(100);
  int32_t* symbols = nullptr;
  int32_t n = ListFixedSizeSymbols(IsLiveSignatureSymbol, &symbols);
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    PackedPoint centre = BoxCentre(GetFixedSizeSymbolBox(symbols[i]));
    int32_t row = PointLow(centre), column = PointHigh(centre);
    // Kept symbols are moved to the front of the same array, which works because kept cannot run
    // ahead of i.
    if (column > region.first && column < region.end && row > top && row < bottom) symbols[kept++] = symbols[i];
  }
  // Order matters below: the first key signature and the first time signature from the left are
  // the ones that count.
  std::stable_sort(symbols, symbols + kept, [](int32_t a, int32_t b) {
    return PointHigh(BoxCentre(GetFixedSizeSymbolBox(a))) < PointHigh(BoxCentre(GetFixedSizeSymbolBox(b)));
  });
  int32_t limit = FirstChordColumn();
  bool key = false, time = false;
  for (int32_t i = 0; i < kept; ++i) {
    int32_t s = symbols[i], symbolClass = GetFixedSizeSymbolClass(s);
    PackedPoint centre = BoxCentre(GetFixedSizeSymbolBox(s));
    int32_t row = PointLow(centre), column = PointHigh(centre);
    if (IsClefClass(symbolClass)) {
      // The clef's code is its class less 80, and the clef line is in the high half of the answer
      // from GetClefLine.
      MscriptClefInput clef{uint8_t(symbolClass - 80), row, column, symbolClass, s, int32_t(GetClefLine(s) >> 32)};
      MscriptAddClef(system, k, clef);
    } else if (IsKeySignatureClass(symbolClass)) {
      // One key signature per bar, and only before the first chord. Clefs have no such limit, as a
      // clef may change in mid-bar; the time signature below follows the same rule as the key.
      if (key || column >= limit) continue;
      key = true;
      MscriptAddKeySignature(system, k, {KeySignatureFromClass(symbolClass), row, column, symbolClass, s});
    } else {
      if (time || column >= limit) continue;
      time = true;
      TimeSignatureValue v = TimeSignatureFromClass(symbolClass);
      MscriptAddTimeSignature(system, k,
                              {uint8_t(v.shownAsLetter ? 1 : 0), v.numerator, v.denominator, row, column, symbolClass, s});
    }
  }
  if (symbols) HeapFree(symbols);
}

// Whether the chord's stem runs from its note's head on: an up-stem down to within half a gap of the
// head's middle, a down-stem up to it. A stem that stops short belongs to a head below (or above)
// that the head finder missed, and only passes this one.
bool StemReachesHead(const BarChord& b, int32_t note) {
  int32_t row = b.noteRows[note];
  return b.chord.stemup ? PointLow(b.chord.stemLowerEnd) >= row - Q(50) : PointLow(b.chord.stemUpperEnd) <= row + Q(50);
}

// Which chord of two loses a head they share (0 the earlier, 1 the later), or -1 when both keep it: a
// head on a stem up and a stem down, the far note of neither chord, is printed once for two voices,
// and each voice plays it.
int32_t ShareLoser(const BarChord& earlier, int32_t earlierNote, const BarChord& later, int32_t laterNote) {
  // With both stems on the same side the head has one owner: the chord that has it on its normal
  // side. If both do, the later chord loses it.
  if (earlier.chord.stemup == later.chord.stemup) {
    if (later.chord.notes[laterNote].normalside == 0) return 1;
    if (earlier.chord.notes[earlierNote].normalside == 0) return 0;
    return 1;
  }
  // A chord that holds other notes gives up the head if it is the note GetChordOuterNoteOffset
  // names. A chord with this one note is spared here, as it would be left empty.
  if (later.chord.noteCount > 1 && GetChordOuterNoteOffset(later.chord) == later.chord.notes[laterNote].p) return 1;
  if (earlier.chord.noteCount > 1 && GetChordOuterNoteOffset(earlier.chord) == earlier.chord.notes[earlierNote].p)
    return 0;
  if (!StemReachesHead(later, laterNote)) return 1;
  if (!StemReachesHead(earlier, earlierNote)) return 0;
  return -1;
}

// Moves the rows along with the notes, so that noteRows still matches notes. The chord may end up
// with no notes, and RemoveEmptyChords clears such chords later.
void RemoveNote(BarChord& b, int32_t n) {
  for (int32_t i = n; i + 1 < b.chord.noteCount; ++i) {
    b.chord.notes[i] = b.chord.notes[i + 1];
    b.noteRows[i] = b.noteRows[i + 1];
  }
  --b.chord.noteCount;
}

// Keeps the order of the remaining chords, on which the walks over beam groups depend.
int32_t RemoveEmptyChords(BarChord* chords, int32_t count) {
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i)
    if (chords[i].chord.noteCount > 0) {
      if (kept != i) chords[kept] = chords[i];
      ++kept;
    }
  return kept;
}

void SetArticulationFlags(BarChord& b) {
  MscriptChord& c = b.chord;
  for (int32_t i = 0; i < c.articulationCount; ++i) {
    int32_t cls = MocgKeyKind(c.articulations[i]);
    bool repeat = false;
    for (int32_t j = 0; j < i; ++j) repeat = repeat || MocgKeyKind(c.articulations[j]) == cls;
    if (repeat) continue;
    switch (cls) {
      case 100: c.accent = 1; break;
      case 101: c.staccato = 1; break;
      case 102: case 103: c.marcato = 1; break;
      case 104: case 105: c.staccatissimo = 1; break;
      case 106: c.tenuto = 1; break;
      case 107: case 108: c.pause = 1; break;
      case 109: c.upbow = 1; break;
      case 110: c.downbow = 1; break;
      case 120: c.trill = 1; break;
      case 121: c.mordent = 1; break;
      case 122: c.invmordent = 1; break;
      // The classes with a case here are the same ones that AttachArticulationsToHeads lets
      // through, so a class added there needs a case here too.
      default: EngineAbort(__FILE__, __LINE__);
    }
  }
}

void VoteNoteShapes(BarChord& b) {
  MscriptChord& c = b.chord;
  if (c.noteCount == 0 || IsRestShape(c.notes[0].shape)) return;
  int32_t counts[5] = {};
  for (int32_t i = 0; i < c.noteCount; ++i) {
    QZ_CHECK(c.notes[i].shape <= ShapeGrace);
    ++counts[c.notes[i].shape];
  }
  // The order settles ties: a chord with one solid and one minim head becomes solid, because a
  // later shape needs a strictly higher count.
  static const uint8_t order[] = {ShapeSolid, ShapeMinim, ShapeSBreve, ShapeBreve};
  uint8_t winner = ShapeSolid;
  int32_t best = -1;
  for (uint8_t s : order)
    if (counts[s] > best) best = counts[s], winner = s;
  if (counts[ShapeGrace] > best) winner = counts[ShapeGrace] >= 2 ? ShapeSolid : ShapeGrace;
  // Runs backwards because RemoveNote shifts the notes after the one removed, and stops at one
  // note so that the vote cannot empty a chord.
  for (int32_t i = c.noteCount - 1; i >= 0 && c.noteCount > 1; --i)
    if (c.notes[i].shape != winner) RemoveNote(b, i);
}

void SetChordStemDirection(BarChord& b) {
  MscriptChord& c = b.chord;
  // A chord without a stem counts as stem up with its first note on the normal side, so code that
  // reads the direction needs no special case.
  if (c.virtualstem) {
    c.stemup = 1;
    if (c.noteCount > 0) c.notes[0].normalside = 1;
    return;
  }
  c.stemup = ChordStemUp(b) ? 1 : 0;
  // Until here normalside holds the head's side number, which is right for an up-stem. On a
  // down-stem the normal side is the other one, so it is turned round.
  if (!c.stemup)
    for (int32_t i = 0; i < c.noteCount; ++i) c.notes[i].normalside = c.notes[i].normalside ? 0 : 1;
}

int32_t ResolveSharedHeads(BarChord* chords, int32_t count) {
  // Starts again after each removal, since the note indexes have shifted and a chord's outer note
  // may have changed. It ends because each round takes one note away; a head that both chords keep
  // causes no change.
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t i = 0; i < count && !changed; ++i) {
      if (chords[i].chord.virtualstem) continue;
      for (int32_t j = i + 1; j < count && !changed; ++j) {
        if (chords[j].chord.virtualstem) continue;
        for (int32_t a = 0; a < chords[i].chord.noteCount && !changed; ++a)
          for (int32_t b = 0; b < chords[j].chord.noteCount && !changed; ++b) {
            if (chords[i].chord.notes[a].object != chords[j].chord.notes[b].object) continue;
            int32_t loser = ShareLoser(chords[i], a, chords[j], b);
            if (loser < 0) continue;
            if (loser == 1) RemoveNote(chords[j], b);
            else RemoveNote(chords[i], a);
            changed = true;
          }
      }
    }
  }
  return RemoveEmptyChords(chords, count);
}

void FinishBeamGroups(BarChord* chords, int32_t count) {
  for (int32_t i = 0; i < count;) {
    int32_t j = i;
    while (j < count && chords[j].chord.beamId == chords[i].chord.beamId) ++j;
    if (j - i == 1) {
      MscriptChord& c = chords[i].chord;
      // A lone chord cannot have beams, so beam pieces found at its stem are read as flags: counts
      // of 0 left and 2 right with no flags give 2 flags.
      if (c.nflags == 0) c.nflags = std::max(c.nofleft, c.nofright);
      c.nofleft = c.nofright = 0;
    } else {
      // A group's first chord has nothing to its left and its last nothing to its right, so pieces
      // counted there are noise.
      chords[i].chord.nofleft = 0;
      chords[j - 1].chord.nofright = 0;
    }
    // Counted again because chords may have been removed since the group was formed.
    for (int32_t k = i; k < j; ++k) chords[k].chord.nofnodes = j - i;
    i = j;
  }
}

}  // namespace

// ---- Bar half, each step ---------------------------------------------------------------------

int32_t CollectBarlineGroups(const BarlineCrossing* lines, int32_t count, int32_t staveLeft, BarlineGroup* out) {
  int32_t groups = 0;
  for (int32_t i = 0; i < count; ++i) {
    const BarlineCrossing& line = lines[i];
    // Skips lines that miss the stave and those within Q(200) of its left edge, so a line at the
    // start of a system does not close an empty bar.
    if (line.column < 0 || line.column - staveLeft < Q(200)) continue;
    if (groups > 0) {
      BarlineGroup& last = out[groups - 1];
      // The distance is taken from the group's last stored line, not its first, so a chain of
      // close lines stays one group even if it is wider than Q(200) in total.
      if (line.column - last.column[last.count - 1] < Q(200)) {
        // Lines beyond kMaxGroupLines are dropped without starting a new group.
        if (last.count < kMaxGroupLines) {
          last.column[last.count] = line.column;
          last.width[last.count] = line.width;
          last.thick[last.count] = line.thick;
          ++last.count;
        }
        continue;
      }
    }
    BarlineGroup& g = out[groups++];
    std::memset(&g, 0, sizeof g);
    g.count = 1;
    g.column[0] = line.column;
    g.width[0] = line.width;
    g.thick[0] = line.thick;
  }
  return groups;
}

// Dots decide before the lines do, so a group with dots is a repeat whatever the thickness of its
// lines.
int32_t ClassifyBarlineGroup(const BarlineGroup& group, bool dotsLeft, bool dotsRight) {
  QZ_CHECK(group.count >= 1 && group.count <= kMaxGroupLines);
  if (dotsLeft && dotsRight) return BarBackToBackRepeat;
  if (dotsLeft) return BarLeftRepeat;
  if (dotsRight) return BarRightRepeat;
  if (group.count == 1) return BarSingle;
  // Only the first two lines are looked at: thin then thick is a thin-thick ending, any other pair
  // a double bar.
  return group.thick[0] || !group.thick[1] ? BarDouble : BarThinThick;
}

int32_t VoteBarlineType(const int32_t counts[6]) {
  int32_t type = 0;
  // Types 0 to 3 are compared first, and equal counts go to the lower type.
  for (int32_t t = 1; t <= 3; ++t)
    if (counts[t] > counts[type]) type = t;
  int32_t largest = counts[type];
  if (counts[BarBackToBackRepeat] > largest) type = BarBackToBackRepeat;
  // A thin-thick ending outvotes back-to-back repeats whenever it beats the plain types: kept as
  // the columns have always been typed.
  if (counts[BarThinThick] > largest) type = BarThinThick;
  QZ_CHECK(type >= 0 && type <= 5);
  return type;
}

int32_t ChooseReferenceStave(const int32_t* groupCounts, int32_t staves) {
  int32_t most = 0;
  for (int32_t k = 0; k < staves; ++k) most = std::max(most, groupCounts[k]);
  // Prefers a stave near the middle of the system: with 5 staves and equal counts the choice moves
  // from 0 to 1 to 2 and stays there.
  int32_t middle = staves / 2, chosen = 0;
  for (int32_t k = 1; k < staves; ++k)
    if (groupCounts[k] == most && std::abs(k - middle) < std::abs(chosen - middle)) chosen = k;
  return chosen;
}

// A last line that ends within Q(200) of the mean stave width counts as the end of the system; one
// further in leaves music after it, which needs a bar of its own.
bool NeedsClosingBar(int32_t columns, int32_t lastLineRelative, int32_t meanStaveWidth) {
  return columns == 0 || lastLineRelative + Q(200) < meanStaveWidth;
}

void BuildBarsAndChords() {
  // These three come before any bar is built, because AddHeadNote copies accidentals,
  // articulations and dots from the heads. A dot may also change a rest's class, which
  // MakeRestChords reads.
  AttachAccidentalsToHeads();
  AttachArticulationsToHeads();
  AttachDotsToHeadsAndRests();
  EngineYield();
  // A page without staves has no systems (the system count is read from the last stave).
  int32_t systems = GetStaveCount() > 0 ? GetSystemCount() : 0;
  for (int32_t system = 0; system < systems; ++system) BuildSystemBars(system);
}

// Bar holds no heap memory, so zeroing it is enough. FreeSystemTables leaves its pointers null, so
// a second call finds nothing to free.
void ReleaseBarsAndChords() {
  FreeSystemTables();
  std::memset(&Bar, 0, sizeof Bar);
}

// ---- Chord half, each step -------------------------------------------------------------------

namespace {

// Gives -1 both for a head without a node in the graph and for a head without a stem.
int32_t StemOfHead(int32_t head) {
  MocgKey key = MakeMocgKey(head, kKindHead);
  return MocgHasNode(key) ? MocgBestNeighbour(key, kKindStem, kAnyLabel) : -1;
}

// Whether an accidental stands in the column of a head of another chord than the one it would be
// given to, touching that head within a line gap above or below: there it is that chord's own ink.
// Heads stacked on a stem between ledger lines make a sign of their own, which the symbol finder
// reads as a sharp where the head finder read the heads around them only.
bool InAnotherChordsColumn(const Box& box, int32_t head) {
  int32_t position = 0;
  const int32_t stave = PointHigh(GetHeadStavePosition(head, &position));
  // The line spacing has 10 fractional bits, and adding 512 before the shift rounds it to the
  // nearest pixel.
  const int32_t gap = (GetStaveInterline(stave) + 512) >> 10;
  const int32_t middle = (PointLow(box.min) + PointLow(box.max)) / 2;
  const int32_t top = PointHigh(box.min), bottom = PointHigh(box.max);
  const int32_t stem = StemOfHead(head);
  for (int32_t k = 0; k < GetHeadCount(); ++k) {
    if (k == head || GetHeadLeft(k) > middle || GetHeadRight(k) < middle) continue;
    if (!MocgHasNode(MakeMocgKey(k, kKindHead))) continue;
    const int32_t row = GetHeadCentreY(k);
    if (row < top - gap || row > bottom + gap) continue;
    // Another head on the same stem belongs to the same chord, so the accidental may stand near
    // it. If the target head has no stem this test cannot apply, and any other head in the column
    // counts.
    if (stem >= 0 && StemOfHead(k) == stem) continue;
    return true;
  }
  return false;
}

// Whether a mark stands inside a chord rather than above or below it, beyond its heads and its
// stem's end: heads of one column both above and below its middle within two line gaps, or a stem
// beside it between its ends. Heavy stave lines cut heads into pieces the head finder leaves, and
// the symbol finder reads them as bows and wedges, which would shorten the chord they are given to.
bool InsideAChord(const Box& box, int32_t head) {
  int32_t position = 0;
  const int32_t stave = PointHigh(GetHeadStavePosition(head, &position));
  const int32_t gap = (GetStaveInterline(stave) + 512) >> 10;
  const int32_t top = PointHigh(box.min), bottom = PointHigh(box.max);
  const int32_t left = PointLow(box.min), right = PointLow(box.max), middle = (top + bottom) / 2;
  bool above = false, below = false;
  for (int32_t k = 0; k < GetHeadCount() && !(above && below); ++k) {
    if (GetHeadRight(k) < left || GetHeadLeft(k) > right || !MocgHasNode(MakeMocgKey(k, kKindHead))) continue;
    const int32_t row = GetHeadCentreY(k);
    // The two ranges overlap by half a gap on each side of the middle. With gap 20 and middle 100,
    // rows 60 to 110 count as above and 90 to 140 as below, so one head at row 95 sets both.
    above = above || (row <= middle + gap / 2 && row >= middle - 2 * gap);
    below = below || (row >= middle - gap / 2 && row <= middle + 2 * gap);
  }
  if (above && below) return true;
  for (int32_t k = 0; k < GetStemCount(); ++k) {
    if (!MocgHasNode(MakeMocgKey(k, kKindStem))) continue;
    const StemRecord& stem = GetStem(k);
    // Dividing the width by 2048 gives half of it in whole pixels, and a quarter of a gap is added
    // so that a mark just beside the stem is caught.
    const int32_t x = (stem.topColumn + stem.bottomColumn) / 2, half = stem.width / 2048 + gap / 4;
    // The mark must lie more than half a gap inside both stem ends; one at the tip of a stem is a
    // proper place for an articulation and passes.
    if (right >= x - half && left <= x + half && top > stem.topRow + gap / 2 && bottom < stem.bottomRow - gap / 2)
      return true;
  }
  return false;
}

}  // namespace

void AttachAccidentalsToHeads() {
  int32_t* symbols = nullptr;
  int32_t n = ListFixedSizeSymbols(IsLiveAccidentalSymbol, &symbols);
  for (int32_t i = 0; i < n; ++i) {
    int32_t c = GetFixedSizeSymbolClass(symbols[i]);
    QZ_CHECK(c >= 90 && c <= 96);
    MocgKey key = MakeMocgKey(symbols[i], c);
    if (!MocgHasNode(key)) continue;
    int32_t head = MocgBestNeighbour(key, kKindHead, kAnyLabel);
    if (head < 0) continue;
    if (InAnotherChordsColumn(GetFixedSizeSymbolBox(symbols[i]), head)) continue;
    PackedPoint centre = BoxCentre(GetFixedSizeSymbolBox(symbols[i]));
    // Class 90 becomes 1 and class 96 becomes 7. The offset is measured from the head's left edge,
    // so it is negative for an accidental to the left of the head.
    AttachHeadAccidental(head, key, c - 89, PointHigh(centre) - GetHeadLeft(head));
  }
  if (symbols) HeapFree(symbols);
}

void AttachArticulationsToHeads() {
  int32_t* symbols = nullptr;
  int32_t n = ListFixedSizeSymbols(IsLiveNoteMarkSymbol, &symbols);
  for (int32_t i = 0; i < n; ++i) {
    int32_t c = GetFixedSizeSymbolClass(symbols[i]);
    if (!((c >= 100 && c <= 110) || (c >= 120 && c <= 122))) continue;
    MocgKey key = MakeMocgKey(symbols[i], c);
    if (!MocgHasNode(key)) continue;
    int32_t head = MocgBestNeighbour(key, kKindHead, kAnyLabel);
    // A mark at the stem's end may have no direct tie to a head, so it is passed on through the
    // stem to that stem's best head.
    if (head < 0) {
      int32_t stem = MocgBestNeighbour(key, kKindStem, kAnyLabel);
      if (stem >= 0) head = MocgBestNeighbour(MakeMocgKey(stem, kKindStem), kKindHead, kAnyLabel);
    }
    if (head >= 0 && !InsideAChord(GetFixedSizeSymbolBox(symbols[i]), head)) AttachHeadArticulation(head, key);
  }
  if (symbols) HeapFree(symbols);
}

void AttachDotsToHeadsAndRests() {
  int32_t* dots = nullptr;
  int32_t n = ListFixedSizeSymbols(IsLiveDotSymbol, &dots);
  for (int32_t i = 0; i < n; ++i) {
    MocgKey key = MakeMocgKey(dots[i], 150);
    if (!MocgHasNode(key)) continue;
    MocgKey owner = MocgBestHeadOrRest(key);
    if (owner == kNoMocgKey) continue;
    int32_t number = MocgKeyNumber(owner);
    if (MocgKeyKind(owner) == kKindHead) {
      // The dot's row goes along with it, not its column.
      AttachHeadDot(number, PointLow(BoxCentre(GetFixedSizeSymbolBox(dots[i]))));
    } else if (IsRestClass(GetFixedSizeSymbolClass(number))) {
      // A rest of a class without dotted forms keeps its dot unowned.
      AddDotToRestClass(number);
    }
  }
  if (dots) HeapFree(dots);
}

// Called before AssembleBarChords, which clears its object lists but not these ids, so that beam
// group and tuplet numbers start from 0 in each bar.
void ResetBarCounters() {
  Bar.nextGroup = 0;
  Bar.nextTuplet = 0;
}

bool ChordStemUp(const BarChord& b) {
  const MscriptChord& c = b.chord;
  // Without this return the extreme start values would go into the subtraction at the end.
  if (c.noteCount == 0) return true;
  int32_t highest = INT32_MAX, lowest = INT32_MIN;
  for (int32_t i = 0; i < c.noteCount; ++i) {
    highest = std::min(highest, b.noteRows[i]);
    lowest = std::max(lowest, b.noteRows[i]);
  }
  int32_t top = PointLow(c.stemUpperEnd), bottom = PointLow(c.stemLowerEnd);
  // The stem points up if it rises further above the highest head than it hangs below the lowest.
  // With the stem from 100 to 205 and heads at 180 to 200, it reaches 80 above and 5 below, so it
  // is up.
  return top < highest && bottom - lowest < highest - top;
}

// The order of the steps counts: shapes are voted on before directions are set, directions before
// shared heads are settled, and groups are measured last, on the chords that remain. Returns the
// new count, which may be smaller.
int32_t FinishBarChords(BarChord* chords, int32_t count) {
  for (int32_t i = 0; i < count; ++i) SetArticulationFlags(chords[i]);
  for (int32_t i = 0; i < count; ++i) {
    // The division rounds up: 1 dot over 3 notes gives (1 + 2) / 3 = 1, so one dot seen is enough
    // to dot the chord.
    MscriptChord& c = chords[i].chord;
    // Averaged over the chord's notes; a chord without notes goes in the next step.
    if (c.noteCount > 0) c.naugdots = std::min(3, (chords[i].dotSum + c.noteCount - 1) / c.noteCount);
  }
  count = RemoveEmptyChords(chords, count);
  for (int32_t i = 0; i < count; ++i) {
    MscriptChord& c = chords[i].chord;
    // A stem has either beams or flags; when both were found the beams win.
    if (c.nflags > 0 && (c.nofleft > 0 || c.nofright > 0)) c.nflags = 0;
    c.nofleft = std::min(c.nofleft, 4);
    c.nofright = std::min(c.nofright, 4);
    c.nflags = std::min(c.nflags, 4);
    VoteNoteShapes(chords[i]);
  }
  // ShareLoser reads stemup and normalside of both chords, so all directions must be set before
  // the first comparison.
  for (int32_t i = 0; i < count; ++i) SetChordStemDirection(chords[i]);
  count = ResolveSharedHeads(chords, count);
  for (int32_t i = 0; i < count; ++i) {
    MscriptChord& c = chords[i].chord;
    // A grace chord with neither beam nor flag is given one flag, as it would otherwise have no
    // written value shorter than a plain stem.
    if (IsGraceChord(c) && c.nofleft == 0 && c.nofright == 0 && c.nflags == 0) c.nflags = 1;
  }
  FinishBeamGroups(chords, count);
  return count;
}

Rational TupletRatio(int32_t number, Rational summed) {
  if (IsRationalUnset(summed)) return 0;
  // The reduced numerator shows whether the notes add up to the number: three quavers make 3/8 and
  // give 2/3, as do a crotchet and a quaver. Six semiquavers make 6/16, reduced to 3/8, so the
  // number 6 expects 3. Any other pairing returns 0.
  int32_t numerator = RationalNumerator(NormaliseRational(summed));
  if (number == 2 && numerator == 1) return MakeRational(3, 2);
  if (number == 3 && numerator == 3) return MakeRational(2, 3);
  if (number == 5 && numerator == 5) return MakeRational(4, 5);
  if (number == 6 && numerator == 3) return MakeRational(4, 6);
  return 0;
}

// The result tells the caller whether the id was used and the next tuplet needs a new one.
bool ApplyTuplet(BarChord** chords, int32_t count, Rational ratio, int32_t tupletId) {
  if (count < 2 || ratio == 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    chords[i]->chord.tuplettransform = ratio;
    chords[i]->chord.tupletID = tupletId;
  }
  return true;
}

bool ChordsFitTuplet(const BarChord& left, const BarChord& right) {
  // Chords under the same beam belong together however close they stand.
  if (left.chord.beamId == right.chord.beamId) return true;
  Rational duration = GetChordWrittenDuration(left.chord);
  // Compares the estimated head columns rather than the stems, since an up-stem next to a
  // down-stem would distort the distance by about two heads' reach.
  int32_t apart = ChordFrontColumn(right, Q(62)) - ChordFrontColumn(left, Q(62));
  if (apart <= SpacingLimit(duration, false)) return false;
  int32_t low = 0, high = 0;
  PitchRange(right, &low, &high);
  bool overlap = false;
  // The right chord's range is widened by one step each way, so neighbouring pitches count as
  // overlapping: p 3 against a range of 4 to 6 does.
  for (int32_t i = 0; i < left.chord.noteCount; ++i)
    overlap = overlap || (left.chord.notes[i].p >= low - 1 && left.chord.notes[i].p <= high + 1);
  if (!overlap) return true;
  Rational whole = MakeRational(1, 1);
  bool shorter = RationalCompare(duration, whole) < 0 || RationalCompare(GetChordWrittenDuration(right.chord), whole) < 0;
  // With overlapping pitches the stem columns must also be far enough apart, under the smaller
  // limit. When both notes last a whole or longer, the head distance is tested against Q(150)
  // instead.
  if (shorter) return right.column - left.column > SpacingLimit(duration, true);
  return apart > Q(150);
}

void AssembleBarChords(int32_t system, int32_t k, int32_t firstColumn, int32_t endColumn) {
  const int32_t c = GetSystemStaveIndex(system, k);
  // The group and tuplet ids are not reset here; ResetBarCounters must have run for this bar.
  Bar.headCount = Bar.stemCount = Bar.beamCount = Bar.chordCount = 0;
  Region region = BarRegion(c, firstColumn, endColumn);
  CollectHeadsStemsBeams(c, region);
  MakeStemChords();
  AddHeadsToChords(c);
  CountChordBeams(region);
  SetChordFlags();
  MakeStemlessChords(c);
  MakeRestChords(c, region);
  // Must come before the tuplets, which need final stem directions, beam counts and written
  // durations.
  Bar.chordCount = FinishBarChords(Bar.chords, Bar.chordCount);
  AssignTuplets(c, region);
  // Needs the finished chords, because key and time signatures are accepted only left of the first
  // one.
  AddBarSignatures(system, k, c, region);
  // The chords are handed over last, so that they carry their tuplet ratio and id.
  for (int32_t i = 0; i < Bar.chordCount; ++i) MscriptAddChords(system, k, &Bar.chords[i].chord, 1);
  EngineYield();
}

}  // namespace quenz
