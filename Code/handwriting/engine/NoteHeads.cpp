// Note heads on a stem: the head vector's operations and the candidate test that keeps one head per
// staff position.
#include "engine/NoteHeads.h"

#include "engine/BitmapRegions.h"
#include "engine/HeadRating.h"
#include "engine/LinePrimitives.h"
#include "engine/MetricControl.h"
#include "engine/ParseDispatcher.h"

#include <algorithm>

// Turns measured candidates into the heads a stem keeps. TryCandidate builds a temporary head,
// weighs it through CompareOnStem against the head at its position or beside it, and puts the
// winner into the dispatcher's pool and the vector. The vector reaches its list and fields through
// pointers, so the same operations serve a stem's own list or a private one. Removal unties a head
// from parent and region but leaves it in the pool. The collected flags are a summary that
// CollectFlags refreshes, so a plain Remove leaves them as they were. TryCandidate needs a current
// dispatcher and refuses without one.
TpHeadConstructVector::TpHeadConstructVector(TStemConstruct& owner)
    : m_items(&owner.heads), m_fields(&owner.headFields), m_owner(&owner)
{
}

// With no owner, Insert gives heads a null parent, so GetConfidence falls back on their stored
// value.
TpHeadConstructVector::TpHeadConstructVector(uint32_t collectedFlags) : m_items(&m_own), m_fields(&m_ownFields)
{
    m_ownFields.collectedFlags = collectedFlags;
}

// The pointers aim at the copy's own members, so adding or removing here leaves the source's list
// alone. The heads are shared, though: detaching one through the copy also clears its parent and
// region ties for the source.
TpHeadConstructVector::TpHeadConstructVector(const TpHeadConstructVector& other)
    : m_own(*other.m_items), m_ownFields(*other.m_fields), m_items(&m_own), m_fields(&m_ownFields),
      m_owner(other.m_owner)
{
}

THeadConstruct* TpHeadConstructVector::FindByPosition(int32_t position) const
{
    for (THeadConstruct* h : *m_items)
        if (h->staffPosition == position) return h;
    return nullptr;
}

THeadConstruct* TpHeadConstructVector::FindByPositionAndSide(int32_t position, bool side) const
{
    for (THeadConstruct* h : *m_items)
        if (h->staffPosition == position && ((h->shapeFlags & kShapeSide) != 0) == side) return h;
    return nullptr;
}

THeadConstruct* TpHeadConstructVector::HighestWithFlags(uint32_t mask) const
{
    THeadConstruct* best = nullptr;
    for (THeadConstruct* h : *m_items)
        if ((h->headFlags & mask) && (!best || h->anchor.y > best->anchor.y)) best = h;
    // A lone head is returned even when it has none of the mask's bits; with two or more heads and
    // no match the result is null.
    if (!best && m_items->size() == 1) best = m_items->front();
    return best;
}

THeadConstruct* TpHeadConstructVector::LowestWithFlags(uint32_t mask) const
{
    THeadConstruct* best = nullptr;
    for (THeadConstruct* h : *m_items)
        if ((h->headFlags & mask) && (!best || h->anchor.y < best->anchor.y)) best = h;
    if (!best && m_items->size() == 1) best = m_items->front();
    return best;
}

// With all set the question is whether some head has none of the mask's bits, not whether all
// heads have them. An empty vector gives false in both modes.
bool TpHeadConstructVector::AnyWithFlags(uint32_t mask, bool all) const
{
    for (const THeadConstruct* h : *m_items)
        if (all ? (h->headFlags & mask) == 0 : (h->headFlags & mask) != 0) return true;
    return false;
}

int32_t TpHeadConstructVector::CountOnRegion(const TBitmapRegion* region) const
{
    return int32_t(std::count_if(m_items->begin(), m_items->end(),
                                 [&](const THeadConstruct* h) { return h->GetRegion() == region; }));
}

void TpHeadConstructVector::Insert(THeadConstruct* head, bool front)
{
    head->SetParent(m_owner);
    if (front)
        m_items->insert(m_items->begin(), head);
    else
        m_items->push_back(head);
}

