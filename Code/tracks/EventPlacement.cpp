/*
 * Places one event of a voice at a time and supplies the lengths, widths and pitch steps this
 * needs. Placing a note or rest reserves its clearance above and below the staff, moves the
 * voice's cursor to the right and, when emitting, appends records with marks and curves. Pieces of
 * a split note, ties and slurs meet through indices kept in the records and the voice cursor, so
 * the events of a voice have to be placed in time order, and its slur slots advanced after the
 * event is placed. Lengths are integers with 1024 to the whole note, positions are millimetres
 * until PageX converts them.
 */
#include "tracks/EventPlacement.h"

#include "reading/interpretation/StaveStreamItems.h"
#include "tracks/ColumnSets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Exponents above this name no note value; a shift by them would be undefined.
constexpr int32_t kLargestExponent = 20;

// Exponent 0 is the shortest value, length 8, and each step doubles it: 5 is a quarter (256), 7 a
// whole note (1024), 8 a double whole (2048).
int32_t Nominal(int32_t exponent) { return 8 << std::clamp(exponent, 0, kLargestExponent); }

// The test on tupletActual also protects the division in EventLength. Equal numbers, such as 1:1,
// mean no tuplet.
bool HasTuplet(const CTrackEvent& e) { return e.tupletNormal != e.tupletActual && e.tupletActual != 0; }

// Picks one rest for a gap in a bar of binary division and returns its length, so a caller can
// step on by that much and ask again. p is the position the binary grid is counted from.
int32_t Simple(CTrackEvent& rest, int32_t p, int32_t gap)
{
    // The lowest set bit of p is the finest grid line the position sits on, and a rest of that
    // length brings it to a coarser one. At p = 384 (256 + 128) with a gap of 640 this gives 128,
    // an eighth, and the next rest starts at 512.
    for (int32_t d = 0; d <= 8 && (8 << d) <= gap; ++d)
        if (p & (8 << d)) {
            rest.durationExponent = static_cast<uint8_t>(d);
            return 8 << d;
        }
    // No such bit fits in the gap, as at p = 0, so the longest undotted value that fits is taken:
    // a gap of 600 gives 512. The limit of 8 keeps the exponent within kStemSpaces and kRestCodes.
    int32_t d = 0;
    while (d < 8 && (8 << (d + 1)) <= gap) ++d;
    rest.durationExponent = static_cast<uint8_t>(d);
    return 8 << d;
}

// The same choice where beats group in threes. beatExponent is the value of one beat, for example
// 4 (128) when the denominator is 8.
int32_t Compound(CTrackEvent& rest, int32_t p, int32_t gap, int32_t beatExponent)
{
    const int32_t beat = 8 << beatExponent;
    // Finer values up to the beat complete pairs, but the beat itself completes a group of three.
    // With a beat of 128, position 128 is beat 1 of its group, 1 % 3 is not 0, and one beat of
    // rest is given; the same happens at 256.
    for (int32_t i = 0; i <= beatExponent && (8 << i) <= gap; ++i) {
        const int32_t modulus = (8 << i) == beat ? 3 : 2;
        if ((p >> (i + 3)) % modulus != 0) {
            rest.durationExponent = static_cast<uint8_t>(i);
            return 8 << i;
        }
    }
    // On a group's start with a whole group free, one dotted rest covers three beats: the next
    // exponent is two beats and its dot the third. With a beat of 128, position 384 and gap 384
    // give a dotted quarter.
    if (gap >= 3 * beat && (p >> (beatExponent + 3)) % 3 == 0) {
        rest.durationExponent = static_cast<uint8_t>(beatExponent + 1);
        rest.dots = 1;
        return 3 * beat;
    }
    // At a group's start with less than a group free, the rest is never longer than a beat, so a
    // gap of 256 with a beat of 128 is filled by two eighths and not by a quarter.
    int32_t d = 0;
    while (d < beatExponent && (8 << (d + 1)) <= gap) ++d;
    rest.durationExponent = static_cast<uint8_t>(d);
    return 8 << d;
}

// The events of a record in the order they are placed: the extra events, then the main event.
struct EventPlace {
    // Null when the cursor has passed the note's last event.
    const CTrackEvent* event = nullptr;
    // False for a later piece of a split note, which PlaceNoteEvent ties back to the piece before
    // it.
    bool first = false;
    // Another piece of the same note comes after this one, so a tie has to be opened here.
    bool moreFollow = false;
};

// Finds the event the cursor stands on. The count of extra events is clamped to the array's size,
// and a negative count is taken as none.
EventPlace CurrentEvent(const CTrackNote& n, const VoiceCursor& c)
{
    EventPlace p;
    const uint32_t extras = n.extraEventCount > 0 ? static_cast<uint32_t>(std::min<int32_t>(n.extraEventCount, kMaxExtraEvents)) : 0;
    // The main event takes part just when the count is exactly 1; with any other value the note
    // ends with its extra events.
    const bool hasMain = n.mainEventCount == 1;
    if (c.extraEventIndex < extras) {
        p.event = &n.extraEvents[c.extraEventIndex];
        p.first = c.extraEventIndex == 0;
        p.moreFollow = c.extraEventIndex + 1 < extras || hasMain;
    } else if (hasMain && c.mainEventIndex == 0) {
        p.event = &n.mainEvents;
        p.first = extras == 0;
    }
    return p;
}

// The event of a further head of a chord: its events at the first head's place, or its main one.
const CTrackEvent* HeadEvent(const CTrackNote& n, const VoiceCursor& c)
{
    if (n.extraEventCount > 0 && c.extraEventIndex < static_cast<uint32_t>(std::min<int32_t>(n.extraEventCount, kMaxExtraEvents)))
        return &n.extraEvents[c.extraEventIndex];
    return &n.mainEvents;
}

