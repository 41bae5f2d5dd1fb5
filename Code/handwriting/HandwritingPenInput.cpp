#include "handwriting/HandwritingPenInput.h"
#include "handwriting/HandwritingStrokeDrawing.h"

#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingGestures.h"
#include "handwriting/HandwritingPaintingServices.h"
#include "handwriting/HandwritingPalette.h"
#include "handwriting/HandwritingParts.h"
#include "handwriting/HandwritingPartRows.h"
#include "handwriting/HandwritingPlayback.h"
#include "handwriting/HandwritingTouchBridge.h"
#include "handwriting/HandwritingUndo.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/MyScores.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkPlacement.h"
#include "handwriting/input/InkSelection.h"
#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/PenTrack.h"
#include "pages/ScannedKeys.h"
#include "platform/Clocks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

PenInputState Pen;
PenInputServices PenHooks;
// A press on the object tool's palette: the strip it fell on, where, in the view, and the entry
// under it (kNoPaletteItem: none). Once the pen has moved far enough it either scrolls the strip
// or drops the entry into the bar under the pen, which the pen then drags as a selection.
constexpr int32_t kNoPaletteItem = 74;
constexpr int32_t kPaletteDragStart = 60;
enum class PaletteDrag : uint8_t { Undecided, Scrolling, Dropped, Ended };
struct PalettePress {
    int strip = -1;
    int32_t viewX = 0, viewY = 0;
    int32_t item = 0;
    PaletteDrag drag = PaletteDrag::Undecided;
};
PalettePress PalettePen;

int32_t penTool()
{
    return PenHooks.currentTool ? PenHooks.currentTool() : 25;
}

bool inTypeset()
{
    return ViewServices().isTypesetView && ViewServices().isTypesetView();
}

bool isStripMode()
{
    return HandwritingAreaMode < 2;
}

CInkBar* penCurrentBar()
{
    CTrack* part = partAt(kCurrentPart);
    return part ? part->currentBar : nullptr;
}

bool isFirstBarOfPart(const CInkBar* bar)
{
    return bar && !bar->prev;
}

void redrawPen(bool now)
{
    requestHandwritingRedraw(now);
}

void writePenViewState()
{
    if (ViewServices().writeViewState)
        ViewServices().writeViewState(true, false);
}

void transcribeMarkedBars()
{
    if (InkServices().transcribeAllBars)
        InkServices().transcribeAllBars(0);
}

// Each pen edit is one step of the undo history.
void recordPenEdit()
{
    UndoStep* step = nullptr;
    recordUndoEdit(&step);
}

void forgetTapSequence()
{
    Pen.sequenceStartMs = 0;
    Pen.pressCount = 0;
}

bool inInkArea()
{
    return !isPointOutsideInkArea(penYInArea(), true) && penX() >= 0;
}

// The track as a stroke, for the segment and loop tests that take one.
CInkStroke trackStroke()
{
    CInkStroke s;
    initCaptureStroke(&s);
    return s;
}

// Ends a release that wrote: the new strokes placed and recognised, the view scrolled on when the
// writing reached the right edge.
bool finishWriting(CInkBar* bar, CInkStroke* first, CInkStroke* last, bool tap)
{
    int32_t width = 0, height = 0;
    if (ViewServices().viewFrame)
        ViewServices().viewFrame(&width, &height);
    const double spacing = staffLineSpacing(0, 99999) * staffRowScale(99999);
    if (int32_t d = writingEndScroll(width, penX(), tap, spacing); d > 0) {
        setScrollX(getScrollX() + d, false);
        redrawPen(true);
    }
    clearStrokeSelection(false);
    clearPenTrack();
    for (CInkStroke* s = first; s; s = s == last ? nullptr : s->next)
        placeStrokesOnStaff(0, bar, s);
    // New ink is read again; until then it is no stray mark.
    markBarDirty(bar);
    recordPenEdit();
    writePenViewState();
    const int32_t tool = penTool();
    if (tool == 28 || tool == 29) {
        redrawPen(false);
        return true;
    }
    redrawPen(true);
    transcribeMarkedBars();
    return true;
}

// A monotone track over an empty column that was flicked or left the ink area deletes the column.
bool deleteColumnByGesture(CInkBar* bar, double speed)
{
    CInkStroke track = trackStroke();
    if (!bar || !isMonotoneStroke(&track, false) || !isBarColumnEmpty(bar, true, false))
        return false;
    if (speed < kFlickSpeed && !isPointOutsideInkArea(penYInArea(), false))
        return false;
    deleteBarColumn(bar, nullptr, false);
    clearPenTrack();
    redrawPen(true);
    writePenViewState();
    return true;
}

