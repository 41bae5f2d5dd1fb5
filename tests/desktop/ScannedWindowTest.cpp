// The scanned-page window on real widgets, offscreen: a typeset test page taken in as a page and
// shown at the fitted zoom with its staves, labels and handles; a drag, an undo and a redo through
// the view and the Edit menu, each matching the page's data file; the wheel and the scrollers; and
// the output window's pointer showing a drawn item's source on the page.
#include "DesktopTestSupport.h"
#include "../platform/ServicesTestSupport.h"
#include "PictureCompare.h"
#include "../pages/StaveTops.h"

#include "app/AdviceMessages.h"
#include "app/DialogLaunchers.h"
#include "app/MenuCommands.h"
#include "app/Settings.h"
#include "app/ScannedWindowHookup.h"
#include "desktop/AppMenus.h"
#include "desktop/OverlayPainter.h"
#include "desktop/ScannedWindowController.h"
#include "editor/OutputView.h"
#include "pages/OutputPointer.h"
#include "pages/PageDataStore.h"
#include "pages/PageStore.h"
#include "pages/ScannedWindow.h"
#include "pages/StandIns.h"
#include "pages/StaveEditing.h"
#include "pages/StaveOverlay.h"
#include "platform/Colours.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "render/ScoreCoordinates.h"
#include "render/ScoreView.h"
#include "render/StaffWalk.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"
#include "score/ScorePages.h"

#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolBar>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

struct FoundStave {
    int left, top, right, bottom;
};

// The staves of a clean 1-bit page: rows dark over most of the music's width are staff lines,
// five lines in a row make a stave.
std::vector<FoundStave> StavesOf(const QImage& page)
{
    const int w = page.width(), h = page.height();
    std::vector<int> lines;
    int left = w, right = 0;
    for (int y = 0; y < h; ++y) {
        const uchar* row = page.constScanLine(y);
        int dark = 0, first = -1, last = -1;
        for (int x = 0; x < w; ++x)
            if (row[x] < 128) {
                ++dark;
                if (first < 0)
                    first = x;
                last = x;
            }
        if (dark < w / 2)
            continue;
        if (lines.empty() || y > lines.back() + 1)
            lines.push_back(y);
        else
            lines.back() = y;   // a thick line: its last row
        left = std::min(left, first);
        right = std::max(right, last);
    }
    std::vector<FoundStave> staves;
    for (std::size_t i = 0; i + 4 < lines.size(); i += 5)
        staves.push_back({left, lines[i], right, lines[i + 4]});
    return staves;
}

int ColourDistance(QRgb a, const QColor& b)
{
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
}

// Whether a pixel near (x, y) has the colour (lines are drawn smoothed: a near colour counts).
bool ColourNear(const QImage& image, int x, int y, const QColor& colour, int reach = 2)
{
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < image.width() && py < image.height() &&
                ColourDistance(image.pixel(px, py), colour) < 90)
                return true;
        }
    return false;
}

