// The page-image readers and writers behind the sprite file calls: BMP, TIFF and JPEG over bytes
// from a file or from memory (the fuzz target feeds them memory), and the helpers they share.
#pragma once

#include "platform/JpegLoader.h"
#include "platform/Sprite.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Images larger than this are refused before anything is reserved for them.
constexpr int64_t MaxImagePixels = 300'000'000;

// Whether width × height is a picture we take (both positive, at most MaxImagePixels).
inline bool imageSizeAcceptable(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= MaxImagePixels && height <= MaxImagePixels
        && width * height <= MaxImagePixels;
}

// Random access to the bytes of an image.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual uint64_t size() = 0;
    // Reads up to n bytes at the offset; answers how many arrived.
    virtual std::size_t readAt(uint64_t offset, void* destination, std::size_t n) = 0;
    bool readExact(uint64_t offset, void* destination, std::size_t n)
    {
        return readAt(offset, destination, n) == n;
    }
};

class MemoryImageSource final : public ImageSource {
public:
    MemoryImageSource(const uint8_t* bytes, std::size_t length) : bytes_(bytes), length_(length) {}
    uint64_t size() override { return length_; }
    std::size_t readAt(uint64_t offset, void* destination, std::size_t n) override;

private:
    const uint8_t* bytes_;
    std::size_t length_;
};

// Over an open stream; the stream stays the caller's.
class StreamImageSource final : public ImageSource {
public:
    explicit StreamImageSource(std::FILE* stream) : stream_(stream) {}
    uint64_t size() override;
    std::size_t readAt(uint64_t offset, void* destination, std::size_t n) override;

private:
    std::FILE* stream_;
};

// Error record handling shared by the sprite calls (Sprite.cpp).
ErrorBlock* clearSpriteError();
ErrorBlock* spriteError(const char* key);
int32_t spriteModeForBits(int bits);
int32_t spriteUnusedBits(int bits, int64_t rowBytes, int64_t width);
// Fills the area and sprite headers of a loaded or created sprite (the area size field is left alone).
void writeSpriteHeaders(SpriteArea* area, const char* name, int64_t width, int64_t height, int bits,
                        int32_t mode);

// Readers: on success the image of the area is filled and *bits (and the size) tell the sprite to make.
struct LoadedImage {
    int64_t width = 0;
    int64_t height = 0;
    int bits = 0;
};
ErrorBlock* readBmpImage(ImageSource& source, SpriteArea* area, bool colour, LoadedImage& out);
ErrorBlock* readTiffImage(ImageSource& source, SpriteArea* area, int page, LoadedImage& out);
ErrorBlock* readJpegImage(const uint8_t* bytes, std::size_t length, SpriteArea* area, LoadedImage& out);
// Writes the headers of a loaded image into the area as the sprite "scanned".
void finishLoadedSprite(SpriteArea* area, const LoadedImage& image);

// Probes, filling width, height, bits per pixel and dpi of the file's picture.
struct ImageFileInfo {
    int64_t width = 0;
    int64_t height = 0;
    int bits = 0;
    int32_t dpi = 0;
    int64_t rowBytes = 0;
};
ErrorBlock* probeBmpImage(ImageSource& source, ImageFileInfo& info);
// A TIFF that cannot be opened or has no such page is a picture of no pixels, not an error. A TIFF
// that gives no resolution is taken at TiffAssumedResolution.
constexpr int32_t TiffAssumedResolution = 300;
void probeTiffImage(ImageSource& source, int page, bool renderedPdfPage, ImageFileInfo& info);
ErrorBlock* probeJpegImage(const uint8_t* bytes, std::size_t length, ImageFileInfo& info);

// Maps each byte of packed palette indexes (1, 2, 4 or 8 bits) to the byte of packed grey levels
// at the same positions, from the mean grey of each palette entry: levels 0 to 2^bits - 1, dark to
// light, except that 1-bit pixels become 1 for a dark entry (ink) and 0 for a light one.
void makeGreyLevelTable(const uint8_t* entryMeans, int bits, uint8_t table[256]);

// Writers over an open stream (the caller creates and closes the file).
ErrorBlock* writeBmpImage(std::FILE* out, const SpriteInfo& info, const uint8_t* rows, int32_t pixelsPerMetre,
                          bool invert);
// Writes the sprite as a TIFF file into the stream (which must allow seeking).
ErrorBlock* writeTiffImage(std::FILE* out, const SpriteInfo& info, const uint8_t* rows, float resolution);
// Decoding a JPEG into at most maxBytes of result: too large results are refused before decoding.
enum class JpegDecodeOutcome { Decoded, Failed, TooLarge };
JpegDecodeOutcome decodeJpegWithin(const uint8_t* bytes, std::size_t length, JpegImage* image, uint64_t maxBytes);
JpegDecodeOutcome loadJpegFileWithin(const TCHAR* path, JpegImage* image, uint64_t maxBytes);
// The whole file in memory (free with std::free); null when it cannot be opened or read, or is empty.
uint8_t* readWholeFile(const TCHAR* path, std::size_t& length);
// Room for a JPEG result in the area, and the sprite call's answer to a decode.
uint64_t jpegRoom(const SpriteArea* area);
ErrorBlock* finishJpeg(JpegDecodeOutcome outcome, JpegImage& jpeg, SpriteArea* area, LoadedImage& out);
// Copies a decoded JPEG into the area as an 8-bit image and frees it.
ErrorBlock* copyJpegImage(JpegImage& jpeg, SpriteArea* area, LoadedImage& out);

// Reverses the bit order of a byte (bit 0 <-> bit 7 ...): sprites keep the leftmost pixel in bit 0,
// BMP and TIFF files in bit 7.
uint8_t reverseBits(uint8_t b);
