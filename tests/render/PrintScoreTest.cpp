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

TEST_F(Printing, ThePageWithItsMarginsFillsThePaperCentredAcrossIt)
{
    // The standard margins 185, 145, 130, 145 become 93, 73, 65, 73 page units at scale 1, so this
    // page (1146 x 1158 with its margins) has a content box of 1000 x 1000.
    OutputPageData.pageWidth = 1146;
    OutputPageData.pageHeight = 1155;   // plus 3: 1158 high
    // Tall paper 600 x 900 with a 20-unit unprintable edge: the page takes the paper's full width
    // (600 / 1146 printer units a page unit), the content 523 units of the 560 printable.
    PrintPageRects tall{600, 900, 560, 860, 20, 20, 20, 20};
    PrintPageLayout a = ComputePrintPageLayoutFor(tall);
    EXPECT_EQ(a.printedSize.width, 523);
    EXPECT_EQ(a.printedSize.height, 523);
    EXPECT_EQ(a.pixelSize.width, 1000);   // on screen the output scale is 1
    EXPECT_EQ(a.pixelSize.height, 1000);
    // The page's left and top edges lie on the paper's, 20 printer units (38 page units) before
    // the printable area.
    EXPECT_EQ(a.originX, -38);
    EXPECT_EQ(a.originY, -38) << "the page starts at the top of the paper";
    // Wide paper: the page takes the paper's full height (600 / 1158) and is centred across it:
    // (880 - 1146 k) / 2 = 133 printer units -> 256 page units.
    PrintPageRects wide{900, 600, 860, 560, 20, 20, 20, 20};
    PrintPageLayout b = ComputePrintPageLayoutFor(wide);
    EXPECT_EQ(b.printedSize.height, 518);
    EXPECT_EQ(b.printedSize.width, 518);
    EXPECT_EQ(b.originX, 256);
    EXPECT_EQ(b.originY, -38);
    // An unprintable edge wider than the page's margin moves the page, so that its content stays
    // printable, and shrinks it where the content box would not fit between the edges.
    PrintPageRects edged{600, 900, 500, 860, 100, 20, 0, 20};
    PrintPageLayout c = ComputePrintPageLayoutFor(edged);
    EXPECT_EQ(c.printedSize.width, 500);
    EXPECT_EQ(c.originX, -73) << "the content box starts at the printable area's left edge";
}
