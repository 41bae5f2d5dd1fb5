/*
 * Turns the objects found on a page into a graph whose edges say either that two objects belong
 * together, with labels and a cost, or that both cannot be true, marked by the label -1.
 * BuildObjectGraph adds the nodes of the finders' objects and then their edges,
 * JoinFixedSizeSymbols links the symbols, and MergeKeySignatures replaces runs of sharps or flats
 * by signature nodes. Most passes follow one path: a box around an object selects candidates by
 * one registered end point, and a joint or overlap test then decides the edge. MergeKeySignatures
 * has to follow JoinFixedSizeSymbols, because it reads the edges from accidentals to heads and
 * copies conflicts already present.
 */
#include "Quenz/makemocg.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Quenz/Classcodes.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"
#include "Quenz/Findscal.h"
#include "Quenz/Fxdszsym.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Lnheadpt.h"
#include "Quenz/Merger.h"
#include "Quenz/Onebpp.h"
#include "Quenz/StandIns.h"
#include "Quenz/TextReaderLink.h"
#include "Quenz/findbarl.h"
#include "Quenz/mocgcalc.h"
#include "Quenz/mocgraph.h"

namespace quenz {
namespace {

// Points from the finders' accessors are packed with the column in the high half; boxes handed
// to the registry with the row in the high half.
int32_t Col(PackedPoint p) { return PointHigh(p); }
int32_t Row(PackedPoint p) { return PointLow(p); }
Box RegistryBox(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  return Box{PackPoint(top, left), PackPoint(bottom, right)};
}
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a < b ? b : a; }
int32_t IL(int32_t n) { return PageIL(n); }
int32_t ILs(int32_t stave, int32_t n) { return StaveHundredthsToPixels(stave, n); }
int32_t ILp(int32_t row, int32_t column, int32_t n) { return PointHundredthsToPixels(row, column, n); }

// The objects whose end of a kind lies in the box, in the registry's order.
std::vector<int32_t> EndsInBox(int32_t endKind, const Box& box) {
  int32_t* found = nullptr;
  int32_t n = FindEndPoints(endKind, box.min, box.max, &found);
  // The result is copied into a vector so that the heap array can be released here and callers own
  // nothing that needs freeing.
  std::vector<int32_t> out(found, found + n);
  HeapFree(found);
  return out;
}
// Asking for one end kind over the whole page lists the objects of that kind, which is how passes
// loop over heads, beams or ledgers.
std::vector<int32_t> EndsOnPage(int32_t endKind) {
  return EndsInBox(endKind, RegistryBox(0, 0, PageBitmapHeight, PageBitmapWidth));
}

std::vector<int32_t> Symbols(FixedSizeSymbolPredicate predicate) {
  int32_t* found = nullptr;
  int32_t n = ListFixedSizeSymbols(predicate, &found);
  std::vector<int32_t> out(found, found + n);
  HeapFree(found);
  return out;
}

// The symbol's class serves as the kind in its key, so a key must be built from the class the
// symbol has in the table.
MocgKey SymbolKey(int32_t symbol) { return MakeMocgKey(symbol, GetFixedSizeSymbolClass(symbol)); }

// Half-open pixel box: right and bottom lie one past the last pixel, so a width is simply right -
// left.
struct Rect {
  int32_t top, left, bottom, right;
  int64_t Area() const { return int64_t(right - left) * (bottom - top); }
};
Rect RectOf(const Box& b) { return Rect{PointHigh(b.min), PointLow(b.min), PointHigh(b.max), PointLow(b.max)}; }
Rect SymbolRect(int32_t symbol) { return RectOf(GetFixedSizeSymbolBox(symbol)); }
// The sum is taken in 64 bits before halving, and the half is dropped: rows 10 and 15 give 12.
int32_t CentreRow(const Rect& r) { return int32_t((int64_t(r.top) + r.bottom) / 2); }
int32_t CentreColumn(const Rect& r) { return int32_t((int64_t(r.left) + r.right) / 2); }

// A page's words: lyric words first, then text words.
struct Word {
  MocgKey key;
  Rect box;
};
// A lyric word and a text word can share an id, since both are made from line and word number. The
// kind in the key keeps them apart, and it has to match what AddWordNodes uses.
std::vector<Word> PageWords() {
  std::vector<Word> words;
  for (int32_t line = 0; line < GetLyricLineCount(); ++line)
    for (int32_t w = 0; w < GetLyricLineWordCount(line); ++w) {
      int32_t id = MakeTextWordId(line, w);
      words.push_back(Word{MakeMocgKey(id, kKindLyricWord), RectOf(GetLyricWordBox(id))});
    }
  for (int32_t line = 0; line < GetTextLineCount(); ++line)
    for (int32_t w = 0; w < GetTextLineWordCount(line); ++w) {
      int32_t id = MakeTextWordId(line, w);
      words.push_back(Word{MakeMocgKey(id, kKindTextWord), RectOf(GetTextWordBox(id))});
    }
  return words;
}

// ---- the object passes ----

void JoinHeadsToStems() {
  // The box is generous on purpose: it only gathers stems with an end near the head, and
  // HeadStemJointByStem decides whether there is an edge. The extra pixel on each side makes up
  // for rounding in the scaled distances.
  for (int32_t head : EndsOnPage(kEndHeadLeft)) {
    int32_t c = GetHeadCentreY(head), l = GetHeadLeft(head), r = GetHeadRight(head);
    Box box = RegistryBox(c - IL(1000) - 1, l - IL(50) - 1, c + IL(1000) + 1, r + IL(50) + 1);
    MocgKey key = MakeMocgKey(head, kKindHead);
    // A stem found by both its ends is joined once: the graph keeps the first edge.
    JoinEndsInBox(kEndStemTop, box, HeadStemJointByStem, key);
    JoinEndsInBox(kEndStemBottom, box, HeadStemJointByStem, key);
  }
}

void JoinBeamsToStems() {
  for (int32_t beam : EndsOnPage(kEndBeamLeft)) {
    PackedPoint e = GetBeamLeftEnd(beam), f = GetBeamRightEnd(beam);
    // A beam may slope either way, so its rows need Min and Max, while the columns can be used as
    // they are because the ends are already left and right.
    Box box = RegistryBox(Min(Row(e), Row(f)) - IL(500) - 1, Col(e) - IL(50) - 1, Max(Row(e), Row(f)) + IL(500) + 1,
                          Col(f) + IL(50) + 1);
    MocgKey key = MakeMocgKey(beam, kKindBeam);
    JoinEndsInBox(kEndStemTop, box, BeamStemJointByStem, key);
    JoinEndsInBox(kEndStemBottom, box, BeamStemJointByStem, key);
  }
}

// Gives the joint the plain two-number signature that a JointByNumber pointer requires.
JointWord LedgerHeadByNumber(int32_t ledger, int32_t head) { return LedgerHeadJoint(ledger, head); }

void JoinLedgers() {
  for (int32_t ledger : EndsOnPage(kEndLedgerLeft)) {
    int32_t position = 0;
    int32_t s = PointHigh(GetLedgerPlace(ledger, &position));
    int32_t row = GetLedgerRow(ledger);
    // Registered ends are left ends, so the box reaches a little to the left of the ledger but no
    // further right than its end. A head starting anywhere along the ledger is still found.
    Box box = RegistryBox(row - ILs(s, 125), GetLedgerLeft(ledger) - ILs(s, 25), row + ILs(s, 125),
                          GetLedgerRight(ledger));
    MocgKey key = MakeMocgKey(ledger, kKindLedger);
    // The ledger meets itself in its box and does not join.
    JoinEndsInBox(kEndLedgerLeft, box, LedgerLedgerJoint, key);
    JoinEndsInBox(kEndHeadLeft, box, LedgerHeadByNumber, key);
  }
}

// Two lines (stems or bar lines) given by their ends and widths in 1/1024 pixel.
struct Line {
  PackedPoint top, bottom;
  int32_t width;
};
Line StemLine(int32_t i) { return Line{GetStemTopEnd(i), GetStemBottomEnd(i), GetStemWidth(i)}; }
Line BarLine(int32_t i) { return Line{GetBarlineTopEnd(i), GetBarlineBottomEnd(i), GetBarlineWidth(i)}; }

int32_t DistanceFromLineOf(PackedPoint p, const Line& l) {
  SegmentPoint point{Col(p), Row(p)};
  Segment s{SegmentPoint{Col(l.top), Row(l.top)}, SegmentPoint{Col(l.bottom), Row(l.bottom)}};
  // Points go in as column, row. Which side of the line the point lies on does not matter here, so
  // the sign is dropped.
  return std::abs(DistanceToLine(&point, &s));
}

// Two lines overlap when they share rows and one end of b lies within half the summed widths of a.
// Widths are in 1/1024 pixel and the limit is rounded to pixels: 3072 and 2048 give a mean of
// 2560, and (2560 + 512) >> 10 is 3 pixels.
bool LinesOverlap(const Line& a, const Line& b) {
  if (Row(b.bottom) < Row(a.top) || Row(a.bottom) < Row(b.top)) return false;
  int32_t d = Min(DistanceFromLineOf(b.top, a), DistanceFromLineOf(b.bottom, a));
  return d <= int32_t(((int64_t(a.width) + b.width) / 2 + 512) >> 10);
}

Box LineCandidateBox(const Line& l) {
  int32_t wpx = (l.width + 512) >> 10;
  // The search goes by top ends. A line that starts far above can still reach down into this one,
  // so the box begins at row 0, and one that starts below this line's bottom cannot share rows
  // with it.
  return RegistryBox(0, Min(Col(l.top), Col(l.bottom)) - wpx - 1, Row(l.bottom),
                     Max(Col(l.top), Col(l.bottom)) + wpx + 1);
}

// Stem pairs are taken from the lower number only, so a pair is not added twice as the walk visits
// both nodes. Bar lines need no such test because BarlineConflicts does not look for stems.
void StemConflicts(MocgKey key, int32_t stem) {
  Line l = StemLine(stem);
  Box box = LineCandidateBox(l);
  for (int32_t other : EndsInBox(kEndStemTop, box))
    if (other > stem && LinesOverlap(l, StemLine(other))) AddConflict(key, kKindStem, other);
  for (int32_t bar : EndsInBox(kEndBarlineTop, box))
    if (LinesOverlap(l, BarLine(bar))) AddConflict(key, kKindBarline, bar);
}

void BarlineConflicts(MocgKey key, int32_t bar) {
  Line l = BarLine(bar);
  for (int32_t other : EndsInBox(kEndBarlineTop, LineCandidateBox(l)))
    if (other > bar && LinesOverlap(l, BarLine(other))) AddConflict(key, kKindBarline, other);
}

bool HeadsOverlap(int32_t a, int32_t b) {
  int32_t position = 0;
  int32_t s = PointHigh(GetHeadStavePosition(a, &position));
  // The smaller of the two reaches is the shared width, negative when the heads are apart: heads
  // at 100..120 and 112..132 give min(32, 8) = 8.
  int32_t overlap = Min(GetHeadRight(b) - GetHeadLeft(a), GetHeadRight(a) - GetHeadLeft(b));
  return overlap > ILs(s, 50) && std::abs(GetHeadCentreY(a) - GetHeadCentreY(b)) < ILs(s, 75);
}

void HeadConflicts(MocgKey key, int32_t head) {
  int32_t c = GetHeadCentreY(head), l = GetHeadLeft(head);
  // Candidates are compared by left end, so the box is centred on this head's left edge rather
  // than on its middle. Its bounds are looser than the tests in HeadsOverlap, which makes the
  // final choice.
  Box box = RegistryBox(c - IL(80) - 1, l - IL(180) - 1, c + IL(80) + 1, l + IL(180) + 1);
  for (int32_t other : EndsInBox(kEndHeadLeft, box))
    if (other > head && HeadsOverlap(head, other)) AddConflict(key, kKindHead, other);
  // Heads of a stemmed shape are not tested against stems, since touching a stem is normal for
  // them. Bar lines are tested for all heads.
  AddSegmentCrossings(key, c, l, GetHeadRight(head), IsStemmedHeadShape(GetHeadShape(head)));
}

// The row of a beam's centre line at a column, halves away from zero.
int32_t BeamRowAt(int32_t beam, int32_t column) {
  PackedPoint e = GetBeamLeftEnd(beam), f = GetBeamRightEnd(beam);
  // Both ends in one column would mean a division by zero, so the left end's row stands for the
  // whole beam.
  if (Col(f) == Col(e)) return Row(e);
  // Linear between the ends, and beyond them if the column lies outside. With ends at column 100,
  // row 50 and column 200, row 55, column 150 gives 50 + 2.5, rounded to 53.
  return Row(e) + RoundHalfAway(double(Row(f) - Row(e)) * (column - Col(e)) / (Col(f) - Col(e)));
}

// Compares the centre lines at the first and last column the beams share, h and g; one close pair
// is enough. Testing both ends catches beams that meet at one side and spread apart at the other.
bool BeamsOverlap(int32_t a, int32_t b) {
  int32_t h = Max(Col(GetBeamLeftEnd(a)), Col(GetBeamLeftEnd(b)));
  int32_t g = Min(Col(GetBeamRightEnd(a)), Col(GetBeamRightEnd(b)));
  if (h > g) return false;
  PackedPoint mean = Midpoint(Midpoint(GetBeamLeftEnd(a), GetBeamRightEnd(a)),
                              Midpoint(GetBeamLeftEnd(b), GetBeamRightEnd(b)));
  // Half the summed thickness, from 1/1024 pixel to pixels: 10240 and 8192 give 9216, which rounds
  // to 9. The next line caps it, so that very thick beams do not swallow a neighbouring parallel
  // beam.
  int32_t v = int32_t(((int64_t(GetBeamThickness(a)) + GetBeamThickness(b)) / 2 + 512) >> 10);
  v = Min(v, ILp(Row(mean), Col(mean), 50));
  return std::abs(BeamRowAt(a, h) - BeamRowAt(b, h)) < v || std::abs(BeamRowAt(a, g) - BeamRowAt(b, g)) < v;
}

// The head must reach more than IL(40) into the beam's columns from either side before its
// distance is measured. A head that merely sits beside a beam's end is therefore no conflict.
// halfThickness is in whole pixels.
bool HeadOnBeam(int32_t head, int32_t beam, int32_t halfThickness) {
  PackedPoint e = GetBeamLeftEnd(beam), f = GetBeamRightEnd(beam);
  int32_t hl = GetHeadLeft(head), hr = GetHeadRight(head);
  if (Col(f) - hl <= IL(40) || hr - Col(e) <= IL(40)) return false;
  SegmentPoint centre{int32_t((int64_t(hl) + hr) / 2), GetHeadCentreY(head)};
  Segment s{SegmentPoint{Col(e), Row(e)}, SegmentPoint{Col(f), Row(f)}};
  return std::abs(DistanceToLine(&centre, &s)) < halfThickness + IL(40);
}

void BeamConflicts(MocgKey key, int32_t beam) {
  PackedPoint e = GetBeamLeftEnd(beam), f = GetBeamRightEnd(beam);
  int32_t top = Min(Row(e), Row(f)), bottom = Max(Row(e), Row(f));
  // The box stretches to the left because beams are registered by their left ends, and an
  // overlapping beam may start well before this one.
  for (int32_t other : EndsInBox(kEndBeamLeft, RegistryBox(top - IL(400), Col(e) - IL(1000), bottom + IL(400), Col(f))))
    if (other > beam && BeamsOverlap(beam, other)) AddConflict(key, kKindBeam, other);
  // Thickness is in 1/1024 pixel, so this is half of it rounded to pixels: 9216 gives (4608 + 512)
  // >> 10 = 5.
  int32_t half = (GetBeamThickness(beam) / 2 + 512) >> 10;
  Box heads = RegistryBox(top - half - IL(80) - 1, Col(e) - IL(250) - 1, bottom + half + IL(80) + 1, Col(f) + IL(50) + 1);
  for (int32_t head : EndsInBox(kEndHeadLeft, heads))
    if (HeadOnBeam(head, beam, half)) AddConflict(key, kKindHead, head);
}

// Recognises a slur that is really part of a head in two ways. Either both ends lie within the
// head's extent and near its centre row, or a short slur runs close to the centre row over more
// than half the head's columns.
bool HeadOnSlur(int32_t head, int32_t slur) {
  int32_t position = 0;
  int32_t s = PointHigh(GetHeadStavePosition(head, &position));
  int32_t c = GetHeadCentreY(head), hl = GetHeadLeft(head), hr = GetHeadRight(head);
  PackedPoint l = GetSlurLeftEnd(slur), r = GetSlurRightEnd(slur);
  if (Col(l) >= hl - ILs(s, 20) && Col(r) <= hr + ILs(s, 20) && std::abs(Row(l) - c) <= ILs(s, 70) &&
      std::abs(Row(r) - c) <= ILs(s, 70))
    return true;
  if (Col(r) - Col(l) > ILs(s, 400)) return false;
  int32_t count = 0;
  // Counts just the columns that slur and head share, so the row lookup stays inside the slur. A
  // head 20 pixels wide needs at least 11 near columns to count as covered.
  for (int32_t x = Max(Col(l), hl); x < Col(r) && x <= hr; ++x)
    if (std::abs(GetSlurRowAt(slur, x) - c) <= ILs(s, 50)) ++count;
  return count > (hr - hl) / 2;
}

void SlurConflicts(MocgKey key, int32_t slur) {
  PackedPoint l = GetSlurLeftEnd(slur), r = GetSlurRightEnd(slur);
  Box box = RegistryBox(Min(Row(l), Row(r)) - IL(200), Col(l) - IL(250) - 1, Max(Row(l), Row(r)) + IL(200),
                        Col(r) + IL(50) + 1);
  for (int32_t head : EndsInBox(kEndHeadLeft, box))
    if (HeadOnSlur(head, slur)) AddConflict(key, kKindHead, head);
}

// Called once per node by the graph walk. Kinds without a case, such as ledgers and words, get no
// conflicts from here; words have their own pass in AddWordConflicts.
void OverlapConflictsOf(MocgNode* node, void*) {
  MocgKey key = MocgNodeKey(node);
  int32_t n = MocgKeyNumber(key);
  switch (MocgKeyKind(key)) {
    case kKindStem: StemConflicts(key, n); break;
    case kKindHead: HeadConflicts(key, n); break;
    case kKindBeam: BeamConflicts(key, n); break;
    case kKindSlur: SlurConflicts(key, n); break;
    case kKindBarline: BarlineConflicts(key, n); break;
    default: break;
  }
}

void AddOverlapConflicts() { MocgForEachNode(OverlapConflictsOf, nullptr); }

void AddWordConflicts() {
  for (const Word& w : PageWords()) {
    const Rect& b = w.box;
    // The margins exist because heads are registered by their left end at the centre row; the
    // exact overlap test follows inside the loop.
    for (int32_t head : EndsInBox(kEndHeadLeft, RegistryBox(b.top - IL(100), b.left - IL(250), b.bottom + IL(100), b.right))) {
      int32_t c = GetHeadCentreY(head);
      // The centre row must lie inside the word, and head and word must share more than IL(100) of
      // columns measured from both sides, so a head that just touches a word's edge stays free of
      // it.
      if (c >= b.top && c < b.bottom && b.right - GetHeadLeft(head) > IL(100) && GetHeadRight(head) - b.left > IL(100))
        AddConflict(w.key, kKindHead, head);
    }
    for (int32_t slur : EndsInBox(kEndSlurLeft, RegistryBox(b.top - IL(200), b.left - IL(300), b.bottom + IL(200), b.right))) {
      PackedPoint l = GetSlurLeftEnd(slur), r = GetSlurRightEnd(slur);
      // Both ends have to be inside the word's box, borders included. A long slur that merely
      // passes over the word is not in conflict with it.
      if (Row(l) >= b.top && Row(l) <= b.bottom && Row(r) >= b.top && Row(r) <= b.bottom && Col(l) >= b.left &&
          Col(r) <= b.right)
        AddConflict(w.key, kKindSlur, slur);
    }
  }
}

// ---- the fixed-size symbol passes ----

struct SymbolPlace {
  Rect box;
  int32_t row, column;  // the box's centre
};
SymbolPlace PlaceOf(int32_t symbol) {
  Rect b = SymbolRect(symbol);
  return SymbolPlace{b, CentreRow(b), CentreColumn(b)};
}

void JoinDots() {
  std::vector<int32_t> rests = Symbols(IsLiveRestSymbol);
  for (int32_t dot : Symbols(IsLiveDotSymbol)) {
    SymbolPlace p = PlaceOf(dot);
    MocgKey key = SymbolKey(dot);
    // Heads are looked up by their right ends, to the left of the dot and no further than its
    // centre column, since a dot follows the head it lengthens.
    JoinEndsInBox(kEndHeadRight,
                  RegistryBox(p.row - ILp(p.row, p.column, 100), p.column - ILp(p.row, p.column, 400),
                              p.row + ILp(p.row, p.column, 100), p.column),
                  DotHeadJoint, key);
    // Rests are not searched through the end-point registry, so all live rests are offered and
    // DotRestJoint picks those that fit.
    for (int32_t rest : rests) EdgeFromJoint(key, SymbolKey(rest), DotRestJoint(dot, rest));
  }
}

void JoinNoteMarks() {
  for (int32_t mark : Symbols(IsLiveNoteMarkSymbol)) {
    SymbolPlace p = PlaceOf(mark);
    // A mark stands above or below its note, hence a reach three times as tall as it is wide.
    int32_t v = ILp(p.row, p.column, 600), h = ILp(p.row, p.column, 200);
    Box box = RegistryBox(p.row - v, p.column - h, p.row + v, p.column + h);
    MocgKey key = SymbolKey(mark);
    JoinEndsInBox(kEndHeadLeft, box, MarkHeadJoint, key);
    JoinEndsInBox(kEndStemTop, box, MarkStemJoint, key);
    JoinEndsInBox(kEndStemBottom, box, MarkStemJoint, key);
  }
}

void JoinAccidentals() {
  for (int32_t accidental : Symbols(IsLiveAccidentalSymbol)) {
    SymbolPlace p = PlaceOf(accidental);
    int32_t v = ILp(p.row, p.column, 100);
    // An accidental precedes its head, so the box starts at its centre column and extends to the
    // right only.
    JoinEndsInBox(kEndHeadLeft, RegistryBox(p.row - v, p.column, p.row + v, p.column + ILp(p.row, p.column, 400)),
                  AccidentalHeadJoint, SymbolKey(accidental));
  }
}

JointWord RepeatDotBarByNumber(int32_t dot, int32_t bar) { return RepeatDotBarJoint(dot, bar); }

void JoinRepeatDots() {
  std::vector<int32_t> dots = Symbols(IsLiveRepeatDotSymbol);
  for (size_t i = 0; i < dots.size(); ++i) {
    MocgKey key = SymbolKey(dots[i]);
    // Running j below i offers a pair of dots once, with the later dot as the first argument and
    // so the owner of the joint's first label.
    for (size_t j = 0; j < i; ++j) EdgeFromJoint(key, SymbolKey(dots[j]), RepeatDotPairJoint(dots[i], dots[j]));
    SymbolPlace p = PlaceOf(dots[i]);
    int32_t h = ILp(p.row, p.column, 200);
    // Bar lines are found by their top ends, which for a bar line beside the dot lie above it; the
    // box therefore ends at the dot's row.
    JoinEndsInBox(kEndBarlineTop, RegistryBox(p.row - ILp(p.row, p.column, 400), p.column - h, p.row, p.column + h),
                  RepeatDotBarByNumber, key);
  }
}

void JoinFlags() {
  for (int32_t flag : Symbols(IsLiveFlagSymbol)) {
    Rect b = SymbolRect(flag);
    bool top = IsTopFlagClass(GetFixedSizeSymbolClass(flag));
    // A top flag hangs from the stem's top end and a bottom flag from its bottom end. The search
    // is centred on the matching left corner of the flag's box, and the registered end kind is
    // switched along with it.
    int32_t corner = top ? b.top : b.bottom;
    JoinEndsInBox(top ? kEndStemTop : kEndStemBottom,
                  RegistryBox(corner - IL(200), b.left - IL(100), corner + IL(200), b.left + IL(100)), FlagStemJoint,
                  SymbolKey(flag));
  }
}

void CrossLongRests() {
  for (int32_t rest : Symbols(IsLiveLongRestSymbol)) {
    Rect b = SymbolRect(rest);
    // The segment runs along the rest's middle row and is widened at both ends, so a line close
    // beside the rest counts as well. Stems are tested too, as a long rest has none of its own.
    AddSegmentCrossings(SymbolKey(rest), int32_t((int64_t(b.top) + b.bottom) / 2), b.left - IL(60), b.right + IL(60),
                        false);
  }
}

void WordsAgainstSymbols() {
  std::vector<int32_t> symbols = Symbols(IsLiveAttachableSymbol);
  for (const Word& w : PageWords()) {
    const Rect& a = w.box;
    for (int32_t symbol : symbols) {
      Rect b = SymbolRect(symbol);
      // Strict comparisons: boxes that only share an edge do not overlap.
      if (!(b.left < a.right && a.left < b.right && b.top < a.bottom && a.top < b.bottom)) continue;
      // Both values run from one box's start to the other's end, taking the shorter way. For a box
      // nested inside the other they can be larger than the shared part.
      int64_t h = Min(a.right - b.left, b.right - a.left), m = Min(b.bottom - a.top, a.bottom - b.top);
      int64_t areaA = a.Area(), areaB = b.Area();
      int64_t smaller = areaA < areaB ? areaA : areaB, larger = areaA < areaB ? areaB : areaA;
      // A box without area shares no ink with anything: the pair is skipped.
      if (smaller <= 0) continue;
      // A conflict needs more than three quarters of the smaller box or a quarter of the larger. A
      // word of 800 and a symbol of 100 pixels sharing 8 by 10 conflict, since 80 > 75.
      if (h * m > smaller * 3 / 4 || h * m > larger / 4) AddConflict(w.key, GetFixedSizeSymbolClass(symbol), symbol);
    }
  }
}

// ---- key signatures ----

struct Accidental {
  int32_t symbol;
  int32_t symbolClass;
  int32_t stave;
  int32_t position;
  Rect box;
};
Accidental& ItemOf(MergerGroup* g) { return *static_cast<Accidental*>(g->item); }
// A group that has no tail yet consists of its head alone, which is then also the last member.
Accidental& LastOf(MergerGroup* g) { return *static_cast<Accidental*>((g->tail ? g->tail : g)->item); }

PackedPoint AccidentalPoint(MergerGroup* g) {
  const Rect& b = ItemOf(g).box;
  return PackPoint(CentreRow(b), CentreColumn(b));
}
// Built from the last member, because a signature grows to the right from there. The tall rows
// leave room for the jumps between neighbouring accidentals.
Box AccidentalSearchBox(MergerGroup* g) {
  const Rect& b = LastOf(g).box;
  return RegistryBox(b.top - IL(500), b.left + IL(20), b.bottom + IL(500), b.right + IL(200));
}
// Returns 0 when the candidate can follow the group's last accidental and 2 otherwise. The first
// test compares doubled centres, which avoids rounding; the next allows a slight overlap of the
// boxes but no wide gap.
int32_t AccidentalPairCost(MergerGroup* group, MergerGroup* candidate) {
  const Accidental& b = LastOf(group);
  const Accidental& a = ItemOf(candidate);
  if (int64_t(a.box.left) + a.box.right < int64_t(b.box.left) + b.box.right) return 2;
  int32_t gap = a.box.left - b.box.right;
  if (gap < -IL(35) - 2 || gap > IL(100)) return 2;
  if (a.stave != b.stave || a.symbolClass != b.symbolClass) return 2;
  // Neighbours in a signature move by fixed steps, sharps by +3 or -4 and flats the opposite way.
  // Sharps at -4, -1, -5, -2, 1, -3, 0 pass throughout, as do flats at 0, -3, 1, -2, 2, -1, 3.
  bool steps = a.symbolClass == 90 ? (a.position == b.position + 3 || a.position == b.position - 4)
                                   : (a.position == b.position - 3 || a.position == b.position + 4);
  return steps ? 0 : 2;
}
// The items carry nothing that has to be combined: the functions here read the members through the
// group's links.
void JoinNothing(MergerGroup*, MergerGroup*) {}

// Every conflict of a member, given to the key signature as well.
void CopyConflicts(MocgKey from, MocgKey to) {
  MocgNode* node = MocgFindNode(from);
  // The neighbours are collected first and added afterwards, so that new edges cannot disturb the
  // edge list while it is being read.
  std::vector<MocgKey> others;
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i)
    if (MocgEdgeLabel(node, i) == -1) others.push_back(MocgNodeKey(MocgNeighbour(node, i)));
  for (MocgKey k : others) AddConflict(to, MocgKeyKind(k), MocgKeyNumber(k));
}

