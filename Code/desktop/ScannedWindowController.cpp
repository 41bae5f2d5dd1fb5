/*
 * Shows the scanned page in a window and gives the platform-neutral page code its way to Qt. The
 * install function at the end registers the window factories and fills the hook tables. From then
 * on, view and scroll bar events go into the core, and the core calls back through the hooks to
 * set the cursor, draw the page sprite or move a bar. Those callbacks carry no object, so they
 * find their window through one shared pointer to the current controller. Scrolling moves no
 * widget: the core holds the offsets, and painting subtracts them from the page origin. A second
 * group of hooks lets a hover over the output page drive the detail, keypad and image windows.
 */
#include "desktop/ScannedWindowController.h"

#include "app/AdviceMessages.h"
#include "app/AppDocuments.h"
#include "app/MenuCommands.h"
#include "app/Settings.h"
#include "app/ToolbarActions.h"
#include "desktop/FileDropEvents.h"
#include "desktop/KeyTable.h"
#include "desktop/OutputWindowController.h"
#include "desktop/OverlayPainter.h"
#include "desktop/ScrollerPair.h"
#include "desktop/ToolbarItems.h"
#include "editor/PageCommands.h"
#include "editor/OutputView.h"
#include "pages/OutputHousekeeping.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "pages/OutputPointer.h"
#include "pages/PageStore.h"
#include "pages/ScannedKeys.h"
#include "pages/ScannedWindow.h"
#include "pages/StandIns.h"
#include "pages/StaveOverlay.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"
#include "platform/FloatingWindows.h"
#include "platform/Keys.h"
#include "platform/MouseClicks.h"
#include "platform/ScrollZoom.h"
#include "platform/Sprite.h"
#include "platform/WindowClients.h"
#include "platform/WindowLayer.h"
#include "render/ScoreView.h"
#include "score/OutputWindowState.h"
#include "score/PageMargins.h"
#include "render/ScoreCoordinates.h"
#include "render/ScoreZoom.h"
#include "render/StaffWalk.h"
#include "render/WindowDrawing.h"
#include "score/ScorePages.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QToolBar>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The controller that the free functions and hooks act on. It is null until a controller is built,
// and set again by setHandle and by each scroll bar action, so with several controllers the one
// last used answers.
ScannedWindowController* Current = nullptr;

// Looks the bar up at each call, so a hook that runs without a controller gets null here instead
// of a stale pointer.
QScrollBar* Scroller(bool vertical)
{
    return !Current ? nullptr : vertical ? Current->verticalScroller() : Current->horizontalScroller();
}

// The scroller shows the offset the core has just set (the bar counts in pixels up to the extent).
void SetScrollerFraction(bool vertical, double fraction) { ShowScrollerFraction(Scroller(vertical), fraction); }

// Maps the core's pointer shapes to Qt's. The two falling forms share one diagonal cursor, and a
// value outside the list keeps the arrow set before the switch.
void SetViewCursor(ScannedCursor shape)
{
    if (!Current || !Current->scannedView())
        return;
    Qt::CursorShape q = Qt::ArrowCursor;
    switch (shape) {
    case ScannedCursor::Arrow: q = Qt::ArrowCursor; break;
    case ScannedCursor::Diagonal:
    case ScannedCursor::CornerFall: q = Qt::SizeFDiagCursor; break;
    case ScannedCursor::CornerRise: q = Qt::SizeBDiagCursor; break;
    case ScannedCursor::UpDown: q = Qt::SizeVerCursor; break;
    case ScannedCursor::LeftRight: q = Qt::SizeHorCursor; break;
    case ScannedCursor::Cross: q = Qt::CrossCursor; break;
    }
    Current->scannedView()->setCursor(q);
}

