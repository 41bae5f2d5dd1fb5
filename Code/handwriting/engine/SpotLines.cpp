// Spotting the ledger lines of one stem: the search rectangle beyond the staff along the stem, the
// shape tests of the short horizontal lines found there, their slots outwards from the staff on
// each side, and the counts inferred from the stem's reach when no line is seen.
#include "engine/SpotLines.h"

#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/StaffInfo.h"

#include <algorithm>
#include <cmath>

namespace {

// Wide lines are refused outside mode 0 and can earn kLedgerKept when slotted. Trace changes how
// close to the staff the nearest candidate may come. The Fresh bits are cleared once a line is
// accepted.
constexpr uint32_t kLedgerWide = 0x1000, kLedgerTrace = 0x20, kLedgerFresh = 0x60000;

// Percentages are taken in integers and truncate: with a staveSize of 20, Pct(185) is 37.
int32_t Pct(int32_t percent) { return HandwritingEngine.metrics.staveSize * percent / 100; }

bool IsWeakLedger(const TLinePrimitive* l) { return l->GetStateFlags() & kLedgerWeak; }

int32_t InkY(TLinePrimitive* l) { return l->GetInkCentre().y; }

// Clearing comes before setting, so a bit named in both masks ends up set.
void SetLineFlags(TLinePrimitive* l, uint32_t set, uint32_t clear = 0)
{
    l->SetStateFlags((l->GetStateFlags() & ~clear) | set);
}

}  // namespace

// Limits for one spotting pass. wmin is the least width accepted, wpref the width up to which a
// candidate counts as short, tolIn the margin beyond the staff before anything counts as outside,
// and reach the greatest distance of the first ledger from the outer staff line.
struct TSpotLines::TThresholds
{
    int32_t wmin = 0, wpref = 0, tolIn = 0, reach = 0;
    bool solid = false, beamed = false;
    int16_t p2 = 40;  // as the last candidate examined left it
};

// The constructor spots at once, so counts and slots can be read as soon as the object exists.
// Without a stem the region is null and Role() answers kStemless.
TSpotLines::TSpotLines(TStaffInfo* staff, TLinePrimitive* stemLine, int32_t x, TStemConstruct* stem, uint8_t mode)
    : m_stemLine(stemLine), m_stemRegion(stem ? stem->GetRegion() : nullptr), m_staff(staff), m_x(x), m_stem(stem),
      m_mode(mode)
{
    // The cast gives null for a stem whose parent is absent or is no beam group, and the empty
    // test guards front() and back(). In those cases the neighbouring stems keep their defaults.
    if (auto* group = stem ? dynamic_cast<TBeamGroupConstruct*>(stem->GetParent()) : nullptr; group && !group->stems.empty())
    {
        firstStem = group->stems.front(), lastStem = group->stems.back();
        firstStemX = firstStem->GetX(), lastStemX = lastStem->GetX();
        // The learned spacing of beamed stems is not known here: only a last stem at or left of
        // this one is dropped (the stem itself among them).
        if (lastStemX != 0 && lastStemX <= x) lastStem = nullptr, lastStemX = 0;
    }
    while (!Spot())
    {
    }
    // Minimum above maximum marks an empty range, as AssignLow leaves it until a ledger is
    // measured. Inferred ledgers have no measured extent, so they get one staveSize on each side
    // of x.
    if (m_ledgerMinX > m_ledgerMaxX && HasLedgerLines(false))
    {
        const int32_t s = HandwritingEngine.metrics.staveSize;
        m_ledgerMinX = x - s, m_ledgerMaxX = x + s;
    }
}

void TSpotLines::ClearRememberedHead()
{
    rememberedScore = 0;
    m_rememberedHead.emplace(nullptr, nullptr);
}

bool TSpotLines::HasLedgerLines(bool checkInferred) const
{
    // Bit 0 of m_inferred is set when the counts come from the stem's reach. A caller passing
    // checkInferred therefore hears only of ledgers backed by lines.
    if (checkInferred && (m_inferred & 1)) return false;
    return GetLedgerCountLow() > 0 || GetLedgerCountHigh() > 0;
}

bool TSpotLines::Respot(uint8_t mode)
{
    m_mode = mode;
    while (!Spot())
    {
    }
    return true;
}

bool TSpotLines::ContainsPrimitive(const TLinePrimitive* line) const
{
    return std::find(m_candidates.begin(), m_candidates.end(), line) != m_candidates.end();
}

uint32_t TSpotLines::Role() const { return m_stem ? m_stem->role : kStemless; }

// Works out how far the heads may lie outside the staff and turns that into a rectangle on the
// side concerned. out is written only when the answer is true; false means nothing passes the
// staff by more than tolIn.
bool TSpotLines::ComputeSearchRect(int32_t tolIn, TSRect& out) const
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!d || !m_staff) return false;
    const int32_t s = HandwritingEngine.metrics.staveSize;
    int32_t lo, hi;
    const uint32_t role = Role();
    if (role == kStemless || !m_stemLine)
    {
        if (role != kStemless || !m_stemRegion) return false;
        const TSRect& r = m_stemRegion->GetBounds();
        // Half a staveSize comes off each end, so lo and hi approximate the centres of the
        // outermost heads. With s = 20, a region 60 high centred on 130 gives 110 to 150.
        const int32_t half = MaxInt((r.Height() - s) / 2, 0);
        lo = r.CentreY() - half, hi = r.CentreY() + half;
    }
    else
    {
        const int32_t len = m_stemLine->GetLength();
        // The span is extended past the head end by far and shortened by 23% of the length at the
        // other end. For a length of 70 and a staveSize of 20, far is the larger of 21 and 37, so
        // short stems still get a useful reach.
        const int32_t far = MaxInt(len * 30 / 100, Pct(185));
        if (role == kStemHeadsAtUpperEnd)
            lo = m_stemLine->GetStart().y + len * 23 / 100, hi = m_stemLine->GetEnd().y + far;
        else
            lo = m_stemLine->GetStart().y - far, hi = m_stemLine->GetEnd().y - len * 23 / 100;
    }
    const int32_t minY = m_staff->GetMinY(), maxY = m_staff->GetMaxY();
    const int32_t dHi = hi - maxY, dLo = minY - lo, p = HNPIsInkInput() ? 35 : 40;
    const bool high = dHi > tolIn, low = dLo > tolIn;
    if (!high && !low) return false;
    // The excess is enlarged by 35% for ink input and 40% otherwise, plus the margin. With tolIn
    // 10 and dHi 40 on ink, the reach is 10 + 54 = 64 beyond maxY.
    const int32_t reachHi = tolIn + (100 + p) * dHi / 100, reachLo = tolIn + (100 + p) * dLo / 100;
    // With one side open the rectangle starts at that side's outer staff line and leaves the staff
    // out. With both open it runs across the staff, and AcceptCandidate then refuses the lines
    // between y0 and y8.
    int32_t top = low ? minY - reachLo : maxY, bottom = high ? maxY + reachHi : minY;
    top = MaxInt(top, 0), bottom = MinInt(bottom, d->GetBitmapHeight() - 1);
    out.Set(MaxInt(s / 2, m_x - 6 * s), top, MinInt(d->GetBitmapWidth() - s / 2, m_x + 6 * s), bottom);
    return true;
}

