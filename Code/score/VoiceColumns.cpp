/*
 * Puts the drawn items of a bar into playing order and ties symbols to their notes.
 * PutNotesBeforeRests reorders notes and rests that share a column, MarkVoiceColumns then flags
 * the items that join the column before them, and AttachSymbolsToNotes moves spanning items and
 * texts next to the notes they belong to. The first two find their bar through EditItemIndex, so
 * callers set it beforehand. Reordering goes through MoveEntry, which keeps stream bytes, entry
 * offsets, page rectangles and the kept indices in step; a pointer or index held across a move has
 * to be fetched again or tracked.
 */
#include "score/VoiceColumns.h"

#include "score/EditRecords.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"
#include "reading/interpretation/StaveStreamItems.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// While this is set, AttachSymbolsToNotes takes an item of 512 bytes or more as a sign that the
// entries do not fit the stream. It then clears the drawn item table and resets the flag.
bool ScoreJustRead = false;
// Called at the end of the spanning-item pass with a stretch of one staff's stream; while it is
// null that step is skipped.
void (*ComputeSpannerDurationsHook)(uint8_t* stream, int32_t from, int32_t* end) = nullptr;

namespace {

// Centre is the horizontal middle and Middle the vertical one. A box found in neither table stays
// all zero.
struct Box {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    int32_t Centre() const { return (left + right) / 2; }
    int32_t Middle() const { return (top + bottom) / 2; }
    int32_t Width() const { return right - left; }
};

// The item's box on the page, or its drawn box when the page has none for it.
Box BoxOf(int32_t index)
{
    Box b;
    if (const int32_t* r = PlacedRectangleOf(index))
        b = {r[0], r[1], r[2], r[3]};
    else if (const DrawnItemEntry* e = DrawnItemAt(index))
        b = {e->left, e->right, e->top, e->bottom};
    return b;
}

// Null when the entry, its staff's stream or its offset is out of range. The pointer goes into the
// live stream, so after a move it may stand on another item.
uint8_t* ItemAt(int32_t index)
{
    const DrawnItemEntry* e = DrawnItemAt(index);
    if (!e || e->staff < 0 || e->staff >= StreamSlotCount || !StaveStreamTable.data[e->staff] || e->offset < 0 ||
        e->offset >= StaveStreamTable.lengths[e->staff])
        return nullptr;
    return StaveStreamTable.data[e->staff] + e->offset;
}

int LengthAt(int32_t index)
{
    const DrawnItemEntry* e = DrawnItemAt(index);
    if (!e || e->staff < 0 || e->staff >= StreamSlotCount || !StaveStreamTable.data[e->staff])
        return 0;
    return StreamItemLengthWithin(StaveStreamTable.data[e->staff], StaveStreamTable.lengths[e->staff], e->offset);
}

// The low three bits of an item's first byte give its kind; 4 is a note and 5 the rest family, in
// which bit 3 must be clear for a plain rest.
bool IsNote(const uint8_t* item)
{
    return item && (item[0] & 7) == 4;
}

bool IsPlainRest(const uint8_t* item)
{
    return item && (item[0] & 7) == 5 && !(item[0] & 8);
}

// Notes and kind-5 items keep the voice in different bytes. Other items, and null, answer voice 0.
int VoiceOf(const uint8_t* item)
{
    if (IsNote(item))
        return (item[4] >> 3) & 3;
    if (item && (item[0] & 7) == 5)
        return (item[1] >> 6) & 3;
    return 0;
}

// Moving 5 to 2 turns index 5 into 2 and shifts 2, 3 and 4 up by one; moving 2 to 5 shifts 3, 4
// and 5 down by one. Indices outside the stretch stay.
void Follow(int32_t& index, int32_t from, int32_t to)
{
    if (index == from)
        index = to;
    else if (to < from && index >= to && index < from)
        ++index;
    else if (to > from && index > from && index <= to)
        --index;
}

// The entry index moves from `from` to `to`; every kept index follows. The picked and the selected
// items are the shown page's: a page laid out away from view moves none of them.
void FollowAll(int32_t from, int32_t to, int32_t* callerIndex, std::vector<int32_t>* tracked)
{
    Follow(EditItemIndex, from, to);
    const bool shown = !PageLaidOutAwayFromView();
    if (shown)
        Follow(PickedItemIndex, from, to);
    for (int i = 0; shown && i < SelectedItemCount && i < SelectedItemCapacity; ++i) {
        if (SelectedItemList[i] < 0)
            continue;
        int32_t v = SelectedItemList[i];
        Follow(v, from, to);
        SelectedItemList[i] = int16_t(v);
    }
    if (callerIndex)
        Follow(*callerIndex, from, to);
    if (tracked)
        for (int32_t& t : *tracked)
            Follow(t, from, to);
}

// Moves entry `from` to stand in front of (behind = false) or behind (behind = true) entry `to`.
bool MoveEntry(int32_t from, int32_t to, bool behind, int32_t* callerIndex, std::vector<int32_t>* tracked)
{
    DrawnItemEntry* a = DrawnItemAt(from);
    DrawnItemEntry* b = DrawnItemAt(to);
    // Only entries of one staff can change places, because the bytes move within a single stream.
    if (!a || !b || from == to || a->staff != b->staff)
        return false;
    const int32_t staff = a->staff;
    const int n = LengthAt(from), m = LengthAt(to);
    if (n <= 0 || m <= 0)
        return false;
    uint8_t* data = StaveStreamTable.data[staff];
    // Its placement in the tables as they stand, before anything moves.
    const int32_t rf = DrawnItemPlacement(from);
    const int32_t F = a->offset;
    const int32_t T = behind ? b->offset + m : b->offset;   // the place the item goes to
    // The entry lands at `to` when moving backwards in front of it or forwards behind it; a move
    // in the other direction lands next to it.
    int32_t slot;
    // With the entry at 7 and the target at 3, the new slot is 3 in front or 4 behind; from 3 to 7
    // it is 6 in front or 7 behind, as the entry's own old slot closes up.
    if (T <= F)
        slot = behind ? to + 1 : to;
    else
        slot = behind ? to : to - 1;
    // The item already stands there: its own start and its own end are the same place. Callers get
    // false and nothing has changed.
    if (T == F || T == F + n || slot == from)
        return false;
    // The item's bytes are kept aside because the shift below overwrites them.
    std::vector<uint8_t> bytes(data + F, data + F + n);
    const int32_t count = DrawnItemCount();
    if (T < F) {
        // With F = 100, T = 60 and n = 8, bytes 60-99 go to 68-107 and the item lands at 60. The
        // stream's length is the same afterwards, and only entries with offsets in [T, F) need n
        // added.
        std::memmove(data + T + n, data + T, size_t(F - T));
        std::memcpy(data + T, bytes.data(), size_t(n));
        for (int32_t i = 0; i < count; ++i) {
            DrawnItemEntry& e = *DrawnItemAt(i);
            if (i != from && e.staff == staff && e.offset >= T && e.offset < F)
                e.offset += n;
        }
        a->offset = T;
    } else {
        // The bytes between the item's end and T close the gap, so the item ends at T and starts
        // at T - n.
        std::memmove(data + F, data + F + n, size_t(T - F - n));
        std::memcpy(data + T - n, bytes.data(), size_t(n));
        for (int32_t i = 0; i < count; ++i) {
            DrawnItemEntry& e = *DrawnItemAt(i);
            if (i != from && e.staff == staff && e.offset >= F + n && e.offset < T)
                e.offset -= n;
        }
        a->offset = T - n;
    }
    // The entry, its rectangle and its value move in the tables.
    const DrawnItemEntry moved = *a;
    DrawnItemEntry* items = DrawnItemAt(0);
    if (slot < from)
        std::memmove(items + slot + 1, items + slot, size_t(from - slot) * sizeof(DrawnItemEntry));
    else
        std::memmove(items + from, items + from + 1, size_t(slot - from) * sizeof(DrawnItemEntry));
    items[slot] = moved;
    // The entries and the items under them moved: the counted placements are stale.
    ForgetDrawnItemPlacements();
    PageData& page = LaidOutPageRecord();
    // Its rectangle goes to the placement of its new entry, behind those of the placed entries now
    // in front of it.
    const int32_t rs = PlacementsBeforeDrawnItem(slot);
    // Rectangles have their own numbering, so the entry slot cannot be used for them. Unless both
    // placements lie within the page's rectangles, the rectangles are left alone.
    if (rf >= 0 && rs >= 0 && rf < page.rectangleCount && rs < page.rectangleCount) {
        int32_t rect[4];
        std::memcpy(rect, page.rectangles[rf], sizeof rect);
        const float value = page.rectangleValues[rf];
        // The same rotation as for the entries, done on rectangles and values alike so that the
        // two arrays stay parallel.
        if (rs < rf) {
            std::memmove(page.rectangles[rs + 1], page.rectangles[rs], size_t(rf - rs) * sizeof rect);
            std::memmove(&page.rectangleValues[rs + 1], &page.rectangleValues[rs], size_t(rf - rs) * sizeof(float));
        } else {
            std::memmove(page.rectangles[rf], page.rectangles[rf + 1], size_t(rs - rf) * sizeof rect);
            std::memmove(&page.rectangleValues[rf], &page.rectangleValues[rf + 1], size_t(rs - rf) * sizeof(float));
        }
        std::memcpy(page.rectangles[rs], rect, sizeof rect);
        page.rectangleValues[rs] = value;
    }
    // Last, because the kept indices must name entries in the new order.
    FollowAll(from, slot, callerIndex, tracked);
    return true;
}

// The entries of the bar that holds `entry`: [first, last).
void BarOf(int32_t entry, int32_t& first, int32_t& last)
{
    // The entry must exist. The bar ends at an item of kind 0, at another staff or at an entry
    // without a readable item, none of which is included. For an entry that is itself of kind 0
    // the result is the bar before it, so the entry lies outside the range.
    const int32_t staff = DrawnItemAt(entry)->staff;
    first = entry;
    while (first > 0) {
        const DrawnItemEntry* e = DrawnItemAt(first - 1);
        const uint8_t* item = ItemAt(first - 1);
        if (e->staff != staff || !item || (item[0] & 7) == 0)
            break;
        --first;
    }
    last = first;
    const int32_t count = DrawnItemCount();
    while (last < count) {
        const uint8_t* item = ItemAt(last);
        if (DrawnItemAt(last)->staff != staff || !item || (item[0] & 7) == 0)
            break;
        ++last;
    }
}

struct HeadRange {
    int low, high;
};

// Lowest and highest staff position among the heads. Without positions to compare, the range is a
// marker: -1 to -1 for anything but a note, and a low above the high for TAB chords and notes
// without heads.
HeadRange HeadsOf(const uint8_t* item, bool tab)
{
    if (!IsNote(item))
        return {-1, -1};
    if (tab)
        return {255, -1};
    const int heads = item[0] >> 3;
    if (heads == 0)
        return {32, 0};
    HeadRange r{31, 0};
    for (int h = 0; h < heads; ++h) {
        r.low = std::min(r.low, item[5 + h] & 31);
        r.high = std::max(r.high, item[5 + h] & 31);
    }
    return r;
}

// Notes carry the mark in bit 0 of byte 1, rests in bit 7 of byte 0. Both lie outside the bits
// from which MarkVoiceColumns reads the value, so marking does not alter it.
void SetColumnMark(uint8_t* item, bool on)
{
    if (IsNote(item))
        item[1] = uint8_t(on ? item[1] | 1 : item[1] & ~1);
    else
        item[0] = uint8_t(on ? item[0] | 0x80 : item[0] & 0x7F);
}

int32_t TruncDistance(double dx, double dy)
{
    return int32_t(std::trunc(std::sqrt(dx * dx + dy * dy)));
}

} // namespace

