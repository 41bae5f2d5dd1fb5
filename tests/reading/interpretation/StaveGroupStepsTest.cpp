// The first stave-group steps, the rest steps and the record helpers.
#include "reading/interpretation/StaveGroupSteps.h"
#include "reading/interpretation/StaffGeometry.h"
#include "score/PageData.h"

#include "StaveRecordTables.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The fixture places two staves, one per system index, and appends notes and symbols to the tables
// it inherits. Each test calls one step directly on these tables, passing the count along, and
// then checks the records by index. The steps change the tables in place: they move, sort, remove
// or mark records, so an index used after a call refers to the new order. A test that runs several
// cases sets the counts back to zero to start with empty tables.
struct StaveGroup : ::testing::Test, StaveRecordTables {
    TStaveRecord staves[2];

    // Two five-line staves, tops at rows 100 and 400, the lines 16 rows apart as laid evenly.
    void SetUp() override
    {
        ResetInterpretationScale();
        for (int32_t i = 0; i < 2; ++i) {
            PlaceTestStave(staves[i], 100 + 300 * i);
            staves[i].systemIndex = int16_t(i + 1);
        }
    }
    // A head is 20 wide and 16 high, one space of these staves. The top is given directly and not
    // derived from the position, so a test that needs a position sets it as well.
    TNoteCandidate& Note(int16_t left, int16_t top, int16_t staff = 0)
    {
        TNoteCandidate& c = notes[size_t(noteCount++)];
        c = TNoteCandidate{};
        c.left = left, c.right = int16_t(left + 20), c.top = top, c.bottom = int16_t(top + 16);
        c.staffNumber = staff;
        c.headCode = kHeadBlack;
        c.spaceHeight = 16;
        return c;
    }
    // Unlike Note, this takes the right edge rather than assuming a width, since the overlap tests
    // depend on it. Every symbol spans steps 6 to 10 unless the test changes that.
    TRecognisedSymbol& Symbol(uint16_t code, int16_t left, int16_t right, int16_t staff = 0)
    {
        TRecognisedSymbol& s = symbols[size_t(symbolCount++)];
        s = TRecognisedSymbol{};
        s.code = code, s.xLeft = left, s.xRight = right, s.staffNumber = staff;
        s.topStep = 6, s.bottomStep = 10;
        s.gap = 16;
        return s;
    }
};

TEST_F(StaveGroup, RestCandidatesBecomeSymbols)
{
    // Types 0 to 8 turn into symbol codes 64 to 72. Types 9 and 12 have no symbol, yet their
    // candidates leave the note table as well, so the note count is 1 in each case.
    const struct { int32_t type; bool record; } cases[] = {{0, true}, {3, true}, {8, true}, {9, false}, {12, false}};
    for (const auto& c : cases) {
        noteCount = symbolCount = 0;
        Note(300, 100);
        TNoteCandidate& rest = Note(200, 117, 1);
        rest.entryKind = kEntryRestToMove;
        rest.headCode = c.type;
        rest.dotCount = 1;
        rest.state = 2;
        // With eight rows to a step and the top line at 400 as step 4, row 417 is nearest step 6
        // at 416, and row 450 is nearest step 10 at 448.
        rest.top = 417, rest.bottom = 450;
        // This bar line lies further right but on the upper staff. The new rest must sort behind
        // it, which shows that staff comes before x.
        Symbol(48, 500, 503, 0);
        MoveRestsToSymbols(staves, 0, 2, notes.data(), &noteCount, symbols.data(), &symbolCount);
        EXPECT_EQ(noteCount, 1) << c.type;
        EXPECT_EQ(notes[0].left, 300);
        ASSERT_EQ(symbolCount, c.record ? 2 : 1) << c.type;
        if (!c.record)
            continue;
        const TRecognisedSymbol& s = symbols[1];   // sorted after the staff-0 bar line
        EXPECT_EQ(s.code, 64 + c.type);
        EXPECT_EQ(s.staffNumber, 1);
        EXPECT_EQ(s.value, 1);
        EXPECT_EQ(s.workWord, 2);
        EXPECT_EQ(s.fromRestCandidate, 1);
        EXPECT_EQ(s.refY, 417);
        EXPECT_EQ(s.topStep, 6);      // the second line lies within 2 rows of its top
        EXPECT_EQ(s.bottomStep, 10);  // to the third line
    }
}

