/*
 * Decides which clef a staff shows from the pitches of its notes. A pitch gives a weighted clef, a
 * chord adds those weights into one vote, and the votes of the chords in a run of bars choose the
 * clef of that segment. ClefForNote drives this note by note: it opens a segment when the bar
 * passes segmentEnd, then weighs the segment's clef against the one shown and tests which of them
 * holds the chord. It reads state.current but does not write it, so the caller has to record the
 * clef it shows before asking about later notes.
 */
#include "tracks/ClefChoice.h"

#include "score/PitchSpelling.h"
#include "tracks/ColumnSets.h"
#include "tracks/TrackModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Midpoint of the drawable steps 1 to 31; the distance from it breaks ties between clefs.
constexpr int32_t kMiddleStep = 16;

const CTrackNote* NoteAt(uint32_t track, uint32_t staff, uint32_t note)
{
    const CTrackStaff* s = trackStaffSlot(TrackModel, track, staff);
    return s && note < s->count ? &s->notes[note] : nullptr;
}

int32_t Pitch(const CTrackNote& n, int32_t transposition)
{
    // The sum wraps to a signed byte: 120 raised by 12 gives -124, not 132.
    return static_cast<int8_t>(static_cast<uint8_t>(notePitchByte(n) + transposition));
}

int32_t Step(int32_t pitch, int32_t key, ClefPair clef) { return PitchToStaffStep(pitch, key, clef.type, clef.octave); }

ClefPair Clef(int32_t type, int32_t octave = 0) { return ClefPair{type, octave}; }

} // namespace

bool SameClef(ClefPair a, ClefPair b) { return a.packed() == b.packed(); }

// Clef types start at byte 0 and their octave kinds at byte 4. A count of 0 leaves the treble
// defaults, and entries past the second are not read.
void InitStaffClefState(StaffClefState& state, const uint8_t* entry)
{
    state = StaffClefState{};
    const uint8_t count = entry ? entry[8] : 0;
    if (count >= 1) {
        state.clefClass = entry[0];
        state.classOctave = static_cast<int8_t>(entry[4]);
    }
    if (count >= 2) state.alternative = Clef(entry[1], static_cast<int8_t>(entry[5]));
}

// Clear cases weigh 20 and overlaps 1 or 2, so one clear pitch outweighs several doubtful ones.
// Type 0 with weight 1 means that the pitch favours no clef, as for a class or alternative that
// has no ranges here.
int32_t ClefForPitch(uint32_t staff, const StaffClefState& state, ClefPair& clef, int32_t pitch, int32_t program)
{
    const int32_t p = static_cast<int8_t>(pitch);
    auto answer = [&clef](int32_t type, int32_t weight, int32_t octave = 0) {
        clef = Clef(type, octave);
        return weight;
    };
    // With octave kind 2 the split is at 48: pitch 49 takes treble with that same octave kind, 48
    // takes plain bass.
    if (state.classOctave == 2) return p > 48 ? answer(2, 1, 2) : answer(8, 1);
    if (state.classOctave != 0) return answer(0, 1);
    const int32_t alt = state.alternative.type;
    switch (state.clefClass) {
    case kTrebleClass:
        if (alt == 0) return answer(p > 48 ? 2 : 8, 1);
        if (alt != 8 || program != 61) return answer(0, 1);
        if (p > 54) return answer(2, 20);
        if (p >= 50) return answer(2, 1);
        return answer(8, 2);
    case kAltoClass:
        if (p >= 80) return answer(2, 20);
        if (p >= 75) return answer(2, 2);
        if (p >= 72) return answer(5, 2);
        if (p >= 35) return answer(5, 20);
        return answer(8, 1);
    case kBassClass:
        if (alt == 0) return answer(p > 73 ? 2 : 8, 1);
        if (alt != 6) return answer(0, 1);
        if (p >= 75) return answer(2, 20);
        if (p >= 72) return answer(2, 2);
        if (p >= 65) return answer(6, 2);
        if (p >= 61) return answer(6, 1);
        if (p >= 55) return answer(8, 1);
        if (p >= 48) return answer(8, 2);
        return answer(8, 20);
    case kKeyboardClass:
        if (p >= 72) return answer(2, 20);
        if (p >= 66) return answer(2, 2);
        // From 55 to 65 the staff decides, but only with weight 1. On the lower staff 60 gives
        // bass 1 and 72 gives treble 20, so a chord of both goes to treble.
        if (p >= 55) return answer(staff == 0 ? 2 : 8, 1);
        if (p >= 52) return answer(8, 2);
        return answer(8, 20);
    default:
        return answer(0, 1);
    }
}

