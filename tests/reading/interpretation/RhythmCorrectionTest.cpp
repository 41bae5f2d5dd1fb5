// The rhythm correction search on hand-built bars: what it fits, what it may delete, how far it goes.
#include "BarBytes.h"
#include "GridWriteBack.h"
#include "ReadingOptions.h"
#include "RhythmCorrection.h"
#include "RhythmGrid.h"
#include "StaffGeometry.h"
#include "StaveStreamItems.h"
#include "VoiceAssignment.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Each step of the code doubles the length: 3 is a sixteenth, 4 an eighth, 5 a quarter, 6 a half
// and 7 a whole note. The fitted times count a quarter as 256, so a 4/4 bar is 1024 and a dotted
// quarter 384. Denominator codes use the same scale.
BarNote Value(int code, int dots = 0, bool down = false)
{
    BarNote n;
    n.code = code;
    n.dots = dots;
    n.stemDown = down;
    return n;
}

// Only the first note carries beamStart, which separates two groups that follow each other
// directly. The bar is returned so that calls can be chained.
BarBytes& Beam(BarBytes& b, int code, int notes)
{
    for (int i = 0; i < notes; ++i) {
        BarNote n = Value(code);
        n.beamed = true;
        n.beamStart = i == 0;
        b.Note(n);
    }
    return b;
}

// Steps from item to item by the length each one reports and keeps the first bytes, so a whole bar
// can be compared as a list of kinds: 0x0C for a note, 0x86 for a tuplet.
std::vector<int> Items(const std::vector<uint8_t>& bar)
{
    std::vector<int> firsts;
    for (int32_t off = 0; off < int32_t(bar.size()); off += GetStreamItemLength(&bar[size_t(off)]))
        firsts.push_back(bar[size_t(off)]);
    return firsts;
}

struct RhythmCorrection : ::testing::Test {
    std::unique_ptr<BarGrid> g = std::make_unique<BarGrid>();
    // The file format version, reading options, page data and handwriting flag are global and
    // would carry over from one test to the next.
    void SetUp() override
    {
        ResetFileFormatVersion();
        ResetReadingOptions();
        ReadingPageData = PageData{};
        ReadingPageData.resolution = 300;
        Interpretation().HandwritingBarActive = false;
    }
    void TearDown() override
    {
        ReadingPageData = PageData{};
        Interpretation().HandwritingBarActive = false;
    }
    void Fill(const BarBytes& b) { FillBarGrid(b.bytes.data(), 0, b.Size(), -1, g->cells, g->counts, g->columnCount); }
    int32_t times[4] = {};
    int goodness = 0;
    // Works on the grid that Fill prepared, so Fill has to come first. The corrected bar stays in
    // the search object, while times and goodness receive the result's figures.
    void Fit(BarRhythmSearch& search, int numerator, int denominatorCode, bool survey)
    {
        FitBar(search, g->cells, g->counts, g->columnCount, numerator, denominatorCode, times, goodness, 1, survey);
    }
    // Works on a copy, so the caller can compare the result with the bytes it passed in. The
    // returned end is the bar's new end, and the copy is set to that length because a rewritten
    // bar can be shorter or longer.
    std::vector<uint8_t> Rewrite(const BarBytes& b, int numerator, int denominatorCode, int32_t rectIndex = -1)
    {
        std::vector<uint8_t> bar = b.bytes;
        const int32_t end = FitAndRewriteBar(bar, 0, int32_t(bar.size()), rectIndex, numerator, denominatorCode, 1);
        bar.resize(size_t(end));
        return bar;
    }
};

