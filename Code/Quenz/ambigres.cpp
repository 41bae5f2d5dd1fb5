/*
 * Settles contradictions in a graph whose nodes are recognised symbols and whose edges are
 * weighted joints or conflicts. A round sweeps out nodes that break a keep rule until a sweep
 * deletes nothing, then collects candidates (a node to delete or a head-stem edge to cut), ranked
 * by margin of belief, and applies the clearest. Belief comes from recognition cost and kind and
 * is raised by well-joined neighbours; a smaller positive edge weight means a better joint.
 * RestructureStems splits and shares stems, then repeats the rounds in final mode. gState carries
 * the lists and flags between these steps, and final mode lasts until FreeAmbiguityState.
 */
#include "Quenz/ambigres.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Quenz/Classcodes.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Fxdszsym.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Lnheadpt.h"
#include "Quenz/StandIns.h"
#include "Quenz/TextReaderLink.h"
#include "Quenz/findbarl.h"
#include "Quenz/joints.h"
#include "Quenz/makemocg.h"
#include "Quenz/mocgcalc.h"

namespace quenz {
namespace {

constexpr int32_t kListGrowth = 1000;

// Pairs recorded through AddStemHeadPair and read back by index; the resolving rounds do not use
// them.
struct StemHeadPair {
  MocgKey stem;
  MocgKey head;
};

// Shared by the whole pass because the graph walks take plain callbacks. The candidate count
// restarts at each collection while its memory is kept; pairs accumulate until FreeAmbiguityState.
// SweepNode sets changed to ask for another sweep, and withObjects is handed to MocgDeleteNode.
struct AmbiguityState {
  AmbiguityCandidate* candidates = nullptr;
  int32_t candidateCount = 0;
  int32_t candidateRoom = 0;
  StemHeadPair* pairs = nullptr;
  int32_t pairCount = 0;
  int32_t pairRoom = 0;
  bool changed = false;
  bool finalMode = false;
  bool withObjects = true;
};
AmbiguityState gState;

// Room for at least want entries, in steps of the growth; the heap's refusal stops the run.
template <class T>
void GrowList(T*& list, int32_t& room, int32_t want, int32_t step) {
  // With a step of 1000, the first entry makes room for 1000 and the 1001st for 2000. A resize may
  // move the block, so a pointer into the list must not be kept across an addition.
  if (want <= room) return;
  int32_t grown = room;
  while (grown < want) {
    // Checked before adding, so that neither the new room nor its size in bytes can overflow 32
    // bits.
    QZ_CHECK(grown <= INT32_MAX / int32_t(sizeof(T)) - step);
    grown += step;
  }
  if (!list) {
    QZ_ALLOC(HeapAllocZeroed(list, grown * int32_t(sizeof(T))));
  } else {
    QZ_ALLOC(HeapResizeArray(list, int32_t(sizeof(T)), room, grown));
  }
  room = grown;
}

MocgKey StemKey(int32_t stem) { return MakeMocgKey(stem, kKindStem); }
MocgKey HeadKey(int32_t head) { return MakeMocgKey(head, kKindHead); }
int32_t KindOf(const MocgNode* n) { return MocgKeyKind(MocgNodeKey(n)); }
int32_t NumberOf(const MocgNode* n) { return MocgKeyNumber(MocgNodeKey(n)); }

// The sum is widened to 64 bits before halving, so that two large columns cannot overflow.
int32_t HeadCentreColumn(int32_t head) { return int32_t((int64_t(GetHeadLeft(head)) + GetHeadRight(head)) / 2); }
int32_t HeadPosition(int32_t head) {
  int32_t position = 0;
  GetHeadStavePosition(head, &position);
  return position;
}
int32_t HeadStave(int32_t head) { return PointHigh(GetHeadStavePosition(head, nullptr)); }
// Stem and beam ends pack the column in the high half and the row in the low half. The boxes of
// symbols further down pack them the other way round, so the two must not be read with the same
// halves.
int32_t StemTopRow(int32_t stem) { return PointLow(GetStemTopEnd(stem)); }
int32_t StemBottomRow(int32_t stem) { return PointLow(GetStemBottomEnd(stem)); }
int32_t StemMiddleColumn(int32_t stem) {
  return int32_t((int64_t(PointHigh(GetStemTopEnd(stem))) + PointHigh(GetStemBottomEnd(stem))) / 2);
}
int32_t StemMiddleRow(int32_t stem) { return int32_t((int64_t(StemTopRow(stem)) + StemBottomRow(stem)) / 2); }

// The beam's centre row at a column, on the straight line through its ends.
int32_t BeamRowAt(int32_t beam, int32_t column) {
  PackedPoint l = GetBeamLeftEnd(beam), r = GetBeamRightEnd(beam);
  int32_t x0 = PointHigh(l), x1 = PointHigh(r), y0 = PointLow(l), y1 = PointLow(r);
  // A beam whose ends share a column has no slope; this avoids dividing by zero.
  if (x1 == x0) return y0;
  // With ends at column 100, row 50 and column 200, row 60, column 150 gives row 55. A column
  // outside the beam is extrapolated on the same line.
  return y0 + RoundHalfAway(double(y1 - y0) * (double(column) - x0) / (double(x1) - x0));
}

// The last straddling pair of the stem's joined heads: a left of its middle column, b right of it,
// b one position lower or level; none when a head sits at an end.
bool FindHeadPair(int32_t stem, int32_t* first, int32_t* second) {
  JoinedHead heads[kMaxJoinedHeads];
  int32_t n = ListJoinedHeads(StemKey(stem), heads);
  // Labels at the stem: 9 is a head at its top end, 10 a head at its bottom end. A stem held at an
  // end has a direction already and is not treated as running through a pair.
  for (int32_t i = 0; i < n; ++i)
    if (heads[i].labelAtNode == 9 || heads[i].labelAtNode == 10) return false;
  int32_t middle = StemMiddleColumn(stem);
  bool found = false;
  for (int32_t i = 0; i < n; ++i) {
    int32_t a = heads[i].head;
    if (HeadCentreColumn(a) >= middle) continue;
    for (int32_t j = 0; j < n; ++j) {
      int32_t b = heads[j].head;
      if (HeadCentreColumn(b) <= middle) continue;
      // Positions grow downwards, so left head 3 with right head 4 or 3 is a pair, while left 3
      // with right 2 is not. The loops run on after a match, which is why the last pair found is
      // the one returned.
      int32_t d = HeadPosition(b) - HeadPosition(a);
      if (d == 0 || d == 1) {
        found = true;
        if (first) *first = a;
        if (second) *second = b;
      }
    }
  }
  return found;
}

// The log of the odds against p, so it falls as belief rises; callers take absolute differences,
// where the sign does not matter. It needs 0 < p < 1, which the clamp in ObjectBelief provides.
// Between 0.9 and 0.5 the difference is about 2.2.
double Logit(double p) { return std::log(1.0 / p - 1.0); }

// --- keep rules ---

bool HasJoinedNeighbour(const MocgNode* node, bool (*accept)(int32_t kind, int32_t label)) {
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i)
    if (MocgEdgeWeight(node, i) > 0 && accept(KindOf(MocgNeighbour(node, i)), MocgEdgeLabel(node, i))) return true;
  return false;
}

// A stem stays if a head holds it at its top or bottom, or if a pair straddles it. One with no
// joined head, or with heads touching it only along its length and no such pair, goes.
bool StemKeepFails(int32_t stem) {
  JoinedHead heads[kMaxJoinedHeads];
  int32_t n = ListJoinedHeads(StemKey(stem), heads);
  for (int32_t i = 0; i < n; ++i)
    if (heads[i].labelAtNode == 9 || heads[i].labelAtNode == 10) return false;
  return !StemHasHeadPair(stem);
}

// Whether one of the stem's heads that holds it on the given edge lies one position from the head
// (or level with it when the stem has a straddling pair).
bool PartnerHeadOnEdge(int32_t stem, int32_t head, int32_t edgeLabel) {
  // HeadKeepFails asks for the edge opposite to the one on which the head itself meets the stem,
  // so the head cannot count as its own partner at distance 0.
  JoinedHead heads[kMaxJoinedHeads];
  int32_t n = ListJoinedHeads(StemKey(stem), heads);
  bool pair = StemHasHeadPair(stem);
  int32_t p = HeadPosition(head);
  for (int32_t i = 0; i < n; ++i) {
    if (heads[i].labelAtHead != edgeLabel) continue;
    int32_t d = std::abs(HeadPosition(heads[i].head) - p);
    if (d == 1 || (d == 0 && pair)) return true;
  }
  return false;
}

bool LiveNode(MocgKey key) { return MocgHasNode(key) && !MocgFindNode(key)->deleted; }

// Whether the head stands alone between two bar lines of its stave: any other head found there lies
// above or below it, as in a chord. Heads dropped already count: on a page whose stems are lost the
// filled heads beside a half note go before it.
bool AloneInItsBar(int32_t head) {
  const int32_t stave = PointHigh(GetHeadStavePosition(head, nullptr));
  const int32_t left = GetHeadLeft(head), right = GetHeadRight(head);
  int32_t barBefore = -1, barAfter = INT32_MAX;
  for (int32_t i = 0; i < GetBarlineCount(); ++i) {
    const BarlineRecord& bar = GetBarline(i);
    // Rejected or deleted bar lines bound nothing. The nearest remaining one on either side is
    // kept, and a missing side makes the answer false, since the bar's extent is then unknown.
    if (bar.stave != stave || bar.rejected || !LiveNode(MakeMocgKey(i, kKindBarline))) continue;
    if (bar.right <= left) barBefore = std::max(barBefore, bar.right);
    if (bar.left >= right) barAfter = std::min(barAfter, bar.left);
  }
  if (barBefore < 0 || barAfter == INT32_MAX) return false;
  for (int32_t k = 0; k < GetHeadCount(); ++k) {
    if (k == head || PointHigh(GetHeadStavePosition(k, nullptr)) != stave || !MocgHasNode(HeadKey(k))) continue;
    const int32_t l = GetHeadLeft(k), r = GetHeadRight(k);
    // With bars ending at 100 and starting at 400 and the head at 200 to 220, a head at 300 to 320
    // denies it the bar. One at 210 to 230 overlaps its columns, so it counts as part of the same
    // chord.
    if (r > barBefore && l < barAfter && (r < left || l > right)) return false;
  }
  return true;
}

// A whole note has no stem to add to what its look is worth. One that has its bar to itself is all
// the bar holds: dropped for its look, it would leave the bar empty where the print has a note, so
// it stays.
bool HoldsItsBar(const MocgNode* node) {
  if (KindOf(node) != kKindHead) return false;
  const int32_t head = NumberOf(node);
  return GetHeadShape(head) == kHeadWhole && AloneInItsBar(head);
}

// A stem on the left of a head (edge 4) must run down and one on the right (edge 6) must run up.
// The exception is a head pushed to the wrong side by a chord partner across the stem, which grace
// heads do not get. This test also has an effect: it can turn a hollow head into a whole one, so
// calling it is not free of consequences.
bool HeadKeepFails(int32_t head) {
  int32_t shape = GetHeadShape(head);
  if (!IsStemmedHeadShape(shape)) return false;
  MocgKey key = HeadKey(head);
  int32_t left = MocgBestNeighbour(key, kKindStem, 4), right = MocgBestNeighbour(key, kKindStem, 6);
  if (left < 0 && right < 0) {
    // Some engravings cut a whole note as the slanted oval of a half note, which the head finder
    // takes for one. Without a stem and with its bar to itself it is the whole note a reader sees;
    // elsewhere a hollow head without a stem is a half note whose stem is lost, or no head.
    if (shape != kHeadHollow || !AloneInItsBar(head)) return true;
    SetHeadShape(head, kHeadWhole);
    return false;
  }
  int32_t row = GetHeadCentreY(head);
  // A wrong stem on the left condemns the head even when it also has a good one on the right; the
  // right side is looked at only after the left has passed.
  if (left >= 0 && IsStemUpward(left, row) && !(PartnerHeadOnEdge(left, head, 6) && shape != kHeadGrace)) return true;
  if (right < 0 || IsStemUpward(right, row)) return false;
  return !(PartnerHeadOnEdge(right, head, 4) && shape != kHeadGrace);
}

// Such a stem lacks a head, beam or flag joint at one end at least, which casts doubt on beams and
// flags that rest on it.
bool IsWeakStem(int32_t stem) { return !StemHasHeadPair(stem) && IsStemContinuous(stem) && StemHasFreeEnd(stem); }

// A beam of the same stem lying IL(50) ... IL(150) from the beam's end on the stem's side, found
// again from every such beam down to the given depth; unmarked beams end the search.
bool FindBeamChain(int32_t beam, int32_t endLabel, int32_t stem, int32_t depth) {
  if (depth <= 0) return false;
  PackedPoint end = endLabel == 4 ? GetBeamLeftEnd(beam) : GetBeamRightEnd(beam);
  int32_t endRow = PointLow(end), endColumn = PointHigh(end), middle = StemMiddleColumn(stem);
  const MocgNode* s = MocgFindNode(StemKey(stem));
  int32_t stemLabel = 0;
  // The label at the stem tells where this beam sits: 1 at the top, 3 at the bottom.
  for (int32_t i = 0; i < MocgEdgeCount(s); ++i)
    if (MocgNodeKey(MocgNeighbour(s, i)) == MakeMocgKey(beam, kKindBeam)) stemLabel = MocgEdgeLabel(s, i);
  int32_t recorded[10], count = 0;
  for (int32_t i = 0; i < MocgEdgeCount(s) && count < 10; ++i) {
    const MocgNode* other = MocgNeighbour(s, i);
    if (KindOf(other) != kKindBeam || MocgEdgeWeight(s, i) <= 0 || NumberOf(other) == beam) continue;
    int32_t row = BeamRowAt(NumberOf(other), middle);
    // The search moves away from the middle of the stem: from a beam at the bottom it accepts
    // lower beams, from one at the top higher ones.
    if (row < endRow && stemLabel == 3) continue;
    if (row > endRow && stemLabel == 1) continue;
    int32_t d = std::abs(row - endRow);
    if (std::abs(endColumn - middle) <= PageIL(80) && d >= PageIL(50) && d <= PageIL(150))
      recorded[count++] = NumberOf(other);
  }
  // One beam not marked short is enough to anchor the chain. Otherwise each short beam found is
  // tried in turn as the next link; the depth limit stops the search where a beam has neither
  // label and it could go back and forth.
  for (int32_t k = 0; k < count; ++k)
    if (!IsShortBeam(recorded[k])) return true;
  for (int32_t k = 0; k < count; ++k)
    if (FindBeamChain(recorded[k], endLabel, stem, depth - 1)) return true;
  return false;
}

// A short beam needs a stem at an end, no weak stem, and a chain to an ordinary beam. An ordinary
// beam needs stems at both ends, or at one end if it is also sure; with a stem at neither end it
// goes. A weak stem joined anywhere along the beam condemns it in each of these cases.
bool BeamKeepFails(int32_t beam) {
  const MocgNode* node = MocgFindNode(MakeMocgKey(beam, kKindBeam));
  bool marked = IsShortBeam(beam) != 0;
  bool weak = false, chain = false, leftStem = false, rightStem = false, strong = false;
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i) {
    const MocgNode* other = MocgNeighbour(node, i);
    int32_t w = MocgEdgeWeight(node, i), label = MocgEdgeLabel(node, i);
    if (KindOf(other) != kKindStem || w <= 0) continue;
    int32_t stem = NumberOf(other);
    if (IsWeakStem(stem)) weak = true;
    bool atEnd = label == 4 || label == 6;
    if (marked && atEnd && !chain) chain = FindBeamChain(beam, label, stem, 4);
    if (label == 4) leftStem = true;
    if (label == 6) rightStem = true;
    // Lower weight is the better joint, so below 256 means a close fit. The last end joint visited
    // decides the value.
    if (atEnd) strong = w < 256;
  }
  int32_t width = PointHigh(GetBeamRightEnd(beam)) - PointHigh(GetBeamLeftEnd(beam));
  bool sure = width > PageIL(250) && strong && GetBeamCost(beam) <= 255 &&
              GetBeamThickness(beam) > GetLineThickness() + GetPageInterline() / 5;
  if (marked) return (!leftStem && !rightStem) || weak || !chain;
  if (leftStem && rightStem) return weak;
  if (leftStem || rightStem) return !sure || weak;
  return true;
}

