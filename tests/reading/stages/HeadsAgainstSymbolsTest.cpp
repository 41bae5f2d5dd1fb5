/*
 * Checks the step that settles clashes between note heads and recognised symbols claiming the same
 * ink. The fixture lays out one level five-line stave and builds heads and symbols on its grid, so
 * each test varies only what decides the clash: code, source, size, stem, doubt or place. Both
 * lists and their counts are edited in place by the call, and the tests read the outcome from the
 * counts left over. The scale and the stave metrics are global, so they are set up afresh before
 * each test. The last test reaches the same step by name through the stave-group table.
 */
#include "reading/stages/HeadsAgainstSymbols.h"

#include "reading/stages/NoteheadStage.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveGroupPass.h"

#include "score/PageData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class HeadsAgainstSymbols : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetInterpretationScale();
        ReadingPageData.resolution = 300;
        std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
        stave.left = 0, stave.right = 1000, stave.top = 100, stave.bottom = 180, stave.lineCount = 5;
        stave.thickness = 2, stave.systemIndex = 1;
        stave.midY = stave.rightY = 100;
        SetStaffScaleMetrics(&stave, 0);
        // A hook left set by another test would change the scores, so it is cleared here.
        SymbolContextScore() = nullptr;
    }
    // Builds a head 24 wide and one line gap high, centred on its position. Position 20 is the top
    // line at y 100 and each position below adds 10, so position 14 is centred on y 160 and spans
    // 150 to 170.
    static TNoteCandidate Head(int32_t left, int32_t position, int32_t code, int16_t source = kSourceOwnScan)
    {
        TNoteCandidate c{};
        c.left = int16_t(left), c.right = int16_t(left + 24);
        c.position = int16_t(position);
        c.top = int16_t(100 + (20 - position) * 10 - 10), c.bottom = int16_t(c.top + 20);
        c.headCode = code;
        c.source = source;
        return c;
    }
    // Only the fields the tests vary are set, the rest stay zero, staffNumber included, which puts
    // the symbol on the same stave as a head from Head. Lower doubt means a surer symbol.
    static TRecognisedSymbol Symbol(int32_t code, int32_t x0, int32_t x1, int32_t topStep, int32_t bottomStep,
                                    int16_t doubt = 0)
    {
        TRecognisedSymbol s{};
        s.code = uint16_t(code);
        s.xLeft = int16_t(x0), s.xRight = int16_t(x1);
        s.topStep = int16_t(topStep), s.bottomStep = int16_t(bottomStep);
        s.doubt = doubt;
        return s;
    }
    TStaveRecord stave;
};

TEST_F(HeadsAgainstSymbols, ClashesTable)
{
    // Each case starts with one head and one symbol, so the expected counts are 0 or 1 and tell
    // which of the two gave way.
    struct Case {
        const char* name;
        TNoteCandidate head;
        TRecognisedSymbol symbol;
        int32_t headsLeft, symbolsLeft;
    };
    TNoteCandidate small = Head(200, 14, 5);
    small.isSmallHead = small.wasSmallHead = 1;
    TNoteCandidate stemmed = Head(200, 14, 5);   // up stem on the right, three spaces long
    stemmed.stemOnRight = 1;
    stemmed.stemLength[1] = 3;
    stemmed.stemOffset[1] = int16_t(4 * Interpretation().StaffUnit);
    // The stem column is the head's right edge, 200 + 24. The rest tested against it spans 219 to
    // 229 and so straddles the stem.
    const int32_t stemColumn = 224;
    TNoteCandidate sure = Head(200, 14, 5);
    sure.doubt = -5;
    const Case cases[] = {
        {"a small own head under a symbol goes", small, Symbol(16, 190, 230, 4, 12), 0, 1},
        {"an engine head never takes part", Head(200, 14, 5, kSourceEngine), Symbol(16, 190, 230, 4, 12), 1, 1},
        {"a plain bar line is passed over", small, Symbol(48, 190, 230, 4, 12), 1, 1},
        {"a symbol without strength removes no head", small, Symbol(72, 190, 230, 4, 12, 6), 1, 1},
        {"a quarter rest crossed by an own stem goes", stemmed,
         Symbol(69, stemColumn - 5, stemColumn + 5, 0, 4), 1, 0},
        {"a sure head beats a weak rest", sure, Symbol(66, 190, 230, 4, 12, 5), 1, 0},
        {"a weak head loses to a sure symbol", Head(200, 14, 5), Symbol(16, 190, 230, 4, 12, -8), 0, 1},
        {"an own head holds against a fair symbol", Head(200, 14, 5), Symbol(16, 190, 230, 4, 12, -5), 1, 1},
        {"apart in x nothing happens", small, Symbol(16, 400, 430, 4, 12), 1, 1},
        {"a sure time digit removes no head", small, Symbol(34, 190, 230, 4, 12, -64), 1, 1},
    };
    for (const Case& c : cases) {
        std::vector<TNoteCandidate> heads = {c.head};
        // Fresh lists for each case, because the call removes entries from them in place.
        std::vector<TRecognisedSymbol> symbols = {c.symbol};
        int32_t n = 1, m = 1;
        CheckHeadsAgainstSymbols(heads.data(), &n, symbols.data(), &m, &stave, 1, 0);
        EXPECT_EQ(n, c.headsLeft) << c.name;
        EXPECT_EQ(m, c.symbolsLeft) << c.name;
    }
}

