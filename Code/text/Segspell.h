// Scoring a word of the engine's text reader: a run of character cells of one reading of its line,
// each with its candidates. A beam search builds the cheapest plausible texts, the spelling cost
// picks one, and the word gets a word cost (how sure and how word-like) and a width-weighted
// character cost.
#pragma once
#include <cstdint>

struct CharCutList;

constexpr int32_t kWordMaxCells = 31;
constexpr int32_t kWordCutSlots = 34;
constexpr int32_t kBeamCapacity = 100;
constexpr int32_t kBeamEndCost = 1073741823;
constexpr int32_t kEmptyCellWordCost = 14336;

struct SegmentedWord {
  int16_t cuts[kWordCutSlots];  // the word's cuts, first to last (cellCount + 1 used)
  int32_t pathCost;
  int32_t charCost;
  int32_t unused;
  int32_t spellCost;
  int32_t wordCost;
  int32_t cellCount;
  char text[36];
};

// The segments of the line being read, as word scoring and the bad-word search see them: the line
// reader points this at its segment table at start-up, tests at their own.
struct WordSegment {
  int32_t top, bottom, left, right;  // bottom and right exclusive
  int32_t linkValue, gapValue;
};
using WordSegmentSource = WordSegment (*)(int32_t index);
void SetWordSegmentSource(WordSegmentSource source);
WordSegment GetWordSegment(int32_t index);

struct WordBeamEntry {
  char text[32];
  int32_t cost;
};

// Scores cells first .. end - 1 of the cut list (pathCost: the cost of that segmentation); a word
// of more than 31 cells is read over its first 31. Fills every field of word.
void ScoreSegmentedWord(const CharCutList& cutList, int32_t pathCost, int32_t first, int32_t end, int32_t beamWidth,
                        SegmentedWord& word, int32_t mode);
bool IsPlausibleWordShape(const char* text);
void PickBestSpelling(const WordBeamEntry* beam, int32_t count, SegmentedWord& word, int32_t mode);
void ComputeWordCost(const CharCutList& cutList, int32_t first, int32_t end, SegmentedWord& word, int32_t mode);
void ComputeWeightedCharCost(const CharCutList& cutList, int32_t first, int32_t end, SegmentedWord& word);
// The word cost of a certainty c of the readings and a prior e (both clamped to [0.00001, 0.99999]).
int32_t WordCostOf(double c, double e);
void CopyWordCuts(const CharCutList& cutList, int32_t first, int32_t end, SegmentedWord& word);
void GetWordTopString(const CharCutList& cutList, int32_t first, int32_t end, char* text);
int32_t CountUnknownChars(const char* text);
