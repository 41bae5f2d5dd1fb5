// libFuzzer program for a PNG picture opened as a page: the input is the .png file, made into the
// grey TIFF that stands for it (with the resolution its chunks state) and that TIFF loaded as the
// page image.
#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "pages/StandIns.h"
#include "platform/FileLayer.h"
#include "platform/MemoryBlocks.h"
#include "platform/PngPages.h"
#include "platform/Sprite.h"
#include "score/PageData.h"

#include "FuzzSupport.h"

#include <string>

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

uint32_t BigEndian(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Whether a chunk states more data than the file holds. The PNG library allocates a chunk's
// stated length before it reads it (hundreds of megabytes for a damaged length) and then refuses
// the file: that is its memory, not a fault of ours, and it would end the run as out of memory.
bool ChunkLongerThanFile(const uint8_t* data, std::size_t size)
{
    for (std::size_t at = 8; at + 8 <= size;) {
        const uint32_t length = BigEndian(data + at);
        if (length > size - at - 8)
            return true;
        at += std::size_t{length} + 12;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzScratchFolder();
    // Pictures larger than about four million pixels are left out: the fuzzer looks for faults,
    // not for the time and memory a poster takes (the header's size is at bytes 16 to 23).
    if (size >= 24 && uint64_t{BigEndian(data + 16)} * BigEndian(data + 20) > (uint64_t{1} << 22))
        return 0;
    if (ChunkLongerThanFile(data, size))
        return 0;
    const std::u16string png = WriteFuzzFile("page.png", data, size);
    const std::string tiff = FuzzScratchFolder() + "/page.tif";
    std::string problem;
    if (!ConvertPngToGreyTiff(WideToUtf8(png.c_str()), tiff, problem))
        return 0;
    const std::u16string page = Utf8ToWide(tiff.c_str());
    PagePrepared = false;
    OutputPageData = PageData{};
    ImageNumberInFile = 0;
    int32_t areaSize = 0, width = 0, height = 0, bits = 0, dpi = 0;
    if (!Sprite_ReadFileInfo(page.c_str(), &areaSize, &width, &height, &bits, &dpi, true)) {
        OutputPageData.resolution = dpi;
        LoadPageImage(page.c_str());
    }
    FreeImages();
    return 0;
}