// Unties both directions before the pointer is dropped: the head forgets its parent, and the
// region forgets the head.
void TpHeadConstructVector::Detach(size_t index)
{
    THeadConstruct* h = (*m_items)[index];
    h->SetParent(nullptr);
    if (auto* region = dynamic_cast<TContiguousRegion*>(h->GetRegion()))
    {
        TConstructInfoVector::Erase(region->GetConstructInfos(), h);
        // Another head may own the same region, so ownership is cleared only when it is this
        // head's.
        if (region->GetOwner() == h) region->SetOwner(nullptr);
    }
    m_items->erase(m_items->begin() + std::ptrdiff_t(index));
}

void TpHeadConstructVector::Remove(THeadConstruct* head)
{
    const auto it = std::find(m_items->begin(), m_items->end(), head);
    if (it != m_items->end()) Detach(size_t(it - m_items->begin()));
}

void TpHeadConstructVector::RemoveTracked(THeadConstruct* head, bool side)
{
    // kNoPosition is 0x7fff, larger than a position can exceed, so it is tested by itself;
    // otherwise side 1 would never record a first position.
    int16_t& kept = m_fields->keptPosition;
    if (kept == kNoPosition || (side ? head->staffPosition > kept : head->staffPosition < kept))
        kept = head->staffPosition;
    Remove(head);
}

int32_t TpHeadConstructVector::RemoveByFlags(uint32_t mask, bool all)
{
    int32_t removed = 0;
    // Walking from the back keeps the indexes still to be visited valid after an erase. A partial
    // match survives both modes: with mask 0x6, a head flagged 0x2 is neither equal to the mask
    // nor 0.
    for (size_t i = m_items->size(); i-- > 0;)
    {
        const uint32_t masked = (*m_items)[i]->headFlags & mask;
        if (all ? masked == 0 : masked == mask) Detach(i), ++removed;
    }
    CollectFlags();
    return removed;
}

bool TpHeadConstructVector::FilterByFlags(uint32_t mask, bool keep, bool all)
{
    bool any = false;
    // The index advances only past a head that stays, because an erase moves the next head into
    // the current slot.
    for (size_t i = 0; i < m_items->size();)
    {
        const bool has = ((*m_items)[i]->headFlags & mask) != 0;
        if (has != keep)
        {
            Detach(i), any = true;
            if (!all) break;
        }
        else
            ++i;
    }
    return any;
}

// The heads are handed over without Detach, so parent and region ties stay as they were, and
// neither vector's collected flags are refreshed. The target must hold a different list: a head
// pushed to the back of the same one would be met again without end.
void TpHeadConstructVector::MoveByFlags(uint32_t mask, TpHeadConstructVector& target)
{
    for (size_t i = 0; i < m_items->size();)
    {
        THeadConstruct* h = (*m_items)[i];
        if (h->headFlags & mask)
            m_items->erase(m_items->begin() + std::ptrdiff_t(i)), target.m_items->push_back(h);
        else
            ++i;
    }
}

void TpHeadConstructVector::CollectFlags()
{
    // Bits 14 to 20 survive the recount, among them 0x100000, which MeanRating reads. The rest is
    // rebuilt from the heads, with 0x400 meaning that at least one lacks kHeadLedger: heads
    // flagged 0x200 and 0x40 give 0x640.
    uint32_t flags = m_fields->collectedFlags & 0x1fc000;
    for (const THeadConstruct* h : *m_items) flags |= h->headFlags | ((h->headFlags & kHeadLedger) ? 0 : 0x400);
    m_fields->collectedFlags = flags;
}

void TpHeadConstructVector::SetFlags(uint32_t bits)
{
    m_fields->collectedFlags |= bits;
    ClearRatingCache();
}

void TpHeadConstructVector::ClearRatingCache()
{
    // A null ratedFor makes GetConfidence rate a stem's head again instead of returning the stored
    // value.
    for (THeadConstruct* h : *m_items) h->ratedFor = nullptr;
}

void TpHeadConstructVector::Sort()
{
    // Ascending anchor y; the stable sort keeps heads of equal height in their present order.
    std::stable_sort(m_items->begin(), m_items->end(),
                     [](const THeadConstruct* a, const THeadConstruct* b) { return a->GetAnchor().y < b->GetAnchor().y; });
}

