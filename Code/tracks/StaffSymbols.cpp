/*
 * Places bar lines, clefs, key signatures and time signatures on the staves of a system being laid
 * out, in millimetres of layout x. Each emitter works out its positions whether or not it writes a
 * symbol record, so a measuring pass and an emitting pass space the staves alike.
 * PlaceColumnStaffSymbols is the per-column driver: it finds which symbols stand before the
 * column's events, calls the emitters and moves all voices of the staff on together. The clef and
 * key in force are kept in the layout state and decide what a later column has to show.
 */
#include "tracks/StaffSymbols.h"

#include "tracks/ColumnAlignment.h"
#include "tracks/ColumnSets.h"
#include "reading/interpretation/StaveStreamItems.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

namespace {

// The low half is the first step and the high half the last: 0xC0004 runs from step 4 to 12,
// 0x80004 from 4 to 8 and 0xC0008 from 8 to 12. Numerator and denominator thus meet at step 8 and
// together cover the staff's span.
constexpr uint32_t kStaffKind = 0xC0004, kNumeratorKind = 0x80004, kDenominatorKind = 0xC0008;

// Indexes without a check, so the call's track and staff must already lie inside the layout's
// tables.
StaffLayout& StaffOf(const StaffSymbolCall& c) { return c.layout->tracks[c.track].staves[c.staff]; }

// Suppression counts only in mode 2. The emitters then report success and leave x alone, so a
// suppressed staff takes up no room.
bool Skipped(const StaffSymbolCall& c) { return c.mode == 2 && StaffOf(c).suppressed; }

// A symbol over [left, right] page pixels; null when the set is full (limit: the count that refuses).
TRecognisedSymbol* AppendPixels(const StaffSymbolCall& c, int32_t code, int32_t value, uint32_t kind, int32_t left,
                                int32_t right, int32_t limit)
{
    LayoutRecords& r = *c.records;
    // The count is tested before the slot is taken, so a refused symbol leaves the set unchanged.
    if (r.symbolCount >= limit) return nullptr;
    TRecognisedSymbol& s = r.symbols[r.symbolCount++];
    s = TRecognisedSymbol{};
    const StaffLayout& staff = StaffOf(c);
    const Stave stave = StaveOf(&r, staff);
    s.code = static_cast<uint16_t>(code);
    s.value = value;
    s.reserved = kind;
    // The kind word is the steps the symbol spans: from its low half to its high half.
    s.topStep = static_cast<int16_t>(kind & 0xFFFF);
    s.bottomStep = static_cast<int16_t>(kind >> 16);
    s.xLeft = static_cast<int16_t>(left);
    s.xRight = static_cast<int16_t>(right);
    s.staffNumber = staff.scoreStaff;
    s.refY = static_cast<int16_t>(stave.top);
    s.gap = static_cast<int16_t>(stave.spacing);
    return &s;
}

// The same over [start, end] millimetres of layout x.
TRecognisedSymbol* Append(const StaffSymbolCall& c, int32_t code, int32_t value, uint32_t kind, double start, double end)
{
    return AppendPixels(c, code, value, kind, PageX(start), PageX(end), kLayoutSymbolLimit);
}

// A call with emit set but no records is treated as a measuring pass.
bool Emitting(const StaffSymbolCall& c) { return c.emit && c.records; }

// The clef as placement reads it.
int32_t PlacementClef(int32_t type)
{
    // Clef types without a case of their own fall back to 0.
    switch (type) {
    case 8: return 1;
    case 5: return 2;
    case 6: return 3;
    default: return 0;
    }
}

} // namespace

// In millimetres: code 52 reads entry 3 and is 6 wide, while a code outside 49 to 56 is 1 wide.
double BarLineWidth(int32_t code)
{
    static const double widths[8] = {3, 4, 4, 6, 1, 3, 3, 3};   // codes 49-56
    return code >= 49 && code <= 56 ? widths[code - 49] : 1;
}

// A change to no accidentals is measured by the key it cancels: from three sharps to none takes
// 2.8 * 3 = 8.4 mm. When both keys are 0 the width is 0.
double KeySignatureWidth(int32_t newKey, int32_t oldKey) { return 2.8 * std::abs(newKey != 0 ? newKey : oldKey); }

