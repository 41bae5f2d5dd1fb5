// Staff placement of interpretation items and the grouping of strokes for another recognition.
#include "handwriting/input/InkPlacement.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkItemQueries.h"
#include "handwriting/input/InterpPayloads.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

// Feeds the staff geometry calls, which take the number of staves as their second argument here. A
// missing bar counts as one staff, and a staffCount outside 1 to 2 is pulled into that range.
int32_t staffRowOfBar(const CInkBar* bar) { return std::clamp<int32_t>(bar ? int32_t(bar->staffCount) : 1, 1, 2); }

// A spacing multiple plus a half, truncated.
int32_t roundedSp(double sp, double factor) { return static_cast<int32_t>(sp * factor + 0.5); }

int32_t centreX(const InkRect& r) { return (r.left + r.right) / 2; }
int32_t centreY(const InkRect& r) { return (r.top + r.bottom) / 2; }
// The edges are inclusive: boxes that merely touch count as overlapping.
bool overlapsVertically(const InkRect& a, const InkRect& b) { return a.top <= b.bottom && b.top <= a.bottom; }

bool isHandSet(const CInkStroke* s) { return s->flags & StrokeSetByHand; }
bool isHeadKind(uint8_t k) { return k == 1 || k == 2 || k == 27 || k == 28; }

// One test for three conditions: an item is given, it is a stem, and it carries a payload. Callers
// may pass the result of a failed lookup straight in and check for null once.
StemPayload* stemOf(CInterpItem* item)
{
    return item && item->kind == ItemStem && item->payload ? static_cast<StemPayload*>(item->payload) : nullptr;
}

// Decides in which of the three passes of placeStrokesOnStaff an item is handled: stems and rests
// in 0, what hangs directly on a stem in 1, everything else in 2. Owners are thus dealt with
// before the items that look for them.
int32_t passOfKind(uint8_t kind)
{
    if (kind == ItemStem || isRestItemKind(kind))
        return 0;
    if (isNoteItemKind(kind) || kind == ItemBeam || kind == ItemFlag || kind == ItemArticulation || kind == ItemChordMark)
        return 1;
    return 2;
}

// Walks the items of the strokes that have no symbol, passing over empty slots. The callback
// returns true to go on; false is handed on to forEachBarStroke as the stop signal, so a search
// can end at its first hit.
template <class F> void forEachItem(CInkBar* bar, F f)
{
    forEachBarStroke(bar, [&](CInkStroke* s) {
        if (s->symbol)
            return true;
        for (uint8_t i = 0; i < s->itemCount; ++i)
            if (s->items[i] && !f(s, s->items[i]))
                return false;
        return true;
    });
}

// Id 0 means "no id" and finds nothing, so an unset parentId can be passed in. With several items
// of one id the first in stroke order is returned, and `owner` is written only when something was
// found.
CInterpItem* itemWithId(CInkBar* bar, int32_t id, CInkStroke** owner = nullptr)
{
    CInterpItem* found = nullptr;
    if (id)
        forEachItem(bar, [&](CInkStroke* s, CInterpItem* it) {
            if (it->id == id) {
                found = it;
                if (owner)
                    *owner = s;
            }
            return !found;
        });
    return found;
}

bool hasItemWithId(const CInkStroke* s)
{
    for (uint8_t i = 0; i < s->itemCount; ++i)
        if (s->items[i] && s->items[i]->id)
            return true;
    return false;
}

// Takes the recognition off every stroke holding an item whose parent is `id`, then does the same
// one level further down. `visited` holds the ids already handled, so an id is followed once even
// when links form a circle.
void releaseChildrenOnce(CInkBar* bar, int32_t id, std::set<int32_t>& visited)
{
    if (!id || !visited.insert(id).second)
        return;
    std::vector<int32_t> next;
    forEachItem(bar, [&](CInkStroke* s, CInterpItem* it) {
        if (isToolStroke(s) || it->parentId != id)
            return true;
        if (isHandSet(s))
            markForRecognition(s);
        else
            s->flags &= static_cast<uint16_t>(~(StrokeRecognised | StrokeRecogniseAgain));
        // The ids are collected here and followed after the walk, so that one walk over the bar is
        // finished before the next starts. An item that names itself as parent is left out.
        if (it->payload && it->id && it->id != it->parentId)
            next.push_back(it->id);
        return true;
    });
    for (int32_t child : next)
        releaseChildrenOnce(bar, child, visited);
}

// Cuts a link checkItemLinks does not accept. It returns true so that the calling walk goes on to
// the next item.
bool releasedByLinkCheck(CInkBar* bar, CInkStroke* s, CInterpItem* child)
{
    // This has to come before the ids are cleared: releaseStroke follows the items' ids to reach
    // their children and would miss those of an item whose id is already 0.
    if (!isHandSet(s))
        releaseStroke(bar, s);
    child->id = 0;
    child->parentId = 0;
    return true;
}

// Settles one item of a hand-set stroke. Modes 2 and 4 choose the staff and then link the item,
// mode 3 links it and leaves staff and head position to start from as they are, and mode 1 takes a
// beam or flag off the stems it crosses.
void placeItem(CInkBar* bar, CInkStroke* s, CInterpItem* item, int32_t mode)
{
    // Most kinds take part only with a payload; beams, flags and kind 18 take part only without
    // one in the second branch, while the number ranges of the first decide for items that have
    // one.
    const bool takesPart = item->payload ? ((item->kind >= 1 && item->kind <= 14) || item->kind == 18 ||
                                            isArcItemKind(item->kind) || isHeadKind(item->kind) ||
                                            (item->kind >= 51 && item->kind <= 58))
                                         : (item->kind == ItemBeam || item->kind == ItemFlag || item->kind == 18);
    if (!takesPart)
        return;
    const int32_t row = staffRowOfBar(bar);
    if (mode == 2 || mode == 4) {
        item->staff = 0;
        // In a bar of two staves the border runs halfway between the bottom of the upper staff and
        // the top of the lower one. With those at 200 and 300, an item centred at 250 or below it
        // on the page goes to staff 1, one centred at 249 stays on staff 0.
        if (bar->staffCount == 2 &&
            centreY(item->rect) >= (staffBottomY(0, row) + staffTopY(int32_t(bar->staffCount) - 1, row)) / 2)
            item->staff = 1;
    }
    if (mode == 2 || mode == 3 || mode == 4) {
        if (item->kind >= 6 && item->kind <= 9) {
            attachToParent(bar, item);
            markStrokeForRetypeset(bar, s);
        } else if (isHeadKind(item->kind)) {
            // In mode 3 the head keeps the position it has; otherwise the position is measured on
            // the staff set above, and this happens before attachToParent, which may take over the
            // staff of the stem it finds.
            if (mode != 3)
                headPositionFromGeometry(bar, item);
            attachToParent(bar, item);
            markStrokeForRetypeset(bar, s);
        } else if (item->kind == ItemBeam || item->kind == ItemFlag) {
            countBeamsOnStem(bar, s, item, true);
        }
    } else if (mode == 1 && (item->kind == ItemBeam || item->kind == ItemFlag)) {
        countBeamsOnStem(bar, s, item, false);
    }
}

// A third stroke whose body lies between the two strokes keeps them apart.
bool strokeBetween(CInkBar* bar, const CInkStroke* a, const CInkStroke* b)
{
    const InkRect ra = strokeBoundsOf(a), rb = strokeBoundsOf(b);
    const int32_t ay = centreY(ra), by = centreY(rb);
    bool between = false;
    forEachBarStroke(bar, [&](CInkStroke* t) {
        if (t == a || t == b || t->symbol || isToolStroke(t) || !t->itemCount)
            return true;
        const InkRect rt = strokeBoundsOf(t);
        // An eighth of the width is cut from each end, so a stroke that just grazes an end does
        // not separate the two. A stroke running from 100 to 180 is judged by the span 110 to 170.
        const int32_t ea = (ra.right - ra.left) / 8, eb = (rb.right - rb.left) / 8;
        const int32_t ty = centreY(rt);
        // The third stroke has to reach into the shortened span of both strokes, and its centre
        // has to lie strictly between their centres. Two strokes centred at the same height
        // therefore have nothing between them.
        between = rt.left < ra.right - ea && rt.left < rb.right - eb && rt.right > ra.left + ea &&
                  rt.right > rb.left + eb && ty > std::min(ay, by) && ty < std::max(ay, by);
        return !between;
    });
    return between;
}

