/*
 * Each creation command encodes its choice as the bytes of one stream record in a class buffer,
 * points EditRecord at it and calls ApplyCreatedRecord. That call stores the record over the
 * current item or over the matching items of a multiple selection, or else arms placing for the
 * next click. Buffers, EditRecord and the selection are shared globals, so the apply step works
 * from a copy and puts back what its look at the selection overwrites. Tuplets for a current item
 * or a selection go through CreateTupletItem instead, and the bracket switch edits the streams in
 * place.
 */
#include "CreateCommands.h"

#include "Clipboard.h"
#include "EditCommands.h"
#include "MouseEditing.h"
#include "Selection.h"
#include "StaffTextCommands.h"
#include "Transposition.h"
#include "UndoRing.h"
#include "platform/Messages.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/EditRecords.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/StaffMoves.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t BarLineBytes[] = {0x00, 0x30, 0x38, 0x48, 0x10, 0x18, 0x20};
// Bytes 0 and 1 of the record by dialog row. The second byte tells apart rows that share a first
// one, such as 0, 4, 5 and 6 with 0x09. GetSelectedClefIndex is the inverse and has to change with
// this table.
constexpr uint8_t ClefBytes[][2] = {
    {0x09, 0x00}, {0x21, 0x00}, {0x29, 0x00}, {0x39, 0x00}, {0x09, 0x04}, {0x09, 0x02},
    {0x09, 0x01}, {0x01, 0x00}, {0x11, 0x00}, {0x19, 0x00}, {0x29, 0x01}, {0x39, 0x02},
    {0x39, 0x01}, {0x31, 0x00}, {0x49, 0x00}, {0x41, 0x00}, {0x51, 0x00},
};

// The class is the low three bits of the first byte; null gives -1, which equals no class.
int ClassOf(const uint8_t* r) { return r ? r[0] & 7 : -1; }

std::vector<uint8_t> CopyOf(const uint8_t* record)
{
    return std::vector<uint8_t>(record, record + GetStreamItemLength(record));
}

void SetStaffOfCurrentItem()
{
    if (const DrawnItemEntry* e = DrawnItemAt(EditItemIndex))
        CurrentItemStaff = e->row;
}

// The new record over every selected item of its class that it may replace; one undo step.
void ReplaceListSelection(uint8_t* created, const std::vector<uint8_t>& scratch)
{
    const int32_t current = EditItemIndex, picked = PickedItemIndex, staff = CurrentItemStaff;
    const int16_t count = SelectedItemCount;
    const std::vector<int16_t> list(SelectedItemList, SelectedItemList + count);
    // With the count at zero each item is stored in the same state as a single replacement, and
    // the walk uses its own copy of the list.
    SelectedItemCount = 0;
    bool first = true;
    for (int16_t i : list) {
        if (i < 0)
            continue;
        EditItemIndex = PickedItemIndex = i;
        if (!PrepareEditRecord(false))
            continue;
        SetStaffOfCurrentItem();
        // The class test narrows the replacement rule to items of the new record's own class.
        if (!RecordMayReplace(EditRecord, scratch.data()) || ClassOf(EditRecord) != ClassOf(scratch.data()))
            continue;
        EditRecord = created;
        // Preparing the item may have filled this very buffer, so the new bytes are copied in
        // again for each item.
        std::memcpy(created, scratch.data(), scratch.size());
        // The third argument is 1 until one item has been stored; items skipped before that do not
        // use up the undo step.
        StoreEditRecord(true, 0, first ? 1 : 0, 1, 0);
        first = false;
        EditRecordLength = GetStreamItemLength(EditRecord);
    }
    ReplaceSelectedItem = 0;
    EditItemIndex = current;
    SelectedItemCount = count;
    PickedItemIndex = picked;
    PrepareEditRecord(false);
    EditRecordLength = GetStreamItemLength(EditRecord);
    EditRecord = created;
    std::memcpy(created, scratch.data(), scratch.size());
    CurrentItemStaff = staff;
}

} // namespace

void ApplyCreatedRecord()
{
    uint8_t* created = EditRecord;
    const std::vector<uint8_t> scratch = CopyOf(created);
    // The item prepared here decides for the whole selection: if it may not be replaced, the
    // record is placed by a click even when later items would match.
    if (!ReplaceSelectedItem && (EditItemIndex >= 0 || SelectedItemCount > 0)) {
        // Preparing the item fills the buffer of its class, which may be the new record's template.
        if (PrepareFirstSelected()) {
            SetStaffOfCurrentItem();
            if (RecordMayReplace(EditRecord, scratch.data()))
                ReplaceSelectedItem = 1;
        }
        EditRecord = created;
        std::memcpy(created, scratch.data(), scratch.size());
    }
    if (ReplaceSelectedItem && EditItemIndex >= 0 && SelectedItemCount == 0) {
        StoreEditRecord(true, 0, 1, 1, 0);
        EditRecordLength = GetStreamItemLength(EditRecord);
        ReplaceSelectedItem = 0;
        return;
    }
    if (ReplaceSelectedItem && EditItemIndex >= 0 && SelectedItemCount > 0) {
        ReplaceListSelection(created, scratch);
        return;
    }
    // Reached when nothing may be replaced, and also when ReplaceSelectedItem is set but there is
    // no current item.
    KeypadInsertPending = 0;
    BeginPlacingRecord();
}

void CreateBarline(int32_t type)
{
    if (type >= 0 && type <= 6)
        EditRecordBuffers.barLine[0] = BarLineBytes[type];
    EditRecord = EditRecordBuffers.barLine;
    ApplyCreatedRecord();
}

