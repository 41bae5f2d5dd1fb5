/*
 * Builds a scaled RGB picture of a page's scan and draws it with its surround, frame and stave
 * markers. RenderPageImage finds the page's 1-bit sprite and a grey one of the same size, has
 * ComposePageImage sample them over the paper texture, and passes the result to the draw context.
 * Composition works with y downwards while the drawing primitives take y upwards, so signs flip
 * between them. The texture records own their sprite blocks from LoadRegionTextures until
 * FreeRegionTextures. InstallOutputPageImage connects this drawing to the output image view.
 */
#include "PageImage.h"

#include "pages/PageStore.h"
#include "pages/ScanImageStore.h"
#include "pages/SmallHelpers.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "render/OutputImageView.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cstring>

RegionTextureRecord InputRegionTexture, ScoreRegionTexture;
double DisplayScale = 1.0;
PageImageServices PageImageHooks;

namespace {
// The source area of one output pixel: how many columns and rows are read, and the step between
// them, so that a heavily reduced image costs a bounded number of reads per pixel.
struct Sampling {
    std::int32_t stepX = 1, countX = 1, stepY = 1, countY = 1, weight = 2048;
};

// Source pixels covered by one output pixel along one axis. Scale 300/1000 gives 64000 / 300 = 213
// steps, rounded up to 4 pixels; enlarging gives 1. Both arguments must be positive, which
// ComposePageImage checks.
std::int32_t SpanOf(std::int32_t numerator, std::int32_t denominator)
{
    // In 1/64 steps, rounded up, at least 1.
    const std::int64_t span64 = static_cast<std::int64_t>(denominator) * 64 / std::min(denominator, numerator);
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, (span64 + 63) / 64));
}

Sampling SamplingOf(const PageImageScale& s)
{
    Sampling out;
    const std::int32_t sx = SpanOf(s.numeratorX, s.denominatorX), sy = SpanOf(s.numeratorY, s.denominatorY);
    out.countX = sx;
    // From 9 columns on, the step grows so that 8 to 15 columns are read: a span of 20 gives step
    // 2 and 10 reads.
    if (sx >= 9) {
        out.stepX = sx >> 3;
        out.countX = sx / out.stepX;
    }
    out.countY = sy;
    // Rows are read more densely: a span up to 63 keeps step 1, and 64 gives step 2 and 32 reads.
    if (sy > 32) {
        out.stepY = sy >> 5;
        out.countY = sy / out.stepY;
    }
    // One sample's share of 2048 in a full area: 4 by 4 samples give 128 each. The largest grid,
    // 15 by 63, still gives 2, so the weight never becomes 0.
    out.weight = 2048 / (out.countX * out.countY);
    return out;
}

struct SampleSum {
    std::int64_t sum = 0, count = 0;
};

// Adds up the sampled pixels of one output pixel's source area, which begins at column c0 and row
// r0 and is cut off at the image's right and bottom edges; read(row, column) gives one pixel.
template <typename Read>
SampleSum SampleArea(const PageImageSource& image, const Sampling& s, std::int32_t c0, std::int32_t r0, Read read)
{
    SampleSum out;
    for (std::int32_t ty = 0; ty < s.countY; ++ty) {
        const std::int32_t r = r0 + ty * s.stepY;
        if (r >= image.height) break;
        for (std::int32_t tx = 0; tx < s.countX; ++tx) {
            const std::int32_t c = c0 + tx * s.stepX;
            if (c >= image.width) break;
            out.sum += read(r, c);
            ++out.count;
        }
    }
    return out;
}

std::int32_t Modulo(std::int64_t value, std::int32_t by)
{
    // The remainder takes the sign of the value, so a negative coordinate needs one tile added: -3
    // by 128 gives 125.
    const std::int64_t m = value % by;
    return static_cast<std::int32_t>(m < 0 ? m + by : m);
}

// A picture larger than this many pixels is not made (a scale far beyond any view's).
constexpr std::int64_t MaxPicturePixels = 64ll << 20;
}  // namespace

std::uint8_t PageImageGrey(int index)
{
    static const std::uint8_t low[8] = {32, 64, 96, 128, 160, 192, 224, 255};
    index = std::clamp(index, 0, 255);
    return index < 8 ? low[index] : static_cast<std::uint8_t>(index);
}

