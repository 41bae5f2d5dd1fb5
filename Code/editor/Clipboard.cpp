/*
 * Keeps copies of score records and pastes them, either over the current item, attached to the
 * current note, or as a symbol waiting to be placed. CopySelection fills Clipboard; PasteClipboard
 * picks a target, loads the copy into the template of its class and hands it to an attach function
 * or to StoreEditRecord. The attach functions work out anchors from the current item's box and
 * pass them to InsertAtCurrent. EditRecord, EditItemIndex and the selection list are shared state
 * that these steps overwrite, so values needed later are saved first. PasteMode keeps the attach
 * functions from opening dialogs during a paste.
 */
#include "Clipboard.h"

#include "MouseEditing.h"
#include "Selection.h"
#include "UndoRing.h"
#include "platform/Messages.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

ClipboardEntry Clipboard[ClipboardCapacity];
int32_t ClipboardItemCount = 0;
uint8_t PasteMode = 0;
int32_t InsertStartStaff = 0;
ClipboardServices ClipboardHooks;

namespace {

// A null record gives -1, which matches no class, so callers can test the class without a separate
// null check.
int ClassOf(const uint8_t* r) { return r ? r[0] & 7 : -1; }
int TextKind(const uint8_t* r) { return r[0] >> 3; }
// Bit 7 is left out: 0x86 gives kind 0, the tuplet, and both 0x0E and 0x8E give kind 1, the slur.
int SpanKind(const uint8_t* r) { return (r[0] >> 3) & 15; }
bool IsFreeTextKind(int k) { return k == 0 || k == 1 || k == 4 || (k >= 21 && k <= 24); }
bool IsPlacedTextKind(int k) { return (k >= 5 && k <= 8) || k == 17 || k == 20 || k == 25; }
bool IsMultiRest(const uint8_t* r) { return ClassOf(r) == 5 && (r[0] & 8); }

// Copies the record into the template of its class and makes that the edit record.
uint8_t* IntoTemplate(const std::vector<uint8_t>& bytes)
{
    EditRecordBuffersRecord& b = EditRecordBuffers;
    uint8_t* t = b.ForClass(bytes[0] & 7);
    const size_t rooms[8] = {sizeof b.barLine, sizeof b.clef, sizeof b.keySignature, sizeof b.timeSignature,
                             sizeof b.note, sizeof b.rest, sizeof b.spanner, sizeof b.text};
    // The copy is cut to the size of the class's template, so a long record cannot run into the
    // next buffer. The bytes must not be empty, because the first one selects the class.
    const size_t room = rooms[bytes[0] & 7];
    std::memcpy(t, bytes.data(), std::min(bytes.size(), room));
    EditRecord = t;
    return t;
}

void CopyOne(const uint8_t* r, int32_t dx, int32_t dy, int16_t source)
{
    // The caller makes sure there is room; the count is raised here without a check. The bytes are
    // owned by the entry, so later changes to the score leave the copy as it was.
    ClipboardEntry& e = Clipboard[ClipboardItemCount++];
    e.record.assign(r, r + GetStreamItemLength(r));
    e.dx = dx;
    e.dy = dy;
    e.source = source;
}

} // namespace

double ScoreUnit() { return 24.0 * OutputViewMetrics.verticalUnit / std::max(OutputViewMetrics.scaleDivisor, 1); }

// Returns 0 and leaves *voice untouched for anything but a note or an ordinary rest. Callers that
// scan mixed items therefore start the voice at -1, which matches no voice.
int32_t DurationOf(const uint8_t* r, int32_t* voice)
{
    int32_t d, dots;
    if (ClassOf(r) == 5 && !IsMultiRest(r)) {
        d = 1 << ((r[0] >> 4) & 7);
        dots = r[1] & 3;
        *voice = r[1] >> 6;
    } else if (ClassOf(r) == 4) {
        d = 1 << ((r[1] >> 2) & 15);
        dots = r[1] >> 6;
        *voice = (r[4] >> 3) & 3;
    } else {
        return 0;
    }
    // Each dot adds half of the previous addition: a base of 32 gives 48 with one dot, 56 with two
    // and 60 with three.
    int32_t total = d;
    for (int i = 1; i <= dots && i <= 3; ++i)
        total += d >> i;
    return total;
}

// Returned by value, so the note's own anchors survive when InsertAtCurrent overwrites EditBox
// with those of the new item.
EditAnchors CurrentAnchors() { return {EditBox[0], EditBox[1], EditBox[2], EditBox[3]}; }