// Looks for the first mark with the code. For the curve marks, work holds the index of the curve
// in the records' curve table, which is what callers take from value. value is left alone when
// nothing is found.
bool HasMark(const TNoteCandidate& n, int16_t code, int32_t* value = nullptr)
{
    for (int i = 0; i < n.markCount && i < kMaxAttachedMarks; ++i)
        if (n.marks[i].code == code) {
            if (value) *value = n.marks[i].work;
            return true;
        }
    return false;
}

// A tie's start stays marked as a curve that ends at no note until its end note is met; then it
// becomes an ordinary curve start. The stream writer counts the chords of a curve that ends at no
// note from its own chord, so a tie left marked so would end one chord late, as a slur.
void CloseTieStart(TNoteCandidate& start, int32_t curve)
{
    // Comparing work with the curve index leaves other open ties on the same record untouched.
    for (int i = 0; i < start.markCount && i < kMaxAttachedMarks; ++i)
        if (start.marks[i].code == 0xA4 && start.marks[i].work == curve) start.marks[i].code = 0xA2;
}

// Returns the new curve's index, or -1 when the table is full; callers must then add no mark,
// since a mark's work would point at no curve. The coordinates are narrowed to 16 bits. Bit 7 of
// height tells the side of the arc, set for above, and the low seven bits its height.
int32_t AppendCurve(LayoutRecords& r, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t apex, uint8_t height)
{
    if (r.curveCount >= kLayoutCurveLimit) return -1;
    TCurveCandidate& c = r.curves[r.curveCount];
    c = TCurveCandidate{int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), apex, height};
    return r.curveCount++;
}

// Stem length in staff spaces by duration exponent: longer for the short values, none for whole
// and double whole notes.
constexpr int32_t kStemSpaces[9] = {7, 6, 5, 3, 3, 3, 3, 0, 0};
// Symbol codes of rests by duration exponent.
constexpr int16_t kRestCodes[9] = {64, 65, 66, 67, 68, 69, 70, 71, 74};

// The attachment walk of an event with the placement's own limits and mode.
AttachmentCall AttachmentsOf(const PlacementCall& c, const CTrackEvent* event)
{
    // markList stays null and the head's extent zero, so the result is a measuring call until the
    // caller fills these in.
    AttachmentCall a;
    a.records = c.records;
    a.event = event;
    a.layout = c.layout;
    a.track = c.track;
    a.staff = c.staff;
    a.voice = c.voice;
    a.rightLimit = c.rightLimit;
    a.lineEndLimit = c.lineEndLimit;
    a.leftBound = c.leftBound;
    a.emit = c.emit;
    a.curveOffsets = c.curveOffsets;
    a.mode = c.mode;
    return a;
}

// Packs the ratio and the unit into one mark value: a triplet of quarters (normal 2, actual 3,
// unit exponent 5) becomes 2 + 0x300 + 0x50000 = 0x50302.
int32_t TupletValue(const CTrackEvent& e)
{
    return e.tupletNormal | (e.tupletActual << 8) | (e.tupletUnitExponent << 16);
}

} // namespace

// The event's length in units of 1024 to the whole note. With tupletWhole a tuplet is counted
// once, at its last member, and the members before it give 0. This avoids the loss from integer
// division: three triplet quarters are 170 each, 510 in all, while the whole tuplet gives 2 * 256
// = 512.
int32_t EventLength(const CTrackEvent& e, bool tupletWhole)
{
    // This combination of values stands for an event that takes no time, not for the shortest
    // note.
    if (e.durationExponent == 0 && e.dots == 0 && e.barCount == 0 && e.stemByte == 1) return 0;
    const int32_t n = Nominal(e.durationExponent);
    if (HasTuplet(e)) {
        if (!tupletWhole) return n * e.tupletNormal / e.tupletActual;
        return e.tupletPosition == 2 ? Nominal(e.tupletUnitExponent) * e.tupletNormal : 0;
    }
    int32_t length = n;
    // Each dot adds half of the one before: a quarter with two dots is 256 + 128 + 64 = 448. The
    // second condition ends the loop once a dot would add nothing, however large the count.
    for (int32_t d = 1; d <= e.dots && (n >> d) > 0; ++d) length += n >> d;
    return length;
}

double EventAdvanceWidth(const CTrackEvent& e, int32_t numerator, int32_t denominator, bool forRest, double factor)
{
    double q;
    // A rest over bars takes its length from the time signature. The shift drops fractions of a
    // quarter: a bar of 3/8 is 384, which counts as 1 quarter.
    if (forRest && e.barCount != 0 && denominator != 0)
        q = static_cast<double>(static_cast<int64_t>(static_cast<double>(numerator) / denominator * 1024 * e.barCount + 0.5) >> 8);
    else
        q = EventLength(e, false) / 256.0;
    return std::max(0.5, 2 * factor * std::min(q, 4.0));
}

// Fills in the rest that should start a gap at the given position in the bar and returns its
// length. A caller fills a gap by repeating this with the position moved on and the gap reduced by
// the result.
int32_t ChooseGapRest(CTrackEvent& rest, int32_t position, int32_t gap, int32_t numerator, int32_t beatExponent)
{
    rest.dots = 0;
    rest.tupletNormal = rest.tupletActual = 1;
    rest.barCount = 0;
    beatExponent = std::clamp(beatExponent, 0, 8);
    // Less than the shortest value is left. The shortest rest is written, but the remainder itself
    // is returned, so that the filled length does not run past the gap.
    if (gap < 8) {
        rest.durationExponent = 0;
        return std::min(gap, 8);
    }
    const int32_t beat = 8 << beatExponent;
    if (numerator % 3 == 0) return Compound(rest, position, gap, beatExponent);
    if (numerator & 1) {
        // Other odd bars are divided into groups of three beats followed by a binary remainder of
        // two or four: 5 gives a split after 3 beats (3 + 2), 7 after 3 (3 + 4), 11 after 9 (9 +
        // 2).
        const int32_t split = (static_cast<int32_t>(numerator / 3.0 + 0.5) * 3 - 3) * beat;
        // The gap is cut at the split so that no rest crosses it. Behind the split, positions are
        // counted from there, because the binary grid starts anew.
        if (position < split) return Compound(rest, position, std::min(gap, split - position), beatExponent);
        return Simple(rest, position - split, gap);
    }
    return Simple(rest, position, gap);
}

