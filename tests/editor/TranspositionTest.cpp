#include "EditorFixture.h"
#include "editor/Selection.h"
#include "editor/Transposition.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "editor/UndoRing.h"
#include "render/ScoreCoordinates.h"
#include "score/ScorePages.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using namespace edit_test;

namespace {

struct IntervalCase {
    bool down;
    int32_t diatonic, chromatic;
    int32_t step, alteration;
};

TEST(TransposeInterval, OfTheDialogsChoices)
{
    const IntervalCase cases[] = {{false, 4, 1, 4, 0}, {true, 4, 1, -4, 0}, {false, 2, 0, 2, 1},
                                  {true, 2, 0, -2, -1}, {false, 2, 2, 2, -1}, {true, 2, 2, -2, 1}};
    for (const IntervalCase& c : cases) {
        const CInterval i = TransposeInterval(c.down, c.diatonic, c.chromatic);
        EXPECT_EQ(i.Step(), c.step) << c.down << c.diatonic << c.chromatic;
        EXPECT_EQ(i.Alteration(), c.alteration) << c.down << c.diatonic << c.chromatic;
    }
}

class TranspositionTest : public OutputEditingTest {
protected:
    void SetUp() override
    {
        OutputEditingTest::SetUp();
        std::fill_n(StaffLineCount, 68, 5);
    }
    void TearDown() override
    {
        std::fill_n(StaffIsTab, 72, 0);
        OutputEditingTest::TearDown();
    }
};

TEST_F(TranspositionTest, AFailingStaffIsReportedOnceAndTheRunIsOneUndoStep)
{
    const Bytes one = Cat({Clef(1), Note(0, 4, {10}), Bar(), End()});
    SetScore({Cat({End()}), one, one, one});
    SetScoreStream(2, {}); // a staff the transposer cannot start on
    const Bytes empty = Stream(2);
    CaughtAlerts alerts;
    const int before = StepsSaved();
    ASSERT_TRUE(TransposeScore(0, TransposeChoices{1, 1, false, 1}));
    ASSERT_EQ(alerts.texts.size(), 1u);
    EXPECT_EQ(alerts.texts[0], MessageText("ER_transpose"));
    EXPECT_NE(Stream(1), one);
    EXPECT_NE(Stream(3), one);
    EXPECT_EQ(Stream(2), empty);
    EXPECT_EQ(StepsSaved() - before, 1);
    EXPECT_EQ(UndoStepSaved, 0);
    UndoLastEdit();
    EXPECT_EQ(Stream(1), one);
    EXPECT_EQ(Stream(3), one);
}

TEST_F(TranspositionTest, ATabStaffKeepsItsInstrumentTransposition)
{
    // The key signature follows the instrument transposition, which a TAB staff does not have.
    const Bytes keyed = Cat({Clef(1), Key(1), Bar(), End()});
    SetScore({Cat({End()}), keyed, keyed});
    StaffIsTab[2] = 1;
    StaffLineCount[2] = 6;
    CaughtAlerts alerts;
    EXPECT_TRUE(TransposeScore(0, TransposeChoices{1, 1, false, 1}));
    EXPECT_TRUE(alerts.texts.empty());
    EXPECT_EQ(Stream(2), keyed);
    EXPECT_NE(Stream(1), keyed);
}

// A transposed score is unsaved work: quitting or closing it must ask. Before, the transposer wrote
// the staves' items and left the score unmarked, so the program quit without a question.
TEST_F(TranspositionTest, ATransposedScoreIsMarkedChanged)
{
    const Bytes one = Cat({Clef(1), Note(0, 4, {10}), Bar(), End()});
    for (const int32_t item : {0, 1}) {
        SetScore({Cat({End()}), one, one});
        ScoreModified = false;
        ASSERT_TRUE(TransposeScore(item, TransposeChoices{1, 1, false, 1})) << item;
        ASSERT_NE(Stream(1), one) << item;
        EXPECT_TRUE(ScoreModified) << item;
    }
}

// A read page keeps its symbols where they stood on the scan: a key signature that gains signs in
// a transposition would be drawn into what follows it. The first item that follows it on its
// staff's line moves by the room the signs take (7 page units each), the later ones less and
// less, in their order, up to the line's last, which stays at the staff's end; what comes before
// the signature, the other lines and the staves not transposed stay.
std::vector<int32_t> Lefts()
{
    std::vector<int32_t> lefts;
    for (int32_t i = 0; i < OutputPageData.rectangleCount; ++i) {
        EXPECT_EQ(OutputPageData.rectangles[i][1] - OutputPageData.rectangles[i][0], Layout.items[i].right - Layout.items[i].left)
            << "item " << i << " changed its width";
        lefts.push_back(OutputPageData.rectangles[i][0]);
    }
    return lefts;
}

TEST_F(TranspositionTest, WhatFollowsAKeySignatureOnItsLineMovesWithItsWidth)
{
    struct Kept {
        OutputSpacing spacing = OutputScoreSpacing;
        ~Kept() { OutputScoreSpacing = spacing; }
    } kept;
    const struct {
        const char* interval;
        int key;
        TransposeChoices choices;
        int signs;          // gained
        double spacing;     // page units for 100 pixels of the page
        int32_t first;      // how far the item after the signature moves
    } cases[] = {
        // Here a sign takes 2 pixels of the page.
        {"one sharp, a major second up", 1, {1, 1, false, 1}, 2, 350, 4},
        {"one sharp, a major sixth up", 1, {5, 1, false, 1}, 3, 350, 6},
        {"one sharp, a minor second down", 1, {1, 2, true, 1}, 5, 350, 10},
        {"three flats, a major second up", -3, {1, 1, false, 1}, -2, 350, -4},
        // Here 14: the one flat left ends 6 pixels before the time signature, which comes back
        // no further.
        {"three flats where the scan left them less room", -3, {1, 1, false, 1}, -2, 50, -6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        OutputScoreSpacing.horizontal = c.spacing;
        const Bytes bars = Cat({Note(0, 4, {10}), Bar(), Note(0, 4, {12}), Bar(), Note(0, 4, {11}), Bar()});
        const Bytes staff = Cat({Clef(1), Key(c.key), Time(4, 2), bars, Sys(), Clef(1), Note(0, 4, {10}), Key(c.key), bars, End()});
        SetScore({Cat({End()}), staff, staff});
        const std::vector<int32_t> read = Lefts();
        ASSERT_TRUE(TransposeScore(1, c.choices));
        const std::vector<int32_t> now = Lefts();
        ASSERT_EQ(now.size(), read.size());
        // Staff 1's lines are rows 0 and 2; staff 2's, not transposed, rows 1 and 3.
        for (const int32_t row : {0, 1, 2, 3}) {
            SCOPED_TRACE(row);
            std::vector<int32_t> line;
            int32_t key = -1;
            for (int32_t i = 0; i < DrawnItemCount(); ++i)
                if (DrawnItemAt(i)->row == row) {
                    if (StreamItemClassOf(DrawnItemRecord(i)[0]) == ItemClassKeySignature)
                        key = i;
                    line.push_back(i);
                }
            ASSERT_GE(key, 0);
            ASSERT_EQ(DrawnItemAt(key)->staff == 1 ? ((DrawnItemRecord(key)[0] >> 4) & 7) - std::abs(c.key) : 0,
                      DrawnItemAt(key)->staff == 1 ? c.signs : 0);
            int32_t previousShift = c.first;
            for (std::size_t n = 0; n < line.size(); ++n) {
                const int32_t i = line[n];
                const int32_t shift = now[std::size_t(i)] - read[std::size_t(i)];
                if (DrawnItemAt(i)->staff != 1 || i <= key || n + 1 == line.size()) {
                    EXPECT_EQ(shift, 0) << "item " << i;
                    continue;
                }
                if (i == key + 1) {
                    EXPECT_EQ(shift, c.first) << "the item right after the signature";
                }
                EXPECT_LE(std::abs(shift), std::abs(previousShift)) << "item " << i;
                EXPECT_GT(now[std::size_t(i)], now[std::size_t(line[n - 1])]) << "item " << i << " passed the one before";
                previousShift = shift;
            }
        }
    }
}

TEST_F(TranspositionTest, AStaveBeyondTheScoreBeeps)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()})});
    EXPECT_FALSE(TransposeScore(3, TransposeChoices{}));
    EXPECT_EQ(beeps, 1);
}

} // namespace
