// The parts of the handwriting score as the ink reaches them: the track model's tracks, each with
// its bar list, the part count and the current part, resolved from the ink's part indices. The
// bars of a track are freed by the track model (clearing, removing or resetting a track) through
// the bar-list hooks the handwriting layer installs (installHandwritingTrackHooks); the ink itself only frees bars it cuts out of a list.
#pragma once

#include "handwriting/input/InkRecords.h"
#include "tracks/TrackModel.h"

#include <algorithm>
#include <cstdint>

constexpr int32_t kMaxParts = static_cast<int32_t>(kMaxTracks);
// A part index that means the current part.
constexpr int32_t kCurrentPart = kCurrentTrackIndex;

// The number of parts in use, as a signed count for the ink's loops.
inline int32_t inkPartCount()
{
    return static_cast<int32_t>(std::min(TrackModel.trackCount, kMaxTracks));
}

// The part for an index (99999 = the current part); null for none.
CTrack* partAt(int32_t part);
// The index 99999 stands for resolved; -1 when there is no such part.
int32_t resolvePart(int32_t part);
// Empties the track table (a new score, tests): every part's bars freed by the track model, no
// current part.
void resetInkParts();