// Half millimetres per pixel, as an inch is 25.4 mm: at 254 dots per inch a pixel is 0.2. Without
// a resolution the factor is 0, and so are offsets scaled by it.
double HalfMillimetreScale()
{
    const PageData& page = LaidOutPageRecord();
    return page.resolution > 0 ? 50.8 / page.resolution : 0.0;
}

// Choosing the side by direction makes the entry land exactly at index `to`, whether it moves
// forwards or backwards.
bool MoveDrawnItem(int32_t from, int32_t to, int32_t* callerIndex)
{
    return MoveEntry(from, to, to > from, callerIndex, nullptr);
}

// Walks the bar once, grouping notes and rests into columns by their boxes; a note that follows a
// rest in its column is moved in front of that rest. Moves stay inside the bar, so its bounds hold
// throughout.
bool PutNotesBeforeRests(int32_t* callerIndex)
{
    if (!DrawnItemAt(EditItemIndex) || !ItemAt(EditItemIndex))
        return false;
    int32_t first, last;
    BarOf(EditItemIndex, first, last);
    bool moved = false;
    bool column = false;
    int32_t columnLeft = 0, columnRight = 0, pendingRest = -1;
    for (int32_t i = first; i < last; ++i) {
        const uint8_t* item = ItemAt(i);
        if (!IsNote(item) && !IsPlainRest(item))
            continue;
        const Box b = BoxOf(i);
        const int32_t middle = (columnLeft + columnRight) / 2;
        // An item belongs to the column when its box spans the column's middle. With a column of
        // 100 to 120, a box of 105 to 125 spans 110 and widens the column to 125, which moves the
        // middle to 112.
        if (column && b.left < middle && b.right > middle) {
            if (!IsNote(item)) {
                pendingRest = i;
            } else if (pendingRest >= 0) {
                if (MoveEntry(i, pendingRest, false, callerIndex, nullptr)) {
                    moved = true;
                    // The note took the rest's slot and pushed the rest one up. With a rest at 4
                    // and notes at 5 and 6, the first note goes to 4 and the second to 5, which
                    // leaves the rest at 6.
                    ++pendingRest;
                }
            }
            columnRight = std::max(columnRight, b.right);
        } else {
            column = true;
            columnLeft = b.left;
            columnRight = b.right;
            pendingRest = IsNote(item) ? -1 : i;
        }
    }
    return moved;
}

