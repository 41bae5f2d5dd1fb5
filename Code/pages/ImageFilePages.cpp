#include "pages/ImageFilePages.h"

#include "pages/OpenQueue.h"
#include "pages/PageDataStore.h"
#include "pages/PageIndex.h"
#include "pages/PageStore.h"
#include "pages/PdfImport.h"
#include "pages/StandIns.h"
#include "pages/ScanImageStore.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/MemoryBlocks.h"
#include "platform/Messages.h"
#include "score/PageData.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

SpriteArea* SourceImage = nullptr;
bool PagePrepared = false;
extern SpriteArea* GreyImage;   // the page store's grey copy of the page

namespace {

std::u16string Extension(const TCHAR* path)
{
    std::u16string e = OpenExtensionOf(path, OpenQueue.entries.empty() ? u"" : OpenQueue.entries.front().type);
    for (char16_t& c : e)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return e;
}

// The loaders' texts do not say which file they could not read.
void ReportError(const TCHAR* path, const ErrorBlock* error)
{
    if (error)
        reportFileErrorText(path, error->message);
}

void SilentTiffHandler(const char*, const char*, va_list) {}

// What a TIFF directory stores: the bits of each pixel (samples times bits per sample; 0 unknown)
// and whether it gives a resolution.
struct TiffDirectoryFacts {
    int depth = 0;
    bool grey = false;   // one sample a pixel
    bool resolutionGiven = false;
};

TiffDirectoryFacts TiffFacts(const TCHAR* path, int directory)
{
    TIFFSetErrorHandler(SilentTiffHandler);
    TIFFSetWarningHandler(SilentTiffHandler);
    const std::string file = WideToUtf8(path);
    TiffDirectoryFacts facts;
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    if (!tif)
        return facts;
    if (TIFFSetDirectory(tif, static_cast<tdir_t>(directory))) {
        uint16_t bits = 1, samples = 1;
        float resolution = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        // Both fields are the file's own: their product can pass what an int holds, and any depth
        // past 32 bits is no page image anyway (0, unknown, is refused as such).
        const int64_t depth = int64_t{bits} * samples;
        facts.depth = depth <= 32 ? static_cast<int>(depth) : 0;
        facts.grey = samples == 1;
        facts.resolutionGiven = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resolution) == 1;
    }
    TIFFClose(tif);
    return facts;
}

bool IsTiffPath(const TCHAR* path) { return Extension(path).rfind(u".tif", 0) == 0; }

// Until page preparation is part of the program: the page image is the loaded image made 1-bit,
// dark pixels (below half the grey range) as ink.
bool MakeBilevelPageImage()
{
    SpriteInfo info{};
    char name[12] = {};
    Sprite_GetName(SourceImage, name, 1);
    if (Sprite_ReadInfo(SourceImage, name, &info))
        return false;
    const int bits = SpriteModeBits(info.mode);
    const int64_t rowOut = SpriteRowBytes(1, info.width), rowIn = SpriteRowBytes(bits, info.width);
    const int64_t size = rowOut * info.height + SpriteAreaOverhead;
    if (size > INT32_MAX)
        return false;
    SpriteArea* page = nullptr;
    if (!Block_Alloc(page, static_cast<int32_t>(size))) {
        reportMessage(nullptr, "ER_memldim");
        return false;
    }
    InitialiseSpriteArea(page, static_cast<int32_t>(size));
    if (Sprite_Create(page, "scanned", info.width, info.height, SpriteMode1Bit)) {
        Block_Free(page);
        return false;
    }
    const uint8_t* in = SpriteImage(SourceImage);
    uint8_t* out = SpriteImage(page);
    std::memset(out, 0, static_cast<std::size_t>(rowOut * info.height));
    for (int32_t y = 0; y < info.height; ++y)
        for (int32_t x = 0; x < info.width; ++x) {
            const uint8_t* row = in + rowIn * y;
            bool ink;
            if (bits == 1)
                ink = (row[x / 8] >> (x % 8)) & 1;
            else if (bits == 4)
                ink = ((x % 2 ? row[x / 2] : row[x / 2] >> 4) & 15) < 8;
            else
                ink = row[x] < 128;
            if (ink)
                out[rowOut * y + x / 8] |= static_cast<uint8_t>(1 << (x % 8));
        }
    SetWorkingImage(page, kNoWorkingImagePage);   // no stored page's until it is stored
    return true;
}

