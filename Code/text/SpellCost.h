// The spelling cost of a candidate text read by the engine's text reader (lower is better, in the
// units of the character costs) and the chord-name test that the text regions use as well.
#pragma once
#include <cstdint>

// Reading modes of a line; any other value rates by length alone, without dictionary.
enum : int32_t {
  kReadLyrics = 0,
  kReadText = 1,
  kReadChords = 2,
  kReadPlain = 3,
};

// Word shape classes.
enum : int32_t {
  kShapeLower = 0,
  kShapeCapitalised = 1,
  kShapeCapitals = 2,
  kShapeNumber = 3,
  kShapeOther = 4,
};

constexpr int32_t kSpellTextBytes = 32;

int32_t SpellingCost(const char* text, int32_t mode);
bool IsChordName(const char* text);

// The steps. Texts handed out are NUL-terminated and fit kSpellTextBytes.
void ExpandLigatures(const char* text, char out[kSpellTextBytes]);
struct PunctuationSplit {
  char before[4];
  char after[4];
  char body[kSpellTextBytes];
  int32_t n;  // length less the two punctuation parts, at least 0
};
void SplitPunctuation(const char* w, PunctuationSplit& out);
int32_t WordShapeClass(const char* body, int32_t n);
int32_t PunctuationCost(const char* before, const char* after);
int32_t LetterNgramCost(const char* before, const char* after, const char* body);
int32_t TrigramCost(const char* s, int32_t n);
int32_t LengthCost(int32_t n);
int32_t WierdWordCost(uint8_t c, int32_t n);
bool IsChordRootAndSuffix(const char* text);
bool IsNoteName(const char* text);
bool IsChordSuffix(const char* text);
