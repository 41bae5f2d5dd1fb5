/*
 * Takes scanned images through to the page store and checks what each run leaves behind: page
 * records, files, log text, alerts and the counters in calls. A test picks a scan command, gets an
 * image from the SANE test device or a raw transfer file, then hands it to TakeScannedImage or
 * ScanReceived, which store it or refuse it. Previews go through TakePreviewImage instead and need
 * BeginScanBusy first. PageStore, ScanFrame, ScannedViewState and the window hooks are shared
 * globals, so the order of calls within a test matters.
 */
#include "ScanPageFixture.h"

namespace {

using namespace scanfixture;
namespace fs = std::filesystem;

// Adds nothing to the fixture and only gives these tests their own suite name. TEST_F builds a
// fresh object for each test.
class ScannedPageTest : public ScanPageFixture {};

TEST_F(ScannedPageTest, ScanPagesStoresThreePagesThenFinishContinuesReadingOnce)
{
    NEED_TEST_DEVICE();
    SetScanCommand(ScanCommand::ScanPages);
    StartScanning();
    // StartScanning opens the first dialog, and taking a page in opens the next while the run goes
    // on. The count is therefore already page + 1 before each scan: 1, 2, 3.
    for (int page = 0; page < 3; ++page) {
        ASSERT_EQ(calls.dialogs, page + 1);
        SaneImage image;
        ASSERT_TRUE(Scan(image));
        EXPECT_TRUE(TakeScannedImage(image, 50));
    }
    EXPECT_EQ(calls.dialogs, 3);   // "Finish" after the third page opens no dialog
    // One prompt serves the whole run: the three names share its text and differ only in the
    // number at the end.
    EXPECT_EQ(calls.prompts, 1);
    EXPECT_EQ(calls.continued, 1);
    ASSERT_EQ(PageStore.PageCount, 3);
    EXPECT_EQ(Utf8(PageStore.records[0].pageName), "Minuet_ in G_1");
    EXPECT_EQ(Utf8(PageStore.records[1].pageName), "Minuet_ in G_2");
    EXPECT_EQ(Utf8(PageStore.records[2].pageName), "Minuet_ in G_3");
    // Both files of a page are found by its pageId, not by its place in the list, so the id has to
    // be read from the record.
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

// A whole Scan One Page run writes exactly these records: the session, the dialog opened, the
// image area for the scan (width 28 mm and height 17 mm at 50 dpi), the naming.
TEST_F(ScannedPageTest, ScanLogHoldsTheRunsRecordsExactly)
{
    NEED_TEST_DEVICE();
    SetScanCommand(ScanCommand::ScanOnePage);
    StartScanning();
    SaneImage image;
    ASSERT_TRUE(Scan(image));
    // The log text below has these sizes written into it, so a different image stops the test
    // here. 28 mm at 50 dpi is 28 / 25.4 x 50 = 55.1, and 17 mm is 33.5, giving 55 x 33 whole
    // pixels.
    ASSERT_EQ(image.width, 55);
    ASSERT_EQ(image.height, 33);
    ASSERT_TRUE(TakeScannedImage(image, 50));
    const std::string blanks(16, ' ');
    // The comparison is exact, so an added, dropped or reordered record fails it. A row of 55
    // one-bit pixels takes 8 bytes when padded to a multiple of 4, and 8 x 33 rows gives the size
    // of 264.
    EXPECT_EQ(LogText(), "\n*** START OF NEW LOG SESSION ***\n"
                         "twainacquire() -> Open dialog box\n"
                         "twainacquire() -> Function successful\n" +
                             blanks + "() -> openScan.scannedDpi = 50\n" +
                             blanks + "() -> width = 55, depth = 33, bits = 1, bytes = 8, size = 264\n" +
                             blanks + "() -> Initialise sprite area\n" +
                             blanks + "() -> setScannedName\n");
}

TEST_F(ScannedPageTest, StoredPageEqualsScanimagePixelForPixel)
{
    NEED_TEST_DEVICE();
    // The shell only looks the program up and does not run it; a nonzero status skips the test
    // instead of failing it.
    if (system("command -v scanimage >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    SetScanCommand(ScanCommand::ScanOnePage);
    SaneImage image;
    ASSERT_TRUE(Scan(image));
    ASSERT_TRUE(TakeScannedImage(image, 50));
    // The options have to describe the same area that Scan asks for by default, 28 by 17 mm, or
    // the two images could not match pixel for pixel.
    ExpectStoredEqualsScanimage(0, "--mode Gray --depth 1 --resolution 50 -l 2 -t 3 -x 28 -y 17");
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
    // Rescan replaces the page at this index, so it is set to the first page and the second serves
    // as the untouched one.
    PageStore.CurrentPageIndex = 0;   // the page shown in the scanned-page window
    // Clears the counts of the first run, so that the prompts and continued checks below see the
    // rescan alone. It also puts finishAfter back to its default.
    calls = RunCalls{};
    SetScanCommand(ScanCommand::Rescan);
    SaneImage image;
    // A smaller area than the first run's makes the replacement recognisable: 20 mm at 50 dpi is
    // about 39 pixels wide, against 55 for the page that must stay.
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

// The preview: the whole page at the preview resolution shown in the window's preview mode, never
// stored and ending nothing in the run; its frame then limits the next scan, which ends the preview.
TEST_F(ScannedPageTest, PreviewFillsTheWindowAndItsFrameLimitsTheNextScan)
{
    NEED_TEST_DEVICE();
    SetScanCommand(ScanCommand::ScanPages);
    SaneScanner scanner;
    ASSERT_EQ(scanner.Open("test:0"), kSaneGood);
    const int32_t dpi = ScanPreviewResolution(scanner.SmallestResolutionFrom(50));
    ASSERT_EQ(dpi, 50);   // the test device takes any resolution from 1 dpi
    ASSERT_EQ(scanner.SetMode(true), kSaneGood);
    ASSERT_EQ(scanner.SetResolution(dpi), kSaneGood);
    ASSERT_EQ(scanner.SetArea(0, 0, scanner.MaxArea("br-x"), scanner.MaxArea("br-y")), kSaneGood);
    SaneImage preview;
    ASSERT_EQ(scanner.Scan(preview), kSaneGood);
    // The device is closed here because the same scanner object opens it again for the framed
    // scan.
    scanner.Close();

    EXPECT_FALSE(TakePreviewImage(preview, dpi));   // not in the scan-busy state: refused
    BeginScanBusy(false);
    EXPECT_FALSE(ScanMenuItemsEnabled);
    ASSERT_TRUE(TakePreviewImage(preview, dpi));
    EXPECT_TRUE(ScannedViewState.ScannedPreviewMode);
    EXPECT_EQ(OutputPageData.imageWidth, preview.width);
    EXPECT_EQ(OutputPageData.imageHeight, preview.height);
    EXPECT_EQ(PageStore.PageCount, 0);
    EXPECT_EQ(calls.prompts, 0);
    EXPECT_EQ(calls.continued, 0);
    EXPECT_EQ(calls.dialogs, 0);

    // A frame dragged on the preview: 90 x 60 preview pixels from (30, 40).
    ScanFrame = ScanFrameRect{40, 30, 100, 120};
    double area[4];
    // The frame holds top, left, bottom, right, while the area comes out as left, top, right,
    // bottom in millimetres. At 50 dpi the left edge 30 becomes 30 x 25.4 / 50 = 15.24 and the
    // right edge 120 becomes 60.96.
    ASSERT_TRUE(ScanFrameArea(ScanFrame, dpi, area));
    ASSERT_EQ(scanner.Open("test:0"), kSaneGood);
    ASSERT_EQ(scanner.SetMode(true), kSaneGood);
    ASSERT_EQ(scanner.SetResolution(100), kSaneGood);
    ASSERT_EQ(scanner.SetArea(area[0], area[1], area[2], area[3]), kSaneGood);
    SaneImage page;
    ASSERT_EQ(scanner.Scan(page), kSaneGood);
    EXPECT_NEAR(page.width, 180, 2);    // twice the frame at twice the preview's resolution
    EXPECT_NEAR(page.height, 120, 2);
    ASSERT_TRUE(TakeScannedImage(page, 100));
    // Storing the page is what ends the busy state: no EndScanBusy call is made here, yet preview
    // mode is off and the menu items are back.
    EXPECT_FALSE(ScanBusy);
    EXPECT_FALSE(ScannedViewState.ScannedPreviewMode);
    EXPECT_TRUE(ScanMenuItemsEnabled);
    ASSERT_EQ(PageStore.PageCount, 1);
    EXPECT_EQ(calls.prompts, 1);
    ExpectStoredEqualsScanimage(0, ScanimageArea(100, {area[0], area[1], area[2], area[3]}));
}

TEST(ScanFrameArea, FrameInPreviewPixelsBecomesMillimetres)
{
    struct Case {
        // Frames are written top, left, bottom, right, but the expected edges left, top, right,
        // bottom. In the last case left 100 at 50 dpi gives 100 x 25.4 / 50 = 50.8.
        ScanFrameRect frame;
        int32_t dpi;
        bool set;
        double left, top, right, bottom;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 75, false, 0, 0, 0, 0},                // right 0: the whole page
        {{10, 20, 5, 40}, 75, false, 0, 0, 0, 0},             // bottom above top
        {{0, 75, 150, 75}, 75, false, 0, 0, 0, 0},            // right not right of left
        {{0, 0, 150, 75}, 0, false, 0, 0, 0, 0},              // no resolution
        {{75, 0, 150, 75}, 75, true, 0, 25.4, 25.4, 50.8},    // one inch at 75 dpi
        {{50, 100, 250, 300}, 50, true, 50.8, 25.4, 152.4, 127.0},
    };
    for (const Case& c : cases) {
        double area[4] = {-1, -1, -1, -1};
        ASSERT_EQ(ScanFrameArea(c.frame, c.dpi, area), c.set) << c.frame.left << "," << c.dpi;
        if (!c.set)
            continue;
        EXPECT_NEAR(area[0], c.left, 1e-9);
        EXPECT_NEAR(area[1], c.top, 1e-9);
        EXPECT_NEAR(area[2], c.right, 1e-9);
        EXPECT_NEAR(area[3], c.bottom, 1e-9);
    }
    // 75 dpi unless the device's smallest resolution from 50 dpi is lower.
    for (const auto& [smallest, dpi] : {std::pair{0, 75}, {50, 50}, {60, 60}, {75, 75}, {100, 75}, {30, 75}})
        EXPECT_EQ(ScanPreviewResolution(smallest), dpi) << smallest;
}

TEST_F(ScannedPageTest, EndingAPreviewClosesTheWindowOnlyWhenAsked)
{
    int closed = 0;
    // A lambda without captures can still use a static, so this pointer lets the hook reach the
    // local counter. It is assigned separately because a static's initialiser runs only once, even
    // if the test is repeated.
    static int* Closed = nullptr;
    Closed = &closed;
    ScannedWindowHooks.closeWindow = [] { ++*Closed; };
    BeginScanBusy(true);
    EXPECT_EQ(closed, 1);
    BeginScanBusy(true);   // already busy: nothing
    EXPECT_EQ(closed, 1);
    EndScanBusy(false);
    EXPECT_EQ(closed, 1);
    EndScanBusy(true);     // no longer busy: nothing
    EXPECT_EQ(closed, 1);
    BeginScanBusy(false);
    EndScanBusy(true);
    EXPECT_EQ(closed, 2);
    EXPECT_FALSE(ScannedViewState.ScannedPreviewMode);
    // The hook outlives this test while the counter does not, so it must be cleared. The checks
    // above are all EXPECTs, which do not return early, so this line is reached even when one
    // fails.
    ScannedWindowHooks.closeWindow = nullptr;
}

TEST_F(ScannedPageTest, ColourScanIsRefusedAndChangesNoPage)
{
    NEED_TEST_DEVICE();
    SaneScanner scanner;
    ASSERT_EQ(scanner.Open("test:0"), kSaneGood);
    ASSERT_EQ(scanner.SetString("mode", "Color"), kSaneGood);
    ASSERT_EQ(scanner.SetResolution(25), kSaneGood);
    SaneImage image;
    // The colour scan itself succeeds; the refusal comes only when the image is handed over for
    // storing.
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
    // The list is filled with blank records so that the count set next covers no leftover entries.
    // No image is scanned, so the test device is not needed.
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
        // Two rows of 4 bytes each, as 16 pixels need 2 bytes and the row is padded. 0x80 sets
        // pixel 0 and the low bit of 0x01 sets pixel 15; the second row stays blank.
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
    // Nothing in this test writes a transfer file, so the call has to fail with one alert and a
    // log record, leaving the page list empty.
    EXPECT_FALSE(ScanReceived());
    EXPECT_EQ(PageStore.PageCount, 0);
    EXPECT_EQ(alerts.alerts.size(), 1u);
    EXPECT_NE(LogText().find("Could not open Scan.zqxs"), std::string::npos);
}

} // namespace
