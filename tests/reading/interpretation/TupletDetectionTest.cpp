// Tuplet detection on hand-built bars.
#include "BarBytes.h"
#include "GridWriteBack.h"
#include "ReadingOptions.h"
#include "RhythmGrid.h"
#include "StaveStreamItems.h"
#include "TupletDetection.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the arithmetic of tuplets, then their detection, validation and writing back on small
// bars. The detection tests build a bar as stream bytes, Fill turns these into the grid, and
// Detect or the other functions work on that grid. Detection can change the grid as well as report
// a result, so a new case has to fill it again.
TEST(TupletNoteDuration, Table)
{
    struct Case { int n; int32_t written, length, remainder; };
    // The written length is shared out over the plain notes the group replaces: 48 for three
    // becomes 48 * 2 / 3 = 32. Where this does not divide evenly, the rest is returned: 16 * 2 / 3
    // gives 10, remainder 2. Numbers below 2 leave the length unchanged.
    const Case cases[] = {
        {3, 48, 32, 0}, {2, 32, 48, 0}, {7, 112, 64, 0}, {5, 40, 32, 0}, {4, 64, 96, 0},
        {3, 16, 10, 2}, {6, 96, 64, 0}, {1, 40, 40, 0}, {0, 40, 40, 0}, {-3, 40, 40, 0},
        {300, 300, 128, 0},
    };
    for (const Case& c : cases) {
        int32_t r = 0;
        EXPECT_EQ(TupletNoteDuration(c.n, c.written, r), c.length) << c.n << " " << c.written;
        EXPECT_EQ(r, c.remainder) << c.n << " " << c.written;
    }
}

struct TupletDetection : ::testing::Test {
    std::unique_ptr<BarGrid> g = std::make_unique<BarGrid>();
    void SetUp() override
    {
        ResetFileFormatVersion();
        ResetReadingOptions();
    }
    void Fill(const BarBytes& b) { FillBarGrid(b.bytes.data(), 0, b.Size(), -1, g->cells, g->counts, g->columnCount); }
    struct Found { bool ok; int cost, number, unit, span; int32_t end; };
    Found Detect(BarTime t, int32_t column = 0, bool creating = true)
    {
        Found f{};
        // The search starts at the given column in slot 0.
        f.ok = DetectTuplet(g->cells, g->counts, g->columnCount, column, 0, f.cost, f.number, f.unit, f.span, f.end,
                            creating, t);
        return f;
    }
};

// Only the first note starts the beam, and only it can carry the dot.
BarBytes Beam(int code, int notes, bool firstDotted = false)
{
    BarBytes b;
    for (int i = 0; i < notes; ++i) {
        BarNote n;
        n.code = code;
        n.beamed = true;
        n.beamStart = i == 0;
        n.dots = i == 0 && firstDotted ? 1 : 0;
        b.Note(n);
    }
    return b;
}

