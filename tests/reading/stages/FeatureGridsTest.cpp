// Feature grids, their comparisons and the run descriptors, on small drawn windows.
#include "reading/stages/FeatureGrids.h"

#include "platform/MemoryBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// A 1-bit image to draw on pixel by pixel. The members' order matters: bytes is sized from
// rowInfo, which must be initialised before it.
struct Bits {
    int32_t width, height, rowInfo;
    std::vector<uint8_t> bytes;
    Bits(int32_t w, int32_t h, bool ink = false)
        : width(w), height(h), rowInfo((w + 31) / 32 - 1), bytes(size_t(rowInfo + 1) * 4 * size_t(h), ink ? 0xFF : 0) {}
    // Only turns pixels on and does not check the position, so x and y must lie inside the image.
    void set(int32_t x, int32_t y) { bytes[size_t(y) * size_t(rowInfo + 1) * 4 + size_t(x / 8)] |= uint8_t(1u << (x & 7)); }
    // The view borrows the bytes and is valid only as long as this object.
    BitImage view() const { return {bytes.data(), rowInfo, width, height}; }
};

std::vector<uint8_t> SamplingTable()
{
    // 256 window sizes with 64 positions each take 16384 bytes, and 256 with 32 positions take the
    // other 8192. Size 40 puts sample 32 of 64 at 32 * 40 / 64 = 20. The largest entry, 63 * 255 /
    // 64 = 251, still fits into a byte.
    std::vector<uint8_t> t(24576);
    for (int s = 0; s < 256; ++s) {
        for (int k = 0; k < 64; ++k)
            t[size_t(64 * s + k)] = uint8_t(k * s / 64);
        for (int k = 0; k < 32; ++k)
            t[size_t(16384 + 32 * s + k)] = uint8_t(k * s / 32);
    }
    return t;
}

// Two cells share a byte, the even column in the low half, with four bytes to a row after two
// leading bytes. Row 2, column 5 is the high half of byte 2 + 8 + 2 = 12.
int Cell(const uint8_t* grid, int row, int column) { return (grid[2 + 4 * row + column / 2] >> ((column & 1) * 4)) & 15; }

// A template side made from a grid: the mask byte, one byte, the grid's cells.
std::vector<uint8_t> TemplateOf(const uint8_t* grid, int bytes, uint8_t mask)
{
    // The cells keep their offset of 2, so Cell reads a template as it reads a grid.
    std::vector<uint8_t> t(size_t(bytes) + 2);
    std::copy(grid + 2, grid + 2 + bytes, t.begin() + 2);
    t[0] = mask;
    return t;
}

class FeatureGrids : public ::testing::Test {
protected:
    void SetUp() override { SetFeatureSamplingTable(table.data()); }
    // The setter was given a pointer into this fixture's vector, so it is withdrawn before the
    // vector goes away.
    void TearDown() override { SetFeatureSamplingTable(nullptr); }
    std::vector<uint8_t> table = SamplingTable();
};

TEST_F(FeatureGrids, InkFillsEveryCellAndPaperNone)
{
    for (bool ink : {true, false})
        for (int rows : {16, 8, 4}) {
            Bits b(64, 64, ink);
            GridContext ctx;
            uint8_t grid[2 + 64] = {};
            ExtractFeatureGrid(ctx, b.view(), 3, 5, 40, 50, 8, rows, 8, 4, 2, 1, grid);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < 8; ++c)
                    EXPECT_EQ(Cell(grid, r, c), ink ? 15 : 0) << rows << " rows, cell " << r << "," << c;
        }
}

