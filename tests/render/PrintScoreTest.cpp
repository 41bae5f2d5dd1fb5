#include "RecordingAlertBox.h"
#include "render/PrintScore.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "platform/Messages.h"
#include "platform/PrintManager.h"
#include "platform/ShellBridges.h"
#include "platform/WindowHandles.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
std::vector<int> percents;
std::string pdfPath;
std::uint32_t chosenFirst = 1, chosenLast = 0xFFFFFFFFu;
bool panelAnswer = true;

bool TestPanel(PrintSession* session, int)
{
    PrintSession_SetOutputFile(session, pdfPath);
    if (chosenLast != 0xFFFFFFFFu) PrintSession_SetPageRange(session, chosenFirst, chosenLast);
    return panelAnswer;
}

int PdfPages(const std::string& path)
{
    const std::string command = "pdfinfo '" + path + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char line[256];
    int pages = -1;
    while (fgets(line, sizeof line, p))
        if (std::sscanf(line, "Pages: %d", &pages) == 1) break;
    pclose(p);
    return pages;
}

class Printing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScoreView();
        ResetScoreZoom();
        ResetScorePrimitives();
        ResetPrinting();
        ResetWindowHandles();
        percents.clear();
        panelAnswer = true;
        chosenFirst = 1;
        chosenLast = 0xFFFFFFFFu;
        pdfPath = (std::filesystem::temp_directory_path() / ("vt-print-" + std::to_string(getpid()) + ".pdf")).string();
        std::filesystem::remove(pdfPath);
        InstallPrintPanel(TestPanel);
        ProgressHooks hooks;
        hooks.percent = [](std::int32_t p) { percents.push_back(p); };
        InstallProgressHooks(hooks);
        OutputPageData.pageWidth = 595;
        OutputPageData.pageHeight = 842;
    }
    void TearDown() override
    {
        InstallPrintPanel(nullptr);
        InstallProgressHooks({});
        ResetPrinting();
        ResetScoreView();
        ResetScoreZoom();
        ScorePageCount = 0;
        CurrentScorePage = 0;
        OutputPageData.pageWidth = OutputPageData.pageHeight = 0;
        std::filesystem::remove(pdfPath);
    }
};
}

TEST_F(Printing, ThreePagesGiveAThreePagePdfAndTheViewComesBack)
{
    ScorePageCount = 3;
    CurrentScorePage = 2;
    OutputZoom = 1.5;
    ASSERT_TRUE(PrintScore());
    EXPECT_EQ(PdfPages(pdfPath), 3);
    EXPECT_EQ(percents, (std::vector<int>{33, 66, 100}));
    EXPECT_EQ(CurrentScorePage, 2);
    EXPECT_DOUBLE_EQ(OutputZoom, 1.5);
    EXPECT_FALSE(PrintPass);
}

TEST_F(Printing, ChosenRangesAreLimitedToTheScore)
{
    struct Case { std::uint32_t first, last; int pages, count; };
    for (const Case& c : {Case{0, 0, 1, 5}, Case{3, 99, 3, 5}, Case{7, 9, 1, 5}}) {
        ScorePageCount = c.count;
        CurrentScorePage = 1;
        chosenFirst = c.first;
        chosenLast = c.last;
        ASSERT_TRUE(PrintScore());
        EXPECT_EQ(PdfPages(pdfPath), c.pages) << c.first << ".." << c.last;
        std::filesystem::remove(pdfPath);
    }
}

TEST_F(Printing, CancelledPanelPrintsNothing)
{
    ScorePageCount = 2;
    CurrentScorePage = 1;
    panelAnswer = false;
    EXPECT_FALSE(PrintScore());
    EXPECT_FALSE(std::filesystem::exists(pdfPath));
    EXPECT_TRUE(percents.empty());
}

TEST_F(Printing, AnUnwritableFileIsReportedAndNotCountedAsPrinted)
{
    RecordingAlertBox alerts;
    ScorePageCount = 2;
    CurrentScorePage = 1;
    pdfPath = "/nonexistent-folder-" + std::to_string(getpid()) + "/score.pdf";
    EXPECT_FALSE(PrintScore());
    ASSERT_EQ(alerts.alerts.size(), 1u);
    TCHAR expected[256];
    getMessage("ER_printfailed", expected, 256);
    EXPECT_EQ(alerts.alerts[0].message.substr(0, 20), std::u16string(expected).substr(0, 20));
    EXPECT_EQ(CurrentScorePage, 1);
}

TEST_F(Printing, ContentIsFittedToTheWidthOrToTheHeightAndCentred)
{
    // A square page into a tall printable area: full width.
    OutputPageData.pageWidth = 400;
    OutputPageData.pageHeight = 397;   // plus 3: 400 high
    PrintPageRects tall{600, 900, 560, 860, 20, 20, 20, 20};
    PrintPageLayout a = ComputePrintPageLayoutFor(tall);
    EXPECT_EQ(a.printedSize.width, 560);
    EXPECT_EQ(a.printedSize.height, 560);
    EXPECT_EQ(a.pixelSize.width, 400);   // on screen the output scale is 1
    // The same page into a wide printable area: full height, centred across the paper.
    PrintPageRects wide{900, 600, 860, 560, 20, 20, 20, 20};
    PrintPageLayout b = ComputePrintPageLayoutFor(wide);
    EXPECT_EQ(b.printedSize.height, 560);
    EXPECT_EQ(b.printedSize.width, 560);
    // Paper 900 wide: x = (880 - 560 - 0) / 2 = 160 printer units, L = 1.4 -> 114 page units.
    EXPECT_EQ(b.originX, 114);
    EXPECT_EQ(b.originY, 0);
}
