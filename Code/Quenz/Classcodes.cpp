/*
 * Gives names to the engine's symbol codes and sorts codes into kinds by numeric range. Names come
 * from one constant table, while the predicates test the ranges directly and never consult it, so
 * a new code may need a change in both places. Time signatures are composed arithmetically from
 * their two numbers instead of being listed.
 */
#include "Quenz/Classcodes.h"

#include "Quenz/EngineAbort.h"

namespace quenz {
namespace {

// Codes the engine's stages give a meaning to; the symbols inside each group are fixed here once.
constexpr ClassCodeEntry kClasses[] = {
    {40, "breverst"}, {41, "wholerst"}, {42, "halfrest"}, {43, "crotrest"}, {44, "8threst"},
    {45, "16threst"}, {46, "32ndrest"}, {47, "64threst"},
    {50, "brevehd"}, {51, "wholehd"},
    {61, "flagu1"}, {62, "flagu2"}, {63, "flagu3"}, {64, "flagu4"},
    {71, "flagd1"}, {72, "flagd2"}, {73, "flagd3"}, {74, "flagd4"},
    {80, "trebclef"}, {81, "bassclef"}, {82, "cclef"},
    {90, "sharp"}, {91, "flat"}, {92, "natural"}, {93, "dblsharp"}, {94, "dblflat"}, {95, "qsharp"},
    {96, "qflat"},
    {100, "accent"}, {101, "staccato"}, {102, "tenuto"}, {103, "marcatou"}, {104, "marcatod"},
    {105, "stacissu"}, {106, "stacissd"}, {107, "fermatau"}, {108, "fermatad"}, {109, "upbow"},
    {110, "downbow"},
    {120, "trill"}, {121, "mordent"}, {122, "invmord"},
    {130, "segno"}, {131, "coda"}, {132, "dacapo"}, {133, "dalsegno"}, {134, "fine"}, {135, "tocoda"},
    {140, "repdot"}, {150, "augdot"},
    {160, "pedal"}, {161, "pedalup"}, {162, "breath"},
    {170, "arpeggio"}, {171, "turn"}, {172, "caesura"}, {173, "harmonic"}, {174, "thumb"},
    // Dynamics in the order the placement reads them (a class less 298 is its mark type).
    {300, "pppp"}, {301, "ppp"}, {302, "pp"}, {303, "p"}, {304, "mp"}, {305, "mf"}, {306, "f"},
    {307, "ff"}, {308, "fff"}, {309, "ffff"}, {310, "fp"}, {311, "sf"}, {312, "fz"}, {313, "sfz"},
    {314, "sffz"}, {315, "sfp"}, {316, "sfpp"},
    {352, "tuplet2"}, {353, "tuplet3"}, {354, "tuplet4"}, {355, "tuplet5"}, {356, "tuplet6"},
    {402, "ts2"}, {403, "ts3"}, {404, "ts4"}, {405, "ts5"}, {406, "ts6"}, {407, "ts7"}, {408, "ts8"},
    {409, "ts9"}, {410, "ts10"}, {411, "ts11"}, {412, "ts12"}, {413, "ts13"}, {414, "ts14"},
    {415, "ts15"}, {416, "ts16"},
    {490, "common"}, {491, "cut"},
    {800, "brace"},
};

// Both ends belong to the range.
bool In(int32_t c, int32_t low, int32_t high) { return c >= low && c <= high; }

}  // namespace

// The table is static, so the caller must not free it; count may be null when the length is not
// wanted.
const ClassCodeEntry* ClassCodeTable(int32_t* count) {
  if (count) *count = int32_t(sizeof kClasses / sizeof kClasses[0]);
  return kClasses;
}

const char* ClassCodeName(int32_t code) {
  for (const ClassCodeEntry& e : kClasses)
    if (e.code == code) return e.name;
  // Key signature codes such as 500 and composed time signatures end here, having no entry in the
  // table.
  return nullptr;
}

bool IsFixedSizeSymbolClass(int32_t c) { return In(c, 32, 1999); }
bool IsTopFlagClass(int32_t c) { return In(c, 61, 64); }
bool IsBottomFlagClass(int32_t c) { return In(c, 71, 74); }
bool IsFlagClass(int32_t c) { return IsTopFlagClass(c) || IsBottomFlagClass(c); }
int32_t GetFlagHookCount(int32_t c) {
  QZ_CHECK(IsFlagClass(c));
  // The last digit of a flag code is its hook count, for both directions: 62 and 72 give 2.
  return c % 10;
}
bool IsSharpKeySignatureClass(int32_t c) { return In(c, 500, 507); }
bool IsFlatKeySignatureClass(int32_t c) { return In(c, 510, 517); }
bool IsKeySignatureClass(int32_t c) { return IsSharpKeySignatureClass(c) || IsFlatKeySignatureClass(c); }
bool IsAccidentalClass(int32_t c) { return In(c, 90, 96); }
// Covers the composed codes and also 490 and 491, which lie outside that range.
bool IsTimeSignatureClass(int32_t c) { return In(c, 1001, 1999) || c == 490 || c == 491; }
bool IsClefClass(int32_t c) { return In(c, 80, 82); }
bool IsNoteMarkClass(int32_t c) { return In(c, 100, 110) || In(c, 120, 122); }
// The three ranges in the 700s count as rests although the table has no names for them.
bool IsRestClass(int32_t c) { return In(c, 40, 46) || In(c, 700, 706) || In(c, 710, 716) || In(c, 720, 726); }
bool IsRepeatDotClass(int32_t c) { return c == 140; }

bool IsTimeNumeratorClass(int32_t c) { return In(c, 402, 407) || c == 409 || c == 412; }
bool IsTimeDenominatorClass(int32_t c) { return c == 402 || c == 404 || c == 408 || c == 416; }

// Packs both numbers into one code: 6/8 gives 1000 + 60 + 3 = 1063, and 12/8 gives 1123. The
// logarithm takes the last digit, so for denominators up to 16 it cannot run into the numerator.
int32_t TimeSignatureClass(int32_t numerator, int32_t denominator) {
  QZ_CHECK(IsTimeNumeratorClass(kTimeDigitBase + numerator));
  // Ends as the logarithm rounded down: 8 gives 3, and 6 would give 2. Only the numerator is
  // checked, so the caller must pass a power of two.
  int32_t log2 = 0;
  while ((2 << log2) <= denominator) ++log2;
  return 1000 + numerator * 10 + log2;
}

}  // namespace quenz