int32_t ReadLE32(std::FILE* stream, bool& ok)
{
    uint8_t b[4];
    if (std::fread(b, 1, 4, stream) != 4) {
        ok = false;
        return 0;
    }
    uint32_t v = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
    int32_t out;
    std::memcpy(&out, &v, 4);
    return out;
}

} // namespace

ImageFilePageServices& ImageFilePageHooks()
{
    static ImageFilePageServices hooks;
    return hooks;
}

int32_t CountTiffImages(const TCHAR* path)
{
    TIFFSetErrorHandler(SilentTiffHandler);
    TIFFSetWarningHandler(SilentTiffHandler);
    const std::string file = WideToUtf8(path);
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    if (!tif)
        return -1;
    int32_t count = 1;
    while (count < 10000 && TIFFReadDirectory(tif))
        ++count;
    TIFFClose(tif);
    return count;
}

bool LoadPageImage(const TCHAR* path)
{
    ImageFilePageServices& h = ImageFilePageHooks();
    RescanMode = false;
    const std::size_t n = std::min<std::size_t>(TCharLength(path), 1023);
    std::copy(path, path + n, CurrentImagePath);
    CurrentImagePath[n] = 0;

    int32_t size = 0, width = 0, height = 0, bits = 0, dpi = 0;
    if (ErrorBlock* e = Sprite_ReadFileInfo(path, &size, &width, &height, &bits, &dpi, true, ImageNumberInFile)) {
        ReportError(path, e);
        return false;
    }
    // The stored depth decides: a colour TIFF is read as grey by the loader but is no page image.
    bool deepGrey = false;
    if (IsTiffPath(path)) {
        const TiffDirectoryFacts facts = TiffFacts(path, ImageNumberInFile);
        bits = facts.depth;
        deepGrey = facts.grey && bits > 8;
    }
    if (bits != 1 && bits != 4 && bits != 8) {
        if (h.endScanBusy)
            h.endScanBusy();
        // A greyscale page of more shades is greyscale all the same: the reason is its depth.
        reportFileMessage(path, deepGrey ? "ER_deepgrey" : "ER_bwonly");
        if (h.dismissScannedWindow)
            h.dismissScannedWindow();
        return false;
    }
    if (h.endScanBusy)
        h.endScanBusy();
    if (SourceImage)
        Block_Free(SourceImage);
    if (GreyImage)
        Block_Free(GreyImage);
    int32_t areaSize = 0, words = 0, rows = 0, mode = 0;
    if (ErrorBlock* e = Sprite_ReadFileInfo(path, &areaSize, &words, &rows, &mode, &dpi, false, ImageNumberInFile)) {
        ReportError(path, e);
        return false;
    }
    if (areaSize <= 0 || areaSize > INT32_MAX - 8 || !Block_Alloc(SourceImage, areaSize + 8)) {
        reportMessage(nullptr, "ER_memldim");
        return false;
    }
    SourceImage->areaSize = areaSize + 8;
    if (ErrorBlock* e = Sprite_LoadFile(SourceImage, path, false, ImageNumberInFile)) {
        ReportError(path, e);
        Block_Free(SourceImage);
        return false;
    }
    // A picture cut short still gives the page down to where it ends, but the user must know that
    // the rest of it is missing.
    if (Sprite_LastFileWasCut())
        reportFileMessage(path, "ER_jpegcut");
    char name[12] = {};
    Sprite_GetName(SourceImage, name, 1);
    SpriteInfo info{};
    if (!Sprite_ReadInfo(SourceImage, name, &info)) {
        OutputPageData.imageWidth = info.width;
        OutputPageData.imageHeight = info.height;
    }
    std::memcpy(OutputPageData.scanName, name, sizeof name);
    if (PagePrepared)
        return false;
    PagePrepared = true;
    return PrepareLoadedImage(bits == 1 ? 2 : bits == 4 ? 16 : 256, false);
}