PageImagePicture ComposePageImage(const PageImageSource& image, std::int32_t originX, std::int32_t& originY,
                                  const PageImageScale& scale, PageImageClip* clip, bool dim, int darknessShift,
                                  const RegionTexture* texture, ColourTriple tint, const PageImageScanArea* scan)
{
    PageImagePicture pic;
    // An inverted clip returns before originY is changed, and the zero image size tells the caller
    // that nothing was laid out.
    if (clip && (clip->right < clip->left || clip->bottom < clip->top)) return pic;
    if (scale.numeratorX <= 0 || scale.numeratorY <= 0 || scale.denominatorX <= 0 || scale.denominatorY <= 0 ||
        image.width <= 0 || image.height <= 0)
        return pic;
    const auto W = static_cast<std::int32_t>(static_cast<std::uint64_t>(image.width) * scale.numeratorX /
                                             static_cast<std::uint64_t>(scale.denominatorX));
    const auto H = static_cast<std::int32_t>(static_cast<std::uint64_t>(image.height) * scale.numeratorY /
                                             static_cast<std::uint64_t>(scale.denominatorY));
    // On entry originY is the image's bottom edge with y upwards, on return its top edge with y
    // downwards: -500 with a height of 400 gives 100.
    const std::int32_t top = -originY - H;
    originY = top;
    pic.imageLeft = originX;
    pic.imageTop = top;
    pic.imageWidth = W;
    pic.imageHeight = H;

    PageImageClip region{top, originX, top + H, originX + W};
    // The clip is narrowed in place, so the caller gets back the part really covered. Right and
    // bottom lie one past the last pixel.
    if (clip) {
        clip->left = std::max(clip->left, region.left);
        clip->right = std::min(clip->right, region.right);
        clip->top = std::max(clip->top, region.top);
        clip->bottom = std::min(clip->bottom, region.bottom);
        region = *clip;
    }
    const std::int32_t rw = region.right - region.left, rh = region.bottom - region.top;
    // The image's position and size are already filled in, so the caller can still paint the
    // surround when no pixel is visible.
    if (rw <= 0 || rh <= 0 || static_cast<std::int64_t>(rw) * rh > MaxPicturePixels) return pic;
    pic.anything = true;
    pic.left = region.left;
    pic.top = region.top;
    pic.width = rw;
    pic.height = rh;
    pic.rgb.assign(static_cast<std::size_t>(rw) * rh * 3, 255);

    // The paper: the texture tiled from the coordinates' origin, so that it stays with the image
    // while the view scrolls.
    if (texture && texture->rgb && texture->width > 0 && texture->height > 0) {
        for (std::int32_t y = 0; y < rh; ++y) {
            const std::uint8_t* row = texture->rgb + static_cast<std::size_t>(Modulo(std::int64_t(region.top) + y + 1, texture->height)) * texture->rowBytes;
            std::uint8_t* out = pic.rgb.data() + static_cast<std::size_t>(y) * rw * 3;
            for (std::int32_t x = 0; x < rw; ++x)
                std::memcpy(out + 3 * x, row + 3 * Modulo(std::int64_t(region.left) + x + 1, texture->width), 3);
        }
    }

    const Sampling s = SamplingOf(scale);
    for (std::int32_t y = 0; y < rh; ++y) {
        const std::int64_t j = std::int64_t(region.top) + y - top;
        // An output row maps back to its first source row: at 300/1000, rows 10 and 11 begin at 33
        // and 36, so spans of 4 rows leave no gap.
        const auto r0 = static_cast<std::int32_t>(j * scale.denominatorY / scale.numeratorY);
        std::uint8_t* out = pic.rgb.data() + static_cast<std::size_t>(y) * rw * 3;
        for (std::int32_t x = 0; x < rw; ++x) {
            const std::int64_t i = std::int64_t(region.left) + x - originX;
            const auto c0 = static_cast<std::int32_t>(i * scale.denominatorX / scale.numeratorX);
            int L = 0;
            if (image.grey) {
                // Grey sprites hold the grey as it looks (0 black, 255 paper): the darkness is its
                // complement.
                const SampleSum g = SampleArea(image, s, c0, r0, [&image](std::int32_t r, std::int32_t c) {
                    return 255 - image.grey[static_cast<std::size_t>(r) * image.greyRowBytes + c];
                });
                // Twice the mean darkness, held to 32 to 255: a mean of 50 gives 100. Because of
                // the lower limit, sampled grey pixels cover the paper texture even when dimmed.
                // The scan area and darknessShift have no effect here.
                L = g.count ? static_cast<int>(std::max<std::int64_t>(32, std::min<std::int64_t>(255, 2 * g.sum / g.count)))
                            : 0;
            } else if (image.bits) {
                const auto n = static_cast<std::int32_t>(
                    SampleArea(image, s, c0, r0, [&image](std::int32_t r, std::int32_t c) {
                        // Pixels lie in a byte from the lowest bit up: column 10 is bit 2 of byte
                        // 1.
                        return (image.bits[static_cast<std::size_t>(r) * image.bitsRowBytes + (c >> 3)] >> (c & 7)) & 1;
                    }).sum);
                // Three black samples of 16 with shift 1 give M = 128 * 6 = 768, thus L = 96
                // without a scan. The weight assumes a full area, so samples cut off at the
                // image's edge count as blank.
                const std::int32_t M = s.weight * (n << darknessShift);
                if (!scan) {
                    L = M > 2047 ? 255 : M >> 3;
                } else if (c0 >= scan->left && c0 < scan->right - 1 && r0 >= scan->top && r0 < scan->bottom - 1) {
                    // Inside the scan area even blank pixels get 32 and are painted over the
                    // paper. M = 768 gives index 3 and L = 128.
                    L = M < 2048 ? PageImageGrey(M >> 8) : 255;
                } else {
                    // Outside it the shade is held between 96 and 160, with 128 for full black, so
                    // the rest of the image shows little contrast.
                    L = M < 2048 ? PageImageGrey(std::min(4, std::max(2, M >> 8))) : 128;
                }
            }
            // Only the part above 32 is divided: 255 becomes 106, 32 stays 32, and a blank 0
            // becomes 22 and remains unpainted.
            if (dim) L = (L - 32) / 3 + 32;
            if (L >= 32) {
                // Darkness 32 gives the full tint and 255 leaves 32/255 of it; below 32 the paper
                // stays as it is. Tint components run to 65535, so the division brings them down
                // to a byte.
                const std::uint32_t c = static_cast<std::uint32_t>(255 - L + 32);
                out[3 * x] = static_cast<std::uint8_t>(c * tint.red / 65535);
                out[3 * x + 1] = static_cast<std::uint8_t>(c * tint.green / 65535);
                out[3 * x + 2] = static_cast<std::uint8_t>(c * tint.blue / 65535);
            }
        }
    }
    return pic;
}

