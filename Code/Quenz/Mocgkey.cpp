/*
 * Gives packed object keys a total order, maps end kinds to object kinds and tests kinds and head
 * shapes, keeping no state.
 */
#include "Quenz/Mocgkey.h"

#include "Quenz/EngineAbort.h"

namespace quenz {

int32_t CompareMocgKeys(MocgKey a, MocgKey b) {
  // Read as signed, kNoMocgKey has kind -1 and so sorts before keys of non-negative kind.
  int32_t ka = MocgKeyKind(a), kb = MocgKeyKind(b);
  if (ka != kb) return ka < kb ? -1 : 1;
  int32_t na = MocgKeyNumber(a), nb = MocgKeyNumber(b);
  return na < nb ? -1 : na > nb ? 1 : 0;
}

int32_t EndKindToObjectKind(int32_t endKind) {
  static const uint8_t kObjectKind[kEndKindCount] = {3, 3, 7, 7, 2, 2, 1, 1, 6, 6, 5, 5};
  QZ_CHECK(endKind >= 0 && endKind < kEndKindCount);
  return kObjectKind[endKind];
}

bool IsHeadOrRestKind(int32_t kind) { return kind == kKindHead || (kind >= 40 && kind <= 47); }
bool IsStemmedHeadShape(int32_t shape) { return shape == 0 || shape == 1 || shape == 4; }

}  // namespace quenz
