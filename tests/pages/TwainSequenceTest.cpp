/*
 * Drives the TWAIN layer through its states, from no identity to a stored page. The layer keeps
 * its state in the global TwainState, and calls must come in order: set the identity, open the
 * manager, select a source, open it, set capabilities, then acquire. The fixture tests check that
 * order, one full acquisition and the refusals, using the alerts, page store and log that the base
 * fixture provides. Two plain tests need no source: they check the packing of capability values
 * and the limits on resolution and depth.
 */
#include "ScanPageFixture.h"

namespace {

using namespace scanfixture;
using namespace twain;

class TwainSequenceTest : public ScanPageFixture {
protected:
    // Brings the layer to the point where a source is selected but not yet open; tests that need
    // it open call TwainOpenSource themselves. A failed ASSERT here leaves only this helper, and
    // the calling test carries on.
    void OpenTestSource()
    {
        // Static, so that the lambda can return it without capturing anything.
        static std::u16string Name = u"test:0";
        ScannerPluginHooks.selectedScanner = [] { return Name; };
        TwainSetIdentity(TwainIdentity{1, "Tolvereth", "Vantorelle", "Vantorelle"});
        ASSERT_EQ(TwainOpenManager(), TWRC_SUCCESS);
        ASSERT_TRUE(twainselect());
        EXPECT_EQ(TwainState.source.productName, "test:0");
    }
    // Sets a capability to a single value. The source must already be open, so call it between
    // TwainOpenSource and TWAcquire.
    void SetOne(uint16_t cap, uint16_t type, double value)
    {
        TwainCapability c;
        c.cap = cap;
        c.SetValues(TWON_ONEVALUE, type, {value});
        ASSERT_EQ(TwainSetCapability(c), TWRC_SUCCESS) << cap;
    }
};

TEST_F(TwainSequenceTest, EveryCallIsRefusedUntilTheIdentityIsSetAndTheManagerOpen)
{
    TwainCapability c;
    // Starts at 1 so that the MSG_NULL check below proves the refused call wrote to it.
    uint16_t message = 1;
    EXPECT_EQ(TwainOpenManager(), TWRC_REFUSED);   // no identity yet
    EXPECT_EQ(TwainSelectSource(), TWRC_REFUSED);
    EXPECT_EQ(TwainOpenSource(), TWRC_REFUSED);
    EXPECT_EQ(TwainEnableSource(false), TWRC_REFUSED);
    EXPECT_EQ(TwainProcessEvent(&message), TWRC_REFUSED);
    EXPECT_EQ(message, MSG_NULL);
    EXPECT_EQ(TwainGetCapability(c), TWRC_REFUSED);
    EXPECT_EQ(TwainCloseManager(), TWRC_REFUSED);
    TwainSetIdentity(TwainIdentity{1, "Tolvereth", "Vantorelle", "Vantorelle"});
    EXPECT_EQ(TwainSelectSource(), TWRC_REFUSED);   // the manager is not open
    EXPECT_FALSE(TwainState.managerOpen);
}

TEST(TwainItemSize, TableOfItemTypes)
{
    // The index is the item type code; codes 8 and 13 give size 0.
    const int32_t sizes[] = {1, 2, 4, 1, 2, 4, 2, 4, 0, 32, 64, 128, 256, 0};
    for (uint16_t type = 0; type < 14; ++type)
        EXPECT_EQ(TwainItemSize(type), sizes[type]) << type;
    TwainCapability c;
    // Five values of 4 bytes make the 20 bytes: the handle holds the items alone, with no
    // container header. All five are exact in 16.16 fixed point, 0.5 included, so they can be
    // compared without a tolerance.
    c.SetValues(TWON_RANGE, TWTY_FIX32, {50, 1200, 0.5, 300, 400});
    EXPECT_EQ(c.handle.size(), 20u);
    EXPECT_EQ(c.Values(), (std::vector<double>{50, 1200, 0.5, 300, 400}));
    // Four items of 2 bytes; the -3 shows that the sign survives packing and unpacking.
    c.SetValues(TWON_ENUMERATION, TWTY_INT16, {1, 0, -3, 7});
    EXPECT_EQ(c.handle.size(), 8u);
    EXPECT_EQ(c.Values(), (std::vector<double>{1, 0, -3, 7}));
}

TEST(TwainImageRefusal, ResolutionAndDepthChecks)
{
    struct Case {
        double dpi;
        uint16_t units;
        int16_t bits;
        bool preview;
        const char* key;
    };
    // A null key means the image is accepted. 200 and 600 dpi pass while 150 and 601 do not, and
    // only the lower limit is waived for a preview. Values per centimetre are multiplied by 2.54
    // before the check: 250 becomes 635 and is refused.
    const Case cases[] = {
        {300, TWUN_INCHES, 1, false, nullptr},
        {200, TWUN_INCHES, 8, false, nullptr},
        {600, TWUN_INCHES, 4, false, nullptr},
        {150, TWUN_INCHES, 8, false, "TW_baddpi"},
        {150, TWUN_INCHES, 8, true, nullptr},       // a preview may be coarser
        {601, TWUN_INCHES, 8, false, "TW_baddpi"},
        {300, TWUN_INCHES, 2, false, "TW_X1bpp"},
        {300, TWUN_INCHES, 24, false, "TW_X1bpp"},
        {118.11, TWUN_CENTIMETERS, 1, false, nullptr},   // 300 dpi in dots per centimetre
        {100, TWUN_CENTIMETERS, 1, false, nullptr},      // 254 dpi
        {250, TWUN_CENTIMETERS, 1, false, "TW_baddpi"},  // 635 dpi
    };
    for (const Case& c : cases) {
        TwainImageInfo info;
        // Resolutions travel as 16.16 fixed point: 300 becomes 19660800. Rounding matters for
        // 118.11, which gives 7740456.96 and is stored as 7740457.
        info.xResolution = int32_t(std::lround(c.dpi * 65536));
        info.bitsPerPixel = c.bits;
        const char* key = TwainImageRefusal(info, c.units, c.preview);
        EXPECT_STREQ(key, c.key) << c.dpi << " " << c.units << " " << c.bits;
    }
}

// One acquisition from the test device: the source opened, enabled, its transfer announced, the
// picture transferred natively and stored as a page, the source closed by its close request; the
// scan log holds the transfer's steps with their codes.
TEST_F(TwainSequenceTest, AcquisitionStoresThePageAndClosesTheSource)
{
    NEED_TEST_DEVICE();
    OpenTestSource();
    ASSERT_EQ(TwainOpenSource(), TWRC_SUCCESS);
    SetOne(ICAP_XRESOLUTION, TWTY_FIX32, 200);
    SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW);
    TwainCapability types;
    types.cap = ICAP_PIXELTYPE;
    ASSERT_EQ(TwainGetCapability(types), TWRC_SUCCESS);
    EXPECT_EQ(types.containerType, TWON_ENUMERATION);
    // An enumeration starts with the current and the default index, followed by the items. Black
    // and white was set above and is item 0, so the current index is 0.
    EXPECT_EQ(types.Values(), (std::vector<double>{0, 0, TWPT_BW, TWPT_GRAY}));
    TwainCapability mechanism;   // pictures are handed over natively only
    mechanism.cap = ICAP_XFERMECH;
    mechanism.SetValues(TWON_ONEVALUE, TWTY_UINT16, {TWSX_FILE2});
    EXPECT_EQ(TwainSetCapability(mechanism), TWRC_FAILURE);