bool releaseWritingOrTap(uint32_t now, double speed)
{
    CInkBar* bar = penCurrentBar();
    const int32_t tool = penTool();
    const bool tap = isTapTrack(PenTrack, PenTrackCount, -1);
    // A double tap on a bar opens room at the tap.
    if ((tool == 25 || tool == 26 || tool == 27) && tap && bar && !isFirstBarOfPart(bar)) {
        if (isDoubleTap(now, Pen.viewX, Pen.viewY)) {
            clearStrokeSelection(false);
            clearPenTrack();
            openSpaceAt(penX(), penYInArea());
            Pen.lastTapMs = 0;
            redrawPen(true);
            return true;
        }
        Pen.lastTapMs = now;
        Pen.lastTapViewX = Pen.viewX;
        Pen.lastTapViewY = Pen.viewY;
    }
    CInkStroke track = trackStroke();
    if (bar && !tap && isClosedLoopTrack(&track, InkPoint{}) && hasSelectedStroke(false)) {
        clearPenTrack();   // the lasso already selected what it enclosed
        redrawPen(false);
        return true;
    }
    if (tap && tool != 30) {
        int32_t x = 0, y = 0;
        penRowPosition(&x, &y);
        if (hasSelectedStroke(false))
            clearStrokeSelection(false);
        else if (findStrokeAt(x, y, nullptr, 0, false) && !selectAt(x, y, nullptr, false))
            forgetTapSequence();
        clearPenTrack();
        redrawPen(false);
        return true;
    }
    if (deleteColumnByGesture(bar, speed))
        return true;
    if (!isPointOutsideInkArea(penYInArea(), false)) {
        if (hasBarRangeSelection() && PenHooks.openRangeMenu) {
            PenHooks.openRangeMenu(tool == 30 ? 18 : 16, Pen.viewX, Pen.viewY);
            return true;
        }
        if (tool == 30)
            return false;
        if (!bar || isFirstBarOfPart(bar)) {
            // The header bar takes no writing: the track goes, or it stayed on the screen, drawn
            // from the next bar's left edge (so right of the pen) until the next stroke replaced it.
            clearPenTrack();
            redrawPen(true);
            return false;
        }
        CInkStroke* first = nullptr;
        CInkStroke* last = nullptr;
        if (!segmentPenTrack(&first, &last))
            return false;
        return finishWriting(bar, first, last, tap);
    }
    // Writing that left the ink area and deleted nothing is dropped.
    if (tool == 30) {
        recordPenEdit();
        undoOrRedo(true);
    }
    clearPenTrack();
    redrawPen(true);
    return true;
}

// The bar a dragged selection was let go over: the bar under its left edge (under the pen when it
// has no bounds). The header bar takes no music, so the part's second bar stands for it; a barline
// belongs to the bar it ends.
CInkBar* selectionDropBar(CInkBar* bar)
{
    if (const CInkStroke* first = firstSelectedStroke(); first && isBarlineStroke(first))
        return bar;
    int32_t x = 0, y = 0;
    InkRect box;
    if (selectedStrokesBounds(&box)) {
        InkPoint left;
        barLeftX(&left, kCurrentPart, bar);
        x = left.x + box.left;
    } else {
        penRowPosition(&x, &y);
    }
    CInkBar* target = findBarAtX(x, false, nullptr);
    if (target && isFirstBarOfPart(target))
        target = target->next;
    return target ? target : bar;
}

// A selection let go over another bar goes into it, keeping its place in the row, as one undo
// step with the bar it left. Left in its own bar, a note dragged into the next bar widened its bar
// instead and went on being read, played and exported in the bar it came from. Both bars are placed
// again, the bar it left fitted to what stays, and the bar it reached becomes current. False when
// nothing could leave (a header's own clef, a barline): the strokes stay.
bool carrySelectionTo(CInkBar* from, CInkBar* to)
{
    CTrack* part = partAt(kCurrentPart);
    if (!part || to == from)
        return false;
    pushUndoEntry(kCurrentPart, to, false);
    if (!moveSelectionToBar(to))
        return false;
    placeStrokesOnStaff(5, from, nullptr);
    placeStrokesOnStaff(5, to, nullptr);
    const int32_t width = from->width;
    refitBarColumn(from, kCurrentPart);
    // The pen's place in the row moves with the bars after the one that changed width.
    if (barIndexInPart(kCurrentPart, to) > barIndexInPart(kCurrentPart, from))
        offsetPenTrack(from->width - width, 0);
    part->currentBar = to;
    return true;
}

// The barline a press picked up, kept so that the release can tell what the gesture changed.
static_assert(sizeof(InkBarlinePayload) <= sizeof(DeferredCallTable::savedBarline));
void saveBarlineAtPress(const CInkStroke* barline)
{
    std::memcpy(HandwritingDeferredCalls().savedBarline, barline->symbol->payload, sizeof(InkBarlinePayload));
}

InkBarlinePayload barlineSavedAtPress()
{
    InkBarlinePayload saved;
    std::memcpy(&saved, HandwritingDeferredCalls().savedBarline, sizeof saved);
    return saved;
}

// An end repeat, or a single barline that opens or closes an ending: what it is decides which bars
// are played again, so the whole span depends on it.
bool boundsRepeatOrEnding(const InkBarlinePayload& b)
{
    return b.repeat == 1 || (b.kind == 0 && b.ending != 0);
}

