// The articulation stage: its stack rules, its switches, a staccato dot found in the fixed window
// above a note, and the three clean-ups on small lists.
#include "DrawnStaves.h"

#include "reading/stages/ArticulationStage.h"
#include "reading/stages/SymbolCodes.h"

#include "pages/SmallHelpers.h"

#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cstring>

#include <vector>

namespace {

// Checks how articulation marks are accepted, found on a page and pruned. The stack test compares
// MarkFitsStack and MarkStackState with written-out tables: the second turns a code into a state,
// the first says which codes that state admits. The page tests draw a stave through MarkPage, add
// a note record and some ink, run FindArticulation and look at the marks left on the note. The
// clean-up tests build small records by hand and call one clean-up each. ReadingPageData and
// ReadStopFlag are global, so a test must not leave its settings behind for the next.
TEST(ArticulationStack, StatesAllowTheClassesTheTableSays)
{
    // The states are not ordered by strictness: 6 admits 159, which 5 refuses. State 0 is the only
    // one that admits all sixteen codes, and no code checked below leads to it. 255 is the answer
    // for a code outside 144 to 159 and still admits 144 to 148.
    struct Case { int32_t state; std::vector<int32_t> allowed; } cases[] = {
        {0, {144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159}},
        {1, {144, 145, 146, 147, 148, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159}},
        {2, {144, 145, 146, 147, 148, 152, 153, 154, 155, 156, 157, 158, 159}},
        {3, {144, 145, 146, 147, 148, 152, 153, 154, 156, 157, 158, 159}},
        {4, {144, 145, 146, 147, 148, 153, 154, 156, 157, 158, 159}},
        {5, {144, 145, 146, 147, 148, 156, 157}},
        {6, {144, 145, 146, 147, 148, 156, 157, 159}},
        {7, {144, 145, 146, 147, 148, 156, 157}},
        {8, {144, 145, 146, 147, 148, 157}},
        {9, {144, 145, 146, 147, 148}},
        {10, {144, 145, 146, 147, 148}},
        {255, {144, 145, 146, 147, 148}},
    };
    // The codes run four below and three above the valid range, so each state must also refuse
    // codes that no row lists.
    for (const Case& c : cases)
        for (int32_t code = 140; code <= 162; ++code) {
            const bool expected = std::find(c.allowed.begin(), c.allowed.end(), code) != c.allowed.end();
            EXPECT_EQ(MarkFitsStack(code, c.state), expected) << "state " << c.state << " code " << code;
        }
    // Indexed by code - 144. Code 152 takes entry 8, state 4, whose row lacks 152, so that mark
    // cannot follow itself.
    const int32_t states[16] = {10, 10, 10, 10, 10, 1, 2, 2, 4, 5, 5, 3, 8, 9, 6, 7};
    for (int32_t code = 144; code <= 159; ++code)
        EXPECT_EQ(MarkStackState(code), states[code - 144]);
    EXPECT_EQ(MarkStackState(143), 255);
    EXPECT_EQ(MarkStackState(160), 255);
    // A second dot never follows a first; after a fermata only the fermata classes do.
    EXPECT_FALSE(MarkFitsStack(149, MarkStackState(149)));
    for (int32_t fermata = 144; fermata <= 148; ++fermata)
        for (int32_t code = 149; code <= 159; ++code)
            EXPECT_FALSE(MarkFitsStack(code, MarkStackState(fermata)));
}

// The lists have eight fixed slots and are not resized, so references from Head() stay valid, but
// a test may add at most eight heads.
struct MarkPage {
    DrawnStaves page{600, 400};
    TStaveRecord stave = DrawnStave(20, 580, 100, 20, 2);
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(8);
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(8);
    int32_t noteCount = 0, symbolCount = 0;

