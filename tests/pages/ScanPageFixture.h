// What the scanning tests share: a scratch library with the scan run's hooks answered by the test,
// the scan log in the library, SANE over the test configuration, and the stored page's pixels
// compared with scanimage's.
#pragma once

#include "PagesTestSupport.h"
#include "SaneTestConfig.h"
#include "pages/ImageFilePages.h"
#include "pages/SaneScanner.h"
#include "pages/ScanBusy.h"
#include "pages/ScanFrame.h"
#include "pages/ScanImageStore.h"
#include "pages/ScanLog.h"
#include "pages/ScanNaming.h"
#include "pages/ScanRun.h"
#include "pages/ScannedPage.h"
#include "pages/ScannedWindow.h"
#include "pages/ScannerPlugin.h"
#include "pages/TwainSequence.h"

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>

namespace scanfixture {

namespace fs = std::filesystem;

struct RunCalls {
    int dialogs = 0, prompts = 0, continued = 0;
    int finishAfter = 3;   // pages before the user chooses "Finish"
    std::u16string answer = u"Minuet: in G/1";
};
inline RunCalls* Seen = nullptr;

inline std::string Utf8(const TCHAR* text) { return WideToUtf8(text); }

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
inline bool ReadStored(int32_t index, StoredPage& out)
{
    out.area = ReadStoredScan(index);
    return out.area && !Sprite_ReadInfo(out.area, "scanned", &out.info);
}
inline bool Ink(StoredPage& page, int32_t x, int32_t y)
{
    return (SpriteImage(page.area)[SpriteRowBytes(1, page.info.width) * y + x / 8] >> (x % 8)) & 1;
}

// scanimage's arguments for a black-and-white scan of an area in millimetres. The test device keeps
// its area in whole millimetres, and scanimage measures the size from the rounded corner, so the
// corners are given rounded as the device rounds them.
inline std::string ScanimageArea(int dpi, std::array<double, 4> area)
{
    const long l = std::lround(area[0]), t = std::lround(area[1]), r = std::lround(area[2]), b = std::lround(area[3]);
    return "--mode Gray --depth 1 --resolution " + std::to_string(dpi) + " -l " + std::to_string(l) + " -t " +
           std::to_string(t) + " -x " + std::to_string(r - l) + " -y " + std::to_string(b - t);
}

// Scans from SANE's test device into pages of a scratch library: a small area at low resolution.
class ScanPageFixture : public ScratchLibrary {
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
        EndScanBusy(false);
        ScanFrame = ScanFrameRect{};
        ScanFeederPending = 0;
        TwainShutDown();
        TwainState = TwainStateRecord{};
        ScannerPluginHooks = ScannerPluginServices{};
        // The plug-in's scanner is closed by ending SANE; the suite's session starts again.
        if (ImageCaptureBundle.loaded) {
            UnloadImageCaptureBundle();
            sane.started = SaneStart();
        }
        ResetScannedWindow();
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
    // The stored page at index equals scanimage's picture with these arguments, pixel for pixel.
    void ExpectStoredEqualsScanimage(int32_t index, const std::string& arguments)
    {
        if (system("command -v scanimage >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "scanimage (sane-utils) is not installed";
        PnmImage reference;
        ASSERT_TRUE(ScanimageReference(arguments, reference));
        StoredPage page;
        ASSERT_TRUE(ReadStored(index, page));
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

} // namespace scanfixture
