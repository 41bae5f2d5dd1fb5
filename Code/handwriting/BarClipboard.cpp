/*
 * Keeps one clipboard for handwritten ink as a linked list of bar copies, in one of two forms: a
 * run of whole bars, or a single bar of strokes with the pen track drawn round them. Copying fills
 * the list and settles the form. Cutting copies first and then deletes the source, and pasting
 * reads the form back to choose between adding strokes to the current bar and linking new bars
 * into the track. ClipboardMode, the bar list and the track points are one state and must change
 * together.
 */
#include "handwriting/BarClipboard.h"

#include "handwriting/HandwritingUndo.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkPlacement.h"
#include "handwriting/input/InkSelection.h"
#include "handwriting/input/InkStandardSymbols.h"
#include "handwriting/input/PenTrack.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <vector>

// An empty clipboard also has -1, so test the bar list before reading the mode. Zero is stroke
// mode with no track points.
int32_t ClipboardMode = -1;

namespace {

// Head of a list owned here, apart from the bars of every track; freeClipboardBars releases it.
CInkBar* ClipboardBars = nullptr;
// Once the copied strokes have a box, these points are stored relative to its origin, so a paste
// only adds its own.
std::vector<InkPoint> ClipboardTrack;

void freeClipboardBars()
{
    for (CInkBar* b = ClipboardBars; b;) {
        // The successor is fetched first because the bar is unlinked and freed before the loop
        // moves on.
        CInkBar* next = b->next;
        b->next = b->prev = nullptr;
        freeBar(b, false);
        b = next;
    }
    ClipboardBars = nullptr;
    ClipboardTrack.clear();
    ClipboardMode = -1;
}

// Null when there is no current part or it has no current bar; copy, cut and paste each test for
// that.
CInkBar* clipboardCurrentBar()
{
    CTrack* part = partAt(kCurrentPart);
    return part ? part->currentBar : nullptr;
}

int32_t rowOfBar(const CInkBar* bar)
{
    // The geometry calls take the staff count as their row argument, capped at 2: a count of 3
    // gives row 2.
    return static_cast<int32_t>(std::min<uint32_t>(bar->staffCount, 2));
}

// Whether a height lies on the lower staff of a bar of two staves: at or below the middle of the
// gap between its first and its last staff.
bool onLowerStaff(const CInkBar* bar, int32_t y)
{
    if (bar->staffCount < 2)
        return false;
    const int32_t row = rowOfBar(bar);
    const int32_t last = staffCountOfRow(row) - 1;
    // With the first staff's bottom at 100 and the last staff's top at 180 the border is 140, and
    // a height of exactly 140 is already on the lower staff.
    return y >= (staffBottomY(0, row) + staffTopY(last, row)) / 2;
}

// Looks at the first stroke alone. Pasting uses it to keep such a clipboard on the upper staff,
// however low the paste point lies.
bool startsWithTimeSignature(const CInkBar* bar)
{
    const CInkStroke* s = bar ? bar->firstStroke : nullptr;
    return s && s->symbol && s->symbol->type == InkSymbolTimeSignature;
}

void recordClipboardEdit(UndoStep** step)
{
    recordUndoEdit(step);
}

void transcribeClipboardBars()
{
    if (InkServices().transcribeAllBars)
        InkServices().transcribeAllBars(0);
}

void writeClipboardViewState()
{
    if (ViewServices().writeViewState)
        ViewServices().writeViewState(true, false);
}

// The clipboard's strokes selected as the target takes them: the upper staff band alone when they
// go to a lower staff or to a bar of one staff, else all of them.
void selectClipboardStrokes(CInkBar* clip, const CInkBar* target, bool lower)
{
    if (lower || target->staffCount < 2)
        selectStrokesInStaff(clip, 0, true);
    else
        selectAllInBar(clip);
}

void pasteStrokes(CInkBar* clip, CInkBar* target, int32_t x, int32_t top, bool lower)
{
    // The clipboard's strokes keep their offsets from their box's left and their staff's top.
    selectClipboardStrokes(clip, target, lower);
    InkRect from;
    getStrokesBounds(clip, &from, false, false, false, true, false, false, -1);
    // The old selection must go before copying, or the box measured below would take in strokes
    // that were there already and move them too.
    for (CInkStroke* s = target->firstStroke; s; s = s->next)
        s->flags &= static_cast<uint16_t>(~StrokeSelected);
    copySelectedStrokes(clip, target, 0, 0, false, false, lower ? 1 : -1);
    for (CInkStroke* s = clip->firstStroke; s; s = s->next)
        s->flags &= static_cast<uint16_t>(~StrokeSelected);
    // The copies came selected: put their box where the paste point says.
    InkRect now;
    getStrokesBounds(target, &now, false, false, false, true, false, false, -1);
    // A box whose left lies beyond its right is empty: nothing was copied, so nothing is moved.
    // With x 300, from.left 10 and now.left 10 the shift is 300, which keeps the 10 units of
    // offset.
    if (now.left <= now.right)
        moveStrokes(x + from.left - now.left, top + from.top - now.top, target, false, false, false, false);
}

// A null `after` puts the bar at the front. The bar's own links are set first, since after->next
// is still needed to find the successor; the track's ends are updated when the bar lands on one.
void linkBarAfter(CTrack* track, CInkBar* after, CInkBar* bar)
{
    bar->prev = after;
    bar->next = after ? after->next : track->firstBar;
    if (bar->next)
        bar->next->prev = bar;
    else
        track->lastBar = bar;
    if (after)
        after->next = bar;
    else
        track->firstBar = bar;
}

void removeBarWithUndo(UndoStep** step, int32_t part, CInkBar* bar)
{
    // The neighbours' ids are read while the bar is still linked; 0 stands for no neighbour.
    const int32_t before = bar->prev ? bar->prev->id : 0, after = bar->next ? bar->next->id : 0;
    if (deleteBar(part, bar, true, false, false))
        recordBarDeleted(step, part, bar, before, after);
}

// Clipboard bars with the current bar's staff count are copied and linked in; the others are
// merged as strokes into the bars from the current one on. The first clipboard bar alone decides
// `mismatch`, which picks the closing steps: refitting merged bars or selecting the pasted range.
void pasteBars(CInkBar* current, int32_t x, int32_t targetTop, bool lower)
{
    const int32_t part = resolvePart(kCurrentPart);
    CTrack* track = partAt(part);
    UndoStep* step = nullptr;
    // Before the current bar when the point lies in its left half and it holds ink.
    CInkBar* insertAfter = current;
    // In a bar 400 wide, a point at 150 pastes before it and one at 250 after it. An empty current
    // bar takes the second way, so that the first pasted bar can replace it below.
    if (current->prev && xInBar(x, current) < current->width / 2 && !isBarEmpty(current, true, false))
        insertAfter = current->prev;
    const bool mismatch = ClipboardBars->staffCount != current->staffCount;
    CInkBar* target = current;
    CInkBar* firstPasted = nullptr;
    CInkBar* lastPasted = nullptr;
    bool firstClip = true;
    for (CInkBar* clip = ClipboardBars; clip; clip = clip->next) {
        if (clip->staffCount != current->staffCount) {
            // Another staff count: the bar's strokes go into the bars already there instead.
            pushUndoEntry(part, target, false);
            InkRect header;
            getHeaderSymbolsBounds(target, &header);
            int32_t left = 0;
            // Strokes start two staff spacings right of the header symbols: header.right 120 and a
            // spacing of 10.3 give 120 + 21 = 141. Without header symbols they start at 0.
            if (header.left <= header.right)
                left = header.right + static_cast<int32_t>(2 * staffLineSpacing(0, rowOfBar(target)) + 0.5);
            pasteStrokes(clip, target, left, targetTop, lower);
            if (!firstPasted)
                firstPasted = target;
            lastPasted = target;
            // A further bar column is needed only when the target is the last bar and clipboard
            // bars remain; if it can't be added, the rest is not pasted.
            if (!target->next && clip->next && !insertBarColumn(&step, target, false, false, true))
                break;
            target = target->next;
            if (!target)
                break;
            firstClip = false;
            continue;
        }
        CInkBar* bar = copyBar(clip, true, false);
        if (!bar)
            break;
        // The bar that may be replaced must be found before linking, because afterwards
        // lastPasted->next is the new bar itself.
        CInkBar* checked = firstClip ? insertAfter : (lastPasted ? lastPasted->next : nullptr);
        linkBarAfter(track, insertAfter, bar);
        recordBarAdded(&step, part, bar->id);
        markBarDirty(bar);
        // A bar pasted into second place pushes the former second bar along. The time signature
        // belongs to the second bar, so both need reading again.
        if (insertAfter != current && isSecondBar(bar))
            markBarDirty(bar->next);
        // Moved on before the removal below, which may take away the bar that was current until
        // now.
        track->currentBar = bar;
        // The pasted bar takes an empty bar's place; else every other part gets an empty bar here.
        if (checked && checked != bar && isBarEmpty(checked, true, false) && !isFirstBar(checked)) {
            removeBarWithUndo(&step, part, checked);
        } else {
            // Parts share bar columns, so each other part gains a bar at this index. The replacing
            // branch skips this, as one bar comes in and one goes out.
            const int32_t index = barIndexInPart(part, bar);
            for (int32_t p = 0; p < inkPartCount(); ++p) {
                if (p == part)
                    continue;
                CInkBar* at = barAtIndex(p, index);
                CInkBar* added = at ? insertBar(at, true, p, true, true) : insertBar(nullptr, false, p, true, true);
                if (added)
                    recordBarAdded(&step, p, added->id);
            }
        }
        uint32_t marks = 0, clefMarks = 0;
        for (CInkStroke* s = bar->firstStroke; s; s = s->next) {
            // A pasted clef, placed or read from the ink, leads the bars after it up to the next
            // clef: left unmarked, they kept the notes the clef before it gave them.
            clefMarks |= strokeRecognitionMarks(s) & MarkUntilNextClef;
            if (!s->symbol)
                continue;
            if (s->symbol->type == InkSymbolClef)
                s->symbol->headerFlag = 0;
            copySymbolToOtherParts(bar, s, true, &step);
            marks |= symbolRecognitionMask(s->symbol);
        }
        if (marks)
            markBarsDirtyFrom(bar, marks, 0);
        if (clefMarks)
            markBarsDirtyFrom(bar, clefMarks, 0);
        if (!firstPasted)
            firstPasted = bar;
        lastPasted = bar;
        // The next clipboard bar goes behind this one, which keeps the copied order.
        insertAfter = bar;
        firstClip = false;
    }
    if (mismatch) {
        for (CInkBar* b = firstPasted; b; b = b == lastPasted ? nullptr : b->next) {
            placeStrokesOnStaff(6, b, nullptr);
            fitBarWidth(b, -1, false, true, false);
            markBarDirty(b);
        }
        recordClipboardEdit(&step);
    }
    alignBarColumns(false, -1, nullptr, kCurrentPart, false);
    // Merged strokes made no bars of their own, so there is a range to select only when bars were
    // linked in.
    if (firstPasted && !mismatch)
        setBarRangeSelection(firstPasted, lastPasted);
}

} // namespace

