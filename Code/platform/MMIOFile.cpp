/*
 * Reads and writes RIFF chunks over a C file, either directly or through a buffer that is a
 * movable window on the file. The MMIO calls check their arguments and pass the work to the
 * CMMIOStream when the file was opened with MMIO_ALLOCBUF, otherwise to the C library. Chunk calls
 * use only MMIO_Read, MMIO_Write and MMIO_Seek, so they work in both modes. To write a chunk, call
 * MMIO_CreateChunk, write the data, then MMIO_Ascend, which corrects the size in the header;
 * nested chunks must be ascended from the inside out. Buffered bytes reach the file on a flush,
 * when the window moves, or in MMIO_Close.
 */
#include "platform/MMIOFile.h"

#include "platform/FileLayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>


namespace {

constexpr int32_t kDefaultBufferLength = 8192;
constexpr uint32_t kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr uint32_t kList = MakeFourCC('L', 'I', 'S', 'T');

// Builds the value byte by byte, so the host's byte order does not matter. Each byte is widened
// before its shift because a byte of 128 or more moved up by 24 would not fit a signed int.
uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

bool IsFormChunk(uint32_t id) { return id == kRiff || id == kList; }

} // namespace

// ---- CMMIOStream ----------------------------------------------------------------------------

CMMIOStream::~CMMIOStream()
{
    // A buffer handed in by the caller stays the caller's. The C file is not closed here either:
    // that is left to Close or to the CMmFile that owns the stream.
    if (ownBuffer)
        std::free(buffer);
}

// Measures the file by seeking to its end, then goes back to where it was, so the empty window
// starts at the file's present position.
bool CMMIOStream::Attach(FILE* f, uint8_t* buf, int32_t length, uint32_t streamFlags)
{
    if (!f)
        return false;
    if (length <= 0)
        length = kDefaultBufferLength;
    if (!buf) {
        buf = static_cast<uint8_t*>(std::malloc(size_t(length)));
        if (!buf)
            return false;
        ownBuffer = true;
    }
    file = f;
    buffer = buf;
    bufferLength = length;
    start = buf;
    endBuffer = buf + length;
    flags = streamFlags & ~MMIO_DIRTY;
    long here = std::ftell(f);
    if (here < 0)
        here = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long end = std::ftell(f);
        fileSize = end < 0 ? 0 : end;
    }
    std::fseek(f, here, SEEK_SET);
    filePosition = here;
    StartEmptyAt(here);
    return true;
}

// Leaves no valid and no unwritten bytes in the window. MMIO_DIRTY is not touched, so unwritten
// data must be flushed before this is called.
void CMMIOStream::StartEmptyAt(int64_t offset)
{
    bufferOffset = offset;
    next = endRead = dirtyEnd = start;
    filled = false;
}

int32_t CMMIOStream::Refill()
{
    // The read below overwrites the buffer, so unwritten bytes must go out first; if they cannot,
    // the buffer is kept and 0 is returned.
    if ((flags & MMIO_DIRTY) && Flush(0) != 0)
        return 0;
    int64_t pos = Position();
    // The C file may stand elsewhere after a flush or a seek within the window. C also requires a
    // seek or flush when an update stream turns from writing to reading.
    if (std::fseek(file, long(pos), SEEK_SET) != 0)
        return 0;
    size_t n = std::fread(start, 1, size_t(bufferLength), file);
    // The window now begins at the old position, so Position() is unchanged even when nothing was
    // read at the end of the file.
    bufferOffset = pos;
    next = dirtyEnd = start;
    endRead = start + n;
    filePosition = pos + int64_t(n);
    filled = n > 0;
    return int32_t(n);
}

// Raising endRead together with next lets written bytes be read back before they are flushed, and
// raising fileSize lets a seek from the end count them.
void CMMIOStream::MarkWrittenTo(uint8_t* end)
{
    endRead = std::max(endRead, end);
    dirtyEnd = std::max(dirtyEnd, end);
    flags |= MMIO_DIRTY;
    filled = true;
    fileSize = std::max(fileSize, bufferOffset + (end - start));
}