void MakeKeySignatureOfGroup(MergerGroup* g) {
  std::vector<int32_t> members;
  // Seven is the most MakeKeySignature accepts; further members of the group stay as single
  // accidentals.
  for (MergerGroup* m = g; m && members.size() < 7; m = m->next) members.push_back(ItemOf(m).symbol);
  QZ_CHECK(!members.empty());
  int32_t n = int32_t(members.size());
  bool sharps = GetFixedSizeSymbolClass(members[0]) == 90;
  int32_t ks = MakeKeySignature(members.data(), n, sharps);
  MocgKey ksKey = SymbolKey(ks);
  MocgKey last = SymbolKey(members[size_t(n - 1)]);
  // With no head beside the last accidental, the run can only be a signature. It takes over the
  // members' conflicts, and these are copied for all members before deletion starts, because
  // deleted nodes could no longer be read.
  if (MocgBestNeighbour(last, kKindHead, kAnyLabel) < 0) {
    for (int32_t s : members) CopyConflicts(SymbolKey(s), ksKey);
    for (int32_t s : members) MocgDeleteNode(SymbolKey(s), true);
    return;
  }
  if (n > 1) {
    // The last accidental has a head nearby, so a second signature without it is made as the rival
    // reading. For three sharps this leaves signatures of three and of two, with the third sharp
    // still a node.
    int32_t shorter = MakeKeySignature(members.data(), n - 1, sharps);
    MocgKey shorterKey = SymbolKey(shorter);
    AddConflict(ksKey, MocgKeyKind(shorterKey), shorter);
    for (int32_t k = 0; k + 1 < n; ++k) {
      CopyConflicts(SymbolKey(members[size_t(k)]), ksKey);
      CopyConflicts(SymbolKey(members[size_t(k)]), shorterKey);
    }
    // The last member is left out of the deletion, as it remains in the graph as a possible
    // accidental of the note.
    for (int32_t k = 0; k + 1 < n; ++k) MocgDeleteNode(SymbolKey(members[size_t(k)]), true);
  }
  // The last sharp or flat may belong to the note after the signature: both readings stay open.
  AddConflict(ksKey, MocgKeyKind(last), MocgKeyNumber(last));
}

