#include "reading/task/PagePreparation.h"

#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "pages/PdfImport.h"
#include "platform/FileLayer.h"
#include "platform/MemoryBlocks.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "reading/task/GreyPagePreparation.h"
#include "reading/task/PageCleanUp.h"
#include "reading/task/PageOrientation.h"
#include "reading/task/PagePixels.h"
#include "score/PageData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr double kSmallestSkew = 0.12;
// A grey page is turned from half a degree: below it the staves are read as they lie about as well,
// and the turn's resampling softens every stroke (the test pages' grey photos, tilted a quarter of a
// degree, lost 40 of their 587 notes when turned).
constexpr double kSmallestGreySkew = 0.5;

bool Ask(bool (*hook)(), bool fallback) { return hook ? hook() : fallback; }

// The new 8-bit loaded image from a pixel buffer of width x height bytes, rows rowBytes apart.
bool ReplaceLoadedGreyImage(const uint8_t* pixels, int32_t width, int32_t height, int64_t rowBytes)
{
    SpriteArea* area = NewPageArea(width, height, 8, OutputPageData.scanName, "ER_mempi");
    if (!area)
        return false;
    const PagePixels out = PixelsOf(area);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(out.row(y), pixels + rowBytes * y, size_t(width));
    Block_Free(SourceImage);
    SourceImage = area;
    ReadPageImageInfo(SourceImage, OutputPageData);
    return true;
}

// The darker of the two values of a grey loaded image whose every pixel holds one of two, or -1 (one
// value, or more than two).
int32_t TwoValuedInk(const PagePixels& p)
{
    int32_t first = -1, second = -1;
    for (int32_t y = 0; y < p.height; ++y) {
        const uint8_t* row = p.row(y);
        for (int32_t x = 0; x < p.width; ++x) {
            const int32_t v = row[x];
            if (v == first || v == second)
                continue;
            if (first < 0)
                first = v;
            else if (second < 0)
                second = v;
            else
                return -1;
        }
    }
    return second < 0 ? -1 : std::min(first, second);
}

// A grey page of two values is a black-and-white page: its 1-bit copy (the darker value ink) becomes
// the loaded image, to be prepared as a 1-bit page is. Our own rule beside the grey preparation,
// whose cell thresholds lie at the lightest dark side of the ink edges a cell holds: where ink meets
// paper without a grey step between them that side is the ink itself, nothing in the cell is darker
// than its threshold, and a cell of nothing but stave lines is empty, so that the lines are cut
// wherever no note lies near them. False when memory runs out.
bool LoadedOneBitCopy(const PagePixels& grey, int32_t ink)
{
    SpriteArea* area = NewPageArea(grey.width, grey.height, 1, OutputPageData.scanName, "ER_mempi");
    if (!area)
        return false;
    const PagePixels out = PixelsOf(area);
    for (int32_t y = 0; y < grey.height; ++y) {
        const uint8_t* row = grey.row(y);
        for (int32_t x = 0; x < grey.width; ++x)
            if (row[x] == ink)
                out.setBit(x, y, true);
    }
    Block_Free(SourceImage);
    SourceImage = area;
    ReadPageImageInfo(SourceImage, OutputPageData);
    return true;
}

// The loaded 16-level image expanded to one byte a pixel; false when memory runs out.
bool ExpandFourBitPage()
{
    if (PixelsOf(SourceImage).bits != 4)
        return true;
    ShowProgressText("MGS_resample");
    if (!ResamplePageImage())
        return false;
    ShowProgressText("MGS_convbw");
    return true;
}

// The 1-bit copy of the grey loaded image, which is normalised (and turned) in its place; null when
// it cannot be made.
SpriteArea* BinarisedLoadedGreyPage(bool renderedPdf)
{
    GreyPageImage grey;
    GetPageImageInfo(SourceImage, OutputPageData, &grey);
    if (!grey.pixels)
        return nullptr;
    ThresholdGrid grid;
    // The binarising grid measures the cells the last quick grid measured, unless the page turned.
    const auto measures = std::make_unique<ThresholdCellMeasures>();
    const int32_t flags = NormaliseGreyPage(grey, grid, measures.get());
    if (flags & GreyPageTurned) {
        const bool kept = ReplaceLoadedGreyImage(grey.pixels, grey.width, grey.height, grey.rowBytes);
        std::free(grey.pixels);
        if (!kept)
            return nullptr;
        GetPageImageInfo(SourceImage, OutputPageData, &grey);
    }
    // A page whose paper came out pure white is as clean as a rendered PDF page and takes one
    // threshold too, five eighths of the way from its darkest value to the paper. Chosen on the grey
    // renders of one chord page engraved thin, as usual and heavy: from halfway (where the thin
    // engraving's hairline stems and the usual one's ledger lines broke up) to five eighths the
    // three read 102, 109 and 89 of their 113 notes, then 110, 109 and 99, flat from three fifths
    // to two thirds; from seven tenths the heavy page's heads fill in (89), and the rendered page's
    // threshold of at least 192 loses notes on all but the thin page. Our own rule beside the
    // rendered page's: such a page (a
    // typeset page stored as a JPEG or as grey, a scan whose white the scanner clipped) has ink of
    // one flat black, and a pair at a cell's darkest value is never an ink edge, so a cell of
    // nothing but stave lines had too few edges to hold ink, or a threshold at the ink itself:
    // lines, stems and bar lines were cut wherever nothing else lay near them, and bars and notes
    // were lost.
    int32_t oneThreshold = 0;
    if (const int32_t darkest = renderedPdf ? -1 : PureWhitePageDarkest(grey, measures.get()); darkest >= 0)
        oneThreshold = darkest + (256 - darkest) * 5 / 8;
    // The 1-bit area is made before the grey image goes, so that a failure leaves the page its image;
    // the page is thresholded straight into it (a copy of its own would be another megabyte to map
    // and fill).
    SpriteArea* page = NewPageArea(grey.width, grey.height, 1, OutputPageData.scanName, "ER_mempi");
    if (!page)
        return nullptr;
    const PagePixels out = PixelsOf(page);
    BinariseGreyPageInto(grey, out.data, out.rowBytes, grid, renderedPdf, measures.get(), oneThreshold);
    return page;
}

