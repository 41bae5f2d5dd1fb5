// Grey pages made ready for reading: contrast stretch, the adaptive threshold grid, negative and
// landscape pages put right, and the 1-bit copy thresholded cell by cell.
#pragma once

#include "reading/task/PagePreparation.h"

#include <cstdint>

constexpr int ThresholdGridSide = 128;

// Grey thresholds by cell (column c, row r at c * 128 + r); 0 marks an empty cell without ink.
struct ThresholdGrid {
    uint8_t cells[ThresholdGridSide * ThresholdGridSide] = {};
    int32_t columns = 0, rows = 0;
    uint8_t& at(int32_t column, int32_t row) { return cells[column * ThresholdGridSide + row]; }
    uint8_t cellOf(const GreyPageImage& image, int32_t x, int32_t y) const
    {
        const int64_t c = int64_t(x) * columns / image.width, r = int64_t(y) * rows / image.height;
        return cells[c * ThresholdGridSide + r];
    }
};

// The paper level (0 to 255).
int32_t FindWhiteLevel(const GreyPageImage& image);
// Mode 0 is the quick grid; mode 1 adds the refinement along thin lines.
void BuildThresholdGrid(const GreyPageImage& image, ThresholdGrid& grid, int32_t mode);
// Each cell takes the mean of the middle third of the non-empty cells within 3 cells of it.
void SmoothThresholdGrid(ThresholdGrid& grid);

constexpr int32_t GreyPageInverted = 1, GreyPageTurned = 2;
// Stretches, inverts a negative page and turns a landscape one (into a new buffer the caller frees
// with std::free); the flags above, 0 when the turned buffer cannot be allocated.
int32_t NormaliseGreyPage(GreyPageImage& image, ThresholdGrid& grid);
// The 1-bit copy (buffer freed by the caller with std::free); false when it cannot be allocated.
bool BinariseGreyPage(const GreyPageImage& image, GreyPageImage& out, ThresholdGrid& grid, bool renderedPdf);
