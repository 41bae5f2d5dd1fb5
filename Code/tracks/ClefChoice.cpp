#include "tracks/ClefChoice.h"

#include "score/PitchSpelling.h"
#include "tracks/ColumnSets.h"
#include "tracks/TrackModel.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t kMiddleStep = 16;

const CTrackNote* NoteAt(uint32_t track, uint32_t staff, uint32_t note)
{
    const CTrackStaff* s = trackStaffSlot(TrackModel, track, staff);
    return s && note < s->count ? &s->notes[note] : nullptr;
}

int32_t Pitch(const CTrackNote& n, int32_t transposition)
{
    return static_cast<int8_t>(static_cast<uint8_t>(notePitchByte(n) + transposition));
}

int32_t Step(int32_t pitch, int32_t key, ClefPair clef) { return PitchToStaffStep(pitch, key, clef.type, clef.octave); }

ClefPair Clef(int32_t type, int32_t octave = 0) { return ClefPair{type, octave}; }

} // namespace

bool SameClef(ClefPair a, ClefPair b) { return a.packed() == b.packed(); }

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

int32_t ClefForPitch(uint32_t staff, const StaffClefState& state, ClefPair& clef, int32_t pitch, int32_t program)
{
    const int32_t p = static_cast<int8_t>(pitch);
    auto answer = [&clef](int32_t type, int32_t weight, int32_t octave = 0) {
        clef = Clef(type, octave);
        return weight;
    };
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
    return !chord.empty();
}

ClefPair FallbackClef(uint32_t track, uint32_t staff, int32_t key, int32_t transposition, uint32_t note)
{
    for (ClefPair c : {Clef(8, 1), Clef(2, 2), Clef(8, 3), Clef(2, 4)})
        if (ClefFitsChord(track, staff, c, key, transposition, note)) return c;
    return Clef(2, 4);
}

ClefPair VoteClefForChord(uint32_t track, uint32_t staff, const StaffClefState& state, int32_t key,
                          int32_t transposition, uint32_t note, int32_t program, int32_t& weight)
{
    NoteSet chord;
    CollectChordNotes(chord, note, track, staff);
    ClefPair clef;
    weight = 1;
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
        largest[c.type][c.octave] = std::max(largest[c.type][c.octave], w);
        best = std::max(best, totals[c.type][c.octave]);
    }
    ClefPair winner;
    int32_t nearest = -1;
    for (int32_t t = 1; t <= 8; ++t)
        for (int32_t o = 0; o <= 4; ++o) {
            if (totals[t][o] != best || best == 0) continue;
            const ClefPair c = Clef(t, o);
            if (SameClef(c, state.current)) {
                weight = largest[t][o];
                return c;
            }
            int32_t sum = 0;
            for (uint32_t i : chord) sum += Step(Pitch(*NoteAt(track, staff, i), transposition), key, c);
            const int32_t distance = std::abs(sum / static_cast<int32_t>(chord.size()) - kMiddleStep);
            if (nearest < 0 || distance < nearest) {
                nearest = distance;
                winner = c;
                weight = largest[t][o];
            }
        }
    return winner;
}
