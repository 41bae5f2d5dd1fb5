/*
 * Keeps voices in step while a system is laid out: it moves their cursors to a common x, makes
 * room for accidentals before a column, derives the gap between staves from clearance lists and
 * rolls the layout back when a line is full. Positions live in nextX of each voice cursor and in
 * an optional x table indexed by VoiceTableIndex, and the two are not always updated together. The
 * rollback restores a saved LayoutState through CopyLayoutState, then can close the line with bar
 * lines.
 */
#include "tracks/ColumnAlignment.h"

#include "tracks/EventPlacement.h"
#include "tracks/StaffSymbols.h"
#include "tracks/TrackModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Codes outside 1 to 7 take no room.
double AccidentalWidth(int32_t accidental)
{
    static const double widths[7] = {3.8, 3.8, 3.8, 3.8, 5.3, 5.3, 5.3};
    return accidental >= 1 && accidental <= 7 ? widths[accidental - 1] : 0;
}

// The maximum must be known before any voice is moved, hence two passes: 40, 52.5 and 47 all
// become 52.5. Cursors and table keep separate maxima, both at least 0. Hidden tracks and idle
// voices take part too, so a large nextX left in one pushes all the others.
void AlignAllVoices(LayoutState& layout, double* xTable, double* maxOut)
{
    const uint32_t tracks = std::min<uint32_t>(TrackModel.trackCount, kMaxTracks);
    double nextX = 0, tableX = 0;
    for (uint32_t t = 0; t < tracks; ++t)
        for (uint32_t s = 0; s < kLayoutStaves; ++s)
            for (uint32_t v = 0; v < kLayoutVoices; ++v) {
                nextX = std::max(nextX, layout.voice(t, s, v).nextX);
                if (xTable) tableX = std::max(tableX, xTable[VoiceTableIndex(t, s, v)]);
            }
    for (uint32_t t = 0; t < tracks; ++t)
        for (uint32_t s = 0; s < kLayoutStaves; ++s)
            for (uint32_t v = 0; v < kLayoutVoices; ++v) {
                layout.voice(t, s, v).nextX = nextX;
                if (xTable) xTable[VoiceTableIndex(t, s, v)] = tableX;
            }
    if (maxOut) *maxOut = nextX;
}

// An upper entry counts by itself, a lower one only where it meets an upper one. With allowance 8
// and slack 3, an upper entry at 10 to 20 of height 12 and a lower one at 22 to 30 of height 9
// meet, giving 12 + 9 - 8 = 13; without the lower one the gap would be 4. The result is never
// negative.
int16_t StaveGapFromClearances(const Clearance* upperList, int32_t upperCount, const Clearance* lowerList,
                               int32_t lowerCount, int32_t allowance, int32_t slack)
{
    auto within = [](int32_t v, int32_t from, int32_t to) { return v >= from && v <= to; };
    int32_t gap = 0;
    for (int32_t i = 0; i < std::clamp(upperCount, 0, kClearanceEntries); ++i) {
        const Clearance& q = upperList[i];
        gap = std::max(gap, q.height - allowance);
        for (int32_t j = 0; j < std::clamp(lowerCount, 0, kClearanceEntries); ++j) {
            const Clearance& p = lowerList[j];
            // The third test is for an upper entry that spans the lower one: neither of its ends
            // then lies inside the lower range.
            const bool meet = within(q.xStart, p.xStart - slack, p.xEnd + slack) ||
                              within(q.xEnd, p.xStart - slack, p.xEnd + slack) ||
                              (within(p.xStart, q.xStart - slack, q.xEnd + slack) && within(p.xEnd, q.xStart - slack, q.xEnd + slack));
            if (meet) gap = std::max(gap, q.height + p.height - allowance);
        }
    }
    return static_cast<int16_t>(std::clamp(gap, -32768, 32767));
}

uint32_t TrackNoteTotal(uint32_t track)
{
    if (track >= TrackModel.trackCount) return 0;
    // Under the shared-array switch both staves are one array, counted once.
    const uint32_t staves = TrackModel.sharedStaffArray ? 1 : std::min<uint32_t>(TrackModel.tracks[track].staffCount, 2);
    uint32_t total = 0;
    for (uint32_t s = 0; s < staves; ++s)
        if (const CTrackStaff* staff = trackStaffSlot(TrackModel, track, s)) total += staff->count;
    return total;
}

