// The steps the score pages and the score file ask of the subsystems above them: the page-number
// field and a pending backup on a page turn, page metrics after a load, the low-disc warning,
// handwritten pages, staff lines along traced shapes, the page list on deletes, and the working
// copy of a score once it is saved elsewhere.
#include "ScoreFileSupport.h"

#include "score/OutputWindowState.h"
#include "score/PageDataFile.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <filesystem>
#include <string>

namespace {

struct Record {
    std::string calls;
    int32_t backupPage = 0;
    int32_t pageListIndex = -1;
    uint32_t flags[3] = {0, 0x8000, 0x7FFF};
    std::u16string scorePath;
    int64_t freeBytes = 1 << 30;
    bool layoutFlags = false;
    int32_t keptIndex = 0;
} rec;

class ScorePageStepsTest : public ScoreLibraryTest {
protected:
    void SetUp() override
    {
        ScoreLibraryTest::SetUp();
        rec = Record{};
        ScoreServices s = InstalledScoreServices;
        s.updateOutputPageNumber = [] { rec.calls += "number " + std::to_string(CurrentScorePage) + ";"; };
        s.autoSavePending = [] { return true; };
        s.autoSaveScore = [](bool, bool) { rec.backupPage = CurrentScorePage; };
        s.computePageStaffMetrics = [](PageData*) { rec.calls += "staff metrics;"; };
        s.computeOutputPageMetrics = [](bool, bool) { rec.calls += "view metrics;"; };
        s.requestDeferredOutputRefresh = [] { rec.calls += "deferred;"; };
        s.freeDiskSpace = [] { return rec.freeBytes; };
        s.currentPageListIndex = [] { return rec.pageListIndex; };
        s.pageListEntryFlags = [](int32_t index, uint32_t* flags) {
            if (index < 0 || index > 2)
                return false;
            *flags = rec.flags[index];
            return true;
        };
        s.staffLayoutFlagsSet = [] { return rec.layoutFlags; };
        s.buildStaffLineShapes = [](const StaffEntry&, int staff, PageData* page) {
            rec.calls += "trace;";
            page->shapesValid[staff] = 1;
            page->lineShapes[staff][2][1023] = 55;
        };
        s.pageListScorePath = [](int32_t, TCHAR* out, int32_t capacity) {
            const std::size_t n = std::min<std::size_t>(rec.scorePath.size(), std::size_t(capacity - 1));
            rec.scorePath.copy(out, n);
            out[n] = 0;
            return true;
        };
        s.unlinkPageListEntry = [](int32_t key) {
            rec.calls += "unlink " + std::to_string(key) + ";";
            return true;
        };
        s.sortPageEntries = [](int32_t* keep) {
            rec.calls += "sort;";
            if (keep)
                *keep = rec.keptIndex;
        };
        InstallScoreServices(s);
    }
};

} // namespace

TEST_F(ScorePageStepsTest, APageTurnShowsTheNumberWritesThePendingBackupAndMeasuresThePage)
{
    BuildScore();
    rec.calls.clear();
    ASSERT_TRUE(ShowPage(2, true, false, false));
    EXPECT_EQ(rec.backupPage, 1);   // the backup is of the page being left
    EXPECT_EQ(CurrentScorePage, 2);
    EXPECT_EQ(rec.calls.rfind("number 2;", 0), 0u);
    EXPECT_NE(rec.calls.find("view metrics;"), std::string::npos);
    rec.calls.clear();
    ASSERT_TRUE(ShowPage(1, false, false, false));   // page 1 has a data file: its staves count
    EXPECT_NE(rec.calls.find("staff metrics;"), std::string::npos);
    rec.calls.clear();
    ASSERT_TRUE(ShowPage(3, false, false, true));
    EXPECT_EQ(rec.calls, "deferred;");
    EXPECT_EQ(CurrentScorePage, 3);
}