// Widens the shared ledger range by the candidate and returns the x for its slot. With update
// false the range is only tried, so a candidate under examination leaves no trace in it.
int32_t TSpotLines::MeasureLedger(TLinePrimitive* candidate, bool update)
{
    const int32_t s = HandwritingEngine.metrics.staveSize;
    const TSRect& e = *candidate->GetBounds();
    int32_t lo = MinInt(m_ledgerMinX, e.left), hi = MaxInt(m_ledgerMaxX, e.right);
    if (m_stemLine && candidate->GetRegion())
    {
        // Around the stem, within the ledger's own region.
        const TSRect& r = candidate->GetRegion()->GetBounds();
        lo = MinInt(lo, MaxInt(r.left, m_x - s / 2)), hi = MaxInt(hi, MinInt(r.right, m_x + s / 2));
    }
    // A union wider than the limit is not stored, and the slot falls back to the stem's x. This
    // keeps one long stray line from stretching the range for the ledgers after it.
    if (hi - lo > HandwritingEngine.engineMetrics.gSpotMetric11) return m_x;
    if (update) m_ledgerMinX = lo, m_ledgerMaxX = hi;
    // A wide candidate is trusted for its own centre, a narrower one takes the centre of the joint
    // range. A range of 100 to 130 joined by a narrow line from 90 to 125 becomes 90 to 130 and
    // gives 110, if the stem's surroundings add nothing.
    return candidate->GetWidth() > HandwritingEngine.engineMetrics.gSpotMetric9 ? e.CentreX() : (lo + hi) / 2;
}

// Runs the shape tests on one line and appends it to m_candidates if all pass. The list holds
// plain pointers to the dispatcher's primitives. The state flags change even for some refused
// lines, which is why the weak and short marks are reset before the width test.
bool TSpotLines::AcceptCandidate(TLinePrimitive* line, const TThresholds& t, int32_t y0, int32_t y8)
{
    const TEngineMetricTable& g = HandwritingEngine.engineMetrics;
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const int32_t s = HandwritingEngine.metrics.staveSize;
    const bool ink = HNPIsInkInput(), shared = line->HasKindBits(kKindPenShare);
    double amax = g.gSpotMetric28;
    // p2 is written through the const reference on purpose: the value left by the last line
    // examined, accepted or not, is the clearance percentage that AssignLow and AssignHigh use.
    // Changing the order of examination can therefore change the slots.
    auto& p2 = const_cast<TThresholds&>(t).p2;
    p2 = g.gSpotMetric25;
    if (ink)
    {
        // A plain line passes the end-width test; a traced one needs ink at both ends.
        bool ends = true;
        if (line->HasKindBits(kKindArticulated))
        {
            const TSPoint w = line->EndInkWidths(1);
            // Both end widths must be positive and at most 160% of the pen value plus one. A pen
            // value of 4 gives v = 5 and a limit of 8, so a blob at either end fails the line
            // unless it has kKindPenShare.
            const int32_t v = int32_t(d->GetPenPair()[0]) + 1;
            ends = w.x > 0 && w.y > 0 && w.x != kEmptyValue && w.x <= v * 160 / 100 && w.y <= v * 160 / 100;
        }
        if (ends)
            amax = g.gSpotMetric29, p2 = g.gSpotMetric26;
        else if (!shared)
            return false;
    }
    // On ink, a line with kKindPenShare may be as narrow as 60% of the normal limits: a wmin of 40
    // becomes 24. Spot's prefilter applies this lower floor to all ink lines, so it must not be
    // raised above the one here.
    const int32_t floor = ink && shared ? t.wmin * 60 / 100 : t.wmin;
    const int32_t limit = ink && shared ? t.wpref * 60 / 100 : t.wpref;
    SetLineFlags(line, 0, kLedgerWeak | kLedgerShort);
    const int32_t thick = int32_t(d->GetPenPair()[1]);
    // A region hardly thicker than the line itself, under 130% of the pen thickness, excuses a
    // line that is too narrow.
    const bool thinRegion = line->GetRegion() && line->GetRegion()->GetBounds().Height() < thick * 130 / 100;
    if (line->GetWidth() < floor && !thinRegion) return false;
    if (line->GetMidY() >= y0 && line->GetMidY() <= y8) return false;
    TSRect extent = *line->GetBounds();
    if (m_mode == 0)
    {
        int32_t xi = m_x;
        if (m_stemLine)
        {
            const TSPoint a = m_stemLine->GetStart(), b = m_stemLine->GetEnd();
            // A slanted stem has a different x at each end, so the crossing is judged at the end
            // whose y is closer to the line.
            xi = AbsInt(a.y - line->GetMidY()) <= AbsInt(b.y - line->GetMidY()) ? a.x : b.x;
        }
        const int32_t dl = xi - line->GetStart().x, dr = line->GetEnd().x - xi;
        if (dl < -100 || dr < -100) return false;
        // dl and dr are the lengths left and right of the stem. On ink, or for a line shorter than
        // limit, either may fall one short of the stem; a longer line must pass it by 2 on both
        // sides.
        const int32_t m = ink || line->GetLength() < limit ? -1 : 2;
        // Neither tracing nor extending a short end is done here: a ledger that stops short of
        // the stem is not one of its ledgers.
        if (dl < m || dr < m) return false;
        if (MeasureLedger(line, false) == 0) return false;
        // Only the part on the head side counts: left of the stem for heads at the lower end,
        // right otherwise. It must reach sideLimit or a quarter of the width. For a line from 100
        // to 140 and a stem at 130, the right part of 10 just passes by the quarter rule.
        const int32_t part = Role() == kStemHeadsAtLowerEnd ? xi - extent.left : extent.right - xi;
        const int32_t sideLimit = t.beamed ? 0 : g.gSpotMetric33;
        if (!((part >= sideLimit || part >= extent.Width() / 4) && part >= -1)) return false;
    }
    else
    {
        if (line->GetStateFlags() & kLedgerWide) return false;
        // Here the line must extend at least half a staveSize to both sides of m_x, whichever side
        // the heads are on.
        if (m_x - line->GetStart().x - s / 2 < 0 || line->GetEnd().x - m_x - s / 2 < 0) return false;
    }
    const double a = std::fabs(line->GetAngle());
    if (a > g.gSpotMetric30) return false;
    if (a > g.gSpotMetric22 && a > amax) return false;
    // A slope that is tolerable but notable leaves the line in the list as weak. It then gives way
    // to a better line on the same row and may be passed over when slots are assigned.
    if (!shared && a > g.gSpotMetric27) SetLineFlags(line, kLedgerWeak);
    if (line->GetRegion() && !line->GetRegion()->LineCoverageBelow(*line, g.gSpotMetric32)) return false;
    SetLineFlags(line, 0, kLedgerFresh);
    m_candidates.push_back(line);
    return true;
}

