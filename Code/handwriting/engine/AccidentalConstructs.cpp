#include "engine/AccidentalConstructs.h"

#include "engine/AccidentalStage.h"

#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kMaxHeadsAtDistance = 20;
constexpr uint32_t kRegionNoHoleGrow = 0x10;  // the hole rectangle is no measure of the shape

const TEngineMetricTable& AccidentalMetrics() { return HandwritingEngine.engineMetrics; }
int32_t StaveS() { return HandwritingEngine.metrics.staveSize; }

constexpr uint8_t kDoubleSharpType = 4;
bool IsFlatType(uint8_t t) { return t == TAccidentalConstruct::kFlat || t == TAccidentalConstruct::kDoubleFlat; }

// How far left of a stem's heads an accidental may stand, by their number.
int32_t HeadReach(size_t heads)
{
    const TEngineMetricTable& m = AccidentalMetrics();
    const int32_t by = heads <= 1 ? m.gAccidentalMetric11 : heads == 2 ? m.gAccidentalMetric12
                       : heads == 3 ? m.gAccidentalMetric13 : m.gAccidentalMetric14;
    return by + m.gAccidentalMetric2 / 2;
}

// The head's rows widened by how far right of the centre it stands; a stem's outermost head off
// the staff gets more room on its outer side.
bool InHeadWindow(THeadConstruct& h, const TStemConstruct& stem, int32_t dx, const TAccidentalConstruct& a)
{
    const TEngineMetricTable& m = AccidentalMetrics();
    const int32_t s = StaveS();
    const int32_t share = s > 0 ? MinInt((dx - HandwritingEngine.metrics.quarterStave) * 100 / s, 100) : 100;
    const int32_t grow = m.gAccidentalMetric18 * share / 100;
    const int32_t outer = (int32_t(m.gAccidentalMetric19) * s / 100 + s * 30 / 100) * share / 100;
    const THeadConstruct* highest = nullptr;
    const THeadConstruct* lowest = nullptr;
    for (THeadConstruct* k : stem.heads)
    {
        const int32_t ky = k->GetAnchor().y;
        if (!highest || ky < highest->GetAnchor().y) highest = k;
        if (!lowest || ky > lowest->GetAnchor().y) lowest = k;
    }
    // An accidental left of the head's region meets the head's own rows; one inside the region's
    // rectangle its rows (two touching voices read as a sign would otherwise take a voice's head).
    const TBitmapRegion* region = h.GetRegion();
    const TSRect b = !region || a.centre.x < region->GetBounds().left ? h.GetBounds() : region->GetBounds();
    const int32_t top = b.top - (&h == highest && h.staffPosition < 0 ? outer : grow);
    const int32_t bottom = b.bottom + (&h == lowest && h.staffPosition >= 9 ? outer : grow);
    return a.centre.y >= top && a.centre.y < bottom;
}

// The length penalty of a stem's line: short of the unbeamed (or beamed) stem's length, or past
// the longest a stem runs.
int32_t StemLengthPenalty(const TStemConstruct& stem)
{
    const TEngineMetricTable& m = AccidentalMetrics();
    const int32_t length = stem.GetLineLength();
    const int32_t e = stem.IsBeamed() ? m.gBeamMetric32 : m.gHeadMetric23;
    if (length < e) return PercentOf(e - length, e) / 2;
    if (length > m.gParseMetric1) return PercentOf(length - m.gParseMetric1, m.gParseMetric1);
    return 0;
}

