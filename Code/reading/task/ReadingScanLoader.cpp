// Loading the page being read from the page store's files, off the main thread.
#include "reading/task/ReadingScanLoader.h"

#include "pages/PageDataStore.h"
#include "pages/PageStore.h"
#include "pages/ScanImageStore.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "reading/task/PageCleanUp.h"
#include "reading/task/PagePixels.h"
#include "reading/task/ReadingTask.h"
#include "score/PageData.h"

#include <cstring>
#include <vector>
#include <memory>

namespace {

struct AreaFree {
    void operator()(SpriteArea* area) const { Block_Free(area); }
};
using OwnedArea = std::unique_ptr<SpriteArea, AreaFree>;

// The rows of the area's sprite as they are stored (rows padded to whole 32-bit words). The loaders
// made sure the headers' rows lie inside the block; the pixel size must agree with them, or the
// copy would read past what the file gave.
template <class T>
bool CopyRows(SpriteArea* area, const PagePixels& p, std::vector<T>* out)
{
    if (!p.data || p.width <= 0 || p.height <= 0 || p.rowBytes <= 0 || p.rowBytes % 4 != 0)
        return false;
    const SpriteHeader& h = area->sprite;
    if (int64_t{h.widthWords} + 1 != p.rowBytes / 4 || int64_t{h.heightRows} + 1 != p.height ||
        h.imageOffset != SpriteAreaOverhead - 16)
        return false;
    const std::size_t bytes = std::size_t(p.rowBytes) * std::size_t(p.height);
    out->assign(bytes / sizeof(T), T{});
    std::memcpy(out->data(), p.data, bytes);
    return true;
}

} // namespace

bool LoadReadingPageScan(uint16_t pageId, ReadingPageImage* image, PageData* pageData)
{
    if (!image || !pageData)
        return false;
    OwnedArea area(LoadStoredScan(pageId));
    if (!area)
        return false;
    ReadingPageImage loaded;
    char name[32] = {};
    Sprite_GetName(area.get(), name, 1);
    SpriteHeader* header = nullptr;
    loaded.hasSprite = Sprite_Select(area.get(), name, &header) == nullptr && header;
    if (loaded.hasSprite) {
        const PagePixels p = PixelsOf(area.get());
        if (p.bits != 1)
            return false;
        ClearPageImageEdges(area.get());
        if (!CopyRows(area.get(), p, &loaded.words))
            return false;
        loaded.width = p.width;
        loaded.height = p.height;
        loaded.wordsLess1 = int32_t(p.rowBytes / 4 - 1);
        loaded.heightLess1 = p.height - 1;
        OwnedArea grey(LoadStoredGreyScan(pageId, p.width, p.height));
        const PagePixels g = PixelsOf(grey.get());
        if (g.bits == 8 && g.width == p.width && g.height == p.height && CopyRows(grey.get(), g, &loaded.grey))
            loaded.greyWordsLess1 = int32_t(g.rowBytes / 4 - 1);
        else
            loaded.grey.clear();
    }
    loaded.dpi = image->dpi;
    *image = std::move(loaded);
    std::memcpy(pageData->scanName, name, sizeof pageData->scanName);
    pageData->imageWidth = image->width;
    pageData->imageHeight = image->height;
    ReadPageDataFileOfPage(*pageData, pageId);
    // The score's copy of the file gives its staves where the output page draws them.
    PutStavesOnScan(*pageData);
    return true;
}

bool LoadScanOfPage(PageData* pageData, int32_t index)
{
    if (!pageData || index < 0 || index >= PageStore.PageCount)
        return false;
    const CPageRecord& record = PageStore.records[index];
    OwnedArea area(LoadStoredScan(record.pageId));
    if (!area)
        return false;
    char name[32] = {};
    Sprite_GetName(area.get(), name, 1);
    const PagePixels p = PixelsOf(area.get());
    if (pageData->imageBlocks[0])
        Block_Free(pageData->imageBlocks[0]);
    pageData->imageBlocks[0] = area.release();
    std::memcpy(pageData->scanName, name, sizeof pageData->scanName);
    pageData->imageWidth = p.width;
    pageData->imageHeight = p.height;
    pageData->resolution = record.dpi;
    ReadPageDataFileOfPage(*pageData, record.pageId);
    PutStavesOnScan(*pageData);
    return true;
}
