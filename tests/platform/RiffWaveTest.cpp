/*
 * Checks the reading and writing of RIFF chunks and of the WAVE files built on them, against files
 * assembled byte by byte in memory. Small builders nest format fields in chunks and chunks in a
 * RIFF body, and Save puts the result in a temporary folder where the code under test opens it.
 * Output goes the other way: it is closed, loaded whole, and compared at fixed byte offsets. The
 * chunk tests run twice, with and without a buffer, while the WAVE tests are mostly tables of
 * input and expected result.
 */
#include "platform/MMIOFile.h"
#include "platform/WaveFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/vt-riff-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Widens byte by byte, which is exact for ASCII only. The paths made here are ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Lowest byte first, as RIFF stores its numbers, whatever the byte order of the machine:
// 0x12345678 becomes 78 56 34 12.
void Append32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void Append16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void AppendText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }

// The id must be four characters, so shorter names carry a trailing space, as in "fmt ". The
// stored size leaves out the pad byte: three bytes of data give a size of 3 but a chunk of 8 + 3 +
// 1 = 12 bytes. Chunks can then be joined end to end and each starts at an even offset.
Bytes Chunk(const char* id, const Bytes& data, bool pad = true)
{
    Bytes b;
    AppendText(b, id);
    Append32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (pad && (data.size() & 1))
        b.push_back(0);
    return b;
}

// The sixteen bytes of a basic format chunk. An align of 0 means "work it out": 2 channels of 16
// bits give 4 bytes a frame. Where that division is wrong for the case, the caller passes the
// value, as for compressed blocks of 256 bytes or 12-bit samples, where 12 / 8 would give 1.
Bytes Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t align = 0)
{
    Bytes f;
    if (align == 0)
        align = uint16_t(channels * bits / 8);
    Append16(f, tag);
    Append16(f, channels);
    Append32(f, rate);
    Append32(f, rate * align);
    Append16(f, align);
    Append16(f, bits);
    return f;
}

