// The ways the score leaves the program besides the exporters: to the notation program through a
// transfer file, to audio (AIFF, WAV) by rendering its MIDI playback, and the project's save-as.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <string>

// Writes the main score to "Transfers" in the score library (named after the document, or
// "Untitled.opt" while it has none) and starts the notation program with it. Nothing without
// pages; "ER_g7seen" when no notation program is installed, "ER_g7lerr" (naming the transfer file)
// when it cannot be started.
void sendScoreToSibelius();
// Writes the main score in the form of the target kind, over an existing file.
bool writeTransferScore(const TCHAR* path, int kind);
// The transfer file sendScoreToSibelius writes for the open document.
std::u16string TransferFilePath();

// Writes the project (".vlm": the handwriting score's backup form) under HandScoreLock; on success
// the path becomes the project's file and the document path.
bool SaveProjectAs(const TCHAR* path);

// The renderer of the MIDI playback: the six calls of a capture, replaceable by tests. Initialise
// names the MIDI file, the target folder and file name (UTF-8); Capture answers the length in
// tenths of a second (0: not known), negative on failure.
struct MidiCaptureBundleApi {
    bool (*Initialise)(const std::string& midiPath, const std::string& folder, const std::string& fileName) = nullptr;
    int32_t (*Capture)() = nullptr;
    bool (*IsRunning)() = nullptr;
    void (*CancelSave)() = nullptr;
    bool (*Finalise)() = nullptr;
    std::string (*GetErrorMessage)() = nullptr;
};
// The clock of the capture's progress (replaceable by tests): waiting a number of 1/60 s ticks and
// the centiseconds since some fixed moment.
struct CaptureClock {
    void (*waitTicks)(int32_t ticks) = nullptr;
    int64_t (*centiseconds)() = nullptr;
};
// Binds the renderer over FluidSynth and the installed SoundFont; true once bound.
bool LoadMidiCaptureBundle();
void UnloadMidiCaptureBundle();
// Tests: a capture of their own (empty entries: the renderer's) and a clock.
void InstallMidiCapture(const MidiCaptureBundleApi& api);
void InstallCaptureClock(const CaptureClock& clock);

// Renders the MIDI file into the target, whose extension picks AIFF or WAV. The audio goes to a
// temporary file renamed over the target once complete, so a failed render leaves it as it was.
// Failures show "ER_aifnotsaved" with the renderer's text kept in LastCaptureError.
bool captureMidiToAudio(const TCHAR* midiPath, const TCHAR* target);
extern std::string LastCaptureError;
// The progress text of a capture of the length (tenths of a second): "Saving audio 9 s".
std::u16string CaptureProgressText(int32_t tenths);
// The progress of a capture after the elapsed centiseconds: 0 to 100, 0 while the length is not known.
int32_t CapturePercent(int64_t elapsedCentiseconds, int32_t seconds);

// The main score's playback rendered into audio files; on success the target becomes the last
// export of its format and names the output window.
bool exportPlaybackAsAiff(const TCHAR* target);
bool exportPlaybackAsWav(const TCHAR* target);
// No QuickTime renderer: "ER_qtm2", false, nothing created.
bool exportPlaybackAsQuickTime(const TCHAR* target);

struct AudioExportPaths {
    std::u16string aiff, wav, quickTime;
};
extern AudioExportPaths LastAudioExports;

// Folder before the last '/' (a '/' in the first position is not looked at) and leaf after it;
// without one the folder is empty and the leaf the whole path.
void splitPathAtLastSlash(const std::u16string& path, std::u16string& folder, std::u16string& leaf);
