// The whole program in this process, offscreen, with its own settings and score library: opening
// scores one after another keeps one output view whose backing image is the viewport's size, and
// a menu shortcut finds its action validated when it is pressed.
#include "DesktopTestSupport.h"
#include "ProgramStartTest.h"
#include "OutputViewPresses.h"
#include "../SanitizerBuild.h"
#include "../platform/RecordingAlertBox.h"
#include "app/AppDocuments.h"
#include "app/MainWindowEvents.h"
#include "app/MenuCommands.h"
#include "app/Settings.h"
#include "app/SubsystemHookup.h"
#include "app/ToolbarActions.h"
#include "desktop/AppDelegate.h"
#include "desktop/ContextMenus.h"
#include "desktop/CreationDialogs.h"
#include "desktop/DesktopBeep.h"
#include "desktop/MessageDialogs.h"
#include "desktop/DocumentView.h"
#include "desktop/MainWindow.h"
#include "desktop/OutputViewWidget.h"
#include "desktop/OutputWindowController.h"
#include "desktop/QtWindowSystem.h"
#include "editor/Clipboard.h"
#include "editor/EditCommands.h"
#include "editor/InstrumentSetup.h"
#include "editor/KeyboardEditing.h"
#include "editor/KeypadLayouts.h"
#include "editor/ItemDrags.h"
#include "editor/RhythmErrorList.h"
#include "editor/Selection.h"
#include "editor/UndoRing.h"
#include "editor/Transposition.h"
#include "platform/Keys.h"
#include "platform/ShellBridges.h"
#include "platform/WindowHandles.h"
#include "render/RhythmCheck.h"
#include "render/ScorePrimitives.h"
#include "desktop/ViewPagesWindowController.h"
#include "pages/PageManagerLayout.h"
#include "pages/PageManagerModel.h"
#include "reading/task/PagePixels.h"
#include "platform/WindowLayer.h"
#include "render/StaffNames.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "score/EditRecords.h"
#include "score/OutputPageLayout.h"
#include "score/ScoreFile.h"
#include "score/StoreItems.h"
#include "score/ScorePages.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"
#include "platform/TChar.h"
#include "export/MusicXMLExport.h"
#include "export/PlaybackFluidSynth.h"
#include "export/PlaybackPlayer.h"
#include "handwriting/input/InkParts.h"
#include "pages/OutputPointer.h"
#include "pages/PageStore.h"
#include "pages/ScanImageStore.h"
#include "pages/ScannedWindow.h"
#include "pages/SmallHelpers.h"
#include "reading/task/ReadingTask.h"
#include "../app/ReadPageHandOver.h"
#include "StreamBuilder.h"
#include "platform/AlertBox.h"
#include "platform/Clocks.h"
#include "platform/Colours.h"
#include "platform/MemoryBlocks.h"
#include "platform/PngPages.h"
#include "platform/Sprite.h"
#include "render/OutputImageView.h"
#include "pages/StaveEditing.h"
#include "pages/StaveOverlay.h"
#include "pages/PageDataStore.h"
#include "reading/interpretation/ResultScoreTexts.h"
#include "reading/interpretation/StaveStreamItems.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QToolBar>
#include <QToolButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void ProgramApplication()
{
    TestApplication();
    QApplication::setOrganizationName("Tolvereth");
    QApplication::setApplicationName("vantorelle");
}

// The resident set of this process in kilobytes.
long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key)
        if (key == "VmRSS:" && status >> value)
            return value;
    return 0;
}

bool RunEventsFor(const std::function<bool()>& condition, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

class ProgramSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = fs::temp_directory_path() / ("vt-session-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "data");
        fs::create_directories(home / "config");
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ProgramApplication();
        StartOnAnEmptyScore();
        delegate = std::make_unique<AppDelegate>();
        settings = InstallTheRunsSettings(home / "config");
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        // Closing the main window ends the program; ending the test program's application would
        // make every later event loop (a following test's modal box) return at once.
        MainWindowCalls().terminate = [] {};
        delegate->mainWindow()->resize(1000, 700);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        if (delegate && delegate->mainWindow()) {
            ScoreModified = false;   // no question at the close
            delegate->mainWindow()->close();
        }
        delegate.reset();
        ForgetTheProgramsInstallations();
        settings.reset();
        QCoreApplication::processEvents();
        fs::remove_all(home);
    }

    fs::path Copy(const std::string& name)
    {
        const fs::path to = home / name;
        fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "melody.opt", to, fs::copy_options::overwrite_existing);
        return to;
    }

    // Opens the file as File > Open does and waits until its score is shown.
    bool Open(const fs::path& file)
    {
        delegate->openFiles({QString::fromStdString(file.string())});
        const std::string wanted = file.string();
        const bool opened = RunEventsFor([&] {
            const std::u16string& p = CurrentDocumentPath;
            return ScorePageCount == 1 && std::string(p.begin(), p.end()) == wanted;
        });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return opened;
    }

    // Every document view of the program and the bytes of their backing images.
    static std::size_t OutputViewCount()
    {
        std::size_t n = 0;
        for (QWidget* w : QApplication::allWidgets())
            n += dynamic_cast<OutputViewWidget*>(w) != nullptr;
        return n;
    }
    static qsizetype BackingImageBytes()
    {
        qsizetype bytes = 0;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* view = dynamic_cast<DocumentView*>(w))
                bytes += view->backingImage().sizeInBytes();
        return bytes;
    }

    fs::path home;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<QtSettingsBackend> settings;
};

TEST_F(ProgramSession, AnOpenedScoresViewDrawsOnlyWhatTheViewportShows)
{
    ASSERT_TRUE(Open(Copy("Melody.opt")));
    const OutputWindowController* c = OutputWindowController::current();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->outputView(), nullptr);
    const QSize viewport = c->viewport()->size();
    EXPECT_EQ(c->outputView()->size(), viewport);
    EXPECT_EQ(c->outputView()->backingImage().size(), viewport);
    // The scroll extent is the page at the zoom with its margin, not 24 pages each way.
    const QSize document = c->outputView()->documentMinimumSize();
    EXPECT_GT(document.width(), 640);
    EXPECT_LT(document.width(), 640 * 8 + 104);
    EXPECT_LT(document.height(), 420 * 8 + 200);
}

TEST_F(ProgramSession, FiveScoresOpenedInTurnLeaveOneOutputView)
{
    ASSERT_TRUE(Open(Copy("First.opt")));
    const long before = ResidentKilobytes();
    for (const char* name : {"Second.opt", "Third.opt", "Fourth.opt", "Fifth.opt"})
        ASSERT_TRUE(Open(Copy(name))) << name;
    EXPECT_EQ(OutputViewCount(), 1u);
    const QSize window = delegate->mainWindow()->size();
    // The views hold no more than about one window's worth of pixels (four bytes each).
    EXPECT_LE(BackingImageBytes(), qsizetype(window.width()) * window.height() * 4 * 2);
    // A view left behind at every open would add a window's pixels or more each time. Under the
    // address checker the freed blocks stay resident in its quarantine (some 60 MB over these four
    // opens, against 7 MB without it), which hides that growth: there the view count and the
    // backing images above are the measure.
    if (!kAddressSanitizer) {
        EXPECT_LT(ResidentKilobytes() - before, 64 * 1024);
    }
}

TEST_F(ProgramSession, CtrlSAfterOpeningAFileSavesIt)
{
    const fs::path score = Copy("Melody.opt");
    ASSERT_TRUE(Open(score));
    // The menus were last validated before any score was open.
    fs::remove(score);
    ScoreModified = true;
    QTest::keyClick(delegate->mainWindow(), Qt::Key_S, Qt::ControlModifier);
    RunEventsFor([&] { return fs::exists(score); });
    EXPECT_TRUE(fs::exists(score));
    EXPECT_FALSE(ScoreModified);
}

// The stream of a staff as it is now.
std::vector<uint8_t> StaffStream(int32_t staff)
{
    return std::vector<uint8_t>(StaveStreamTable.data[staff], StaveStreamTable.data[staff] + StaveStreamTable.lengths[staff]);
}

void SendMouse(QWidget* view, QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, modifiers);
    QApplication::sendEvent(view, &event);
}

TEST_F(ProgramSession, ANoteDraggedUpIsUndoneRedoneSavedAndReadBack)
{
    const fs::path score = Copy("Melody.opt");
    ASSERT_TRUE(Open(score));
    OutputWindowController* c = OutputWindowController::current();
    ASSERT_NE(c, nullptr);
    QWidget* view = c->outputView();
    // A chord of one head on a five-line staff, with room above it.
    int32_t item = -1, staff = 0, offset = 0, position = 0;
    for (int32_t i = 0; i < DrawnItemCount() && item < 0; ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        const DrawnItemEntry* e = DrawnItemAt(i);
        if (r && IsChordRecord(r) && ChordNoteCount(r) == 1 && !StaffIsTab[e->staff] && e->row >= 0 &&
            StaffLineCount[e->staff] == 5 && (r[5] & 31) < 28) {
            item = i;
            staff = e->staff;
            offset = e->offset;
            position = r[5] & 31;
        }
    }
    ASSERT_GE(item, 0) << "no one-head chord on the page";
    const DrawnItemEntry e = *DrawnItemAt(item);
    const int32_t q = GetStaffHalfSpace(staff) / 2;
    const double headY = StaffRowReferenceY(e.row) - (position - 16) * q;
    SyncViewOrigin();
    const double z = GetCurrentZoom();
    const double x = ((e.left + e.right) / 2.0 + ViewOriginX) * z;
    const double header = GetScoreViewHeaderOffset();
    const auto widgetY = [&](double pageY) { return (pageY - ViewOriginY) * z + header - 1; };

    const std::vector<uint8_t> before = StaffStream(staff);
    SendMouse(view, QEvent::MouseButtonPress, QPointF(x, widgetY(headY)), Qt::LeftButton);
    EXPECT_EQ(EditItemIndex, item);
    SendMouse(view, QEvent::MouseMove, QPointF(x + 5, widgetY(headY - q)), Qt::LeftButton);
    EXPECT_EQ(UndoCount, 1);   // the drag's one step
    // The item drag moves at the main window's timer ticks.
    EXPECT_TRUE(RunEventsFor([&] { return (StaveStreamTable.data[staff][offset + 5] & 31) == position + 1; }, 3000));
    SendMouse(view, QEvent::MouseButtonRelease, QPointF(x + 5, widgetY(headY - q)), Qt::NoButton);
    const std::vector<uint8_t> moved = StaffStream(staff);
    ASSERT_EQ(moved.size(), before.size());
    EXPECT_EQ(moved[offset + 5] & 31, position + 1);
    EXPECT_TRUE(ScoreModified);
    EXPECT_EQ(UndoCount, 1);

    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));
    EXPECT_EQ(StaffStream(staff), before);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditRedo:")));
    EXPECT_EQ(StaffStream(staff), moved);

    ScoreModified = true;
    QTest::keyClick(delegate->mainWindow(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(RunEventsFor([&] { return !ScoreModified; }));
    const fs::path reopened = home / "Reopened.opt";
    fs::copy_file(score, reopened);
    ASSERT_TRUE(Open(reopened));
    EXPECT_EQ(StaffStream(staff), moved);
    EXPECT_EQ(UndoCount, 0);   // opening a score clears the ring
}

TEST_F(ProgramSession, AfterOpeningAScoreTheToolbarsFollowTheirValidation)
{
    ASSERT_TRUE(Open(Copy("Melody.opt")));
    OutputWindowController* c = OutputWindowController::current();
    ASSERT_NE(c, nullptr);
    auto* mainBar = delegate->mainWindow()->findChild<QToolBar*>("mainToolbar");
    ASSERT_NE(mainBar, nullptr);
    int items = 0;
    for (QToolBar* bar : {mainBar, c->toolbar()})
        for (QAction* action : bar->actions()) {
            if (action->objectName().isEmpty())
                continue;
            ++items;
            EXPECT_EQ(action->isEnabled(), ValidateToolbarItem(action->objectName().toUtf8().constData()))
                << action->objectName().toStdString();
        }
    EXPECT_GE(items, 16);
    auto* xml = c->toolbar()->findChild<QAction*>("saveMusicXML");
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->isEnabled());   // the score has a page
    EXPECT_EQ(c->prevOutputPageToolbarItem()->isEnabled(), CurrentScorePage > 1);
    EXPECT_EQ(c->nextOutputPageToolbarItem()->isEnabled(), CurrentScorePage < ScorePageCount);
}

// The main toolbar's Handwriting button and File > New Handwriting Score start an empty
// handwriting score in the handwriting window.
TEST_F(ProgramSession, TheHandwritingButtonOpensAnEmptyHandwritingScore)
{
    ASSERT_FALSE(MainWindowIsVisible(HandwritingWindow));
    const MenuCommand* item = FindMenuCommand("menuFileNewQuiverelScore:");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(ValidateMenuCommand(*item, nullptr));
    ASSERT_TRUE(RunToolbarAction("fileQuiverel:"));
    for (int i = 0; i < 200 && !MainWindowIsVisible(HandwritingWindow); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(MainWindowIsVisible(HandwritingWindow));
}

// Where a page point lies in the output view's widget.
QPointF ViewPoint(double pageX, double pageY)
{
    SyncViewOrigin();
    const double z = GetCurrentZoom();
    return QPointF((pageX + ViewOriginX) * z, (pageY - ViewOriginY) * z + GetScoreViewHeaderOffset() - 1);
}

// The head of the first one-head chord on a five-line staff (staff -1: any), as the user clicks it.
struct HeadAt {
    int32_t item = -1, staff = 0;
    QPointF at;
};
HeadAt FirstHead(int32_t onStaff = -1)
{
    HeadAt h;
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        const DrawnItemEntry* e = DrawnItemAt(i);
        if (!r || !IsChordRecord(r) || ChordNoteCount(r) != 1 || StaffIsTab[e->staff] || e->row < 0 ||
            StaffLineCount[e->staff] != 5 || (onStaff >= 0 && e->staff != onStaff))
            continue;
        const int32_t q = GetStaffHalfSpace(e->staff) / 2;
        h.item = i;
        h.staff = e->staff;
        h.at = ViewPoint((e->left + e->right) / 2.0, StaffRowReferenceY(e->row) - ((r[5] & 31) - 16) * q);
        return h;
    }
    return h;
}

void Click(QWidget* view, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    SendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
    SendMouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

bool Enabled(const char* action)
{
    const MenuCommand* c = FindMenuCommand(action);
    return c && ValidateMenuCommand(*c, nullptr);
}

// Window > Output follows the output window, not the window shown: hidden behind the handwriting
// window it holds its score, and the item brings it back; a new handwriting score empties the main
// score, which closes the output window, and the item goes grey until a score is opened again.
TEST_F(ProgramSession, WindowOutputBringsBackTheHiddenScoreAndGoesGreyOnceItIsEmptied)
{
    const MenuCommand* output = FindMenuCommand("menuWindowOutput:");
    const MenuCommand* handwriting = FindMenuCommand("menuWindowQuiverel:");
    ASSERT_TRUE(output && handwriting);
    ASSERT_TRUE(RunToolbarAction("fileQuiverel:"));
    ASSERT_TRUE(RunEventsFor([] { return MainWindowIsVisible(HandwritingWindow); }));
    EXPECT_FALSE(Enabled("menuWindowOutput:")) << "no output window yet";
    ASSERT_TRUE(Open(Copy("Melody.opt")));
    ASSERT_TRUE(MainWindowIsVisible(OutputWindow));
    ASSERT_TRUE(Enabled("menuWindowQuiverel:"));
    ASSERT_TRUE(RunMenuCommand(*handwriting));
    ASSERT_TRUE(RunEventsFor([] { return MainWindowIsVisible(HandwritingWindow); }));
    bool checked = true;
    EXPECT_TRUE(ValidateMenuCommand(*output, &checked)) << "the score's window is only hidden";
    EXPECT_FALSE(checked);
    ASSERT_TRUE(RunMenuCommand(*output));
    EXPECT_TRUE(RunEventsFor([] { return MainWindowIsVisible(OutputWindow); }));
    EXPECT_EQ(ScorePageCount, 1);

    ScoreModified = false;
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuFileNewQuiverelScore:")));
    ASSERT_TRUE(RunEventsFor([] { return MainWindowIsVisible(HandwritingWindow); }));
    EXPECT_EQ(ScorePageCount, 0);
    EXPECT_FALSE(Enabled("menuWindowOutput:")) << "the emptied score's window is closed";
}

// The items of one class in a staff's stream.
int ItemsOfClass(int32_t slot, int itemClass)
{
    int n = 0;
    for (StreamWalk w(StaveStreamTable.data[slot], StaveStreamTable.lengths[slot]); w.More(); w.Next())
        n += StreamItemClassOf(w.Item()[0]) == itemClass;
    return n;
}

// The key signatures (records of class 2) of a staff's stream.
int KeySignatures(int32_t slot) { return ItemsOfClass(slot, ItemClassKeySignature); }

TEST_F(ProgramSession, ASelectedNoteIsCutCopiedAndDeletedFromTheMenuAndEmptyPaperDeselects)
{
    ASSERT_TRUE(Open(Copy("Melody.opt")));
    QWidget* view = OutputWindowController::current()->outputView();
    const char* selectionItems[] = {"cut:", "copy:", "clear:", "deselectAll:", "menuNotesMoveUpAStaff:",
                                    "menuNotesMoveDownAStaff:", "menuNotesToggleInvisibility:"};
    for (const char* a : selectionItems)
        EXPECT_FALSE(Enabled(a)) << a << " with nothing selected";
    HeadAt head = FirstHead();
    ASSERT_GE(head.item, 0);
    Click(view, head.at);
    ASSERT_EQ(EditItemIndex, head.item);
    for (const char* a : selectionItems)
        EXPECT_TRUE(Enabled(a)) << a << " with a note selected";
    EXPECT_TRUE(Enabled("menuNotesTranspose:"));

    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("copy:")));
    EXPECT_EQ(ClipboardItemCount, 1);
    const std::vector<uint8_t> before = StaffStream(head.staff);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("clear:")));
    EXPECT_LT(StaffStream(head.staff).size(), before.size()) << "the note is gone";
    EXPECT_TRUE(ScoreModified);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));
    EXPECT_EQ(StaffStream(head.staff), before);

    // A click on the paper below the last system, where nothing is drawn.
    head = FirstHead();
    Click(view, head.at);
    ASSERT_GE(EditItemIndex, 0);
    int32_t lowest = 0, left = 1 << 30;
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        lowest = std::max<int32_t>(lowest, DrawnItemAt(i)->bottom);
        left = std::min<int32_t>(left, DrawnItemAt(i)->left);
    }
    Click(view, ViewPoint(left + 10, lowest + 12));
    ASSERT_EQ(PickedItemIndex, -1) << "the click found an item";
    EXPECT_EQ(EditItemIndex, -1);
    EXPECT_EQ(SelectedItemCount, 0);
    for (const char* a : selectionItems)
        EXPECT_FALSE(Enabled(a)) << a << " after a click on empty paper";
}

