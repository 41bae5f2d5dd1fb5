/*
 * Lays out the bars of the handwriting row: it sets their widths from the ink, keeps equal-indexed
 * bars of all parts equally wide, moves strokes, and maps between row positions, bars and the
 * scrolled view. A bar stores only its width, so positions come from summing the widths before it,
 * starting at the row's left margin. Width changes usually go through fitBarWidth and then
 * alignBarColumns, which carries one width across the parts and places the barlines. Most
 * functions hold HandScoreLock while calling others that take it again, so the lock must be
 * re-entrant.
 */
#include "handwriting/input/BarWidths.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/PenTrack.h"
#include "platform/Tasks.h"

#include <algorithm>

// Becomes true once findBarAtX has appended a column for a position past the last bar; no function
// here sets it back to false.
bool BarAddedByWriting = false;

namespace {

constexpr int32_t kDefaultWidth = static_cast<int32_t>(BaseUnit * 1.5);
// Free space kept right of the ink; the tight variant is used when a barline stroke closes the
// bar, so the bar ends close behind its content.
constexpr double kMargin = 1.0 * BaseUnit;
constexpr double kTightMargin = 0.25 * BaseUnit;
constexpr double kHeaderGap = 0.01 * BaseUnit;
// How far past the last bar a position may lie and still append a new column: five base units.
constexpr int32_t kWritePastReach = static_cast<int32_t>(BaseUnit * 0.5 * 10);

// The ink's right edge with line-like marks left out and barline widths added.
int32_t inkRight(const CInkBar* bar)
{
    InkRect r;
    getStrokesBounds(bar, &r, true, true, false, false, false, false, -1);
    return r.right;
}

// Returns 0 for a bar without a barline stroke, so such bars drop out when alignBarColumns looks
// for the widest one.
int32_t barlineWidth(const CInkBar* bar)
{
    CInkStroke* s = findBarlineStroke(bar);
    if (!s)
        return 0;
    InkRect r = getSymbolRect(s->symbol);
    return r.right - r.left;
}

// The view's left and right edges in row units.
void viewEdges(int32_t* v, int32_t* w)
{
    float scale = staffRowScale(kCurrentPart);
    if (scale <= 0)
        scale = 1;
    *v = static_cast<int32_t>(getScrollX() / scale - leftMarginInRowUnits() + 0.5);
    *w = static_cast<int32_t>(handwritingViewSize() / scale + *v + 0.5);
}

// Strokes that belong to the start of the bar and stay put when moveStrokes is told to skip the
// header.
bool isHeaderStroke(const CInkBar* bar, const CInkStroke* s)
{
    return hasHeaderSymbol(s) || isStandaloneClefStroke(bar, s);
}

// Keeps a symbol's stored box in step with its moved points. The cast relies on the payload of
// types 1 to 11 beginning with an InkRect; other types are left alone.
void moveSymbolRect(CInkStroke* s, int32_t dx, int32_t dy)
{
    if (!s->symbol || !s->symbol->payload || s->symbol->type < 1 || s->symbol->type > 11)
        return;
    auto* rect = static_cast<InkRect*>(s->symbol->payload);
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
}

} // namespace

// Adds up the widths of the bars in front. With a margin of 20 and widths of 100 and 150, the
// third bar starts at 270. A null bar means the part's current bar; if the bar is not in that
// part's list, the result stays at zero, which is left of the margin.
void barLeftX(InkPoint* out, int32_t part, const CInkBar* bar)
{
    *out = InkPoint{};
    MutexGuard guard(HandScoreLock);
    CTrack* track = partAt(part);
    if (!track)
        return;
    if (!bar)
        bar = track->currentBar;
    if (!bar)
        return;
    int32_t x = leftMarginInRowUnits();
    for (const CInkBar* b = track->firstBar; b; b = b->next) {
        if (b == bar) {
            out->x = x;
            return;
        }
        x += b->width;
    }
}

// Turns a row position into one relative to the bar's left edge, the system stroke bounds are
// compared in. Without a bar x comes back unchanged.
int32_t xInBar(int32_t x, const CInkBar* bar)
{
    bar = resolveBar(const_cast<CInkBar*>(bar));
    if (!bar)
        return x;
    int32_t part = partOfBar(bar);
    InkPoint left;
    barLeftX(&left, part < 0 ? kCurrentPart : part, bar);
    return x - left.x;
}

