/*
 * Prepares, stores and deletes the item under edit, keeping the staves' byte streams, the table of
 * drawn entries and the row ends in step. PrepareEditRecord fills the global edit record and boxes
 * from the picked item or the caret, StoreEditRecord writes the record to the stream, and
 * DeleteEditItem takes an item out. SetEditRecordText rewrites a prepared text record, going
 * through delete and store when a staff text becomes a page text or the reverse. EditItemIndex
 * links these steps and must name a drawn entry before a store or a delete, which otherwise return
 * at once.
 */
#include "score/EditRecords.h"

#include "platform/Messages.h"
#include "platform/TChar.h"
#include "score/BeamGroups.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageMargins.h"
#include "score/Repitch.h"
#include "score/ScorePages.h"
#include "score/StaffMoves.h"
#include "score/StaveStreams.h"
#include "score/StemDirections.h"
#include "score/StoreItems.h"
#include "score/VoiceColumns.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

EditRecordBuffersRecord EditRecordBuffers;
// Points into one of the class buffers, so the class of the edited item decides which one is
// current.
uint8_t* EditRecord = EditRecordBuffers.note;
int32_t EditRecordLength = 0;
int32_t EditItemIndex = -1;
int32_t EditItemRow = -1;
bool EditInsertBefore = false;
// The boxes here hold left, right, top, bottom, in that order.
int32_t EditBox[4] = {};
int32_t EditCentre[2] = {};
int32_t EditHighlightBox[4] = {};
int32_t EditMarkerBox[4] = {};
bool RewriteNotes = false;

// Masks the class itself, so an item's whole first byte may be passed.
uint8_t* EditRecordBuffersRecord::ForClass(int itemClass)
{
    switch (itemClass & 7) {
    case 0: return barLine;
    case 1: return clef;
    case 2: return keySignature;
    case 3: return timeSignature;
    case 4: return note;
    case 5: return rest;
    case 6: return spanner;
    default: return text;
    }
}

void ResetEditState()
{
    EditRecordBuffers = EditRecordBuffersRecord{};
    EditRecord = EditRecordBuffers.note;
    EditRecordLength = 0;
    EditItemIndex = -1;
    EditItemRow = -1;
    EditInsertBefore = false;
    std::fill(std::begin(EditBox), std::end(EditBox), 0);
    std::fill(std::begin(EditCentre), std::end(EditCentre), 0);
    std::fill(std::begin(EditHighlightBox), std::end(EditHighlightBox), 0);
    std::fill(std::begin(EditMarkerBox), std::end(EditMarkerBox), 0);
    RewriteNotes = false;
}

int KeyCountOfSignature(uint8_t b)
{
    // Bits 4 to 6 hold the count and bit 3 its sign: 0x38 gives 3, 0x30 gives -3.
    const int n = (b >> 4) & 7;
    return (b & 8) ? n : -n;
}

void RepitchFrom(int32_t staff, int32_t offset, int32_t clef, int32_t octave, int32_t key)
{
    if (staff < 0 || staff >= UsedStreamSlots || StaffIsTab[staff] || offset >= StaveStreamTable.lengths[staff])
        return;
    int newClef = clef, newOctave = octave, newKey = key;
    RepitchStaffFrom(staff, offset, true, false, PitchInForce, &newClef, &newOctave, &newKey);
}

// Repitches the notes from `from` on as the edit record will have them read. A clef supplies clef
// and octave, and a key signature its key; one with bit 7 set takes the key in force at
// `contextAt` instead. What the record does not decide is passed on as 100.
void RepitchForEditRecord(int32_t staff, int32_t contextAt, int32_t from)
{
    int32_t clef = 100, octave = 100, key = 100;
    if ((EditRecord[0] & 7) == 1) {
        clef = (EditRecord[0] >> 3) & 15;
        octave = EditRecord[1] & 7;
    } else if (EditRecord[0] & 0x80) {
        int32_t c, o;
        PitchContextAt(staff, contextAt, &key, &c, &o);
    } else {
        key = KeyCountOfSignature(EditRecord[0]);
    }
    RepitchFrom(staff, from, clef, octave, key);
}

void PitchContextAt(int32_t staff, int32_t offset, int32_t* key, int32_t* clef, int32_t* octave)
{
    int k = 0, c = 1, o = 0;
    GetPitchContextAt(staff, offset, &k, &c, &o);
    *key = k;
    *clef = c;
    *octave = o;
}

void SetStemsAround(int32_t staff, int32_t offset)
{
    if (staff >= 0 && staff < StreamSlotCount && offset >= 0 && offset < StaveStreamTable.lengths[staff])
        SetBeamGroupStemDirection(StaveStreamTable.data[staff], StaveStreamTable.lengths[staff], offset);
}

// Here rather than beside the window state, so that the state alone links without the page store.
void MarkOutputScoreModified()
{
    ScoreModified = true;
    if (InstalledOutputWindowCalls.clearPageManagerMark)
        InstalledOutputWindowCalls.clearPageManagerMark(CurrentScorePage);
    if (InstalledOutputWindowCalls.showScoreUnsaved)
        InstalledOutputWindowCalls.showScoreUnsaved();
}

bool IsEditableTextKind(int kind)
{
    // The mask accepts kinds 0 to 4, 9, 10, 12 and 21 to 23. The range is tested first because a
    // shift by a negative count, or by 32 or more, is undefined.
    return kind >= 0 && kind <= 23 && ((0xE0161Fu >> kind) & 1);
}

