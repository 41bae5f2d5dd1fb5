/*
 * Turns the item streams of a score's staves into tracks of the track model. convertScoreToTracks
 * measures a possible pickup, then sends each chosen row through Walk::row, which reads the stream
 * item by item and keeps a running position per voice. Notes and rests become model events, while
 * clefs, keys, signatures and tuplets mostly wait in pending until an event takes them along.
 * Before a group of simultaneous events and at bar lines, rests are written to bring lagging
 * voices level. The bar line codes are shared by all rows; the per-row state has to be set back
 * before each walk.
 */
#include "tracks/ScoreConversion.h"

#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/VoiceTiming.h"
#include "score/BarsAndSystems.h"
#include "score/PageData.h"
#include "score/PageMargins.h"
#include "tracks/EventPlacement.h"
#include "tracks/ScoreToTracks.h"
#include "tracks/TrackModel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Time is counted with 8 units for exponent 0 and doubles with each step, so exponent 5 is 256 and
// exponent 7 is 1024. Each dot adds half of what the one before added: exponent 5 with two dots
// gives 256 + 128 + 64 = 448. The clamp keeps the shift in range.
int32_t NominalLength(int32_t exponent, int32_t dots)
{
    const int32_t value = 8 << std::clamp(exponent, 0, 15);
    int32_t length = value;
    for (int32_t k = 1; k <= dots; ++k) length += value >> k;
    return length;
}

// The length of a row's first bar, when it is shorter than the bar of its time signature and
// a further bar follows (a pickup), 0 when the first bar is empty; -1 when the bar is a whole
// bar, holds a tuplet or a whole-bar rest, or the row has no second bar. barLength gives the
// length of a whole bar.
int32_t ShortFirstBarLength(const uint8_t* stream, int32_t end, int32_t numerator, int32_t exponent,
                            int32_t& barLength)
{
    // Each voice is summed by itself and the longest one is the bar's length: with a single event
    // of exponent 5 in a 4/4 bar, 256 stands against 1024.
    int32_t position[4] = {};
    bool events = false;
    int32_t bars = 0, first = 0;
    barLength = (numerator << std::clamp(exponent, 0, 7)) << 3;
    for (int32_t at = 0; stream && at < end;) {
        const uint8_t* item = stream + at;
        const int32_t length = StreamItemLengthWithin(stream, end, at);
        if (length <= 0) return -1;
        at += length;
        const int cls = item[0] & 7;
        if (cls == 0) {
            const int32_t kind = item[0] >> 3;
            if (kind == 2 && !events && bars == 0) continue;   // a start repeat before the music
            if (kind >= 9) {
                if (bars == 0) return -1;   // the first bar is not closed by a bar line
                continue;
            }
            // The first bar line only fixes the length; the answer waits for a second one, because
            // a short bar with nothing after it is no pickup.
            if (++bars == 1) {
                first = *std::max_element(position, position + 4);
                if (first >= barLength) return -1;
            } else {
                return first;
            }
        }
        if (bars > 0) continue;
        if (cls == 3 && length >= 2 && !(item[1] & 0x80)) {
            // A visible time signature inside the first bar replaces the bar length passed in,
            // also for the caller, who compares it between rows.
            barLength = ((item[0] >> 3) << std::clamp(item[1] & 7, 0, 7)) << 3;
        } else if (cls == 4 && length >= 5) {
            events = true;
            if (!((item[4] >> 2) & 1)) position[(item[4] >> 3) & 3] += NominalLength((item[1] >> 2) & 15, (item[1] >> 6) & 3);
        } else if (cls == 5 && length >= 2) {
            events = true;
            const int32_t e = (item[0] >> 4) & 7, dots = item[1] & 3;
            if ((item[0] & 8) || (e == 7 && dots == 0)) return -1;   // a rest of the whole bar
            position[(item[1] >> 6) & 3] += NominalLength(e, dots);
        } else if (cls == 6 && length >= 4 && ((item[0] >> 3) & 15) == 0 && (item[3] & 0x7F) > 0) {
            return -1;   // a tuplet: measured by its own rules in the walk
        }
    }
    return -1;
}

// The copy comes from malloc because attach later grows these same buffers with realloc. Null
// stands for empty data and for no memory alike, so callers set the count to 0 when they get null.
template <typename T>
T* CopyOut(const std::vector<T>& data)
{
    if (data.empty()) return nullptr;
    T* copy = static_cast<T*>(std::malloc(sizeof(T) * data.size()));
    if (copy) std::memcpy(static_cast<void*>(copy), data.data(), sizeof(T) * data.size());
    return copy;
}

// Where the pair of hidden time signatures waiting to be fitted lies.
struct PendingTimeSignature {
    bool exists = false;
    bool inPending = true;       // else in the event below
    int32_t note = -1, extra = -1;   // extra -1: the note's main event
    // Start of the pair's four bytes; it stays right when the pair moves from pending into a note,
    // because pending items are copied in first there.
    std::size_t offset = 0;
};

// The last event the run made, to which later texts are attached.
struct EventRef {
    bool exists = false;
    uint32_t track = 0, staff = 0;
    int32_t note = -1, extra = -1;   // extra -1: the note's main event
};

// One walker serves all rows of a run: streams, codes and the fit settings hold for the whole run,
// while the per-row fields are set anew by convertScoreToTracks or row. A new per-row field has to
// be added to that reset too.
struct Walk {
    EventRef current;
    const uint8_t* const* streams = nullptr;
    const int32_t* lengths = nullptr;
    const PageData* page = nullptr;
    int32_t* codes = nullptr;
    bool fitFlag = false, fitTimeSignatures = false, barMode = false;
    int32_t itemNumber = 0;