// The bars a change of the bar's barline (from the one saved at the press) leaves to be read again.
// A plain barline changed between plain ones alters no bar's music; the coda gap cuts the bar from
// the next one, so both are read again; a repeat or an ending reaches the whole span it bounds,
// and so does any change at the part's last bar.
void markBarsAfterBarlineEdit(CInkBar* bar)
{
    const CInkStroke* edited = firstSelectedStroke();
    const InkBarlinePayload* current = edited && isBarlineStroke(edited)
                                           ? static_cast<const InkBarlinePayload*>(edited->symbol->payload)
                                           : findBarlineSymbol(bar);
    const InkBarlinePayload now = current ? *current : InkBarlinePayload{};
    const InkBarlinePayload before = barlineSavedAtPress();
    if (bar->next && !boundsRepeatOrEnding(now) && !boundsRepeatOrEnding(before)) {
        if (now.kind != before.kind && (now.kind == 5 || before.kind == 5))
            markBarAndNextDirty(bar);
        return;
    }
    markRepeatRangeDirty(bar);
}

// The end of a drag of selected strokes: the bar refitted, a drag out of the area (outside) or a
// flick deleting them. With acrossBars the selection goes into the bar it was let go over; a
// palette symbol has already been dropped where the pen let it go.
bool releaseSelectionMove(double speed, bool outside, bool acrossBars)
{
    CInkBar* bar = penCurrentBar();
    const int32_t state = PenGestureState;
    const CInkStroke* first = firstSelectedStroke();
    const bool barline = first && isBarlineStroke(first);
    if (bar && (state == 3 || state == 5) && (outside || speed >= kFlickSpeed)) {
        placeStrokesOnStaff(5, bar, nullptr);
        // A note taken away sounds no more, but the head whose accidental went sounds anew.
        markSelectionForLivePlayback();
        deleteSelectedStrokes(true);
        refitBarColumn(bar, kCurrentPart);
    } else if (bar && (state == 3 || state == 5 || (state == 4 && !barline))) {
        if (acrossBars && carrySelectionTo(bar, selectionDropBar(bar))) {
            bar = penCurrentBar();
        } else {
            placeStrokesOnStaff(5, bar, nullptr);
            // A note moved up or down is heard at its new pitch once the bar has been read.
            if (state != 4)
                markSelectionForLivePlayback();
            if (state != 4 && barline)
                markBarsAfterBarlineEdit(bar);
            // The bar's notation still held the strokes where they stood before the move (a note
            // moved up kept its pitch, one moved past another its place in time): it is read again.
            markBarDirty(bar);
        }
        refitBarColumn(bar, kCurrentPart);
    }
    if (bar && state == 4) {
        // Along the staff a barline sets where its bar ends: the bar takes the barline's place
        // (never narrower than its ink) instead of being fitted back round its ink, which put the
        // barline back where it had been. Dots the move left alone in the column are taken away.
        removeStrayDotsInColumn();
        fitBarToBarlineStroke(bar, firstSelectedStroke());
    }
    PenGestureState = 0;
    recordPenEdit();
    writePenViewState();
    redrawPen(true);
    transcribeMarkedBars();
    return true;
}

// A tap on a selected barline: on the staves it opens a new bar before the barline's bar, in every
// part; above or below them it steps the barline through its choices (up above, down below).
bool releaseBarlineTap()
{
    CInkBar* bar = penCurrentBar();
    PenGestureState = 0;
    clearPenTrack();
    if (!bar)
        return true;
    const int32_t row = staffRowOfPart(kCurrentPart);
    const int32_t top = staffTopY(0, row);
    const int32_t bottom = staffBottomY(std::max<int32_t>(1, static_cast<int32_t>(bar->staffCount)) - 1, row);
    if (Pen.pressY >= top && Pen.pressY <= bottom) {
        UndoStep* step = nullptr;
        if (!insertBarColumn(&step, bar, true, false, true))
            return true;
        recordUndoEdit(&step);
    } else {
        stepSymbolChoice(Pen.pressY > bottom ? -1 : 1, true);
        clearSymbolChoiceActive();
        markBarsAfterBarlineEdit(bar);
        refitBarColumn(bar, kCurrentPart);
        recordPenEdit();
    }
    writePenViewState();
    redrawPen(true);
    transcribeMarkedBars();
    return true;
}

} // namespace

PenInputState& PenState()
{
    return Pen;
}

PenInputServices& PenInputHooks()
{
    return PenHooks;
}

void resetPenInput()
{
    Pen = {};
    PenHooks = {};
    PenGestureState = 0;
    PalettePen = {};
}

uint32_t penNowMs()
{
    return static_cast<uint32_t>(ViewServices().nowMs ? ViewServices().nowMs() : MillisecondClock());
}

// ---- Decisions -----------------------------------------------------------------------------------