namespace {
// The page's image sprite of a depth, when it has one.
bool SpriteOf(void* block, int bits, const std::uint8_t** pixels, std::int32_t* rowBytes, std::int32_t* width,
              std::int32_t* height)
{
    auto* area = static_cast<SpriteArea*>(block);
    if (!area || area->spriteCount < 1 || SpriteModeBits(area->sprite.mode) != bits) return false;
    char name[13] = {};
    std::memcpy(name, area->sprite.name, sizeof area->sprite.name);
    SpriteInfo info{};
    // A nonzero result is treated as failure. The row length below comes from a field holding the
    // words per row less one: 24 gives 100 bytes.
    if (Sprite_ReadInfo(area, name, &info)) return false;
    *width = info.width;
    *height = info.height;
    *rowBytes = (area->sprite.widthWords + 1) * 4;
    *pixels = SpriteImage(area);
    return *width > 0 && *height > 0;
}

// The output page keeps no copy of its scan: while the working image holds the scan of the page
// the output score's current page was read from, it and its grey companion are that page's image.
// Another page's working image is never shown as this one's, not even while a page turn's scan is
// still coming (the list's current page has moved to the page turned to by then).
bool WorkingImageIsOutputPages()
{
    if (CurrentScorePage < 1 || CurrentScorePage > ScorePageCount || CurrentScorePage > MaxScorePages) return false;
    const std::int32_t key = ScorePageTable[CurrentScorePage - 1].key;
    for (std::int32_t i = 0; i < PageStore.PageCount; ++i)
        if (PageStore.records[i].pageKey == key) return WorkingImageIsScanOf(i);
    return false;
}

// The page's own image block (0 the 1-bit image, 1 its grey companion), else for the output page
// the working image when it is that page's.
void* ImageBlockOf(const PageData* page, int which)
{
    if (page->imageBlocks[which]) return page->imageBlocks[which];
    if (page != &OutputPageData || !WorkingImageIsOutputPages()) return nullptr;
    return which == 0 ? static_cast<void*>(CurrentPageImage.load()) : static_cast<void*>(GreyImage);
}

void FillSurround(const PageImagePicture& pic)
{
    // Drawing-layer coordinates: y negative downwards.
    const std::int32_t L = pic.imageLeft, R = pic.imageLeft + pic.imageWidth;
    const std::int32_t top = -pic.imageTop, bottom = -(pic.imageTop + pic.imageHeight);
    Wimp_SetPaletteColour(27);
    // Four bands around the image: left, right, above and below. Heights are negative because they
    // run downwards from the start y.
    Draw_FilledRect(-2, 4095, L + 2, -8191);
    Draw_FilledRect(R, 4095, 8191, -8191);
    Draw_FilledRect(-2, 4095, 8191, -(4095 - top));
    Draw_FilledRect(-2, bottom, 8191, -8191);
}

void DrawFrame(const PageImagePicture& pic)
{
    // The surround goes first, since it would otherwise paint over the shadow, which lies outside
    // the image.
    FillSurround(pic);
    const std::int32_t L = pic.imageLeft, R = pic.imageLeft + pic.imageWidth;
    const std::int32_t top = -pic.imageTop, bottom = -(pic.imageTop + pic.imageHeight);
    Wimp_SetPaletteColour(2);
    Draw_RectOutline(L, top, pic.imageWidth, -pic.imageHeight, 0);
    Wimp_SetPaletteColour(1);
    // The shadow is 4 wide and shifted 4 down and right, along the right and bottom edges.
    Draw_FilledRect(R, top - 4, 4, -pic.imageHeight);
    Draw_FilledRect(L + 4, bottom, pic.imageWidth, -4);
}
}  // namespace

