#pragma once
// The performance view's arithmetic: the zoom that fits a page's width and its tallest system on
// the screen, the split of a page into screens of whole systems, paging between them, and the view
// kept while the performance view is shown.

#include <cstdint>
#include <vector>

// One laid-out staff of the page (page units, y downwards). rowTop/rowBottom are the staff's extent
// widened by the drawn items that belong to it.
struct PerformanceStaff {
    std::int32_t top = 0, bottom = 0, left = 0, right = 0;
    std::int32_t system = 0;
    std::int32_t rowTop = 0, rowBottom = 0;
};

constexpr int PerformanceScreenCapacity = 8;
struct PerformanceScreensData {
    std::int32_t first[PerformanceScreenCapacity] = {};
    std::int32_t last[PerformanceScreenCapacity] = {};
    std::int32_t count = 0;
    std::int32_t current = 0;
    std::int32_t divisor = 1;   // the d of the first screen, kept for the tests' sake
};

// The height of the tallest system (first staff's top to the lowest bottom of its staves).
std::int32_t TallestPerformanceSystem(const std::vector<PerformanceStaff>& staves);
// The zoom for a content box of width w and height h; never above 1.5.
double PerformanceZoom(double w, double h, double pageWidth, double unit, double tallestSystem);
// Splits the page into screens for a content height of `height` page units.
void SplitPerformanceScreens(const std::vector<PerformanceStaff>& staves, std::int32_t height,
                             PerformanceScreensData& screens);
// A paging step: -2 previous, +2 next, -1 split and show the last, +1 split and show the first,
// 0 the current one. False when nothing was shown.
bool StepPerformanceScreens(const std::vector<PerformanceStaff>& staves, std::int32_t height, int step,
                            PerformanceScreensData& screens);

// What entering keeps and leaving gives back.
struct PerformanceSavedViewData {
    std::int32_t windowHandle = 0;
    std::int32_t page = 0;
    std::int32_t scrollX = 0, scrollY = 0;
    double zoom = 0;
};
struct PerformanceSession {
    bool active = false;
    PerformanceSavedViewData saved;
    // Keeps the view the first time only; false when already active.
    bool Enter(const PerformanceSavedViewData& view);
    // Gives the kept view back and ends the session; false when not active.
    bool Leave(PerformanceSavedViewData& view);
};