int32_t barsTotalWidth()
{
    int32_t total = leftMarginInRowUnits();
    if (inkPartCount() <= 0)
        return total;
    MutexGuard guard(HandScoreLock);
    CTrack* track = partAt(kCurrentPart);
    if (!track)
        track = &TrackModel.tracks[0];
    // This is more than a sum: widths above the limit are cut down in the bars themselves, so
    // asking for the total can change the layout of the current part.
    for (CInkBar* b = track->firstBar; b; b = b->next) {
        if (b->width > kMaxKeptBarWidth)
            b->width = kMaxKeptBarWidth;
        total += b->width;
    }
    return total;
}

// Each bar owns its left edge but not its right one, so a position exactly on a boundary belongs
// to the following bar. Positions left of the margin give null. With extend set, a position
// shortly past the end appends a column to all parts and returns the new last bar.
CInkBar* findBarAtX(int32_t x, bool extend, void* undoRecord)
{
    int32_t left = leftMarginInRowUnits();
    CTrack* track = partAt(kCurrentPart);
    if (x < left || !track)
        return nullptr;
    MutexGuard guard(HandScoreLock);
    int32_t right = left;
    for (CInkBar* b = track->firstBar; b; b = b->next) {
        right += b->width;
        if (x < right)
            return b;
        CInkStroke* barline = nullptr;
        for (CInkStroke* s = b->EndStroke; s; s = s->prev)
            if (isBarlineStroke(s)) {
                barline = s;
                break;
            }
        // A selected barline can still be taken hold of just past the bar's end: half its width is
        // added to the bar's reach, at the expense of the next bar.
        if (barline && (barline->flags & StrokeSelected)) {
            InkRect r = getSymbolRect(barline->symbol);
            if (x < right + (r.right - r.left) / 2)
                return b;
        }
    }
    if (!extend || x - right > kWritePastReach)
        return nullptr;
    if (!insertBarColumn(undoRecord, nullptr, false, false, false))
        return nullptr;
    // The walk has passed every bar, so x - right is zero or more. fitBarWidth therefore takes it
    // as the content's right edge in the new bar instead of measuring ink that is not there yet.
    fitBarWidth(track->lastBar, x - right, true, true, false);
    BarAddedByWriting = true;
    return track->lastBar;
}

// Adds one bar to each part at the same index, because parts are matched by bar index everywhere
// here. With a null bar the new bars go to the end of the parts. Parts too short to have the
// reference index are passed over.
bool insertBarColumn(void* undoRecord, CInkBar* bar, bool before, bool makeCurrent, bool needsRecognition)
{
    MutexGuard guard(HandScoreLock);
    int32_t index = -1;
    if (bar) {
        int32_t owner = partOfBar(bar);
        if (owner < 0)
            return false;
        index = barIndexInPart(owner, bar);
    }
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        CInkBar* ref = nullptr;
        if (bar) {
            ref = barAtIndex(p, index);
            if (!ref)
                continue;
        }
        CInkBar* made = insertBar(ref, bar ? before : false, p, needsRecognition, true);
        if (!made)
            return false;
        if (InkServices().recordBarInUndo && undoRecord)
            InkServices().recordBarInUndo(undoRecord, made, p, false);
        if (makeCurrent)
            TrackModel.tracks[p].currentBar = made;
    }
    // Run only after every part has its new bar, so that the bars compared at one index belong
    // together again.
    alignBarColumns(false, kCurrentPart, nullptr, -1, false);
    return true;
}

// Right edge of the header symbols, in bar units. Only a first bar has any, so other bars give 0.
// A negative part takes the maximum over all parts, which lets the music start at the same x in
// each of them.
int32_t headerSymbolsRight(const CInkBar* bar, int32_t part)
{
    if (!isFirstBar(bar))
        return 0;
    MutexGuard guard(HandScoreLock);
    int32_t right = 0;
    auto scan = [&](const CInkBar* first) {
        if (!first || !first->EndStroke)
            return;
        for (const CInkStroke* s = first->firstStroke; s; s = s->next) {
            if (hasHeaderSymbol(s)) {
                InkRect r;
                getStrokeBounds(s, InkPoint{}, &r, false, false);
                right = std::max(right, r.right);
            }
            // EndStroke is the last stroke that counts; the walk stops there even if the list has
            // further links.
            if (s == first->EndStroke)
                break;
        }
    };
    if (part < 0) {
        for (int32_t p = 0; p < inkPartCount(); ++p)
            scan(TrackModel.tracks[p].firstBar);
    } else if (CTrack* t = partAt(part)) {
        scan(t->firstBar);
    }
    return right;
}

