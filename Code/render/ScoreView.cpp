/*
 * Converts between view pixels and page units using one zoom, chosen by HandwritingZoomActive, and
 * one origin held in page units. Scroll figures pass through SyncViewOrigin into SetViewOrigin,
 * and the conversions then read the result. The origin is divided by the current zoom when it is
 * set, so it has to be set again after the zoom or the scroll changes.
 */
#include "ScoreView.h"

#include "platform/WindowLayer.h"

std::int32_t& OutputScrollX = OutputScroll.horizontal;
std::int32_t& OutputScrollY = OutputScroll.vertical;
std::int32_t& OutputScrollLimitX = OutputScroll.horizontalMax;
std::int32_t& OutputScrollLimitY = OutputScroll.verticalMax;
double OutputZoom = 1.33;
double HandwritingZoom = 3.0;
std::uint8_t HandwritingZoomActive = 0;
double ViewOriginX = 0, ViewOriginY = 0;
std::int32_t HeaderMargin = HeaderMarginUnset;
OutputViewStateRecord OutputViewState;

double GetCurrentZoom() { return HandwritingZoomActive ? HandwritingZoom : OutputZoom; }
double GetOutputZoom() { return OutputZoom; }
double PageToViewLength(double length) { return length * GetCurrentZoom(); }
double ViewToPageLength(std::int32_t pixels) { return pixels / GetCurrentZoom(); }
double ViewToPageX(double x) { return x / GetCurrentZoom() - ViewOriginX; }
// The sign of y flips here but not in PageToViewY: a page y sent there and back returns as -y.
double ViewToPageY(double y) { return ViewOriginY - y / GetCurrentZoom(); }
double PageToViewX(double x) { return (x + ViewOriginX) * GetCurrentZoom(); }
double PageToViewY(double y) { return (y + ViewOriginY) * GetCurrentZoom(); }

void SetViewOrigin(std::int32_t h, std::int32_t v)
{
    const double z = GetCurrentZoom();
    ViewOriginY = (v - 1) / z;
    ViewOriginX = (h - 1) / z;
}

void SyncViewOrigin() { SetViewOrigin(-OutputScrollX, OutputScrollY); }

std::int32_t GetSystemGap() { return HeaderMargin; }

void ResetScoreView()
{
    OutputScrollX = OutputScrollY = 0;
    OutputScrollLimitX = OutputScrollLimitY = 0;
    OutputZoom = 1.33;
    HandwritingZoom = 3.0;
    HandwritingZoomActive = 0;
    ViewOriginX = ViewOriginY = 0;
    HeaderMargin = HeaderMarginUnset;
    OutputViewState = OutputViewStateRecord{};
}
