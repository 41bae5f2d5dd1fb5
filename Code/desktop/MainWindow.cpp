#include "desktop/MainWindow.h"

#include "app/MainWindowEvents.h"
#include "app/MainWindowLayout.h"
#include "app/Settings.h"
#include "desktop/DocumentView.h"
#include "desktop/FileDropEvents.h"
#include "desktop/ViewPagesWindowController.h"
#include "desktop/WindowController.h"
#include "platform/Messages.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "platform/WindowSystem.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QWindowStateChangeEvent>

namespace {

// The window's content beside its menu and tool bars; it lays its children out itself.
class ChildArea : public QWidget
{
public:
    ChildArea(QWidget* parent, std::function<void()> resized) : QWidget(parent), resized_(std::move(resized)) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        resized_();
    }

private:
    std::function<void()> resized_;
};

// The scroller width the work windows leave for their scrollers.
constexpr int ScrollerWidth = 15;

// A frame of the layout (origin at the bottom left of the area) as a widget's geometry.
QRect ToWidgetRect(const LayoutFrame& f, int areaHeight)
{
    return QRect(f.x, areaHeight - (f.y + f.height), f.width, f.height);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), area_(nullptr), viewPages_(nullptr), paneWidth_(Global.viewPagesPaneSizeX)
{
    area_ = new ChildArea(this, [this] { adjustChildrenToFit(); });
    area_->setObjectName(QStringLiteral("mainContent"));
    setCentralWidget(area_);
    viewPages_ = new DocumentView(area_);
    viewPages_->setObjectName(QStringLiteral("viewPages"));
    viewPages_->setRedrawHandler([](QImage& image, const QRect& rect) {
        // An empty page list: the pane's ground and the line that parts it from the work windows.
        QPainter painter(&image);
        painter.fillRect(rect, QColor(232, 232, 236));
        painter.setPen(QColor(170, 170, 176));
        painter.drawLine(image.width() - 1, 0, image.width() - 1, image.height());
    });
    // The page manager's window fills the pane.
    ViewPagesWindowController* pages = AttachViewPagesWindow(viewPages_);
    viewPages_->setResizeHandler([pages, this] { pages->setGeometry(viewPages_->rect()); });
    // Scanned pair, output pair, performance, score preview, wave view: enabled, hidden until a
    // window shows its own.
    static const char* const names[7] = {"scannedVerticalScroller", "scannedHorizontalScroller",
                                         "outputVerticalScroller", "outputHorizontalScroller",
                                         "performanceScroller", "scorePreviewScroller", "waveviewScroller"};
    for (int i = 0; i < 7; ++i) {
        const bool vertical = i == 0 || i == 2;
        scrollers_[i] = new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal, area_);
        scrollers_[i]->setObjectName(QString::fromLatin1(names[i]));
        scrollers_[i]->setEnabled(true);
    }
    setMinimumSize(MainWindowMinimumWidth, MainWindowMinimumHeight);
    resize(1024, 768);
    showScrollbarsForWindowController(nullptr);
    TCHAR title[256];
    getMessage("WT_ZQX_D", title, 256);
    setWindowTitle(QString::fromUtf16(title));
    setAcceptDrops(true);
}

void MainWindow::addDocumentWindow(QWidget* window, DocumentWindowKind kind)
{
    window->setParent(area_);
    children_.push_back({window, kind});
    adjustChildrenToFit();
}