// Sets the width from the content and pushes the ink clear of the header. A negative contentRight
// means measure the ink; otherwise the given edge is used and the left edge counts as 0. Returns
// false without any change when there is no bar, or when onlyGrow is set and the bar is already
// wide enough.
bool fitBarWidth(CInkBar* bar, int32_t contentRight, bool onlyGrow, bool refitColumns, bool tight)
{
    bar = resolveBar(bar);
    if (!bar)
        return false;
    MutexGuard guard(HandScoreLock);
    int32_t contentLeft = 0, right = contentRight;
    if (contentRight < 0) {
        InkRect r;
        getStrokesBounds(bar, &r, true, true, true, false, false, false, -1);
        contentLeft = r.left;
        right = inkRight(bar);
    }
    int32_t h = headerSymbolsRight(bar, -1);
    // Distance by which the ink must move right to start just behind the header. A header ending
    // at 120, a gap of 1 and ink starting at 100 give 21; ink that already starts further right
    // gives a negative value and stays.
    double shift = kHeaderGap + h - static_cast<double>(contentLeft);
    int32_t s = shift > 0 ? static_cast<int32_t>(shift) : 0;
    int32_t width;
    // The first bar's width depends on header and staff spacing alone, not on its ink. For other
    // bars h is 0 and the default width is the floor: ink ending at 0.3 base units plus a margin
    // of 1 gives 1.3, which is raised to 1.5.
    if (isFirstBar(bar))
        width = static_cast<int32_t>(2 * currentStaffSpacing() + h);
    else
        width = static_cast<int32_t>(
            std::max(right + (tight ? kTightMargin : kMargin) + s, static_cast<double>(kDefaultWidth) + h));
    // This returns before the ink is shifted and before the columns are aligned, so a caller
    // needing alignment in any case must call alignBarColumns itself.
    if (onlyGrow && width <= bar->width)
        return false;
    bar->width = width;
    if (s > 0)
        moveStrokes(s, 0, bar, true, true, true, true);
    if (refitColumns)
        alignBarColumns(false, kCurrentPart, nullptr, -1, false);
    return true;
}

// Changes this one bar only and moves no ink; the bars at the same index in other parts keep their
// widths until the columns are aligned.
void setBarWidthForContent(CInkBar* bar, int32_t x)
{
    bar = resolveBar(bar);
    if (!bar)
        return;
    bar->width = static_cast<int32_t>(
        std::max(x + kMargin, static_cast<double>(kDefaultWidth) + headerSymbolsRight(bar, -1)));
}

// Ends the bar at the barline stroke just written, but never left of the other ink or below the
// default width. The other parts then follow through alignBarColumns with the tight margin.
void fitBarToBarlineStroke(CInkBar* bar, CInkStroke* stroke)
{
    if (!bar || !isBarlineStroke(stroke))
        return;
    {
        MutexGuard guard(HandScoreLock);
        int32_t h = headerSymbolsRight(bar, -1);
        if (isFirstBar(bar)) {
            bar->width = static_cast<int32_t>(currentStaffSpacing() + h);
        } else {
            InkRect payload = getSymbolRect(stroke->symbol);
            double width = std::max<double>(payload.right, inkRight(bar) + kTightMargin);
            bar->width = static_cast<int32_t>(std::max(width, static_cast<double>(kDefaultWidth) + h));
        }
        alignBarColumns(true, kCurrentPart, bar, -1, true);
        markBarColumnDirty(bar, MarkThisBarOnly, 0);
    }
    // Called after the block has released the lock taken here.
    if (InkServices().transcribeAllBars)
        InkServices().transcribeAllBars(0);
}