// How an accidental stands against a stem that does not carry its head: a natural's uprights are
// what a stem with heads is most often read into, so a natural starts well ahead of a stem of the
// usual length; a stem the heads of a real note hang on (in a beam group, of the accidental's own
// head's kind) stays beside it; the lines counted round both say which shape the ink has.
int16_t RateAgainstStem(const TAccidentalConstruct& a, const TStemConstruct& stem)
{
    const TEngineMetricTable& m = AccidentalMetrics();
    const int32_t s = StaveS();
    const TBitmapRegion* region = a.GetRegion();
    const TSRect bounds = a.rect.left != kEmptyValue ? a.rect : region ? region->GetBounds() : TSRect{};
    const int32_t height = bounds.Height(), width = bounds.Width();
    const uint32_t F = stem.flags;
    const auto* parse = TParseDispatcher::GetCurrent();
    const bool headOnOwnRegion =
        std::any_of(stem.heads.begin(), stem.heads.end(), [region](const THeadConstruct* h) { return h->GetRegion() == region; });
    // On a scanned page a strip of a stave line closes a double sharp's notch into a hole: the
    // open head a stemless stem finds in that notch is the sign's own.
    if (a.type == kDoubleSharpType && stem.role == kStemless && headOnOwnRegion && parse && parse->IsScannedInput())
        if (const auto* own = dynamic_cast<const TContiguousRegion*>(region); own && WithoutLineStrips(*own).left != kEmptyValue)
            return 100;
    int32_t base = 0;
    if (a.type == 1) base = (stem.GetHeadCount() < 3 ? 100 : 90) - StemLengthPenalty(stem);
    if (F & (1u << 18)) base += 25;
    if (a.head)
    {
        if (a.linkFlags & TAccidentalConstruct::kLevelWithHead) base += 10;
        // An accidental as tall as its own head's stem is doubtful.
        const auto* own = dynamic_cast<const TStemConstruct*>(a.head->GetParent());
        int32_t d = 0;
        if (own && own->role != kStemless)
        {
            const int32_t length = own->GetLineLength();
            d = RampPercent(height, length * 70 / 100, length * 160 / 100) * 60 / 100;
        }
        const TConstruct* group = stem.GetParent();
        if (group && group->GetKind() == kConstructBeamGroup)
            base += own && own->role == stem.role ? 35 : 25;
        else if (IsFlatType(a.type) && (a.linkFlags & TAccidentalConstruct::kCentreChecked) && a.centre.x < stem.x)
            base -= 5;
        else
            base += 20;
        if (IsFlatType(a.type) && stem.GetHeadCount() == 1 && (stem.heads.front()->headFlags & 0x80) &&
            (stem.heads.front()->headFlags & 0x10))
            base += 100;
        if (d > 0)
        {
            base -= d;
            if (width > m.gAccidentalMetric5 || height > m.gAccidentalMetric6) base -= 15;
        }
    }
    const auto* stemRegion = ToDrawnRegion(stem.GetRegion());
    const uint32_t stemRegionFlags = stemRegion ? stemRegion->GetFlags() : 0;
    if ((F & TStemConstruct::kStemStemlessFlag) && stem.CountHeadsWithout(0xC00000) < 2)
        base = (stemRegionFlags & 0x80000000u) ? -25 : base - 25;
    if (parse && parse->GetPassNumber() == 1 && headOnOwnRegion) base -= 20;
    if (stemRegionFlags & (1u << 29)) base -= 20;

    // The lines about three spaces long round both, against what the type is drawn with
    // (steep and flat: natural 2 and 0, sharp 2 and 2, flat 1 and 0, the doubled ones 0/0 and 2/0).
    static constexpr int32_t kSteep[6] = {0, 2, 2, 1, 0, 2}, kFlatLines[6] = {0, 0, 2, 0, 0, 0};
    const int32_t z = height < 3 * s ? (height + 3 * s) / 2 : 3 * s;
    TSRect around = bounds;
    if (const TLinePrimitive* line = stem.GetLinePrimitive()) around.Union(*line->GetBounds());
    int16_t steepCount = 0;
    const int32_t all = stem.CountLinesInRect(around, z, &steepCount);
    const int32_t v = steepCount, f = all - steepCount;
    const int32_t steep = a.type <= 5 ? kSteep[a.type] : 0, flat = a.type <= 5 ? kFlatLines[a.type] : 0;
    int32_t score = ((100 - (AbsInt(steep - v) + AbsInt(flat - f)) * 100 / (steep + 1 + flat)) -
                     (100 - (AbsInt(1 - v) + f) * 100 / 3)) / 4;
    const int32_t measure = stem.GetLineLength();
    if (measure < m.gAccidentalMetric1) score += PercentOf(m.gAccidentalMetric1 - measure, m.gAccidentalMetric1);
    if (F & TStemConstruct::kStemStemlessFlag)
    {
        if (a.type == 1 && region)
        {
            const TSRect& r = region->GetBounds();
            int32_t toBottom = r.bottom - a.centre.y, toTop = a.centre.y - r.top;
            if (stem.role == kStemHeadsAtUpperEnd) std::swap(toBottom, toTop);
            score -= MaxInt(toTop > 0 ? toBottom * 10 / toTop - 20 : 0, 0);
        }
    }
    else if (!(a.linkFlags & TAccidentalConstruct::kCentreAtHole))
        score -= 10;
    if (stem.GetHeadCount() == 1 && (a.type == 1 || IsFlatType(a.type)) && stem.x != kEmptyValue)
    {
        const int32_t beyond = stem.heads.front()->GetAnchor().x - stem.x;
        const int32_t eighth = HandwritingEngine.metrics.eighthStave;
        if ((stem.role == kStemHeadsAtUpperEnd && beyond > eighth) || (stem.role == kStemHeadsAtLowerEnd && -beyond > eighth))
            score -= 10;
    }
    if (!(a.linkFlags & TAccidentalConstruct::kCentreChecked))
    {
        const auto* drawn = ToDrawnRegion(region);
        score = score * ((drawn && (drawn->GetFlags() & 0x20)) ? 30 : 15) / 100;
    }
    return int16_t(score + base);
}

}  // namespace

