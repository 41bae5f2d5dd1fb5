/*
 * Reads the ink held in atoms as separate symbols and enters them in the graph. Component atoms
 * join those already in the table, the merger gathers near atoms into clusters, and
 * RecogniseCluster tries the connected ways to divide a cluster, classifies each part and keeps
 * the division with the lowest total score. Chosen parts become symbols in conflict with the
 * objects they overlap, and objects divided otherwise are deleted. The work bitmap is shared, so
 * one part is drawn at a time and its size also limits the clusters. RestoreHeadsOfDroppedSymbols
 * must run before FreeSymbolWorkBitmap, which empties its list.
 */
#include "Quenz/fssrecog.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "Quenz/Bitstrea.h"
#include "Quenz/Classcodes.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findscal.h"
#include "Quenz/Findstav.h"
#include "Quenz/Fxdszsym.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/Lnheadpt.h"
#include "Quenz/Merger.h"
#include "Quenz/Pixerase.h"
#include "Quenz/ambigres.h"
#include "Quenz/fssatoms.h"
#include "Quenz/fssdecom.h"
#include "Quenz/joints.h"
#include "Quenz/makemocg.h"
#include "Quenz/mocgraph.h"

namespace quenz {
namespace {

// Serves both as the limit for merging groups and as the test for adjacent atoms inside a cluster.
constexpr int32_t kJoinLimit = 600;
constexpr int32_t kMaxOverlapped = 20;

// One byte per pixel. Width and height give the room available; a drawn part is packed with the
// width of its own box, not with this width.
struct WorkBitmap {
  uint8_t* bytes = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};
WorkBitmap gWork;
// When null, Classify falls back to ClassifySymbol.
SymbolClassifier gClassifier = nullptr;

// A doubtful head whose ink was read into symbols: if every one of them is dropped later, nothing
// on the page stands for that ink any more, so the head comes back.
struct TakenHead {
  MocgKey head;
  std::vector<MocgKey> takers;
};
std::vector<TakenHead> gTakenHeads;

struct Rect {
  int32_t top, left, bottom, right;  // bottom and right exclusive
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

Rect RectOfAtom(int32_t atom) {
  Box b = GetAtomBox(atom);
  return Rect{PointHigh(b.min), PointLow(b.min), PointHigh(b.max), PointLow(b.max)};
}

// Needs at least one atom, since the first one starts the box.
Rect UnionOf(const int32_t* atoms, int32_t n) {
  Rect r = RectOfAtom(atoms[0]);
  for (int32_t i = 1; i < n; ++i) {
    Rect q = RectOfAtom(atoms[i]);
    r = Rect{std::min(r.top, q.top), std::min(r.left, q.left), std::max(r.bottom, q.bottom), std::max(r.right, q.right)};
  }
  return r;
}

Rect Join(const Rect& a, const Rect& b) {
  return Rect{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom), std::max(a.right, b.right)};
}

bool InkAt(const int32_t* atoms, int32_t n, int32_t row, int32_t column) {
  for (int32_t i = 0; i < n; ++i) {
    // GetAtomPiece returns by value; binding a reference to its member keeps the copy alive
    // through this pass. The sampled point may lie outside this atom's box, so the offsets can be
    // negative or too large.
    const BitMatrix& m = GetAtomPiece(atoms[i]).matrix;
    if (m.bits && GetBitMatrixBit(&m, row - m.top, column - m.left)) return true;
  }
  return false;
}

// The smallest distance in cells, along one line of the grid, from a cell of one mark to a later
// cell of the other, both ways.
struct LineGaps {
  // Starts at 7, which GapWeight turns into 0: a mark pair that is never met, or met 7 or more
  // cells apart, adds nothing.
  int32_t oneToTwo = 7, twoToOne = 7;
  // Follows one line and lowers the gaps kept in the members, so repeated calls leave the minimum
  // over all lines walked. The cells 1 0 0 2 give oneToTwo = 3. A diagonal step counts as one
  // cell.
  void Walk(const uint8_t* grid, int32_t columns, int32_t row, int32_t column, int32_t dr, int32_t dc, int32_t rows,
            int32_t lastColumn) {
    int32_t lastOne = -1, lastTwo = -1;
    for (int32_t k = 0; row < rows && column >= 0 && column <= lastColumn; ++k, row += dr, column += dc) {
      uint8_t v = grid[row * columns + column];
      if (v == 1) {
        if (lastTwo >= 0) twoToOne = std::min(twoToOne, k - lastTwo);
        lastOne = k;
      } else if (v == 2) {
        if (lastOne >= 0) oneToTwo = std::min(oneToTwo, k - lastOne);
        lastTwo = k;
      }
    }
  }
};

int64_t GapWeight(int32_t g) {
  static const int64_t kT[8] = {4194304, 466033, 167772, 85598, 51781, 34663, 24818, 0};
  return kT[std::min(g, 7)];
}

// Clears the whole bitmap, so the previous part is lost. Only the size of the box is checked: it
// must also enclose all the atoms, or pixels land outside it. With a box 30 wide, the pixel 2 rows
// down and 5 columns in goes to byte 2 * 30 + 5 = 65.
void DrawAtoms(const int32_t* atoms, int32_t n, const Rect& box) {
  int32_t bw = box.Width(), bh = box.Height();
  QZ_CHECK(gWork.bytes != nullptr && bw > 0 && bh > 0 && bw <= gWork.width && bh <= gWork.height);
  std::memset(gWork.bytes, 0, size_t(gWork.width) * size_t(gWork.height));
  for (int32_t i = 0; i < n; ++i) {
    const BitMatrix& m = GetAtomPiece(atoms[i]).matrix;
    if (!m.bits) continue;
    for (int32_t r = 0; r < m.rows; ++r)
      for (int32_t c = 0; c < m.columns; ++c)
        if (GetBitMatrixBit(&m, r, c))
          gWork.bytes[size_t(m.top + r - box.top) * size_t(bw) + size_t(m.left + c - box.left)] = 1;
  }
}

// What is known of one connected subset, stored at the subset's index in the decomposition. A
// lower score is better.
struct Part {
  double size = 0;
  Rect box{};
  CandidateList candidates;
  int32_t referenceRow = 0;
  double score = 0;
};

std::vector<int32_t> AtomsOfMask(const int32_t* atoms, int32_t n, uint32_t mask) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < n; ++i)
    if (mask >> i & 1u) out.push_back(atoms[i]);
  return out;
}