// The tuplets a fitted bar is written back with: its 5-byte tuplet item before the first note.
TEST_F(RhythmCorrection, UnmarkedTupletsAreWrittenBackBeforeTheirFirstNote)
{
    // In the tuplet item a quarter counts 32. Three eighths or five sixteenths in the time of a
    // quarter therefore span 32, and two eighths in the time of a dotted quarter span 48. The unit
    // is stored less one: 15 for an eighth of 16, 7 for a sixteenth of 8.
    struct Case { const char* name; BarBytes bar; int numerator, denominatorCode; int number, unitLess1, span; };
    BarBytes triplet, oldTuplet, quintuplet, duplet, fingered;
    Beam(triplet, 4, 3).Note(Value(5));
    Beam(oldTuplet, 4, 3).Tuplet(3, 15, 32).Note(Value(5)); // a tuplet item misplaced before the quarter
    Beam(quintuplet, 3, 5).Note(Value(5));
    Beam(duplet, 4, 2).Note(Value(5, 1));
    fingered.Fingering({0x03, 0, 0, 0, 0});
    Beam(fingered, 4, 3).Note(Value(5));
    const Case cases[] = {
        {"triplet of eighths in 2/4", triplet, 2, 5, 3, 15, 32},
        {"the old tuplet item goes", oldTuplet, 2, 5, 3, 15, 32},
        {"five sixteenths in 2/4", quintuplet, 2, 5, 5, 7, 32},
        {"duplet in 6/8", duplet, 6, 4, 2, 15, 48},
        {"a fingering 3 was the tuplet's number", fingered, 2, 5, 3, 15, 32},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bar = Rewrite(c.bar, c.numerator, c.denominatorCode);
        // One tuplet item, the notes of the group, then the single note that ends each bar. A
        // leftover old tuplet item, or the fingering that was really the number, would show up
        // here as an extra entry.
        std::vector<int> expected{0x86};
        for (int i = 0; i < c.number; ++i)
            expected.push_back(0x0C);
        expected.push_back(0x0C);
        // Has to stop the test on a mismatch, because the next lines read bytes 1 to 4 as those of
        // a leading tuplet item. The span is 14 bits wide, low byte first, with the top two bits
        // of byte 2 masked off.
        ASSERT_EQ(Items(bar), expected) << c.name;
        EXPECT_EQ(bar[1] | ((bar[2] & 0x3F) << 8), c.span) << c.name;
        EXPECT_EQ(bar[3] & 0x7F, c.number) << c.name;
        EXPECT_EQ(bar[4], c.unitLess1) << c.name;
    }
}

TEST_F(RhythmCorrection, AFingeringThreeConfirmsTheTripletAtCostZero)
{
    // In 2/4 the bar has 512. Three plain eighths and a quarter make 3 x 128 + 256 = 640, and as a
    // triplet the eighths take 256, which fits exactly. The fingering names the 3, so the
    // correction costs nothing.
    BarBytes b;
    b.Fingering({0x03, 0, 0, 0, 0});
    Beam(b, 4, 3).Note(Value(5));
    Fill(b);
    BarRhythmSearch search;
    Fit(search, 2, 5, true);
    EXPECT_EQ(search.BestCost(), 0);
    EXPECT_EQ(search.Best().cells[0][0].tupletNumber, 3);
    EXPECT_EQ(times[0], 512);
    // The caller's grid keeps its voices but not the correction.
    EXPECT_EQ(g->cells[0][0].tupletNumber, 0);
}

TEST_F(RhythmCorrection, AFullBarKeepsCostZeroAndItsItems)
{
    // Two quarters and a half make 256 + 256 + 512 = 1024, a full 4/4 bar. There is nothing to
    // correct, so the rewritten bar must match the input byte for byte.
    BarBytes b;
    b.Note(Value(5)).Note(Value(5)).Note(Value(6));
    Fill(b);
    BarRhythmSearch search;
    Fit(search, 4, 5, false);
    EXPECT_EQ(search.BestCost(), 0);
    EXPECT_EQ(goodness, 3);
    EXPECT_EQ(times[0], 1024);
    EXPECT_EQ(Rewrite(b, 4, 5), b.bytes);
}

// A full bar whose first note has its stem up below notes with stems down: deleting that note as
// stray is priced below zero, but it would leave the bar short, so the bar keeps all its notes.
TEST_F(RhythmCorrection, AFullBarKeepsANoteWhoseStemTurnsTheOtherWay)
{
    // The four quarters fill 4/4 exactly, and deleting the odd one would leave 768 of 1024. The
    // steps differ from note to note, so the check can also tell which notes survived.
    const struct { const char* name; std::vector<int> steps; std::vector<bool> down; } cases[] = {
        {"low note stem up, then stems down", {15, 17, 19, 22}, {false, true, true, true}},
        {"high note stem down, then stems up", {22, 19, 17, 15}, {true, false, false, false}},
    };
    for (const auto& c : cases) {
        BarBytes b;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            BarNote n = Value(5, 0, c.down[i]);
            n.steps = {c.steps[i]};
            b.Note(n);
        }
        std::vector<uint8_t> bar = Rewrite(b, 4, 5);
        EXPECT_EQ(Items(bar), std::vector<int>(4, 0x0C)) << c.name;
        // A note item has 6 bytes here, with the step in the low five bits of its last one: the
        // third note's is at 2 * 6 + 5 = 17. The size test keeps the loop from reading past a bar
        // that came back shorter.
        for (size_t i = 0; i < c.steps.size() && bar.size() == b.bytes.size(); ++i)
            EXPECT_EQ(bar[i * 6 + 5] & 31, c.steps[i]) << c.name;
    }
}