// Every bar of the column is fitted to its own ink first and the column aligned once at the end.
// Aligning in between would compare new widths with stale ones and could keep the column too wide.
// First bars are left out because their width does not come from ink.
void refitBarColumn(CInkBar* bar, int32_t part)
{
    if (!bar || isFirstBar(bar))
        return;
    MutexGuard guard(HandScoreLock);
    int32_t owner = part < 0 || part == kCurrentPart ? partOfBar(bar) : part;
    if (owner < 0)
        return;
    int32_t index = barIndexInPart(owner, bar);
    for (int32_t p = 0; p < inkPartCount(); ++p)
        if (CInkBar* b = barAtIndex(p, index))
            fitBarWidth(b, -1, false, false, false);
    alignBarColumns(false, kCurrentPart, bar, owner, false);
}

// Gives all parts one width per column, either for the single column of bar or for every column
// from index 1 on. Index 0 is never changed here. A negative part means the index is looked up in
// the current track, so bar has to belong to it.
void alignBarColumns(bool fitToInk, int32_t widthSourcePart, CInkBar* bar, int32_t part, bool tight)
{
    if (inkPartCount() <= 0)
        return;
    MutexGuard guard(HandScoreLock);
    int32_t count = std::min(inkPartCount(), kMaxParts);
    CInkBar* column[kMaxParts] = {};
    bool single = bar != nullptr;
    if (single) {
        if (part < 0)
            part = TrackModel.currentTrack;
        if (resolvePart(part) < 0)
            return;
        int32_t index = barIndexInPart(part, bar);
        if (index == 0)
            return;
        for (int32_t p = 0; p < count; ++p)
            column[p] = barAtIndex(p, index);
    } else {
        for (int32_t p = 0; p < count; ++p)
            column[p] = barAtIndex(p, 1);
    }
    double margin = tight ? kTightMargin : kMargin;
    // A walk over all columns ends with the bars of part 0; a single column is handled once and
    // returns from inside the loop.
    while (column[0] || single) {
        int32_t width = 0, widestBarline = 0;
        // The width comes from the named part if it has a bar here. Otherwise fitToInk keeps the
        // current part's width and grows it for the others' ink: 300 wide, with another part's ink
        // ending at 290 and a margin of 25, gives 315. Failing both, the widest stored width wins,
        // so a column shrinks only if all its bars were narrowed before.
        if (widthSourcePart >= 0 && widthSourcePart < count && column[widthSourcePart]) {
            width = column[widthSourcePart]->width;
        } else if (fitToInk) {
            int32_t cur = resolvePart(kCurrentPart);
            if (cur >= 0 && column[cur])
                width = column[cur]->width;
            for (int32_t p = 0; p < count; ++p)
                if (column[p] && p != cur)
                    width = static_cast<int32_t>(std::max<double>(width, inkRight(column[p]) + margin));
        } else {
            for (int32_t p = 0; p < count; ++p)
                if (column[p])
                    width = std::max(width, column[p]->width);
        }
        // The widest barline must be known before any is placed, since each part's barline is
        // positioned with that common width.
        for (int32_t p = 0; p < count; ++p)
            if (column[p])
                widestBarline = std::max(widestBarline, barlineWidth(column[p]));
        for (int32_t p = 0; p < count; ++p) {
            if (!column[p])
                continue;
            column[p]->width = width;
            placeBarlineAtBarEnd(column[p], widestBarline);
        }
        if (single)
            return;
        for (int32_t p = 0; p < count; ++p)
            if (column[p])
                column[p] = column[p]->next;
    }
}

