// AIFF files of 16-bit samples: the bytes of a file and its writing through a temporary file.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <vector>

// The whole file: FORM/AIFF with the COMM chunk (the rate as an 80-bit extended number) and the
// samples, big-endian, in one SSND chunk. Samples are interleaved by channel.
std::vector<uint8_t> EncodeAiff(const std::vector<int16_t>& samples, uint16_t channels, uint32_t sampleRate);
// True when written whole; after a failure an earlier file at the path is unchanged.
bool WriteAiffFile(const TCHAR* path, const std::vector<int16_t>& samples, uint16_t channels, uint32_t sampleRate);