// One complete pass: reset, thresholds, collection, assignment from the staff outwards on each
// side, then inference if both sides stayed empty. All counts and slots are cleared first, so
// without a dispatcher or staff the result is no ledgers.
bool TSpotLines::Spot()
{
    for (TSpotSlot& slot : m_slots) slot.Init(0, 0);
    lowCount = highCount = 0;
    m_candidates.clear();
    m_inferred = 0;
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!d || !m_staff) return true;
    const TEngineMetricTable& g = HandwritingEngine.engineMetrics;
    TThresholds t;
    // A head width that is not positive or not yet computed becomes 0, which leaves wmin to the
    // metric table and skips the head-based preferred width.
    const int32_t h = d->GetNominalHeadWidth() > 0 && d->GetNominalHeadWidth() < kNotComputed ? d->GetNominalHeadWidth() : 0;
    t.solid = m_stem && ((m_stem->flags & TStemConstruct::kStemHeadMeanOnly) || (m_stem->CollectedHeadFlags() & 1));
    t.beamed = m_stem && m_stem->IsBeamed();
    t.wmin = m_mode == 1 ? g.gSpotMetric17 : MaxInt(g.gSpotMetric15, h * 118 / 100);
    t.wpref = t.wmin;
    if (h > 0)
    {
        int32_t extra = MinInt(HandwritingEngine.metrics.quarterStave, h * 33 / 100);
        const int32_t learned = d->GetStatistics().GetLedgerWidth(t.beamed, !t.solid);
        // Learned ledger widths raise the preferred width part of the way. With h = 20, a
        // quarterStave of 5 and a learned width of 36, extra goes from 5 to 7 and wpref to 27,
        // unless wmin is larger.
        if (learned > 0) extra = MaxInt(extra, (learned - h) * 45 / 100);
        t.wpref = MaxInt(t.wmin, h + extra);
        // On scans with ledgers learned as very long, over 245% of the head width, the preferred
        // width becomes the required one: for h = 20 this starts at a learned width of 50.
        if (d->IsScannedInput() && learned > h * 245 / 100) t.wmin = t.wpref;
    }
    t.tolIn = t.solid ? g.gSpotMetric5 : g.gSpotMetric2;
    t.reach = t.solid ? g.gSpotMetric6 : g.gSpotMetric3;
    const int32_t y0 = m_staff->GetPositionY(m_x, 0), y8 = m_staff->GetPositionY(m_x, 8);
    m_lowerBound = m_upperBound = kEmptyValue;
    TSRect rect;
    if (ComputeSearchRect(t.tolIn, rect))
    {
        const int32_t floor = HNPIsInkInput() ? t.wmin * 60 / 100 : t.wmin;
        const auto listed = [&](TPrimitive* p) -> TLinePrimitive* {
            auto* line = ToLine(p);
            if (!line || !line->IsHorizontal() || line == m_stemLine || (line->GetStateFlags() & kPrimitiveExcluded))
                return nullptr;
            const TSRect& b = *line->GetBounds();
            if (line->GetWidth() < floor || line->GetWidth() >= g.gSpotMetric14) return nullptr;
            if (b.left < rect.left || b.right > rect.right || b.top < rect.top || b.bottom > rect.bottom) return nullptr;
            return line;
        };
        // Only the lines lying in the rectangle, in the list's order: the order decides among
        // lines on one row and leaves the threshold of the last line examined.
        const TPrimitiveList& primitives = d->ListedPrimitives();
        std::vector<size_t> positions;
        d->HorizontalLineCandidates(rect, positions);
        if (CheckingLineIndex()) CheckLineCandidates(primitives, positions, listed);
        for (size_t i : positions)
            if (TLinePrimitive* line = listed(primitives[i])) AcceptCandidate(line, t, y0, y8);
    }
    if (!m_candidates.empty())
    {
        // Ascending y puts the low side's nearest ledger last among its candidates and the high
        // side's first among its own. The stable sort keeps list order for lines of equal y, and
        // PruneCandidates relies on neighbours in the list being neighbours in y.
        std::stable_sort(m_candidates.begin(), m_candidates.end(),
                         [](const TLinePrimitive* a, const TLinePrimitive* b) { return a->GetMidY() < b->GetMidY(); });
        bool noLedgers = false;
        AssignLow(t, y0, noLedgers);
        // AssignLow must run first: it resets the ledger range that both sides then widen.
        if (!noLedgers) AssignHigh(t, y8);
    }
    CutRangeAtLastStem();
    // Lines that got no slot lose their scratch marks, so that a later spotting for another stem
    // does not read them.
    for (TLinePrimitive* c : m_candidates)
        if (!(c->GetStateFlags() & kLedgerTaken)) SetLineFlags(c, 0, kLedgerScratchBits);
    if (lowCount == 0 && highCount == 0) InferLedgersFromStem();
    return true;
}