// An area dragged over the page: while the button is held its band is drawn from the press to the
// pointer, and the release that selects what lay inside takes the band away.
TEST_F(ProgramSession, AnAreaDraggedOverThePageShowsItsBandUntilTheRelease)
{
    ASSERT_TRUE(Open(Copy("Melody.opt")));
    OutputWindowController* c = OutputWindowController::current();
    ASSERT_NE(c, nullptr);
    QWidget* view = c->outputView();
    const HeadAt head = FirstHead();
    ASSERT_GE(head.item, 0);
    const QPoint from = (head.at + QPointF(-40, -40)).toPoint(), to = (head.at + QPointF(60, 50)).toPoint();
    const ColourTriple a = WimpColourTable[1], b = WimpColourTable[9];
    const QColor band((a.red ^ b.red) >> 8, (a.green ^ b.green) >> 8, (a.blue ^ b.blue) >> 8);
    // Pixels of the band's colour on the outline of the dragged area (within a pixel of it).
    const auto outlined = [&] {
        view->repaint();
        const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto near = [&](int x, int y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (shot.valid(x + dx, y + dy) && QColor(shot.pixel(x + dx, y + dy)) == band)
                        return true;
            return false;
        };
        int n = 0;
        for (int x = from.x(); x <= to.x(); ++x)
            n += near(x, from.y()) + near(x, to.y());
        for (int y = from.y(); y <= to.y(); ++y)
            n += near(from.x(), y) + near(to.x(), y);
        return n;
    };
    const int perimeter = 2 * (to.x() - from.x() + 1) + 2 * (to.y() - from.y() + 1);
    const int before = outlined();

    SendMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
    SendMouse(view, QEvent::MouseMove, from + QPoint(6, 6), Qt::LeftButton);   // the drag begins
    ASSERT_EQ(MarqueeActive, 1) << "the drag is not an area selection";
    SendMouse(view, QEvent::MouseMove, to, Qt::LeftButton);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_GT(outlined(), before + perimeter * 9 / 10) << "no band while the area is dragged";

    SendMouse(view, QEvent::MouseButtonRelease, to, Qt::NoButton);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(MarqueeActive, 0);
    EXPECT_TRUE(EditItemIndex >= 0 || SelectedItemCount > 0) << "the area selected nothing";
    EXPECT_LE(outlined(), before + perimeter / 10) << "the band outlived the release";
}

TEST_F(ProgramSession, AnEditWhileAPageIsReadIsRefusedWithABeep)
{
    ASSERT_TRUE(Open(Copy("Melody.opt")));
    QWidget* view = OutputWindowController::current()->outputView();
    const HeadAt head = FirstHead();
    ASSERT_GE(head.item, 0);
    Click(view, head.at);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("clear:")));
    ASSERT_TRUE(Enabled("menuEditUndo:"));
    const std::vector<uint8_t> edited = StaffStream(head.staff);

    ReadingActive = true;   // as the Read command leaves it while its page is read
    EXPECT_FALSE(Enabled("menuEditUndo:"));
    const int beeps = DesktopBeepCount();
    OutputWindowKeyCommand(26);   // Ctrl+Z in the output view
    EXPECT_GT(DesktopBeepCount(), beeps);
    EXPECT_EQ(StaffStream(head.staff), edited);
    // The Delete key and a double click on the note change nothing either.
    Click(view, FirstHead().at);
    ASSERT_GE(EditItemIndex, 0);
    OutputWindowKeyCommand(127);
    EXPECT_EQ(StaffStream(head.staff), edited) << "Delete took a note during the read";
    const QPointF at = FirstHead().at;
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &twice);
    SendMouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a dialog opened during the read";
    EXPECT_EQ(StaffStream(head.staff), edited);
    // Neither is another score opened nor this one closed, each refusal told.
    RecordingAlertBox recorder;
    const std::u16string path = CurrentDocumentPath;
    const fs::path other = Copy("Other.opt");
    delegate->openFiles({QString::fromStdString(other.string())});
    RunEventsFor([&] { return !recorder.alerts.empty(); }, 3000);
    EXPECT_EQ(CurrentDocumentPath, path);
    EXPECT_EQ(recorder.alerts.size(), 1u) << "the open was refused without a word";
    recorder.alerts.clear();
    RunMenuCommand(*FindMenuCommand("menuFileClose:"));
    EXPECT_EQ(ScorePageCount, 1);
    EXPECT_EQ(recorder.alerts.size(), 1u) << "the close was refused without a word";
    ReadingActive = false;
    EXPECT_TRUE(Enabled("menuEditUndo:"));
}

// Where a drawn item's box has its middle, in the output view.
QPointF ItemCentre(int32_t item)
{
    const DrawnItemEntry* e = DrawnItemAt(item);
    return ViewPoint((e->left + e->right) / 2.0, (e->top + e->bottom) / 2.0);
}

// The drawn key signature of a staff that lies furthest right left of a view x, -1 none.
int32_t LastKeySignatureBefore(int32_t staff, double viewX)
{
    int32_t found = -1;
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        const DrawnItemEntry* e = DrawnItemAt(i);
        if (r && e->staff == staff && StreamItemClassOf(r[0]) == ItemClassKeySignature && ItemCentre(i).x() < viewX &&
            (found < 0 || e->left > DrawnItemAt(found)->left))
            found = i;
    }
    return found;
}

TEST_F(ProgramSession, CtrlWithAKeySignatureActsOnEveryStaff)
{
    const fs::path trio = home / "Trio.opt";
    fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "trio.opt", trio);
    ASSERT_TRUE(Open(trio));
    QWidget* view = OutputWindowController::current()->outputView();
    const int before[3] = {KeySignatures(1), KeySignatures(2), KeySignatures(3)};

    // Without Ctrl: the staff of the selected note alone.
    HeadAt head = FirstHead(2);
    ASSERT_GE(head.item, 0);
    Click(view, head.at);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuCreateKeySigMaj10:")));   // two sharps
    EXPECT_EQ(KeySignatures(1), before[0]);
    EXPECT_EQ(KeySignatures(2), before[1] + 1);
    EXPECT_EQ(KeySignatures(3), before[2]);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));

    head = FirstHead(2);
    Click(view, head.at);
    SetKeyDown(kKeyCommand, true);
    const bool ran = RunMenuCommand(*FindMenuCommand("menuCreateKeySigMaj10:"));
    SetKeyDown(kKeyCommand, false);
    ASSERT_TRUE(ran);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(KeySignatures(1 + s), before[s] + 1) << "staff " << 1 + s;

    // Deleted with Ctrl held: the key goes from every staff again.
    const int32_t key = LastKeySignatureBefore(2, FirstHead(2).at.x());
    ASSERT_GE(key, 0) << "the new key is not drawn on the middle staff";
    Click(view, ItemCentre(key));
    ASSERT_EQ(EditItemIndex, key);
    SetKeyDown(kKeyCommand, true);
    const bool deleted = RunMenuCommand(*FindMenuCommand("clear:"));
    SetKeyDown(kKeyCommand, false);
    ASSERT_TRUE(deleted);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(KeySignatures(1 + s), before[s]) << "staff " << 1 + s;
}

// Create > Key Signature... asks for the key, and the key asked for is stored as the menu's own
// item for it would store it.
TEST_F(ProgramSession, CreateKeySignatureAsksForTheKeyAndStoresIt)
{
    const fs::path trio = home / "Trio.opt";
    fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "trio.opt", trio);
    ASSERT_TRUE(Open(trio));
    QWidget* view = OutputWindowController::current()->outputView();
    const int before[3] = {KeySignatures(1), KeySignatures(2), KeySignatures(3)};
    Click(view, FirstHead(2).at);
    ASSERT_GE(EditItemIndex, 0);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuCreateKeySigMaj11:")));   // three sharps
    const std::vector<uint8_t> byItem = StaffStream(2);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));
    ASSERT_EQ(KeySignatures(2), before[1]);

    Click(view, FirstHead(2).at);
    ASSERT_TRUE(Enabled("menuCreateKeySigByNumber:"));
    bool asked = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&asked] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<KeySigDialogWindowController*>(w); d && d->isVisible() && !asked) {
                asked = true;
                d->sharp->setChecked(true);
                d->number->setText("3");
                d->ok();
            }
    });
    answer.start(20);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuCreateKeySigByNumber:")));
    RunEventsFor([&] { return asked; }, 5000);
    answer.stop();
    ASSERT_TRUE(asked) << "no key signature dialog came up";
    EXPECT_EQ(KeySignatures(1), before[0]);
    EXPECT_EQ(KeySignatures(2), before[1] + 1);
    EXPECT_EQ(KeySignatures(3), before[2]);
    EXPECT_EQ(StaffStream(2), byItem);
}

// Every Help item opens a page of its own that is there.
std::vector<std::string> gOpened;
bool RecordOpened(const std::string& url)
{
    gOpened.push_back(url);
    return true;
}

TEST_F(ProgramSession, EveryHelpItemOpensAPageThatIsThere)
{
    const UrlOpener before = SetUrlOpener(RecordOpened);
    std::set<std::string> pages;
    std::size_t count = 0;
    const MenuCommand* commands = MainMenuCommands(&count);
    int items = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const MenuCommand& c = commands[i];
        if (std::string(c.menu) != "Help" || std::string(c.title) == "-")
            continue;
        ++items;
        SCOPED_TRACE(c.title);
        EXPECT_TRUE(ValidateMenuCommand(c, nullptr));
        gOpened.clear();
        ASSERT_TRUE(RunMenuCommand(c));
        ASSERT_EQ(gOpened.size(), 1u);
        const QUrl url(QString::fromStdString(gOpened.front()));
        ASSERT_TRUE(url.isLocalFile()) << gOpened.front();
        const fs::path file = url.toLocalFile().toStdString();
        EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_GT(fs::file_size(file), 500u) << file;
        pages.insert(file.filename().string());
    }
    SetUrlOpener(before);
    EXPECT_EQ(items, 8);
    EXPECT_EQ(pages.size(), 8u) << "two items open the same page";
}

TEST_F(ProgramSession, SavingAScoreWithOverfullBarsAsksFirst)
{
    const fs::path score = home / "Overfull.opt";
    fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "overfull.opt", score);
    ASSERT_TRUE(Open(score));
    fs::remove(score);
    // The question is answered No when it is up.
    bool asked = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&asked] {
        if (auto* d = dynamic_cast<BTMessageDialogWindowController*>(QApplication::activeModalWidget())) {
            asked = true;
            d->no();
        }
    });
    answer.start(20);
    ScoreModified = true;
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuFileSave:")));
    RunEventsFor([&] { return asked; }, 5000);
    answer.stop();
    EXPECT_TRUE(asked) << "no question about the bars that do not add up";
    EXPECT_FALSE(fs::exists(score)) << "saved although the answer was No";
    EXPECT_TRUE(ScoreModified);
}

// The spanning items (slurs, tuplets: class 6) of a staff's stream.
constexpr int kSpanningItems = 6;
int SpanningItems(int32_t slot) { return ItemsOfClass(slot, kSpanningItems); }

// Where the user clicks a one-head note of the staff on a later system than its first note's.
QPointF NoteOnALaterSystem(int32_t staff)
{
    int32_t firstRow = -1;
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        const DrawnItemEntry* e = DrawnItemAt(i);
        if (!r || !IsChordRecord(r) || ChordNoteCount(r) != 1 || e->row < 0 || e->staff != staff)
            continue;
        if (firstRow < 0)
            firstRow = e->row;
        else if (e->row != firstRow)
            return ViewPoint((e->left + e->right) / 2.0,
                             StaffRowReferenceY(e->row) - ((r[5] & 31) - 16) * (GetStaffHalfSpace(e->staff) / 2));
    }
    return QPointF(-1, -1);
}

// An Alt-click with a slur current puts a copy of it at the note under the pointer, and the user's
// clipboard is as it was.
TEST_F(ProgramSession, AnAltClickCopiesTheCurrentSlurToTheNoteUnderThePointer)
{
    ASSERT_TRUE(Open(Copy("Melody.opt")));
    QWidget* view = OutputWindowController::current()->outputView();
    const HeadAt head = FirstHead();
    ASSERT_GE(head.item, 0);
    const int before = SpanningItems(head.staff);
    Click(view, head.at);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuCreateLineSlurAbove:")));
    const int slurs = SpanningItems(head.staff);
    ASSERT_EQ(slurs, before + 1) << "no slur made";
    int32_t slur = -1;
    for (int32_t i = 0; i < DrawnItemCount() && slur < 0; ++i)
        if (const uint8_t* r = DrawnItemRecord(i); r && StreamItemClassOf(r[0]) == kSpanningItems)
            slur = i;
    ASSERT_GE(slur, 0) << "the slur is not drawn";
    Click(view, ItemCentre(slur));
    ASSERT_EQ(EditItemIndex, slur);
    const int32_t clipboard = ClipboardItemCount;

    // A note of the page's second system, far from the first note.
    const QPointF target = NoteOnALaterSystem(head.staff);
    ASSERT_GE(target.x(), 0);
    Click(view, target, Qt::AltModifier);
    EXPECT_EQ(SpanningItems(head.staff), slurs + 1) << "no copy of the slur";
    EXPECT_EQ(ClipboardItemCount, clipboard);
}

bool IsHairpinRecord(const uint8_t* r)
{
    return StreamItemClassOf(r[0]) == ItemClassText && (r[0] >> 3 == TextCrescendo || r[0] >> 3 == TextDiminuendo);
}
bool IsSpanningRecord(const uint8_t* r) { return StreamItemClassOf(r[0]) == kSpanningItems; }

int ItemsWhere(int32_t slot, bool (*is)(const uint8_t*))
{
    int n = 0;
    for (StreamWalk w(StaveStreamTable.data[slot], StaveStreamTable.lengths[slot]); w.More(); w.Next())
        n += is(w.Item());
    return n;
}

// A line made at the first note, copied from the menu and pasted onto a note of a later system,
// goes in there at once, whole: a record of the line's kind and length is drawn beside that note,
// and Undo takes it out again.
TEST_F(ProgramSession, ACopiedLinePastedOntoANoteIsInsertedThere)
{
    struct Case {
        const char* create;
        bool (*is)(const uint8_t* record);
        int dataBytes;   // after the record's first byte and length field
    };
    const Case cases[] = {
        {"menuCreateLineCrescendo:", IsHairpinRecord, 7},
        {"menuCreateLineDiminuendo:", IsHairpinRecord, 7},
        {"menuCreateLineSlurAbove:", IsSpanningRecord, 4},
    };
    ASSERT_TRUE(Open(Copy("Melody.opt")));
    QWidget* view = OutputWindowController::current()->outputView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.create);
        const HeadAt head = FirstHead();
        ASSERT_GE(head.item, 0);
        const int before = ItemsWhere(head.staff, c.is);
        Click(view, head.at);
        ASSERT_EQ(EditItemIndex, head.item);
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand(c.create)));
        ASSERT_EQ(ItemsWhere(head.staff, c.is), before + 1) << "nothing made at the note";
        int32_t line = -1;
        for (int32_t i = 0; i < DrawnItemCount() && line < 0; ++i)
            if (const uint8_t* r = DrawnItemRecord(i); r && DrawnItemAt(i)->staff == head.staff && c.is(r))
                line = i;
        ASSERT_GE(line, 0) << "the line is not drawn";
        const uint8_t* made = DrawnItemRecord(line);
        const uint8_t madeFirst = made[0];
        const int madeLength = GetStreamItemLength(made);
        ASSERT_EQ(madeLength, StreamItemHeaderLength(madeFirst, FileFormatVersion) + c.dataBytes) << "made broken";
        Click(view, ItemCentre(line));
        ASSERT_EQ(EditItemIndex, line);
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("copy:")));
        ASSERT_EQ(ClipboardItemCount, 1);

        const QPointF target = NoteOnALaterSystem(head.staff);
        ASSERT_GE(target.x(), 0);
        Click(view, target);
        ASSERT_GE(EditItemIndex, 0);
        const int32_t note = EditItemIndex;
        ASSERT_TRUE(Enabled("paste:"));
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("paste:")));
        QCoreApplication::processEvents();
        EXPECT_EQ(PlacingSymbol, 0) << "the paste waits for a click instead";
        ASSERT_EQ(ItemsWhere(head.staff, c.is), before + 2) << "the paste inserted nothing";
        bool drawn = false;
        for (int32_t i = std::max(note - 1, 0); i <= note + 1 && !drawn; ++i) {
            const uint8_t* r = DrawnItemRecord(i);
            drawn = r && r[0] == madeFirst && GetStreamItemLength(r) == madeLength;
        }
        EXPECT_TRUE(drawn) << "no whole copy drawn at the note";
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));
        EXPECT_EQ(ItemsWhere(head.staff, c.is), before + 1) << "Undo kept the pasted line";
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));
        ASSERT_EQ(ItemsWhere(head.staff, c.is), before);
    }
}

// The view paints the page now, as it does when it is exposed: the drawn items are the page
// drawing's own again, not the entries the last edit opened.
void DrawAgain(QWidget* view)
{
    (void)view->grab();
    QCoreApplication::processEvents();
}

// A score opened after a note of another was edited shows every staff as a score opened first
// does: the staff of the edit, with the rest shaded, was the staff of the score before.
TEST_F(ProgramSession, AScoreOpenedAfterAnEditShowsNoStaffAsEdited)
{
    const fs::path edited = Copy("Edited.opt"), next = Copy("Next.opt");
    ASSERT_TRUE(Open(next));
    DrawAgain(OutputWindowController::current()->outputView());
    const QImage unedited = OutputWindowController::current()->outputView()->grab().toImage();

    ASSERT_TRUE(Open(edited));
    const int32_t note = FirstDrawnNote();
    ASSERT_GE(note, 0);
    ClickNoteHead(note);
    constexpr uint32_t UpKey = 399;
    OutputWindowKeyEdit(UpKey);
    QCoreApplication::processEvents();
    ASSERT_TRUE(ScoreModified);
    ScoreModified = false;   // no question at the open

    ASSERT_TRUE(Open(next));
    QWidget* view = OutputWindowController::current()->outputView();
    DrawAgain(view);
    EXPECT_TRUE(view->grab().toImage() == unedited) << "the score is drawn with a staff of the score before as edited";
}

// A crescendo made at a note, on the page drawn again, is dragged longer by its end: its length
// grows, it stays whole, and Undo gives it back as it was.
TEST_F(ProgramSession, AHairpinMadeAtANoteIsDraggedLongerByItsEnd)
{
    ASSERT_TRUE(Open(Copy("Melody.opt")));
    QWidget* view = OutputWindowController::current()->outputView();
    const HeadAt head = FirstHead();
    ASSERT_GE(head.item, 0);
    Click(view, head.at);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuCreateLineCrescendo:")));
    DrawAgain(view);
    int32_t line = -1;
    for (int32_t i = 0; i < DrawnItemCount() && line < 0; ++i)
        if (const uint8_t* r = DrawnItemRecord(i); r && DrawnItemAt(i)->staff == head.staff && IsHairpinRecord(r))
            line = i;
    ASSERT_GE(line, 0) << "no hairpin drawn";
    // The staff's one hairpin, as its stream holds it.
    auto hairpin = [&]() -> const uint8_t* {
        for (StreamWalk w(StaveStreamTable.data[head.staff], StaveStreamTable.lengths[head.staff]); w.More(); w.Next())
            if (IsHairpinRecord(w.Item()))
                return w.Item();
        return nullptr;
    };
    auto length = [](const uint8_t* r) {
        const int data = r ? StreamItemHeaderLength(r[0], FileFormatVersion) : 0;
        return r ? r[data + 3] + 256 * r[data + 4] : -1;
    };
    const int before = length(hairpin());
    ASSERT_GT(before, 0);
    const int32_t recordLength = GetStreamItemLength(hairpin());
    const DrawnItemEntry e = *DrawnItemAt(line);
    const QPointF end = ViewPoint(e.left + (e.right - e.left) * 0.85, (e.top + e.bottom) / 2.0);   // its last part
    SendMouse(view, QEvent::MouseButtonPress, end, Qt::LeftButton);
    ASSERT_EQ(EditItemIndex, line);

    const QPointF further = end + QPointF(60, 0);
    SendMouse(view, QEvent::MouseMove, further, Qt::LeftButton);
    // The item drag moves the record being edited at the main window's timer ticks; the release
    // stores it.
    EXPECT_TRUE(RunEventsFor([&] { return length(EditRecord) > before; }, 3000)) << "the hairpin did not grow";
    SendMouse(view, QEvent::MouseButtonRelease, further, Qt::NoButton);
    QCoreApplication::processEvents();
    ASSERT_NE(hairpin(), nullptr);
    EXPECT_GT(length(hairpin()), before) << "the score kept the old length";
    EXPECT_EQ(GetStreamItemLength(hairpin()), recordLength);
    EXPECT_TRUE(ScoreModified);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));
    EXPECT_EQ(length(hairpin()), before);
}

bool IsTitleRecord(const uint8_t* r) { return StreamItemClassOf(r[0]) == ItemClassText && r[0] >> 3 == 5; }

// The first drawn item of a staff that the test is after, -1 none.
int32_t DrawnItemWhere(int32_t staff, bool (*is)(const uint8_t*))
{
    for (int32_t i = 0; i < DrawnItemCount(); ++i)
        if (const uint8_t* r = DrawnItemRecord(i); r && DrawnItemAt(i)->staff == staff && is(r))
            return i;
    return -1;
}

