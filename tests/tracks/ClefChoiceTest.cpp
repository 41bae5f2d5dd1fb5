// The clef a laid-out staff shows for pitches without clefs: the class tables, the vote of a chord
// and the octave clefs tried when no voted clef holds it.
#include "TrackTestSupport.h"

#include "tracks/ClefChoice.h"
#include "tracks/LayoutState.h"
#include "tracks/TrackModel.h"

#include <initializer_list>
#include <vector>

namespace {

StaffClefState State(int32_t clefClass, ClefPair alternative = {}, int32_t classOctave = 0)
{
    StaffClefState s;
    s.clefClass = clefClass;
    s.alternative = alternative;
    s.classOctave = classOctave;
    return s;
}

class ClefChoice : public TrackTestBase {
protected:
    void SetUp() override
    {
        TrackTestBase::SetUp();
        LayoutRun = LayoutRunValues{};
        ASSERT_GE(XHAddTrack(0, 1, true, false, -1), 0);
    }
    void TearDown() override
    {
        LayoutRun = LayoutRunValues{};
        TrackTestBase::TearDown();
    }
    // One chord of the pitches at the end of track 0, staff 0 in the bar; answers its first note.
    uint32_t Chord(std::initializer_list<float> pitches, int32_t bar = 0)
    {
        const uint32_t first = TrackModel.tracks[0].staves[0].count;
        for (float p : pitches) {
            EXPECT_TRUE(appendTrackNote(0, 0));
            CTrackStaff& s = TrackModel.tracks[0].staves[0];
            CTrackNote& n = s.notes[s.count - 1];
            n.mainEventCount = 1;
            n.pitchEntry.pitch = p;
            n.pitchEntryCount = 1;
            n.b3 = pitches.size() > 1 ? static_cast<float>(first) : -1.f;
            n.mainEvents.barIndex = bar;
        }
        return first;
    }
};

TEST_F(ClefChoice, OnePitchByClass)
{
    struct Row {
        StaffClefState state;
        uint32_t staff;
        int32_t pitch, program;
        ClefPair clef;
        int32_t weight;
    };
    const ClefPair none, treble{2, 0}, bass{8, 0}, alto{5, 0}, tenor{6, 0};
    const Row rows[] = {
        {State(kTrebleClass), 0, 49, 0, treble, 1},
        {State(kTrebleClass), 0, 48, 0, bass, 1},
        {State(kTrebleClass, bass), 0, 55, 61, treble, 20},
        {State(kTrebleClass, bass), 0, 50, 61, treble, 1},
        {State(kTrebleClass, bass), 0, 49, 61, bass, 2},
        {State(kTrebleClass, bass), 0, 40, 60, none, 1},   // only program 61 switches to bass
        {State(kAltoClass), 0, 35, 0, alto, 20},
        {State(kAltoClass), 0, 74, 0, alto, 2},
        {State(kAltoClass), 0, 75, 0, treble, 2},
        {State(kAltoClass), 0, 80, 0, treble, 20},
        {State(kAltoClass), 0, 34, 0, bass, 1},
        {State(kBassClass), 0, 74, 0, treble, 1},
        {State(kBassClass), 0, 73, 0, bass, 1},
        {State(kBassClass, tenor), 0, 47, 0, bass, 20},
        {State(kBassClass, tenor), 0, 54, 0, bass, 2},
        {State(kBassClass, tenor), 0, 60, 0, bass, 1},
        {State(kBassClass, tenor), 0, 61, 0, tenor, 1},
        {State(kBassClass, tenor), 0, 71, 0, tenor, 2},
        {State(kBassClass, tenor), 0, 72, 0, treble, 2},
        {State(kBassClass, tenor), 0, 75, 0, treble, 20},
        {State(kBassClass, alto), 0, 60, 0, none, 1},
        {State(kKeyboardClass), 0, 72, 0, treble, 20},
        {State(kKeyboardClass), 1, 66, 0, treble, 2},
        {State(kKeyboardClass), 0, 60, 0, treble, 1},
        {State(kKeyboardClass), 1, 60, 0, bass, 1},   // the middle range goes by the staff
        {State(kKeyboardClass), 0, 52, 0, bass, 2},
        {State(kKeyboardClass), 0, 51, 0, bass, 20},
        {State(kTrebleClass, {}, 2), 0, 49, 0, ClefPair{2, 2}, 1},
        {State(kTrebleClass, {}, 2), 0, 48, 0, bass, 1},
        {State(kTrebleClass, {}, 1), 0, 60, 0, none, 1},
        {State(3), 0, 60, 0, none, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "class " << r.state.clefClass << " pitch " << r.pitch << " staff " << r.staff);
        ClefPair clef{-1, -1};
        EXPECT_EQ(ClefForPitch(r.staff, r.state, clef, r.pitch, r.program), r.weight);
        EXPECT_TRUE(SameClef(clef, r.clef)) << clef.type << "," << clef.octave;
    }
}

TEST_F(ClefChoice, TheInstrumentEntry)
{
    const uint8_t bassWithTenor[9] = {8, 6, 0, 0, 0, 0, 0, 0, 2};
    const uint8_t octaveDown[9] = {2, 8, 0, 0, 0xFE, 0, 0, 0, 1};   // the alternative is not counted
    StaffClefState s;
    InitStaffClefState(s, bassWithTenor);
    EXPECT_EQ(s.clefClass, kBassClass);
    EXPECT_TRUE(SameClef(s.alternative, ClefPair{6, 0}));
    InitStaffClefState(s, octaveDown);
    EXPECT_EQ(s.classOctave, -2);
    EXPECT_EQ(s.alternative.type, 0);
    InitStaffClefState(s, nullptr);
    EXPECT_EQ(s.clefClass, kTrebleClass);
    EXPECT_EQ(s.current.type, 0);
}

TEST_F(ClefChoice, AChordVotesByItsWeights)
{
    // A viola chord across its alto and treble ranges: the 20-weight ranges outvote the rest.
    int32_t weight = 0;
    const uint32_t altoHeavy = Chord({60, 64, 76});
    EXPECT_TRUE(SameClef(VoteClefForChord(0, 0, State(kAltoClass), 0, 0, altoHeavy, 0, weight), ClefPair{5, 0}));
    EXPECT_EQ(weight, 20);
    const uint32_t trebleHeavy = Chord({62, 81, 84});
    EXPECT_TRUE(SameClef(VoteClefForChord(0, 0, State(kAltoClass), 0, 0, trebleHeavy, 0, weight), ClefPair{2, 0}));
    // A tie between treble and bass on a keyboard: the current clef stays, else the nearer middle.
    const uint32_t tie = Chord({50, 74});
    StaffClefState keyboard = State(kKeyboardClass);
    keyboard.current = ClefPair{8, 0};
    EXPECT_TRUE(SameClef(VoteClefForChord(0, 0, keyboard, 0, 0, tie, 0, weight), ClefPair{8, 0}));
    keyboard.current = ClefPair{};
    EXPECT_TRUE(SameClef(VoteClefForChord(0, 0, keyboard, 0, 0, tie, 0, weight), ClefPair{2, 0}));
}

TEST_F(ClefChoice, ChordsNoClefHoldsGetTheOctaveClefs)
{
    struct Row {
        std::initializer_list<float> pitches;
        ClefPair fallback;
    };
    const Row rows[] = {
        {{24, 28}, ClefPair{8, 1}},    // two octaves below the bass stave
        {{96, 100}, ClefPair{2, 2}},   // far above the treble stave
        {{10, 127}, ClefPair{2, 4}},   // nothing holds both ends
    };
    for (const Row& r : rows) {
        const uint32_t chord = Chord(r.pitches);
        SCOPED_TRACE(chord);
        EXPECT_FALSE(ClefFitsChord(0, 0, ClefPair{2, 0}, 0, 0, chord) && ClefFitsChord(0, 0, ClefPair{8, 0}, 0, 0, chord));
        EXPECT_TRUE(SameClef(FallbackClef(0, 0, 0, 0, chord), r.fallback));
    }
    const uint32_t middle = Chord({60, 64, 67});
    EXPECT_TRUE(ClefFitsChord(0, 0, ClefPair{2, 0}, 0, 0, middle));
    EXPECT_FALSE(ClefFitsChord(0, 0, ClefPair{}, 0, 0, middle));
    // The transposition moves the pitches before the steps are taken.
    EXPECT_FALSE(ClefFitsChord(0, 0, ClefPair{2, 0}, 0, 48, middle));
}

TEST_F(ClefChoice, SegmentsGrowToFourChordsUnlessABarIsSkipped)
{
    struct Row {
        std::vector<int32_t> bars;   // one single note in each
        int32_t end;
    };
    const Row rows[] = {
        {{0, 1, 2, 3, 4}, 2},          // 2, 3, 4: past 3 after the third bar
        {{0, 2, 3}, 0},                // bar 1 is skipped
        {{0, 0, 0, 0, 1, 2}, 1},       // four chords, and a next bar of fewer than four
        {{0, 0, 0, 0, 1, 1, 1, 1}, 0}, // four chords, and a full next bar
        {{5}, 5},                      // the staff ends
    };
    for (const Row& r : rows) {
        ResetAllTracks(false, false);
        ASSERT_GE(XHAddTrack(0, 1, true, false, -1), 0);
        for (int32_t bar : r.bars) Chord({60}, bar);
        EXPECT_EQ(ClefSegmentEnd(0, 0, 0), r.end) << r.bars.size();
    }
}

TEST_F(ClefChoice, AKeyboardTrackStartsWithTrebleAndBass)
{
    StaffClefState state = State(kKeyboardClass);
    int32_t segmentEnd = -1;
    // No note yet: the class default of each staff.
    EXPECT_TRUE(SameClef(ClefForNote(state, 0, 0, 0, 0, 0, 0, segmentEnd), ClefPair{2, 0}));
    EXPECT_TRUE(SameClef(ClefForNote(state, 0, 0, 1, 0, 0, 0, segmentEnd), ClefPair{8, 0}));
    // Low notes on the upper staff: the segment chooses bass.
    const uint32_t low = Chord({40, 43}, 0);
    Chord({41}, 0);
    Chord({38}, 1);
    EXPECT_TRUE(SameClef(ClefForNote(state, 0, 0, 0, 0, low, 0, segmentEnd), ClefPair{8, 0}));
    EXPECT_EQ(segmentEnd, 1);
}

TEST_F(ClefChoice, InsideASegmentTheClefNearerTheMiddleLineWins)
{
    // A cello (bass, tenor alternative) showing tenor inside a segment that chose bass: a chord
    // both hold keeps tenor while tenor centres it better, and goes to bass when bass does.
    struct Row {
        std::initializer_list<float> pitches;
        ClefPair shown;
    };
    for (const Row& r : {Row{{60, 64}, ClefPair{6, 0}}, Row{{48, 50}, ClefPair{8, 0}}, Row{{28, 31}, ClefPair{8, 0}}}) {
        StaffClefState state = State(kBassClass, ClefPair{6, 0});
        state.current = ClefPair{6, 0};
        state.chosen = ClefPair{8, 0};
        int32_t segmentEnd = 5;
        const uint32_t chord = Chord(r.pitches);
        const ClefPair shown = ClefForNote(state, 0, 0, 0, 0, chord, 0, segmentEnd);
        EXPECT_TRUE(SameClef(shown, r.shown)) << chord << ": " << shown.type;
        // A later head of the chord never changes the clef.
        EXPECT_TRUE(SameClef(ClefForNote(state, 0, 0, 0, 0, chord + 1, 0, segmentEnd), state.current));
    }
}

} // namespace