// Goes through the notes and rests of the bar and compares each with the column so far and with
// the item before it. An item that joins the column gets the mark; one that opens a new column
// loses it.
void MarkVoiceColumns()
{
    if (!DrawnItemAt(EditItemIndex) || !ItemAt(EditItemIndex))
        return;
    int32_t first, last;
    BarOf(EditItemIndex, first, last);
    const int32_t staff = DrawnItemAt(EditItemIndex)->staff;
    const bool tab = staff >= 0 && staff < 72 && StaffIsTab[staff];
    // The latest entry of each voice in the current column, -1 when the voice has none there yet.
    int32_t lastOfVoice[4] = {-1, -1, -1, -1};
    bool column = false;
    int32_t columnLeft = 0, columnRight = 0;
    struct Previous {
        int voice = -1, placement = 0, value = 15;
        bool stemDown = false, beamed = false, beamStart = false, note = false;
        int low = -1, high = -1;
    } prev;
    for (int32_t i = first; i < last; ++i) {
        uint8_t* item = ItemAt(i);
        if (!IsNote(item) && !IsPlainRest(item))
            continue;
        const bool note = IsNote(item);
        const Box b = BoxOf(i);
        const int voice = VoiceOf(item);
        const int placement = note ? (item[2] >> 3) & 3 : 0;
        const int value = note ? (item[1] >> 2) & 15 : (item[0] >> 4) & 7;
        const bool stemDown = note && (item[4] & 0x20);
        const bool beamed = note && (item[4] & 0x40);
        const bool beamStart = note && (item[4] & 0x80);
        const HeadRange heads = HeadsOf(item, tab);

        const int32_t middle = (columnLeft + columnRight) / 2;
        // Spanning the column's middle counts only behind a note; behind a rest this shortcut is
        // off.
        const bool inColumn = prev.note && column && b.left < middle && b.right > middle;
        // f is the slack, in pixels, by which an item may miss the column and still join it. It is
        // meant for voices set side by side, so it needs a change of voice, equal placement and a
        // staff that is not TAB.
        int32_t f = 0;
        if (voice != prev.voice && placement == prev.placement && !tab) {
            // Two thirds of the column's width: a column of 100 to 130 gives 20, so a box that
            // starts before 150 and ends at 80 or later still joins.
            f = (2 * columnRight - 2 * columnLeft) / 3;
            // Two notes with opposite stems and values up to 6 skip this block and keep the slack.
            // In the other pairs it is dropped for short or beamed neighbours and for equal head
            // ranges.
            if (prev.value > 6 || stemDown == prev.stemDown || value >= 7 || !prev.note || !note) {
                if (prev.note && prev.value <= 4 && !(prev.beamed && !prev.beamStart))
                    f = 0;
                const bool lateBeamed = note && beamed && !beamStart && value < 5;
                if (note && prev.note && heads.low == prev.low && heads.high == prev.high) {
                    f = 0;
                } else if (prev.beamed) {
                    if (beamed && ((note && prev.note && prev.value <= 4 && value < 5) || lateBeamed))
                        f = 0;
                } else if (lateBeamed) {
                    f = 0;
                }
            }
            if (prev.note && note && (prev.value > 6 || value >= 7 || stemDown != prev.stemDown)) {
                // Heads at least two positions apart whose stems point away from each other can
                // stand in line, so no slack is needed: a previous low of 12 and a high of 10 here
                // pass the test. The next condition is the mirror case, with this note above.
                if (prev.low - 2 >= heads.high && (!prev.stemDown || prev.value > 6) && (stemDown || value >= 7))
                    f = 0;
                if (heads.low - 2 >= prev.high && (prev.stemDown || prev.value > 6) && !(stemDown && value < 7))
                    f = 0;
            }
        }
        const bool overlaps = column && b.left < columnRight + f && b.right >= columnLeft - f;
        bool join = false;
        if (overlaps) {
            // A voice has one place in a column. The item joins at once when its voice is not
            // there yet or when it spans the column's middle.
            if (lastOfVoice[voice] < 0 || inColumn) {
                join = true;
            } else {
                const int32_t mine = BoxOf(lastOfVoice[voice]).Centre();
                int64_t t = 0, o = 0;
                for (int u = 0; u < 4; ++u) {
                    if (u == voice || lastOfVoice[u] < 0)
                        continue;
                    const int32_t other = BoxOf(lastOfVoice[u]).Centre();
                    t += std::abs(mine - other);
                    o += std::abs(b.Centre() - other);
                }
                // The voice is there already, so the item nearer to the other voices wins the
                // place. With the earlier one at centre 100, another voice at 118 and this one at
                // 120, the sums are 18 and 2, and this item joins. With no other voice both sums
                // are 0 and a new column starts.
                if (o < t) {
                    join = true;
                    // The column is cut behind the voice's earlier item: the next note or rest
                    // after it loses its mark and so opens a column of its own.
                    for (int32_t k = lastOfVoice[voice] + 1; k < i; ++k) {
                        uint8_t* next = ItemAt(k);
                        if (IsNote(next) || IsPlainRest(next)) {
                            SetColumnMark(next, false);
                            break;
                        }
                    }
                    const int32_t mineIndex = lastOfVoice[voice];
                    // Voices last seen before the cut belong to the column left behind, so they no
                    // longer count as present.
                    for (int u = 0; u < 4; ++u)
                        if (lastOfVoice[u] >= 0 && lastOfVoice[u] < mineIndex)
                            lastOfVoice[u] = -1;
                    lastOfVoice[voice] = -1;
                }
            }
        }
        if (join) {
            SetColumnMark(item, true);
            // The item joined through the slack alone, without its box meeting the column, so bit
            // 2 of its byte 2 is cleared.
            if (note && !(b.left < columnRight && b.right >= columnLeft))
                item[2] &= uint8_t(~4);
            columnRight = std::max(columnRight, b.right);
        } else {
            SetColumnMark(item, false);
            column = true;
            columnLeft = b.left;
            columnRight = b.right;
            std::fill(std::begin(lastOfVoice), std::end(lastOfVoice), -1);
        }
        lastOfVoice[voice] = i;
        prev = {voice, placement, value, stemDown, beamed, beamStart, note, heads.low, heads.high};
    }
}

