#include "desktop/OutputWindowController.h"
// Before the output window's header, whose table of calls takes the same name as this one's type.
#include "score/OutputWindowState.h"
#include "desktop/OutputImageWindow.h"
#include "desktop/ViewPressCodes.h"

#include "app/MenuCommands.h"
#include "app/Settings.h"
#include "app/StartCore.h"
#include "app/SubsystemHookup.h"
#include "app/TextDefinitions.h"
#include "desktop/FileDropEvents.h"
#include "desktop/MainWindow.h"
#include "desktop/ToolbarItems.h"
#include "desktop/OutputViewWidget.h"
#include "desktop/OverlayPainter.h"
#include "desktop/ScrollerPair.h"
#include "editor/Clipboard.h"
#include "editor/CreateCommands.h"
#include "editor/EditCommands.h"
#include "editor/KeypadPresses.h"
#include "editor/KeyboardEditing.h"
#include "editor/LineAndSymbolCommands.h"
#include "editor/MouseEditing.h"
#include "editor/OutputScrolling.h"
#include "editor/OutputView.h"
#include "editor/OutputWindow.h"
#include "editor/PageImage.h"
#include "editor/PerformanceView.h"
#include "editor/StaffTextCommands.h"
#include "editor/UndoRing.h"
#include "export/Playback.h"
#include "pages/OutputHousekeeping.h"
#include "pages/OutputPointer.h"
#include "pages/PageStore.h"
#include "pages/ScannedKeys.h"
#include "pages/SmallHelpers.h"
#include "pages/StaveOverlay.h"
#include "score/EditRecords.h"
#include "score/ScorePages.h"
#include "platform/Cursors.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"
#include "platform/WindowClients.h"
#include "platform/WindowLayer.h"
#include "reading/task/ReadingEvents.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "render/WindowDrawing.h"
#include "score/StaveStreams.h"

#include <string>

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

OutputWindowController* Current = nullptr;

QScrollBar* Scroller(bool vertical)
{
    return !Current ? nullptr : vertical ? Current->verticalScroller() : Current->horizontalScroller();
}

void SetScrollerFraction(bool vertical, double fraction) { ShowScrollerFraction(Scroller(vertical), fraction); }

void SetScrollerKnob(bool vertical, double proportion) { ShowScrollerKnobProportion(Scroller(vertical), proportion); }

double ScrollerValue(bool vertical)
{
    const QScrollBar* bar = Scroller(vertical);
    return bar && bar->maximum() > 0 ? static_cast<double>(bar->sliderPosition()) / bar->maximum() : 0.0;
}

std::int32_t ViewportWidth() { return Current && Current->viewport() ? Current->viewport()->width() : 0; }
std::int32_t ViewportHeight() { return Current && Current->viewport() ? Current->viewport()->height() : 0; }

void SetPageNumberTexts(const TCHAR* page, const TCHAR* count)
{
    if (!Current)
        return;
    const auto text = [](const TCHAR* t) { return t ? QString::fromUtf16(t) : QString(); };
    Current->setPageNumber(text(page), text(count));
}

void ShowOutputScrollers(bool show)
{
    if (!Current)
        return;
    if (MainWindow* main = Current->mainWindow()) {
        main->showScrollbarsForWindowController(show ? Current : nullptr);
        return;
    }
    for (bool vertical : {true, false})
        if (QScrollBar* bar = Scroller(vertical))
            bar->setVisible(show);
}

}  // namespace

