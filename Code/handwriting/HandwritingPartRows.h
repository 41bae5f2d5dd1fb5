// The parts stacked as staff rows in the handwriting view: row heights and spans (a staff group's
// span while the group toggle is on), which part lies at a height, the vertical fling and the
// scroll animation to the current part (deferred calls 10031 and 10030), and the staff of a
// two-staff part a height picks. Main thread.
#pragma once

#include <cstdint>

// What the rows ask of the handwriting layer; empty entries answer as noted.
struct HandwritingPartRowsServices {
    double (*staffSizePercent)() = nullptr;   // 100
    bool (*groupViewOn)() = nullptr;          // off
    bool (*scrollHeld)() = nullptr;           // no
    void (*reselectCurrentPart)() = nullptr;
};
HandwritingPartRowsServices& PartRowsServices();

int32_t partRowHeight(int32_t part);
// Top and bottom in content pixels (0 at the top of the first row); both 0 for no such part.
void partRowSpan(int32_t part, int32_t* top, int32_t* bottom, bool group);
// With margins only the row's inner part, a fifth of its height in from each edge, counts.
int32_t partAtY(int32_t y, bool margins);
bool isPartRowVisible(int32_t part, bool whole);

// Vertical fling from the last drag step: started only when it moved and was at most 100 ms ago.
void startFling(int32_t durationMs, int32_t distance, int32_t sinceMs);
void flingStep();              // deferred call 10031
void scrollAnimationStep();    // deferred call 10030
bool isScrollAnimating();
void resetScrollAnimation();
float verticalFlingSpeed();
// The current part's row (its staff group's while the group view is on) scrolled to the view's
// middle, a little above it, through the scroll animation unless immediate or typeset.
void bringCurrentPartIntoView(bool immediate);
// In the strip modes: the part and staff whose row lies nearest the middle of the view made current.
void selectPartNearestCentre();

// Fills the view's row-extent entry and the two deferred calls.
void installHandwritingPartRows();