// The kinds through which groupStroke pulls a neighbour's whole stem or rest group in; items of
// other kinds do not start this.
bool isGroupedKind(uint8_t k)
{
    return k == 1 || k == 2 || k == 3 || k == 6 || k == 8 || k == 9 || k == 10 || k == 27 || k == 28 ||
           (k >= 51 && k <= 58);
}

// Measures how much ink hangs on an item: each linked item adds the share of its stroke's ink it
// covers times a weight for its kind, and its own children are added in turn. Two items of kind 2
// that each cover their whole stroke give 2, which reaches the limit groupStroke tests for; one of
// them with a kind 5 gives 1.5 and does not.
double linkedCoverageOnce(CInkBar* bar, int32_t id, std::set<int32_t>& visited)
{
    if (!id || !visited.insert(id).second)
        return 0;
    double sum = 0;
    std::vector<int32_t> children;
    forEachItem(bar, [&](CInkStroke* s, CInterpItem* it) {
        if (!it->payload || it->parentId != id)
            return true;
        // A stroke without ink counts as 0 instead of dividing by zero.
        const double share = s->inkTotal ? double(it->coverage) / s->inkTotal : 0;
        // The first payload byte tells the type apart for kinds 7 and 8; reading it relies on the
        // payload test above.
        const uint8_t type = static_cast<const uint8_t*>(it->payload)[0];
        double w = 0;
        switch (it->kind) {
        case 1: case 2: case 3: case 6: case 10: case 11: case 27: case 28: w = 1; break;
        case 4: w = 2; break;
        case 5: case 9: case 18: case 22: w = 0.5; break;
        case 7: w = type == 4 || type == 32 ? 0.5 : 1; break;
        case 8: w = type == 5 ? 0.5 : 1; break;
        default: w = it->kind >= 51 && it->kind <= 58 ? 1 : 0; break;
        }
        sum += share * w;
        if (it->id)
            children.push_back(it->id);
        return true;
    });
    for (int32_t child : children)
        sum += linkedCoverageOnce(bar, child, visited);
    return sum;
}

void markOrRelease(CInkBar* bar, CInkStroke* n)
{
    if (isHandSet(n))
        markForRecognition(n);
    else
        releaseStroke(bar, n);
}

// Undoes a stem together with its beams and flags. With `mark` set the strokes are only marked for
// another recognition; otherwise they are released, except that a hand-set beam or flag is still
// just marked.
void releaseStemGroup(CInkBar* bar, int32_t stemId, bool mark)
{
    const double sp = barStaffSpacing(bar, 0);
    forEachBarStroke(bar, [&](CInkStroke* s) {
        // When marking, strokes already marked are passed over; when releasing they are taken as
        // well, since a release can go further than a mark.
        if (!(s->flags & StrokeRecognised) || s->symbol || !s->itemCount || (mark && (s->flags & StrokeRecogniseAgain)))
            return true;
        const InkRect bounds = strokeBoundsOf(s);
        for (uint8_t i = 0; i < s->itemCount; ++i) {
            const CInterpItem* it = s->items[i];
            // The item must look like a stem: at least 1.35 spacings high (27 at a spacing of 20),
            // or part of a stroke no wider than half a spacing. A short stem item inside a broad
            // stroke does not bring that stroke along.
            const bool stem = it->id == stemId && isStemItem(bar, s, it, false) &&
                              (it->rect.bottom - it->rect.top >= roundedSp(sp, 1.35) ||
                               bounds.right - bounds.left <= sp * 0.5);
            const bool tail = (it->kind == ItemBeam || it->kind == ItemFlag) && it->parentId == stemId;
            if (!stem && !tail)
                continue;
            if (mark || (tail && isHandSet(s)))
                markForRecognition(s);
            else
                releaseStroke(bar, s);
            // One matching item is enough; without this a stroke holding both the stem and its
            // flag would be handled twice.
            break;
        }
        return true;
    });
}

// The counterpart of releaseStemGroup for rests: the strokes of the rest itself and those of the
// chord marks and dots linked to it. Each stroke is marked when set by hand and released
// otherwise.
void releaseRestGroup(CInkBar* bar, int32_t restId)
{
    forEachBarStroke(bar, [&](CInkStroke* s) {
        if (!(s->flags & StrokeRecognised))
            return true;
        for (uint8_t i = 0; i < s->itemCount; ++i) {
            const CInterpItem* it = s->items[i];
            if ((it->id == restId && isRestItemKind(it->kind)) ||
                (it->parentId == restId && (it->kind == ItemChordMark || it->kind == ItemDot))) {
                markOrRelease(bar, s);
                break;
            }
        }
        return true;
    });
}

// The strokes that can still be marked. Loops that filter on this do not come back to a stroke
// once it has been marked, which is what lets the spreading of marks come to rest.
bool recognisedUnmarked(const CInkStroke* s)
{
    return (s->flags & StrokeRecognised) && !(s->flags & StrokeRecogniseAgain) && !s->symbol;
}

// Strokes holding an item of the same id and kind lying within the item's box widened by half a spacing.
bool markMatchingItems(CInkBar* bar, const CInterpItem* item)
{
    // With a spacing of 20 the other item's box may stick out by up to 10 on each side. The box
    // must lie wholly inside the widened one, not just touch it.
    const int32_t m = int32_t(barStaffSpacing(bar, item->staff) * 0.5);
    bool marked = false;
    forEachBarStroke(bar, [&](CInkStroke* s) {
        if (!recognisedUnmarked(s))
            return true;
        for (uint8_t i = 0; i < s->itemCount; ++i) {
            const CInterpItem* it = s->items[i];
            if (it != item && it->id == item->id && it->kind == item->kind && it->rect.left >= item->rect.left - m &&
                it->rect.right <= item->rect.right + m && it->rect.top >= item->rect.top - m &&
                it->rect.bottom <= item->rect.bottom + m) {
                // The call stands before `|| marked` on purpose: the other way round, the short
                // circuit would stop marking strokes after the first success. The same order is
                // used throughout this code.
                marked = markForRecognition(s) || marked;
                break;
            }
        }
        return true;
    });
    return marked;
}

// Marks the heads of a stem that lie at the height of `bounds`, together with the strokes sharing
// such a head and its accidentals and dots. The heads are gathered first and marked afterwards, so
// marking does not influence which heads are found.
void markHeadsOfStem(CInkBar* bar, int32_t stemId, const InkRect& bounds)
{
    std::vector<std::pair<CInkStroke*, CInterpItem*>> heads;
    forEachBarStroke(bar, [&](CInkStroke* s) {
        if (!recognisedUnmarked(s))
            return true;
        for (uint8_t i = 0; i < s->itemCount; ++i) {
            CInterpItem* it = s->items[i];
            if (isNoteItemKind(it->kind) && it->payload && it->parentId == stemId) {
                if (it->rect.top <= bounds.bottom && bounds.top <= it->rect.bottom)
                    heads.emplace_back(s, it);
                // The search ends at the stroke's first head on this stem, whether or not that
                // head was within the bounds.
                break;
            }
        }
        return true;
    });
    for (auto& head : heads) {
        CInterpItem* note = head.second;
        markForRecognition(head.first);
        markMatchingItems(bar, note);
        forEachItem(bar, [&](CInkStroke* t, CInterpItem* it) {
            if ((t->flags & StrokeRecognised) && !(t->flags & StrokeRecogniseAgain) && it->parentId == note->id &&
                (it->kind == ItemAccidental || it->kind == ItemDot))
                markForRecognition(t);
            return true;
        });
    }
}