// The longer of the two numbers sets the width: 12/8 has two digits, so 3 * 2 + 3 = 9 mm, or 7
// when compact.
double TimeSignatureWidth(int32_t numerator, int32_t denominator, bool compact, int32_t* digits)
{
    const int32_t n = static_cast<int32_t>(std::max(std::to_string(numerator).size(), std::to_string(denominator).size()));
    if (digits) *digits = n;
    return 3.0 * n + 3 - (compact ? 2 : 0);
}

// Lengths are in 1024ths of a whole note. Length 768 with denominator 4 starts as 3072/4096 and
// halves down to 3/4; length 896 starts as 3584/4096 and stops at 7/8, where the numerator turns
// odd. The denominator never drops below the given one, so a full 4/4 bar stays 4/4 and does not
// become 1/1. The 64-bit product keeps long lengths from overflowing.
void TimeSignatureForLength(int32_t length, int32_t denominator, int32_t& numeratorOut, int32_t& denominatorOut)
{
    int64_t n = int64_t{length} * denominator, d = int64_t{denominator} * 1024;
    while (n != 0 && n % 2 == 0 && d > denominator) {
        n /= 2;
        d /= 2;
    }
    numeratorOut = static_cast<int32_t>(n);
    denominatorOut = static_cast<int32_t>(d);
}

// Leaves 1 mm before the line and 2 mm after it: code 49 at x = 100 covers 101 to 104 and x
// becomes 106. If the record is refused, x stays where it was.
bool EmitBarLine(const StaffSymbolCall& c, double& x, double& right, int32_t code)
{
    if (Skipped(c)) return true;
    const double start = x + 1;
    right = start + BarLineWidth(code);
    if (Emitting(c) && !Append(c, code, 0, kStaffKind, start, right)) return false;
    x = right + 2;
    return true;
}

bool EmitClef(const StaffSymbolCall& c, double& x, double& right, ClefPair clef, bool atLineStart)
{
    StaffLayout& staff = StaffOf(c);
    // Mode 0 lifts an earlier suppression, so a later mode 2 pass skips this staff only if it has
    // been marked again in between.
    if (c.mode == 0) staff.suppressed = false;
    if (Skipped(c)) return true;
    // The clef in force is updated in measuring passes too, since PlaceColumnStaffSymbols compares
    // the next clef with it. The octave codes 1, 2, 3 and 4 become shifts of +1, -1, +2 and -2.
    if (!SameClef(staff.clef.current, clef)) {
        staff.clef.current = clef;
        staff.clefType = PlacementClef(clef.type);
        staff.octaveShift = clef.octave == 1 ? 1 : clef.octave == 2 ? -1 : clef.octave == 3 ? 2 : clef.octave == 4 ? -2 : 0;
    }
    // Within a line the clef is small and moves back into the space before x, but stays 1.5 mm
    // clear of the last symbol. When right equals x, it covers x + 1.5 to x + 4.5 and x advances
    // by 6. At the line start it is 6 mm wide and x advances by 8.
    const double start = atLineStart ? x : std::max(x - 3, right + 1.5);
    const double end = start + (atLineStart ? 6 : 3);
    if (Emitting(c) && !Append(c, clef.type, clef.octave, kStaffKind, start, end)) return false;
    right = end;
    x = end + (atLineStart ? 2 : 1.5);
    return true;
}

bool EmitKeySignature(const StaffSymbolCall& c, double& x, double& right, int32_t newKey, int32_t oldKey, bool keepX)
{
    if (Skipped(c)) return true;
    const double end = x + KeySignatureWidth(newKey, oldKey);
    // A new key without accidentals sends 0 when it cancels an old key and x may move; with keepX,
    // or when the old key was 0 as well, it sends 8.
    const int32_t count = newKey != 0 ? std::abs(newKey) : (!keepX && oldKey != 0 ? 0 : 8);
    const int32_t code = newKey > 0 ? kKeySharps : kKeyFlats;
    if (Emitting(c) && !Append(c, code, count, kStaffKind, x, end)) return false;
    right = end;
    // With keepX only right reports the width, and the notes keep their place.
    if (!keepX) x = end;
    return true;
}