class ScannedWindowWidgets : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
        SetUpFolders();
        TCHAR library[kFilePathUnits];
        GetLibraryPath(library, u"");
        std::filesystem::create_directories(WideToUtf8(library));
        ResetPageStore();
        PageStoreHooks = PageStoreServices{};
        saved = std::make_unique<PageData>(OutputPageData);
        OutputPageData = PageData{};
        Wimp_SetUpColourTable();
        ResetScannedWindow();
        ScannedWindowHooks = ScannedWindowServices{};
        ScannedWindowHooks.message = [](const char*) {};
        ScannedScroll = ScrollState{};
        InstallScannedWindowCore();
        InstallScannedWindowController();
    }
    void TearDown() override
    {
        SetWindowControllerFactory(DocumentWindowKind::Scanned, nullptr);
        SetWindowControllerFactory(DocumentWindowKind::Detail, nullptr);
        DesktopTest::TearDown();
        ResetScannedWindow();
        ScannedWindowHooks = ScannedWindowServices{};
        OutputPointerHooks = OutputPointerServices{};
        ResetOutputHover();
        ResetOutputView();
        MenuState() = {};
        if (SpriteArea* image = CurrentPageImage.exchange(nullptr))
            Block_Free(image);
        ClearDrawnItemTable();
        OutputPageData = *saved;
        ResetPageStore();
        PageStoreHooks = PageStoreServices{};
        unsetenv("XDG_DATA_HOME");
    }

    // The test page as the working page image, taken into the page store with its staves.
    void TakeInTestPage(const char* name)
    {
        page = QImage(QStringLiteral(VT_FIXTURES_DIR "/Quenz/pages/%1.png").arg(name))
                   .convertToFormat(QImage::Format_Grayscale8);
        ASSERT_FALSE(page.isNull());
        const int w = page.width(), h = page.height();
        const int64_t rowBytes = SpriteRowBytes(1, w);
        const int32_t size = static_cast<int32_t>(SpriteAreaOverhead + rowBytes * h + 1024);
        SpriteArea* area = nullptr;
        ASSERT_TRUE(Block_Alloc(area, size));
        area->areaSize = size;
        ASSERT_EQ(Sprite_Create(area, "scanned", w, h, SpriteMode1Bit), nullptr);
        for (int y = 0; y < h; ++y) {
            const uchar* row = page.constScanLine(y);
            uint8_t* out = SpriteImage(area) + rowBytes * y;
            for (int x = 0; x < w; ++x)
                if (row[x] < 128)
                    out[x / 8] |= uint8_t(1u << (x % 8));
        }
        // A page taken in before this one was stored with its own copy: its image goes.
        if (SpriteArea* before = CurrentPageImage.exchange(area))
            Block_Free(before);
        OutputPageData.imageWidth = w;
        OutputPageData.imageHeight = h;
        OutputPageData.resolution = 300;
        const std::u16string leaf = QStringLiteral("%1.png").arg(name).toStdU16String();
        std::copy(leaf.begin(), leaf.end(), CurrentImagePath);
        CurrentImagePath[leaf.size()] = 0;
        ASSERT_TRUE(AddScannedPage(true, false));

        const std::vector<FoundStave> found = StavesOf(page);
        ASSERT_EQ(found.size(), 4u);
        for (std::size_t i = 0; i < found.size(); ++i) {
            StaffEntry& e = OutputPageData.staves[i];
            e = StaffEntry{};
            e.left = int16_t(found[i].left);
            e.top = int16_t(found[i].top);
            e.right = int16_t(found[i].right);
            e.bottom = int16_t(found[i].bottom);
            e.controlX = int16_t((e.left + e.right) / 2);
            e.controlY = e.controlThird = e.top;
            StaveSystem(e) = int16_t(i / 2);
            e.lineCount = 5;
            OutputPageData.staffTableCount = int32_t(i + 1);
            LayStraightStaveLines(int32_t(i));
        }
        ASSERT_TRUE(WritePageData(false));
    }

    // Opens the window, then shows the page in it (the fit needs the window's size).
    ScannedWindowController* ShowPage()
    {
        Wimp_SwitchToWindow(ScannedWindow);
        RunQueuedEvents();
        ShowScannedPage(0);
        RunQueuedEvents();
        auto* c = dynamic_cast<ScannedWindowController*>(system->Controller(ScannedWindow));
        EXPECT_NE(c, nullptr);
        return c;
    }

    // The middle of a stave in view pixels.
    static QPoint StaveMiddle(int i)
    {
        const double z = ScannedViewState.ScannedZoomPercent / 100.0;
        const StaffEntry& e = OutputPageData.staves[i];
        return QPoint(int((e.left + e.right) / 2 * z), int((e.top + e.bottom) / 2 * z));
    }

    QImage Drawn(ScannedWindowController* c)
    {
        c->scannedView()->repaint();
        return c->scannedView()->backingImage().copy();
    }

    void Mouse(ScannedWindowController* c, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons held)
    {
        QMouseEvent e(type, QPointF(at), c->scannedView()->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(c->scannedView(), &e);
    }

    ScratchFolder scratch;
    std::unique_ptr<PageData> saved;
    QImage page;
};

TEST_F(ScannedWindowWidgets, TheScannedWindowIsItsControllerWithTheMainWindowsScannedScrollers)
{
    Wimp_SwitchToWindow(ScannedWindow);
    RunQueuedEvents();
    auto* c = dynamic_cast<ScannedWindowController*>(system->Controller(ScannedWindow));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->view(), c->scannedView());
    EXPECT_EQ(c->verticalScroller(), main->scannedVerticalScroller());
    EXPECT_EQ(c->horizontalScroller(), main->scannedHorizontalScroller());
    EXPECT_TRUE(c->window()->isAncestorOf(main->scannedVerticalScroller()));
    EXPECT_FALSE(c->verticalScroller()->isHidden());
    EXPECT_EQ(c->scannedView()->size(), c->viewport()->size());
}

