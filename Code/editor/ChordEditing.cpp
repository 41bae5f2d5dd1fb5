/*
 * Edits the heads of the chord held in EditRecord and puts the result back through
 * StoreEditRecord. Adding a head and joining chords append heads and then sort them, while
 * splitting filters the same record twice, once for the heads that stay and once for those that
 * leave. NoteSelectionFlags runs parallel to the heads, so whatever moves a head has to move its
 * flag too. Insertions and deletions shift the drawn-item indexes, and the functions here correct
 * the selection list and the current index to match.
 */
#include "ChordEditing.h"

#include "Selection.h"
#include "platform/ShellBridges.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "render/ScoreZoom.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps the heads whose flag equals `keep`, the flags moving down with them.
void KeepNotesFlagged(uint8_t* record, bool keep)
{
    const int n = ChordNoteCount(record);
    int left = 0;
    for (int i = 0; i < n; ++i) {
        const bool selected = NoteSelected(i);
        if (selected != keep)
            continue;
        // Compacting in place works because left never passes i, so a head or flag is read before
        // its slot is overwritten. Flags 1, 0, 1 with keep true leave heads 0 and 2 and a count of
        // 2.
        record[5 + left] = record[5 + i];
        if (left < NoteSelectionFlagCount)
            NoteSelectionFlags[left] = i < NoteSelectionFlagCount ? NoteSelectionFlags[i] : 0;
        ++left;
    }
    SetNoteCount(record, left);
}

// The store saves the press's undo step when one is due and nothing else is selected.
void StoreWithPressUndo(bool replace)
{
    // Taken before the store, since the decision to clear EditUndoDue must rest on the state the
    // store was called with. Once cleared, a later store in the same press asks for no further
    // step.
    const bool saves = EditUndoDue && !MultipleSelectionActive();
    StoreEditRecord(replace, 0, EditUndoDue, replace ? 1 : 0, 0);
    if (saves)
        EditUndoDue = 0;
}

// What ends the walk over a staff's items when joining, what is passed over, and what is a note.
enum class Walk { Note, Pass, Stop };
Walk Classify(const uint8_t* item)
{
    // Notes are tested before the mark bit, so a marked note still counts as a note. A marked item
    // of another class is passed over, even one that would otherwise stop the walk.
    const int cls = item[0] & 7;
    if (cls == 4)
        return Walk::Note;
    if (cls == 6 || cls == 7 || TestRecordMarkBit(item))
        return Walk::Pass;
    if (cls == 5)
        return (item[0] & 0x80) && !(item[0] & 8) ? Walk::Pass : Walk::Stop;
    return Walk::Stop;
}

bool Matches(const uint8_t* a, const uint8_t* b)
{
    // Byte 1 is compared on its duration exponent and byte 4 on its voice bits, the ones
    // DurationOf in the clipboard code reads. The test is symmetric, which JoinSimultaneousChords
    // relies on.
    return (a[4] & 0x18) == (b[4] & 0x18) && (a[3] & 0x80) == (b[3] & 0x80) && (a[2] & 0x18) == (b[2] & 0x18) &&
           (a[1] & 0x3C) == (b[1] & 0x3C);
}

// The entries that a deletion marked -1 leave the multiple selection; the later ones move down.
void DropRemovedSelections()
{
    // A negative count is taken as an empty list.
    const int16_t* end = std::remove(SelectedItemList, SelectedItemList + std::max<int16_t>(SelectedItemCount, 0),
                                     int16_t(-1));
    SelectedItemCount = int16_t(end - SelectedItemList);
}

} // namespace

void SortChordNotes(uint8_t* record, bool tab)
{
    // An insertion sort: the strict comparison leaves heads at the same position in their old
    // order and ends the loop.
    const int n = std::min(ChordNoteCount(record), MaxChordNotes);
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && HeadPosition(record[5 + j - 1], tab) > HeadPosition(record[5 + j], tab); --j) {
            std::swap(record[5 + j - 1], record[5 + j]);
            std::swap(NoteSelectionFlags[j - 1], NoteSelectionFlags[j]);
        }
}

