// The metric control stage: metrics re-derived from the learned statistics, the pen estimate of the
// statistics pass, and one stem's head search with its single retry.
#include "engine/MetricControl.h"

#include "engine/HeadsOnStems.h"
#include "engine/LinePrimitives.h"
#include "engine/NoteHeads.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/StemlessHeads.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct TMetricRecord
{
    TMetricFields fields;
    uint64_t serial = 0;  // the dispatcher's: a later one may stand at a freed one's address
    const void* store = nullptr;
    uint16_t fillLabel = 0;
};

TMetricRecord& Record()
{
    static TMetricRecord record;
    return record;
}

int32_t MetricStave() { return HandwritingEngine.metrics.staveSize; }

// The profile is the user's file: a learned value that is not a finite positive size within
// reason of the stave counts as not learned (0), so the parse-step value stays.
double SaneLength(double v)
{
    const double s = MaxInt(MetricStave(), 1);
    return std::isfinite(v) && v > 0 && v <= 10 * s ? v : 0;
}
double SaneArea(double v)
{
    const double s = MaxInt(MetricStave(), 1);
    return std::isfinite(v) && v > 0 && v <= 100 * s * s ? v : 0;
}

bool IsUnset(const std::array<double, 2>& pair)
{
    return pair[0] >= TMetricFields::kUnsetPen || pair[1] >= TMetricFields::kUnsetPen;
}

// The learned thickness; nothing learned falls back on the stored pen estimate, else the pair the
// dispatcher was made with.
double LearnedThickness(TParseDispatcher& d, int32_t direction, uint32_t context)
{
    const double v = SaneLength(d.GetStatistics().GetStrokeThicknessMean(direction, context));
    if (v > 0) return v;
    const TMetricFields& f = MetricFieldsOf(d);
    const std::array<double, 2>& pair = IsUnset(f.penPair) ? d.GetPenPairDefault() : f.penPair;
    return direction == kStatHorizontal ? pair[1] : direction == kStatVertical ? pair[0] : (pair[0] + pair[1]) / 2;
}

int32_t LearnedStroke(TParseDispatcher& d, int32_t direction, uint32_t context, bool* known)
{
    const int32_t v = int32_t(SaneLength(d.GetStatistics().GetStrokeThickness(direction, context)));
    if (known) *known = v > 0;
    return v > 0 ? v : int32_t(LearnedThickness(d, direction, context) + 0.5);
}

// A statistic of the profile that holds a non-finite, negative or outsized value is not learned.
template <typename T> bool ValueInReason(T v, double limit)
{
    const double x = double(v);
    return std::isfinite(x) && (x == kStatisticUnset || (x >= 0 && x <= limit));
}
template <typename T> void Scrub(TMeanMaxStat<T>& s, double limit)
{
    const double mean = s.count > 0 ? double(s.sum) / s.count : 0;
    if (!std::isfinite(double(s.sum)) || !ValueInReason(mean, limit) || !ValueInReason(s.largest, limit) ||
        !ValueInReason(s.second, limit) || !ValueInReason(s.dropped, limit) || s.count < 0)
        s.Reset();
}
void Scrub(TMeanMaxStat<TDim<int>>& s, double limit)
{
    auto sane = [&](const TDim<int>& d) {
        return ValueInReason(d.width, limit) && ValueInReason(d.height, limit);
    };
    if (s.count < 0 || (s.count > 0 && !sane(StatArithmetic::Over(s.sum, s.count))) || !sane(s.largest) ||
        !sane(s.second))
        s.Reset();
}