bool isTapTrack(const InkPoint* points, uint32_t count, int32_t limit)
{
    if (count < 2)
        return true;
    int32_t left = points[0].x, right = left, top = points[0].y, bottom = top;
    for (uint32_t i = 1; i < count; ++i) {
        left = std::min(left, points[i].x);
        right = std::max(right, points[i].x);
        top = std::min(top, points[i].y);
        bottom = std::max(bottom, points[i].y);
    }
    const double s = staffRowScale(99999);
    const auto w = static_cast<int32_t>((right - left) * s + 0.5);
    const auto h = static_cast<int32_t>((bottom - top) * s + 0.5);
    if (static_cast<int32_t>(penNowMs() - Pen.pressMs) <= kQuickTapMs && w <= kTapDistance && h <= kTapDistance)
        return true;
    bool xRises = false, xFalls = false, yRises = false, yFalls = false;
    for (uint32_t i = 1; i < count; ++i) {
        xRises |= points[i].x > points[i - 1].x;
        xFalls |= points[i].x < points[i - 1].x;
        yRises |= points[i].y > points[i - 1].y;
        yFalls |= points[i].y < points[i - 1].y;
    }
    if ((xRises && xFalls) || (yRises && yFalls))
        return false;
    if (limit < 0)
        limit = kTapDistance;
    return w <= limit && h <= limit;
}

bool isDoubleTap(uint32_t nowMs, int32_t viewX, int32_t viewY)
{
    return Pen.lastTapMs != 0 && static_cast<int32_t>(nowMs - Pen.lastTapMs) <= kDoubleTapMs &&
           std::abs(viewX - Pen.lastTapViewX) <= kDoubleTapDistance &&
           std::abs(viewY - Pen.lastTapViewY) <= kDoubleTapDistance;
}

double releaseFlickSpeed(uint32_t nowMs)
{
    if (static_cast<int32_t>(nowMs - Pen.lastMove.ms) > kFlickSampleMs || Pen.lastMove.dy == 0)
        return 0;
    if (std::abs(Pen.viewY - Pen.pressViewY) <= kFlickHeight)
        return 0;
    return std::abs(Pen.lastMove.dy) / static_cast<double>(std::max(Pen.lastMove.dt, 1));
}

int32_t writingEndScroll(int32_t viewWidth, int32_t x, bool tap, double staffSpacingInView)
{
    const int32_t m = std::min(viewWidth / 8, kRightWritingMargin);
    if (tap || x < viewWidth - m)
        return 0;
    return std::min(2 * viewWidth / 5, m + x + static_cast<int32_t>(6 * staffSpacingInView + 0.5) - viewWidth);
}

int32_t pendingReleaseAtPress(uint32_t nowMs)
{
    const uint32_t pending = HandwritingDeferredCalls().pendingReleaseMs;
    if (!pending)
        return 0;
    return static_cast<int32_t>(nowMs - pending) < kPressBounceMs ? 1 : 2;
}

// ---- Coordinates ---------------------------------------------------------------------------------

void viewToRowPosition(int32_t* x, int32_t* y)
{
    const double s = staffRowScale(99999);
    *x = std::max(0, static_cast<int32_t>(*x / s + 0.5));
    const int32_t top = isStripMode() ? 0 : handwritingAreaTop();
    *y = std::max(0, roundHalfAway((*y - top - canvasButtonBarHeight()) / s));
}

void penRowPosition(int32_t* x, int32_t* y)
{
    const double s = staffRowScale(99999);
    *x = std::max(0, static_cast<int32_t>((getScrollX() + penX() - 1) / s + 0.5));
    *y = std::max(0, static_cast<int32_t>((penYInArea() - canvasButtonBarHeight()) / s + 0.5));
}

int32_t penX()
{
    return Pen.viewX - getScrollX();
}

int32_t penYInArea()
{
    return isStripMode() ? Pen.viewY : Pen.viewY - handwritingAreaTop();
}

