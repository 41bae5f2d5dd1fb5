// Interpretation items and the matching of the engine's results to the strokes they came from.
#include "handwriting/input/InkInterpretation.h"

#include "handwriting/HandwritingViewGeometry.h"
#include "handwriting/engine/EngineFacade.h"
#include "handwriting/engine/LabelBitmap.h"
#include "handwriting/engine/ResultRecords.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkItemQueries.h"
#include "handwriting/input/InkPlacement.h"
#include "handwriting/input/InterpPayloads.h"
#include "platform/Tasks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Turns what the engine reports for one bar into interpretation items on the ink strokes it was
// read from. matchResultsToStrokes drives it under HandScoreLock: old items are cleaned off, the
// readers fetch each kind of record staff by staff, and addResultItem finds the stroke by id and
// creates or rewrites an item there. The bar, the origin and the label bitmap's size come from
// RecognitionState, which must be filled in beforehand. The ink masks must exist while results are
// read, since coverage is counted from them; they are freed at the end.
RecognitionBarState RecognitionState;
InterpretationEngineCalls EngineCalls;

// Sets both getters together, so a caller that puts in its own must set both: if one is missing
// when it is needed, the other is overwritten here as well.
void installFacadeGetters()
{
    EngineCalls.symbolCounts = HNPGetSymbolCounts;
    EngineCalls.result = HNPGetResult;
}

bool engineSymbolCounts(int16_t staff, THNPSymbolCounts* out)
{
    if (!EngineCalls.symbolCounts)
        installFacadeGetters();
    return EngineCalls.symbolCounts(staff, out);
}

bool engineResult(int32_t kind, int16_t staff, int16_t index, void* out)
{
    if (!EngineCalls.result)
        installFacadeGetters();
    return EngineCalls.result(kind, staff, index, out);
}

// Rectangles that don't meet give one whose right is below its left or whose bottom is above its
// top. It isn't normalised, and the counting loops simply run no times over it.
InkRect clipRect(const InkRect& r, const InkRect& bounds)
{
    return InkRect{std::max(r.top, bounds.top), std::max(r.left, bounds.left), std::min(r.bottom, bounds.bottom),
                   std::min(r.right, bounds.right)};
}

// The label bitmap's word at a row and column; no label outside it.
uint32_t labelWord(const uint32_t* labels, int32_t row, int32_t column)
{
    const RecognitionBarState& r = RecognitionState;
    if (!labels || row < 0 || column < 0 || column >= r.rowWidth || (r.rows > 0 && row >= r.rows))
        return uint32_t{kNoLabel};
    return labels[static_cast<int64_t>(row) * r.rowWidth + column];
}

bool hasMaskBit(const StrokeInkMask& mask, int32_t x, int32_t y)
{
    // The bits lie row by row with the lowest bit of a byte leftmost: dx 11 is bit 3 of the row's
    // second byte. There is no range check, so the pixel must lie inside mask.rect;
    // countCoveredInk makes sure of it by clipping first.
    const int32_t dx = x - mask.rect.left, dy = y - mask.rect.top;
    const uint8_t byte = mask.bits[static_cast<int64_t>(dy) * mask.rowBytes + dx / 8];
    return (byte >> (dx % 8)) & 1;
}

// ---- Cleaning before the results come in ---------------------------------------------------------

bool dueForCleaning(const CInkStroke* s)
{
    // A stroke that already carries StrokeRecognised keeps its items through the cleaning. Only
    // one without that flag, and which is neither a symbol nor a tool stroke, starts afresh.
    return !s->symbol && !(s->flags & (StrokeRecognised | StrokeToolBits));
}

const StemPayload* stemPayloadOf(const CInterpItem* item)
{
    return item && item->kind == ItemStem && item->payload ? static_cast<const StemPayload*>(item->payload) : nullptr;
}

// A beam still reaches a stem when its stroke's end points span the stem across and along.
bool beamReachesAStem(CInkBar* bar, const CInkStroke* beamStroke)
{
    InkPoint lm, rm;
    strokeExtremePoints(beamStroke, &lm, &rm);
    bool reaches = false;
    forEachCommittedStroke(bar, [&](CInkStroke* t) {
        if (t->symbol || (t->flags & StrokeToolBits) || !t->itemCount)
            return true;
        const InkRect tb = strokeBoundsOf(t);
        for (uint8_t i = 0; i < t->itemCount && !reaches; ++i) {
            const StemPayload* stem = stemPayloadOf(t->items[i]);
            if (!stem)
                continue;
            // The stem's rectangle is first narrowed to its stroke's own bounds across. A beam
            // from x 10 to x 50 then reaches a stem at 20 to 24, provided the heights of the
            // beam's two ends overlap the stem's top to bottom; a stem at 48 to 52 sticks out and
            // doesn't count.
            const int32_t left = std::max(stem->rect.left, tb.left), right = std::min(stem->rect.right, tb.right);
            reaches = lm.x <= left && right <= rm.x && std::max(lm.y, rm.y) >= stem->rect.top &&
                      std::min(lm.y, rm.y) <= stem->rect.bottom;
        }
        return !reaches;
    });
    return reaches;
}

bool somethingHangsOn(CInkBar* bar, int32_t id)
{
    // Id 0 means no parent. Without this test, an item with no id would seem to carry every item
    // that hangs on nothing.
    if (!id)
        return false;
    bool found = false;
    forEachCommittedStroke(bar, [&](CInkStroke* t) {
        if (t->symbol || (t->flags & StrokeToolBits))
            return true;
        for (uint8_t i = 0; i < t->itemCount && !found; ++i)
            found = t->items[i] && t->items[i]->parentId == id;
        return !found;
    });
    return found;
}

