#include "PagesTestSupport.h"
#include "SaneTestConfig.h"
#include "pages/ImageFilePages.h"
#include "pages/SaneScanner.h"
#include "pages/ScanImageStore.h"
#include "pages/ScanLog.h"
#include "pages/ScanNaming.h"
#include "pages/ScanRun.h"
#include "pages/ScannedPage.h"
#include "pages/ScannedWindow.h"

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct RunCalls {
    int dialogs = 0, prompts = 0, continued = 0;
    int finishAfter = 3;   // pages before the user chooses "Finish"
    std::u16string answer = u"Minuet: in G/1";
};
RunCalls* Seen = nullptr;

std::string Utf8(const TCHAR* text) { return WideToUtf8(text); }

// The stored page image, in a block the caller frees.
struct StoredPage {
    SpriteArea* area = nullptr;
    SpriteInfo info{};
    ~StoredPage()
    {
        if (area)
            Block_Free(area);
    }
};
bool ReadStored(int32_t index, StoredPage& out)
{
    out.area = ReadStoredScan(index);
    return out.area && !Sprite_ReadInfo(out.area, "scanned", &out.info);
}
bool Ink(StoredPage& page, int32_t x, int32_t y)
{
    return (SpriteImage(page.area)[SpriteRowBytes(1, page.info.width) * y + x / 8] >> (x % 8)) & 1;
}