    // Per row.
    uint32_t track = 0, staff = 0;
    uint8_t mask = 0;
    TupletCounter counters[4];
    // position is where the voice's next event begins, before where its last one began; both count
    // from the start of the bar.
    int32_t position[4] = {}, before[4] = {};
    // Voice of the last note or rest; clefs and texts are placed by this voice's time.
    int32_t currentVoice = 0;
    // Values no item can produce, so the first clef and the first key count as a change.
    int32_t clef = -1, octave = -1, keyCount = 999, keySharps = -1;
    int32_t numerator = 4, exponent = 5;
    bool firstTimeSignature = true;
    int32_t barIndex = 0, barFirstIndex = 0;
    // Longest time reached by a voice in this bar, with whole-bar rests left out; the time
    // signature fit reads it.
    int32_t longest = 0;
    bool overfull = false, eventSeen = false, barLineSeen = false;
    int32_t barRestCount = 0;
    bool copyTimeSignatures = false;
    bool emptySystem = false;   // clefs and keys go with the rests of an empty system
    bool refused = false;
    PendingItems pending;
    PendingTimeSignature pendingTs;

    // Numerator 3 with exponent 4 gives 3 * 16 * 8 = 384 units, the sum of three notes of exponent
    // 4.
    int32_t barLength() const { return (numerator << std::clamp(exponent, 0, 7)) << 3; }
    bool selected(int32_t v) const { return (mask >> v) & 1; }
    uint8_t flags() const { return overfull ? 1 : 0; }

    const int32_t* rect(int32_t n) const
    {
        static const int32_t none[4] = {0, 0, 0, 0};
        return page && n >= 0 && n < PageRectangleCapacity ? page->rectangles[n] : none;
    }
    int32_t resolution() const { return page && page->resolution > 0 ? page->resolution : 300; }

    // A positive shift moves the box left, so that an inserted rest lies before the item it is
    // made for: at 300 pixels per inch, 0.25 moves it 75. The anchor follows the moved edge.
    CTrackBox boxFrom(int32_t n, int32_t link, bool ordered, double shiftInches = 0) const
    {
        CTrackBox b;
        makeTrackBox(b, rect(n), link, ordered);
        const int32_t shift = static_cast<int32_t>(resolution() * shiftInches);
        b.x0 -= shift;
        b.x1 -= shift;
        b.anchorX = b.x0;
        return b;
    }

    void keep(const uint8_t* item, int32_t length, const CTrackBox* box) { pending.add(item, length, box); }

    // Appends a text to the last event made; false when there is none (or no memory).
    bool attach(const uint8_t* item, int32_t length, const CTrackBox& box)
    {
        if (!current.exists) return false;
        CTrackStaff* s = trackStaffSlot(TrackModel, current.track, current.staff);
        if (!s || current.note < 0 || static_cast<uint32_t>(current.note) >= s->count) return false;
        CTrackNote& n = s->notes[current.note];
        CTrackEvent& e = current.extra < 0 ? n.mainEvents : n.extraEvents[current.extra];
        // Grown through a second pointer: if realloc fails, the event keeps its old bytes and the
        // caller gets false.
        uint8_t* items = static_cast<uint8_t*>(std::realloc(e.items, e.itemsLength + length));
        if (!items) return false;
        std::memcpy(items + e.itemsLength, item, length);
        e.items = items;
        e.itemsLength += length;
        // The bytes are already in, so a box that finds no memory is dropped and the text still
        // counts as attached.
        if (CTrackBox* boxes = static_cast<CTrackBox*>(std::realloc(e.boxes, sizeof(CTrackBox) * (e.boxCount + 1)))) {
            boxes[e.boxCount++] = box;
            e.boxes = boxes;
        }
        return true;
    }

    // A rest event of the voice; false when the model refused the record.
    bool rest(int32_t v, const CTrackEvent& shape, int32_t barCount, int32_t bar, uint8_t stem, uint8_t display,
              TupletCounter& counter, const uint8_t* item, const CTrackBox* box)
    {
        TrackEventValues values;
        values.durationExponent = shape.durationExponent;
        values.dots = shape.dots;
        values.barCount = barCount;
        values.barIndex = bar;
        values.stemByte = stem;
        values.displayFlags = display;
        // Noted before the call, because appendTrackEvent is handed pending and the later question
        // is whether this event took it.
        const bool tookPending = !pending.items.empty();
        CTrackEvent* e = appendTrackEvent(track, staff, static_cast<uint8_t>(TrackVoiceOf(mask, v)), values, counter,
                                          pending, item, box);
        if (!e) {
            refused = true;
            return false;
        }
        {
            const CTrackStaff* s = trackStaffSlot(TrackModel, track, staff);
            for (uint32_t i = s->count; i-- > 0;)
                if (&s->notes[i].extraEvents[0] <= e && e < &s->notes[i].extraEvents[kMaxExtraEvents]) {
                    current = EventRef{true, track, staff, static_cast<int32_t>(i),
                                       static_cast<int32_t>(e - s->notes[i].extraEvents)};
                    break;
                }
        }
        if (tookPending && pendingTs.exists && pendingTs.inPending) {
            const CTrackStaff* s = trackStaffSlot(TrackModel, track, staff);
            // The hidden pair left pending together with the other items, so its place is now this
            // event; without a match among the extra events, the last record's main event is
            // assumed.
            pendingTs.inPending = false;
            pendingTs.note = static_cast<int32_t>(s->count) - 1;
            for (uint32_t i = s->count; i-- > 0;)
                if (&s->notes[i].extraEvents[0] <= e && e < &s->notes[i].extraEvents[kMaxExtraEvents]) {
                    pendingTs.note = static_cast<int32_t>(i);
                    pendingTs.extra = static_cast<int32_t>(e - s->notes[i].extraEvents);
                }
        }
        return true;
    }