bool IsHeadOrStemJoint(int32_t kind, int32_t) { return kind == kKindHead || kind == kKindStem; }
bool IsLedgerHolding(int32_t kind, int32_t label) { return kind == kKindHead || (kind == kKindLedger && label == 7); }
bool IsBarJoint(int32_t kind, int32_t) { return kind == kKindBarline; }
bool IsRepeatDotJoint(int32_t kind, int32_t) { return kind == 140; }

// A flag joined to no stem passes here; it is a weak stem that condemns it.
bool FlagKeepFails(const MocgNode* node) {
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i) {
    const MocgNode* other = MocgNeighbour(node, i);
    if (KindOf(other) == kKindStem && MocgEdgeWeight(node, i) > 0 && IsWeakStem(NumberOf(other))) return true;
  }
  return false;
}

// Kinds with no rule below are kept by the sweep and can only go through candidates or low belief.
// Class 140 needs two joints at once, to a bar line and to another node of class 140, so losing
// one of two such nodes takes the other with it in a later sweep.
bool KeepRuleFails(const MocgNode* node) {
  MocgKey key = MocgNodeKey(node);
  int32_t kind = MocgKeyKind(key), n = MocgKeyNumber(key);
  switch (kind) {
    case kKindStem: return StemKeepFails(n);
    case kKindHead: return HeadKeepFails(n);
    case kKindBeam: return BeamKeepFails(n);
    case kKindLedger: return !HasJoinedNeighbour(node, IsLedgerHolding);
  }
  if (kind == 140) return !HasJoinedNeighbour(node, IsBarJoint) || !HasJoinedNeighbour(node, IsRepeatDotJoint);
  if (kind == 150) return MocgBestHeadOrRest(key) == kNoMocgKey;
  if (IsNoteMarkClass(kind)) return !HasJoinedNeighbour(node, IsHeadOrStemJoint);
  if (IsFlagClass(kind)) return FlagKeepFails(node);
  return false;
}

