// Score zoom and the output window's header margin: snapping the zoom of the output and
// handwriting views, the fit-page zoom, the header margin from the gaps between the staves of the
// page, the header offset of the view, and queued redraws of staves, staff ranges and page boxes.
#pragma once

#include <cstdint>

// What the zoom needs of the windows above it; each entry may be left empty.
struct ScoreZoomClients {
    void (*computeOutputPageMetrics)(int a, int b) = nullptr;
    bool (*currentPageIsHandwritten)() = nullptr;
    // Refreshes the output window's title by setting the score's modified state again.
    void (*refreshOutputTitle)() = nullptr;
    void (*updateOutputToolbarViewPosition)() = nullptr;
};
extern ScoreZoomClients ZoomClients;

void SetScoreZoom(bool redraw, double zoom);
void SetOutputWindowZoom(bool redraw, double zoom);
void SetHandwritingWindowZoom(bool redraw, double zoom);
void SetScoreZoomPercent(bool redraw, double factor);
void UseOutputWindowZoom();
void UseHandwritingWindowZoom();

double ComputeFitPageZoom();
double ClampFitZoom(double zoom);   // 0.1 .. 8
std::int32_t RelayoutScoreView(bool fitZoom);
// The header margin the staves' vertical positions give (y downwards, one per staff in order,
// system numbers alongside).
std::int32_t HeaderMarginFromStaves(const std::int32_t* y, const std::int32_t* system, int count);

std::int32_t GetScoreViewHeaderOffset();
void ResetHeaderMargin();
double GetHeaderMarginPlus200();
void GetOutputViewSize(std::int32_t* width, std::int32_t* height);

// Page units per unit of the output page's size, horizontally and vertically.
extern double OutputUnitScaleX, OutputUnitScaleY;
double OutputPageWidth();    // page width times its unit scale
double OutputPageHeight();

// Queued redraws of the output window (they never scroll).
void ScrollStaffIntoView(int staff);
void ScrollStaffIntoViewWide(int staff);
void ScrollStaffRowIntoView(int staff);
void ScrollStaffRangeIntoView(int first, int last);
void ScrollRectIntoView(std::uint32_t window, double x0, double y0, double x1, double y1);
// The same page rectangle as the editors ask for it (vertical values negative downwards).
void QueuePageRectRedraw(std::uint32_t window, double left, double y0, double right, double y1);

void ResetScoreZoom();   // zoom clients, unit scales (tests)
