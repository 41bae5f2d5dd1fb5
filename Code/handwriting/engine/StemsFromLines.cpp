// Stems from vertical lines.
#include "engine/StemsFromLines.h"

#include "engine/ArticulatedLines.h"
#include "engine/AugmentationDots.h"
#include "engine/BitmapRegions.h"
#include "engine/LineInkProbes.h"
#include "engine/LinePrimitives.h"
#include "engine/MetricControl.h"
#include "engine/NoteHeads.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/SpotLines.h"
#include "engine/StemJoining.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {

int32_t LineStave() { return HandwritingEngine.metrics.staveSize; }
int32_t LowY(const TLinePrimitive& l) { return MinInt(l.GetStart().y, l.GetEnd().y); }
int32_t HighY(const TLinePrimitive& l) { return MaxInt(l.GetStart().y, l.GetEnd().y); }
int32_t XAtLowEnd(const TLinePrimitive& l) { return l.GetStart().y <= l.GetEnd().y ? l.GetStart().x : l.GetEnd().x; }
int32_t XAtHighEnd(const TLinePrimitive& l) { return l.GetStart().y <= l.GetEnd().y ? l.GetEnd().x : l.GetStart().x; }

// The region's own ink across row y around x.
int32_t InkWidthAt(const TBitmapRegion& region, int32_t x, int32_t y)
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const TRegionMap* map = d ? d->GetRegionMap() : nullptr;
    if (!map) return 0;
    auto own = [&](int32_t c) { return map->IsInside(c, y) && uint16_t(map->ReadPixel(c, y)) == region.GetLabel(); };
    if (!own(x)) return 0;
    int32_t a = x, b = x;
    while (own(a - 1)) --a;
    while (own(b + 1)) ++b;
    return b - a + 1;
}

// The region's own ink across row y at the column nearest x within `reach` of it (x first, then
// the nearer columns, the left one before the right); 0 when there is none.
int32_t NearestInkWidthAt(const TBitmapRegion& region, int32_t x, int32_t y, int32_t reach)
{
    for (int32_t k = 0; k <= reach; ++k)
        for (const int32_t c : {x - k, x + k})
            if (const int32_t w = InkWidthAt(region, c, y)) return w;
    return 0;
}

// A flag leaves the stem to its right: a line that keeps to the stem's column or reaches left of
// it is a stroke of a head at that end, not a tail. The tails left.
int16_t DropTailsAlongStem(const TLinePrimitive& line, TStemConstruct& stem)
{
    const int32_t reach = MaxInt(LineStave() / 2, 2);
    std::erase_if(stem.tails, [&](TTailConstruct* t) {
        const TLinePrimitive* l = t->GetLinePrimitive();
        if (!l) return false;
        auto offset = [&](const TSPoint& p) {
            const int32_t x = line.XAtY(p.y);
            return p.x - (x == kEmptyValue ? (line.GetStart().x + line.GetEnd().x) / 2 : x);
        };
        const int32_t a = offset(l->GetStart()), b = offset(l->GetEnd());
        if (MaxInt(a, b) >= reach && MinInt(a, b) > -reach) return false;
        t->Release();
        return true;
    });
    stem.tailCount = int16_t(stem.tails.size());
    return stem.tailCount;
}