// A title put into the page's own stream at the end of the page's part, as a page text the user
// made stands there.
bool AddTitle(const char16_t* text)
{
    uint8_t record[EditTextBufferSize] = {};
    const int length = BuildTextRecord(record, 5, text, 200, 40);
    if (length <= 0 || !StaveStreamTable.data[0] || StaveStreamTable.lengths[0] < 2)
        return false;
    EditRecord = EditRecordBuffers.text;
    std::copy(record, record + length, EditRecord);
    return InsertItemAt(StaveStreamTable.lengths[0] - 2, 0, DrawnItemCount(), 200, 260, 40, 52, false);
}

// A hairpin and a title on the page drawn again are picked by a click, copied from the menu (the
// clipboard holds that item, not the note picked before it) and deleted from the menu; Undo gives
// each back. A hairpin picked so is also copied by an Alt-click onto a note of a later system.
TEST_F(ProgramSession, AHairpinAndATitleOnTheDrawnPageArePickedCopiedAndDeleted)
{
    struct Case {
        const char* what;
        bool (*is)(const uint8_t* record);
        bool inPageStream;
    };
    const Case cases[] = {{"hairpin", IsHairpinRecord, false}, {"title", IsTitleRecord, true}};
    ASSERT_TRUE(Open(Copy("Melody.opt")));
    QWidget* view = OutputWindowController::current()->outputView();
    const HeadAt head = FirstHead();
    ASSERT_GE(head.item, 0);
    Click(view, head.at);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuCreateLineCrescendo:")));
    ASSERT_TRUE(AddTitle(u"Evening Song"));
    DrawAgain(view);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t staff = c.inPageStream ? 0 : head.staff;
        const int32_t item = DrawnItemWhere(staff, c.is);
        ASSERT_GE(item, 0) << "not drawn as an item of its stream";
        const int count = ItemsWhere(staff, c.is);
        Click(view, FirstHead().at);   // the note picked first
        Click(view, ItemCentre(item));
        ASSERT_EQ(EditItemIndex, item);
        ASSERT_TRUE(c.is(EditRecord)) << "the edit record holds another item";
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("copy:")));
        ASSERT_EQ(ClipboardItemCount, 1);
        EXPECT_TRUE(c.is(Clipboard[0].record.data())) << "copied another item";
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("clear:")));
        EXPECT_EQ(ItemsWhere(staff, c.is), count - 1) << "the delete left it in place";
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));
        ASSERT_EQ(ItemsWhere(staff, c.is), count);
        DrawAgain(view);
    }

    const int32_t hairpin = DrawnItemWhere(head.staff, IsHairpinRecord);
    ASSERT_GE(hairpin, 0);
    const int hairpins = ItemsWhere(head.staff, IsHairpinRecord);
    Click(view, ItemCentre(hairpin));
    ASSERT_EQ(EditItemIndex, hairpin);
    const QPointF target = NoteOnALaterSystem(head.staff);
    ASSERT_GE(target.x(), 0);
    Click(view, target, Qt::AltModifier);
    EXPECT_EQ(ItemsWhere(head.staff, IsHairpinRecord), hairpins + 1) << "no copy of the hairpin";
}

// A title on the page drawn again is dragged right and down: its stored place follows the
// pointer, its record stays whole, and Undo puts it back.
TEST_F(ProgramSession, ATitleOnTheDrawnPageIsDraggedToANewPlace)
{
    ASSERT_TRUE(Open(Copy("Melody.opt")));
    QWidget* view = OutputWindowController::current()->outputView();
    Click(view, FirstHead().at);
    ASSERT_TRUE(AddTitle(u"Evening Song"));
    DrawAgain(view);
    const int32_t item = DrawnItemWhere(0, IsTitleRecord);
    ASSERT_GE(item, 0);
    auto title = [] {
        for (StreamWalk w(StaveStreamTable.data[0], StaveStreamTable.lengths[0]); w.More(); w.Next())
            if (IsTitleRecord(w.Item()))
                return std::vector<uint8_t>(w.Item(), w.Item() + w.ItemLength());
        return std::vector<uint8_t>{};
    };
    const int data = StreamItemHeaderLength(title()[0], FileFormatVersion);
    auto place = [&](const std::vector<uint8_t>& r, int at) { return r.empty() ? -1 : r[data + at] | r[data + at + 1] << 8; };
    const std::vector<uint8_t> before = title();
    ASSERT_FALSE(before.empty());

    const QPointF at = ItemCentre(item);
    SendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
    ASSERT_EQ(EditItemIndex, item);
    const QPointF to = at + QPointF(60, 30);
    SendMouse(view, QEvent::MouseMove, to, Qt::LeftButton);
    // The drag's steps run at the main window's timer ticks; the release stores the moved place.
    EXPECT_TRUE(RunEventsFor([&] { return (EditRecord[data] | EditRecord[data + 1] << 8) > place(before, 0); }, 3000))
        << "the title did not follow the pointer";
    SendMouse(view, QEvent::MouseButtonRelease, to, Qt::NoButton);
    QCoreApplication::processEvents();
    const std::vector<uint8_t> moved = title();
    ASSERT_EQ(moved.size(), before.size()) << "the title is not whole";
    EXPECT_GT(place(moved, 0), place(before, 0)) << "it did not go right";
    EXPECT_GT(place(moved, 2), place(before, 2)) << "it did not go down";
    EXPECT_TRUE(std::equal(moved.begin() + data + 4, moved.end(), before.begin() + data + 4)) << "its text changed";
    EXPECT_TRUE(ScoreModified);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));
    const std::vector<uint8_t> undone = title();
    // The score file keeps places halved: Undo gives them back to the file's unit.
    EXPECT_LE(std::abs(place(undone, 0) - place(before, 0)), 1);
    EXPECT_LE(std::abs(place(undone, 2) - place(before, 2)), 1);
}

// The view of a floating window, as the window system keeps it.
DocumentView* ViewOfWindow(window_handle window)
{
    auto* windows = dynamic_cast<QtWindowSystem*>(&Windows());
    WindowController* c = windows ? windows->Controller(window) : nullptr;
    return c ? c->view() : nullptr;
}

// The bad-timing question answered No when it is up, and the save panel given a MIDI file's name
// with the MIDI type chosen in it.
TEST_F(ProgramSession, ExportingAScoreWithOverfullBarsAsMidiAsksFirst)
{
    const fs::path score = home / "Overfull.opt";
    fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "overfull.opt", score);
    ASSERT_TRUE(Open(score));
    const fs::path midi = home / "Overfull.mid";
    bool panel = false, midiChosen = false, asked = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* d = dynamic_cast<BTMessageDialogWindowController*>(modal)) {
            asked = true;
            d->no();
        } else if (auto* f = qobject_cast<QFileDialog*>(modal); f && !panel) {
            panel = true;
            if (auto* types = f->findChild<QComboBox*>("fileTypeCombo")) {
                const int i = types->findText("MIDI", Qt::MatchContains);
                if (i >= 0) {
                    midiChosen = true;
                    types->setCurrentIndex(i);
                    emit types->activated(i);
                    emit types->textActivated(types->itemText(i));
                }
            }
            if (auto* name = f->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(QString::fromStdString(midi.string()));
            static_cast<QDialog*>(f)->accept();
        }
    });
    answer.start(20);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuFileSaveAs:")));
    RunEventsFor([&] { return asked; }, 5000);
    answer.stop();
    ASSERT_TRUE(panel) << "no save panel";
    ASSERT_TRUE(midiChosen) << "the save panel offers no MIDI file";
    EXPECT_TRUE(asked) << "no question about the bars that do not add up";
    EXPECT_FALSE(fs::exists(midi)) << "exported although the answer was No";
}


// A bar picked in the rhythm-error list stays highlighted until Escape: Deselect All goes to the
// keypad's Escape first, which takes the highlight off the row and draws the list again.
TEST_F(ProgramSession, DeselectAllTakesTheHighlightOffARhythmErrorRow)
{
    const fs::path score = home / "Overfull.opt";
    fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / "overfull.opt", score);
    ASSERT_TRUE(Open(score));
    struct Kept {
        bool shown = Global.viewRhythmErrors;
        ~Kept() { Global.viewRhythmErrors = shown; }
    } kept;
    // Shown as View > Rhythm Errors shows it (the setting may be on already, the window hidden as
    // for any score that was not read from a page).
    const MenuCommand& view = *FindMenuCommand("menuViewRhythmErrors:");
    if (Global.viewRhythmErrors) {
        ASSERT_TRUE(RunMenuCommand(view));
    }
    ASSERT_TRUE(RunMenuCommand(view));
    ASSERT_TRUE(Global.viewRhythmErrors);
    ASSERT_TRUE(RunEventsFor([] { return MainWindowIsVisible(RhythmErrorWindow); }, 3000));
    DocumentView* list = ViewOfWindow(RhythmErrorWindow);
    ASSERT_NE(list, nullptr);
    RunEventsFor([] { return RhythmErrorList.shown > 0; }, 3000);
    ASSERT_GT(RhythmErrorList.shown, 0) << "the overfull bars are not listed";
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QImage plain = list->backingImage().copy();

    const QPointF row(20, RhythmRowBaseline(0) - 5);
    Click(list, row);
    ASSERT_EQ(RhythmErrorList.highlighted, 0);
    RunEventsFor([&] { return list->backingImage() != plain; }, 2000);
    ASSERT_NE(list->backingImage(), plain) << "the highlighted row is not drawn";
    Click(OutputWindowController::current()->outputView(), FirstHead().at);
    ASSERT_GE(EditItemIndex, 0);
    ASSERT_TRUE(Enabled("deselectAll:"));

    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("deselectAll:")));
    EXPECT_EQ(RhythmErrorList.highlighted, -1);
    EXPECT_EQ(EditItemIndex, -1);
    EXPECT_TRUE(RunEventsFor([&] { return list->backingImage() == plain; }, 2000))
        << "the list is not drawn again without its highlight";
}

void SendRightPress(QWidget* view, QPointF at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view, &release);
}

TEST_F(ProgramSession, ARightClickPopsUpTheMenuOfWhatLiesUnderIt)
{
    ASSERT_TRUE(Open(Copy("Melody.opt")));
    OutputWindowController* c = OutputWindowController::current();
    ASSERT_NE(c, nullptr);
    QWidget* view = c->outputView();
    SyncViewOrigin();
    const double z = GetCurrentZoom();
    const double header = GetScoreViewHeaderOffset();
    const auto at = [&](double pageX, double pageY) {
        return QPointF((pageX + ViewOriginX) * z, (pageY - ViewOriginY) * z + header - 1);
    };
    // A one-head chord (its head) and a bar line (the middle of its staff).
    QPointF note(-1, -1), barline(-1, -1);
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        const DrawnItemEntry* e = DrawnItemAt(i);
        if (!r || e->row < 0 || StaffIsTab[e->staff] || StaffLineCount[e->staff] != 5)
            continue;
        const double x = (e->left + e->right) / 2.0;
        if (note.x() < 0 && IsChordRecord(r) && ChordNoteCount(r) == 1)
            note = at(x, StaffRowReferenceY(e->row) - ((r[5] & 31) - 16) * (GetStaffHalfSpace(e->staff) / 2));
        if (barline.x() < 0 && (r[0] & 7) == 0)
            barline = at(x, StaffRowReferenceY(e->row));
    }
    ASSERT_GE(note.x(), 0) << "no one-head chord on the page";
    ASSERT_GE(barline.x(), 0) << "no bar line on the page";
    ASSERT_GT(StaffNameBoxCount, 0);
    const StaffNameBox& box = StaffNameBoxes[0];
    const QPointF name((box.left + box.right) / 2.0 - OutputScrollX,
                       (box.top + box.bottom) / 2.0 - OutputScrollY + header);

    const struct { const char* what; QPointF where; const char* menu; } cases[] = {
        {"note", note, "createMenu"}, {"bar line", barline, "barlineMenu"}, {"staff name", name, "instrumentMenu"}};
    for (const auto& k : cases) {
        SendRightPress(view, k.where);
        QMenu* menu = LastPoppedUpMenu();
        ASSERT_NE(menu, nullptr) << k.what;
        EXPECT_EQ(menu->objectName().toStdString(), k.menu) << k.what;
        EXPECT_TRUE(menu->isVisible()) << k.what;
        menu->close();
        QCoreApplication::processEvents();
    }
}

// Page files for the Read command, written as a scanner's TIFF would be: a white 1-bit page run-length
// packed (so that even a huge one is small and quickly made), or an 8-bit grey picture.
void WriteWhiteTiff(const fs::path& path, uint32_t width, uint32_t height)
{
    TIFF* tif = TIFFOpen(path.c_str(), "wl");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 256);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> row((width + 7) / 8, 0xFF);
    for (uint32_t y = 0; y < height; ++y)
        TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFClose(tif);
}

void WriteGreyTiff(const fs::path& path, const QImage& grey)
{
    TIFF* tif = TIFFOpen(path.c_str(), "wl");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(grey.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(grey.height()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    for (int y = 0; y < grey.height(); ++y)
        TIFFWriteScanline(tif, const_cast<uchar*>(grey.constScanLine(y)), uint32_t(y), 0);
    TIFFClose(tif);
}

// An A4 page at 300 dpi of nothing but lines of prose.
void WriteTextPage(const fs::path& path)
{
    QImage page(2480, 3508, QImage::Format_Grayscale8);
    page.fill(255);
    QPainter painter(&page);
    QFont font;
    font.setPixelSize(42);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int line = 0; line < 40; ++line)
        painter.drawText(200, 300 + line * 70, "Programme notes: the second movement returns to the first theme.");
    painter.end();
    WriteGreyTiff(path, page);
}

std::vector<std::vector<uint8_t>> AllStaffStreams();
void ExpectSameAfterSaving(const std::vector<std::vector<uint8_t>>& streams,
                           const std::vector<std::vector<uint8_t>>& reopened);

class ReadSession : public ProgramSession
{
protected:
    // The boxes are recorded once the program has put up its own alert box.
    void SetUp() override
    {
        ProgramSession::SetUp();
        recorder = std::make_unique<RecordingAlertBox>();
    }
    void TearDown() override
    {
        if (keptFullDetail)
            Global.viewFullDetail = *keptFullDetail;
        recorder.reset();
        ProgramSession::TearDown();
    }
    // Opens the page file as File > Open does; true when it became the current page of the list.
    bool OpenPage(const fs::path& file)
    {
        const int32_t before = PageStore.PageCount;
        const std::size_t told = recorder->alerts.size();
        delegate->openFiles({QString::fromStdString(file.string())});
        RunEventsFor([&] { return PageStore.PageCount > before || recorder->alerts.size() > told; });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return PageStore.PageCount > before;
    }
    // Read > Place at End of Score on the current page, and the run's end as the main thread
    // handles it (`shown`); false when it never ended (the main thread would have been frozen or
    // the task lost).
    bool ReadAtEnd(const std::function<bool()>& shown)
    {
        const MenuCommand* read = FindMenuCommand("menuReadPlaceAtEndOfScore:");
        if (!read || !RunMenuCommand(*read))
            return false;
        // Only a hung read fails here: a real page read under the sanitizers takes minutes.
        return RunEventsFor([&] { return !ReadingActive && shown(); }, 240000);
    }
    // A typeset test page the build made (not there without LilyPond or ImageMagick).
    static fs::path TypesetPage(const char* name)
    {
        return fs::path(VT_RESOURCE_DIR) / ".." / "testdata" / "reading" / name;
    }
    // The page copied beside the score, opened, and read at the end of the score until the score
    // is shown.
    void ReadIntoScore(const fs::path& made, int32_t pages = 1)
    {
        const fs::path page = home / made.filename();
        fs::copy_file(made, page, fs::copy_options::overwrite_existing);
        const int32_t before = PageStore.PageCount;
        ASSERT_TRUE(OpenPage(page)) << Everything();
        ASSERT_TRUE(AllPagesIn(before + pages)) << Everything();
        ASSERT_TRUE(ReadAtEnd([] { return MainWindowIsVisible(OutputWindow); })) << Everything();
    }
    // The page read as ReadIntoScore reads it, then View > Full Detail turned on.
    void ReadWithFullDetail(const fs::path& made)
    {
        ASSERT_NO_FATAL_FAILURE(ReadIntoScore(made));
        ASSERT_NO_FATAL_FAILURE(TurnOnFullDetail());
    }
    // View > Full Detail turned on as the menu turns it on (the setting may be on already, the
    // window hidden); the setting is put back after.
    void TurnOnFullDetail()
    {
        keptFullDetail = Global.viewFullDetail;
        const MenuCommand& fullDetail = *FindMenuCommand("menuViewFullDetail:");
        if (Global.viewFullDetail) {
            ASSERT_TRUE(RunMenuCommand(fullDetail));
        }
        ASSERT_TRUE(RunMenuCommand(fullDetail));
    }
    // A document's pages come into the list one after another: until the last is there.
    static bool AllPagesIn(int32_t count)
    {
        return RunEventsFor([count] { return PageStore.PageCount >= count; }, 60000);
    }
    bool Told(const char16_t* part) const
    {
        for (const RecordedAlert& a : recorder->alerts)
            if (a.message.find(part) != std::u16string::npos)
                return true;
        return false;
    }
    std::string Everything() const
    {
        std::string told;
        for (const RecordedAlert& a : recorder->alerts)
            told += std::string(a.message.begin(), a.message.end()) + "\n";
        return told.empty() ? "nothing was said" : told;
    }
    std::unique_ptr<RecordingAlertBox> recorder;
    std::optional<bool> keptFullDetail;
};

// Pages that hold no music end with their reason, leave the score as it was, and the program goes
// on: the next command still runs.
TEST_F(ReadSession, PagesWithoutMusicSayWhyAndLeaveTheScoreAlone)
{
    const struct {
        const char* name;
        void (*write)(const fs::path&);
        bool opens;
        const char16_t* reason;
    } cases[] = {
        {"blank.tif", [](const fs::path& p) { WriteWhiteTiff(p, 2480, 3508); }, true, u"No staves were found"},
        {"prose.tif", WriteTextPage, true, u"No staves were found"},
        // A one-pixel picture keeps its pixel through page preparation and holds no stave.
        {"dot.tif", [](const fs::path& p) { WriteWhiteTiff(p, 1, 1); }, true, u"No staves were found"},
        {"huge.tif", [](const fs::path& p) { WriteWhiteTiff(p, 20000, 20000); }, false, u"The image is too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->alerts.clear();
        const fs::path file = home / c.name;
        c.write(file);
        const int32_t pages = ScorePageCount;
        ASSERT_EQ(OpenPage(file), c.opens);
        if (c.opens) {
            ASSERT_TRUE(ReadAtEnd([&] { return !recorder->alerts.empty(); }));
        }
        EXPECT_TRUE(Told(c.reason)) << Everything();
        EXPECT_EQ(ScorePageCount, pages);
        EXPECT_FALSE(ReadingActive);
        fs::remove(file);
    }
    // Still responsive: a queued call runs and a menu command is carried out.
    bool ran = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(RunEventsFor([&] { return ran; }, 2000));
    EXPECT_TRUE(RunMenuCommand(*FindMenuCommand("menuViewZoomIn:")));
}

// A score written by the page reader opens with its page data, is saved, and opens again the same.
TEST_F(ReadSession, AScoreWrittenByThePageReaderOpensSavesAndOpensAgain)
{
    const fs::path made = fs::path(VT_RESOURCE_DIR) / ".." / "testdata" / "reading" / "single-300.tif";
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    const fs::path score = home / "Read.opt";
    const std::string command = std::string(VT_READPAGE) + " '" + made.string() + "' --opt '" + score.string() +
                                "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto chords = [] {
        int32_t n = 0;
        for (int32_t slot = 1; slot < UsedStreamSlots; ++slot)
            for (StreamWalk w(StaveStreamTable.data[slot], StaveStreamTable.lengths[slot]); w.More(); w.Next())
                n += IsChordRecord(w.Item());
        return n;
    };
    // Opened and saved twice: the first save may even out the positions the file keeps at half the
    // resolution, the second changes nothing.
    std::vector<std::vector<uint8_t>> saved;
    int32_t notes = -1;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const fs::path file = home / ("Round" + std::to_string(round) + ".opt");
        fs::copy_file(score, file);
        ASSERT_TRUE(Open(file));
        EXPECT_TRUE(recorder->alerts.empty()) << Everything();
        if (round == 0)
            notes = chords();
        EXPECT_EQ(chords(), notes);
        EXPECT_GE(notes, 8);
        if (round == 2) {
            EXPECT_EQ(AllStaffStreams(), saved);
        }
        saved = AllStaffStreams();
        ScoreModified = true;
        QTest::keyClick(delegate->mainWindow(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(RunEventsFor([&] { return !ScoreModified; }));
        EXPECT_TRUE(recorder->alerts.empty()) << Everything();
        fs::copy_file(file, score, fs::copy_options::overwrite_existing);
    }
}

// A read page has no boxes for the breaks that the drawing lists among its items: deleting a note
// on a later system takes its own box out of the page's table, and every other item keeps its box.
TEST_F(ReadSession, DeletingANoteOnALaterSystemKeepsEveryOtherItemsBox)
{
    const fs::path made = fs::path(VT_RESOURCE_DIR) / ".." / "testdata" / "reading" / "duet-300.tif";
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    const fs::path score = home / "Duet.opt";
    const std::string command = std::string(VT_READPAGE) + " '" + made.string() + "' --opt '" + score.string() +
                                "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(Open(score));
    const auto structural = [](const DrawnItemEntry& e) {
        return e.staff >= 0 && e.staff < UsedStreamSlots && StaveStreamTable.data[e.staff] && e.offset >= 0 &&
               e.offset < StaveStreamTable.lengths[e.staff] && IsStructuralItem(StaveStreamTable.data[e.staff][e.offset]);
    };
    // Each placed item by its staff and offset, with its box: placements follow the drawn items
    // that are not breaks.
    using Key = std::pair<int32_t, int32_t>;
    const auto boxes = [&] {
        std::map<Key, std::vector<int32_t>> out;
        for (int32_t i = 0, placed = 0; i < DrawnItemCount(); ++i) {
            const DrawnItemEntry& e = *DrawnItemAt(i);
            if (structural(e))
                continue;
            if (placed < OutputPageData.rectangleCount) {
                const int32_t* r = OutputPageData.rectangles[placed];
                out[{e.staff, e.offset}] = {r[0], r[1], r[2], r[3]};
            }
            ++placed;
        }
        return out;
    };
    // A one-head note behind the first drawn break.
    int32_t note = -1, breaks = 0;
    for (int32_t i = 0; i < DrawnItemCount() && note < 0; ++i) {
        const DrawnItemEntry& e = *DrawnItemAt(i);
        breaks += structural(e);
        const uint8_t* r = DrawnItemRecord(i);
        if (breaks > 0 && r && StreamItemClassOf(r[0]) == ItemClassNote && (r[0] >> 3) == 1 && e.left >= 0)
            note = i;
    }
    ASSERT_GE(note, 0) << "the page has no note behind a break";
    const DrawnItemEntry gone = *DrawnItemAt(note);
    const int32_t length = GetStreamItemLength(StaveStreamTable.data[gone.staff] + gone.offset);
    std::map<Key, std::vector<int32_t>> expected;
    for (const auto& [key, box] : boxes()) {
        if (key == Key{gone.staff, gone.offset})
            continue;
        const bool behind = key.first == gone.staff && key.second > gone.offset;
        expected[{key.first, behind ? key.second - length : key.second}] = box;
    }
    PickedItemIndex = note;
    ASSERT_TRUE(PrepareEditRecord(false));
    DeleteEditItem(1, 1);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(boxes(), expected);
}

// Quitting while a page is read: the read is stopped and waited for before the shut-down frees what
// it reads, and the program ends without a crash.
TEST_F(ReadSession, QuittingWhileAPageIsReadStopsTheReadFirst)
{
    const fs::path file = home / "blank.tif";
    WriteWhiteTiff(file, 2480, 3508);
    ASSERT_TRUE(OpenPage(file));
    const MenuCommand* read = FindMenuCommand("menuReadPlaceAtEndOfScore:");
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(RunMenuCommand(*read));
    ASSERT_TRUE(ReadingActive) << "the read ended before the quit";
    delegate->mainWindow()->close();
    EXPECT_FALSE(ReadingActive);
    EXPECT_FALSE(ApplicationRunning);
}

// Where each key signature drawn on the page ends and how much room is left before the next thing
// drawn on its staff's line; by drawn item.
struct KeyRoom {
    int32_t key;
    int right, gap;
};
std::vector<KeyRoom> KeyRooms()
{
    std::vector<KeyRoom> rooms;
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        const DrawnItemEntry* e = DrawnItemAt(i);
        if (!r || StreamItemClassOf(r[0]) != ItemClassKeySignature || (r[0] & 0x80) || e->row < 0)
            continue;
        for (int32_t j = i + 1; j < DrawnItemCount(); ++j) {
            const DrawnItemEntry* f = DrawnItemAt(j);
            const uint8_t* n = DrawnItemRecord(j);
            // Signatures passed over and hidden time signatures are boxed off the page.
            if (f->staff != e->staff || f->row != e->row || !n || f->left < 0 || (n[0] & 0x87) == 0x82)
                continue;
            if (!IsStructuralItem(n[0]))
                rooms.push_back({i, e->right, f->left - e->right});
            break;
        }
    }
    return rooms;
}

// The right end of the last bar line drawn on each line of the page.
std::map<int32_t, int> LineEnds()
{
    std::map<int32_t, int> ends;
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        const DrawnItemEntry* e = DrawnItemAt(i);
        if (r && e->row >= 0 && StreamItemClassOf(r[0]) == ItemClassBarLine && r[0] < 0x80)
            ends[e->row] = std::max<int>(ends[e->row], e->right);
    }
    return ends;
}

