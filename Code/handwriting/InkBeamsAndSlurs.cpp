/*
 * Redraws beams, slurs and horizontal spacing for handwriting ink whose strokes carry items.
 * rebeamBarInk collects stems that share a parent, and beamGroup fits a line, moves the stem ends
 * onto it and appends the beam strokes. refitSlursInBar reads note rectangles, so tidyBarInk and
 * respaceBarColumns run it after beaming and placing. respaceBarColumns turns event times into x
 * columns and moves the strokes there before those steps. It holds HandScoreLock while calling
 * functions that take it again, so the lock must allow re-entry by the same thread.
 */
#include "handwriting/InkBeamsAndSlurs.h"

#include "handwriting/InkSynthesis.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkInterpretation.h"
#include "handwriting/input/InkItemQueries.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkPlacement.h"
#include "handwriting/input/InterpPayloads.h"
#include "platform/Tasks.h"
#include "render/BeamDrawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A label of 0x28 is a down stem (0x20) with (0x28 & 0x1C) >> 2 = 2 beams; the three bits hold at
// most 7.
constexpr int32_t kBeamCountBits = 0x1C;   // beam count, bits 2-4 of a stem item's label
constexpr int32_t kStemDownBit = 0x20;

struct StemMember {
    CInkStroke* stroke = nullptr;
    int32_t x = 0, end = 0, beams = 0;
    bool down = false;
};

const CInterpItem* firstItem(const CInkStroke* s)
{
    return s && s->itemCount && s->items[0] ? s->items[0] : nullptr;
}

// Two points are required because points[1] is read as the end of a down stem.
bool isGroupStem(const CInkStroke* s, int32_t parent)
{
    const CInterpItem* it = firstItem(s);
    return it && it->kind == ItemStem && it->parentId == parent && s->pointCount >= 2;
}

struct BeamLine {
    double slope = 0, offset = 0;
    double at(double x) const { return slope * x + offset; }
};

// y grows downwards, so a positive shift draws the beam higher.
bool addBeamStroke(CInkBar* bar, uint8_t staff, int32_t parent, const BeamLine& line, int32_t x0, int32_t x1,
                   double shift)
{
    const InkPoint p0{x0, static_cast<int32_t>(line.at(x0) - shift)};
    const InkPoint p1{x1, static_cast<int32_t>(line.at(x1) - shift)};
    if (appendLineStroke(bar, p0, p1, 0, false) < 0)
        return false;
    return addStrokeItem(bar, staff, ItemBeam, parent, 0) != nullptr;
}

// Draws the beams of one group; false when a stroke could not be made.
bool beamGroup(CInkBar* bar, std::vector<StemMember>& g, uint8_t staff, int32_t parent, double s)
{
    const int32_t n = static_cast<int32_t>(g.size());
    // With stems in both directions there is no single side to keep clear, so the line is used as
    // fitted.
    bool mixed = false;
    for (const StemMember& m : g)
        mixed |= m.down != g[0].down;
    std::vector<double> xs, ys;
    for (const StemMember& m : g)
        xs.push_back(m.x), ys.push_back(m.end);
    BeamLine line;
    FitBeamLine(xs.data(), ys.data(), n, line.slope, line.offset, mixed, false);
    bool allAtOneX = true;
    for (const StemMember& m : g)
        allAtOneX &= m.x == g[0].x;
    if (!mixed) {
        // No stem end beyond the line; a line that could not be fitted keeps a spacing clear.
        const bool down = g[0].down;
        // Up stems ending at y 100 and 90 with a level line at 95 give most = 5, and the line
        // rises to 90. A negative most moves the line back until it touches a stem end.
        double most = -1e18;
        for (const StemMember& m : g)
            most = std::max(most, down ? m.end - line.at(m.x) : line.at(m.x) - m.end);
        line.offset += down ? most : -most;
        if (allAtOneX)
            line.offset += down ? s : -s;
    }
    // Stems are stretched or shortened to meet the line. The choice of end point must match the
    // one in rebeamBarInk: points[1] for a down stem, points[0] for an up stem.
    for (StemMember& m : g) {
        InkPoint& end = m.stroke->points[m.down ? 1 : 0];
        end.y = static_cast<int32_t>(line.at(end.x));
    }
    // Further beams stack towards the note heads, 0.75 of a spacing apart: addBeamStroke subtracts
    // k * d, so down stems get them higher and up stems lower. Mixed groups stack downwards.
    const double d = (!mixed && g[0].down) ? 0.75 * s : -0.75 * s;
    for (int32_t i = 1; i < n; ++i) {
        // Each neighbouring pair gets its own pieces: beam counts of 1, 2, 2 give one piece
        // between the first two stems and two between the last two.
        const int32_t shared = std::min(g[i - 1].beams, g[i].beams);
        for (int32_t k = 0; k < shared; ++k)
            if (!addBeamStroke(bar, staff, parent, line, g[i - 1].x, g[i].x, k * d))
                return false;
    }
    // Beams a stem has beyond those it shares become stubs towards a neighbour.
    for (int32_t i = 0; i < n; ++i) {
        // With counts 1, 3, 2 the middle stem shares 1 to the left and 2 to the right, so only its
        // third beam, k = 2, becomes a stub.
        const int32_t left = i > 0 ? std::min(g[i - 1].beams, g[i].beams) : 0;
        const int32_t right = i + 1 < n ? std::min(g[i].beams, g[i + 1].beams) : 0;
        const int32_t shared = std::max(left, right);
        if (g[i].beams <= shared || n < 2)
            continue;
        // The outer stems have one neighbour to point at. An inner stub points right only when the
        // right neighbour has more beams than the left one and the left has at least two fewer
        // than this stem.
        bool toRight;
        if (i == 0)
            toRight = true;
        else if (i == n - 1)
            toRight = false;
        else
            toRight = g[i - 1].beams < g[i + 1].beams && g[i - 1].beams <= g[i].beams - 2;
        const int32_t neighbour = toRight ? g[i + 1].x : g[i - 1].x;
        // Two thirds of the gap at most, so a stub stops short of the neighbour: a gap of 30 with
        // s = 20 gives min(20, 24) = 20.
        const int32_t length = static_cast<int32_t>(std::min(2.0 / 3 * std::abs(neighbour - g[i].x), 1.2 * s));
        const int32_t x1 = toRight ? g[i].x + length : g[i].x - length;
        for (int32_t k = shared; k < g[i].beams; ++k)
            if (!addBeamStroke(bar, staff, parent, line, g[i].x, x1, k * d))
                return false;
    }
    return true;
}

