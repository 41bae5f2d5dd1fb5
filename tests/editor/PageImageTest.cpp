// Page image rendering: the darkness of output pixels at 1:1, reduced and dimmed, the grey image,
// the shading while a scan is under way, heavy reductions, clips (inverted, outside, clamped), the
// origin written back, the paper texture fixed to the coordinates, the textures the build makes,
// a framed page drawn into an image, and the output page's working image only while it is its scan.
#include "Canvas.h"
#include "editor/PageImage.h"
#include "pages/PageStore.h"
#include "pages/ScanImageStore.h"
#include "platform/Colours.h"
#include "platform/DrawContext.h"
#include "platform/Folders.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "render/OutputImageView.h"
#include "score/PageData.h"
#include "score/ScorePages.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr ColourTriple White = makeRgbColour(255, 255, 255);

// A 1-bit image of w × h pixels, rows padded to 4 bytes, least significant bit first.
struct BitImage {
    int w, h, rowBytes;
    std::vector<std::uint8_t> bits;
    BitImage(int width, int height) : w(width), h(height), rowBytes((width + 31) / 32 * 4), bits(rowBytes * height) {}
    void Set(int x, int y) { bits[y * rowBytes + x / 8] |= std::uint8_t(1 << (x % 8)); }
    PageImageSource Source() const
    {
        PageImageSource s;
        s.bits = bits.data();
        s.bitsRowBytes = rowBytes;
        s.width = w;
        s.height = h;
        return s;
    }
};

// The red byte of the picture's pixel (the tint is white, so red = green = blue = 255 − L + 32).
int Red(const PageImagePicture& p, int x, int y) { return p.rgb[(std::size_t(y) * p.width + x) * 3]; }

struct DarknessCase {
    const char* what;
    int num, den;
    std::vector<std::pair<int, int>> ink;   // set pixels of a 4 × 4 image
    bool dim;
    int expected;   // red of output pixel (0, 0); 255 where the (white) paper shows
};

TEST(PageImage, DarknessByScaleInkAndDimming)
{
    const DarknessCase cases[] = {
        {"1:1 ink: darkest", 1, 1, {{0, 0}}, false, 32},
        {"1:1 paper shows", 1, 1, {{1, 0}}, false, 255},
        {"1:2 one bit of four: 128", 1, 2, {{1, 1}}, false, 255 - 128 + 32},
        {"1:2 two bits: 255", 1, 2, {{0, 0}, {1, 0}}, false, 32},
        {"1:1 dimmed: 106", 1, 1, {{0, 0}}, true, 255 - 106 + 32},
        {"2:1 enlarged: one source pixel", 2, 1, {{0, 0}}, false, 32},
    };
    for (const DarknessCase& c : cases) {
        BitImage image(4, 4);
        for (auto [x, y] : c.ink) image.Set(x, y);
        std::int32_t y0 = 0;
        const PageImageScale scale{c.num, c.num, c.den, c.den};
        const PageImagePicture p = ComposePageImage(image.Source(), 0, y0, scale, nullptr, c.dim, 1, nullptr, White, nullptr);
        ASSERT_TRUE(p.anything) << c.what;
        EXPECT_EQ(Red(p, 0, 0), c.expected) << c.what;
    }
}

TEST(PageImage, TheTintColoursTheInk)
{
    BitImage image(2, 2);
    image.Set(0, 0);
    std::int32_t y0 = 0;
    const PageImagePicture p = ComposePageImage(image.Source(), 0, y0, PageImageScale{}, nullptr, false, 1, nullptr,
                                                makeRgbColour(255, 0, 128), nullptr);
    EXPECT_EQ(p.rgb[0], 32);
    EXPECT_EQ(p.rgb[1], 0);
    EXPECT_EQ(p.rgb[2], 32 * 128 * 257 / 65535);
}

TEST(PageImage, TheGreyImageGivesTheDarkness)
{
    BitImage image(3, 1);
    std::vector<std::uint8_t> grey = {245, 155, 0, 0};   // grey as it looks: 0 black, 255 white
    PageImageSource s = image.Source();
    s.grey = grey.data();
    s.greyRowBytes = 4;
    std::int32_t y0 = 0;
    const PageImagePicture p = ComposePageImage(s, 0, y0, PageImageScale{}, nullptr, false, 1, nullptr, White, nullptr);
    EXPECT_EQ(Red(p, 0, 0), 255 - 32 + 32);    // darkness 2 × 10 = 20, at least 32
    EXPECT_EQ(Red(p, 1, 0), 255 - 200 + 32);   // darkness 2 × 100
    EXPECT_EQ(Red(p, 2, 0), 32);               // black is darkest
}