// Two passes, because the second asks what still hangs on a stem or beam. The first takes all
// other items off the strokes due, so their old heads and dots can't keep an outdated stem alive;
// what remains to hold one are children on strokes that aren't due. Slots run from the last down,
// since removing one shifts those after it.
void cleanStrokesDue(CInkBar* bar)
{
    forEachCommittedStroke(bar, [](CInkStroke* s) {
        if (dueForCleaning(s))
            for (int32_t slot = s->itemCount - 1; slot >= 0; --slot) {
                const CInterpItem* item = s->items[slot];
                if (!item || (item->kind != ItemStem && item->kind != ItemBeam))
                    removeStrokeItem(s, slot);
            }
        return true;
    });
    forEachCommittedStroke(bar, [bar](CInkStroke* s) {
        if (!dueForCleaning(s))
            return true;
        for (int32_t slot = s->itemCount - 1; slot >= 0; --slot) {
            // The item can't be null here: the first pass removed empty slots from exactly the
            // strokes that pass the same test.
            const CInterpItem* item = s->items[slot];
            const bool kept = (item->kind == ItemBeam && beamReachesAStem(bar, s)) || somethingHangsOn(bar, item->id);
            if (!kept)
                removeStrokeItem(s, slot);
        }
        return true;
    });
}

// ---- Reading the results -------------------------------------------------------------------------

struct ResultReader {
    const uint32_t* labels;
    uint8_t staff;
    // One counter for the whole bar, shared by the readers of both staves, so that a new item on
    // the second staff doesn't repeat an id handed out on the first.
    int32_t* nextId;

    int32_t add(const int32_t rect[4], int32_t label, int32_t strokeId, uint8_t kind, const ResultPayloadSource* source,
                int32_t parentId, int32_t extra = 0) const
    {
        return addBox(engineRect(rect), label, strokeId, kind, source, parentId, extra);
    }
    // Trims the box to the label in the engine's own coordinates, before any origin is added, and
    // passes both boxes on: addResultItem falls back to the raw one when the trimmed one covers no
    // ink. Returns the item's id, or 0 when the stroke isn't in the bar, and callers then leave
    // out whatever would hang on it.
    int32_t addBox(const InkRect& raw, int32_t label, int32_t strokeId, uint8_t kind, const ResultPayloadSource* source,
                   int32_t parentId, int32_t extra = 0) const
    {
        InkRect trimmed = raw;
        trimRectToLabel(labels, &trimmed, label);
        return addResultItem(labels, raw, trimmed, label, strokeId, kind, staff, source, extra, nextId, parentId);
    }
};

ResultPayloadSource boxSource(const int32_t rect[4], uint8_t first = 0, uint8_t second = 0)
{
    ResultPayloadSource s;
    s.bytes[0] = first;
    s.bytes[1] = second;
    s.rect = engineRect(rect);
    return s;
}

// Any type other than 1, 3 and 16 gives a filled head, so a value not listed here still yields a
// usable kind.
uint8_t headKindOfChordType(uint8_t type)
{
    switch (type) {
    case 1: return ItemHeadOpen;
    case 16: return ItemHead28;
    case 3: return ItemHead27;
    default: return ItemHeadFilled;
    }
}

struct EarlierChord {
    uint8_t direction;
    std::vector<int32_t> headStrokes;
};

// An open-headed chord whose every head another chord of the same stem direction already took.
bool repeatsEarlierChord(const THNPChord& c, int32_t n, const std::vector<EarlierChord>& earlier)
{
    // A chord without heads counts as a repeat, even the first one, as it has nothing of its own
    // to add.
    if (c.headCount == 0)
        return true;
    if (n == 0)
        return false;
    const int32_t heads = std::min<int32_t>(c.headCount, 32);
    // One head that no earlier chord of the same direction holds is enough to keep the chord. With
    // strokes 4 and 7 taken earlier, heads on 4 and 7 are a repeat, while heads on 4 and 9 are
    // not.
    for (int32_t h = 0; h < heads; ++h) {
        bool repeat = false;
        for (const EarlierChord& e : earlier)
            if (e.direction == c.notNoteStem &&
                std::find(e.headStrokes.begin(), e.headStrokes.end(), c.heads[h].episode) != e.headStrokes.end())
                repeat = true;
        if (!repeat)
            return false;
    }
    return true;
}

// The stroke a head was drawn with when the engine names it by its whole region. The engine gives
// every head of one connected region (a beamed group: heads, stems and beams all touching) the
// region's stroke, so that all of them would land on one stroke and collapse into one item there.
// Such a head is the stroke that stands at its own place instead: beside its chord's stem, across
// the height of its staff position, no wider than a head beside a stem; of several there (a filled
// head drawn as loops within loops), the outermost.
const CInkStroke* headStrokeAtItsPlace(const THNPChord& c, const THNPHeadEntry& e, uint8_t staff)
{
    CInkBar* bar = RecognitionState.bar;
    if (!bar)
        return nullptr;
    RecognitionPage row;
    initStaffRowLayout(&row, 0, 0, std::clamp(RecognitionState.staffCount, 1, 2));
    const TStaveRecord& lines = row.staves[std::min<int32_t>(staff, row.staffCount - 1)];
    // Top to bottom spans four gaps, hence eight half gaps. With lines from 100 to 180 a half gap
    // is 10, so position 30 lies at 180 - 2 * 10 = 160, and the reach below is 40, allowing a
    // stroke at most 80 wide and 80 high.
    const double halfGap = (lines.bottom - lines.top) / 8.0;
    // Position 28 is the bottom line, each step half a gap.
    const int32_t y = int32_t(lines.bottom - (int32_t(e.position) - 28) * halfGap + 0.5);
    // The engine's rectangle lacks the bar's origin while stroke bounds include it, so the stem is
    // moved before the two are compared.
    InkRect stem = engineRect(c.rect);
    offsetRectByOrigin(&stem);
    const int32_t reach = int32_t(4 * halfGap + 0.5);
    const CInkStroke* best = nullptr;
    int64_t bestArea = 0;
    for (const CInkStroke* s = bar->firstStroke; s; s = s->next) {
        // The strokes the engine named are passed over, as they are the shared region this search
        // wants to get away from. A stroke without an ink mask is passed over too, since no
        // coverage could be counted on it.
        if (s->id == c.episode || s->id == e.episode || isToolStroke(s) || s->symbol || !s->inkMask.bits)
            continue;
        const InkRect b = strokeBoundsOf(s);
        if (b.top > y || b.bottom < y || b.right < stem.left - reach || b.left > stem.right + reach ||
            b.right - b.left > 2 * reach || b.bottom - b.top > 2 * reach)
            continue;
        // The added 1 gives a perfectly flat or upright stroke an area above zero. Equal areas
        // keep the stroke that comes first in the bar.
        const int64_t area = int64_t(b.right - b.left + 1) * (b.bottom - b.top + 1);
        if (!best || area > bestArea)
            best = s, bestArea = area;
    }
    return best;
}

