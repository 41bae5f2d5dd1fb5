// Hand-set interpretations, the item queries around them and the engine's agreement callback.
#include "handwriting/input/InkHandSetItems.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/engine/ResultRecords.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkItemQueries.h"
#include "handwriting/input/InkPlacement.h"
#include "handwriting/input/InkTextSymbols.h"
#include "handwriting/input/InterpPayloads.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

// Returned by paletteCodeToSymbolCode for a code that has no symbol. It must stay clear of the
// real results, which are 1, 24, 36 and 39 to 48.
constexpr int32_t kNoSymbolCode = 99999;

bool isRepeatOrOrnament(const CInkSymbol* symbol)
{
    return symbol && (symbol->type == InkSymbolRepeatMark || symbol->type == InkSymbolOrnament);
}

// The default range runs from 0 to -1 and so holds nothing; a call without a range tests the
// single codes alone.
bool inFamily(int32_t code, std::initializer_list<int32_t> singles, int32_t from = 0, int32_t to = -1)
{
    return std::find(singles.begin(), singles.end(), code) != singles.end() || (code >= from && code <= to);
}

// The family a kind or palette code belongs to; 0 for one that goes only with itself.
int32_t familyOf(int32_t code)
{
    if (inFamily(code, {1, 2, 27, 28, 29, 30}))
        return 1;
    if (inFamily(code, {}, 51, 58))
        return 2;
    if (inFamily(code, {6}, 31, 37))
        return 3;
    if (inFamily(code, {7}, 38, 44))
        return 4;
    if (inFamily(code, {8}, 45, 50))
        return 5;
    if (inFamily(code, {4, 5}))
        return 6;
    if (inFamily(code, {13, 22, 23}))
        return 7;
    if (inFamily(code, {12, 25, 26}))
        return 8;
    return 0;
}

// Folds palette codes onto the kind that holds them, so 31 to 37 all become accidentals; which one
// it was survives only in the number typeOfCode gives for the payload. Other codes are their own
// kind, 51 to 58 among them.
uint8_t kindOfCode(int32_t code)
{
    if (code == 71 || code == 72)
        return ItemArc;
    if (code == 25 || code == 26)
        return ItemHairpin;
    if (code >= 31 && code <= 37)
        return ItemAccidental;
    if (code >= 38 && code <= 44)
        return ItemArticulation;
    if (code >= 45 && code <= 50)
        return ItemChordMark;
    return static_cast<uint8_t>(code);
}

// The type the code gives its kind's payload.
int32_t typeOfCode(int32_t code)
{
    switch (code) {
    case 1: return 0;
    case 2: return 1;
    case 27: return 3;
    case 28: return 16;
    case 25: case 26: return code - 25;
    default: break;
    }
    // Accidentals count from 1, so code 34 gives type 4. interpItemPaletteCode adds the 30 back,
    // and the two must change together.
    if (code >= 31 && code <= 37)
        return code - 30;
    // Articulations are one bit each: 38 gives 1, 40 gives 4 and 44 gives 64, which still fits the
    // single payload byte.
    if (code >= 38 && code <= 44)
        return 1 << (code - 38);
    if (code >= 45 && code <= 50)
        return code - 44;
    if (code >= 51 && code <= 58)
        return code - 51;
    return 0;
}

// For kinds other than rests the type is the payload's first byte, whatever the payload's struct.
// An item without a payload keeps its kind alone.
void writePayloadType(CInterpItem* item, int32_t type)
{
    if (!item->payload)
        return;
    if (isRestItemKind(item->kind))
        static_cast<RestPayload*>(item->payload)->value = type;   // a rest's value is what its code names
    else
        static_cast<uint8_t*>(item->payload)[0] = static_cast<uint8_t>(type);
}