TEST_F(HeadsAgainstSymbols, EmptyListsAndUnknownStavesChangeNothing)
{
    std::vector<TNoteCandidate> heads = {Head(200, 14, 5)};
    std::vector<TRecognisedSymbol> symbols = {Symbol(16, 190, 230, 4, 12, -5)};
    // With a symbol count of 0 the head must stay, although the vector still holds a symbol lying
    // over it.
    int32_t n = 1, m = 0;
    CheckHeadsAgainstSymbols(heads.data(), &n, symbols.data(), &m, &stave, 1, 0);
    EXPECT_EQ(n, 1);
    m = 1;
    // Only one stave record is passed, so stave number 3 has nothing to be measured against and
    // both entries must be kept.
    symbols[0].staffNumber = 3;   // no such stave in the system
    heads[0].staffNumber = 3;
    CheckHeadsAgainstSymbols(heads.data(), &n, symbols.data(), &m, &stave, 1, 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(m, 1);
}

TEST_F(HeadsAgainstSymbols, ChordSupportAndSmallTests)
{
    // All three heads share the column at 200. The last two also share position 16 and differ only
    // in code, 5 against 7.
    std::vector<TNoteCandidate> heads = {Head(200, 14, 5), Head(200, 16, 5), Head(200, 16, 7)};
    EXPECT_EQ(ChordContextScore(heads.data(), 3, 2, &stave, 1, 0), 0);   // whole notes have none
    EXPECT_GE(ChordContextScore(heads.data(), 3, 0, &stave, 1, 0), kSourceOwnScan);
    EXPECT_TRUE(ExtentsClose(100, 130, 20, 2));
    EXPECT_FALSE(ExtentsClose(100, 130, 10, 3));
    std::vector<TRecognisedSymbol> symbols = {Symbol(16, 190, 230, 4, 12, 0)};
    // The symbol spans 190 to 230. It meets the range 200 to 240, so the edge comes back 10 inside
    // its right side, at 220. The range from 300 does not touch it and gets its own left edge
    // back.
    EXPECT_EQ(SureSymbolEdge(symbols.data(), 1, 0, 200, 240), 230 - 10);
    EXPECT_EQ(SureSymbolEdge(symbols.data(), 1, 0, 300, 340), 300);
    std::vector<TNoteCandidate> list = {Head(0, 14, 5), Head(1, 14, 5), Head(2, 14, 5), Head(3, 14, 5),
                                        Head(4, 14, 5)};
    // Each head's left equals its index, so the chosen ones stand at 0, 1 and 4 with gaps of 1 and
    // 3. The largest gap comes before the last, which is removed from the list too: two indices
    // stay and the count falls from 5 to 4.
    int32_t count = 5, indices[] = {0, 1, 4};
    EXPECT_EQ(DropAfterLargestGap(indices, 3, list.data(), &count), 2);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(RaiseLevelBySize(0, 50, 95), 3);
    EXPECT_EQ(RaiseLevelBySize(2, 10, 95), 2);
    EXPECT_EQ(RaiseLevelBySizeAndShares(0, 50, 95, 20), 1);
    // The third head has the same box as the second. With a count of 2 it is left out, and the
    // remaining positions 14 and 16 no longer satisfy the test.
    EXPECT_TRUE(SureHeadsShareColumns(heads.data(), 3, 0));
    EXPECT_FALSE(SureHeadsShareColumns(heads.data(), 2, 0));
}

// The stave-group pass settles the clashes once the notehead stage is installed: a weak head of
// the own scan under a sure sign does not reach the score as a note.
TEST_F(HeadsAgainstSymbols, TheStaveGroupPassSettlesTheClashes)
{
    // The hooks and the step table are global and installing the stage changes them, so the hooks
    // are copied first and put back at the end.
    const ReadingStageHooks kept = ReadingStages();
    ResetStaveGroupSteps();
    InstallNoteheadStage();
    StaveGroupStep* step = nullptr;
    for (int32_t i = 0; i < kStaveGroupStepCount; ++i)
        if (std::string(StaveGroupSteps()[i].name) == "CheckHeadsAgainstSymbols")
            step = &StaveGroupSteps()[i];
    ASSERT_NE(step, nullptr);
    ASSERT_NE(step->run, nullptr);
    std::vector<TNoteCandidate> heads = {Head(200, 14, 5), Head(600, 14, 5)};
    std::vector<TRecognisedSymbol> symbols = {Symbol(16, 190, 230, 4, 12, -8)};
    int32_t n = 2, m = 1, staves = 1;
    StaveGroup g;
    // The group holds pointers to the counts, so what the step removes shows up in n and m.
    g.staves = &stave, g.staveCount = &staves;
    g.notes = heads.data(), g.noteCount = &n;
    g.symbols = symbols.data(), g.symbolCount = &m;
    EXPECT_TRUE(step->run(g));
    EXPECT_EQ(n, 1);
    // The removed head was first in the list, so the survivor at 600 must have moved down to index
    // 0.
    EXPECT_EQ(heads[0].left, 600);
    EXPECT_EQ(m, 1);
    ResetStaveGroupSteps();
    ReadingStages() = kept;
}

}  // namespace