TEST_F(RhythmCorrection, AStrayWholeNoteLeavesWithItsRectangleEntry)
{
    // Four quarters and a whole note make 2048, twice the bar, and without the whole note exactly
    // 1024 remain. The rectangles get distinct left edges so that it shows which entry went.
    BarBytes b;
    b.Note(Value(5)).Note(Value(5)).Note(Value(7)).Note(Value(5)).Note(Value(5));
    for (int i = 0; i < 5; ++i)
        ReadingPageData.rectangles[i][0] = 1000 + i;
    ReadingPageData.rectangleCount = 5;
    // Index 0 ties the bar's first item to the first rectangle. Rectangles run in step with the
    // items, so deleting the third note has to remove entry 1002 and close the gap, or the later
    // notes would point at the wrong boxes.
    const std::vector<uint8_t> bar = Rewrite(b, 4, 5, 0);
    EXPECT_EQ(Items(bar), (std::vector<int>{0x0C, 0x0C, 0x0C, 0x0C}));
    for (int32_t off = 0; off < int32_t(bar.size()); off += 6)
        EXPECT_EQ((bar[size_t(off) + 1] >> 2) & 15, 5);
    ASSERT_EQ(ReadingPageData.rectangleCount, 4);
    const int lefts[] = {1000, 1001, 1003, 1004};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadingPageData.rectangles[i][0], lefts[i]);
}

// What the deleting moves may empty: a survey only invisible rests, a certain item never.
TEST_F(RhythmCorrection, DeletionsRespectSurveysAndCertainItems)
{
    // The last three flags say which kinds of item the search is expected to empty at least once.
    // How often it does so is not checked.
    struct Case { const char* name; bool survey, certain; bool notes, visibleRests, invisibleRests; };
    const Case cases[] = {
        {"fitting", false, false, true, true, true},
        {"survey", true, false, false, false, true},
        {"certain items", false, true, false, false, false},
    };
    for (const Case& c : cases) {
        BarNote whole = Value(7);
        whole.certain = c.certain;
        // The items add up to 256 + 256 + 512 + 1024 + 256 = 2304 against a bar of 1024, so the
        // search has good cause to try deletions. There is one item of each deletable kind: notes,
        // a visible rest and an invisible one.
        BarBytes b;
        b.Note(Value(5)).Note(Value(5)).Rest(6, 0, 0, false, false, false, c.certain).Note(whole);
        b.Rest(5, 0, 0, false, true, false, c.certain);
        Fill(b);
        BarRhythmSearch search;
        Fit(search, 4, 5, c.survey);
        const RhythmSearchCounts& n = search.Counts();
        EXPECT_EQ(n.emptiedNotes > 0, c.notes) << c.name;
        EXPECT_EQ(n.emptiedVisibleRests > 0, c.visibleRests) << c.name;
        EXPECT_EQ(n.emptiedInvisibleRests > 0, c.invisibleRests) << c.name;
        // Judged grids hold what the search may empty only: the best one too.
        const BarGrid& best = search.Best();
        for (int32_t col = 0; col < best.columnCount; ++col)
            for (int s = 0; s < best.counts[col]; ++s) {
                const TVoiceGridCell& cell = best.cells[col][s];
                // The same rule, applied to the grid the search kept: a certain item may not be
                // empty, and in a survey only an invisible rest may. The check reads kind and
                // flags from cells that may have been emptied, so emptying one must leave them in
                // place.
                const bool mayBeEmpty = !c.certain && (!c.survey || (!cell.IsNote() && (cell.flags & InvisibleFlag)));
                EXPECT_TRUE(!cell.Empty() || mayBeEmpty) << c.name;
            }
    }
}