// Edges are inclusive, so rectangles that only touch overlap, and one of zero width or height can
// still match.
bool rectsOverlap(const InkRect& a, const InkRect& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Engine rectangles have to be converted and shifted by the origin before they can be compared
// with an item's rect.
InkRect candidateRect(const int32_t rect[4])
{
    InkRect r = engineRect(rect);
    offsetRectByOrigin(&r);
    return r;
}

// The hand-set item a candidate part stands on: by the part's stroke, or for a part without one by
// the nearest hand-set item of the kind overlapping its rectangle.
CInterpItem* findItemForCandidate(int32_t strokeId, bool wantNote, const int32_t rect[4], uint8_t kind)
{
    CInkBar* bar = CurrentRecognition().bar;
    // Both 255 and -1 mean that the candidate part names no stroke. The search then goes by
    // rectangle and needs a kind, so a kind of 0 finds nothing.
    if (strokeId == 255 || strokeId == -1) {
        if (!kind)
            return nullptr;
        const InkRect r = candidateRect(rect);
        CInterpItem* best = nullptr;
        int64_t bestDistance = 0;
        forEachCommittedStroke(bar, [&](CInkStroke* s) {
            // Only strokes the user set by hand can contradict the engine; the rest are passed
            // over here and below, and the callers read a null result as no hand-set item.
            if (!(s->flags & StrokeSetByHand))
                return true;
            for (uint8_t i = 0; i < s->itemCount; ++i) {
                CInterpItem* it = s->items[i];
                if (it->kind != kind || !rectsOverlap(it->rect, r))
                    continue;
                // Distance is squared, between the rectangles' centres: centres 30 and 40 apart
                // give 2500. The products are 64-bit, and on a tie the item met first stays.
                const int64_t dx = (it->rect.left + it->rect.right) / 2 - (r.left + r.right) / 2;
                const int64_t dy = (it->rect.top + it->rect.bottom) / 2 - (r.top + r.bottom) / 2;
                if (!best || dx * dx + dy * dy < bestDistance)
                    best = it, bestDistance = dx * dx + dy * dy;
            }
            return true;
        });
        return best;
    }
    CInkStroke* s = findStrokeById(bar, strokeId);
    if (!s || !(s->flags & StrokeSetByHand))
        return nullptr;
    // Found by stroke, the item may be of another kind than the one asked for, and that mismatch
    // is what the callers look for. The rectangle search above never returns another kind.
    return wantNote ? firstNoteInterpItem(s) : bestCoverageItem(s);
}

// Answers 100 for no objection and 0 for a contradiction. A 0 can only come from a candidate that
// names its stroke, since the search by rectangle returns the wanted kind or nothing.
int32_t sameKindAnswer(int32_t strokeId, const int32_t rect[4], uint8_t kind)
{
    const CInterpItem* item = findItemForCandidate(strokeId, false, rect, kind);
    return !item || item->kind == kind ? 100 : 0;
}

bool headShapeFits(const CInterpItem& item, uint8_t headType, uint8_t duration, CInkBar* bar)
{
    switch (headType) {
    case 0: case 16: return inFamily(item.kind, {1, 27, 28, 30});
    case 1: case 17: {
        if (!inFamily(item.kind, {2, 29}))
            return false;
        // chordScore looks for a stem only up to duration 6, so a head of duration 7 does not fit
        // an item whose parent is a stem.
        if (duration != 7)
            return true;
        const CInterpItem* parent = item.parentId ? findItemById(bar, item.parentId, false, false, nullptr) : nullptr;
        return !parent || parent->kind != ItemStem;
    }
    case 3: case 19: return inFamily(item.kind, {27, 30});
    default: return isNoteItemKind(item.kind);
    }
}

// Weighs a chord candidate against the hand-set items: a adds up what was examined, b what agreed,
// and the score is b as a percentage of a. r caps it and drops to 0 on a plain contradiction. With
// a free stem and one head whose accidental disagrees, a is 3 and b is 2, which gives 67.
int32_t chordScore(const THNPChord& c)
{
    CInkBar* bar = CurrentRecognition().bar;
    int32_t r = 100;
    double a = 0, b = 0;
    if (c.duration <= 6) {
        const CInterpItem* stem = findItemForCandidate(c.episode, false, c.rect, ItemStem);
        // With nothing set by hand on the stem, it earns full credit.
        if (!stem) {
            a += 1, b += 1;
        } else if (stem->kind == ItemHead28) {
            // This kind in the stem's place counts as examined but not agreed. With one agreeing
            // head and nothing else, the score is 1 of 2, or 50.
            a += 1;
        } else if (stem->kind == ItemStem) {
            const auto* p = static_cast<const StemPayload*>(payloadOfItem(bar, stem));
            if (p) {
                // Either mismatch rejects the whole chord at once; no other agreement can make up
                // for it.
                if ((p->bytes[1] != 0) != (c.notNoteStem != 0) || (p->bytes[2] == 1 && c.beamed != 1))
                    return 0;
                a += 1;
                // The point is given when the stored byte is above 4 or at least the candidate's
                // duration: a stored 3 agrees with duration 3 but not with duration 4.
                if (p->bytes[0] > 4 || p->bytes[0] >= c.duration)
                    b += 1;
            } else {
                a += 1, b += 1;
            }
        } else {
            // The user made this stroke something that is neither a stem nor the kind accepted
            // above, so the candidate is refused.
            return 0;
        }
        if (c.duration <= 4)
            // The count copied out of the packed record: a reference to it there may be misaligned.
            for (int32_t t = 0; t < std::clamp(int32_t(c.strokeCount), 0, 5); ++t) {
                a += 1, b += 1;
                // A kind of 0 turns off the search by rectangle, so a tail without a stroke id
                // finds nothing and keeps its credit.
                const CInterpItem* tail = findItemForCandidate(c.strokes[t].episode, false, c.strokes[t].rect, 0);
                if (tail && tail->kind != ItemBeam && tail->kind != ItemFlag)
                    b -= 1;
            }
    }
    for (int32_t h = 0; h < std::min<int32_t>(c.headCount, 32); ++h) {
        const THNPHeadEntry& e = c.heads[h];
        a += 1, b += 1;
        // Asks for the note item, which may also turn out to be an accidental. An accidental here
        // fails the note test below, so a stroke set as an accidental cannot serve as a head.
        const CInterpItem* note = findItemForCandidate(e.episode, true, e.rect, 0);
        if (note) {
            const auto* p = static_cast<const HeadPayload*>(payloadOfItem(bar, note));
            if (!isNoteItemKind(note->kind) || !headShapeFits(*note, c.headBit, c.duration, bar) ||
                (p && p->bytes[1] != e.position)) {
                // A wrong shape or staff position sets the cap to 0. The remaining heads need no
                // look, because the final minimum keeps the 0.
                r = 0;
                break;
            }
        }
        // A disagreeing accidental costs only its own point, unlike a wrong head, which rejects
        // the chord.
        if (e.accidental.code) {
            a += 1;
            if (accidentalAgrees(&e))
                b += 1;
        }
        for (int32_t d = 0; d < std::min<int32_t>(e.dotCount, 3); ++d) {
            // A dot weighs half as much as a head, and loses that half only if its stroke was set
            // to something else.
            a += 0.5, b += 0.5;
            const CInterpItem* dot = findItemForCandidate(e.dots[d].episode, false, e.dots[d].rect, 0);
            if (dot && dot->kind != ItemDot)
                b -= 0.5;
        }
    }
    if (c.hasAttachmentB) {
        // Unlike the stem and heads, an attachment earns its point only from a hand-set item found
        // on it. With a free stem and one free head, an unconfirmed attachment leaves 2 of 3, or
        // 67.
        a += 1;
        if (const CInterpItem* art = findItemForCandidate(c.attachmentB.episode, false, c.attachmentB.rect, 0)) {
            if (art->kind == ItemArticulation) {
                b += 1;
                const auto* p = static_cast<const uint8_t*>(payloadOfItem(bar, art));
                // An articulation of another value sets the cap to 0, and so does any other kind
                // except a chord mark, which merely goes without the point.
                if (p && p[0] != static_cast<uint8_t>(c.attachmentB.value))
                    r = 0;
            } else if (art->kind != ItemChordMark) {
                b += 1;
                r = 0;
            }
        }
    }
    if (c.attachmentA.value) {
        a += 1;
        const CInterpItem* mark = findItemForCandidate(c.attachmentA.episode, false, c.attachmentA.rect, ItemChordMark);
        if (mark && mark->kind == ItemChordMark) {
            const auto* p = static_cast<const uint8_t*>(mark->payload);
            const int32_t candidate = c.attachmentA.value;
            // A stored 5 accepts any candidate from 1 to 5, while other stored values accept only
            // themselves. A mark without a payload accepts everything.
            if (!p || p[0] == candidate || (p[0] == 5 && candidate >= 1 && candidate <= 5))
                b += 1;
        }
    }
    // A candidate with no stem to check, no heads and no attachments leaves a at 0 and keeps the
    // full 100.
    if (a != 0)
        r = std::min(r, static_cast<int32_t>(100 * b / a + 0.5));
    return r;
}

int32_t restScore(const THNPRest& rest)
{
    const CInterpItem* item = findItemForCandidate(rest.episode, false, rest.rect, 0);
    if (!item)
        return 100;
    if (!isRestItemKind(item->kind))
        return 0;
    const auto* p = static_cast<const RestPayload*>(payloadOfItem(CurrentRecognition().bar, item));
    // Without a payload the value is worked out from the kind, as typeOfCode does: kind 53 gives
    // 2. Rest kinds below 51 count as 0.
    const int32_t stored = p ? p->value : item->kind >= 51 ? item->kind - 51 : 0;
    // Stored values above 4, or below the candidate's index, are refused; a larger one is a weaker
    // match. A stored 3 gives 100 for index 3, 80 for index 1 and 0 for index 4.
    if (stored > 4 || stored < rest.durationIndex)
        return 0;
    return stored == rest.durationIndex ? 100 : 80;
}

// A key signature stands unless the user set one of its accidentals' strokes to something else.
int32_t keySignatureScore(const THNPKeySig& k)
{
    for (int32_t i = 0; i < std::min<int32_t>(k.tail.count, 8); ++i) {
        // Only a part that names its stroke can return another kind, so parts located by rectangle
        // never bring the score down.
        const CInterpItem* item = findItemForCandidate(k.parts[i].episode, false, k.parts[i].rect, ItemKeyAccidental);
        if (item && item->kind != ItemKeyAccidental)
            return 0;
    }
    return 100;
}

void movePoints(CInkStroke* stroke, int32_t dx, int32_t dy)
{
    // An entry whose x is PenLiftMarker separates pen strokes and is no position. Shifting it
    // would destroy the marker and join the strokes.
    for (uint32_t i = 0; i < stroke->pointCount; ++i)
        if (stroke->points[i].x != PenLiftMarker)
            stroke->points[i].x += dx, stroke->points[i].y += dy;
}

} // namespace

