#include "handwriting/input/InkParts.h"

#include "handwriting/input/InkDocument.h"

CTrack Tracks[kMaxParts];
int32_t partCount = 0;
int32_t currentPart = -1;

int32_t resolvePart(int32_t part)
{
    if (part == kCurrentPart)
        part = currentPart;
    if (part < 0 || part >= partCount || part >= kMaxParts)
        return -1;
    return part;
}

CTrack* partAt(int32_t part)
{
    part = resolvePart(part);
    return part < 0 ? nullptr : &Tracks[part];
}

void resetInkParts()
{
    for (CTrack& t : Tracks) {
        freeBarList(t.firstBar);
        t = CTrack{};
    }
    partCount = 0;
    currentPart = -1;
}
