/*
 * Runs over the accumulated accidentals in list order and writes each one's data into the output
 * entry of a note head. The exact staff step is tried first; a null result there leads to the
 * search one step away. The exact search also records the link on the head itself, so an
 * accidental's result depends on the ones handled before it. Groups, accidentals and the bitmap
 * height must be filled in beforehand.
 */
#include "engine/AccidentalAttachment.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"

#include <cstdlib>

namespace
{
constexpr int32_t kFar = 0x40000000;

bool HeadsOf(const TLinkedStemGroup& g, int16_t staffId) { return g.staffId == staffId && g.headCount > 0; }

// The smallest of the three counts, so that one index is valid in both heads and notes.
size_t HeadsUsed(const TLinkedStemGroup& g)
{
    size_t n = g.heads.size() < g.notes.size() ? g.heads.size() : g.notes.size();
    return n < g.headCount ? n : g.headCount;
}
}  // namespace

void TAccidentalAttachment::StoreAccidental(const TAccidentalConstruct& a, TNoteOutputEntry& entry) const
{
    entry.accidentalX = a.position.x;
    // Flips the row: with a height of 100, map row 0 becomes 99.
    entry.accidentalY = bitmapHeight - 1 - a.position.y;
    entry.accidentalKind = a.type;
    const TBitmapRegion* region = a.GetRegion();
    entry.accidentalLabel = region ? region->GetLabel() : 0;
    entry.accidentalConfidence = a.ClampedConfidence();
    entry.accidentalRect.Set(a.centre.x - a.halfSize.x, a.centre.y - a.halfSize.y, a.centre.x + a.halfSize.x,
                             a.centre.y + a.halfSize.y);
    entry.accidental = &a;
}

void TAccidentalAttachment::AttachAccidental(const TAccidentalConstruct& a, TNoteOutputEntry& entry) const
{
    StoreAccidental(a, entry);
}

// The rectangle's axes are swapped, so top and bottom are compared with x. With a stave size of
// 20, an accidental at x 100 and a head at 200, a group blocks only if it lies strictly within 120
// to 180 and spans the accidental's flipped row.
bool TAccidentalAttachment::IsBlockedBetween(const TSPoint& a, const TSPoint& h, int16_t staffId) const
{
    const int32_t s = HandwritingEngine.metrics.staveSize;
    const int32_t flipped = bitmapHeight - 1 - a.y;
    for (const TLinkedStemGroup& g : groups)
        if (g.staffId == staffId && g.outputRect.top > a.x + s && g.outputRect.bottom < h.x - s &&
            g.outputRect.left < flipped && flipped < g.outputRect.right)
            return true;
    return false;
}

TNoteOutputEntry* TAccidentalAttachment::FindAccidentalNote(TAccidentalConstruct*& a, TAccidentalConstruct** other)
{
    *other = nullptr;
    int32_t best = kFar;
    TNoteOutputEntry* entry = nullptr;
    THeadConstruct* candidate = nullptr;
    const int32_t minimum = HandwritingEngine.metrics.accidentalMinimumDistance;
    for (TLinkedStemGroup& g : groups)
    {
        if (!HeadsOf(g, a->GetStaffId())) continue;
        for (size_t k = 0; k < HeadsUsed(g); ++k)
        {
            THeadConstruct* h = g.heads[k];
            // Done before the step test, so a head already linked to this accidental regains its
            // flag even on another step.
            if (h->accidental == a) h->shapeFlags |= THeadConstruct::kHasAccidental;
            if (h->staffPosition != a->staffStep) continue;
            const TSPoint anchor = h->GetAnchor();
            const int32_t d = anchor.x - a->centre.x;
            if (d > minimum && d < best && !IsBlockedBetween(a->centre, anchor, g.staffId))
                best = d, entry = &g.notes[k], candidate = h;
        }
    }
    if (!candidate) return nullptr;
    // A head counts as taken only when both flag and link are set.
    if (!(candidate->shapeFlags & THeadConstruct::kHasAccidental) || !candidate->accidental)
    {
        candidate->shapeFlags |= THeadConstruct::kHasAccidental;
        candidate->accidental = a;
        return entry;
    }
    TAccidentalConstruct* e = candidate->accidental;
    const int32_t delta = a->centre.x - e->centre.x;
    if (delta == 0) return entry;
    // The head's link follows the accidental its entry is written with, so that reading the chord
    // again labels the entry with that accidental's region.
    if (TAccidentalConstruct::IsPairedWith(*a, *e))
    {
        // The right-hand one of a pair always ends up in a, which is why a is passed by reference;
        // the left one goes out through other.
        if (delta > 0)
            *other = e;
        else
            *other = a, a = e;
        candidate->accidental = a;
        return entry;
    }
    // Unpaired accidentals compete for the head and the one further right keeps it.
    if (delta < 0) return nullptr;
    candidate->accidental = a;
    return entry;
}

TNoteOutputEntry* TAccidentalAttachment::FindNeighbourNote(const TAccidentalConstruct& a)
{
    const int32_t s = HandwritingEngine.metrics.staveSize;
    // With both widths unset and a stave size of 20, the reach is 10 + 20 = 30.
    const int32_t reach = (headWidth > 0 ? headWidth : s) / 2 + (accidentalWidth > 0 ? accidentalWidth : s);
    int32_t best = kFar;
    TNoteOutputEntry* result = nullptr;
    for (TLinkedStemGroup& g : groups)
    {
        if (!HeadsOf(g, a.GetStaffId())) continue;
        for (size_t k = 0; k < HeadsUsed(g); ++k)
        {
            const THeadConstruct* h = g.heads[k];
            if (std::abs(h->staffPosition - a.staffStep) != 1) continue;
            const int32_t d = h->GetAnchor().x - a.centre.x;
            if (d > reach) continue;
            // An existing link wins at once, ahead of any nearer head and without the lower
            // distance limit below.
            if (h->accidental == &a) return &g.notes[k];
            if (d > (s >> 1) && d < best) best = d, result = &g.notes[k];
        }
    }
    return result;
}

bool TAccidentalAttachment::AttachAccidentals()
{
    const int32_t s = HandwritingEngine.metrics.staveSize;
    for (TAccidentalConstruct* accidental : accidentals)
    {
        // Its own accumulated bit, not its chain's; a marked one was taken by another object.
        if (!accidental->IsAccumulated(false) || accidental->IsMarked()) continue;
        TAccidentalConstruct* acc = accidental;
        TAccidentalConstruct* other = nullptr;
        TNoteOutputEntry* entry = FindAccidentalNote(acc, &other);
        // The type must change before the entry is written, since the entry copies it. With a
        // stave size of 20, centres 29 apart merge and 30 do not.
        if (other && acc->centre.x - other->centre.x < s * 150 / 100) acc->type = TAccidentalConstruct::kDoubleFlat;
        if (entry)
            AttachAccidental(*acc, *entry);
        else if (TNoteOutputEntry* neighbour = FindNeighbourNote(*accidental))
            AttachAccidental(*accidental, *neighbour);
    }
    return true;
}
