// Staff step ranges and the thirteen passes of the note candidate check, each on a small set of heads.
#include "reading/interpretation/CandidateChecks.h"
#include "reading/interpretation/StaffGeometry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Checks the step ranges of staves, the removal of one candidate from an array, and the note
// candidate check as a whole. Make turns a short head description into a full candidate whose box
// follows from its step, and With starts from the defaults, so a case names just the fields it
// depends on. Each case runs through CheckNoteCandidates on two fresh staves. Candidates carry
// their starting index in stageLong, which tells the survivors apart once the array has closed up.
TEST(CandidateChecks, StaffStepRanges)
{
    // For five lines, on steps 12 to 20, the range reaches one step further each way, to 11 and
    // 21. That margin is not the same for every stave: a single line gets the range 10 to 22.
    const struct { int32_t lines, low, high; } cases[] = {{5, 11, 21}, {1, 10, 22}, {3, 8, 20}, {4, 10, 20}, {6, 12, 22},
                                                          {2, 9, 21}};
    for (const auto& c : cases) {
        EXPECT_TRUE(IsStepWithinStaff(c.low, c.lines)) << c.lines;
        EXPECT_TRUE(IsStepWithinStaff(c.high, c.lines)) << c.lines;
        EXPECT_FALSE(IsStepWithinStaff(c.low - 1, c.lines));
        EXPECT_FALSE(IsStepWithinStaff(c.high + 1, c.lines));
        EXPECT_TRUE(IsStepBelowStaff(c.low - 1, c.lines));
        EXPECT_FALSE(IsStepBelowStaff(c.low, c.lines));
        EXPECT_TRUE(IsStepAboveStaff(c.high + 1, c.lines));
        EXPECT_FALSE(IsStepAboveStaff(c.high, c.lines));
    }
}

