/*
 * Writes the edit record into staff streams and keeps the drawn-item table, the placed rectangles
 * and the row ends matching the bytes. WriteEditRecordToStream picks the route: a record for one
 * staff is stored on the spot, one meant for the whole system goes through
 * PropagateEditToAllStaves to InsertItemAt or ReplaceItemAt. Replacing and deleting find the
 * counterpart on another staff by its bar address, inserting finds a place by x position. The
 * routes share EditRecord, EditBox and EditItemIndex, which must be set beforehand. Room is
 * secured first, then offsets are shifted, the stream tail is moved and the record copied in.
 */
#include "score/StoreItems.h"

#include "platform/Messages.h"
#include "score/BeamGroups.h"
#include "score/EditRecords.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageMargins.h"
#include "score/ScorePages.h"
#include "score/StaffMoves.h"
#include "score/StaveStreams.h"
#include "score/VoiceColumns.h"

#include <algorithm>
#include <cstring>

namespace {

const OutputWindowCalls& W()
{
    return InstalledOutputWindowCalls;
}

int ItemLengthAt(int32_t staff, int32_t offset)
{
    if (staff < 0 || staff >= StreamSlotCount || !StaveStreamTable.data[staff])
        return 0;
    return StreamItemLengthWithin(StaveStreamTable.data[staff], StaveStreamTable.lengths[staff], offset);
}

int32_t PageStart(int32_t staff)
{
    // Pages count from 1 and table rows from 0, so the clamp keeps page - 1 inside the table. A
    // staff without a column in the table is read from the start of its stream.
    const int32_t page = std::clamp(CurrentScorePage, 1, MaxScorePages);
    return staff < PageStartColumns ? PageStartTable[page - 1][staff] : 0;
}

int32_t PageEnd(int32_t staff)
{
    const int32_t page = std::max(CurrentScorePage, 1);
    // Row `page` of the table belongs to the following page, whose start is this page's end. The
    // last page runs to the end of the stream, and the minimum keeps an index entry from pointing
    // beyond it.
    if (page < ScorePageCount && page < MaxScorePages && staff < PageStartColumns)
        return std::min(PageStartTable[page][staff], StaveStreamTable.lengths[staff]);
    return StaveStreamTable.lengths[staff];
}

int RecordLength()
{
    // At least 1, so that a store always has a byte to make room for and copy.
    return std::max(GetStreamItemLength(EditRecord), 1);
}

int32_t BarCountOfRest(const uint8_t* item)
{
    // A ten-bit count: the low four bits are the high nibble of byte 0, the upper six come from
    // byte 1, whose top two bits hold the voice. Bytes 0x3D 0x01 give 3 | (1 << 4) = 19 bars.
    return (item[0] >> 4) | ((item[1] & 0x3F) << 4);
}

// The rows' reference positions and the row's factor, for a box carried to another row.
void MoveBoxToRow(int32_t editedRow, int32_t foundRow, int32_t box[4])
{
    const StaffRowGeometryRecord* from = StaffRowGeometryAt(editedRow);
    const StaffRowGeometryRecord* to = StaffRowGeometryAt(foundRow);
    if (!from || !to)
        return;
    const int32_t d = int32_t(to->top) - int32_t(from->top);
    // A row further down also shifts sideways in proportion to the distance. With d = 200 and a
    // factor of 1024 the box moves by -200 * 1024 / 4096 = -50 horizontally and 200 vertically.
    const int32_t dx = -d * from->shiftFactor / 4096;
    box[0] += dx;
    box[1] += dx;
    box[2] += d;
    box[3] += d;
}

void ScrollToRowOrBox(int32_t row)
{
    // A negative row means that the item belongs to no staff row, so the edit box itself is
    // scrolled to. The hooks may be unset and are tested before the call.
    if (row >= 0) {
        if (InstalledOutputPageLayout.scrollStaffIntoView)
            InstalledOutputPageLayout.scrollStaffIntoView(row);
    } else if (W().scrollToBox) {
        W().scrollToBox(EditBox[0], EditBox[1], EditBox[2], EditBox[3]);
    }
}

void RedrawAround(int32_t row, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    if (row >= 0) {
        if (InstalledOutputPageLayout.scrollStaffIntoView)
            InstalledOutputPageLayout.scrollStaffIntoView(row);
    } else if (W().redrawPageArea) {
        W().redrawPageArea(left, top, right, bottom);
    }
}

bool GrowFor(int32_t staff, int32_t bytes)
{
    // A record that is no longer than the old one needs no room. The surplus is given back by
    // WriteEditRecordToStream after the tail has moved, since shrinking earlier would cut off
    // bytes still in use.
    if (bytes <= 0)
        return true;
    if (!GrowScoreStream(staff, std::max(bytes, 4))) {
        reportMessage(nullptr, "ER_memao");
        return false;
    }
    return true;
}

bool TableFull()
{
    if (DrawnItemCount() >= DrawnItemLimit) {
        reportMessage(nullptr, "ER_toomanyitems");
        return true;
    }
    return false;
}

// The entry of the first drawn item of a staff's system span whose left lies right of x, moved on
// over the items that belong to the column before it; the system's end when none.
struct InsertionPoint {
    int32_t offset = -1;
    // Stays -1 when the span holds no drawn item, and PropagateEditToAllStaves then passes the
    // staff over.
    int32_t tableIndex = -1;
    bool atSystemEnd = false;
};

bool FollowsColumn(const uint8_t* item)
{
    // Three kinds stay with the column before them: class 7, class 4 with bit 0 of byte 1 set, and
    // class 5 with the top bit of byte 0 set.
    return (item[0] & 7) == 7 || ((item[0] & 7) == 4 && (item[1] & 1)) || (item[0] & 0x87) == 0x85;
}

// Expects a staff with a stream. Items without a drawn entry are skipped, since they have no
// position to compare.
InsertionPoint FindInsertionPoint(int32_t staff, int32_t system, int32_t x)
{
    InsertionPoint point;
    int32_t start, end;
    FindSystemSpan(CurrentScorePage, system, staff, &start, &end);
    int32_t lastEntry = -1;
    bool passed = false;
    for (StreamWalk w(StaveStreamTable.data[staff], StaveStreamTable.lengths[staff], start, staff);
         w.More() && w.Offset() < end; w.Next()) {
        const int32_t entry = FindDrawnItem(staff, w.Offset());
        if (entry < 0)
            continue;
        lastEntry = entry;
        if (!passed) {
            // The placed rectangle, where there is one, takes precedence over the left stored in
            // the table entry.
            int32_t left = DrawnItemAt(entry)->left;
            if (const int32_t* placed = PlacedRectangleOf(entry))
                left = placed[0];
            // An item exactly at x counts as lying before the insertion, so the new item goes
            // behind it.
            if (left <= x)
                continue;
            // From here on x is no longer compared. The walk just looks for the first item that
            // does not belong to the preceding column, so a new item cannot split one.
            passed = true;
        }
        if (FollowsColumn(w.Item()))
            continue;
        point.offset = w.Offset();
        point.tableIndex = entry;
        return point;
    }
    // The cap at length - 1 keeps the insertion in front of the stream's last byte, where the end
    // item stands. The table index is one past the system's last drawn entry.
    point.offset = std::min(end, StaveStreamTable.lengths[staff] - 1);
    point.tableIndex = lastEntry >= 0 ? lastEntry + 1 : -1;
    point.atSystemEnd = true;
    return point;
}

int32_t SystemsBefore(int32_t staff, int32_t offset)
{
    // Counts the 0x80 breaks between the page start and the offset, which gives the system's
    // number on the page, from 0. A break at the offset itself is not counted.
    int32_t systems = 0;
    for (StreamWalk w(StaveStreamTable.data[staff], StaveStreamTable.lengths[staff], PageStart(staff), staff);
         w.More() && w.Offset() < offset; w.Next())
        if (w.First() == 0x80)
            ++systems;
    return systems;
}

void FinishAllStaves()
{
    // During a multiple selection saving and redrawing are held back, as they are at the end of
    // WriteEditRecordToStream.
    if (MultipleSelectionActive())
        return;
    SavePageData(false, true, nullptr);
    if (W().redrawOutputWindow)
        W().redrawOutputWindow();
    MarkOutputScoreModified();
    if (W().redrawCompanionView)
        W().redrawCompanionView();
}

} // namespace

