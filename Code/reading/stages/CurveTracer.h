// The geometry every reader of a curve candidate shares (its apex, its cubic form), the store of
// traced paths, and the column tracer that follows a thin stroke of the stave strip from a seed
// pixel and samples its centre line.
#pragma once

#include "reading/stages/CurveLineCandidates.h"
#include "reading/task/StaveRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t kMaxPathSamples = 500;
constexpr int32_t kMaxTracedPaths = 8;
constexpr int32_t kSamplesPerStep = 4;   // samples are 4 column steps apart

struct TTracedPath {
    int32_t y[kMaxPathSamples];
    uint8_t thick[kMaxPathSamples];
    uint8_t onLine[kMaxPathSamples];
    int32_t count;          // samples
    int32_t offLineCount;   // samples up to the last one not on a staff line
};

struct TTracedPathSet {
    TTracedPath paths[kMaxTracedPaths];
    int32_t last = -1;      // index of the last path, -1 when empty
};

struct CurveApex {
    int32_t x, y;
};
// The apex of a curve record from its position and height bytes.
CurveApex CurveApexOf(const TCurveCandidate& c);

// Fills table (256 values) with the heights of the cubic through the ends and the apex at columns
// x1 + k * s; answers s (at least 1). stepW is the page step W.
int32_t SampleCurveCubic(int32_t x1, int32_t y1, int32_t apexX, int32_t apexY, int32_t x2, int32_t y2, int16_t* table,
                         int32_t stepW);
// The cubic's height where it first reaches x, walked in 1/steps.
int32_t CurveYAtX(int32_t x1, int32_t y1, int32_t apexX, int32_t apexY, int32_t x2, int32_t y2, int32_t x, int32_t steps);
// How far a sampled path strays from a cubic through its ends pushed out at sample index; 100
// when it cannot be measured.
int32_t CurveFitError(const int32_t* samples, const uint8_t* thick, int32_t count, int32_t index, int32_t resolution);

// Where the tracer may go and what it marks. The visited map covers rows firstRow..endRow.
struct TraceArea {
    const uint8_t* strip = nullptr;
    int64_t stride = 0;
    int32_t width = 0;
    int32_t firstRow = 0, endRow = 0;
    int32_t bandTop = 0, bandBottom = 0;   // the stave band widened by W
    const TStaveRecord* staves = nullptr;
    int32_t staveCount = 0, stave = 0;
};

// The row of line j (0 the top line) of stave n at column x.
int32_t StaffLineRow(const TStaveRecord* staves, int32_t count, int32_t n, int32_t j, int32_t x);

class ColumnTracer {
public:
    // False when the visited map could not be had.
    bool Begin(const TraceArea& area);
    // The visited map and the ink are read some million times a page: both are inline.
    bool TestVisitedBit(int32_t x, int32_t row) const
    {
        if (x <= 0 || x >= area_.width || visited_.empty())
            return false;
        return (visited_[size_t(RowIndex(row) * area_.stride + x / 8)] >> (x & 7)) & 1;
    }
    void SetVisitedBit(int32_t x, int32_t row)
    {
        if (x <= 0 || x >= area_.width || visited_.empty())
            return;
        visited_[size_t(RowIndex(row) * area_.stride + x / 8)] |= uint8_t(1u << (x & 7));
    }
    // Empties paths and traces from the seed in the direction of d (-h leftward, +h rightward).
    // Again: the seed's stroke was traced already and is measured afresh, so pixels it visited
    // before do not end the trace.
    void TraceFromSeed(TTracedPathSet& paths, int32_t seedX, int32_t seedY, int32_t d, bool again = false);
    // Whether (x, row) is ink.
    bool Ink(int32_t x, int32_t row) const
    {
        ++probes_;
        if (x < 0 || x >= area_.width || row < area_.firstRow || row > area_.endRow || !area_.strip)
            return false;
        return (area_.strip[row * area_.stride + x / 8] >> (x & 7)) & 1;
    }
    const TraceArea& Area() const { return area_; }
    // Pixels probed since Begin: the work count of the slow-seed rule.
    int64_t Probes() const { return probes_; }

private:
    struct State {
        int32_t path, x, top, bottom, tall, onLineRun, slope, visited;
    };
    void TraceColumns(State s, bool branch);
    // Follows one run at the state's column; false ends the path.
    bool FollowRun(State& s, int32_t top, int32_t bottom, bool firstOfBranch);
    int32_t RowIndex(int32_t row) const { return std::clamp(row, area_.firstRow, area_.endRow) - area_.firstRow; }
    // A stroke measured again leaves the map as its first trace left it, so the seeds after it
    // are skipped or traced as before.
    void Mark(int32_t x, int32_t row)
    {
        if (!again_)
            SetVisitedBit(x, row);
    }

    TraceArea area_;
    std::vector<uint8_t> visited_;
    TTracedPathSet* paths_ = nullptr;
    int32_t seedX_ = 0, d_ = 1, u_ = 1;
    bool again_ = false;
    mutable int64_t probes_ = 0;
};