void AddToSelectionAfterInsert()
{
    if (SelectedItemCount <= 0)
        return;
    // Expects EditItemIndex to be on the new record. With a selection of 3 and 7 and an insertion
    // at 5, the list becomes 3, 8, 5; a full list is still shifted but takes no new entry.
    for (int i = 0; i < SelectedItemCount; ++i)
        if (SelectedItemList[i] >= EditItemIndex)
            ++SelectedItemList[i];
    if (SelectedItemCount < SelectedItemCapacity)
        SelectedItemList[SelectedItemCount++] = int16_t(EditItemIndex);
}

void InsertAtCurrent(uint8_t* record, const EditAnchors& a, bool before)
{
    EditBox[0] = a.x1;
    EditBox[1] = a.x2;
    EditBox[2] = a.y1;
    EditBox[3] = a.y2;
    EditRecord = record;
    // Length 0 goes with an insertion, as no stored bytes are replaced; the real length is set
    // after the store. EditInsertBefore is put back to false so that it applies to this one store.
    EditRecordLength = 0;
    EditInsertBefore = before;
    StoreEditRecord(false, 0, 1, 1, 0);
    EditInsertBefore = false;
    EditRecordLength = GetStreamItemLength(EditRecord);
}

void OpenDialogUnlessPasting(AttachDialog d)
{
    if (!PasteMode && ClipboardHooks.openDialog)
        ClipboardHooks.openDialog(d);
}

void InitEditTemplates()
{
    EditRecordBuffersRecord& b = EditRecordBuffers;
    // The low three bits of each first byte must equal the record's class, 0 to 7 in this order,
    // because that is how ClassOf and IntoTemplate recognise it. The note template has no heads,
    // and note and rest both start with a duration of 32.
    b.barLine[0] = 0x00;
    b.clef[0] = 0x09, b.clef[1] = 0x00;
    b.keySignature[0] = 0x12;
    b.timeSignature[0] = 0x23, b.timeSignature[1] = 0x25;
    const uint8_t note[] = {0x04, 0x14, 0x00, 0x00, 0x00};
    std::copy(std::begin(note), std::end(note), b.note);
    b.rest[0] = 0x55, b.rest[1] = 0x00;
    const uint8_t span[] = {0x86, 0x60, 0x00, 0x03, 0x02};
    std::copy(std::begin(span), std::end(span), b.spanner);
    const uint8_t text[] = {0x07, 0x00, 0x00, 0x00};
    std::copy(std::begin(text), std::end(text), b.text);
    // Steps left in the Undo folder by an earlier run belong to a score that is no longer open.
    ClearUndoHistory();
}

void CopySelection()
{
    if (EditItemIndex < 0 && SelectedItemCount <= 0)
        return;
    for (ClipboardEntry& e : Clipboard)
        e = ClipboardEntry{};
    ClipboardItemCount = 0;
    if (SelectedItemCount > 0) {
        // The smallest left and top over the selection become the origin, so copied offsets are
        // never negative: items at 100 and 130 get dx 0 and 30.
        int32_t left = INT32_MAX, top = INT32_MAX;
        for (int i = 0; i < SelectedItemCount; ++i)
            if (const DrawnItemEntry* e = SelectedItemList[i] >= 0 ? DrawnItemAt(SelectedItemList[i]) : nullptr) {
                left = std::min<int32_t>(left, e->left);
                top = std::min<int32_t>(top, e->top);
            }
        int32_t row = INT32_MIN;
        for (int i = 0; i < SelectedItemCount && ClipboardItemCount < ClipboardCapacity; ++i) {
            const int16_t index = SelectedItemList[i];
            const DrawnItemEntry* e = index >= 0 ? DrawnItemAt(index) : nullptr;
            const uint8_t* r = e ? DrawnItemRecord(index) : nullptr;
            if (!r)
                continue;
            // The first selected item that has a record fixes the row, even if it is not a note or
            // rest itself. Items on other rows are left out.
            if (row == INT32_MIN)
                row = e->row;
            if (e->row != row || (ClassOf(r) != 4 && ClassOf(r) != 5))
                continue;
            CopyOne(r, e->left - left, e->top - top, index);
        }
        return;
    }
    const uint8_t* r = EditRecord;
    if (ClassOf(r) == 4) {
        std::vector<uint8_t> copy(r, r + 5);
        const int n = ChordNoteCount(r);
        for (int i = 0; i < n; ++i)
            if (i < NoteSelectionFlagCount && NoteSelectionFlags[i])
                copy.push_back(r[5 + i]);
        // The head count sits above the three class bits and must match the heads actually copied:
        // three heads give (3 << 3) | 4 = 0x1C.
        copy[0] = uint8_t(((copy.size() - 5) << 3) | (copy[0] & 7));
        ClipboardEntry& e = Clipboard[ClipboardItemCount++];
        e.record = copy;
        e.source = int16_t(EditItemIndex);
        return;
    }
    CopyOne(r, 0, 0, int16_t(EditItemIndex));
    std::vector<uint8_t>& c = Clipboard[0].record;
    // A tuplet in the score holds its total time and, in byte 4, the note length minus one. The
    // copy keeps the number of notes it stands for instead, so it can be pasted on another note
    // length: 64 / (31 + 1) = 2. InsertTupletAtNote does the reverse.
    if (c[0] == 0x86 && c.size() >= 5)
        c[4] = uint8_t((((c[2] & 0x3F) << 8) + c[1]) / (c[4] + 1));
}

