#include "handwriting/input/InkParts.h"

#include "handwriting/input/InkDocument.h"

int32_t resolvePart(int32_t part)
{
    if (part == kCurrentPart)
        part = TrackModel.currentTrack;
    if (part < 0 || part >= inkPartCount())
        return -1;
    return part;
}

CTrack* partAt(int32_t part)
{
    part = resolvePart(part);
    return part < 0 ? nullptr : &TrackModel.tracks[part];
}

void resetInkParts()
{
    // The ink keeps no side files of its own: those of the tracks stay.
    ResetAllTracks(TrackModel, true);
    TrackModel.currentTrack = -1;
}
