// The stave-group pass: its table of steps run in order, a failing stage ending it, the counts
// after emission, and its own clean-up steps on small groups.
#include "DrawnStaves.h"

#include "reading/task/ReadingTask.h"
#include "reading/task/StaveGroupPass.h"
#include "reading/stages/SymbolCodes.h"

#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <utility>
#include <vector>

namespace {

// Owns the storage behind one StaveGroup: the vectors hold the records, the integers hold the
// counts, and g points at both. Those pointers lead into this very object, so a test uses a Group
// where it was built; a copy's g would still point at the first one's counts.
struct Group {
    std::vector<TStaveRecord> staves;
    // The candidate tables are given their full number of slots at once. Adding a record only
    // raises a count, so the addresses kept in g and the references given out by Note and Symbol
    // stay good.
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(kNoteCandidateSlots);
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(kSymbolRecordSlots);
    std::vector<TCurveCandidate> curves = std::vector<TCurveCandidate>(528);
    std::vector<TLineCandidate> lines = std::vector<TLineCandidate>(784);
    std::vector<TTextItem> texts = std::vector<TTextItem>(1296);
    std::vector<TLongTextItem> longTexts = std::vector<TLongTextItem>(272);
    std::vector<TTextItem> frameTexts = std::vector<TTextItem>(144);
    int32_t staveCount = 0, noteCount = 0, symbolCount = 0, curveCount = 0, lineCount = 0, textCount = 0,
            longTextCount = 0, frameTextCount = 0;
    StaveGroup g;

    // Lays the staves 200 rows apart with a gap of 20 rows between lines: the first covers rows
    // 100 to 180, the second 300 to 380. The row numbers in the tests below are chosen against
    // these.
    explicit Group(int32_t staveTotal = 2)
    {
        // Lines are laid evenly: no traced shapes of another test stay behind.
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        for (int32_t i = 0; i < staveTotal; ++i) {
            TStaveRecord r = DrawnStave(50, 1150, int16_t(100 + 200 * i), 20, 2);
            // Each stave gets a system index of its own, 1 and 2 for the usual pair.
            r.systemIndex = int16_t(i + 1);
            staves.push_back(r);
        }
        staveCount = staveTotal;
        // Taken only after the last push_back, since a growing vector may move its records and
        // leave an earlier pointer behind.
        g.staves = staves.data();
        g.staveCount = &staveCount;
        g.notes = notes.data();
        g.noteCount = &noteCount;
        g.symbols = symbols.data();
        g.symbolCount = &symbolCount;
        g.curves = curves.data();
        g.curveCount = &curveCount;
        g.lines = lines.data();
        g.lineCount = &lineCount;
        g.texts = texts.data();
        g.textCount = &textCount;
        g.longTexts = longTexts.data();
        g.longTextCount = &longTextCount;
        g.frameTexts = frameTexts.data();
        g.frameTextCount = &frameTextCount;
    }
    // Takes the next slot, clears it and fills in a plain head 24 columns wide and one space high.
    // The reference lets a test change single fields afterwards; noteCount must be below
    // kNoteCandidateSlots when it is called.
    TNoteCandidate& Note(int16_t staff, int16_t left, int16_t top, int32_t headCode = 5)
    {
        TNoteCandidate& n = notes[size_t(noteCount++)];
        n = {};
        n.staffNumber = staff;
        n.left = left;
        n.right = int16_t(left + 24);
        n.top = top;
        n.bottom = int16_t(top + 20);
        n.headCode = headCode;
        n.source = kSourceOwnScan;
        n.spaceHeight = 20;
        n.isHighest = n.isLowest = 1;
        return n;
    }
    // Takes the next symbol slot in the same way. The columns are pixels, but top and bottom are
    // stave steps, not rows. In the conflict tests the symbol with the higher doubt is the one
    // that loses.
    TRecognisedSymbol& Symbol(uint16_t code, int16_t staff, int16_t x0, int16_t x1, int16_t top = 4,
                              int16_t bottom = 12, int16_t doubt = 0)
    {
        TRecognisedSymbol& s = symbols[size_t(symbolCount++)];
        s = {};
        s.code = code;
        s.staffNumber = staff;
        s.xLeft = x0;
        s.xRight = x1;
        s.topStep = top;
        s.bottomStep = bottom;
        s.doubt = doubt;
        s.gap = 20;
        return s;
    }
};

// Table indices of the recording steps in the order they ran; cleared by a test before each pass
// it wants to look at.
std::vector<int32_t> gRan;
// The index is a template argument, so each instance knows its place in the table without captured
// state.
template <int I> bool Record(StaveGroup&)
{
    gRan.push_back(I);
    return true;
}
// Puts Record<0>, Record<1> and so on into the table, one for each number in the sequence. A
// shorter sequence leaves the runs at the end of the table as they were, which the failing-stage
// test relies on.
template <int... I> void InstallRecorders(std::integer_sequence<int, I...>)
{
    ((StaveGroupSteps()[I].run = Record<I>), ...);
}

// The step table and ReadingRun are shared by the whole program, so they are set before each test
// and the table is put back after it. A recorder left installed would otherwise run in the next
// test.
class StaveGroupPass : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStaveGroupSteps();
        gRan.clear();
        // Starts at 0 so that a 1 found later can only come from the pass under test.
        ReadingRun.PageProduced = 0;
        ReadingRun.ProgressSuppressed = 1;
    }
    void TearDown() override
    {
        ResetStaveGroupSteps();
        ReadingRun.ProgressSuppressed = 0;
    }
};

