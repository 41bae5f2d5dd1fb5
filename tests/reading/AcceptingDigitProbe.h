// A digit probe for tests that accepts whatever region it traces: windows over the whole box and
// bands that no measurement leaves.
#pragma once

#include "reading/DigitTemplateMatcher.h"

#include <cstring>
#include <initializer_list>

inline TDigitProbe AcceptingDigitProbe(uint8_t colour)
{
    TDigitProbe p{};
    const uint8_t whole[4] = {0, 16, 0, 16};
    for (uint8_t* w : {p.startWindow, p.rowWindow, p.columnWindow, p.centreWindow})
        std::memcpy(w, whole, 4);
    for (TEdgeTest* e : {&p.upperEdges, &p.lowerEdges, &p.leftEdges, &p.rightEdges}) {
        const uint8_t closed[4] = {0, 100, 0, 100}, offset[4] = {0, 16, 0, 16};
        std::memcpy(e->closedBand, closed, 4);
        std::memcpy(e->offsetBand, offset, 4);
    }
    p.colour = colour;
    return p;
}