// The grey loaded image binarised into the working image. With deskew, our own step beside the grey
// preparation's: the page is deskewed as a 1-bit page is, by the skew its 1-bit copy shows, but
// turned in grey and binarised again (a turned 1-bit copy reads worse: its strokes' edges go jagged,
// and the tilted test pages read fewer notes so). Taken as it lay, a tilted grey page lost more notes the more it leaned.
// An angle found around a quarter turn is not taken: the grey preparation has already decided
// whether the page lies on its side.
bool PrepareGreyPage(bool renderedPdf, bool deskew)
{
    SpriteArea* page = BinarisedLoadedGreyPage(renderedPdf);
    if (!page)
        return false;
    if (deskew) {
        SpriteArea* grey = SourceImage;
        SourceImage = page;
        const double angle = MeasurePageImageSkew(2, 1);
        SourceImage = grey;
        if (std::fabs(angle) >= kSmallestGreySkew && std::fabs(angle) < 45 && RotateGreyPageBySkew(SourceImage, angle)) {
            ReadPageImageInfo(SourceImage, OutputPageData);
            Block_Free(page);
            page = BinarisedLoadedGreyPage(renderedPdf);
            if (!page)
                return false;
        }
    }
    Block_Free(SourceImage);
    TakeInWorkingImage(page);
    return true;
}

// The 1-bit loaded image inverted when negative, deskewed and turned upright into the working image;
// a page with a side file, or one being scanned, is taken as it lies.
void PrepareOneBitPage(bool scanning, bool sideFile)
{
    double histogram[256] = {};
    BuildPageHistogram(histogram, 2);
    if (!sideFile)
        InvertPageImageIfNeeded(histogram, 2);
    double angle = 0;
    if (Ask(PagePreparationHooks().autoRotate, true) && !scanning && !sideFile)
        angle = MeasurePageImageSkew(2, 1);
    if (angle > -kSmallestSkew && angle < kSmallestSkew)
        angle = 0;
    SpriteArea* working = nullptr;
    // A rotation that cannot allocate keeps the page as it is.
    if (!RotatePageImageBySkew(SourceImage, working, angle)) {
        angle = 0;
        RotatePageImageBySkew(SourceImage, working, 0);
    }
    TakeInWorkingImage(working);
    if (!scanning && !sideFile && angle == 0)
        TurnPageIfOnSide();
}

// Whether the image's name ends in the text.
bool EndsWith(const std::u16string& name, const char16_t* tail)
{
    const std::u16string t(tail);
    return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
}

// An image that is no page: a file is named, so the user knows which one to convert; a scan is in
// no file the user could look for.
void ReportNoPageImage(bool scanning)
{
    if (scanning || ScanOrigin || !CurrentImagePath[0])
        reportMessage(nullptr, "ER_bwonly");
    else
        reportFileMessage(CurrentImagePath, "ER_bwonly");
}

} // namespace

PagePreparationServices& PagePreparationHooks()
{
    static PagePreparationServices hooks;
    return hooks;
}

void GetPageImageInfo(SpriteArea* area, const PageData& page, GreyPageImage* out)
{
    *out = GreyPageImage();
    uint8_t* pixels = nullptr;
    int64_t rowBytes = 0;
    GetPageSpriteImage(area, &pixels, &rowBytes, page);
    const PagePixels p = PixelsOf(area);
    out->pixels = pixels;
    out->rowBytes = int32_t(rowBytes);
    // The sprite's own size bounds the record: the page data may still describe an earlier image.
    out->width = std::min(page.imageWidth, p.width);
    out->height = std::min(page.imageHeight, p.height);
    out->resolution = page.resolution;
    out->pixelCount = int32_t(std::min<int64_t>(int64_t(out->width) * out->height, INT32_MAX));
}

