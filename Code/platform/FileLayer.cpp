// The file layer over stdio. The buffer slots are shared by every thread and guarded by a mutex;
// a slot itself is used only by the owner of its stream. The error record is kept per thread.
#include "platform/FileLayer.h"

#include "platform/MemoryBlocks.h"
#include "platform/Messages.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <memory>
#include <mutex>
#include <vector>

namespace {

thread_local FileErrorBlock errorBlock{};

// UTF-8, the form the operating system takes (a copy: the conversion's slot is reused).
std::string Utf8(const TCHAR* text)
{
    return text ? std::string(WideToNarrow(text)) : std::string();
}

// Starts a call afresh. In this layer null means success, a record with a nonzero number means
// failure, and a record with number 0, from the buffer calls, means that the stream has no fitting
// buffer and nothing was done. The old message text stays.
FileErrorBlock* Cleared()
{
    errorBlock.number = 0;
    return &errorBlock;
}

// Fills the record with the text of a key; number is the system error (or -1 when there is none).
FileErrorBlock* Failure(const char* key, int number)
{
    // Number 0 must not leave here, since callers read it as "no buffer".
    errorBlock.number = number ? number : -1;
    if (key)
        lookupMessage(MessageTableReference, key, errorBlock.message, 252);
    return &errorBlock;
}

// A read slot holds its unread bytes from position up to size. A write slot holds its waiting
// bytes from 0 up to position and makes no use of size. The stream is not owned: dropping a slot
// does not close it.
struct Slot {
    std::unique_ptr<uint8_t[]> buffer;
    uint64_t capacity = 0;
    uint64_t size = 0;       // read: bytes delivered by the last fill
    uint64_t position = 0;   // read: next unread byte; write: bytes waiting
    std::FILE* stream = nullptr;
    int code = 0;
    bool failed = false;     // write: a flush failed since the open
    bool ranOut = false;     // read: a read wanted more than the file had

