/*
 * Decides what a mouse press in the output view means: select, extend a selection, place, copy,
 * drag, or open a dialog or menu. TrackOutputPointer must run first, because it sets
 * PickedItemIndex and CurrentStaffRow, which OutputViewClick and its helpers read. A single
 * selected item lives in EditItemIndex, with its record in EditRecord; two or more live in
 * SelectedItemList, with EditItemIndex at -1. OutputViewClick handles the modes and menus that
 * come before everything else and then sends the click code to DragStart, OptionClick or
 * PlainClick.
 */
#include "MouseEditing.h"

#include "ChordEditing.h"
#include "ItemDrags.h"
#include "OutputView.h"
#include "PlacingClick.h"
#include "Selection.h"
#include "platform/Keys.h"
#include "platform/Messages.h"
#include "platform/MouseClicks.h"
#include "platform/ShellBridges.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

uint8_t PlacingSymbol = 0;
uint8_t KeypadInsertPending = 0;
// Cleared before an item's dialog is opened from a press and set once the dialog hook has
// returned; the bar line menu sets it too.
uint8_t ReplaceSelectedItem = 0;
MouseEditingServices MouseEditingHooks;

namespace {

// How far round a small item a press still picks it, in page units.
constexpr int32_t PickSlack = 2;
// How far above or below a staff's lines the pointer still refers to that staff.
constexpr int32_t StaffReach = 64;

int ClassOf(const uint8_t* item) { return item ? item[0] & 7 : -1; }
bool IsLineOrText(const uint8_t* item) { return ClassOf(item) == 6 || ClassOf(item) == 7; }

// Bar lines and other structural items, time signatures and texts of kind 16 do not join a
// multiple selection.
bool StaysOutOfSelections(const uint8_t* item)
{
    // The kind sits above the three class bits, so a text of kind 16 has first byte 0x87. A
    // missing record stays out as well.
    return !item || ClassOf(item) == 0 || ClassOf(item) == 3 || (ClassOf(item) == 7 && (item[0] >> 3) == 16);
}

bool ReadingRunning()
{
    // Without the service installed no reading counts as running.
    return InstalledScoreServices.readingInProgress && InstalledScoreServices.readingInProgress();
}

bool EditableScore()
{
    return OutputPageData.staffCount > 0 && ScorePageCount >= 1 && !OutputViewState.performanceView;
}

bool CommandDown() { return IsKeyDown(kKeyCommand, 0); }
bool ShiftDown() { return IsKeyDown(kKeyShift, 0); }

void RedrawCurrentHighlight()
{
    // Works from CurrentItemBox, so callers run it before MakeCurrent to take away the old
    // highlight and again afterwards to show the new one.
    if (EditItemIndex >= 0)
        RedrawItemArea(CurrentItemBox[0], CurrentItemBox[2], CurrentItemBox[1], CurrentItemBox[3]);
}


// The item makes the current item through the score editor.
void MakeCurrent(int32_t index)
{
    PrepareDrawnItem(index);
    // The item is tied to the row the pointer refers to, so CurrentStaffRow must be up to date
    // before this is called.
    CurrentItemStaff = CurrentStaffRow;
}

bool InSelection(int32_t index, int* at)
{
    // The position is written only when the item is found.
    for (int i = 0; i < SelectedItemCount; ++i)
        if (SelectedItemList[i] == index) {
            *at = i;
            return true;
        }
    return false;
}

void AppendSelected(int32_t index)
{
    // Items beyond the capacity are dropped silently. Duplicates are not checked here; callers ask
    // InSelection first where one could arise.
    if (SelectedItemCount < SelectedItemCapacity)
        SelectedItemList[SelectedItemCount++] = int16_t(index);
}

bool PressOutsideStaff(double pageX)
{
    const StaffRowGeometryRecord* g = CurrentStaffRow >= 0 ? StaffRowGeometryAt(CurrentStaffRow) : nullptr;
    // Allows 2 units before the staff and 4 after it. Without a row, or without geometry for it,
    // the press does not count as outside.
    return g && (pageX < g->left - 2 || pageX > g->right + 4);
}

// Step 5 and 6: staff names, dialogs and context menus. Answers true when the press ends there
// with *result.
bool StaffNamesAndDialogs(const MouseBlock& m, bool* result)
{
    const int32_t code = m.buttons;
    const bool context = code != kClickSecondary && (code & 2);
    const bool secondary = code == kClickSecondary;
    const MouseEditingServices& h = MouseEditingHooks;
    // Staff name icons are numbered from 4, so icon 4 belongs to row 0. The icon must match the
    // row under the pointer, and a waiting placement blocks it.
    if (m.icon >= 4 && m.icon == CurrentStaffRow + 4 && OutputPageData.staffCount > 0 && !PlacingSymbol &&
        EditableScore()) {
        SelectedStaffName = m.icon;
        if (code == kClickDouble) {
            if (h.openDialog)
                h.openDialog(ItemDialog::InstrumentSetup);
            *result = false;
        } else if (context || secondary) {
            CancelMouseTracking();
            if (h.popUpMenu)
                h.popUpMenu(ViewMenu::StaffInstrument, m.icon);
            *result = true;
        } else {
            *result = false;
        }
        return true;
    }
    if (m.icon != -1 || !(context || secondary || code == kClickDouble) || !EditableScore())
        return false;
    // While a reading runs the press is used up here, so that no dialog or menu opens on the
    // score.
    if (ReadingRunning()) {
        *result = true;
        return true;
    }
    if (PickedItemIndex < 0) {
        // A double click on empty paper is left to the caller; a context press there offers the
        // creation menu.
        if (code == kClickDouble)
            return false;
        CancelMouseTracking();
        if (h.popUpMenu)
            h.popUpMenu(ViewMenu::Create, -1);
        *result = false;
        return true;
    }
    RedrawCurrentHighlight();
    MakeCurrent(PickedItemIndex);
    RedrawCurrentHighlight();
    const uint8_t* r = EditRecord;
    const int cls = r[0] & 7, kind = r[0] >> 3;
    ReplaceSelectedItem = 0;
    auto open = [&](ItemDialog d) {
        if (h.openDialog)
            h.openDialog(d);
        ReplaceSelectedItem = 1;
    };
    if (cls == 1) {
        open(ItemDialog::Clef);
    } else if (cls == 2) {
        open(ItemDialog::KeySignature);
    } else if (cls == 3) {
        open(ItemDialog::TimeSignature);
    } else if (cls == 5 && (r[0] & 8)) {
        open(ItemDialog::BarRest);
    } else if (cls == 7 && (kind == 0 || kind == 1 || (kind >= 4 && kind <= 10) || kind == 12 || kind == 17 ||
                            (kind >= 20 && kind <= 25))) {
        open(ItemDialog::Text);
    } else if (cls == 7 && kind == 14) {
        open(ItemDialog::ChordDiagram);
    } else if (cls == 7 && kind == 15) {
        open(ItemDialog::Fingering);
    } else if (cls == 0) {
        CancelMouseTracking();
        if (h.popUpMenu)
            h.popUpMenu(ViewMenu::BarLine, -1);
        ReplaceSelectedItem = 1;
        *result = false;
        return true;
    } else if (code != kClickDouble) {
        CancelMouseTracking();
        if (h.popUpMenu)
            h.popUpMenu(ViewMenu::Create, -1);
        *result = false;
        return true;
    }
    return false;
}

// The chord's heads whose flags are clear leave the copy (a chord of one head counts as partly
// selected); unless keepPitch, the first head takes the pointer's position, all are selected and
// the stem follows the voice.
void PrepareChordCopy(uint8_t* copy, int32_t staff, int32_t pointerY, bool keepPitch)
{
    const int n = ChordNoteCount(copy);
    // A chord with all its heads selected is copied whole, at its own pitches.
    if (n > 1 && AllChordNotesSelected(copy))
        return;
    int left = 0;
    // Packs the selected heads to the front in place; left never passes i, so no head is
    // overwritten before it is read. With only the second of three selected, copy[5] takes the old
    // copy[6] and the first byte becomes (1 << 3) | 4 = 0x0C. The record's length changes with it,
    // so callers measure the copy again.
    for (int i = 0; i < n; ++i)
        if (NoteSelected(i))
            copy[5 + left++] = copy[5 + i];
    if (left == 0)   // nothing selected: the whole chord
        left = n;
    copy[0] = uint8_t((left << 3) | 4);
    if (keepPitch || left == 0)
        return;
    const bool tab = IsTabStaff(staff);
    const int32_t k = ChordStaffOffset(copy, staff);
    const int32_t position = StavePositionAt(pointerY, staff, k);
    if (tab) {
        // A tab head keeps its line in the top three bits, hence the limit of 7; at least one line
        // is assumed so that the upper bound cannot fall below the lower. On a six-line staff
        // position 5 is stored as 0xA0. Other staves store 1 to 31 in the low five bits and keep
        // the accidental bits.
        const int32_t lines = std::max(StaffLineCount[staff + k], 1);
        copy[5] = uint8_t((copy[5] & 0x1F) | (std::clamp(position, 0, std::min(lines - 1, 7)) << 5));
    } else {
        copy[5] = uint8_t((copy[5] & 0xE0) | std::clamp(position, 1, 31));
    }
    SelectAllChordNotes();
    const int value = (copy[1] >> 2) & 15;
    // A chord with 0x40 set and a value below 5 keeps the stem it was copied with. Otherwise
    // voices 1 and 3 point down, voice 2 points up, and voice 0 turns down from position 16.
    if (!tab && (!(copy[4] & 0x40) || value >= 5)) {
        const int voice = (copy[4] >> 3) & 3;
        const int p = copy[5] & 31;
        const bool down = voice == 1 || voice == 3 || (voice == 0 && p >= 16);
        copy[4] = uint8_t(down ? copy[4] | 0x20 : copy[4] & ~0x20);
    }
}

bool MayReplace(const uint8_t* copy, const uint8_t* target)
{
    if (MouseEditingHooks.recordMayReplace)
        return MouseEditingHooks.recordMayReplace(copy, target);
    // Without the hook, a record may replace only one of its own class, and never a line or text.
    return ClassOf(copy) == ClassOf(target) && ClassOf(copy) < 6;
}

void StoreForPress(bool replace)
{
    // The flag is read before the store and cleared after it, so that further stores in the same
    // press do not ask for undo again. With a multiple selection it stays set.
    const bool saves = EditUndoDue && !MultipleSelectionActive();
    StoreEditRecord(replace, 0, EditUndoDue, 1, 0);
    if (saves)
        EditUndoDue = 0;
}

// Copies the current item to the pointer. On empty space the copy becomes a new item; on a chord a
// single or partly selected chord adds a note; on another item the copy may replace it. A multiple
// selection cannot be copied this way.
bool OptionClick(const MouseBlock& m, double pageX)
{
    if (SelectedItemCount > 0) {
        reportMessage(nullptr, "ER_nocopym");
        return false;
    }
    if (EditItemIndex < 0)
        return false;
    if (CurrentStaffRow < 0 || PressOutsideStaff(pageX)) {
        SystemBeep();
        return false;
    }
    RedrawCurrentHighlight();
    const int32_t oldCurrent = EditItemIndex;
    const uint8_t* target = DrawnItemRecord(PickedItemIndex);
    // A line or a text under the pointer counts as empty space.
    if (target && IsLineOrText(target))
        PickedItemIndex = -1;
    if (IsLineOrText(EditRecord)) {
        if (MouseEditingHooks.copyToPointer)
            MouseEditingHooks.copyToPointer();
        // Whatever the hook did, the item that was current before the press is made current again.
        MakeCurrent(oldCurrent);
        return false;
    }
    // The record is copied out because EditRecord is refilled when another item is made current,
    // and the copy is written back to the template of its class later.
    uint8_t copy[sizeof EditRecordBuffers.note];
    const int length = std::min<int>(GetStreamItemLength(EditRecord), int(sizeof copy));
    std::memcpy(copy, EditRecord, size_t(length));
    const DrawnItemEntry* current = DrawnItemAt(oldCurrent);
    const int32_t staff = current ? current->staff : 0;

    if (PickedItemIndex < 0) {
        if (IsChordRecord(copy))
            PrepareChordCopy(copy, staff, m.y, CommandDown());
        // The caret goes to the press before the record is prepared, because the caret is where a
        // copied item goes in.
        PutCaretAtPagePoint(pageX, ViewToPageY(m.y));
        EditRecord = EditRecordBuffers.ForClass(copy[0]);
        std::memcpy(EditRecord, copy, size_t(GetStreamItemLength(copy)));
        // If the record cannot be prepared, nothing is stored and no undo is used up.
        if (!PrepareEditRecord(false))
            return false;
        CurrentItemStaff = CurrentStaffRow;
        StoreForPress(false);
        if (IsChordRecord(EditRecord))
            JoinSimultaneousChords();
        PickedItemIndex = EditItemIndex;
        return false;
    }
    if (!target || ClassOf(target) >= 6)
        return false;
    MakeCurrent(PickedItemIndex);
    const bool partOfChord = IsChordRecord(copy) && (ChordNoteCount(copy) == 1 || !AllChordNotesSelected(copy));
    if (IsChordRecord(copy) && IsChordRecord(EditRecord) && partOfChord) {
        AddChordNoteAtPointer(m.y, false);
        return false;
    }
    if (MayReplace(copy, EditRecord)) {
        // Pitch is kept here: a replacement takes over the copied heads as they are, unlike a copy
        // onto empty space, where the pointer sets the height.
        if (IsChordRecord(copy))
            PrepareChordCopy(copy, staff, m.y, true);
        EditRecord = EditRecordBuffers.ForClass(copy[0]);
        std::memcpy(EditRecord, copy, size_t(GetStreamItemLength(copy)));
        StoreForPress(true);
        ScrollStaffRowIntoView(CurrentStaffRow);
        return false;
    }
    // Neither joining nor replacing was possible, so the old item becomes current again.
    MakeCurrent(oldCurrent);
    SystemBeep();
    return false;
}

// A plain click on an empty place of a staff moves the insertion point there: the caret takes the
// press point, and a note placed or copied at the caret goes in where the cursor shows. The cursor
// is drawn across its row, which is redrawn to take it from its old place to the new one, as is the
// row the caret leaves.
void PutCaretAtEmptyPlace(const MouseBlock& m, double pageX)
{
    if (CurrentStaffRow < 0 || PressOutsideStaff(pageX))
        return;
    const int32_t from = OutputCaret.row == -1 ? 0 : OutputCaret.row;   // an unplaced caret: the first staff
    PutCaretAtPagePoint(pageX, ViewToPageY(m.y));
    if (from != CurrentStaffRow)
        ScrollStaffRowIntoView(from);
    ScrollStaffRowIntoView(CurrentStaffRow);
}

// Selects the item under the pointer. With Command or Shift and something else already selected it
// edits the multiple selection; otherwise the item becomes the current one and, in a chord, the
// head under the pointer is chosen. A press on empty paper moves the caret and leaves the current
// item as it is.
bool PlainClick(const MouseBlock& m, double pageX)
{
    if (PickedItemIndex < 0 || !EditableScore()) {
        if (PickedItemIndex < 0 && EditableScore())
            PutCaretAtEmptyPlace(m, pageX);
        FollowSelectionOnKeypad();
        return false;
    }
    const bool command = CommandDown(), shift = ShiftDown();
    if ((command || shift) &&
        (SelectedItemCount > 0 || (EditItemIndex >= 0 && PickedItemIndex != EditItemIndex))) {
        if (CurrentStaffRow == -1)
            return false;
        // The current item is put into the list first, so that it stays part of the selection once
        // the second item joins.
        if (SelectedItemCount == 0 && EditItemIndex >= 0 && !StaysOutOfSelections(DrawnItemRecord(EditItemIndex)))
            AppendSelected(EditItemIndex);
        if (command) {
            int at;
            if (InSelection(PickedItemIndex, &at)) {
                // Closes the gap and keeps the order: removing 7 from 4, 7, 9 leaves 4, 9.
                std::copy(SelectedItemList + at + 1, SelectedItemList + SelectedItemCount, SelectedItemList + at);
                --SelectedItemCount;
            } else if (SelectedItemCount == 0 || !StaysOutOfSelections(DrawnItemRecord(PickedItemIndex))) {
                AppendSelected(PickedItemIndex);
            }
        } else {
            // Shift extends the selection up to the pressed item. With low 5 and high 8, a press
            // on 11 adds 9, 10 and 11, a press on 2 adds 2, 3 and 4, and a press between them adds
            // nothing.
            const int32_t low = FirstSelectedItem(), high = LastSelectedItem();
            int at;
            for (int32_t i = PickedItemIndex; i < low; ++i)
                if (!StaysOutOfSelections(DrawnItemRecord(i)) && !InSelection(i, &at))
                    AppendSelected(i);
            for (int32_t i = high + 1; i <= PickedItemIndex; ++i)
                if (!StaysOutOfSelections(DrawnItemRecord(i)) && !InSelection(i, &at))
                    AppendSelected(i);
        }
        if (SelectedItemCount >= 2) {
            EditItemIndex = -1;
            SelectAllChordNotes();
            RedrawSelection();
        } else if (SelectedItemCount == 1) {
            RedrawSelection();
            const int32_t only = SelectedItemList[0];
            SelectedItemCount = 0;
            SelectAllChordNotes();
            MakeCurrent(only);
            RedrawCurrentHighlight();
        } else {
            EditItemIndex = -1;
        }
        FollowSelectionOnKeypad();
        return false;
    }
    // With Command held this point is reached only on the current item itself or with nothing
    // current, so there is no other highlight to take away.
    if (!command)
        RedrawCurrentHighlight();
    // Command on the current chord keeps its head flags, so that the press can switch one head on
    // or off.
    const bool keepNotes = command && EditItemIndex >= 0 && IsChordRecord(EditRecord);
    if (!keepNotes)
        ClearChordNoteSelection();
    if (CurrentStaffRow == -1) {
        EditItemIndex = -1;
        FollowSelectionOnKeypad();
        return false;
    }
    MakeCurrent(PickedItemIndex);
    if (IsChordRecord(EditRecord)) {
        const DrawnItemEntry* e = DrawnItemAt(EditItemIndex);
        const int32_t k = ChordStaffOffset(EditRecord, e->staff);
        const int32_t note = NoteUnderPointer(m.y, e->staff, k, EditRecord);
        // A press on the chord but on none of its heads selects the whole chord.
        if (note < 0) {
            SelectAllChordNotes();
        } else {
            const bool tab = e->staff + k >= 0 && e->staff + k < 72 && StaffIsTab[e->staff + k];
            LastNotePosition = HeadPosition(EditRecord[5 + note], tab);
            if (command)
                ToggleNoteSelection(note, EditRecord);
            else if (!NoteSelectionFlags[note])
                SelectOnlyChordNote(note);
        }
    }
    RedrawCurrentHighlight();
    FollowSelectionOnKeypad();
    return false;
}

// Chooses the drag. In mode 0 a drag on the current item moves it, Command starts a marquee, a
// drag on another item while one is current is also an item drag, and anything else scrolls the
// page. In the other modes Command scrolls, the current item moves and the rest is a marquee. A
// marquee or a scroll drops a waiting placement.
bool DragStart(const MouseBlock& m)
{
    const int32_t mode = MouseEditingHooks.outputDragMode ? MouseEditingHooks.outputDragMode() : 0;
    const bool command = CommandDown();
    const bool onCurrent = PickedItemIndex >= 0 && PickedItemIndex == EditItemIndex;
    enum { Marquee, Item, Page } kind;
    if (mode == 0)
        kind = onCurrent ? Item : command ? Marquee : (PickedItemIndex >= 0 && EditItemIndex >= 0 ? Item : Page);
    else
        kind = command ? Page : onCurrent ? Item : Marquee;
    if (!EditableScore())
        return false;
    if (kind == Marquee) {
        if (ReadingRunning())
            return false;
        BeginMarquee(m.x, m.y);
        PlacingSymbol = 0;
    } else if (kind == Item) {
        if (PickedItemIndex < 0 || EditItemIndex < 0)
            return false;
        BeginItemDrag(m.x, m.y);
    } else {
        BeginScrollDrag(m.x, m.y);
        PlacingSymbol = 0;
    }
    return false;
}

} // namespace

