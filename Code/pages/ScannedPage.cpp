/*
 * Turns a scanner image or a raw scan file into a page or a preview. Both sources are copied into
 * a fresh sprite named "scanned" in SourceImage; AcceptScannedImage then settles the name in
 * CurrentImagePath, and SetupMainSprite prepares the image and shows or stores it. ScanBusy
 * decides which: while it is on, the image is a preview and is not stored. A stored page goes on
 * to AfterScannedPage, which may start the next scan before the call returns.
 */
#include "pages/ScannedPage.h"

#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "pages/SaneScanner.h"
#include "pages/ScanBusy.h"
#include "pages/ScanFrame.h"
#include "pages/ScanLog.h"
#include "pages/ScanNaming.h"
#include "pages/ScanRun.h"
#include "pages/ScannedWindow.h"
#include "pages/ScanImageStore.h"
#include "platform/DialogIcons.h"
#include "platform/Folders.h"
#include "platform/ImageReaders.h"
#include "platform/MemoryBlocks.h"
#include "platform/Messages.h"
#include "platform/Sprite.h"
#include "score/PageData.h"

#include <algorithm>
#include <cstring>

int32_t ScanningInterfaceSetting = 2;
bool* ScanClosingNoticeSetting = nullptr;

namespace {

// Takes the pointer by reference so that it is null afterwards and a second call does nothing.
void FreeArea(SpriteArea*& area)
{
    if (area)
        Block_Free(area);
    area = nullptr;
}

// The SANE image in the prepared image area; false (with its message) when it cannot become one.
bool CopyScanIntoArea(const SaneImage& image, int32_t dpi)
{
    // The refusal is either a message key or a ready sentence. Keys such as "TW_X1bpp" contain no
    // space, so a space marks a sentence.
    if (const char* refusal = ScanImageRefusal(image.colour, image.depth)) {
        if (std::strchr(refusal, ' '))
            reportErrorText(nullptr, std::u16string(refusal, refusal + std::strlen(refusal)).c_str());
        else
            reportMessage(nullptr, refusal);
        return false;
    }
    // The data must cover every row before any is read, so a transfer that broke off early is
    // refused here. The product is taken in 64 bits to keep it from overflowing.
    if (image.width <= 0 || image.height <= 0 ||
        int64_t(image.bytesPerLine) * image.height > int64_t(image.data.size())) {
        reportErrorText(nullptr, u"There was a problem scanning.");
        return false;
    }
    int32_t rowBytes = 0;
    uint8_t* rows = PrepareScanImageArea(image.width, image.height, dpi, image.depth, &rowBytes);
    if (!rows) {
        EndScanBusy(true);
        return false;
    }
    // The two row lengths can differ through padding, so only the shorter is copied. With 2 bytes
    // from the device and 4 in the sprite, 2 are copied and the other 2 keep the zero set by
    // PrepareScanImageArea.
    const int32_t copy = std::min(rowBytes, image.bytesPerLine);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* in = image.data.data() + size_t(image.bytesPerLine) * y;
        uint8_t* out = rows + size_t(rowBytes) * y;
        if (image.depth == 1)   // SANE keeps the leftmost pixel in the high bit, the page image in bit 0
            for (int32_t i = 0; i < copy; ++i)
                out[i] = reverseBits(in[i]);
        else
            std::memcpy(out, in, size_t(copy));
    }
    return true;
}

} // namespace

