// The engine text reader's letter references: the "Text" file under the data root's "Learned"
// folder (classes with their line and size models, and the very-fast, fast and main patterns the
// letter classifier walks), loaded once, checked, and offered by index.
#pragma once
#include <cstdint>

constexpr int32_t kLetterClassRecordBytes = 112;
constexpr int32_t kMainRefPatternBytes = 244;
constexpr int32_t kFastRefPatternBytes = 104;
constexpr int32_t kVeryFastRefPatternBytes = 48;
constexpr int32_t kLetterRefsHeaderBytes = 104;  // six counts and the 80-byte name
constexpr int32_t kMainRefFeatures = 96;
constexpr int32_t kFastRefFeatures = 40;
constexpr int32_t kVeryFastRefFeatures = 12;

// One of a class's five predictions: the expected value and spread (1/1024 of the cell's height or
// width) and the mean and spread of the relative angle (1/1024 radian).
struct LetterClassModel {
  int32_t expected;
  int32_t expectedSpread;
  int32_t angleMean;
  int32_t angleSpread;
};

// The layouts of the file's records, which are kept in memory exactly as stored.
struct LetterClassRecord {
  int8_t code;
  uint8_t padding[3];
  LetterClassModel baseline, middleLine, topLine, height, width;
  int32_t firstInkMean, firstInkSpread, secondInkMean, secondInkSpread;
  int32_t unused[3];
};
struct MainRefPattern {
  int32_t unused1[2];
  int8_t code;
  uint8_t padding1[3];
  int32_t unused2[2];
  int32_t bias;
  uint32_t styleFlags;
  uint32_t unusedSet[5];
  uint8_t features[2 * kMainRefFeatures];
  uint8_t allowed;
  uint8_t padding2[3];
};
struct FastRefPattern {
  int32_t first, end;  // its range of main patterns
  int32_t cutoffBase, cutoffSlope;
  int32_t unused;
  uint8_t features[2 * kFastRefFeatures];
  uint8_t allowed;
  uint8_t padding[3];
};
struct VeryFastRefPattern {
  int32_t first, end;  // its range of fast patterns
  int32_t cutoffBase, cutoffSlope;
  int32_t unused;
  uint8_t features[2 * kVeryFastRefFeatures];
  uint8_t allowed;
  uint8_t padding[3];
};
static_assert(sizeof(LetterClassRecord) == kLetterClassRecordBytes);
static_assert(sizeof(MainRefPattern) == kMainRefPatternBytes);
static_assert(sizeof(FastRefPattern) == kFastRefPatternBytes);
static_assert(sizeof(VeryFastRefPattern) == kVeryFastRefPatternBytes);

struct LetterRefsHeader {
  int32_t reserved1;
  int32_t classCount;
  int32_t reserved2;
  int32_t mainCount;
  int32_t fastCount;
  int32_t veryFastCount;
  char name[80];
};

// Engine error keys (null is success).
const char* ReadLetterRefsHeader();
const char* ReadLetterRefsCounts(const char* path);
const char* LoadLetterRefs();
// The same load from a given file (the tests and the trainer's check).
const char* LoadLetterRefsFrom(const char* path);
const char* ReadLetterRefsBody(const char* path);
const char* ReadLetterRefsName(char* dst);  // dst holds at least 80 bytes
void FreeLetterRefs();
bool AreLetterRefsLoaded();
const LetterRefsHeader& GetLetterRefsHeader();
char* GetLetterRefsNameBuffer();

int32_t GetClassCount();
int32_t GetMainPatternCount();
int32_t GetFastPatternCount();
int32_t GetVeryFastPatternCount();

// Per pattern, by index; the caller keeps the index within its table.
int32_t GetVeryFastRangeFirst(int32_t i);
int32_t GetVeryFastRangeEnd(int32_t i);
int32_t GetFastRangeFirst(int32_t i);
int32_t GetFastRangeEnd(int32_t i);
bool IsVeryFastPatternAllowed(int32_t i);
bool IsFastPatternAllowed(int32_t i);
bool IsMainPatternAllowed(int32_t i);
const uint8_t* GetVeryFastFeatures(int32_t i);
const uint8_t* GetFastFeatures(int32_t i);
const uint8_t* GetMainFeatures(int32_t i);
int32_t VeryFastPatternDistance(const uint8_t* features12, int32_t i);
int32_t FastPatternDistance(const uint8_t* features40, int32_t i);
int32_t MainPatternDistance(const uint8_t* features96, int32_t i);
int32_t VeryFastPatternCutoff(int32_t i);
int32_t FastPatternCutoff(int32_t i);
// (base x 1024 + slope x 14000) / 1024, truncated towards zero.
int32_t PatternCutoff(int32_t base, int32_t slope);
uint8_t MainPatternCode(int32_t i);
int32_t MainPatternBias(int32_t i);
uint32_t MainPatternStyleFlags(int32_t i);
int32_t MainPatternBiasedDistance(const uint8_t* features96, int32_t i);

// Per class.
uint8_t ClassCode(int32_t i);  // 0 at or beyond the class count; a negative index stops the engine
int32_t CodeToClass(uint8_t code);
void GetClassBaselineModel(int32_t c, LetterClassModel& model);
void GetClassMiddleLineModel(int32_t c, LetterClassModel& model);
void GetClassTopLineModel(int32_t c, LetterClassModel& model);
void GetClassHeightModel(int32_t c, LetterClassModel& model);
void GetClassWidthModel(int32_t c, LetterClassModel& model);

// Measured (value, weight) pairs for the baseline, middle line, top line, height and width.
struct ShapeMeasure {
  int32_t value;
  int32_t weight;
};
int32_t ShapeFitCost(int32_t c, const ShapeMeasure measures[5]);
void InkFitCost(int32_t inkLevel, int32_t c, uint32_t& out1, uint32_t& out2);

// Recomputes the allowed flags against the engine's character set.
void MarkAllowedPatterns();