// Scans from SANE's test device into pages of a scratch library: a small area at low resolution.
class ScannedPageTest : public ScratchLibrary {
protected:
    static void SetUpTestSuite() { sane.Start("vt_scanpage"); }
    static void TearDownTestSuite() { sane.Stop(); }
    void SetUp() override
    {
        ScratchLibrary::SetUp();
        ScanRun = ScanRunState{};
        ScanPageNameStem = ScanDefaultStem;
        RescanMode = false;
        Seen = &calls;
        ScanRunCalls.showScanDialog = [] { ++Seen->dialogs; };
        ScanRunCalls.continueReadingRun = [] { ++Seen->continued; };
        ScanRunCalls.askScanNextPage = [](int number) { return number <= Seen->finishAfter; };
        ScanRunCalls.promptPageName = [](const TCHAR*, const TCHAR*) -> const TCHAR* {
            ++Seen->prompts;
            return Seen->answer.c_str();
        };
        log = fs::path(scratch.path()) / "ScanLog.txt";
        SetScanLogPath(log.string());
        ResetScanLogLevels();
    }
    void TearDown() override
    {
        ScanRunCalls = ScanRunHooks{};
        SetScanLogPath("");
        RescanMode = false;
        for (SpriteArea** area : {&SourceImage, &GreyImage})
            if (*area)
                Block_Free(*area);
        SourceImage = GreyImage = nullptr;
        SpriteArea* page = CurrentPageImage.exchange(nullptr);
        if (page)
            Block_Free(page);
        ScratchLibrary::TearDown();
    }
    // One scan of the test device's grid at 50 dpi, 1 bit, over the area in millimetres.
    bool Scan(SaneImage& image, double right = 30, double bottom = 20, bool lineart = true)
    {
        if (!SaneTestBackendInstalled())
            return false;
        SaneScanner scanner;
        return sane.started && scanner.Open("test:0") == kSaneGood &&
               scanner.SetString("test-picture", "Grid") == kSaneGood && scanner.SetMode(lineart) == kSaneGood &&
               scanner.SetResolution(50) == kSaneGood && scanner.SetArea(2, 3, right, bottom) == kSaneGood &&
               scanner.Scan(image) == kSaneGood;
    }
    std::string LogText() const
    {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static inline SaneTestSession sane;
    RunCalls calls;
    fs::path log;
};

#define NEED_TEST_DEVICE()                                                                          \
    if (const char* reason = SaneTestDeviceSkipReason())                                            \
        GTEST_SKIP() << reason;                                                                     \
    ASSERT_TRUE(sane.started)

TEST_F(ScannedPageTest, ScanPagesStoresThreePagesThenFinishContinuesReadingOnce)
{
    NEED_TEST_DEVICE();
    SetScanCommand(ScanCommand::ScanPages);
    StartScanning();
    for (int page = 0; page < 3; ++page) {
        ASSERT_EQ(calls.dialogs, page + 1);
        SaneImage image;
        ASSERT_TRUE(Scan(image));
        EXPECT_TRUE(TakeScannedImage(image, 50));
    }
    EXPECT_EQ(calls.dialogs, 3);   // "Finish" after the third page opens no dialog
    EXPECT_EQ(calls.prompts, 1);
    EXPECT_EQ(calls.continued, 1);
    ASSERT_EQ(PageStore.PageCount, 3);
    EXPECT_EQ(Utf8(PageStore.records[0].pageName), "Minuet_ in G_1");
    EXPECT_EQ(Utf8(PageStore.records[1].pageName), "Minuet_ in G_2");
    EXPECT_EQ(Utf8(PageStore.records[2].pageName), "Minuet_ in G_3");
    for (int i = 0; i < 3; ++i) {
        TCHAR path[kFilePathUnits];
        const uint16_t id = PageStore.records[i].pageId;
        PageFilePath(path, id, "Scan", "");
        EXPECT_TRUE(fs::exists(Utf8(path))) << Utf8(path);
        PageFilePath(path, id, "Data", "");
        EXPECT_TRUE(fs::exists(Utf8(path))) << Utf8(path);
        EXPECT_EQ(PageStore.records[i].dpi, 50);
    }
    EXPECT_NE(LogText().find("setScannedName"), std::string::npos);
}

TEST_F(ScannedPageTest, StoredPageEqualsScanimagePixelForPixel)
{
    NEED_TEST_DEVICE();
    if (system("command -v scanimage >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    SetScanCommand(ScanCommand::ScanOnePage);
    SaneImage image;
    ASSERT_TRUE(Scan(image));
    ASSERT_TRUE(TakeScannedImage(image, 50));
    PnmImage reference;
    ASSERT_TRUE(ScanimageReference("--mode Gray --depth 1 --resolution 50 -l 2 -t 3 -x 28 -y 17", reference));
    StoredPage page;
    ASSERT_TRUE(ReadStored(0, page));
    ASSERT_EQ(page.info.width, reference.width);
    ASSERT_EQ(page.info.height, reference.height);
    const int32_t pbmRow = (reference.width + 7) / 8;
    int32_t inked = 0;
    for (int32_t y = 0; y < reference.height; ++y)
        for (int32_t x = 0; x < reference.width; ++x) {
            const bool black = (reference.data[size_t(pbmRow * y + x / 8)] >> (7 - x % 8)) & 1;
            ASSERT_EQ(Ink(page, x, y), black) << x << "," << y;
            inked += black;
        }
    EXPECT_GT(inked, 0);
    EXPECT_LT(inked, reference.width * reference.height);
}

TEST_F(ScannedPageTest, RescanReplacesTheShownPageAndKeepsItsName)
{
    NEED_TEST_DEVICE();
    calls.finishAfter = 2;
    SetScanCommand(ScanCommand::ScanPages);
    for (int page = 0; page < 2; ++page) {
        SaneImage image;
        ASSERT_TRUE(Scan(image));
        ASSERT_TRUE(TakeScannedImage(image, 50));
    }
    ASSERT_EQ(PageStore.PageCount, 2);
    const std::string name = Utf8(PageStore.records[0].pageName);
    const uint16_t id = PageStore.records[0].pageId;
    PageStore.CurrentPageIndex = 0;   // the page shown in the scanned-page window
    calls = RunCalls{};
    SetScanCommand(ScanCommand::Rescan);
    SaneImage image;
    ASSERT_TRUE(Scan(image, 20, 12));
    ASSERT_TRUE(TakeScannedImage(image, 50));
    EXPECT_EQ(PageStore.PageCount, 2);
    EXPECT_EQ(Utf8(PageStore.records[0].pageName), name);
    EXPECT_EQ(PageStore.records[0].pageId, id);
    EXPECT_EQ(calls.prompts, 0);
    EXPECT_EQ(calls.continued, 1);
    StoredPage replaced, other;
    ASSERT_TRUE(ReadStored(0, replaced));
    ASSERT_TRUE(ReadStored(1, other));
    EXPECT_EQ(replaced.info.width, image.width);
    EXPECT_EQ(replaced.info.height, image.height);
    EXPECT_NE(other.info.width, image.width);
}

TEST_F(ScannedPageTest, ColourScanIsRefusedAndChangesNoPage)
{
    NEED_TEST_DEVICE();
    SaneScanner scanner;
    ASSERT_EQ(scanner.Open("test:0"), kSaneGood);
    ASSERT_EQ(scanner.SetString("mode", "Color"), kSaneGood);
    ASSERT_EQ(scanner.SetResolution(25), kSaneGood);
    SaneImage image;
    ASSERT_EQ(scanner.Scan(image), kSaneGood);
    SetScanCommand(ScanCommand::ScanOnePage);
    EXPECT_FALSE(TakeScannedImage(image, 25));
    EXPECT_EQ(PageStore.PageCount, 0);
    EXPECT_EQ(calls.continued, 0);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, u"There was a problem scanning.");
}

TEST_F(ScannedPageTest, FullPageListOpensNoDialog)
{
    for (int i = 0; i < MaxPages; ++i)
        PageStore.records[i] = CPageRecord{};
    PageStore.PageCount = MaxPages;
    SetScanCommand(ScanCommand::ScanPages);
    StartScanning();
    EXPECT_EQ(calls.dialogs, 0);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_NE(alerts.alerts[0].message.find(u"4096"), std::u16string::npos);
    EXPECT_NE(LogText().find("Maximum scanned images stored (4096)"), std::string::npos);
}

TEST_F(ScannedPageTest, RawScanFileBecomesAPage)
{
    const fs::path transfers = fs::path(libraryPath) / "Transfers";
    fs::create_directories(transfers);
    {
        std::ofstream out(transfers / "Scan.zqxs", std::ios::binary);
        const int32_t header[5] = {1, 16, 2, 300, 0};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        const uint8_t rows[8] = {0x80, 0x01, 0, 0, 0, 0, 0, 0};   // leftmost pixel in the high bit
        out.write(reinterpret_cast<const char*>(rows), sizeof rows);
    }
    SetScanCommand(ScanCommand::ScanOnePage);
    ASSERT_TRUE(ScanReceived());
    ASSERT_EQ(PageStore.PageCount, 1);
    StoredPage page;
    ASSERT_TRUE(ReadStored(0, page));
    EXPECT_EQ(page.info.width, 16);
    EXPECT_EQ(page.info.height, 2);
    EXPECT_TRUE(Ink(page, 0, 0));
    EXPECT_TRUE(Ink(page, 15, 0));
    EXPECT_FALSE(Ink(page, 1, 0));
    EXPECT_FALSE(Ink(page, 0, 1));
    EXPECT_EQ(PageStore.records[0].dpi, 300);
}

TEST_F(ScannedPageTest, MissingRawScanFileIsReported)
{
    EXPECT_FALSE(ScanReceived());
    EXPECT_EQ(PageStore.PageCount, 0);
    EXPECT_EQ(alerts.alerts.size(), 1u);
    EXPECT_NE(LogText().find("Could not open Scan.zqxs"), std::string::npos);
}

} // namespace
