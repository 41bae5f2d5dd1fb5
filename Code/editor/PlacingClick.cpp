#include "PlacingClick.h"

#include "ChordEditing.h"
#include "Clipboard.h"
#include "KeypadApply.h"
#include "KeypadLayouts.h"
#include "KeypadPresses.h"
#include "MouseEditing.h"
#include "Selection.h"
#include "SymbolPlacement.h"
#include "Transposition.h"
#include "UndoRing.h"
#include "export/ScoreStreamItems.h"
#include "platform/MouseClicks.h"
#include "platform/ShellBridges.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "render/ScoreView.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

int ClassOf(const uint8_t* r) { return r ? r[0] & 7 : -1; }
bool IsChordOrRest(const uint8_t* r) { return ClassOf(r) == 4 || ClassOf(r) == 5; }
bool IsPageTextKind7(int kind) { return (kind >= 5 && kind <= 8) || kind == 17 || kind == 25; }
Bytes CopyOf(const uint8_t* r) { return Bytes(r, r + GetStreamItemLength(r)); }

bool ReadingRunning()
{
    return InstalledScoreServices.readingInProgress && InstalledScoreServices.readingInProgress();
}

void UpdateCursor()
{
    if (KeypadHooks.updateOutputCursor)
        KeypadHooks.updateOutputCursor();
}

// The keypad shows a note value: one of the value keys is lit (the grace key alone lights the
// quaver).
bool KeypadValueChosen()
{
    for (int code : {0, 1, 2, 3, 4, 54, 56, 57, 74})
        if (KeypadLitFlags[code])
            return true;
    if (KeypadLitFlags[87]) {
        KeypadLitFlags[1] = 1;
        return true;
    }
    return false;
}

// What one click works with.
struct Click {
    const MouseBlock& m;
    double pageX, pageY;
    int32_t oldCurrent;
    bool quiet;        // the pieces of a multiple copy are refused without a beep
    bool valueChosen;
};

void Beep(const Click& c)
{
    if (!c.quiet)
        SystemBeep();
}

void RedrawCurrentHighlight()
{
    if (EditItemIndex >= 0)
        RedrawItemArea(CurrentItemBox[0], CurrentItemBox[2], CurrentItemBox[1], CurrentItemBox[3]);
}

// A refused placement: the item current before the click is current again; with none the
// waiting record is dropped.
void RestoreOldCurrent(const Click& c)
{
    if (c.oldCurrent >= 0 && DrawnItemAt(c.oldCurrent)) {
        PrepareDrawnItem(c.oldCurrent);
        return;
    }
    EditItemIndex = -1;
    PlacingSymbol = 0;
}

void SaveUndoOnce(const Click& c)
{
    if (!EditUndoDue)
        return;
    // The step records the item that was current before the click.
    const int32_t now = EditItemIndex;
    EditItemIndex = c.oldCurrent;
    SaveUndoStep();
    EditItemIndex = now;
    EditUndoDue = 0;
}

void LayOutPage()
{
    if (InstalledOutputPageLayout.measurePage)
        InstalledOutputPageLayout.measurePage();
}

uint8_t* IntoBuffer(const Bytes& piece)
{
    uint8_t* b = EditRecordBuffers.ForClass(piece[0] & 7);
    std::memcpy(b, piece.data(), piece.size());
    EditRecord = b;
    return b;
}

// A new chord of one head on empty space takes the staff position under the pointer; its stem
// follows the keypad's voice.
void PitchNewChord(const Click& c)
{
    const DrawnItemEntry* e = DrawnItemAt(EditItemIndex);
    if (EditRecord[0] != 0x0C || !e)
        return;
    const int32_t staff = e->staff;
    const int32_t k = ChordStaffOffset(EditRecord, staff);
    const int32_t position = StavePositionAt(c.m.y, staff, k);
    if (IsTabStaff(staff + k)) {
        const int32_t lines = std::max(StaffLineCount[staff + k], 1);
        EditRecord[5] = uint8_t((EditRecord[5] & 0x1F) | (std::clamp(position, 0, std::min(lines - 1, 7)) << 5));
    } else {
        EditRecord[5] = uint8_t((EditRecord[5] & 0xE0) | std::clamp(position, 1, 31));
    }
    SelectAllChordNotes();
    EditRecord[4] &= uint8_t(~0x20);
    if (CurrentKeypadVoice == 1 || CurrentKeypadVoice == 3)
        EditRecord[4] |= 0x20;
}