bool EmitTimeSignature(const StaffSymbolCall& c, double& x, double& right, int32_t numerator, int32_t denominator,
                       bool symbolAllowed, uint8_t display, bool squeeze)
{
    if (Skipped(c)) return true;
    const std::string top = std::to_string(numerator), bottom = std::to_string(denominator);
    const int32_t digits = static_cast<int32_t>(std::max(top.size(), bottom.size()));
    double start = x;
    // Only display 0 takes up room of its own. Otherwise the signature is set 2 mm before x, or 3
    // when squeezed, and neither x nor right changes.
    if (display == 0) right = x + 3.0 * digits;
    else start = x - (squeeze ? 3 : 2);
    // The whole signature or none of it.
    if (Emitting(c) && c.records->symbolCount >= kLayoutSymbolLimit - 1) return false;
    if (Emitting(c)) {
        // Each is one pixel wide, the digits a pixel apart.
        auto put = [&](int32_t code, uint32_t kind, int32_t index) {
            const int32_t left = PageX(start) + index;
            TRecognisedSymbol* s = AppendPixels(c, code, 0, kind, left, left + 1, kLayoutSymbolLimit - 1);
            // The writer takes a time signature's style from the last flag byte; bit 0 there is
            // the pickup mark a displayed (fitted) signature must carry.
            if (s) s->holdsTime = display;
            return s != nullptr;
        };
        // Only 4/4 and 2/2 have a single-symbol form, and it goes out as one record over the
        // numerator's steps.
        const bool common = numerator == 4 && denominator == 4, cut = numerator == 2 && denominator == 2;
        if (symbolAllowed && (common || cut)) {
            if (!put(common ? kCommonTime : kCutTime, kNumeratorKind, 0)) return false;
        } else {
            // Digit characters become codes 32 to 41: '0' is 48, and 48 - 16 = 32.
            for (std::size_t i = 0; i < top.size(); ++i)
                if (!put(top[i] - 16, kNumeratorKind, static_cast<int32_t>(i))) return false;
            for (std::size_t i = 0; i < bottom.size(); ++i)
                if (!put(bottom[i] - 16, kDenominatorKind, static_cast<int32_t>(i))) return false;
        }
    }
    // Together with the digits this matches TimeSignatureWidth without compact: 12/8 at x = 50
    // ends at 56 and x becomes 59, 9 mm on.
    if (display == 0) x = right + 3;
    return true;
}

namespace {

// Places the signature on every staff with voices of the visible tracks.
void PlaceOnEveryStaff(LayoutState& layout, LayoutRecords* records, double* xTable, bool emit, int32_t mode,
                       int32_t numerator, int32_t denominator, bool squeeze)
{
    // The current track alone decides for all staves whether the symbol form may be used. A
    // negative index falls back to track 0, and one past the last track rules the symbol out.
    const int32_t current = TrackModel.currentTrack >= 0 ? TrackModel.currentTrack : 0;
    const bool symbol = static_cast<uint32_t>(current) < TrackModel.trackCount && TrackModel.tracks[current].timeSigSymbol;
    for (uint32_t t = 0; t < std::min<uint32_t>(TrackModel.trackCount, kMaxTracks); ++t) {
        if (TrackModel.tracks[t].flags & kTrackHidden) continue;
        for (uint32_t s = 0; s < std::min<uint32_t>(TrackModel.tracks[t].staffCount, kLayoutStaves); ++s) {
            StaffLayout& staff = layout.tracks[t].staves[s];
            const int32_t voices = std::clamp(staff.voiceCount, 0, kLayoutVoices);
            if (voices == 0) continue;
            double x = 0;
            // Starts from the furthest voice. The signature is emitted with display 1, which
            // leaves x alone, so the voices end up level at that x with the signature just before
            // it.
            for (int32_t v = 0; v < voices; ++v) x = std::max(x, staff.voices[v].nextX);
            StaffSymbolCall call;
            call.records = records;
            call.emit = emit;
            call.layout = &layout;
            call.track = t;
            call.staff = s;
            call.mode = mode;
            double right = x;
            EmitTimeSignature(call, x, right, numerator, denominator, symbol, 1, squeeze);
            // The first voice's table entry is given to all voices of the staff, so they share one
            // start.
            const double first = xTable ? xTable[VoiceTableIndex(t, s, 0)] : 0;
            for (int32_t v = 0; v < voices; ++v) {
                staff.voices[v].nextX = x;
                if (xTable) xTable[VoiceTableIndex(t, s, v)] = first;
            }
        }
    }
}

} // namespace

