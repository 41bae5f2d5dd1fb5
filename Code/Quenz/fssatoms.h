// The atoms of the separate-symbol recognition: the pieces of ink it reads, either connected
// components left on the page or pieces of objects the engine doubts, with their costs, and the
// pairs of atoms that together stand for one doubted object. The table lives for one page.
#pragma once
#include <cstdint>

#include "Geometry.h"
#include "Pixerase.h"

namespace quenz {

// An image piece: top, left, height (rows), width (columns), its bits, and the object it was cut
// from (kNoMocgKey for a connected component).
using ImagePiece = ObjectCutOut;

constexpr int32_t kComponentAtom = 0;
constexpr int32_t kObjectAtom = 1;
constexpr int32_t kPairedAtom = 2;
constexpr int32_t kPairedAtomCost = 50000;

struct Atom {
  ImagePiece piece;  // the bits belong to the atom
  int32_t cost;      // -1 for a component
  int32_t mark;      // kComponentAtom, kObjectAtom or kPairedAtom
  int32_t index;
};
static_assert(sizeof(Atom) == 48);

struct AtomPair {
  int32_t first;
  int32_t second;
  int32_t cost;
};
static_assert(sizeof(AtomPair) == 12);

constexpr int32_t kAtomGrowth = 1000;

// Takes over the piece's bits.
int32_t AddAtom(int32_t cost, int32_t mark, const ImagePiece& piece);
void PairAtoms(int32_t first, int32_t second, int32_t cost);
// One atom for every connected component of the page; the component table is freed.
void AddComponentAtoms();
int32_t GetAtomCount();
Atom GetAtom(int32_t i);
bool IsObjectAtom(int32_t i);
ImagePiece GetAtomPiece(int32_t i);
// (top, left) and (top + height, left + width), row in the high halves.
Box GetAtomBox(int32_t i);
bool HasAtomPair(int32_t first, int32_t second);
int32_t GetAtomPairCost(int32_t first, int32_t second);
int32_t GetAtomPairCount();
void FreeAtoms();

}  // namespace quenz