int16_t TAccidentalConstruct::GetConfidence() const
{
    return (linkFlags & kLinked) ? m_confidence : int16_t(m_confidence / 2);
}

const TSRect& TAccidentalConstruct::GetBounds()
{
    if (rect.left != kEmptyValue)
        m_bounds = rect;
    else if (m_region)
        m_bounds = m_region->GetBounds();
    const int32_t s = StaveS();
    m_bounds.left = MaxInt(centre.x - s, m_bounds.left);
    if (head)
    {
        const TParseDispatcher* d = TParseDispatcher::GetCurrent();
        const int32_t w = d && d->GetNominalHeadWidth() != kEmptyValue ? d->GetNominalHeadWidth() : s;
        m_bounds.right = MinInt(MinInt(m_bounds.right, centre.x + s), head->GetAnchor().x - w / 2);
    }
    return m_bounds;
}

namespace {

// A head on a region whose committed accidental stands before another head is that accidental's
// own ink (a flat's bowl read as a head on its upright): no other accidental stands before it.
bool IsAnotherAccidentalsInk(const THeadConstruct& h)
{
    auto* region = dynamic_cast<TContiguousRegion*>(h.GetRegion());
    auto* owner = region ? dynamic_cast<TAccidentalConstruct*>(region->GetOwner()) : nullptr;
    return owner && owner->head && owner->head != &h;
}

}  // namespace

TAccidentalHeadMatch FindAccidentalHead(TParseDispatcher& d, TAccidentalConstruct& a, const TStemConstruct* excluded,
                                        int32_t factor)
{
    const TEngineMetricTable& m = AccidentalMetrics();
    TAccidentalHeadMatch best;
    std::vector<THeadConstruct*> atDistance;
    auto& stems = d.GetConstructs().stems;
    for (size_t i = 0; i < stems.size(); ++i)
    {
        TStemConstruct& stem = stems[i];
        if (&stem == excluded || stem.IsDeleted() || stem.heads.empty()) continue;
        if (best.stem && StemAxisX(stem) > StemAxisX(*best.stem)) continue;
        if (a.centre.x - StemAxisX(stem) >= HandwritingEngine.metrics.eighthStave) continue;
        if (stem.GetRegion() == a.GetRegion()) continue;
        THeadConstruct* chosen = nullptr;
        int32_t chosenDx = 0, chosenDy = 0;
        for (THeadConstruct* h : stem.heads)
        {
            if (h->IsDeleted() || (h->headFlags & 8)) continue;
            if (IsAnotherAccidentalsInk(*h)) continue;
            const TSPoint p = h->GetAnchor();
            const int32_t dx = p.x - a.centre.x;
            if (dx <= m.gAccidentalMetric20) continue;
            if (best.head && dx > best.distance && h->staffPosition == best.head->staffPosition) continue;
            if (!InHeadWindow(*h, stem, dx, a)) continue;
            const int32_t dy = std::abs(p.y - a.centre.y);
            if (!chosen || dy < chosenDy) chosen = h, chosenDx = dx, chosenDy = dy;
        }
        if (!chosen) continue;
        // One column read as a stem both ways puts a "head" on the beamed end too: on the same
        // column the head level with the sign keeps it.
        if (best.stem && StemAxisX(stem) == StemAxisX(*best.stem) && chosenDy > best.vertical) continue;
        if (best.head && chosenDx == best.distance)
        {
            if (atDistance.size() < kMaxHeadsAtDistance) atDistance.push_back(chosen);
        }
        else
            atDistance.assign(1, chosen);
        best.head = chosen, best.stem = &stem, best.distance = chosenDx, best.vertical = chosenDy;
        best.limit = HeadReach(stem.heads.size()) * factor / 100;
    }
    if (!best.head) return TAccidentalHeadMatch{};
    if (best.distance > best.limit)
    {
        // A head beyond the stem's reach still counts when the regions nearly touch.
        const TBitmapRegion* own = a.GetRegion();
        const TBitmapRegion* headRegion = best.head->GetRegion();
        if (own && headRegion)
        {
            const int32_t gap = headRegion->GetBounds().left - own->GetBounds().right;
            if (gap >= -own->GetBounds().Width() / 2 && gap <= m.gAccidentalMetric15) best.limit = best.distance + 1;
        }
    }
    for (THeadConstruct* h : atDistance) h->accidentalIndex = a.index;
    return best;
}