// The search's bounds: never more than 4096 calls, never deeper than two plus its tuplets, at most 8.
TEST_F(RhythmCorrection, CallsAndDepthStayWithinTheirBounds)
{
    // A calls value of -1 means that the exact number is not checked, only that it stays within
    // the limit. "stopped" marks the bar whose search gives up at the limit and returns false.
    struct Case { const char* name; BarBytes bar; bool stopped; int32_t calls; int deepest; int tuplets; };
    BarBytes dotted, dotted12, fourTriplets, eightTriplets;
    // A dotted thirty-second lasts 48, so this bar holds 2304 for 1024. With a dot to drop on each
    // of 48 notes there are far too many combinations to try, and the call limit ends the search.
    for (int i = 0; i < 48; ++i)
        dotted.Note(Value(2, 1));
    // Twelve dotted sixteenths of 96 make 1152, only 128 too many, so the search comes to its own
    // end without reaching the limit.
    for (int i = 0; i < 12; ++i)
        dotted12.Note(Value(3, 1));
    // Twelve eighths make 1536, and with each group read as a triplet 1024. Every group has to be
    // converted, so the search nests once per group. The eight groups of sixteenths below add up
    // to the same 1536 and need depth 8.
    for (int i = 0; i < 4; ++i)
        Beam(fourTriplets, 4, 3);
    for (int i = 0; i < 8; ++i)
        Beam(eightTriplets, 3, 3);
    const Case cases[] = {
        {"48 dotted notes run to the call limit", dotted, true, RhythmSearchCallLimit, 2, 0},
        {"12 dotted notes stop at depth 2", dotted12, false, -1, 2, 0},
        {"four triplets nest four deep", fourTriplets, false, -1, 4, 4},
        {"eight triplets stop at depth 8", eightTriplets, false, -1, 8, 8},
    };
    for (const Case& c : cases) {
        Fill(c.bar);
        // Does by hand the preparation that a direct call to SearchBarRhythm needs: beams linked,
        // voices assigned, then the bar's time set and the start grid given. Calling the search
        // itself makes its return value visible, which Fit does not pass on.
        LinkBeamStarts(g->cells, g->counts, g->columnCount);
        AssignBarVoices(g->cells, g->counts, g->columnCount, 4, 5, 1);
        BarRhythmSearch search;
        search.SetBar(4, 5, 1);
        search.Start(g->cells, g->counts, g->columnCount);
        const bool finished = search.SearchBarRhythm(g->cells, g->counts, g->columnCount, 0, 0, 0, 0, 0, false);
        EXPECT_EQ(finished, !c.stopped) << c.name;
        EXPECT_LE(search.Counts().calls, RhythmSearchCallLimit) << c.name;
        if (c.calls >= 0) {
            EXPECT_EQ(search.Counts().calls, c.calls) << c.name;
        }
        EXPECT_EQ(search.Counts().deepest, c.deepest) << c.name;
        int tuplets = 0;
        for (int32_t col = 0; col < search.Best().columnCount; ++col)
            tuplets += search.Best().cells[col][0].tupletNumber == 3;
        EXPECT_EQ(tuplets, c.tuplets) << c.name;
        // The dotted bars have no fixed result length to compare, so only the triplet bars must
        // come out at exactly 1024.
        if (c.tuplets > 0) {
            EXPECT_EQ(search.BestTimes()[0], 1024) << c.name;
        }
    }
}

TEST_F(RhythmCorrection, AHandwritingBarOnlyTriesTuplets)
{
    BarBytes b;
    // Two dotted halves make 2 x 768 = 1536. There is no beamed group to read as a tuplet, so with
    // handwriting active the search ends after one call and the bar stays too long. The second fit
    // may drop both dots and reaches 1024.
    b.Note(Value(6, 1)).Note(Value(6, 1));
    Interpretation().HandwritingBarActive = true;
    Fill(b);
    BarRhythmSearch search;
    Fit(search, 4, 5, false);
    EXPECT_EQ(search.Counts().calls, 1);
    EXPECT_EQ(times[0], 1536);
    Interpretation().HandwritingBarActive = false;
    // The grid can be fitted again without another Fill, since the first fit put no correction
    // into it.
    Fit(search, 4, 5, false);
    EXPECT_GT(search.Counts().calls, 1);
    EXPECT_EQ(times[0], 1024); // two dots fewer
}