// Fixes the names as well as the order, because steps are installed by name elsewhere and by index
// in these tests.
TEST_F(StaveGroupPass, RunsItsTwentyEightStepsInOrder)
{
    InstallRecorders(std::make_integer_sequence<int, kStaveGroupStepCount>());
    const char* names[kStaveGroupStepCount] = {
        "ClearScannedPageMode", "MoveRestsToSymbols", "FindNoteValues", "CleanUpMultiBarRests",
        "DropHeadsSharedByStaves", "DropBarLinesAlongHeads", "DropRestsOverHeads", "DropSmallHeadsInSymbols",
        "ResolveObjectConflicts", "ReconcileSystemSymbols", "CheckHeadsAgainstSymbols", "MarkChordExtremeHeads",
        "FindArticulation", "FindAppenditures", "FindSlursTiesHairpins", "AddHandwrittenNumberTexts",
        "ReadMultiBarRestCounts", "HarmoniseChordDots", "classifyScoreTexts", "ReadGuitarFrames",
        "CopyTabRhythm, AddTabRests", "MergeMultiBarRests", "DropCurvesOutsideMusic", "ResolveRestNoteOverlaps",
        "AddDefaultTempoText", "EmitStaveGroupStreams", "MarkPageProduced", "ResetGroupCounts"};
    for (int32_t i = 0; i < kStaveGroupStepCount; ++i)
        EXPECT_STREQ(StaveGroupSteps()[i].name, names[i]);
    Group group;
    group.g.handwriting = true;
    EXPECT_TRUE(FinishStaveGroup(group.g));
    std::vector<int32_t> all;
    for (int32_t i = 0; i < kStaveGroupStepCount; ++i)
        all.push_back(i);
    EXPECT_EQ(gRan, all);
    // Off the handwriting road the handwritten numbers are left out.
    gRan.clear();
    group.g.handwriting = false;
    EXPECT_TRUE(FinishStaveGroup(group.g));
    // Index 15 is AddHandwrittenNumberTexts. The other 27 steps must still run, in the same order.
    all.erase(all.begin() + 15);
    EXPECT_EQ(gRan, all);
}