// Adds the stem first, because its id is the parent of the heads, flags and marks, and each head's
// id in turn is the parent of its accidental and dots. If the stem finds no stroke the whole chord
// is dropped, and if a head finds none its accidental and dots are left out, so no child is left
// pointing at parent 0.
void readChord(const ResultReader& in, const THNPChord& c, bool regionHeads = false)
{
    ResultPayloadSource stemSource = boxSource(c.rect, c.duration, c.notNoteStem);
    stemSource.bytes[2] = c.beamed;
    stemSource.bytes[3] = c.withdrawn;
    const int32_t stemId = in.add(c.rect, c.label, c.episode, ItemStem, &stemSource, 0);
    if (!stemId)
        return;
    // The count comes from the engine's record and is limited to 32 before it is used as an index.
    // The other loops over a chord's heads use the same limit and must change together with this
    // one.
    const int32_t heads = std::min<int32_t>(c.headCount, 32);
    for (int32_t h = 0; h < heads; ++h) {
        const THNPHeadEntry& e = c.heads[h];
        ResultPayloadSource headSource = boxSource(e.rect, c.headBit, e.position);
        headSource.bytes[2] = static_cast<uint8_t>(e.staffRelation);
        int32_t headStroke = e.episode;
        // When no stroke is found at the head's place, the head stays on the stroke the engine
        // named.
        if (const CInkStroke* own = regionHeads ? headStrokeAtItsPlace(c, e, in.staff) : nullptr) {
            // The head's box is its own stroke's, in the page's coordinates as the engine's are.
            headStroke = own->id;
            headSource.rect = strokeBoundsOf(own);
            // copyResultPayload adds the origin to the source's rectangle. These bounds already
            // include it, so it is taken off here; otherwise it would count twice.
            headSource.rect.top -= RecognitionState.originY, headSource.rect.bottom -= RecognitionState.originY;
            headSource.rect.left -= RecognitionState.originX, headSource.rect.right -= RecognitionState.originX;
        }
        const int32_t headId = in.add(e.rect, e.label, headStroke, headKindOfChordType(c.headBit), &headSource, stemId);
        if (!headId)
            continue;
        const THNPAccidentalEntry& a = e.accidental;
        if (a.code) {
            ResultPayloadSource s = boxSource(a.rect, a.code);
            in.add(a.rect, a.label, a.episode, ItemAccidental, &s, headId);
        }
        for (int32_t d = 0; d < std::min<int32_t>(e.dotCount, 3); ++d) {
            ResultPayloadSource s = boxSource(e.dots[d].rect);
            in.add(e.dots[d].rect, e.dots[d].label, e.dots[d].episode, ItemDot, &s, headId);
        }
    }
    // Strokes of the chord are read only for durations below 7. Beams get parent 0, as one beam
    // may join several stems, and cleanStrokesDue therefore judges them by whether they reach a
    // stem. Flags belong to this stem alone and hang on it. Neither brings a payload.
    if (c.duration < 7) {
        const bool beams = c.beamed == 1;
        // The count copied out of the packed record: a reference to it there may be misaligned.
        for (int32_t t = 0; t < std::clamp(int32_t(c.strokeCount), 0, 5); ++t)
            in.add(c.strokes[t].rect, c.strokes[t].label, c.strokes[t].episode, beams ? ItemBeam : ItemFlag, nullptr,
                   beams ? 0 : stemId);
    }
    if (c.hasAttachmentB && c.attachmentB.value) {
        ResultPayloadSource s = boxSource(c.attachmentB.rect, static_cast<uint8_t>(c.attachmentB.value));
        in.add(c.attachmentB.rect, c.attachmentB.label, c.attachmentB.episode, ItemArticulation, &s, stemId);
    }
    if (c.attachmentA.value) {
        ResultPayloadSource s = boxSource(c.attachmentA.rect, static_cast<uint8_t>(c.attachmentA.value));
        in.add(c.attachmentA.rect, c.attachmentA.label, c.attachmentA.episode, ItemChordMark, &s, stemId);
    }
}

// Whether a head is named as the heads of other chords are: by the same stroke.
struct NamedHead {
    int32_t chordStroke, stroke;
};
bool namedByItsRegion(const std::vector<NamedHead>& all, const NamedHead& h)
{
    // Heads of the same chord don't count against each other. Chords on strokes 5 and 6 that both
    // name stroke 9 for a head make it a region's stroke; two heads of chord 5 on stroke 9 don't.
    for (const NamedHead& o : all)
        if (o.chordStroke != h.chordStroke && o.stroke == h.stroke)
            return true;
    return false;
}

