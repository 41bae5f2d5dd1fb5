// The comparison of an offscreen picture with its committed reference picture.
#pragma once

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// At most `tolerance` pixels may differ by more than a quarter of the grey scale.
inline void ExpectPictureMatches(const QImage& picture, const std::string& reference, int tolerance)
{
    QImage expected(QString::fromStdString(reference));
    ASSERT_FALSE(expected.isNull()) << "no reference " << reference;
    ASSERT_EQ(expected.size(), picture.size()) << reference;
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            differing += std::abs(qGray(expected.pixel(x, y)) - qGray(picture.pixel(x, y))) > 64;
    EXPECT_LE(differing, tolerance) << reference;
}
