/*
 * Runs the performance view as a state laid over the ordinary output window. Entering saves the
 * page, scroll offsets and zoom, then lays the page out; the layout measures the rows, picks a
 * zoom, measures again and hands over to the paging step, which centres one screen and records its
 * rows in EditorDrawState. Those rows also decide which items playback starts from. Paging stays
 * within the split while it can, and otherwise turns the page and lays it out anew. Leaving clears
 * the state first and then restores what was saved.
 */
#include "editor/PerformanceView.h"

#include "editor/Clipboard.h"
#include "editor/OutputScrolling.h"
#include "pages/OutputHousekeeping.h"
#include "platform/FloatingWindows.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "render/EditorDrawState.h"
#include "render/PageDrawing.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "render/StaffWalk.h"
#include "score/BarsAndSystems.h"
#include "score/EditRecords.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>

PerformanceViewWindow PerformanceViewCalls;
PerformanceScreensData PerformanceScreens;
PerformanceSession PerformanceSavedView;

namespace {

// The floating windows the view hides.
window_handle* const FloatingWindows[] = {&KeypadWindow, &DetailWindow, &RhythmErrorWindow, &OutputImageWindow};

// The window's own hook wins over the scrollers. With neither installed both sizes stay 0, which
// gives a zoom of 0 that LayoutPerformanceView does not apply.
void ContentSize(std::int32_t* w, std::int32_t* h)
{
    *w = *h = 0;
    if (PerformanceViewCalls.contentSize) {
        PerformanceViewCalls.contentSize(w, h);
        return;
    }
    if (OutputScrollerHooks.contentWidth) *w = OutputScrollerHooks.contentWidth();
    if (OutputScrollerHooks.contentHeight) *h = OutputScrollerHooks.contentHeight();
}

// Both ends are included, so 0 and -1 stand for no rows at all.
void ShowScreenRows(std::int32_t first, std::int32_t last)
{
    EditorDrawState.performanceFirstRow = first;
    EditorDrawState.performanceLastRow = last;
}

// What a page change in the view does beyond ShowPage: no selection, the page measured afresh.
bool TurnTo(std::int32_t page)
{
    // Refusing a page outside 1 to ScorePageCount is what stops the page keys at either end of the
    // score.
    if (ScorePageCount <= 0 || page < 1 || page > ScorePageCount) return false;
    if (page != CurrentScorePage) {
        // The page's reading report is not shown here: a notice over the full-screen score would
        // hide the music and take the keys that turn the pages, in the middle of playing.
        const auto report = InstalledScoreServices.showPageReadReport;
        InstalledScoreServices.showPageReadReport = nullptr;
        ShowPage(page, false, false, false);
        // Put back straight after the call, so page changes made elsewhere still show their
        // report.
        InstalledScoreServices.showPageReadReport = report;
    }
    CancelOutputSelection();
    findPrevailingTimeSignature();
    OutputView.cachedFirstPageHeight = -1;
    return true;
}

} // namespace

bool PerformanceViewActive() { return OutputViewState.performanceView; }

// Reads the row tables and drawn items as the last layout left them, so a relayout has to come
// first when the page or zoom has changed.
std::vector<PerformanceStaff> PerformancePageStaves()
{
    std::vector<PerformanceStaff> staves;
    const std::int32_t count = std::clamp(StaffRowCount, 0, StaffRowTableSize);
    for (std::int32_t r = 0; r < count; ++r) {
        const StaffRowGeometryRecord& g = StaffRowGeometry[r];
        PerformanceStaff s;
        s.top = g.top;
        s.bottom = g.bottom;
        s.left = g.left;
        s.right = g.right;
        s.system = StaffRowTables.system[r];
        staves.push_back(s);
    }
    for (std::int32_t r = 0; r < count; ++r) {
        staves[r].rowTop = PerformanceRowTop(r);
        staves[r].rowBottom = PerformanceRowBottom(r);
    }
    return staves;
}

std::int32_t PerformanceRowTop(std::int32_t staff)
{
    if (staff < 0 || staff >= StaffRowCount || staff >= StaffRowTableSize) return 0;
    std::int32_t top = StaffRowGeometry[staff].top;
    for (std::int32_t i = 0; i < DrawnItemCount(); ++i) {
        const DrawnItemEntry* e = DrawnItemAt(i);
        // An item with a negative row belongs to no single staff and is counted for each of them.
        if (e->row == staff || e->row < 0) top = std::min<std::int32_t>(top, e->top);
    }
    return top;
}

std::int32_t PerformanceRowBottom(std::int32_t staff)
{
    if (staff < 0 || staff >= StaffRowCount || staff >= StaffRowTableSize) return 0;
    std::int32_t bottom = StaffRowGeometry[staff].bottom;
    for (std::int32_t i = 0; i < DrawnItemCount(); ++i) {
        const DrawnItemEntry* e = DrawnItemAt(i);
        // Items of no staff stream (page texts, the header) do not lower a row.
        if (e->staff >= 0 && (e->row == staff || e->row < 0)) bottom = std::max<std::int32_t>(bottom, e->bottom);
    }
    return bottom;
}

