// The spelling cost model: letter n-grams for lyrics, the user dictionary and word shapes for
// texts, the chord grammar for chord symbols.
#include "text/SpellCost.h"

#include <cstring>

#include "text/Spell.h"
#include "text/Userdict.h"

namespace {

// Rates how plausible a candidate text is, with lower costs for better ones. SpellingCost expands
// ligatures, splits outer punctuation from the body and classes the body's shape; the reading mode
// then chooses between letter n-grams, the user dictionary and the chord grammar. The functions
// keep no state of their own, but types, cost constants and n-grams come from the loaded spelling
// data, which must be in place first.
constexpr int32_t kSpellCostScale = 102;

// Matched whole and with case, so "M7" is not a suffix. Accidentals are written '#' and 'b' here;
// IsChordSuffix converts the reader's own codes before comparing.
const char* const kChordSuffixes[] = {
    "maj",   "Maj",    "m",     "min",     "Min",    "aug",     "dim",      "7",      "maj7",   "Maj7",  "m7",
    "min7",  "Min7",   "dim7",  "mmaj7",   "m(maj7)", "7maj5",  "6",        "m6",     "min6",   "9",     "maj9",
    "m9",    "min9",   "11",    "13",      "sus",    "sus4",    "4",        "sus2",   "2",      "7sus",  "7sus4",
    "6add9", "6(add9)", "add9", "(add9)",  "-5",     "b5",      "(b5)",     "7-5",    "7b5",    "7(b5)", "m7-5",
    "m7b5",  "m7(b5)", "+5",    "#5",      "(#5)",   "7+5",     "7#5",      "7(#5)",  "m7+5",   "m7#5",  "m7(#5)",
    "7-9",   "7b9",    "7(b9)", "5",       "(no3)",  "(no 3rd)"};
static_assert(sizeof kChordSuffixes / sizeof kChordSuffixes[0] == 61);

int32_t Length(const char* s) { return int32_t(std::strlen(s)); }

bool HasType(char c, uint32_t bit) { return (GetSymbolTypes(uint8_t(c)) & bit) != 0; }

// Cost of one side's punctuation: known strings at the known rate; otherwise, from the outer end
// towards the word, the unknown rate until a character that may not stand there, then the bad rate.
int32_t SideCost(const char* text, bool known, bool fromEnd, uint32_t okBit) {
  const SpellingCosts& k = GetSpellingCosts();
  int32_t n = Length(text);
  if (known) return n * k.knownpuncper1cost;
  int32_t cost = 0;
  // Once set it stays set: in a trailing part read from the end, an allowed character that lies
  // inside a forbidden one is charged the bad rate too.
  bool bad = false;
  for (int32_t i = 0; i < n; ++i) {
    char c = text[fromEnd ? n - 1 - i : i];
    if (!bad && !HasType(c, okBit)) bad = true;
    cost += bad ? k.badpuncper1cost : k.unknownpuncper1cost;
  }
  return cost;
}

}  // namespace

void ExpandLigatures(const char* text, char out[kSpellTextBytes]) {
  int32_t n = 0;
  // The limit is 30 because a ligature writes two characters: starting at n = 29 it ends at 31,
  // which leaves the last of the 32 bytes for the terminator. Longer texts are cut.
  for (const char* p = text; *p && n < 30; ++p) {
    uint8_t c = uint8_t(*p);
    if (c == kCharApostrophe) {
      out[n++] = '\'';
    } else if (c == kCharLigatureFi || c == kCharLigatureFl) {
      out[n++] = 'f';
      out[n++] = c == kCharLigatureFi ? 'i' : 'l';
    } else {
      out[n++] = char(c);
    }
  }
  out[n] = 0;
}

// Takes at most three characters from each side. If brackets and commas can neither start nor end
// a word or number, "(day)," gives before "(", after ")," and body "day" with n = 3. The sides are
// counted independently, so in a short text of punctuation alone they overlap: two such characters
// land in both parts, bodyLength is -2 and n becomes 0.
void SplitPunctuation(const char* w, PunctuationSplit& out) {
  int32_t len = Length(w);
  int32_t b = 0;
  while (b < 3 && b < len && HasType(w[b], kSymCannotStart)) ++b;
  int32_t a = 0;
  while (a < 3 && a < len && HasType(w[len - 1 - a], kSymCannotEnd)) ++a;
  std::memcpy(out.before, w, size_t(b));
  out.before[b] = 0;
  std::memcpy(out.after, w + len - a, size_t(a));
  out.after[a] = 0;
  int32_t bodyLength = len - b - a;
  if (bodyLength > 0) {
    std::memcpy(out.body, w + b, size_t(bodyLength));
    out.body[bodyLength] = 0;
  } else {
    out.body[0] = 0;
  }
  out.n = bodyLength > 0 ? bodyLength : 0;
}