TEST(PageImage, AGreyTiffShowsAsItLooks)
{
    // A white page with a black bar on its left, loaded as the loaders load a page's grey image.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("vt-greypage-" + std::to_string(::getpid()) + ".tif");
    constexpr int W = 16, H = 4;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, H);
    std::uint8_t row[W];
    for (int x = 0; x < W; ++x) row[x] = x < 4 ? 0 : 255;
    for (int y = 0; y < H; ++y) TIFFWriteScanline(tif, row, static_cast<std::uint32_t>(y), 0);
    TIFFClose(tif);

    const std::u16string wide = Utf8ToWide(path.c_str());
    SpriteArea* area = nullptr;
    const std::int32_t size = SpriteAreaOverhead + W * H + 1024;
    ASSERT_TRUE(Block_Alloc(area, size));
    area->areaSize = size;
    ASSERT_EQ(Sprite_LoadFile(area, wide.c_str(), false), nullptr);
    std::filesystem::remove(path);
    ASSERT_EQ(SpriteModeBits(area->sprite.mode), 8);

    BitImage image(W, H);
    PageImageSource s = image.Source();
    s.grey = SpriteImage(area);
    s.greyRowBytes = (area->sprite.widthWords + 1) * 4;
    std::int32_t y0 = 0;
    const PageImagePicture p = ComposePageImage(s, 0, y0, PageImageScale{}, nullptr, false, 1, nullptr, White, nullptr);
    Block_Free(area);
    ASSERT_TRUE(p.anything);
    EXPECT_EQ(Red(p, 1, 1), 32);    // the bar is ink
    EXPECT_EQ(Red(p, 10, 1), 255);  // the paper stays paper
}

TEST(PageImage, WhileScanningOutsideTheScanAreaIsPale)
{
    BitImage image(8, 1);
    image.Set(1, 0);
    image.Set(6, 0);
    const PageImageScanArea scan{0, 0, 4, 2};   // columns 0 .. 2 and row 0 count as inside
    std::int32_t y0 = 0;
    const PageImagePicture p = ComposePageImage(image.Source(), 0, y0, PageImageScale{}, nullptr, false, 1, nullptr, White, &scan);
    EXPECT_EQ(Red(p, 1, 0), 255 - 255 + 32);                     // inside, ink
    EXPECT_EQ(Red(p, 0, 0), 255 - PageImageGrey(0) + 32);        // inside, paper: the table's 32
    EXPECT_EQ(Red(p, 6, 0), 255 - 128 + 32);                     // outside, ink
    EXPECT_EQ(Red(p, 5, 0), 255 - PageImageGrey(2) + 32);        // outside, paper
    EXPECT_EQ(PageImageGrey(7), 255);
    EXPECT_EQ(PageImageGrey(8), 8);
}

TEST(PageImage, HeavyReductionsAreSampled)
{
    // 1:100: every 12th of 100 columns (8 read) and every 3rd of 100 rows (33 read).
    BitImage image(200, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) image.Set(x, y);
    std::int32_t y0 = 0;
    const PageImagePicture p =
        ComposePageImage(image.Source(), 0, y0, PageImageScale{1, 1, 100, 100}, nullptr, false, 1, nullptr, White, nullptr);
    ASSERT_EQ(p.width, 2);
    ASSERT_EQ(p.height, 2);
    EXPECT_EQ(Red(p, 1, 1), 32);
}