void CreateKeySignature(int32_t index)
{
    // Past 14 the count would reach bit 7, the mark of a key signature that is passed over.
    if (index < 0 || index > 14)
        return;
    // Bits 4-6 hold the count, bit 3 marks sharps and the low bits are class 2. Index 4 (3 flats)
    // gives 0x32, index 9 (2 sharps) gives 0x2A.
    uint8_t b;
    if (index < 7)
        b = uint8_t(((7 - index) << 4) | 2);
    else if (index == 7)
        b = 0x02;
    else
        b = uint8_t(((index - 7) << 4) | 0x0A);
    EditRecordBuffers.keySignature[0] = b;
    EditRecord = EditRecordBuffers.keySignature;
    // A signature stored over another one of other width, or where none stood, on a read page:
    // what follows makes room.
    const DrawnKeysBeforeEdit keys = DrawnKeysBefore(1, StreamSlotCount - 1);
    ApplyCreatedRecord();
    MakeRoomForChangedKeys(DrawnKeysAfterEdit(keys, 1, StreamSlotCount - 1));
}

// Major and minor give the same record, which holds a count and flats or sharps but no mode.
void CreateKeySigMajor(int32_t index) { CreateKeySignature(index); }
void CreateKeySigMinor(int32_t index) { CreateKeySignature(index); }

void CreateClef(int32_t index)
{
    if (index >= 0 && index <= 16) {
        EditRecordBuffers.clef[0] = ClefBytes[index][0];
        EditRecordBuffers.clef[1] = ClefBytes[index][1];
    }
    EditRecord = EditRecordBuffers.clef;
    ApplyCreatedRecord();
}

void GetSelectedClefIndex(int32_t* index)
{
    const uint8_t* r = EditItemIndex >= 0 ? DrawnItemRecord(EditItemIndex) : nullptr;
    if (!index || ClassOf(r) != 1)
        return;
    *index = 0;
    const int sign = r[1] & 7;
    switch (r[0]) {
    case 0x09:
        *index = sign == 1 ? 6 : sign == 2 ? 5 : sign == 4 ? 4 : 0;
        break;
    case 0x11: *index = 8; break;
    case 0x19: *index = 9; break;
    case 0x21: *index = 1; break;
    case 0x29: *index = sign == 1 ? 10 : sign == 0 ? 2 : 0; break;
    case 0x31: *index = 13; break;
    // Sign 0 gives row 3, and a sign the table lacks falls back to row 0.
    case 0x39: *index = sign == 1 ? 12 : sign == 2 ? 11 : 3 * (sign == 0); break;
    case 0x41: *index = 15; break;
    case 0x49: *index = 14; break;
    case 0x51: *index = 16; break;
    // The cases cover the other class 1 bytes below 0x58, so only 0x01, row 7, is left there.
    default: *index = r[0] >= 0x58 ? 0 : 7; break;
    }
}

void CreateTimeSignature(int32_t numerator, int32_t code, bool symbol, bool invisible)
{
    uint8_t* t = EditRecordBuffers.timeSignature;
    // The numerator has the upper five bits, hence its limit of 31. A hidden 4/4 drawn as a symbol
    // becomes 0x23, 0x2D: code 5 plus 8 plus 0x20.
    t[0] = uint8_t(((numerator << 3) | 3) & 0xFF);
    t[1] = uint8_t(code + 8 * (invisible ? 1 : 0) + (symbol ? 0x20 : 0));
    EditRecord = t;
    ApplyCreatedRecord();
}

void CreateTuplet(int32_t n, int32_t m, bool bracket)
{
    if (EditItemIndex >= 0 && SelectedItemCount <= 1) {
        CreateTupletItem(n, m, bracket);
        return;
    }
    if (SelectedItemCount > 0) {
        // The inserted tuplets join the list as it is walked; they take no tuplet themselves.
        EditEachSelectedItem([=] { CreateTupletItem(n, m, bracket); }, false);
        return;
    }
    // n must stay below 128 because bit 7 of its byte carries the bracket: 3 in the time of 2 with
    // a bracket is stored as 0x83, 0x02.
    if (m > 126 || m < 0 || n < 2 || n > 127) {
        reportMessage(nullptr, "ER_badtupl");
        return;
    }
    uint8_t* t = EditRecordBuffers.spanner;
    const uint8_t bytes[] = {0x86, 0x00, 0x00, uint8_t(n + (bracket ? 128 : 0)), uint8_t(m)};
    std::memcpy(t, bytes, sizeof bytes);
    EditRecord = t;
    ApplyCreatedRecord();
}

void SetAllTupletBrackets(bool on)
{
    bool changed = false;
    for (int slot = 0; slot < ScoreSlotCount() && slot < StreamSlotCount; ++slot) {
        uint8_t* data = StaveStreamTable.data[slot];
        if (!data)
            continue;
        for (StreamWalk w(data, StaveStreamTable.lengths[slot], 0, slot); w.More(); w.Next()) {
            uint8_t* item = data + w.Offset();
            // Bit 7 of the first byte is ignored, so 0x06 and 0x86 both count as tuplets; the
            // length test guards the read of byte 3.
            if ((item[0] & 0x7F) != 0x06 || w.ItemLength() < 4)
                continue;
            const uint8_t b = on ? uint8_t(item[3] | 0x80) : uint8_t(item[3] & 0x7F);
            // Tuplets already in the wanted state are passed over, so a call that changes nothing
            // saves no undo step.
            if (b == item[3])
                continue;
            // The change is undoable and counts as an edit, so that quitting asks to save it.
            if (!changed)
                SaveUndoStep();
            changed = true;
            // Only a bit changes, not the item's length, so the walk's offsets stay valid.
            item[3] = b;
        }
    }
    if (changed) {
        UndoStepSaved = 0;
        MarkOutputScoreModified();
    }
    QueueWindowRedraw(OutputWindow);
}
