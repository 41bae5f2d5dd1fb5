/*
 * Shows the converted score page by page inside the handwriting view and leads back to the ink.
 * Entering converts the ink into the main score and picks the page of the first visible bar; while
 * the recognition worker is busy the switch stays pending and a deferred call polls for it.
 * Leaving discards that score and returns to a part, staff and bar of the ink. Scroll position,
 * zoom, fling speeds and highlight share one state, in which the zoom sets the scroll limits.
 * Animations advance by deferred calls, so installHandwritingTypesetView has to register their
 * handlers first.
 */
#include "handwriting/HandwritingTypesetView.h"

#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingConversion.h"
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingGestures.h"
#include "handwriting/HandwritingPainting.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingPlayback.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/MyScores.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/RecognitionWorker.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkParts.h"
#include "platform/Tasks.h"
#include "render/PageDrawing.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "handwriting/HandwritingDocuments.h"
#include "platform/Messages.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/BarsAndSystems.h"
#include "score/EditRecords.h"
#include "score/OutputWindowState.h"
#include "tracks/ProjectFile.h"
#include "score/OutputPageLayout.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

TypesetViewState TypesetState;

constexpr int32_t kTypesetWorkerWaitMs = 5000;
constexpr int32_t kTypesetPendingRetryMs = 100;
constexpr int32_t kTypesetFlingMaxPauseMs = 100;

int32_t typesetNowMs()
{
    return static_cast<int32_t>(penNowMs());
}

int32_t typesetViewWidth()
{
    return std::max(1, handwritingViewSize());
}

int32_t typesetViewHeight()
{
    return std::max(1, handwritingViewHeight());
}

// The pen's drag of the page (3 free, 4 horizontal swipe); the gestures keep it.
int32_t typesetDragState()
{
    return isTypesetView() ? TypesetPen().state : 0;
}

void redrawTypesetNow()
{
    requestHandwritingRedraw(true);
}

// The page's size at zoom 1, in view pixels.
double typesetPageWidthAtOne()
{
    return std::max(1.0, OutputPageWidth());
}

double typesetPageHeightAtOne()
{
    return std::max(1.0, OutputPageHeight());
}

// The vertical limit allows for the button bar above the page: height 1000 at zoom 1, view 800 and
// bar 50 give 1001 - 800 + 50 = 251. The horizontal limit may go negative, which marks a page
// narrower than the view; half of it is the centred position, so -199 gives x = -99 and a left
// margin of 99.
void updateTypesetScrollLimits()
{
    const int32_t bar = canvasButtonBarHeight();
    TypesetState.maxY = std::max(0, static_cast<int32_t>(TypesetState.zoom * typesetPageHeightAtOne() + 1) - typesetViewHeight() + bar);
    TypesetState.maxX = static_cast<int32_t>(TypesetState.zoom * typesetPageWidthAtOne() + 1) - typesetViewWidth();
    if (TypesetState.maxX < 0)
        TypesetState.x = TypesetState.maxX / 2;
}

// A narrow page ignores x and stays centred. The case is split off because std::clamp needs an
// upper bound not below the lower one.
void clampedTypesetPosition(int32_t x, int32_t y, int32_t* cx, int32_t* cy)
{
    *cx = TypesetState.maxX < 0 ? TypesetState.maxX / 2 : std::clamp(x, 0, TypesetState.maxX);
    *cy = std::clamp(y, 0, TypesetState.maxY);
}

// Bringing half and target to the position makes the page count as at rest, so a scroll step still
// scheduled finds no distance left and ends.
void stopTypesetFling()
{
    TypesetState.vx = TypesetState.vy = 0;
    TypesetState.halfX = TypesetState.targetX = TypesetState.x;
    TypesetState.halfY = TypesetState.targetY = TypesetState.y;
    cancelDeferredCall(kCallTypesetFlingStep);
}

// The page of the converted score that holds the first handwritten bar in view (the ink's bar 0
// is the part's opening, so its index is the bar's number).
int32_t typesetPageOfFirstVisibleBar()
{
    int32_t first = 0, last = 0;
    visibleBarRange(&first, &last, true);
    return GetPageOfBar(std::max(1, first));
}

