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

// What a grid's cells measured of a page beyond the refinement along thin lines: the refined grid
// of the same page measures the same again, so a page's two grids share it. A cell holds its
// darkest edge (-1 for a cell without ink) and the level below which 40 % of its samples lie.
struct ThresholdCellMeasures {
    bool valid = false;
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, rowBytes = 0, minContrast = 0;
    int16_t dark[ThresholdGridSide * ThresholdGridSide] = {};
    int16_t fortyPercent[ThresholdGridSide * ThresholdGridSide] = {};
    // The histogram of every second pixel of every second row, once the normalisation has kept it.
    bool samplesKept = false;
    int64_t samples[256] = {};
};

// Whether the preparation may take the processor's 32-byte roads where it has them (the default);
// the tests turn them off to check that the plain roads give the same pages.
void AllowWideGreyRoads(bool allow);

// The summed lengths of the runs of ink (darker than its cell's threshold) a quarter of an inch
// long and more along each pair of rows (0 and 1, 2 and 3, ...) and down each pair of columns, ink
// in either line of a pair counting: long runs down the columns tell a page lying on its side.
void MeasureLongInkRuns(const GreyPageImage& image, const ThresholdGrid& grid, int64_t& alongRows,
                        int64_t& downColumns);

// The paper level (0 to 255).
int32_t FindWhiteLevel(const GreyPageImage& image);
// Mode 0 is the quick grid; mode 1 adds the refinement along thin lines. With measures, a quick
// grid keeps its cells' measures there, and a refined grid of the same unchanged page takes them
// from there.
void BuildThresholdGrid(const GreyPageImage& image, ThresholdGrid& grid, int32_t mode,
                        ThresholdCellMeasures* measures = nullptr);
// Each cell takes the mean of the middle third of the non-empty cells within 3 cells of it.
void SmoothThresholdGrid(ThresholdGrid& grid);

constexpr int32_t GreyPageInverted = 1, GreyPageTurned = 2;
// Stretches, inverts a negative page and turns a landscape one (into a new buffer the caller frees
// with std::free); the flags above, 0 when the turned buffer cannot be allocated.
// With measures, the last grid's cell measures are kept there for BinariseGreyPage (none when the
// page is turned).
int32_t NormaliseGreyPage(GreyPageImage& image, ThresholdGrid& grid, ThresholdCellMeasures* measures = nullptr);
// The darkest sampled value of a page whose paper is pure white (at least 80 % of the samples 255),
// or -1 for any other page.
int32_t PureWhitePageDarkest(const GreyPageImage& image, const ThresholdCellMeasures* measures = nullptr);
// The 1-bit copy (buffer freed by the caller with std::free); false when it cannot be allocated.
// A rendered PDF page of pure white paper takes one threshold in every cell, as does any page
// given oneThreshold (above 0).
bool BinariseGreyPage(const GreyPageImage& image, GreyPageImage& out, ThresholdGrid& grid, bool renderedPdf,
                      ThresholdCellMeasures* measures = nullptr, int32_t oneThreshold = 0);
// The same into the caller's rows of bits, rowBytes apart: the first (width + 7) / 8 bytes of each
// are written (bits past the width 0), the rest left as they are.
void BinariseGreyPageInto(const GreyPageImage& image, uint8_t* bits, int64_t rowBytes, ThresholdGrid& grid,
                          bool renderedPdf, ThresholdCellMeasures* measures = nullptr, int32_t oneThreshold = 0);
