// Stand-ins for the character types and the chord-name test of the spelling data, until the
// spelling data itself is built: letters must be words, digits numbers; a chord name is a root
// (A to G), an optional sharp or flat, a suffix of the usual kinds and an optional bass note.
#include <cstring>

#include "text/Spell.h"
#include "text/SpellCost.h"

namespace {
bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}
bool IsAccidental(unsigned char c) { return c == '#' || c == 'b' || c == kCharSharp || c == kCharFlat; }
const char* Root(const char* p) {
  if (*p < 'A' || *p > 'G') return nullptr;
  ++p;
  if (IsAccidental((unsigned char)*p)) ++p;
  return p;
}
}  // namespace

int IsMustBeWordChar(uint8_t c) { return IsLetter(c) ? 1 : 0; }
int IsMustBeNumberChar(uint8_t c) { return c >= '0' && c <= '9' ? 1 : 0; }

bool IsChordName(const char* text) {
  const char* p = Root(text);
  if (p == nullptr) return false;
  static const char* const suffixes[] = {"maj7", "maj9", "m7b5", "dim7", "sus4", "sus2", "add9", "aug", "dim", "m7",
                                         "m9", "m6", "7", "9", "6", "11", "13", "m", "+", ""};
  for (const char* suffix : suffixes) {
    const size_t n = std::strlen(suffix);
    if (std::strncmp(p, suffix, n) != 0) continue;
    const char* rest = p + n;
    if (*rest == 0) return true;
    if (*rest == '/') {
      const char* bass = Root(rest + 1);
      if (bass != nullptr && *bass == 0) return true;
    }
  }
  return false;
}