bool RecordMayReplace(const uint8_t* clip, const uint8_t* target)
{
    if (!clip || !target)
        return false;
    const int c = ClassOf(clip), t = ClassOf(target);
    // The rule depends on the clip's class: bar lines and time signatures replace only their own
    // class, while clefs, key signatures, notes and rests may replace one another.
    switch (c) {
    case 0:
        return t == 0 && !(target[0] & 0x80) && !(clip[0] & 0x80);
    case 3:
        return t == 3;
    case 1: case 2: case 4: case 5:
        return t == 1 || t == 2 || t == 4 || t == 5;
    case 6:
        // Only a slur may replace a slur; a tuplet is refused because its numbers depend on the
        // note it stands at.
        return SpanKind(clip) == 1 && t == 6 && (target[0] & 0x7F) == 0x0E;
    case 7: {
        // 208 is kind 26 shifted left by three, so kinds from 26 upwards are refused whatever the
        // target is.
        if (clip[0] >= 208 || t != 7)
            return false;
        const int k = TextKind(clip), tk = TextKind(target);
        if (IsFreeTextKind(k) || k == 9 || k == 10 || k == 12 || k == 14)
            return IsFreeTextKind(tk) || tk == 9 || tk == 10 || tk == 14;
        if (IsPlacedTextKind(k))
            return IsPlacedTextKind(tk);
        if (k == 18 || k == 19)
            return tk == 18 || tk == 19;
        return false;
    }
    default:
        break;
    }
    return false;
}

void AttachLineToNote(uint8_t* record)
{
    const EditAnchors n = CurrentAnchors();
    // The data bytes follow the length field, which must stay the record's own.
    uint8_t* d = record + StreamItemHeaderLength(record[0], FileFormatVersion);
    if (TextKind(record) == 12) {
        d[0] = 0, d[1] = 5;
    } else {
        const uint8_t data[] = {0, 0, 5, 0x1E, 0, 5, 1};
        std::copy(std::begin(data), std::end(data), d);
    }
    SelectedItemCount = 0;
    // Kind 10 goes after the note and the other kinds before it. The selection is emptied first,
    // so the new line is not added to it.
    const bool after = (record[0] & 0xF8) == 0x50;
    InsertAtCurrent(record, {n.x1, n.x2 + int32_t(std::trunc(150 * ScoreUnit())), n.y2, n.y2 + 8}, !after);
    if (record[0] == 0x67)
        OpenDialogUnlessPasting(AttachDialog::TextEdit);
}

void AttachTextToNote(uint8_t* record)
{
    const int k = TextKind(record);
    if (!(k == 0 || k == 1 || k == 4 || k == 21 || k == 22 || k == 23))
        return;
    // Kinds 4, 22 and 23 take the note's y1 and the others its y2; the new item gets the same y at
    // both ends.
    const EditAnchors n = CurrentAnchors();
    const int32_t y = (k == 4 || k == 22 || k == 23) ? n.y1 : n.y2;
    InsertAtCurrent(record, {n.x1, n.x2 + int32_t(std::trunc(50 * ScoreUnit())), y, y}, false);
    AddToSelectionAfterInsert();
    OpenDialogUnlessPasting(AttachDialog::TextEdit);
}