// Deleting one node can break the rule of a node already visited, such as a ledger line left
// without its head, so the change is noted and ResolvePass walks the graph again.
void SweepNode(MocgNode* node, void*) {
  if (!KeepRuleFails(node)) return;
  MocgDeleteNode(MocgNodeKey(node), gState.withObjects);
  gState.changed = true;
}

// --- beliefs ---

double StemBelief(const MocgNode* node, double base) {
  if (!StemReachesPastHeads(NumberOf(node))) return base;
  int32_t wHead = 0, wOther = 0;
  // A belief of -1 means that no neighbour of that sort has raised the base yet.
  double bHead = -1, bOther = -1, sHead = base, sOther = base;
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i) {
    const MocgNode* other = MocgNeighbour(node, i);
    int32_t w = MocgEdgeWeight(node, i), kind = KindOf(other);
    if (w <= 0) continue;
    bool head = kind == kKindHead, beamOrFlag = kind == kKindBeam || IsFlagClass(kind);
    if (!head && !beamOrFlag) continue;
    // Neighbours count with their base belief, not with their own supported one. That keeps the
    // calculation to one step: two joined nodes would otherwise ask for each other without end.
    double b = BaseBelief(MocgNodeKey(other)), s = Support(w, base, b);
    if (head && s > sHead) sHead = s, bHead = b, wHead = w;
    if (beamOrFlag && s > sOther) sOther = s, bOther = b, wOther = w;
  }
  if (bHead >= 0 && bOther >= 0) return Support2(wHead, wOther, base, bHead, bOther);
  if (bHead >= 0) return sHead;
  if (bOther >= 0) return sOther;
  return base;
}

// The largest of the base and the support of each joined neighbour the filter accepts.
double BestSupport(const MocgNode* node, double base, bool (*accept)(const MocgNode* other)) {
  double best = base;
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i) {
    const MocgNode* other = MocgNeighbour(node, i);
    int32_t w = MocgEdgeWeight(node, i);
    if (w <= 0 || !accept(other)) continue;
    best = std::max(best, Support(w, base, BaseBelief(MocgNodeKey(other))));
  }
  return best;
}

bool IsReachingStem(const MocgNode* n) { return KindOf(n) == kKindStem && StemReachesPastHeads(NumberOf(n)); }
bool IsHeadNode(const MocgNode* n) { return KindOf(n) == kKindHead; }
bool IsHeadOrStemNode(const MocgNode* n) { return KindOf(n) == kKindHead || KindOf(n) == kKindStem; }
bool IsClefNode(const MocgNode* n) { return IsClefClass(KindOf(n)); }

