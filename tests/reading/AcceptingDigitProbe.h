// A digit probe for tests that accepts whatever region it traces: windows over the whole box and
// bands that no measurement leaves.
#pragma once

#include "reading/stages/DigitTemplateMatcher.h"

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

// A template of one accepting ink probe that tells boxes apart by their proportions alone
// (width / height from n0 / d0 to n1 / d1), appended to the program-wide table.
inline TDigitTemplate& AddProportionTemplate(char c, uint8_t n0, uint8_t d0, uint8_t n1, uint8_t d1)
{
    TDigitTemplate& t = DigitTemplates().records[DigitTemplates().count++];
    t = TDigitTemplate{};
    t.character = uint8_t(c);
    t.probeCount = 1;
    t.aspectMin[0] = n0, t.aspectMin[1] = d0, t.aspectMax[0] = n1, t.aspectMax[1] = d1;
    t.probes[0] = AcceptingDigitProbe(1);
    return t;
}