    // Writes rests for each active voice until it reaches its target. Voices the row leaves out
    // are moved along without records, so that their times stay comparable with the chosen ones.
    void fillVoiceGaps(const bool active[4], const int32_t targets[4], int32_t barCount, bool firstVisible,
                       uint8_t display, int32_t bar, const CTrackBox& box)
    {
        const int32_t L = barLength();
        // True when each chosen voice takes part and lies behind its target; with items pending,
        // standing exactly at the target counts too. Then the rests of the track's first voice may
        // get another stem byte than those of the other voices.
        bool allBehind = true;
        for (int v = 0; v < 4; ++v)
            if (selected(v) && (!active[v] || (pending.items.empty() ? position[v] >= targets[v] : position[v] > targets[v])))
                allBehind = false;
        for (int v = 0; v < 4 && !refused; ++v) {
            if (!active[v]) continue;
            const bool main = allBehind && selected(v) && TrackVoiceOf(mask, v) == 0;
            // A voice with nothing yet in a whole bar gets one rest over the full bar, or over
            // barCount bars, rather than a row of single ones. A pickup's target is shorter than
            // the bar, so there the voice goes on to the loop below.
            if (position[v] == 0 && targets[v] == L) {
                if (selected(v)) {
                    CTrackEvent shape{};
                    shape.durationExponent = 7;
                    TupletCounter plain;
                    if (!rest(v, shape, std::max(barCount, 1), bar, main ? 2 : 1, 0, plain, nullptr, nullptr)) return;
                }
                position[v] = L;
            }
            bool visible = firstVisible;
            // A voice already at the end of the bar still enters once when items are pending: they
            // need an event to hang on, and that rest adds no length.
            while (position[v] < targets[v] || (position[v] == targets[v] && targets[v] == L && !pending.items.empty())) {
                if (position[v] < targets[v] && targets[v] - position[v] < 8) {
                    // Less than the shortest value is left (a voice that stopped inside a tuplet
                    // counts its notes in whole units): no rest fits it, and a 128th written there
                    // would run the voice past its target.
                    position[v] = targets[v];
                    continue;
                }
                CTrackEvent shape{};
                int32_t length;
                if (position[v] < targets[v]) {
                    length = ChooseGapRest(shape, position[v], targets[v] - position[v], numerator, exponent);
                } else {
                    ChooseGapRest(shape, position[v], 8, numerator, exponent);
                    length = 0;
                    visible = false;
                }
                if (!selected(v)) {
                    // An unselected voice writes nothing, so it cannot take the pending items and
                    // would loop without moving.
                    if (length <= 0) break;   // nothing to carry the items
                } else {
                    const uint8_t stem = !main ? 1 : visible ? (v == 0 ? 0 : 1) : 2;
                    TupletCounter plain;
                    if (!rest(v, shape, 0, bar, stem, display, plain, nullptr, &box)) return;
                    if (length <= 0 && pending.items.empty()) break;
                }
                // Without this, a ChooseGapRest result of 0 would repeat forever.
                if (length <= 0 && position[v] < targets[v]) break;   // a gap no rest can cover
                position[v] += length;
            }
        }
    }

    // The events that begin together with the one at `from`, and the rests that bring the
    // voices behind them up to their common time.
    void fillGapsBeforeEvent(const uint8_t* stream, int32_t from, int32_t end, const CTrackBox& box)
    {
        int32_t notes[4] = {}, rests[4] = {};
        bool inGroup[4] = {};
        int32_t at = from;
        bool first = true;
        while (at < end) {
            const uint8_t* item = stream + at;
            const int32_t length = StreamItemLengthWithin(stream, end, at);
            if (length <= 0) break;
            const int cls = item[0] & 7;
            if (cls == 0) break;
            if (cls == 4 && length >= 5) {
                // After the first event, one without the joined bit begins later and ends the
                // group.
                if (!first && !(item[1] & 1)) break;
                const int v = (item[4] >> 3) & 3;
                notes[v] = std::max(notes[v], NominalLength((item[1] >> 2) & 15, (item[1] >> 6) & 3));
                inGroup[v] = true;
            } else if (cls == 5 && length >= 2) {
                if (item[0] & 8) break;   // a multi-bar rest
                if (!first && !(item[0] & 0x80)) break;
                const int v = (item[1] >> 6) & 3;
                rests[v] = std::max(rests[v], NominalLength((item[0] >> 4) & 7, item[1] & 3));
                inGroup[v] = true;
            }
            first = false;
            at += length;
        }
        int32_t targets[4];
        // AlignVoiceTimes works on a copy, since fillVoiceGaps still needs the voices' true
        // positions to see how far each is behind.
        std::copy(position, position + 4, targets);
        VoiceActivity activity;
        std::copy(inGroup, inGroup + 4, activity.active);
        AlignVoiceTimes(activity, targets, notes, rests, nullptr);
        fillVoiceGaps(inGroup, targets, 1, false, flags(), barIndex, box);
    }

    // Advances the voice by an event of nominal length x under its tuplet.
    void advance(int v, int32_t x, bool raisesLongest)
    {
        TupletCounter& c = counters[v];
        before[v] = position[v];
        // Under a tuplet the nominal length shrinks by normal / actual, in integer division: three
        // events of 128 in the time of two reach 85, then 170. The last one matches what remains
        // and jumps to the stored end, 256, where adding 85 again would stop at 255.
        if (c.inForce() && c.end != 0 && x == c.remaining)
            position[v] = c.end;
        else
            position[v] += c.actual > 0 ? x * c.normal / c.actual : x;
        if (c.inForce()) c.remaining -= x;
        // With fitFlag the signature is fitted when the bar closes, so a voice past the old length
        // is not marked.
        if (position[v] > barLength() && !fitFlag) overfull = true;
        if (raisesLongest) longest = std::max(longest, position[v]);
    }

