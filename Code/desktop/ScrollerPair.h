// What the output and scanned-page windows share about their view and scrollers: a viewport
// beside the main window's pair of scrollers in a grid, the core's hit parts of a scroller's
// actions, showing an offset on a bar, and a view drawn by the window drawing.
#pragma once

#include "platform/WindowHandles.h"

#include <QObject>

#include <functional>

class DocumentView;
class MainWindow;
class QGridLayout;
class QScrollBar;
class QEvent;
class QWidget;
class WindowController;

// The width of the vertical and the height of the horizontal scroller.
constexpr int ScrollerThickness = 15;

// A grid in the frame with the viewport at its top-left; the scrollers (the main window's pair of
// the output or scanned-page window, taken into the frame; without a main window two of the
// frame's own) beside and below it, their strips kept while hidden. They become the controller's
// and report their actions (vertical, Qt action) to `action`.
QGridLayout* PlaceViewAndScrollers(WindowController* controller, QWidget* frame, QWidget* viewport, MainWindow* main,
                                   bool output, std::function<void(bool vertical, int action)> action);
// The hit part the core counts with: 1 page back, 3 page on, 0 none, 2 any other motion.
int ScrollerHitPart(int qtAction);
// Shows a fraction of the bar's range without reporting it as the user's scroll.
void ShowScrollerFraction(QScrollBar* bar, double fraction);
// Sizes the bar's knob to the proportion of the track (0-1; not a number: unchanged).
void ShowScrollerKnobProportion(QScrollBar* bar, double proportion);
// The view's redraws go to the window drawing of the window at (0, 0). The window is named by the
// variable that holds its handle, read at each redraw: a window is given its handle only after its
// controller and view are made.
void DrawViewByWindowDrawing(DocumentView* view, const window_handle* window);

// Hands the viewport's resizes and the window's events to a controller, from a child of the
// window (which may go before the controller): the controller deletes it when it goes first.
class WindowEventRelay : public QObject
{
public:
    WindowEventRelay(QWidget* window, QWidget* viewport, std::function<void()> viewportResized,
                     std::function<bool(QEvent*)> windowEvent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QWidget* viewport_;
    std::function<void()> resized_;
    std::function<bool(QEvent*)> windowEvent_;
};