void AttachChordDiagramToNote(uint8_t* record)
{
    const EditAnchors n = CurrentAnchors();
    InsertAtCurrent(record, {n.x1, n.x2 + int32_t(std::trunc(50 * ScoreUnit())), n.y1, n.y1}, false);
    AddToSelectionAfterInsert();
    OpenDialogUnlessPasting(AttachDialog::ChordDiagram);
}

void AttachFingeringToNote(uint8_t* record)
{
    const EditAnchors n = CurrentAnchors();
    // Unlike texts and chord diagrams, a fingering is inserted before the note, with its y 40 less
    // than the note's y1.
    InsertAtCurrent(record, {n.x1, n.x2 + int32_t(std::trunc(25 * ScoreUnit())), n.y1 - 40, n.y1 - 40}, true);
    AddToSelectionAfterInsert();
    OpenDialogUnlessPasting(AttachDialog::Fingering);
}

int32_t FindEnclosingTuplet(int32_t item, int32_t voice)
{
    const DrawnItemEntry* at = DrawnItemAt(item);
    if (!at || item < 1)
        return -1;
    int32_t tuplet = -1;
    // Looks back for the nearest tuplet of the same voice; a bar line or an item of another staff
    // ends the search, as a tuplet is not followed across either.
    for (int32_t i = item - 1; i > 0 && tuplet < 0; --i) {
        const DrawnItemEntry* e = DrawnItemAt(i);
        const uint8_t* r = DrawnItemRecord(i);
        if (!e || !r || e->staff != at->staff)
            return -1;
        if (ClassOf(r) == 0)
            return -1;
        if (r[0] == 0x86 && (r[2] >> 6) == voice)
            tuplet = i;
    }
    if (tuplet < 0)
        return -1;
    const uint8_t* t = DrawnItemRecord(tuplet);
    // Note length times note count: 31 + 1 and 3 give 96. With notes of 32, the third one has 64
    // before it and is inside, while a fourth has 96 before it and is outside. Voice 2 counts
    // towards the sum for any voice.
    const int32_t span = (t[4] + 1) * (t[3] & 0x7F);
    int32_t sum = 0;
    for (int32_t j = tuplet; j < item; ++j) {
        const DrawnItemEntry* f = DrawnItemAt(j);
        const uint8_t* q = DrawnItemRecord(j);
        if (!f || !q || f->staff != at->staff)
            return -1;
        int32_t v = -1;
        const int32_t d = DurationOf(q, &v);
        if (v == voice || v == 2)
            sum += d;
        if (sum >= span)
            return -1;
    }
    return tuplet;
}

bool TupletSpanBlocked(int32_t item, int32_t voice, int32_t span)
{
    const DrawnItemEntry* at = DrawnItemAt(item);
    if (!at)
        return false;
    int32_t sum = 0;
    for (int32_t i = item; i < DrawnItemCount(); ++i) {
        const DrawnItemEntry* e = DrawnItemAt(i);
        const uint8_t* r = DrawnItemRecord(i);
        if (!e || !r || e->staff != at->staff || ClassOf(r) == 0)
            return false;
        // Tested before the sum is raised, and a filled span returns at once, so a tuplet starting
        // right after the span does not block it. A bar line, another staff or the end of the
        // items also means not blocked.
        if (r[0] == 0x86 && (r[2] >> 6) == voice)
            return true;
        int32_t v = -1;
        const int32_t d = DurationOf(r, &v);
        if (v == voice || v == 2)
            sum += d;
        if (sum >= span)
            return false;
    }
    return false;
}

