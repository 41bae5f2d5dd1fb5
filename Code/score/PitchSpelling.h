// How pitches are written: the staff step and accidental of a MIDI pitch in a key, whether a
// written note agrees with the key signature, and the accidental and step of a transposed note.
#pragma once

// Steps: A = 8 ... G = 14 within a block of 7; clef values are the clef item's code + 1 (0 for
// codes of 8 and above); octave is the clef's octave setting (1 +7, 2 -7, 3 +14, 4 -14).
int PitchToStaffStep(int pitch, int key, int clef, int octave);
int KeyAccidentalOfPitch(int pitch, int key);
bool IsPitchInKeyScale(int pitch, int accidental, int key);
int ChooseTransposedAccidental(int pitch, int accidental, int semitones);
int TransposedStaffStep(int pitch, int accidental, int semitones, int clef, int octave);
int SpelledStaffStep(int pitch, int key, int clef, int octave);
int FoldStaffStep(int step);   // into 1..31 by whole octaves
