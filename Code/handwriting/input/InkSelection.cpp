// Hit testing and the selection of strokes and bar ranges.
#include "handwriting/input/InkSelection.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkHandSetItems.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/InkSymbols.h"
#include "handwriting/input/PenTrack.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

bool SelectionHasFixedStroke = false;
int32_t PenGestureState = 0;

namespace {

constexpr int32_t kNormalPenWidth = 7;

struct BarRange {
    CInkBar* first = nullptr;
    CInkBar* last = nullptr;
};
BarRange SelectedBars;

int32_t currentRow() { return staffRowOfPart(kCurrentPart); }

int32_t currentCanvasTool() { return InkServices().selectedCanvasTool ? InkServices().selectedCanvasTool() : 0; }

InkRect penBounds(const CInkStroke* s, InkPoint origin)
{
    InkRect r;
    getStrokeBounds(s, origin, &r, true, false);
    return r;
}

// The gap from the point to a box: 0 inside, else the larger of the two distances.
int32_t gapToBox(int32_t x, int32_t y, const InkRect& b)
{
    const int32_t gx = x < b.left ? b.left - x : x >= b.right ? x + 1 - b.right : 0;
    const int32_t gy = y < b.top ? b.top - y : y >= b.bottom ? y + 1 - b.bottom : 0;
    return std::max(gx, gy);
}

bool preferredHit(const CInkStroke* s)
{
    return (s->flags & StrokeRecognised) && !(s->itemCount && s->items[0] && s->items[0]->kind == 18);
}

int64_t centreDistance(int32_t x, int32_t y, const InkRect& r)
{
    const int64_t dx = (r.left + r.right) / 2 - x, dy = (r.top + r.bottom) / 2 - y;
    return dx * dx + dy * dy;
}

// The bars of the current part with their origins in the row, first to last; f returns false to stop.
template <class F> void forEachPartBar(F f)
{
    CTrack* part = partAt(kCurrentPart);
    if (!part)
        return;
    InkPoint origin{leftMarginInRowUnits(), 0};
    for (CInkBar* bar = part->firstBar; bar; bar = bar->next) {
        if (!f(bar, origin))
            return;
        origin.x += bar->width;
    }
}

// The committed strokes of a bar, first to last.
template <class F> void forEachStrokeForward(CInkBar* bar, F f)
{
    if (!bar->EndStroke)
        return;
    for (CInkStroke* s = bar->firstStroke; s; s = s->next) {
        if (!f(s))
            return;
        if (s == bar->EndStroke)
            return;
    }
}

int32_t rowHeight() { return staffRowHeight(currentRow()); }

InkRect trackBounds(const InkPoint* points, uint32_t count)
{
    InkRect r = EmptyUnionRect;
    for (uint32_t i = 0; i < count; ++i) {
        if (points[i].x == PenLiftMarker)
            continue;
        r.left = std::min(r.left, points[i].x), r.right = std::max(r.right, points[i].x);
        r.top = std::min(r.top, points[i].y), r.bottom = std::max(r.bottom, points[i].y);
    }
    return r;
}

int32_t barLeft(const CInkBar* bar)
{
    InkPoint p;
    barLeftX(&p, kCurrentPart, bar);
    return p.x;
}

} // namespace

bool pointInRectWithMargin(int32_t x, int32_t y, const InkRect& r, int32_t m)
{
    return r.left - m <= x && x < r.right + m && r.top - m <= y && y < r.bottom + m;
}

bool pointInInscribedCircle(int32_t x, int32_t y, const InkRect& r)
{
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const int32_t half = std::min(r.right - r.left, r.bottom - r.top) / 2;
    return static_cast<int64_t>(std::hypot(x - cx, y - cy)) < half;
}

void setRect(InkRect* r, int32_t left, int32_t top, int32_t right, int32_t bottom) { *r = InkRect{top, left, bottom, right}; }
void growRect(InkRect* r, int32_t d) { r->left -= d, r->top -= d, r->right += d, r->bottom += d; }
void insetRect(InkRect* r, int32_t d) { growRect(r, -d); }