// Works on the entries of one row, or on the whole table when the row is out of range. The entries
// are checked before anything moves; then come the spanning items, then the texts.
void AttachSymbolsToNotes(int32_t staff, int32_t row, bool includeTexts)
{
    const int32_t count = DrawnItemCount();
    const int32_t rows = StaffRowCountOfPage();
    int32_t from = 0, to = count;
    if (row >= 0 && row < rows) {
        from = StaffRowStart(row);
        to = row + 1 < rows ? StaffRowStart(row + 1) : count;
        to = std::min(to, count);
    }
    // Entries without a row (-1) count as part of the row asked for.
    auto inRow = [&](int32_t i) {
        const DrawnItemEntry* e = DrawnItemAt(i);
        return e && e->staff == staff && (e->row == row || e->row == -1);
    };
    for (int32_t i = from; i < to; ++i) {
        const DrawnItemEntry& e = *DrawnItemAt(i);
        // A box of no staff (a page text, a free hairpin, a placeholder) stands for no stream item.
        if (e.staff < 0)
            continue;
        const int length = (e.staff >= 0 && e.staff < StreamSlotCount && StaveStreamTable.data[e.staff])
                               ? StreamItemLengthWithin(StaveStreamTable.data[e.staff], StaveStreamTable.lengths[e.staff], e.offset)
                               : 0;
        // One entry that does not match its stream makes the table useless for moving bytes, so
        // the table is emptied and the pass ends. RefitNoteGroupsOnPage recognises this by the
        // count of 0.
        if (e.offset < 0 || length <= 0 || (ScoreJustRead && length >= 512)) {
            ClearDrawnItemTable();
            ScoreJustRead = false;
            return;
        }
    }

    int32_t smallest = -1, scannedEnd = -1;
    // Spanning items.
    std::vector<int32_t> work;
    // The indices are gathered first because the moves below reorder the entries being walked.
    for (int32_t i = from; i < to; ++i) {
        const uint8_t* item = ItemAt(i);
        if (inRow(i) && item && (item[0] == 0x8E || item[0] == 0xD6 || item[0] == 0xE6))
            work.push_back(i);
    }
    for (size_t k = 0; k < work.size(); ++k) {
        int32_t i = work[k];
        uint8_t* item = ItemAt(i);
        if (!item)
            continue;
        const uint8_t kind = item[0];
        const Box s = BoxOf(i);
        // An 0x8E item must have a note to end on, so a note with no later one of its voice cannot
        // be its start.
        auto hasLaterNoteOfVoice = [&](int32_t c) {
            const int v = VoiceOf(ItemAt(c));
            for (int32_t j = c + 1; j < to; ++j)
                if (inRow(j) && IsNote(ItemAt(j)) && VoiceOf(ItemAt(j)) == v)
                    return true;
            return false;
        };
        int32_t winner = -1, best = 0;
        for (int32_t c = from; c < to; ++c) {
            const uint8_t* cand = ItemAt(c);
            if (!inRow(c) || !(IsNote(cand) || IsPlainRest(cand) || (cand && (cand[0] & 7) == 5)))
                continue;
            const Box b = BoxOf(c);
            int32_t distance;
            if (kind == 0xD6) {
                distance = std::abs(s.left - b.Centre());
            } else if (kind == 0xE6) {
                distance = std::abs(s.Centre() - b.Centre());
            } else {
                if (!IsNote(cand) || !hasLaterNoteOfVoice(c) || b.right < s.left - 1.5 * b.Width())
                    continue;
                // Distances run from the symbol's top left corner to the note's box and are 0 when
                // the corner lies within it. A third of the note's width is added to the height: a
                // top at 80 over a note of 100 to 120, 15 wide, gives 20 + 5 = 25.
                const int32_t dx = std::max(0, s.left < b.Centre() ? b.left - s.left : s.left - b.right);
                const int32_t dy = std::max(0, (s.top < b.Middle() ? b.top - s.top : s.top - b.bottom) + b.Width() / 3);
                distance = TruncDistance(dx, dy);
            }
            if (winner < 0 || distance < best) {
                winner = c;
                best = distance;
            }
        }
        if (winner < 0) {
            item[1] = 0;
            continue;
        }
        int32_t follower = -1;
        for (int32_t j = i + 1; j < to && follower < 0; ++j) {
            const uint8_t* f = ItemAt(j);
            if (inRow(j) && (IsNote(f) || (kind != 0x8E && f && (f[0] & 7) == 5)))
                follower = j;
        }
        const int winnerVoice = VoiceOf(ItemAt(winner));
        if (follower >= 0 && winner != i + 1) {
            const Box fb = BoxOf(follower);
            // A symbol already in front of a note of the winner's voice and within a note's width
            // of it keeps its place. Items of 512 bytes or more are not moved.
            if ((winnerVoice != VoiceOf(ItemAt(follower)) || std::abs(BoxOf(winner).Centre() - fb.Centre()) > fb.Width()) &&
                LengthAt(i) < 512) {
                // The tracked list holds this symbol, the symbols still to do and, at its end, the
                // winner. The copy back leaves the winner out, and work[k] then gives the symbol's
                // new index.
                std::vector<int32_t> tracked(work.begin() + long(k), work.end());
                tracked.push_back(winner);
                if (MoveEntry(i, winner, false, nullptr, &tracked)) {
                    std::copy(tracked.begin(), tracked.end() - 1, work.begin() + long(k));
                    i = work[k];
                    item = ItemAt(i);
                    item[2] = uint8_t((item[2] & 0x3F) | (winnerVoice << 6));
                }
            }
        }
        if (kind == 0x8E) {
            const int v = (item[2] >> 6) & 3;
            int32_t n = 0, nearest = 0, bestEnd = 0;
            // Counts the later notes of the symbol's voice and keeps the count at the one nearest
            // its bottom right corner. The stored number is that count less 2, but at least 0:
            // ending on the fourth note stores 2, on the first or second 0.
            for (int32_t j = i + 1, seen = 0; j < to; ++j) {
                const uint8_t* cand = ItemAt(j);
                if (!inRow(j) || !IsNote(cand) || VoiceOf(cand) != v)
                    continue;
                ++seen;
                const Box b = BoxOf(j);
                const int32_t dx = std::max(0, s.right < b.Centre() ? b.left - s.right : s.right - b.right);
                const int32_t dy = std::max(0, (s.bottom < b.Middle() ? b.top - s.bottom : s.bottom - b.bottom) + b.Width() / 3);
                const int32_t d = TruncDistance(dx, dy);
                if (nearest == 0 || d < bestEnd) {
                    nearest = seen;
                    bestEnd = d;
                }
            }
            n = nearest;
            item[1] = uint8_t(n > 1 ? n - 2 : 0);
        }
        // Read after the move, so the stretch given to the hook starts early enough for the
        // symbols that went backwards.
        const int32_t offset = DrawnItemAt(i)->offset;
        smallest = smallest < 0 ? offset : std::min(smallest, offset);
        scannedEnd = std::max(scannedEnd, DrawnItemAt(to - 1) ? DrawnItemAt(to - 1)->offset : -1);
    }
    if (smallest >= 0 && scannedEnd >= 0 && ComputeSpannerDurationsHook) {
        // The stretch ends behind the row's last item, so that a slur ending on it is resolved.
        int32_t stretchEnd =
            scannedEnd + StreamItemLengthWithin(StaveStreamTable.data[staff], StaveStreamTable.lengths[staff], scannedEnd);
        ComputeSpannerDurationsHook(StaveStreamTable.data[staff], smallest, &stretchEnd);
    }

    // Texts.
    work.clear();
    for (int32_t i = from; i < to; ++i) {
        const uint8_t* item = ItemAt(i);
        if (inRow(i) && item && (item[0] & 7) == 7 && (item[0] >> 3) <= 24)
            work.push_back(i);
    }
    const int version = FileFormatVersion;
    for (size_t k = 0; k < work.size(); ++k) {
        int32_t i = work[k];
        uint8_t* item = ItemAt(i);
        if (!item)
            continue;
        const int kind = item[0] >> 3;
        // These kinds stand behind their note or rest and are handled only on request; those in
        // the next test stand in front of a note and are handled in any case.
        const bool behind = includeTexts && (kind == 0 || kind == 1 || kind == 4 || kind == 9 || kind == 10 ||
                                             kind == 14 || (kind >= 21 && kind <= 24));
        const bool inFront = kind == 15 || kind == 18 || kind == 19;
        if ((!behind && !inFront) || LengthAt(i) >= 512)
            continue;
        const Box t = BoxOf(i);
        const bool byLeft = kind == 1 || kind == 9 || kind == 10 || kind == 14 || kind == 18 || kind == 19 ||
                            (kind >= 21 && kind <= 23);
        // A text stays in its own bar: its anchor is never a note across a bar line.
        int32_t barFirst = 0, barLast = 0;
        BarOf(i, barFirst, barLast);
        barFirst = std::max(barFirst, from);
        barLast = std::min(barLast, to);
        // A lyric word is set centred under its note as often as from its left, and one wider than
        // the note spacing starts nearer the note before: the notes it stands over come first, as
        // when the page was read, and the left edges decide among them.
        int32_t winner = -1, best = 0;
        bool bestUnder = false;
        for (int32_t c = barFirst; c < barLast; ++c) {
            const uint8_t* cand = ItemAt(c);
            if (!inRow(c) || !(IsNote(cand) || (behind && cand && (cand[0] & 7) == 5)))
                continue;
            const Box b = BoxOf(c);
            const int32_t distance = byLeft ? std::abs(b.left - t.left) : std::abs(t.Centre() - b.Centre());
            const bool under = kind == 1 && b.left < t.right && t.left < b.right;
            // Standing over the note outweighs distance. For a word of 95 to 165, a note of 70 to
            // 85 is 25 away and one of 130 to 145 is 35 away, yet the second wins because the word
            // covers it.
            if (winner < 0 || (under && !bestUnder) || (under == bestUnder && distance < best)) {
                winner = c;
                best = distance;
                bestUnder = under;
            }
        }
        if (winner < 0)
            continue;
        // A text moves only if its bar already has something on the proper side of it: a note or
        // rest before it for the behind kinds, a note after it for the others.
        bool anchored = false;
        if (behind) {
            for (int32_t j = barFirst; j < i && !anchored; ++j)
                anchored = inRow(j) && ItemAt(j) && ((ItemAt(j)[0] & 7) == 4 || (ItemAt(j)[0] & 7) == 5);
        } else {
            for (int32_t j = i + 1; j < barLast && !anchored; ++j)
                anchored = inRow(j) && IsNote(ItemAt(j));
        }
        if (!anchored)
            continue;
        // Taken before the move, while both indices still name the items that were measured. It is
        // positive when the text starts to the right of its note.
        const int32_t offset = t.left - BoxOf(winner).left;
        std::vector<int32_t> tracked(work.begin() + long(k), work.end());
        // Already placed when only texts stand between it and its winner: texts that share a note
        // keep their order.
        bool placed = true;
        for (int32_t j = std::min(i, winner) + 1; j < std::max(i, winner) && placed; ++j)
            placed = ItemAt(j) && (ItemAt(j)[0] & 7) == 7;
        placed = placed && (behind ? winner < i : i < winner);
        if (placed)
            continue;   // its stored offset stays: drawn positions give it back only to the pixel
        if (!MoveEntry(i, winner, behind, nullptr, &tracked))
            continue;
        std::copy(tracked.begin(), tracked.end(), work.begin() + long(k));
        i = work[k];
        item = ItemAt(i);
        // The place of the stored offset depends on the file format: byte 2 before version 3, byte
        // 3 from then on.
        const int at = version < 3 ? 2 : 3;
        const int32_t scaled = int32_t(std::trunc(offset * HalfMillimetreScale()));
        if (behind) {
            item[at] = EncodeSignedByte(std::clamp(scaled, -127, 127));
        } else if (kind == 18 || kind == 19) {
            // The word holds a sign bit and a magnitude, not two's complement: -5 is written as
            // 0x8005.
            const int32_t v = std::clamp(scaled, -0x7FFF, 0x7FFF);
            WriteWordLE(item + at, v < 0 ? 0x8000 - v : v);
        }
    }
}