bool IsLiveSharpOrFlat(int32_t i) {
  int32_t c = GetFixedSizeSymbolClass(i);
  return c == 90 || c == 91;
}

void JoinKeySignaturesToClefs() {
  std::vector<int32_t> clefs = Symbols(IsLiveClefSymbol);
  for (int32_t ks : Symbols(IsLiveKeySignatureSymbol))
    for (int32_t clef : clefs) EdgeFromJoint(SymbolKey(ks), SymbolKey(clef), KeySignatureClefJoint(ks, clef));
}

}  // namespace

// A joint whose low 16 bits are zero means the two do not fit, and no edge is made. The first
// label belongs to a and the second to b, so swapping the keys would swap the labels.
void EdgeFromJoint(MocgKey a, MocgKey b, JointWord joint) {
  if ((uint64_t(joint) & 0xFFFF) == 0) return;
  MocgAddEdge(a, JointFirstLabel(joint), b, JointSecondLabel(joint), JointCost(joint));
}

void JoinEndsInBox(int32_t endKind, Box box, JointByNumber joint, MocgKey key) {
  QZ_CHECK(joint != nullptr);
  int32_t kind = EndKindToObjectKind(endKind);
  // The joint function receives the key's own number first and the found object second, in the
  // same order as the edge's two ends.
  for (int32_t object : EndsInBox(endKind, box))
    EdgeFromJoint(key, MakeMocgKey(object, kind), joint(MocgKeyNumber(key), object));
}

