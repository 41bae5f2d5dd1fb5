/*
 * Finds the notes and voices that belong together in time, working on the note arrays that
 * trackStaffSlot gives for TrackModel. For placing, NextEventColumn asks VoiceNextEvent what each
 * voice's cursor has left and gathers the voices that come first, while CollectChordNotes and
 * NextVoiceNote walk a single staff's array. The NoteColumn functions group notes of a track's
 * staff 0 and write the grouping into the notes themselves, in b3 and extraEventCount, which those
 * two walks read back. Notes are named by index, so sets and columns hold good only while the
 * array keeps its order.
 */
#include "tracks/ColumnSets.h"

#include <algorithm>
#include <cmath>

LayoutRunValues LayoutRun;

namespace {

CTrackStaff* Slot(uint32_t track, uint32_t staff) { return trackStaffSlot(TrackModel, track, staff); }

bool IsMultiBarRest(const CTrackEvent& e) { return e.barCount >= 2; }

bool IsSmall(const CTrackNote& n) { return (n.noteFlags & kSmallNoteFlag) != 0; }

// The index refers to the array of staff 0, whatever staff the note itself names. An index past
// the end gives null, which the callers skip.
CTrackNote* ColumnNote(const NoteColumn& column, uint32_t index)
{
    CTrackStaff* s = Slot(column.track, 0);
    return s && index < s->count ? &s->notes[index] : nullptr;
}

// The mean rounds half up: pitches 60 and 63 give 61.5, stored as 62. When no index resolves, the
// mean becomes 0 and the two times keep their old values.
void Recompute(NoteColumn& column)
{
    bool first = true;
    int32_t pitchSum = 0;
    int32_t counted = 0;
    for (uint32_t i : column.notes) {
        const CTrackNote* n = ColumnNote(column, i);
        if (!n) continue;
        column.latestStart = first ? n->a0 : std::max(column.latestStart, n->a0);
        column.earliestEnd = first ? n->a1 : std::min(column.earliestEnd, n->a1);
        first = false;
        pitchSum += notePitchByte(*n);
        ++counted;
    }
    column.meanPitch = counted ? static_cast<int32_t>(static_cast<double>(pitchSum) / counted + 0.5) : 0;
}

} // namespace

void CollectChordNotes(NoteSet& set, uint32_t noteIndex, uint32_t track, uint32_t staff)
{
    CTrackStaff* s = Slot(track, staff);
    if (!s || noteIndex >= s->count) return;
    set.insert(noteIndex);
    const CTrackNote& first = s->notes[noteIndex];
    // With b3 at -1 the note has no chord partners, so the set holds just this one.
    if (first.b3 == -1.0f) return;
    for (uint32_t i = noteIndex + 1; i < s->count; ++i) {
        const CTrackNote& n = s->notes[i];
        if (LayoutRun.itemMode) {
            // In item mode a chord is an unbroken run, so the first different b3 ends it.
            if (n.b3 != first.b3) break;
            set.insert(i);
        } else {
            // Other notes may lie between the members here, so a different b3 is passed over and
            // only a0 reaching first.a1 ends the search. This needs a0 to rise along the array.
            if (n.a0 >= first.a1) break;
            if (n.b3 == first.b3) set.insert(i);
        }
    }
}

uint32_t NextVoiceNote(uint32_t noteIndex, uint32_t track, uint32_t staff, uint32_t voice)
{
    CTrackStaff* s = Slot(track, staff);
    if (!s) return 0;
    if (noteIndex >= s->count) return noteIndex;
    for (uint32_t i = noteIndex + 1; i < s->count; ++i) {
        const CTrackNote& n = s->notes[i];
        // AddNoteToColumn gives followers in a chord an extraEventCount of -1, so a voice steps
        // from chord to chord and not through the members.
        if (n.staff == staff && n.voice == voice && n.extraEventCount != -1) return i;
    }
    return s->count;
}

const CTrackEvent* VoiceNextEvent(LayoutState& layout, uint32_t track, uint32_t staff, uint32_t voice)
{
    CTrackStaff* s = Slot(track, staff);
    if (!s) return nullptr;
    const VoiceCursor& c = layout.voice(track, staff, voice);
    if (c.noteIndex >= s->count) return nullptr;
    const CTrackNote& n = s->notes[c.noteIndex];
    // Extra events go first; the main event is reached only when extraEventIndex has passed them.
    // The cap at kMaxExtraEvents keeps the index inside the array.
    if (n.extraEventCount != -1 && c.extraEventIndex < static_cast<uint32_t>(std::min<int32_t>(n.extraEventCount, kMaxExtraEvents)))
        return &n.extraEvents[c.extraEventIndex];
    // At most one main event is handed out, so a mainEventIndex of 1 means the note is used up
    // even if its count is larger.
    if (n.mainEventCount != -1 && c.mainEventIndex < static_cast<uint32_t>(std::min(n.mainEventCount, 1)))
        return &n.mainEvents;
    return nullptr;
}

