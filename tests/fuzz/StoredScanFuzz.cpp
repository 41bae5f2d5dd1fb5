// libFuzzer program for stored scans: the input is a page's "Scan" file, loaded as the working
// image through the page store, and its run-length stream (after the 15-byte head of the
// compressed form) decoded on its own into the length the head claims.
#include "pages/PageStore.h"
#include "pages/ScanImageStore.h"
#include "pages/ScoreHookup.h"
#include "platform/FileLayer.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "score/PageData.h"
#include "score/ScorePages.h"

#include "FuzzSupport.h"

#include <cstdio>
#include <memory>

namespace {

// One stored page of 64 x 16 pixels, whose scan file each input replaces.
uint16_t StorePage()
{
    FuzzScratchFolder();
    ResetPageStore();
    ResetScorePages();
    InstallPageListIntoScore();
    SpriteArea* image = nullptr;
    if (!Block_Alloc(image, 4096))
        std::abort();
    image->areaSize = 4096;
    if (Sprite_Create(image, "page", 64, 16, 18))
        std::abort();
    CurrentPageImage = image;
    OutputPageData.resolution = 300;
    if (!AddScannedPage(true, false))
        std::abort();
    CurrentPageImage = nullptr;
    Block_Free(image);
    return PageStore.records[0].pageId;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const uint16_t page = StorePage();
    TCHAR path[kFilePathUnits];
    PageFilePath(path, page, "Scan", "");
    std::FILE* f = std::fopen(WideToUtf8(path).c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size))
        std::abort();
    std::fclose(f);
    LoadScanImage(0, false);
    SpriteArea* image = CurrentPageImage.exchange(nullptr);
    Block_Free(image);
    Block_Free(GreyImage);

    if (size >= 15) {
        const int32_t length = int32_t(data[11] | data[12] << 8 | (data[13] & 0x0F) << 16);
        std::unique_ptr<uint8_t[]> out(new uint8_t[std::size_t(length) + 1]);
        ExpandScanRuns(data + 15, int32_t(size - 15), out.get(), length);
    }
    return 0;
}