    // Queues two hidden copies of the signature, two bytes each, and remembers where they start.
    // barLine may later rewrite them with the length the bar turned out to have. Their boxes are
    // one unit wide and lie side by side just right of the item's box: with its right edge at 200,
    // they span 201 to 202 and 202 to 203.
    void hiddenTimeSignaturePair(int32_t rectNumber, int32_t num, int32_t exp)
    {
        const uint8_t pair[2] = {static_cast<uint8_t>(num << 3 | 3), static_cast<uint8_t>((exp & 7) | 0x80)};
        pendingTs = PendingTimeSignature{true, true, -1, -1, pending.items.size()};
        for (int k = 1; k <= 2; ++k) {
            CTrackBox b;
            makeTrackBox(b, rect(rectNumber), -1, false);
            const int32_t right = b.x1;
            b.x0 = right + k;
            b.x1 = right + k + 1;
            b.anchorX = b.x0;
            keep(pair, 2, &b);
        }
    }

    // Finds the pair's four bytes, still pending or already inside an event. The pointer holds
    // only until pending or that event's buffer grows. Null means the remembered place does not
    // have four bytes.
    uint8_t* pendingTsBytes(std::size_t& available)
    {
        available = 0;
        if (pendingTs.inPending) {
            if (pendingTs.offset + 4 > pending.items.size()) return nullptr;
            available = 4;
            return pending.items.data() + pendingTs.offset;
        }
        CTrackStaff* s = trackStaffSlot(TrackModel, track, staff);
        if (!s || pendingTs.note < 0 || static_cast<uint32_t>(pendingTs.note) >= s->count) return nullptr;
        CTrackNote& n = s->notes[pendingTs.note];
        CTrackEvent& e = pendingTs.extra < 0 ? n.mainEvents : n.extraEvents[pendingTs.extra];
        if (!e.items || pendingTs.offset + 4 > e.itemsLength) return nullptr;
        available = 4;
        return e.items + pendingTs.offset;
    }

    void note(const uint8_t* stream, int32_t at, int32_t end, const uint8_t* item, int32_t length)
    {
        const int v = (item[4] >> 3) & 3;
        const int32_t heads = item[0] >> 3;
        const int32_t e = (item[1] >> 2) & 15, dots = (item[1] >> 6) & 3;
        const bool withPrevious = item[1] & 1, small = (item[4] >> 2) & 1;
        // Only the event that opens a simultaneous group fills the gaps; the joined ones after it
        // were counted in that look-ahead.
        if (!withPrevious) fillGapsBeforeEvent(stream, at, end, boxFrom(itemNumber, position[v], false, 0.25));
        if (refused) return;
        currentVoice = v;
        eventSeen = true;
        emptySystem = false;
        const int32_t start = position[v];
        // Small notes take no time: position stays, and before is set to it so that texts coming
        // next are placed there.
        if (!small) advance(v, NominalLength(e, dots), true);
        else before[v] = position[v];
        TupletCounter& c = counters[v];
        if (selected(v)) {
            const uint8_t tv = static_cast<uint8_t>(TrackVoiceOf(mask, v));
            // The ratio as the note stands under it: taking the position ends a completed tuplet.
            const uint8_t normal = static_cast<uint8_t>(c.inForce() ? c.normal : 1);
            const uint8_t actual = static_cast<uint8_t>(c.inForce() ? c.actual : 1);
            const uint8_t unitExponent = c.unitExponent;
            const uint8_t tupletPosition = TakeTupletPosition(c);
            int32_t firstHead = -1;
            // Each note head becomes a record of its own, and a note without heads still gets one.
            for (int32_t h = 0; h < std::max(heads, int32_t{1}); ++h) {
                const int32_t index = findOrAppendVoiceNote(track, staff, tv, false);
                if (index < 0) {
                    refused = true;
                    return;
                }
                CTrackStaff* s = trackStaffSlot(TrackModel, track, staff);
                CTrackNote& n = s->notes[index];
                if (small) n.noteFlags |= 1u << 16;
                if (h == 0) {
                    firstHead = index;
                    n.b3 = -1.0f;
                } else {
                    // The heads of a chord are tied by the first one's record number: for records
                    // 10, 11 and 12 all three hold 10 in b3, and the later two have
                    // extraEventCount -1. A single note keeps -1 in b3.
                    s->notes[firstHead].b3 = static_cast<float>(firstHead);
                    n.b3 = static_cast<float>(firstHead);
                    n.extraEventCount = -1;
                }
                n.mainEventCount = 1;
                n.pitchEntryCount = 1;
                CTrackEvent& m = n.mainEvents;
                m.durationExponent = static_cast<uint8_t>(e);
                m.dots = static_cast<uint8_t>(dots);
                m.barIndex = barIndex;
                m.displayFlags = flags();
                m.tupletNormal = normal;
                m.tupletActual = actual;
                m.tupletPosition = tupletPosition;
                m.tupletUnitExponent = unitExponent;
                std::vector<uint8_t> items;
                std::vector<CTrackBox> boxes;
                if (h == 0) {
                    // Only the first head carries the pending items, placed before the note's own
                    // bytes so that pendingTs.offset stays valid. Later heads hold just their one
                    // head byte.
                    items = pending.items;
                    boxes = pending.boxes;
                    items.insert(items.end(), item, item + std::min<int32_t>(6, length));
                    boxes.push_back(boxFrom(itemNumber, start, false));
                    if (pendingTs.exists && pendingTs.inPending) {
                        pendingTs.inPending = false;
                        pendingTs.note = index;
                        pendingTs.extra = -1;
                    }
                    pending.clear();
                } else if (5 + h < length) {
                    items.push_back(item[5 + h]);
                }
                m.items = CopyOut(items);
                m.itemsLength = m.items ? static_cast<uint32_t>(items.size()) : 0;
                m.boxes = CopyOut(boxes);
                m.boxCount = m.boxes ? static_cast<uint32_t>(boxes.size()) : 0;
                current = EventRef{true, track, staff, index, -1};
            }
        }
        // The tuplet ends once its nominal length is used up, in voices left out as well, because
        // their time also runs on.
        if (c.inForce() && c.remaining <= 0) c.reset();
    }