// A name not in the table installs nothing and says so; the first step without a run is named
// until every step has one.
TEST_F(StaveGroupPass, AStepLeftEmptyIsNamedAndAnUnknownNameIsRefused)
{
    // The name lacks its final s, so a near match is refused. The next line shows that nothing was
    // installed: the step at index 2 is still the first one empty, those at 0 and 1 having runs of
    // their own after a reset.
    EXPECT_FALSE(InstallStaveGroupStep("FindNoteValue", [](StaveGroup&) { return true; }));
    EXPECT_STREQ(StaveGroupStepLeftEmpty(), "FindNoteValues");
    EXPECT_TRUE(InstallStaveGroupStep("FindNoteValues", [](StaveGroup&) { return true; }));
    EXPECT_STREQ(StaveGroupStepLeftEmpty(), "CleanUpMultiBarRests");
    InstallRecorders(std::make_integer_sequence<int, kStaveGroupStepCount>());
    EXPECT_EQ(StaveGroupStepLeftEmpty(), nullptr);
    // A null run is accepted for a known name and empties that step again.
    EXPECT_TRUE(InstallStaveGroupStep("EmitStaveGroupStreams", nullptr));
    EXPECT_STREQ(StaveGroupStepLeftEmpty(), "EmitStaveGroupStreams");
}

// Each step marked canFail is made to fail in turn. The pass must answer false, run nothing after
// that step and leave the counts and PageProduced alone.
TEST_F(StaveGroupPass, AFailingStageEndsThePassWithFalseAndKeepsTheCounts)
{
    int32_t stages = 0;
    for (int32_t i = 0; i < kStaveGroupStepCount; ++i) {
        if (!StaveGroupSteps()[i].canFail)
            continue;
        ++stages;
        // Every step but the two built-in last ones records itself; step i fails.
        ResetStaveGroupSteps();
        // MarkPageProduced and ResetGroupCounts keep their real runs. If the pass went on after
        // the failure, they would set PageProduced to 1 and the counts to 0, and the checks below
        // would see it.
        InstallRecorders(std::make_integer_sequence<int, kStaveGroupStepCount - 2>());
        StaveGroupSteps()[i].run = [](StaveGroup&) { return false; };
        gRan.clear();
        Group group;
        // With handwriting on no step is left out, so the step before a failing one is always i -
        // 1. Without it, a failure at 16 would leave 14 as the last one recorded.
        group.g.handwriting = true;
        group.noteCount = 3;
        group.symbolCount = 2;
        EXPECT_FALSE(FinishStaveGroup(group.g)) << StaveGroupSteps()[i].name;
        ASSERT_FALSE(gRan.empty());
        // The failing step does not record itself, so the last entry is its predecessor; a later
        // index here would mean the pass had run on.
        EXPECT_EQ(gRan.back(), i - 1);
        EXPECT_EQ(group.noteCount, 3);
        EXPECT_EQ(group.symbolCount, 2);
        EXPECT_EQ(ReadingRun.PageProduced, 0);
    }
    EXPECT_EQ(stages, 7);
    // The local steps answer nothing that counts.
    ResetStaveGroupSteps();
    // Step 4, DropHeadsSharedByStaves, is not marked canFail, so its false is ignored. The steps
    // that have no run after the reset do not stop the pass either.
    StaveGroupSteps()[4].run = [](StaveGroup&) { return false; };
    Group group;
    EXPECT_TRUE(FinishStaveGroup(group.g));
}

TEST_F(StaveGroupPass, CountsAreResetAfterTheEmissionButTextsStay)
{
    // Index 25 is EmitStaveGroupStreams. The check inside it proves that the note count is still
    // whole at emission and is cleared only later.
    StaveGroupSteps()[25].run = [](StaveGroup& g) {
        EXPECT_EQ(*g.noteCount, 1);
        return true;
    };
    Group group;
    group.Note(0, 400, 40);
    group.symbolCount = 1;
    group.curveCount = 2;
    group.lineCount = 3;
    group.textCount = 4;
    group.longTextCount = 1;
    EXPECT_TRUE(FinishStaveGroup(group.g));
    EXPECT_EQ(group.noteCount, 0);
    EXPECT_EQ(group.symbolCount, 0);
    EXPECT_EQ(group.curveCount, 0);
    EXPECT_EQ(group.lineCount, 0);
    EXPECT_EQ(group.textCount, 4);
    EXPECT_EQ(group.longTextCount, 1);
    EXPECT_EQ(ReadingRun.PageProduced, 1);
}

