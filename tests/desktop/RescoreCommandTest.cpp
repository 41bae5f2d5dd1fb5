// Notes > Rescore on a small score the program opened, with unsaved changes, so that the rescore
// asks before the score is laid out again. Answered No, the new score is shown in the output window
// (emptying the score had closed the window and the rescored score stood in memory unseen).
// Cancelled, the score stays as it was and the dialog stays open (the voice filter went on over
// the old score and the dialog closed as if it had been rescored). The new score is shown from its
// first page (and its Undo counts the old score's pages).
#include "ProgramStartTest.h"

#include "app/MenuCommands.h"
#include "desktop/OutputWindowController.h"
#include "editor/RescoreDialog.h"
#include "editor/UndoRing.h"
#include "platform/AlertBox.h"
#include "platform/WindowHandles.h"

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct RescoreQuestion : AlertBoxImplementation {
    RescoreQuestion() { previous = InstallAlertBox(this); }
    ~RescoreQuestion() override { InstallAlertBox(previous); }
    int RunAlertBox(const TCHAR*, const TCHAR*, int, const TCHAR*, const TCHAR*) override
    {
        ++asked;
        return answer;
    }
    int asked = 0, answer = AlertAnswerNo;
    AlertBoxImplementation* previous = nullptr;
};

std::vector<std::vector<uint8_t>> ScoreStreams()
{
    std::vector<std::vector<uint8_t>> streams;
    for (int s = 0; s < UsedStreamSlots; ++s) {
        const uint8_t* d = StaveStreamTable.data[s];
        streams.emplace_back(d, d + (d ? StaveStreamTable.lengths[s] : 0));
    }
    return streams;
}

class RescoreCommand : public ProgramStartTest
{
protected:
    void SetUp() override
    {
        StartProgram("rescore-command");
        const fs::path score = home / "Trio.opt";
        fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "trio.opt", score, fs::copy_options::overwrite_existing);
        delegate->openFiles({QString::fromStdString(score.string())});
        ASSERT_TRUE(RunEventsUntil([] { return ScorePageCount >= 1 && MainWindowIsVisible(OutputWindow); }, 10000));
    }
};

TEST_F(RescoreCommand, TheRescoredScoreIsShownAndACancelledQuestionLeavesTheScore)
{
    struct Case {
        const char* what;
        int answer;
        bool done;
    } const cases[] = {
        {"cancelled", AlertAnswerCancel, false},
        {"answered no", AlertAnswerNo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(MainWindowIsVisible(OutputWindow));
        RebuildRescoreRows();
        ASSERT_GE(RescoreRowCount, 2);
        // The last stave moved to the top, and of a stave with more than one voice its first left out.
        std::swap(RescoreRows[0], RescoreRows[RescoreRowCount - 1]);
        for (int r = 0; r < RescoreRowCount; ++r)
            if (RescoreRows[r].availableVoices & ~1)
                RescoreRows[r].chosenVoices = RescoreRows[r].availableVoices & ~1;
        const auto before = ScoreStreams();
        ScoreModified = true;
        RescoreQuestion question;
        question.answer = c.answer;
        ASSERT_TRUE(RescoreHooks().rescore);
        const bool done = RescoreHooks().rescore(RescoreRows, RescoreRowCount, 8.27f, 11.69f, true);
        RunQueuedEvents();
        EXPECT_EQ(question.asked, 1);
        EXPECT_EQ(done, c.done);
        EXPECT_TRUE(MainWindowIsVisible(OutputWindow));
        EXPECT_GE(ScorePageCount, 1);
        if (!c.done) {
            EXPECT_TRUE(ScoreStreams() == before);
            EXPECT_TRUE(ScoreModified);
        }
    }
}

TEST_F(RescoreCommand, TheRescoredScoreIsShownFromItsFirstPage)
{
    const int32_t pagesBefore = ScorePageCount;
    RebuildRescoreRows();
    ScoreModified = true;
    RescoreQuestion question;
    // On the smallest paper the trio takes more than one page.
    ASSERT_TRUE(RescoreHooks().rescore(RescoreRows, RescoreRowCount, 5.0f, 7.0f, true));
    RunQueuedEvents();
    ASSERT_GE(ScorePageCount, 2);
    EXPECT_EQ(CurrentScorePage, 1);
    OutputWindowController* window = OutputWindowController::current();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->currentPage()->text().toStdString(), "1");
    // What is shown is page 1 as a turn to it loads it, not the last page's data under its number.
    const auto staves = [] {
        std::vector<std::vector<int>> boxes;
        for (int32_t s = 0; s < OutputPageData.staffTableCount && s < PageStaffEntries; ++s) {
            const StaffEntry& e = OutputPageData.staves[s];
            boxes.push_back({e.left, e.top, e.right, e.bottom});
        }
        return boxes;
    };
    const auto shown = staves();
    ShowPage(2, false, false, false);
    ShowPage(1, false, false, false);
    EXPECT_TRUE(staves() == shown);
    // Undone on page 1, the old score's page count is shown, not the rescored score's.
    UndoLastEdit();
    RunQueuedEvents();
    ASSERT_EQ(ScorePageCount, pagesBefore);
    EXPECT_EQ(window->numberPages()->text().toStdString(), std::to_string(pagesBefore));
}

} // namespace