TEST_F(ScorePageStepsTest, APageTurnPutsTheCaretAtTheStartOfTheNewPagesFirstStaff)
{
    struct Case {
        const char* what;
        int32_t page;
        bool defer;
    } cases[] = {{"a page turn", 2, false}, {"a quick page turn", 3, true}};
    BuildScore();
    for (const Case& c : cases) {
        // The caret put on the second row of the page being left.
        OutputCaret.viewLeft = OutputCaret.viewRight = 240;
        OutputCaret.pageX = 180;
        OutputCaret.pageY = 300;
        OutputCaret.row = 1;
        ASSERT_TRUE(ShowPage(c.page, false, false, c.defer)) << c.what;
        EXPECT_EQ(OutputCaret.row, -1) << c.what;   // not put anywhere on the new page yet
        EXPECT_EQ(OutputCaret.pageX, 0) << c.what;
        EXPECT_EQ(OutputCaret.viewLeft, 0) << c.what;
    }
    OutputCaret = OutputCaretRecord{};
}

TEST_F(ScorePageStepsTest, LittleDiscSpaceWarnsAndTheDataIsWrittenAllTheSame)
{
    BuildScore();
    const std::u16string data = Path("TDir0000/Data0003");
    std::filesystem::remove(std::filesystem::path(std::string(data.begin(), data.end())));
    struct Case {
        int64_t free;
        std::size_t warnings;
    } cases[] = {{LowDiscSpaceBytes, 1}, {LowDiscSpaceBytes + 1, 0}, {-1, 0}, {0, 1}};
    for (const Case& c : cases) {
        rec.freeBytes = c.free;
        alerts.texts.clear();
        OutputPageData.rectangleCount = 2;
        EXPECT_TRUE(SavePageData(false, true, nullptr)) << c.free;
        EXPECT_EQ(alerts.texts.size(), c.warnings) << c.free;
        EXPECT_FALSE(ReadBytes(data).empty()) << c.free;
    }
}

// The page folder of the score library ("Dir" or, for the working copy, "TDir") is made when it
// is not there yet: a score opened before any page of it was saved has neither.
TEST_F(ScorePageStepsTest, APagesDataIsWrittenIntoAFolderNotMadeYet)
{
    BuildScore();
    for (const bool temporary : {false, true}) {
        SCOPED_TRACE(temporary);
        const std::u16string folder = Path(temporary ? "TDir0000" : "Dir0000");
        const std::filesystem::path posix(std::string(folder.begin(), folder.end()));
        std::filesystem::remove_all(posix);
        alerts.texts.clear();
        OutputPageData.rectangleCount = 2;
        EXPECT_TRUE(SavePageData(false, temporary, nullptr));
        EXPECT_TRUE(alerts.texts.empty()) << std::string(alerts.texts.front().begin(), alerts.texts.front().end());
        EXPECT_FALSE(ReadBytes(folder + u"/Data0003").empty());
    }
}

TEST_F(ScorePageStepsTest, HandwrittenPagesAreThoseWithTheTopFlag)
{
    EXPECT_FALSE(IsHandwrittenPage(0));
    EXPECT_TRUE(IsHandwrittenPage(1));
    EXPECT_FALSE(IsHandwrittenPage(2));
    EXPECT_FALSE(IsHandwrittenPage(-1));
    EXPECT_FALSE(IsHandwrittenPage(3));
    rec.pageListIndex = 1;
    EXPECT_TRUE(IsCurrentPageHandwritten());
    rec.pageListIndex = -1;
    EXPECT_FALSE(IsCurrentPageHandwritten());
}

TEST_F(ScorePageStepsTest, StaffLinesFollowTracedShapesTracedFirstWhenMissing)
{
    StaffEntry e{};
    e.left = 0, e.right = 1024, e.top = 100, e.bottom = 180, e.lineCount = 4;
    OutputPageData.shapesValid[0] = 0;
    // No page of the page list is current and nothing is read: evenly spaced.
    EXPECT_EQ(StaffLineYAt(e, 0, 2, 1023), 140);
    EXPECT_EQ(rec.calls, "");
    // With a page-list page the shapes are traced first, then used.
    rec.pageListIndex = 0;
    EXPECT_EQ(StaffLineYAt(e, 0, 2, 1023), 155);
    EXPECT_EQ(rec.calls, "trace;");
    EXPECT_EQ(StaffTopYAt(e, 0, 0), 100);
    EXPECT_EQ(rec.calls, "trace;");   // traced once
    // The reading code's layout flags ask for even spacing whatever the shapes.
    rec.layoutFlags = true;
    EXPECT_EQ(StaffLineYAt(e, 0, 2, 1023), 140);
}