std::vector<std::array<int32_t, 4>> PagePlaces()
{
    std::vector<std::array<int32_t, 4>> places;
    for (int32_t i = 0; i < OutputPageData.rectangleCount; ++i)
        places.push_back({OutputPageData.rectangles[i][0], OutputPageData.rectangles[i][1],
                          OutputPageData.rectangles[i][2], OutputPageData.rectangles[i][3]});
    return places;
}

// A read page keeps its symbols where they were on the scan. A transposition that gives a key
// signature more signs used to draw them into the time signature or the first notes behind it;
// what follows a signature on its line now moves with its width, either way, the lines' closing
// bar lines staying at the staves' ends, and Undo puts the page back as it was read.
TEST_F(ReadSession, ATransposedKeySignatureKeepsItsRoomOnAReadPage)
{
    const fs::path made = TypesetPage("keys-300.tif");
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    ASSERT_NO_FATAL_FAILURE(ReadIntoScore(made));
    const auto settle = [] {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    const std::vector<KeyRoom> read = KeyRooms();
    const std::map<int32_t, int> lineEnds = LineEnds();
    const std::vector<std::array<int32_t, 4>> places = PagePlaces();
    // The page opens in one flat, before the time signature.
    ASSERT_GE(read.size(), 8u);
    ASSERT_EQ(DrawnItemRecord(read[0].key)[0], 0x12);
    const struct {
        const char* interval;
        TransposeChoices choices;
        uint8_t opening;   // the first signature afterwards
    } cases[] = {
        {"a major third up: three sharps, two signs more", {2, 1, false, 1}, 0x3A},
        {"a minor third up: four flats, three more", {2, 2, false, 1}, 0x42},
        {"a minor second up: six flats, five more", {1, 2, false, 1}, 0x62},
        // The later flat keys lose signs: what follows them moves back.
        {"a fifth up: none", {4, 1, false, 1}, 0x02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        ASSERT_TRUE(TransposeScore(0, c.choices));
        settle();
        ASSERT_EQ(DrawnItemRecord(read[0].key)[0], c.opening);
        const std::vector<KeyRoom> now = KeyRooms();
        ASSERT_EQ(now.size(), read.size());
        bool changed = false;
        for (std::size_t k = 0; k < now.size(); ++k) {
            ASSERT_EQ(now[k].key, read[k].key);
            changed = changed || now[k].right != read[k].right;
            // A note that gains or loses an accidental begins a little elsewhere in its box; a
            // sign is 7 units wide.
            EXPECT_NEAR(now[k].gap, read[k].gap, 4) << "signature " << now[k].key << " now ends at " << now[k].right;
        }
        EXPECT_TRUE(changed) << "no signature changed its width";
        // Nothing is pushed past the staves' ends.
        EXPECT_EQ(LineEnds(), lineEnds);
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));
        settle();
        EXPECT_EQ(PagePlaces(), places);
        EXPECT_EQ(DrawnItemRecord(read[0].key)[0], 0x12);
    }
}

// The engine's lyrics reach the score: a typeset page with lyrics read through the Read command
// gives lyric texts under its notes.
TEST_F(ReadSession, TheLyricsOfAReadPageArePlacedInTheScore)
{
    const fs::path made = TypesetPage("scoretexts-300.tif");
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    ASSERT_NO_FATAL_FAILURE(ReadIntoScore(made));
    ASSERT_EQ(ScorePageCount, 1);
    std::vector<std::u16string> lyrics;
    for (int32_t slot = 1; slot < UsedStreamSlots; ++slot)
        for (StreamWalk w(StaveStreamTable.data[slot], StaveStreamTable.lengths[slot]); w.More(); w.Next()) {
            TextItem t;
            if (StreamItemClassOf(w.Item()[0]) == ItemClassText && DecodeText(w.Item(), FileFormatVersion, t) &&
                t.kind == TextLyric)
                lyrics.push_back(TextOfTextItem(w.Item(), FileFormatVersion));
        }
    // The page sings eleven syllables; most are to be read.
    EXPECT_GE(lyrics.size(), 6u);
    const auto has = [&](const std::u16string& word) {
        return std::find(lyrics.begin(), lyrics.end(), word) != lyrics.end();
    };
    EXPECT_TRUE(has(u"hill") || has(u"light") || has(u"cross"));
}

// What the engine found in its own result score joins the page's texts: a dynamic it reports
// under the first stave reaches the score.
TEST_F(ReadSession, TheEnginesOwnMarksOfAReadPageReachTheScore)
{
    const fs::path made = TypesetPage("single-300.tif");
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    // One system of one stave, whose only result is an "mf" (type 7) under the stave.
    class OneDynamic final : public ResultScoreReader {
    public:
        int32_t SystemCount() override { return 1; }
        int32_t StaveCount(int32_t) override { return 1; }
        int32_t TextCount(int32_t, int32_t) override { return 0; }
        ResultScoreText Text(int32_t, int32_t, int32_t) override { return {}; }
        int32_t LyricLineCount(int32_t, int32_t) override { return 0; }
        ResultScoreLyricLine LyricLine(int32_t, int32_t, int32_t) override { return {}; }
        int32_t LyricElementCount(int32_t, int32_t, int32_t) override { return 0; }
        ResultScoreLyricElement LyricElement(int32_t, int32_t, int32_t, int32_t) override { return {}; }
        int32_t DynamicCount(int32_t, int32_t) override { ++asked; return 1; }
        int asked = 0;
        ResultScoreMark Dynamic(int32_t, int32_t, int32_t) override { return {7, 410, 285, 460, 320}; }
        int32_t FlowControlCount(int32_t, int32_t) override { return 0; }
        ResultScoreMark FlowControl(int32_t, int32_t, int32_t) override { return {}; }
        int32_t FloatingSymbolCount(int32_t, int32_t) override { return 0; }
        ResultScoreMark FloatingSymbol(int32_t, int32_t, int32_t) override { return {}; }
    } engine;
    struct Restore {
        ~Restore() { SetResultScoreReader(nullptr); }
    } restore;
    SetResultScoreReader(&engine);
    ASSERT_NO_FATAL_FAILURE(ReadIntoScore(made));
    ASSERT_EQ(ScorePageCount, 1);
    // The score's dynamics are seen in its MusicXML.
    const fs::path xml = home / "Read.musicxml";
    ASSERT_TRUE(ExportMusicXML(Utf8ToWide(xml.c_str()).c_str()));
    std::ifstream in(xml);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<mf/>"), std::string::npos) << "the engine was asked " << engine.asked << " times";
}

// Over a read page the pointer is followed: the note under it is hovered with the box it was read
// from on the scan, the Full Detail window is drawn, and empty paper hovers nothing.
TEST_F(ReadSession, TheNoteUnderThePointerIsShownWithItsPlaceOnTheScan)
{
    const fs::path made = TypesetPage("single-300.tif");
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    ASSERT_NO_FATAL_FAILURE(ReadWithFullDetail(made));
    ASSERT_TRUE(RunEventsFor([] { return MainWindowIsVisible(DetailWindow); }, 3000));
    DocumentView* detail = ViewOfWindow(DetailWindow);
    ASSERT_NE(detail, nullptr);
    // The window draws (a view never drawn stays white as it was made).
    QImage unpainted(detail->size(), QImage::Format_ARGB32_Premultiplied);
    unpainted.fill(Qt::white);
    const auto drawn = [&] { return !detail->backingImage().isNull() && detail->backingImage() != unpainted; };
    EXPECT_TRUE(RunEventsFor(drawn, 2000)) << "the Full Detail window is never drawn";

    QWidget* view = OutputWindowController::current()->outputView();
    const HeadAt head = FirstHead();
    ASSERT_GE(head.item, 0);
    QEnterEvent enter(head.at, head.at, view->mapToGlobal(head.at));
    QApplication::sendEvent(view, &enter);
    SendMouse(view, QEvent::MouseMove, head.at, Qt::NoButton);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(OutputHover.HoverItem, head.item);
    EXPECT_GE(OutputHover.SourceRect[0], 0) << "no place on the scan for the hovered note";
    EXPECT_GT(OutputHover.SourceRect[1], OutputHover.SourceRect[0]);

    int32_t lowest = 0;
    for (int32_t i = 0; i < DrawnItemCount(); ++i)
        lowest = std::max<int32_t>(lowest, DrawnItemAt(i)->bottom);
    SendMouse(view, QEvent::MouseMove, ViewPoint(DrawnItemAt(head.item)->left, lowest + 40), Qt::NoButton);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(OutputHover.HoverItem, -1);
}

// Pixels of a window's drawing: the scan's ink (black), and the strip's translucent blue mark of
// the selection over the scan's paper.
struct StripPixels {
    int ink = 0, marked = 0;
    double markedX = 0;   // the marked pixels' mean column
};
StripPixels PixelsOf(const QImage& drawn)
{
    StripPixels n;
    const QImage image = drawn.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n.ink += qRed(p) < 80 && qGreen(p) < 80 && qBlue(p) < 80;
            if (qBlue(p) - qRed(p) > 60 && qBlue(p) > 120) {
                ++n.marked;
                n.markedX += x;
            }
        }
    if (n.marked)
        n.markedX /= n.marked;
    return n;
}

// The output view's pixels darker than its paper: staves, notes and texts.
int64_t InkInOutputView()
{
    QWidget* view = OutputWindowController::current() ? OutputWindowController::current()->outputView() : nullptr;
    if (!view)
        return -1;
    const QImage image = view->grab().toImage();
    int64_t ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 96;
    return ink;
}

// One bar of crotchets on one staff, as a read page's staff stream.
std::vector<uint8_t> OneBarOfCrotchets()
{
    StreamBuilder b;
    b.StaffRecord(60, 120);
    b.Clef(1).Time(4, 5);
    for (int n = 0; n < 4; ++n) {
        NoteSpec note;
        note.positions = {12 + n};
        b.Note(note);
    }
    b.Bar().SystemBreak();
    return b.bytes;
}

// A page opened while the score is shown puts its own scan and page data in the windows: once it
// has been read onto the end, the output window shows the score's page again, with its scan, and
// without waiting for the pointer to come over it (it stayed blank until then).
TEST_F(ReadSession, ThePageShownComesBackAfterAPageIsReadOntoTheEndWithoutAnyInput)
{
    const fs::path made = TypesetPage("single-300.tif"), opened = TypesetPage("melody-300.tif");
    if (!fs::exists(made) || !fs::exists(opened))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    // The 1-bit pages' advice box, turned off as a user does: a box left up holds the scan's load
    // back until it is answered, and this test is of what comes without any input.
    const bool blackWhiteAdvice = Global.showBWWarning;
    Global.showBWWarning = false;
    ASSERT_NO_FATAL_FAILURE(ReadIntoScore(made));
    ASSERT_EQ(ScorePageCount, 1);
    DocumentView* strip = ViewOfWindow(OutputImageWindow);
    ASSERT_NE(strip, nullptr);
    const auto scanInk = [strip] { return PixelsOf(strip->grab().toImage()).ink; };
    // The page's scan comes a moment after its data.
    ASSERT_TRUE(RunEventsFor([&] { return scanInk() > 0; }));
    const int scan = scanInk();
    const int32_t shownIndex = PageStore.CurrentPageIndex;
    ASSERT_GE(shownIndex, 0);
    const uint16_t shownId = PageStore.records[shownIndex].pageId;
    const int32_t staves = OutputPageData.staffTableCount;
    const int64_t drawn = InkInOutputView();
    ASSERT_GT(staves, 0);
    ASSERT_GT(drawn, 0);

    const bool autoRead = General.autoReadAlways;
    General.autoReadAlways = false;   // the page is read by the hand-over below
    const fs::path page = home / opened.filename();
    fs::copy_file(opened, page, fs::copy_options::overwrite_existing);
    const bool open = OpenPage(page);
    General.autoReadAlways = autoRead;
    ASSERT_TRUE(open) << Everything();
    ASSERT_NE(PageStore.records[PageStore.CurrentPageIndex].pageId, shownId);
    ASSERT_NO_FATAL_FAILURE(HandOverReadPage(PageStore.CurrentPageIndex, 0, OneBarOfCrotchets()));
    // No input comes in the meantime: only the program's own events and timers run.
    const auto linked = [shownId] {
        return PageStore.CurrentPageIndex >= 0 && PageStore.records[PageStore.CurrentPageIndex].pageId == shownId;
    };
    ASSERT_TRUE(RunEventsFor([&] { return ScorePageCount == 2 && !ReadingActive; }));
    EXPECT_TRUE(RunEventsFor([&] { return linked() && scanInk() >= scan * 9 / 10; }))
        << "the page list's current page is not the page shown, or the strip lacks its scan";
    EXPECT_EQ(CurrentScorePage, 1);
    EXPECT_EQ(OutputPageData.staffTableCount, staves);
    EXPECT_GE(InkInOutputView(), drawn * 9 / 10) << "the page shown is not drawn";
    Global.showBWWarning = blackWhiteAdvice;
}