void completeTypesetSwitch()
{
    TypesetState.pending = false;
    setTypesetViewFlag(true);
    if (!convertToMainScore()) {
        // Cancelled (the main score kept its unsaved changes) or nothing to lay out: the ink stays.
        setTypesetViewFlag(false);
        redrawTypesetNow();
        return;
    }
    TypesetState.highlight[0] = TypesetState.highlight[1] = TypesetState.highlight[2] = TypesetState.highlight[3] = 0;
    showTypesetPage(typesetPageOfFirstVisibleBar(), true);
    buildCanvasButtons();
    redrawTypesetNow();
}

} // namespace

TypesetViewState& TypesetView()
{
    return TypesetState;
}

void resetTypesetView()
{
    TypesetState = TypesetViewState{};
    setTypesetViewFlag(false);
}

bool isTypesetView()
{
    return typesetViewFlag();
}

bool isTypesetPending()
{
    return TypesetState.pending;
}

// With force the conversion is repeated even when the pages are already shown. The view state is
// written and button, gesture and playback are ended before the paths divide, so the pending path
// leaves none of them running.
void showTypesetView(bool force)
{
    if ((!force && isTypesetView()) || inkPartCount() == 0)
        return;
    writeViewState(false, true, true, false);
    releasePressedCanvasButton();
    cancelPenGesture();
    stopHandwritingPlayback();
    std::fill(std::begin(TypesetState.highlight), std::end(TypesetState.highlight), 0);
    if (waitForRecognitionIdle(kTypesetWorkerWaitMs)) {
        repairBars();
        transcribeAllBars(false, true, false);
        completeTypesetSwitch();
        return;
    }
    // The worker is still busy: the view is flagged shown over an empty main score, and the end
    // of the worker's run completes the switch.
    {
        // Both flags change under one lock, so a reader holding it does not see the view shown
        // without the pending mark.
        MutexGuard guard(HandScoreLock);
        TypesetState.pending = true;
        setTypesetViewFlag(true);
    }
    DiscardScore(nullptr, false, true);
    endProgressText();
    // The scroll step doubles as the poll: it looks again every 100 ms until the worker is idle.
    scheduleDeferredCall(kCallTypesetScrollStep, kTypesetPendingRetryMs);
    redrawTypesetNow();
}

void resumePendingTypesetView()
{
    if (isTypesetView() && TypesetState.pending)
        completeTypesetSwitch();
}

// A negative part or staff keeps the current one. Bar counts from 0 without the opening; a
// negative value leaves the ink where it is unless the page's bars are out of view. The result is
// that of the closing transcription, or false when the view was not switched.
bool hideTypesetView(bool force, int32_t part, int32_t staff, int32_t bar)
{
    if (!isTypesetView() && !force)
        return false;
    const bool wasShown = isTypesetView();
    stopHandwritingPlayback();
    std::fill(std::begin(TypesetState.highlight), std::end(TypesetState.highlight), 0);
    cancelPenGesture();
    stopTypesetFling();
    // A scanned main score without handwriting parts stays in view: there is no ink to return to.
    if (inkPartCount() == 0 && ScorePageCount > 0)
        return false;
    const int32_t parts = inkPartCount();
    const int32_t current = part >= 0 && parts > 0 ? std::clamp(part, 0, parts - 1) : kCurrentPart;
    if (staff >= 0)
        CurrentPenStaff = staff;
    // The bars the page showed, kept in view when the ink has scrolled away from them.
    int32_t pageFirst = -1, pageLast = -1;
    // Has to be read before DiscardScore drops the main score below.
    if (wasShown && ScorePageCount > 0)
        GetPageBarRange(&pageFirst, &pageLast);
    setTypesetViewFlag(false);
    TypesetState.pending = false;
    // The main score held only the conversion: it goes without asking.
    if (ScorePageCount > 0)
        DiscardScore(nullptr, false, false);
    buildCanvasButtons();
    setHandwritingAreaHeight(-1);
    selectHandwritingPart(current, true, false, false);
    if (bar >= 0) {
        scrollToBar(bar + 1, true);
    } else if (pageFirst >= 0) {
        int32_t first = 0, last = 0;
        visibleBarRange(&first, &last, true);
        // The ink's numbers are one higher than the page's. For a page range of 4 to 7 the ink
        // scrolls to bar 5 only if its visible range ends before 5 or begins after 9.
        if (pageFirst + 1 > last || pageLast + 2 < first)
            scrollToBar(pageFirst + 1, false);
    }
    redrawTypesetNow();
    return transcribeAllBars(false, false, false);
}

