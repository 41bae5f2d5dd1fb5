/*
 * Moves the character templates between the in-memory table and two stored forms: a binary file of
 * fixed-size records, and a text source of numbers and quoted characters. The binary loader reads
 * the whole file, parses it into a separate table and replaces the program's table only on
 * success. The text loader pulls one value at a time in a fixed order and keeps what it has read
 * even when the table fills up. The binary readers and writers mirror each other byte for byte, so
 * an offset or bit changed in one must be changed in its partner.
 */
#include "reading/stages/DigitTemplatesFile.h"

#include "reading/stages/ClassifierData.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr const char* kBadFile = "ER_badclassdata";
// Allows 64 records more than the table holds, so a somewhat oversized file is loaded in part,
// while a larger one is refused before memory is taken for it.
constexpr int64_t kLargestTextChrs = 4 + int64_t(kMaxDigitTemplates + 64) * kTextChrsRecordBytes;

// Built byte by byte, so the result depends neither on the machine's byte order nor on p being
// aligned.
uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutLE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void ReadEdge(const uint8_t* p, TEdgeTest& e)
{
    std::memcpy(e.closedBand, p, 4);
    std::memcpy(e.offsetBand, p + 4, 4);
    // The low three bits hold the class and bit 3 the bridging flag: a word of 11 gives class 3
    // with bridging on.
    const uint32_t word = LE32(p + 8);
    e.directionClass = int32_t(word & 7);
    e.bridgeGaps = (word >> 3) & 1;
}

void PutEdge(uint8_t* p, const TEdgeTest& e)
{
    std::memcpy(p, e.closedBand, 4);
    std::memcpy(p + 4, e.offsetBand, 4);
    PutLE32(p + 8, uint32_t(e.directionClass & 7) | uint32_t(e.bridgeGaps ? 8 : 0));
}

// The four edge tests take 12 bytes each from offset 24, and the last word ends at byte 76. Bytes
// 14 and 15 are not read.
void ReadProbe(const uint8_t* p, TDigitProbe& d)
{
    std::memcpy(d.startWindow, p, 4);
    std::memcpy(d.rowWindow, p + 4, 4);
    std::memcpy(d.columnWindow, p + 8, 4);
    d.minWidth = p[12];
    d.minHeight = p[13];
    const uint32_t mode = LE32(p + 16);
    d.modeA = int32_t(mode & 3);
    d.modeB = int32_t((mode >> 2) & 3);
    std::memcpy(d.centreWindow, p + 20, 4);
    ReadEdge(p + 24, d.upperEdges);
    ReadEdge(p + 36, d.lowerEdges);
    ReadEdge(p + 48, d.leftEdges);
    ReadEdge(p + 60, d.rightEdges);
    // Bit 0 is the colour and the next two bits the importance: 5 gives colour 1 and importance 2.
    const uint32_t word = LE32(p + 72);
    d.colour = word & 1;
    d.importance = int32_t((word >> 1) & 3);
}

// Leaves bytes 14 and 15 alone, so the caller must pass a zeroed buffer.
void PutProbe(uint8_t* p, const TDigitProbe& d)
{
    std::memcpy(p, d.startWindow, 4);
    std::memcpy(p + 4, d.rowWindow, 4);
    std::memcpy(p + 8, d.columnWindow, 4);
    p[12] = d.minWidth;
    p[13] = d.minHeight;
    PutLE32(p + 16, uint32_t(d.modeA & 3) | uint32_t(d.modeB & 3) << 2);
    std::memcpy(p + 20, d.centreWindow, 4);
    PutEdge(p + 24, d.upperEdges);
    PutEdge(p + 36, d.lowerEdges);
    PutEdge(p + 48, d.leftEdges);
    PutEdge(p + 60, d.rightEdges);
    PutLE32(p + 72, uint32_t(d.colour & 1) | uint32_t(d.importance & 3) << 1);
}

// The value reader over any character source; next() answers EOF at the end.
template <class Next> uint8_t NextValue(Next next)
{
    // Anything that is not a comment, a quoted character or a digit is skipped, so commas, spaces
    // and line ends all separate values. The end of the source reads as 0, the same as a written
    // 0.
    for (;;) {
        int c = next();
        if (c == EOF)
            return 0;
        // A comment runs from one slash to the next, and digits inside it are not taken as values.
        if (c == '/') {
            do
                c = next();
            while (c != '/' && c != EOF);
            if (c == EOF)
                return 0;
            continue;
        }
        // Yields the code of the first character after the quote and drops the rest up to the
        // closing quote, so '7' is 55 and not 7.
        if (c == '\'') {
            const int value = next();
            if (value == EOF)
                return 0;
            do
                c = next();
            while (c != '\'' && c != EOF);
            return uint8_t(value);
        }
        if (c >= '0' && c <= '9') {
            uint32_t value = 0;
            while (c >= '0' && c <= '9') {
                // Values wrap at 256, so 300 reads as 44; reducing at each digit keeps long runs
                // from overflowing.
                value = (value * 10 + uint32_t(c - '0')) % 256;
                c = next();
            }
            return uint8_t(value);   // the character after the run is consumed with it
        }
    }
}