int64_t crossProduct(InkPoint a, InkPoint b, InkPoint p)
{
    return (int64_t(b.x) - a.x) * (int64_t(p.y) - a.y) - (int64_t(b.y) - a.y) * (int64_t(p.x) - a.x);
}

bool pointInPolygon(InkPoint p, const InkPoint* points, uint32_t count)
{
    uint32_t first = 0;
    while (first < count && points[first].x == PenLiftMarker)
        ++first;
    if (first >= count)
        return false;
    int32_t winding = 0;
    InkPoint a = points[first];
    for (uint32_t i = first + 1; i <= count; ++i) {
        const bool closing = i == count;
        const InkPoint b = closing ? points[first] : points[i];
        if (!closing && (b.x == PenLiftMarker || (std::abs(b.x - a.x) <= 2 && std::abs(b.y - a.y) <= 2)))
            continue;
        if (a.y <= p.y && p.y < b.y && crossProduct(a, b, p) > 0)
            ++winding;
        else if (b.y <= p.y && p.y < a.y && crossProduct(a, b, p) < 0)
            --winding;
        a = b;
    }
    return winding != 0;
}

int32_t hitTolerance(const CInkStroke* stroke, bool inView)
{
    int32_t factor = 1;
    if (stroke->symbol) {
        const uint8_t type = stroke->symbol->type;
        if (type == InkSymbolBarline) {
            const auto* p = static_cast<const InkBarlinePayload*>(stroke->symbol->payload);
            factor = p && p->kind == 3 ? 1 : 3;
        } else if (!(type >= 5 && type <= 9) && type != InkSymbolKeySignature) {
            factor = 0;
        }
    }
    int32_t tolerance = kNormalPenWidth * factor;
    if (inView) {
        const float scale = staffRowScale(currentRow());
        if (scale > 0)
            tolerance = static_cast<int32_t>(tolerance / scale);
    }
    return tolerance;
}

bool hitTestStroke(const CInkStroke* stroke, InkPoint origin, int32_t x, int32_t y, bool byContainment, bool inView)
{
    if (!stroke->pointCount)
        return false;
    const int32_t tolerance = hitTolerance(stroke, inView);
    InkRect box = penBounds(stroke, origin);
    growRect(&box, tolerance);
    if (!pointInRectWithMargin(x, y, box, 0))
        return false;
    if (stroke->pointCount == 1)
        return true;
    const InkPoint p{x - origin.x, y - origin.y};
    const CInterpItem* note = stroke->symbol ? nullptr : firstNoteInterpItem(stroke);
    if (byContainment || ((stroke->flags & StrokeTapSelectable) && note && note->kind == ItemHeadOpen))
        return pointInPolygon(p, stroke->points, stroke->pointCount);
    const double limit = double(tolerance) * tolerance;
    InkPoint kept = stroke->points[0];
    for (uint32_t i = 1; i < stroke->pointCount; ++i) {
        const InkPoint b = stroke->points[i];
        if (b.x == PenLiftMarker)
            continue;
        if (kept.x == PenLiftMarker) {
            kept = b;
            continue;
        }
        if (std::abs(b.y - kept.y) <= 1 && std::abs(b.x - kept.x) < 2)
            continue;
        if (segmentDistanceSquared(p, kept, b, false) <= limit)
            return true;
        kept = b;
    }
    return false;
}

