/*
 * Makes the controllers that tie a window kind to its widget, view and scroll bars.
 * MakeWindowController looks the kind up in a registry of factories and falls back on the generic
 * controller, so a factory has to be set before the window of its kind is made. Generic floating
 * windows write their size into the record of their kind and have it anchored as they move, while
 * the Output and Scanned windows get scroll bars that write shared scroll offsets and queue a
 * redraw by window handle.
 */
#include "desktop/WindowController.h"

#include "app/Settings.h"
#include "desktop/MainWindow.h"

#include "platform/FloatingWindows.h"
#include "platform/ScrollZoom.h"
#include "platform/WindowLayer.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QMoveEvent>

#include <map>

namespace {

std::map<DocumentWindowKind, ControllerFactory>& Factories()
{
    // Built on the first call, so a factory can be registered even during static initialization,
    // whatever the order of the source files.
    static std::map<DocumentWindowKind, ControllerFactory> factories;
    return factories;
}

// A floating tool window: keeps its record in step with where the user put it and hides (with its
// setting turned off) when closed.
class FloatingToolWindow : public QWidget
{
public:
    FloatingToolWindow(DocumentWindowKind kind, QWidget* parent)
        : QWidget(parent, Qt::Tool), kind_(kind)
    {
    }

protected:
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        if (isVisible())
            Wimp_AnchorFloatingWindow(FloatingRecordOf(kind_));
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (!isVisible())
            return;
        // Used unchecked: MakeGenericController builds this class for floating kinds only, and
        // each of those has a record.
        FloatingWindowRecord* record = FloatingRecordOf(kind_);
        Wimp_AnchorFloatingWindow(record);
        record->width = width();
        record->height = height();
        QueueWindowRedraw(record->window);
    }
    void closeEvent(QCloseEvent* event) override
    {
        // Ignoring the event keeps Qt from closing the widget itself; OrderWindowOut below takes
        // the window away, and the widget lives on to be shown again.
        event->ignore();
        // The user's close: off in the settings the View menu ticks as well.
        if (kind_ == DocumentWindowKind::Detail)
            FloatingSettings.viewFullDetail = Global.viewFullDetail = false;
        else if (kind_ == DocumentWindowKind::RhythmError)
            FloatingSettings.viewRhythmErrors = Global.viewRhythmErrors = false;
        OrderWindowOut(FloatingRecordOf(kind_)->window);
    }

private:
    DocumentWindowKind kind_;
};

}  // namespace

bool IsMainDocumentKind(DocumentWindowKind kind)
{
    return kind == DocumentWindowKind::Output || kind == DocumentWindowKind::Scanned ||
           kind == DocumentWindowKind::Handwriting;
}

bool IsFloatingKind(DocumentWindowKind kind)
{
    return kind == DocumentWindowKind::Detail || kind == DocumentWindowKind::RhythmError ||
           kind == DocumentWindowKind::Keypad;
}

// Has to stay in step with IsFloatingKind: a kind added there without a case here would yield
// null, which FloatingToolWindow dereferences when resized.
FloatingWindowRecord* FloatingRecordOf(DocumentWindowKind kind)
{
    switch (kind) {
    case DocumentWindowKind::Detail: return &DetailWindowRecord;
    case DocumentWindowKind::RhythmError: return &RhythmErrorWindowRecord;
    case DocumentWindowKind::Keypad: return &KeypadWindowRecord;
    default: return nullptr;
    }
}

WindowController::WindowController(DocumentWindowKind kind, QWidget* window, DocumentView* view)
    : kind_(kind), window_(window), view_(view)
{
}

WindowController::~WindowController() = default;

