/*
 * Reads the two classifier data files into ClassifierData, writes the "Notation" one back, and
 * holds lookups and text helpers. LoadFile reads a file whole, lets a parser check it and fill a
 * copy of the tables, and replaces ClassifierData only when no fault came back. Each parser first
 * fills local tables and moves just its own half across, so loading one file leaves the other's
 * data alone. Faults travel as message keys, with null meaning success.
 */
#include "reading/stages/ClassifierData.h"
#include "reading/stages/SharedRecognition.h"

#include "reading/stages/FeatureGrids.h"

#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

ClassifierTables ClassifierData;

namespace {

constexpr const char* kBadFile = "ER_badclassdata";
constexpr int32_t kLargestDataFile = 64 << 20;

// A reader that never passes the end of its bytes; ok turns false at the first short read.
struct ByteReader {
    const uint8_t* bytes;
    int32_t size;
    int32_t at = 0;
    bool ok = true;

    // The sum is taken in 64 bits, so a length field near 4 GB is refused instead of wrapping.
    // Once ok is false nothing fits again: later reads yield 0, and callers may test ok once after
    // several reads.
    bool has(int64_t n) const { return ok && n >= 0 && int64_t(at) + n <= size; }
    int32_t byte()
    {
        if (!has(1)) return ok = false, 0;
        return bytes[at++];
    }
    int32_t le16()
    {
        if (!has(2)) return ok = false, 0;
        const int32_t v = bytes[at] | bytes[at + 1] << 8;
        at += 2;
        return v;
    }
    uint32_t le32()
    {
        if (!has(4)) return ok = false, 0;
        const uint32_t v = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                           uint32_t(bytes[at + 3]) << 24;
        at += 4;
        return v;
    }
    bool take(std::vector<uint8_t>& out, int64_t n)
    {
        if (!has(n)) return ok = false;
        out.assign(bytes + at, bytes + at + n);
        at += int32_t(n);
        return true;
    }
};

uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Listed in the order of TemplateSetIndex, because SetIndexOf answers the position here as that
// index.
constexpr int32_t kSetSizes[TemplateSetCount][2] = {{16, 32}, {8, 32}, {16, 16}, {8, 16}, {8, 8}};

int SetIndexOf(int32_t columns, int32_t rows)
{
    for (int i = 0; i < TemplateSetCount; ++i)
        if (kSetSizes[i][0] == columns && kSetSizes[i][1] == rows)
            return i;
    return -1;
}

bool ReadRuleSets(ByteReader& in, std::vector<ContextRule>& rules, int16_t& count)
{
    const int32_t n = in.byte();
    // A set is 32 rules of 3 bytes, so n = 2 needs 192 bytes. Checking this before the resize
    // spares a short file the allocation.
    if (!in.has(int64_t(n) * kRulesPerSet * 3))
        return false;
    rules.resize(size_t(n) * kRulesPerSet);
    for (ContextRule& r : rules) {
        r.code = int16_t(in.byte());
        r.reach = int16_t(in.byte());
        r.bonus = int16_t(in.byte());
    }
    count = int16_t(n);
    return in.ok;
}

// One block of area 1 checked: its items inside the block, a tag-3 item, the references' offsets
// and their descriptors inside area 2. Answers the block's length, 0 when it is damaged.
int32_t CheckBlock(const std::vector<uint8_t>& area, int32_t start, const std::vector<uint8_t>& descriptors)
{
    const int32_t size = int32_t(area.size());
    if (start + 4 > size)
        return 0;
    // The length counts the whole block: 4 header bytes, the tagged items, the end tag and, 4
    // bytes past that tag, a reference count with its 4-byte offsets. The shortest block that
    // passes has 14 bytes: 4 of header, a bare tag-3 item of 2, and 8 from the end tag on.
    const int32_t length = area[size_t(start)] | area[size_t(start) + 1] << 8;
    const int32_t end = start + length;
    if (length < 4 || end > size)
        return 0;
    bool hasTag3 = false;
    int32_t at = start + 4;
    for (;;) {
        if (at + 2 > end)
            return 0;
        const int32_t tag = area[size_t(at)], itemLength = area[size_t(at) + 1];
        if (tag == 0)
            break;
        if (itemLength < 2 || at + itemLength > end)
            return 0;
        hasTag3 = hasTag3 || tag == 3;
        at += itemLength;
    }
    if (!hasTag3 || at + 8 > end)
        return 0;
    const uint32_t references = ReadLE32(&area[size_t(at) + 4]);
    // Dividing the room left avoids multiplying an unchecked count: a 22-byte block with its end
    // tag at offset 6 has 8 bytes left, enough for 2 references.
    if (references > uint32_t((end - at - 8) / 4))
        return 0;
    for (uint32_t i = 0; i < references; ++i) {
        const uint32_t offset = ReadLE32(&area[size_t(at) + 8 + 4 * i]);
        // This makes the descriptor's own length readable; the test after it then uses that
        // length. The 64-bit sums keep a huge offset from wrapping to a small one.
        if (uint64_t(offset) + 8 > descriptors.size())
            return 0;
        const uint32_t descriptorLength = ReadLE32(&descriptors[offset]);
        if (descriptorLength < 8 || uint64_t(offset) + descriptorLength > descriptors.size())
            return 0;
    }
    return length;
}

// The whole file in memory; null when it cannot be read (the message is the caller's).
const char* ReadWholeFile(const TCHAR* path, std::vector<uint8_t>& bytes)
{
    std::FILE* f = File_Open(path, kFileOpenRead, false, 0);
    if (!f)
        return kBadFile;
    const int32_t length = File_Length(f);
    // Null stands for success. An empty file passes here and is refused by the parsers, whose
    // first read fails.
    const char* fault = nullptr;
    if (length < 0 || length > kLargestDataFile) {
        fault = kBadFile;
    } else {
        try {
            bytes.resize(size_t(length));
        } catch (const std::bad_alloc&) {
            fault = "ER_memload2";
        }
        if (!fault && length > 0 && File_ReadBytes(f, bytes.data(), length) != 0)
            fault = kBadFile;
    }
    File_Close(f);
    return fault;
}

void Report(const char* key, const TCHAR* path)
{
    if (std::strcmp(key, kBadFile) != 0) {
        reportMessage(nullptr, key);
        return;
    }
    const std::u16string name(path);
    const std::size_t slash = name.find_last_of(u'/');
    reportMessage(nullptr, key, (slash == std::u16string::npos ? name : name.substr(slash + 1)).c_str());
}

template <class Parse> bool LoadFile(const TCHAR* path, Parse parse)
{
    std::vector<uint8_t> bytes;
    const char* fault = ReadWholeFile(path, bytes);
    if (!fault) {
        try {
            ClassifierTables loaded = ClassifierData;
            fault = parse(bytes.data(), int32_t(bytes.size()), loaded);
            if (!fault)
                ClassifierData = std::move(loaded);
        } catch (const std::bad_alloc&) {
            fault = "ER_memload2";
        }
    }
    if (fault)
        Report(fault, path);
    return !fault;
}

std::u16string InFolder(const TCHAR* folder, const char16_t* name)
{
    std::u16string path(folder);
    if (!path.empty() && path.back() != u'/')
        path += u'/';
    return path + name;
}

void PutLE32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

void ResetClassifierData() { ClassifierData = ClassifierTables{}; }

// The file holds a set count, each set's columns, rows, 16-bit count and entries, then 256 variant
// counts, 256 flags and the left and right rule sets. Without sets and rules that is 1 + 256 + 256
// + 1 + 1 = 515 bytes, the least that passes.
const char* ParseTemplateFile(const uint8_t* bytes, int32_t size, ClassifierTables& tables)
{
    ByteReader in{bytes, size};
    ClassifierTables t;
    const int32_t setCount = in.byte();
    bool seen[TemplateSetCount] = {};
    for (int32_t s = 0; s < setCount && in.ok; ++s) {
        const int32_t columns = in.byte(), rows = in.byte(), count = in.le16();
        const int index = SetIndexOf(columns, rows);
        if (!in.ok || index < 0 || seen[index])
            return kBadFile;
        // The big-symbol stage compares every variant of a group of eight: a part group would take
        // it past the set.
        if (index == Templates8x16 && count % 8 != 0)
            return kBadFile;
        seen[index] = true;
        TemplateSet& set = t.sets[index];
        // The sizes go in before the entries are taken because entryBytes() is computed from them:
        // an 8 x 16 entry has 8 * 16 / 2 + 8 = 72 bytes.
        set.columns = columns, set.rows = rows, set.count = count;
        if (!in.take(set.entries, int64_t(count) * set.entryBytes()))
            return kBadFile;
    }
    // Sets absent from the file keep count 0 but still get their grid size, so entryBytes() holds
    // for them too.
    for (int i = 0; i < TemplateSetCount; ++i)
        if (!seen[i])
            t.sets[i].columns = kSetSizes[i][0], t.sets[i].rows = kSetSizes[i][1];
    for (int16_t& v : t.VariantCount) {
        v = int16_t(in.byte());
        if (v > kMaxVariant)
            return kBadFile;
    }
    for (uint8_t& f : t.MultiPartFlag)
        f = in.byte() ? 1 : 0;
    // A short read in the two tables above yielded zeros and shows up only here. The reader must
    // also end exactly at size, so trailing bytes make the file bad.
    if (!in.ok || !ReadRuleSets(in, t.leftRules, t.leftRuleSetCount) ||
        !ReadRuleSets(in, t.rightRules, t.rightRuleSetCount) || in.at != size)
        return kBadFile;
    for (int i = 0; i < TemplateSetCount; ++i)
        tables.sets[i] = std::move(t.sets[i]);
    std::memcpy(tables.VariantCount, t.VariantCount, sizeof t.VariantCount);
    std::memcpy(tables.MultiPartFlag, t.MultiPartFlag, sizeof t.MultiPartFlag);
    tables.leftRules = std::move(t.leftRules);
    tables.rightRules = std::move(t.rightRules);
    tables.leftRuleSetCount = t.leftRuleSetCount;
    tables.rightRuleSetCount = t.rightRuleSetCount;
    return nullptr;
}

// Two areas, each led by a 32-bit value and its length, are followed by 256 32-bit values; with
// both areas empty that is 16 + 1024 = 1040 bytes. NotationFileBytes writes the same order, so the
// two must change together.
const char* ParseNotationFile(const uint8_t* bytes, int32_t size, ClassifierTables& tables)
{
    ByteReader in{bytes, size};
    ClassifierTables t;
    t.blockCount = int32_t(in.le32());
    const uint32_t s1 = in.le32();
    if (!in.take(t.blockArea, s1))
        return kBadFile;
    t.secondValue = int32_t(in.le32());
    const uint32_t s2 = in.le32();
    if (!in.take(t.descriptorArea, s2))
        return kBadFile;
    for (uint32_t& v : t.notationTable)
        v = in.le32();
    if (!in.ok || in.at != size || t.blockCount < 0)
        return kBadFile;
    // The blocks must fill area 1 without gaps and match the stored count. The walk ends because a
    // nonzero length from CheckBlock is at least 4 and stays inside the area. Area 2 has to be
    // read by now, since the references are checked against it.
    int32_t blocks = 0;
    for (int32_t at = 0; at < int32_t(t.blockArea.size()); ++blocks) {
        const int32_t length = CheckBlock(t.blockArea, at, t.descriptorArea);
        if (length == 0)
            return kBadFile;
        at += length;
    }
    if (blocks != t.blockCount)
        return kBadFile;
    tables.blockCount = t.blockCount;
    tables.blockArea = std::move(t.blockArea);
    tables.secondValue = t.secondValue;
    tables.descriptorArea = std::move(t.descriptorArea);
    std::memcpy(tables.notationTable, t.notationTable, sizeof t.notationTable);
    tables.notationLoaded = true;
    return nullptr;
}

std::vector<uint8_t> NotationFileBytes(const ClassifierTables& t)
{
    std::vector<uint8_t> out;
    PutLE32(out, uint32_t(t.blockCount));
    PutLE32(out, uint32_t(t.blockArea.size()));
    out.insert(out.end(), t.blockArea.begin(), t.blockArea.end());
    PutLE32(out, uint32_t(t.secondValue));
    PutLE32(out, uint32_t(t.descriptorArea.size()));
    out.insert(out.end(), t.descriptorArea.begin(), t.descriptorArea.end());
    for (uint32_t v : t.notationTable)
        PutLE32(out, v);
    return out;
}

bool LoadTemplateFile(const TCHAR* path) { return LoadFile(path, ParseTemplateFile); }
bool LoadNotationFile(const TCHAR* path) { return LoadFile(path, ParseNotationFile); }

bool LoadClassifierDataFrom(const TCHAR* folder)
{
    ResetClassifierData();
    const std::u16string templates = InFolder(folder, u"Xxxdata"), notation = InFolder(folder, u"Notation");
    if (!File_Exists(templates.c_str())) {
        // The build renders the file, so its absence is a damaged installation: said once, and the
        // program still starts and reads the other symbols without it.
        reportMessage(nullptr, "ER_noclassdata");
        return true;
    }
    if (!LoadTemplateFile(templates.c_str()))
        return false;
    // "Notation" may be absent: no message is shown, and notationLoaded stays false.
    if (File_Exists(notation.c_str()) && !LoadNotationFile(notation.c_str())) {
        ResetClassifierData();   // nothing of the pair is kept half
        return false;
    }
    return true;
}

bool LoadClassifierData()
{
    TCHAR folder[kFolderPathUnits];
    GetResourcePath(folder, u"");
    return LoadClassifierDataFrom(folder);
}

bool SaveNotationFile(const TCHAR* path) { return SaveDataFile(path, NotationFileBytes(ClassifierData)); }

bool SaveDataFile(const TCHAR* path, const std::vector<uint8_t>& bytes)
{
    FileSave save;
    if (!File_BeginSave(&save, path, false, 0))
        return false;
    if (File_WriteBytes(save.stream, bytes.data(), int32_t(bytes.size()))) {
        File_CancelSave(&save);
        return false;
    }
    // The file type is set only after the save has finished, because it is given to path itself
    // and not to the save's stream.
    if (File_FinishSave(&save))
        return false;
    SetFileType(path, kFileTypeData);
    return true;
}

// The result lies 2 bytes past the tag: after a first item of 6 bytes, tag 3 sits at offset + 10
// and the payload at offset + 12. The byte before the payload is the item's length, which counts
// those 2 bytes as well. The pointer leads into blockArea, so a reset or a successful load of
// either file invalidates it.
const uint8_t* FindBlockField(int32_t offset)
{
    const std::vector<uint8_t>& area = ClassifierData.blockArea;
    const int32_t size = int32_t(area.size());
    if (offset >= 0 && offset + 4 <= size) {
        const int32_t end = std::min(size, offset + (area[size_t(offset)] | area[size_t(offset) + 1] << 8));
        for (int32_t at = offset + 4; at + 2 <= end;) {
            const int32_t tag = area[size_t(at)], length = area[size_t(at) + 1];
            if (tag == 0 || length < 2)
                break;
            if (tag == 3)
                return &area[size_t(at) + 2];
            at += length;
        }
    }
    reportMessage(nullptr, "MGS_nomusicblock");
    return nullptr;
}

int32_t CompareTemplateGroup(const uint8_t* grid, const uint8_t* group, int32_t high, int32_t low)
{
    return MatchTemplateSet16(grid, group, high, low);
}

// Copies the next word and answers the position just after it, to be passed in again; -1 means
// only blanks were left, and out is then unchanged. For " ab c" from 0 the answers are 3, 5 and
// -1. No size is passed, so out must have room for the longest word and its terminator.
int32_t NextToken(char* out, const char* text, int32_t position)
{
    while (text[position] == ' ' || text[position] == '\t')
        ++position;
    if (!text[position])
        return -1;
    int32_t n = 0;
    while (text[position] && text[position] != ' ' && text[position] != '\t')
        out[n++] = text[position++];
    out[n] = 0;
    return position;
}

// Answers the index of the last field reached: "12:3/4" gives 2, "12:3" gives 1 and "12" gives 0,
// with unreached fields empty. A '-' or '/' separates only after the colon, so "a-b:c" splits into
// "a-b" and "c". A space ends the whole text.
int32_t SplitFields(const char* text, char* first, char* second, char* third)
{
    first[0] = second[0] = third[0] = 0;
    auto copy = [&](char* out, const char* stops) {
        int32_t n = 0;
        while (*text && !std::strchr(stops, *text))
            out[n++] = *text++;
        out[n] = 0;
        return *text;
    };
    char stop = copy(first, " :");
    if (!stop || stop == ' ')
        return 0;
    ++text;
    stop = copy(second, " -/");
    if (!stop || stop == ' ')
        return 1;
    ++text;
    copy(third, " ");
    return 2;
}
