// The converters reading the engine's own result score through the default view.
#include "reading/interpretation/EngineRecords.h"
#include "reading/interpretation/EngineResultView.h"
#include "reading/interpretation/StaffGeometry.h"

#include "../Quenz/ResultScoreFixture.h"

#include <vector>

namespace {

using namespace quenz;

// Builds a one-stave score through the engine's own Mscript calls, then reads it back as symbol
// and note records. SetUp replaces the box and cost lookups for fixed-size symbols with constant
// answers and lays a stave record over the engine's stave at row 200. The bar is opened, filled
// and closed before the converters read it.
class EngineResultScore : public ResultScoreTest {
protected:
    void SetUp() override
    {
        ResultScoreTest::SetUp();
        ResetInterpretationScale();
        ResultScoreSources sources = DefaultResultScoreSources();
        // PackPoint takes the row first: rows 190-270, columns 120-150 for whichever symbol is
        // asked for.
        sources.GetFixedSizeSymbolBox = [](int32_t) { return Box{PackPoint(190, 120), PackPoint(270, 150)}; };
        sources.GetFixedSizeSymbolCost = [](int32_t) { return 0; };
        InstallResultScoreSources(sources);
        staves[0].left = 100, staves[0].right = 1900, staves[0].top = 200, staves[0].bottom = 264;
    }
    TStaveRecord staves[1];
};

TEST_F(EngineResultScore, SymbolsOfAStaveFromTheEnginesScore)
{
    PlaceStaves({200}, {0});
    StartScore();
    MscriptNewBar(0, 0);
    MscriptAddClef(0, 0, MscriptClefInput{ClefBass, 216, 130, 80, 0, 2});
    MscriptAddTimeSignature(0, 0, MscriptTimeSignatureInput{0, 3, 4, 232, 170, 80, 1});
    std::vector<MscriptChord> chords = {MakeChord(500, ShapeCrotchetRest)};
    MscriptAddChords(0, 0, chords.data(), 1);
    MscriptAddBarline(0, 0, MakeBarline(1800), 1, 2);
    MscriptCloseBar(0, 0);

    EXPECT_EQ(EngineResults().SystemCount(), 1);
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    int32_t count = 0;
    ASSERT_TRUE(AddEngineStaveSymbols(staves, 0, symbols.data(), &count, 0, 0));
    std::vector<int> codes;
    for (int32_t i = 0; i < count; ++i)
        codes.push_back(symbols[size_t(i)].code);
    // The digits 3 and 4 come as 32 plus the digit, the crotchet rest as 64 plus its value code 5.
    EXPECT_EQ(codes, (std::vector<int>{8, 35, 36, 69, 48}));
    // The left edge is that of the replaced box, not the 130 passed with the clef.
    EXPECT_EQ(symbols[0].xLeft, 120);
    EXPECT_EQ(symbols[0].refY, 200);
    // Steps count half gaps from 4 at the top line: rows 200 to 264 make a gap of 16, so 4 + 64 /
    // 8 = 12.
    EXPECT_EQ(symbols[4].bottomStep, 12);
    EXPECT_FALSE(AddEngineStaveSymbols(staves, 1, symbols.data(), &count, 0, 0));
    std::vector<TNoteCandidate> notes(kNoteCandidateSlots);
    int32_t noteCount = 0;
    EXPECT_TRUE(AddEngineNoteCandidates(staves, 0, 1, notes.data(), &noteCount, 0, 0));
    EXPECT_EQ(noteCount, 0);   // the only chord is a rest
}

}  // namespace