void MainWindow::adjustChildrenToFit()
{
    const int W = area_->width(), H = area_->height();
    const MainChildLayout l = AdjustChildrenToFit(LayoutFrame{0, 0, W, H}, paneWidth_, H, ScrollerWidth);
    viewPages_->setGeometry(ToWidgetRect(l.viewPages, H));
    // The output and scanned-page windows hold their own scrollers: each takes its frame together
    // with the strips of scrollers to its right and below it.
    const auto withScrollers = [](LayoutFrame f) {
        f.y -= ScrollerWidth;
        f.width += ScrollerWidth;
        f.height += ScrollerWidth;
        return f;
    };
    for (const Child& child : children_) {
        if (!child.window)
            continue;
        switch (child.kind) {
        case DocumentWindowKind::Output: child.window->setGeometry(ToWidgetRect(withScrollers(l.output), H)); break;
        case DocumentWindowKind::Scanned: child.window->setGeometry(ToWidgetRect(withScrollers(l.scanned), H)); break;
        case DocumentWindowKind::Handwriting: child.window->setGeometry(ToWidgetRect(l.handwriting, H)); break;
        default: break;
        }
    }
    // The scrollers no window has taken lie along the strips the work windows leave for them.
    for (const QPointer<QScrollBar>& bar : scrollers_) {
        if (!bar || bar->parentWidget() != area_)
            continue;
        const bool vertical = bar->orientation() == Qt::Vertical;
        const LayoutFrame f = vertical ? LayoutFrame{W - ScrollerWidth, ScrollerWidth, ScrollerWidth, H - ScrollerWidth}
                                       : LayoutFrame{l.scrollerX, 0, l.scrollerWidth, ScrollerWidth};
        bar->setGeometry(ToWidgetRect(f, H));
    }
}

void MainWindow::toggleViewPagesPane() { setViewPagesPaneWidth(Global.viewPagesPaneSizeX); }

void MainWindow::showScrollbarsForWindowController(const WindowController* controller)
{
    for (const QPointer<QScrollBar>& bar : scrollers_)
        if (bar)
            bar->hide();
    if (!controller)
        return;
    int first = -1;
    if (controller->kind() == DocumentWindowKind::Output)
        first = 2;
    else if (controller->kind() == DocumentWindowKind::Scanned)
        first = 0;
    if (first < 0)
        return;
    for (int i : {first, first + 1})
        if (scrollers_[i])
            scrollers_[i]->show();
}

void MainWindow::giveBackScrollers(QWidget* frame)
{
    for (const QPointer<QScrollBar>& bar : scrollers_)
        if (bar && frame && frame->isAncestorOf(bar)) {
            bar->disconnect();
            bar->hide();
            bar->setParent(area_);
        }
}

std::pair<QScrollBar*, QScrollBar*> MainWindow::TakeScrollers(MainWindow* main, bool output, QWidget* frame)
{
    QScrollBar* vertical = !main ? nullptr : output ? main->outputVerticalScroller() : main->scannedVerticalScroller();
    QScrollBar* horizontal =
        !main ? nullptr : output ? main->outputHorizontalScroller() : main->scannedHorizontalScroller();
    if (!vertical)
        vertical = new QScrollBar(Qt::Vertical, frame);
    if (!horizontal)
        horizontal = new QScrollBar(Qt::Horizontal, frame);
    for (QScrollBar* bar : {vertical, horizontal}) {
        bar->disconnect();   // an earlier window's controller is no longer their target
        bar->setParent(frame);
        bar->setVisible(!main);   // the main window shows its pair for the window that is key
    }
    return {vertical, horizontal};
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // The document window shown inside the main window is the key window while the main window
        // itself is active; it is told so, which brings its tool windows back.
        if (isActiveWindow() && QApplication::activeWindow() == this)
            for (window_handle w : {OutputWindow, ScannedWindow, HandwritingWindow})
                if (IsRealWindowHandle(w) && WindowIsVisible(w)) {
                    Windows().WindowDidBecomeKey(w);
                    break;
                }
        return;
    }
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if ((change->oldState() & Qt::WindowMinimized) && !isMinimized())
        MainWindowDidDeminiaturize();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) { AcceptFileDragEvent(event); }

void MainWindow::dragMoveEvent(QDragMoveEvent* event) { AcceptFileDragEvent(event); }

void MainWindow::dropEvent(QDropEvent* event) { OpenDroppedFilesEvent(event); }

void MainWindow::setViewPagesPaneWidth(int width)
{
    paneWidth_ = std::max(0, width);
    adjustChildrenToFit();
}

void MainWindow::installMainMenu(const QList<QMenu*>& menus)
{
    if (menus.isEmpty())
        return;
    menuBar()->clear();
    for (QMenu* menu : menus)
        menuBar()->addMenu(menu);
}
