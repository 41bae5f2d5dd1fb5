// The cursor of the score layout through the track model: per voice its note and event indices,
// its x and its open slurs and tie; per staff its clearance lists and the values placement reads;
// per track its TAB flag and transposition; and the values of one layout run.
#pragma once

#include "tracks/ClefChoice.h"
#include "tracks/TrackModel.h"

#include <cstdint>
#include <vector>

constexpr int kLayoutStaves = 2;
constexpr int kLayoutVoices = 4;
constexpr int kSlurSlots = 5;
constexpr int kClearanceEntries = 64;

struct SlurSlot {
    bool inUse = false;
    int32_t remaining = 0;     // 1/1024 of a whole note
    int32_t record = -1;       // note candidate or symbol where the slur began
    int32_t mark = -1;         // its mark index there
    int32_t curve = -1;        // the curve candidate
    int32_t clearance = -1;    // the clearance entry the slot owns
    int8_t side = 0;           // -1 upper list, 1 lower list
};

struct VoiceCursor {
    uint32_t noteIndex = 0;
    uint32_t mainEventIndex = 0;
    uint32_t extraEventIndex = 0;
    int32_t barOffset = 0;
    int32_t barPosition = 0;
    int32_t savedBarPosition = 0;   // the bar position where the voice's tuplet began
    double nextX = 0;
    SlurSlot slurs[kSlurSlots];
    bool tiePending = false;
    int32_t tieRecord = -1;
    int32_t tieCurve = -1;
};

struct Clearance {
    int16_t xStart = 0, xEnd = 0, height = 0;
};

struct StaffLayout {
    bool suppressed = false;
    int32_t key = 0;           // signed count of sharps
    int32_t clefType = 0;      // as placement reads it: 0 treble, 1 bass, 2 alto, 3 tenor
    int32_t octaveShift = 0;
    StaffClefState clef;       // the clef shown (type 1-8) and the clef choice's state
    Clearance upper[kClearanceEntries];
    Clearance lower[kClearanceEntries];
    int32_t upperCount = 0, lowerCount = 0;
    int32_t lastLine = -1;     // the line candidate placed last on the staff
    int32_t voiceCount = 1;
    int16_t scoreStaff = 0;    // staff number of the score
    int32_t staveRecord = 0;   // index in the group's stave records
    VoiceCursor voices[kLayoutVoices];
};

struct TrackLayout {
    bool tab = false;
    int32_t transposition = 0;
    StaffLayout staves[kLayoutStaves];
};

struct LayoutState {
    TrackLayout tracks[kMaxTracks];
    int32_t timeSigNumerator = 4, timeSigDenominator = 4;
    int32_t currentBar = 0;
    std::vector<double> barStartX = std::vector<double>(1, 0.0);
    std::vector<int32_t> barLineCodes;   // per bar, the code of the bar line that ends it
    bool barStartFlag = false;           // set: a snapshot at a bar line exists for this line
    bool strictFit = true;               // staves spaced by their contents; clear: a fixed distance
    int32_t systemBars = 0;              // bars completed in the system being laid out
    int32_t lowerExtent = 0;             // pixels below the last staff laid out; 0 at a page start

    VoiceCursor& voice(uint32_t t, uint32_t s, uint32_t v) { return tracks[t].staves[s].voices[v]; }
    double barStart() const
    {
        return currentBar >= 0 && static_cast<std::size_t>(currentBar) < barStartX.size() ? barStartX[currentBar] : 0.0;
    }
};

// The values of one layout run: the page, the stave size and the switches.
struct LayoutRunValues {
    bool itemMode = true;           // steps, accidentals and marks come from the events' items
    int32_t streamVersion = 3;      // from 3 texts hold 16-bit characters
    double dpi = 300;
    double staveSize = 6;           // S, millimetres
    double referenceStaveSize = 6;  // Sref; 0 counts as S
    int32_t leftMargin = 0;         // L, pixels
    int32_t unitValue = 1;          // the reading stages' shared unit
};
extern LayoutRunValues LayoutRun;

// The index of a voice in tables kept per track, staff and voice.
inline uint32_t VoiceTableIndex(uint32_t track, uint32_t staff, uint32_t voice)
{
    return (track * kLayoutStaves + staff) * kLayoutVoices + voice;
}
constexpr uint32_t kVoiceTableSize = kMaxTracks * kLayoutStaves * kLayoutVoices;
