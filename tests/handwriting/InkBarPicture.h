// A bar's strokes drawn offscreen with its row's staff lines, black on white, one pixel a unit, as
// the engine's bitmap would hold them: the picture tests compare it with a committed one.
#pragma once

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkRaster.h"
#include "handwriting/input/InkRecords.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

inline QImage DrawInkBar(const CInkBar* bar, int32_t row, int32_t width, int32_t height)
{
    InkPlaneBuffer plane;
    int32_t rowBytes = 0;
    if (!adjustInkBitmap(&plane, width, height, 1, &rowBytes))
        return {};
    for (int32_t s = 0; s < staffCountOfRow(row); ++s) {
        const int32_t top = staffTopY(s, row), bottom = staffBottomY(s, row), lines = staffLineCount(s, row);
        for (int32_t l = 0; l < lines; ++l) {
            const int32_t y = top + (bottom - top) * l / (lines - 1);
            rasteriseThickSegment(&plane, 0, true, 0, y, width - 1, y, 1, 0);
        }
    }
    for (const CInkStroke* s = bar->firstStroke; s; s = s->next)
        rasteriseStroke(s, InkPoint{}, &plane, 0, false);
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* bits = inkPlane(&plane, 0) + y * rowBytes;
        uchar* out = image.scanLine(y);
        for (int32_t x = 0; x < width; ++x)
            out[x] = (bits[x / 8] >> (x % 8)) & 1 ? 0 : 255;
    }
    return image;
}


// The picture left beside the test run under its leaf name, to look at, and compared with the one
// committed under tests/handwriting at the path given.
inline void ExpectCommittedPicture(const QImage& image, const std::string& path)
{
    ASSERT_FALSE(image.isNull());
    image.save(QString::fromStdString(path.substr(path.rfind('/') + 1)));
    const std::string reference = std::string(VT_FIXTURES_DIR) + "/../handwriting/" + path;
    QImage want(QString::fromStdString(reference));
    ASSERT_FALSE(want.isNull()) << reference;
    EXPECT_EQ(image, want.convertToFormat(QImage::Format_Grayscale8));
}
