/*
 * Sends Qt key events to a plain widget and compares the codes the core derives from them. Two
 * things are in play: the key word built from a Qt key, its modifiers and an X11 scan code, and
 * the key state that the input filter keeps as presses and releases pass through. The main
 * translation is read while the key is still down; the keypad translation is called on key words
 * alone, with no events sent. The last test reads the key state by itself, from a second thread
 * and from the main one.
 */
#include "DesktopTestSupport.h"

#include "desktop/InputFilter.h"
#include "desktop/KeyTable.h"

#include <QKeyEvent>
#include <QWidget>

#include <atomic>
#include <thread>

namespace {

using KeyTable = DesktopTest;

constexpr Qt::KeyboardModifiers kCmdShift = Qt::ControlModifier | Qt::ShiftModifier;

// The core code of a key event as the views see it: the filter keeps the key state, then the
// event's key word is translated.
std::uint32_t CoreCode(QWidget* target, int key, Qt::KeyboardModifiers mods, std::uint32_t x11Code)
{
    // Drops whatever an earlier case left held, so that the result depends on this key and its
    // modifiers alone.
    ClearKeyState();
    QKeyEvent press(QEvent::KeyPress, key, mods, x11Code, 0, 0);
    // sendEvent delivers before it returns, so the key state is up to date when the next line
    // translates. The release comes after the translation for the same reason.
    QCoreApplication::sendEvent(target, &press);
    const std::uint32_t code = TranslateKeyPress(KeyWordFromQt(key, mods, x11Code));
    QKeyEvent release(QEvent::KeyRelease, key, mods, x11Code, 0, 0);
    QCoreApplication::sendEvent(target, &release);
    return code;
}

TEST_F(KeyTable, QtKeysGiveTheCoreCodes)
{
    QWidget target;
    // Several rows give one key by different routes and expect the same code: 261 comes from scan
    // code 10, from the shifted character and from the numeric pad.
    struct
    {
        int key;
        Qt::KeyboardModifiers mods;
        std::uint32_t x11;
        std::uint32_t code;
    } const cases[] = {
        {Qt::Key_1, kCmdShift, 10, 261},            // by the key's place on an X11 keyboard
        {Qt::Key_Exclam, kCmdShift, 0, 261},        // Shift+1 without a scan code
        {Qt::Key_1, kCmdShift | Qt::KeypadModifier, 0, 261},
        {Qt::Key_1, Qt::NoModifier, 0, 49},
        {Qt::Key_A, Qt::ControlModifier, 0, 1},     // Ctrl is Command
        {Qt::Key_A, Qt::MetaModifier, 0, 65},       // Meta is the Control key, not tested
        {Qt::Key_A, Qt::NoModifier, 38, 65},
        {Qt::Key_F1, kCmdShift, 0, 433},
        {Qt::Key_F1, kCmdShift, 67, 433},
        {Qt::Key_Home, Qt::ControlModifier, 0, 62},
        {Qt::Key_Equal, Qt::NoModifier, 0, 141},
        {Qt::Key_Equal, Qt::ControlModifier, 0, 140},
        {Qt::Key_Plus, Qt::ShiftModifier, 0, 144},
        {Qt::Key_Plus, kCmdShift, 21, 143},
        {Qt::Key_Return, Qt::NoModifier, 0, 13},
        {Qt::Key_Enter, Qt::KeypadModifier, 0, 13},
        {Qt::Key_Backspace, Qt::NoModifier, 0, 8},
        {Qt::Key_Delete, Qt::NoModifier, 0, 127},
        {Qt::Key_Left, Qt::NoModifier, 113, 396},
        {Qt::Key_Question, Qt::ShiftModifier, 0, '/'},
        {Qt::Key_Escape, Qt::NoModifier, 9, 27},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CoreCode(&target, c.key, c.mods, c.x11), c.code)
            << "Qt key 0x" << std::hex << c.key << " X11 " << std::dec << c.x11;
}

TEST_F(KeyTable, KeypadCodesFromQtKeys)
{
    EXPECT_EQ(TranslateKeypadKey(KeyWordFromQt(Qt::Key_F5, Qt::NoModifier, 0)), 116u);
    // Page Up shares 116 with F5, as End shares 5017 with Help below.
    EXPECT_EQ(TranslateKeypadKey(KeyWordFromQt(Qt::Key_PageUp, Qt::NoModifier, 0)), 116u);
    EXPECT_EQ(TranslateKeypadKey(KeyWordFromQt(Qt::Key_Help, Qt::NoModifier, 0)), 5017u);
    EXPECT_EQ(TranslateKeypadKey(KeyWordFromQt(Qt::Key_End, Qt::NoModifier, 0)), 5017u);
    EXPECT_EQ(TranslateKeypadKey(KeyWordFromQt(Qt::Key_Plus, Qt::KeypadModifier, 0)), 69u);
    EXPECT_EQ(TranslateKeypadKey(KeyWordFromQt(Qt::Key_7, Qt::KeypadModifier, 0)), 89u);
}

TEST_F(KeyTable, TheReadingTaskSeesEscapeThroughTheKeyState)
{
    QWidget target;
    SetApplicationFrontState(1);
    std::atomic<bool> seen{false};
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &press);
    // The press has not been released yet, so the other thread must find the key still down.
    // Joining before the check makes sure that its answer has been stored.
    std::thread reader([&seen] { seen = EscapeRequested(); });
    reader.join();
    EXPECT_TRUE(seen);

    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &release);
    // The request lasts no longer than the key is held: the release ends it.
    EXPECT_FALSE(EscapeRequested());

    // Command-period.
    QKeyEvent period(QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier);
    QCoreApplication::sendEvent(&target, &period);
    EXPECT_TRUE(EscapeRequested());
}

}  // namespace
