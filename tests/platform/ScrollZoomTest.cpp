/*
 * Checks scrolling, zoom steps, file name helpers and the question before quitting against a fake
 * window system. The fixture adds an output, a scanned and a handwriting window of the same size;
 * a test then sets the global work areas and scroll states, calls the window layer and reads the
 * result from those globals or from the fake window. What the layer asks of the rest of the
 * program goes through the table of CoreWindowClients, whose entries the tests replace with small
 * lambdas over file-level variables. Those variables outlive a test, so a test sets the ones it
 * depends on before it calls the layer.
 */
#include "WindowTestSupport.h"

#include <string>

namespace {

class ScrollZoom : public WindowLayerTest
{
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        // The box is top, left, bottom, right, so the windows are 815 high and 900 wide; the
        // expected values below are worked out from that. The base SetUp has to run first.
        OutputWindow = fake.Add(DocumentWindowKind::Output, WindowBox{100, 50, 915, 950});
        ScannedWindow = fake.Add(DocumentWindowKind::Scanned, WindowBox{100, 50, 915, 950});
        HandwritingWindow = fake.Add(DocumentWindowKind::Handwriting, WindowBox{100, 50, 915, 950});
    }
};

std::int32_t headerOffset = 60;
double outputZoom = 1.0;
std::int32_t scannedPercent = 100;
int refreshes = 0;

// The setters write to the variables that the getters read, so a zoom step made by the layer can
// be checked by reading outputZoom or scannedPercent afterwards.
void InstallZoomClients()
{
    WindowClients& c = CoreWindowClients();
    c.GetScoreViewHeaderOffset = [] { return headerOffset; };
    c.GetOutputZoom = [] { return outputZoom; };
    c.SetOutputWindowZoom = [](std::uint8_t, double zoom) { outputZoom = zoom; };
    c.GetScannedZoomPercent = [] { return scannedPercent; };
    c.SetScannedZoomPercent = [](std::int32_t p) { scannedPercent = p; };
    c.RefreshScannedWindow = [](std::int32_t, std::int32_t) { ++refreshes; };
}

TEST_F(ScrollZoom, OutputScrollMaximumLeavesRoomForTheHeader)
{
    InstallZoomClients();
    headerOffset = 60;
    OutputWorkArea = WorkAreaExtent{0, 0, 3000, 900};
    // Starts beyond the end to show that the position is pulled back: the maximum is 3000 - 740 =
    // 2260.
    OutputScroll.vertical = 2500;
    Wimp_SetScroll(OutputWindow);
    EXPECT_EQ(OutputScroll.verticalMax, 2260);  // V = 815 - 15 - 60 = 740
    EXPECT_EQ(OutputScroll.vertical, 2260);
    const FakeWindow& w = fake.W(OutputWindow);
    // The work area's height, the header and one more: 3000 + 60 + 1.
    EXPECT_EQ(w.minHeight, 3061);
    EXPECT_EQ(w.minWidth, 900);
    EXPECT_TRUE(w.scrollerValueSet[0]);
    EXPECT_DOUBLE_EQ(w.scrollerValue[0], 1.0);
    EXPECT_FLOAT_EQ(w.scrollerProportion[0], 740.0f / 3000.0f);
}

TEST_F(ScrollZoom, ASmallExtentNeedsNoScrolling)
{
    // 300 fits into the 815 - 15 = 800 that are visible, so the maximum is 0, the old position of
    // 40 is dropped and the knob fills the whole bar. The scroller values are not set at all in
    // this case.
    ScannedWorkArea = WorkAreaExtent{0, 0, 300, 200};
    ScannedScroll.vertical = 40;
    Wimp_SetScroll(ScannedWindow);
    EXPECT_EQ(ScannedScroll.verticalMax, 0);
    EXPECT_EQ(ScannedScroll.vertical, 0);
    const FakeWindow& w = fake.W(ScannedWindow);
    EXPECT_FALSE(w.scrollerValueSet[0]);
    EXPECT_FALSE(w.scrollerValueSet[1]);
    EXPECT_FLOAT_EQ(w.scrollerProportion[0], 1.0f);
    EXPECT_EQ(w.minHeight, 300);
}

TEST_F(ScrollZoom, AViewOfTheWrongKindIsAnInternalError)
{
    fake.W(OutputWindow).hasDocumentView = false;
    Wimp_SetScroll(OutputWindow);
    EXPECT_STREQ(LastWindowInternalError(), "Wrong type");
    Wimp_SetScroll(HandwritingWindow);  // nothing for the handwriting window
    EXPECT_EQ(fake.W(HandwritingWindow).minHeight, -1);
}

TEST_F(ScrollZoom, ZoomStepsStayWithinTheirLimits)
{
    InstallZoomClients();
    struct
    {
        window_handle* window;
        // A step that would leave the limits is refused as a whole and not cut to the limit: 500 ×
        // 2 leaves the scanned window at 500 and not at 800, which 400 × 2 does reach. Likewise 12
        // × 0.75 = 9 percent and 6.5 × 4/3 = 8.67 change nothing. The handwriting window does not
        // zoom.
        double start, factor, expected;
    } const cases[] = {
        {&ScannedWindow, 500, 2.0, 500}, {&ScannedWindow, 400, 2.0, 800},
        {&ScannedWindow, 12, 0.75, 12},  {&OutputWindow, 0.12, 0.75, 0.12},
        {&OutputWindow, 6.5, 4.0 / 3.0, 6.5}, {&OutputWindow, 1.0, 4.0 / 3.0, 4.0 / 3.0},
        {&HandwritingWindow, 1.0, 2.0, 1.0},
    };
    for (const auto& c : cases) {
        outputZoom = scannedPercent = 0;
        if (*c.window == ScannedWindow)
            scannedPercent = static_cast<std::int32_t>(c.start);
        else
            outputZoom = c.start;
        ZoomWindowByFactor(*c.window, c.factor);
        const double now = *c.window == ScannedWindow ? scannedPercent : outputZoom;
        EXPECT_DOUBLE_EQ(now, c.expected)
            << c.start << " x " << c.factor;
    }
}