    void restItem(const uint8_t* stream, int32_t at, int32_t end, const uint8_t* item)
    {
        const int v = (item[1] >> 6) & 3;
        const bool multi = item[0] & 8;
        CTrackEvent shape{};
        int32_t barCount = 0;
        int32_t length;
        bool wholeBars = false;
        int32_t eventBar = barIndex;
        if (multi) {
            // The bar count is split, low four bits in the first byte and six more in the second:
            // 4 and 1 give 1 * 16 + 4 = 20.
            const int32_t n = ((item[1] & 0x3F) << 4) | (item[0] >> 4);
            if (n >= 2) {
                // The codes of the bars passed over are filled in here, since no bar line item
                // comes for them. A rest of 4 bars at bar 5 sets slots 5 to 7 and moves barIndex
                // to 8, whose code the following bar line writes; the event itself stays at bar 5.
                for (int32_t k = 0; k < n - 1; ++k) {
                    const int32_t slot = barIndex + k;
                    if (slot >= 0 && slot < kBarLineSlots) codes[slot] = 48;
                }
                eventBar = barIndex;
                barIndex += n - 1;
            }
            barFirstIndex = eventBar;
            barCount = std::max(n, int32_t{1});
            length = barLength();
            wholeBars = true;
        } else {
            shape.durationExponent = (item[0] >> 4) & 7;
            shape.dots = item[1] & 3;
            // A whole rest in a bar of 1024 units is stored as a rest of one bar; in other bars it
            // is measured by its own length.
            if (shape.durationExponent == 7 && shape.dots == 0 && barLength() == 1024) {
                barCount = 1;
                length = barLength();
                wholeBars = true;
            } else {
                length = NominalLength(shape.durationExponent, shape.dots);
                if (!(item[0] & 0x80)) fillGapsBeforeEvent(stream, at, end, boxFrom(itemNumber, position[v], false, 0.25));
                if (refused) return;
            }
        }
        if (wholeBars) barRestCount = barCount;
        emptySystem = false;
        currentVoice = v;
        eventSeen = true;
        // Whole-bar rests do not raise longest, as they say nothing about how much music the bar
        // holds.
        advance(v, length, !wholeBars);
        if (selected(v)) {
            const CTrackBox box = boxFrom(itemNumber, wholeBars ? -1 : before[v], false);
            const uint8_t stem = (item[1] & 0x20) && !multi ? 2 : 0;
            rest(v, shape, barCount, eventBar, stem, flags(), counters[v], item, &box);
        }
        if (counters[v].inForce() && counters[v].remaining <= 0) counters[v].reset();
    }

    // Closes the running bar: codes its line, fits a waiting time signature, writes the rests that
    // fill the voices, then clears the per-bar state. The order matters, because the fit changes
    // barLength() and the rests are measured by it. Breaks come through here too, but skip the fit
    // and the rests.
    void barLine(const uint8_t* item)
    {
        int32_t kind = item[0] >> 3;
        bool merged = false;
        // A start repeat that opens a system belongs to the bar line before it, so the count steps
        // back and the two are joined. If bar 7 was closed with 51 or 52, its slot becomes 52,
        // otherwise 50, and barIndex ends at 8 again.
        if (kind == 2 && !barLineSeen && !eventSeen) {
            if (barIndex > 0) {
                --barIndex;
                const int32_t old = barIndex < kBarLineSlots ? codes[barIndex] : 0;
                if (barIndex < kBarLineSlots) codes[barIndex] = 0;
                kind = old == 51 || old == 52 ? 4 : 2;
            }
            merged = true;
        }
        if (kind <= 9) WriteBarLineCode(codes, barIndex, 48 + kind);
        if (kind != 9 && kind != 16 && kind != 17 && kind != 18) {
            if (pendingTs.exists) {
                // fitFlag fits whatever the bar holds; fitTimeSignatures only a bar that came out
                // short. A pair whose bar does not qualify stays waiting for a later one.
                if (fitFlag || (fitTimeSignatures && longest < barLength())) {
                    std::size_t available;
                    if (uint8_t* pair = pendingTsBytes(available)) {
                        int32_t d = 7;
                        // Takes the finest unit whose count fits the five bits of the numerator. A
                        // bar of 768 gives 96, 48, then 24 at k = 2, so N is 24 and (24 << 2) << 3
                        // is 768 again.
                        for (int32_t k = 0; k <= 6; ++k)
                            if ((longest >> (3 + k)) < 32) {
                                d = k;
                                break;
                            }
                        const int32_t N = std::min(longest >> (3 + d), int32_t{31});
                        pair[0] = static_cast<uint8_t>(N << 3 | 3);
                        // The first of the pair keeps the 0x80 bit that marks a signature as
                        // hidden; the second loses it.
                        pair[1] = static_cast<uint8_t>(d | 0xC0);
                        pair[2] = static_cast<uint8_t>(N << 3 | 3);
                        pair[3] = static_cast<uint8_t>(d | 0x08);
                        // The walk goes on in the fitted signature, so the rests below fill this
                        // bar only up to its new length.
                        numerator = N;
                        exponent = d;
                        fitted = true;
                    }
                    pendingTs = PendingTimeSignature{};
                }
            }
            const CTrackBox box = boxFrom(itemNumber, -1, false, 0.0625);
            // Items read after the bar's last event have none left to join, so they go with a
            // short rest at the end, which does not move the voice.
            if (!pending.items.empty())
                for (int v = 0; v < 4 && !refused; ++v) {
                    if (!selected(v)) continue;
                    CTrackEvent shape{};
                    ChooseGapRest(shape, position[v], 8, numerator, exponent);
                    TupletCounter plain;
                    rest(v, shape, 0, barIndex, 1, flags(), plain, nullptr, &box);
                }
            if (!barMode && !merged) {
                const bool all[4] = {true, true, true, true};
                // A pickup in the first bar is filled only to the pickup's length, which is the
                // same for all rows.
                const int32_t L = pickupLength > 0 && barIndex == 0 ? pickupLength : barLength();
                const int32_t targets[4] = {L, L, L, L};
                fillVoiceGaps(all, targets, barRestCount, true, 0, barRestCount > 0 ? barFirstIndex : barIndex, box);
            }
            overfull = false;
        }
        std::fill(position, position + 4, 0);
        std::fill(before, before + 4, 0);
        longest = 0;
        currentVoice = 0;
        eventSeen = false;
        barRestCount = 0;
        if (kind <= 9) {
            ++barIndex;
            barLineSeen = true;
        } else {
            // Forgotten after a break, so that a start repeat at the head of the next system is
            // recognised and a system without a bar line can be told.
            barLineSeen = false;
        }
        barFirstIndex = barIndex;
    }