bool ClefFitsChord(uint32_t track, uint32_t staff, ClefPair clef, int32_t key, int32_t transposition, uint32_t note)
{
    if (clef.type == 0) return false;
    NoteSet chord;
    CollectChordNotes(chord, note, track, staff);
    for (uint32_t i : chord) {
        const int32_t step = Step(Pitch(*NoteAt(track, staff, i), transposition), key, clef);
        if (step < 1 || step > 31) return false;
    }
    // An empty set would pass the loop untested, so it counts as not fitting.
    return !chord.empty();
}

ClefPair FallbackClef(uint32_t track, uint32_t staff, int32_t key, int32_t transposition, uint32_t note)
{
    for (ClefPair c : {Clef(8, 1), Clef(2, 2), Clef(8, 3), Clef(2, 4)})
        if (ClefFitsChord(track, staff, c, key, transposition, note)) return c;
    // Also reached when this very clef has just failed, so the result may not hold the chord.
    return Clef(2, 4);
}

ClefPair VoteClefForChord(uint32_t track, uint32_t staff, const StaffClefState& state, int32_t key,
                          int32_t transposition, uint32_t note, int32_t program, int32_t& weight)
{
    NoteSet chord;
    CollectChordNotes(chord, note, track, staff);
    ClefPair clef;
    weight = 1;
    // A lone note takes its pitch's own answer, type 0 included. Without a note at the index the
    // clef stays none and the weight 1.
    if (chord.size() <= 1) {
        if (const CTrackNote* n = NoteAt(track, staff, note))
            weight = ClefForPitch(staff, state, clef, Pitch(*n, transposition), program);
        return clef;
    }
    int32_t totals[9][5] = {}, largest[9][5] = {};
    int32_t best = 0;
    for (uint32_t i : chord) {
        ClefPair c;
        const int32_t w = ClefForPitch(staff, state, c, Pitch(*NoteAt(track, staff, i), transposition), program);
        if (c.type < 0 || c.type > 8 || c.octave < 0 || c.octave > 4) continue;
        totals[c.type][c.octave] += w;
        // The caller gets the largest single weight, not the sum, so a thick chord counts no more
        // than its strongest note in the segment vote. For the bass class with alternative 6,
        // pitches 48, 52 and 55 total 2 + 2 + 1 = 5 for bass, but the weight returned is 2.
        largest[c.type][c.octave] = std::max(largest[c.type][c.octave], w);
        best = std::max(best, totals[c.type][c.octave]);
    }
    ClefPair winner;
    int32_t nearest = -1;
    for (int32_t t = 1; t <= 8; ++t)
        for (int32_t o = 0; o <= 4; ++o) {
            if (totals[t][o] != best || best == 0) continue;
            const ClefPair c = Clef(t, o);
            // The shown clef wins a tie at once, whatever its distance, which avoids a needless
            // change.
            if (SameClef(c, state.current)) {
                weight = largest[t][o];
                return c;
            }
            int32_t sum = 0;
            for (uint32_t i : chord) sum += Step(Pitch(*NoteAt(track, staff, i), transposition), key, c);
            // Integer mean of the steps: 18, 21 and 25 give 64 / 3 = 21, a distance of 5. On equal
            // distances the strict comparison below keeps the lower type, then the lower octave
            // kind.
            const int32_t distance = std::abs(sum / static_cast<int32_t>(chord.size()) - kMiddleStep);
            if (nearest < 0 || distance < nearest) {
                nearest = distance;
                winner = c;
                weight = largest[t][o];
            }
        }
    return winner;
}

