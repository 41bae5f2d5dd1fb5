// The file layer: standard-I/O streams opened by TCHAR path, optional read-ahead and write-behind
// buffers, typed little- and big-endian reads and writes, strings and CR LF lines, files by path,
// and safe saving through a temporary file that replaces the target only when everything succeeded.
//
// Calls that can fail answer null on success and the calling thread's error record on failure; its
// message holds the text of the failure's message key and its number the system error (0 when none).
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct FileErrorBlock {
    int32_t number;
    TCHAR message[252];
};

// The calling thread's error record (each thread has its own, so a caller reads its own failure).
FileErrorBlock* File_ErrorBlock();
// Drops every buffer slot (the streams stay open) and clears the calling thread's error record.
void File_ResetForTests();

// Open codes.
constexpr int kFileOpenRead = 64;     // "rb", read-ahead buffer
constexpr int kFileOpenWrite = 128;   // "wb", write-behind buffer
constexpr int kFileOpenAppend = 192;  // "ab+", write-behind buffer
constexpr int kFileOpenUpdate = 240;  // "rb+", never buffered

constexpr int kFileMaxBufferSlots = 8;
constexpr int kFilePathUnits = 1024;        // TCHAR path buffers
constexpr int kFilePosixPathBytes = 4114;   // buffers that receive File_PosixPath

// File type numbers handed to SetFileType.
constexpr int32_t kFileTypeScore = 0x13B;
constexpr int32_t kFileTypeBmp = 0x69C;
constexpr int32_t kFileTypeTiff = 0x69F;
constexpr int32_t kFileTypeMusicXml = 0x6A0;
constexpr int32_t kFileTypeNiff = 0xB06;
constexpr int32_t kFileTypeMidi = 0xFD4;
constexpr int32_t kFileTypeData = 0xFFD;

// ---- Opening, buffering, closing -------------------------------------------------------------
// With report set a failed open shows "ER_noopen_" with the path and the system error number.
// A buffer size attaches a buffer; with eight buffered streams open the stream works unbuffered.
std::FILE* File_Open(const TCHAR* path, int code, bool report, uint32_t bufferSize);
int File_AttachBuffer(uint64_t size, std::FILE* stream, int code);   // 1, or 0 when the table is full
int File_FindBufferSlot(std::FILE* stream);                          // slot index, -1 when none
// Writes what waits in the buffer, drops it, closes. Any failure since the open (a write or flush
// that failed, the close itself) answers the record with "ER_noclose".
FileErrorBlock* File_Close(std::FILE* stream);
FileErrorBlock* File_FlushBuffer(std::FILE* stream);   // "ER_nobytesstored" when bytes were not written
void File_DropBuffer(std::FILE* stream);
FileErrorBlock* File_RefillBuffer(std::FILE* stream);  // the record when there is no read-ahead slot
std::FILE* OpenCFile(const TCHAR* path, const TCHAR* mode);

// ---- Buffered transfer ---------------------------------------------------------------------------
// Both answer the record with number 0 when the stream has no buffer of the kind (the caller then
// reads or writes directly). BufferedWrite answers the record with a non-zero number when a flush
// failed: the bytes did not all reach the file, and File_Close will report it too.
FileErrorBlock* File_ReadBuffered(std::FILE* stream, void* destination, uint64_t count, bool reverse);
FileErrorBlock* BufferedWrite(std::FILE* stream, const void* source, uint64_t count, bool reverse);
FileErrorBlock* BufferedWriteByte(std::FILE* stream, int value);

// ---- Positioning and bulk transfer (offsets and lengths are 32-bit) ----------------------------
FileErrorBlock* File_Seek(std::FILE* stream, int32_t offset);  // "ER_noseek"
int32_t File_Tell(std::FILE* stream);
int32_t File_Length(std::FILE* stream);   // -1 when the end cannot be reached
// False while a read-ahead buffer holds unread bytes; true once a read ran out of data.
bool File_AtEnd(std::FILE* stream);
// True when a read on the stream wanted more bytes than the file had (buffered or not), so that a
// value read as 0 at the end can be told from a stored 0.
bool File_ReadRanOut(std::FILE* stream);
int32_t File_Skip(std::FILE* stream, int32_t count);                  // bytes not skipped
int32_t File_ReadBytes(std::FILE* stream, void* buffer, int32_t count); // bytes that did not arrive
FileErrorBlock* File_WriteBytes(std::FILE* stream, const void* data, int32_t count);
bool File_CopyBytes(std::FILE* destination, std::FILE* source, int32_t count, int32_t chunk);
// Reads the whole file into a buffer of capacity bytes: "ER_noopen", "ER_noload" (no length) or
// "ER_noloadprop" (short read, or a file larger than the buffer).
FileErrorBlock* File_LoadWhole(const TCHAR* path, void* buffer, int32_t* lengthOut, int32_t capacity);
// "ER_nocopyprop". A copy that can be made again (a working file) may skip the syncs: durable false.
FileErrorBlock* File_Copy(const TCHAR* sourcePath, const TCHAR* destinationPath, bool durable = true);
bool File_Compare(const TCHAR* pathA, const TCHAR* pathB);

// ---- Typed reads and writes ----------------------------------------------------------------------
// Buffered reads give 0 for the bytes missing at the end; direct reads combine the end-of-file
// value -1 like a byte. Writes answer null or the error record.
int32_t File_ReadByte(std::FILE* stream);   // 0..255; at the end -1 (direct) or 0 (buffered)
int32_t File_ReadLE16(std::FILE* stream);
int32_t File_ReadBE16(std::FILE* stream);
int32_t File_ReadLE24(std::FILE* stream);
int32_t File_ReadBE24(std::FILE* stream);
int32_t File_ReadLE32(std::FILE* stream);
int32_t File_ReadBE32(std::FILE* stream);
float File_ReadFloatLE(std::FILE* stream);
float File_ReadFloatBE(std::FILE* stream);
double File_ReadDoubleLE(std::FILE* stream);
double File_ReadDoubleBE(std::FILE* stream);
int32_t File_ReadLE16Raw(std::FILE* stream);   // the Raw forms never go through a buffer
int32_t File_ReadBE16Raw(std::FILE* stream);
int32_t File_ReadLE32Raw(std::FILE* stream);
int32_t File_ReadBE32Raw(std::FILE* stream);

FileErrorBlock* File_WriteLE16(std::FILE* stream, int32_t value);
FileErrorBlock* File_WriteLE16Block(std::FILE* stream, int32_t value);   // both bytes in one transfer
FileErrorBlock* File_WriteBE16(std::FILE* stream, int32_t value);
FileErrorBlock* File_WriteLE24(std::FILE* stream, int32_t value);
FileErrorBlock* File_WriteBE24(std::FILE* stream, int32_t value);
FileErrorBlock* File_WriteLE32(std::FILE* stream, int32_t value);
FileErrorBlock* File_WriteBE32(std::FILE* stream, int32_t value);
FileErrorBlock* File_WriteFloatLE(std::FILE* stream, float value);
FileErrorBlock* File_WriteFloatBE(std::FILE* stream, float value);
FileErrorBlock* File_WriteDoubleLE(std::FILE* stream, double value);
FileErrorBlock* File_WriteDoubleBE(std::FILE* stream, double value);
FileErrorBlock* File_WriteLE16Raw(std::FILE* stream, int32_t value);
FileErrorBlock* File_WriteBE16Raw(std::FILE* stream, int32_t value);
FileErrorBlock* File_WriteLE32Raw(std::FILE* stream, int32_t value);
FileErrorBlock* File_WriteBE32Raw(std::FILE* stream, int32_t value);

// Colours: red, green, blue and one spare byte; a channel is read as byte x 256 and written as its
// high byte. Any record of three 16-bit channels (red, green, blue) will do.
template <class Colour> void File_ReadColour(std::FILE* stream, Colour& colour)
{
    auto& [red, green, blue] = colour;
    red = static_cast<uint16_t>(File_ReadByte(stream) * 256);
    green = static_cast<uint16_t>(File_ReadByte(stream) * 256);
    blue = static_cast<uint16_t>(File_ReadByte(stream) * 256);
    File_ReadByte(stream);
}
FileErrorBlock* File_WriteColourChannels(std::FILE* stream, uint16_t red, uint16_t green, uint16_t blue);
template <class Colour> FileErrorBlock* File_WriteColour(std::FILE* stream, const Colour& colour)
{
    const auto& [red, green, blue] = colour;
    return File_WriteColourChannels(stream, red, green, blue);
}

// Points (two 32-bit fields) and rectangles (four): a rectangle is stored second, first, fourth,
// third field.
template <class Point> void File_ReadPoint(std::FILE* stream, Point& point)
{
    auto& [first, second] = point;
    first = File_ReadLE32(stream);
    second = File_ReadLE32(stream);
}
template <class Point> FileErrorBlock* File_WritePoint(std::FILE* stream, const Point& point)
{
    const auto& [first, second] = point;
    FileErrorBlock* a = File_WriteLE32(stream, first);
    FileErrorBlock* b = File_WriteLE32(stream, second);
    return a ? a : b;
}
template <class Rect> void File_ReadRect(std::FILE* stream, Rect& rect)
{
    auto& [first, second, third, fourth] = rect;
    second = File_ReadLE32(stream);
    first = File_ReadLE32(stream);
    fourth = File_ReadLE32(stream);
    third = File_ReadLE32(stream);
}
template <class Rect> FileErrorBlock* File_WriteRect(std::FILE* stream, const Rect& rect)
{
    const auto& [first, second, third, fourth] = rect;
    FileErrorBlock* r = nullptr;
    for (int32_t v : {int32_t(second), int32_t(first), int32_t(fourth), int32_t(third)})
        if (FileErrorBlock* e = File_WriteLE32(stream, v); e && !r)
            r = e;
    return r;
}