// The chord under the pointer: all heads selected, or of a larger chord the head under it alone.
void SelectHeadUnderPointer(const Click& c)
{
    const DrawnItemEntry* e = DrawnItemAt(EditItemIndex);
    if (!e || !IsChordRecord(EditRecord))
        return;
    SelectAllChordNotes();
    if (ChordNoteCount(EditRecord) >= 2)
        SelectOnlyChordNote(NoteUnderPointer(c.m.y, e->staff, ChordStaffOffset(EditRecord, e->staff), EditRecord));
}

// Storing a piece (the keypad builds or changes a note; anything else is written as it stands).
// empty: on empty staff space at the insertion point; otherwise over the current item.
void StorePiece(const Click& c, bool empty, bool single)
{
    CurrentItemStaff = CurrentStaffRow;
    if (KeypadInsertPending) {
        if (empty) {
            if (KeypadInsertNew) {
                SaveUndoOnce(c);
                SelectAllChordNotes();
                ApplyKeypadToSelection(false, true, -1, false);
                PickedItemIndex = EditItemIndex;
            } else {
                SystemBeep();
                EditItemIndex = -1;
                SelectedItemCount = 0;
            }
        } else {
            ApplyKeypadToSelection(true, true, -1, true);
        }
        if (!c.valueChosen) {
            ReleaseLatchedKeypadKeys();
            std::memset(KeypadLitFlags, 0, sizeof KeypadLitFlags);
        }
        LayOutPage();
        return;
    }
    SaveUndoOnce(c);
    StoreEditRecord(!empty, 0, 0, 1, 0);
    if (single && empty && IsChordRecord(EditRecord))
        JoinSimultaneousChords();
    LayOutPage();
    if (empty)
        PickedItemIndex = EditItemIndex;
}

// A waiting text dropped on a chord or rest is attached by its kind; true when it was.
bool AttachWaitingText(uint8_t* text, const Bytes& target)
{
    const int kind = text[0] >> 3;
    switch (kind) {
    case 0: case 1: case 4: case 21: case 22: case 23:
        AttachTextToNote(text);
        return true;
    case 12: case 18: case 19:
        AttachLineToNote(text);
        return true;
    case 14:
        AttachChordDiagramToNote(text);
        return true;
    case 15:
        AttachFingeringToNote(text);
        return true;
    case 9: case 10:
        AttachSymbolToNote(text, target.data());
        return true;
    default:
        return false;
    }
}

void AttachWaitingSpan(uint8_t* span, const Bytes& target)
{
    switch ((span[0] >> 3) & 15) {
    case 0: InsertTupletAtNote(span, target.data()); break;
    case 1: AttachSlurToNote(span, target.data()); break;
    case 10: case 12: AttachSymbolToNote(span, target.data()); break;
    default: break;
    }
}

enum class Outcome { Stored, Refused, EndsTrue, EndsFalse };

// One piece on empty space (every piece of a multiple copy counts as such).
Outcome PlaceOnEmptySpace(const Click& c, const Bytes& piece, bool single)
{
    uint8_t* record = IntoBuffer(piece);
    const int cls = ClassOf(record);
    if (KeypadInsertPending || cls < 6) {
        PutCaretAtPagePoint(c.pageX, c.pageY);
        PickedItemIndex = -1;
        // The pieces of a multiple copy keep their voices; a single one takes the keypad's.
        const bool found = CurrentStaffRow >= 0 && PrepareEditRecord(!single);
        EditRecord = record;
        if (!found || !KeypadInsertNew) {
            Beep(c);
            RestoreOldCurrent(c);
            return Outcome::Refused;
        }
        if (single)
            PitchNewChord(c);
        StorePiece(c, true, single);
        return Outcome::Stored;
    }
    if (cls == 6) {
        Beep(c);
        RestoreOldCurrent(c);
        PlacingSymbol = 0;
        UpdateCursor();
        return Outcome::EndsFalse;
    }
    EditItemIndex = -1;
    CurrentItemStaff = CurrentStaffRow;
    SelectedItemCount = 0;
    if (IsPageTextKind7(record[0] >> 3)) {
        PlaceFreeText(record, c.pageX, c.pageY);
    } else {
        Beep(c);
        RestoreOldCurrent(c);
    }
    PickedItemIndex = EditItemIndex;
    PlacingSymbol = 0;
    UpdateCursor();
    return Outcome::EndsTrue;
}