// The tails at the free end the request names first (the smaller-y end when it names both): the
// box over the end grows along the stem while the count grows. The role is that end when it has
// tails; 0 when it has none.
int16_t CountTailsAtFreeEnd(TLinePrimitive& line, TStemConstruct& stem, uint32_t request, uint32_t& role)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const TRegionMap* map = d ? d->GetRegionMap() : nullptr;
    const int32_t S = LineStave(), low = LowY(line), high = HighY(line);
    // A line whose ends lie closer than a stem's shortest length is a stroke inside a head: the
    // strokes beside it are the head's, not tails.
    if (!map || !line.GetRegion() || high - low < m.gStemMetric9) return 0;
    const int32_t thickness = MaxInt(MetricFieldsOf(*d).verticalThickness, 1);
    const int32_t E = MinInt(m.gHeadMetric13 * thickness / 100 + 6 * S / 100, m.gHeadMetric45);
    const int32_t w = MaxInt(MetricFieldsOf(*d).headWidth, S);
    const int32_t grow = MaxInt(E * m.gHeadMetric14 / 100, 1);
    const TSRect& bounds = line.GetRegion()->GetBounds();
    const uint32_t first = (request & kStemHeadsAtUpperEnd) ? uint32_t(kStemHeadsAtUpperEnd) : (request & kStemHeadsAtLowerEnd) ? uint32_t(kStemHeadsAtLowerEnd) : 0u;
    // A scanned stem traced together with its head may name both ends: with no tails at the first,
    // the other end's are counted too (a typeset stem's flags lie at its upper end).
    const bool both = d->IsScannedInput() && (request & kStemHeadsAtUpperEnd) && (request & kStemHeadsAtLowerEnd);
    for (uint32_t side = first; side; side = both && side == kStemHeadsAtUpperEnd ? uint32_t(kStemHeadsAtLowerEnd) : 0u)
    {
        const bool atLow = side == kStemHeadsAtUpperEnd;
        const int32_t x = atLow ? XAtLowEnd(line) : XAtHighEnd(line);
        TSRect box{};
        box.left = x - w / 2, box.right = x + w / 2 + S / 4;
        box.top = atLow ? low - m.gHeadMetric46 : high - E;
        box.bottom = atLow ? low + E : high + m.gHeadMetric47;
        int16_t count = 0;
        int32_t limit = kEmptyValue;
        TSRect best = box;
        for (int round = 0; round < 8; ++round)
        {
            const int16_t n = stem.FindTails(&line, box, side, &limit);
            const int16_t kept = DropTailsAlongStem(line, stem);
            if (n <= 0 || kept <= count) break;
            count = kept, best = box;
            // Grown no further than the other end of the line.
            if (atLow ? box.bottom >= MinInt(high, bounds.bottom) : box.top <= MaxInt(low, bounds.top)) break;
            if (atLow) box.bottom = MinInt(box.bottom + grow, high);
            else box.top = MaxInt(box.top - grow, low);
        }
        // The last count's tails are the stem's: count once more with the box that gave them.
        if (count > 0)
        {
            role = side;
            if (int16_t(stem.tails.size()) != count) stem.FindTails(&line, best, side, &limit), DropTailsAlongStem(line, stem);
            return int16_t(stem.tails.size());
        }
        stem.ReleaseTails();
    }
    return 0;
}

