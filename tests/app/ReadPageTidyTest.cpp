// A score read page by page is the same whichever of its pages the user looked at: each page a read
// puts into the score has its bars tidied as it goes in, not at its first showing. The commands that
// go through every page of such a score (transposing it, printing it) leave the shown page as the
// user had it.
#include "../render/StreamBuilder.h"
#include "ReadPageHandOver.h"
#include "StartUpFixture.h"
#include "app/StartCore.h"
#include "editor/Transposition.h"
#include "export/MusicXMLExport.h"
#include "pages/PageStore.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/PrintManager.h"
#include "reading/task/ReadingEvents.h"
#include "render/OutputLayout.h"
#include "render/PageDrawing.h"
#include "render/PrintScore.h"
#include "score/EditRecords.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/PageMargins.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string FileContents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReadPageTidy : public StartUpFixture
{
protected:
    ReadPageTidy() : StartUpFixture("readtidy") {}
    void SetUp() override
    {
        StartUpFixture::SetUp();
        QuietCoreServices();
    }
    void TearDown() override
    {
        EmptyScore();
        RunShutDownSequence();
        InstallScoreServices(ScoreServices{});
        StartUpFixture::TearDown();
    }
public:
    static void EmptyScore()
    {
        for (int s = 0; s < UsedStreamSlots; ++s) {
            FreeScoreStream(s);
            StaveStreamTable.lengths[s] = 0;
        }
        ResetStreamTable(ReadingStreamTable);
        ResetScoreStreamState();
        ResetScorePages();
        ResetPageStore();
        ReadingRun.ReadingPageIndex = -1;
        ReadingRun.PageProduced = 0;
        ReadingRun.ScorePagePosition = 0;
    }
};

// One system on one staff as the reading task leaves it: each bar opens with a voice-2 rest that
// stands in the column of the voice-1 note after it, which the tidy-up puts first.
// With `sharps`, the staff opens in a key of that many sharps.
std::vector<uint8_t> ReadStaff(int pitch, int sharps = 0)
{
    StreamBuilder b;
    b.StaffRecord(60, 120);
    b.Clef(1);
    if (sharps)
        b.Key(sharps, true);
    b.Time(4, 5);
    for (int bar = 0; bar < 2; ++bar) {
        b.Rest(6, 0, 1);
        NoteSpec together, after;
        together.positions = {pitch + bar};
        together.sameColumn = true;
        after.positions = {pitch + bar + 2};
        after.duration = 6;
        b.Note(together).Note(after);
        NoteSpec last;
        last.positions = {pitch};
        b.Note(last).Bar();
    }
    b.SystemBreak();
    return b.bytes;
}

// A bar as the reading task may leave it: the lyric under the first note was read after the
// second, and the tidy-up moves it behind the note it stands under.
std::vector<uint8_t> ReadStaffWithLateLyric(int pitch)
{
    StreamBuilder b;
    b.StaffRecord(60, 120);
    b.Clef(1).Time(4, 5);
    for (int bar = 0; bar < 2; ++bar) {
        b.Note({pitch}, 4).Note({pitch + 2}, 4);
        b.RelativeText(1, -54, 20, u"la");
        b.Note({pitch + 1}, 5).Note({pitch}, 6).Bar();
    }
    b.SystemBreak();
    return b.bytes;
}

// Reads the made-up page of that id into the score at the place (0: after the last page) by the
// read's own hand-over: the splice, the page's files and (unless left to the caller) the read's end
// on the main thread.
void ReadPageIntoScore(uint16_t id, int32_t position, int pitch, bool end = true, bool lateLyric = false,
                       int sharps = 0)
{
    TCHAR folder[kFilePathUnits];
    PageFolderPath(folder, id, false);
    fs::create_directories(WideToUtf8(folder));
    const int32_t index = PageStore.PageCount++;
    PageStore.records[index] = CPageRecord{};
    PageStore.records[index].pageId = id;
    PageStore.records[index].pageKey = 1000 + id;
    PageStore.records[index].dpi = 300;
    PageStore.records[index].readState = 1;
    ASSERT_NO_FATAL_FAILURE(
        HandOverReadPage(index, position, lateLyric ? ReadStaffWithLateLyric(pitch) : ReadStaff(pitch, sharps)));
    if (end)
        FinishReadingOnMainThread();
}