bool AddChordNoteAtPointer(double pointerY, bool selectAllWhenFound)
{
    const DrawnItemEntry* e = DrawnItemAt(EditItemIndex);
    if (!e || !IsChordRecord(EditRecord))
        return false;
    const int32_t staff = e->staff;
    const int32_t k = ChordStaffOffset(EditRecord, staff);
    const int32_t found = NoteAtPointerPosition(pointerY, staff, k, EditRecord);
    if (found >= 0) {
        if (selectAllWhenFound)
            SelectAllChordNotes();
        else
            SelectOnlyChordNote(found);
        RedrawItemArea(CurrentItemBox[0], CurrentItemBox[2], CurrentItemBox[1], CurrentItemBox[3]);
        return false;
    }
    const int n = ChordNoteCount(EditRecord);
    // A 32nd head would wrap the five-bit count and the record would no longer fit its stream.
    if (n >= MaxChordNotes) {
        SystemBeep();
        return false;
    }
    // The index is checked against 0 to 71 before either staff array is read; outside that range
    // the head is placed as on an ordinary staff.
    const bool tab = staff + k >= 0 && staff + k < 72 && StaffIsTab[staff + k];
    const int32_t position = StavePositionAt(pointerY, staff, k);
    uint8_t head;
    if (tab) {
        // A TAB head keeps its string in the top three bits, hence the limit of 7: on six lines,
        // position 9 becomes 5 and the head 5 << 5 = 160. A line count of 0 is raised to 1 so that
        // the clamp's upper bound never falls below its lower one.
        const int32_t lines = std::max(StaffLineCount[staff + k], 1);
        head = uint8_t(std::clamp(position, 0, std::min(lines - 1, 7)) << 5);
    } else {
        head = uint8_t(std::clamp(position, 1, 31));
    }
    EditRecord[5 + n] = head;
    SetNoteCount(EditRecord, n + 1);
    // Selected while it is still the last head, at index n; the sort then carries the flag to its
    // final place.
    SelectOnlyChordNote(n);
    SortChordNotes(EditRecord, tab);
    StoreWithPressUndo(true);
    ScrollStaffRowIntoView(CurrentStaffRow);
    return true;
}

void SplitChordSelection()
{
    if (EditItemIndex < 0 || DrawnItemOnTabStaff(EditItemIndex) || !IsChordRecord(EditRecord) ||
        AllChordNotesSelected(EditRecord))
        return;
    const int n = GetStreamItemLength(EditRecord);
    uint8_t spare[sizeof EditRecordBuffers.note];
    std::memcpy(spare, EditRecord, std::min<size_t>(size_t(n), sizeof spare));
    uint8_t flags[NoteSelectionFlagCount];
    std::copy_n(NoteSelectionFlags, NoteSelectionFlagCount, flags);

    // The unselected heads are stored first as a new record, with length 0 because nothing is
    // replaced. That pass compacts the flags too, so they are put back for the second pass, which
    // has to match them to the original heads.
    KeepNotesFlagged(EditRecord, false);
    std::copy_n(flags, NoteSelectionFlagCount, NoteSelectionFlags);
    EditRecordLength = 0;
    StoreWithPressUndo(false);
    // The arithmetic takes EditItemIndex to be on the inserted record: entries at or past it move
    // up by one, and stepping back returns to the original chord.
    for (int i = 0; i < SelectedItemCount; ++i)
        if (SelectedItemList[i] >= EditItemIndex)
            ++SelectedItemList[i];
    --EditItemIndex;

    std::memcpy(EditRecord, spare, std::min<size_t>(size_t(n), sizeof spare));
    // This is the length before the split, not that of the shortened record. The selected heads
    // stay in the edit record only; this function does not store them.
    EditRecordLength = n;
    KeepNotesFlagged(EditRecord, true);
    EditRecord[4] &= uint8_t(~0x20);
    if (CurrentVoice == 1 || CurrentVoice == 3)
        EditRecord[4] |= 0x20;
}

