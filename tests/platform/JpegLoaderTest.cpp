// JPEG loading: pictures turned upright by their Exif orientation (compared with ImageMagick's
// -auto-orient), the reading of the Exif block, strides, and files that must fail cleanly.
#include "ImageTestSupport.h"

#include "platform/JpegLoader.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

using namespace imagetest;

namespace {

// A grey JPEG of the picture, with an APP1 marker of the given payload when there is one.
std::vector<uint8_t> encodeJpeg(int width, int height, const std::vector<uint8_t>& pixels,
                                const std::vector<uint8_t>& app1 = {})
{
    // libjpeg sets the order here: the error manager comes before the create call, the colour
    // space before jpeg_set_defaults, which reads it, and the APP1 marker between
    // jpeg_start_compress and the first scanline. Rows are read straight from pixels, so it must
    // hold width * height bytes.
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (!app1.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, app1.data(), unsigned(app1.size()));
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + std::size_t(y) * width);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer and its size are final only after jpeg_finish_compress has flushed the last
    // bytes. jpeg_mem_dest allocates with malloc and jpeg_destroy_compress leaves that memory
    // alone, hence the copy and the explicit free.
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

std::vector<uint8_t> ramp(int width, int height)
{
    // Values climb by 7 to the right and by 13 downwards and wrap at 256: pixel (1, 1) is 20,
    // pixel (63, 0) is 441 - 256 = 185.
    std::vector<uint8_t> p(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[std::size_t(y) * width + x] = uint8_t((x * 7 + y * 13) % 256);
    return p;
}

// An Exif block holding one directory entry (tag, type, count, value) in either byte order, with
// the TIFF header at offset 6 + shift.
std::vector<uint8_t> exifBlock(bool bigEndian, uint16_t tag, uint16_t type, uint32_t count, uint16_t value,
                               int shift = 0)
{
    // With shift 0 the block is exactly 32 bytes: byte-order mark at 6, directory offset at 10,
    // entry count at 14, tag at 16, type at 18, value count at 20, value at 24, next directory at
    // 28. Tests below patch bytes by these positions, so a change of layout must be carried over
    // to them.
    std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    b.insert(b.end(), std::size_t(shift), 0);
    // Appends the low bytes of v in the chosen order: put(274, 2), that is 0x0112, gives 01 12
    // big-endian and 12 01 little-endian.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(uint8_t(v >> (8 * (bigEndian ? bytes - 1 - i : i))));
    };
    if (bigEndian)
        b.insert(b.end(), {'M', 'M', 0, 42});
    else
        b.insert(b.end(), {'I', 'I', 42, 0});
    // The offset counts from the byte-order mark, not from the start of the block, so 8 points
    // just past the TIFF header whatever the shift.
    put(8, 4);
    put(1, 2);
    put(tag, 2);
    put(type, 2);
    put(count, 4);
    // The value field is four bytes wide and a 16-bit value takes its first two in both byte
    // orders, so the padding comes after it.
    put(value, 2);
    put(0, 2);
    put(0, 4);
    return b;
}

// The orientation libjpeg's saved markers give for the file.
int orientationOf(const std::vector<uint8_t>& bytes)
{
    // The standard error manager exits the process on a fatal error, so pass only files whose
    // header libjpeg can read.
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpegMemorySource(&info, bytes.data(), bytes.size());
    // Saving has to be requested before jpeg_read_header, because libjpeg otherwise skips these
    // markers while reading.
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&info, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // The saved markers are freed with info, so the orientation is worked out before the destroy
    // call.
    const int orientation = exifOrientation(&info);
    jpeg_destroy_decompress(&info);
    return orientation;
}

// Owns the buffer decodeJpegMemory stores in image.data and releases it with std::free, so it must
// not be copied: both copies would free the same buffer. Pixels are one byte each, and rows lie
// stride bytes apart, not width.
struct Decoded {
    bool ok = false;
    JpegImage image;
    Decoded(const std::vector<uint8_t>& bytes) { ok = decodeJpegMemory(bytes.data(), bytes.size(), &image); }
    ~Decoded() { std::free(image.data); }
    uint8_t at(int x, int y) const { return image.data[std::size_t(y) * image.stride + x]; }
};

class JpegOrientation : public ::testing::TestWithParam<std::tuple<int, const char*>> {};

TEST_P(JpegOrientation, ComesOutAsImageMagickTurnsIt)
{
    const auto [orientation, order] = GetParam();
    const std::string name = "orient" + std::to_string(orientation);
    const std::vector<uint8_t> bytes = readBytes(fixture(name + "-" + order + ".jpg"));
    EXPECT_EQ(orientationOf(bytes), orientation);
    const Picture upright = readNetpbm(fixture(name + "-upright.pgm"));
    Decoded d(bytes);
    ASSERT_TRUE(d.ok);
    // The sizes are asserted, not just expected, because the pixel loop indexes both pictures with
    // the upright size.
    ASSERT_EQ(d.image.width, upright.width);
    ASSERT_EQ(d.image.height, upright.height);
    EXPECT_EQ(d.image.stride, (upright.width + 3) / 4 * 4);
    EXPECT_EQ(d.image.length, d.image.stride * d.image.height);
    EXPECT_EQ(d.image.reserved, 0);
    for (int y = 0; y < upright.height; ++y)
        for (int x = 0; x < upright.width; ++x)
            ASSERT_NEAR(d.at(x, y), upright.at(x, y), 1) << x << "," << y;

    // The header reader reports the size as stored, before any turning, so it stays 8 × 5 even for
    // orientations 5 to 8, which swap the sides.
    const JpegHeaderSize stored = readJpegHeader(bytes.data(), bytes.size());
    EXPECT_EQ(stored.width, 8);
    EXPECT_EQ(stored.height, 5);
}

// Range leaves out its end, so this runs orientations 1 to 8, each with a little-endian and a
// big-endian Exif block.
INSTANTIATE_TEST_SUITE_P(AllEight, JpegOrientation,
                         ::testing::Combine(::testing::Range(1, 9), ::testing::Values("le", "be")));

TEST(JpegLoader, TurnsPixelsToTheirPlaces)
{
    // A 3 × 2 picture with distinct pixels a..f: each orientation as the rule places them.
    const int w = 3, h = 2;
    std::vector<uint8_t> pixels = {10, 60, 110, 160, 210, 250};
    struct Case {
        int orientation;
        int width;
        std::vector<uint8_t> rows;
    };
    // Orientation 6 is a quarter turn clockwise: the stored rows 10 60 110 and 160 210 250 become
    // 160 10, 210 60 and 250 110, so the left column read upwards is the new top row. Orientations
    // 5 to 8 come out 2 wide.
    const std::vector<Case> cases = {
        {1, 3, {10, 60, 110, 160, 210, 250}},
        {2, 3, {110, 60, 10, 250, 210, 160}},
        {3, 3, {250, 210, 160, 110, 60, 10}},
        {4, 3, {160, 210, 250, 10, 60, 110}},
        {5, 2, {10, 160, 60, 210, 110, 250}},
        {6, 2, {160, 10, 210, 60, 250, 110}},
        {7, 2, {250, 110, 210, 60, 160, 10}},
        {8, 2, {110, 250, 60, 210, 10, 160}},
    };
    for (const Case& c : cases) {
        Decoded d(encodeJpeg(w, h, pixels, exifBlock(false, 274, 3, 1, uint16_t(c.orientation))));
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.image.width, c.width) << c.orientation;
        // JPEG is lossy even at quality 100, hence the tolerance of 3. The six values lie at least
        // 40 apart, so a misplaced pixel still fails.
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_NEAR(d.at(int(i) % c.width, int(i) / c.width), c.rows[i], 3)
                << "orientation " << c.orientation << " pixel " << i;
    }
}

