// Beamed groups: the fitted beam line with its limited slope, the stems carried on to it, full beams
// and stubs, and the articulations that wait for their note's stem end; the articulation glyphs.
#pragma once

#include <cstdint>

// Least-squares line y = slope × x + intercept through n points; true when the slope was limited
// or flattened. Any number of points.
bool FitBeamLine(const double* x, const double* y, int n, double& slope, double& intercept, bool mixed,
                 bool keepSlope);
double LineValueAt(double x, double slope, double intercept);

// One group of n stems (page units, y upwards): stem x, default stem end, beam count, direction
// (set: beams below the stem ends), skip and colour per stem; the pending articulations (their x,
// their y, their value). Draws the group and sets n to 0.
void DrawBeamedGroup(const double* x, const double* y, const std::int32_t* beams, const std::uint8_t* down,
                     bool stubsRight, std::int32_t& n, const std::int32_t* colour, const std::uint8_t* skip,
                     std::int32_t* artX, const std::int32_t* artY, const std::int32_t* artValue,
                     std::int32_t& artCount, int beamColour, bool keepSlope);
void DrawBeamSegment(double x1, double y1, double x2, double y2, double thickness);
void DrawScoreParallelogram(double x1, double y1, double x2, double y2, double thickness);
// A value above 255 names one mark by its high byte (1 fermata, 5 staccato, 6 staccatissimo);
// otherwise each low bit is a mark (accent, marcato, tenuto, up-bow, down-bow, harmonic, plus).
void DrawArticulations(int value, double x, double y, bool down);

// The staff walk's queue of one voice slot: stems and articulations waiting for the group's end.
constexpr int BeamSlotCapacity = 1024;
constexpr int BeamSlotCount = 8;   // voices 0-3, then the grace notes of voices 0-3
struct BeamSlot {
    double x[BeamSlotCapacity];
    double y[BeamSlotCapacity];
    std::int32_t beams[BeamSlotCapacity];
    std::int32_t colour[BeamSlotCapacity];
    std::int32_t item[BeamSlotCapacity];
    std::uint8_t skip[BeamSlotCapacity];
    std::uint8_t down[BeamSlotCapacity];
    std::int32_t artX[BeamSlotCapacity];
    std::int32_t artY[BeamSlotCapacity];
    std::int32_t artValue[BeamSlotCapacity];
    std::int32_t count = 0;
    std::int32_t artCount = 0;
    bool newGroup = false;
};
struct BeamQueue {
    BeamSlot slots[BeamSlotCount];
};
// Draws the slot's group (if any) in the beam colour and empties it.
void FlushBeamSlot(BeamSlot& slot, int beamColour, bool keepSlope);