    bool fitted = false;
    int32_t stave = 0;
    // The length of the score's opening pickup bar, 0 without one: the voices are brought up
    // to it, not to a whole bar.
    int32_t pickupLength = 0;

    // A system in which this staff has nothing: its bars are counted on a staff that has content
    // there, and every chosen voice rests through them.
    void emptyStaffSystem(int32_t at)
    {
        int32_t n = 0;
        int otherStaff = 0;
        int32_t from = 0;
        if (streams && lengths &&
            FindSystemOnOtherStaff(page, stave, at, &otherStaff, &from, nullptr, const_cast<uint8_t* const*>(streams), lengths) &&
            otherStaff >= 0 && streams[otherStaff]) {
            const uint8_t* other = streams[otherStaff];
            const int32_t end = lengths[otherStaff];
            bool anything = false;
            for (int32_t pos = std::max(from, int32_t{0}); pos < end;) {
                const int32_t length = StreamItemLengthWithin(other, end, pos);
                if (length <= 0) break;
                const uint8_t b = other[pos];
                if (b == 0x80) break;
                const int cls = b & 7;
                if (cls == 4 || cls == 5) anything = true;
                if (cls == 0 && !(b & 0x80)) {
                    int32_t kind = b >> 3;
                    // The same joining as in barLine, but the count is restored at once and the
                    // line adds nothing to n.
                    if (kind == 2 && !anything) {
                        // A start repeat at the system's start belongs to the bar line before.
                        if (barIndex > 0) {
                            --barIndex;
                            const int32_t old = barIndex < kBarLineSlots ? codes[barIndex] : 0;
                            if (barIndex < kBarLineSlots) codes[barIndex] = 0;
                            WriteBarLineCode(codes, barIndex, old == 51 || old == 52 ? 52 : 50);
                            ++barIndex;
                        }
                    } else {
                        if (kind <= 9) {
                            WriteBarLineCode(codes, barIndex, 48 + kind);
                            ++barIndex;
                        }
                        ++n;
                    }
                    anything = true;
                }
                pos += length;
            }
        }
        const CTrackBox box = boxFrom(itemNumber, -1, false, 0.25);
        for (int v = 0; v < 4 && !refused; ++v) {
            if (!selected(v)) continue;
            CTrackEvent shape{};
            shape.durationExponent = 7;
            TupletCounter plain;
            // barIndex has already moved past the counted bars: from bar 8 with four bar lines it
            // stands at 12, and the rest begins at 12 - 4 = 8.
            rest(v, shape, n, barIndex - n, TrackVoiceOf(mask, v) == 0 ? 2 : 1, flags(), plain, nullptr, &box);
        }
        // Lets the clefs and keys that follow join these rests instead of waiting for the next
        // event; the next note or rest item ends it.
        emptySystem = true;
    }