TEST(JpegLoader, ExifBlocksThatGiveNoOrientation)
{
    const std::vector<uint8_t> pixels = ramp(8, 8);
    struct Case {
        const char* what;
        std::vector<uint8_t> app1;
        int orientation;
    };
    // Three zero bytes stand between the identifier and the TIFF header, so the header is found
    // only by looking past offset 6.
    std::vector<uint8_t> shifted = exifBlock(true, 274, 3, 1, 6, 3);
    std::vector<uint8_t> farDirectory = exifBlock(false, 274, 3, 1, 6);
    // Each variant spoils one field of a block that would otherwise give 6: here the directory
    // offset, then the entry count (65535, then 0), the length, and the byte-order mark.
    farDirectory[10] = farDirectory[11] = farDirectory[12] = farDirectory[13] = 0xFF;
    std::vector<uint8_t> manyEntries = exifBlock(false, 274, 3, 1, 6);
    manyEntries[14] = manyEntries[15] = 0xFF;
    std::vector<uint8_t> noEntries = exifBlock(false, 274, 3, 1, 6);
    noEntries[14] = noEntries[15] = 0;
    std::vector<uint8_t> shortBlock = exifBlock(false, 274, 3, 1, 6);
    shortBlock.resize(31);
    std::vector<uint8_t> noHeader = exifBlock(false, 274, 3, 1, 6);
    noHeader[6] = 'X';
    // The expected 0 means no orientation was found. The foreign payload is 34 bytes long, so the
    // 32-byte minimum is not what rules it out.
    const std::vector<Case> cases = {
        {"no APP1 marker", {}, 0},
        {"not an Exif block", {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                               11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}, 0},
        {"orientation 9", exifBlock(false, 274, 3, 1, 9), 0},
        {"type 4", exifBlock(false, 274, 4, 1, 6), 0},
        {"count 2", exifBlock(false, 274, 3, 2, 6), 0},
        {"another tag", exifBlock(false, 275, 3, 1, 6), 0},
        {"directory beyond the block", farDirectory, 0},
        {"more entries than the block holds", manyEntries, 0},
        {"no entries", noEntries, 0},
        {"fewer than 32 bytes", shortBlock, 0},
        {"no TIFF header", noHeader, 0},
        {"header found further on", shifted, 6},
        {"big-endian", exifBlock(true, 274, 3, 1, 3), 3},
        {"little-endian", exifBlock(false, 274, 3, 1, 3), 3},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = encodeJpeg(8, 8, pixels, c.app1);
        EXPECT_EQ(orientationOf(bytes), c.orientation) << c.what;
        Decoded d(bytes);
        // A useless Exif block must not cost the user the picture: decoding still succeeds.
        EXPECT_TRUE(d.ok) << c.what;
    }
}

