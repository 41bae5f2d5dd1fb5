// MIDI files played and rendered by FluidSynth with the installed General MIDI SoundFont.
#pragma once

#include "export/PlaybackPlayer.h"

#include <memory>
#include <string>

// Plays through the desktop's sound output.
std::unique_ptr<MidiFilePlayer> MakeFluidSynthPlayer();

// The General MIDI SoundFont installed on the system; empty when there is none.
std::string FindGeneralMidiSoundFont();

// Renders a MIDI file into a WAV file (44.1 kHz, 16-bit stereo) without any sound device; false
// when the SoundFont or the file cannot be read or the WAV file cannot be written.
bool RenderMidiFileToWave(const std::string& midiPath, const std::string& wavPath, const std::string& soundFont);
