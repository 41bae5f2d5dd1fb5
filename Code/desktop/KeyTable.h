// Our table from Qt keys and X11 scan codes to the core's virtual key codes, and the key word
// (virtual key code in bits 8-15, unmodified character in bits 0-7) built from a key event.
#pragma once

#include <QString>
#include <Qt>

#include <cstdint>

class QKeyEvent;

// The virtual key code of a key, from the X11 key code when one is given (the key's place on the
// keyboard), else from the Qt key (a keypad key when the modifiers say so). 0xFF when unknown.
std::uint32_t VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t x11KeyCode);
// The key's character without modifiers (0 for keys without one).
std::uint32_t UnmodifiedCharacter(int qtKey, Qt::KeyboardModifiers modifiers);
std::uint32_t KeyWordFromQt(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t x11KeyCode);
// Scan codes count only on X11, where they are X key codes.
std::uint32_t KeyWordFromEvent(const QKeyEvent* event);
std::uint32_t X11KeyCodeOf(const QKeyEvent* event);

// The held modifiers as the core's keys: Ctrl is Command, Alt is Option, Meta is Control.
void StoreModifierKeys(Qt::KeyboardModifiers modifiers);
