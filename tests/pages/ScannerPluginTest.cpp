#include "ScanPageFixture.h"

#include "pages/ImageFilePages.h"

#include <cstring>

namespace {

using namespace scanfixture;

class ScannerPluginTest : public ScanPageFixture {};

TEST_F(ScannerPluginTest, LoadingBindsEveryEntryPointAndUnloadingForgetsThem)
{
    if (!SaneTestBackendInstalled())
        GTEST_SKIP() << "SANE's test back-end (libsane1) is not installed";
    ASSERT_TRUE(LoadImageCaptureBundle());
    const ImageCaptureBundleApi& api = ImageCaptureBundle;
    EXPECT_TRUE(api.loaded);
    const void* bound[] = {
        reinterpret_cast<const void*>(api.Initialise), reinterpret_cast<const void*>(api.Finalise),
        reinterpret_cast<const void*>(api.GetScannerList), reinterpret_cast<const void*>(api.GetScannerList1),
        reinterpret_cast<const void*>(api.GetScannerList2), reinterpret_cast<const void*>(api.OpenScanner),
        reinterpret_cast<const void*>(api.GetColourDepthsSupported),
        reinterpret_cast<const void*>(api.GetColourDepthsSupported1),
        reinterpret_cast<const void*>(api.GetResolutionsSupported),
        reinterpret_cast<const void*>(api.GetResolutionsSupported1), reinterpret_cast<const void*>(api.GetPageWidth),
        reinterpret_cast<const void*>(api.GetPageHeight), reinterpret_cast<const void*>(api.HasAutoDocumentFeeder),
        reinterpret_cast<const void*>(api.GetImageBitDepth), reinterpret_cast<const void*>(api.GetImageResolution),
        reinterpret_cast<const void*>(api.PrepareForScan), reinterpret_cast<const void*>(api.PrepareForScanOfRegion),
        reinterpret_cast<const void*>(api.PerformScan), reinterpret_cast<const void*>(api.GetImageLocation),
        reinterpret_cast<const void*>(api.GetImageName)};
    static_assert(sizeof bound / sizeof bound[0] == 20);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_NE(bound[i], nullptr) << ImageCaptureEntryNames[i];
    EXPECT_TRUE(LoadImageCaptureBundle());   // already bound
    UnloadImageCaptureBundle();
    EXPECT_FALSE(ImageCaptureBundle.loaded);
    EXPECT_EQ(ImageCaptureBundle.PerformScan, nullptr);
    EXPECT_FALSE(SaneStarted());
    sane.started = SaneStart();
}

TEST_F(ScannerPluginTest, CapabilitiesOfTheTestDevice)
{
    NEED_TEST_DEVICE();
    ScannerPluginHooks.scannerResolution = [] { return 400; };
    ScannerCapabilities info;
    GetSystemScannerInfo(&info);
    ASSERT_TRUE(info.found);
    EXPECT_TRUE(info.canGrey);
    EXPECT_TRUE(info.canBlackAndWhite);
    ASSERT_EQ(info.resolutionCount, 11);   // it takes every resolution from 1 to 1200 dpi
    for (int32_t i = 0; i < 11; ++i)
        EXPECT_EQ(info.resolutions[i], 100 + 50 * i);
    EXPECT_EQ(info.previewResolution, 50);
    EXPECT_TRUE(info.documentFeeder);
    EXPECT_EQ(info.pageHeight, 0);         // a feeder's pages have no fixed height
    EXPECT_NEAR(info.pageWidth, 200 / 25.4, 0.01);
    EXPECT_EQ(info.resolution, 400);
    EXPECT_EQ(info.pixelType, 1);
    const int32_t cases[][2] = {{300, 300}, {320, 300}, {99, 100}, {1000, 600}, {150, 150}};
    for (const auto& c : cases)
        EXPECT_EQ(LargestResolutionNotAbove(info, c[0]), c[1]) << c[0];
}

TEST_F(ScannerPluginTest, ScannerListSelectsTheSettingOrStoresTheFirst)
{
    NEED_TEST_DEVICE();
    static std::u16string Setting;
    Setting.clear();
    ScannerPluginHooks.selectedScanner = [] { return Setting; };
    ScannerPluginHooks.setSelectedScanner = [](const std::u16string& name) { Setting = name; };
    std::vector<std::u16string> names;
    int32_t selection = -2;
    ASSERT_TRUE(ListPluginScanners(names, selection));
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(selection, 0);
    EXPECT_EQ(Setting, names[0]);
    Setting = names[1];
    ASSERT_TRUE(ListPluginScanners(names, selection));
    EXPECT_EQ(selection, 1);
    EXPECT_EQ(Setting, names[1]);
}

// A framed scan through the plug-in: the file it hands over is loaded, stored as a page equal to
// scanimage's picture of the same area, and the plug-in's file is gone.
TEST_F(ScannerPluginTest, FramedScanIsStoredEqualToScanimage)
{
    NEED_TEST_DEVICE();
    static std::u16string Setting = u"test:1";
    ScannerPluginHooks.selectedScanner = [] { return Setting; };
    calls.answer = u"Plug-in";
    SetScanCommand(ScanCommand::ScanOnePage);
    // 2 x 1 inches from (0.2, 0.3) inch (an image of 1,024 bytes or less counts as none).
    const PluginScanFrame frame{200, 300, 2200, 1300};
    ASSERT_TRUE(ScanWithPlugin(false, 100, frame));
    ASSERT_EQ(PageStore.PageCount, 1);
    EXPECT_EQ(Utf8(PageStore.records[0].pageName), "Plug-in");
    EXPECT_EQ(PageStore.records[0].dpi, 100);
    EXPECT_EQ(calls.continued, 1);
    EXPECT_EQ(ImageCaptureBundle.GetImageBitDepth(), 1);
    EXPECT_EQ(ImageCaptureBundle.GetImageResolution(), 100);
    EXPECT_FALSE(fs::exists(std::string(ImageCaptureBundle.GetImageLocation()) + "/" + ImageCaptureBundle.GetImageName()));
    ExpectStoredEqualsScanimage(0, "-d test:1 --source Flatbed " + ScanimageArea(100, {5.08, 7.62, 55.88, 33.02}));
}

// A document feeder: the pages in it are scanned one after the other without the next-page
// question; the scan that finds it empty asks it.
TEST_F(ScannerPluginTest, FeederPagesAreScannedWithoutAskingUntilItIsEmpty)
{
    NEED_TEST_DEVICE();
    static int Scans = 0;
    Scans = 0;
    ScanRunCalls.showScanDialog = [] {
        ++Seen->dialogs;
        if (++Scans <= 20)   // the own dialog's automatic scan
            ScanWithPlugin(false, 100, PluginScanFrame{0, 0, 1500, 1500});
    };
    static int Asked = 0;
    Asked = 0;
    ScanRunCalls.askScanNextPage = [](int) {
        ++Asked;
        return false;
    };
    SetScanCommand(ScanCommand::ScanPages);
    StartScanning();
    EXPECT_EQ(PageStore.PageCount, 10);   // the test device's feeder holds ten pages
    EXPECT_EQ(Scans, 11);
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(calls.prompts, 1);
    EXPECT_EQ(calls.continued, 1);
    EXPECT_EQ(ScanFeederPending, 0);
    EXPECT_EQ(ScanRun.nextPageCounter, -1);
}

TEST_F(ScannerPluginTest, OwnDialogPreviewThenScanWithinItsFrame)
{
    NEED_TEST_DEVICE();
    SetScanCommand(ScanCommand::ScanOnePage);
    ASSERT_TRUE(PreviewPressedInOwnDialog(false));
    EXPECT_TRUE(ScannedViewState.ScannedPreviewMode);
    EXPECT_EQ(PageStore.PageCount, 0);
    EXPECT_EQ(calls.prompts, 0);
    EXPECT_EQ(OutputPageData.imageWidth, 393);   // 200 mm at 50 dpi
    ScanFrame = ScanFrameRect{50, 25, 100, 125};   // 2 x 1 inches at the preview's 50 dpi
    ASSERT_TRUE(ScanPressedInOwnDialog(false, 120));
    EXPECT_FALSE(ScannedViewState.ScannedPreviewMode);
    ASSERT_EQ(PageStore.PageCount, 1);
    StoredPage page;
    ASSERT_TRUE(ReadStored(0, page));
    EXPECT_NEAR(page.info.width, 200, 2);   // 2 inches at 100 dpi, the largest not above 120
    EXPECT_NEAR(page.info.height, 100, 2);
    CancelPressedInOwnDialog();
}

TEST_F(ScannerPluginTest, InkPercentageCountsGroupsWithAFirstByteSet)
{
    EXPECT_EQ(ScanInkPercentage(), 100);   // no image
    int32_t rowBytes = 0;
    uint8_t* rows = PrepareScanImageArea(64, 4, 300, 1, &rowBytes);   // 8 bytes a row, one group
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(ScanInkPercentage(), 0);
    rows[0] = 1;
    rows[rowBytes * 2 + 1] = 0xFF;   // not the first byte of its group
    EXPECT_EQ(ScanInkPercentage(), 25);
    rows[rowBytes * 3] = 0x80;
    EXPECT_EQ(ScanInkPercentage(), 50);
}

// The scan's area is stored from its header on: a header field left unset stored whatever the
// block held before, and the same scan came out as other bytes.
TEST_F(ScannerPluginTest, TheScanAreaHasItsWholeHeader)
{
    for (int32_t bits : {1, 8}) {
        int32_t rowBytes = 0;
        ASSERT_NE(PrepareScanImageArea(64, 4, 300, bits, &rowBytes), nullptr) << bits;
        EXPECT_EQ(SourceImage->firstOffset, 16) << bits;
        EXPECT_EQ(SourceImage->spriteCount, 1) << bits;
    }
}

} // namespace

