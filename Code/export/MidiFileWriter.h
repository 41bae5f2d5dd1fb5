// The Standard MIDI File writer (format 1, 256 ticks per quarter) with its options, the services
// the layers above install, and the tables it fills for playback.
#pragma once
#include <cstdint>

#include "platform/TChar.h"

struct PageData;

// The settings the writer reads; the application copies its settings in before a run.
struct MidiWriterOptions {
  bool optimiseForPlayback = true;      // "Optimise MIDI for playback"
  bool oneVoicePerTrack = false;        // "One voice per MIDI track"
  bool playbackIgnoresRepeats = false;  // "Playback Ignores repeats"
  int8_t expressionLevel = 2;           // -1 mechanical ... 3 molto espressivo
  uint8_t swingStyle = 0;               // the playback menu's swing style, 0-5
  bool reverbOn = true;  // a run starts with reverb on at depth 60; the reverb dialog changes both
  int32_t reverbDepth = 60;
};
extern MidiWriterOptions MidiOptions;
void ResetMidiOptions();

// Installed by the layers above; a null entry takes the default given.
struct MidiWriterServices {
  // The rhythm check before an export; false when the user declined to go on (default: go on).
  bool (*findRhythmErrorBars)() = nullptr;
  // The drawn item of the current page that shows a staff's item (default: none, -1).
  int32_t (*drawnItemAt)(int32_t staff, int32_t offset) = nullptr;
};
void InstallMidiWriterServices(const MidiWriterServices& services);
MidiWriterServices CurrentMidiWriterServices();

// The variation added to velocities comes from this generator, so that a run can be repeated.
void SetMidiRandomSeed(uint32_t seed);

// Writes the score (null: the main score) as a MIDI file. Null positions mean each stream's start
// and end; a null selection means every staff. The file is written to a temporary file and renamed
// over `path` only when every write succeeded; a failure is reported and leaves an older file as
// it was. Selected staves without notes have their selection byte cleared. An export does not mark
// the score as saved.
bool writeMidiFile(const TCHAR* path, const int32_t* startPositions, const int32_t* endPositions,
                   uint8_t* staffSelection, int forPlayback, PageData* score);