// Marks what meets the stem at the end opposite its tip: its heads if there are any, else strokes
// lying close to that end. Returns true when some stroke was newly marked, so that callers know
// whether another round is needed.
bool markStemEndNeighbours(CInkBar* bar, int32_t stemId)
{
    CInkStroke* stemStroke = nullptr;
    CInterpItem* stem = findItemById(bar, stemId, true, false, &stemStroke);
    const StemPayload* p = stemOf(stem);
    // A stem that is not found, has no payload or has a value above 6 has no end to look at. The
    // value 7, given to open heads by copyStemValueToOpenHeads, falls under this.
    if (!p || p->bytes[0] > 6)
        return false;
    const bool up = p->bytes[1] != 0;
    bool marked = false;
    CInterpItem* end = nullptr;
    forEachItem(bar, [&](CInkStroke* s, CInterpItem* it) {
        if (!isNoteItemKind(it->kind) || it->parentId != stemId)
            return true;
        marked = markForRecognition(s) || marked;
        // The note at the stem's end: the lowest under an up stem, the highest over a down one.
        if (!end || (up ? it->rect.bottom > end->rect.bottom : it->rect.top < end->rect.top))
            end = it;
        return true;
    });
    // With heads present their strokes are marked already, and only strokes sharing the outermost
    // head are added. The search by distance below is for a stem without heads.
    if (end)
        return markMatchingItems(bar, end) || marked;
    const double sp = barStaffSpacing(bar, stem->staff);
    const int32_t reach = int32_t(sp / 3);
    const InkRect& r = p->rect;
    forEachBarStroke(bar, [&](CInkStroke* s) {
        if (s == stemStroke || !(s->flags & StrokeRecognised) || (s->flags & StrokeRecogniseAgain))
            return true;
        const InkRect b = strokeBoundsOf(s);
        const bool across = b.right >= r.left - reach && b.left <= r.right + reach;
        // An up stem is compared at its bottom, a down stem at its top. At a spacing of 20 the
        // reach is 6, so under an up stem ending at 300 a stroke counts when its top edge lies
        // from 294 to 306.
        const bool atEnd = up ? std::abs(b.top - r.bottom) <= reach : std::abs(b.bottom - r.top) <= reach;
        if (across && atEnd)
            marked = markForRecognition(s) || marked;
        return true;
    });
    return marked;
}

// A pasted whole note: its open heads get a stem item of their own with the whole note's value.
void copyStemValueToOpenHeads(CInkBar* bar)
{
    forEachBarStroke(bar, [&](CInkStroke* s) {
        if (!(s->flags & StrokeSelected) || s->symbol)
            return true;
        for (uint8_t i = 0; i < s->itemCount; ++i) {
            const CInterpItem* stem = s->items[i];
            if (stem->kind != ItemStem || !stem->payload)
                continue;
            forEachBarStroke(bar, [&](CInkStroke* t) {
                if (t == s)
                    return true;
                // A stroke gets the copy only if it holds an open head linked to this stem, has no
                // stem item of its own yet, and has a free item slot. The second condition also
                // keeps a head stroke from getting one twice.
                bool holdsHead = false, hasStem = false;
                for (uint8_t j = 0; j < t->itemCount; ++j) {
                    holdsHead = holdsHead || (t->items[j]->kind == ItemHeadOpen && t->items[j]->payload &&
                                              t->items[j]->parentId == stem->id);
                    hasStem = hasStem || t->items[j]->kind == ItemStem;
                }
                if (!holdsHead || hasStem || t->itemCount >= kMaxStrokeItems)
                    return true;
                CInterpItem* copy = newInterpItem();
                *copy = *stem;
                // The assignment above copied the payload pointer too. It has to be cleared before
                // ensureItemPayload, or both items would refer to one payload and the change of
                // value below would reach the original stem.
                copy->payload = nullptr;
                copy->payloadSize = 0;
                // The copy covers none of this stroke's ink, so it must not take over the coverage
                // measured on the other stroke. It does keep the stem's id, so the head's parentId
                // fits it.
                copy->coverage = 0;
                if (auto* p = static_cast<StemPayload*>(ensureItemPayload(copy))) {
                    *p = *static_cast<const StemPayload*>(stem->payload);
                    // Values from 7 up are refused by isStemItem unless any stem is asked for, so
                    // the copy gives the head its value without being treated as a drawn stem.
                    p->bytes[0] = 7;
                }
                appendStrokeItem(t, copy);
                return true;
            });
        }
        return true;
    });
}

// Finds the recognised strokes near `s` that may have to be read again together with it, and marks
// or releases them with the stem or rest group they belong to. Called once per pass; `a` and `h`
// are the reach across and up or down, `c` the margin around items. Work that concerns a neighbour
// as a whole is done in pass 0 alone.
void groupStroke(CInkBar* bar, CInkStroke* s, int32_t pass, int32_t mode, int32_t a, int32_t h, int32_t c)
{
    // In modes 1 and 7 the stroke itself is to be recognised anew as well. This is done once, in
    // the first pass, before its neighbours are looked at.
    if (pass == 0 && (mode == 1 || mode == 7)) {
        if (strokeHasStem(bar, s))
            markForRecognition(s);
        else
            releaseStroke(bar, s);
    }
    const InkRect sb = strokeBoundsOf(s);
    forEachBarStroke(bar, [&](CInkStroke* n) {
        if (n == s || n->symbol || !(n->flags & StrokeRecognised) || isToolStroke(n))
            return true;
        if (strokeBetween(bar, s, n))
            return true;
        const RectGaps g = rectGaps(sb, strokeBoundsOf(n));
        // The gaps are negative where the boxes overlap, so overlapping neighbours pass this test
        // as well as near ones.
        if (!(g.dx < a && g.dy < h))
            return true;
        std::vector<InkPoint> rest;
        if (pass == 0) {
            // A working copy of the neighbour's points. Those explained by its items are struck
            // out below, and what remains is ink that no item accounts for.
            rest.assign(n->points, n->points + n->pointCount);
            // A neighbour not set by hand whose items have no ids has no links that need
            // following, so it is released at once. Its items stay in place and are still looked
            // at below.
            if (!isHandSet(n) && !hasItemWithId(n))
                releaseStroke(bar, n);
        }
        for (uint8_t i = 0; i < n->itemCount; ++i) {
            CInterpItem* it = n->items[i];
            // Done for items of every kind, before the pass filter, because the leftover ink is
            // judged in pass 0 only. The box is widened by `c`, and pen lifts stay in the list as
            // they are no real points.
            if (pass == 0)
                std::erase_if(rest, [&](const InkPoint& p) {
                    return p.x != PenLiftMarker && p.x >= it->rect.left - c && p.x < it->rect.right + c &&
                           p.y >= it->rect.top - c && p.y < it->rect.bottom + c;
                });
            if (passOfKind(it->kind) != pass)
                continue;
            const RectGaps t = itemNearThresholds(bar, it->kind);
            const RectGaps d = rectGaps(sb, it->rect);
            const uint8_t k = it->kind;
            // Both gaps negative means the new stroke runs over the item's own box. For these
            // kinds that is reason enough to have the neighbour read again, apart from the group
            // handling below.
            if (d.dx < 0 && d.dy < 0 && (isHeadKind(k) || (k >= 6 && k <= 10) || (k >= 51 && k <= 58)))
                markOrRelease(bar, n);
            if (!(d.dx < t.dx && d.dy < t.dy && isGroupedKind(k)))
                continue;
            // The owner is the stem or rest at the root of the item's group. A stem or rest is its
            // own owner, a head, articulation or chord mark names it as parent, and other items go
            // through their parent: an accidental leads to its head and from there to the stem, a
            // dot on a rest to the rest.
            int32_t owner = 0;
            const bool isStem = isStemItem(bar, n, it, false);
            if (isStem || isRestItemKind(k))
                owner = it->id;
            else if (isNoteItemKind(k) || k == ItemArticulation || k == ItemChordMark)
                owner = it->parentId;
            else if (const CInterpItem* parent = itemWithId(bar, it->parentId))
                owner = isRestItemKind(parent->kind) ? parent->id : parent->parentId;
            const CInterpItem* x = itemWithId(bar, owner);
            // No owner exists, either because the chain of links is broken or because no parent
            // was set. There is no group to follow then, and only this neighbour is dealt with.
            if (!x) {
                markOrRelease(bar, n);
                continue;
            }
            if (isRestItemKind(x->kind)) {
                releaseRestGroup(bar, owner);
            } else if (x->kind == ItemStem) {
                std::set<int32_t> visited;
                // Decides between marking a group and taking it apart. It is kept when the
                // neighbour was set by hand, where a stem must also be tap-selectable, or when at
                // least 2 units of ink hang on the owner; a group that well supported is
                // recognised again with its links intact.
                const bool keep = ((!isStem || (n->flags & StrokeTapSelectable)) && isHandSet(n)) ||
                                  linkedCoverageOnce(bar, owner, visited) >= 2;
                if (keep) {
                    releaseStemGroup(bar, owner, true);
                    markHeadsOfStem(bar, owner, sb);
                    markStemEndNeighbours(bar, owner);
                } else {
                    releaseStemGroup(bar, owner, false);
                    // Releasing the stem's own strokes does not reach all its heads and their
                    // accidentals and dots; these are found through their parent links.
                    releaseChildren(bar, owner);
                }
            }
        }
        // Even if none of its items was near, a neighbour may have unexplained ink close to the
        // new stroke. One such point within the reach is enough, hence the break after the first.
        if (pass == 0 && (n->flags & StrokeRecognised))
            for (const InkPoint& p : rest)
                if (p.x != PenLiftMarker && p.x >= sb.left - a && p.x < sb.right + a && p.y >= sb.top - h &&
                    p.y < sb.bottom + h) {
                    // A hand-set stroke holding a stem goes through releaseStroke, which also
                    // takes the hand-set flag off; markOrRelease would leave that flag.
                    if (isHandSet(n) && strokeHasStem(bar, n))
                        releaseStroke(bar, n);
                    else
                        markOrRelease(bar, n);
                    break;
                }
        return true;
    });
}