// Keeps the ledger range from running into the heads of the beam's last stem. This matters only
// when both stems have their heads at the same end. With s = 20, heads at the lower end and a last
// stem at 200, the maximum is cut to 188; an empty range is unaffected.
void TSpotLines::CutRangeAtLastStem()
{
    if (!lastStem || !m_stem || lastStem->role != m_stem->role) return;
    const int32_t s = HandwritingEngine.metrics.staveSize;
    const int32_t m = m_stem->role == kStemHeadsAtUpperEnd ? HandwritingEngine.metrics.halfStave : s * 63 / 100;
    if (lastStemX - m < m_ledgerMaxX) m_ledgerMaxX = lastStemX - m;
}

// Fills the slots below position 0 from the staff outwards. Slot 32 is position 0 and ledgers take
// the even slots 30, 28 and so on, with the spaces between them in the odd ones. noLedgers is set
// when the sole candidate lies too close to the staff, and the high side is then skipped.
void TSpotLines::AssignLow(const TThresholds& t, int32_t y0, bool& noLedgers)
{
    const TEngineMetricTable& g = HandwritingEngine.engineMetrics;
    const TParseMetrics& m = HandwritingEngine.metrics;
    const int32_t limit = y0 - (t.tolIn - 1);
    int32_t nearest = 0;
    // Pruning shifts the indices, so k and nearest are found again after every removal. The loop
    // ends because each repeat has at least one candidate fewer.
    for (;;)
    {
        int32_t k = 0;
        while (k < int32_t(m_candidates.size()) && InkY(m_candidates[size_t(k)]) <= limit) ++k;
        // The range is emptied before any return below, since AssignHigh goes on with it even when
        // this side has no candidate.
        m_ledgerMinX = 0x40000000, m_ledgerMaxX = int32_t(0xc0000000);
        m_lowerBound = y0;
        m_slots[32].Init(m_x, y0);
        m_slots[31].counter = 0;
        if (k == 0) return;
        nearest = k - 1;
        TLinePrimitive* n = m_candidates[size_t(nearest)];
        const int32_t reachLimit = (n->GetStateFlags() & kLedgerTrace) ? y0 + 1 - g.gSpotMetric4 : limit;
        if (n->GetBounds()->bottom > reachLimit)
        {
            if (m_candidates.size() == 1)
            {
                noLedgers = true;
                return;
            }
            // A nearest line whose edge comes too close to the staff gives way to the next one
            // out, provided that one is still near enough to be a first ledger.
            if (k >= 2 && InkY(m_candidates[size_t(k - 2)]) > y0 - g.gSpotMetric9) nearest = k - 2;
        }
        if (y0 - InkY(m_candidates[size_t(nearest)]) > t.reach) return;
        if (!PruneCandidates(t.wpref, false)) break;
    }
    // A weak line is not allowed to be the first ledger if the next one out is also close enough
    // to serve.
    if (IsWeakLedger(m_candidates[size_t(nearest)]) && nearest >= 1 &&
        InkY(m_candidates[size_t(nearest - 1)]) >= y0 - g.gSpotMetric9)
        --nearest;
    int32_t s = 30, yPrev = y0, topPrev = y0;
    const int32_t p3 = g.gSpotMetric24, p4 = g.gSpotMetric7, gmax = g.gSpotMetric8;
    for (int32_t i = nearest; i >= 0; --i)
    {
        TLinePrimitive* c = m_candidates[size_t(i)];
        const int32_t y = InkY(c), gap = yPrev - y, clear = topPrev - c->GetBounds()->bottom;
        // Ledgers must follow one another without a hole, so too large a gap ends the series. A
        // line in the stem's own region is allowed 6 more.
        if (s < 30 && gap > gmax && !(gap <= gmax + 6 && c->GetRegion() == m_stemRegion)) break;
        if (IsWeakLedger(c) && gap <= m.halfStave) continue;
        // The last slot that can take a ledger is 22, which limits a side to five ledgers.
        if (s < 22) break;
        const int32_t x = MeasureLedger(c, true);
        if (x == 0) break;
        // e is the mean ledger spacing from the staff to this line, had it slot s. With y0 = 100,
        // a first ledger at 80 and a candidate at 58, s is 28 and e = 2 * 42 / 4 = 21, against
        // which the gap of 22 is measured.
        const int32_t e = 2 * (y0 - y) / (32 - s);
        if (gap * 100 < p3 * e) continue;
        // The outermost candidate has no line beyond it to confirm it, so its gap must also meet a
        // percentage of its own.
        if (i == 0 && gap * 100 < p4 * e) break;
        // Besides the distance of the centres, the white between the two lines' edges must be a
        // sufficient share of the spacing, or a thick stroke beside a ledger would count as
        // another.
        if (clear * 100 < t.p2 * e) continue;
        topPrev = c->GetBounds()->top;
        m_lowerBound = y;
        if (Role() == kStemHeadsAtUpperEnd && m_stem && m_stem->beamAttachY != kEmptyValue && m_stemLine)
        {
            // Under the beams a crossing belongs to the beam's stem, not to this chord.
            TSPoint crossing{0, 0};
            if (TLinePrimitive::Intersection(*m_stemLine, *c, &crossing) && crossing.y < m_stem->beamAttachY) continue;
        }
        if ((c->GetStateFlags() & kLedgerWide) &&
            (Role() == kStemHeadsAtLowerEnd || (m_stemLine && Role() != kStemless && m_stemLine->GetEnd().y < m_staff->GetMinY())))
            SetLineFlags(c, kLedgerKept);
        m_slots[size_t(s)] = TSpotSlot{x, y, 0, 0, c};
        SetLineFlags(c, kLedgerTaken);
        // The space between two ledgers gets the mean of their y values, the first one the mean of
        // the ledger and y0.
        m_slots[size_t(s + 1)].Init(x, (y + yPrev) / 2);
        m_slots[size_t(s - 1)].counter = 0;
        yPrev = y;
        s -= 2;
    }
    if (s == 30) return;
    const int32_t x = m_slots[size_t(s + 2)].x, y = m_slots[size_t(s + 2)].y - m.halfStave;
    // Too close to the page's edge for the slots beyond the last ledger, lowCount stays 0 and the
    // side reads as having no ledgers.
    if (y < g.gSpotMetric10 + 4) return;
    m_slots[size_t(s + 1)].Init(x, y);
    m_slots[size_t(s)].Init(x, y - g.gSpotMetric10);
    // The count is twice the number of ledgers plus 3. One ledger leaves s at 28 and gives 5; the
    // outermost usable slot is then 34 - 5 = 29, position -3, the space beyond the ledger.
    lowCount = int16_t(33 - s);
    m_slots[size_t(s - 1)].Init(x, MaxInt(m_slots[size_t(s)].y - g.gSpotMetric10, 4));
}

