// The engine text reader's letter classifier: the image of one character cell against the letter
// references, very-fast, fast and main patterns in turn, giving up to ten candidate characters with
// their costs; and the twelve style scores of a read word.
#pragma once
#include <cstdint>

constexpr int32_t kMaxCharImageWidth = 100;
constexpr int32_t kMaxCharImageHeight = 80;
constexpr int32_t kMaxCharCandidates = 10;
constexpr int32_t kClassifierListCapacity = 2500;  // matches kept per stage at most
constexpr int32_t kStyleFlagCount = 12;

struct CharCandidateList {
  int32_t box[4];  // top, bottom, left, right of the cell (y grows downwards)
  int32_t count;
  int32_t matchCost[kMaxCharCandidates];
  int32_t fitCost[kMaxCharCandidates];
  int32_t bias[kMaxCharCandidates];
  uint8_t code[kMaxCharCandidates];
  uint32_t styleFlags[kMaxCharCandidates];
  int32_t inkLevel;
  int32_t cellKey;
};

// image: width x height bytes, rows of width bytes, 1 ink and 0 background.
CharCandidateList* ClassifyCharImage(CharCandidateList* list, const uint8_t* image, int32_t width, int32_t height);
void ComputeCharFeatures(uint8_t main[96], uint8_t fast[40], uint8_t veryFast[12], const uint8_t* image, int32_t width,
                         int32_t height);
uint8_t AspectByte(int32_t width, int32_t height);
int32_t ImageInkLevel(const uint8_t* image, int32_t width, int32_t height);
void RemoveCandidate(CharCandidateList* list, int32_t i);

bool WithinVeryFastCutoff(int32_t distance, int32_t pattern);
bool WithinFastCutoff(int32_t distance, int32_t pattern);
// The main stage's pass: the scaled cost of the distance less the pattern's bias is at most 20000.
bool WithinMainCutoff(int32_t distance, int32_t pattern);

// A word of cellCount cells between cuts[0] .. cuts[cellCount] (cut indexes of the line) with its
// text: twelve style scores, 0 to 32767.
void ComputeWordStyleScores(const int16_t* cuts, int32_t cellCount, const char* text, int16_t scores[12]);

// The symbol types of the reader's character set that the classifier and the position estimate
// ask about: the loaded spelling data's types, unless a test installs its own (null restores them).
using CharTypeTest = bool (*)(uint8_t code);
void SetLetterCharTypeTests(CharTypeTest isStyleIndicator, CharTypeTest couldBeGraphic);
bool IsLetterStyleIndicator(uint8_t code);
bool IsLetterCouldBeGraphic(uint8_t code);

// How many matches each stage appended at the last call (what the tests look at).
struct ClassifierStageCounts {
  int32_t veryFast, fast, main;
};
ClassifierStageCounts LastClassifierStageCounts();
