// WAVE files over the RIFF layer: a reader that finds the format, the samples and their count, a
// writer that turns the samples into a 16-bit PCM WAVE file, and the sample converters.
#pragma once

#include "platform/MMIOFile.h"
#include "platform/TChar.h"

#include <cstdint>

// Error numbers of openWaveFile and closeWaveFile.
enum : int32_t {
    WAVE_NOFORMAT = 1,
    WAVE_NORECORD = 4,
    WAVE_CANNOTREAD = 6,
    WAVE_NOMEMORY = 7,
    WAVE_CORRUPT = 8,
    WAVE_BADFORMAT = 12,
};

// An in-memory record only (never written), so it keeps natural alignment for its pointers.
struct WaveFileInfo {
    int32_t mode;
    CMmFile* file;
    int32_t dataOffset;
    int32_t dataSize;
    int32_t frameCount;        // -1 until known
    int32_t dataSizeOffset;    // file offset of the "data" chunk's size field
    int32_t factOffset;        // -1 when there is no "fact" chunk
    uint8_t* format;           // memory block with the "fmt " chunk, at least 20 bytes
};

// The standard WAVE format record at the start of the format block.
struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t sampleRate;
    uint32_t byteRate;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
};
WaveFormat ReadWaveFormat(const WaveFileInfo& info);

int32_t openWaveFile(WaveFileInfo* info, const TCHAR* path, int32_t mode);
int32_t closeWaveFile(WaveFileInfo* info);
// Writes the opened file's samples as 16-bit PCM to the path: 0, or -1 when nothing was written.
int32_t writeWaveFile(WaveFileInfo* info, const TCHAR* outputPath);

void ConvertPcm8To16(const uint8_t* in, int16_t* out, int64_t count);
void ConvertPcm24To16(const uint8_t* in, int16_t* out, int64_t count);
void ConvertFloatTo16(const uint8_t* in, int16_t* out, int64_t count);