void TrackOutputPointer(int32_t x, int32_t y)
{
    SyncViewOrigin();
    // The vertical sign is the opposite of the one in the mouse blocks, whose y goes to
    // ViewToPageY unchanged.
    const double px = ViewToPageX(x), py = ViewToPageY(-y);
    int32_t best = -1;
    double bestDistance = 0;
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const DrawnItemEntry& e = *DrawnItemAt(i);
        if (px < e.left - PickSlack || px > e.right + PickSlack || py < e.top - PickSlack || py > e.bottom + PickSlack)
            continue;
        // Twice the distance to the box's centre, across plus down, so no halving is needed: for a
        // box of 10 to 20 by 30 to 40, the point (16, 35) gives |32 - 30| + |70 - 70| = 2. The
        // nearest centre wins, and a tie goes to the earlier item.
        const double distance = std::abs(2 * px - e.left - e.right) + std::abs(2 * py - e.top - e.bottom);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    PickedItemIndex = best;
    TrackOutputPointerStaff(y);
    // An item far from every staff (a title, a hairpin below the music) is edited outside the
    // staves; without it the press would count as one on empty paper.
    if (CurrentStaffRow == -1 && PickedItemIndex >= 0)
        CurrentStaffRow = -2;
}

// Sets only the row. Where the reaches of neighbouring staves overlap, the one whose reference
// line is nearest wins; with none in reach the row is -1.
void TrackOutputPointerStaff(int32_t y)
{
    SyncViewOrigin();
    const double py = ViewToPageY(-y);
    int32_t row = -1;
    double rowDistance = 0;
    for (int32_t r = 0; r < StaffRowCountOfPage(); ++r) {
        const StaffRowGeometryRecord* g = StaffRowGeometryAt(r);
        if (!g || py < g->top - StaffReach || py > g->bottom + StaffReach)
            continue;
        const double distance = std::abs(py - StaffRowReferenceY(r));
        if (row < 0 || distance < rowDistance) {
            row = r;
            rowDistance = distance;
        }
    }
    CurrentStaffRow = row;
}

