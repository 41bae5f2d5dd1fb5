// Names and texts turned into numbers for playback and export: the instrument dictionary
// ("GeneralMIDI.txt") behind LookupInstrument, tempo words, metronome marks, the key signature's
// accidentals by staff position, a MIDI clamp, and the chord-diagram fields of chord-symbol items.
#pragma once

#include "platform/TChar.h"

#include <cstdint>

struct InstrumentClefs {
    uint8_t clefs[4] = {};    // clef codes (2 treble, 8 bass, 11 percussion, ...)
    uint8_t octaves[4] = {};  // 0 none, 1 8 above... 2 8va prefix, 3 15 suffix, 4 15 prefix
    int count = 0;
};

constexpr int PercussionMapSize = 32;
constexpr int PercussionClef = 11;

// The MIDI program of a staff name (at most 255 characters used); `staff` is the staff whose
// percussion lines are wanted, negative for none. Any out argument may be null.
int LookupInstrument(const TCHAR* name, int8_t* outTransposition, int staff, uint8_t* outPercussionMap,
                     InstrumentClefs* outClefs, int* outPolyphony);
bool ContainsBuiltInInstrumentName(const TCHAR* name);
int DefaultProgram(int staff);
int ClampMidiValue(int v);

// The dictionary is read from the resource folder on first use; tests point it elsewhere (an
// empty path gives back the resource folder) and forget what was read.
void SetInstrumentDictionaryFile(const TCHAR* path);
void ResetInstrumentDictionary();

// Tempo words: code 1 dynamic level, 2 relative dynamic, 3 gradual dynamic, 4 accent,
// 5 articulation, 6 tempo, 7 tempo change, 8 instrument or technique, 9 swing style.
constexpr int TempoWordCount = 129;
struct TempoWord {
    const char16_t* text;
    bool prefix;
    int code;
    int32_t value;
};
extern const TempoWord TempoWordTable[TempoWordCount];
bool FindTempoWord(const TCHAR* text, int* outCode, int32_t* outValue);

// With outBeatUnit: the beat-unit code and the number as written; without: quarters per minute.
bool ParseMetronomeText(const TCHAR* text, int32_t* outTempo, int* outBeatUnit);
double BeatUnitFactor(int beatUnit);   // quarter notes per beat, 0 for an unknown code

// Entries 1..31 of `table` get +1, -1 or 0 for each diatonic staff position.
void BuildKeySignatureAccidentals(int16_t* table, bool sharps, int count, int clef);

// Chord-symbol items (first byte 0x77, seven payload bytes).
struct ChordDiagram {
    uint8_t firstFret = 0;   // 0-15
    uint8_t strings[6] = {}; // 0 open, 1-5 fret row, 6 (transposer), 7 not played
};
bool IsChordSymbolItem(const uint8_t* item);
bool DecodeChordDiagram(const uint8_t* item, ChordDiagram* outDiagram);
bool EncodeChordDiagram(uint8_t* item, bool showDiagram, const ChordDiagram& diagram);
bool SetChordSymbolFields(uint8_t* item, bool showSymbol, int key, int type, int bass);
int GetChordKey(const uint8_t* item);
int GetChordType(const uint8_t* item);
int GetChordBass(const uint8_t* item);
int GetShowChordSymbol(const uint8_t* item);
int GetShowChordDiagram(const uint8_t* item);