CInkStroke* findStrokeAt(int32_t x, int32_t y, InkPoint* originOut, int32_t slack, bool secondPass)
{
    MutexGuard guard(HandScoreLock);
    if (!partAt(kCurrentPart))
        return nullptr;
    const float scale = staffRowScale(currentRow());
    CInkStroke* best = nullptr;
    InkPoint bestOrigin{};
    for (int32_t pass = 0; pass < (secondPass ? 2 : 1) && !best; ++pass) {
        const bool view = pass == 1;
        int32_t bestGap = INT_MAX;
        int64_t bestCentre = 0;
        forEachPartBar([&](CInkBar* bar, InkPoint origin) {
            forEachCommittedStroke(bar, [&](CInkStroke* s) {
                if ((s->flags & StrokeTool30) || (slack > 0 && (!s->itemCount || s->symbol)))
                    return true;
                const InkRect box = penBounds(s, origin);
                InkRect grown = box;
                growRect(&grown, hitTolerance(s, view));
                if (slack > 0)
                    growRect(&grown, scale > 0 ? static_cast<int32_t>(slack / scale) : slack);
                if (!pointInRectWithMargin(x, y, grown, 0))
                    return true;
                if (slack <= 0 && !s->symbol && !hitTestStroke(s, origin, x, y, false, view))
                    return true;
                const int32_t gap = gapToBox(x, y, box);
                const int64_t centre = centreDistance(x, y, grown);
                bool take = gap < bestGap;
                if (gap == 0 && bestGap == 0) {
                    // Inside two strokes' own bounds: the recognised one, then the nearer centre.
                    const bool mine = preferredHit(s), theirs = preferredHit(best);
                    take = mine != theirs ? mine : centre < bestCentre;
                }
                if (take) {
                    best = s, bestGap = gap, bestCentre = centre;
                    bestOrigin = origin;
                }
                return true;
            });
            return true;
        });
    }
    // The origin of the bar that holds the stroke, so that the caller can use it with the stroke.
    if (originOut && best)
        *originOut = bestOrigin;
    return best;
}

bool isStrokeEditable(int32_t part, const CInkBar* bar, CInkStroke* stroke)
{
    if (isBarlineStroke(stroke))
        return false;
    const CTrack* track = partAt(part);
    const uint8_t type = stroke->symbol ? stroke->symbol->type : 0;
    if (type >= InkSymbolClef && type <= InkSymbolKeySignature && track && track->firstBar == bar &&
        symbolOrdinal(bar, stroke) == 0)
        return false;
    return true;
}

void selectStroke(CInkStroke* stroke)
{
    stroke->flags |= StrokeSelected;
    CTrack* part = partAt(kCurrentPart);
    if (part && !isStrokeEditable(kCurrentPart, part->currentBar, stroke))
        SelectionHasFixedStroke = true;
}

bool strokeMatchesTool(const CInkStroke* stroke)
{
    switch (currentCanvasTool()) {
    case 25: case 26: case 27: return !(stroke->flags & StrokeTool29);
    case 28: return stroke->flags & StrokeTool28;
    case 30: return false;
    default: return true;
    }
}

void clearStrokeSelection(bool keepCurrentPart)
{
    MutexGuard guard(HandScoreLock);
    const int32_t current = resolvePart(kCurrentPart);
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        if (keepCurrentPart && p == current)
            continue;
        for (CInkBar* bar = TrackModel.tracks[p].firstBar; bar; bar = bar->next)
            for (CInkStroke* s = bar->firstStroke; s; s = s->next)
                s->flags &= static_cast<uint16_t>(~StrokeSelected);
    }
    SelectionHasFixedStroke = false;
    if (!keepCurrentPart)
        clearSymbolChoiceActive();
}

bool selectAt(int32_t x, int32_t y, InkPoint* originOut, bool anyTool)
{
    MutexGuard guard(HandScoreLock);
    CInkStroke* shape = findStrokeAt(x, y, originOut, 0, false);
    if (shape && (shape->flags & StrokeTapSelectable)) {
        const bool was = shape->flags & StrokeSelected;
        clearStrokeSelection(false);
        selectStroke(shape);
        return was;
    }
    bool wasSelected = false, selected = false;
    for (int32_t pass = 0; pass < 2 && !selected; ++pass) {
        const bool view = pass == 1;
        bool stagesEnd = false;
        for (int32_t stage = 0; stage < 3 && !stagesEnd; ++stage)
            forEachPartBar([&](CInkBar* bar, InkPoint origin) {
                forEachStrokeForward(bar, [&](CInkStroke* s) {
                    if ((s->flags & StrokeTool30) || (!anyTool && !strokeMatchesTool(s)))
                        return true;
                    InkRect box = penBounds(s, origin);
                    growRect(&box, hitTolerance(s, view));
                    if (!pointInRectWithMargin(x, y, box, 0))
                        return true;
                    if (stage == 0 && !s->symbol)
                        return true;
                    if (stage > 0 && !hitTestStroke(s, origin, x, y, false, true))
                        return true;
                    if (stage == 2 && !s->symbol) {
                        selectOverlappingStrokes(s);
                        return true;
                    }
                    wasSelected = wasSelected || (s->flags & StrokeSelected);
                    selectStroke(s);
                    selected = true;
                    if (!s->symbol)
                        return true;
                    selectMatchingSymbols(bar, s);
                    if (hasSymbolChoices(s, false))
                        beginSymbolChoice(s);
                    return false;
                });
                if (stage == 0 && isSymbolChoiceActive()) {
                    if (CTrack* part = partAt(kCurrentPart))
                        part->currentBar = bar;
                    stagesEnd = true;
                    return false;
                }
                return true;
            });
    }
    return wasSelected;
}

