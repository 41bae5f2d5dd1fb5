/*
 * Turns mouse presses and keyboard codes into keypad button states, lit flags and calls into the
 * rest of the editor. A mouse press runs from KeypadTrackPress through KeypadTrackRelease to
 * KeypadButtonAction; HandleKeypadKey flips the button itself and then calls the same action. Two
 * records are kept side by side: the state of each button, and KeypadLitFlags, which is indexed by
 * command code and so does not depend on the layout shown. After an action with something
 * selected, FollowSelectionOnKeypad runs so that the keys can show the selection again. The action
 * releases the drag mutex before it calls the hooks that apply a key or begin placing.
 */
#include "KeypadPresses.h"

#include "KeypadLayouts.h"
#include "ItemDrags.h"
#include "MouseEditing.h"
#include "OutputView.h"
#include "Selection.h"
#include "export/Playback.h"
#include "platform/Clocks.h"
#include "platform/Cursors.h"
#include "platform/Keys.h"
#include "platform/Messages.h"
#include "platform/MouseClicks.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/StaveStreams.h"

#include <chrono>
#include <cstring>
#include <thread>

KeypadServices KeypadHooks;
uint8_t KeypadInsertNew = 0;
// -1 means that no layout has armed an insertion; the clearing key stores the layout it was
// pressed on.
int32_t KeypadPendingLayout = -1;