bool PerformanceScreenSystems(std::int32_t* first, std::int32_t* last)
{
    const std::int32_t rows = std::clamp(StaffRowCount, 0, StaffRowTableSize);
    if (!PerformanceViewActive() || rows <= 0) return false;
    // The recorded range can reach past the table during measuring or be empty, so both ends are
    // clamped to existing rows, the last never before the first. With 6 rows, a range of 0 to -1
    // gives row 0 for both.
    const std::int32_t f = std::clamp(EditorDrawState.performanceFirstRow, 0, rows - 1);
    const std::int32_t l = std::clamp(EditorDrawState.performanceLastRow, f, rows - 1);
    if (first) *first = StaffRowTables.system[f];
    if (last) *last = StaffRowTables.system[l];
    return true;
}

std::int32_t PerformanceScreenItems(DrawnItemEntry* out, std::int32_t capacity)
{
    return PerformanceViewActive() ? PlaybackStartItems(out, capacity) : 0;
}

std::int32_t PlaybackStartItems(DrawnItemEntry* out, std::int32_t capacity)
{
    if (!out) return 0;
    std::vector<std::int32_t> chosen;
    if (PerformanceViewActive()) {
        for (std::int32_t i = 0; i < DrawnItemCount(); ++i) {
            const std::int32_t row = DrawnItemAt(i)->row;
            // Items with a negative row stay out, as the ranges set here start at 0 or above.
            if (row >= EditorDrawState.performanceFirstRow && row <= EditorDrawState.performanceLastRow) chosen.push_back(i);
        }
    } else {
        for (int i = 0; i < SelectedItemCount; ++i)
            if (SelectedItemList[i] >= 0) chosen.push_back(SelectedItemList[i]);
        if (chosen.empty() && EditItemIndex >= 0) chosen.push_back(EditItemIndex);
        // The first in table order is where playing begins, whatever order the items were picked in.
        std::sort(chosen.begin(), chosen.end());
        // Removing duplicates this way works only on a sorted list, so the sort must come first.
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    }
    std::int32_t n = 0;
    // An index that no longer has a drawn item is skipped, and items beyond the capacity are
    // dropped.
    for (std::int32_t index : chosen)
        if (const DrawnItemEntry* e = DrawnItemAt(index); e && n < capacity) out[n++] = *e;
    return n;
}

// Sets the scroll offsets but not the view origin; the callers follow up with SyncViewOrigin.
bool PagePerformanceView(int step)
{
    std::int32_t w = 0, h = 0;
    ContentSize(&w, &h);
    const std::vector<PerformanceStaff> staves = PerformancePageStaves();
    // Staff positions are in page units, so the pixel height is converted at the present zoom
    // before the split.
    const std::int32_t height = static_cast<std::int32_t>(ViewToPageLength(h));
    if (!StepPerformanceScreens(staves, height, step, PerformanceScreens)) return false;
    if (staves.empty()) {
        ShowScreenRows(0, -1);
        return true;
    }
    const std::int32_t f = PerformanceScreens.first[PerformanceScreens.current];
    const std::int32_t l = PerformanceScreens.last[PerformanceScreens.current];
    std::int32_t left = staves[f].left, right = staves[f].right;
    for (std::int32_t k = f; k <= l; ++k) {
        left = std::min(left, staves[k].left);
        right = std::max(right, staves[k].right);
    }
    // Half the spare width goes on each side. At one pixel per page unit, w 1000 and staves from
    // 300 to 800 leave a margin of 250 and a scroll offset of 50.
    const double marginX = (w - PageToViewLength(right - left)) / 2;
    OutputScrollX = static_cast<std::int32_t>(std::trunc(PageToViewLength(left) - marginX));
    // The 40 page units below the last staff count as part of the block. The offset is not
    // clamped: a block near the page's top gets a negative one, which is what centres it.
    const double marginY = (h - PageToViewLength(staves[l].bottom + 40 - staves[f].top)) / 2;
    OutputScrollY = static_cast<std::int32_t>(std::trunc(PageToViewLength(staves[f].top) - marginY));
    ShowScreenRows(f, l);
    QueueWindowRedraw(OutputWindow);
    return true;
}

void LayoutPerformanceView(int step)
{
    std::int32_t w = 0, h = 0;
    ContentSize(&w, &h);
    // A first measuring pass gives the page's rows at the zoom of now; the zoom then fits them.
    ShowScreenRows(0, StaffRowTableSize);
    RelayoutScoreView(false);
    const double z = PerformanceZoom(w, h, OutputPageWidth(), ScoreUnit(), TallestPerformanceSystem(PerformancePageStaves()));
    // An empty content box gives 0, and the zoom of before is then kept.
    if (z > 0) SetScoreZoom(false, z);
    OutputScrollX = OutputScrollY = 0;
    SetViewOrigin(0, 0);
    // The rows are laid out again because the split and the centring below must use the new zoom.
    RelayoutScoreView(false);
    PagePerformanceView(step);
    SyncViewOrigin();
    QueueWindowRedraw(OutputWindow);
}

