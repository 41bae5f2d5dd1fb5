/*
 * Keeps one remembered window docked over the output view's header band, placing it again when it
 * is shown, raised or fitted to the header. DockOutputImageStrip has to come first: until then the
 * fit does nothing.
 */
#include "desktop/OutputImageWindow.h"

#include "editor/OutputWindow.h"
#include "render/ScoreZoom.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

// Becomes null when the window is destroyed, which turns later fits into no-ops.
QPointer<QWidget> Strip;

class StripDocking : public QObject
{
public:
    explicit StripDocking(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Shown or raised: placing the strip neither shows nor raises it, so this cannot recur.
        if (event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange)
            ReattachOutputImageWindow();
        return false;
    }
};

} // namespace

void DockOutputImageStrip(QWidget* window)
{
    if (!window)
        return;
    Strip = window;
    // Owned by the window, so it is deleted with it.
    new StripDocking(window);
}

void FitOutputImageStripToHeader()
{
    if (!Strip)
        return;
    const int height = GetScoreViewHeaderOffset();
    if (Strip->height() != height)
        Strip->resize(Strip->width(), height);
    ReattachOutputImageWindow();
}