TEST_F(ScannedWindowWidgets, ATestPageShowsAtTheFittedZoomWithItsStavesLabelsAndHandles)
{
    TakeInTestPage("piano-300");
    ScannedWindowController* c = ShowPage();
    ASSERT_NE(c, nullptr);
    WindowBox box{};
    Wimp_GetWindowBox(ScannedWindow, &box);
    const int64_t w = box.right - box.left, h = box.bottom - box.top, W = page.width(), H = page.height();
    ASSERT_GT(w, 0);
    const int64_t fit = (h * 1024) / w > (H * 1024) / W ? (w * 100 - 2600) / W : (h * 100 - 2200) / H;
    EXPECT_EQ(ScannedViewState.ScannedZoomPercent, std::clamp<int64_t>(fit, 1, 999));
    EXPECT_EQ(OutputPageData.staffTableCount, 4);

    ScannedViewState.SelectedStave = 0;
    const QImage drawn = Drawn(c);
    const double z = ScannedViewState.ScannedZoomPercent / 100.0;
    const QColor stave = OverlayPainter::Colour(OverlayColour{50});
    const QColor selected = OverlayPainter::Colour(OverlayColour{51});
    for (int i = 0; i < 4; ++i) {
        const StaffEntry& e = OutputPageData.staves[i];
        // A quarter along: the middle of the selected stave carries its curve and bottom handles.
        const int x = int((3 * e.left + e.right) / 4 * z), top = int(e.top * z), bottom = int(e.bottom * z);
        const QColor colour = i == 0 ? selected : stave;
        EXPECT_TRUE(ColourNear(drawn, x, top, colour)) << "top line of stave " << i;
        EXPECT_TRUE(ColourNear(drawn, x, bottom, colour)) << "bottom line of stave " << i;
        // The "5-line staff" label under the left end: dark text in its halo.
        const int lx = int(e.left * z + 8), ly = int(e.bottom * z + 14);
        int dark = 0;
        for (int y = ly - 9; y <= ly + 1; ++y)
            for (int x2 = lx; x2 < lx + 60; ++x2)
                dark += qGray(drawn.pixel(x2, y)) < 80;
        EXPECT_GT(dark, 20) << "label of stave " << i;
    }
    // The selected stave's handles: black squares beside its ends and under its middle, none on
    // the others.
    const StaffEntry& first = OutputPageData.staves[0];
    const int mid = int((first.top + first.bottom) / 2 * z);
    EXPECT_TRUE(ColourNear(drawn, int(first.left * z) - 6, mid, Qt::black, 1));
    EXPECT_TRUE(ColourNear(drawn, int(first.right * z) + 5, mid, Qt::black, 1));
    const StaffEntry& second = OutputPageData.staves[1];
    EXPECT_FALSE(ColourNear(drawn, int(second.right * z) + 5, int((second.top + second.bottom) / 2 * z), Qt::black, 1));

    const QImage shot = c->window()->grab().toImage();
    shot.save(QStringLiteral("scanned-window.png"));   // beside the test run, to look at
    ExpectPictureMatches(shot, std::string(VT_FIXTURES_DIR) + "/desktop/scanned-window.png", 400);
}