bool isClipboardEmpty()
{
    return ClipboardBars == nullptr;
}

// The clipboard keeps ownership: the next copy or reset frees these bars.
const CInkBar* clipboardBars()
{
    return ClipboardBars;
}

const InkPoint* clipboardTrack()
{
    return ClipboardTrack.data();
}

void resetBarClipboard()
{
    freeClipboardBars();
}

void copyToClipboard()
{
    // Emptied first, so a copy that fails leaves an empty clipboard and not the previous content.
    freeClipboardBars();
    CInkBar* first = nullptr;
    CInkBar* last = nullptr;
    if (getBarRangeSelection(&first, &last) && first && last) {
        CInkBar* tail = nullptr;
        for (CInkBar* b = first; b; b = b == last ? nullptr : b->next) {
            CInkBar* copy = copyBar(b, false, true);
            // A failed copy ends the range early and keeps the bars copied so far.
            if (!copy)
                break;
            copy->prev = tail;
            (tail ? tail->next : ClipboardBars) = copy;
            tail = copy;
        }
        ClipboardMode = -1;
        return;
    }
    CInkBar* current = clipboardCurrentBar();
    if (!current)
        return;
    CInkBar* clip = insertBar(nullptr, false, -1, false, false);
    if (!clip)
        return;
    clip->staffCount = current->staffCount;
    ClipboardBars = clip;
    copySelectedStrokes(current, clip, 0, 0, false, false, -1);
    ClipboardTrack.assign(PenTrack, PenTrack + PenTrackCount);
    ClipboardMode = static_cast<int32_t>(PenTrackCount);
    InkRect b;
    getStrokesBounds(clip, &b, false, false, false, false, false, false, -1);
    if (b.left > b.right)
        return;
    const bool lower = onLowerStaff(current, b.top);
    const int32_t row = rowOfBar(current);
    const int32_t top = lower ? staffTopY(staffCountOfRow(row) - 1, row) : staffTopY(0, row);
    // Strokes from the lower staff are kept as a one-staff bar and shifted up by that staff's top,
    // so they can be pasted onto either staff.
    if (lower)
        clip->staffCount = 1;
    // With b.left 250 and top 180, a point at (260, 190) ends at (10, 10).
    moveStrokes(-b.left, -top, clip, true, false, false, false);
    // The lasso was drawn in the current bar: it moves with the strokes, from where they stood.
    InkRect source;
    getStrokesBounds(current, &source, false, false, false, true, false, false, -1);
    const int32_t dx = source.left <= source.right ? -source.left : -b.left;
    for (InkPoint& p : ClipboardTrack)
        if (p.x != PenLiftMarker)
            p.x += dx, p.y -= top;
}