// needed is what the pitch asks for and s what is in force at its step; equal values take no room.
// With needed 1, nothing in force takes 3.8, but a 2 in force takes the wider 5.3. Values of
// needed outside -2 to 2 take none.
double AccidentalRoomForPitch(int32_t needed, int32_t s)
{
    switch (needed) {
    case 0: return s != 0 ? 3.8 : 0;
    case 1: return s == 1 ? 0 : s == 2 ? 5.3 : 3.8;
    case 2: return s == 2 ? 0 : 3.8;
    case -2: return s == -2 ? 0 : 5.3;
    case -1: return s == -1 ? 0 : s == -2 ? 5.3 : 3.8;
    default: return 0;
    }
}

// Picks the voice whose cursor stands at the lowest note index, the lower voice number on a tie,
// and 255 when none qualifies. A voice qualifies once its note's extra events are done or when the
// next one has a barCount of 0.
uint8_t VoiceForClefCheck(const LayoutState& layout, uint32_t track, uint32_t staff)
{
    const CTrackStaff* notes = trackStaffSlot(TrackModel, track, staff);
    if (!notes || track >= kMaxTracks || staff >= kLayoutStaves) return 255;
    const StaffLayout& s = layout.tracks[track].staves[staff];
    uint8_t best = 255;
    for (int32_t v = 0; v < std::clamp(s.voiceCount, 0, kLayoutVoices); ++v) {
        const VoiceCursor& c = s.voices[v];
        if (c.noteIndex >= notes->count) continue;
        const CTrackNote& n = notes->notes[c.noteIndex];
        const bool extrasDone = static_cast<int32_t>(c.extraEventIndex) == n.extraEventCount;
        // Both bounds are tested before the array is read, since the count alone could exceed
        // kMaxExtraEvents.
        const bool plainExtra = c.extraEventIndex < kMaxExtraEvents && static_cast<int32_t>(c.extraEventIndex) < n.extraEventCount &&
                                n.extraEvents[c.extraEventIndex].barCount == 0;
        if (!extrasDone && !plainExtra) continue;
        if (best == 255 || c.noteIndex < s.voices[best].noteIndex) best = static_cast<uint8_t>(v);
    }
    return best;
}

void CopyLayoutState(LayoutState& destination, const LayoutState& source)
{
    // std::copy must not get a destination that lies inside its source range.
    if (&destination == &source) return;
    // The layout copies its state at every column: only the tracks in use are copied, the rest
    // of the table is never read. Every field outside the track table is copied here.
    const uint32_t used = std::min<uint32_t>(TrackModel.trackCount, kMaxTracks);
    std::copy(source.tracks, source.tracks + used, destination.tracks);
    // A field added to LayoutState needs its own line here, or a rollback would keep the later
    // value.
    destination.timeSigNumerator = source.timeSigNumerator;
    destination.timeSigDenominator = source.timeSigDenominator;
    destination.currentBar = source.currentBar;
    destination.barStartX = source.barStartX;
    destination.barLineCodes = source.barLineCodes;
    destination.barStartFlag = source.barStartFlag;
    destination.strictFit = source.strictFit;
    destination.systemBars = source.systemBars;
    destination.lowerExtent = source.lowerExtent;
}