double BeamBelief(const MocgNode* node, double base) {
  int32_t beam = NumberOf(node);
  // The edge flags record any stem edge at that end, even a conflict or a short stem; the has
  // flags need a positive weight and a stem that reaches past its heads. The difference decides
  // whether a short beam's other end is truly free.
  bool marked = IsShortBeam(beam) != 0, leftEdge = false, rightEdge = false, hasLeft = false, hasRight = false;
  int32_t wl = 0, wr = 0, rl = 0, rr = 0;
  double bl = 0, br = 0;
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i) {
    const MocgNode* other = MocgNeighbour(node, i);
    if (KindOf(other) != kKindStem) continue;
    int32_t w = MocgEdgeWeight(node, i), label = MocgEdgeLabel(node, i);
    if (label == 4) leftEdge = true;
    if (label == 6) rightEdge = true;
    if (w <= 0 || !StemReachesPastHeads(NumberOf(other))) continue;
    double b = BaseBelief(MocgNodeKey(other));
    int32_t stemLabel = MocgReverseEdgeLabel(node, i);
    if (label == 4) hasLeft = true, wl = w, bl = b, rl = stemLabel;
    if (label == 6) hasRight = true, wr = w, br = b, rr = stemLabel;
  }
  // A short beam is supported by a stem at one end only if there is no stem edge at the other. An
  // ordinary beam without good stems at both ends keeps its base.
  if (!hasLeft || marked || !hasRight) {
    if (marked && hasRight && !leftEdge) return Support(wr, base, br);
    if (!(marked && hasLeft)) return base;
    return rightEdge ? base : Support(wl, base, bl);
  }
  int32_t width = PointHigh(GetBeamRightEnd(beam)) - PointHigh(GetBeamLeftEnd(beam));
  // Labels 1 and 3 at the stems are top and bottom, so both stems must meet the beam with the same
  // end. Stems meeting it with opposite ends support it only if it is wider than PageIL(240).
  if ((rl == 1 && rr == 1) || (rl == 3 && rr == 3) || width > PageIL(240)) return Support2(wr, wl, base, br, bl);
  return base;
}

double ClefBelief(int32_t symbol, double base) {
  // In these boxes the high half is the row and the low half the column.
  Box b = GetFixedSizeSymbolBox(symbol);
  int32_t top = PointHigh(b.min), left = PointLow(b.min), bottom = PointHigh(b.max), right = PointLow(b.max);
  if (GetStaveCount() <= 0) return base;
  int32_t s = FindNearestStave(int32_t((int64_t(top) + bottom) / 2), int32_t((int64_t(left) + right) / 2));
  // The expected place for a clef's left edge is 100 hundredths inside the stave's left end; the
  // distance counts the same to either side.
  double d = std::abs(double(left) - GetStaveLeft(s) - StaveHundredthsToPixels(s, 100));
  double e = d / StaveHundredthsToPixels(s, 500) + 0.2;
  // Divides the odds against the clef by e squared. Exactly in place e is 0.2, so a base of 0.5
  // rises to about 0.96; 150 hundredths off, e is 0.5 and it rises to 0.8. From 400 hundredths on,
  // e reaches 1 and the base stands.
  if (e * e < 1) return base / (e * e * (1 - base) + base);
  return base;
}

// The finder hands over a heap array; copying it and freeing it here spares the callers that duty.
std::vector<int32_t> EndsIn(int32_t endKind, int32_t top, int32_t left, int32_t bottom, int32_t right) {
  int32_t* found = nullptr;
  int32_t n = FindEndPoints(endKind, PackPoint(top, left), PackPoint(bottom, right), &found);
  std::vector<int32_t> out(found, found + n);
  HeapFree(found);
  return out;
}

// Our own rule beside the key signature's belief: a key signature that no clef beside it supports
// (a change of key within the stave) still has its first sharp or flat where the clef in force puts
// it. On a thin engraving two chord heads a third apart run together and read as a lone sharp mid-bar,
// which, with no head after it, became a key signature a step or two off the clef's place for it.
// False when a clef of the stave to its left fits it, or when there is none.
bool MisplacedForClefsBefore(int32_t keySignature) {
  int64_t place = GetSymbolStavePosition(keySignature);
  int32_t left = PointLow(GetFixedSizeSymbolBox(keySignature).min);
  int32_t* clefs = nullptr;
  int32_t n = ListFixedSizeSymbols(IsLiveClefSymbol, &clefs);
  bool clefBefore = false, fits = false;
  for (int32_t i = 0; i < n && !fits; ++i) {
    int64_t line = GetClefLine(clefs[i]);
    // The low half of both values is compared to keep to one stave, and the clef must end at or
    // before the signature's left edge. Any such clef may provide the fit, not just the nearest,
    // and the first that does ends the search.
    if (PointLow(line) != PointLow(place) || PointLow(GetFixedSizeSymbolBox(clefs[i]).max) > left) continue;
    clefBefore = true;
    fits = KeySignatureFitsClef(GetFixedSizeSymbolClass(clefs[i]), PointHigh(line),
                                GetFixedSizeSymbolClass(keySignature), PointHigh(place));
  }
  HeapFree(clefs);
  return clefBefore && !fits;
}

double KeySignatureBelief(const MocgNode* node, double base) {
  double r = BestSupport(node, base, IsClefNode);
  int32_t symbol = NumberOf(node);
  Box b = GetFixedSizeSymbolBox(symbol);
  int32_t top = PointHigh(b.min), left = PointLow(b.min), bottom = PointHigh(b.max), right = PointLow(b.max);
  if (GetStaveCount() <= 0) return r;
  // Exact comparison is sound here, since BestSupport returns the base itself when no clef has
  // raised it.
  if (r == base && MisplacedForClefsBefore(symbol)) return r / 10;
  int32_t stave = FindNearestStave(int32_t((int64_t(top) + bottom) / 2), int32_t((int64_t(left) + right) / 2));
  int32_t reach = PageIL(1000), rowTop = top - reach, rowEnd = bottom + reach + 1;
  // Right edge of the last head before the signature on its stave, within reach. With no such head
  // there is nothing to suggest that it stands in the middle of a bar.
  int32_t l = INT32_MIN;
  for (int32_t head : EndsIn(kEndHeadRight, rowTop, left - reach, rowEnd, left + 1))
    if (HeadStave(head) == stave) l = std::max(l, GetHeadRight(head));
  if (l == INT32_MIN) return r;
  // A bar line between that head and the signature is the usual place for a change of key, so the
  // belief is left alone.
  if (!EndsIn(kEndBarlineTop, rowTop, l, rowEnd, left + 1).empty()) return r;
  // Following a head with no bar line between, doubtful signatures lose most: 0.5 falls to about
  // 0.13, 0.9 to about 0.52, while 1 would stay 1.
  return r * (0.9 / (10 - 9 * r) + 0.1);
}

// The best bar line and the best node of class 140 are chosen separately, as in StemBelief, and
// combined if both raise the base.
double RepeatDotBelief(const MocgNode* node, double base) {
  int32_t wBar = 0, wDot = 0;
  double bBar = -1, bDot = -1, sBar = base, sDot = base;
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i) {
    const MocgNode* other = MocgNeighbour(node, i);
    int32_t w = MocgEdgeWeight(node, i), kind = KindOf(other);
    if (w <= 0 || (kind != kKindBarline && kind != 140)) continue;
    double b = BaseBelief(MocgNodeKey(other)), s = Support(w, base, b);
    if (kind == kKindBarline && s > sBar) sBar = s, bBar = b, wBar = w;
    if (kind == 140 && s > sDot) sDot = s, bDot = b, wDot = w;
  }
  if (bBar >= 0 && bDot >= 0) return Support2(wBar, wDot, base, bBar, bDot);
  return bBar >= 0 ? sBar : bDot >= 0 ? sDot : base;
}

double WordBelief(MocgKey key, double base) {
  int32_t line = MocgKeyNumber(key) / 1000;
  int32_t n = MocgKeyKind(key) == kKindTextWord ? GetTextLineWordCount(line) : GetLyricLineWordCount(line);
  // The n-th root makes words in longer lines more believable: 0.5 in a line of four words becomes
  // about 0.84. A count of zero leaves the base, avoiding a division by zero.
  return n > 0 ? std::pow(base, 1.0 / n) : base;
}