// Everything the stages read back as a length or an area, before any of it is rounded to pixels.
void ScrubStatistics(TParseStatistics& st)
{
    const double s = MaxInt(MetricStave(), 1), length = 10 * s, area = 100 * s * s;
    for (TMeanMaxStat<double>* d :
         {&st.beamedStemSeparation, &st.unbeamedBulbHeadWidth, &st.beamedBulbHeadWidth, &st.beamedThicknessH,
          &st.unbeamedThicknessH, &st.beamedThicknessV, &st.unbeamedThicknessV, &st.barlineThickness,
          &st.skinStemmedX, &st.skinStemmedY, &st.skinUnstemmedX, &st.skinUnstemmedY, &st.ledgerWidthBeamedSolid,
          &st.ledgerWidthBeamedOpen, &st.ledgerWidthUnbeamedSolid, &st.ledgerWidthUnbeamedOpen,
          &st.ledgerSeparationSolid, &st.ledgerSeparationOpen, &st.stemCurlBeamed, &st.stemCurlUnbeamed})
        Scrub(*d, length);
    if (!std::isfinite(st.obliqueSlope.sum) || !std::isfinite(st.obliqueSlope.largest) ||
        !std::isfinite(st.obliqueSlope.second) || !std::isfinite(st.obliqueSlope.dropped))
        st.obliqueSlope.Reset();
    Scrub(st.openHeadClosureStemmed, area), Scrub(st.openHeadClosureUnstemmed, area);
    for (TMeanMaxStat<int>* i : {&st.gripWidth, &st.detachedHeadSideRangeX, &st.detachedOffSideRangeX,
                                 &st.detachedBulbRangeY, &st.beamToStemGap, &st.accidentalRange})
        Scrub(*i, length);
    Scrub(st.detachedBulbDim, length);
    if (!std::isfinite(st.cachedThicknessV) || st.cachedThicknessV < 0 || st.cachedThicknessV > length)
        st.cachedThicknessV = 0;
}

}  // namespace

TMetricFields& MetricFieldsOf(const TParseDispatcher& d)
{
    TMetricRecord& r = Record();
    const void* store = &const_cast<TParseDispatcher&>(d).GetConstructs();
    if (r.serial != d.GetSerial() || r.fields.owner != &d || r.store != store || r.fillLabel != d.GetFillLabel())
    {
        r = TMetricRecord{};
        r.fields.owner = &d, r.serial = d.GetSerial(), r.store = store, r.fillLabel = d.GetFillLabel();
        const int32_t s = MetricStave();
        // Until something is learned: the stave-size defaults the stages would read.
        r.fields.headWidth = r.fields.openHeadWidth = r.fields.scaledOpenHeadWidth = s * 130 / 100;
        r.fields.headOffset = MaxInt(s / 2, 1), r.fields.headSearchExtent = 2 * s;
        r.fields.wideHeadExtents = {2.0 * r.fields.headWidth, 2.0 * r.fields.headWidth};
        r.fields.stemLengthUnit = s, r.fields.learnedStemValue = (130 + 52 + 200 + 56) * s / 400;
    }
    return r.fields;
}

int32_t MetricControl::PenClass(const std::array<double, 2>& pair)
{
    if (IsUnset(pair) || !std::isfinite(pair[0]) || !std::isfinite(pair[1])) return INT32_MIN;
    const double m = (pair[0] + pair[1]) / 2;
    const int32_t r = int32_t(m + 0.5);
    const double c = r / 2.85 + 0.5;
    return c > 1.88 && c < 2.01 ? 2 : int32_t(c);
}

int32_t MetricControl::SetPenWidth(TParseDispatcher& d, const std::array<double, 2>& pair)
{
    const int32_t cls = PenClass(pair);
    if (cls == INT32_MIN) return cls;
    TMetricFields& f = MetricFieldsOf(d);
    const double m = (pair[0] + pair[1]) / 2;
    f.penWidth = m, f.penWidthRounded = int32_t(m + 0.5);
    if (HNPIsInkInput() && d.GetContext().penWidths[0] > 0)
        f.penWidth = d.GetContext().penWidths[0], f.penWidthRounded = int32_t(f.penWidth + 0.5);
    return cls;
}

int32_t MetricControl::GetHeadWidth(TParseDispatcher& d, uint32_t context, uint32_t mode, int32_t* extra)
{
    int32_t max = 0;
    const uint32_t flags = mode == 1 ? 1u : mode == 0x101 ? 0x101u : 0u;
    const int32_t w = int32_t(SaneLength(d.GetStatistics().GetBulbHeadWidth(context, flags, &max)));
    if (extra) *extra = int32_t(SaneLength(max));
    if (w > 0) return w;
    return d.GetNominalHeadWidth() != kEmptyValue && d.GetNominalHeadWidth() > 0 ? d.GetNominalHeadWidth()
                                                                                  : MetricStave() * 130 / 100;
}

void MetricControl::ComputeHeadReach(TParseDispatcher& d, bool wide, uint32_t context)
{
    TMetricFields& f = MetricFieldsOf(d);
    const int32_t t = LearnedStroke(d, kStatVertical, context, nullptr);
    int32_t e = 0;
    const int32_t w = GetHeadWidth(d, context, 2, &e);
    const int32_t dd = (w - t) * 35 / 100;
    const bool inkGap = d.GetInkGap() != kEmptyValue && HNPIsInkInput();
    f.headOffset = inkGap ? MaxInt(dd + t, 1) : MaxInt(dd, 1) + t;
    int32_t x = 2 * w;
    if (wide) x = MaxInt(x, e);
    const int32_t S = MetricStave();
    f.headSearchExtent = MaxInt(MaxInt(x, 2 * f.headOffset), HNPIsInkInput() && S >= 37 ? S : 2 * S);
}

