// Reading BMP files into sprites: the ImageMagick fixtures of every depth, header versions, row
// order, palettes, and the refusals of files we cannot or must not read.
#include "ImageTestSupport.h"

#include "platform/ImageReaders.h"

using namespace imagetest;

namespace {

// Reads a little-endian 32-bit number; at + 3 must lie inside the vector. The top byte is widened
// to unsigned first, since shifting a value of 128 or more by 24 would overflow an int.
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A file of `size` zero bytes but for a 40-byte info header: pixels at `data`, width × height, one
// plane of `bits` bits per pixel.
std::vector<uint8_t> InfoHeaderFile(std::size_t size, uint32_t data, uint32_t width, uint32_t height, uint8_t bits)
{
    std::vector<uint8_t> b(size, 0);
    b[0] = 'B';
    b[1] = 'M';
    // The file header takes bytes 0 to 13 and the info header 14 to 53, so a palette or channel
    // masks begin at 54. Callers pass a data offset that leaves room for them.
    put32(b, 10, data);
    put32(b, 14, 40);
    put32(b, 18, width);
    put32(b, 22, height);
    b[26] = 1;
    b[28] = bits;
    return b;
}

// Reads the bytes into the buffer's area and returns null on success, otherwise the reader's
// error. The sprite is finished only after a good read, so after an error the area must not be
// examined as a sprite.
ErrorBlock* loadBmp(const std::vector<uint8_t>& bytes, AreaBuffer& buffer, bool colour, LoadedImage& image)
{
    MemoryImageSource source(bytes.data(), bytes.size());
    ErrorBlock* e = readBmpImage(source, buffer.area(), colour, image);
    if (!e)
        finishLoadedSprite(buffer.area(), image);
    return e;
}

// The sprite equals the picture, depth by depth (grey levels scaled to the depth, 1 bit as ink).
void expectSpriteShows(AreaBuffer& buffer, const Picture& picture)
{
    SpriteInfo info{};
    ASSERT_EQ(Sprite_ReadInfo(buffer.area(), "scanned", &info), nullptr);
    ASSERT_EQ(info.width, picture.width);
    ASSERT_EQ(info.height, picture.height);
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = buffer.row(y);
        for (int x = 0; x < picture.width; ++x) {
            switch (info.mode) {
            case SpriteMode1Bit:
                // Dark is ink: a grey below 128 must be a set bit.
                ASSERT_EQ(spriteBit(row, x), picture.at(x, y) < 128 ? 1 : 0) << x << "," << y;
                break;
            case SpriteMode4Bit:
                ASSERT_EQ(spriteNibble(row, x), picture.at(x, y) / 17) << x << "," << y;
                // 17 is 255 / 15, so the 16 levels land on greys 0, 17, 34 up to 255; grey 34 is
                // level 2.
                break;
            case SpriteMode8Bit:
                ASSERT_EQ(row[x], picture.at(x, y)) << x << "," << y;
                break;
            default:
                // Pixels are stored blue, green, red, while the picture counts its channels from
                // red. Channel 0 is therefore found at byte 3 * x + 2.
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(row[3 * x + 2 - c], picture.at(x, y, c)) << x << "," << y << " channel " << c;
            }
        }
    }
}

// A BMP file, the picture it must look like, and the sprite mode its depth must give.
struct FixtureCase {
    const char* bmp;
    const char* picture;
    int32_t mode;
};

class BmpFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(BmpFixture, LoadsAsThePicture)
{
    const FixtureCase c = GetParam();
    AreaBuffer buffer(1 << 16);
    LoadedImage image;
    ASSERT_EQ(loadBmp(readBytes(fixture(c.bmp)), buffer, true, image), nullptr);
    const SpriteArea* a = buffer.area();
    EXPECT_EQ(a->sprite.mode, c.mode);
    EXPECT_STREQ(a->sprite.name, "scanned");
    EXPECT_EQ(a->spriteCount, 1);
    EXPECT_EQ(a->firstOffset, 16);
    // With a single sprite in the area, its end is also the end of the used space. Both sizes are
    // counted from the area's start, hence the 16 added to nextOffset.
    EXPECT_EQ(a->areaSize, a->sprite.nextOffset + 16);
    EXPECT_EQ(a->freeOffset, a->sprite.nextOffset + 16);
    expectSpriteShows(buffer, readNetpbm(fixture(c.picture)));
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpFixture,
                         ::testing::Values(FixtureCase{"bilevel1.bmp", "bilevel1-look.pgm", 18},
                                           FixtureCase{"grey4.bmp", "grey4-look.pgm", 20},
                                           FixtureCase{"grey8.bmp", "grey8-look.pgm", 21},
                                           FixtureCase{"grey8-v5.bmp", "grey8-v5-look.pgm", 21},
                                           FixtureCase{"colour24.bmp", "colour24-look.ppm", 24}));

TEST(BmpReader, NineByTwoBilevelRowsComeBottomUp)
{
    // Width 9: rows of 2 bytes padded to 4, palette white then black.
    std::vector<uint8_t> b = InfoHeaderFile(62 + 8, 62, 9, 2, 1);
    // Two palette entries of 4 bytes fill 54 to 61, so the pixels start at 62. Entry 1 is left at
    // zero, which is black, so set bits are ink.
    put32(b, 54, 0x00FFFFFF);
    b[62] = 0x80; // file row 0 (the bottom row): pixel 0
    b[63] = 0x80; // and pixel 8
    b[66] = 0x40; // file row 1 (the top row): pixel 1
    AreaBuffer buffer(256);
    LoadedImage image;
    ASSERT_EQ(loadBmp(b, buffer, false, image), nullptr);
    // The width is held as words minus one, and 9 pixels fit in one 32-bit word, which leaves 23
    // bits unused. Two rows of 4 bytes give the 8.
    EXPECT_EQ(buffer.area()->sprite.widthWords, 0);
    EXPECT_EQ(buffer.area()->sprite.unusedBits, 23);
    EXPECT_EQ(buffer.area()->sprite.nextOffset, 8);
    // The bit order turns round as well as the row order: a BMP keeps its leftmost pixel in the
    // top bit, the sprite in the lowest. Pixel 1 of the top row goes from 0x40 to 0x02, and pixel
    // 8 of the bottom row from 0x80 to bit 0 of the second byte.
    EXPECT_EQ(buffer.row(0)[0], 0x02);
    EXPECT_EQ(buffer.row(0)[1], 0x00);
    EXPECT_EQ(buffer.row(1)[0], 0x01);
    EXPECT_EQ(buffer.row(1)[1], 0x01);
}

TEST(BmpReader, InkIsTheDarkerPaletteEntryWhicheverComesFirst)
{
    std::vector<uint8_t> b = readBytes(fixture("bilevel1.bmp"));
    AreaBuffer original(4096);
    LoadedImage image;
    ASSERT_EQ(loadBmp(b, original, false, image), nullptr);
    // Swap the two palette entries and invert every pixel bit: the same picture.
    const uint32_t data = le32(b, 10);
    for (int i = 0; i < 4; ++i)
        std::swap(b[54 + i], b[58 + i]);
    // This runs to the end of the file and so flips the row padding too, which the comparison of
    // 13 × 5 pixels below does not look at.
    for (std::size_t i = data; i < b.size(); ++i)
        b[i] = uint8_t(~b[i]);
    AreaBuffer swapped(4096);
    ASSERT_EQ(loadBmp(b, swapped, false, image), nullptr);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(spriteBit(swapped.row(y), x), spriteBit(original.row(y), x)) << x << "," << y;
}

TEST(BmpReader, FourBitRowsMapNibbleByNibble)
{
    // Palette entry 1 is grey 34 (level 2), entry 2 is white (level 15): the byte 0x12 becomes 0x2F.
    std::vector<uint8_t> b = InfoHeaderFile(118 + 4, 118, 2, 1, 4);
    // The palette has 16 entries of 4 bytes, from 54 to 117, so entry n lies at 54 + 4 * n.
    put32(b, 54 + 4, 0x222222);
    put32(b, 54 + 8, 0xFFFFFF);
    b[118] = 0x12;
    AreaBuffer buffer(256);
    LoadedImage image;
    ASSERT_EQ(loadBmp(b, buffer, false, image), nullptr);
    // Unlike the 1-bit case, the order within the byte is kept: the left pixel stays in the high
    // half.
    EXPECT_EQ(buffer.row(0)[0], 0x2F);
}

