/*
 * Rewrites handwritten bars as ink that looks typeset, bar by bar under one lock. Strokes due to
 * go are marked first; the bar's notation is then drawn off screen, its glyph boxes become page
 * rectangles, and the writer adds new strokes behind the old ones. The marked strokes are removed
 * only after that, so that their selection can still pass to the new ones. The last old stroke,
 * noted before writing, is the border between both sets. Stroke marks are cleared bar by bar,
 * while column alignment and the undo record wait until the bars are done.
 */
#include "handwriting/TypesetBarsAsInk.h"

#include "handwriting/HandwritingUndo.h"
#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/InkBeamsAndSlurs.h"
#include "handwriting/MainScoreWriter.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkItemQueries.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InterpPayloads.h"
#include "platform/Tasks.h"
#include "render/ScoreCoordinates.h"
#include "render/StaffWalk.h"
#include "score/PageData.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

TypesetInkServices TypesetHooks;

bool isToolStrokeOf(const CInkStroke* s)
{
    return s->flags & (StrokeTool28 | StrokeTool29);
}

uint8_t symbolType(const CInkStroke* s)
{
    return s->symbol ? s->symbol->type : static_cast<uint8_t>(InkSymbolNone);
}

bool bestIsKeySignature(const CInkStroke* s)
{
    const CInterpItem* best = s->itemCount ? bestInterpItem(s) : nullptr;
    return best && best->kind == ItemKeyAccidental;
}

// How one bar is treated. replaceAll is tested before allInk where strokes are marked, and
// leaveTypeset is set only when both of these are false.
struct BarTypesetting {
    bool replaceAll = false;
    bool leaveTypeset = false;   // L: the user has left the bar
    bool allInk = false;         // bit 7
    // Left edge of a replaced key signature, which becomes the writer's first note position; stays
    // 0 when the bar has none.
    int32_t keyLeft = 0;
};

// Marks the strokes the bar's new ink replaces.
void markReplacedStrokes(CInkBar* bar, BarTypesetting* t)
{
    // Marks are only added here, so strokes that arrive already marked are replaced as well. The
    // walk runs backwards, so with several key signatures keyLeft ends as that of the earliest in
    // the list.
    for (CInkStroke* s = bar->lastStroke; s; s = s->prev) {
        if (isToolStrokeOf(s))
            continue;
        const uint8_t type = symbolType(s);
        bool replace;
        if (t->replaceAll) {
            replace = (type == InkSymbolNone || type == InkSymbolKeySignature) && !isHairpinOrArcStroke(s);
            if (replace && type == InkSymbolKeySignature)
                t->keyLeft = strokeBoundsOf(s).left;
        } else if (t->allInk) {
            replace = type != InkSymbolBarline;
        } else if (!t->leaveTypeset) {
            // Outside modes 3 and 4 this adds no marks, and only those already on the strokes
            // count.
            replace = (HandwritingAreaMode == 3 || HandwritingAreaMode == 4) && !(s->flags & StrokeTapSelectable) &&
                      type == InkSymbolNone && !isHairpinOrArcStroke(s) && !bestIsKeySignature(s);
        } else {
            replace = (type == InkSymbolNone || type == InkSymbolClef || (type >= 5 && type <= 11)) &&
                      !bestIsKeySignature(s);
        }
        if (replace)
            s->flags |= StrokeRetypeset;
    }
}

int32_t countReplaced(const CInkBar* bar)
{
    int32_t n = 0;
    for (const CInkStroke* s = bar->firstStroke; s; s = s->next)
        n += (s->flags & StrokeRetypeset) != 0;
    return n;
}

bool firstItemsOfOneKind(const CInkStroke* a, const CInkStroke* b)
{
    return a->itemCount && b->itemCount && a->items[0] && b->items[0] && a->items[0]->kind == b->items[0]->kind;
}