// The records are fetched twice. The first round gathers the head strokes of all chords, because
// whether a head is named by its region depends on chords that come later too; the second adds the
// items. Results the engine refuses are skipped in both rounds.
void readChords(const ResultReader& in, int32_t count)
{
    auto chord = std::make_unique<THNPChord>();
    std::vector<EarlierChord> earlier;
    std::vector<NamedHead> heads;
    for (int32_t n = 0; n < count; ++n) {
        std::memset(chord.get(), 0, sizeof(THNPChord));
        if (!engineResult(kHNPChords, in.staff, static_cast<int16_t>(n), chord.get()))
            continue;
        for (int32_t h = 0; h < std::min<int32_t>(chord->headCount, 32); ++h) {
            heads.push_back(NamedHead{chord->episode, chord->heads[h].episode});
        }
    }
    for (int32_t n = 0; n < count; ++n) {
        std::memset(chord.get(), 0, sizeof(THNPChord));
        if (!engineResult(kHNPChords, in.staff, static_cast<int16_t>(n), chord.get()))
            continue;
        const THNPChord& c = *chord;
        // One head named by its region is enough for the search by place to be tried on all heads
        // of the chord.
        bool regionHeads = false;
        for (int32_t h = 0; h < std::min<int32_t>(c.headCount, 32) && !regionHeads; ++h) {
            regionHeads = namedByItsRegion(heads, NamedHead{c.episode, c.heads[h].episode});
        }
        // Only chords of type 1 can be skipped as repeats, and only when there is more than one
        // chord. A skipped chord is still noted among the earlier ones, so the next chords are
        // compared with it as well.
        const bool skip = c.headBit == 1 && count > 1 && repeatsEarlierChord(c, n, earlier);
        EarlierChord seen{c.notNoteStem, {}};
        for (int32_t h = 0; h < std::min<int32_t>(c.headCount, 32); ++h)
            seen.headStrokes.push_back(c.heads[h].episode);
        earlier.push_back(std::move(seen));
        if (!skip)
            readChord(in, c, regionHeads);
    }
}

void readRests(const ResultReader& in, int32_t count)
{
    for (int32_t n = 0; n < count; ++n) {
        THNPRest r{};
        if (!engineResult(kHNPRests, in.staff, static_cast<int16_t>(n), &r))
            continue;
        ResultPayloadSource s = boxSource(r.rect, r.restClass);
        s.value = r.durationIndex;
        // The rest comes before its dots, which need its id as their parent. Without a stroke for
        // the rest, its dots are left out.
        const int32_t id = in.add(r.rect, r.label, r.episode, ItemRest, &s, 0);
        if (!id)
            continue;
        for (int32_t d = 0; d < std::min<int32_t>(r.dotCount, 3); ++d) {
            ResultPayloadSource ds = boxSource(r.dots[d].rect);
            in.add(r.dots[d].rect, r.dots[d].label, r.dots[d].episode, ItemDot, &ds, id);
        }
    }
}

InkRect boundsOfPoints(const InkPoint* points, int32_t count)
{
    // Starts from the empty union rectangle so that the first point sets all four edges; started
    // from zeros, the box would stretch to the page's corner.
    InkRect r = EmptyUnionRect;
    for (int32_t i = 0; i < count; ++i) {
        r.left = std::min(r.left, points[i].x), r.right = std::max(r.right, points[i].x);
        r.top = std::min(r.top, points[i].y), r.bottom = std::max(r.bottom, points[i].y);
    }
    return r;
}

void readArcs(const ResultReader& in, int32_t count)
{
    for (int32_t n = 0; n < count; ++n) {
        THNPArc a{};
        if (!engineResult(kHNPArcs, in.staff, static_cast<int16_t>(n), &a))
            continue;
        ResultPayloadSource s;
        s.bytes[0] = a.kind;
        s.points[0] = {a.start[0], a.start[1]};
        s.points[1] = {a.middle[0], a.middle[1]};
        s.points[2] = {a.end[0], a.end[1]};
        // The payload takes the engine's own extent of the arc, while the item's box on the next
        // line is built from the three points.
        s.rect = InkRect{a.lowY, a.startX, a.highY, a.endX};
        in.addBox(boundsOfPoints(s.points, 3), a.label, a.episode, ItemArc, &s, 0);
    }
}

void readHairpins(const ResultReader& in, int32_t count)
{
    for (int32_t n = 0; n < count; ++n) {
        THNPHairpin h{};
        if (!engineResult(kHNPHairpins, in.staff, static_cast<int16_t>(n), &h))
            continue;
        ResultPayloadSource s;
        s.bytes[0] = h.opening;
        InkPoint corners[4];
        for (int32_t p = 0; p < 4; ++p)
            corners[p] = {h.points[p][1], h.points[p][0]};
        for (int32_t l = 0; l < 2; ++l)
            s.lines[l] = InkRect{h.points[2 * l][0], h.points[2 * l][1], h.points[2 * l + 1][0], h.points[2 * l + 1][1]};
        in.addBox(boundsOfPoints(corners, 4), h.label, h.episode, ItemHairpin, &s, 0);
    }
}

void readTuplets(const ResultReader& in, int32_t count)
{
    for (int32_t n = 0; n < count; ++n) {
        THNPTuplet t{};
        if (!engineResult(kHNPTuplets, in.staff, static_cast<int16_t>(n), &t))
            continue;
        ResultPayloadSource s = boxSource(t.rect, t.ratio[0], t.ratio[1]);
        in.add(t.rect, t.label, t.episode, ItemTuplet, &s, 0);
    }
}

void readKeySignatures(const ResultReader& in, int32_t count)
{
    for (int32_t n = 0; n < count; ++n) {
        THNPKeySig k{};
        if (!engineResult(kHNPKeySigs, in.staff, static_cast<int16_t>(n), &k))
            continue;
        // The sort moves the parts within the local record, and that same record is the payload's
        // source below. The index packed into each item therefore matches its place in the
        // payload's list.
        const int32_t members = std::min<int32_t>(k.tail.count, 8);
        // Left to right; a pass that swaps nothing ends it, so equal edges keep their order.
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (int32_t i = 0; i + 1 < members; ++i)
                if (k.parts[i].rect[1] > k.parts[i + 1].rect[1]) {
                    std::swap(k.parts[i], k.parts[i + 1]);
                    swapped = true;
                }
        }
        ResultPayloadSource s;
        s.record = &k;
        // The counter is set back before each part, so all parts that need a new id get the same
        // one: with the counter at 12, three new accidentals all become 12. A part whose stroke
        // already holds a key accidental with an id keeps that id instead.
        const int32_t first = *in.nextId;
        for (int32_t i = 0; i < members; ++i) {
            *in.nextId = first;
            in.add(k.parts[i].rect, k.parts[i].label, k.parts[i].episode, ItemKeyAccidental, &s, 0,
                   packKeySigValue(i, k.type + 1));
        }
    }
}

