// The undo ring: its slot arithmetic over many saves, the first Undo after an edit saving the
// present state, Redo's limits and records, the file names, and the score files read back.
#include "EditorFixture.h"

#include "Clipboard.h"
#include "UndoRing.h"
#include "platform/FileLayer.h"
#include "score/EditRecords.h"
#include "score/OutputWindowState.h"
#include "score/ScoreFile.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace edit_test;

namespace {

class UndoRingTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {14}), Note(0, 4, {16}), Bar(), End()})});
        noteOffset = 2;   // the first note's record, its position byte at +5
    }
    uint8_t& FirstNotePosition() { return StaveStreamTable.data[1][noteOffset + 5]; }
    // An edit as a press makes it: a step saved before the change, the switch cleared after.
    void Edit(uint8_t position)
    {
        SaveUndoStep();
        FirstNotePosition() = position;
        UndoStepSaved = 0;
    }
    std::string FileName(int32_t slot)
    {
        TCHAR path[1024];
        UndoFilePath(path, slot);
        const std::u16string p(path);
        return std::filesystem::path(std::string(p.begin(), p.end())).filename().string();
    }
    int noteOffset = 0;
};

TEST_F(UndoRingTest, SavesFillTheRingAndThenDropTheOldestStep)
{
    struct Case {
        int saves;
        int32_t count, first, current;
    };
    const Case cases[] = {{1, 1, 0, 1}, {2, 2, 0, 2}, {101, 101, 0, 101}, {102, 101, 1, 0}, {103, 101, 2, 1}};
    for (const Case& c : cases) {
        ClearUndoHistory();
        for (int i = 0; i < c.saves; ++i)
            ASSERT_TRUE(SaveUndoStep());
        EXPECT_EQ(UndoCount, c.count) << c.saves << " saves";
        EXPECT_EQ(UndoFirst, c.first) << c.saves << " saves";
        EXPECT_EQ(UndoCurrent, c.current) << c.saves << " saves";
    }
}

TEST_F(UndoRingTest, SlotFilesAreNamedInLowerCaseHexadecimal)
{
    EXPECT_EQ(FileName(0), "Undo0000");
    EXPECT_EQ(FileName(10), "Undo000a");
    EXPECT_EQ(FileName(101), "Undo0065");
}

TEST_F(UndoRingTest, TheFirstUndoSavesThePresentStateAndUndoRedoReadTheFilesBack)
{
    Edit(20);   // step 0: the score before
    Edit(22);   // step 1: the score with 20
    EXPECT_EQ(UndoCount, 2);

    UndoLastEdit();   // saves the present state (22) as step 2 first
    EXPECT_EQ(UndoCount, 3);
    EXPECT_EQ(UndoCurrent, 1);
    EXPECT_EQ(FirstNotePosition(), 20);
    UndoLastEdit();   // no second save
    EXPECT_EQ(UndoCount, 3);
    EXPECT_EQ(UndoCurrent, 0);
    EXPECT_EQ(FirstNotePosition(), 14);
    EXPECT_FALSE(CanUndo());
    UndoLastEdit();
    EXPECT_EQ(beeps, 1);

    RedoEdit();
    EXPECT_EQ(FirstNotePosition(), 20);
    RedoEdit();
    EXPECT_EQ(FirstNotePosition(), 22);
    EXPECT_FALSE(CanRedo());
    RedoEdit();
    EXPECT_EQ(beeps, 2);
    ExpectInStep();
}

TEST_F(UndoRingTest, ASaveAfterUndoCutsTheRedoSteps)
{
    Edit(20);
    Edit(22);
    UndoLastEdit();
    UndoLastEdit();
    Edit(24);   // made on the oldest step
    EXPECT_EQ(UndoCount, 1);
    EXPECT_FALSE(CanRedo());
}

TEST_F(UndoRingTest, RedoIsRefusedPastTheNewestStepAndOntoTheOldest)
{
    struct Case {
        int32_t current, first, count;
        bool canRedo;
    };
    const Case cases[] = {
        {101, 0, 101, false},   // the slot after 101 is 0, the oldest step
        {101, 2, 101, true},    // the slot after 101 is 0, a kept step
        {100, 1, 101, true},  {101, 1, 101, false}, {0, 1, 101, false}, {0, 0, 0, false}, {3, 0, 5, true},
        {4, 0, 5, false},
    };
    for (const Case& c : cases) {
        UndoCurrent = c.current;
        UndoFirst = c.first;
        UndoCount = c.count;
        EXPECT_EQ(CanRedo(), c.canRedo) << c.current << "/" << c.first << "/" << c.count;
    }
}

