// The stem construct's geometry: its bounds, the part of it without its heads and the part at
// them, its rectangle in output form, the regions it uses, and the copy made for another region.
#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/EpisodeRegions.h"
#include "engine/ObjectAccumulator.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/SpotLines.h"

#include <algorithm>
#include <bit>

namespace {

// Works out which boxes and pixels belong to a stem from its region, its heads' anchors, its line
// primitive and its role, which tells at which end the heads sit. ComputeGeometry is the centre:
// it renews m_bounds, and the bounds, the output rectangle and the pixel count call it afresh each
// time. The other methods keep the links in order while stems are copied, committed, reset or
// withdrawn: heads point back to one stem, and tails are released only when countedTails is set.
// Internally y grows upwards, so a box's bottom is its upper edge on the page.
constexpr uint32_t kHeadShapeRegionHead = 0x4000, kHeadShapeExtent = 0x2, kHeadShapeOwnCut = 0x40;
constexpr uint32_t kRegionHoleFlag = 0x8, kHeadAlongStem = 0x10;
constexpr double kFullBoundsHeadCover = 19;

bool HasRegion(const std::vector<TComponentContiguousRegion>& v, const TBitmapRegion* r)
{
    return std::any_of(v.begin(), v.end(), [r](const TComponentContiguousRegion& c) { return c.region == r; });
}

}  // namespace

uint32_t TStemConstruct::CollectedHeadFlags() const
{
    uint32_t f = headVectorFlags;
    for (const THeadConstruct* h : heads) f |= h->headFlags;
    return f;
}

// Returns null and leaves m_bounds alone when there is no head or no region. Both out boxes may be
// null. headExtents chooses the heads' own extents over the bounds of their regions.
const TSRect* TStemConstruct::ComputeGeometry(TSRect* lineBox, TSRect* headBox, bool headExtents)
{
    if (heads.empty() || !m_region) return nullptr;
    const TParseMetrics& m = HandwritingEngine.metrics;
    const TEngineMetricTable& g = HandwritingEngine.engineMetrics;
    const int32_t headMargin = (g.gStemMetric25 + g.gStemMetric24) / 2;
    TSRect r = m_region->GetBounds();
    TSRect b = TSRect::FromPoint(heads.front()->GetAnchor());
    TSRect extent;
    extent.ResetForUnion();
    bool ownCut = false;
    for (THeadConstruct* h : heads)
    {
        b.Include(h->GetAnchor());
        ownCut = ownCut || (h->shapeFlags & kHeadShapeOwnCut);
        // Such a head lies on a region of its own, so the clipping rectangle is widened by it;
        // otherwise the intersection with r below would cut the head off.
        if ((h->shapeFlags & kHeadShapeRegionHead) && h->GetRegion()) r.Union(h->GetRegion()->GetBounds());
        // A head without this flag counts with its anchor alone.
        if (!(h->shapeFlags & kHeadShapeExtent)) continue;
        if (headExtents && h->extent.left != kEmptyValue)
            extent.Union(h->extent);
        else if (!headExtents && h->GetRegion())
            extent.Union(h->GetRegion()->GetBounds());
    }
    if (extent.HasContent())
    {
        extent.Grow(headMargin);
        b.Union(extent);
    }
    else
    {
        // Until the pen metrics give the expected head width, the nominal one (or a stave size).
        const TParseDispatcher* d = TParseDispatcher::GetCurrent();
        const int32_t w = d && d->GetNominalHeadWidth() > 0 && d->GetNominalHeadWidth() < kNotComputed
                              ? d->GetNominalHeadWidth()
                              : m.staveSize;
        b.Grow(w / 2);
    }
    const bool headsAtUpperEnd = role == kStemHeadsAtUpperEnd;
    // The heads' edge on the side of the line, noted before the line's box is joined to b, so that
    // headBox can be trimmed back to the heads at the end.
    const int32_t e = headsAtUpperEnd ? b.top : b.bottom;
    TSRect l = b;
    if (const TLinePrimitive* line = GetLinePrimitive())
    {
        // The line's box is stopped at the heads' outer edge, so a line running on past them does
        // not stretch the bounds there.
        l = *line->GetBounds();
        l.right += m.eighthStave;
        if (headsAtUpperEnd)
            l.bottom = MinInt(l.bottom, b.bottom);
        else
            l.top = MaxInt(l.top, b.top);
        b.Union(l);
    }
    b.Intersect(r);
    // A closed hole ending at the bounds' left side is an open head's or a slur's, not the stem's:
    // the bounds start beside it.
    const auto* own = dynamic_cast<const TContiguousRegion*>(m_region);
    if (!(flags & kStemStemlessFlag) && own && (own->GetFlags() & kRegionHoleFlag))
    {
        const int32_t holeEnd = own->GetLargestClosureRect().right;
        // With b.left at 50 and a quarterStave of 5, a hole ending anywhere from 49 to 54 counts;
        // one ending at 52 moves the left side to 54.
        if (holeEnd >= b.left - 1 && holeEnd < b.left + m.quarterStave) b.left = holeEnd + 2;
    }
    // This comes after the clip and the hole step, so neither can push the left side beyond x - 1.
    if (headsAtUpperEnd && !ownCut && x != kEmptyValue) b.left = MinInt(b.left, x - 1);
    if (headBox)
    {
        *headBox = b;
        if (headsAtUpperEnd) headBox->top = e;
        else if (role == kStemHeadsAtLowerEnd) headBox->bottom = e;
    }
    if (lineBox)
    {
        // An empty line box tells callers that there is no line to use, which CountCoveredPixels
        // tests with HasContent.
        if (role == kStemless || !GetLinePrimitive()) lineBox->ResetForUnion();
        else *lineBox = l;
    }
    m_bounds = b;
    return &m_bounds;
}