bool holdsKind(const CInkStroke* s, uint8_t kind, bool withPayload)
{
    for (uint8_t i = 0; i < s->itemCount; ++i)
        if (s->items[i]->kind == kind && (!withPayload || s->items[i]->payload))
            return true;
    return false;
}

bool holdsHeadWithPayload(const CInkStroke* s)
{
    for (uint8_t i = 0; i < s->itemCount; ++i)
        if (isNoteItemKind(s->items[i]->kind) && s->items[i]->payload)
            return true;
    return false;
}

// Two shape strokes' first items belong together: parent and child (a child that is not a stem or
// beam), one parent, one id, or a stem and a beam.
bool firstItemsRelated(const CInterpItem* a, const CInterpItem* b)
{
    auto childOf = [](const CInterpItem* child, const CInterpItem* parent) {
        return child->parentId && child->parentId == parent->id && child->kind != ItemStem && child->kind != ItemBeam;
    };
    return childOf(a, b) || childOf(b, a) || (a->parentId && a->parentId == b->parentId) || (a->id && a->id == b->id) ||
           (a->kind == ItemStem && b->kind == ItemBeam) || (a->kind == ItemBeam && b->kind == ItemStem);
}

// Marks spread from each stroke due for recognition to the recognised strokes linked to it or
// lying around it, until a pass marks nothing.
void spreadRecognitionMarks(CInkBar* bar)
{
    const double sp = barStaffSpacing(bar, 0);
    const int32_t row = staffRowOfBar(bar);
    // Each pass marks at least one more stroke, so there are no more passes than strokes.
    int32_t strokes = 0;
    forEachBarStroke(bar, [&](CInkStroke*) {
        ++strokes;
        return true;
    });
    for (int32_t round = 0; round <= strokes; ++round) {
        bool changed = false;
        // Strokes are marked while the walk is running, so a mark set on a stroke later in the bar
        // already spreads within the same round. Marks on earlier strokes wait for the next round.
        forEachBarStroke(bar, [&](CInkStroke* s) {
            // A source of marks is any ordinary stroke that is unrecognised or marked for another
            // recognition. The strokes it reaches become sources in their turn.
            const bool due = !isToolStroke(s) && !s->symbol &&
                             !((s->flags & StrokeRecognised) && !(s->flags & StrokeRecogniseAgain));
            if (!due)
                return true;
            const InkRect sb = strokeBoundsOf(s);
            // Strokes wider than one and a half spacings are treated like beams even before they
            // have items, because a beam just drawn may join stems that are already recognised.
            const bool beamLike = sb.right - sb.left > 1.5 * sp || holdsKind(s, ItemBeam, false);
            if (s->itemCount || beamLike) {
                for (uint8_t i = 0; i < s->itemCount; ++i) {
                    const CInterpItem* it = s->items[i];
                    if (it->parentId)
                        changed = markLinkedGroup(bar, it->parentId) || changed;
                    if (isStemItem(bar, s, it, false))
                        changed = markStemEndNeighbours(bar, it->id) || changed;
                    const int32_t top = staffTopY(it->staff, row), bottom = staffBottomY(it->staff, row);
                    // For a stroke wholly outside the staff, what lies between it and the staff
                    // depends on it. With the staff top at 200 and the stroke ending at 150, a
                    // stroke from 160 to 165 in the same columns reaches lower than 150 and starts
                    // above 200, so it is marked.
                    const bool above = sb.bottom < top, below = sb.top > bottom;
                    if (above || below)
                        forEachBarStroke(bar, [&](CInkStroke* t) {
                            if (t == s || !recognisedUnmarked(t))
                                return true;
                            const InkRect tb = strokeBoundsOf(t);
                            if (tb.right < sb.left || tb.left > sb.right)
                                return true;
                            const bool reaches = above ? tb.bottom > sb.bottom && tb.top < top
                                                       : tb.top < sb.top && tb.bottom > bottom;
                            if (reaches)
                                changed = markForRecognition(t) || changed;
                            return true;
                        });
                }
                // Stems whose tips the stroke's ends touch.
                InkPoint ends[2];
                strokeExtremePoints(s, &ends[0], &ends[1]);
                for (const InkPoint& e : ends)
                    forEachItem(bar, [&](CInkStroke* t, CInterpItem* it) {
                        if (!isStemItem(bar, t, it, false))
                            return true;
                        // A stem spread over several strokes may have its payload on one of them
                        // only; for an item without one, the item of the same id is looked up.
                        const StemPayload* p = stemOf(it->payload ? it : findItemById(bar, it->id, true, false, nullptr));
                        if (!p)
                            return true;
                        const int32_t cx = (p->rect.left + p->rect.right) / 2;
                        // The tip is the end away from the heads: the top of an up stem, the
                        // bottom of a down stem. It has to lie within one spacing of the stroke's
                        // end in both directions.
                        const int32_t tip = p->bytes[1] ? p->rect.top : p->rect.bottom;
                        if (cx > e.x - sp && cx <= e.x + sp && tip >= e.y - sp && tip <= e.y + sp) {
                            if (recognisedUnmarked(t))
                                changed = markForRecognition(t) || changed;
                            changed = markStemEndNeighbours(bar, it->id) || changed;
                        }
                        return true;
                    });
            }
            // The last way of spreading is plain nearness: half a spacing to the sides and a full
            // one up and down, here counted from the stroke's box.
            InkRect zone = sb;
            zone.left -= int32_t(sp * 0.5), zone.right += int32_t(sp * 0.5);
            zone.top -= int32_t(sp), zone.bottom += int32_t(sp);
            forEachBarStroke(bar, [&](CInkStroke* n) {
                if (n == s || !recognisedUnmarked(n))
                    return true;
                const InkRect nb = strokeBoundsOf(n);
                if (nb.right < zone.left || nb.left > zone.right || nb.bottom < zone.top || nb.top > zone.bottom)
                    return true;
                // Two tap-selectable strokes do not affect each other merely by being close. Their
                // first items must be related or, if one of them has no items, a beam-like stroke
                // must meet one that starts with a stem.
                if ((s->flags & StrokeTapSelectable) && (n->flags & StrokeTapSelectable)) {
                    const bool related = s->itemCount && n->itemCount ? firstItemsRelated(s->items[0], n->items[0])
                                                                      : beamLike && n->itemCount && n->items[0]->kind == ItemStem;
                    if (!related)
                        return true;
                }
                // A recognised stem does not drag the heads beside it along. The exception is a
                // beam-like stroke next to a stroke that holds a stem as well as its head.
                if (holdsKind(s, ItemStem, true) && holdsHeadWithPayload(n) && !(beamLike && holdsKind(n, ItemStem, false)))
                    return true;
                // A stroke without items has nothing to keep; with the hand-set flag gone too,
                // releaseStroke leaves it simply unrecognised.
                if (!n->itemCount) {
                    n->flags &= static_cast<uint16_t>(~StrokeSetByHand);
                    releaseStroke(bar, n);
                } else {
                    markForRecognition(n);
                }
                changed = true;
                return true;
            });
            return true;
        });
        if (!changed)
            return;
    }
}