// The page image of the window: the working image's 1-bit or grey sprite, scaled to the zoom with
// its top-left corner at (x, y).
void DrawPageSprite(OverlayCanvas* canvas, int32_t x, int32_t y, int32_t zoom)
{
    // A canvas of another kind gives null from the cast and nothing is drawn, since the QPainter
    // can only be had from an OverlayPainter.
    auto* painter = dynamic_cast<OverlayPainter*>(canvas);
    SpriteArea* area = CurrentPageImage.load();
    if (!painter || !area || zoom <= 0)
        return;
    const SpriteHeader& s = area->sprite;
    const int w = OutputPageData.imageWidth, h = OutputPageData.imageHeight;
    // The header stores the row width in words less one: widthWords = 31 means 32 words, thus 128
    // bytes, or 1024 pixels at one bit each.
    const int rowBytes = (s.widthWords + 1) * 4;
    // heightRows is stored less one too. The sprite must hold at least the h rows wanted, because
    // QImage reads the sprite's memory in place and would run past its end.
    if (w <= 0 || h <= 0 || s.heightRows + 1 < h)
        return;
    QImage image;
    if (s.mode == SpriteMode1Bit || s.mode == SpriteMode1BitAlt) {
        // A row may be wider than the image because of its padding to whole words, so only a
        // shorter one is refused. The product is taken in 64 bits so that eight times the row
        // length cannot overflow.
        if (int64_t(rowBytes) * 8 < w)
            return;
        // The image wraps the sprite's bits without copying them, so the sprite area must stay
        // alive and in place until drawImage below has returned. The lowest bit of each byte is
        // the leftmost pixel.
        image = QImage(SpriteImage(area), w, h, rowBytes, QImage::Format_MonoLSB);
        // A clear bit is paper and a set bit is ink.
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    } else if (s.mode == SpriteMode8Bit || s.mode == SpriteMode8BitAlt) {
        if (rowBytes < w)
            return;
        image = QImage(SpriteImage(area), w, h, rowBytes, QImage::Format_Grayscale8);
    } else {
        return;
    }
    QPainter* p = painter->painter();
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The zoom is a percentage: a page 2400 pixels wide at zoom 50 fills 1200. The target is a
    // QRectF, so odd sizes are not rounded to whole pixels first.
    p->drawImage(QRectF(x, y, double(w) * zoom / 100, double(h) * zoom / 100), image);
    p->restore();
}

// The context menu is the main menu's Edit menu, opened at the pointer without waiting for it.
void ShowEditMenuAt(int32_t x, int32_t y)
{
    if (!Current || !Current->mainWindow() || !Current->scannedView())
        return;
    // The menu is found by its exact title, so the title in the menu bar and this literal must
    // stay the same. Without a match nothing opens.
    for (QAction* action : Current->mainWindow()->menuBar()->actions())
        if (QMenu* menu = action->menu(); menu && menu->title() == QStringLiteral("Edit")) {
            menu->popup(Current->scannedView()->mapToGlobal(QPoint(x, y)));
            return;
        }
}

// Reads the handle variables at each call, so the hooks see a window that was created or closed
// after they were installed. A value outside the list gives 0.
window_handle SideWindowHandle(OutputSideWindow w)
{
    switch (w) {
    case OutputSideWindow::Detail: return DetailWindow;
    case OutputSideWindow::Keypad: return KeypadWindow;
    case OutputSideWindow::RhythmError: return RhythmErrorWindow;
    case OutputSideWindow::OutputImage: return OutputImageWindow;
    }
    return 0;
}

// "Attach the scanned staff panel": the detail window keeps its x and is moved so that its bottom
// edge lies 136 pixels below the hovered staff as the output view shows it (the view's top on the
// screen, its header band, the page y at the zoom, less the scroll), within the screen. The move
// records its anchor, as a move by the user does; the output image strip comes forward with it.
void MoveDetailWindowToStaff(double pageY)
{
    const OutputWindowController* output = OutputWindowController::current();
    if (!IsRealWindowHandle(DetailWindow) || !output || !output->outputView())
        return;
    WindowBox detail;
    Wimp_GetWindowBox(DetailWindow, &detail);
    const double viewTop = output->outputView()->mapToGlobal(QPoint(0, 0)).y();
    // With the view's top at 100, a header of 20, a zoom factor of 1.5, a staff at page y 200 and
    // OutputScrollY at 51, the staff lies at 100 + 20 + 300 - 50 = 370 on the screen.
    const double staffOnScreen =
        viewTop + GetScoreViewHeaderOffset() + GetCurrentZoom() * pageY - (OutputScrollY - 1);
    WindowBox screen;
    Wimp_GetContentBox(0, &screen, OutputWindow);
    const int32_t height = detail.Height();
    // For a staff at 500 and a window 300 high the top becomes 336, which puts the bottom edge at
    // 636. The upper bound is never let below screen.top: for a window taller than the screen,
    // std::clamp would otherwise get its limits in the wrong order, which is undefined. Such a
    // window is aligned with the top of the screen.
    const int32_t top = std::clamp<int32_t>(static_cast<int32_t>(std::lround(staffOnScreen - 4 + 140 - height)),
                                            screen.top, std::max(screen.top, screen.bottom - height));
    // A window already in place is not moved, so hovering along the same staff causes no repeated
    // placement.
    if (top != detail.top)
        PlaceWindow(DetailWindow, 3, detail.left, top, 0, 0, 14);
    if (IsRealWindowHandle(OutputImageWindow) && WindowIsVisible(OutputImageWindow))
        OrderWindowFront(OutputImageWindow);
}

