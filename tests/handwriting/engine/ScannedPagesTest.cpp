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

using scanned::Box;
using scanned::ImageMagick;
using scanned::ImageMagickComponents;

} // namespace

class ScannedPages : public HandwritingEngineTest, public ::testing::WithParamInterface<const char*>
{
};

// Both sides start from the same image file: the engine gets rows that ReadPage thresholds at grey
// 128, while ImageMagick opens the file itself.
TEST_P(ScannedPages, ComponentsAreImageMagicksFourConnectedOnes)
{
    const std::string name = GetParam(), path = scanned::kPages + name + ".png";
    const std::string tool = ImageMagick();
    // Without the tool there is nothing to compare with. The test is skipped, unless CI is exactly
    // "true", where a skip would hide that the comparison never ran.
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
    // The log has to be attached before LabelComponents runs, because the fills compared below are
    // gathered during that call.
    map.componentLog = &fills;
    const int16_t regions = map.LabelComponents();

    std::vector<Box> ours;
    // Map rows count upward and the bitmap is one row higher than the image, so the image row is
    // height + 1 - bottom. On a page 100 high, a component with bottom 101 starts at row 0.
    for (const TFillResult& f : fills)
        ours.emplace_back(f.bounds.left, page.height - f.bounds.bottom + 1, f.bounds.Width(), f.bounds.Height(), f.count);
    // The two tools may list components in different orders; ImageMagickComponents returns its
    // list sorted the same way.
    std::sort(ours.begin(), ours.end());
    const std::vector<Box> theirs = ImageMagickComponents(tool, path);
    // A failed command also yields an empty list, which must not pass as agreement.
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
                             // GoogleTest does not accept hyphens in parameter names, so
                             // "single-300" becomes "single300".
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });
