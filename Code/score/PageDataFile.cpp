#include "score/PageDataFile.h"

#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "score/ByteCursor.h"
#include "score/ScoreServices.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

void FormatPageFolderId(TCHAR* text, int32_t value)
{
    if (value < 0 || value >= 0xFFFF)
        value = 0xFFFF;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 4; ++i)
        text[i] = TCHAR(digits[(value >> (12 - 4 * i)) & 15]);
    text[4] = 0;
}

bool PageDataFilePath(TCHAR* out, uint16_t pageId, bool temporary, bool makeFolder)
{
    out[0] = 0;
    if (!InstalledScoreServices.libraryPath || pageId == NoPageId)
        return false;
    std::u16string name = temporary ? u"TDir" : u"Dir";
    TCHAR digits[5];
    // Ids are unsigned, so every id has a folder and a file name of its own.
    FormatPageFolderId(digits, pageId / 32);
    name += digits;
    InstalledScoreServices.libraryPath(out, name.c_str());
    if (makeFolder)
        CreateFolder(out);
    std::u16string path(out);
    FormatPageFolderId(digits, pageId);
    path += u"/Data";
    path += digits;
    if (path.size() >= std::size_t(kFilePathUnits))
        return false;
    std::copy(path.begin(), path.end(), out);
    out[path.size()] = 0;
    return true;
}

void ShiftStaffEntry(StaffEntry& e, int32_t dx, int32_t dy)
{
    e.left = int16_t(e.left + dx);
    e.right = int16_t(e.right + dx);
    e.controlX = int16_t(e.controlX + dx);
    e.top = int16_t(e.top + dy);
    e.bottom = int16_t(e.bottom + dy);
    e.controlY = int16_t(e.controlY + dy);
}

void MoveStavesByPageOffset(PageData& data)
{
    const int32_t count = std::clamp<int32_t>(data.staffTableCount, 0, PageStaffLimit);
    for (int32_t s = 0; s < count; ++s)
        ShiftStaffEntry(data.staves[s], int16_t(data.pageOffsetX), int16_t(data.pageOffsetY));
}

void PutStavesOnScan(PageData& data)
{
    const int32_t count = std::clamp<int32_t>(data.staffTableCount, 0, PageStaffLimit);
    for (int32_t s = 0; s < count; ++s)
        ShiftStaffEntry(data.staves[s], -data.pageOffsetX, -data.pageOffsetY);
    data.pageOffsetX = data.pageOffsetY = 0;
}

namespace {

int32_t Scaled(ByteCursor& in) { return in.S32(); }

} // namespace

bool DecodePageDataFile(const uint8_t* data, std::size_t size, PageData& out, PageDataFileFacts& facts)
{
    ByteCursor in(data, size);
    const uint32_t header = in.LE32();
    const int n = int(header & 0xFF);
    const int v = int((header >> 8) & 0xFF);
    if (!in.Ok() || v > PageDataFileVersion)
        return false;
    facts = PageDataFileFacts{};
    facts.version = v;
    out.staffTableCount = std::min(n, PageStaffLimit);
    for (int s = 0; s < n; ++s) {
        StaffEntry e;
        int32_t f[11];
        for (int32_t& x : f)
            x = Scaled(in);
        e.left = int16_t(f[0]);
        e.right = int16_t(f[1]);
        e.top = int16_t(f[2]);
        e.bottom = int16_t(f[3]);
        e.system = int16_t(f[4]);
        e.positionInSystem = int16_t(f[5]);
        e.lineCount = int16_t(f[6]);
        e.oneLineSpacing = int16_t(f[7]);
        e.controlX = int16_t(f[8]);
        e.controlY = int16_t(f[9]);
        e.controlThird = int16_t(f[10]);
        e.kind = v >= 1 ? int16_t(in.S32()) : int16_t(0);
        e.lineSpacing = v >= 3 ? in.F64() : 0.0;
        uint32_t valid = 0, edited = 0;
        if (v >= 4) {
            valid = v >= 6 ? in.LE32() : in.U8();
            if (valid)
                edited = v >= 6 ? in.LE32() : in.U8();
        }
        const bool keep = s < PageStaffLimit;
        if (valid) {
            // A negative line count describes no samples at all: refuse. The samples of lines past
            // the sixth have no room in the record and are read past.
            const int32_t lines = f[6];
            if (lines < 0)
                return false;
            const int samples = v == 4 ? 256 : StaffShapeSamples;
            if (!in.Has(std::size_t(lines) * samples * 2))
                return false;
            for (int32_t l = 0; l < lines; ++l)
                for (int c = 0; c < samples; ++c) {
                    const int16_t sample = int16_t(in.BE16());
                    if (keep && l < StaffShapeLines)
                        out.lineShapes[s][l][c] = sample;
                }
        }
        if (v >= 6) {
            e.extraA = int16_t(in.S32());
            e.extraB = int16_t(in.S32());
        }
        if (!in.Ok())
            return false;
        if (keep) {
            out.staves[s] = e;
            out.shapesValid[s] = valid != 0;
            out.shapesEdited[s] = valid != 0 && edited != 0;
        }
    }
    const uint32_t r = in.LE32();
    // Each rectangle takes 16 bytes: a count larger than the rest of the file is damage.
    if (!in.Ok() || r > in.Remaining() / 16)
        return false;
    out.rectangleCount = int16_t(std::min<uint32_t>(r, PageRectangleLimit));
    for (uint32_t i = 0; i < r; ++i) {
        int32_t box[4];
        for (int32_t& x : box)
            x = in.S32();
        if (i < uint32_t(PageRectangleLimit)) {
            std::copy(box, box + 4, out.rectangles[i]);
            out.rectangleValues[i] = 0;
        }
    }
    facts.stamp = in.S32();
    if (v >= 2) {
        for (uint32_t i = 0; i < r; ++i) {
            const float value = v >= 7 ? in.F32() : float(in.S32()) / 1000.0f;
            if (i < uint32_t(PageRectangleLimit))
                out.rectangleValues[i] = value;
        }
        out.pageWidth = in.S32();
        out.pageHeight = in.S32();
        out.pageOffsetX = in.S32();
        out.pageOffsetY = in.S32();
        facts.hasPageFields = true;
    }
    return in.Ok();
}