bool IsPageTextKind(int kind)
{
    // Bit 0 stands for kind 5, so the mask accepts kinds 5 to 8, 17, 20 and 25. None of them is
    // also a relative kind, which lets the callers treat the two tests as alternatives.
    return kind >= 5 && kind <= 25 && ((0x10900Fu >> (kind - 5)) & 1);
}

namespace {

const OutputWindowCalls& W()
{
    return InstalledOutputWindowCalls;
}

// The pointer leads straight into the stream, so it must be fetched again after anything that may
// move or reallocate the stream.
uint8_t* ItemOfEntry(const DrawnItemEntry& e)
{
    if (e.staff < 0 || e.staff >= StreamSlotCount || !StaveStreamTable.data[e.staff] || e.offset < 0 ||
        e.offset >= StaveStreamTable.lengths[e.staff])
        return nullptr;
    return StaveStreamTable.data[e.staff] + e.offset;
}

int ItemLengthAt(int32_t staff, int32_t offset)
{
    if (staff < 0 || staff >= StreamSlotCount || !StaveStreamTable.data[staff])
        return 0;
    return StreamItemLengthWithin(StaveStreamTable.data[staff], StaveStreamTable.lengths[staff], offset);
}


// The highlight is the box scaled to view units and widened by 8 horizontal units on every side,
// vertically too. With units 2 and 3, a box of 100, 120, 50, 60 gives 184, 256, 134, 196. The
// marker sides come already scaled and get a margin of 4 units.
void SetHighlightAndMarker(const int32_t box[4], int32_t ml, int32_t mr, int32_t mt, int32_t mb)
{
    const int32_t hu = OutputViewMetrics.horizontalUnit, vu = OutputViewMetrics.verticalUnit;
    EditHighlightBox[0] = (box[0] - 8) * hu;
    EditHighlightBox[1] = (box[1] + 8) * hu;
    EditHighlightBox[2] = box[2] * vu - 8 * hu;
    EditHighlightBox[3] = box[3] * vu + 8 * hu;
    EditMarkerBox[0] = ml - 4 * hu;
    EditMarkerBox[1] = mr + 4 * hu;
    EditMarkerBox[2] = mt - 4 * hu;
    EditMarkerBox[3] = mb + 4 * hu;
}

// Whether an entry stands in the same column as the item before it, or is a text of it.
bool BelongsToPreviousColumn(const uint8_t* item)
{
    const int cls = item[0] & 7;
    if (cls == 7)
        return (item[0] >> 3) != 15;
    if (cls == 4)
        return (item[1] & 1) != 0;
    if (cls == 5)
        return !(item[0] & 8) && (item[0] & 0x80);
    return false;
}

// The caller has checked that entry `p` exists.
bool PrepareFromPick(int32_t p)
{
    DrawnItemEntry* e = DrawnItemAt(p);
    EditInsertBefore = false;
    int32_t box[4];
    DrawnItemAnchors(p, box);
    EditCentre[0] = (box[0] + box[1]) / 2;
    EditCentre[1] = (box[2] + box[3]) / 2;
    SetHighlightAndMarker(box, e->left, e->right, e->top, e->bottom);
    if (const uint8_t* item = ItemOfEntry(*e)) {
        // The record points at the buffer of the item's class even when the copy below is skipped,
        // as it is for an item that reaches the stream's end.
        EditRecord = EditRecordBuffers.ForClass(item[0]);
        const int length = ItemLengthAt(e->staff, e->offset);
        if (length > 0 && e->offset + length < StaveStreamTable.lengths[e->staff]) {
            std::memcpy(EditRecord, item, size_t(length));
            EditRecordLength = length;
        }
    }
    EditItemIndex = p;
    // Page items have row -1, but that value already means no item here, so they are kept as -2.
    EditItemRow = e->row == -1 ? -2 : e->row;
    std::memcpy(EditBox, box, sizeof EditBox);
    OutputCaret.headDragPosition = -1;
    return true;
}

// Finds where a new item would go: behind the nearest usable item left of the caret, or before the
// first usable one when none stands there. False when the row, or the page if no row is current,
// has no usable item. Unless keepDefaults is set, the note and rest buffers are also made ready
// for the current voice.
bool PrepareAtCaret(bool keepDefaults)
{
    // The caret's page x: its view box is in view pixels, which differ from page units whenever
    // the view is zoomed. The centre, and so the new item's box, is kept in the page's pixels, as
    // the boxes of a read page are: its page units are those pixels times the page's layout scale,
    // and a box left in page units lies left of its neighbours' and is drawn on top of them.
    const double scale = OutputViewMetrics.scalePercentage > 0 ? OutputViewMetrics.scalePercentage : 100.0;
    const double layoutScale = PageLayoutScale(OutputPageData);
    const double pageX = OutputCaret.pageX;
    // With a layout scale of 2, page x 299 gives 150 at a view scale of 100 and 75 at 200.
    EditCentre[0] = int32_t((pageX + 1) * 100 / scale / layoutScale);
    EditCentre[1] = int32_t(OutputCaret.pageY / layoutScale);
    const int32_t caretBox[4] = {EditCentre[0], EditCentre[0], EditCentre[1], EditCentre[1]};
    SetHighlightAndMarker(caretBox, OutputCaret.pageX, OutputCaret.pageX, OutputCaret.pageY, OutputCaret.pageY);

    CurrentStaffLabel = 0;
    EditItemIndex = -1;
    int32_t from = 0, to = DrawnItemCount();
    if (CurrentStaffRow >= 0) {
        from = StaffRowStart(CurrentStaffRow);
        to = std::min(StaffRowEnd(CurrentStaffRow), DrawnItemCount());
    }
    // Spanners, texts, entries with a negative side and items of text staves are no guide to a
    // column, so they cannot anchor the insertion.
    auto usable = [](const DrawnItemEntry& e, const uint8_t* item) {
        const int cls = item[0] & 7;
        return cls != 6 && cls != 7 && e.left >= 0 && e.right >= 0 &&
               !(e.staff >= 0 && e.staff < 72 && StaffIsTextStaff[e.staff]);
    };
    const int32_t caretX = OutputCaret.pageX;
    int32_t best = -1, bestDistance = 0;
    for (int32_t i = from; i < to; ++i) {
        const DrawnItemEntry& e = *DrawnItemAt(i);
        const uint8_t* item = ItemOfEntry(e);
        if (!item || !usable(e, item) || e.left >= caretX)
            continue;
        const int32_t distance = caretX - e.left;
        // The strict comparison keeps the first of several items at the same distance; the loop
        // further down then moves on to the end of their column.
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    EditRecordLength = 0;
    if (best >= 0) {
        EditItemIndex = best;
        // Steps over the rest of the column, such as further heads of a chord and its texts, so
        // that the new item does not split them.
        while (EditItemIndex + 1 < to) {
            const uint8_t* next = ItemOfEntry(*DrawnItemAt(EditItemIndex + 1));
            if (!next || !BelongsToPreviousColumn(next))
                break;
            ++EditItemIndex;
        }
    } else {
        for (int32_t i = from; i < to && best < 0; ++i) {
            const DrawnItemEntry& e = *DrawnItemAt(i);
            const uint8_t* item = ItemOfEntry(e);
            if (item && usable(e, item))
                best = i;
        }
        if (best < 0)
            return false;
        EditInsertBefore = true;
        EditItemIndex = best;
    }
    if (!keepDefaults) {
        // A new note or rest starts a column of its own, so the bit that BelongsToPreviousColumn
        // reads is cleared. In a rest with bit 3 set, bit 7 belongs to the bar count and is left
        // alone.
        EditRecordBuffers.note[1] &= uint8_t(~1);
        if (!(EditRecordBuffers.rest[0] & 8))
            EditRecordBuffers.rest[0] &= 0x7F;
        const int voice = CurrentVoice & 3;
        // Notes keep the voice in bits 3 and 4 of byte 4, rests in bits 6 and 7 of byte 1: voice 2
        // sets 0x10 in the one and 0x80 in the other.
        EditRecordBuffers.note[4] = uint8_t((EditRecordBuffers.note[4] & ~0x18) | (voice << 3));
        EditRecordBuffers.rest[1] = uint8_t((EditRecordBuffers.rest[1] & 0x3F) | (voice << 6));
    }
    EditBox[0] = EditCentre[0];
    EditBox[1] = EditCentre[0] + OutputPageData.resolution / 10;
    EditBox[2] = EditCentre[1];
    EditBox[3] = EditCentre[1];
    return true;
}

// Whether a clef or key signature is the first of its class in its staff row.
bool FirstOfClassInRow(int32_t index)
{
    // Walks back through the entries until the row changes. Entries with row -1 may lie in between
    // and do not end the search.
    const DrawnItemEntry& e = *DrawnItemAt(index);
    const uint8_t* item = ItemOfEntry(e);
    for (int32_t i = index - 1; i >= 0; --i) {
        const DrawnItemEntry& o = *DrawnItemAt(i);
        if (o.row == -1)
            continue;
        if (o.row != e.row)
            break;
        const uint8_t* other = ItemOfEntry(o);
        if (o.staff == e.staff && other && (other[0] & 7) == (item[0] & 7))
            return false;
    }
    return true;
}

// Removes the item of entry `index` from its stream and every table (ties, stems and voices are
// the caller's); answers the removed item's length.
int RemoveEntryAndItem(int32_t index)
{
    // A copy, because the entry is closed before its staff, offset and row are last used. The
    // length too has to be read while the item is still in the stream.
    const DrawnItemEntry e = *DrawnItemAt(index);
    const int length = ItemLengthAt(e.staff, e.offset);
    if (length <= 0)
        return 0;
    const int32_t row = e.row >= 0 ? e.row : -1;
    CloseDrawnItemEntry(index);
    // Entries and row ends are corrected along with the stream; if one of them were left out,
    // later entries would point into the middle of items.
    ShiftDrawnOffsets(e.staff, e.offset, -length);
    if (row >= 0)
        ShiftStaffRowEnds(row, -1);
    else
        ShiftStaffRowEnds(FindStaffRowOfItem(index), -1);
    MoveStreamTail(e.staff, e.offset, -length);
    return length;
}

void AdjustSelectionAfterRemoval(int32_t removed)
{
    // Later indices move down by one, since the entry table has closed up: removing 5 from a
    // selection of 3, 5, 8 leaves 3, -1, 7.
    for (int i = 0; i < SelectedItemCount && i < SelectedItemCapacity; ++i) {
        if (SelectedItemList[i] == removed)
            SelectedItemList[i] = -1;
        else if (SelectedItemList[i] > removed)
            --SelectedItemList[i];
    }
}

// Repitches what follows the item with the clef, octave and key in force before it, as if it were
// gone. It has to run before the removal, while `offset + length` is still the item behind.
void RepitchToContextBefore(int32_t staff, int32_t offset, int length)
{
    int32_t key, clef, octave;
    PitchContextAt(staff, offset, &key, &clef, &octave);
    RepitchFrom(staff, offset + length, clef, octave, key);
}

// The longest text a text layout holds in its length field.
int MaxCharactersFor(int kind, int version)
{
    const bool relative = IsEditableTextKind(kind);
    // The position bytes, and the one more byte of kind 12, count towards the length field. A
    // relative text therefore holds 253 characters below version 3 and 32766 from version 3 on.
    const int extra = relative ? (kind == 12 ? 3 : 2) : 4;
    if (version < 3)
        return 255 - extra;
    return (65535 - extra) / 2;
}

int32_t TruncToInt(double v)
{
    // Converting a double outside the range of int is undefined, so infinities and NaN become 0
    // and the rest is clamped first.
    if (!std::isfinite(v))
        return 0;
    return int32_t(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0));
}

// Writes the text of a text item at `at`, as the version stores it; answers the bytes written.
int WriteTextChars(uint8_t* at, const std::u16string& text, const std::string& narrow, int version)
{
    if (version < 3) {
        std::memcpy(at, narrow.data(), narrow.size());
        return int(narrow.size());
    }
    // AdjustStoredText changes its text in place, so it is given a copy. The units are then stored
    // low byte first.
    std::u16string adjusted = text;
    AdjustStoredText(adjusted.data(), int(adjusted.size()));
    for (size_t i = 0; i < adjusted.size(); ++i) {
        at[2 * i] = uint8_t(adjusted[i] & 0xFF);
        at[2 * i + 1] = uint8_t(adjusted[i] >> 8);
    }
    return int(2 * adjusted.size());
}

// A text item of `kind` with the position bytes of `positions` (two offset bytes for the relative
// kinds, four for the page texts) and `text`, written into buffer. 0 after "ER_textlong".
int ComposeTextItem(uint8_t* buffer, int kind, const uint8_t* positions, const TCHAR* text)
{
    const int version = FileFormatVersion;
    const std::u16string wide = text ? std::u16string(text) : std::u16string();
    const std::string narrow = version < 3 ? WideToMacRoman(wide.c_str()) : std::string();
    // The limit applies to the text as stored, so below version 3 the converted bytes are counted.
    const int characters = version < 3 ? int(narrow.size()) : int(wide.size());
    if (characters > MaxCharactersFor(kind, version)) {
        reportMessage(nullptr, "ER_textlong");
        return 0;
    }
    const bool relative = IsEditableTextKind(kind);
    const int lengthField = version < 3 ? 1 : 2;
    uint8_t* p = buffer + 1 + lengthField;
    const int positionBytes = relative ? 2 : 4;
    std::memcpy(p, positions, size_t(positionBytes));
    p += positionBytes;
    if (kind == 12)
        *p++ = 1;
    p += WriteTextChars(p, wide, narrow, version);
    const int itemLength = int(p - buffer);
    // The length field covers neither the first byte nor itself. The text "ab" of kind 3 at
    // version 3 makes 9 bytes: first byte 31, a length of 6 in two bytes, two position bytes and
    // four of text.
    const int L = itemLength - 1 - lengthField;
    buffer[0] = uint8_t(kind * 8 + 7);
    buffer[1] = uint8_t(L & 0xFF);
    if (lengthField == 2)
        buffer[2] = uint8_t(L >> 8);
    return itemLength;
}

// The position bytes of a text item (two for relative kinds, four for page texts).
const uint8_t* TextPositions(const uint8_t* item)
{
    return item + (FileFormatVersion < 3 ? 2 : 3);
}

int TextToPageText(const TCHAR* text, int kind, uint8_t withUndo)
{
    // Copied, because DeleteEditItem removes the entry these coordinates come from.
    const DrawnItemEntry old = *DrawnItemAt(EditItemIndex);
    int32_t keptBox[4];
    std::memcpy(keptBox, EditBox, sizeof keptBox);
    uint8_t built[EditTextBufferSize];
    // The new item is built first, so that a text too long for it changes nothing.
    const int length = BuildTextRecord(built, kind, text, old.left, old.top);
    if (length <= 0)
        return 0;
    DeleteEditItem(withUndo, 0);
    if (DrawnItemCount() > DrawnItemLimit - 1)
        return 0;
    std::memcpy(EditRecordBuffers.text, built, size_t(length));
    const DrawnItemEntry entry{old.left, old.right, old.top, old.bottom, 0, PageTextEndOffset(), -1};
    const int32_t index = DrawnItemCount();
    // The insertion point stands on the page stream's closing item, which has no placement.
    if (!OpenDrawnItemEntry(index, entry, DrawnItemHasPlacement(entry) ? keptBox : nullptr, 0.0f))
        return 0;
    EditItemIndex = index;
    EditInsertBefore = true;
    EditItemRow = -2;
    CurrentStaffRow = -2;
    std::memcpy(EditBox, keptBox, sizeof EditBox);
    OutputCaret.viewLeft = old.left;
    OutputCaret.viewRight = old.right;
    OutputCaret.viewTop = old.top;
    OutputCaret.viewBottom = old.bottom;
    OutputCaret.row = -2;
    OutputCaret.textFrame[0] = old.left / 2 + 1024;
    OutputCaret.textFrame[1] = old.right / 2;
    OutputCaret.textFrame[2] = old.top / 2 + 132;
    OutputCaret.textFrame[3] = old.bottom / 2 + 132;
    EditRecord = EditRecordBuffers.text;
    EditRecordLength = 0;
    // Undo is off for this store: DeleteEditItem was already given the caller's undo flag, so the
    // change of kind does not ask for a second step.
    StoreEditRecord(false, 0, 0, 1, 0);
    return 1;
}

int PageTextToRelative(const TCHAR* text, int kind, uint8_t withUndo)
{
    const DrawnItemEntry old = *DrawnItemAt(EditItemIndex);
    int32_t oldBox[4];
    std::memcpy(oldBox, EditBox, sizeof oldBox);
    const int32_t T = old.top, B = old.bottom;
    const int32_t rows = StaffRowCountOfPage();
    if (rows == 0)
        return 0;
    // Some kinds look for their staff row above the text, some below and some both ways. Kinds 2
    // and 3 are in neither list and go straight to the second search, which tries both ways.
    const bool above = kind == 0 || kind == 1 || kind == 21 || kind == 22;
    const bool below = kind == 0 || kind == 4 || kind == 9 || kind == 10 || kind == 12 || kind == 21 ||
                       kind == 22 || kind == 23;
    // Takes the nearest row whose reference line is not inside the text's height. For a text from
    // 100 to 120 and lines at 60 and 150, kind 1 takes the upper row, 40 away, and kind 0 the
    // lower, 30 away.
    auto pick = [&](bool tryAbove, bool tryBelow) {
        int32_t best = -1, bestDistance = 0;
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t R = StaffRowReferenceY(r);
            int32_t distance = -1;
            if (tryAbove && R <= T)
                distance = T - R;
            if (tryBelow && R >= B && (distance < 0 || R - B < distance))
                distance = R - B;
            if (distance >= 0 && (best < 0 || distance < bestDistance)) {
                best = r;
                bestDistance = distance;
            }
        }
        return best;
    };
    int32_t row = pick(above, below);
    if (row < 0)
        row = pick(true, true);
    if (row < 0)
        return 0;
    // The text is placed relative to the first note or rest of the row; without one the conversion
    // is refused before anything is deleted.
    int32_t anchor = -1;
    for (int32_t i = StaffRowStart(row); i < StaffRowEnd(row) && anchor < 0; ++i) {
        const uint8_t* item = ItemOfEntry(*DrawnItemAt(i));
        if (item && ((item[0] & 7) == 4 || (item[0] & 7) == 5))
            anchor = i;
    }
    if (anchor < 0)
        return 0;
    const int32_t anchorRight = DrawnItemAt(anchor)->right;
    const int32_t R = StaffRowReferenceY(row);
    uint8_t built[EditTextBufferSize];
    const int length = BuildTextRecord(built, kind, text, old.left - anchorRight, R - B);
    if (length <= 0)
        return 0;
    const int32_t deleted = EditItemIndex;
    DeleteEditItem(withUndo, 0);
    // The deletion has moved later entries down by one.
    if (anchor > deleted)
        --anchor;
    EditItemRow = row;
    CurrentStaffRow = row;
    const int32_t savedPick = PickedItemIndex;
    // Makes PrepareEditRecord take the anchor instead of the caret; the caller's pick is put back
    // straight after.
    PickedItemIndex = anchor;
    PrepareEditRecord(false);
    PickedItemIndex = savedPick;
    // The text comes after the preparation, which has pointed the record at the anchor's buffer
    // and replaced EditBox with the anchor's box.
    std::memcpy(EditRecordBuffers.text, built, size_t(length));
    EditInsertBefore = false;
    std::memcpy(EditBox, oldBox, sizeof EditBox);
    EditRecord = EditRecordBuffers.text;
    EditRecordLength = 0;
    StoreEditRecord(false, 0, 0, 1, 0);
    return 1;
}

} // namespace