int32_t CMMIOStream::Read(void* destination, int32_t count)
{
    if (!file || count <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(destination);
    int32_t copied = 0;
    for (;;) {
        // The first take may be 0 when the window is empty or used up; Refill then loads the next
        // stretch. The loop stops at the full count without refilling, or when no more bytes come.
        int32_t take = int32_t(std::min<int64_t>(endRead - next, count - copied));
        std::memcpy(out + copied, next, size_t(take));
        next += take;
        copied += take;
        if (copied == count || Refill() == 0)
            break;
    }
    // The count of bytes actually delivered, so that a short read is seen as one.
    return copied;
}

int32_t CMMIOStream::Write(const void* source, int32_t count)
{
    if (!file || count <= 0)
        return 0;
    auto* in = static_cast<const uint8_t*>(source);
    int32_t copied = 0;
    while (copied < count) {
        // With an empty 8,192-byte buffer at offset 0, writing 10,000 bytes copies 8,192, flushes
        // them, restarts the window at offset 8,192 and leaves the other 1,808 waiting there. A
        // failed flush ends the loop, and the short count reports it.
        if (next == endBuffer) {
            if (Flush(0) != 0)
                break;
            StartEmptyAt(Position());
        }
        int32_t take = int32_t(std::min<int64_t>(endBuffer - next, count - copied));
        std::memcpy(next, in + copied, size_t(take));
        next += take;
        copied += take;
        MarkWrittenTo(next);
    }
    return copied;
}

int64_t CMMIOStream::Seek(int64_t offset, int origin)
{
    if (!file)
        return -1;
    int64_t target;
    switch (origin) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = Position() + offset; break;
    case SEEK_END: target = fileSize + offset; break;
    default: return -1;
    }
    if (target < 0)
        return -1;
    // A target inside the held bytes, or just at their end, only moves next: nothing is flushed or
    // read. With bufferOffset 8,192 and 100 bytes held, targets 8,192 to 8,292 qualify.
    if (target >= bufferOffset && target <= bufferOffset + (endRead - start)) {
        next = start + (target - bufferOffset);
        return target;
    }
    // Outside the window, unwritten bytes are saved before the window is dropped. If that fails
    // the old window and position remain.
    if (Flush(0) != 0 || std::fseek(file, long(target), SEEK_SET) != 0)
        return -1;
    StartEmptyAt(target);
    // Reading nothing is no error here: the target may be at or past the end of the file, ready
    // for writing.
    if (Refill() == 0)
        std::fseek(file, long(target), SEEK_SET);
    return target;
}

// Writes from the window's start to dirtyEnd, including bytes before the changed ones that were
// only read; they go back unchanged. On failure MMIO_DIRTY stays set, so a later flush tries
// again.
int32_t CMMIOStream::Flush(uint32_t flushFlags)
{
    if (!file)
        return -1;
    if (flags & MMIO_DIRTY) {
        size_t length = size_t(dirtyEnd - start);
        if (std::fseek(file, long(bufferOffset), SEEK_SET) != 0)
            return -1;
        size_t written = std::fwrite(start, 1, length, file);
        // The C library buffers too, so a write error may show only once fflush has pushed the
        // bytes out.
        if (std::fflush(file) != 0 || written != length)
            return -1;
        flags &= ~MMIO_DIRTY;
        dirtyEnd = start;
        filePosition = bufferOffset + int64_t(written);
    }
    // Position() is worked out before the window is reset, so emptying the buffer does not move
    // the reading or writing point.
    if (flushFlags & MMIO_EMPTYBUF)
        StartEmptyAt(Position());
    return 0;
}

int32_t CMMIOStream::Close()
{
    if (!file)
        return 0;
    int32_t result = Flush(0);
    if (std::fclose(file) != 0)
        result = -1;
    // Marks the stream as closed: a second Close returns 0, and the other calls refuse to work.
    file = nullptr;
    return result;
}

