// Re-pitching a staff: the clef, octave and key in force at a stream position, and the rewrite of
// a staff's noteheads (and, when asked, key signatures) for a new clef, key or transposition so
// that the sounding pitches follow. Interval and key-count helpers of the transpose command.
#pragma once

#include <cstdint>

struct PageData;

// Sentinels of the re-pitching arguments: the value in force; for the key, additionally rewrite
// the key signatures.
constexpr int PitchInForce = 100;
constexpr int KeyInForceRewriting = 101;

constexpr int RepitchTableSize = 32;   // running accidentals, one per staff position

// Clef code (0-10), clef octave code and signed key in force at `offset` of a staff's stream: the
// last clef and key signature before the offset, else the first after it up to the next bar line;
// defaults clef 1, octave 0, key 0. `pageData` null means the output score. Out arguments may be
// null.
void GetPitchContextAt(int staff, int32_t offset, int* outKey, int* outClef, int* outOctave,
                       const PageData* pageData = nullptr);

// Semitones of an interval of `steps` diatonic steps; choice 0 augmented, 1 major or perfect,
// 2 minor or diminished; negative when `down`.
int IntervalSemitones(bool down, int steps, int choice);

// The key (signed count) reached by transposing `key` by `semitones` (negated when `negate`),
// spelled on the side of the circle of fifths the direction suggests.
int TransposeKeyCount(int key, int semitones, bool negate);

// Rewrites the noteheads of the note item at `offset` from the old context into the new one; the
// tables are the running accidentals of both contexts. Clefs above 7 leave the note alone.
void RepitchNote(uint8_t* stream, int32_t length, int32_t offset, bool refit, int oldTransposition,
                 int oldClef, int oldOctave, int16_t* oldTable, int oldKey, int newTransposition, int newClef,
                 int newOctave, int16_t* newTable, int newKey);

// Re-pitches a staff from `startOffset` to the end of its stream. New values of 100 mean the value
// in force (for the transposition: the instrument's own); a new key of 101 also rewrites key
// signatures. The new-context arguments come back as reached at the end of the stream, and so do
// the optional old-context ones, which, when given, also replace the old context at the start.
void RepitchStaffFrom(int staff, int32_t startOffset, bool refit, bool rewriteKeys, int newTransposition,
                      int* newClef, int* newOctave, int* newKey, int* oldKey = nullptr, int* oldClef = nullptr,
                      int* oldOctave = nullptr, PageData* pageData = nullptr);