bool PrepareLoadedImage(int32_t levels, bool autoCrop)
{
    if (ImageFilePageHooks().preparePage)
        return ImageFilePageHooks().preparePage(levels, autoCrop);
    return MakeBilevelPageImage();
}

bool ReadStaveFile(const TCHAR* path)
{
    std::FILE* stream = File_Open(path, kFileOpenRead, true, 0);
    if (!stream)
        return false;
    bool ok = true;
    const int32_t count = ReadLE32(stream, ok);
    const int32_t dpi = OutputPageData.resolution;
    SpriteArea* page = CurrentPageImage.load();
    SpriteInfo info{};
    int64_t rowBytes = 0;
    const uint8_t* pixels = nullptr;
    if (page && !Sprite_ReadInfo(page, "scanned", &info) && SpriteModeBits(info.mode) == 1) {
        rowBytes = SpriteRowBytes(1, info.width);
        pixels = SpriteImage(page);
    }
    const int32_t imageWidth = info.width > 0 ? info.width : OutputPageData.imageWidth;
    const int32_t imageHeight = info.height > 0 ? info.height : OutputPageData.imageHeight;
    int32_t kept = 0, system = 0;
    int32_t previousBottom = 0;
    for (int32_t i = 0; ok && i < std::min(count, PageStaffLimit); ++i) {
        int32_t fields[6];
        for (int32_t& f : fields)
            f = ReadLE32(stream, ok);
        if (!ok)
            break;
        int32_t lines = std::clamp(fields[0], 1, 6);
        const bool joinedField = fields[1] != 0;
        // The file's corner and size may be anything: the far edges are summed in 64 bits.
        int64_t left64 = fields[2], top64 = fields[3];
        int64_t right64 = left64 + std::max(fields[4], 1), bottom64 = top64 + std::max(fields[5], 0);
        // Staves are checked against the image: clipped to it, refused when wholly outside.
        if (imageWidth > 0 && imageHeight > 0) {
            left64 = std::max<int64_t>(left64, 0);
            top64 = std::max<int64_t>(top64, 0);
            right64 = std::min<int64_t>(right64, imageWidth);
            bottom64 = std::min<int64_t>(bottom64, imageHeight - 1);
            if (left64 >= right64 || top64 > bottom64)
                continue;
        }
        const int32_t left = static_cast<int32_t>(std::clamp<int64_t>(left64, 0, 32766));
        const int32_t right = static_cast<int32_t>(std::clamp<int64_t>(right64, left + 1, 32767));
        const int32_t top = static_cast<int32_t>(std::clamp<int64_t>(top64, 0, 32767));
        const int32_t bottom = static_cast<int32_t>(std::clamp<int64_t>(bottom64, top, 32767));

        // The first stave takes its joined field as it stands; a later one without it joins when
        // ink near its left end bridges at least 90 % of the rows up to the stave before.
        bool joins = joinedField;
        if (kept > 0 && !joinedField && top > previousBottom && pixels) {
            int32_t inked = 0;
            const int32_t from = std::max(0, (left - dpi / 8) / 8 * 8);
            for (int32_t y = top; y > previousBottom; --y) {
                if (y >= info.height)
                    continue;
                const uint8_t* row = pixels + rowBytes * y;
                for (int32_t x = from; x < left + dpi / 8 && x < info.width; x += 8)
                    if (row[x / 8]) {
                        ++inked;
                        break;
                    }
            }
            joins = inked * 100 / (top - previousBottom) > 89;
        }
        if (!joins)
            ++system;

        StaffEntry& e = OutputPageData.staves[kept];
        e = StaffEntry{};
        e.left = static_cast<int16_t>(left);
        e.top = static_cast<int16_t>(top);
        e.right = static_cast<int16_t>(right);
        e.bottom = static_cast<int16_t>(bottom);
        e.system = static_cast<int16_t>(system);
        e.lineCount = static_cast<int16_t>(lines);
        e.oneLineSpacing = 1;
        e.controlX = static_cast<int16_t>((left + right) / 2);
        e.controlY = static_cast<int16_t>(top);
        e.controlThird = static_cast<int16_t>(top);
        e.kind = static_cast<int16_t>(lines == 4 || lines == 6 ? 1 : lines < 4 ? 2 : 0);
        e.lineSpacing = 0.0;
        e.extraA = e.extraB = -1;
        for (int32_t j = 0; j < lines && j < StaffShapeLines; ++j) {
            const int16_t offset = lines == 1 ? 0
                                              : static_cast<int16_t>(j * (bottom - top) / double(lines - 1) + 0.5);
            std::fill(OutputPageData.lineShapes[kept][j], OutputPageData.lineShapes[kept][j] + StaffShapeSamples, offset);
        }
        OutputPageData.shapesValid[kept] = 1;
        OutputPageData.shapesEdited[kept] = 0;
        previousBottom = bottom;
        ++kept;
    }
    OutputPageData.staffTableCount = kept;
    std::fclose(stream);
    const int32_t current = PageStore.CurrentPageIndex;
    if (current >= 0 && current < PageStore.PageCount) {
        // The file gives the staves where the scan has them; the shared record keeps them moved by
        // its page offset (which may still be the output page's), and its writer takes the offset
        // off again, so the page's data file holds them on the scan.
        MoveStavesByPageOffset(OutputPageData);
        WritePageData(false);
        PageStore.records[current].flags |= kPageStavesFixed;
        WritePageIndex();
    }
    return true;
}