const TSRect& TStemConstruct::GetBounds()
{
    // The returned pointer is ignored: without heads or region the bounds of the last successful
    // computation are handed out.
    ComputeGeometry(nullptr, nullptr);
    return m_bounds;
}

bool TStemConstruct::GetOutputRect(TSRect& out)
{
    TSRect l;
    const TSRect* b = ComputeGeometry(&l, nullptr);
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    // A stem without heads yet shows its line's rectangle.
    if (!b) return TConstruct::GetOutputRect(out);
    if (!d) return false;
    const int32_t h = d->GetBitmapHeight();
    // Output rows count from the top, so the edges change places: in a bitmap 100 high, an upper
    // edge of 80 and a lower one of 30 become rows 20 and 70. These first values suit heads at the
    // lower end, where the line reaches up and the heads close the rectangle below.
    int32_t upper = l.bottom, lower = b->top;
    const TSRect* across = &l;
    // With the heads at the upper end the heads give the upper edge and the line the lower one. A
    // stemless construct has an empty line box, so all its sides come from b.
    if (role == kStemHeadsAtUpperEnd) upper = b->bottom, lower = l.top;
    else if (role == kStemless) upper = b->bottom, lower = b->top, across = b;
    out.Set(h - upper, across->left, h - lower, across->right);
    return true;
}

int32_t TStemConstruct::CountCoveredPixels(TBitmapRegion* region)
{
    TSRect l, q;
    // A null region or a stem without geometry covers nothing. The region need not be the stem's
    // own.
    if (!region || !ComputeGeometry(&l, &q)) return 0;
    int32_t n = region->CountPixelsInRect(q);
    if (l.HasContent()) n += region->CountPixelsInRect(l);
    if (tailCount != 0 && !tailBox.IsUnset()) n += region->CountPixelsInRect(tailBox);
    return n;
}

