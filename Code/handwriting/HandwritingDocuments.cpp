#include "handwriting/HandwritingDocuments.h"

#include "pages/OpenQueue.h"
#include "pages/PageStore.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "score/ScorePages.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

TCHAR PathBuffer[kHandwritingPathUnits];
constexpr size_t kRecordBytes = sizeof(CPageRecord);
constexpr const char* kPartKinds[3] = {"Scan", "Data", "HNPI"};
constexpr size_t kChunk = 0x100000;

std::filesystem::path fsPath(const TCHAR* p)
{
    return std::filesystem::path(WideToUtf8(p));
}

bool terminatedWithin(const TCHAR* text, size_t units)
{
    for (size_t i = 0; i < units; ++i)
        if (!text[i])
            return true;
    return false;
}

bool insideLibrary(const TCHAR* path)
{
    TCHAR library[kHandwritingPathUnits] = {};
    GetLibraryPath(library, u"");
    std::error_code ec;
    const auto root = std::filesystem::weakly_canonical(fsPath(library), ec);
    const auto target = std::filesystem::weakly_canonical(fsPath(path), ec);
    if (ec)
        return false;
    auto r = root.begin(), t = target.begin();
    for (; r != root.end() && !r->empty(); ++r, ++t)
        if (t == target.end() || *r != *t)
            return false;
    return true;
}

bool recordAcceptable(const CPageRecord& r)
{
    if (r.flags & kPageHandwritten)
        return false;
    if (r.readState > 4)
        return false;
    if (!terminatedWithin(r.pageName, PageNameUnits) || !terminatedWithin(r.scorePath, ScorePathUnits))
        return false;
    return !r.scorePath[0] || insideLibrary(r.scorePath);
}

uint16_t smallestFreeId()
{
    for (uint32_t id = 0;; ++id) {
        bool used = false;
        for (int32_t i = 0; i < PageStore.PageCount && !used; ++i)
            used = PageStore.records[i].pageId == id;
        if (!used || id == 0xFFFF)
            return static_cast<uint16_t>(id);
    }
}

bool readU32(std::FILE* f, uint32_t* v)
{
    uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4)
        return false;
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool writeU32(std::FILE* f, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return std::fwrite(b, 1, 4, f) == 4;
}

bool copyBytes(std::FILE* from, std::FILE* to, uint64_t count, std::vector<uint8_t>& buffer)
{
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, kChunk));
        if (std::fread(buffer.data(), 1, n, from) != n || (to && std::fwrite(buffer.data(), 1, n, to) != n))
            return false;
        count -= n;
    }
    return true;
}

} // namespace

const TCHAR* getHandwritingScorePath(int32_t page, TCHAR* nameOut)
{
    if (page < 0 || page >= PageStore.PageCount)
        return nullptr;
    const CPageRecord& r = PageStore.records[page];
    PageFilePath(PathBuffer, r.pageId, "VLMX", nullptr);
    if (nameOut) {
        std::u16string name(r.pageName, std::char_traits<TCHAR>::length(r.pageName));
        name += u".vlm";
        name.resize(std::min<size_t>(name.size(), kHandwritingPathUnits - 1));
        std::char_traits<TCHAR>::copy(nameOut, name.c_str(), name.size() + 1);
    }
    return PathBuffer;
}

