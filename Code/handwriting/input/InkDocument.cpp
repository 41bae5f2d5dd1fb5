/*
 * Keeps each part's doubly linked list of bars and each bar's doubly linked list of strokes, and
 * answers questions about them: bounds, emptiness, the signatures and clef in force. A bar's
 * strokes up to EndStroke are committed; those behind it are what an undo stepped back over, kept
 * until the next stroke is written. An edit marks the bars whose reading it changes with
 * BarNeedsRecognition. Recognition, undo and symbol work is reached through optional hooks in one
 * shared service table. Lists are changed under HandScoreLock, and where a bar may be null it
 * usually stands for the current part's current bar.
 */
#include "handwriting/input/InkDocument.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/BarWidths.h"
#include "handwriting/input/InkHandSetItems.h"
#include "handwriting/input/InkSelection.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The hooks are empty until filled through InkServices(). Code here tests a hook before calling it
// and otherwise uses a default or leaves the step out.
InkDocumentServices Services;
int32_t NormalPenWidth = 7;
int32_t Tool30PenWidth = 14;

constexpr int32_t kWorkerWaitMs = 10000;

int32_t selectedTool()
{
    return Services.selectedCanvasTool ? Services.selectedCanvasTool() : 0;
}

bool isExcludedKind(uint8_t kind)
{
    switch (kind) {
    case 12: case 13: case 22: case 23: case 25: case 26: case 71: case 72:
        return true;
    default:
        return false;
    }
}

// A stroke whose one item is a line-like mark (slurs, hairpins, ties, beams) that must not widen a bar.
bool hasSingleExcludedItem(const CInkStroke* s)
{
    // A stroke with two or more items is not excluded, even if its first one is of such a kind.
    return s->itemCount == 1 && s->items[0] && isExcludedKind(s->items[0]->kind);
}

void freeItem(CInterpItem* item)
{
    if (!item)
        return;
    std::free(item->payload);
    delete item;
}

CInterpItem* copyItem(const CInterpItem* item)
{
    if (!item)
        return nullptr;
    auto* copy = new (std::nothrow) CInterpItem(*item);
    if (!copy)
        return nullptr;
    // After the member-wise copy both records point to one buffer, which freeItem would then free
    // twice. The copy gets its own from malloc, because freeItem releases it with free; a payload
    // of size zero stays null.
    copy->payload = nullptr;
    if (item->payload && item->payloadSize) {
        copy->payload = std::malloc(item->payloadSize);
        if (!copy->payload) {
            delete copy;
            return nullptr;
        }
        std::memcpy(copy->payload, item->payload, item->payloadSize);
    }
    return copy;
}

// A zeroed stroke record with room for n points.
CInkStroke* newStroke(uint32_t n)
{
    auto* s = new (std::nothrow) CInkStroke();
    if (!s)
        return nullptr;
    if (n) {
        s->points = new (std::nothrow) InkPoint[n];
        if (!s->points) {
            delete s;
            return nullptr;
        }
    }
    s->pointCount = n;
    return s;
}

bool barInList(const CInkBar* first, const CInkBar* bar)
{
    for (const CInkBar* b = first; b; b = b->next)
        if (b == bar)
            return true;
    return false;
}

// The committed strokes of a bar, from EndStroke backwards.
template <class F> void forCommittedBackwards(const CInkBar* bar, F f)
{
    if (!bar || !bar->EndStroke)
        return;
    // f returns false to end the walk. The step to prev is taken after f has run, so f must not
    // remove the stroke it is given.
    for (CInkStroke* s = bar->EndStroke; s; s = s->prev)
        if (!f(s))
            return;
}

bool defaultCreateBarline(CInkBar* bar, int32_t, uint32_t staffCount, int32_t width)
{
    // A plain single barline at the right end of the bar, over all its staves.
    int32_t row = staffCount >= 2 ? 2 : 1;
    int32_t top = staffTopY(0, row), bottom = staffBottomY(static_cast<int32_t>(staffCount) - 1, row);
    if (!appendStroke(2, bar, true))
        return false;
    CInkStroke* s = bar->lastStroke;
    s->points[0] = {width, top};
    s->points[1] = {width, bottom};
    auto* symbol = new (std::nothrow) CInkSymbol();
    auto* payload = new (std::nothrow) InkBarlinePayload();
    if (!symbol || !payload) {
        delete symbol;
        delete payload;
        // The stroke is already linked but EndStroke has not moved, so removing it without marks
        // leaves the committed strokes as they were. A copy of the pointer is passed because
        // removeStroke overwrites it.
        CInkStroke* ref = s;
        MutexGuard guard(HandScoreLock);
        removeStroke(bar, &ref, false, false, true);
        return false;
    }
    symbol->type = InkSymbolBarline;
    symbol->payload = payload;
    s->symbol = symbol;
    // Measured without the pen, so the rectangle has no width: left and right both equal the bar's
    // width.
    getStrokeBounds(s, InkPoint{}, &payload->rect, false, false);
    payload->confidence = 100;
    // This commits the barline. Until EndStroke reaches it, findBarlineStroke and the other
    // committed walks do not see it.
    bar->EndStroke = s;
    return true;
}

void defaultPlaceBarline(CInkBar* bar, int32_t)
{
    CInkStroke* s = findBarlineStroke(bar);
    if (!s)
        return;
    InkRect box;
    getStrokeBounds(s, InkPoint{}, &box, false, false);
    // A bar widened from 450 to 600 has its barline still ending at 450, so dx is 150 and the
    // stroke's right edge lands on the new bar end.
    int32_t dx = bar->width - box.right;
    if (dx == 0)
        return;
    offsetStroke(s, dx, 0);
    // offsetStroke moves the points and the item boxes but not the symbol's payload, so its
    // rectangle is shifted here by the same amount.
    auto* payload = static_cast<InkBarlinePayload*>(s->symbol->payload);
    if (payload) {
        payload->rect.left += dx;
        payload->rect.right += dx;
    }
}

} // namespace

// Counting starts at 1 because findBarById and findStrokeById take 0 as no id. resetInkDocument
// leaves both counters running.
int32_t nextBarId = 1;
int32_t nextStrokeId = 1;

InkDocumentServices& InkServices()
{
    return Services;
}

void resetInkDocument()
{
    Services = InkDocumentServices{};
    NormalPenWidth = 7;
    Tool30PenWidth = 14;
}

double currentStaffSpacing()
{
    return staffLineSpacing(0, kCurrentPart);
}

// The result can still be null, when there is no current part or it has no current bar, so callers
// test it again.
CInkBar* resolveBar(CInkBar* bar)
{
    if (bar)
        return bar;
    CTrack* t = partAt(kCurrentPart);
    return t ? t->currentBar : nullptr;
}

// ---- Recognition marks ---------------------------------------------------------------------------

void markBarDirty(CInkBar* bar)
{
    // No bar is the current part's current bar (a change at a part's last bar marks the bar after
    // it, which is none): it is the bar being written.
    if (CInkBar* marked = resolveBar(bar))
        marked->barFlags |= BarNeedsRecognition;
}