// Looks at just the first byte of the reference, which is why callers may pass a short copy of an
// item that is about to be overwritten. Flags such as the top bit of byte 1 in class 3 are tested
// on the candidate alone.
bool SameKindForAddress(const uint8_t* reference, const uint8_t* item, int32_t staff, int32_t offset, bool forPropagation)
{
    const int cls = reference[0] & 7;
    if ((item[0] & 7) != cls)
        return false;
    switch (cls) {
    case 0: return !IsStructuralItem(item[0]);
    case 2: return true;
    case 3: return !(item[1] & 0x80);
    case 5:
        // When an edit is propagated a selected rest counts even without bit 3. Otherwise the rest
        // must have that bit and span at least two bars.
        if (forPropagation)
            return (item[0] & 8) || IsItemSelected(staff, offset);
        return (item[0] & 8) && BarCountOfRest(item) >= 2;
    // Other classes must match in the whole first byte, not just in the class bits.
    default: return item[0] == reference[0];
    }
}

namespace {

// Walks a staff's part of the current page; `visit` answers true to stop.
template <class Visit>
void WalkBarAddresses(int32_t staff, const uint8_t* reference, bool forPropagation, Visit visit)
{
    BarAddress a;
    const int32_t end = PageEnd(staff);
    for (StreamWalk w(StaveStreamTable.data[staff], StaveStreamTable.lengths[staff], PageStart(staff), staff);
         w.More() && w.Offset() < end; w.Next()) {
        const uint8_t first = w.First();
        // A system break restarts the bar count, while another structural item ends the walk, as
        // it closes the page.
        if (first == 0x80) {
            ++a.system;
            a.bar = 0;
            a.ordinal = 0;
            continue;
        }
        if (IsStructuralItem(first))
            break;
        const bool barLine = IsBarLineItem(first);
        if (SameKindForAddress(reference, w.Item(), staff, w.Offset(), forPropagation)) {
            // A bar line has the fixed ordinal 1, whatever was counted before it in the bar, so
            // staves with different contents still agree on its address.
            if (barLine)
                a.ordinal = 1;
            else
                ++a.ordinal;
            if (visit(w.Offset(), a))
                return;
        }
        // The bar advances after the visit, so a bar line belongs to the bar it closes: the first
        // in a system is bar 0, ordinal 1, the second bar 1, ordinal 1.
        if (barLine) {
            ++a.bar;
            a.ordinal = 0;
        }
    }
}

} // namespace

