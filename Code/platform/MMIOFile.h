// RIFF files through a small multimedia file interface: a file object with an optional buffer,
// byte-level reads, writes and seeks, and chunk navigation (descend, ascend, create).
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <cstdio>

// Open flags.
enum : uint32_t {
    MMIO_READ = 0x0,
    MMIO_WRITE = 0x1,
    MMIO_READWRITE = 0x2,
    MMIO_DELETE = 0x200,
    MMIO_CREATE = 0x1000,
    MMIO_ALLOCBUF = 0x10000,
};

// Chunk search and state flags.
enum : uint32_t {
    MMIO_FINDCHUNK = 0x10,
    MMIO_FINDRIFF = 0x20,
    MMIO_FINDLIST = 0x40,
    MMIO_EMPTYBUF = 0x10,
    MMIO_DIRTY = 0x10000000,
};

// Error numbers of the file calls.
enum : int32_t {
    MMIOERR_OUTOFBUFFER = 11,
    MMIOERR_CANNOTWRITE = 262,
    MMIOERR_CANNOTSEEK = 263,
    MMIOERR_NOFILE = 264,
    MMIOERR_CHUNKNOTFOUND = 265,
    MMIOERR_UNBUFFERED = 266,
};

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

class CMmFile;

// A buffer over a C file: a window of the file at a file offset, read ahead and written behind.
class CMMIOStream {
public:
    CMMIOStream() = default;
    CMMIOStream(const CMMIOStream&) = delete;
    CMMIOStream& operator=(const CMMIOStream&) = delete;
    virtual ~CMMIOStream();

    // Attaches the file with the given buffer, or one of its own of the length (8,192 when 0).
    bool Attach(FILE* file, uint8_t* buffer, int32_t length, uint32_t flags);
    int32_t Read(void* destination, int32_t count);
    int32_t Write(const void* source, int32_t count);
    int64_t Seek(int64_t offset, int origin);
    int32_t Flush(uint32_t flags);
    int32_t Close();
    // Reads one buffer at the current position; the number of bytes read.
    int32_t Refill();
    int64_t Position() const { return bufferOffset + (next - start); }
    // Marks the buffer's bytes up to end as written but not yet in the file.
    void MarkWrittenTo(uint8_t* end);

    bool ownBuffer = false;
    uint8_t* buffer = nullptr;
    int32_t bufferLength = 0;
    uint8_t* start = nullptr;     // buffer start
    uint8_t* next = nullptr;      // next byte to read or write
    uint8_t* endRead = nullptr;   // end of the data the buffer holds
    uint8_t* endBuffer = nullptr; // end of the buffer
    int64_t bufferOffset = 0;     // file offset of the buffer start
    int64_t filePosition = 0;     // file position after the last transfer
    int64_t fileSize = 0;
    FILE* file = nullptr;
    uint32_t flags = 0;           // MMIO_DIRTY while the buffer holds unwritten data
    bool filled = false;

private:
    uint8_t* dirtyEnd = nullptr;  // end of the unwritten bytes
    void StartEmptyAt(int64_t offset);
};

class CMmFile {
public:
    CMmFile() = default;
    CMmFile(const CMmFile&) = delete;
    CMmFile& operator=(const CMmFile&) = delete;
    virtual ~CMmFile();

    // 0 on success; non-zero when the file could not be opened (or a delete found no path).
    int32_t Open(const char* path, uint32_t openFlags, uint8_t* buffer, int32_t length);

    char* path = nullptr;
    char mode[8] = "rb";
    uint32_t openFlags = 0;
    int64_t position = 0;
    int64_t size = 0;
    FILE* file = nullptr;
    CMMIOStream* stream = nullptr;
};

struct MMIOChunk {
    uint32_t ckid = 0;
    uint32_t cksize = 0;
    uint32_t fccType = 0;
    uint32_t dwDataOffset = 0;
    uint32_t dwFlags = 0;
};

struct MMIOInfo {
    uint32_t dwFlags = 0;
    int32_t cchBuffer = 0;
    uint8_t* pchBuffer = nullptr;
    uint8_t* pchNext = nullptr;
    uint8_t* pchEndRead = nullptr;
    uint8_t* pchEndWrite = nullptr;
    int64_t lBufOffset = 0;
    int64_t lDiskOffset = 0;
    CMmFile* file = nullptr;
};

// Opens a TCHAR path (converted to its file-system form) or an 8-bit file-system path; an info
// gives the buffer and its length. None when the file cannot be opened.
CMmFile* MMIO_Open(const TCHAR* path, MMIOInfo* info, uint32_t flags);
CMmFile* MMIO_OpenPath(const char* path, MMIOInfo* info, uint32_t flags);
int32_t MMIO_Close(CMmFile* file);
int32_t MMIO_Read(CMmFile* file, void* buffer, int32_t count);
int32_t MMIO_Write(CMmFile* file, const void* bytes, int32_t count);
// The new offset, or -1; origin 0 start, 1 current, 2 end.
int64_t MMIO_Seek(CMmFile* file, int64_t offset, int origin);
int64_t MMIO_Skip(CMmFile* file, int64_t count);
int32_t MMIO_Flush(CMmFile* file, uint32_t flags);
bool MMIO_AtEnd(CMmFile* file);
int32_t MMIO_GetInfo(CMmFile* file, MMIOInfo* info);
int32_t MMIO_SetInfo(CMmFile* file, const MMIOInfo* info);
int32_t MMIO_Advance(CMmFile* file, MMIOInfo* info, uint32_t flags);
int32_t MMIO_Descend(CMmFile* file, MMIOChunk* chunk, const MMIOChunk* parent, uint32_t flags);
int32_t MMIO_Ascend(CMmFile* file, MMIOChunk* chunk, uint32_t flags);
int32_t MMIO_CreateChunk(CMmFile* file, MMIOChunk* chunk, uint32_t flags);
