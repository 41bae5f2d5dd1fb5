// Notes > Rescore on a small score the program opened, with unsaved changes, so that the rescore
// asks before the score is laid out again. Answered No, the new score is shown in the output window
// (emptying the score had closed the window and the rescored score stood in memory unseen).
// Cancelled, the score stays as it was and the dialog stays open (the voice filter went on over
// the old score and the dialog closed as if it had been rescored). The new score is shown from its
// first page (and its Undo counts the old score's pages), each stave keeps its name, and the page
// it was read from stays a read page, listed under the score's name (below any page not yet
// read), of the old score again after an Undo; no scanned page stays current.
#include "ProgramStartTest.h"

#include "app/MenuCommands.h"
#include "desktop/OutputWindowController.h"
#include "editor/RescoreDialog.h"
#include "editor/UndoRing.h"
#include "pages/PageManagerLayout.h"
#include "pages/PageManagerModel.h"
#include "platform/AlertBox.h"
#include "platform/WindowHandles.h"
#include "score/ScoreFile.h"
#include "score/StaveStreams.h"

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

TEST_F(RescoreCommand, EachStaveKeepsItsNameInItsNewPlace)
{
    RebuildRescoreRows();
    ASSERT_GE(RescoreRowCount, 3);
    std::swap(RescoreRows[0], RescoreRows[RescoreRowCount - 1]);
    std::vector<std::u16string> wanted;
    for (int r = 0; r < RescoreRowCount; ++r)
        wanted.emplace_back(OutputPageData.staffNames[RescoreRows[r].stave]);
    ASSERT_EQ(wanted.front(), u"Clarinet");
    ScoreModified = true;
    RescoreQuestion question;
    ASSERT_TRUE(RescoreHooks().rescore(RescoreRows, RescoreRowCount, 8.27f, 11.69f, true));
    RunQueuedEvents();
    std::vector<std::u16string> names;
    for (int s = 1; s <= RescoreRowCount; ++s)
        names.emplace_back(OutputPageData.staffNames[s]);
    EXPECT_TRUE(names == wanted) << "the rescored staves lost their names";
}

// A page too small for one system of the score: every layout try fails, the layout says so and
// puts the score saved before the rescore back. The voice filter went on over that score, taking
// the voices left out of it, and the dialog closed as if the score had been rescored.
TEST_F(RescoreCommand, ALayoutThatFailsLeavesTheScoreAsItWas)
{
    RebuildRescoreRows();
    const auto before = ScoreStreams();
    ScoreModified = true;
    RescoreQuestion question;
    EXPECT_FALSE(RescoreHooks().rescore(RescoreRows, RescoreRowCount, 1.0f, 1.0f, true));
    RunQueuedEvents();
    EXPECT_GE(question.asked, 1);   // the question, then the layout's message
    EXPECT_TRUE(ScoreStreams() == before);
}

// The only stave chosen holds nothing but the end of its page (a slot the trio leaves unused,
// its systems taken out): the tracks hold nothing to lay out. The layout found that only after
// the score had been emptied, and the score was gone.
TEST_F(RescoreCommand, NothingToLayOutLeavesTheScoreAsItWas)
{
    RebuildRescoreRows();
    ASSERT_GE(RescoreRowCount, 1);
    const int empty = UsedStreamSlots - 1;
    ASSERT_LT(RescoreRowCount, empty);
    ASSERT_GE(StaveStreamTable.lengths[empty], 2);
    StaveStreamTable.data[empty][0] = 0x88;
    StaveStreamTable.data[empty][1] = 0x90;
    StaveStreamTable.lengths[empty] = 2;
    for (int r = 0; r < RescoreRowCount; ++r) RescoreRows[r].chosenVoices = 0;
    RescoreRows[0].stave = empty;
    RescoreRows[0].chosenVoices = 1;
    const auto before = ScoreStreams();
    const int32_t pages = ScorePageCount;
    ScoreModified = true;
    RescoreQuestion question;
    EXPECT_FALSE(RescoreHooks().rescore(RescoreRows, RescoreRowCount, 8.27f, 11.69f, true));
    RunQueuedEvents();
    EXPECT_EQ(question.asked, 1) << "the user was not told why nothing was laid out";
    EXPECT_EQ(ScorePageCount, pages);
    EXPECT_TRUE(ScoreStreams() == before);
    EXPECT_TRUE(ScoreModified);
}

// A one-line stave and a tablature stave keep their kind in the rescored score, each in its new
// place; every rescored stave had five lines.
TEST_F(RescoreCommand, EachStaveKeepsItsLinesAndTablatureMark)
{
    RebuildRescoreRows();
    ASSERT_GE(RescoreRowCount, 3);
    StaffLineCount[RescoreRows[0].stave] = 1;
    StaffIsTab[RescoreRows[1].stave] = 1;
    StaffLineCount[RescoreRows[1].stave] = 6;
    std::swap(RescoreRows[0], RescoreRows[2]);
    ScoreModified = true;
    RescoreQuestion question;
    ASSERT_TRUE(RescoreHooks().rescore(RescoreRows, RescoreRowCount, 8.27f, 11.69f, true));
    RunQueuedEvents();
    struct Want {
        int stave, lines, tab;
    } const wanted[] = {{1, 5, 0}, {2, 6, 1}, {3, 1, 0}};
    for (const Want& w : wanted) {
        SCOPED_TRACE(w.stave);
        EXPECT_EQ(StaffLineCount[w.stave], w.lines);
        EXPECT_EQ(StaffIsTab[w.stave], w.tab);
    }
}