void selectOverlappingStrokes(CInkStroke* stroke)
{
    MutexGuard guard(HandScoreLock);
    CTrack* part = partAt(kCurrentPart);
    CInkBar* bar = part ? part->currentBar : nullptr;
    if (!bar || stroke->symbol)
        return;
    if (!(stroke->flags & StrokeTool30) && currentCanvasTool() != 30)
        for (uint32_t i = 0; i < stroke->pointCount; ++i) {
            const InkPoint p = stroke->points[i];
            if (p.x == PenLiftMarker)
                continue;
            CInkStroke* found = nullptr;
            forEachStrokeForward(bar, [&](CInkStroke* t) {
                if (!(t->flags & StrokeTool30))
                    return true;
                InkRect box = penBounds(t, InkPoint{});
                growRect(&box, static_cast<int32_t>(0.75 * t->penWidth));
                if (pointInRectWithMargin(p.x, p.y, box, 0) && hitTestStroke(t, InkPoint{}, p.x, p.y, false, false))
                    found = t;
                return !found;
            });
            if (found)
                selectStroke(found);
        }
    if (!stroke->itemCount)
        return;
    forEachStrokeForward(bar, [&](CInkStroke* q) {
        if (q == stroke || !(q->flags & StrokeRecognised) || !strokeMatchesTool(q))
            return true;
        for (uint8_t i = 0; i < stroke->itemCount; ++i) {
            const CInterpItem* a = stroke->items[i];
            if (!a->id || a->coverage < 0.9 * stroke->inkTotal)
                continue;
            for (uint8_t j = 0; j < q->itemCount; ++j) {
                const CInterpItem* b = q->items[j];
                if (b->id != a->id || b->coverage < 0.9 * q->inkTotal)
                    continue;
                InkRect ga = a->rect, gb = b->rect;
                growRect(&ga, stroke->penWidth);
                growRect(&gb, stroke->penWidth);
                auto within = [](const InkRect& in, const InkRect& out) {
                    return in.left >= out.left && in.right <= out.right && in.top >= out.top && in.bottom <= out.bottom;
                };
                if (within(b->rect, ga) || within(a->rect, gb)) {
                    selectStroke(q);
                    return true;
                }
            }
        }
        return true;
    });
}

void selectAllInBar(CInkBar* bar)
{
    MutexGuard guard(HandScoreLock);
    if (bar)
        for (CInkStroke* s = bar->firstStroke; s; s = s->next)
            selectStroke(s);
}

bool isTrackLargeEnough(const InkPoint* points, uint32_t count)
{
    if (count <= 2)
        return false;
    InkRect r = trackBounds(points, count);
    growRect(&r, 3);
    const int32_t h = rowHeight();
    return r.right - r.left >= h / 40 && r.bottom - r.top >= h / 40;
}