// Looks at the bar after the one just marked, so marking ends before the bar that brings its own
// sign. If a clef goes from bar 3 and the next clef stands in bar 7, bars 3 to 6 are marked.
bool stopsMarkingAfter(const CInkBar* bar, uint32_t mode)
{
    // These modes mark one bar and go no further. Bit 2 therefore steers the search below only in
    // a mix, such as 6, which stops at the next time or key signature.
    if (mode == 1 || mode == 4 || mode == 5)
        return true;
    // With none of bits 1 to 3 set, as in mode 0 or 0x10, nothing ends the marking before the last
    // bar.
    if (!(mode & 0x0E))
        return false;
    const CInkBar* next = bar ? bar->next : nullptr;
    if (!next)
        return true;
    // What changed holds until the next bar that writes its own: a time signature (bit 1), a key
    // signature (bit 2) or a clef (bit 3), as a symbol or as what the stroke was read as.
    for (const CInkStroke* s = next->EndStroke; s; s = s->prev) {
        const uint8_t type = s->symbol ? s->symbol->type : 0;
        const CInterpItem* best = bestInterpItem(s);
        const uint8_t kind = best ? best->kind : 0;
        if ((mode & 0x02) && type == InkSymbolTimeSignature)
            return true;
        if ((mode & 0x04) && (type == InkSymbolKeySignature || kind == 16))
            return true;
        if ((mode & 0x08) && (type == InkSymbolClef || kind == 14))
            return true;
    }
    return false;
}

// A null bar marks nothing here, unlike in markBarDirty, where it means the current bar.
// extraFlags are set on each bar reached, together with the recognition flag.
void markBarsDirtyFrom(CInkBar* bar, uint32_t mode, uint8_t extraFlags)
{
    MutexGuard guard(HandScoreLock);
    for (CInkBar* b = bar; b; b = b->next) {
        b->barFlags |= static_cast<uint8_t>(extraFlags | BarNeedsRecognition);
        if (stopsMarkingAfter(b, mode))
            break;
    }
}

void markBarColumnDirty(CInkBar* bar, uint32_t mode, uint8_t extraFlags)
{
    // partOfBar, barIndexInPart and markBarsDirtyFrom take this lock again while it is held, so
    // HandScoreLock has to be one the same thread can enter repeatedly.
    MutexGuard guard(HandScoreLock);
    const int32_t part = partOfBar(bar);
    if (part < 0)
        return;
    const int32_t index = barIndexInPart(part, bar);
    // Each part is walked from the same index with its own stop test, so one part may end at a
    // clef where another goes on. A part with fewer bars yields null and is passed over.
    for (int32_t p = 0; p < inkPartCount(); ++p)
        markBarsDirtyFrom(barAtIndex(p, index), mode, extraFlags);
}

void markBarAndNextDirty(CInkBar* bar)
{
    MutexGuard guard(HandScoreLock);
    CInkBar* marked = resolveBar(bar);
    markBarDirty(marked);
    markBarDirty(marked ? marked->next : nullptr);
}

namespace {

// The barline that ends the bar before this one: it opens or closes the structure the bar is in.
const InkBarlinePayload* barlineBefore(const CInkBar* bar)
{
    return bar && bar->prev ? findBarlineSymbol(bar->prev) : nullptr;
}

// One step of the walk through a repeat or ending span: whether the bar belongs to it (marked) and
// whether the walk goes on past it.
bool repeatWalkGoesOn(CInkBar* bar, const InkBarlinePayload* before)
{
    // A bar with no barline before it is passed over unmarked, and so is one whose barline has
    // repeat, kind and ending at 0. With repeat and kind at 0, ending 2 marks the bar and goes on,
    // while ending 1 marks it and stops. A non-zero kind without repeat 1 stops the walk and
    // leaves the bar unmarked.
    if (!before)
        return true;
    if (before->repeat == 1) {
        markBarDirty(bar);
        return before->kind != 0 || before->ending != 1;
    }
    if (before->kind != 0)
        return false;
    if (before->ending == 0)
        return true;
    markBarDirty(bar);
    return before->ending != 1;
}

} // namespace

void markRepeatRangeDirty(CInkBar* bar)
{
    MutexGuard guard(HandScoreLock);
    bar = resolveBar(bar);
    if (!bar)
        return;
    // The bar after the change is read again whatever it belongs to; with none, the bar itself.
    markBarDirty(bar->next);
    // The backward walk starts at the bar itself and ends at the part's first bar, which is not
    // tested as it has no barline before it.
    for (CInkBar* node = bar; node && node->prev; node = node->prev)
        if (!repeatWalkGoesOn(node, barlineBefore(node)))
            break;
    // Starts two bars on, because the next bar was marked above.
    for (CInkBar* node = bar->next ? bar->next->next : nullptr; node; node = node->next)
        if (!repeatWalkGoesOn(node, barlineBefore(node)))
            break;
}

// ---- Bars ----------------------------------------------------------------------------------------

CInkBar* insertBar(CInkBar* ref, bool before, int32_t part, bool needsRecognition, bool withBarline)
{
    // A negative part makes a loose bar that is linked into no list and belongs to the caller.
    // Otherwise the bar joins that part, but the part's currentBar is left for the caller to set.
    CTrack* track = nullptr;
    if (part >= 0) {
        part = resolvePart(part);
        if (part < 0)
            return nullptr;
        track = &TrackModel.tracks[part];
    }
    auto* bar = new (std::nothrow) CInkBar();
    if (!bar)
        return nullptr;
    MutexGuard guard(HandScoreLock);
    if (track) {
        // Without a reference bar the new one goes to the front or the end of the part; in an
        // empty part it becomes both first and last.
        if (!ref)
            ref = before ? track->firstBar : track->lastBar;
        if (ref) {
            if (before) {
                bar->prev = ref->prev;
                bar->next = ref;
                if (ref->prev)
                    ref->prev->next = bar;
                ref->prev = bar;
                if (track->firstBar == ref)
                    track->firstBar = bar;
            } else {
                bar->next = ref->next;
                bar->prev = ref;
                if (ref->next)
                    ref->next->prev = bar;
                ref->next = bar;
                if (track->lastBar == ref)
                    track->lastBar = bar;
            }
        } else {
            track->firstBar = track->lastBar = bar;
        }
    }
    bar->width = static_cast<int32_t>(BaseUnit * 1.5);
    // The new bar takes the staff count of the bar before it, else of the bar after it, else 1.
    // This needs the links made above and must come before the barline, which is drawn over that
    // many staves.
    bar->staffCount = bar->prev ? bar->prev->staffCount : bar->next ? bar->next->staffCount : 1;
    if (needsRecognition)
        bar->barFlags |= BarNeedsRecognition;
    bar->id = nextBarId++;
    if (withBarline) {
        auto create = Services.createBarlineSymbol ? Services.createBarlineSymbol : defaultCreateBarline;
        create(bar, part, bar->staffCount, bar->width);
    }
    // The bar that follows was the second until now, so it is marked as well. If none follows,
    // markBarDirty falls back on the current bar.
    if (needsRecognition && isSecondBar(bar))
        markBarDirty(bar->next);
    return bar;
}

// Takes a bar out of its part, or only empties it. checkOnly just tells whether the bar is in the
// part, clearOnly removes its strokes but leaves it in place, and keepRecord unlinks it and leaves
// the record to the caller. A null bar means the part's current bar.
bool deleteBar(int32_t part, CInkBar* bar, bool keepRecord, bool checkOnly, bool clearOnly)
{
    MutexGuard guard(HandScoreLock);
    CTrack* track = partAt(part);
    if (!track)
        return false;
    if (!bar)
        bar = track->currentBar;
    if (!bar || !barInList(track->firstBar, bar))
        return false;
    if (checkOnly)
        return true;
    // A last bar that is also the first or second is emptied instead of removed, so a part that
    // has bars does not lose its final one through this call.
    bool last = bar == track->lastBar;
    if (clearOnly || (last && (isFirstBar(bar) || isSecondBar(bar)))) {
        clearBarStrokes(bar);
        markBarDirty(bar);
        return true;
    }
    if (Services.workerHoldsBar && Services.workerHoldsBar(bar)) {
        // The worker still reads this bar: it may not be freed under it. The wait gives up after
        // ten seconds and the bar stays where it is.
        bool idle = Services.waitForRecognitionIdle ? Services.waitForRecognitionIdle(kWorkerWaitMs) : true;
        if (!idle)
            return false;
    }
    // Must run before the unlinking: the bar after this one is about to become the second, and the
    // link to it is cleared below.
    if (isSecondBar(bar))
        markBarDirty(bar->next);
    if (bar->prev)
        bar->prev->next = bar->next;
    if (bar->next)
        bar->next->prev = bar->prev;
    if (track->firstBar == bar)
        track->firstBar = bar->next;
    if (track->lastBar == bar)
        track->lastBar = bar->prev;
    if (track->currentBar == bar)
        track->currentBar = bar->prev;
    bar->next = bar->prev = nullptr;
    if (!keepRecord)
        freeBar(bar, false);
    return true;
}