// The item with the greatest coverage stands for the stroke. On equal coverage the earlier one
// wins, and a stroke without items gives null.
CInterpItem* bestCoverageItem(const CInkStroke* stroke)
{
    CInterpItem* best = nullptr;
    for (uint8_t i = 0; i < stroke->itemCount; ++i)
        if (stroke->items[i] && (!best || stroke->items[i]->coverage > best->coverage))
            best = stroke->items[i];
    return best;
}

// Goes by greatest coverage and not by list order, and lets accidentals compete with notes. Null
// means the stroke has neither.
CInterpItem* firstNoteInterpItem(const CInkStroke* stroke)
{
    CInterpItem* best = nullptr;
    for (uint8_t i = 0; i < stroke->itemCount; ++i) {
        CInterpItem* it = stroke->items[i];
        if (it && (isNoteItemKind(it->kind) || it->kind == ItemAccidental) && (!best || it->coverage > best->coverage))
            best = it;
    }
    return best;
}

void* payloadOfItem(CInkBar* bar, const CInterpItem* item)
{
    if (!item)
        return nullptr;
    if (item->payload)
        return item->payload;
    // Items of one symbol on several strokes share an id, and the payload may hang on just one of
    // them. An id of 0 means none, so it is not looked up. The pointer still belongs to the item
    // that holds it.
    const CInterpItem* other = item->id ? findItemById(bar, item->id, true, false, nullptr) : nullptr;
    return other ? other->payload : nullptr;
}