// Moves all strokes or just the selected ones, along with their symbol boxes, and optionally the
// pen track. With clampToRow the distance is first shortened so that the moved ink stays within
// the row's height and right of the left margin; there is no limit to the right.
void moveStrokes(int32_t dx, int32_t dy, CInkBar* bar, bool all, bool skipHeader, bool moveTrack, bool clampToRow)
{
    bar = resolveBar(bar);
    if ((dx == 0 && dy == 0) || !bar)
        return;
    MutexGuard guard(HandScoreLock);
    auto moves = [&](const CInkStroke* s) {
        return (all || (s->flags & StrokeSelected)) && !(skipHeader && isHeaderStroke(bar, s));
    };
    if (clampToRow) {
        // The box covers only strokes that will really move, so header strokes left behind do not
        // restrict the others.
        InkRect box = EmptyUnionRect;
        bool any = false;
        for (CInkStroke* s = bar->firstStroke; s && bar->EndStroke; s = s->next) {
            if (moves(s)) {
                InkRect r;
                getStrokeBounds(s, InkPoint{}, &r, false, false);
                box.top = std::min(box.top, r.top);
                box.left = std::min(box.left, r.left);
                box.bottom = std::max(box.bottom, r.bottom);
                box.right = std::max(box.right, r.right);
                any = true;
            }
            if (s == bar->EndStroke)
                break;
        }
        if (any) {
            int32_t limit = staffRowHeight(staffRowOfPart(kCurrentPart));
            // Shortens the move without ever reversing it: a box top of 10 and dy of -30 give -10,
            // while a top already at -5 gives 0 and not a push downwards.
            if (dy < 0 && box.top + dy < 0)
                dy = std::min(0, -box.top);
            if (dy > 0 && box.bottom + dy > limit)
                dy = std::max(0, limit - box.bottom);
            if (dx < 0) {
                int32_t part = partOfBar(bar);
                InkPoint origin;
                barLeftX(&origin, part < 0 ? kCurrentPart : part, bar);
                // The limit is the row's margin, not the bar's own edge, so ink may be moved into
                // earlier bars. An edge at 120, a margin of 100 and dx of -50 leave -20.
                int32_t leftEdge = origin.x + box.left;
                int32_t l = leftMarginInRowUnits();
                if (leftEdge + dx < l)
                    dx = std::min(0, l - leftEdge);
            }
        }
        if (dx == 0 && dy == 0)
            return;
    }
    bool moved = false, sharedMoved = false;
    for (CInkStroke* s = bar->firstStroke; s && bar->EndStroke; s = s->next) {
        if (moves(s)) {
            offsetStroke(s, dx, dy);
            moveSymbolRect(s, dx, dy);
            moved = true;
            if (isSharedBarSymbol(s->symbol))
                sharedMoved = true;
        }
        if (s == bar->EndStroke)
            break;
    }
    // Moves of whole bars are excluded, as are moves with a vertical part. The twins use dx after
    // clamping, so they travel exactly as far as the symbol in this bar.
    if (sharedMoved && !all && dy == 0) {
        // A shared bar symbol stands alike in every part: its twins move with it.
        int32_t owner = partOfBar(bar);
        int32_t index = owner < 0 ? -1 : barIndexInPart(owner, bar);
        for (int32_t p = 0; owner >= 0 && p < inkPartCount(); ++p) {
            CInkBar* other = barAtIndex(p, index);
            if (!other || other == bar)
                continue;
            bool any = false;
            for (CInkStroke* s = other->firstStroke; s && other->EndStroke; s = s->next) {
                if (isSharedBarSymbol(s->symbol)) {
                    offsetStroke(s, dx, 0);
                    moveSymbolRect(s, dx, 0);
                    any = true;
                }
                if (s == other->EndStroke)
                    break;
            }
            if (any)
                markBarDirty(other);
        }
    }
    if (moveTrack && moved)
        offsetPenTrack(dx, dy);
}

