// The page manager's preview picture: a stored page's scan read beside the current page and shrunk
// to the preview's size.
#include "PagesTestSupport.h"

#include "pages/PageDataStore.h"
#include "pages/PageManagerLayout.h"
#include "pages/PagePreview.h"
#include "pages/ScanImageStore.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "score/PageData.h"

#include <algorithm>
#include <iterator>
#include <cstdio>

namespace {

class PagePreviewTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        ScratchLibrary::SetUp();
        ResetPageManagerState();
        // New pages take their names from the image path.
        const char16_t name[] = u"/music/sonata.tif";
        std::fill(std::begin(CurrentImagePath), std::end(CurrentImagePath), TCHAR(0));
        std::copy(std::begin(name), std::end(name), CurrentImagePath);
    }
    void TearDown() override
    {
        ResetPageManagerState();
        SpriteArea* image = CurrentPageImage.exchange(nullptr);
        Block_Free(image);
        ScratchLibrary::TearDown();
    }
    // Stores a white 1-bit page of the size with its left half black (all of it black with
    // `allInk`) as a new page.
    void StorePage(int32_t width, int32_t height, bool allInk = false)
    {
        SpriteArea* image = nullptr;
        const int32_t size = int32_t(SpriteRowBytes(1, width) * height) + SpriteAreaOverhead + 64;
        ASSERT_TRUE(Block_Alloc(image, size));
        image->areaSize = size;
        ASSERT_FALSE(Sprite_Create(image, "page", width, height, 18));
        const int64_t row = SpriteRowBytes(1, width);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < (allInk ? width : width / 2); ++x)
                SpriteImage(image)[y * row + x / 8] |= uint8_t(1u << (x & 7));
        CurrentPageImage = image;
        OutputPageData.resolution = 300;
        ASSERT_TRUE(AddScannedPage(true, false));
        CurrentPageImage = nullptr;
        Block_Free(image);
    }
};

} // namespace

// Each page comes back inside the pane's width and the preview height, proportions kept, a small
// one at its own size; the working image and the current page are not touched.
TEST_F(PagePreviewTest, AStoredPageComesBackAtThePreviewSize)
{
    struct Case {
        int32_t width, height, paneWidth, pictureWidth, pictureHeight;
    };
    const Case cases[] = {
        {800, 1000, 260, 124, 156},   // preview height 156 limits
        {800, 1000, 320, 153, 192},
        {2000, 200, 260, 260, 26},    // a wide strip: the pane's width limits
        {64, 16, 320, 64, 16},        // smaller than the preview: kept
    };
    for (const Case& c : cases)
        StorePage(c.width, c.height);
    SpriteArea* working = nullptr;
    ASSERT_TRUE(Block_Alloc(working, 4096));
    working->areaSize = 4096;
    ASSERT_FALSE(Sprite_Create(working, "current", 32, 8, 18));
    CurrentPageImage = working;
    PageStore.CurrentPageIndex = 3;
    OutputPageData.imageWidth = 32;
    OutputPageData.imageHeight = 8;
    for (int32_t i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        PageManager.width = c.paneWidth;
        LayoutPageManager();
        ASSERT_TRUE(LoadPagePreview(i)) << i;
        EXPECT_EQ(PageManager.previewImageWidth, c.pictureWidth) << i;
        EXPECT_EQ(PageManager.previewImageHeight, c.pictureHeight) << i;
        ASSERT_EQ(PageManager.previewRgb.size(), std::size_t(c.pictureWidth * c.pictureHeight * 3));
        // The left half is ink, the right half paper.
        const std::size_t mid = std::size_t(c.pictureHeight / 2) * c.pictureWidth;
        EXPECT_EQ(PageManager.previewRgb[(mid + 1) * 3], 0) << i;
        EXPECT_EQ(PageManager.previewRgb[(mid + c.pictureWidth - 2) * 3], 255) << i;
        EXPECT_EQ(CurrentPageImage.load(), working);
        EXPECT_EQ(PageStore.CurrentPageIndex, 3);
        EXPECT_EQ(OutputPageData.imageWidth, 32);
        EXPECT_EQ(OutputPageData.imageHeight, 8);
    }
}