void DrawnItemAnchors(int32_t index, int32_t box[4])
{
    if (const int32_t* placed = PlacedRectangleOf(index)) {
        std::memcpy(box, placed, sizeof(int32_t) * 4);
        return;
    }
    // The drawn box is in page units: on a read page, drawn at its layout scale, it is taken back
    // to the scan's pixels the placed items' anchors are in (a page text placed by a click has no
    // placement entry, and dragged from its drawn box it jumped to the scale's fraction of its place).
    const DrawnItemEntry* e = DrawnItemAt(index);
    const double scale = OutputPageUnitsPerPixel();
    const auto pixels = [scale](int16_t v) { return int32_t(std::lround(v / scale)); };
    box[0] = e ? pixels(e->left) : 0;
    box[1] = e ? pixels(e->right) : 0;
    box[2] = e ? pixels(e->top) : 0;
    box[3] = e ? pixels(e->bottom) : 0;
}

// The offset in stream 0 at which a text of the current page is added: one byte before the next
// page's start, or two before the stream's end on the last page, so 498 for 500 bytes.
int32_t PageTextEndOffset()
{
    const int32_t length = StaveStreamTable.lengths[0];
    int32_t offset;
    if (CurrentScorePage >= ScorePageCount)
        offset = length - 2;
    else
        offset = PageStartTable[std::max(CurrentScorePage, 1)][0] - 1;
    return std::max(offset, 0);
}

