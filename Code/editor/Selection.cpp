/*
 * Tracks which drawn items and which notes of a chord are selected, turns pointer heights into
 * staff positions, and scrolls or redraws the output view around the selection. An item index
 * leads through DrawnItemAt to a box, a staff and an offset into that staff's stream, where the
 * record lies. A pointer y becomes a position in StavePositionAt, which the note finders compare
 * with the record's head bytes. CurrentStaffRow must already name the row of the staff in
 * question. Items live in SelectedItemList, with EditItemIndex standing in while that list is
 * empty; notes live in NoteSelectionFlags.
 */
#include "Selection.h"

#include "OutputScrolling.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/ScoreFile.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int32_t CurrentItemBox[4] = {};
int32_t CurrentItemStaff = -1;
uint8_t EditUndoDue = 0;
int32_t SelectedStaffName = 0;
int32_t LastNotePosition = 0;
int32_t NotePosition = 0;
void (*FollowSelectionHook)() = nullptr;

void FollowSelectionOnKeypad()
{
    if (FollowSelectionHook)
        FollowSelectionHook();
}

bool IsTabStaff(int32_t staff) { return staff >= 0 && staff < 72 && StaffIsTab[staff]; }

bool DrawnItemOnTabStaff(int32_t index)
{
    const DrawnItemEntry* e = DrawnItemAt(index);
    return e && IsTabStaff(e->staff);
}

namespace {

int32_t LineCount(int32_t staff) { return staff >= 0 && staff < 68 ? StaffLineCount[staff] : 5; }
// One and a half times h, rounded to the nearest whole unit: h = 5 gives floor(8.0) = 8.
int32_t StringSpacing(int32_t h) { return int32_t(std::floor(1.5 * h + 0.5)); }
int32_t MiddleY(int32_t row) { return StaffRowReferenceY(row); }
// Negated so that it can be compared directly with heights built on -MiddleY.
int32_t PointerHeight(double y) { return int32_t(std::trunc(-ViewToPageY(y))); }

} // namespace

// Answers a pointer into the stave's stream itself, so writing through it changes the score. Null
// means the item is not drawn, its staff has no stream or its offset lies outside the stream.
uint8_t* DrawnItemRecord(int32_t index)
{
    const DrawnItemEntry* e = DrawnItemAt(index);
    if (!e || e->staff < 0 || e->staff >= StreamSlotCount || !StaveStreamTable.data[e->staff] || e->offset < 0 ||
        e->offset >= StaveStreamTable.lengths[e->staff])
        return nullptr;
    return StaveStreamTable.data[e->staff] + e->offset;
}

int ChordNoteCount(const uint8_t* record) { return record ? record[0] >> 3 : 0; }
// Byte 0 holds the record kind in its low three bits and the note count above them: 0x1C is kind 4
// with 3 notes. Only five bits are left for the count, so it must not exceed 31.
void SetNoteCount(uint8_t* record, int count) { record[0] = uint8_t((count << 3) | (record[0] & 7)); }
bool IsChordRecord(const uint8_t* record) { return record && (record[0] & 7) == 4; }
// On a tab staff the top three bits hold the string; elsewhere the low five bits hold the
// position.
int HeadPosition(uint8_t head, bool tab) { return tab ? head >> 5 : head & 31; }

// The height of position 0, or of string 0 on a tab staff, from which the other positions are
// counted. It must agree with the bases StavePositionAt works out for itself, or
// NoteUnderPointer's second pass would look in the wrong place.
int32_t GetStaffBaseY(int32_t staff)
{
    if (CurrentStaffRow < 0)
        return 0;
    const int32_t h = GetStaffHalfSpace(staff), M = MiddleY(CurrentStaffRow), n = LineCount(staff);
    // Half the span of the strings is taken off to centre them: h = 8 with 6 strings gives a
    // spacing of 12, a span of 60 and a base of -M - 31.
    if (IsTabStaff(staff))
        return -M - 1 - (StringSpacing(h) * (n - 1)) / 2;
    return -M - 8 * h + (n == 2 || n == 3 ? h / 2 + 1 : 0);
}