bool isSlurNoteKind(uint8_t kind)
{
    switch (kind) {
    case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 10: case 27: case 28: return true;
    default: return kind >= 51 && kind <= 58;
    }
}

// The top and bottom of the notes of a staff whose items reach within s of x.
bool notesNear(CInkBar* bar, int32_t x, uint8_t staff, double s, int32_t* top, int32_t* bottom)
{
    // On false, top and bottom keep the caller's values. With s = 20, an item spanning x 100 to
    // 120 matches any x from 80 to 140.
    bool any = false;
    for (CInkStroke* t = bar->firstStroke; t; t = t->next) {
        const CInterpItem* it = firstItem(t);
        if (!it || !isSlurNoteKind(it->kind) || it->staff != staff)
            continue;
        if (x < it->rect.left - s || x > it->rect.right + s)
            continue;
        *top = any ? std::min(*top, it->rect.top) : it->rect.top;
        *bottom = any ? std::max(*bottom, it->rect.bottom) : it->rect.bottom;
        any = true;
    }
    return any;
}

bool isNoteItemKindOrRest(uint8_t kind)
{
    return isNoteItemKind(kind) || isRestItemKind(kind);
}

void placeBarTwice(CInkBar* bar)
{
    placeStrokesOnStaff(2, bar, nullptr);
    placeStrokesOnStaff(2, bar, nullptr);
}

} // namespace

// Beam strokes appended during the walk carry ItemBeam, so they cannot start a group themselves.
void rebeamBarInk(CInkBar* bar)
{
    if (!bar)
        return;
    const double s = writerSpacing();
    MutexGuard guard(HandScoreLock);
    for (CInkStroke* start = bar->firstStroke; start; start = start->next) {
        const CInterpItem* head = firstItem(start);
        if (!head || head->kind != ItemStem || !head->parentId || !(head->label & kBeamCountBits))
            continue;
        // The group: this stem and the later ones of the same parent, up to the bookkeeping's room.
        std::vector<StemMember> group;
        // Stems with a beam count of 0 join too. Beamed stems beyond the room keep their count and
        // start another group later in the walk.
        for (CInkStroke* t = start; t && static_cast<int32_t>(group.size()) < kStemGroupMembers; t = t->next) {
            if (!isGroupStem(t, head->parentId))
                continue;
            CInterpItem* it = t->items[0];
            StemMember m;
            m.stroke = t;
            m.down = it->label & kStemDownBit;
            m.x = t->points[0].x;
            m.end = m.down ? t->points[1].y : t->points[0].y;
            m.beams = (it->label & kBeamCountBits) >> 2;
            // Clearing the count marks the stem as done; otherwise the outer walk, or a second
            // call, would draw its beams again.
            it->label &= ~kBeamCountBits;
            group.push_back(m);
        }
        if (!beamGroup(bar, group, head->staff, head->parentId, s))
            return;
    }
}