// Where the second page read goes in; the first stays shown.
const struct {
    const char* name;
    int32_t secondAt;   // 0: after the last page
} SecondPagePlaces[] = {
    {"the second page read after the first", 0},
    {"the second page read before the first", 1},
};

TEST_F(ReadPageTidy, AReadScoreExportsTheSameWhicheverPagesWereShown)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    for (const auto& c : SecondPagePlaces) {
        SCOPED_TRACE(c.name);
        std::string exported[2];
        for (int turned = 0; turned < 2; ++turned) {
            EmptyScore();
            ReadPageIntoScore(7, 0, 14);
            ReadPageIntoScore(8, c.secondAt, 18);
            ASSERT_EQ(ScorePageCount, 2);
            const int32_t shown = CurrentScorePage;
            ASSERT_EQ(shown, c.secondAt == 1 ? 2 : 1);
            if (turned) {
                // The user turns to the page just read and back, each page drawn as it comes up.
                ShowPage(3 - shown, false, false, false);
                MeasureOutputPage();
                ShowPage(shown, false, false, false);
                MeasureOutputPage();
            }
            const fs::path file = root / ("score" + std::to_string(turned) + ".musicxml");
            const std::string path = file.string();
            ASSERT_TRUE(ExportMusicXML(std::u16string(path.begin(), path.end()).c_str()));
            exported[turned] = FileContents(file);
        }
        ASSERT_FALSE(exported[0].empty());
        EXPECT_TRUE(exported[0] == exported[1]) << "the score exported without the new page shown differs";
    }
}

// Every slot of the score's streams, end to end.
std::vector<uint8_t> ScoreStreams()
{
    std::vector<uint8_t> all;
    for (int s = 0; s < UsedStreamSlots; ++s)
        if (StaveStreamTable.data[s])
            all.insert(all.end(), StaveStreamTable.data[s], StaveStreamTable.data[s] + StaveStreamTable.lengths[s]);
    return all;
}

// What the user has of the shown page: its number, its record's own part (the page id its staves
// came from, its staves, boxes and sizes), the staff table, the flags, the selection and the edit
// place, and its layout tables, each as a line that names it.
std::string ShownPageState()
{
    std::ostringstream out;
    const PageData& p = OutputPageData;
    out << "page " << CurrentScorePage << "\n";
    out << "staves page id " << p.stavesPageId << "\n";
    out << "record " << p.staffTableCount << " staves, " << p.rectangleCount << " boxes, " << p.resolution << " dpi, "
        << p.pageWidth << " x " << p.pageHeight << " offset " << p.pageOffsetX << ", " << p.pageOffsetY << "\n";
    for (int s = 0; s < std::clamp<int>(p.staffTableCount, 0, PageStaffEntries); ++s)
        out << "record staff " << s << ": " << p.staves[s].left << " " << p.staves[s].top << " " << p.staves[s].right
            << " " << p.staves[s].bottom << "\n";
    for (int r = 0; r < std::clamp<int>(p.rectangleCount, 0, PageRectangleLimit); ++r)
        out << "box " << r << ": " << p.rectangles[r][0] << " " << p.rectangles[r][1] << " " << p.rectangles[r][2] << " "
            << p.rectangles[r][3] << "\n";
    out << "staff table " << CurrentPageStaffCount << "\n";
    for (int s = 0; s < std::clamp<int>(CurrentPageStaffCount, 0, PageStaffEntries); ++s)
        out << "table staff " << s << ": " << CurrentPageStaves[s].left << " " << CurrentPageStaves[s].top << " "
            << CurrentPageStaves[s].right << " " << CurrentPageStaves[s].bottom << "\n";
    out << "no boxes " << PageHasNoBoxes << ", scan " << CurrentPageHasScan << ", to tidy " << NoteGroupsNeedRefitting
        << "\n";
    out << "picked " << PickedItemIndex << ", edited " << EditItemIndex << ", selected";
    for (int i = 0; i < std::clamp<int>(SelectedItemCount, 0, SelectedItemCapacity); ++i)
        out << " " << SelectedItemList[i];
    out << "\n";
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const DrawnItemEntry& e = *DrawnItemAt(i);
        out << "item " << i << ": staff " << e.staff << " at " << e.offset << " row " << e.row << " " << e.left << " "
            << e.right << " " << e.top << " " << e.bottom << "\n";
    }
    for (int32_t r = 0; r < StaffRowCountOfPage(); ++r)
        out << "row " << r << ": " << StaffRowStart(r) << " .. " << StaffRowEnd(r) << " at " << StaffRowReferenceY(r)
            << "\n";
    return out.str();
}