TEST_F(ScrollZoom, ScrollerActionsWithoutScrollersDoNothing)
{
    EXPECT_FALSE(Wimp_HandleScroller(OutputWindow, 0, kScrollLineDown));
    EXPECT_EQ(IdleCallbacks.count, 0);
}

TEST_F(ScrollZoom, ScrollerStepsClampAndRepeatThroughTheIdleTable)
{
    std::int32_t now = 1000;
    static std::int32_t* clock = &now;
    SetInputClock([] { return *clock; });
    ScannedVerticalScroller = 7;
    // With a maximum of 30 the line step goes to 16 and the page step is cut at 30. The second
    // action takes over the repeat already in the idle table, so the count stays at 1.
    ScannedScroll = ScrollState{0, 0, 30, 0};
    EXPECT_TRUE(Wimp_HandleScroller(ScannedWindow, 7, kScrollLineDown));
    EXPECT_EQ(ScannedScroll.vertical, 16);
    EXPECT_EQ(IdleCallbacks.count, 1);
    EXPECT_TRUE(Wimp_HandleScroller(ScannedWindow, 7, kScrollPageDown));
    EXPECT_EQ(ScannedScroll.vertical, 30);
    EXPECT_EQ(IdleCallbacks.count, 1);
    fake.RunQueued();
    EXPECT_EQ(fake.W(ScannedWindow).redraws, 2);

    // The button is never reported held here: the repeat ends at its first tick.
    LastPointerEventWindow = ScannedWindow;
    runIdleCallbacks(CurrentIdleOwner, CurrentIdleKey);
    EXPECT_EQ(IdleCallbacks.count, 0);
    EXPECT_FALSE(ScrollerRepeat.active);
}

TEST_F(ScrollZoom, FileNameHelpers)
{
    struct
    {
        const char16_t* name;
        const char16_t* expected;
    } const extensions[] = {{u"/a.b/c", u"/a.b/c.opt"}, {u"x.tif", u"x.opt"}, {u"", u".opt"}};
    // A dot in a folder name does not begin an extension: /a.b/c gets .opt added, while x.tif has
    // its ending replaced.
    for (const auto& c : extensions) {
        TCHAR buffer[2048] = {};
        // copy writes no terminator; the zeroed buffer supplies it, and the limit of 2047 keeps
        // its last element free.
        std::u16string(c.name).copy(buffer, 2047);
        SetNameExtension(buffer, u"opt");
        EXPECT_EQ(std::u16string(buffer), c.expected);
    }
    struct
    {
        const char16_t* path;
        const char16_t* folder;
    } const folders[] = {{u"/Users/x/score.opt", u"/Users/x"}, {u"/a/b", u"/a"}, {u"/a", u"/"},
                         {u"name", u""}};
    // The root keeps its slash, since an empty folder already stands for a name without any path.
    for (const auto& c : folders) {
        TCHAR folder[1024];
        StripLeafName(c.path, folder);
        EXPECT_EQ(std::u16string(folder), c.folder);
    }
    TCHAR leaf[1024];
    LeafName(u"/a/b.opt", leaf);
    EXPECT_EQ(std::u16string(leaf), u"b.opt");
    LeafName(u"/a/", leaf);
    EXPECT_EQ(std::u16string(leaf), u"");
    TCHAR text[] = u"a&b:c/d&";
    // Both helpers work in place: a&b:c/d& first becomes ab:c/d, then ab-c-d.
    StripAmpersands(text);
    ReplacePathSeparators(text);
    EXPECT_EQ(std::u16string(text), u"ab-c-d");
}

TEST_F(ScrollZoom, QuittingWhileReadingIsRefused)
{
    // ConfirmQuit answers 1 to stay and 0 to quit. Reading in progress refuses with a message; an
    // unsaved score refuses when DiscardScore answers false. QuitRequested is set once nothing
    // stands in the way.
    WindowClients& c = CoreWindowClients();
    c.ReadingInProgress = [] { return true; };
    EXPECT_EQ(ConfirmQuit(), 1);
    EXPECT_EQ(ReportedKeys(), std::vector<std::string>{"MGS_nocloseinread"});
    c.ReadingInProgress = [] { return false; };
    c.ScoreNeedsSaving = [] { return true; };
    c.DiscardScore = [] { return false; };
    EXPECT_EQ(ConfirmQuit(), 1);
    EXPECT_EQ(QuitRequested, 0);
    c.DiscardScore = [] { return true; };
    EXPECT_EQ(ConfirmQuit(), 0);
    EXPECT_EQ(QuitRequested, 1);
}

}  // namespace

namespace {

TEST_F(ScrollZoom, AWindowSmallerThanItsScrollBarsGetsAWholeKnob)
{
    // The visible height is 10 - 15 = -5, so an empty work area gives a maximum of 0 - (-5) = 5.
    // The proportion must still be a whole 1, neither negative nor the result of a division by the
    // zero extent.
    fake.W(ScannedWindow).box = WindowBox{100, 50, 110, 60};  // 10 by 10
    ScannedWorkArea = WorkAreaExtent{};
    Wimp_SetScroll(ScannedWindow);
    EXPECT_FLOAT_EQ(fake.W(ScannedWindow).scrollerProportion[0], 1.0f);
    EXPECT_EQ(ScannedScroll.verticalMax, 5);
}

}  // namespace
