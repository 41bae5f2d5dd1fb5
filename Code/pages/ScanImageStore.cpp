// Run-length coding of stored scans and the compressed scan file.
#include "pages/ScanImageStore.h"

#include "pages/PageDataStore.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "pages/StandIns.h"
#include "platform/DialogIcons.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "platform/WindowClients.h"
#include "score/PageData.h"
#include "score/ScorePages.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

namespace {

class RunWriter {
public:
    RunWriter(uint8_t* out, int32_t capacity) : out_(out), room_(int64_t{capacity} + kScanRunRoom) {}
    bool Put(uint8_t a, uint8_t b)
    {
        if (length_ + 2 > room_)
            return false;
        out_[length_++] = a;
        out_[length_++] = b;
        return true;
    }
    bool Span(const uint8_t* bytes, int64_t count)
    {
        while (count > 0) {
            int64_t piece = count > 255 ? 255 : count;
            if (!Put(static_cast<uint8_t>(piece), 0) || length_ + piece > room_)
                return false;
            std::memcpy(out_ + length_, bytes, static_cast<std::size_t>(piece));
            length_ += piece;
            bytes += piece;
            count -= piece;
        }
        return true;
    }
    int64_t length() const { return length_; }

private:
    uint8_t* out_;
    int64_t room_;
    int64_t length_ = 0;
};

} // namespace

bool CompressScanRuns(const uint8_t* source, int32_t length, uint8_t* destination, int32_t* capacity)
{
    if (!source || !destination || !capacity || length <= 0 || *capacity < 0)
        return false;
    RunWriter out(destination, *capacity);
    uint8_t value = source[0];
    int32_t count = 1;
    int64_t spanStart = 0, spanLength = 0;   // the pending verbatim bytes, a slice of the source
    for (int32_t i = 1; i < length; ++i) {
        if (out.length() >= *capacity)
            return false;
        // A run with room for eight more goes on eight bytes at a time: the steps a byte at a time
        // would take, the coded length (tested above) unchanged by them.
        if (count <= 247 && i + 8 <= length) {
            uint64_t eight;
            std::memcpy(&eight, source + i, 8);
            if (eight == value * 0x0101010101010101ull) {
                count += 8;
                i += 7;
                continue;
            }
        }
        uint8_t b = source[i];
        if (b == value && count < 255) {
            ++count;
            continue;
        }
        if (b == value || count >= 4) {
            if (!out.Span(source + spanStart, spanLength) || !out.Put(value, static_cast<uint8_t>(count)))
                return false;
            spanLength = 0;
        } else {
            if (spanLength == 0)
                spanStart = i - count;
            spanLength += count;
        }
        value = b;
        count = 1;
        if (spanLength == 0)
            spanStart = i;
    }
    if (out.length() >= *capacity)
        return false;
    if (!out.Span(source + spanStart, spanLength) || !out.Put(value, static_cast<uint8_t>(count)))
        return false;
    *capacity = static_cast<int32_t>(out.length());
    return true;
}

bool ExpandScanRuns(const uint8_t* stream, int32_t streamLength, uint8_t* destination, int32_t length)
{
    if (!stream || !destination || streamLength < 0 || length < 0)
        return false;
    int64_t at = 0, filled = 0;
    while (at < streamLength) {
        if (streamLength - at < 2)
            return false;   // a code cut by the end
        uint8_t first = stream[at], second = stream[at + 1];
        at += 2;
        if (second != 0) {
            if (filled + second > length)
                return false;
            std::memset(destination + filled, first, second);
            filled += second;
        } else if (first != 0) {
            if (streamLength - at < first || filled + first > length)
                return false;   // a verbatim span cut by the end, or past the image
            std::memcpy(destination + filled, stream + at, first);
            at += first;
            filled += first;
        }
    }
    return filled == length;
}