void Classify(const uint8_t* bitmap, PackedPoint first, PackedPoint second, CandidateList& out, int32_t* row) {
  (gClassifier ? gClassifier : ClassifySymbol)(bitmap, first, second, out, row);
}

void ClassifyParts(const int32_t* atoms, int32_t n, const Decomposition& d, std::vector<Part>& parts) {
  double ild = PageILReal();
  parts.assign(size_t(d.subsetCount), Part{});
  for (int32_t s = 0; s < d.subsetCount; ++s) {
    std::vector<int32_t> members = AtomsOfMask(atoms, n, d.subsets[s]);
    Part& p = parts[size_t(s)];
    for (int32_t a : members) {
      Rect r = RectOfAtom(a);
      // The size adds up the atoms, not the joined box, so every partition of a cluster has the
      // same total size. A 20 x 5 atom counts as 10 pixels before the division.
      p.size += std::sqrt(double(r.Height()) * r.Width()) / ild;
    }
    p.box = UnionOf(members.data(), int32_t(members.size()));
    DrawAtoms(members.data(), int32_t(members.size()), p.box);
    PackedPoint first = PackPoint(p.box.top, p.box.left), second = PackPoint(p.box.bottom, p.box.right);
    Classify(gWork.bytes, first, second, p.candidates, &p.referenceRow);
    // An installed classifier may report any count, and later loops index the items by it.
    p.candidates.count = std::clamp(p.candidates.count, 0, 5);
    FilterCandidates(p.candidates, first, second);
  }
}

// A part that is exactly one object handed over whole, or exactly an atom pair, may be read as
// that object at its own cost.
bool OwnCost(const std::vector<int32_t>& members, int32_t* cost) {
  // Half of a pair is not an object atom, so it has no cost of its own; the two together do. The
  // pair lookup depends on order, so the members must come in the order in which the pair was
  // added.
  if (members.size() == 1 && IsObjectAtom(members[0])) {
    *cost = GetAtom(members[0]).cost;
    return true;
  }
  if (members.size() == 2 && HasAtomPair(members[0], members[1])) {
    *cost = GetAtomPairCost(members[0], members[1]);
    return true;
  }
  return false;
}