namespace {

// Both staves can share one note array, so the staff is tested on the note itself.
bool Counted(const CTrackNote& n, uint32_t staff) { return n.staff == staff && n.mainEventCount != -1 && n.voice <= 3; }

// This test lets the loops below take a chord once instead of once per head.
bool FirstOfChord(const CTrackNote& n, uint32_t index) { return n.b3 == -1.0f || n.b3 == static_cast<float>(index); }

int32_t BarOf(const CTrackNote& n) { return n.mainEvents.barIndex; }

// The next counted note at or after `from`, or the note count.
uint32_t NextCounted(const CTrackStaff& s, uint32_t staff, uint32_t from)
{
    while (from < s.count && !Counted(s.notes[from], staff)) ++from;
    return from;
}

// 1 plus the chords of the staff in the bar from the cursor on; the cursor moves to the first
// note of a later bar.
int32_t CountBarEvents(const CTrackStaff& s, uint32_t staff, uint32_t& cursor, int32_t bar)
{
    // Starting at 1 means that three chords already reach the 4 that ClefSegmentEnd tests for.
    int32_t count = 1;
    for (cursor = NextCounted(s, staff, cursor); cursor < s.count && BarOf(s.notes[cursor]) <= bar;
         cursor = NextCounted(s, staff, cursor + 1))
        count += FirstOfChord(s.notes[cursor], cursor);
    return count;
}

// Class values 2, 5 and 8 double as clef types; the keyboard class 12 does not, so it is split by
// staff.
ClefPair ClassDefault(const StaffClefState& state, uint32_t staff)
{
    if (state.clefClass == kKeyboardClass) return staff == 0 ? ClefPair{2, 0} : ClefPair{8, 0};
    return ClefPair{state.clefClass, state.classOctave};
}

void ForChordNotes(uint32_t track, uint32_t staff, uint32_t note, auto&& each)
{
    NoteSet chord;
    CollectChordNotes(chord, note, track, staff);
    for (uint32_t i : chord) each(*NoteAt(track, staff, i));
}

ClefPair VoteOrFallback(uint32_t track, uint32_t staff, const StaffClefState& state, int32_t key, int32_t transposition,
                        uint32_t note, int32_t program)
{
    int32_t weight = 0;
    ClefPair vote = VoteClefForChord(track, staff, state, key, transposition, note, program, weight);
    // No vote becomes plain treble, so that there is a clef to test against the chord.
    if (vote.type == 0) vote = ClefPair{2, 0};
    return ClefFitsChord(track, staff, vote, key, transposition, note) ? vote : FallbackClef(track, staff, key, transposition, note);
}

} // namespace

// A bar with a count of 4 or more stands alone, or takes in the bar directly after it when that
// one is sparse. Otherwise bars are added until the count passes 3. One chord in each of bars 5
// and 6 and two in bar 7 bring the count to 2, 3 and 5, so the segment ends at 7. Returns -1 when
// the note does not exist.
int32_t ClefSegmentEnd(uint32_t track, uint32_t staff, uint32_t note)
{
    const CTrackStaff* s = trackStaffSlot(TrackModel, track, staff);
    if (!s || note >= s->count) return -1;
    const int32_t b = BarOf(s->notes[note]);
    uint32_t cursor = note;
    int32_t count = CountBarEvents(*s, staff, cursor, b);
    if (cursor >= s->count) return b;
    if (count >= 4) {
        const int32_t next = BarOf(s->notes[cursor]);
        if (next != b + 1) return b;
        uint32_t ahead = cursor;
        return CountBarEvents(*s, staff, ahead, next) < 4 ? b + 1 : b;
    }
    int32_t end = b;
    while (cursor < s->count && count <= 3) {
        const int32_t next = BarOf(s->notes[cursor]);
        if (next > end + 1) break;   // a bar is skipped
        // Each count carries its own base of 1, which is taken off for the added bars.
        count += CountBarEvents(*s, staff, cursor, next) - 1;
        end = next;
    }
    return end;
}

// Adds one vote per chord up to lastBar and stores the strongest clef in state.chosen. Chords
// voting 20 and 2 for treble and 20 for bass choose treble with 22. When no chord votes, chosen
// keeps its earlier value.
void ChooseSegmentClef(StaffClefState& state, int32_t key, uint32_t track, uint32_t staff, int32_t transposition,
                       uint32_t note, int32_t program, int32_t lastBar)
{
    const CTrackStaff* s = trackStaffSlot(TrackModel, track, staff);
    if (!s) return;
    int32_t totals[9][5] = {};
    int32_t best = 0;
    std::vector<uint32_t> notes;
    for (uint32_t i = NextCounted(*s, staff, note); i < s->count && BarOf(s->notes[i]) <= lastBar; i = NextCounted(*s, staff, i + 1)) {
        // Every head is kept for the mean step that breaks ties, although only the first of a
        // chord casts a vote.
        notes.push_back(i);
        if (!FirstOfChord(s->notes[i], i)) continue;
        int32_t weight = 0;
        const ClefPair c = VoteClefForChord(track, staff, state, key, transposition, i, program, weight);
        if (c.type < 1 || c.type > 8 || c.octave < 0 || c.octave > 4) continue;
        totals[c.type][c.octave] += weight;
        best = std::max(best, totals[c.type][c.octave]);
    }
    if (best == 0 || notes.empty()) return;
    int32_t nearest = -1;
    for (int32_t t = 1; t <= 8; ++t)
        for (int32_t o = 0; o <= 4; ++o) {
            if (totals[t][o] != best) continue;
            const ClefPair c{t, o};
            if (SameClef(c, state.current)) {
                state.chosen = c;
                return;
            }
            int32_t sum = 0;
            for (uint32_t i : notes) sum += Step(Pitch(s->notes[i], transposition), key, c);
            const int32_t distance = std::abs(sum / static_cast<int32_t>(notes.size()) - kMiddleStep);
            if (nearest < 0 || distance < nearest) {
                nearest = distance;
                state.chosen = c;
            }
        }
}