// ---- CMmFile --------------------------------------------------------------------------------

CMmFile::~CMmFile()
{
    // Deleting the stream neither flushes nor closes, so the shared C file is closed here, once.
    // Buffered writes are saved only by going through MMIO_Close first.
    delete stream;
    if (file)
        std::fclose(file);
    std::free(path);
}

int32_t CMmFile::Open(const char* p, uint32_t flags, uint8_t* buf, int32_t length)
{
    std::free(path);
    path = p ? strdup(p) : nullptr;
    openFlags = flags;
    std::strcpy(mode, "rb");
    // A successful delete returns 0 with no file open. MMIO_OpenPath then gives back an object
    // whose file is null: it signals success, reads and writes on it return 0, and it still has to
    // be closed.
    if (flags & MMIO_DELETE) {
        // Success only when the file really went.
        return (p && *p && std::remove(p) == 0) ? 0 : 1;
    }
    // Writing without MMIO_CREATE needs an existing file and keeps its contents; MMIO_CREATE
    // replaces the mode with one that empties or creates the file.
    if (flags & (MMIO_WRITE | MMIO_READWRITE))
        std::strcpy(mode, "rb+");
    if (flags & MMIO_CREATE)
        std::strcpy(mode, (flags & MMIO_READWRITE) ? "wb+" : "wb");
    if (!p || !*p)
        return 1;
    file = std::fopen(p, mode);
    if (!file)
        return 1;
    if (flags & MMIO_ALLOCBUF) {
        stream = new CMMIOStream;
        if (!stream->Attach(file, buf, length, 0))
            return 1;
        size = stream->fileSize;
    } else {
        std::fseek(file, 0, SEEK_END);
        long end = std::ftell(file);
        size = end < 0 ? 0 : end;
        std::fseek(file, 0, SEEK_SET);
    }
    return 0;
}

// ---- MMIO calls -----------------------------------------------------------------------------

CMmFile* MMIO_Open(const TCHAR* path, MMIOInfo* info, uint32_t flags)
{
    if (!path)
        return MMIO_OpenPath(nullptr, info, flags);
    return MMIO_OpenPath(File_PosixPathString(path).c_str(), info, flags);
}

CMmFile* MMIO_OpenPath(const char* path, MMIOInfo* info, uint32_t flags)
{
    if (!path && !info)
        return nullptr;
    auto* f = new CMmFile;
    int32_t result = info ? f->Open(path, flags, info->pchBuffer, info->cchBuffer)
                          : f->Open(path, flags, nullptr, 0);
    if (result != 0) {
        delete f;
        return nullptr;
    }
    return f;
}

int32_t MMIO_Close(CMmFile* f)
{
    if (!f)
        return 0;
    // The stream and the CMmFile share one C file. The stream's Close flushes and closes it, and
    // clearing f->file keeps the destructor from closing it again.
    if (f->stream)
        f->stream->Close();
    else if (f->file)
        std::fclose(f->file);
    f->file = nullptr;
    delete f;
    return 0;
}

int32_t MMIO_Read(CMmFile* f, void* buffer, int32_t count)
{
    if (!f || !f->file || count <= 0)
        return 0;
    if (f->stream)
        return f->stream->Read(buffer, count);
    size_t n = std::fread(buffer, 1, size_t(count), f->file);
    f->position += int64_t(n);
    return int32_t(n);
}

int32_t MMIO_Write(CMmFile* f, const void* bytes, int32_t count)
{
    if (!f || !f->file || count <= 0)
        return 0;
    if (f->stream) {
        int32_t n = f->stream->Write(bytes, count);
        // Takes the larger value because the stream's size already counts bytes still waiting in
        // the buffer.
        f->size = std::max(f->size, f->stream->fileSize);
        return n;
    }
    size_t n = std::fwrite(bytes, 1, size_t(count), f->file);
    f->position += int64_t(n);
    return int32_t(n);
}

