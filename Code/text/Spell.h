// The engine text reader's spelling data for one language: the symbol types of every 8-bit
// character, the punctuation lists, the named cost constants, the cost of a character standing
// alone, the unsafe string segments, the letter n-grams and the case maps. Loaded when the reader
// starts ("langdata.txt" and "sylngram.bin" of the language, then the user dictionary).
#pragma once
#include <cstdint>
#include <cstdio>

// Symbol-type bits of a character.
enum : uint32_t {
  kSymKnown = 0x40000000,
  kSymWordStart = 0x1,
  kSymWordEnd = 0x2,
  kSymWordMiddle = 0x4,
  kSymNumberStart = 0x8,
  kSymNumberEnd = 0x10,
  kSymNumberMiddle = 0x20,
  kSymMustBeWord = 0x100,
  kSymMustBeNumber = 0x200,
  kSymWordSeparator = 0x400,
  kSymHyphenator = 0x800,
  kSymStyleIndicator = 0x1000,
  kSymWidthIndicator = 0x2000,
  kSymCannotStart = 0x4000,  // derived: neither word start nor number start
  kSymCannotEnd = 0x8000,    // derived: neither word end nor number end
  kSymCouldBeGraphic = 0x10000,
  kSymUppercase = 0x20000,
  kSymLowercase = 0x40000,
  kSymOkBeforeWord = 0x80000,
  kSymOkAfterWord = 0x100000,
  kSymOkBeforeNumber = 0x200000,
  kSymOkAfterNumber = 0x400000,
};

// The reader's own 8-bit codes beside ISO 8859-1.
constexpr uint8_t kCharSharp = 135;
constexpr uint8_t kCharFlat = 136;
constexpr uint8_t kCharApostrophe = 145;
constexpr uint8_t kCharLigatureFi = 158;
constexpr uint8_t kCharLigatureFl = 159;

constexpr int32_t kNgramAlphabet = 27;
constexpr uint8_t kNoLetter = 255;
constexpr int32_t kLetterNgramFileBytes = 20962;
constexpr int32_t kUnsafeEntryBytes = 5;

// The cost constants, in the order the language data names them.
struct SpellingCosts {
  int32_t tgramtowordfreq_len3, tgramtowordfreq_len4, tgramtowordfreq_per1, notindictcost;
  int32_t wierdtgramcharcost, ucifornonucicost, blockcapscost, twoletterwordcost, wordtoolongcost;
  int32_t inuserdictcost, wierdcost, wierdperlencost, nodictwordcost, nodictwordperlencost;
  int32_t numbercost, numberperlencost, numberperlensqcostx10, wordseparatorcost, apostropheesscost;
  int32_t knownpuncper1cost, unknownpuncper1cost, badpuncper1cost;
};
constexpr int32_t kSpellingCostCount = 22;
constexpr int32_t kWordFrequencyOffsets = 29;

// Null on success, "Xspllinit" when a file is missing, short or fails a check, else the user
// dictionary's key. Data the format forbids (overlong or too many strings, a wrong alphabet size)
// stops the engine.
const char* InitSpelling(const char* language);
void FreeSpelling();
// The steps, open to the tests: each reads one file already opened; false when a section fails.
void InitCaseMaps();
bool ReadLangData(FILE* file);
bool ReadLetterNgrams(FILE* file);
bool ReadPunctuationSection(FILE* file);  // the punctuation lists alone

uint32_t GetSymbolTypes(uint8_t c);
int IsHyphenator(uint8_t c);
int IsMustBeNumberChar(uint8_t c);
int IsMustBeWordChar(uint8_t c);
int IsWordStartChar(uint8_t c);
int IsWordEndChar(uint8_t c);
int IsWordMiddleChar(uint8_t c);
int IsNumberStartChar(uint8_t c);
int IsNumberEndChar(uint8_t c);
int IsNumberMiddleChar(uint8_t c);
int IsStyleIndicator(uint8_t c);
int IsWidthIndicator(uint8_t c);
int IsCouldBeGraphicChar(uint8_t c);
int IsUppercaseChar(uint8_t c);
int IsLowercaseChar(uint8_t c);
int IsOkBeforeWordChar(uint8_t c);
int IsOkAfterWordChar(uint8_t c);

uint8_t FoldCase(uint8_t c);
uint8_t UnfoldCase(uint8_t c);

// Entries of 5 bytes: up to three characters and a terminator.
const char* GetUnsafeSegments(int32_t& count);
const char* GetUnsafeInGoodWordSegments(int32_t& count);

// True for an empty text; else whether the text's first three characters name a string of the
// word (forWord) or number list.
bool IsKnownPuncBefore(const char* text, bool forWord);
bool IsKnownPuncAfter(const char* text, bool forWord);

const SpellingCosts& GetSpellingCosts();
const int32_t* GetWordFrequencyOffsets();  // kWordFrequencyOffsets values
uint8_t GetLoneCost(uint8_t c);
uint8_t GetLetterIndex(uint8_t c);  // kNoLetter outside the alphabet
uint8_t GetUnigramCost(int32_t a);
uint8_t GetBigramCost(int32_t a, int32_t b);
uint8_t GetTrigramCost(int32_t a, int32_t b, int32_t c);
