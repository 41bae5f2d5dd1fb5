#include "tracks/AiffFile.h"

#include "platform/FileLayer.h"

namespace {

// gcc 12 takes this insert for a write past the vector's block (-Wstringop-overflow, a false
// report of that compiler's when the insert is inlined); the four bytes always fit.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
void Text(std::vector<uint8_t>& out, const char* four) { out.insert(out.end(), four, four + 4); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void Be(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An integer rate as an 80-bit extended number: sign and 15-bit exponent, then a 64-bit mantissa
// with its leading 1 explicit.
void Extended(std::vector<uint8_t>& out, uint32_t rate)
{
    if (rate == 0) {
        Be(out, 0, 2);
        Be(out, 0, 8);
        return;
    }
    int top = 31;
    while (!(rate >> top)) --top;
    Be(out, 16383 + top, 2);
    Be(out, static_cast<uint64_t>(rate) << (63 - top), 8);
}

} // namespace

std::vector<uint8_t> EncodeAiff(const std::vector<int16_t>& samples, uint16_t channels, uint32_t sampleRate)
{
    const uint64_t dataBytes = samples.size() * 2;
    const uint32_t frames = channels ? static_cast<uint32_t>(samples.size() / channels) : 0;
    std::vector<uint8_t> out;
    out.reserve(54 + dataBytes);
    Text(out, "FORM");
    Be(out, 4 + 26 + 16 + dataBytes, 4);
    Text(out, "AIFF");
    Text(out, "COMM");
    Be(out, 18, 4);
    Be(out, channels, 2);
    Be(out, frames, 4);
    Be(out, 16, 2);
    Extended(out, sampleRate);
    Text(out, "SSND");
    Be(out, 8 + dataBytes, 4);
    Be(out, 0, 4);   // offset
    Be(out, 0, 4);   // block size
    for (int16_t sample : samples)
        Be(out, static_cast<uint16_t>(sample), 2);
    return out;
}

bool WriteAiffFile(const TCHAR* path, const std::vector<int16_t>& samples, uint16_t channels, uint32_t sampleRate)
{
    // One write of at most 2 GB.
    if (samples.size() * 2 > 0x7FFFFF00ull)
        return false;
    const std::vector<uint8_t> bytes = EncodeAiff(samples, channels, sampleRate);
    FileSave save;
    std::FILE* stream = File_BeginSave(&save, path, false, 0);
    if (!stream)
        return false;
    if (File_WriteBytes(stream, bytes.data(), static_cast<int32_t>(bytes.size()))) {
        File_CancelSave(&save);
        return false;
    }
    return File_FinishSave(&save) == nullptr;
}