// A family of 0 is not a shared family: 3 and 9 both have it, yet each goes only with itself.
bool areKindsInterchangeable(int32_t a, int32_t b)
{
    return a == b || (familyOf(a) != 0 && familyOf(a) == familyOf(b));
}

int32_t paletteCodeToSymbolCode(int32_t code)
{
    switch (code) {
    case 14: return 1;
    case 15: return 24;
    case 16: return 36;
    // Codes 61 to 70 map in order to 39 to 48.
    default: return code >= 61 && code <= 70 ? code - 22 : kNoSymbolCode;
    }
}

int32_t nextFreeItemId(CInkBar* bar)
{
    if (!bar)
        return 1;
    int32_t most = 0;
    forEachBarStroke(bar, [&](CInkStroke* s) {
        // Parent ids count as well, because an item may still name a parent that has been deleted.
        // Ids 3 and 5 with a parent id of 8 give 9, so the new item does not inherit someone
        // else's children.
        for (uint8_t i = 0; i < s->itemCount; ++i)
            if (s->items[i])
                most = std::max({most, s->items[i]->id, s->items[i]->parentId});
        return true;
    });
    return most + 1;
}

// Copies the item's rect into its payload, where each kind keeps it in its own place. The rect
// must be up to date before the call, and for hairpins and new arcs the stroke's points too, since
// the second point's y is read.
void fitItemToStroke(CInterpItem* item, const CInkStroke* stroke)
{
    if (!item->payload)
        return;
    const InkRect r = item->rect;
    const InkPoint first = stroke->pointCount ? stroke->points[0] : InkPoint{};
    const InkPoint second = stroke->pointCount > 1 ? stroke->points[1] : first;
    switch (item->kind) {
    case ItemHeadFilled: case ItemHeadOpen: case ItemHead27: case ItemHead28:
        static_cast<HeadPayload*>(item->payload)->rect = r;
        return;
    case ItemStem:
        static_cast<StemPayload*>(item->payload)->rect = r;
        return;
    case ItemAccidental: case ItemArticulation: case ItemChordMark: case ItemTuplet:
        static_cast<MarkPayload*>(item->payload)->rect = r;
        return;
    case ItemDot:
        static_cast<DotPayload*>(item->payload)->rect = r;
        return;
    case ItemClef:
        static_cast<InkClefPayload*>(item->payload)->rect = r;
        return;
    case ItemTimeSignature:
        static_cast<InkTimeSigPayload*>(item->payload)->rect = r;
        return;
    case ItemKeyAccidental:
        static_cast<InkKeySigPayload*>(item->payload)->rect = r;
        return;
    case ItemBarline:
        static_cast<InkBarlinePayload*>(item->payload)->rect = r;
        return;
    case ItemHairpin: {
        auto* p = static_cast<HairpinPayload*>(item->payload);
        p->lines[0] = p->lines[1] = r;   // each from top-left to bottom-right, y then x
        if (p->kind == 0) {
            // Spreading from a point at the left.
            p->lines[0].bottom = r.top;
            // With a rectangle from (10,20) to (110,40) and a second point at y 30, the lines run
            // from (10,30) to (110,20) and to (110,40).
            p->lines[0].top = p->lines[1].top = second.y;
        } else {
            // Meeting at a point at the right.
            p->lines[1].top = r.bottom;
            // The same rectangle gives lines from (10,20) and (10,40) that meet at (110,30).
            p->lines[0].bottom = p->lines[1].bottom = second.y;
        }
        return;
    }
    default:
        break;
    }
    if (isRestItemKind(item->kind)) {
        static_cast<RestPayload*>(item->payload)->rect = r;
        return;
    }
    if (!isArcItemKind(item->kind))
        return;
    auto* p = static_cast<ArcPayload*>(item->payload);
    // Both end points still at x 0 are taken for an arc that has not been laid out, so its shape
    // comes from the rectangle. Otherwise the present shape is carried over.
    if (p->points[0].x == 0 && p->points[2].x == 0) {
        // The stroke's first step decides the bend. If it goes down, the ends sit on the top edge
        // and the middle on the bottom edge; if not, the other way round.
        const bool downward = second.y > first.y;
        const int32_t ends = downward ? r.top : r.bottom, middle = downward ? r.bottom : r.top;
        p->points[0] = {r.left, ends};
        p->points[1] = {(r.left + r.right) / 2, middle};
        p->points[2] = {r.right, ends};
    } else {
        const InkRect old = p->rect;
        const int64_t oldWidth = std::max(1, old.right - old.left);
        // The middle keeps its relative place across the width: at 40 in an arc from 0 to 100, it
        // lands at 90 when the arc becomes 10 to 210. The old width is at least 1, so the division
        // holds for an empty rectangle.
        p->points[1].x = static_cast<int32_t>(r.left + int64_t(p->points[1].x - old.left) * (r.right - r.left) / oldWidth);
        p->points[0].x = r.left;
        p->points[2].x = r.right;
        // Vertically the arc only shifts with the top edge; a change of height does not stretch
        // it.
        for (InkPoint& q : p->points)
            q.y += r.top - old.top;
    }
    p->rect = r;
}

// Keeps a stroke that has items at least a pen width away from the row's top, bottom and left
// edges, then refits its items. The right edge is not checked.
void keepStrokeInsideRow(CInkStroke* stroke, int32_t row)
{
    if (!stroke->itemCount)
        return;
    const InkRect b = strokeBoundsOf(stroke);
    const int32_t w = stroke->penWidth, h = staffRowHeight(row);
    // A tap-selectable stroke that is a single stem is cut to the row's height point by point;
    // other strokes are moved whole and keep their shape.
    const bool clampOnly = (stroke->flags & StrokeTapSelectable) && stroke->itemCount == 1 && stroke->items[0] &&
                           stroke->items[0]->kind == ItemStem;
    int32_t dy = 0;
    if (b.top < w)
        dy = w - b.top;
    else if (b.bottom >= h - w)
        dy = h - w - b.bottom;
    if (clampOnly) {
        for (uint32_t i = 0; i < stroke->pointCount; ++i)
            if (stroke->points[i].x != PenLiftMarker)
                stroke->points[i].y = std::clamp(stroke->points[i].y, w, std::max(w, h - w - 1));
        dy = 0;
    }
    const int32_t dx = b.left < w ? w - b.left : 0;
    movePoints(stroke, dx, dy);
    const InkRect moved = strokeBoundsOf(stroke);
    for (uint8_t i = 0; i < stroke->itemCount; ++i) {
        // Each item takes the bounds of the whole stroke, replacing any narrower rect it had.
        stroke->items[i]->rect = moved;
        fitItemToStroke(stroke->items[i], stroke);
    }
}

// A code with a symbol is handed to applyPaletteCode. Otherwise a negative itemIndex replaces all
// the stroke's items with one new item, and an index from 0 retypes that item, provided the code
// is of the same family.
void applyPaletteCodeToStroke(CInkBar* bar, CInkStroke* stroke, int32_t code, int32_t id, bool recognise,
                              int32_t itemIndex)
{
    if (const int32_t symbolCode = paletteCodeToSymbolCode(code); symbolCode != kNoSymbolCode) {
        applyPaletteCode(bar, stroke, symbolCode, recognise);
        return;
    }
    // applyPaletteCodeToSelection already holds this lock when it calls here, so the lock has to
    // allow the same thread to take it again.
    MutexGuard guard(HandScoreLock);
    if (!stroke || isToolStroke(stroke) || (stroke->symbol && !isRepeatOrOrnament(stroke->symbol)))
        return;
    CInterpItem* item = nullptr;
    const bool fresh = itemIndex < 0;
    if (!fresh) {
        if (itemIndex >= stroke->itemCount || !areKindsInterchangeable(stroke->items[itemIndex]->kind, code))
            return;
        item = stroke->items[itemIndex];
        item->kind = kindOfCode(code);
        // Retyping rewrites only the type and leaves the rest of the payload, so a head changed
        // from code 1 to 2 keeps its staff position.
        writePayloadType(item, typeOfCode(code));
    } else {
        // The old items go before the new id is chosen, so their own ids no longer count, while
        // other items' references to them as parent still do.
        deleteStrokeItems(stroke);
        freeSymbolRecord(stroke);
        item = newInterpItem();
        // The single item is credited with every point of the stroke, so its coverage equals the
        // ink total.
        item->coverage = stroke->pointCount;
        stroke->inkTotal = stroke->pointCount;
        item->id = id ? id : nextFreeItemId(bar);
        item->kind = kindOfCode(code);
        if (ensureItemPayload(item))
            writePayloadType(item, typeOfCode(code));
        appendStrokeItem(stroke, item);
    }
    // StrokeSetByHand is the flag findItemForCandidate tests, so from here on this stroke can veto
    // the engine's candidates.
    stroke->flags = static_cast<uint16_t>((stroke->flags | StrokeRecognised | StrokeSetByHand) &
                                          ~(StrokeRecogniseAgain | StrokeTapSelectable));
    if (fresh)
        keepStrokeInsideRow(stroke, staffRowOfPart(kCurrentPart));
    // The selection call passes false and does the placing and transcribing once, after its last
    // stroke.
    if (recognise) {
        placeStrokesOnStaff(2, bar, stroke);
        if (InkServices().transcribeAllBars)
            InkServices().transcribeAllBars(0);
    }
}

