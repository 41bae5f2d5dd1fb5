/*
 * Builds the extra events of a voice in the global track model, together with the items and boxes
 * that were gathered ahead of them. appendTrackEvent leads: it has the voice's record found or
 * added, copies the pending items, takes the tuplet position and only then empties the pending
 * list. A refusal therefore leaves both the pending items and the tuplet counter as they were. The
 * remaining functions are conversions that touch only what they are handed.
 */
#include "tracks/ScoreToTracks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

CTrackStaff* Slot(uint32_t track, uint32_t staff) { return trackStaffSlot(TrackModel, track, staff); }

// A copy in the model's own memory; null for nothing or when memory runs out.
template <typename T>
T* CopyOut(const T* data, std::size_t count)
{
    // Null stands for an empty source as well as for a failed allocation, so the caller has to
    // look at the source's size to tell them apart.
    if (count == 0) return nullptr;
    T* copy = static_cast<T*>(std::malloc(sizeof(T) * count));
    if (copy) std::memcpy(static_cast<void*>(copy), data, sizeof(T) * count);
    return copy;
}

} // namespace

int32_t TrackVoiceOf(uint8_t selectedVoices, int32_t scoreVoice)
{
    int32_t k = 0;
    // With mask 0b1010 and score voice 3, bits 0 to 2 add 0 + 1 + 0, so the track voice is 1.
    for (int32_t v = 0; v < std::clamp(scoreVoice, 0, 4); ++v) k += (selectedVoices >> v) & 1;
    return k;
}

void makeTrackBox(CTrackBox& box, const int32_t r[4], int32_t link, bool ordered)
{
    box.x0 = r[0];
    box.x1 = r[1];
    box.y0 = ordered ? std::min(r[2], r[3]) : r[2];
    box.y1 = ordered ? std::max(r[2], r[3]) : r[3];
    box.link = link;
    box.anchorX = r[0];
    box.spare = 0;
}

void WriteBarLineCode(int32_t* codes, int32_t barIndex, int32_t code)
{
    if (!codes || barIndex < 0 || barIndex >= kBarLineSlots) return;
    if (codes[barIndex] == 0 || codes[barIndex] == 48) codes[barIndex] = code;
}

void PendingItems::add(const uint8_t* bytes, std::size_t length, const CTrackBox* box)
{
    items.insert(items.end(), bytes, bytes + length);
    if (box && boxes.size() < kMaxPendingBoxes) boxes.push_back(*box);
}

void PendingItems::clear()
{
    items.clear();
    boxes.clear();
}

uint8_t TakeTupletPosition(TupletCounter& c)
{
    // Tested before first, so an event that uses up the whole tuplet gets 2 and not 0. The caller
    // lowers remaining beforehand, as nothing here does.
    if (c.inForce() && c.remaining <= 0) {
        c.reset();
        return 2;
    }
    if (c.first) {
        c.first = false;
        return 0;
    }
    return 1;
}

int32_t findOrAppendVoiceNote(uint32_t track, uint32_t staff, uint8_t voice, bool reuse)
{
    CTrackStaff* s = Slot(track, staff);
    if (!s) return -1;
    if (reuse && s->count > 0) {
        uint32_t found = 0;   // the first record when no later one has the voice
        bool blocked = false;
        // Searches backwards and stops at a record with main events, so an event is never put in
        // front of them. Record 0 is not looked at here, which also keeps the unsigned i from
        // wrapping; the test below checks it.
        for (uint32_t i = s->count - 1; i >= 1; --i) {
            if (s->notes[i].voice == voice) {
                found = i;
                break;
            }
            if (s->notes[i].mainEventCount > 0) {
                blocked = true;
                break;
            }
        }
        CTrackNote& n = s->notes[found];
        if (!blocked && n.voice == voice && n.mainEventCount <= 0 && n.extraEventCount >= 0 &&
            n.extraEventCount < static_cast<int32_t>(kMaxExtraEvents)) {
            n.staff = static_cast<uint8_t>(staff);
            n.voice = voice;
            return static_cast<int32_t>(found);
        }
    }
    if (!appendTrackNote(track, staff)) return -1;
    // Looked up again so that count and notes include the record just added.
    s = Slot(track, staff);
    CTrackNote& n = s->notes[s->count - 1];
    n.noteFlags = 0;
    n.mainEventCount = 0;
    n.extraEventCount = 0;
    n.staff = static_cast<uint8_t>(staff);
    n.voice = voice;
    return static_cast<int32_t>(s->count - 1);
}

CTrackEvent* appendTrackEvent(uint32_t track, uint32_t staff, uint8_t voice, const TrackEventValues& v,
                              TupletCounter& counter, PendingItems& pending, const uint8_t* extraItem,
                              const CTrackBox* box)
{
    const int32_t index = findOrAppendVoiceNote(track, staff, voice, true);
    if (index < 0) return nullptr;
    CTrackNote& n = Slot(track, staff)->notes[index];
    // Works on copies, so a failure further down takes nothing from pending.
    std::vector<uint8_t> items = pending.items;
    std::vector<CTrackBox> boxes = pending.boxes;
    if (extraItem) {
        items.insert(items.end(), extraItem, extraItem + 2);
        if (box) boxes.push_back(*box);
    }
    uint8_t* itemCopy = CopyOut(items.data(), items.size());
    CTrackBox* boxCopy = CopyOut(boxes.data(), boxes.size());
    if ((!items.empty() && !itemCopy) || (!boxes.empty() && !boxCopy)) {
        std::free(itemCopy);
        std::free(boxCopy);
        return nullptr;
    }
    n.b3 = -1.0f;
    n.mainEventCount = 0;
    CTrackEvent& e = n.extraEvents[n.extraEventCount];
    e = CTrackEvent{};
    e.durationExponent = v.durationExponent;
    e.dots = v.dots;
    e.barCount = v.barCount;
    e.barIndex = v.barIndex;
    e.stemByte = v.stemByte;
    // The ratio is read before TakeTupletPosition, which resets the counter to 1/1 on the
    // completing event; the other way round, a triplet's last event would lose its 3:2.
    e.tupletNormal = static_cast<uint8_t>(counter.normal);
    e.tupletActual = static_cast<uint8_t>(counter.actual);
    e.tupletUnitExponent = counter.unitExponent;
    e.tupletPosition = TakeTupletPosition(counter);
    e.displayFlags = v.displayFlags;
    e.items = itemCopy;
    e.itemsLength = static_cast<uint32_t>(items.size());
    e.boxes = boxCopy;
    e.boxCount = static_cast<uint32_t>(boxes.size());
    ++n.extraEventCount;
    pending.clear();
    return &e;
}
