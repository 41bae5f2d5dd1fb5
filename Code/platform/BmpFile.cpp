// BMP files: reading into a sprite, probing, writing a sprite.
#include "platform/ImageReaders.h"

#include <cstring>
#include <vector>

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

constexpr uint32_t CoreHeaderSize = 12;
constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t BitFields = 3;

// What the file header and the bitmap header (of any version) say.
struct BmpHeader {
    int64_t width = 0;
    int64_t height = 0; // rows, positive
    bool topDown = false;
    int bits = 0;
    uint32_t compression = 0;
    int32_t xPixelsPerMetre = 0;
    uint32_t headerSize = 0;
    uint32_t dataOffset = 0;
    uint32_t coloursUsed = 0;
};

// Reads and checks the headers: signature, a header size we know, a depth we read and no
// compression (32-bit files may declare their channels with the usual masks). Unknown layouts are
// refused rather than read as noise.
ErrorBlock* readBmpHeader(ImageSource& source, BmpHeader& h)
{
    uint8_t head[54] = {};
    const std::size_t got = source.readAt(0, head, sizeof head);
    if (got < 2 || head[0] != 'B' || head[1] != 'M')
        return spriteError("ER_badbitmapfile2");
    if (got < 14 + CoreHeaderSize)
        return spriteError("ER_badbitmapfile2");
    h.dataOffset = le32(head + 10);
    h.headerSize = le32(head + 14);
    if (h.headerSize == CoreHeaderSize) {
        h.width = le16(head + 18);
        h.height = le16(head + 20);
        h.bits = le16(head + 24);
    } else if (h.headerSize >= InfoHeaderSize && got >= 54) {
        h.width = int32_t(le32(head + 18));
        const int64_t height = int32_t(le32(head + 22));
        h.topDown = height < 0;
        h.height = height < 0 ? -height : height;
        h.bits = le16(head + 28);
        h.compression = le32(head + 30);
        h.xPixelsPerMetre = int32_t(le32(head + 38));
        h.coloursUsed = le32(head + 46);
    } else {
        return spriteError("ER_badbitmapfile2");
    }
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 24 && h.bits != 32)
        return spriteError("ER_badbitmapfile3");
    if (h.compression == BitFields && h.bits == 32) {
        uint8_t masks[12];
        if (!source.readExact(54, masks, sizeof masks) || le32(masks) != 0x00FF0000
            || le32(masks + 4) != 0x0000FF00 || le32(masks + 8) != 0x000000FF)
            return spriteError("ER_badbitmapfile3");
    } else if (h.compression != 0) {
        return spriteError("ER_badbitmapfile3");
    }
    if (h.width <= 0 || h.height <= 0)
        return spriteError("ER_badbitmapfile2");
    if (!imageSizeAcceptable(h.width, h.height))
        return spriteError("ER_imagetoobig");
    return nullptr;
}

// The palette as the mean grey of each entry; entries the file leaves out are black.
bool readPaletteMeans(ImageSource& source, const BmpHeader& h, uint8_t means[256])
{
    std::memset(means, 0, 256);
    const uint32_t full = 1u << h.bits;
    uint32_t entries = h.coloursUsed > 0 && h.coloursUsed < full ? h.coloursUsed : full;
    const uint32_t entrySize = h.headerSize == CoreHeaderSize ? 3 : 4;
    const uint64_t start = 14 + uint64_t(h.headerSize);
    // Some writers leave out entries no pixel uses: the pixel data then starts earlier.
    if (h.dataOffset > start && (h.dataOffset - start) / entrySize < entries)
        entries = uint32_t((h.dataOffset - start) / entrySize);
    uint8_t table[256 * 4];
    if (entries == 0)
        return true;
    if (!source.readExact(start, table, std::size_t(entries) * entrySize))
        return false;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = table + i * entrySize;
        means[i] = uint8_t((unsigned(e[0]) + e[1] + e[2]) / 3);
    }
    return true;
}