// The mirror of AssignLow: slot 40 is position 8 and ledgers take slots 42 to 50. Pruning happens
// once, before any index is taken, so no repeat is needed here.
void TSpotLines::AssignHigh(const TThresholds& t, int32_t y8)
{
    const TEngineMetricTable& g = HandwritingEngine.engineMetrics;
    const TParseMetrics& m = HandwritingEngine.metrics;
    PruneCandidates(t.wpref, true);
    const int32_t count = int32_t(m_candidates.size()), limit = y8 + t.tolIn - 1;
    int32_t j = count - 1;
    while (j >= 0 && InkY(m_candidates[size_t(j)]) >= limit) --j;
    m_upperBound = y8;
    m_slots[40].Init(m_x, y8);
    m_slots[41].counter = 0;
    int32_t nearest = j + 1;
    if (nearest >= count) return;
    TLinePrimitive* n = m_candidates[size_t(nearest)];
    const int32_t reachLimit = (n->GetStateFlags() & kLedgerTrace) ? y8 - 1 + g.gSpotMetric4 : limit;
    if (n->GetBounds()->top < reachLimit)
    {
        if (count == 1) return;
        if (j + 2 < count && InkY(m_candidates[size_t(j + 2)]) <= y8 + g.gSpotMetric9) nearest = j + 2;
    }
    if (InkY(m_candidates[size_t(nearest)]) - y8 > t.reach) return;
    if (IsWeakLedger(m_candidates[size_t(nearest)]) && nearest + 1 < count &&
        InkY(m_candidates[size_t(nearest + 1)]) <= y8 + g.gSpotMetric9)
        ++nearest;
    int32_t s = 42, yPrev = y8, bottomPrev = y8;
    const int32_t p3 = g.gSpotMetric24, p4 = g.gSpotMetric7, gmax = g.gSpotMetric8;
    for (int32_t i = nearest; i < count; ++i)
    {
        TLinePrimitive* c = m_candidates[size_t(i)];
        const int32_t y = InkY(c), gap = y - yPrev, clear = c->GetBounds()->top - bottomPrev;
        if (s > 42 && gap > gmax) break;
        if (IsWeakLedger(c) && gap <= m.halfStave) continue;
        if (s > 50) break;
        const int32_t x = MeasureLedger(c, true);
        if (x == 0) break;
        const int32_t e = 2 * (y - y8) / (s - 40);
        if (!(gap * 100 >= p3 * e && (i != count - 1 || gap * 100 >= p4 * e) && clear * 100 >= t.p2 * e)) continue;
        m_upperBound = y;
        bottomPrev = c->GetBounds()->bottom;
        if (Role() == kStemHeadsAtLowerEnd && m_stem && m_stem->beamAttachY != kEmptyValue && m_stemLine)
        {
            TSPoint crossing{0, 0};
            if (TLinePrimitive::Intersection(*m_stemLine, *c, &crossing) && crossing.y > m_stem->beamAttachY) continue;
        }
        if ((c->GetStateFlags() & kLedgerWide) &&
            (Role() == kStemHeadsAtUpperEnd || (m_stemLine && m_stemLine->GetStart().y > m_staff->GetMaxY())))
            SetLineFlags(c, kLedgerKept);
        m_slots[size_t(s)] = TSpotSlot{x, y, 0, 0, c};
        SetLineFlags(c, kLedgerTaken);
        m_slots[size_t(s - 1)].Init(x, (y + yPrev) / 2);
        m_slots[size_t(s + 1)].counter = 0;
        yPrev = y;
        s += 2;
    }
    if (s == 42) return;
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const int32_t height = d ? d->GetBitmapHeight() : 0;
    const int32_t x = m_slots[size_t(s - 2)].x, y1 = m_slots[size_t(s - 2)].y + m.halfStave;
    int32_t step = g.gSpotMetric10;
    if (y1 > height - 4 - g.gSpotMetric10)
    {
        // Near the top row: the count stands, the slots beyond the page are not written.
        const int32_t o = y1 + 4 - height;
        if (o < g.gSpotMetric10 / 2)
        {
            highCount = int16_t(s - 39);
            return;
        }
        step = o;
    }
    m_slots[size_t(s - 1)].Init(x, y1);
    m_slots[size_t(s)].Init(x, y1 + step);
    highCount = int16_t(s - 39);
    m_slots[size_t(s + 1)].Init(x, MinInt(m_slots[size_t(s)].y + step, height - 4));
}

