// The refit of a stave the user moved, added or gave a line count in the scanned-page window: its
// lines, curve, ends, thickness, slope and (on request) line count fitted to the ink of the page
// image near where it was put, and its traced shapes rebuilt.
#pragma once

#include <cstdint>

struct PageData;
struct TStaveRecord;

namespace StaveRefit {

// Row of the top-line curve at column x, less y0, plus 1 (x3 greater than x0 expected).
int16_t CurveRowOffset(int32_t x0, int32_t x3, int32_t xm, int32_t y0, int32_t ym, int32_t y3, int32_t x);
// Percentage of the curve's samples (every 64 columns) on dense ink, the curve taken from baseRow.
int32_t CurveInkPercent(const uint8_t* image, int64_t rowBytes, int32_t baseRow, int32_t x0, int32_t x3, int32_t y0,
                        int32_t xm, int32_t ym, int32_t y3, const PageData& data, int32_t* remainder = nullptr);
// Percentage of ink in column x between the top line and the bottom line (every second row).
int32_t ColumnInkPercent(const uint8_t* image, int64_t rowBytes, int32_t x, int32_t x0, int32_t x3, int32_t yTop,
                         int32_t yBottom, int32_t xm, int32_t ym, int32_t y3, const PageData& data,
                         int32_t* remainder = nullptr);
// Offset below top of the line at column x from the stave's traced shapes (rebuilt from the curve
// when they are not valid).
int32_t RecordLineOffsetAt(const TStaveRecord& record, int32_t index, int32_t line, int32_t x, PageData& data);

// Fits the stave in place on the page image the scanned-page window shows (CurrentPageImage);
// detect also finds its line count.
void RefitStave(int16_t* left, int16_t* right, int16_t* top, int16_t* bottom, int16_t* midX, int16_t* midY,
                int16_t* rightY, int16_t* lineCount, int16_t* thickness, int16_t* skew, int16_t* kind, int32_t index,
                bool detect, PageData* data);

}  // namespace StaveRefit

// The scanned-page window's refit hook.
void InstallStaveRefit();
