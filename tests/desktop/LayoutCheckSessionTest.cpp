// The layout check on what the program shows: the score fixtures and the page tests' clean pages,
// each read by the page reader tool and opened as a user opens a score, lay out with every clef,
// key, time signature, note and rest on its staff's lines and every system on the page; a note
// deleted with the Delete key is gone from the view at once, undoing it brings back the same
// layout as before, and Escape leaves nothing selected.
#include "DesktopTestSupport.h"
#include "OutputViewPresses.h"
#include "PictureCompare.h"
#include "ProgramStartTest.h"
#include "app/AppDocuments.h"
#include "app/MainWindowEvents.h"
#include "app/MenuCommands.h"
#include "desktop/AppDelegate.h"
#include "desktop/MainWindow.h"
#include "desktop/OutputWindowController.h"
#include "editor/KeyboardEditing.h"
#include "editor/OutputScrolling.h"
#include "editor/Selection.h"
#include "render/LayoutCheck.h"
#include "render/PrintScore.h"
#include "render/ScoreCoordinates.h"
#include "platform/PrintManager.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "desktop/OutputViewWidget.h"
#include "score/EditRecords.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"
#include "score/ScoreFile.h"
#include "render/StaffWalk.h"
#include "pages/OutputPointer.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/OutputWindowState.h"
#include "score/StaveStreams.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void Settle(int milliseconds = 300)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Box {
    int left, right, top, bottom, staff, offset, row;
    bool operator==(const Box&) const = default;
};

std::vector<Box> DrawnBoxes()
{
    std::vector<Box> boxes;
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const DrawnItemEntry* e = DrawnItemAt(i);
        boxes.push_back({e->left, e->right, e->top, e->bottom, e->staff, e->offset, e->row});
    }
    return boxes;
}