// Two heads at almost the same place, one given to each stave, are one head read twice. With stems
// on both, one goes and stave 0 keeps its own; without stems both stay.
TEST_F(StaveGroupPass, HeadsSharedByTwoStavesStayOnOne)
{
    // A keptStaff of -1 belongs to the case where nothing is removed, so there is no single owner
    // to check.
    struct Case { bool stems; int32_t left; int16_t keptStaff; } cases[] = {{true, 1, 0}, {false, 2, -1}};
    for (const Case& c : cases) {
        Group group;
        // The heads cover rows 230 to 250 and 232 to 252, in the space between the staves, which
        // runs from row 180 to 300.
        TNoteCandidate& a = group.Note(0, 500, 230);
        TNoteCandidate& b = group.Note(1, 502, 232);
        if (c.stems)
            a.stemLength[0] = b.stemLength[0] = 1;
        DropHeadsSharedByStaves(group.g, true);
        ASSERT_EQ(group.noteCount, c.left);
        if (c.keptStaff >= 0) {
            EXPECT_EQ(group.notes[0].staffNumber, c.keptStaff);
        }
    }
}

// A bar line beside a stem is judged by how many sixteenths of the stave height the stem covers.
// Nine bins take the bar line away and seven leave it.
TEST_F(StaveGroupPass, BarLinesAlongStemsAreDropped)
{
    struct Case { int32_t lastBin; int32_t symbols; } cases[] = {{8, 0}, {6, 1}};   // 9 bins, 7 bins
    for (const Case& c : cases) {
        Group group(1);
        group.Symbol(SymbolCode::BarSingle, 0, 500, 503);
        const int32_t upper = 100 + GetStaffLineYRounded(group.g.staves, 0, 0, 500);
        const int32_t h = 100 + GetStaffLineYRounded(group.g.staves, 0, 4, 500) - upper;
        // A down stem two spaces long (50 rows below the head's 20) from above the stave to the bin.
        const int32_t stemEnd = upper + (c.lastBin * h + 15) / 16;
        // Works back from the stem's end: 50 rows of stem and 20 of head. For an end at row 140
        // the head's top is row 70, above the stave.
        TNoteCandidate& n = group.Note(0, 505, int16_t(stemEnd - 50 - 20));
        n.stemDown = 1;
        n.stemLength[2] = 2;
        n.stemOffset[2] = 12;
        DropBarLinesAlongHeads(group.g);
        EXPECT_EQ(group.symbolCount, c.symbols) << c.lastBin;
    }
}

// Two heads under one rest are taken for parts of the rest and leave, while a single head
// outweighs the rest. The two halves of the test therefore end the opposite way round.
TEST_F(StaveGroupPass, ARestOverTwoHeadsASpaceApartTakesThemAway)
{
    Group group(1);
    group.Symbol(69, 0, 600, 625, 6, 10);
    TNoteCandidate& lower = group.Note(0, 603, 125);
    lower.position = 14;
    TNoteCandidate& upper = group.Note(0, 603, 115);
    // Positions 14 and 16 are two steps apart, which is one space.
    upper.position = 16;
    upper.stemDown = 1;
    DropRestsOverHeads(group.g);
    EXPECT_EQ(group.symbolCount, 1);
    EXPECT_EQ(group.noteCount, 0);
    // With one head only, the rest goes.
    Group single(1);
    single.Symbol(69, 0, 600, 625, 6, 10);
    single.Note(0, 603, 125).position = 14;
    DropRestsOverHeads(single.g);
    EXPECT_EQ(single.symbolCount, 0);
    EXPECT_EQ(single.noteCount, 1);
}

