// Changing the notes of the current chord: sorting its heads, adding a head at the pointer,
// splitting the selected heads off into a chord of their own, and joining the note records that
// sound together and agree in duration, voice, stem and staff.
#pragma once

#include <cstdint>

// A note record holds at most this many heads: its count has five bits.
constexpr int MaxChordNotes = 31;

// Sorts the heads of a note record by stave position (TAB: string), the note flags carried along.
void SortChordNotes(uint8_t* record, bool tab);
// The head at the pointer's stave position is added to the chord in the edit record (clamped to
// the staff's range), selected alone and stored; a head already there is selected instead (all of
// the chord's heads when selectAllWhenFound). A chord that already holds 31 heads is refused with
// the system beep. True when the score changed.
bool AddChordNoteAtPointer(double pointerY, bool selectAllWhenFound);
void SplitChordSelection();
void JoinSimultaneousChords();
