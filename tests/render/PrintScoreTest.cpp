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

TEST_F(Printing, ContentWithinTheStandardMarginsIsFittedAndCentred)
{
    // The standard margins 185, 145, 130, 145 become 93, 73, 65, 73 page units at scale 1, so this
    // page's content box is 1000 x 1000.
    OutputPageData.pageWidth = 1146;
    OutputPageData.pageHeight = 1155;   // plus 3: 1158 high
    // Tall printable area: the content takes the full width (560, so L = 0.56); the page's top
    // margin (93 x 0.56 = 52.08) must fit in the paper's 20, which shrinks it by P = 20 / 52.08.
    PrintPageRects tall{600, 900, 560, 860, 20, 20, 20, 20};
    PrintPageLayout a = ComputePrintPageLayoutFor(tall);
    EXPECT_EQ(a.printedSize.width, 215);
    EXPECT_EQ(a.printedSize.height, 215);
    EXPECT_EQ(a.pixelSize.width, 1000);   // on screen the output scale is 1
    EXPECT_EQ(a.pixelSize.height, 1000);
    EXPECT_EQ(a.originY, -93) << "the page starts one top margin above the content";
    // x = (580 - 600.88 P) / 2 = 174 printer units -> 174 / (L P) - 73 = 736 page units.
    EXPECT_EQ(a.originX, 736);
    // Wide printable area: the full height, centred across the wider paper.
    PrintPageRects wide{900, 600, 860, 560, 20, 20, 20, 20};
    PrintPageLayout b = ComputePrintPageLayoutFor(wide);
    EXPECT_EQ(b.printedSize.height, 215);
    EXPECT_EQ(b.printedSize.width, 215);
    // x = (880 - 600.88 P) / 2 = 324 -> 324 / (L P) - 73 = 1433.
    EXPECT_EQ(b.originX, 1433);
    EXPECT_EQ(b.originY, -93);
}
