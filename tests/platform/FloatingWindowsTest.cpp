/*
 * Checks how floating windows remember and regain their place, using a fake window system whose
 * boxes and recorded calls the tests can read. A window's record holds a corner of the visible
 * area and offsets from it: a move by the user turns the window's box into corner and offsets, and
 * placing turns them back into a box, correcting them where the window would not fit. Moves that
 * the program causes itself must not change the record. The second group opens the output window
 * and looks at which companion windows appear and at what size.
 */
#include "WindowTestSupport.h"

#include "platform/DocumentWindows.h"

namespace {

// Visible area: top 25, left 0, bottom 1000, right 1600 (the fake's screen).
class FloatingWindows : public WindowLayerTest
{
protected:
    // The base set-up must run first because it prepares the fake that the window is added to. The
    // record is then tied to the new handle, which the tests need before they move or place
    // anything.
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        DetailWindow = fake.Add(DocumentWindowKind::Detail, WindowBox{0, 0, 100, 100});
        DetailWindowRecord.window = DetailWindow;
    }
    // Puts the detail window's content at the box and reports the move.
    void MovedTo(WindowBox box)
    {
        // The box has to be changed before the report, because the anchoring works from where the
        // window is now.
        fake.W(DetailWindow).box = box;
        Wimp_AnchorFloatingWindow(&DetailWindowRecord);
    }
};

TEST_F(FloatingWindows, AnchorFollowsTheQuarterOfTheWindowCentre)
{
    // Corners are 0 top left, 1 top right, 2 bottom left and 3 bottom right. Right and bottom
    // offsets are measured from the far edge and so come out negative: a right edge at 1500 gives
    // 1500 + 6 - 1600 = -94, a bottom edge at 950 gives 950 + 6 - 1000 = -44.
    struct
    {
        WindowBox box;
        int corner, x, y;
    } const cases[] = {
        {{100, 40, 300, 240}, 0, 40, 100 - 16 - 25},
        {{100, 1300, 300, 1500}, 1, 1500 + 6 - 1600, 100 - 16 - 25},
        {{800, 40, 950, 240}, 2, 40, 950 + 6 - 1000},
        {{800, 1300, 950, 1500}, 3, 1500 + 6 - 1600, 950 + 6 - 1000},
        // Centre exactly on the vertical centre line (800) counts as the right half.
        {{100, 700, 300, 900}, 1, 900 + 6 - 1600, 100 - 16 - 25},
    };
    for (const auto& c : cases) {
        MovedTo(c.box);
        EXPECT_EQ(DetailWindowRecord.anchor, c.corner);
        EXPECT_EQ(DetailWindowRecord.xOffset, c.x);
        EXPECT_EQ(DetailWindowRecord.yOffset, c.y);
    }
}

TEST_F(FloatingWindows, PositionKeepsTheWindowInsideTheVisibleArea)
{
    fake.screen = WindowBox{25, 0, 1000, 1000};
    struct
    {
        // The first row holds the wanted place and size, the second the box and the offsets
        // expected afterwards. In the third case y 950 would start at 975 and run past 1000, so
        // the top becomes 1000 - 100 - 1 = 899, stored as 899 - 25 = 874.
        int corner, x, y, w, h;
        int left, top, storedX, storedY;
    } const cases[] = {
        {0, 10, 10, 100, 100, 10, 25 + 72, 10, 72},          // never less than 72 below the top
        {0, 800, 100, 300, 100, 699, 125, 699, 100},         // 1000 wide: x 800 becomes 699
        {0, -5, 950, 100, 100, 0, 899, 0, 874},              // bottom edge
        {1, 0, 100, 200, 100, 1000 - 6 - 200 - 1, 125, -1, 100},
        {3, -20, -30, 200, 100, 774, 1000 - 6 - 100 - 30, -20, -30},
        {2, 0, -2000, 200, 100, 0, 25 + 72, 0, 100 + 25 + 78 - 1000},
    };
    for (const auto& c : cases) {
        DetailWindowRecord.anchor = static_cast<std::uint8_t>(c.corner);
        DetailWindowRecord.xOffset = c.x;
        DetailWindowRecord.yOffset = c.y;
        DetailWindowRecord.width = c.w;
        DetailWindowRecord.height = c.h;
        // Placing also writes the corrected offsets back, so the record describes where the window
        // really is.
        PositionFloatingWindow(&DetailWindowRecord);
        const WindowBox& b = fake.W(DetailWindow).box;
        EXPECT_EQ(b.left, c.left) << "corner " << c.corner;
        EXPECT_EQ(b.top, c.top) << "corner " << c.corner;
        EXPECT_EQ(DetailWindowRecord.xOffset, c.storedX);
        EXPECT_EQ(DetailWindowRecord.yOffset, c.storedY);
    }
    // A corner above 3 does nothing.
    DetailWindowRecord.anchor = 4;
    // Clearing the list first means that a call found afterwards can only come from this
    // placement.
    fake.W(DetailWindow).calls.clear();
    PositionFloatingWindow(&DetailWindowRecord);
    EXPECT_TRUE(fake.W(DetailWindow).calls.empty());
}

