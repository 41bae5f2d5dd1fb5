#include "../pages/PagesTestSupport.h"
#include "../pages/SaneTestConfig.h"
#include "../SanitizerBuild.h"
#include "DesktopTestSupport.h"
#include "app/ScannedWindowHookup.h"
#include "app/Settings.h"
#include "desktop/ScanDialog.h"
#include "desktop/ScannedWindowController.h"
#include "pages/ImageFilePages.h"
#include "pages/PageManagerModel.h"
#include "pages/ScanBusy.h"
#include "pages/ScanFrame.h"
#include "pages/ScanRun.h"
#include "pages/ScannedWindow.h"
#include "platform/Colours.h"
#include "platform/Messages.h"
#include "score/PageData.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The worker's answer arrives as a queued call once SANE is done: events run, with short pauses,
// until it has (at most about 10 s on a very slow machine).
bool WaitForWorker(const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000 && !condition(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(10000);
    }
    return condition();
}

const char* ScanDialogSkipReason()
{
    if (!SaneTestBackendInstalled())
        return "SANE's test back-end (libsane1) is not installed";
    // A scan cancelled on the worker makes the test back-end end its reader thread by
    // cancelling it, which can leave the sanitizer's allocator locked at the program's end.
    if (kAddressSanitizer)
        return "the scan dialog's worker runs only in builds without the address sanitizer";
    return nullptr;
}

// The images a scan leaves behind.
void FreeScanImages()
{
    for (SpriteArea** area : {&SourceImage, &GreyImage})
        if (*area)
            Block_Free(*area);
    SourceImage = GreyImage = nullptr;
    if (SpriteArea* page = CurrentPageImage.exchange(nullptr))
        Block_Free(page);
}

// The application, and SANE restarted over a configuration naming only the test back-end. SANE
// keeps the configuration folders it first read for the life of the process, so every test of the
// program uses the same folder.
fs::path StartDialogSane()
{
    TestApplication();
    SaneStop();
    return UseSaneTestConfig("vt_scandlg");
}

class ScanDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* reason = ScanDialogSkipReason())
            GTEST_SKIP() << reason;
        folder = StartDialogSane();
    }
    void TearDown() override
    {
        SaneStop();
        if (!folder.empty())
            fs::remove_all(folder);
    }
    fs::path folder;
};

TEST_F(ScanDialogTest, ListsTheTestDeviceAndScansOnAWorker)
{
    ScanDialog dialog;
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy() && dialog.devices->count() > 0; }));
    EXPECT_TRUE(dialog.devices->currentData().toString().startsWith("test:"));
    EXPECT_TRUE(dialog.scanButton->isEnabled());
    int status = -1;
    SaneImage image;
    dialog.onScanned = [&](int s, const SaneImage& i) { status = s; image = i; };
    dialog.mode->setCurrentIndex(0);
    dialog.setArea(0, 0, 20, 10);
    dialog.scanButton->click();
    EXPECT_TRUE(dialog.cancelButton->isEnabled());
    ASSERT_TRUE(WaitForWorker([&] { return status != -1; }));
    EXPECT_EQ(status, kSaneGood);
    EXPECT_EQ(image.depth, 1);
    // 20 x 10 mm at the chosen resolution.
    const int dpi = dialog.resolution->currentData().toInt();
    EXPECT_NEAR(image.width, 20 / 25.4 * dpi, 2);
    EXPECT_NEAR(image.height, 10 / 25.4 * dpi, 2);
    // The scan over, the dialog is ready for the next.
    EXPECT_FALSE(dialog.busy());
    EXPECT_TRUE(dialog.progress->isHidden());
    EXPECT_TRUE(dialog.scanButton->isEnabled());
}