OutputWindowController::OutputWindowController(QWidget* parent)
    : WindowController(DocumentWindowKind::Output, new QWidget(parent), nullptr)
{
    QWidget* w = window();
    w->setObjectName(QStringLiteral("window"));
    // The view and its scrollers sit in a body of their own: the output image window, a child of
    // this window, lies over the top of the view where the window layer places it.
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(w);
    column->addWidget(body);
    viewport_ = new QWidget(body);
    viewport_->setObjectName(QStringLiteral("outputViewport"));
    viewport_->setMinimumSize(1, 1);
    view_ = new OutputViewWidget(viewport_);
    setView(view_);
    // The scrollers are the main window's output pair, taken into this window's frame; a window
    // made elsewhere has its own.
    main_ = dynamic_cast<MainWindow*>(parent);
    PlaceViewAndScrollers(this, body, viewport_, main_, true, [this](bool vertical, int a) { scrollerAction(vertical, a); });

    // The page picker: page-step buttons that repeat while held, the page number and the count.
    toolbar_ = new QToolBar(QStringLiteral("Output"));
    toolbar_->setObjectName(QStringLiteral("outputToolbar"));
    toolbar_->setMovable(false);
    prev_ = new QToolButton(toolbar_);
    prev_->setArrowType(Qt::LeftArrow);
    next_ = new QToolButton(toolbar_);
    next_->setArrowType(Qt::RightArrow);
    for (QToolButton* b : {prev_.data(), next_.data()}) {
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(500);
        b->setAutoRepeatInterval(100);
    }
    currentPage_ = new QLabel(toolbar_);
    currentPage_->setObjectName(QStringLiteral("currentPage"));
    numberPages_ = new QLabel(toolbar_);
    numberPages_->setObjectName(QStringLiteral("numberPages"));
    toolbar_->addWidget(prev_);
    toolbar_->addWidget(currentPage_);
    toolbar_->addWidget(new QLabel(QStringLiteral(" / "), toolbar_));
    toolbar_->addWidget(numberPages_);
    toolbar_->addWidget(next_);
    AddOutputToolbarItems(toolbar_);
    const auto step = [](int by) {
        const WindowClients& c = CoreWindowClients();
        if (c.TurnOutputPage)
            c.TurnOutputPage(CurrentScorePage + by);
    };
    QObject::connect(prev_, &QToolButton::clicked, [step] { step(-1); });
    QObject::connect(next_, &QToolButton::clicked, [step] { step(1); });
    if (main_)
        main_->addToolBar(toolbar_);
    else
        toolbar_->setParent(w);
    toolbar_->hide();

    toolbarView_ = new XHWVToolbarView(w, [this] { playButton(); }, [this] { stopButton(); }, true);
    toolbarView_->raise();
    view_->setToolbarView(toolbarView_);

    filter_ = new WindowEventRelay(
        w, viewport_,
        [this] {
            if (view_)
                view_->fitToViewport();
            if (IsRealWindowHandle(handle()) && handle() == OutputWindow)
                OutputWindowDidResize();
        },
        [this](QEvent* event) { return filterWindowEvent(event); });
    w->setAcceptDrops(true);
    Current = this;
}

OutputWindowController::~OutputWindowController()
{
    if (Current == this)
        Current = nullptr;
    // The filter lives as long as the window, which may outlive this controller: it must not
    // reach a controller that is gone when the window is later hidden or closed.
    delete filter_.data();
    delete toolbar_.data();
}

OutputWindowController* OutputWindowController::current() { return Current; }

void OutputWindowController::setHandle(window_handle handle)
{
    WindowController::setHandle(handle);
    Current = this;
}

void OutputWindowController::windowDidBecomeKey() { OutputWindowDidBecomeKey(); }

void OutputWindowController::playButton() { PlayOutputScore(); }

void OutputWindowController::stopButton() { StopOutputScore(); }

void OutputWindowController::setPageNumber(const QString& page, const QString& count)
{
    if (currentPage_)
        currentPage_->setText(page);
    if (numberPages_)
        numberPages_->setText(count);
    // A new page or page count changes what the toolbar's items can do.
    validateToolbar();
}

void OutputWindowController::validateToolbar()
{
    if (prev_)
        prev_->setEnabled(CurrentScorePage > 1);
    if (next_)
        next_->setEnabled(CurrentScorePage < ScorePageCount);
    ValidateToolbarItems(toolbar_);
}

bool OutputWindowController::filterWindowEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (toolbar_)
            toolbar_->show();
        validateToolbar();
        UpdateOutputPageNumber();
        // Shown inside the active main window, the output window is the key window again: the
        // tool windows that its hiding put away come back.
        if (handle() == OutputWindow && window() && window()->isActiveWindow())
            OutputWindowDidBecomeKey();
        break;
    case QEvent::Hide:
        if (toolbar_)
            toolbar_->hide();
        if (handle() == OutputWindow)
            OutputWindowDidResignKey();
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        AcceptFileDragEvent(static_cast<QDragMoveEvent*>(event));
        return true;
    case QEvent::Drop:
        OpenDroppedFilesEvent(static_cast<QDropEvent*>(event));
        return true;
    case QEvent::Close:
        if (!OutputWindowShouldClose()) {
            event->ignore();
            return true;
        }
        OutputWindowWillClose();
        break;
    default:
        break;
    }
    return false;
}

