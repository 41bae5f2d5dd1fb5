// Beams, the stack of a candidate group and the stored beam group.
#include "engine/BeamConstructs.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineFacade.h"
#include "engine/LinePrimitives.h"
#include "engine/MetricControl.h"
#include "engine/NoteHeads.h"
#include "engine/ParseDispatcher.h"
#include "engine/StaffInfo.h"
#include "engine/StemVectors.h"

#include <algorithm>
#include <cstdlib>

namespace {

int32_t BeamStave() { return HandwritingEngine.metrics.staveSize; }

// The stem line's smaller- and larger-y ends.
int32_t StemLowY(const TLinePrimitive& l) { return MinInt(l.GetStart().y, l.GetEnd().y); }
int32_t StemHighY(const TLinePrimitive& l) { return MaxInt(l.GetStart().y, l.GetEnd().y); }

// The stored x wins, then the middle of the stem's line, then the anchor. Code that compares stems
// should go through here, since a stem may have no x set yet.
int32_t StemXOf(TStemConstruct& s)
{
    if (s.x != kEmptyValue) return s.x;
    const TLinePrimitive* l = s.GetLinePrimitive();
    return l ? l->GetMidX() : s.GetAnchor().x;
}

}  // namespace

// The beam starts without region or line, holding just the end points. Until InsertLine attaches a
// line, YAtX answers with anchorY and GetBounds with the box of these ends.
TBeamConstruct::TBeamConstruct(const TSPoint& start, const TSPoint& end, int32_t anchor, bool main)
    : TConstruct(nullptr, nullptr), anchorY(anchor), startX(start.x), endX(end.x), topY(MinInt(start.y, end.y)),
      bottomY(MaxInt(start.y, end.y)), beamFlags(main ? static_cast<decltype(beamFlags)>(kMainLine) : 0)
{
}

TLinePrimitive* TBeamConstruct::GetLine() const
{
    return m_primitives.empty() ? nullptr : ToLine(m_primitives.front());
}

// Extends the line in both directions, so x may lie outside the beam. With a start at (200, 100)
// and slope 0.1, x = 250 gives 105. Without a line the answer is anchorY for any x.
int32_t TBeamConstruct::YAtX(int32_t x) const
{
    const TLinePrimitive* l = GetLine();
    if (!l) return anchorY;
    return int32_t(l->GetStart().y + l->GetSlope() * (x - l->GetStart().x));
}

// 1000.0 stands for "no line" and must not be used as a real angle.
double TBeamConstruct::GetLineAngle() const
{
    const TLinePrimitive* l = GetLine();
    return l ? l->GetAngle() : 1000.0;
}

void TBeamConstruct::GetStemRange(int32_t& low, int32_t& high) const
{
    const int32_t m = BeamConstructs::StemRangeMargin(XLength());
    low = startX - m, high = endX + m;
}

// Measures how far the beam's crossing lies beyond one end of the stem line, as a percentage of
// the stem's length. A stem from y 100 to 180 crossed at y 188 gives 8 of 80, so 10, when the
// larger-y end counts. Zero is also the answer for a missing line or no crossing.
int16_t TBeamConstruct::StemGapPercent(const TStemConstruct& stem, bool bothSides) const
{
    const TLinePrimitive* beam = GetLine();
    const TLinePrimitive* line = stem.GetLinePrimitive();
    if (!beam || !line) return 0;
    TSPoint p{kEmptyValue, kEmptyValue};
    TLinePrimitive::Intersection(*line, *beam, &p);
    if (p.IsEmpty()) return 0;
    int32_t d = stem.role == kStemHeadsAtUpperEnd ? StemLowY(*line) - p.y : p.y - StemHighY(*line);
    // Here the crossing is at the chosen end or on its inner side. That counts as no gap unless
    // the caller wants the distance in both directions.
    if (d < 1)
    {
        if (!bothSides) return 0;
        d = -d;
    }
    return PercentOf(d, line->GetLength());
}

