// The language data of the engine's text reader: read once per reading run, then static.
#include "text/Spell.h"

#include <algorithm>
#include <cstring>

#include "Quenz/EngineAbort.h"
#include "Quenz/config.h"
#include "text/Userdict.h"

namespace {

// Loads one language's spelling data into the single static gSpell and then answers table lookups
// from it. InitSpelling runs the steps in order: case maps, the text file with its symbol types,
// punctuation, costs, lone costs and unsafe segments, then the binary n-gram file and last the
// user dictionary. The text sections share one stream, each reader leaving it where the next
// begins, so their order is fixed by the file. The getters read gSpell without checking that it
// was filled, so loading has to come first.
constexpr int32_t kPuncMaxStrings = 250;
constexpr int32_t kPuncMaxChars = 5;
constexpr int32_t kUnsafeMax = 64;
constexpr int32_t kUnsafeInGoodMax = 32;
constexpr int32_t kUnsafeMaxChars = 3;

struct PuncString {
  char s[kPuncMaxChars + 1];
};
// An entry holds up to three characters, a terminator and one spare byte. The lists go out as a
// bare char pointer that callers step through by kUnsafeEntryBytes, so the struct must have no
// padding, which the assertion below holds it to.
struct SegmentString {
  char s[kUnsafeEntryBytes];
};
static_assert(sizeof(SegmentString) == kUnsafeEntryBytes);

struct PuncList {
  PuncString strings[kPuncMaxStrings];
  int32_t count;
};

// Static storage starts zeroed, so before loading no character has a type and the lists are empty.
struct SpellTables {
  uint32_t types[256];
  uint8_t lone[256];
  PuncList punc[4];  // before words, after words, before numbers, after numbers
  SegmentString unsafe[kUnsafeMax];
  int32_t unsafeCount;
  SegmentString unsafeInGood[kUnsafeInGoodMax];
  int32_t unsafeInGoodCount;
  SpellingCosts costs;
  int32_t frequencyOffsets[kWordFrequencyOffsets];
  uint8_t letterMap[256];
  uint8_t unigram[kNgramAlphabet];
  uint8_t bigram[kNgramAlphabet * kNgramAlphabet];
  uint8_t trigram[kNgramAlphabet * kNgramAlphabet * kNgramAlphabet];
  uint8_t fold[256];
  uint8_t unfold[256];
};
SpellTables gSpell;

enum PuncListIndex { kBeforeWord, kAfterWord, kBeforeNumber, kAfterNumber };

// Paired by index with kTypeBits below. The file must name the keywords in this same order, since
// ReadSymbolTypes expects them one by one; a new type needs an entry at the same place in both
// arrays.
const char* const kTypeKeywords[20] = {
    "knownsymbols", "wordstart",     "wordend",        "wordmiddle",     "mustbeword",     "numberstart",
    "numberend",    "numbermiddle",  "mustbenumber",   "wordseparator",  "hyphenator",     "styleindicator",
    "widthindicator", "couldbegraphic", "uppercase",   "lowercase",      "okbeforeword",   "okafterword",
    "okbeforenumber", "okafternumber"};
const uint32_t kTypeBits[20] = {kSymKnown,          kSymWordStart,      kSymWordEnd,       kSymWordMiddle,
                                kSymMustBeWord,     kSymNumberStart,    kSymNumberEnd,     kSymNumberMiddle,
                                kSymMustBeNumber,   kSymWordSeparator,  kSymHyphenator,    kSymStyleIndicator,
                                kSymWidthIndicator, kSymCouldBeGraphic, kSymUppercase,     kSymLowercase,
                                kSymOkBeforeWord,   kSymOkAfterWord,    kSymOkBeforeNumber, kSymOkAfterNumber};

bool ExpectKeyword(FILE* file, const char* keyword) {
  char word[32];
  quenz::ReadWord(file, word, sizeof word);
  return std::strcmp(word, keyword) == 0;
}

// The word is a plain list of characters, each of which gains the bit. Bits are added to those
// already there, so a character can hold several types. The cast keeps codes above 127 from
// becoming negative indices.
void MarkSymbolType(const char* word, uint32_t bit) {
  for (const char* p = word; *p; ++p) gSpell.types[uint8_t(*p)] |= bit;
}

bool ReadSymbolTypes(FILE* file) {
  std::memset(gSpell.types, 0, sizeof gSpell.types);
  if (!ExpectKeyword(file, "SymbolTypesStart")) return false;
  for (int t = 0; t < 20; ++t) {
    if (!ExpectKeyword(file, kTypeKeywords[t])) return false;
    char word[256];
    if (quenz::ReadWord(file, word, sizeof word) == 0) return false;
    MarkSymbolType(word, kTypeBits[t]);
  }
  // The two derived bits need all the lists read first. A digit listed under numberstart but not
  // wordstart does not get kSymCannotStart, while a character listed under none of the four start
  // and end types gets both bits.
  for (int c = 0; c < 256; ++c) {
    uint32_t& v = gSpell.types[c];
    if (!(v & (kSymWordStart | kSymNumberStart))) v |= kSymCannotStart;
    if (!(v & (kSymWordEnd | kSymNumberEnd))) v |= kSymCannotEnd;
  }
  return ExpectKeyword(file, "SymbolTypesEnd");
}

// Only the first three characters count, though an entry may hold five. Sorting and FindPunc must
// share this comparison, or the binary search would miss entries.
int ComparePuncString(const char* a, const char* b) { return std::strncmp(a, b, 3); }

void SortPuncList(PuncList& list) {
  std::stable_sort(&list.strings[0], &list.strings[list.count],
                   [](const PuncString& a, const PuncString& b) { return ComparePuncString(a.s, b.s) < 0; });
}

// Reads strings into the list until the closing keyword; true when it was met, false at the end of
// the file (the list keeps what was read).
bool ReadPuncList(FILE* file, PuncList& list, const char* closing) {
  list.count = 0;
  for (;;) {
    char word[32];
    if (quenz::ReadWord(file, word, sizeof word) == 0) return false;
    // Tested before the length check, because the closing keywords are themselves longer than an
    // entry may be: "afterword" has nine characters against a limit of five.
    if (std::strcmp(word, closing) == 0) return true;
    QZ_CHECK(std::strlen(word) <= size_t(kPuncMaxChars) && list.count < kPuncMaxStrings);
    std::strcpy(list.strings[list.count++].s, word);
  }
}

template <int N>
bool ReadSegmentList(FILE* file, SegmentString (&list)[N], int32_t& count, const char* closing) {
  count = 0;
  for (;;) {
    char word[32];
    if (quenz::ReadWord(file, word, sizeof word) == 0) return false;
    if (std::strcmp(word, closing) == 0) return true;
    // An entry too long, or one more than the array holds, stops the engine instead of being cut
    // or dropped.
    QZ_CHECK(std::strlen(word) <= size_t(kUnsafeMaxChars) && count < N);
    // Clears the whole entry so that the bytes behind a short string are zero and not left from an
    // earlier load.
    std::memset(list[count].s, 0, kUnsafeEntryBytes);
    std::strcpy(list[count++].s, word);
  }
}

template <int N>
void SortSegmentList(SegmentString (&list)[N], int32_t count) {
  // With at most three characters per entry, comparing three compares the whole string.
  std::stable_sort(&list[0], &list[count],
                   [](const SegmentString& a, const SegmentString& b) { return std::strncmp(a.s, b.s, 3) < 0; });
}

bool ReadCosts(FILE* file) {
  if (!ExpectKeyword(file, "DictionaryCostsStart")) return false;
  static const char* const kFormats[kSpellingCostCount] = {
      " tgramtowordfreq_len3 %d", " tgramtowordfreq_len4 %d", " tgramtowordfreq_per1 %d", " notindictcost %d",
      " wierdtgramcharcost %d",   " ucifornonucicost %d",     " blockcapscost %d",        " twoletterwordcost %d",
      " wordtoolongcost %d",      " inuserdictcost %d",       " wierdcost %d",            " wierdperlencost %d",
      " nodictwordcost %d",       " nodictwordperlencost %d", " numbercost %d",           " numberperlencost %d",
      " numberperlensqcostx10 %d", " wordseparatorcost %d",   " apostropheesscost %d",    " knownpuncper1cost %d",
      " unknownpuncper1cost %d",  " badpuncper1cost %d"};
  // The fields of SpellingCosts are filled as a run of 22 integers, so their declared order must
  // match kFormats exactly. Moving a field without its format would put values under the wrong
  // names without any error.
  int32_t* values = &gSpell.costs.tgramtowordfreq_len3;
  for (int i = 0; i < kSpellingCostCount; ++i)
    if (quenz::ScanFileValue(file, kFormats[i], &values[i]) != 1) return false;
  const SpellingCosts& c = gSpell.costs;
  // Offsets relative to notindictcost: index 0 is for tgramtowordfreq_len3, index 1 for
  // tgramtowordfreq_len4, and each later index adds one more tgramtowordfreq_per1. Index 4, for
  // instance, is len4 + 3 * per1 - notindictcost; k = 27 fills index 28, the last of the 29.
  gSpell.frequencyOffsets[0] = c.tgramtowordfreq_len3 - c.notindictcost;
  gSpell.frequencyOffsets[1] = c.tgramtowordfreq_len4 - c.notindictcost;
  for (int k = 1; k <= 27; ++k)
    gSpell.frequencyOffsets[k + 1] = c.tgramtowordfreq_len4 + k * c.tgramtowordfreq_per1 - c.notindictcost;
  return ExpectKeyword(file, "DictionaryCostsEnd");
}

// Reads pairs of a single character and its cost. The end of the file closes the section just as
// the keyword does, but a character without a number fails it.
bool ReadLoneCosts(FILE* file) {
  if (!ExpectKeyword(file, "LoneCostsStart")) return false;
  for (;;) {
    char word[32];
    if (quenz::ReadWord(file, word, sizeof word) == 0) break;
    if (std::strcmp(word, "LoneCostsEnd") == 0) break;
    int32_t value = 0;
    if (quenz::ScanFileValue(file, " %d", &value) != 1) return false;
    QZ_CHECK(std::strlen(word) == 1);
    // Costs are kept in one byte, so only the low eight bits survive: 300 would be stored as 44.
    gSpell.lone[uint8_t(word[0])] = uint8_t(value & 0xFF);
  }
  // Every known symbol must have a nonzero lone cost, otherwise the engine stops. This relies on
  // the symbol types having been read before.
  for (int c = 0; c < 256; ++c) QZ_CHECK(!(gSpell.types[c] & kSymKnown) || gSpell.lone[c] != 0);
  return true;
}

bool ReadUnsafeSegments(FILE* file) {
  if (!ExpectKeyword(file, "UnsafeStringSegStart") || !ExpectKeyword(file, "unsafesegs")) return false;
  // Cleared here because the second list is read only when the first met its closing keyword. If
  // the file ends inside either list, what was read is kept and the section still succeeds.
  gSpell.unsafeInGoodCount = 0;
  if (ReadSegmentList(file, gSpell.unsafe, gSpell.unsafeCount, "unsafeingoodword"))
    ReadSegmentList(file, gSpell.unsafeInGood, gSpell.unsafeInGoodCount, "UnsafeStringSegsEnd");
  SortSegmentList(gSpell.unsafe, gSpell.unsafeCount);
  SortSegmentList(gSpell.unsafeInGood, gSpell.unsafeInGoodCount);
  return true;
}

// Takes the capital first and the small letter second: fold leads from capital to small, unfold
// from small to capital.
void AddCasePair(const char* pair) {
  QZ_CHECK(pair[0] && pair[1] && !pair[2]);
  gSpell.fold[uint8_t(pair[0])] = uint8_t(pair[1]);
  gSpell.unfold[uint8_t(pair[1])] = uint8_t(pair[0]);
}

bool ReadExactly(FILE* file, void* target, size_t bytes) { return std::fread(target, 1, bytes, file) == bytes; }

// The buffer limits a skip to four bytes. The callers pass a remainder of division by four, so at
// most three.
bool SkipExactly(FILE* file, size_t bytes) {
  uint8_t spare[4];
  return ReadExactly(file, spare, bytes);
}

}  // namespace