void OutputWindowController::scrollerAction(bool vertical, int action)
{
    // The page steps are the program's own; every other motion sets the offset from the knob.
    const int part = ScrollerHitPart(action);
    QScrollBar* bar = vertical ? verticalScroller() : horizontalScroller();
    if ((part == 1 || part == 3) && bar)
        bar->setSliderPosition(vertical ? OutputScrollY : OutputScrollX);   // undo Qt's own step
    Current = this;
    if (vertical)
        outputVScroll(part);
    else
        outputHScroll(part);
}

namespace {

// The Create menu's items that make their record at once (the others open a dialog).
void AddTextOfType(int32_t code)
{
    if (code == 5)
        InsertChordDiagram();
    else if (code == 6)
        CreateFingering();
    else if (code >= 7 && code <= 11)
        CreatePageText(code - 2);
    else
        InsertBuiltInText(code);
}

void InstallCreateMenuActions()
{
    // The items make their record for the score shown. With none shown they stay enabled, as the
    // menu's rules have them, but do nothing: a record made then would wait for a click and be
    // dropped on the first note clicked in the next score opened.
    const auto onShown = [](std::function<void(int32_t)> make) {
        return [make](int32_t code) {
            if (MainWindowIsVisible(OutputWindow))
                make(code);
        };
    };
    for (int n = 1; n <= 15; ++n) {
        InstallMenuAction(("menuCreateKeySigMaj" + std::to_string(n) + ":").c_str(), onShown(CreateKeySigMajor));
        InstallMenuAction(("menuCreateKeySigMin" + std::to_string(n) + ":").c_str(), onShown(CreateKeySigMinor));
    }
    InstallMenuAction("menuCreateBarRestOne:", onShown(CreateBarRest));
    for (const char* a : {"menuCreateBarlineStandard:", "menuCreateBarlineDouble:", "menuCreateBarlineFinal:",
                          "menuCreateBarlineCodaGap:", "menuCreateBarlineStartRepeat:", "menuCreateBarlineEndRepeat:",
                          "menuCreateBarlineStartAndEndRepeat:"})
        InstallMenuAction(a, onShown(CreateBarline));
    for (const char* a : {"menuCreateLineCrescendo:", "menuCreateLineDiminuendo:", "menuCreateLineSlurAbove:",
                          "menuCreateLineSlurBelow:", "menuCreateLineRepeatEnding:"})
        InstallMenuAction(a, onShown(CreateLine));
    for (const char* a : {"menuCreateTextExpression:", "menuCreateTextTechnique:", "menuCreateTextTempo:",
                          "menuCreateTextLyrics:", "menuCreateTextMiscellaneous:", "menuCreateTextChordSymbol:",
                          "menuCreateTextFingering:", "menuCreateRehearsalMark:", "menuCreateTextTitle:",
                          "menuCreateTextSubtitle:", "menuCreateTextComposer:", "menuCreateTextLyricist:",
                          "menuCreateTextCopyright:"})
        InstallMenuAction(a, onShown(AddTextOfType));
    InstallMenuAction("menuCreateChordDiagram:", onShown([](int32_t) { CreateChordDiagram(); }));
}

} // namespace

