// The program's MIDI file player: a small player interface (FluidSynth by default, stand-ins in
// tests) behind the holder that score playback and the handwriting window share.
#pragma once

#include "platform/TChar.h"

#include <memory>
#include <string>

class MidiFilePlayer {
public:
    virtual ~MidiFilePlayer() = default;
    // False when the file cannot be read as a MIDI file.
    virtual bool Open(const std::string& utf8Path) = 0;
    // False when the sound output cannot be started.
    virtual bool Start() = 0;
    virtual void Halt() = 0;
    virtual bool Playing() const = 0;
};

// Makes the player for each file loaded; null gives back the FluidSynth player.
using MidiPlayerFactory = std::unique_ptr<MidiFilePlayer> (*)();
void SetMidiPlayerFactory(MidiPlayerFactory factory);

struct MidiPlayer {
    std::unique_ptr<MidiFilePlayer> player;   // none until a file was loaded
};

// The one holder of the program, made at start-up.
extern MidiPlayer* ProgramMidiPlayer;

void MidiPlayer_Create(MidiPlayer** slot);
void MidiPlayer_Delete(MidiPlayer* holder);
// Releases the held player and makes one for the file: false on success, true on failure (then
// no player is held). The flag is not used.
bool MidiPlayer_LoadFile(MidiPlayer* holder, const TCHAR* path, bool flag);
// 0 when the player started, 1 when there is none or it could not start.
int MidiPlayer_Play(MidiPlayer* holder);
void MidiPlayer_Stop(MidiPlayer* holder);
bool MidiPlayer_IsStopped(const MidiPlayer* holder);
void MidiPlayer_Prepare(MidiPlayer* holder);