// Puts the object itself, as class -1, in place of the readings when there are none or when it is
// strictly cheaper: own cost 400 beats a best reading of 500, while at 500 each the symbol stays.
void MarkObjectParts(const int32_t* atoms, int32_t n, const Decomposition& d, std::vector<Part>& parts) {
  for (int32_t s = 0; s < d.subsetCount; ++s) {
    int32_t own = 0;
    if (!OwnCost(AtomsOfMask(atoms, n, d.subsets[s]), &own)) continue;
    CandidateList& c = parts[size_t(s)].candidates;
    if (c.count == 0 || own < c.items[0].cost) {
      c = CandidateList{};
      c.count = 1;
      c.items[0] = SymbolCandidate{-1, own};
    }
  }
}

// Works on the first candidate, so MarkObjectParts must have run. The term (1 - b) is paid once
// per part and favours fewer parts: at belief 0.9 one part of size 2 scores 0.15 + 0.1 = 0.25, two
// of size 1 score 0.35. Left unread, size 2 costs 3.
void ScoreParts(std::vector<Part>& parts) {
  for (Part& p : parts) {
    if (p.candidates.count == 0) {
      p.score = 1.5 * p.size;
      continue;
    }
    double b = CostToBelief(p.candidates.items[0].cost, std::exp(AreaPrior(p.box.Width(), p.box.Height())));
    p.score = (1 - b) * 0.75 * p.size + (1 - b);
  }
}

// The objects whose ink the part (drawn into the work bitmap) covers by more than an eighth.
std::vector<MocgKey> FindOverlappedObjects(const std::vector<int32_t>& members, const Rect& b) {
  // Drawn again because the bitmap still holds whichever part was drawn last.
  DrawAtoms(members.data(), int32_t(members.size()), b);
  struct Search {
    int32_t endKind;
    int32_t top, left, bottom, right;
  };
  // Objects are looked up by one end point, which may lie outside the part although the object
  // crosses it. Each box is therefore widened in the directions where that end can be; a head
  // whose left end is beyond the right edge cannot overlap.
  const Search searches[] = {
      {kEndHeadLeft, b.top - PageIL(100), b.left - PageIL(300), b.bottom + PageIL(100), b.right},
      {kEndBarlineTop, b.top - PageIL(400), b.left - PageIL(50), b.bottom, b.right + PageIL(50)},
      {kEndStemTop, b.top - PageIL(1000), b.left - PageIL(100), b.bottom, b.right + PageIL(100)},
      {kEndSlurLeft, b.top - PageIL(1000), b.left - PageIL(400), b.bottom + PageIL(1000), b.right + PageIL(400)},
  };
  std::vector<MocgKey> out;
  for (const Search& s : searches) {
    int32_t* found = nullptr;
    int32_t n = FindEndPoints(s.endKind, PackPoint(s.top, s.left), PackPoint(s.bottom, s.right), &found);
    int32_t kind = EndKindToObjectKind(s.endKind);
    // The limit holds for all four searches together, so when it is reached the kinds searched
    // later lose out.
    for (int32_t k = 0; k < n && int32_t(out.size()) < kMaxOverlapped; ++k) {
      MocgKey key = MakeMocgKey(found[k], kind);
      // Only objects still in the graph can be in conflict with the symbol.
      if (!MocgHasNode(key) || MocgFindNode(key)->deleted) continue;
      // The pixels inside the part come in the high half and the object's total in the low half.
      // Of 80 pixels, 10 inside are not enough (80 > 80 fails) and 11 are.
      int64_t counts = CountObjectPixels(key, gWork.bytes, PackPoint(b.top, b.left), PackPoint(b.bottom, b.right));
      int64_t total = PointLow(counts), inside = PointHigh(counts);
      if (8 * inside > total) out.push_back(key);
    }
    HeapFree(found);
  }
  return out;
}

