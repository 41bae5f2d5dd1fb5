// The payload records of interpretation items, by item kind, as the score file keeps them; kinds
// 14 to 17 carry the symbol payloads of clefs, time and key signatures and barlines.
#pragma once

#include "handwriting/input/InkRecords.h"

#include <cstddef>
#include <cstdint>

struct HeadPayload {         // kinds 1, 2, 27, 28
    uint8_t bytes[3] = {};
    InkRect rect;
};
struct StemPayload {         // kind 3
    uint8_t bytes[4] = {};
    InkRect rect;
};
struct MarkPayload {         // kinds 6, 7, 8 (one byte, the type) and 11 (three bytes)
    uint8_t bytes[3] = {};
    InkRect rect;
};
struct DotPayload {          // kind 9
    InkRect rect;
};
struct RestPayload {         // kinds 10, 51 to 58
    uint8_t kind = 0;
    int32_t value = 0;
    InkRect rect;
};
struct HairpinPayload {      // kind 12
    uint8_t kind = 0;
    InkRect lines[2];
};
struct ArcPayload {          // kinds 13, 22, 23
    uint8_t kind = 0;
    InkPoint points[3];
    InkRect rect;
};

// The size of an item kind's payload record; 0 for kinds without one.
std::size_t interpPayloadSize(uint8_t kind);
