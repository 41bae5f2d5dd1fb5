// Object keys: the one 64-bit name of every object the engine found on a page (its number in the
// high half, its kind in the low half), the kind codes, their order, and the end kinds of the
// end-point registry with the object kind each belongs to.
#pragma once
#include <cstdint>

#include "Classcodes.h"

namespace quenz {

using MocgKey = uint64_t;
inline MocgKey MakeMocgKey(int32_t number, int32_t kind) {
  return (uint64_t(uint32_t(number)) << 32) | uint32_t(kind);
}
inline int32_t MocgKeyNumber(MocgKey key) { return int32_t(uint32_t(key >> 32)); }
inline int32_t MocgKeyKind(MocgKey key) { return int32_t(uint32_t(key)); }
// All bits set: "no object" where a key is answered.
constexpr MocgKey kNoMocgKey = ~MocgKey(0);

// Object kinds; the fixed-size symbols take their class code (32-1999) as their kind.
constexpr int32_t kKindStem = 1;
constexpr int32_t kKindHead = 2;
constexpr int32_t kKindBeam = 3;
constexpr int32_t kKindSlur = 5;
constexpr int32_t kKindBarline = 6;
constexpr int32_t kKindLedger = 7;
constexpr int32_t kKindTextWord = 29;
constexpr int32_t kKindLyricWord = 30;

// Kind first, then number, both as signed 32-bit values: negative, zero or positive.
int32_t CompareMocgKeys(MocgKey a, MocgKey b);

// End kinds of the registry: two per object kind.
constexpr int32_t kEndBeamLeft = 0;
constexpr int32_t kEndBeamRight = 1;
constexpr int32_t kEndLedgerLeft = 2;
constexpr int32_t kEndLedgerRight = 3;
constexpr int32_t kEndHeadLeft = 4;
constexpr int32_t kEndHeadRight = 5;
constexpr int32_t kEndStemTop = 6;
constexpr int32_t kEndStemBottom = 7;
constexpr int32_t kEndBarlineTop = 8;
constexpr int32_t kEndBarlineBottom = 9;
constexpr int32_t kEndSlurLeft = 10;
constexpr int32_t kEndSlurRight = 11;
constexpr int32_t kEndKindCount = 12;
// The object kind of an end kind; 12 or more stops the engine.
int32_t EndKindToObjectKind(int32_t endKind);

// Kind 2 (a note head) or a rest class 40-47.
bool IsHeadOrRestKind(int32_t kind);
// Note-head shapes 0, 1 and 4 take a stem; 2 and 3 do not.
bool IsStemmedHeadShape(int32_t shape);

}  // namespace quenz
