/*
 * Reads and writes RIFF chunks and NIFF tags through a file object's read, write, seek and tell
 * callbacks; callbacks for a C stream are included. A writer calls Create, writes the data and
 * calls Finalize, which measures the data from the file position, pads it to an even length and
 * corrects the size field. A reader calls Descend, reads the contents and calls Ascend. Numbers
 * follow the byte order kept in the file object, which a RIFF or RIFX id sets on its way through
 * chunk Create or Descend. Failures come back as false; the chunk, tag and allocation functions
 * also report them to one shared handler.
 */
#include "RiffChunks.h"

#include <cstring>
#include <new>

#include "NiffStorage.h"

namespace {

// One handler serves every file object in the process; null silences the reports.
RIFFIOErrorHandler installedErrorHandler = RIFFIODefaultErrorHandler;

constexpr RIFFIOFourCC kRiff = RIFFIOMakeFourCC("RIFF");
constexpr RIFFIOFourCC kRifx = RIFFIOMakeFourCC("RIFX");
constexpr RIFFIOFourCC kList = RIFFIOMakeFourCC("LIST");

// An order that is still unset counts as big-endian, here and in every number function below.
bool LittleEndian(const RIFFIOFile* file) { return file->byteOrder == RIFFIO_ORDER_LITTLE; }

// A short count is a failure just like an error: callers see only true or false, and part of the
// bytes may already be in the file.
bool WriteAll(RIFFIOFile* file, const void* bytes, size_t count)
{
    return RIFFIOWrite(file, bytes, count) == static_cast<int64_t>(count);
}

// The end of the file inside a value is a failure too, so the read functions never build a number
// from fewer bytes than it needs.
bool ReadAll(RIFFIOFile* file, void* bytes, size_t count)
{
    return RIFFIORead(file, bytes, count) == static_cast<int64_t>(count);
}

// Notes the byte order that the outermost ids "RIFF" and "RIFX" give the whole file.
void TakeByteOrderFrom(RIFFIOFile* file, RIFFIOFourCC id)
{
    // Any other id leaves the order alone, so a LIST or plain chunk nested in a RIFX chunk stays
    // big-endian.
    if (id == kRiff)
        file->byteOrder = RIFFIO_ORDER_LITTLE;
    else if (id == kRifx)
        file->byteOrder = RIFFIO_ORDER_BIG;
}

// Letters and digits of ASCII only: the user's locale must not change which ids are valid.
bool IsAsciiAlnum(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

void RIFFIODefaultErrorHandler(const char* function, const char* format, va_list arguments)
{
    std::fprintf(stderr, "RIFFIO:ERROR:%s:", function);
    std::vfprintf(stderr, format, arguments);
    std::fputs("\n", stderr);
}

// Returns the handler it replaces, so that a caller can install its own for a while and then put
// the old one back.
RIFFIOErrorHandler RIFFIOSetErrorHandler(RIFFIOErrorHandler handler)
{
    RIFFIOErrorHandler previous = installedErrorHandler;
    installedErrorHandler = handler;
    return previous;
}

void RIFFIOReportError(const char* function, const char* format, ...)
{
    // Reporting only informs: the function that found the failure still has to return its own
    // failure value afterwards.
    if (!installedErrorHandler)
        return;
    va_list arguments;
    va_start(arguments, format);
    installedErrorHandler(function, format, arguments);
    va_end(arguments);
}

// ---- file objects

RIFFIOFile* RIFFIOFileNew()
{
    auto* file = new (std::nothrow) RIFFIOFile;
    if (!file)
        RIFFIOReportError("RIFFIOFileNew", "Failed to allocate memory");
    return file;
}

// Only stores the callbacks and clears the byte order; it does no input or output and returns true
// in every case. Numbers therefore go out big-endian until a RIFF id has passed through chunk
// Create or Descend.
bool RIFFIOFileSetup(RIFFIOFile* file, void* userData, RIFFIOReadFunc read, RIFFIOWriteFunc write,
                     RIFFIOSeekFunc seek, RIFFIOTellFunc tell)
{
    file->userData = userData;
    file->read = read;
    file->write = write;
    file->seek = seek;
    file->tell = tell;
    file->byteOrder = RIFFIO_ORDER_UNSET;
    return true;
}

void RIFFIOFileDelete(RIFFIOFile* file) { delete file; }

uint8_t RIFFIOFileByteOrder(const RIFFIOFile* file) { return file->byteOrder; }

NIFFIOFile* NIFFIOFileNew()
{
    auto* file = new (std::nothrow) NIFFIOFile;
    if (!file)
        RIFFIOReportError("NIFFIOFileNew", "Failed to allocate NIFFIOFile");
    return file;
}

bool NIFFIOFileSetup(NIFFIOFile* file, void* userData, RIFFIOReadFunc read, RIFFIOWriteFunc write,
                     RIFFIOSeekFunc seek, RIFFIOTellFunc tell)
{
    // NIFFIOFileDelete deletes whatever this points to, so it must be null until a table is
    // attached. An earlier pointer is dropped here without being deleted.
    file->clt = nullptr;
    return RIFFIOFileSetup(file, userData, read, write, seek, tell);
}

// Wraps a C stream that the caller has opened. NIFFIOFileDelete does not close the stream, so that
// stays the caller's task. Returns null on failure, with the half-made file object deleted.
NIFFIOFile* NIFFIOFileNewSTDC(std::FILE* stream)
{
    NIFFIOFile* file = NIFFIOFileNew();
    if (!file)
    {
        RIFFIOReportError("NIFFIOFileNewSTDC", "Failed to allocate a new NIFFIOFile");
        return nullptr;
    }
    if (!NIFFIOFileSetup(file, stream, RIFFIOStdcRead, RIFFIOStdcWrite, RIFFIOStdcSeek, RIFFIOStdcTell))
    {
        RIFFIOReportError("NIFFIOFileNewSTDC", "Can't initialize NIFFIOFile");
        NIFFIOFileDelete(file);
        return nullptr;
    }
    return file;
}

// Accepts null. The file object owns its clt, which goes first, while the pointer to it can still
// be read.
void NIFFIOFileDelete(NIFFIOFile* file)
{
    if (!file)
        return;
    if (file->clt)
        NIFFIOCLTDelete(file->clt);
    delete file;
}

NIFFIOCLT* NIFFIOFileGetCLT(const NIFFIOFile* file) { return file->clt; }

// ---- C stream callbacks

int64_t RIFFIOStdcRead(void* userData, void* buffer, size_t count)
{
    auto* stream = static_cast<std::FILE*>(userData);
    // Once the stream's end-of-file flag is set, reads give 0 bytes until a successful seek clears
    // it.
    if (std::feof(stream))
        return 0;
    const size_t got = std::fread(buffer, 1, count, stream);
    // fread gives a short count both at the end and on an error; only the error becomes -1. A
    // short count at the end is passed on, and ReadAll turns it into a failure.
    if (std::ferror(stream))
        return -1;
    return static_cast<int64_t>(got);
}

int64_t RIFFIOStdcWrite(void* userData, const void* buffer, size_t count)
{
    return static_cast<int64_t>(std::fwrite(buffer, 1, count, static_cast<std::FILE*>(userData)));
}

bool RIFFIOStdcSeek(void* userData, int64_t offset, int origin)
{
    // The origins are 0 for the start, 1 for the current position and 2 for the end; any other
    // value counts as the start. The chunk and tag functions use only 0.
    const int whence = origin == 2 ? SEEK_END : origin == 1 ? SEEK_CUR : SEEK_SET;
    return fseeko(static_cast<std::FILE*>(userData), static_cast<off_t>(offset), whence) == 0;
}

int64_t RIFFIOStdcTell(void* userData) { return static_cast<int64_t>(ftello(static_cast<std::FILE*>(userData))); }

// ---- raw access

int64_t RIFFIORead(RIFFIOFile* file, void* buffer, size_t count) { return file->read(file->userData, buffer, count); }

int64_t RIFFIOWrite(RIFFIOFile* file, const void* buffer, size_t count)
{
    return file->write(file->userData, buffer, count);
}

bool RIFFIOSeek(RIFFIOFile* file, int64_t offset, int origin) { return file->seek(file->userData, offset, origin); }

int64_t RIFFIOTell(RIFFIOFile* file) { return file->tell(file->userData); }

// ---- unsigned values

bool RIFFIOWriteByte(RIFFIOFile* file, uint8_t value) { return WriteAll(file, &value, 1); }

bool RIFFIOWriteUInt16(RIFFIOFile* file, uint16_t value)
{
    // Splitting the value by shifts makes the result independent of the machine's own byte order:
    // 0x1234 is written as 34 12 in a little-endian file and as 12 34 otherwise.
    uint8_t bytes[2];
    if (LittleEndian(file))
    {
        bytes[0] = static_cast<uint8_t>(value);
        bytes[1] = static_cast<uint8_t>(value >> 8);
    }
    else
    {
        bytes[0] = static_cast<uint8_t>(value >> 8);
        bytes[1] = static_cast<uint8_t>(value);
    }
    return WriteAll(file, bytes, 2);
}

bool RIFFIOWriteUInt32(RIFFIOFile* file, uint32_t value)
{
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
    {
        // For 0x01020304 the shifts run 0, 8, 16, 24 in a little-endian file, giving 04 03 02 01,
        // and 24, 16, 8, 0 otherwise, giving 01 02 03 04.
        const int shift = LittleEndian(file) ? 8 * i : 8 * (3 - i);
        bytes[i] = static_cast<uint8_t>(value >> shift);
    }
    return WriteAll(file, bytes, 4);
}

bool RIFFIOReadByte(RIFFIOFile* file, uint8_t* value) { return ReadAll(file, value, 1); }

bool RIFFIOReadUInt16(RIFFIOFile* file, uint16_t* value)
{
    uint8_t bytes[2];
    // On failure the caller's value stays untouched, though the file position may have moved.
    if (!ReadAll(file, bytes, 2))
        return false;
    *value = LittleEndian(file) ? static_cast<uint16_t>(bytes[0] | (bytes[1] << 8))
                                : static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    return true;
}

bool RIFFIOReadUInt32(RIFFIOFile* file, uint64_t* value)
{
    uint8_t bytes[4];
    if (!ReadAll(file, bytes, 4))
        return false;
    // The value is put together in 32 bits and then widened, so the upper half of the 64-bit
    // result is always zero.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int shift = LittleEndian(file) ? 8 * i : 8 * (3 - i);
        v |= static_cast<uint32_t>(bytes[i]) << shift;
    }
    *value = v;
    return true;
}

// The four bytes go out as they lie in memory, whatever the file's byte order. Ids can therefore
// be written and read before that order is known.
bool RIFFIOWriteFourCC(RIFFIOFile* file, RIFFIOFourCC code)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &code, 4);
    return WriteAll(file, bytes, 4);
}