    SetScanCommand(ScanCommand::ScanOnePage);
    ASSERT_TRUE(TWAcquire());
    EXPECT_FALSE(TwainState.sourceOpen);
    EXPECT_FALSE(TwainState.sourceEnabled);
    ASSERT_EQ(PageStore.PageCount, 1);
    EXPECT_EQ(PageStore.records[0].dpi, 200);
    EXPECT_EQ(TwainState.imageInfo.bitsPerPixel, 1);
    EXPECT_EQ(TwainState.imageInfo.xResolution, 200 << 16);
    EXPECT_EQ(calls.continued, 1);
    const std::string log = LogText();
    // Code 6 is TWRC_XFERDONE, the normal result of a finished transfer, while the other steps end
    // with 0. Each record is searched for on its own, so their order is not checked.
    for (const char* record : {"  TWAcquire() -> Open source\n", "          TWTransferImage() -> Getting image info - returned code 0\n",
                               "            TWTransferImage() -> Native transfer - returned code 6\n",
                               "            TWTransferImage() -> Ending transfer - returned code 0\n"})
        EXPECT_NE(log.find(record), std::string::npos) << record;
    // The default area of the test device, 80 x 100 mm, at 200 dpi.
    ExpectStoredEqualsScanimage(0, "-d test:0 " + ScanimageArea(200, {0, 0, 80, 100}));
}

TEST_F(TwainSequenceTest, ACoarseScanIsRefusedAndChangesNoPage)
{
    NEED_TEST_DEVICE();
    OpenTestSource();
    ASSERT_EQ(TwainOpenSource(), TWRC_SUCCESS);
    // 100 dpi lies below the lower limit for a real scan, so the acquisition must fail with one
    // alert, store nothing and still close the source.
    SetOne(ICAP_XRESOLUTION, TWTY_FIX32, 100);
    SetScanCommand(ScanCommand::ScanOnePage);
    EXPECT_FALSE(TWAcquire());
    EXPECT_EQ(PageStore.PageCount, 0);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_FALSE(TwainState.sourceOpen);
    // Selecting alone must not open the source; this fails only if the selection succeeds and the
    // source is then open.
    EXPECT_FALSE(twainselect() && TwainState.sourceOpen);
}

TEST_F(TwainSequenceTest, NoPictureIsReportedAndASecondSourceIsRefused)
{
    NEED_TEST_DEVICE();
    OpenTestSource();
    // A default-made image stands for a scan that delivered nothing.
    const SaneImage none;
    EXPECT_FALSE(ScanFinished(&none));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    ASSERT_EQ(TwainOpenSource(), TWRC_SUCCESS);
    EXPECT_FALSE(twainselect());   // "ER_TWcloseDS"
    EXPECT_EQ(alerts.alerts.size(), 2u);
    // The close request is handed straight to the callback and has closed the source by the time
    // the call returns. DAT_EVENT is 2, which the log writes as 0002.
    TWCallBack(nullptr, nullptr, DG_CONTROL, DAT_EVENT, MSG_CLOSEDSREQ, nullptr);
    EXPECT_FALSE(TwainState.sourceOpen);
    EXPECT_NE(LogText().find("TWCallBack() -> dataArqumentType = 0002\n"), std::string::npos);
}

} // namespace
