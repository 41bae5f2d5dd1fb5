/*
 * Turns key codes for the output window into edits, selection steps, scrolling and page turns.
 * OutputWindowKeyEdit is the entry: in the performance view it first lets PerformanceViewKey
 * translate or refuse the code, then its switch and the range tests below it pick a routine. Chord
 * edits work on the shared EditRecord with NoteSelectionFlags telling which heads they touch, and
 * the record is then handed to StoreEditRecord. The selection is either one edit item
 * (EditItemIndex) or a list (SelectedItemList with SelectedItemCount), and the routines here
 * switch between the two forms. Stepping and range selection walk the drawn items by index through
 * Walker.
 */
#include "KeyboardEditing.h"

#include "ChordEditing.h"
#include "Clipboard.h"
#include "ItemDrags.h"
#include "MouseEditing.h"
#include "OutputScrolling.h"
#include "OutputView.h"
#include "PerformanceView.h"
#include "RhythmErrorList.h"
#include "Selection.h"
#include "StaffTextCommands.h"
#include "UndoRing.h"
#include "export/Playback.h"
#include "platform/Clocks.h"
#include "platform/Keys.h"
#include "platform/MouseClicks.h"
#include "platform/ScrollZoom.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "render/ScoreView.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Far enough in the past that the first digit always starts a number.
int32_t FretDigitTime = -100000;
// A pointer so that another clock can be put in; TypeFret compares its ticks, and 100 of them are
// the time allowed between two digits of one fret.
int32_t (*FretDigitClock)() = CentisecondClock;

