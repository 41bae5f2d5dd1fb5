/*
 * Drives a scanning run without a scanner: a command sets the run's state, StartScanning opens the
 * dialog, and for each page the test asks for a name, stores the page and reports it done. The
 * hooks that would show dialogs are replaced by lambdas that count calls and give prepared
 * answers. Run state, page store, hooks and log path are globals, so the fixture sets them up
 * before each test and clears the hooks and the path after it.
 */
#include "pages/PageStore.h"
#include "pages/ScanLog.h"
#include "pages/ScanNaming.h"
#include "pages/ScanRun.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

void AddPageNamed(const std::u16string& name)
{
    // The record is reset first because copy() writes no terminator; a longer name is cut to leave
    // the last unit free.
    CPageRecord& r = PageStore.records[PageStore.PageCount++];
    r = CPageRecord{};
    name.copy(r.pageName, PageNameUnits - 1);
}

struct Calls {
    int dialogs = 0, prompts = 0, continued = 0;
    std::vector<int> asked;
    // The last page number the user agrees to scan; the question for the next one is answered with
    // no.
    int finishAfter = 0;
    std::u16string answer;
};
// The hook lambdas capture nothing and reach the running test's counters through this pointer.
Calls* Seen = nullptr;

class ScanRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetPageStore();
        ScanRun = ScanRunState{};
        ScanPageNameStem = ScanDefaultStem;
        Seen = &calls;
        ScanRunCalls.showScanDialog = [] { ++Seen->dialogs; };
        ScanRunCalls.continueReadingRun = [] { ++Seen->continued; };
        ScanRunCalls.askScanNextPage = [](int number) {
            Seen->asked.push_back(number);
            return number < Seen->finishAfter + 1;
        };
        ScanRunCalls.promptPageName = [](const TCHAR*, const TCHAR*) -> const TCHAR* {
            ++Seen->prompts;
            // The pointer stays good only while the test leaves answer unchanged.
            return Seen->answer.c_str();
        };
        log = fs::temp_directory_path() / ("vt_scanrun_" + std::to_string(getpid()) + ".txt");
        fs::remove(log);
        SetScanLogPath(log.string());
        ResetScanLogLevels();
    }
    void TearDown() override
    {
        ScanRunCalls = ScanRunHooks{};
        SetScanLogPath("");
        fs::remove(log);
        ResetPageStore();
        ScanPageNameStem = ScanDefaultStem;
    }
    std::string Log() const
    {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    Calls calls;
    fs::path log;
};

// Only Rescan takes the current page as its target, so 5 replaces 2 there and 2 survives the other
// commands. The odd starting values show what a command really writes.
TEST_F(ScanRunTest, CommandsSetTheScanState)
{
    const struct { ScanCommand command; bool rescan, single; } table[] = {
        {ScanCommand::ScanPages, false, false}, {ScanCommand::ScanOnePage, false, true},
        {ScanCommand::Rescan, true, true}};
    for (const auto& row : table) {
        PageStore.CurrentPageIndex = 5;
        RescanTargetPage = 2;
        ScanRun.nextPageCounter = 7;
        SetScanCommand(row.command);
        EXPECT_EQ(RescanMode, row.rescan);
        EXPECT_EQ(RescanTargetPage, row.rescan ? 5 : 2);
        EXPECT_TRUE(ScanRun.askPageName);
        EXPECT_EQ(ScanRun.singlePage, row.single);
        EXPECT_EQ(ScanRun.nextPageCounter, 0);
    }
    // The last row leaves this global set, and the fixture does not assign it.
    RescanMode = false;
}

TEST_F(ScanRunTest, RunAsksForTheFirstNameOnlyAndFinishEndsIt)
{
    calls.answer = u"Etude: \"op/10\"";
    calls.finishAfter = 3;
    SetScanCommand(ScanCommand::ScanPages);
    StartScanning();
    std::vector<std::u16string> names;
    for (int page = 0; page < 3; ++page) {
        names.push_back(NameScannedPage());
        // The page must be in the store before the next name is made: the numbers 2 and 3 come
        // from the names found there.
        AddPageNamed(names.back());
        AfterScannedPage();
    }
    EXPECT_EQ(calls.prompts, 1);
    EXPECT_EQ(names[0], u"Etude_ _op_10_");
    EXPECT_EQ(names[1], u"Etude_ _op_10_ 2");
    EXPECT_EQ(names[2], u"Etude_ _op_10_ 3");
    // Pages 2 and 3 are agreed to and 4 is declined. That makes three dialogs, the first from
    // StartScanning, and reading continues once, at the end.
    EXPECT_EQ(calls.asked, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(calls.dialogs, 3);
    EXPECT_EQ(calls.continued, 1);
    EXPECT_FALSE(ScanRun.scanAgain);
    EXPECT_EQ(ScanRun.nextPageCounter, -1);
}

TEST_F(ScanRunTest, FullPageListOpensNoDialog)
{
    // Only the count is raised; the records themselves stay empty.
    PageStore.PageCount = MaxPages;
    StartScanning();
    EXPECT_EQ(calls.dialogs, 0);
    EXPECT_EQ(Log(), "\n*** START OF NEW LOG SESSION ***\n"
                     "twainacquire() -> Maximum scanned images stored (4096)\n");
    PageStore.PageCount = 0;
    StartScanning();
    EXPECT_EQ(calls.dialogs, 1);
    // The log still holds the refused start, so the new lines are searched for rather than
    // compared whole.
    EXPECT_NE(Log().find("twainacquire() -> Open dialog box\ntwainacquire() -> Function successful\n"),
              std::string::npos);
}

TEST_F(ScanRunTest, EmptyAnswerTakesTheMessageText)
{
    calls.answer = u"";
    SetScanCommand(ScanCommand::ScanOnePage);
    const std::u16string name = NameScannedPage();
    TCHAR text[256];
    // The expected name is looked up the same way, so the test does not depend on the message's
    // wording.
    getMessage("MGS_1", text, 256);
    EXPECT_EQ(name, std::u16string(text));
    EXPECT_TRUE(ScanRun.askPageName);   // a single page asks again next time
    AfterScannedPage();
    // A single page goes straight on to reading, without the question about a next page.
    EXPECT_EQ(calls.continued, 1);
    EXPECT_TRUE(calls.asked.empty());
}

} // namespace
