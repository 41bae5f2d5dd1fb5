/*
 * Decides which objects of the graph are in doubt, erases the ink of the others and turns the
 * doubtful ones into atoms. Single objects are judged first, by MarkDoubtful; then
 * ExamineStemHeads judges each stem with its heads, which can lift or add a mark and fills the
 * list of stem-head pairs. Erasing and cutting out wait until these verdicts are complete. The
 * graph is saved before the first step and restored after the last, so the erased ink and the
 * atoms are what remains of the work.
 */
#include "Quenz/fssdoubt.h"

#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Pixerase.h"
#include "Quenz/StandIns.h"
#include "Quenz/ambigres.h"
#include "Quenz/findbarl.h"
#include "Quenz/fssatoms.h"
#include "Quenz/joints.h"
#include "Quenz/mocgraph.h"

namespace quenz {
namespace {

MocgKey StemKey(int32_t stem) { return MakeMocgKey(stem, kKindStem); }
MocgKey HeadKey(int32_t head) { return MakeMocgKey(head, kKindHead); }

// Gathers the keys before anything is done with them, so callers may mark nodes or change the page
// while going through the list. The callback captures nothing; its state travels through the void
// pointer.
std::vector<MocgKey> LiveKeys(bool (*accept)(const MocgNode*)) {
  struct Context {
    bool (*accept)(const MocgNode*);
    std::vector<MocgKey> keys;
  } cx{accept, {}};
  MocgForEachNode(
      [](MocgNode* n, void* p) {
        auto* c = static_cast<Context*>(p);
        if (c->accept(n)) c->keys.push_back(MocgNodeKey(n));
      },
      &cx);
  return cx.keys;
}

bool AnyNode(const MocgNode*) { return true; }
bool IsStemNode(const MocgNode* n) { return MocgKeyKind(MocgNodeKey(n)) == kKindStem; }
bool IsDoubtfulNode(const MocgNode* n) { return MocgIsDoubtful(n); }
bool IsTrustedNode(const MocgNode* n) { return !MocgIsDoubtful(n); }

// Heads of the shape among all the stem's head neighbours: the first counts, and every later one
// that is not in conflict with it.
int32_t CountHeadsOfShape(int32_t stem, int32_t shape, int32_t* first) {
  const MocgNode* node = MocgFindNode(StemKey(stem));
  const MocgNode* head = nullptr;
  int32_t n = 0;
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i) {
    const MocgNode* other = MocgNeighbour(node, i);
    MocgKey key = MocgNodeKey(other);
    if (MocgKeyKind(key) != kKindHead || GetHeadShape(MocgKeyNumber(key)) != shape) continue;
    if (!head) {
      head = other;
      n = 1;
      continue;
    }
    // A label of -1 on the edge between two heads means conflict. Later heads are compared with
    // the first one but not with each other: if B conflicts with the first head and C does not,
    // the count is 2.
    bool conflict = false;
    for (int32_t k = 0; k < MocgEdgeCount(other); ++k)
      if (MocgNeighbour(other, k) == head && MocgEdgeLabel(other, k) == -1) conflict = true;
    if (!conflict) ++n;
  }
  if (first) *first = head ? MocgKeyNumber(MocgNodeKey(head)) : -1;
  return n;
}

// A beam joined to the stem that carries no short mark.
bool HasUnmarkedBeam(int32_t stem) {
  const MocgNode* node = MocgFindNode(StemKey(stem));
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i) {
    MocgKey key = MocgNodeKey(MocgNeighbour(node, i));
    if (MocgKeyKind(key) == kKindBeam && MocgEdgeWeight(node, i) > 0 && !IsShortBeam(MocgKeyNumber(key))) return true;
  }
  return false;
}

// Words keep their ink on the page. A kind not listed here stops the engine, so a new kind of
// object needs a case both here and in MarkDoubtful.
void EraseTrustedObject(MocgKey key) {
  int32_t kind = MocgKeyKind(key), n = MocgKeyNumber(key);
  switch (kind) {
    case kKindStem:
    case kKindHead:
    case kKindSlur:
    case kKindBarline: EraseObject(key); return;
    case kKindBeam: EraseBeam(n); return;
    case kKindLedger: EraseLedgerLine(n); return;
    case kKindTextWord:
    case kKindLyricWord: return;
  }
  EngineAbort(__FILE__, __LINE__);
}

ImagePiece PieceOf(MocgKey key) {
  ImagePiece piece;
  CutOutObject(&piece, key);
  return piece;
}