namespace {

// Keys of the core's key layer.
enum : uint32_t {
    // Control letters have their ASCII codes (copy is 3, cut 24). For the arrows shift adds 16,
    // command 32 and both 48: left is 396, 412, 428 and 444.
    KeySelectAll = 1, KeyCopy = 3, KeyCut = 24, KeyBackspace = 8, KeyEscape = 27, KeyDelete = 127,
    KeyTab = 394, KeyShiftTab = 410, KeyLeft = 396, KeyRight = 397, KeyDown = 398, KeyUp = 399,
    KeyShiftLeft = 412, KeyShiftRight = 413, KeyCommandLeft = 428, KeyCommandRight = 429,
    KeyCommandDown = 430, KeyCommandUp = 431, KeyCommandShiftLeft = 444, KeyCommandShiftRight = 445,
    KeyStemFlip = 88, KeyUndo = 26, KeyRedo = 25, KeyPaste = 22,
    KeySpace = 32, KeyZoomIn = 140, KeyPageDown = 414, KeyPageUp = 415, KeyHome = 30, KeyEnd = 395,
    KeyBarRest = 2, KeyChordSymbol = 11, KeyBuiltInText = 12, KeyFirstTuplet = 130, KeyLastTuplet = 137,
};
// The distance one arrow press scrolls when there is no item for the arrow to act on.
constexpr int32_t KeyScrollPixels = 15;

// The low three bits of the first byte are the record's class. Null gives -1, which equals no
// class, so callers may compare without a null test.
int ClassOf(const uint8_t* r) { return r ? r[0] & 7 : -1; }
// Class 0 holds both bar lines and breaks; the top bit of the first byte tells them apart, here
// clear and in the next test set.
bool IsBarLine(const uint8_t* r) { return r && (r[0] & 7) == 0 && !(r[0] & 0x80); }
bool IsBreakOrEnd(const uint8_t* r) { return r && (r[0] & 7) == 0 && (r[0] & 0x80); }
// 0x87 is class 7 in the low three bits and 16 in the five above them (0x87 >> 3 = 16).
bool IsBarText(const uint8_t* r) { return r && r[0] == 0x87; }   // text of kind 16

bool ReadingRunning()
{
    // The service may be unset, which counts as no reading in progress.
    return InstalledScoreServices.readingInProgress && InstalledScoreServices.readingInProgress();
}

bool ScoreEmpty() { return OutputPageData.staffCount <= 0 || ScorePageCount < 1; }

int32_t LineCountOf(int32_t index)
{
    // The staff number is checked against 0 to 67 before it indexes StaffLineCount; without a
    // usable entry five lines are assumed.
    const DrawnItemEntry* e = DrawnItemAt(index);
    return e && e->staff >= 0 && e->staff < 68 ? StaffLineCount[e->staff] : 5;
}

// The index is tested first, so EditRecord is not looked at when there is no edit item. A chord
// record without heads does not count.
bool CurrentChord() { return EditItemIndex >= 0 && IsChordRecord(EditRecord) && ChordNoteCount(EditRecord) > 0; }

// Interval, fret, pitch and stem changes are made in EditRecord first and end here.
// RemoveSelectedHeads does not use this, since it saves its undo step itself.
void StoreChordWithUndo() { StoreEditRecord(true, 0, 1, 1, 0); }

void TakeBox(int32_t index) { TakeCurrentItemBox(index); }
void MakeCurrent(int32_t index) { PrepareDrawnItem(index); }

// The box elements go over as 0, 2, 1, 3 because RedrawItemArea takes its arguments in another
// order than the box is stored in.
void RedrawCurrentBox() { RedrawItemArea(CurrentItemBox[0], CurrentItemBox[2], CurrentItemBox[1], CurrentItemBox[3]); }

// ---- Select all.

bool StaysOutOfSelections(const uint8_t* r) { return !r || ClassOf(r) == 0 || ClassOf(r) == 3 || IsBarText(r); }

void SelectAll()
{
    // Collects the drawn items up to the list's capacity, leaving out classes 0 and 3 and the
    // kind-16 texts. The list holds 16-bit indices.
    SelectedStaffName = 0;
    SelectedItemCount = 0;
    const int32_t n = DrawnItemCount();
    for (int32_t i = 0; i < n && SelectedItemCount < SelectedItemCapacity; ++i)
        if (!StaysOutOfSelections(DrawnItemRecord(i)))
            SelectedItemList[SelectedItemCount++] = int16_t(i);
    // A single item becomes the picked item instead of a list of one, so that it can be edited
    // like a clicked one. Its index is kept and the redraw done before the count goes back to 0.
    if (SelectedItemCount == 1) {
        const int32_t only = SelectedItemList[0];
        RedrawSelection();
        PickedItemIndex = only;
        SelectedItemCount = 0;
        SelectAllChordNotes();
        TakeBox(only);
        PrepareEditRecord(false);
        return;
    }
    // With a list there is no edit item; otherwise the chord keys would go on changing the item
    // edited before.
    EditItemIndex = -1;
    SelectAllChordNotes();
    RedrawSelection();
}

// ---- Escape.

bool Escape()
{
    // The cases run from the most pressing to the least, and one press deals with just one of
    // them: stopping playback, for instance, leaves the selection as it was.
    if (IsPlaybackActive(true)) {
        StopPlayback();
        return true;
    }
    if (ItemDragActive) {
        // The drag is cancelled before the undo, so that its idle step cannot move the item again
        // after it was put back. CanUndo covers a drag that has no step to take back.
        CancelItemDrag();
        CancelMouseTracking();
        if (CanUndo())
            UndoLastEdit();
        return true;
    }
    if (OutputViewState.performanceView) {
        if (OutputViewHooks.leavePerformanceView)
            OutputViewHooks.leavePerformanceView();
        return true;
    }
    // False leaves the key to the caller while a symbol is being placed, and the selection stays.
    if (PlacingSymbol)
        return false;
    // A highlighted bar of the rhythm-error list goes first; the next Escape clears the selection.
    if (RhythmErrorList.highlighted >= 0) {
        RhythmErrorList.highlighted = -1;
        QueueWindowRedraw(RhythmErrorWindow);
    } else {
        // Nothing stays selected, not even the item the view draws as picked: a keypad value
        // afterwards changes no note.
        SelectedItemCount = 0;
        SelectedStaffName = 0;
        EditItemIndex = -1;
        PickedItemIndex = -1;
    }
    QueueWindowRedraw(OutputWindow);
    return true;
}

// ---- Digits: intervals on a normal staff, frets on a TAB staff.

bool AddInterval(int step)
{
    // The step is the interval less one: a third is 2. It counts from the highest selected head
    // upwards or from the lowest selected one downwards.
    uint8_t* r = EditRecord;
    const int n = ChordNoteCount(r);
    if (n >= MaxChordNotes)
        return false;
    // The start values lie outside the positions 1 to 31, so high stays at -1 when no head is
    // selected, and the key is refused.
    int high = -1, low = 99;
    for (int i = 0; i < n; ++i)
        if (NoteSelected(i)) {
            high = std::max(high, r[5 + i] & 31);
            low = std::min(low, r[5 + i] & 31);
        }
    if (high < 0)
        return false;
    const int position = step > 0 ? high + step : low + step;
    if (position < 1 || position > 31)
        return false;
    // A head already at that position refuses the key, so no position is doubled.
    for (int i = 0; i < n; ++i)
        if ((r[5 + i] & 31) == position)
            return false;
    // The new head goes at the end with its upper three bits clear; the sort then puts it in its
    // place.
    r[5 + n] = uint8_t(position);
    SetNoteCount(r, n + 1);
    SortChordNotes(r, false);
    // Sorting may have moved the new head, so it is found by its position and not by its index.
    // Being the sole selected head, it is where the next interval counts from: two thirds typed in
    // a row stack up.
    for (int i = 0; i <= n; ++i)
        NoteSelectionFlags[i] = (r[5 + i] & 31) == position;
    StoreChordWithUndo();
    return true;
}

bool TypeFret(int digit)
{
    uint8_t* r = EditRecord;
    const int n = ChordNoteCount(r);
    const int32_t now = FretDigitClock();
    int fret = digit;
    const int32_t elapsed = now - FretDigitTime;
    // A digit within 100 ticks of the last one joins the fret already there. A negative
    // difference, from a clock set back, starts a new number.
    if (elapsed >= 0 && elapsed < 100) {
        int first = -1;
        for (int i = 0; i < n && first < 0; ++i)
            if (NoteSelected(i))
                first = i;
        if (first >= 0) {
            char text[4];
            std::snprintf(text, sizeof text, "%d", r[5 + first] & 31);
            // Only the last digit of the old fret is carried: 1 then 2 gives 12, and a quick 3
            // after that gives 23. The fret has five bits, so 3 then 5, which would be 35, becomes
            // 5.
            const int combined = (text[std::char_traits<char>::length(text) - 1] - '0') * 10 + digit;
            fret = combined > 31 ? digit : combined;
        }
    }
    // Each digit restarts the time allowed for the next.
    FretDigitTime = now;
    // The selected heads all get the same fret; the upper three bits, which hold the string's
    // line, are kept.
    for (int i = 0; i < n; ++i)
        if (NoteSelected(i))
            r[5 + i] = uint8_t((r[5 + i] & 0xE0) | fret);
    StoreChordWithUndo();
    return true;
}

bool Digit(uint32_t code)
{
    // Both kinds of digit edit a chord's heads, so without a current chord, or while a reading
    // runs, the key is refused.
    if (!CurrentChord() || ReadingRunning() || ScoreEmpty())
        return false;
    const bool tab = DrawnItemOnTabStaff(EditItemIndex);
    if (tab)
        return code <= 57 ? TypeFret(int(code - 48)) : false;
    // Digits 2 to 9 add an interval above: code 51 is the digit 3 and gives step 2.
    if (code >= 50 && code <= 57)
        return AddInterval(int(code - 48) - 1);
    // The second row of codes adds below: 183 less 180 is 3, which gives step -2. On a TAB staff
    // these codes were refused above.
    if (code >= 182 && code <= 189)
        return AddInterval(-(int(code - 180) - 1));
    return false;
}

// ---- Pitch keys.

void MoveNotes(bool up, bool command, bool tab)
{
    uint8_t* r = EditRecord;
    const int n = ChordNoteCount(r);
    // The limits are taken over all heads, selected or not: one head at the edge keeps the whole
    // chord from moving that way.
    int low = 99, high = -1;
    for (int i = 0; i < n; ++i) {
        const int p = HeadPosition(r[5 + i], tab);
        low = std::min(low, p);
        high = std::max(high, p);
    }
    // On a TAB staff positions run from 0 to the line count less one, so 5 on six lines; on a
    // normal staff from 1 to 31.
    const int top = tab ? LineCountOf(EditItemIndex) - 1 : 31;
    const int bottom = tab ? 0 : 1;
    if (up ? high >= top : low <= bottom)
        return;
    // Seven positions make an octave. On a TAB staff a move is one line whatever the modifier.
    const int step = tab ? 1 : (command ? 7 : 1);
    for (int i = 0; i < n; ++i) {
        if (!NoteSelected(i))
            continue;
        const int p = HeadPosition(r[5 + i], tab);
        // The clamp keeps an octave step inside the field: from 28 upwards it ends at 31, not 35.
        // The 7 for TAB is the most its three bits hold.
        const int moved = up ? std::min(p + step, tab ? 7 : 31) : std::max(p - step, tab ? 0 : 1);
        r[5 + i] = tab ? uint8_t((r[5 + i] & 0x1F) | (moved << 5)) : uint8_t((r[5 + i] & 0xE0) | moved);
    }
    SortChordNotes(r, tab);
    StoreChordWithUndo();
}

void MoveNoteSelection(bool up)
{
    // Moves the selection to a neighbouring head and changes no note. With fewer than two heads
    // there is nowhere to go.
    const int n = ChordNoteCount(EditRecord);
    if (n < 2)
        return;
    int first = -1, last = -1, count = 0;
    for (int i = 0; i < n; ++i)
        if (NoteSelected(i)) {
            if (first < 0)
                first = i;
            last = i;
            ++count;
        }
    int target;
    // With all or none selected, up starts at the first head and down at the last. Otherwise it
    // goes on from the outermost selected head and wraps: of four heads with the last selected, up
    // gives the first.
    if (count == n || first < 0)
        target = up ? 0 : n - 1;
    else if (up)
        target = last + 1 < n ? last + 1 : 0;
    else
        target = first > 0 ? first - 1 : n - 1;
    SelectOnlyChordNote(target);
    LastNotePosition = HeadPosition(EditRecord[5 + target], DrawnItemOnTabStaff(EditItemIndex));
}

bool PitchKey(uint32_t code)
{
    const bool command = code == KeyCommandDown || code == KeyCommandUp;
    // Without an edit item the plain arrows scroll the view and the command arrows are refused.
    if (EditItemIndex < 0) {
        if (command)
            return false;
        ScrollOutputVertically(code == KeyDown ? KeyScrollPixels : -KeyScrollPixels);
        QueueWindowRedraw(OutputWindow);
        return true;
    }
    const bool up = code == KeyUp || code == KeyCommandUp;
    if (CurrentChord() && !ReadingRunning()) {
        const bool tab = DrawnItemOnTabStaff(EditItemIndex);
        const bool option = IsKeyDown(kKeyOption, 0);
        // On a normal staff the arrows move notes and option makes them step through the heads. On
        // a TAB staff it is the other way round: plain arrows step and command moves.
        if (tab ? command : !option)
            MoveNotes(up, command, tab);
        else
            MoveNoteSelection(up);
    }
    if (SelectedItemCount < 2) {
        ScrollToItem(EditItemIndex, false, nullptr);
        RedrawCurrentBox();
    }
    return true;
}

// ---- Stepping the selection.

bool Backward(uint32_t code)
{
    return code == KeyLeft || code == KeyShiftTab || code == KeyShiftLeft || code == KeyCommandLeft ||
           code == KeyCommandShiftLeft;
}
bool Extending(uint32_t code)
{
    return code == KeyShiftLeft || code == KeyShiftRight || code == KeyCommandShiftLeft ||
           code == KeyCommandShiftRight;
}

// Walks over the drawn items for one key press. passedBarText is set by PassOver and never
// cleared, so a new walk needs a new Walker.
struct Walker {
    bool extending;
    bool passedBarText = false;