// One pass keeps the best column so far and starts the list again whenever a voice beats it, so
// members is final only on return. An earlier bar wins first, then a smaller barPosition, then
// small notes over normal ones.
uint32_t NextEventColumn(LayoutState& layout, const double* xTable, ColumnMember* members, int32_t& bar,
                         double* maxVoiceX, double* maxTableX)
{
    uint32_t best = static_cast<uint32_t>(-4);   // so that the first voice always starts a column
    bool bestSmall = false;
    uint32_t count = 0;
    for (uint32_t t = 0; t < TrackModel.trackCount && t < kMaxTracks; ++t) {
        const CTrack& track = TrackModel.tracks[t];
        if (track.flags & kTrackHidden) continue;
        for (uint32_t s = 0; s < std::min<uint32_t>(track.staffCount, kLayoutStaves); ++s) {
            const StaffLayout& staffLayout = layout.tracks[t].staves[s];
            const uint32_t voices = static_cast<uint32_t>(std::clamp(staffLayout.voiceCount, 0, kLayoutVoices));
            CTrackStaff* slot = Slot(t, s);
            for (uint32_t v = 0; v < voices; ++v) {
                const VoiceCursor& c = layout.voice(t, s, v);
                const bool pastEnd = !slot || c.noteIndex >= slot->count;
                const CTrackEvent* e = VoiceNextEvent(layout, t, s, v);
                bool startNew = false;
                // A voice past its last note can still join at barPosition 0; at any other
                // position it is left out.
                if (pastEnd && c.barPosition != 0) continue;
                if (e && !pastEnd) {
                    // A multi-bar rest is one event covering several bars: barIndex 10 with
                    // barOffset 2 counts as bar 12.
                    const int32_t eventBar = e->barIndex + (IsMultiBarRest(*e) ? c.barOffset : 0);
                    if (bar == -1) bar = eventBar;
                    if (eventBar > bar) continue;
                    if (eventBar < bar) {
                        startNew = true;
                        bar = eventBar;
                    }
                }
                const bool small = !pastEnd && IsSmall(slot->notes[c.noteIndex]);
                if (!startNew) {
                    // Positions within 3 count as equal: with best at 960, 957 to 963 can join,
                    // 956 starts a new column and 964 is passed over. In 64 bits a + 3 cannot wrap
                    // at the huge starting value, and lower stays 0 where a - 3 would go below it.
                    const uint64_t a = best;
                    const uint64_t b = static_cast<uint32_t>(c.barPosition);
                    const uint64_t lower = a < 4 ? 0 : a - 3;
                    if (b < lower) startNew = true;
                    else if (b > a + 3) continue;
                    else if (bestSmall && !small) continue;
                    else if (!bestSmall && small) startNew = true;
                }
                const double voiceX = c.nextX;
                const double tableX = xTable ? xTable[VoiceTableIndex(t, s, v)] : 0;
                if (startNew) {
                    count = 0;
                    best = static_cast<uint32_t>(c.barPosition);
                    bestSmall = small;
                    if (maxVoiceX) *maxVoiceX = voiceX;
                    if (maxTableX) *maxTableX = tableX;
                } else {
                    if (maxVoiceX) *maxVoiceX = std::max(*maxVoiceX, voiceX);
                    if (maxTableX) *maxTableX = std::max(*maxTableX, tableX);
                }
                if (count < kMaxColumnMembers) members[count++] = ColumnMember{t, uint8_t(s), uint8_t(v)};
            }
        }
    }
    return count;
}

TolerantFloat operator-(TolerantFloat a, TolerantFloat b) { return TolerantFloat(a.value - b.value); }
// The left operand's tolerance decides. Equality does not carry over: 0 equals 0.00008 and that
// equals 0.00016, yet 0 and 0.00016 differ.
bool operator==(TolerantFloat a, TolerantFloat b) { return std::fabs(a.value - b.value) <= a.tolerance; }
bool operator!=(TolerantFloat a, TolerantFloat b) { return !(a == b); }
bool operator>(TolerantFloat a, TolerantFloat b) { return a.value > b.value + a.tolerance; }
bool operator<(TolerantFloat a, TolerantFloat b) { return b.value - a.tolerance > a.value; }
bool operator<=(TolerantFloat a, TolerantFloat b) { return a < b || a == b; }
bool operator>=(TolerantFloat a, TolerantFloat b) { return a > b || a == b; }