double UnclampedBelief(const MocgNode* node) {
  MocgKey key = MocgNodeKey(node);
  int32_t kind = MocgKeyKind(key);
  double base = BaseBelief(key);
  switch (kind) {
    case kKindStem: return StemBelief(node, base);
    case kKindHead: return BestSupport(node, base, IsReachingStem);
    case kKindBeam: return BeamBelief(node, base);
    case kKindSlur:
    case kKindBarline:
    case kKindLedger: return base;
    case kKindTextWord:
    case kKindLyricWord: return WordBelief(key, base);
  }
  if (IsClefClass(kind)) return ClefBelief(MocgKeyNumber(key), base);
  if (kind == 150) return BestSupport(node, base, IsHeadNode);
  if (kind == 140) return RepeatDotBelief(node, base);
  if (IsNoteMarkClass(kind)) return BestSupport(node, base, IsHeadOrStemNode);
  if (IsAccidentalClass(kind)) return BestSupport(node, base, IsHeadNode);
  if (IsKeySignatureClass(kind)) return KeySignatureBelief(node, base);
  return base;
}

// --- candidates ---

void AddCandidate(int32_t kind, MocgKey node, MocgKey second, double margin) {
  GrowList(gState.candidates, gState.candidateRoom, gState.candidateCount + 1, kListGrowth);
  gState.candidates[gState.candidateCount++] = AmbiguityCandidate{kind, node, second, margin};
}

// Of two nodes the less believed is to go; on equal beliefs the first.
void AddDeletion(const MocgNode* a, const MocgNode* b) {
  double pa = ObjectBelief(a), pb = ObjectBelief(b);
  const MocgNode* go = pb < pa ? b : a;
  // The margin is how clear the choice is: beliefs of 0.9 and 0.5 give about 2.2, equal ones 0.
  // ApplyCandidates takes the largest first.
  AddCandidate(0, MocgNodeKey(go), kNoMocgKey, std::abs(Logit(pa) - Logit(pb)));
}

void CollectConflicts(const MocgNode* node) {
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i) {
    // Label -1 marks two nodes that exclude each other.
    if (MocgEdgeLabel(node, i) != -1) continue;
    const MocgNode* other = MocgNeighbour(node, i);
    // The conflict is seen from both of its nodes; taking it from the one with the greater key
    // records it once.
    if (CompareMocgKeys(MocgNodeKey(other), MocgNodeKey(node)) < 0) AddDeletion(node, other);
  }
}

bool HeadHasStemsBothWays(int32_t head) {
  int32_t stems[kMaxJoinedHeads];
  int32_t n = MocgListNeighbours(HeadKey(head), kKindStem, kAnyLabel, stems, kMaxJoinedHeads);
  int32_t row = GetHeadCentreY(head);
  bool up = false, down = false;
  for (int32_t i = 0; i < n; ++i) (IsStemUpward(stems[i], row) ? up : down) = true;
  return up && down;
}

void CollectStemChoices(int32_t stem) {
  JoinedHead heads[kMaxJoinedHeads];
  int32_t n = ListJoinedHeads(StemKey(stem), heads);
  // A straddling pair shields the heads from the comparison of shapes until the stem has been
  // split; in final mode that protection ends.
  bool pair = !gState.finalMode && StemHasHeadPair(stem);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      const MocgNode* a = MocgFindNode(HeadKey(heads[i].head));
      const MocgNode* b = MocgFindNode(HeadKey(heads[j].head));
      int32_t la = heads[i].labelAtNode, lb = heads[j].labelAtNode;
      // One stem cannot have its note heads at both ends, so one of the two has to go.
      if ((la == 9 && lb == 10) || (la == 10 && lb == 9)) {
        AddDeletion(a, b);
        continue;
      }
      if (pair) continue;
      int32_t sa = GetHeadShape(heads[i].head), sb = GetHeadShape(heads[j].head);
      bool graceMix = (sa == 0 && sb == 4) || (sa == 4 && sb == 0);
      // Heads of different shape on one stem contradict each other, apart from shapes 0 and 4
      // together. A head with stems both ways is spared, since it may belong to the other stem.
      if (sa != sb && !graceMix && !HeadHasStemsBothWays(heads[i].head) && !HeadHasStemsBothWays(heads[j].head))
        AddDeletion(a, b);
    }
  int32_t beams[kMaxJoinedHeads];
  int32_t m = MocgListNeighbours(StemKey(stem), kKindBeam, kAnyLabel, beams, kMaxJoinedHeads);
  int32_t middle = StemMiddleColumn(stem);
  // A head's reach is found only for a stem with beams: it is measured against them alone (finding
  // it asks for the stave nearest the head).
  for (int32_t i = 0; i < n && m > 0; ++i) {
    int32_t row = GetHeadCentreY(heads[i].head);
    int32_t near = PointHundredthsToPixels(row, HeadCentreColumn(heads[i].head), 125);
    // A head less than about 125 hundredths from a beam, measured at the stem's middle column,
    // leaves no stem between them, so one of the two is wrong.
    for (int32_t k = 0; k < m; ++k)
      if (std::abs(BeamRowAt(beams[k], middle) - row) <= near)
        AddDeletion(MocgFindNode(HeadKey(heads[i].head)), MocgFindNode(MakeMocgKey(beams[k], kKindBeam)));
  }
}

// Between two stems of one head, finds the weakest of four things: either stem or either joint. A
// joint weaker than the other joint and both stems is cut and both stems live on; otherwise, also
// when the joints are equal, the less believed stem goes.
void AddJointChoiceCandidate(int32_t head, int32_t a, int32_t b, int32_t wa, int32_t wb) {
  QZ_CHECK(wa >= 2 && wb >= 2);
  const MocgNode* na = MocgFindNode(StemKey(a));
  const MocgNode* nb = MocgFindNode(StemKey(b));
  // Puts joints on the scale of beliefs: a weight of 1024 gives 0.5, 256 gives 0.8.
  double ea = 1024.0 / (wa + 1024.0), eb = 1024.0 / (wb + 1024.0);
  double pa = ObjectBelief(na), pb = ObjectBelief(nb);
  if (pa > ea && pb > ea && ea < eb)
    AddCandidate(1, HeadKey(head), StemKey(a), std::abs(Logit(ea) - Logit(std::min(eb, pb))));
  else if (pa > eb && pb > eb && ea > eb)
    AddCandidate(1, HeadKey(head), StemKey(b), std::abs(Logit(eb) - Logit(std::min(ea, pa))));
  else
    AddDeletion(na, nb);
}