    bool IsRead() const { return code == 0x40; }
    // Bit 0x40 is ignored, so 0x80 and 0xC0 both count as writing, while 0x40 alone is reading.
    bool IsWrite() const { return (code & ~0x40) == 0x80; }
};

std::mutex slotMutex;
// Each slot is allocated by itself, so its address holds while the list grows or shrinks, until
// that slot is dropped.
std::vector<std::unique_ptr<Slot>> slots;   // contiguous, in order of attachment
std::atomic<int> slotCount{0};

// The lock covers only the search; the slot is then used without it, which rests on each stream
// having one owner. The count lets streams skip the lock while no buffer exists.
Slot* FindSlot(std::FILE* stream)
{
    if (!stream || slotCount.load(std::memory_order_acquire) == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(slotMutex);
    for (auto& s : slots)
        if (s->stream == stream)
            return s.get();
    return nullptr;
}

Slot* ReadSlot(std::FILE* stream)
{
    Slot* s = FindSlot(stream);
    return s && s->IsRead() ? s : nullptr;
}

Slot* WriteSlot(std::FILE* stream)
{
    Slot* s = FindSlot(stream);
    return s && s->IsWrite() ? s : nullptr;
}

// Fills a read slot with up to its capacity; false when nothing came.
bool Refill(Slot& s)
{
    // Overwrites the buffer, so whatever was unread is lost. At the end of the file size and
    // position both become 0.
    size_t got = std::fread(s.buffer.get(), 1, s.capacity, s.stream);
    s.size = got;
    s.position = 0;
    return got > 0;
}

// Takes n bytes from a read slot, refilling as needed; answers how many arrived. With reverse the
// first byte taken lands in the last byte of the destination, so that big-endian values come out
// in order. Missing bytes leave the destination as it was.
uint64_t Take(Slot& s, uint8_t* destination, uint64_t n, bool reverse)
{
    // The destination index counts from the bytes delivered so far, so a reversed value may
    // straddle a refill: with n 4 and 3 bytes left in the buffer, those go to bytes 3, 2 and 1,
    // and the first byte of the refill goes to byte 0.
    uint64_t delivered = 0;
    while (delivered < n) {
        if (s.position >= s.size && !Refill(s))
            break;
        uint64_t take = std::min(s.size - s.position, n - delivered);
        const uint8_t* from = s.buffer.get() + s.position;
        if (!reverse)
            std::memcpy(destination + delivered, from, take);
        else
            for (uint64_t j = 0; j < take; ++j)
                destination[n - 1 - (delivered + j)] = from[j];
        s.position += take;
        delivered += take;
    }
    // Set only when a read falls short; taking exactly the last byte leaves it clear.
    if (delivered < n)
        s.ranOut = true;
    return delivered;
}

// The next byte of a read slot without taking it; -1 at the end.
int Peek(Slot& s)
{
    if (s.position >= s.size && !Refill(s))
        return -1;
    return s.buffer[s.position];
}

// Hands the waiting bytes to stdio. After a short write the position stays and the slot is marked
// failed, whereupon BufferedWrite takes no more bytes.
bool Flush(Slot& s)
{
    if (s.position == 0)
        return !s.failed;
    size_t written = std::fwrite(s.buffer.get(), 1, s.position, s.stream);
    if (written < s.position) {
        s.failed = true;
        return false;
    }
    s.position = 0;
    return true;
}

int LastError()
{
    // A failure that set no errno is reported as EIO. Callers zero errno beforehand so that an
    // older error is not taken for this one.
    return errno ? errno : EIO;
}

FileErrorBlock* WriteDirect(std::FILE* stream, const void* bytes, size_t n)
{
    if (!stream)
        return Failure("ER_nobytesstored", EBADF);
    errno = 0;
    if (std::fwrite(bytes, 1, n, stream) < n)
        return Failure("ER_nobytesstored", LastError());
    return nullptr;
}

// Writes bytes in their order through the stream's buffer, or directly.
FileErrorBlock* WriteOrdered(std::FILE* stream, const void* bytes, size_t n)
{
    FileErrorBlock* r = BufferedWrite(stream, bytes, n, false);
    // Only number 0 (no write buffer) leads on to the direct write; success and real failures are
    // answered as they are.
    if (!r || r->number != 0)
        return r;
    return WriteDirect(stream, bytes, n);
}

// n bytes of a value in file order: little-endian, or big-endian when big is set.
void Order(uint64_t value, uint8_t* bytes, int n, bool big)
{
    // The value 0x1234 in two bytes becomes 34 12, or 12 34 when big is set.
    for (int i = 0; i < n; ++i)
        bytes[big ? n - 1 - i : i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reads n bytes as an unsigned little- or big-endian value. Buffered, missing bytes are 0; direct,
// every byte is a signed read whose end-of-file value -1 enters the sum like a byte.
uint64_t ReadValue(std::FILE* stream, int n, bool big, bool raw)
{
    // A raw read passes the buffer by and starts at the stream's own position, which a read buffer
    // has already moved ahead.
    Slot* s = raw ? nullptr : ReadSlot(stream);
    if (s) {
        uint8_t bytes[8] = {};
        Take(*s, bytes, static_cast<uint64_t>(n), false);
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<uint64_t>(bytes[big ? n - 1 - i : i]) << (8 * i);
        return v;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        int64_t b = stream ? std::fgetc(stream) : -1;
        int shift = 8 * (big ? n - 1 - i : i);
        // At the end of the file a 16-bit little-endian read gives -1 - 256 = -257; with one byte
        // 0x41 left it gives 65 - 256 = -191.
        v += static_cast<uint64_t>(b) << shift;
    }
    return v;
}

// Keeps the low 32 bits. Shorter values are not sign-extended: the bytes FF FF read as 16 bits
// give 65535.
int32_t As32(uint64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// One 8-bit or 16-bit unit; -1 at the end. Buffered reads take from the slot, others read directly.
int ReadUnit8(std::FILE* stream, Slot* s)
{
    if (s) {
        uint8_t b;
        return Take(*s, &b, 1, false) == 1 ? b : -1;
    }
    return stream ? std::fgetc(stream) : -1;
}

int ReadUnit16(std::FILE* stream, Slot* s)
{
    // Units are little-endian. A single byte left at the end is consumed and counts as the end.
    if (s) {
        uint8_t b[2];
        return Take(*s, b, 2, false) == 2 ? b[0] | (b[1] << 8) : -1;
    }
    int lo = stream ? std::fgetc(stream) : -1;
    if (lo < 0)
        return -1;
    int hi = std::fgetc(stream);
    if (hi < 0)
        return -1;
    return lo | (hi << 8);
}

// After a CR: consumes the next unit when it is an LF, so that a file with bare CRs keeps its text.
void SkipLineFeed(std::FILE* stream, Slot* s, bool wide)
{
    if (s) {
        if (!wide) {
            if (Peek(*s) == 0x0A)
                ++s->position;
            return;
        }
        // A 16-bit LF: look at two bytes, across a refill when the CR ended the buffer.
        if (Peek(*s) != 0x0A)
            return;
        // Both bytes are in the buffer: only 0A 00 is skipped, while a character such as 0A 01
        // stays for the next read.
        if (s->position + 1 < s->size) {
            if (s->buffer[s->position + 1] == 0)
                s->position += 2;
            return;
        }
        uint8_t b[2];
        Take(*s, b, 2, false);   // the LF's low byte ended the buffer; its high byte comes next
        return;
    }
    if (!stream)
        return;
    if (!wide) {
        int c = std::fgetc(stream);
        if (c != 0x0A && c != EOF)
            std::ungetc(c, stream);
        return;
    }
    // The standard promises only one byte of ungetc, so the two bytes of a unit are put back by
    // seeking to the remembered position.
    long at = std::ftell(stream);
    int lo = std::fgetc(stream);
    int hi = lo < 0 ? -1 : std::fgetc(stream);
    if (lo == 0x0A && hi == 0)
        return;
    if (lo >= 0 && at >= 0)
        std::fseek(stream, at, SEEK_SET);
}

// Reads a string or a line. Buffered reads consume the whole text and drop the surplus; direct
// reads stop after capacity - 1 characters, except 8-bit strings, which are always consumed whole.
template <class Unit>
int32_t ReadText(std::FILE* stream, Unit* destination, int32_t capacity, bool line)
{
    // Capacity counts units including the closing NUL, and the answer counts stored units without
    // it. With capacity 4, a buffered line "ABCDEF" stores "ABC", answers 3 and leaves the next
    // read at the following line.
    const bool wide = sizeof(Unit) == 2;
    if (destination && capacity > 0)
        destination[0] = 0;
    Slot* s = ReadSlot(stream);
    const bool consumeAll = s || (!wide && !line);
    int32_t stored = 0;
    bool ended = false;   // a NUL inside a line ends the text; the rest of the line is consumed
    for (;;) {
        // Stops before reading, so the characters that did not fit stay in the stream for the next
        // call.
        if (!consumeAll && stored >= capacity - 1)
            break;
        int c = wide ? ReadUnit16(stream, s) : ReadUnit8(stream, s);
        if (c < 0)
            break;
        // Only a CR ends a line; an LF without a CR before it is stored as text.
        if (line && c == 0x0D) {
            SkipLineFeed(stream, s, wide);
            break;
        }
        if (c == 0) {
            // A NUL ends a string, and also a line that is read directly. In a buffered line it
            // only stops the storing.
            if (!line || !s)
                break;
            ended = true;
            continue;
        }
        if (!ended && destination && stored < capacity - 1)
            destination[stored++] = static_cast<Unit>(c);
    }
    if (destination && capacity > 0)
        destination[stored] = 0;
    return stored;
}

// Gives an absolute path, or an empty string when the path is null, empty or too long or the
// working folder is unknown. System calls fail on an empty path, so callers need no check of their
// own.
std::string PosixPath(const TCHAR* path)
{
    std::string utf8 = Utf8(path);
    if (utf8.empty())
        return utf8;
    if (utf8[0] != '/') {
        // A relative path (from the command line) names a file in the working folder.
        char here[kFilePosixPathBytes];
        if (!::getcwd(here, sizeof here))
            return {};
        std::string folder(here);
        // A working folder of "/" already ends in the slash.
        utf8.insert(0, folder == "/" ? folder : folder + "/");
    }
    // A path cut to fit would name another file: such a path names none.
    if (utf8.size() > kFilePosixPathBytes - 1)
        return {};
    return utf8;
}

// The file a path names with every symbolic link at its end followed (the links in its folders
// are left to the system): saving replaces that file and leaves the links as they are.
std::string ThroughLinks(std::string path)
{
    // The limit ends a circle of links. A path that does not exist is answered as it is, so a new
    // file can be saved, also through a link whose target is missing.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::vector<char> link(kFilePosixPathBytes);
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size() - 1);
        if (n <= 0)
            return path;
        // readlink adds no closing NUL, so the length comes from its answer.
        std::string next(link.data(), std::size_t(n));
        // A relative link counts from the folder that holds it: "../c" in /a/b/link leads to
        // /a/b/../c.
        if (next[0] != '/')
            next.insert(0, path.substr(0, path.rfind('/') + 1));
        path = next;
    }
    return path;
}

const char* ModeOf(int code)
{
    switch (code) {
    case kFileOpenRead: return "rb";
    case kFileOpenWrite: return "wb";
    case kFileOpenAppend: return "ab+";
    case kFileOpenUpdate: return "rb+";
    default: return nullptr;
    }
}

void ReportOpenFailure(const TCHAR* path, int number)
{
    TCHAR text[512];
    lookupMessage(MessageTableReference, "ER_noopen_", text, 64);
    // The box shows the message, the path and the error number, cut to 511 units together.
    std::u16string message(text);
    if (path)
        message += path;
    std::string n = " (" + std::to_string(number) + ")";
    message.append(n.begin(), n.end());
    message.resize(std::min<size_t>(message.size(), 511));
    reportErrorText(nullptr, message.c_str());
}

// Together with the process id this gives each save of this process its own temporary name.
std::atomic<unsigned> saveCounter{0};

} // namespace

FileErrorBlock* File_ErrorBlock()
{
    return &errorBlock;
}

void File_ResetForTests()
{
    // Waiting bytes are discarded and the streams stay open; only the calling thread's error
    // record is cleared.
    std::lock_guard<std::mutex> lock(slotMutex);
    slots.clear();
    slotCount.store(0);
    errorBlock.number = 0;
    errorBlock.message[0] = 0;
}

// ---- Opening, buffering, closing -------------------------------------------------------------

std::FILE* OpenCFile(const TCHAR* path, const TCHAR* mode)
{
    if (!path || !mode)
        return nullptr;
    std::string m = Utf8(mode);
    if (m.find('e') == std::string::npos)
        m += 'e';   // not inherited by programs we start
    return std::fopen(PosixPath(path).c_str(), m.c_str());
}

std::FILE* File_Open(const TCHAR* path, int code, bool report, uint32_t bufferSize)
{
    const char* mode = ModeOf(code);
    std::FILE* stream = nullptr;
    // Stays when the code is unknown or the path is null, as no open is tried then.
    int number = EINVAL;
    if (mode && path) {
        std::u16string m(mode, mode + std::strlen(mode));
        errno = 0;
        stream = OpenCFile(path, m.c_str());
        number = errno;
    }
    if (!stream) {
        Failure("ER_noopen_", number);
        if (report)
            ReportOpenFailure(path, number);
        return nullptr;
    }
    // The answer is not needed: when no buffer could be attached, reads and writes go straight to
    // the stream.
    if (bufferSize)
        File_AttachBuffer(bufferSize, stream, code);
    return stream;
}

// Attach at most one buffer to a stream, since searches answer the first match. The answer is 1,
// or 0 when there is no stream, no size, no memory or no free slot.
int File_AttachBuffer(uint64_t size, std::FILE* stream, int code)
{
    if (!stream || size == 0)
        return 0;
    auto slot = std::make_unique<Slot>();
    slot->buffer.reset(new (std::nothrow) uint8_t[size]);
    if (!slot->buffer)
        return 0;
    slot->capacity = size;
    slot->size = size;
    slot->stream = stream;
    slot->code = code & 0xFF;
    // Taken before the slot is moved into the list, after which the local pointer is empty.
    Slot* s = slot.get();
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        if (slots.size() >= kFileMaxBufferSlots)
            return 0;
        slots.push_back(std::move(slot));
        slotCount.store(static_cast<int>(slots.size()), std::memory_order_release);
    }
    // The first fill runs outside the lock, so a slow disk does not hold up other threads. From
    // here on the stream's own position is ahead of the reader's, which File_Tell corrects.
    if (s->IsRead())
        Refill(*s);
    return 1;
}

// The index goes down when an earlier slot is dropped, so it should not be kept.
int File_FindBufferSlot(std::FILE* stream)
{
    if (!stream)
        return -1;
    std::lock_guard<std::mutex> lock(slotMutex);
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i]->stream == stream)
            return static_cast<int>(i);
    return -1;
}