void deleteBarColumn(CInkBar* bar, void* undoRecord, bool clearOnly)
{
    MutexGuard guard(HandScoreLock);
    int32_t owner = partOfBar(bar);
    if (owner < 0)
        return;
    // Index and position are read before the loop, because the loop may unlink and free the bar
    // that was passed in.
    int32_t index = barIndexInPart(owner, bar);
    bool wasSecond = isSecondBar(bar);
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        CInkBar* b = barAtIndex(p, index);
        if (!b)
            continue;
        // Repeats deleteBar's own test, because the undo entry has to be pushed while the strokes
        // are still there.
        bool keepInPlace = b == TrackModel.tracks[p].lastBar && (isFirstBar(b) || isSecondBar(b));
        if (clearOnly || keepInPlace) {
            if (Services.pushUndoEntry)
                Services.pushUndoEntry(b);
            deleteBar(p, b, true, false, true);
            if (Services.recordUndoEdit)
                Services.recordUndoEdit();
        } else {
            // The undo record takes the removed bar; without one nobody would own it.
            bool owned = undoRecord && Services.recordBarInUndo;
            // deleteBar clears both links, so the neighbours are saved first. They are put back
            // only for the length of the recordBarInUndo call and then cleared again.
            CInkBar* const before = b->prev;
            CInkBar* const after = b->next;
            if (deleteBar(p, b, owned, false, false) && owned) {
                // The record is told where the bar stood, through the neighbours it had.
                b->prev = before;
                b->next = after;
                Services.recordBarInUndo(undoRecord, b, p, true);
                b->prev = b->next = nullptr;
            }
        }
    }
    if (wasSecond && Services.transcribeAllBars)
        Services.transcribeAllBars(0);
}

// Does not unlink the bar, so it must be out of its list already or the list must be going as a
// whole. With keepOwned, strokes flagged StrokeOwnedElsewhere are unlinked but left alive for
// their other owner. notationBlock.bytes is released with free and so has to come from malloc.
void freeBar(CInkBar* bar, bool keepOwned)
{
    if (!bar)
        return;
    forgetFreedBarInRange(bar);
    truncateStrokesAfter(nullptr, bar, keepOwned);
    for (CInkStaffNotes& n : bar->staffNotes)
        freeInkStaffNotes(n);
    std::free(bar->notationBlock.bytes);
    delete bar;
}

void freeInkStaffNotes(CInkStaffNotes& staff)
{
    // The event buffers and boxes of a record are held only with their lengths, as in the track
    // model's own arrays.
    auto freeEvent = [](CTrackEvent& e) {
        if (e.items && e.itemsLength)
            std::free(e.items);
        if (e.boxes && e.boxCount)
            std::free(e.boxes);
    };
    for (uint32_t i = 0; staff.notes && i < staff.count; ++i) {
        CTrackNote& note = staff.notes[i];
        if (note.mainEventCount > 0)
            freeEvent(note.mainEvents);
        // The count is capped at kMaxExtraEvents so that a larger number in the record does not
        // lead past the array.
        for (int32_t e = 0; e < std::min<int32_t>(note.extraEventCount, kMaxExtraEvents); ++e)
            freeEvent(note.extraEvents[e]);
    }
    std::free(staff.notes);
    // With the record reset, a second call finds no notes and frees nothing twice.
    staff = CInkStaffNotes{};
}

void freeBarList(CInkBar* bar)
{
    MutexGuard guard(HandScoreLock);
    while (bar) {
        CInkBar* next = bar->next;
        freeBar(bar, false);
        bar = next;
    }
}

// Frees bars from the end of the part until the given bar is last, moving currentBar back as its
// bar goes. With four bars, the second given and the fourth current, the fourth and then the third
// are freed and the second becomes current. A null bar, or one from elsewhere, empties the part.
void truncateBarsAfter(int32_t part, CInkBar* bar)
{
    MutexGuard guard(HandScoreLock);
    CTrack* track = partAt(part);
    if (!track)
        return;
    bool present = bar && barInList(track->firstBar, bar);
    while (track->lastBar && track->lastBar != bar) {
        CInkBar* b = track->lastBar;
        track->lastBar = b->prev;
        if (track->lastBar)
            track->lastBar->next = nullptr;
        if (track->currentBar == b)
            track->currentBar = track->lastBar;
        freeBar(b, false);
    }
    if (!present || !track->lastBar) {
        track->firstBar = track->lastBar = track->currentBar = nullptr;
    }
}

// Makes a loose deep copy that the caller owns, or null if memory runs out. With newIds false the
// bar and its strokes keep the ids of the source.
CInkBar* copyBar(const CInkBar* bar, bool newIds, bool skipHeader)
{
    if (!bar)
        return nullptr;
    MutexGuard guard(HandScoreLock);
    auto* copy = new (std::nothrow) CInkBar(*bar);
    if (!copy)
        return nullptr;
    // The member-wise copy shares strokes, staff notes and notation bytes with the source. They
    // are detached at once, or freeing the copy would free what the source still uses.
    copy->firstStroke = copy->lastStroke = copy->EndStroke = nullptr;
    copy->next = copy->prev = nullptr;
    for (CInkStaffNotes& n : copy->staffNotes)
        n = CInkStaffNotes{};
    copy->notationBlock = CInkNotationBlock{};
    if (newIds)
        copy->id = nextBarId++;
    for (const CInkStroke* s = bar->firstStroke; s; s = s->next) {
        if (skipHeader && hasHeaderSymbol(s))
            continue;
        CInkStroke* c = newStroke(s->pointCount);
        bool ok = c != nullptr;
        if (ok) {
            // Assigning the whole record overwrites the pointer to the new point array, so it is
            // held aside and put back.
            InkPoint* points = c->points;
            *c = *s;
            c->points = points;
            if (s->pointCount)
                std::memcpy(c->points, s->points, s->pointCount * sizeof(InkPoint));
            c->symbol = nullptr;
            c->next = c->prev = nullptr;
            // Cleared before the stroke is linked, so that freeing a half-made copy does not reach
            // the items of the source.
            c->itemCount = 0;
            std::fill(std::begin(c->items), std::end(c->items), nullptr);
            if (newIds)
                c->id = nextStrokeId++;
            // Linked before the copies below, so that a failure frees it with the rest.
            linkStrokeAtEnd(copy, c);
            ok = copySymbolRecord(c, s);
            for (uint8_t i = 0; ok && i < s->itemCount && i < kMaxStrokeItems; ++i) {
                c->items[i] = copyItem(s->items[i]);
                ok = c->items[i] != nullptr || s->items[i] == nullptr;
                // The count grows with each copied item, so destroyStroke sees just the slots that
                // have been filled.
                c->itemCount = i + 1;
            }
        }
        if (!ok) {
            // A partial copy is nobody's: it goes whole.
            freeBar(copy, false);
            return nullptr;
        }
    }
    // Every copied stroke counts as committed, including those that stood behind the source's
    // EndStroke.
    copy->EndStroke = copy->lastStroke;
    if (skipHeader) {
        InkRect box;
        // Header mode leaves EmptyUnionRect when no stroke qualifies, which is how a bar without
        // other ink is recognised on the next line.
        getStrokesBounds(copy, &box, true, true, true, false, false, false, -1);
        if (!(box == EmptyUnionRect)) {
            // Closes the space the skipped header took, leaving two staff spacings before the
            // first ink. With the ink starting at 500 and a spacing of 30, dx is 500 - 60 = 440,
            // and the strokes move left and the bar narrows by that much. Ink already nearer than
            // that stays where it is.
            int32_t dx = std::max(0, static_cast<int32_t>(box.left - 2 * currentStaffSpacing()));
            if (dx > 0) {
                for (CInkStroke* c = copy->firstStroke; c; c = c->next) {
                    offsetStroke(c, -dx, 0);
                    // offsetStroke does not move symbol rectangles. The cast counts on the
                    // payloads of types 1 to 11 beginning with an InkRect, so a new payload in
                    // that range must keep to this layout.
                    if (c->symbol && c->symbol->payload && c->symbol->type >= 1 && c->symbol->type <= 11) {
                        auto* rect = static_cast<InkRect*>(c->symbol->payload);
                        rect->left -= dx;
                        rect->right -= dx;
                    }
                }
                copy->width -= dx;
            }
        }
    }
    return copy;
}

