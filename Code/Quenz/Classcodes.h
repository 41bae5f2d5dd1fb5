// The class codes of the engine's fixed-size symbols: one table that names every code the engine
// and its learned references use, and the small predicates over codes.
#pragma once
#include <cstdint>

namespace quenz {

struct ClassCodeEntry {
  int32_t code;
  const char* name;  // at most 8 characters: the display name the references carry
};

// Every named code, in rising order.
const ClassCodeEntry* ClassCodeTable(int32_t* count);
// The table's name of a code, or null for a code the table does not name.
const char* ClassCodeName(int32_t code);

constexpr int32_t kBraceClass = 800;

bool IsFixedSizeSymbolClass(int32_t c);
bool IsTopFlagClass(int32_t c);
bool IsBottomFlagClass(int32_t c);
bool IsFlagClass(int32_t c);
// Hooks of a flag class (61-64, 71-74); any other code stops the engine.
int32_t GetFlagHookCount(int32_t c);
bool IsSharpKeySignatureClass(int32_t c);
bool IsFlatKeySignatureClass(int32_t c);
bool IsKeySignatureClass(int32_t c);
bool IsAccidentalClass(int32_t c);
bool IsTimeSignatureClass(int32_t c);
bool IsClefClass(int32_t c);
bool IsNoteMarkClass(int32_t c);
bool IsRestClass(int32_t c);
bool IsRepeatDotClass(int32_t c);

// Time-signature digits: class 400 + n stands for the number n.
constexpr int32_t kTimeDigitBase = 400;
bool IsTimeNumeratorClass(int32_t c);    // 2-7, 9, 12
bool IsTimeDenominatorClass(int32_t c);  // 2, 4, 8, 16
// 1000 + numerator x 10 + log2(denominator); a numerator outside the list stops the engine.
int32_t TimeSignatureClass(int32_t numerator, int32_t denominator);

}  // namespace quenz
