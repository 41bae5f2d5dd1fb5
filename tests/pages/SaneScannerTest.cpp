/*
 * Runs the scanner class against SANE's own test device and compares what it delivers with the
 * answer of the scanimage program. One SANE session serves the whole suite, while each test opens
 * the device anew through its own scanner and sets the options it relies on. The tests are skipped
 * where the device cannot be used.
 */
#include "SaneTestConfig.h"
#include "pages/SaneScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// SANE started with a configuration that names only the "test" back-end, so nothing probes USB or
// the network.
class SaneTestDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sane.Start("vt_scanpage"); }
    static void TearDownTestSuite() { sane.Stop(); }
    void SetUp() override
    {
        // The reason is looked at before the session, which Start leaves unstarted when the
        // back-end is missing; the other order would fail where a skip is meant.
        if (const char* reason = SaneTestDeviceSkipReason())
            GTEST_SKIP() << reason;
        ASSERT_TRUE(sane.started);
        ASSERT_EQ(scanner.Open("test:0"), kSaneGood);
    }
    static inline SaneTestSession sane;
    SaneScanner scanner;
};

TEST_F(SaneTestDevice, ListsOnlyTheTestDevices)
{
    const auto devices = SaneListDevices(true);
    ASSERT_FALSE(devices.empty());
    for (const auto& d : devices)
        EXPECT_EQ(d.name.rfind("test:", 0), 0u) << d.name;
    EXPECT_FALSE(scanner.Resolutions().empty());
}

TEST_F(SaneTestDevice, ImageEqualsScanimagePixelForPixel)
{
    if (system("command -v scanimage >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    // The last four arguments are left, top, width and height, whereas SetArea takes the edges: 2
    // + 30 = 32 and 3 + 20 = 23.
    const struct { bool lineart; int dpi; const char* reference; int depth; } table[] = {
        {true, 75, "--mode Gray --depth 1 --resolution 75 -l 2 -t 3 -x 30 -y 20", 1},
        {false, 50, "--mode Gray --depth 8 --resolution 50 -l 2 -t 3 -x 30 -y 20", 8},
    };
    for (const auto& row : table) {
        // The same picture that ScanimageReference asks for; with another one the data could not
        // agree.
        ASSERT_EQ(scanner.SetString("test-picture", "Grid"), kSaneGood);
        ASSERT_EQ(scanner.SetMode(row.lineart), kSaneGood);
        ASSERT_EQ(scanner.SetResolution(row.dpi), kSaneGood);
        ASSERT_EQ(scanner.SetArea(2, 3, 32, 23), kSaneGood);
        SaneImage image;
        ASSERT_EQ(scanner.Scan(image), kSaneGood);
        EXPECT_EQ(ScanImageRefusal(image.colour, image.depth), nullptr);
        EXPECT_EQ(image.depth, row.depth);
        PnmImage reference;
        ASSERT_TRUE(ScanimageReference(row.reference, reference)) << row.reference;
        EXPECT_EQ(image.width, reference.width);
        EXPECT_EQ(image.height, reference.height);
        EXPECT_EQ(image.data, reference.data) << row.reference;
        // The grid has both black and white in it, so equal images say something.
        EXPECT_NE(std::count(image.data.begin(), image.data.end(), image.data[0]), long(image.data.size()));
    }
}

TEST_F(SaneTestDevice, ResolutionReadBackIsTheOneTheDeviceKept)
{
    // The test device takes 1 to 1,200 dpi: a value beyond is kept as its limit.
    const struct { int asked, kept; } table[] = {{300, 300}, {400, 400}, {75, 75}, {2400, 1200}};
    for (const auto& row : table) {
        // The call reports success even for 2400, so only reading the value back shows that 1200
        // was kept.
        EXPECT_EQ(scanner.SetResolution(row.asked), kSaneGood) << row.asked;
        EXPECT_EQ(scanner.Resolution(), row.kept) << row.asked;
    }
    EXPECT_EQ(scanner.GetNumber("no-such-option"), 0);
}

TEST_F(SaneTestDevice, ColourScanIsRefused)
{
    ASSERT_EQ(scanner.SetString("mode", "Color"), kSaneGood);
    ASSERT_EQ(scanner.SetResolution(25), kSaneGood);
    SaneImage image;
    // The scan itself succeeds in colour; it is the check of the finished image that turns it
    // down.
    ASSERT_EQ(scanner.Scan(image), kSaneGood);
    EXPECT_STREQ(ScanImageRefusal(image.colour, image.depth), "There was a problem scanning.");
}

TEST_F(SaneTestDevice, CancelledScanGivesNoImage)
{
    ASSERT_EQ(scanner.SetResolution(25), kSaneGood);
    // Set before the scan starts, so the outcome does not depend on timing.
    std::atomic<bool> cancel{true};
    SaneImage image;
    EXPECT_EQ(scanner.Scan(image, &cancel), kSaneCancelled);
    EXPECT_TRUE(image.data.empty());
    // A cancelled scan has an empty message, as the user asked for it and needs no alert.
    EXPECT_EQ(ScanStatusMessage(kSaneCancelled), u"");
    cancel = false;
    EXPECT_EQ(scanner.Scan(image, &cancel), kSaneGood);   // the device scans again afterwards
    EXPECT_FALSE(image.data.empty());
}

} // namespace
