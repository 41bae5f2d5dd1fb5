// Feature grids of 4-bit ink counts over a window of the page image, their comparison with stored
// templates, the byte grids and run descriptors compared with the "Notation" references, and the
// bitmap distortions and template-group builder the data generators use.
#pragma once

#include "text/BitImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The sampling table made at start-up: part 1 (offset 0) holds floor(k x s / 64) at 64 s + k for
// k < 64, part 2 (offset 16,384) floor(k x s / 32) at 32 s + k for k < 32, s = 0-255. Start-up
// hands it over; without it (and for windows over 255 pixels) the values are computed.
constexpr int32_t kSamplingPart2Offset = 16384;
void SetFeatureSamplingTable(const uint8_t* table);
const uint8_t* FeatureSamplingTable();

// The grid state of one reading run: the table and the window the last grid was taken over,
// which the fast forms reuse.
struct GridContext {
    const uint8_t* sampling = FeatureSamplingTable();
    int32_t width = 0, height = 0;
};

// The grids read some million sample positions a page: both are inline.
inline int32_t SamplePosition64(const GridContext& ctx, int32_t size, int32_t k)
{
    if (ctx.sampling && size >= 0 && size <= 255 && k >= 0 && k < 64)
        return ctx.sampling[64 * size + k];
    return int32_t(int64_t(k) * size / 64);
}
int32_t SamplePosition32(const GridContext& ctx, int32_t size, int32_t k);

constexpr int32_t kGrid8x16Bytes = 68;   // buffers: 2 free bytes, 64 bytes of cells, 2 spare
constexpr int32_t kGrid8x8Bytes = 36;

// Fills out + 2 onwards (cell 2k low, 2k + 1 high nibble of byte k); 16 rows take the 8 x 16
// fast form and 8 rows the 8 x 8 one, whatever the other arguments.
void ExtractFeatureGrid(GridContext& ctx, const BitImage& image, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t columns, int32_t rows, int32_t cellWidth,
                        int32_t cellHeight, int32_t stepX, int32_t stepY, uint8_t* out);
void ExtractGrid8x16(const GridContext& ctx, const BitImage& image, int32_t x, int32_t y, uint8_t* out);
void ExtractGrid8x8(const GridContext& ctx, const BitImage& image, int32_t x, int32_t y, uint8_t* out);

// The 8 x 16 grids of windows that share their left edge and width, as ExtractGrid8x16 takes
// them: each image row's ink at the 32 sample columns is counted into its eight cells once, the
// first time a window reads that row, and a window's grid adds up the counts of its 64 rows.
class SharedColumnGrids {
public:
    // Forgets the counts; the next grids are taken at column x over windows width wide.
    void Reset(const GridContext& ctx, const BitImage& image, int32_t x, int32_t width);
    // The grid of the window at row y, height high: the same cells as ExtractGrid8x16.
    void Extract(const GridContext& ctx, int32_t y, int32_t height, uint8_t* out);

private:
    // A row's counts, made the first time a window reads it.
    uint64_t RowCounts(int32_t row)
    {
        if (image_.bits && row >= 0 && row < image_.height && countedIn_[size_t(row)] == generation_)
            return counts_[size_t(row)];
        return CountRow(row);
    }
    uint64_t CountRow(int32_t row);
    BitImage image_;
    int64_t columnByte_[32] = {};
    uint8_t columnMask_[32] = {};
    uint32_t generation_ = 0;
    std::vector<uint32_t> countedIn_;   // the generation each row's counts were made in
    std::vector<uint64_t> counts_;      // eight cells' counts of a row, a byte each
};

// Similarities 0-100 (8 x 8: up to the ceiling + 4); the template pointer is its seventh header
// byte, followed by one byte and the cells.
int32_t CompareGrid8x16(const uint8_t* grid, const uint8_t* templ);
int32_t CompareGrid8x8(const uint8_t* grid, const uint8_t* templ);

// One byte (0-15) per cell; true when the cells sum to more than 7 x columns.
bool ExtractByteGrid(GridContext& ctx, const BitImage& image, int32_t x, int32_t y, int32_t width,
                     int32_t height, int32_t columns, int32_t rows, uint8_t* out);
int32_t MeanDensity(const uint8_t* cells, int32_t columns, int32_t rows);
void NormaliseGridDensity(uint8_t* cells, int32_t columns, int32_t rows, int32_t target);
// The run descriptor of a byte grid of 2-16 cells each way (false for other sizes, nothing
// written); density -1 measures it, any other value first adjusts the grid to it.
bool EncodeRunDescriptor(uint8_t* cells, int32_t columns, int32_t rows, int32_t density, uint8_t* out);
// The descriptor's size in bytes for out buffers: at most this.
constexpr int32_t RunDescriptorCapacity(int32_t columns, int32_t rows)
{
    return 8 + (columns + rows) * (4 + 4 * (columns > rows ? columns : rows));
}

int32_t PixelAt(const uint8_t* image, int64_t rowBytes, int32_t x, int32_t y, int32_t width, int32_t height,
                int32_t outside);

// Distortions of a bitmap held in a memory block: the scratch block (at least as large) receives
// the result over its whole size and the two are swapped, so that source holds the result.
void DilateRightDown(uint8_t*& source, uint8_t*& scratch, int64_t rowBytes, int32_t width, int32_t height);
void ErodeRightDown(uint8_t*& source, uint8_t*& scratch, int64_t rowBytes, int32_t width, int32_t height);
void SlantRows(uint8_t*& source, uint8_t*& scratch, int64_t rowBytes, int32_t width, int32_t height);
void SlantColumnsDown(uint8_t*& source, uint8_t*& scratch, int64_t rowBytes, int32_t width, int32_t height);
void SlantColumnsUp(uint8_t*& source, uint8_t*& scratch, int64_t rowBytes, int32_t width, int32_t height);
void ShiftDown(uint8_t*& source, uint8_t*& scratch, int64_t rowBytes, int32_t width, int32_t height);
void ShiftUp(uint8_t*& source, uint8_t*& scratch, int64_t rowBytes, int32_t width, int32_t height);
void StretchWide(uint8_t*& source, uint8_t*& scratch, int64_t rowBytes, int32_t width, int32_t height);
void SqueezeNarrow(uint8_t*& source, uint8_t*& scratch, int64_t rowBytes, int32_t width, int32_t height);

// Eight entries of (8-byte header, cells) for the window image (width x height): the header found
// at out is copied before each grid; the grids are taken at offsets (0, 0), (-w/16, h/16),
// (-w/16, -h/16), (0, h/8), then (0, -h/8), the eighth counting paper. Points outside the window
// are not counted.
void BuildTemplateGroup(GridContext& ctx, const BitImage& window, int32_t columns, int32_t rows, int32_t cellWidth,
                        int32_t cellHeight, int32_t stepX, int32_t stepY, uint8_t* out);