TEST_F(ScanDialogTest, CancelEndsTheScanWithoutAnImage)
{
    ScanDialog dialog;
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy() && dialog.devices->count() > 0; }));
    int status = -1;
    SaneImage image;
    dialog.onScanned = [&](int s, const SaneImage& i) { status = s; image = i; };
    dialog.scanButton->click();
    dialog.cancelButton->click();
    ASSERT_TRUE(WaitForWorker([&] { return status != -1; }));
    EXPECT_EQ(status, kSaneCancelled);
    EXPECT_TRUE(image.data.empty());
    EXPECT_EQ(ScanStatusMessage(status), u"");
}

TEST_F(ScanDialogTest, ScanWithoutAFrameTakesTheWholeGlass)
{
    // No frame from a preview, none kept from an earlier session: the device's own starting area
    // (80 x 100 of the test device's 200 x 200 mm) must not be what is scanned.
    ScanFrame = ScanFrameRect{};
    Global.previewTop = Global.previewLeft = Global.previewBottom = Global.previewRight = -1;
    ScanDialog dialog;
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy() && dialog.hasScanner(); }));
    dialog.mode->setCurrentIndex(0);
    for (int dpi : {300, 400}) {
        int status = -1;
        SaneImage image;
        dialog.onScanned = [&](int s, const SaneImage& i) { status = s; image = i; };
        dialog.resolution->setCurrentIndex(dialog.resolution->findData(dpi));
        ASSERT_EQ(dialog.resolution->currentData().toInt(), dpi);
        dialog.scanButton->click();
        ASSERT_TRUE(WaitForWorker([&] { return status != -1; })) << dpi;
        ASSERT_EQ(status, kSaneGood) << dpi;
        EXPECT_NEAR(image.width, 200 / 25.4 * dpi, 2) << dpi;
        EXPECT_NEAR(image.height, 200 / 25.4 * dpi, 2) << dpi;
    }
}

TEST_F(ScanDialogTest, WithoutAScannerTheListSaysSoUntilOneIsFound)
{
    // A configuration that names no back-end: SANE finds nothing.
    std::ofstream(folder / "dll.conf") << "";
    ScanDialog dialog;
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy(); }));
    TCHAR text[256];
    getMessage("MGS_noscanners", text, 256);
    ASSERT_EQ(dialog.devices->count(), 1);
    EXPECT_EQ(dialog.devices->itemText(0), QString::fromUtf16(text));
    EXPECT_FALSE(dialog.devices->itemText(0).isEmpty());
    EXPECT_FALSE(dialog.hasScanner());
    EXPECT_FALSE(dialog.devices->isEnabled());
    EXPECT_FALSE(dialog.scanButton->isEnabled());
    EXPECT_FALSE(dialog.previewButton->isEnabled());
    dialog.scanButton->click();
    EXPECT_FALSE(dialog.busy());

    // The scanner switched on: shown again, the dialog finds it.
    SaneStop();
    std::ofstream(folder / "dll.conf") << "test\n";
    dialog.show();
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy() && dialog.hasScanner(); }));
    EXPECT_TRUE(dialog.devices->currentData().toString().startsWith("test:"));
    EXPECT_TRUE(dialog.devices->isEnabled());
    EXPECT_TRUE(dialog.scanButton->isEnabled());
    dialog.hide();
}

TEST_F(ScanDialogTest, StartingAScanLeavesTheButtonsWhereTheyAre)
{
    ScanDialog dialog;
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy() && dialog.hasScanner(); }));
    dialog.show();
    QCoreApplication::processEvents();
    const QPoint idle = dialog.cancelButton->mapTo(&dialog, QPoint(0, 0));
    int status = -1;
    dialog.onScanned = [&](int s, const SaneImage&) { status = s; };
    dialog.scanButton->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.cancelButton->mapTo(&dialog, QPoint(0, 0)), idle);
    dialog.cancelButton->click();
    ASSERT_TRUE(WaitForWorker([&] { return status != -1; }));
    dialog.hide();
}