namespace {

// Where a press lies against the writing area. In the Top mode the touch bridge hands a press in
// the typeset strip below the area on measured from the strip's top, which falls inside the area:
// a tap on the typeset rows wrote into the current bar (or added a bar column) instead of picking
// the part under it. The first touch's own place tells the strip from the area.
int32_t pressYInArea()
{
    const TouchTable& touches = HandwritingTouches();
    if (HandwritingAreaMode == 0 && touches.count > 0)
        return touches.touches[0].startY - handwritingAreaTop();
    return penYInArea();
}

// The palette strip under a height in the area while the object tool is current: 0 the upper, 1
// the lower, -1 none. In the strip modes the bands lie inside the area at its edges, in the
// overlaid modes just outside them, where a press would otherwise pick the part under it. The
// bands are measured from under the button bar, where they are drawn: measured from the area's
// top, the Top mode's upper band fell under the button bar and its lower band on the rows above
// the strip.
int paletteStripAt(int32_t areaY)
{
    if (penTool() != 26)
        return -1;
    const int32_t z = isStripMode() ? kPaletteBandHeight : 0;
    const int32_t height = handwritingAreaHeight(), bar = canvasButtonBarHeight();
    areaY -= bar;
    if (areaY >= z - kPaletteBandHeight && areaY < z && isBandShown(1))
        return 0;
    if (areaY >= height - z - bar && areaY < height + kPaletteBandHeight - z - bar && isBandShown(2))
        return 1;
    return -1;
}

// The palette entry dropped where the pen is: into the bar under it, which becomes current, as an
// undo step of that bar's column; left of the rows into the part's first bar, past its last bar
// into the last bar, which widens to hold it. The symbol is then the selection the pen drags on.
// An entry let go past the last bar went into the first bar, far beyond that bar's end: it showed
// where it was dropped but was read as the first bar's, and the typeset strip drew it at that
// bar's end under the final bar line.
bool dropPaletteItemAt(int32_t item, int32_t x, int32_t y, uint32_t now)
{
    CTrack* part = partAt(kCurrentPart);
    if (!part || item == kPaletteSeparator || item == kNoPaletteItem)
        return false;
    int32_t rx = x, ry = y;
    viewToRowPosition(&rx, &ry);
    CInkBar* bar = findBarAtX(rx, false, nullptr);
    if (!bar)
        bar = rx < leftMarginInRowUnits() ? part->firstBar : part->lastBar;
    if (!bar)
        return false;
    part->currentBar = bar;
    pushUndoEntry(kCurrentPart, bar, false);
    if (!dropPaletteSymbol(item, rx, ry)) {
        freePendingUndoEntries();
        redrawPen(true);
        return false;
    }
    // Clefs and signatures stand where their staff puts them: the pen moves them along it only.
    Pen.penDown = true;
    PenGestureState = item == 14 || item == 15 || item == 16 ? 4 : 3;
    Pen.pressX = rx;
    Pen.pressY = ry;
    Pen.lastMove.restart(now, x, y);
    Pen.drag.restart(now, x, y);
    redrawPen(true);
    return true;
}

// A press on the palette that moves: undecided until it has gone the palette's drag distance
// across the strip or out of it. Across the strip it scrolls the strip while the strip can go that
// way; out of the strip towards the rows, or where the strip cannot scroll, it drops the entry.
void dragPalettePen(int32_t x, int32_t y)
{
    const uint32_t now = penNowMs();
    PalettePress& press = PalettePen;
    if (press.drag == PaletteDrag::Scrolling) {
        scrollPaletteBy(press.strip, x - Pen.drag.viewX);
        Pen.drag.record(now, x, y);
        redrawPen(false);
        return;
    }
    if (press.drag != PaletteDrag::Undecided)
        return;
    const int32_t dx = x - press.viewX, dy = y - press.viewY;
    const bool inBand = paletteStripAt(penYInArea()) == press.strip;
    if (std::abs(dx) < kPaletteDragStart && std::abs(dy) < (inBand ? kPaletteDragStart : kDragStart))
        return;
    cancelHoldTimer();
    forgetTapSequence();
    const bool towardsRows = std::abs(dx) < std::abs(dy) && (press.strip == 0 ? dy > 0 : dy < 0);
    const int32_t direction = dx > 0 ? -1 : dx < 0 ? 1 : 0;   // the pen to the right shows what lies left
    if (!towardsRows && canScrollPalette(press.strip, direction)) {
        press.drag = PaletteDrag::Scrolling;
        stopPaletteScroll(press.strip);
        Pen.penDown = true;
        PenGestureState = 4;
        Pen.drag.restart(now, x, y);
        return;
    }
    press.drag = dropPaletteItemAt(press.item, x, y, now) ? PaletteDrag::Dropped : PaletteDrag::Ended;
}

// The end of a dropped symbol's drag: let go over another bar it is dropped again there, where
// the pen lets it go (moving the strokes across would carry the first bar's place with them: an
// entry dropped left of the rows went into the first bar and reached its new bar far right of the
// pen); let go on a band or off the rows, or flicked, it goes again; else it stays where it is.
bool releasePaletteDrop(double speed, int32_t item)
{
    // A clef or signature moved along only goes again like the others.
    PenGestureState = 3;
    const bool outside = isPointOutsideInkArea(penYInArea(), false);
    CTrack* part = partAt(kCurrentPart);
    if (part && part->currentBar && speed < kFlickSpeed && !outside) {
        int32_t rx = Pen.viewX, ry = Pen.viewY;
        viewToRowPosition(&rx, &ry);
        CInkBar* target = findBarAtX(rx, false, nullptr);
        CInkBar* from = part->currentBar;
        if (target && target != from) {
            pushUndoEntry(kCurrentPart, target, false);
            deleteSelectedStrokes(false);
            refitBarColumn(from, kCurrentPart);
            part->currentBar = target;
            dropPaletteSymbol(item, rx, ry);
        }
    }
    return releaseSelectionMove(speed, outside, false);
}

// The end of a press on the palette: a tap scrolls the strip at its arrows or applies the entry
// to the selected strokes, as one undo step of the current bar; a strip let go while dragged goes
// on with the pen's last step; a dropped symbol is placed.
bool releasePalettePen(uint32_t now)
{
    const PalettePress press = PalettePen;
    PalettePen = PalettePress{};
    if (press.drag == PaletteDrag::Dropped) {
        Pen.lastReleaseMs = now;
        return releasePaletteDrop(releaseFlickSpeed(now), press.item);
    }
    if (press.drag == PaletteDrag::Scrolling) {
        PenGestureState = 0;
        startPaletteFling(press.strip, Pen.drag.dt, Pen.drag.dx, static_cast<int32_t>(now - Pen.drag.ms));
        redrawPen(false);
        return true;
    }
    PenGestureState = 0;
    if (press.drag == PaletteDrag::Ended)
        return true;
    if (std::abs(Pen.viewX - press.viewX) > kTapDistance || std::abs(Pen.viewY - press.viewY) > kTapDistance)
        return true;
    pushUndoEntry(kCurrentPart, nullptr, true);
    if (!onPaletteTap(press.viewX - getScrollX(), press.strip))
        freePendingUndoEntries();
    redrawPen(true);
    return true;
}

} // namespace

