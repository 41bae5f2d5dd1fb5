// The reading task's loader: a page stored by the page store comes back as the task's page image
// with its stave table and grey companion; a bad file changes nothing.
#include "../pages/PagesTestSupport.h"

#include "pages/PageDataStore.h"
#include "pages/ScoreHookup.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "reading/task/ReadingScanLoader.h"
#include "reading/task/ReadingTask.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"

#include <cstring>
#include <cstdio>
#include <memory>

namespace {

class ReadingScanLoaderTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        // The base class is set up first and torn down last, so the steps in between run with the
        // scratch library in place.
        ScratchLibrary::SetUp();
        ResetScorePages();
        InstallPageListIntoScore();
        InstallReadingTask();
    }
    void TearDown() override
    {
        // The exchange takes the pointer out and leaves null behind, so the global never points at
        // the freed area.
        SpriteArea* image = CurrentPageImage.exchange(nullptr);
        Block_Free(image);
        Block_Free(GreyImage);
        GreyImage = nullptr;
        ReadingStages() = StandInReadingStages();
        InstallScoreServices(ScoreServices{});
        ResetScorePages();
        ScratchLibrary::TearDown();
    }
    // The small test page (ink on row 1, an edge row, and row 12) stored as page 0 with one stave
    // in its data file; the working image is gone afterwards.
    uint16_t StorePage()
    {
        SpriteArea* image = StoreSmallTestPage();
        OutputPageData.staffTableCount = 1;
        OutputPageData.staves[0] = StaffEntry{};
        // A marker value: a test that finds 777 in its own page data knows that the stave came
        // from the stored data file.
        OutputPageData.staves[0].right = 777;
        EXPECT_TRUE(WritePageData(false));
        // Emptied again after the write, so that a stave count found later cannot come from the
        // output page still in memory.
        OutputPageData.staffTableCount = 0;
        CurrentPageImage = nullptr;
        Block_Free(image);
        return PageStore.records[0].pageId;
    }
    static uint8_t Byte(const ReadingPageImage& image, int32_t row, int32_t byte)
    {
        // A row takes wordsLess1 + 1 words of four bytes. For the 64-pixel page that is 8 bytes,
        // so row 12, byte 4 is at offset 100.
        return reinterpret_cast<const uint8_t*>(image.words.data())[(image.wordsLess1 + 1) * 4 * row + byte];
    }
};

TEST_F(ReadingScanLoaderTest, TheTaskLoadsTheStoredPageWithItsStaves)
{
    const uint16_t id = StorePage();
    // InstallReadingTask in SetUp connected the real loader; the call below goes through the hook,
    // as the task's own does.
    ASSERT_EQ(ReadingStages().loadPageScan, &LoadReadingPageScan);
    const int32_t current = PageStore.CurrentPageIndex;
    ReadingPageImage image;
    std::unique_ptr<PageData> data(new PageData);
    ASSERT_TRUE(ReadingStages().loadPageScan(id, &image, data.get()));
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 16);
    // 64 pixels at one bit each fill two words, stored as 1; with 16 rows that makes the 32 words
    // checked below.
    EXPECT_EQ(image.wordsLess1, 1);
    EXPECT_EQ(image.heightLess1, 15);
    ASSERT_EQ(image.words.size(), 2u * 16u);
    EXPECT_EQ(Byte(image, 12, 4), 0x3C);
    EXPECT_EQ(Byte(image, 1, 1), 0);   // the page's outermost rows are cleared
    EXPECT_TRUE(image.grey.empty());
    EXPECT_EQ(data->imageWidth, 64);
    EXPECT_EQ(data->imageHeight, 16);
    EXPECT_STREQ(data->scanName, "page");
    ASSERT_EQ(data->staffTableCount, 1);
    EXPECT_EQ(data->staves[0].right, 777);
    // The page shown in the scanned-page window is none of the task's business.
    EXPECT_EQ(CurrentPageImage.load(), nullptr);
    EXPECT_EQ(PageStore.CurrentPageIndex, current);
}

TEST_F(ReadingScanLoaderTest, AScanIntoAGivenPageData)
{
    StorePage();
    // Set in the page record only after the page was stored, so the resolution of 240 expected
    // below comes from the record.
    PageStore.records[0].dpi = 240;
    std::unique_ptr<PageData> data(new PageData);
    // The second argument is an index into the page store, not the page id that the task's loader
    // takes; only index 0 is filled here.
    EXPECT_FALSE(LoadScanOfPage(data.get(), 1));     // no such page: nothing changes
    EXPECT_EQ(data->imageBlocks[0], nullptr);
    ASSERT_TRUE(LoadScanOfPage(data.get(), 0));
    ASSERT_NE(data->imageBlocks[0], nullptr);
    EXPECT_EQ(data->imageWidth, 64);
    EXPECT_EQ(data->imageHeight, 16);
    EXPECT_EQ(data->resolution, 240);
    EXPECT_STREQ(data->scanName, "page");
    EXPECT_EQ(data->staves[0].right, 777);
    ASSERT_TRUE(LoadScanOfPage(data.get(), 0));      // the old area is freed, not leaked
    // The test frees the area of the second load itself, before the page data that points to it
    // goes out of scope.
    Block_Free(data->imageBlocks[0]);
}