void AddNoteToColumn(NoteColumn& column, uint32_t noteIndex)
{
    CTrackNote* added = ColumnNote(column, noteIndex);
    if (!added) return;
    // The lowest index leads: adding note 7 to a column led by 5 sets its b3 to 5 and marks it as
    // a follower.
    if (!column.notes.empty() && *column.notes.begin() < noteIndex) {
        added->b3 = static_cast<float>(*column.notes.begin());
        added->extraEventCount = -1;
    } else {
        if (!column.notes.empty()) {
            if (CTrackNote* previous = ColumnNote(column, *column.notes.begin())) {
                previous->b3 = static_cast<float>(noteIndex);
                previous->extraEventCount = -1;
            }
        }
        // A note whose b3 already holds its own index keeps its extraEventCount; one coming from
        // elsewhere starts at 0.
        if (added->b3 != static_cast<float>(noteIndex)) {
            added->b3 = static_cast<float>(noteIndex);
            added->extraEventCount = 0;
        }
    }
    column.notes.insert(noteIndex);
    Recompute(column);
}

uint32_t FirstColumnNote(const NoteColumn& column)
{
    if (!column.notes.empty()) return *column.notes.begin();
    CTrackStaff* s = Slot(column.track, 0);
    return s ? s->count : 0;
}

void SetColumnVoice(NoteColumn& column, uint8_t voice, bool toFirstStaff)
{
    for (uint32_t i : column.notes)
        if (CTrackNote* n = ColumnNote(column, i)) {
            n->voice = voice;
            if (toFirstStaff) n->staff = 0;
        }
}

void ResetColumnNotes(NoteColumn& column)
{
    // Writing 0 also removes the follower mark of -1, while b3 stays as it was.
    for (uint32_t i : column.notes)
        if (CTrackNote* n = ColumnNote(column, i)) {
            n->staff = 0;
            n->voice = 0xFE;
            n->mainEventCount = 0;
            n->extraEventCount = 0;
        }
}

void SetColumnStaff(NoteColumn& column, uint8_t staff)
{
    for (uint32_t i : column.notes)
        if (CTrackNote* n = ColumnNote(column, i)) n->staff = staff;
}

void SetColumnEnd(NoteColumn& column, float end)
{
    for (uint32_t i : column.notes)
        if (CTrackNote* n = ColumnNote(column, i)) n->a1 = end;
    // With one common end there is no minimum to search for, so Recompute is not needed.
    column.earliestEnd = end;
}

void ColumnPitchExtremes(const NoteColumn& column, uint32_t& highest, uint32_t& lowest)
{
    // On equal pitches highest keeps the first note and lowest takes the last: notes 3 and 5, both
    // at 60, give 3 and 5. An empty column leaves both outputs untouched.
    int best = -1, worst = 256;
    for (uint32_t i : column.notes) {
        const CTrackNote* n = ColumnNote(column, i);
        if (!n) continue;
        const int p = notePitchByte(*n);
        if (p > best) {
            best = p;
            highest = i;
        }
        if (p <= worst) {
            worst = p;
            lowest = i;
        }
    }
}

bool ColumnStartsBefore(const NoteColumn& a, const NoteColumn& b)
{
    if (a.latestStart != b.latestStart) return a.latestStart < b.latestStart;
    // Equal starts are settled by the note indices, so different sets still get a fixed order.
    return std::lexicographical_compare(a.notes.begin(), a.notes.end(), b.notes.begin(), b.notes.end());
}

bool ColumnEndsAfter(const NoteColumn& a, const NoteColumn& b)
{
    if (a.earliestEnd != b.earliestEnd) return a.earliestEnd > b.earliestEnd;
    // Ties compare from the highest index downwards, the mirror image of ColumnStartsBefore.
    return std::lexicographical_compare(a.notes.rbegin(), a.notes.rend(), b.notes.rbegin(), b.notes.rend());
}

void PrintColumn(const NoteColumn& column, std::ostream& stream)
{
    stream << "(";
    bool first = true;
    for (uint32_t i : column.notes) {
        stream << (first ? "" : ",") << i;
        first = false;
    }
    stream << ")";
}