int64_t ScanAreaLength(const SpriteArea* area)
{
    if (!area)
        return 0;
    // The sprite header always follows the 16-byte area header. The area's first-sprite field is
    // not consulted: Sprite_Create leaves it as the block held it, so a freshly made area may carry
    // any value there.
    const SpriteHeader& header = area->sprite;
    if (header.widthWords < 0 || header.heightRows < 0 || header.imageOffset < 0)
        return 0;
    // Fields read from a file may claim any size: an area beyond what a block can hold (and whose
    // product would overflow) is not sound either.
    const int64_t rowBytes = (int64_t{header.widthWords} + 1) * 4, rows = int64_t{header.heightRows} + 1;
    if (rowBytes > INT32_MAX / rows)
        return 0;
    return int64_t{offsetof(SpriteArea, sprite)} + header.imageOffset + rowBytes * rows;
}

ScanStoreOutcome WriteCompressedScan(SpriteArea* area, const TCHAR* path, int* cause)
{
    *cause = 0;
    int64_t length = ScanAreaLength(area);
    if (length <= 0 || length > INT32_MAX - 2 * kScanRunRoom)
        return ScanStoreOutcome::NotCoded;
    uint8_t* buffer = nullptr;
    void* anchor = nullptr;
    if (!AllocOrReport(anchor, static_cast<int32_t>(length) + kScanRunRoom, "ER_memcom", 0))
        return ScanStoreOutcome::NotCoded;
    buffer = static_cast<uint8_t*>(anchor);
    int32_t streamLength = static_cast<int32_t>(length);
    bool coded = CompressScanRuns(reinterpret_cast<const uint8_t*>(area), streamLength, buffer, &streamLength);
    ScanStoreOutcome outcome = ScanStoreOutcome::NotCoded;
    if (coded) {
        outcome = ScanStoreOutcome::NotWritten;
        FileSave save;
        errno = 0;
        if (std::FILE* f = File_BeginSave(&save, path, false, 0)) {
            uint8_t head[15] = {'C', 'o', 'm', 'p', 'r', 'e', 's', 's', 'e', 'd', 0};
            uint32_t l = static_cast<uint32_t>(length);
            for (int i = 0; i < 4; ++i)
                head[11 + i] = static_cast<uint8_t>(l >> (8 * i));
            FileErrorBlock* failed = File_WriteBytes(f, head, 15);
            if (!failed)
                failed = File_WriteBytes(f, buffer, streamLength);
            if (failed) {
                *cause = failed->number;
                File_CancelSave(&save);
            } else if (FileErrorBlock* unsaved = File_FinishSave(&save)) {
                *cause = unsaved->number;
            } else {
                outcome = ScanStoreOutcome::Stored;
            }
        } else {
            *cause = errno;
        }
    }
    Block_Free(anchor);
    return outcome;
}