// Fits the work stem to the line and decides its free end; false when the line is no stem.
bool FitStemToLine(TParseDispatcher& d, TLinePrimitive& line, TStemConstruct& stem, uint32_t& request)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const TSPoint a = line.GetStart(), b = line.GetEnd();
    const double angle = std::atan2(double(std::abs(b.y - a.y)), double(a.y <= b.y ? b.x - a.x : a.x - b.x));
    if (line.GetCurvature() > m.gBeamMetric1 || angle < m.gHeadMetric16 || angle > m.gHeadMetric15) return false;
    stem.SetPrimitive(&line);
    int32_t width = 0, limit = kEmptyValue;
    uint32_t role = 0;
    // Tails at an end make it the free end; the width probe decides between ends without them and,
    // on a scanned page, still has to pass at the end with tails.
    const bool tailed = CountTailsAtFreeEnd(line, stem, request, role) > 0 &&
                        StemsFromLines::TestFreeEnd(d, line, role, &width, &limit);
    if (!tailed)
    {
        stem.ReleaseTails(), role = 0;
        if ((request & kStemHeadsAtUpperEnd) && StemsFromLines::TestFreeEnd(d, line, kStemHeadsAtUpperEnd, &width, &limit))
            role = kStemHeadsAtUpperEnd;
        else if ((request & kStemHeadsAtLowerEnd) &&
                 StemsFromLines::TestFreeEnd(d, line, kStemHeadsAtLowerEnd, &width, &limit))
            role = kStemHeadsAtLowerEnd;
    }
    if (!role)
    {
        request = 0;
        return false;
    }
    request &= ~role;
    stem.role = role;
    stem.beamAttachY = limit;
    stem.thickness = width;
    TStaffInfo* staff = d.StaffForVerticalLine(line, role, false);
    if (!staff) return false;
    stem.SetStaffId(staff->GetId());
    // The stem's place on its line: its x, the end at its heads and the length its line score
    // measures against.
    stem.x = (a.x + b.x) / 2;
    stem.headEndY = role == kStemHeadsAtUpperEnd ? HighY(line) : LowY(line);
    stem.expectedLength = HighY(line) - LowY(line);
    stem.tailCount = int16_t(stem.tails.size());
    stem.flags &= ~TStemConstruct::kStemBeamed;
    // Its ledger lines, kept by the parse whether or not the stem is kept.
    TSpotLines* spot = d.GetSpotLines().Add(staff, &line, stem.x, &stem, uint8_t(0));
    // A free end beyond the staff must reach past the outermost ledger line it crosses.
    const int32_t reach = HandwritingEngine.engineMetrics.gHeadMetric23;
    if (role == kStemHeadsAtUpperEnd && spot->HasLowLedgers() &&
        spot->GetPositionY(-2 * spot->GetLedgerCountLow()) - LowY(line) < reach)
    {
        request &= ~kStemHeadsAtUpperEnd;
        return false;
    }
    if (role == kStemHeadsAtLowerEnd && spot->HasHighLedgers() &&
        HighY(line) - spot->GetPositionY(2 * spot->GetLedgerCountHigh() + 8) < reach)
        return false;
    stem.spotLines = spot;
    return true;
}

// Other stems of the pool on the same region within 120 % S of this one (not deleted) mark it
// (stem flag 0x40000); the walk from the newest stem back ends at a stem of another region that
// lies that far away or is beamed.
void CheckNeighbourStems(TParseDispatcher& d, TStemConstruct& stem)
{
    const int32_t reach = HandwritingEngine.engineMetrics.gHeadMetric9;
    auto& pool = d.GetConstructs().stems;
    for (size_t i = pool.size(); i-- > 0;)
    {
        const TStemConstruct& other = pool[i];
        const int32_t dx = std::abs(other.x - stem.x);
        if (other.GetRegion() == stem.GetRegion())
        {
            if (dx < reach && dx != 0 && !other.IsDeleted())
            {
                stem.flags |= 0x40000;
                return;
            }
        }
        else if (dx >= reach || other.IsBeamed())
            return;
    }
}

// A line merged or joined from pieces (a stem the stave-line removal cut at each line it crosses)
// keeps no points of its own ink to walk, and the line's own walk answers none for it. Its ink is
// walked down its column instead, as the walk goes: every `step` rows the region's ink across the
// row at the line; a row of none or wider than `widthLimit` starts the stretch again unless it is a
// stave line's row; true when a stretch lasts longer than `runLength`.
bool ThinInkRunAlong(TParseDispatcher& d, const TLinePrimitive& line, int32_t widthLimit, int32_t runLength, int32_t step)
{
    const TBitmapRegion* region = line.GetRegion();
    if (!region) return false;
    const int32_t S = LineStave(), low = LowY(line), high = HighY(line);
    const int32_t half = HandwritingEngine.metrics.halfStave, dy = step > 0 ? step : half;
    const int32_t s = MaxInt(high - low < S * 240 / 100 ? MinInt(S * 33 / 100, dy) : dy, 1);
    const uint8_t* band = d.GetBandRowMap((line.GetStart().x + line.GetEnd().x) / 2);
    // A line fitted from a head's end may lean off its stem by a few pixels along the stem.
    const int32_t reach = MaxInt(S / 4, 1);
    int32_t start = low;
    for (int32_t y = low + s; y < high - dy / 2; y += s)
    {
        const int32_t x = line.XAtY(y);
        const int32_t w = x == kEmptyValue ? 0 : NearestInkWidthAt(*region, x, y, reach);
        if (w == 0 || w > widthLimit)
        {
            if (!(band && y >= 0 && y < d.GetBitmapHeight() && band[y])) start = y;
            continue;
        }
        if (y - start > runLength) return true;
    }
    return false;
}

