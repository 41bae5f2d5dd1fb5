// Scanned pages through the label bitmap: the components that labelling finds, with their boxes and
// pixel counts, are ImageMagick's 4-connected components of the same 1-bit page.
#include "EngineFixture.h"

#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string kPages = std::string(VT_FIXTURES_DIR) + "/Quenz/pages/";

// The page's rows, 1-bit, leftmost pixel in bit 0, padded to 32 bits; dark pixels are ink.
struct PageRows
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

PageRows ReadPage(const std::string& path)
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
int32_t StaveSizeOf(const std::string& page)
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

using Box = std::tuple<int32_t, int32_t, int32_t, int32_t, int64_t>;  // x, y, w, h, pixels

std::string ImageMagick()
{
    for (const char* tool : {"magick", "convert"})
        if (std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0) return tool;
    return {};
}

// ImageMagick's 4-connected components of the page's ink.
std::vector<Box> ImageMagickComponents(const std::string& tool, const std::string& path)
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

} // namespace

class ScannedPages : public HandwritingEngineTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ScannedPages, ComponentsAreImageMagicksFourConnectedOnes)
{
    const std::string name = GetParam(), path = kPages + name + ".png";
    const std::string tool = ImageMagick();
    if (tool.empty())
    {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "ImageMagick (convert or magick) is needed under CI";
        GTEST_SKIP() << "ImageMagick (convert or magick) is not installed: components not compared";
    }
    const PageRows page = ReadPage(path);
    ASSERT_GT(page.width, 0) << path;
    const int32_t staveSize = StaveSizeOf(name);
    ASSERT_GT(staveSize, 0);

    // As the engine loads a page: one row higher than the image, margin 0.
    auto* bitmap = new TBitmap(page.width, page.height + 1, 32, 0, 300);
    ASSERT_TRUE(bitmap->Load(page.bytes.data(), page.bytes.size()));
    TRegionMap map(bitmap, 0, 0);
    TParseDispatcher dispatcher(&map, staveSize, true);
    std::vector<TFillResult> fills;
    map.componentLog = &fills;
    const int16_t regions = map.LabelComponents();

    std::vector<Box> ours;
    for (const TFillResult& f : fills)
        ours.emplace_back(f.bounds.left, page.height - f.bounds.bottom + 1, f.bounds.Width(), f.bounds.Height(), f.count);
    std::sort(ours.begin(), ours.end());
    const std::vector<Box> theirs = ImageMagickComponents(tool, path);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(size_t(regions), map.GetRegions().size());
    std::cout << name << ": " << fills.size() << " components, " << regions << " regions (stave size " << staveSize
              << ")\n";
    RecordProperty("components", int(fills.size()));
    RecordProperty("regions", regions);
}

// The finder page of note heads adds components that stand free of the staves.
INSTANTIATE_TEST_SUITE_P(Pages, ScannedPages, ::testing::Values("single-300", "piano-300", "heads-300"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });
