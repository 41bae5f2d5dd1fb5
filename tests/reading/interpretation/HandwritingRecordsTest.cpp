// Handwriting results of a stave as candidate and symbol records, read from tallies made by the test.
#include "reading/interpretation/HandwritingRecords.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/StaffGeometry.h"

#include "FakeHandwritingTallies.h"
#include "StaveRecordTables.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each test fills hand[stave] with fake handwriting results, calls one of the adders and then
// reads the candidate or symbol records it wrote, together with their count. The adders write from
// the current count onward, so a test that calls one twice sets the count back to zero in between.
// SetUp gives every test the same four staves, and a test that needs another layout changes a
// stave after that.
struct Handwriting : ::testing::Test, StaveRecordTables {
    FakeHandwritingTallies hand;
    TStaveRecord staves[4];

    // A system of three staves (tops 100, 300, 500; lines 16 rows apart) and one stave of the next.
    void SetUp() override
    {
        // Scale and options outlive a single test. One test below turns off readSmallNotes, so
        // both are put back before the staves are placed.
        ResetInterpretationScale();
        ResetReadingOptions();
        for (int32_t i = 0; i < 4; ++i) {
            PlaceTestStave(staves[i], 100 + 200 * i);
            staves[i].system = int16_t(i < 3 ? 0 : 1);
            staves[i].systemIndex = int16_t(i + 1);
        }
    }
    // Builds a group whose heads share one column and lie 16 rows apart, one line distance, with
    // the position falling by one per head. The group's own box is a strip two columns wide and 70
    // rows high from the first head's top. For top 120 that is rows 120 to 190, with the first
    // head ending at 136.
    static HandNoteGroup Group(int32_t left, int32_t top, int32_t heads = 1)
    {
        HandNoteGroup g;
        g.headCount = heads;
        for (int32_t h = 0; h < heads; ++h) {
            g.heads[h].box = HandBox{top + 16 * h, left, top + 16 * h + 16, left + 20};
            g.heads[h].position = uint8_t(32 - h);
            g.heads[h].side = 2;
        }
        g.valueCode = 5;
        g.confidence = 95;
        g.leftX = left;
        g.stemDirection = 0;
        g.box = HandBox{top, left, top + 70, left + 2};
        return g;
    }
    // The single argument serves as both trailing numbers of the call. Records go in after
    // noteCount, which has to be 0 for a fresh read.
    bool Notes(int32_t n = 0) { return AddHandwrittenNoteCandidates(staves, 4, notes.data(), &noteCount, n, n); }
};

TEST_F(Handwriting, AGroupReportedTwiceGivesOneSet)
{
    // The groups are deliberately out of column order, and the one at 104 repeats the one at 100
    // four columns further right. Without the repeat, 2 + 1 + 2 heads remain, which makes the five
    // records.
    hand[0].groups = {Group(300, 120, 2), Group(100, 120, 2), Group(104, 120, 2), Group(200, 120)};
    ASSERT_TRUE(Notes());
    ASSERT_EQ(noteCount, 5);
    const int16_t lefts[] = {100, 100, 200, 300, 300};
    for (int32_t i = 0; i < noteCount; ++i)
        EXPECT_EQ(notes[size_t(i)].left, lefts[i]);
    EXPECT_EQ(notes[0].position, 16);
    // Confidence 95 comes out as doubt 0; a rest of confidence 100 in a later test comes out as
    // -5.
    EXPECT_EQ(notes[0].doubt, 0);
    EXPECT_EQ(notes[0].handGroup, 1);
    // In column order the groups are 100, 104, 200 and 300. The dropped one at 104 uses up number
    // 2, so the group at 200 is number 3.
    EXPECT_EQ(notes[2].handGroup, 3);   // numbered in column order, the repeat included
    EXPECT_EQ(notes[0].stemDown, 1);
    EXPECT_EQ(notes[0].stemOnRight, 0);
    EXPECT_EQ(notes[0].stemLength[2], 3);   // (190 - 136) / 16: the group's box stands for the stem
}