bool PrepareEditRecord(bool keepDefaults)
{
    if (PickedItemIndex >= 0 && DrawnItemAt(PickedItemIndex))
        return PrepareFromPick(PickedItemIndex);
    return PrepareAtCaret(keepDefaults);
}

// Writes the edit record at EditItemIndex. With RewriteNotes on, a clef or key signature is also
// carried forward: later signs of its class on the staff that match the replaced one get the new
// value, up to the first that differs. After an insertion the first later sign of the class serves
// as the one to match.
void StoreEditRecord(bool replace, uint8_t setVoice, uint8_t withUndo, uint8_t reattachSymbols, uint8_t noPropagation)
{
    const DrawnItemEntry* entry = DrawnItemAt(EditItemIndex);
    if (!entry)
        return;
    EditItemRow = entry->row == -1 ? -2 : entry->row;
    const int cls = EditRecord[0] & 7;
    if (!RewriteNotes || (cls != 1 && cls != 2)) {
        WriteEditRecordToStream(replace, setVoice, withUndo, reattachSymbols, noPropagation);
        if (W().redrawCompanionView)
            W().redrawCompanionView();
        return;
    }

    // Kept aside because the record is used again for later signs after other calls have had
    // access to it.
    const uint8_t first[2] = {EditRecord[0], cls == 1 ? EditRecord[1] : uint8_t(0)};
    const uint8_t* replaced = ItemOfEntry(*entry);
    bool haveReference = replace && replaced;
    uint8_t reference[2] = {};
    // Read before the write, which overwrites the replaced item.
    if (haveReference) {
        reference[0] = replaced[0];
        reference[1] = cls == 1 ? replaced[1] : 0;
    }
    const int32_t staff = entry->staff;
    WriteEditRecordToStream(replace, setVoice, withUndo, reattachSymbols, noPropagation);

    // The written record now stands at EditItemIndex; the walk starts directly behind it.
    const DrawnItemEntry* written = DrawnItemAt(EditItemIndex);
    if (written && written->staff == staff && written->offset < StaveStreamTable.lengths[staff]) {
        const int recordLength = cls == 1 ? 2 : 1;
        int32_t at = written->offset + std::max(ItemLengthAt(staff, written->offset), 1);
        while (true) {
            const int length = ItemLengthAt(staff, at);
            if (length <= 0)
                break;
            uint8_t* item = StaveStreamTable.data[staff] + at;
            // Structural items share the class bits but are no clef or key signature, so they are
            // passed over without ending the walk.
            if ((item[0] & 7) == cls && !IsStructuralItem(item[0])) {
                if (!haveReference) {
                    reference[0] = item[0];
                    reference[1] = cls == 1 ? item[1] : 0;
                    haveReference = true;
                }
                // Clefs compare shape and octave bits; keys compare count and sign and ignore bit
                // 7.
                const bool matches = cls == 1
                                         ? ((item[0] >> 3) & 15) == ((reference[0] >> 3) & 15) &&
                                               (item[1] & 7) == (reference[1] & 7)
                                         : (item[0] & 0x78) == (reference[0] & 0x78);
                if (!matches)
                    break;
                EditRecord[0] = first[0];
                if (cls == 1)
                    EditRecord[1] = first[1];
                // The notes behind this sign are repitched while the stream still holds the old
                // sign. The record then overwrites the same bytes, so no offset changes.
                RepitchForEditRecord(staff, at, at + length);
                std::memcpy(StaveStreamTable.data[staff] + at, EditRecord, size_t(recordLength));
            }
            at += length;
        }
    }
    if (W().redrawOutputWindow)
        W().redrawOutputWindow();
    if (W().redrawCompanionView)
        W().redrawCompanionView();
}

