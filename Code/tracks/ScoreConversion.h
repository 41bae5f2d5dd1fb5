// The walk that turns score staves into tracks: each chosen stave becomes a track (or, for one
// handwritten bar, a staff of one track), every note and rest an event of its voice, the items
// between them travel with the events, gaps are filled with rests and bar lines become the
// per-bar codes of the layout.
#pragma once

#include "tracks/RescoreStaves.h"

#include <cstdint>
#include <vector>

struct PageData;

// What the rescore keeps of the source: its first stream, its page size and the margins its staves
// leave (all in tenths of a millimetre). The new page keeps the top margin, so the title and the
// other page texts taken from the first stream stay above the music.
struct SavedScoreSource {
    std::vector<uint8_t> firstStream;
    int32_t pageWidth = 0, pageHeight = 0;
    int32_t top = 0, left = 0, bottom = 0, right = 0;
};

// Converts the rows with chosen voices. barLineCodes holds kBarLineSlots codes; barIndex is the
// bar the walk reached. True when every row got a fitted time signature (or there are no rows).
bool convertScoreToTracks(uint8_t* const* streams, const int32_t* streamLengths, const RescoreRow* rows,
                          int32_t rowCount, int32_t* barLineCodes, int32_t& barIndex, SavedScoreSource* savedSource,
                          const PageData* pageData, bool oneTrack, int32_t timeSigNumerator, int32_t timeSigExponent,
                          bool fitTimeSignatures, bool fitFlag, bool barMode);