TEST_F(FloatingWindows, TheResizesOwnMovesAreNotTakenAsTheUsers)
{
    DetailWindowRecord = FloatingWindowRecord{DetailWindow, 40, 100, 100, 100, 0, {}};
    SetFloatingWindowSize(&DetailWindowRecord, 170, 220);
    EXPECT_EQ(fake.W(DetailWindow).box.Width(), 170);
    EXPECT_EQ(fake.W(DetailWindow).box.Height(), 220);
    // After a resize the next two reported moves are taken as its own and leave the record alone.
    // The third, with the very same box, counts as the user's and moves the anchor to corner 3.
    MovedTo(WindowBox{800, 1300, 950, 1500});
    MovedTo(WindowBox{800, 1300, 950, 1500});
    EXPECT_EQ(DetailWindowRecord.anchor, 0);
    EXPECT_EQ(DetailWindowRecord.xOffset, 40);
    MovedTo(WindowBox{800, 1300, 950, 1500});
    EXPECT_EQ(DetailWindowRecord.anchor, 3);
}

TEST_F(FloatingWindows, MovesDuringSetUpAreIgnored)
{
    // While this flag is set, a reported move leaves corner and offsets as they were.
    WindowSetupFlag = 1;
    MovedTo(WindowBox{800, 1300, 950, 1500});
    EXPECT_EQ(DetailWindowRecord.anchor, 0);
    EXPECT_EQ(DetailWindowRecord.xOffset, 0);
}

TEST_F(FloatingWindows, OpeningByKeyTitlesAndPlacesTheWindow)
{
    DetailWindowRecord.width = 150;
    DetailWindowRecord.height = 120;
    DetailWindowRecord.yOffset = 10;
    EXPECT_EQ(OpenFloatingWindowByKey(&DetailWindowRecord, u"Detail", "WT_FULL_DETAIL_VIEW"),
              DetailWindow);
    EXPECT_FALSE(fake.W(DetailWindow).title.empty());
    // The stored offset of 10 is too close to the top, so opening raises it to 72 just as a later
    // placement would.
    EXPECT_EQ(fake.W(DetailWindow).box.top, 25 + 72);
    EXPECT_EQ(DetailWindowRecord.yOffset, 72);
    EXPECT_EQ(fake.W(DetailWindow).box.Width(), 150);
    EXPECT_EQ(OpenFloatingWindow(&DetailWindowRecord, u"Other", u"x"), 0u);
}

// The output window's first opening makes and places its floating windows.
class OutputCompanions : public WindowLayerTest
{
protected:
    void Open(bool active, int layout)
    {
        // The lambda captures nothing, so the layout must be static for it to reach. It is
        // assigned anew on each call, because an initialiser would run only once.
        static int keypadLayout;
        keypadLayout = layout;
        CoreWindowClients().KeypadLayout = [] { return keypadLayout; };
        fake.active = active;
        OpenOutputWindow();
    }
};

TEST_F(OutputCompanions, SettingsDecideWhichToolWindowsStayShown)
{
    FloatingSettings.viewPalette = true;
    FloatingSettings.viewFullDetail = true;
    FloatingSettings.viewRhythmErrors = false;
    Open(true, 0);
    ASSERT_GE(RhythmErrorWindow, kFirstRealWindowHandle);
    // A setting that is off hides the window but does not prevent it from being made; its handle
    // is real.
    EXPECT_FALSE(fake.W(RhythmErrorWindow).shown);
    EXPECT_TRUE(fake.W(DetailWindow).shown);
    EXPECT_TRUE(fake.W(KeypadWindow).shown);
    EXPECT_EQ(fake.W(KeypadWindow).box.Width(), 112);
    EXPECT_EQ(fake.W(KeypadWindow).box.Height(), 205);
    EXPECT_EQ(KeypadWindowRecord.setup[0], 255);
    EXPECT_EQ(DetailWindowRecord.setup[1], 1);
    // The flag must be cleared once opening is done, or later moves by the user would be ignored.
    EXPECT_EQ(WindowSetupFlag, 0);
}

TEST_F(OutputCompanions, AnInactiveProgramHidesAllThree)
{
    // With each setting on, the inactive program is the only thing left that can hide the windows.
    FloatingSettings = FloatingWindowSettings{true, true, true, true};
    Open(false, 5);
    EXPECT_FALSE(fake.W(RhythmErrorWindow).shown);
    EXPECT_FALSE(fake.W(DetailWindow).shown);
    EXPECT_FALSE(fake.W(KeypadWindow).shown);
    // The keypad takes its size from the layout even while hidden: layout 5 gives 336 by 128,
    // where layout 0 gave 112 by 205.
    EXPECT_EQ(fake.W(KeypadWindow).box.Width(), 336);
    EXPECT_EQ(fake.W(KeypadWindow).box.Height(), 128);
    EXPECT_EQ(KeypadWindowRecord.setup[0], 235);
}

}  // namespace