void readClefs(const ResultReader& in, int32_t count)
{
    for (int32_t n = 0; n < count; ++n) {
        THNPClef c{};
        if (!engineResult(kHNPClefs, in.staff, static_cast<int16_t>(n), &c))
            continue;
        // The source points at the loop's local record. That is enough, because the clef is copied
        // into the item's payload before add returns and the item keeps no pointer to it.
        ResultPayloadSource s;
        s.record = &c;
        in.add(c.rect, c.label, c.episode, ItemClef, &s, 0);
    }
}

// All eight entries are written, with those past the count reset, so a shorter signature leaves
// nothing of a longer one in a reused payload. Kind 0 is kept for a signature without members,
// which is why the engine's type is stored one higher.
void copyKeySignature(const THNPKeySig& k, InkKeySigPayload* p)
{
    const int32_t members = std::min<int32_t>(k.tail.count, 8);
    p->kind = members ? static_cast<uint8_t>(k.type + 1) : 0;
    p->count = static_cast<uint8_t>(members);
    for (int32_t i = 0; i < 8; ++i) {
        p->accidentals[i] = InkKeyAccidental{};
        if (i < members) {
            p->accidentals[i].kind = k.parts[i].staffStep;
            p->accidentals[i].rect = engineRect(k.parts[i].rect);
            offsetRectByOrigin(&p->accidentals[i].rect);
        }
    }
    p->rect = engineRect(k.centres);
    offsetRectByOrigin(&p->rect);
    p->confidence = k.confidence;
}

void copyClef(const THNPClef& c, InkClefPayload* p)
{
    p->rect = engineRect(c.rect);
    offsetRectByOrigin(&p->rect);
    p->kind = c.code;
    p->variant = c.zero;
    p->confidence = c.confidence;
}

} // namespace

RecognitionBarState& CurrentRecognition() { return RecognitionState; }
// Hands out a reference, so a caller can replace the getters; they stay replaced until
// resetInterpretation.
InterpretationEngineCalls& InterpretationEngine()
{
    if (!EngineCalls.symbolCounts || !EngineCalls.result)
        installFacadeGetters();
    return EngineCalls;
}

// Besides clearing the bar's state this puts the facade's getters back, undoing any replacement
// made through InterpretationEngine.
void resetInterpretation()
{
    RecognitionState = RecognitionBarState{};
    installFacadeGetters();
}

bool isRestItemKind(uint8_t kind) { return kind == ItemRest || (kind >= 51 && kind <= 58); }
bool isArcItemKind(uint8_t kind) { return kind == ItemArc || kind == ItemArc22 || kind == ItemArc23; }
// Decides which item of a stroke a new result may take over. Heads of any shape are one class, and
// so are rests of any kind, so a head now read as open instead of filled rewrites the old item and
// keeps its id, and with it the items that hang on it.
bool sameItemClass(uint8_t a, uint8_t b)
{
    return a == b || (isNoteItemKind(a) && isNoteItemKind(b)) || (isRestItemKind(a) && isRestItemKind(b));
}

bool isToolStroke(const CInkStroke* stroke) { return stroke->flags & StrokeToolBits; }

CInterpItem* newInterpItem() { return new CInterpItem(); }

// The payload is released with free and the item with delete, so a payload attached by hand must
// come from malloc or calloc. The item owns it; two items must not share one.
void freeInterpItem(CInterpItem* item)
{
    if (!item)
        return;
    std::free(item->payload);
    delete item;
}

void deleteStrokeItems(CInkStroke* stroke)
{
    // Goes through all slots and not just those in use, which relies on unused slots being null.
    for (int32_t i = 0; i < kMaxStrokeItems; ++i) {
        freeInterpItem(stroke->items[i]);
        stroke->items[i] = nullptr;
    }
    stroke->itemCount = 0;
}

void removeStrokeItem(CInkStroke* stroke, int32_t slot)
{
    if (slot < 0 || slot >= stroke->itemCount)
        return;
    freeInterpItem(stroke->items[slot]);
    // Later items move down one slot and the last slot is cleared: A, B, C without slot 0 becomes
    // B, C, null. Were the old last slot left as it was, deleteStrokeItems would free C twice.
    for (int32_t i = slot; i + 1 < stroke->itemCount; ++i)
        stroke->items[i] = stroke->items[i + 1];
    stroke->items[--stroke->itemCount] = nullptr;
}

// The stroke takes ownership of the item and the slot is returned. On a full stroke an existing
// item is freed to make room, even if the new one covers less, so pointers to the stroke's items
// may be invalid after this call.
int32_t appendStrokeItem(CInkStroke* stroke, CInterpItem* item)
{
    if (stroke->itemCount < kMaxStrokeItems) {
        stroke->items[stroke->itemCount] = item;
        return stroke->itemCount++;
    }
    // A full stroke gives up the item that explains least of its ink.
    int32_t least = 0;
    for (int32_t i = 1; i < kMaxStrokeItems; ++i)
        if (stroke->items[i]->coverage < stroke->items[least]->coverage)
            least = i;
    freeInterpItem(stroke->items[least]);
    stroke->items[least] = item;
    return least;
}

// item->kind must be set before the call, as it decides the size. A payload of the right size is
// kept with its contents, even if it was made for another kind; one of another size is replaced by
// zeroed memory. The result is null for a kind without payload or when memory runs out.
void* ensureItemPayload(CInterpItem* item)
{
    const std::size_t size = interpPayloadSize(item->kind);
    if (item->payload && item->payloadSize != size) {
        std::free(item->payload);
        item->payload = nullptr;
        item->payloadSize = 0;
    }
    if (!item->payload && size) {
        item->payload = std::calloc(1, size);
        item->payloadSize = item->payload ? static_cast<uint32_t>(size) : 0;
    }
    return item->payload;
}

void freeStrokeInkMask(CInkStroke* stroke)
{
    std::free(stroke->inkMask.bits);
    stroke->inkMask.bits = nullptr;
    stroke->inkMask.rect = InkRect{};
    stroke->inkMask.rowBytes = 0;
}

