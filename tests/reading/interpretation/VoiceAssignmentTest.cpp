// Voice assignment on hand-built bars.
#include "BarBytes.h"
#include "ReadingOptions.h"
#include "RhythmGrid.h"
#include "StaveStreamItems.h"
#include "VoiceAssignment.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

BarNote Make(int code, bool down = false, bool withPrevious = false)
{
    BarNote n;
    n.code = code;
    n.stemDown = down;
    n.withPrevious = withPrevious;
    return n;
}

struct VoiceAssignment : ::testing::Test {
    std::unique_ptr<BarGrid> g = std::make_unique<BarGrid>();
    void SetUp() override
    {
        ResetFileFormatVersion();
        ResetReadingOptions();
    }
    void TearDown() override { StaffIsTab[3] = 0; }
    void Fill(const BarBytes& b) { FillBarGrid(b.bytes.data(), 0, b.Size(), -1, g->cells, g->counts, g->columnCount); }
    // Heights of the cells, column by column, in slot order.
    void Heights(std::initializer_list<int> tops)
    {
        auto t = tops.begin();
        for (int32_t c = 0; c < g->columnCount; ++c)
            for (int s = 0; s < g->counts[c] && t != tops.end(); ++s, ++t)
                g->cells[c][s].top = g->cells[c][s].bottom = int16_t(*t);
    }
    void Assign(int numerator = 4, int denominatorCode = 5, int staff = 1)
    {
        AssignBarVoices(g->cells, g->counts, g->columnCount, numerator, denominatorCode, staff);
    }
    std::vector<int> Voices() const
    {
        std::vector<int> v;
        for (int32_t c = 0; c < g->columnCount; ++c)
            for (int s = 0; s < g->counts[c]; ++s)
                v.push_back(g->cells[c][s].voice);
        return v;
    }
};

TEST_F(VoiceAssignment, OneVoiceBarKeepsVoiceZeroButInvisibleRestsGoToThree)
{
    BarBytes b;
    b.Note(Make(5)).Rest(5, 2).Rest(5, 0, 0, false, true).Note(Make(5, true));
    Fill(b);
    Assign();
    EXPECT_EQ(Voices(), (std::vector<int>{0, 0, 3, 0}));
}

// A certain invisible rest holds the time of a note of its voice drawn on another stave: it stays
// in the voice of the notes around it, apart from the hidden voice the other invisible rests make.
TEST_F(VoiceAssignment, ACertainInvisibleRestKeepsTheVoiceOfItsNotes)
{
    for (const bool certain : {false, true}) {
        BarBytes b;
        b.Note(Make(3)).Note(Make(3)).Note(Make(3)).Rest(3, 0, 0, false, true, false, certain).Rest(4).Rest(3);
        Fill(b);
        Assign(2, 5);
        EXPECT_EQ(Voices(), (std::vector<int>{0, 0, 0, certain ? 0 : 3, 0, 0})) << certain;
    }
}