namespace {

// The header and staff blocks, which formats 6 and 7 share.
std::vector<uint8_t> EncodeHeaderAndStaves(const PageData& page, const StaffEntry* staves, int32_t staffCount,
                                           int version)
{
    staffCount = std::clamp(staffCount, 0, PageStaffLimit);
    std::vector<uint8_t> out;
    PutLE32(out, uint32_t(staffCount) | uint32_t(version) << 8);
    for (int s = 0; s < staffCount; ++s) {
        const StaffEntry& e = staves[s];
        for (int32_t f : {e.left, e.right, e.top, e.bottom, e.system, e.positionInSystem, e.lineCount,
                          e.oneLineSpacing, e.controlX, e.controlY, e.controlThird, e.kind})
            PutLE32(out, uint32_t(f));
        PutF64(out, e.lineSpacing);
        // Shapes are stored only for line counts the reader can take back.
        const bool valid = page.shapesValid[s] && e.lineCount >= 0 && e.lineCount <= StaffShapeLines;
        PutLE32(out, valid ? 1 : 0);
        if (valid) {
            PutLE32(out, page.shapesEdited[s] ? 1 : 0);
            for (int l = 0; l < e.lineCount; ++l)
                for (int c = 0; c < StaffShapeSamples; ++c)
                    PutBE16(out, uint16_t(page.lineShapes[s][l][c]));
        }
        PutLE32(out, uint32_t(int32_t(e.extraA)));
        PutLE32(out, uint32_t(int32_t(e.extraB)));
    }
    return out;
}

} // namespace

std::vector<uint8_t> EncodePageDataFile(const PageData& page, const StaffEntry* staves, int32_t staffCount,
                                        int32_t stamp, int32_t offsetX, int32_t offsetY)
{
    std::vector<uint8_t> out = EncodeHeaderAndStaves(page, staves, staffCount, PageDataFileVersion);
    const int r = std::clamp<int>(page.rectangleCount, 0, PageRectangleLimit);
    PutLE32(out, uint32_t(r));
    for (int i = 0; i < r; ++i)
        for (int k = 0; k < 4; ++k)
            PutLE32(out, uint32_t(page.rectangles[i][k]));
    PutLE32(out, uint32_t(stamp));
    for (int i = 0; i < r; ++i)
        PutF32(out, page.rectangleValues[i]);
    PutLE32(out, uint32_t(page.pageWidth));
    PutLE32(out, uint32_t(page.pageHeight));
    PutLE32(out, uint32_t(offsetX));
    PutLE32(out, uint32_t(offsetY));
    return out;
}

