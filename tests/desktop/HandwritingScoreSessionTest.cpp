// The handwriting score's documents as the running program keeps them (offscreen, the program's own
// settings and library): a new score from the window's menu gets its entry, its page and its file,
// a part added to it opens with its start symbols and is undone from the canvas buttons, the score
// is closed and opened again from its page, a ".vlm" file opened from outside becomes a saved score
// of its own, and the view state's write keeps the user profile and the tuplet notice.
#include "ProgramStartTest.h"

#include "../platform/RecordingAlertBox.h"
#include "app/MenuCommands.h"

#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingMenus.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingSession.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/RecognitionWorker.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkRecords.h"
#include "handwriting/input/InkTextSymbols.h"
#include "handwriting/input/UserProfile.h"
#include "pages/OutputHousekeeping.h"
#include "pages/PageStore.h"
#include "pages/ScannedWindow.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/TChar.h"
#include "platform/WindowHandles.h"
#include "score/OutputWindowState.h"
#include "platform/Tasks.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "tracks/TrackModel.h"

#include <filesystem>
#include <functional>
#include <string>
#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace {

class HandwritingScoreSession : public ProgramStartTest
{
protected:
    void SetUp() override
    {
        // Each start here is the program's only one, as in a run of its own: the worker an earlier
        // test ended (never started again in a process) and the busy mark of a bar whose hand-over
        // that test's end left queued would otherwise hold every reading of this one back.
        resetRecognitionWorker();
        StartProgram("handwriting-score");
        if (HasFatalFailure())
            return;
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        clearHandwritingScoreParts(false);
        clearUndoHistory();
        PageStore.PageCount = 0;
        PageStore.CurrentPageIndex = -1;
        ProgramStartTest::TearDown();
    }

