// The bar-line finder: vertical strokes that fill every gap of a stave, linked to the matching
// stroke of the stave below within a system, kept in a table sorted by stave and column, with
// their ends registered (kinds 8 top, 9 bottom) and erasable.
#pragma once
#include <cstdint>

#include "Geometry.h"

namespace quenz {

struct EraseOutline;

struct BarlineRecord {
  int32_t stave;
  int32_t left;   // first column
  int32_t right;  // the column after the line
  uint8_t linkedAbove;
  uint8_t linkedBelow;
  int32_t partnerBelow;  // -1 when none
  int32_t cost;          // accepted below 2048
  uint8_t rejected;
};

void FindBarlines();
// Column in the high and row in the low half.
PackedPoint GetBarlineTopEnd(int32_t i);
PackedPoint GetBarlineBottomEnd(int32_t i);
int32_t GetBarlineWidth(int32_t i);  // in 1/1024 pixel
int32_t IsBarlineLinked(int32_t i);
bool IsBarlineThin(int32_t i);
int32_t GetBarlineCost(int32_t i);
void RemoveBarlineEndPoints(int32_t i);
void GetBarlineEraseOutline(int32_t i, EraseOutline* outline);
void ReleaseBarlines();

// The two halves of the finder, apart for the tests: the candidates found on the page's staves,
// and the rounds of linking and stray rejection, the halving of linked costs and the end points.
void FindBarlineCandidates();
void SettleBarlines();
// A candidate of the given cost, appended when it is accepted (cost at most 2047) and differs from
// the last one; answers whether it was appended.
bool OfferBarline(int32_t stave, int32_t left, int32_t right, int32_t cost);
int32_t GetBarlineCount();
const BarlineRecord& GetBarline(int32_t i);

}  // namespace quenz
