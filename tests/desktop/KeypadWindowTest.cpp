// The keypad window offscreen: its size for each layout family, the right edge kept when it
// changes, clicks and numeric-pad keys pressing the buttons, and the glyph centring.
#include "DesktopTestSupport.h"

#include "app/Settings.h"
#include "desktop/KeypadWindowController.h"
#include "editor/KeypadLayouts.h"
#include "editor/KeypadPresses.h"

namespace {

class KeypadWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApplication();
        CreateDragMutex();
        ResetKeypad();
        ResetKeypadPresses();
        ClearKeyState();
        UseVantorelleKeypad = 0;
        KeypadHooks.flashPause = [] {};
        KeypadHooks.playbackActive = [] { return false; };
        General.useVantorelleKeypad = false;
        InstallKeypadWindowController();
        KeypadHooks.writeGeneralSettings = [] {};
        controller = MakeWindowController(DocumentWindowKind::Keypad, nullptr);
        KeypadWindow = 77;
        controller->setHandle(KeypadWindow);
        controller->window()->move(500, 100);
        controller->window()->show();
    }
    void TearDown() override
    {
        controller.reset();
        SetWindowControllerFactory(DocumentWindowKind::Keypad, nullptr);
        CoreWindowClients().KeypadLayout = nullptr;
        General = GeneralOptions{};
        KeypadWindow = 0;
        UseVantorelleKeypad = 0;
        ResetKeypadPresses();
        ResetKeypad();
    }
    KeypadWindowController* keypad() const { return static_cast<KeypadWindowController*>(controller.get()); }
    std::unique_ptr<WindowController> controller;
};

TEST_F(KeypadWindowTest, TheLayoutSwitchResizesTheWindowKeepingItsRightEdge)
{
    QWidget* w = controller->window();
    EXPECT_EQ(w->size(), QSize(112, 189));
    const int right = w->x() + w->width();
    keypad()->button(KeypadLayoutSwitch)->click();
    EXPECT_EQ(CurrentKeypadLayout, KeypadExtendedLayout);
    EXPECT_EQ(w->size(), QSize(336, 112));
    EXPECT_EQ(w->x() + w->width(), right);
    EXPECT_EQ(keypad()->button(KeypadFirstKey + 43)->geometry(), QRect(28 * 7, 84, 28, 28));
    EXPECT_EQ(keypad()->button(KeypadFirstKey + 43)->parentWidget(), keypad()->content());
    keypad()->button(KeypadLayoutSwitch)->click();
    EXPECT_EQ(w->size(), QSize(112, 189));
    EXPECT_EQ(w->x() + w->width(), right);
    // The tabbed family has 28 buttons on the window; the extended family's others are off it.
    EXPECT_EQ(keypad()->button(KeypadFirstKey + 43)->parentWidget(), nullptr);
}

TEST_F(KeypadWindowTest, NumericPadKeysAndClicksPressTheMappedButtons)
{
    // Without the images every key but the layout switch shows disabled, so the core's own
    // presses are what is checked here.
    EXPECT_TRUE(HandleKeypadKey(88));   // keypad "6": the whole note of tab 1
    EXPECT_TRUE(keypad()->button(20)->isChecked());
    EXPECT_EQ(KeypadLitFlags[4], 1);
    EXPECT_TRUE(HandleKeypadKey(86));   // keypad "4": the quarter pops the whole note
    EXPECT_TRUE(keypad()->button(18)->isChecked());
    EXPECT_FALSE(keypad()->button(20)->isChecked());
    keypad()->pressButton(keypad()->button(18));
    EXPECT_FALSE(keypad()->button(18)->isChecked());
    EXPECT_EQ(KeypadLitFlags[0], 0);
}

TEST_F(KeypadWindowTest, WithoutAGlyphImageTheBackgroundStays)
{
    QImage background(28, 28, QImage::Format_ARGB32_Premultiplied);
    background.fill(Qt::white);
    EXPECT_EQ(AddKeypadGlyphToImage(background, QString()), background);
    EXPECT_EQ(AddKeypadGlyphToImage(background, QStringLiteral("keypad_no_such_glyph")), background);
}

} // namespace