TEST_F(Handwriting, HeadFieldsMarksAndTheStaveDrawnOn)
{
    HandNoteGroup g = Group(100, 120);
    // Kind 19 makes this a small-head group: isSmallHead is set below, and the group disappears
    // once readSmallNotes is off.
    g.kind = 19;
    g.heads[0].position = 50;
    g.heads[0].accidental = 1;
    g.heads[0].accidentalBox = HandBox{120, 80, 140, 90};
    g.heads[0].staveOffset = 1;
    g.marksKind = 5;
    g.markItemCount = 3;
    g.markItems[0] = 4, g.markItems[1] = 3, g.markItems[2] = 64;
    g.beam = 1, g.flag = 3;
    hand[0].groups = {g};
    ASSERT_TRUE(Notes());
    ASSERT_EQ(noteCount, 1);   // drawn on the stave below: read there, no rest left for it here
    const TNoteCandidate& c = notes[0];
    EXPECT_EQ(c.staffNumber, 1);
    // The move to the stave below is already in staffNumber and topLineY, so the offset left in
    // the record is 0. A head that cannot move keeps its offset, as the crossing test shows at its
    // end.
    EXPECT_EQ(c.staffOffset, 0);
    EXPECT_EQ(c.topLineY, 301);   // the stave below's top line
    EXPECT_EQ(c.position, 31);
    EXPECT_EQ(c.isSmallHead, 1);
    EXPECT_EQ(c.entryKind, kEntryHandwrittenGroup);
    EXPECT_EQ(c.valueByBeams, 1);
    EXPECT_EQ(c.valueBySecondCount, 1);
    // Three mark items and the accidental make four marks. The accidental comes last, recognisable
    // by its left of 80 from accidentalBox.
    ASSERT_EQ(c.markCount, 4);
    EXPECT_EQ(c.marks[0].code, 149);
    EXPECT_EQ(c.marks[1].code, 155);
    EXPECT_EQ(c.marks[2].code, 159);
    EXPECT_EQ(c.marks[3].code, 128);
    EXPECT_EQ(c.marks[3].left, 80);

    // With small notes switched off the same tallies still read successfully, but no record is
    // written.
    ReadOptions().readSmallNotes = false;
    noteCount = 0;
    ASSERT_TRUE(Notes());
    EXPECT_EQ(noteCount, 0);
}

// A beam group crossing the staves: each head is read on the stave it is drawn on, as printed
// heads are, and no stave gets a rest in place of a head drawn on the other.
TEST_F(Handwriting, ABeamGroupCrossingTheStavesLeavesEachHeadWhereItIsDrawn)
{
    // Both groups are tallied under the first stave. Only the rows and b's staveOffset place b on
    // the second one, whose top is 300.
    HandNoteGroup a = Group(100, 120), b = Group(200, 320);
    a.valueCode = b.valueCode = 4;
    a.beam = b.beam = 1;
    b.heads[0].staveOffset = 1;   // b is drawn on the stave below
    hand[0].groups = {a, b};
    // Only a's stem direction changes between the two runs. The stave each head lands on must not
    // depend on it.
    for (int stem : {0, 1}) {
        hand[0].groups[0].stemDirection = uint8_t(stem);
        noteCount = 0;
        ASSERT_TRUE(Notes());
        ASSERT_EQ(noteCount, 2) << "stem " << stem;
        EXPECT_EQ(notes[0].staffNumber, 0);
        EXPECT_EQ(notes[0].topLineY, 101);
        EXPECT_EQ(notes[1].staffNumber, 1);
        EXPECT_EQ(notes[1].topLineY, 301);
        for (int32_t k = 0; k < noteCount; ++k)
            EXPECT_NE(notes[size_t(k)].entryKind, kEntryRestToMove);
    }

    // The stave below in the next system: the head stays on its group's stave.
    staves[1].system = 1;
    noteCount = 0;
    ASSERT_TRUE(Notes());
    ASSERT_EQ(noteCount, 2);
    // A head may not leave its system, so it stays with stave 0 and the record keeps the offset of
    // 1 instead of having it resolved.
    EXPECT_EQ(notes[1].staffNumber, 0);
    EXPECT_EQ(notes[1].staffOffset, 1);
}