// Returns false and changes nothing while x is short of the line width. Otherwise it goes back to
// the bar snapshot if the layout stands at a bar start and one exists, else to the first snapshot.
// stateOut and the record counts come from the same point, B or A, so that layout and records
// agree. Only the bar case goes on to draw closing bar lines.
bool BreakSystemAtSnapshot(const SystemBreakCall& c, LayoutState& layout, double x, double lineWidth, int32_t& stateOut)
{
    if (x < lineWidth) return false;
    const uint32_t tracks = std::min<uint32_t>(TrackModel.trackCount, kMaxTracks);
    // Read before the copy below, which overwrites barStartFlag with the snapshot's value.
    const bool atBar = layout.barStartFlag && c.barSnapshot;
    const LayoutState* snapshot = atBar ? c.barSnapshot : c.firstSnapshot;
    if (snapshot) CopyLayoutState(layout, *snapshot);
    if (c.flagsBuffer) std::memset(c.flagsBuffer, 0, 2 * tracks);
    const bool emitting = c.emit && c.records;
    if (!atBar) {
        stateOut = c.stateA;
        // Lowering the counts drops the records emitted since the snapshot.
        if (emitting) {
            c.records->noteCount = c.noteCountA;
            c.records->symbolCount = c.symbolCountA;
        }
        return true;
    }
    stateOut = c.stateB;
    if (emitting) {
        // The bar lines placed at the snapshot's bar go: the closing ones take their place.
        int32_t shown = 0;
        for (uint32_t t = 0; t < tracks; ++t) {
            if (TrackModel.tracks[t].flags & kTrackHidden) continue;
            for (uint32_t s = 0; s < std::min<uint32_t>(TrackModel.tracks[t].staffCount, kLayoutStaves); ++s)
                shown += !layout.tracks[t].staves[s].suppressed;
        }
        c.records->noteCount = c.noteCountB;
        // One symbol goes for each visible staff: 40 symbols with 3 such staves leave 37.
        c.records->symbolCount = std::max(0, c.symbolCountB - shown);
    }
    if (c.keepStaffSymbols) return true;
    // currentBar is the restored one by now, so this is the last bar that stays on the line.
    const int32_t before = layout.currentBar - 1;
    int32_t code = before >= 0 && static_cast<std::size_t>(before) < layout.barLineCodes.size() ? layout.barLineCodes[before] : kBarNormal;
    // A start repeat has no place at the end of a line, so it becomes a normal bar line and a
    // double repeat keeps only its end half.
    if (code == kBarStartRepeat) code = kBarNormal;
    if (code == kBarBothRepeats) code = kBarEndRepeat;
    for (uint32_t t = 0; t < tracks; ++t) {
        if (TrackModel.tracks[t].flags & kTrackHidden) continue;
        for (uint32_t s = 0; s < std::min<uint32_t>(TrackModel.tracks[t].staffCount, kLayoutStaves); ++s) {
            StaffSymbolCall call;
            call.records = c.records;
            call.emit = c.emit;
            call.layout = &layout;
            call.track = t;
            call.staff = s;
            call.mode = c.mode;
            double barX = lineWidth - 1, right = 0;
            EmitBarLine(call, barX, right, code);
            // Only the table takes the position after the bar line; nextX of the voices keeps the
            // snapshot's value.
            if (c.xTable)
                for (uint32_t v = 0; v < kLayoutVoices; ++v) c.xTable[VoiceTableIndex(t, s, v)] = right;
        }
    }
    return true;
}