void cutToClipboard()
{
    copyToClipboard();
    if (!ClipboardBars)
        return;
    UndoStep* step = nullptr;
    // The form the copy has just chosen decides what is deleted: whole bars or the selected
    // strokes.
    if (ClipboardMode < 0) {
        CInkBar* first = nullptr;
        CInkBar* last = nullptr;
        if (getBarRangeSelection(&first, &last) && first && last) {
            // The range is listed before anything is removed, because removal breaks the links the
            // walk follows, and the selection is cleared before its bars go.
            std::vector<CInkBar*> range;
            for (CInkBar* b = first; b; b = b == last ? nullptr : b->next)
                range.push_back(b);
            clearBarRangeSelection();
            const int32_t part = resolvePart(kCurrentPart);
            for (CInkBar* b : range)
                removeBarWithUndo(&step, part, b);
            clearPenTrack();
            setScrollX(getScrollX(), false);
            requestHandwritingRedraw(true);
            writeClipboardViewState();
        }
    } else if (CInkBar* current = clipboardCurrentBar()) {
        pushUndoEntry(kCurrentPart, current, false);
        placeStrokesOnStaff(5, current, nullptr);
        deleteSelectedStrokes(true);
        refitBarColumn(current, kCurrentPart);
        recordClipboardEdit(&step);
        clearPenTrack();
        requestHandwritingRedraw(true);
    }
    transcribeClipboardBars();
}