TEST_F(RhythmCorrection, BarsWithoutTimeDamagedOrTooLongAreLeftAlone)
{
    BarBytes triplet;
    Beam(triplet, 4, 3).Note(Value(5));
    // A time of -1 over -1 stands for none. The same triplet bar is rewritten when it is given
    // 2/4.
    EXPECT_EQ(Rewrite(triplet, -1, -1), triplet.bytes);

    // Notes read in voice 2 that voice assignment would move, then a fingering cut short.
    BarBytes damaged;
    BarNote inner = Value(5);
    inner.voice = 2;
    // The two quarters fill 2/4, so only voice assignment could change anything. The cut item at
    // the end has to be noticed before the first byte is written, or the notes would already have
    // been moved to another voice. Fitting and voice building both have to return the old end and
    // the old bytes.
    damaged.Note(inner).Note(inner);
    damaged.bytes.push_back(0x7F);
    std::vector<uint8_t> bar = damaged.bytes;
    EXPECT_EQ(FitAndRewriteBar(bar, 0, int32_t(bar.size()), -1, 2, 5, 1), int32_t(damaged.bytes.size()));
    EXPECT_EQ(bar, damaged.bytes);
    EXPECT_EQ(BuildBarVoices(bar, 0, int32_t(bar.size()), -1, 2, 5, 1), int32_t(damaged.bytes.size()));
    EXPECT_EQ(bar, damaged.bytes);

    BarBytes tooLong;
    // One note more than the grid has columns. A bar that cannot be held whole must be left as it
    // was, not fitted in part.
    for (int i = 0; i < GridColumnLimit + 1; ++i)
        tooLong.Note(Value(0, 1));
    EXPECT_EQ(Rewrite(tooLong, 4, 5), tooLong.bytes);
}

TEST_F(RhythmCorrection, TwoThreadsFittingDifferentBarsGetTheOneThreadResults)
{
    BarBytes a, b;
    Beam(a, 4, 3).Note(Value(5));
    for (int i = 0; i < 48; ++i)
        b.Note(Value(2, 1));
    // The expected bars are made on one thread before the others start. Bar a is a quick triplet
    // fix, while b is the 48-note bar that runs to the call limit, so the two searches differ in
    // both path and length.
    const std::vector<uint8_t> fa = Rewrite(a, 2, 5), fb = Rewrite(b, 4, 5);
    // Shows that fitting really changes this bar. Otherwise the comparisons below would also pass
    // if nothing had been done.
    ASSERT_NE(fa, a.bytes);
    std::vector<std::vector<uint8_t>> ra(20), rb(4);
    // Each thread writes to its own vector, and Rewrite copies the bar it is given and leaves the
    // fixture's grid and times alone. What the two threads still share is the state behind the
    // fitting code, which is what this test is about.
    std::thread one([&] { for (auto& r : ra) r = Rewrite(a, 2, 5); });
    std::thread two([&] { for (auto& r : rb) r = Rewrite(b, 4, 5); });
    one.join();
    two.join();
    for (const auto& r : ra)
        EXPECT_EQ(r, fa);
    for (const auto& r : rb)
        EXPECT_EQ(r, fb);
}

