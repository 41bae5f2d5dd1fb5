/*
 * Sets the zoom of the output and handwriting views, and works out the header margin and the areas
 * to redraw. Outside printing, an output zoom change in SetScoreZoom rescales the caret box and
 * calls RelayoutScoreView, which measures the page and, when asked to fit, calls SetScoreZoom in
 * turn. HandwritingZoomActive picks the zoom being changed. HeaderMargin is kept in page units and
 * feeds both the fit zoom and the vertical offset of the redraws.
 */
#include "ScoreZoom.h"

#include "PageDrawer.h"
#include "ScoreCoordinates.h"
#include "ScorePrimitives.h"
#include "ScoreView.h"
#include "StaffWalk.h"
#include "platform/DrawPrimitives.h"
#include "platform/WindowClients.h"
#include "platform/WindowLayer.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>

ScoreZoomClients ZoomClients;
double OutputUnitScaleX = 1.0, OutputUnitScaleY = 1.0;

namespace {
double snap(double z, double lo, double hi, double to) { return z >= lo && z <= hi ? to : z; }

// Staff rows count y downwards while the view conversion takes it negative downwards, hence the
// subtractions; the band is widened by 64 page units on both sides. With zoom 1, a zero origin and
// no header offset, rows 100 to 200 give h = -1, y1 = -37 and y0 = -266.
void redrawArea(double x0, double x1, std::int32_t top, std::int32_t bottom)
{
    const double z = GetCurrentZoom();
    const int offset = GetScoreViewHeaderOffset();
    const std::int32_t h = static_cast<std::int32_t>((-offset - 1) / z);
    const std::int32_t y1 = static_cast<std::int32_t>(PageToViewY(h + 64 - top));
    const std::int32_t y0 = static_cast<std::int32_t>(PageToViewY(h - 64 - bottom)) - 1;
    Wimp_RedrawArea(OutputWindow, static_cast<std::int32_t>(x0), y0, static_cast<std::int32_t>(x1), y1);
}
bool rowKnown(int staff) { return staff >= 0 && staff < StaffRowCapacity; }

// The caret's view box is kept in view pixels from the page's edges, and a selection box is drawn
// from it: a new zoom scales it with the page, so that it stays on the page points it marks (the
// insertion cursor is drawn at the caret's page point itself).
void keepCaretOnItsPagePoint(double from, double to)
{
    // Without a positive old zoom there is no usable ratio, so the box is left as it is.
    if (!(from > 0) || from == to) return;
    const auto scaled = [f = to / from](std::int32_t v) { return static_cast<std::int32_t>(std::lround(v * f)); };
    OutputCaret.viewLeft = scaled(OutputCaret.viewLeft);
    OutputCaret.viewRight = scaled(OutputCaret.viewRight);
    OutputCaret.viewTop = scaled(OutputCaret.viewTop);
    OutputCaret.viewBottom = scaled(OutputCaret.viewBottom);
}
}

double OutputPageWidth() { UseOutputPageLayoutScale(); return PageWidthInPageUnits(OutputPageData) * OutputUnitScaleX; }
double OutputPageHeight() { return PageHeightInPageUnits(OutputPageData) * OutputUnitScaleY; }

void UseOutputWindowZoom() { HandwritingZoomActive = 0; }
void UseHandwritingWindowZoom() { HandwritingZoomActive = 1; }

void SetScoreZoom(bool redraw, double z)
{
    z = snap(z, 0.99, 1.01, 1);
    z = snap(z, 1.99, 2.01, 2);
    // The handwriting zoom ends here: no caret scaling, relayout or redraw follows, even with
    // redraw set.
    if (HandwritingZoomActive) {
        z = snap(z, 2.99, 3.01, 3);
        z = snap(z, 3.99, 4.01, 4);
        z = snap(z, 2.99, 3.01, 3);
        HandwritingZoom = z;
        return;
    }
    const double before = OutputZoom;
    OutputZoom = snap(z, 1.32, 1.34, 1.33);
    if (!IsPrintPass()) {
        keepCaretOnItsPagePoint(before, OutputZoom);
        OutputViewState.rememberedScroll = -1;
        if (ZoomClients.computeOutputPageMetrics) ZoomClients.computeOutputPageMetrics(1, 0);
        // Passing false ends the mutual calls, since true would make RelayoutScoreView call
        // SetScoreZoom again. OutputZoom must already hold the new value, because the header
        // offset is computed from it.
        RelayoutScoreView(false);
    }
    if (redraw) {
        OutputViewState.highlightCounters[0] = OutputViewState.highlightCounters[1] = 0;
        QueueWindowRedraw(OutputWindow);
        if (ZoomClients.refreshOutputTitle) ZoomClients.refreshOutputTitle();
    }
}