// For a bar that is not in the part the result is the number of its bars, and for an unknown part
// it is 0. The column functions therefore look the bar up with partOfBar first.
int32_t barIndexInPart(int32_t part, const CInkBar* bar)
{
    MutexGuard guard(HandScoreLock);
    CTrack* track = partAt(part);
    if (!track)
        return 0;
    int32_t i = 0;
    for (const CInkBar* b = track->firstBar; b && b != bar; b = b->next)
        ++i;
    return i;
}

CInkBar* barAtIndex(int32_t part, int32_t index)
{
    if (part < 0 || part >= inkPartCount() || part >= kMaxParts || index < 0)
        return nullptr;
    MutexGuard guard(HandScoreLock);
    return barAfter(TrackModel.tracks[part].firstBar, index);
}

// A count of zero or less gives the bar itself; running past the end gives null.
CInkBar* barAfter(CInkBar* bar, int32_t n)
{
    for (; bar && n > 0; --n)
        bar = bar->next;
    return bar;
}

CInkBar* findBarById(int32_t part, int32_t id)
{
    if (id == 0 || part < 0 || part >= inkPartCount() || part >= kMaxParts)
        return nullptr;
    MutexGuard guard(HandScoreLock);
    for (CInkBar* b = TrackModel.tracks[part].firstBar; b; b = b->next)
        if (b->id == id)
            return b;
    return nullptr;
}

int32_t partOfBar(const CInkBar* bar)
{
    if (!bar)
        return -1;
    MutexGuard guard(HandScoreLock);
    // The current bar is tried first, which spares the walk through the parts in the common case.
    CTrack* current = partAt(kCurrentPart);
    if (current && current->currentBar == bar)
        return TrackModel.currentTrack;
    for (int32_t p = 0; p < inkPartCount() && p < kMaxParts; ++p)
        if (barInList(TrackModel.tracks[p].firstBar, bar))
            return p;
    return -1;
}

bool isFirstBar(const CInkBar* bar)
{
    return bar && !bar->prev;
}

bool isSecondBar(const CInkBar* bar)
{
    return bar && bar->prev && !bar->prev->prev;
}

bool isBarAfterCurrent(const CInkBar* bar)
{
    MutexGuard guard(HandScoreLock);
    CTrack* track = partAt(kCurrentPart);
    if (!track || !track->currentBar || !bar)
        return false;
    for (const CInkBar* b = track->currentBar->next; b; b = b->next)
        if (b == bar)
            return true;
    return false;
}

// Symbols do not count as content, so a bar holding only a barline or a clef is empty. Plain
// strokes count when symbolsOnly is set, and otherwise only if they reach the size limit. With
// guardHeader, a first bar, or a second bar that is also the last, is not empty as soon as it has
// a stroke.
bool isBarEmpty(const CInkBar* bar, bool guardHeader, bool symbolsOnly)
{
    if (!bar || !bar->firstStroke)
        return true;
    if (guardHeader && (isFirstBar(bar) || (isSecondBar(bar) && !bar->next)))
        return false;
    // With a spacing of 30 the limit is 12: a speck of 11 by 11 is overlooked, while a stroke 12
    // wide makes the bar non-empty.
    double limit = 2 * currentStaffSpacing() / 5;
    bool empty = true;
    forCommittedBackwards(bar, [&](CInkStroke* s) {
        if (s->symbol)
            return true;
        if (symbolsOnly) {
            empty = false;
            return false;
        }
        InkRect r;
        getStrokeBounds(s, InkPoint{}, &r, false, false);
        if (r.right - r.left >= limit || r.bottom - r.top >= limit) {
            empty = false;
            return false;
        }
        return true;
    });
    return empty;
}

bool isBarColumnEmpty(const CInkBar* bar, bool guardHeader, bool symbolsOnlyInCurrentPart)
{
    MutexGuard guard(HandScoreLock);
    int32_t part = partOfBar(bar);
    // A bar in no part has no column and is judged alone by the size rule.
    if (part < 0)
        return isBarEmpty(bar, guardHeader, false);
    int32_t index = barIndexInPart(part, bar);
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        CInkBar* b = barAtIndex(p, index);
        if (b && !isBarEmpty(b, guardHeader, symbolsOnlyInCurrentPart && p == TrackModel.currentTrack))
            return false;
    }
    return true;
}

// ---- Strokes -------------------------------------------------------------------------------------

bool appendStroke(uint32_t n, CInkBar* bar, bool plain)
{
    bar = resolveBar(bar);
    if (!bar)
        return false;
    // Strokes an undo left after EndStroke are gone once the user writes on.
    truncateStrokesAfter(bar->EndStroke, bar, false);
    // The strokes behind EndStroke have been dropped by now, so a call with n = 0 does just that
    // and returns false.
    if (n == 0)
        return false;
    CInkStroke* s = newStroke(n);
    if (!s)
        return false;
    s->penWidth = static_cast<uint8_t>(NormalPenWidth);
    if (!plain) {
        int32_t tool = selectedTool();
        if (tool == 30) {
            s->flags |= StrokeTool30;
            s->penWidth = static_cast<uint8_t>(Tool30PenWidth);
        } else if (tool == 28) {
            s->flags |= StrokeTool28;
        } else if (tool == 29) {
            s->flags |= StrokeTool29;
        }
    }
    s->flags &= static_cast<uint16_t>(~StrokeSelected);
    MutexGuard guard(HandScoreLock);
    // The stroke is linked behind EndStroke and is not committed yet. The caller fills its points
    // and then moves EndStroke, as defaultCreateBarline does; another append before that would
    // delete it.
    s->id = nextStrokeId++;
    linkStrokeAtEnd(bar, s);
    return true;
}

// Leaves EndStroke alone and takes no lock; both are up to the caller.
void linkStrokeAtEnd(CInkBar* bar, CInkStroke* stroke)
{
    stroke->next = nullptr;
    stroke->prev = bar->lastStroke;
    if (bar->lastStroke)
        bar->lastStroke->next = stroke;
    else
        bar->firstStroke = stroke;
    bar->lastStroke = stroke;
}