    // Looks ahead once for a time signature, then hands the items to their handlers in stream
    // order. A record the model refuses or an item without a valid length ends the row.
    void row(const uint8_t* stream, int32_t end)
    {
        // A visible time signature before the first event decides whether the row gets copies of
        // its own or a pair built from the given one.
        bool visibleFirst = false;
        for (int32_t at = 0; at < end;) {
            const uint8_t* item = stream + at;
            const int32_t length = StreamItemLengthWithin(stream, end, at);
            if (length <= 0) break;
            const int cls = item[0] & 7;
            if (cls == 0 || cls == 4 || cls == 5) break;
            if (cls == 3 && length >= 2 && !(item[1] & 0x80)) {
                visibleFirst = true;
                break;
            }
            at += length;
        }
        const bool fitting = fitFlag || fitTimeSignatures;
        if (!visibleFirst && fitting) hiddenTimeSignaturePair(itemNumber, numerator, exponent);
        copyTimeSignatures = visibleFirst && fitting;

        for (int32_t at = 0; at < end && !refused;) {
            const uint8_t* item = stream + at;
            const int32_t length = StreamItemLengthWithin(stream, end, at);
            if (length <= 0) break;   // a damaged item ends the row
            const int cls = item[0] & 7;
            const int v = currentVoice;
            switch (cls) {
            case 0:
                // Empty only when neither a bar line nor a note or rest came in the system: a read
                // page's last system often ends without a bar line of its own.
                if (item[0] == 0x80 && !barLineSeen && !eventSeen) emptyStaffSystem(at);
                barLine(item);
                break;
            case 1:
                if (length >= 2) {
                    const int32_t code = (item[0] >> 3) & 15, oct = item[1] & 7;
                    // A clef equal to the one in force is dropped, such as one repeated at the
                    // start of a system.
                    if (code != clef || oct != octave) {
                        clef = code;
                        octave = oct;
                        const CTrackBox b = boxFrom(itemNumber, position[v] == 0 ? -1 : position[v] | 0x60000000, false);
                        // In an empty system the clef goes into the rest just written; if that
                        // fails, or elsewhere, it waits for the next event.
                        if (!emptySystem || !attach(item, length, b)) keep(item, length, &b);
                    }
                }
                break;
            case 2:
                if (!(item[0] & 0x80)) {
                    const int32_t count = (item[0] >> 4) & 7, sharps = (item[0] >> 3) & 1;
                    if (count != keyCount || sharps != keySharps) {
                        keyCount = count;
                        keySharps = sharps;
                        const CTrackBox b = boxFrom(itemNumber, -1, false);
                        if (!emptySystem || !attach(item, length, b)) keep(item, length, &b);
                    }
                }
                break;
            case 3:
                if (length >= 2) {
                    const bool hidden = item[1] & 0x80;
                    if (hidden && !fitFlag) break;
                    const int32_t num = item[0] >> 3, exp = item[1] & 7;
                    if (!hidden) {
                        const bool same = num == numerator && exp == exponent;
                        numerator = num;
                        exponent = exp;
                        // The first visible one is kept even when it equals the starting value, or
                        // a score that opens in the default 4/4 would lose its signature.
                        if (!firstTimeSignature && same) break;
                        firstTimeSignature = false;
                    }
                    const CTrackBox b = boxFrom(itemNumber, -1, false);
                    keep(item, length, &b);
                    if (copyTimeSignatures) hiddenTimeSignaturePair(itemNumber, num, exp);
                }
                break;
            case 4:
                if (length >= 6) note(stream, at, end, item, length);
                break;
            case 5:
                if (length >= 2) restItem(stream, at, end, item);
                break;
            case 6:
                if (length >= 3) {
                    const int32_t kind = (item[0] >> 3) & 15;
                    const int sv = (item[2] >> 6) & 3;
                    const int32_t link = position[sv] | 0x40000000;
                    if (kind == 0 && length >= 5) {
                        const int32_t span = (item[2] & 0x3F) * 256 + item[1] * 8;
                        const int32_t unit = item[4] * 8 + 8;
                        const int32_t count = item[3] & 0x7F;
                        if (count > 0) {   // a tuplet of no notes is passed over
                            TupletCounter& c = counters[sv];
                            // For three notes in the time of two with unit 128, a span of 256
                            // gives normal 2, actual 3, remaining 384 and an end 256 past the
                            // voice's position.
                            c.normal = span / unit;
                            c.actual = count;
                            c.remaining = unit * count;
                            c.end = position[sv] + span;
                            c.unitExponent = 0;
                            while ((8 << c.unitExponent) < unit && c.unitExponent < 15) ++c.unitExponent;
                            c.first = true;
                        }
                        const CTrackBox b = boxFrom(itemNumber, link, false);
                        keep(item, length, &b);
                    } else if (kind == 1 || kind == 2) {
                        const CTrackBox b = boxFrom(itemNumber, link, false);
                        keep(item, length, &b);
                    } else if (kind == 10 || kind == 12) {
                        CTrackBox b = boxFrom(itemNumber, link, true);
                        // Centres the box 25 units from its former y0: a height of 10 adds 20 to
                        // both edges, a height of 60 takes 5 away.
                        const int32_t move = 25 - (b.y1 - b.y0) / 2;
                        b.y0 += move;
                        b.y1 += move;
                        keep(item, length, &b);
                    }
                }
                break;
            case 7: {
                const int32_t kind = item[0] >> 3;
                // Texts point at the start of the last event, not at the running position behind
                // it.
                const CTrackBox b = boxFrom(itemNumber, before[v] | 0x40000000, false);
                // These kinds wait for the next event; those below join the last one made and wait
                // only if that fails. A kind in neither list is dropped.
                if (kind == 15 || kind == 18 || kind == 19) {
                    keep(item, length, &b);
                } else if (kind == 0 || kind == 1 || kind == 4 || kind == 9 || kind == 10 || kind == 12 ||
                           kind == 14 || kind == 21 || kind == 22 || kind == 23) {
                    if (!attach(item, length, b)) keep(item, length, &b);
                }
                break;
            }
            default:
                break;
            }
            // The page keeps a rectangle for every item but the breaks (system, page, end of
            // stream): counted, a break gave every later item its next item's rectangle.
            if (!(cls == 0 && item[0] >= 0x80))
                ++itemNumber;
            at += length;
        }
    }
};

// The margins the source page's staves leave, where the page shows them. The staves' box is in
// the page's pixels (the standard margins already in tenths of a millimetre); the page setup of the
// layout takes tenths. The staff table of a shown page holds the staves with the page offset
// added, while the page's music and its texts lie the offset the other way: measured without
// taking it off twice, a page moved down to its margin kept a top margin above its title, and the
// title came back over the first line of music.
void SaveSourceMargins(SavedScoreSource& saved, const PageData* page, bool standardMargins)
{
    saved.top = saved.left = saved.bottom = saved.right = 0;
    if (!page || (!standardMargins && page->resolution <= 0))
        return;
    int32_t box[4];
    MeasureScoreContent(*page, box, standardMargins);
    if (box[0] > box[2] || box[1] > box[3])
        return;   // no staves: the layout's own margins
    const int32_t dx = standardMargins ? 0 : 2 * page->pageOffsetX, dy = standardMargins ? 0 : 2 * page->pageOffsetY;
    const auto tenths = [&](int32_t v) {
        // 300 pixels at a resolution of 300 are one inch, 254 tenths; the product is taken in 64
        // bits so that it cannot overflow.
        return standardMargins ? v : static_cast<int32_t>(int64_t(v) * 254 / page->resolution);
    };
    saved.top = std::max(0, tenths(box[0] - dy));
    saved.left = std::max(0, tenths(box[1] - dx));
    saved.bottom = std::max(0, page->pageHeight - tenths(box[2] - dy));
    saved.right = std::max(0, page->pageWidth - tenths(box[3] - dx));
}

} // namespace