void SetOutputWindowZoom(bool redraw, double zoom)
{
    // The flag stays cleared for the whole call, so the relayout inside also measures at the
    // output zoom; the caller's choice is put back afterwards.
    const std::uint8_t saved = HandwritingZoomActive;
    HandwritingZoomActive = 0;
    SetScoreZoom(redraw, zoom);
    HandwritingZoomActive = saved;
}

void SetHandwritingWindowZoom(bool redraw, double zoom)
{
    const std::uint8_t saved = HandwritingZoomActive;
    HandwritingZoomActive = 1;
    SetScoreZoom(redraw, zoom);
    HandwritingZoomActive = saved;
}

// A factor of 1 means zoom 1.33. Snapping comes after the multiplication: 1.5 gives 1.995, which
// becomes 2.
void SetScoreZoomPercent(bool redraw, double factor) { SetScoreZoom(redraw, factor * 1.33); }

void GetOutputViewSize(std::int32_t* width, std::int32_t* height)
{
    WindowBox box;
    Wimp_GetContentBox(OutputWindow, &box, 0);
    if (width) *width = box.Width();
    if (height) *height = box.Height() - 15;
}

double ComputeFitPageZoom()
{
    std::int32_t w = 0, h = 0;
    GetOutputViewSize(&w, &h);
    const double pw = OutputPageWidth() + 1;
    double ph = OutputPageHeight() + 1;
    if (HeaderMargin != HeaderMarginUnset) ph += HeaderMargin;
    // The tighter direction wins, less 0.001 so that the page stays just inside. A 1104 by 1200
    // view with pw 500 and ph 800 gives min(2, 1.5) - 0.001 = 1.499. A view narrower than 104
    // pixels gives a negative zoom, which RelayoutScoreView raises through ClampFitZoom.
    const double z = std::min((w - 104) / pw, h / ph) - 0.001;
    return std::min(z, 8.0);
}

double ClampFitZoom(double zoom) { return std::clamp(zoom, 0.1, 8.0); }

// Takes the widest gap between neighbouring staves, doubles it, subtracts 32 and keeps the result
// within 60 to 120. A gap of 70 gives 108, a gap of 40 gives 48 and so stays at 60, and a gap of
// 80 gives 128, which is cut to 120.
std::int32_t HeaderMarginFromStaves(const std::int32_t* y, const std::int32_t* system, int count)
{
    std::int32_t best = 60;
    bool any = false;
    auto consider = [&](int a, int b) {
        const std::int32_t c = (y[b] - y[a]) * 2 - 32;
        any = true;
        if (c > best) best = c;
    };
    // Once two neighbours share a system, only gaps inside systems count; if every staff stands
    // alone, the gaps between systems are used instead.
    bool shared = false;
    for (int i = 0; i + 1 < count; ++i)
        if (system[i] == system[i + 1]) shared = true;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && (!shared || system[i] == system[i - 1])) consider(i - 1, i);
        if (i + 1 < count && (!shared || system[i] == system[i + 1])) consider(i, i + 1);
    }
    // With fewer than two staves there is no gap to measure, and the margin takes its upper limit.
    if (!any || best >= 121) return 120;
    return best;
}