std::vector<uint8_t> EncodePageStavesFile(const PageData& page, const StaffEntry* staves, int32_t staffCount,
                                          int32_t stamp)
{
    std::vector<uint8_t> out = EncodeHeaderAndStaves(page, staves, staffCount, PageStavesFileVersion);
    PutLE32(out, 0);   // no rectangles
    PutLE32(out, uint32_t(stamp));
    for (int i = 0; i < 4; ++i)
        PutLE32(out, 0);   // page size and offset
    return out;
}

bool ReadWholeFile(const TCHAR* path, std::vector<uint8_t>& bytes, std::size_t maxBytes, int* failure)
{
    bytes.clear();
    return AppendWholeFile(path, bytes, maxBytes, failure);
}

bool AppendWholeFile(const TCHAR* path, std::vector<uint8_t>& bytes, std::size_t maxBytes, int* failure)
{
    const std::size_t start = bytes.size();
    int number = 0;
    std::FILE* f = File_Open(path, kFileOpenRead, false, 0);
    if (!f) {
        number = File_ErrorBlock()->number;
    } else {
        // Only a plain file holds bytes to read: a folder opens, but reads as nothing.
        if (!File_StreamIsPlainFile(f))
            number = EISDIR;
        const int32_t length = number ? -1 : File_Length(f);
        if (!number && (length < 0 || std::size_t(length) > maxBytes))
            number = EFBIG;
        if (!number) {
            try {
                bytes.resize(start + std::size_t(length));
            } catch (const std::bad_alloc&) {
                number = ENOMEM;
            }
        }
        if (!number && length > 0 && File_ReadBytes(f, bytes.data() + start, length) != 0)
            number = EIO;
        File_Close(f);
    }
    if (number)
        bytes.resize(start);
    if (failure)
        *failure = number;
    return number == 0;
}

std::size_t PlainFileSize(const TCHAR* path)
{
    return std::size_t(std::max<int64_t>(File_PlainFileSize(path), 0));
}

namespace {

// Through a temporary file beside the target, renamed over it once every write, the flush (and with
// durable the sync) and the close succeeded; the target is untouched otherwise.
bool WriteThroughTemporary(const TCHAR* path, const std::vector<uint8_t>& bytes, int32_t fileType, bool durable)
{
    if (!path)
        return false;
    // What saves of the file killed part way left beside it goes with the next save.
    File_RemoveStaleSaves(path);
    FileSave save;
    if (!File_BeginSave(&save, path, false, 0))
        return false;
    // Large files go in pieces: the bulk transfer takes 32-bit counts.
    std::size_t at = 0;
    while (at < bytes.size()) {
        const int32_t piece = int32_t(std::min<std::size_t>(bytes.size() - at, 1 << 24));
        if (File_WriteBytes(save.stream, bytes.data() + at, piece)) {
            File_CancelSave(&save);
            return false;
        }
        at += std::size_t(piece);
    }
    if (File_FinishSave(&save, durable))
        return false;
    SetFileType(path, fileType);
    return true;
}

} // namespace

bool WriteFileSafely(const TCHAR* path, const std::vector<uint8_t>& bytes, int32_t fileType)
{
    return WriteThroughTemporary(path, bytes, fileType, true);
}

bool WriteWorkingFile(const TCHAR* path, const std::vector<uint8_t>& bytes, int32_t fileType)
{
    // Renamed over the old copy, so that a write that fails or is cut short keeps it; a new file
    // also spares file systems writing back a file cut to nothing.
    return WriteThroughTemporary(path, bytes, fileType, false);
}

bool WriteSessionFile(const TCHAR* path, const std::vector<uint8_t>& bytes, int32_t fileType)
{
    if (!path)
        return false;
    // A file renamed over another is written out at once by file systems that guard replaced files
    // against a power cut (ext4 does): for an undo step of a score of many pages that was most of
    // the edit's time. The old file is moved aside instead, and back when the write fails.
    // Only a plain file is moved: a link moved aside would leave the save a new file in its place.
    const std::u16string aside = std::u16string(path) + u".replaced";
    const bool moved = File_PlainFileSize(path, false) >= 0 && !File_Rename(path, aside.c_str());
    if (WriteThroughTemporary(path, bytes, fileType, false)) {
        if (moved)
            File_Delete(aside.c_str());
        return true;
    }
    if (moved) {
        // The caller reports the write's failure, not how the old file was put back.
        const FileErrorBlock failure = *File_ErrorBlock();
        File_Rename(aside.c_str(), path);
        *File_ErrorBlock() = failure;
    }
    return false;
}