// On a scanned page a stem's line holds a stretch of attached ink of at most twice the learned
// thickness lasting longer than the shortest stem shared out among the staff lines it crosses (half
// of it when it crosses none). Pen strokes always pass.
bool HasAttachedInk(TParseDispatcher& d, const TLinePrimitive& line)
{
    if (HNPIsInkInput()) return true;
    const int32_t S = LineStave(), low = LowY(line), high = HighY(line);
    const int32_t x = (line.GetStart().x + line.GetEnd().x) / 2;
    int32_t crossed = 0;
    if (const TStaffInfo* staff = d.FindStaffAtY((low + high) / 2))
        for (int32_t p = 0; p <= 8; p += 2)
        {
            const int32_t y = staff->GetPositionY(x, p);
            crossed += y >= low && y <= high;
        }
    const int32_t thickness = MaxInt(MetricFieldsOf(d).verticalThickness, 1);
    const int32_t run = HandwritingEngine.engineMetrics.gStemMetric9 / (crossed ? crossed : 2);
    if (!dynamic_cast<const TArticulatedLinePrimitive*>(&line)) return ThinInkRunAlong(d, line, 2 * thickness, run, S / 4);
    const int32_t found = line.FindAttachedInk(S, 2 * thickness, run, S / 4, nullptr);
    return found != 0 && found != kEmptyValue;
}

// Another line of the region longer than most of the stem's ink, lying mostly inside the stem's
// bounds: the stroke is not this line's alone to be a stem. Reverse-traced lines, vertical ones
// unless a metric counts them, flat ones when the other metric leaves them out, and the stem's own
// ledger candidates are no rivals. The bounds reach over the heads' own extents, not over their
// regions: an open head's region takes in the tie that leaves it, and its tie became the rival of
// its stem (two ties of marks-300 and a chord lost).
bool HasRivalLine(const TLinePrimitive& line, TStemConstruct& stem)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    auto* region = ToDrawnRegion(stem.GetRegion());
    if (!region) return false;
    int32_t low = 0, high = 0;
    const int32_t f = GetVerticalInkSpan(line, &low, &high, m.gHeadMetric17 != 0, HandwritingEngine.metrics.halfStave);
    if (f == kEmptyValue) return false;
    const uint16_t skipped =
        uint16_t(kKindReverseTraced | (m.gHeadMetric20 ? 0 : kKindVertical) | (m.gHeadMetric19 ? 0 : kKindHorizontal));
    const TSRect* measured = stem.ComputeGeometry(nullptr, nullptr, true);
    if (!measured) return false;
    const TSRect bounds = *measured;
    // The stored bounds stay those the other stages read.
    stem.ComputeGeometry(nullptr, nullptr);
    for (TPrimitive* p : region->GetLinePrimitives())
    {
        const TLinePrimitive* other = ToLine(p);
        if (!other || other == &line || other->HasKindBits(skipped)) continue;
        if (stem.spotLines && stem.spotLines->ContainsPrimitive(other)) continue;
        if (int64_t(other->GetLength()) * 100 <= int64_t(m.gHeadMetric18) * f) continue;
        if (PercentOfLineInRect(bounds, other->GetStart(), other->GetEnd()) > 60) return true;
    }
    return false;
}