// On a worn heavy engraving the thick ledger lines and heads of a chord read as an eighth rest on
// the chord's stem; kept, it put an eighth into the bar and its chords were squeezed into a
// tuplet. A rest shorter than a quarter over a head the engine read goes as a longer one does; one
// beside the head stays, and so does one over a head of the own scan, which reads heads in the
// hooks of short rests.
TEST_F(StaveGroupPass, AShortRestOverAnEngineHeadGoesAsALongerOneDoes)
{
    // Code 69 goes whatever the head's source, while 64, 67 and 68 go only over a head from
    // kSourceEngine. A left of 700 puts the rest clear of the head, which spans columns 603 to
    // 627.
    const struct { int32_t code, left; int16_t source; int32_t symbols; } cases[] = {
        {68, 600, kSourceEngine, 0}, {67, 600, kSourceEngine, 0}, {64, 600, kSourceEngine, 0},
        {69, 600, kSourceEngine, 0}, {68, 700, kSourceEngine, 1}, {68, 600, kSourceOwnScan, 1},
        {69, 600, kSourceOwnScan, 0},
    };
    for (const auto& c : cases) {
        Group group(1);
        group.Symbol(c.code, 0, c.left, c.left + 25, 6, 10);
        TNoteCandidate& head = group.Note(0, 603, 125);
        head.position = 14;
        head.source = c.source;
        DropRestsOverHeads(group.g);
        EXPECT_EQ(group.symbolCount, c.symbols) << c.code << " at " << c.left << " from " << c.source;
        // The head stays in every case; only the rest is at stake.
        EXPECT_EQ(group.noteCount, 1) << c.code << " at " << c.left << " from " << c.source;
    }
}

// The two clefs overlap from column 300 to 325. Code 5 has doubt 3 against -5 and loses, and both
// key signature records after it go too, although the other clef stays. The bar line shows that
// the removal stops there.
TEST_F(StaveGroupPass, AClefRemovedByAConflictTakesItsKeySignatureAlong)
{
    Group group(1);
    group.Symbol(4, 0, 295, 325, 4, 12, -5);
    group.Symbol(5, 0, 300, 330, 4, 12, 3);
    group.Symbol(SymbolCode::KeySharps, 0, 340, 350, 2, 6);
    group.Symbol(SymbolCode::KeySharps, 0, 352, 362, 5, 9);
    group.Symbol(SymbolCode::BarSingle, 0, 500, 503);
    ResolveObjectConflicts(group.g);
    ASSERT_EQ(group.symbolCount, 2);
    EXPECT_EQ(group.symbols[0].code, 4);
    EXPECT_EQ(group.symbols[1].code, SymbolCode::BarSingle);
}

// Survivors close up to the front of the table in their old order, so a removal moves the next
// object into the freed slot. The second pair is there to show that the walk does not step over
// it.
TEST_F(StaveGroupPass, ConflictResolutionVisitsEveryObjectAfterARemoval)
{
    Group group(1);
    group.Symbol(64, 0, 400, 420, 4, 8, 4);
    group.Symbol(65, 0, 405, 425, 4, 8, -3);
    group.Symbol(66, 0, 600, 620, 4, 8, 4);
    group.Symbol(67, 0, 605, 625, 4, 8, -3);
    // A weak head with two marks under a strong symbol: it leaves with its marks.
    group.Symbol(68, 0, 800, 830, 4, 12, -20);
    TNoteCandidate& n = group.Note(0, 805, 110);
    n.doubt = 5;
    n.markCount = 2;
    n.marks[0] = {806, 812, 90, 96, 149, 0, 0, 0, 0};
    n.marks[1] = {806, 812, 80, 86, 155, 0, 0, 0, 0};
    // Moves into slot 0 once the weak head is gone, and must arrive with its own single mark, not
    // the two of the head it replaces.
    TNoteCandidate& other = group.Note(0, 1000, 110);
    other.markCount = 1;
    other.marks[0] = {1001, 1010, 90, 96, 152, 0, 0, 0, 0};
    ResolveObjectConflicts(group.g);
    ASSERT_EQ(group.symbolCount, 3);
    EXPECT_EQ(group.symbols[0].code, 65);
    EXPECT_EQ(group.symbols[1].code, 67);
    EXPECT_EQ(group.symbols[2].code, 68);
    ASSERT_EQ(group.noteCount, 1);
    EXPECT_EQ(group.notes[0].left, 1000);
    EXPECT_EQ(group.notes[0].markCount, 1);
}