bool TParseDispatcher::AcceptPenEstimate(int32_t round)
{
    if (const auto& hook = ParseStageHooks().acceptPenEstimate) return hook(*this, round);
    ScrubStatistics(GetStatistics());
    TMetricFields& f = MetricFieldsOf(*this);
    // Vertical strokes of either context: the statistics keep no separate total of both.
    const std::array<double, 2> fresh{SaneLength(GetStatistics().GetStrokeThicknessMean(kStatVertical, kStatEither)),
                                      SaneLength(GetStatistics().GetStrokeThicknessMean(kStatHorizontal, kStatEither))};
    // Nothing learned this round: no estimate to compare, the defaults stand.
    if (fresh[0] <= 0 || fresh[1] <= 0) return true;
    // No estimate stored yet: this one is kept and the pass runs once more to confirm it.
    if (IsUnset(f.penPair))
    {
        f.penPair = fresh;
        return false;
    }
    const int32_t cn = MetricControl::SetPenWidth(*this, fresh);
    const int32_t cs = MetricControl::SetPenWidth(*this, f.penPair);
    if (cn >= cs) return true;
    f.penPair = fresh;
    return false;
}

bool TParseDispatcher::RefreshPenMetrics(bool firstInk)
{
    ScrubStatistics(GetStatistics());
    TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    TMetricFields& f = MetricFieldsOf(*this);
    const int32_t w = MetricControl::GetHeadWidth(*this, kStatEither, 2);
    const double th = LearnedThickness(*this, kStatHorizontal, kStatEither);
    const double tv = LearnedThickness(*this, kStatVertical, kStatEither);
    m.gBarlineMetric2 = MinInt(m.gBarlineMetric2, w);
    f.penSize = TSPoint{int32_t(std::lround(m.gPenMetric2 * 2.85)), int32_t(std::lround(m.gPenMetric1 * 2.85))};
    const int32_t rh = RampPercentReal(th, 4.0, 11.0), rv = RampPercentReal(tv, 4.0, 11.0);
    m.gBarlineMetric7 = MaxShort((100 - rh) * 80 / 100, 20);
    m.gBarlineMetric8 = firstInk ? int16_t(15) : MaxShort((100 - rv) * 80 / 100, 20);
    m.gRegionMetric6 = int16_t(((m.gBarlineMetric7 + m.gBarlineMetric8) / 2) * 120 / 100);
    f.penDims = {TDim<int>(m.gPenMetric4, m.gPenMetric5), TDim<int>(m.gPenMetric6, m.gPenMetric7),
                 TDim<int>(m.gPenMetric8, m.gPenMetric9), TDim<int>(m.gPenMetric10, m.gPenMetric11)};
    return true;
}

