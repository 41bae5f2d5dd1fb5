/*
 * Turns file bytes into numbers and texts and back, least significant byte first whatever the
 * machine's own order. Typed reads end in ProjectInput::bytes and typed writes in
 * ProjectOutput::bytes, where the bytes left, the test budget and the failure flag are kept. The
 * flag is never cleared, so a caller can run a series of reads or writes and ask failed() once at
 * the end.
 */
#include "tracks/ProjectStreams.h"

#include "platform/FileLayer.h"

#include <cstring>

// Refuses once the stream has failed, even when enough bytes remain; a negative count, as from a
// damaged length field, fails too.
bool ProjectInput::need(int64_t count)
{
    if (failed_ || count < 0 || count > left_) {
        failed_ = true;
        return false;
    }
    return true;
}

bool ProjectInput::bytes(void* out, int64_t count)
{
    if (!need(count)) {
        // A refused read hands out zeros, so the caller's buffer holds no leftovers.
        if (out && count > 0) std::memset(out, 0, static_cast<size_t>(count));
        return false;
    }
    auto* p = static_cast<uint8_t*>(out);
    while (count > 0) {
        // A piece is a 32-bit count, so a longer read goes in steps of at most 1 GiB.
        const int32_t piece = count > (1 << 30) ? (1 << 30) : static_cast<int32_t>(count);
        if (File_ReadBytes(stream_, p, piece) != 0) {
            failed_ = true;
            return false;
        }
        p += piece;
        count -= piece;
        left_ -= piece;
    }
    return true;
}

bool ProjectInput::skip(int64_t count)
{
    // Checked up front, so a skip past the end moves nothing; bytes then counts each piece off.
    if (!need(count)) return false;
    uint8_t scratch[4096];
    while (count > 0) {
        const int64_t piece = count > static_cast<int64_t>(sizeof scratch) ? static_cast<int64_t>(sizeof scratch) : count;
        if (!bytes(scratch, piece)) return false;
        count -= piece;
    }
    return true;
}

bool ProjectInput::consumed(int64_t count)
{
    if (!need(count)) return false;
    left_ -= count;
    return true;
}

uint8_t ProjectInput::u8()
{
    uint8_t b = 0;
    bytes(&b, 1);
    return b;
}

int16_t ProjectInput::le16()
{
    uint8_t b[2] = {};
    bytes(b, 2);
    return static_cast<int16_t>(b[0] | (b[1] << 8));
}

int32_t ProjectInput::le32()
{
    uint8_t b[4] = {};
    bytes(b, 4);
    // Widened to unsigned first: shifting a byte of 128 or more by 24 would overflow a signed int.
    return static_cast<int32_t>(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
}

float ProjectInput::f32()
{
    const uint32_t bits = static_cast<uint32_t>(le32());
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double ProjectInput::f64()
{
    uint8_t b[8] = {};
    bytes(b, 8);
    uint64_t bits = 0;
    // From the last byte down, so b[0] ends in the lowest eight bits.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

bool ProjectInput::line16(TCHAR* out, int32_t limit)
{
    int32_t n = 0;
    for (;;) {
        if (left_ < 2) {
            failed_ = true;
            break;
        }
        const TCHAR unit = static_cast<TCHAR>(u16());
        if (failed_) break;
        if (unit == 13) {
            // The LF after the CR belongs to the line.
            if (left_ >= 2) {
                const TCHAR lf = static_cast<TCHAR>(u16());
                if (lf != 10) failed_ = true;
            } else {
                failed_ = true;
            }
            break;
        }
        // Units past the room are still read, so the stream stands at the next line: limit 4 keeps
        // three units of a longer one.
        if (n < limit - 1) out[n++] = unit;
    }
    if (limit > 0) out[n] = 0;
    return !failed_;
}

bool ProjectInput::string8(char* out, int32_t limit)
{
    int32_t n = 0;
    for (;;) {
        // A text with no NUL within limit bytes fails rather than being cut: limit 4 takes "abc"
        // but not "abcd".
        if (n >= limit) {
            failed_ = true;
            break;
        }
        const uint8_t c = u8();
        if (failed_) break;
        out[n++] = static_cast<char>(c);
        if (c == 0) return true;
    }
    if (limit > 0) out[limit - 1] = 0;
    return false;
}

namespace {
int64_t WriteBudget = -1;
}

void SetProjectWriteFailureForTests(int64_t bytesBeforeFailure) { WriteBudget = bytesBeforeFailure; }

void ProjectOutput::bytes(const void* data, int64_t count)
{
    if (failed_ || count <= 0) return;
    if (WriteBudget >= 0) {
        // A write over the budget fails whole: with 10 left, 8 bytes pass and leave 2, then 4
        // bytes write nothing.
        if (count > WriteBudget) {
            WriteBudget = 0;
            failed_ = true;
            return;
        }
        WriteBudget -= count;
    }
    if (File_WriteBytes(stream_, data, static_cast<int32_t>(count))) failed_ = true;
}

void ProjectOutput::u8(uint32_t value)
{
    const uint8_t b = static_cast<uint8_t>(value);
    bytes(&b, 1);
}

void ProjectOutput::le16(int32_t value)
{
    const uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    bytes(b, 2);
}

void ProjectOutput::le32(int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    bytes(b, 4);
}

void ProjectOutput::f32(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    le32(static_cast<int32_t>(bits));
}

void ProjectOutput::f64(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
    bytes(b, 8);
}

void ProjectOutput::zeros(int32_t count)
{
    static const uint8_t none[64] = {};
    while (count > 0) {
        const int32_t piece = count > 64 ? 64 : count;
        bytes(none, piece);
        count -= piece;
    }
}

void ProjectOutput::line16(const TCHAR* text)
{
    // A null text gives an empty line.
    for (const TCHAR* p = text; p && *p; ++p) le16(*p);
    le16(13);
    le16(10);
}

void ProjectOutput::string8(const char* text)
{
    bytes(text, static_cast<int64_t>(std::strlen(text)) + 1);
}