bool TBeamConstruct::Remove()
{
    // The group is looked up before the base removal, so the check below does not depend on what
    // that removal does to m_parent.
    auto* group = m_parent && m_parent->GetKind() == kConstructBeamGroup ? static_cast<TBeamGroupConstruct*>(m_parent)
                                                                          : nullptr;
    const bool removed = TConstruct::Remove();
    // The last live beam takes its group with it, and the group then removes its stems. Null
    // entries count as gone, and a group already deleted is left alone.
    if (removed && group && !group->IsDeleted() &&
        std::none_of(group->beams.begin(), group->beams.end(), [](const TBeamConstruct* b) { return b && !b->IsDeleted(); }))
        group->Remove();
    return removed;
}

// Computed once and kept: a non-default m_bounds.left means the rectangle is ready. A line changed
// afterwards does not alter it until the bounds are reset.
const TSRect& TBeamConstruct::GetBounds()
{
    if (m_bounds.left != kNotComputed) return m_bounds;
    const TLinePrimitive* line = GetLine();
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    int32_t t = d ? d->GetStatistics().GetStrokeThickness(kStatHorizontal, kStatBeamed) : 0;
    // With no dispatcher or no measured thickness yet, a quarter stave serves as the padding, so a
    // flat beam still gets a rectangle with some height.
    if (t <= 0) t = HandwritingEngine.metrics.quarterStave;
    m_bounds = line ? *line->GetBounds() : TSRect{startX, topY, endX, bottomY};
    m_bounds.top -= t, m_bounds.bottom += t;
    return m_bounds;
}

TEpisodeRegion* TBeamConstruct::GetEpisode() const
{
    return m_primitives.empty() ? nullptr : m_primitives.front()->GetEpisode();
}

void TBeamConstructVector::AddLine(TLinePrimitive* line, const TBeamConstruct& beam)
{
    InsertLine(m_items.size(), line, beam);
}

// The given beam is a template: it is copied, then the copy is bound to the new line and that
// line's region. A position past the end is pulled back to the end, which is how AddLine appends.
void TBeamConstructVector::InsertLine(size_t position, TLinePrimitive* line, const TBeamConstruct& beam)
{
    auto at = std::next(m_items.begin(), std::ptrdiff_t(MinInt(int32_t(position), int32_t(m_items.size()))));
    TBeamConstruct& copy = *m_items.emplace(at, beam);
    copy.Reinit(line ? line->GetRegion() : nullptr);
    copy.SetPrimitive(line);
}

TBeamConstruct* TBeamConstructVector::GetMain()
{
    for (TBeamConstruct& b : m_items)
        if (b.beamFlags & TBeamConstruct::kMainLine) return &b;
    return nullptr;
}

// Safe to call repeatedly, because a main beam already marked is kept. Otherwise the longest is
// marked, and the earlier one wins a tie: lengths 40, 90, 90 elect the second. An empty vector
// gives null.
TBeamConstruct* TBeamConstructVector::ElectMain()
{
    if (TBeamConstruct* main = GetMain()) return main;
    TBeamConstruct* best = nullptr;
    for (TBeamConstruct& b : m_items)
        if (!best || b.XLength() > best->XLength()) best = &b;
    if (best) best->beamFlags |= TBeamConstruct::kMainLine;
    return best;
}

// Drops just the in-use bit. The accepted and beam marks stay on the lines, unlike in
// ClearLineMarks.
void TBeamConstructVector::ReleaseLines()
{
    for (TBeamConstruct& b : m_items)
        if (TLinePrimitive* l = b.GetLine()) l->SetStateFlags(l->GetStateFlags() & ~kLineBeamInUse);
}

// Works on the half-open range from..to, cut off at the vector's end. It needs the beams still in
// place, so it has to run before EraseRange on the same range.
void TBeamConstructVector::ClearLineMarks(size_t from, size_t to)
{
    for (size_t i = from; i < to && i < m_items.size(); ++i)
        if (TLinePrimitive* l = (*this)[i].GetLine())
            l->SetStateFlags(l->GetStateFlags() & ~(kLineAcceptedBeam | kLineBeamMark | kLineBeamInUse));
}

void TBeamConstructVector::EraseRange(size_t from, size_t to)
{
    to = MinInt(int32_t(to), int32_t(m_items.size()));
    if (from >= to) return;
    m_items.erase(std::next(m_items.begin(), std::ptrdiff_t(from)), std::next(m_items.begin(), std::ptrdiff_t(to)));
}