// Label -1 on both ends is what marks an edge as a conflict; CopyConflicts recognises it by that
// value.
void AddConflict(MocgKey key, int32_t kind, int32_t number) {
  MocgAddEdge(key, -1, MakeMocgKey(number, kind), -1, -1);
}

void AddSegmentCrossings(MocgKey key, int32_t row, int32_t left, int32_t right, bool skipStems) {
  // Stems and bar lines are searched by their top ends. One that crosses the segment starts above
  // it, so the box ends at the segment's row, and the side margins allow for slanted lines.
  Box box = RegistryBox(row - IL(1000), left - IL(100), row, right + IL(100));
  if (!skipStems)
    for (int32_t stem : EndsInBox(kEndStemTop, box))
      EdgeFromJoint(key, MakeMocgKey(stem, kKindStem), StemCrossesSegment(row, left, right, stem));
  for (int32_t bar : EndsInBox(kEndBarlineTop, box))
    EdgeFromJoint(key, MakeMocgKey(bar, kKindBarline), BarCrossesSegment(row, left, right, bar));
}

// Adds a signature symbol spanning all the given accidentals and a graph node for it, but no
// edges; those are left to the caller. Its cost is the members' mean cost scaled by how evenly
// they are spaced, and a single accidental keeps its cost unchanged.
int32_t MakeKeySignature(const int32_t* accidentals, int32_t count, bool sharps) {
  QZ_CHECK(accidentals != nullptr && count >= 1 && count <= 7);
  Box box = GetFixedSizeSymbolBox(accidentals[0]);
  double h = 0;
  std::vector<int32_t> x(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    Box b = GetFixedSizeSymbolBox(accidentals[i]);
    box = BoxUnion(box.min, box.max, b.min, b.max);
    h += GetFixedSizeSymbolCost(accidentals[i]);
    x[size_t(i)] = CentreColumn(RectOf(b));
  }
  h /= count;
  if (count == 2) {
    int32_t d = x[1] - x[0];
    // The accidentals must come in order from left to right, which the spacing formulas rely on.
    QZ_CHECK(d >= 0);
    double m = sharps ? IL(120) : IL(100);
    // Ideal spacing scales the cost by 0.7, and deviation raises it: with m = 24 and d = 30 the
    // factor is 0.7 + 0.3 * 0.25 = 0.775.
    h *= 0.7 + 0.3 * std::abs(d - m) / m;
  } else if (count >= 3) {
    double s = double(x[size_t(count - 1)] - x[0]) / (count - 1), t = 0;
    for (int32_t i = 0; i + 1 < count; ++i) t += std::abs(x[size_t(i + 1)] - x[size_t(i)] - s);
    // Longer runs are more convincing, so the factor falls with the count: four evenly spaced
    // members give 0.5. Centres 0, 20, 44 have s = 22 and t = 4; with IL(100) = 20 the factor is
    // about 0.577 + 0.1.
    h *= 1.0 / std::sqrt(double(count)) + t / ((count - 1) * double(IL(100)));
  }
  // The class carries both kind and count: three sharps become 503, two flats 512.
  int32_t symbolClass = (sharps ? 500 : 510) + count;
  int32_t index = AddFixedSizeSymbol(box.min, box.max, symbolClass, int32_t(h), GetFixedSizeSymbolRow(accidentals[0]));
  MocgAddNode(MakeMocgKey(index, symbolClass));
  return index;
}