// The dialog's own handling of a scan: one page scanned with Scan One Page is stored, named by
// the answer to the name prompt.
class ScanDialogPageTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        if (const char* reason = ScanDialogSkipReason())
            GTEST_SKIP() << reason;
        ScratchLibrary::SetUp();
        folder = StartDialogSane();
        ScanRunCalls.promptPageName = [](const TCHAR*, const TCHAR*) -> const TCHAR* { return u"Etude"; };
        ScanRunCalls.continueReadingRun = [] { ++Continued; };
        Continued = 0;
    }
    void TearDown() override
    {
        ScanRunCalls = ScanRunHooks{};
        SaneStop();
        if (!folder.empty())
            fs::remove_all(folder);
        FreeScanImages();
        ScratchLibrary::TearDown();
    }
    // Once the device is listed: a small black-and-white scan set up, the dialog shown.
    static bool ReadyForSmallScan(ScanDialog& dialog)
    {
        if (!WaitForWorker([&] { return !dialog.busy() && dialog.hasScanner(); }))
            return false;
        dialog.mode->setCurrentIndex(0);
        dialog.setArea(0, 0, 10, 8);
        dialog.show();
        return true;
    }
    static inline int Continued = 0;
    fs::path folder;
};

TEST_F(ScanDialogPageTest, ScannedPageIsStoredAndTheRunContinues)
{
    SetScanCommand(ScanCommand::ScanOnePage);
    ScanDialog dialog;
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy() && dialog.devices->count() > 0; }));
    dialog.mode->setCurrentIndex(0);
    dialog.setArea(0, 0, 10, 8);
    dialog.scanButton->click();
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy(); }));
    ASSERT_EQ(PageStore.PageCount, 1);
    EXPECT_EQ(std::u16string(PageStore.records[0].pageName), u"Etude");
    EXPECT_EQ(Continued, 1);
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(ScanDialogPageTest, CancelledScanKeepsTheDialogForTheNextTry)
{
    SetScanCommand(ScanCommand::ScanOnePage);
    ScanDialog dialog;
    ASSERT_TRUE(ReadyForSmallScan(dialog));
    dialog.scanButton->click();
    dialog.cancelButton->click();
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy(); }));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(PageStore.PageCount, 0);
    EXPECT_EQ(Continued, 0);
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_TRUE(dialog.scanButton->isEnabled());

    // Scanned again from the same dialog, the page arrives once and the run ends.
    dialog.scanButton->click();
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy(); }));
    ASSERT_EQ(PageStore.PageCount, 1);
    EXPECT_EQ(std::u16string(PageStore.records[0].pageName), u"Etude");
    EXPECT_EQ(Continued, 1);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ScanDialogPageTest, ClosedWhileTheScanArrivesNoPageIsStored)
{
    SetScanCommand(ScanCommand::ScanOnePage);
    ScanDialog dialog;
    ASSERT_TRUE(ReadyForSmallScan(dialog));
    dialog.scanButton->click();
    // The worker finishes and posts its image; the user closes the dialog before it is taken.
    usleep(1500000);
    dialog.reject();
    EXPECT_EQ(Continued, 1);
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy(); }));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(PageStore.PageCount, 0);
    EXPECT_EQ(Continued, 1);
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(ScanDialogPageTest, PageTakesTheResolutionTheDeviceScannedAt)
{
    // A resolution from the settings beyond what the device takes: it scans at its limit, and the
    // page is measured at that.
    const int saved = General.scannerResolution;
    General.scannerResolution = 2400;
    SetScanCommand(ScanCommand::ScanOnePage);
    ScanDialog dialog;
    General.scannerResolution = saved;
    ASSERT_TRUE(ReadyForSmallScan(dialog));
    ASSERT_EQ(dialog.resolution->currentData().toInt(), 2400);
    dialog.scanButton->click();
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy(); }));
    ASSERT_EQ(PageStore.PageCount, 1);
    EXPECT_EQ(OutputPageData.resolution, 1200);
    EXPECT_EQ(CurrentPageResolution.load(), 1200);
    EXPECT_NEAR(OutputPageData.imageWidth, 10 / 25.4 * 1200, 2);
}

