// The keypad window offscreen: its size for each layout family, the bottom right corner kept
// when it changes, clicks and numeric-pad keys pressing the buttons, and the glyph centring.
#include "DesktopTestSupport.h"
#include "../platform/ServicesTestSupport.h"

#include "app/Settings.h"
#include "desktop/KeypadWindowController.h"
#include "desktop/NamedImages.h"
#include "editor/KeypadLayouts.h"
#include "editor/KeypadPresses.h"
#include "platform/Folders.h"

#include <cstdlib>

namespace {

// Builds a keypad window on clean global keypad state, with the hooks that would wait, ask about
// playback or write settings replaced by harmless ones. The order in SetUp matters: folders before
// pictures, and the controller's factory before the window is made.
class KeypadWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApplication();
        // The build's resources, where the pictures are.
        setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
        // Comes after the environment variable is set, so that the folders are worked out from the
        // scratch folder.
        SetUpFolders();
        CreateDragMutex();
        ResetKeypad();
        ResetKeypadPresses();
        ClearKeyState();
        UseVantorelleKeypad = 0;
        // With an empty pause, a key press in a test does not wait for the button's flash.
        KeypadHooks.flashPause = [] {};
        KeypadHooks.playbackActive = [] { return false; };
        General.useVantorelleKeypad = false;
        InstallKeypadWindowController();
        // Set after the controller is installed, so this empty version is the one in force when a
        // click changes a setting.
        KeypadHooks.writeGeneralSettings = [] {};
        controller = MakeWindowController(DocumentWindowKind::Keypad, nullptr);
        KeypadWindow = 77;
        // The controller and the global KeypadWindow must carry the same handle; TearDown sets the
        // global back to 0.
        controller->setHandle(KeypadWindow);
        // Leaves room to grow to the left. With the right edge kept at 500 + 112 = 612, the 336
        // wide layout starts at x = 276, still on the positive side.
        controller->window()->move(500, 100);
        controller->window()->show();
    }
    void TearDown() override
    {
        // The window goes first, while the factory, the layout callback and the keypad state it
        // was made with are still in place.
        controller.reset();
        SetWindowControllerFactory(DocumentWindowKind::Keypad, nullptr);
        CoreWindowClients().KeypadLayout = nullptr;
        General = GeneralOptions{};
        KeypadWindow = 0;
        UseVantorelleKeypad = 0;
        ResetKeypadPresses();
        ResetKeypad();
    }
    // An unchecked cast, valid because SetUp makes a controller of the Keypad kind. It must not be
    // used after TearDown has reset the pointer.
    KeypadWindowController* keypad() const { return static_cast<KeypadWindowController*>(controller.get()); }
    ScratchFolder scratch;
    std::unique_ptr<WindowController> controller;
};

TEST_F(KeypadWindowTest, TheLayoutSwitchResizesTheWindowKeepingItsBottomRightCorner)
{
    QWidget* w = controller->window();
    EXPECT_EQ(w->size(), QSize(112, 189));
    // The edges are taken before the click, as x plus width and y plus height, because both
    // position and size change with the layout.
    const int right = w->x() + w->width();
    const int bottom = w->y() + w->height();
    keypad()->button(KeypadLayoutSwitch)->click();
    EXPECT_EQ(CurrentKeypadLayout, KeypadExtendedLayout);
    EXPECT_EQ(w->size(), QSize(336, 112));
    EXPECT_EQ(w->x() + w->width(), right);
    EXPECT_EQ(w->y() + w->height(), bottom);
    // Keys are 28 pixels square, so the 336 by 112 window is 12 keys wide and 4 high. This key is
    // in the eighth column (7 x 28 = 196) of the last row (3 x 28 = 84).
    EXPECT_EQ(keypad()->button(KeypadFirstKey + 43)->geometry(), QRect(28 * 7, 84, 28, 28));
    EXPECT_EQ(keypad()->button(KeypadFirstKey + 43)->parentWidget(), keypad()->content());
    // The same button switches back, and the kept corner has to survive the round trip.
    keypad()->button(KeypadLayoutSwitch)->click();
    EXPECT_EQ(w->size(), QSize(112, 189));
    EXPECT_EQ(w->x() + w->width(), right);
    EXPECT_EQ(w->y() + w->height(), bottom);
    // The tabbed family has 28 buttons on the window; the extended family's others are off it.
    EXPECT_EQ(keypad()->button(KeypadFirstKey + 43)->parentWidget(), nullptr);
}

TEST_F(KeypadWindowTest, NumericPadKeysAndClicksPressTheMappedButtons)
{
    // The numeric pad's keys go through the core's presses; the window's buttons follow.
    EXPECT_TRUE(HandleKeypadKey(88));   // keypad "6": the whole note of tab 1
    EXPECT_TRUE(keypad()->button(20)->isChecked());
    // Button 20 and flag 4 stand for the same key: the lit flags are not numbered by button index.
    EXPECT_EQ(KeypadLitFlags[4], 1);
    EXPECT_TRUE(HandleKeypadKey(86));   // keypad "4": the quarter pops the whole note
    EXPECT_TRUE(keypad()->button(18)->isChecked());
    EXPECT_FALSE(keypad()->button(20)->isChecked());
    // Pressing a lit key again puts it out, here through the window's own entry point instead of
    // the numeric pad's.
    keypad()->pressButton(keypad()->button(18));
    EXPECT_FALSE(keypad()->button(18)->isChecked());
    EXPECT_EQ(KeypadLitFlags[0], 0);
}