// An eighth counts 16, so three written eighths make 48 and sound as 32, while the duplet
// stretches 32 to 48. The end is the column of the last note in the group, counted from zero, so
// the quarter after the duplet stays outside.
TEST_F(TupletDetection, GroupsOfOneVoiceAndValue)
{
    struct Case { const char* name; BarBytes bar; BarTime time; Found expected; };
    BarBytes duplet = Beam(4, 2);
    BarNote quarter;
    quarter.code = 5;
    duplet.Note(quarter);
    const Case cases[] = {
        {"triplet of eighths in 2/4", Beam(4, 3), {2, 5}, {true, 1, 3, 16, 32, 2}},
        {"five sixteenths", Beam(3, 5), {2, 5}, {true, 2, 5, 8, 32, 4}},
        {"duplet in 6/8", duplet, {6, 4}, {true, 1, 2, 16, 48, 1}},
        {"four eighths in simple time", Beam(4, 4), {4, 5}, {false, 0, 0, 0, 0, 0}},
        {"a dotted start", Beam(4, 3, true), {2, 5}, {false, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Fill(c.bar);
        const Found f = Detect(c.time);
        EXPECT_EQ(f.ok, c.expected.ok) << c.name;
        // The numbers of a failed search are not compared; the zeros in those cases only fill the
        // fields.
        if (!f.ok || !c.expected.ok)
            continue;
        EXPECT_EQ(f.cost, c.expected.cost) << c.name;
        EXPECT_EQ(f.number, c.expected.number) << c.name;
        EXPECT_EQ(f.unit, c.expected.unit) << c.name;
        EXPECT_EQ(f.span, c.expected.span) << c.name;
        EXPECT_EQ(f.end, c.expected.end) << c.name;
    }
}

// The same triplet without the fingering costs 1; the 3 above it brings the cost to 0. Detection
// also clears that bit in the cell, so the number is not kept as a fingering too.
TEST_F(TupletDetection, AFingeringThreeConfirmsTheTripletAndIsDropped)
{
    BarBytes b;
    b.Fingering({0x03, 0, 0, 0, 0});
    const BarBytes beam = Beam(4, 3);
    // The fingering comes first in the stream, which attaches it to the first note of the beam.
    b.bytes.insert(b.bytes.end(), beam.bytes.begin(), beam.bytes.end());
    Fill(b);
    ASSERT_EQ(g->cells[0][0].fingeringFlags, 3);
    const Found f = Detect({2, 5});
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.cost, 0);
    EXPECT_EQ(f.number, 3);
    EXPECT_EQ(g->cells[0][0].fingeringFlags & 2, 0);

    // Written back, the tuplet replaces the fingering that was its number.
    SetTuplet(g->cells[0][0], f.number, f.unit, f.span, f.end, true);
    ReadingPageData = PageData{};
    std::vector<uint8_t> bar = b.bytes;
    const int32_t end = WriteBackGrid(bar, 0, int32_t(bar.size()), g->cells, g->counts, g->columnCount, -1, false);
    bar.resize(size_t(end));
    // The tuplet item takes 5 bytes and each of the three notes 6, so a fingering left in the bar
    // would make it longer.
    ASSERT_EQ(bar.size(), 5u + 3 * 6);
    EXPECT_EQ(bar[0], 0x86);
    EXPECT_EQ(bar[5], 0x0C);
}

TEST_F(TupletDetection, InsideTupletAndValidation)
{
    Fill(Beam(4, 3));
    SetTuplet(g->cells[0][0], 3, 16, 32, 2, false);
    // The last argument narrows the question to one tuplet number: 0 accepts the triplet, 3
    // matches it and 5 does not.
    EXPECT_TRUE(InsideTuplet(g->cells, g->counts, 2, 0, 0));
    EXPECT_TRUE(InsideTuplet(g->cells, g->counts, 1, 0, 3));
    EXPECT_FALSE(InsideTuplet(g->cells, g->counts, 1, 0, 5));
    EXPECT_FALSE(InsideTuplet(g->cells, g->counts, 0, 0, 0)); // the start itself does not count
    // A note inside the beam starts no tuplet of its own.
    EXPECT_FALSE(Detect({2, 5}, 1).ok);

    ValidateTuplets(g->cells, g->counts, g->columnCount, 0, {2, 5});
    EXPECT_EQ(g->cells[0][0].tupletNumber, 3);
    // Three notes of 16 fill 48 * 2 / 3 = 32, so a span of 40 contradicts the notes and validation
    // removes the tuplet.
    SetTuplet(g->cells[0][0], 3, 16, 40, 2, false);
    ValidateTuplets(g->cells, g->counts, g->columnCount, 0, {2, 5});
    EXPECT_EQ(g->cells[0][0].tupletNumber, 0);
}

// Reading the stream leaves the end at the start column, so the notes after it do not count as
// inside. SetTuplet, by contrast, is given the end column.
TEST_F(TupletDetection, ATupletReadFromTheStreamEndsAtItsOwnColumn)
{
    BarBytes b;
    b.Tuplet(3, 15, 32);
    const BarBytes beam = Beam(4, 3);
    b.bytes.insert(b.bytes.end(), beam.bytes.begin(), beam.bytes.end());
    Fill(b);
    ASSERT_EQ(g->cells[0][0].tupletEndColumn, 0);
    EXPECT_FALSE(InsideTuplet(g->cells, g->counts, 1, 0, 0));
    EXPECT_FALSE(InsideTuplet(g->cells, g->counts, 1, 0, 3));
}

} // namespace