void InstallOutputPointerHooks()
{
    // Fills the table through which the output page's hover code reads the view's state and acts
    // on the side windows. The lambdas capture nothing and read the globals when called, so they
    // can be installed before any window or page exists.
    OutputPointerServices& o = OutputPointerHooks;
    o.busy = [] { return MouseTracker.pressed || OutputViewState.performanceView; };
    // The coordinates are written in either case; they count only when the result is true, which
    // needs both the pointer and its last recorded event to belong to the output window.
    o.pointer = [](int32_t* x, int32_t* y) {
        *x = LastPointerEventPosition.h;
        *y = LastPointerEventPosition.v;
        return PointerWindow == OutputWindow && LastPointerEventWindow == OutputWindow;
    };
    // The origin is synchronised first because the conversions that follow work from it. The y is
    // negated on the way in, as the view counts down and the conversion takes it counting up.
    o.viewToPage = [](int32_t x, int32_t y, double* px, double* py) {
        SyncViewOrigin();
        *px = ViewToPageX(x);
        *py = ViewToPageY(-y);
    };
    o.viewToPageLength = ViewToPageLength;
    o.systemGap = GetSystemGap;
    o.imageScale = [](double* x, double* y) {
        *x = OutputViewState.imageScaleX;
        *y = OutputViewState.imageScaleY;
    };
    o.windowShown = [](OutputSideWindow w) { return WindowIsVisible(SideWindowHandle(w)); };
    // A window without a real handle is passed over, so the caller need not know which side
    // windows exist.
    o.showWindow = [](OutputSideWindow w, bool show) {
        const window_handle h = SideWindowHandle(w);
        if (!IsRealWindowHandle(h))
            return;
        if (show)
            OrderWindowFront(h);
        else
            OrderWindowOut(h);
    };
    // The output image window has no setting of its own here and reports false.
    o.settingOn = [](OutputSideWindow w) {
        switch (w) {
        case OutputSideWindow::Detail: return FloatingSettings.viewFullDetail;
        case OutputSideWindow::RhythmError: return FloatingSettings.viewRhythmErrors;
        case OutputSideWindow::Keypad: return FloatingSettings.viewPalette;
        default: return false;
        }
    };
    o.appActive = [] { return ApplicationActive != 0; };
    o.redraw = [](OutputSideWindow w) { QueueWindowRedraw(SideWindowHandle(w)); };
    // The output view's staff rows as the last drawing of its page laid them out.
    o.staffShown = [](int32_t staff) {
        // A staff number outside the flag table counts as shown, which also keeps the lookup
        // within its bounds.
        return staff < 0 || staff >= StaffRowTableSize || !HiddenStaffFlag[staff];
    };
    // Clamped to the table size, so a caller that walks rows from 0 up to this count stays inside
    // the row tables.
    o.staffCount = [] { return std::clamp<int32_t>(StaffRowCount, 0, StaffRowTableSize); };
    o.staffY = [](int32_t row) { return double(StaffRowTables.middle[row]); };
    // A row at or beyond the capacity gets the span 0 to -1. Its bottom lies above its top, so no
    // y value falls within it.
    o.staffSpan = [](int32_t row, double* top, double* bottom) {
        *top = row < StaffRowCapacity ? StaffRowTop[row] : 0;
        *bottom = row < StaffRowCapacity ? StaffRowBottom[row] : -1;
    };
    o.redrawStaffRow = ScrollStaffRowIntoView;
    // The order matters: the page is loaded, the picked item is dropped because its index belonged
    // to the old data, the layout is rebuilt, and only then is the result saved and the metrics
    // computed from it.
    o.reloadOutputPage = [] {
        LoadPageData(false, false, nullptr);
        PickedItemIndex = -1;
        RelayoutPage();
        // Into the working copy, which the next load reads first: saved elsewhere, every reload
        // would start from the unshifted page again while the streams' staff records and page
        // texts kept each earlier shift, moving the staves off their clefs a little more each time.
        SavePageData(false, true, nullptr);
        if (ZoomClients.computeOutputPageMetrics)
            ZoomClients.computeOutputPageMetrics(false, false);
    };
    // The page store counts score pages from 0, the output view from 1: the key of the next page
    // linked the view to the next page's scan, and a relayout then loaded that page's data.
    o.followHoveredStaff = [] { return General.moveOutputScan; };
    o.moveDetailToStaff = MoveDetailWindowToStaff;
    // On the first page CurrentScorePage is 1 and the store is asked for page 0. The result is -1
    // when the store's functions are not installed or there are no pages.
    o.outputPageKey = [] {
        const PageStoreServices& p = PageStoreHooks;
        return p.scorePageKey && p.scorePageCount && p.scorePageCount() > 0 ? p.scorePageKey(CurrentScorePage - 1)
                                                                            : -1;
    };
}

}  // namespace