bool ComputeBarAddress(int32_t staff, int32_t offset, bool forPropagation, BarAddress& out)
{
    if (staff < 0 || staff >= UsedStreamSlots || offset < 0 || offset >= StaveStreamTable.lengths[staff])
        return false;
    const uint8_t* reference = StaveStreamTable.data[staff] + offset;
    bool found = false;
    // The walk gives addresses just to items of the reference's kind. An item that fails its own
    // kind test, such as a single-bar rest without propagation, is therefore not found and the
    // answer is false.
    WalkBarAddresses(staff, reference, forPropagation, [&](int32_t at, const BarAddress& a) {
        if (at != offset)
            return false;
        out = a;
        found = true;
        return true;
    });
    return found;
}

int32_t FindItemAtBarAddress(int32_t staff, const BarAddress& address, const uint8_t* reference, bool forPropagation)
{
    if (staff < 0 || staff >= UsedStreamSlots || !StaveStreamTable.data[staff])
        return -1;
    int32_t result = -1;
    WalkBarAddresses(staff, reference, forPropagation, [&](int32_t at, const BarAddress& a) {
        if (a.system == address.system && a.bar == address.bar && a.ordinal == address.ordinal) {
            result = at;
            return true;
        }
        // Systems rise along the stream, so once a matching item lies in a later system the
        // address cannot turn up any more.
        return a.system > address.system;
    });
    return result;
}

