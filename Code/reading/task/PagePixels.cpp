/*
 * Gives page preparation one view of sprite pixels and makes and installs the areas behind them.
 * NewPageArea allocates, PixelsOf opens the view, and the replacing functions hand a finished area
 * over and refresh OutputPageData; RemapWorkingImage runs that whole path. A view owns nothing, so
 * it goes stale once its area is freed.
 */
#include "reading/task/PagePixels.h"

#include "pages/PageStore.h"
#include "pages/ScanImageStore.h"
#include "platform/MemoryBlocks.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "score/PageData.h"

#include <cstring>

PageAreaLimits PageAreaLimit;

PagePixels PixelsOf(SpriteArea* area)
{
    PagePixels p;
    char name[12] = {};
    SpriteInfo info{};
    // The two calls report differently: Sprite_GetName answers zero on failure, Sprite_ReadInfo
    // nonzero. Either failure returns the empty view, whose null data callers test.
    if (!area || !Sprite_GetName(area, name, 1) || Sprite_ReadInfo(area, name, &info))
        return p;
    p.bits = SpriteModeBits(info.mode);
    p.width = info.width;
    p.height = info.height;
    p.rowBytes = SpriteRowBytes(p.bits, info.width);
    p.data = SpriteImage(area);
    return p;
}

int64_t GetPageSpriteImage(SpriteArea* area, uint8_t** pixels, int64_t* rowBytes, const PageData& page)
{
    *pixels = nullptr;
    *rowBytes = 0;
    char name[12] = {};
    // Copies at most 11 characters, so the last byte stays zero and ends the name.
    std::memcpy(name, page.scanName, sizeof name - 1);
    SpriteHeader* header = nullptr;
    if (!area || Sprite_Select(area, name, &header))
        return 0;
    *pixels = SpriteImage(area);
    *rowBytes = (int64_t(header->widthWords) + 1) * 4;
    return *rowBytes;
}

SpriteArea* NewPageArea(int32_t width, int32_t height, int bits, const char* name, const char* failKey, uint8_t fill)
{
    // A negative height counts as 0 here, and the test below then rejects it; a height of 0
    // passes.
    const int64_t image = SpriteRowBytes(bits, width) * std::max<int32_t>(height, 0);
    const int64_t size = image + SpriteAreaOverhead + 256;
    void* block = nullptr;
    // The INT32_MAX test stands apart from the adjustable limit because the size is narrowed to 32
    // bits for the allocation.
    if (width < 0 || height < 0 || size > PageAreaLimit.largestArea || size > INT32_MAX ||
        !Block_Alloc(block, static_cast<int32_t>(size))) {
        if (failKey)
            reportMessage(nullptr, failKey);
        return nullptr;
    }
    SpriteArea* area = static_cast<SpriteArea*>(block);
    InitialiseSpriteArea(area, static_cast<int32_t>(size));
    const int32_t mode = bits == 1 ? SpriteMode1Bit : SpriteMode8Bit;
    if (Sprite_Create(area, name, width, height, mode)) {
        Block_Free(area);
        if (failKey)
            reportMessage(nullptr, failKey);
        return nullptr;
    }
    if (bits == 8)
        std::memset(SpriteImage(area), fill, static_cast<std::size_t>(image));
    return area;
}

void ReadPageImageInfo(SpriteArea* area, PageData& page)
{
    char name[12] = {};
    SpriteInfo info{};
    if (!area || !Sprite_GetName(area, name, 1) || Sprite_ReadInfo(area, name, &info))
        return;
    page.imageWidth = info.width;
    page.imageHeight = info.height;
    // The name must follow the sprite, since GetPageSpriteImage finds the image by it.
    std::memset(page.scanName, 0, sizeof page.scanName);
    std::memcpy(page.scanName, name, sizeof name);
}

void ReplaceWorkingImage(SpriteArea* area)
{
    SetWorkingImage(area, WorkingImagePage());
    ReadPageImageInfo(area, OutputPageData);
}

void TakeInWorkingImage(SpriteArea* area)
{
    SetWorkingImage(area, kNoWorkingImagePage);
    ReadPageImageInfo(area, OutputPageData);
}

void ReplaceGreyCompanion(SpriteArea* area)
{
    // Handing in the current companion again must not free it.
    if (GreyImage && GreyImage != area)
        Block_Free(GreyImage);
    GreyImage = area;
}

void ShowProgressText(const char* key)
{
    TCHAR text[256];
    getMessage(key, text, 256);
    setProgressText(text);
}

bool RemapWorkingImage(int32_t width, int32_t height, PixelSource source, const void* context, const char* progressKey)
{
    SpriteArea* page = CurrentPageImage.load();
    const PagePixels old = PixelsOf(page);
    if (!old.data)
        return false;
    SpriteArea* fresh = NewPageArea(width, height, 1, page->sprite.name, "ER_mempi");
    if (!fresh)
        return false;
    const PagePixels grey = PixelsOf(GreyImage);
    SpriteArea* greyFresh = nullptr;
    // Width 1001 becomes 1004; the loop below stops at 1001, so the last three columns keep the
    // fill of 255.
    if (grey.data && grey.bits == 8)
        greyFresh = NewPageArea((width + 3) / 4 * 4, height, 8, GreyImage->sprite.name, "ER_memldim");
    const PagePixels out = PixelsOf(fresh), greyOut = PixelsOf(greyFresh);
    ShowProgressText(progressKey);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int32_t sx = 0, sy = 0;
            source(context, x, y, &sx, &sy);
            // The source may point outside the old image: such pixels stay blank.
            if (old.inside(sx, sy) && old.bit(sx, sy))
                out.setBit(x, y, true);
            // The companion is checked against its own bounds, which can differ from the 1-bit
            // image's.
            if (greyOut.data && grey.inside(sx, sy))
                greyOut.row(y)[x] = grey.row(sy)[sx];
        }
        if (y % 64 == 0)
            setProgressPercent(int32_t(int64_t(y) * 100 / height));
    }
    // Installed only after the loop, which still reads the old areas freed here.
    ReplaceWorkingImage(fresh);
    if (greyFresh)
        ReplaceGreyCompanion(greyFresh);
    return true;
}