// The picture follows the page it shows: another page at the hovered place in the list, or the
// page's scan written again (as a turn or a new scan writes it), makes it again.
TEST_F(PagePreviewTest, ThePictureIsMadeAgainWhenItsPageChanges)
{
    StorePage(64, 16);
    StorePage(64, 16, true);
    const auto rightHalf = [] {
        const std::size_t mid = std::size_t(PageManager.previewImageHeight / 2) * PageManager.previewImageWidth;
        return PageManager.previewRgb.at((mid + PageManager.previewImageWidth - 2) * 3);
    };
    ASSERT_TRUE(LoadPagePreview(0));
    EXPECT_TRUE(PagePreviewShows(0));
    EXPECT_EQ(rightHalf(), 255);
    EXPECT_FALSE(PagePreviewShows(1));
    EXPECT_FALSE(PagePreviewShows(-1));
    EXPECT_FALSE(PagePreviewShows(2));

    // Page 0's scan replaced by one of black paper, written beside it and renamed over it.
    const std::string scan = InLibrary("Dir0000/Scan0000");
    WriteFileBytes(scan + ".new", FileBytes(InLibrary("Dir0000/Scan0001")));
    ASSERT_EQ(std::rename((scan + ".new").c_str(), scan.c_str()), 0);
    EXPECT_FALSE(PagePreviewShows(0));
    ASSERT_TRUE(LoadPagePreview(0));
    EXPECT_TRUE(PagePreviewShows(0));
    EXPECT_EQ(rightHalf(), 0);
    // A scan that cannot be read is not tried again at every drawing.
    std::remove(scan.c_str());
    EXPECT_FALSE(PagePreviewShows(0));
    EXPECT_FALSE(LoadPagePreview(0));
    EXPECT_TRUE(PagePreviewShows(0));
}

// A missing, cut or foreign scan file leaves no picture, not the previous one; nothing is reported.
TEST_F(PagePreviewTest, ABadFileGivesNoPicture)
{
    StorePage(64, 16);
    StorePage(64, 16);
    const std::string scan = InLibrary("Dir0000/Scan0001");
    const std::vector<uint8_t> whole = FileBytes(scan);
    ASSERT_GT(whole.size(), 40u);
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        std::vector<uint8_t>(whole.begin(), whole.begin() + 30),
        [&] { auto b = whole; b[11] = 0xFF; b[12] = 0xFF; return b; }(),
        std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
    };
    for (std::size_t i = 0; i <= bad.size(); ++i) {
        ASSERT_TRUE(LoadPagePreview(0));
        ASSERT_FALSE(PageManager.previewRgb.empty());
        if (i < bad.size()) {
            WriteFileBytes(scan, bad[i]);
        } else {
            std::remove(scan.c_str());
        }
        EXPECT_FALSE(LoadPagePreview(1)) << i;
        EXPECT_TRUE(PageManager.previewRgb.empty()) << i;
        EXPECT_EQ(PageManager.previewImageWidth, 0) << i;
        EXPECT_EQ(PageManager.previewImageHeight, 0) << i;
    }
    EXPECT_FALSE(LoadPagePreview(-1));
    EXPECT_FALSE(LoadPagePreview(2));
    EXPECT_TRUE(alerts.alerts.empty());
}

// The preview carries the staves of its page's data file (the score thumbnail draws them), each
// system's first stave flagged; the current page keeps its own staves, and a page with no data
// file, or one whose scan cannot be read, has none.
TEST_F(PagePreviewTest, ThePreviewCarriesItsPagesStaves)
{
    StorePage(64, 16);
    StorePage(64, 16);
    struct Stave {
        int16_t top, system;
    };
    const Stave staves[] = {{100, 0}, {220, 0}, {400, 1}, {520, 1}, {700, 2}};
    PageStore.CurrentPageIndex = 1;
    OutputPageData.staffTableCount = int32_t(std::size(staves));
    for (std::size_t i = 0; i < std::size(staves); ++i) {
        OutputPageData.staves[i] = StaffEntry{};
        OutputPageData.staves[i].left = 50;
        OutputPageData.staves[i].right = 900;
        OutputPageData.staves[i].top = staves[i].top;
        OutputPageData.staves[i].bottom = int16_t(staves[i].top + 40);
        OutputPageData.staves[i].system = staves[i].system;
    }
    ASSERT_TRUE(WritePageData(false));
    OutputPageData.staffTableCount = 1;
    OutputPageData.staves[0].top = 33;

    ASSERT_TRUE(LoadPagePreview(1));
    EXPECT_EQ(PageManager.previewStaveY, (std::vector<int32_t>{100, 220, 400, 520, 700}));
    EXPECT_EQ(PageManager.previewStaveSystemStart, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(OutputPageData.staffTableCount, 1);
    EXPECT_EQ(OutputPageData.staves[0].top, 33);

    ASSERT_TRUE(LoadPagePreview(0));   // never given staves
    EXPECT_TRUE(PageManager.previewStaveY.empty());
    ASSERT_TRUE(LoadPagePreview(1));
    std::remove(InLibrary("Dir0000/Scan0001").c_str());
    EXPECT_FALSE(LoadPagePreview(1));
    EXPECT_TRUE(PageManager.previewStaveY.empty());
    EXPECT_TRUE(PageManager.previewStaveSystemStart.empty());
    OutputPageData.staffTableCount = 0;
}