// 0x200000 when the stem holds heads; otherwise `request` names the other end to try.
uint32_t TryStemWithHeads(TParseDispatcher& d, TLinePrimitive& line, TStemConstruct& stem, uint32_t& request,
                          bool countDots = true)
{
    TMetricControl control(15);
    if (!FitStemToLine(d, line, stem, request)) return 0;
    const uint32_t tried = stem.role;
    request = 0;
    auto* drawn = ToDrawnRegion(stem.GetRegion());
    const uint32_t classifiedBefore = drawn ? drawn->GetLineEndClassifications() : 0;
    if (!MetricControl::BuildStemHeads(d, &control, 0x5e | (stem.tails.empty() ? 1 : 0), stem))
    {
        request = tried == kStemHeadsAtLowerEnd ? uint32_t(kStemHeadsAtUpperEnd) : tried == kStemHeadsAtUpperEnd ? uint32_t(kStemHeadsAtLowerEnd) : 0u;
        return 0;
    }
    const auto refuse = [&] {
        if (stem.spotLines) stem.spotLines->ReleaseLines();
        return 0u;
    };
    // Heads that take in the whole region, its ends and its sides (its holes counted), leave no
    // stem beyond them: the line runs through heads alone. Judged only by the classification this
    // search made against the heads it kept; one left by another reading of the region (the other
    // end's heads, another line's) says nothing of these. Not for a stem with tails either: a pen
    // flag drawn back onto its stem closes a hole at the free end, which the count of holes takes
    // for more of the heads (flagged sixteenths lost their stems).
    if (stem.tails.empty() && drawn && drawn->GetLineEndClassifications() != classifiedBefore &&
        drawn->CheckLineEnd(stem.role, stem.heads.front()->GetStaffPosition(), 0, false, false))
        return refuse();
    // Ink running beside the line is another stroke's, not this stem's paper (strictly so on the
    // right for a stem without tails).
    if (!stem.IsIsolated(stem.tails.empty() && !(stem.flags & TStemConstruct::kStemStemlessFlag))) return refuse();
    if (!(stem.flags & TStemConstruct::kStemStemlessFlag) && HasRivalLine(line, stem)) return refuse();
    CheckNeighbourStems(d, stem);
    if (!HasAttachedInk(d, line)) return refuse();
    // The stem's own line would close the window right of heads that lie right of it.
    if (countDots) stem.dotCount = uint8_t(MaxInt(AugmentationDots::FindForChord(d, stem, nullptr), 0));
    // How much it is believed, which also decides between it and an alternative of its line.
    stem.ComputeConfidence(0);
    return 0x200000;
}

void ReleaseHeads(TStemConstruct& stem)
{
    TpHeadConstructVector heads(stem);
    heads.Clear();
}