// The columns and doubts are those of the pair that loses code 64 in the test before, so a count
// of 2 shows that they were passed over. The group has one stave record, and number 7 has none to
// look up.
TEST_F(StaveGroupPass, ObjectsOnAStaveOutsideTheGroupAreSkipped)
{
    Group group(1);
    group.Symbol(64, 7, 400, 420, 4, 8, 4);
    group.Symbol(65, 7, 405, 425, 4, 8, -3);
    ResolveObjectConflicts(group.g);
    DropRestsOverHeads(group.g);
    DropBarLinesAlongHeads(group.g);
    EXPECT_EQ(group.symbolCount, 2);
}

TEST_F(StaveGroupPass, TheDefaultTempoTextGoesOnlyToTheFirstPageOfANewScore)
{
    // Only the first row adds a text. The others each break one condition: not a new score, not
    // the first page, a list already at 1280, a text of kind 8 already there.
    struct Case { bool newScore; int32_t first; int32_t texts; bool tempoThere; bool added; } cases[] = {
        {true, 0, 0, false, true},
        {false, 0, 0, false, false},
        {true, 1, 0, false, false},
        {true, 0, 1280, false, false},
        {true, 0, 3, true, false},
    };
    for (const Case& c : cases) {
        Group group;
        group.g.firstPageOfNewScore = c.newScore;
        group.g.first = c.first;
        group.textCount = c.texts;
        if (c.tempoThere)
            group.texts[1].kind = 8;
        AddDefaultTempoText(group.g);
        EXPECT_EQ(group.textCount, c.texts + (c.added ? 1 : 0));
        if (c.added) {
            const TTextItem& t = group.texts[0];
            EXPECT_EQ(t.kind, 8);
            EXPECT_EQ(std::u16string(t.text), std::u16string(u"~\x08\x04 = 100"));
            EXPECT_EQ(t.top, 1);   // kept on the page: 100 - 80 x 5/4 is 0
            // The text is half the stave height of 80 high, hence 40 rows.
            EXPECT_EQ(t.bottom, t.top + 40);
            EXPECT_EQ(t.left, 50 + 80);
            // Sizes follow the stave height: left is 50 + 80 = 130 and right is 50 + 280 = 330.
            EXPECT_EQ(t.right, 50 + 80 * 14 / 4);
            // no tempo reader here: the made-up text is never classified nor written
            EXPECT_EQ(t.textClass, TextTypeDropped);
        }
    }
}

// The two texts lie above and below the staves. The curve level with the upper text and the one
// below the lower text are dropped; the one at rows 300 to 310, by the second stave, stays.
TEST_F(StaveGroupPass, CurvesOutsideTheMusicAreDropped)
{
    Group group;
    group.textCount = 2;
    group.texts[0].kind = 4;
    group.texts[0].top = 10;
    group.texts[0].bottom = 30;
    group.texts[1].kind = 100;
    group.texts[1].top = 900;
    group.texts[1].bottom = 920;
    group.curveCount = 3;
    group.curves[0] = {100, 15, 200, 18, 60, 0};
    group.curves[1] = {100, 300, 200, 310, 60, 0};
    group.curves[2] = {100, 950, 200, 960, 60, 0};
    DropCurvesOutsideMusic(group.g);
    // A dropped curve is marked and keeps its slot, so the curves are still found at their own
    // indices.
    EXPECT_TRUE(IsDroppedCurve(group.curves[0]));
    EXPECT_FALSE(IsDroppedCurve(group.curves[1]));
    EXPECT_TRUE(IsDroppedCurve(group.curves[2]));
}

}  // namespace