void InstallOutputWindowController()
{
    MouseEditingHooks.outputDragMode = [] { return General.outputDragMode; };
    MenuState().canUndo = CanUndo;
    MenuState().canRedo = CanRedo;
    MenuState().outputKeyCommand = [](int32_t code) { OutputWindowKeyCommand(uint32_t(code)); };
    MenuState().clipboardItemCount = [] { return ClipboardItemCount; };
    MenuState().currentItem = [] { return EditItemIndex; };
    MenuState().selectedCount = [] { return int32_t(SelectedItemCount); };
    // A page of the score that could not be given its staves (no page data) takes no edits.
    MenuState().outputPageEmpty = [] { return ScorePageCount > 0 && OutputPageData.staffCount <= 1; };
    // Deselect All goes to the keypad first, as its Escape key does.
    MenuState().keypadKey = [](int32_t key) { return HandleKeypadKey(uint32_t(key)); };
    InstallMenuAction("menuNotesToggleInvisibility:", [](int32_t) { ToggleSelectionInvisibility(); });
    InstallMenuAction("menuNotesMoveUpAStaff:", [](int32_t) { MoveSelectionToStaff(-1); });
    InstallMenuAction("menuNotesMoveDownAStaff:", [](int32_t) { MoveSelectionToStaff(+1); });
    InstallCreateMenuActions();
    // The output page's image shows the staves found on it when the page list's current page had
    // them found: the image's top left corner lies at (x, -y), its pixels scaled a/c across, b/d down.
    PageImageHooks.showsFoundStaves = [](const PageData* page) {
        const int32_t current = PageStore.CurrentPageIndex;
        return page == &OutputPageData && page->staffTableCount > 0 && current >= 0 &&
               current < PageStore.PageCount && (PageStore.records[current].flags & kPageStavesFixed);
    };
    PageImageHooks.drawStaveMarkers = [](const PageData* page, int32_t x, int32_t y, const int32_t scale[4]) {
        auto* painter = static_cast<QPainter*>(CurrentDrawContext ? DrawContext_Painter(CurrentDrawContext) : nullptr);
        if (!painter || page != &OutputPageData || scale[2] == 0 || scale[3] == 0)
            return;
        OverlayPainter canvas(painter);
        const double xs = double(scale[0]) / scale[2], ys = double(scale[1]) / scale[3];
        for (int32_t i = 0; i < std::min(page->staffTableCount, PageStaffEntries); ++i)
            DrawStaveLines(&canvas, i, x, -y, 1.0, xs, ys, OverlayColour{15});
    };
    TupletBracketSetting = [] { return Global.bracketTuplets; };
    SetWindowControllerFactory(DocumentWindowKind::Output, [](DocumentWindowKind, QWidget* parent) {
        return std::unique_ptr<WindowController>(new OutputWindowController(parent));
    });
    // The output image window: the generic window, its view drawn by the window drawing.
    SetWindowControllerFactory(DocumentWindowKind::OutputImage, [](DocumentWindowKind kind, QWidget* parent) {
        std::unique_ptr<WindowController> c = MakeGenericController(kind, parent);
        DrawViewByWindowDrawing(c->view(), &OutputImageWindow);
        if (c->view())
            new ViewPressCodes(c->view(), OutputImagePressCode, false);
        DockOutputImageStrip(c->window());
        return c;
    });
    InstallOutputPageImage();
    // The textures are loaded with the text definitions, at the screen's backing scale.
    TextDefinitionLoaders().loadRegionTextures = [] {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            DisplayScale = screen->devicePixelRatio();
        LoadRegionTextures();
    };
    ShutDownCoreHooks().freeRegionTextures = FreeRegionTextures;
    TextDefinitionLoaders().initEditTemplates = InitEditTemplates;

    OutputScrollerHooks.setValue = SetScrollerFraction;
    OutputScrollerHooks.setKnobProportion = SetScrollerKnob;
    OutputScrollerHooks.value = ScrollerValue;
    OutputScrollerHooks.contentWidth = ViewportWidth;
    OutputScrollerHooks.contentHeight = ViewportHeight;
    OutputScrollerHooks.redraw = [] { QueueWindowRedraw(OutputWindow); };

    OutputWindowCalls.validateToolbar = [] {
        if (Current)
            Current->validateToolbar();
    };
    // A page read into the score changes what the toolbar's items can do.
    ReadingMainThreadHooks().validateOutputToolbar = ValidateOutputToolbar;
    OutputWindowCalls.showScrollersOfOutputWindow = ShowOutputScrollers;
    OutputWindowCalls.redrawView = [] {
        if (Current)
            Current->setViewNeedsDisplay();
    };
    OutputWindowCalls.stopPlayback = StopPlayback;
    // The pointer's move to the scanned-page or handwriting window starts that window's hover.
    OutputWindowCalls.startScannedTracking = [](bool start) {
        start ? StartScannedCursorTracking() : StopScannedCursorTracking();
    };
    OutputWindowCalls.startHandwritingTracking = [](bool start) {
        start ? StartHandwritingCursorTracking() : StopHandwritingCursorTracking();
    };
    OutputWindowCalls.readCancelRequested = ReadCancelPending;
    // The keypad's bookkeeping of the window under the pointer ends the hover of the window left.
    KeypadHooks.pointerLeftWindow = [](window_handle window) { OutputPointerLeftWindow(window); };
    OutputWindowCalls.updatePlayButton = [](int state) {
        if (Current && Current->xhwvToolbarView())
            Current->xhwvToolbarView()->updatePlayButton(static_cast<unsigned>(state));
    };
    // The header band changed: the wave-view toolbar sits below it and the image strip over it.
    OutputWindowCalls.updateToolbarViewPosition = [] {
        if (Current && Current->xhwvToolbarView())
            Current->xhwvToolbarView()->updatePosition();
        FitOutputImageStripToHeader();
    };
    // What playback asks of the output window that the window has.
    PlaybackHooks playback;
    playback.updatePlayButton = UpdateOutputPlayButton;
    playback.performanceMode = [] { return OutputViewState.performanceView; };
    // Off, a selection plays only its own staves (all of them when it covers the system).
    playback.playbackSystems = [] { return General.playbackSystems; };
    playback.showPage = [](std::int32_t page) {
        if (CoreWindowClients().TurnOutputPage)
            CoreWindowClients().TurnOutputPage(page);
    };
    // Playback starts from the selection, in the performance view from the screen shown, and
    // there turns the screens and pages with the view's own paging keys.
    playback.chosenItems = PlaybackStartItems;
    playback.screenSystems = PerformanceScreenSystems;
    playback.outputWindowKeyCommand = [](std::int32_t command) { OutputWindowKeyCommand(std::uint32_t(command)); };
    playback.syncViewOrigin = SyncViewOrigin;
    playback.scrollStaffRowIntoView = [](std::int32_t pageStave) { ScrollStaffRowIntoView(pageStave); };
    // The page follows the music: the played system is scrolled into sight as it is reached.
    playback.bringRowsIntoView = ScrollOutputRowsIntoView;
    InstallPlaybackHooks(playback);
    OutputWindowCalls.makeMainWindowMain = [] {
        if (Current && Current->mainWindow())
            Current->mainWindow()->activateWindow();
    };
    OutputViewHooks.arrowCursor = SetArrowCursor;
    // The pointer over the page: the hover (the Full Detail window, the source box on the scan)
    // follows it and the pointer takes the shape the editing asks for.
    OutputViewHooks.pointerEntered = [] {
        OutputView.pointerInside = true;
        RefreshOutputPointer();
        SetOutputCursor();
    };
    ZoomClients.updateOutputToolbarViewPosition = UpdateOutputToolbarViewPosition;
    HousekeepingHooks.setPageNumber = SetPageNumberTexts;

    // The window layer's view conversions and zoom calls are the score view's.
    WindowClients& c = CoreWindowClients();
    // The output pages as the page-step buttons, the scroll keys and the playback turn them.
    c.OutputPageNumber = [] { return CurrentScorePage; };
    c.OutputPageCount = [] { return ScorePageCount; };
    c.TurnOutputPage = [](std::int32_t page) { ShowPage(page, false, false, false); };
    c.OutputStaffCount = [] { return OutputPageData.staffCount; };
    // Quitting: a page being read, an unsaved score and the question that lets it go.
    c.ReadingInProgress = [] { return ReadingActive.load(); };
    c.ScoreNeedsSaving = [] { return ScoreModified && ScorePageCount > 0; };
    c.DiscardScore = [] { return DiscardScore(nullptr, true, true); };
    c.GetScoreViewHeaderOffset = GetScoreViewHeaderOffset;
    c.GetOutputZoom = GetOutputZoom;
    c.ViewToPageLength = ViewToPageLength;
    c.PageToViewLength = PageToViewLength;
    c.SetViewOrigin = SetViewOrigin;
    c.GetViewOrigin = [](double* x, double* y) {
        if (x)
            *x = ViewOriginX;
        if (y)
            *y = ViewOriginY;
    };
    c.UseOutputWindowZoom = UseOutputWindowZoom;
    c.UseHandwritingWindowZoom = UseHandwritingWindowZoom;
    c.SetScoreZoom = [](std::uint8_t redraw, double zoom) { SetScoreZoom(redraw != 0, zoom); };
    c.SetOutputWindowZoom = [](std::uint8_t redraw, double zoom) { SetOutputWindowZoom(redraw != 0, zoom); };
    // A zoom step of the user's: resizing the window no longer fits the page.
    c.ClearFitPageFlag = [] { OutputViewState.zoomToFit = false; };
}