void applyPaletteCodeToSelection(int32_t code, bool keepOthers)
{
    MutexGuard guard(HandScoreLock);
    CInkBar* bar = resolveBar(nullptr);
    if (!bar)
        return;
    const int32_t symbolCode = paletteCodeToSymbolCode(code);
    // One counter serves the whole walk, so each stroke that gets a new item also gets its own id
    // without another scan of the bar.
    int32_t nextId = nextFreeItemId(bar);
    forEachCommittedStroke(bar, [&](CInkStroke* s) {
        if (!(s->flags & StrokeSelected) || isToolStroke(s) || (s->symbol && !isRepeatOrOrnament(s->symbol)))
            return true;
        const bool shape = s->flags & StrokeTapSelectable;
        if (symbolCode != kNoSymbolCode) {
            // A symbol code skips tap-selectable strokes unless they already carry a repeat or
            // ornament. With keepOthers, only strokes carrying one of those are changed.
            if ((!shape || isRepeatOrOrnament(s->symbol)) && (!keepOthers || isRepeatOrOrnament(s->symbol)))
                applyPaletteCode(bar, s, symbolCode, false);
            return true;
        }
        bool changed = false;
        // A stroke may hold several items of the code's family, and each is retyped where it
        // stands.
        for (int32_t slot = 0; slot < s->itemCount; ++slot)
            if (areKindsInterchangeable(s->items[slot]->kind, code)) {
                applyPaletteCodeToStroke(bar, s, code, 0, false, slot);
                changed = true;
            }
        // Tap-selectable strokes are only ever retyped and never replaced by a new item;
        // keepOthers gives the same protection to the rest.
        if (shape || keepOthers || changed)
            return true;
        // Nothing of the code's family was there, so the stroke becomes one new item of its own.
        applyPaletteCodeToStroke(bar, s, code, nextId++, false, -1);
        return true;
    });
    if (symbolCode == kNoSymbolCode)
        placeStrokesOnStaff(2, bar, nullptr);
    if (InkServices().transcribeAllBars)
        InkServices().transcribeAllBars(0);
}

bool accidentalAgrees(const void* headRecord)
{
    return accidentalEntryAgrees(&static_cast<const THNPHeadEntry*>(headRecord)->accidental);
}

// Compares one accidental entry with the hand-set item on it. An entry with code 0, no hand-set
// item, or an item without its own payload counts as agreement; a stroke set to another kind does
// not.
bool accidentalEntryAgrees(const void* accidentalRecord)
{
    const auto& accidental = *static_cast<const THNPAccidentalEntry*>(accidentalRecord);
    const int32_t t = accidental.code;
    if (!t)
        return true;
    const CInterpItem* item = findItemForCandidate(accidental.episode, false, accidental.rect, ItemAccidental);
    if (!item || !item->payload)
        return true;
    if (item->kind != ItemAccidental)
        return false;
    const int32_t s = static_cast<const uint8_t*>(item->payload)[0];
    // The stored type says which engine codes it tolerates, and this is not symmetric: palette
    // code 31 stores 1 and accepts an engine 2, but palette code 32 stores 2 and refuses an engine
    // 1.
    switch (s) {
    case 1: return inFamily(t, {1, 2, 6, 7});
    case 3: return inFamily(t, {1, 2, 3, 5, 6, 7});
    case 7: return inFamily(t, {6, 7});
    case 2: case 4: case 5: case 6: return t == s;
    default: return true;
    }
}

// Scores an engine candidate from 0 to 100 against what the user set by hand. The query number
// decides which record type the pointer is read as, so a number paired with the wrong record would
// misread memory. The lock is held throughout because the item pointers used belong to the
// document.
int32_t engineAgreementCallback(int32_t query, const void* record)
{
    MutexGuard guard(HandScoreLock);
    // findItemForCandidate reads this bar, so without one there is nothing to compare and the
    // candidate passes.
    if (!CurrentRecognition().bar || !record)
        return 100;
    switch (query) {
    case 0: return 50;
    case 1: {
        const auto& c = *static_cast<const THNPClef*>(record);
        return sameKindAnswer(c.episode, c.rect, ItemClef);
    }
    case 2: return keySignatureScore(*static_cast<const THNPKeySig*>(record));
    case 3: {
        // The time-signature record keeps its stroke ids first and no rectangle this layer reads.
        const auto& t = *static_cast<const THNPTimeSig*>(record);
        // The empty rectangle cannot alter the answer: a search by rectangle yields the wanted
        // kind or nothing, and sameKindAnswer gives 100 for both.
        const int32_t none[4] = {};
        return sameKindAnswer(t.unused[0], none, ItemTimeSignature);
    }
    case 4: {
        const auto& b = *static_cast<const THNPBarline*>(record);
        return sameKindAnswer(b.episode, b.rect, ItemBarline);
    }
    case 5: return restScore(*static_cast<const THNPRest*>(record));
    case 6: return chordScore(*static_cast<const THNPChord*>(record));
    case 7: {
        const auto& a = *static_cast<const THNPArc*>(record);
        const int32_t box[4] = {a.startX, a.lowY, a.endX, a.highY};
        return sameKindAnswer(a.episode, box, ItemArc);
    }
    case 8: {
        const auto& t = *static_cast<const THNPTuplet*>(record);
        return sameKindAnswer(t.episode, t.rect, ItemTuplet);
    }
    case 9: {
        const auto& h = *static_cast<const THNPHairpin*>(record);
        // The points copied out of the packed record: a reference to one there may be misaligned.
        const int32_t y0 = h.points[0][0], x0 = h.points[0][1], y1 = h.points[1][0], x1 = h.points[1][1];
        // Points are stored y first and may come in either order. With (y 40, x 90) and (y 20, x
        // 10) the box is 10, 20, 90, 40.
        const int32_t box[4] = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        return sameKindAnswer(h.episode, box, ItemHairpin);
    }
    // The engine asks about an accidental with its own entry, not with the head that holds it.
    case 10: return accidentalEntryAgrees(record) ? 100 : 0;
    default: return 100;
    }
}

