// Fuzz entry for the page-image readers: the first byte picks the reader (BMP, TIFF, JPEG, each
// loading and probing), the rest is the file. Built as a libFuzzer program with VT_FUZZ; the tests
// of this folder also run it over mutated fixtures.
#include "platform/ImageReaders.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    const uint8_t* bytes = data + 1;
    const std::size_t length = size - 1;
    // A small area, as for a page of modest size: larger pictures are refused before decoding.
    constexpr std::size_t capacity = 1 << 22;
    std::unique_ptr<uint64_t[]> storage(new uint64_t[capacity / 8]);
    auto* area = reinterpret_cast<SpriteArea*>(storage.get());
    area->areaSize = int32_t(capacity);
    LoadedImage image;
    ImageFileInfo info;
    MemoryImageSource source(bytes, length);
    switch (selector % 3) {
    case 0:
        if (!readBmpImage(source, area, (selector & 4) != 0, image))
            finishLoadedSprite(area, image);
        probeBmpImage(source, info);
        break;
    case 1:
        if (!readTiffImage(source, area, (selector >> 2) % 3, image))
            finishLoadedSprite(area, image);
        probeTiffImage(source, (selector >> 2) % 3, false, info);
        break;
    default:
        if (!readJpegImage(bytes, length, area, image))
            finishLoadedSprite(area, image);
        probeJpegImage(bytes, length, info);
        break;
    }
    return 0;
}
