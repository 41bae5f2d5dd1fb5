/*
 * Reads the chunks of a WAVE file into a WaveFileInfo and writes its samples out again as 16-bit
 * PCM. openWaveFile walks the RIFF chunks, notes where the samples lie and keeps a copy of the
 * format block; writeWaveFile works from that record, loading the samples through the still open
 * file. A successful open must therefore come before a write, and closeWaveFile afterwards, to
 * release the file and the block. Multi-byte values pass through the LE and Put helpers, so
 * neither the byte order nor the alignment of the host matters.
 */
#include "platform/WaveFile.h"

#include "platform/FileLayer.h"
#include "platform/MemoryBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr uint32_t kFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr uint32_t kData = MakeFourCC('d', 'a', 't', 'a');
constexpr uint32_t kFact = MakeFourCC('f', 'a', 'c', 't');
constexpr int32_t kMinFormatSize = 20;

uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t LE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, uint16_t(v));
    Put16(p + 2, uint16_t(v >> 16));
}

// Releases whatever openWaveFile has gathered so far and hands the error through, so the caller
// has nothing to close after a failed open.
int32_t Fail(WaveFileInfo* info, int32_t error)
{
    closeWaveFile(info);
    return error;
}

} // namespace

// Decodes by byte offset instead of casting the block to the struct. Without a format block every
// field is 0.
WaveFormat ReadWaveFormat(const WaveFileInfo& info)
{
    WaveFormat f{};
    const uint8_t* p = info.format;
    if (!p)
        return f;
    f.formatTag = LE16(p);
    f.channels = LE16(p + 2);
    f.sampleRate = LE32(p + 4);
    f.byteRate = LE32(p + 8);
    f.blockAlign = LE16(p + 12);
    f.bitsPerSample = LE16(p + 14);
    return f;
}

void ConvertPcm8To16(const uint8_t* in, int16_t* out, int64_t count)
{
    // 8-bit samples are unsigned with silence at 128, so flipping the top bit after the shift
    // centres them on 0: 0x80 gives 0, 0xFF gives 32512 and 0 gives -32768.
    for (int64_t i = 0; i < count; ++i)
        out[i] = int16_t(uint16_t((in[i] << 8) ^ 0x8000));
}

void ConvertPcm24To16(const uint8_t* in, int16_t* out, int64_t count)
{
    // The lowest byte of each three is dropped: the bytes 56 34 12 (hex) give 0x1234.
    for (int64_t i = 0; i < count; ++i)
        out[i] = int16_t(LE16(in + 3 * i + 1));
}

void ConvertFloatTo16(const uint8_t* in, int16_t* out, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) {
        uint32_t bits = LE32(in + 4 * i);
        float sample;
        std::memcpy(&sample, &bits, sizeof sample);
        // Samples outside -1..1 would wrap round; they are held at full scale instead.
        if (std::isnan(sample))
            sample = 0.0f;
        sample = std::clamp(sample, -1.0f, 1.0f);
        // Scaling by 32767 keeps both ends in range: 1.0 gives 32767, -1.0 gives -32767, and 0.5
        // rounds to 16384.
        out[i] = int16_t(std::lround(double(sample) * 32767.0));
    }
}

int32_t closeWaveFile(WaveFileInfo* info)
{
    if (!info)
        return WAVE_NORECORD;
    if (info->file)
        MMIO_Close(info->file);
    // Cleared so that a later close skips the file and writeWaveFile refuses the record.
    info->file = nullptr;
    Block_Free(info->format);
    return 0;
}

int32_t openWaveFile(WaveFileInfo* info, const TCHAR* path, int32_t mode)
{
    if (!info)
        return WAVE_NORECORD;
    // Wipes the record without closing it, so one still in use must be closed first. The null
    // pointers also tell Fail and the chunk loop what has not been obtained yet.
    std::memset(info, 0, sizeof *info);
    info->mode = mode;
    info->file = MMIO_Open(path, nullptr, MMIO_READ | MMIO_ALLOCBUF);
    if (!info->file)
        return WAVE_CANNOTREAD;

    MMIOChunk riff;
    riff.fccType = kWave;
    if (MMIO_Descend(info->file, &riff, nullptr, MMIO_FINDRIFF) != 0)
        return Fail(info, WAVE_CANNOTREAD);
    // Added in 64 bits, since an offset plus a 32-bit size could wrap and make a chunk seem to end
    // early.
    const int64_t riffEnd = int64_t(riff.dwDataOffset) + riff.cksize;

    info->frameCount = -1;
    info->factOffset = -1;
    bool haveData = false;
    for (;;) {
        MMIOChunk sub;
        if (MMIO_Descend(info->file, &sub, &riff, 0) != 0)
            break;
        // A chunk running past the RIFF end is tolerated once format and samples are both known,
        // as it is then only trailing matter; before that the file counts as corrupt.
        if (int64_t(sub.dwDataOffset) + sub.cksize > riffEnd) {
            if (info->format && haveData)
                break;
            return Fail(info, WAVE_CORRUPT);
        }
        if (sub.ckid == kFact && info->frameCount == -1) {
            uint8_t count[4];
            info->factOffset = int32_t(sub.dwDataOffset);
            if (sub.cksize >= 4 && MMIO_Read(info->file, count, 4) == 4)
                info->frameCount = int32_t(LE32(count));
        } else if (sub.ckid == kData && !haveData) {
            if (sub.dwDataOffset > uint32_t(INT32_MAX) || sub.cksize > uint32_t(INT32_MAX))
                return Fail(info, WAVE_CANNOTREAD);
            haveData = true;
            info->dataOffset = int32_t(sub.dwDataOffset);
            info->dataSize = int32_t(sub.cksize);
            // A chunk's size field is the four bytes just before its data: samples at offset 44
            // have their size at 40.
            info->dataSizeOffset = info->dataOffset - 4;
        } else if (sub.ckid == kFmt && !info->format) {
            if (sub.cksize > uint32_t(INT32_MAX))
                return Fail(info, WAVE_CANNOTREAD);
            int32_t size = int32_t(sub.cksize);
            // A plain 16-byte chunk still gets a 20-byte block, and the zero fill gives the bytes
            // the file did not supply a defined value.
            int32_t blockSize = std::max(size, kMinFormatSize);
            if (!Block_Alloc(info->format, blockSize))
                return Fail(info, WAVE_NOMEMORY);
            std::memset(info->format, 0, size_t(blockSize));
            if (MMIO_Read(info->file, info->format, size) != size)
                return Fail(info, WAVE_CANNOTREAD);
        }
        // Moves to the end of the chunk however much of it was read, so the next descend finds the
        // chunk that follows.
        if (MMIO_Ascend(info->file, &sub, 0) != 0)
            break;
    }
    if (!info->format)
        return Fail(info, WAVE_NOFORMAT);
    // A count from the "fact" chunk ends the work here; the tag and alignment tests below apply
    // only when the count must be derived from the data size.
    if (info->frameCount != -1)
        return 0;
    WaveFormat format = ReadWaveFormat(*info);
    if (format.formatTag != 1 && format.formatTag != 3)
        return Fail(info, WAVE_BADFORMAT);
    // A block alignment of 0 cannot describe any sample frame.
    if (format.blockAlign == 0)
        return Fail(info, WAVE_CANNOTREAD);
    // Whole frames only: 1002 bytes at an alignment of 4 give 250.
    info->frameCount = info->dataSize / format.blockAlign;
    return 0;
}