CInterpItem* bestInterpItem(const CInkStroke* stroke)
{
    if (!stroke)
        return nullptr;
    if (Services.bestInterpItem)
        return Services.bestInterpItem(stroke);
    return stroke->itemCount ? stroke->items[0] : nullptr;
}

uint32_t strokeRecognitionMarks(const CInkStroke* stroke)
{
    uint32_t marks = stroke->symbol ? symbolRecognitionMask(stroke->symbol) : 0;
    const CInterpItem* best = bestInterpItem(stroke);
    if (best && best->kind == 16)
        marks |= 4;
    // A clef, placed or read from the ink, sets the pitches of its bar and of the bars after it up
    // to the next clef: taken away, they are read again. Left unmarked, they kept the notes the
    // removed clef had given them.
    if (symbolTypeOf(stroke->symbol) == InkSymbolClef || (best && best->kind == 14))
        marks |= MarkUntilNextClef;
    return marks;
}

void markBarsForStrokeMarks(CInkBar* bar, uint32_t marks)
{
    // Bit 4 carries the marks to the same column in all parts, while the low four bits concern the
    // bar's own part. Marks 0x12 do both: each part is marked up to its next time signature, then
    // the own part is walked once more.
    if (marks & 0x10)
        markBarColumnDirty(bar, marks, 0);
    if (marks & 0x0F)
        markBarsDirtyFrom(bar, marks, 0);
}

// Unlinks a stroke and sets the caller's pointer to the one after it. With keepRecord the stroke
// is not freed, so the caller needs a second pointer to it. The lock is not taken here.
void removeStroke(CInkBar* bar, CInkStroke** strokeRef, bool symbolCleanup, bool keepRecord, bool noMarks)
{
    if (!bar || !strokeRef || !*strokeRef)
        return;
    CInkStroke* s = *strokeRef;
    if (symbolCleanup && isSharedBarSymbol(s->symbol))
        removeMatchingSymbols(bar, s, false);
    // The marks depend on the stroke's symbol and items, so they are worked out before the stroke
    // can be destroyed.
    if (!noMarks)
        markBarsForStrokeMarks(bar, strokeRecognitionMarks(s));
    if (s->prev)
        s->prev->next = s->next;
    if (s->next)
        s->next->prev = s->prev;
    if (bar->firstStroke == s)
        bar->firstStroke = s->next;
    if (bar->lastStroke == s)
        bar->lastStroke = s->prev;
    // Removing the last committed stroke commits up to the one before it; if there is none,
    // EndStroke becomes null and the bar has no committed strokes.
    if (bar->EndStroke == s)
        bar->EndStroke = s->prev;
    *strokeRef = s->next;
    s->next = s->prev = nullptr;
    if (!keepRecord)
        destroyStroke(&s);
}

// Frees the stroke with its items, symbol and points but does not unlink it, so it must be out of
// its list first.
void destroyStroke(CInkStroke** strokeRef)
{
    if (!strokeRef || !*strokeRef)
        return;
    CInkStroke* s = *strokeRef;
    for (uint8_t i = 0; i < s->itemCount && i < kMaxStrokeItems; ++i) {
        freeItem(s->items[i]);
        s->items[i] = nullptr;
    }
    freeSymbolRecord(s);
    delete[] s->points;
    delete s;
    *strokeRef = nullptr;
}

// Removes strokes from the end until stop is last. With five strokes and the third as stop, the
// fifth and the fourth go. A null stop, or one from another bar, removes them all.
void truncateStrokesAfter(CInkStroke* stop, CInkBar* bar, bool keepOwned)
{
    bar = resolveBar(bar);
    if (!bar)
        return;
    MutexGuard guard(HandScoreLock);
    while (bar->lastStroke && bar->lastStroke != stop) {
        CInkStroke* s = bar->lastStroke;
        bar->lastStroke = s->prev;
        if (bar->lastStroke)
            bar->lastStroke->next = nullptr;
        // Keeps EndStroke on a stroke that is still in the list when the cut goes in front of it.
        if (bar->EndStroke == s)
            bar->EndStroke = s->prev;
        s->prev = s->next = nullptr;
        if (!(keepOwned && (s->flags & StrokeOwnedElsewhere)))
            destroyStroke(&s);
    }
    if (!bar->lastStroke)
        bar->firstStroke = bar->EndStroke = nullptr;
}

bool stepEndStroke(bool back)
{
    CInkBar* bar = resolveBar(nullptr);
    if (!bar)
        return false;
    {
        MutexGuard guard(HandScoreLock);
        // Backwards the step ends at the first stroke, since a null target is refused and the last
        // remaining stroke stays committed. Forwards, a null EndStroke leads to the first stroke.
        CInkStroke* target = back ? (bar->EndStroke ? bar->EndStroke->prev : nullptr)
                                  : (bar->EndStroke ? bar->EndStroke->next : bar->firstStroke);
        if (!target)
            return false;
        bar->EndStroke = target;
    }
    // The lock has been released at the end of the block above, so redraw and transcription are
    // not called with this guard held.
    requestHandwritingRedraw(false);
    if (Services.transcribeAllBars)
        Services.transcribeAllBars(0);
    return true;
}

void clearBarStrokes(CInkBar* bar)
{
    if (!bar)
        return;
    // Only committed strokes are visited and barlines stay. prev is read before the removal, which
    // clears the links. No marks are set here; deleteBar marks the bar itself afterwards.
    CInkStroke* s = bar->EndStroke;
    while (s) {
        CInkStroke* prev = s->prev;
        if (!isBarlineStroke(s)) {
            CInkStroke* ref = s;
            removeStroke(bar, &ref, false, false, true);
        }
        s = prev;
    }
}

CInkStroke* findStrokeById(const CInkBar* bar, int32_t id)
{
    if (id == 0 || !bar)
        return nullptr;
    MutexGuard guard(HandScoreLock);
    CInkStroke* found = nullptr;
    forCommittedBackwards(bar, [&](CInkStroke* s) {
        if (s->id != id)
            return true;
        found = s;
        return false;
    });
    return found;
}

int32_t countBarStrokes(bool committedOnly)
{
    CInkBar* bar = resolveBar(nullptr);
    if (!bar)
        return 0;
    MutexGuard guard(HandScoreLock);
    int32_t n = 0;
    for (const CInkStroke* s = bar->firstStroke; s; s = s->next) {
        ++n;
        if (committedOnly && s == bar->EndStroke)
            break;
    }
    // Without EndStroke the loop never meets its stopping point and counts all strokes, so the
    // committed count is set to 0 here.
    if (committedOnly && !bar->EndStroke)
        return 0;
    return n;
}

void offsetStroke(CInkStroke* stroke, int32_t dx, int32_t dy)
{
    if (!stroke)
        return;
    for (uint32_t i = 0; i < stroke->pointCount; ++i) {
        // A marker is no coordinate. Shifting it would make it unequal to PenLiftMarker, and the
        // pen lift would become a far-off point.
        if (stroke->points[i].x == PenLiftMarker)
            continue;
        stroke->points[i].x += dx;
        stroke->points[i].y += dy;
    }
    for (uint8_t i = 0; i < stroke->itemCount && i < kMaxStrokeItems; ++i) {
        if (!stroke->items[i])
            continue;
        InkRect& r = stroke->items[i]->rect;
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
        // A meaning set by hand (a palette rest, accidental, mark) is not read again from the ink:
        // the bar's reading takes its place from the item's payload, which stayed where the symbol
        // had been dropped while the ink moved on.
        if (stroke->flags & StrokeSetByHand)
            fitItemToStroke(stroke->items[i], stroke);
    }
}