namespace {

// Holds the drag mutex for a scope, so that an early return cannot leave it locked.
// KeypadButtonAction locks by hand instead, because it must let go in the middle of its work,
// before the hooks run.
struct MutexHold {
    MutexHold() { LockDragMutex(); }
    ~MutexHold() { UnlockDragMutex(); }
};

bool InBox(const KeypadButton& b, int32_t x, int32_t y)
{
    // Both far edges count as inside because the stored sizes are one less than the real ones:
    // left 10 with widthLess1 19 covers x from 10 to 29, twenty points.
    return x >= b.left && x <= b.left + b.widthLess1 && y >= b.top && y <= b.top + b.heightLess1;
}

int32_t ButtonAt(const KeypadButton* b, int32_t count, int32_t x, int32_t y)
{
    for (int32_t i = 0; i < count; ++i) {
        const int16_t s = b[i].state;
        // A button in any other state, a disabled one for instance, cannot be hit. Where boxes
        // overlap the lowest index wins.
        if ((s == KeypadUp || s == KeypadHighlighted || s == KeypadPressed || s == KeypadDown) && InBox(b[i], x, y))
            return i;
    }
    return -1;
}

// Gives the state a button takes when the pointer moves over it or presses it. Moving leaves a
// down button down. A press on a down button releases it from index 11 on, while the buttons below
// 11 stay down, so pressing the same tab or voice twice does not switch it off. A highlighted
// button goes straight down on a press. In the remaining cases the kind's own number, 1 or 2,
// becomes the state.
int16_t TrackedState(int16_t state, int32_t index, int32_t kind)
{
    const bool press = kind == KeypadKindPress;
    if (state == KeypadPressed)
        return !press || index < 11 ? KeypadDown : KeypadUp;
    if (state == KeypadDown)
        return press ? (index < 11 ? KeypadDown : KeypadUp) : KeypadDown;
    if (state == KeypadHighlighted && press)
        return KeypadDown;
    return int16_t(kind);
}

bool PlaybackOrPerformance()
{
    // The hook, when installed, replaces the player's own answer rather than adding to it.
    const bool playing = KeypadHooks.playbackActive ? KeypadHooks.playbackActive() : IsPlaybackActive(true);
    return playing || (KeypadHooks.performanceViewActive && KeypadHooks.performanceViewActive());
}

// The single current item and the multiple selection are kept apart, so both have to be asked.
bool HasSelection() { return EditItemIndex >= 0 || MultipleSelectionActive(); }

void FlashPause()
{
    if (KeypadHooks.flashPause) {
        KeypadHooks.flashPause();
        return;
    }
    // The clock counts hundredths of a second, so the flash lasts about 50 ms; sleeping in 5 ms
    // steps keeps the wait from spinning.
    const int32_t until = CentisecondClock() + 5;
    while (CentisecondClock() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void ClearLit(std::initializer_list<int> codes)
{
    // The codes index KeypadLitFlags directly, and flags are cleared whether or not the current
    // layout has a button for them.
    for (int c : codes)
        KeypadLitFlags[c] = 0;
}

// ---- The lit set of one note or rest.

constexpr uint8_t DurationCodes[9] = {56, 57, 74, 2, 1, 0, 3, 4, 54};
// This table and those after it turn a field of a note or rest record into a command code. Where
// entry 0 is a plain 0 it stands for an empty field, which LitSetOf skips; code 0 is itself a real
// code, used by duration 5.
constexpr uint8_t DotCodes[4] = {0, 5, 59, 58};
constexpr uint8_t ArticulationKindCodes[8] = {0, 9, 0, 38, 37, 8, 33, 0};
constexpr uint8_t ArticulationBitCodes[7] = {6, 32, 7, 35, 36, 39, 34};
constexpr uint8_t AccidentalCodes[8] = {0, 14, 13, 12, 40, 41, 42, 45};

bool IsNoteOrRest(const uint8_t* r) { return r && ((r[0] & 7) == 4 || (r[0] & 7) == 5); }

// A tie item of the voice stands between the note and the previous note of its staff.
bool TiedFromBefore(int32_t index, int voice)
{
    // Walks back through the drawn items, passing over those of other staves. The first chord met
    // on the same staff ends the search, so a tie standing before that chord is not counted for
    // this one.
    const DrawnItemEntry* e = DrawnItemAt(index);
    if (!e)
        return false;
    for (int32_t i = index - 1; i >= 0; --i) {
        const DrawnItemEntry* p = DrawnItemAt(i);
        if (!p || p->staff != e->staff)
            continue;
        const uint8_t* r = DrawnItemRecord(i);
        if (!r)
            continue;
        if ((r[0] & 7) == 4)
            return false;
        if (r[0] == 0x96 && (r[2] >> 6) == voice)
            return true;
    }
    return false;
}

// The flags the record lights; the voice it has. Small-note and head codes only when asked.
void LitSetOf(const uint8_t* r, int32_t index, bool withHeadKinds, uint8_t* set, int* voice)
{
    std::memset(set, 0, 256);
    int duration = 0, dots = 0, articulation = 0;
    // The low three bits of the first byte are the record's class, 5 for a rest and 4 for a chord.
    // The two classes keep voice, duration and dots in different bytes, so each branch unpacks its
    // own.
    if ((r[0] & 7) == 5) {
        *voice = r[1] >> 6;
        set[128] = 1;
        // A rest with this bit lights codes 128 and 134 only and returns before any duration or
        // dots are read.
        if (r[0] & 8) {
            set[134] = 1;
            return;
        }
        duration = (r[0] >> 4) & 7;
        dots = r[1] & 3;
        articulation = (r[1] >> 2) & 7;
    } else {
        *voice = (r[4] >> 3) & 3;
        int low, high;
        SelectedHeadRange(r, &low, &high);
        // On a tab staff the top three bits of a head hold its line and not an accidental, so
        // reading them here would light accidental keys by mistake. Elsewhere 0 in those bits
        // means no accidental, and only the selected range of heads is looked at.
        if (!DrawnItemOnTabStaff(index))
            for (int h = std::max(low, 0); h <= high; ++h)
                if (const int a = r[5 + h] >> 5)
                    set[AccidentalCodes[a]] = 1;
        if (withHeadKinds) {
            if (r[3] & 0x80)
                set[(r[4] & 4) ? 87 : 73] = 1;
            if ((r[4] & 3) == 1)
                set[51] = 1;
            if ((r[4] & 3) == 2)
                set[52] = 1;
        }
        for (int b = 0; b < 7; ++b)
            if (r[3] & (1 << b))
                set[ArticulationBitCodes[b]] = 1;
        // Traced for r[1] = 0x4C: the duration is (0x4C >> 2) & 15 = 3, which lights code 2, and
        // the dots are 0x4C >> 6 = 1, which lights code 5.
        duration = (r[1] >> 2) & 15;
        // Exactly one of 61, 62 and 63 is lit, and only for durations 0 to 4; longer values light
        // none of them.
        if (duration <= 4)
            set[!(r[4] & 0x40) ? 63 : (r[4] & 0x80) ? 61 : 62] = 1;
        dots = r[1] >> 6;
        articulation = (r[2] >> 5) & 7;
        if (TiedFromBefore(index, *voice))
            set[29] = 1;
    }
    // A chord's field can hold up to 15 but the table has nine entries, so the test also keeps the
    // index in range.
    if (duration <= 8)
        set[DurationCodes[duration]] = 1;
    if (dots)
        set[DotCodes[dots]] = 1;
    if (ArticulationKindCodes[articulation])
        set[ArticulationKindCodes[articulation]] = 1;
}

// Used when neither the current item nor a multiple selection gives the keypad anything to show:
// the voice goes back to 0 and a waiting placement is dropped.
void ShowSelectionNone()
{
    SelectKeypadLayout(CurrentKeypadLayout);
    SetKeypadVoice(0);
    PlacingSymbol = 0;
}

} // namespace

// Ends tracking: a toggle still in the pressed state is latched down, and other states are left
// alone. The tracked index is checked against this window's button count, and it is reset even
// when the window has no buttons.
void KeypadFinishTracking(window_handle window)
{
    int32_t count = 0;
    KeypadButton* b = GetWindowKeypadButtons(window, &count);
    if (b && KeypadTrackedButton >= 0 && KeypadTrackedButton < count && b[KeypadTrackedButton].state != KeypadDisabled &&
        b[KeypadTrackedButton].state == KeypadPressed && b[KeypadTrackedButton].kind == 2) {
        b[KeypadTrackedButton].state = KeypadDown;
        RedrawKeypadButton(b, KeypadTrackedButton);
    }
    KeypadTrackedButton = -1;
}

// Ends tracking without latching anything; only a button that was merely highlighted goes back up.
// PointerWindowChanged uses it when the pointer leaves the window.
void KeypadCancelTracking(window_handle window)
{
    int32_t count = 0;
    KeypadButton* b = GetWindowKeypadButtons(window, &count);
    if (b && KeypadTrackedButton >= 0 && KeypadTrackedButton < count && b[KeypadTrackedButton].state == KeypadHighlighted) {
        b[KeypadTrackedButton].state = KeypadUp;
        RedrawKeypadButton(b, KeypadTrackedButton);
    }
    KeypadTrackedButton = -1;
}

void KeypadTrackPress(window_handle window, int32_t x, int32_t y, int32_t kind)
{
    int32_t count = 0;
    KeypadButton* b = GetWindowKeypadButtons(window, &count);
    if (!b)
        return;
    const int32_t under = ButtonAt(b, count, x, y);
    const int32_t tracked = KeypadTrackedButton;
    // While a tracked button is still in the pressed state, further moves and presses are ignored
    // until the tracking is finished.
    if (tracked >= 0 && tracked < count && b[tracked].state == KeypadPressed)
        return;
    {
        MutexHold hold;
        const int16_t next = under >= 0 ? TrackedState(b[under].state, under, kind) : 0;
        if (under != tracked || (under >= 0 && next != b[under].state)) {
            // The button the pointer has left loses its highlight, but a pressed or latched one
            // keeps its state.
            if (tracked >= 0 && tracked < count && tracked != under) {
                const int16_t s = b[tracked].state;
                if (s != KeypadDisabled && s != KeypadPressed && s != KeypadDown) {
                    b[tracked].state = KeypadUp;
                    RedrawKeypadButton(b, tracked);
                }
            }
            if (under >= 0 && b[under].state != KeypadDisabled) {
                b[under].state = next;
                RedrawKeypadButton(b, under);
            }
        }
        KeypadTrackedButton = under;
    }
    // Every keypad button is a toggle: its press completes within the click.
    if (kind == KeypadKindPress && under >= 0 && b[under].kind == 2) {
        KeypadFinishTracking(window);
        KeypadTrackPress(window, x, y, KeypadKindMove);
        KeypadTrackRelease(window, x, y);
    }
}

void KeypadTrackRelease(window_handle window, int32_t x, int32_t y)
{
    int32_t count = 0;
    KeypadButton* b = GetWindowKeypadButtons(window, &count);
    const int32_t tracked = KeypadTrackedButton;
    // A release counts only over the button that was tracked. This has to be tested before
    // KeypadFinishTracking, which sets the tracked index to -1; the local copy survives for the
    // action.
    if (!b || tracked < 0 || tracked >= count || b[tracked].state == KeypadDisabled || ButtonAt(b, count, x, y) != tracked) {
        KeypadFinishTracking(window);
        return;
    }
    KeypadFinishTracking(window);
    KeypadButtonAction(tracked);
}

// Carries out one button of the current layout. The button's state must already be the new one,
// because a command key is lit or unlit according to whether it is down. Tabs, the two layout keys
// and the layout switch return early; voices, the clearing key and the command keys go on to the
// end.
void KeypadButtonAction(int32_t index)
{
    const int32_t L = CurrentKeypadLayout;
    int32_t count = 0;
    KeypadButton* b = CurrentKeypadButtons(&count);
    if (index < 0 || index >= count)
        return;
    if (index < 5) {
        SelectKeypadLayout(index);
        return;
    }
    if (L < KeypadExtendedLayout && (index == 17 || index == 21)) {
        // Button 17 goes back to layout 0 and button 21 steps on, wrapping after layout 4: from 2
        // it leads to 3, from 4 to 0.
        SelectKeypadLayout(index == 17 || L >= 4 ? 0 : L + 1);
        int32_t n = 0;
        // The buttons are fetched again because the layout has just changed; the key at the same
        // index in the new layout is put up so that it does not look latched.
        KeypadButton* now = CurrentKeypadButtons(&n);
        if (index < n) {
            now[index].state = KeypadUp;
            RedrawKeypadButton(now, index);
        }
        return;
    }
    if (index == KeypadLayoutSwitch) {
        UseVantorelleKeypad = !UseVantorelleKeypad;
        SelectKeypadLayout(UseVantorelleKeypad ? KeypadExtendedLayout : 0);
        if (KeypadHooks.writeGeneralSettings)
            KeypadHooks.writeGeneralSettings();
        return;
    }

    LockDragMutex();
    if (index < KeypadFirstKey) {
        const int32_t voice = index - 5;
        // Pressing the voice already in force changes nothing here, though the button is still
        // passed to applyKeypadButton below.
        if (voice != CurrentKeypadVoice) {
            if (CurrentKeypadVoice >= 0 && CurrentKeypadVoice < 4) {
                b[5 + CurrentKeypadVoice].state = KeypadUp;
                RedrawKeypadButton(b, 5 + CurrentKeypadVoice);
            }
            CurrentKeypadVoice = voice;
            SelectKeypadLayout(L);
        }
    }
    const KeypadCommandEntry* own = KeypadEntryOfButton(L, index);
    if (index >= KeypadFirstKey && own) {
        const int c = own->category;
        for (int32_t i = KeypadFirstKey; i < count; ++i) {
            const KeypadCommandEntry* e = KeypadEntryOfButton(L, i);
            if (i == index || !e || b[i].state != KeypadDown)
                continue;
            // A clearing key pops every other latched command key, and any key pops a latched
            // clearing key. Otherwise only keys of the same category, from 1 to 7, exclude each
            // other. Keys without a command entry are left as they are.
            const bool pops = c == KeypadClearing || e->category == KeypadClearing ||
                              (c >= 1 && c <= 7 && e->category == c);
            if (pops) {
                b[i].state = KeypadUp;
                RedrawKeypadButton(b, i);
                KeypadLitFlags[e->code] = 0;
            }
        }
    }
    if (index == KeypadFirstKey) {
        // The clearing key does not latch: it is shown down, held for the flash and put up again,
        // all under the lock.
        b[index].state = KeypadDown;
        RedrawKeypadButton(b, index);
        FlashPause();
        b[index].state = KeypadUp;
        RedrawKeypadButton(b, index);
        UnlockDragMutex();
        // With a selection the key switches placing on or off: the first press arms an insertion
        // that remembers this layout, and a press while something is being placed cancels it.
        if (HasSelection()) {
            if (!PlacingSymbol) {
                if (KeypadHooks.beginPlacingRecord)
                    KeypadHooks.beginPlacingRecord();
                KeypadInsertPending = 1;
                KeypadPendingLayout = L;
                KeypadInsertNew = 0;
            } else {
                PlacingSymbol = 0;
            }
        } else {
            // Without a selection the key works in two steps. If any flag was lit, the flags are
            // cleared and the selected staff name stays; a press with nothing lit drops the staff
            // name as well.
            bool any = false;
            for (uint8_t f : KeypadLitFlags)
                any = any || f;
            std::memset(KeypadLitFlags, 0, sizeof KeypadLitFlags);
            if (!any)
                SelectedStaffName = 0;
            PlacingSymbol = 0;
        }
    } else {
        if (index > KeypadFirstKey && own) {
            const int code = own->code;
            // The loop above sees just the buttons of this layout, so flags belonging to other
            // layouts are cleared here by code. Clearing must come before the key's own flag is
            // set, as most groups contain that code: pressing code 2 clears all note values and
            // then lights 2 again.
            switch (own->category) {
            case KeypadSwitch:
                if (code == 6 || code == 7 || code == 8 || code == 9 || (code >= 32 && code <= 36) || code == 39)
                    KeypadLitFlags[131] = 0;
                break;
            case KeypadNoteValue:
                ClearLit({0, 1, 2, 3, 4, 54, 56, 57, 74, 134});
                if (code == 134)
                    KeypadLitFlags[128] = 0;
                break;
            case KeypadBeaming: ClearLit({61, 62, 63, 129}); break;
            case KeypadDots: ClearLit({5, 58, 59}); break;
            case KeypadAccidental: ClearLit({12, 13, 14, 40, 41, 42, 45, 132}); break;
            case KeypadClearing:
                if (code == 131)
                    ClearLit({6, 7, 8, 9, 32, 33, 34, 35, 36, 39});
                break;
            default: break;
            }
            KeypadLitFlags[code] = b[index].state == KeypadDown ? 1 : 0;
        }
        UnlockDragMutex();
        if (KeypadHooks.applyKeypadButton)
            KeypadHooks.applyKeypadButton(L, index);
    }
    // The action may have changed the selected items or left the keys out of step with them, so
    // the selection has the last word on what is lit.
    if (HasSelection())
        FollowSelectionOnKeypad();
    // The layout may have changed since b was fetched, so the tabs are redrawn from the buttons
    // now current.
    int32_t n = 0;
    KeypadButton* now = CurrentKeypadButtons(&n);
    for (int t = 0; t < 5 && t < n; ++t)
        RedrawKeypadButton(now, t);
}

// Moves the voice buttons without applying the voice to any item. A voice outside 0 to 3 is stored
// but puts no button down.
void SetKeypadVoice(int32_t voice)
{
    int32_t count = 0;
    KeypadButton* b = CurrentKeypadButtons(&count);
    MutexHold hold;
    if (CurrentKeypadVoice >= 0 && CurrentKeypadVoice < 4 && 5 + CurrentKeypadVoice < count) {
        b[5 + CurrentKeypadVoice].state = KeypadUp;
        RedrawKeypadButton(b, 5 + CurrentKeypadVoice);
    }
    CurrentKeypadVoice = voice;
    if (voice >= 0 && voice < 4 && 5 + voice < count) {
        b[5 + voice].state = KeypadDown;
        RedrawKeypadButton(b, 5 + voice);
    }
}

void ReleaseLatchedKeypadKeys()
{
    int32_t count = 0;
    KeypadButton* b = CurrentKeypadButtons(&count);
    MutexHold hold;
    // Starts after the clearing key and changes button states only; KeypadLitFlags keeps its
    // values.
    for (int32_t i = KeypadFirstKey + 1; i < count; ++i)
        if (b[i].state == KeypadDown) {
            b[i].state = KeypadUp;
            RedrawKeypadButton(b, i);
        }
}

// Rebuilds the lit flags from the selection. The first note or rest gives the voice and the
// starting set, and each further one removes what it does not share. Everything is cleared first,
// so a selection without notes or rests leaves the keys dark.
void KeypadFollowSelection()
{
    int32_t count = 0;
    KeypadButton* b = CurrentKeypadButtons(&count);
    for (int32_t i = KeypadFirstKey; i < count; ++i)
        if (b[i].state == KeypadDown)
            b[i].state = KeypadUp;
    std::memset(KeypadLitFlags, 0, sizeof KeypadLitFlags);

    const bool multiple = MultipleSelectionActive();
    const bool currentIsNote = EditItemIndex >= 0 && IsNoteOrRest(EditRecord);
    if (!multiple && !currentIsNote) {
        ShowSelectionNone();
        return;
    }
    // The first note or rest: the current item, or among two or more selected items the first
    // that is one.
    const uint8_t* first = currentIsNote ? EditRecord : nullptr;
    int32_t firstIndex = currentIsNote ? EditItemIndex : -1;
    int32_t firstEntry = -1;
    // With two or more items selected the current item is set aside, and the search runs in list
    // order; the capacity bounds the index as well as the count.
    if (SelectedItemCount >= 2 || !first) {
        first = nullptr;
        for (int i = 0; i < SelectedItemCount && i < SelectedItemCapacity && !first; ++i) {
            const uint8_t* r = SelectedItemList[i] >= 0 ? DrawnItemRecord(SelectedItemList[i]) : nullptr;
            if (IsNoteOrRest(r)) {
                first = r;
                firstIndex = SelectedItemList[i];
                firstEntry = i;
            }
        }
        // Items are selected but none is a note or rest: the flags stay clear and the voice is not
        // touched.
        if (!first) {
            SelectKeypadLayout(CurrentKeypadLayout);
            return;
        }
    }
    uint8_t lit[256];
    int voice = 0;
    LitSetOf(first, firstIndex, true, lit, &voice);
    SetKeypadVoice(voice);
    std::memcpy(KeypadLitFlags, lit, sizeof lit);
    if (SelectedItemCount >= 2)
        for (int i = firstEntry + 1; i < SelectedItemCount && i < SelectedItemCapacity; ++i) {
            const uint8_t* r = SelectedItemList[i] >= 0 ? DrawnItemRecord(SelectedItemList[i]) : nullptr;
            if (!IsNoteOrRest(r))
                continue;
            uint8_t scratch[256];
            int ignored = 0;
            LitSetOf(r, SelectedItemList[i], false, scratch, &ignored);
            // This is an intersection: if the first lights 2 and 5 and the next lights only 2,
            // then 2 remains. Codes 87, 73, 51 and 52 are not asked for in the later records, so
            // they go out as soon as a second note or rest is met.
            for (int c = 0; c < 256; ++c)
                if (!scratch[c])
                    KeypadLitFlags[c] = 0;
        }
    SelectKeypadLayout(CurrentKeypadLayout);
}

bool HandleKeypadKey(uint32_t code)
{
    // During a drag the keypad takes no key at all, not even the cancelling one.
    if (ItemDragActive)
        return false;
    if (code == 27) {
        if (PlaybackOrPerformance())
            return false;
        // The key backs out one stage at a time: a waiting placement is dropped first and the
        // selection is kept; only without one is the selection cleared.
        if (PlacingSymbol) {
            PlacingSymbol = 0;
            if (KeypadHooks.updateOutputCursor)
                KeypadHooks.updateOutputCursor();
        } else {
            // The areas are redrawn before the count and the index are reset, while the selection
            // can still tell where its items are.
            RedrawSelection();
            SelectedItemCount = 0;
            RedrawItemArea(CurrentItemBox[0], CurrentItemBox[2], CurrentItemBox[1], CurrentItemBox[3]);
            EditItemIndex = -1;
            PickedItemIndex = -1;
            SelectedStaffName = 0;
            if (KeypadHooks.unhighlightRhythmError)
                KeypadHooks.unhighlightRhythmError();
            if (InstalledOutputWindowCalls.redrawOutputWindow)
                InstalledOutputWindowCalls.redrawOutputWindow();
        }
        FollowSelectionOnKeypad();
        return true;
    }

    const bool command = IsKeyDown(kKeyCommand, 1), option = IsKeyDown(kKeyOption, 1);
    const bool plain = !command && !option && !IsKeyDown(kKeyShift, 1) && !IsKeyDown(kKeyControl, 1);
    int32_t index = -1;
    if (code == 47 && command)
        index = 10;
    else if (code >= 49 && code <= 52 && option)
        index = 5 + int32_t(code - 49);
    else {
        switch (code) {
        case 71: index = 10; break;
        case 81: index = 11; break;
        case 75: index = 12; break;
        case 76: index = 25; break;
        case 98: index = 0; break;
        case 100: index = 1; break;
        case 101: index = 2; break;
        case 109: index = 3; break;
        case 103: case 111: index = 4; break;
        default: break;
        }
        // These keys count only with no modifier held, unlike the codes in the switch above, which
        // are taken whatever is held.
        if (index < 0 && plain) {
            static const struct {
                uint32_t key;
                int32_t index;
            } byPosition[] = {{67, 13}, {89, 14}, {91, 15}, {92, 16}, {78, 17}, {86, 18}, {87, 19},
                              {88, 20}, {69, 21}, {83, 22}, {84, 23}, {85, 24}, {82, 26}, {65, 27}};
            for (const auto& p : byPosition)
                if (p.key == code)
                    index = p.index;
        }
    }
    // In the extended layout the keyboard reaches the four voice buttons, 5 to 8, and nothing
    // else.
    if (CurrentKeypadLayout == KeypadExtendedLayout && (index < 5 || index > 8))
        return false;
    int32_t count = 0;
    KeypadButton* b = CurrentKeypadButtons(&count);
    if (index < 0 || index >= count)
        return false;
    KeypadButton& button = b[index];
    if (button.state == KeypadDisabled)
        return false;
    // With a single current item, a tab or voice that is already down has nothing to change, so
    // the key is left for others to handle.
    if (EditItemIndex >= 0 && button.state == KeypadDown && index <= 9 && SelectedItemCount < 2)
        return false;
    if (index == KeypadFirstKey && button.state == KeypadDown) {
        PlacingSymbol = 0;
        SetArrowCursor();
        return false;
    }
    // During playback or in the performance view the key is swallowed: true is returned, yet no
    // button moves.
    if (PlaybackOrPerformance())
        return true;
    {
        MutexHold hold;
        // The toggle has to come before KeypadButtonAction, which reads this state to set the lit
        // flag. The inner scope releases the lock before the action takes it.
        button.state = button.state == KeypadDown ? KeypadUp : KeypadDown;
        RedrawKeypadButton(b, index);
    }
    KeypadButtonAction(index);
    return true;
}

void PointerWindowChanged(window_handle window)
{
    if (window == PointerWindow)
        return;
    // Values up to 10 are not treated as a window to be left, so neither the cancelling nor the
    // hook runs for them.
    if (PointerWindow > 10) {
        KeypadCancelTracking(PointerWindow);
        if (KeypadHooks.pointerLeftWindow)
            KeypadHooks.pointerLeftWindow(PointerWindow);
    }
    PointerWindow = window;
}

bool IconStripHoverTest(IconStripRecord* strip, int32_t count, int32_t x, int32_t y, int32_t scrollX,
                        int32_t scrollY, void (*redraw)())
{
    if (!strip || count <= 0)
        return false;
    bool changed = false, found = false;
    // The loop does not stop at the first hit, because the icons after it must still lose an old
    // highlight. Hidden icons keep the state they had.
    for (int32_t i = 0; i < count; ++i) {
        IconStripRecord& icon = strip[i];
        if (!icon.shown)
            continue;
        const uint8_t before = icon.state;
        icon.state = 0;
        // With left 20, width 16 and no scroll, the box starts at 20 + 4 - 1 = 23 and ends at 23 +
        // 16 + 2 = 41, both included.
        const int32_t left = icon.left + IconStripMargin - scrollX - 1, top = icon.top + IconStripMargin - scrollY - 1;
        if (!found && x >= left && x <= left + icon.width + 2 && y >= top && y <= top + icon.height + 2) {
            found = true;
            icon.state = 2;
            if (icon.helpKey) {
                // The help text goes to the icon's help line, which this platform does not show.
                TCHAR help[64];
                lookupMessage(MessageTableReference, icon.helpKey, help, 64);
            }
        }
        changed = changed || icon.state != before;
    }
    if (changed && redraw)
        redraw();
    return found;
}

void InstallKeypad()
{
    FollowSelectionHook = KeypadFollowSelection;
    OutputViewHooks.keypadTakesKey = HandleKeypadKey;
}

// Drops both hooks that InstallKeypad sets along with the services, so InstallKeypad has to be
// called again before the keypad follows the selection or takes keys.
void ResetKeypadPresses()
{
    KeypadHooks = KeypadServices{};
    KeypadInsertNew = 0;
    KeypadPendingLayout = -1;
    PointerWindow = 0;
    FollowSelectionHook = nullptr;
    OutputViewHooks.keypadTakesKey = nullptr;
}