TEST_F(ReadingScanLoaderTest, APlainScanComesWithAMatchingGreyCompanionOnly)
{
    const uint16_t id = StorePage();
    SpriteArea* image = nullptr;
    // One block serves both the scan and the grey sprites, one after the other. The Sprite calls
    // report failure by returning true, hence ASSERT_FALSE, while Block_Alloc and the loader
    // return true on success.
    ASSERT_TRUE(Block_Alloc(image, 8192));
    image->areaSize = 8192;
    ASSERT_FALSE(Sprite_Create(image, "page", 40, 10, 18));
    // Rows are padded to whole words: 40 one-bit pixels need 5 bytes but take 8, so this is row 4,
    // byte 2, the same byte that is checked after loading.
    SpriteImage(image)[4 * 8 + 2] = 0xF0;
    ASSERT_FALSE(Sprite_SaveBmp(image, U16(InLibrary("Dir0000/Scan0000")).c_str()));
    // Width 40 matches the scan. Width 41 is one pixel too wide, so the grey image is left out but
    // the scan itself must still load.
    for (int32_t width : {40, 41}) {
        SCOPED_TRACE(width);
        ASSERT_FALSE(Sprite_Create(image, "grey", width, 10, 21));
        // At eight bits a pixel the row length comes from SpriteRowBytes, since padding can make a
        // row longer than its width: 41 pixels do not fill whole words.
        std::memset(SpriteImage(image), 0x80, std::size_t(SpriteRowBytes(8, width)) * 10);
        ASSERT_FALSE(Sprite_SaveTiff(image, U16(InLibrary("Dir0000/Scan0000.tif")).c_str()));
        ReadingPageImage page;
        std::unique_ptr<PageData> data(new PageData);
        ASSERT_TRUE(LoadReadingPageScan(id, &page, data.get()));
        EXPECT_EQ(page.width, 40);
        EXPECT_EQ(Byte(page, 4, 2), 0xF0);
        if (width == 40) {
            // Grey takes a byte per pixel: 40 bytes are 10 words, stored as 9, and ten rows make
            // 400 bytes.
            EXPECT_EQ(page.greyWordsLess1, 9);
            ASSERT_EQ(page.grey.size(), 400u);
            EXPECT_EQ(page.grey[5 * 40 + 7], 0x80);
        } else {
            EXPECT_TRUE(page.grey.empty());
        }
    }
    Block_Free(image);
}

TEST_F(ReadingScanLoaderTest, ABadScanFileChangesNothing)
{
    const uint16_t id = StorePage();
    const std::string scan = InLibrary("Dir0000/Scan0000");
    // Read once before the loop, because each case replaces the file; the damaged variants are all
    // copies of these bytes.
    const auto good = FileBytes(scan);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        // Tells a missing file from an empty one, as both have no bytes.
        bool present;
    } cases[] = {
        {"missing", {}, false},
        {"stream cut short", std::vector<unsigned char>(good.begin(), good.end() - 1), true},
        {"length claims more", [&] { auto b = good; b[11] = 0xFF; return b; }(), true},
        {"header only", std::vector<unsigned char>(good.begin(), good.begin() + 15), true},
        {"not an image after all", [&] { auto b = good; b[10] = 1; return b; }(), true},
        {"empty", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case wrote, so that the missing case really finds no file.
        std::remove(scan.c_str());
        if (c.present)
            WriteFileBytes(scan, c.bytes);
        ReadingPageImage image;
        // Values that the stored page could not produce, so even a partial write by a failed load
        // would show.
        image.width = 5, image.wordsLess1 = 0, image.words.assign(3, 7u);
        std::unique_ptr<PageData> data(new PageData);
        data->imageWidth = 11;
        // The intact data file still holds one stave, so a count that stays 2 shows that a failed
        // scan does not bring in the stave table either.
        data->staffTableCount = 2;
        EXPECT_FALSE(LoadReadingPageScan(id, &image, data.get()));
        EXPECT_EQ(image.width, 5);
        EXPECT_EQ(image.words, std::vector<uint32_t>(3, 7u));
        EXPECT_EQ(data->imageWidth, 11);
        EXPECT_EQ(data->staffTableCount, 2);
    }
}

} // namespace