// The first, middle and last characters must be allowed in their places; then the first two cased
// letters decide which case pattern the rest has to follow. "Day" is capitalised, "DAY" and a lone
// "I" are capitals, "McDay" is other because of its second capital. A body without cased letters
// counts as lower.
int32_t WordShapeClass(const char* body, int32_t n) {
  if (n <= 0) return kShapeOther;
  if (HasType(body[0], kSymWordStart)) {
    for (int32_t i = 1; i < n - 1; ++i)
      if (!HasType(body[i], kSymWordMiddle)) return kShapeOther;
    if (!HasType(body[n - 1], kSymWordEnd)) return kShapeOther;
    auto cased = [](char c) { return HasType(c, kSymUppercase | kSymLowercase); };
    int32_t f = 0;
    while (f < n && !cased(body[f])) ++f;
    // May end up past n when no cased letter was found, hence the bounds tests before body[f] and
    // body[g] are read.
    int32_t g = f + 1;
    while (g < n && !cased(body[g])) ++g;
    bool fUpper = f < n && HasType(body[f], kSymUppercase);
    bool gUpper = g < n && HasType(body[g], kSymUppercase);
    bool gLower = g < n && HasType(body[g], kSymLowercase);
    auto anyFrom = [&](int32_t from, uint32_t bit) {
      for (int32_t i = from; i < n; ++i)
        if (HasType(body[i], bit)) return true;
      return false;
    };
    if (fUpper && gLower) return anyFrom(f + 1, kSymUppercase) ? kShapeOther : kShapeCapitalised;
    if (fUpper && (gUpper || g >= n)) return anyFrom(0, kSymLowercase) ? kShapeOther : kShapeCapitals;
    return anyFrom(0, kSymUppercase) ? kShapeOther : kShapeLower;
  }
  // Reached only when the first character cannot start a word; one that can start both is judged
  // as a word alone.
  if (HasType(body[0], kSymNumberStart)) {
    for (int32_t i = 1; i < n - 1; ++i)
      if (!HasType(body[i], kSymNumberMiddle)) return kShapeOther;
    return HasType(body[n - 1], kSymNumberEnd) ? kShapeNumber : kShapeOther;
  }
  return kShapeOther;
}

// The part after the word is walked from its end and the part before from its start, so both run
// from the outside inwards. The word lists are used even when the body is a number.
int32_t PunctuationCost(const char* before, const char* after) {
  return SideCost(after, IsKnownPuncAfter(after, true), true, kSymOkAfterWord) +
         SideCost(before, IsKnownPuncBefore(before, true), false, kSymOkBeforeWord);
}

int32_t LetterNgramCost(const char* before, const char* after, const char* body) {
  char tail[4] = {0, 0, 0, 0};
  std::strncpy(tail, after, 3);
  // Trailing '_' and '-' are dropped so that they cost nothing in lyrics. The loop stops at the
  // first other character: ",-" becomes ",", but "-," stays whole.
  for (int32_t i = Length(tail) - 1; i >= 0 && (tail[i] == '_' || tail[i] == '-'); --i) tail[i] = 0;
  return PunctuationCost(before, tail) + TrigramCost(body, Length(body));
}

// Rates the letters by n-grams of the longest size that fits, up to three, and adds the length
// cost. An n of 0 costs 0.
int32_t TrigramCost(const char* s, int32_t n) {
  const int32_t odd = GetSpellingCosts().wierdtgramcharcost;
  auto lower = [&](int32_t i) { return HasType(s[i], kSymLowercase); };
  auto upper = [&](int32_t i) { return HasType(s[i], kSymUppercase); };
  auto letter = [&](int32_t i) { return GetLetterIndex(uint8_t(s[i])); };
  int32_t cost = 0;
  if (n == 1) {
    cost = letter(0) == kNoLetter ? odd : GetUnigramCost(letter(0));
  } else if (n == 2) {
    bool isOdd = letter(0) == kNoLetter || letter(1) == kNoLetter || (lower(0) && upper(1));
    cost = isOdd ? odd : GetBigramCost(letter(0), letter(1));
  } else if (n >= 3) {
    int32_t sum = 0;
    for (int32_t i = 0; i + 2 < n; ++i) {
      // Odd are trigrams with a non-letter, a small letter before a capital, or two capitals
      // before a small letter, so "The" and "THE" pass but "THe" does not. The letter tests also
      // keep kNoLetter from being used as a table index.
      bool isOdd = letter(i) == kNoLetter || letter(i + 1) == kNoLetter || letter(i + 2) == kNoLetter ||
                   (lower(i) && upper(i + 1)) || (lower(i + 1) && upper(i + 2)) ||
                   (upper(i) && upper(i + 1) && lower(i + 2));
      sum += isOdd ? odd : GetTrigramCost(letter(i), letter(i + 1), letter(i + 2));
    }
    // The mean trigram cost, a third of it per letter, times the number of letters. Five letters
    // have three trigrams; if these sum to 90, the result is 5 * 90 / 9 = 50, to which LengthCost
    // adds 23.
    cost = n * sum / (3 * (n - 2));
  }
  return cost + LengthCost(n);
}