bool TParseDispatcher::UpdateMetricsFromStatistics(int32_t pass, bool wide)
{
    if (pass >= 1 && HNPIsInkInput()) return true;
    ScrubStatistics(GetStatistics());
    TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    TMetricFields& f = MetricFieldsOf(*this);
    TParseStatistics& st = GetStatistics();
    const int32_t S = MetricStave();
    bool known = false;
    const int32_t tH = LearnedStroke(*this, kStatHorizontal, kStatEither, nullptr);
    const int32_t tV = LearnedStroke(*this, kStatVertical, kStatUnbeamed, &known);
    const TDim<int> u = st.GetOpenHeadSkin(false), s = st.GetOpenHeadSkin(true);
    f.verticalThickness = LearnedStroke(*this, kStatVertical, kStatEither, nullptr);
    f.closurePixelsStemmed = int16_t(SaneArea(st.GetOpenHeadClosureMean(true)));
    f.closurePixelsUnstemmed = int16_t(SaneArea(st.GetOpenHeadClosureMean(false)));
    const double dpen = LearnedThickness(*this, kStatBothDirections, kStatAllButBeamedH);
    f.penWidth = dpen, f.penWidthRounded = int32_t(dpen + 0.5);
    m.gHeadMetric35 = DiscArea(MaxInt(int32_t((S - 1.5 * dpen) * 0.5), 0));
    m.gHeadMetric36 = DiscArea(MaxInt(int32_t((S - dpen) * 0.5), 0));
    auto skin = [](int32_t value, int32_t current) {
        return SaneLength(value) > 0 ? MaxInt(int32_t(std::lround(value * 135 / 100.0)), current) : current;
    };
    m.gPenMetric23 = skin(u.width, m.gPenMetric23), m.gPenMetric24 = skin(u.height, m.gPenMetric24);
    m.gStemMetric24 = skin(s.width, m.gStemMetric24), m.gStemMetric25 = skin(s.height, m.gStemMetric25);
    const double pi = 3.14159265358979323846;
    f.penMetric33 = s.height + s.width + int32_t(2 * std::sqrt(f.closurePixelsStemmed / pi) + 0.5);
    f.penMetric34 = u.height + u.width + int32_t(2 * std::sqrt(f.closurePixelsUnstemmed / pi) + 0.5);
    m.gStaffMetric16 = MaxInt(m.gStaffMetric16, f.penWidthRounded + 1);
    m.gStaffMetric15 = MaxInt(m.gStaffMetric15, m.gStaffMetric16 + 1);
    f.headWidth = MetricControl::GetHeadWidth(*this, kStatEither, 2);
    MetricControl::ComputeHeadReach(*this, wide, kStatEither);
    const TDim<int> bulb = st.GetDetachedBulbDim();
    f.halfHeadSize = SaneLength(bulb.width) > 0 ? TDim<int>(bulb.width / 2, bulb.height / 2)
                                                : TDim<int>(f.headOffset, f.headOffset);
    f.openHeadWidth = MetricControl::GetHeadWidth(*this, kStatEither, 1);
    f.scaledOpenHeadWidth = f.headWidth > 0 ? int32_t(double(f.headSearchExtent) / f.headWidth * f.openHeadWidth) : 0;
    f.learnedStemValue = MaxInt(int32_t(SaneLength(st.GetDetachedRangeMean())), (130 + 52 + 200 + 56) * S / 400);
    const int32_t w = f.headWidth;
    m.gHeadOnStemMetric16 = w;
    m.gHeadMetric25 = w * 125 / 100.0;
    m.gStemBuildMetric15 = MinInt(MetricControl::GetHeadWidth(*this, 0, 0x101) * 71 / 100, m.gStemBuildMetric15);
    m.gStemHeadMetric16 = PercentOfDouble(w, 70), m.gStemHeadMetric17 = PercentOfDouble(w, 125);
    m.gStemHeadMetric18 = PercentOfDouble(w, 40);
    m.gStemBuildMetric2 = f.openHeadWidth, m.gStemBuildMetric3 = PercentOfDouble(f.openHeadWidth, 115);
    // Writers whose stems lean get wider head windows beside the stem and a narrower run.
    const int16_t q = st.GetObliqueStemPercent();
    f.obliqueWriter = q > 50;
    if (HNPIsInkInput() && q > 50) st.AddObliqueSample(1.0);
    const double g = MinShort(MaxInt(q - 50, 0) + 100, 150);
    m.gStemHeadMetric16 *= g / 100, m.gStemHeadMetric17 *= g / 100, m.gStemHeadMetric18 *= g / 100;
    m.gHeadOnStemMetric16 = m.gHeadOnStemMetric16 * (150 - g / 2) / 100;
    f.wideHeadExtents = {m.gPenMetric20 * w / 100.0, w * m.gPenMetric21 / 100.0};
    f.smallHeadLimit = f.penWidthRounded * 180 / 100;
    f.penMetric31 = tH + S;
    f.penMetric32 = 3 * tV;
    if (f.headOffset <= f.penMetric32)
    {
        int32_t gripMax = 0;
        const int32_t grip = int32_t(SaneLength(st.GetGripWidth(&gripMax)));
        f.penMetric32 = MaxInt(f.headOffset - 1, MaxInt(2 * tV, ((grip + int32_t(SaneLength(gripMax))) / 2) * 145 / 100));
    }
    if (known) f.penMetric32 = MaxInt(f.penMetric32, MaxInt(S / 2, 17));
    f.stemLengthUnit = m.gPenMetric28, f.parallelLineLimit = m.gPenMetric3;
    m.gBeamMetric5 = 50, m.gBeamMetric6 = 50, f.fitTolerance = 50;
    int16_t m1 = 0, m2 = 0, x1 = 0, x2 = 0;
    if ((st.beamHFitQm.count > 0 || st.beamVFitQm.count > 0) && st.GetBeamFitQuality(&m1, &m2, &x1, &x2))
    {
        m.gBeamMetric5 = MaxShort(50, x1), m.gBeamMetric6 = MaxShort(50, x2);
        f.fitTolerance = MaxShort((x2 + x1 + m1 + m2) / 2, 50);
    }
    f.suspectOffSide = st.GetSuspectOffsidePercent() > 30;
    return true;
}