TEST(PageImage, ClipsAndTheOriginWrittenBack)
{
    BitImage image(10, 10);
    image.Set(9, 9);
    // The image spans x 5 .. 15 and y −y0 − H .. −y0 = 20 .. 30.
    std::int32_t y0 = -30;
    PageImageClip inverted{0, 10, -1, 20};
    PageImagePicture p = ComposePageImage(image.Source(), 5, y0, PageImageScale{}, &inverted, false, 1, nullptr, White, nullptr);
    EXPECT_FALSE(p.anything);
    EXPECT_EQ(y0, -30);   // an inverted clip stops at once

    PageImageClip clip{0, 0, 29, 100};
    p = ComposePageImage(image.Source(), 5, y0, PageImageScale{}, &clip, false, 1, nullptr, White, nullptr);
    EXPECT_EQ(y0, 20);
    EXPECT_EQ(clip.left, 5);
    EXPECT_EQ(clip.right, 15);
    EXPECT_EQ(clip.top, 20);
    EXPECT_EQ(clip.bottom, 29);
    ASSERT_TRUE(p.anything);
    EXPECT_EQ(p.left, 5);
    EXPECT_EQ(p.top, 20);
    EXPECT_EQ(p.width, 10);
    EXPECT_EQ(p.height, 9);   // row 9, with the ink, is cut off

    std::int32_t y1 = -30;
    PageImageClip outside{40, 0, 50, 100};
    p = ComposePageImage(image.Source(), 5, y1, PageImageScale{}, &outside, false, 1, nullptr, White, nullptr);
    EXPECT_FALSE(p.anything);
    EXPECT_EQ(p.imageWidth, 10);   // the frame's surround can still be drawn around the image

    // A scale of nothing draws nothing (no division by zero).
    std::int32_t y2 = 0;
    EXPECT_FALSE(ComposePageImage(image.Source(), 0, y2, PageImageScale{1, 1, 0, 1}, nullptr, false, 1, nullptr, White, nullptr).anything);
}

TEST(PageImage, TheTextureStaysWithTheCoordinates)
{
    // A 4 × 4 texture whose red byte is x + 10 y.
    std::vector<std::uint8_t> tex(4 * 4 * 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) tex[(y * 4 + x) * 3] = std::uint8_t(x + 10 * y);
    const RegionTexture t{tex.data(), 12, 4, 4};
    BitImage image(8, 8);
    std::int32_t y0 = -8;
    PageImageClip clip{2, 3, 8, 8};
    const PageImagePicture p = ComposePageImage(image.Source(), 0, y0, PageImageScale{}, &clip, false, 1, &t, White, nullptr);
    ASSERT_TRUE(p.anything);
    // The first tile column begins at −1 − (3 mod 4) and the first row at −1 − (2 mod 4).
    EXPECT_EQ(Red(p, 0, 0), 0 + 10 * 3);
    EXPECT_EQ(Red(p, 1, 0), 1 + 10 * 3);
    EXPECT_EQ(Red(p, 0, 1), 0 + 10 * 0);
    // Negative coordinates tile the same way.
    std::int32_t y1 = 0;
    PageImageClip negative{-8, -8, -4, -4};
    const PageImagePicture q = ComposePageImage(image.Source(), -8, y1, PageImageScale{}, &negative, false, 1, &t, White, nullptr);
    ASSERT_TRUE(q.anything);
    EXPECT_EQ(Red(q, 0, 0), 1 + 10 * 1);   // (−8 + 1) mod 4 = 1
}

class RegionTextures : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFoldersForTests("/tmp/", VT_RESOURCE_DIR);
        SetUpFolders();
    }
    void TearDown() override
    {
        FreeRegionTextures();
        DisplayScale = 1;
        SetProgramFoldersForTests(nullptr, nullptr);
    }
};

TEST_F(RegionTextures, TheBuildsTexturesLoadInRgbOrder)
{
    ASSERT_TRUE(LoadRegionTextures());
    EXPECT_EQ(InputRegionTexture.tileWidth, 128);
    const RegionTexture t = InputRegionTexturePixels();
    ASSERT_NE(t.rgb, nullptr);
    EXPECT_EQ(t.width, 128);
    EXPECT_EQ(t.height, 128);
    // The warm paper: red lies ten above blue in every pixel (the file stores blue first).
    EXPECT_EQ(int(t.rgb[0]) - int(t.rgb[2]), 10);
    EXPECT_NE(ScoreRegionTexture.area, nullptr);

    DisplayScale = 2;
    ASSERT_TRUE(LoadRegionTextures());
    EXPECT_EQ(InputRegionTexture.tileWidth, 256);
    EXPECT_EQ(InputRegionTexturePixels().width, 256);
    FreeRegionTextures();
    EXPECT_EQ(InputRegionTexture.area, nullptr);
}

TEST_F(RegionTextures, AMissingTextureIsAFailure)
{
    SetProgramFoldersForTests("/tmp/", "/nonexistent-resources");
    SetUpFolders();
    EXPECT_FALSE(LoadRegionTextures());
    EXPECT_EQ(InputRegionTexture.area, nullptr);
}