TEST_F(Handwriting, RestsWithMarks)
{
    hand[0].rests = {HandRest{HandBox{120, 100, 150, 115}, 100, 0, 3, 0, 2},
                     HandRest{HandBox{120, 200, 150, 215}, 80, 1, 0, 12, 0},
                     HandRest{HandBox{120, 300, 150, 315}, 80, 0, 9, 0, 0},
                     HandRest{HandBox{120, 400, 150, 415}, 80, 0, 8, 0, 5}};
    ASSERT_TRUE(AddHandwrittenRests(staves, -1, 0, symbols.data(), &symbolCount, 0, 0));
    // Four rests go in and three records come out. Codes 67 and 72 lie 64 above the 3 and the 8 in
    // the first and last rest, while the rest with 9 yields nothing. The last rest's mark value of
    // 5 adds no mark, unlike the 2 of the first.
    ASSERT_EQ(symbolCount, 3);
    EXPECT_EQ(symbols[0].code, 67);
    EXPECT_EQ(symbols[0].doubt, -5);
    ASSERT_EQ(symbols[0].markCount, 1);
    EXPECT_EQ(symbols[0].marks[0].code, 144);
    EXPECT_EQ(symbols[0].marks[0].doubt, -5);
    EXPECT_EQ(symbols[1].code, 74);
    EXPECT_EQ(symbols[1].value, 12);
    EXPECT_EQ(symbols[2].code, 72);
    EXPECT_EQ(symbols[2].markCount, 0);
    // The index of the entry that cannot be read. The first rest is already stored when the second
    // fails, so the adder returns false and leaves one record behind.
    hand[0].unreadable = 1;
    symbolCount = 0;
    EXPECT_FALSE(AddHandwrittenRests(staves, -1, 0, symbols.data(), &symbolCount, 0, 0));
    EXPECT_EQ(symbolCount, 1);
}

TEST_F(Handwriting, BarLineInAThreeStaveSystem)
{
    // The bar line is tallied under the middle stave only, but its box runs from row 100 to 580
    // across all three staves of the system.
    hand[1].barlines = {HandBarline{1, 0, 0, HandBox{100, 400, 580, 404}, 100}};
    ASSERT_TRUE(AddHandwrittenBarlines(staves, 4, -1, symbols.data(), &symbolCount, 5, 1));
    ASSERT_EQ(symbolCount, 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(symbols[size_t(i)].code, 51);
        // The call names stave number 5 at index 1, so the system's first stave is number 4 and
        // the records carry 4, 5 and 6. The fourth stave is in the next system and gets none.
        EXPECT_EQ(symbols[size_t(i)].staffNumber, 4 + i);
        EXPECT_EQ(symbols[size_t(i)].topStep, 4);
        EXPECT_EQ(symbols[size_t(i)].bottomStep, 12);
        // The reference row is the stave's top line at column 400, the bar line's own left edge,
        // and is worked out for each stave separately.
        EXPECT_EQ(symbols[size_t(i)].refY, staves[i].top + GetStaffLineYRounded(staves, i, 0, 400));
    }
    // Room for one record where three are due: the first is written, the call reports failure and
    // the count stops exactly at the limit.
    symbolCount = kMaxSymbolRecords - 1;
    EXPECT_FALSE(AddHandwrittenBarlines(staves, 4, -1, symbols.data(), &symbolCount, 5, 1));
    EXPECT_EQ(symbolCount, kMaxSymbolRecords);
}

TEST_F(Handwriting, BarLineCodes)
{
    // Types 1 to 3 decide the code by themselves. With type 0 the style decides, and combinations
    // without a code of their own, such as type 7, fall back to 48.
    const struct { uint8_t type, style; int code; } cases[] = {
        {1, 0, 51}, {2, 0, 50}, {3, 0, 52}, {0, 2, 54}, {0, 3, 48}, {0, 4, 55}, {0, 5, 57}, {0, 1, 48}, {7, 0, 48}};
    for (const auto& c : cases) {
        HandBarline b{c.type, c.style, 0, {}, 0};
        EXPECT_EQ(HandwrittenBarlineCode(&b), c.code) << int(c.type) << " " << int(c.style);
    }
    EXPECT_EQ(HandwrittenBarlineCode(nullptr), 48);
    HandBarline open{0, 0, 2, {}, 0}, closing{0, 0, 2, {}, 0}, styled{0, 3, 2, {}, 0}, plain{0, 0, 0, {}, 0};
    // The search passes over a null entry and a plain bar line and reaches the closing one, which
    // turns the open bar line's 48 into 51.
    const HandBarline* found[] = {nullptr, &plain, &closing};
    EXPECT_EQ(HandwrittenBarlineCodeInContext(&open, found, 3), 51);
    // A styled bar line ends the search before the closing one is reached, so the code stays 48.
    const HandBarline* stopped[] = {&styled, &closing};
    EXPECT_EQ(HandwrittenBarlineCodeInContext(&open, stopped, 2), 48);
    EXPECT_EQ(HandwrittenBarlineCodeInContext(&open, nullptr, 0), 48);
}