bool TStemConstruct::CollectComponents(std::vector<TComponentContiguousRegion>& out)
{
    TConstruct::CollectComponents(out);
    for (const THeadConstruct* h : heads)
    {
        TBitmapRegion* r = h->GetRegion();
        // The stem's region and those the base class has put in `out` are skipped, as is a region
        // that two heads share after its first entry.
        if (!r || r == m_region || !h->HasFlagBit(5) || HasRegion(out, r)) continue;
        out.emplace_back(r, (h->headFlags & 0x20) ? 3 : 1);
    }
    for (const TTailConstruct* t : tails)
        if (t && t->GetRegion() && !HasRegion(out, t->GetRegion())) out.emplace_back(t->GetRegion(), 0);
    return true;
}

// Makes a second stem that keeps the heads lying off `region`, while this one keeps its full list.
// With heads on regions A and B and a call for B, the copy holds the head on A. Returns null when
// no split is possible.
TStemConstruct* TStemConstruct::SplitForRegion(TBitmapRegion* region, TConstructVector<TStemConstruct>& stems)
{
    if (!region || region == m_region || heads.size() <= 1) return nullptr;
    const bool splits = std::any_of(heads.begin(), heads.end(),
                                    [region](const THeadConstruct* h) { return h->HasFlagBit(5) && h->GetRegion() == region; });
    const bool keeps = std::any_of(heads.begin(), heads.end(),
                                   [region](const THeadConstruct* h) { return h->GetRegion() != region; });
    // A copy that would keep no head is never made, so the vector never holds one to take back.
    if (!splits || !keeps) return nullptr;
    TStemConstruct* copy = stems.Add(*this);
    if (!copy) return nullptr;
    std::erase_if(copy->heads, [region](const THeadConstruct* h) { return h->GetRegion() == region; });
    // The heads are shared by both stems but have one parent pointer each, which now names the
    // copy.
    for (THeadConstruct* h : copy->heads) h->SetParent(copy);
    return copy;
}

TStemConstruct::TStemConstruct(const TStemConstruct& o) : TConstruct(o)
{
    // AssignStem does not carry m_bounds over, hence the line after it. It also calls
    // ReleaseTails, which relies on a new object having no counted tails.
    AssignStem(o);
    m_bounds = o.m_bounds;
}

void TStemConstruct::ReleaseTails()
{
    // Tails that another vector holds are only forgotten.
    if (countedTails)
        for (TTailConstruct* t : tails)
            if (t) t->Release();
    tails.clear();
    countedTails = false;
}

void TStemConstruct::AssignStem(const TStemConstruct& o)
{
    // Without this test ReleaseTails would empty the very list that is about to be copied.
    if (&o == this) return;
    TConstruct::Assign(o);
    // The new tails are retained before the old ones are released, so a tail held by both stems
    // cannot lose its last count in between.
    if (o.countedTails)
        for (TTailConstruct* t : o.tails)
            if (t) t->Retain();
    ReleaseTails();
    countedTails = o.countedTails;
    m_confidence = o.m_confidence, tailLength = o.tailLength;
    role = o.role, flags = o.flags, headVectorFlags = o.headVectorFlags;
    heads = o.heads, tails = o.tails, dotCount = o.dotCount;
    attachment = o.attachment, attachmentCode = o.attachmentCode, chord = o.chord;
    spotLines = o.spotLines, angle = o.angle, x = o.x, headEndY = o.headEndY;
    tailBox = o.tailBox, tailCount = o.tailCount, beamAttachY = o.beamAttachY, expectedLength = o.expectedLength;
    beamLeftX = o.beamLeftX, beamRightX = o.beamRightX, beamFit = o.beamFit;
    beamGap = o.beamGap, beamedLength = o.beamedLength;
    topBeamPoint = o.topBeamPoint, bottomBeamPoint = o.bottomBeamPoint;
    // Heads have one parent, so after an assignment they belong to the stem assigned to, not to
    // the source.
    for (THeadConstruct* h : heads) h->SetParent(this);
}