// Each list's closing keyword is also the heading of the next, so only "beforeword" is expected up
// front. Counts are zeroed first, so if the file ends early the lists not reached stay empty; the
// section then still returns true.
bool ReadPunctuationSection(FILE* file) {
  if (!ExpectKeyword(file, "PuncStringsStart") || !ExpectKeyword(file, "beforeword")) return false;
  for (PuncList& list : gSpell.punc) list.count = 0;
  const char* closing[4] = {"afterword", "beforenumber", "afternumber", "PuncStringsEnd"};
  for (int i = 0; i < 4; ++i)
    if (!ReadPuncList(file, gSpell.punc[i], closing[i])) break;
  for (PuncList& list : gSpell.punc) SortPuncList(list);
  return true;
}

void InitCaseMaps() {
  // Each code starts out mapped to itself, so characters without a pair pass through both maps
  // unchanged.
  for (int c = 0; c < 256; ++c) gSpell.fold[c] = gSpell.unfold[c] = uint8_t(c);
  char pair[3] = {0, 0, 0};
  auto add = [&](int capital, int small) {
    pair[0] = char(capital);
    pair[1] = char(small);
    AddCasePair(pair);
  };
  for (int c = 'A'; c <= 'Z'; ++c) add(c, c + 32);
  // In ISO 8859-1 capitals and small letters lie 32 apart here too. Code 215, the multiplication
  // sign, is left out between the two ranges, as is 223, which has no capital there.
  for (int c = 192; c <= 214; ++c) add(c, c + 32);
  for (int c = 216; c <= 222; ++c) add(c, c + 32);
  // These two pairs are neighbouring codes, not 32 apart, and so are added singly.
  add(129, 130);
  add(133, 134);
}

