// Placing hand-built bars into the rhythm grid, the duration rule and the grid queries.
#include "BarBytes.h"
#include "ReadingOptions.h"
#include "RhythmGrid.h"
#include "StaveStreamItems.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture for the bar tests. A test encodes a bar as bytes with BarBytes, Fill decodes it into the
// grid, and the checks read cells[column][slot] along with counts and columnCount. The file format
// version and the reading options are shared outside the fixture, so both are reset before each
// test.
struct RhythmGrid : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so a grid lives for one test. Several Fill
    // calls inside a test write to the same grid.
    std::unique_ptr<BarGrid> g = std::make_unique<BarGrid>();
    void SetUp() override
    {
        ResetFileFormatVersion();
        ResetReadingOptions();
    }
    // VoicesABarNeeds switches an option on and leaves it on, so the options are reset here as
    // well as in SetUp.
    void TearDown() override { ResetReadingOptions(); }
    // Decodes the whole byte range from offset 0. rect is the index of the bar's first entry in
    // the page's rectangle table; the default -1 decodes without positions.
    void Fill(const BarBytes& b, int32_t rect = -1)
    {
        FillBarGrid(b.bytes.data(), 0, b.Size(), rect, g->cells, g->counts, g->columnCount);
    }
};

TEST(NoteDurationTicks, Table)
{
    struct Case { int code, dots, ticks; };
    // The base length is 8 << code and each dot adds half of the part before it. Code 5 gives 256,
    // then 384, 448 and 480 with one to three dots. Code 15 stands apart: it gives 1 tick and dots
    // leave it at 1.
    const Case cases[] = {
        {0, 0, 8}, {4, 0, 128}, {5, 0, 256}, {5, 1, 384}, {5, 2, 448}, {5, 3, 480},
        {0, 3, 8 + 4 + 2 + 1}, {0, 3, 15}, {7, 0, 1024}, {15, 0, 1}, {15, 2, 1}, {14, 0, 8 << 14},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoteDurationTicks(c.code, c.dots), c.ticks) << c.code << "/" << c.dots;
    // The second argument is a duration code, not a denominator: 4 beats of code 5 are 4 * 256 =
    // 1024, and 6 beats of code 4 are 6 * 128 = 768.
    EXPECT_EQ(BarLengthTicks(4, 5), 1024);
    EXPECT_EQ(BarLengthTicks(6, 4), 768);
}

TEST_F(RhythmGrid, ColumnsFollowTheSoundsWithPreviousBit)
{
    BarNote chord;
    chord.code = 5;
    chord.steps = {2, 6, 9};
    BarNote second = chord;
    second.withPrevious = true;
    second.voice = 1;
    second.steps = {0};
    BarBytes b;
    // Four items make two columns, because the second note and the rest carry the previous bit and
    // join the item before them as slot 1.
    b.Note(chord).Note(second).Eighth(true).Rest(4, 2, 0, true);
    Fill(b);
    ASSERT_EQ(g->columnCount, 2);
    EXPECT_EQ(g->counts[0], 2);
    EXPECT_EQ(g->counts[1], 2);
    // A chord takes one cell whatever its number of heads; steps 2, 6 and 9 survive as the range 2
    // to 9.
    EXPECT_EQ(g->cells[0][0].minStep, 2);
    EXPECT_EQ(g->cells[0][0].maxStep, 9);
    EXPECT_EQ(g->cells[0][0].duration, 256);
    EXPECT_EQ(g->cells[0][1].voice, 1);
    EXPECT_TRUE(g->cells[0][0].flags & StemmedFlag);
    EXPECT_EQ(g->cells[1][1].voice, 2);
    EXPECT_FALSE(g->cells[1][1].IsNote());
}

TEST_F(RhythmGrid, AFifthItemOfAColumnOpensTheNext)
{
    BarBytes b;
    BarNote n;
    b.Note(n);
    n.withPrevious = true;
    // With the first note this makes five items for one column. A column takes four cells, so the
    // last note opens column 1 although its previous bit is set.
    for (int i = 0; i < 4; ++i)
        b.Note(n);
    Fill(b);
    ASSERT_EQ(g->columnCount, 2);
    EXPECT_EQ(g->counts[0], 4);
    EXPECT_EQ(g->counts[1], 1);
}

TEST_F(RhythmGrid, OnlyTheFirstNoteAfterATupletItemStartsIt)
{
    BarBytes b;
    // The tuplet item takes no column of its own, so five items give four columns, and the note
    // right after it, in column 1, carries the number, unit and span.
    b.Eighth(true).Tuplet(3, 15, 32).Eighth(true).Eighth(false).Eighth(false);
    Fill(b);
    ASSERT_EQ(g->columnCount, 4);
    EXPECT_EQ(g->cells[0][0].tupletNumber, 0);
    EXPECT_EQ(g->cells[1][0].tupletNumber, 3);
    EXPECT_EQ(g->cells[1][0].tupletSpan, 32);
    EXPECT_EQ(g->cells[1][0].tupletUnitLess1, 15);
    EXPECT_EQ(g->cells[1][0].tupletEndColumn, 1);
    EXPECT_EQ(g->cells[2][0].tupletNumber, 0);
    EXPECT_EQ(g->cells[3][0].tupletNumber, 0);
    EXPECT_TRUE(g->cells[1][0].flags & BeamedFlag);
    EXPECT_FALSE(g->cells[1][0].flags & BeamContinuesFlag);
    EXPECT_TRUE(g->cells[2][0].flags & BeamContinuesFlag);
}