// The page's data file as a read leaves it when the page has a scan: one staff (drawn 12 pixels
// right of and 8 above the scan) and a box per placed item in walk order, the rests and the notes
// in their columns paired on one x, saved with the page's layout. With `workingCopy` the boxes are
// in the page's working copy, as a read leaves them, and the permanent file holds the page list's
// staves only.
void GiveScannedBoxes(uint16_t id, int32_t page, bool workingCopy = false)
{
    const auto record = std::make_unique<PageData>();
    StaffEntry& staff = record->staves[0];
    staff.left = 100, staff.top = 200, staff.right = 2400, staff.bottom = 260, staff.lineSpacing = 15;
    const int xs[] = {60, 110, 160, 300, 300, 500, 700, 900, 1000, 1000, 1200, 1400, 1600, 1700, 1750, 1800, 1850};
    for (int x : xs) {
        int32_t* box = record->rectangles[record->rectangleCount];
        box[0] = x, box[1] = x + 18, box[2] = 205 + record->rectangleCount % 3 * 5, box[3] = 240;
        record->rectangleValues[record->rectangleCount++] = 0.5f;
    }
    record->pageWidth = 2159, record->pageHeight = 2794;
    LayoutStamp[page - 1] = 4242;
    TCHAR path[kFilePathUnits];
    const auto boxes = EncodePageDataFile(*record, record->staves, 1, 4242, 12, -8);
    ASSERT_TRUE(PageDataFilePath(path, id, true, workingCopy));
    if (workingCopy)
        ASSERT_TRUE(WriteWorkingFile(path, boxes, kFileTypeData));
    else
        fs::remove(WideToUtf8(path));
    ASSERT_TRUE(PageDataFilePath(path, id, false, true));
    ASSERT_TRUE(WriteFileSafely(path, workingCopy ? EncodePageStavesFile(*record, record->staves, 1, 4242) : boxes,
                                kFileTypeData));
}

// The boxes of a page record, one line each.
std::string BoxesOf(const PageData& p)
{
    std::ostringstream out;
    for (int r = 0; r < std::clamp<int>(p.rectangleCount, 0, PageRectangleLimit); ++r)
        out << p.rectangles[r][0] << " " << p.rectangles[r][1] << " " << p.rectangles[r][2] << " " << p.rectangles[r][3]
            << "\n";
    return out.str();
}

// A page read in while another is shown is tidied away from view; the user's page, its record, its
// staves, its selection and its layout stay as they were, whatever the tidy-up moved on the other.
TEST_F(ReadPageTidy, TidyingTheNewPageLeavesTheShownPageAsItWas)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    for (const bool scanned : {false, true})
    for (const auto& c : SecondPagePlaces) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(scanned ? "both pages scanned" : "both pages unscanned");
        EmptyScore();
        ReadPageIntoScore(7, 0, 14);
        ReadPageIntoScore(8, c.secondAt, 18, false, true);
        ASSERT_EQ(ScorePageCount, 2);
        // The shown page is the first page read, which moves on when the new page goes in before
        // it, drawn as the score now stands.
        CurrentScorePage = c.secondAt == 1 ? 2 : 1;
        if (scanned) {
            ASSERT_NO_FATAL_FAILURE(GiveScannedBoxes(7, CurrentScorePage));
            ASSERT_NO_FATAL_FAILURE(GiveScannedBoxes(8, 3 - CurrentScorePage));
            LoadPageData(false, false, nullptr);
            ASSERT_GT(OutputPageData.rectangleCount, 0);
        }
        MeasureOutputPage();
        ASSERT_GT(DrawnItemCount(), 8);
        // The user picks a note of the shown page, selects the notes and rests of its first bar and
        // edits one.
        PickedItemIndex = 5;
        EditItemIndex = 4;
        SelectedItemCount = 4;
        for (int i = 0; i < 4; ++i)
            SelectedItemList[i] = int16_t(3 + i);
        const std::string before = ShownPageState();
        const std::vector<uint8_t> untidied = ScoreStreams();
        FinishReadingOnMainThread();
        ASSERT_NE(ScoreStreams(), untidied) << "the new page was not tidied";
        ASSERT_EQ(CurrentScorePage, c.secondAt == 1 ? 2 : 1);
        const std::string after = ShownPageState();
        EXPECT_EQ(before, after);
    }
}