// Moves the bytes as far as stdio only; File_Close and File_FinishSave take them further.
FileErrorBlock* File_FlushBuffer(std::FILE* stream)
{
    Cleared();
    Slot* s = WriteSlot(stream);
    if (!s)
        return &errorBlock;
    if (!Flush(*s))
        return Failure("ER_nobytesstored", LastError());
    return nullptr;
}

// Bytes still waiting in a write buffer are lost, so they must be flushed first if they are
// wanted.
void File_DropBuffer(std::FILE* stream)
{
    std::lock_guard<std::mutex> lock(slotMutex);
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i]->stream == stream) {
            slots.erase(slots.begin() + static_cast<long>(i));
            slotCount.store(static_cast<int>(slots.size()), std::memory_order_release);
            return;
        }
}

// Each step runs even after an earlier one failed, so the stream is gone in any case, and the
// number of the first failure is the one answered.
FileErrorBlock* File_Close(std::FILE* stream)
{
    Cleared();
    if (!stream)
        return Failure("ER_noclose", EBADF);
    bool ok = true;
    int number = 0;
    if (Slot* s = WriteSlot(stream)) {
        errno = 0;
        if (!Flush(*s)) {
            ok = false;
            number = LastError();
        }
    }
    // Must come before fclose: a stream opened later may get the same address and would then find
    // this slot.
    File_DropBuffer(stream);
    // The stream's error mark also brings up failures of earlier direct transfers.
    if (std::ferror(stream)) {
        ok = false;
        number = number ? number : EIO;
    }
    errno = 0;
    if (std::fflush(stream) != 0) {
        ok = false;
        number = number ? number : LastError();
    }
    if (std::fclose(stream) != 0) {
        ok = false;
        number = number ? number : LastError();
    }
    return ok ? nullptr : Failure("ER_noclose", number);
}

FileErrorBlock* File_RefillBuffer(std::FILE* stream)
{
    Cleared();
    Slot* s = ReadSlot(stream);
    if (!s)
        return &errorBlock;
    // Unread bytes are dropped. Null is answered at the end of the file too.
    Refill(*s);
    return nullptr;
}

