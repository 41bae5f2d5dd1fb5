// The note candidate and recognised symbol records: doubts from confidences and similarities, the
// limits of the arrays and of the mark lists.
#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/stages/SymbolCodes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(StageRecords, DoubtOfEngineHeadsAndTemplateMatches)
{
    // The pairs fit 95 minus the confidence with a ceiling of 5: 91 gives 4, 90 gives 5, and 0
    // still gives 5.
    const struct { int32_t confidence, doubt; } heads[] = {{100, -5}, {91, 4}, {90, 5}, {0, 5}};
    for (const auto& h : heads)
        EXPECT_EQ(DoubtFromConfidence(h.confidence), h.doubt) << h.confidence;
    // These fit 2.5 times (93 - similarity), cut towards zero: 92 gives 2.5 and so 2, 100 gives
    // -17.5 and so -17. Unlike the engine heads there is no ceiling at 5, as 70 gives 57.
    const struct { int32_t similarity, doubt; } matches[] = {{91, 5}, {92, 2}, {93, 0}, {95, -5}, {100, -17}, {70, 57}};
    for (const auto& m : matches)
        EXPECT_EQ(DoubtFromSimilarity(m.similarity), m.doubt) << m.similarity;
    EXPECT_EQ(HandwrittenSymbolDoubt(100), -5);
    EXPECT_EQ(HandwrittenSymbolDoubt(90), 5);
}

TEST(StageRecords, ArraysStopAtTheirLimits)
{
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    int32_t count = kMaxSymbolRecords - 1;
    // A stale code in the slot about to be handed out, so that the 0 read back can only come from
    // the append.
    symbols[size_t(count)].code = 99;
    TRecognisedSymbol* last = AppendSymbolRecord(symbols.data(), &count);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->code, 0);   // cleared
    EXPECT_EQ(AppendSymbolRecord(symbols.data(), &count), nullptr);   // the 1,025th
    EXPECT_EQ(count, kMaxSymbolRecords);

    std::vector<TNoteCandidate> notes(kNoteCandidateSlots);
    // Only the count says the list is full; a refused append must leave it as it was.
    int32_t n = kMaxNoteCandidates;
    EXPECT_EQ(AppendNoteCandidate(notes.data(), &n), nullptr);
    EXPECT_EQ(n, kMaxNoteCandidates);
}

TEST(StageRecords, MarksRefuseTheEleventhAndCloseGapsWhenRemoved)
{
    std::vector<TNoteCandidate> notes(1);
    TNoteCandidate& c = notes[0];
    // Each mark's code is 128 plus its index, so a mark can still be recognised after it has
    // moved.
    for (int16_t k = 0; k < kMaxAttachedMarks; ++k)
        EXPECT_TRUE(AddAttachedMark(c.marks, &c.markCount, TAttachedMark{k, k, 0, 0, int16_t(128 + k), 0, 0, 0, 0}));
    EXPECT_FALSE(AddAttachedMark(c.marks, &c.markCount, TAttachedMark{}));
    EXPECT_EQ(c.markCount, 10);
    RemoveAttachedMark(notes.data(), 0, 3);
    EXPECT_EQ(c.markCount, 9);
    // The mark that was at index 4 has moved down to 3, and the last one, 137, from 9 to 8.
    EXPECT_EQ(c.marks[3].code, 132);
    EXPECT_EQ(c.marks[8].code, 137);
    RemoveAttachedMark(notes.data(), 0, 9);   // past the used entries: nothing
    EXPECT_EQ(c.markCount, 9);
}

TEST(StageRecords, ATemplateHeaderFillsTheRecord)
{
    const uint8_t header[8] = {17, 0x2F, 0, 0x02, 0, 0x3C, 5, 7};
    TRecognisedSymbol s;
    FillSymbolFromTemplate(s, header, 92);
    EXPECT_EQ(s.code, SymbolCode::KeySharps);
    EXPECT_EQ(s.variant, 2);
    EXPECT_EQ(s.templateFlag, 1);
    // 12 and 3 are the low and high halves of the header byte 0x3C.
    EXPECT_EQ(s.prior, 12);
    EXPECT_EQ(s.variantWeight, 3);
    EXPECT_EQ(s.leftRules, 5);
    EXPECT_EQ(s.rightRules, 7);
    EXPECT_EQ(s.doubt, 2);
}

}  // namespace
