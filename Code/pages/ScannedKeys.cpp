/*
 * Handles keys for the scanned-page window and passes pointer, key and idle events on to the
 * handwriting window. The stave commands change OutputPageData in place, redraw what changed and
 * finish with StoreStaveEdit, so screen and stored staves stay in step. The handwriting functions
 * hold no state of their own: they convert coordinates and call whichever hooks are installed.
 * StopHandwritingCursorTracking undoes the idle registration made by
 * StartHandwritingCursorTracking.
 */
#include "pages/ScannedKeys.h"

#include "pages/ScannedWindow.h"
#include "pages/StaveEditing.h"
#include "platform/IdleCallbacks.h"
#include "platform/MouseClicks.h"
#include "platform/WindowHandles.h"
#include "score/PageData.h"

#include <algorithm>
#include <cstring>

HandwritingGlueServices HandwritingGlueHooks;

void DeleteSelectedStave()
{
    PageData& p = OutputPageData;
    const int32_t i = ScannedViewState.SelectedStave;
    if (i < 0 || i >= p.staffTableCount)
        return;
    // The undo step has to be saved while the stave is still in the table.
    SaveStaveUndoStep();
    RedrawStaveGap(i - 1);
    RedrawStaveGap(i);
    // Cleared before the entries move up, or index i would select the stave that takes the deleted
    // one's place.
    ScannedViewState.SelectedStave = -1;
    RedrawStave(i);
    // Staves, shape flags and line shapes are parallel arrays and must move together. Deleting
    // stave 2 of 5 moves entries 3 and 4 to 2 and 3, and the count becomes 4.
    for (int32_t k = i; k + 1 < p.staffTableCount; ++k) {
        p.staves[k] = p.staves[k + 1];
        p.shapesValid[k] = p.shapesValid[k + 1];
        p.shapesEdited[k] = p.shapesEdited[k + 1];
        std::memcpy(p.lineShapes[k], p.lineShapes[k + 1], sizeof p.lineShapes[k]);
    }
    --p.staffTableCount;
    RedrawStaveGap(i - 1);
    // The deleted stave's neighbours now adjoin, so the joins around its place are found again.
    // After deleting stave 2 of 5, that means indices 2 and 1.
    if (i < p.staffTableCount - 1)
        DetectSystemJoins(i);
    if (i > 0)
        DetectSystemJoins(i - 1);
    StoreStaveEdit();
}

// Returns true when the key was used here; false leaves it unhandled.
bool ScannedWindowKeyCommand(int32_t code)
{
    ScannedViewStateRecord& v = ScannedViewState;
    // The staves are the background search's until it ends.
    if (v.busy)
        return false;
    switch (code) {
    case 8:
    case 127:
        if (v.SelectedStave < 0)
            return false;
        DeleteSelectedStave();
        return true;
    case 25: RedoStaveEdit(); return true;
    case 26: UndoStaveEdit(); return true;
    case 27:
        if (v.ScannedPreviewMode)
            return false;
        if (v.StaveDragType >= 0) {
            EndStaveDrag();
            StaveUndoRing.presentSaved = true;
            CancelMouseTracking();
            if (CanUndoStaveEdit())
                UndoStaveEdit();   // back to the state saved at the press, written to the file
        } else {
            const int32_t old = v.SelectedStave;
            v.SelectedStave = -1;
            RedrawStave(old);
        }
        return true;
    default: break;
    }
    // The digit is the new number of stave lines: '5' gives 5. It counts as used even when no
    // stave is selected.
    if (code >= '1' && code <= '6') {
        const int32_t i = v.SelectedStave;
        if (i >= 0 && i < OutputPageData.staffTableCount) {
            OutputPageData.staves[i].lineCount = int16_t(code - '0');
            RefitStaveAt(i, false);
            RedrawStave(i);
            // The page is read with the staves the screen shows, and the output score's copy of
            // its current page follows.
            StoreStaveEdit();
        }
        return true;
    }
    return false;
}

// The button strip is asked first and ends the click if it answers true. Otherwise the point is
// made relative to the visible area, with y counted downwards: a mouse at (120, 30) with left 20
// and top 50 gives the pen (100, 20).
void HandwritingWindowClick(MouseClickBlock* block)
{
    if (!block)
        return;
    const HandwritingGlueServices& h = HandwritingGlueHooks;
    const int32_t scroll = h.stripScroll ? h.stripScroll() : 0;
    if (h.buttonStripClick && h.buttonStripClick(block->mouse.x + scroll, -block->mouse.y))
        return;
    int32_t left = 0, top = 0;
    if (h.visibleArea)
        h.visibleArea(&left, &top);
    const int32_t x = block->mouse.x - left, y = top - block->mouse.y;
    if ((block->mouse.buttons == kClickSingle || block->mouse.buttons == kClickDouble) && h.penPress)
        h.penPress(x, y, 1);
    else if (block->mouse.buttons == kClickDrag && h.penDrag)
        h.penDrag(x, y);
}

bool HandwritingWindowKeyCommand(int32_t code)
{
    return HandwritingGlueHooks.keyCommand ? HandwritingGlueHooks.keyCommand(code) : false;
}

namespace {
bool TrackIdle(IdleEventRecord*, uint64_t) { return TrackHandwritingCursor(); }
}  // namespace

void StartHandwritingCursorTracking()
{
    registerIdleCallback(0, HandwritingWindow, CurrentIdleKey, TrackIdle);
    // Sets the cursor at once instead of waiting for the first idle call.
    if (HandwritingGlueHooks.updateCursor)
        HandwritingGlueHooks.updateCursor();
}

bool TrackHandwritingCursor()
{
    if (HandwritingGlueHooks.updateCursor)
        HandwritingGlueHooks.updateCursor();
    return true;
}

void StopHandwritingCursorTracking()
{
    if (HandwritingGlueHooks.touchEnd)
        HandwritingGlueHooks.touchEnd(-1);
    // Uses the same window, key and function as the registration. The arrow is set after it, so no
    // further idle call replaces it.
    removeIdleCallback(0, HandwritingWindow, CurrentIdleKey, TrackIdle);
    ScannedSetCursor(ScannedCursor::Arrow);
}