TEST(CandidateChecks, RemovalClosesTheGap)
{
    std::vector<TNoteCandidate> v(4);
    for (int32_t i = 0; i < 4; ++i)
        v[size_t(i)].stageLong = i;
    int32_t count = 4;
    // The entries behind the removed one move up. The vector keeps its size of four, so only the
    // count, changed through the pointer, says how many entries are live.
    RemoveNoteCandidate(v.data(), &count, 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(v[0].stageLong, 0);
    EXPECT_EQ(v[1].stageLong, 2);
    EXPECT_EQ(v[2].stageLong, 3);
}

// A head of the five-line stave (top line at row 100, gap 20): its box from its step.
struct H {
    int16_t left = 100, width = 20;
    int16_t step = 16;
    // By the names of the cases, 4 and 5 are filled heads, 6 and 7 open ones with 7 the whole
    // note, and 8 is the breve.
    int32_t kind = 5;
    // Confidence 80 leaves a head open to removal; at 100 the same stemless head below the stave
    // stays.
    int16_t score = 50, confidence = 80, doubt = 5;
    uint8_t small = 0, down = 0, right = 0, beamed = 0;
    // Lengths are in staff spaces, in the order up-left, up-right, down-left, down-right.
    int16_t stem[4] = {0, 0, 0, 0};
    int16_t offset[4] = {0, 0, 0, 0};
    int16_t staff = 0;
    int16_t source = kSourceOwnScan;
};

TNoteCandidate Make(const H& h, int32_t id)
{
    TNoteCandidate c{};
    c.left = h.left, c.right = int16_t(h.left + h.width);
    c.position = h.step;
    // Step 20 is the top line at row 100 and a step is 10 rows, half a gap, so step 12 falls on
    // the bottom line at row 180 and step 10 on row 200.
    int16_t y = int16_t(100 + (20 - h.step) * 10);
    // The box is 18 rows high, two less than the gap. Heads one step apart overlap, as 131 to 149
    // and 121 to 139 do for steps 16 and 17, while heads two steps apart do not touch.
    c.top = int16_t(y - 9), c.bottom = int16_t(y + 9);
    c.headCode = h.kind;
    c.matchScore = h.score, c.confidence = h.confidence, c.doubt = h.doubt;
    c.isSmallHead = c.wasSmallHead = h.small;
    c.stemDown = h.down, c.stemOnRight = h.right, c.valueByBeams = h.beamed;
    for (int32_t i = 0; i < 4; ++i)
        c.stemLength[i] = h.stem[i], c.stemOffset[i] = h.offset[i];
    c.staffNumber = h.staff;
    c.source = h.source;
    c.spaceHeight = 20;
    c.stageLong = id;
    return c;
}

struct Case {
    const char* what;
    std::vector<H> heads;
    // Starting indexes of the heads expected to remain, in array order; an empty list means that
    // none survives.
    std::vector<int32_t> kept;
    uint16_t staveKind = 0;
};

H With(std::function<void(H&)> f)
{
    H h;
    f(h);
    return h;
}

TEST(CandidateChecks, ThePasses)
{
    ResetInterpretationScale();
    // The whole check runs for every case, so a head must also get through the passes its case is
    // not about. That is why the ledger-line heads at step 8 have an up stem of 4 spaces: it
    // covers 8 steps and ends at step 16, past the bottom line at 12. A stem of 1 space from step
    // 4 ends at 6, and that head goes.
    const std::vector<Case> cases = {
        // 1: two steps below the stave with an up stem of three spaces reaching above the bottom line.
        {"up stem reaches", {With([](H& h) { h.step = 10; h.stem[0] = 3; })}, {0}},
        {"down stem, filled", {With([](H& h) { h.step = 10; h.down = 1; h.stem[2] = 3; })}, {0}},
        {"down stem, open", {With([](H& h) { h.step = 10; h.kind = 6; h.down = 1; h.stem[2] = 3; })}, {}},
        {"no stem", {With([](H& h) { h.step = 10; })}, {}},
        {"short up stem", {With([](H& h) { h.step = 4; h.stem[0] = 1; })}, {}},
        {"on a TAB stave", {With([](H& h) { h.step = 10; })}, {0}, 1},
        {"sure head stays", {With([](H& h) { h.step = 10; h.confidence = 100; })}, {0}},
        {"whole note with a sure twin",
         {With([](H& h) { h.step = 24; h.kind = 7; }), With([](H& h) { h.step = 16; h.kind = 7; h.confidence = 100; })},
         {0, 1}},
        {"whole note alone", {With([](H& h) { h.step = 24; h.kind = 7; })}, {}},
        {"the engine's whole note on ledger lines", {With([](H& h) { h.step = 6; h.kind = 7; h.source = kSourceEngine; })},
         {0}},
        {"the engine's breve above",
         {With([](H& h) { h.step = 25; h.kind = 8; h.width = 34; h.source = kSourceEngine; })}, {0}},
        // 2
        {"crowded down-left stem",
         {With([](H& h) { h.down = 1; h.stem[2] = 3; }), With([](H& h) { h.left = 114; h.step = 17; })}, {1}},
        {"beamed down-left stem",
         {With([](H& h) { h.down = 1; h.stem[2] = 3; h.beamed = 1; }), With([](H& h) { h.left = 114; h.step = 17; })},
         {0, 1}},
        // 3, 4
        {"small on normal", {H{}, With([](H& h) { h.small = 1; h.left = 110; h.step = 17; })}, {0}},
        {"small duplicates",
         {With([](H& h) { h.small = 1; h.kind = 7; h.doubt = 2; }), With([](H& h) { h.small = 1; h.kind = 7; h.left = 105; })},
         {0}},
        // 5, 6: ledger-line duplicates
        {"ledger by score",
         {With([](H& h) { h.step = 8; h.score = 60; h.stem[0] = 4; }), With([](H& h) { h.step = 8; h.left = 90; h.stem[0] = 4; })},
         {0}},
        {"ledger by width",
         {With([](H& h) { h.step = 8; h.stem[0] = 4; }),
          With([](H& h) { h.step = 8; h.left = 95; h.width = 16; h.stem[0] = 4; })},
         {0}},
        // 7
        {"open on filled", {With([](H& h) { h.kind = 4; }), With([](H& h) { h.kind = 6; h.left = 98; h.width = 24; })}, {0}},
        // 8
        {"normal open on small filled",
         {With([](H& h) { h.kind = 4; h.small = 1; }), With([](H& h) { h.kind = 7; h.left = 110; h.step = 15; })},
         {0}},
        // 9
        {"open without stem against filled, shared left edge",
         {With([](H& h) { h.kind = 7; h.score = 40; }), With([](H& h) { h.kind = 5; h.left = 110; h.width = 30; })},
         {1}},
        {"two open kinds, the better score wins",
         {With([](H& h) { h.kind = 6; h.score = 70; }), With([](H& h) { h.kind = 7; h.left = 112; h.width = 20; })},
         {0}},
        // 10
        {"conflicting kinds a step apart",
         {With([](H& h) { h.kind = 7; }), With([](H& h) { h.kind = 6; h.step = 17; h.left = 102; h.score = 60; })},
         {1}},
        // 11
        {"open head between two others",
         {With([](H& h) { h.kind = 7; h.score = 30; }), With([](H& h) { h.kind = 7; h.left = 110; h.score = 60; }),
          With([](H& h) { h.kind = 6; h.left = 112; h.step = 12; h.score = 60; })},
         {1, 2}},
        // 12
        {"heads on one stem, the narrow one goes",
         {With([](H& h) { h.stem[0] = 3; }), With([](H& h) { h.step = 17; h.width = 14; h.left = 103; h.stem[0] = 3; })},
         {0}},
        {"heads on one stem, by stem offset",
         {With([](H& h) { h.offset[0] = 5; }), With([](H& h) { h.step = 17; h.left = 101; h.width = 19; h.offset[0] = 7; })},
         {0}},
        // 13: one pixel of overlap at one step
        {"plain duplicates by score",
         {With([](H& h) { h.score = 40; h.step = 20; }), With([](H& h) { h.left = 119; h.step = 20; h.score = 60; })}, {1}},
        {"plain duplicates by width",
         {With([](H& h) { h.step = 20; h.width = 18; }), With([](H& h) { h.left = 117; h.step = 20; })}, {1}},
        {"different staves stay",
         {With([](H& h) { h.step = 20; }), With([](H& h) { h.left = 119; h.step = 20; h.staff = 1; })}, {0, 1}},
    };
    for (const Case& c : cases) {
        TStaveRecord staves[2];
        for (int32_t i = 0; i < 2; ++i) {
            staves[i].left = 0, staves[i].right = 1000;
            // These rows must agree with Make: the first stave spans 100 to 180, the rows of steps
            // 20 and 12, and the second lies 300 rows lower.
            staves[i].top = int16_t(100 + 300 * i), staves[i].bottom = int16_t(180 + 300 * i);
            staves[i].lineCount = 5;
            staves[i].systemIndex = int16_t(i + 1);
            staves[i].kind = c.staveKind;
        }
        std::vector<TNoteCandidate> v;
        for (size_t i = 0; i < c.heads.size(); ++i)
            v.push_back(Make(c.heads[i], int32_t(i)));
        // The count goes in as the number of heads and comes back as the number left, so the loop
        // below must stop there and not at the vector's size.
        int32_t count = int32_t(v.size());
        CheckNoteCandidates(v.data(), &count, staves, 2, 0);
        std::vector<int32_t> kept;
        for (int32_t i = 0; i < count; ++i)
            kept.push_back(v[size_t(i)].stageLong);
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

}  // namespace