TEST_F(RhythmCorrection, Proposals)
{
    // "kind" selects the proposal: 4 a value within a beam, 5 a shorter value, 6 a dot, 7 a
    // deletion. The expected value is a note code for the first two, a number of dots for the
    // third and 0 for a deletion.
    struct Case { const char* name; BarBytes bar; int numerator, denominatorCode; int32_t column; int kind;
                  RhythmProposal expected; };
    BarBytes eighthAmongSixteenths, dottedPair, longShort, strayUp, strayUpFarSide;
    {
        // Gives a beam with the codes 3, 3, 4, 3. beamStart is cleared after the first note, so
        // all four count as one group and the eighth at column 2 stands out.
        BarNote n = Value(3);
        n.beamed = n.beamStart = true;
        eighthAmongSixteenths.Note(n);
        n.beamStart = false;
        eighthAmongSixteenths.Note(n);
        n.code = 4;
        eighthAmongSixteenths.Note(n);
        n.code = 3;
        eighthAmongSixteenths.Note(n);
    }
    dottedPair.Note(Value(3, 1)).Note(Value(4));
    // A quarter of 256 with a dot lasts 384, and with the eighth of 128 that makes an even 512.
    // The same pair is tried in 3/4, where the dot is proposed, and in 6/8, where it is not.
    longShort.Note(Value(5)).Note(Value(4));
    // A stem-up note (step 10) among stem-down ones (step 6, or 12 beyond it).
    BarNote up = Value(5), down = Value(5, 0, true), beyond = Value(5, 0, true);
    // Step 10 lies above the stem-down notes at 6 in both bars. In the second bar one of them
    // moves to 12, on the other side of the stray note, and that takes the price of deleting it
    // from 4 down to -1.
    up.steps = {10};
    beyond.steps = {12};
    strayUp.Note(down).Note(up).Note(down).Note(down);
    strayUpFarSide.Note(beyond).Note(up).Note(down).Note(down);
    const Case cases[] = {
        {"an eighth inside a beam of sixteenths", eighthAmongSixteenths, 4, 5, 2, 4, {true, 3, 2}},
        {"a sixteenth after a dotted sixteenth", dottedPair, 3, 5, 1, 5, {true, 3, 2}},
        {"a quarter before an eighth takes a dot", longShort, 3, 5, 0, 6, {true, 1, 2}},
        {"no dot outside dotted-rhythm time", longShort, 6, 4, 0, 6, {false, 0, 0}},
        {"a stem-up note among stem-down ones", strayUp, 4, 5, 1, 7, {true, 0, 4}},
        {"with a note beyond it", strayUpFarSide, 4, 5, 1, 7, {true, 0, -1}},
    };
    for (const Case& c : cases) {
        Fill(c.bar);
        BarRhythmSearch search;
        search.SetBar(c.numerator, c.denominatorCode, 1);
        const RhythmProposal p =
            c.kind == 4   ? search.ProposeBeamValue(g->cells, g->counts, g->columnCount, c.column, 0)
            : c.kind == 5 ? search.ProposeShorterValue(g->cells, g->counts, g->columnCount, c.column, 0)
            : c.kind == 6 ? search.ProposeDot(g->cells, g->counts, g->columnCount, c.column, 0)
                          : search.ProposeDeletion(g->cells, g->counts, g->columnCount, c.column, 0);
        EXPECT_EQ(p.apply, c.expected.apply) << c.name;
        // Where no proposal is made, its value and cost mean nothing and are not compared.
        if (p.apply && c.expected.apply) {
            EXPECT_EQ(p.value, c.expected.value) << c.name;
            EXPECT_EQ(p.cost, c.expected.cost) << c.name;
        }
    }
}

TEST_F(RhythmCorrection, SegmentSearchFindsVoicesThatFillTheBar)
{
    // Chords of a stem-up and a stem-down quarter, both read in voice 1: stems disagree in the voice.
    BarBytes b;
    // withPrevious puts the stem-down note into the column of the one before it, so the bar has
    // four columns with two cells each: the stem-up note in cell 0 and the stem-down note in cell
    // 1.
    BarNote up = Value(5), down = Value(5, 0, true);
    up.voice = down.voice = 1;
    down.withPrevious = true;
    for (int i = 0; i < 4; ++i)
        b.Note(up).Note(down);
    Fill(b);
    // Makes sure that the bar starts out with clashing stems, so that the search has something to
    // solve.
    ASSERT_FALSE(VoiceStemsConsistent(g->cells, g->counts, g->columnCount));
    // 1024 is the length each voice should fill: four quarters of 256.
    VoiceSegmentSearch search(1024);
    // -1 stands for no solution yet. The search replaces it with the cost of the best one, and 0
    // means that nothing had to be paid for.
    int32_t best = -1;
    SearchVoiceSegments(search, g->cells, g->counts, g->columnCount, 0, 0, best);
    ASSERT_TRUE(search.found);
    EXPECT_EQ(best, 0);
    // Strictly below the limit, so the search ended by itself and the result is not just the best
    // one found before it was cut off.
    EXPECT_LT(search.calls, VoiceSegmentSearch::CallLimit);
    // The solution is written back into the grid: the stem-up cells form voice 0 and the stem-down
    // cells voice 1, and each then holds four quarters, a full bar.
    for (int32_t col = 0; col < g->columnCount; ++col) {
        EXPECT_EQ(g->cells[col][0].voice, 0) << col;
        EXPECT_EQ(g->cells[col][1].voice, 1) << col;
    }
}

} // namespace