bool isClosedLoopTrack(const CInkStroke* stroke, InkPoint origin)
{
    (void)origin;
    if ((stroke->flags & StrokeTool30) || hasBarRangeSelection() || !isTrackLargeEnough(stroke->points, stroke->pointCount))
        return false;
    InkRect plain;
    getStrokeBounds(stroke, InkPoint{}, &plain, false, false);
    const double sp = staffLineSpacing(0, currentRow());
    if (std::abs(plain.right - plain.left) + std::abs(plain.bottom - plain.top) < static_cast<int32_t>(1.5 * sp + 0.5))
        return false;
    const InkPoint* p = stroke->points;
    const int32_t n = static_cast<int32_t>(stroke->pointCount);
    const int32_t h = rowHeight(), t = h / 5;
    auto far = [t](InkPoint a, InkPoint b) { return std::abs(a.x - b.x) >= t && std::abs(a.y - b.y) >= t; };
    auto near = [t](InkPoint a, InkPoint b) { return std::abs(a.x - b.x) < t && std::abs(a.y - b.y) < t; };
    const InkPoint start = p[0], end = p[n - 1];
    int32_t e = -1;
    for (int32_t i = n - 2; i >= 0 && e < 0; --i)
        if (far(p[i], end))
            e = i;
    if (e > 0)
        for (int32_t i = 0; i < std::min(e, n / 4); ++i)
            if (near(p[i], end))
                return true;
    int32_t f = n;
    for (int32_t i = 1; i < n && f == n; ++i)
        if (far(p[i], start))
            f = i;
    if (f < n - 1)
        for (int32_t i = n - 1; i > std::max(f, 3 * n / 4); --i)
            if (near(p[i], start))
                return true;
    InkRect pen;
    getStrokeBounds(stroke, InkPoint{}, &pen, true, false);
    const int32_t w = pen.right - pen.left, ht = pen.bottom - pen.top;
    return std::abs(start.y - end.y) < std::max(ht / 2, h / 20) && std::abs(start.x - end.x) < std::max(w / 2, h / 20);
}

bool selectStrokesInLasso(const CInkStroke* lasso, InkPoint origin, bool currentBarOnly)
{
    MutexGuard guard(HandScoreLock);
    if (!isTrackLargeEnough(lasso->points, lasso->pointCount))
        return false;
    const InkRect lassoBox = penBounds(lasso, InkPoint{});
    const double sp = staffLineSpacing(0, currentRow());
    CTrack* part = partAt(kCurrentPart);
    bool any = false;
    auto examine = [&](CInkBar* bar, InkPoint barOrigin) {
        const InkPoint o{barOrigin.x + origin.x, barOrigin.y + origin.y};
        forEachStrokeForward(bar, [&](CInkStroke* s) {
            if (!strokeMatchesTool(s) || isBarlineStroke(s))
                return true;
            const InkRect b = penBounds(s, o);
            if (b.right < lassoBox.left || b.left > lassoBox.right || b.bottom < lassoBox.top || b.top > lassoBox.bottom)
                return true;
            InkRect plain;
            getStrokeBounds(s, InkPoint{}, &plain, false, false);
            const int32_t side = std::max(plain.right - plain.left, plain.bottom - plain.top);
            const uint32_t allowance = side < 1.25 * sp ? 0 : static_cast<uint32_t>(0.4 * s->pointCount + 0.5);
            uint32_t outside = 0;
            for (uint32_t i = 0; i < s->pointCount; ++i) {
                const InkPoint q = s->points[i];
                if (q.x != PenLiftMarker &&
                    !pointInPolygon(InkPoint{q.x + o.x, q.y + o.y}, lasso->points, lasso->pointCount))
                    ++outside;
            }
            if (outside > allowance)
                return true;
            selectStroke(s);
            if (s->symbol)
                selectMatchingSymbols(bar, s);
            any = true;
            return true;
        });
        return true;
    };
    if (currentBarOnly) {
        if (part && part->currentBar)
            examine(part->currentBar, InkPoint{barLeft(part->currentBar), 0});
    } else {
        forEachPartBar(examine);
    }
    return any;
}

