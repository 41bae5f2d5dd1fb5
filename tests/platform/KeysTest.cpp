/*
 * Checks how key presses become the core's key codes, for the main keyboard and for the keypad,
 * and how held keys are reported. A press is one word, with the key number above the low eight
 * bits and the character in them. Modifiers are not in the word: the translation takes them from
 * the shared key state, so Hold has to run before each translated press.
 */
#include "WindowTestSupport.h"

namespace {

enum Mods : unsigned
{
    None = 0,
    Cmd = 1,
    Shift = 2,
    Ctrl = 4,
    Opt = 8,
};

void Hold(unsigned mods)
{
    // Clearing first also releases keys that are not modifiers, so nothing held earlier carries
    // over into the next case.
    ClearKeyState();
    SetKeyDown(kKeyCommand, mods & Cmd);
    SetKeyDown(kKeyShift, mods & Shift);
    SetKeyDown(kKeyControl, mods & Ctrl);
    SetKeyDown(kKeyOption, mods & Opt);
}

// Word(18, '1') is 18 * 256 + 49 = 4657. The cast keeps a negative char from spreading ones over
// the key number.
std::uint32_t Word(std::uint32_t key, char c) { return (key << 8) | static_cast<unsigned char>(c); }

class Keys : public WindowLayerTest
{
};

TEST_F(Keys, KeyPressTranslation)
{
    // Keys that type no character carry 0 and are told apart by key number.
    struct
    {
        std::uint32_t word;
        unsigned mods;
        std::uint32_t code;
    } const cases[] = {
        {Word(18, '1'), None, 49},
        {Word(18, '1'), Cmd, 129},
        {Word(18, '1'), Shift, 181},
        {Word(18, '1'), Cmd | Shift, 261},
        {Word(83, '1'), Cmd | Shift, 261},  // 1 of the numeric keypad, through its character
        {Word(29, '0'), None, 48},
        {Word(0, 'a'), Cmd, 1},
        {Word(0, 'a'), Ctrl, 65},  // the Control key is not tested
        {Word(0, 'a'), None, 65},
        {Word(122, 0), Cmd | Shift, 433},
        {Word(115, 0), Cmd, 62},
        {Word(115, 0), None, 30},
        {Word(24, '='), None, 141},
        {Word(24, '='), Cmd, 140},
        {Word(24, '='), Shift, 144},
        {Word(24, '='), Cmd | Shift, 143},
        {Word(36, '\r'), Cmd | Shift, 61},
        {Word(49, ' '), Shift, 64},
        {Word(117, 0), Cmd, 143},
        {Word(126, 0), Shift, 415},
        {Word(116, 0), Shift, 415},  // Shift with Page Up or Page Down keeps the page code
        {Word(121, 0), Shift, 414},
        {Word(48, '\t'), None, 394},
        {Word(53, 27), None, 27},
    };
    for (const auto& c : cases) {
        Hold(c.mods);
        EXPECT_EQ(TranslateKeyPress(c.word), c.code) << "key " << (c.word >> 8) << " mods " << c.mods;
    }
}

TEST_F(Keys, KeypadTranslation)
{
    struct
    {
        std::uint32_t word;
        std::uint32_t code;
    } const cases[] = {
        {Word(96, 0), 116},     {Word(116, 0), 116},   {Word(114, 0), 5017}, {Word(119, 0), 5017},
        {Word(22, '6'), 54},    {Word(69, '+'), 69},   {Word(24, '='), 69},  {Word(84, '2'), 84},
        {Word(109, 0), 109},    {Word(123, 0), 5018},  {Word(0, 'a'), 65},   {Word(44, '/'), '/'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslateKeypadKey(c.word), c.code) << "key " << (c.word >> 8);
}

TEST_F(Keys, LiveKeyState)
{
    Hold(Cmd);
    EXPECT_TRUE(IsKeyDown(kKeyControl, 0));  // the core's Control is the Command key
    EXPECT_FALSE(IsKeyDown(kKeyControl, 1));
    EXPECT_EQ(ModifierState(), 2u);
    Hold(Opt | Shift);
    // The result has its own bit layout: Opt | Shift is 10 in Mods but 5 here.
    EXPECT_EQ(ModifierState(), 5u);

    ClearKeyState();
    EXPECT_FALSE(EscapeRequested());
    SetKeyDown(kKeyEscape, true);
    EXPECT_TRUE(EscapeRequested());  // in front while that is not known
    SetApplicationFrontState(0);
    EXPECT_FALSE(EscapeRequested());
    SetApplicationFrontState(1);
    // Escape is released first, so the checks that follow depend on Command and the period alone:
    // Command by itself is no request, both together are.
    SetKeyDown(kKeyEscape, false);
    SetKeyDown(kKeyCommand, true);
    EXPECT_FALSE(EscapeRequested());
    SetKeyDown(kKeyPeriod, true);
    EXPECT_TRUE(EscapeRequested());
    EXPECT_TRUE(IsFrontProcess());
}

}  // namespace