// ---- Handlers ------------------------------------------------------------------------------------

bool onPenPress(int32_t x, int32_t y, int32_t kind)
{
    Pen.penKind = kind;
    stopScrolling();
    if (PenHooks.overlayPress && PenHooks.overlayPress(x, y))
        return true;
    if (inTypeset())
        return onTypesetPenPress(x, y);
    const uint32_t now = penNowMs();
    switch (pendingReleaseAtPress(now)) {
    case 1:
        return true;   // the bounce of the release just before
    case 2:
        HandwritingDeferredCalls().pendingReleaseMs = 0;
        cancelDeferredCall(kCallPenRelease);
        onPenRelease();
        break;
    default:
        break;
    }
    Pen.viewX = x;
    Pen.viewY = y;
    int32_t rx = x, ry = y;
    viewToRowPosition(&rx, &ry);
    if (PenHooks.menuPress && PenHooks.menuPress(x, y))
        return true;
    if (PenHooks.canvasPress && PenHooks.canvasPress(x, y, false))
        return true;
    if (kind == 0)
        return true;
    const int32_t areaY = pressYInArea();
    if (const int strip = paletteStripAt(areaY); strip >= 0) {
        cancelHoldTimer();
        const int32_t item = paletteHitTest(x - getScrollX(), strip);
        PalettePen = PalettePress{strip, x, y, item ? item : kNoPaletteItem, PaletteDrag::Undecided};
        Pen.viewX = x;
        Pen.viewY = y;
        PenGestureState = 0;
        return true;
    }
    if (isPointOutsideInkArea(areaY, true) || rx < leftMarginInRowUnits()) {
        // Outside the writing area the press picks a part; on the Top mode's button bar, beside
        // its buttons, there is none under it.
        const bool onButtonBar = areaY >= 0 && areaY < canvasButtonBarHeight();
        const int32_t part = onButtonBar ? -1 : partAtY(y + getScrollY(), false);
        if (part >= 0 && part != resolvePart(kCurrentPart)) {
            Pen.strayBar = penCurrentBar();
            selectHandwritingPart(part, false, false, false);
        }
        Pen.typesetOnRelease = true;
        Pen.penDown = true;
        scheduleDeferredCall(kCallPenHold, kPenHoldDelayMs);
        return true;
    }
    if (kind != 1 || (PenHooks.playbackRunning && PenHooks.playbackRunning()) ||
        (hasBarRangeSelection() && clearBarRangeSelection()))
        return true;
    CInkBar* before = penCurrentBar();
    CInkBar* bar = findBarAtX(rx, true, nullptr);
    if (!bar)
        return true;
    if (CTrack* part = partAt(kCurrentPart))
        part->currentBar = bar;
    if (before && before != bar)
        Pen.strayBar = before;
    Pen.penDown = true;
    PenGestureState = 0;
    Pen.pressX = rx;
    Pen.pressY = ry;
    Pen.pressViewX = x;
    Pen.pressViewY = y;
    Pen.pressMs = now;
    if (Pen.lastTapMs && (std::abs(x - Pen.lastTapViewX) > kDoubleTapDistance ||
                          std::abs(y - Pen.lastTapViewY) > kDoubleTapDistance))
        Pen.lastTapMs = 0;
    Pen.selectionTap = false;
    ++Pen.pressCount;
    cancelHoldTimer();
    scheduleDeferredCall(kCallPenHold, kPenHoldDelayMs);
    pushUndoEntry(kCurrentPart, bar, false);
    Pen.lastMove.restart(now, x, y);
    const int32_t tool = penTool();
    const bool onSelection = tool != 30 && hasSelectedStroke(false) &&
                             (static_cast<int32_t>(now - Pen.lastPressMs) <= kDoubleTapMs ||
                              hitSelectedStroke(rx, ry, true));
    if (tool != 30 && hasSelectedStroke(false))
        if (const CInkStroke* first = firstSelectedStroke(); first && isBarlineStroke(first))
            saveBarlineAtPress(first);
    if (onSelection) {
        PenGestureState = Pen.pressCount > 1 && static_cast<int32_t>(now - Pen.sequenceStartMs) <= kDoubleTapMs ? 2 : 1;
    } else {
        if (static_cast<int32_t>(now - Pen.lastPressMs) > kDoubleTapMs || !Pen.sequenceStartMs)
            Pen.sequenceStartMs = now;
        clearPenTrack();
        onPenDrag(x, y);
    }
    Pen.lastPressMs = now;
    Pen.lastPressViewX = x;
    Pen.lastPressViewY = y;
    Pen.drag.viewX = x;
    Pen.drag.viewY = y;
    return true;
}