TEST_F(KeypadWindowTest, WithoutAGlyphImageTheBackgroundStays)
{
    QImage background(28, 28, QImage::Format_ARGB32_Premultiplied);
    background.fill(Qt::white);
    // QImage compares size and pixels, so an empty name and an unknown one must both hand the
    // background back unchanged.
    EXPECT_EQ(AddKeypadGlyphToImage(background, QString()), background);
    EXPECT_EQ(AddKeypadGlyphToImage(background, QStringLiteral("keypad_no_such_glyph")), background);
}

TEST_F(KeypadWindowTest, EveryNamedPictureIsMadeByTheBuild)
{
    const QStringList names = NamedImages();
    for (const char* name : {"keypad_tab1_grey", "keypad_tab5_grey", "keypad_voice1_off", "keypad_voice4_off",
                             "keypad_tie", "keypad_appoggiatura_option2", "numpad_vt_voice3", "tab_right_light",
                             "keypad_toggleextended", "clef_percussion", "tremelo"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(MissingNamedImages(), QStringList());
    EXPECT_TRUE(CheckNamedImages());
}

TEST_F(KeypadWindowTest, BackgroundsFitTheirButtonsAndGlyphsFitInside)
{
    struct Size {
        const char* name;
        int width, height;
    };
    // A plain key is 28 by 28. The 56 by 28 and 28 by 56 pictures belong to keys two places wide
    // or two places high.
    const Size backgrounds[] = {{"numpad_gray", 28, 28}, {"numpad_hz_voice2", 56, 28}, {"numpad_vt_gray", 28, 56},
                                {"tab_left_gray", 20, 18}, {"tab_mid_on", 20, 18}, {"voice_4_on", 20, 18},
                                {"keypad_toggleextended", 9, 9}};
    for (const Size& b : backgrounds)
        EXPECT_EQ(KeypadResourceImage(QString::fromLatin1(b.name)).size(), QSize(b.width, b.height)) << b.name;
    for (int layout = 0; layout <= KeypadExtendedLayout; ++layout) {
        for (int index = 0; index < ExtendedKeypadCapacity; ++index) {
            const QString glyph = QString::fromLatin1(KeypadGlyphName(layout, index));
            // Positions without a glyph have no picture to measure.
            if (glyph.isEmpty())
                continue;
            const QImage image = KeypadResourceImage(glyph);
            // Buttons numbered below the layout switch have the small 20 by 18 backgrounds; from
            // there on a glyph must fit one plain key, even where its key is double.
            const QSize room = index < KeypadLayoutSwitch ? QSize(20, 18) : QSize(28, 28);
            EXPECT_TRUE(image.width() <= room.width() && image.height() <= room.height()) << qPrintable(glyph);
        }
    }
}

TEST_F(KeypadWindowTest, AFreshWindowShowsAPictureOnEveryButtonOfItsFamily)
{
    for (int index = 0; index < CompactKeypadCapacity; ++index)
        EXPECT_FALSE(keypad()->button(index)->image().isNull()) << index;
    keypad()->button(KeypadLayoutSwitch)->click();
    // The first five buttons are left out once the extended family is showing; the loop above has
    // checked them in the tabbed one.
    for (int index = 5; index < ExtendedKeypadCapacity; ++index)
        EXPECT_FALSE(keypad()->button(index)->image().isNull()) << index;
}

TEST_F(KeypadWindowTest, KeysWithAGlyphAreEnabledAndShowTheirTooltip)
{
    // Tab 1: the accent key is enabled; tab 3's key 1 (no command) stays disabled.
    EXPECT_TRUE(keypad()->button(KeypadFirstKey + 1)->isEnabled());
    EXPECT_TRUE(keypad()->button(0)->isEnabled());
    EXPECT_FALSE(keypad()->button(KeypadFirstKey + 1)->toolTip().isEmpty());
    // Layouts count from 0, so button 2 brings up the third tab.
    keypad()->button(2)->click();
    EXPECT_EQ(CurrentKeypadLayout, 2);
    // The same button was enabled on the first tab: the tabs share their buttons, and a switch has
    // to set the enabled state again.
    EXPECT_FALSE(keypad()->button(KeypadFirstKey + 1)->isEnabled());
    EXPECT_TRUE(keypad()->button(KeypadFirstKey + 2)->isEnabled());
    // A click on the no-beam key lights it.
    keypad()->button(KeypadFirstKey + 2)->click();
    EXPECT_EQ(KeypadLitFlags[63], 1);
    EXPECT_TRUE(keypad()->button(KeypadFirstKey + 2)->isChecked());
}

} // namespace