// Makes one track per chosen row or, with oneTrack, a single track whose staves are the first two
// rows. The result tells whether each row walked had a time signature pair fitted, so a run
// without fitting returns false though its tracks are made; a track that could not be added also
// gives false. barIndex returns the index reached by the last row walked.
bool convertScoreToTracks(uint8_t* const* streams, const int32_t* streamLengths, const RescoreRow* rows,
                          int32_t rowCount, int32_t* barLineCodes, int32_t& barIndex, SavedScoreSource* savedSource,
                          const PageData* pageData, bool oneTrack, int32_t timeSigNumerator, int32_t timeSigExponent,
                          bool fitTimeSignatures, bool fitFlag, bool barMode)
{
    if (savedSource) {
        savedSource->firstStream.clear();
        if (streams && streamLengths && streams[0] && streamLengths[0] > 0)
            savedSource->firstStream.assign(streams[0], streams[0] + streamLengths[0]);
        savedSource->pageWidth = pageData ? pageData->pageWidth : 0;
        savedSource->pageHeight = pageData ? pageData->pageHeight : 0;
        SaveSourceMargins(*savedSource, pageData, barMode);
    }
    rowCount = std::clamp(rowCount, int32_t{0}, int32_t{RescoreRowCapacity});
    int32_t sharedTrack = -1;
    if (oneTrack) {
        sharedTrack = XHAddTrack(TrackModel.trackCount, static_cast<uint8_t>(std::clamp(rowCount, 1, 2)), true, false, -1);
        if (rowCount == 0) return true;
        if (sharedTrack < 0) return false;
    }
    Walk walk;
    walk.streams = streams;
    walk.lengths = streamLengths;
    walk.page = pageData;
    std::vector<int32_t> ownCodes;
    if (!barLineCodes) {   // a caller that keeps no codes
        ownCodes.assign(kBarLineSlots, 0);
        barLineCodes = ownCodes.data();
    }
    walk.codes = barLineCodes;
    walk.fitFlag = fitFlag;
    walk.fitTimeSignatures = fitTimeSignatures;
    walk.barMode = barMode;
    // A first bar shorter than its time signature in every row is the score's pickup. Filled to
    // a whole bar, a pickup of one sixteenth came out as a 2/4 bar of a sixteenth and three rests.
    if (!barMode && !oneTrack && streams) {
        // A pickup of -1 means none: one row without a short first bar, or with another bar length
        // than the row before, is enough. Otherwise the longest row counts, so rows of 256 and 0
        // units give 256.
        int32_t pickup = 0, whole = -1;
        for (int32_t r = 0; r < rowCount && pickup >= 0; ++r) {
            const RescoreRow& row = rows[r];
            if (row.chosenVoices == 0) continue;
            const uint8_t* stream = row.stave >= 0 ? streams[row.stave] : nullptr;
            int32_t bar = 0;
            const int32_t length = ShortFirstBarLength(stream, stream && streamLengths ? streamLengths[row.stave] : 0,
                                                       timeSigNumerator > 0 ? timeSigNumerator : 4,
                                                       timeSigNumerator > 0 ? timeSigExponent : 5, bar);
            if (length < 0 || (whole >= 0 && bar != whole)) pickup = -1;
            else pickup = std::max(pickup, length);
            whole = bar;
        }
        walk.pickupLength = std::max(pickup, int32_t{0});
    }
    bool allFitted = true;
    for (int32_t r = 0; r < rowCount; ++r) {
        const RescoreRow& row = rows[r];
        if (row.chosenVoices == 0) continue;
        if (oneTrack && r >= 2) break;   // a track has two staves
        int32_t track = sharedTrack;
        if (!oneTrack) {
            track = XHAddTrack(TrackModel.trackCount, 1, true, false, -1);
            if (track < 0) return false;
        }
        Walk& w = walk;
        w.track = static_cast<uint32_t>(track);
        w.staff = oneTrack ? static_cast<uint32_t>(r) : 0;
        w.mask = row.chosenVoices & 15;
        // The same walker comes from the row before with its times, signature and waiting items,
        // so these are set back here.
        for (TupletCounter& c : w.counters) c.reset();
        std::fill(w.position, w.position + 4, 0);
        std::fill(w.before, w.before + 4, 0);
        w.currentVoice = 0;
        w.clef = -1;
        w.octave = -1;
        w.keyCount = 999;
        w.keySharps = -1;
        // A numerator of 0 or less counts as none given and means 4/4.
        w.numerator = timeSigNumerator > 0 ? timeSigNumerator : 4;
        w.exponent = timeSigNumerator > 0 ? timeSigExponent : 5;
        w.firstTimeSignature = true;
        w.barIndex = 0;
        w.barFirstIndex = 0;
        w.longest = 0;
        w.overfull = w.eventSeen = w.barLineSeen = false;
        w.barRestCount = 0;
        w.refused = false;
        w.fitted = false;
        w.pending.clear();
        w.pendingTs = PendingTimeSignature{};
        const int32_t stave = row.stave;
        w.stave = stave;
        w.emptySystem = false;
        const uint8_t* stream = streams && stave >= 0 ? streams[stave] : nullptr;
        const int32_t length = stream && streamLengths ? streamLengths[stave] : 0;
        if (stream && length > 0) w.row(stream, length);
        barIndex = w.barIndex;
        if (!w.fitted) allFitted = false;
    }
    return rowCount == 0 || allFitted;
}
