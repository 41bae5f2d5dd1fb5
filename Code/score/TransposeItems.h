// Spelled notes read from and written to stream items (noteheads, chord-symbol root and bass), and
// the rewrites of one item by an interval that the transposer makes. Failed checks throw
// CNiffWriterError.
#pragma once

#include "export/NoteDef.h"

#include <cstdint>

// Notehead `index` of a note item as a note: step = clef offset + staff position; a written
// accidental (codes 1-5) gives the alteration and marks the note shown.
CNoteDef ReadNotehead(const uint8_t* item, int clefOffset, int index);
// Writes the position (limited to 1-31) and, for a shown note with an alteration of -2..2, its
// accidental code; other notes get none.
void WriteNotehead(const CNoteDef& note, uint8_t* item, int clefOffset, int index);

enum ChordNoteField { ChordRoot = 0, ChordBass = 1 };
// The root or bass code (0-16) of a chord-symbol item as a note of octave 0.
CNoteDef ReadChordNote(const uint8_t* item, int which);
// The note spelled as a key tonic and written as a code, keeping the other field and the quality.
void WriteChordNote(const CNoteDef& note, uint8_t* item, int which);

// Step of the bottom staff line's position 0 for a clef as the score reader passes it: kind 1 G
// clef, 2 F clef, others C clef; line in half-spaces above the bottom line; octave code 1 up an
// octave, 2 down, 3 up two, 4 down two.
int TransposerClefOffset(int kind, int linePosition, int octaveCode);

// Rewrites a key-signature byte for the major key `requested` above the one it holds; the tonics
// read and written come back in the two notes, and the answer is the interval between them.
CInterval TransposeKeySignatureByte(uint8_t& keyByte, const CInterval& requested, CNoteDef& sourceKey,
                                    CNoteDef& targetKey);
// Every notehead of a note item on a pitched staff.
void TransposeNoteheads(uint8_t* item, int clefOffset, const CInterval& interval, bool force);
// Root and bass of a chord-symbol item.
void TransposeChordSymbol(uint8_t* item, const CInterval& interval, bool force);
// The diagram of a chord-symbol item, and a TAB chord of `staff`, re-fingered by semitones.
void RefingerChordDiagram(uint8_t* item, int semitones);
void RefingerTabChord(uint8_t* item, int staff, int semitones);