// A waiting chord (or the keypad's) on the chord or rest under the pointer: the head at the
// pointer's position is selected, or added.
Outcome PlaceOnChord(const Click& c, int32_t under)
{
    if (under != EditItemIndex) {
        RedrawCurrentHighlight();
        const int32_t picked = PickedItemIndex;
        PickedItemIndex = under;
        PrepareEditRecord(false);
        PickedItemIndex = picked;
        TakeCurrentItemBox(under);
        if (IsChordRecord(EditRecord)) {
            const DrawnItemEntry* e = DrawnItemAt(under);
            if (ChordNoteCount(EditRecord) == 1) {
                SelectAllChordNotes();
            } else if (const int32_t note =
                           NoteUnderPointer(c.m.y, e->staff, ChordStaffOffset(EditRecord, e->staff), EditRecord);
                       note >= 0) {
                if (CommandKeyHeld())
                    AddChordNoteSelection(note);
                else
                    SelectOnlyChordNote(note);
                LastNotePosition = HeadPosition(EditRecord[5 + note], IsTabStaff(e->staff));
            }
        }
        RedrawCurrentHighlight();
        CurrentItemStaff = CurrentStaffRow;
    }
    if (ClassOf(EditRecord) == 5) {
        // The rest becomes a chord: the note template without heads takes its place.
        EditRecord = EditRecordBuffers.note;
        EditRecord[0] = 0x04;
    }
    const DrawnItemEntry* e = DrawnItemAt(EditItemIndex);
    const bool there =
        e && NoteAtPointerPosition(c.m.y, e->staff, ChordStaffOffset(EditRecord, e->staff), EditRecord) >= 0;
    // A head already there is selected; a chord of 31 heads takes no more (the beep has sounded).
    if (!AddChordNoteAtPointer(c.m.y, false) && !there) {
        RestoreOldCurrent(c);
        return Outcome::EndsFalse;
    }
    SelectHeadUnderPointer(c);
    if (KeypadInsertPending) {
        const int32_t picked = PickedItemIndex;
        PickedItemIndex = EditItemIndex;
        PrepareEditRecord(false);
        PickedItemIndex = picked;
    }
    StorePiece(c, false, true);
    return Outcome::Stored;
}

// Any other waiting record on the item under the pointer.
Outcome PlaceOnItem(const Click& c, const Bytes& waiting, int32_t under)
{
    const Bytes target = CopyOf(DrawnItemRecord(under));
    const int32_t picked = PickedItemIndex;
    PickedItemIndex = under;
    PrepareEditRecord(false);
    PickedItemIndex = picked;
    if (KeypadInsertPending) {
        if (ClassOf(target.data()) == 4 || (ClassOf(target.data()) == 5 && EditItemIndex >= 0)) {
            StorePiece(c, false, true);
            return Outcome::Stored;
        }
        SystemBeep();
        RestoreOldCurrent(c);
        return Outcome::EndsFalse;
    }
    const int cls = ClassOf(waiting.data());
    if (RecordMayReplace(waiting.data(), target.data())) {
        Bytes piece = waiting;
        const int h = TextHeaderOffset();
        if (cls == 7 && IsPageTextKind7(piece[0] >> 3) && int(piece.size()) >= h + 4 && int(target.size()) >= h + 4)
            std::copy(target.begin() + h, target.begin() + h + 4, piece.begin() + h);
        if (piece[0] == 0x07 || piece[0] == 0x06) {
            SystemBeep();
            EditItemIndex = -1;
            SelectedItemCount = 0;
            return Outcome::EndsFalse;
        }
        IntoBuffer(piece);
        StorePiece(c, false, true);
        return Outcome::Stored;
    }
    if (IsChordOrRest(target.data()) && (cls == 6 || cls == 7)) {
        SelectedItemCount = 0;
        uint8_t* record = IntoBuffer(waiting);
        bool attached = true;
        if (cls == 7)
            attached = AttachWaitingText(record, target);
        else
            AttachWaitingSpan(record, target);
        if (!attached) {
            SystemBeep();
            RestoreOldCurrent(c);
        }
        PlacingSymbol = 0;
        UpdateCursor();
        return cls == 7 ? Outcome::EndsTrue : Outcome::EndsFalse;
    }
    SystemBeep();
    RestoreOldCurrent(c);
    return Outcome::EndsFalse;
}

} // namespace