TEST_F(FeatureGrids, OutsideTheImageIsPaperAndLargeWindowsAreComputed)
{
    Bits b(40, 40, true);
    GridContext ctx;
    uint8_t grid[2 + 64] = {};
    // The window covers x from -20 to 19. Cell 0 samples offsets 0 to 3, all left of the image;
    // cell 7 samples offsets 35 to 38, which are x = 15 to 18.
    ExtractFeatureGrid(ctx, b.view(), -20, 0, 40, 40, 8, 16, 8, 4, 2, 1, grid);
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(Cell(grid, r, 0), 0);   // columns left of the image
        EXPECT_EQ(Cell(grid, r, 7), 15);
    }
    // A window of 400 pixels takes the same positions whether or not a table is there.
    Bits big(512, 512);
    // A fixed seed, so every run draws the same image.
    std::mt19937 random(3);
    for (int i = 0; i < 30000; ++i)
        big.set(int32_t(random() % 512), int32_t(random() % 512));
    uint8_t withTable[2 + 64], computed[2 + 64];
    // Both 400 and 300 are beyond the table's largest size of 255, so the positions have to be
    // computed even though a table is set.
    ExtractFeatureGrid(ctx, big.view(), 10, 20, 400, 300, 8, 16, 8, 4, 2, 1, withTable);
    GridContext none;
    none.sampling = nullptr;
    ExtractFeatureGrid(none, big.view(), 10, 20, 400, 300, 8, 16, 8, 4, 2, 1, computed);
    // Compared from byte 2 on, as only the 64 cell bytes belong to the claim and the arrays start
    // uninitialised.
    EXPECT_TRUE(std::equal(withTable + 2, withTable + 66, computed + 2));
}

TEST_F(FeatureGrids, EachCellCountsTheInkOfItsSixteenPoints)
{
    // Seeded ink, windows inside the image and over each of its edges, both grid heights: every
    // cell holds the ink of its 4 x 4 sample points, off the image counting as paper.
    Bits b(70, 90);
    std::mt19937 random(11);
    for (int i = 0; i < 2500; ++i)
        b.set(int32_t(random() % 70), int32_t(random() % 90));
    const BitImage image = b.view();
    GridContext ctx;
    struct Window {
        // In turn: inside the 70 x 90 image, over the left edge, over top and right, over right
        // and bottom, and around the whole image.
        int32_t x, y, width, height;
    } windows[] = {{5, 7, 40, 50}, {-15, 3, 33, 47}, {50, -20, 35, 60}, {45, 60, 40, 45}, {-30, -30, 140, 150}};
    for (const Window& w : windows)
        for (int32_t rows : {8, 16}) {
            uint8_t grid[2 + 64] = {};
            ExtractFeatureGrid(ctx, image, w.x, w.y, w.width, w.height, 8, rows, 8, rows == 16 ? 4 : 8, 2, rows == 16 ? 1 : 2,
                               grid);
            for (int32_t u = 0; u < rows; ++u)
                for (int32_t t = 0; t < 8; ++t) {
                    int32_t n = 0;
                    for (int32_t j = 0; j < 4; ++j)
                        for (int32_t i = 0; i < 4; ++i) {
                            // Each cell always spans four sample rows, so 16 rows need 64
                            // positions and 8 rows need 32. Columns take 32 positions in both
                            // grids.
                            const int32_t py = rows == 16 ? SamplePosition64(ctx, w.height, 4 * u + j)
                                                          : SamplePosition32(ctx, w.height, 4 * u + j);
                            n += image.ink(w.x + SamplePosition32(ctx, w.width, 4 * t + i), w.y + py);
                        }
                    ASSERT_EQ(Cell(grid, u, t), std::min(n, 15)) << w.x << "," << w.y << " rows " << rows << " cell " << u << "," << t;
                }
        }
}

TEST_F(FeatureGrids, WindowsSharingTheirColumnsTakeTheGridsOfTheirOwn)
{
    // Seeded ink; one column set serves several rows and heights in any order (rows counted for
    // one window are reused by the next), then moves to another column and width.
    Bits b(90, 120);
    std::mt19937 random(17);
    for (int i = 0; i < 4000; ++i)
        b.set(int32_t(random() % 90), int32_t(random() % 120));
    const BitImage image = b.view();
    GridContext ctx;
    SharedColumnGrids shared;
    struct Columns {
        // The last entry returns to the first column with another width, so counts kept by column
        // alone would give a wrong grid.
        int32_t x, width;
    } columns[] = {{10, 40}, {-12, 30}, {70, 33}, {10, 43}};
    // These are one row apart, of another height, above the top and past the bottom of the 120
    // rows, and finally back near the first.
    const struct { int32_t y, height; } windows[] = {{5, 50}, {6, 50}, {5, 53}, {-20, 47}, {90, 44}, {4, 50}};
    for (const Columns& c : columns) {
        // Ties the shared grids to one column and width; the calls to Extract that follow vary
        // only the row and height.
        shared.Reset(ctx, image, c.x, c.width);
        for (const auto& w : windows) {
            uint8_t expected[kGrid8x16Bytes] = {}, got[kGrid8x16Bytes] = {};
            // ExtractGrid8x16 has no size parameters and takes the window's size from the context,
            // so both must be set before the call.
            ctx.width = c.width;
            ctx.height = w.height;
            ExtractGrid8x16(ctx, image, c.x, w.y, expected);
            shared.Extract(ctx, w.y, w.height, got);
            ASSERT_TRUE(std::equal(expected + 2, expected + 66, got + 2)) << c.x << " " << c.width << " " << w.y << " " << w.height;
        }
    }
}