bool importPageDocument(const TCHAR* path)
{
    if (PageStore.PageCount >= MaxPages) {
        reportMessage(nullptr, "ER_maxpges", MaxPages, int(PageStore.PageCount));
        return false;
    }
    std::FILE* in = path ? std::fopen(WideToUtf8(path).c_str(), "rb") : nullptr;
    if (!in)
        return false;
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(fsPath(path), ec);
    CPageRecord record;
    uint8_t version = 0;
    bool ok = !ec && std::fread(&version, 1, 1, in) == 1 &&
              std::fread(static_cast<void*>(&record), 1, kRecordBytes, in) == kRecordBytes && recordAcceptable(record);
    // Every part's length must fit in what the file still holds, before anything is written.
    uint64_t at = 1 + kRecordBytes;
    uint32_t lengths[3] = {};
    for (int k = 0; ok && k < 3; ++k) {
        ok = readU32(in, &lengths[k]) && size >= at + 4 && lengths[k] <= size - at - 4;
        at += 4 + uint64_t(lengths[k]);
        ok = ok && std::fseek(in, static_cast<long>(at), SEEK_SET) == 0;
    }
    if (!ok) {
        std::fclose(in);
        return false;
    }
    const uint16_t id = smallestFreeId();
    TCHAR folder[kHandwritingPathUnits];
    PageFolderPath(folder, id, false);
    std::filesystem::create_directories(fsPath(folder), ec);
    std::vector<uint8_t> buffer(kChunk);
    std::vector<std::u16string> written;
    std::fseek(in, static_cast<long>(1 + kRecordBytes), SEEK_SET);
    for (int k = 0; ok && k < 3; ++k) {
        uint32_t length = 0;
        TCHAR file[kHandwritingPathUnits];
        PageFilePath(file, id, kPartKinds[k], nullptr);
        ok = readU32(in, &length);
        std::FILE* out = ok ? std::fopen(WideToUtf8(file).c_str(), "wb") : nullptr;
        if (out)
            written.emplace_back(file);
        ok = ok && out && copyBytes(in, out, length, buffer);
        if (out && std::fclose(out) != 0)
            ok = false;
    }
    std::fclose(in);
    if (!ok) {
        for (const auto& f : written)
            RemoveLibraryFile(f.c_str());
        return false;
    }
    record.pageId = id;
    record.pageKey = newUniquePageId();
    PageStore.records[PageStore.PageCount] = record;
    ++PageStore.PageCount;
    return true;
}

bool exportPageDocument(const TCHAR* path, int32_t page)
{
    if (!path || page < 0 || page >= PageStore.PageCount)
        return false;
    const CPageRecord& record = PageStore.records[page];
    if (record.flags & kPageHandwritten)
        return false;
    std::FILE* out = std::fopen(WideToUtf8(path).c_str(), "wb");
    if (!out)
        return false;
    const uint8_t version = 1;
    bool ok = std::fwrite(&version, 1, 1, out) == 1 &&
              std::fwrite(static_cast<const void*>(&record), 1, kRecordBytes, out) == kRecordBytes;
    std::vector<uint8_t> buffer(kChunk);
    TCHAR hnpi[kHandwritingPathUnits] = {};
    for (int k = 0; ok && k < 3; ++k) {
        TCHAR file[kHandwritingPathUnits];
        PageFilePath(file, record.pageId, kPartKinds[k], nullptr);
        if (k == 2)
            std::char_traits<TCHAR>::copy(hnpi, file, std::char_traits<TCHAR>::length(file) + 1);
        std::error_code ec;
        const uint64_t length = std::filesystem::file_size(fsPath(file), ec);
        std::FILE* in = ec ? nullptr : std::fopen(WideToUtf8(file).c_str(), "rb");
        if (!in || length > 0xFFFFFFFFu) {   // a missing part travels as length 0
            if (in)
                std::fclose(in);
            ok = writeU32(out, 0);
            continue;
        }
        ok = writeU32(out, static_cast<uint32_t>(length)) && copyBytes(in, out, length, buffer);
        std::fclose(in);
    }
    if (std::fclose(out) != 0)
        ok = false;
    if (!ok)
        return false;
    std::error_code ec;
    if (std::filesystem::exists(fsPath(hnpi), ec))
        std::filesystem::copy_file(fsPath(hnpi), fsPath((std::u16string(path) + u".vlp").c_str()),
                                   std::filesystem::copy_options::overwrite_existing, ec);
    return true;
}

void installHandwritingDocuments()
{
    OpenQueueServices().importPageDocument = [](const TCHAR* path) { importPageDocument(path); };
}