InkRect strokeBoundsOf(const CInkStroke* stroke)
{
    InkRect r;
    getStrokeBounds(stroke, InkPoint{}, &r, false, false);
    return r;
}

void strokeExtremePoints(const CInkStroke* stroke, InkPoint* leftmost, InkPoint* rightmost)
{
    *leftmost = *rightmost = InkPoint{};
    // Tells the first real point from the zero start values, which would otherwise win against any
    // point to the right of x 0. Pen lifts are markers and not positions. Equal x keeps the
    // earlier point, and a stroke without points leaves both at 0, 0.
    bool any = false;
    for (uint32_t i = 0; i < stroke->pointCount; ++i) {
        const InkPoint p = stroke->points[i];
        if (p.x == PenLiftMarker)
            continue;
        if (!any || p.x < leftmost->x)
            *leftmost = p;
        if (!any || p.x > rightmost->x)
            *rightmost = p;
        any = true;
    }
}

// Returns the first match in the bar's order; several items can share an id, as those of a key
// signature do. outStroke is written only when something is found, so callers should set it to
// null first.
CInterpItem* findItemById(CInkBar* bar, int32_t id, bool needPayload, bool onlyMasked, CInkStroke** outStroke)
{
    CInterpItem* found = nullptr;
    forEachCommittedStroke(bar, [&](CInkStroke* s) {
        if (onlyMasked && (!s->inkMask.bits || !(s->flags & StrokeRecognised)))
            return true;
        for (uint8_t i = 0; i < s->itemCount && !found; ++i) {
            CInterpItem* item = s->items[i];
            if (item && item->id == id && (!needPayload || item->payload)) {
                found = item;
                if (outStroke)
                    *outStroke = s;
            }
        }
        return !found;
    });
    return found;
}

int32_t maxItemIdInBar()
{
    int32_t most = 0;
    forEachBarStroke(RecognitionState.bar, [&](CInkStroke* s) {
        if ((s->flags & StrokeRecognised) && !s->symbol)
            for (uint8_t i = 0; i < s->itemCount; ++i)
                if (s->items[i])
                    most = std::max({most, s->items[i]->id, s->items[i]->parentId});
        return true;
    });
    return most;
}

bool isAreaModeOverlaid() { return HandwritingAreaMode == 2; }

// Modes 3 and 4 allow any stroke. Mode 2 asks for a tap-selectable stroke, not a symbol, with at
// least one head or stem among its items. Other modes allow none.
bool retypesetAllowed(const CInkStroke* stroke)
{
    if (HandwritingAreaMode == 3 || HandwritingAreaMode == 4)
        return true;
    if (!isAreaModeOverlaid() || stroke->symbol || !(stroke->flags & StrokeTapSelectable))
        return false;
    for (uint8_t i = 0; i < stroke->itemCount; ++i)
        if (stroke->items[i] && (isNoteItemKind(stroke->items[i]->kind) || stroke->items[i]->kind == ItemStem))
            return true;
    return false;
}

// Does nothing for a stroke that isn't synthetic, so callers may pass any stroke, or null. The bar
// is flagged along with the stroke.
void markStrokeForRetypeset(CInkBar* bar, CInkStroke* stroke)
{
    if (!bar || !stroke || !(stroke->flags & StrokeSynthetic) || !retypesetAllowed(stroke))
        return;
    stroke->flags |= StrokeRetypeset;
    bar->barFlags |= 0x40;
    if (isAreaModeOverlaid())
        bar->barFlags |= 0x80;
}

// The index takes the low byte and the type the next one: index 2 with type 1 gives 2 + 256 = 258.
int32_t packKeySigValue(int32_t index, int32_t type) { return (index & 0xFF) | (type & 0xFF) << 8; }

InkRect engineRect(const int32_t rect[4])
{
    // The engine's records are packed: a rectangle inside one need not lie on a word boundary.
    int32_t v[4];
    std::memcpy(v, rect, sizeof v);
    return InkRect{v[0], v[1], v[2], v[3]};
}

void offsetRectByOrigin(InkRect* rect)
{
    rect->top += RecognitionState.originY, rect->bottom += RecognitionState.originY;
    rect->left += RecognitionState.originX, rect->right += RecognitionState.originX;
}

void offsetPointByOrigin(InkPoint* point)
{
    point->x += RecognitionState.originX;
    point->y += RecognitionState.originY;
}

uint32_t countCoveredInk(const uint32_t* labels, const InkRect& rect, int32_t label, const CInkStroke* stroke, bool exact)
{
    const StrokeInkMask& mask = stroke->inkMask;
    if (!mask.bits)
        return 0;
    // Clipping to the mask's rectangle keeps hasMaskBit inside its bytes. Both rectangles include
    // the bar's origin, which is why the exact test takes it off again before it looks up a label.
    const InkRect area = clipRect(rect, mask.rect);
    uint32_t count = 0;
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x) {
            if (!hasMaskBit(mask, x, y))
                continue;
            if (exact && labelWord(labels, y - RecognitionState.originY + 1, x - RecognitionState.originX) !=
                             static_cast<uint32_t>(label))
                continue;
            ++count;
        }
    // The limit keeps coverage from exceeding the stroke's total ink.
    return std::min(count, stroke->inkTotal);
}

void trimRectToLabel(const uint32_t* labels, InkRect* rect, int32_t label)
{
    auto trim = [&](auto matches) {
        auto column = [&](int32_t x, int32_t top, int32_t bottom) {
            for (int32_t y = top; y < bottom; ++y)
                if (matches(labelWord(labels, y, x)))
                    return true;
            return false;
        };
        auto row = [&](int32_t y, int32_t left, int32_t right) {
            for (int32_t x = left; x < right; ++x)
                if (matches(labelWord(labels, y, x)))
                    return true;
            return false;
        };
        // Works on a copy, so a box without a matching pixel is left as it was and the second
        // attempt starts from the full box. Once the left edge has stopped at a match, the box is
        // known to hold one, and the other three edges stop before they cross.
        InkRect r = *rect;
        while (r.left < r.right && !column(r.left, r.top, r.bottom))
            ++r.left;
        if (r.left == r.right)
            return false;
        while (r.right > r.left && !column(r.right - 1, r.top, r.bottom))
            --r.right;
        while (r.top < r.bottom && !row(r.top, r.left, r.right))
            ++r.top;
        while (r.bottom > r.top && !row(r.bottom - 1, r.left, r.right))
            --r.bottom;
        *rect = r;
        return true;
    };
    // Bit 0 marks a pixel no live region claims; the pixel still belongs to the label.
    if (!trim([label](uint32_t w) { return (w | 1u) == (static_cast<uint32_t>(label) | 1u); }))
        trim([](uint32_t w) { return w != uint32_t{kNoLabel}; });
}