void refitSlursInBar(CInkBar* bar)
{
    if (!bar)
        return;
    const double s = writerSpacing();
    MutexGuard guard(HandScoreLock);
    for (CInkStroke* slur = bar->firstStroke; slur; slur = slur->next) {
        CInterpItem* item = slur->itemCount ? slur->items[0] : nullptr;
        if (!item || item->kind != ItemArc23 || !item->payload || slur->pointCount == 0)
            continue;
        auto* arc = static_cast<ArcPayload*>(item->payload);
        // Pen lift markers are separators, not positions, so the ends are the first and last
        // points that are not markers.
        const InkPoint* first = nullptr;
        const InkPoint* last = nullptr;
        for (uint32_t i = 0; i < slur->pointCount; ++i)
            if (slur->points[i].x != PenLiftMarker)
                last = &slur->points[i], first = first ? first : &slur->points[i];
        if (!first)
            continue;
        const int32_t x0 = first->x, x1 = last->x;
        int32_t a = 0, e = 0, b = 0, f = 0;
        const bool atStart = notesNear(bar, x0, item->staff, s, &a, &e);
        const bool atEnd = notesNear(bar, x1, item->staff, s, &b, &f);
        if (!atStart && !atEnd)
            continue;
        // An end with no note near it borrows the other end's heights. With none at either end the
        // slur has been left as drawn.
        if (!atStart)
            a = b, e = f;
        if (!atEnd)
            b = a, f = e;
        // A middle point higher than the start means the slur curves above the notes and must
        // clear their top; otherwise it clears their bottom.
        const bool above = arc->points[1].y < arc->points[0].y;
        const double startTarget = above ? a - s : e + s;
        const double endTarget = above ? b - s : f + s;
        // Saved before the loop, which overwrites first->y at its first real point.
        const int32_t firstY = first->y;
        int32_t top = 0x7FFFFFFF, bottom = static_cast<int32_t>(0x80000000u);
        for (uint32_t i = 0; i < slur->pointCount; ++i) {
            InkPoint& p = slur->points[i];
            if (p.x == PenLiftMarker)
                continue;
            // Adds the point's old offset from the first point to a straight line between the
            // targets, keeping the curve. With x from 0 to 100, targets 50 and 70 and firstY 40, a
            // point at (50, 30) moves to 10 + 50 - 10 = 50. The max avoids dividing by zero when
            // both ends share an x.
            p.y = static_cast<int32_t>((p.x - x0) * (endTarget - startTarget) / std::max(1, x1 - x0) + startTarget +
                                       (p.y - firstY));
            top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        }
        // Only y has changed, so the payload and both rectangles keep their x values.
        arc->points[0].y = first->y;
        arc->points[1].y = slur->points[slur->pointCount / 2].y;
        arc->points[2].y = last->y;
        arc->rect.top = top, arc->rect.bottom = bottom;
        item->rect.top = top, item->rect.bottom = bottom;
    }
}

// Given a bar, beams and places that bar without refitting slurs, and part matters only as -1,
// which does nothing. With a null bar it goes through the first part's bars and treats the same
// index in each part.
void tidyBarInk(CInkBar* bar, int32_t part)
{
    if (bar) {
        if (part == -1)
            return;
        rebeamBarInk(bar);
        placeBarTwice(bar);
        return;
    }
    if (inkPartCount() == 0)
        return;
    const CTrack* first = partAt(0);
    int32_t index = 0;
    for (const CInkBar* b = first ? first->firstBar : nullptr; b; b = b->next, ++index)
        for (int32_t p = 0; p < inkPartCount(); ++p) {
            CInkBar* target = barAtIndex(p, index);
            if (!target)
                continue;
            // Beaming moves stem ends, so it comes before placing. Slurs are then fitted to the
            // note rectangles as placed, and the last placing takes in the refitted slurs.
            rebeamBarInk(target);
            placeStrokesOnStaff(2, target, nullptr);
            refitSlursInBar(target);
            placeStrokesOnStaff(2, target, nullptr);
        }
}

// ---- Duration columns ------------------------------------------------------------------------------
int32_t interpolateColumnX(InkColumn* table, int32_t* count, uint16_t position, int32_t defaultX)
{
    // New columns are appended, so the table need not be sorted and is searched in full for the
    // nearest column on each side.
    const InkColumn* below = nullptr;
    const InkColumn* above = nullptr;
    for (int32_t i = 0; i < *count; ++i) {
        const InkColumn& c = table[i];
        if (c.position == position)
            return c.x;
        if (c.position < position && (!below || c.position > below->position))
            below = &c;
        if (c.position > position && (!above || c.position < above->position))
            above = &c;
    }
    // The default stands unless there are columns on both sides. Position 0 at x 100 and 512 at x
    // 300 put 128 at 100 + 128 * 200 / 512 = 150.
    int32_t x = defaultX;
    if (below && above)
        x = below->x + static_cast<int32_t>(std::lround(double(position - below->position) * (above->x - below->x) /
                                                        (above->position - below->position)));
    // Storing the column gives later queries for this position the same x; when the table is full
    // the x is returned but not kept.
    if (*count < kMaxInkColumns)
        table[(*count)++] = InkColumn{position, x, x, 0};
    return x;
}

