// The handwriting layer's start and end with the program: its locks, the track array of the
// handwriting score, the stream buffers of painting, playback and recognition, the presets and the
// state read from and written to the state files. The calendar helpers of its dated texts.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <vector>

constexpr uint32_t kStreamBufferSize = 8192;
constexpr uint32_t kLiveNotesBufferSize = 1024;

// Buffers of one use with their used lengths.
struct StreamBufferSet {
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<int32_t> lengths;
    void allocate(uint32_t count, uint32_t size);
    void release();
};
StreamBufferSet& PaintingBuffers();
StreamBufferSet& PlaybackBuffers();
StreamBufferSet& LiveNotesBuffers();
StreamBufferSet& RecognitionBuffers();

// What the start and end ask of the parts of the layer not here; an empty entry does nothing.
struct HandwritingSessionServices {
    void (*startHook)() = nullptr;
    void (*endHook)() = nullptr;
    void (*startRecognitionWorker)() = nullptr;
    void (*endRecognitionWorker)() = nullptr;   // returns once the worker has ended
    void (*stopPlayback)() = nullptr;
    void (*freeUserProfile)() = nullptr;        // called under ProfileLock
    void (*openHowToUsePanel)() = nullptr;      // first start of the process only
};
HandwritingSessionServices& SessionServices();

// Always true. Locks that exist are kept; the How to Use panel is prepared once per process.
bool startHandwritingSession();
// Playback stopped, the worker ended, the view state written (the profile saved with it), then the
// profile, presets, score, buffers and locks freed; a clean end leaves no crash marker.
void endHandwritingSession();
bool handwritingSessionRunning();

// Day 0 is 1 January 1970.
int32_t daysSince1970(int32_t day, int32_t month, int32_t year);
bool isLeapYear(int32_t year);
int32_t daysInMonth(int32_t month, int32_t year);
// "January" .. "December"; empty for any other number.
const TCHAR* monthName(int32_t month);

// Tests: the process's first start again.
void resetHandwritingSessionForTests();