// Gives up the old images before the new size and depth are checked, so after a null return there
// is no SourceImage to fall back on. The caller fills the rows using the length in *rowBytes,
// which can differ from its own.
uint8_t* PrepareScanImageArea(int32_t width, int32_t height, int32_t dpi, int32_t bits, int32_t* rowBytes)
{
    OutputPageData.resolution = dpi;
    CurrentPageResolution = dpi;
    const int32_t row = ScanRowBytes(width, bits);
    WriteScanLog(8, nullptr, "openScan.scannedDpi = %d", int(dpi));
    WriteScanLog(8, nullptr, "width = %d, depth = %d, bits = %d, bytes = %d, size = %d", int(width), int(height),
                 int(bits), int(row), int(int64_t(row) * height));
    // The preview is shown in the window itself, so only a page scan closes it.
    if (!ScanBusy) {
        // The window's closing notice that scanned pages are saved is not for this close.
        const bool notice = ScanClosingNoticeSetting ? *ScanClosingNoticeSetting : false;
        if (ScanClosingNoticeSetting)
            *ScanClosingNoticeSetting = false;
        CloseScannedWindowForScan();
        if (ScanClosingNoticeSetting)
            *ScanClosingNoticeSetting = notice;
    }
    // Freed before the allocation below, so the old images' memory is available to it.
    FreeArea(SourceImage);
    FreeWorkingImage();
    const int32_t mode = bits == 1 ? SpriteMode1Bit : bits == 8 ? SpriteMode8Bit : bits == 4 ? SpriteMode4Bit : 0;
    if (mode == 0) {
        reportMessage(nullptr, "TW_X1bpp");
        return nullptr;
    }
    // The size is checked in 64 bits: a device may report any width and height.
    const int64_t rows = std::max<int64_t>(int64_t(row), SpriteRowBytes(bits, width)) * height;
    // 65536 rows of 65536 bytes make 4294967296 bytes, which is over INT32_MAX and refused; a
    // 32-bit product would have wrapped to 0. The allocation is the last test in the condition, so
    // the narrowed size is known to fit.
    const int64_t size = rows + kScanAreaRoom + SpriteAreaOverhead;
    if (width <= 0 || height <= 0 || size > INT32_MAX || !Block_Alloc(SourceImage, int32_t(size))) {
        SourceImage = nullptr;
        reportMessage(nullptr, "TW_Xsprmem");
        return nullptr;
    }
    WriteScanLog(8, nullptr, "Initialise sprite area");
    InitialiseSpriteArea(SourceImage, int32_t(size));
    // A nonzero result means failure, and the area is released again.
    if (Sprite_Create(SourceImage, "scanned", width, height, mode)) {
        FreeArea(SourceImage);
        reportMessage(nullptr, "TW_Xsprmem");
        return nullptr;
    }
    *rowBytes = int32_t(SpriteRowBytes(bits, width));
    // Whatever the caller does not fill, such as row padding, stays zero.
    std::memset(SpriteImage(SourceImage), 0, size_t(rows));
    return SpriteImage(SourceImage);
}

// Needs the sprite "scanned" in SourceImage and the page's name already in CurrentImagePath. If it
// returns early, nothing is stored and AfterScannedPage is not reached, so the run does not
// continue by itself.
void SetupMainSprite()
{
    ScanOrigin = true;
    SpriteInfo info{};
    if (!SourceImage || Sprite_ReadInfo(SourceImage, "scanned", &info))
        return;
    // The number of values a pixel can take: 2 for 1 bit, 16 for 4 bits, 256 for 8 bits. Any other
    // mode leaves the method.
    int32_t levels = 0;
    switch (info.mode) {
    case 18: case 25: levels = 2; break;
    case 20: case 27: levels = 16; break;
    case 21: case 28: levels = 256; break;
    case 19: case 26:
        reportMessage(nullptr, "TW_X1bpp");
        CloseScannedWindowForScan();
        return;
    default:
        return;
    }
    // The clearing supplies the closing zero that the 7 copied characters lack. The new name also
    // replaces a wait marker, which would make ShowScannedImage return without showing anything.
    std::memset(OutputPageData.scanName, 0, sizeof OutputPageData.scanName);
    std::memcpy(OutputPageData.scanName, "scanned", 7);
    OutputPageData.imageWidth = info.width;
    OutputPageData.imageHeight = info.height;
    PagePrepared = true;
    if (!PrepareLoadedImage(levels, ScanningInterfaceSetting == 0))
        return;
    if (ScanBusy) {
        // A preview is shown, never stored, and ends nothing in the scan run.
        if (ScanFrame.right > 0)
            ClampScanFrame(&ScanFrame, OutputPageData.imageWidth, OutputPageData.imageHeight);
        ShowScannedImage(true);
        return;
    }
    // Stored first, because AfterScannedPage may start the next scan, which checks the page count.
    TakeInPageImage();
    AfterScannedPage();
}