// Gives the prepared text record a new text and kind, answering 1 on success. Within one family of
// kinds the position bytes are kept and the item is replaced; between the families it is deleted
// and stored anew with a converted position. A kind of neither family gives 0.
int SetEditRecordText(const TCHAR* text, int kind, uint8_t withUndo)
{
    if (!DrawnItemAt(EditItemIndex) || (EditRecord[0] & 7) != 7 || kind < 0 || kind > 31)
        return 0;
    const int oldKind = EditRecord[0] >> 3;
    const bool newRelative = IsEditableTextKind(kind), oldRelative = IsEditableTextKind(oldKind);
    const bool newPage = IsPageTextKind(kind), oldPage = IsPageTextKind(oldKind);
    int result = 0;
    if ((newRelative && oldRelative) || (newPage && oldPage)) {
        uint8_t positions[4];
        std::memcpy(positions, TextPositions(EditRecord), newRelative ? 2 : 4);
        // Built apart from the record, so a text that is too long leaves the record as it was.
        uint8_t built[EditTextBufferSize];
        const int length = ComposeTextItem(built, kind, positions, text);
        if (length <= 0)
            return 0;
        std::memcpy(EditRecordBuffers.text, built, size_t(length));
        EditRecord = EditRecordBuffers.text;
        StoreEditRecord(true, 0, withUndo, 1, 0);
        result = 1;
    } else if (oldRelative && newPage) {
        result = TextToPageText(text, kind, withUndo);
    } else if (oldPage && newRelative) {
        result = PageTextToRelative(text, kind, withUndo);
    }
    if (result) {
        const int length = GetStreamItemLength(EditRecord);
        EditRecordLength = std::clamp(length, 0, EditTextBufferSize - 1);
    }
    return result;
}