// The chain stops at the first section that fails. Its order is that of the file, and the lone
// costs also need the symbol types.
bool ReadLangData(FILE* file) {
  return ReadSymbolTypes(file) && ReadPunctuationSection(file) && ReadCosts(file) && ReadLoneCosts(file) &&
         ReadUnsafeSegments(file);
}

bool ReadLetterNgrams(FILE* file) {
  uint8_t head[4];
  if (!ReadExactly(file, head, 4)) return false;
  // Built byte by byte, lowest first, so the result does not depend on the machine's byte order.
  int32_t size = int32_t(uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24);
  uint8_t unused[256];
  if (!ReadExactly(file, unused, sizeof unused) || !ReadExactly(file, gSpell.letterMap, 256)) return false;
  QZ_CHECK(size == kNgramAlphabet);
  QZ_CHECK(size * size == kNgramAlphabet * kNgramAlphabet);
  QZ_CHECK(size * size * size == kNgramAlphabet * kNgramAlphabet * kNgramAlphabet);
  // An index must lie below 27 or be kNoLetter. The cost getters do no range check, so a larger
  // value let in here would read outside the tables.
  for (uint8_t index : gSpell.letterMap)
    if (index >= kNgramAlphabet && index != kNoLetter) return false;
  // A short file is refused here rather than read as zero costs.
  return ReadExactly(file, gSpell.unigram, sizeof gSpell.unigram) && SkipExactly(file, sizeof gSpell.unigram % 4) &&
         ReadExactly(file, gSpell.bigram, sizeof gSpell.bigram) && SkipExactly(file, sizeof gSpell.bigram % 4) &&
         ReadExactly(file, gSpell.trigram, sizeof gSpell.trigram) && SkipExactly(file, sizeof gSpell.trigram % 4);
}

