#include "pages/OutputPointer.h"

#include "pages/PageStore.h"
#include "pages/ScanImageStore.h"
#include "pages/ScannedWindow.h"
#include "pages/StandIns.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"

#include <algorithm>
#include <cmath>

OutputHoverState OutputHover;
OutputPointerServices OutputPointerHooks;

namespace {

const OutputPointerServices& O() { return OutputPointerHooks; }

bool Reading() { return PageStoreHooks.readingPageIndex && PageStoreHooks.readingPageIndex() >= 0; }

void Redraw(OutputSideWindow w)
{
    if (O().redraw)
        O().redraw(w);
}

// The page whose lost scan was asked for again: a scan that cannot be loaded is asked for once,
// not at every relayout and page show.
int32_t LostScanAskedFor = -1;

// The linked page needs loading when another page is shown, or when it is the page shown but the
// working image is not its scan: the output score was cleared under it (the score's only page read
// again in its place frees the working image and keeps the list's current page), or a read made it
// the list's current page with another page's scan in; the strip and the detail window would show
// nothing until the next page turn. Only the forced calls of a page shown or laid out again look
// for a lost scan, not each pointer move. A handwritten page has no scan; a page turn's scan is on
// its way.
bool LinkedPageNotLoaded(int32_t linked, bool forced)
{
    if (linked != ScannedPageIndex())
        return true;
    if (!forced)
        return false;
    if (WorkingImageIsScanOf(linked) || (PageStore.records[linked].flags & kPageHandwritten) ||
        ScannedViewState.deferredRegistered) {
        LostScanAskedFor = -1;
        return false;
    }
    return LostScanAskedFor != PageStore.records[linked].pageKey;
}

bool Shown(OutputSideWindow w) { return O().windowShown && O().windowShown(w); }
void Show(OutputSideWindow w, bool show)
{
    if (O().showWindow)
        O().showWindow(w, show);
}

// The picked item the strip and the detail window were last redrawn for: both mark it on the
// scan, so a click that picks another item without moving the hover redraws them too.
int32_t MarkedPick = -1;

void ClearSource()
{
    for (double& v : OutputHover.SourceRect)
        v = -1;
}

}  // namespace