// The file header, bitmap header and colour table of a BMP file we write.
std::vector<uint8_t> bmpHeaderBytes(uint32_t dataOffset, uint32_t fileSize, int32_t width, int32_t height,
                                    int bitsDeclared, int32_t pixelsPerMetre)
{
    std::vector<uint8_t> b(dataOffset, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(&b[2], fileSize);
    put32(&b[10], dataOffset);
    put32(&b[14], InfoHeaderSize);
    put32(&b[18], uint32_t(width));
    put32(&b[22], uint32_t(height));
    put16(&b[26], 1);
    put16(&b[28], uint16_t(bitsDeclared));
    put32(&b[38], uint32_t(pixelsPerMetre));
    put32(&b[42], uint32_t(pixelsPerMetre));
    uint8_t* palette = &b[54];
    if (bitsDeclared == 1) {
        put32(palette, 0x00FFFFFF);
        put32(palette + 4, 0);
    } else if (bitsDeclared == 4) {
        // Level k is the grey 17k, so that a level reads back as itself.
        for (int k = 0; k < 16; ++k)
            put32(palette + 4 * k, uint32_t(17 * k) * 0x010101u);
    } else if (bitsDeclared == 8) {
        for (int k = 0; k < 256; ++k)
            put32(palette + 4 * k, uint32_t(k) * 0x010101u);
    }
    return b;
}

} // namespace

uint8_t reverseBits(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

ErrorBlock* readBmpImage(ImageSource& source, SpriteArea* area, bool colour, LoadedImage& out)
{
    BmpHeader h;
    if (ErrorBlock* e = readBmpHeader(source, h))
        return e;
    uint8_t table[256];
    if (h.bits <= 8) {
        uint8_t means[256];
        if (!readPaletteMeans(source, h, means))
            return spriteError("ER_badbitmapfile2");
        makeGreyLevelTable(means, h.bits, table);
    } else if (!colour) {
        return spriteError("ER_no24bitimages");
    }
    const int64_t row = SpriteRowBytes(h.bits, h.width);
    const int64_t imageSize = row * h.height;
    if (int64_t(area->areaSize) < imageSize + SpriteAreaOverhead)
        return spriteError("ER_bitmapnomem");
    uint8_t* image = SpriteImage(area);
    std::memset(image, 0, std::size_t(imageSize));
    for (int64_t i = 0; i < h.height; ++i) {
        uint8_t* line = image + std::size_t(h.topDown ? i : h.height - 1 - i) * std::size_t(row);
        if (!source.readExact(h.dataOffset + uint64_t(i) * uint64_t(row), line, std::size_t(row)))
            return spriteError("ER_bitmapnotread");
        if (h.bits == 1)
            for (int64_t x = 0; x < row; ++x)
                line[x] = table[reverseBits(line[x])];
        else if (h.bits <= 8)
            for (int64_t x = 0; x < row; ++x)
                line[x] = table[line[x]];
    }
    out.width = h.width;
    out.height = h.height;
    out.bits = h.bits;
    return nullptr;
}

ErrorBlock* probeBmpImage(ImageSource& source, ImageFileInfo& info)
{
    BmpHeader h;
    if (ErrorBlock* e = readBmpHeader(source, h))
        return e;
    if (h.bits > 8)
        return spriteError("ER_no24bitimages");
    const int64_t t = int64_t(double(h.xPixelsPerMetre > 0 ? h.xPixelsPerMetre : 0) * 2 / 39.37);
    info.dpi = int32_t((t + t % 2) / 2);
    info.width = h.width;
    info.height = h.height;
    info.bits = h.bits;
    info.rowBytes = SpriteRowBytes(h.bits, h.width);
    return nullptr;
}

// Writes the sprite (or rows laid out like its image) as an uncompressed BMP file, rows bottom-up.
ErrorBlock* writeBmpImage(std::FILE* out, const SpriteInfo& info, const uint8_t* rows, int32_t pixelsPerMetre,
                          bool invert)
{
    const int bits = SpriteModeBits(info.mode);
    const int64_t row = SpriteRowBytes(bits, info.width);
    const uint32_t dataOffset = bits == 1 ? 62 : bits == 4 ? 118 : bits == 8 ? 1078 : 54;
    const uint32_t fileSize = uint32_t(row * info.height + dataOffset);
    const std::vector<uint8_t> header =
        bmpHeaderBytes(dataOffset, fileSize, info.width, info.height, bits, pixelsPerMetre);
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size())
        return spriteError("ER_bitmapnotsaved");
    std::vector<uint8_t> line(static_cast<std::size_t>(row));
    for (int64_t i = 0; i < info.height; ++i) {
        const uint8_t* from = rows + std::size_t(info.height - 1 - i) * std::size_t(row);
        for (int64_t x = 0; x < row; ++x)
            line[x] = bits == 1 ? reverseBits(from[x]) : invert ? uint8_t(255 - from[x]) : from[x];
        // A sprite without columns has empty rows: there is nothing to write, and an empty
        // vector's data pointer may not be handed to fwrite.
        if (!line.empty() && std::fwrite(line.data(), 1, line.size(), out) != line.size())
            return spriteError("ER_bitmapnotsaved");
    }
    return nullptr;
}