void TpHeadConstructVector::Swap(TpHeadConstructVector& other)
{
    std::swap(*m_items, *other.m_items);
    // Only the collected flags travel with the heads; counter, level and keptPosition stay behind,
    // and the heads' parents are not changed.
    std::swap(m_fields->collectedFlags, other.m_fields->collectedFlags);
}

void TpHeadConstructVector::KeepLargest()
{
    if (m_items->size() < 2) return;
    THeadConstruct* best = nullptr;
    // The strict comparison lets the first of several equally large heads win.
    for (THeadConstruct* h : *m_items)
        if (h->size > 0 && (!best || h->size > best->size)) best = h;
    if (!best) return;
    for (size_t i = m_items->size(); i-- > 0;)
        if ((*m_items)[i] != best) Detach(i);
}

void TpHeadConstructVector::Clear()
{
    while (!m_items->empty()) Detach(m_items->size() - 1);
    m_fields->collectedFlags = 0, m_fields->counter = 0, m_fields->level = 0, m_fields->keptPosition = kNoPosition;
}

bool TpHeadConstructVector::KeepLimit(int32_t n)
{
    if (m_fields->level <= n) return true;
    while (!m_items->empty()) Detach(m_items->size() - 1);
    m_fields->collectedFlags &= ~uint32_t(0x2);
    return false;
}

int16_t TpHeadConstructVector::MeanRating(TStemConstruct& stem)
{
    if (m_items->empty()) return 0;
    int16_t sum = 0;
    for (THeadConstruct* h : *m_items) sum = int16_t(sum + HeadRating::RateOnStem(*h, stem, true, nullptr));
    // Ratings of 70 and 90 sum to 160 and give a mean of 80, or 40 when the 0x100000 flag halves
    // it.
    int16_t mean = int16_t(MinInt(sum / int32_t(m_items->size()), 100));
    if (m_fields->collectedFlags & 0x100000) mean = int16_t(mean / 2);
    return mean;
}

int16_t THeadConstruct::GetConfidence() const
{
    auto* stem = dynamic_cast<TStemConstruct*>(m_parent);
    // The stored value serves unless the head is rated on its stem, hangs on one and has no
    // current rating.
    if (!ratedOnStem || !stem || ratedFor) return m_confidence;
    return HeadRating::RateOnStem(const_cast<THeadConstruct&>(*this), *stem, true, nullptr);
}