// A new stroke stands where an old one stood: the same symbol or meaning at nearly the same place.
bool sameStrokeAgain(const CInkStroke* old, const CInkStroke* fresh)
{
    const bool sameSymbol = old->symbol && fresh->symbol && old->symbol->type == fresh->symbol->type;
    if (!sameSymbol && !firstItemsOfOneKind(old, fresh))
        return false;
    const InkRect a = strokeBoundsOf(old), b = strokeBoundsOf(fresh);
    // Vertical tolerance is 1 unit, but stems get half a staff space more: a spacing of 8 gives 5.
    int32_t v = 1;
    if (old->itemCount && old->items[0] && old->items[0]->kind == ItemStem)
        v = static_cast<int32_t>(currentStaffSpacing() / 2 + 1);
    // Left and right edges may each move by 3 units: an old left of 100 matches 103 but not 104.
    if (std::abs(a.left - b.left) <= 3 && std::abs(a.right - b.right) <= 3 && std::abs(a.top - b.top) <= v &&
        std::abs(a.bottom - b.bottom) <= v)
        return true;
    // Notes get a second chance when they have moved further. Requiring the same note kind on both
    // sides is also what lets both payloads be read as HeadPayload below.
    if (!old->itemCount || !old->items[0] || !isNoteItemKind(old->items[0]->kind) || !firstItemsOfOneKind(old, fresh))
        return false;
    const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const auto* p = static_cast<const HeadPayload*>(old->items[0]->payload);
    const auto* q = static_cast<const HeadPayload*>(fresh->items[0]->payload);
    return overlap && p && q && p->bytes[1] == q->bytes[1] && p->bytes[2] == q->bytes[2];
}

// The bar's notation written again as ink after its strokes; false when there was none to write.
bool writeBarInk(CInkBar* bar, int32_t part, const BarTypesetting& t)
{
    if (!TypesetHooks.typesetBarPage)
        return false;
    PageData* page = TypesetHooks.typesetBarPage(bar, part, t.replaceAll);
    if (!page)
        return false;
    // The glyph boxes of the page drawn off screen become its item rectangles.
    std::vector<ScreenItemBox> boxes(PageRectangleLimit);
    int32_t count = 0;
    StaffWalkCall call;
    call.page = page;
    call.glyphBoxes = boxes.data();
    call.glyphBoxCapacity = PageRectangleLimit;
    call.glyphBoxCount = &count;
    DrawScoreStaves(call);
    page->rectangleCount = static_cast<int16_t>(count);
    for (int32_t i = 0; i < count; ++i) {
        page->rectangles[i][0] = boxes[i].x1, page->rectangles[i][1] = boxes[i].x2;
        page->rectangles[i][2] = boxes[i].y1, page->rectangles[i][3] = boxes[i].y2;
    }
    InkWriterContext writer;
    initWriterContext(&writer, bar);
    // The writer has one target per staff and handles one or two: a count of 0 becomes 1, and 3
    // becomes 2.
    writer.staffCount = static_cast<int16_t>(std::clamp<uint32_t>(bar->staffCount, 1, 2));
    for (int32_t k = 0; k < writer.staffCount; ++k)
        writer.targets[k] = WriterTarget{static_cast<uint8_t>(part), static_cast<uint8_t>(k), bar};
    writer.partsSetUp = 1;
    if (t.replaceAll)
        writer.firstNoteX = static_cast<int16_t>(std::clamp(t.keyLeft, 0, 0x7FFF));
    // Must be read before the writer runs, as the new strokes are found by following this one's
    // next link. In a bar without strokes the new ones start at firstStroke.
    CInkStroke* lastOld = bar->lastStroke;
    std::vector<PageItemOrigin> origins(static_cast<size_t>(count));
    // Origin i belongs to rectangle i, so both lists must keep the order of the glyph boxes.
    for (int32_t i = 0; i < count; ++i)
        origins[static_cast<size_t>(i)] = PageItemOrigin{boxes[i].staff, boxes[i].offset};
    setPageItemOrigins(page, std::move(origins));
    writeStaffStreams(page, &writer, !t.leaveTypeset && !t.allInk, t.replaceAll, true, true);
    setPageItemOrigins(nullptr, {});
    CInkStroke* firstNew = lastOld ? lastOld->next : bar->firstStroke;
    if (firstNew) {
        // The new strokes are tidied alone.
        CInkStroke* first = bar->firstStroke;
        CInkStroke* before = firstNew->prev;
        // The list is cut in front of the first new stroke, so a walk in either direction from it
        // meets no old ink. Both links are put back after the tidying.
        firstNew->prev = nullptr;
        bar->firstStroke = firstNew;
        tidyBarInk(bar, part);
        bar->firstStroke = first;
        firstNew->prev = before;
    }
    return true;
}