bool ResamplePageImage()
{
    const PagePixels in = PixelsOf(SourceImage);
    if (!in.data)
        return false;
    SpriteArea* area = NewPageArea(in.width, in.height, 8, SourceImage->sprite.name, "ER_mempi");
    if (!area)
        return false;
    const PagePixels out = PixelsOf(area);
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            const uint8_t b = in.row(y)[x / 2];
            out.row(y)[x] = uint8_t(((x % 2) ? (b & 15) : (b >> 4)) * 17);
        }
    Block_Free(SourceImage);
    SourceImage = area;
    ReadPageImageInfo(SourceImage, OutputPageData);
    return true;
}

void BuildPageHistogram(double* histogram, int32_t levels)
{
    if (levels <= 0)
        return;
    for (int32_t i = 0; i < levels; ++i)
        histogram[i] = 0;
    if (levels != 2 && levels != 16 && levels != 256)
        return;
    const PagePixels p = PixelsOf(SourceImage);
    int64_t counts[256] = {};
    for (int32_t y = 0; y < p.height; y += 4)
        for (int32_t x = 0; x < p.width; x += 4) {
            const uint8_t* row = p.row(y);
            const int v = levels == 256 ? row[x] : levels == 16 ? row[x / 2] >> 4 : (row[x / 8] >> (x % 8)) & 1;
            ++counts[v];
        }
    // Shares of the samples taken: a page narrower or lower than 4 pixels still has one.
    const int64_t nominal = int64_t(p.width / 4) * (p.height / 4);
    const int64_t taken = int64_t((p.width + 3) / 4) * ((p.height + 3) / 4);
    const int64_t divisor = nominal > 0 ? nominal : taken;
    if (divisor <= 0)
        return;
    for (int32_t i = 0; i < levels; ++i)
        histogram[i] = double(counts[i]) / double(divisor);
}

bool PreparePageImage(int32_t levels, bool autoCrop)
{
    const PagePreparationServices& hooks = PagePreparationHooks();
    const bool scanning = Ask(hooks.scanning, false);
    if (levels < 2 || levels > 256) {
        ReportNoPageImage(scanning);
        return false;
    }
    if (!SourceImage)
        return false;
    std::u16string name(CurrentImagePath, std::min<size_t>(TCharLength(CurrentImagePath), 1023));
    bool sideFile = false;
    if (!scanning) {
        const std::u16string stv = name + u".stv";
        sideFile = File_Exists(stv.c_str());
        if (sideFile && hooks.makeNextPageName)
            hooks.makeNextPageName(CurrentImagePath);
    }
    // Only the PDF import's own rendering is deleted: a user's file of that name is an image like any.
    bool renderedPdf = false;
    if ((EndsWith(name, u".pdf.bmp") || EndsWith(name, u".pdf.tif")) && RenderedPdfPageResolution(name.c_str())) {
        renderedPdf = true;
        RemoveLibraryFile(name.c_str());
        name.resize(name.size() - 4);
        std::copy(name.begin(), name.end(), CurrentImagePath);
        CurrentImagePath[name.size()] = 0;
    }
    if (levels == 2 && Ask(hooks.showBWWarning, true) && !scanning && !sideFile && hooks.showBlackWhiteScanAdvice)
        hooks.showBlackWhiteScanAdvice();
    ReadPageImageInfo(SourceImage, OutputPageData);
    const int32_t bits = PixelsOf(SourceImage).bits;
    bool oneBit = levels == 2 && bits == 1;
    if (bits == 8 || bits == 4) {
        if (!ExpandFourBitPage()) {
            endProgress();
            return false;
        }
        const int32_t ink = TwoValuedInk(PixelsOf(SourceImage));
        oneBit = ink >= 0;
        if (oneBit ? !LoadedOneBitCopy(PixelsOf(SourceImage), ink) : !PrepareGreyPage(renderedPdf, Ask(hooks.autoRotate, true) && !scanning && !sideFile)) {
            endProgress();
            return false;
        }
    }
    if (oneBit) {
        PrepareOneBitPage(scanning, sideFile);
    } else if (bits != 8 && bits != 4) {
        ReportNoPageImage(scanning);
        return false;
    }
    if (autoCrop && !scanning && !sideFile)
        AutoCropPageImage();
    if (!sideFile)
        CleanUpPageImage();
    bool ok = true;
    if (!scanning) {
        ClearPageImageEdges(CurrentPageImage.load());
    } else {
        PageBoundsRect bounds;
        ok = FindPageBounds(&bounds);
        if (ok && hooks.setScanPreviewArea)
            hooks.setScanPreviewArea(bounds.top, bounds.left, bounds.bottom, bounds.right);
    }
    endProgress();
    return ok;
}