namespace {

constexpr char kCompressedMark[11] = {'C', 'o', 'm', 'p', 'r', 'e', 's', 's', 'e', 'd', 0};
// Stored images larger than this are taken as damaged rather than allocated.
constexpr int64_t kLargestStoredImage = int64_t{1} << 30;
// The most bytes one code of the stream gives (a run's count is a byte).
constexpr int64_t kLongestScanRun = 255;

// The page whose scan the working image holds (its id), kNoWorkingImagePage for none.
std::atomic<int32_t> WorkingImageOwner{kNoWorkingImagePage};

void FreeWorkingSprite()
{
    SetWorkingImage(nullptr, kNoWorkingImagePage);
}

// The plain form: any image file the sprite loader reads, into a block of its length + 1,024.
// For the working image (working), the old one goes before the new block is taken, so two page
// images are never held at once, and a memory shortage is reported; otherwise nothing is reported.
SpriteArea* ReadPlainScan(const TCHAR* path, bool working)
{
    std::FILE* f = File_Open(path, kFileOpenRead, working, 0);
    if (!f)
        return nullptr;
    const int32_t b = File_Length(f);
    File_Close(f);
    if (b < 0 || b > INT32_MAX - 2 * kScanRunRoom)
        return nullptr;
    if (working)
        FreeWorkingSprite();
    void* block = nullptr;
    if (!AllocOrReport(block, b + kScanRunRoom, working ? "ER_memldim" : nullptr, 0))
        return nullptr;
    auto* area = static_cast<SpriteArea*>(block);
    area->areaSize = b + 8;
    // A file the loader refuses leaves the block without a sprite: it must not become the image.
    if (Sprite_LoadFile(area, path, false)) {
        Block_Free(block);
        return nullptr;
    }
    return area;
}

// The compressed form: "Compressed", 0, the length L, then the run-length stream. Working as for
// the plain form.
SpriteArea* ReadCompressedScan(const TCHAR* path, bool working)
{
    std::FILE* f = File_Open(path, kFileOpenRead, working, 0);
    if (!f)
        return nullptr;
    uint8_t head[15];
    const int32_t b = File_Length(f);
    if (b < 15 || File_ReadBytes(f, head, 15) != 0) {
        File_Close(f);
        return nullptr;
    }
    const int64_t length = int64_t{head[11]} | int64_t{head[12]} << 8 | int64_t{head[13]} << 16 |
                           int64_t{head[14]} << 24;
    // An area shorter than its own headers, or beyond any page, is damage, not a size to allocate.
    // Nor is a length the stream cannot fill: no two-byte code gives more than 255 bytes, so a
    // short file never takes a block of a page's size.
    if (length < SpriteAreaOverhead || length > kLargestStoredImage ||
        length > int64_t{b - 15} / 2 * kLongestScanRun) {
        File_Close(f);
        return nullptr;
    }
    if (working)
        FreeWorkingSprite();
    const char* shortage = working ? "ER_memdcom" : nullptr;
    void* image = nullptr;
    void* stream = nullptr;
    if (!AllocOrReport(image, int32_t(length) + kScanRunRoom, shortage, 0) ||
        !AllocOrReport(stream, b + kScanRunRoom - 15, shortage, 0)) {
        Block_Free(image);
        File_Close(f);
        return nullptr;
    }
    const bool read = File_ReadBytes(f, stream, b - 15) == 0;
    File_Close(f);
    if (working)
        BeginBusy();
    bool sound = read && ExpandScanRuns(static_cast<uint8_t*>(stream), b - 15, static_cast<uint8_t*>(image),
                                        int32_t(length));
    if (working)
        EndBusy();
    Block_Free(stream);
    CompactMemory();
    auto* area = static_cast<SpriteArea*>(image);
    // The stored headers must describe exactly the bytes stored, or the sprite calls would reach
    // past the block; the size word may claim the room the area had when it was stored, which this
    // block does not have.
    sound = sound && ScanAreaLength(area) == length;
    if (!sound) {
        Block_Free(image);
        return nullptr;
    }
    if (int64_t{area->areaSize} > length + kScanRunRoom || area->areaSize < 0)
        area->areaSize = int32_t(length) + kScanRunRoom;
    return area;
}

// Whether the stored scan file begins with the compressed form's mark.
bool IsCompressedScan(const TCHAR* path, bool report)
{
    uint8_t mark[11] = {};
    std::FILE* f = File_Open(path, kFileOpenRead, report, 0);
    if (!f)
        return false;
    const bool markRead = File_ReadBytes(f, mark, 11) == 0;
    File_Close(f);
    return markRead && std::memcmp(mark, kCompressedMark, 11) == 0;
}

// The companion grey image: a block sized for the page (rows rounded to 4 bytes) + 1,032. A memory
// shortage is reported only for the working image (report).
SpriteArea* LoadGreyFile(const TCHAR* path, int32_t width, int32_t height, bool report)
{
    const int64_t size = ((int64_t{width} + 3) & ~int64_t{3}) * height + 1032;
    void* block = nullptr;
    if (size > INT32_MAX || !AllocOrReport(block, int32_t(size), report ? "ER_memldim" : nullptr, 0))
        return nullptr;
    auto* grey = static_cast<SpriteArea*>(block);
    grey->areaSize = int32_t(size);
    // A file the loader refuses leaves the block without a sprite: that is no companion image.
    if (Sprite_LoadFile(grey, path, false)) {
        Block_Free(block);
        return nullptr;
    }
    return grey;
}

} // namespace