int32_t LengthCost(int32_t n) {
  static const int32_t kShort[10] = {0, 19, 14, 14, 19, 23, 32, 37, 42, 46};
  if (n < 0) return 0;
  // The formula takes over from the table without a jump: it would also give 46 for n = 9, and
  // gives 53 for n = 10.
  return n <= 9 ? kShort[n] : 7 * n - 17;
}

// The character matters only when it stands alone; longer texts are charged by length, whatever
// they contain.
int32_t WierdWordCost(uint8_t c, int32_t n) {
  const SpellingCosts& k = GetSpellingCosts();
  return n == 1 ? GetLoneCost(c) : n * k.wierdperlencost + k.wierdcost;
}

bool IsNoteName(const char* t) {
  int32_t n = Length(t);
  if (n < 1 || n > 2 || t[0] < 'A' || t[0] > 'G') return false;
  if (n == 1) return true;
  bool flat = t[1] == 'b' || uint8_t(t[1]) == kCharFlat;
  bool sharp = t[1] == '#' || uint8_t(t[1]) == kCharSharp;
  // B and E are accepted only with a flat, C and F only with a sharp, so "Bb" and "F#" are note
  // names but "Cb" and "E#" are not.
  switch (t[0]) {
    case 'B':
    case 'E':
      return flat;
    case 'C':
    case 'F':
      return sharp;
    default:
      return flat || sharp;
  }
}

bool IsChordSuffix(const char* t) {
  char s[16];
  int32_t n = 0;
  for (; t[n] && n < 15; ++n) {
    uint8_t c = uint8_t(t[n]);
    s[n] = c == kCharSharp ? '#' : c == kCharFlat ? 'b' : char(c);
  }
  s[n] = 0;
  for (const char* suffix : kChordSuffixes)
    if (std::strcmp(s, suffix) == 0) return true;
  return false;
}

bool IsChordRootAndSuffix(const char* t) {
  if (Length(t) > 7) return false;
  if (IsNoteName(t)) return true;
  // The one-letter root is tried before the two-letter one, and both are needed. "Bb7" fails as B
  // with "b7" and succeeds as Bb with "7", while "Bb5" already succeeds as B with "b5".
  char root[3] = {t[0], 0, 0};
  if (t[0] && IsNoteName(root) && IsChordSuffix(t + 1)) return true;
  if (t[0] && t[1]) {
    root[1] = t[1];
    if (IsNoteName(root) && IsChordSuffix(t + 2)) return true;
  }
  return false;
}

bool IsChordName(const char* t) {
  if (Length(t) >= 8) return false;
  if (IsChordRootAndSuffix(t)) return true;
  const char* slash = std::strchr(t, '/');
  if (!slash) return false;
  // The text has at most seven characters, so the part before the slash and its terminator fit.
  // "D/F#" splits into "D" and the bass note "F#"; a leading slash leaves an empty head, which is
  // refused.
  char head[8];
  std::memcpy(head, t, size_t(slash - t));
  head[slash - t] = 0;
  return IsChordRootAndSuffix(head) && Length(slash + 1) <= 7 && IsNoteName(slash + 1);
}

int32_t SpellingCost(const char* text, int32_t mode) {
  const SpellingCosts& k = GetSpellingCosts();
  char w[kSpellTextBytes];
  ExpandLigatures(text, w);
  PunctuationSplit split;
  SplitPunctuation(w, split);
  int32_t s = WordShapeClass(split.body, split.n);
  int32_t cost;
  switch (mode) {
    case kReadLyrics:
      cost = LetterNgramCost(split.before, split.after, split.body);
      break;
    case kReadText:
      // Tested on the whole text before the split parts are used, because brackets can belong to a
      // chord, as in "C7(b5)".
      if (IsChordName(w)) {
        cost = k.inuserdictcost;
      } else if (s == kShapeOther) {
        // With an empty body the whole text is charged instead, and without a separate punctuation
        // cost, so its characters are not counted twice.
        cost = split.n > 0 ? WierdWordCost(uint8_t(split.body[0]), split.n) + PunctuationCost(split.before, split.after)
                           : WierdWordCost(uint8_t(w[0]), Length(w));
      } else {
        // The dictionary is asked for the body without its punctuation, which is then charged
        // separately whether or not the word was found.
        cost = IsInUserDict(split.body, s) ? k.inuserdictcost : split.n * k.nodictwordperlencost + k.nodictwordcost;
        cost += PunctuationCost(split.before, split.after);
      }
      break;
    case kReadChords:
      // No dictionary and no punctuation split here: a text is either a complete chord name or
      // charged as an odd word over its full length.
      cost = IsChordName(w) ? k.inuserdictcost : WierdWordCost(uint8_t(w[0]), Length(w));
      break;
    default:
      cost = Length(w) * k.nodictwordperlencost + k.nodictwordcost;
      break;
  }
  // Scaled once at the end, so all branches work in the plain units of the language data: a sum of
  // 10 is returned as 1020.
  return cost * kSpellCostScale;
}
