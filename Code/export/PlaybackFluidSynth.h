// MIDI files played and rendered by FluidSynth with the installed General MIDI SoundFont.
#pragma once

#include "export/PlaybackPlayer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Plays through the desktop's sound output.
std::unique_ptr<MidiFilePlayer> MakeFluidSynthPlayer();

// The General MIDI SoundFont installed on the system; empty when there is none.
std::string FindGeneralMidiSoundFont();

// Renders a MIDI file offline into interleaved 16-bit stereo samples at 44.1 kHz, without any
// sound device. The file is played by the count of samples made, never by the clock, so the
// result is the same on a busy machine. False when the SoundFont or the file cannot be read.
bool RenderMidiFileToSamples(const std::string& midiPath, const std::string& soundFont, std::vector<int16_t>& samples);

// The same sound written as a WAV file; false also when the WAV file cannot be written.
bool RenderMidiFileToWave(const std::string& midiPath, const std::string& wavPath, const std::string& soundFont);