// The caller owns the returned array and releases it with delete[]. Null for an item that is no
// text or whose kind is in neither family.
TCHAR* GetTextRecordString(const uint8_t* item)
{
    if (!item || (item[0] & 7) != 7)
        return nullptr;
    const int kind = item[0] >> 3;
    const bool relative = IsEditableTextKind(kind), page = IsPageTextKind(kind);
    if (!relative && !page)
        return nullptr;
    const int version = FileFormatVersion;
    const int itemLength = GetStreamItemLength(item);
    std::u16string text;
    if (version >= 3) {
        const int start = relative ? (kind == 12 ? 6 : 5) : 7;
        // The inverse of ComposeTextItem: a relative item of 9 bytes starts its text at byte 5 and
        // so has two characters.
        const int characters = std::max(0, (itemLength - start) / 2);
        text.resize(size_t(characters));
        for (int i = 0; i < characters; ++i)
            text[size_t(i)] = char16_t(item[start + 2 * i] | (item[start + 2 * i + 1] << 8));
        AdjustStoredText(text.data(), int(text.size()));
    } else {
        const int L = item[1];
        const int start = relative ? (kind == 12 ? 5 : 4) : 6;
        // Bounded both by the stored length and by the item's real length, so that a length field
        // that disagrees does not lead past the item.
        const int characters = std::clamp(L - (relative ? (kind == 12 ? 3 : 2) : 4), 0, std::max(itemLength - start, 0));
        text = MacRomanToWide(reinterpret_cast<const char*>(item + start), size_t(characters));
    }
    // Leaves 1024 units beyond the text, one of them for the terminator.
    TCHAR* out = new TCHAR[text.size() + 1024];
    std::memcpy(out, text.data(), text.size() * sizeof(TCHAR));
    out[text.size()] = 0;
    return out;
}