namespace NoteHeads {

bool IsUnusualSide(const TStemConstruct& stem, bool side)
{
    return stem.role == kStemHeadsAtUpperEnd ? !side : stem.role == kStemHeadsAtLowerEnd ? side : false;
}

THeadConstruct* GetEndHead(const TStemConstruct& stem)
{
    if (stem.heads.size() < 2) return nullptr;
    // This wraps the stem's own list, not a copy; the const_cast only satisfies the constructor,
    // as the searches below change nothing.
    TpHeadConstructVector heads(const_cast<TStemConstruct&>(stem));
    return stem.role == kStemHeadsAtUpperEnd ? heads.HighestWithFlags(kAnyHeadFlags) : heads.LowestWithFlags(kAnyHeadFlags);
}

// Adds up size, side, rating and distance from the stem in the candidate's favour. Only the
// position-exclusive rule gives 0; a zero total is still decided by the ratings.
int32_t CompareOnStem(THeadConstruct& c, TStemConstruct& stem, THeadConstruct& o, bool sameSide, double threshold)
{
    if (!(c.shapeFlags & kShapeProtected) && (o.shapeFlags & kShapeProtected)) return -1;
    if ((c.shapeFlags & kShapePositionExclusive) && (o.shapeFlags & kShapePositionExclusive) &&
        c.staffPosition != o.staffPosition)
        return 0;
    const int32_t s = int16_t(HandwritingEngine.metrics.staveSize);
    int32_t sum = 0;
    // Size counts by half, and only between heads of the same kind when at least one is below the
    // threshold. Sizes 40 and 30 with a threshold of 50 add 20 - 15 = 5.
    if (c.kindByte == o.kindByte && (o.size < threshold || c.size < threshold))
        sum += int32_t(c.size * 0.5) - int32_t(o.size * 0.5);
    // For heads on different sides a full stave size is at stake, judged by the candidate's side
    // alone.
    if (!sameSide) sum += IsUnusualSide(stem, (c.shapeFlags & kShapeSide) != 0) ? -s : s;
    const int16_t rc = HeadRating::RateOnStem(c, stem, true, nullptr);
    const int16_t ro = HeadRating::RateOnStem(o, stem, true, nullptr);
    // Ratings above 60 count as 60, so 80 against 65 adds nothing here, though the uncapped values
    // still break a tie below.
    sum += MinInt(rc, 60) - MinInt(ro, 60);
    const int32_t x = HeadRating::StemX(stem, c.anchor.y);
    // Nearness to the stem is scaled by the stave size, whose check also prevents division by
    // zero. With s = 48, a candidate 4 away against a head 10 away gains 6 * 24 / 48 = 3.
    if (s > 0) sum += (AbsInt(x - o.anchor.x) - AbsInt(x - c.anchor.x)) * 24 / s;
    const int16_t total = int16_t(sum);
    return total > 0 ? 1 : total < 0 ? -1 : rc >= ro ? 1 : -1;
}

namespace {

// A neighbour that lost to a head on the other side is passed over, and its side turns.
THeadConstruct* NeighbourAt(const TpHeadConstructVector& heads, int32_t position, const THeadCandidate& k)
{
    THeadConstruct* n = k.anySide ? heads.FindByPosition(position) : heads.FindByPositionAndSide(position, k.side);
    if (n && (n->shapeFlags & kShapeLostOtherSide))
    {
        n->shapeFlags ^= kShapeSide;
        // Null tells the caller there is no neighbour, so this head is neither compared nor
        // removed.
        return nullptr;
    }
    return n;
}

// The head's short line, its region's own primitive.
void AddHead(TpHeadConstructVector& heads, TBitmapRegion* region, THeadConstruct* head)
{
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (auto* drawn = ToDrawnRegion(region))
    {
        // The line spans one unit either side of the anchor: (20, 35) gives (19, 35) to (21, 35).
        // Region, dispatcher and head all receive the same pointer.
        auto* line = new TLinePrimitive(TSPoint{head->anchor.x - 1, head->anchor.y},
                                        TSPoint{head->anchor.x + 1, head->anchor.y}, region, head->episode);
        drawn->GetLinePrimitives().push_back(line);
        if (d) d->AddLinePrimitive(line);
        head->GetPrimitives().push_back(line);
        head->ownLine = line;
    }
    heads.Insert(head, false);
}

}  // namespace

bool TryCandidate(TStemConstruct& stem, TpHeadConstructVector& heads, const THeadCandidate& k)
{
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!d) return false;
    THeadConstruct c(k.region, k.anchor, k.position);
    // The parent must be set before the confidence test below, since GetConfidence can rate a head
    // only through a parent that is a stem.
    c.SetParent(heads.GetOwner() ? heads.GetOwner() : &stem);
    c.SetStaffId(k.staffId);
    c.size = k.size, c.headFlags = k.headFlags, c.shapeFlags = k.shapeFlags | (k.side ? 0x18u : 0u);
    c.kindByte = k.kindByte, c.closurePixels = k.closurePixels, c.width = k.width, c.episode = k.episode;
    c.sourceLine = k.sourceLine, c.ratedOnStem = true;
    if (k.extent) c.extent = *k.extent;
    const TMetricFields& mf = MetricFieldsOf(*d);
    // Positions up to 9 use the first extent, 10 and above the second; the same boundary sets
    // kShapeHighPosition later.
    const double threshold = mf.wideHeadExtents[k.position + 1 <= 10 ? 0 : 1];
    const int32_t p = k.position;