// A page read in while another is shown comes out of its tidy-up, in the streams and in its data
// file, as it does when the user turns to it and it is drawn there; and its next showing has the
// boxes as the tidy-up left them. (A save into the permanent file stayed hidden behind the working
// copy a read leaves, and the next showing took the boxes from before the tidy-up.)
TEST_F(ReadPageTidy, APageTidiedAwayFromViewComesOutAsWhenShown)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    const struct {
        const char* name;
        bool lateLyric;   // the new page's lyric stands behind the wrong note
        bool scanned;     // the new page has its staff and boxes from a scan
        int32_t secondAt;
        bool workingCopy = false;   // the boxes are in the page's working copy, as a read leaves them
    } cases[] = {
        {"rests before notes, after the shown page", false, false, 0},
        {"rests before notes, before the shown page", false, false, 1},
        {"a late lyric, after the shown page", true, false, 0},
        {"a late lyric, before the shown page", true, false, 1},
        {"scanned rests before notes, after the shown page", false, true, 0},
        {"scanned rests before notes, before the shown page", false, true, 1},
        {"a scanned late lyric, after the shown page", true, true, 0},
        {"a scanned late lyric, before the shown page", true, true, 1},
        {"scanned rests before notes in a working copy, after the shown page", false, true, 0, true},
        {"scanned rests before notes in a working copy, before the shown page", false, true, 1, true},
        {"a scanned late lyric in a working copy, after the shown page", true, true, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t newPage = c.secondAt == 1 ? 1 : 2;
        std::vector<uint8_t> streams[2];
        std::string file[2], nextShowing[2], tidiedWhenShown;
        for (int turned = 0; turned < 2; ++turned) {
            EmptyScore();
            ReadPageIntoScore(7, 0, 14);
            ReadPageIntoScore(8, c.secondAt, 18, false, c.lateLyric);
            if (c.scanned) {
                ASSERT_NO_FATAL_FAILURE(GiveScannedBoxes(8, newPage, c.workingCopy));
            }
            if (turned) {
                // The user turns to the new page before the read has ended, and back; the page
                // shown has moved on when the new one went in before it.
                CurrentScorePage = 3 - newPage;
                ShowPage(newPage, false, false, false);
                NoteGroupsNeedRefitting = true;
                MeasureOutputPage();
                tidiedWhenShown = BoxesOf(OutputPageData);
                ShowPage(3 - newPage, false, false, false);
                MeasureOutputPage();
            }
            FinishReadingOnMainThread();
            ASSERT_EQ(CurrentScorePage, 3 - newPage);
            streams[turned] = ScoreStreams();
            // The file the page is read from: its working copy when it has one.
            TCHAR path[kFilePathUnits];
            ASSERT_TRUE(PageDataFilePath(path, 8, c.workingCopy));
            file[turned] = FileContents(WideToUtf8(path));
            ShowPage(newPage, false, false, false);
            nextShowing[turned] = BoxesOf(OutputPageData);
        }
        EXPECT_EQ(streams[0], streams[1]);
        EXPECT_TRUE(file[0] == file[1]) << "the page's data file differs";
        EXPECT_EQ(file[0].empty(), !c.scanned);
        EXPECT_EQ(nextShowing[0].empty(), !c.scanned);
        EXPECT_EQ(nextShowing[0], tidiedWhenShown) << "the next showing after a tidy-up away from view";
        EXPECT_EQ(nextShowing[1], tidiedWhenShown) << "the next showing after a tidy-up while shown";
    }
}

// The printer's panel of these tests while it lives: the score goes to the PDF file, every page.
std::string printedPdf;
struct PrintingToPdf {
    explicit PrintingToPdf(const fs::path& pdf)
    {
        printedPdf = pdf.string();
        InstallPrintPanel([](PrintSession* session, int) {
            PrintSession_SetOutputFile(session, printedPdf);
            return true;
        });
    }
    ~PrintingToPdf() { InstallPrintPanel(nullptr); }
};