// k moves both the staff and its row, so a chord drawn on a neighbouring staff is measured there.
// Tab staves answer a string from 0 to n - 1, with -1 and n for beyond either end; other staves
// answer 0 to 32.
int32_t StavePositionAt(double y, int32_t staff, int32_t k)
{
    const int32_t s = staff + k;
    const int32_t l = PointerHeight(y);
    const int32_t h = GetStaffHalfSpace(s);
    const int32_t M = MiddleY(CurrentStaffRow + k);
    const int32_t n = LineCount(s);
    if (IsTabStaff(s)) {
        const int32_t t = StringSpacing(h), A = (n - 1) * t, a = A / 2, b = t / 2;
        if (-M - a + A + b - 1 <= l)
            return n;
        if (-M - a - 1 - b > l)
            return -1;
        // Each string owns half a spacing on either side. Neighbouring bands can share an edge,
        // and the lower string number then wins because it is tested first.
        for (int32_t i = 0; i < n; ++i)
            if (-M - a - b - 1 + i * t <= l && l <= -M - a + b - 1 + i * t)
                return i;
        return 0;
    }
    const int32_t q = h / 2;
    const int32_t base = -M - 8 * h + (n == 2 || n == 3 ? q + 1 : 0);
    if (base + 16 * h <= l)
        return 32;
    if (base + q > l)
        return 0;
    // Neighbouring positions have overlapping windows, so the nearest is picked. With h = 8, five
    // lines and M = 0, q is 4 and base -64; a height of -2 is 2 away from both position 15 (-4)
    // and 16 (0), and gives 15.
    int32_t best = 0, bestDistance = 0;
    for (int32_t i = 1; i <= 31; ++i) {
        if (!(base + (i - 1) * q <= l && l < base + (i + 1) * q))
            continue;
        const int32_t distance = std::abs(base + i * q - l);
        if (best == 0 || distance < bestDistance) {   // ascending: the lower wins a tie
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Looks first for a head exactly at the pointer's position, then for one whose drawn band covers
// the pointer. Answers the note's index in the record, or -1 for no hit or a record that is not a
// chord.
int32_t NoteUnderPointer(double y, int32_t staff, int32_t k, const uint8_t* record)
{
    const int32_t s = staff + k;
    const bool tab = IsTabStaff(s);
    const double z = PageToViewLength(1);
    const double adjusted = std::trunc(tab ? y - z : y - (z + 0.8));
    const int n = IsChordRecord(record) ? ChordNoteCount(record) : 0;
    if (n == 0)
        return -1;
    const int32_t p = StavePositionAt(adjusted, staff, k);
    for (int i = 0; i < n; ++i)
        if (HeadPosition(record[5 + i], tab) == p)
            return i;
    const int32_t base = GetStaffBaseY(s), l = PointerHeight(adjusted), h = GetStaffHalfSpace(s);
    if (tab) {
        const int32_t t = StringSpacing(h);
        for (int i = 0; i < n; ++i) {
            const int32_t v = base + t * HeadPosition(record[5 + i], true);
            if (v - t / 2 <= l && l <= v + t / 2)
                return i;
        }
        return -1;
    }
    // A band reaches a full position step to either side, so the bands of adjacent heads overlap.
    // There is no early return here: the last matching note in the record wins, unlike on tab
    // staves.
    int32_t found = -1;
    for (int i = 0; i < n; ++i) {
        const int32_t v = base + (h / 2) * HeadPosition(record[5 + i], false);
        if (v - h / 2 <= l && l < v + h / 2)
            found = i;
    }
    return found;
}

// Stricter than NoteUnderPointer: y is not shifted and there is no second pass, so only a head at
// exactly that position counts.
int32_t NoteAtPointerPosition(double y, int32_t staff, int32_t k, const uint8_t* record)
{
    const int n = IsChordRecord(record) ? ChordNoteCount(record) : 0;
    const int32_t p = StavePositionAt(y, staff, k);
    const bool tab = IsTabStaff(staff + k);
    for (int i = 0; i < n; ++i)
        if (HeadPosition(record[5 + i], tab) == p)
            return i;
    return -1;
}

// Bits 3 and 4 of byte 2 send the chord to the staff before (1) or after (2). The staff limits
// keep the result from leading below staff 1 or past the last staff, in which case the chord
// counts as on its own staff.
int32_t ChordStaffOffset(const uint8_t* record, int32_t staff)
{
    const int c = (record[2] >> 3) & 3;
    if (c == 1 && staff > 1)
        return -1;
    if (c == 2 && staff < OutputPageData.staffCount - 1)
        return 1;
    return 0;
}

// Flips one note, then drops the picked item from the selection if no note is left selected. An
// out-of-range note flips nothing, but the second step still runs.
void ToggleNoteSelection(int32_t note, const uint8_t* record)
{
    if (note >= 0 && note < NoteSelectionFlagCount)
        NoteSelectionFlags[note] = !NoteSelectionFlags[note];
    const int n = IsChordRecord(record) ? ChordNoteCount(record) : NoteSelectionFlagCount;
    bool any = false;
    for (int i = 0; i < n && i < NoteSelectionFlagCount; ++i)
        any = any || NoteSelectionFlags[i];
    if (n != 0 && any)
        return;
    if (SelectedItemCount <= 0) {
        if (EditItemIndex == PickedItemIndex)
            EditItemIndex = -1;
        return;
    }
    for (int i = 0; i < SelectedItemCount; ++i)
        if (SelectedItemList[i] == PickedItemIndex) {
            // Closes the gap and keeps the order of the rest. The ranges overlap, which std::copy
            // allows because the destination starts before the source.
            std::copy(SelectedItemList + i + 1, SelectedItemList + SelectedItemCount, SelectedItemList + i);
            --SelectedItemCount;
            return;
        }
}

bool NoteSelected(int i) { return i >= 0 && i < NoteSelectionFlagCount && NoteSelectionFlags[i]; }

// Gives the outermost selected heads, so the range may include unselected ones: flags on heads 0
// and 2 give 0 to 2. Both ends are -1 when none is selected. The record must not be null.
void SelectedHeadRange(const uint8_t* record, int* low, int* high)
{
    const int heads = record[0] >> 3;
    *low = 0;
    *high = heads - 1;
    if (AllChordNotesSelected(record))
        return;
    *low = *high = -1;
    for (int h = 0; h < heads && h < NoteSelectionFlagCount; ++h)
        if (NoteSelectionFlags[h]) {
            if (*low < 0)
                *low = h;
            *high = h;
        }
}

// Zero means either that note 0 is selected or that none is; NoteSelected(0) tells the two apart.
int32_t FirstSelectedNote(const uint8_t* record)
{
    const int n = IsChordRecord(record) ? ChordNoteCount(record) : NoteSelectionFlagCount;
    for (int i = 0; i < n && i < NoteSelectionFlagCount; ++i)
        if (NoteSelectionFlags[i])
            return i;
    return 0;
}

// Sets the whole flag array, beyond the notes of the current chord, so loops over it must also
// stop at the chord's own count.
void SelectAllChordNotes() { std::fill_n(NoteSelectionFlags, NoteSelectionFlagCount, uint8_t(1)); }
void ClearChordNoteSelection() { std::fill_n(NoteSelectionFlags, NoteSelectionFlagCount, uint8_t(0)); }

void AddChordNoteSelection(int32_t note)
{
    if (note >= 0 && note < NoteSelectionFlagCount)
        NoteSelectionFlags[note] = 1;
}

// An out-of-range note leaves nothing selected, since the clearing comes first.
void SelectOnlyChordNote(int32_t note)
{
    ClearChordNoteSelection();
    AddChordNoteSelection(note);
}

// Negative entries are skipped; a list holding nothing else gives 0x7FFF. With an empty list the
// answer may be -1, the value ResetSelection puts in EditItemIndex.
int32_t FirstSelectedItem()
{
    if (SelectedItemCount <= 0)
        return EditItemIndex;
    int32_t lowest = 0x7FFF;
    for (int i = 0; i < SelectedItemCount; ++i)
        if (SelectedItemList[i] >= 0)
            lowest = std::min<int32_t>(lowest, SelectedItemList[i]);
    return lowest;
}

int32_t LastSelectedItem()
{
    if (SelectedItemCount <= 0)
        return EditItemIndex;
    int32_t highest = -1;
    for (int i = 0; i < SelectedItemCount; ++i)
        highest = std::max<int32_t>(highest, SelectedItemList[i]);
    return highest;
}

// Sign and magnitude, not two's complement: 0x85 is -5, and 0x80 is 0.
int SignedByteValue(uint8_t b) { return (b & 0x80) ? -(b & 0x7F) : (b & 0x7F); }
int SignedWordValue(uint16_t w) { return (w & 0x8000) ? -(w & 0x7FFF) : (w & 0x7FFF); }

void TakeCurrentItemBox(int32_t index)
{
    const DrawnItemEntry* e = DrawnItemAt(index);
    if (!e)
        return;
    CurrentItemBox[0] = e->left;
    CurrentItemBox[1] = e->right;
    CurrentItemBox[2] = e->top;
    CurrentItemBox[3] = e->bottom;
}

// PickedItemIndex is switched only for the PrepareEditRecord call and then put back.
// CurrentItemBox is not put back: it keeps the box of the item prepared, or its old values if that
// item is not drawn.
void PrepareDrawnItem(int32_t index)
{
    const int32_t picked = PickedItemIndex;
    PickedItemIndex = index;
    PrepareEditRecord(false);
    PickedItemIndex = picked;
    TakeCurrentItemBox(index);
}

// Gathers one rectangle around the selected items and queues it once, reaching right to 8191. It
// reads the selection list, so it must run before ResetSelection empties that list.
void RedrawSelection()
{
    constexpr int32_t u = 1;
    int32_t left = 0x10000, low = 0x10000, high = -0x10000;
    bool seen[64] = {};
    for (int i = 0; i < SelectedItemCount && i < SelectedItemCapacity; ++i) {
        const DrawnItemEntry* e = SelectedItemList[i] >= 0 ? DrawnItemAt(SelectedItemList[i]) : nullptr;
        if (!e)
            continue;
        if (e->staff >= 0 && e->staff < OutputPageData.staffCount &&
            (StaffAttributeWordOf(e->staff, FileFormatVersion) & (1u << 22))) {
            // These staves add only the item's own box with a margin of 8. Page heights are
            // negated, so top and bottom trade places: 100 to 140 becomes -148 to -92.
            left = std::min<int32_t>(left, e->left - 8 * u);
            low = std::min<int32_t>(low, -(e->bottom + 8 * u));
            high = std::max<int32_t>(high, 8 * u - e->top);
            continue;
        }
        const int32_t r = FindStaffRowOfItem(SelectedItemList[i]);
        if (r < 0 || r >= 64 || r >= StaffRowCountOfPage() || seen[r])
            continue;
        seen[r] = true;
        const int32_t g = GetSystemGap() / 2;
        low = std::min(low, -g - MiddleY(r));
        high = std::max(high, g - MiddleY(r));
        const StaffRowGeometryRecord* geometry = StaffRowGeometryAt(r);
        left = std::min<int32_t>(left, std::min<int32_t>(e->left, geometry ? geometry->labelX : e->left));
    }
    // high still has its starting value, so no item contributed and there is nothing to redraw.
    if (high < -0xFFFF)
        return;
    SyncViewOrigin();
    QueuePageRectRedraw(OutputWindow, left, low, 8191, high);
}

void ScrollToItem(int32_t item, bool force, int32_t* screenBox)
{
    const DrawnItemEntry* e = DrawnItemAt(item);
    if (!e)
        return;
    const double z = GetOutputZoom();
    const int32_t L = int32_t(std::trunc(e->left * z)), R = int32_t(std::trunc(e->right * z));
    const int32_t T = int32_t(std::trunc(e->top * z));
    int32_t B = int32_t(std::trunc(e->bottom * z));
    if (GetSystemGap() != HeaderMarginUnset)
        B += GetScoreViewHeaderOffset();
    WindowBox content;
    if (IsRealWindowHandle(OutputWindow))
        Wimp_GetContentBox(OutputWindow, &content, 0);
    const int32_t W = content.Width(), H = content.Height();
    bool scrolled = false;
    // The item is centred only if an edge lies outside the window or force is set. With L = 900, R
    // = 940 and W = 800 the target is 920 - 400 = 520, then held between 0 and the scroll limit.
    if (OutputScrollX + W <= R || OutputScrollX > L || force) {
        const int32_t x = std::min(OutputScrollLimitX, std::max(0, (L + R) / 2 - W / 2));
        if (OutputScrollLimitX > 0) {
            SetHorizontalScrollFraction(float(x) / float(OutputScrollLimitX));
            SetHorizontalKnobProportion(float(W) / float(W + OutputScrollLimitX));
        }
        scrolled = true;
    }
    if (B >= OutputScrollY + H || OutputScrollY > T || force) {
        const int32_t y = std::min(OutputScrollLimitY + GetScoreViewHeaderOffset(), std::max(0, (B + T) / 2 - H / 2));
        if (OutputScrollLimitY > 0) {
            SetVerticalScrollFraction(float(y) / float(OutputScrollLimitY));
            SetVerticalKnobProportion(float(H) / float(H + OutputScrollLimitY));
        }
        scrolled = true;
    }
    if (scrolled && IsRealWindowHandle(OutputWindow)) {
        QueueWindowRedraw(OutputWindow);
        FlushRedraws();
    }
    // Worked out after the scrolling, from the scroll offsets as they then stand. The order is
    // left, right, top, bottom, as in CurrentItemBox.
    if (screenBox) {
        WindowBox frame;
        if (IsRealWindowHandle(OutputWindow))
            Wimp_GetWindowBox(OutputWindow, &frame);
        screenBox[0] = frame.left - OutputScrollX + L;
        screenBox[1] = frame.left - OutputScrollX + R;
        screenBox[2] = T + frame.top - OutputScrollY;
        screenBox[3] = B + frame.top - OutputScrollY;
    }
}

// Widens the box by what a record of its kind may draw outside it, then takes in the staff rows it
// touches. The kind is read from EditRecord, which must therefore hold this item's record before
// the call.
void RedrawItemArea(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    constexpr int32_t u = 1;
    int32_t x0 = left, x1 = right + u, y0 = top - 2 * u, y1 = bottom + 2 * u;
    const uint8_t* r = EditRecord;
    switch (r[0] & 7) {
    case 0: x0 -= u; break;
    case 1: y0 -= 3 * u; y1 += 3 * u; break;
    case 4: {
        const int d = (r[1] >> 2) & 15;
        // The 16 extra units go to one vertical side only, chosen by d and bit 0x20 of byte 4.
        if (d <= 6 && (r[4] & 0x20)) {
            y1 += 16 * u;
        } else {
            y0 -= 16 * u;
            if (d <= 4 && !(r[4] & 0x40))
                x1 += 5 * u;
        }
        if (r[2] >= 0x20) {
            x0 -= 3 * u;
            x1 += 3 * u;
        }
        const int n = ChordNoteCount(r);
        if (std::any_of(r + 5, r + 5 + n, [](uint8_t b) { return b > 31; })) {
            x0 -= 16 * u;
            y0 -= 6 * u;
            y1 += 6 * u;
        }
        break;
    }
    case 5:
        if ((r[0] & 8) && ((r[0] & 0xE0) || (r[1] & 0x3F))) {
            y0 -= 20 * u;
            x0 -= 4 * u;
            x1 += 4 * u;
        }
        break;
    case 6:
        if (!(r[0] & 0x78)) {
            x0 -= 9 * u;
            x1 += 9 * u;
            y0 -= 8 * u;
            y1 += 8 * u;
        }
        break;
    case 7: x0 -= 4 * u; x1 += 4 * u; y0 -= 4 * u; y1 += 4 * u; break;
    default: break;
    }
    // Rows are tested against the unwidened y0 and y1 while Y0 and Y1 grow; testing the grown
    // values would let one row's margin of 32 pull in its neighbour, and so on down the page.
    int32_t Y0 = y0, Y1 = y1;
    for (int32_t i = 0; i < StaffRowCountOfPage(); ++i) {
        const StaffRowGeometryRecord* g = StaffRowGeometryAt(i);
        if (!g || g->top - 32 > y1 || g->bottom + 32 < y0)
            continue;
        x0 = std::min<int32_t>(x0, g->left);
        if (x1 < g->right)
            x1 = std::max<int32_t>(8191, g->right);
        Y0 = std::min<int32_t>(Y0, g->top - 32);
        Y1 = std::max<int32_t>(Y1, g->bottom + 32);
    }
    SyncViewOrigin();
    // Negating the heights reverses their order, so -Y1 is passed before -Y0.
    QueuePageRectRedraw(OutputWindow, x0, -Y1, x1, -Y0);
}

// Only SelectedItemCount is zeroed; the old list entries stay and must not be read past the count.
// Nothing is redrawn here.
void ResetSelection()
{
    std::fill(std::begin(CurrentItemBox), std::end(CurrentItemBox), 0);
    CurrentItemStaff = -1;
    EditUndoDue = 0;
    SelectedStaffName = 0;
    LastNotePosition = NotePosition = 0;
    ClearChordNoteSelection();
    EditItemIndex = -1;
    PickedItemIndex = -1;
    SelectedItemCount = 0;
}
