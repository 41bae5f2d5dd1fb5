/*
 * Answers questions about graph objects by joining two sources: the neighbour queries of the graph
 * and the accessors that give an object's ends, edges or box. A key splits into kind and number,
 * and the kind decides which accessor is asked. The relation functions go the other way, building
 * a key from a plain number, so the object must already have a node. Stave positions are taken
 * against the stave nearest to a row and column. Nothing is stored between calls.
 */
#include "Quenz/mocgcalc.h"

#include "Quenz/Classcodes.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/Findhead.h"
#include "Quenz/Findledg.h"
#include "Quenz/Findstav.h"
#include "Quenz/Fxdszsym.h"
#include "Quenz/StandIns.h"
#include "Quenz/TextReaderLink.h"
#include "Quenz/findbarl.h"
#include "Quenz/mocgraph.h"

namespace quenz {
namespace {

// A box (row in the high halves) to its centre, column in the high half.
PackedPoint BoxCentre(const Box& b) {
  return PackPoint(int32_t((int64_t(PointLow(b.min)) + PointLow(b.max)) / 2),
                   int32_t((int64_t(PointHigh(b.min)) + PointHigh(b.max)) / 2));
}

bool IsFlagNeighbour(MocgKey key, int32_t) { return IsFlagClass(MocgKeyKind(key)); }
bool IsHeadOrRestNeighbour(MocgKey key, int32_t) { return IsHeadOrRestKind(MocgKeyKind(key)); }

// Position in the high, stave in the low half.
int64_t StavePlace(int32_t position, int32_t stave) { return PackPoint(position, stave); }

}  // namespace

PackedPoint GetObjectCentre(MocgKey key) {
  int32_t n = MocgKeyNumber(key), kind = MocgKeyKind(key);
  switch (kind) {
    case kKindStem: return Midpoint(GetStemTopEnd(n), GetStemBottomEnd(n));
    case kKindHead:
      return PackPoint(int32_t((int64_t(GetHeadLeft(n)) + GetHeadRight(n)) / 2), GetHeadCentreY(n));
    case kKindBeam: return Midpoint(GetBeamLeftEnd(n), GetBeamRightEnd(n));
    case kKindSlur: return Midpoint(GetSlurLeftEnd(n), GetSlurRightEnd(n));
    case kKindBarline: return Midpoint(GetBarlineTopEnd(n), GetBarlineBottomEnd(n));
    case kKindLedger:
      return PackPoint(int32_t((int64_t(GetLedgerLeft(n)) + GetLedgerRight(n)) / 2), GetLedgerRow(n));
    case kKindTextWord: return BoxCentre(GetTextWordBox(n));
    case kKindLyricWord: return BoxCentre(GetLyricWordBox(n));
  }
  // A kind without a case above must itself be a fixed-size symbol class; the check comes before
  // the number is used for a box.
  QZ_CHECK(IsFixedSizeSymbolClass(kind));
  return BoxCentre(GetFixedSizeSymbolBox(n));
}

MocgKey MocgBestHeadOrRest(MocgKey dot) { return MocgBestNeighbourWhere(dot, IsHeadOrRestNeighbour); }

int32_t GetStemFlagCount(int32_t stem) {
  MocgKey key = MakeMocgKey(stem, kKindStem);
  MocgKey flag = MocgBestNeighbourWhere(key, IsFlagNeighbour);
  if (flag == kNoMocgKey) return 0;
  // The best flag picks the family, classes 61 to 64 or 71 to 74, and flags of the other family
  // are not counted. One 61 and one 62 give 1 + 2 = 3 hooks; a 61 and two 62s give 5, cut to 4.
  int32_t family = IsTopFlagClass(MocgKeyKind(flag)) ? 60 : 70;
  int32_t total = 0, found[5];
  for (int32_t hooks = 1; hooks <= 4; ++hooks)
    total += hooks * MocgListNeighbours(key, family + hooks, kAnyLabel, found, 5);
  return total < 4 ? total : 4;
}

int32_t GetHeadStem(int32_t head, int32_t side) {
  QZ_CHECK(side == 0 || side == 1);
  // Side 0 asks for label 4 and side 1 for label 6, as held in the head's own entry for the stem.
  return MocgBestNeighbour(MakeMocgKey(head, kKindHead), kKindStem, 4 + 2 * side);
}

int32_t ListStemBeams(int32_t stem, int32_t* out) {
  return MocgListNeighbours(MakeMocgKey(stem, kKindStem), kKindBeam, kAnyLabel, out, 10);
}
int32_t ListBeamStems(int32_t beam, int32_t* out) {
  return MocgListNeighbours(MakeMocgKey(beam, kKindBeam), kKindStem, kAnyLabel, out, 40);
}
int32_t ListStemHeads(int32_t stem, int32_t* out) {
  return MocgListNeighbours(MakeMocgKey(stem, kKindStem), kKindHead, kAnyLabel, out, 10);
}

int64_t GetSymbolStavePosition(int32_t symbol) {
  int32_t row = GetFixedSizeSymbolRow(symbol);
  int32_t column = PointHigh(BoxCentre(GetFixedSizeSymbolBox(symbol)));
  // Tested before the search, so that a page without staves gets the "off every stave" answer and
  // no stave is looked for.
  if (GetStaveCount() == 0) return StavePlace(10, -1);
  int32_t stave = FindNearestStave(row, column), remainder = 0;
  return StavePlace(PointHigh(FindStavePosition(row, column, stave, &remainder)), stave);
}

int64_t GetClefLine(int32_t symbol) {
  int32_t c = GetFixedSizeSymbolClass(symbol);
  QZ_CHECK(IsClefClass(c));
  PackedPoint centre = BoxCentre(GetFixedSizeSymbolBox(symbol));
  int32_t row = PointLow(centre), column = PointHigh(centre);
  QZ_CHECK(GetStaveCount() > 0);
  int32_t stave = FindNearestStave(row, column);
  if (c == 80) return StavePlace(2, stave);
  if (c == 81) return StavePlace(-2, stave);
  int32_t remainder = 0;
  int32_t position = PointHigh(FindStavePosition(row, column, stave, &remainder));
  // An odd position moves to the even one on the side of the remainder: 1 becomes 2 when the
  // remainder is above 0, otherwise 0. The test is against 0 because -1 % 2 is -1.
  if (position % 2 != 0) position += remainder > 0 ? 1 : -1;
  return StavePlace(position, stave);
}

}  // namespace quenz