TEST_F(FeatureGrids, TheGridComparisonFollowsItsRulesCellByCell)
{
    // The 8 x 16 comparison taken from its rules, row by row with its early end, against seeded
    // grids and templates a few cells apart (around the end's limit) and far apart, every mask.
    auto byRules = [](const uint8_t* grid, const uint8_t* templ) {
        // The mask's upper half lowers the weight e, bit 3 drops column 0 and the low three bits
        // drop columns from the right. 0x30 gives e = 97 with all columns kept; 0x8F keeps none.
        const int32_t m = templ[0], e = 100 - m / 16;
        const int32_t firstKept = (m & 8) ? 1 : 0, lastKept = 7 - (m & 7);
        // 1440 is 12 rows of 8 cells at 15 each. The rows left out are 0, 7, 8 and 15.
        int32_t b = 1440, c = 1440, d = 1440, n = 1440;
        for (int32_t r = 1; r < 15; ++r) {
            if (r == 7 || r == 8)
                continue;
            for (int32_t k = 0; k < 8; ++k) {
                // A dropped cell leaves all four sums equally, so it adds nothing to the penalties
                // tested after the row.
                if (k < firstKept || k > lastKept) {
                    b -= 15, c -= 15, d -= 15, n -= 15;
                    continue;
                }
                const int32_t tv = Cell(templ, r, k), f = Cell(grid, r, k);
                // Where the template is empty, the cell leaves b and n, so only the second ratio
                // can be charged, and only for more than 2 of ink.
                if (tv == 0) {
                    b -= 15, n -= 15;
                    d -= f > 2 ? f : 0;
                    continue;
                }
                // Cells that have ink are allowed more difference than empty ones. A template cell
                // of 12 against 4 differs by 8: that costs d 8 but b nothing.
                const int32_t diff = std::abs(tv - f);
                if (f > 0 ? diff > 6 : diff > 2)
                    d -= diff;
                if (f > 0 ? diff > 8 : diff >= 5)
                    b -= diff;
            }
            // The sum of both penalties, (n - b) + (c - d), tested after each counted row.
            if (n + c - b - d > 287)
                return 0;
        }
        // The mean of two percentages. n is 0 if no kept template cell has ink; c never falls
        // below n, so this one test guards both divisions.
        return n == 0 ? 0 : (e * b / n + e * d / c) >> 1;
    };
    std::mt19937 random(23);
    int32_t ended = 0, scored = 0;
    for (int32_t trial = 0; trial < 3000; ++trial) {
        uint8_t grid[2 + 64], templ[2 + 64];
        for (int32_t i = 2; i < 66; ++i)
            grid[i] = uint8_t(random());
        std::copy(grid, grid + 66, templ);
        // Every third trial makes 64 changes, the others at most 39, which keeps many pairs near
        // the limit.
        const int32_t changed = trial % 3 == 0 ? 64 : int32_t(random() % 40);
        // On odd steps the upper half of the byte is cleared, which makes empty template cells and
        // so reaches that rule as well.
        for (int32_t i = 0; i < changed; ++i)
            templ[2 + random() % 64] = uint8_t(random() & (i % 2 ? 0x0F : 0xFF));
        // 3000 trials pass through all 256 masks more than once.
        templ[0] = uint8_t(trial % 256);
        const int32_t expected = byRules(grid, templ);
        ASSERT_EQ(CompareGrid8x16(grid, templ), expected) << trial;
        (expected == 0 ? ended : scored) += 1;
    }
    // Both outcomes must be frequent, or the agreement above would show little about one of them.
    EXPECT_GT(ended, 300);
    EXPECT_GT(scored, 300);
}