int32_t HoveredDrawnItem(double x, double y)
{
    int32_t best = -1;
    double bestDistance = 0;
    const int32_t n = DrawnItemCount();
    for (int32_t i = 0; i < n; ++i) {
        const DrawnItemEntry* e = DrawnItemAt(i);
        if (!e || (O().staffShown && !O().staffShown(e->staff)))
            continue;
        if (x < e->left || x > e->right || y < e->top || y > e->bottom)
            continue;
        const double d = std::fabs(x - (e->left + e->right) / 2.0) + std::fabs(y - (e->top + e->bottom) / 2.0);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

int32_t HoveredStaff(double y, int32_t current)
{
    const int32_t n = O().staffCount ? O().staffCount() : 0;
    const int32_t gap = O().systemGap ? O().systemGap() : 65536;
    const auto dist = [&](int32_t s) { return O().staffY ? std::fabs(O().staffY(s) - y) : 1e9; };
    int32_t staff = -1;
    double best = 65536;
    if (current >= 0 && current < n && dist(current) <= gap / 2.0) {
        staff = current;
        best = dist(current);
        const double near = gap == 65536 ? 12 : 8;
        for (int32_t s = 0; s < n; ++s)
            if (dist(s) <= near && dist(s) < best) {
                staff = s;
                best = dist(s);
            }
    } else if (gap != 65536) {
        for (int32_t s = 0; s < n; ++s)
            if (dist(s) < best) {
                staff = s;
                best = dist(s);
            }
    } else {
        for (int32_t s = 0; s < n; ++s)
            if (dist(s) <= 12 && dist(s) < best) {
                staff = s;
                best = dist(s);
            }
    }
    if (best > gap / 2.0) {
        staff = -1;
        // Halfway between staves: the current staff stays while the pointer lies inside it.
        double top = 0, bottom = -1;
        if (current >= 0 && current < n && O().staffSpan)
            O().staffSpan(current, &top, &bottom);
        if (y >= top && y <= bottom)
            staff = current;
    }
    return staff;
}

uint8_t TrackOutputPointer(bool forced, bool load)
{
    OutputHoverState& h = OutputHover;
    if (!forced && O().busy && O().busy())
        return 0;
    if (h.guard)
        return 0;
    h.guard = true;
    ScannedViewStateRecord& v = ScannedViewState;
    // The link: the page-list page of the output score's current page.
    v.ScannedLinked = false;
    int32_t linked = -1;
    const bool pages = O().outputPageKey != nullptr;
    h.noRectangles = !pages || OutputPageData.rectangleCount == 0;
    if (pages) {
        const int32_t key = O().outputPageKey();
        for (int32_t i = 0; i < PageStore.PageCount && linked < 0; ++i)
            if (PageStore.records[i].pageKey == key)
                linked = i;
        v.ScannedLinked = linked >= 0;
    }
    int32_t px = -1, py = -1;
    const bool inside = O().pointer && O().pointer(&px, &py);
    if (px != h.lastX || py != h.lastY)
        Redraw(OutputSideWindow::Detail);
    h.lastX = px;
    h.lastY = py;
    if (forced) {
        if (linked >= 0 && LinkedPageNotLoaded(linked, forced))
            load = load || ScannedPageIndex() >= 0;
        else if (O().reloadOutputPage)
            O().reloadOutputPage();
    }
    const bool rects = OutputPageData.rectangleCount > 0;
    if ((v.ScannedLinked && load) || (v.ScannedLinked && rects) || OutputPageData.pageWidth > 0) {
        if (!v.ScannedPreviewMode && v.ScannedLinked && LinkedPageNotLoaded(linked, forced)) {
            // The shown page's lost scan is loaded at once: no page turn is under way for a
            // deferred load to wait for.
            const bool lost = linked == ScannedPageIndex();
            if (load && lost)
                LostScanAskedFor = PageStore.records[linked].pageKey;
            if (ScannedWindowHooks.closeWindow)
                ScannedWindowHooks.closeWindow();
            if (load && !LoadScannedPage(linked, !lost, true))
                v.ScannedLinked = false;
        }
        if (forced) {
            Redraw(OutputSideWindow::OutputImage);
            h.guard = false;
            return 1;
        }
    }
    const int32_t oldStaff = h.HoverStaff, oldItem = h.HoverItem;
    const double oldSource[4] = {h.SourceRect[0], h.SourceRect[1], h.SourceRect[2], h.SourceRect[3]};
    int32_t staff = -1;
    int32_t item = -1;
    if (rects && inside && !Reading()) {
        double x = px, y = py;
        if (O().viewToPage)
            O().viewToPage(px, py, &x, &y);
        item = HoveredDrawnItem(x, y);
        // The source box is the hovered item's placement: the drawn items count the breaks too,
        // which have none.
        const int32_t* r = PlacedRectangleOf(item);
        if (r && !ScannedImageIsWait()) {
            const DrawnItemEntry* e = DrawnItemAt(item);
            h.HoverRect[0] = e->left;
            h.HoverRect[1] = e->right;
            h.HoverRect[2] = e->top;
            h.HoverRect[3] = e->bottom;
            double sx = 100, sy = 100;
            if (O().imageScale)
                O().imageScale(&sx, &sy);
            const double widen = O().viewToPageLength ? O().viewToPageLength(2) : 2;
            h.SourceRect[0] = r[0] * sx / 100 - widen;
            h.SourceRect[1] = r[1] * sx / 100 + widen;
            h.SourceRect[2] = r[2] * sy / 100 - widen;
            h.SourceRect[3] = r[3] * sy / 100 + widen;
            h.sourceFirstX = r[0];
            h.sourceMiddleY = (r[2] + r[3]) / 2;
            h.HoverItem = item;
        } else {
            item = -1;
        }
        staff = HoveredStaff(y, oldStaff);
        if (staff < 0)
            staff = item >= 0 ? -2 : -1;
    }
    if (item < 0) {
        h.HoverItem = -1;
        ClearSource();
        for (int32_t& r : h.HoverRect)
            r = -1;
    }
    // The side windows follow the link and the rectangle table.
    if (Shown(OutputSideWindow::Detail) && !v.ScannedLinked)
        Show(OutputSideWindow::Detail, false);
    for (OutputSideWindow w : {OutputSideWindow::RhythmError, OutputSideWindow::Keypad})
        if (Shown(w) && (!rects || h.noRectangles))
            Show(w, false);
    if (O().appActive && O().appActive()) {
        const auto setting = [](OutputSideWindow w) { return O().settingOn && O().settingOn(w); };
        if (!Shown(OutputSideWindow::Detail) && v.ScannedLinked && setting(OutputSideWindow::Detail))
            Show(OutputSideWindow::Detail, true);
        for (OutputSideWindow w : {OutputSideWindow::Keypad, OutputSideWindow::RhythmError})
            if (setting(w) && rects && !Shown(w) && !h.noRectangles)
                Show(w, true);
    }
    const bool sourceChanged = !std::equal(oldSource, oldSource + 4, h.SourceRect);
    if (v.ScannedLinked && !Reading() && (sourceChanged || staff != oldStaff || item != oldItem))
        Redraw(OutputSideWindow::OutputImage);
    if (v.ScannedLinked && PickedItemIndex != MarkedPick) {
        Redraw(OutputSideWindow::OutputImage);
        Redraw(OutputSideWindow::Detail);
    }
    MarkedPick = PickedItemIndex;
    // The scanned staff panel attached: the detail window follows the staff under the pointer.
    if (!Reading() && v.ScannedLinked && (staff >= 0 || item >= 0) && staff != oldStaff &&
        O().followHoveredStaff && O().followHoveredStaff() && O().moveDetailToStaff) {
        const double y = staff >= 0 && O().staffY ? O().staffY(staff) : (h.HoverRect[2] + h.HoverRect[3]) / 2.0;
        O().moveDetailToStaff(y);
    }
    if (!Reading() && staff != oldStaff && O().redrawStaffRow) {
        if (oldStaff >= 0)
            O().redrawStaffRow(oldStaff);
        if (staff >= 0)
            O().redrawStaffRow(staff);
    }
    h.HoverStaff = Reading() ? -1 : staff;
    if (Reading())
        h.HoverItem = -1;
    h.guard = false;
    return 1;
}

void RefreshOutputPointer()
{
    OutputHover.pointerInside = true;
    TrackOutputPointer(false, true);
}

void OutputPointerLeft()
{
    if (ScannedViewState.ScannedLinked) {
        Redraw(OutputSideWindow::Detail);
        if (OutputHover.HoverStaff != -1 || OutputHover.HoverItem >= 0)
            Redraw(OutputSideWindow::OutputImage);
    }
    OutputHover.HoverStaff = -1;
    OutputHover.HoverItem = -1;
    ClearSource();
    OutputHover.pointerInside = false;
}

bool OutputPointerIdle()
{
    if (OutputPageData.rectangleCount > 0 && O().busy && O().busy())
        return false;
    TrackOutputPointer(false, true);
    return false;
}

void ResetOutputHover()
{
    OutputHover = OutputHoverState{};
    MarkedPick = -1;
}