// Paints the grey surround first, then the page over it. The origin is the negated scroll offset,
// so a vertical scroll of 40 puts the page's top at -40.
void PaintScannedPage(QPainter* painter, const QRect& clip)
{
    painter->fillRect(clip, QColor(0xB8, 0xB8, 0xB8));
    OverlayPainter canvas(painter);
    // The box has exclusive right and bottom edges, while QRect's are inclusive: a clip from 10
    // that is 100 wide has right() = 109 and gives 110.
    const int32_t box[4] = {clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1};
    DrawScannedPage(&canvas, -ScannedScroll.horizontal, -ScannedScroll.vertical, box);
}

// ---- The view ----------------------------------------------------------------------------------

ScannedView::ScannedView(QWidget* viewport) : DocumentView(viewport)
{
    setObjectName(QStringLiteral("scannedView"));
    setDragIcon(3);
    setRedrawHandler([](QImage& image, const QRect& rect) {
        QPainter painter(&image);
        painter.setClipRect(rect);
        PaintScannedPage(&painter, rect);
    });
    setKeyHandler([](std::uint32_t keyWord) { ScannedWindowKeyCommand(static_cast<int32_t>(TranslateKeyPress(keyWord))); });
}

// The base class may size the view to the document, so the view is fitted back to the viewport
// afterwards. It stays as large as the visible part, because the offset is applied when painting.
void ScannedView::setDocumentMinimumSize(QSize size)
{
    DocumentView::setDocumentMinimumSize(size);
    fitToViewport();
}

void ScannedView::fitToViewport()
{
    if (const QWidget* viewport = parentWidget())
        setGeometry(0, 0, viewport->width(), viewport->height());
}

// Turns a Qt press into the core's click block. Both the single and the double press come through
// here, and buttons other than left and right are dropped after the modifier state has been
// stored.
void ScannedView::press(QMouseEvent* event, bool isDouble)
{
    const Qt::KeyboardModifiers m = event->modifiers();
    // Control-click is no context click here: the right button is.
    if (m & Qt::MetaModifier)
        return;
    StoreModifierKeys(m);
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    const QPoint p = event->position().toPoint();
    // Only the first left press starts tracking; the second press of a double click goes straight
    // to the dispatch below.
    if (event->button() == Qt::LeftButton && !isDouble)
        TrackMouseDown(windowHandle(), static_cast<std::int16_t>(p.x()), static_cast<std::int16_t>(p.y()),
                       kPressCodeSingle);
    MouseClickBlock click;
    click.mouse.x = p.x();
    // The click block counts y upwards from the view's top, so a press at (30, 50) is sent as (30,
    // -50).
    click.mouse.y = -p.y();
    click.mouse.buttons = ClickButtonCode(event->button(), m, isDouble);
    click.mouse.window = windowHandle();
    click.mouse.icon = -1;
    // When the dispatch returns true the pressed flag is cleared. Left set, it would make the busy
    // hook of the output pointer go on reporting a held button.
    if (dispatchMouseClick(&click, 0))
        MouseTracker.pressed = false;
}

void ScannedView::mousePressEvent(QMouseEvent* event) { press(event, false); }
void ScannedView::mouseDoubleClickEvent(QMouseEvent* event) { press(event, true); }

