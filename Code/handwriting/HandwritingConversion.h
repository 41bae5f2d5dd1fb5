// The handwriting score made into the main score: every part's bars copied into the track model's
// staff arrays, each bar made rhythmically whole on the way (filler rests, multi-bar rests for
// voices that rested, fitted whole-bar rests, time signatures restated after fitted bars), then
// laid out into pages and systems by the track layout.
#pragma once

#include "platform/TChar.h"
#include "tracks/TrackModel.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct CInkBar;
struct InkBarlinePayload;
struct PageData;

constexpr uint32_t kSpareStaffRecords = 256;
constexpr std::size_t kMaxSpannerMarks = 2048;
constexpr int32_t kConversionBarLineSlots = 3072;

// A spanning item met in the copied records: its bytes, where it lies in them and its two vertical
// coordinates in millimetres from the staff's middle line (positive downwards).
struct SpannerMark {
    const uint8_t* items = nullptr;
    int32_t offset = 0;
    int64_t reserved = 0;
    float y[2] = {};
};

// What one conversion gathers for the layout besides the tracks.
struct HandwritingConversionWork {
    std::vector<int32_t> barLineCodes = std::vector<int32_t>(kConversionBarLineSlots, 0);
    std::vector<uint8_t> sideData;
    std::vector<SpannerMark> marks;
    int32_t lineCounts[kMaxTracks] = {};
    uint8_t tablature[kMaxTracks] = {};
    int16_t attributes[kMaxTracks] = {};
    TCHAR names[kMaxTracks][kTrackNameUnits] = {};
};

// Set by every conversion; cleared when the main score's own layout state comes back after a bar
// is read (on the recognition worker, hence atomic): once the ink has moved on, a main score that
// was edited since is asked about before the next conversion replaces it.
extern std::atomic<bool> scoreMadeFromHandwriting;

// Records of one staff over all bars of a part; sideTotal (optional) gets the bars' side-data bytes.
uint32_t countPartRecords(int32_t part, int32_t staff, uint32_t* sideTotal);
// A4 up to 12 staves in all, A3 above; always upright. Sizes in inches.
void choosePageSize(bool* portrait, float size[2]);
// The page size in tenths of a millimetre (swapped across), the resolution 300.
void setPageSize(PageData& page, bool portrait, const float size[2]);
// The code character ('0'..'9') of the bar line that ends a bar.
int32_t inkBarLineCode(const InkBarlinePayload* symbol, const CInkBar* bar);

// The tracks filled from the bars (no layout). False when a staff array could not be had: the
// parts before stay converted.
bool fillTracksFromHandwriting(HandwritingConversionWork& work);
// The whole conversion with its layout. An unsaved main score that was not made from handwriting is
// asked about first; false on a cancel or a failure (the main score's current page is 0 then).
bool convertToMainScore();
// Converted and written as a score file; false when cancelled, empty or not written.
bool writeScoreFromHandwriting(const TCHAR* path);
