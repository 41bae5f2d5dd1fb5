// libFuzzer program for opening an image file into pages: the TIFF page count and depth, the page
// image loader and the stave file beside the image. The first byte picks the file's kind and the
// next two the length of the stave file, which the input's end holds; the rest is the image.
#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "pages/StandIns.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "score/PageData.h"

#include "FuzzSupport.h"

#include <algorithm>

extern SpriteArea* GreyImage;

namespace {

void FreeImages()
{
    Block_Free(SourceImage);
    SourceImage = nullptr;
    Block_Free(GreyImage);
    GreyImage = nullptr;
    SpriteArea* page = CurrentPageImage.exchange(nullptr);
    Block_Free(page);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzScratchFolder();
    if (size < 3)
        return 0;
    static const char* const kinds[] = {".tif", ".bmp", ".jpg"};
    const char* kind = kinds[data[0] % 3];
    const std::size_t staveLength = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
    const std::size_t imageLength = size - 3 - staveLength;
    const std::u16string image = WriteFuzzFile(std::string("page") + kind, data + 3, imageLength);
    const std::u16string staves = image + u".stv";
    WriteFuzzFile(std::string("page") + kind + ".stv", data + 3 + imageLength, staveLength);

    int32_t images = 1;
    if (data[0] % 3 == 0)
        images = std::min(CountTiffImages(image.c_str()), 3);
    for (ImageNumberInFile = 0; ImageNumberInFile < images; ++ImageNumberInFile) {
        PagePrepared = false;
        OutputPageData = PageData{};
        int32_t areaSize = 0, width = 0, height = 0, bits = 0, dpi = 0;
        if (Sprite_ReadFileInfo(image.c_str(), &areaSize, &width, &height, &bits, &dpi, true))
            break;
        OutputPageData.resolution = dpi;
        // Pages larger than a scan at 600 dpi are left out: the fuzzer looks for faults, not memory.
        if (int64_t{width} * height > 6000 * 8000)
            break;
        LoadPageImage(image.c_str());
        ReadStaveFile(staves.c_str());
        FreeImages();
    }
    FreeImages();
    ImageNumberInFile = 0;
    return 0;
}
