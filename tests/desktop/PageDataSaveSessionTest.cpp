// The program keeps the current page's data in a working copy that every load reads first: an
// edit that saves the page elsewhere leaves that copy behind, and the next load (a forced pointer
// update, another page shown and this one again, the score saved) starts from the page as it was
// before the edit while the streams already hold it.
#include "DesktopTestSupport.h"
#include "OutputViewPresses.h"
#include "ProgramStartTest.h"
#include "desktop/AppDelegate.h"
#include "desktop/MainWindow.h"
#include "editor/KeyboardEditing.h"
#include "pages/OutputPointer.h"
#include "render/LayoutCheck.h"
#include "score/EditRecords.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/ScorePages.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace page_data_save_session {

void Wait(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int32_t FirstNoteOnRow(int32_t row)
{
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        if (r && (r[0] & 7) == 4 && DrawnItemAt(i)->row == row) return i;
    }
    return -1;
}

// What the next load of the current page would start from.
std::string WorkingCopyDifference()
{
    auto stored = std::make_unique<PageData>();
    LoadPageData(false, true, stored.get());
    if (stored->rectangleCount != OutputPageData.rectangleCount)
        return "rectangle count " + std::to_string(stored->rectangleCount) + " against " + std::to_string(OutputPageData.rectangleCount);
    if (std::memcmp(stored->rectangles, OutputPageData.rectangles, sizeof(stored->rectangles[0]) * std::size_t(stored->rectangleCount)) != 0)
        return "rectangles differ";
    if (stored->pageOffsetX != OutputPageData.pageOffsetX || stored->pageOffsetY != OutputPageData.pageOffsetY)
        return "page offset differs";
    return {};
}

class PageDataSaveSession : public ProgramStartTest
{
protected:
    void SetUp() override
    {
        StartProgram("pagedata");
        if (HasFatalFailure())
            return;
        delegate->mainWindow()->resize(1000, 700);
        QCoreApplication::processEvents();
    }
    bool OpenReadPage(const char* image, const std::string& name)
    {
        const fs::path page = fs::path(VT_RESOURCE_DIR) / ".." / "testdata" / "reading" / image;
        if (!fs::exists(page)) return false;
        const fs::path score = home / (name + ".opt");
        const std::string command = std::string(VT_READPAGE) + " '" + page.string() + "' --opt '" + score.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) return false;
        delegate->openFiles({QString::fromStdString(score.string())});
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000 && !(ScorePageCount >= 1 && DrawnItemCount() > 0))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        Wait(300);
        return DrawnItemCount() > 0;
    }
    void EditAndLayOutAgain(const char* edit, uint32_t key);
};

// An edit lays the page out and saves it where the next load reads it: the working copy holds
// the page as the edit left it, and a forced relayout afterwards leaves the staves where they were.
void PageDataSaveSession::EditAndLayOutAgain(const char* edit, uint32_t key)
{
    if (!fs::exists(fs::path(VT_RESOURCE_DIR) / ".." / "testdata" / "reading" / "perc-300.tif")) {
        if (std::getenv("CI")) FAIL() << "the generated test pages are missing";
        GTEST_SKIP() << "the generated test pages are missing (lilypond or ImageMagick not installed)";
    }
    ASSERT_TRUE(OpenReadPage("perc-300.tif", "Read")) << edit;
    const std::vector<int> records = StaffRecordPositions();
    ASSERT_FALSE(records.empty());
    const int32_t note = FirstNoteOnRow(1);
    ASSERT_GE(note, 0) << edit;
    ClickNoteHead(note);
    ASSERT_EQ(EditItemIndex, note) << edit;
    OutputWindowKeyEdit(key);
    Wait(100);
    EXPECT_EQ(WorkingCopyDifference(), "") << edit;
    TrackOutputPointer(true, false);
    Wait(100);
    EXPECT_EQ(StaffRecordPositions(), records) << edit;
    const std::vector<LayoutFault> faults = CheckPageLayout(OutputPageData);
    EXPECT_TRUE(faults.empty()) << edit << ":\n" << DescribeLayoutFaults(faults);
}

TEST_F(PageDataSaveSession, ADeletedNoteIsSavedWhereTheNextLoadReadsIt)
{
    constexpr uint32_t DeleteKey = 127;
    EditAndLayOutAgain("a note deleted", DeleteKey);
}

}   // namespace page_data_save_session