TEST(PageImageDrawing, AFramedPageIsDrawnIntoThePort)
{
    Wimp_SetUpColourTable();
    WimpColourTable[12] = White;
    BitImage image(40, 30);
    for (int x = 0; x < 40; ++x) image.Set(x, 10);   // a line across row 10
    auto page = std::make_unique<PageData>();
    const std::int32_t size = SpriteAreaOverhead + image.rowBytes * image.h;
    void* block = nullptr;
    ASSERT_TRUE(Block_Alloc(block, size));
    auto* area = static_cast<SpriteArea*>(block);
    area->areaSize = size;
    ASSERT_EQ(Sprite_Create(area, "scanned", image.w, image.h, SpriteMode1Bit), nullptr);
    std::memcpy(SpriteImage(area), image.bits.data(), image.bits.size());
    page->imageBlocks[0] = area;

    Canvas canvas(100, 80);
    CurrentDrawContext = canvas.context;
    std::int32_t origin[2] = {20, -(10 + 30)};   // the image's top at y 10
    const std::int32_t scale[4] = {1, 1, 1, 1};
    RenderPageImage(page.get(), origin, scale, canvas.context, nullptr, true, false, 1);
    canvas.Finish();
    CurrentDrawContext = nullptr;
    EXPECT_EQ(origin[1], 10);
    EXPECT_TRUE(canvas.Inked(30, 20));     // the line, row 10 of the image
    EXPECT_TRUE(canvas.Blank(30, 25));     // the page
    EXPECT_FALSE(canvas.Blank(5, 5));      // the surround
    Block_Free(block);

    // A page without an image draws nothing.
    auto bare = std::make_unique<PageData>();
    Canvas empty(20, 20);
    std::int32_t o[2] = {0, 0};
    RenderPageImage(bare.get(), o, scale, empty.context, nullptr, true, false, 1);
    empty.Finish();
    EXPECT_TRUE(empty.Blank(10, 10));
    EXPECT_EQ(o[1], 0);
}

// The output page draws the working image behind it, in the strip and in the detail window only
// while the image is the scan of the page it was read from, whatever the page list's current page
// is: a quick page turn moves that at once and loads the scan a little later, a read moves it with
// another page's scan still in.
TEST(PageImageDrawing, TheOutputPageShowsTheWorkingImageOnlyWhenItIsItsOwnScan)
{
    struct Case {
        const char* what;
        std::int32_t scorePage, listCurrent, holder;   // holder: the list entry whose scan it is, -1 none
        bool image, shown;
    } cases[] = {
        {"its own scan in", 2, 1, 1, true, true},
        {"turned to, the scan of the page left still in", 2, 1, 0, true, false},
        {"turned back, the scan of the page left still in", 1, 0, 1, true, false},
        {"its own scan in, the list on another page", 1, 1, 0, true, true},
        {"a page being taken in, no page's scan yet", 2, 1, -1, true, false},
        {"no working image", 2, 1, 1, false, false},
    };
    InstallOutputPageImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetPageStore();
        ResetScorePages();
        PageStore.PageCount = ScorePageCount = 2;
        for (std::int32_t i = 0; i < 2; ++i) {
            PageStore.records[i] = CPageRecord{};
            PageStore.records[i].pageId = static_cast<std::uint16_t>(7 + i);
            PageStore.records[i].pageKey = 500 + 100 * i;
            ScorePageTable[i] = ScorePageEntry{static_cast<std::uint16_t>(i), 300, 500 + 100 * i};
        }
        CurrentScorePage = c.scorePage;
        PageStore.CurrentPageIndex = c.listCurrent;
        SpriteArea* area = nullptr;
        if (c.image) {
            ASSERT_TRUE(Block_Alloc(area, 1024));
            area->areaSize = 1024;
            ASSERT_EQ(Sprite_Create(area, "scanned", 32, 8, SpriteMode1Bit), nullptr);
        }
        SetWorkingImage(area, c.holder >= 0 ? PageStore.records[c.holder].pageId : kNoWorkingImagePage);
        OutputPageImage image;
        EXPECT_EQ(OutputImageViewHooks.pageImage(&image), c.shown);
        EXPECT_EQ(PageImageSize(&OutputPageData, nullptr, nullptr), c.shown);
        FreeWorkingImage();
    }
    ResetScorePages();
    ResetPageStore();
    ResetOutputImageView();
}

} // namespace
