// Rhythm for TAB staves: which note a fret number takes its value from, and the rests a TAB stave
// gets from the stave above.
#include "reading/stages/TabRhythm.h"

#include "reading/interpretation/StaffGeometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A system of a five-line stave, a TAB stave under it and a five-line stave under that.
std::vector<TStaveRecord> System()
{
    std::vector<TStaveRecord> s(3);
    for (int i = 0; i < 3; ++i) {
        s[i].left = 10, s[i].right = 900;
        // The staves span rows 100 to 140, 250 to 290 and 400 to 440. A note's staffNumber is the
        // index here (0 above, 1 TAB, 2 below), while systemIndex counts from 1.
        s[i].top = int16_t(100 + 150 * i), s[i].bottom = int16_t(140 + 150 * i);
        s[i].system = 0, s[i].systemIndex = int16_t(i + 1);
        s[i].kind = i == 1 ? 1 : 0;
        s[i].lineCount = i == 1 ? 6 : 5;
    }
    return s;
}

TNoteCandidate Note(int16_t staff, int16_t left, int16_t right, int32_t head)
{
    TNoteCandidate n;
    // Fields that a test doesn't set, such as doubt, dots and flags, must be 0, since the
    // expectations rely on it.
    std::memset(&n, 0, sizeof n);
    n.staffNumber = staff;
    n.left = left, n.right = right;
    n.headCode = head;
    return n;
}

TNoteCandidate Fret(int16_t left, int16_t right) { return Note(1, left, right, kHeadFretNumber); }

TEST(CopyTabRhythm, AFretNumberTakesTheNearestNoteOfAStandardStave)
{
    const std::vector<TStaveRecord> staves = System();
    auto above = [](int16_t l, int16_t r, int32_t head) {
        TNoteCandidate n = Note(0, l, r, head);
        // Dots and flags differ from those of a fret number left without a note, so a copy shows.
        // The stem direction is set to 1 because it must not be carried over: each case expects
        // stemDown 0 on the number.
        n.dotCount = 1, n.stemOnRight = 1, n.valueByBeams = 1, n.valueBySecondCount = 0, n.stemDown = 1;
        return n;
    };
    // Head 4, no dots and a second flag of 1 are the result when no note is taken. A note starting
    // at 111 misses a number ending at 110. On equal distance the earlier note in the list stays,
    // but a note above, once taken, isn't displaced by a nearer one below.
    struct Case {
        const char* name;
        std::vector<TNoteCandidate> notes;   // the fret number is the first
        int32_t head, dots, secondFlag;
    } cases[] = {
        {"no note", {Fret(100, 110)}, 4, 0, 1},
        {"the note above", {Fret(100, 110), above(98, 112, 3)}, 3, 1, 0},
        {"a note beside it is not taken", {Fret(100, 110), above(111, 125, 3)}, 4, 0, 1},
        {"below first, above strictly nearer", {Fret(100, 110), Note(2, 104, 120, 2), above(100, 112, 3)}, 3, 1, 0},
        {"below first, above as near", {Fret(100, 110), Note(2, 98, 112, 2), above(98, 112, 3)}, 2, 0, 0},
        {"above first, below nearer in x", {Fret(100, 110), above(104, 120, 3), Note(2, 100, 110, 2)}, 3, 1, 0},
        {"a doubtful note is passed over", {Fret(100, 110), [&] { auto n = above(98, 112, 3); n.doubt = 6; return n; }()},
         4, 0, 1},
    };
    // Not const, because the call writes the rhythm into the fret number itself.
    for (Case& c : cases) {
        CopyTabRhythm(staves.data(), 3, c.notes.data(), int32_t(c.notes.size()), 0);
        EXPECT_EQ(c.notes[0].headCode, c.head) << c.name;
        EXPECT_EQ(c.notes[0].dotCount, c.dots) << c.name;
        EXPECT_EQ(c.notes[0].valueBySecondCount, c.secondFlag) << c.name;
        EXPECT_EQ(c.notes[0].stemDown, 0) << c.name;
    }
}

TRecognisedSymbol Rest(int16_t staff, int16_t left, int16_t right)
{
    TRecognisedSymbol r;
    std::memset(&r, 0, sizeof r);
    r.code = 66;
    r.staffNumber = staff;
    r.xLeft = left, r.xRight = right;
    return r;
}