// Transposing the whole score and printing it go through every page; the shown page comes back with
// its record, staves, flags, selection and layout as a fresh showing of the score as it now stands
// gives them (that showing reads the record from the page's data file, so the file holds the shown
// page too), and printing changes none of them. A shown page without a data file of its own has
// nothing to be loaded back from: going through the pages by loading each into the output page left
// it with the last scanned page's record and boxes.
TEST_F(ReadPageTidy, GoingThroughEveryPageLeavesTheShownPageAsItWas)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    const PrintingToPdf printing(root / "score.pdf");
    const struct {
        const char* name;
        bool print;   // else transposed a major second up, key signatures with it
    } commands[] = {
        {"transposing the whole score", false},
        {"printing the score", true},
    };
    const struct {
        const char* name;
        bool scanned;
        bool shownWithoutFile;   // the shown page has no data file of its own, the others have scans
    } scores[] = {
        {"no page scanned", false, false},
        {"every page scanned", true, false},
        {"the pages not shown scanned, the shown one without a data file", true, true},
    };
    const uint16_t ids[] = {7, 8, 9};
    for (const auto& score : scores)
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(score.name);
        const bool shownHasBoxes = score.scanned && !score.shownWithoutFile;
        EmptyScore();
        ReadPageIntoScore(ids[0], 0, 14, true, false, 1);
        ReadPageIntoScore(ids[1], 0, 18, true, false, 2);
        ReadPageIntoScore(ids[2], 0, 16, true, false, 1);
        ASSERT_EQ(ScorePageCount, 3);
        if (score.scanned) {
            for (int32_t page = 1; page <= 3; ++page) {
                ASSERT_NO_FATAL_FAILURE(GiveScannedBoxes(ids[page - 1], page));
            }
        }
        if (score.shownWithoutFile) {
            // Shown under the record of the page shown before it: the first page, loaded afresh.
            ScorePageTable[1].id = NoPageId;
            ShowPage(3, false, false, false);
        }
        // The user shows the second page, picks a note, selects the first bar and edits one item.
        const auto showSecondPage = [] {
            ShowPage(1, false, false, false);
            MeasureOutputPage();
            ShowPage(2, false, false, false);
            MeasureOutputPage();
            PickedItemIndex = 5;
            EditItemIndex = 4;
            SelectedItemCount = 4;
            for (int i = 0; i < 4; ++i)
                SelectedItemList[i] = int16_t(3 + i);
        };
        showSecondPage();
        ASSERT_EQ(CurrentScorePage, 2);
        ASSERT_GT(DrawnItemCount(), 8);
        ASSERT_EQ(OutputPageData.rectangleCount > 0, shownHasBoxes);
        const std::string before = ShownPageState();
        if (c.print) {
            ASSERT_TRUE(PrintScore());
        } else {
            const std::vector<uint8_t> read = ScoreStreams();
            ASSERT_TRUE(TransposeScore(0, TransposeChoices{1, 1, false, 1}));
            ASSERT_NE(ScoreStreams(), read) << "nothing was transposed";
        }
        const std::string after = ShownPageState();
        showSecondPage();
        EXPECT_EQ(after, ShownPageState());
        if (c.print) {
            EXPECT_EQ(before, after);
        }
    }
}

// What a command writes on its standard output.
std::string CommandOutput(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = fread(buffer, 1, sizeof buffer, p))
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The text the PDF's page holds: the glyphs of its music and words, none on a blank page.
std::string PrintedText(const std::string& pdf, int page)
{
    std::string text = CommandOutput("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                                     pdf + "' - 2>/dev/null");
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
    return text;
}

// A score of three pages read one after the other (ids 7, 8 and 9).
void ReadThreePages()
{
    ReadPageTidy::EmptyScore();
    ReadPageIntoScore(7, 0, 14);
    ReadPageIntoScore(8, 0, 18);
    ReadPageIntoScore(9, 0, 16);
    ASSERT_EQ(ScorePageCount, 3);
}

// Pages with no data file of their own (as in a score not read from scans) are printed from their
// streams under the shown page's record, as they are shown, and the shown page stays as it was.
TEST_F(ReadPageTidy, PagesWithoutDataFilesArePrintedWithTheirMusic)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    const PrintingToPdf printing(root / "score.pdf");
    ASSERT_NO_FATAL_FAILURE(ReadThreePages());
    ScorePageTable[0].id = ScorePageTable[2].id = NoPageId;
    ShowPage(2, false, false, false);
    MeasureOutputPage();
    PickedItemIndex = 5;
    const std::string before = ShownPageState();
    ASSERT_TRUE(PrintScore());
    EXPECT_EQ(before, ShownPageState());
    const std::string shown = PrintedText(printedPdf, 2);
    ASSERT_FALSE(shown.empty());
    for (const int page : {1, 3}) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(PrintedText(printedPdf, page).empty()) << "the page was printed blank";
    }
}