TEST_F(RhythmGrid, FingeringsGoToTheNextNoteAndMarkTheNextItem)
{
    BarBytes direct;
    // The fingering's numbers and bit 0 of fingeringFlags land on the note that follows, and that
    // same cell gets MarkedFlag because it is also the next item.
    direct.Fingering({0x31, 0, 0, 0, 0}).Eighth(false, false).Eighth(false, false);
    Fill(direct);
    EXPECT_EQ(g->cells[0][0].fingeringFlags & 1, 1);
    EXPECT_EQ(g->cells[0][0].fingerNumbers[0], 0x31);
    EXPECT_TRUE(g->cells[0][0].flags & MarkedFlag);
    EXPECT_EQ(g->cells[1][0].fingeringFlags, 2);
    EXPECT_FALSE(g->cells[1][0].flags & MarkedFlag);

    BarBytes viaRest;
    // With a rest in between the two effects part: the rest, as next item, gets MarkedFlag, while
    // the numbers pass over it to the note in column 1.
    viaRest.Fingering({0x03, 0, 0, 0, 0}).Rest(4).Eighth(false, false);
    Fill(viaRest);
    EXPECT_TRUE(g->cells[0][0].flags & MarkedFlag);
    EXPECT_EQ(g->cells[0][0].fingeringFlags & 1, 0);
    EXPECT_EQ(g->cells[1][0].fingeringFlags & 1, 1);
    EXPECT_EQ(g->cells[1][0].fingerNumbers[0], 0x03);
    EXPECT_FALSE(g->cells[1][0].flags & MarkedFlag);

    BarBytes text;
    // Unlike a fingering, a text marks the cell before it, so the first text marks column 0.
    text.Eighth(false, false).Text(2, 4).BarLine().Text(3, 4).Eighth(false, false);
    Fill(text);
    EXPECT_TRUE(g->cells[0][0].flags & MarkedFlag);
    EXPECT_FALSE(g->cells[1][0].flags & MarkedFlag); // the bar line left no previous cell
}

TEST_F(RhythmGrid, RestFields)
{
    BarBytes b;
    // The first rest has duration 0 and code 8, not the 8 ticks that code 0 would give. The second
    // has code 5 with one dot: 256 + 128 = 384.
    b.Rest(0, 1, 0, false, false, true).Rest(5, 2, 1, false, true, false, true);
    Fill(b);
    const TVoiceGridCell& multi = g->cells[0][0];
    EXPECT_EQ(multi.duration, 0);
    EXPECT_EQ(multi.durationCode, 8);
    EXPECT_EQ(multi.voice, 1);
    const TVoiceGridCell& r = g->cells[1][0];
    EXPECT_EQ(r.duration, 384);
    EXPECT_TRUE(r.flags & InvisibleFlag);
    EXPECT_TRUE(r.flags & CertainFlag);
}

TEST_F(RhythmGrid, PositionsComeFromTheRectangleTable)
{
    BarBytes b;
    b.Tuplet(3, 15, 32).Eighth(true).Eighth(false);
    ReadingPageData.rectangleCount = 13;
    // Items use up entries in stream order, the tuplet included: it takes entry 10 and the two
    // notes take 11 and 12, hence tops of 101 and 102. Index 2 holds the top and index 3 the
    // bottom.
    for (int i = 0; i < 3; ++i) {
        ReadingPageData.rectangles[10 + i][2] = 100 + i;
        ReadingPageData.rectangles[10 + i][3] = 200 + i;
    }
    Fill(b, 10);
    EXPECT_EQ(g->cells[0][0].top, 101);
    EXPECT_EQ(g->cells[0][0].bottom, 201);
    EXPECT_EQ(g->cells[0][0].tupletRect[2], 100);
    EXPECT_EQ(g->cells[1][0].top, 102);
    // Refilling without a rectangle index must also clear the positions left in the grid by the
    // fill before.
    Fill(b, -1);
    EXPECT_EQ(g->cells[0][0].top, 0);
    EXPECT_EQ(g->cells[0][0].tupletRect[2], 0);
    // A page saved without boxes: the entries left in the table name no item.
    ReadingPageData.rectangleCount = 0;
    Fill(b, 10);
    EXPECT_EQ(g->cells[0][0].top, 0);
    // The page data is shared and SetUp does not reset it, so the test puts back an empty page
    // itself.
    ReadingPageData = PageData{};
}

TEST_F(RhythmGrid, ABarOfMoreThan256ColumnsStopsAtColumn255)
{
    BarBytes b;
    // Each rest opens a column, so 300 are asked for. Column 255 still gets its item, and
    // columnCount comes out as 257.
    for (int i = 0; i < 300; ++i)
        b.Rest(0);
    Fill(b);
    EXPECT_EQ(g->columnCount, 257);
    EXPECT_EQ(g->counts[255], 1);
}