void ReadEdgeValues(TEdgeTest& e, auto& value)
{
    for (uint8_t& v : e.closedBand)
        v = value();
    for (uint8_t& v : e.offsetBand)
        v = value();
    e.directionClass = value();
    e.bridgeGaps = value() ? 1 : 0;
}

template <class Value> bool ReadTemplates(Value value, DigitTemplateTable& table)
{
    // Returns true when a character value of 0, or the end of the source, closes the list, and
    // false once the table is full. In that case nothing further is read, so a source with exactly
    // kMaxDigitTemplates entries also gives false.
    table.count = 0;
    while (table.count < kMaxDigitTemplates) {
        const uint8_t character = value();
        if (character == 0)
            return true;
        TDigitTemplate& t = table.records[table.count];
        t.character = character;
        const uint8_t kind = value();
        t.kind = kind == 0 ? 16 : kind == 1 ? 18 : kind;
        t.probeCount = value();
        t.rank = value();
        t.aspectMin[0] = value();
        t.aspectMin[1] = value();
        t.aspectMax[0] = value();
        t.aspectMax[1] = value();
        t.preferred = value() ? 1 : 0;
        // The matcher reads at most ten probes; more in the source are read and dropped.
        for (int32_t i = 0; i < t.probeCount; ++i) {
            // Takes the values of surplus probes, which must still be consumed to keep the next
            // template in step.
            TDigitProbe scratch{};
            TDigitProbe& p = i < kMaxDigitProbes ? t.probes[i] : scratch;
            for (uint8_t* w : {p.startWindow, p.rowWindow, p.columnWindow})
                for (int k = 0; k < 4; ++k)
                    w[k] = value();
            p.minWidth = value();
            p.minHeight = value();
            p.modeA = value();
            p.modeB = value();
            for (uint8_t& v : p.centreWindow)
                v = value();
            p.colour = value() ? 1 : 0;
            p.importance = value();
            ReadEdgeValues(p.upperEdges, value);
            ReadEdgeValues(p.lowerEdges, value);
            ReadEdgeValues(p.leftEdges, value);
            ReadEdgeValues(p.rightEdges, value);
        }
        // Cut only after the loop, which needs the source's own count to read every probe.
        if (t.probeCount > kMaxDigitProbes)
            t.probeCount = kMaxDigitProbes;
        ++table.count;
    }
    return false;
}

}  // namespace

const char* ParseTextChrs(const uint8_t* bytes, int64_t size, DigitTemplateTable& table, bool* tooMany)
{
    *tooMany = false;
    if (size < 4)
        return kBadFile;
    const uint32_t count = LE32(bytes);
    // The size must match the count exactly. The 64-bit product keeps a huge count from wrapping
    // round to a plausible size.
    if (uint64_t(size) != uint64_t(count) * kTextChrsRecordBytes + 4)
        return kBadFile;
    const int32_t kept = int32_t(std::min<uint32_t>(count, kMaxDigitTemplates));
    // All probe counts are checked before the first record is written, so a refused file leaves
    // the table untouched.
    for (int32_t i = 0; i < kept; ++i)
        if (bytes[4 + int64_t(i) * kTextChrsRecordBytes + 769] > kMaxDigitProbes)
            return kBadFile;
    for (int32_t i = 0; i < kept; ++i) {
        const uint8_t* r = bytes + 4 + int64_t(i) * kTextChrsRecordBytes;
        TDigitTemplate& t = table.records[i];
        t = TDigitTemplate{};
        t.character = r[0];
        t.kind = r[1];
        t.spare = r[4];
        for (int32_t k = 0; k < kMaxDigitProbes; ++k)
            ReadProbe(r + 8 + k * kTextChrsProbeBytes, t.probes[k]);
        t.rank = r[768];
        t.probeCount = r[769];
        t.aspectMin[0] = r[772];
        t.aspectMin[1] = r[773];
        t.aspectMax[0] = r[774];
        t.aspectMax[1] = r[775];
        t.preferred = r[776] ? 1 : 0;
    }
    // Surplus records are dropped without being an error. tooMany is also set when the count
    // exactly fills the table.
    table.count = kept;
    *tooMany = count >= uint32_t(kMaxDigitTemplates);
    return nullptr;
}