// tupletPosition is 0 at the first member and 2 at the last.
bool StartsTuplet(const CTrackEvent& e) { return HasTuplet(e) && e.tupletPosition == 0; }
bool EndsTuplet(const CTrackEvent& e) { return HasTuplet(e) && e.tupletPosition == 2; }

// tempo counts units of the denominator per minute. In x/4 the unit is 8 << 5 = 256, so a length
// of 512 at tempo 120 lasts 2 * 60 / 120 = 1 second. A denominator or tempo of 0 or less gives 0
// instead of a division by zero.
double EventSeconds(int32_t length, int32_t denominator, int32_t tempo)
{
    if (denominator <= 0 || tempo <= 0) return 0;
    int32_t log2 = 0;
    while ((1 << (log2 + 1)) <= denominator && log2 < 7) ++log2;
    const double unit = 8 << (7 - log2);
    return length / unit * 60.0 / tempo;
}

// useBars is for rests: there barCount is a number of bars, while PlaceNoteEvent reads the low
// byte of a note's barCount as its beam state. Two bars of 3/4 are 3 * 2 * 256 = 1536, which at
// tempo 90 lasts 4 seconds.
double EventTimeLength(const CTrackEvent& e, int32_t numerator, int32_t denominator, bool useBars, bool tupletWhole,
                       int32_t tempo)
{
    if (useBars && e.barCount != 0) {
        int32_t log2 = 0;
        while (denominator > 0 && (1 << (log2 + 1)) <= denominator && log2 < 7) ++log2;
        return EventSeconds(numerator * e.barCount * (8 << (7 - log2)), denominator, tempo);
    }
    return EventSeconds(EventLength(e, tupletWhole), denominator, tempo);
}

// Unpacks the note item of an event. v is reset first, so after a false return it holds the
// defaults and nothing of an earlier note.
bool ReadNoteItem(const CTrackEvent& e, NoteItemValues& v)
{
    v = NoteItemValues{};
    // The items that came before the note in its stave (a clef, a time signature) lead its
    // buffer: the note item is the first of class 4. It holds its heads from byte 5 on: one at least.
    // A chord's first head keeps only the item's first six bytes (its own head; the others are
    // the further heads' bytes), so the item is read by those six and not by the head count, which
    // would run past the buffer: read so, every chord lost its first head's step.
    const int32_t total = static_cast<int32_t>(e.itemsLength);
    const uint8_t* b = nullptr;
    for (int32_t pos = 0; e.items && pos < total;) {
        if ((e.items[pos] & 7) == ItemClassNote) {
            // An item without heads, or one cut off before its first head byte, can't be read.
            if ((e.items[pos] >> 3) == 0 || total - pos < 6) return false;
            b = e.items + pos;
            break;
        }
        const int32_t length = StreamItemLengthWithinForVersion(e.items, total, pos, LayoutRun.streamVersion);
        // An item with no valid length would keep the walk on the same byte for ever.
        if (length <= 0) return false;
        pos += length;
    }
    if (!b) return false;
    v.placement = (b[2] >> 3) & 3;
    v.articulation = b[2] >> 5;
    v.markFlags = b[3] & 0x7F;
    v.extraBits = ((b[3] >> 7) << 2) | (b[4] & 3);
    v.small = (b[4] & 4) != 0;
    v.stemDown = (b[4] & 0x20) != 0;
    v.beamed = (b[4] & 0x40) != 0;
    v.beamStart = (b[4] & 0x80) != 0;
    // A head byte holds the step in its low five bits and the accidental number in the upper
    // three: 0x53 is step 19, accidental 2. PlaceNoteEvent reads the same two fields as fret and
    // string on a tablature staff.
    v.step = b[5] & 0x1F;
    v.accidental = b[5] >> 5;
    return true;
}

// A further head of a chord has its head byte first in its buffer, with no note item around it. On
// false the outputs keep the caller's values.
bool ReadHeadByte(const CTrackEvent& e, int32_t& step, int32_t& accidental)
{
    if (!e.items || e.itemsLength < 1) return false;
    step = e.items[0] & 0x1F;
    accidental = e.items[0] >> 5;
    return true;
}

// Finds the first tie item and hands over its curve shape. Two whole first bytes are compared, not
// just the class bits, so other items of the same class are passed over. On false the outputs are
// unchanged.
bool FindTieItem(const CTrackEvent& e, uint8_t& apex, uint8_t& height)
{
    const int32_t total = static_cast<int32_t>(e.itemsLength);
    for (int32_t pos = 0; e.items && pos < total;) {
        const int32_t length = StreamItemLengthWithinForVersion(e.items, total, pos, LayoutRun.streamVersion);
        if (length <= 0) break;
        const uint8_t* item = e.items + pos;
        if ((item[0] == 0x16 || item[0] == 0x96) && length >= 5) {
            apex = item[3];
            height = item[4];
            return true;
        }
        pos += length;
    }
    return false;
}

