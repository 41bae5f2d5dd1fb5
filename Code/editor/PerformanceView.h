// The performance view on the output window: entering it (the view kept, the floating windows
// hidden, full screen and no pointer), its layout (the zoom that fits a page's width and tallest
// system, the page split into screens of whole systems), paging by screens and pages, and leaving it
// with the page, scroll offsets and zoom of before. The window's own calls come from the desktop.
#pragma once

#include "editor/PerformanceLayout.h"
#include "score/ScoreServices.h"

#include <cstdint>
#include <vector>

// What the view needs of the window system; each entry may stay empty.
struct PerformanceViewWindow {
    void (*enterFullScreen)() = nullptr;   // the output window full screen, the pointer hidden
    void (*leaveFullScreen)() = nullptr;   // the window and the pointer as before
    // The output view's content box in pixels; when empty, the scrollers' content size is used.
    void (*contentSize)(std::int32_t* width, std::int32_t* height) = nullptr;
};
extern PerformanceViewWindow PerformanceViewCalls;

extern PerformanceScreensData PerformanceScreens;
extern PerformanceSession PerformanceSavedView;

bool PerformanceViewActive();
void EnterPerformanceView();
void LayoutPerformanceView(int step);
// -2 previous screen, +2 next, -1 split and show the last, +1 split and show the first, 0 the
// current one again; true when a screen was shown.
bool PagePerformanceView(int step);
// Leaving: the output window as before, and its floating windows up again by their settings.
void LeavePerformanceView();
// The output window's floating windows whose settings are on, and the output image window whenever
// it exists, come to the front; never over the performance view, which keeps them away.
void BringOutputToolWindowsToFront();

// The menu's and the toolbar's command: leaves when active, else enters.
void TogglePerformanceView();

// Page Down (forward) and Page Up in the view: the next screen, else the next page from its top
// (the previous page from its bottom).
void PerformanceViewPageKey(bool forward);
// Home and End in the view: the first or the last page, from its top.
void PerformanceViewFirstOrLastPage(bool last);

// What playback asks of the view: the systems (from 0 on the page) of the screen shown, false
// without rows; and the items of that screen, in table order (their count, 0 outside the view):
// what Play starts from there.
bool PerformanceScreenSystems(std::int32_t* first, std::int32_t* last);
std::int32_t PerformanceScreenItems(DrawnItemEntry* out, std::int32_t capacity);
// The items Play starts from, in table order: the screen's items in the performance view, else
// the items selected together, else the edited item; 0 when nothing is chosen (the page plays).
// The one place that chooses them; the screen's items above are its answer in the view.
std::int32_t PlaybackStartItems(DrawnItemEntry* out, std::int32_t capacity);

// The laid-out staves of the current page as the view splits them (rows of the last layout).
std::vector<PerformanceStaff> PerformancePageStaves();
std::int32_t PerformanceRowTop(std::int32_t staff);
std::int32_t PerformanceRowBottom(std::int32_t staff);

void ResetPerformanceView();   // tests