bool TStemConstruct::EpisodeBeyondHeads(const TEpisodeRegion& e) const
{
    if (heads.empty()) return false;
    // The start values lie beyond ordinary anchors on either side, so the first head replaces
    // both.
    int32_t lowY = kNotComputed, highY = int32_t(0xc0000000);
    for (const THeadConstruct* h : heads)
    {
        const int32_t y = h->GetAnchor().y;
        lowY = MinInt(lowY, y), highY = MaxInt(highY, y);
    }
    // The stroke reaches past the head farthest from the heads' end of the line.
    const TSRect& b = e.GetBounds();
    // A box's bottom is one past its last row, hence the 1: with the highest anchor at 40, a
    // stroke with bottom 41 does not reach past it and one with 42 does.
    return role == kStemHeadsAtUpperEnd ? b.top < lowY : b.bottom - 1 > highY;
}

// Tries the cheapest evidence first and keeps the stroke it finds in `episode`. A null result is
// not remembered as final, so a later call searches again.
TEpisodeRegion* TStemConstruct::GetEpisode() const
{
    if (episode) return episode;
    if (heads.empty() || !m_region) return nullptr;
    TRegionMap* map = m_region->GetMap();
    auto* drawn = ToDrawnRegion(m_region);
    if (drawn && map && drawn->GetEpisodeCount() == 1) return episode = map->SelectEpisode(drawn, 1);
    if (role == kStemless) return episode = heads.front()->GetEpisode();
    const TLinePrimitive* line = GetLinePrimitive();
    if (!line) return nullptr;
    // Of the line's two strokes the first that reaches past the heads is taken; one that stays
    // among them may be a head's.
    for (TEpisodeRegion* e : {line->GetEpisode(), line->GetSecondEpisode()})
        if (e && EpisodeBeyondHeads(*e)) return episode = e;
    if (!map) return nullptr;
    // Two samples on the line between the heads and its far end name the stroke by its bit.
    const TParseMetrics& m = HandwritingEngine.metrics;
    int32_t y1 = 0, y2 = 0;
    if (role == kStemHeadsAtUpperEnd)
    {
        int32_t lowest = kNotComputed;
        for (const THeadConstruct* h : heads) lowest = MinInt(lowest, h->GetAnchor().y);
        // The samples lie about the middle of the bare line, one staveSize apart: a lowest anchor
        // of 100, a line start at 40, a halfStave of 4 and a staveSize of 8 give 74 and 66.
        y1 = (lowest + line->GetStart().y) / 2 + m.halfStave, y2 = y1 - m.staveSize;
    }
    else
    {
        int32_t highest = int32_t(0xc0000000);
        for (const THeadConstruct* h : heads) highest = MaxInt(highest, h->GetAnchor().y);
        y1 = (highest + line->GetEnd().y) / 2 - m.halfStave, y2 = y1 + m.staveSize;
    }
    const TSPoint p1{line->XAtY(y1), y1}, p2{line->XAtY(y2), y2};
    uint32_t bits = 0;
    // The stroke bits are bits 16 to 29 of a map word; the mask drops the label below them and the
    // two bits above.
    for (const TSPoint& p : {p1, p2}) bits |= map->GetEpisodeBits(p) & 0x3fff0000u;
    // No bit means that both samples missed the ink, and several mean that strokes meet there;
    // neither names one stroke.
    if (std::popcount(bits) != 1) return nullptr;
    const TSPoint& at = (map->GetEpisodeBits(p1) & bits) ? p1 : p2;
    // The bit's place less 16 is the slot, so bit 19 stands for slot 3. The point passed is one
    // where that bit was really seen.
    return episode = map->FindEpisodeBySlot(std::countr_zero(bits) - 16, at);
}