void LoadImageFilePages()
{
    if (OpenQueue.entries.empty())
        return;
    const std::u16string path = OpenQueue.entries.front().path;
    ImagesInFile = 0;
    const std::u16string extension = Extension(path.c_str());
    if (extension == u".bmp" || extension == u".jpg" || extension == u".jpeg") {
        ImagesInFile = 1;
    } else if (extension == u".tif" || extension == u".tiff") {
        const int32_t count = CountTiffImages(path.c_str());
        if (count < 0)
            reportFileMessage(path.c_str(), "ER_tiffnoopen");
        else
            ImagesInFile = count;
    }
    ImageNumberInFile = 0;
    bool assumedReported = false;
    for (; ImageNumberInFile < ImagesInFile; ++ImageNumberInFile) {
        ScanOrigin = false;
        PagePrepared = false;
        // A rendered page of a PDF document carries the resolution it was rendered at.
        if (const int32_t rendered = RenderedPdfPageResolution(path.c_str()))
            CurrentPageResolution = rendered;
        int32_t size = 0, width = 0, height = 0, bits = 0, dpi = 0;
        if (ErrorBlock* e =
                Sprite_ReadFileInfo(path.c_str(), &size, &width, &height, &bits, &dpi, true, ImageNumberInFile)) {
            ReportError(path.c_str(), e);
            break;
        }
        // The reader takes a TIFF without a resolution at an assumed one: the user is told once a file.
        if (!assumedReported && !RenderedPdfPageResolution(path.c_str()) && IsTiffPath(path.c_str()) &&
            !TiffFacts(path.c_str(), ImageNumberInFile).resolutionGiven) {
            assumedReported = true;
            reportMessage(nullptr, "MGS_tiffnodpi", PathLeafName(path.c_str()), dpi);
        }
        OutputPageData.resolution = dpi;
        CurrentPageResolution = dpi;
        const int32_t before = PageStore.PageCount;
        TakeInPageImage();
        // The staves belong to the page just added: when it was not, they would go to another page.
        const std::u16string staves = path + u".stv";
        if (PageStore.PageCount > before && File_Exists(staves.c_str()))
            ReadStaveFile(staves.c_str());
    }
}
