// JPEG loading: decodes a JPEG file or memory image into an upright 8-bit grey bitmap (turned by the
// camera's Exif orientation), reads a JPEG header alone, and the libjpeg memory source behind both.
#pragma once

#include "platform/TChar.h"

#include <cstddef>
#include <cstdint>

struct jpeg_decompress_struct;

struct JpegImage {
    int32_t width = 0;    // pixels per row of the upright picture
    int32_t height = 0;   // rows of the upright picture
    int32_t stride = 0;   // width rounded up to a multiple of 4
    int32_t reserved = 0;
    uint8_t* data = nullptr; // stride × height grey bytes, top row first; free with std::free
    int32_t length = 0;      // stride × height
    bool cut = false;        // the file ended before the picture did: the rows past its end are made up
};

struct JpegHeaderSize {
    int32_t width = 0;
    int32_t height = 0;
};

// False when the file cannot be opened, is empty or cannot be decoded, or memory runs out; then
// image holds no data.
bool loadJpegFile(const TCHAR* path, JpegImage* image);
// As loadJpegFile for a file held in memory; the caller keeps the bytes.
bool decodeJpegMemory(const uint8_t* bytes, std::size_t length, JpegImage* image);
// The stored width and height (no orientation applied); 0 × 0 when the header cannot be read.
JpegHeaderSize readJpegHeader(const uint8_t* bytes, std::size_t length);
// Attaches the memory source over the bytes (made on first use, reset on every call).
void jpegMemorySource(jpeg_decompress_struct* decompressor, const uint8_t* bytes, std::size_t length);
// The orientation (1-8) recorded in the last saved Exif marker; 0 for none or an unreadable one.
int exifOrientation(jpeg_decompress_struct* decompressor);
// True for the start of a JFIF file.
bool isJfifHeader(const uint8_t* bytes, std::size_t length);