// The PDF's page as a grey raster at 40 dpi (empty when it cannot be made).
std::string PrintedRaster(const std::string& pdf, int page)
{
    return CommandOutput("pdftoppm -r 40 -gray -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                         pdf + "' 2>/dev/null");
}

// A page with no data file of its own is printed as it is shown: under the record of the page
// shown before it, without that page's boxes (they place the other page's music).
TEST_F(ReadPageTidy, APageWithoutADataFileIsPrintedAsItIsShown)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    const PrintingToPdf printing(root / "score.pdf");
    ASSERT_NO_FATAL_FAILURE(ReadThreePages());
    ASSERT_NO_FATAL_FAILURE(GiveScannedBoxes(7, 1));
    ASSERT_NO_FATAL_FAILURE(GiveScannedBoxes(8, 2));
    ScorePageTable[2].id = NoPageId;
    ShowPage(2, false, false, false);
    MeasureOutputPage();
    ASSERT_GT(OutputPageData.rectangleCount, 0);
    ASSERT_TRUE(PrintScore());
    const std::string away = PrintedRaster(printedPdf, 3);
    ShowPage(3, false, false, false);
    MeasureOutputPage();
    ASSERT_TRUE(PrintScore());
    const std::string shown = PrintedRaster(printedPdf, 3);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(away == shown) << "the page printed away from view differs from the page printed while shown";
}

// Shows a page as the program does: the output view's link to the scanned page lays the page out
// again, moves it into its automatic margins and keeps it so in its working copy; then the view
// draws it.
void ShowPageAsTheViewDoes(int32_t page)
{
    ShowPage(page, false, false, false);
    PickedItemIndex = -1;
    RelayoutPage();
    SavePageData(false, true, nullptr);
    MeasureOutputPage();
}

// Every page printed away from view is the page printed while it is shown: in its automatic
// margins, which a page gets at its showing (one not yet shown lay where its scan put it, a little
// up and left), and with its staves named as on its own page (the first page's full names, the
// later pages' short ones, whichever page is shown); a page shown before is printed as it was. The
// score and the shown page stay as the user had them.
TEST_F(ReadPageTidy, EveryPagePrintedAwayFromViewIsThePagePrintedWhileShown)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    const PrintingToPdf printing(root / "score.pdf");
    const struct {
        const char* name;
        int32_t shown;
        bool thirdShownBefore;
    } cases[] = {
        {"the second page shown", 2, false},
        {"the first page shown", 1, false},
        {"the second page shown, the third shown before", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three scanned pages read one after the other, each tidied as it goes in.
        EmptyScore();
        for (int32_t page = 1; page <= 3; ++page) {
            ASSERT_NO_FATAL_FAILURE(ReadPageIntoScore(uint16_t(6 + page), 0, 12 + 2 * page, false));
            ASSERT_NO_FATAL_FAILURE(GiveScannedBoxes(uint16_t(6 + page), page, true));
            FinishReadingOnMainThread();
        }
        std::u16string(u"Violin").copy(OutputPageData.staffNames[1], StaffNameLength);
        if (c.thirdShownBefore)
            ShowPageAsTheViewDoes(3);
        ShowPageAsTheViewDoes(c.shown);
        ASSERT_GT(OutputPageData.rectangleCount, 0);
        const std::string before = ShownPageState();
        const std::vector<uint8_t> streams = ScoreStreams();
        ASSERT_TRUE(PrintScore());
        EXPECT_EQ(before, ShownPageState());
        EXPECT_TRUE(streams == ScoreStreams()) << "printing changed the score";
        std::string away[4];
        for (int32_t page = 1; page <= 3; ++page)
            away[page] = PrintedRaster(printedPdf, page);
        for (int32_t page = 1; page <= 3; ++page) {
            if (page == c.shown)
                continue;
            SCOPED_TRACE("page " + std::to_string(page));
            ShowPageAsTheViewDoes(page);
            ASSERT_TRUE(PrintScore());
            const std::string shown = PrintedRaster(printedPdf, page);
            ASSERT_FALSE(shown.empty());
            EXPECT_TRUE(away[page] == shown) << "the page printed away from view differs from the page printed shown";
        }
    }
}

} // namespace