TEST_F(UndoRingTest, ARedoLandingOnSlotZeroTakesTheRecordOfSlot101)
{
    for (int i = 0; i < 102; ++i) {
        SelectedItemList[0] = int16_t(i);
        SelectedItemCount = 1;
        ASSERT_TRUE(SaveUndoStep());
    }
    ASSERT_EQ(UndoCurrent, 0);
    SelectedItemList[0] = 500;   // the present state, which the Undo saves into slot 0
    UndoStepSaved = 0;
    UndoLastEdit();
    EXPECT_EQ(UndoCurrent, 101);
    EXPECT_EQ(UndoFirst, 2);
    EXPECT_EQ(SelectedItemList[0], 101);
    RedoEdit();
    EXPECT_EQ(UndoCurrent, 0);
    EXPECT_EQ(SelectedItemList[0], 101);
}

TEST_F(UndoRingTest, UndoWhileReadingBeepsAndChangesNothing)
{
    Edit(20);
    ScoreServices services = InstalledScoreServices;
    services.readingInProgress = [] { return true; };
    InstallScoreServices(services);
    UndoLastEdit();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(FirstNotePosition(), 20);
    EXPECT_EQ(UndoCount, 1);
}

TEST_F(UndoRingTest, AFailingWriteIsNotAStep)
{
    ASSERT_TRUE(SaveUndoStep());
    ASSERT_TRUE(SaveUndoStep());
    // A folder where the slot's file goes: the write's rename cannot replace it.
    TCHAR path[1024];
    UndoFilePath(path, UndoCurrent);
    const std::u16string p(path);
    std::filesystem::create_directories(std::string(p.begin(), p.end()) + "/blocker");
    const int32_t current = UndoCurrent, first = UndoFirst, count = UndoCount;
    const auto alertsBefore = alerts.texts.size();
    EXPECT_FALSE(SaveUndoStep());
    EXPECT_EQ(UndoCurrent, current);
    EXPECT_EQ(UndoFirst, first);
    EXPECT_EQ(UndoCount, count);
    EXPECT_GT(alerts.texts.size(), alertsBefore);   // the writer said why
}

TEST_F(UndoRingTest, AScoreThatCannotBeWrittenIsToldOnceNotAtEveryStep)
{
    ASSERT_TRUE(SaveUndoStep());
    // The staff's end item lost in memory: the writer's check refuses the score.
    const auto damage = [] { --StaveStreamTable.lengths[1]; };
    const auto mend = [] { ++StaveStreamTable.lengths[1]; };
    const std::size_t before = alerts.texts.size();
    damage();
    for (int edit = 0; edit < 3; ++edit)
        EXPECT_FALSE(SaveUndoStep()) << "edit " << edit;
    EXPECT_EQ(alerts.texts.size(), before + 1) << "one box for three refused steps";
    // The user's own save still says why it failed.
    const std::string where = (home / "told.opt").string();
    const std::u16string saved(where.begin(), where.end());
    EXPECT_FALSE(WriteScoreFile(saved.c_str(), false, 0, false, true, true));
    EXPECT_EQ(alerts.texts.size(), before + 2);
    // Once a step is written again, a later damage is told again.
    mend();
    ASSERT_TRUE(SaveUndoStep());
    damage();
    EXPECT_FALSE(SaveUndoStep());
    EXPECT_EQ(alerts.texts.size(), before + 3);
    mend();
}

TEST_F(UndoRingTest, ClearingEmptiesTheFolderAndASaveWithoutScoreClears)
{
    ASSERT_TRUE(SaveUndoStep());
    TCHAR path[1024];
    UndoFilePath(path, 0);
    EXPECT_TRUE(File_Exists(path));
    ScorePageCount = 0;
    EXPECT_FALSE(SaveUndoStep());
    EXPECT_EQ(UndoCount, 0);
    EXPECT_EQ(UndoStepSaved, 1);
    EXPECT_FALSE(File_Exists(path));
}

// Steps left in the folder by an earlier session belong to a score that is no longer open: the
// start-up filling of the templates must not leave them for Undo to read back.
TEST_F(UndoRingTest, StartUpTemplatesLeaveNoStepsBehind)
{
    Edit(20);
    Edit(22);
    TCHAR path[1024];
    UndoFilePath(path, 1);
    ASSERT_TRUE(File_Exists(path));
    InitEditTemplates();
    EXPECT_EQ(UndoCount, 0);
    EXPECT_FALSE(CanUndo());
    EXPECT_FALSE(File_Exists(path));
}

} // namespace
