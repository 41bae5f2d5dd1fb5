// The view-pages window in the main window over a small library: both panes, the read-as band, a
// hovered entry's preview and a collapsed group; its scroll bars and clicks.
#include "DesktopTestSupport.h"

#include "app/MainWindowEvents.h"
#include "app/Settings.h"
#include "desktop/ViewPagesWindowController.h"
#include "pages/PageManagerLayout.h"
#include "pages/PageManagerModel.h"
#include "pages/PageManagerMouse.h"
#include "pages/PageStore.h"
#include "platform/DrawContext.h"
#include "platform/ReaderEvents.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

int32_t ShownPage = -1;

// A small printed page for the preview: white, with three systems of two five-line staves.
bool MakePreviewPage()
{
    const int w = 170, h = 220;
    PageManager.previewImageWidth = w;
    PageManager.previewImageHeight = h;
    PageManager.previewRgb.assign(std::size_t(w * h * 3), 255);
    PageManager.previewStaveY.clear();
    PageManager.previewStaveSystemStart.clear();
    for (int staff = 0; staff < 6; ++staff) {
        const int top = 30 + staff * 30 + (staff / 2) * 10;
        PageManager.previewStaveY.push_back(top);
        PageManager.previewStaveSystemStart.push_back(staff % 2 == 0);
        for (int line = 0; line < 5; ++line)
            for (int x = 15; x < w - 15; ++x)
                std::fill_n(&PageManager.previewRgb[std::size_t(((top + line * 4) * w + x) * 3)], 3, 0);
    }
    return true;
}

class ViewPagesWindow : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        ResetPageStore();
        ResetScorePages();
        ScorePageCount = 0;
        ResetPageManagerHooks();
        InstallPageManagerClicks();
        ShownPage = -1;
        PageManagerHooks().showScannedPage = [](int32_t entry) { ShownPage = entry; };
        PageManagerHooks().loadPreview = [](int32_t) { return MakePreviewPage(); };
        const char16_t* names[6] = {u"Scan of page 1", u"Scan of page 2", u"Scan of page 3",
                                    u"Sonata p1",      u"Sonata p2",      u"Etude p1"};
        for (int i = 0; i < 6; ++i) {
            CPageRecord& r = PageStore.records[i];
            r = CPageRecord{};
            r.pageId = uint16_t(i + 1);
            r.pageKey = 200 + i;
            std::copy_n(names[i], std::char_traits<char16_t>::length(names[i]), r.pageName);
            const std::u16string path = i < 3 ? u"" : i < 5 ? u"/scores/Sonata.opt" : u"/scores/Etude.opt";
            std::copy(path.begin(), path.end(), r.scorePath);
            r.readState = i < 3 ? 0 : 3;
            r.scorePageNumber = int16_t(i < 3 ? 0 : i == 4 ? 2 : 1);
        }
        PageStore.PageCount = 6;
        PageStore.records[1].flags |= kPageSelectedForReading;
        // The sonata is the output score; the etude's file is elsewhere, so its group starts closed.
        ScorePageTable[0].key = 203;
        ScorePageTable[1].key = 204;
        ScorePageCount = 2;
        SortPageEntries(true, -1);
        main->resize(1100, 760);
        QCoreApplication::processEvents();
        controller = ViewPagesWindowController::Current();
    }
    void TearDown() override
    {
        ScorePageCount = 0;
        ResetScorePages();
        ResetPageStore();
        ResetPageManagerHooks();
        CoreWindowClients().ViewPagesWindowClick = nullptr;
        PageManager.hoveredEntry = -1;
        // The pointer leaves the rows with the hover: Qt drops a move to the point where it last
        // saw the pointer, so a later test's first move onto the same row would reach no pane.
        if (controller)
            QTest::mouseMove(controller->scansAudioView(), QPoint(-500, -500));
        DesktopTest::TearDown();
    }
    static QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

    ViewPagesWindowController* controller = nullptr;
};

