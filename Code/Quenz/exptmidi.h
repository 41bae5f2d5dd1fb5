// The engine's own Standard MIDI File writer: a format-1 file of a conductor track (metre, tempo,
// keys) and one track per stave of the first system with its notes, keys and lyrics, from the
// prepared result score.
#pragma once
#include <cstdint>

#include "Mscript.h"
#include "mscrutil.h"

namespace quenz {

// Null, or "Xopenmidi", "Xmidimem", "Xwritmidi", "Xputcmidi". The file is written beside the path
// and put in its place only when whole. The output chain passes playback off and no start.
const char* WriteEngineMidiFile(MscriptScore& score, const char* path, bool playback, const ScorePos* start);

// Milliseconds at the engine's tempo: the start of a chord item (with the lead-in) and the end of
// a bar.
int32_t EngineMidiChordStartMs(MscriptScore& score, ScorePos item);
int32_t EngineMidiBarEndMs(MscriptScore& score, ScorePos bar);

// The channels (1-16) of stave k of the first system.
struct MidiChannels {
  int32_t first, second;
};
MidiChannels EngineMidiChannels(const MscriptScore& score, int32_t k);

}  // namespace quenz