// Expects one state and one segmentEnd to be carried through the notes of a staff in bar order. A
// new segment proposes its chosen clef at once; within a segment the shown clef is the proposal,
// and a difference from chosen is settled chord by chord.
ClefPair ClefForNote(StaffClefState& state, int32_t key, uint32_t track, uint32_t staff, int32_t transposition,
                     uint32_t note, int32_t program, int32_t& segmentEnd)
{
    const CTrackNote* n = NoteAt(track, staff, note);
    if (!n || n->mainEventCount == -1) return state.current.type != 0 ? state.current : ClassDefault(state, staff);
    const int32_t bar = BarOf(*n);
    bool newSegment = false;
    if (segmentEnd == -1 || segmentEnd < bar) {
        newSegment = true;
        segmentEnd = ClefSegmentEnd(track, staff, note);
        // Only keyboard staves and instruments with an alternative vote. The others get their
        // class clef once and keep it, since chosen is then no longer none.
        if (state.clefClass == kKeyboardClass || state.alternative.type != 0)
            ChooseSegmentClef(state, key, track, staff, transposition, note, program, segmentEnd);
        else if (state.chosen.type == 0)
            state.chosen = ClefPair{state.clefClass, state.classOctave};
    }
    // The segment is updated before this return. If a later head of a chord opens it, the next
    // chord finds newSegment false and goes through the comparison below.
    if (!FirstOfChord(*n, note)) return state.current;
    const ClefPair candidate = newSegment ? state.chosen : state.current;
    const bool currentSet = state.current.type != 0;
    if (currentSet && !SameClef(candidate, state.chosen)) {
        // Between the clef shown and the segment's: the one that holds the chord, the nearer the
        // middle line when both do.
        const bool currentFits = ClefFitsChord(track, staff, state.current, key, transposition, note);
        const bool chosenFits = ClefFitsChord(track, staff, state.chosen, key, transposition, note);
        if (currentFits && chosenFits) {
            int32_t sum = 0, count = 0;
            ForChordNotes(track, staff, note, [&](const CTrackNote& h) {
                sum += notePitchByte(h);
                ++count;
            });
            // Raw pitches are averaged and rounded before transposing: 60, 64 and 67 give 64, and
            // a transposition of -2 makes that 62.
            const int32_t mean = static_cast<int32_t>(std::lround(static_cast<double>(sum) / std::max(count, 1))) + transposition;
            // Strictly closer, so that equal distances keep the shown clef.
            const bool closer = std::abs(Step(mean, key, state.chosen) - kMiddleStep) < std::abs(Step(mean, key, state.current) - kMiddleStep);
            return closer ? state.chosen : state.current;
        }
        if (chosenFits) return state.chosen;
        if (currentFits) return state.current;
        return VoteOrFallback(track, staff, state, key, transposition, note, program);
    }
    if (state.clefClass == kKeyboardClass && state.classOctave == 0) {
        // The highest head can move a chord to the other keyboard clef: above step 27 under bass,
        // or at step 4 and below under treble. The other clef must hold the whole chord. chosen
        // stays as it is, so later chords are compared with it again.
        int32_t highest = -1;
        ForChordNotes(track, staff, note, [&](const CTrackNote& h) { highest = std::max(highest, Pitch(h, transposition)); });
        const ClefPair treble{2, 0}, bass{8, 0};
        if (SameClef(candidate, bass) && Step(highest, key, bass) > 27 && ClefFitsChord(track, staff, treble, key, transposition, note))
            return treble;
        if (SameClef(candidate, treble) && Step(highest, key, treble) <= 4 && ClefFitsChord(track, staff, bass, key, transposition, note))
            return bass;
    }
    // A set current clef means that candidate equals chosen here; without one the candidate may be
    // none, so chosen is returned.
    if (ClefFitsChord(track, staff, state.chosen, key, transposition, note)) return currentSet ? candidate : state.chosen;
    return VoteOrFallback(track, staff, state, key, transposition, note, program);
}