QString WindowController::interfaceName() const
{
    switch (kind_) {
    case DocumentWindowKind::Scanned: return QStringLiteral("ScannedWindow");
    case DocumentWindowKind::Output: return QStringLiteral("OutputWindow");
    case DocumentWindowKind::OutputImage: return QStringLiteral("OutputImageWindow");
    case DocumentWindowKind::RhythmError: return QStringLiteral("RhythmErrorWindow");
    case DocumentWindowKind::Detail: return QStringLiteral("DetailWindow");
    case DocumentWindowKind::Keypad: return QStringLiteral("SibeliusPaletteWindow");
    case DocumentWindowKind::Handwriting: return QStringLiteral("QuiverelWindow");
    }
    return {};
}

void WindowController::setHandle(window_handle handle)
{
    handle_ = handle;
    if (view_)
        view_->setWindowHandle(handle);
}

void WindowController::showWindow()
{
    if (!window_)
        return;
    window_->show();
    window_->raise();
}

void WindowController::setViewNeedsDisplay()
{
    if (view_)
        view_->update();
    else if (window_)
        window_->update();
}

void WindowController::setViewNeedsDisplayInRect(const QRect& rect)
{
    // The rectangle is passed on unchanged, so it is read in the view's coordinates when there is
    // a view and in the window's otherwise.
    if (view_)
        view_->update(rect);
    else if (window_)
        window_->update(rect);
}

void SetWindowControllerFactory(DocumentWindowKind kind, ControllerFactory factory)
{
    // An empty factory removes the entry instead of storing it, which puts the kind back on the
    // generic controller; a stored empty function would throw when called.
    if (factory)
        Factories()[kind] = std::move(factory);
    else
        Factories().erase(kind);
}

std::unique_ptr<WindowController> MakeWindowController(DocumentWindowKind kind, QWidget* parent)
{
    const auto it = Factories().find(kind);
    return it != Factories().end() ? it->second(kind, parent) : MakeGenericController(kind, parent);
}

std::unique_ptr<WindowController> MakeGenericController(DocumentWindowKind kind, QWidget* parent)
{
    QWidget* window = IsFloatingKind(kind) ? new FloatingToolWindow(kind, parent) : new QWidget(parent);
    window->setObjectName(QStringLiteral("window"));
    auto* view = new DocumentView(window);
    auto* grid = new QGridLayout(window);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(view, 0, 0);
    auto controller = std::make_unique<WindowController>(kind, window, view);
    if (kind != DocumentWindowKind::Output && kind != DocumentWindowKind::Scanned)
        return controller;

    // The scroll bars move the window's scroll offsets and redraw it.
    const bool output = kind == DocumentWindowKind::Output;
    // The cast gives null when the parent isn't a MainWindow, and TakeScrollers is then called
    // with that null.
    const auto [vertical, horizontal] = MainWindow::TakeScrollers(dynamic_cast<MainWindow*>(parent), output, window);
    grid->addWidget(vertical, 0, 1);
    grid->addWidget(horizontal, 1, 0);
    controller->setVerticalScroller(vertical);
    controller->setHorizontalScroller(horizontal);
    // The handlers below keep this plain pointer because ownership goes to the caller; moving the
    // unique_ptr leaves the object at its address. The controller has to outlive value changes of
    // the bars and resizes of the view. The handle is read at each call, since it is still 0 here
    // and setHandle comes later.
    WindowController* c = controller.get();
    QObject::connect(vertical, &QScrollBar::valueChanged, [output, c](int value) {
        (output ? OutputScroll : ScannedScroll).vertical = value;
        QueueWindowRedraw(c->handle());
    });
    QObject::connect(horizontal, &QScrollBar::valueChanged, [output, c](int value) {
        (output ? OutputScroll : ScannedScroll).horizontal = value;
        QueueWindowRedraw(c->handle());
        // Sideways scrolling of the output window also redraws the output image window; vertical
        // scrolling leaves it alone.
        if (output)
            QueueWindowRedraw(OutputImageWindow);
    });
    view->setResizeHandler([c] { Wimp_SetScroll(c->handle()); });
    return controller;
}