TEST(BmpReader, NegativeHeightMeansTopDownRows)
{
    std::vector<uint8_t> b = readBytes(fixture("grey8.bmp"));
    const uint32_t data = le32(b, 10);
    const int32_t height = int32_t(le32(b, 22));
    const std::size_t row = 16; // 13 padded to 4
    std::vector<uint8_t> flipped = b;
    // The sign alone tells the reader the row order, so the rows are reversed along with it to
    // keep the picture the same. For a height of 5, -5 is stored as 0xFFFFFFFB and row 0 is taken
    // from row 4.
    put32(flipped, 22, uint32_t(-height));
    for (int32_t i = 0; i < height; ++i)
        std::memcpy(&flipped[data + i * row], &b[data + (height - 1 - i) * row], row);
    AreaBuffer buffer(4096);
    LoadedImage image;
    ASSERT_EQ(loadBmp(flipped, buffer, false, image), nullptr);
    expectSpriteShows(buffer, readNetpbm(fixture("grey8-look.pgm")));
}

TEST(BmpReader, CoreHeaderWithThreeBytePalette)
{
    // 12-byte header: 16-bit width and height, palette entries of blue, green, red.
    std::vector<uint8_t> b(26 + 6 + 4, 0);
    b[0] = 'B';
    b[1] = 'M';
    // The pixels start at 32: 14 bytes of file header, 12 of core header and two palette entries
    // of 3 bytes.
    put32(b, 10, 32);
    put32(b, 14, 12);
    b[18] = 3;  // width
    b[20] = 1;  // height
    b[22] = 1;  // planes
    b[24] = 1;  // bits
    b[26] = b[27] = b[28] = 0xFF; // entry 0 white, entry 1 black
    b[32] = 0xA0; // pixels 0 and 2 black
    AreaBuffer buffer(256);
    LoadedImage image;
    ASSERT_EQ(loadBmp(b, buffer, false, image), nullptr);
    EXPECT_EQ(image.width, 3);
    // Only the low three bits belong to the picture; ink at pixels 0 and 2 gives binary 101.
    EXPECT_EQ(buffer.row(0)[0] & 7, 0x05);
}

// One change to a good file and the error key it must cause. The colour flag is passed on to the
// reader.
struct RefusalCase {
    const char* what;
    std::size_t offset; // where to write the value (SIZE_MAX: cut the file there instead)
    uint32_t value;
    bool colour;
    const char* key;
};

class BmpRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BmpRefusal, GivesTheKey)
{
    const RefusalCase c = GetParam();
    // The expected key also picks the file: the refusal of colour needs a 24-bit picture, the
    // other cases start from the 8-bit grey one.
    std::vector<uint8_t> b = readBytes(fixture(c.key == std::string("ER_no24bitimages") ? "colour24.bmp" : "grey8.bmp"));
    // Offset 0 changes one byte, so that the M after it stays. The depth at 28 is a 16-bit field;
    // a 32-bit write there would also overwrite the compression at 30 and blur which check refused
    // the file.
    if (c.offset == SIZE_MAX)
        b.resize(c.value);
    else if (c.offset == 0)
        b[0] = uint8_t(c.value);
    else if (c.offset == 28)
        b[28] = uint8_t(c.value), b[29] = uint8_t(c.value >> 8);
    else
        put32(b, c.offset, c.value);
    AreaBuffer buffer(1 << 16);
    LoadedImage image;
    EXPECT_TRUE(failedWith(loadBmp(b, buffer, c.colour, image), c.key)) << c.what;
}