// Opens a gap of five staff spacings at x in the current bar: strokes right of x move, strokes
// across it are stretched, header symbols stay. The selection flag serves as the mark for what has
// to move, so any earlier selection in the bar is lost. The undo entry is pushed before the first
// change and the edit recorded after the last.
void openSpaceAt(int32_t x, int32_t y)
{
    (void)y;
    CInkBar* bar = resolveBar(nullptr);
    if (!bar)
        return;
    {
        MutexGuard guard(HandScoreLock);
        double spacing = currentStaffSpacing();
        int32_t gap = static_cast<int32_t>(5 * spacing);
        float scale = staffRowScale(kCurrentPart);
        if (scale <= 0)
            scale = 1;
        // View position to row units: the scroll is added before dividing by the scale, and the
        // bar's left edge is taken off next to compare with stroke bounds.
        int32_t rowX = static_cast<int32_t>((x + getScrollX()) / scale + 0.5);
        int32_t bx = xInBar(rowX, bar);
        if (InkServices().pushUndoEntry)
            InkServices().pushUndoEntry(bar);
        for (CInkStroke* s = bar->EndStroke; s; s = s->prev) {
            s->flags &= static_cast<uint16_t>(~StrokeSelected);
            if (hasHeaderSymbol(s))
                continue;
            InkRect r;
            getStrokeBounds(s, InkPoint{}, &r, false, false);
            if (r.left >= bx) {
                s->flags |= StrokeSelected;
            } else if (r.right >= bx) {
                // A stroke that crosses the gap is stretched: its part right of x moves.
                for (uint32_t i = 0; i < s->pointCount; ++i)
                    if (s->points[i].x != PenLiftMarker && s->points[i].x >= bx)
                        s->points[i].x += gap;
                for (uint8_t i = 0; i < s->itemCount && i < kMaxStrokeItems; ++i)
                    if (s->items[i]) {
                        s->items[i]->rect.left += gap;
                        s->items[i]->rect.right += gap;
                    }
                if (s->symbol && s->symbol->payload && s->symbol->type >= 1 && s->symbol->type <= 11)
                    getStrokeBounds(s, InkPoint{}, static_cast<InkRect*>(s->symbol->payload), false, false);
            }
        }
        // Passing false for all limits the move to the strokes flagged above; the flags are
        // cleared right after it, so none stays selected.
        moveStrokes(gap, 0, bar, false, true, true, true);
        for (CInkStroke* s = bar->firstStroke; s; s = s->next)
            s->flags &= static_cast<uint16_t>(~StrokeSelected);
        fitBarWidth(bar, -1, true, true, false);
        // fitBarWidth aligns the columns only if it widened the bar; this call covers the case
        // where the bar already had room.
        alignBarColumns(false, kCurrentPart, nullptr, -1, false);
        if (InkServices().recordUndoEdit)
            InkServices().recordUndoEdit();
    }
    requestHandwritingRedraw(true);
    if (InkServices().transcribeAllBars)
        InkServices().transcribeAllBars(0);
}

// Both x and the result are in row units. In the given bar only edges strictly right of x count;
// if there are none, the first later bar with strokes supplies its leftmost edge. With the bar at
// 300, strokes starting at 10 and 80 and x at 350, the result is 380. 0x40000000 means nothing was
// found.
int32_t nextStrokeLeftEdge(const CInkBar* bar, int32_t x)
{
    MutexGuard guard(HandScoreLock);
    int32_t part = partOfBar(bar);
    if (part < 0)
        return 0x40000000;
    InkPoint origin;
    barLeftX(&origin, part, bar);
    int32_t left = origin.x;
    for (const CInkBar* b = bar; b; left += b->width, b = b->next) {
        int32_t best = 0x40000000;
        for (const CInkStroke* s = b->EndStroke; s; s = s->prev) {
            InkRect r;
            getStrokeBounds(s, InkPoint{}, &r, false, false);
            int32_t edge = r.left + left;
            if ((b != bar || edge > x) && edge < best)
                best = edge;
        }
        if (best != 0x40000000)
            return best;
    }
    return 0x40000000;
}

// Mirror of nextStrokeLeftEdge, walking towards the first bar; the large negative kNone means no
// stroke was found.
int32_t prevStrokeRightEdge(const CInkBar* bar, int32_t x)
{
    constexpr int32_t kNone = static_cast<int32_t>(0xF0000000u);
    MutexGuard guard(HandScoreLock);
    int32_t part = partOfBar(bar);
    if (part < 0)
        return kNone;
    InkPoint origin;
    barLeftX(&origin, part, bar);
    int32_t left = origin.x;
    for (const CInkBar* b = bar; b; b = b->prev) {
        // Going backwards, the width to subtract is that of the bar being entered, which gives its
        // left edge.
        if (b != bar)
            left -= b->width;
        int32_t best = kNone;
        for (const CInkStroke* s = b->EndStroke; s; s = s->prev) {
            InkRect r;
            getStrokeBounds(s, InkPoint{}, &r, false, false);
            int32_t edge = r.right + left;
            if ((b != bar || edge < x) && edge > best)
                best = edge;
        }
        if (best != kNone)
            return best;
    }
    return kNone;
}