void CollectHeadChoices(int32_t head) {
  const MocgNode* node = MocgFindNode(HeadKey(head));
  int32_t stems[kMaxJoinedHeads], labels[kMaxJoinedHeads], weights[kMaxJoinedHeads], n = 0;
  for (int32_t i = 0; i < MocgEdgeCount(node) && n < kMaxJoinedHeads; ++i) {
    const MocgNode* other = MocgNeighbour(node, i);
    if (KindOf(other) != kKindStem || MocgEdgeWeight(node, i) <= 0) continue;
    stems[n] = NumberOf(other), labels[n] = MocgEdgeLabel(node, i), weights[n] = MocgEdgeWeight(node, i);
    ++n;
  }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      // Stems on opposite sides may share a head as two voices do. On the same side two stems
      // whose rows overlap compete, while stems one above the other do not.
      if (labels[i] != labels[j]) continue;
      bool overlap = StemTopRow(stems[i]) <= StemBottomRow(stems[j]) && StemTopRow(stems[j]) <= StemBottomRow(stems[i]);
      if (!overlap) continue;
      if (gState.finalMode || (!StemHasHeadPair(stems[i]) && !StemHasHeadPair(stems[j])))
        AddDeletion(MocgFindNode(StemKey(stems[i])), MocgFindNode(StemKey(stems[j])));
    }
  if (!gState.finalMode || n < 2) return;
  // A head whose stems hold no other head may keep them all, as a note shared by two voices. As
  // soon as one of the stems has another head, the stems are weighed against each other pair by
  // pair.
  bool shared = false;
  for (int32_t i = 0; i < n && !shared; ++i) {
    JoinedHead heads[kMaxJoinedHeads];
    int32_t m = ListJoinedHeads(StemKey(stems[i]), heads);
    for (int32_t k = 0; k < m; ++k) shared = shared || heads[k].head != head;
  }
  if (!shared) return;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) AddJointChoiceCandidate(head, stems[i], stems[j], weights[i], weights[j]);
}

void CollectAtNode(MocgNode* node, void*) {
  CollectConflicts(node);
  int32_t kind = KindOf(node);
  if (kind == kKindStem) CollectStemChoices(NumberOf(node));
  if (kind == kKindHead) CollectHeadChoices(NumberOf(node));
}

void MarkNeighboursVisited(MocgNode* node) {
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i) MocgSetVisited(MocgNeighbour(node, i));
}

void ApplyCandidates() {
  AmbiguityCandidate* c = gState.candidates;
  std::stable_sort(c, c + gState.candidateCount,
                   [](const AmbiguityCandidate& a, const AmbiguityCandidate& b) { return a.margin > b.margin; });
  // Takes everything close to the best in one round: with a best margin of 3.0, whatever has 2.6
  // or more. As margins are not negative, the first candidate itself passes. The list must not be
  // empty, which ResolveAmbiguities ensures.
  double threshold = 0.9 * c[0].margin - 0.1;
  MocgClearAllVisited();
  for (int32_t k = 0; k < gState.candidateCount && c[k].margin >= threshold; ++k) {
    MocgNode* node = MocgFindNode(c[k].node);
    // A visited node has lost a neighbour in this round, so the belief behind its margin is out of
    // date; it waits for the next collection.
    if (node->deleted || MocgIsVisited(node)) continue;
    if (c[k].kind == 0) {
      // Marked before the deletion, while the node's edges are still sure to be there to follow.
      MarkNeighboursVisited(node);
      MocgDeleteNode(c[k].node, gState.withObjects);
      continue;
    }
    MocgNode* stem = MocgFindNode(c[k].second);
    if (stem->deleted || MocgIsVisited(stem)) continue;
    MarkNeighboursVisited(node);
    MarkNeighboursVisited(stem);
    MocgRemoveEdge(c[k].node, c[k].second);
  }
}

// --- restructuring ---

std::vector<MocgKey> LiveKeysOfKind(int32_t kind) {
  struct Context {
    int32_t kind;
    std::vector<MocgKey> keys;
  } cx{kind, {}};
  MocgForEachNode(
      [](MocgNode* n, void* p) {
        auto* c = static_cast<Context*>(p);
        if (KindOf(n) == c->kind) c->keys.push_back(MocgNodeKey(n));
      },
      &cx);
  return cx.keys;
}

// Replaces a stem that runs through a straddling pair by an upper and a lower one, cut at the row
// midway between the two heads, and joins the former heads, beams and flags anew. Edges to other
// kinds and conflict edges are not carried over.
void SplitStemAtHeadPair(int32_t stem) {
  int32_t a = -1, b = -1;
  if (!FindHeadPair(stem, &a, &b)) return;
  int32_t r = int32_t((int64_t(GetHeadCentreY(a)) + GetHeadCentreY(b)) / 2);
  MocgKey old = StemKey(stem);
  const MocgNode* node = MocgFindNode(old);
  struct Former {
    MocgKey key;
    int32_t labelAtHead;
  };
  // Gathered first, because the old node and its edges are gone once the halves are built.
  std::vector<Former> formers;
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i) {
    int32_t kind = KindOf(MocgNeighbour(node, i));
    if (MocgEdgeWeight(node, i) <= 0) continue;
    if (kind == kKindHead || kind == kKindBeam || IsFlagClass(kind))
      formers.push_back(Former{MocgNodeKey(MocgNeighbour(node, i)), MocgReverseEdgeLabel(node, i)});
  }
  int32_t tolerance = PointHundredthsToPixels(r, PointHigh(GetStemTopEnd(stem)), 25);
  // Relies on SplitStem numbering the halves one after the other, the upper one first.
  int32_t upper = SplitStem(stem, r), lower = upper + 1;
  MocgDeleteNode(old, false);
  MocgAddNode(StemKey(upper));
  MocgAddNode(StemKey(lower));
  for (const Former& f : formers) {
    int32_t n = MocgKeyNumber(f.key), kind = MocgKeyKind(f.key);
    if (kind == kKindHead) {
      int32_t row = GetHeadCentreY(n);
      // Heads clearly above or below the cut go to that half. Within the tolerance the side
      // decides: of two level heads at the cut, the one with the stem on its right (6) goes to the
      // upper half, the other to the lower.
      bool up = row <= r - tolerance || (row < r + tolerance && f.labelAtHead == 6);
      int32_t to = up ? upper : lower;
      EdgeFromJoint(f.key, StemKey(to), HeadStemJointByStem(n, to));
    } else {
      // A beam or flag is tried against both halves, with the joint worked out anew for each, as
      // the old weight was measured on the whole stem.
      for (int32_t to : {upper, lower})
        EdgeFromJoint(f.key, StemKey(to), kind == kKindBeam ? BeamStemJointByStem(n, to) : FlagStemJoint(n, to));
    }
  }
}

int32_t WeightBetween(int32_t head, int32_t stem) {
  return MocgEdgeWeightTo(MocgFindNode(HeadKey(head)), MocgFindNode(StemKey(stem)));
}

bool InList(const JoinedHead* list, int32_t n, int32_t head) {
  for (int32_t i = 0; i < n; ++i)
    if (list[i].head == head) return true;
  return false;
}