// The first candidate decides whether the part gives symbols at all. Then each fixed-size reading
// is added as an alternative, in conflict with the earlier ones and with the overlapped objects,
// so that a later resolution can choose among them. Three readings make three conflicts among
// themselves.
std::vector<MocgKey> EmitSymbols(const std::vector<int32_t>& members, const Part& p) {
  const CandidateList& c = p.candidates;
  if (c.count == 0 || !IsFixedSizeSymbolClass(c.items[0].classCode)) return {};
  std::vector<MocgKey> overlapped = FindOverlappedObjects(members, p.box);
  std::vector<MocgKey> made;
  for (int32_t k = 0; k < c.count; ++k) {
    // A later candidate that names no fixed-size class has no place in the symbol list.
    if (!IsFixedSizeSymbolClass(c.items[k].classCode)) continue;
    int32_t i = AddFixedSizeSymbol(PackPoint(p.box.top, p.box.left), PackPoint(p.box.bottom, p.box.right),
                                   c.items[k].classCode, c.items[k].cost, p.referenceRow);
    MocgKey key = MakeMocgKey(i, c.items[k].classCode);
    MocgAddNode(key);
    for (MocgKey earlier : made) AddConflict(key, MocgKeyKind(earlier), MocgKeyNumber(earlier));
    for (MocgKey object : overlapped) AddConflict(key, MocgKeyKind(object), MocgKeyNumber(object));
    made.push_back(key);
  }
  return made;
}

// Atoms from connected components carry no key and have nothing to delete.
void DeleteAtomObject(int32_t atom) {
  MocgKey key = GetAtomPiece(atom).key;
  if (key != kNoMocgKey && MocgHasNode(key)) MocgDeleteNode(key, true);
}

// A replaced object that is one head (whole or in halves) is remembered with the symbols made from
// the chosen parts that took its atoms. made[k] holds the symbols of the chosen partition's part k.
void RememberTakenHead(const std::vector<int32_t>& members, uint32_t mask, const Decomposition& d,
                       const AtomPartition& chosen, const std::vector<std::vector<MocgKey>>& made) {
  MocgKey head = GetAtomPiece(members[0]).key;
  for (int32_t a : members)
    if (GetAtomPiece(a).key != head) return;
  // A head that is already deleted is not recorded, so this has to run before DeleteAtomObject.
  if (MocgKeyKind(head) != kKindHead || !MocgHasNode(head) || MocgFindNode(head)->deleted) return;
  TakenHead taken{head, {}};
  for (int32_t k = 0; k < chosen.partCount; ++k) {
    // Sharing one atom is enough to be a taker: for a head with mask 011, chosen parts 001 and 110
    // both count.
    if (!(d.subsets[chosen.parts[k]] & mask)) continue;
    taken.takers.insert(taken.takers.end(), made[size_t(k)].begin(), made[size_t(k)].end());
  }
  if (!taken.takers.empty()) gTakenHeads.push_back(std::move(taken));
}

// Deletes an object when the subset that stands for it is not a part of the chosen partition. If
// that subset was chosen the object stays, even when the part was read as a symbol; the conflicts
// made in EmitSymbols then stand between the two.
void DropReplacedObjects(const int32_t* atoms, int32_t n, const Decomposition& d, const AtomPartition& chosen,
                         const std::vector<std::vector<MocgKey>>& made) {
  for (int32_t s = 0; s < d.subsetCount; ++s) {
    bool inChosen = false;
    for (int32_t k = 0; k < chosen.partCount; ++k) inChosen = inChosen || chosen.parts[k] == s;
    if (inChosen) continue;
    std::vector<int32_t> members = AtomsOfMask(atoms, n, d.subsets[s]);
    int32_t own = 0;
    if (!OwnCost(members, &own)) continue;
    RememberTakenHead(members, d.subsets[s], d, chosen, made);
    for (int32_t a : members) DeleteAtomObject(a);
  }
}

// --- merger callbacks ---

std::vector<int32_t> GroupAtoms(const MergerGroup* g) {
  std::vector<int32_t> out;
  for (; g; g = g->next) out.push_back(*static_cast<const int32_t*>(g->item));
  return out;
}