// A RIFF file of the given form holding the chunks; riffSizeCut shortens the declared size.
Bytes Riff(const std::vector<Bytes>& chunks, const char* form = "WAVE", uint32_t riffSizeCut = 0)
{
    Bytes body;
    AppendText(body, form);
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    AppendText(b, "RIFF");
    // The declared size counts the form type and the chunks but not the eight bytes of "RIFF" and
    // the size itself. A cut of 4 on a 44-byte body declares 40, so the last chunk runs four bytes
    // past the declared end although its bytes are in the file.
    Append32(b, uint32_t(body.size()) - riffSizeCut);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

void Save(const std::string& path, const Bytes& b)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A file that cannot be opened loads as an empty vector. Tests assert the size before they index,
// because At32 and At16 do not check their range.
Bytes Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The top byte is made unsigned before its shift, so a value with bit 31 set does not go through
// the sign bit of an int.
uint32_t At32(const Bytes& b, size_t i) { return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24; }
int16_t At16(const Bytes& b, size_t i) { return int16_t(b[i] | b[i + 1] << 8); }

// ---- chunks ---------------------------------------------------------------------------------

class RiffChunks : public ::testing::TestWithParam<bool> {
protected:
    // The parameter chooses the mode: true adds MMIO_ALLOCBUF and makes Open pass a five-byte
    // buffer size, false passes neither. Five bytes are fewer than the eight of a chunk header, so
    // even a header cannot fit in one filling.
    uint32_t Flags(uint32_t base) const { return GetParam() ? base | MMIO_ALLOCBUF : base; }
    // A small buffer makes every chunk cross buffer boundaries.
    CMmFile* Open(const std::string& path, uint32_t flags)
    {
        MMIOInfo info;
        info.cchBuffer = 5;
        return MMIO_OpenPath(path.c_str(), GetParam() ? &info : nullptr, Flags(flags));
    }
    TempFolder folder;
};

// Writes chunks of three and two bytes inside a RIFF form, checks the raw bytes, then finds the
// second chunk again. The form header takes 12 bytes, "odd " its header up to 20 and its data up
// to 23, and the pad byte makes "next" start at 24, with its data at 32.
TEST_P(RiffChunks, OddChunkIsPaddedAndSkippedOnTheWayBack)
{
    std::string path = folder.File("odd.riff");
    CMmFile* f = Open(path, MMIO_CREATE | MMIO_WRITE);  // write only, as writers open their files
    ASSERT_NE(f, nullptr);
    MMIOChunk riff;
    riff.fccType = MakeFourCC('T', 'E', 'S', 'T');
    ASSERT_EQ(MMIO_CreateChunk(f, &riff, MMIO_FINDRIFF), 0);
    MMIOChunk odd;
    odd.ckid = MakeFourCC('o', 'd', 'd', ' ');
    ASSERT_EQ(MMIO_CreateChunk(f, &odd, 0), 0);
    ASSERT_EQ(MMIO_Write(f, "abc", 3), 3);
    // Leaving the chunk settles its size and adds the pad byte. Chunks are left innermost first,
    // so that the RIFF size, settled last, covers everything written inside it.
    ASSERT_EQ(MMIO_Ascend(f, &odd, 0), 0);
    MMIOChunk next;
    next.ckid = MakeFourCC('n', 'e', 'x', 't');
    ASSERT_EQ(MMIO_CreateChunk(f, &next, 0), 0);
    ASSERT_EQ(MMIO_Write(f, "xy", 2), 2);
    ASSERT_EQ(MMIO_Ascend(f, &next, 0), 0);
    ASSERT_EQ(MMIO_Ascend(f, &riff, 0), 0);
    EXPECT_EQ(odd.cksize, 3u);
    MMIO_Close(f);

    // Loaded only after the close, when nothing written can still be waiting in the buffer.
    Bytes b = Load(path);
    ASSERT_EQ(b.size(), 12u + 8 + 4 + 8 + 2);
    EXPECT_EQ(At32(b, 4), uint32_t(b.size() - 8));
    EXPECT_EQ(At32(b, 16), 3u);  // the stored size stays odd
    EXPECT_EQ(b[23], 0);         // the pad byte
    EXPECT_EQ(std::string(b.begin() + 24, b.begin() + 28), "next");

    f = Open(path, MMIO_READ);
    ASSERT_NE(f, nullptr);
    MMIOChunk form;
    form.fccType = MakeFourCC('T', 'E', 'S', 'T');
    ASSERT_EQ(MMIO_Descend(f, &form, nullptr, MMIO_FINDRIFF), 0);
    MMIOChunk found;
    found.ckid = MakeFourCC('n', 'e', 'x', 't');
    // The search has to step over three bytes of data and one of padding. Going by the stored size
    // of 3 alone, it would look for a header at 23 and miss "next".
    ASSERT_EQ(MMIO_Descend(f, &found, &form, MMIO_FINDCHUNK), 0);
    EXPECT_EQ(found.dwDataOffset, 32u);
    char data[2];
    ASSERT_EQ(MMIO_Read(f, data, 2), 2);
    EXPECT_EQ(std::string(data, 2), "xy");
    EXPECT_TRUE(MMIO_AtEnd(f));
    MMIO_Close(f);
}

// The search goes from chunk to chunk at one level and must not enter the LIST. The decoy holds
// six bytes and the real data four, so the size tells which was found.
TEST_P(RiffChunks, FindingDataSkipsAWholeListBeforeIt)
{
    std::string path = folder.File("list.wav");
    Bytes list;
    AppendText(list, "INFO");
    Bytes inner = Chunk("data", Bytes(6, 0xEE));  // a decoy inside the list
    list.insert(list.end(), inner.begin(), inner.end());
    Save(path, Riff({Chunk("fmt ", Format(1, 1, 8000, 16)), Chunk("LIST", list), Chunk("data", Bytes(4, 1))}));

    CMmFile* f = Open(path, MMIO_READ);
    ASSERT_NE(f, nullptr);
    MMIOChunk riff;
    riff.fccType = MakeFourCC('W', 'A', 'V', 'E');
    ASSERT_EQ(MMIO_Descend(f, &riff, nullptr, MMIO_FINDRIFF), 0);
    MMIOChunk data;
    data.ckid = MakeFourCC('d', 'a', 't', 'a');
    ASSERT_EQ(MMIO_Descend(f, &data, &riff, MMIO_FINDCHUNK), 0);
    EXPECT_EQ(data.cksize, 4u);
    // Form header 12, format chunk 24, LIST header 8 with 4 + 8 + 6 = 18 bytes of content, then
    // the data chunk's own header of 8: the data begins at 70.
    EXPECT_EQ(data.dwDataOffset, 12u + 24 + 8 + 18 + 8);
    MMIOChunk missing;
    missing.ckid = MakeFourCC('c', 'u', 'e', ' ');
    EXPECT_EQ(MMIO_Descend(f, &missing, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    MMIO_Close(f);
}

// Mixes writes, seeks and reads on one handle, so a buffered file must keep its pending writes and
// its position in step. The two bytes written at 3 have to show up both in the later read and in
// the file after the close.
TEST_P(RiffChunks, ReadsWritesAndSeeksAcrossTheBuffer)
{
    std::string path = folder.File("bytes.bin");
    CMmFile* f = Open(path, MMIO_CREATE | MMIO_READWRITE);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(MMIO_Write(f, "0123456789abcdef", 16), 16);
    EXPECT_EQ(MMIO_Seek(f, 3, SEEK_SET), 3);
    ASSERT_EQ(MMIO_Write(f, "XY", 2), 2);
    // Two bytes back from the end of sixteen is 14, which leaves just "ef" for a read that asks
    // for four.
    EXPECT_EQ(MMIO_Seek(f, -2, SEEK_END), 14);
    char tail[4] = {};
    EXPECT_EQ(MMIO_Read(f, tail, 4), 2);  // a short read counts what arrived
    EXPECT_EQ(std::string(tail, 2), "ef");
    EXPECT_EQ(MMIO_Seek(f, 0, SEEK_SET), 0);
    char all[16];
    ASSERT_EQ(MMIO_Read(f, all, 16), 16);
    EXPECT_EQ(std::string(all, 16), "012XY56789abcdef");
    // Skip moves relative to the position, which is 16 after the full read, and answers the new
    // one: 16 - 6 = 10.
    EXPECT_EQ(MMIO_Skip(f, -6), 10);
    MMIO_Close(f);
    Bytes b = Load(path);
    EXPECT_EQ(std::string(b.begin(), b.end()), "012XY56789abcdef");
}

INSTANTIATE_TEST_SUITE_P(BufferedAndDirect, RiffChunks, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Buffered" : "Direct"; });

TEST(RiffFile, OpeningAMissingFileGivesNone)
{
    EXPECT_EQ(MMIO_OpenPath("/nonexistent/vt/none.wav", nullptr, MMIO_READ), nullptr);
    EXPECT_EQ(MMIO_OpenPath(nullptr, nullptr, MMIO_READ), nullptr);
}

// The caller fills the buffer directly: take the info, write at pchNext, move pchNext on, set
// MMIO_DIRTY, then call MMIO_Advance. The moved pointer tells how much was put in and the flag
// that it must be written out. Afterwards the buffer stands for the file from offset 5, just past
// "hello".
TEST(RiffFile, AdvanceWritesWhatTheCallerPutIntoTheBuffer)
{
    TempFolder folder;
    std::string path = folder.File("advance.bin");
    CMmFile* f = MMIO_OpenPath(path.c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    ASSERT_NE(f, nullptr);
    MMIOInfo info;
    ASSERT_EQ(MMIO_GetInfo(f, &info), 0);
    std::memcpy(info.pchNext, "hello", 5);
    info.pchNext += 5;
    info.dwFlags |= MMIO_DIRTY;
    EXPECT_EQ(MMIO_Advance(f, &info, 1), 0);
    EXPECT_EQ(info.lBufOffset, 5);
    // The last argument is the direction, and 2 is refused.
    EXPECT_EQ(MMIO_Advance(f, &info, 2), MMIOERR_UNBUFFERED);
    MMIO_Close(f);
    Bytes b = Load(path);
    EXPECT_EQ(std::string(b.begin(), b.end()), "hello");
}

// The info a caller hands back is checked before it is taken over. A pchNext one byte beyond the
// end of the buffer is refused, and the unchanged info is then accepted, so the refusal leaves the
// file usable. No size is asked for here, which gives a buffer of 8192 bytes.
TEST(RiffFile, InfoPointersMustLieInsideTheBuffer)
{
    TempFolder folder;
    std::string path = folder.File("info.bin");
    Save(path, Bytes(100, 7));
    CMmFile* f = MMIO_OpenPath(path.c_str(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
    ASSERT_NE(f, nullptr);
    MMIOInfo info;
    ASSERT_EQ(MMIO_GetInfo(f, &info), 0);
    EXPECT_EQ(info.cchBuffer, 8192);
    MMIOInfo outside = info;
    outside.pchNext = info.pchBuffer + info.cchBuffer + 1;
    EXPECT_EQ(MMIO_SetInfo(f, &outside), MMIOERR_OUTOFBUFFER);
    EXPECT_EQ(MMIO_SetInfo(f, &info), 0);
    EXPECT_FALSE(MMIO_AtEnd(f));
    EXPECT_EQ(MMIO_Seek(f, 0, SEEK_END), 100);
    EXPECT_TRUE(MMIO_AtEnd(f));
    EXPECT_EQ(MMIO_Seek(f, 0, 7), -1);  // no such origin on a buffered file
    MMIO_Close(f);
    EXPECT_EQ(MMIO_GetInfo(nullptr, &info), MMIOERR_NOFILE);
}

// ---- reading WAVE files ---------------------------------------------------------------------

struct OpenCase {
    const char* name;
    Bytes file;
    int32_t result;
    // Compared only when result is 0, so the failing cases leave it at 0.
    int32_t frames;
};

// GoogleTest finds this through the parameter's namespace and prints the case's name instead of a
// dump of its bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class WaveOpening : public ::testing::TestWithParam<OpenCase> {};

// Opens each case's file and checks the result code together with the state left in the info. The
// 7 has no meaning of its own here: it shows that the mode passed in is stored on success. The
// close at the end also runs after a failed open, when file and format are null.
TEST_P(WaveOpening, AnswersTheDocumentedResult)
{
    TempFolder folder;
    std::string path = folder.File("in.wav");
    Save(path, GetParam().file);
    WaveFileInfo info;
    std::u16string wide = Wide(path);
    EXPECT_EQ(openWaveFile(&info, wide.c_str(), 7), GetParam().result);
    if (GetParam().result == 0) {
        EXPECT_EQ(info.mode, 7);
        EXPECT_EQ(info.frameCount, GetParam().frames);
        EXPECT_NE(info.file, nullptr);
    } else {
        EXPECT_EQ(info.file, nullptr);  // every error closes what was opened
        EXPECT_EQ(info.format, nullptr);
    }
    closeWaveFile(&info);
}

// Drops bytes from the end without touching any declared size, so the headers promise more than
// the file holds. The cut must not exceed the size.
Bytes Truncated(Bytes b, size_t cut)
{
    b.resize(b.size() - cut);
    return b;
}

Bytes Fact(uint32_t count)
{
    Bytes b;
    Append32(b, count);
    return b;
}

// Frames are data bytes over block alignment: "Plain" has 40 / (2 * 2) = 10, unless a fact chunk
// states a count. "LastChunkBeyondRiffAfterFmtAndData" is accepted because format and data were
// found before the chunk that overruns; in "ChunkBeyondRiffBeforeData" the data chunk itself
// overruns, which is corrupt. "ShortFormatChunk" declares 30 format bytes and has 20.
// "ZeroBlockAlignment" uses zero channels, since Format takes an align of 0 as a request to
// compute it and 0 * 16 / 8 is again 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaveOpening,
    ::testing::Values(
        OpenCase{"Plain", Riff({Chunk("fmt ", Format(1, 2, 8000, 16)), Chunk("data", Bytes(40))}), 0, 10},
        OpenCase{"FactWins", Riff({Chunk("fmt ", Format(1, 1, 8000, 8)), Chunk("fact", Fact(3)), Chunk("data", Bytes(40))}), 0, 3},
        OpenCase{"LastChunkBeyondRiffAfterFmtAndData",
                 Riff({Chunk("fmt ", Format(1, 1, 8000, 16)), Chunk("data", Bytes(8)), Chunk("junk", Bytes(10))}, "WAVE", 6), 0, 4},
        OpenCase{"ChunkBeyondRiffBeforeData",
                 Riff({Chunk("fmt ", Format(1, 1, 8000, 16)), Chunk("data", Bytes(8))}, "WAVE", 4), WAVE_CORRUPT, 0},
        OpenCase{"NoFormat", Riff({Chunk("data", Bytes(8))}), WAVE_NOFORMAT, 0},
        OpenCase{"NotWave", Riff({Chunk("fmt ", Format(1, 1, 8000, 16))}, "AVI "), WAVE_CANNOTREAD, 0},
        OpenCase{"NotRiff", Bytes(64, 'x'), WAVE_CANNOTREAD, 0},
        OpenCase{"ShortFormatChunk", Truncated(Riff({Chunk("fmt ", Bytes(30))}), 10), WAVE_CANNOTREAD, 0},
        OpenCase{"CompressedWithoutFact", Riff({Chunk("fmt ", Format(2, 1, 8000, 4, 256)), Chunk("data", Bytes(512))}), WAVE_BADFORMAT, 0},
        OpenCase{"FloatSamples", Riff({Chunk("fmt ", Format(3, 1, 8000, 32)), Chunk("data", Bytes(40))}), 0, 10},
        OpenCase{"ZeroBlockAlignment", Riff({Chunk("fmt ", Format(1, 0, 8000, 16, 0)), Chunk("data", Bytes(8))}), WAVE_CANNOTREAD, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Fourteen bytes reach just to the end of the block alignment. The missing bits per sample must
// read as 0 and not as whatever follows in memory, while the fields before it keep their values.
TEST(WaveFile, ShortFormatChunkIsReadIntoABlockOfAtLeastTwentyBytes)
{
    TempFolder folder;
    std::string path = folder.File("short.wav");
    Bytes fmt = Format(1, 1, 11025, 8);
    fmt.resize(14);  // ends before bits per sample
    Save(path, Riff({Chunk("fmt ", fmt), Chunk("data", Bytes(4))}));
    WaveFileInfo info;
    std::u16string wide = Wide(path);
    ASSERT_EQ(openWaveFile(&info, wide.c_str(), 0), 0);
    EXPECT_EQ(ReadWaveFormat(info).bitsPerSample, 0);
    EXPECT_EQ(ReadWaveFormat(info).sampleRate, 11025u);
    EXPECT_EQ(closeWaveFile(&info), 0);
    EXPECT_EQ(closeWaveFile(nullptr), WAVE_NORECORD);
    EXPECT_EQ(openWaveFile(nullptr, wide.c_str(), 0), WAVE_NORECORD);
}

// ---- writing WAVE files ---------------------------------------------------------------------

TEST(SampleConverters, MapTheEdgeValues)
{
    // Eight-bit samples are unsigned around 0x80: (0 - 128) * 256 = -32768 and (255 - 128) * 256 =
    // 32512, so the top value stays short of 32767.
    const uint8_t pcm8[] = {0x00, 0x80, 0xFF};
    int16_t out[3];
    ConvertPcm8To16(pcm8, out, 3);
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 32512);

    // Each sample is three bytes, lowest first, and the lowest is dropped: 12 34 56 gives 0x5634.
    const uint8_t pcm24[] = {0x12, 0x34, 0x56, 0xFF, 0xFF, 0x80};
    ConvertPcm24To16(pcm24, out, 2);
    EXPECT_EQ(out[0], 0x5634);
    EXPECT_EQ(out[1], int16_t(0x80FF));

    // Full scale is 32767 in both directions, so -7.0 is held at -32767 and -32768 is not reached.
    const float floats[] = {0.5f, -0.5f, 1.0f, 3.0f, -7.0f};
    int16_t fout[5];
    ConvertFloatTo16(reinterpret_cast<const uint8_t*>(floats), fout, 5);
    EXPECT_EQ(fout[0], 16384);  // 16383.5 rounds away from zero
    EXPECT_EQ(fout[1], -16384);
    EXPECT_EQ(fout[2], 32767);
    EXPECT_EQ(fout[3], 32767);   // held at full scale, not wrapped
    EXPECT_EQ(fout[4], -32767);
}

struct WriteCase {
    const char* name;
    Bytes format;
    Bytes data;
    Bytes fact;  // empty: none
    // The expected output in file order, with the channels interleaved.
    std::vector<int16_t> samples;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WaveWriting : public ::testing::TestWithParam<WriteCase> {};

// Whatever the input format, the output is a fixed 44-byte header followed by 16-bit samples, with
// rate and channels carried over. The optional fact chunk goes before the data.
TEST_P(WaveWriting, WritesSixteenBitPcm)
{
    TempFolder folder;
    std::string in = folder.File("in.wav"), out = folder.File("out.wav");
    std::vector<Bytes> chunks = {Chunk("fmt ", GetParam().format)};
    if (!GetParam().fact.empty())
        chunks.push_back(Chunk("fact", GetParam().fact));
    chunks.push_back(Chunk("data", GetParam().data));
    Save(in, Riff(chunks));

    WaveFileInfo info;
    std::u16string win = Wide(in), wout = Wide(out);
    ASSERT_EQ(openWaveFile(&info, win.c_str(), 0), 0);
    ASSERT_EQ(writeWaveFile(&info, wout.c_str()), 0);
    WaveFormat format = ReadWaveFormat(info);
    closeWaveFile(&info);

    Bytes b = Load(out);
    const std::vector<int16_t>& expected = GetParam().samples;
    uint32_t dataLength = uint32_t(expected.size() * 2);
    ASSERT_EQ(b.size(), 44 + dataLength);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The file less its first eight bytes: 44 - 8 = 36, plus the samples.
    EXPECT_EQ(At32(b, 4), 36 + dataLength);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(At32(b, 16), 16u);
    EXPECT_EQ(At16(b, 20), 1);
    EXPECT_EQ(At16(b, 22), format.channels);
    EXPECT_EQ(At32(b, 24), format.sampleRate);
    EXPECT_EQ(At32(b, 28), format.sampleRate * format.channels * 2);
    EXPECT_EQ(At16(b, 32), format.channels * 2);
    EXPECT_EQ(At16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(At32(b, 40), dataLength);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(At16(b, 44 + 2 * i), expected[i]) << "sample " << i;
}

// Copies each float's bits unchanged through an integer, so that Append32 can store them lowest
// byte first.
Bytes Floats(std::initializer_list<float> values)
{
    Bytes b;
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Append32(b, bits);
    }
    return b;
}

// A fact count is only an upper limit on what is written: 1000 over two one-byte samples still
// gives two, while 2 over three samples drops the third. "Pcm32KeepsTheHighBytes" turns 00 00 34
// 12 into 0x1234.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaveWriting,
    ::testing::Values(
        WriteCase{"Pcm8", Format(1, 1, 8000, 8), {0x00, 0x80, 0xFF}, {}, {-32768, 0, 32512}},
        WriteCase{"Pcm16CopiedAsItIs", Format(1, 2, 22050, 16), {0x01, 0x02, 0xFF, 0xFF, 0x00, 0x80, 0x34, 0x12}, {},
                  {0x0201, -1, -32768, 0x1234}},
        WriteCase{"Pcm24", Format(1, 1, 48000, 24), {0x12, 0x34, 0x56, 0x00, 0x00, 0x80}, {}, {0x5634, -32768}},
        WriteCase{"Pcm32KeepsTheHighBytes", Format(1, 1, 48000, 32), {0x00, 0x00, 0x34, 0x12}, {}, {0x1234}},
        WriteCase{"Float", Format(3, 2, 44100, 32), Floats({0.5f, -0.5f, 0.0f, 1.0f}), {}, {16384, -16384, 0, 32767}},
        WriteCase{"FactBeyondTheDataIsBounded", Format(1, 1, 8000, 8), {0x80, 0x80}, Fact(1000), {0, 0}},
        WriteCase{"FactBelowTheDataCounts", Format(1, 1, 8000, 8), {0x80, 0xFF, 0x00}, Fact(2), {0, 32512}}),
    [](const auto& info) { return std::string(info.param.name); });

// 500 samples of one byte become 500 of two, so the RIFF size is 36 + 1000 = 1036. An outside
// reader, soxi, is then asked about the same file.
TEST(WaveFile, RiffSizeOfAThousandDataBytesIs1036AndSoxAgrees)
{
    TempFolder folder;
    std::string in = folder.File("in.wav"), out = folder.File("out.wav");
    Save(in, Riff({Chunk("fmt ", Format(1, 1, 8000, 8)), Chunk("data", Bytes(500, 0x90))}));
    WaveFileInfo info;
    std::u16string win = Wide(in), wout = Wide(out);
    ASSERT_EQ(openWaveFile(&info, win.c_str(), 0), 0);
    ASSERT_EQ(writeWaveFile(&info, wout.c_str()), 0);
    closeWaveFile(&info);
    Bytes b = Load(out);
    EXPECT_EQ(At32(b, 4), 1036u);

    // The size check has run by now, so a machine without soxi skips only the comparison with it.
    if (std::system("command -v soxi >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soxi (package sox) is not installed";
    // Runs soxi with one option and returns its output without the trailing line end. Error output
    // is taken in too, so a failed call shows its message in the mismatch.
    auto ask = [&](const char* option) {
        std::string command = std::string("soxi ") + option + " '" + out + "' 2>&1";
        std::string answer;
        if (FILE* p = popen(command.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, p))
                answer += line;
            pclose(p);
        }
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' '))
            answer.pop_back();
        return answer;
    };
    EXPECT_EQ(ask("-t"), "wav");
    EXPECT_EQ(ask("-r"), "8000");
    EXPECT_EQ(ask("-c"), "1");
    EXPECT_EQ(ask("-b"), "16");
    EXPECT_EQ(ask("-e"), "Signed Integer PCM");
    EXPECT_EQ(ask("-s"), "500");
}

// Twelve-bit samples open without error, as the alignment of 2 is usable; it is the writing that
// refuses them. The output file must not even exist afterwards.
TEST(WaveFile, UnsupportedSampleWidthWritesNothing)
{
    TempFolder folder;
    std::string in = folder.File("in.wav"), out = folder.File("out.wav");
    Save(in, Riff({Chunk("fmt ", Format(1, 1, 8000, 12, 2)), Chunk("data", Bytes(8))}));
    WaveFileInfo info;
    std::u16string win = Wide(in), wout = Wide(out);
    ASSERT_EQ(openWaveFile(&info, win.c_str(), 0), 0);
    EXPECT_EQ(writeWaveFile(&info, wout.c_str()), -1);
    closeWaveFile(&info);
    EXPECT_FALSE(std::ifstream(out).good());
}

// The folder "missing" is never created, so the output cannot be opened although the input is
// sound.
TEST(WaveFile, UnwritableOutputAnswersMinusOne)
{
    TempFolder folder;
    std::string in = folder.File("in.wav");
    Save(in, Riff({Chunk("fmt ", Format(1, 1, 8000, 8)), Chunk("data", Bytes(8))}));
    WaveFileInfo info;
    std::u16string win = Wide(in), wout = Wide(folder.File("missing/out.wav"));
    ASSERT_EQ(openWaveFile(&info, win.c_str(), 0), 0);
    EXPECT_EQ(writeWaveFile(&info, wout.c_str()), -1);
    closeWaveFile(&info);
}

} // namespace