bool IsItemSelected(int32_t staff, int32_t offset)
{
    const int32_t entry = FindDrawnItem(staff, offset);
    if (entry < 0)
        return false;
    // The edit item counts as selected without being in the list, because CompactSelectedItemList
    // moves a lone selection there and empties the list.
    if (entry == EditItemIndex)
        return true;
    for (int i = 0; i < SelectedItemCount && i < SelectedItemCapacity; ++i)
        if (SelectedItemList[i] == entry)
            return true;
    return false;
}

void CompactSelectedItemList()
{
    if (SelectedItemCount <= 0)
        return;
    // Closes the gaps left by -1 entries in place, keeping the order. {4, -1, 9} becomes {4, 9}
    // with count 2. {4, -1} leaves one survivor, so EditItemIndex becomes 4 and the count 0.
    int kept = 0;
    for (int i = 0; i < SelectedItemCount && i < SelectedItemCapacity; ++i)
        if (SelectedItemList[i] != -1)
            SelectedItemList[kept++] = SelectedItemList[i];
    SelectedItemCount = int16_t(kept);
    if (kept == 1) {
        EditItemIndex = SelectedItemList[0];
        SelectedItemCount = 0;
    } else if (kept == 0) {
        EditItemIndex = -1;
    }
}

void SwapInts(int32_t* a, int32_t* b)
{
    std::swap(*a, *b);
}

void SwapShorts(int16_t* a, int16_t* b)
{
    std::swap(*a, *b);
}

bool InsertItemAt(int32_t offset, int32_t staff, int32_t tableIndex, int32_t left, int32_t right, int32_t top,
                  int32_t bottom, bool atSystemEnd)
{
    if (staff < 0 || staff >= UsedStreamSlots || offset < 0 || offset >= StaveStreamTable.lengths[staff] ||
        tableIndex < 0 || tableIndex > DrawnItemCount())
        return false;
    if (TableFull())
        return false;
    int32_t row = FindStaffRowOfItem(tableIndex);
    // The value 65536 is turned into one past the last row. At a system's end the index already
    // points behind that system, so one row is taken off: with three rows 65536 becomes 3 and then
    // 2.
    if (row == 65536)
        row = StaffRowCountOfPage();
    if (atSystemEnd)
        --row;
    const int L = RecordLength();
    if (!GrowFor(staff, L))
        return false;
    // Runs before the tail moves, while `offset` still names the first item that will follow the
    // new signature.
    if (RewriteNotes && (EditRecord[0] & 7) == 2 && !(EditRecord[0] & 0x80))
        RepitchFrom(staff, offset, 100, 100, KeyCountOfSignature(EditRecord[0]));
    const int32_t box[4] = {left, right, top, bottom};
    const DrawnItemEntry entry{int16_t(left), int16_t(right), int16_t(top), int16_t(bottom), staff, offset,
                               row >= 0 ? row : -1};
    // A break gets no placement of its own, as on a read page.
    OpenDrawnItemEntry(tableIndex, entry, IsStructuralItem(EditRecord[0]) ? nullptr : box, 0.0f);
    ShiftDrawnOffsets(staff, offset, L, tableIndex);
    // An entry opened in front of the edit item pushes it up by one, from 7 to 8 if the new entry
    // is at 5. An entry opened at the index itself leaves EditItemIndex naming the new item.
    if (tableIndex < EditItemIndex)
        ++EditItemIndex;
    if (row >= 0)
        ShiftStaffRowEnds(row, 1);
    // The tail must move before the copy, or the record would overwrite the items that follow.
    MoveStreamTail(staff, offset, L);
    std::memcpy(StaveStreamTable.data[staff] + offset, EditRecord, size_t(L));
    RedrawAround(row, left, right, top, bottom);
    return true;
}