// The replaced strokes go, their selection passed to the new strokes in their place; hairpins and
// arcs of a bar the user is still in stay, set by hand.
void removeReplacedStrokes(CInkBar* bar, CInkStroke* lastOld, const BarTypesetting& t)
{
    // Looked up before anything is removed, because lastOld may itself be among the strokes that
    // go.
    CInkStroke* firstNew = lastOld ? lastOld->next : bar->firstStroke;
    for (CInkStroke* s = lastOld; s;) {
        CInkStroke* prev = s->prev;
        // Tap-selectable strokes without a symbol go even when unmarked, unless they are tool
        // strokes.
        const bool tapOnly = (s->flags & StrokeTapSelectable) && !isToolStrokeOf(s) && !s->symbol;
        if ((s->flags & StrokeRetypeset) || tapOnly) {
            if (!t.leaveTypeset && !t.allInk && isHairpinOrArcStroke(s)) {
                s->flags |= StrokeSetByHand;
            } else {
                if (s->flags & StrokeSelected)
                    for (CInkStroke* n = firstNew; n; n = n->next)
                        if (sameStrokeAgain(s, n))
                            n->flags |= StrokeSelected;
                CInkStroke* gone = s;
                removeStroke(bar, &gone, false, false, true);
            }
        }
        s = prev;
    }
    for (CInkStroke* n = firstNew; n; n = n->next)
        n->flags |= StrokeSynthetic;
    for (CInkStroke* s = bar->firstStroke; s; s = s->next)
        s->flags &= static_cast<uint16_t>(~StrokeRetypeset);
}

} // namespace

TypesetInkServices& TypesetServices()
{
    return TypesetHooks;
}

bool isHairpinOrArcStroke(const CInkStroke* stroke)
{
    const CInterpItem* best = stroke && stroke->itemCount ? bestInterpItem(stroke) : nullptr;
    return best && (best->kind == ItemHairpin || best->kind == ItemArc || best->kind == ItemArc22 ||
                    best->kind == ItemArc23);
}