const char* InitSpelling(const char* language) {
  InitCaseMaps();
  FILE* file = quenz::OpenFileIfNamed(quenz::GetLangDataPath(language), "r");
  if (!file) return "Xspllinit";
  bool ok = ReadLangData(file);
  // Closed before the result is looked at, so a failed read does not leave the file open.
  std::fclose(file);
  if (!ok) return "Xspllinit";
  // Opened as binary, since text mode could alter bytes of the tables on Windows.
  file = quenz::OpenFileIfNamed(quenz::GetSyllablePath(language), "rb");
  if (!file) return "Xspllinit";
  ok = ReadLetterNgrams(file);
  std::fclose(file);
  if (!ok) return "Xspllinit";
  return LoadUserDict();
}

// Nothing to release here: the tables are static arrays and InitSpelling closes its files itself.
void FreeSpelling() {}

uint32_t GetSymbolTypes(uint8_t c) { return gSpell.types[c]; }
#define SPELL_TYPE_TEST(name, bit) \
  int name(uint8_t c) { return (gSpell.types[c] & (bit)) ? 1 : 0; }
SPELL_TYPE_TEST(IsHyphenator, kSymHyphenator)
SPELL_TYPE_TEST(IsMustBeNumberChar, kSymMustBeNumber)
SPELL_TYPE_TEST(IsMustBeWordChar, kSymMustBeWord)
SPELL_TYPE_TEST(IsWordStartChar, kSymWordStart)
SPELL_TYPE_TEST(IsWordEndChar, kSymWordEnd)
SPELL_TYPE_TEST(IsWordMiddleChar, kSymWordMiddle)
SPELL_TYPE_TEST(IsNumberStartChar, kSymNumberStart)
SPELL_TYPE_TEST(IsNumberEndChar, kSymNumberEnd)
SPELL_TYPE_TEST(IsNumberMiddleChar, kSymNumberMiddle)
SPELL_TYPE_TEST(IsStyleIndicator, kSymStyleIndicator)
SPELL_TYPE_TEST(IsWidthIndicator, kSymWidthIndicator)
SPELL_TYPE_TEST(IsCouldBeGraphicChar, kSymCouldBeGraphic)
SPELL_TYPE_TEST(IsUppercaseChar, kSymUppercase)
SPELL_TYPE_TEST(IsLowercaseChar, kSymLowercase)
SPELL_TYPE_TEST(IsOkBeforeWordChar, kSymOkBeforeWord)
SPELL_TYPE_TEST(IsOkAfterWordChar, kSymOkAfterWord)
#undef SPELL_TYPE_TEST

