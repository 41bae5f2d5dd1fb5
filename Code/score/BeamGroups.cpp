// Beam groups of a staff's notes, walked as the staff drawing queues their stems.
#include "score/BeamGroups.h"

#include "score/StaveStreams.h"

#include <vector>

namespace {

bool IsNote(const uint8_t* item) { return StreamItemClassOf(item[0]) == ItemClassNote; }
int HeadCount(const uint8_t* note) { return note[0] >> 3; }
// Its stem goes into the beam queue of its slot.
bool Joins(const uint8_t* note) { return ((note[1] >> 2) & 15) <= 4 && (note[4] & 0x40); }
bool BeginsGroup(const uint8_t* note) { return note[4] & 0x80; }
// A bar line, a page break or the stream's end draws every queued group; a system break does not.
bool EndsGroups(const uint8_t* item)
{
    return StreamItemClassOf(item[0]) == ItemClassBarLine && (item[0] < 0x80 || item[0] >= 0x88);
}

struct SlotItem {
    int32_t offset;
    bool note;       // else an item that ends every group
    int group = -1;  // the beam group the note's stem joins; -1 when it joins none
};

// The notes of one slot (a note without heads draws no stem and is passed over) and the items that
// end groups, in stream order, each note with its group; `sizes` counts the notes of each group.
std::vector<SlotItem> SlotItems(const uint8_t* stream, int32_t length, int slot, std::vector<int>& sizes)
{
    std::vector<SlotItem> items;
    int open = -1;
    for (StreamWalk w(stream, length); w.More(); w.Next()) {
        const uint8_t* item = w.Item();
        if (EndsGroups(item)) {
            items.push_back({w.Offset(), false});
            open = -1;
            continue;
        }
        if (!IsNote(item) || w.ItemLength() < 5 || HeadCount(item) == 0 || BeamSlotOf(item) != slot)
            continue;
        SlotItem note{w.Offset(), true};
        if (open >= 0 && (!Joins(item) || BeginsGroup(item)))
            open = -1;
        if (Joins(item)) {
            if (open < 0) {
                open = int(sizes.size());
                sizes.push_back(0);
            }
            note.group = open;
            ++sizes[size_t(open)];
        }
        items.push_back(note);
    }
    return items;
}

// A note the drawing would queue as a beam group of its own, drawn as stubs of a beam.
bool LoneInItsBeam(const SlotItem& item, const std::vector<int>& sizes)
{
    return item.note && item.group >= 0 && sizes[size_t(item.group)] == 1;
}

// The last note before `at` and the first at or after `from`, each only when no item that ends
// groups stands between it and the edit; -1 when there is none.
void NotesBeside(const std::vector<SlotItem>& items, int32_t at, int32_t from, int& before, int& after)
{
    before = after = -1;
    for (int i = 0; i < int(items.size()) && items[size_t(i)].offset < at; ++i)
        before = items[size_t(i)].note ? i : -1;
    for (int i = 0; i < int(items.size()); ++i) {
        if (items[size_t(i)].offset < from)
            continue;
        if (items[size_t(i)].note)
            after = i;
        break;
    }
}

} // namespace

int BeamSlotOf(const uint8_t* note) { return ((note[4] >> 3) & 3) + ((note[4] & 0x04) ? 4 : 0); }

void UnbeamLoneNeighbours(uint8_t* stream, int32_t length, int32_t at, int32_t skip, int slot)
{
    if (!stream || at < 0 || at > length)
        return;
    std::vector<int> sizes;
    const std::vector<SlotItem> items = SlotItems(stream, length, slot, sizes);
    int before, after;
    NotesBeside(items, at, at + (skip > 0 ? skip : 0), before, after);
    for (const int i : {before, after}) {
        if (i < 0)
            continue;
        if (LoneInItsBeam(items[size_t(i)], sizes))
            stream[items[size_t(i)].offset + 4] &= 0x3F;
    }
}

void UnbeamLoneNotes(uint8_t* stream, int32_t length)
{
    if (!stream || length <= 0)
        return;
    for (int slot = 0; slot < 8; ++slot) {
        std::vector<int> sizes;
        for (const SlotItem& note : SlotItems(stream, length, slot, sizes))
            if (LoneInItsBeam(note, sizes))
                stream[note.offset + 4] &= 0x3F;
    }
}

void KeepBeamGroupApart(uint8_t* stream, int32_t length, int32_t at, const uint8_t* removed)
{
    if (!stream || !removed || !IsNote(removed) || HeadCount(removed) == 0 || at < 0 || at > length)
        return;
    if (Joins(removed) && !BeginsGroup(removed))
        return;   // the group went on through it: the notes after it still belong to it
    std::vector<int> sizes;
    const std::vector<SlotItem> items = SlotItems(stream, length, BeamSlotOf(removed), sizes);
    int before, after;
    NotesBeside(items, at, at, before, after);
    if (after < 0)
        return;
    uint8_t* next = stream + items[size_t(after)].offset;
    if (Joins(next) && !BeginsGroup(next))
        next[4] |= 0x80;
}
