/*
 * Maps key words to codes by tables and rules, and holds the live key state those rules consult.
 * The state is a bit map plus a front flag, both atomic, so the setters and the pollers need no
 * lock. TranslateKeyPress picks a base code from the virtual key and then moves it by the
 * modifiers found in the map at that moment, since the key word carries none; SetKeyDown must
 * therefore have recorded Shift or Command before the press is translated. TranslateKeypadKey
 * reads no modifiers.
 */
#include "platform/Keys.h"

#include <atomic>
#include <iterator>

namespace {

// The 128-bit key map: bit (key mod 8) of byte (key div 8), kept as two 64-bit words.
std::atomic<std::uint64_t> keyMap[2];
// While this is -1, IsFrontProcess answers false because it needs exactly 1, yet EscapeRequested
// still works because it refuses only 0.
std::atomic<int> frontState{-1};

// Key 76 is bit 12 of the second word. A code of 128 or more would index past the two words, so it
// reads as not held.
bool Held(std::uint32_t key)
{
    if (key >= 128)
        return false;
    return (keyMap[key / 64].load(std::memory_order_relaxed) >> (key % 64)) & 1u;
}

bool CommandHeld() { return IsKeyDown(kKeyCommand, 0); }
// Gives the same answer as CommandHeld, because IsKeyDown swaps Control for Command when exact is
// 0.
bool CoreControlHeld() { return IsKeyDown(kKeyControl, 0); }
bool ShiftHeld() { return IsKeyDown(kKeyShift, 0); }

// Virtual key codes of the main keyboard's digits 1 to 9 and 0, in that order.
constexpr std::uint32_t kDigitKeys[10] = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29};

// The codes do not rise with the digits (5 is 23 but 6 is 22), so the position has to be searched
// for.
int DigitKeyIndex(std::uint32_t k)
{
    for (int i = 0; i < 10; ++i)
        if (kDigitKeys[i] == k)
            return i;
    return -1;
}

std::uint32_t DigitCharacter(int index) { return index == 9 ? '0' : '1' + index; }

// '1' (49) becomes 129 with Command, 181 with Shift and 261 with both. None of the possible
// results falls in a range or case that TranslateKeyPress adjusts afterwards, so the modifiers are
// not applied twice.
std::uint32_t DigitRule(std::uint32_t c)
{
    std::uint32_t v = c;
    if (CommandHeld())
        v += 80;
    if (ShiftHeld())
        v += 132;
    return v;
}

struct KeyValue
{
    std::uint32_t key, value;
};

constexpr KeyValue kKeyPressBase[] = {
    {24, 141}, {36, 13},  {76, 13},  {48, 394}, {49, 32},  {51, 8},   {53, 27},  {122, 385},
    {120, 386}, {99, 387}, {118, 388}, {96, 389}, {97, 390}, {98, 391}, {100, 392}, {101, 393},
    {109, 458}, {103, 459}, {111, 460}, {114, 461}, {115, 30}, {119, 395}, {116, 415}, {121, 414},
    {117, 127}, {123, 396}, {124, 397}, {125, 398}, {126, 399},
};

constexpr KeyValue kKeypadCodes[] = {
    {24, 69},    {69, 69},    {36, 36},    {48, 5029},  {49, 32},   {51, 5010}, {53, 27},
    {122, 112},  {120, 113},  {99, 114},   {118, 115},  {96, 116},  {97, 117},  {116, 116},
    {121, 121},  {114, 5017}, {119, 5017}, {115, 5016}, {117, 5000}, {123, 5018}, {124, 5026},
    {125, 5013}, {126, 5028},
};

// On a miss *value stays unset, so callers may use it only after true.
bool LookUp(const KeyValue* table, int n, std::uint32_t key, std::uint32_t* value)
{
    for (int i = 0; i < n; ++i)
        if (table[i].key == key) {
            *value = table[i].value;
            return true;
        }
    return false;
}

bool IsNumericKeypadKey(std::uint32_t k)
{
    switch (k) {
    case 65: case 67: case 71: case 75: case 76: case 78: case 91: case 92:
        return true;
    default:
        return k >= 81 && k <= 89;
    }
}

}  // namespace