bool ReplaceItemAt(int32_t offset, int32_t staff, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    const int32_t index = FindDrawnItem(staff, offset);
    if (index < 0)
        return false;
    const int O = ItemLengthAt(staff, offset);
    if (O <= 0)
        return false;
    const int L = RecordLength();
    if (!GrowFor(staff, L - O))
        return false;
    if (RewriteNotes && (EditRecord[0] & 7) == 2) {
        int32_t key = KeyCountOfSignature(EditRecord[0]);
        // With the top bit set, the key is not taken from the record but from the pitch context
        // behind the old item. Clef and octave are fetched along with it and not used.
        if (EditRecord[0] & 0x80) {
            int32_t clef, octave;
            PitchContextAt(staff, offset + O, &key, &clef, &octave);
        }
        RepitchFrom(staff, offset + O, 100, 100, key);
    }
    // Starting at offset + 1 keeps the replaced item's own entry where it is, while later entries
    // follow the change in length.
    ShiftDrawnOffsets(staff, offset + 1, L - O);
    // The gap opens or closes at the end of the shorter length. Going from 5 to 7 bytes, two are
    // added at offset + 5; going from 7 to 5, two drop out there.
    MoveStreamTail(staff, offset + std::min(L, O), L - O);
    std::memcpy(StaveStreamTable.data[staff] + offset, EditRecord, size_t(L));
    if (int32_t* r = PlacedRectangleOf(index)) {
        r[0] = left;
        r[1] = right;
        r[2] = top;
        r[3] = bottom;
    }
    if (!MultipleSelectionActive())
        RedrawAround(DrawnItemAt(index)->row, left, right, top, bottom);
    return true;
}

void PropagateEditToAllStaves(bool replace)
{
    const DrawnItemEntry* edited = DrawnItemAt(EditItemIndex);
    if (!edited)
        return;
    // Staff and row are copied out because insertions open entries in the table that `edited`
    // points into.
    const int32_t editedStaff = edited->staff;
    const int32_t editedRow = edited->row;
    const int32_t staves = std::min(ScoreSlotCount(), UsedStreamSlots);
    if (replace) {
        BarAddress address;
        if (!ComputeBarAddress(editedStaff, edited->offset, true, address))
            return;
        // The old item's first bytes are kept aside: the edited staff is one of those rewritten
        // below, and later staves still have to be matched against the old kind.
        uint8_t reference[2] = {};
        std::memcpy(reference, StaveStreamTable.data[editedStaff] + edited->offset,
                    size_t(std::min(ItemLengthAt(editedStaff, edited->offset), 2)));
        // Every stream that takes the record has room for it before the first one changes.
        for (int32_t staff = 1; staff < staves; ++staff)
            if (FindItemAtBarAddress(staff, address, reference, true) >= 0 && !GrowFor(staff, RecordLength()))
                return;
        for (int32_t staff = 1; staff < staves; ++staff) {
            const int32_t at = FindItemAtBarAddress(staff, address, reference, true);
            if (at < 0)
                continue;
            const int32_t entry = FindDrawnItem(staff, at);
            if (entry < 0)
                continue;
            // A fresh copy for each staff, since MoveBoxToRow changes the box in place and the
            // shifts would otherwise add up.
            int32_t box[4] = {EditBox[0], EditBox[1], EditBox[2], EditBox[3]};
            MoveBoxToRow(editedRow, DrawnItemAt(entry)->row, box);
            ReplaceItemAt(at, staff, box[0], box[1], box[2], box[3]);
        }
    } else {
        // The target: behind the edit item (EditItemIndex was moved on to the new item's place),
        // or at it when the record goes in front.
        int32_t target = edited->offset;
        const int32_t system = SystemsBefore(editedStaff, target);
        const bool key = (EditRecord[0] & 7) == 2;
        // Decides both whether a staff takes part and where. Class 2 records are kept off TAB
        // staves. It runs again before each insertion, as earlier ones have moved the table
        // indices.
        auto receives = [&](int32_t staff, InsertionPoint* point) {
            if (key && StaffIsTab[staff])
                return false;
            *point = FindInsertionPoint(staff, system, EditBox[0]);
            return point->offset >= 0 && point->tableIndex >= 0;
        };
        // Every staff gets the item or none does: the room in the drawn-item table and in each
        // stream is made sure of before the first staff changes (another staff's insertion moves
        // table indices, never whether a staff has a place).
        int32_t receiving = 0;
        for (int32_t staff = 1; staff < staves; ++staff) {
            InsertionPoint point;
            if (receives(staff, &point)) {
                ++receiving;
                if (!GrowFor(staff, RecordLength()))
                    return;
            }
        }
        // The whole batch is counted at once. With 990 entries, 12 receiving staves and a limit of
        // 1000, say, nothing is inserted.
        if (DrawnItemCount() + receiving > DrawnItemLimit) {
            reportMessage(nullptr, "ER_toomanyitems");
            return;
        }
        for (int32_t staff = 1; staff < staves; ++staff) {
            InsertionPoint point;
            if (!receives(staff, &point))
                continue;
            int32_t row = -1;
            // At a system's end the index is one past the system's last entry, so the row is read
            // from the entry before it.
            if (const DrawnItemEntry* e = DrawnItemAt(point.atSystemEnd ? point.tableIndex - 1 : point.tableIndex))
                row = e->row;
            int32_t box[4] = {EditBox[0], EditBox[1], EditBox[2], EditBox[3]};
            MoveBoxToRow(editedRow, row, box);
            InsertItemAt(point.offset, staff, point.tableIndex, box[0], box[1], box[2], box[3], point.atSystemEnd);
        }
    }
    FinishAllStaves();
}