bool RIFFIOReadFourCC(RIFFIOFile* file, RIFFIOFourCC* code)
{
    uint8_t bytes[4];
    if (!ReadAll(file, bytes, 4))
        return false;
    std::memcpy(code, bytes, 4);
    return true;
}

// ---- NIFF typed values

bool NIFFIOWriteByte(RIFFIOFile* file, uint8_t value) { return RIFFIOWriteByte(file, value); }

bool NIFFIOWriteSignedByte(RIFFIOFile* file, int8_t value) { return RIFFIOWriteByte(file, static_cast<uint8_t>(value)); }

bool NIFFIOWriteShort(RIFFIOFile* file, int16_t value) { return RIFFIOWriteUInt16(file, static_cast<uint16_t>(value)); }

bool NIFFIOWriteLong(RIFFIOFile* file, int32_t value) { return RIFFIOWriteUInt32(file, static_cast<uint32_t>(value)); }

// Four bytes, numerator first, each half in the file's byte order: 3/8 in a little-endian file is
// 03 00 08 00. If the numerator fails, the denominator is not tried.
bool NIFFIOWriteRational(RIFFIOFile* file, NIFFIORational value)
{
    return NIFFIOWriteShort(file, NIFFIORationalNumerator(value)) &&
           NIFFIOWriteShort(file, NIFFIORationalDenominator(value));
}

