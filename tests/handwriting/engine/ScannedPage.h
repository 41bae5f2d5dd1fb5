// Test pages as the engine reads a scanned page: 1-bit rows, leftmost pixel in bit 0, padded to 32
// bits, dark pixels ink (read with Qt's image reader, as the engine's page tests read them), and the
// stave size their digests record.
#pragma once
#include "engine/LabelBitmap.h"
#include "engine/RegionMap.h"

#include <memory>

#include <QImage>

#include <fstream>
#include <string>
#include <vector>

namespace scanned {

inline const std::string kPages = std::string(VT_FIXTURES_DIR) + "/Quenz/pages/";

struct PageRows
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

inline PageRows ReadPage(const std::string& path)
{
    PageRows page;
    QImage image(QString::fromStdString(path));
    if (image.isNull()) return page;
    image = image.convertToFormat(QImage::Format_Grayscale8);
    page.width = image.width();
    page.height = image.height();
    const size_t rowBytes = OneBitRowBytes(page.width);
    page.bytes.assign(rowBytes * size_t(page.height), 0);
    for (int32_t y = 0; y < page.height; ++y)
    {
        const uchar* row = image.constScanLine(y);
        for (int32_t x = 0; x < page.width; ++x)
            if (row[x] < 128) page.bytes[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(1u << (x % 8));
    }
    return page;
}

// The stave size the page's digest records ("page interline" in thousandths of a pixel).
inline int32_t StaveSizeOf(const std::string& page)
{
    std::ifstream digest(kPages + page + ".digest");
    std::string word;
    while (digest >> word)
        if (word == "interline")
        {
            int32_t thousandths = 0;
            digest >> thousandths;
            return (thousandths + 500) / 1000;
        }
    return 0;
}

// As the engine loads a page: one row higher than the image, margin 0; null when it does not load.
inline std::unique_ptr<TRegionMap> LoadPage(const PageRows& page)
{
    auto* bitmap = new TBitmap(page.width, page.height + 1, 32, 0, 300);
    if (!bitmap->Load(page.bytes.data(), page.bytes.size()))
    {
        delete bitmap;
        return nullptr;
    }
    return std::make_unique<TRegionMap>(bitmap, 0, 0);
}

} // namespace scanned