// The strip and the detail window, after a click on the first head of the first row and on the
// last head of the last row (only the first, where the page is wider than the window: the strip
// shows the scan beside the part of the page the window shows).
void ExpectTheStripAndTheDetailWindowShowTheSelectedNote(bool lastRowToo = true)
{
    DocumentView* strip = ViewOfWindow(OutputImageWindow);
    DocumentView* detail = ViewOfWindow(DetailWindow);
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(detail, nullptr);

    QWidget* view = OutputWindowController::current()->outputView();
    // The first head of the first row and the last of the last row the page drawing laid out.
    HeadAt heads[2];
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        const DrawnItemEntry* e = DrawnItemAt(i);
        if (!r || !IsChordRecord(r) || ChordNoteCount(r) != 1 || e->row < 0 || StaffLineCount[e->staff] != 5)
            continue;
        const int32_t q = GetStaffHalfSpace(e->staff) / 2;
        const HeadAt h{i, e->staff, ViewPoint((e->left + e->right) / 2.0, StaffRowReferenceY(e->row) - ((r[5] & 31) - 16) * q)};
        if (heads[0].item < 0)
            heads[0] = h;
        if (e->row > DrawnItemAt(heads[0].item)->row && (heads[1].item < 0 || e->row >= DrawnItemAt(heads[1].item)->row))
            heads[1] = h;
    }
    ASSERT_GE(heads[0].item, 0);
    ASSERT_GE(heads[1].item, 0) << "the page has one row only";
    for (const HeadAt& head : lastRowToo ? std::vector<HeadAt>{heads[0], heads[1]} : std::vector<HeadAt>{heads[0]}) {
        SCOPED_TRACE("the head on row " + std::to_string(DrawnItemAt(head.item)->row));
        QEnterEvent enter(head.at, head.at, view->mapToGlobal(head.at));
        QApplication::sendEvent(view, &enter);
        SendMouse(view, QEvent::MouseMove, head.at, Qt::NoButton);
        RunEventsFor([] { return false; }, 100);
        Click(view, head.at);
        ASSERT_EQ(PickedItemIndex, head.item);
        // The strip lies over the output window's content as wide as it: a column of one is the
        // same column of the other.
        const double headX = view->mapTo(view->window(), head.at).x();
        const auto stripShows = [&] {
            const StripPixels n = PixelsOf(strip->backingImage());
            return n.ink > 200 && n.marked > 20 && std::abs(strip->mapTo(strip->window(), QPointF(n.markedX, 0)).x() - headX) < 25;
        };
        const StripPixels n = PixelsOf(strip->backingImage());
        EXPECT_TRUE(RunEventsFor(stripShows, 3000))
            << "ink " << n.ink << ", marked " << n.marked << " about column " << n.markedX << ", the head at " << headX;
        ASSERT_TRUE(RunEventsFor([] { return MainWindowIsVisible(DetailWindow); }, 3000));
        // At one image pixel per view pixel the head under the pointer and its staff lines fill much
        // of the window.
        const auto detailShows = [&] { return PixelsOf(detail->backingImage()).ink > 500; };
        EXPECT_TRUE(RunEventsFor(detailShows, 3000)) << "ink " << PixelsOf(detail->backingImage()).ink;
    }
}

// The scan of the read page stands in the strip above the score with the selected note marked on
// it, above the note, for the first note of the first row and then the last note of the last row
// (each picked by a click once the hover has been drawn); the Full Detail window shows the scan
// under the pointer.
TEST_F(ReadSession, TheStripAndTheDetailWindowShowTheScanOfTheSelectedNote)
{
    const fs::path made = TypesetPage("single-300.tif");
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    ASSERT_NO_FATAL_FAILURE(ReadWithFullDetail(made));
    ExpectTheStripAndTheDetailWindowShowTheSelectedNote();
}

// The score's only page read again in its place (the question answered Yes, or Replace Current
// Page): the output score is cleared under the page and its scan freed; the strip and the detail
// window must show the scan again, not a blank band until the next page turn.
TEST_F(ReadSession, APageReadAgainInItsOwnPlaceKeepsItsScanInTheStripAndTheDetailWindow)
{
    const fs::path made = TypesetPage("single-300.tif");
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    ASSERT_NO_FATAL_FAILURE(ReadWithFullDetail(made));
    for (const char* command : {"menuReadPlaceAtEndOfScore:", "menuReadReplaceCurrentPage:"}) {
        SCOPED_TRACE(command);
        recorder->answer = AlertAnswerYes;
        const size_t told = recorder->alerts.size();
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand(command)));
        ASSERT_TRUE(RunEventsFor([] { return !ReadingActive && ScorePageCount == 1 && MainWindowIsVisible(OutputWindow); },
                                 240000));
        if (std::string(command) == "menuReadPlaceAtEndOfScore:") {
            ASSERT_GT(recorder->alerts.size(), told) << "no question before the page was read again";
        }
        ASSERT_EQ(PageStore.PageCount, 1);
        ExpectTheStripAndTheDetailWindowShowTheSelectedNote();
    }
}

// The lines the scanned-page window's overlay draws, to find each stave's left end among them.
class OverlayLines : public OverlayCanvas {
public:
    std::vector<std::array<double, 4>> lines;
    void line(double x0, double y0, double x1, double y1, double, OverlayColour, bool) override { lines.push_back({x0, y0, x1, y1}); }
    void rect(double, double, double, double, OverlayColour, OverlayColour) override {}
    void disc(double, double, double, OverlayColour, OverlayColour) override {}
    void text(double, double, const TCHAR*, bool, OverlayColour, const OverlayColour*, bool) override {}
    double textWidth(const TCHAR*, bool) override { return 0; }
};

// Every stave of the scanned-page window's page drawn where the page's own data file puts it on
// the scan, whatever the output page left in the record the two windows share.
void ExpectStavesDrawnAt(const PageData* file)
{
    ASSERT_GT(file->staffTableCount, 0);
    ASSERT_EQ(OutputPageData.staffTableCount, file->staffTableCount);
    OverlayLines drawn;
    const int32_t clip[4] = {0, 0, 30000, 30000};
    DrawScannedPage(&drawn, 0, 0, clip);
    const double z = ScannedViewState.ScannedZoomPercent / 100.0;
    for (int32_t i = 0; i < file->staffTableCount; ++i) {
        const StaffEntry& s = file->staves[i];
        const std::array<double, 4> leftEnd{s.left * z, s.top * z, s.left * z, s.bottom * z};
        EXPECT_NE(std::find(drawn.lines.begin(), drawn.lines.end(), leftEnd), drawn.lines.end())
            << "stave " << i << " is not drawn at its left end " << s.left << ", " << s.top << " to " << s.bottom
            << " (page offset " << OutputPageData.pageOffsetX << ", " << OutputPageData.pageOffsetY << ")";
    }
}

void ExpectStavesDrawnOnTheScan()
{
    const int32_t index = ScannedPageIndex();
    ASSERT_GE(index, 0);
    std::unique_ptr<PageData> file(new PageData);
    ReadPageDataFile(file.get(), &index);
    PutStavesOnScan(*file);
    ExpectStavesDrawnAt(file.get());
}

// The shared record's staves where the scan has them.
std::unique_ptr<PageData> SharedStavesOnScan()
{
    std::unique_ptr<PageData> p(new PageData);
    p->staffTableCount = OutputPageData.staffTableCount;
    for (int32_t i = 0; i < p->staffTableCount; ++i) {
        p->staves[i] = OutputPageData.staves[i];
        ShiftStaffEntry(p->staves[i], -OutputPageData.pageOffsetX, -OutputPageData.pageOffsetY);
    }
    return p;
}

// Picks a note in the output window and double-clicks the image strip: the scanned-page window
// opens on the page the output window has laid out (its staves moved by the page offset in the
// record the two windows share).
void OpenTheScannedPageFromTheStrip()
{
    DocumentView* strip = ViewOfWindow(OutputImageWindow);
    ASSERT_NE(strip, nullptr);
    QWidget* view = OutputWindowController::current()->outputView();
    int32_t head = -1;
    for (int32_t i = 0; i < DrawnItemCount() && head < 0; ++i)
        if (IsChordRecord(DrawnItemRecord(i)) && DrawnItemAt(i)->row >= 0)
            head = i;
    ASSERT_GE(head, 0);
    const DrawnItemEntry* e = DrawnItemAt(head);
    Click(view, ViewPoint((e->left + e->right) / 2.0, (e->top + e->bottom) / 2.0));
    ASSERT_TRUE(RunEventsFor([] { return ScannedViewState.ScannedLinked; }, 3000));
    const QPointF at(strip->width() / 2.0, strip->height() / 2.0);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, strip->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &twice);
    SendMouse(strip, QEvent::MouseButtonRelease, at, Qt::NoButton);
    ASSERT_TRUE(RunEventsFor([] { return MainWindowIsVisible(ScannedWindow); }, 3000));
    RunEventsFor([] { return false; }, 200);
}

// Opened from the strip, the overlay draws every stave where the page's own data file puts it on
// the scan.
TEST_F(ReadSession, TheScannedPageOpenedFromTheStripDrawsTheStavesOnTheScan)
{
    const fs::path made = TypesetPage("single-300.tif");
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    ASSERT_NO_FATAL_FAILURE(ReadWithFullDetail(made));
    ASSERT_NO_FATAL_FAILURE(OpenTheScannedPageFromTheStrip());
    ExpectStavesDrawnOnTheScan();
}

// A stave dragged in the window opened from the strip moves where the pointer moves on the scan:
// the press on its lines on the scan takes it, the drag moves it by as much on the scan, and the
// overlay draws it there.
TEST_F(ReadSession, AStaveDraggedInTheScannedPageOpenedFromTheStripLandsUnderThePointer)
{
    const fs::path made = TypesetPage("single-300.tif");
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    ASSERT_NO_FATAL_FAILURE(ReadWithFullDetail(made));
    ASSERT_NO_FATAL_FAILURE(OpenTheScannedPageFromTheStrip());
    const int32_t dx = OutputPageData.pageOffsetX, dy = OutputPageData.pageOffsetY;
    ASSERT_TRUE(dx != 0 || dy != 0);
    const int32_t index = ScannedPageIndex();
    ASSERT_GE(index, 0);
    std::unique_ptr<PageData> before(new PageData);
    ReadPageDataFile(before.get(), &index);
    PutStavesOnScan(*before);
    ASSERT_GT(before->staffTableCount, 0);
    const StaffEntry s = before->staves[0];
    const double z = ScannedViewState.ScannedZoomPercent / 100.0;
    const auto view = [z](int32_t image, int32_t scroll) { return int32_t(std::lround(image * z)) - scroll; };
    const int32_t x = (s.left + s.right) / 2, y = (s.top + s.bottom) / 2;
    ScannedViewState.SelectedStave = 0;
    ScannedWindowClickAt(view(x, ScannedScroll.horizontal), view(y, ScannedScroll.vertical), 64);
    ASSERT_EQ(ScannedViewState.StaveDragType, 0) << "the press on the stave's lines on the scan missed it";
    ApplyStaveDrag(view(x, ScannedScroll.horizontal), view(y + 40, ScannedScroll.vertical));
    EndStaveDrag();
    EXPECT_EQ(OutputPageData.pageOffsetX, dx);   // the strip still places the scan by it
    EXPECT_EQ(OutputPageData.pageOffsetY, dy);
    const std::unique_ptr<PageData> after = SharedStavesOnScan();
    ASSERT_EQ(after->staffTableCount, before->staffTableCount);
    EXPECT_NEAR(after->staves[0].top, s.top + 40, 1);
    EXPECT_NEAR(after->staves[0].left, s.left, 1);
    for (int32_t i = 1; i < after->staffTableCount; ++i)
        EXPECT_EQ(after->staves[i].top, before->staves[i].top) << i;
    ExpectStavesDrawnAt(after.get());
    // The page is the score's current page: the output page drawn again, the page loaded again as
    // showing it does, and the page reader all start from the score's copy of it, which has the
    // stave where it went.
    const int32_t moved = after->staves[0].top;
    DrawAgain(OutputWindowController::current()->outputView());
    EXPECT_EQ(SharedStavesOnScan()->staves[0].top, moved) << "the output page drew the stave where it was";
    std::unique_ptr<PageData> read(new PageData);
    ReadPageDataFile(read.get(), &index);
    PutStavesOnScan(*read);
    ASSERT_EQ(read->staffTableCount, before->staffTableCount);
    EXPECT_EQ(read->staves[0].top, moved) << "the page reader finds the stave where it was";
    const int16_t boxes = OutputPageData.rectangleCount;
    LoadPageData(false, false, nullptr);
    EXPECT_EQ(SharedStavesOnScan()->staves[0].top, moved) << "the page loaded again has the stave where it was";
    EXPECT_EQ(OutputPageData.rectangleCount, boxes);
}

} // namespace

// The output score emptied (the page housekeeping's header cannot join the view's in one file).
void ClearOutputScore();

namespace {

// Play hands its MIDI file to this player, which renders it offline instead of to a sound card.
std::vector<int16_t> gPlayedSamples;
bool gPlayerStarted = false;

class OfflinePlayer : public MidiFilePlayer
{
public:
    bool Open(const std::string& path) override
    {
        const std::string font = FindGeneralMidiSoundFont();
        return !font.empty() && RenderMidiFileToSamples(path, font, gPlayedSamples);
    }
    bool Start() override { return gPlayerStarted = true; }
    void Halt() override { gPlayerStarted = false; }
    bool Playing() const override { return gPlayerStarted; }
};

std::vector<std::vector<uint8_t>> AllStaffStreams()
{
    std::vector<std::vector<uint8_t>> streams;
    for (int32_t slot = 0; slot < UsedStreamSlots; ++slot)
        streams.push_back(StaffStream(slot));
    return streams;
}

// The file keeps a system record's position at half the resolution, so an odd edge or top line
// comes back one pixel further on; everything else comes back byte for byte.
void ExpectSameAfterSaving(const std::vector<std::vector<uint8_t>>& streams,
                           const std::vector<std::vector<uint8_t>>& reopened)
{
    ASSERT_EQ(reopened.size(), streams.size());
    for (std::size_t slot = 0; slot < streams.size(); ++slot) {
        std::vector<uint8_t> expected = streams[slot];
        ASSERT_EQ(reopened[slot].size(), expected.size()) << "slot " << slot;
        for (StreamWalk w(expected.data(), int32_t(expected.size())); w.More(); w.Next())
            if (uint8_t* item = const_cast<uint8_t*>(w.Item()); item[0] == 0x87 && item[1] == 4 && item[2] == 0) {
                for (int field : {3, 5}) {
                    const int v = ((item[field] | item[field + 1] << 8) + 1) & ~1;
                    item[field] = uint8_t(v), item[field + 1] = uint8_t(v >> 8);
                }
            }
        const auto differ = std::mismatch(expected.begin(), expected.end(), reopened[slot].begin());
        EXPECT_TRUE(differ.first == expected.end())
            << "slot " << slot << " differs at byte " << (differ.first - expected.begin());
    }
}

// The road a user takes: a typeset page opened from a TIFF, Read at the end of the score, played,
// saved, opened again and exported.
TEST_F(ReadSession, APageReadIntoTheScorePlaysSavesAndExports)
{
    const fs::path made = TypesetPage("single-300.tif");
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    ASSERT_NO_FATAL_FAILURE(ReadIntoScore(made));
    for (const RecordedAlert& a : recorder->alerts)
        ADD_FAILURE() << "told: " << std::string(a.message.begin(), a.message.end());
    ASSERT_EQ(ScorePageCount, 1);
    EXPECT_TRUE(MainWindowIsVisible(OutputWindow));
    ASSERT_NE(OutputWindowController::current(), nullptr);
    int32_t chords = 0;
    for (int32_t slot = 1; slot < UsedStreamSlots; ++slot)
        for (StreamWalk w(StaveStreamTable.data[slot], StaveStreamTable.lengths[slot]); w.More(); w.Next())
            chords += IsChordRecord(w.Item());
    EXPECT_GE(chords, 8) << "the score holds the page's notes";

    // Play.
    if (FindGeneralMidiSoundFont().empty()) {
        ADD_FAILURE() << "no General MIDI SoundFont installed: playing cannot be heard";
    } else {
        SetMidiPlayerFactory([]() -> std::unique_ptr<MidiFilePlayer> { return std::make_unique<OfflinePlayer>(); });
        gPlayedSamples.clear();
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuPlayPlayPause:")));
        EXPECT_TRUE(RunEventsFor([] { return gPlayerStarted; }, 5000));
        int peak = 0;
        for (int16_t s : gPlayedSamples)
            peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 300) << "the read notes sound";
        RunMenuCommand(*FindMenuCommand("menuPlayStop:"));
        SetMidiPlayerFactory(nullptr);
    }

    // Save, and open again.
    const std::vector<std::vector<uint8_t>> streams = AllStaffStreams();
    const fs::path saved = home / "Read.opt";
    ASSERT_TRUE(WriteScoreFile(Utf8ToWide(saved.c_str()).c_str(), true, 0, false, false, true));
    ScoreModified = false;
    ClearOutputScore();
    ASSERT_TRUE(Open(saved));
    ExpectSameAfterSaving(streams, AllStaffStreams());

