// Test pages as the engine reads a scanned page: 1-bit rows, leftmost pixel in bit 0, padded to 32
// bits, dark pixels ink (read with Qt's image reader, as the engine's page tests read them), and the
// stave size their digests record.
#pragma once
#include "engine/LabelBitmap.h"
#include "engine/RegionMap.h"
#include "platform/Sprite.h"
#include "reading/task/PagePixels.h"
#include "reading/task/StaveFinding.h"
#include "reading/task/StaveRecord.h"
#include "reading/task/StaveStrips.h"
#include "score/PageData.h"

#include <memory>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

namespace scanned {

inline const std::string kPages = std::string(VT_FIXTURES_DIR) + "/Quenz/pages/";

struct PageRows
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

// The page the loader holds now (CurrentPageImage) as the engine reads a scanned one, its rows
// padded to 32 bits; empty when none is loaded.
inline PageRows LoadedPageRows()
{
    PageRows rows;
    const PagePixels page = PixelsOf(CurrentPageImage.load());
    if (!page.data) return rows;
    rows.width = page.width, rows.height = page.height;
    const size_t rowBytes = OneBitRowBytes(page.width);
    rows.bytes.assign(rowBytes * size_t(page.height), 0);
    for (int32_t y = 0; y < page.height; ++y)
        for (int32_t x = 0; x < page.width; ++x)
            if (page.bit(x, y)) rows.bytes[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(1u << (x % 8));
    return rows;
}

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

// The page's staves as the program finds them, with the page's size and the staves' line shapes in
// the output page's data; false when the rows are not padded to 32 bits or the search failed.
inline bool FindStaves(const PageRows& page, TStaveRecord* records, int32_t& count)
{
    const size_t rowBytes = OneBitRowBytes(page.width);
    if (rowBytes % 4 != 0) return false;
    OutputPageData.imageWidth = page.width, OutputPageData.imageHeight = page.height;
    count = 0;
    return FindPageStaves(reinterpret_cast<const uint32_t*>(page.bytes.data()), int32_t(rowBytes / 4) - 1,
                          page.height - 1, records, &count, &OutputPageData);
}

// The page as the reading task hands it to this engine: the lines of every found stave removed from
// a copy of its rows (the strip copy of a page read in handwriting mode), so that the symbols on
// them stand alone. The staves and the output page's data are those FindStaves left.
inline PageRows WithoutStaveLines(const PageRows& page, const TStaveRecord* records, int32_t count)
{
    PageRows work = page;
    ReadingPageData.resolution = 300;
    ReadingPageData.imageWidth = page.width, ReadingPageData.imageHeight = page.height;
    // The lines are taken out along the records' own rows: the reading page holds no shapes of
    // these staves, and the shapes an earlier page's read left there are another page's.
    std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
    const int32_t wordsLess1 = int32_t(OneBitRowBytes(page.width) / 4) - 1;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t rows = 0;
        FitStaveAndCopyStrip(reinterpret_cast<const uint32_t*>(page.bytes.data()),
                             reinterpret_cast<uint32_t*>(work.bytes.data()), wordsLess1, nullptr, records, count, i, &rows);
    }
    return work;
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

// An object box of a finder page's object file, as its kind and its image rows and columns.
struct ObjectBox
{
    std::string kind;
    int32_t top, left, bottom, right;  // bottom and right exclusive
};

inline std::vector<ObjectBox> ReadObjects(const std::string& page)
{
    std::vector<ObjectBox> boxes;
    std::ifstream in(kPages + page + ".objects");
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ObjectBox b;
        if (fields >> b.kind >> b.top >> b.left >> b.bottom >> b.right) boxes.push_back(b);
    }
    return boxes;
}

// The median width of the page's stem boxes: the page's vertical stroke thickness; 0 without stems.
inline int32_t MedianStemWidth(const std::vector<ObjectBox>& boxes)
{
    std::vector<int32_t> widths;
    for (const ObjectBox& b : boxes)
        if (b.kind == "stem") widths.push_back(b.right - b.left);
    if (widths.empty()) return 0;
    std::nth_element(widths.begin(), widths.begin() + ptrdiff_t(widths.size() / 2), widths.end());
    return widths[widths.size() / 2];
}

using Box = std::tuple<int32_t, int32_t, int32_t, int32_t, int64_t>;  // x, y, w, h, pixels

// ImageMagick's tool, empty when neither form is installed.
inline std::string ImageMagick()
{
    for (const char* tool : {"magick", "convert"})
        if (std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0) return tool;
    return {};
}

// ImageMagick's 4-connected components of the page's ink.
inline std::vector<Box> ImageMagickComponents(const std::string& tool, const std::string& path)
{
    std::vector<Box> boxes;
    const std::string command = tool + " '" + path +
                                "' -define connected-components:verbose=true -connected-components 4 null: 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return boxes;
    char line[512];
    while (std::fgets(line, sizeof line, pipe))
    {
        int id, w, h, x, y;
        double cx, cy;
        long long area;
        char colour[64];
        if (std::sscanf(line, " %d: %dx%d+%d+%d %lf,%lf %lld %63s", &id, &w, &h, &x, &y, &cx, &cy, &area, colour) != 9)
            continue;
        const std::string c = colour;
        if (c == "gray(0)" || c == "black" || c == "srgb(0,0,0)") boxes.emplace_back(x, y, w, h, area);
    }
    pclose(pipe);
    std::sort(boxes.begin(), boxes.end());
    return boxes;
}

} // namespace scanned