// Pages count from 1, and a number out of range goes to the nearest page. The zoom is fitted anew
// even for the same page, so the position is clamped again afterwards; only a real page change
// returns to the top left corner.
void showTypesetPage(int32_t page, bool redraw)
{
    if (ScorePageCount <= 0)
        return;
    page = std::clamp(page, 1, ScorePageCount);
    const bool changed = page != CurrentScorePage;
    if (changed)
        SetCurrentPage(page, 0, 0, nullptr);
    std::fill(std::begin(TypesetState.highlight), std::end(TypesetState.highlight), 0);
    fitTypesetZoom();
    if (changed) {
        TypesetState.x = TypesetState.y = 0;
        stopTypesetFling();
    }
    setTypesetScroll(TypesetState.x, TypesetState.y, true);
    if (redraw)
        redrawTypesetNow();
}

// Fits the whole page, but not below the width fit taken while fitZoom was still 0. A view of 800
// by 600 with a bar of 50 and a page of 799 by 1099 gives 1.0 across and 0.5 down; the floor of
// 1.0 wins and the page scrolls vertically.
void fitTypesetZoom()
{
    const double fitW = typesetViewWidth() / (typesetPageWidthAtOne() + 1);
    if (TypesetState.fitZoom == 0)
        TypesetState.fitZoom = fitW;
    const double fitH = (typesetViewHeight() - canvasButtonBarHeight()) / (typesetPageHeightAtOne() + 1);
    double zoom = std::max(std::min(fitW, fitH), TypesetState.fitZoom);
    if (zoom < 0.01)
        zoom = 0.1;
    TypesetState.zoom = std::min(zoom, 8.0);
    updateTypesetScrollLimits();
}

// Worked horizontally: x 100 and keepX 50 at zoom 1 hold page point 150; at zoom 2 x becomes 150 *
// 2 - 50 = 250, and (250 + 50) / 2 is 150 again. Near an edge the clamping wins over the fixed
// point.
void setTypesetZoom(double zoom, int32_t keepX, int32_t keepY)
{
    zoom = std::clamp(zoom, 0.1, 8.0);
    if (zoom == TypesetState.zoom)
        return;
    // The page point under (keepX, keepY) stays there.
    const double r = zoom / TypesetState.zoom;
    const int32_t top = canvasButtonBarHeight();
    const int32_t x = static_cast<int32_t>((TypesetState.x + keepX) * r) - keepX;
    const int32_t y = static_cast<int32_t>((TypesetState.y + keepY - top) * r) - (keepY - top);
    TypesetState.zoom = zoom;
    // The limits have to follow the new zoom before the position is clamped against them.
    updateTypesetScrollLimits();
    setTypesetScroll(x, y, true);
}

// Jumps at once or starts an animation that halves the remaining distance per step: from 0 to 100
// it passes 50, 75, 87, 93 and ends when at most one pixel remains. The result is true only for a
// jump that changed the position, which the fling uses to detect an edge.
bool setTypesetScroll(int32_t x, int32_t y, bool immediate)
{
    if (!immediate && (typesetDragState() > 2 || TypesetState.vx != 0 || TypesetState.vy != 0))
        return false;
    int32_t cx = 0, cy = 0;
    clampedTypesetPosition(x, y, &cx, &cy);
    if (immediate || !isTypesetView()) {
        const bool moved = cx != TypesetState.x || cy != TypesetState.y;
        TypesetState.x = TypesetState.halfX = TypesetState.targetX = cx;
        TypesetState.y = TypesetState.halfY = TypesetState.targetY = cy;
        return moved;
    }
    TypesetState.targetX = cx;
    TypesetState.targetY = cy;
    TypesetState.halfX = TypesetState.x + (cx - TypesetState.x) / 2;
    TypesetState.halfY = TypesetState.y + (cy - TypesetState.y) / 2;
    if (std::abs(cy - TypesetState.y) > 1 || std::abs(cx - TypesetState.x) > 1)
        scheduleDeferredCall(kCallTypesetScrollStep, kAnimationStepMs);
    else
        TypesetState.halfX = TypesetState.x, TypesetState.halfY = TypesetState.y;
    return false;
}