// A time hold stands for a note of a cross-staff beam group drawn on the other stave: it takes the
// voice of that group's notes here, whether the group reaches this stave after it or left it before,
// and whatever the height its box was given (one above a rest of its column, here).
TEST_F(VoiceAssignment, ATimeHoldTakesTheVoiceOfItsBeamGroup)
{
    const auto beamed = [](bool down, bool start, bool withPrevious = false) {
        BarNote n = Make(3, down, withPrevious);
        n.beamed = true;
        n.beamStart = start;
        return n;
    };
    const auto hold = [](BarBytes& b, bool withPrevious = false) {
        b.Rest(3, 0, 0, withPrevious, true, false, true);
    };
    struct Case { const char* name; BarBytes bar; std::vector<int> voices; };
    Case cases[3];
    // An eighth above with its rest; the group comes up from the stave below under them.
    cases[0].name = "held before the group reaches the stave";
    cases[0].bar.Note(Make(4));
    hold(cases[0].bar, true);
    hold(cases[0].bar);
    cases[0].bar.Rest(4);
    hold(cases[0].bar, true);
    cases[0].bar.Note(beamed(true, false)).Note(beamed(true, true)).Note(beamed(true, false));
    cases[0].voices = {0, 1, 1, 0, 1, 1, 1, 1};
    // A quarter above; the group below it goes on to the other stave.
    cases[1].name = "held after the group left the stave";
    cases[1].bar.Note(Make(5)).Note(beamed(true, true, true)).Note(beamed(true, false)).Note(beamed(true, false));
    hold(cases[1].bar);
    cases[1].bar.Note(Make(5));
    cases[1].voices = {0, 1, 1, 1, 1, 0};
    // The group leaves the stave and comes back after the hold.
    cases[2].name = "held where the group is away";
    cases[2].bar.Note(Make(5, true)).Note(beamed(false, true, true)).Note(beamed(false, false));
    hold(cases[2].bar);
    cases[2].bar.Note(beamed(false, false)).Note(Make(5, true));
    cases[2].voices = {1, 0, 0, 0, 0, 1};
    for (const Case& c : cases) {
        Fill(c.bar);
        Heights({20, 20, 10, 20, 10, 30, 30, 30});
        Assign(2, 5);
        EXPECT_EQ(Voices(), c.voices) << c.name;
    }
}

TEST_F(VoiceAssignment, ColumnsOfSeveralItems)
{
    struct Case { const char* name; BarBytes bar; std::vector<int> tops, voices; };
    BarBytes twoUp, fourWithRest, twoDown;
    twoUp.Note(Make(5)).Note(Make(5, false, true));
    fourWithRest.Note(Make(7)).Note(Make(7, false, true)).Rest(7, 0, 0, true).Note(Make(7, false, true));
    twoDown.Note(Make(6, true)).Note(Make(6, true, true));
    const Case cases[] = {
        {"lower stem-up note goes inner", twoUp, {50, 20}, {2, 0}},
        {"four items ranked from the top", fourWithRest, {10, 20, 30, 40}, {0, 2, 3, 1}},
        {"four items, rest at the top", fourWithRest, {20, 30, 10, 40}, {2, 3, 0, 1}},
        // Two stem-down notes give voices 1 and 3, which then shift to 0 and 2.
        {"bar without voices 0 and 2 shifts", twoDown, {20, 50}, {2, 0}},
    };
    for (const Case& c : cases) {
        Fill(c.bar);
        auto t = c.tops.begin();
        for (int s = 0; s < g->counts[0]; ++s, ++t)
            g->cells[0][s].top = g->cells[0][s].bottom = int16_t(*t);
        Assign(-1, -1);
        EXPECT_EQ(Voices(), c.voices) << c.name;
    }
}

TEST_F(VoiceAssignment, AColumnBreakSplitsTheColumn)
{
    BarNote eighth = Make(4, true, true);
    eighth.columnBreak = true;
    BarBytes b;
    b.Note(Make(6)).Note(eighth).Note(Make(4, true));
    Fill(b);
    ASSERT_EQ(g->columnCount, 2);
    Assign();
    ASSERT_EQ(g->columnCount, 3);
    EXPECT_EQ(g->counts[0], 1);
    EXPECT_EQ(g->counts[1], 1);
    EXPECT_FALSE(g->cells[1][0].flags & ColumnBreakFlag);
    EXPECT_EQ(g->cells[1][0].durationCode, 4);
}

TEST_F(VoiceAssignment, LinkBeamStartsJoinsANoteMisreadAsANewBeamStart)
{
    BarBytes b;
    b.Eighth(true).Eighth(true).Eighth(false).Eighth(false);
    Fill(b);
    LinkBeamStarts(g->cells, g->counts, g->columnCount);
    EXPECT_FALSE(g->cells[0][0].flags & BeamContinuesFlag);
    EXPECT_TRUE(g->cells[1][0].flags & BeamContinuesFlag);

    BarNote otherSide;
    otherSide.beamed = otherSide.beamStart = otherSide.stemDown = true;
    BarNote up = Make(6, false, true); // a second voice keeps stem sides apart
    BarBytes mixed;
    mixed.Eighth(true).Note(up).Note(otherSide).Eighth(false);
    Fill(mixed);
    LinkBeamStarts(g->cells, g->counts, g->columnCount);
    EXPECT_FALSE(g->cells[1][0].flags & BeamContinuesFlag); // the other stem side starts its own beam
}