MetricControl::TStemHeadSearch& MetricControl::StemHeadSearch()
{
    static TStemHeadSearch search;
    return search;
}

namespace {

// Below this share of ink in a hole's rectangle the hole is an open head's.
constexpr int16_t kOpenHoleInkPercent = 45;
// A row of a column of solid heads fills at least this share of a head's width (the stem alone a
// sixth of it).
constexpr int16_t kChordColumnInkPercent = 55;
// A stroke crossing those columns fills a tenth of them.
constexpr int16_t kOtherStrokeInkPercent = 10;

// The holes of a solid head, between the turns of its scribble, hold the inner turns' ink; an
// open head's hole is mostly empty. The stem leaves the head: it runs on two spaces at least past
// the hole's centre and hardly past its far side, where the upright of a sharp runs through its
// square and the side of a whole note's loop is no longer than the loop; the head hangs on
// the side its stem's direction asks.
bool HoleHeadsOpen(TParseDispatcher& d, const TStemConstruct& stem, int32_t low, int32_t high, bool up)
{
    const TRegionMap* map = d.GetRegionMap();
    const int32_t S = MetricStave();
    if (!map) return false;
    for (const THeadConstruct* h : stem.heads)
    {
        if (h->extent.left == kEmptyValue || map->InkPercentInRect(h->extent, true, false) >= kOpenHoleInkPercent) return false;
        const int32_t run = up ? h->anchor.y - low : high - h->anchor.y;
        const int32_t past = up ? high - h->extent.bottom : h->extent.top - low;
        if (run < 2 * S || past > S / 2) return false;
        // On a scanned page the square between a sharp's uprights is a hole too, a quarter of a
        // head wide; an open head's hole takes a third of its head's width or more.
        if (!HNPIsInkInput() && h->extent.Width() * 3 < MetricFieldsOf(d).headWidth) return false;
        // A flat's loop hangs on the other side of its upright.
        if (NoteHeads::IsUnusualSide(stem, (h->shapeFlags & kShapeSide) != 0)) return false;
    }
    return true;
}

// The share of a head's columns [left, right) that the region's ink fills on row y.
int32_t RowInkPercent(const TRegionMap& map, const TBitmapRegion& region, int32_t left, int32_t right, int32_t y)
{
    if (right <= left) return 0;
    int32_t ink = 0;
    for (int32_t x = left; x < right; ++x)
        ink += map.IsInside(x, y) && uint16_t(map.ReadPixel(x, y)) == region.GetLabel();
    return PercentOf(ink, right - left);
}

// A printed chord of solid heads a third apart is one column of head-wide ink beside its stem:
// the heads touch, so the run search finds a head's run at every position along it, the line and
// the space positions alike, and keeps only some (a third in along the stem, past the window of
// one head's reach, it no longer looks). Scanned pages: from the outermost head the column is
// followed along the stem while its rows stay filled (a row or two of a junction between heads
// may fall short); a column more than one head tall, with the stem running on two spaces past it,
// holds a head every two positions from the outermost one, whose middle lies half a head in from
// the column's outer edge. The chord's heads are made so when every head already found lies on
// the column's side and the heads found differ (a head the candidate test refuses leaves none);
// false when nothing changed. Our own rule beside the run search.
bool StackedChordHeads(TParseDispatcher& d, TpHeadConstructVector& heads, TStaffInfo& staff, TStemConstruct& stem,
                       TBitmapRegion& region, bool up, int32_t freeEnd)
{
    const TRegionMap* map = d.GetRegionMap();
    if (!map || heads.empty() || HNPIsInkInput()) return false;
    const int32_t S = MetricStave();
    // The outermost head (the largest y when the heads hang at the upper end) names the column.
    THeadConstruct* outer = heads[0];
    for (size_t i = 1; i < heads.size(); ++i)
        if (up ? heads[i]->anchor.y > outer->anchor.y : heads[i]->anchor.y < outer->anchor.y) outer = heads[i];
    const bool side = (outer->shapeFlags & kShapeSide) != 0;
    for (size_t i = 0; i < heads.size(); ++i)
        if (((heads[i]->shapeFlags & kShapeSide) != 0) != side) return false;
    const int32_t width = MaxInt(outer->width, 1);
    const int32_t left = outer->anchor.x - width / 2, right = left + width;
    const int32_t step = up ? -1 : 1;  // towards the free end
    auto follow = [&](int32_t dir) {
        int32_t y = outer->anchor.y, last = y, gap = 0;
        for (int32_t k = 1; k <= 6 * S && gap <= S / 4; ++k)
        {
            y += dir;
            if (RowInkPercent(*map, region, left, right, y) >= kChordColumnInkPercent)
                last = y, gap = 0;
            else
                ++gap;
        }
        return last;
    };
    const int32_t inner = follow(step), edge = follow(-step);
    // Ink beyond the outer edge is a stroke leaving the outermost head away from the stem's free
    // end: another voice's stem on a head that touches this stem's own.
    for (int32_t y = edge - step * (S / 4); AbsInt(y - edge) <= S; y -= step)
        if (RowInkPercent(*map, region, left - S / 4, right + S / 4, y) >= kOtherStrokeInkPercent) return false;
    const int32_t tall = AbsInt(inner - edge) + 1;
    const int32_t count = (tall - S / 2) / S + 1;
    if (count < 2 || count > 5 || AbsInt(freeEnd - inner) < 2 * S) return false;
    // The outermost head's middle: half of what the column holds beyond the other heads' spacing.
    const int32_t headHeight = tall - (count - 1) * S;
    const int32_t middle = edge + step * headHeight / 2;
    int32_t p0 = -12;
    for (int32_t q = -11; q <= 20; ++q)
        if (AbsInt(HeadsOnStems::PositionY(staff, outer->anchor.x, q) - middle) <
            AbsInt(HeadsOnStems::PositionY(staff, outer->anchor.x, p0) - middle))
            p0 = q;
    std::vector<int32_t> want, have;
    for (int32_t k = 0; k < count; ++k) want.push_back(p0 + 2 * k * step);
    for (size_t i = 0; i < heads.size(); ++i) have.push_back(heads[i]->staffPosition);
    std::sort(want.begin(), want.end()), std::sort(have.begin(), have.end());
    if (want == have) return false;
    THeadCandidate k;
    k.region = &region, k.side = side, k.staffId = staff.GetId(), k.headFlags = outer->headFlags;
    k.shapeFlags = outer->shapeFlags & ~uint32_t(0x18), k.kindByte = outer->kindByte, k.width = outer->width;
    k.size = outer->size;
    heads.Clear();
    for (int32_t q : want)
    {
        k.position = int16_t(q);
        k.anchor = TSPoint{outer->anchor.x, HeadsOnStems::PositionY(staff, outer->anchor.x, q)};
        if (!NoteHeads::TryCandidate(stem, heads, k))
        {
            heads.Clear();
            return true;
        }
    }
    heads.SetFlags(k.headFlags);
    return true;
}

// A printed second: two heads a step apart on one stem, one on each side of it. The second head's
// rows straddle the first's, so the run search, reading one row at each position, keeps only one
// of them, and a run that took the other head's rim with its own may be classed on either side.
// Scanned pages: the side of a head the run search kept is the one where a solid head of the
// page's head width fills the middle rows with the region's own ink (an accidental before a
// stem-down note stands apart from the stem, in a region of its own); a step above or below it,
// the other side holding such a head where its own side holds none, that head is tried there, and
// the kept head takes the side its ink gives. The heads kept so are answered. Our own rule beside
// the run search.
std::vector<THeadConstruct*> SecondChordHeads(TParseDispatcher& d, TpHeadConstructVector& heads, TStaffInfo& staff,
                                              TStemConstruct& stem, TBitmapRegion& region)
{
    std::vector<THeadConstruct*> kept;
    const TRegionMap* map = d.GetRegionMap();
    const TLinePrimitive* line = stem.GetLinePrimitive();
    const int32_t S = MetricStave(), W = MetricFieldsOf(d).headWidth;
    if (!map || !line || heads.empty() || HNPIsInkInput() || W < S / 2) return kept;
    // The head's columns on one side of the stem at row y (side 1 the larger x).
    auto left = [&](bool side, int32_t y) { return side ? line->XAtY(y) + S / 8 : line->XAtY(y) - S / 8 - W; };
    auto solid = [&](bool side, int32_t y) {
        const int32_t l = left(side, y);
        for (int32_t r = y - S / 4; r <= y + S / 4; ++r)
            if (RowInkPercent(*map, region, l, l + W, r) < kChordColumnInkPercent) return false;
        return true;
    };
    const std::vector<THeadConstruct*> found = heads.Items();
    for (THeadConstruct* h : found)
    {
        // A head a candidate before it replaced is no longer the stem's.
        if (std::find(heads.Items().begin(), heads.Items().end(), h) == heads.Items().end()) continue;
        const bool onLeft = solid(false, h->anchor.y), onRight = solid(true, h->anchor.y);
        if (onLeft == onRight) continue;
        const bool side = onRight;
        // The other head's ink beside the stem moves a head on a line a step towards it (the
        // position refined by the span of the stem's ink): the position at the head's own middle
        // is the one a second is looked for from.
        int32_t at = h->staffPosition;
        for (int32_t q = -12; q <= 20; ++q)
            if (AbsInt(HeadsOnStems::PositionY(staff, h->anchor.x, q) - h->anchor.y) <
                AbsInt(HeadsOnStems::PositionY(staff, h->anchor.x, at) - h->anchor.y))
                at = q;
        if (at != h->staffPosition && heads.FindByPosition(at)) continue;
        for (const int32_t q : {at - 1, at + 1})
        {
            if (heads.FindByPosition(q) && heads.FindByPosition(q) != h) continue;
            const int32_t y = HeadsOnStems::PositionY(staff, h->anchor.x, q);
            if (!solid(!side, y) || solid(side, y)) continue;
            // The kept head on its own side and position first, so that the two are not rivals.
            const uint32_t shape = h->shapeFlags;
            const int16_t position = h->staffPosition;
            if (side != ((shape & kShapeSide) != 0)) h->shapeFlags ^= 0x18;
            h->staffPosition = int16_t(at);
            THeadCandidate k;
            k.region = &region, k.side = !side, k.staffId = staff.GetId(), k.headFlags = h->headFlags;
            k.shapeFlags = shape & ~uint32_t(0x18), k.kindByte = h->kindByte, k.width = h->width;
            k.size = h->size, k.position = int16_t(q), k.anchor = TSPoint{left(!side, y) + W / 2, y};
            if (NoteHeads::TryCandidate(stem, heads, k))
                kept.push_back(heads.FindByPosition(q));
            else
                h->shapeFlags = shape, h->staffPosition = position;
        }
    }
    return kept;
}

// A ledger line crossing the stem next to a head is a run of head width and more at its position,
// which the run search keeps as a head: on a scanned page a head of the run search at a ledger
// position outside the staff whose rows a third of a space above and below its middle hold hardly
// any of the region's ink on either side of the stem (a quarter of a space clear of the line) is
// that line, and goes, while another head stays. Our own rule beside the run search.
void DropLedgerLineHeads(TParseDispatcher& d, TpHeadConstructVector& heads, TBitmapRegion& region)
{
    const TRegionMap* map = d.GetRegionMap();
    const TLinePrimitive* line = heads.GetOwner() ? heads.GetOwner()->GetLinePrimitive() : nullptr;
    const int32_t S = MetricStave(), W = MetricFieldsOf(d).headWidth;
    if (!map || !line || heads.size() < 2 || HNPIsInkInput() || W < S / 2) return;
    const std::vector<THeadConstruct*> found = heads.Items();
    for (THeadConstruct* h : found)
    {
        const int16_t p = h->staffPosition;
        if (heads.size() < 2 || (p >= 0 && p <= 8) || (p & 1) || !(h->headFlags & 0x10)) continue;
        bool empty = true;
        for (const int32_t y : {h->anchor.y - S / 3, h->anchor.y + S / 3})
        {
            const int32_t X = line->XAtY(y);
            empty = empty && RowInkPercent(*map, region, X - S / 4 - W, X - S / 4, y) < kOtherStrokeInkPercent &&
                    RowInkPercent(*map, region, X + S / 4, X + S / 4 + W, y) < kOtherStrokeInkPercent;
        }
        if (empty) heads.Remove(h);
    }
}

// One search of a stem's heads: the run search over the positions at its head end (a stave size
// and a half along the line, a stave size beyond it), from the point a quarter of the line in from
// that end; heads rated below the floor are dropped.
bool SearchStemHeads(TParseDispatcher& d, TMetricControl* control, int32_t, TStemConstruct& stem)
{
    TLinePrimitive* line = stem.GetLinePrimitive();
    TStaffInfo* staff = d.GetStaff(stem.GetStaffId());
    TBitmapRegion* region = stem.GetRegion();
    if (!line || !staff || !region) return false;
    const int32_t S = MetricStave();
    const int32_t low = MinInt(line->GetStart().y, line->GetEnd().y), high = MaxInt(line->GetStart().y, line->GetEnd().y);
    const bool up = stem.role == kStemHeadsAtUpperEnd;
    const int32_t end = up ? high : low;
    const int32_t from = up ? end - 3 * S / 2 : end - S, to = up ? end + S : end + 3 * S / 2;
    const int32_t x = line->XAtY(end);
    int32_t first = kEmptyValue, last = kEmptyValue;
    for (int32_t p = -12; p <= 20; ++p)
    {
        const int32_t y = HeadsOnStems::PositionY(*staff, x, p);
        if (y < from || y > to) continue;
        if (first == kEmptyValue) first = p;
        last = p;
    }
    if (first == kEmptyValue) return false;
    const int32_t qy = up ? high - (high - low) / 4 : low + (high - low) / 4;
    TpHeadConstructVector heads(stem);
    // An open head is a closed loop beside the head end: its hole names the head's position and
    // its fill. The run search would take the loop's outline for a solid head, at the row of its
    // top or bottom arc, one position off. The window reaches only a space in along the stem (a
    // space and a half on a scanned page): the holes that flags close with the stem lie further in
    // and stay open.
    if (auto* drawn = ToDrawnRegion(region))
    {
        TSRect window{x - 3 * S / 2, up ? end - S : from, x + 3 * S / 2, up ? to : end + S};
        // On a scanned page the traced line may run on past the head (down a slur or a tie that
        // touches it, or a second voice's stem in the same column), and its hole then lies more
        // than a space in from the line's end: there the window reaches a space and a half in, as
        // far as the run search's positions, but no nearer than two spaces to the free end (a
        // half note's stem runs on two spaces past its hole).
        if (!HNPIsInkInput())
        {
            if (up) window.top = MinInt(window.top, MaxInt(low + 2 * S, from));
            else window.bottom = MaxInt(window.bottom, MinInt(high - 2 * S, to));
        }
        TSRect extent{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};
        extent.ResetForUnion();
        // The look leaves the region as the later stages expect it: no closures recorded, its
        // hole flags put back when no head came of it.
        const uint32_t regionFlags = drawn->GetFlags();
        if (StemlessHeads::FindHeadsInWindow(d, stem, window, StemlessHeads::kSearchNoClosures, ~0u, extent, *drawn,
                                             0xff81) &&
            !heads.empty() && HoleHeadsOpen(d, stem, low, high, up) &&
            heads.MeanRating(stem) >= HandwritingEngine.engineMetrics.gPenMetric25)
        {
            heads.Sort();
            return true;
        }
        heads.Clear();
        drawn->SetFlags(regionFlags);
    }
    if (!HeadsOnStems::BuildRunHeads(d, control, heads, *staff, stem, *region, first, last + 1,
                                     TSPoint{line->XAtY(qy), qy}, 0))
        return false;
    if (heads.MeanRating(stem) < HandwritingEngine.engineMetrics.gPenMetric27)
    {
        heads.Clear();
        return false;
    }
    DropLedgerLineHeads(d, heads, *region);
    const uint32_t stemFlags = stem.flags;
    if (StackedChordHeads(d, heads, *staff, stem, *region, up, up ? low : high) &&
        heads.MeanRating(stem) < HandwritingEngine.engineMetrics.gPenMetric27)
    {
        // A column the candidate test or the rating refuses is read as the run search read it.
        stem.flags = stemFlags;
        heads.Clear();
        if (!HeadsOnStems::BuildRunHeads(d, control, heads, *staff, stem, *region, first, last + 1,
                                         TSPoint{line->XAtY(qy), qy}, 0))
            return false;
    }
    const std::vector<THeadConstruct*> seconds = SecondChordHeads(d, heads, *staff, stem, *region);
    if (!seconds.empty() && heads.MeanRating(stem) < HandwritingEngine.engineMetrics.gPenMetric27)
        for (THeadConstruct* h : seconds)
            if (h) heads.Remove(h);
    heads.Sort();
    return true;
}

}  // namespace

bool MetricControl::BuildStemHeads(TParseDispatcher& d, TMetricControl* control, int32_t mode, TStemConstruct& stem)
{
    const TStemHeadSearch& hook = StemHeadSearch();
    const TStemHeadSearch search = hook ? hook : TStemHeadSearch(SearchStemHeads);
    if (search(d, control, mode, stem) && !stem.heads.empty()) return true;
    if (!control) return false;
    // The second search may lower the width limits by the control's share, once.
    control->SetRetry();
    return search(d, control, mode, stem) && !stem.heads.empty();
}