int64_t MMIO_Seek(CMmFile* f, int64_t offset, int origin)
{
    if (!f || !f->file)
        return -1;
    if (f->stream)
        return f->stream->Seek(offset, origin);
    int result;
    if (origin == SEEK_SET || origin == SEEK_CUR || origin == SEEK_END)
        result = std::fseek(f->file, long(offset), origin);
    else
        result = std::fseek(f->file, 0, SEEK_SET);
    if (result != 0 || std::ferror(f->file))
        return -1;
    return std::ftell(f->file);
}

int64_t MMIO_Skip(CMmFile* f, int64_t count) { return MMIO_Seek(f, count, SEEK_CUR); }

int32_t MMIO_Flush(CMmFile* f, uint32_t flags)
{
    if (!f || !f->file)
        return -1;
    if (f->stream)
        return f->stream->Flush(flags);
    return (std::fflush(f->file) != 0 || std::ferror(f->file)) ? -1 : 0;
}

// Tests by reading one byte and stepping back over it, so the position is unchanged when it
// returns false. A null or unopened file counts as at its end.
bool MMIO_AtEnd(CMmFile* f)
{
    uint8_t byte;
    if (MMIO_Read(f, &byte, 1) == 0)
        return true;
    MMIO_Seek(f, -1, SEEK_CUR);
    return false;
}

// The pointers handed out lead into the live buffer. A caller may work on the bytes directly and
// then report its progress through MMIO_SetInfo or MMIO_Advance; any refill in between replaces
// what they point to.
int32_t MMIO_GetInfo(CMmFile* f, MMIOInfo* info)
{
    if (!info)
        return MMIOERR_NOFILE;
    *info = MMIOInfo{};
    if (!f)
        return MMIOERR_NOFILE;
    info->file = f;
    info->dwFlags = f->openFlags;
    if (CMMIOStream* s = f->stream) {
        info->dwFlags = (info->dwFlags & ~MMIO_DIRTY) | (s->flags & MMIO_DIRTY);
        info->cchBuffer = s->bufferLength;
        info->pchBuffer = s->start;
        info->pchNext = s->next;
        info->pchEndRead = s->endRead;
        info->pchEndWrite = s->endBuffer;
        info->lBufOffset = s->bufferOffset;
        info->lDiskOffset = s->filePosition;
    } else {
        // -1 tells the caller that there is no buffer window.
        info->lBufOffset = -1;
        info->lDiskOffset = f->file ? std::ftell(f->file) : -1;
    }
    return 0;
}

int32_t MMIO_SetInfo(CMmFile* f, const MMIOInfo* info)
{
    if (!f || !info)
        return MMIOERR_NOFILE;
    CMMIOStream* s = f->stream;
    if (!s)
        return MMIOERR_OUTOFBUFFER;
    // The end itself is allowed, since a full or used-up buffer has its pointers there.
    auto inside = [s](const uint8_t* p) { return p >= s->start && p <= s->start + s->bufferLength; };
    if (!inside(info->pchNext) || !inside(info->pchEndRead) || !inside(info->pchEndWrite))
        return MMIOERR_OUTOFBUFFER;
    // The buffer can only be narrowed: it never reaches past what the stream allocated.
    s->next = info->pchNext;
    // These two lines keep next <= endRead <= endBuffer, which the subtractions in Read and Write
    // rely on.
    s->endRead = std::max(info->pchEndRead, info->pchNext);
    s->endBuffer = std::max(info->pchEndWrite, s->endRead);
    if (info->dwFlags & MMIO_DIRTY)
        s->MarkWrittenTo(s->next); // the caller wrote into the buffer itself
    return MMIO_Flush(f, info->dwFlags & MMIO_EMPTYBUF) == 0 ? 0 : MMIOERR_CANNOTWRITE;
}

