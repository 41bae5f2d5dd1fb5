// The parts of the handwriting score as the ink reaches them: each part's bar list, the part count
// and the current part. The track model holds the parts; until its table exists this small one
// stands in for it with the fields the ink uses.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstdint>

constexpr int32_t kMaxParts = 64;
// A part index that means the current part.
constexpr int32_t kCurrentPart = 99999;

struct CTrack {
    CInkBar* firstBar = nullptr;
    CInkBar* lastBar = nullptr;
    CInkBar* currentBar = nullptr;
    uint8_t staffCount = 1;
    char16_t name[128] = {};
};

extern CTrack Tracks[kMaxParts];
extern int32_t partCount;
extern int32_t currentPart;

// The part for an index (99999 = the current part); null for none.
CTrack* partAt(int32_t part);
// The index 99999 stands for resolved; -1 when there is no such part.
int32_t resolvePart(int32_t part);
// Frees every part's bars and empties the table.
void resetInkParts();