TEST_F(VoiceAssignment, AnUnbeamedNoteInsideABeamRunMovesToTheInnerVoice)
{
    BarNote chordUp = Make(5, false, true);
    BarBytes b;
    b.Eighth(true).Note(Make(6, true, true)).Note(Make(5)).Eighth(false).Note(chordUp);
    Fill(b);
    Heights({10, 40, 10, 10, 20});
    Assign(-1, -1);
    // Column 1 holds the unbeamed quarter, which leaves voice 0 to the beam.
    EXPECT_EQ(g->cells[1][0].voice, 2);
    EXPECT_EQ(g->cells[0][0].voice, 0);
    EXPECT_EQ(g->cells[2][0].voice, 0);
}

TEST_F(VoiceAssignment, ATimelessNoteTakesTheVoiceOfTheNearestChordNote)
{
    BarNote grace = Make(3);
    grace.timeless = grace.small = true;
    BarBytes b;
    b.Note(grace).Note(Make(5)).Note(Make(5, true, true));
    Fill(b);
    Heights({45, 10, 50});
    Assign(-1, -1);
    EXPECT_EQ(g->cells[0][0].voice, g->cells[1][1].voice);
    EXPECT_EQ(g->cells[1][1].voice, 1);

    Heights({12, 10, 50});
    Assign(-1, -1);
    EXPECT_EQ(g->cells[0][0].voice, 0);
}

TEST_F(VoiceAssignment, ATabStaffIsReadInOneVoice)
{
    BarBytes b;
    b.Note(Make(5)).Note(Make(5, true, true));
    Fill(b);
    StaffIsTab[3] = 1;
    Assign(4, 5, 3);
    EXPECT_EQ(Voices(), (std::vector<int>{0, 0}));
    StaffIsTab[3] = 0;
    Fill(b);
    Assign(4, 5, 3);
    EXPECT_EQ(Voices(), (std::vector<int>{0, 1}));
}

TEST_F(VoiceAssignment, StemsAndBeamsOfAVoiceMustAgree)
{
    struct Case { const char* name; std::vector<std::pair<int, uint16_t>> cells; bool consistent; };
    // Each entry: column, flags of a voice-0 note (eighths); a second voice sits in column 0.
    const Case cases[] = {
        {"beam start then continuation", {{1, NoteFlag | BeamedFlag}, {2, NoteFlag | BeamedFlag | BeamContinuesFlag}}, true},
        {"continuation after an unbeamed note", {{1, NoteFlag}, {2, NoteFlag | BeamedFlag | BeamContinuesFlag}}, false},
        {"stem side changes after a chord", {{1, NoteFlag}, {2, NoteFlag | StemDownFlag}}, false},
    };
    for (const Case& c : cases) {
        g->columnCount = 3;
        for (int i = 0; i < 3; ++i)
            g->counts[i] = 0;
        auto put = [&](int col, uint16_t voice, uint16_t flags) {
            TVoiceGridCell& cell = g->cells[col][g->counts[col]++];
            cell = TVoiceGridCell{};
            cell.voice = voice;
            cell.flags = flags;
            cell.durationCode = 4;
            cell.duration = 128;
        };
        put(0, 0, NoteFlag);
        put(0, 1, NoteFlag | StemDownFlag);
        for (auto [col, flags] : c.cells)
            put(col, 0, flags);
        EXPECT_EQ(VoiceStemsConsistent(g->cells, g->counts, g->columnCount), c.consistent) << c.name;
    }
}

} // namespace
