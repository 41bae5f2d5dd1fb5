// The byte layer of NIFF files: RIFF chunks in either byte order over four medium callbacks, the
// one-byte NIFF tags, typed values and the replaceable error handler. Plain functions, no throwing.
#pragma once
#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Four characters whose bytes, in memory order, are the characters in written order.
using RIFFIOFourCC = uint32_t;

// The four characters of a 4-letter text as a code (the same bytes whatever the host's order).
constexpr RIFFIOFourCC RIFFIOMakeFourCC(const char (&text)[5])
{
    const uint32_t a = static_cast<uint8_t>(text[0]), b = static_cast<uint8_t>(text[1]);
    const uint32_t c = static_cast<uint8_t>(text[2]), d = static_cast<uint8_t>(text[3]);
    if constexpr (std::endian::native == std::endian::little)
        return a | (b << 8) | (c << 16) | (d << 24);
    else
        return (a << 24) | (b << 16) | (c << 8) | d;
}

// A rational in memory: numerator in the low 16 bits, denominator in the high 16 bits.
using NIFFIORational = uint32_t;
constexpr NIFFIORational NIFFIOMakeRational(int numerator, int denominator)
{
    return (static_cast<uint32_t>(numerator) & 0xFFFFu) | ((static_cast<uint32_t>(denominator) & 0xFFFFu) << 16);
}
constexpr int16_t NIFFIORationalNumerator(NIFFIORational r) { return static_cast<int16_t>(r & 0xFFFFu); }
constexpr int16_t NIFFIORationalDenominator(NIFFIORational r) { return static_cast<int16_t>(r >> 16); }

enum : uint8_t { RIFFIO_ORDER_UNSET = 0, RIFFIO_ORDER_LITTLE = 1, RIFFIO_ORDER_BIG = 2 };

// Medium callbacks. Read gives the count read, 0 at the end, negative on an error; write the count
// written; seek (origin 0 start, 1 current, 2 end) true on success; tell the current position.
using RIFFIOReadFunc = int64_t (*)(void* userData, void* buffer, size_t count);
using RIFFIOWriteFunc = int64_t (*)(void* userData, const void* buffer, size_t count);
using RIFFIOSeekFunc = bool (*)(void* userData, int64_t offset, int origin);
using RIFFIOTellFunc = int64_t (*)(void* userData);

struct RIFFIOFile {
    void* userData = nullptr;
    RIFFIOReadFunc read = nullptr;
    RIFFIOWriteFunc write = nullptr;
    RIFFIOSeekFunc seek = nullptr;
    RIFFIOTellFunc tell = nullptr;
    uint8_t byteOrder = RIFFIO_ORDER_UNSET;
};

struct NIFFIOCLT;

// A RIFF file object that also owns the file's chunk length table (null until adopted or read).
struct NIFFIOFile : RIFFIOFile {
    NIFFIOCLT* clt = nullptr;
};

struct RIFFIOChunk {
    RIFFIOFourCC id = 0;
    RIFFIOFourCC type = 0;   // only for "RIFF", "RIFX" and "LIST"
    uint64_t size = 0;       // data bytes without the pad byte
    int64_t dataOffset = 0;  // just after the size field
    int open = 0;
};

struct NIFFIOTag {
    uint8_t id = 0;
    uint8_t size = 0;
    int64_t dataOffset = 0;  // just after the size byte
    int open = 0;
};

// Errors: every failing function reports its own name and a message, then gives false or null.
using RIFFIOErrorHandler = void (*)(const char* function, const char* format, va_list arguments);
void RIFFIODefaultErrorHandler(const char* function, const char* format, va_list arguments);
RIFFIOErrorHandler RIFFIOSetErrorHandler(RIFFIOErrorHandler handler);  // gives the previous one
void RIFFIOReportError(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));

// File objects.
RIFFIOFile* RIFFIOFileNew();
bool RIFFIOFileSetup(RIFFIOFile* file, void* userData, RIFFIOReadFunc read, RIFFIOWriteFunc write,
                     RIFFIOSeekFunc seek, RIFFIOTellFunc tell);
void RIFFIOFileDelete(RIFFIOFile* file);
uint8_t RIFFIOFileByteOrder(const RIFFIOFile* file);
NIFFIOFile* NIFFIOFileNew();
bool NIFFIOFileSetup(NIFFIOFile* file, void* userData, RIFFIOReadFunc read, RIFFIOWriteFunc write,
                     RIFFIOSeekFunc seek, RIFFIOTellFunc tell);
NIFFIOFile* NIFFIOFileNewSTDC(std::FILE* stream);  // the stream stays the caller's
void NIFFIOFileDelete(NIFFIOFile* file);             // deletes its table, never closes the stream
NIFFIOCLT* NIFFIOFileGetCLT(const NIFFIOFile* file);

// Callbacks over a C stream (the user data is the FILE*).
int64_t RIFFIOStdcRead(void* userData, void* buffer, size_t count);
int64_t RIFFIOStdcWrite(void* userData, const void* buffer, size_t count);
bool RIFFIOStdcSeek(void* userData, int64_t offset, int origin);
int64_t RIFFIOStdcTell(void* userData);

// Raw access through the callbacks.
int64_t RIFFIORead(RIFFIOFile* file, void* buffer, size_t count);
int64_t RIFFIOWrite(RIFFIOFile* file, const void* buffer, size_t count);
bool RIFFIOSeek(RIFFIOFile* file, int64_t offset, int origin);
int64_t RIFFIOTell(RIFFIOFile* file);