void BringOutputToolWindowsToFront()
{
    // The performance view hid the floating windows; they come back when it ends.
    if (OutputViewState.performanceView) return;
    if (FloatingSettings.viewFullDetail) Wimp_BringToFront(DetailWindow);
    if (IsWindowHandle(OutputImageWindow)) Wimp_BringToFront(OutputImageWindow);
    if (FloatingSettings.viewPalette) Wimp_BringToFront(KeypadWindow);
    if (FloatingSettings.viewRhythmErrors) Wimp_BringToFront(RhythmErrorWindow);
}

void EnterPerformanceView()
{
    PerformanceSavedViewData view;
    view.windowHandle = OutputWindow;
    view.page = CurrentScorePage;
    view.scrollX = OutputScrollX;
    view.scrollY = OutputScrollY;
    view.zoom = GetOutputZoom();
    // The flag is tested first, so a second call leaves the saved view untouched.
    if (OutputViewState.performanceView || !PerformanceSavedView.Enter(view)) return;
    OutputViewState.performanceView = true;
    PerformanceModeOn = true;
    // Nothing stays selected or edited, so the screen's rows alone decide where playback starts.
    CurrentStaffRow = -1;
    SelectedItemCount = 0;
    EditItemIndex = -1;
    PickedItemIndex = -1;
    for (window_handle* w : FloatingWindows)
        if (IsRealWindowHandle(*w) && WindowIsVisible(*w)) OrderWindowOut(*w);
    // Full screen comes before the layout, which reads the content size to choose the zoom.
    if (PerformanceViewCalls.enterFullScreen) PerformanceViewCalls.enterFullScreen();
    LayoutPerformanceView(1);
}

void LeavePerformanceView()
{
    PerformanceSavedViewData view;
    if (!OutputViewState.performanceView || !PerformanceSavedView.Leave(view)) return;
    // Cleared before the tool windows are brought up, since BringOutputToolWindowsToFront does
    // nothing while it is set.
    OutputViewState.performanceView = false;
    PerformanceModeOn = false;
    ShowScreenRows(0, -1);
    if (PerformanceViewCalls.leaveFullScreen) PerformanceViewCalls.leaveFullScreen();
    // The floating windows come back by their settings, as the output window's activation brings
    // them: also those that were not up when the view began (the application was in the back
    // when the score came up) or that it was given meanwhile.
    BringOutputToolWindowsToFront();
    TurnTo(view.page);
    // Zoom and relayout come before the scroll offsets, so that the offsets are set for the
    // restored page at its restored size.
    SetScoreZoom(true, view.zoom);
    RelayoutScoreView(true);
    // The upper bound is never below the saved offset, so only a negative one changes: with a
    // limit of 200, a saved 300 stays 300 and -20 becomes 0.
    OutputScrollX = std::clamp(view.scrollX, 0, std::max(OutputScrollLimitX, view.scrollX));
    OutputScrollY = std::clamp(view.scrollY, 0, std::max(OutputScrollLimitY, view.scrollY));
    // The scroller takes a share of the limit, 150 of 600 being 0.25; the test avoids dividing by
    // zero when there is nothing to scroll.
    if (OutputScrollLimitY > 0) SetVerticalScrollFraction(double(OutputScrollY) / OutputScrollLimitY);
    if (OutputScrollLimitX > 0) SetHorizontalScrollFraction(double(OutputScrollX) / OutputScrollLimitX);
    SyncViewOrigin();
    QueueWindowRedraw(OutputWindow);
}

void TogglePerformanceView()
{
    if (PerformanceViewActive())
        LeavePerformanceView();
    else
        EnterPerformanceView();
}

void PerformanceViewPageKey(bool forward)
{
    if (!PerformanceViewActive()) return;
    // A false result means that the split has no further screen that way, or that the page has no
    // staves.
    if (PagePerformanceView(forward ? 2 : -2)) {
        SyncViewOrigin();
        return;
    }
    if (!TurnTo(CurrentScorePage + (forward ? 1 : -1))) return;
    // The new page needs its own split: going forward opens its first screen, going back its last.
    LayoutPerformanceView(forward ? 1 : -1);
}

void PerformanceViewFirstOrLastPage(bool last)
{
    if (!PerformanceViewActive() || ScorePageCount <= 0) return;
    // The result is not needed: when that page is already current, the layout below still returns
    // to its first screen.
    TurnTo(last ? ScorePageCount : 1);
    LayoutPerformanceView(1);
}

// Only sets the state back. No hook is called, so neither the window nor the saved view is
// restored.
void ResetPerformanceView()
{
    PerformanceViewCalls = PerformanceViewWindow{};
    PerformanceScreens = PerformanceScreensData{};
    PerformanceSavedView = PerformanceSession{};
    OutputViewState.performanceView = false;
    PerformanceModeOn = false;
}
