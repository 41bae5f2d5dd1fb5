// The placement of one event of a voice: a note event as one note candidate per head of its
// chord, a rest or multi-bar rest as one symbol, each with its marks, ties and slur ends, the x
// advance and the vertical room it needs; and the small functions on events: their length, their
// advance width, the rests that fill a gap, and readers of their items.
#pragma once

#include "tracks/EventAttachments.h"
#include "tracks/LayoutRecords.h"

#include <cstdint>

int32_t EventLength(const CTrackEvent& event, bool tupletWhole);
double EventAdvanceWidth(const CTrackEvent& event, int32_t numerator, int32_t denominator, bool forRest, double factor);
// Sets the rest's exponent and dots for the next rest of a gap; the length it covers.
int32_t ChooseGapRest(CTrackEvent& restEvent, int32_t position, int32_t gap, int32_t numerator, int32_t beatExponent);
bool StartsTuplet(const CTrackEvent& event);
bool EndsTuplet(const CTrackEvent& event);
double EventSeconds(int32_t length, int32_t denominator, int32_t tempo);
double EventTimeLength(const CTrackEvent& event, int32_t numerator, int32_t denominator, bool useBars,
                       bool tupletWhole, int32_t tempo);

// The note item at the start of a first head's stream.
struct NoteItemValues {
    int32_t step = 0, accidental = 0;
    int32_t placement = 0, articulation = 0;
    int32_t markFlags = 0;
    int32_t extraBits = 0;        // the extra flag and the two-bit value
    bool small = false, stemDown = false, beamed = false, beamStart = false;
};
bool ReadNoteItem(const CTrackEvent& event, NoteItemValues& values);
bool ReadHeadByte(const CTrackEvent& event, int32_t& step, int32_t& accidental);
bool FindTieItem(const CTrackEvent& event, uint8_t& apex, uint8_t& height);
bool FindRestMark(const CTrackEvent& event, int32_t& mark);

// The staff step of a pitch (1-31; the lines of five are 12 to 20) and the accidental it needs
// (-2 .. 2) in the key (signed count of sharps), clef (0 treble, 1 bass, 2 alto, 3 tenor) and
// octave shift.
int32_t PitchStaffStep(int32_t pitch, int32_t key, int32_t clef, int32_t octaveShift, int32_t& accidental);

struct PlacementCall {
    LayoutRecords* records = nullptr;   // null: measuring
    uint32_t track = 0, staff = 0, voice = 0;
    LayoutState* layout = nullptr;
    double* xCursor = nullptr;
    double columnX = 0;
    double spacingFactor = 1;
    double rightLimit = 0, lineEndLimit = 0, leftBound = 0;
    double* lineMaxX = nullptr;
    int16_t* accidentalState = nullptr;   // 32 entries
    int8_t transposition = 0;
    bool emit = false;
    const CurveOffsetTable* curveOffsets = nullptr;
    int32_t mode = 0;
};

// 1; 0 when the staff is suppressed in mode 2 or the note table is full.
int32_t PlaceNoteEvent(const PlacementCall& call);

struct RestCall {
    PlacementCall place;
    double voiceX = 0;
    const CTrackEvent* event = nullptr;   // may be null for a multi-bar rest
    uint8_t symbolByte = 0;
    int32_t bars = 0;
    bool addEndGap = false;
    uint8_t firstFlag = 0;
};
struct RestResult {
    int32_t result = 0;
    double x = 0;                         // the voice's x after the end gap; 0 without one
};
RestResult PlaceRestEvent(const RestCall& call);

// After each event: every open slur of the voice loses the event's length; a slot whose remaining
// length reaches exactly 0 is free again.
void AdvanceSlurSlots(LayoutState& layout, uint32_t track, uint32_t staff, uint32_t voice, int32_t length);