    // The parts as the program's own main-thread code sees them, under the score lock: the worker,
    // which reads a new part's header bar at once, builds its notation in temporary parts at the
    // end of the list, and a count taken outside the lock meanwhile saw one part too many.
    static int32_t PartCount()
    {
        MutexGuard guard(HandScoreLock);
        return inkPartCount();
    }
    static fs::path PathOf(const TCHAR* path) { return fs::path(File_PosixPathString(path)); }
    static fs::path OpenScoreFile()
    {
        TCHAR path[kHandwritingPathUnits];
        return currentHandwritingScoreFile(path) ? PathOf(path) : fs::path();
    }
    static std::u16string OpenScoreName()
    {
        const TrackDocumentHead* entry = currentHandwritingScore();
        return entry ? std::u16string(entry->name) : u"";
    }
    // The pen's choice of Flute in an empty score's instrument prompt.
    static void ChooseFluteInThePrompt()
    {
        const HandMenu* menu = findMenu(3, 0);
        ASSERT_TRUE(menu && menu->shown);
        const HandMenuItem* flute = nullptr;
        for (int32_t i = 0; i < menu->itemCount; ++i)
            if (menu->items[i].id == 0)
                flute = &menu->items[i];
        ASSERT_NE(flute, nullptr);
        ASSERT_TRUE(menuPressAtPen(menu->rect.left + (flute->rect.left + flute->rect.right) / 2,
                                   menu->rect.top + (flute->rect.top + flute->rect.bottom) / 2));
        ASSERT_TRUE(onMenuRelease());
    }
    // The open score closed with its window, then its page shown from the library's list, which
    // opens it in the handwriting window again.
    static void ReopenFromTheLibrary(int32_t page)
    {
        ASSERT_TRUE(closeHandwritingScore());
        QCoreApplication::processEvents();
        ASSERT_FALSE(MainWindowIsVisible(HandwritingWindow));
        ShowScannedPage(page);
        for (int i = 0; i < 200 && !MainWindowIsVisible(HandwritingWindow); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    static int SymbolStrokes(const CInkBar* bar)
    {
        int n = 0;
        for (const CInkStroke* s = bar ? bar->firstStroke : nullptr; s; s = s->next)
            n += s->symbol != nullptr;
        return n;
    }
};

// New Score, a part, undo and redo from the canvas buttons' history, close and open again.
TEST_F(HandwritingScoreSession, ANewScoreIsSavedClosedAndOpenedAgainFromItsPage)
{
    ASSERT_EQ(savedScoreCount(), 0);
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    ASSERT_EQ(savedScoreCount(), 1);
    EXPECT_EQ(OpenScoreName(), u"Quiverel Score 1");
    const int32_t page = PageStore.CurrentPageIndex;
    ASSERT_GE(page, 0);
    EXPECT_NE(PageStore.records[page].flags & kPageHandwritten, 0u);
    const fs::path file = OpenScoreFile();
    EXPECT_TRUE(fs::exists(file)) << file;

    UndoStep* step = nullptr;
    ASSERT_TRUE(addHandwritingPart(0, 1, &step, true, true, u"Flute", nullptr, -1));
    ASSERT_EQ(PartCount(), 1);
    // The part opens with its clef, key and time signature and a divider.
    EXPECT_GE(SymbolStrokes(TrackModel.tracks[0].firstBar), 3);
    EXPECT_TRUE(isCanvasButtonActive(kTopBar, kButtonUndo));
    EXPECT_FALSE(isCanvasButtonActive(kTopBar, kButtonRedo));
    ASSERT_TRUE(undoOrRedo(true));
    EXPECT_EQ(PartCount(), 0);
    EXPECT_FALSE(isCanvasButtonActive(kTopBar, kButtonUndo));
    EXPECT_TRUE(isCanvasButtonActive(kTopBar, kButtonRedo));
    ASSERT_TRUE(undoOrRedo(false));
    ASSERT_EQ(PartCount(), 1);

    // The view state's write saves the changed score, once the worker has read the new part's bars
    // (a reading that lands later changes the score again, and closing would rightly save it anew).
    ASSERT_TRUE(waitForRecognitionIdle(20000));
    writeViewState(true, true, false, false);
    const auto written = fs::file_size(file);
    ASSERT_TRUE(closeHandwritingScore());
    EXPECT_EQ(PartCount(), 0);
    EXPECT_EQ(fs::file_size(file), written);

    ASSERT_TRUE(openHandwrittenPage(page));
    ASSERT_EQ(PartCount(), 1);
    EXPECT_EQ(std::u16string(TrackModel.tracks[0].name), u"Flute");
    EXPECT_EQ(OpenScoreName(), u"Quiverel Score 1");

    // A second new score counts on and leaves the first one's file alone.
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    EXPECT_EQ(savedScoreCount(), 2);
    EXPECT_EQ(OpenScoreName(), u"Quiverel Score 2");
    EXPECT_EQ(PartCount(), 0);
    EXPECT_EQ(fs::file_size(file), written);
}

// An empty new score offers its instrument menu at the add-part button; the pen's choice in it makes
// the first part, with its staff, and the menu goes; taking the part back offers the menu again.
TEST_F(HandwritingScoreSession, ANewScoreAsksForItsFirstInstrumentAndThePenChoosesIt)
{
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    ASSERT_EQ(PartCount(), 0);
    const HandMenu* menu = findMenu(3, 0);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->shown);
    const CanvasButton* add = findCanvasButton(kPartBar, kButtonAddPart);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(menu->rect.top, add->rect.top);

    const HandMenuItem* violin = nullptr;
    for (int32_t i = 0; i < menu->itemCount; ++i)
        if (menu->items[i].id == 11)
            violin = &menu->items[i];
    ASSERT_NE(violin, nullptr);
    const int32_t x = menu->rect.left + (violin->rect.left + violin->rect.right) / 2;
    const int32_t y = menu->rect.top + (violin->rect.top + violin->rect.bottom) / 2;
    ASSERT_TRUE(menuPressAtPen(x, y));
    ASSERT_TRUE(onMenuRelease());
    ASSERT_EQ(PartCount(), 1);
    EXPECT_EQ(std::u16string(TrackModel.tracks[0].name), u"Violin");
    EXPECT_EQ(staffRowOfPart(0), 1);
    EXPECT_NE(TrackModel.tracks[0].firstBar, nullptr);
    EXPECT_FALSE(findMenu(3, 0) && findMenu(3, 0)->shown);

    ASSERT_TRUE(undoOrRedo(true));
    ASSERT_EQ(PartCount(), 0);
    ASSERT_NE(findMenu(3, 0), nullptr);
    EXPECT_TRUE(findMenu(3, 0)->shown);
}

// What the user does in a new score is in its file once the program has quit: the part chosen in the
// instrument menu, and the ink the pen writes into its first bar. Before, neither the choice nor the
// pen's writing marked the score changed, and quitting left the file as the score had begun.
class QuitSession : public HandwritingScoreSession, public ::testing::WithParamInterface<bool>
{
};

TEST_P(QuitSession, APartAndInkWrittenInANewScoreAreKeptWhenTheProgramQuits)
{
    const bool ink = GetParam();
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    const int32_t page = PageStore.CurrentPageIndex;
    if (ink) {
        // The part as the program's own steps add it, which mark nothing: the pen's ink alone must.
        ASSERT_TRUE(addHandwritingPart(0, 1, nullptr, true, true, u"Flute", nullptr, -1));
    } else {
        ChooseFluteInThePrompt();
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_EQ(PartCount(), 1);
    ASSERT_TRUE(waitForRecognitionIdle(20000));

    auto strokesIn = [](const CInkBar* b) {
        int n = 0;
        for (const CInkStroke* s = b ? b->firstStroke : nullptr; s; s = s->next)
            ++n;
        return n;
    };
    const CInkBar* bar = TrackModel.tracks[0].firstBar ? TrackModel.tracks[0].firstBar->next : nullptr;
    ASSERT_NE(bar, nullptr);
    int written = strokesIn(bar);
    if (ink) {
        // A short vertical stroke across the middle of the staff, in the bar after the opening one;
        // row units to the pen's view position (the rows lie under the canvas buttons' bar, scaled).
        const int32_t row = staffRowOfPart(0);
        const double scale = staffRowScale(99999), spacing = staffLineSpacing(0, row);
        InkPoint left{};
        barLeftX(&left, 0, bar);
        const int32_t x = static_cast<int32_t>((left.x + bar->width / 2) * scale);
        auto viewY = [&](double rowY) {
            return handwritingAreaTop() + canvasButtonBarHeight() + static_cast<int32_t>(rowY * scale);
        };
        const double top = staffMidY(0, row) - spacing;
        ASSERT_TRUE(onPenPress(x, viewY(top), 1));
        for (int32_t k = 1; k <= 8; ++k)
            onPenDrag(x, viewY(top + k * spacing / 4));
        ASSERT_TRUE(onPenRelease());
        ASSERT_GT(strokesIn(bar), written);
        ASSERT_TRUE(waitForRecognitionIdle(20000));
        written = strokesIn(bar);
    }

    ScoreModified = false;
    delegate->mainWindow()->close();
    QCoreApplication::processEvents();
    ASSERT_TRUE(startHandwritingSession());
    ASSERT_TRUE(openHandwrittenPage(page));
    ASSERT_EQ(PartCount(), 1);
    EXPECT_EQ(std::u16string(TrackModel.tracks[0].name), u"Flute");
    ASSERT_NE(TrackModel.tracks[0].firstBar, nullptr);
    EXPECT_EQ(strokesIn(TrackModel.tracks[0].firstBar->next), written);
}

INSTANTIATE_TEST_SUITE_P(PartOrInk, QuitSession, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "WithInk" : "PartOnly"; });

// A tap beside an open menu closes it: the instrument menu opened at the add-part button of a score
// with a part goes, and the part stays alone. Before, the tap did nothing, and the menu could only be
// left by adding a part. An empty score's prompt stays open: it is that score's only way on.
TEST_F(HandwritingScoreSession, ATapBesideAnOpenMenuClosesItButAnEmptyScoresPrompt)
{
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    auto prompt = [] { return findMenu(3, 0); };
    ASSERT_NE(prompt(), nullptr);
    ASSERT_TRUE(prompt()->shown);
    // A tap of the pen as the view hands it on: the menus lie in the view, the pen in the rows.
    auto tap = [](int32_t x, int32_t y) {
        onPenPress(x + getScrollX(), y, 1);
        onPenRelease();
        QCoreApplication::processEvents();
    };
    const InkRect menu = prompt()->rect;
    ASSERT_GT(menu.left, 20);
    tap(menu.left - 10, menu.bottom - 10);   // left of the menu, below the add-part button
    EXPECT_TRUE(prompt()->shown);
    EXPECT_EQ(PartCount(), 0);

    ASSERT_TRUE(addHandwritingPart(0, 1, nullptr, true, true, u"Flute", nullptr, -1));
    ASSERT_EQ(PartCount(), 1);
    EXPECT_FALSE(prompt() && prompt()->shown);
    const CanvasButton* add = findCanvasButton(kPartBar, kButtonAddPart);
    ASSERT_NE(add, nullptr);
    const InkRect plus = add->rect;
    tap((plus.left + plus.right) / 2, (plus.top + plus.bottom) / 2);
    ASSERT_NE(prompt(), nullptr);
    ASSERT_TRUE(prompt()->shown);
    const InkRect open = prompt()->rect;
    // Beside it: past its right edge when the view has room there, else below it.
    const bool right = open.right + 20 < handwritingViewSize();
    tap(right ? open.right + 10 : (open.left + open.right) / 2, right ? (open.top + open.bottom) / 2 : open.bottom + 10);
    EXPECT_FALSE(prompt()->shown);
    EXPECT_EQ(PartCount(), 1);
    EXPECT_FALSE(isMenuShown(nullptr));
}

// Make Score shows the main score made from the handwriting score under that score's name, with no
// changed mark: it holds nothing the handwriting score does not keep, so opening another handwriting
// score asks nothing about it. Once the user edits it, it is asked about (a cancel keeps it).
// In a process of its own: after the suite's other sessions the layout of the made score came out
// empty, which no session of the program alone shows.
class MadeScoreSession : public HandwritingScoreSession
{
};

TEST_F(MadeScoreSession, AScoreMadeFromHandwritingIsNoUnsavedWorkUntilEdited)
{
    RecordingAlertBox alerts;
    alerts.answer = AlertAnswerCancel;
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    ASSERT_TRUE(addHandwritingPart(0, 1, nullptr, true, true, u"Flute", nullptr, -1));
    ASSERT_TRUE(waitForRecognitionIdle(20000));
    const MenuCommand* make = FindMenuCommand("menuQuiverelMakeScore:");
    ASSERT_NE(make, nullptr);
    ASSERT_TRUE(RunMenuCommand(*make));
    QCoreApplication::processEvents();
    ASSERT_GE(ScorePageCount, 1);
    EXPECT_FALSE(ScoreModified);
    TCHAR mark[8] = {};
    getMessage("MGS_spacestar", mark, 8);
    const std::u16string star = mark, title = LastOutputWindowTitle;
    ASSERT_FALSE(star.empty());
    EXPECT_NE(title.find(u"Quiverel Score 1"), std::u16string::npos) << std::string(title.begin(), title.end());
    EXPECT_EQ(title.find(u"!*Use*Default*!"), std::u16string::npos) << std::string(title.begin(), title.end());
    EXPECT_FALSE(title.size() >= star.size() && title.compare(title.size() - star.size(), star.size(), star) == 0)
        << std::string(title.begin(), title.end());

    EXPECT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_EQ(OpenScoreName(), u"Quiverel Score 2");

    // Made again and edited: now it is the user's work.
    ASSERT_TRUE(addHandwritingPart(0, 1, nullptr, true, true, u"Oboe", nullptr, -1));
    ASSERT_TRUE(waitForRecognitionIdle(20000));
    ASSERT_TRUE(RunMenuCommand(*make));
    QCoreApplication::processEvents();
    ASSERT_GE(ScorePageCount, 1);
    MarkOutputScoreModified();
    EXPECT_FALSE(beginHandwritingScore(false, nullptr, 0, false));
    EXPECT_EQ(alerts.alerts.size(), 1u);
    EXPECT_TRUE(ScoreModified);
    EXPECT_GE(ScorePageCount, 1);
}

// A ".vlm" from outside the library opens as a saved score named after it; saving writes the
// library's copy and never the file given.
TEST_F(HandwritingScoreSession, AVlmFileOpensAsAScoreOfItsOwnAndSavesIntoTheLibrary)
{
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    ASSERT_TRUE(addHandwritingPart(0, 2, nullptr, true, true, u"Piano", nullptr, -1));
    writeViewState(true, true, false, false);
    const fs::path outside = home / "Etude.vlm";
    fs::copy_file(OpenScoreFile(), outside);
    const auto bytes = fs::file_size(outside);
    ASSERT_TRUE(closeHandwritingScore());

    delegate->openFiles({QString::fromStdString(outside.string())});
    for (int i = 0; i < 2000 && OpenScoreName() != u"Etude"; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(OpenScoreName(), u"Etude");
    EXPECT_EQ(savedScoreCount(), 2);
    ASSERT_EQ(PartCount(), 1);
    EXPECT_EQ(TrackModel.tracks[0].staffCount, 2);

    ASSERT_TRUE(addHandwritingPart(1, 1, nullptr, true, true, u"Flute", nullptr, -1));
    writeViewState(true, true, false, false);
    EXPECT_EQ(fs::file_size(outside), bytes);
    ASSERT_TRUE(closeHandwritingScore());
    const int32_t page = PageStore.CurrentPageIndex;
    ASSERT_TRUE(openHandwrittenPage(page));
    EXPECT_EQ(PartCount(), 2);
}

// A score with parts opens without the instrument prompt, whichever way it is opened, even when an
// empty score's prompt was showing: the command line or File > Open, a page of the library list (as
// the list's double-click opens it) or its page alone. An empty saved score opens with the prompt,
// its only way to a first part. Before, the view was laid out only while the old score was cleared,
// before the file's parts were read: a shown prompt stayed over the parts, and an empty score came
// without one.
TEST_F(HandwritingScoreSession, AnOpenedScoreAsksForAnInstrumentOnlyWhenItHasNoParts)
{
    auto prompt = [] { return findMenu(3, 0) && findMenu(3, 0)->shown; };
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    ASSERT_TRUE(addHandwritingPart(0, 1, nullptr, true, true, u"Flute", nullptr, -1));
    ASSERT_TRUE(waitForRecognitionIdle(20000));
    writeViewState(true, true, false, false);
    const int32_t fullPage = PageStore.CurrentPageIndex;
    const fs::path outside = home / "Sketch.vlm";
    fs::copy_file(OpenScoreFile(), outside);

    struct Way
    {
        const char* name;
        std::function<void()> open;
    };
    const Way ways[] = {
        {"file", [&] { delegate->openFiles({QString::fromStdString(outside.string())}); }},
        {"library page", [&] { ShowScannedPage(fullPage); }},
        {"page", [&] { openHandwrittenPage(fullPage); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
        ASSERT_TRUE(prompt());
        way.open();
        QCoreApplication::processEvents();
        ASSERT_EQ(PartCount(), 1);
        EXPECT_FALSE(prompt());
        EXPECT_FALSE(isMenuShown(nullptr));
        // Shown from its start, its row near the top: the empty score of the clearing held the
        // scroll half a view above the rows, and the score opened in the middle of the window.
        int32_t top = 0, bottom = 0;
        ASSERT_TRUE(ViewServices().partRowExtent && ViewServices().partRowExtent(0, false, &top, &bottom));
        ASSERT_GT(rowsViewHeight(), 0);
        EXPECT_LE(top - getScrollY(), rowsViewHeight() / 4) << top << " scrolled to " << getScrollY();
    }

    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    const int32_t emptyPage = PageStore.CurrentPageIndex;
    ASSERT_NE(emptyPage, fullPage);
    ASSERT_TRUE(openHandwrittenPage(fullPage));
    ASSERT_FALSE(prompt());
    openHandwrittenPage(emptyPage);   // a file without parts reads as no parts read
    ASSERT_EQ(PageStore.CurrentPageIndex, emptyPage);
    EXPECT_EQ(PartCount(), 0);
    EXPECT_TRUE(prompt());
}

// A score opened while the handwriting window is not up (as from the command line) shows its canvas
// bar laid out for the window it opens in. The window is shown and sized while it is being made,
// before its handle is stored; the view was measured through that handle as 0 wide, the bar's
// right buttons went left of the view, the navigator's strip had no width, and the whole bar was
// left out until a tap laid it out again.
TEST_F(HandwritingScoreSession, AScoreOpenedIntoAClosedWindowShowsItsCanvasBarAtOnce)
{
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    ASSERT_TRUE(addHandwritingPart(0, 1, nullptr, true, true, u"Flute", nullptr, -1));
    writeViewState(true, true, false, false);
    const fs::path outside = home / "Air.vlm";
    fs::copy_file(OpenScoreFile(), outside);
    ASSERT_TRUE(closeHandwritingScore());
    QCoreApplication::processEvents();
    ASSERT_FALSE(MainWindowIsVisible(HandwritingWindow));

    delegate->openFiles({QString::fromStdString(outside.string())});
    for (int i = 0; i < 2000 && !(OpenScoreName() == u"Air" && MainWindowIsVisible(HandwritingWindow)); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(OpenScoreName(), u"Air");
    ASSERT_TRUE(MainWindowIsVisible(HandwritingWindow));
    QCoreApplication::processEvents();
    const int32_t width = handwritingViewSize();
    ASSERT_GT(width, 300);
    const CanvasButton* redo = findCanvasButton(kTopBar, kButtonRedo);
    const CanvasButton* zoom = findCanvasButton(kTopBar, kButtonZoom);
    ASSERT_TRUE(redo && zoom);
    EXPECT_TRUE(zoom->visible);
    EXPECT_GT(zoom->rect.left, redo->rect.right) << "the bar laid out for a view " << width << " wide";
    EXPECT_LE(zoom->rect.right, width);
    EXPECT_GE(zoom->rect.right, width - 2 * kButtonSize);
}

// The writing strip follows the window: after a resize its height lies within what the new view
// allows, in either orientation. A strip keeps one height per orientation; only the one of the
// orientation it was set in was clamped, so a window made shorter kept a strip taller than the view,
// and a window turned to its other orientation brought a height never clamped at all (one stored as
// 0 left no strip to write in).
TEST_F(HandwritingScoreSession, TheWritingStripFollowsTheWindowsSize)
{
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    ASSERT_TRUE(addHandwritingPart(0, 1, nullptr, true, true, u"Flute", nullptr, -1));
    ShowHandwritingWindow();
    QCoreApplication::processEvents();
    ASSERT_TRUE(MainWindowIsVisible(HandwritingWindow));
    QWidget* window = delegate->mainWindow();
    ASSERT_NE(window, nullptr);
    auto resize = [window](int w, int h) {
        window->resize(w, h);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    };
    struct Case
    {
        const char* name;
        QSize before, after;
        int32_t stored;   // both orientations' heights, set in the view before
        bool turns;       // the view's orientation changes
    };
    const Case cases[] = {
        {"made shorter", {1000, 1300}, {1000, 900}, 1000, false},
        {"made much shorter", {1200, 1000}, {1200, 420}, 700, true},
        {"turned to landscape", {900, 1100}, {1250, 700}, 0, true},
        {"turned to portrait", {1250, 700}, {900, 1100}, 0, true},
    };
    for (uint8_t mode : {uint8_t(0), uint8_t(1)})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == 0 ? ", Top" : ", Bottom"));
            resize(c.before.width(), c.before.height());
            setHandwritingAreaMode(mode);
            setAreaHeights(c.stored, c.stored);
            const bool portrait = isPortraitView();
            resize(c.after.width(), c.after.height());
            const int32_t w = handwritingViewSize(), h = handwritingViewHeight();
            ASSERT_GT(w, 0);
            ASSERT_EQ(isPortraitView() != portrait, c.turns) << w << "x" << h;
            EXPECT_LE(handwritingAreaHeight(), std::max(maxAreaHeight(), minAreaHeight())) << w << "x" << h;
            EXPECT_GE(handwritingAreaHeight(), minAreaHeight()) << w << "x" << h;
            const CanvasButton* zoom = findCanvasButton(kTopBar, kButtonZoom);
            ASSERT_NE(zoom, nullptr);
            EXPECT_LE(zoom->rect.right, w);
        }
    setHandwritingAreaMode(2);
}

// A score chosen in the library list (its page shown, as the list's double-click does) opens in the
// handwriting window when that window is not up, an empty score too; before, the load closed the
// other windows and showed nothing.
TEST_F(HandwritingScoreSession, AScoreShownFromTheLibraryListOpensInTheHandwritingWindow)
{
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    const int32_t empty = PageStore.CurrentPageIndex;
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    ASSERT_TRUE(addHandwritingPart(0, 1, nullptr, true, true, u"Flute", nullptr, -1));
    writeViewState(true, true, false, false);
    const int32_t full = PageStore.CurrentPageIndex;
    ASSERT_NE(empty, full);
    for (const int32_t page : {full, empty}) {
        SCOPED_TRACE(page == full ? "with a part" : "empty");
        ReopenFromTheLibrary(page);
        EXPECT_TRUE(MainWindowIsVisible(HandwritingWindow));
        EXPECT_EQ(PageStore.CurrentPageIndex, page);
        EXPECT_EQ(PartCount(), page == full ? 1 : 0);
    }
}

// A score opened again from the library starts with no history: neither arrow may look as if it
// had a step to take (the window's buttons, built anew for it, came up with both enabled).
TEST_F(HandwritingScoreSession, AScoreOpenedAgainFromTheLibraryHasNothingToUndoOrRedo)
{
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    UndoStep* flute = nullptr;
    UndoStep* oboe = nullptr;
    ASSERT_TRUE(addHandwritingPart(0, 1, &flute, true, true, u"Flute", nullptr, -1));
    ASSERT_TRUE(addHandwritingPart(1, 1, &oboe, true, true, u"Oboe", nullptr, -1));
    ASSERT_TRUE(undoOrRedo(true));   // a step left to redo when the score is closed
    ASSERT_EQ(PartCount(), 1);
    ASSERT_TRUE(isCanvasButtonActive(kTopBar, kButtonRedo));
    ASSERT_TRUE(waitForRecognitionIdle(20000));
    writeViewState(true, true, false, false);
    const int32_t page = PageStore.CurrentPageIndex;
    ReopenFromTheLibrary(page);
    ASSERT_TRUE(MainWindowIsVisible(HandwritingWindow));
    QCoreApplication::processEvents();
    EXPECT_FALSE(canUndo());
    EXPECT_FALSE(canRedo());
    EXPECT_FALSE(isCanvasButtonActive(kTopBar, kButtonUndo));
    EXPECT_FALSE(isCanvasButtonActive(kTopBar, kButtonRedo));
}

// The forced write of the view state keeps the user profile and the settings, and so does quitting;
// the tuplet notice, once shown, is kept with the settings and read back at the next start.
TEST_F(HandwritingScoreSession, TheViewStateWriteKeepsTheProfileAndTheTupletNotice)
{
    TCHAR profile[kFolderPathUnits], extra[kFolderPathUnits];
    GetLibraryFilePath(profile, u"MainProfile.hnpi");
    GetLibraryFilePath(extra, u"MainProfile.hnpi.extra");
    {
        MutexGuard lock(ProfileLock);
        ensureUserProfileBlock();
        setProfileSampleCount(64);
    }
    EXPECT_EQ(StateServices().adaptationPercent ? StateServices().adaptationPercent() : -1, 25);
    writeViewState(false, true, false, false);
    EXPECT_TRUE(fs::exists(PathOf(profile))) << PathOf(profile);
    EXPECT_EQ(readProfileExtra(extra), 64);

    // Quitting keeps what the profile learned since.
    {
        MutexGuard lock(ProfileLock);
        setProfileSampleCount(80);
    }
    ScoreModified = false;
    delegate->mainWindow()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(readProfileExtra(extra), 80);
    EXPECT_FALSE(handwritingSessionRunning());
    ASSERT_TRUE(startHandwritingSession());

    TupletNoticeShown = true;
    ASSERT_NE(TextEntryServices().writeSettingsFile, nullptr);
    TextEntryServices().writeSettingsFile();
    HandwritingSettings read;
    ASSERT_GE(readSettingsFile(read), 0);
    EXPECT_TRUE(read.tupletNoticeShown);
    TupletNoticeShown = false;
    ASSERT_TRUE(restoreSessionState(true));
    EXPECT_TRUE(TupletNoticeShown);
}

// The handwriting window's zoom outlives a restart whichever window was key at the quit: with the
// output window key (a page read and fitted to its window), the view state kept the output window's
// zoom, and the next new score's staff came back a few pixels high at the top of the window.
TEST_F(HandwritingScoreSession, TheHandwritingZoomOutlivesARestartAfterTheOutputWindowWasKey)
{
    const double handwritingZoom = HandwritingZoom, outputZoom = GetOutputZoom();
    ASSERT_GE(handwritingZoom, 0.5);
    const double fitted = 0.5762;
    UseOutputWindowZoom();   // the output window key, its page fitted to the window
    SetOutputWindowZoom(false, fitted);
    ScoreModified = false;
    delegate->mainWindow()->close();
    QCoreApplication::processEvents();
    ASSERT_FALSE(handwritingSessionRunning());
    HandwritingViewState written;
    ASSERT_GE(readViewStateFile(written), 4);
    EXPECT_DOUBLE_EQ(written.zoom, handwritingZoom);

    UseOutputWindowZoom();   // the next start begins with its main window key
    ASSERT_TRUE(startHandwritingSession());
    EXPECT_DOUBLE_EQ(HandwritingZoom, handwritingZoom);
    EXPECT_DOUBLE_EQ(GetOutputZoom(), fitted) << "the restore leaves the output window's zoom alone";
    UseOutputWindowZoom();
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    // The row a first part gets, measured before one is added (its reading would outlast the test).
    EXPECT_FLOAT_EQ(staffRowScale(1), static_cast<float>(handwritingZoom * 0.16));
    SetOutputWindowZoom(false, outputZoom);
}

// Every new score of a run opens its first part at the top of the window, its opening bar read.
// Before, the emptied score's limits held the view half a window above the rows, and the second new
// score's first part stood in the middle of the window.
TEST_F(HandwritingScoreSession, EachNewScoresFirstPartOpensAtTheTopAndIsRead)
{
    ShowHandwritingWindow();
    QCoreApplication::processEvents();
    ASSERT_TRUE(MainWindowIsVisible(HandwritingWindow));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("new score " + std::to_string(round));
        ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
        ChooseFluteInThePrompt();
        ASSERT_FALSE(HasFatalFailure());
        QCoreApplication::processEvents();
        ASSERT_EQ(PartCount(), 1);
        int32_t top = 0, bottom = 0;
        ASSERT_TRUE(ViewServices().partRowExtent && ViewServices().partRowExtent(0, false, &top, &bottom));
        ASSERT_GT(rowsViewHeight(), 0);
        EXPECT_EQ(getScrollY(), 0);
        EXPECT_LE(top - getScrollY(), rowsViewHeight() / 4) << top << " scrolled to " << getScrollY();
        // Its opening bar is read into its clef, key and time, the second score's as the first's.
        const CInkBar* opening = TrackModel.tracks[0].firstBar;
        ASSERT_NE(opening, nullptr);
        for (int i = 0; i < 400 && (isRecognitionBusy() || (opening->barFlags & BarNeedsRecognition)); ++i) {
            waitForRecognitionIdle(100);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(opening->barFlags & BarNeedsRecognition, 0) << "the opening bar was never read";
        EXPECT_GT(opening->staffNotes[0].count, 0u) << "the opening bar has no clef, key and time";
    }
}

} // namespace

namespace {

int32_t BarCount(int32_t part)
{
    int32_t n = 0;
    for (const CInkBar* b = partAt(part) ? partAt(part)->firstBar : nullptr; b; b = b->next)
        ++n;
    return n;
}

// A column of bars inserted and one deleted are undone and redone where they stood, in every part.
TEST_F(HandwritingScoreSession, ABarColumnInsertedOrDeletedIsUndoneWhereItStood)
{
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    ASSERT_TRUE(addHandwritingPart(0, 1, nullptr, true, true, u"Flute", nullptr, -1));
    ASSERT_TRUE(addHandwritingPart(1, 1, nullptr, true, true, u"Oboe", nullptr, -1));
    clearUndoHistory();
    UndoStep* inserted = nullptr;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(insertBarColumn(&inserted, barAtIndex(0, 1), false, false, false));
    const int32_t bars = BarCount(0);
    ASSERT_EQ(BarCount(1), bars);
    const int32_t middle[2] = {barAtIndex(0, 2)->id, barAtIndex(1, 2)->id};
    const int32_t after[2] = {barAtIndex(0, 3)->id, barAtIndex(1, 3)->id};

    UndoStep* deleted = nullptr;
    deleteBarColumn(barAtIndex(0, 2), &deleted, false);
    ASSERT_EQ(BarCount(0), bars - 1);
    ASSERT_TRUE(undoOrRedo(true));
    ASSERT_EQ(BarCount(0), bars);
    for (int32_t p = 0; p < 2; ++p) {
        EXPECT_EQ(barAtIndex(p, 2)->id, middle[p]) << p;
        EXPECT_EQ(barAtIndex(p, 3)->id, after[p]) << p;
    }
    ASSERT_TRUE(undoOrRedo(false));
    EXPECT_EQ(BarCount(0), bars - 1);
    EXPECT_EQ(barAtIndex(0, 2)->id, after[0]);
    // Back past the deletion and the insertions: the parts' bars as they were made.
    ASSERT_TRUE(undoOrRedo(true));
    ASSERT_TRUE(undoOrRedo(true));
    EXPECT_EQ(BarCount(0), bars - 2);
    EXPECT_EQ(BarCount(1), bars - 2);
}

} // namespace

namespace {

// A piano's two staves open with their headers in line: each item of the lower staff's opening bar
// stands where the upper staff's does. The conversion numbered the system break that ends a staff's
// stream as an item with a rectangle, which the page's table does not hold: every box of the lower
// staff after its clef was its next item's, the key placeholder at the time signature and the time
// signature at the divider. In a process of its own: after some of the suite's other sessions the
// worker was not handed the new part's opening bar.
class PianoHeaderSession : public HandwritingScoreSession
{
};

TEST_F(PianoHeaderSession, APianosStavesOpenWithTheirHeadersInLine)
{
    ASSERT_TRUE(beginHandwritingScore(false, nullptr, 0, false));
    ASSERT_TRUE(addHandwritingPart(0, 2, nullptr, true, true, u"Piano", nullptr, -1));
    const CInkBar* first = TrackModel.tracks[0].firstBar;
    // The opening bar is read on the worker; the view's tick hands its result over.
    for (int i = 0; i < 400 && !(first && first->staffNotes[0].count); ++i) {
        ASSERT_TRUE(waitForRecognitionIdle(20000));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        first = TrackModel.tracks[0].firstBar;
    }
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->staffCount, 2u);
    std::vector<std::pair<int32_t, int32_t>> staves[2];
    for (int staff = 0; staff < 2; ++staff) {
        const CInkStaffNotes& notes = first->staffNotes[staff];
        for (uint32_t r = 0; notes.notes && r < notes.count; ++r) {
            const CTrackNote& note = notes.notes[r];
            for (int e = 0; e < std::min<int32_t>(note.extraEventCount, kMaxExtraEvents); ++e)
                for (uint32_t b = 0; b < note.extraEvents[e].boxCount; ++b)
                    staves[staff].emplace_back(note.extraEvents[e].boxes[b].x0, note.extraEvents[e].boxes[b].x1);
        }
    }
    ASSERT_GE(staves[0].size(), 3u);   // clef, key placeholder, time signature
    EXPECT_EQ(staves[1], staves[0]);
}

} // namespace