const TBeamConstruct* TBeamConstructVector::FindOtherOnRegion(const TBitmapRegion* region, const TBeamConstruct* beam) const
{
    for (const TBeamConstruct& b : m_items)
        if (&b != beam && b.GetRegion() == region) return &b;
    return nullptr;
}

// Averages the misfit, where lower is better. Beams that FitPercent could not rate (0x7fff) are
// left out: 10, unrated and 20 give 15. If none could be rated the answer is 100.
int16_t TBeamConstructVector::MeanFit(TStemConstructVector& stems) const
{
    int16_t sum = 0, n = 0;
    for (const TBeamConstruct& b : m_items)
    {
        const int16_t f = BeamConstructs::FitPercent(b, stems);
        if (f == 0x7fff) continue;
        sum = int16_t(sum + f), ++n;
    }
    return n ? int16_t(sum / n) : int16_t(100);
}

// The start value caps the result at 100, which is also the answer without beams. One beam with a
// gap of 0 decides the whole result.
int16_t TBeamConstructVector::MinStemGap(const TStemConstruct& stem, bool bothSides) const
{
    int16_t least = 100;
    for (const TBeamConstruct& b : m_items) least = MinShort(least, b.StemGapPercent(stem, bothSides));
    return least;
}

// Finds where the stem line meets a beam in two passes: first a beam whose own stem range holds
// the stem's anchor x, then the main beam over the group's wider range. `otherRegion` is written
// only when a beam was chosen.
TSPoint TBeamConstructVector::Intersection(const TLinePrimitive& stemLine, bool fromTop, bool* otherRegion) const
{
    const int32_t ax = stemLine.GetAnchorPoint()->x;
    auto meet = [&](const TBeamConstruct& b) {
        TSPoint p{kEmptyValue, kEmptyValue};
        if (const TLinePrimitive* l = b.GetLine()) TLinePrimitive::Intersection(stemLine, *l, &p);
        if (otherRegion) *otherRegion = b.GetRegion() != stemLine.GetRegion();
        return p;
    };
    const size_t n = m_items.size();
    for (size_t k = 0; k < n; ++k)
    {
        // Index 0 is taken as the top beam, so the two directions are right only while the beams
        // are kept in top-to-bottom order.
        const TBeamConstruct& b = (*this)[fromTop ? k : n - 1 - k];
        const TLinePrimitive* l = b.GetLine();
        // Marked lines are passed over in this search, but the main beam may still be chosen below
        // even if its line is marked.
        if (l && (l->GetStateFlags() & kLineBeamMark)) continue;
        int32_t lo = 0, hi = 0;
        b.GetStemRange(lo, hi);
        if (lo < ax && ax < hi) return meet(b);
    }
    for (const TBeamConstruct& b : m_items)
        if ((b.beamFlags & TBeamConstruct::kMainLine) && stemLow <= ax && ax <= stemHigh) return meet(b);
    // Reached when no beam covers the stem. A chosen beam whose line gives no crossing returns the
    // kEmptyValue point instead, so callers have two failure results to consider.
    return TSPoint{0x7fffffff, 0x7fffffff};
}

TSPoint TBeamConstructVector::TopIntersection(const TLinePrimitive& stemLine, bool* otherRegion) const
{
    return Intersection(stemLine, true, otherRegion);
}

TSPoint TBeamConstructVector::BottomIntersection(const TLinePrimitive& stemLine, bool* otherRegion) const
{
    return Intersection(stemLine, false, otherRegion);
}

// Widens the range by one stave on one side, the low side first, when the outermost stem is at
// least two staves and the margin away from the limit. With a stave of 40 and margin 20 the needed
// room is 100: stemLow 100 and a first stem at 210 move stemLow to 60.
bool TBeamConstructVector::ExtendStemRange(TStemConstructVector& stems, uint8_t& passFlags)
{
    if ((passFlags & 2) || stems.size() == 0) return false;
    const int32_t S = BeamStave(), r = 2 * S + margin;
    const int32_t first = StemXOf(stems[0]), last = StemXOf(stems[stems.size() - 1]);
    if (first - stemLow >= r)
        stemLow -= S;
    else if (stemHigh - last >= r)
        stemHigh += S;
    else
        return false;
    // Set only after a widening, so each owner of the flags gets one extension, while a call that
    // changed nothing may be tried again.
    passFlags |= 2;
    return true;
}