TEST_F(ScanDialogTest, TheSelectedScannerIsChosenOrTheFirstIsStored)
{
    General.selectedScanner[0] = 0;
    {
        ScanDialog dialog;
        ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy() && dialog.devices->count() > 1; }));
        EXPECT_EQ(dialog.devices->currentIndex(), 0);
        EXPECT_EQ(QString::fromUtf16(General.selectedScanner), dialog.devices->itemData(0).toString());
        dialog.devices->setCurrentIndex(1);   // the user's choice is kept
        EXPECT_EQ(QString::fromUtf16(General.selectedScanner), dialog.devices->itemData(1).toString());
    }
    ScanDialog again;
    ASSERT_TRUE(WaitForWorker([&] { return !again.busy() && again.devices->count() > 1; }));
    EXPECT_EQ(again.devices->currentIndex(), 1);
    General.selectedScanner[0] = 0;
}

TEST_F(ScanDialogTest, ClosingEndsTheRunAndContinuesReadingOnce)
{
    static int Continued = 0;
    Continued = 0;
    ScanRunCalls.continueReadingRun = [] { ++Continued; };
    ScanDialog dialog;
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy() && dialog.devices->count() > 0; }));
    ScanRun.scanAgain = true;
    BeginScanBusy(false);   // a preview shown
    dialog.show();
    dialog.close();
    EXPECT_EQ(Continued, 1);
    EXPECT_FALSE(ScanRun.scanAgain);
    EXPECT_FALSE(ScanBusy);
    EXPECT_FALSE(ScannedViewState.ScannedPreviewMode);
    EXPECT_FALSE(dialog.isVisible());
    dialog.close();   // already closed: nothing more
    dialog.show();
    dialog.reject();   // Escape
    EXPECT_EQ(Continued, 2);
    ScanRunCalls = ScanRunHooks{};
}

// With no scan under way the dialog closes from a button and from the keyboard, scanner or not:
// without one, Cancel was greyed like every other button and only a window manager's close box
// ended the run.
TEST_F(ScanDialogTest, WithNoScanUnderWayCancelAndEscapeCloseTheDialog)
{
    static int Continued = 0;
    Continued = 0;
    ScanRunCalls.continueReadingRun = [] { ++Continued; };
    const struct Case {
        const char* name;
        bool scanner, escape;
    } cases[] = {
        {"no scanner, Cancel", false, false},
        {"no scanner, Escape", false, true},
        {"a scanner, Cancel", true, false},
    };
    for (const Case& c : cases) {
        SaneStop();
        std::ofstream(folder / "dll.conf") << (c.scanner ? "test\n" : "");
        ScanDialog dialog;
        ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy(); })) << c.name;
        ASSERT_EQ(dialog.hasScanner(), c.scanner) << c.name;
        dialog.show();
        ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy(); })) << c.name;
        Continued = 0;
        ScanRun.scanAgain = true;
        EXPECT_TRUE(dialog.cancelButton->isEnabled()) << c.name;
        if (c.escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.cancelButton->click();
        EXPECT_FALSE(dialog.isVisible()) << c.name;
        EXPECT_EQ(Continued, 1) << c.name;
        EXPECT_FALSE(ScanRun.scanAgain) << c.name;
    }
    ScanRunCalls = ScanRunHooks{};
}

