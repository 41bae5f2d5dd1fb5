// Voice clocks through hand-built bars and the end-time measures.
#include "BarBytes.h"
#include "RhythmGrid.h"
#include "StaveStreamItems.h"
#include "VoiceTiming.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>

namespace {

using Times = std::array<int32_t, 4>;

// Every call builds its own grid on the heap, so calls share no grid between them. The bool that
// VoiceEndTimes returns is dropped here; a test that needs it must fill a grid itself.
Times EndTimes(const BarBytes& b, int32_t* most = nullptr)
{
    auto g = std::make_unique<BarGrid>();
    FillBarGrid(b.bytes.data(), 0, b.Size(), -1, g->cells, g->counts, g->columnCount);
    Times t{};
    int32_t m = 0;
    VoiceEndTimes(g->cells, g->counts, g->columnCount, t.data(), m);
    if (most)
        *most = m;
    return t;
}

// Code 5 lasts 256 time units, so four in a row fill a bar of 1024. With withPrevious set, the
// note joins the column of the note before it instead of opening a new one.
BarNote Quarter(int voice = 0, bool withPrevious = false)
{
    BarNote n;
    n.code = 5;
    n.voice = voice;
    n.withPrevious = withPrevious;
    return n;
}

TEST(AlignVoiceTimes, ZeroTimesClearTheFlagsAndStartAtZero)
{
    VoiceActivity a;
    a.active[1] = a.active[2] = true;
    int32_t t[4] = {};
    const int32_t N[4] = {256, 0, 0, 0}, R[4] = {};
    // With all clocks at zero, flags left over from earlier are cleared, and only voice 0, which
    // has a length in this column, becomes active. The floors may be null.
    EXPECT_EQ(AlignVoiceTimes(a, t, N, R, nullptr), 0);
    EXPECT_TRUE(a.active[0]);
    EXPECT_FALSE(a.active[1]);
    EXPECT_FALSE(a.active[2]);
}

TEST(AlignVoiceTimes, ALateVoiceIsBroughtToTheCommonTime)
{
    VoiceActivity a;
    int32_t t[4] = {};
    int32_t floors[4] = {-5, -5, -5, -5};
    const int32_t only0[4] = {256, 0, 0, 0}, none[4] = {};
    AlignVoiceTimes(a, t, only0, none, floors);
    // AlignVoiceTimes does not advance the clocks; the caller adds the column's length after each
    // call.
    t[0] += 256;
    AlignVoiceTimes(a, t, only0, none, floors);
    t[0] += 256;
    const int32_t both[4] = {256, 256, 0, 0};
    // Voice 1 first sounds when voice 0 stands at 512, so its clock jumps from 0 to 512 and its
    // floor rises from -5 to 0. Voice 0 is not moved and keeps its floor.
    EXPECT_EQ(AlignVoiceTimes(a, t, both, none, floors), 512);
    EXPECT_EQ(t[1], 512);
    EXPECT_EQ(floors[1], 0);
    EXPECT_EQ(floors[0], -5);
    EXPECT_TRUE(a.active[1]);
}

TEST(VoiceEndTimes, ABarWhoseSecondVoiceEntersInTheThirdColumn)
{
    const BarNote q = Quarter(), q1 = Quarter(1, true);
    BarBytes b;
    // Six notes make four columns: q, q, q+q1, q+q1. Voice 1 enters at 512 and adds two quarters,
    // so both voices end at 1024.
    b.Note(q).Note(q).Note(q).Note(q1).Note(q).Note(q1);
    int32_t most = 0;
    const Times t = EndTimes(b, &most);
    EXPECT_EQ(t, (Times{1024, 1024, 0, 0}));
    EXPECT_EQ(most, 4);
}

TEST(VoiceEndTimes, TupletsShareTheirSpanOutWithTheRestOnTheLastNote)
{
    struct Case { int number, unitLess1, span, code, count; std::array<int, 7> lengths; };
    const Case cases[] = {
        {3, 15, 32, 4, 3, {85, 85, 86}},                    // triplet of eighths
        {5, 7, 32, 3, 5, {51, 51, 51, 51, 52}},             // five sixteenths in the time of four
        {2, 15, 48, 4, 2, {192, 192}},                      // duplet of eighths in 6/8
    };
    for (const Case& c : cases) {
        int32_t expected = 0;
        // Each prefix of the tuplet tells the length of its last note.
        BarBytes prefix;
        // A span unit is 8 time units. For the triplet 32 * 8 = 256, and 256 / 3 rounds down to
        // 85, so the last note takes 256 - 2 * 85 = 86.
        prefix.Tuplet(c.number, c.unitLess1, c.span);
        for (int i = 0; i < c.count; ++i) {
            BarNote n;
            n.code = c.code;
            prefix.Note(n);
            expected += c.lengths[size_t(i)];
            EXPECT_EQ(EndTimes(prefix)[0], expected) << c.number << " note " << i;
        }
        EXPECT_EQ(expected, c.span * 8);
    }
}

TEST(VoiceEndTimes, WholeNotesAndTimelessColumns)
{
    BarNote whole;
    whole.code = 7;
    BarBytes b;
    b.Note(whole);
    auto g = std::make_unique<BarGrid>();
    FillBarGrid(b.bytes.data(), 0, b.Size(), -1, g->cells, g->counts, g->columnCount);
    int32_t t[4], most = 0;
    // The grid is filled by hand because the return value matters here.
    EXPECT_TRUE(VoiceEndTimes(g->cells, g->counts, g->columnCount, t, most));

    BarNote grace;
    grace.timeless = true;
    grace.small = true;
    const BarNote q = Quarter();
    BarBytes withGrace;
    withGrace.Note(grace).Note(q);
    // The timeless note adds nothing, so the quarter alone gives 256.
    EXPECT_EQ(EndTimes(withGrace)[0], 256);
}

TEST(SnapVoiceTimesToBar, Table)
{
    struct Case { Times in, out; };
    // Shorter voices are raised to 1024 only if some voice ends exactly there and none goes past
    // it. A voice at 0 stays at 0.
    const Case cases[] = {
        {{1024, 0, 512, 0}, {1024, 0, 1024, 0}},
        {{1024, 0, 512, 1100}, {1024, 0, 512, 1100}}, // a voice beyond the bar: nothing changes
        {{512, 1024, 256, 0}, {1024, 1024, 1024, 0}}, // voice 1 at the bar length
        {{512, 768, 256, 0}, {512, 768, 256, 0}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Times t = c.in;
        SnapVoiceTimesToBar(t.data(), 1024);
        EXPECT_EQ(t, c.out);
    }
}

TEST(VoiceMeasures, Table)
{
    struct Case { Times t; int32_t expected, agree, mismatchBar, mismatchFree, deviation, sum; };
    // Voices at 0 are left out. Against the bar, 1024, 512 and 256 miss by 0 + 512 + 768; with -1
    // the longest voice is the yardstick, so 768 and 768 give 0.
    const Case cases[] = {
        {{1024, 0, 1024, 0}, -1, 1024, 0, 0, 0, 2048},
        {{1024, 768, 0, 0}, -1, -1, 256, 256, 256, 1792},
        {{0, 0, 0, 0}, -1, 0, 0, 0, 0, 0},
        {{768, 768, 0, 0}, 1024, -1, 512, 0, 256, 1536},
        {{1024, 512, 256, 0}, -1, -1, 512 + 768, 512 + 768, 768, 1792},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VoicesAgree(c.t.data(), c.expected), c.agree);
        EXPECT_EQ(VoiceTimeMismatch(c.t.data(), 1024), c.mismatchBar);
        EXPECT_EQ(VoiceTimeMismatch(c.t.data(), -1), c.mismatchFree);
        EXPECT_EQ(MaxVoiceDeviation(c.t.data(), 1024), c.deviation);
        EXPECT_EQ(SumVoiceTimes(c.t.data()), c.sum);
    }
}

TEST(VoiceEndTimes, TwoThreadsClockingDifferentBarsGetTheOneThreadResults)
{
    const BarNote q = Quarter(), late = Quarter(1, true);
    BarBytes a, b;
    a.Note(q).Note(q).Note(late).Note(q);
    b.Tuplet(3, 15, 32).Eighth(true).Eighth(false).Eighth(false).Note(q);
    // The expected times are taken before the threads start. Each thread then writes only its own
    // array, which is read after the joins.
    const Times ta = EndTimes(a), tb = EndTimes(b);
    Times ra[200], rb[200];
    std::thread one([&] { for (auto& r : ra) r = EndTimes(a); });
    std::thread two([&] { for (auto& r : rb) r = EndTimes(b); });
    one.join();
    two.join();
    for (const Times& r : ra)
        EXPECT_EQ(r, ta);
    for (const Times& r : rb)
        EXPECT_EQ(r, tb);
}

} // namespace