// A time hold becomes a rest symbol like a rest candidate, marked as holding time; a rest candidate
// does not.
TEST_F(StaveGroup, ATimeHoldBecomesARestSymbolThatHoldsTime)
{
    // The two kinds differ only in holdsTime; code, staff and the confidence carried over as
    // similarity are the same.
    for (const uint8_t kind : {kEntryRestToMove, kEntryTimeToHold}) {
        noteCount = symbolCount = 0;
        Note(300, 100);
        TNoteCandidate& hold = Note(200, 117, 1);
        hold.entryKind = kind;
        hold.headCode = 3;
        hold.confidence = 100;
        MoveRestsToSymbols(staves, 0, 2, notes.data(), &noteCount, symbols.data(), &symbolCount);
        EXPECT_EQ(noteCount, 1) << int(kind);
        ASSERT_EQ(symbolCount, 1) << int(kind);
        EXPECT_EQ(symbols[0].code, 64 + 3);
        EXPECT_EQ(symbols[0].staffNumber, 1);
        EXPECT_EQ(symbols[0].similarity, 100);
        EXPECT_EQ(symbols[0].holdsTime, kind == kEntryTimeToHold) << int(kind);
    }
}

TEST_F(StaveGroup, ChordExtremes)
{
    // The first three heads form one chord, although one stands two pixels to the side. Row 104 is
    // its highest and row 136 its lowest. The head on the other staff and the distant one are
    // alone, so each is both highest and lowest.
    Note(100, 120).position = 14;
    Note(100, 104).position = 16;
    Note(102, 136).position = 12;
    Note(100, 420, 1).position = 18;   // the same x on another staff
    Note(400, 120).position = 14;
    MarkChordExtremeHeads(notes.data(), noteCount, 0);
    const struct { uint8_t highest, lowest; } expected[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {1, 1}};
    for (int32_t i = 0; i < noteCount; ++i) {
        EXPECT_EQ(notes[size_t(i)].isHighest, expected[i].highest) << i;
        EXPECT_EQ(notes[size_t(i)].isLowest, expected[i].lowest) << i;
    }
}

TEST_F(StaveGroup, RestOverANoteMovesRight)
{
    // The head starts at 200 and the first rest at 195, so the rest is moved to 201, just right of
    // the head's left edge, and keeps its width of 15.
    Note(200, 120);
    Symbol(67, 195, 210);
    Symbol(67, 600, 615);
    Symbol(66, 600, 612).doubt = 6;   // not counted
    TRecognisedSymbol& later = Symbol(68, 605, 620);
    later.workWord = 2;
    EXPECT_EQ(ResolveRestNoteOverlaps(staves, 2, 0, symbols.data(), symbolCount, notes.data(), noteCount), 4);
    EXPECT_EQ(symbols[0].xLeft, 201);
    EXPECT_EQ(symbols[0].xRight, 216);
    EXPECT_EQ(symbols[0].tagged, 1);
    EXPECT_EQ(symbols[1].xLeft, 600);
    EXPECT_EQ(symbols[1].tagged, 0);
    // The same rule applies between rests: the one at 605 overlaps the one at 600 and ends up at
    // 601.
    EXPECT_EQ(symbols[3].xLeft, 601);   // off the rest that starts left of it
    EXPECT_EQ(symbols[3].workWord, 0);
}

TEST_F(StaveGroup, MultiBarRestCounts)
{
    // The distance limit is a quarter inch, 75 rows at this resolution. In the last case the text
    // ends at row 20, 80 above the stave's top line at 100, and is too far away.
    ReadingPageData.resolution = 300;
    struct T { const char16_t* text; int16_t left, top, right, bottom; };
    const struct { std::vector<T> texts; int32_t count; int32_t counted; } cases[] = {
        {{}, 10, -1},
        {{{u"12", 300, 60, 320, 90}}, 12, 0},
        {{{u"5000", 300, 60, 340, 90}}, 10, -1},      // beyond any bar count
        {{{u"x3", 300, 60, 320, 90}}, 3, 0},
        {{{u"1", 300, 60, 320, 90}}, 10, -1},
        {{{u"4", 300, 60, 320, 90}, {u"7", 305, 75, 320, 95}}, 7, 1},   // the nearer one
        {{{u"12", 200, 60, 320, 90}}, 10, -1},        // wider than the rest
        {{{u"12", 300, 105, 320, 120}}, 10, -1},      // inside the stave
        {{{u"12", 300, 10, 320, 20}}, 10, -1},        // more than a quarter inch above
    };
    for (const auto& c : cases) {
        symbolCount = 0;
        // Only a rest with an unknown count is looked up. Without a usable number it gets 10,
        // while the second rest keeps the 4 it already has.
        Symbol(74, 280, 360).value = kUnknownBarCount;
        Symbol(74, 500, 560).value = 4;
        std::vector<TTextItem> texts(c.texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            for (int32_t k = 0; c.texts[i].text[k]; ++k)
                texts[i].text[k] = TCHAR(c.texts[i].text[k]);
            texts[i].left = c.texts[i].left, texts[i].top = c.texts[i].top;
            texts[i].right = c.texts[i].right, texts[i].bottom = c.texts[i].bottom;
        }
        ReadMultiBarRestCounts(staves, 2, 0, symbols.data(), symbolCount, texts.data(), int32_t(texts.size()));
        EXPECT_EQ(symbols[0].value, c.count);
        EXPECT_EQ(symbols[1].value, 4);
        // Only the text that supplied the count changes its class. Of 4 and 7 that is the 7, whose
        // bottom is 5 rows above the stave against 10.
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(texts[i].textClass, int32_t(i) == c.counted ? TextTypeMultiBarRestCount : 0);
    }
    ReadingPageData.resolution = 0;
}