    // MusicXML export against the 2.0 DTD.
    const fs::path xml = home / "Read.musicxml";
    ASSERT_TRUE(ExportMusicXML(Utf8ToWide(xml.c_str()).c_str()));
    // The shared folder lies beside the project, or beside the folder of its work trees.
    std::string schemas = std::string(VT_FIXTURES_DIR) + "/../../../shared/schemas";
    if (!fs::exists(schemas + "/catalog.xml"))
        schemas = std::string(VT_FIXTURES_DIR) + "/../../../../shared/schemas";
    if (!fs::exists(schemas + "/catalog.xml") || std::system("command -v xmllint > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint or the schema catalog missing: the export is not validated";
    const std::string check = "XML_CATALOG_FILES=" + schemas + "/catalog.xml xmllint --nonet --noout --valid " +
                              xml.string() + " 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
}

// A handwriting score made from the read score, from the Notes menu or the output toolbar's button,
// is shown in the handwriting window, as a new one is. Before, the output window stayed up with the
// handwriting window's zoom current: its zoom buttons set the other window's zoom, and its texts
// were drawn at that zoom's size, over each other. Back at the read score from its library entry,
// the page is drawn as it was before, and the zoom buttons zoom it.
TEST_F(ReadSession, AHandwritingScoreMadeFromTheReadScoreIsShownInItsWindow)
{
    const fs::path made = TypesetPage("scoretexts-300.tif");
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    ASSERT_NO_FATAL_FAILURE(ReadIntoScore(made));
    ASSERT_EQ(ScorePageCount, 1);
    ASSERT_GE(PageStore.CurrentPageIndex, 0);
    const uint16_t readPage = PageStore.records[PageStore.CurrentPageIndex].pageId;
    auto readEntry = [readPage] {
        for (int32_t i = 0; i < PageStore.PageCount; ++i)
            if (PageStore.records[i].pageId == readPage)
                return i;
        return -1;
    };
    // The whole page in the view, as a musician looks at it.
    ASSERT_TRUE(RunToolbarAction("outputZoomToFit:"));
    DrawAgain(OutputWindowController::current()->outputView());
    const double zoom = GetCurrentZoom();
    const QImage page = OutputWindowController::current()->outputView()->grab().toImage();

    const struct {
        const char* road;
        std::function<bool()> run;
    } roads[] = {
        {"Notes menu", [] { return RunMenuCommand(*FindMenuCommand("menuNotesCreateQuiverelScore:")); }},
        {"output toolbar", [] { return RunToolbarAction("outputCreateQuiverelScore:"); }},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        ASSERT_TRUE(r.run());
        RunEventsFor([] { return MainWindowIsVisible(HandwritingWindow); }, 2000);
        EXPECT_TRUE(MainWindowIsVisible(HandwritingWindow)) << "the new handwriting score is not shown";
        EXPECT_FALSE(MainWindowIsVisible(OutputWindow));
        EXPECT_GT(inkPartCount(), 0) << "the read score's staves made no parts";

        ASSERT_GE(readEntry(), 0);
        OpenEntryScore(readEntry(), true);
        RunEventsFor([] { return MainWindowIsVisible(OutputWindow); }, 2000);
        ASSERT_TRUE(MainWindowIsVisible(OutputWindow));
        EXPECT_FALSE(MainWindowIsVisible(HandwritingWindow));
        EXPECT_EQ(GetCurrentZoom(), zoom);
        QWidget* view = OutputWindowController::current()->outputView();
        DrawAgain(view);
        EXPECT_TRUE(view->grab().toImage() == page) << "the page is drawn otherwise than before";
        ASSERT_TRUE(RunToolbarAction("outputZoomTo200:"));
        EXPECT_DOUBLE_EQ(GetCurrentZoom(), 2 * 1.33);
        ASSERT_TRUE(RunToolbarAction("outputZoomToFit:"));
        EXPECT_EQ(GetCurrentZoom(), zoom);
    }
}

// With "Read handwritten music" on, a page opened is marked to be read as handwriting ("[H]" in the
// page list) and goes to the handwriting engine, whose notes reach the score: the typeset test page
// gives its quarters in their staves, pitch by pitch.
TEST_F(ReadSession, APageReadAsHandwritingGivesItsNotesToTheScore)
{
    const fs::path made = TypesetPage("single-300.tif");
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    ASSERT_TRUE(HandwritingReadingAvailable());
    General.readHandwrittenMusic = true;
    struct SettingBack {
        ~SettingBack() { General.readHandwrittenMusic = false; }
    } back;
    ASSERT_NO_FATAL_FAILURE(ReadIntoScore(made));
    ASSERT_GE(PageStore.CurrentPageIndex, 0);
    EXPECT_NE(PageStore.records[PageStore.CurrentPageIndex].flags & kPageReadAsHandwriting, 0u);
    for (const RecordedAlert& a : recorder->alerts)
        EXPECT_EQ(std::string(a.message.begin(), a.message.end()).find("HNP Problem"), std::string::npos);
    ASSERT_EQ(ScorePageCount, 1);
    int32_t chords = 0;
    for (int32_t slot = 1; slot < UsedStreamSlots; ++slot)
        for (StreamWalk w(StaveStreamTable.data[slot], StaveStreamTable.lengths[slot]); w.More(); w.Next())
            chords += IsChordRecord(w.Item());
    // The page holds 22 notes; with its lines left standing none of them reached the score.
    EXPECT_GE(chords, 20) << "the score holds the page's notes";
}

// The Read command and the page reader tool take one road: the same page opened in the program and
// read with Read > Place at End of Score exports the very MusicXML that `readpage` writes for it.
// The dialogs that come up on the way (the advice on 1-bit pages, the accuracy warning, the
// bad-timing question before the export) stay up a while, as a user reads them, and are then
// accepted: the tool goes on without them.
class ReadRoad : public ReadSession
{
protected:
    void SetUp() override
    {
        ReadSession::SetUp();
        recorder->answer = AlertAnswerNo;   // every question answered No, as the tool answers
        dialogTimer.setInterval(700);
        QObject::connect(&dialogTimer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && !qobject_cast<QFileDialog*>(d)) {
                    dialogs.push_back(d->windowTitle().toStdString());
                    d->accept();
                }
        });
        dialogTimer.start();
    }
    // Until the read's end has been handled on the main thread and the score is shown.
    bool ReadAtEnd() { return ReadSession::ReadAtEnd([] { return MainWindowIsVisible(OutputWindow); }); }
    // The song's two-page PDF copied home, opened and read into a score of its two pages.
    void ReadTheTwoPagesOf(const fs::path& made)
    {
        const fs::path song = home / made.filename();
        fs::copy_file(made, song, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(OpenPage(song)) << Everything();
        ASSERT_TRUE(AllPagesIn(2)) << Everything();
        ASSERT_TRUE(ReadSession::ReadAtEnd([] { return ScorePageCount >= 2 && MainWindowIsVisible(OutputWindow); }))
            << Everything();
        ASSERT_EQ(ScorePageCount, 2);
    }
    QTimer dialogTimer;
    std::vector<std::string> dialogs;
};

std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The typeset test pages and the real development pages beside the project (when they are there:
// an old engraving's scan and a song's two-page PDF), one test case each: a read under the
// checkers takes a minute or more a page.
// The piano song comes in the four forms a user opens: its PDF, the 1-bit and grey TIFFs and a
// JPEG made of the grey page.
const char* const kRoadPages[] = {"melody-300.tif",     "pianokeys-300.tif",      "duet-300-degraded.tif",
                                  "songintro-300.tif",  "single-300.tif",         "scoretexts-300.tif",
                                  "pianosong.pdf",      "pianosong-300.tif",      "pianosong-300-grey.tif",
                                  "pianosong-300.jpg",  "IMSLP00747-000.png",     "Dichterliebe01.pdf"};

bool EndsWith(const std::string& name, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return name.size() > n && name.compare(name.size() - n, n, tail) == 0;
}

fs::path RoadPage(const std::string& name)
{
    const fs::path made = fs::path(VT_RESOURCE_DIR) / ".." / "testdata" / "reading" / name;
    if ((EndsWith(name, ".png") || EndsWith(name, ".pdf")) && !fs::exists(made))
        return fs::path(VT_FIXTURES_DIR) / ".." / ".." / ".." / "shared" / "realpages" / name;
    return made;
}

bool IsRealPage(const fs::path& path) { return path.parent_path().filename() == "realpages"; }

class ReadRoadPages : public ReadRoad, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReadRoadPages, TheReadCommandExportsTheMusicXmlOfThePageReader)
{
    fs::path made = RoadPage(GetParam());
    if (!fs::exists(made) && IsRealPage(made))
        GTEST_SKIP() << "the real page is not beside the project: " << made;
    if (made.extension() == ".jpg") {
        // The JPEG is made here, of the grey page, at the quality a scanner's or camera's copy has.
        const fs::path grey = RoadPage(made.stem().string() + "-grey.tif"), jpeg = home / made.filename();
        const std::string convert = "convert '" + grey.string() + "' -quality 90 '" + jpeg.string() + "' > /dev/null 2>&1";
        if (!fs::exists(grey) || std::system(convert.c_str()) != 0)
            GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
        made = jpeg;
    }
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    {
        SCOPED_TRACE(made.filename().string());
        // A PNG goes in as the grey TIFF the tool makes of it: the program opens no PNG.
        fs::path page = home / made.filename();
        if (made.extension() == ".png") {
            std::string why;
            page.replace_extension(".tif");
            ASSERT_TRUE(ConvertPngToGreyTiff(made.string(), page.string(), why)) << why;
        } else if (made != page) {
            fs::copy_file(made, page, fs::copy_options::overwrite_existing);
        }
        const fs::path byTool = home / "tool.musicxml", byProgram = home / "program.musicxml";
        const std::string command = std::string(VT_READPAGE) + " '" + page.string() +
                                    "' --musicxml '" + byTool.string() + "' > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        recorder->alerts.clear();
        dialogs.clear();
        const int32_t before = PageStore.PageCount, pages = made.filename() == "Dichterliebe01.pdf" ? 2 : 1;
        ASSERT_TRUE(OpenPage(page)) << Everything();
        ASSERT_TRUE(AllPagesIn(before + pages)) << Everything();
        ASSERT_TRUE(ReadAtEnd()) << Everything();
        // Every page of a document is read into the one score, as the tool reads it.
        EXPECT_EQ(ScorePageCount, pages);
        ASSERT_TRUE(ExportMusicXML(Utf8ToWide(byProgram.c_str()).c_str()));
        const std::string tool = Contents(byTool), program = Contents(byProgram);
        EXPECT_FALSE(tool.empty());
        EXPECT_TRUE(tool == program) << "the program's read differs from the tool's";
        for (const std::string& d : dialogs)
            std::printf("%s: dialog %s came up\n", made.filename().c_str(), d.c_str());
        if (tool != program) {
            size_t at = 0;
            while (at < tool.size() && at < program.size() && tool[at] == program[at])
                ++at;
            ADD_FAILURE() << "first difference at byte " << at << ": tool \"" << tool.substr(at, 80)
                          << "\", program \"" << program.substr(at, 80) << "\"";
        }
        // The next page starts from an empty score, as the tool does.
        ScoreModified = false;
        ASSERT_TRUE(DiscardScore(nullptr, true, false));
        fs::remove(byTool);
        fs::remove(byProgram);
        fs::remove(page);
    }
}

// A case's name: its page's file name with what is not a letter or digit made "_".
std::string PageCaseName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, ReadRoadPages, ::testing::ValuesIn(kRoadPages), PageCaseName);

// Keeps every widget from painting while it is installed.
class NoPainting : public QObject
{
protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Paint; }
};

// The song page with lyrics copied home and the reader tool's MusicXML of it.
class ReadRoadMelody : public ReadRoad
{
protected:
    void SetUp() override
    {
        ReadRoad::SetUp();
        const fs::path made = RoadPage("melody-300.tif");
        if (!fs::exists(made))
            GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
        page = home / made.filename();
        fs::copy_file(made, page, fs::copy_options::overwrite_existing);
        const fs::path byTool = home / "tool.musicxml";
        const std::string command = std::string(VT_READPAGE) + " '" + page.string() + "' --musicxml '" +
                                    byTool.string() + "' > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        tool = Contents(byTool);
        ASSERT_FALSE(tool.empty());
    }
    // The score's MusicXML as the program exports it.
    std::string Exported()
    {
        const fs::path byProgram = home / "program.musicxml";
        return ExportMusicXML(Utf8ToWide(byProgram.c_str()).c_str()) ? Contents(byProgram) : std::string();
    }
    fs::path page;
    std::string tool;
};

// The read page's bars are tidied as the page comes up, not by whichever screen drawing happens
// to come first: a score exported before the output window was ever painted is the one the tool
// writes. (When the tidy-up waited for the paint, this page's "more" went to the note after its
// own, and the ordinary road lost it whenever the page list's redraws kept the paint back.)
TEST_F(ReadRoadMelody, AReadPageIsTidiedBeforeItsWindowIsFirstPainted)
{
    NoPainting noPainting;
    qApp->installEventFilter(&noPainting);
    const int32_t before = PageStore.PageCount;
    const bool read = OpenPage(page) && AllPagesIn(before + 1) && ReadAtEnd();
    const std::string program = read ? Exported() : std::string();
    qApp->removeEventFilter(&noPainting);
    ASSERT_TRUE(read) << Everything();
    ASSERT_FALSE(program.empty()) << "the score was not exported";
    EXPECT_EQ(ScorePageCount, 1);
    EXPECT_TRUE(tool == program) << "the score exported before any painting differs from the tool's";
}

// A new score's first page is read in the current format even when an older score's format was
// the program's until then (the one closed before): the task writes the page's items as it reads
// them and must not see the format change under it. Here the main thread takes up nothing of the
// task's until the task has ended, and the score is still the tool's.
TEST_F(ReadRoadMelody, ANewScoresPageIsReadInTheCurrentFormatWhateverCameBefore)
{
    const int32_t before = PageStore.PageCount;
    ASSERT_TRUE(OpenPage(page)) << Everything();
    ASSERT_TRUE(AllPagesIn(before + 1)) << Everything();
    // The open has read the page, and its end is taken up (the score shown) before the score is
    // closed, as a user sees it: the read below starts from an empty score. (The page's staves are
    // the output page's then, moved by its page offset; once the offset went with the score and
    // they stayed moved, the Read wrote them to the page's file and read the page with them.)
    ASSERT_TRUE(RunEventsFor([] { return !ReadingActive && MainWindowIsVisible(OutputWindow); }, 240000));
    ScoreModified = false;
    ASSERT_TRUE(DiscardScore(nullptr, true, false));
    FileFormatVersion = 2;
    const MenuCommand* read = FindMenuCommand("menuReadPlaceAtEndOfScore:");
    ASSERT_TRUE(read && RunMenuCommand(*read));
    JoinReadingTask();
    // The page is in the score before the run counts as ended; the score is shown after.
    ASSERT_TRUE(RunEventsFor([] { return !ReadingActive; }, 240000));
    ASSERT_EQ(ScorePageCount, 1) << Everything();
    ASSERT_TRUE(RunEventsFor([] { return MainWindowIsVisible(OutputWindow); }, 240000));
    EXPECT_EQ(int(FileFormatVersion), int(CurrentFileFormatVersion));
    const std::string program = Exported();
    ASSERT_FALSE(program.empty()) << "the score was not exported";
    EXPECT_TRUE(tool == program) << "the page read after an older score differs from the tool's";
    ScoreModified = false;
    ASSERT_TRUE(DiscardScore(nullptr, true, false));
}


// Why a test of turned copies of a typeset page cannot run here; empty when it can.
std::string MissingForTurnedCopies(const fs::path& made)
{
    if (!fs::exists(made))
        return "no typeset test page (LilyPond or ImageMagick missing): " + made.string();
    if (std::system("command -v convert > /dev/null 2>&1") != 0)
        return "ImageMagick missing: no turned copies";
    return {};
}

// A grey JPEG of a page opens the right way up when it lies on its side: its stave lines decide,
// not the page's contrast, which a JPEG's noise tips either way. The page turned back reads as
// the upright copy does; one turned the other way is still read (it is turned a quarter turn
// anticlockwise, as every page on its side is).
TEST_F(ReadRoad, AJpegPageOnItsSideIsTurnedAndRead)
{
    const fs::path made = TypesetPage("duet-300.tif");
    if (const std::string missing = MissingForTurnedCopies(made); !missing.empty())
        GTEST_SKIP() << missing;
    const struct {
        int degrees;
        bool likeUpright;
    } turns[] = {{0, true}, {270, true}, {90, false}};
    std::string upright;
    for (const auto& t : turns) {
        SCOPED_TRACE(t.degrees);
        const fs::path page = home / ("duet-" + std::to_string(t.degrees) + ".jpg");
        const std::string convert = "convert '" + made.string() + "' -colorspace Gray -rotate " +
                                    std::to_string(t.degrees) + " -quality 90 '" + page.string() + "'";
        ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
        recorder->alerts.clear();
        ASSERT_TRUE(OpenPage(page)) << Everything();
        ASSERT_TRUE(ReadAtEnd()) << Everything();
        EXPECT_FALSE(Told(u"No staves were found")) << Everything();
        ASSERT_EQ(ScorePageCount, 1);
        const fs::path xml = home / "read.musicxml";
        ASSERT_TRUE(ExportMusicXML(Utf8ToWide(xml.c_str()).c_str()));
        const std::string read = Contents(xml);
        if (t.degrees == 0) {
            upright = read;
        } else if (t.likeUpright) {
            EXPECT_TRUE(read == upright) << "the page turned back reads otherwise than the upright copy";
        }
        ScoreModified = false;
        ASSERT_TRUE(DiscardScore(nullptr, true, false));
        fs::remove(xml);
        fs::remove(page);
    }
}

// A page opened upside down is read so, then turned in the scanned-page window and read again in
// place of its score page: the second read finds the staves of the turned page, as a read of the
// upright page does, and does not take the staves found before the turn from the score's copy.
TEST_F(ReadRoad, APageReadUpsideDownThenTurnedReadsAgainAsTheUprightPage)
{
    const fs::path made = TypesetPage("single-300.tif");
    if (const std::string missing = MissingForTurnedCopies(made); !missing.empty())
        GTEST_SKIP() << missing;
    const fs::path xml = home / "read.musicxml";
    const auto readMusic = [&xml] {
        EXPECT_TRUE(ExportMusicXML(Utf8ToWide(xml.c_str()).c_str()));
        std::string read = Contents(xml);
        fs::remove(xml);
        return read;
    };
    const fs::path upright = home / "single-300.tif";
    fs::copy_file(made, upright);
    ASSERT_TRUE(OpenPage(upright)) << Everything();
    ASSERT_TRUE(ReadAtEnd()) << Everything();
    const std::string expected = readMusic();
    ScoreModified = false;
    ASSERT_TRUE(DiscardScore(nullptr, true, false));

    const fs::path page = home / "single-upside-down.tif";
    const std::string convert = "convert '" + made.string() + "' -rotate 180 '" + page.string() + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
    ASSERT_TRUE(OpenPage(page)) << Everything();
    ASSERT_TRUE(ReadAtEnd()) << Everything();
    ASSERT_EQ(ScorePageCount, 1);
    ASSERT_NE(readMusic(), expected) << "the page upside down reads as the upright page: nothing to turn";
    ShowScannedImage(true);   // as a double click on the output image strip
    ASSERT_TRUE(RunEventsFor([] { return MainWindowIsVisible(ScannedWindow); }));
    const MenuCommand* turn = FindMenuCommand("menuEditUpsideDown:");
    ASSERT_NE(turn, nullptr);
    ASSERT_TRUE(RunMenuCommand(*turn));
    // Back to the score, whose drawing takes the page's staves from the score's own table.
    const MenuCommand* output = FindMenuCommand("menuWindowOutput:");
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(RunMenuCommand(*output));
    ASSERT_TRUE(RunEventsFor([] { return MainWindowIsVisible(OutputWindow); }));
    DrawAgain(OutputWindowController::current()->outputView());   // the page drawn as it is exposed
    const MenuCommand* replace = FindMenuCommand("menuReadReplaceCurrentPage:");
    ASSERT_NE(replace, nullptr);
    ASSERT_TRUE(RunMenuCommand(*replace));
    ASSERT_TRUE(RunEventsFor([] { return !ReadingActive && MainWindowIsVisible(OutputWindow); }, 240000))
        << Everything();
    ASSERT_EQ(ScorePageCount, 1);
    EXPECT_TRUE(readMusic() == expected) << "the turned page was read with the staves of its old orientation";
}

// Find Staves runs off the main thread and hands back through the idle timer: once it has, the
// scanned-page window is no longer busy, and the Read menu and Turn Page Upside Down are offered
// again and work, without a restart.
TEST_F(ReadRoad, FindStavesThenReadWorksWithoutARestart)
{
    const fs::path made = fs::path(VT_RESOURCE_DIR) / ".." / "testdata" / "reading" / "single-300.tif";
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing): " << made;
    const fs::path page = home / "single-300.tif";
    fs::copy_file(made, page);
    ASSERT_TRUE(OpenPage(page)) << Everything();
    ShowScannedPage(PageStore.CurrentPageIndex);   // as a click on its entry in the page list
    ASSERT_TRUE(RunEventsFor([] { return MainWindowIsVisible(ScannedWindow); }));
    const MenuCommand* find = FindMenuCommand("menuEditFindStaves:");
    ASSERT_NE(find, nullptr);
    ASSERT_TRUE(RunMenuCommand(*find));
    EXPECT_TRUE(RunEventsFor([] { return !StaveSearchRunning() && !MenuState().scanBusy(); }, 30000))
        << "the stave search never handed back";
    bool checked = false;
    for (const char* action : {"menuReadPlaceAtEndOfScore:", "menuEditUpsideDown:"}) {
        const MenuCommand* command = FindMenuCommand(action);
        ASSERT_NE(command, nullptr) << action;
        EXPECT_TRUE(ValidateMenuCommand(*command, &checked)) << action << " stays disabled";
    }
    ASSERT_TRUE(ReadAtEnd()) << Everything();
    EXPECT_EQ(ScorePageCount, 1);
}




// The working image of the current page as a grey picture (ink black), the page the scanned view
// shows.
QImage WorkingPagePicture()
{
    SpriteArea* area = CurrentPageImage.load();
    uint8_t* pixels = nullptr;
    int64_t rowBytes = 0;
    const int w = OutputPageData.imageWidth, h = OutputPageData.imageHeight;
    if (!area || w <= 0 || h <= 0 || GetPageSpriteImage(area, &pixels, &rowBytes, OutputPageData) <= 0 || !pixels)
        return QImage();
    QImage page(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = pixels + int64_t(y) * rowBytes;
        uchar* out = page.scanLine(y);
        for (int x = 0; x < w; ++x)
            out[x] = (row[x >> 3] >> (x & 7)) & 1 ? 0 : 255;
    }
    return page;
}

// A grey page of horizontal bars of ink between the given shares of its width and height.
QImage BandPage(double left, double right, double top, double bottom)
{
    QImage page(1240, 1754, QImage::Format_Grayscale8);
    page.fill(255);
    QPainter painter(&page);
    for (int y = int(top * page.height()); y + 40 < int(bottom * page.height()); y += 90)
        painter.fillRect(int(left * page.width()), y, int((right - left) * page.width()), 40, Qt::black);
    painter.end();
    return page;
}