int32_t staffOfStroke(const CInkBar* bar, const CInkStroke* stroke)
{
    if (!bar || !stroke || bar->staffCount < 2)
        return 0;
    InkRect r;
    getStrokeBounds(stroke, InkPoint{}, &r, false, false);
    int32_t row = static_cast<int32_t>(std::min<uint32_t>(bar->staffCount, 2));
    int32_t last = staffCountOfRow(row) - 1;
    // The dividing line lies halfway between the first staff's bottom and the last staff's top.
    // With these at 400 and 600 it is 500: a stroke whose top is at 480 belongs to staff 0, even
    // if it reaches further down, and one starting at 500 belongs to staff 1.
    int32_t middle = (staffBottomY(0, row) + staffTopY(last, row)) / 2;
    return r.top >= middle ? 1 : 0;
}

// ---- Bounds --------------------------------------------------------------------------------------

void strokePointsBounds(const InkPoint* points, uint32_t count, InkPoint origin, InkRect* out, int32_t penWidth)
{
    *out = InkRect{};
    if (count == 0 || !points)
        return;
    InkRect r = EmptyUnionRect;
    for (uint32_t i = 0; i < count; ++i) {
        // The first point is taken as it stands, even a marker.
        if (i > 0 && points[i].x == PenLiftMarker)
            continue;
        int32_t x = points[i].x + origin.x, y = points[i].y + origin.y;
        r.left = std::min(r.left, x);
        r.right = std::max(r.right, x);
        r.top = std::min(r.top, y);
        r.bottom = std::max(r.bottom, y);
    }
    // Half the pen plus a margin of 3: a pen width of 7 gives 3 + 3 = 6 on every side. A width of
    // 0 asks for the bare points.
    int32_t m = penWidth > 0 ? penWidth / 2 + 3 : 0;
    out->top = r.top - m;
    out->left = r.left - m;
    out->bottom = r.bottom + m;
    out->right = r.right + m;
}

void getStrokeBounds(const CInkStroke* stroke, InkPoint origin, InkRect* out, bool withPen, bool widenBarline)
{
    if (!stroke) {
        *out = InkRect{};
        return;
    }
    strokePointsBounds(stroke->points, stroke->pointCount, origin, out, withPen ? stroke->penWidth : 0);
    if (widenBarline && isBarlineStroke(stroke)) {
        // Gives a thin barline a minimum width. With a spacing of 30 and a scale of 0.5, w is 60,
        // so a line of width 0 grows by 30 to each side. A scale of 0 leaves it as it is.
        float scale = staffRowScale(kCurrentPart);
        int32_t w = scale > 0 ? static_cast<int32_t>(currentStaffSpacing() / scale) : 0;
        int32_t width = out->right - out->left;
        if (width < w) {
            out->left -= (w - width) / 2;
            out->right += (w - width) / 2;
        }
    }
}

// Unites the boxes of the committed strokes that pass the chosen filters. If none passes, the
// result is a zero rectangle, except in header mode, where EmptyUnionRect is kept so that the
// caller can tell. A symbolStaff of 0 or more drops symbols of other staves but keeps plain
// strokes.
void getStrokesBounds(const CInkBar* bar, InkRect* out, bool excludeKinds, bool barlineMode, bool headerMode,
                      bool selectedOnly, bool plainOnly, bool noStrayDots, int32_t symbolStaff)
{
    *out = EmptyUnionRect;
    if (!bar)
        return;
    MutexGuard guard(HandScoreLock);
    bool any = false;
    int32_t barlineTotal = 0;
    if (bar->EndStroke) {
        for (const CInkStroke* s = bar->firstStroke; s; s = s->next) {
            InkRect box;
            getStrokeBounds(s, InkPoint{}, &box, false, false);
            bool include = true;
            if (selectedOnly && !(s->flags & StrokeSelected))
                include = false;
            if (plainOnly && s->symbol)
                include = false;
            if (include && noStrayDots && isStrayDot(bar, s, true))
                include = false;
            if (excludeKinds && hasSingleExcludedItem(s))
                include = false;
            if (barlineMode && isBarlineStroke(s)) {
                // Barlines are left out of the union, but their widths are summed. Without header
                // mode and with excludeKinds the sum is added on the right at the end: ink ending
                // at 400 and a symbol 20 wide give 420.
                InkRect r = getSymbolRect(s->symbol);
                barlineTotal += r.right - r.left;
                include = false;
            }
            if (headerMode && (hasHeaderSymbol(s) || isStandaloneClefStroke(bar, s)))
                include = false;
            if (symbolStaff >= 0 && s->symbol && s->symbol->staff != symbolStaff)
                include = false;
            if (barlineMode && (s->flags & StrokeTool28)) {
                box.left += BaseUnit;
                box.right -= BaseUnit;
            }
            if (include) {
                any = true;
                out->top = std::min(out->top, box.top);
                out->left = std::min(out->left, box.left);
                out->bottom = std::max(out->bottom, box.bottom);
                out->right = std::max(out->right, box.right);
            }
            if (s == bar->EndStroke)
                break;
        }
    }
    if (!any && !headerMode)
        *out = InkRect{};
    if (excludeKinds && !headerMode)
        out->right += barlineTotal;
}

// ---- Musical context -----------------------------------------------------------------------------

void getTimeSignatureAtBar(CInkBar** barRef, const CInkStroke* stroke, int32_t* numerator, int32_t* denominator,
                           InkRect* rectOut)
{
    *numerator = 4;
    *denominator = 4;
    if (rectOut)
        *rectOut = InkRect{};
    MutexGuard guard(HandScoreLock);
    CInkBar* start = barRef ? resolveBar(*barRef) : resolveBar(nullptr);
    int32_t limit = 0;
    if (stroke) {
        InkRect r;
        getStrokeBounds(stroke, InkPoint{}, &r, false, false);
        limit = r.left;
    }
    // Walks back bar by bar, and the first bar with a signature decides. Within it the rightmost
    // one wins. If none is found, the 4/4 set at the start stands.
    for (CInkBar* b = start; b; b = b->prev) {
        bool found = false, rectSet = false;
        InkTimeSigPayload best;
        int32_t bestLeft = 0, smallestRight = 0;
        forCommittedBackwards(b, [&](CInkStroke* s) {
            InkTimeSigPayload candidate;
            if (s->symbol && s->symbol->type == InkSymbolTimeSignature && s->symbol->payload) {
                candidate = *static_cast<InkTimeSigPayload*>(s->symbol->payload);
            } else {
                const CInterpItem* item = bestInterpItem(s);
                // In the starting bar a signature merely read from ink counts only when a stroke
                // is given to measure against; in earlier bars it always counts.
                bool itemsCount = stroke || b != start;
                if (!item || item->kind != 15 || !itemsCount || !InkServices().timeSignatureOfItem ||
                    !InkServices().timeSignatureOfItem(s, &candidate))
                    return true;
            }
            InkRect box;
            getStrokeBounds(s, InkPoint{}, &box, false, false);
            // Only signatures left of the stroke apply to it. With signatures at 100 and 700 and a
            // stroke starting at 500, the one at 100 holds.
            if (b == start && stroke && box.left >= limit)
                return true;
            if (!found || box.left > bestLeft) {
                best = candidate;
                bestLeft = box.left;
            }
            found = true;
            // The rectangle is filled only from the starting bar, with the signature whose right
            // edge lies furthest left. It stays zero when the signature comes from an earlier bar.
            if (b == start && rectOut && (!rectSet || box.right < smallestRight)) {
                *rectOut = candidate.rect;
                smallestRight = box.right;
                rectSet = true;
            }
            return true;
        });
        if (found) {
            if (best.kind == 2) {
                *numerator = 2;
                *denominator = 2;
            } else if (best.kind == 1) {
                *numerator = 4;
                *denominator = 4;
            } else {
                *numerator = best.numerator;
                *denominator = best.denominator;
            }
            return;
        }
    }
}