namespace {

using namespace scanfixture;

class OwnScanDialogSetUpTest : public ScanPageFixture {};

// The "Scanning interface" setting: 0 scans at once through the plug-in, 2 through TWAIN, any other
// value leaves the dialog to the user.
TEST_F(OwnScanDialogSetUpTest, TheInterfaceSettingChoosesTheRoad)
{
    NEED_TEST_DEVICE();
    static std::u16string Name = u"test:0";
    ScannerPluginHooks.selectedScanner = [] { return Name; };
    SetScanCommand(ScanCommand::ScanOnePage);
    EXPECT_FALSE(OwnScanDialogSetUp(1, false, false));
    EXPECT_EQ(PageStore.PageCount, 0);
    // A small frame keeps the automatic 300 dpi scan quick.
    ScanFrame = ScanFrameRect{0, 0, 50, 50};   // one inch at the preview's 50 dpi
    ASSERT_TRUE(OwnScanDialogSetUp(0, false, false));
    ASSERT_EQ(PageStore.PageCount, 1);
    EXPECT_EQ(PageStore.records[0].dpi, 300);
    SetScanCommand(ScanCommand::ScanOnePage);
    calls.answer = u"Second";
    ASSERT_TRUE(OwnScanDialogSetUp(2, false, false));   // TWAIN at its default 300 dpi
    ASSERT_EQ(PageStore.PageCount, 2);
    EXPECT_EQ(PageStore.records[1].dpi, 300);
    EXPECT_TRUE(alerts.alerts.empty());
}

} // namespace