    // Items no step stops at; kind-16 texts are noted on the way.
    bool PassOver(int32_t i)
    {
        const uint8_t* r = DrawnItemRecord(i);
        if (!r || IsBreakOrEnd(r) || TestRecordMarkBit(r))
            return true;
        if (IsBarText(r)) {
            passedBarText = true;
            return true;
        }
        return extending && (IsBarLine(r) || ClassOf(r) == 3);
    }
    // The next item from `from` in direction `dir` that a step stops at; -1 past either end.
    int32_t Step(int32_t from, int dir)
    {
        // The start itself is not tested, so from may be -1 going forward or the item count going
        // backward, to begin at the very first or last item.
        const int32_t n = DrawnItemCount();
        for (int32_t i = from + dir; i >= 0 && i < n; i += dir)
            if (!PassOver(i))
                return i;
        return -1;
    }
    // On to the next bar line (or kind-16 text) in that direction; -1 or n at the ends.
    int32_t ToBar(int32_t from, int dir, bool needItem)
    {
        const int32_t n = DrawnItemCount();
        // With needItem a bar line counts only after an item was passed. A range leaves out the
        // bar line it was extended to, so the next press would otherwise meet that same line and
        // get no further.
        bool seenItem = !needItem;
        for (int32_t i = from + dir; i >= 0 && i < n; i += dir) {
            const uint8_t* r = DrawnItemRecord(i);
            if ((IsBarLine(r) || IsBarText(r)) && seenItem)
                return i;
            if (r && !IsBarLine(r) && !IsBarText(r) && ClassOf(r) != 3 && !IsBreakOrEnd(r))
                seenItem = true;
        }
        // The two ends give different values, so the caller can tell running off the start from
        // running off the end.
        return dir < 0 ? -1 : n;
    }
};

// Bar lines and time signatures stay out of a range, and so does whatever a step passes over.
void SelectRange(int32_t low, int32_t high)
{
    // Both ends are included. An empty span, or one holding nothing but passed-over items, leaves
    // the list empty.
    Walker w{true};
    SelectedItemCount = 0;
    for (int32_t i = low; i <= high && SelectedItemCount < SelectedItemCapacity; ++i)
        if (!w.PassOver(i))
            SelectedItemList[SelectedItemCount++] = int16_t(i);
}

int32_t SelectionLow()
{
    // A list goes before the edit item; with neither the result is negative.
    if (SelectedItemCount > 0)
        return FirstSelectedItem();
    return EditItemIndex;
}
int32_t SelectionHigh()
{
    if (SelectedItemCount > 0)
        return LastSelectedItem();
    return EditItemIndex;
}

void SetVoiceFrom(const uint8_t* r)
{
    if (!r)
        return;
    // The voice is two bits, kept in a different byte for each of these classes. Other classes
    // leave CurrentVoice alone, but the keypad is still brought up to date.
    if (ClassOf(r) == 5)
        CurrentVoice = r[1] >> 6;
    else if (ClassOf(r) == 4)
        CurrentVoice = (r[4] >> 3) & 3;
    else if (ClassOf(r) == 2)
        CurrentVoice = r[2] >> 6;
    FollowSelectionOnKeypad();
}

void MakeStepCurrent(int32_t item, bool backward, bool passedBarText)
{
    // The item is made current first, because the chord test, the box redraw and the voice below
    // use the record and box of the new item.
    SelectedItemCount = 0;
    MakeCurrent(item);
    // The view draws the picked item as the selected one: it goes with the step, or the highlight
    // would stay on the item clicked last while the keys edit this one.
    PickedItemIndex = item;
    if (IsChordRecord(EditRecord) && ChordNoteCount(EditRecord) > 0) {
        const int n = ChordNoteCount(EditRecord);
        const bool tab = DrawnItemOnTabStaff(item);
        // Just the highest head is selected, so a pitch key after the step moves one note and not
        // the whole chord.
        int highest = 0;
        for (int i = 1; i < n; ++i)
            if (HeadPosition(EditRecord[5 + i], tab) > HeadPosition(EditRecord[5 + highest], tab))
                highest = i;
        SelectOnlyChordNote(highest);
        LastNotePosition = HeadPosition(EditRecord[5 + highest], tab);
    }
    RedrawCurrentBox();
    const DrawnItemEntry* e = DrawnItemAt(item);
    CurrentItemStaff = e ? e->row : CurrentItemStaff;
    // Having passed a kind-16 text on the way, the row is shifted by one in the direction of the
    // walk.
    if (passedBarText)
        CurrentItemStaff += backward ? -1 : 1;
    SetVoiceFrom(EditRecord);
    ScrollToItem(item, false, nullptr);
}

bool StepSelection(uint32_t code)
{
    if (OutputViewState.performanceView || ScoreEmpty())
        return false;
    // Command may come as a held key with a plain arrow code; it is turned into the command code
    // here, since the tests below go by the code alone.
    if (IsKeyDown(kKeyCommand, 0)) {
        if (code == KeyLeft) code = KeyCommandLeft;
        else if (code == KeyRight) code = KeyCommandRight;
        else if (code == KeyShiftLeft) code = KeyCommandShiftLeft;
        else if (code == KeyShiftRight) code = KeyCommandShiftRight;
    }
    const bool backward = Backward(code), extending = Extending(code);
    const bool anything = EditItemIndex >= 0 || SelectedItemCount > 0;
    const int32_t n = DrawnItemCount();
    int32_t low = anything ? SelectionLow() : n, high = anything ? SelectionHigh() : 0;
    if (!anything && !backward)
        low = 0;
    if (!anything && backward)
        high = n;
    const int32_t from = backward ? low : high;
    const int dir = backward ? -1 : 1;
    Walker w{extending};
    int32_t found;
    if (code == KeyCommandLeft || code == KeyCommandRight) {
        // Command-left starts one item further back, so that from the first item of a bar it
        // reaches the bar before. With bar lines at 4 and 9, item 12 goes to 10 and item 10 goes
        // to 5.
        const int32_t start = code == KeyCommandLeft ? from + dir : from;
        const int32_t bar = w.ToBar(start, dir, false);
        // From the bar line the step goes forward to the item after it. A start of -1 is allowed
        // and finds the first item of the score; at the far end there is nothing to find.
        found = (bar < 0 && backward) || bar < n ? w.Step(bar, 1) : -1;
        if (found == from)
            found = -1;
    } else if (code == KeyCommandShiftLeft || code == KeyCommandShiftRight) {
        const int32_t bar = w.ToBar(from, dir, true);
        found = bar >= 0 && bar < n ? bar : -1;
    } else {
        found = w.Step(from, dir);
    }

    if (extending) {
        if (found >= 0) {
            // Only the end in the key's direction moves, so these keys widen a range and do not
            // shrink it.
            if (backward)
                low = found;
            else
                high = found;
        }
        const int32_t anchor = EditItemIndex;
        // The ends are clamped because they can still be -1 or the item count. If the range comes
        // out empty the edit item is kept.
        SelectRange(std::max(low, 0), std::min(high, n - 1));
        if (SelectedItemCount > 0)
            EditItemIndex = -1;
        else
            EditItemIndex = anchor;
        ScrollToItem(backward ? low : high, false, nullptr);
    } else {
        if (found < 0)
            return true;   // at an end: the selection stays as it was
        // Command-left does not count as backward here: its last walk, the one that can pass a
        // kind-16 text, runs forward from the bar line.
        MakeStepCurrent(found, code == KeyLeft || code == KeyShiftTab, w.passedBarText);
    }
    if (CurrentItemStaff != CurrentStaffRow && CurrentItemStaff >= 0) {
        // The caret and the page image beside the score follow onto the staff stepped to.
        CurrentStaffRow = CurrentItemStaff;
        OutputCaret.pageY = StaffRowReferenceY(CurrentStaffRow);
        OutputCaret.row = CurrentStaffRow;
        QueueWindowRedraw(OutputImageWindow);
    }
    QueueWindowRedraw(OutputWindow);
    return true;
}

// In the performance view the keys turn pages; while playing only the page following's own codes,
// P and Escape are taken. False: the key is refused.
bool PerformanceViewKey(uint32_t* code)
{
    if (IsPlaybackActive(false)) {
        // 10414 less 10000 is 414, KeyPageDown, and 10415 gives KeyPageUp. The plain 414 and 415
        // are refused while playing.
        if (*code == 10414 || *code == 10415)
            *code -= 10000;
        else if (*code != 80 && *code != KeyEscape)
            return false;
    }
    // The code is rewritten in place, so the caller's switch needs just the page, home and end
    // cases. 446 and 447 are down and up with command and shift.
    switch (*code) {
    case KeyTab: case KeyRight: case KeyDown: case KeySpace: *code = KeyPageDown; break;
    case KeyLeft: case KeyUp: case KeyShiftTab: *code = KeyPageUp; break;
    case KeyCommandLeft: case KeyCommandUp: case 447: *code = KeyHome; break;
    case KeyCommandRight: case KeyCommandDown: case 446: *code = KeyEnd; break;
    default: break;
    }
    return true;
}

bool IsStepKey(uint32_t code)
{
    // Plain left and right are missing because the main switch handles them itself: they scroll
    // when nothing is selected.
    switch (code) {
    case KeyTab: case KeyShiftTab: case KeyShiftLeft: case KeyShiftRight: case KeyCommandLeft:
    case KeyCommandRight: case KeyCommandShiftLeft: case KeyCommandShiftRight:
        return true;
    default:
        return false;
    }
}

// ---- Removing heads of the current chord.

void RemoveSelectedHeads()
{
    // The undo step is saved before the record changes, so the store below is told to save none.
    // The caller makes sure at least one head stays.
    SaveUndoStep();
    uint8_t* r = EditRecord;
    const int n = ChordNoteCount(r);
    int left = 0;
    // The kept heads close up in place: of four with the second selected, heads 0, 2 and 3 go to
    // 0, 1 and 2. The write index never passes the read index, so no head or flag is lost before
    // it is read.
    for (int i = 0; i < n; ++i) {
        if (NoteSelected(i))
            continue;
        r[5 + left] = r[5 + i];
        NoteSelectionFlags[left] = 0;
        ++left;
    }
    SetNoteCount(r, left);
    StoreEditRecord(true, 0, 0, SelectedItemCount <= 0 ? 1 : 0, 0);
    // With fewer heads the record is shorter, so its length is taken anew.
    EditRecordLength = GetStreamItemLength(EditRecord);
    ClearChordNoteSelection();
    SelectOnlyChordNote(0);
    QueueWindowRedraw(OutputWindow);
}

} // namespace

