// The digit matcher: reads one character (a digit, the letter "x" or "I") from a box of a 1-bit
// image by tracing the strokes and holes that the character templates describe, and scores the box
// from 0 to 100 against each template. The template table is program-wide, filled once at start-up.
#pragma once

#include "text/BitImage.h"

#include <cstdint>

constexpr int32_t kMaxDigitProbes = 10;
constexpr int32_t kMaxDigitTemplates = 220;
constexpr int32_t kDigitProbeCacheSize = 128;
constexpr int32_t kMaxDigitEdges = 64;

// Bands: hard minimum, hard maximum, soft minimum, soft maximum.
struct TEdgeTest {
    uint8_t closedBand[4];   // percent of entries not open
    uint8_t offsetBand[4];   // sixteenths of the box's width (column lists) or height (row lists)
    int32_t directionClass;  // 0-7
    uint8_t bridgeGaps;
};

// Windows: left, right, top, bottom in sixteenths of the box.
struct TDigitProbe {
    uint8_t startWindow[4], rowWindow[4], columnWindow[4];
    uint8_t minWidth, minHeight;
    int32_t modeA, modeB;
    uint8_t centreWindow[4];
    TEdgeTest upperEdges, lowerEdges, leftEdges, rightEdges;
    uint8_t colour;          // 1 ink, 0 background
    int32_t importance;      // 1 required, 2 minor, 0 or 3 normal
};

struct TDigitTemplate {
    uint8_t character, kind, spare;
    TDigitProbe probes[kMaxDigitProbes];
    int32_t rank, probeCount;
    uint8_t aspectMin[2], aspectMax[2];   // numerator, denominator of width / height
    uint8_t preferred;
};

struct DigitTemplateTable {
    TDigitTemplate records[kMaxDigitTemplates];
    int32_t count = 0;
};
DigitTemplateTable& DigitTemplates();
void ResetDigitTemplates();

struct DigitEdge {
    int32_t position;   // the row or column the entry was found on
    int32_t x, y;       // the edge point
    bool open;
};

// The box is left <= x < right, top <= y < bottom. Scoring stops once the penalty exceeds
// 100 - margin; newBox empties the probe cache first. 0 for a box outside the aspect bounds, a
// failed required probe or a template without probes.
int32_t DigitTemplateScore(const BitImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t templateIndex, int32_t margin, bool newBox);
// The best score over the table; out gets the best template's character and a 0 (empty when none
// was taken).
int32_t BestDigitMatch(const BitImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom, char* out,
                       bool withPreferred, bool onlyX);
// Mean direction in degrees of consecutive edge points (90 points down); false and 0 for fewer than
// two entries.
bool MeanEdgeDirection(const DigitEdge* edges, int32_t count, double* out);