void AddWordNodes() {
  for (int32_t line = 0; line < GetLyricLineCount(); ++line)
    for (int32_t w = 0; w < GetLyricLineWordCount(line); ++w)
      MocgAddNode(MakeMocgKey(MakeTextWordId(line, w), kKindLyricWord));
  for (int32_t line = 0; line < GetTextLineCount(); ++line)
    for (int32_t w = 0; w < GetTextLineWordCount(line); ++w)
      MocgAddNode(MakeMocgKey(MakeTextWordId(line, w), kKindTextWord));
}

void BuildObjectGraph() {
  static const int32_t kNodeEnds[] = {kEndHeadLeft, kEndBeamLeft, kEndLedgerLeft,
                                      kEndStemTop,  kEndBarlineTop, kEndSlurLeft};
  // One end kind stands for each object kind, so an object that has two registered ends still gets
  // a single node.
  for (int32_t end : kNodeEnds) {
    int32_t kind = EndKindToObjectKind(end);
    for (int32_t object : EndsOnPage(end)) MocgAddNode(MakeMocgKey(object, kind));
  }
  EngineYield();
  // Past this limit the graph keeps its nodes but gets none of the edges below, which bounds the
  // work on an overfull page.
  if (MocgLiveNodeCount() > kMaxLiveNodesForEdges) return;
  JoinHeadsToStems();
  EngineYield();
  JoinBeamsToStems();
  EngineYield();
  JoinLedgers();
  EngineYield();
  AddOverlapConflicts();
  EngineYield();
  AddWordConflicts();
  EngineYield();
}