// The pages list's picture of its hovered page against that page scaled down: after a new page
// (a grey TIFF, a darker one, a JPEG) and after a turn, the thumbnail shows the page as it is then,
// within its preview's place.
TEST_F(ReadSession, ThumbnailsShowTheirPagesAfterEveryChange)
{
    ViewPagesWindowController* pagesWindow = ViewPagesWindowController::Current();
    ASSERT_NE(pagesWindow, nullptr);
    ViewPagesPaneView* pane = pagesWindow->scansAudioView();
    const auto expectThumbnailShowsCurrentPage = [&](const char* what) {
        SCOPED_TRACE(what);
        const int32_t entry = PageStore.CurrentPageIndex;
        ASSERT_GE(entry, 0);
        const QImage page = WorkingPagePicture();
        ASSERT_FALSE(page.isNull());
        // The pointer comes from another row, as a user moves it down the list.
        const IntRect row = GetEntryRect(entry, false);
        QTest::mouseMove(pane, QPoint(30, 5));
        QTest::mouseMove(pane, QPoint(30, row.top + 10 - PageManager.scrollOffset[0]));
        QCoreApplication::processEvents();
        ASSERT_EQ(PageManager.hoveredEntry, entry);
        const QImage drawn = pane->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
        const PageBox box = PageManager.scanThumbBox;
        const int w = box.right - box.left, h = box.bottom - box.top;
        ASSERT_GT(w, 20);
        ASSERT_GT(h, 20);
        // The thumbnail keeps the page's proportions and lies within the preview below its row.
        EXPECT_NEAR(double(w) / h, double(page.width()) / page.height(), 0.05);
        IntRect preview = GetEntryRect(entry, true);
        preview.top -= PageManager.scrollOffset[0];
        preview.bottom -= PageManager.scrollOffset[0];
        EXPECT_GE(box.top, preview.top);
        EXPECT_LE(box.bottom, preview.bottom);
        EXPECT_GE(box.left, preview.left);
        EXPECT_LE(box.right, preview.right);
        // The picture fills the box; its outline is drawn over the picture's outermost pixels.
        const QImage thumbnail = drawn.copy(box.left, box.top, w, h);
        const QImage expected = page.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int differing = 0;
        for (int y = 1; y + 1 < h; ++y)
            for (int x = 1; x + 1 < w; ++x)
                differing += std::abs(qGray(thumbnail.pixel(x, y)) - qGray(expected.pixel(x, y))) > 96;
        EXPECT_LE(differing, w * h / 20) << "the thumbnail is not its page scaled down (" << w << "x" << h << ")";
    };

    const fs::path top = home / "bands-top.tif", low = home / "bands-low.tif", jpeg = home / "bands-left.jpg";
    WriteGreyTiff(top, BandPage(0.1, 0.9, 0.08, 0.45));
    ASSERT_TRUE(OpenPage(top)) << Everything();
    expectThumbnailShowsCurrentPage("a grey page");

    // A second page of the same size with its ink elsewhere.
    WriteGreyTiff(low, BandPage(0.1, 0.9, 0.55, 0.95));
    ASSERT_TRUE(OpenPage(low)) << Everything();
    expectThumbnailShowsCurrentPage("a second page");

    // A black page after the white ones: one value all over, it is taken as it is.
    const fs::path black = home / "black.tif";
    QImage dark(1240, 1754, QImage::Format_Grayscale8);
    dark.fill(0);
    WriteGreyTiff(black, dark);
    ASSERT_TRUE(OpenPage(black)) << Everything();
    expectThumbnailShowsCurrentPage("a black page");

    ASSERT_TRUE(BandPage(0.08, 0.45, 0.1, 0.9).save(QString::fromStdString(jpeg.string()), "JPG", 90));
    ASSERT_TRUE(OpenPage(jpeg)) << Everything();
    expectThumbnailShowsCurrentPage("a JPEG page");

    ShowScannedPage(PageStore.CurrentPageIndex);
    ASSERT_TRUE(RunEventsFor([] { return MainWindowIsVisible(ScannedWindow); }));
    const int32_t width = OutputPageData.imageWidth;
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditOnSide:")));
    ASSERT_TRUE(RunEventsFor([&] { return OutputPageData.imageHeight == width; }, 5000));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    expectThumbnailShowsCurrentPage("a turned page");
}

// The bars the output view marks as bad timing on its page, as the page drawing hands them to the
// marks (staff and stream position).
std::set<std::pair<int32_t, int32_t>> MarkedBars;
RhythmCheckClients DrawingClients;

std::set<std::pair<int32_t, int32_t>> BarsMarkedOnShownPage()
{
    DrawingClients = RhythmClients;
    MarkedBars.clear();
    RhythmClients.drawBarDurationError = [](const BarDurationCheck& bar) {
        std::int32_t totals[4];
        std::copy(bar.totals, bar.totals + 4, totals);
        if (IsBarFaulty(totals, (bar.numerator << bar.denominatorCode) * 8, bar.tupletSeen, true))
            MarkedBars.insert({bar.staff, bar.position});
        DrawingClients.drawBarDurationError(bar);
    };
    OutputWindowController::current()->outputView()->repaint();
    QueueWindowRedraw(OutputWindow);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    RhythmClients = DrawingClients;
    return MarkedBars;
}

// A grey page, and the two pages of a song's PDF (when the development pages are beside the
// project), read with bad-timing marks: the rhythm-errors window, shown from the View menu, lists
// every bar the view marks on each page, one red row each, and a press on a row picks that bar
// until the score is closed.
class RhythmErrorsAfterARead : public ReadRoad, public ::testing::WithParamInterface<const char*> {};

TEST_P(RhythmErrorsAfterARead, TheWindowListsTheBarsTheViewMarks)
{
    const fs::path made = RoadPage(GetParam());
    if (!fs::exists(made))
        GTEST_SKIP() << "the page is not there (not made, or the development pages are not beside the project): "
                     << made;
    struct Kept {
        bool shown = Global.viewRhythmErrors;
        ~Kept()
        {
            Global.viewRhythmErrors = shown;
            PublishWindowSettings();
            RhythmClients = DrawingClients;
        }
    } kept;
    Global.viewRhythmErrors = false;
    PublishWindowSettings();
    const int32_t pages = made.filename() == "Dichterliebe01.pdf" ? 2 : 1;
    ASSERT_NO_FATAL_FAILURE(ReadIntoScore(made, pages));
    ASSERT_EQ(ScorePageCount, pages);

    std::map<int32_t, std::set<std::pair<int32_t, int32_t>>> marked;
    std::size_t marks = 0;
    for (int32_t page = 1; page <= pages; ++page) {
        if (CurrentScorePage != page)
            ShowPage(page, false, true, false);
        marked[page] = BarsMarkedOnShownPage();
        marks += marked[page].size();
    }
    ASSERT_GE(marks, 3u) << "the read should leave bad-timing marks";

    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuViewRhythmErrors:")));
    ASSERT_TRUE(Global.viewRhythmErrors);
    ASSERT_TRUE(RunEventsFor([] { return MainWindowIsVisible(RhythmErrorWindow); }, 3000));
    DocumentView* list = ViewOfWindow(RhythmErrorWindow);
    ASSERT_NE(list, nullptr);
    // Tall enough for every row, and drawn at that height.
    const int tall = 40 + RhythmRowHeight * int(marks);
    list->window()->resize(list->window()->width(), tall);
    RunEventsFor([&] { return list->backingImage().height() >= tall - 40 && RhythmErrorList.shown > 0; }, 3000);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    std::map<int32_t, std::set<std::pair<int32_t, int32_t>>> listed;
    for (int32_t i = 0; i < std::min(RhythmErrorList.count, RhythmFaultCapacity); ++i) {
        const RhythmFaultRecord& e = RhythmErrorList.entries[i];
        listed[e.page].insert({e.staff, e.position});
    }
    for (int32_t page = 1; page <= pages; ++page)
        EXPECT_EQ(listed[page], marked[page]) << "page " << page;
    ASSERT_EQ(RhythmErrorList.shown, RhythmErrorList.count) << "the window is tall enough for every row";

    // One row of red text for each listed bar, on the window's own ground.
    const QImage shown = list->backingImage().copy();
    int redRows = 0;
    for (int32_t row = 0; 2 + RhythmRowHeight * row < shown.height(); ++row) {
        bool red = false;
        for (int y = 2 + RhythmRowHeight * row; y < std::min(shown.height(), 2 + RhythmRowHeight * (row + 1)) && !red; ++y)
            for (int x = 0; x < shown.width() && !red; ++x) {
                const QColor c = shown.pixelColor(x, y);
                red = c.red() > 160 && c.green() < 100 && c.blue() < 100;
            }
        redRows += red;
    }
    EXPECT_EQ(redRows, RhythmErrorList.count) << "rows drawn in the window";

    // The last row's bar is picked, on its own page.
    const int32_t last = RhythmErrorList.shown - 1;
    Click(list, QPointF(20, RhythmRowBaseline(last) - 5));
    EXPECT_EQ(RhythmErrorList.highlighted, last);
    EXPECT_EQ(CurrentScorePage, RhythmErrorList.entries[last].page);
    const RhythmFaultRecord picked = RhythmErrorList.entries[last];
    EXPECT_TRUE(IsRhythmErrorHighlighted(picked.staff, picked.position));

    // Closed, the score takes its list with it: no row of it stays picked for the next score.
    recorder->answer = AlertAnswerNo;
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuFileClose:")));
    ASSERT_TRUE(RunEventsFor([] { return ScorePageCount == 0; }));
    EXPECT_EQ(RhythmErrorList.highlighted, -1);
    EXPECT_EQ(RhythmErrorList.count, 0);
    EXPECT_FALSE(IsRhythmErrorHighlighted(picked.staff, picked.position));
}

INSTANTIATE_TEST_SUITE_P(Pages, RhythmErrorsAfterARead, ::testing::Values("guitar-300-grey8.tif", "Dichterliebe01.pdf"),
                         PageCaseName);

// The scanned-page window on a score of two pages read in turn, opened from the page list and
// following a page turn, with the output page drawn again after each: it draws each page's staves
// on that page's scan.
TEST_F(ReadRoad, TheScannedPageDrawsItsStavesOnTheScanFromTheListAndAfterAPageTurn)
{
    std::vector<fs::path> made;
    for (const char* f : {"melody-300.tif", "scoretexts-300.tif"})
        made.push_back(RoadPage(f));
    if (!std::all_of(made.begin(), made.end(), [](const fs::path& m) { return fs::exists(m); }))
        GTEST_SKIP() << "a page is not there (not made, or not beside the project)";
    for (const fs::path& m : made) {
        const fs::path page = home / m.filename();
        fs::copy_file(m, page, fs::copy_options::overwrite_existing);
        const int32_t listed = PageStore.PageCount, read = ScorePageCount;
        ASSERT_TRUE(OpenPage(page)) << Everything();
        ASSERT_TRUE(AllPagesIn(listed + 1)) << Everything();
        ASSERT_TRUE(ReadSession::ReadAtEnd([&] { return ScorePageCount > read && MainWindowIsVisible(OutputWindow); }))
            << Everything();
    }
    ASSERT_EQ(ScorePageCount, 2);
    if (CurrentScorePage != 1)
        ShowPage(1, false, true, false);
    ASSERT_NE(OutputWindowController::current(), nullptr);
    QWidget* view = OutputWindowController::current()->outputView();
    const auto scanOf = [](int32_t scorePage) {
        for (int32_t i = 0; i < PageStore.PageCount; ++i)
            if (PageStore.records[i].pageKey == ScorePageTable[scorePage - 1].key)
                return i;
        return -1;
    };
    ASSERT_GE(scanOf(1), 0);
    ShowScannedPage(scanOf(1));
    DrawAgain(view);
    {
        SCOPED_TRACE("opened from the page list");
        ExpectStavesDrawnOnTheScan();
    }
    ASSERT_TRUE(RunToolbarAction("outputNextPage:"));
    RunEventsFor([&] { return CurrentScorePage == 2 && ScannedPageIndex() == scanOf(2) && !ScannedViewState.deferredRegistered; },
                 3000);
    ASSERT_EQ(ScannedPageIndex(), scanOf(2));
    DrawAgain(view);
    {
        SCOPED_TRACE("after the turn to the second page");
        ExpectStavesDrawnOnTheScan();
    }
    ScoreModified = false;
    ASSERT_TRUE(DiscardScore(nullptr, true, false));
    for (const fs::path& m : made)
        fs::remove(home / m.filename());
}