int BuildTextRecord(uint8_t* buffer, int kind, const TCHAR* text, int32_t x, int32_t y)
{
    uint8_t positions[4] = {};
    if (IsEditableTextKind(kind)) {
        // Offsets are kept in the scan's pixels, as the drawing reads them at the page's scale.
        const float p = float(OutputPageUnitsPerPixel());
        const double z = OutputViewMetrics.zoom > 0 ? OutputViewMetrics.zoom : 1.0;
        const double dpi = OutputPageData.resolution > 0 ? OutputPageData.resolution : 254;
        auto convert = [&](int32_t v) {
            const int32_t scaled = p != 0 ? TruncToInt(v / double(p)) : v;
            // At 2 page units per pixel, zoom 1 and 254 dpi, an offset of 103 gives 51 pixels and
            // then 10. Anything beyond 127 either way is clamped to fit its byte.
            return EncodeSignedByte(std::clamp(TruncToInt(scaled / z * 50.8 / dpi), -127, 127));
        };
        positions[0] = convert(x);
        positions[1] = convert(y);
    } else if (IsPageTextKind(kind)) {
        // A page text's place is kept in 1/127 inch of the page: view page units are the page's
        // pixels times its scale, as the page drawing places them and the drags store them. A page
        // without a resolution keeps half a view unit per stored unit.
        const double p = OutputPageUnitsPerPixel();
        const double dpi = OutputPageData.resolution > 0 ? OutputPageData.resolution : 254;
        // The mask keeps a negative place as a 16-bit two's complement: -10 becomes 0xFFF6.
        auto convert = [&](int32_t v) { return TruncToInt(v / p * 127.0 / dpi) & 0xFFFF; };
        WriteWordLE(positions, convert(x));
        WriteWordLE(positions + 2, convert(y));
    } else {
        return 0;
    }
    return ComposeTextItem(buffer, kind, positions, text);
}