class LayoutCheckSession : public ProgramStartTest
{
protected:
    void SetUp() override
    {
        StartProgram("layout");
        if (HasFatalFailure())
            return;
        delegate->mainWindow()->resize(1000, 700);
        QCoreApplication::processEvents();
    }
    bool Open(const fs::path& file)
    {
        delegate->openFiles({QString::fromStdString(file.string())});
        QElapsedTimer timer;
        timer.start();
        const std::string wanted = file.string();
        while (timer.elapsed() < 10000) {
            const std::u16string& p = CurrentDocumentPath;
            if (ScorePageCount >= 1 && std::string(p.begin(), p.end()) == wanted && DrawnItemCount() > 0) break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        Settle();
        return DrawnItemCount() > 0;
    }
};

TEST_F(LayoutCheckSession, TheScoreFixturesLayOutOnTheirStaves)
{
    for (const char* name : {"melody.opt", "trio.opt", "overfull.opt"}) {
        const fs::path score = home / name;
        fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / name, score, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(Open(score)) << name;
        const std::vector<LayoutFault> faults = CheckPageLayout(OutputPageData);
        EXPECT_TRUE(faults.empty()) << name << ":\n" << DescribeLayoutFaults(faults);
    }
}

// The page tests' pages typeset without changes (their truth files say "make bilevel"), by the
// file names the test page tool gives them.
std::vector<std::string> CleanTestPages()
{
    std::vector<std::string> pages;
    const fs::path truths = fs::path(VT_FIXTURES_DIR) / "reading" / "pages";
    for (const auto& entry : fs::directory_iterator(truths)) {
        std::ifstream in(entry.path());
        std::string kind, image, line;
        while (std::getline(in, line)) {
            if (line.rfind("make ", 0) == 0) kind = line.substr(5);
            if (line.rfind("image ", 0) == 0) image = line.substr(6);
        }
        if (kind == "bilevel" && !image.empty()) pages.push_back(image);
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

// Each clean page read by the page reader tool lays out with every symbol on its staff, no head
// on another, every slur at its notes and every system on the page; one case a page.
class LayoutCheckPages : public LayoutCheckSession, public ::testing::WithParamInterface<std::string>
{
};

TEST_P(LayoutCheckPages, LaysOutOnItsStaves)
{
    const fs::path page = fs::path(VT_RESOURCE_DIR) / ".." / "testdata" / "reading" / GetParam();
    if (!fs::exists(page)) {
        if (std::getenv("CI")) FAIL() << "the generated test pages are missing";
        GTEST_SKIP() << "the generated test pages are missing (lilypond or ImageMagick not installed)";
    }
    const fs::path score = home / (page.stem().string() + ".opt");
    const std::string command = std::string(VT_READPAGE) + " '" + page.string() + "' --opt '" + score.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0 || !fs::exists(score)) GTEST_SKIP() << "a page without music";
    ASSERT_TRUE(Open(score));
    const std::vector<LayoutFault> faults = CheckPageLayout(OutputPageData);
    EXPECT_TRUE(faults.empty()) << GetParam() << ":\n" << DescribeLayoutFaults(faults);
}

std::string CleanPageCaseName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Clean, LayoutCheckPages, ::testing::ValuesIn(CleanTestPages()), CleanPageCaseName);

// A generated test page, read into a score by the page reader tool; false when the generated
// pages are missing (the caller skips, or fails under CI).
bool ReadTestPage(const fs::path& home, const std::string& name, fs::path* score)
{
    const fs::path page = fs::path(VT_RESOURCE_DIR) / ".." / "testdata" / "reading" / name;
    if (!fs::exists(page)) return false;
    *score = home / (page.stem().string() + ".opt");
    const std::string command = std::string(VT_READPAGE) + " '" + page.string() + "' --opt '" + score->string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
    return true;
}

// Pages whose clefs, time signatures, keys or notes stood beside their staff lines: staff records
// shifted once more by every layout (perc-300), the marker of a passed-over key past the last bar
// line (coda-300), notes whose accidental had no box of its own stretched to the page's corner
// (melody-300, guitar-300). Heads drawn on the head before are left to the reading's spacing.
TEST_F(LayoutCheckSession, ReadPagesKeepTheirSymbolsOnTheirStaffLines)
{
    for (const char* name : {"perc-300.tif", "coda-300.tif", "melody-300.tif", "guitar-300.tif"}) {
        fs::path score;
        if (!ReadTestPage(home, name, &score)) {
            if (std::getenv("CI")) FAIL() << "the generated test pages are missing";
            GTEST_SKIP() << "the generated test pages are missing (lilypond or ImageMagick not installed)";
        }
        ASSERT_TRUE(Open(score)) << name;
        std::vector<LayoutFault> beside;
        for (const LayoutFault& f : CheckPageLayout(OutputPageData))
            if (f.what.rfind("left of", 0) == 0 || f.what.rfind("right of", 0) == 0) beside.push_back(f);
        EXPECT_TRUE(beside.empty()) << name << ":\n" << DescribeLayoutFaults(beside);
    }
}

// Read notes drawn from their stored boxes land where the reading saw them: a stem-down note's
// head and a note with its accidental had been drawn a head or a sign further right, on the next
// note (a run of demisemiquavers turning its stems, accidentals before every note, a head two voices
// share with its dot); a stem-up dotted quaver's dot had fallen on the semiquaver after it.
TEST_F(LayoutCheckSession, ReadNotesStandApartAsOnTheirPage)
{
    for (const char* name : {"appendages-300.tif", "notevalues-300.tif", "sharedheads-300.tif", "guitar-300.tif"}) {
        fs::path score;
        if (!ReadTestPage(home, name, &score)) {
            if (std::getenv("CI")) FAIL() << "the generated test pages are missing";
            GTEST_SKIP() << "the generated test pages are missing (lilypond or ImageMagick not installed)";
        }
        ASSERT_TRUE(Open(score)) << name;
        std::vector<LayoutFault> onHeads;
        for (const LayoutFault& f : CheckPageLayout(OutputPageData))
            if (f.what.rfind("on the head", 0) == 0) onHeads.push_back(f);
        EXPECT_TRUE(onHeads.empty()) << name << ":\n" << DescribeLayoutFaults(onHeads);
    }
}

// The drawn box of the first item of that stream, class and kind; null when none is drawn.
const DrawnItemEntry* FirstDrawn(int32_t staff, int itemClass, int kind)
{
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        if (r && DrawnItemAt(i)->staff == staff && (r[0] & 7) == itemClass && (r[0] >> 3) == kind) return DrawnItemAt(i);
    }
    return nullptr;
}