bool selectWithPenTrack(bool allowRange)
{
    CTrack* part = partAt(kCurrentPart);
    if (!part)
        return false;
    if (PenGestureState == 0 && allowRange) {
        SelectedBars = BarRange{};
        if (PenTrackCount >= 2) {
            const int32_t x0 = PenTrack[0].x, x1 = PenTrack[PenTrackCount - 1].x;
            const int32_t xMin = std::min(x0, x1), xMax = std::max(x0, x1);
            CInkBar* a = findBarAtX(xMin, false, nullptr);
            CInkBar* b = findBarAtX(xMax, false, nullptr);
            a = a ? a : part->firstBar;
            b = b ? b : part->lastBar;
            if (a && b && a != b) {
                if (xMin >= barLeft(a) + (4 * a->width) / 10)
                    a = a->next;
                if (xMax <= barLeft(b) + (6 * b->width) / 10)
                    b = b->prev;
            }
            // The header bar is never part of a range.
            if (a && !a->prev)
                a = part->firstBar ? part->firstBar->next : nullptr;
            if (a && b && b != a->prev && a != b->next) {
                if (a != b)
                    SelectedBars = BarRange{a, b};
                else if (xMin < barLeft(a) && xMax > barLeft(a) + a->width)
                    SelectedBars = BarRange{a, a};
            }
            if (hasBarRangeSelection())
                return true;
        }
    } else if (hasBarRangeSelection()) {
        return true;
    }
    if (currentCanvasTool() == 30)
        return false;
    CInkStroke capture;
    initCaptureStroke(&capture);
    const bool closed = isClosedLoopTrack(&capture, InkPoint{});
    capture.points = nullptr;   // the capture stroke only views the pen track
    return closed && hasSelectedStroke(false);
}

bool hasBarRangeSelection() { return SelectedBars.first && SelectedBars.last; }

bool getBarRangeSelection(CInkBar** firstOut, CInkBar** lastOut)
{
    *firstOut = SelectedBars.first;
    *lastOut = SelectedBars.last;
    return hasBarRangeSelection();
}

void setBarRangeSelection(CInkBar* first, CInkBar* last) { SelectedBars = BarRange{first, last}; }

void forgetFreedBarInRange(const CInkBar* bar)
{
    if (bar && (SelectedBars.first == bar || SelectedBars.last == bar))
        SelectedBars = BarRange{};
}

bool clearBarRangeSelection()
{
    SelectedBars = BarRange{};
    clearStrokeSelection(false);
    clearPenTrack();
    return true;
}

bool hasSelectedStroke(bool moreThanOne)
{
    MutexGuard guard(HandScoreLock);
    int32_t count = 0;
    forEachPartBar([&](CInkBar* bar, InkPoint) {
        forEachStrokeForward(bar, [&](CInkStroke* s) {
            count += (s->flags & StrokeSelected) ? 1 : 0;
            return count < 2;
        });
        return count < 2;
    });
    return moreThanOne ? count >= 2 : count >= 1;
}

CInkStroke* firstSelectedStroke()
{
    CTrack* part = partAt(kCurrentPart);
    CInkStroke* found = nullptr;
    if (part && part->currentBar)
        forEachStrokeForward(part->currentBar, [&](CInkStroke* s) {
            if (s->flags & StrokeSelected)
                found = s;
            return !found;
        });
    return found;
}

bool selectedStrokesBounds(InkRect* out)
{
    *out = EmptyUnionRect;
    bool any = false;
    CTrack* part = partAt(kCurrentPart);
    if (part && part->currentBar)
        forEachStrokeForward(part->currentBar, [&](CInkStroke* s) {
            if (!(s->flags & StrokeSelected))
                return true;
            InkRect r;
            getStrokeBounds(s, InkPoint{}, &r, false, false);
            out->left = std::min(out->left, r.left), out->right = std::max(out->right, r.right);
            out->top = std::min(out->top, r.top), out->bottom = std::max(out->bottom, r.bottom);
            any = true;
            return true;
        });
    if (!any)
        *out = InkRect{};
    return any;
}

bool deleteSelectedStrokes(bool clearTrack)
{
    MutexGuard guard(HandScoreLock);
    CTrack* current = partAt(kCurrentPart);
    bool retypeset = false;
    if (current && current->currentBar) {
        const int32_t index = barIndexInPart(kCurrentPart, current->currentBar);
        for (int32_t p = 0; p < inkPartCount(); ++p) {
            CInkBar* bar = barAtIndex(p, index);
            if (!bar)
                continue;
            std::vector<CInkStroke*> selected;
            forEachStrokeForward(bar, [&](CInkStroke* s) {
                if (s->flags & StrokeSelected)
                    selected.push_back(s);
                return true;
            });
            for (CInkStroke* s : selected) {
                // A key signature read from ink: its column, in every part.
                if (strokeRecognitionMarks(s) & 4)
                    markBarColumnDirty(bar, 4, 0);
                if (!isStrokeEditable(p, bar, s))
                    continue;
                retypeset = retypeset || ((s->flags & StrokeSetByHand) && retypesetAllowed(s));
                CInkStroke* ref = s;
                // The undo history keeps its own copy of the bar, so nothing else holds the record.
                removeStroke(bar, &ref, false, false, false);
                // The bar is read again without it: its notation still held the deleted notes,
                // which went on being typeset, played and exported.
                markBarDirty(bar);
            }
        }
    }
    if (clearTrack)
        clearPenTrack();
    return retypeset;
}