// A zoom does not change the page: on the first page of a score of two read pages (two pages read
// in turn, and a song's two-page PDF), with the scanned-page window on that page's scan, every
// press of Fit gives the zoom of the first press and draws the page the same, 100 % and 200 % and
// Fit again come back to that zoom, and the page keeps its own boxes, staves and scan throughout.
// The output page's link to its scan once took the next page's key, so a zoom's relayout loaded
// the second page's data into the first page's view and the next Fit measured it in pixels.
TEST_F(ReadRoad, FitOnTheFirstOfTwoReadPagesKeepsItsZoomAndItsPage)
{
    const struct {
        const char* name;
        std::vector<const char*> files;
    } cases[] = {
        {"two pages read in turn", {"melody-300.tif", "scoretexts-300.tif"}},
        {"a song's two-page PDF", {"Dichterliebe01.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<fs::path> made;
        for (const char* f : c.files)
            made.push_back(RoadPage(f));
        if (!std::all_of(made.begin(), made.end(), [](const fs::path& m) { return fs::exists(m); })) {
            std::printf("%s: a page is not there (not made, or not beside the project): skipped\n", c.name);
            continue;
        }
        for (const fs::path& m : made) {
            const fs::path page = home / m.filename();
            fs::copy_file(m, page, fs::copy_options::overwrite_existing);
            const int32_t listed = PageStore.PageCount, read = ScorePageCount;
            const int32_t pages = m.filename() == "Dichterliebe01.pdf" ? 2 : 1;
            ASSERT_TRUE(OpenPage(page)) << Everything();
            ASSERT_TRUE(AllPagesIn(listed + pages)) << Everything();
            ASSERT_TRUE(ReadSession::ReadAtEnd(
                [&] { return ScorePageCount >= read + pages && MainWindowIsVisible(OutputWindow); }))
                << Everything();
        }
        ASSERT_EQ(ScorePageCount, 2);
        if (CurrentScorePage != 1)
            ShowPage(1, false, true, false);
        ASSERT_EQ(CurrentScorePage, 1);
        ASSERT_NE(OutputWindowController::current(), nullptr);
        // The scanned-page window shows the first page's own scan, as a click on its entry does.
        int32_t scan = -1;
        for (int32_t i = 0; i < PageStore.PageCount && scan < 0; ++i)
            if (PageStore.records[i].pageKey == ScorePageTable[0].key)
                scan = i;
        ASSERT_GE(scan, 0);
        if (ScannedPageIndex() != scan)
            ShowScannedPage(scan);
        ASSERT_EQ(ScannedPageIndex(), scan);
        QWidget* view = OutputWindowController::current()->outputView();
        DrawAgain(view);
        const int16_t boxes = OutputPageData.rectangleCount;
        const int32_t staves = OutputPageData.staffTableCount;
        ASSERT_GT(boxes, 0) << "the read page has its boxes";

        ASSERT_TRUE(RunToolbarAction("outputZoomToFit:"));
        DrawAgain(view);
        const double fit = GetCurrentZoom();
        const QImage page = view->grab().toImage();
        const char* const presses[] = {"outputZoomToFit:", "outputZoomToFit:", "outputZoomTo100:",
                                       "outputZoomToFit:", "outputZoomTo200:", "outputZoomToFit:"};
        bool fitsOnly = true;
        for (const char* press : presses) {
            SCOPED_TRACE(press);
            const bool isFit = std::strcmp(press, "outputZoomToFit:") == 0;
            fitsOnly = fitsOnly && isFit;
            ASSERT_TRUE(RunToolbarAction(press));
            DrawAgain(view);
            EXPECT_EQ(OutputPageData.rectangleCount, boxes);
            EXPECT_EQ(OutputPageData.staffTableCount, staves);
            EXPECT_EQ(ScannedPageIndex(), scan) << "the scanned-page window left the page's own scan";
            if (isFit) {
                EXPECT_EQ(GetCurrentZoom(), fit);
                if (fitsOnly) {
                    EXPECT_TRUE(view->grab().toImage() == page) << "the page is drawn otherwise than at the first Fit";
                }
            } else {
                EXPECT_DOUBLE_EQ(GetCurrentZoom(), std::strcmp(press, "outputZoomTo100:") == 0 ? 1.33 : 2 * 1.33);
            }
        }
        // Turned to the second page, the scanned-page window follows with that page's own scan.
        int32_t second = -1;
        for (int32_t i = 0; i < PageStore.PageCount && second < 0; ++i)
            if (PageStore.records[i].pageKey == ScorePageTable[1].key)
                second = i;
        ASSERT_GE(second, 0);
        ASSERT_TRUE(RunToolbarAction("outputNextPage:"));
        RunEventsFor([&] { return CurrentScorePage == 2 && ScannedPageIndex() == second && !ScannedViewState.deferredRegistered; },
                     3000);
        EXPECT_EQ(CurrentScorePage, 2);
        EXPECT_EQ(ScannedPageIndex(), second) << "the scanned-page window does not show the second page's scan";
        EXPECT_TRUE(ScannedViewState.ScannedLinked);
        ScoreModified = false;
        ASSERT_TRUE(DiscardScore(nullptr, true, false));
        for (const fs::path& m : made)
            fs::remove(home / m.filename());
    }
}

// Every page of a read score keeps its read places, not only the one shown. Transposing the
// song's two pages a major second up from page 1 widened the signatures of page 2 from three
// sharps to five without moving what follows them, so there they ran into the first notes. The
// page not shown now gets the same room before it is ever shown (its data, which the score file
// copies, holds it), either way round, nothing is pushed past the staves' ends, and one Undo gives
// it its read places back. A staff renamed to an instrument of another transposition rewrites its
// signatures on every page in the same way. Each page is looked at as long as it takes its scan
// to load: a page whose data was saved with the staves on the scan lost its page offset, and came
// back with every box shifted by it.
TEST_F(ReadRoad, ATransposedKeySignatureKeepsItsRoomOnEveryPageOfTheScore)
{
    const fs::path made = RoadPage("Dichterliebe01.pdf");
    if (!fs::exists(made))
        GTEST_SKIP() << "the song is not beside the project: " << made;
    ASSERT_NO_FATAL_FAILURE(ReadTheTwoPagesOf(made));
    const fs::path song = home / made.filename();
    // A page turned to loads its scan into the scanned-page window a moment later, into the record
    // the output page draws from: a user always waits that long, a fast test run need not.
    const auto settle = [] {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        RunEventsFor([] { return !ScannedViewState.deferredRegistered; }, 3000);
    };
    // The second page's read ends on the main thread after it is in the score, and turns the
    // score on to the page after the one then shown.
    ASSERT_TRUE(RunEventsFor([] {
        return !ReadingActive && PageStore.records[0].readState == 3 && PageStore.records[1].readState == 3;
    }));
    settle();
    const auto show = [&](int32_t page) {
        if (CurrentScorePage != page)
            ShowPage(page, false, true, false);
        settle();
        ASSERT_EQ(CurrentScorePage, page);
    };
    struct PageAsRead {
        std::vector<KeyRoom> rooms;
        std::map<int32_t, int> lineEnds;
        std::vector<std::array<int32_t, 4>> places;
    } read[2];
    for (int32_t page : {2, 1}) {
        ASSERT_NO_FATAL_FAILURE(show(page));
        read[page - 1] = {KeyRooms(), LineEnds(), PagePlaces()};
        ASSERT_FALSE(read[page - 1].rooms.empty()) << "page " << page << " draws no key signature";
        ASSERT_EQ(DrawnItemRecord(read[page - 1].rooms[0].key)[0], 0x3A) << "page " << page << " opens in three sharps";
    }
    const auto transpose = [](TransposeChoices choices) { return [=] { return TransposeScore(0, choices); }; };
    const struct {
        const char* edit;
        int32_t from;   // the page shown at the edit
        std::function<bool()> run;
        uint8_t opening;
        bool renames;   // a longer staff name moves the whole page along with the margin it takes
    } cases[] = {
        {"a major second up from page 1: five sharps, two signs more", 1, transpose({1, 1, false, 1}), 0x5A, false},
        // What follows a narrower signature moves back; page 1 is the unseen one.
        {"a fourth up from page 2: two sharps, one sign less", 2, transpose({3, 1, false, 1}), 0x2A, false},
        // The voice's staff renamed a clarinet with its notes rewritten is written a tone higher.
        {"the top staff renamed a clarinet from page 1: five sharps there", 1,
         [] {
             RewriteNotes = true;
             InstrumentSetupRow = 0;
             ApplyInstrumentName(u"Clarinet");
             RewriteNotes = false;
             return true;
         },
         0x5A, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        ASSERT_NO_FATAL_FAILURE(show(c.from));
        ASSERT_TRUE(c.run());
        settle();
        for (int32_t page : {3 - c.from, c.from}) {
            SCOPED_TRACE("page " + std::to_string(page));
            ASSERT_NO_FATAL_FAILURE(show(page));
            const PageAsRead& was = read[page - 1];
            ASSERT_EQ(DrawnItemRecord(was.rooms[0].key)[0], c.opening);
            const std::vector<KeyRoom> now = KeyRooms();
            ASSERT_EQ(now.size(), was.rooms.size());
            for (std::size_t k = 0; k < now.size(); ++k) {
                ASSERT_EQ(now[k].key, was.rooms[k].key);
                // A note that gains or loses an accidental begins a little elsewhere in its box.
                EXPECT_NEAR(now[k].gap, was.rooms[k].gap, 4)
                    << "signature " << now[k].key << " now ends at " << now[k].right;
            }
            // Nothing is pushed past the staves' ends.
            const std::map<int32_t, int> ends = LineEnds();
            ASSERT_EQ(ends.size(), was.lineEnds.size());
            const int along = ends.begin()->second - was.lineEnds.begin()->second;
            if (!c.renames) {
                EXPECT_EQ(along, 0);
            }
            for (const auto& [row, end] : ends)
                EXPECT_EQ(end - was.lineEnds.at(row), along) << "line " << row;
        }
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));
        settle();
        for (int32_t page : {2, 1}) {
            SCOPED_TRACE("after Undo, page " + std::to_string(page));
            ASSERT_NO_FATAL_FAILURE(show(page));
            EXPECT_EQ(PagePlaces(), read[page - 1].places);
            EXPECT_EQ(DrawnItemRecord(read[page - 1].rooms[0].key)[0], 0x3A);
        }
    }
    ScoreModified = false;
    ASSERT_TRUE(DiscardScore(nullptr, true, false));
    fs::remove(song);
}

// A page turned to a second time draws as it did the first time. The scanned-page window loads
// the page's scan a moment after each turn into the record it shares with the output page; it
// once put the staves on the scan there and dropped the page offset, so from the second visit of
// the song's second page on, its staff lines ended short of the closing bar lines and the notes
// stood off their lines. The scanned-page window still draws the staves on the scan's staves.
TEST_F(ReadRoad, ASecondVisitOfAPageDrawsItsStavesUnderItsBoxesAsTheFirstDid)
{
    const fs::path made = RoadPage("Dichterliebe01.pdf");
    if (!fs::exists(made))
        GTEST_SKIP() << "the song is not beside the project: " << made;
    ASSERT_NO_FATAL_FAILURE(ReadTheTwoPagesOf(made));
    const fs::path song = home / made.filename();
    ASSERT_TRUE(RunEventsFor([] {
        return !ReadingActive && PageStore.records[0].readState == 3 && PageStore.records[1].readState == 3;
    }));
    const auto scanOf = [](int32_t scorePage) {
        for (int32_t i = 0; i < PageStore.PageCount; ++i)
            if (PageStore.records[i].pageKey == ScorePageTable[scorePage - 1].key)
                return i;
        return -1;
    };
    ASSERT_GE(scanOf(2), 0);
    if (CurrentScorePage != 1)
        ShowPage(1, false, true, false);
    ShowScannedPage(scanOf(1));
    ASSERT_NE(OutputWindowController::current(), nullptr);
    QWidget* view = OutputWindowController::current()->outputView();
    ASSERT_TRUE(RunToolbarAction("outputZoomToFit:"));
    // Each turn waits past the scan's deferred load, as a user looking at the page does.
    const auto turn = [&](const char* action, int32_t page) {
        ASSERT_TRUE(RunToolbarAction(action));
        RunEventsFor([&] { return CurrentScorePage == page && ScannedPageIndex() == scanOf(page) && !ScannedViewState.deferredRegistered; },
                     3000);
        RunEventsFor([] { return false; }, 300);
        ASSERT_EQ(CurrentScorePage, page);
        ASSERT_EQ(ScannedPageIndex(), scanOf(page));
        ASSERT_FALSE(ScannedViewState.deferredRegistered);
        DrawAgain(view);
    };
    struct Drawn {
        int32_t offsetX, offsetY;
        std::vector<std::array<int32_t, 4>> staves;   // as the output page draws them
        std::map<int32_t, int> lineEnds;              // each line's closing bar line's box
        QImage picture;
    };
    const auto drawn = [&] {
        Drawn d{OutputPageData.pageOffsetX, OutputPageData.pageOffsetY, {}, LineEnds(), view->grab().toImage()};
        for (int32_t i = 0; i < OutputPageData.staffTableCount; ++i) {
            const StaffEntry& e = OutputPageData.staves[i];
            d.staves.push_back({e.left, e.top, e.right, e.bottom});
        }
        return d;
    };
    ASSERT_NO_FATAL_FAILURE(turn("outputNextPage:", 2));
    const Drawn first = drawn();
    ASSERT_FALSE(first.staves.empty());
    ASSERT_FALSE(first.lineEnds.empty());
    {
        SCOPED_TRACE("the first visit of page 2");
        ExpectStavesDrawnOnTheScan();
    }
    ASSERT_NO_FATAL_FAILURE(turn("outputPrevPage:", 1));
    ASSERT_NO_FATAL_FAILURE(turn("outputNextPage:", 2));
    const Drawn second = drawn();
    EXPECT_EQ(second.offsetX, first.offsetX);
    EXPECT_EQ(second.offsetY, first.offsetY);
    EXPECT_EQ(second.staves, first.staves) << "the staves are drawn elsewhere than on the first visit";
    EXPECT_EQ(second.lineEnds, first.lineEnds) << "the bar lines' boxes moved";
    EXPECT_TRUE(second.picture == first.picture) << "page 2 is drawn otherwise than on its first visit";
    {
        SCOPED_TRACE("the second visit of page 2");
        ExpectStavesDrawnOnTheScan();
    }
    ScoreModified = false;
    ASSERT_TRUE(DiscardScore(nullptr, true, false));
    fs::remove(song);
}

// Whether the working image, which the output page draws behind itself while the list's current
// page is its scan, holds the page-list page's stored scan.
bool WorkingImageIsTheScanOf(int32_t index)
{
    SpriteArea* working = CurrentPageImage.load();
    if (!working || index < 0 || index >= PageStore.PageCount)
        return false;
    SpriteArea* stored = LoadStoredScan(PageStore.records[index].pageId);
    if (!stored)
        return false;
    const SpriteHeader &a = working->sprite, &b = stored->sprite;
    const bool same = a.widthWords == b.widthWords && a.heightRows == b.heightRows &&
                      std::memcmp(SpriteImage(working), SpriteImage(stored),
                                  std::size_t(a.widthWords + 1) * 4 * (a.heightRows + 1)) == 0;
    Block_Free(stored);
    return same;
}

// Each page of the song's two-page PDF read into a score stands over its own scan: behind the
// output page, in the strip above it and the Full Detail window, and in the scanned-page window
// opened from the strip, with that page's staves, on page 1, after a turn to page 2 and back, both
// after the read and in the saved score opened again; while a turn's scan is still coming, over
// none. The list's current page followed the page read, but the working image stayed the last page
// the PDF gave: page 1 was drawn over page 2's scan, and the scanned-page window opened on page 2's
// scan with page 1's staves. A turn moves the list's current page at once and loads the scan a
// little later: the page turned to was drawn over the page left's scan meanwhile, and when its
// scan and its page's data came in it kept the layout made without them.
TEST_F(ReadRoad, EachPageOfATwoPageReadShowsItsOwnScanAfterTheReadAndReopened)
{
    const fs::path made = RoadPage("Dichterliebe01.pdf");
    if (!fs::exists(made))
        GTEST_SKIP() << "the song is not beside the project: " << made;
    ASSERT_NO_FATAL_FAILURE(ReadTheTwoPagesOf(made));
    ASSERT_TRUE(RunEventsFor([] {
        return !ReadingActive && PageStore.records[0].readState == 3 && PageStore.records[1].readState == 3;
    }));
    ASSERT_NO_FATAL_FAILURE(TurnOnFullDetail());
    const fs::path saved = home / "Song.opt";
    ASSERT_TRUE(WriteScoreFile(Utf8ToWide(saved.c_str()).c_str(), true, 0, false, false, true));
    const auto scanOf = [](int32_t scorePage) {
        for (int32_t i = 0; i < PageStore.PageCount; ++i)
            if (PageStore.records[i].pageKey == ScorePageTable[scorePage - 1].key)
                return i;
        return -1;
    };
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "the saved score opened again" : "after the read");
        if (reopened) {
            ScoreModified = false;
            ClearOutputScore();
            delegate->openFiles({QString::fromStdString(saved.string())});
            ASSERT_TRUE(RunEventsFor([&] {
                return ScorePageCount == 2 && std::string(CurrentDocumentPath.begin(), CurrentDocumentPath.end()) == saved.string();
            })) << Everything();
            RunEventsFor([] { return false; }, 300);
        }
        ASSERT_NE(OutputWindowController::current(), nullptr);
        QWidget* view = OutputWindowController::current()->outputView();
        for (const int32_t page : {1, 2, 1}) {
            SCOPED_TRACE("page " + std::to_string(page));
            if (CurrentScorePage != page) {
                // The turn's scan load held back, as a box left up holds it (its clock stopped):
                // the page list is on the page turned to at once, its scan not yet in.
                static int32_t stopped;
                stopped = CentisecondClock();
                const auto clock = ScannedWindowHooks.clock;
                ScannedWindowHooks.clock = [] { return stopped; };
                ASSERT_TRUE(RunToolbarAction(page > CurrentScorePage ? "outputNextPage:" : "outputPrevPage:"));
                const bool held = RunEventsFor([&] {
                    return ScannedPageIndex() == scanOf(page) && ScannedViewState.deferredRegistered;
                }, 3000);
                DrawAgain(view);
                if (held && OutputImageViewHooks.pageImage && OutputImageViewHooks.pageImage(nullptr)) {
                    EXPECT_TRUE(WorkingImageIsTheScanOf(scanOf(page)))
                        << "the page turned to is drawn over another page's scan while its own is coming";
                }
                // The scan comes in: the page is laid out with it as a layout made afresh lays it out,
                // before anything draws it again.
                stopped += 26;
                const bool loaded = held && DeferredPageImageCallback();
                ScannedWindowHooks.clock = clock;
                ASSERT_TRUE(held) << "the turn never reached the page list";
                ASSERT_TRUE(loaded);
                ASSERT_EQ(CurrentScorePage, page);
                const auto boxes = [] {
                    std::vector<std::array<int32_t, 4>> out;
                    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
                        const DrawnItemEntry* e = DrawnItemAt(i);
                        out.push_back({e->left, e->top, e->right, e->bottom});
                    }
                    return out;
                };
                const auto arrived = boxes();
                RelayoutScoreView(true);
                EXPECT_TRUE(arrived == boxes())
                    << "the page's notes stay where the layout before its scan put them";
            }
            // As a user looking at the page does, past the scan's deferred load.
            RunEventsFor([&] { return CurrentScorePage == page && !ScannedViewState.deferredRegistered; }, 3000);
            RunEventsFor([] { return false; }, 300);
            DrawAgain(view);
            ASSERT_EQ(CurrentScorePage, page);
            const int32_t scan = scanOf(page);
            ASSERT_GE(scan, 0);
            if (OutputImageViewHooks.pageImage && OutputImageViewHooks.pageImage(nullptr)) {
                EXPECT_TRUE(WorkingImageIsTheScanOf(scan)) << "the output page is drawn over another page's scan";
            }
            ASSERT_NO_FATAL_FAILURE(ExpectTheStripAndTheDetailWindowShowTheSelectedNote(false));
            EXPECT_EQ(ScannedPageIndex(), scan);
            EXPECT_TRUE(WorkingImageIsTheScanOf(scan)) << "the strip and the detail window show another page's scan";
            ASSERT_NO_FATAL_FAILURE(OpenTheScannedPageFromTheStrip());
            ASSERT_EQ(ScannedPageIndex(), scan);
            EXPECT_TRUE(WorkingImageIsTheScanOf(scan)) << "the scanned-page window shows another page's scan";
            ExpectStavesDrawnOnTheScan();
        }
    }
    ScoreModified = false;
    ASSERT_TRUE(DiscardScore(nullptr, true, false));
    fs::remove(home / made.filename());
}

// A page read into a new score, which has never been saved.
class ReadScoreClose : public ReadRoad
{
protected:
    static fs::path SinglePage()
    {
        return fs::path(VT_RESOURCE_DIR) / ".." / "testdata" / "reading" / "single-300.tif";
    }
    void ReadSinglePage()
    {
        const fs::path page = home / "single-300.tif";
        fs::copy_file(SinglePage(), page, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(OpenPage(page)) << Everything();
        ASSERT_TRUE(ReadAtEnd()) << Everything();
        ASSERT_EQ(ScorePageCount, 1);
    }
    bool Asked() const
    {
        for (const RecordedAlert& a : recorder->alerts)
            if (a.style == 35)   // the unsaved-score question: Yes, No, Cancel
                return true;
        return false;
    }
    // Page entries that name a score file which is not there (the list could not open them).
    static int32_t BrokenEntries()
    {
        int32_t broken = 0;
        for (int32_t i = 0; i < PageStore.PageCount; ++i) {
            const CPageRecord& r = PageStore.records[i];
            const std::u16string path(r.scorePath);
            broken += r.scorePath[0] != 0 && !fs::exists(fs::path(std::string(path.begin(), path.end())));
        }
        return broken;
    }
};

TEST_F(ReadScoreClose, QuitAfterAReadAsksAndNoDiscardsWithoutABrokenEntry)
{
    if (!fs::exists(SinglePage()))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing)";
    ASSERT_NO_FATAL_FAILURE(ReadSinglePage());
    ASSERT_TRUE(ScoreModified);
    recorder->alerts.clear();
    recorder->answer = AlertAnswerNo;
    delegate->mainWindow()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Asked()) << Everything();
    EXPECT_EQ(ScorePageCount, 0);
    EXPECT_EQ(BrokenEntries(), 0);
}

TEST_F(ReadScoreClose, CloseAfterAReadAsksAndYesSavesThroughTheSavePanel)
{
    if (!fs::exists(SinglePage()))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing)";
    ASSERT_NO_FATAL_FAILURE(ReadSinglePage());
    const fs::path saved = home / "Song.opt";
    recorder->alerts.clear();
    recorder->answer = AlertAnswerYes;
    // The save panel: the name typed and accepted.
    bool panel = false;
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            panel = true;
            // Typed into the name field, as a user does: the panel names its own field.
            if (auto* name = d->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(QString::fromStdString(saved.string()));
            else
                d->selectFile(QString::fromStdString(saved.string()));
            static_cast<QDialog*>(d)->accept();
        }
    });
    typist.start(50);
    dialogTimer.stop();
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuFileClose:")));
    // The close ends once the score is written and emptied; a slow machine takes its time.
    RunEventsFor([&] { return ScorePageCount == 0 && fs::exists(saved); }, 30000);
    typist.stop();
    EXPECT_TRUE(Asked()) << Everything();
    EXPECT_TRUE(panel) << "no save panel for a score without a file";
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(ScorePageCount, 0);
    EXPECT_EQ(BrokenEntries(), 0);
    // The saved score opens with the page read.
    delegate->openFiles({QString::fromStdString(saved.string())});
    EXPECT_TRUE(RunEventsFor([] { return ScorePageCount == 1; })) << Everything();
}

} // namespace

// A read score closed unsaved gives its page back to the pages not yet read; read again, it gives
// the very music of its first read, and the scanned-page window shows the staves where the read
// found them on the scan. The page has a title, so that the output page is shifted to its margins.
TEST_F(ReadScoreClose, APageReadAgainAfterTheScoreIsDiscardedReadsTheSame)
{
    const fs::path made = TypesetPage("scoretexts-300.tif");
    if (!fs::exists(made))
        GTEST_SKIP() << "no typeset test page (LilyPond or ImageMagick missing)";
    ASSERT_NO_FATAL_FAILURE(ReadIntoScore(made));
    ASSERT_EQ(ScorePageCount, 1);
    // The score's own copy of the page's staves is the one never shifted for drawing.
    const int32_t staves = CurrentPageStaffCount;
    ASSERT_GT(staves, 0);
    std::vector<StaffEntry> found(CurrentPageStaves, CurrentPageStaves + staves);
    const fs::path first = home / "first.musicxml", again = home / "again.musicxml";
    ASSERT_TRUE(ExportMusicXML(Utf8ToWide(first.c_str()).c_str()));
    recorder->answer = AlertAnswerNo;
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuFileClose:")));
    ASSERT_TRUE(RunEventsFor([] { return ScorePageCount == 0; }));
    ASSERT_GT(PageStore.PageCount, 0);
    ShowScannedPage(PageStore.CurrentPageIndex);
    ASSERT_TRUE(RunEventsFor([] { return MainWindowIsVisible(ScannedWindow); }));
    ASSERT_EQ(OutputPageData.staffTableCount, staves);
    // The record keeps the output page's offset: on the scan, the staves are where the read found
    // them, and the overlay draws them there.
    const std::unique_ptr<PageData> onScan = SharedStavesOnScan();
    for (int32_t i = 0; i < staves; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(onScan->staves[i].left, found[i].left);
        EXPECT_EQ(onScan->staves[i].top, found[i].top);
        EXPECT_EQ(onScan->staves[i].bottom, found[i].bottom);
    }
    ExpectStavesDrawnOnTheScan();
    ASSERT_TRUE(ReadAtEnd()) << Everything();
    ASSERT_EQ(ScorePageCount, 1);
    ASSERT_TRUE(ExportMusicXML(Utf8ToWide(again.c_str()).c_str()));
    EXPECT_TRUE(Contents(first) == Contents(again)) << "the second read differs from the first";
}

// The tool windows the View menu shows ticked come back whenever the output window is key again:
// their settings outlive File > Close, and they return when the program or the output window
// becomes active again.
TEST_F(ProgramSession, ToolWindowsTickedInTheViewMenuComeBackWhenTheOutputWindowIsKey)
{
    const auto shown = [](window_handle h) { return IsRealWindowHandle(h) && WindowIsVisible(h); };
    const auto allShown = [&] { return shown(KeypadWindow) && shown(DetailWindow) && shown(RhythmErrorWindow); };
    QMainWindow* main = delegate->mainWindow();
    const auto activate = [main] {
        main->activateWindow();
        return RunEventsFor([main] { return QApplication::activeWindow() == main; });
    };
    ASSERT_TRUE(activate());
    ASSERT_TRUE(Open(Copy("Melody.opt")));
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuFileClose:")));
    QCoreApplication::processEvents();
    // Closing the score closes its tool windows without turning them off.
    EXPECT_TRUE(Global.viewPalette && Global.viewFullDetail && Global.viewRhythmErrors);
    EXPECT_TRUE(FloatingSettings.viewPalette && FloatingSettings.viewFullDetail && FloatingSettings.viewRhythmErrors);

    // Away from the main window and back to it: the output window is key again.
    ASSERT_TRUE(Open(Copy("Melody.opt")));
    QApplication::setActiveWindow(nullptr);
    QCoreApplication::processEvents();
    for (window_handle h : {KeypadWindow, DetailWindow, RhythmErrorWindow})
        OrderWindowOut(h);
    ASSERT_TRUE(activate());
    EXPECT_TRUE(RunEventsFor(allShown, 2000));

    // Away to the scanned-page window and back: the output window is key again.
    Wimp_SwitchToWindow(ScannedWindow);
    ASSERT_TRUE(RunEventsFor([&] { return !shown(KeypadWindow) && !shown(DetailWindow) && !shown(RhythmErrorWindow); }));
    Wimp_SwitchToWindow(OutputWindow);
    EXPECT_TRUE(RunEventsFor(allShown, 2000));

    // The user's own close of a tool window turns it off, in the View menu too.
    auto* windows = dynamic_cast<QtWindowSystem*>(&Windows());
    ASSERT_NE(windows, nullptr);
    ASSERT_NE(windows->Widget(DetailWindow), nullptr);
    windows->Widget(DetailWindow)->close();
    EXPECT_FALSE(Global.viewFullDetail);
    EXPECT_FALSE(FloatingSettings.viewFullDetail);
    EXPECT_FALSE(shown(DetailWindow));
}