std::int32_t RelayoutScoreView(bool fitZoom)
{
    if (ScorePageCount <= 0) {
        HeaderMargin = HeaderMarginUnset;
        QueueWindowRedraw(OutputWindow);
        return HeaderMarginUnset;
    }
    if (CoreWindowClients().UpdateScannedView) CoreWindowClients().UpdateScannedView(1, 1);
    bool typeset = false;
    if (CurrentScorePage >= 1 && CurrentScorePage <= MaxScorePages && InstalledScoreServices.pageListHasId)
        typeset = InstalledScoreServices.pageListHasId(ScorePageTable[CurrentScorePage - 1].id);
    if (typeset && ZoomClients.currentPageIsHandwritten && ZoomClients.currentPageIsHandwritten()) typeset = false;

    // This pass has to come before the margin is computed, since the staff tables are read right
    // after it. MeasuringPass must be cleared again, or later slurs would be measured and not
    // drawn.
    MeasuringPass = true;
    IntRect empty;
    DrawCurrentScorePage(0, -GetScoreViewHeaderOffset(), nullptr, empty, 0, nullptr);
    MeasuringPass = false;

    if (!typeset || OutputViewState.performanceView) {
        HeaderMargin = HeaderMarginUnset;
    } else {
        const int rows = std::clamp<int>(StaffRowCount, 0, StaffRowTableSize);
        HeaderMargin = HeaderMarginFromStaves(StaffRowTables.middle, StaffRowTables.system, rows);
    }
    if (fitZoom) {
        // The fit zoom reads HeaderMargin, so the margin is settled first. Without zoomToFit, or
        // in the performance view, the current zoom is simply applied again, which still redraws.
        double zoom = GetCurrentZoom();
        if (!OutputViewState.performanceView && OutputViewState.zoomToFit) zoom = ClampFitZoom(ComputeFitPageZoom());
        SetScoreZoom(true, zoom);
    }
    if (ZoomClients.updateOutputToolbarViewPosition) ZoomClients.updateOutputToolbarViewPosition();
    return HeaderMargin;
}

std::int32_t GetScoreViewHeaderOffset()
{
    if (HeaderMargin == HeaderMarginUnset) return 0;
    WindowBox box;
    Wimp_GetContentBox(OutputWindow, &box, 0);
    // The margin becomes view pixels but takes at most half of the view height: margin 100 at zoom
    // 2 is 200 pixels, cut to 150 in a view 300 high.
    const double offset = std::min(HeaderMargin * GetCurrentZoom(), (box.Height() - 15) * 0.5);
    return static_cast<std::int32_t>(offset);
}

void ResetHeaderMargin() { HeaderMargin = HeaderMarginUnset; }
double GetHeaderMarginPlus200() { return HeaderMargin + 200.0; }

void ScrollStaffIntoView(int staff)
{
    if (!rowKnown(staff)) return;
    redrawArea(PageToViewX(0), 8191, StaffRowTop[staff], StaffRowBottom[staff]);
}
void ScrollStaffIntoViewWide(int staff)
{
    if (!rowKnown(staff)) return;
    redrawArea(0, 4096, StaffRowTop[staff], StaffRowBottom[staff]);
}
void ScrollStaffRowIntoView(int staff)
{
    if (!rowKnown(staff)) return;
    redrawArea(0, OutputViewState.pageWidthView, StaffRowTop[staff], StaffRowBottom[staff]);
}
// The band runs from the top of first to the bottom of last, so first must be the upper staff.
void ScrollStaffRangeIntoView(int first, int last)
{
    if (!rowKnown(first) || !rowKnown(last)) return;
    redrawArea(0, OutputViewState.pageWidthView, StaffRowTop[first], StaffRowBottom[last]);
}

// Unlike redrawArea, this takes y values already negative downwards and adds no border, only the
// header shift; y0 is the lower edge.
void ScrollRectIntoView(std::uint32_t window, double x0, double y0, double x1, double y1)
{
    const double z = GetCurrentZoom();
    const std::int32_t h = static_cast<std::int32_t>((-GetScoreViewHeaderOffset() - 1) / z);
    Wimp_RedrawArea(window, static_cast<std::int32_t>(PageToViewX(x0)), static_cast<std::int32_t>(PageToViewY(y0 + h)),
                    static_cast<std::int32_t>(PageToViewX(x1)), static_cast<std::int32_t>(PageToViewY(y1 + h)));
}

void QueuePageRectRedraw(std::uint32_t window, double left, double y0, double right, double y1)
{
    ScrollRectIntoView(window, left, y0, right, y1);
}

void ResetScoreZoom()
{
    ZoomClients = ScoreZoomClients{};
    OutputUnitScaleX = OutputUnitScaleY = 1.0;
}
