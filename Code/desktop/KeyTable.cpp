/*
 * Translates Qt key events into the core's key word, with the virtual key code above the low byte
 * and the unshifted character in it. KeyWordFromEvent takes the event apart and hands it to
 * KeyWordFromQt, which joins the answers of VirtualKeyFromQt and UnmodifiedCharacter. Both look
 * things up in constant tables through Find. InputFilter uses VirtualKeyFromQt and
 * StoreModifierKeys directly to keep track of the keys held down.
 */
#include "desktop/KeyTable.h"

#include "platform/Keys.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <iterator>

namespace {

// Not 0, because 0 is the code of the A key.
constexpr std::uint32_t kUnknownKey = 0xFF;

struct KeyCode
{
    int from;
    std::uint32_t to;
};

// X key codes (evdev + 8) of the keys with a virtual key code.
constexpr KeyCode kX11Keys[] = {
    {9, 53},   {10, 18},  {11, 19},  {12, 20},  {13, 21},  {14, 23},  {15, 22},  {16, 26},
    {17, 28},  {18, 25},  {19, 29},  {20, 27},  {21, 24},  {22, 51},  {23, 48},  {24, 12},
    {25, 13},  {26, 14},  {27, 15},  {28, 17},  {29, 16},  {30, 32},  {31, 34},  {32, 31},
    {33, 35},  {34, 33},  {35, 30},  {36, 36},  {37, 55},  {38, 0},   {39, 1},   {40, 2},
    {41, 3},   {42, 5},   {43, 4},   {44, 38},  {45, 40},  {46, 37},  {47, 41},  {48, 39},
    {49, 50},  {50, 56},  {51, 42},  {52, 6},   {53, 7},   {54, 8},   {55, 9},   {56, 11},
    {57, 45},  {58, 46},  {59, 43},  {60, 47},  {61, 44},  {62, 60},  {63, 67},  {64, 58},
    {65, 49},  {66, 57},  {67, 122}, {68, 120}, {69, 99},  {70, 118}, {71, 96},  {72, 97},
    {73, 98},  {74, 100}, {75, 101}, {76, 109}, {77, 71},  {79, 89},  {80, 91},  {81, 92},
    {82, 78},  {83, 86},  {84, 87},  {85, 88},  {86, 69},  {87, 83},  {88, 84},  {89, 85},
    {90, 82},  {91, 65},  {95, 103}, {96, 111}, {104, 76}, {105, 55}, {106, 75}, {108, 61},
    {110, 115}, {111, 126}, {112, 116}, {113, 123}, {114, 124}, {115, 119}, {116, 125},
    {117, 121}, {118, 114}, {119, 117}, {125, 81}, {133, 59}, {134, 59}, {146, 114},
};

// Qt keys of the main keyboard (US layout; shifted symbols give the key they are on).
constexpr KeyCode kQtKeys[] = {
    {Qt::Key_A, 0},   {Qt::Key_S, 1},   {Qt::Key_D, 2},   {Qt::Key_F, 3},   {Qt::Key_H, 4},
    {Qt::Key_G, 5},   {Qt::Key_Z, 6},   {Qt::Key_X, 7},   {Qt::Key_C, 8},   {Qt::Key_V, 9},
    {Qt::Key_B, 11},  {Qt::Key_Q, 12},  {Qt::Key_W, 13},  {Qt::Key_E, 14},  {Qt::Key_R, 15},
    {Qt::Key_Y, 16},  {Qt::Key_T, 17},  {Qt::Key_O, 31},  {Qt::Key_U, 32},  {Qt::Key_I, 34},
    {Qt::Key_P, 35},  {Qt::Key_L, 37},  {Qt::Key_J, 38},  {Qt::Key_K, 40},  {Qt::Key_N, 45},
    {Qt::Key_M, 46},
    {Qt::Key_1, 18},  {Qt::Key_2, 19},  {Qt::Key_3, 20},  {Qt::Key_4, 21},  {Qt::Key_5, 23},
    {Qt::Key_6, 22},  {Qt::Key_7, 26},  {Qt::Key_8, 28},  {Qt::Key_9, 25},  {Qt::Key_0, 29},
    {Qt::Key_Exclam, 18}, {Qt::Key_At, 19}, {Qt::Key_NumberSign, 20}, {Qt::Key_Dollar, 21},
    {Qt::Key_Percent, 23}, {Qt::Key_AsciiCircum, 22}, {Qt::Key_Ampersand, 26},
    {Qt::Key_Asterisk, 28}, {Qt::Key_ParenLeft, 25}, {Qt::Key_ParenRight, 29},
    {Qt::Key_Equal, 24}, {Qt::Key_Plus, 24}, {Qt::Key_Minus, 27}, {Qt::Key_Underscore, 27},
    {Qt::Key_BracketRight, 30}, {Qt::Key_BraceRight, 30}, {Qt::Key_BracketLeft, 33},
    {Qt::Key_BraceLeft, 33}, {Qt::Key_Apostrophe, 39}, {Qt::Key_QuoteDbl, 39},
    {Qt::Key_Semicolon, 41}, {Qt::Key_Colon, 41}, {Qt::Key_Backslash, 42}, {Qt::Key_Bar, 42},
    {Qt::Key_Comma, 43}, {Qt::Key_Less, 43}, {Qt::Key_Slash, 44}, {Qt::Key_Question, 44},
    {Qt::Key_Period, 47}, {Qt::Key_Greater, 47}, {Qt::Key_QuoteLeft, 50},
    {Qt::Key_AsciiTilde, 50},
    {Qt::Key_Return, 36}, {Qt::Key_Enter, 76}, {Qt::Key_Tab, 48}, {Qt::Key_Backtab, 48},
    {Qt::Key_Space, 49}, {Qt::Key_Backspace, 51}, {Qt::Key_Escape, 53},
    {Qt::Key_Control, 55}, {Qt::Key_Shift, 56}, {Qt::Key_CapsLock, 57}, {Qt::Key_Alt, 58},
    {Qt::Key_Meta, 59},
    {Qt::Key_F1, 122}, {Qt::Key_F2, 120}, {Qt::Key_F3, 99},   {Qt::Key_F4, 118},
    {Qt::Key_F5, 96},  {Qt::Key_F6, 97},  {Qt::Key_F7, 98},   {Qt::Key_F8, 100},
    {Qt::Key_F9, 101}, {Qt::Key_F10, 109}, {Qt::Key_F11, 103}, {Qt::Key_F12, 111},
    {Qt::Key_F13, 105}, {Qt::Key_F14, 107}, {Qt::Key_F15, 113},
    {Qt::Key_Help, 114}, {Qt::Key_Insert, 114}, {Qt::Key_Home, 115}, {Qt::Key_PageUp, 116},
    {Qt::Key_Delete, 117}, {Qt::Key_End, 119}, {Qt::Key_PageDown, 121}, {Qt::Key_Left, 123},
    {Qt::Key_Right, 124}, {Qt::Key_Down, 125}, {Qt::Key_Up, 126},
};

// Keys of the numeric keypad.
constexpr KeyCode kKeypadKeys[] = {
    {Qt::Key_0, 82}, {Qt::Key_1, 83}, {Qt::Key_2, 84}, {Qt::Key_3, 85}, {Qt::Key_4, 86},
    {Qt::Key_5, 87}, {Qt::Key_6, 88}, {Qt::Key_7, 89}, {Qt::Key_8, 91}, {Qt::Key_9, 92},
    {Qt::Key_Period, 65}, {Qt::Key_Comma, 65}, {Qt::Key_Asterisk, 67}, {Qt::Key_Plus, 69},
    {Qt::Key_Clear, 71}, {Qt::Key_NumLock, 71}, {Qt::Key_Slash, 75}, {Qt::Key_Enter, 76},
    {Qt::Key_Minus, 78}, {Qt::Key_Equal, 81},
};

// Unshifted characters of the shifted symbols of the US layout.
constexpr KeyCode kShiftedSymbols[] = {
    {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
    {'*', '8'}, {'(', '9'}, {')', '0'}, {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
    {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'},
};

// Reports a hit by its result, since 0 is a valid code, and leaves *to alone on a miss, which
// UnmodifiedCharacter relies on. The first matching row wins.
template <std::size_t N>
bool Find(const KeyCode (&table)[N], int from, std::uint32_t* to)
{
    for (const KeyCode& k : table)
        if (k.from == from) {
            *to = k.to;
            return true;
        }
    return false;
}

}  // namespace

std::uint32_t VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t x11KeyCode)
{
    std::uint32_t v;
    // The X key code names the physical key whatever the layout, so it goes first; 0 means there
    // is none.
    if (x11KeyCode && Find(kX11Keys, static_cast<int>(x11KeyCode), &v))
        return v;
    // Has to come before the main table, as Qt gives keypad and main keys the same value:
    // Qt::Key_1 is 83 with the keypad modifier and 18 without. A key not listed for the keypad,
    // such as Qt::Key_Left, falls through to kQtKeys and gives 123.
    if ((modifiers & Qt::KeypadModifier) && Find(kKeypadKeys, qtKey, &v))
        return v;
    if (Find(kQtKeys, qtKey, &v))
        return v;
    return kUnknownKey;
}

std::uint32_t UnmodifiedCharacter(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Qt numbers these keys far above 0xFF, so without the switch the range check below would turn
    // them into 0.
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return '\r';
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return '\t';
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Delete: return 127;
    default: break;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return static_cast<std::uint32_t>(qtKey - Qt::Key_A + 'a');
    // Between 0x20 and 0xFF Qt's key values are the Latin-1 characters themselves; arrows,
    // function keys and modifiers lie outside and have no character.
    if (qtKey < 0x20 || qtKey > 0xFF)
        return 0;
    std::uint32_t c = static_cast<std::uint32_t>(qtKey);
    // Shift with the 1 key arrives as Qt::Key_Exclam on a US layout and goes back to '1'. The
    // keypad is left out because its * is a key of its own, not a shifted 8.
    if ((modifiers & Qt::ShiftModifier) && !(modifiers & Qt::KeypadModifier))
        Find(kShiftedSymbols, qtKey, &c);
    return c & 0xFF;
}

std::uint32_t KeyWordFromQt(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t x11KeyCode)
{
    // Return gives 36 << 8 | 13, or 0x240D; a key with neither code nor character gives 0xFF00.
    return (VirtualKeyFromQt(qtKey, modifiers, x11KeyCode) << 8) |
           UnmodifiedCharacter(qtKey, modifiers);
}

std::uint32_t X11KeyCodeOf(const QKeyEvent* event)
{
    // Asked once and kept, so the first call must come after the application object exists, when
    // the platform name is known. Under xcb the native scan code is the X key code; elsewhere 0
    // sends VirtualKeyFromQt to the Qt tables.
    static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    return x11 ? event->nativeScanCode() : 0;
}

std::uint32_t KeyWordFromEvent(const QKeyEvent* event)
{
    return KeyWordFromQt(event->key(), event->modifiers(), X11KeyCodeOf(event));
}

void StoreModifierKeys(Qt::KeyboardModifiers modifiers)
{
    // Qt's Control counts as Command and its Meta as Control. All four are written each time, so a
    // release that was missed is put right by the next key or mouse event.
    SetKeyDown(kKeyCommand, modifiers & Qt::ControlModifier);
    SetKeyDown(kKeyShift, modifiers & Qt::ShiftModifier);
    SetKeyDown(kKeyOption, modifiers & Qt::AltModifier);
    SetKeyDown(kKeyControl, modifiers & Qt::MetaModifier);
}