bool CommitStemFromLine(TParseDispatcher& d, TLinePrimitive& line, uint32_t& request)
{
    TStemConstruct work(line.GetRegion(), nullptr);
    if (!TryStemWithHeads(d, line, work, request))
    {
        ReleaseHeads(work);
        return false;
    }
    TStemConstruct* q = &work;
    TStemConstruct alternative(line.GetRegion(), nullptr);
    // A stem that asks for it is tried once more as an alternative of the same line.
    if (work.flags & 0x200000)
    {
        uint32_t again = work.role;
        alternative.flags |= 0x800000;
        if (TryStemWithHeads(d, line, alternative, again) &&
            StemsFromLines::PrefersAlternative(work.GetConfidence(), alternative.GetConfidence(), !alternative.tails.empty()))
            ReleaseHeads(work), q = &alternative;
        else
            ReleaseHeads(alternative);
    }
    // The line tried with its heads at the other end as well: a flag read as a head at the free
    // end makes a stem the wrong way up. The other reading is taken when the stem choice prefers
    // it and it finds tails where this one found none; when both find tails (two voices' stems
    // running through each other's heads) the first reading stays.
    TStemConstruct other(line.GetRegion(), nullptr);
    uint32_t opposite = q->role == kStemHeadsAtUpperEnd ? uint32_t(kStemHeadsAtLowerEnd)
                        : q->role == kStemHeadsAtLowerEnd ? uint32_t(kStemHeadsAtUpperEnd) : 0u;
    // Its dots are looked for only once it is kept: a dot region belongs to one chord's dot. A
    // first reading with tails keeps its place, so the other is not tried then.
    if (opposite && q->tails.empty() && TryStemWithHeads(d, line, other, opposite, false))
    {
        TStemConstruct* chosen = StemJoining::PreferStem(q, &other);
        if (!chosen)
        {
            ReleaseHeads(*q), ReleaseHeads(other);
            return false;
        }
        if (chosen == &other && !other.tails.empty())
        {
            ReleaseHeads(*q), q = &other;
            q->dotCount = uint8_t(MaxInt(AugmentationDots::FindForChord(d, *q, nullptr), 0));
        }
        else
            ReleaseHeads(other);
    }
    TStemConstruct* kept = d.GetConstructs().stems.Add(*q);
    if (!kept)
    {
        ReleaseHeads(*q);
        return false;
    }
    // The heads hang on the stored stem, not on the work stem, and so do its spot lines.
    q->heads.clear();
    if (kept->spotLines) kept->spotLines->FollowStem(kept);
    for (THeadConstruct* h : kept->heads) h->SetParent(kept), h->ratedFor = nullptr;
    if (d.GetSearchCode() & 8) kept->Commit(kept->GetRegion());
    return true;
}

// Where a region stands on the page (top, then left, then its far corner; its label apart
// regions of one box).
std::tuple<bool, int32_t, int32_t, int32_t, int32_t, uint16_t> PageOrderKey(const TBitmapRegion* r)
{
    if (!r) return {};
    const TSRect& b = r->GetBounds();
    return {true, b.top, b.left, b.bottom, b.right, r->GetLabel()};
}

}  // namespace

namespace StemsFromLines {

bool PrefersAlternative(int16_t first, int16_t alternative, bool alternativeHasTails)
{
    return (alternative - (alternativeHasTails ? 30 : 0)) - first >= 5;
}

std::vector<TLinePrimitive*> CandidateLines(TParseDispatcher& d)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    std::vector<TLinePrimitive*> lines;
    for (TPrimitive* p : d.ListedPrimitives())
        if (auto* l = ToLine(p))
            if (l->GetLength() <= m.gSpotMetric36 && l->GetLength() >= m.gStemMetric9) lines.push_back(l);
    // Regions in the order of their longest line's start x, largest first, then from the top; a
    // region's lines longest first (a strict order, whatever lines come together, and one that
    // follows the page alone, not where the regions were allocated).
    std::map<const TBitmapRegion*, std::pair<int32_t, int32_t>> longest;
    for (const TLinePrimitive* l : lines)
    {
        auto& e = longest[l->GetRegion()];
        if (l->GetLength() > e.first) e = {l->GetLength(), l->GetStartX()};
    }
    std::stable_sort(lines.begin(), lines.end(), [&](const TLinePrimitive* a, const TLinePrimitive* b) {
        if (a->GetRegion() != b->GetRegion())
        {
            const int32_t xa = longest[a->GetRegion()].second, xb = longest[b->GetRegion()].second;
            if (xa != xb) return xa > xb;
            return PageOrderKey(a->GetRegion()) < PageOrderKey(b->GetRegion());
        }
        return a->GetLength() > b->GetLength();
    });
    return lines;
}