TEST_F(ScannedWindowWidgets, ADragAnUndoAndARedoEachMatchTheDataFile)
{
    TakeInTestPage("piano-300");
    ScannedWindowController* c = ShowPage();
    ASSERT_NE(c, nullptr);
    const double z = ScannedViewState.ScannedZoomPercent / 100.0;
    const QPoint on = StaveMiddle(1);
    const int16_t before = OutputPageData.staves[1].top;
    // A press selects the stave, a second press on it drags it down 20 view pixels.
    Mouse(c, QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
    Mouse(c, QEvent::MouseButtonRelease, on, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(ScannedViewState.SelectedStave, 1);
    Mouse(c, QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
    for (int dy = 5; dy <= 20; dy += 5)
        Mouse(c, QEvent::MouseMove, on + QPoint(0, dy), Qt::NoButton, Qt::LeftButton);
    Mouse(c, QEvent::MouseButtonRelease, on + QPoint(0, 20), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(ScannedViewState.StaveDragType, -1);
    const int16_t moved = OutputPageData.staves[1].top;
    EXPECT_NEAR(moved - before, 20 / z, 2 / z);
    EXPECT_EQ(FileTops(), MemoryTops());

    // The Edit menu's Undo and Redo, as the menu asks whether they can be done.
    ASSERT_TRUE(MenuState().scannedCanUndo && MenuState().scannedCanUndo());
    MenuState().scannedKeyCommand(26);
    EXPECT_EQ(OutputPageData.staves[1].top, before);
    EXPECT_EQ(FileTops(), MemoryTops());
    ASSERT_TRUE(MenuState().scannedCanRedo());
    MenuState().scannedKeyCommand(25);
    EXPECT_EQ(OutputPageData.staves[1].top, moved);
    EXPECT_EQ(FileTops(), MemoryTops());
}

TEST_F(ScannedWindowWidgets, TheWheelAndTheScrollersMoveTheCoresOffsets)
{
    TakeInTestPage("piano-300");
    ScannedWindowController* c = ShowPage();
    ASSERT_NE(c, nullptr);
    ScannedViewState.ScannedZoomPercent = 100;
    RefreshScannedWindow(nullptr, nullptr);
    RunQueuedEvents();
    ASSERT_GT(ScannedScroll.verticalMax, 48);
    // One notch down: 16 pixels.
    QWheelEvent down(QPointF(10, 10), c->scannedView()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(c->scannedView(), &down);
    EXPECT_EQ(ScannedScroll.vertical, 16);
    // With Shift the vertical wheel scrolls sideways.
    QWheelEvent side(QPointF(10, 10), c->scannedView()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(c->scannedView(), &side);
    EXPECT_EQ(ScannedScroll.vertical, 16);
    EXPECT_EQ(ScannedScroll.horizontal, std::min(16, ScannedScroll.horizontalMax));

    QScrollBar* bar = c->verticalScroller();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(ScannedScroll.vertical, std::min(16 + bar->height(), ScannedScroll.verticalMax));
    EXPECT_EQ(bar->value(), ScannedScroll.vertical);
    bar->setSliderPosition(bar->maximum());
    bar->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_EQ(ScannedScroll.vertical, ScannedScroll.verticalMax);
}

TEST_F(ScannedWindowWidgets, ControlClickDoesNothing)
{
    TakeInTestPage("piano-300");
    ScannedWindowController* c = ShowPage();
    ASSERT_NE(c, nullptr);
    const QPointF on(StaveMiddle(1));
    QMouseEvent press(QEvent::MouseButtonPress, on, c->scannedView()->mapToGlobal(on), Qt::LeftButton,
                      Qt::LeftButton, Qt::MetaModifier);
    QCoreApplication::sendEvent(c->scannedView(), &press);
    EXPECT_EQ(ScannedViewState.SelectedStave, -1);
    EXPECT_FALSE(MouseTracker.pressed);
}

TEST_F(ScannedWindowWidgets, TheRightButtonOpensTheEditMenuAtThePointer)
{
    main->installMainMenu(BuildMainMenus(main.get()));
    TakeInTestPage("piano-300");
    ScannedWindowController* c = ShowPage();
    ASSERT_NE(c, nullptr);
    QMenu* edit = nullptr;
    for (QAction* a : main->menuBar()->actions())
        if (a->menu() && a->menu()->title() == QStringLiteral("Edit"))
            edit = a->menu();
    ASSERT_NE(edit, nullptr);
    Mouse(c, QEvent::MouseButtonPress, StaveMiddle(2), Qt::RightButton, Qt::RightButton);
    EXPECT_TRUE(edit->isVisible());
    EXPECT_FALSE(MouseTracker.pressed);
    edit->hide();
}

}  // namespace

namespace {

QAction* ToolbarAction(ScannedWindowController* c, const char* name)
{
    for (QAction* a : c->toolbar()->actions())
        if (a->objectName() == QLatin1String(name))
            return a;
    return nullptr;
}

} // namespace

// The window's toolbar stands on the main window while the window is shown; its page steps follow
// the page list and move through it, and its zooms set the window's zoom.
TEST_F(ScannedWindowWidgets, TheToolbarStepsThroughThePagesAndZooms)
{
    TakeInTestPage("piano-300");
    TakeInTestPage("piano-300");
    ScannedWindowController* c = ShowPage();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->toolbar(), nullptr);
    EXPECT_TRUE(c->toolbar()->isVisible());
    QAction* prev = ToolbarAction(c, "prevPageToolbarItem");
    QAction* next = ToolbarAction(c, "nextPageToolbarItem");
    QAction* zoom = ToolbarAction(c, "scannedZoom50");
    ASSERT_TRUE(prev && next && zoom);
    EXPECT_FALSE(prev->isEnabled());
    EXPECT_TRUE(next->isEnabled());

    next->trigger();
    RunQueuedEvents();
    EXPECT_EQ(PageStore.CurrentPageIndex, 1);
    EXPECT_TRUE(prev->isEnabled());
    EXPECT_FALSE(next->isEnabled());

    zoom->trigger();
    EXPECT_EQ(ScannedViewState.ScannedZoomPercent, 50);
    EXPECT_FALSE(ScannedViewState.ScannedZoomToFit);

    Wimp_DismissWindow(ScannedWindow);
    RunQueuedEvents();
    EXPECT_FALSE(c->toolbar()->isVisible());
}

// Closing the window tells that the pages are kept without saving, while its switch is on and
// outside a scanner preview; the notice's box writes the switch.
TEST_F(ScannedWindowWidgets, ClosingTellsThatScannedPagesAreSavedByThemselves)
{
    TakeInTestPage("piano-300");
    int notices = 0;
    InstallDialogHook(DialogId::Message, [&notices] {
        ++notices;
        return 1;
    });
    const bool savedSwitch = Global.showScannedPageWarning;
    struct Case {
        bool on, preview;
        int notices;
    };
    for (const Case& k : {Case{true, false, 1}, Case{false, false, 0}, Case{true, true, 0}}) {
        notices = 0;
        Global.showScannedPageWarning = k.on;
        ASSERT_NE(ShowPage(), nullptr);
        ScannedViewState.ScannedPreviewMode = k.preview;
        Wimp_DismissWindow(ScannedWindow);
        RunQueuedEvents();
        EXPECT_EQ(notices, k.notices) << k.on << k.preview;
        ScannedViewState.ScannedPreviewMode = false;
    }
    EXPECT_EQ(MessageDialogRememberFlag, &Global.showScannedPageWarning);
    EXPECT_EQ(MessageDialogText, u"Your scanned pages are automatically saved to disk.\n\n"
                                 u"To re-open or delete any of them, they can be found in the Scores Pane.");
    Global.showScannedPageWarning = savedSwitch;
    InstallDialogHook(DialogId::Message, nullptr);
}

// The knob proportions of the window's scrollers (nothing in the program sets them yet).
TEST_F(ScannedWindowWidgets, KnobProportionsSizeTheScrollersKnobs)
{
    TakeInTestPage("piano-300");
    ScannedWindowController* c = ShowPage();
    ASSERT_NE(c, nullptr);
    QScrollBar* bar = c->verticalScroller();
    ASSERT_NE(bar, nullptr);
    bar->setRange(0, 300);
    SetScannedKnobProportion(true, 0.25);
    EXPECT_EQ(bar->pageStep(), 100);   // 100 / (300 + 100)
    SetScannedKnobProportion(true, std::nan(""));
    EXPECT_EQ(bar->pageStep(), 100);
}

// The output pointer's staff rule reads the output view's staff rows as the page drawing laid
// them out: the nearest row within half a system gap, the current one kept while the pointer is
// inside its own top and bottom.
TEST_F(ScannedWindowWidgets, TheOutputPointersStaffRuleReadsTheDrawnStaffRows)
{
    const int32_t savedCount = StaffRowCount;
    StaffRowCount = 2;
    StaffRowTables.middle[0] = 100, StaffRowTables.middle[1] = 300;
    StaffRowTop[0] = 60, StaffRowBottom[0] = 170;
    StaffRowTop[1] = 280, StaffRowBottom[1] = 320;
    OutputPointerHooks.systemGap = [] { return int32_t(100); };
    struct Case {
        double y;
        int32_t current, staff;
    };
    for (const Case& c : {Case{110, -1, 0}, Case{290, -1, 1}, Case{200, -1, -1}, Case{115, 1, 0},
                          Case{160, 0, 0}, Case{175, 0, -1}})
        EXPECT_EQ(HoveredStaff(c.y, c.current), c.staff) << c.y << " " << c.current;
    HiddenStaffFlag[3] = 1;
    EXPECT_FALSE(OutputPointerHooks.staffShown(3));
    EXPECT_TRUE(OutputPointerHooks.staffShown(2));
    HiddenStaffFlag[3] = 0;
    StaffRowCount = savedCount;
}