// Read pages whose music the automatic margins move down the page: the staves move with their
// placed items, so the song page's title stays above its first staff, a space clear of it, and
// every slur and tie stands at its notes (the staves had stayed where the scan has them, the title
// drawn under the first staff and the slurs as far below their notes as the page had moved).
TEST_F(LayoutCheckSession, APageMovedIntoItsMarginsKeepsItsTitleAboveItsStavesAndItsSlursAtTheirNotes)
{
    for (const char* name : {"melody-300.tif", "appendages-300.tif", "duet-300.tif", "pianokeys-300.tif"}) {
        fs::path score;
        if (!ReadTestPage(home, name, &score)) {
            if (std::getenv("CI")) FAIL() << "the generated test pages are missing";
            GTEST_SKIP() << "the generated test pages are missing (lilypond or ImageMagick not installed)";
        }
        ASSERT_TRUE(Open(score)) << name;
        std::vector<LayoutFault> slurs;
        for (const LayoutFault& f : CheckPageLayout(OutputPageData))
            if (f.what.find("away from its notes") != std::string::npos) slurs.push_back(f);
        EXPECT_TRUE(slurs.empty()) << name << ":\n" << DescribeLayoutFaults(slurs);
        if (std::string(name) != "melody-300.tif") continue;
        ASSERT_NE(OutputPageData.pageOffsetY, 0) << "the song page is no longer moved down: the case is gone";
        const DrawnItemEntry* title = FirstDrawn(0, 7, 5);
        const DrawnItemEntry* staff = FirstDrawn(1, 7, 16);
        ASSERT_NE(title, nullptr);
        ASSERT_NE(staff, nullptr);
        EXPECT_LE(title->bottom + 6, staff->top) << "title " << title->top << ".." << title->bottom << ", staff at " << staff->top;
    }
}

// The song page read and shown whole (Zoom to Fit) as a musician proof-reads it beside the page:
// the title centred above the first staff, four systems with their clefs, keys and bars on the
// staff lines, the lyrics under their notes, the slurs at their notes, the dynamics under the
// staff. Compared with the committed picture; the test's own picture is left beside the run.
TEST_F(LayoutCheckSession, TheSongPageShownWholeLooksAsItsReferencePicture)
{
    delegate->mainWindow()->resize(1400, 1000);
    fs::path score;
    if (!ReadTestPage(home, "melody-300.tif", &score)) {
        if (std::getenv("CI")) FAIL() << "the generated test pages are missing";
        GTEST_SKIP() << "the generated test pages are missing (lilypond or ImageMagick not installed)";
    }
    ASSERT_TRUE(Open(score));
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuViewZoomToFit:")));
    Settle();
    const QImage shot = OutputWindowController::current()->outputView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QStringLiteral("song-page-view.png"));
    ExpectPictureMatches(shot, std::string(VT_FIXTURES_DIR) + "/desktop/song-page-view.png", 600);
}

// A read page whose music lies away from the standard margins is moved into them once: laying the
// page out again (as every forced pointer update does) leaves its staff records where the first
// layout put them, so clefs and time signatures stay on their staff lines.
TEST_F(LayoutCheckSession, LayingAReadPageOutAgainKeepsItsStavesWhereTheyWere)
{
    fs::path score;
    if (!ReadTestPage(home, "perc-300.tif", &score)) {
        if (std::getenv("CI")) FAIL() << "the generated test pages are missing";
        GTEST_SKIP() << "the generated test pages are missing (lilypond or ImageMagick not installed)";
    }
    ASSERT_TRUE(Open(score));
    const std::vector<int> records = StaffRecordPositions();
    ASSERT_FALSE(records.empty());
    const int left = StaffRowTables.left[0];
    for (int again = 0; again < 2; ++again) {
        TrackOutputPointer(true, false);
        Settle(100);
        EXPECT_EQ(StaffRecordPositions(), records) << "layout " << again + 2;
        EXPECT_EQ(StaffRowTables.left[0], left) << "layout " << again + 2;
    }
    // An edit lays the page out and saves it; the next layout starts from what the edit saved.
    int32_t note = -1;
    for (int32_t i = 0; i < DrawnItemCount() && note < 0; ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        if (r && (r[0] & 7) == 4 && DrawnItemAt(i)->row == 1) note = i;
    }
    ASSERT_GE(note, 0);
    ClickNoteHead(note);
    ASSERT_EQ(EditItemIndex, note);
    OutputWindowKeyEdit('2');
    Settle(100);
    TrackOutputPointer(true, false);
    Settle(100);
    EXPECT_EQ(StaffRecordPositions(), records);
}