// Deletes the item at EditItemIndex and repairs what depended on it: pitches, beams, stems, its
// bar and the symbols attached to notes. During a multiple selection it stops after correcting the
// selection, without laying out, saving or redrawing.
void DeleteEditItem(uint8_t withUndo, uint8_t reattachSymbols)
{
    const DrawnItemEntry* entry = DrawnItemAt(EditItemIndex);
    if (!entry)
        return;
    EditItemRow = entry->row == -1 ? -2 : entry->row;
    const uint8_t* item = ItemOfEntry(*entry);
    if (!item)
        return;
    const int cls = item[0] & 7;
    // A staff row keeps its first clef and key signature. The clef is simply left standing, while
    // the key is replaced by 0x82, which has a count of 0.
    if ((cls == 1 || cls == 2) && !IsStructuralItem(item[0]) && FirstOfClassInRow(EditItemIndex)) {
        if (cls == 2) {
            EditRecord = EditRecordBuffers.keySignature;
            EditRecord[0] = 0x82;
            EditRecordLength = 1;
            StoreEditRecord(true, 0, withUndo, reattachSymbols, 0);
            PickedItemIndex = -1;
            EditItemIndex = -1;
        }
        return;
    }
    if (withUndo && !MultipleSelectionActive() && W().saveUndoStep)
        W().saveUndoStep();

    // A rest with bit 3 set spreads its bar count over two bytes: a first byte of 0x2D gives 2
    // bars, and a low bit set in the second byte adds 16.
    const int bars = (item[0] >> 4) | ((item[1] & 0x3F) << 4);
    // Bar lines, time signatures and rests of two or more bars concern the whole system, so they
    // go from every staff, as does a key signature while the command key is held.
    if (cls == 0 || cls == 3 || (cls == 5 && (item[0] & 8) && bars >= 2) || (cls == 2 && CommandKeyHeld())) {
        DeleteFromAllStaves();
        if (W().redrawOutputWindow)
            W().redrawOutputWindow();
        if (W().refreshScannedView)
            W().refreshScannedView();
        EditItemIndex = -1;
        EditItemRow = -1;
        return;
    }

    const DrawnItemEntry e = *entry;
    const int length = ItemLengthAt(e.staff, e.offset);
    // Done before the removal, while the stream still tells where the item ends. The item pointer
    // is fetched again afterwards.
    if (RewriteNotes && (cls == 1 || (cls == 2 && !(item[0] & 0x80))))
        RepitchToContextBefore(e.staff, e.offset, length);
    item = ItemOfEntry(e);
    const bool isNote = cls == 4;
    const bool beamedShort = isNote && (item[4] & 0x40) && ((item[1] >> 2) & 15) < 5;
    const int voice = isNote ? (item[4] >> 3) & 3 : 0;
    if (isNote) {
        // Goes back to the staff's previous note and turns the 0x96 items of the deleted note's
        // voice into 0xFE. They stay in the stream, so no offsets shift.
        for (int32_t i = EditItemIndex - 1; i >= 0; --i) {
            const DrawnItemEntry& o = *DrawnItemAt(i);
            if (o.staff != e.staff)
                continue;
            uint8_t* other = ItemOfEntry(o);
            if (!other || (other[0] & 7) == 4)
                break;
            if (other[0] == 0x96 && ((other[2] >> 6) & 3) == voice)
                other[0] = 0xFE;
        }
    }
    // The beam repairs below need the note's bytes after they have left the stream.
    uint8_t removedNote[5] = {};
    if (isNote)
        std::memcpy(removedNote, item, sizeof removedNote);
    const int32_t removed = EditItemIndex;
    RemoveEntryAndItem(removed);
    if (isNote) {
        // The notes it was beamed with must not join the group before it, nor stay beamed alone.
        uint8_t* data = StaveStreamTable.data[e.staff];
        const int32_t streamLength = StaveStreamTable.lengths[e.staff];
        // The order matters. If C began a group C D behind A B, D must first be made to begin its
        // own group; only then is it seen to stand alone and loses its beam marks. The other way
        // round, D would count as part of A B.
        KeepBeamGroupApart(data, streamLength, e.offset, removedNote);
        UnbeamLoneNeighbours(data, streamLength, e.offset, 0, BeamSlotOf(removedNote));
    }
    if (beamedShort && RewriteNotes) {
        // The neighbours of the deleted note: the note now at its place and the one before it.
        SetStemsAround(e.staff, e.offset);
        for (int32_t i = removed - 1; i >= 0; --i) {
            const DrawnItemEntry& o = *DrawnItemAt(i);
            const uint8_t* other = ItemOfEntry(o);
            if (o.staff == e.staff && other && (other[0] & 7) == 4) {
                SetStemsAround(o.staff, o.offset);
                break;
            }
        }
    }
    if (e.row >= 0) {
        // The bar of the deleted item: an entry of the same staff next to where it stood.
        int32_t near = removed;
        if (removed > 0 && DrawnItemAt(removed - 1) && DrawnItemAt(removed - 1)->staff == e.staff)
            near = removed - 1;
        if (DrawnItemAt(near) && DrawnItemAt(near)->staff == e.staff)
            TidyBarOfEntry(near, false);
        if (reattachSymbols)
            AttachSymbolsToNotes(e.staff, e.row, true);
    }
    if (MultipleSelectionActive()) {
        AdjustSelectionAfterRemoval(removed);
        return;
    }
    ApplyAutomaticPageMargins();
    SavePageData(false, true, nullptr);
    if (W().syncViewOrigin)
        W().syncViewOrigin();
    if (W().redrawOutputWindow)
        W().redrawOutputWindow();
    if (W().refreshScannedView)
        W().refreshScannedView();
    MarkOutputScoreModified();
    EditItemIndex = -1;
    EditItemRow = -1;
}

// Removes the item at a stream offset without touching EditItemIndex, undo, beams or stems.
// Nothing happens when no drawn entry stands at that offset.
void RemoveStreamItem(uint8_t* stream, int32_t offset, int32_t staff)
{
    (void)stream;   // the table's own pointer is used: the stream may have moved since
    const int32_t index = FindDrawnItem(staff, offset);
    if (index < 0)
        return;
    // Looked up before the removal, after which the index belongs to the next entry.
    const int32_t row = FindStaffRowOfItem(index);
    const uint8_t* item = ItemOfEntry(*DrawnItemAt(index));
    if (!item)
        return;
    const int length = ItemLengthAt(staff, offset);
    // Just key signatures with bit 7 clear are repitched here; for a clef the notes behind it keep
    // their pitches.
    if (RewriteNotes && (item[0] & 7) == 2 && !(item[0] & 0x80) && !IsStructuralItem(item[0]))
        RepitchToContextBefore(staff, offset, length);
    const DrawnItemEntry e = *DrawnItemAt(index);
    RemoveEntryAndItem(index);
    if (MultipleSelectionActive()) {
        AdjustSelectionAfterRemoval(index);
        return;
    }
    if (e.row >= 0 && row != 65536) {
        if (InstalledOutputPageLayout.scrollStaffIntoView)
            InstalledOutputPageLayout.scrollStaffIntoView(row);
    } else if (W().redrawPageArea) {
        const int32_t v = 4 * OutputViewMetrics.verticalUnit;
        W().redrawPageArea(OutputCaret.textFrame[0] - v, OutputCaret.textFrame[2] - v, OutputCaret.textFrame[1] + v,
                           OutputCaret.textFrame[3] + v);
    }
}