// Asks whether the other beams would leave too much of the stems uncovered. The stems must be in x
// order.
bool TBeamConstructVector::IsNeededForSpan(const TBeamConstruct& beam, TStemConstructVector& stems) const
{
    if (m_items.size() == 1) return true;
    if (stems.size() == 0) return false;
    int32_t lo = 0x7fffffff, hi = int32_t(0x80000000);
    for (const TBeamConstruct& b : m_items)
        if (&b != &beam) lo = MinInt(lo, b.startX), hi = MaxInt(hi, b.endX);
    const int32_t a = StemXOf(stems[0]), b = StemXOf(stems[stems.size() - 1]);
    // The allowance is the stem extent divided by the number of stems. Four stems from 100 to 400
    // allow 75; if the other beams end at 310, 90 is uncovered and this beam is needed.
    const int32_t e = (b - a) / int32_t(stems.size());
    return e < b - hi || e < lo - a;
}

// The margin is kept because ExtendStemRange uses it again. `bounds` takes the bare limits, while
// stemLow and stemHigh include the margin.
void TBeamConstructVector::SetStemRange(int32_t lo, int32_t hi)
{
    margin = BeamConstructs::StemRangeMargin(hi - lo);
    stemLow = lo - margin, stemHigh = hi + margin;
    bounds.left = lo, bounds.right = hi;
}

TBeamRecordList TBeamConstructVector::Records() const
{
    TBeamRecordList list;
    for (const TBeamConstruct& b : m_items)
    {
        TBeamRecord r;
        r.leftX = b.startX, r.rightX = b.endX, r.yMeasure = b.anchorY;
        r.line = b.GetLine();
        r.beamFlags = (b.beamFlags & TBeamConstruct::kMainLine) ? static_cast<decltype(r.beamFlags)>(TBeamRecordList::kMainBeam) : 0;
        list.beams.push_back(r);
    }
    list.leftLimit = stemLow, list.rightLimit = stemHigh;
    return list;
}

// Empties the lists of pointers without removing the constructs they point to. The misfits go back
// to 0x7fff and the confidence to unset, so it is computed afresh on the next request.
void TBeamGroupConstruct::Reset(bool newSerial)
{
    m_reserved = 0;
    stems.clear(), beams.clear();
    beamMisfit = stemMisfit = 0x7fff;
    m_confidence = kConfidenceUnset;
    m_bounds.ResetForUnion();
    stemRangeLow = stemRangeHigh = 0;
    if (newSerial) m_serial = HNPNextSerial();
}

// Scales the stems' mean confidence by 100 less three penalties: narrow spacing, misfit and height
// beyond the staff. A mean of 80 with penalties 10, 20 and 0 gives 56. The result is cached, but
// the 0 for no stems or no dispatcher is not.
int16_t TBeamGroupConstruct::GetConfidence() const
{
    if (m_confidence != kConfidenceUnset) return m_confidence;
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (stems.empty() || !d) return 0;
    int16_t sum = 0;
    for (const TStemConstruct* s : stems) sum = int16_t(sum + s->GetConfidence());
    const int32_t c = sum / int32_t(stems.size());
    // What lies beyond the staff costs nothing up to 75 % of the group's height.
    int32_t e = -75;
    auto* self = const_cast<TBeamGroupConstruct*>(this);
    const TSRect& b = self->GetBounds();
    if (const TStaffInfo* staff = d->GetStaff(m_staffId))
    {
        // A group 200 high that rises 170 above the staff is 85 % outside and pays 10. If it
        // passes both edges, only the top side is counted.
        const int32_t h = b.Height();
        if (b.top < staff->GetMinY())
            e = PercentOf(staff->GetMinY() - b.top, h) - 75;
        else if (b.bottom > staff->GetMaxY())
            e = PercentOf(b.bottom - staff->GetMaxY(), h) - 75;
    }
    int32_t m = 0, q = 0;
    BeamConstructs::GetBeamedStemSpacing(*d, &m, &q);
    int32_t g = 0;
    if (stems.size() > 1)
    {
        // The mean distance over the gaps, hence the divisor of one less than the stems and the
        // test for two. With a minimum of 50 the ramp runs between 65 and 50.
        const int32_t spacing = (stems.back()->GetX() - stems.front()->GetX()) / int32_t(stems.size() - 1);
        g = RampPercent(spacing, m * 130 / 100, m);
    }
    const TEngineMetricTable& t = HandwritingEngine.engineMetrics;
    const int16_t misfit = int16_t(beamMisfit + stemMisfit);
    const int16_t u = RampPercent(misfit, MetricFieldsOf(*d).fitTolerance, t.gBeamMetric5 + t.gBeamMetric6);
    self->m_confidence = int16_t((100 - g - u - MaxInt(e, 0)) * c / 100);
    return m_confidence;
}