void getKeySignatureAtBar(CInkBar** barRef, const CInkStroke* stroke, InkKeySigPayload* keyOut, bool thisBarOnly,
                          bool ownPartOnly, bool otherPartsOnly)
{
    *keyOut = InkKeySigPayload{};
    MutexGuard guard(HandScoreLock);
    CInkBar* start = barRef ? resolveBar(*barRef) : resolveBar(nullptr);
    int32_t part = partOfBar(start);
    if (part < 0)
        return;
    int32_t index = barIndexInPart(part, start);
    int32_t limit = 0;
    if (stroke) {
        InkRect r;
        getStrokeBounds(stroke, InkPoint{}, &r, false, false);
        limit = r.left;
    }
    // Goes back column by column and, within a column, through the parts in order; the first part
    // with a key signature decides. So a part without its own signature can take one from another
    // part, unless ownPartOnly is set.
    for (int32_t column = index; column >= 0; --column) {
        for (int32_t p = 0; p < inkPartCount(); ++p) {
            if (ownPartOnly && p != part)
                continue;
            if (otherPartsOnly && p == part)
                continue;
            CInkBar* b = barAtIndex(p, column);
            if (!b)
                continue;
            bool isStart = b == start;
            bool found = false;
            InkKeySigPayload best;
            forCommittedBackwards(b, [&](CInkStroke* s) {
                InkKeySigPayload candidate;
                if (s->symbol && s->symbol->type == InkSymbolKeySignature && s->symbol->payload) {
                    candidate = *static_cast<InkKeySigPayload*>(s->symbol->payload);
                } else {
                    const CInterpItem* item = bestInterpItem(s);
                    // An item read from ink in the starting bar counts only if a stroke is given
                    // or the question is about this bar alone. Placed symbols have no such
                    // condition.
                    bool itemsCount = !isStart || stroke || thisBarOnly;
                    if (!item || item->kind != 16 || !itemsCount || !InkServices().keySignatureOfItem ||
                        !InkServices().keySignatureOfItem(s, &candidate))
                        return true;
                }
                InkRect box;
                getStrokeBounds(s, InkPoint{}, &box, false, false);
                if (isStart && stroke && box.left >= limit)
                    return true;
                if (!found || candidate.rect.left > best.rect.left)
                    best = candidate;
                found = true;
                return true;
            });
            if (found) {
                *keyOut = best;
                // A key found in another part is converted to the pitch of the part that was asked
                // for.
                if (p != part && InkServices().transposeKey)
                    InkServices().transposeKey(keyOut, p, part);
                // A position in an earlier column means nothing in the starting bar, so the
                // rectangle is cleared and only the key is handed on.
                if (column != index)
                    keyOut->rect = InkRect{};
                return;
            }
        }
        if (thisBarOnly)
            return;
    }
}

void getClefAtBar(CInkBar** barRef, int32_t staff, const CInkStroke* stroke, uint8_t* clefKind, uint8_t* clefFlag,
                  InkRect* rectOut, int32_t xLimit)
{
    *clefKind = 1;
    *clefFlag = 0;
    if (rectOut)
        *rectOut = InkRect{};
    MutexGuard guard(HandScoreLock);
    CInkBar* start = barRef ? resolveBar(*barRef) : resolveBar(nullptr);
    int32_t limit = xLimit;
    if (stroke) {
        InkRect r;
        getStrokeBounds(stroke, InkPoint{}, &r, false, false);
        // The stroke's left edge replaces whatever xLimit was passed.
        limit = r.left;
    }
    for (CInkBar* b = start; b; b = b->prev) {
        bool found = false;
        InkClefPayload best;
        int32_t bestLeft = 0;
        forCommittedBackwards(b, [&](CInkStroke* s) {
            InkClefPayload candidate;
            bool fromItem = false;
            if (s->symbol && s->symbol->type == InkSymbolClef && s->symbol->payload) {
                candidate = *static_cast<InkClefPayload*>(s->symbol->payload);
            } else {
                const CInterpItem* item = bestInterpItem(s);
                if (!item || item->kind != 14 || !InkServices().clefOfItem || !InkServices().clefOfItem(s, &candidate))
                    return true;
                fromItem = true;
            }
            // Clefs on the other staff of a two-staff part are skipped, so each staff keeps its
            // own clef.
            if (staffOfStroke(start, s) != staff)
                return true;
            InkRect box;
            getStrokeBounds(s, InkPoint{}, &box, false, false);
            // PenLiftMarker as the limit means no limit. Placed clefs then count wherever they
            // stand in the starting bar, but clefs only read from ink there do not.
            if (limit == PenLiftMarker) {
                if (fromItem && b == start)
                    return true;
            } else if (b == start && box.left >= limit) {
                return true;
            }
            if (!found || box.left > bestLeft) {
                best = candidate;
                bestLeft = box.left;
            }
            found = true;
            return true;
        });
        if (found) {
            *clefKind = best.kind;
            *clefFlag = best.variant;
            if (rectOut)
                *rectOut = best.rect;
            return;
        }
    }
}

// Returns the first committed barline of the bar, while findBarlineSymbol walks from the end and
// returns the last. The two differ only where a bar holds several.
CInkStroke* findBarlineStroke(const CInkBar* bar)
{
    if (!bar || !bar->EndStroke)
        return nullptr;
    for (CInkStroke* s = bar->firstStroke; s; s = s->next) {
        if (isBarlineStroke(s))
            return s;
        if (s == bar->EndStroke)
            break;
    }
    return nullptr;
}

InkBarlinePayload* findBarlineSymbol(const CInkBar* bar)
{
    InkBarlinePayload* found = nullptr;
    forCommittedBackwards(bar, [&](CInkStroke* s) {
        if (!isBarlineStroke(s))
            return true;
        found = static_cast<InkBarlinePayload*>(s->symbol->payload);
        return false;
    });
    return found;
}

// ---- Maintenance ---------------------------------------------------------------------------------

bool isSmallStroke(const CInkStroke* stroke)
{
    if (!stroke || stroke->symbol)
        return false;
    InkRect r;
    getStrokeBounds(stroke, InkPoint{}, &r, false, false);
    // With a spacing of 30, a plain stroke of up to 15 by 15 is small, the limit included.
    double limit = 0.5 * currentStaffSpacing();
    return r.right - r.left <= limit && r.bottom - r.top <= limit;
}

namespace {

// Gaps between two boxes, each from the side that faces the other; negative when they overlap.
void boxGaps(const InkRect& a, const InkRect& b, int32_t* across, int32_t* down)
{
    // The midpoints decide which sides face each other. Boxes from 0 to 100 and 130 to 200 are 130
    // - 100 = 30 apart; if the second starts at 80, the result is -20.
    int32_t aMidY = (a.top + a.bottom) / 2, bMidY = (b.top + b.bottom) / 2;
    *down = bMidY > aMidY ? b.top - a.bottom : a.top - b.bottom;
    int32_t aMidX = (a.left + a.right) / 2, bMidX = (b.left + b.right) / 2;
    *across = bMidX > aMidX ? b.left - a.right : a.left - b.right;
}

} // namespace

