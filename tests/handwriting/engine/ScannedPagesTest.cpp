// Scanned pages through the label bitmap: the components that labelling finds, with their boxes and
// pixel counts, are ImageMagick's 4-connected components of the same 1-bit page.
#include "EngineFixture.h"

#include "ScannedPage.h"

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
    const std::string name = GetParam(), path = scanned::kPages + name + ".png";
    const std::string tool = ImageMagick();
    if (tool.empty())
    {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "ImageMagick (convert or magick) is needed under CI";
        GTEST_SKIP() << "ImageMagick (convert or magick) is not installed: components not compared";
    }
    const scanned::PageRows page = scanned::ReadPage(path);
    ASSERT_GT(page.width, 0) << path;
    const int32_t staveSize = scanned::StaveSizeOf(name);
    ASSERT_GT(staveSize, 0);

    auto loaded = scanned::LoadPage(page);
    ASSERT_NE(loaded, nullptr);
    TRegionMap& map = *loaded;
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