// ---- Buffered transfer ---------------------------------------------------------------------------

FileErrorBlock* File_ReadBuffered(std::FILE* stream, void* destination, uint64_t count, bool reverse)
{
    Cleared();
    Slot* s = ReadSlot(stream);
    if (!s)
        return &errorBlock;
    // A short read is answered as success as well; File_ReadRanOut tells the difference.
    Take(*s, static_cast<uint8_t*>(destination), count, reverse);
    return nullptr;
}

FileErrorBlock* BufferedWrite(std::FILE* stream, const void* source, uint64_t count, bool reverse)
{
    Cleared();
    Slot* s = WriteSlot(stream);
    if (!s)
        return &errorBlock;
    if (s->failed)
        return Failure("ER_nobytesstored", EIO);
    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint64_t placed = 0;
    while (placed < count) {
        uint64_t left = count - placed;
        // Flushing before a piece that does not fit keeps small values whole: with capacity 8 and
        // 6 bytes waiting, 4 more bytes flush the 6 and start at 0. A piece larger than the buffer
        // goes through in portions of its capacity.
        if (s->position > 0 && s->capacity - s->position < left) {
            errno = 0;
            if (!Flush(*s))
                return Failure("ER_nobytesstored", LastError());
        }
        // At least 1 after the flush above, so the loop moves on each time.
        uint64_t take = std::min(left, s->capacity - s->position);
        uint8_t* to = s->buffer.get() + s->position;
        if (!reverse)
            std::memcpy(to, src + placed, take);
        else
            for (uint64_t j = 0; j < take; ++j)
                to[j] = src[count - 1 - (placed + j)];
        s->position += take;
        placed += take;
    }
    return nullptr;
}

FileErrorBlock* BufferedWriteByte(std::FILE* stream, int value)
{
    uint8_t b = static_cast<uint8_t>(value);
    return WriteOrdered(stream, &b, 1);
}

// ---- Positioning and bulk transfer ---------------------------------------------------------------

FileErrorBlock* File_Seek(std::FILE* stream, int32_t offset)
{
    Cleared();
    if (!stream)
        return Failure("ER_noseek", EBADF);
    if (Slot* s = FindSlot(stream)) {
        // Waiting bytes belong to the old position and have to reach the stream before it moves.
        if (s->IsWrite() && !Flush(*s))
            return Failure("ER_nobytesstored", LastError());
        if (s->IsRead()) {
            // What the buffer holds belongs to the old position.
            s->size = 0;
            s->position = 0;
            s->ranOut = false;
        }
    }
    errno = 0;
    if (std::fseek(stream, offset, SEEK_SET) != 0)
        return Failure("ER_noseek", LastError());
    return nullptr;
}

// Corrects the stream's position by what lies in the buffer. After a fill of 4096 bytes of which
// 100 were taken, ftell says 4096 and 3996 are unread, so the answer is 100. For writing, the
// waiting bytes are added.
int32_t File_Tell(std::FILE* stream)
{
    if (!stream)
        return -1;
    long at = std::ftell(stream);
    if (at < 0)
        return -1;
    if (Slot* s = FindSlot(stream)) {
        if (s->IsRead())
            at -= static_cast<long>(s->size - s->position);
        else if (s->IsWrite())
            at += static_cast<long>(s->position);
    }
    return static_cast<int32_t>(at);
}

int32_t File_Length(std::FILE* stream)
{
    if (!stream)
        return -1;
    long at = std::ftell(stream);
    if (at < 0 || std::fseek(stream, 0, SEEK_END) != 0)
        return -1;
    long end = std::ftell(stream);
    // Back to the old position, so that a read buffer's next fill continues where the last one
    // ended.
    std::fseek(stream, at, SEEK_SET);
    // Waiting bytes count too: at position 100 at the end of a 100-byte file, 20 waiting bytes
    // give 120.
    if (Slot* s = WriteSlot(stream))
        end = std::max(end, at + static_cast<long>(s->position));
    if (end < 0 || end > INT32_MAX)
        return -1;
    return static_cast<int32_t>(end);
}

bool File_AtEnd(std::FILE* stream)
{
    if (Slot* s = ReadSlot(stream)) {
        // With the buffer used up, the end is known only once a read or fill has come short, as
        // with feof itself. A file that exactly filled the buffer is not yet at its end here.
        if (s->position < s->size)
            return false;
        if (s->ranOut)
            return true;
    }
    return !stream || std::feof(stream);
}

bool File_ReadRanOut(std::FILE* stream)
{
    if (Slot* s = ReadSlot(stream))
        return s->ranOut;
    return !stream || std::feof(stream) || std::ferror(stream);
}

// Answers how many bytes could not be skipped, 0 when all were.
int32_t File_Skip(std::FILE* stream, int32_t count)
{
    Slot* s = ReadSlot(stream);
    for (int32_t i = 0; i < count; ++i) {
        if (s) {
            uint8_t b;
            // The slot is asked directly, because File_ReadByte answers 0 at the end of a buffered
            // stream, like a real zero byte.
            if (Take(*s, &b, 1, false) == 0)
                return count - i;
        } else if (File_ReadByte(stream) == -1) {
            return count - i;
        }
    }
    return 0;
}

// Answers the number of bytes missing, so 0 means that all arrived.
int32_t File_ReadBytes(std::FILE* stream, void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    if (Slot* s = ReadSlot(stream))
        return count - static_cast<int32_t>(Take(*s, static_cast<uint8_t*>(buffer), count, false));
    if (!stream)
        return count;
    return count - static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), stream));
}

FileErrorBlock* File_WriteBytes(std::FILE* stream, const void* data, int32_t count)
{
    Cleared();
    if (count <= 0)
        return nullptr;
    return WriteOrdered(stream, data, static_cast<size_t>(count));
}

bool File_CopyBytes(std::FILE* destination, std::FILE* source, int32_t count, int32_t chunk)
{
    // A negative count means the source's whole length, wherever it stands, so the source should
    // then be at its start.
    if (count < 0)
        count = File_Length(source);
    if (count < 0 || chunk <= 0)
        return false;
    void* piece = nullptr;
    // The buffer is no larger than the job needs, and at least 1 byte when there is nothing to
    // copy.
    if (!Block_Alloc(piece, std::min(chunk, std::max(count, 1))))
        return false;
    bool ok = true;
    for (int32_t left = count; left > 0 && ok;) {
        int32_t n = std::min(left, chunk);
        // A piece that comes in short is not written at all, and the copy ends there.
        if (File_ReadBytes(source, piece, n) != 0 || File_WriteBytes(destination, piece, n))
            ok = false;
        left -= n;
    }
    Block_Free(piece);
    return ok;
}