// When both pieces have ink they become two atoms whose pair costs the mean of the two: head 300
// and stem 500 give 400, summed in 64 bits against overflow. The atoms themselves get a fixed cost
// and are not object atoms. When just one piece has ink, it becomes an object atom at its own
// cost.
void AtomsFromPairs() {
  for (int32_t i = 0; i < GetStemHeadPairCount(); ++i) {
    MocgKey stem, head;
    GetStemHeadPair(i, &stem, &head);
    ImagePiece s = PieceOf(stem), h = PieceOf(head);
    int32_t stemCost = GetStemCost(MocgKeyNumber(stem)), headCost = GetHeadCost(MocgKeyNumber(head));
    if (s.matrix.bits && h.matrix.bits) {
      int32_t a = AddAtom(kPairedAtomCost, kPairedAtom, s);
      int32_t b = AddAtom(kPairedAtomCost, kPairedAtom, h);
      PairAtoms(a, b, int32_t((int64_t(headCost) + stemCost) / 2));
    } else if (s.matrix.bits) {
      AddAtom(stemCost, kObjectAtom, s);
    } else if (h.matrix.bits) {
      AddAtom(headCost, kObjectAtom, h);
    }
  }
}

void AtomsFromDoubtful(MocgKey key) {
  int32_t kind = MocgKeyKind(key), n = MocgKeyNumber(key);
  QZ_CHECK(kind >= 1 && kind <= 7);
  // A doubtful stem becomes an atom through the pair list alone. If no pair was made for it, it is
  // neither erased nor cut out here.
  if (kind != kKindHead && kind != kKindSlur && kind != kKindBarline) return;
  ImagePiece piece = PieceOf(key);
  if (!piece.matrix.bits) return;
  if (kind == kKindSlur) {
    AddAtom(GetSlurCost(n), kObjectAtom, piece);
    return;
  }
  if (kind == kKindBarline) {
    AddAtom(GetBarlineCost(n), kObjectAtom, piece);
    return;
  }
  BitMatrixRecord left{}, right{};
  // A head that an empty column divides becomes two paired atoms, both carrying the head's key,
  // and the pair takes the head's cost. The halves have bits of their own, so those of the whole
  // are freed. If the split fails, whatever halves were made are freed instead and the head stays
  // in one piece.
  if (SplitAtEmptyColumn(&left, &right, &piece.matrix) && left.matrix.bits && right.matrix.bits) {
    HeapFree(piece.matrix.bits);
    int32_t a = AddAtom(kPairedAtomCost, kPairedAtom, ImagePiece{left.matrix, key});
    int32_t b = AddAtom(kPairedAtomCost, kPairedAtom, ImagePiece{right.matrix, key});
    PairAtoms(a, b, GetHeadCost(n));
    return;
  }
  HeapFree(left.matrix.bits);
  HeapFree(right.matrix.bits);
  AddAtom(GetHeadCost(n), kObjectAtom, piece);
}

}  // namespace

bool IsShortSlur(int32_t slur) {
  int32_t w = PointHigh(GetSlurRightEnd(slur)) - PointHigh(GetSlurLeftEnd(slur));
  return (w < 0 ? -w : w) <= PageIL(300);
}

bool IsBarlineDoubtful(int32_t bar) { return IsBarlineLinked(bar) == 0; }

void MarkDoubtful() {
  for (MocgKey key : LiveKeys(AnyNode)) {
    int32_t kind = MocgKeyKind(key), n = MocgKeyNumber(key);
    MocgNode* node = MocgFindNode(key);
    switch (kind) {
      case kKindHead:
        // A negative answer means that no stem is linked to the head under any label.
        if (MocgBestNeighbour(key, kKindStem, kAnyLabel) < 0) MocgSetDoubtful(node);
        break;
      case kKindSlur:
        if (IsShortSlur(n)) MocgSetDoubtful(node);
        break;
      case kKindBarline:
        if (IsBarlineDoubtful(n)) MocgSetDoubtful(node);
        break;
      case kKindStem:
      case kKindBeam:
      case kKindLedger:
      case kKindTextWord:
      case kKindLyricWord: break;
      default: EngineAbort(__FILE__, __LINE__);
    }
  }
}