// The fraction comes from the given length and the layout's denominator, and the layout's own
// signature is not changed. A later EmitPendingTimeSignatures therefore still shows the prevailing
// one.
void EmitTimeSignatureForLength(LayoutState& layout, LayoutRecords* records, bool& done, int32_t length, double* xTable,
                                bool emit, int32_t mode)
{
    int32_t numerator = 0, denominator = 0;
    TimeSignatureForLength(length, layout.timeSigDenominator, numerator, denominator);
    PlaceOnEveryStaff(layout, records, xTable, emit, mode, numerator, denominator, true);
    done = true;
}

void EmitPendingTimeSignatures(LayoutState& layout, LayoutRecords* records, bool& pending, double* xTable, bool emit,
                               int32_t mode)
{
    // Each early return leaves pending set, so the signature is tried again at a later call.
    if (!pending || !layout.barStartFlag) return;
    for (uint32_t t = 0; t < std::min<uint32_t>(TrackModel.trackCount, kMaxTracks); ++t)
        for (uint32_t s = 0; s < kLayoutStaves; ++s) {
            const StaffLayout& staff = layout.tracks[t].staves[s];
            for (int32_t v = 0; v < std::clamp(staff.voiceCount, 0, kLayoutVoices); ++v) {
                // A single voice still inside its bar holds the signature back on all staves,
                // because it has to stand at one common bar start.
                if (staff.voices[v].barPosition != 0) return;
                // Inside a tuplet: its next event continues or completes one (events outside
                // tuplets keep the ratio 1/1).
                const CTrackEvent* e = VoiceNextEvent(layout, t, s, static_cast<uint32_t>(v));
                if (e && !(e->tupletNormal == e->tupletActual) && (e->tupletPosition == 1 || e->tupletPosition == 2)) return;
            }
        }
    PlaceOnEveryStaff(layout, records, xTable, emit, mode, layout.timeSigNumerator, layout.timeSigDenominator, false);
    pending = false;
}

namespace {

// Reads at least voice 0 even when voiceCount is 0, unlike PlaceOnEveryStaff, which passes over
// such a staff.
double StaffFurthestX(const StaffLayout& staff)
{
    double x = 0;
    for (int32_t v = 0; v < std::clamp(staff.voiceCount, 1, kLayoutVoices); ++v) x = std::max(x, staff.voices[v].nextX);
    return x;
}

// Puts all voices level, so that none starts under the symbol just placed: voices at 40 and 46
// before a small clef both go on at 52.
void StaffVoicesTake(StaffLayout& staff, double x)
{
    for (int32_t v = 0; v < std::clamp(staff.voiceCount, 1, kLayoutVoices); ++v) staff.voices[v].nextX = x;
}

// The first item of the class among the event's items, or null; with shownOnly, the first whose
// second byte is not marked hidden (bit 7).
const uint8_t* FindItem(const CTrackEvent& e, int cls, bool shownOnly = false)
{
    const int32_t total = static_cast<int32_t>(e.itemsLength);
    for (int32_t pos = 0; e.items && pos < total;) {
        const int32_t length = StreamItemLengthWithinForVersion(e.items, total, pos, LayoutRun.streamVersion);
        // A length that is not positive would keep pos in place and loop forever, so the search
        // ends there.
        if (length <= 0) break;
        // The low three bits of the first byte are the class. Class 2 is accepted with a single
        // byte; the other classes need two, since their second byte is read here or by the caller.
        if ((e.items[pos] & 7) == cls && (cls == 2 || length >= 2) && !(shownOnly && (e.items[pos + 1] & 0x80)))
            return e.items + pos;
        pos += length;
    }
    return nullptr;
}

bool EventReadsItems(const CTrackNote& note, const CTrackEvent* e, const VoiceCursor& voice)
{
    // An extra event with a barCount of 2 or more gives its items only while barOffset is 0. With
    // barCount 4, the later three bars do not repeat its signatures.
    return e == &note.mainEvents || e->barCount < 2 || voice.barOffset == 0;
}

} // namespace