    if (THeadConstruct* holder = heads.FindByPosition(p))
    {
        if ((c.headFlags & (kHeadNoMeasure | kHeadNeverReplaces)) ||
            (!(c.shapeFlags & kShapeProtected) && (holder->shapeFlags & kShapeProtected)))
            return false;
        // A head from a region does not displace one found by the run search, whatever the
        // comparison would say.
        if ((c.headFlags & kHeadRegion) && (holder->headFlags & kHeadRunSearch)) return false;
        const bool holderSide = (holder->shapeFlags & kShapeSide) != 0;
        const bool sidesDiffer = holderSide != k.side;
        // Only the loser is marked: a holder that beats a candidate from the other side keeps its
        // place and its side.
        if (CompareOnStem(c, stem, *holder, !sidesDiffer, threshold) < 1) return false;
        heads.Remove(holder);
        if (sidesDiffer) holder->shapeFlags |= kShapeLostOtherSide;
    }
    else
    {
        // The minimum confidence applies only where the position is free; against a holder the
        // comparison decides.
        if (c.GetConfidence() < 3) return false;
        THeadConstruct* lower = NeighbourAt(heads, p - 1, k);
        THeadConstruct* upper = NeighbourAt(heads, p + 1, k);
        // Without a stem, neighbouring heads are not compared and may stand side by side.
        if (stem.role != kStemless)
        {
            auto compare = [&](THeadConstruct* n) {
                const bool same = k.anySide || (((n->shapeFlags & kShapeSide) != 0) == k.side);
                return CompareOnStem(c, stem, *n, same, threshold);
            };
            if (lower)
            {
                const int32_t r = compare(lower);
                if (r < 0) return false;
                // With neighbours on both sides, they go only if the candidate beats both. A
                // candidate at 5 that beats 4 but not 6 removes neither and is still added; a
                // result of 0 against 4 also leaves both.
                if (r > 0)
                {
                    if (!upper)
                        heads.Remove(lower);
                    else if (compare(upper) > 0)
                        heads.Remove(lower), heads.Remove(upper);
                }
            }
            else if (upper)
            {
                const int32_t r = compare(upper);
                if (r < 0) return false;
                if (r > 0) heads.Remove(upper);
            }
        }
    }
    if (p + 1 > 10) c.shapeFlags |= kShapeHighPosition;
    if (c.headFlags & kHeadRegion)
    {
        c.shapeFlags |= kShapeRegionHead;
        // Small measured heads of pen input give way to any larger head on the stem.
        if (HNPIsInkInput() && (d->GetOptions() & 0x80000) && (c.headFlags & kHeadMeasured) && k.region &&
            k.region->GetBounds().GetSize().width < mf.smallHeadLimit)
        {
            c.headFlags |= kHeadSmallInk;
            // True when some head on the vector is not small: the small ones are then dropped and
            // the candidate refused, so the vector may have changed although the result is false.
            // If all are small, the candidate joins them.
            if (heads.AnyWithFlags(kHeadSmallInk, true))
            {
                heads.FilterByFlags(kHeadSmallInk, false, true);
                return false;
            }
        }
        else
            heads.FilterByFlags(kHeadSmallInk, false, true);
    }
    // c lives only for this call, so the lists must take the pool's pointer, not its address.
    THeadConstruct* pooled = d->GetConstructs().heads.Add(c);
    if (!pooled) return false;
    pooled->ratedFor = nullptr;
    AddHead(heads, k.region, pooled);
    // Must follow the insertion, so that the new head's flags are counted.
    heads.CollectFlags();
    if (auto* region = dynamic_cast<TContiguousRegion*>(k.region))
    {
        std::vector<TConstruct*>& infos = region->GetConstructInfos();
        // A dot at the front of the region's list gives way, but only now that the head is
        // accepted; later entries are not examined.
        if (!infos.empty() && infos.front()->GetKind() == kConstructDot) infos.front()->Detach();
    }
    return true;
}

// The given head is only read: a success adds a new pooled head. Since anySide stays false, only
// neighbours on the head's own side are compared.
bool RetryOnStem(TStemConstruct& stem, TpHeadConstructVector& heads, const THeadConstruct& h)
{
    THeadCandidate k;
    // A left edge of kEmptyValue marks an unset extent; the null pointer makes TryCandidate leave
    // the new head's extent alone.
    k.region = h.GetRegion(), k.extent = h.extent.left == kEmptyValue ? nullptr : &h.extent, k.position = h.staffPosition;
    k.anchor = h.anchor, k.size = h.size, k.side = (h.shapeFlags & kShapeSide) != 0, k.staffId = h.GetStaffId();
    k.headFlags = h.headFlags, k.shapeFlags = h.shapeFlags, k.kindByte = h.kindByte;
    k.closurePixels = h.closurePixels, k.width = h.width, k.sourceLine = h.sourceLine, k.episode = h.episode;
    return TryCandidate(stem, heads, k);
}

}  // namespace NoteHeads