bool onPenDrag(int32_t x, int32_t y)
{
    if (PenHooks.overlayDrag && PenHooks.overlayDrag(x, y))
        return true;
    if (inTypeset())
        return onTypesetPenDrag(x, y);
    if (PenHooks.menuDrag && PenHooks.menuDrag(x, y))
        return true;
    if (PenHooks.canvasDrag && PenHooks.canvasDrag(x, y))
        return true;
    if (PalettePen.strip >= 0 && PalettePen.drag != PaletteDrag::Dropped) {
        Pen.viewX = x;
        Pen.viewY = y;
        dragPalettePen(x, y);
        return true;
    }
    const uint32_t now = penNowMs();
    if (uint32_t pending = HandwritingDeferredCalls().pendingReleaseMs) {
        if (static_cast<int32_t>(now - pending) <= kStaleReleaseMs)
            return true;
        HandwritingDeferredCalls().pendingReleaseMs = 0;
        cancelDeferredCall(kCallPenRelease);
        onPenRelease();
    }
    if (!Pen.penDown) {
        redrawPen(false);
        return false;
    }
    Pen.viewX = x;
    Pen.viewY = y;
    int32_t rx = x, ry = y;
    viewToRowPosition(&rx, &ry);
    if (PenGestureState == 1 || PenGestureState == 2) {
        const int32_t dx = x - Pen.pressViewX, dy = y - Pen.pressViewY;
        if (std::abs(dx) < kDragStart && std::abs(dy) < kDragStart)
            return true;
        if (PenGestureState == 2)
            copySelectedStrokes(penCurrentBar(), penCurrentBar(), 0, 0, true, false, 0);
        PenGestureState = isFirstBarOfPart(penCurrentBar()) ? 5 : (std::abs(dx) >= std::abs(dy) ? 4 : 5);
        Pen.drag.ms = now;
        forgetTapSequence();
        cancelHoldTimer();
    }
    // The last move, for the flick at the release.
    Pen.lastMove.record(now, x, y);
    if (PenGestureState < 3) {
        if (PenTrackCount && PenTrack[PenTrackCount - 1].x == rx && PenTrack[PenTrackCount - 1].y == ry) {
            redrawPen(false);
            return true;
        }
        appendPenTrackPoint(rx, ry);
        if (!isTapTrack(PenTrack, PenTrackCount, -1) && !Pen.selectionTap) {
            clearStrokeSelection(false);
            if (!isTapTrack(PenTrack, PenTrackCount, kHoldExtent - 1))
                cancelHoldTimer();
        }
        CInkStroke track = trackStroke();
        if (!isFirstBarOfPart(penCurrentBar()) && isClosedLoopTrack(&track, InkPoint{}))
            selectStrokesInLasso(&track, InkPoint{}, true);
        redrawPen(false);
        edgeAutoScroll(1);
        return true;
    }
    // Moving the selection: along x only in state 4, y only in 5.
    const double s = staffRowScale(99999);
    const auto mx = static_cast<int32_t>((x - Pen.drag.viewX) / s);
    const auto my = static_cast<int32_t>((y - Pen.drag.viewY) / s);
    moveStrokes(PenGestureState == 5 ? 0 : mx, PenGestureState == 4 ? 0 : my, penCurrentBar(), false, true, false, true);
    Pen.drag.record(now, x, y);
    redrawPen(false);
    return true;
}

void edgeAutoScroll(int32_t mode)
{
    if (mode < 0) {
        Pen.edgeScrollActive = false;
        return;
    }
    const uint32_t now = penNowMs();
    if (static_cast<int32_t>(now - Pen.lastEdgeScrollMs) <= kEdgeScrollStepMs - 1)
        return;
    int32_t width = 0, height = 0;
    if (ViewServices().viewFrame)
        ViewServices().viewFrame(&width, &height);
    const int32_t px = penX();
    const int32_t limit = static_cast<int32_t>(1600 * ViewScale);
    int32_t step = 0;
    if (px < kEdgeZone)
        step = -std::min(limit, kEdgeZone - px);
    else if (width > 0 && px > width - kEdgeZone)
        step = std::min(limit, px - (width - kEdgeZone));
    if (!step)
        return;
    Pen.lastEdgeScrollMs = now;
    setScrollX(getScrollX() + step, true);
    redrawPen(true);
    Pen.edgeScrollActive = true;
}