// Climbs the links: marks the strokes holding the item `id`, then does the same for the parents of
// those items. From an accidental's parent it thus goes from the head on to the stem. Strokes
// already marked are passed over, so their parents are not followed from here.
bool markLinkedGroupOnce(CInkBar* bar, int32_t id, std::set<int32_t>& visited)
{
    if (!id || !visited.insert(id).second)
        return false;
    bool marked = false;
    std::vector<int32_t> parents;
    forEachBarStroke(bar, [&](CInkStroke* s) {
        if (!(s->flags & StrokeRecognised) || (s->flags & StrokeRecogniseAgain) || s->symbol)
            return true;
        for (uint8_t i = 0; i < s->itemCount; ++i) {
            CInterpItem* it = s->items[i];
            if (it->id != id)
                continue;
            marked = markForRecognition(s) || marked;
            if (isStemItem(bar, s, it, false))
                marked = markStemEndNeighbours(bar, id) || marked;
            if (it->parentId)
                parents.push_back(it->parentId);
        }
        return true;
    });
    for (int32_t p : parents)
        marked = markLinkedGroupOnce(bar, p, visited) || marked;
    return marked;
}

} // namespace

// Works for a null bar too, which is measured as a bar of one staff.
double barStaffSpacing(const CInkBar* bar, int32_t staff) { return staffLineSpacing(staff, staffRowOfBar(bar)); }

// The distance between the facing edges, with the centres deciding which box comes first. Boxes
// from 0 to 10 and 15 to 25 give 5; boxes from 0 to 20 and 10 to 30 give -10, the depth of their
// overlap. Callers therefore read a negative gap as overlapping.
RectGaps rectGaps(const InkRect& a, const InkRect& b)
{
    RectGaps g;
    g.dx = centreX(a) < centreX(b) ? b.left - a.right : a.left - b.right;
    g.dy = centreY(a) < centreY(b) ? b.top - a.bottom : a.top - b.bottom;
    return g;
}

// How near a stroke must come to an item to affect it. At a spacing of 20 the reach to the side is
// 40 for all kinds; up and down it is 20 for rests, 10 for heads and kinds 6 and 9, 80 for kinds 7
// and 8, and 30 for the rest.
RectGaps itemNearThresholds(CInkBar* bar, uint8_t kind)
{
    const double sp = barStaffSpacing(bar, 0);
    RectGaps t;
    t.dx = roundedSp(sp, 2);
    if (isRestItemKind(kind))
        t.dy = roundedSp(sp, 1);
    else if (kind == 1 || kind == 2 || kind == 6 || kind == 9 || kind == 27 || kind == 28)
        t.dy = roundedSp(sp, 0.5);
    else if (kind == 7 || kind == 8)
        t.dy = roundedSp(sp, 4);
    else
        t.dy = roundedSp(sp, 1.5);
    return t;
}

bool strokeHasIdentifiedNote(const CInkStroke* stroke)
{
    for (uint8_t i = 0; i < stroke->itemCount; ++i)
        if (stroke->items[i] && stroke->items[i]->id && isNoteItemKind(stroke->items[i]->kind))
            return true;
    return false;
}

// More than a test of the kind: a stem must be at least 1.35 spacings high (27 at a spacing of 20)
// or share its stroke with a note that has an id, and its value must be below 7 when it has a
// payload. `anyStem` lifts both conditions and leaves the kind alone to decide.
bool isStemItem(CInkBar* bar, const CInkStroke* stroke, const CInterpItem* item, bool anyStem)
{
    if (item->kind != ItemStem)
        return false;
    const double sp = barStaffSpacing(bar, item->staff);
    const bool tall = anyStem || item->rect.bottom - item->rect.top >= sp * 1.35 || strokeHasIdentifiedNote(stroke);
    const bool value = !item->payload || static_cast<const StemPayload*>(item->payload)->bytes[0] < 7 || anyStem;
    return tall && value;
}

bool strokeHasStem(CInkBar* bar, const CInkStroke* stroke)
{
    for (uint8_t i = 0; i < stroke->itemCount; ++i)
        if (stroke->items[i] && isStemItem(bar, stroke, stroke->items[i], false))
            return true;
    return false;
}

// Counts strokes, not items: one stroke holding the id twice does not make it shared. The walk
// stops at the second stroke, as the exact number is not needed.
bool isIdShared(CInkBar* bar, int32_t id)
{
    int32_t strokes = 0;
    forEachBarStroke(bar, [&](CInkStroke* s) {
        if (s->symbol || isToolStroke(s))
            return true;
        for (uint8_t i = 0; i < s->itemCount; ++i)
            if (s->items[i] && s->items[i]->id == id) {
                ++strokes;
                break;
            }
        return strokes < 2;
    });
    return strokes >= 2;
}

// The least size by kind, in spacings of the item's staff. At a spacing of 20, heads and flags
// need a width of 4, beams a width of 15 and stems a height of 27; a stem drawn in one stroke with
// an identified note may be shorter. Other kinds pass at any size.
bool isItemLargeEnough(CInkBar* bar, const CInkStroke* stroke, const CInterpItem* item)
{
    const double sp = barStaffSpacing(bar, item->staff);
    const int32_t w = item->rect.right - item->rect.left, h = item->rect.bottom - item->rect.top;
    if (isHeadKind(item->kind) || item->kind == ItemFlag)
        return w >= sp * 0.2;
    if (item->kind == ItemStem)
        return h >= sp * 1.35 || strokeHasIdentifiedNote(stroke);
    if (item->kind == ItemBeam)
        return w >= sp * 0.75;
    return true;
}

void pruneUndersizedItems(CInkBar* bar)
{
    forEachBarStroke(bar, [&](CInkStroke* s) {
        if (s->flags & StrokeTapSelectable || s->symbol)
            return true;
        // Runs from the last item down so that removing one does not shift those still to be
        // checked.
        for (int32_t i = s->itemCount - 1; i >= 0; --i) {
            const CInterpItem* it = s->items[i];
            // An undersized item goes when nothing can refer to it or when another stroke holds
            // the same id. Sharing is tested afresh each time, so the last stroke with an id keeps
            // its item and links to that id do not lose their target.
            if ((!it->id || isIdShared(bar, it->id)) && !isItemLargeEnough(bar, s, it))
                removeStrokeItem(s, i);
        }
        return true;
    });
}

// Makes the parent links of the bar consistent. Given an item, it checks the children of that
// item; given null, it does so for each item with an id and then clears the links that lead
// nowhere.
void checkItemLinks(CInkBar* bar, CInterpItem* item)
{
    // A stem in a tap-selectable stroke stands at the top of its group, so a parent left on it is
    // dropped before the links are checked.
    forEachItem(bar, [](CInkStroke* s, CInterpItem* it) {
        if ((s->flags & StrokeTapSelectable) && it->kind == ItemStem)
            it->parentId = 0;
        return true;
    });
    if (!item) {
        // The items are gathered before any check because the checks clear ids as they go. An item
        // that lost its id in the meantime returns early from its own check.
        std::vector<CInterpItem*> withIds;
        forEachItem(bar, [&](CInkStroke*, CInterpItem* it) {
            if (it->id)
                withIds.push_back(it);
            return true;
        });
        for (CInterpItem* it : withIds)
            checkItemLinks(bar, it);
        forEachItem(bar, [&](CInkStroke* s, CInterpItem* it) {
            // A parent id that no item carries is cleared. Kinds 2 and 3 are left alone here and
            // keep theirs.
            if (!it->parentId || it->kind == 2 || it->kind == 3 || itemWithId(bar, it->parentId))
                return true;
            // A hand-set item loses the dead link but keeps its id, so its own children stay
            // attached. Any other is released first, while its id can still lead to its children,
            // and then loses the id as well.
            if (!isHandSet(s)) {
                releaseStroke(bar, s);
                it->id = 0;
            }
            it->parentId = 0;
            return true;
        });
        return;
    }
    if (!item->id)
        return;
    forEachItem(bar, [&](CInkStroke* s, CInterpItem* child) {
        if (child == item || child->parentId != item->id)
            return true;
        // The links that may stay: accidentals and dots on heads; notes, flags, articulations and
        // chord marks on stems; chord marks and dots on rests. Whatever falls through to the end
        // is cut off.
        const uint8_t k = child->kind;
        if (isHeadKind(item->kind) && (k == ItemAccidental || k == ItemDot))
            return true;
        if (item->kind == ItemStem && (isNoteItemKind(k) || k == ItemFlag || k == ItemArticulation || k == ItemChordMark))
            return true;
        if (isRestItemKind(item->kind) && (k == ItemChordMark || k == ItemDot))
            return true;
        // A stem linked to a beam just loses the link. It keeps its id, on which its heads depend,
        // and its stroke is not released.
        if (item->kind == ItemBeam && isStemItem(bar, s, child, false)) {
            child->parentId = 0;
            return true;
        }
        return releasedByLinkCheck(bar, s, child);
    });
}