void PutCaretAtPagePoint(double pageX, double pageY)
{
    // The view position is scaled from the unrounded page position: 100.7 at a zoom of 1.5 gives
    // 151, where the truncated 100 would give 150.
    OutputCaret.viewLeft = OutputCaret.viewRight = int32_t(std::trunc(pageX * GetCurrentZoom()));
    OutputCaret.pageX = int32_t(std::trunc(pageX));
    OutputCaret.pageY = int32_t(std::trunc(pageY));
    OutputCaret.row = CurrentStaffRow;
}

bool OutputViewClick(MouseClickBlock* block)
{
    if (!block)
        return false;
    const MouseBlock& m = block->mouse;
    const int32_t code = m.buttons;
    const bool option = code == kClickSingleOption;
    const bool context = code == kClickSecondary || (code & 2);
    if (OutputViewState.performanceView)
        return true;
    if (MarqueeActive)
        return false;
    if (SelectedItemCount > 0 && !option && !context) {
        // A plain press, or one on empty paper, ends a multiple selection; Command or Shift on an
        // item keeps it for PlainClick to change.
        const bool keep = CommandDown() ? PickedItemIndex >= 0 : (ShiftDown() && PickedItemIndex >= 0);
        if (!keep) {
            RedrawSelection();
            SelectedItemCount = 0;
        }
    }
    if (ItemDragActive || ScorePageCount < 1)
        return false;
    // Each press starts with undo due, so the first store it causes can save the state.
    EditUndoDue = 1;
    SyncViewOrigin();
    SelectedStaffName = 0;
    bool result = false;
    if (StaffNamesAndDialogs(m, &result))
        return result;
    if (PointerWindow != OutputWindow)
        OutputViewPointerEntered();
    const double pageX = ViewToPageX(m.x);
    // An Option press on a line or text counts as one on empty space, so the copy goes in beside
    // it.
    if (option && PickedItemIndex >= 0 && IsLineOrText(DrawnItemRecord(PickedItemIndex)))
        PickedItemIndex = -1;
    // A waiting record takes a plain single click before any selecting is done; other click codes
    // go on to the switch.
    if (PlacingSymbol && EditableScore() && code == kClickSingle)
        return PlaceWaitingRecord(m, PressOutsideStaff(pageX));
    switch (code) {
    case kClickDouble:
        if (EditableScore() && EditItemIndex >= 0 && IsChordRecord(EditRecord))
            AddChordNoteAtPointer(m.y, true);
        return false;
    case kClickDrag:
    case kClickDragOption:
        return DragStart(m);
    case kClickSingleOption:
        return EditableScore() ? OptionClick(m, pageX) : false;
    case kClickSingle:
        return PlainClick(m, pageX);
    default:
        return false;
    }
}

// Forgets the waiting placement and the hooks; the selection and the caret are left as they are.
void ResetMouseEditing()
{
    PlacingSymbol = KeypadInsertPending = ReplaceSelectedItem = 0;
    MouseEditingHooks = MouseEditingServices{};
}
