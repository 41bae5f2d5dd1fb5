// The fixed-size symbol list: every rest, flag, accidental, clef, mark, key and time signature and
// the like found on the page, addressed by an index that never changes (deleting only marks), with
// range-checked accessors, class converters and the predicates that select from it.
#pragma once
#include <cstdint>

#include "Geometry.h"

namespace quenz {

struct FixedSizeSymbol {
  PackedPoint topLeft;      // row in the high half
  PackedPoint bottomRight;  // row in the high half
  int32_t row;              // the reference row the recogniser gave
  int32_t symbolClass;
  int32_t cost;
  uint8_t deleted;
};

constexpr int32_t kFixedSizeSymbolGrowth = 1000;

int32_t AddFixedSizeSymbol(PackedPoint topLeft, PackedPoint bottomRight, int32_t symbolClass, int32_t cost,
                           int32_t row);
int32_t GetFixedSizeSymbolCount();
using FixedSizeSymbolPredicate = bool (*)(int32_t index);
// *out gets a heap array (freed with HeapFree) of the live indices the predicate accepts.
int32_t ListFixedSizeSymbols(FixedSizeSymbolPredicate predicate, int32_t** out);
bool IsFixedSizeSymbolDeleted(int32_t i);
int32_t GetFixedSizeSymbolClass(int32_t i);
Box GetFixedSizeSymbolBox(int32_t i);
int32_t GetFixedSizeSymbolCost(int32_t i);
int32_t GetFixedSizeSymbolRow(int32_t i);
void DeleteFixedSizeSymbol(int32_t i);
void AddDotToRestClass(int32_t i);
int32_t GetRestDotCount(int32_t i);
int32_t GetTupletNumber(int32_t i);
int32_t KeySignatureFromClass(int32_t symbolClass);
struct TimeSignatureValue {
  int32_t numerator;
  int32_t denominator;
  bool shownAsLetter;  // common or cut time
};
TimeSignatureValue TimeSignatureFromClass(int32_t symbolClass);
void FreeFixedSizeSymbols();

bool IsLiveRestSymbol(int32_t i);
bool IsLiveLongRestSymbol(int32_t i);
bool IsLiveFlagSymbol(int32_t i);
bool IsLiveClefSymbol(int32_t i);
bool IsLiveAccidentalSymbol(int32_t i);
bool IsLiveNoteMarkSymbol(int32_t i);
bool IsLiveFlowControlSymbol(int32_t i);
bool IsLiveRepeatDotSymbol(int32_t i);
bool IsLiveDotSymbol(int32_t i);
bool IsLiveFloatingSymbol(int32_t i);
bool IsLiveDynamicSymbol(int32_t i);
bool IsLiveTupletNumberSymbol(int32_t i);
bool IsLiveKeySignatureSymbol(int32_t i);
bool IsLiveBarStartSymbol(int32_t i);
bool IsLiveAttachableSymbol(int32_t i);

}  // namespace quenz
