#include "../pages/PagesTestSupport.h"
#include "../pages/SaneTestConfig.h"
#include "../SanitizerBuild.h"
#include "DesktopTestSupport.h"
#include "desktop/ScanDialog.h"
#include "pages/ImageFilePages.h"
#include "pages/ScanRun.h"

#include <QComboBox>
#include <QPushButton>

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

// The application, and SANE restarted over a configuration naming only the test back-end.
fs::path StartDialogSane(const std::string& tag)
{
    TestApplication();
    SaneStop();
    return UseSaneTestConfig(tag);
}

class ScanDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* reason = ScanDialogSkipReason())
            GTEST_SKIP() << reason;
        folder = StartDialogSane("vt_scandlg");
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
    EXPECT_FALSE(dialog.cancelButton->isEnabled());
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

// The dialog's own handling of a scan: one page scanned with Scan One Page is stored, named by
// the answer to the name prompt.
class ScanDialogPageTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        if (const char* reason = ScanDialogSkipReason())
            GTEST_SKIP() << reason;
        ScratchLibrary::SetUp();
        folder = StartDialogSane("vt_scandlgpage");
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
        for (SpriteArea** area : {&SourceImage, &GreyImage})
            if (*area)
                Block_Free(*area);
        SourceImage = GreyImage = nullptr;
        if (SpriteArea* page = CurrentPageImage.exchange(nullptr))
            Block_Free(page);
        ScratchLibrary::TearDown();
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

} // namespace
