// Tests on pairs of note candidates that several stages share (one stem, how two heads relate through
// their stems), whether a stem end reaches into a rectangle, and the slant tables of the stem-end
// measurement.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

bool HeadsOnOneStem(const TNoteCandidate* candidates, const TStaveRecord* staves, int32_t staveCount,
                    int32_t firstStave, int32_t i, int32_t j);
// 0 unrelated, 1 aligned stems, 2 one shared stem (3 when j is not left of i).
int32_t ClassifyHeadPair(const TNoteCandidate* candidates, const TStaveRecord* staves, int32_t staveCount,
                         int32_t firstStave, int32_t i, int32_t j);
bool StemEndInBox(const TNoteCandidate* candidates, int32_t count, int32_t left, int32_t top, int32_t right,
                  int32_t bottom, int32_t kindMargin, bool beamedOnly);

constexpr int32_t kStemSlants = 23;        // -44 to +44 degrees in steps of 4
constexpr int32_t kSlantSteps = 14;
constexpr int32_t kSteepSlants = 4;        // 38, 46, 54, 62 degrees
constexpr int32_t kSteepSteps = 7;

struct StemSlant {
    double radians;
    int32_t slope;                         // 4096 x tan, truncated
    double dx[kSlantSteps], dy[kSlantSteps];
};
struct SteepSlant {
    double dx[kSteepSteps], dxAgain[kSteepSteps], dy[kSteepSteps], dyNegated[kSteepSteps];
};
extern StemSlant StemSlantTable[kStemSlants];
extern SteepSlant SteepSlantTable[kSteepSlants];
void InitSlantTables();

// The two row extents of a candidate's stem-end lines live in its stage words.
inline int16_t StemEndLinesTop(const TNoteCandidate& c) { return c.stageWord1; }
inline int16_t StemEndLinesBottom(const TNoteCandidate& c) { return c.stageWord2; }