// Estimates ledgers from how far the stem or the stemless region passes the staff, and returns the
// number of half steps. Spot calls it only with both counts at 0, so the early returns of 0 leave
// the object without ledgers.
int32_t TSpotLines::InferLedgersFromStem()
{
    const TEngineMetricTable& g = HandwritingEngine.engineMetrics;
    const TParseMetrics& m = HandwritingEngine.metrics;
    const int32_t s = m.staveSize, h = (g.gSpotMetric2 + g.gSpotMetric3) / 2;
    const int32_t minY = m_staff->GetMinY(), maxY = m_staff->GetMaxY();
    int32_t lo, hi;
    uint32_t role = Role();
    bool solid = role == kStemless;
    TSPoint checkFrom{0, 0}, checkTo{0, 0};
    bool check = false;
    const auto nothing = [this]() {
        m_candidates.clear();
        lowCount = highCount = 0;
        return 0;
    };
    if (m_stemLine)
    {
        lo = m_stemLine->GetStart().y, hi = m_stemLine->GetEnd().y;
        if (m_stem) solid = solid || (m_stem->flags & TStemConstruct::kStemHeadMeanOnly) || (m_stem->CollectedHeadFlags() & 1);
    }
    else
    {
        if (role != kStemless || !m_stemRegion) return nothing();
        lo = m_stemRegion->GetBounds().top, hi = m_stemRegion->GetBounds().bottom;
        const int32_t middle = (minY + maxY) / 2;
        // A region passing only the high side is treated like a stem with heads at the upper end,
        // one passing the low side like heads at the lower end. The inner end is moved to
        // mid-staff so that the tests further down let it through. A region wholly clear of the
        // staff also asks for ink in the gap between them.
        if (lo > minY - h && hi >= maxY + h)
        {
            if (lo - maxY > m.halfStave) check = true, checkFrom = {m_x, maxY + m.eighthStave}, checkTo = {m_x, lo - m.eighthStave};
            role = kStemHeadsAtUpperEnd, lo = middle;
        }
        else if (lo <= minY - h)
        {
            if (minY - hi > m.halfStave) check = true, checkFrom = {m_x, hi + m.eighthStave}, checkTo = {m_x, minY - m.eighthStave};
            role = kStemHeadsAtLowerEnd, hi = middle;
        }
        else
            return 0;
    }
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    int32_t u = d ? d->GetStatistics().GetLedgerSeparation(!solid) : 0;
    // Without a learned ledger separation the staveSize serves as the unit.
    if (u < 1) u = s;
    // The number of half steps that a reach d beyond the staff spans.
    const auto halfSteps = [u](int32_t reach, int32_t& q) {
        q = reach / u;
        const int32_t r = reach - q * u;
        if (r * 100 > 75 * u) return 2 * ++q;
        return 2 * q + (r * 4 > u ? 1 : 0);
    };
    int32_t n = 0, q = 0;
    if (role == kStemHeadsAtUpperEnd && lo < maxY - s)
    {
        const int32_t reach = hi - maxY;
        if (reach < h) return 0;
        n = halfSteps(reach, q);
        highCount = int16_t(2 * q + 3);
        // More than five half steps is taken as too uncertain to infer, and the count just set is
        // withdrawn.
        if (n > 5) return nothing();
        // The half steps divide the reach evenly, so the last one falls on the stem's end. One
        // slot more is added beyond, which an even n needs: for n = 2 the count is 5 and the
        // outermost usable slot is 43, that is 41 + n.
        for (int32_t i = 0; i <= n; ++i)
            m_slots[size_t(40 + i)].Init(m_x + m.halfStave, int32_t(std::lround(maxY + double(i) * reach / n)));
        m_slots[size_t(41 + n)].Init(m_x + m.halfStave, m_slots[size_t(40 + n)].y + g.gSpotMetric10);
    }
    else if (hi > minY + s)
    {
        const int32_t reach = minY - lo;
        if (reach < h) return 0;
        n = halfSteps(reach, q);
        lowCount = int16_t(2 * q + 3);
        if (n >= 6) return nothing();
        for (int32_t i = 0; i <= n; ++i)
            m_slots[size_t(32 - i)].Init(m_x - m.halfStave, int32_t(std::lround(minY - double(i) * reach / n)));
        m_slots[size_t(31 - n)].Init(m_x - m.halfStave, m_slots[size_t(32 - n)].y - g.gSpotMetric10);
    }
    // Two or more inferred ledgers on a scan need some ink between the staff and a detached
    // region; with none at all, the region is taken not to belong to ledgers here.
    if (n >= 4 && check && d && d->IsScannedInput() && m_stemRegion &&
        m_stemRegion->CountInkOnSegment(checkFrom, checkTo) == 0)
        return nothing();
    if (n != 0) m_inferred |= 1;
    return n;
}