// Flag 0 moves on for reading, 1 for writing.
int32_t MMIO_Advance(CMmFile* f, MMIOInfo* info, uint32_t flags)
{
    if (!info || !info->file)
        return MMIOERR_NOFILE;
    if (!f || !f->stream || flags > 1)
        return MMIOERR_UNBUFFERED;
    CMMIOStream* s = f->stream;
    // Takes over bytes the caller put straight into the buffer: all up to pchNext count as
    // unwritten, and the pointer is clamped to the buffer first. The flag in info is then cleared
    // because the flush below saves them.
    if (flags == 1 && (info->dwFlags & MMIO_DIRTY)) {
        s->next = std::clamp(info->pchNext, s->start, s->endBuffer);
        s->MarkWrittenTo(s->next);
        info->dwFlags &= ~MMIO_DIRTY;
    }
    // Move the buffer on: a fresh read of the next stretch, or an empty buffer to write into.
    if (s->Flush(MMIO_EMPTYBUF) != 0)
        return MMIOERR_CANNOTWRITE;
    f->size = std::max(f->size, s->fileSize);
    if (flags == 0)
        s->Refill();
    return MMIO_GetInfo(f, info);
}

// Walks from chunk to chunk at one level, starting at the current position, which must be a chunk
// header. Without a find flag the next chunk is taken whatever its id. Chunks inside a passed-over
// RIFF or LIST are not looked at; to search there, descend into it first.
int32_t MMIO_Descend(CMmFile* f, MMIOChunk* chunk, const MMIOChunk* /*parent*/, uint32_t flags)
{
    if (!f || !chunk)
        return MMIOERR_CHUNKNOTFOUND;
    uint32_t wantedId = 0;
    uint32_t wantedType = 0;
    if (flags & MMIO_FINDRIFF) {
        wantedId = kRiff;
        wantedType = chunk->fccType;
    } else if (flags & MMIO_FINDLIST) {
        wantedId = kList;
        wantedType = chunk->fccType;
    } else if (flags & MMIO_FINDCHUNK) {
        wantedId = chunk->ckid;
    }
    int64_t pos = MMIO_Seek(f, 0, SEEK_CUR);
    if (pos < 0)
        return MMIOERR_CHUNKNOTFOUND;
    for (;;) {
        uint8_t header[8];
        // A chunk needs only its 8-byte header; the form type is read where there is one, so
        // that a short last chunk is still found.
        if (MMIO_Read(f, header, 8) != 8)
            return MMIOERR_CHUNKNOTFOUND;
        uint32_t id = ReadLE32(header);
        uint32_t size = ReadLE32(header + 4);
        int64_t dataOffset = pos + 8;
        uint32_t type = 0;
        if (IsFormChunk(id)) {
            uint8_t form[4];
            if (MMIO_Read(f, form, 4) == 4)
                type = ReadLE32(form);
        }
        // A wanted type of 0 accepts a RIFF or LIST of any form type.
        bool found = wantedId == 0 || (id == wantedId && (wantedType == 0 || type == wantedType));
        if (found) {
            // dwDataOffset has 32 bits, so a chunk whose data starts beyond that cannot be
            // described.
            if (dataOffset > int64_t(UINT32_MAX))
                return MMIOERR_CHUNKNOTFOUND;
            chunk->ckid = id;
            chunk->cksize = size;
            chunk->fccType = type;
            chunk->dwDataOffset = uint32_t(dataOffset);
            chunk->dwFlags = 0;
            // In a RIFF or LIST the first four data bytes are the form type; stopping after them
            // leaves the position at the first inner chunk.
            int64_t at = IsFormChunk(id) ? dataOffset + 4 : dataOffset;
            return MMIO_Seek(f, at, SEEK_SET) < 0 ? MMIOERR_CHUNKNOTFOUND : 0;
        }
        // Data of odd length is followed by a pad byte that the size does not count: a chunk at 12
        // with size 5 has data at 20 and its successor at 26. Each step moves on by at least 8,
        // and past the end the header read fails, so the loop ends.
        int64_t following = dataOffset + int64_t(size) + (size & 1);
        if (following > int64_t(UINT32_MAX) || MMIO_Seek(f, following, SEEK_SET) < 0)
            return MMIOERR_CHUNKNOTFOUND;
        pos = following;
    }
}