bool PageImageSize(const PageData* page, std::int32_t* width, std::int32_t* height)
{
    const std::uint8_t* pixels = nullptr;
    std::int32_t rowBytes = 0, w = 0, h = 0;
    if (!page || !SpriteOf(ImageBlockOf(page, 0), 1, &pixels, &rowBytes, &w, &h)) return false;
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

void RenderPageImage(const PageData* page, std::int32_t origin[2], const std::int32_t scale[4], DrawContext* port,
                     std::int32_t* clip, bool frame, bool dim, int darknessShift)
{
    if (!page || !origin || !scale) return;
    PageImageSource source;
    std::int32_t w = 0, h = 0;
    if (!SpriteOf(ImageBlockOf(page, 0), 1, &source.bits, &source.bitsRowBytes, &source.width, &source.height))
        return;   // a page without an image: nothing drawn
    if (SpriteOf(ImageBlockOf(page, 1), 8, &source.grey, &source.greyRowBytes, &w, &h) &&
        (w != source.width || h != source.height))
        source.grey = nullptr;   // a grey image of another size cannot shade this one
    PageImageClip box;
    PageImageClip* boxPointer = nullptr;
    if (clip) {
        box = PageImageClip{clip[0], clip[1], clip[2], clip[3]};
        boxPointer = &box;
    }
    const PageImageScale s{scale[0], scale[1], scale[2], scale[3]};
    const RegionTexture texture = InputRegionTexturePixels();
    PageImageScanArea scan;
    const bool scanning = PageImageHooks.scanBusy && PageImageHooks.scanBusy(&scan);
    // ComposePageImage overwrites origin[1], and the marker hook needs the old value: -500 plus a
    // height of 400 gives -100, the top edge with y upwards.
    const std::int32_t y0 = origin[1];
    PageImagePicture pic = ComposePageImage(source, origin[0], origin[1], s, boxPointer, dim, darknessShift,
                                            texture.rgb ? &texture : nullptr, WimpColourTable[12],
                                            scanning ? &scan : nullptr);
    if (clip) {
        clip[0] = box.top;
        clip[1] = box.left;
        clip[2] = box.bottom;
        clip[3] = box.right;
    }
    if (pic.imageWidth == 0 && pic.imageHeight == 0 && !pic.anything) return;
    // The frame's drawing calls take no context argument, so the port becomes the current context
    // for the duration and the previous one is restored at the end. A null port keeps the current
    // one.
    DrawContext* const previous = CurrentDrawContext;
    if (port) CurrentDrawContext = port;
    if (pic.anything) {
        DC_DrawRgbImage(CurrentDrawContext, pic.rgb.data(), pic.width, pic.height, pic.left, pic.top, pic.width,
                        pic.height);
        if (PageImageHooks.showsFoundStaves && PageImageHooks.showsFoundStaves(page) && PageImageHooks.drawStaveMarkers)
            PageImageHooks.drawStaveMarkers(page, origin[0], y0 + pic.imageHeight, scale);
    }
    if (frame) {
        if (pic.anything)
            DrawFrame(pic);
        else
            FillSurround(pic);
    }
    CurrentDrawContext = previous;
}

namespace {
// Swaps the first and third byte of every pixel in place; a second pass would undo it. A sprite
// that is not 24-bit is left as loaded.
void ToRgbOrder(SpriteArea* area)
{
    const std::uint8_t* pixels = nullptr;
    std::int32_t rowBytes = 0, width = 0, height = 0;
    if (!SpriteOf(area, 24, &pixels, &rowBytes, &width, &height)) return;
    std::uint8_t* rows = SpriteImage(area);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            std::swap(rows[std::size_t(y) * rowBytes + 3 * x], rows[std::size_t(y) * rowBytes + 3 * x + 2]);
}

bool LoadTexture(const char16_t* name, std::int32_t tile, RegionTextureRecord& record)
{
    TCHAR path[2048];
    GetResourcePath(path, name);
    std::FILE* f = File_Open(path, 64, false, 0);
    if (!f) return false;
    const std::int32_t n = File_Length(f);
    File_Close(f);
    if (n <= 0) return false;
    void* block = nullptr;
    if (!AllocOrReport(block, n + 8, "ER_memload2", 1)) return false;
    auto* area = static_cast<SpriteArea*>(block);
    area->areaSize = n + 8;
    if (Sprite_LoadFile(area, path, true)) {
        Block_Free(block);
        return false;
    }
    ToRgbOrder(area);
    // From here the record owns the block; on the failure path above it was freed and the record
    // left untouched.
    record.area = area;
    record.tileWidth = record.tileHeight = tile;
    return true;
}
}  // namespace

bool LoadRegionTextures()
{
    // Old blocks are released first, so a repeated call leaks nothing. If the second texture
    // fails, the first one stays loaded although the answer is false.
    FreeRegionTextures();
    const bool large = DisplayScale > 1;
    const std::int32_t tile = large ? 256 : 128;
    if (!LoadTexture(large ? u"InputRegionTexture_256.bmp" : u"InputRegionTexture.bmp", tile, InputRegionTexture))
        return false;
    return LoadTexture(large ? u"ScoreRegionTexture_256.bmp" : u"ScoreRegionTexture.bmp", tile, ScoreRegionTexture);
}

void FreeRegionTextures()
{
    for (RegionTextureRecord* r : {&InputRegionTexture, &ScoreRegionTexture}) {
        void* block = r->area;
        if (block) Block_Free(block);
        *r = RegionTextureRecord{};
    }
}

RegionTexture InputRegionTexturePixels()
{
    RegionTexture t;
    // SpriteOf rejects a null area before the name is read. An empty answer makes RenderPageImage
    // pass no texture, and the paper stays white.
    if (!SpriteOf(InputRegionTexture.area, 24, &t.rgb, &t.rowBytes, &t.width, &t.height) ||
        std::strncmp(InputRegionTexture.area->sprite.name, "scanned", sizeof InputRegionTexture.area->sprite.name) != 0)
        return RegionTexture{};
    return t;
}

void FillRegionTile(int kind, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    const ColourTriple grey = makeRgbColour(248, 248, 248), paper = makeRgbColour(253, 251, 243);
    Wimp_SetDrawColour(kind == 1 ? grey : paper);
    Draw_FilledRect(x, -y, width, -height);
}

void FrameRectHook(std::int32_t, std::int32_t, std::int32_t, std::int32_t, int, int, int) {}

std::uint32_t MaxUnsigned(std::uint32_t a, std::uint32_t b) { return a > b ? a : b; }
std::uint32_t MinUnsigned(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

void InstallOutputPageImage()
{
    // With out null this only answers whether there is an image.
    OutputImageViewHooks.pageImage = [](OutputPageImage* out) {
        const std::uint8_t* pixels = nullptr;
        std::int32_t rowBytes = 0, width = 0, height = 0;
        if (!SpriteOf(ImageBlockOf(&OutputPageData, 0), 1, &pixels, &rowBytes, &width, &height)) return false;
        if (out) {
            out->kind = OutputPageImage::Image;
            out->width = width;
            out->height = height;
            out->plotX = out->plotY = 1;
        }
        return true;
    };
    // Adding 0.5 rounds to the nearest thousandth: 0.6667 becomes 667. No clip is passed, so the
    // whole image is asked for, and the shift of 1 doubles the weight of black samples.
    OutputImageViewHooks.renderPageImage = [](std::int32_t x, std::int32_t y, double scaleX, double scaleY,
                                              bool noSelection) {
        // The scale as a fraction in thousandths.
        const std::int32_t scale[4] = {static_cast<std::int32_t>(scaleX * 1000 + 0.5),
                                       static_cast<std::int32_t>(scaleY * 1000 + 0.5), 1000, 1000};
        std::int32_t origin[2] = {x, y};
        RenderPageImage(&OutputPageData, origin, scale, CurrentDrawContext, nullptr, true, noSelection, 1);
    };
}