// Loads all or reports failure: a file longer than capacity is not read, and lengthOut is set only
// on success.
FileErrorBlock* File_LoadWhole(const TCHAR* path, void* buffer, int32_t* lengthOut, int32_t capacity)
{
    Cleared();
    std::FILE* stream = OpenCFile(path, u"rb");
    if (!stream)
        return Failure("ER_noopen", LastError());
    FileErrorBlock* result = nullptr;
    int32_t length = File_Length(stream);
    if (length < 0)
        result = Failure("ER_noload", LastError());
    else if (length > capacity || (length > 0 && !buffer))
        result = Failure("ER_noloadprop", EFBIG);
    else if (length > 0 && std::fread(buffer, 1, static_cast<size_t>(length), stream) < static_cast<size_t>(length))
        result = Failure("ER_noloadprop", LastError());
    else if (lengthOut)
        *lengthOut = length;
    std::fclose(stream);
    return result;
}

// Reads the whole source into memory and writes it through a save, so the destination keeps its
// old content until the new one is complete.
FileErrorBlock* File_Copy(const TCHAR* sourcePath, const TCHAR* destinationPath, bool durable)
{
    Cleared();
    int32_t length = -1;
    if (std::FILE* probe = File_Open(sourcePath, kFileOpenRead, true, 0)) {
        length = File_Length(probe);
        std::fclose(probe);
    }
    if (length < 0)
        return Failure("ER_nocopyprop", LastError());
    void* block = nullptr;
    if (!Block_Alloc(block, length))
        return Failure("ER_nocopyprop", ENOMEM);
    bool ok = false;
    int32_t got = -1;
    // The length may have changed since it was measured: a grown file no longer fits, and a
    // shrunken one is caught by comparing got.
    if (!File_LoadWhole(sourcePath, block, &got, length) && got == length) {
        FileSave save;
        if (File_BeginSave(&save, destinationPath, true, 0)) {
            // A non-null answer is a failure, so the temporary is thrown away.
            if (File_WriteBytes(save.stream, block, length))
                File_CancelSave(&save);
            else
                ok = File_FinishSave(&save, durable) == nullptr;
        }
    }
    Block_Free(block);
    // The number is read before Failure overwrites the record; 0 and -1 are replaced by EIO.
    return ok ? nullptr : Failure("ER_nocopyprop", errorBlock.number > 0 ? errorBlock.number : EIO);
}

bool File_Compare(const TCHAR* pathA, const TCHAR* pathB)
{
    std::FILE* a = File_Open(pathA, kFileOpenRead, true, 0);
    std::FILE* b = File_Open(pathB, kFileOpenRead, true, 0);
    bool same = false;
    if (a && b) {
        for (;;) {
            int32_t wa = File_ReadLE32(a);
            int32_t wb = File_ReadLE32(b);
            bool ea = std::feof(a), eb = std::feof(b);
            if (ea || eb) {
                // Missing bytes enter the last group as -1, a value no real byte has, so tails of
                // different length give different values and one comparison settles both length
                // and content.
                same = ea && eb && wa == wb;
                break;
            }
            if (wa != wb)
                break;
        }
    }
    if (a)
        File_Close(a);
    if (b)
        File_Close(b);
    return same;
}

// ---- Typed reads ---------------------------------------------------------------------------------

int32_t File_ReadByte(std::FILE* stream)
{
    // Buffered, the end gives 0 and not -1; File_ReadRanOut tells it from a real zero byte.
    if (Slot* s = ReadSlot(stream)) {
        uint8_t b = 0;
        Take(*s, &b, 1, false);
        return b;
    }
    return stream ? std::fgetc(stream) : -1;
}

int32_t File_ReadLE16(std::FILE* stream) { return As32(ReadValue(stream, 2, false, false)); }
int32_t File_ReadBE16(std::FILE* stream) { return As32(ReadValue(stream, 2, true, false)); }
int32_t File_ReadLE24(std::FILE* stream) { return As32(ReadValue(stream, 3, false, false)); }
int32_t File_ReadBE24(std::FILE* stream) { return As32(ReadValue(stream, 3, true, false)); }
int32_t File_ReadLE32(std::FILE* stream) { return As32(ReadValue(stream, 4, false, false)); }
int32_t File_ReadBE32(std::FILE* stream) { return As32(ReadValue(stream, 4, true, false)); }
int32_t File_ReadLE16Raw(std::FILE* stream) { return As32(ReadValue(stream, 2, false, true)); }
int32_t File_ReadBE16Raw(std::FILE* stream) { return As32(ReadValue(stream, 2, true, true)); }
int32_t File_ReadLE32Raw(std::FILE* stream) { return As32(ReadValue(stream, 4, false, true)); }
int32_t File_ReadBE32Raw(std::FILE* stream) { return As32(ReadValue(stream, 4, true, true)); }

float File_ReadFloatLE(std::FILE* stream)
{
    uint32_t bits = static_cast<uint32_t>(ReadValue(stream, 4, false, false));
    float f;
    // Copying the bits avoids reading an integer through a float pointer, which the language does
    // not allow. ReadValue has already put the bytes in order by shifting, whatever the machine's
    // own order.
    std::memcpy(&f, &bits, 4);
    return f;
}