bool PromoteDoubleFlat(TAccidentalConstruct& a)
{
    if (a.type != TAccidentalConstruct::kFlat || !a.head) return false;
    auto* region = dynamic_cast<TContiguousRegion*>(a.head->GetRegion());
    if (!region) return false;
    auto& infos = region->GetConstructInfos();
    TAccidentalConstruct* other = nullptr;
    for (TConstruct* c : infos)
        if (auto* o = dynamic_cast<TAccidentalConstruct*>(c); o && o != &a && o->type == TAccidentalConstruct::kFlat)
        {
            other = o;
            break;
        }
    if (!other || !other->head || other->head->GetAnchor().x - other->centre.x < HandwritingEngine.metrics.halfStave)
        return false;
    if (!TConstructInfoVector::RecodeAccidental(infos, TAccidentalConstruct::kFlat, TAccidentalConstruct::kDoubleFlat))
        return false;
    a.type = TAccidentalConstruct::kDoubleFlat;
    a.partnerEpisode = other->episodeIndex;
    region->MarkClaimed(0);
    return true;
}

int8_t AttachAccidentalToHead(TParseDispatcher& d, TAccidentalConstruct& a, TSPoint& displaced, int16_t confidence,
                              const TStemConstruct* excluded, bool evaluateOnly)
{
    const TEngineMetricTable& m = AccidentalMetrics();
    const int32_t s = StaveS();
    a.SetConfidence(confidence);
    displaced = TSPoint{kEmptyValue, kEmptyValue};
    const TAccidentalHeadMatch match = FindAccidentalHead(d, a, excluded, 100);
    if (!match.Within()) return kAccidentalNotLinked;
    THeadConstruct& head = *match.head;
    a.range = TSPoint{match.distance, match.vertical};
    a.head = &head;  // the double-flat test reads the head it would take
    PromoteDoubleFlat(a);
    a.head = nullptr;
    int8_t result = kAccidentalLinked;
    if (TAccidentalConstruct* rival = head.accidental; rival && rival != &a && !rival->IsDeleted())
    {
        if (a.centre.x < rival->centre.x && rival->GetRegion() != head.GetRegion())
        {
            // Left of the head's accidental on a region of its own: only a second flat joins it.
            const int8_t v = IsFlatType(a.type) && IsFlatType(rival->type) ? kAccidentalLinked : kAccidentalNotLinked;
            if (v == kAccidentalNotLinked || evaluateOnly) return v;
        }
        else if (evaluateOnly)
            return kAccidentalLinked;
        displaced = TSPoint{rival->centre.x, d.GetBitmapHeight() - 1 - rival->centre.y};
        result = kAccidentalDisplacedRival;
    }
    a.head = &head;
    a.staffStep = head.staffPosition;
    a.SetStaffId(head.GetStaffId());
    if (match.vertical <= m.gAccidentalMetric22) a.linkFlags |= TAccidentalConstruct::kLevelWithHead;

    int32_t w = m.gAccidentalMetric21;
    if (head.headFlags & 1) w = w * 75 / 100;
    const uint16_t step = uint16_t(head.staffPosition);
    if (step > 8) w = w * 65 / 100;
    const TBitmapRegion* region = a.GetRegion();
    int32_t hole = 0;
    if (const auto* drawn = ToDrawnRegion(region);
        drawn && !(drawn->GetFlags() & kRegionNoHoleGrow) && drawn->GetLargestClosureRect().left != kEmptyValue)
        hole = drawn->GetLargestClosureRect().Height() / 3;
    const int32_t tolerance = (step <= 8 && (step & 1)) ? s / 2 : s * 75 / 100;
    int32_t value = confidence / 2 + PercentOfCapped(match.limit - match.distance, match.limit, w) / 5 +
                    PercentOfCapped(tolerance + hole - match.vertical, tolerance + hole, w) * 30 / 100;
    if (region && region == head.GetRegion())
    {
        // Drawn in one with its head: the wider the region beside a head, the less it is a sign.
        const int32_t nominal = d.GetNominalHeadWidth() != kEmptyValue ? d.GetNominalHeadWidth() : s;
        value = ScaleByComplement(value, RampPercent(region->GetBounds().Width(), 2 * nominal, nominal), 50);
    }
    a.SetConfidence(int16_t(value));
    return result;
}