bool hitSelectedStroke(int32_t x, int32_t y, bool extendSymbols)
{
    MutexGuard guard(HandScoreLock);
    const int32_t reach = static_cast<int32_t>(3 * staffLineSpacing(0, currentRow()));
    bool hit = false;
    forEachPartBar([&](CInkBar* bar, InkPoint origin) {
        forEachStrokeForward(bar, [&](CInkStroke* s) {
            if (!(s->flags & StrokeSelected))
                return true;
            InkRect box = penBounds(s, origin);
            growRect(&box, hitTolerance(s, true));
            if (extendSymbols && s->symbol && hasSymbolChoices(s, false))
                box.top -= reach, box.bottom += reach;
            hit = pointInRectWithMargin(x, y, box, 0) && (s->symbol || hitTestStroke(s, origin, x, y, false, true));
            return !hit;
        });
        return !hit;
    });
    return hit;
}

void selectStrokesInStaff(CInkBar* bar, int32_t staff, bool fromStaffTop)
{
    MutexGuard guard(HandScoreLock);
    if (!bar)
        return;
    const int32_t row = currentRow();
    const int32_t t = fromStaffTop ? staffTopY(0, row) : 0, b = staffBottomY(0, row);
    const int32_t limit1 = static_cast<int32_t>(BaseUnit * 0.875 * 0.5 + (b - t) + 0.5);
    const int32_t limit2 = static_cast<int32_t>(BaseUnit * 0.875 + (b - t) + 0.5);
    for (CInkStroke* s = bar->firstStroke; s; s = s->next) {
        s->flags &= static_cast<uint16_t>(~StrokeSelected);
        const InkRect r = penBounds(s, InkPoint{});
        if ((r.top < limit1 && r.bottom < limit2) || staff == int32_t(bar->staffCount) - 1)
            selectStroke(s);
    }
}

bool hasSelectedPlainStroke()
{
    CTrack* part = partAt(kCurrentPart);
    bool found = false;
    if (part && part->currentBar)
        forEachStrokeForward(part->currentBar, [&](CInkStroke* s) {
            found = (s->flags & StrokeSelected) && !(s->flags & (StrokeTool28 | StrokeTool29));
            return !found;
        });
    return found;
}

bool hasSharedSymbolStroke(const CInkBar* bar, bool selectedOnly)
{
    bool found = false;
    if (bar)
        forEachStrokeForward(const_cast<CInkBar*>(bar), [&](CInkStroke* s) {
            found = (!selectedOnly || (s->flags & StrokeSelected)) && s->symbol && isSharedBarSymbol(s->symbol) &&
                    s->symbol->type != InkSymbolBarline;
            return !found;
        });
    return found;
}

