// The byte streams of the project file: little-endian reads that know how many bytes are left and
// refuse (and remember it) instead of reading past the end, and writes that remember the first
// failure. The bar lists of the handwriting layer read and write through the same streams.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <cstdio>
#include <string>

class ProjectInput {
public:
    ProjectInput(std::FILE* stream, int64_t length) : stream_(stream), left_(length) {}

    int64_t left() const { return left_; }
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }
    // True when count bytes are still there; otherwise the stream is failed.
    bool need(int64_t count);

    uint8_t u8();
    int16_t le16();
    uint16_t u16() { return static_cast<uint16_t>(le16()); }
    int32_t le32();
    float f32();
    double f64();
    bool bytes(void* out, int64_t count);
    bool skip(int64_t count);
    // Bytes a reader of its own took from the stream: counted off what is left; false (failed)
    // when they are more than was left.
    bool consumed(int64_t count);
    // A line of 16-bit units up to CR LF; at most limit - 1 units kept (the rest of the line is
    // read and dropped). False (failed) when the file ends before the CR.
    bool line16(TCHAR* out, int32_t limit);
    // An 8-bit NUL-terminated text of at most limit bytes.
    bool string8(char* out, int32_t limit);
    std::FILE* stream() const { return stream_; }

private:
    std::FILE* stream_;
    int64_t left_;
    bool failed_ = false;
};

class ProjectOutput {
public:
    explicit ProjectOutput(std::FILE* stream) : stream_(stream) {}

    bool failed() const { return failed_; }
    void fail() { failed_ = true; }
    void u8(uint32_t value);
    void le16(int32_t value);
    void le32(int32_t value);
    void f32(float value);
    void f64(double value);
    void bytes(const void* data, int64_t count);
    void zeros(int32_t count);
    void line16(const TCHAR* text);   // the units, then CR and LF
    void string8(const char* text);   // with its NUL
    std::FILE* stream() const { return stream_; }

private:
    std::FILE* stream_;
    bool failed_ = false;
};

// Tests: every write after this many more bytes fails (negative: none fails).
void SetProjectWriteFailureForTests(int64_t bytesBeforeFailure);