// Counts the bars starting left of the view, so a bar cut by the left edge is not the first
// visible one. With widths of 100 and the view starting at 150 the result is 2. If every bar
// starts before the view, the result equals the number of bars.
int32_t firstVisibleBarIndex()
{
    CTrack* track = partAt(kCurrentPart);
    if (!track)
        return 0;
    int32_t v, w;
    viewEdges(&v, &w);
    MutexGuard guard(HandScoreLock);
    int32_t n = 0, s = 0;
    for (CInkBar* b = track->firstBar; b; b = b->next) {
        if (s < v)
            ++n;
        s += b->width;
    }
    return n;
}

// With four bars of 100 and a view from 150 to 350, partial gives 1 to 3 and otherwise 2 to 3; a
// bar cut at the right edge counts either way. Both results are -1 when the part has no bars or
// the view ends before them.
void visibleBarRange(int32_t* firstOut, int32_t* lastOut, bool partial)
{
    *firstOut = *lastOut = 99999;
    CTrack* track = partAt(kCurrentPart);
    int32_t v, w;
    viewEdges(&v, &w);
    if (w <= 0 || !track || !track->firstBar) {
        *firstOut = *lastOut = -1;
        return;
    }
    MutexGuard guard(HandScoreLock);
    int32_t index = 0, s = 0, walked = -1;
    bool foundFirst = false;
    for (CInkBar* b = track->firstBar; b && s < w; b = b->next, ++index) {
        walked = index;
        if (!foundFirst && (s >= v || (partial && s + b->width > v))) {
            *firstOut = index;
            foundFirst = true;
        }
        if (s >= v)
            *lastOut = index;
        s += b->width;
    }
    // No bar qualified, for instance when one bar is wider than the view and covers it: the last
    // bar starting before the right edge is reported as both ends.
    if (!foundFirst)
        *firstOut = *lastOut = walked;
    else if (*lastOut == 99999)
        *lastOut = *firstOut;
}

// The bar must start inside the view, and either its whole width or half a view width must fit
// before the right edge. With a view from 60 to 460, a bar at 200 that is 300 wide passes, since
// 200 plus about 200 lies below 460; the same bar at 300 fails.
bool isBarMostlyVisible(int32_t index)
{
    CTrack* track = partAt(kCurrentPart);
    if (!track)
        return false;
    int32_t v, w;
    viewEdges(&v, &w);
    int32_t s = 0;
    CInkBar* b = track->firstBar;
    for (int32_t i = 0; b && i < index; ++i) {
        s += b->width;
        b = b->next;
    }
    if (!b || index < 0 || s < v)
        return false;
    float scale = staffRowScale(kCurrentPart);
    double half = (scale > 0 ? handwritingViewSize() / 2.0 / scale : 0) + 0.5;
    return static_cast<int32_t>(s + std::min<double>(half, b->width)) < w;
}

void scrollToBar(int32_t index, bool centre)
{
    CTrack* track = partAt(kCurrentPart);
    if (!track)
        return;
    // Starts at the left margin, unlike the visibility checks, because scroll positions include
    // it.
    int32_t s = leftMarginInRowUnits();
    CInkBar* b = track->firstBar;
    for (int32_t i = 0; b && i < index; ++i) {
        s += b->width;
        b = b->next;
    }
    if (!b)
        return;
    float scale = staffRowScale(kCurrentPart);
    // Centring splits the space left over beside the bar: in a view of 800 at scale 2, a bar at
    // 500 and 100 wide gets scroll 700 and shows from 300 to 500. Otherwise the bar is put about
    // 64 units from the view's left edge.
    double offset = centre ? (handwritingViewSize() - (scale * b->width + 0.5)) * 0.5 : 64.5;
    setScrollX(static_cast<int32_t>(scale * s + 0.5 - offset), true);
}

void scrollToCurrentBar()
{
    MutexGuard guard(HandScoreLock);
    CTrack* track = partAt(kCurrentPart);
    if (!track || !track->currentBar)
        return;
    int32_t index = barIndexInPart(kCurrentPart, track->currentBar);
    int32_t first, last;
    // Partly visible bars count as visible, so the view does not jump when the current bar is only
    // cut off at an edge.
    visibleBarRange(&first, &last, true);
    if (index < first || index > last)
        scrollToBar(index, true);
}
