// Keys for the core: the translation of a key word (virtual key code in bits 8-15, character in
// bits 0-7) into the core's key codes and the keypad's codes, and the live key state, which the
// desktop keeps up to date and the reading task may poll from its own thread.
#pragma once

#include <cstdint>

// Virtual key codes of the keys the core asks about.
enum : std::uint32_t
{
    kKeyCommand = 55,
    kKeyShift = 56,
    kKeyOption = 58,
    kKeyControl = 59,
    kKeyEscape = 53,
    kKeyPeriod = 47,
};

std::uint32_t TranslateKeyPress(std::uint32_t keyWord);
std::uint32_t TranslateKeypadKey(std::uint32_t keyWord);

// Whether the key is held now. Asked for Control (59) without exact, it tests Command: the core's
// Control means the Command key.
bool IsKeyDown(std::uint32_t virtualKey, std::uint32_t exact);
// The program is in front and Escape, or Command with period, is held.
bool EscapeRequested();
// 1 Option, plus 2 Command, plus 4 Shift.
std::uint32_t ModifierState();
// Whether the program is the active application (false while that is not known).
bool IsFrontProcess();

// The key state, written on the main thread by the desktop's event filter, read from any thread.
void SetKeyDown(std::uint32_t virtualKey, bool down);
void ClearKeyState();
// 1 active, 0 not, -1 not known (then EscapeRequested counts the program as in front).
void SetApplicationFrontState(int state);