int32_t writeWaveFile(WaveFileInfo* info, const TCHAR* outputPath)
{
    if (!info || !info->file || !info->format || !outputPath)
        return -1;
    const WaveFormat format = ReadWaveFormat(*info);
    const int bits = format.bitsPerSample;
    if (format.channels == 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return -1;
    // Taken from channels and sample width, not from blockAlign: stereo at 24 bits makes 6 bytes.
    const int64_t frameBytes = int64_t(format.channels) * (bits / 8);

    // The frames the "data" chunk really holds bound the count a "fact" chunk claims.
    int64_t frames = info->dataSize / frameBytes;
    if (info->frameCount >= 0)
        frames = std::min<int64_t>(frames, info->frameCount);
    int64_t outLength = frames * format.channels * 2;
    // The RIFF size field holds 32 bits and MMIO_Read takes a signed 32-bit length, so larger jobs
    // are refused before anything is allocated.
    if (36 + outLength > int64_t(UINT32_MAX) || frames * frameBytes > INT32_MAX)
        return -1;

    std::vector<uint8_t> input(static_cast<size_t>(frames * frameBytes));
    MMIO_Flush(info->file, MMIO_EMPTYBUF);
    if (MMIO_Seek(info->file, info->dataOffset, SEEK_SET) < 0)
        return -1;
    int32_t got = input.empty() ? 0 : MMIO_Read(info->file, input.data(), int32_t(input.size()));
    if (got < int32_t(input.size())) {
        frames = got / frameBytes;
        outLength = frames * format.channels * 2;
    }

    const int64_t samples = frames * format.channels;
    std::vector<int16_t> converted(static_cast<size_t>(samples));
    // Width decides first, and the tag matters only at 32 bits: tag 1 means integers, any other
    // tag is read as float.
    if (bits == 8)
        ConvertPcm8To16(input.data(), converted.data(), samples);
    else if (bits == 24 || (bits == 32 && format.formatTag == 1))
        // Integer samples keep their two most significant bytes.
        for (int64_t i = 0; i < samples; ++i)
            converted[size_t(i)] = int16_t(LE16(input.data() + i * (bits / 8) + bits / 8 - 2));
    else if (bits == 32)
        ConvertFloatTo16(input.data(), converted.data(), samples);
    else
        for (int64_t i = 0; i < samples; ++i)
            converted[size_t(i)] = int16_t(LE16(input.data() + 2 * i));

    std::vector<uint8_t> out(static_cast<size_t>(44 + outLength));
    uint8_t* h = out.data();
    std::memcpy(h, "RIFF", 4);
    // Counts everything after the first 8 bytes: 100 bytes of samples give 136 in a file of 144.
    Put32(h + 4, uint32_t(36 + outLength));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, format.channels);
    Put32(h + 24, format.sampleRate);
    // The rates are worked out for the new sample width, since the source's own describe its old
    // one: 44100 Hz stereo gives 176400.
    Put32(h + 28, format.sampleRate * format.channels * 2);
    Put16(h + 32, uint16_t(format.channels * 2));
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, uint32_t(outLength));
    for (int64_t i = 0; i < samples; ++i)
        Put16(h + 44 + 2 * i, uint16_t(converted[size_t(i)]));

    // Written beside the target and renamed over it only once every byte is in the file.
    FileSave save;
    std::FILE* file = File_BeginSave(&save, outputPath, false, 0);
    if (!file)
        return -1;
    // The file calls report success as null, the reverse of a usual pointer test.
    if (File_WriteBytes(file, out.data(), int32_t(out.size())) != nullptr) {
        File_CancelSave(&save);
        return -1;
    }
    return File_FinishSave(&save) == nullptr ? 0 : -1;
}