// The same bytes are decoded twice, the second time with the end one byte short. The cut note is
// left out whole and the note before it stays.
TEST_F(RhythmGrid, ADamagedItemEndsTheWalk)
{
    BarBytes b;
    b.Eighth(false, false).Eighth(false, false);
    Fill(b);
    ASSERT_EQ(g->columnCount, 2);
    // The second note's head byte lies beyond the end handed in.
    FillBarGrid(b.bytes.data(), 0, b.Size() - 1, -1, g->cells, g->counts, g->columnCount);
    EXPECT_EQ(g->columnCount, 1);
}

TEST_F(RhythmGrid, VoicesABarNeeds)
{
    BarNote up;
    BarNote other = up;
    other.withPrevious = true;
    other.voice = 1;
    BarNote timeless = other;
    timeless.timeless = true;
    BarNote broken = other;
    broken.columnBreak = true;

    // Refills the shared grid on each call, so a result depends on the bar passed and on the
    // options in force at that moment.
    auto voices = [this](const BarBytes& b, bool withBreaks = true) {
        Fill(b);
        return CountGridVoices(g->cells, g->counts, g->columnCount, withBreaks);
    };
    BarBytes two;
    two.Note(up).Note(other);
    EXPECT_EQ(voices(two), 2);

    BarBytes withTimeless;
    withTimeless.Note(up).Note(timeless);
    EXPECT_EQ(voices(withTimeless), 1);

    BarBytes withBreak;
    withBreak.Note(up).Note(broken);
    EXPECT_EQ(voices(withBreak), 2);
    // Without breaks, the note with columnBreak is left out of the count and one voice remains.
    EXPECT_EQ(voices(withBreak, false), 1);

    // A stem-up continuation after a column without a stem-up beam needs a second voice.
    BarNote downStart;
    downStart.stemDown = true;
    downStart.beamed = true;
    downStart.beamStart = true;
    BarNote upContinue;
    upContinue.beamed = true;
    BarBytes crossing;
    crossing.Note(downStart).Note(upContinue);
    EXPECT_EQ(voices(crossing), 2);
    BarBytes plain;
    plain.Eighth(true).Eighth(false);
    EXPECT_EQ(voices(plain), 1);

    // Set last, since it stays on for the rest of the test: the bar that needed two voices above
    // now reports one.
    ReadOptions().readInOneVoiceOnly = true;
    EXPECT_EQ(voices(two), 1);
}

TEST(BeamCompatible, Table)
{
    auto note = [](int code, bool down, int forced) {
        TVoiceGridCell c;
        c.voice = 0;
        c.flags = NoteFlag | (down ? StemDownFlag : 0);
        c.durationCode = uint16_t(code);
        c.forcedDirection = int8_t(forced);
        return c;
    };
    // The rest keeps its default flags, without NoteFlag. The empty cell below is a valid note
    // except for its voice, so the voice alone must refuse it.
    TVoiceGridCell rest;
    rest.voice = 0;
    TVoiceGridCell empty = note(4, false, 0);
    empty.voice = GridEmptyVoice;
    struct Case { TVoiceGridCell a, b; int voices; bool compatible; };
    // With two voices the forced direction overrides the stem flag: a down stem forced by -1
    // matches an up stem. With one voice a forced note matches either side, but two unforced notes
    // must still agree, and codes 7 and 4 do not go together.
    const Case cases[] = {
        {note(4, false, 0), note(4, false, 0), 2, true},
        {note(4, false, 0), note(4, true, 0), 2, false},
        {note(4, false, 0), note(4, true, -1), 2, true},  // forced up
        {note(4, false, 0), note(4, false, 1), 2, false}, // forced down
        {note(4, false, 0), note(4, false, 1), 1, true},  // one voice: forced matches any side
        {note(4, false, 0), note(4, true, 0), 1, false},
        {note(7, false, 0), note(4, false, 0), 1, false},
        {rest, note(4, false, 0), 1, false},
        {empty, note(4, false, 0), 1, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(BeamCompatible(cases[i].a, cases[i].b, cases[i].voices), cases[i].compatible) << i;
}

TEST(ColumnQueries, IgnoreEmptyCellsAndLookAtTheFirstN)
{
    GridColumn col;
    // Slots 0 and 2 share voice 0, slot 1 is empty and slot 3 holds voice 2. The first three slots
    // therefore count one voice and all four count two.
    col[0].voice = 0;
    col[0].flags = NoteFlag;
    col[1].voice = GridEmptyVoice;
    col[2].voice = 0;
    col[3].voice = 2;
    EXPECT_EQ(CountColumnVoices(col, 3), 1);
    EXPECT_TRUE(ColumnHasOneVoice(col, 3));
    EXPECT_EQ(CountColumnVoices(col, 4), 2);
    EXPECT_TRUE(VoiceHasNote(0, col, 1));
    EXPECT_FALSE(VoiceHasNote(2, col, 4)); // voice 2 holds a rest
    EXPECT_EQ(CountColumnVoices(col, 0), 0);
}

} // namespace
