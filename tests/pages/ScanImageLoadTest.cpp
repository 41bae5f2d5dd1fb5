// Loading a stored scan back: both stored forms, the companion image, damaged streams, and the
// page data that comes with the page.
#include "PagesTestSupport.h"

#include "pages/PageDataStore.h"
#include "pages/ScanImageStore.h"
#include "pages/ScoreHookup.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"

#include <cstring>

namespace {

class ScanImageLoadTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        ScratchLibrary::SetUp();
        ResetScorePages();
        InstallPageListIntoScore();
        const std::u16string name = u"/music/quartet.tif";
        std::memset(CurrentImagePath, 0, sizeof CurrentImagePath);
        std::copy(name.begin(), name.end(), CurrentImagePath);
    }
    void TearDown() override
    {
        SpriteArea* image = CurrentPageImage.exchange(nullptr);
        Block_Free(image);
        Block_Free(GreyImage);
        InstallScoreServices(ScoreServices{});
        ResetScorePages();
        ScratchLibrary::TearDown();
    }
    // A 1-bit page of 64 x 16 pixels with a few set bytes, stored as page 0.
    std::vector<uint8_t> StorePage()
    {
        SpriteArea* image = StoreSmallTestPage();
        std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(image), reinterpret_cast<uint8_t*>(image) + 188);
        CurrentPageImage = nullptr;
        Block_Free(image);
        return bytes;
    }
};

} // namespace

TEST_F(ScanImageLoadTest, TheCompressedFormComesBackByteForByte)
{
    const auto stored = StorePage();
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(FileBytes(InLibrary("Dir0000/Scan0000")).data()), 10),
              "Compressed");
    PageStore.CurrentPageIndex = -1;
    ASSERT_TRUE(LoadScanImage(0, true));
    SpriteArea* image = CurrentPageImage.load();
    ASSERT_NE(image, nullptr);
    // Every byte but the size word, which claimed the 4,096 bytes of the stored area's block: it
    // comes back as the room this block really has.
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(image) + 4, stored.data() + 4, stored.size() - 4), 0);
    EXPECT_EQ(image->areaSize, 188 + kScanRunRoom);
    EXPECT_STREQ(CurrentImageName, "page");
    EXPECT_EQ(OutputPageData.imageWidth, 64);
    EXPECT_EQ(OutputPageData.imageHeight, 16);
    EXPECT_EQ(OutputPageData.resolution, 300);
    EXPECT_EQ(PageStore.CurrentPageIndex, 0);
    EXPECT_EQ(GreyImage, nullptr);
    EXPECT_EQ(ImagesInFile, 1);
}

TEST_F(ScanImageLoadTest, PageDataOfThePageComesWithIt)
{
    StorePage();
    OutputPageData.staffTableCount = 1;
    OutputPageData.staves[0] = StaffEntry{};
    OutputPageData.staves[0].right = 777;
    ASSERT_TRUE(WritePageData(false));
    OutputPageData.staffTableCount = 0;
    ASSERT_TRUE(LoadScanImage(0, true));
    ASSERT_EQ(OutputPageData.staffTableCount, 1);
    EXPECT_EQ(OutputPageData.staves[0].right, 777);
    EXPECT_EQ(OutputPageData.resolution, 300);   // no score page is shown to take it from
    EXPECT_TRUE(PageHasNoBoxes);
}

TEST_F(ScanImageLoadTest, APlainFileAndTheCompanionImageLoad)
{
    StorePage();
    SpriteArea* image = nullptr;
    ASSERT_TRUE(Block_Alloc(image, 4096));
    image->areaSize = 4096;
    ASSERT_FALSE(Sprite_Create(image, "page", 40, 10, 18));
    SpriteImage(image)[0] = 0xF0;
    std::u16string scan = U16(InLibrary("Dir0000/Scan0000"));
    ASSERT_FALSE(Sprite_SaveBmp(image, scan.c_str()));
    ASSERT_FALSE(Sprite_Create(image, "grey", 40, 10, 21));
    std::u16string tif = U16(InLibrary("Dir0000/Scan0000.tif"));
    ASSERT_FALSE(Sprite_SaveTiff(image, tif.c_str()));
    Block_Free(image);
    ASSERT_TRUE(LoadScanImage(0, false));
    ASSERT_NE(CurrentPageImage.load(), nullptr);
    EXPECT_EQ(OutputPageData.imageWidth, 40);
    EXPECT_EQ(OutputPageData.imageHeight, 10);
    EXPECT_EQ(SpriteImage(CurrentPageImage.load())[0], 0xF0);
    ASSERT_NE(GreyImage, nullptr);
    SpriteInfo info{};
    EXPECT_FALSE(Sprite_ReadInfo(GreyImage, "scanned", &info));
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(WideToUtf8(CurrentImagePath), "quartet.tif");
}

TEST_F(ScanImageLoadTest, DamagedOrMissingFilesLoadNothing)
{
    StorePage();
    const auto good = FileBytes(InLibrary("Dir0000/Scan0000"));
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"stream cut short", std::vector<unsigned char>(good.begin(), good.end() - 1)},
        {"length claims more", [&] { auto b = good; b[11] = 0xFF; return b; }()},
        {"length below the headers", [&] { auto b = good; b[11] = 10, b[12] = 0; return b; }()},
        {"header only", std::vector<unsigned char>(good.begin(), good.begin() + 15)},
        {"not an image after all", [&] { auto b = good; b[10] = 1; return b; }()},
    };
    for (const Case& c : cases) {
        WriteFileBytes(InLibrary("Dir0000/Scan0000"), c.bytes);
        EXPECT_FALSE(LoadScanImage(0, false)) << c.what;
        EXPECT_EQ(CurrentPageImage.load(), nullptr) << c.what;
    }
    std::filesystem::remove(InLibrary("Dir0000/Scan0000"));
    alerts.alerts.clear();
    EXPECT_FALSE(LoadScanImage(0, false));
    EXPECT_EQ(alerts.alerts.size(), 1u);   // the file layer says why
    EXPECT_FALSE(LoadScanImage(5, false));
}