int32_t nearestPlainStrokeGap(const CInkBar* bar, const CInkStroke* stroke, int32_t limit)
{
    if (!bar || !stroke)
        return -1;
    InkRect self;
    getStrokeBounds(stroke, InkPoint{}, &self, false, false);
    int32_t best = -1;
    forCommittedBackwards(bar, [&](CInkStroke* s) {
        if (s == stroke || s->symbol)
            return true;
        InkRect other;
        getStrokeBounds(s, InkPoint{}, &other, false, false);
        int32_t across, down;
        boxGaps(self, other, &across, &down);
        // The distance is the larger of the two gaps, with an overlap counted as 0: 30 across and
        // -10 down give 30.
        int32_t gap = std::max(std::max(across, 0), std::max(down, 0));
        if (best < 0 || gap < best)
            best = gap;
        // The search ends at the first stroke nearer than the limit, so a result below the limit
        // need not be the smallest gap. A negative limit searches them all.
        return !(limit >= 0 && gap < limit);
    });
    return best;
}

bool isStrayDot(const CInkBar* bar, const CInkStroke* stroke, bool requireSmall)
{
    if (!stroke || (stroke->flags & StrokeToolBits))
        return false;
    if (requireSmall && !isSmallStroke(stroke))
        return false;
    int32_t limit = static_cast<int32_t>(currentStaffSpacing() * 4);
    int32_t gap = nearestPlainStrokeGap(bar, stroke, limit);
    // A result of -1 means there is no other plain stroke, and then the stroke counts as stray.
    // With a spacing of 30, a neighbour less than 120 away saves it, so two dots close together
    // keep each other.
    return !(gap >= 0 && gap < limit);
}

void removeStrayDotsInColumn()
{
    MutexGuard guard(HandScoreLock);
    CInkBar* current = resolveBar(nullptr);
    if (!current)
        return;
    int32_t index = barIndexInPart(kCurrentPart, current);
    for (int32_t p = 0; p < inkPartCount(); ++p) {
        CInkBar* b = barAtIndex(p, index);
        if (!b)
            continue;
        CInkStroke* s = b->EndStroke;
        while (s) {
            CInkStroke* prev = s->prev;
            if (isStrayDot(b, s, true)) {
                CInkStroke* ref = s;
                removeStroke(b, &ref, false, false, true);
            }
            s = prev;
        }
    }
}

void removeStrayStrokes(CInkBar* bar)
{
    // A bar still waiting to be read is left alone: its strokes may lack items simply because
    // nobody has read them yet.
    if (!bar || (bar->barFlags & BarNeedsRecognition))
        return;
    MutexGuard guard(HandScoreLock);
    double spacing = currentStaffSpacing();
    int32_t acrossLimit = static_cast<int32_t>(spacing + 0.5), downLimit = static_cast<int32_t>(2 * spacing + 0.5);
    CInkStroke* s = bar->EndStroke;
    while (s) {
        CInkStroke* prev = s->prev;
        bool candidate = !s->symbol && !(s->flags & (StrokeTool28 | StrokeTool29 | StrokeTapSelectable)) &&
                         s->itemCount == 0;
        if (candidate) {
            InkRect self;
            getStrokeBounds(s, InkPoint{}, &self, false, false);
            bool near = false;
            forCommittedBackwards(bar, [&](CInkStroke* o) {
                if (o == s || o->itemCount == 0)
                    return true;
                InkRect other;
                getStrokeBounds(o, InkPoint{}, &other, false, false);
                int32_t across, down;
                boxGaps(self, other, &across, &down);
                // A stroke without items stays if it lies within one staff spacing across and two
                // down of a stroke that was read. Overlaps give negative gaps and so count as
                // near.
                near = across <= acrossLimit && down <= downLimit;
                return !near;
            });
            if (!near) {
                CInkStroke* ref = s;
                removeStroke(bar, &ref, false, false, true);
            }
        }
        s = prev;
    }
}

bool isStandaloneClefStroke(const CInkBar* bar, const CInkStroke* stroke)
{
    const CInterpItem* best = bestInterpItem(stroke);
    if (!best || best->kind != 14)
        return false;
    InkRect self;
    getStrokeBounds(stroke, InkPoint{}, &self, false, false);
    bool standalone = true;
    forCommittedBackwards(bar, [&](CInkStroke* s) {
        if (s == stroke || s->symbol)
            return true;
        InkRect other;
        getStrokeBounds(s, InkPoint{}, &other, false, false);
        const CInterpItem* item = bestInterpItem(s);
        // Another stroke takes the standing away if it begins further left, overlaps the clef in
        // height and was read as something other than a clef. Strokes with no reading do not
        // matter.
        if (other.left < self.left && other.top < self.bottom && other.bottom > self.top && item && item->kind != 14) {
            standalone = false;
            return false;
        }
        return true;
    });
    return standalone;
}

bool setPenWidth(int32_t width, bool applyToAll)
{
    CTrack* track = partAt(kCurrentPart);
    // The width is stored in one byte per stroke, which sets the upper bound of 255.
    if (width <= 0 || width > 255 || !track)
        return false;
    bool tool30 = selectedTool() == 30;
    (tool30 ? Tool30PenWidth : NormalPenWidth) = width;
    if (applyToAll) {
        MutexGuard guard(HandScoreLock);
        for (CInkBar* b = track->firstBar; b; b = b->next) {
            // Only strokes made with the same pen as the selected tool change, but every bar of
            // the part is marked for a new reading.
            for (CInkStroke* s = b->firstStroke; s; s = s->next)
                if (((s->flags & StrokeTool30) != 0) == tool30)
                    s->penWidth = static_cast<uint8_t>(width);
            markBarDirty(b);
        }
    }
    requestHandwritingRedraw(false);
    if (Services.transcribeAllBars)
        Services.transcribeAllBars(0);
    return true;
}

int32_t getPenWidth()
{
    return selectedTool() == 30 ? Tool30PenWidth : NormalPenWidth;
}

void setDefaultPenWidth()
{
    NormalPenWidth = 7;
}

void commitInkEdit(int32_t flag)
{
    // The widths are fitted first, so that the undo record, the saved view state and the redraw
    // all come after the final widths.
    fitBarWidth(nullptr, -1, true, true, false);
    if (Services.recordUndoEdit)
        Services.recordUndoEdit();
    if (Services.writeViewState)
        Services.writeViewState(true);
    requestHandwritingRedraw(false);
    // Tools 28 and 29 end their edits without a new transcription.
    int32_t tool = selectedTool();
    if (tool != 28 && tool != 29 && Services.transcribeAllBars)
        Services.transcribeAllBars(flag);
}

void setHeaderFlagOfClefs(int32_t part)
{
    CTrack* track = partAt(part);
    if (!track)
        return;
    MutexGuard guard(HandScoreLock);
    for (CInkBar* b = track->firstBar; b; b = b->next)
        for (CInkStroke* s = b->firstStroke; s; s = s->next)
            if (s->symbol && s->symbol->type == InkSymbolClef && s->symbol->payload) {
                auto* clef = static_cast<InkClefPayload*>(s->symbol->payload);
                // Clefs of other kinds keep the variant they have.
                if (clef->kind == 1 || clef->kind == 7)
                    clef->variant = 1;
            }
}

// The barline placement the bar-width code uses when the symbol layer installs none.
void placeBarlineAtBarEnd(CInkBar* bar, int32_t barlineWidth)
{
    auto place = Services.placeBarlineSymbol ? Services.placeBarlineSymbol : defaultPlaceBarline;
    place(bar, barlineWidth);
}