// Reads the two-bit mark number, 0 to 3, from the rest item's second byte; PlaceRestEvent turns 1
// to 3 into a mark.
bool FindRestMark(const CTrackEvent& e, int32_t& mark)
{
    if (!e.items || e.itemsLength < 2) return false;
    mark = (e.items[1] >> 2) & 3;
    return true;
}

// Gives the staff step of a pitch, with 12 on the bottom line and 20 on the top line, and its
// accidental in semitones. In clef 0, pitch 61 is C sharp in a key without flats (letter 0, octave
// 4, 28 - 30 + 12 = step 10), but D flat when key is negative (step 11, accidental -1).
int32_t PitchStaffStep(int32_t pitch, int32_t key, int32_t clef, int32_t octaveShift, int32_t& accidental)
{
    // Letters C D E F G A B as 0-6, by pitch class, spelt with sharps or with flats as the key is.
    static const int8_t sharpLetter[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    static const int8_t flatLetter[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
    static const int8_t natural[7] = {0, 2, 4, 5, 7, 9, 11};
    pitch = std::clamp(pitch, 0, 127);
    const int32_t pc = pitch % 12;
    const int32_t letter = key < 0 ? flatLetter[pc] : sharpLetter[pc];
    accidental = pc - natural[letter];
    if (accidental > 6) accidental -= 12;
    if (accidental < -6) accidental += 12;
    // The accidental is taken off first so that the octave is that of the written letter, which
    // may differ from the sounding one near C.
    const int32_t octave = (pitch - accidental) / 12 - 1;
    const int32_t diatonic = octave * 7 + letter - 7 * octaveShift;
    static const int32_t bottomLine[4] = {30, 18, 24, 22};   // E4, G2, F3, D3
    // Steps outside 1 to 31 are moved by whole octaves, which keeps the letter and fits the five
    // bits of a head byte.
    int32_t step = diatonic - bottomLine[std::clamp(clef, 0, 3)] + 12;
    while (step < 1) step += 7;
    while (step > 31) step -= 7;
    return step;
}

// Counts the voice's open slurs down by the time that has passed and frees those that reach 0.
// PlaceNoteEvent recognises a slur's last note by remaining being equal to that event's length, so
// this must run after the event is placed; run before, the slot would be gone and the slur would
// get no end.
void AdvanceSlurSlots(LayoutState& layout, uint32_t track, uint32_t staff, uint32_t voice, int32_t length)
{
    if (track >= kMaxTracks || staff >= kLayoutStaves || voice >= kLayoutVoices) return;
    for (SlurSlot& s : layout.voice(track, staff, voice).slurs) {
        if (!s.inUse) continue;
        s.remaining -= length;
        if (s.remaining == 0) s = SlurSlot{};
    }
}

// Places the event the cursor stands on for all heads of its chord. It reserves clearance in both
// passes and appends records when emitting. The result is 0 for indices out of range, a suppressed
// staff in mode 2 or a full note table, and 1 otherwise, also when there is nothing to place.
int32_t PlaceNoteEvent(const PlacementCall& c)
{
    if (!c.layout || c.track >= kMaxTracks || c.staff >= kLayoutStaves || c.voice >= kLayoutVoices) return 0;
    LayoutState& layout = *c.layout;
    TrackLayout& trackLayout = layout.tracks[c.track];
    StaffLayout& staffLayout = trackLayout.staves[c.staff];
    VoiceCursor& cursor = staffLayout.voices[c.voice];
    if (c.mode == 0) staffLayout.suppressed = false;
    if (c.mode == 2 && staffLayout.suppressed) return 0;
    CTrackStaff* slot = trackStaffSlot(TrackModel, c.track, c.staff);
    if (!slot || cursor.noteIndex >= slot->count) return 1;
    const CTrackNote& note = slot->notes[cursor.noteIndex];
    const EventPlace place = CurrentEvent(note, cursor);
    if (!place.event) return 1;
    const CTrackEvent& event = *place.event;
    const bool itemMode = LayoutRun.itemMode;
    const bool tab = trackLayout.tab;
    const bool small = (note.noteFlags & kSmallNoteFlag) != 0;

    NoteItemValues first;
    const bool haveItem = itemMode && ReadNoteItem(event, first);
    // The event's own fields are the fallback; a note item that could be read replaces them.
    bool stemDown = event.stemByte != 0;
    bool beamed = (event.barCount & 0xFF) != 0;
    bool beamStart = (event.barCount & 0xFF) == 1;
    if (haveItem) {
        stemDown = first.stemDown;
        beamed = first.beamed;
        beamStart = first.beamStart;
    }

    NoteSet chord;
    CollectChordNotes(chord, cursor.noteIndex, c.track, c.staff);

    // Each head's step and accidental.
    struct Head {
        uint32_t index;
        int32_t step, accidental;
    };
    std::vector<Head> heads;
    for (uint32_t index : chord) {
        const CTrackNote& h = slot->notes[index];
        Head head{index, 0, 0};
        if (itemMode) {
            if (index == cursor.noteIndex) {
                // The first head was read from the note item, the others from the head byte of
                // their own events.
                head.step = first.step;
                head.accidental = first.accidental;
            } else {
                ReadHeadByte(*HeadEvent(h, cursor), head.step, head.accidental);
            }
        } else {
            // The pitch is rounded to a semitone before transposing.
            const int32_t pitch = static_cast<int32_t>(h.pitchEntry.pitch + 0.5f) + c.transposition;
            head.step = PitchStaffStep(pitch & 0xFF, staffLayout.key, staffLayout.clefType, staffLayout.octaveShift,
                                       head.accidental);
        }
        heads.push_back(head);
    }
    // Heads a step apart can't share one side of the stem, so a chord with a second needs the
    // width of two head columns. Tablature has numbers on strings and is left out.
    double columnWidth = small ? 2.0 : 3.25;
    if (!tab)
        for (std::size_t i = 0; i < heads.size(); ++i)
            for (std::size_t j = i + 1; j < heads.size(); ++j)
                if (std::abs(heads[i].step - heads[j].step) == 1) columnWidth = small ? 3.0 : 5.55;

    // An event starts neither left of the voice's own last end nor left of its column.
    const double noteX = std::max(cursor.nextX, c.columnX + 2.0);
    cursor.nextX = noteX;
    double xCursor = noteX + columnWidth;
    if (c.lineMaxX) *c.lineMaxX = std::max(*c.lineMaxX, xCursor);

    const int32_t e = event.durationExponent;
    const int32_t length = EventLength(event, false);
    const bool emitting = c.emit && c.records;
    const Stave stave = StaveOf(c.records, staffLayout);
    const double S = LayoutRun.staveSize;
    // Three spaces fill a tablature staff's size here, four an ordinary one. h is the distance of
    // one step.
    const int32_t sp = Px(tab ? S / 3 : S / 4);
    const int32_t h = sp / 2;
    const bool hasTuplet = !(event.tupletNormal == 1 && event.tupletActual == 1);
    double overhang = 0;
    bool full = false;
    int32_t firstRecord = -1;

    for (std::size_t hi = 0; hi < heads.size(); ++hi) {
        const Head& head = heads[hi];
        const bool firstHead = hi == 0;
        int32_t vertical = head.step;
        // Placements 1 and 2 reserve room as if the head stood at the highest or lowest step. The
        // record keeps the real step in storedStep and carries the side in staffSideHint.
        if (haveItem && first.placement == 1) vertical = 31;
        if (haveItem && first.placement == 2) vertical = 1;
        int32_t storedStep = head.step;
        int32_t fret = 0;
        if (tab && haveItem) {
            fret = head.step;
            vertical = storedStep = head.accidental;   // the string
        }
        const int32_t stem = e >= 0 && e <= 8 ? kStemSpaces[e] * sp : 0;
        // How far the head reaches past the outer lines, negative inside the staff. On the top
        // line, step 20, its upper edge is one half space above; on the bottom line, step 12, its
        // lower edge one half space below. The stem is added on its own side.
        int32_t above = (vertical - 19) * h, below = (13 - vertical) * h;
        if (stemDown) below += stem;
        else above += stem;
        const int32_t widthUnit = emitting && stave.spacing > 0 ? stave.spacing : sp;
        const int32_t headWidth = e == 7 ? widthUnit * 5 / 3 : e == 8 ? widthUnit * 8 / 3 : widthUnit * 4 / 3;
        const int32_t left = PageX(noteX);
        AddClearance(staffLayout, -1, left, left + headWidth, above);
        AddClearance(staffLayout, 1, left, left + headWidth, below);

        AttachmentCall attach = AttachmentsOf(c, firstHead ? &event : HeadEvent(slot->notes[head.index], cursor));
        // The head alone, without its stem, since attachments are measured from the head. The
        // emitting call further down replaces these two by the record's y range.
        attach.headTop = (vertical - 19) * h;
        attach.headBottom = (13 - vertical) * h;
        attach.headLeft = left;
        attach.headRight = left + headWidth;
        attach.startOffset = firstHead ? 0 : 1;
        overhang = std::max(overhang, PlaceEventAttachments(attach));

        if (itemMode)
            for (SlurSlot& s : cursor.slurs)
                if (s.inUse && s.remaining == length && s.clearance >= 0) {
                    Clearance* list = s.side < 0 ? staffLayout.upper : staffLayout.lower;
                    list[s.clearance].xEnd = static_cast<int16_t>(left + headWidth / 2 + 3.25);
                }

        const bool numberBelow = stemDown ? vertical < 19 : vertical < 13;
        const bool stemSide = numberBelow == stemDown;
        // On the stem's side a tuplet number has to clear the stem, and more for short values: 5
        // spaces for a quarter, 6 for a sixteenth, 7 for exponents 0 and 1.
        const int32_t k = stemSide && e < 6 ? (5 - e) / 2 + 5 : 2;
        if (firstHead && hasTuplet) {
            const int32_t half = static_cast<int32_t>(PxF(0.66 * S) * 0.5 + 0.5);
            if (numberBelow) AddClearance(staffLayout, 1, left, left + headWidth, half + (19 - vertical) * h + sp + k * sp);
            else AddClearance(staffLayout, -1, left, left + headWidth, half + (vertical - 19) * h + k * sp);
        }

        const int32_t needed = itemMode ? 0 : head.accidental;
        // accidentalState needs 32 entries, one for each step from 0 to 31.
        const int32_t stateIndex = std::clamp(head.step, 0, 31);
        if (emitting && !full) {
            if (c.records->noteCount >= kLayoutNoteLimit) {
                // The remaining heads still reserve clearance and move the cursor, but get no
                // records; the caller learns of it from the result 0.
                full = true;
            } else {
                const int32_t index = c.records->noteCount;
                TNoteCandidate& n = c.records->notes[index];
                n = TNoteCandidate{};
                n.stageWord2 = (event.displayFlags & 1) ? -1 : 0;
                n.headCode = e;
                n.position = static_cast<int16_t>(storedStep);
                n.fretValue = static_cast<uint8_t>(fret);
                n.dotCount = event.dots;
                n.stemDown = stemDown;
                n.stemOnRight = !stemDown;
                n.valueByBeams = beamed;
                n.valueBySecondCount = beamStart;
                for (int i = 0; i < 4; ++i) {
                    n.stemLength[i] = static_cast<int16_t>(4 * LayoutRun.unitValue);
                    n.stemOffset[i] = 3;
                }
                // stageWord1 together with staffNumber is what later pieces, tie ends and slur
                // ends compare to find a record of their own voice.
                n.stageWord1 = note.voice;
                n.topLineY = static_cast<int16_t>(stave.top);
                n.spaceHeight = static_cast<int16_t>(stave.spacing);
                // Step 19 has its upper edge at the staff's top. With a spacing of 12, step 12
                // lies from 42 to 54 below it, centred on the bottom line at 48.
                n.top = static_cast<int16_t>(stave.top + (stave.spacing / 2) * (19 - storedStep));
                n.bottom = static_cast<int16_t>(n.top + stave.spacing);
                n.left = static_cast<int16_t>(left);
                n.right = static_cast<int16_t>(left + headWidth);
                n.staffNumber = staffLayout.scoreStaff;
                n.isSmallHead = small;
                n.source = kSourceEngine;
                if (haveItem) {
                    n.noteForm = static_cast<uint8_t>(first.extraBits);
                    n.staffSideHint = static_cast<int8_t>(first.placement == 1 ? -1 : first.placement == 2 ? 1 : 0);
                }
                // Accidentals.
                if (itemMode) {
                    // The item's accidental numbers 1 to 7 become the codes 0x80 to 0x86; 0 is a
                    // head without one.
                    if (head.accidental >= 1 && head.accidental <= 7)
                        AddLayoutMark(n.marks, &n.markCount, static_cast<int16_t>(0x7F + head.accidental), 0);
                } else if (c.accidentalState) {
                    // A mark is added just where the accidental in force at this step differs from
                    // the one needed. Going from a double to a single accidental has codes of its
                    // own, 0x85 and 0x86.
                    const int32_t s = c.accidentalState[stateIndex];
                    int16_t code = 0;
                    if (needed == 0 && s != 0) code = 0x80;
                    else if (needed == 1 && s != 1) code = s == 2 ? 0x85 : 0x81;
                    else if (needed == 2 && s != 2) code = 0x83;
                    else if (needed == -2 && s != -2) code = 0x84;
                    else if (needed == -1 && s != -1) code = s == -2 ? 0x86 : 0x82;
                    if (code) AddLayoutMark(n.marks, &n.markCount, code, 0);
                }
                if (itemMode) {
                    // Number 1 becomes 0x90 and 2 to 6 become 0x92 to 0x96; the code 0x91 is not
                    // produced here.
                    if (first.articulation >= 1 && first.articulation <= 6)
                        AddLayoutMark(n.marks, &n.markCount,
                                      static_cast<int16_t>(first.articulation == 1 ? 0x90 : 0x90 + first.articulation), 0);
                    static const int16_t flagCodes[7] = {0x98, 0x99, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F};
                    for (int bit = 0; bit < 7; ++bit)
                        if (first.markFlags & (1 << bit)) AddLayoutMark(n.marks, &n.markCount, flagCodes[bit], 0);
                    // Slur ends.
                    for (SlurSlot& s : cursor.slurs) {
                        // A slot is used just if the slur ends with this event and its indices
                        // still lead to a record of the same staff and voice whose mark is an open
                        // slur, 0xA3. The indices come from an earlier event, so they are checked
                        // before use.
                        if (!s.inUse || s.remaining != length || s.record < 0 || s.record >= c.records->noteCount) continue;
                        const TNoteCandidate& start = c.records->notes[s.record];
                        if (start.staffNumber != n.staffNumber || start.stageWord1 != n.stageWord1) continue;
                        if (s.mark < 0 || s.mark >= start.markCount || start.marks[s.mark].code != 0xA3) continue;
                        if (s.curve < 0 || s.curve >= c.records->curveCount) continue;
                        TCurveCandidate& curve = c.records->curves[s.curve];
                        curve.x2 = static_cast<int16_t>((n.left + n.right) / 2 + 3.25);
                        // An end height of 0 or more is already set and stays. Otherwise the curve
                        // ends one space off the head, above or below as its arc bit says.
                        if (curve.y2 < 0) curve.y2 = static_cast<int16_t>((curve.apexHeight & 0x80) ? n.top - stave.spacing : n.bottom + stave.spacing);
                        AddLayoutMark(n.marks, &n.markCount, 0xA7, s.curve);
                    }
                    // Ties of the item stream.
                    if (firstHead) {
                        uint8_t apex = 0, height = 0;
                        const bool tieItem = FindTieItem(event, apex, height);
                        // Closes the tie an earlier note left open: the curve ends at this head,
                        // its start becomes an ordinary one and this note gets the end mark. If
                        // the start no longer matches, the tie stays pending for a later note.
                        if (!tieItem && cursor.tiePending && cursor.tieRecord >= 0 && cursor.tieRecord < index) {
                            TNoteCandidate& start = c.records->notes[cursor.tieRecord];
                            int32_t curve = -1;
                            if (start.staffNumber == n.staffNumber && start.stageWord1 == n.stageWord1 &&
                                HasMark(start, 0xA4, &curve) && curve >= 0 && curve < c.records->curveCount) {
                                c.records->curves[curve].x2 = n.left;
                                CloseTieStart(start, curve);
                                AddLayoutMark(n.marks, &n.markCount, 0xA7, curve);
                                cursor.tiePending = false;
                            }
                        }
                        if (tieItem) {
                            // The end x is provisional, at the head's own left edge and so before
                            // the start; the note that closes the tie writes the real one.
                            const int32_t curve = AppendCurve(*c.records, n.right, n.top, n.left, n.top, apex, height);
                            if (curve >= 0) {
                                AddLayoutMark(n.marks, &n.markCount, 0xA4, curve);
                                // Set after the curve exists, so a full curve table never leaves a
                                // pending tie without a curve.
                                cursor.tiePending = true;
                                cursor.tieRecord = index;
                            }
                        }
                    }
                    AttachmentCall emitCall = attach;
                    emitCall.markList = n.marks;
                    emitCall.markCount = &n.markCount;
                    emitCall.recordIndex = index;
                    emitCall.headTop = n.top;
                    emitCall.headBottom = n.bottom;
                    overhang = std::max(overhang, PlaceEventAttachments(emitCall));
                }
                // The record counts from here on. Until now noteCount equals index, so the checks
                // against it above accept earlier records and not this one.
                ++c.records->noteCount;
                if (firstHead) {
                    firstRecord = index;
                    if (hasTuplet && event.tupletPosition == 0) {
                        // The bracket goes k spaces off the head, but not inside the staff: the
                        // staff's edge is the nearest it may come.
                        const int32_t y = numberBelow ? std::max<int32_t>(n.bottom + stave.spacing * k, stave.bottom)
                                                      : std::min<int32_t>(n.top - stave.spacing * k, stave.top);
                        AddLayoutMark(n.marks, &n.markCount, 0xC0, TupletValue(event), n.left, n.right, int16_t(y), int16_t(y));
                    }
                    // A later piece of a split note is tied to the piece before it.
                    if (!place.first && c.records->noteCount >= 2) {
                        // The previous piece of a split note: the latest earlier record of the staff
                        // and voice, in whichever voice it is.
                        int32_t previous = -1;
                        for (int32_t i = index - 1; i >= 0 && previous < 0; --i) {
                            const TNoteCandidate& p = c.records->notes[i];
                            if (p.staffNumber == n.staffNumber && p.stageWord1 == n.stageWord1) previous = i;
                        }
                        if (previous < 0) previous = 0;
                        TNoteCandidate& p = c.records->notes[previous];
                        int32_t curve = -1;
                        if (HasMark(p, 0xA4, &curve) && curve >= 0 && curve < c.records->curveCount) {
                            TCurveCandidate& t = c.records->curves[curve];
                            t.x2 = n.left;
                            const int32_t distance = t.x2 - t.x1;
                            const uint8_t arc = t.apexHeight & 0x80;
                            // The tie was opened with a short provisional end, so its height is
                            // set anew for the real distance: flatter the longer it is (96 gives
                            // 8, if that is over PageX(15)), and 20 for short ones. The arc bit is
                            // kept.
                            t.apexHeight = static_cast<uint8_t>(arc | (distance > PageX(15) && distance > 0 ? std::min(127, 768 / distance) : 20));
                            CloseTieStart(p, curve);
                            AddLayoutMark(n.marks, &n.markCount, 0xA7, curve);
                        } else {
                            // The earlier piece has no open tie, for example because the curve
                            // table was full then, so the whole curve is made here. Its arc lies
                            // opposite the earlier piece's stem.
                            const int32_t curve2 = AppendCurve(*c.records, p.right, p.top, n.left, p.top, 64,
                                                               static_cast<uint8_t>(20 | (p.stemDown ? 0x80 : 0)));
                            if (curve2 >= 0) {
                                AddLayoutMark(p.marks, &p.markCount, 0xA2, curve2);
                                AddLayoutMark(n.marks, &n.markCount, 0xA7, curve2);
                            }
                        }
                    }
                    if (place.moreFollow) {
                        // Opens the tie to the next piece with an end 3 mm to the right, which
                        // that piece replaces when it is placed. The lower bound of 1 protects the
                        // division, and the cap of 127 keeps the height out of the arc bit: a
                        // distance of 2 would give 128.
                        const int32_t distance = std::max(PageX(3), 1);
                        // A voice alone on the staff curves away from its stem. With several
                        // voices, 0 and 2 curve above and the others below.
                        const bool arcAbove = staffLayout.voiceCount == 1 ? stemDown : (c.voice == 0 || c.voice == 2);
                        const int32_t curve = AppendCurve(*c.records, n.right, n.top, n.right + PageX(3), n.top, 64,
                                                          static_cast<uint8_t>(std::min(127, 256 / distance) | (arcAbove ? 0x80 : 0)));
                        if (curve >= 0) AddLayoutMark(n.marks, &n.markCount, 0xA4, curve);
                    }
                }
            }
        }
        // Remembered after the mark is chosen, and when measuring too, so the next head on this
        // step is compared with this one.
        if (!itemMode && c.accidentalState) c.accidentalState[stateIndex] = static_cast<int16_t>(needed);
    }
    (void)firstRecord;

    // Small notes get a fixed gap, not one by their length.
    cursor.nextX = xCursor + (small ? 1.5 : EventAdvanceWidth(event, layout.timeSigNumerator, layout.timeSigDenominator, false, c.spacingFactor));
    // The widest need decides, they are not added up: lyrics and chord symbols, 1.75 for each dot,
    // 2.5 for the flag of an unbeamed note with its stem up, 5 for a tie to the next piece.
    double extra = std::max(overhang, event.dots * 1.75);
    if (!beamed && !stemDown && e < 5) extra = std::max(extra, 2.5);
    if (place.moreFollow) extra = std::max(extra, 5.0);
    if (extra > 0) {
        xCursor += extra;
        // The extra room uses up the note's advance before it pushes anything on. A quarter with
        // factor 1 ends at 3.25 + 2 = 5.25; dots needing 1.75 fit in that, a lyric reaching 6
        // moves the end to 9.25.
        cursor.nextX = std::max(cursor.nextX, xCursor);
    }
    // The voice has no further note, so some room is left before what ends the staff.
    if (!place.moreFollow && NextVoiceNote(cursor.noteIndex, c.track, c.staff, c.voice) >= slot->count) cursor.nextX += 3.0;
    if (c.xCursor) *c.xCursor = xCursor;
    return full ? 0 : 1;
}

// Places a rest of one event, or a rest over whole bars when bars is not 0. It mirrors
// PlaceNoteEvent, but appends to the symbol table. A full table gives the result 0, while the
// cursor still moves.
RestResult PlaceRestEvent(const RestCall& call)
{
    const PlacementCall& c = call.place;
    RestResult out;
    if (!c.layout || c.track >= kMaxTracks || c.staff >= kLayoutStaves || c.voice >= kLayoutVoices) return out;
    LayoutState& layout = *c.layout;
    StaffLayout& staffLayout = layout.tracks[c.track].staves[c.staff];
    VoiceCursor& cursor = staffLayout.voices[c.voice];
    out.result = 1;
    // Only notes show a staff: a staff that rests throughout may be left out of the system.
    if ((c.mode == 2 && staffLayout.suppressed) || (!call.event && call.bars == 0)) return out;
    const double restX = std::max(call.voiceX, c.columnX + 2);
    cursor.nextX = restX;
    // Without bars the event can't be null here, as the check above has returned; the code below
    // relies on that when it dereferences it.
    const bool multiBar = call.bars != 0;
    double right, advance = 0;
    const int32_t e = call.event ? call.event->durationExponent : 0;
    if (multiBar) {
        right = restX + (call.bars == 1 ? 10 : 20);
    } else {
        // Rests shorter than an eighth are a little wider, by 0.25 per step: a thirty-second,
        // exponent 2, takes 3.75.
        right = restX + 3.25 + (e < 4 ? (4 - e) * 0.25 : 0);
        advance = EventAdvanceWidth(*call.event, layout.timeSigNumerator, layout.timeSigDenominator, true, c.spacingFactor);
    }
    if (c.xCursor) *c.xCursor = right;
    // A rest whose stemByte is set doesn't widen the line.
    if (c.lineMaxX && call.event && call.event->stemByte == 0) *c.lineMaxX = std::max(*c.lineMaxX, right);
    int32_t restMark = 0;
    if (LayoutRun.itemMode && !multiBar && call.event) FindRestMark(*call.event, restMark);

    double overhang = 0;
    AttachmentCall attach = AttachmentsOf(c, call.event);
    attach.headLeft = PageX(restX);
    attach.headRight = PageX(right);
    // This first walk measures, as no mark list is set. When emitting, a second walk below appends
    // the marks, and the larger overhang counts.
    if (call.event) overhang = std::max(0.0, PlaceEventAttachments(attach));

    if (c.emit && c.records) {
        if (c.records->symbolCount >= kLayoutSymbolLimit) {
            out.result = 0;
        } else {
            const Stave stave = StaveOf(c.records, staffLayout);
            const int32_t index = c.records->symbolCount++;
            TRecognisedSymbol& s = c.records->symbols[index];
            s = TRecognisedSymbol{};
            // A rest over bars has the same code as the longest single rest; exponents out of the
            // table fall back to the quarter rest's code.
            s.code = static_cast<uint16_t>(multiBar ? 74 : (e >= 0 && e <= 8 ? kRestCodes[e] : 69));
            // For a rest over bars this is their number, otherwise the number of dots.
            s.value = multiBar ? call.bars : (call.event ? call.event->dots : 0);
            s.variantWeight = static_cast<int16_t>(call.event && (call.event->displayFlags & 1) ? -1 : 0);
            s.reserved = 0xC0004;
            // The kind word is the steps the symbol spans: from its low half to its high half.
            s.topStep = static_cast<int16_t>(0xC0004u & 0xFFFF);
            s.bottomStep = static_cast<int16_t>(0xC0004u >> 16);
            s.xLeft = static_cast<int16_t>(PageX(restX));
            s.xRight = static_cast<int16_t>(PageX(right));
            s.variant = static_cast<int16_t>(c.voice);
            s.templateFlag = call.symbolByte;
            s.staffNumber = staffLayout.scoreStaff;
            s.refY = static_cast<int16_t>(stave.top);
            s.gap = static_cast<int16_t>(stave.spacing);
            s.tagged = call.firstFlag;
            if (!multiBar && call.event) {
                const CTrackEvent& ev = *call.event;
                if (!(ev.tupletNormal == 1 && ev.tupletActual == 1) && ev.tupletPosition == 0)
                    AddLayoutMark(s.marks, &s.markCount, 0xC0, TupletValue(ev));
                if (LayoutRun.itemMode) {
                    // The same codes a note gets for its articulations 1 to 3.
                    static const int16_t restMarks[4] = {0, 0x90, 0x92, 0x93};
                    if (restMark >= 1 && restMark <= 3) AddLayoutMark(s.marks, &s.markCount, restMarks[restMark], 0);
                    AttachmentCall emitCall = attach;
                    emitCall.markList = s.marks;
                    emitCall.markCount = &s.markCount;
                    // A rest has no head, so its attachments take the staff's top as both ends of
                    // the y range.
                    emitCall.headTop = emitCall.headBottom = stave.top;
                    emitCall.headLeft = s.xLeft;
                    emitCall.headRight = s.xRight;
                    overhang = std::max(overhang, PlaceEventAttachments(emitCall));
                }
            }
        }
    }
    if (!multiBar && call.event) {
        cursor.nextX = right + advance;
        // As for notes, dots and overhang share the room of the advance and push the cursor on
        // just where they reach further.
        const double extra = std::max(overhang, call.event->dots * 1.75);
        if (extra > 0) {
            right += extra;
            cursor.nextX = std::max(cursor.nextX, right);
        }
    }
    if (call.addEndGap) {
        cursor.nextX += 3;
        // The x is handed back just with the end gap; otherwise out.x keeps its initial value.
        out.x = cursor.nextX;
    }
    return out;
}