// The pointer position and the modifiers are stored before the base class runs, so whatever it
// calls already sees the new values.
void ScannedView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    ScannedViewState.pointerX = p.x();
    ScannedViewState.pointerY = p.y();
    StoreModifierKeys(event->modifiers());
    DocumentView::mouseMoveEvent(event);
}

void ScannedView::enterEvent(QEnterEvent* event)
{
    DocumentView::enterEvent(event);
    StartScannedCursorTracking();
}

void ScannedView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Clearing the pointer's window goes with stopping the tracking that enterEvent started; the
    // two events must stay paired.
    PointerWindow = 0;
    StopScannedCursorTracking();
}

void ScannedView::wheelEvent(QWheelEvent* event)
{
    // A notch of the wheel is one line.
    const QPoint a = event->angleDelta();
    // Qt gives 120 units for a notch, so a fine wheel or touchpad that sends 60 scrolls half a
    // line. The fractions are passed on unrounded.
    ScannedWheel(a.x() / 120.0, a.y() / 120.0, event->modifiers() & Qt::ShiftModifier);
    event->accept();
}

// ---- The controller ----------------------------------------------------------------------------

ScannedWindowController::ScannedWindowController(QWidget* parent)
    : WindowController(DocumentWindowKind::Scanned, new QWidget(parent), nullptr)
{
    QWidget* w = window();
    w->setObjectName(QStringLiteral("window"));
    viewport_ = new QWidget(w);
    viewport_->setObjectName(QStringLiteral("scannedViewport"));
    viewport_->setMinimumSize(1, 1);
    view_ = new ScannedView(viewport_);
    setView(view_);
    // Null when the parent is no main window. The toolbar then becomes a child of this window, and
    // the steps that need the main window are skipped.
    main_ = dynamic_cast<MainWindow*>(parent);
    PlaceViewAndScrollers(this, w, viewport_, main_, false, [this](bool vertical, int a) { scrollerAction(vertical, a); });

    toolbar_ = new QToolBar(QStringLiteral("Scanned Page"));
    toolbar_->setObjectName(QStringLiteral("scannedToolbar"));
    toolbar_->setMovable(false);
    AddScannedToolbarItems(toolbar_);
    if (main_)
        main_->addToolBar(toolbar_);
    else
        toolbar_->setParent(w);
    // Starts hidden; the Show and Hide events of the window switch it from here on.
    toolbar_->hide();

    // The first callback fits the view before it sets the scroll, so the scroll is worked out with
    // the view at its new size. The handle is tested because the window exists before setHandle
    // gives it one.
    filter_ = new WindowEventRelay(
        w, viewport_,
        [this] {
            if (view_)
                view_->fitToViewport();
            if (IsRealWindowHandle(handle()))
                Wimp_SetScroll(handle());
        },
        [this](QEvent* event) { return filterWindowEvent(event); });
    w->setAcceptDrops(true);
    Current = this;
}

ScannedWindowController::~ScannedWindowController()
{
    // A newer controller may have taken over already, and its pointer must survive the end of this
    // one.
    if (Current == this)
        Current = nullptr;
    delete filter_.data();
    delete toolbar_.data();
}

ScannedWindowController* ScannedWindowController::current() { return Current; }

void ScannedWindowController::setHandle(window_handle handle)
{
    WindowController::setHandle(handle);
    Current = this;
}

void ScannedWindowController::windowDidBecomeKey()
{
    if (main_) {
        main_->showScrollbarsForWindowController(this);
        main_->activateWindow();
    }
}

// Hands a bar movement to the core as a part, the visible length in pixels and a fraction, then
// puts the bar where the core's offset says. A slider at 250 of 1000 gives 0.25, and a bar without
// range gives 0.
void ScannedWindowController::scrollerAction(bool vertical, int action)
{
    const int part = ScrollerHitPart(action);
    QScrollBar* bar = vertical ? verticalScroller() : horizontalScroller();
    if (!bar)
        return;
    // Must come before the core call: the core moves the bars through a hook that finds them by
    // way of Current.
    Current = this;
    const int visible = vertical ? bar->height() : bar->width();
    const double fraction = bar->maximum() > 0 ? double(bar->sliderPosition()) / bar->maximum() : 0.0;
    ScannedScrollerAction(vertical, part, visible, fraction);
    // The bar shows the core's offset, not Qt's own step.
    const int offset = vertical ? ScannedScroll.vertical : ScannedScroll.horizontal;
    const int extent = vertical ? ScannedScroll.verticalMax : ScannedScroll.horizontalMax;
    // An offset of 300 in an extent of 1200 puts the bar at 0.25. A page that fits has no extent
    // and stays at 0, which avoids dividing by zero.
    SetScrollerFraction(vertical, extent > 0 ? double(offset) / extent : 0.0);
}