// Divides the heads that hang on both a down stem d and an up stem u, so that a chord of two
// voices ends with each shared head on one stem. It does nothing unless the head has both stems
// and at least one of them holds several heads.
void ShareChordStems(int32_t head) {
  int32_t d = GetHeadStem(head, 0), u = GetHeadStem(head, 1);
  if (d < 0 || u < 0) return;
  JoinedHead dl[kMaxJoinedHeads], ul[kMaxJoinedHeads];
  int32_t dn = ListJoinedHeads(StemKey(d), dl), un = ListJoinedHeads(StemKey(u), ul);
  if (dn <= 1 && un <= 1) return;
  int32_t topmost = INT32_MAX, lowest = INT32_MIN;
  for (int32_t i = 0; i < dn; ++i) topmost = std::min(topmost, GetHeadCentreY(dl[i].head)), lowest = std::max(lowest, GetHeadCentreY(dl[i].head));
  for (int32_t i = 0; i < un; ++i) topmost = std::min(topmost, GetHeadCentreY(ul[i].head)), lowest = std::max(lowest, GetHeadCentreY(ul[i].head));
  // Both stems must stand clear of the whole group, u by PageIL(150) above its highest head and d
  // by as much below its lowest; otherwise the directions are not certain enough to share by.
  if (topmost < StemTopRow(u) + PageIL(150) || StemBottomRow(d) < lowest + PageIL(150)) return;
  // Tidy means that no head of the two stems is joined to a third stem.
  bool tidy = true;
  auto check = [&](const JoinedHead* list, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      int32_t right = GetHeadStem(list[i].head, 1), left = GetHeadStem(list[i].head, 0);
      if ((right >= 0 && right != u) || (left >= 0 && left != d)) tidy = false;
    }
  };
  check(dl, dn);
  check(ul, un);
  if (!tidy) {
    for (int32_t i = 0; i < un; ++i) {
      int32_t h = ul[i].head;
      if (!InList(dl, dn, h)) continue;
      int32_t wu = WeightBetween(h, u), wd = WeightBetween(h, d);
      // With a third stem involved, shared heads just lose their worse joint, the one of greater
      // weight, and the stems keep their length. Equal weights cost them d.
      MocgRemoveEdge(HeadKey(h), StemKey(wu > wd ? u : d));
    }
    return;
  }
  for (int32_t i = 0; i < un; ++i) {
    int32_t h = ul[i].head;
    if (!InList(dl, dn, h)) continue;
    // The lists run from top to bottom. The highest head of u goes to u, and the lowest of d stays
    // with d unless it is that same head; those between keep the better joint, so weights of 300
    // to d and 200 to u give u.
    bool leavesD = i == 0 || (WeightBetween(h, d) >= WeightBetween(h, u) && h != dl[dn - 1].head);
    MocgRemoveEdge(HeadKey(h), StemKey(leavesD ? d : u));
  }
  JoinedHead rest[kMaxJoinedHeads];
  int32_t rn = ListJoinedHeads(StemKey(u), rest);
  if (rn > 0) {
    int32_t h = rest[rn - 1].head, w = rest[rn - 1].weight;
    MocgRemoveEdge(HeadKey(h), StemKey(u));
    // The lowest head left on u becomes its bottom end (label 10), and below, the highest left on
    // d becomes its top end (label 9). Without such an end label StemKeepFails would drop a stem
    // that has no straddling pair. The edge is removed and added again to change the label; its
    // weight stays.
    MocgAddEdge(HeadKey(h), 6, StemKey(u), 10, w);
    ShortenStemBottom(u, GetHeadCentreY(h));
  }
  rn = ListJoinedHeads(StemKey(d), rest);
  if (rn > 0) {
    int32_t h = rest[0].head, w = rest[0].weight;
    MocgRemoveEdge(HeadKey(h), StemKey(d));
    MocgAddEdge(HeadKey(h), 4, StemKey(d), 9, w);
    ShortenStemTop(d, GetHeadCentreY(h));
  }
}

}  // namespace

// --- public ---

double CostToBelief(double cost, double prior) { return prior / (std::pow(prior, cost / 1024.0) + prior); }

// Raises belief a by a neighbour of belief b. At weight 0 the result is 1 - (1 - a)(1 - b), at
// 1024 it is a again, and above that it falls below a. For a = 0.5, b = 0.8 and weight 256 it is
// 0.74.
double Support(int32_t weight, double a, double b) {
  double w = weight / 1024.0;
  return a * (1 - b + b / (a + w - w * a));
}

// The same with two neighbours, summing over the cases that neither, one or both are real. Weights
// of 0 give 1 - (1 - a)(1 - b1)(1 - b2), and two weights of 1024 leave a unchanged.
double Support2(int32_t w1, int32_t w2, double a, double b1, double b2) {
  double x1 = w1 / 1024.0, x2 = w2 / 1024.0, f = 1 - a;
  return a * ((1 - b1) * (1 - b2) + b2 * (1 - b1) / (a + f * x2) + b1 * (1 - b2) / (a + f * x1) +
              b1 * b2 / (x1 * x2 * f + a));
}

// Returns an exponent, which KindPrior passes to exp. An area of 1 gives 4 and one of 16 gives 8;
// an area of zero or less counts as 0, since a root of a negative number would not be a number.
double AreaPrior(double width, double height) {
  double il = PageIL(100), area = (width / il) * (height / il);
  return 4 * std::pow(area > 0 ? area : 0, 0.25);
}

// Larger objects get a greater prior, so a good cost counts for more and a bad one against them
// more. The priors here are at least 1, which CostToBelief needs for belief to fall as cost rises.
// A kind that is neither listed nor a fixed-size symbol trips the check.
double KindPrior(MocgKey key) {
  int32_t kind = MocgKeyKind(key), n = MocgKeyNumber(key);
  auto lengthPrior = [](int32_t w) { return std::exp(3 * std::pow(std::abs(double(w)) / PageIL(100), 0.25)); };
  auto boxPrior = [](const Box& b) {
    return std::exp(AreaPrior(double(PointLow(b.max)) - PointLow(b.min), double(PointHigh(b.max)) - PointHigh(b.min)));
  };
  switch (kind) {
    case kKindStem:
    case kKindLedger: return std::exp(2.5);
    case kKindHead: return std::exp(4.5);
    case kKindBeam: return lengthPrior(PointHigh(GetBeamRightEnd(n)) - PointHigh(GetBeamLeftEnd(n)));
    case kKindSlur: return lengthPrior(PointHigh(GetSlurRightEnd(n)) - PointHigh(GetSlurLeftEnd(n)));
    case kKindBarline: return std::exp(IsBarlineLinked(n) ? 5.0 : 2.5);
    case kKindTextWord: return boxPrior(GetTextWordBox(n));
    case kKindLyricWord: return boxPrior(GetLyricWordBox(n));
  }
  QZ_CHECK(IsFixedSizeSymbolClass(kind));
  return boxPrior(GetFixedSizeSymbolBox(n));
}

// Lower is better; 1024 is the cost at which CostToBelief gives even chances.
int32_t GetObjectRecognitionCost(MocgKey key) {
  int32_t kind = MocgKeyKind(key), n = MocgKeyNumber(key);
  switch (kind) {
    case kKindStem: return GetStemCost(n);
    case kKindHead: return GetHeadCost(n);
    case kKindBeam: return GetBeamCost(n);
    case kKindSlur: return GetSlurCost(n);
    case kKindBarline: return GetBarlineCost(n);
    case kKindLedger: return GetLedgerCost(n);
    case kKindTextWord: return GetTextWordCost(n);
    case kKindLyricWord: return GetLyricWordCost(n);
  }
  QZ_CHECK(IsFixedSizeSymbolClass(kind));
  return GetFixedSizeSymbolCost(n);
}

double BaseBelief(MocgKey key) { return CostToBelief(GetObjectRecognitionCost(key), KindPrior(key)); }

// Keeps beliefs off 0 and 1, where Logit would be infinite.
double ObjectBelief(const MocgNode* node) { return std::clamp(UnclampedBelief(node), 0.0001, 0.9999); }