TEST_F(StaveGroup, SortingIsStableAndByStaffThenX)
{
    // Each value holds the order of insertion, so the expected list can show that records 1 and 2,
    // equal in staff and x, keep their order. The negative x must sort as a signed number, ahead
    // of 100.
    Symbol(1, 300, 310, 1).value = 0;
    Symbol(2, 100, 110, 1).value = 1;
    Symbol(3, 100, 110, 1).value = 2;
    Symbol(4, 500, 510, 0).value = 3;
    Symbol(5, -20, 0, 1).value = 4;
    SortSymbolRecords(symbols.data(), symbolCount);
    const int32_t order[] = {3, 4, 1, 2, 0};
    for (int32_t i = 0; i < symbolCount; ++i)
        EXPECT_EQ(symbols[size_t(i)].value, order[i]);
    // Sorting from index 1 leaves the staff 0 record at the front, although its x of 500 is the
    // largest.
    SortSymbolRecordsByXFrom(symbols.data(), 1, symbolCount);
    EXPECT_EQ(symbols[0].value, 3);
    EXPECT_EQ(symbols[1].value, 4);
    EXPECT_EQ(symbols[4].value, 0);
    // The function closes the gap and returns the new count; the caller has to store it, or the
    // last record would be seen twice.
    symbolCount = removeSymbolRecord(symbols.data(), symbolCount, 0);
    EXPECT_EQ(symbolCount, 4);
    EXPECT_EQ(symbols[0].value, 4);
}

TEST_F(StaveGroup, RecordHelpers)
{
    // The gap is a whole space, twice the given half space: 2 x 8.7 = 17.4, kept as 17. The
    // reference row is the top line of stave 1, at 400.
    ASSERT_TRUE(AddMultiBarRestSymbol(symbols.data(), &symbolCount, 6, 10, 80, 1, 8.7, 90, 3, staves, 1, 1));
    const TRecognisedSymbol& r = symbols[0];
    EXPECT_EQ(r.code, 74);
    EXPECT_EQ(r.value, 6);
    EXPECT_EQ(r.topStep, 6);
    EXPECT_EQ(r.bottomStep, 10);
    EXPECT_EQ(r.prior, 7);
    EXPECT_EQ(r.refY, 400);
    EXPECT_EQ(r.gap, 17);
    EXPECT_EQ(r.templateFlag, 1);
    // Only the count is set to the limit. The call must refuse before it touches a slot, since
    // there is none behind the last.
    symbolCount = kMaxSymbolRecords;
    EXPECT_FALSE(AddMultiBarRestSymbol(symbols.data(), &symbolCount, 6, 10, 80, 1, 8, 90, 3, staves, 1, 0));

    Note(100, 100);
    Note(200, 100).doubt = 6;
    // A left edge of 100 is inside a range that starts at 100 and outside one that starts at 101.
    // The head at 200 lies in that second range too, but its doubt of 6 rules it out.
    EXPECT_TRUE(HasNoteCandidateInRange(notes.data(), noteCount, 0, 100, 120));
    EXPECT_FALSE(HasNoteCandidateInRange(notes.data(), noteCount, 0, 101, 300));
    EXPECT_FALSE(HasNoteCandidateInRange(notes.data(), noteCount, 1, 0, 300));

    TStaveRecord table[3];
    // The top serves as a label here, to show which records moved down when the first was removed.
    for (int32_t i = 0; i < 3; ++i)
        table[i].top = int16_t(i);
    int32_t staveCount = 3;
    RemoveStaveRecord(table, &staveCount, 0);
    EXPECT_EQ(staveCount, 2);
    EXPECT_EQ(table[0].top, 1);
    EXPECT_EQ(table[1].top, 2);

    auto page = std::make_unique<PageData>();
    // The arguments come as left, top, right, bottom, but the entry is stored as left, right, top,
    // bottom, so the middle two change places.
    ASSERT_TRUE(AddPageRectangle(page.get(), 1, 2, 3, 4));
    EXPECT_EQ(page->rectangles[0][0], 1);
    EXPECT_EQ(page->rectangles[0][1], 3);
    EXPECT_EQ(page->rectangles[0][2], 2);
    EXPECT_EQ(page->rectangles[0][3], 4);
    page->rectangleCount = 4096;
    EXPECT_FALSE(AddPageRectangle(page.get(), 1, 2, 3, 4));
    EXPECT_EQ(page->rectangleCount, 4096);
}

