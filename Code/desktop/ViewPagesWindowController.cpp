/*
 * Shows the page manager as two stacked panes, scans above scores, and links their scroll bars and
 * mouse input to the shared PageManager state. Painting and clicks go to the core, and the core
 * moves the bars and asks for redraws through hooks that the controller installs. Bars hold
 * fractions scaled to kScrollUnits, while PageManager holds offsets within each section's extent,
 * so every scroll path converts between the two. One controller is current at a time, and the free
 * functions reach the bars through it.
 */
#include "desktop/ViewPagesWindowController.h"

#include "pages/PageManagerLayout.h"
#include "pages/PageManagerMouse.h"
#include "platform/Colours.h"
#include "platform/DrawContext.h"
#include "platform/MouseClicks.h"
#include "platform/WindowClients.h"
#include "platform/WindowHandles.h"
#include "platform/WindowSystem.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Scroll bars carry the page manager's fractions in these steps.
constexpr int kScrollUnits = 100000;

// Turns null if the controller is destroyed, so callers of Current() must expect null.
QPointer<ViewPagesWindowController> CurrentController;

// Holds a pane and its scroll bar: the pane fills it, the bar covers the strip beside the rows.
class PaneHolder : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* child : children) {
            // In a holder 200 wide the bar runs from x 184 to 198, leaving 2 pixels free at the
            // right, the width of the controller's resize strip. The max and min calls keep sizes
            // from going negative in a tiny holder.
            if (qobject_cast<QScrollBar*>(child))
                child->setGeometry(std::max(0, width() - 16), 1, std::min(width(), 14), std::max(0, height() - 3));
            else
                child->setGeometry(rect());
        }
    }
};

void Dispatch(int32_t x, int32_t y, int32_t code, int icon)
{
    MouseClickBlock block;
    block.mouse.x = x;
    // The click block counts y upwards from the top edge, so a pixel 40 down is sent as -40.
    block.mouse.y = -y;
    block.mouse.buttons = code;
    block.mouse.window = ViewPagesWindow;
    block.mouse.icon = icon;
    if (CoreWindowClients().ViewPagesWindowClick)
        CoreWindowClients().ViewPagesWindowClick(&block);
}

} // namespace

ViewPagesPaneView::ViewPagesPaneView(int section, QWidget* parent) : QWidget(parent), section_(section)
{
    // Without tracking, Qt reports motion only while a button is held, and PageManagerPointerMove
    // would miss plain hovering.
    setMouseTracking(true);
    setObjectName(section == 0 ? QStringLiteral("scansAudioView") : QStringLiteral("scoresView"));
}

void ViewPagesPaneView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawContext* context = DrawContext_Create(&painter);
    // The drawing code works through this global, so the earlier context is put back before this
    // one is destroyed.
    DrawContext* saved = CurrentDrawContext;
    CurrentDrawContext = context;
    if (ViewPagesWindowController* c = ViewPagesWindowController::Current())
        PageManager.contentBottom = c->height();
    // The order is top, left, bottom, right. The whole pane is drawn, whatever part the paint
    // event asked for.
    IntRect clip{0, 0, height(), width()};
    DrawPageManager(clip, paneFlags());
    CurrentDrawContext = saved;
    DrawContext_Destroy(context);
}

// The right button takes precedence: its code is the same for single and double clicks, with or
// without Alt.
void ViewPagesPaneView::press(QMouseEvent* event, bool isDouble)
{
    const QPoint p = event->position().toPoint();
    const bool option = event->modifiers() & Qt::AltModifier;
    int32_t code;
    if (event->button() == Qt::RightButton)
        code = kClickSecondary;
    else if (isDouble)
        code = option ? kClickDoubleOption : kClickDouble;
    else
        code = option ? kClickSingleOption : kClickSingle;
    // Only a single left press can turn into a drag. The position is kept because the drag is
    // later reported from where it began.
    pressed_ = event->button() == Qt::LeftButton && !isDouble;
    dragSent_ = false;
    pressAt_ = p;
    Dispatch(p.x(), p.y(), code, paneFlags());
}