// Fills out with the heads joined by a positive weight, from top to bottom; callers depend on that
// order for the first and last head. out needs room for kMaxJoinedHeads entries, and heads beyond
// that number are left out.
int32_t ListJoinedHeads(MocgKey key, JoinedHead* out) {
  QZ_CHECK(out != nullptr);
  const MocgNode* node = MocgFindNode(key);
  int32_t n = 0;
  // The node is the graph's own: its edges are read as they lie.
  for (int32_t i = 0; i < node->edgeCount && n < kMaxJoinedHeads; ++i) {
    const MocgEdge& e = node->edges[i];
    if (e.weight <= 0) continue;
    const MocgNode* other = MocgNeighbour(node, i);
    if (KindOf(other) != kKindHead) continue;
    out[n++] = JoinedHead{NumberOf(other), e.label, MocgReverseEdgeLabel(node, i), e.weight};
  }
  // By centre row, equal rows in the order of the edges: an insertion sort of the few heads, each
  // row read once (the stable sort took a buffer and read two rows at every comparison).
  if (n > 1) {
    int32_t rows[kMaxJoinedHeads];
    for (int32_t i = 0; i < n; ++i) rows[i] = GetHeadCentreY(out[i].head);
    for (int32_t i = 1; i < n; ++i) {
      const JoinedHead h = out[i];
      const int32_t row = rows[i];
      int32_t j = i;
      for (; j > 0 && row < rows[j - 1]; --j) {
        out[j] = out[j - 1];
        rows[j] = rows[j - 1];
      }
      out[j] = h;
      rows[j] = row;
    }
  }
  return n;
}

bool StemHasHeadPair(int32_t stem) { return FindHeadPair(stem, nullptr, nullptr); }

// Labels 9 and 1 hold the top, by a head or a beam, and 10 and 3 the bottom. Edges count here
// whatever their weight.
bool StemHasFreeEnd(int32_t stem) {
  const MocgNode* node = MocgFindNode(StemKey(stem));
  bool bottom = false, top = false;
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i) {
    int32_t l = MocgEdgeLabel(node, i);
    bottom = bottom || l == 10 || l == 3;
    top = top || l == 9 || l == 1;
  }
  return !bottom || !top;
}

// A head at the bottom end means an up stem, one at the top a down stem. With both, the smaller
// weight decides and a tie means down. With neither, the row does: on a stem from 100 to 200, a
// head at 190 lies below the middle, so the stem runs up.
bool IsStemUpward(int32_t stem, int32_t row) {
  JoinedHead heads[kMaxJoinedHeads];
  int32_t n = ListJoinedHeads(StemKey(stem), heads);
  int32_t bestTop = INT32_MAX, bestBottom = INT32_MAX;
  for (int32_t i = 0; i < n; ++i) {
    if (heads[i].labelAtNode == 9) bestTop = std::min(bestTop, heads[i].weight);
    if (heads[i].labelAtNode == 10) bestBottom = std::min(bestBottom, heads[i].weight);
  }
  bool top = bestTop != INT32_MAX, bottom = bestBottom != INT32_MAX;
  if (bottom && !top) return true;
  if (top && !bottom) return false;
  if (top && bottom) return bestBottom < bestTop;
  return row > StemMiddleRow(stem);
}

// One end must stand at least 100 hundredths beyond the outermost head, above or below. A stem
// without heads has no stave to measure by and fails.
bool StemReachesPastHeads(int32_t stem) {
  const MocgNode* node = MocgFindNode(StemKey(stem));
  int32_t highest = INT32_MAX, lowest = INT32_MIN, stave = -1;
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i) {
    const MocgNode* other = MocgNeighbour(node, i);
    if (KindOf(other) != kKindHead) continue;
    int32_t h = NumberOf(other), row = GetHeadCentreY(h);
    highest = std::min(highest, row);
    lowest = std::max(lowest, row);
    stave = HeadStave(h);
  }
  if (stave < 0) return false;
  int32_t reach = StaveHundredthsToPixels(stave, 100);
  return highest - StemTopRow(stem) >= reach || StemBottomRow(stem) - lowest >= reach;
}

// Ends when a full sweep deletes nothing, so afterwards the remaining nodes satisfy their rules
// together and not just one by one.
void ResolvePass(int32_t withObjects) {
  gState.withObjects = withObjects != 0;
  do {
    EngineYield();
    gState.changed = false;
    MocgForEachNode(SweepNode, nullptr);
  } while (gState.changed);
  EngineYield();
}

// The list handed out belongs to gState and holds until the next collection or FreeAmbiguityState.
// The graph itself is not altered.
int32_t CollectCandidates(const AmbiguityCandidate** out) {
  gState.candidateCount = 0;
  MocgForEachNode(CollectAtNode, nullptr);
  if (out) *out = gState.candidates;
  return gState.candidateCount;
}

// Candidates are collected afresh after each round, because deletions change beliefs and may
// settle other contradictions on their own. The sweep comes first, so that no choice is made over
// nodes that would go anyway.
void ResolveAmbiguities(int32_t withObjects) {
  ResolvePass(withObjects);
  for (;;) {
    if (CollectCandidates(nullptr) == 0) return;
    gState.withObjects = withObjects != 0;
    ApplyCandidates();
    ResolvePass(withObjects);
    EngineYield();
  }
}

// Below 0.5 an object is more likely absent than present. The sweep that follows removes whatever
// depended on the dropped objects.
void DropUnlikelyObjects() {
  MocgForEachNode(
      [](MocgNode* node, void*) {
        if (ObjectBelief(node) < 0.5 && !HoldsItsBar(node)) MocgDeleteNode(MocgNodeKey(node), true);
      },
      nullptr);
  ResolvePass(1);
}

// Splitting comes first, because sharing has to see the halves as separate stems. Final mode is
// set after both and before the last rounds, which then no longer spare straddling pairs.
void RestructureStems() {
  for (MocgKey stem : LiveKeysOfKind(kKindStem)) SplitStemAtHeadPair(MocgKeyNumber(stem));
  for (MocgKey head : LiveKeysOfKind(kKindHead))
    if (!MocgFindNode(head)->deleted) ShareChordStems(MocgKeyNumber(head));
  gState.finalMode = true;
  ResolveAmbiguities(1);
}

bool IsFinalMode() { return gState.finalMode; }

// Also resets final mode and the counts, so the next score starts from the initial state.
void FreeAmbiguityState() {
  HeapFree(gState.candidates);
  HeapFree(gState.pairs);
  gState = AmbiguityState{};
}

// Grows by single entries to exactly the count asked for, where AddStemHeadPair grows in large
// steps. The number of recorded pairs does not change.
void ReserveStemHeadPairs(int32_t count) { GrowList(gState.pairs, gState.pairRoom, count, 1); }

void AddStemHeadPair(MocgKey stem, MocgKey head) {
  GrowList(gState.pairs, gState.pairRoom, gState.pairCount + 1, kListGrowth);
  gState.pairs[gState.pairCount++] = StemHeadPair{stem, head};
}

int32_t GetStemHeadPairCount() { return gState.pairCount; }

void GetStemHeadPair(int32_t i, MocgKey* stem, MocgKey* head) {
  QZ_CHECK(i >= 0 && i < gState.pairCount && stem && head);
  *stem = gState.pairs[i].stem;
  *head = gState.pairs[i].head;
}

}  // namespace quenz