void pasteFromClipboard(int32_t x, int32_t y)
{
    CInkBar* current = clipboardCurrentBar();
    if (!ClipboardBars || !current)
        return;
    {
        // The lock spans every change to the score and is released before the redraw and the
        // transcription.
        MutexGuard guard(HandScoreLock);
        clearStrokeSelection(false);
        const bool lower = onLowerStaff(current, y) && !startsWithTimeSignature(ClipboardBars);
        const int32_t row = rowOfBar(current);
        const int32_t top = lower ? staffTopY(staffCountOfRow(row) - 1, row) : staffTopY(0, row);
        if (ClipboardMode >= 0) {
            UndoStep* step = nullptr;
            pushUndoEntry(kCurrentPart, current, false);
            // Strokes are placed in the bar's own coordinates, while the pen track below uses x
            // unconverted: with x 500 and top 180 a stored point (10, 12) returns as (510, 192).
            const int32_t at = xInBar(x, current);
            pasteStrokes(ClipboardBars, current, at, top, lower);
            clearPenTrack();
            for (const InkPoint& p : ClipboardTrack)
                appendPenTrackPoint(p.x == PenLiftMarker ? p.x : p.x + x, p.x == PenLiftMarker ? p.y : p.y + top);
            placeStrokesOnStaff(6, current, nullptr);
            fitBarWidth(current, -1, false, true, false);
            recordClipboardEdit(&step);
        } else {
            pasteBars(current, x, top, lower);
        }
    }
    requestHandwritingRedraw(true);
    transcribeClipboardBars();
}