TEST_F(StaveGroup, RecordExtents)
{
    // This must run first: it sets the staff unit that the expected values below are computed
    // from.
    SetStaffScaleMetrics(staves, 0);
    const int32_t u = Interpretation().StaffUnit;
    const int32_t w = GetStaffSpaceHeightRounded(staves, 2, 0);
    TNoteCandidate& n = Note(100, 120);
    // The offset is chosen so that the stem lands on a plain number: from the right edge, 120 + 4u
    // - (4u + 1) = 119.
    n.stemLength[1] = 3, n.stemOffset[1] = int16_t(4 * u + 1), n.stemOnRight = 1;
    n.dotCount = 2;
    n.markCount = 1;
    n.marks[0] = TAttachedMark{90, 95, 110, 115, 129, 0, 0, 0, 100};
    Note(300, 120).markCount = 0;
    Symbol(48, 500, 503);
    int32_t x0, x1, y0, y1;
    GetRecordExtent(notes.data(), noteCount, symbols.data(), staves, 2, 0, kExtentHead, 0, &x0, &x1, &y0, &y1);
    // The head's extent is drawn in by two units on each side, while its height is a full space
    // from its top.
    EXPECT_EQ(x0, 100 + 2 * u);
    EXPECT_EQ(x1, 120 - 2 * u);
    EXPECT_EQ(y1, 120 + w);
    GetRecordExtent(notes.data(), noteCount, symbols.data(), staves, 2, 0, kExtentStem, 0, &x0, &x1, &y0, &y1);
    EXPECT_EQ(x0, 119 - u);
    EXPECT_EQ(x1, 119 + u);
    EXPECT_EQ(y1, 120);
    // A stem of length 3 reaches three and a half spaces up from the head's top: 3 x 16 + 8 = 56,
    // so row 64.
    EXPECT_EQ(y0, 120 - (3 * 16 + 8));
    GetRecordExtent(notes.data(), noteCount, symbols.data(), staves, 2, 0, kExtentDots, 0, &x0, &x1, &y0, &y1);
    EXPECT_EQ(x0, 120);
    // The dots take one space each, counted from the head's right edge.
    EXPECT_EQ(x1, 120 + 2 * w);
    GetRecordExtent(notes.data(), noteCount, symbols.data(), staves, 2, 0, kExtentMark, 0, &x0, &x1, &y0, &y1);
    EXPECT_EQ(x0, 90);
    EXPECT_EQ(y1, 115);
    GetRecordExtent(notes.data(), noteCount, symbols.data(), staves, 2, 0, kExtentSymbol, 0, &x0, &x1, &y0, &y1);
    EXPECT_EQ(x0, 500);
    EXPECT_EQ(y0, GetStaffStepY(staves, 2, 0, 500, 6));
    // Record 1 has no marks, so asking for its mark gives the same answer as asking for no kind at
    // all. Callers must test for kNoExtent before using the values.
    for (int32_t kind : {kExtentNone, kExtentMark}) {
        GetRecordExtent(notes.data(), noteCount, symbols.data(), staves, 2, 0, kind, 1, &x0, &x1, &y0, &y1);
        EXPECT_EQ(x0, kNoExtent);
        EXPECT_EQ(y1, kNoExtent);
    }
    GetRecordExtent(notes.data(), noteCount, symbols.data(), staves, 2, 0, kExtentStem, 1, &x0, &x1, &y0, &y1);
    EXPECT_EQ(x0, kNoExtent);
}

}  // namespace