// Matches the first beam's ends to their nearest stems and rejects the group if its regions reach
// a stave or more beyond those stems. Wherever the ends cannot be matched to two different stems,
// the group passes.
bool TBeamGroupConstruct::IsValid() const
{
    if (beams.empty() || stems.size() < 2) return true;
    const TBeamConstruct& first = *beams.front();
    const int32_t sx = first.startX, ex = first.endX;
    size_t a = stems.size(), z = stems.size();
    // stems.size() means "not found yet". Of the two stems around the beam's start the nearer is
    // taken, the right one on a tie: with stems at 100 and 200, a start at 140 picks the first and
    // 150 the second.
    for (size_t i = 1; i < stems.size() && a == stems.size(); ++i)
        if (stems[i - 1]->GetX() <= sx && sx < stems[i]->GetX())
            a = std::abs(sx - stems[i - 1]->GetX()) < std::abs(stems[i]->GetX() - sx) ? i - 1 : i;
    if (a == stems.size()) return true;
    for (size_t i = MaxInt(int32_t(a), 1); i < stems.size() && z == stems.size(); ++i)
        if (stems[i - 1]->GetX() <= ex && ex < stems[i]->GetX())
            z = std::abs(ex - stems[i - 1]->GetX()) < std::abs(stems[i]->GetX() - ex) ? i - 1 : i;
    // A beam that ends past the last stem is matched to that stem.
    if (z == stems.size()) z = stems.size() - 1;
    if (z == a) return true;
    int32_t left = 0x7fffffff, right = int32_t(0x80000000);
    auto take = [&](const TConstruct* c) {
        if (!c || !c->GetRegion()) return;
        // The whole region's rectangle is used, not the construct's own, so ink joined to a beam
        // or stem counts too.
        const TSRect& r = c->GetRegion()->GetBounds();
        left = MinInt(left, r.left), right = MaxInt(right, r.right);
    };
    for (const TBeamConstruct* b : beams) take(b);
    for (const TStemConstruct* s : stems) take(s);
    const int32_t S = BeamStave();
    return !(stems[a]->GetX() - left >= S || right - stems[z]->GetX() >= S);
}

bool TBeamGroupConstruct::Remove()
{
    // A stem that goes may remove its group in turn: the group is gone by then.
    if (IsDeleted()) return true;
    TConstruct::Remove();
    for (TStemConstruct* s : stems)
        if (s && !s->IsDeleted()) s->Remove();
    return true;
}

namespace {

// The group's rectangle over its parts, region by region: on each region the beams there (their
// own rectangle first, then united), the stems there (their bounds, or their full bounds for
// `full`) and, unless `full`, the along-stem heads there. A member on no region, or whose
// rectangle is not known, adds nothing.
void UniteGroupBounds(TBeamGroupConstruct& group, TSRect& bounds, bool full, const TSRect* r)
{
    // CollectParts also rewrites the 0x40 and 0x80 marks on the regions, so even asking for the
    // bounds refreshes them.
    std::vector<TBitmapRegion*> regions;
    BeamConstructs::CollectParts(group, &regions);
    bounds.ResetForUnion();
    const auto unite = [&bounds](const TSRect& b) {
        if (!b.IsUnset()) bounds.Union(b);
    };
    for (const TBitmapRegion* region : regions)
    {
        TSRect beams;
        beams.ResetForUnion();
        for (TBeamConstruct* b : group.beams)
            if (b->GetRegion() == region && !b->GetBounds().IsUnset()) beams.Union(b->GetBounds());
        unite(beams);
        for (TStemConstruct* s : group.stems)
        {
            if (s->GetRegion() == region) unite(full ? s->GetFullBoundsFor(r) : s->GetBounds());
            if (full) continue;
            for (THeadConstruct* h : s->heads)
                if ((h->headFlags & 0x10) && h->GetRegion() == region) unite(h->GetBounds());
        }
    }
}

}  // namespace