TEST(JpegLoader, TheLastExifBlockCounts)
{
    std::vector<uint8_t> bytes = encodeJpeg(8, 8, ramp(8, 8), exifBlock(false, 274, 3, 1, 6));
    // Put a second APP1 with orientation 3 right after the first one.
    const std::vector<uint8_t> second = exifBlock(true, 274, 3, 1, 3);
    // A marker's length field counts its own two bytes but not the FF E1 before it: 32 bytes of
    // payload give 34, stored as 00 22.
    std::vector<uint8_t> marker = {0xFF, 0xE1, uint8_t((second.size() + 2) >> 8), uint8_t(second.size() + 2)};
    marker.insert(marker.end(), second.begin(), second.end());
    // Walks from marker to marker, starting after the two-byte start-of-image code; each step is
    // the two marker bytes plus the stored length. It relies on the APP1 written above to stop
    // before the compressed data.
    std::size_t at = 2;
    while (!(bytes[at] == 0xFF && bytes[at + 1] == 0xE1))
        at += 2 + (bytes[at + 2] << 8 | bytes[at + 3]);
    at += 2 + (bytes[at + 2] << 8 | bytes[at + 3]);
    bytes.insert(bytes.begin() + long(at), marker.begin(), marker.end());
    EXPECT_EQ(orientationOf(bytes), 3);
}