void SetScannedKnobProportion(bool vertical, double proportion)
{
    ShowScrollerKnobProportion(Scroller(vertical), proportion);
}

void ScannedWindowController::validateToolbar() { ValidateToolbarItems(toolbar_); }

// Returns true only for drags and drops, which are dealt with here in full. The other events
// return false, so Qt still handles them after the extra work done here.
bool ScannedWindowController::filterWindowEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (toolbar_)
            toolbar_->show();
        validateToolbar();
        break;
    case QEvent::Hide:
        if (toolbar_)
            toolbar_->hide();
        break;
    case QEvent::WindowTitleChange:
        // The title names the page shown: another page may change what the page steps can do.
        validateToolbar();
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // A drag-enter event derives from the drag-move event in Qt, so one cast serves both.
        AcceptFileDragEvent(static_cast<QDragMoveEvent*>(event));
        return true;
    case QEvent::Drop:
        OpenDroppedFilesEvent(static_cast<QDropEvent*>(event));
        return true;
    case QEvent::Close:
        // Outside a preview the user is told once that the pages are kept without saving.
        if (!ScannedViewState.ScannedPreviewMode && Global.showScannedPageWarning &&
            !(MenuState().scanBusy && MenuState().scanBusy()))
            ShowAutoSaveNotice();
        // A preview leaves no page behind it.
        if (ScannedViewState.ScannedPreviewMode) {
            if (CoreWindowClients().EndScanBusy)
                CoreWindowClients().EndScanBusy(0);
            // Comes after the preview test and only in a preview: -1 leaves no page selected,
            // while closing the window in normal use keeps the current page index.
            PageStore.CurrentPageIndex = -1;
        }
        if (main_)
            main_->showScrollbarsForWindowController(nullptr);
        Wimp_FocusNextMainWindow(handle());
        break;
    default:
        break;
    }
    return false;
}

// Connects the core to this window. It must run before the core calls these hooks or asks for a
// scanned-page or detail window.
void InstallScannedWindowController()
{
    SetWindowControllerFactory(DocumentWindowKind::Scanned, [](DocumentWindowKind, QWidget* parent) {
        return std::unique_ptr<WindowController>(new ScannedWindowController(parent));
    });
    // The detail window: the generic floating window, its view drawn by the window drawing at
    // (0, 0).
    SetWindowControllerFactory(DocumentWindowKind::Detail, [](DocumentWindowKind kind, QWidget* parent) {
        std::unique_ptr<WindowController> c = MakeGenericController(kind, parent);
        // The address of the handle is passed, not its value, so the drawing can read a handle
        // that is assigned only after this factory has run.
        DrawViewByWindowDrawing(c->view(), &DetailWindow);
        return c;
    });

    ScannedWindowHooks.setScroll = SetScrollerFraction;
    ScannedWindowHooks.setCursor = SetViewCursor;
    ScannedWindowHooks.drawImage = DrawPageSprite;
    ScannedWindowHooks.commandHeld = [] {
        // Asks for the keys held at this moment instead of those of the last event, so a key
        // pressed without moving the mouse counts. On macOS Qt reports the Command key as
        // ControlModifier.
        return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
    };
    ScannedWindowHooks.bringForward = [] { Wimp_SwitchToWindow(ScannedWindow); };
    ScannedWindowHooks.closeWindow = [] { Wimp_DismissWindow(ScannedWindow); };
    ScannedWindowHooks.contextMenu = ShowEditMenuAt;
    ScannedWindowHooks.beep = SystemBeep;
    ScannedWindowHooks.message = [](const char* key) { reportMessage(nullptr, key); };

    // The toolbar's page steps.
    ToolbarHooks().runPageCommand = RunPageCommand;
    PageCommandHooks.showScannedPage = ShowScannedPage;
    PageCommandHooks.showWaitImage = ShowWaitImage;

    // The flag is cleared first, so the pointer code called next already finds the pointer outside
    // the view.
    OutputViewHooks.pointerLeft = [] {
        OutputView.pointerInside = false;
        OutputPointerLeft();
    };
    InstallOutputPointerHooks();
}