// The result refers to m_fullBounds, which the next call overwrites, so a caller that needs two
// results must copy the first.
const TSRect& TStemConstruct::GetFullBoundsFor(const TSRect* r)
{
    if (role == kStemless)
    {
        m_fullBounds = m_region ? m_region->GetBounds() : GetBounds();
        return m_fullBounds;
    }
    const TParseMetrics& m = HandwritingEngine.metrics;
    const int32_t half = m.halfStave;
    // Pulls the box back from a head, half a stave short of its anchor. With halfStave 4 and an
    // anchor at 100, the bottom becomes at most 96 for heads at the upper end, and the top at
    // least 104 otherwise.
    auto cut = [&](const THeadConstruct& h) {
        const int32_t y = h.GetAnchor().y;
        if (role == kStemHeadsAtUpperEnd) m_fullBounds.bottom = MinInt(m_fullBounds.bottom, y - half);
        else m_fullBounds.top = MaxInt(m_fullBounds.top, y + half);
    };
    if (r)
    {
        m_fullBounds = GetBounds();
        const int64_t area = r->Area();
        for (THeadConstruct* h : heads)
        {
            TSRect o = h->GetBounds();
            const int64_t covered = o.Intersect(*r) ? o.Area() : 0;
            // A head is cut off unless it covers more than 19 percent of r: for an area of 200, a
            // head covering 38 is cut off and one covering 39 stays in. An empty r cuts nothing.
            if (area > 0 && covered * 100 <= int64_t(kFullBoundsHeadCover * double(area))) cut(*h);
        }
    }
    else
    {
        const TLinePrimitive* line = GetLinePrimitive();
        m_fullBounds = line ? *line->GetBounds() : GetBounds();
        TParseDispatcher* d = TParseDispatcher::GetCurrent();
        const int32_t t = d ? d->GetStatistics().GetStrokeThickness(kStatHorizontal, kStatEither) : 0;
        if (t > 0 && t < kNotComputed && m_fullBounds.Width() < t)
        {
            // A line thinner than the usual stroke is widened about its centre: a thickness of 10
            // gives a reach of 7 to either side.
            const int32_t c = m_fullBounds.CentreX(), reach = t * 70 / 100;
            m_fullBounds.WidenX(c - reach, c + reach);
        }
        for (THeadConstruct* h : heads)
            if (h->headFlags & kHeadAlongStem) cut(*h);
    }
    // Tails widen the box to the right only; its height is left as the heads and the line made it.
    for (const TTailConstruct* t : tails)
        if (t && !t->GetRect().IsUnset()) m_fullBounds.right = MaxInt(m_fullBounds.right, t->GetRect().right);
    return m_fullBounds;
}

bool TStemConstruct::Commit(TBitmapRegion* region)
{
    for (THeadConstruct* h : heads)
    {
        h->SetParent(this);
        if (h->HasFlagBit(5) || h->HasFlagBit(6))
        {
            h->Commit(h->GetRegion());
            // The flag is set after the head's own commit and on its own region; the stem's region
            // is claimed further down.
            if (auto* hr = dynamic_cast<TContiguousRegion*>(h->GetRegion())) hr->SetFlags(hr->GetFlags() | kRegionHoleFlag);
        }
        ClaimRegion(h->GetRegion(), this);
    }
    for (TTailConstruct* t : tails)
        if (t)
        {
            t->Commit(t->GetRegion());
            t->SetParent(this);
        }
    ClaimRegion(m_region, this);
    return TConstruct::Commit(region);
}

bool TStemConstruct::Remove()
{
    // The group is looked up before the base class removes the stem, so it is still known whatever
    // that call does to the links.
    auto* group = m_parent && m_parent->GetKind() == kConstructBeamGroup ? static_cast<TBeamGroupConstruct*>(m_parent)
                                                                          : nullptr;
    if (!TConstruct::Remove() || !group) return true;
    const auto live = std::count_if(group->stems.begin(), group->stems.end(),
                                    [](const TStemConstruct* s) { return s && !s->IsDeleted(); });
    // A beam group needs two stems, so it goes when a single live one is left. With none left
    // there is nothing to do here.
    if (live == 1) group->Remove();
    return true;
}