TEST_F(ScorePageStepsTest, DeletingAPageUnlinksItsScannedPageAndSortsThePageList)
{
    BuildScore();
    ASSERT_TRUE(ShowPage(2, false, false, false));
    alerts.answer = AlertAnswerYes;
    rec.calls.clear();
    rec.keptIndex = 4;
    int32_t index = 9;
    ScoreModified = false;
    DeletePage(false, &index);
    EXPECT_EQ(ScorePageCount, 2);
    EXPECT_TRUE(ScoreModified);   // quitting now asks about the deleted page
    EXPECT_NE(rec.calls.find("unlink 1001;"), std::string::npos);
    EXPECT_NE(rec.calls.find("sort;"), std::string::npos);
    EXPECT_EQ(index, 4);
    EXPECT_TRUE(CurrentPageHasScan);
}

// The undo steps are whole scores: undone after a delete, a step gave the page back to the score
// while its scanned page, unlinked, stood among the pages not yet read (reading it again put it in
// twice). A page that goes empties the history; a delete refused leaves it.
TEST_F(ScorePageStepsTest, DeletingAPageEmptiesTheUndoHistory)
{
    struct Case {
        const char* name;
        bool silent;
        int answer;
        int32_t pagesAfter;
        bool cleared;
    } cases[] = {
        {"deleted", false, AlertAnswerYes, 2, true},
        {"the question answered no", false, AlertAnswerNo, 3, false},
        {"deleted for a page read in its place", true, AlertAnswerNo, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildScore();
        ASSERT_TRUE(ShowPage(2, false, false, false));
        ScoreServices s = InstalledScoreServices;
        s.clearUndoHistory = [] { rec.calls += "clear undo;"; };
        InstallScoreServices(s);
        alerts.answer = c.answer;
        rec.calls.clear();
        DeletePage(c.silent, nullptr);
        EXPECT_EQ(ScorePageCount, c.pagesAfter);
        EXPECT_EQ(rec.calls.find("clear undo;") != std::string::npos, c.cleared);
    }
}

TEST_F(ScorePageStepsTest, SavingElsewhereDeletesTheWorkingCopy)
{
    BuildScore();
    std::filesystem::create_directories(library + "/Working Documents");
    const std::u16string working = Path("Working Documents/Quartet.opt");
    rec.pageListIndex = 0;
    struct Case {
        std::u16string scorePath, target;
        bool workingCopyStays;
    } cases[] = {
        {working, Path("Saved.opt"), false},
        {working, Path("Working Documents/Again.opt"), true},   // saved inside: still a working copy
        {working, working, true},                               // saved over itself
        {Path("Working Documents/../Quartet.opt"), Path("Saved.opt"), true},   // not inside after all
    };
    for (const Case& c : cases) {
        WriteBytes(working, {1, 2, 3});
        rec.scorePath = c.scorePath;
        ASSERT_TRUE(WriteScoreFile(c.target.c_str(), false, 0, false, false, false));
        EXPECT_EQ(std::filesystem::exists(std::string(working.begin(), working.end())), c.workingCopyStays)
            << std::string(c.target.begin(), c.target.end());
    }
    // Backups and undo steps never touch it.
    WriteBytes(working, {1, 2, 3});
    rec.scorePath = working;
    ASSERT_TRUE(WriteScoreFile(Path("_BackupFile_").c_str(), true, 0, true, false, false));
    EXPECT_TRUE(std::filesystem::exists(std::string(working.begin(), working.end())));
}
