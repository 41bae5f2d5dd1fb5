// The slur-or-tie and straight-line-or-hairpin candidates of a stave group: what the slur stage,
// the engine and handwriting converters fill and what attached marks of notes and symbols link to.
#pragma once

#include <cstdint>

constexpr int32_t kCurveCandidateSlots = 528;
constexpr int32_t kMaxCurveCandidates = 512;   // producers add only while the count is below this
constexpr int32_t kLineCandidateSlots = 784;
constexpr int32_t kMaxLineCandidates = 768;

constexpr uint8_t kDroppedCurve = 255;         // apex position of a deleted curve, skipped by every reader
constexpr uint8_t kApexAboveChord = 0x80;      // apex height: the apex lies above the chord
constexpr uint8_t kLineConsumed = 0x01;        // line flags: merged, a hairpin's partner, or attached

struct TCurveCandidate {
    int16_t x1, y1;        // left end, pixels of the page being read
    int16_t x2, y2;        // right end
    uint8_t apexPosition;  // along the chord in 127ths of x2 - x1
    uint8_t apexHeight;    // bits 0-6: off the chord's midpoint in 127ths of its length
};

struct TLineCandidate {
    int16_t x1, y1;
    int16_t x2, y2;
    int32_t referenceY;    // 0 until attached as a hairpin: then its stave's middle
    uint8_t opening;       // a finished hairpin: half its opening in pixels
    uint8_t flags;
};

inline bool IsDroppedCurve(const TCurveCandidate& c) { return c.apexPosition == kDroppedCurve; }
