/*
 * Holds the page's atoms and atom pairs in one shared table that grows as they are added. An
 * atom's position is its index, and pairs refer to these indices, so both atoms must be added
 * before PairAtoms is called. Pairs are appended unsorted; the first lookup after an addition
 * sorts them, then searches by halving. FreeAtoms releases the bits and both tables and leaves the
 * state ready to be filled again.
 */
#include "Quenz/fssatoms.h"

#include <cstring>

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Heapmem.h"
#include "Quenz/concmpts.h"
#include "Quenz/smooth.h"

namespace quenz {
namespace {

struct AtomTables {
  Atom* atoms = nullptr;
  int32_t count = 0;
  int32_t room = 0;
  AtomPair* pairs = nullptr;
  int32_t pairCount = 0;
  int32_t pairRoom = 0;
  bool sorted = true;
};
AtomTables gAtoms;

// Called before each append. A full table gets 1000 more entries: count 1000 with room 1000 gives
// room 2000. The check keeps the new size in bytes within int32_t.
template <class T>
void MakeRoom(T*& table, int32_t& room, int32_t count) {
  if (count < room) return;
  QZ_CHECK(room <= INT32_MAX / int32_t(sizeof(T)) - kAtomGrowth);
  if (!table) {
    QZ_ALLOC(HeapAllocZeroed(table, kAtomGrowth * int32_t(sizeof(T))));
  } else {
    QZ_ALLOC(HeapResizeArray(table, int32_t(sizeof(T)), room, room + kAtomGrowth));
  }
  room += kAtomGrowth;
}

const Atom& At(int32_t i) {
  QZ_CHECK(i >= 0 && i < gAtoms.count);
  return gAtoms.atoms[i];
}

int ComparePairs(const void* a, const void* b) {
  const AtomPair& p = *static_cast<const AtomPair*>(a);
  const AtomPair& q = *static_cast<const AtomPair*>(b);
  if (p.first != q.first) return p.first < q.first ? -1 : 1;
  if (p.second != q.second) return p.second < q.second ? -1 : 1;
  return 0;
}

// Finds a pair in the order it was added: (3, 4) is not found as (4, 3). Do not keep the pointer
// across a PairAtoms call, which may move the table or cause it to be sorted again.
const AtomPair* FindPair(int32_t first, int32_t second) {
  if (!gAtoms.sorted) {
    SortItems(gAtoms.pairs, size_t(gAtoms.pairCount), sizeof(AtomPair), ComparePairs);
    gAtoms.sorted = true;
  }
  AtomPair key{first, second, 0};
  int32_t lo = 0, hi = gAtoms.pairCount - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int c = ComparePairs(&gAtoms.pairs[mid], &key);
    if (c == 0) return &gAtoms.pairs[mid];
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

}  // namespace

int32_t AddAtom(int32_t cost, int32_t mark, const ImagePiece& piece) {
  MakeRoom(gAtoms.atoms, gAtoms.room, gAtoms.count);
  int32_t i = gAtoms.count++;
  gAtoms.atoms[i] = Atom{piece, cost, mark, i};
  return i;
}

void PairAtoms(int32_t first, int32_t second, int32_t cost) {
  (void)At(first), (void)At(second);
  MakeRoom(gAtoms.pairs, gAtoms.pairRoom, gAtoms.pairCount);
  gAtoms.pairs[gAtoms.pairCount++] = AtomPair{first, second, cost};
  gAtoms.sorted = false;
}

void AddComponentAtoms() {
  for (int32_t i = 0; i < GetComponentCount(); ++i) {
    ComponentRecord r;
    GetComponent(i, &r);
    // The component table frees its bits with itself: the atom keeps a copy of its own.
    ImagePiece piece{r.matrix, kNoMocgKey};
    // Cleared so that a component without ink gives an atom with null bits, not a pointer that
    // dangles once FreeComponents has run.
    piece.matrix.bits = nullptr;
    if (r.matrix.bits && r.matrix.rows > 0 && r.matrix.columns > 0) {
      QZ_ALLOC(AllocBitMatrixBits(&piece.matrix));
      // Bits run on from row to row without padding, so 10 x 10 pixels take (100 + 31) / 32 = 4
      // words.
      int64_t words = (int64_t(r.matrix.rows) * r.matrix.columns + 31) / 32;
      std::memcpy(piece.matrix.bits, r.matrix.bits, size_t(words) * sizeof(uint32_t));
    }
    AddAtom(-1, kComponentAtom, piece);
  }
  FreeComponents();
  EngineYield();
}

int32_t GetAtomCount() { return gAtoms.count; }
Atom GetAtom(int32_t i) { return At(i); }
bool IsObjectAtom(int32_t i) { return At(i).mark == kObjectAtom; }
ImagePiece GetAtomPiece(int32_t i) { return At(i).piece; }

Box GetAtomBox(int32_t i) {
  const BitMatrix& m = At(i).piece.matrix;
  return Box{PackPoint(m.top, m.left), PackPoint(m.top + m.rows, m.left + m.columns)};
}

bool HasAtomPair(int32_t first, int32_t second) { return FindPair(first, second) != nullptr; }

int32_t GetAtomPairCost(int32_t first, int32_t second) {
  const AtomPair* p = FindPair(first, second);
  QZ_CHECK(p != nullptr);
  return p->cost;
}

int32_t GetAtomPairCount() { return gAtoms.pairCount; }

void FreeAtoms() {
  for (int32_t i = 0; i < gAtoms.count; ++i) HeapFree(gAtoms.atoms[i].piece.matrix.bits);
  HeapFree(gAtoms.atoms);
  HeapFree(gAtoms.pairs);
  gAtoms = AtomTables{};
}

}  // namespace quenz