// The centre of the group's joined box, halved in 64 bits so that the sum cannot overflow.
PackedPoint ClusterPoint(MergerGroup* g) {
  std::vector<int32_t> atoms = GroupAtoms(g);
  Rect r = UnionOf(atoms.data(), int32_t(atoms.size()));
  int32_t row = int32_t((int64_t(r.top) + r.bottom) / 2), column = int32_t((int64_t(r.left) + r.right) / 2);
  QZ_CHECK(row >= 0 && column >= 0);
  return PackPoint(row, column);
}

// A union that fits the work bitmap cannot reach beyond this box, so partners outside it need no
// pricing. With width 100 and a group over columns 40 to 60, the box runs from -40 to 140.
Box ClusterSearchBox(MergerGroup* g) {
  std::vector<int32_t> atoms = GroupAtoms(g);
  Rect r = UnionOf(atoms.data(), int32_t(atoms.size()));
  return Box{PackPoint(r.bottom - gWork.height, r.right - gWork.width), PackPoint(r.top + gWork.height, r.left + gWork.width)};
}

int32_t GroupCost(MergerGroup* a, MergerGroup* b) {
  std::vector<int32_t> x = GroupAtoms(a), y = GroupAtoms(b);
  return ClusterMergeCost(x.data(), int32_t(x.size()), y.data(), int32_t(y.size()));
}

// The atoms of a group are read from its chain whenever needed, so there is no summary to update
// on a merge.
void JoinNothing(MergerGroup*, MergerGroup*) {}

void ReadGroup(MergerGroup* g) {
  std::vector<int32_t> atoms = GroupAtoms(g);
  RecogniseCluster(atoms.data(), int32_t(atoms.size()));
}

}  // namespace

void InstallSymbolClassifier(SymbolClassifier classifier) { gClassifier = classifier; }

// Tests go from cheap to costly: one very short side makes a speck, one long side rules it out,
// and the ink is counted only when the box alone is not below the limit. A component without bits
// that gets this far is not a speck.
bool IsSpeck(const ComponentRecord* component) {
  QZ_CHECK(component != nullptr);
  int32_t h = component->matrix.rows, w = component->matrix.columns;
  if (h < PageIL(8) || w < PageIL(8)) return true;
  if (h > PageIL(100) || w > PageIL(100)) return false;
  // Rounded to the nearest hundredth part of the square: il = 35 gives (1225 + 50) / 100 = 12
  // pixels.
  int64_t il = PageIL(173), limit = (il * il + 50) / 100;
  if (int64_t(h) * w < limit) return true;
  return component->matrix.bits && CountBits(component->matrix.bits, 0, h * w) < limit;
}