// Finds the position nearest to y, from the ledger slots where that side has ledgers and from the
// staff otherwise. strict turns the staff's out-of-range answers into 0x7fff, for which outY is
// not written; without it they become -1 or 9.
int16_t TSpotLines::PositionAtY(int32_t y, int32_t* outY, bool strict) const
{
    if (!m_staff) return strict ? int16_t(0x7fff) : int16_t(-1);
    const int32_t y0 = m_staff->GetPositionY(m_x, 0), y8 = m_staff->GetPositionY(m_x, 8);
    const auto answer = [this, outY](int32_t slot) {
        if (outY) *outY = m_slots[size_t(slot)].y;
        return int16_t(slot - kSlotOffset);
    };
    if (y < y0 && HasLowLedgers())
    {
        const int32_t last = 34 - lowCount;
        for (int32_t s = 32; s > last; --s)
            if (y >= m_slots[size_t(s - 1)].y)
                return answer(y - m_slots[size_t(s - 1)].y >= m_slots[size_t(s)].y - y ? s : s - 1);
        // A y beyond the outermost slot is held to that slot, also when strict is set.
        return answer(last);
    }
    if (y > y8 && HasHighLedgers())
    {
        const int32_t last = highCount + 38;
        for (int32_t s = 40; s < last; ++s)
            if (y <= m_slots[size_t(s + 1)].y)
                return answer(y - m_slots[size_t(s)].y >= m_slots[size_t(s + 1)].y - y ? s + 1 : s);
        return answer(last);
    }
    int16_t p = m_staff->PositionAtY(m_x, y);
    if (p == kPositionBelowRange) p = strict ? int16_t(0x7fff) : int16_t(-1);
    else if (p == kPositionAboveRange) p = strict ? int16_t(0x7fff) : int16_t(9);
    if (outY && p != 0x7fff) *outY = m_staff->GetPositionY(m_x, p);
    return p;
}

// Gives up the kept mark on the slotted lines. Only even slots hold ledgers, hence the steps of 2:
// a highCount of 7 visits 42 and 44, a count of 0 visits none.
void TSpotLines::ReleaseLines()
{
    for (int32_t s = 42; s < highCount + 38; s += 2)
        if (TLinePrimitive* l = m_slots[size_t(s)].line) SetLineFlags(l, 0, kLedgerKept);
    for (int32_t s = 30; s > 34 - lowCount; s -= 2)
        if (TLinePrimitive* l = m_slots[size_t(s)].line) SetLineFlags(l, 0, kLedgerKept);
}

// Returns a slot by value for any position. offset is non-zero only for positions 9 and -1 on a
// side without ledgers, where it tells the half stave by which they lie outside the staff.
TSpotSlot TSpotLines::GetPositionSlot(int32_t position, int32_t* offset, TStaffInfo** staff) const
{
    if (staff) *staff = m_staff;
    if (offset) *offset = 0;
    TSpotSlot slot;
    if (!m_staff) return slot;
    const int32_t half = HandwritingEngine.metrics.halfStave;
    const bool low = position < 0, high = position > 8;
    if ((!low && !high) || (low && !HasLowLedgers()) || (high && !HasHighLedgers()))
    {
        slot.Init(m_x, m_staff->GetPositionY(m_x, position));
        if (offset && position == 9) *offset = half;
        if (offset && position == -1) *offset = -half;
        return slot;
    }
    if (position == 9)
    {
        const TLinePrimitive* first = m_slots[42].line;
        // The space between staff and first ledger is centred on the white, from the ledger's
        // inner edge to the staff's outer y, rather than taken from the line centres behind slot
        // 41.
        slot.Init(m_x, first ? (first->GetBounds()->top + m_staff->GetMaxY()) / 2 : m_slots[41].y);
        return slot;
    }
    if (position == -1)
    {
        const TLinePrimitive* first = m_slots[30].line;
        slot.Init(m_x, first ? (first->GetBounds()->bottom + m_staff->GetMinY()) / 2 : m_slots[31].y);
        return slot;
    }
    return m_slots[size_t(SlotIndex(position))];
}

namespace {

// Whether a position has a y of its own in the spot lines: the staff's nine, and the ledger slots
// of a side with ledgers.
bool HasSpotY(const TSpotLines& s, int32_t p)
{
    // Positions -1 and 9 count even without ledgers. A lowCount of 5 extends this to -3, a
    // highCount of 5 to 11.
    if (p >= -1 && p <= 9) return true;
    if (p < -1) return s.HasLowLedgers() && p >= 2 - s.lowCount;
    return s.HasHighLedgers() && p <= s.highCount + 6;
}

}  // namespace

// Gives a generous band of 80% of the step on each side, so bands of neighbouring positions
// overlap. It returns the position's y, or 0 with low and high untouched if the position has no y
// of its own.
int32_t TSpotLines::GetPositionBand(int32_t position, int32_t* low, int32_t* high) const
{
    if (!HasSpotY(*this, position)) return 0;
    const int32_t y = GetPositionY(position), quarter = HandwritingEngine.metrics.quarterStave;
    const bool below = HasSpotY(*this, position - 1), above = HasSpotY(*this, position + 1);
    const int32_t yBelow = below ? GetPositionY(position - 1) : 0, yAbove = above ? GetPositionY(position + 1) : 0;
    int32_t lo, hi;
    if (below && above)
    {
        const int32_t mean = ((y - yBelow) + (yAbove - y)) / 2;
        // The band never passes a neighbour's y. With y = 100 and neighbours at 90 and 112 the
        // mean step is 11, 80% of it is 8, and the band is 92 to 108.
        lo = MaxInt(y - mean * 80 / 100, yBelow), hi = MinInt(y + mean * 80 / 100, yAbove);
    }
    else if (above)
        hi = y + (yAbove - y) * 80 / 100, lo = position == -1 ? y - quarter : y - (yAbove - y) * 80 / 100;
    else if (below)
        lo = y - (y - yBelow) * 80 / 100, hi = position == 9 ? y + quarter : y + (y - yBelow) * 80 / 100;
    else
        return 0;
    if (low) *low = lo;
    if (high) *high = hi;
    return y;
}