void InsertTupletAtNote(uint8_t* tuplet, const uint8_t* target)
{
    if (EditItemIndex < 0 || !target)
        return;
    int32_t voice = 0;
    const int32_t d = DurationOf(target, &voice);
    if (d == 0)
        return;
    // With several items selected, a refusal is silent, so no message appears for each of them.
    const bool alone = SelectedItemCount <= 0;
    if (FindEnclosingTuplet(EditItemIndex, voice) >= 0) {
        if (alone)
            reportMessage(nullptr, "ER_nesttupl");
        return;
    }
    // A tuplet from a score file may say it holds no notes: nothing would divide by its count.
    const int32_t n = tuplet[3] & 0x7F;
    if (n == 0)
        return;
    // Byte 4 stores the length minus one and tops out at 255, and the span is worked out from the
    // stored value so that the two agree.
    const int32_t e = std::clamp<int32_t>(d - 1, 0, 255);
    const int32_t m = n * (e + 1);
    if (TupletSpanBlocked(EditItemIndex, voice, m)) {
        if (alone)
            reportMessage(nullptr, "ER_nestbadf");
        return;
    }
    // The record passed in is a template: its count and ratio are turned into times for this one
    // note and put back after the insertion, ready for the next use.
    uint8_t kept[5];
    std::copy(tuplet, tuplet + 5, kept);
    int32_t c;
    if (tuplet[4] != 0) {
        // For three in the time of two on a length of 32, m is 96 and c is 96 * 2 / 3 = 64.
        c = m * tuplet[4] / n;
    } else {
        // n notes in the time of the largest power of two below n.
        int32_t p = 1;
        // The strict comparison keeps p below n: 5 gives 4, and 4 gives 2.
        while (p * 2 < n)
            p *= 2;
        c = m * p / n;
    }
    // The time takes 14 bits, with the voice in the top two bits of byte 2, where
    // FindEnclosingTuplet reads it.
    tuplet[1] = uint8_t(c & 0xFF);
    tuplet[2] = uint8_t(((c >> 8) & 0x3F) + voice * 64);
    tuplet[4] = uint8_t(e);
    const EditAnchors a = CurrentAnchors();
    const int32_t y = (voice & 1) ? a.y2 : a.y1;
    InsertAtCurrent(tuplet, {a.x1, a.x2, y, y}, true);
    AddToSelectionAfterInsert();
    std::copy(kept, kept + 5, tuplet);
    // The tuplet went in before the note, so the note is now one index further on; it is loaded
    // again to remain the current item.
    PickedItemIndex = EditItemIndex + 1;
    PrepareEditRecord(false);
    EditRecordLength = GetStreamItemLength(EditRecord);
}

void AttachSlurToNote(uint8_t* slur, const uint8_t* target)
{
    if (EditItemIndex < 0 || ClassOf(target) != 4)
        return;
    const int32_t v = (target[4] >> 3) & 3;
    const DrawnItemEntry* at = DrawnItemAt(EditItemIndex);
    if (!at)
        return;
    const int32_t lastSelected = SelectedItemCount > 0 ? LastSelectedItem() : -1;
    int32_t end = -1;
    uint16_t sum = 0;
    for (int32_t i = EditItemIndex + 1; i < DrawnItemCount(); ++i) {
        const DrawnItemEntry* e = DrawnItemAt(i);
        const uint8_t* r = DrawnItemRecord(i);
        if (!e || !r || e->staff != at->staff || ClassOf(r) != 4 || ((r[4] >> 3) & 3) != v)
            continue;
        int32_t voice;
        sum = uint16_t(sum + DurationOf(r, &voice));
        // Without a selection the slur ends at the next note of the same voice and staff;
        // otherwise at the first such note at or past the last selected item. The sum covers the
        // notes passed, including the end note but not the starting one or any rests.
        if (lastSelected < 0 || i >= lastSelected) {
            end = i;
            break;
        }
    }
    if (end < 0)
        return;
    const EditAnchors a = CurrentAnchors();
    // The end note's anchors, as the current note's: on a read page its drawn box is in page
    // units, not the scan's pixels that the slur's anchors keep.
    int32_t e[4];
    DrawnItemAnchors(end, e);
    uint8_t kept[5];
    std::copy(slur, slur + 5, kept);
    slur[1] = uint8_t(sum & 0xFF);
    slur[2] = uint8_t((sum >> 8) + v * 64);
    // The gap between note and slur follows the scan's resolution: 300 gives 6, the same as when
    // no resolution is known.
    const int32_t r = OutputPageData.resolution > 0 ? OutputPageData.resolution / 50 : 6;
    const bool below = slur[4] & 0x80;
    const EditAnchors s{(a.x1 + a.x2) / 2, (e[0] + e[1]) / 2, below ? a.y1 - r : a.y2 + r, below ? e[2] - r : e[3] + r};
    SelectedItemCount = 0;
    InsertAtCurrent(slur, s, true);
    std::copy(kept, kept + 5, slur);
}

void BeginPlacingRecord()
{
    SelectedStaffName = 0;
    const uint8_t* current = EditItemIndex >= 0 ? DrawnItemRecord(EditItemIndex) : nullptr;
    // Only a note or rest may remain current while a symbol is being placed; any other item is
    // deselected and its box redrawn.
    if (EditItemIndex >= 0 && ClassOf(current) != 4 && ClassOf(current) != 5) {
        EditItemIndex = -1;
        RedrawItemArea(CurrentItemBox[0], CurrentItemBox[2], CurrentItemBox[1], CurrentItemBox[3]);
    }
    PlacingSymbol = 1;
    InsertStartStaff = CurrentStaffRow;
    PasteMode = 0;
    QueueWindowRedraw(OutputWindow);
}

