// The builders of the conversion of score staves into tracks: which track voice a score voice
// becomes, the boxes of items from their place on the page, the records a voice's events go into,
// the events with the items waiting for them, and the per-bar bar-line codes.
#pragma once

#include "tracks/TrackModel.h"

#include <cstdint>
#include <vector>

constexpr int32_t kBarLineSlots = 3072;
constexpr std::size_t kMaxPendingBoxes = 256;

// Score voice v (0-3) becomes the number of voices below v selected in the row's mask.
int32_t TrackVoiceOf(uint8_t selectedVoices, int32_t scoreVoice);

// A box from an item's rectangle (x0, x1, ya, yb): ya and yb in page order, or the smaller first
// when ordered; the anchor at x0.
void makeTrackBox(CTrackBox& box, const int32_t itemRect[4], int32_t link, bool ordered);

// Writes 48 + kind into the bar's slot when it holds 0 or 48 and the bar lies inside the table.
void WriteBarLineCode(int32_t* codes, int32_t barIndex, int32_t code);

// The items waiting for the next event of a staff, with their boxes (an item past the 256th box
// keeps none).
struct PendingItems {
    std::vector<uint8_t> items;
    std::vector<CTrackBox> boxes;
    void add(const uint8_t* bytes, std::size_t length, const CTrackBox* box);
    void clear();
};

// The tuplet in force in one voice: its ratio (1/1 outside), the nominal length still to come,
// where it ends (0 none), its unit exponent and whether its first note is still to come.
struct TupletCounter {
    int32_t normal = 1, actual = 1;
    int32_t remaining = 0, end = 0;
    uint8_t unitExponent = 0;
    bool first = false;
    bool inForce() const { return normal != actual || end != 0; }
    void reset() { *this = TupletCounter{}; }
};
// The tuplet position of the next event (2 the one that completes the tuplet, which then ends;
// 0 the first, which clears the flag; else 1).
uint8_t TakeTupletPosition(TupletCounter& counter);

// The record a voice's next event goes into: with reuse, the voice's last record when it has no
// main event and room for an extra event; else a new one. -1 when the staff takes no more records.
int32_t findOrAppendVoiceNote(uint32_t track, uint32_t staff, uint8_t voice, bool reuse);

struct TrackEventValues {
    uint8_t durationExponent = 0, dots = 0;
    int32_t barCount = 0, barIndex = 0;
    uint8_t stemByte = 0, displayFlags = 0;
};
// An extra event of the voice's record with the pending items (emptied) and an optional item of
// two bytes with a copy of the box; the new event, or null when the record was refused or the
// memory ran out (nothing is then taken from the pending items).
CTrackEvent* appendTrackEvent(uint32_t track, uint32_t staff, uint8_t voice, const TrackEventValues& values,
                              TupletCounter& counter, PendingItems& pending, const uint8_t* extraItem,
                              const CTrackBox* box);