bool copyResultPayload(uint8_t kind, const ResultPayloadSource& source, CInterpItem* item)
{
    // Must be worked out before ensureItemPayload, after which there is a payload in any case. The
    // result is true only if an earlier payload of the right size was there and its meaning
    // changed: a first reading is no change, and neither is a mere shift of the rectangle.
    const bool existed = item->payload && item->payloadSize == interpPayloadSize(kind);
    void* payload = ensureItemPayload(item);
    if (!payload)
        return false;
    InkRect rect = source.rect;
    offsetRectByOrigin(&rect);
    bool changed = false;
    switch (kind) {
    case ItemHeadFilled: case ItemHeadOpen: case ItemHead27: case ItemHead28: {
        auto* p = static_cast<HeadPayload*>(payload);
        changed = p->bytes[1] != source.bytes[1] || (p->bytes[0] & 15) != (source.bytes[0] & 15) ||
                  p->bytes[2] != source.bytes[2];
        std::memcpy(p->bytes, source.bytes, 3);
        p->rect = rect;
        break;
    }
    case ItemStem: {
        auto* p = static_cast<StemPayload*>(payload);
        // A value counted by hand (more beams than the engine saw) stays.
        if (existed && source.bytes[0] > p->bytes[0])
            return false;
        // Reached when the payload is new or the source's first byte isn't above the stored one.
        // With 4 stored, a source of 5 has already returned and left everything as it was, the
        // rectangle too; with 5 stored, a source of 4 is written. The fourth byte counts as a
        // change only when the third is 1.
        changed = p->bytes[0] != source.bytes[0] || p->bytes[1] != source.bytes[1] || p->bytes[2] != source.bytes[2] ||
                  (source.bytes[2] == 1 && p->bytes[3] != source.bytes[3]);
        std::memcpy(p->bytes, source.bytes, 4);
        p->rect = rect;
        break;
    }
    case ItemAccidental: case ItemArticulation: case ItemChordMark: case ItemTuplet: {
        auto* p = static_cast<MarkPayload*>(payload);
        // A tuplet is copied but doesn't report a change, so a new ratio alone doesn't mark the
        // stroke for retypesetting.
        changed = kind != ItemTuplet && p->bytes[0] != source.bytes[0];
        std::memcpy(p->bytes, source.bytes, 3);
        p->rect = rect;
        break;
    }
    case ItemDot:
        static_cast<DotPayload*>(payload)->rect = rect;
        break;
    case ItemHairpin: {
        auto* p = static_cast<HairpinPayload*>(payload);
        p->kind = source.bytes[0];
        for (int32_t l = 0; l < 2; ++l) {
            // Lines and points carry their own coordinates and need the origin added one by one;
            // the shift of source.rect above doesn't reach them.
            p->lines[l] = source.lines[l];
            offsetRectByOrigin(&p->lines[l]);
        }
        break;
    }
    case ItemArc: case ItemArc22: case ItemArc23: {
        auto* p = static_cast<ArcPayload*>(payload);
        p->kind = source.bytes[0];
        for (int32_t i = 0; i < 3; ++i) {
            p->points[i] = source.points[i];
            offsetPointByOrigin(&p->points[i]);
        }
        p->rect = rect;
        break;
    }
    case ItemClef:
        if (source.record)
            copyClef(*static_cast<const THNPClef*>(source.record), static_cast<InkClefPayload*>(payload));
        break;
    case ItemKeyAccidental:
        if (source.record)
            copyKeySignature(*static_cast<const THNPKeySig*>(source.record), static_cast<InkKeySigPayload*>(payload));
        break;
    default:
        // Rests take up a whole range of kinds and are therefore tested here and not by a case. As
        // with stems, a source value above the stored one leaves the payload untouched.
        if (isRestItemKind(kind)) {
            auto* p = static_cast<RestPayload*>(payload);
            if (existed && source.value > p->value)
                return false;
            changed = p->kind != source.bytes[0] || p->value != source.value;
            p->kind = source.bytes[0];
            p->value = source.value;
            p->rect = rect;
        }
        break;
    }
    return existed && changed;
}

namespace {

bool stemsOfOtherDirections(CInkBar* bar, int32_t a, int32_t b)
{
    const StemPayload* first = stemPayloadOf(findItemById(bar, a, true, false, nullptr));
    const StemPayload* second = stemPayloadOf(findItemById(bar, b, true, false, nullptr));
    // The directions are compared as zero against non-zero, and only for stems whose first byte is
    // below 7. If either stem can't be found with a payload the answer is false, and the head's
    // item is then shared.
    return first && second && first->bytes[0] < 7 && second->bytes[0] < 7 && (first->bytes[1] != 0) != (second->bytes[1] != 0);
}

} // namespace