std::uint32_t TranslateKeyPress(std::uint32_t keyWord)
{
    const std::uint32_t k = (keyWord >> 8) & 0xFF;
    const std::uint32_t c = keyWord & 0xFF;
    std::uint32_t v;
    const int digit = DigitKeyIndex(k);
    // A digit key ignores the character in the key word, so a layout that types something else
    // there still yields the digit.
    if (digit >= 0)
        v = DigitRule(DigitCharacter(digit));
    else if (!LookUp(kKeyPressBase, std::size(kKeyPressBase), k, &v))
        v = (c >= '0' && c <= '9') ? DigitRule(c) : c;

    if (v >= 'a' && v <= 'z')
        v -= 32;
    // Runs after the change to capitals, so both 'a' and 'A' give 1 with Command held.
    if (v >= 'A' && v <= 'Z' && CoreControlHeld())
        v -= 64;

    const bool command = CommandHeld(), shift = ShiftHeld();
    // Column 0 is plain, 1 Command, 2 Shift and 3 both: Shift with code 32 gives 64.
    const int column = (command ? 1 : 0) + (shift ? 2 : 0);
    switch (v) {
    case 13: { constexpr std::uint32_t t[] = {13, 29, 45, 61}; v = t[column]; break; }
    case 32: { constexpr std::uint32_t t[] = {32, 48, 64, 80}; v = t[column]; break; }
    case 127: { constexpr std::uint32_t t[] = {127, 143, 159, 175}; v = t[column]; break; }
    case 141: { constexpr std::uint32_t t[] = {141, 140, 144, 143}; v = t[column]; break; }
    default: break;
    }

    // Code 396 becomes 412 with Shift, 428 with Command and 444 with both. Adding 16 to 414 would
    // give 430, the same as 398 with Command.
    if (v >= 385 && v <= 461) {
        // Shift with Page Up or Page Down would become Command-Up or Command-Down, which move the
        // selected notes: a scroll key keeps its own code.
        if (shift && v != 414 && v != 415)
            v += 16;
        if (CoreControlHeld())
            v += 32;
    } else if (v == 30 && CoreControlHeld()) {
        v = 62;
    }
    return v;
}

std::uint32_t TranslateKeypadKey(std::uint32_t keyWord)
{
    const std::uint32_t k = (keyWord >> 8) & 0xFF;
    const std::uint32_t c = keyWord & 0xFF;
    const int digit = DigitKeyIndex(k);
    if (digit >= 0)
        return DigitCharacter(digit);
    std::uint32_t code;
    if (LookUp(kKeypadCodes, std::size(kKeypadCodes), k, &code))
        return code;
    if (IsNumericKeypadKey(k))
        return k;
    switch (k) {
    // These keys have no row in kKeypadCodes and are known by their own virtual key code.
    case 98: case 100: case 101: case 109: case 103: case 111:
        return k;
    default:
        break;
    }
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

bool IsKeyDown(std::uint32_t virtualKey, std::uint32_t exact)
{
    if (virtualKey == kKeyControl && exact == 0)
        virtualKey = kKeyCommand;
    return Held(virtualKey);
}

bool EscapeRequested()
{
    if (frontState.load(std::memory_order_relaxed) == 0)
        return false;
    return Held(kKeyEscape) || (Held(kKeyCommand) && Held(kKeyPeriod));
}

std::uint32_t ModifierState()
{
    return (Held(kKeyOption) ? 1 : 0) + (Held(kKeyCommand) ? 2 : 0) + (Held(kKeyShift) ? 4 : 0);
}

bool IsFrontProcess() { return frontState.load(std::memory_order_relaxed) == 1; }

void SetKeyDown(std::uint32_t virtualKey, bool down)
{
    if (virtualKey >= 128)
        return;
    // The atomic or/and changes this one bit and keeps the other 63 keys of the word.
    const std::uint64_t bit = std::uint64_t{1} << (virtualKey % 64);
    if (down)
        keyMap[virtualKey / 64].fetch_or(bit, std::memory_order_relaxed);
    else
        keyMap[virtualKey / 64].fetch_and(~bit, std::memory_order_relaxed);
}

void ClearKeyState()
{
    keyMap[0].store(0);
    keyMap[1].store(0);
}

void SetApplicationFrontState(int state) { frontState.store(state < 0 ? -1 : state ? 1 : 0); }
