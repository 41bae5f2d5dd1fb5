// Image sources over memory and streams, the finishing of a loaded sprite, and JPEG results
// copied into sprites.
#include "platform/ImageReaders.h"
#include "platform/JpegLoader.h"

#include <cstdlib>
#include <cstring>

std::size_t MemoryImageSource::readAt(uint64_t offset, void* destination, std::size_t n)
{
    // Besides answering 0 at or past the end, this keeps the subtraction below from wrapping. With
    // 10 bytes, offset 8 and n 4, 2 bytes are copied.
    if (offset >= length_)
        return 0;
    const std::size_t available = std::size_t(length_ - offset);
    const std::size_t count = n < available ? n : available;
    std::memcpy(destination, bytes_ + offset, count);
    return count;
}

// Measures by seeking to the end, then puts the stream back where it was; a failed seek or tell
// gives 0.
uint64_t StreamImageSource::size()
{
    const off_t here = ftello(stream_);
    if (fseeko(stream_, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello(stream_);
    fseeko(stream_, here, SEEK_SET);
    return end < 0 ? 0 : uint64_t(end);
}

std::size_t StreamImageSource::readAt(uint64_t offset, void* destination, std::size_t n)
{
    // A larger offset would not fit the signed off_t. Unlike size(), this leaves the stream
    // position moved.
    if (offset > uint64_t(INT64_MAX) || fseeko(stream_, off_t(offset), SEEK_SET) != 0)
        return 0;
    return std::fread(destination, 1, n, stream_);
}

void finishLoadedSprite(SpriteArea* area, const LoadedImage& image)
{
    const int64_t imageSize = SpriteRowBytes(image.bits, image.width) * image.height;
    // Until now areaSize was the room available, which jpegRoom and copyJpegImage rely on; here it
    // becomes the space used, so this must follow the decoding.
    area->areaSize = int32_t(imageSize + 16);
    area->firstOffset = 16;
    writeSpriteHeaders(area, "scanned", image.width, image.height, image.bits, spriteModeForBits(image.bits));
}

uint64_t jpegRoom(const SpriteArea* area)
{
    // Testing first keeps a small area from turning into a huge unsigned room; with 0, any picture
    // is refused as too large.
    return area->areaSize > SpriteAreaOverhead ? uint64_t(area->areaSize - SpriteAreaOverhead) : 0;
}

ErrorBlock* finishJpeg(JpegDecodeOutcome outcome, JpegImage& jpeg, SpriteArea* area, LoadedImage& out)
{
    // Neither early return has pixels to free, since the decoder releases its own buffer when it
    // fails.
    if (outcome == JpegDecodeOutcome::TooLarge)
        return spriteError("ER_bitmapnomem");
    if (outcome == JpegDecodeOutcome::Failed)
        return spriteError("ER_badbitmapfile2");
    return copyJpegImage(jpeg, area, out);
}

ErrorBlock* readJpegImage(const uint8_t* bytes, std::size_t length, SpriteArea* area, LoadedImage& out)
{
    JpegImage jpeg;
    // The decode runs while the arguments are evaluated, so the jpeg passed by reference is
    // already filled when finishJpeg starts.
    return finishJpeg(decodeJpegWithin(bytes, length, &jpeg, jpegRoom(area)), jpeg, area, out);
}

ErrorBlock* probeJpegImage(const uint8_t* bytes, std::size_t length, ImageFileInfo& info)
{
    const JpegHeaderSize size = readJpegHeader(bytes, length);
    if (size.width <= 0 || size.height <= 0)
        return spriteError("ER_badbitmapfile2");
    if (!imageSizeAcceptable(size.width, size.height))
        return spriteError("ER_imagetoobig");
    info.width = size.width;
    info.height = size.height;
    info.bits = 8;
    // A fixed value; the density stored in the file is not consulted.
    info.dpi = 300;
    info.rowBytes = SpriteRowBytes(8, size.width);
    return nullptr;
}

ErrorBlock* copyJpegImage(JpegImage& jpeg, SpriteArea* area, LoadedImage& out)
{
    const int64_t row = SpriteRowBytes(8, jpeg.width);
    ErrorBlock* failure = nullptr;
    // The rows are copied as one block, so both strides must agree: the decoder pads a width of
    // 101 to 104.
    if (row != jpeg.stride || int64_t(area->areaSize) - SpriteAreaOverhead < row * jpeg.height)
        failure = spriteError("ER_bitmapnomem");
    else
        std::memcpy(SpriteImage(area), jpeg.data, std::size_t(row) * std::size_t(jpeg.height));
    // The pixels are freed whether or not they were copied, and the size is filled in even on
    // failure, so callers must go by the returned error.
    std::free(jpeg.data);
    jpeg.data = nullptr;
    out.width = jpeg.width;
    out.height = jpeg.height;
    out.bits = 8;
    return failure;
}

