// Beam groups as the staff drawing joins them, and the beam marks an edit leaves behind. A note
// shorter than a crotchet with its beamed bit joins the notes before it in its voice (grace notes
// apart) until a crotchet or longer, an unbeamed note, a note that begins a new group, a bar line,
// a page break or the stream's end; rests and system breaks do not part a group.
#pragma once

#include <cstdint>

// The slot whose beam a note joins: its voice, or 4 + its voice for a grace note.
int BeamSlotOf(const uint8_t* note);

// After an edit at `at` in a stream of `length` bytes (`skip` bytes from `at` on being the edited
// item, passed over): the notes of beam slot `slot` just before and just after it, within its bar,
// lose their beam marks when the drawing would join them to no other note, so that they show their
// flags rather than the stub of a beam.
void UnbeamLoneNeighbours(uint8_t* stream, int32_t length, int32_t at, int32_t skip, int slot);

// Every note of the stream that the drawing would join to no other note of its slot loses its beam
// marks, so that it shows its flags rather than the stub of a beam.
void UnbeamLoneNotes(uint8_t* stream, int32_t length);

// After the note `removed` (its bytes as they were) has left the stream at `at`: when it did not
// carry its group on (unbeamed, longer, or the group's first note), the next note of its slot that
// continues a beam begins the group instead, so that it does not join the group before the removed
// note.
void KeepBeamGroupApart(uint8_t* stream, int32_t length, int32_t at, const uint8_t* removed);