void typesetScrollStep()
{
    if (TypesetState.pending) {
        // A switch waiting for the worker completes once the worker is idle.
        if (isRecognitionBusy())
            scheduleDeferredCall(kCallTypesetScrollStep, kTypesetPendingRetryMs);
        else
            resumePendingTypesetView();
        return;
    }
    TypesetState.x = TypesetState.halfX;
    TypesetState.y = TypesetState.halfY;
    requestHandwritingRedraw(false);
    setTypesetScroll(TypesetState.targetX, TypesetState.targetY, false);
}

// Speeds are in pixels per millisecond: 120 pixels in 60 ms give 2. A pen that rested more than
// 100 ms before lifting starts no fling, and an elapsed time of 0 counts as 1 to keep the division
// defined.
void startTypesetFling(int32_t elapsedMs, int32_t dx, int32_t dy, int32_t msSinceLastMove)
{
    if ((dx != 0 || dy != 0) && msSinceLastMove <= kTypesetFlingMaxPauseMs) {
        const float t = static_cast<float>(std::max(elapsedMs, 1));
        TypesetState.vy = dy / t;
        TypesetState.vx = dx / t;
        TypesetState.lastStepMs = typesetNowMs();
        scheduleDeferredCall(kCallTypesetFlingStep, kAnimationStepMs);
        return;
    }
    TypesetState.halfX = TypesetState.targetX = TypesetState.x;
    TypesetState.halfY = TypesetState.targetY = TypesetState.y;
    requestHandwritingRedraw(false);
}

void typesetFlingStep()
{
    if (TypesetState.vx == 0 && TypesetState.vy == 0)
        return;
    const int32_t now = typesetNowMs();
    const int32_t dt = now - TypesetState.lastStepMs;
    TypesetState.lastStepMs = now;
    const int32_t sy = static_cast<int32_t>(TypesetState.vy * dt), sx = static_cast<int32_t>(TypesetState.vx * dt);
    if (std::abs(sy) <= 3 && std::abs(sx) <= 3) {
        stopTypesetFling();
        requestHandwritingRedraw(false);
        return;
    }
    // Subtracted because the page follows the pen: a downward fling lowers y and shows what lies
    // above. One axis at its limit does not end the fling while the other still moves.
    if (!setTypesetScroll(TypesetState.x - sx, TypesetState.y - sy, true)) {
        stopTypesetFling();   // an edge was reached
        requestHandwritingRedraw(false);
        return;
    }
    requestHandwritingRedraw(false);
    // Long gaps brake harder: 60 ms divide the speed by 2, while anything up to 33 ms divides it
    // by 1.1.
    const float slow = std::max(dt / 30.0f, 1.1f);
    TypesetState.vx /= slow;
    TypesetState.vy /= slow;
    scheduleDeferredCall(kCallTypesetFlingStep, kAnimationStepMs);
}

void stopTypesetScrollAnimation()
{
    TypesetState.vx = TypesetState.vy = 0;
    TypesetState.halfX = TypesetState.x;
    TypesetState.halfY = TypesetState.y;
}

bool isTypesetScrollMoving()
{
    if (typesetDragState() > 2 || TypesetState.vx != 0)
        return true;
    return TypesetState.vy != 0;
}

// A page narrower than the view rests at maxX / 2 and so counts as being at the left edge and the
// right edge together.
bool typesetAtLeftEdge()
{
    return TypesetState.x <= std::min(0, TypesetState.maxX / 2);
}