TEST_F(FeatureGrids, ComparisonsOfAGridWithItself)
{
    Bits b(30, 60);
    std::mt19937 random(5);
    for (int i = 0; i < 700; ++i)
        b.set(int32_t(random() % 30), int32_t(random() % 60));
    GridContext ctx;
    uint8_t g16[2 + 64], g8[2 + 32];
    ExtractFeatureGrid(ctx, b.view(), 0, 0, 30, 60, 8, 16, 8, 4, 2, 1, g16);
    ExtractFeatureGrid(ctx, b.view(), 0, 0, 30, 60, 8, 8, 8, 8, 2, 2, g8);
    // Equal grids have no penalties, so only the mask shows: 0x30 takes 3 from both results. 0x8F
    // keeps no column of the 8 x 16 grid, which gives 0, but takes only 8 from the 8 x 8 result,
    // 104 to 96.
    const struct { uint8_t mask; int32_t e16, e8; } cases[] = {{0, 100, 104}, {0x30, 97, 101}, {0x8F, 0, 96}};
    for (const auto& k : cases) {
        EXPECT_EQ(CompareGrid8x16(g16, TemplateOf(g16, 64, k.mask).data()), k.e16) << int(k.mask);
        EXPECT_EQ(CompareGrid8x8(g8, TemplateOf(g8, 32, k.mask).data()), k.e8) << int(k.mask);
    }
}

TEST_F(FeatureGrids, PenaltiesOver287EndTheComparisonWhateverFollows)
{
    // The template's mask byte stays 0, so every column counts.
    uint8_t grid[2 + 64] = {}, templ[2 + 64] = {};
    for (int i = 0; i < 64; ++i)
        grid[2 + i] = templ[2 + i] = 0xFF;
    // Rows 1 and 2 of the grid empty against full cells: 30 per cell, 480 after two rows.
    for (int r = 1; r <= 2; ++r)
        for (int k = 0; k < 4; ++k)
            grid[2 + 4 * r + k] = 0;
    EXPECT_EQ(CompareGrid8x16(grid, templ), 0);
    // One row only (240): no early end.
    for (int k = 0; k < 4; ++k)
        grid[2 + 4 * 2 + k] = 0xFF;
    EXPECT_GT(CompareGrid8x16(grid, templ), 0);
}

TEST_F(FeatureGrids, RunDescriptorOfTheRowExample)
{
    uint8_t cells[64] = {};
    const uint8_t row[8] = {0, 9, 9, 9, 0, 0, 0, 0};
    std::copy(row, row + 8, cells);
    uint8_t out[RunDescriptorCapacity(8, 8)] = {};
    ASSERT_TRUE(EncodeRunDescriptor(cells, 8, 8, -1, out));
    EXPECT_EQ(out[4], 8);
    // The record's own length in bytes: 4 at its head and 4 for each run, 12 for two runs.
    EXPECT_EQ(out[5], 8);
    // The first row's record: two runs.
    EXPECT_EQ(out[8], 4 + 2 * 4);
    // The first byte of each run is 1 for dark and 0 for light.
    const uint8_t runs[8] = {1, 16, 32, 0, 0, 48, 32, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[12 + i], runs[i]) << i;
    // The descriptor begins with its total length, low byte first.
    const uint32_t total = uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
    // Every other row and every column is one light run: a dark first cell of a column differs
    // from both cells below it and is taken as light.
    EXPECT_EQ(total, 8u + 12 + 7 * 8 + 8 * 8);
    EXPECT_EQ(out[8 + 12 + 7 * 8 + 8 + 4], 0);   // column 1's one run: light
    // A grid one cell wide is refused.
    EXPECT_FALSE(EncodeRunDescriptor(cells, 1, 8, -1, out));
}