void ViewPagesPaneView::mousePressEvent(QMouseEvent* event) { press(event, false); }
// Qt sends this in place of the second press, so the core sees a single click first and then the
// double.
void ViewPagesPaneView::mouseDoubleClickEvent(QMouseEvent* event) { press(event, true); }

void ViewPagesPaneView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // The point takes the vertical coordinate first.
    StorePointerPosition(PointerPoint{int16_t(p.y()), int16_t(p.x())});
    PointerX = p.x();
    PointerY = p.y();
    PageManagerPointerMove(p.x(), p.y(), paneFlags());
    // The drag is sent once per press, after more than 3 pixels of combined movement: 2 across and
    // 2 down start it, 2 across and 1 down do not.
    if (pressed_ && !dragSent_ && (p - pressAt_).manhattanLength() > 3) {
        dragSent_ = true;
        Dispatch(pressAt_.x(), pressAt_.y(), (event->modifiers() & Qt::AltModifier) ? kClickDragOption : kClickDrag,
                 paneFlags());
    }
    // Tested after the dispatch, so a mode set by the drag click already takes effect in this same
    // event.
    if (PageManager.dragMode == 3)
        PageEntryDragMove();
}

void ViewPagesPaneView::mouseReleaseEvent(QMouseEvent*)
{
    // The drag is ended while its mode is still set; the reset below then applies to every mode.
    if (PageManager.dragMode == 3)
        PageEntryDragEnd();
    PageManager.dragMode = 0;
    pressed_ = dragSent_ = false;
}

// The splitter lays its panes out after the window's own resize and reports only the user's moves
// of its handle: the page manager learns the pages pane's height from the pane itself, or its
// scrolling and the drag's edge scrolling work from a height of 0.
void ViewPagesPaneView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ViewPagesWindowController* c = ViewPagesWindowController::Current();
    // Resizes that arrive during construction, before this controller is current, are ignored. The
    // comparison also keeps a pane from reporting to a controller other than its own.
    if (section_ == 0 && c && c->scansAudioView() == this)
        c->splitViewDidResizeSubviews();
}

void ViewPagesPaneView::wheelEvent(QWheelEvent* event)
{
    // An extent of 0 means there is nothing to scroll, and it would also be a zero divisor below.
    const int32_t extent = PageManager.scrollExtent[section_];
    if (extent == 0)
        return;
    // One wheel notch is 120 units and moves 16 units of offset: with an extent of 800 that is a
    // fraction of 0.02. Turning the wheel up gives a positive step, so it is negated to move
    // towards the top.
    const double step = event->angleDelta().y() / 120.0 * 16.0 / extent;
    if (step != 0)
        ScrollPaneBy(section_, -step);
}