// Computed anew on each call, into the same m_bounds that GetFullBoundsFor fills. A reference kept
// from one call therefore changes with the next call of either.
const TSRect& TBeamGroupConstruct::GetBounds()
{
    UniteGroupBounds(*this, m_bounds, false, nullptr);
    return m_bounds;
}

const TSRect& TBeamGroupConstruct::GetFullBoundsFor(const TSRect* r)
{
    UniteGroupBounds(*this, m_bounds, true, r);
    return m_bounds;
}

bool TBeamGroupConstruct::CollectComponents(std::vector<TComponentContiguousRegion>& out)
{
    // A group claims the ink of all its beams and stems, whichever regions they lie on.
    std::vector<TBitmapRegion*> regions;
    BeamConstructs::CollectParts(*this, &regions, true);
    for (TBitmapRegion* r : regions) out.emplace_back(r, 0);
    return !out.empty();
}

// Only the first stem is compared with the beams' common region; later stems may lie elsewhere. A
// group without beams counts as standalone.
bool TBeamGroupConstruct::IsStandalone() const
{
    if (beams.empty()) return true;
    const TBitmapRegion* r = beams.front()->GetRegion();
    for (const TBeamConstruct* b : beams)
        if (b->GetRegion() != r) return false;
    return stems.empty() || stems.front()->GetRegion() == r;
}