// Lays a coarse grid over the box, marks the cells holding ink of either group and turns the
// shortest gaps between the marks, along rows, columns and both diagonals, into a cost. The cost
// falls as the groups come closer or face each other in more directions.
int32_t ClusterGapCost(const int32_t* a, int32_t na, const int32_t* b, int32_t nb, Box box) {
  constexpr int32_t kColumns = 30, kRows = 50;
  int32_t top = PointHigh(box.min), left = PointLow(box.min), bottom = PointHigh(box.max), right = PointLow(box.max);
  // The interline is in 1024ths of a pixel and a cell is a fifth of it. For 20480 (20 pixels) e is
  // 4096, so cell i starts at pixel 4i, and c = 2560 puts the second sample at 4i + 2.
  int64_t v = GetPageInterline(), e = (v + 2) / 5, c = (v + 2) / 10 + 512;
  auto offset = [&](int32_t i, int64_t add) { return int32_t((e * i + add) >> 10); };
  // A further cell is started while the previous one begins inside the box.
  int32_t rows = 1, columns = 1;
  while (rows < kRows && top + offset(rows - 1, 512) < bottom) ++rows;
  while (columns < kColumns && left + offset(columns - 1, 512) < right) ++columns;
  uint8_t grid[kRows * kColumns] = {};
  int32_t lastRow = -1, lastColumn = -1;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j) {
      int32_t r0 = top + offset(i, 512), r1 = top + offset(i, c);
      int32_t c0 = left + offset(j, 512), c1 = left + offset(j, c);
      auto any = [&](const int32_t* atoms, int32_t n) {
        return InkAt(atoms, n, r0, c0) || InkAt(atoms, n, r0, c1) || InkAt(atoms, n, r1, c0) || InkAt(atoms, n, r1, c1);
      };
      // A cell with ink of both groups counts for b. Groups that touch then show up as a gap of
      // one cell to a neighbouring cell of a.
      uint8_t mark = any(b, nb) ? 2 : any(a, na) ? 1 : 0;
      grid[i * kColumns + j] = mark;
      if (mark) lastRow = std::max(lastRow, i), lastColumn = std::max(lastColumn, j);
    }
  LineGaps horizontal, vertical, down, up;
  int32_t n = lastRow + 1;
  for (int32_t i = 0; i < n; ++i) horizontal.Walk(grid, kColumns, i, 0, 0, 1, i + 1, lastColumn);
  for (int32_t j = 0; j <= lastColumn; ++j) vertical.Walk(grid, kColumns, 0, j, 1, 0, n, lastColumn);
  // Negative s starts on a side column, at row -s; zero and above start on the top row. Together
  // they cover every diagonal of the marked area once in each direction.
  for (int32_t s = -lastRow; s <= lastColumn; ++s) {
    // Down to the right from the top row or the left column; down to the left from the top row or
    // the right column.
    down.Walk(grid, kColumns, s < 0 ? -s : 0, s < 0 ? 0 : s, 1, 1, n, lastColumn);
    up.Walk(grid, kColumns, s < 0 ? -s : 0, s < 0 ? lastColumn : lastColumn - s, 1, -1, n, lastColumn);
  }
  int64_t sum = GapWeight(horizontal.oneToTwo) + GapWeight(horizontal.twoToOne) + GapWeight(vertical.oneToTwo) +
                GapWeight(vertical.twoToOne) + GapWeight(down.oneToTwo) / 2 + GapWeight(down.twoToOne) / 2 +
                GapWeight(up.oneToTwo) / 2 + GapWeight(up.twoToOne) / 2;
  // The cost is 102400 over the root, rounded. A lone straight gap of 1 cell costs 150, one of 5
  // cells 551 and one of 6 about 650, so 5 is the widest that passes kJoinLimit by itself. Without
  // any gap the divisor 1 gives 102400.
  int32_t r = std::max(1, RoundedSqrt(sum));
  return (r / 2 + 102400) / r;
}

int32_t ClusterMergeCost(const int32_t* a, int32_t na, const int32_t* b, int32_t nb) {
  EngineYield();
  QZ_CHECK(na > 0 && nb > 0);
  // Two groups are priced in one order only, the one with the smaller first atom in front.
  if (a[0] >= b[0]) return INT_MAX;
  Rect u = Join(UnionOf(a, na), UnionOf(b, nb));
  if (u.Width() > gWork.width || u.Height() > gWork.height || na + nb > kMaxClusterAtoms) return INT_MAX;
  int32_t half = gWork.width / 2;
  // Unions wider than half the bitmap pay extra, up to about 300 at full width. With width 100, a
  // union of 80 pays (30 * 600 + 50) / 100 = 180.
  int32_t p = u.Width() <= half ? 0 : int32_t((int64_t(u.Width() - half) * 600 + half) / gWork.width);
  // Comes after the limits on size and number, so a pair too large for the bitmap is still
  // refused.
  if (na == 1 && nb == 1 && HasAtomPair(a[0], b[0])) return 0;
  Box box{PackPoint(u.top, u.left), PackPoint(u.bottom, u.right)};
  return p + ClusterGapCost(a, na, b, nb, box);
}

