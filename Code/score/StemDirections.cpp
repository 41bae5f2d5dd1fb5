// Stem directions of beam groups from the mean staff position of their heads.
#include "score/StemDirections.h"

#include "score/StaveStreams.h"

#include <vector>

namespace {

constexpr int MaxSystemItems = 256;

bool IsNote(const uint8_t* item) { return StreamItemClassOf(item[0]) == ItemClassNote; }
int ValueCode(const uint8_t* note) { return (note[1] >> 2) & 15; }
int Voice(const uint8_t* note) { return (note[4] >> 3) & 3; }
bool Beamed(const uint8_t* note) { return note[4] & 0x40; }
bool BeamStart(const uint8_t* note) { return note[4] & 0x80; }
// A tie-like spanner (kind 2) whose byte 4 bit 7 follows the stems of its group.
bool IsKind2Spanner(const uint8_t* item) { return (item[0] & 0x7F) == 0x16; }

} // namespace

void SetBeamGroupStemDirection(uint8_t* stream, int32_t length, int32_t offset)
{
    if (!stream || offset < 0 || offset >= length)
        return;
    // Find the start of the note's system; the offset must be an item boundary.
    int32_t systemStart = 0;
    int32_t at = 0;
    while (at < offset) {
        const int n = StreamItemLengthWithin(stream, length, at);
        if (n <= 0)
            return;
        if (stream[at] == SystemBreakItem)
            systemStart = at + n;
        at += n;
    }
    if (at != offset || StreamItemLengthWithin(stream, length, offset) <= 0)
        return;
    const uint8_t* note = stream + offset;
    if (!IsNote(note) || ValueCode(note) > 6)
        return;

    std::vector<int32_t> items;
    items.reserve(MaxSystemItems);
    int noteIndex = -1;
    for (at = systemStart; at < length && int(items.size()) < MaxSystemItems;) {
        if (stream[at] == SystemBreakItem)
            break;
        const int n = StreamItemLengthWithin(stream, length, at);
        if (n <= 0)
            break;
        if (at == offset)
            noteIndex = int(items.size());
        items.push_back(at);
        at += n;
    }
    if (noteIndex < 0)
        return;
    const int count = int(items.size());
    const int voice = Voice(note);
    auto item = [&](int i) { return stream + items[i]; };
    auto isVoiceNote = [&](int i) { return IsNote(item(i)) && Voice(item(i)) == voice; };

    // Back to the group's first note: beamed short notes join until the beam start.
    int first = noteIndex;
    for (int i = noteIndex; i >= 0; --i) {
        if (!isVoiceNote(i))
            continue;
        const uint8_t* p = item(i);
        if (!Beamed(p) || ValueCode(p) > 4)
            break;
        first = i;
        if (BeamStart(p))
            break;
    }

    // On to its last note, summing the head positions (notes drawn on a neighbouring staff count
    // from that staff). A later beam start begins the next group.
    int last = -1;
    int sum = 0, heads = 0;
    for (int i = first; i < count; ++i) {
        if (!isVoiceNote(i))
            continue;
        const uint8_t* p = item(i);
        if (heads > 0 && (p[4] < 64 || ValueCode(p) > 4 || (i != first && BeamStart(p))))
            break;
        last = i;
        const int placement = (p[2] >> 3) & 3;
        const int shift = placement == 2 ? 32 : placement == 1 ? -32 : 0;
        const int h = p[0] >> 3;
        for (int k = 0; k < h; ++k) {
            sum += (p[5 + k] & 31) + shift;
            ++heads;
        }
    }
    if (last < 0 || heads == 0)
        return;

    // Other voices in the bar keep their directions.
    int barStart = first, barEnd = last;
    while (barStart > 0 && StreamItemClassOf(item(barStart - 1)[0]) != ItemClassBarLine)
        --barStart;
    while (barEnd + 1 < count && StreamItemClassOf(item(barEnd + 1)[0]) != ItemClassBarLine)
        ++barEnd;
    unsigned voices = 0;
    for (int i = barStart; i <= barEnd; ++i)
        if (IsNote(item(i)))
            voices |= 1u << Voice(item(i));
    if (voices & (voices - 1))
        return;

    const bool down = sum / heads >= 16;
    for (int i = first; i <= last; ++i) {
        uint8_t* p = stream + items[i];
        if (isVoiceNote(i))
            p[4] = down ? uint8_t(p[4] | 0x20) : uint8_t(p[4] & ~0x20);
        else if (IsKind2Spanner(p) && ((p[2] >> 6) & 3) == voice)
            p[4] = down ? uint8_t(p[4] | 0x80) : uint8_t(p[4] & 0x7F);
    }
}

void SetStemDirectionsFrom(int staff, int32_t offset)
{
    if (staff < 0 || staff >= StreamSlotCount || StaffIsTab[staff])
        return;
    int32_t at = offset < 0 ? 0 : offset;
    while (at < StaveStreamTable.lengths[staff]) {
        uint8_t* data = StaveStreamTable.data[staff];
        const int n = StreamItemLengthWithin(data, StaveStreamTable.lengths[staff], at);
        if (n <= 0)
            return;
        if (IsNote(data + at))
            SetBeamGroupStemDirection(data, StaveStreamTable.lengths[staff], at);
        at += n;
    }
}
