/*
 * Follows the mouse from press to release and checks which window client hears of it. A press is
 * only remembered; the first move past a threshold sends one drag click with the press position,
 * and later moves go to the drag callbacks until the release ends them. The fixture replaces the
 * clock and the clients' click functions with recorders. The last tests call the dispatcher
 * directly and read back the stored pointer position.
 */
#include "WindowTestSupport.h"

#include <vector>

namespace {

// These are globals so that lambdas without captures can reach them. They outlive each test, so
// SetUp resets them.
std::int32_t clockNow = 0;
std::vector<MouseBlock> outputClicks, rhythmClicks;
int moves = 0, ends = 0, releases = 0;

class MouseClicks : public WindowLayerTest
{
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        clockNow = 1000;
        SetInputClock([] { return clockNow; });
        outputClicks.clear();
        rhythmClicks.clear();
        moves = ends = releases = 0;
        OutputWindow = fake.Add(DocumentWindowKind::Output, WindowBox{100, 50, 600, 850});
        OutputImageWindow = fake.Add(DocumentWindowKind::OutputImage, WindowBox{100, 50, 600, 850});
        RhythmErrorWindow = fake.Add(DocumentWindowKind::RhythmError, WindowBox{0, 0, 50, 50});
        WindowClients& c = CoreWindowClients();
        c.OutputWindowClick = [](MouseClickBlock* b) {
            outputClicks.push_back(b->mouse);
            // Only a plain drag installs callbacks here; a test that drags with the option key has
            // to set its own.
            if (b->mouse.buttons == kClickDrag)
                SetDragCallbacks([] { ++moves; }, [] { ++ends; });
            return false;
        };
        c.RhythmErrorWindowClick = [](MouseClickBlock* b) { rhythmClicks.push_back(b->mouse); };
        c.OutputWindowRelease = [] { ++releases; };
    }
};

TEST_F(MouseClicks, APressBecomesADragPastTheThresholds)
{
    // A drag starts at 4 units on either axis or at 20 centiseconds. The axes are judged
    // separately: (3, -3) covers about 4.2 units diagonally and still does not drag, while (4, 0)
    // does at once.
    struct
    {
        int dx, dy, centiseconds;
        bool drags;
    } const cases[] = {
        {2, 2, 19, false}, {3, -3, 19, false}, {4, 0, 0, true}, {0, -4, 0, true}, {0, 0, 20, true},
    };
    for (const auto& c : cases) {
        outputClicks.clear();
        TrackMouseDown(OutputWindow, 100, 200, kPressCodeSingle);
        // The clock is not set back between cases; only the time since the latest press counts.
        clockNow += c.centiseconds;
        EXPECT_EQ(TrackMouseDragged(OutputWindow, 100 + c.dx, 200 + c.dy, -1), c.drags)
            << c.dx << "," << c.dy << " after " << c.centiseconds;
        if (c.drags) {
            ASSERT_EQ(outputClicks.size(), 1u);
            EXPECT_EQ(outputClicks[0].buttons, kClickDrag);
            EXPECT_EQ(outputClicks[0].x, 100);  // the press position, y negated
            EXPECT_EQ(outputClicks[0].y, -200);
            EXPECT_EQ(outputClicks[0].icon, -1);
        } else {
            EXPECT_TRUE(outputClicks.empty());
        }
        // Ends the press, so the next case starts from a fresh one.
        TrackMouseUp(OutputWindow);
    }
}

