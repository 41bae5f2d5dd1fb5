// Loading a stored scan back: both stored forms, the companion image, damaged streams, and the
// page data that comes with the page.
#include "PagesTestSupport.h"
#include "../SanitizerBuild.h"

#include "pages/OutputHousekeeping.h"
#include "pages/PageDataStore.h"
#include "pages/ScanImageStore.h"
#include "pages/ScoreHookup.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"

#include <cstring>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A grey companion the loader refuses is no companion: the page comes without one, as the reading
// task's load of it does, rather than with a block that holds no image.
TEST_F(ScanImageLoadTest, AnUnreadableCompanionImageGivesNone)
{
    StorePage();
    for (const char* bytes : {"not a picture at all", "II*\0"}) {
        WriteFileBytes(InLibrary("Dir0000/Scan0000.tif"), std::vector<unsigned char>(bytes, bytes + std::strlen(bytes)));
        ASSERT_TRUE(LoadScanImage(0, false)) << bytes;
        EXPECT_EQ(GreyImage, nullptr) << bytes;
        SpriteArea* grey = LoadStoredGreyScan(PageStore.records[0].pageId, 64, 16);
        EXPECT_EQ(grey, nullptr) << bytes;
        Block_Free(grey);
    }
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

// The working image knows whose scan it holds: every load and every page stored make it that
// page's, every free makes it no page's, whatever the list's current page says (a quick page turn
// moves that before the scan is loaded).
TEST_F(ScanImageLoadTest, TheWorkingImageKnowsWhosePageItHolds)
{
    StoreSmallTestPage();
    EXPECT_TRUE(WorkingImageIsScanOf(0));
    FreeWorkingImage();
    StoreSmallTestPage();
    ASSERT_EQ(PageStore.PageCount, 2);
    static int32_t one, two;
    one = PageStore.records[0].pageId;
    two = PageStore.records[1].pageId;
    ASSERT_NE(one, two);
    const struct {
        const char* what;
        void (*run)();
        const int32_t* holder;   // null: no page's
    } steps[] = {
        {"the second page stored", [] {}, &two},
        {"the first page loaded", [] { ASSERT_TRUE(LoadScanImage(0, false)); }, &one},
        {"the list on the second, its scan still coming", [] { PageStore.CurrentPageIndex = 1; }, &one},
        {"the second page loaded", [] { ASSERT_TRUE(LoadScanImage(1, false)); }, &two},
        {"the output score cleared", ClearOutputScore, nullptr},
        {"the first page loaded, the list on the second", [] {
             ASSERT_TRUE(LoadScanImage(0, false));
             PageStore.CurrentPageIndex = 1;
         }, &one},
        {"its page deleted, the list on another", [] { DeletePageRecord(0, 0); }, nullptr},
        {"the page left loaded", [] { ASSERT_TRUE(LoadScanImage(0, false)); }, &two},
        {"its stored scan damaged and loaded again", [] {
             TCHAR path[kFilePathUnits];
             PageFilePath(path, PageStore.records[0].pageId, "Scan", "");
             auto bytes = FileBytes(WideToUtf8(path));
             bytes.pop_back();
             WriteFileBytes(WideToUtf8(path), bytes);
             ASSERT_FALSE(LoadScanImage(0, false));
         }, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_EQ(WorkingImagePage(), step.holder ? *step.holder : kNoWorkingImagePage);
        for (int32_t i = 0; i < PageStore.PageCount; ++i)
            EXPECT_EQ(WorkingImageIsScanOf(i), step.holder && PageStore.records[i].pageId == *step.holder)
                << "entry " << i;
    }
}

// A few hundred bytes of stream claiming a page-sized image is damage: it is refused before a block
// of the claimed size is taken, so a capped memory reports no shortage. In a child process, whose
// address space is capped a little above what it uses.
TEST_F(ScanImageLoadTest, ALengthTheStreamCannotFillIsRefusedBeforeAnyBlockIsTaken)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than the cap allows";
    StorePage();
    const auto good = FileBytes(InLibrary("Dir0000/Scan0000"));
    const uint32_t claims[] = {0x10000000, 0x3FFFFFFF, uint32_t((good.size() - 15) / 2 * 255 + 1)};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsigned long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lu", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (64u << 20);
        setrlimit(RLIMIT_AS, &limit);
        int failures = 0;
        for (std::size_t i = 0; i < std::size(claims); ++i) {
            auto bytes = good;
            for (int k = 0; k < 4; ++k)
                bytes[11 + k] = uint8_t(claims[i] >> (8 * k));
            WriteFileBytes(InLibrary("Dir0000/Scan0000"), bytes);
            if (LoadScanImage(0, false) || !alerts.alerts.empty())
                failures |= 1 << i;
            alerts.alerts.clear();
        }
        // The sound file still loads under the same cap.
        WriteFileBytes(InLibrary("Dir0000/Scan0000"), good);
        if (!LoadScanImage(0, false))
            failures |= 1 << 6;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bit i: claim i loaded or reported a shortage; bit 6: the sound file failed";
}