// A head at an end of the stem wins over a cheaper one elsewhere: cost 300 at the end beats cost
// 100 in the middle. Among equal costs the earlier head in the list stays.
int32_t BestEndHeadShape(int32_t stem) {
  JoinedHead heads[kMaxJoinedHeads];
  int32_t n = ListJoinedHeads(StemKey(stem), heads);
  int32_t bestEnd = -1, best = -1;
  for (int32_t i = 0; i < n; ++i) {
    int32_t cost = GetHeadCost(heads[i].head);
    bool atEnd = heads[i].labelAtNode == 9 || heads[i].labelAtNode == 10;
    if (atEnd && (bestEnd < 0 || cost < GetHeadCost(bestEnd))) bestEnd = heads[i].head;
    if (best < 0 || cost < GetHeadCost(best)) best = heads[i].head;
  }
  int32_t chosen = bestEnd >= 0 ? bestEnd : best;
  return chosen >= 0 ? GetHeadShape(chosen) : -1;
}

// The stem must have a head of this shape among its neighbours, or the engine stops. A recorded
// pair, two or more heads of the shape, or a beam without a short mark settles it; a single head
// must support the stem, and the stem the head, by more than 0.9.
bool StemIsSound(int32_t stem, int32_t shape) {
  if (StemHasHeadPair(stem)) return true;
  int32_t head = -1;
  int32_t n = CountHeadsOfShape(stem, shape, &head);
  QZ_CHECK(n > 0);
  if (n != 1 || HasUnmarkedBeam(stem)) return true;
  const MocgNode* s = MocgFindNode(StemKey(stem));
  int32_t w = MocgEdgeWeightTo(s, MocgFindNode(HeadKey(head)));
  double bs = BaseBelief(StemKey(stem)), bh = BaseBelief(HeadKey(head));
  return Support(w, bs, bh) > 0.9 && Support(w, bh, bs) > 0.9;
}

bool HeadHasOtherGoodStem(int32_t stem, int32_t head) {
  const MocgNode* node = MocgFindNode(HeadKey(head));
  double bh = BaseBelief(HeadKey(head)), last = -1;
  for (int32_t i = 0; i < MocgEdgeCount(node); ++i) {
    MocgKey other = MocgNodeKey(MocgNeighbour(node, i));
    int32_t w = MocgEdgeWeight(node, i);
    if (MocgKeyKind(other) != kKindStem || w <= 0 || MocgKeyNumber(other) == stem) continue;
    last = Support(w, bh, BaseBelief(other));
  }
  return last > 0.9;
}

// Passes one verdict on the stem and its joined heads of the leading shape; heads of other shapes
// keep their marks. If the stem is not sound it becomes doubtful, and so do those heads that no
// other stem supports well enough. These heads are also paired with it.
void ExamineStemHeads(int32_t stem) {
  int32_t shape = BestEndHeadShape(stem);
  // A stem without a joined head has nothing to vouch for or against: it is left as it is.
  if (shape < 0) return;
  bool sound = StemIsSound(stem, shape);
  JoinedHead heads[kMaxJoinedHeads];
  int32_t n = ListJoinedHeads(StemKey(stem), heads);
  for (int32_t i = 0; i < n; ++i) {
    if (GetHeadShape(heads[i].head) != shape) continue;
    MocgNode* head = MocgFindNode(HeadKey(heads[i].head));
    if (sound) {
      MocgClearDoubtful(head);
      continue;
    }
    MocgSetDoubtful(MocgFindNode(StemKey(stem)));
    if (HeadHasOtherGoodStem(stem, heads[i].head)) continue;
    MocgSetDoubtful(head);
    AddStemHeadPair(StemKey(stem), HeadKey(heads[i].head));
  }
}

void SeparateDoubtfulObjects() {
  MocgSave();
  EngineYield();
  // Resolved on the saved graph's live copy, so that the lists below hold what survived the first
  // decision.
  ResolveAmbiguities(0);
  MarkDoubtful();
  std::vector<MocgKey> stems = LiveKeys(IsStemNode);
  ReserveStemHeadPairs(int32_t(stems.size()));
  for (MocgKey stem : stems) ExamineStemHeads(MocgKeyNumber(stem));
  for (MocgKey key : LiveKeys(IsTrustedNode)) EraseTrustedObject(key);
  AtomsFromPairs();
  for (MocgKey key : LiveKeys(IsDoubtfulNode)) AtomsFromDoubtful(key);
  // Has to follow the last cut, because the costs and doubt marks are read from the state that
  // this call undoes.
  MocgRestore();
  EngineYield();
}

}  // namespace quenz