TEST_F(LayoutCheckSession, ADeletedNoteLeavesTheViewAtOnceUndoBringsBackTheSameLayoutAndEscapeDeselects)
{
    const fs::path score = home / "Melody.opt";
    fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "melody.opt", score, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(Open(score));
    const std::vector<Box> before = DrawnBoxes();
    int32_t note = -1;
    for (int32_t i = 0; i < DrawnItemCount() && note < 0; ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        if (r && (r[0] & 7) == 4 && DrawnItemAt(i)->row >= 0) note = i;
    }
    ASSERT_GE(note, 0);
    // A click on the note's head selects it.
    ClickNoteHead(note);
    ASSERT_EQ(EditItemIndex, note);
    constexpr uint32_t DeleteKey = 127;
    OutputWindowKeyEdit(DeleteKey);
    Settle();   // no scroll, no other event: only the redraw the edit queued
    const std::vector<Box> deleted = DrawnBoxes();
    EXPECT_NE(deleted, before);
    EXPECT_LT(deleted.size(), before.size());
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));
    Settle();
    EXPECT_EQ(DrawnBoxes(), before);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditRedo:")));
    Settle();
    EXPECT_EQ(DrawnBoxes(), deleted);

    // Escape leaves nothing selected.
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));
    Settle();
    ClickNoteHead(note);
    ASSERT_EQ(EditItemIndex, note);
    QTest::keyClick(OutputWindowController::current()->outputView(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(EditItemIndex, -1);
    EXPECT_EQ(PickedItemIndex, -1);
}

// Undo and Redo put back the score only: the staff the user works on, the selected note and the
// place the view is scrolled to stay as they were.
TEST_F(LayoutCheckSession, UndoAndRedoKeepTheCurrentStaffTheSelectionAndTheScroll)
{
    const fs::path score = home / "Trio.opt";
    fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "trio.opt", score, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(Open(score));
    // A note on the first staff of the page, not the staff the program would pick by itself.
    int32_t note = -1;
    for (int32_t i = 0; i < DrawnItemCount() && note < 0; ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        if (r && (r[0] & 7) == 4 && DrawnItemAt(i)->row == 0) note = i;
    }
    ASSERT_GE(note, 0);
    ClickNoteHead(note);
    ASSERT_EQ(EditItemIndex, note);
    const int32_t staff = CurrentStaffRow;
    ASSERT_EQ(staff, 0);
    const int32_t scrollX = OutputScrollX, scrollY = OutputScrollY;
    // An interval digit changes the note in place; the selection stays on it.
    OutputWindowKeyEdit('2');
    Settle();
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));
    Settle();
    EXPECT_EQ(CurrentStaffRow, staff);
    EXPECT_EQ(EditItemIndex, note);
    EXPECT_EQ(OutputScrollX, scrollX);
    EXPECT_EQ(OutputScrollY, scrollY);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditRedo:")));
    Settle();
    EXPECT_EQ(CurrentStaffRow, staff);
    EXPECT_EQ(EditItemIndex, note);
    EXPECT_EQ(OutputScrollX, scrollX);
    EXPECT_EQ(OutputScrollY, scrollY);
}

// The ink of a printed page: its box on the sheet, in fractions of the sheet's width and height,
// from the PDF drawn at 50 dots per inch by pdftoppm.
struct InkBox {
    double left = 1, right = 0, top = 1, bottom = 0;
};
bool PrintedInk(const fs::path& pdf, const fs::path& stem, InkBox* box)
{
    const std::string command = "pdftoppm -r 50 -gray -singlefile '" + pdf.string() + "' '" + stem.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(stem.string() + ".pgm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    if (magic != "P5" || width <= 0 || height <= 0) return false;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    int l = width, r = -1, t = height, b = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[static_cast<size_t>(y) * width + x] < 128) {
                l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
            }
    if (r < 0) return false;
    *box = {double(l) / width, double(r + 1) / width, double(t) / height, double(b + 1) / height};
    return true;
}