void PasteClipboard()
{
    if (ClipboardItemCount <= 0)
        return;
    const int16_t countBefore = SelectedItemCount;
    bool place = ClipboardItemCount > 1;
    ClipboardEntry& clip = Clipboard[0];
    if (!place) {
        // A single selected item other than the copied one becomes the target. With no current
        // item, or with the copied item itself current, the clip is placed by hand instead.
        if (SelectedItemCount == 1 && SelectedItemList[0] != clip.source) {
            PickedItemIndex = SelectedItemList[0];
            PrepareEditRecord(false);
            SelectedItemCount = 0;
        } else if (EditItemIndex < 0 || EditItemIndex == clip.source) {
            place = true;
        } else if (SelectedItemCount > 0) {
            PickedItemIndex = SelectedItemList[0];
            PrepareEditRecord(false);
            SelectedItemCount = 0;
        }
    }
    if (!place) {
        const uint8_t* target = EditRecord;
        std::vector<uint8_t> bytes = clip.record;
        const int cls = bytes[0] & 7;
        if (ClassOf(target) == 4 || ClassOf(target) == 5) {
            PasteMode = 1;
            // IntoTemplate redirects EditRecord and, when clip and target share a class,
            // overwrites the target's bytes. The copy serves the attach functions and restores the
            // edit record if none of them took the clip.
            const std::vector<uint8_t> targetBytes(target, target + GetStreamItemLength(target));
            uint8_t* r = IntoTemplate(bytes);
            if (cls == 7) {
                const int k = TextKind(r);
                if (IsFreeTextKind(k))
                    return AttachTextToNote(r);
                if (k == 14)
                    return AttachChordDiagramToNote(r);
                if (k == 15)
                    return AttachFingeringToNote(r);
                if (k == 18 || k == 19)
                    return AttachLineToNote(r);
            } else if (cls == 6 && ClassOf(targetBytes.data()) == 4) {
                if (SpanKind(r) == 1)
                    return AttachSlurToNote(r, targetBytes.data());
                if (SpanKind(r) == 0)
                    return InsertTupletAtNote(r, targetBytes.data());
            }
            EditRecord = EditRecordBuffers.ForClass(ClassOf(targetBytes.data()));
            std::copy(targetBytes.begin(), targetBytes.end(), EditRecord);
        }
        SaveUndoStep();
        if ((bytes[0] & 0x7F) != 6 && RecordMayReplace(bytes.data(), EditRecord)) {
            TakeCurrentItemBox(EditItemIndex);
            if (const DrawnItemEntry* e = DrawnItemAt(EditItemIndex))
                CurrentItemStaff = e->row;
            // The target's length and position bytes have to be read before IntoTemplate loads the
            // clip, since both may use the same buffer.
            EditRecordLength = GetStreamItemLength(EditRecord);
            const bool placed = cls == 7 && IsPlacedTextKind(bytes[0] >> 3);
            // A placed text keeps where it stands: its four position bytes, after the length field.
            const int at = StreamItemHeaderLength(EditRecord[0], FileFormatVersion);
            uint8_t position[4] = {};
            if (placed)
                std::copy(EditRecord + at, EditRecord + at + 4, position);
            uint8_t* r = IntoTemplate(bytes);
            if (placed)
                std::copy(position, position + 4, r + at);
            StoreEditRecord(true, 0, 0, 1, 1);
            EditRecordLength = GetStreamItemLength(EditRecord);
            UndoStepSaved = 0;
        }
        // Only the count was set to 0 above, so restoring it brings the selection back.
        SelectedItemCount = countBefore;
        return;
    }
    IntoTemplate(clip.record);
    // BeginPlacingRecord clears PasteMode, so the flag must be set after this call.
    BeginPlacingRecord();
    PasteMode = 1;
}

void ResetClipboard()
{
    for (ClipboardEntry& e : Clipboard)
        e = ClipboardEntry{};
    ClipboardItemCount = 0;
    PasteMode = 0;
    InsertStartStaff = 0;
    // This also drops the openDialog hook, so attaching an item opens no dialog until it is set
    // again.
    ClipboardHooks = ClipboardServices{};
}