uint8_t itemKindAtPoint(const CInkStroke* stroke, uint32_t pointIndex)
{
    if (pointIndex >= stroke->pointCount)
        return 0;
    const InkPoint p = stroke->points[pointIndex];
    const CInterpItem* best = nullptr;
    for (uint8_t i = 0; i < stroke->itemCount; ++i) {
        const CInterpItem* it = stroke->items[i];
        // Here the right and bottom edges are exclusive, unlike in rectsOverlap, so a point on the
        // border of two adjoining items belongs to one of them. Items without coverage are
        // ignored.
        if (!it || !it->coverage || !(it->rect.left <= p.x && p.x < it->rect.right && it->rect.top <= p.y && p.y < it->rect.bottom))
            continue;
        if (!best || it->coverage > best->coverage)
            best = it;
    }
    return best ? best->kind : 0;
}

uint32_t interpItemRecognitionMark(const CInkStroke* stroke)
{
    // Only the item with the most coverage decides, so a key accidental that shares its stroke
    // with a larger item gives no mark.
    const CInterpItem* best = bestCoverageItem(stroke);
    return best && best->kind == ItemKeyAccidental ? 4 : 0;
}

// Finds the committed stroke whose best item is the note this item names as parent. A note that is
// not the best item of its stroke is not found, and the walk stops at the first match.
CInkStroke* parentNoteStroke(CInkBar* bar, const CInterpItem* item)
{
    CInkStroke* found = nullptr;
    if (item && item->parentId)
        forEachCommittedStroke(bar, [&](CInkStroke* s) {
            const CInterpItem* best = bestCoverageItem(s);
            if (best && isNoteItemKind(best->kind) && best->id == item->parentId)
                found = s;
            return !found;
        });
    return found;
}

// Turns a kind and payload type back into a palette code, undoing kindOfCode and typeOfCode: an
// accidental of type 4 gives 34. Types outside the palette's range, or an item without a payload,
// give the plain kind.
int32_t interpItemPaletteCode(const CInterpItem* item)
{
    if (!item->payload)
        return item->kind;
    const int32_t type = static_cast<const uint8_t*>(item->payload)[0];
    switch (item->kind) {
    case ItemAccidental:
        return type >= 1 && type <= 7 ? 30 + type : item->kind;
    case ItemArticulation:
        for (int32_t bit = 0; bit < 7; ++bit)
            if (type == 1 << bit)
                return 38 + bit;
        return item->kind;
    case ItemChordMark:
        return type >= 1 && type <= 6 ? 44 + type : item->kind;
    case ItemHairpin:
        return type == 0 ? 25 : type == 1 ? 26 : item->kind;
    default:
        return item->kind;
    }
}

// Several kinds share a colour, such as 1 with 28 and 2 with 27, so a colour does not identify one
// kind. Kinds not listed are dark grey.
ColourTriple interpItemColour(uint8_t kind)
{
    if (kind == 1 || (kind >= 10 && kind <= 17) || kind == 22 || kind == 23 || kind == 28 || (kind >= 51 && kind <= 58))
        return makeRgbColour(0, 0, 255);
    switch (kind) {
    case 2: case 27: return makeRgbColour(0, 255, 255);
    case 3: return makeRgbColour(0, 255, 128);
    case 4: return makeRgbColour(255, 0, 0);
    case 5: return makeRgbColour(255, 0, 255);
    case 6: return makeRgbColour(128, 0, 0);
    case 7: return makeRgbColour(0, 128, 0);
    default: return makeRgbColour(32, 32, 32);
    }
}

// Lists match only in the same order, with empty slots in the same places. Payloads are compared
// by content and not by address, so a copy equals its source.
bool itemListsEqual(const CInkStroke* a, const CInkStroke* b)
{
    if (a->itemCount != b->itemCount)
        return false;
    for (uint8_t i = 0; i < a->itemCount; ++i) {
        const CInterpItem* x = a->items[i];
        const CInterpItem* y = b->items[i];
        if (!x || !y) {
            if (x != y)
                return false;
            continue;
        }
        if (x->kind != y->kind || !(x->rect == y->rect) || x->id != y->id || x->parentId != y->parentId ||
            x->coverage != y->coverage || x->staff != y->staff || x->extra != y->extra)
            return false;
        if (!x->payload != !y->payload)
            return false;
        // A kind with no known payload size is compared only on whether both items have a payload.
        const std::size_t size = interpPayloadSize(x->kind);
        if (x->payload && size && std::memcmp(x->payload, y->payload, size) != 0)
            return false;
    }
    return true;
}