int32_t WorkingImagePage() { return WorkingImageOwner.load(); }

bool WorkingImageIsScanOf(int32_t index)
{
    return index >= 0 && index < PageStore.PageCount && CurrentPageImage.load() &&
           WorkingImageOwner.load() == PageStore.records[index].pageId;
}

void SetWorkingImage(SpriteArea* area, int32_t pageId)
{
    WorkingImageOwner = area ? pageId : kNoWorkingImagePage;
    SpriteArea* old = CurrentPageImage.exchange(area);
    if (old != area)
        Block_Free(old);
}

void FreeWorkingImage()
{
    SetWorkingImage(nullptr, kNoWorkingImagePage);
    Block_Free(GreyImage);
}

SpriteArea* ReadStoredScan(int32_t index)
{
    if (index < 0 || index >= PageStore.PageCount)
        return nullptr;
    return LoadStoredScan(PageStore.records[index].pageId);
}

SpriteArea* LoadStoredScan(uint16_t pageId)
{
    TCHAR path[kFilePathUnits];
    PageFilePath(path, pageId, "Scan", "");
    return IsCompressedScan(path, false) ? ReadCompressedScan(path, false) : ReadPlainScan(path, false);
}

SpriteArea* LoadStoredGreyScan(uint16_t pageId, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    TCHAR path[kFilePathUnits];
    PageFilePath(path, pageId, "Scan", ".tif");
    return File_Exists(path) ? LoadGreyFile(path, width, height, false) : nullptr;
}

bool LoadScanImage(int32_t index, bool pageData)
{
    if (index < 0 || index >= PageStore.PageCount)
        return false;
    const CPageRecord& record = PageStore.records[index];
    TCHAR path[kFilePathUnits];
    PageFilePath(path, record.pageId, "Scan", "");
    if (CoreWindowClients().EndScanBusy)
        CoreWindowClients().EndScanBusy(1);
    GetProgramPath(CurrentImagePath, record.pageName);

    if (std::FILE* f = File_Open(path, kFileOpenRead, true, 0))
        File_Close(f);
    else
        return false;
    ImageNumberInFile = 0;
    ImagesInFile = 1;
    SpriteArea* area = nullptr;
    if (IsCompressedScan(path, true)) {
        area = ReadCompressedScan(path, true);
    } else {
        std::size_t n = 0;
        for (; n + 1 < 1024 && record.pageName[n]; ++n)
            CurrentImagePath[n] = record.pageName[n];
        CurrentImagePath[n] = 0;
        area = ReadPlainScan(path, true);
    }
    if (!area)
        return false;
    SetWorkingImage(area, record.pageId);

    Sprite_GetName(area, CurrentImageName, 1);
    SpriteInfo info{};
    if (!Sprite_ReadInfo(area, CurrentImageName, &info)) {
        OutputPageData.imageWidth = info.width;
        OutputPageData.imageHeight = info.height;
    }

    Block_Free(GreyImage);
    GreyImage = nullptr;
    PageFilePath(path, record.pageId, "Scan", ".tif");
    if (File_Exists(path) && info.width > 0 && info.height > 0) {
        ImageNumberInFile = 0;
        ImagesInFile = 1;
        GreyImage = LoadGreyFile(path, info.width, info.height, true);
    }

    OutputPageData.resolution = record.dpi;
    PageStore.CurrentPageIndex = index;
    if (PageStoreHooks.revealPageEntry)
        PageStoreHooks.revealPageEntry(index);
    if (PageStoreHooks.clearDeferredImageCount)
        PageStoreHooks.clearDeferredImageCount();
    if (PageStoreHooks.clearPageImageEdges)
        PageStoreHooks.clearPageImageEdges();
    // The staves stay moved by the page offset, as the output page that shares the record draws
    // them; the scanned-page window takes them back onto the scan itself.
    LoadPageData(pageData, pageData, nullptr, pageData ? index : -1);
    return true;
}
