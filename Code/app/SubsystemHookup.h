// Start-up wiring: the calls that lower subsystems declare for the ones above them, installed with
// the implementations this program has, and the settings that other subsystems keep copies of.
#pragma once

// Installs every implemented hook (score services, page store, housekeeping, drawing services,
// zoom, printing, rhythm check, playback, exports, start-up table loaders, the print command).
// Safe to run again; entries a test or a window has installed since are replaced.
void InstallSubsystemHooks();

// Global and General settings -> the copies the renderer, the score file and the MIDI writer keep
// (at start-up and whenever the menu changes one).
void PublishSettingGlobals();
// The recent-score list from the settings' "Recent file %d" entries (start-up) and back into them
// (before the settings are written).
void RestoreRecentScores();
void StoreRecentScores();

// Plays or pauses the output window's score with the Play menu's values as they are now; stops it.
// The Play menu and the output window's play buttons both come here.
void PlayOutputScore();
void StopOutputScore();

// Whether pages can be read as handwritten music (the handwriting engine is installed), and the
// "Read handwritten music" setting as the reading uses it: off while the engine is not there.
bool HandwritingReadingAvailable();
bool ReadHandwrittenMusicNow();

// The stave-group step the reading would skip: the first installer that found no step of its name,
// or else the pass's first step without a run; null when every step is installed. The start-up
// fails on anything else.
const char* ReadingStepLeftEmpty();

// Set once start-up has read the page index; the close writes it back only then.
extern bool PageIndexLoaded;