ViewPagesWindowController::ViewPagesWindowController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("viewPagesWindow"));
    split_ = new QSplitter(Qt::Vertical, this);
    split_->setObjectName(QStringLiteral("splitView"));
    split_->setChildrenCollapsible(false);
    for (int section = 0; section < 2; ++section) {
        // The pane spans the holder; its scroll bar lies over the margin right of the rows.
        QWidget* holder = new PaneHolder(split_);
        panes_[section] = new ViewPagesPaneView(section, holder);
        // Made after the pane, so it is stacked above it where the two overlap.
        scrollers_[section] = new QScrollBar(Qt::Vertical, holder);
        scrollers_[section]->setObjectName(section == 0 ? QStringLiteral("scansScroller")
                                                        : QStringLiteral("scoresScroller"));
        scrollers_[section]->setRange(0, kScrollUnits);
        scrollers_[section]->setEnabled(true);
        split_->addWidget(holder);
        QObject::connect(scrollers_[section], &QAbstractSlider::actionTriggered, this,
                         [this, section](int action) { scrollerAction(section, action); });
    }
    split_->setSizes({300, 300});
    strip_ = new QWidget(this);
    strip_->setObjectName(QStringLiteral("resizeStrip"));
    strip_->setCursor(Qt::SizeHorCursor);
    // Handle 1 lies between the two panes; Qt keeps handle 0 hidden.
    split_->handle(1)->setCursor(Qt::SizeVerCursor);
    QObject::connect(split_, &QSplitter::splitterMoved, this, [this] { splitViewDidResizeSubviews(); });
    CurrentController = this;
    SetPageListPresent(true);
    PageManagerViewServices& hooks = PageManagerViewHooks();
    // The hooks capture nothing and find the controller at call time. This one moves only the bar
    // and leaves PageManager.scrollOffset to the core.
    hooks.setScrollFraction = [](int section, double f) {
        if (QScrollBar* bar = GetViewPagesScroller(section)) {
            const QSignalBlocker block(bar);
            bar->setValue(int(std::lround(std::clamp(f, 0.0, 1.0) * kScrollUnits)));
        }
    };
    hooks.setKnobProportion = SetPaneKnobProportion;
    hooks.redraw = [] {
        if (ViewPagesWindowController* c = ViewPagesWindowController::Current())
            c->setViewNeedsDisplay();
    };
}

ViewPagesWindowController::~ViewPagesWindowController()
{
    // If a newer controller has already taken over, its hooks and its page list state are left
    // alone.
    if (CurrentController == this) {
        PageManagerViewHooks() = PageManagerViewServices{};
        CurrentController = nullptr;
        SetPageListPresent(false);
    }
}

ViewPagesWindowController* ViewPagesWindowController::Current() { return CurrentController; }

void ViewPagesWindowController::setViewNeedsDisplay()
{
    panes_[0]->update();
    panes_[1]->update();
}

// The heights must be stored before the layout call, which works from PageManager. Besides the
// user's moves of the handle, resizes of the window and of the top pane lead here too.
void ViewPagesWindowController::splitViewDidResizeSubviews()
{
    PageManager.pagesPaneHeight = panes_[0]->height();
    PageManager.contentBottom = height();
    LayoutPageManager();
    setViewNeedsDisplay();
}

void ViewPagesWindowController::scrollSection(int section, double value)
{
    if (section < 0 || section > 1) {
        ReportWindowInternalError("Unsupported scroller");
        return;
    }
    // Adding 0.5 before the cut rounds to the nearest offset: an extent of 333 at 0.5 gives 166.5,
    // stored as 167. The bar itself is not moved here.
    PageManager.scrollOffset[section] = int32_t(PageManager.scrollExtent[section] * value + 0.5);
    setViewNeedsDisplay();
}

void ViewPagesWindowController::scrollerAction(int section, int action)
{
    QScrollBar* bar = scrollers_[section];
    const int32_t extent = PageManager.scrollExtent[section];
    const int32_t offset = PageManager.scrollOffset[section];
    // A page is the pane's height less a fixed allowance. With a top pane 360 high the page is
    // 300, so stepping on from offset 100 in an extent of 1000 gives a fraction of 0.4.
    const int32_t page = std::max(0, panes_[section]->height() - (section == 0 ? 60 : 25));
    switch (action) {
    case QAbstractSlider::SliderPageStepSub:
    case QAbstractSlider::SliderPageStepAdd:
        if (extent > 0)
            SetPaneScrollFraction(section,
                                  double(action == QAbstractSlider::SliderPageStepSub ? offset - page : offset + page) /
                                      extent);
        // Qt has already moved the slider by its own page step and takes that position as the
        // value once this signal returns. Putting the slider back on the value keeps the step
        // worked out here, or no movement when the extent is 0.
        bar->setSliderPosition(bar->value());
        break;
    case QAbstractSlider::SliderMove:
    case QAbstractSlider::SliderToMinimum:
    case QAbstractSlider::SliderToMaximum:
        // The slider position is read because the bar's value is not yet updated while this signal
        // runs.
        scrollSection(section, double(bar->sliderPosition()) / kScrollUnits);
        break;
    case QAbstractSlider::SliderNoAction: return;
    // Single steps end here as well: they are reported and the bar returns to its value.
    default:
        ReportWindowInternalError("Unhandled scroller part");
        bar->setSliderPosition(bar->value());
        return;
    }
    setViewNeedsDisplay();
}