bool RegisterAccidental(TParseDispatcher& d, const TSRect& bounds, int16_t confidence, TAccidentalConstruct*& candidate,
                        bool& linked, uint32_t mode)
{
    TAccidentalConstruct& a = *candidate;
    const TStemConstruct* excluded = nullptr;
    if (auto* region = dynamic_cast<TContiguousRegion*>(a.GetRegion()))
        excluded = dynamic_cast<TStemConstruct*>(region->GetOwner());
    TSPoint displaced;
    const int8_t result = AttachAccidentalToHead(d, a, displaced, confidence, excluded, !(mode & kAccidentalCommitLink));
    a.rect = bounds;
    linked = result != kAccidentalNotLinked;
    if (!(mode & kAccidentalKeep)) return true;
    auto& all = d.GetConstructs().accidentals;
    if (!all.HasRoom())
    {
        linked = false;
        return false;
    }
    if (linked)
        a.linkFlags |= TAccidentalConstruct::kLinked;
    else
        a.linkFlags &= uint8_t(~TAccidentalConstruct::kLinked);
    if (result == kAccidentalDisplacedRival)
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].centre.x == displaced.x && d.GetBitmapHeight() - 1 - all[i].centre.y == displaced.y)
                all[i].linkFlags &= uint8_t(~TAccidentalConstruct::kLinked);
    a.index = int16_t(all.size());
    TAccidentalConstruct* stored = all.Add(a);
    if (linked && (mode & kAccidentalCommitLink) && stored->head)
    {
        stored->head->accidental = stored;
        stored->head->accidentalIndex = stored->index;
    }
    candidate = stored;
    return true;
}

bool TAccidentalConstruct::Commit(TBitmapRegion* region)
{
    if (head)
    {
        head->accidental = this;
        head->accidentalIndex = index;
    }
    episodeIndex = TConstruct::GetEpisodeIndex(nullptr);
    return TConstruct::Commit(region);
}

int16_t TAccidentalConstruct::RateRelation(TConstruct* other)
{
    if (!other) return 0;
    // A stem carrying the head this accidental stands before cannot be the accidental itself.
    auto carriesHead = [this](const TStemConstruct& stem) {
        return head && std::find(stem.heads.begin(), stem.heads.end(), head) != stem.heads.end();
    };
    switch (other->GetKind())
    {
    case kConstructBeamGroup:
        for (const TStemConstruct* stem : static_cast<TBeamGroupConstruct*>(other)->stems)
            if (stem && carriesHead(*stem)) return -100;
        return 0;
    case kConstructRest:
    {
        if (linkFlags & kLevelWithHead) return 45;
        if (linkFlags & kLinked) return 35;
        auto* rest = static_cast<TRestConstruct*>(other);
        if (rest->durationCode != 32 || range.x != kEmptyValue) return 0;
        const auto* r = ToDrawnRegion(rest->GetRegion());
        return r && (r->GetFlags() & 0x8) ? -15 : -10;
    }
    case kConstructStem:
    {
        auto& stem = *static_cast<TStemConstruct*>(other);
        return carriesHead(stem) ? int16_t(-100) : RateAgainstStem(*this, stem);
    }
    default: return 0;
    }
}
