// The steps of the layout between single events: the room accidentals take, all voices brought to
// one x, and the extra gap two staves need for what reaches out of them.
#pragma once

#include "tracks/ColumnSets.h"
#include "tracks/LayoutRecords.h"
#include "tracks/LayoutState.h"

#include <cstdint>

// Millimetres by accidental 1-7 (natural, sharp, flat, double sharp, double flat, natural-sharp,
// natural-flat); 0 for any other value.
double AccidentalWidth(int32_t accidental);

// Every voice of the tracks in use takes the largest next free x, every entry of xTable (indexed
// by VoiceTableIndex) the largest entry; maxOut the largest next free x.
void AlignAllVoices(LayoutState& layout, double* xTable, double* maxOut);

// The extra gap in pixels: from the upper list of the lower staff and the lower list of the staff
// above, whose entries count together where their x ranges meet within slack pixels.
int16_t StaveGapFromClearances(const Clearance* upperList, int32_t upperCount, const Clearance* lowerList,
                               int32_t lowerCount, int32_t allowance, int32_t slack);

// Moves the members of a time column to one common next free x, leaving room in front of their
// heads for the accidentals they carry (item mode: read from the heads; pitch mode: needed by the
// pitch against the bar's accidentals, accidentalState holding 32 per track staff, indexed
// track x 2 + staff). xTable is indexed by VoiceTableIndex. Hidden tracks are left alone.
void AlignColumnForAccidentals(LayoutState& layout, const int16_t (*accidentalState)[32], const double* xTable,
                               uint32_t memberCount, const ColumnMember* members);

// The note count of the track's staves together.
uint32_t TrackNoteTotal(uint32_t track);

// Pitch mode: the room in front of a head whose pitch needs the accidental (-2 .. 2) where the
// bar's state at its step is `inForce`.
double AccidentalRoomForPitch(int32_t needed, int32_t inForce);

// The voice (0-3) whose current note decides the staff's clef at a system start: among the voices
// with a current note whose extra events are done or whose current extra event is no multi-bar
// rest, the one at the smallest note index; 255 when none.
uint8_t VoiceForClefCheck(const LayoutState& layout, uint32_t track, uint32_t staff);

// Where a line may end, the layout is copied whole; a line that overflows is cut back to a copy.
void CopyLayoutState(LayoutState& destination, const LayoutState& source);

// What a system break restores: the counts of the record set at the two copies and the caller's
// state values taken with them.
struct SystemBreakCall {
    LayoutRecords* records = nullptr;
    bool emit = false;
    const LayoutState* firstSnapshot = nullptr;
    const LayoutState* barSnapshot = nullptr;
    int32_t noteCountA = 0, symbolCountA = 0, noteCountB = 0, symbolCountB = 0;
    int32_t stateA = 0, stateB = 0;
    uint8_t* flagsBuffer = nullptr;   // two bytes a track, cleared
    bool keepStaffSymbols = false;
    double* xTable = nullptr;
    int32_t mode = 1;
};
// Once x has reached lineWidth: back to the bar snapshot with a closing bar line on every visible
// staff at lineWidth, or, without one, to the first snapshot. True when the line was cut back.
bool BreakSystemAtSnapshot(const SystemBreakCall& call, LayoutState& layout, double x, double lineWidth, int32_t& stateOut);