// The page the score was read from: an entry of the page list named after the score, which has
// no file yet, as a Read leaves it. Answers the entry's page id.
uint16_t ReadPageEntry()
{
    constexpr int32_t key = 0x51e0;
    ScorePageTable[0].key = key;
    CurrentDocumentPath.clear();
    CPageRecord& r = PageStore.records[PageStore.PageCount++];
    r = CPageRecord{};
    r.pageId = 0x51;
    std::copy_n(u"trio page", 9, r.pageName);
    r.readState = 3;
    r.pageKey = key;
    r.scorePageNumber = 1;
    std::copy(OutputDocumentName.begin(), OutputDocumentName.end(), r.scorePath);
    return r.pageId;
}

int32_t EntryOf(uint16_t pageId)
{
    for (int32_t i = 0; i < PageStore.PageCount; ++i)
        if (PageStore.records[i].pageId == pageId)
            return i;
    return -1;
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

// Below a page not yet read (an earlier copy of the same scan, say) the rescored score's group
// keeps its header in the scores pane: folded, with no page of its pages in a score, it had no
// room and the scores pane looked empty.
TEST_F(RescoreCommand, TheRescoredScoresGroupIsListedBelowPagesNotYetRead)
{
    CPageRecord& unread = PageStore.records[PageStore.PageCount++];
    unread = CPageRecord{};
    unread.pageId = 0x50;
    std::copy_n(u"trio page", 9, unread.pageName);
    unread.pageKey = 0x50e0;
    const uint16_t page = ReadPageEntry();
    RebuildRescoreRows();
    ScoreModified = true;
    RescoreQuestion question;
    ASSERT_TRUE(RescoreHooks().rescore(RescoreRows, RescoreRowCount, 8.27f, 11.69f, true));
    RunQueuedEvents();
    const int32_t i = EntryOf(page);
    ASSERT_GE(i, 1);
    ASSERT_TRUE(IsEntryRead(i));
    EXPECT_GE(GetEntryRect(i, false).top - kGroupHeaderHeight, 20) << "the group's header lies under the pane's heading";
    ResetPageStore();
}

TEST_F(RescoreCommand, ThePageReadStaysReadThroughTheRescoreAndItsUndo)
{
    const uint16_t page = ReadPageEntry();
    // The page read is the current scanned page, as after its Read; the rescored score is read
    // from no scan, and no page of the list is current after it.
    PageStore.CurrentPageIndex = EntryOf(page);
    RebuildRescoreRows();
    ScoreModified = true;
    RescoreQuestion question;
    ASSERT_TRUE(RescoreHooks().rescore(RescoreRows, RescoreRowCount, 8.27f, 11.69f, true));
    RunQueuedEvents();
    EXPECT_EQ(PageStore.CurrentPageIndex, -1);
    const auto expectRead = [page](bool inScore) {
        const int32_t i = EntryOf(page);
        ASSERT_GE(i, 0);
        const CPageRecord& r = PageStore.records[i];
        EXPECT_GE(r.readState, 2) << "listed among the pages not yet read";
        EXPECT_GE(i, FirstReadEntryIndex());
        EXPECT_EQ(std::u16string(r.scorePath), OutputDocumentName);
        EXPECT_EQ(IsPageInScore(i), inScore);
        if (inScore) {
            EXPECT_FALSE(r.flags & kPageCollapsed) << "the open score's group is shown folded";
        }
    };
    // Opened from the list, the entry asks nothing and leaves the score as it is: the score it was
    // read into has no file to open (emptying the rescored score for one lost it).
    const auto expectOpenedSafely = [page] {
        const int32_t pages = ScorePageCount;
        RescoreQuestion asked;
        OpenEntryScore(EntryOf(page), true);
        RunQueuedEvents();
        EXPECT_EQ(asked.asked, 0);
        EXPECT_EQ(ScorePageCount, pages);
    };
    {
        SCOPED_TRACE("rescored");
        expectRead(false);
        expectOpenedSafely();
    }
    ASSERT_TRUE(CanUndo());
    UndoLastEdit();
    RunQueuedEvents();
    {
        SCOPED_TRACE("undone");
        expectRead(true);
        // The entry is the score's page 1 again: opened from the list it turns to it (it knew no
        // page until the score was saved, and a double-click turned to none).
        EXPECT_EQ(PageStore.records[EntryOf(page)].scorePageNumber, 1);
        expectOpenedSafely();
    }
    ResetPageStore();
}

} // namespace