std::vector<uint8_t> TextChrsBytes(const DigitTemplateTable& table)
{
    const int32_t n = std::clamp(table.count, 0, kMaxDigitTemplates);
    // Zero-filled, so bytes that no field uses come out as 0 and equal tables give equal files.
    std::vector<uint8_t> out(4 + size_t(n) * kTextChrsRecordBytes, 0);
    PutLE32(out.data(), uint32_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const TDigitTemplate& t = table.records[i];
        uint8_t* r = out.data() + 4 + size_t(i) * kTextChrsRecordBytes;
        r[0] = t.character;
        r[1] = t.kind;
        r[4] = t.spare;
        for (int32_t k = 0; k < kMaxDigitProbes; ++k)
            PutProbe(r + 8 + k * kTextChrsProbeBytes, t.probes[k]);
        r[768] = uint8_t(t.rank);
        r[769] = uint8_t(std::clamp(t.probeCount, 0, kMaxDigitProbes));
        r[772] = t.aspectMin[0];
        r[773] = t.aspectMin[1];
        r[774] = t.aspectMax[0];
        r[775] = t.aspectMax[1];
        r[776] = t.preferred ? 1 : 0;
    }
    return out;
}

bool LoadTextChrsFrom(const TCHAR* path)
{
    std::FILE* f = File_Open(path, kFileOpenRead, true, 0);
    if (!f)
        return false;
    const int32_t length = File_Length(f);
    std::vector<uint8_t> bytes;
    // Checked before the resize, so a bad length never reaches the allocation. An empty file skips
    // the read and is then refused by ParseTextChrs as too short.
    bool read = length >= 0 && length <= kLargestTextChrs;
    if (read) {
        bytes.resize(size_t(length));
        read = length == 0 || File_ReadBytes(f, bytes.data(), length) == 0;
    }
    File_Close(f);
    const char* fault = read ? nullptr : kBadFile;
    bool tooMany = false;
    if (!fault) {
        // Parsed into a copy so that a damaged file leaves the table as it was.
        auto loaded = std::make_unique<DigitTemplateTable>();
        fault = ParseTextChrs(bytes.data(), int64_t(bytes.size()), *loaded, &tooMany);
        if (!fault)
            DigitTemplates() = *loaded;
    }
    if (fault) {
        const std::u16string name(path);
        // The message shows only the part after the last slash.
        const std::size_t slash = name.find_last_of(u'/');
        reportMessage(nullptr, fault, (slash == std::u16string::npos ? name : name.substr(slash + 1)).c_str());
        return false;
    }
    // Still a success: the table already holds the records that fitted.
    if (tooMany)
        reportErrorText(nullptr, u"Insufficient memory allocated to load all text definitions.");
    return true;
}

void LoadTextChrs()
{
    TCHAR path[kFolderPathUnits];
    // The load's result is not passed on; if it fails, the table keeps its earlier contents.
    GetResourcePath(path, u"TextChrs");
    LoadTextChrsFrom(path);
}

uint8_t ReadDigitDataValue(std::FILE* file)
{
    return NextValue([file] { return std::fgetc(file); });
}

bool ParseDigitData(const std::string& text, DigitTemplateTable& table)
{
    size_t at = 0;
    // The cast through uint8_t keeps characters above 127 positive, so none can be mistaken for
    // EOF.
    auto next = [&] { return at < text.size() ? int(uint8_t(text[at++])) : EOF; };
    // NextValue gets a copy of next, but the copy refers to the same position, so reading carries
    // on from value to value.
    return ReadTemplates([&] { return NextValue(next); }, table);
}

bool ReadDigitData(const TCHAR* path)
{
    std::FILE* f = File_Open(path, kFileOpenRead, false, 0);
    if (!f)
        return false;
    auto table = std::make_unique<DigitTemplateTable>();
    const bool complete = ReadTemplates([f] { return ReadDigitDataValue(f); }, *table);
    File_Close(f);
    // Replaces the table even when the source held more than fits; the message then tells the
    // user, and the call still returns true. Only a failed open leaves the old table in place.
    DigitTemplates() = *table;
    if (!complete)
        reportMessage(nullptr, "ER_maxchars");
    return true;
}

bool WriteTextChrs(const TCHAR* path) { return SaveDataFile(path, TextChrsBytes(DigitTemplates())); }