void AcceptScannedImage()
{
    // An area this small is treated as holding no image.
    if (!SourceImage || SourceImage->areaSize <= 1024)
        return;
    WriteScanLog(8, nullptr, "setScannedName");
    if (ScanBusy) {
        // A preview has no page name, so the path is left empty.
        std::memset(CurrentImagePath, 0, sizeof CurrentImagePath);
        SetupMainSprite();
        return;
    }
    const int32_t current = PageStore.CurrentPageIndex;
    // A rescan without a valid current page falls through and is named like a new page.
    if (RescanMode && current >= 0 && current < PageStore.PageCount) {
        // A rescan keeps the page's name.
        const TCHAR* name = PageStore.records[current].pageName;
        std::memset(CurrentImagePath, 0, sizeof CurrentImagePath);
        std::copy(name, name + std::min<size_t>(TCharLength(name), PageNameUnits - 1), CurrentImagePath);
    } else {
        // Ends the busy state before NameScannedPage, which may wait for the user's answer.
        EndBusy();
        const std::u16string name = NameScannedPage();
        std::memset(CurrentImagePath, 0, sizeof CurrentImagePath);
        // At most 1023 characters, so a zero from the clearing remains at the end.
        std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 1023), CurrentImagePath);
    }
    SetupMainSprite();
}

// The preview state has to end before the copy: with ScanBusy still on, the window would stay open
// and the image would be shown as a preview instead of stored.
bool TakeScannedImage(const SaneImage& image, int32_t dpi)
{
    // A page scan ends the preview; its image replaces the preview's.
    EndScanBusy(false);
    if (!CopyScanIntoArea(image, dpi))
        return false;
    // Both values are read before AcceptScannedImage, which can run on into the next scan and
    // change them. A rescan replaces a page without raising the count, so its success is judged by
    // the current image instead.
    const int32_t before = PageStore.PageCount;
    const bool rescan = RescanMode;
    AcceptScannedImage();
    return rescan ? CurrentPageImage.load() != nullptr : PageStore.PageCount > before;
}

bool TakePreviewImage(const SaneImage& image, int32_t dpi)
{
    if (!ScanBusy || !CopyScanIntoArea(image, dpi))
        return false;
    AcceptScannedImage();
    return ScanBusy && CurrentPageImage.load() != nullptr;
}

bool ScanReceived()
{
    ScannedViewState.ScannedLinked = false;
    // A rescan keeps the index, because AcceptScannedImage takes the page's name from it.
    if (!RescanMode)
        PageStore.CurrentPageIndex = -1;
    TCHAR path[1024];
    GetLibraryPath(path, u"Transfers/Scan.zqxs");
    RawScan scan;
    switch (ReadRawScanFile(WideToUtf8(path), scan)) {
    case RawScanResult::Ok:
        break;
    case RawScanResult::BadDepth:
        reportMessage(nullptr, "TW_X1bpp");
        return false;
    // A missing file and one whose size does not match its header get the same message.
    default:
        WriteScanLog(0, nullptr, "Could not open Scan.zqxs");
        reportMessage(nullptr, "TW_notrans");
        return false;
    }
    // Bit order and inversion are settled here, so the rows below can be copied unchanged.
    ConvertRawScanRows(scan);
    int32_t rowBytes = 0;
    uint8_t* rows = PrepareScanImageArea(scan.width, scan.height, scan.dpi, scan.bits, &rowBytes);
    if (!rows)
        return false;
    // As with a scanner image, file rows and sprite rows may be padded differently.
    const int32_t copy = std::min(rowBytes, scan.rowBytes);
    for (int32_t y = 0; y < scan.height; ++y)
        std::memcpy(rows + size_t(rowBytes) * y, scan.rows.data() + size_t(scan.rowBytes) * y, size_t(copy));
    const int32_t before = PageStore.PageCount;
    AcceptScannedImage();
    return PageStore.PageCount > before;
}
