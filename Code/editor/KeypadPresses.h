// What the keypad palette does: a press on one of its buttons tracked to its end, the action of a
// tab, a voice, the layout switch, the clearing key or a command key, the keys following the
// selection of the output window (they show what the selected notes and rests share), and the
// keys of the keyboard that press keypad buttons. Also the notice of the pointer moving to another
// window and the hover test of a window's icon strip, which share the tracking state.
#pragma once

#include "platform/WindowHandles.h"

#include <cstdint>

enum KeypadTrackKind : int32_t { KeypadKindMove = 1, KeypadKindPress = 2 };

// The parts of the editing other files own; each may stay empty.
struct KeypadServices {
    // Applies a key (or a voice button) of a layout to the selected items, or with nothing
    // selected arms the insertion of a note made from the keypad.
    void (*applyKeypadButton)(int32_t layout, int32_t index) = nullptr;
    void (*beginPlacingRecord)() = nullptr;
    bool (*performanceViewActive)() = nullptr;
    bool (*playbackActive)() = nullptr;   // running or paused; the player's own state when empty
    void (*updateOutputCursor)() = nullptr;
    void (*writeGeneralSettings)() = nullptr;
    void (*pointerLeftWindow)(window_handle window) = nullptr;
    void (*unhighlightRhythmError)() = nullptr;
    // The clearing key's flash; five centiseconds of the clock when empty.
    void (*flashPause)() = nullptr;
};
extern KeypadServices KeypadHooks;

extern uint8_t KeypadInsertNew;          // the pending insertion makes a new note
extern int32_t KeypadPendingLayout;      // the layout the pending insertion was armed from

void KeypadTrackPress(window_handle window, int32_t x, int32_t y, int32_t kind);
void KeypadTrackRelease(window_handle window, int32_t x, int32_t y);
void KeypadFinishTracking(window_handle window);
void KeypadCancelTracking(window_handle window);
void KeypadButtonAction(int32_t index);
void SetKeypadVoice(int32_t voice);
void ReleaseLatchedKeypadKeys();
// The keys show the selection; installed as the selection's follow-up by InstallKeypad.
void KeypadFollowSelection();
// Key codes of TranslateKeypadKey; true when the keypad used the key.
bool HandleKeypadKey(uint32_t code);
// PointerWindow (the platform's) becomes the window; the previous one is told the pointer left it.
void PointerWindowChanged(window_handle window);

struct IconStripRecord {
    uint8_t shown = 0;
    int32_t left = 0, top = 0, width = 0, height = 0;
    uint8_t state = 0;   // 2 highlighted
    const char* helpKey = nullptr;
    int32_t commandId = 0;
};
constexpr int32_t IconStripMargin = 4;
// Highlights the first shown icon under the point (widened by one point, offset by the margin and
// the window's scroll); true when there is one. redraw runs when any state changed.
bool IconStripHoverTest(IconStripRecord* strip, int32_t count, int32_t x, int32_t y, int32_t scrollX,
                        int32_t scrollY, void (*redraw)());

// The selection's follow-up becomes the keypad's, and the output view's keys reach the keypad first.
void InstallKeypad();
void ResetKeypadPresses();   // tests
