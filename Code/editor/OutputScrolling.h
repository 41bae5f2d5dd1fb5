// Scrolling the output window: the program's own scroll offsets kept in step with the window's two
// scrollers (fractions, knob proportions, page steps, knob drags), and the wheel steps of the view.
#pragma once

#include <cstdint>

// The output window's two scrollers as the desktop shows them; entries may be left empty.
struct OutputScrollers {
    void (*setValue)(bool vertical, double fraction) = nullptr;
    void (*setKnobProportion)(bool vertical, double proportion) = nullptr;
    double (*value)(bool vertical) = nullptr;
    std::int32_t (*contentWidth)() = nullptr;    // of the output window's content view, whole pixels
    std::int32_t (*contentHeight)() = nullptr;
    void (*redraw)() = nullptr;                  // queues a redraw of the output window
};
extern OutputScrollers OutputScrollerHooks;

void SetVerticalScrollFraction(double f);
void SetHorizontalScrollFraction(double f);
void SetVerticalKnobProportion(double p);
void SetHorizontalKnobProportion(double p);
void ScrollOutputVertically(std::int32_t d);
void ScrollOutputHorizontally(std::int32_t d);
void pageUpV();
void pageDownV();
// Scroller actions by the hit part: 1 page back, 3 page on, 2 knob, 6 knob slot.
void outputVScroll(int hitPart);
void outputHScroll(int hitPart);

// Scrolls vertically, when the staff rows first to last (page staves) are not all in sight, so that
// they begin a little below the view's top; rows taller than the view show their top.
void ScrollOutputRowsIntoView(std::int32_t first, std::int32_t last);

// The wheel: pixels for a delta (16 per unit, rounded away from zero); a step of the view.
std::int32_t WheelPixels(double delta);
// Scrolls by the wheel deltas (Shift turns a vertical motion horizontal); true when anything moved.
bool ScrollOutputByWheel(double deltaX, double deltaY, bool shift);