void JoinSimultaneousChords()
{
    const int32_t start = EditItemIndex;
    const DrawnItemEntry* current = DrawnItemAt(start);
    if (!current || DrawnItemOnTabStaff(start) || !IsChordRecord(DrawnItemRecord(start)))
        return;
    const int32_t staff = current->staff;
    const auto sameStaff = [staff](int32_t i) { return DrawnItemAt(i) && DrawnItemAt(i)->staff == staff; };

    // Walks from the current chord one way over the staff's items: each note record met joins the
    // group while it sounds with the one before (going back, the first without the mark joins too).
    const auto walk = [&](int32_t step) {
        int32_t end = start;
        for (int32_t i = start + step; i >= 0 && i < DrawnItemCount(); i += step) {
            if (!sameStaff(i))
                continue;
            const uint8_t* item = DrawnItemRecord(i);
            const Walk w = item ? Classify(item) : Walk::Stop;
            if (w == Walk::Stop)
                break;
            if (w == Walk::Pass)
                continue;
            const bool together = item[1] & 1;
            if (step > 0 && !together)
                break;
            end = i;
            if (step < 0 && !together)
                break;
        }
        return end;
    };
    // Bit 0 of byte 1 ties a note to the one before it. Without it the current chord starts the
    // group, and there is nothing to look for backwards.
    int32_t first = (DrawnItemRecord(start)[1] & 1) ? walk(-1) : start;
    int32_t last = walk(1);

    int32_t kept = start;
    // Fixed before the loop, because dropping deleted entries can lower SelectedItemCount between
    // merges.
    const uint8_t reattach = SelectedItemCount < 2 ? 1 : 0;
    bool merged = true;
    while (merged) {
        // Each merge deletes an item and shifts the indexes after it, so both loops end and the
        // search restarts with fresh record pointers. It finishes when a full pass finds no
        // matching pair.
        merged = false;
        for (int32_t u = first; u <= last && !merged; ++u) {
            const uint8_t* upper = sameStaff(u) ? DrawnItemRecord(u) : nullptr;
            if (!upper || !IsChordRecord(upper))
                continue;
            for (int32_t l = first; l <= last && !merged; ++l) {
                const uint8_t* lower = l != u && sameStaff(l) ? DrawnItemRecord(l) : nullptr;
                if (!lower || !IsChordRecord(lower) || !Matches(lower, upper))
                    continue;
                // The heads are copied out first, so the pointer to the lower record is not used
                // once the edit record is loaded and stored.
                uint8_t heads[MaxChordNotes];
                const int added = ChordNoteCount(lower);
                std::copy_n(lower + 5, std::min(added, MaxChordNotes), heads);
                PickedItemIndex = u;
                PrepareEditRecord(false);
                const int n = ChordNoteCount(EditRecord);
                const int total = std::min(n + added, MaxChordNotes);
                std::copy_n(heads, total - n, EditRecord + 5 + n);
                SetNoteCount(EditRecord, total);
                // Sorting by stave position is right here, as TAB staves were turned away at the
                // start.
                SortChordNotes(EditRecord, false);
                StoreEditRecord(true, 0, 0, reattach, 0);
                EditItemIndex = l;
                DeleteEditItem(0, reattach);
                DropRemovedSelections();
                // As the match is symmetric, the first pair found has u before l. The deleted
                // record therefore lies after first, which needs no shift.
                for (int32_t* index : {&last, &kept})
                    if (*index > l)
                        --*index;
                merged = true;
            }
        }
    }
    EditItemIndex = PickedItemIndex = kept;
    PrepareEditRecord(false);
    EditRecordLength = GetStreamItemLength(EditRecord);
}