// Works through one cluster from adjacency to graph. The decomposition points into static tables,
// so no other DecomposeAtoms call may come between here and DropReplacedObjects.
void RecogniseCluster(const int32_t* atoms, int32_t n) {
  QZ_CHECK(n >= 1 && n <= kMaxClusterAtoms);
  uint8_t adjacency[64] = {};
  for (int32_t i = 0; i < n; ++i) {
    adjacency[i * 8 + i] = 1;
    for (int32_t j = i + 1; j < n; ++j) {
      Rect u = Join(RectOfAtom(atoms[i]), RectOfAtom(atoms[j]));
      Box box{PackPoint(u.top, u.left), PackPoint(u.bottom, u.right)};
      // The same gap cost as in merging but without the charge for width, taken between single
      // atoms.
      bool near = ClusterGapCost(&atoms[i], 1, &atoms[j], 1, box) < kJoinLimit;
      adjacency[i * 8 + j] = adjacency[j * 8 + i] = near;
    }
  }
  Decomposition d = DecomposeAtoms(adjacency, n, kMaxPartitions);
  std::vector<Part> parts;
  ClassifyParts(atoms, n, d, parts);
  MarkObjectParts(atoms, n, d, parts);
  ScoreParts(parts);
  int32_t best = -1;
  double bestScore = 0;
  for (int32_t k = 0; k < d.partitionCount; ++k) {
    double sum = 0;
    for (int32_t q = 0; q < d.partitions[k].partCount; ++q) sum += parts[size_t(d.partitions[k].parts[q])].score;
    // Strictly lower, so among equal sums the partition listed first is kept.
    if (best < 0 || sum < bestScore) best = k, bestScore = sum;
  }
  QZ_CHECK(best >= 0);
  const AtomPartition chosen = d.partitions[best];
  std::vector<std::vector<MocgKey>> made(size_t(chosen.partCount));
  for (int32_t q = 0; q < chosen.partCount; ++q) {
    int32_t s = chosen.parts[q];
    made[size_t(q)] = EmitSymbols(AtomsOfMask(atoms, n, d.subsets[s]), parts[size_t(s)]);
  }
  // Comes after all symbols are made: the overlap search skips deleted objects, and the taken
  // heads are recorded with the symbols in made.
  DropReplacedObjects(atoms, n, d, chosen, made);
  EngineYield();
}

// Also empties the list of taken heads through FreeSymbolWorkBitmap, so it belongs before the
// clusters are read.
void PrepareSymbolWorkBitmap() {
  FreeSymbolWorkBitmap();
  gWork.width = std::min(LargestHundredthsToPixels(600), 499);
  gWork.height = std::min(LargestHundredthsToPixels(1000), 499);
  QZ_ALLOC(HeapAllocZeroed(gWork.bytes, gWork.width * gWork.height));
}

int32_t GetSymbolWorkWidth() { return gWork.width; }
int32_t GetSymbolWorkHeight() { return gWork.height; }

void RecogniseSeparateSymbols() {
  gTakenHeads.clear();
  // Specks are absorbed and stepped components split while the component table exists;
  // AddComponentAtoms frees it.
  AbsorbComponents(IsSpeck);
  if (GetStaveCount() > 0) SplitSteppedComponents();
  AddComponentAtoms();
  EngineYield();
  // Has to precede the merging, whose search boxes and limits are taken from the bitmap's size.
  PrepareSymbolWorkBitmap();
  MergerInit();
  for (int32_t i = 0; i < GetAtomCount(); ++i) {
    Rect r = RectOfAtom(i);
    // Atoms without bits or as large as the bitmap never enter the merger and so are not read.
    if (!GetAtomPiece(i).matrix.bits || r.Width() >= gWork.width || r.Height() >= gWork.height) continue;
    *static_cast<int32_t*>(MergerNewItem(int32_t(sizeof(int32_t)))) = i;
  }
  MergerMergeItems(GroupCost, JoinNothing, ClusterPoint, ClusterSearchBox, nullptr, 8, 8, kJoinLimit);
  MergerForEachGroup(ReadGroup);
  MergerFree();
}

void FreeSymbolWorkBitmap() {
  HeapFree(gWork.bytes);
  gWork = WorkBitmap{};
  gTakenHeads.clear();
}

void RestoreHeadsOfDroppedSymbols() {
  for (const TakenHead& taken : gTakenHeads) {
    bool anyLive = false;
    for (MocgKey symbol : taken.takers) anyLive = anyLive || (MocgHasNode(symbol) && !MocgFindNode(symbol)->deleted);
    // One live symbol is enough to keep the head out. A head that is live again or gone from the
    // graph needs nothing.
    if (anyLive || !MocgHasNode(taken.head) || !MocgFindNode(taken.head)->deleted) continue;
    MocgReviveNode(taken.head);
    RestoreHeadEndPoints(MocgKeyNumber(taken.head));
  }
  gTakenHeads.clear();
}

}  // namespace quenz