// Bands here end halfway to the neighbours, so adjacent ones meet without overlapping: y = 100
// between 90 and 112 gives 95 to 106. The outermost ledger position has no outer neighbour and
// returns 0.
int32_t TSpotLines::GetPositionMidBand(int32_t position, int32_t* low, int32_t* high) const
{
    if (!HasSpotY(*this, position)) return 0;
    const int32_t y = GetPositionY(position), quarter = HandwritingEngine.metrics.quarterStave;
    int32_t lo, hi;
    if (HasSpotY(*this, position - 1)) lo = (y + GetPositionY(position - 1)) / 2;
    else if (position == -1) lo = y - quarter;
    else return 0;
    if (HasSpotY(*this, position + 1)) hi = (y + GetPositionY(position + 1)) / 2;
    else if (position == 9) hi = y + quarter;
    else return 0;
    if (low) *low = lo;
    if (high) *high = hi;
    return y;
}

// Searches one side only, the low one whenever it has ledgers, even if y lies on the other. With
// no ledgers it returns slot 36 and a huge distance, so the distance must be checked. The
// reference points into this object and its content changes with the next spotting.
const TSpotSlot& TSpotLines::NearestSlotAtY(int32_t y, int32_t* distance) const
{
    const bool low = lowCount >= 2;
    if (!low && highCount < 2)
    {
        if (distance) *distance = 0x40000000;
        return m_slots[36];
    }
    const int32_t first = low ? 34 - lowCount : 41, last = low ? 31 : highCount + 38;
    size_t best = size_t(first);
    for (int32_t s = first; s <= last; ++s)
        if (AbsInt(m_slots[size_t(s)].y - y) < AbsInt(m_slots[best].y - y)) best = size_t(s);
    if (distance) *distance = AbsInt(m_slots[best].y - y);
    return m_slots[best];
}

// Non-zero only for the outermost position on a side, such as -3 for a lowCount of 5, or -1 and 9
// without ledgers. An ink gap of 20 gives a reach of 30.
int32_t TSpotLines::OuterLedgerReach(int32_t position) const
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const int32_t below = lowCount ? 2 - lowCount : -1, above = highCount ? highCount + 6 : 9;
    if (!d || (position != below && position != above)) return 0;
    const int32_t gap = d->GetInkGap();
    return gap == kEmptyValue ? 0 : gap * 150 / 100;
}

// Removes doubtful candidates until a whole pass finds nothing to drop, and tells whether any
// went. Needs the list sorted by y, since only neighbours are compared. Lines no wider than
// lengthLimit count as short and weak.
bool TSpotLines::PruneCandidates(int32_t lengthLimit, bool final)
{
    const TParseMetrics& m = HandwritingEngine.metrics;
    bool removed = false;
    int32_t merge = m.quarterStave;
    const auto shortOne = [lengthLimit](const TLinePrimitive* l) { return l->GetWidth() <= lengthLimit; };
    const auto anchorY = [](const TLinePrimitive* l) { return l->GetAnchorPoint()->y; };
    const auto drop = [&](size_t i) {
        SetLineFlags(m_candidates[i], 0, kLedgerScratchBits);
        // Only the entry in the list goes; the primitive itself stays with the dispatcher. Later
        // indices shift, so callers must not go on with the old ones.
        m_candidates.erase(m_candidates.begin() + long(i));
        removed = true;
    };
    // Every removal, and the first wide candidate, start the pass again.
    for (bool again = true; again && !m_candidates.empty();)
    {
        again = false;
        bool wideSeen = false;
        // Marks set by an earlier pass come as a pair and are taken back, to be judged afresh. A
        // weak mark standing alone comes from the slope test and stays.
        for (TLinePrimitive* c : m_candidates)
            if ((c->GetStateFlags() & (kLedgerWeak | kLedgerShort)) == (kLedgerWeak | kLedgerShort))
                SetLineFlags(c, 0, kLedgerWeak | kLedgerShort);
        TLinePrimitive* first = m_candidates.front();
        if (shortOne(first) && !first->HasKindBits(kKindPenShare))
        {
            // With the pairs cleared, a weak mark here means the first line is sloped as well as
            // short, and that is enough to drop it.
            if (first->GetStateFlags() & kLedgerWeak)
            {
                drop(0);
                again = true;
                continue;
            }
            SetLineFlags(first, kLedgerWeak | kLedgerShort);
        }
        if (first->GetWidth() >= 2 * lengthLimit) wideSeen = true, merge = m.halfStave;
        for (size_t i = 1; i < m_candidates.size() && !again; ++i)
        {
            TLinePrimitive* c = m_candidates[i];
            TLinePrimitive* before = m_candidates[i - 1];
            if (shortOne(c)) SetLineFlags(c, kLedgerWeak | kLedgerShort);
            // One very wide line raises the merge distance from a quarter to half a stave for the
            // whole list. The test on merge lets this restart happen only once, or the loop would
            // not end.
            if (c->GetWidth() >= 2 * lengthLimit && merge == m.quarterStave)
            {
                merge = m.halfStave, wideSeen = true, again = true;
                break;
            }
            if (AbsInt(anchorY(c) - anchorY(before)) > merge) continue;
            const bool weakBefore = IsWeakLedger(before), weakLater = IsWeakLedger(c);
            // Of two lines on one row the weak one goes. If both are weak the narrower goes, the
            // later one on equal width; two strong lines both stay for the spacing tests to
            // settle.
            if (weakBefore && weakLater) drop(c->GetWidth() <= before->GetWidth() ? i : i - 1), again = true;
            else if (weakBefore) drop(i - 1), again = true;
            else if (weakLater) drop(i), again = true;
        }
        if (again || m_candidates.empty()) continue;
        TLinePrimitive* head = m_candidates.front();
        if (final && wideSeen && (head->GetStateFlags() & kLedgerShort) && !head->HasKindBits(kKindPenShare) &&
            anchorY(head) <= m_staff->GetMaxY() + merge + 1)
        {
            drop(0);
            again = true;
            continue;
        }
        TLinePrimitive* last = m_candidates.back();
        if (!final && (last->GetStateFlags() & (kLedgerWeak | kLedgerShort)) && anchorY(last) >= m_staff->GetMinY() - merge - 1)
        {
            drop(m_candidates.size() - 1);
            again = true;
        }
    }
    return removed;
}
