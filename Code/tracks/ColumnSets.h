// The sets the layout places together: a time column (the voices whose next events start
// together), the chord of a note (the records of a voice that sound together), the next note of a
// voice; and the note-column record the model offers for grouping notes into chords.
#pragma once

#include "tracks/LayoutState.h"

#include <cstdint>
#include <ostream>
#include <set>

using NoteSet = std::set<uint32_t>;

// The note and the later notes of its chord, in the staff's array.
void CollectChordNotes(NoteSet& set, uint32_t noteIndex, uint32_t track, uint32_t staff);
// The voice's next note after noteIndex, or the staff's note count when there is none.
uint32_t NextVoiceNote(uint32_t noteIndex, uint32_t track, uint32_t staff, uint32_t voice);

struct ColumnMember {
    uint32_t track = 0;
    uint8_t staff = 0;
    uint8_t voice = 0;
};
constexpr uint32_t kMaxColumnMembers = kVoiceTableSize;

// The next time column: its members (room for kMaxColumnMembers) and their count. bar: the
// column's bar, -1 before a pass's first search. xTable is indexed by VoiceTableIndex.
uint32_t NextEventColumn(LayoutState& layout, const double* xTable, ColumnMember* members, int32_t& bar,
                         double* maxVoiceX, double* maxTableX);
// The event a voice places next, or null.
const CTrackEvent* VoiceNextEvent(LayoutState& layout, uint32_t track, uint32_t staff, uint32_t voice);

// A float compared within a tolerance.
struct TolerantFloat {
    float value = 0;
    float tolerance = 0.0001f;
    TolerantFloat() = default;
    TolerantFloat(float v) : value(v) {}
};
TolerantFloat operator-(TolerantFloat a, TolerantFloat b);
bool operator==(TolerantFloat a, TolerantFloat b);
bool operator!=(TolerantFloat a, TolerantFloat b);
bool operator>(TolerantFloat a, TolerantFloat b);
bool operator<(TolerantFloat a, TolerantFloat b);
bool operator<=(TolerantFloat a, TolerantFloat b);
bool operator>=(TolerantFloat a, TolerantFloat b);

struct NoteColumn {
    uint32_t track = 0;
    float latestStart = 0;
    float earliestEnd = 0;
    int32_t meanPitch = 0;
    NoteSet notes;
    explicit NoteColumn(uint32_t t = 0) : track(t) {}
};
void AddNoteToColumn(NoteColumn& column, uint32_t noteIndex);
uint32_t FirstColumnNote(const NoteColumn& column);   // the staff's count when empty
void SetColumnVoice(NoteColumn& column, uint8_t voice, bool toFirstStaff);
void ResetColumnNotes(NoteColumn& column);
void SetColumnStaff(NoteColumn& column, uint8_t staff);
void SetColumnEnd(NoteColumn& column, float end);
void ColumnPitchExtremes(const NoteColumn& column, uint32_t& highest, uint32_t& lowest);
bool ColumnStartsBefore(const NoteColumn& a, const NoteColumn& b);
bool ColumnEndsAfter(const NoteColumn& a, const NoteColumn& b);
void PrintColumn(const NoteColumn& column, std::ostream& stream);