// Keeps the low 32 bits of the offset. An offset of -1 is written as four FF bytes, and
// NIFFIOReadStringOffset gives -1 again through the sign extension in NIFFIOReadLong.
bool NIFFIOWriteStringOffset(RIFFIOFile* file, int64_t offset)
{
    return RIFFIOWriteUInt32(file, static_cast<uint32_t>(static_cast<uint64_t>(offset)));
}

bool NIFFIOWriteFontIndex(RIFFIOFile* file, int16_t index) { return NIFFIOWriteShort(file, index); }

bool NIFFIOReadByte(RIFFIOFile* file, uint8_t* value) { return RIFFIOReadByte(file, value); }

bool NIFFIOReadSignedByte(RIFFIOFile* file, int8_t* value)
{
    uint8_t b;
    if (!RIFFIOReadByte(file, &b))
        return false;
    *value = static_cast<int8_t>(b);
    return true;
}

bool NIFFIOReadShort(RIFFIOFile* file, int16_t* value)
{
    uint16_t v;
    if (!RIFFIOReadUInt16(file, &v))
        return false;
    *value = static_cast<int16_t>(v);
    return true;
}

// Goes through int32_t so that the sign survives the widening to 64 bits: the bytes FF FF FF FF
// give -1, not 4294967295.
bool NIFFIOReadLong(RIFFIOFile* file, int64_t* value)
{
    uint64_t v;
    if (!RIFFIOReadUInt32(file, &v))
        return false;
    *value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

bool NIFFIOReadRational(RIFFIOFile* file, NIFFIORational* value)
{
    int16_t numerator, denominator;
    // Both halves must be read before the caller's value is set, so a failure never leaves half a
    // fraction there.
    if (!NIFFIOReadShort(file, &numerator) || !NIFFIOReadShort(file, &denominator))
        return false;
    *value = NIFFIOMakeRational(numerator, denominator);
    return true;
}

bool NIFFIOReadStringOffset(RIFFIOFile* file, int64_t* offset) { return NIFFIOReadLong(file, offset); }

bool NIFFIOReadFontIndex(RIFFIOFile* file, int16_t* index) { return NIFFIOReadShort(file, index); }

// ---- chunks

bool RIFFIOChunkCreate(RIFFIOFile* file, RIFFIOChunk* chunk)
{
    // The caller fills in the id, the size and, for a RIFF, RIFX or LIST chunk, the type. The size
    // may be a guess, since RIFFIOChunkFinalize corrects it, but a right one spares the seek back.
    static const char* const fn = "RIFFIOChunkCreate";
    if (!RIFFIOWriteFourCC(file, chunk->id))
    {
        RIFFIOReportError(fn, "Failed to write chunk id");
        return false;
    }
    // Must come between id and size: the size of the outermost chunk is already written in the
    // order its id announces.
    TakeByteOrderFrom(file, chunk->id);
    if (!RIFFIOWriteUInt32(file, static_cast<uint32_t>(chunk->size)))
    {
        RIFFIOReportError(fn, "Failed to write chunk size");
        return false;
    }
    // Taken before the type is written, so a list's size includes the four bytes of its type.
    chunk->dataOffset = RIFFIOTell(file);
    if (chunk->dataOffset < 0)
    {
        RIFFIOReportError(fn, "Failed to find the chunk's data offset");
        return false;
    }
    if (RIFFIOChunkHasType(chunk) && !RIFFIOWriteFourCC(file, chunk->type))
    {
        RIFFIOReportError(fn, "Failed to write chunk type");
        return false;
    }
    chunk->open = 1;
    return true;
}

// Expects the file position at the end of the chunk's data, since the size is measured from there.
// Nested chunks must be finalized first, innermost to outermost. With data at 20 and the position
// at 25, the size is 5: a pad byte goes to 25, the size field at 16 is rewritten, and the file
// ends up at 26.
bool RIFFIOChunkFinalize(RIFFIOFile* file, RIFFIOChunk* chunk)
{
    static const char* const fn = "RIFFIOChunkFinalize";
    const int64_t end = RIFFIOTell(file);
    // Also catches a failed tell, which gives a negative position.
    if (end < chunk->dataOffset)
    {
        RIFFIOReportError(fn, "Failed to find the end of the chunk's data");
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(end - chunk->dataOffset);
    // The size field has 32 bits: a larger chunk cannot be written without corrupting the file.
    if (size > 0xFFFFFFFFull)
    {
        RIFFIOReportError(fn, "Chunk data of %llu bytes does not fit its size field",
                          static_cast<unsigned long long>(size));
        return false;
    }
    // The pad byte is not counted in the size; readers work it out from the odd size.
    if ((size & 1) && !RIFFIOWriteByte(file, 0))
    {
        RIFFIOReportError(fn, "Failed to write pad byte at end of chunk");
        return false;
    }
    if (size != chunk->size)
    {
        // The size field is the four bytes just before the data.
        if (!RIFFIOSeek(file, chunk->dataOffset - 4, 0))
        {
            RIFFIOReportError(fn, "Failed seek to update chunk size");
            return false;
        }
        if (!RIFFIOWriteUInt32(file, static_cast<uint32_t>(size)))
        {
            RIFFIOReportError(fn, "Failed to write updated chunk size");
            return false;
        }
        chunk->size = size;
    }
    chunk->open = 0;
    // Rewriting the size left the position at the start of the data; without this step the next
    // chunk would overwrite it.
    if (!RIFFIOChunkAscend(file, chunk))
    {
        RIFFIOReportError(fn, "Failed to ascend past new chunk");
        return false;
    }
    return true;
}

// Seeks from the recorded offset and size, so it works from any position, even when the contents
// were read only in part or not at all.
bool RIFFIOChunkAscend(RIFFIOFile* file, const RIFFIOChunk* chunk)
{
    const int64_t after = chunk->dataOffset + static_cast<int64_t>(chunk->size + (chunk->size & 1));
    if (!RIFFIOSeek(file, after, 0))
    {
        RIFFIOReportError("RIFFIOChunkAscend", "Failed to seek past chunk");
        return false;
    }
    return true;
}

bool RIFFIOChunkDescend(RIFFIOFile* file, RIFFIOChunk* chunk)
{
    static const char* const fn = "RIFFIOChunkDescend";
    if (!RIFFIOReadFourCC(file, &chunk->id))
    {
        RIFFIOReportError(fn, "Failed to read chunk id");
        return false;
    }
    // The size that follows can only be read once the order is known.
    TakeByteOrderFrom(file, chunk->id);
    if (!RIFFIOReadUInt32(file, &chunk->size))
    {
        RIFFIOReportError(fn, "Failed to read chunk size");
        return false;
    }
    chunk->dataOffset = RIFFIOTell(file);
    if (RIFFIOChunkHasType(chunk))
    {
        // The size counts the type, so a list with less than four bytes of data cannot hold one.
        if (chunk->size < 4)
        {
            RIFFIOReportError(fn, "Found list data size less than four bytes");
            return false;
        }
        if (!RIFFIOReadFourCC(file, &chunk->type))
        {
            RIFFIOReportError(fn, "Failed to read chunk type");
            return false;
        }
    }
    // On success the position is at the contents: after the type for a list, otherwise at the
    // first data byte.
    chunk->open = 0;
    return true;
}

bool RIFFIOChunkSeekData(RIFFIOFile* file, const RIFFIOChunk* chunk)
{
    if (!RIFFIOSeek(file, RIFFIOChunkContentOffset(chunk), 0))
    {
        RIFFIOReportError("RIFFIOChunkSeekData", "Failed to seek to chunk contents");
        return false;
    }
    return true;
}

// Tests for the end before the pad byte. With data at 20 and size 5 this is 25, while
// RIFFIOChunkAtEnd waits for 26; for an even size the two agree.
bool RIFFIOChunkAtDataEnd(RIFFIOFile* file, const RIFFIOChunk* chunk)
{
    return RIFFIOTell(file) == chunk->dataOffset + static_cast<int64_t>(chunk->size);
}

bool RIFFIOChunkAtEnd(RIFFIOFile* file, const RIFFIOChunk* chunk)
{
    return RIFFIOTell(file) == chunk->dataOffset + static_cast<int64_t>(chunk->size + (chunk->size & 1));
}

bool RIFFIOChunkHasType(const RIFFIOChunk* chunk)
{
    return chunk->id == kRiff || chunk->id == kList || chunk->id == kRifx;
}

// The first nested chunk of a list starts after the type, four bytes past dataOffset, while the
// chunk's size still counts from dataOffset.
int64_t RIFFIOChunkContentOffset(const RIFFIOChunk* chunk)
{
    return chunk->dataOffset + (RIFFIOChunkHasType(chunk) ? 4 : 0);
}

bool RIFFIOFourCCIsValid(RIFFIOFourCC code)
{
    uint8_t c[4];
    std::memcpy(c, &code, 4);
    // Spaces may only fill up the end: "ab  " passes and "a b " does not. Four spaces pass as
    // well.
    int i = 0;
    while (i < 4 && IsAsciiAlnum(c[i]))
        ++i;
    for (; i < 4; ++i)
        if (c[i] != ' ')
            return false;
    return true;
}

void RIFFIOFourCCToString(RIFFIOFourCC code, char text[5])
{
    std::memcpy(text, &code, 4);
    text[4] = '\0';
}

// Compares the ids as text, in byte order; comparing the integers would make the result depend on
// the machine's byte order.
int RIFFIOFourCCCompare(RIFFIOFourCC a, RIFFIOFourCC b)
{
    char ta[5], tb[5];
    RIFFIOFourCCToString(a, ta);
    RIFFIOFourCCToString(b, tb);
    return std::strcmp(ta, tb);
}

// ---- tags

bool NIFFIOTagCreate(RIFFIOFile* file, NIFFIOTag* tag)
{
    // Works like RIFFIOChunkCreate with one byte each for id and size, so byte order plays no
    // part. The size may be provisional until NIFFIOTagFinalize.
    static const char* const fn = "NIFFIOTagCreate";
    if (!RIFFIOWriteByte(file, tag->id))
    {
        RIFFIOReportError(fn, "Failed to write tag id %u", static_cast<unsigned>(tag->id));
        return false;
    }
    if (!RIFFIOWriteByte(file, tag->size))
    {
        RIFFIOReportError(fn, "Failed to write tag size %u", static_cast<unsigned>(tag->size));
        return false;
    }
    tag->dataOffset = RIFFIOTell(file);
    if (tag->dataOffset < 0)
    {
        RIFFIOReportError(fn, "Failed to find the tag's data offset");
        return false;
    }
    tag->open = 1;
    return true;
}

bool NIFFIOTagFinalize(RIFFIOFile* file, NIFFIOTag* tag)
{
    static const char* const fn = "NIFFIOTagFinalize";
    // Call with the position at the end of the tag's data. A failed tell gives a negative value,
    // which the test below rejects too.
    const int64_t end = RIFFIOTell(file);
    // The size is one byte: longer data would leave a wrong size and misplace every later byte.
    if (end < tag->dataOffset || end - tag->dataOffset > 255)
    {
        RIFFIOReportError(fn, "Tag data does not fit its size byte");
        return false;
    }
    const int64_t n = end - tag->dataOffset;
    // With data at 10 and the position at 13, the size is 3, the pad byte goes to 13 and the tag
    // ends at 14. The size byte at 9 holds 3, without the pad.
    if ((n & 1) && !RIFFIOWriteByte(file, 0))
    {
        RIFFIOReportError(fn, "Failed to write pad byte at end of tag");
        return false;
    }
    const uint8_t size = static_cast<uint8_t>(n);
    if (size != tag->size)
    {
        // The size is the single byte just before the data.
        if (!RIFFIOSeek(file, tag->dataOffset - 1, 0))
        {
            RIFFIOReportError(fn, "Failed to seek to tag size");
            return false;
        }
        if (!RIFFIOWriteByte(file, size))
        {
            RIFFIOReportError(fn, "Failed to write tag size");
            return false;
        }
        tag->size = size;
    }
    tag->open = 0;
    // Needed after the size was rewritten, which leaves the position at the start of the tag's
    // data.
    if (!NIFFIOTagAscend(file, tag))
    {
        RIFFIOReportError(fn, "Failed to ascend past newly created tag");
        return false;
    }
    return true;
}

// Skips the data and its pad byte from any position, so a reader can pass over tags it does not
// know.
bool NIFFIOTagAscend(RIFFIOFile* file, const NIFFIOTag* tag)
{
    if (!RIFFIOSeek(file, tag->dataOffset + tag->size + (tag->size & 1), 0))
    {
        RIFFIOReportError("NIFFIOTagAscend", "Failed to seek past of tag");
        return false;
    }
    return true;
}

// Leaves the position at the first data byte. To learn where the enclosing chunk's tags stop, test
// RIFFIOChunkAtDataEnd or RIFFIOChunkAtEnd before calling this, as it reads whatever two bytes
// come next.
bool NIFFIOTagDescend(RIFFIOFile* file, NIFFIOTag* tag)
{
    static const char* const fn = "NIFFIOTagDescend";
    if (!RIFFIOReadByte(file, &tag->id))
    {
        RIFFIOReportError(fn, "Failed to read the tag's id");
        return false;
    }
    if (!RIFFIOReadByte(file, &tag->size))
    {
        RIFFIOReportError(fn, "Failed to read the tag's size");
        return false;
    }
    tag->dataOffset = RIFFIOTell(file);
    tag->open = 0;
    return true;
}