void ViewPagesWindowController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The strip with the resize pointer lies over the panes' right-edge frame.
    const int stripWidth = std::min(2, width());
    split_->setGeometry(0, 0, width(), height());
    strip_->setGeometry(width() - stripWidth, 0, stripWidth, height());
    strip_->raise();
    // Must be set before the call below, which lays the page manager out.
    PageManager.width = width();
    splitViewDidResizeSubviews();
}

void ViewPagesWindowController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // An entry still at its default is taken to mean that the table has not been set up yet.
    if (WimpColourTable[16] == ColourTriple{})
        Wimp_SetUpColourTable();
    const ColourTriple c = WimpColourTable[16];
    painter.fillRect(rect(), QColor(ColourRed(c), ColourGreen(c), ColourBlue(c)));
}

// A section other than 0 or 1 is reported as an internal error, while a missing controller just
// gives null.
QScrollBar* GetViewPagesScroller(int section)
{
    ViewPagesWindowController* c = ViewPagesWindowController::Current();
    if (section < 0 || section > 1) {
        ReportWindowInternalError("Unsupported scroller");
        return nullptr;
    }
    return c ? (section == 0 ? c->scansScroller() : c->scoresScroller()) : nullptr;
}

// Sets the offset and the bar together, but does not redraw the panes, so the caller has to ask
// for that. The offset is stored even when no controller exists.
void SetPaneScrollFraction(int section, double fraction)
{
    if (std::isnan(fraction) || section < 0 || section > 1)
        return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    PageManager.scrollOffset[section] = int32_t(PageManager.scrollExtent[section] * fraction + 0.5);
    if (QScrollBar* bar = GetViewPagesScroller(section)) {
        const QSignalBlocker block(bar);
        bar->setValue(int(std::lround(fraction * kScrollUnits)));
        bar->setSliderPosition(bar->value());
    }
}

void SetPaneKnobProportion(int section, double proportion)
{
    if (std::isnan(proportion))
        return;
    if (QScrollBar* bar = GetViewPagesScroller(section)) {
        // Qt's knob covers pageStep / (range + pageStep) of the track.
        const double p = std::clamp(proportion, 0.0, 0.999);
        // Solves page / (range + page) = p: 0.2 gives a page of 25000, and 25000 / 125000 is 0.2.
        // The cap of 0.999 keeps the divisor above zero and the result within an int.
        bar->setPageStep(std::max(1, int(std::lround(p / (1 - p) * kScrollUnits))));
    }
}

void ScrollPaneBy(int section, double delta)
{
    QScrollBar* bar = GetViewPagesScroller(section);
    ViewPagesWindowController* c = ViewPagesWindowController::Current();
    if (!bar || !c)
        return;
    {
        const QSignalBlocker block(bar);
        // The bar holds its value within its range, and the offset is then taken from the bar, so
        // scrolling stops at either end: 1000 moved by -0.02 would be -1000 and becomes 0.
        bar->setValue(bar->value() + int(std::lround(delta * kScrollUnits)));
    }
    c->scrollSection(section, double(bar->value()) / kScrollUnits);
}

// The host owns the controller as its parent. The size is taken from the host once, here, and the
// constructor has already made the new controller the current one.
ViewPagesWindowController* AttachViewPagesWindow(QWidget* host)
{
    auto* controller = new ViewPagesWindowController(host);
    controller->setGeometry(host->rect());
    controller->show();
    return controller;
}