bool typesetAtRightEdge()
{
    return TypesetState.x >= std::max(0, TypesetState.maxX) || TypesetState.maxX < 0;
}

// Forward opens the next page at its top left, back opens the previous one at its far end, so
// reading continues across the break. showTypesetPage has to come first, as it recomputes the
// limits that give the far end.
void turnTypesetPage(int32_t direction)
{
    stopTypesetScrollAnimation();
    if (direction > 0 && CurrentScorePage < ScorePageCount) {
        showTypesetPage(CurrentScorePage + 1, false);
        setTypesetScroll(0, 0, true);
    } else if (direction < 0 && CurrentScorePage > 1) {
        showTypesetPage(CurrentScorePage - 1, false);
        setTypesetScroll(TypesetState.maxX, TypesetState.maxY, true);
    }
    redrawTypesetNow();
}

void drawTypesetScrollIndicators()
{
    if (inkPartCount() == 0)
        return;
    const int32_t w = typesetViewWidth(), h = typesetViewHeight();
    const int32_t drag = typesetDragState();
    if (drag == 3 || drag == 5 || TypesetState.vy != 0 || TypesetState.halfY != TypesetState.targetY || TypesetState.y != TypesetState.targetY) {
        const double span = TypesetState.maxY + h;
        drawVerticalScrollIndicator(w, 0, h, TypesetState.y / span, std::min(1.0, (TypesetState.y + h) / span));
    }
    if (drag == 3 || drag == 4 || TypesetState.vx != 0 || TypesetState.halfX != TypesetState.targetX || TypesetState.x != TypesetState.targetX) {
        const double span = std::max(1, TypesetState.maxX + w);
        drawHorizontalScrollIndicator(0, -h, w, TypesetState.x / span, std::min(1.0, (TypesetState.x + w) / span));
    }
}

void typesetPageViewSize(int32_t* width, int32_t* height)
{
    *width = std::max(1, static_cast<int32_t>(TypesetState.zoom * typesetPageWidthAtOne()));
    *height = std::max(1, static_cast<int32_t>(TypesetState.zoom * typesetPageHeightAtOne()));
}

// Scrolling moves the page up and left: bar 50 and y 200 put its top at -150, while the negative x
// of a narrow page becomes its left margin.
void typesetPageOrigin(int32_t* x, int32_t* y)
{
    *x = -TypesetState.x;
    *y = canvasButtonBarHeight() - TypesetState.y;
}

bool drawTypesetPage(int32_t top, int32_t left, int32_t bottom, int32_t right)
{
    if (ScorePageCount <= 0 || CurrentScorePage <= 0)
        return false;
    // The page is drawn at the view's own zoom, which the ink's zoom gives way to meanwhile.
    const double kept = HandwritingZoom;
    const uint8_t keptActive = HandwritingZoomActive;
    HandwritingZoom = TypesetState.zoom;
    HandwritingZoomActive = 1;
    int32_t ox = 0, oy = 0;
    typesetPageOrigin(&ox, &oy);
    const int32_t update[4] = {left, top, right, bottom};
    DrawScorePage(ox + 1, 1 - oy, nullptr, update, false, nullptr);
    HandwritingZoom = kept;
    HandwritingZoomActive = keptActive;
    return true;
}

// The box runs top, left, bottom, right in page units. Adding 0.5 rounds the time to whole
// milliseconds: 1.2346 s becomes 1235.
void setTypesetHighlight(const int32_t pageBox[4], double seconds)
{
    std::copy(pageBox, pageBox + 4, TypesetState.highlight);
    TypesetState.highlightMs = static_cast<int32_t>(seconds * 1000 + 0.5);
}

// Four zeros stand for no highlight, which is why clearing fills the box with 0.
bool hasTypesetHighlight()
{
    return TypesetState.highlight[0] || TypesetState.highlight[1] || TypesetState.highlight[2] || TypesetState.highlight[3];
}