void typesetBarsAsInk(UndoStep** undoRecordRef, int32_t part, bool replaceAll, bool keepCurrent)
{
    if (TypesetHooks.undoStepRunning && TypesetHooks.undoStepRunning())
        return;
    MutexGuard guard(HandScoreLock);
    const CTrack* current = partAt(kCurrentPart);
    // The index is a column shared by all parts, while currentBar is one bar of the current part.
    // Without a current bar it is -1, which no bar number equals, so each bar counts as left.
    const int32_t currentIndex = current && current->currentBar ? barIndexInPart(kCurrentPart, current->currentBar) : -1;
    const CInkBar* currentBar = current ? current->currentBar : nullptr;
    const bool barByBar = HandwritingAreaMode == 3 || HandwritingAreaMode == 4;
    if (TypesetHooks.saveTypesetState)
        TypesetHooks.saveTypesetState();
    if (!replaceAll && barByBar && TypesetHooks.alignNotationColumns)
        TypesetHooks.alignNotationColumns(keepCurrent);
    bool markedByRecognition = false, refit = false, undoOpened = false;
    // With three parts, -1 gives 0 to 2, 1 gives just 1, and 7 gives 7 to 2, which runs no pass.
    const int32_t firstPart = part < 0 ? 0 : part;
    const int32_t lastPart = part < 0 ? inkPartCount() - 1 : std::min(part, inkPartCount() - 1);
    for (int32_t p = firstPart; p <= lastPart; ++p) {
        CTrack* track = partAt(p);
        int32_t n = 0;
        for (CInkBar* bar = track ? track->firstBar : nullptr; bar; bar = bar->next, ++n) {
            BarTypesetting t;
            t.replaceAll = replaceAll;
            t.allInk = bar->barFlags & BarAllInkRetypeset;
            if (!replaceAll && !t.allInk && barByBar && (bar->barFlags & BarTypesetWhenLeft))
                t.leaveTypeset = n != currentIndex || keepCurrent;
            // Has to be found out before markReplacedStrokes adds marks of its own, since it
            // decides which undo record is used at the end.
            bool marked = t.allInk;
            for (const CInkStroke* s = bar->firstStroke; s && !marked; s = s->next)
                marked = s->flags & StrokeRetypeset;
            markedByRecognition |= marked;
            const bool isCurrent = current && bar == currentBar;
            // The bar being written in is left alone unless it was flagged for partial
            // replacement, counts as left, or everything is being replaced.
            const bool skipMarking = !replaceAll && !(bar->barFlags & BarSomeInkRetypeset) && current && isCurrent &&
                                     !t.leaveTypeset;
            if (!skipMarking)
                markReplacedStrokes(bar, &t);
            const bool typeset = countReplaced(bar) > 0 &&
                                 (replaceAll || (bar->barFlags & BarSomeInkRetypeset) || !current || t.leaveTypeset ||
                                  !isCurrent);
            if (typeset && TypesetHooks.typesetBarPage) {
                if (!replaceAll) {
                    // Pushed before the bar's ink changes; the last argument is true only for the
                    // first bar of this run.
                    pushUndoEntry(p, bar, !undoOpened);
                    undoOpened = true;
                }
                CInkStroke* lastOld = bar->lastStroke;
                if (writeBarInk(bar, p, t))
                    removeReplacedStrokes(bar, lastOld, t);
            }
            // Also needed for bars that were not rewritten, or their marks would still count in
            // the next call.
            for (CInkStroke* s = bar->firstStroke; s; s = s->next)
                s->flags &= static_cast<uint16_t>(~StrokeRetypeset);
            if (!replaceAll && t.allInk && fitBarWidth(bar, -1, true, true, false))
                refit = true;
            if (t.leaveTypeset) {
                refit = true;
                // Cleared only once the bar has counted as left, so a bar still in use keeps its
                // request for a later call.
                bar->barFlags &= static_cast<uint8_t>(~BarTypesetWhenLeft);
            }
            bar->barFlags &= static_cast<uint8_t>(~(BarSomeInkRetypeset | BarAllInkRetypeset));
            if (replaceAll)
                markBarDirty(bar);
        }
    }
    // Done once after the loop, however many bars asked for it.
    if (refit)
        alignBarColumns(false, 99999, nullptr, -1, false);
    if (TypesetHooks.restoreTypesetState)
        TypesetHooks.restoreTypesetState();
    if (undoOpened) {
        UndoStep** pending = TypesetHooks.pendingUndoRecord ? TypesetHooks.pendingUndoRecord() : nullptr;
        // A pending recognition record is preferred when recognition had marked something, so the
        // rewrite joins that edit; otherwise the caller's record is used.
        UndoStep** slot = markedByRecognition && pending ? pending : undoRecordRef;
        // Without a record of the caller's the edit is a step of its own.
        UndoStep* own = nullptr;
        recordUndoEdit(slot ? slot : &own);
    }
    if (replaceAll && InkServices().transcribeAllBars)
        InkServices().transcribeAllBars(1);
}