// Brings a used stem back to an empty state on a new region. The cached stroke has to go too, or
// GetEpisode would go on returning the old region's.
void TStemConstruct::Reinit(TBitmapRegion* region, uint32_t flagsValue)
{
    TConstruct::Reinit(region);
    spotLines = nullptr, episode = nullptr;
    flags = flagsValue, role = kStemUndecided, angle = 1000.0;
    beamAttachY = expectedLength = x = headEndY = kEmptyValue;
    // Zero stands for no beamed neighbour on that side; EraseLedgerLines tests for it.
    beamLeftX = beamRightX = 0;
    tailLength = 0, tailCount = 0, dotCount = 0;
    topBeamPoint = bottomBeamPoint = TSPoint{kEmptyValue, kEmptyValue};
    heads.clear();
    headVectorFlags = 0;
    ReleaseTails();
}

void TStemConstruct::ReleaseParts()
{
    if (spotLines) spotLines->ReleaseLines();
    // The heads stay in the list and lose only their link to this stem.
    for (THeadConstruct* h : heads) h->SetParent(nullptr);
}

void TStemConstruct::ReleasePrimitives() { ReleaseParts(); }

// Takes the stem out of the accumulator and, when that succeeds, removes it from the parse.
// Returns false when nothing was withdrawn, and a group of fewer than two stems is refused at
// once.
bool TStemConstruct::WithdrawFrom(TParseDispatcher& d)
{
    TObjectAccumulator& acc = d.GetAccumulator();
    bool withdrawn = false;
    auto* group = m_parent && m_parent->GetKind() == kConstructBeamGroup ? static_cast<TBeamGroupConstruct*>(m_parent)
                                                                          : nullptr;
    if (group)
    {
        std::vector<TStemConstruct*>& members = group->stems;
        if (members.size() < 2) return false;
        if (members.size() == 2)
        {
            // Two stems are no group without each other.
            for (TStemConstruct* s : members)
            {
                // The call stands before the `||` so that it runs for the second stem even when
                // the first was withdrawn.
                withdrawn = acc.WithdrawChord(s) || withdrawn;
                s->ReleasePrimitives();
            }
        }
        else
        {
            withdrawn = acc.WithdrawChord(this);
            // Has to be asked before the erase, which gives the list another front.
            const bool first = members.front() == this;
            std::erase(members, this);
            m_parent = nullptr;
            // When the group's first stem leaves, its region forgets it and gives up its
            // ownership, and the first remaining stem that was accumulated is marked withdrawn in
            // the accumulator.
            if (first)
            {
                if (auto* own = dynamic_cast<TContiguousRegion*>(m_region))
                {
                    TConstructInfoVector::Erase(own->GetConstructInfos(), this);
                    if (own->GetOwner() == this) own->SetOwner(nullptr);
                }
                for (TStemConstruct* s : members)
                    if (s->IsAccumulated(false))
                    {
                        acc.MarkChordWithdrawn(s);
                        break;
                    }
            }
        }
    }
    else
        withdrawn = acc.WithdrawChord(this);
    if (!withdrawn) return false;
    // This very stem when the parse's vector holds it, else the first live one of its serial id:
    // another stem at the same x may be another staff's.
    TConstructVector<TStemConstruct>& stems = d.GetConstructs().stems;
    TStemConstruct* found = nullptr;
    for (size_t i = 0; i < stems.size() && found != this; ++i)
        if (&stems[i] == this || (!found && stems[i].GetSerial() == GetSerial() && !stems[i].IsDeleted()))
            found = &stems[i];
    // In the two-stem case m_parent still names the group here, so Remove can go on to remove the
    // group as well. After the erase above it is null, and the larger group stays.
    if (found) found->Remove();
    return true;
}
