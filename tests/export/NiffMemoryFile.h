// A NIFF file object over bytes in memory (with seek counting and a write limit for failure tests)
// and an error handler that keeps the reports, shared by the NIFF tests.
#pragma once
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "export/NiffStorage.h"
#include "export/NiffWriters.h"

namespace niff_test {

// Lets the NIFF writers run without a disk: four static callbacks take a medium as their user
// pointer and act on its byte vector and one shared position, like a stdio file. MemoryNiff
// connects such a medium to a file object and makes its storage the current one, so writer calls
// land in the vector. ErrorLog collects the reports made meanwhile. The two helpers at the end
// build and read expected bytes.
struct MemoryMedium {
    std::vector<uint8_t> bytes;
    int64_t position = 0;
    std::vector<int64_t> seeks;  // targets of every seek
    int64_t writeLimit = -1;     // bytes that may still be written; -1 no limit

    static int64_t Read(void* user, void* buffer, size_t count)
    {
        auto* m = static_cast<MemoryMedium*>(user);
        const int64_t available = static_cast<int64_t>(m->bytes.size()) - m->position;
        // A seek may leave the position past the end, which makes available negative; the clamp
        // turns that into a read of 0 bytes.
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(available, static_cast<int64_t>(count)));
        if (n > 0)
            std::memcpy(buffer, m->bytes.data() + m->position, static_cast<size_t>(n));
        m->position += n;
        return n;
    }
    static int64_t Write(void* user, const void* buffer, size_t count)
    {
        auto* m = static_cast<MemoryMedium*>(user);
        int64_t n = static_cast<int64_t>(count);
        if (m->writeLimit >= 0)
        {
            // With 3 bytes left, a write of 5 stores 3, returns 3 and leaves the limit at 0, so
            // later writes store nothing.
            n = std::min(n, m->writeLimit);
            m->writeLimit -= n;
        }
        // Grows only past the current end, so a write after seeking back overwrites in place; a
        // gap is filled with zeros.
        if (m->position + n > static_cast<int64_t>(m->bytes.size()))
            m->bytes.resize(static_cast<size_t>(m->position + n));
        if (n > 0)
            std::memcpy(m->bytes.data() + m->position, buffer, static_cast<size_t>(n));
        m->position += n;
        return n;
    }
    static bool Seek(void* user, int64_t offset, int origin)
    {
        auto* m = static_cast<MemoryMedium*>(user);
        const int64_t base = origin == 1 ? m->position : origin == 2 ? static_cast<int64_t>(m->bytes.size()) : 0;
        // A refused seek leaves the position as it was and isn't recorded.
        if (base + offset < 0)
            return false;
        m->position = base + offset;
        m->seeks.push_back(m->position);
        return true;
    }
    static int64_t Tell(void* user) { return static_cast<MemoryMedium*>(user)->position; }
};

// A file object over a medium, and a current storage writing into it.
struct MemoryNiff {
    MemoryMedium medium;
    NIFFIOFile file;
    NIFFIOStorage* storage = nullptr;

    MemoryNiff()
    {
        NIFFIOFileSetup(&file, &medium, MemoryMedium::Read, MemoryMedium::Write, MemoryMedium::Seek,
                        MemoryMedium::Tell);
        storage = NIFFIOStorageNew();
        NIFFIOStorageAttachFile(storage, &file);
        NIFFIOStorageSetCurrent(storage);
    }
    ~MemoryNiff()
    {
        // The storage goes first, while the file and medium it was attached to still exist.
        NIFFIOStorageDelete(storage);
        if (file.clt)
            NIFFIOCLTDelete(file.clt);
    }
    // file holds the address of this object's medium, so a copy would write into the original's
    // bytes.
    MemoryNiff(const MemoryNiff&) = delete;
    MemoryNiff& operator=(const MemoryNiff&) = delete;

    // from + count must lie within the written bytes; only the default count runs to the end.
    std::vector<uint8_t> Bytes(size_t from = 0, size_t count = std::string::npos) const
    {
        const size_t end = count == std::string::npos ? medium.bytes.size() : from + count;
        return std::vector<uint8_t>(medium.bytes.begin() + static_cast<long>(from),
                                    medium.bytes.begin() + static_cast<long>(end));
    }
};

// Keeps every report as "function:message" while it lives.
struct ErrorLog {
    // The handler gets no user pointer and finds its log through this static, so only one ErrorLog
    // may live at a time.
    static inline std::vector<std::string>* lines = nullptr;
    std::vector<std::string> kept;
    RIFFIOErrorHandler previous;

    static void Handler(const char* function, const char* format, va_list arguments)
    {
        char message[256];
        // Messages longer than 255 characters are cut.
        std::vsnprintf(message, sizeof message, format, arguments);
        lines->push_back(std::string(function) + ":" + message);
    }
    ErrorLog()
    {
        lines = &kept;
        previous = RIFFIOSetErrorHandler(Handler);
    }
    ~ErrorLog()
    {
        RIFFIOSetErrorHandler(previous);
        lines = nullptr;
    }
};

// Keeps the low 8 bits of each value, so -1 becomes 0xFF.
inline std::vector<uint8_t> B(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Needs four bytes from at: 00 00 03 E6 gives 998.
inline uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at)
{
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
           bytes[at + 3];
}

}  // namespace niff_test
