#include "desktop/MainWindow.h"

#include "app/MainWindowLayout.h"
#include "desktop/DocumentView.h"

#include <QMenu>
#include <QMenuBar>
#include <QPainter>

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
    : QMainWindow(parent), area_(nullptr), viewPages_(nullptr), paneWidth_(ViewPagesPaneStartWidth)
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
    setMinimumSize(MainWindowMinimumWidth, MainWindowMinimumHeight);
    resize(1024, 768);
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
}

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