TEST_F(MouseClicks, FurtherMovesOnlyCallTheMoveCallback)
{
    TrackMouseDown(OutputWindow, 10, 10, kPressCodeSingle);
    // The key is down before the threshold is passed, so the drag is reported as kClickDragOption.
    SetKeyDown(kKeyOption, true);
    EXPECT_TRUE(TrackMouseDragged(OutputWindow, 30, 10, -1));
    EXPECT_EQ(outputClicks.at(0).buttons, kClickDragOption);
    SetDragCallbacks([] { ++moves; }, [] { ++ends; });
    // False means that no new click was sent; the move callback still runs, once for each of the
    // two moves.
    EXPECT_FALSE(TrackMouseDragged(OutputWindow, 40, 10, -1));
    EXPECT_FALSE(TrackMouseDragged(OutputWindow, 50, 10, -1));
    EXPECT_EQ(moves, 2);
    EXPECT_EQ(outputClicks.size(), 1u);
    // The first release closes the drag: it runs the end callback once and clears the callbacks.
    // With no drag left, the second one counts as a plain release.
    TrackMouseUp(OutputWindow);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(DragCallbacks.move, nullptr);
    EXPECT_EQ(releases, 0);  // a drag's release is not a plain release
    TrackMouseUp(OutputWindow);
    EXPECT_EQ(releases, 1);
}

TEST_F(MouseClicks, EventsFromAnotherWindowResetTheTracker)
{
    TrackMouseDown(OutputWindow, 10, 10, kPressCodeSingle);
    EXPECT_FALSE(TrackMouseDragged(OutputImageWindow, 50, 50, 3));
    EXPECT_FALSE(MouseTracker.pressed);
    // Both thresholds are now well passed, by 40 units and 100 centiseconds, but the press was
    // forgotten when the other window's event came, so no drag can start.
    clockNow += 100;
    EXPECT_FALSE(TrackMouseDragged(OutputWindow, 50, 50, -1));
    EXPECT_TRUE(outputClicks.empty());
}

TEST_F(MouseClicks, DispatchByWindow)
{
    static bool imageShown;
    static int scannedShown;
    imageShown = false;
    scannedShown = 0;
    CoreWindowClients().PageImageShown = [] { return imageShown; };
    CoreWindowClients().ShowScannedWindow = [](std::uint8_t) { ++scannedShown; };

    MouseClickBlock click;
    click.mouse.window = OutputImageWindow;
    click.mouse.buttons = kClickDouble;
    // True is returned with or without a page image; the image only decides whether the scanned
    // window is shown.
    EXPECT_TRUE(dispatchMouseClick(&click, 0));  // even without a page image
    EXPECT_EQ(scannedShown, 0);
    imageShown = true;
    EXPECT_TRUE(dispatchMouseClick(&click, 0));
    EXPECT_EQ(scannedShown, 1);

    click.mouse.window = RhythmErrorWindow;
    click.mouse.buttons = kClickDrag;
    // The rhythm error window takes single clicks but no drags, and while the suppress flag is set
    // not even those, so the count stays at 1.
    EXPECT_FALSE(dispatchMouseClick(&click, 0));
    EXPECT_TRUE(rhythmClicks.empty());
    click.mouse.buttons = kClickSingle;
    dispatchMouseClick(&click, 0);
    EXPECT_EQ(rhythmClicks.size(), 1u);
    RhythmErrorClicksSuppressed = 1;
    dispatchMouseClick(&click, 0);
    EXPECT_EQ(rhythmClicks.size(), 1u);

    // A placeholder output handle is not a window to click in.
    OutputWindow = kOutputPlaceholder;
    click.mouse.window = kOutputPlaceholder;
    EXPECT_FALSE(dispatchMouseClick(&click, 0));
    EXPECT_TRUE(outputClicks.empty());
}

TEST_F(MouseClicks, RememberedPointer)
{
    // The vertical coordinate comes first. ReadPointerPosition returns it as stored, -30, while
    // Wimp_ReadPointer negates it to 30.
    StorePointerPosition(PointerPoint{-30, 70});
    PointerWindow = OutputWindow;
    MouseBlock block;
    // An arbitrary mark that shows the read leaves the buttons field alone.
    block.buttons = 99;
    Wimp_ReadPointer(&block);
    EXPECT_EQ(block.x, 70);
    EXPECT_EQ(block.y, 30);
    EXPECT_EQ(block.window, OutputWindow);
    EXPECT_EQ(block.buttons, 99);
    std::int32_t xy[2];
    ReadPointerPosition(xy);
    EXPECT_EQ(xy[0], 70);
    EXPECT_EQ(xy[1], -30);
}

}  // namespace
