#include "desktop/QtWindowSystem.h"

#include "desktop/InputFilter.h"
#include "desktop/MainWindow.h"
#include "desktop/ReaderEventReceiver.h"
#include "desktop/ViewPagesWindowController.h"
#include "editor/OutputWindow.h"
#include "platform/WindowHandles.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The page list has no controller of its own: a redraw asked of its handle repaints both panes.
bool RedrawPageList(window_handle window)
{
    if (window != kPageListHandle || ViewPagesWindow != kPageListHandle)
        return false;
    if (ViewPagesWindowController* c = ViewPagesWindowController::Current())
        c->setViewNeedsDisplay();
    return true;
}

}  // namespace

QtWindowSystem::QtWindowSystem(MainWindow* main) : main_(main), receiver_(new ReaderEventReceiver) {}

QtWindowSystem::~QtWindowSystem()
{
    if (&Windows() == this)
        InstallWindowSystem(nullptr);
    delete receiver_;
}

window_handle QtWindowSystem::Register(std::unique_ptr<WindowController> controller)
{
    const window_handle h = next_++;
    controller->setHandle(h);
    controllers_[h] = std::move(controller);
    return h;
}

WindowController* QtWindowSystem::Controller(window_handle window) const
{
    const auto it = controllers_.find(window);
    return it == controllers_.end() ? nullptr : it->second.get();
}

QWidget* QtWindowSystem::Widget(window_handle window) const
{
    const WindowController* c = Controller(window);
    return c ? c->window() : nullptr;
}

window_handle QtWindowSystem::HandleOf(const QWidget* widget) const
{
    for (const auto& [h, c] : controllers_)
        if (c->window() == widget)
            return h;
    return 0;
}

bool QtWindowSystem::IsMainThread() { return qApp && QThread::currentThread() == qApp->thread(); }

void QtWindowSystem::RunOnMainThread(std::function<void()> call)
{
    QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
}

bool QtWindowSystem::ContentBoxOnScreen(window_handle window, WindowBox* box)
{
    const QWidget* w = Widget(window);
    if (!w || !box)
        return false;
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    *box = WindowBox{origin.y(), origin.x(), origin.y() + w->height(), origin.x() + w->width()};
    return true;
}

WindowBox QtWindowSystem::ScreenVisibleArea(window_handle forWindow)
{
    const QWidget* w = IsRealWindowHandle(forWindow) ? Widget(forWindow) : nullptr;
    const QScreen* screen = w ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect r = screen->availableGeometry();
    return WindowBox{r.top(), r.left(), r.top() + r.height(), r.left() + r.width()};
}

bool QtWindowSystem::IsShown(window_handle window)
{
    const QWidget* w = Widget(window);
    return w && w->isVisible();
}

void QtWindowSystem::SetSize(window_handle window, int width, int height)
{
    if (QWidget* w = Widget(window))
        w->resize(std::max(width, 0), std::max(height, 0));
}

void QtWindowSystem::MoveTopLeft(window_handle window, int left, int top)
{
    QWidget* w = Widget(window);
    if (!w)
        return;
    if (w->isWindow())
        w->move(left, top);  // a window's position is its frame's
    else if (w->parentWidget())
        w->move(w->parentWidget()->mapFromGlobal(QPoint(left, top)));
}

void QtWindowSystem::OrderFront(window_handle window)
{
    if (QWidget* w = Widget(window)) {
        w->show();
        w->raise();
        DockIfImageStrip(window);
    }
}

void QtWindowSystem::DockIfImageStrip(window_handle window)
{
    // The output image strip docks again each time it is brought forward, raised or not.
    if (const WindowController* c = Controller(window); c && c->kind() == DocumentWindowKind::OutputImage)
        ReattachOutputImageWindow();
}

void QtWindowSystem::OrderBack(window_handle window)
{
    if (QWidget* w = Widget(window))
        w->lower();
}

void QtWindowSystem::MakeKey(window_handle window)
{
    WindowController* c = Controller(window);
    QWidget* w = c ? c->window() : nullptr;
    if (!w)
        return;
    w->show();
    w->raise();
    DockIfImageStrip(window);
    w->window()->activateWindow();
    if (c->view())
        c->view()->setFocus(Qt::OtherFocusReason);
}

void QtWindowSystem::Hide(window_handle window)
{
    if (QWidget* w = Widget(window))
        w->hide();
}

void QtWindowSystem::Close(window_handle window)
{
    WindowController* c = Controller(window);
    QWidget* w = c ? c->window() : nullptr;
    if (!w)
        return;
    // A tool window's close is the user's turning it off; the program closes them with the output
    // window, which must keep what the View menu shows.
    if (IsFloatingKind(c->kind())) {
        w->hide();
        return;
    }
    if (!w->close())
        return;
    // The core makes the output window anew when it shows a score again, so a closed one goes with
    // its view and backing image; later, once the events that may still use it are done.
    if (c->kind() == DocumentWindowKind::Output)
        QMetaObject::invokeMethod(receiver_, [this, window] { Release(window); }, Qt::QueuedConnection);
}