TEST_F(ViewPagesWindow, ShowsBothPanesTheBandAPreviewAndACollapsedGroup)
{
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(main->viewPagesView()->isAncestorOf(controller));
    // Sorted: the three unread pages, then the etude (collapsed), then the sonata's two pages.
    EXPECT_EQ(std::u16string(GetEntryName(3)), u"Etude p1");
    EXPECT_TRUE(GetEntryFlags(3) & kPageCollapsed);
    EXPECT_FALSE(GetEntryFlags(4) & kPageCollapsed);
    ViewPagesPaneView* pages = controller->scansAudioView();
    ViewPagesPaneView* scores = controller->scoresView();
    EXPECT_GT(pages->height(), 100);
    EXPECT_GT(scores->height(), 100);
    EXPECT_LT(pages->geometry().translated(pages->parentWidget()->pos()).bottom(),
              scores->parentWidget()->geometry().top() + 1);

    // The pointer over the second unread row opens its preview below it.
    const IntRect row = GetEntryRect(1, false);
    QTest::mouseMove(pages, QPoint(30, row.top + 8 + 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(PageManager.hoveredEntry, 1);
    EXPECT_TRUE(IsPreviewShown(1));

    const QImage pane = pages->grab().toImage();
    EXPECT_EQ(At(pane, pane.width() - 30, 10), QColor(200, 200, 216));   // the section header
    EXPECT_EQ(At(pane, 40, 50), QColor(255, 255, 255));   // the read-as band
    const IntRect preview = GetEntryRect(1, true);
    const QColor ground = At(pane, (preview.left + preview.right) / 2, preview.top + 1);
    EXPECT_NEAR(ground.red(), 255, 2);
    EXPECT_NEAR(ground.green(), 244, 2);
    EXPECT_NEAR(ground.blue(), 238, 2);

    const QImage scoresImage = scores->grab().toImage();
    EXPECT_EQ(At(scoresImage, scoresImage.width() - 30, 10), QColor(200, 200, 216));
    // The sonata's group header stands above its first row; the etude's header shows a plus sign.
    const IntRect first = GetEntryRect(4, false);
    EXPECT_EQ(At(scoresImage, 60, first.top - 9), QColor(216, 224, 248));
    const IntRect etude = GetEntryRect(3, false);
    EXPECT_EQ(etude.top, etude.bottom);
    EXPECT_EQ(At(scoresImage, 12, etude.top - 8), QColor(0, 0, 64));   // the plus sign's stroke

    // The window as the user sees it, written beside the test for comparison with the committed
    // reference picture (tests/fixtures/desktop/view-pages-window.png).
    const QImage whole = controller->grab().toImage();
    const std::filesystem::path out = std::filesystem::current_path() / "view-pages-window.png";
    EXPECT_TRUE(whole.save(QString::fromStdString(out.string())));
}

TEST_F(ViewPagesWindow, ClickingAScanThumbnailShowsThePage)
{
    ASSERT_NE(controller, nullptr);
    ViewPagesPaneView* pages = controller->scansAudioView();
    const IntRect row = GetEntryRect(0, false);
    QTest::mouseMove(pages, QPoint(30, row.top + 8 + 2));
    QCoreApplication::processEvents();
    pages->repaint();
    const PageBox thumb = PageManager.scanThumbBox;
    ASSERT_GT(thumb.bottom, thumb.top);
    const QPoint inside((thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2 + 2);
    QTest::mouseMove(pages, inside);
    QCoreApplication::processEvents();
    EXPECT_EQ(PageManager.hoveredPart, int(PartScanThumb));
    QTest::mouseClick(pages, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(ShownPage, 0);
}

TEST_F(ViewPagesWindow, PageStepsMoveByThePaneLessItsHeaders)
{
    ASSERT_NE(controller, nullptr);
    for (int i = 0; i < 60; ++i) {
        CPageRecord& r = PageStore.records[PageStore.PageCount++];
        r = PageStore.records[0];
        r.pageId = uint16_t(100 + i);
    }
    SortPageEntries(false, -1);
    LayoutPageManager();
    ASSERT_GT(PageManager.scrollExtent[0], 0);
    const int page = controller->scansAudioView()->height() - 60;
    controller->scrollerAction(0, QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(PageManager.scrollOffset[0], page);
    controller->scrollerAction(0, QAbstractSlider::SliderPageStepSub);
    controller->scrollerAction(0, QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(PageManager.scrollOffset[0], 0);
    ClearWindowInternalError();
    controller->scrollerAction(0, QAbstractSlider::SliderSingleStepAdd);
    EXPECT_STREQ(LastWindowInternalError(), "Unhandled scroller part");
    EXPECT_EQ(PageManager.scrollOffset[0], 0);
    const int scoresPage = controller->scoresView()->height() - 25;
    PageManager.scrollExtent[1] = 10000;
    controller->scrollerAction(1, QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(PageManager.scrollOffset[1], scoresPage);
}

TEST_F(ViewPagesWindow, AWheelOverAnEmptyPaneChangesNothing)
{
    ASSERT_NE(controller, nullptr);
    PageStore.PageCount = 0;
    LayoutPageManager();
    QWheelEvent wheel(QPointF(20, 80), controller->mapToGlobal(QPointF(20, 80)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(controller->scansAudioView(), &wheel);
    EXPECT_EQ(PageManager.scrollOffset[0], 0);
}

// The panes laid out anew without a move of the splitter's handle (as when the window first shows):
// the page manager still knows the pages pane's height. Dragging an unread page up onto the first
// row moves it there; the pane, whose rows all fit, does not scroll away from them on the way.
TEST_F(ViewPagesWindow, DraggingAnUnreadPageUpMovesItWithoutScrollingThePane)
{
    ASSERT_NE(controller, nullptr);
    ViewPagesPaneView* pages = controller->scansAudioView();
    const int before = pages->height();
    controller->splitView()->setSizes({before / 2, controller->height() - before / 2});
    QCoreApplication::processEvents();
    ASSERT_NE(pages->height(), before);
    EXPECT_EQ(PageManager.pagesPaneHeight, pages->height());
    const IntRect from = GetEntryRect(2, false), to = GetEntryRect(0, false);
    const QPoint start(30, from.top + 8 + 2), end(30, to.top + 8 + 2);
    QTest::mouseMove(pages, start);
    QCoreApplication::processEvents();
    ASSERT_EQ(PageManager.hoveredEntry, 2);
    QTest::mousePress(pages, Qt::LeftButton, Qt::NoModifier, start);
    for (int y = start.y() - 4; y >= end.y(); y -= 4)
        QTest::mouseMove(pages, QPoint(30, y));
    QTest::mouseRelease(pages, Qt::LeftButton, Qt::NoModifier, end);
    EXPECT_EQ(std::u16string(GetEntryName(0)), u"Scan of page 3");
    EXPECT_EQ(std::u16string(GetEntryName(1)), u"Scan of page 1");
    EXPECT_EQ(std::u16string(GetEntryName(2)), u"Scan of page 2");
    EXPECT_EQ(PageManager.scrollOffset[0], 0);
}

// The reading task reports its progress by asking for a redraw of the page list's handle: the pane
// with the page being read must repaint, or its progress bar stands still until the pointer moves.
TEST_F(ViewPagesWindow, ARedrawAskedOfThePageListRepaintsItsPanes)
{
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(IsRealWindowHandle(::ViewPagesWindow));
    EXPECT_TRUE(RepaintsAfter(controller->scansAudioView(), [] { PostReaderEvent(kReaderProgress); }));
    EXPECT_TRUE(RepaintsAfter(controller->scansAudioView(), [] { QueueWindowRedraw(::ViewPagesWindow); }));
}

TEST_F(ViewPagesWindow, TheSidebarClosesThePaneToItsStrip)
{
    ASSERT_NE(controller, nullptr);
    MainWindowCalls().toggleViewPagesPane = [this] { main->toggleViewPagesPane(); };
    const std::int32_t saved = Global.viewPagesPaneSizeX;
    Global.viewPagesPaneSizeX = 320;
    ToggleSidebar();
    QCoreApplication::processEvents();
    EXPECT_EQ(PageManager.width, 4);
    EXPECT_EQ(controller->width(), 4);
    ToggleSidebar();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->width(), 260);
    ResetMainWindowCalls();
    Global.viewPagesPaneSizeX = saved;
    main->toggleViewPagesPane();
}

} // namespace

namespace {

// What the page manager draws into a blank picture of the pane's size.
QImage DrawnPanes(int width, int height, int panes)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(1, 2, 3));
    QPainter painter(&image);
    DrawContext* context = DrawContext_Create(&painter);
    DrawContext* saved = CurrentDrawContext;
    CurrentDrawContext = context;
    DrawPageManager(IntRect{0, 0, height, width}, panes);
    CurrentDrawContext = saved;
    DrawContext_Destroy(context);
    return image;
}

int Untouched(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == QColor(1, 2, 3);
    return n;
}

TEST_F(ViewPagesWindow, ClosedToFourPixelsTheScoresPaneIsNotDrawn)
{
    const int32_t width = PageManager.width;
    PageManager.width = 4;
    EXPECT_EQ(Untouched(DrawnPanes(4, 200, 2)), 4 * 200 - 200);   // only the right-edge line
    EXPECT_EQ(Untouched(DrawnPanes(4, 200, 1)), 0);               // the pages pane's ground
    PageManager.width = width;
    EXPECT_EQ(Untouched(DrawnPanes(width, 200, 2)), 0);
}

TEST_F(ViewPagesWindow, APageWhoseScanCannotBeLoadedShowsNoOldPreview)
{
    ASSERT_NE(controller, nullptr);
    ViewPagesPaneView* pages = controller->scansAudioView();
    QTest::mouseMove(pages, QPoint(30, GetEntryRect(0, false).top + 10));
    QCoreApplication::processEvents();
    EXPECT_FALSE(PageManager.previewRgb.empty());
    PageManagerHooks().loadPreview = [](int32_t) { return false; };
    QTest::mouseMove(pages, QPoint(30, GetEntryRect(2, false).top + 10 + PageManager.previewHeight));
    QTest::mouseMove(pages, QPoint(30, GetEntryRect(2, false).top + 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(PageManager.hoveredEntry, 2);
    EXPECT_TRUE(PageManager.previewRgb.empty());
}

// The hovered entry's preview lives as long as the pointer is over that entry or its preview: a move
// anywhere else over the page list takes it away. Leaving the page list altogether (over the work
// window, or onto a pane's scroll bar) keeps the last hovered entry's highlight and preview until
// the pointer comes back.
TEST_F(ViewPagesWindow, ThePreviewGoesWhenThePointerLeavesItsEntryOverThePageList)
{
    ASSERT_NE(controller, nullptr);
    ViewPagesPaneView* pages = controller->scansAudioView();
    ViewPagesPaneView* scores = controller->scoresView();
    const IntRect row = GetEntryRect(1, false);
    const QPoint onRow(30, row.top + 8 + 2);
    const IntRect preview = GetEntryRect(1, true);
    const int previewMiddleY = (preview.top + preview.bottom) / 2 + 2;
    const QPoint overGround((preview.left + preview.right) / 2, preview.top + 1);
    const struct {
        const char* name;
        QWidget* to;
        QPoint at;
        bool kept;
    } cases[] = {
        {"beside the preview in the pane", pages, QPoint(8, previewMiddleY), false},
        {"onto the preview", pages, QPoint((preview.left + preview.right) / 2, previewMiddleY), true},
        {"up into the read-as band", pages, QPoint(30, 40), false},
        {"into the scores pane", scores, QPoint(30, 60), false},
        {"out of the page list over the work window", main.get(), QPoint(main->width() - 60, main->height() / 2),
         true},
        {"onto the pane's scroll bar", controller->scansScroller(),
         QPoint(controller->scansScroller()->width() / 2, controller->scansScroller()->height() / 2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseMove(pages, onRow);
        QCoreApplication::processEvents();
        ASSERT_EQ(PageManager.hoveredEntry, 1);
        ASSERT_TRUE(IsPreviewShown(1));
        QTest::mouseMove(c.to, c.at);
        QCoreApplication::processEvents();
        EXPECT_EQ(PageManager.hoveredEntry == 1, c.kept);
        EXPECT_EQ(IsPreviewShown(1), c.kept);
        // The preview's ground, shaded as the rows are, where the next row stands without it.
        const QColor ground = pages->grab().toImage().pixelColor(overGround);
        const bool previewGround = std::abs(ground.red() - 255) <= 2 && std::abs(ground.green() - 244) <= 2 &&
                                   std::abs(ground.blue() - 238) <= 2;
        EXPECT_EQ(previewGround, c.kept)
            << "the pane shows (" << ground.red() << ", " << ground.green() << ", " << ground.blue() << ")";
    }
}

} // namespace