TEST(JpegLoader, StrideIsTheUprightWidthRoundedUp)
{
    const std::vector<uint8_t> pixels = ramp(101, 50);
    Decoded plain(encodeJpeg(101, 50, pixels));
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.image.width, 101);
    EXPECT_EQ(plain.image.stride, 104);
    EXPECT_EQ(plain.image.height, 50);
    // Orientation 8 swaps the sides, so the stride follows the stored height: (50 + 3) / 4 * 4 =
    // 52, where the unturned width of 101 gives 104.
    Decoded turned(encodeJpeg(101, 50, pixels, exifBlock(false, 274, 3, 1, 8)));
    ASSERT_TRUE(turned.ok);
    EXPECT_EQ(turned.image.width, 50);
    EXPECT_EQ(turned.image.stride, 52);
    EXPECT_EQ(turned.image.height, 101);
    EXPECT_EQ(turned.image.length, 52 * 101);
}

TEST(JpegLoader, BadInputFailsWithoutEndingTheProgram)
{
    const std::vector<uint8_t> good = encodeJpeg(16, 16, ramp(16, 16));
    std::vector<uint8_t> notJpeg(64, 'x');
    // The first 20 bytes, the start-of-image code and the JFIF segment, stay intact, so the file
    // is recognised as a JPEG before it breaks.
    std::vector<uint8_t> garbled = good;
    for (std::size_t i = 20; i < garbled.size(); ++i)
        garbled[i] = uint8_t(i * 31);
    // Claims 65000 × 65000 pixels in its frame header.
    std::vector<uint8_t> huge = good;
    for (std::size_t i = 2; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            // After FF C0 come two length bytes and the precision, then height and width, high
            // byte first: 0xFDE8 is 65000.
            huge[i + 5] = huge[i + 7] = 0xFD;
            huge[i + 6] = huge[i + 8] = 0xE8;
            break;
        }
    for (const std::vector<uint8_t>* bytes : {&notJpeg, &garbled, &huge}) {
        JpegImage image;
        // A non-null dummy, so that the null check below proves a failed decode resets the
        // pointer. It must never be freed.
        image.data = reinterpret_cast<uint8_t*>(1);
        EXPECT_FALSE(decodeJpegMemory(bytes->data(), bytes->size(), &image));
        EXPECT_EQ(image.data, nullptr);
        EXPECT_EQ(image.width, 0);
    }
    JpegImage image;
    EXPECT_FALSE(decodeJpegMemory(good.data(), 0, &image));
    EXPECT_EQ(readJpegHeader(notJpeg.data(), notJpeg.size()).width, 0);
    // The header alone still reads, so the refusal of the huge picture comes from decoding.
    EXPECT_EQ(readJpegHeader(huge.data(), huge.size()).width, 65000);
}

TEST(JpegLoader, ATruncatedFileDecodesAsFarAsItGoes)
{
    const std::vector<uint8_t> pixels = ramp(64, 64);
    std::vector<uint8_t> bytes = encodeJpeg(64, 64, pixels);
    EXPECT_FALSE(Decoded(bytes).image.cut);
    // Half the file keeps the header and the first rows. The picture still has its full size, so
    // only the cut flag tells it from a whole one.
    bytes.resize(bytes.size() / 2);
    Decoded d(bytes);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.image.width, 64);
    EXPECT_EQ(d.image.height, 64);
    EXPECT_NEAR(d.at(0, 0), pixels[0], 3);
    EXPECT_TRUE(d.image.cut);   // said, so that the user can be told
}

TEST(JpegLoader, JfifHeaderTest)
{
    std::vector<uint8_t> bytes = encodeJpeg(8, 8, ramp(8, 8));
    EXPECT_TRUE(isJfifHeader(bytes.data(), bytes.size()));
    // Eleven bytes reach just to the zero that ends the JFIF identifier, and that is still too
    // short.
    EXPECT_FALSE(isJfifHeader(bytes.data(), 11));
    bytes[10] = 'x';
    EXPECT_FALSE(isJfifHeader(bytes.data(), bytes.size()));
    // Restored so that the last check fails on the marker byte alone: E1 is APP1 where JFIF needs
    // APP0, E0.
    bytes[10] = 0;
    bytes[3] = 0xE1;
    EXPECT_FALSE(isJfifHeader(bytes.data(), bytes.size()));
}

} // namespace