// The colour case writes 0 to the compression field, so the file stays a plain one and only the
// flag causes the refusal. A width of 0xFFFFFFF0 reads as -16. "huge both" changes only the
// height: 0x02000000 rows of 16 bytes come to 512 MiB. A height of 0x80000000 has no positive
// counterpart in 32 bits, so it cannot simply be negated.
INSTANTIATE_TEST_SUITE_P(
    Files, BmpRefusal,
    ::testing::Values(RefusalCase{"signature", 0, 'X', true, "ER_badbitmapfile2"},
                      RefusalCase{"empty file", SIZE_MAX, 0, true, "ER_badbitmapfile2"},
                      RefusalCase{"only the file header", SIZE_MAX, 20, true, "ER_badbitmapfile2"},
                      RefusalCase{"unknown header size", 14, 20, true, "ER_badbitmapfile2"},
                      RefusalCase{"run-length compressed", 30, 1, true, "ER_badbitmapfile3"},
                      RefusalCase{"16 bits per pixel", 28, 16, true, "ER_badbitmapfile3"},
                      RefusalCase{"2 bits per pixel", 28, 2, true, "ER_badbitmapfile3"},
                      RefusalCase{"colour not allowed", 30, 0, false, "ER_no24bitimages"},
                      RefusalCase{"zero width", 18, 0, true, "ER_badbitmapfile2"},
                      RefusalCase{"negative width", 18, 0xFFFFFFF0u, true, "ER_badbitmapfile2"},
                      RefusalCase{"huge width", 18, 0x7FFFFFFF, true, "ER_imagetoobig"},
                      RefusalCase{"huge both", 22, 0x02000000, true, "ER_imagetoobig"},
                      RefusalCase{"most negative height", 22, 0x80000000u, true, "ER_imagetoobig"},
                      RefusalCase{"rows cut short", SIZE_MAX, 1100, true, "ER_bitmapnotread"},
                      RefusalCase{"data offset beyond the end", 10, 0x7FFFFFF0, true, "ER_bitmapnotread"}));

TEST(BmpReader, TheImageMustFitTheArea)
{
    const std::vector<uint8_t> b = readBytes(fixture("grey8.bmp"));
    // Five rows of 16 bytes need 80 bytes, and 60 more are taken besides the pixels. This size
    // just fits, and one byte less must be refused.
    AreaBuffer exact(60 + 16 * 5);
    LoadedImage image;
    EXPECT_EQ(loadBmp(b, exact, false, image), nullptr);
    AreaBuffer small(60 + 16 * 5 - 1);
    EXPECT_TRUE(failedWith(loadBmp(b, small, false, image), "ER_bitmapnomem"));
}

TEST(BmpReader, ThirtyTwoBitFilesWithTheUsualChannelMasks)
{
    // A 2 × 1 picture with a bit-fields header: accepted with the blue, green, red layout only.
    std::vector<uint8_t> b = InfoHeaderFile(66 + 8, 66, 2, 1, 32);
    // Compression 3 means bit fields: the masks for red, green and blue follow the header at 54,
    // 58 and 62, which moves the pixels to 66.
    put32(b, 30, 3);
    put32(b, 54, 0x00FF0000);
    put32(b, 58, 0x0000FF00);
    put32(b, 62, 0x000000FF);
    put32(b, 66, 0x00112233);
    AreaBuffer buffer(256);
    LoadedImage image;
    ASSERT_EQ(loadBmp(b, buffer, true, image), nullptr);
    EXPECT_EQ(buffer.area()->sprite.mode, 32);
    // The low byte of 0x00112233 comes first in the file, so blue 0x33 is at byte 0 and red 0x11
    // at byte 2.
    EXPECT_EQ(buffer.row(0)[0], 0x33);
    EXPECT_EQ(buffer.row(0)[2], 0x11);
    // Exchanging the red and blue masks leaves an otherwise valid file, so the refusal comes from
    // the layout alone.
    put32(b, 54, 0x000000FF);
    put32(b, 62, 0x00FF0000);
    EXPECT_TRUE(failedWith(loadBmp(b, buffer, true, image), "ER_badbitmapfile3"));
}

} // namespace