class TabRests : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetInterpretationScale();
        // The reach for matching a number to a rest is one staff unit, so the columns chosen in
        // these tests depend on this 4.
        Interpretation().StaffUnit = 4;
        // Exactly as many slots as the limit: in the full list case an append that ignored the
        // limit would write past the end.
        symbols.reset(new TRecognisedSymbol[kMaxSymbolRecords]);
    }
    std::vector<TStaveRecord> staves = System();
    std::unique_ptr<TRecognisedSymbol[]> symbols;
    int32_t symbolCount = 0;
};

TEST_F(TabRests, ANoteAboveWithoutAFretNumberGivesARestAndFlagsTheNextNumber)
{
    struct Case {
        const char* name;
        int32_t head, filled;
        int32_t added;       // symbols appended
        uint16_t code;
    } cases[] = {
        {"a dotted crotchet", 4, 0, 1, 68},
        {"a full list", 4, kMaxSymbolRecords, 0, 0},
        {"a head without a rest value", 15, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The nearer number, at 250, comes after the one at 300, so taking the first number in the
        // list instead of the nearest would fail.
        std::vector<TNoteCandidate> notes = {Note(0, 200, 212, c.head), Fret(300, 310), Fret(250, 260)};
        notes[0].dotCount = 1;
        notes[0].stemOnRight = 1;
        symbolCount = c.filled;
        for (int32_t i = 0; i < c.filled; ++i)
            symbols[i] = Rest(2, 5, 6);   // rests of another stave
        for (TNoteCandidate& n : notes)
            n.valueBySecondCount = n.headCode == kHeadFretNumber ? 0 : n.valueBySecondCount;
        AddTabRests(staves.data(), 3, notes.data(), 3, symbols.get(), &symbolCount, 0);
        EXPECT_EQ(symbolCount, c.filled + c.added) << c.name;
        // The number is flagged in all three cases, even when the list is full or the head has no
        // rest value and nothing is appended.
        EXPECT_EQ(notes[2].valueBySecondCount, 1) << c.name << ": the nearest number at or after the note";
        EXPECT_EQ(notes[1].valueBySecondCount, 0) << c.name;
        if (c.added) {
            // The one case that appends starts from an empty list, so the new rest is at index 0.
            const TRecognisedSymbol& r = symbols[0];
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.value, 1);
            EXPECT_EQ(r.staffNumber, 1);
            EXPECT_EQ(r.xLeft, 200);
            EXPECT_EQ(r.doubt, -5);
            // The TAB stave's top is 250, which puts the reference row at 254.
            EXPECT_EQ(r.refY, staves[1].top + 4);
        }
    }
}

TEST_F(TabRests, RestsAboveAreCopiedWhereNoNumberStandsUnderThem)
{
    std::vector<TNoteCandidate> notes = {Fret(103, 110)};
    // Its left edge is 3 from the number's 103, inside the unit of 4, so it isn't copied.
    symbols[symbolCount++] = Rest(0, 100, 108);   // a number under it, within one staff unit
    symbols[symbolCount++] = Rest(0, 400, 408);
    AddTabRests(staves.data(), 3, notes.data(), 1, symbols.get(), &symbolCount, 0);
    // The two rests above stay in the list and one copy joins them.
    ASSERT_EQ(symbolCount, 3);
    int copies = 0;
    // The copy is found by its stave, so the test doesn't depend on where in the list it was put.
    for (int32_t i = 0; i < symbolCount; ++i)
        if (symbols[i].staffNumber == 1) {
            ++copies;
            EXPECT_EQ(symbols[i].xLeft, 400);
        }
    EXPECT_EQ(copies, 1);
}

TEST_F(TabRests, ATabStaveWithARestIsLeftAlone)
{
    // Both the note and the rest at 400 have no number under them and could each give a rest. The
    // TAB stave's own rest at 600, far from either, is enough to prevent both.
    std::vector<TNoteCandidate> notes = {Note(0, 200, 212, 4)};
    symbols[symbolCount++] = Rest(1, 600, 608);
    symbols[symbolCount++] = Rest(0, 400, 408);
    AddTabRests(staves.data(), 3, notes.data(), 1, symbols.get(), &symbolCount, 0);
    EXPECT_EQ(symbolCount, 2);
}

}  // namespace