// Asks for another recognition and reports whether the flags changed, which the spreading loops
// use to notice that they are done. A stroke with an identified item keeps its recognised state
// and gets the additional mark; symbol and tool strokes are left as they are.
bool markForRecognition(CInkStroke* stroke)
{
    if (stroke->symbol || isToolStroke(stroke))
        return false;
    // Without any id there are no links worth keeping, so the stroke goes back to plain
    // unrecognised ink, including the loss of its hand-set flag.
    if (!hasItemWithId(stroke)) {
        const uint16_t bits = StrokeRecognised | StrokeRecogniseAgain | StrokeSetByHand;
        const bool had = stroke->flags & bits;
        stroke->flags &= static_cast<uint16_t>(~bits);
        return had;
    }
    const bool had = stroke->flags & StrokeRecogniseAgain;
    stroke->flags |= StrokeRecogniseAgain;
    return !had;
}

// Gives up a stroke's recognition as far as its content allows. The items themselves stay on the
// stroke; only flags change.
void releaseStroke(CInkBar* bar, CInkStroke* stroke)
{
    if (stroke->symbol || isToolStroke(stroke))
        return;
    // A stroke with a stem stays recognised and is marked instead, since other strokes hang on the
    // stem's id. It is no longer treated as set by hand afterwards.
    if (strokeHasStem(bar, stroke)) {
        stroke->flags &= static_cast<uint16_t>(~StrokeSetByHand);
        if (stroke->flags & StrokeRecognised)
            stroke->flags |= StrokeRecogniseAgain;
    } else if (isHandSet(stroke)) {
        markForRecognition(stroke);
    } else {
        // Neither a stem nor set by hand: the stroke becomes unrecognised, and what was linked to
        // its items can no longer stand either. releaseChildren does not call back into this
        // function, so the two cannot recurse endlessly.
        stroke->flags &= static_cast<uint16_t>(~(StrokeRecognised | StrokeRecogniseAgain));
        for (uint8_t i = 0; i < stroke->itemCount; ++i)
            if (stroke->items[i]->payload && stroke->items[i]->id)
                releaseChildren(bar, stroke->items[i]->id);
    }
}

void releaseChildren(CInkBar* bar, int32_t id)
{
    // Links read from a file may run in a circle.
    std::set<int32_t> visited;
    releaseChildrenOnce(bar, id, visited);
}

bool markLinkedGroup(CInkBar* bar, int32_t id)
{
    std::set<int32_t> visited;
    return markLinkedGroupOnce(bar, id, visited);
}

// Links an item to the nearest item that can carry it, by rules for each kind, and takes over that
// item's staff. If nothing suits, the parent stays 0 and the staff is unchanged.
void attachToParent(CInkBar* bar, CInterpItem* item)
{
    // The old parent is remembered before the link is cleared, because it gets preference further
    // down.
    const int32_t previous = item->parentId;
    item->parentId = 0;
    const double sp = barStaffSpacing(bar, item->staff);
    const InkRect& r = item->rect;
    bool chosen = false;
    int64_t best = 0;
    forEachItem(bar, [&](CInkStroke* qs, CInterpItem* q) {
        if (q == item || !q->payload)
            return true;
        const InkRect& qr = q->rect;
        double w = 1;
        bool suits = false;
        switch (item->kind) {
        case 1: case 2: case 27: case 28: {
            // Height counts half for a head, as it may sit anywhere along its stem. A stem 10 to
            // the side and 40 up or down is at 10² + 20² = 500, so it beats one 30 to the side at
            // the same height, which is at 900.
            w = 0.5;
            suits = isStemItem(bar, qs, q, true) && r.left <= qr.right + 1.5 * sp && qr.left - 1.5 * sp <= r.right;
            // A stem that already carries a note item of another kind does not suit, so different
            // kinds of head do not end up on one stem.
            if (suits)
                forEachItem(bar, [&](CInkStroke*, CInterpItem* other) {
                    if (other != item && isNoteItemKind(other->kind) && other->kind != item->kind && other->parentId == q->id)
                        suits = false;
                    return suits;
                });
            break;
        }
        case 6:
            // The head must not begin left of the item, may begin at most two spacings after its
            // right edge, and has to be within one spacing of it in height.
            suits = isHeadKind(q->kind) && qr.left >= r.left && qr.left - 2 * sp <= r.right && qr.top - sp < r.bottom &&
                    r.top < qr.bottom + sp;
            break;
        case 7: case 8: {
            // Without a payload the byte read is the item's own kind, 7 or 8. That lies outside
            // the types 1 to 4, so such an item can attach to stems but not to rests.
            const uint8_t type = static_cast<const uint8_t*>(item->payload ? item->payload : &item->kind)[0];
            const bool target = isStemItem(bar, qs, q, true) ||
                                (item->kind == 8 && item->payload && type >= 1 && type <= 4 && isRestItemKind(q->kind));
            suits = target && r.left <= qr.right + sp && r.right >= qr.left - sp;
            break;
        }
        case 9: {
            if (!isHeadKind(q->kind) && !isRestItemKind(q->kind))
                break;
            int32_t top = qr.top, bottom = qr.bottom;
            // An even position is a head on a line, as 32 is the middle line. Its dot is expected
            // in the space above, so the band searched moves up by half a spacing; for a head in a
            // space it stays level with the head.
            if (isHeadKind(q->kind) && !(static_cast<const HeadPayload*>(q->payload)->bytes[1] & 1))
                top -= int32_t(sp / 2), bottom -= int32_t(sp / 2);
            else if (isRestItemKind(q->kind) && static_cast<const RestPayload*>(q->payload)->value == 6)
                top -= int32_t(sp / 2);
            suits = r.right >= qr.right && r.left <= qr.right + 3 * sp && r.top <= bottom && top <= r.bottom;
            break;
        }
        default:
            return true;
        }
        if (!suits)
            return true;
        const int64_t dx = centreX(r) - centreX(qr);
        const int64_t dy = std::llround(w * std::llabs(int64_t(centreY(r)) - centreY(qr)));
        const int64_t d = dx * dx + dy * dy;
        // The former parent replaces a nearer candidate met before it if it still overlaps the
        // item in height. A candidate met later must then be nearer than the former parent to win.
        const bool take = !chosen || d < best || (q->id == previous && overlapsVertically(r, qr));
        if (take) {
            item->parentId = q->id;
            item->staff = q->staff;
            best = d;
            chosen = true;
        }
        return true;
    });
}

// Looks for a drawn ledger line: a flat stroke touching the band that sticks out past the head on
// both sides. At a spacing of 20 it must be less than 6 high and reach between 2 and 30 beyond
// each side. Returns the height of its centre, or -1 when there is none.
int32_t findLedgerStroke(CInkBar* bar, int32_t bandTop, int32_t bandBottom, int32_t headLeft, int32_t headRight,
                         bool wantLowest)
{
    const double sp = barStaffSpacing(bar, 0);
    const int32_t thin = roundedSp(sp, 0.3), far = roundedSp(sp, 1.5), near = roundedSp(sp, 0.1);
    int32_t found = -1;
    forEachCommittedStroke(bar, [&](CInkStroke* s) {
        if (s->symbol || isToolStroke(s))
            return true;
        const InkRect b = strokeBoundsOf(s);
        if (b.bottom - b.top >= thin || b.bottom < bandTop || b.top > bandBottom)
            return true;
        if (b.left < headLeft - far || b.left > headLeft - near || b.right < headRight + near || b.right > headRight + far)
            return true;
        const int32_t y = centreY(b);
        // Of several lines in the band the lowest or the highest on the page is taken as asked;
        // callers ask for the one farther from the staff.
        if (found < 0 || (wantLowest ? y > found : y < found))
            found = y;
        return true;
    });
    return found;
}