TEST_F(FeatureGrids, DensityAdjustment)
{
    uint8_t cells[64];
    // Half the cells hold 6 and half 0, so the mean is 3 of 15, which is 20 %.
    for (int i = 0; i < 64; ++i)
        cells[i] = uint8_t(i % 2 ? 6 : 0);   // density 20
    EXPECT_EQ(MeanDensity(cells, 8, 8), 20);
    uint8_t same[64];
    std::copy(cells, cells + 64, same);
    // The target of 24 is only 4 away from 20, so no cell may change.
    NormaliseGridDensity(same, 8, 8, 24);
    EXPECT_TRUE(std::equal(cells, cells + 64, same));   // within 5
    NormaliseGridDensity(same, 8, 8, 40);
    EXPECT_NEAR(MeanDensity(same, 8, 8), 40, 5);
    EXPECT_EQ(same[0], 0);   // paper stays paper
    // Starts from the cells already raised to about 40, so this checks the way down.
    NormaliseGridDensity(same, 8, 8, 10);
    EXPECT_NEAR(MeanDensity(same, 8, 8), 10, 5);
    // Without any ink there is nothing to scale, and the grid must stay empty whatever density is
    // asked for.
    uint8_t zero[64] = {};
    NormaliseGridDensity(zero, 8, 8, 60);
    EXPECT_EQ(MeanDensity(zero, 8, 8), 0);
}

TEST_F(FeatureGrids, ByteGridsAndTemplateGroups)
{
    Bits b(16, 16, true);
    GridContext ctx;
    uint8_t cells[64];
    EXPECT_TRUE(ExtractByteGrid(ctx, b.view(), 0, 0, 16, 16, 8, 8, cells));
    EXPECT_EQ(cells[0], 15);
    Bits paper(16, 16);
    // Returns false when the window has no ink at all.
    EXPECT_FALSE(ExtractByteGrid(ctx, paper.view(), 0, 0, 16, 16, 8, 8, cells));

    // Eight records of 72 bytes: an 8-byte header and 64 bytes of cells. Only the first header is
    // filled in here; the call copies it to the other seven.
    std::vector<uint8_t> group(8 * 72);
    const uint8_t header[8] = {2, 15, 0, 0, 0, 2, 0, 0};
    std::copy(header, header + 8, group.begin());
    BuildTemplateGroup(ctx, paper.view(), 8, 16, 8, 4, 2, 1, group.data());
    for (int g = 0; g < 8; ++g) {
        EXPECT_TRUE(std::equal(header, header + 8, group.begin() + 72 * g)) << g;
        // On an all-paper image the seven records that count ink stay empty, while the eighth
        // comes out full.
        EXPECT_EQ(group[size_t(72 * g + 8 + 20)], g == 7 ? 0xFF : 0) << g;   // the eighth counts paper
    }
}

TEST_F(FeatureGrids, DistortionsMoveThePixels)
{
    uint8_t* source = nullptr;
    uint8_t* scratch = nullptr;
    // 16 rows of 4 bytes hold 32 x 16 pixels. Each operation needs a scratch block of the same
    // size and leaves its result in source.
    ASSERT_TRUE(Block_Alloc(source, 4 * 16));
    ASSERT_TRUE(Block_Alloc(scratch, 4 * 16));
    std::fill(source, source + 64, 0);
    source[4 * 4] = 1u << 4;   // pixel (4, 4)
    ShiftDown(source, scratch, 4, 32, 16);   // (x - 4, y + 2) read: the pixel lands at (8, 2)
    EXPECT_EQ(PixelAt(source, 4, 8, 2, 32, 16, 0), 1);
    EXPECT_EQ(PixelAt(source, 4, 4, 4, 32, 16, 0), 0);
    // Works on the shifted image, so the pixel at (8, 2) spreads to its right and lower
    // neighbours.
    DilateRightDown(source, scratch, 4, 32, 16);
    EXPECT_EQ(PixelAt(source, 4, 9, 2, 32, 16, 0), 1);
    EXPECT_EQ(PixelAt(source, 4, 8, 3, 32, 16, 0), 1);
    // A position outside the image returns the last argument, here 7, which no real pixel could
    // give.
    EXPECT_EQ(PixelAt(source, 4, -1, 0, 32, 16, 7), 7);
    Block_Free(source);
    Block_Free(scratch);
}

}  // namespace