bool TestFreeEnd(TParseDispatcher& d, const TLinePrimitive& line, uint32_t role, int32_t* width, int32_t* yLimit)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t S = LineStave(), length = HighY(line) - LowY(line);
    const int32_t reach = MaxInt(S, m.gHeadMetric10 * length / 100);
    const bool low = role == kStemHeadsAtUpperEnd;
    if (yLimit) *yLimit = low ? LowY(line) + reach : HighY(line) - reach;
    const int32_t y = low ? LowY(line) + 1 : HighY(line) - 1, x = low ? XAtLowEnd(line) : XAtHighEnd(line);
    const int32_t w = line.GetRegion() ? InkWidthAt(*line.GetRegion(), x, y) : 0;
    if (width) *width = w;
    if (HNPIsInkInput()) return true;
    const int32_t limit = MetricFieldsOf(d).penMetric32;
    if (w > (limit > 0 ? limit : 3 * MaxInt(MetricFieldsOf(d).verticalThickness, 1))) return false;
    // The free end stands clear of other ink: a box beside it, from the staff's edge (one space
    // beyond its outer line, or the line's end) to the y limit, and a probe beyond the end.
    auto* region = ToDrawnRegion(line.GetRegion());
    const TRegionMap* map = d.GetRegionMap();
    if (!region || !map) return true;
    const TStaffInfo* staff = d.StaffForVerticalLine(line, role, false);
    const bool staves = d.GetStaffCount() >= 2 && staff;
    TSRect box{};
    if (low)
    {
        box.left = XAtLowEnd(line) - m.gHeadMetric12, box.right = XAtLowEnd(line) + m.gHeadMetric11;
        box.top = staves ? MaxInt(staff->GetPositionY(XAtLowEnd(line), 0) - S, LowY(line)) : LowY(line);
        box.bottom = LowY(line) + reach;
    }
    else
    {
        box.left = XAtHighEnd(line) - m.gHeadMetric11, box.right = XAtHighEnd(line) + m.gHeadMetric12;
        box.top = HighY(line) - reach;
        box.bottom = staves ? MinInt(staff->GetPositionY(XAtHighEnd(line), 8) + S, HighY(line)) : HighY(line);
    }
    box.left = MaxInt(box.left, 0), box.top = MaxInt(box.top, 0);
    box.right = MinInt(box.right, int32_t(map->GetStride())), box.bottom = MinInt(box.bottom, int32_t(map->GetHeight()));
    if (!region->IsIsolatedIn(box)) return false;
    const TSPoint end{x, low ? LowY(line) : HighY(line)};
    return region->IsClearInDirection(end, low ? 4 : 8);
}

bool TryLineAsStem(TParseDispatcher& d, TLinePrimitive& line, uint32_t filter)
{
    const uint32_t before = d.GetSearchCode();
    if (!(filter & 1)) d.SetPrimitiveFilter(filter);
    uint32_t request = kStemHeadsAtUpperEnd | kStemHeadsAtLowerEnd;
    bool kept = CommitStemFromLine(d, line, request);
    // The first try named the other end: that end alone once more.
    if (!kept && request != 0 && request != (kStemHeadsAtUpperEnd | kStemHeadsAtLowerEnd))
        kept = CommitStemFromLine(d, line, request);
    if (!(filter & 1)) d.SetPrimitiveFilter(before);
    return kept;
}

bool BuildStemsFromLines(TParseDispatcher& d, uint32_t filter)
{
    const uint32_t before = d.GetSearchCode();
    if (!(filter & 1)) d.SetPrimitiveFilter(filter);
    bool completed = true;
    for (TLinePrimitive* line : CandidateLines(d))
    {
        if (line->GetStartX() >= d.GetStartX()) TryLineAsStem(d, *line, filter | 1);
        // A stop ends the stage; the filter is put back all the same.
        if (!d.PollCallback())
        {
            completed = false;
            break;
        }
    }
    if (!(filter & 1)) d.SetPrimitiveFilter(before);
    return completed;
}

}  // namespace StemsFromLines