// ---- Strings and lines ---------------------------------------------------------------------------
// Capacities count characters of the destination, terminator included; every read stores at most
// capacity - 1 characters, always terminates, and answers the count stored. A line ends at CR (a
// following LF is consumed too) or at the end of the file; a NUL ends the text.
int32_t File_ReadString8(std::FILE* stream, char* destination, int32_t capacity);
int32_t File_ReadString16(std::FILE* stream, TCHAR* destination, int32_t capacity);
int32_t File_ReadLine8(std::FILE* stream, char* destination, int32_t capacity);
int32_t File_ReadLine16(std::FILE* stream, TCHAR* destination, int32_t capacity);
FileErrorBlock* File_WriteLine8(std::FILE* stream, const char* text);
FileErrorBlock* File_WriteLine16(std::FILE* stream, const TCHAR* text);
FileErrorBlock* File_WriteString16(std::FILE* stream, const TCHAR* text);

// ---- Files by path -------------------------------------------------------------------------------
// The file-system form: UTF-8; a path that does not begin with '/' is taken from the working
// folder. An empty path, or one too long for kFilePosixPathBytes, gives an empty form, which names
// no file (a path cut to fit would name another).
void File_PosixPath(const TCHAR* path, char* out);   // out holds kFilePosixPathBytes
std::string File_PosixPathString(const TCHAR* path);
bool File_Exists(const TCHAR* path);       // readable file or folder
bool File_IsReadable(const TCHAR* path);
bool File_IsPresent(const TCHAR* path);    // anything at the path, readable or not (a link itself)
// The length of the plain file at the path; -1 when there is none (nothing there, a folder, a
// device; without followLinks also a link, whatever it points to).
int64_t File_PlainFileSize(const TCHAR* path, bool followLinks = true);
// Whether an open stream reads a plain file: a folder opens too, but reads as nothing.
bool File_StreamIsPlainFile(std::FILE* stream);
// The whole path with every link and "." or ".." resolved; the path as given when it cannot be
// resolved (nothing there).
std::u16string File_CanonicalPath(const TCHAR* path);
// A short text of ours for a failure's system error number ("the folder may not be written to",
// "the disc is full", ...), for messages that say why a file could not be written or read.
std::u16string File_FailureCause(int number);
FileErrorBlock* File_Delete(const TCHAR* path);                   // "ER_nodelete"
FileErrorBlock* File_Rename(const TCHAR* from, const TCHAR* to);  // "ER_norename"
int File_Truncate(const TCHAR* path, int32_t length);             // 0, or -1
int File_CheckAccess(const TCHAR* path, int mode);                // 0 when allowed, else -1
const char* File_Utf8Path(const TCHAR* path);   // per-thread 512-byte buffer, valid until the next call
void SetFileType(const TCHAR* path, int32_t type);
int32_t GetFileTypeFromExtension(const TCHAR* path);

// ---- Saving --------------------------------------------------------------------------------------
// Writes go to a temporary file beside the target. File_FinishSave flushes, syncs and closes it and
// renames it over the target (a copy that can be made again anyway may skip the syncs: durable
// false); after any failure (or File_CancelSave) the temporary file is deleted
// and the target stays as it was. A target that exists but may not be written is refused. A target
// that is a symbolic link is saved through it: the file it points to is replaced, the link stays.
// A failed File_BeginSave leaves the system error in the thread's error record.
struct FileSave {
    std::FILE* stream = nullptr;
    std::string target;      // file-system form
    std::string temporary;
};
std::FILE* File_BeginSave(FileSave* save, const TCHAR* target, bool report, uint32_t bufferSize);
FileErrorBlock* File_FinishSave(FileSave* save, bool durable = true);
void File_CancelSave(FileSave* save);
// Deletes the temporary files that saves of the target by processes no longer running left
// behind (killed part way); answers how many.
int File_RemoveStaleSaves(const TCHAR* target);
// The same for the saves of every file in the folder (a folder only our own saves write to).
int File_RemoveStaleSavesInFolder(const TCHAR* folder);

// ---- Platform records of the old file manager: not supported here --------------------------------
constexpr int32_t kFileCallNotSupported = -4;
int32_t File_GetCatalogInfo(void* specOut, const TCHAR* path);
int32_t FindApplicationForCreator(uint32_t creator, void* specOut);
bool GetPathOfFileRef(const void* reference, TCHAR* out, int32_t capacity);
int32_t File_OpenDataFork(const void* reference, int16_t* forkOut);
bool File_SetForkSize(int16_t fork, int64_t size);
bool File_CloseFork(int16_t fork);