void JoinFixedSizeSymbols() {
  JoinDots();
  EngineYield();
  JoinNoteMarks();
  EngineYield();
  JoinAccidentals();
  EngineYield();
  JoinRepeatDots();
  EngineYield();
  JoinFlags();
  EngineYield();
  CrossLongRests();
  EngineYield();
  WordsAgainstSymbols();
  EngineYield();
}

void MergeKeySignatures() {
  MergerInit();
  int32_t items = 0;
  for (int32_t symbol : Symbols(IsLiveSharpOrFlat)) {
    // The position is in the high half and the stave in the low half of the returned value.
    int64_t place = GetSymbolStavePosition(symbol);
    int32_t position = PointHigh(place);
    // Accidentals further than 5 from position 0 lie outside the range where a signature is
    // written, so they are kept out of the merge and stay single.
    if (position < -5 || position > 5) continue;
    auto* a = static_cast<Accidental*>(MergerNewItem(int32_t(sizeof(Accidental))));
    *a = Accidental{symbol, GetFixedSizeSymbolClass(symbol), PointLow(place), position, SymbolRect(symbol)};
    ++items;
  }
  if (items > 0) {
    MergerMergeItems(AccidentalPairCost, JoinNothing, AccidentalPoint, AccidentalSearchBox, nullptr, 32, 32, 1);
    EngineYield();
    // Groups and items are still merger memory at this point, so the signatures have to be made
    // before MergerFree.
    MergerForEachGroup(MakeKeySignatureOfGroup);
  }
  MergerFree();
  EngineYield();
  // Runs after the groups are turned into signatures, so that the new symbols are among those
  // offered to the clefs.
  JoinKeySignaturesToClefs();
  EngineYield();
}

}  // namespace quenz