float File_ReadFloatBE(std::FILE* stream)
{
    uint32_t bits = static_cast<uint32_t>(ReadValue(stream, 4, true, false));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double File_ReadDoubleLE(std::FILE* stream)
{
    uint64_t bits = ReadValue(stream, 8, false, false);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

double File_ReadDoubleBE(std::FILE* stream)
{
    uint64_t bits = ReadValue(stream, 8, true, false);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// ---- Typed writes --------------------------------------------------------------------------------

namespace {

// One byte at a time through the buffer (the 16- and 24-bit forms); the first failure is answered.
FileErrorBlock* WriteByBytes(std::FILE* stream, uint32_t value, int n, bool big)
{
    // Room for four bytes, so n must not exceed 4.
    uint8_t bytes[4];
    Order(value, bytes, n, big);
    FileErrorBlock* r = nullptr;
    for (int i = 0; i < n; ++i)
        if (FileErrorBlock* e = BufferedWriteByte(stream, bytes[i]); e && !r)
            r = e;
    return r;
}

FileErrorBlock* WriteWhole(std::FILE* stream, uint64_t value, int n, bool big, bool raw)
{
    uint8_t bytes[8];
    Order(value, bytes, n, big);
    // WriteDirect does not clear the record itself, so it is done here for the raw forms.
    Cleared();
    return raw ? WriteDirect(stream, bytes, static_cast<size_t>(n)) : WriteOrdered(stream, bytes, static_cast<size_t>(n));
}

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

uint64_t Bits(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

} // namespace

FileErrorBlock* File_WriteLE16(std::FILE* stream, int32_t value) { return WriteByBytes(stream, static_cast<uint32_t>(value), 2, false); }
// Gives the same bytes as File_WriteLE16, but in one piece.
FileErrorBlock* File_WriteLE16Block(std::FILE* stream, int32_t value) { return WriteWhole(stream, static_cast<uint32_t>(value), 2, false, false); }
FileErrorBlock* File_WriteBE16(std::FILE* stream, int32_t value) { return WriteByBytes(stream, static_cast<uint32_t>(value), 2, true); }
FileErrorBlock* File_WriteLE24(std::FILE* stream, int32_t value) { return WriteByBytes(stream, static_cast<uint32_t>(value), 3, false); }
FileErrorBlock* File_WriteBE24(std::FILE* stream, int32_t value) { return WriteByBytes(stream, static_cast<uint32_t>(value), 3, true); }
FileErrorBlock* File_WriteLE32(std::FILE* stream, int32_t value) { return WriteWhole(stream, static_cast<uint32_t>(value), 4, false, false); }
FileErrorBlock* File_WriteBE32(std::FILE* stream, int32_t value) { return WriteWhole(stream, static_cast<uint32_t>(value), 4, true, false); }
FileErrorBlock* File_WriteFloatLE(std::FILE* stream, float value) { return WriteWhole(stream, Bits(value), 4, false, false); }
FileErrorBlock* File_WriteFloatBE(std::FILE* stream, float value) { return WriteWhole(stream, Bits(value), 4, true, false); }
FileErrorBlock* File_WriteDoubleLE(std::FILE* stream, double value) { return WriteWhole(stream, Bits(value), 8, false, false); }
FileErrorBlock* File_WriteDoubleBE(std::FILE* stream, double value) { return WriteWhole(stream, Bits(value), 8, true, false); }
FileErrorBlock* File_WriteLE16Raw(std::FILE* stream, int32_t value) { return WriteWhole(stream, static_cast<uint32_t>(value), 2, false, true); }
FileErrorBlock* File_WriteBE16Raw(std::FILE* stream, int32_t value) { return WriteWhole(stream, static_cast<uint32_t>(value), 2, true, true); }
FileErrorBlock* File_WriteLE32Raw(std::FILE* stream, int32_t value) { return WriteWhole(stream, static_cast<uint32_t>(value), 4, false, true); }
FileErrorBlock* File_WriteBE32Raw(std::FILE* stream, int32_t value) { return WriteWhole(stream, static_cast<uint32_t>(value), 4, true, true); }

FileErrorBlock* File_WriteColourChannels(std::FILE* stream, uint16_t red, uint16_t green, uint16_t blue)
{
    // Only the high byte of each channel is kept (0x1234 becomes 12), followed by a zero byte.
    uint8_t bytes[4] = {static_cast<uint8_t>(red >> 8), static_cast<uint8_t>(green >> 8),
                        static_cast<uint8_t>(blue >> 8), 0};
    Cleared();
    return WriteOrdered(stream, bytes, 4);
}

// ---- Strings and lines ---------------------------------------------------------------------------

int32_t File_ReadString8(std::FILE* stream, char* destination, int32_t capacity)
{
    return ReadText(stream, destination, capacity, false);
}

int32_t File_ReadString16(std::FILE* stream, TCHAR* destination, int32_t capacity)
{
    return ReadText(stream, destination, capacity, false);
}

int32_t File_ReadLine8(std::FILE* stream, char* destination, int32_t capacity)
{
    return ReadText(stream, destination, capacity, true);
}

int32_t File_ReadLine16(std::FILE* stream, TCHAR* destination, int32_t capacity)
{
    return ReadText(stream, destination, capacity, true);
}

FileErrorBlock* File_WriteLine8(std::FILE* stream, const char* text)
{
    // A null text writes just the line end.
    std::string bytes = text ? text : "";
    bytes += "\r\n";
    Cleared();
    return WriteOrdered(stream, bytes.data(), bytes.size());
}

namespace {
FileErrorBlock* WriteUnits(std::FILE* stream, const TCHAR* text, std::initializer_list<TCHAR> tail)
{
    std::vector<uint8_t> bytes;
    size_t n = TCharLength(text);
    bytes.reserve(2 * (n + tail.size()));
    for (size_t i = 0; i < n; ++i) {
        // Low byte first, whatever the machine's own order, to match the 16-bit reads.
        bytes.push_back(static_cast<uint8_t>(text[i]));
        bytes.push_back(static_cast<uint8_t>(text[i] >> 8));
    }
    Cleared();
    FileErrorBlock* r = bytes.empty() ? nullptr : WriteOrdered(stream, bytes.data(), bytes.size());
    for (TCHAR u : tail)
        if (FileErrorBlock* e = File_WriteLE16(stream, u); e && !r)
            r = e;
    return r;
}
} // namespace

FileErrorBlock* File_WriteLine16(std::FILE* stream, const TCHAR* text)
{
    return WriteUnits(stream, text, {0x0D, 0x0A});
}

FileErrorBlock* File_WriteString16(std::FILE* stream, const TCHAR* text)
{
    // The NUL is what File_ReadString16 stops at.
    return WriteUnits(stream, text, {0});
}

// ---- Files by path -------------------------------------------------------------------------------

void File_PosixPath(const TCHAR* path, char* out)
{
    if (!out)
        return;
    std::string p = PosixPath(path);
    // The caller's buffer must hold kFilePosixPathBytes; PosixPath gives nothing longer, closing
    // NUL included.
    std::memcpy(out, p.c_str(), p.size() + 1);
}

std::string File_PosixPathString(const TCHAR* path)
{
    return PosixPath(path);
}

bool File_Exists(const TCHAR* path)
{
    // Asks for read permission, so a file that is there but may not be read answers false.
    return path && ::access(PosixPath(path).c_str(), R_OK) == 0;
}

bool File_IsReadable(const TCHAR* path)
{
    return File_Exists(path);
}

bool File_IsPresent(const TCHAR* path)
{
    struct stat st{};
    // lstat looks at the name itself, so a link whose target is missing counts as present.
    return path && ::lstat(PosixPath(path).c_str(), &st) == 0;
}

int64_t File_PlainFileSize(const TCHAR* path, bool followLinks)
{
    if (!path)
        return -1;
    struct stat st{};
    const std::string posix = PosixPath(path);
    const int found = followLinks ? ::stat(posix.c_str(), &st) : ::lstat(posix.c_str(), &st);
    // Folders, devices and, unless links are followed, links themselves answer -1.
    return found == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
}

bool File_StreamIsPlainFile(std::FILE* stream)
{
    struct stat st{};
    return stream && ::fstat(::fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
}

std::u16string File_CanonicalPath(const TCHAR* path)
{
    const std::string posix = PosixPath(path);
    char* resolved = posix.empty() ? nullptr : ::realpath(posix.c_str(), nullptr);
    // A path that cannot be resolved, such as one to a missing file, comes back as it was given.
    if (!resolved)
        return path ? std::u16string(path) : std::u16string();
    const TCHAR* wide = NarrowToWide(resolved);
    std::u16string canonical = wide ? wide : u"";
    std::free(resolved);
    return canonical;
}

std::u16string File_FailureCause(int number)
{
    const char* key = "ER_cause_other";
    switch (number) {
    case EACCES: case EPERM: key = "ER_cause_access"; break;
    case EROFS: key = "ER_cause_readonly"; break;
    case ENOSPC: case EDQUOT: key = "ER_cause_full"; break;
    case EFBIG: key = "ER_cause_filesize"; break;
    case ENOENT: case ENOTDIR: key = "ER_cause_missing"; break;
    case EISDIR: key = "ER_cause_folder"; break;
    case ENAMETOOLONG: key = "ER_cause_toolong"; break;
    default: break;
    }
    TCHAR text[252];
    lookupMessage(MessageTableReference, key, text, 252);
    std::u16string cause(text);
    // Compares the text, as comparing the pointers would only compare addresses. The number is
    // added just where no cause was recognised.
    if (key == std::string_view("ER_cause_other")) {
        const std::string n = " (" + std::to_string(number) + ")";
        cause.append(n.begin(), n.end());
    }
    return cause;
}

FileErrorBlock* File_Delete(const TCHAR* path)
{
    Cleared();
    errno = 0;
    // On POSIX systems remove also deletes an empty folder.
    if (!path || std::remove(PosixPath(path).c_str()) != 0)
        return Failure("ER_nodelete", LastError());
    return nullptr;
}

FileErrorBlock* File_Rename(const TCHAR* from, const TCHAR* to)
{
    Cleared();
    errno = 0;
    // An existing file at the new path is replaced; a move to another file system fails.
    if (!from || !to || std::rename(PosixPath(from).c_str(), PosixPath(to).c_str()) != 0)
        return Failure("ER_norename", LastError());
    return nullptr;
}

int File_Truncate(const TCHAR* path, int32_t length)
{
    if (!path || length < 0)
        return -1;
    // A length beyond the end extends the file with zero bytes.
    return ::truncate(PosixPath(path).c_str(), length) == 0 ? 0 : -1;
}

int File_CheckAccess(const TCHAR* path, int mode)
{
    return path && ::access(PosixPath(path).c_str(), mode) == 0 ? 0 : -1;
}

const char* File_Utf8Path(const TCHAR* path)
{
    // One buffer per thread: the answer holds until the same thread calls again.
    thread_local char buffer[512];
    std::string utf8 = Utf8(path);
    // Cut at a character boundary.
    size_t n = std::min<size_t>(utf8.size(), 511);
    // When the first byte left out is a continuation byte, the cut would split a character. With a
    // two-byte character at bytes 510 and 511, n goes from 511 to 510.
    while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, utf8.data(), n);
    buffer[n] = 0;
    return buffer;
}

void SetFileType(const TCHAR*, int32_t) {}

int32_t GetFileTypeFromExtension(const TCHAR* path)
{
    // Only a dot after the last slash counts, so a folder called "x.BMP" gives no type. The last
    // dot decides, and the extension must be in capitals.
    size_t n = TCharLength(path);
    size_t start = 0;
    for (size_t i = 0; i < n; ++i)
        if (path[i] == u'/')
            start = i + 1;
    size_t dot = std::u16string::npos;
    for (size_t i = start; i < n; ++i)
        if (path[i] == u'.')
            dot = i;
    if (dot == std::u16string::npos)
        return 0;
    std::u16string ext(path + dot + 1, path + n);
    if (ext == u"BMP")
        return kFileTypeBmp;
    if (ext == u"OPM")
        return kFileTypeScore;
    if (ext == u"DAT")
        return kFileTypeData;
    return 0;
}

// ---- Saving --------------------------------------------------------------------------------------

std::FILE* File_BeginSave(FileSave* save, const TCHAR* target, bool report, uint32_t bufferSize)
{
    // Starts a save into a new file beside the target, which keeps its content until
    // File_FinishSave renames the new file over it. Follow a successful start with File_FinishSave
    // or File_CancelSave; until then the temporary stays in the folder.
    if (!save)
        return nullptr;
    save->stream = nullptr;
    save->target = ThroughLinks(PosixPath(target));
    save->temporary.clear();
    int number = EINVAL;
    int fd = -1;
    if (target && !save->target.empty()) {
        struct stat st{};
        mode_t mode = 0666;   // narrowed by the umask
        bool exists = ::stat(save->target.c_str(), &st) == 0;
        // A rename needs permission for the folder only and would replace a write-protected file,
        // so the file's own permission is checked here.
        if (exists && (S_ISDIR(st.st_mode) || ::access(save->target.c_str(), W_OK) != 0)) {
            number = S_ISDIR(st.st_mode) ? EISDIR : errno;
        } else {
            if (exists)
                mode = st.st_mode & 07777;
            // O_EXCL refuses a name that is taken, and the next attempt uses a new count. Any
            // other error ends the loop, as a new name would not help.
            for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
                save->temporary = save->target + ".save-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(saveCounter.fetch_add(1));
                fd = ::open(save->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
                number = errno;
                if (fd < 0 && number != EEXIST)
                    break;
            }
            // The umask may have narrowed the mode at creation, so the old file's bits are set
            // once more.
            if (fd >= 0 && exists)
                ::fchmod(fd, mode);
        }
    }
    if (fd >= 0) {
        save->stream = ::fdopen(fd, "wb");
        if (!save->stream) {
            // Taken before close and unlink, which may change errno.
            number = errno;
            ::close(fd);
            ::unlink(save->temporary.c_str());
        }
    }
    if (!save->stream) {
        save->temporary.clear();
        Failure("ER_noopen_", number);
        if (report)
            ReportOpenFailure(target, number);
        return nullptr;
    }
    if (bufferSize)
        File_AttachBuffer(bufferSize, save->stream, kFileOpenWrite);
    return save->stream;
}

namespace {

// Makes a rename in this folder last through a power loss. Failures are not reported, as the save
// itself is already in place.
void SyncFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The process id of a save temporary of `name` ("<name>.save-<pid>-<count>"), or 0.
long SaveTemporaryOwner(std::string_view entry, std::string_view name)
{
    // For name "a.OPM", the entry "a.OPM.save-812-3" gives 812; without the final count, or with a
    // letter in either number, it gives 0.
    constexpr std::string_view mark = ".save-";
    if (entry.size() <= name.size() + mark.size() || entry.substr(0, name.size()) != name ||
        entry.substr(name.size(), mark.size()) != mark)
        return 0;
    std::string_view rest = entry.substr(name.size() + mark.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size())
        return 0;
    long pid = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (i == dash)
            continue;
        // The limit stops the id at nine digits, before it could overflow. A second dash is
        // rejected here as well.
        if (rest[i] < '0' || rest[i] > '9' || (i < dash && pid > 99999999))
            return 0;
        if (i < dash)
            pid = pid * 10 + (rest[i] - '0');
    }
    return pid;
}

} // namespace

namespace {

// Deletes the save temporaries in the folder whose processes no longer run: those of the file
// `name`, or of any file when name is empty.
int RemoveStaleSavesIn(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    const long self = long(::getpid());
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entryName = entry->d_name;
        std::string_view of = name;
        if (name.empty()) {
            // The last mark is taken, since the file's own name may contain the same text.
            const std::size_t mark = entryName.rfind(".save-");
            if (mark == 0 || mark == std::string_view::npos)
                continue;
            of = entryName.substr(0, mark);
        }
        const long owner = SaveTemporaryOwner(entryName, of);
        // A save of a process that still runs (this one included) may be under way.
        if (owner <= 0 || owner == self || ::kill(pid_t(owner), 0) == 0 || errno != ESRCH)
            continue;
        const std::string stale = folder + "/" + entry->d_name;
        struct stat st{};
        // Only plain files are deleted, not a link or folder with a fitting name.
        if (::lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(stale.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

int File_RemoveStaleSaves(const TCHAR* target)
{
    if (!target)
        return 0;
    // Links are followed as in File_BeginSave, because the temporaries lie beside the file that is
    // really replaced.
    const std::string path = ThroughLinks(PosixPath(target));
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return 0;
    return RemoveStaleSavesIn(FolderOf(path), name);
}

int File_RemoveStaleSavesInFolder(const TCHAR* folder)
{
    if (!folder)
        return 0;
    const std::string path = PosixPath(folder);
    return path.empty() ? 0 : RemoveStaleSavesIn(path, {});
}

FileErrorBlock* File_FinishSave(FileSave* save, bool durable)
{
    Cleared();
    if (!save || !save->stream)
        return Failure("ER_nobytesstored", EBADF);
    std::FILE* stream = save->stream;
    // Cleared at once, so that a later File_CancelSave does not close the stream again.
    save->stream = nullptr;
    FileErrorBlock* r = File_FlushBuffer(stream);
    if (r && r->number == 0)
        r = nullptr;   // no buffer: nothing waited
    // Copied now, because r points at the record that File_Close clears.
    int number = r ? r->number : 0;
    errno = 0;
    // The data must be on disk before the rename, or a power loss could leave the new name on an
    // incomplete file.
    if (!r && (std::fflush(stream) != 0 || (durable && ::fsync(::fileno(stream)) != 0)))
        number = LastError();
    FileErrorBlock* closed = File_Close(stream);
    if (!number && closed)
        number = closed->number;
    if (!number) {
        errno = 0;
        // Both names lie in one folder, so the rename swaps the file in one step: others see the
        // old content or the whole new one.
        if (std::rename(save->temporary.c_str(), save->target.c_str()) == 0) {
            save->temporary.clear();
            // The new name lives in the folder: until the folder is synced, a power loss may
            // bring back the old file or none.
            if (durable)
                SyncFolderOf(save->target);
            return nullptr;
        }
        number = LastError();
        ::unlink(save->temporary.c_str());
        save->temporary.clear();
        return Failure("ER_norename", number);
    }
    ::unlink(save->temporary.c_str());
    save->temporary.clear();
    return Failure("ER_nobytesstored", number);
}

void File_CancelSave(FileSave* save)
{
    if (!save)
        return;
    if (save->stream) {
        // The waiting bytes are dropped without a flush, since the file is deleted anyway.
        File_DropBuffer(save->stream);
        std::fclose(save->stream);
        save->stream = nullptr;
    }
    // Empty after a finished or failed save, so a call then deletes nothing.
    if (!save->temporary.empty())
        ::unlink(save->temporary.c_str());
    save->temporary.clear();
}

// ---- Platform records of the old file manager ----------------------------------------------------

int32_t File_GetCatalogInfo(void*, const TCHAR*) { return kFileCallNotSupported; }
int32_t FindApplicationForCreator(uint32_t, void*) { return kFileCallNotSupported; }

// Answers false with an empty path, so a caller that ignores the answer does not read an unset
// buffer.
bool GetPathOfFileRef(const void*, TCHAR* out, int32_t capacity)
{
    if (out && capacity > 0)
        out[0] = 0;
    return false;
}

int32_t File_OpenDataFork(const void*, int16_t* forkOut)
{
    if (forkOut)
        *forkOut = 0;
    return kFileCallNotSupported;
}

bool File_SetForkSize(int16_t, int64_t) { return false; }
bool File_CloseFork(int16_t) { return false; }