bool OutputScoreEditable() { return !ScoreEmpty() && !OutputViewState.performanceView && !ReadingRunning(); }

// True means the key was taken, not that something went: it is also returned with nothing selected
// and while a reading runs.
bool DeleteSelectedChordNotes(uint32_t code)
{
    if (ItemDragActive || OutputPageData.staffCount <= 0)
        return false;
    if (code != KeyBackspace && code != KeyDelete && code != KeyCut)
        return false;
    if (ReadingRunning())
        return true;
    if (EditItemIndex >= 0 || SelectedItemCount > 0) {
        // The copy has to be made before the heads or the item are gone.
        if (code == KeyCut)
            CopySelection();
        // With some heads selected just those go; with all of them, or an item that is no chord,
        // the whole item is deleted.
        if (EditItemIndex >= 0 && CurrentChord() && !AllChordNotesSelected(EditRecord)) {
            RemoveSelectedHeads();
        } else if (EditItemIndex >= 0) {
            DeleteEditItem(1, SelectedItemCount <= 0 ? 1 : 0);
        }
    }
    if (EditItemIndex >= 0)
        EditRecordLength = GetStreamItemLength(EditRecord);
    return true;
}

bool OutputWindowKeyEdit(uint32_t code)
{
    // During an item drag Escape is the one key let through, so no edit can change the record
    // under the drag.
    if (ItemDragActive && code != KeyEscape)
        return false;
    if (OutputViewState.performanceView && !PerformanceViewKey(&code))
        return false;
    if (EditItemIndex >= 0 && EditRecord)
        EditRecordLength = GetStreamItemLength(EditRecord);
    const bool editable = OutputScoreEditable();
    // The result does not tell whether a key did anything: select all, copy, paste and undo return
    // false after doing their work.
    switch (code) {
    case KeySelectAll:
        if (editable)
            SelectAll();
        return false;
    case KeyBarRest:
        if (!ReadingRunning())
            CreateBarRest(1);
        return true;
    case KeyChordSymbol:
        InsertChordDiagram();
        return false;
    case KeyBuiltInText:
        InsertBuiltInText(5);
        return false;
    case KeyEscape:
        return Escape();
    case KeyCopy:
    // A cut only copies here. The removal for this code is in DeleteSelectedChordNotes, which this
    // path does not reach.
    case KeyCut:
        if (editable)
            CopySelection();
        return false;
    case KeyPaste:
        if (editable)
            PasteClipboard();
        return false;
    case KeySpace:
        PlayOrPause();
        return false;
    case KeyZoomIn:
        ZoomWindowByFactor(OutputWindow, 4.0 / 3.0);
        return false;
    case KeyPageDown:
    case KeyPageUp:
        if (OutputViewState.performanceView)
            PerformanceViewPageKey(code == KeyPageDown);
        else
            code == KeyPageDown ? pageDownV() : pageUpV();
        return true;
    case KeyHome:
    case KeyEnd:
        // In the normal view these two keys match none of the tests below the switch and come back
        // as false.
        if (!OutputViewState.performanceView)
            break;
        PerformanceViewFirstOrLastPage(code == KeyEnd);
        return true;
    case KeyUndo:
    case KeyRedo:
        if (!OutputViewState.performanceView && !ScoreEmpty())
            code == KeyUndo ? UndoLastEdit() : RedoEdit();
        return false;
    case KeyStemFlip:
        if (!CurrentChord() || ReadingRunning() || ScoreEmpty())
            return false;
        // Toggles one bit, so a second press restores the stem.
        EditRecord[4] ^= 0x20;
        StoreChordWithUndo();
        return false;
    case KeyLeft:
    case KeyRight:
        if (EditItemIndex >= 0 || SelectedItemCount > 0)
            return StepSelection(code);
        ScrollOutputHorizontally(code == KeyRight ? KeyScrollPixels : -KeyScrollPixels);
        QueueWindowRedraw(OutputWindow);
        return true;
    case KeyDown:
    case KeyUp:
    case KeyCommandDown:
    case KeyCommandUp:
        return PitchKey(code);
    default:
        break;
    }
    // An interval or a fret typed, or notes deleted, changes the score: it shows at once.
    if ((code >= 48 && code <= 57) || (code >= 182 && code <= 189)) {
        const bool handled = Digit(code);
        QueueWindowRedraw(OutputWindow);
        return handled;
    }
    if (code >= KeyFirstTuplet && code <= KeyLastTuplet) {
        // Codes 130 to 137 less 128 give tuplets of 2 to 9. An unset bracket setting counts as
        // true.
        CreateTupletItem(int32_t(code) - 128, 0, !TupletBracketSetting || TupletBracketSetting());
        return false;
    }
    if (IsStepKey(code))
        return StepSelection(code);
    const bool deleted = DeleteSelectedChordNotes(code);
    if (deleted)
        QueueWindowRedraw(OutputWindow);
    return deleted;
}

// May stay null; the tuplet keys test it before the call.
bool (*TupletBracketSetting)() = nullptr;

void ResetKeyboardEditing()
{
    TupletBracketSetting = nullptr;
    // Puts the last digit far back again, so that the next one cannot join a fret typed before the
    // reset.
    FretDigitTime = -100000;
    FretDigitClock = CentisecondClock;
}