TEST_F(Handwriting, ClefsKeysAndTimeSignatures)
{
    hand[0].clefs = {HandClef{0, 0, HandBox{90, 10, 190, 40}, 100}, HandClef{8, 1, {}, 100}, HandClef{12, 0, {}, 100}};
    hand[0].keys = {HandKeySignature{1, {}, 2, HandBox{110, 50, 140, 70}, 100},
                    HandKeySignature{2, {}, 3, HandBox{}, 100}, HandKeySignature{0, {}, 0, HandBox{}, 100}};
    ASSERT_TRUE(AddHandwrittenSymbols(staves, 4, symbols.data(), &symbolCount, 0, 0));
    // Three clefs and two keys. The third key, of type 0 without accidentals, is left out here,
    // although the direct call below writes it as code 18.
    ASSERT_EQ(symbolCount, 5);
    EXPECT_EQ(symbols[0].code, 1);
    EXPECT_EQ(symbols[0].topStep, 2);
    EXPECT_EQ(symbols[0].bottomStep, 15);   // below the line under the stave
    EXPECT_EQ(symbols[0].gap, 16);
    EXPECT_EQ(symbols[1].code, 10);
    EXPECT_EQ(symbols[1].value, 1);
    EXPECT_EQ(symbols[2].code, 2);
    EXPECT_EQ(symbols[3].code, 17);
    EXPECT_EQ(symbols[3].value, 2);
    EXPECT_EQ(symbols[4].code, 16);
    // A key of no accidentals from another caller.
    AddHandwrittenKeySignature(HandKeySignature{0, {}, 0, HandBox{}, 100}, staves, symbols.data(), &symbolCount, 0, 0);
    // The direct call appended to the five records already there, hence index 5.
    EXPECT_EQ(symbols[5].code, 18);

    hand[0].times = {HandTimeSignature{1, 4, 4, {}, 100}, HandTimeSignature{0, 12, 8, {}, 100}};
    symbolCount = 0;
    ASSERT_TRUE(AddHandwrittenTimeSignatures(staves, -1, symbols.data(), &symbolCount, 0, 0));
    // The first signature becomes the single symbol 42. The second, 12 over 8, is written digit by
    // digit as 32 plus the digit: 33 and 34 for the 12, then 40 for the 8.
    ASSERT_EQ(symbolCount, 4);
    EXPECT_EQ(symbols[0].code, 42);
    EXPECT_EQ(symbols[1].code, 33);
    EXPECT_EQ(symbols[2].code, 34);
    EXPECT_EQ(symbols[3].code, 40);
    EXPECT_EQ(symbols[3].topStep, 8);
}

TEST_F(Handwriting, StaveHints)
{
    // The first sub-kind alone does not settle the hint. For type 2 and first sub-kind 33, a count
    // of 1 gives 6, while a count of 2 gives 8, 6 or 2 depending on whether the second is 29, 36
    // or 0.
    const struct { uint8_t type, first, second, count; int32_t hint; } cases[] = {
        {1, 30, 0, 1, 6}, {1, 34, 0, 1, 8}, {1, 35, 0, 1, 5}, {1, 36, 0, 1, 2}, {1, 31, 0, 1, -1},
        {2, 30, 0, 1, 8}, {2, 31, 0, 1, 5}, {2, 31, 34, 3, 5}, {2, 31, 0, 3, 8}, {2, 32, 0, 1, 2},
        {2, 33, 0, 1, 6}, {2, 33, 29, 2, 8}, {2, 33, 36, 2, 6}, {2, 33, 0, 2, 2}, {0, 30, 0, 1, -1},
    };
    for (const auto& c : cases) {
        HandKeySignature k;
        k.type = c.type, k.subKinds[0] = c.first, k.subKinds[1] = c.second, k.count = c.count;
        hand[0].keys = {k};
        // Starts at -1, the value also expected for keys that give no hint, such as those of type
        // 0.
        int32_t hint = -1;
        GetHandwrittenStaveHint(-1, 0, &hint);
        EXPECT_EQ(hint, c.hint) << int(c.type) << " " << int(c.first);
    }
    ScanHandwrittenNoteTallies(-1, 0);   // fetches and keeps nothing
}

}  // namespace
