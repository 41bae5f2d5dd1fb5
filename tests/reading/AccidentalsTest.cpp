// The appendage stage's accidentals: the clean-up steps over small candidate tables and the template
// scan on drawn pages.
#include "reading/Accidentals.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks that DropNotesCoveredByMarks takes out heads which another head's accidental or dot
// already explains, and leaves the rest. Head and Mark build the boxes, and the tests give one
// confident head its mark or dot count before the call. The call edits the table in place and
// lowers the count, so the survivors are read from the front of the same vector.
TNoteCandidate Head(int16_t left, int16_t top, int16_t step, int32_t code = kHeadBlack, int16_t confidence = 50,
                    int16_t staff = 0)
{
    TNoteCandidate c{};
    c.left = left;
    c.right = int16_t(left + 12);
    c.top = top;
    c.bottom = int16_t(top + 10);
    c.position = step;
    c.headCode = code;
    c.confidence = confidence;
    c.staffNumber = staff;
    c.headWidth = 12;
    return c;
}

TAttachedMark Mark(int16_t left, int16_t right, int16_t top, int16_t bottom, int16_t code)
{
    return TAttachedMark{left, right, top, bottom, code, 0, 0, 0, 0};
}

TEST(DropNotesCoveredByMarks, AccidentalsAndDotZonesRemoveTheHeadsTheyExplain)
{
    struct Case {
        const char* what;
        TNoteCandidate other;
        bool dotted;
        bool removed;
    };
    // The marked head spans x 100 to 112 and its sharp x 70 to 84, y 90 to 120. Head(72, 98)
    // covers x 72 to 84, y 98 to 108, inside the sharp; a left edge of 110 falls in the dot zone,
    // 124 past it.
    const Case cases[] = {
        {"unconfident head inside the sharp", Head(72, 98, 16), false, true},
        {"confident head inside the sharp", Head(72, 98, 16, kHeadBlack, 100), false, false},
        {"head of another staff", Head(72, 98, 16, kHeadBlack, 50, 1), false, false},
        {"head clear of the sharp", Head(40, 98, 16), false, false},
        {"cue head in the dot zone", [] { auto c = Head(110, 100, 16); c.isSmallHead = 1; return c; }(), true, true},
        {"cue head in the dot zone of an undotted head", [] { auto c = Head(110, 100, 16); c.isSmallHead = 1; return c; }(), false, false},
        {"black head in the dot zone", Head(110, 100, 16), true, false},
        {"lone white head in the dot zone", Head(110, 100, 14, kHeadWhite), true, false},
        {"cue head beyond the zone", [] { auto c = Head(124, 100, 16); c.isSmallHead = 1; return c; }(), true, false},
    };
    for (const Case& k : cases) {
        std::vector<TNoteCandidate> notes = {Head(100, 100, 16, kHeadBlack, 100), k.other};
        notes[0].marks[0] = Mark(70, 84, 90, 120, kMarkSharp);
        notes[0].markCount = 1;
        notes[0].dotCount = k.dotted ? 1 : 0;
        int32_t count = 2;
        DropNotesCoveredByMarks(notes.data(), &count);
        EXPECT_EQ(count, k.removed ? 1 : 2) << k.what;
        // When one head is left, this shows that the marked head is the one that stayed.
        EXPECT_EQ(notes[0].left, 100) << k.what;
    }
}

TEST(DropNotesCoveredByMarks, AWhiteHeadBesideAHeadOfItsStepIsADot)
{
    // The white head in the dot zone has a head of its own step just left of it: removed.
    std::vector<TNoteCandidate> notes = {Head(100, 100, 16, kHeadBlack, 100), Head(100, 120, 14, kHeadBlack, 100),
                                         Head(110, 104, 14, kHeadWhite)};
    // The dot belongs to the head of step 16. The head at top 120 shares step 14 with the white
    // one, which the table's lone white head lacked.
    notes[0].dotCount = 1;
    int32_t count = 3;
    DropNotesCoveredByMarks(notes.data(), &count);
    EXPECT_EQ(count, 2);
    // The removal of an earlier record keeps the marks of the later dotted head in force.
    std::vector<TNoteCandidate> two = {Head(72, 98, 16), Head(100, 100, 16, kHeadBlack, 100), Head(74, 99, 16)};
    // Heads 0 and 2 both overlap this flat. Dropping head 0 shifts its owner's index, yet head 2
    // must still be tested against it.
    two[1].marks[0] = Mark(70, 84, 90, 120, kMarkFlat);
    two[1].markCount = 1;
    count = 3;
    DropNotesCoveredByMarks(two.data(), &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(two[0].left, 100);
}

} // namespace