void DeleteFromAllStaves()
{
    const DrawnItemEntry* edited = DrawnItemAt(EditItemIndex);
    if (!edited)
        return;
    EditItemRow = edited->row == -1 ? -2 : edited->row;
    const int32_t editedStaff = edited->staff;
    BarAddress address;
    // Without propagation a rest has an address only from two bars up, so for a shorter one
    // nothing is removed.
    if (!ComputeBarAddress(editedStaff, edited->offset, false, address))
        return;
    // Copied because the edited staff's own item is removed in the loop too, while the remaining
    // staves still need the reference.
    uint8_t reference[2] = {};
    std::memcpy(reference, StaveStreamTable.data[editedStaff] + edited->offset,
                size_t(std::min(ItemLengthAt(editedStaff, edited->offset), 2)));
    const int32_t staves = std::min(ScoreSlotCount(), UsedStreamSlots);
    for (int32_t staff = 1; staff < staves; ++staff) {
        const int32_t at = FindItemAtBarAddress(staff, address, reference, false);
        if (at >= 0)
            RemoveStreamItem(StaveStreamTable.data[staff], at, staff);
    }
    FinishAllStaves();
}

void WriteEditRecordToStream(bool replace, uint8_t setVoice, uint8_t withUndo, uint8_t reattachSymbols,
                             uint8_t noPropagation)
{
    if (!DrawnItemAt(EditItemIndex))
        return;
    if (W().syncViewOrigin)
        W().syncViewOrigin();
    // A record whose first byte is exactly 4 holds nothing to store: replacing with it deletes the
    // edit item, inserting it does nothing.
    if (EditRecord[0] == 4) {
        if (replace) {
            DeleteEditItem(withUndo, reattachSymbols);
            CompactSelectedItemList();
        }
        return;
    }
    if (withUndo && !MultipleSelectionActive() && W().saveUndoStep) {
        // The index is put back after the undo step, so that the store still aims at the item that
        // was picked.
        const int32_t kept = EditItemIndex;
        W().saveUndoStep();
        EditItemIndex = kept;
    }
    // Taken by value, because opening an entry further down changes the table.
    const DrawnItemEntry picked = *DrawnItemAt(EditItemIndex);
    const int32_t staff = picked.staff;
    if (staff < 0 || staff >= UsedStreamSlots || picked.offset < 0 || picked.offset >= StaveStreamTable.lengths[staff])
        return;
    int32_t target = picked.offset;
    const int cls = EditRecord[0] & 7;
    // Bar lines and class 3 go to the other staves as well, as do class 5 records with bit 3 when
    // they replace or span two bars or more. Class 2 does so while the command key is held, unless
    // the caller forbids it.
    const bool forAllStaves = IsBarLineItem(EditRecord[0]) || cls == 3 ||
                              (cls == 5 && (EditRecord[0] & 8) && (replace || BarCountOfRest(EditRecord) >= 2)) ||
                              (cls == 2 && !noPropagation && CommandKeyHeld());
    if (!forAllStaves && !replace && DrawnItemCount() >= DrawnItemLimit) {
        reportMessage(nullptr, "ER_toomanyitems");
        return;
    }
    if (!EditInsertBefore && !replace) {
        // The new item goes behind the picked one: offset 40 with a length of 5 gives target 45,
        // and index 12 becomes 13. For a propagated record the index stays, since
        // PropagateEditToAllStaves reads the picked entry through it.
        target += std::max(ItemLengthAt(staff, target), 1);
        if (!forAllStaves)
            ++EditItemIndex;
    }
    EditInsertBefore = false;

    if (forAllStaves) {
        PropagateEditToAllStaves(replace);
        if (W().redrawCompanionView)
            W().redrawCompanionView();
        if (W().refreshScannedView)
            W().refreshScannedView();
        return;
    }

    // Zero for an insertion, so L - O below is the growth in both cases.
    const int O = replace ? ItemLengthAt(staff, target) : 0;
    if (replace && O <= 0)
        return;
    // Has to happen while the old bytes are in place, as the notes to be repitched start behind
    // the old item.
    if (RewriteNotes && (cls == 1 || cls == 2))
        RepitchForEditRecord(staff, target, replace ? target + O : target);
    const int L = RecordLength();
    if (!GrowFor(staff, L - O))
        return;

    if (!replace) {
        // A new box has no height, top serving as bottom too, except for 0x0E, which keeps its own
        // bottom.
        int32_t box[4] = {EditBox[0], EditBox[1], EditBox[2], EditBox[2]};
        if (EditRecord[0] == 0x0E)
            box[3] = EditBox[3];
        // The shifts are divided by the zoom: at 200 percent a class 4 item off a TAB staff moves
        // left by 4 / 2 = 2. The extra 1 / 2 makes 2.5, which is cut to 2.
        const double zoom = OutputViewMetrics.zoomPercent > 0 ? OutputViewMetrics.zoomPercent / 100.0 : 1.0;
        double shift = 0;
        if (cls == 4) {
            shift = (StaffIsTab[staff] ? 2 : 4) / zoom;
            if ((EditRecord[4] & 3) == 1 && !(EditRecord[4] & 0x20))
                shift += 1 / zoom;
        } else if (cls == 5) {
            shift = 3 / zoom;
        }
        box[0] -= int32_t(shift);
        box[1] -= int32_t(shift);
        const int32_t row = EditItemRow >= 0 ? EditItemRow : -1;
        // Looked up before the entry is opened. It serves as the row to lengthen when the edit
        // item has none.
        const int32_t rowAfter = FindStaffRowOfItem(EditItemIndex);
        const DrawnItemEntry entry{int16_t(box[0]), int16_t(box[1]), int16_t(box[2]), int16_t(box[3]), staff, target, row};
        if (!OpenDrawnItemEntry(EditItemIndex, entry, IsStructuralItem(EditRecord[0]) ? nullptr : box, 0.0f))
            return;
        ShiftDrawnOffsets(staff, target, L, EditItemIndex);
        ShiftStaffRowEnds(row >= 0 ? row : rowAfter, 1);
    } else {
        if (int32_t* placed = PlacedRectangleOf(EditItemIndex))
            std::memcpy(placed, EditBox, sizeof EditBox);
        ShiftDrawnOffsets(staff, target + 1, L - O);
    }
    // The beam slot of the note this store replaces: its neighbours there may be left alone.
    const uint8_t* old = StaveStreamTable.data[staff] + target;
    const int oldSlot = replace && O >= 5 && (old[0] & 7) == 4 ? BeamSlotOf(old) : -1;
    MoveStreamTail(staff, target + std::min(L, O), L - O);
    uint8_t* data = StaveStreamTable.data[staff];
    std::memcpy(data + target, EditRecord, size_t(L));

    if (setVoice) {
        // The two voice bits sit in bits 6 and 7 for classes 6 and 5, and in bits 3 and 4 of byte
        // 4 for class 4. Voice 2 is thus written as 0x80 or 0x10.
        const int voice = CurrentVoice & 3;
        uint8_t* item = data + target;
        if (cls == 6) {
            item[2] = uint8_t((item[2] & 0x3F) | (voice << 6));
        } else if (cls == 5) {
            item[1] = uint8_t((item[1] & 0x3F) | (voice << 6));
        } else if (cls == 4) {
            item[4] = uint8_t((item[4] & ~0x18) | (voice << 3));
            // Class 6 items drawn between the previous class 4 item of this staff and the new one
            // take its voice as well, except those whose bits 3 to 6 hold 1.
            for (int32_t i = EditItemIndex - 1; i >= 0; --i) {
                const DrawnItemEntry& o = *DrawnItemAt(i);
                if (o.staff != staff || o.offset < 0 || o.offset >= StaveStreamTable.lengths[staff])
                    continue;
                uint8_t* other = data + o.offset;
                if ((other[0] & 7) == 4)
                    break;
                if ((other[0] & 7) == 6 && ((other[0] >> 3) & 15) != 1)
                    other[2] = uint8_t((other[2] & 0x3F) | (voice << 6));
            }
        }
    }
    // The record's two bytes are carried on to later class 1 items, up to a 0x88 or the end of the
    // stream. Items with bit 3 of byte 1 set keep their own.
    if ((EditRecord[0] & 0x7F) == 0x51) {
        for (StreamWalk w(data, StaveStreamTable.lengths[staff], target + L, staff); w.More(); w.Next()) {
            if (w.First() == 0x88 || w.First() == 0x90)
                break;
            uint8_t* item = data + w.Offset();
            if ((item[0] & 7) == 1 && w.ItemLength() >= 2 && !(item[1] & 8)) {
                item[0] = EditRecord[0];
                item[1] = EditRecord[1];
            }
        }
    }
    if (RewriteNotes && cls == 4)
        SetStemsAround(staff, target);
    const int newSlot = cls == 4 && L >= 5 ? BeamSlotOf(data + target) : -1;
    if (newSlot >= 0) {
        // A crotchet or longer joins no beam; marks kept would beam it alone once it is shorter again.
        if (((data[target + 1] >> 2) & 15) >= 5)
            data[target + 4] &= 0x3F;
        UnbeamLoneNeighbours(data, StaveStreamTable.lengths[staff], target, L, newSlot);
    }
    // When both slots are equal, the call above has already dealt with the neighbours.
    if (oldSlot >= 0 && oldSlot != newSlot)
        UnbeamLoneNeighbours(data, StaveStreamTable.lengths[staff], target, L, oldSlot);

    // Voice, stems and beam marks may have changed the stored bytes, so the record is read back to
    // match the stream.
    std::memcpy(EditRecord, data + target, size_t(L));
    EditRecordLength = L;
    // A negative amount gives back the surplus, which is possible now that the tail has moved
    // down.
    if (L < O)
        GrowScoreStream(staff, L - O);
    if (EditItemRow >= 0) {
        TidyBarOfEntry(EditItemIndex, false);
        // The entry is looked up again, because tidying the bar may have changed the table.
        if (reattachSymbols && DrawnItemAt(EditItemIndex))
            AttachSymbolsToNotes(staff, EditItemRow, true);
    }
    if (MultipleSelectionActive())
        return;
    ApplyAutomaticPageMargins();
    SavePageData(false, true, nullptr);
    ScrollToRowOrBox(EditItemRow);
    if (W().refreshScannedView)
        W().refreshScannedView();
    MarkOutputScoreModified();
    if (withUndo && W().redrawCompanionView)
        W().redrawCompanionView();
}