bool RefitNoteGroupsOnPage(bool includeTexts)
{
    // The walk goes through the bars with the edit index. The edit place it puts back follows the
    // moves on the page shown; on a page away from view it names an item of the shown page.
    const PageLayoutAwayFromView* away = PageLaidOutAwayFromView();
    int32_t kept = EditItemIndex;
    bool moved = false;
    int32_t i = 0;
    while (i < DrawnItemCount()) {
        while (i < DrawnItemCount() && !IsNote(ItemAt(i)))
            ++i;
        if (i >= DrawnItemCount())
            break;
        EditItemIndex = i;
        moved |= PutNotesBeforeRests(away ? nullptr : &kept);
        MarkVoiceColumns();
        // A copy, because attaching symbols moves entries in the table and a reference could end
        // up on another item.
        const DrawnItemEntry e = *DrawnItemAt(EditItemIndex);
        AttachSymbolsToNotes(e.staff, e.row, includeTexts);
        if (DrawnItemCount() == 0)
            break;
        // Continues behind the next bar line after the edit item, which has followed the moves of
        // this bar. Taking at least i + 1 below makes sure that the walk advances.
        int32_t next = std::min(EditItemIndex, DrawnItemCount() - 1) + 1;
        while (next < DrawnItemCount()) {
            const uint8_t* item = ItemAt(next);
            ++next;
            if (item && IsBarLineItem(item[0]))
                break;
        }
        i = std::max(next, i + 1);
    }
    EditItemIndex = kept;
    // The page record is saved even when no note changed places, as marks and symbols may have
    // changed. The answer covers only the moves of notes before rests.
    SaveLaidOutPageRecord(false);
    return moved;
}

// Borrows the edit index to name the bar. If it already stood on the entry, it simply follows the
// moves; otherwise the old value is carried along while notes and rests are reordered and put back
// at the end.
void TidyBarOfEntry(int32_t entry, bool reattachSymbols)
{
    if (!DrawnItemAt(entry))
        return;
    int32_t kept = EditItemIndex;
    const bool same = kept == entry;
    EditItemIndex = entry;
    PutNotesBeforeRests(same ? nullptr : &kept);
    MarkVoiceColumns();
    if (reattachSymbols) {
        const DrawnItemEntry e = *DrawnItemAt(EditItemIndex);
        AttachSymbolsToNotes(e.staff, e.row, true);
    }
    if (!same)
        EditItemIndex = kept;
}