void QtWindowSystem::Release(window_handle window)
{
    const auto it = controllers_.find(window);
    if (it == controllers_.end())
        return;
    const QPointer<QWidget> w = it->second->window();
    // Windows inside it (the output image window) go with it.
    for (auto inner = controllers_.begin(); inner != controllers_.end();) {
        const QWidget* iw = inner->second->window();
        if (inner != it && w && iw && w->isAncestorOf(iw))
            inner = controllers_.erase(inner);
        else
            ++inner;
    }
    if (w && main_)
        main_->giveBackScrollers(w);
    controllers_.erase(window);
    if (w)
        w->deleteLater();
}

void QtWindowSystem::SetTitle(window_handle window, const TCHAR* title)
{
    QWidget* w = Widget(window);
    if (!w || !title)
        return;
    w->setWindowTitle(QString::fromUtf16(title, static_cast<qsizetype>(TCharLength(title))));
    // A document window inside the main window names the main window while it is shown.
    if (!w->isWindow() && w->isVisible() && main_)
        main_->setWindowTitle(w->windowTitle());
}

void QtWindowSystem::RequestRedraw(window_handle window)
{
    if (RedrawPageList(window))
        return;
    if (WindowController* c = Controller(window))
        c->setViewNeedsDisplay();
}

void QtWindowSystem::RequestRedrawRect(window_handle window, int x, int y, int width, int height)
{
    if (RedrawPageList(window))
        return;
    if (WindowController* c = Controller(window))
        c->setViewNeedsDisplayInRect(QRect(x, y, width, height));
}

QImage* QtWindowSystem::GraphicsContext(window_handle window)
{
    WindowController* c = Controller(window);
    return c && c->view() ? &c->view()->backingImage() : nullptr;
}

void QtWindowSystem::InstallMainMenu(window_handle window)
{
    if (WindowController* c = Controller(window); c && main_)
        main_->installMainMenu(c->mainMenu());
}

void QtWindowSystem::WindowDidBecomeKey(window_handle window)
{
    if (WindowController* c = Controller(window))
        c->windowDidBecomeKey();
}

void QtWindowSystem::ShowThroughController(window_handle window)
{
    if (WindowController* c = Controller(window))
        c->showWindow();
}

bool QtWindowSystem::SetDocumentMinimumSize(window_handle window, int width, int height)
{
    WindowController* c = Controller(window);
    if (!c || !c->view() ||
        (c->kind() != DocumentWindowKind::Output && c->kind() != DocumentWindowKind::Scanned))
        return false;
    c->view()->setDocumentMinimumSize(QSize(width, height));
    return true;
}

void QtWindowSystem::SetScroller(window_handle window, ScrollAxis axis, const ScrollerSetting& s)
{
    WindowController* c = Controller(window);
    QScrollBar* bar = !c ? nullptr
                      : axis == ScrollAxis::Vertical ? c->verticalScroller()
                                                     : c->horizontalScroller();
    if (!bar)
        return;
    // The bar shows the same value and knob in pixels: range 0 to the maximum, a page the visible
    // size. Setting it is not a user's scroll.
    const bool blocked = bar->blockSignals(true);
    bar->setRange(0, std::max(0, s.maximum));
    bar->setPageStep(std::max(1, s.visible));
    bar->setSingleStep(16);
    if (s.setValue)
        bar->setValue(s.offset);
    bar->blockSignals(blocked);
}

window_handle QtWindowSystem::CreateDocumentWindow(DocumentWindowKind kind)
{
    QWidget* parent = main_;
    if (kind == DocumentWindowKind::OutputImage)
        parent = Widget(OutputWindow);
    std::unique_ptr<WindowController> made = MakeWindowController(kind, parent);
    if (!made || !made->window())
        return 0;
    WindowController* c = made.get();
    const window_handle h = Register(std::move(made));
    if (IsMainDocumentKind(kind) && main_) {
        main_->addDocumentWindow(c->window(), kind);
        main_->adjustChildrenToFit();
        c->showWindow();
        if (kind != DocumentWindowKind::Handwriting)
            main_->showScrollbarsForWindowController(c);
    } else if (kind == DocumentWindowKind::OutputImage) {
        // A strip over the top of the output window, outside its layout: it places itself.
        c->showWindow();
    }
    return h;
}

bool QtWindowSystem::IsApplicationActive()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void QtWindowSystem::PostReaderEvent(std::uint32_t eventClass, std::uint32_t kind)
{
    receiver_->Post(eventClass, kind);
}

QtWindowSystem* InstallQtWindowSystem(MainWindow* main)
{
    // A window system lives until the process ends: controllers it registered may be reached
    // through their handles until then. One installed after another (a second start of the
    // application object in one process) keeps the earlier one listed here rather than lost.
    static auto* installed = new std::vector<std::unique_ptr<QtWindowSystem>>;
    auto* system = installed->emplace_back(std::make_unique<QtWindowSystem>(main)).get();
    InstallWindowSystem(system);
    InputFilter::Install();
    return system;
}
