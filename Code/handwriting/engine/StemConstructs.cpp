// The stem construct's geometry: its bounds, the part of it without its heads and the part at
// them, its rectangle in output form, the regions it uses, and the copy made for another region.
#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/SpotLines.h"

#include <algorithm>

namespace {

constexpr uint32_t kHeadShapeRegionHead = 0x4000, kHeadShapeExtent = 0x2, kHeadShapeOwnCut = 0x40;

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

const TSRect* TStemConstruct::ComputeGeometry(TSRect* lineBox, TSRect* headBox)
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
        if ((h->shapeFlags & kHeadShapeRegionHead) && h->GetRegion()) r.Union(h->GetRegion()->GetBounds());
        if ((h->shapeFlags & kHeadShapeExtent) && h->GetRegion()) extent.Union(h->GetRegion()->GetBounds());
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
    const int32_t e = headsAtUpperEnd ? b.top : b.bottom;
    TSRect l = b;
    if (const TLinePrimitive* line = GetLinePrimitive())
    {
        l = *line->GetBounds();
        l.right += m.eighthStave;
        if (headsAtUpperEnd)
            l.bottom = MinInt(l.bottom, b.bottom);
        else
            l.top = MaxInt(l.top, b.top);
        b.Union(l);
    }
    b.Intersect(r);
    if (headsAtUpperEnd && !ownCut && x != kEmptyValue) b.left = MinInt(b.left, x - 1);
    if (headBox)
    {
        *headBox = b;
        if (headsAtUpperEnd) headBox->top = e;
        else if (role == kStemHeadsAtLowerEnd) headBox->bottom = e;
    }
    if (lineBox)
    {
        if (role == kStemless || !GetLinePrimitive()) lineBox->ResetForUnion();
        else *lineBox = l;
    }
    m_bounds = b;
    return &m_bounds;
}

const TSRect& TStemConstruct::GetBounds()
{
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
    int32_t upper = l.bottom, lower = b->top;
    const TSRect* across = &l;
    if (role == kStemHeadsAtUpperEnd) upper = b->bottom, lower = l.top;
    else if (role == kStemless) upper = b->bottom, lower = b->top, across = b;
    out.Set(h - upper, across->left, h - lower, across->right);
    return true;
}

int32_t TStemConstruct::CountCoveredPixels(TBitmapRegion* region)
{
    TSRect l, q;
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
        if (!r || r == m_region || !h->HasFlagBit(5) || HasRegion(out, r)) continue;
        out.emplace_back(r, (h->headFlags & 0x20) ? 3 : 1);
    }
    for (const TTailConstruct* t : tails)
        if (t && t->GetRegion() && !HasRegion(out, t->GetRegion())) out.emplace_back(t->GetRegion(), 0);
    return true;
}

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
    for (THeadConstruct* h : copy->heads) h->SetParent(copy);
    return copy;
}

TStemConstruct::TStemConstruct(const TStemConstruct& o) : TConstruct(o)
{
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
    if (&o == this) return;
    TConstruct::Assign(o);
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
    topBeamPoint = o.topBeamPoint, bottomBeamPoint = o.bottomBeamPoint;
    for (THeadConstruct* h : heads) h->SetParent(this);
}