// An empty table gives -1; of two equally near columns the earlier entry wins.
int32_t findColumnNear(uint16_t position, const InkColumn* table, int32_t count)
{
    int32_t best = -1;
    for (int32_t i = 0; i < count; ++i)
        if (best < 0 || std::abs(table[i].position - position) < std::abs(table[best].position - position))
            best = i;
    return best;
}

// The width is in staff spacings: 1024 gives 8.4, 512 gives 5.88, and 1536, halfway between 1024
// and 2048, gives 10.2.
double columnWidthForDuration(int32_t d)
{
    if (d >= 2048)
        return 12;
    // 0.7 of the width for each halving, linear inside each octave.
    double hi = 2048, wide = 12;
    // The test on hi ends the halving for a duration of 0 or less, which then gets the minimum of
    // 1.5.
    while (d < hi / 2 && hi > 1)
        hi /= 2, wide *= 0.7;
    const double lo = hi / 2, narrow = wide * 0.7;
    return std::max(1.5, narrow + (d - lo) / (hi - lo) * (wide - narrow));
}

void respaceBarColumns()
{
    const double s = writerSpacing();
    const CTrack* first = partAt(0);
    if (!first)
        return;
    int32_t bars = 0;
    for (const CInkBar* b = first->firstBar; b; b = b->next)
        ++bars;
    MutexGuard guard(HandScoreLock);
    // Starting at 1 leaves the first bar of each part as it is.
    for (int32_t index = 1; index < bars; ++index) {
        // The bar's event times over all parts, each becoming a column as long as its event lasts.
        std::vector<uint16_t> times;
        for (int32_t p = 0; p < inkPartCount(); ++p)
            for (CInkStroke* t = barAtIndex(p, index) ? barAtIndex(p, index)->firstStroke : nullptr; t; t = t->next)
                if (const CInterpItem* it = firstItem(t))
                    if (isNoteItemKindOrRest(it->kind))
                        times.push_back(static_cast<uint16_t>(readInkItemPositions(it).position));
        // Notes that start together repeat a time; without removing repeats each would take a
        // column of its own.
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        if (times.empty())
            continue;
        InkColumn table[64];
        int32_t count = 0;
        double x = 1.5 * s;
        // Times past the 64th get no column, and findColumnNear sends their strokes to the nearest
        // one.
        for (size_t i = 0; i < times.size() && count < 64; ++i) {
            // The last event has no successor to measure against, so it counts as 256, a quarter
            // of a whole note.
            const int32_t d = i + 1 < times.size() ? times[i + 1] - times[i] : 256;
            table[count++] = InkColumn{times[i], static_cast<int32_t>(x), static_cast<int32_t>(x), 0};
            // With s = 20 and times 0 and 256, the columns stand at 30 and 30 + 4.116 * 20, cut to
            // 112.
            x += std::max(1.5, columnWidthForDuration(d)) * s;
        }
        const int32_t width = std::max(static_cast<int32_t>(x), static_cast<int32_t>(1.5 * BaseUnit));
        for (int32_t p = 0; p < inkPartCount(); ++p) {
            CInkBar* bar = barAtIndex(p, index);
            if (!bar)
                continue;
            for (CInkStroke* t = bar->firstStroke; t; t = t->next) {
                const CInterpItem* it = firstItem(t);
                if (!it || t->symbol)
                    continue;
                const InkItemPositions pos = readInkItemPositions(it);
                const int32_t column = findColumnNear(static_cast<uint16_t>(pos.position), table, count);
                // The shift is measured from the stroke's current left edge, so strokes already in
                // place do not drift. Column x 300, offset 5 and left edge 280 give a move of 25.
                if (column >= 0)
                    offsetStroke(t, table[column].x + pos.xOffset - strokeBoundsOf(t).left, 0);
            }
            // Each part's bar at this index gets the same width, which keeps the parts aligned.
            bar->width = width;
            // The strokes must be in their columns by now, since beams take x from the stems and
            // slurs look for notes near their ends.
            rebeamBarInk(bar);
            placeStrokesOnStaff(2, bar, nullptr);
            refitSlursInBar(bar);
            placeStrokesOnStaff(2, bar, nullptr);
        }
    }
}