// Turns a head's height into a staff position, counted in half spacings from 32 on the middle line
// and rising upwards. Within the staff this is plain arithmetic; outside it the ledger lines
// actually drawn are followed, so uneven ones still give the note the writer meant.
void headPositionFromGeometry(CInkBar* bar, CInterpItem* item)
{
    if (!item->payload || !isHeadKind(item->kind))
        return;
    auto* head = static_cast<HeadPayload*>(item->payload);
    const int32_t row = staffRowOfBar(bar);
    const int32_t y = centreY(item->rect);
    const int32_t top = staffTopY(item->staff, row), bottom = staffBottomY(item->staff, row);
    const int32_t lines = staffLineCount(item->staff, row);
    const double sp = staffLineSpacing(item->staff, row);
    // Everything below divides by the spacing or steps by it; with 0 the search for ledger lines
    // would not move on.
    if (sp <= 0)
        return;
    // With five lines, the top one at 100 and a spacing of 20, the middle line is at 140. A head
    // centred at 120 gives (140 - 120) / 10 + 32 = 34, the line above the middle one.
    int32_t position = static_cast<int32_t>((int32_t(top + sp * (lines / 2)) - y) / (sp / 2) + 32 + 0.5);
    if (y < top - sp / 2) {
        // The first space above the staff: 37 with five lines, the top line being 36. The loop
        // climbs from there one ledger line, thus two positions, at a time.
        position = 32 + lines;
        double level = top, step = sp;
        for (;;) {
            double next = level - step;
            const int32_t ledger = findLedgerStroke(bar, int32_t(next - step / 2), int32_t(next + step / 2),
                                                    item->rect.left, item->rect.right, false);
            if (ledger >= 0)
                next = ledger;
            const double gap = level - next;
            // The head belongs to this step unless it lies more than a quarter of the gap beyond
            // the ledger line. With the staff top at 100 and no ledgers drawn, a head at 82 is on
            // the line at 80 and gets 38, while one at 68 moves on a step and gets 39, the space
            // above it.
            if (y >= next - gap / 4) {
                if (!(y >= level - 0.75 * gap))
                    position = std::min(position + 1, 64);
                break;
            }
            position = std::min(position + 2, 64);
            // The next line is expected at the distance just found, held between half and one and
            // a half spacings so that one odd ledger line cannot throw the search off.
            step = std::clamp(gap, sp / 2, 1.5 * sp);
            level = next;
        }
    } else if (y > bottom + sp / 2) {
        // The mirror image below the staff: 27 is the first space under five lines, and the
        // position falls as the search goes down.
        position = 32 - lines;
        double level = bottom, step = sp;
        for (;;) {
            double next = level + step;
            const int32_t ledger = findLedgerStroke(bar, int32_t(next - step / 2), int32_t(next + step / 2),
                                                    item->rect.left, item->rect.right, true);
            if (ledger >= 0)
                next = ledger;
            const double gap = next - level;
            if (y <= next + gap / 4) {
                if (!(y <= level + 0.75 * gap))
                    position = std::max(position - 1, 0);
                break;
            }
            position = std::max(position - 2, 0);
            step = std::clamp(gap, sp / 2, 1.5 * sp);
            level = next;
        }
    }
    head->bytes[1] = static_cast<uint8_t>(std::clamp(position, 0, 64));
}

// Tells whether two segments draw the same line. Both must run from left to right and overlap in
// x, so upright segments and ones given right to left are refused. Then both ends of the shorter
// must lie within the tolerance of the line through the longer, measured vertically.
bool areSegmentsCollinear(InkPoint a1, InkPoint a2, InkPoint b1, InkPoint b2, int32_t tolerance)
{
    if (!(a1.x < a2.x && b1.x < b2.x && b1.x < a2.x && a1.x < b2.x))
        return false;
    const double la = std::hypot(double(a2.x - a1.x), double(a2.y - a1.y));
    const double lb = std::hypot(double(b2.x - b1.x), double(b2.y - b1.y));
    // The slope is taken from the longer segment, as a short one gives an unsteady direction. For
    // a line from (0, 0) to (100, 10), the point (50, 8) is compared with height 5 and lies 3 off.
    if (la > lb) {
        std::swap(a1, b1);
        std::swap(a2, b2);
    }
    // b is now the longer segment (the second when both are as long).
    const double slope = double(b2.y - b1.y) / double(b2.x - b1.x);
    auto distance = [&](InkPoint p) {
        const double y = std::llround(b1.y + slope * (p.x - b1.x));
        return std::fabs(y - p.y);
    };
    return distance(a1) < tolerance && distance(a2) < tolerance;
}

namespace {

// A stem's box and the same box lengthened at its tip, where beams and flags may lie just beyond
// the drawn line.
struct StemWindow {
    InkRect stem, window;
};

// Needs a stem with a payload, which the caller has checked through stemOf. The payload's box is
// used unless its left edge differs from the item's, in which case the item's own box counts. The
// window adds one spacing above an up stem or below a down one.
StemWindow stemWindowOf(const CInterpItem* stemItem, double sp)
{
    const auto* p = static_cast<const StemPayload*>(stemItem->payload);
    StemWindow w;
    w.stem = p->rect;
    if (w.stem.left != stemItem->rect.left)
        w.stem = stemItem->rect;
    w.window = w.stem;
    if (p->bytes[1])
        w.window.top -= int32_t(sp);
    else
        w.window.bottom += int32_t(sp);
    return w;
}

struct TailLine {
    InkPoint a, b;
};

// Adds the stroke's line unless it continues one already in the list, so a beam drawn in two
// overlapping pieces counts once. Five entries suffice, since the value derived from the count
// reaches 0 there.
void addDistinctLine(std::vector<TailLine>& lines, const CInkStroke* s, int32_t tolerance)
{
    TailLine line;
    strokeExtremePoints(s, &line.a, &line.b);
    for (const TailLine& l : lines)
        if (areSegmentsCollinear(l.a, l.b, line.a, line.b, tolerance))
            return;
    if (lines.size() < 5)
        lines.push_back(line);
}

} // namespace