void copySelectedStrokes(CInkBar* from, CInkBar* to, int32_t dx, int32_t dy, bool deselectSource, bool move,
                         int32_t itemOption)
{
    MutexGuard guard(HandScoreLock);
    CTrack* part = partAt(kCurrentPart);
    if (!part || !part->currentBar)
        return;
    from = from ? from : part->currentBar;
    to = to ? to : part->currentBar;
    truncateStrokesAfter(to->EndStroke, to, false);
    const int32_t shiftX = barLeft(from) - (barLeft(to) - dx);
    const int32_t shiftY = dy;
    if (deselectSource)
        clearStrokeSelection(true);
    std::vector<CInkStroke*> sources;
    forEachStrokeForward(from, [&](CInkStroke* s) {
        if ((s->flags & StrokeSelected) && !isBarlineStroke(s))
            sources.push_back(s);
        return true;
    });
    // Strokes that land in the bar being edited, or leave it in a move, change what bars read;
    // copies into the clipboard change none.
    const bool readAgain = to == part->currentBar || (from == part->currentBar && move);
    std::vector<CInkStroke*> copies;
    for (CInkStroke* s : sources) {
        if (!appendStroke(s->pointCount, to, true))
            break;
        CInkStroke* copy = to->lastStroke;
        InkPoint* points = copy->points;
        CInkStroke* prev = copy->prev;
        const int32_t id = copy->id;
        *copy = *s;
        // The record's own parts: its points, id and links, and no items or symbol until copied.
        copy->points = points;
        copy->id = id;
        copy->prev = prev;
        copy->next = nullptr;
        copy->symbol = nullptr;
        copy->itemCount = 0;
        std::fill(std::begin(copy->items), std::end(copy->items), nullptr);
        std::copy(s->points, s->points + s->pointCount, copy->points);
        if (!copySymbolRecord(copy, s) || !copyStrokeItems(copy, s, itemOption, true)) {
            CInkStroke* ref = copy;
            removeStroke(to, &ref, false, false, true);
            break;
        }
        to->EndStroke = copy;
        const int32_t mx = from == to ? 0 : shiftX, my = from == to ? 0 : shiftY;
        if (mx || my)
            for (uint32_t i = 0; i < copy->pointCount; ++i)
                if (copy->points[i].x != PenLiftMarker)
                    copy->points[i].x += mx, copy->points[i].y += my;
        if (copy->symbol) {
            placeSymbol(to, copy, to == part->currentBar);
            if (copy->symbol->type == InkSymbolClef)
                copy->symbol->headerFlag = 0;
            if (readAgain)
                copySymbolToOtherParts(to, copy, false, nullptr);
        }
        copies.push_back(copy);
        offsetStrokeItems(copy, mx, my);
        if (deselectSource)
            s->flags &= static_cast<uint16_t>(~StrokeSelected);
        if (move) {
            CInkStroke* ref = s;
            removeStroke(from, &ref, s->symbol && s->symbol->staff == 0, false, false);
        }
    }
    renumberCopiedItems(to, true);
    if (!readAgain || copies.empty())
        return;
    // The bar that took the strokes is read with them, and the bar a move emptied without them
    // (removing a stroke marks only what its meaning reaches). A clef or signature that arrives
    // holds from here up to the next of its kind, in every part that shares it; the bars it left
    // were marked as it was taken away. Marked from the source bar instead, a clef marked nothing
    // and a signature moved on stopped at the bar before its new one, so the bars it now leads kept
    // the notes the old clef or signature gave them.
    markBarDirty(to);
    if (move)
        markBarDirty(from);
    for (const CInkStroke* copy : copies) {
        const uint32_t marks = strokeRecognitionMarks(copy);
        if (!(marks & 0x0F))
            continue;
        if (isSharedBarSymbol(copy->symbol))
            markBarColumnDirty(to, marks, 0);
        else
            markBarsDirtyFrom(to, marks, 0);
    }
}

bool moveSelectionToBar(CInkBar* to)
{
    MutexGuard guard(HandScoreLock);
    CTrack* part = partAt(kCurrentPart);
    if (!part || !part->currentBar || !to || to == part->currentBar)
        return false;
    CInkBar* from = part->currentBar;
    // The header's own clef and signatures and the barline stay; with nothing else selected the
    // selection stays as it was, so that the pen can go on with it.
    bool any = false;
    forEachStrokeForward(from, [&](CInkStroke* s) {
        any = (s->flags & StrokeSelected) && isStrokeEditable(kCurrentPart, from, s);
        return !any;
    });
    if (!any)
        return false;
    forEachStrokeForward(from, [&](CInkStroke* s) {
        if ((s->flags & StrokeSelected) && !isStrokeEditable(kCurrentPart, from, s))
            s->flags &= static_cast<uint16_t>(~StrokeSelected);
        return true;
    });
    copySelectedStrokes(from, to, 0, 0, true, true, -1);
    return true;
}
