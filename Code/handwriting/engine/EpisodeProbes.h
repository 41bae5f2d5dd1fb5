// Probes of pen strokes around a point: the radial probe reports the strokes met on growing squares
// round a centre, the linear probe those met along a segment, each stroke once.
#pragma once
#include "engine/ValueTypes.h"

#include <cstdint>

class TRegionMap;
class TEpisodeRegion;

class TEpisodeProbeRadial
{
public:
    TEpisodeProbeRadial(TRegionMap* map, const TSPoint& centre, int32_t limit);
    virtual ~TEpisodeProbeRadial() = default;
    // The next stroke met (radii 0 .. limit - 1), null at the limit.
    TEpisodeRegion* Next(bool diagonals);
    int32_t limit;

private:
    TRegionMap* m_map;
    TSPoint m_centre;
    int32_t m_radius = 0;
    uint32_t m_mask = 0x3fff0000;
};

class TEpisodeProbeLinear
{
public:
    TEpisodeProbeLinear(TRegionMap* map, const TSPoint& start, const TSPoint& end);
    virtual ~TEpisodeProbeLinear() = default;
    // The next stroke met past the start, null past the end; re-arm bits let a stroke left behind
    // be reported again.
    TEpisodeRegion* Next(uint32_t rearm);

private:
    TRegionMap* m_map;
    double m_endX, m_endY, m_x, m_y, m_dx, m_dy;
    bool m_alongY;
    uint32_t m_mask = 0x3fff0000;
};
