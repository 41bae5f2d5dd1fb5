// Which clef a laid-out staff shows when its notes carry pitches but no clefs: the clef one pitch
// suits for the staff's instrument class and its weight, the vote of a chord, whether a clef holds
// a chord within the drawable steps, and the octave clefs tried when none does.
#pragma once

#include <cstdint>

// Clef type 0 none, 1 G on the first line, 2 treble, 3-7 C clefs (5 alto, 6 tenor), 8 bass; octave
// kind 0 none, 1 7 steps up, 2 7 down, 3 14 up, 4 14 down.
struct ClefPair {
    int32_t type = 0;
    int32_t octave = 0;
    uint64_t packed() const { return static_cast<uint32_t>(type) | static_cast<uint64_t>(static_cast<uint32_t>(octave)) << 32; }
};
bool SameClef(ClefPair a, ClefPair b);

// Instrument clef classes.
constexpr int32_t kTrebleClass = 2, kAltoClass = 5, kBassClass = 8, kKeyboardClass = 12;

struct StaffClefState {
    ClefPair current;           // none until the layout shows one
    int32_t clefClass = kTrebleClass;
    int32_t classOctave = 0;
    ClefPair alternative;       // 8 for treble instruments, 6 for bass ones
    ClefPair chosen;            // the current segment's
};
// From the instrument's 9-byte clef entry (count in byte 8); null: treble, no alternative.
void InitStaffClefState(StaffClefState& state, const uint8_t* clefEntry);

// The clef one pitch (MIDI number plus the transposition) suits, and its weight (1, 2 or 20).
int32_t ClefForPitch(uint32_t staff, const StaffClefState& state, ClefPair& clef, int32_t pitch, int32_t program);

// True when the clef is one and every note of the note's chord has a step 1-31 under it.
bool ClefFitsChord(uint32_t track, uint32_t staff, ClefPair clef, int32_t key, int32_t transposition, uint32_t note);
// The first of bass 8va, treble 8vb, bass 15ma, treble 15mb that fits the chord; else treble 15mb.
ClefPair FallbackClef(uint32_t track, uint32_t staff, int32_t key, int32_t transposition, uint32_t note);
// The clef the note's chord votes for and the largest single weight behind it.
ClefPair VoteClefForChord(uint32_t track, uint32_t staff, const StaffClefState& state, int32_t key,
                          int32_t transposition, uint32_t note, int32_t program, int32_t& weight);

// The segments the clef is decided for: from a note's bar, at least four chords' worth of bars
// (bars are taken while the next one follows without a gap). Notes of voices 0-3 with an event.
int32_t ClefSegmentEnd(uint32_t track, uint32_t staff, uint32_t note);
// The chords of the segment vote; ties go to the current clef, else to the clef that centres the
// segment's notes on the middle line.
void ChooseSegmentClef(StaffClefState& state, int32_t key, uint32_t track, uint32_t staff, int32_t transposition,
                       uint32_t note, int32_t program, int32_t lastBar);
// The clef to show at the note; segmentEnd (in/out, -1 before the first segment) is the last bar
// of the current segment. A change comes only at the first head of a chord and only to a clef
// that holds the chord.
ClefPair ClefForNote(StaffClefState& state, int32_t key, uint32_t track, uint32_t staff, int32_t transposition,
                     uint32_t note, int32_t program, int32_t& segmentEnd);