namespace {

// Item mode: the widest accidental of the chord, two close heads counting together.
double ChordAccidentalRoom(uint32_t track, uint32_t staff, uint32_t noteIndex)
{
    // Not tested for null here: the caller has already checked that the staff exists.
    const CTrackStaff* notes = trackStaffSlot(TrackModel, track, staff);
    NoteSet chord;
    CollectChordNotes(chord, noteIndex, track, staff);
    std::vector<std::pair<int32_t, double>> heads;   // step, width
    for (uint32_t i : chord) {
        if (i >= notes->count) continue;
        const CTrackEvent& e = notes->notes[i].mainEvents;
        int32_t step = 0, accidental = 0;
        // The column's own note is read as an item, the other heads through their head byte. A
        // head that cannot be read is left out.
        if (i == noteIndex) {
            NoteItemValues v;
            if (!ReadNoteItem(e, v)) continue;
            step = v.step;
            accidental = v.accidental;
        } else if (!ReadHeadByte(e, step, accidental)) {
            continue;
        }
        heads.emplace_back(step, AccidentalWidth(accidental));
    }
    double room = 0;
    for (std::size_t h = 0; h < heads.size(); ++h) {
        room = std::max(room, heads[h].second);
        // Each head is paired with the first later one fewer than 5 steps away, not with all of
        // them. Widths 3.8 and 5.3 at steps 10 and 13 need 9.1 together; at steps 10 and 15 the
        // wider one, 5.3, is enough.
        for (std::size_t k = h + 1; k < heads.size(); ++k)
            if (std::abs(heads[k].first - heads[h].first) < 5) {
                room = std::max(room, heads[h].second + heads[k].second);
                break;
            }
    }
    return room;
}

// Pitch mode: what the note's pitch needs against the accidentals in force at its step, raised
// when a close head of the chord needs another.
double PitchAccidentalRoom(const LayoutState& layout, const int16_t* state, uint32_t track, uint32_t staff,
                           uint32_t noteIndex)
{
    const CTrackStaff* notes = trackStaffSlot(TrackModel, track, staff);
    const TrackLayout& t = layout.tracks[track];
    const StaffLayout& s = t.staves[staff];
    auto stepOf = [&](uint32_t i, int32_t& needed) {
        const int32_t pitch = static_cast<int32_t>(std::lround(notes->notes[i].pitchEntry.pitch)) + t.transposition;
        return PitchStaffStep(pitch, s.key, s.clefType, s.octaveShift, needed);
    };
    // Without a state table, or for a step outside its 32 entries, no accidental is in force.
    auto inForce = [&](int32_t step) { return state && step >= 0 && step < 32 ? state[step] : 0; };
    int32_t needed = 0;
    const int32_t step = stepOf(noteIndex, needed);
    const double first = AccidentalRoomForPitch(needed, inForce(step));
    double room = first;
    NoteSet chord;
    CollectChordNotes(chord, noteIndex, track, staff);
    for (uint32_t i : chord) {
        if (i == noteIndex || i >= notes->count) continue;
        int32_t other = 0;
        const int32_t otherStep = stepOf(i, other);
        // One close head that needs a change is enough, so the search stops there. A note with
        // room 0 or 3.8 is raised to 5.3, one with 5.3 to 6.8.
        if (other != inForce(otherStep) && std::abs(otherStep - step) < 4) {
            room = std::max(room, first >= 5.3 ? 6.8 : 5.3);
            break;
        }
    }
    return room;
}

} // namespace

// Finds the furthest x that a member needs, its table position plus accidental room or its own
// nextX, and moves the members there. A table x of 100 with room 3.8 and another voice at 102 put
// both at 103.8. Members out of range, on hidden tracks or on empty staves neither count nor move,
// and xTable itself is not changed.
void AlignColumnForAccidentals(LayoutState& layout, const int16_t (*accidentalState)[32], const double* xTable,
                               uint32_t memberCount, const ColumnMember* members)
{
    double common = 0;
    std::vector<VoiceCursor*> moved;
    for (uint32_t m = 0; m < memberCount; ++m) {
        const ColumnMember& member = members[m];
        if (member.track >= kMaxTracks || member.staff >= kLayoutStaves || member.voice >= kLayoutVoices) continue;
        if (member.track >= TrackModel.trackCount || (TrackModel.tracks[member.track].flags & kTrackHidden)) continue;
        const CTrackStaff* notes = trackStaffSlot(TrackModel, member.track, member.staff);
        if (!notes || notes->count == 0) continue;
        VoiceCursor& voice = layout.voice(member.track, member.staff, member.voice);
        const double tableX = xTable ? xTable[VoiceTableIndex(member.track, member.staff, member.voice)] : voice.nextX;
        double room = 0;
        // A tab track or a voice past its last note needs no room but still moves with the column.
        if (voice.noteIndex < notes->count && !layout.tracks[member.track].tab) {
            const CTrackNote& note = notes->notes[voice.noteIndex];
            // While extra events are pending the note itself is not next, so its accidentals take
            // no room yet.
            const bool extrasDone = note.extraEventCount <= 0 ||
                                    voice.extraEventIndex >= static_cast<uint32_t>(note.extraEventCount);
            if (extrasDone && note.mainEventCount > 0)
                room = LayoutRun.itemMode
                           ? ChordAccidentalRoom(member.track, member.staff, voice.noteIndex)
                           : PitchAccidentalRoom(layout,
                                                 accidentalState ? accidentalState[member.track * kLayoutStaves + member.staff]
                                                                 : nullptr,
                                                 member.track, member.staff, voice.noteIndex);
        }
        common = std::max(common, std::max(tableX + room, voice.nextX));
        moved.push_back(&voice);
    }
    // The cursors are written only after the loop, because a later member can still raise the
    // common x.
    if (common == 0) return;
    for (VoiceCursor* v : moved) v->nextX = common;
}