// For a chunk made by MMIO_CreateChunk the current position is taken as the end of its data, so
// call this right after the last write. For a chunk that was only read it just moves past the end.
int32_t MMIO_Ascend(CMmFile* f, MMIOChunk* chunk, uint32_t /*flags*/)
{
    if (!f || !chunk)
        return MMIOERR_CANNOTSEEK;
    if (chunk->dwFlags & MMIO_DIRTY) {
        int64_t pos = MMIO_Seek(f, 0, SEEK_CUR);
        if (pos < 0 || pos < int64_t(chunk->dwDataOffset))
            return MMIOERR_CANNOTSEEK;
        const uint8_t pad = 0;
        // A chunk created at 12 has its size field at 16 and its data at 20. After 5 bytes the
        // position is 25: a pad byte goes to 25, 5 is written at 16, and the final seek goes to
        // 26. The pad must come before the seek back, while the position is still at the data's
        // end.
        if (pos != int64_t(chunk->dwDataOffset) + chunk->cksize) {
            uint32_t size = uint32_t(pos - chunk->dwDataOffset);
            if ((size & 1) && MMIO_Write(f, &pad, 1) != 1)
                return MMIOERR_CANNOTWRITE;
            uint8_t field[4];
            PutLE32(field, size);
            if (MMIO_Seek(f, int64_t(chunk->dwDataOffset) - 4, SEEK_SET) < 0)
                return MMIOERR_CANNOTSEEK;
            if (MMIO_Write(f, field, 4) != 4)
                return MMIOERR_CANNOTWRITE;
            chunk->cksize = size;
        } else if (chunk->cksize & 1) {
            // The size was right from the start; the pad byte is still owed.
            if (MMIO_Write(f, &pad, 1) != 1)
                return MMIOERR_CANNOTWRITE;
        }
        // The header now matches the data, so ascending again only seeks.
        chunk->dwFlags &= ~MMIO_DIRTY;
    }
    // Ends after the pad byte, where the next chunk begins; an enclosing chunk ascended from here
    // gets a size that includes this one whole.
    int64_t end = int64_t(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1);
    return MMIO_Seek(f, end, SEEK_SET) < 0 ? MMIOERR_CANNOTSEEK : 0;
}

// Writes the header with the caller's cksize, which may be a guess or 0, as MMIO_Ascend corrects
// it.
int32_t MMIO_CreateChunk(CMmFile* f, MMIOChunk* chunk, uint32_t flags)
{
    if (!f || !chunk)
        return MMIOERR_CANNOTSEEK;
    int64_t pos = MMIO_Seek(f, 0, SEEK_CUR);
    if (pos < 0 || pos + 8 > int64_t(UINT32_MAX))
        return MMIOERR_CANNOTSEEK;
    // Points just after the id and size, so the size of a RIFF or LIST counts its four type bytes.
    chunk->dwDataOffset = uint32_t(pos + 8);
    if (flags & MMIO_FINDRIFF)
        chunk->ckid = kRiff;
    else if (flags & MMIO_FINDLIST)
        chunk->ckid = kList;
    uint8_t header[12];
    PutLE32(header, chunk->ckid);
    PutLE32(header + 4, chunk->cksize);
    PutLE32(header + 8, chunk->fccType);
    int32_t length = IsFormChunk(chunk->ckid) ? 12 : 8;
    if (MMIO_Write(f, header, length) != length)
        return MMIOERR_CANNOTWRITE;
    // Marks the size as unconfirmed, which makes MMIO_Ascend check it and add any pad byte.
    chunk->dwFlags = MMIO_DIRTY;
    return 0;
}
