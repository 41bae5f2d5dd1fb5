// PackBits rows as a TIFF reader takes them back: each row packed, written as a strip of its own
// and read with libtiff's decoder, gives its bytes again, in no more than the bound's room.
#include "platform/PackBits.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Packs one row and checks the promised bound. The buffer has 16 bytes more than the bound and is
// filled with 0xEE, so a write beyond the returned length shows up as a changed byte.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& row)
{
    std::vector<uint8_t> out(PackBitsRowBound(row.size()) + 16, 0xEE);
    const std::size_t n = PackBitsRow(row.data(), row.size(), out.data());
    EXPECT_LE(n, PackBitsRowBound(row.size()));
    for (std::size_t i = n; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xEE) << "written past the packed bytes at " << i;
    out.resize(n);
    return out;
}

// The packed row through libtiff: a one-row 8-bit image whose strip is the packed bytes.
std::vector<uint8_t> ThroughLibtiff(const std::vector<uint8_t>& packed, std::size_t width)
{
    // The process number keeps test programs running side by side from sharing the file.
    const std::string path = ::testing::TempDir() + "/packbits-" + std::to_string(getpid()) + ".tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    // With one row per strip and one row in all, strip 0 is the whole image.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    // A raw strip is stored as given, without encoding. The compression tag set above is what
    // makes the reader decode these bytes as PackBits.
    EXPECT_GE(TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(packed.data()), tmsize_t(packed.size())), 0);
    // Closing completes the file, so it has to come before the file is opened for reading.
    TIFFClose(tif);
    // The filler differs from a decoded row of other values, so bytes the decoder never wrote make
    // the comparison fail.
    std::vector<uint8_t> row(width, 0x5A);
    tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr);
    if (tif) {
        EXPECT_EQ(TIFFReadEncodedStrip(tif, 0, row.data(), tmsize_t(width)), tmsize_t(width));
        TIFFClose(tif);
    }
    std::remove(path.c_str());
    return row;
}

std::vector<uint8_t> Runs(std::initializer_list<std::pair<int, uint8_t>> runs)
{
    std::vector<uint8_t> row;
    for (const auto& [count, value] : runs)
        row.insert(row.end(), std::size_t(count), value);
    return row;
}

// No two neighbours are equal, so such a row can only be packed as literals.
std::vector<uint8_t> Alternating(int count)
{
    std::vector<uint8_t> row;
    for (int i = 0; i < count; ++i)
        row.push_back(uint8_t(i % 2 ? 40 : 200));
    return row;
}

TEST(PackBits, RowsComeBackThroughLibtiffInTheirPackedSize)
{
    // A run takes 2 bytes, a header and the value; a literal takes a header and its bytes; neither
    // covers more than 128. So 129 equal bytes need a run and a one-byte literal, 2 + 2 = 4. In
    // the page row 1000 is 7 * 128 + 104, which makes 8 runs, and 1480 is 11 * 128 + 72, which
    // makes 12.
    struct Case {
        const char* what;
        std::vector<uint8_t> row;
        std::size_t packed;
    } cases[] = {
        {"one byte", Runs({{1, 7}}), 2},
        {"two equal bytes stay a literal", Runs({{2, 255}}), 3},
        {"three equal bytes are a run", Runs({{3, 255}}), 2},
        {"a run of 128", Runs({{128, 255}}), 2},
        {"a run of 129 leaves one byte", Runs({{129, 255}}), 4},
        {"a run of 130", Runs({{130, 255}}), 4},
        {"a run of 257", Runs({{257, 0}}), 6},
        {"a page row: paper, a line, paper", Runs({{1000, 255}, {3, 0}, {1480, 255}}), 2 * 8 + 2 + 2 * 12},
        {"a literal of 128", Alternating(128), 129},
        {"a literal of 129 takes two headers", Alternating(129), 131},
        {"literal, run, literal", [] {
             // Five bytes, nine equal ones and four more differ where they meet, so the parts stay
             // separate: 6 + 2 + 5 = 13.
             std::vector<uint8_t> r = Alternating(5);
             const std::vector<uint8_t> run = Runs({{9, 17}}), tail = Alternating(4);
             r.insert(r.end(), run.begin(), run.end());
             r.insert(r.end(), tail.begin(), tail.end());
             return r;
         }(), 6 + 2 + 5},
        {"runs of two inside a literal", Runs({{2, 1}, {2, 2}, {2, 3}, {1, 4}}), 8},
        {"eight-byte steps that end one short", Runs({{17, 9}, {1, 8}}), 2 + 2},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> packed = Pack(c.row);
        EXPECT_EQ(packed.size(), c.packed) << c.what;
        EXPECT_EQ(ThroughLibtiff(packed, c.row.size()), c.row) << c.what;
    }
    // An empty row packs to nothing, not even a header; it is not sent through libtiff, where the
    // image would have no width.
    EXPECT_EQ(Pack({}).size(), 0u);
}

TEST(PackBits, SeededRowsOfShortAndLongRunsComeBack)
{
    // The seed is fixed and the numbers are taken with plain remainders, so a failing trial comes
    // back the same on each run.
    std::mt19937 random(20261220);
    for (int trial = 0; trial < 200; ++trial) {
        // Widths from 1 to 700 pass the 128-byte limit of a packet several times.
        const std::size_t width = 1 + random() % 700;
        std::vector<uint8_t> row;
        while (row.size() < width) {
            // Mostly short runs of few values (antialiased edges), now and then a long one.
            const std::size_t run = random() % 8 == 0 ? 1 + random() % 300 : 1 + random() % 4;
            // The last run is cut to end exactly at the width. With only the values 0, 100 and
            // 200, neighbouring runs often match and join into longer ones.
            row.insert(row.end(), std::min(run, width - row.size()), uint8_t(random() % 3 * 100));
        }
        EXPECT_EQ(ThroughLibtiff(Pack(row), width), row) << "trial " << trial << ", width " << width;
    }
}

}  // namespace