bool PlaceColumnStaffSymbols(LayoutState& layout, LayoutRecords* records, double* xTable, const bool* clefChecked,
                             bool& keysDone, int32_t& symbolCountOut, double lineWidth, LayoutState* snapshot,
                             uint32_t memberCount, const ColumnMember* members, bool emit, int32_t mode)
{
    (void)xTable;
    bool ok = true;
    // Raised by time signatures and key changes but not by clefs, so a column with nothing but a
    // clef leaves keysDone and the snapshot alone.
    double furniture = 0;
    bool timePlaced = false, keysHandled = false;
    std::set<uint32_t> clefStaves;   // pitch mode: staves checked in this column
    for (uint32_t m = 0; m < memberCount; ++m) {
        const ColumnMember& member = members[m];
        if (member.track >= std::min<uint32_t>(TrackModel.trackCount, kMaxTracks) || member.staff >= kLayoutStaves ||
            member.voice >= kLayoutVoices)
            continue;
        if (TrackModel.tracks[member.track].flags & kTrackHidden) continue;
        const CTrackStaff* notes = trackStaffSlot(TrackModel, member.track, member.staff);
        VoiceCursor& voice = layout.voice(member.track, member.staff, member.voice);
        // A voice that has run past its last record has nothing left to place.
        if (!notes || voice.noteIndex >= notes->count) continue;
        const CTrackNote& note = notes->notes[voice.noteIndex];
        StaffLayout& staff = layout.tracks[member.track].staves[member.staff];
        StaffSymbolCall call;
        call.records = records;
        call.emit = emit;
        call.layout = &layout;
        call.track = member.track;
        call.staff = member.staff;
        call.mode = mode;
        // In item mode the symbols are read from the items of the next event; otherwise only clefs
        // are placed, worked out from the notes.
        if (LayoutRun.itemMode) {
            const CTrackEvent* e = VoiceNextEvent(layout, member.track, member.staff, member.voice);
            if (!e || !EventReadsItems(note, e, voice)) continue;
            // A fitted bar carries its measure as a hidden signature in front of the written one;
            // taking the first signature alone, the written one was never shown.
            if (const uint8_t* t = FindItem(*e, 3, true)) {
                // Bytes 0x23 and 0x05 give 4/4: 0x23 >> 3 is 4, and the inverted low bits of 5 are
                // 2, so 1 << 2 = 4. Low bits of 4 would give 1 << 3 = 8.
                layout.timeSigNumerator = t[0] >> 3;
                layout.timeSigDenominator = 1 << (~t[1] & 7);
                double x = StaffFurthestX(staff), right = x;
                const double start = x;
                // The call stands to the left of ok, so it still runs after an earlier failure;
                // the other way round, the remaining staves would not be moved on. timePlaced
                // squeezes the second and later displayed signatures of the column.
                ok = EmitTimeSignature(call, x, right, layout.timeSigNumerator, layout.timeSigDenominator, (t[1] & 0x20) != 0,
                                       static_cast<uint8_t>((t[1] >> 3) & 1), timePlaced) && ok;
                timePlaced = true;
                // A displayed signature starts before x and leaves x where it was, so the column's
                // first note, placed at x, stood on its digits (a fitted pickup's signature hid the
                // note): the voices go on past the signature's width.
                const double end = start + TimeSignatureWidth(layout.timeSigNumerator, layout.timeSigDenominator, false);
                // For a displayed 4/4 at x = 50, end is 50 + 3 + 3 = 56 and the voices go there.
                // Without display, EmitTimeSignature has already brought x to 56.
                StaffVoicesTake(staff, (t[1] & 0x08) ? std::max(x, end) : x);
                furniture = std::max(furniture, end);
            }
            if (!keysHandled && FindItem(*e, 2)) {
                // A key change goes on every staff whose events carry one, once a column.
                keysHandled = true;
                for (uint32_t tr = 0; tr < std::min<uint32_t>(TrackModel.trackCount, kMaxTracks); ++tr) {
                    if (TrackModel.tracks[tr].flags & kTrackHidden) continue;
                    for (uint32_t st = 0; st < std::min<uint32_t>(TrackModel.tracks[tr].staffCount, kLayoutStaves); ++st) {
                        StaffLayout& other = layout.tracks[tr].staves[st];
                        const uint8_t* key = nullptr;
                        // The first voice with a key item speaks for the whole staff.
                        for (uint32_t v = 0; v < static_cast<uint32_t>(std::clamp(other.voiceCount, 1, kLayoutVoices)) && !key; ++v) {
                            // A voice at bar position 0 is heard only when the layout itself
                            // stands at a bar start, so the key of a bar not yet begun waits.
                            if (other.voices[v].barPosition == 0 && !layout.barStartFlag) continue;
                            if (const CTrackEvent* ev = VoiceNextEvent(layout, tr, st, v)) key = FindItem(*ev, 2);
                        }
                        if (!key) continue;
                        const int32_t oldKey = other.key;
                        const bool keep = (key[0] & 0x80) != 0;
                        int32_t newKey = oldKey;
                        // Bit 7 keeps the old key; otherwise bits 4 to 6 are the count and bit 3
                        // means sharps. 0x3A gives +3 and 0x22 gives -2.
                        if (!keep) {
                            const int32_t count = (key[0] >> 4) & 7;
                            newKey = (key[0] & 8) ? count : -count;
                        }
                        other.key = newKey;
                        // Works on a copy, because the clef step below still needs call to name
                        // the member's own staff.
                        StaffSymbolCall keyCall = call;
                        keyCall.track = tr;
                        keyCall.staff = st;
                        double x = StaffFurthestX(other), right = x;
                        // oldKey was read before the staff took the new key; it gives the width
                        // when the new key has no accidentals.
                        ok = EmitKeySignature(keyCall, x, right, newKey, oldKey, keep) && ok;
                        StaffVoicesTake(other, x);
                        furniture = std::max(furniture, x);
                    }
                }
            }
            // Used only inside a bar; a clef item at bar position 0 is passed over here. The type
            // is bits 3 to 6 plus 1, so a first byte of 0x21 gives 4 + 1 = 5, and the octave is
            // the low three bits of the second byte.
            if (const uint8_t* c = FindItem(*e, 1); c && voice.barPosition != 0) {
                double x = StaffFurthestX(staff), right = x;
                ok = EmitClef(call, x, right, ClefPair{((c[0] >> 3) & 15) + 1, c[1] & 7}, false) && ok;
                StaffVoicesTake(staff, x);
            }
        } else {
            // Unique for each staff, because the staff index was checked above to be below
            // kLayoutStaves.
            const uint32_t staffKey = member.track * kLayoutStaves + member.staff;
            if (clefStaves.count(staffKey)) continue;
            bool inside = false;
            // No clef may change while a voice of the staff is partway through the main events of
            // its record.
            for (int32_t v = 0; v < std::clamp(staff.voiceCount, 1, kLayoutVoices); ++v)
                if (staff.voices[v].mainEventIndex > 0) inside = true;
            if (inside) continue;
            const bool extrasDone = note.extraEventCount <= 0 ||
                                    voice.extraEventIndex >= static_cast<uint32_t>(note.extraEventCount);
            const bool checked = clefChecked && clefChecked[VoiceTableIndex(member.track, member.staff, member.voice)];
            if (!extrasDone || note.mainEventCount <= 0 || checked) continue;
            // Marked only once the tests above have passed, so a voice that fails them does not
            // stop another voice of the staff from being checked in this column.
            clefStaves.insert(staffKey);
            int32_t segmentEnd = 0;
            const ClefPair clef = ClefForNote(staff.clef, staff.key, member.track, member.staff,
                                              layout.tracks[member.track].transposition, voice.noteIndex, 0, segmentEnd);
            if (SameClef(clef, staff.clef.current)) continue;
            double x = StaffFurthestX(staff), right = x;
            ok = EmitClef(call, x, right, clef, false) && ok;
            StaffVoicesTake(staff, x);
        }
    }
    // Symbols reaching past the line's width do not count as done. The snapshot is taken after the
    // voices have moved, so it matches symbolCountOut: both include this column's symbols.
    if (furniture > 0 && furniture <= lineWidth) {
        if (snapshot) CopyLayoutState(*snapshot, layout);
        if (emit && records) symbolCountOut = records->symbolCount;
        keysDone = true;
    }
    return ok;
}