bool onPenRelease()
{
    const uint32_t now = penNowMs();
    Pen.lastActivityMs = now;
    cancelHoldTimer();
    edgeAutoScroll(-1);
    if (PenHooks.overlayRelease && PenHooks.overlayRelease())
        return true;
    if (inTypeset())
        return onTypesetPenRelease();
    const bool wasDown = Pen.penDown;
    Pen.penDown = false;
    if (PenHooks.menuRelease && PenHooks.menuRelease())
        return true;
    if (PenHooks.canvasRelease && PenHooks.canvasRelease(Pen.penKind))
        return true;
    if (PalettePen.strip >= 0)
        return releasePalettePen(now);
    if (Pen.strayBar) {
        removeStrayStrokes(Pen.strayBar);
        Pen.strayBar = nullptr;
    }
    Pen.typesetOnRelease = false;
    if (!wasDown)
        return false;
    Pen.lastReleaseMs = now;
    const double speed = releaseFlickSpeed(now);
    if (PenGestureState == 0 || !partAt(kCurrentPart) || hasBarRangeSelection()) {
        PenGestureState = 0;
        return releaseWritingOrTap(now, speed);
    }
    if (PenGestureState == 5 && !hasSelectedStroke(false)) {
        PenGestureState = 0;
        return true;
    }
    if (PenGestureState == 1 && !Pen.selectionTap)
        if (const CInkStroke* first = firstSelectedStroke(); first && isBarlineStroke(first))
            return releaseBarlineTap();
    if (PenGestureState < 3) {
        // A press on a selected stroke that never moved: the press already chose; done.
        PenGestureState = 0;
        clearPenTrack();
        redrawPen(true);
        return true;
    }
    return releaseSelectionMove(speed, isPointOutsideInkArea(penYInArea(), false), true);
}

void onPenHold()
{
    cancelHoldTimer();
    if (inTypeset()) {
        TypesetPen().penDown = false;
        TypesetPen().state = 0;
        return;
    }
    if (PenGestureState > 2 || overlayPanelDelayedPress() || !Pen.penDown)
        return;
    if (!isTapTrack(PenTrack, PenTrackCount, kHoldTrackMovement)) {
        int32_t left = 0, right = 0;
        if (PenTrackCount) {
            left = right = PenTrack[0].x;
            for (uint32_t i = 1; i < PenTrackCount; ++i) {
                left = std::min(left, PenTrack[i].x);
                right = std::max(right, PenTrack[i].x);
            }
        }
        if ((right - left) * staffRowScale(99999) >= kHoldExtent)
            return;
    }
    Pen.penDown = false;
    PenGestureState = 0;
    if (PenHooks.canvasPress && PenHooks.canvasPress(Pen.viewX, Pen.viewY, true))
        return;
    if (!inInkArea() || penTool() == 30)
        return;
    int32_t x = 0, y = 0;
    penRowPosition(&x, &y);
    if (!hasSelectedStroke(false))
        selectAt(x, y, nullptr, false);
    if (hasSelectedStroke(false)) {
        if (PenHooks.openSelectionMenu)
            PenHooks.openSelectionMenu(Pen.viewX, Pen.viewY);
    } else if (!isFirstBarOfPart(penCurrentBar())) {
        clearPenTrack();
        if (PenHooks.openBarMenu)
            PenHooks.openBarMenu(Pen.viewX, Pen.viewY);
    }
    redrawPen(true);
}

void cancelPenGesture()
{
    PenGestureState = 0;
    Pen.penDown = false;
    Pen.selectionTap = false;
    Pen.lastTapMs = 0;
    forgetTapSequence();
    clearStrokeSelection(false);
    clearPenTrack();
    redrawPen(false);
}

bool isPenGestureActive()
{
    return Pen.penDown && PenGestureState != 0;
}

void installHandwritingPenInput()
{
    setDeferredCallHandler(kCallPenRelease, [] {
        HandwritingDeferredCalls().pendingReleaseMs = 0;
        onPenRelease();
    });
    setDeferredCallHandler(kCallPenHold, onPenHold);
    // The view's scroll animation and momentum step on the window's tick.
    setDeferredCallHandler(kScrollAnimationCall, runScrollAnimationStep);
    setDeferredCallHandler(kFlingCall, runFlingStep);
    ViewServices().scheduleDeferredCall = scheduleDeferredCall;
    // The ink's own edits (a bar appended by writing past the last, symbols written) join the history.
    InkServices().pushUndoEntry = [](CInkBar* bar) { pushUndoEntry(kCurrentPart, bar, false); };
    InkServices().recordUndoEdit = recordPenEdit;
    StateServices().penDown = [] { return Pen.penDown; };
    StateServices().lastPenReleaseMs = [] { return static_cast<int32_t>(Pen.lastActivityMs); };
    HandwritingGlueHooks.penPress = [](int32_t x, int32_t y, int32_t flag) { onPenPress(x, y, flag); };
    HandwritingGlueHooks.penDrag = [](int32_t x, int32_t y) { onPenDrag(x, y); };
    HandwritingGlueHooks.touchEnd = [](int32_t) { onPenRelease(); };
}
