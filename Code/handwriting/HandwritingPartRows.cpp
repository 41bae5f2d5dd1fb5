/*
 * Stacks the rows of the parts from top to bottom and scrolls the view over them. Positions are
 * not stored: each query adds up partRowHeight from the first part, so a change of scale or staff
 * size takes effect at once. Vertical movement comes from a fling or from an animation towards a
 * target, both advanced by deferred calls and both acting on the view's single scroll position.
 * installHandwritingPartRows must register those calls and the row extent query before they are
 * used.
 */
#include "handwriting/HandwritingPartRows.h"

#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/input/InkParts.h"
#include "platform/Clocks.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Each callback may be unset and is tested before it is called.
HandwritingPartRowsServices Services;
// Also tells whether a fling is running: at 0, a step still pending returns without doing
// anything.
float FlingSpeed = 0;          // pixels per millisecond
int32_t FlingLastMs = 0;
ScrollAnimation VerticalAnimation;

int32_t now()
{
    return ViewServices().nowMs ? ViewServices().nowMs() : MillisecondClock();
}

void reselect()
{
    if (Services.reselectCurrentPart)
        Services.reselectCurrentPart();
}

// Only a part number in range gives true. A negative one gives false even where partRowSpan has
// resolved it and filled the bounds, so callers resolve the current part first.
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
    // A part without a first bar has no height and takes no room in the stack.
    if (part < 0 || !TrackModel.tracks[part].firstBar)
        return 0;
    const int32_t row = staffRowOfPart(part);
    const double h = staffRowHeight(row), d = staffRowUnit(row);
    if (d <= 0)
        return 0;
    const double s = Services.staffSizePercent ? Services.staffSizePercent() : 100.0;
    // The row is as high as its staves are drawn, at the row scale. At the bare zoom it stood six
    // times as high as its staff: over the row, the writing area ran far below the staff; in the
    // score area beside a writing strip, whose scale the staves take there, a piano's row stood
    // 2,024 pixels high round staves a strip high. Either way the next part's row lay out of sight.
    const double height = staffRowScale(row) * (BaseUnit * (h / d) * s / 100.0) + 0.5;
    return std::max(0, static_cast<int32_t>(height));
}

void partRowSpan(int32_t part, int32_t* top, int32_t* bottom, bool group)
{
    *top = *bottom = 0;
    part = resolvePart(part);
    if (part < 0)
        return;
    int32_t first = part, last = part;
    // The span widens to the whole group only while the part's own row is lower than the view; a
    // taller row is reported alone.
    if (group && Services.groupViewOn && Services.groupViewOn() && partRowHeight(part) < rowsViewHeight()) {
        first = firstTrackOfGroup(part);
        last = lastTrackOfGroup(part);
    }
    int32_t y = 0;
    // With rows of 100, 150 and 120, the second part spans 100 to 250.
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
        // The margins leave out a fifth at each end, so a row of 100 at the top answers only for y
        // from 20 to 79. A row without height is never hit.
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
    // The whole span must lie within the view, or else any overlap will do; a span that merely
    // touches the view's edge is not visible.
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
    // A slow or motionless release ends the movement here: the animation is settled at the present
    // position and the current part is selected again, just as at the end of a fling.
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
    // The tests run in this order so that the view is not scrolled for a step under 4 pixels or
    // while the scroll is held. A false answer from setScrollY ends the fling too.
    if (std::abs(step) < 4 || (Services.scrollHeld && Services.scrollHeld()) || !setScrollY(getScrollY() - step, true)) {
        FlingSpeed = 0;
        finishScrollAnimationAt(&VerticalAnimation, getScrollY());
        reselect();
        return;
    }
    requestHandwritingRedraw(true);
    // Each step divides the speed by at least 1.1, and a late one by more: 80 ms gives a divisor
    // of 2.
    FlingSpeed /= std::max(static_cast<float>(elapsed) / 40.0f, 1.1f);
    scheduleDeferredCall(kCallFlingStep, kAnimationStepMs);
}

void scrollAnimationStep()
{
    // Starts from the present position, and the animation's last value is applied too, after the
    // rescheduling has stopped.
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

void bringCurrentPartIntoView(bool immediate)
{
    const int32_t part = resolvePart(kCurrentPart);
    int32_t top = 0, bottom = 0;
    if (!spanOf(part, true, &top, &bottom))
        return;
    const int32_t area = rowsViewHeight();
    // Centres the span, shifted by the button bar and an eighth of its height. For a span of 400
    // to 600, a bar of 40 and an area of 300, the target is 500 + 40 - 25 - 150 = 365.
    int32_t target = (top + bottom) / 2 + canvasButtonBarHeight() - (bottom - top) / 8 - area / 2;
    // A two-staff row taller than the area shows the staff that has the pen.
    if (staffCountOfRow(staffRowOfPart(part)) >= 2 && 0.9 * partRowHeight(part) > area)
        target += CurrentPenStaff == 1 ? (bottom - top) / 6 : -(bottom - top) / 6;
    const bool typeset = ViewServices().isTypesetView && ViewServices().isTypesetView();
    if (immediate || typeset) {
        setScrollY(target, false);
        return;
    }
    if (startScrollAnimation(&VerticalAnimation, getScrollY(), target))
        scheduleDeferredCall(kCallScrollStep, kAnimationStepMs);
}

void selectPartNearestCentre()
{
    if (!isAreaBelowScore() || inkPartCount() == 0)
        return;
    const int32_t centre = getScrollY() + rowsViewHeight() / 2;
    int32_t best = -1, bestStaff = 0, bestDistance = 0;
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        const int32_t staves = staffCountOfRow(staffRowOfPart(p));
        if (staves < 1)
            continue;
        int32_t top = 0, bottom = 0;
        partRowSpan(p, &top, &bottom, false);
        // A row from 0 to 240 has its reference at 150, and in a two-staff row the upper staff is
        // measured at 110. A one-staff row runs the inner loop once, at the reference itself, and
        // is recorded as staff 0.
        const int32_t reference = (top + bottom) / 2 + (bottom - top) / 8;
        for (int32_t staff = staves >= 2 ? 0 : 1; staff <= 1; ++staff) {
            const int32_t y = staff == 0 ? reference - (bottom - top) / 6 : reference;
            const int32_t distance = std::abs(y - centre);
            // On equal distances the earlier part or staff is kept.
            if (best < 0 || distance < bestDistance) {
                best = p;
                bestStaff = staves >= 2 ? staff : 0;
                bestDistance = distance;
            }
        }
    }
    if (best < 0)
        return;
    CurrentPenStaff = bestStaff;
    // Made current where it lies: the view the user scrolled to stays.
    selectHandwritingPart(best, false, false, true);
}

void installHandwritingPartRows()
{
    ViewServices().partRowExtent = [](int32_t part, bool grouped, int32_t* top, int32_t* bottom) {
        return spanOf(part, grouped, top, bottom);
    };
    setDeferredCallHandler(kCallScrollStep, scrollAnimationStep);
    setDeferredCallHandler(kCallFlingStep, flingStep);
}