fs::path PrintedPdf;
bool PrintToPdfPanel(PrintSession* session, int)
{
    PrintSession_SetOutputFile(session, PrintedPdf.string());
    return true;
}

// File > Print of the open score, the print panel answered with the PDF file to print into.
::testing::AssertionResult PrintOpenScoreInto(const fs::path& pdf)
{
    PrintedPdf = pdf;
    InstallPrintPanel(PrintToPdfPanel);
    const bool printed = RunMenuCommand(*FindMenuCommand("menuFilePrint:"));
    InstallPrintPanel(nullptr);
    if (!printed) return ::testing::AssertionFailure() << "File > Print did not run";
    if (!fs::exists(pdf)) return ::testing::AssertionFailure() << "nothing printed into " << pdf;
    return ::testing::AssertionSuccess();
}

// File > Print into a PDF on A4: the printed page fills the sheet as the page fills the view,
// its music as wide on the sheet as the score's staves are on its page.
TEST_F(LayoutCheckSession, APrintedPageFillsTheSheetAsThePageFillsTheView)
{
    if (std::system("pdftoppm -v >/dev/null 2>&1") != 0) {
        if (std::getenv("CI")) FAIL() << "pdftoppm (poppler-utils) is missing";
        GTEST_SKIP() << "pdftoppm (poppler-utils) is missing";
    }
    const fs::path score = home / "Melody.opt";
    fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "melody.opt", score, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(Open(score));
    // The staves' span across the page, as the view lays them out.
    double staffLeft = 1e9, staffRight = -1e9;
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const DrawnItemEntry* e = DrawnItemAt(i);
        staffLeft = std::min<double>(staffLeft, e->left);
        staffRight = std::max<double>(staffRight, e->right);
    }
    const double pageWidth = PageWidthInPageUnits(OutputPageData);
    ASSERT_GT(pageWidth, 0);
    const double drawnShare = (staffRight - staffLeft) / pageWidth;

    ASSERT_TRUE(PrintOpenScoreInto(home / "printed.pdf"));
    InkBox ink;
    ASSERT_TRUE(PrintedInk(PrintedPdf, home / "printed", &ink));
    // The printable area keeps the page's margins, so the music may be a little narrower than on
    // the page, never a fraction of it; it starts in the upper part of the sheet, within a margin.
    EXPECT_GT(ink.right - ink.left, 0.8 * drawnShare) << "ink " << ink.left << ".." << ink.right << " of the sheet";
    EXPECT_GT(ink.left, 0.02);
    EXPECT_LT(ink.right, 0.98);
    EXPECT_LT(ink.top, 0.2);
}

// The song page read and printed with File > Print into a PDF on A4, as a musician proof-reads the
// printed copy beside the original: the title above the music, the systems across the sheet with
// their clefs, keys and bars on the staff lines, the lyrics under their notes. The sheet drawn at
// 40 dots per inch by pdftoppm is compared with the committed picture; the test's own picture is
// left beside the run.
TEST_F(LayoutCheckSession, TheSongPagePrintedLooksAsItsReferencePicture)
{
    if (std::system("pdftoppm -v >/dev/null 2>&1") != 0) {
        if (std::getenv("CI")) FAIL() << "pdftoppm (poppler-utils) is missing";
        GTEST_SKIP() << "pdftoppm (poppler-utils) is missing";
    }
    fs::path score;
    if (!ReadTestPage(home, "melody-300.tif", &score)) {
        if (std::getenv("CI")) FAIL() << "the generated test pages are missing";
        GTEST_SKIP() << "the generated test pages are missing (lilypond or ImageMagick not installed)";
    }
    ASSERT_TRUE(Open(score));
    ASSERT_TRUE(PrintOpenScoreInto(home / "song-page.pdf"));
    const fs::path stem = home / "song-page-printed";
    const std::string command = "pdftoppm -r 40 -gray -png -singlefile '" + PrintedPdf.string() + "' '" + stem.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const QImage sheet = QImage(QString::fromStdString(stem.string() + ".png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(sheet.width(), 331) << "an A4 sheet at 40 dots per inch";
    sheet.save(QStringLiteral("song-page-printed.png"));
    ExpectPictureMatches(sheet, std::string(VT_FIXTURES_DIR) + "/desktop/song-page-printed.png", 300);
}

} // namespace