// Unsigned values in the file's byte order (little-endian only for "RIFF" files).
bool RIFFIOWriteByte(RIFFIOFile* file, uint8_t value);
bool RIFFIOWriteUInt16(RIFFIOFile* file, uint16_t value);
bool RIFFIOWriteUInt32(RIFFIOFile* file, uint32_t value);
bool RIFFIOReadByte(RIFFIOFile* file, uint8_t* value);
bool RIFFIOReadUInt16(RIFFIOFile* file, uint16_t* value);
bool RIFFIOReadUInt32(RIFFIOFile* file, uint64_t* value);  // widened with zeros
bool RIFFIOWriteFourCC(RIFFIOFile* file, RIFFIOFourCC code);
bool RIFFIOReadFourCC(RIFFIOFile* file, RIFFIOFourCC* code);

// NIFF typed values.
bool NIFFIOWriteByte(RIFFIOFile* file, uint8_t value);
bool NIFFIOWriteSignedByte(RIFFIOFile* file, int8_t value);
bool NIFFIOWriteShort(RIFFIOFile* file, int16_t value);
bool NIFFIOWriteLong(RIFFIOFile* file, int32_t value);
bool NIFFIOWriteRational(RIFFIOFile* file, NIFFIORational value);
bool NIFFIOWriteStringOffset(RIFFIOFile* file, int64_t offset);  // the low 32 bits
bool NIFFIOWriteFontIndex(RIFFIOFile* file, int16_t index);
bool NIFFIOReadByte(RIFFIOFile* file, uint8_t* value);
bool NIFFIOReadSignedByte(RIFFIOFile* file, int8_t* value);
bool NIFFIOReadShort(RIFFIOFile* file, int16_t* value);
bool NIFFIOReadLong(RIFFIOFile* file, int64_t* value);  // widened with its sign
bool NIFFIOReadRational(RIFFIOFile* file, NIFFIORational* value);
bool NIFFIOReadStringOffset(RIFFIOFile* file, int64_t* offset);
bool NIFFIOReadFontIndex(RIFFIOFile* file, int16_t* index);

// Chunks. Create writes the header (size as a placeholder) at the current position; finalize, called
// at the end of the chunk's data, pads, back-patches the size and ascends past the chunk.
bool RIFFIOChunkCreate(RIFFIOFile* file, RIFFIOChunk* chunk);
bool RIFFIOChunkFinalize(RIFFIOFile* file, RIFFIOChunk* chunk);
bool RIFFIOChunkAscend(RIFFIOFile* file, const RIFFIOChunk* chunk);
bool RIFFIOChunkDescend(RIFFIOFile* file, RIFFIOChunk* chunk);
bool RIFFIOChunkSeekData(RIFFIOFile* file, const RIFFIOChunk* chunk);
bool RIFFIOChunkAtDataEnd(RIFFIOFile* file, const RIFFIOChunk* chunk);
bool RIFFIOChunkAtEnd(RIFFIOFile* file, const RIFFIOChunk* chunk);
bool RIFFIOChunkHasType(const RIFFIOChunk* chunk);
int64_t RIFFIOChunkContentOffset(const RIFFIOChunk* chunk);

bool RIFFIOFourCCIsValid(RIFFIOFourCC code);
void RIFFIOFourCCToString(RIFFIOFourCC code, char text[5]);
int RIFFIOFourCCCompare(RIFFIOFourCC a, RIFFIOFourCC b);

// Tags: the one-byte counterparts of the chunk operations.
bool NIFFIOTagCreate(RIFFIOFile* file, NIFFIOTag* tag);
bool NIFFIOTagFinalize(RIFFIOFile* file, NIFFIOTag* tag);
bool NIFFIOTagAscend(RIFFIOFile* file, const NIFFIOTag* tag);
bool NIFFIOTagDescend(RIFFIOFile* file, NIFFIOTag* tag);

// The raw, typed and chunk operations under the NIFF prefix.
inline int64_t NIFFIORead(NIFFIOFile* f, void* buffer, size_t count) { return RIFFIORead(f, buffer, count); }
inline int64_t NIFFIOWrite(NIFFIOFile* f, const void* buffer, size_t count) { return RIFFIOWrite(f, buffer, count); }
inline bool NIFFIOSeek(NIFFIOFile* f, int64_t offset, int origin) { return RIFFIOSeek(f, offset, origin); }
inline int64_t NIFFIOTell(NIFFIOFile* f) { return RIFFIOTell(f); }
inline bool NIFFIOWriteFourCC(NIFFIOFile* f, RIFFIOFourCC code) { return RIFFIOWriteFourCC(f, code); }
inline bool NIFFIOReadFourCC(NIFFIOFile* f, RIFFIOFourCC* code) { return RIFFIOReadFourCC(f, code); }
inline bool NIFFIOChunkCreate(NIFFIOFile* f, RIFFIOChunk* c) { return RIFFIOChunkCreate(f, c); }
inline bool NIFFIOChunkFinalize(NIFFIOFile* f, RIFFIOChunk* c) { return RIFFIOChunkFinalize(f, c); }
inline bool NIFFIOChunkAscend(NIFFIOFile* f, const RIFFIOChunk* c) { return RIFFIOChunkAscend(f, c); }
inline bool NIFFIOChunkDescend(NIFFIOFile* f, RIFFIOChunk* c) { return RIFFIOChunkDescend(f, c); }
inline bool NIFFIOChunkSeekData(NIFFIOFile* f, const RIFFIOChunk* c) { return RIFFIOChunkSeekData(f, c); }
inline bool NIFFIOChunkAtDataEnd(NIFFIOFile* f, const RIFFIOChunk* c) { return RIFFIOChunkAtDataEnd(f, c); }
inline bool NIFFIOChunkAtEnd(NIFFIOFile* f, const RIFFIOChunk* c) { return RIFFIOChunkAtEnd(f, c); }
