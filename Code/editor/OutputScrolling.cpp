/*
 * Keeps the output window's scroll offsets and its two scrollers in step. A requested position is
 * turned into a fraction or an offset, held within the range from 0 to the scroll limit, then
 * written to both the shared offset and the scroller through the hooks. Knob drags go the other
 * way, from the scroller's value to the offset. The scroller hit handlers and the jump to staff
 * rows queue a redraw themselves; the fraction setters, the pixel scrolls and the wheel do not.
 */
#include "OutputScrolling.h"

#include "render/ScoreCoordinates.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"

#include <algorithm>
#include <cmath>

OutputScrollers OutputScrollerHooks;

namespace {
void setValue(bool vertical, double f)
{
    if (OutputScrollerHooks.setValue) OutputScrollerHooks.setValue(vertical, f);
}
void redraw()
{
    if (OutputScrollerHooks.redraw) OutputScrollerHooks.redraw();
}
void setFraction(bool vertical, double f)
{
    // NaN must stop here, because clamp would let it through to the integer conversion; a page
    // step gives 0/0 when offset, content size and limit are all zero.
    if (std::isnan(f)) return;
    f = std::clamp(f, 0.0, 1.0);
    setValue(vertical, f);
    std::int32_t& offset = vertical ? OutputScrollY : OutputScrollX;
    const std::int32_t limit = vertical ? OutputScrollLimitY : OutputScrollLimitX;
    offset = static_cast<std::int32_t>(f * limit + 0.5);
}
void scrollBy(bool vertical, std::int32_t d)
{
    std::int32_t& offset = vertical ? OutputScrollY : OutputScrollX;
    const std::int32_t limit = vertical ? OutputScrollLimitY : OutputScrollLimitX;
    // Nothing to scroll, and the fraction below would divide by zero.
    if (limit == 0) return;
    offset = std::max(0, std::min(offset + d, limit));
    setValue(vertical, static_cast<float>(offset) / static_cast<float>(limit));
}
std::int32_t contentSize(bool vertical)
{
    const auto get = vertical ? OutputScrollerHooks.contentHeight : OutputScrollerHooks.contentWidth;
    return get ? get() : 0;
}
// Moves by one content size: at offset 300 of limit 1000 with a height of 200, a step on gives
// (300 + 200) / 1000 = 0.5, so offset 500. Steps past either end are clamped in setFraction.
void pageStep(bool vertical, int direction)
{
    const float offset = static_cast<float>(vertical ? OutputScrollY : OutputScrollX);
    const float limit = static_cast<float>(vertical ? OutputScrollLimitY : OutputScrollLimitX);
    setFraction(vertical, (offset + direction * static_cast<float>(contentSize(vertical))) / limit);
}
// The scroller already shows the new value, so only the offset is updated, rounded to the nearest
// pixel.
void knob(bool vertical)
{
    const double v = OutputScrollerHooks.value ? OutputScrollerHooks.value(vertical) : 0;
    std::int32_t& offset = vertical ? OutputScrollY : OutputScrollX;
    offset = static_cast<std::int32_t>(v * (vertical ? OutputScrollLimitY : OutputScrollLimitX) + 0.5);
}
}

void SetVerticalScrollFraction(double f) { setFraction(true, f); }
void SetHorizontalScrollFraction(double f) { setFraction(false, f); }
void SetVerticalKnobProportion(double p)
{
    if (!std::isnan(p) && OutputScrollerHooks.setKnobProportion) OutputScrollerHooks.setKnobProportion(true, p);
}
void SetHorizontalKnobProportion(double p)
{
    if (!std::isnan(p) && OutputScrollerHooks.setKnobProportion) OutputScrollerHooks.setKnobProportion(false, p);
}
void ScrollOutputVertically(std::int32_t d) { scrollBy(true, d); }
void ScrollOutputHorizontally(std::int32_t d) { scrollBy(false, d); }

void pageUpV()
{
    pageStep(true, -1);
    redraw();
}
void pageDownV()
{
    pageStep(true, 1);
    redraw();
}

void outputVScroll(int hitPart)
{
    switch (hitPart) {
    case 1: pageUpV(); break;
    case 3: pageDownV(); break;
    case 2:
    case 6:
        knob(true);
        redraw();
        break;
    default: break;
    }
}

void outputHScroll(int hitPart)
{
    switch (hitPart) {
    case 1: pageStep(false, -1); break;
    case 3: pageStep(false, 1); break;
    case 2:
    case 6: knob(false); break;
    // Other parts change nothing, so they must skip the shared redraw below.
    default: return;
    }
    redraw();
}

void ScrollOutputRowsIntoView(std::int32_t first, std::int32_t last)
{
    // A positive limit is also needed for the division at the end.
    if (first < 0 || last < first || last >= StaffRowCapacity || OutputScrollLimitY <= 0)
        return;
    const std::int32_t height = contentSize(true) - GetScoreViewHeaderOffset();
    if (height <= 0)
        return;
    const double z = GetOutputZoom();
    // Row positions are scaled by the zoom to compare with offsets in view pixels.
    const auto view = [z](std::int32_t y) { return static_cast<std::int32_t>(std::trunc(y * z)); };
    const std::int32_t top = view(StaffRowTop[first]), bottom = view(StaffRowBottom[last]);
    if (top >= OutputScrollY && bottom <= OutputScrollY + height)
        return;
    // A little of what was played before stays in sight above.
    const std::int32_t margin = std::clamp((height - (bottom - top)) / 2, 0, height / 8);
    const std::int32_t y = std::clamp(top - margin, 0, OutputScrollLimitY);
    if (y == OutputScrollY)
        return;
    setFraction(true, static_cast<double>(y) / OutputScrollLimitY);
    redraw();
}

std::int32_t WheelPixels(double delta)
{
    const double v = 16 * delta;
    // The cast truncates, so half is added with the delta's sign: 0.1 gives 1.6, then 2, and -0.1
    // gives -2.
    return static_cast<std::int32_t>(v > 0 ? v + 0.5 : v - 0.5);
}

bool ScrollOutputByWheel(double deltaX, double deltaY, bool shift)
{
    if (deltaX == 0 && deltaY != 0 && shift) {
        deltaX = deltaY;
        deltaY = 0;
    }
    bool moved = false;
    if (deltaX != 0) {
        const std::int32_t n = WheelPixels(deltaX);
        // A positive delta lowers the offset, hence the negated step; at the end of the range, or
        // when the step rounds to 0, nothing counts as moved.
        if ((n < 0 && OutputScrollX < OutputScrollLimitX) || (n > 0 && OutputScrollX > 0)) {
            ScrollOutputHorizontally(-n);
            moved = true;
        }
    }
    if (deltaY != 0) {
        const std::int32_t n = WheelPixels(deltaY);
        if ((n < 0 && OutputScrollY < OutputScrollLimitY) || (n > 0 && OutputScrollY > 0)) {
            ScrollOutputVertically(-n);
            moved = true;
        }
    }
    return moved;
}