// Keeps a stem's value in step with its beams and flags: 5 means none and each one takes off 1, so
// two give 3. With `counting` set the tails at each crossed stem are counted afresh; without it
// the given item is leaving and is taken off. A stem's stroke is marked for typesetting only when
// its value really changed.
void countBeamsOnStem(CInkBar* bar, CInkStroke* stroke, CInterpItem* item, bool counting)
{
    if (item->kind != ItemBeam && item->kind != ItemFlag)
        return;
    item->parentId = 0;
    const double sp = barStaffSpacing(bar, item->staff);
    const int32_t m = roundedSp(sp, 0.75), tolerance = roundedSp(sp, 0.2);
    const bool flag = item->kind == ItemFlag;
    forEachBarStroke(bar, [&](CInkStroke* t) {
        if (t == stroke || t->symbol)
            return true;
        for (uint8_t i = 0; i < t->itemCount; ++i) {
            CInterpItem* stemItem = t->items[i];
            StemPayload* p = stemOf(stemItem);
            if (!p)
                continue;
            // When a tail leaves, stems whose value comes from the other sort are skipped:
            // removing a flag does not alter a beamed stem, nor a beam a flagged one.
            if (!counting && p->bytes[0] < 5 && ((p->bytes[2] == 1 && flag) || (p->bytes[2] == 0 && !flag)))
                continue;
            const StemWindow sw = stemWindowOf(stemItem, sp);
            const InkRect& st = sw.stem;
            // A beam may stop up to `m` short of the stem on either side, a flag only on the
            // right, because flags hang to the right of their stem.
            const bool crosses = item->rect.left < st.right + m &&
                                 (flag ? item->rect.right >= st.left : item->rect.right >= st.left - m) &&
                                 overlapsVertically(item->rect, sw.window);
            if (!crosses)
                continue;
            const uint8_t before = p->bytes[0];
            if (counting) {
                if (p->bytes[0])
                    p->bytes[0] = static_cast<uint8_t>(std::min(p->bytes[0] - 1, 4));
                // Only a flag belongs to one stem and is linked to it. A beam spans several, so
                // its parent stays 0.
                if (flag)
                    item->parentId = stemItem->id;
                std::vector<TailLine> flags, starting, ending;
                forEachBarStroke(bar, [&](CInkStroke* o) {
                    if (o->symbol)
                        return true;
                    for (uint8_t j = 0; j < o->itemCount; ++j) {
                        const CInterpItem* tail = o->items[j];
                        if (tail->kind != item->kind || !overlapsVertically(tail->rect, sw.window))
                            continue;
                        const int32_t width = tail->rect.right - tail->rect.left;
                        if (flag) {
                            if (width >= tolerance && tail->rect.left >= st.left && tail->rect.left < st.right + m)
                                addDistinctLine(flags, o, tolerance);
                        } else if (width >= m) {
                            // Beams are sorted by whether they begin or end at this stem; one
                            // running across goes in both lists. Widths below `m` are ignored, as
                            // such a piece would seem to begin and end here at once.
                            const int32_t from = st.left - m, to = st.right + m;
                            const bool startsHere = tail->rect.left >= from && tail->rect.left < to;
                            const bool endsHere = tail->rect.right >= from && tail->rect.right < to;
                            const bool across = tail->rect.left < from && tail->rect.right >= to;
                            if (startsHere || across)
                                addDistinctLine(starting, o, tolerance);
                            if (endsHere || across)
                                addDistinctLine(ending, o, tolerance);
                        }
                    }
                    return true;
                });
                if (flag) {
                    p->bytes[0] = static_cast<uint8_t>(std::max<int32_t>(0, 5 - int32_t(flags.size())));
                } else {
                    // The busier side decides. Two beams ending at the stem and one starting there
                    // give 5 - 2 = 3, not 2, since a beam on the right may continue one from the
                    // left.
                    const int32_t most = int32_t(std::max(starting.size(), ending.size()));
                    p->bytes[0] = static_cast<uint8_t>(std::max(0, 5 - most));
                    p->bytes[3] = ending.empty() ? 3 : 2;
                    p->bytes[2] = 1;
                }
            } else {
                // The item went from this stem: one beam or flag less, unless another stroke draws
                // the same line across it.
                const int32_t from = st.left - m, to = st.right + m;
                TailLine own;
                strokeExtremePoints(stroke, &own.a, &own.b);
                bool sameLine = false;
                int32_t starting = 0, ending = 0;
                forEachBarStroke(bar, [&](CInkStroke* o) {
                    if (o == stroke || o->symbol)
                        return true;
                    bool starts = false, ends = false;
                    for (uint8_t j = 0; j < o->itemCount; ++j) {
                        const CInterpItem* tail = o->items[j];
                        if (tail->kind != item->kind)
                            continue;
                        const bool crossesToo = tail->rect.left < st.right + m &&
                                                (flag ? tail->rect.right >= st.left : tail->rect.right >= st.left - m) &&
                                                overlapsVertically(tail->rect, sw.window);
                        if (crossesToo) {
                            TailLine other;
                            strokeExtremePoints(o, &other.a, &other.b);
                            sameLine = sameLine || areSegmentsCollinear(own.a, own.b, other.a, other.b, tolerance);
                        }
                        if (tail->kind == ItemBeam) {
                            starts = starts || (tail->rect.left >= from && tail->rect.left < to);
                            ends = ends || (tail->rect.right >= from && tail->rect.right < to);
                        }
                    }
                    starting += starts;
                    ending += ends;
                    return true;
                });
                // With a value of 3, the loss of one tail gives 4, and it does not go beyond 5. If
                // another stroke still draws the same line here, the value stays.
                if (!sameLine)
                    p->bytes[0] = static_cast<uint8_t>(std::min(p->bytes[0] + 1, 5));
                // The leaving beam ended at this stem, so the beams starting here still count:
                // with two of them the value can be at most 3, whatever the step above gave. The
                // next branch does the same for a beam that started here, using those that end
                // here.
                if (!flag && item->rect.right < st.left + m) {
                    p->bytes[3] = p->bytes[0] < 5 ? 2 : 3;
                    p->bytes[0] = static_cast<uint8_t>(std::min<int32_t>(p->bytes[0], std::max(0, 5 - starting)));
                } else if (!flag && item->rect.left > st.right - m) {
                    p->bytes[0] = static_cast<uint8_t>(std::min<int32_t>(p->bytes[0], std::max(0, 5 - ending)));
                    p->bytes[3] = ending ? 2 : 3;
                }
                p->bytes[2] = 1;
            }
            if (p->bytes[0] != before)
                markStrokeForRetypeset(bar, t);
        }
        return true;
    });
}

// The entry point: brings items and links of a bar up to date after its strokes changed. Hand-set
// strokes have their items placed, other strokes have their surroundings grouped for another
// recognition, and `mode` selects which of this is done. The score's lock is held throughout, and
// without a bar nothing happens.
void placeStrokesOnStaff(int32_t mode, CInkBar* bar, CInkStroke* stroke)
{
    MutexGuard guard(HandScoreLock);
    bar = resolveBar(bar);
    if (!bar)
        return;
    // Both clean-ups run in every mode, before the early return for a missing stroke. Links are
    // put right first, so the sizes are then checked on items whose ids are still in force.
    checkItemLinks(bar, nullptr);
    pruneUndersizedItems(bar);
    if ((mode == 0 || mode == 9) && !stroke)
        return;
    if (mode == 5)
        copyStemValueToOpenHeads(bar);
    const InkRect reference = stroke ? strokeBoundsOf(stroke) : InkRect{};
    const double sp = barStaffSpacing(bar, 0);
    // At a spacing of 20 these are 40, 35 and 10: the reach to the side, the least reach up and
    // down, and the margin around items.
    const int32_t a = roundedSp(sp, 2), b = roundedSp(sp, 1.75), c = roundedSp(sp, 0.5);
    for (int32_t pass = 0; pass < 3; ++pass) {
        auto visit = [&](CInkStroke* s) {
            bool handSet = isHandSet(s);
            // Outside modes 2 and 6 to 9, a chord mark whose first payload byte is 5 does not hold
            // its stroke as set by hand. With the flag gone, the stroke is grouped below instead
            // of placed.
            if (handSet && mode != 2 && (mode < 6 || mode > 9) && s->itemCount)
                for (uint8_t i = 0; i < s->itemCount; ++i) {
                    const CInterpItem* it = s->items[i];
                    if (passOfKind(it->kind) == pass && it->kind == ItemChordMark && it->payload &&
                        static_cast<const MarkPayload*>(it->payload)->bytes[0] == 5) {
                        s->flags &= static_cast<uint16_t>(~StrokeSetByHand);
                        handSet = false;
                    }
                }
            const InkRect bounds = strokeBoundsOf(s);
            // A wide stroke looks as far up and down as it is wide: one 60 wide reaches 60, one 10
            // wide the least reach of 35.
            const int32_t h = std::max(bounds.right - bounds.left, b);
            bool placed = handSet;
            // In mode 9 the given stroke is just a reference: of the hand-set strokes, those with
            // an item of this pass close to it are placed again.
            if (placed && mode == 9) {
                placed = false;
                for (uint8_t i = 0; i < s->itemCount; ++i) {
                    const CInterpItem* it = s->items[i];
                    if (passOfKind(it->kind) != pass)
                        continue;
                    const RectGaps g = rectGaps(it->rect, reference);
                    placed = placed || (g.dx < a && g.dy < itemNearThresholds(bar, it->kind).dy);
                }
            }
            // Modes 0, 7 and 8 place nothing. In the others a hand-set stroke needs a reason: mode
            // 9 found it near, it is selected or flagged to be placed in any case, or a stroke was
            // given.
            if (placed && !s->symbol && mode != 0 && mode != 7 && mode != 8 && s->itemCount &&
                (mode == 9 || (s->flags & (StrokeSelected | StrokePlacedAlways)) || stroke))
                for (uint8_t i = 0; i < s->itemCount; ++i)
                    if (passOfKind(s->items[i]->kind) == pass)
                        placeItem(bar, s, s->items[i], mode);
            // Mode 0 groups around the given stroke alone, the other modes around a selected or
            // given one. Mode 9 does not group.
            const bool grouped = !handSet && mode != 9 && !s->symbol &&
                                 ((mode == 0 && s == stroke) || (mode != 0 && ((s->flags & StrokeSelected) || stroke)));
            if (grouped)
                groupStroke(bar, s, pass, mode, a, h, c);
        };
        // A given stroke is visited by itself, except in mode 9, where the whole bar is compared
        // with it.
        if (stroke && mode != 9)
            visit(stroke);
        else
            forEachBarStroke(bar, [&](CInkStroke* s) {
                visit(s);
                return true;
            });
    }
    // Has to follow the three passes, because it starts from the strokes they left unrecognised or
    // marked. Mode 9 only places items and leaves the marks as they are.
    if (mode != 9)
        spreadRecognitionMarks(bar);
}