    MarkPage()
    {
        // Lines are laid evenly: no traced shapes of another test stay behind.
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        for (int32_t j = 0; j < 5; ++j)
            page.line(20, 580, [j](int32_t) { return 100 + 20 * j; }, 2);
    }
    // A black head on the middle line (position 16) with its stem down.
    TNoteCandidate& Head()
    {
        // Only the record is made; no head is drawn. The ink near the note is just the stave lines
        // and what the test adds.
        TNoteCandidate& n = notes[size_t(noteCount++)];
        n = {};
        n.left = 300;
        n.right = 324;
        n.top = 130;
        n.bottom = 150;
        n.position = 16;
        n.headCode = 5;
        n.stemDown = 1;
        // A lone head is both ends of its chord. With both flags cleared it gets no mark, as the
        // switch test shows.
        n.isHighest = n.isLowest = 1;
        n.spaceHeight = 20;
        n.source = kSourceOwnScan;
        return n;
    }
    bool Read(ArticulationSettings settings = {})
    {
        return FindArticulation(BitImage{page.bytes(), page.wordsLess1(), page.width, page.height}, &stave, 1,
                                notes.data(), &noteCount, symbols.data(), &symbolCount, 0, nullptr, 0, nullptr, 0,
                                settings);
    }
};

TEST(ArticulationStage, ADotInTheTopSpaceAboveAStemDownHeadOnTheMiddleLine)
{
    MarkPage p;
    p.Head();
    // The dot lies between the lines at rows 100 and 120, and its middle column, 312, is also the
    // middle of the head's 300 to 324.
    p.page.box(310, 107, 314, 111);   // a staccato dot in the top space
    ASSERT_TRUE(p.Read());
    ASSERT_EQ(p.notes[0].markCount, 1);
    EXPECT_EQ(p.notes[0].marks[0].code, SymbolCode::MarkStaccato);
    EXPECT_EQ(p.notes[0].marks[0].doubt, 0);
    // The ink starts at row 107, so the recorded top is not the dot's own edge.
    EXPECT_NEAR(p.notes[0].marks[0].top, 100, 1);   // the top line's row
}

TEST(ArticulationStage, SwitchedOffHandwrittenOrInnerHeadsGetNoMark)
{
    // Each row breaks just one condition for a mark, so no case can pass because of another.
    struct Case { bool read, handwriting, outer; } cases[] = {{false, false, true}, {true, true, true}, {true, false, false}};
    for (const Case& c : cases) {
        MarkPage p;
        TNoteCandidate& n = p.Head();
        n.isHighest = n.isLowest = c.outer;
        p.page.box(310, 107, 314, 111);
        ArticulationSettings settings;
        settings.readArticulation = c.read;
        settings.handwriting = c.handwriting;
        // Having nothing to do still counts as success; false is what a stopped reading returns.
        EXPECT_TRUE(p.Read(settings));
        EXPECT_EQ(p.notes[0].markCount, 0);
    }
}

TEST(ArticulationStage, AStoppedReadingEndsTheStageWithFalse)
{
    MarkPage p;
    p.Head();
    p.page.box(310, 107, 314, 111);
    ReadStopFlag = true;
    // EXPECT, not ASSERT: a failure here must not leave the test before the global flag is
    // cleared.
    EXPECT_FALSE(p.Read());
    ReadStopFlag = false;
    EXPECT_EQ(p.notes[0].markCount, 0);
}

TEST(ArticulationStage, ANoteOnAStaveOutsideTheGroupIsSkipped)
{
    MarkPage p;
    // Read() passes a single stave, so number 5 lies outside the group.
    p.Head().staffNumber = 5;
    p.page.box(310, 107, 314, 111);
    EXPECT_TRUE(p.Read());
    EXPECT_EQ(p.notes[0].markCount, 0);
}

TAttachedMark Mark(int16_t code, int16_t doubt, int16_t left = 100, int16_t right = 110)
{
    return TAttachedMark{left, right, 50, 58, code, doubt, 0, 0, 0};
}

TEST(ArticulationCleanUps, MarksAgainstSymbols)
{
    // The symbol spans columns 105 to 130 and the mark 100 to 110, so they overlap and exactly one
    // survives. The lower doubt wins: -5 against 0 keeps the symbol, while a tie at -1 keeps the
    // mark.
    struct Case { int16_t symbolDoubt; int16_t code; int16_t markDoubt; bool symbolStays; } cases[] = {
        {0, 149, 0, false},     // equal doubt loses the symbol
        {0, 144, -1, false},
        {-1, 144, -1, false},
        {-5, 152, 0, true},
    };
    for (const Case& c : cases) {
        std::vector<TNoteCandidate> notes(1);
        notes[0].markCount = 1;
        notes[0].marks[0] = Mark(c.code, c.markDoubt);
        std::vector<TRecognisedSymbol> symbols(2);
        symbols[0].xLeft = 105;
        symbols[0].xRight = 130;
        symbols[0].doubt = c.symbolDoubt;
        int32_t count = 1;
        ResolveMarksAgainstSymbols(symbols.data(), &count, notes.data(), 1);
        EXPECT_EQ(count, c.symbolStays ? 1 : 0);
        EXPECT_EQ(notes[0].markCount, c.symbolStays ? 0 : 1);
    }
}

TEST(ArticulationCleanUps, MarksInsideTexts)
{
    // The mark lies inside the text box in each case, so the outcome depends on code, content and
    // width. Leading blanks do not stop a number from being recognised, and a zero does not count
    // as one. The long row of nines is too large for a signed 64-bit integer.
    struct Case { const char16_t* text; int16_t code; int16_t width; bool removed; } cases[] = {
        {u"f", 149, 20, true},              // a dot goes inside any tall text
        {u"f", 152, 20, false},
        {u" 3", 152, 20, true},             // a number
        {u"0", 152, 20, false},
        {u"fff", 152, 60, true},            // a wide text
        {u"99999999999999999999", 152, 20, true},   // read without overflow: not zero
    };
    for (const Case& c : cases) {
        std::vector<TNoteCandidate> notes(1);
        notes[0].spaceHeight = 20;
        notes[0].markCount = 1;
        notes[0].marks[0] = Mark(c.code, 0);
        std::vector<TTextItem> texts(1);
        std::u16string s(c.text);
        // Copying at most kShortTextUnits - 1 units leaves the last one zero as the terminator.
        std::copy(s.begin(), s.begin() + std::min<size_t>(s.size(), kShortTextUnits - 1), texts[0].text);
        texts[0].left = 95;
        texts[0].right = int16_t(95 + c.width);
        texts[0].top = 45;
        texts[0].bottom = 75;   // 1.5 spaces tall
        DropMarksInTexts(texts.data(), 1, nullptr, 0, notes.data(), 1);
        EXPECT_EQ(notes[0].markCount, c.removed ? 0 : 1) << std::string(s.begin(), s.end()) << " " << c.code;
    }
    // A text under 1.5 spaces tall removes nothing.
    std::vector<TNoteCandidate> notes(1);
    notes[0].spaceHeight = 20;
    notes[0].markCount = 1;
    notes[0].marks[0] = Mark(149, 0);
    TTextItem low{};
    // 25 rows are 1.25 spaces of 20, below the limit of 30. Code 149 is the one any tall text
    // removes, so only the height can save it.
    low.left = 95, low.right = 120, low.top = 45, low.bottom = 70;
    DropMarksInTexts(&low, 1, nullptr, 0, notes.data(), 1);
    EXPECT_EQ(notes[0].markCount, 1);
}

TEST(ArticulationCleanUps, MarksOnTheFlagsOfAFlaggedNote)
{
    std::vector<TNoteCandidate> notes(2);
    notes[0].headCode = 4;
    notes[0].left = 100;
    notes[0].right = 124;
    notes[0].stemOnRight = 1;
    notes[0].spaceHeight = 20;
    notes[0].stageWord1 = 40;
    notes[0].stageWord2 = 120;
    // The marks hang on the second note while the flags belong to the first, so the clean-up has
    // to compare across notes.
    notes[1].markCount = 2;
    notes[1].marks[0] = Mark(149, 0, 80, 90);     // in the flag area
    notes[1].marks[1] = Mark(149, 0, 200, 210);   // clear of it
    DropMarksOnFlags(notes.data(), 2);
    ASSERT_EQ(notes[1].markCount, 1);
    // The survivor moves from slot 1 to slot 0, so the marks stay packed from the front.
    EXPECT_EQ(notes[1].marks[0].left, 200);
}

}  // namespace