// The dialog with the scanned-page window on real widgets: Preview fills the window's preview,
// the frame dragged there limits the scan, and the scanned page reaches the page manager.
class ScanDialogWindowTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        if (const char* reason = ScanDialogSkipReason())
            GTEST_SKIP() << reason;
        ScratchLibrary::SetUp();
        TestApplication();
        ResetWindowRecords();
        main = std::make_unique<MainWindow>();
        main->show();
        system.reset(InstallQtWindowSystem(main.get()));
        saved = std::make_unique<PageData>(OutputPageData);
        OutputPageData = PageData{};
        Wimp_SetUpColourTable();
        ResetScannedWindow();
        ScannedWindowHooks = ScannedWindowServices{};
        ScannedWindowHooks.message = [](const char*) {};
        InstallScannedWindowCore();
        InstallScannedWindowController();
        folder = StartDialogSane();
        ScanRunCalls.promptPageName = [](const TCHAR*, const TCHAR*) -> const TCHAR* { return u"Gavotte"; };
        ScanRunCalls.continueReadingRun = [] {};
        ScanFrame = ScanFrameRect{};
        // The scanned pixels as they come: a program started earlier in this process installs the
        // page preparation, which would turn the scanner's test pattern as a page on its side.
        preparation = ImageFilePageHooks();
        ImageFilePageHooks().preparePage = nullptr;
    }
    void TearDown() override
    {
        if (!main)
            return;
        ImageFilePageHooks() = preparation;
        EndScanBusy(false);
        ScanFrame = ScanFrameRect{};
        ScanRunCalls = ScanRunHooks{};
        SaneStop();
        fs::remove_all(folder);
        QCoreApplication::processEvents();
        SetWindowControllerFactory(DocumentWindowKind::Scanned, nullptr);
        SetWindowControllerFactory(DocumentWindowKind::Detail, nullptr);
        system.reset();
        main.reset();
        ResetWindowRecords();
        ResetScannedWindow();
        ScannedWindowHooks = ScannedWindowServices{};
        FreeScanImages();
        OutputPageData = *saved;
        ScratchLibrary::TearDown();
    }
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<QtWindowSystem> system;
    std::unique_ptr<PageData> saved;
    ImageFilePageServices preparation;
    fs::path folder;
};

TEST_F(ScanDialogWindowTest, PreviewFillsTheWindowAndItsFrameLimitsTheScan)
{
    SetScanCommand(ScanCommand::ScanOnePage);
    ScanDialog dialog;
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy() && dialog.devices->count() > 0; }));
    dialog.mode->setCurrentIndex(0);
    dialog.previewButton->click();
    EXPECT_TRUE(ScanBusy);
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy(); }));
    ASSERT_TRUE(ScannedViewState.ScannedPreviewMode);
    EXPECT_EQ(dialog.previewResolution(), 50);
    EXPECT_EQ(OutputPageData.imageWidth, 393);   // the whole 200 mm at 50 dpi
    EXPECT_EQ(PageStore.PageCount, 0);
    auto* window = dynamic_cast<ScannedWindowController*>(system->Controller(ScannedWindow));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->scannedView()->isVisible());
    window->scannedView()->repaint();
    const QImage drawn = window->scannedView()->backingImage().convertToFormat(QImage::Format_RGB32);
    int dark = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            dark += qGray(drawn.pixel(x, y)) < 64;
    EXPECT_GT(dark, 100);   // the grid's lines are shown

    // A frame of 100 x 50 preview pixels: 2 x 1 inches, scanned at 300 dpi.
    ScanFrame = ScanFrameRect{50, 25, 100, 125};
    dialog.resolution->setCurrentIndex(dialog.resolution->findData(300));
    dialog.scanButton->click();
    ASSERT_TRUE(WaitForWorker([&] { return !dialog.busy(); }));
    EXPECT_FALSE(ScannedViewState.ScannedPreviewMode);
    EXPECT_FALSE(ScanBusy);
    ASSERT_EQ(PageStore.PageCount, 1);
    EXPECT_NEAR(OutputPageData.imageWidth, 600, 12);   // the device keeps its area in whole millimetres
    EXPECT_NEAR(OutputPageData.imageHeight, 300, 12);
    EXPECT_EQ(Global.previewRight, 125);   // the frame is kept for the next session
    // The page manager lists the new page.
    ASSERT_EQ(PageEntryCount(), 1);
    EXPECT_EQ(std::u16string(GetEntryName(0)), u"Gavotte");
    EXPECT_TRUE(IsEntryShown(0));
    Global.previewTop = Global.previewLeft = Global.previewBottom = Global.previewRight = -1;
}

} // namespace