bool typesetHighlightInView(int32_t box[4])
{
    if (!isTypesetView() || !hasTypesetHighlight())
        return false;
    int32_t ox = 0, oy = 0;
    typesetPageOrigin(&ox, &oy);
    auto view = [](int32_t c) { return static_cast<int32_t>(std::lround(c * TypesetState.zoom)); };
    box[0] = oy + view(TypesetState.highlight[0]);
    box[1] = ox + view(TypesetState.highlight[1]);
    box[2] = oy + view(TypesetState.highlight[2]);
    box[3] = ox + view(TypesetState.highlight[3]);
    return true;
}

namespace {

// The drawn item of the shown page nearest a view point, within `tolerance` page units of its box
// (the page's drawing keeps the table, in page units).
const DrawnItemEntry* typesetItemAtViewPoint(int32_t x, int32_t y, int32_t tolerance)
{
    int32_t ox = 0, oy = 0;
    typesetPageOrigin(&ox, &oy);
    const double px = (x - ox) / TypesetState.zoom, py = (y - oy) / TypesetState.zoom;
    const DrawnItemEntry* best = nullptr;
    double bestDistance = 0;
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const DrawnItemEntry* e = DrawnItemAt(i);
        if (px < e->left - tolerance || px > e->right + tolerance || py < e->top - tolerance ||
            py > e->bottom + tolerance)
            continue;
        // Twice the distance to the box's centre, summed over both axes, which avoids halving: px
        // 18 in a box from 10 to 30 gives |36 - 40| = 4. On a tie the earlier entry stays.
        const double distance = std::abs(2 * px - e->left - e->right) + std::abs(2 * py - e->top - e->bottom);
        if (!best || distance < bestDistance) {
            best = e;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

// The time already stored is kept, a negative one becoming 0; a point that hits no box clears the
// highlight.
void highlightTypesetNoteAt(int32_t x, int32_t y)
{
    const DrawnItemEntry* e = typesetItemAtViewPoint(x, y, 0);
    if (!e) {
        std::fill(std::begin(TypesetState.highlight), std::end(TypesetState.highlight), 0);
        return;
    }
    const int32_t box[4] = {e->top, e->left, e->bottom, e->right};
    setTypesetHighlight(box, TypesetState.highlightMs < 0 ? 0 : TypesetState.highlightMs / 1000.0);
}

namespace {

// The stream item a drawn item shows; null when its place lies outside its stream.
const uint8_t* itemOfDrawnEntry(const DrawnItemEntry& e)
{
    if (e.staff < 0 || e.staff >= StreamSlotCount || !StaveStreamTable.data[e.staff] || e.offset < 0 ||
        e.offset >= StaveStreamTable.lengths[e.staff])
        return nullptr;
    // Points into the stream itself, not at a copy, so it must not be kept across changes to the
    // streams.
    return StaveStreamTable.data[e.staff] + e.offset;
}

// The user's text for a title, composer or copyright item: asked until it is not empty; null when
// the prompt was cancelled.
const TCHAR* askTypesetText(const char16_t* title, const std::u16string& answer)
{
    for (;;) {
        const TCHAR* text = promptTextWithDefault(title, answer.c_str());
        if (!text || text[0])
            return text;
        reportErrorText(nullptr, u"Please enter at least one character.");
    }
}

void copyText(TCHAR* to, const std::u16string& text)
{
    const size_t n = std::min(text.size(), static_cast<size_t>(kProjectTextUnits - 1));
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), to);
    to[n] = 0;
}

} // namespace

// True means the tap is used up, also for a tempo text or a cancelled prompt; false leaves it to
// the caller.
bool editTypesetText(int32_t x, int32_t y)
{
    constexpr int32_t kTextTolerance = 8;
    const DrawnItemEntry* e = typesetItemAtViewPoint(x, y, kTextTolerance);
    const uint8_t* item = e ? itemOfDrawnEntry(*e) : nullptr;
    // The low three bits give the item's type and the rest its kind: 47 has low bits 7 and 47 >> 3
    // = 5, the title.
    if (!item || (item[0] & 7) != 7)
        return false;
    const int kind = item[0] >> 3;
    if (kind == 23)
        return true;   // a tempo text: taken, unchanged
    const char16_t* prompt = kind == 5 ? u"Enter score title" : kind == 6 ? u"Enter composer"
                             : kind == 8 ? u"Enter copyright notice" : nullptr;
    if (!prompt)
        return false;
    std::u16string current;
    if (TCHAR* text = GetTextRecordString(item)) {
        current = text;
        delete[] text;
    }
    const TrackDocumentHead* score = currentHandwritingScore();
    // The placeholders and the score's own name are offered as an empty answer.
    if ((kind == 5 && score && current == score->name) || (kind == 6 && current == u"Tap here to edit composer") ||
        (kind == 8 && current == u"Tap here to edit copyright"))
        current.clear();
    const TCHAR* answer = askTypesetText(prompt, current);
    if (!answer)
        return true;
    const std::u16string text = answer;
    if (kind == 5) {
        copyText(ProjectScore.title, text);
    } else if (kind == 6) {
        copyText(ProjectScore.composer, text);
        HandSettings().composerText = text;
    } else {
        copyText(ProjectScore.copyright, text);
        HandSettings().copyrightText = text;
    }
    // The page's item takes the text as the main score's text editing stores it.
    const int32_t index = static_cast<int32_t>(e - DrawnItemAt(0));
    // Set around the editing calls, which are given no item themselves, and put back to -1
    // afterwards so that no item stays picked.
    PickedItemIndex = index;
    EditItemIndex = index;
    if (PrepareEditRecord(false))
        SetEditRecordText(text.c_str(), kind, 0);
    PickedItemIndex = -1;
    EditItemIndex = -1;
    writeViewState(false, true, true, false);
    redrawTypesetNow();
    return true;
}

// Staves count from 1 through all parts. With parts of 1, 2 and 1 staves, staff 3 passes part 0
// (total 1) and falls in part 1 (total 3), as its staff 3 - 1 - 1 = 1. A missing part counts as
// one staff; a number past the last gives part 0, staff 0.
void partOfScoreStaff(int32_t staffNumber, int32_t* part, int32_t* staff)
{
    *part = 0;
    *staff = 0;
    const int32_t parts = inkPartCount();
    if (parts == 0) {
        *part = std::max(0, staffNumber - 1);
        return;
    }
    int32_t before = 0;
    for (int32_t p = 0; p < parts; ++p) {
        const CTrack* t = partAt(p);
        const int32_t total = before + (t ? t->staffCount : 1);
        if (total >= staffNumber) {
            *part = p;
            *staff = staffNumber - before - 1;
            return;
        }
        before = total;
    }
}

bool jumpToHandwritingBarAt(int32_t x, int32_t y)
{
    // A generous tolerance: the tap need only be near an item of the staff.
    constexpr int32_t kJumpTolerance = 16;
    const DrawnItemEntry* e = typesetItemAtViewPoint(x, y, kJumpTolerance);
    if (!e)
        return false;
    const int32_t bar = GetBarNumberAt(e->staff, e->offset, nullptr, false);
    int32_t part = 0, staff = 0;
    partOfScoreStaff(e->staff + 1, &part, &staff);
    // Part, staff and bar are taken from the entry first, because leaving the view discards the
    // score behind it. Bar 5 goes in as 4, and hideTypesetView adds the 1 back.
    hideTypesetView(true, part, staff, std::max(0, bar - 1));
    return true;
}

// With the page view on, nothing is converted again. Otherwise the ink is converted, but only when
// the worker becomes idle within 5 s; a timeout gives false without starting the conversion.
bool prepareMainScoreForExport()
{
    if ((ScorePageCount <= 0 && inkPartCount() == 0))
        return false;
    if (isTypesetView())
        return true;
    stopHandwritingPlayback();
    repairBars();
    transcribeAllBars(false, true, false);
    return waitForRecognitionIdle(kTypesetWorkerWaitMs) && convertToMainScore();
}

void installHandwritingTypesetView()
{
    setDeferredCallHandler(kCallTypesetScrollStep, typesetScrollStep);
    setDeferredCallHandler(kCallTypesetFlingStep, typesetFlingStep);
}