int32_t addResultItem(const uint32_t* labels, const InkRect& rawRect, const InkRect& trimmedRect, int32_t label,
                      int32_t strokeId, uint8_t kind, uint8_t staff, const ResultPayloadSource* source, int32_t extra,
                      int32_t* nextId, int32_t parentId)
{
    CInkBar* bar = RecognitionState.bar;
    InkRect raw = rawRect, trimmed = trimmedRect;
    offsetRectByOrigin(&raw);
    offsetRectByOrigin(&trimmed);
    // No bar or no such stroke gives 0, which callers take as the sign to add no children.
    CInkStroke* stroke = bar ? findStrokeById(bar, strokeId) : nullptr;
    if (!stroke)
        return 0;
    // The head shape the user chose stays whatever shape the engine saw.
    if ((stroke->flags & StrokeSetByHand) && stroke->itemCount == 1 && stroke->items[0] && isNoteItemKind(kind) &&
        (stroke->items[0]->kind == ItemHead27 || stroke->items[0]->kind == ItemHead28))
        kind = stroke->items[0]->kind;
    CInterpItem* item = nullptr;
    // The first item of the same class is taken over, so two results of one class on the same
    // stroke normally end up as one item that holds the later result. Take a head whose item hangs
    // on an up-stem: a second chord with a down-stem gets an item of its own, while another
    // up-stem rewrites the first.
    for (uint8_t i = 0; i < stroke->itemCount && !item; ++i) {
        CInterpItem* candidate = stroke->items[i];
        if (!candidate || !sameItemClass(candidate->kind, kind))
            continue;
        // A head shared by an up-stem and a down-stem chord keeps one item per stem.
        if (isNoteItemKind(kind) && isNoteItemKind(candidate->kind) && parentId && candidate->parentId &&
            candidate->parentId != parentId && stemsOfOtherDirections(bar, parentId, candidate->parentId))
            continue;
        item = candidate;
    }
    uint8_t oldKind = 0;
    int32_t id = 0;
    if (item) {
        oldKind = item->kind;
        id = item->id;
        // An item that already has an id keeps it, so children that name it as their parent stay
        // attached from one recognition to the next.
        if (!id)
            id = (*nextId)++;
    } else {
        item = newInterpItem();
        id = (*nextId)++;
        appendStrokeItem(stroke, item);
    }
    // The payload outlives the reset of the other fields, as copyResultPayload compares the new
    // reading with the old one and may keep the old value. Without this the pointer would be lost
    // and the memory leaked.
    void* payload = item->payload;
    const uint32_t payloadSize = item->payloadSize;
    *item = CInterpItem{};
    item->payload = payload;
    item->payloadSize = payloadSize;
    item->kind = kind;
    const InkRect* used = &trimmed;
    // First counts only ink whose pixels carry this label inside the trimmed box. If there is
    // none, all of the stroke's ink in the raw box counts, whatever its label, and the item's
    // rectangle then comes from the raw box too.
    item->coverage = countCoveredInk(labels, trimmed, label, stroke, true);
    if (!item->coverage) {
        item->coverage = countCoveredInk(labels, raw, label, stroke, false);
        used = &raw;
    }
    item->rect = clipRect(*used, strokeBoundsOf(stroke));
    item->label = label;
    item->staff = staff;
    item->extra = extra;
    item->id = id;
    item->parentId = parentId;
    // A head that isn't tap-selectable itself can still alter a typeset chord, so the synthetic
    // stroke holding its stem is marked instead.
    if (isNoteItemKind(kind) && parentId && !(stroke->flags & StrokeTapSelectable)) {
        CInkStroke* parentStroke = nullptr;
        const CInterpItem* parent = findItemById(bar, parentId, true, false, &parentStroke);
        if (parent && parent->kind == ItemStem && parentStroke && (parentStroke->flags & StrokeSynthetic))
            markStrokeForRetypeset(bar, parentStroke);
    }
    if (source) {
        const bool changed = copyResultPayload(kind, *source, item);
        // Besides a changed payload, a changed kind counts, such as a filled head now read as
        // open. A new item has oldKind 0 and so doesn't count as changed.
        if ((changed || (oldKind && oldKind != kind)) && (stroke->flags & StrokeSynthetic))
            markStrokeForRetypeset(bar, stroke);
    }
    return id;
}

void matchResultsToStrokes(const uint32_t* labels)
{
    MutexGuard guard(HandScoreLock);
    CInkBar* bar = RecognitionState.bar;
    if (!bar)
        return;
    cleanStrokesDue(bar);
    // Taken after the cleaning, so ids of items just removed don't push the counter up. Starting
    // one past the highest id keeps new items apart from those that stay.
    int32_t nextId = maxItemIdInBar() + 1;
    const int32_t staves = std::clamp(RecognitionState.staffCount, 1, 2);
    // At least one staff and at most two are read, whatever the state holds. A staff without
    // counts is skipped and the other is still read.
    for (int32_t s = 0; s < staves; ++s) {
        THNPSymbolCounts counts;
        if (!engineSymbolCounts(static_cast<int16_t>(s), &counts))
            continue;
        const ResultReader in{labels, static_cast<uint8_t>(s), &nextId};
        readChords(in, counts.counts[kHNPChords]);
        readRests(in, counts.counts[kHNPRests]);
        readArcs(in, counts.counts[kHNPArcs]);
        readHairpins(in, counts.counts[kHNPHairpins]);
        readTuplets(in, counts.counts[kHNPTuplets]);
        readKeySignatures(in, counts.counts[kHNPKeySigs]);
        // The facade delivers no time signatures, so none is asked for.
        readClefs(in, counts.counts[kHNPClefs]);
    }
    // The masks can go only now, as coverage and the search for a head's own stroke both read
    // them, for the second staff as well as the first.
    forEachBarStroke(bar, [](CInkStroke* s) {
        freeStrokeInkMask(s);
        return true;
    });
    // Must run before the flags are set below: it picks the strokes new to this pass by their
    // missing StrokeRecognised. Strokes set by hand are left where they are.
    forEachBarStroke(bar, [bar](CInkStroke* s) {
        if (!s->symbol && !(s->flags & (StrokeRecognised | StrokeSetByHand)) && s->itemCount)
            placeStrokesOnStaff(9, bar, s);
        return true;
    });
    // Marks all strokes of the bar, even those that received no item, so the next pass doesn't
    // clean them unless the flag is cleared in between.
    forEachBarStroke(bar, [](CInkStroke* s) {
        s->flags = static_cast<uint16_t>((s->flags & ~StrokeRecogniseAgain) | StrokeRecognised);
        return true;
    });
}
