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
// a transposition would be drawn into what follows it. What follows it on its staff's line moves
// by the room the signs take (7 page units each, here 14 pixels of the page); what comes before
// it, the other lines and the staves not transposed stay.
std::vector<std::array<int32_t, 2>> Places()
{
    std::vector<std::array<int32_t, 2>> places;
    for (int32_t i = 0; i < OutputPageData.rectangleCount; ++i)
        places.push_back({OutputPageData.rectangles[i][0], OutputPageData.rectangles[i][1]});
    return places;
}

TEST_F(TranspositionTest, WhatFollowsAKeySignatureOnItsLineMovesWithItsWidth)
{
    struct Kept {
        OutputSpacing spacing = OutputScoreSpacing;
        ~Kept() { OutputScoreSpacing = spacing; }
    } kept;
    OutputScoreSpacing.horizontal = 50;
    const struct {
        const char* interval;
        int key;
        TransposeChoices choices;
        int signs;   // gained
    } cases[] = {
        {"one sharp, a major second up", 1, {1, 1, false, 1}, 2},
        {"one sharp, a major sixth up", 1, {5, 1, false, 1}, 3},
        {"one sharp, a minor second down", 1, {1, 2, true, 1}, 5},
        {"three flats, a major second up", -3, {1, 1, false, 1}, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        const Bytes line = Cat({Clef(1), Key(c.key), Time(4, 2), Note(0, 4, {10}), Bar(), Note(0, 4, {12}), Bar()});
        const Bytes staff = Cat({line, Sys(), Clef(1), Note(0, 4, {10}), Key(c.key), Note(0, 4, {11}), Bar(), End()});
        SetScore({Cat({End()}), staff, staff});
        const std::vector<std::array<int32_t, 2>> read = Places();
        ASSERT_TRUE(TransposeScore(1, c.choices));
        const std::vector<std::array<int32_t, 2>> now = Places();
        ASSERT_EQ(now.size(), read.size());
        const int32_t moved = 14 * c.signs;
        int32_t keyRow = -2;
        for (int32_t i = 0; i < DrawnItemCount(); ++i) {
            const DrawnItemEntry* e = DrawnItemAt(i);
            const uint8_t* r = DrawnItemRecord(i);
            const bool follows = e->staff == 1 && e->row == keyRow;
            if (e->staff == 1 && StreamItemClassOf(r[0]) == ItemClassKeySignature) {
                ASSERT_EQ(((r[0] >> 4) & 7) - std::abs(c.key), c.signs);
                keyRow = e->row;
            }
            EXPECT_EQ(now[std::size_t(i)][0] - read[std::size_t(i)][0], follows ? moved : 0) << "item " << i;
            EXPECT_EQ(now[std::size_t(i)][1] - read[std::size_t(i)][1], follows ? moved : 0) << "item " << i;
        }
        EXPECT_NE(keyRow, -2);
    }
}

TEST_F(TranspositionTest, AStaveBeyondTheScoreBeeps)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()})});
    EXPECT_FALSE(TransposeScore(3, TransposeChoices{}));
    EXPECT_EQ(beeps, 1);
}

} // namespace