namespace BeamConstructs {

// A percentage of the length, held between two limits. If gBeamMetric22, 23 and 24 were 10, 20 and
// 60, lengths 100, 400 and 900 would give 20, 40 and 60.
int32_t StemRangeMargin(int32_t xLength)
{
    const TEngineMetricTable& t = HandwritingEngine.engineMetrics;
    const int32_t m = t.gBeamMetric22 * xLength / 100;
    return m < t.gBeamMetric23 ? t.gBeamMetric23 : MinInt(m, t.gBeamMetric24);
}

// Finds the stems nearest the beam's two ends; they must be in x order. On success the two indices
// differ and first is the smaller. On false the outputs hold nothing usable.
bool FindSpannedStems(const TBeamConstruct& beam, TStemConstructVector& stems, size_t* first, size_t* second)
{
    const size_t n = stems.size();
    if (n < 2) return false;
    // Returns the index of the right-hand stem of the pair around x. That index is at least 1,
    // which leaves 0 free to mean "no pair".
    auto bracket = [&](int32_t x, size_t from, size_t* out) {
        for (size_t i = MaxInt(int32_t(from), 1); i < n; ++i)
        {
            const int32_t a = StemXOf(stems[i - 1]), b = StemXOf(stems[i]);
            if (a <= x && x < b)
            {
                *out = x - a < b - x ? i - 1 : i;
                return i;
            }
        }
        return size_t(0);
    };
    size_t i = bracket(beam.startX, 1, first);
    // A pen's beam runs on past the first stem by the pen's width or so: within the stem range
    // it starts at that stem.
    if (!i && beam.startX < StemXOf(stems[0]) && StemXOf(stems[0]) - beam.startX < StemRangeMargin(beam.XLength()))
        *first = 0, i = 1;
    if (!i) return false;
    // The search starts from the pair found for the beam's start. An end in none of the remaining
    // gaps is given the last stem.
    if (!bracket(beam.endX, i, second)) *second = n - 1;
    // Both ends fell to one stem, so the span is stretched to a neighbour: the next one, or the
    // previous one when there is no next.
    if (*first == *second)
    {
        if (*first + 1 < n)
            ++*second;
        else
            --*first;
    }
    return true;
}

// Rates how far the beam's ends miss the stems they belong to; 0 is a perfect fit and 0x7fff means
// it cannot be rated.
int16_t FitPercent(const TBeamConstruct& beam, TStemConstructVector& stems)
{
    size_t a = 0, b = 0;
    const TLinePrimitive* line = beam.GetLine();
    if (!line || !FindSpannedStems(beam, stems, &a, &b)) return 0x7fff;
    auto meetX = [&](size_t i) {
        const TLinePrimitive* s = stems[i].GetLinePrimitive();
        TSPoint p{kEmptyValue, kEmptyValue};
        if (s) TLinePrimitive::Intersection(*s, *line, &p);
        // Without a crossing the stem's own x stands in, so one stem lacking a line does not stop
        // the rating.
        return p.IsEmpty() ? StemXOf(stems[i]) : p.x;
    };
    // The miss is measured against the mean gap between stems and halved for the two ends. A beam
    // 200 long over two gaps has a gap of 100; misses of 10 and 20 make 30 %, so 15.
    const int32_t k = MaxInt(int32_t(b) - int32_t(a), 1);
    const int32_t miss = std::abs(meetX(a) - beam.startX) + std::abs(meetX(b) - beam.endX);
    return int16_t(PercentOf(miss, MaxInt(line->GetLength() / k, 1)) / 2);
}

// Gives the smallest accepted stem distance and a quarter of the usual one. Either output pointer
// may be null, and a positive headWidth replaces the measured one.
void GetBeamedStemSpacing(TParseDispatcher& d, int32_t* minimum, int32_t* quarter, int32_t headWidth)
{
    const TEngineMetricTable& t = HandwritingEngine.engineMetrics;
    const int32_t s = d.GetStatistics().GetBeamedStemSeparation();
    int32_t m, q;
    if (s > 0)
    {
        // The minimum is 40 % of the measured separation, held between half and twice
        // gBeamMetric29. A separation of 100 with a metric of 30 gives 40, inside 15..60.
        m = MaxInt(MinInt(s * 40 / 100, 2 * t.gBeamMetric29), t.gBeamMetric29 / 2);
        q = s / 4;
    }
    else
        m = t.gBeamMetric29, q = t.gBeamMetric30;
    const int32_t w = headWidth > 0 ? headWidth : MetricControl::GetHeadWidth(d, kStatEither, 2);
    // Neighbouring heads need room, so the minimum is at least 110 % of a head's width: 50 raises
    // a minimum of 40 to 55. The quarter is not affected.
    if (w > 0) m = MaxInt(m, w * 110 / 100);
    if (minimum) *minimum = m;
    if (quarter) *quarter = q;
}

// Lists the group's distinct regions and returns its main one. The caller's list is not cleared
// first, so a region already in it is treated as a repeat.
TBitmapRegion* CollectParts(TBeamGroupConstruct& group, std::vector<TBitmapRegion*>* regions, bool beamsAndStemsOnly)
{
    std::vector<TBitmapRegion*> own;
    std::vector<TBitmapRegion*>& out = regions ? *regions : own;
    std::vector<TBitmapRegion*> parts;
    for (TBeamConstruct* b : group.beams) parts.push_back(b->GetRegion());
    for (TStemConstruct* s : group.stems)
    {
        parts.push_back(s->GetRegion());
        if (beamsAndStemsOnly) continue;
        for (THeadConstruct* h : s->heads)
            if (h->headFlags & 0x10) parts.push_back(h->GetRegion());
    }
    // Each region once; one that several members share is marked so (0x80), which lets a later
    // group take it over when stored.
    for (TBitmapRegion* r : parts)
        if (auto* c = dynamic_cast<TContiguousRegion*>(r)) c->SetFlags(c->GetFlags() & ~0xc0u);
    // The marks were cleared in a loop of their own, because clearing here would wipe a mark set
    // for an earlier member. Parts A, A, B list A and B, with A marked 0x40 and 0x80 and B just
    // 0x40.
    for (TBitmapRegion* r : parts)
    {
        if (!r || std::find(out.begin(), out.end(), r) != out.end())
        {
            if (auto* c = dynamic_cast<TContiguousRegion*>(r)) c->SetFlags(c->GetFlags() | 0x80);
            continue;
        }
        if (auto* c = dynamic_cast<TContiguousRegion*>(r)) c->SetFlags(c->GetFlags() | 0x40);
        out.push_back(r);
    }
    TBitmapRegion* best = nullptr;
    for (TBitmapRegion* r : out)
    {
        auto* c = dynamic_cast<TContiguousRegion*>(r);
        // A region owned by a head is not chosen as the main one, however large. If that rules out
        // all of them, the first region listed is returned.
        if (c && c->GetOwnerKind() == kConstructHead) continue;
        if (!best || r->GetPixelCount() > best->GetPixelCount()) best = r;
    }
    return best ? best : out.empty() ? nullptr : out.front();
}

// Copies the candidate into the store and links the copies to each other by pointer. Null means
// nothing was stored. On success the candidate's stems have lost their heads to the stored ones.
TBeamGroupConstruct* StoreBeamGroup(TParseDispatcher& d, TBeamGroupConstruct& group, TBeamConstructVector& beams,
                                    TStemConstructVector& stems)
{
    TConstructStore& store = d.GetConstructs();
    // All or nothing: a group half stored would leave stems without their beams.
    if (store.beamGroups.size() + 1 > store.beamGroups.capacity() ||
        store.stems.size() + stems.size() > store.stems.capacity() ||
        store.beams.size() + beams.size() > store.beams.capacity() || stems.size() == 0)
        return nullptr;
    const TStaffInfo* staff = d.GetStaff(group.GetStaffId());
    bool kept = true;
    if (staff)
    {
        const int32_t a = staff->OffsetX(0);
        TStemConstruct& last = stems[stems.size() - 1];
        // The last stem must reach the staff's OffsetX(0), or have a head no more than
        // gBeamMetric33 to its left. With an offset of 100 and a metric of 15, a head at 85 is
        // enough. Without a staff the group is kept.
        kept = last.GetX() >= a || std::any_of(last.heads.begin(), last.heads.end(), [&](const THeadConstruct* h) {
                   return h->GetAnchor().x >= a - HandwritingEngine.engineMetrics.gBeamMetric33;
               });
    }
    TBeamGroupConstruct* stored = store.beamGroups.Add(group);
    // The copied lists still point at the candidate's members and must be emptied before the
    // stored ones go in.
    stored->stems.clear(), stored->beams.clear();
    stored->stemRangeLow = beams.stemLow, stored->stemRangeHigh = beams.stemHigh;
    for (size_t i = 0; i < stems.size(); ++i)
    {
        TStemConstruct* s = store.stems.Add(stems[i]);
        // The stored copy has taken over the list of heads by now, so clearing any earlier would
        // lose them. Afterwards each head is tied to the stored stem and its old rating link is
        // dropped.
        stems[i].heads.clear();
        for (THeadConstruct* h : s->heads) h->SetParent(s), h->ratedFor = nullptr;
        s->SetParent(stored);
        stored->stems.push_back(s);
        // Stems of a group that is not kept are stored already deleted; they stay in the group's
        // list but are not committed below.
        if (!kept) s->SetDeleted(true);
    }
    for (size_t i = 0; i < beams.size(); ++i)
    {
        TBeamConstruct* b = store.beams.Add(beams[i]);
        b->SetParent(stored);
        stored->beams.push_back(b);
    }
    for (TStemConstruct* s : stored->stems)
        if (!s->IsDeleted()) s->Commit(s->GetRegion());
    for (TBeamConstruct* b : stored->beams)
    {
        // The qualified name calls the base version directly, even if a derived class overrides
        // Commit.
        b->TConstruct::Commit(b->GetRegion());
        // With this search bit the beam itself owns its region. The group takes that region over
        // below only if it carries the 0x80 mark.
        if (d.GetSearchCode() & 2)
            if (auto* r = dynamic_cast<TContiguousRegion*>(b->GetRegion())) r->SetOwner(b);
        if (TLinePrimitive* l = b->GetLine()) l->SetSpareWord(d.GetStageRuns());
    }
    // Regions no construct owns yet (or one that gives way) are the group's.
    auto own = [&](TBitmapRegion* region) {
        auto* r = dynamic_cast<TContiguousRegion*>(region);
        if (r && (!r->GetOwner() || (r->GetFlags() & 0x80))) r->SetOwner(stored);
    };
    for (TStemConstruct* s : stored->stems)
    {
        // Runs for all stored stems, deleted ones included, and for all their heads, not just
        // those with the 0x10 flag.
        own(s->GetRegion());
        for (THeadConstruct* h : s->heads) own(h->GetRegion());
    }
    for (TBeamConstruct* b : stored->beams) own(b->GetRegion());
    return stored;
}

}  // namespace BeamConstructs
