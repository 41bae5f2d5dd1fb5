// niffdump FILE: prints the chunk tree of a NIFF (or any RIFF/RIFX) file, one chunk per line:
//   <ID> '<type>' <size>            for the form and LIST chunks, their children indented below
//   '<id>' <size>: <fields>         for other chunks, the fixed part decoded by the chunk length table
//   tag <n>: <fields>               for each tag after a fixed part
// and the texts of 'stbl' with their offsets. Exit status 0 when the whole file was walked, 1 when
// it is malformed (the reason goes to standard error), 2 when it cannot be opened.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "export/NiffStorage.h"
#include "export/NiffWriters.h"

namespace {

// Walks nested chunks by recursion over one shared file position, printing as it goes. Walk loops
// over the siblings up to an end offset, and Chunk reads one header, then either walks the
// children or has Contents decode the data, and seeks past the chunk. Ends are absolute offsets,
// checked against the parent before anything inside is read. The first failure prints its reason
// and travels up as false, so the lines printed until then remain. Fixed parts are measured with
// the length table the file holds at that moment, so its chunk has to come before those that need
// it.
constexpr int kMaxDepth = 32;

// All four characters are shown, trailing blanks included. The backslash is escaped as well, so
// that an escape can't be mistaken for plain text.
std::string CodeText(RIFFIOFourCC code)
{
    char text[5];
    RIFFIOFourCCToString(code, text);
    std::string out;
    for (int i = 0; i < 4; ++i)
    {
        // Without the unsigned cast a byte such as 0xE9 could be negative and print as \xffffffe9
        // instead of \xe9.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out += static_cast<char>(c);
        else
        {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}

// Printable ASCII as it is; every other byte as \xNN (the texts are 8-bit, not UTF-8).
std::string Quoted(const char* bytes, size_t count)
{
    std::string out = "\"";
    for (size_t i = 0; i < count; ++i)
    {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            out += static_cast<char>(c);
        else
        {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out + "\"";
}

// Each field brings its own leading blank, so callers print the result straight after their colon.
std::string FieldsText(const NIFFIOFieldRecord& record)
{
    std::string out;
    for (int i = 0; i < record.count; ++i)
    {
        const NIFFIOFieldValue& f = record.fields[i];
        out += ' ';
        switch (f.kind)
        {
        case NIFFIO_FIELD_RATIONAL: {
            const auto r = static_cast<NIFFIORational>(f.value);
            out += std::to_string(NIFFIORationalNumerator(r)) + "/" + std::to_string(NIFFIORationalDenominator(r));
            break;
        }
        case NIFFIO_FIELD_FOURCC: out += "'" + CodeText(static_cast<RIFFIOFourCC>(f.value)) + "'"; break;
        case NIFFIO_FIELD_CHARS8:
        case NIFFIO_FIELD_CHARS2: {
            size_t n = 0;
            // The text ends at the first zero byte or at the field's full width; a field that is
            // filled has no terminator, so the width is tested first.
            while (n < static_cast<size_t>(NIFFIOFieldBytes(f.kind)) && f.chars[n])
                ++n;
            out += Quoted(f.chars, n);
            break;
        }
        default: out += std::to_string(f.value); break;
        }
    }
    return out;
}

class Dumper {
public:
    Dumper(NIFFIOFile* file, int64_t fileSize) : file_(file), fileSize_(fileSize) {}

    bool Walk(int64_t end, int depth)
    {
        // Relies on Chunk leaving the position behind the chunk it read and not beyond end. A list
        // without children succeeds at once.
        while (NIFFIOTell(file_) < end)
        {
            if (!Chunk(end, depth))
                return false;
        }
        return true;
    }

private:
    // Returns false so that a caller can report and leave in one statement. The offset is where
    // reading had got to, which may lie behind the start of the chunk at fault.
    bool Fail(const char* what)
    {
        std::fprintf(stderr, "niffdump: %s at byte %" PRId64 "\n", what, NIFFIOTell(file_));
        return false;
    }

    bool Chunk(int64_t parentEnd, int depth)
    {
        // Bounds the recursion between Chunk and Walk, so that a deeply nested file can't use up
        // the stack. The top level is 0, so depth 32 still passes and 33 fails.
        if (depth > kMaxDepth)
            return Fail("lists nested too deeply");
        // A header takes eight bytes, four of id and four of size; fewer bytes left over in the
        // parent are an error.
        if (NIFFIOTell(file_) + 8 > parentEnd)
            return Fail("chunk header runs past its parent");
        RIFFIOChunk chunk;
        if (!NIFFIOChunkDescend(file_, &chunk))
            return Fail("unreadable chunk header");
        // Checked before anything uses the size: it limits the children's range and the buffer
        // that Strings allocates.
        const int64_t dataEnd = chunk.dataOffset + static_cast<int64_t>(chunk.size);
        if (dataEnd > parentEnd || dataEnd > fileSize_)
            return Fail("chunk runs past its parent");
        const std::string indent(static_cast<size_t>(2 * depth), ' ');
        if (RIFFIOChunkHasType(&chunk))
        {
            std::printf("%s%s '%s' %" PRIu64 "\n", indent.c_str(), CodeText(chunk.id).c_str(),
                        CodeText(chunk.type).c_str(), chunk.size);
            // Relies on the descend having read the type as well, so that the position is at the
            // first child.
            if (!Walk(dataEnd, depth + 1))
                return false;
        }
        else
        {
            // The line is left open here; Contents ends it on each path that succeeds.
            std::printf("%s'%s' %" PRIu64, indent.c_str(), CodeText(chunk.id).c_str(), chunk.size);
            if (!Contents(chunk, dataEnd, indent + "  "))
                return false;
        }
        // The pad byte of an odd chunk may be missing at the very end of the file.
        const int64_t after = std::min(dataEnd + static_cast<int64_t>(chunk.size & 1), parentEnd);
        // The target is absolute, so data that Contents left unread is skipped too.
        return NIFFIOSeek(file_, after, 0) || Fail("cannot seek past the chunk");
    }

    bool Contents(const RIFFIOChunk& chunk, int64_t dataEnd, const std::string& indent)
    {
        if (chunk.id == RIFFIOMakeFourCC("clt "))
        {
            // The table is kept by the file object, where the lookups for later chunks find it.
            if (!NIFFIOFileReadCLT(file_, &chunk))
                return Fail("unreadable chunk length table");
            std::printf(": %d entries\n", NIFFIOCLTCount(NIFFIOFileGetCLT(file_)));
            return true;
        }
        if (chunk.id == RIFFIOMakeFourCC("stbl"))
            return Strings(chunk, indent);
        NIFFIOCLTEntry entry;
        entry.id = chunk.id;
        // Without a usable length the start of the tags is unknown, so only the size is shown.
        if (!NIFFIOCLTLookup(NIFFIOFileGetCLT(file_), &entry) || entry.length < 0)
        {
            std::printf("\n");
            return true;
        }
        if (entry.length > static_cast<int64_t>(chunk.size))
            return Fail("fixed part longer than its chunk");
        NIFFIOFieldLayout layout;
        NIFFIOChunkFixedLayout(chunk.id, &layout);
        NIFFIOFieldRecord record;
        // Decoded only when the known layout fills exactly the length the table gives; otherwise
        // the fields could be read from the wrong bytes. The tags are still walked.
        if (NIFFIOLayoutBytes(&layout) == entry.length && entry.length > 0)
        {
            if (!NIFFIOReadChunkFixedPart(file_, chunk.id, &record))
                return Fail("unreadable fixed part");
            std::printf(":%s", FieldsText(record).c_str());
        }
        std::printf("\n");
        // Goes to the end of the fixed part whether or not it was decoded, so the tags start at
        // the right byte in both cases.
        if (!NIFFIOSeek(file_, chunk.dataOffset + entry.length, 0))
            return Fail("cannot seek to the tags");
        while (NIFFIOTell(file_) < dataEnd)
        {
            NIFFIOTag tag;
            // The room for the two header bytes is tested first, so that a tag is never read out
            // of the next chunk.
            if (NIFFIOTell(file_) + 2 > dataEnd || !NIFFIOTagDescend(file_, &tag))
                return Fail("unreadable tag header");
            if (tag.dataOffset + tag.size > dataEnd)
                return Fail("tag runs past its chunk");
            std::printf("%stag %u:", indent.c_str(), static_cast<unsigned>(tag.id));
            if (NIFFIOTagPayloadLayout(tag.id, &layout) && NIFFIOLayoutBytes(&layout) == tag.size)
            {
                if (!NIFFIOReadFields(file_, &layout, &record))
                    return Fail("unreadable tag payload");
                std::printf("%s", FieldsText(record).c_str());
            }
            else
                std::printf(" (%u bytes)", static_cast<unsigned>(tag.size));
            std::printf("\n");
            // Tags are padded to even length: three bytes at 100 end at 103 and the next tag
            // starts at 104. If the chunk ends at 103, the pad byte is left out.
            const int64_t after = std::min(tag.dataOffset + tag.size + (tag.size & 1), dataEnd);
            if (!NIFFIOSeek(file_, after, 0))
                return Fail("cannot seek past the tag");
        }
        return true;
    }

    bool Strings(const RIFFIOChunk& chunk, const std::string& indent)
    {
        std::printf("\n");
        std::string bytes(static_cast<size_t>(chunk.size), '\0');
        if (!RIFFIOChunkSeekData(file_, &chunk) ||
            NIFFIORead(file_, bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size()))
            return Fail("unreadable string table");
        size_t start = 0;
        while (start < bytes.size())
        {
            // The bytes "ab\0\0c" give [0] "ab", [3] "" and [4] "c" with the note that its
            // terminator is missing. Empty texts are listed so that each offset shows.
            size_t end = bytes.find('\0', start);
            const bool terminated = end != std::string::npos;
            if (!terminated)
                end = bytes.size();
            std::printf("%s[%zu] %s%s\n", indent.c_str(), start, Quoted(bytes.data() + start, end - start).c_str(),
                        terminated ? "" : " (no terminator)");
            start = end + 1;
        }
        return true;
    }

    // Borrowed: main creates it and deletes it after the walk.
    NIFFIOFile* file_;
    int64_t fileSize_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: niffdump FILE\n");
        return 2;
    }
    std::FILE* stream = std::fopen(argv[1], "rb");
    if (!stream)
    {
        std::perror(argv[1]);
        return 2;
    }
    // The size becomes the end of the outermost range, so several chunks may follow each other at
    // the top level. The stream is wound back before the reader takes it.
    std::fseek(stream, 0, SEEK_END);
    const int64_t size = ftello(stream);
    std::fseek(stream, 0, SEEK_SET);
    NIFFIOFile* file = NIFFIOFileNewSTDC(stream);
    if (!file)
    {
        std::fclose(stream);
        return 2;
    }
    const bool ok = Dumper(file, size).Walk(size, 0);
    // The reader goes first, while the stream it was made from is still open; main closes the
    // stream itself.
    NIFFIOFileDelete(file);
    std::fclose(stream);
    return ok ? 0 : 1;
}