bool PlaceWaitingRecord(const MouseBlock& m, bool outside)
{
    if (ReadingRunning())
        return true;
    const Click base{m, ViewToPageX(m.x), ViewToPageY(m.y), EditItemIndex, false, false};
    // The waiting record is kept aside before the item under the pointer is prepared: that may
    // fill the very buffer the record waits in.
    uint8_t* const buffer = EditRecord;
    const Bytes waiting = CopyOf(EditRecord);
    const int32_t waitingLength = EditRecordLength;
    int32_t under = PickedItemIndex;
    // A key signature placed by the click on a read page: what follows it on its line makes room
    // for its signs, as for one stored over a selection. The signatures drawn now are taken before
    // anything is stored.
    const bool keySignature = !KeypadInsertPending && ClassOf(waiting.data()) == 2;
    const DrawnKeysBeforeEdit keysBefore =
        keySignature ? DrawnKeysBefore(1, StreamSlotCount - 1) : DrawnKeysBeforeEdit{};
    if (under >= 0 && (ClassOf(waiting.data()) < 6 || KeypadInsertPending)) {
        PrepareEditRecord(false);
        if (ClassOf(EditRecord) >= 6) {
            // A line or text under the pointer counts as empty space.
            PickedItemIndex = under = -1;
            PutCaretAtPagePoint(base.pageX, base.pageY);
            EditBox[0] = int32_t(std::trunc(base.pageX));
            EditBox[2] = int32_t(std::trunc(base.pageY));
            EditBox[1] = EditBox[3] = -1;
        }
        if (!KeypadInsertPending && RecordMayReplace(waiting.data(), EditRecord)) {
            EditRecord = buffer;
            std::memcpy(buffer, waiting.data(), waiting.size());
            EditItemIndex = base.oldCurrent;
            EditRecordLength = waitingLength;
        }
    }
    KeypadInsertNew = 0;
    Click c = base;
    c.valueChosen = KeypadInsertPending && KeypadValueChosen();
    Bytes single = waiting;
    if (under < 0) {
        if (KeypadInsertPending) {
            KeypadInsertNew = c.valueChosen || KeypadLitFlags[134] ? 1 : 0;
            if (KeypadInsertNew) {
                if (KeypadLitFlags[128] || KeypadLitFlags[134])
                    single = {0x05, 0xC0};
                else
                    single = {0x0C, 0x00, 0x00, 0x00, 0x18, 0x00};
            }
        } else {
            KeypadInsertNew = 1;
        }
    }
    if (outside) {
        SystemBeep();
        return false;
    }

    if (PasteMode && ClipboardItemCount >= 2) {
        // A multiple copy: every piece at the press point plus its offset, on empty space.
        c.quiet = true;
        const StaffRowGeometryRecord* g = CurrentStaffRow >= 0 ? StaffRowGeometryAt(CurrentStaffRow) : nullptr;
        for (int32_t i = 0; i < ClipboardItemCount; ++i) {
            const ClipboardEntry& piece = Clipboard[i];
            if (piece.record.empty())
                continue;
            c.pageX = base.pageX + piece.dx;
            c.pageY = base.pageY + piece.dy;
            if (g && c.pageX > g->right)
                continue;
            PickedItemIndex = EditItemIndex = -1;
            const Outcome o = PlaceOnEmptySpace(c, piece.record, false);
            if (o == Outcome::EndsFalse || o == Outcome::EndsTrue)
                break;
        }
        PlacingSymbol = 0;
        UpdateCursor();
        FollowSelectionOnKeypad();
        return false;
    }

    Outcome o;
    const uint8_t* underRecord = under >= 0 ? DrawnItemRecord(under) : nullptr;
    if (under < 0)
        o = PlaceOnEmptySpace(c, single, true);
    else if (IsChordOrRest(underRecord) && (KeypadInsertPending ? IsChordRecord(underRecord) : IsChordRecord(waiting.data())))
        o = PlaceOnChord(c, under);
    else
        o = PlaceOnItem(c, waiting, under);
    if (o == Outcome::EndsTrue)
        return true;
    if (keySignature && o == Outcome::Stored)
        MakeRoomForChangedKeys(DrawnKeysAfterEdit(keysBefore, 1, StreamSlotCount - 1));
    // The keypad's insertion goes on with every further click; any other record is placed once.
    if (o == Outcome::Stored && !KeypadInsertPending)
        PlacingSymbol = 0;
    UpdateCursor();
    FollowSelectionOnKeypad();
    return false;
}
