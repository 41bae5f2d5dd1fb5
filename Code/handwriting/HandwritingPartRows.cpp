#include "handwriting/HandwritingPartRows.h"

#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkParts.h"
#include "platform/Clocks.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

HandwritingPartRowsServices Services;
float FlingSpeed = 0;          // pixels per millisecond
int32_t FlingLastMs = 0;
ScrollAnimation VerticalAnimation;

int32_t now()
{
    return ViewServices().nowMs ? ViewServices().nowMs() : MillisecondClock();
}

double zoomNow()
{
    return ViewServices().currentZoom ? ViewServices().currentZoom() : 1.0;
}

void reselect()
{
    if (Services.reselectCurrentPart)
        Services.reselectCurrentPart();
}

bool spanOf(int32_t part, bool group, int32_t* top, int32_t* bottom)
{
    partRowSpan(part, top, bottom, group);
    return part >= 0 && part < inkPartCount();
}

} // namespace

HandwritingPartRowsServices& PartRowsServices()
{
    return Services;
}

int32_t partRowHeight(int32_t part)
{
    MutexGuard guard(HandScoreLock);
    part = resolvePart(part);
    if (part < 0 || !TrackModel.tracks[part].firstBar)
        return 0;
    const int32_t row = staffRowOfPart(part);
    const double h = staffRowHeight(row), d = staffRowUnit(row);
    if (d <= 0)
        return 0;
    const double s = Services.staffSizePercent ? Services.staffSizePercent() : 100.0;
    const double height = zoomNow() * (BaseUnit * (h / d) * s / 100.0) + 0.5;
    return std::max(0, static_cast<int32_t>(height));
}

void partRowSpan(int32_t part, int32_t* top, int32_t* bottom, bool group)
{
    *top = *bottom = 0;
    part = resolvePart(part);
    if (part < 0)
        return;
    int32_t first = part, last = part;
    if (group && Services.groupViewOn && Services.groupViewOn() && partRowHeight(part) < rowsViewHeight()) {
        first = firstTrackOfGroup(part);
        last = lastTrackOfGroup(part);
    }
    int32_t y = 0;
    for (int32_t p = 0; p < first; ++p)
        y += partRowHeight(p);
    *top = y;
    for (int32_t p = first; p <= last; ++p)
        y += partRowHeight(p);
    *bottom = y;
}

int32_t partAtY(int32_t y, bool margins)
{
    int32_t top = 0;
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        const int32_t h = partRowHeight(p), bottom = top + h;
        const int32_t inset = margins ? h / 5 : 0;
        if (y >= top + inset && y < bottom - inset)
            return p;
        top = bottom;
    }
    return -1;
}

bool isPartRowVisible(int32_t part, bool whole)
{
    int32_t top, bottom;
    if (!spanOf(part, true, &top, &bottom))
        return false;
    const int32_t viewTop = getScrollY(), viewBottom = viewTop + rowsViewHeight();
    return whole ? top >= viewTop && bottom <= viewBottom : bottom > viewTop && top < viewBottom;
}

void startFling(int32_t durationMs, int32_t distance, int32_t sinceMs)
{
    if (distance != 0 && sinceMs <= 100) {
        FlingSpeed = static_cast<float>(distance) / static_cast<float>(std::max(durationMs, 1));
        FlingLastMs = now();
        scheduleDeferredCall(kCallFlingStep, kAnimationStepMs);
        return;
    }
    FlingSpeed = 0;
    finishScrollAnimationAt(&VerticalAnimation, getScrollY());
    reselect();
}

void flingStep()
{
    if (FlingSpeed == 0)
        return;
    const int32_t t = now();
    const int32_t elapsed = t - FlingLastMs;
    FlingLastMs = t;
    const int32_t step = static_cast<int32_t>(FlingSpeed * static_cast<float>(elapsed));
    if (std::abs(step) < 4 || (Services.scrollHeld && Services.scrollHeld()) || !setScrollY(getScrollY() - step, true)) {
        FlingSpeed = 0;
        finishScrollAnimationAt(&VerticalAnimation, getScrollY());
        reselect();
        return;
    }
    requestHandwritingRedraw(true);
    FlingSpeed /= std::max(static_cast<float>(elapsed) / 40.0f, 1.1f);
    scheduleDeferredCall(kCallFlingStep, kAnimationStepMs);
}

void scrollAnimationStep()
{
    int32_t y = getScrollY();
    if (stepScrollAnimation(&VerticalAnimation, &y))
        scheduleDeferredCall(kCallScrollStep, kAnimationStepMs);
    setScrollY(y, false);
}

bool isScrollAnimating()
{
    if (ViewServices().isTypesetView && ViewServices().isTypesetView())
        return false;
    return (ViewServices().verticalPanActive && ViewServices().verticalPanActive()) || FlingSpeed != 0 ||
           isScrollAnimationActive(&VerticalAnimation);
}

void resetScrollAnimation()
{
    FlingSpeed = 0;
    VerticalAnimation = {};
}

float verticalFlingSpeed()
{
    return FlingSpeed;
}

void installHandwritingPartRows()
{
    ViewServices().partRowExtent = [](int32_t part, bool grouped, int32_t* top, int32_t* bottom) {
        return spanOf(part, grouped, top, bottom);
    };
    setDeferredCallHandler(kCallScrollStep, scrollAnimationStep);
    setDeferredCallHandler(kCallFlingStep, flingStep);
}