bool copyStrokeItems(CInkStroke* dst, const CInkStroke* src, int32_t staff, bool markCopied)
{
    dst->inkTotal = 0;
    dst->itemCount = 0;
    // The old pointers are dropped, not freed, so dst must not own items at this point. This suits
    // a stroke copied whole from src, whose pointers still belong to src.
    std::fill(std::begin(dst->items), std::end(dst->items), nullptr);
    for (uint8_t i = 0; i < src->itemCount; ++i) {
        const CInterpItem* from = src->items[i];
        if (!from)
            continue;
        CInterpItem* copy = newInterpItem();
        *copy = *from;
        // The struct copy brought the source's payload pointer along. It has to be cleared before
        // ensureItemPayload, so that the copy gets its own block and the two items never share
        // one.
        copy->payload = nullptr;
        copy->payloadSize = 0;
        if (staff >= 0)
            copy->staff = static_cast<uint8_t>(staff);
        // The smaller of the two sizes limits the copy, so neither block is overrun. If no payload
        // can be made, the item stays without one.
        if (from->payload && interpPayloadSize(from->kind) && ensureItemPayload(copy))
            std::memcpy(copy->payload, from->payload, std::min<std::size_t>(copy->payloadSize, from->payloadSize));
        // Empty source slots are skipped, so an item's index in the copy may be lower than in the
        // source.
        dst->items[dst->itemCount++] = copy;
    }
    if (markCopied && dst->itemCount)
        dst->flags |= StrokeCopied;
    return true;
}

// Gives items on copied strokes fresh ids so that they no longer clash with their originals. If
// the highest id in use is 2, copied items 1 and 2 become 3 and 4, and parent links follow.
void renumberCopiedItems(CInkBar* bar, bool onlyCopied)
{
    const int32_t first = nextFreeItemId(bar);
    int32_t next = first;
    forEachCommittedStroke(bar, [&](CInkStroke* s) {
        if (!(s->flags & StrokeCopied))
            return true;
        for (uint8_t i = 0; i < s->itemCount; ++i) {
            CInterpItem* it = s->items[i];
            // An id at or above first was already renamed in this run, perhaps through another
            // item of the same symbol, and must not be renamed twice.
            if (!it->id || it->id >= first)
                continue;
            const int32_t old = it->id, renamed = next++;
            it->id = renamed;
            forEachCommittedStroke(bar, [&](CInkStroke* t) {
                // With onlyCopied set, children on the original strokes stay with the original
                // parent; otherwise they too move to the renamed copy.
                if (!onlyCopied || (t->flags & StrokeCopied))
                    for (uint8_t j = 0; j < t->itemCount; ++j)
                        if (t->items[j]->parentId == old)
                            t->items[j]->parentId = renamed;
                return true;
            });
            // The other items of the same symbol on copied strokes follow it.
            forEachCommittedStroke(bar, [&](CInkStroke* t) {
                if (t->flags & StrokeCopied)
                    for (uint8_t j = 0; j < t->itemCount; ++j)
                        if (t->items[j] != it && t->items[j]->id == old)
                            t->items[j]->id = renamed;
                return true;
            });
        }
        return true;
    });
    forEachCommittedStroke(bar, [](CInkStroke* s) {
        // The flags are cleared in a separate walk at the end, because the inner walks above need
        // them on every copied stroke until the last id is done.
        s->flags &= static_cast<uint16_t>(~StrokeCopied);
        return true;
    });
}

// The stroke's points should be moved before this call: fitItemToStroke takes a hairpin's meeting
// height from the second point, so unmoved points would leave it behind.
void offsetStrokeItems(CInkStroke* stroke, int32_t dx, int32_t dy)
{
    for (uint8_t i = 0; i < stroke->itemCount; ++i) {
        CInterpItem* it = stroke->items[i];
        it->rect.left += dx, it->rect.right += dx, it->rect.top += dy, it->rect.bottom += dy;
        fitItemToStroke(it, stroke);
    }
}

void keepBarStrokesInsideRow(CInkBar* bar, int32_t row)
{
    MutexGuard guard(HandScoreLock);
    if (bar)
        for (CInkStroke* s = bar->firstStroke; s; s = s->next)
            keepStrokeInsideRow(s, row);
}

void recogniseSelectedAgain()
{
    {
        MutexGuard guard(HandScoreLock);
        CInkBar* bar = resolveBar(nullptr);
        forEachCommittedStroke(bar, [](CInkStroke* s) {
            // The comparison demands that the stroke is selected and has neither a tool bit nor
            // the tap-selectable flag. Clearing StrokeSetByHand also ends its say in the agreement
            // callback.
            if (!s->symbol && (s->flags & (StrokeSelected | StrokeToolBits | StrokeTapSelectable)) == StrokeSelected)
                s->flags &= static_cast<uint16_t>(~(StrokeRecognised | StrokeRecogniseAgain | StrokeSetByHand));
            return true;
        });
    }
    // The inner block has ended by now, so this function no longer holds the lock when it asks for
    // transcription.
    if (InkServices().transcribeAllBars)
        InkServices().transcribeAllBars(0);
}

// Until this runs the service entry is empty, and a stroke's best item is simply its first.
void installInterpretationHooks()
{
    InkServices().bestInterpItem = [](const CInkStroke* stroke) { return bestCoverageItem(stroke); };
}
