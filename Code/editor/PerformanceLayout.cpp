/*
 * Works on plain numbers and touches no window. The tallest system sets the zoom; a step of -1 or
 * 1 then splits the staves into screens held in the caller's record, and steps of -2 and 2 only
 * move within that split. The split must therefore be made again whenever the staves or the height
 * change.
 */
#include "editor/PerformanceLayout.h"

#include <algorithm>

std::int32_t TallestPerformanceSystem(const std::vector<PerformanceStaff>& staves)
{
    std::int32_t tallest = 0, systemTop = 0;
    for (std::size_t k = 0; k < staves.size(); ++k) {
        // Only neighbours are compared, so the staves of one system must stand together in the
        // list.
        if (k == 0 || staves[k].system != staves[k - 1].system)
            systemTop = staves[k].top;
        tallest = std::max(tallest, staves[k].bottom - systemTop);
    }
    return tallest;
}

double PerformanceZoom(double w, double h, double pageWidth, double unit, double tallestSystem)
{
    // The added 1 keeps the divisor above zero for a page width of 0. With w 1200, width 999 and
    // unit 1, z is 1.2; with h 800 and a tallest system of 900, 800 / 1000 lowers it to 0.8.
    double z = w / (pageWidth * unit + 1);
    const double height = 100 * unit + tallestSystem;
    if (height != 0 && h / height < z)
        z = h / height;
    return std::min(z, 1.5);
}

void SplitPerformanceScreens(const std::vector<PerformanceStaff>& staves, std::int32_t height,
                             PerformanceScreensData& screens)
{
    const std::int32_t r = static_cast<std::int32_t>(staves.size());
    auto system = [&](std::int32_t k) { return staves[k].system; };
    screens.count = 0;
    std::int32_t a = 0, d = 1;
    while (true) {
        // Reads the first staff at once, so the list must not be empty; StepPerformanceScreens
        // sees to that.
        const std::int32_t c = staves[a].rowTop - 20;
        std::int32_t i = a;
        while (i < r && staves[i].rowBottom + 20 < c + height)
            ++i;
        // The first screen alone sets the divisor: with 10 staves of which 5 fit, d is 2 and each
        // screen aims at 5 staves.
        if (screens.count == 0) {
            d = 8;
            if (i >= r)
                d = 1;
            else
                for (std::int32_t k = 2; k <= 7; ++k)
                    if (i >= r / k) {
                        d = k;
                        break;
                    }
            screens.divisor = d;
        }
        std::int32_t j = a + r / d;
        while (j < i && j > 0 && j < r && system(j - 1) == system(j))
            ++j;
        std::int32_t b;
        if (j <= a) {
            b = j;
        } else if (j >= r) {
            b = r - 1;
        } else {
            b = a;
            // Goes back to the nearest system break. With two staves to a system and j at 5,
            // staves 4 and 5 belong together, so the screen ends at staff 3.
            for (std::int32_t k = j; k > a; --k)
                if (system(k - 1) != system(k)) {
                    b = k - 1;
                    break;
                }
        }
        // Without an earlier break the whole system is taken, even if it is taller than the
        // screen.
        if (b == a)
            while (b + 1 < r && system(b + 1) == system(a))
                ++b;
        b = std::clamp(b, a, r - 1);
        screens.first[screens.count] = a;
        screens.last[screens.count] = b;
        ++screens.count;
        if (screens.count == PerformanceScreenCapacity || b + 1 >= r)
            break;
        a = b + 1;
    }
}

bool StepPerformanceScreens(const std::vector<PerformanceStaff>& staves, std::int32_t height, int step,
                            PerformanceScreensData& screens)
{
    // Steps of -2 and 2 report false here, which lets the caller turn past a page without staves.
    if (staves.empty()) {
        screens.count = 1;
        screens.first[0] = 0;
        screens.last[0] = 0;
        screens.current = 0;
        return step == -1 || step == 1;
    }
    switch (step) {
    case -1:
    case 1:
        SplitPerformanceScreens(staves, height, screens);
        screens.current = step < 0 ? screens.count - 1 : 0;
        return true;
    case -2:
        if (screens.current <= 0)
            return false;
        --screens.current;
        return true;
    case 2:
        if (screens.current + 1 >= screens.count)
            return false;
        ++screens.current;
        return true;
    default:
        return true;
    }
}

bool PerformanceSession::Enter(const PerformanceSavedViewData& view)
{
    if (active)
        return false;
    active = true;
    saved = view;
    return true;
}

bool PerformanceSession::Leave(PerformanceSavedViewData& view)
{
    if (!active)
        return false;
    active = false;
    view = saved;
    return true;
}
