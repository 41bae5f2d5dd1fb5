// The keypad palette's data: its button records in two layout families (the tabbed numeric-keypad
// layout and the extended one), the command table of the six layouts with each key's category and
// glyph, the lit flags that show the selection, the selection of a layout and the tooltip texts.
// The window that shows the buttons installs its calls; every call may stay empty.
#pragma once

#include "platform/TChar.h"
#include "platform/WindowHandles.h"

#include <cstdint>

enum KeypadButtonState : int16_t { KeypadUp = 0, KeypadHighlighted = 1, KeypadPressed = 2, KeypadDisabled = 3, KeypadDown = 6 };

struct KeypadButton {
    int32_t left = 0, top = 0, widthLess1 = 0, heightLess1 = 0;
    int32_t code = 0;
    int16_t state = KeypadUp;
    uint16_t kind = 2;   // toggle
    uint8_t groupPosition = 1, groupSize = 1;
};

// Categories of the command table.
enum KeypadCategory : uint8_t {
    KeypadSwitch = 0, KeypadNoteValue = 1, KeypadBeaming = 2, KeypadDots = 3, KeypadAccidental = 4,
    KeypadClearing = 8, KeypadNoCommand = 9,
};
struct KeypadCommandEntry {
    uint8_t code, category;
};

constexpr int KeypadTabKeys = 18, KeypadExtendedKeys = 44;
constexpr int KeypadCommandEntries = 5 * KeypadTabKeys + KeypadExtendedKeys;   // 134
constexpr int CompactKeypadCapacity = 28, ExtendedKeypadCapacity = 54;
constexpr int KeypadFirstKey = 10;   // button index of key 0 (the clearing key)
constexpr int KeypadLayoutSwitch = 9;
constexpr int KeypadExtendedLayout = 5;
constexpr int KeypadTooltipCapacity = 80;

extern const KeypadCommandEntry KeypadCommandTable[KeypadCommandEntries];
extern KeypadButton CompactKeypadButtons[CompactKeypadCapacity];
extern int32_t CompactKeypadCount;
extern KeypadButton ExtendedKeypadButtons[ExtendedKeypadCapacity];
extern int32_t ExtendedKeypadCount;

extern int32_t CurrentKeypadLayout;   // 0-4 tabs, 5 extended; -1 before the first selection
extern int32_t CurrentKeypadVoice;    // 0-3; -1 until the first layout selection
extern uint8_t KeypadLitFlags[256];   // by command code: shown down
extern int32_t KeypadTrackedButton;   // -1 between presses
extern uint8_t UseVantorelleKeypad;   // the layout family: the extended one when set
extern uint8_t ViewPalette;           // the keypad window is shown

// What the keypad window does for the core.
struct KeypadWindowCalls {
    // A button record was added: create or reuse its window button and place it (y downwards).
    void (*placeButton)(int32_t index, int32_t left, int32_t top, int32_t width, int32_t height) = nullptr;
    // The state, images and tooltip of the window button of that index follow its record.
    void (*updateButton)(int32_t index) = nullptr;
    // Sets the content size keeping the right edge and takes every button off the window.
    void (*resizeContent)(int32_t width, int32_t height) = nullptr;
    void (*redrawWindow)() = nullptr;
};
extern KeypadWindowCalls KeypadWindowHooks;

int32_t KeypadCommandEntryIndex(int32_t layout, int32_t key);   // -1 outside the layout
const KeypadCommandEntry* KeypadEntry(int32_t layout, int32_t key);
// The entry of a button index of the layout; null for the tabs, voices and switch.
const KeypadCommandEntry* KeypadEntryOfButton(int32_t layout, int32_t index);
int32_t KeypadKeyCount(int32_t layout);

// The glyph image name ("keypad_" + glyph) of a button of a layout; empty when it has none.
const char* KeypadGlyphName(int32_t layout, int32_t index);

// The current array (the compact one below layout 5) and its count.
KeypadButton* CurrentKeypadButtons(int32_t* count);
KeypadButton* GetWindowKeypadButtons(window_handle window, int32_t* count);

void LayOutKeypadButtons(bool extended);
void AddKeypadButton(KeypadButton* array, int32_t* count, int32_t left, int32_t top, int32_t width, int32_t height,
                     int32_t code);
void SelectKeypadLayout(int32_t layout);
// The window's content for the family, its buttons placed again.
void RelayoutKeypadWindow();   // for the family of UseVantorelleKeypad
// A layout selection relays the window out for the family of the layout it selects, so that the
// button array in use and the window's buttons always agree.
void RelayoutKeypadWindowFor(bool extended);
void KeypadContentSize(bool extended, int32_t* width, int32_t* height);
void RedrawKeypadButton(const KeypadButton* array, int32_t index);
void RedrawKeypadButtonLocked(window_handle window, const KeypadButton* array, int32_t index);
void SetKeypadTabButton(int32_t tab, bool down);
bool KeypadTabHasLitCodes(int32_t tab);
// The tooltip of a button of the current layout, at most capacity - 1 units; empty for none.
void KeypadTooltipText(int32_t index, TCHAR* text, int capacity);

// Start-up state: no layout, no voice, no lit flags, no buttons, no window calls.
void ResetKeypad();