uint8_t FoldCase(uint8_t c) { return gSpell.fold[c]; }
uint8_t UnfoldCase(uint8_t c) { return gSpell.unfold[c]; }

// Entry i starts at i * kUnsafeEntryBytes from the returned pointer, which points into the static
// table and must not be freed. Only the first count entries are valid.
const char* GetUnsafeSegments(int32_t& count) {
  count = gSpell.unsafeCount;
  return gSpell.unsafe[0].s;
}
const char* GetUnsafeInGoodWordSegments(int32_t& count) {
  count = gSpell.unsafeInGoodCount;
  return gSpell.unsafeInGood[0].s;
}

namespace {
// Binary search over a list sorted by SortPuncList. A text of more than three characters matches
// on its first three alone, and an empty list starts with hi = -1 and so finds nothing.
bool FindPunc(const PuncList& list, const char* text) {
  if (!text[0]) return true;
  int32_t lo = 0, hi = list.count - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int d = ComparePuncString(text, list.strings[mid].s);
    if (d == 0) return true;
    if (d < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return false;
}
}  // namespace

bool IsKnownPuncBefore(const char* text, bool forWord) {
  return FindPunc(gSpell.punc[forWord ? kBeforeWord : kBeforeNumber], text);
}
bool IsKnownPuncAfter(const char* text, bool forWord) {
  return FindPunc(gSpell.punc[forWord ? kAfterWord : kAfterNumber], text);
}

const SpellingCosts& GetSpellingCosts() { return gSpell.costs; }
const int32_t* GetWordFrequencyOffsets() { return gSpell.frequencyOffsets; }
uint8_t GetLoneCost(uint8_t c) { return gSpell.lone[c]; }
uint8_t GetLetterIndex(uint8_t c) { return gSpell.letterMap[c]; }
// The indices must come from GetLetterIndex with kNoLetter (255) ruled out by the caller; there is
// no check here.
uint8_t GetUnigramCost(int32_t a) { return gSpell.unigram[a]; }
uint8_t GetBigramCost(int32_t a, int32_t b) { return gSpell.bigram[a * kNgramAlphabet + b]; }
uint8_t GetTrigramCost(int32_t a, int32_t b, int32_t c) {
  // The table is laid out with the last letter running fastest: letters 1, 2, 3 give (1 * 27 + 2)
  // * 27 + 3 = 786.
  return gSpell.trigram[(a * kNgramAlphabet + b) * kNgramAlphabet + c];
}
