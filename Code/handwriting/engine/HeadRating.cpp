// A head's rating on its stem and a stem line's fit to its heads.
#include "engine/HeadRating.h"

#include "engine/BitmapRegions.h"
#include "engine/EpisodeRegions.h"
#include "engine/LinePrimitives.h"
#include "engine/MetricControl.h"
#include "engine/NoteHeads.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/SpotLines.h"

#include <cmath>

namespace HeadRating {

namespace {

const TEngineMetricTable& RatingMetrics() { return HandwritingEngine.engineMetrics; }
int32_t RatingStave() { return HandwritingEngine.metrics.staveSize; }
bool IsUnsetRect(const TSRect& r) { return r.left == kEmptyValue; }
const TContiguousDrawnRegion* Drawn(const TBitmapRegion* r) { return ToDrawnRegion(r); }
// A region that is not a drawn one counts as having the full code of 4, so the "4 - LineEnds"
// deductions in RateOnStem come to zero for it.
int32_t LineEnds(const TBitmapRegion* r) { return Drawn(r) ? Drawn(r)->LineEndCode() : 4; }
uint32_t RegionFlags(const TBitmapRegion* r) { return Drawn(r) ? Drawn(r)->GetFlags() : 0; }

bool InkAt(const TRegionMap* map, int32_t x, int32_t y) { return map && HNPPixelIsInk(map->ReadPixel(x, y)); }

// Ink of the head itself: its stroke's, its region's, or any ink that is not a finished label.
bool HeadInkAt(const THeadConstruct& head, const TRegionMap* map, int32_t x, int32_t y)
{
    if (!map) return false;
    const uint32_t pixel = map->ReadPixel(x, y);
    // A head with its own stroke accepts only that stroke's bit. Ink of a touching head or of the
    // stem must not lengthen the diagonals, so this test comes before the general ink test.
    if (head.episode) return map->IsInside(x, y) && head.episode->HasBitAt(x, y);
    if (!HNPPixelIsInk(pixel)) return false;
    // On pen input bit 31 belongs to the stroke slots: any ink of a head without its stroke is its.
    if ((head.headFlags & kHeadRegion) || HNPIsInkInput()) return true;
    return !(head.GetRegion() && uint16_t(pixel) == head.GetRegion()->GetLabel() && (pixel & 0x80000000u));
}

// Walks one diagonal both ways from (x, y); the step (dx, dy) and the probe offsets across it.
int32_t WalkDiagonal(const THeadConstruct& head, int32_t x, int32_t y, int32_t limit, int32_t dx, int32_t dy,
                     int32_t* symmetric)
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    // Without a dispatcher the map is null, HeadInkAt answers false everywhere, and both walks
    // stop at 0.
    const TRegionMap* map = d ? d->GetRegionMap() : nullptr;
    // The probes cross the diagonal at right angles.
    const int32_t px = 2, py = dx == dy ? -2 : 2;
    // One inked probe out of three keeps the walk going, so a hairline break or a slightly shifted
    // stroke does not end the diagonal early.
    auto inside = [&](int32_t cx, int32_t cy) {
        return HeadInkAt(head, map, cx - px, cy - py) || HeadInkAt(head, map, cx, cy) ||
               HeadInkAt(head, map, cx + px, cy + py);
    };
    // Both arms start on (x, y) itself, so an inked centre counts twice and the sum can reach 2 *
    // limit.
    int32_t i = 0, j = 0;
    while (i < limit && inside(x + i * dx, y + i * dy)) ++i;
    while (j < limit && inside(x - j * dx, y - j * dy)) ++j;
    // Twice the shorter arm: arms of 10 and 8 return 18 but give 16 here, so a centre lying off
    // the middle of the ink shows as a smaller value.
    if (symmetric) *symmetric = 2 * MinInt(i, j);
    return i + j;
}

// How far a stem may reach past its chord (an unbeamed one): a quarter of its length, within S and
// 125 % of S, and an eighth of S more for a chord far outside the staff.
int32_t UnbeamedAllowance(const TStemConstruct& stem, int32_t length, const THeadConstruct* far)
{
    const TEngineMetricTable& m = RatingMetrics();
    const bool farOutside = far && (stem.role == kStemHeadsAtUpperEnd ? far->staffPosition < -2 : far->staffPosition > 10);
    // The upper bound is applied first and the lower one last, so the lower bound wins if the two
    // metrics ever cross.
    const int32_t base = MaxInt(MinInt(length * m.gBeamMetric31 / 100, m.gHeadOnStemMetric3), m.gStaffMetric13);
    return (farOutside ? HandwritingEngine.metrics.eighthStave : 0) + base + ((stem.flags & 0x10000) ? RatingStave() / 2 : 0);
}

// A plain narrowing without saturation. RateOnStem caps its value at 100 before calling it.
int16_t Clip16(int32_t v) { return int16_t(v); }

}  // namespace

int16_t LogRatioPercent(double a, double b)
{
    // Written as a negated comparison so that a NaN also ends here and returns 0.
    if (!(a > 0) || !(b > 0)) return 0;
    // The absolute logarithm treats too large and too small alike: 2:1 and 1:2 both give 30, and a
    // factor of ten gives 100.
    const double v = std::fabs(std::log10(a / b)) * 100.0;
    return int16_t(v > 32767 ? 32767 : v);
}

int32_t StemX(const TStemConstruct& stem, int32_t y)
{
    // The line is preferred because it follows a slanted stem. The region's centre ignores y, and
    // a stem with neither gives 0, which callers cannot tell from a real x.
    if (TLinePrimitive* line = stem.GetLinePrimitive()) return line->XAtY(y);
    if (stem.GetRegion()) return (stem.GetRegion()->GetBounds().left + stem.GetRegion()->GetBounds().right) / 2;
    return 0;
}

int32_t MeasureDiagonals(const THeadConstruct& head, int32_t* balanced, int32_t* symmetric)
{
    // Each arm may run half of S, so a full diagonal measures about S at most, however far the ink
    // continues.
    const int32_t limit = RatingStave() / 2;
    int32_t sd = 0, su = 0;
    const int32_t e = WalkDiagonal(head, head.anchor.x, head.anchor.y, limit, 1, 1, &sd);
    const int32_t g = WalkDiagonal(head, head.anchor.x, head.anchor.y, limit, -1, 1, &su);
    // The balanced value holds the first diagonal to at most a third more than the second: 18
    // against 9 gives 12. When the first is the shorter it is taken as it is.
    if (balanced) *balanced = e <= g ? e : MinInt(e, g + g / 3);
    if (symmetric) *symmetric = MaxInt(sd, su);
    return MaxInt(e, g);
}

// Starts from 100 and multiplies penalties in. The head's flags choose the measure: heads along
// the stem are judged by closure and place beside the stem, others by diagonals or size. The
// reductions after the branches apply to both kinds. The head is changed too: its confidence and
// the stem it was rated for are overwritten, so rating it on a second stem discards the first
// result.
int16_t RateOnStem(THeadConstruct& head, TStemConstruct& stem, bool aspect, int32_t* distance)
{
    const TEngineMetricTable& m = RatingMetrics();
    const int32_t S = RatingStave();
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    // May be null. Each learned width or pixel count below is used only when it is positive,
    // otherwise a table metric or S takes its place.
    const TMetricFields* mf = d ? &MetricFieldsOf(*d) : nullptr;
    TBitmapRegion* region = head.GetRegion();
    int32_t c = 100, D = kEmptyValue;
    const bool regionHead = (head.headFlags & kHeadRegion) != 0;
    if (head.headFlags & kHeadAlongStem)
    {
        if (head.headFlags & kHeadClosureOnly)
        {
            if (head.episode && region) c -= (4 - LineEnds(region)) * 10;
            if (d && (d->GetOptions() & 0x40000) && region && (RegionFlags(region) & 0x20000)) c = c * 70 / 100;
            const int32_t I = mf && mf->closurePixelsUnstemmed > 0 ? mf->closurePixelsUnstemmed : m.gHeadMetric36;
            const int32_t K = LogRatioPercent(head.closurePixels, I);
            // K of 60 means the closure differs from the expected count about fourfold, in either
            // direction. The table metric decides whether the penalty applies, and the part above
            // 60 sets its size.
            if (K > m.gHeadMetric37) c = ScaleByComplement(c, K - 60, 50);
        }
        else
        {
            const TStaffInfo* staff = d ? d->GetStaff(stem.GetStaffId()) : nullptr;
            const bool ledgers =
                stem.spotLines && (stem.spotLines->GetLedgerCountLow() || stem.spotLines->GetLedgerCountHigh());
            const int32_t X = StemX(stem, head.anchor.y);
            int32_t e = 100;
            if (!ledgers && staff)
            {
                const int32_t top = staff->GetPositionY(X, 8) + S / 2, bottom = staff->GetPositionY(X, 0) - S / 2;
                const int32_t y = head.anchor.y;
                // The factor falls linearly to 0 one S beyond the band: with S = 20, an anchor 5
                // outside leaves 75, and 20 or more outside leaves 0.
                if (y < bottom || y > top)
                    e = S > 0 ? MaxInt(100 - (y < bottom ? bottom - y : y - top) * 100 / S, 0) : 0;
            }
            const bool side = (head.shapeFlags & kShapeSide) != 0;
            // Full marks lie 40 to 90 % of S from the stem, on the side the shape flag names. With
            // X = 100, S = 20 and the side flag set, the band is 108 to 118, and without ledgers
            // the score reaches 0 at 88 and 138.
            const int32_t lo = side ? X + 40 * S / 100 : X - 90 * S / 100;
            const int32_t hi = side ? X + 90 * S / 100 : X - 40 * S / 100;
            // The ledger lines' own extent is not known here: the band widens by half a space.
            const int32_t f = ledgers ? lo - S / 2 : lo - S, g = ledgers ? hi + S / 2 : hi + S;
            int32_t C = head.anchor.x;
            bool halve = false;
            if (!regionHead && !IsUnsetRect(head.extent))
            {
                int32_t gap;
                // White space between stem and head, beyond a tolerance of S/8, pushes the tested
                // point further out. In the example above, an anchor at 115 with its ink starting
                // at 107 has a gap of 5, is tested at 120 and scores 90 instead of 100.
                if (X < head.anchor.x)
                    gap = MaxInt(head.extent.left - X - S / 8, 0), C = head.anchor.x + gap;
                else
                    gap = MaxInt(X - S / 8 - head.extent.right, 0), C = head.anchor.x - gap;
                // On pen input a clear gap also halves the rating, but only when the two strokes'
                // x ranges do not overlap at all.
                if (HNPIsInkInput() && gap > S / 4 && head.episode && stem.GetEpisode())
                {
                    const TSRect& a = head.episode->GetBounds();
                    const TSRect& b = stem.GetEpisode()->GetBounds();
                    halve = a.left > b.right || a.right < b.left;
                }
            }
            int32_t h = 0;
            if (C <= f || C >= g)
                h = 0;
            else if (C < lo)
                h = (C - f) * 100 / (lo - f);
            else if (C <= hi)
                h = 100;
            else
                h = (g - C) * 100 / (g - hi);
            c = h * e / 100;
            if (halve) c /= 2;
            // The area is computed in 64 bits so that a large extent cannot overflow the product.
            if (d && (d->GetOptions() & 0x40000) && !IsUnsetRect(head.extent) && d->GetRegionMap() &&
                int64_t(head.extent.right - head.extent.left) * (head.extent.bottom - head.extent.top) > S / 4)
                c = ScaleDown(c, d->GetRegionMap()->InkPercentInRect(head.extent, true, false) / 2);
            const int32_t n = region ? LineEnds(region) : 4;
            if (regionHead)
                c = c * (100 - (4 - n) * 10) / 100;
            else if (n == 0 && c >= m.gHeadMetric42)
                c = 82;
            const int32_t I = mf && mf->closurePixelsStemmed > 0 ? mf->closurePixelsStemmed : m.gHeadMetric35;
            // This can lift the rating above 100 for a while; the cap near the end of the function
            // brings it back.
            if (head.closurePixels < I && (head.headFlags & kHeadLedgerShift)) c = c * 109 / 100;
            const int32_t K = LogRatioPercent(head.closurePixels, I);
            if (K > m.gHeadMetric37) c = ScaleByComplement(c, K - 60, (head.shapeFlags & kShapeIsolated) ? 100 : 50);
            if ((head.shapeFlags & kShapeRegionHead) && stem.heads.size() == 1 && Drawn(region))
            {
                const int32_t dist = Drawn(region)->DistanceToLine(stem);
                // A third of the region's width is free. With width 24, N is 7, and a distance of
                // 10 gives 3 * 100 / 7 = 42. The divisor is at least 3, so a very narrow region
                // cannot divide by zero.
                const int32_t N = 33 * region->GetBounds().GetSize().width / 100;
                if (dist > N) c = ScaleDown(c, (dist - N) * 100 / MaxInt(N, 3));
            }
        }
        if (head.headFlags & kHeadNeverReplaces) c = c * 65 / 100;
        if (aspect && region && !(RegionFlags(region) & 0x10))
        {
            const int32_t a = region->GetBounds().AspectPercent(true);
            // Stays 0 between the two table limits. For narrow regions the ramp's bounds are
            // passed in falling order, 50 then 25.
            int32_t b = 0;
            if (a > m.gHeadMetric34)
                b = RampPercentShort(int16_t(a), 200, 400);
            else if (a < m.gHeadMetric33)
                b = RampPercentShort(int16_t(a), 50, 25);
            c = ScaleByComplement(c, b, m.gHeadMetric43);
        }
    }
    else
    {
        const int32_t W = mf && mf->headWidth > 0 ? mf->headWidth : S;
        // The flags are tested in order, and the first match decides. A head without any of the
        // three keeps 100 until the shared reductions.
        if (head.headFlags & kHeadNoMeasure)
        {
        }
        else if (head.headFlags & kHeadDiagonal)
        {
            int32_t bal = 0, sym = 0;
            const int32_t x = MeasureDiagonals(head, &bal, &sym);
            // With S and W both 20, diagonals of 18 and 9 give a balanced 12; if the longer has
            // arms 10 and 8, the symmetric value is 16, and the mean of 14 rates 70.
            c = MinInt(PercentOf((bal + sym) / 2, W), 100);
            if (head.shapeFlags & kShapeIsolated) c = c * m.gHeadMetric24 / 100;
            c = ScaleByComplement(c, RampPercent(x, S, 250 * S / 100), 30);
            if ((head.shapeFlags & kShapeRegionHead) && region)
            {
                const int32_t width = region->GetBounds().GetSize().width;
                if (width > 150 * W / 100 && !(head.shapeFlags & kShapeHighPosition))
                    c = ScaleByComplement(c, RampPercent(width, 150 * W / 100, 250 * W / 100), 45);
                const int32_t R = mf && mf->learnedStemValue > 0 ? mf->learnedStemValue : S;
                // Half a head width is added because the anchor is the head's middle. With W and R
                // both 20 the ramp's bounds are 25 and 40, which are 15 and 30 from the stem.
                c = ScaleByComplement(
                    c, RampPercent(AbsInt(StemX(stem, head.anchor.y) - head.anchor.x) + W / 2, 125 * R / 100, 2 * R), 50);
                if (!(stem.flags & 1) && (head.shapeFlags & kShapeHalveDiagonal)) c /= 2;
            }
        }
        else if (head.headFlags & kHeadSize)
        {
            c = head.size <= 0 ? 0 : head.size > S ? 100 : int32_t(head.size * 100 / MaxInt(S, 1));
            if (head.shapeFlags & kShapeIsolated) c = c * 60 / 100;
            const TStaffInfo* staff = d ? d->GetStaff(stem.GetStaffId()) : nullptr;
            if (staff && head.staffPosition >= -1 && head.staffPosition <= 9)
            {
                const int32_t Y0 = staff->GetPositionY(head.anchor.x, head.staffPosition);
                int32_t M = S;
                if (head.headFlags & kHeadLedger)
                {
                    const int32_t toward = head.staffPosition < 5 ? head.staffPosition + 2 : head.staffPosition - 2;
                    // A ledger head is measured against the local distance to the position two
                    // steps nearer the middle of the staff, not against the nominal S.
                    M = AbsInt(Y0 - staff->GetPositionY(head.anchor.x, toward));
                }
                const int32_t v = PercentOf(AbsInt(head.anchor.y - Y0), M);
                int32_t q = 0;
                if (head.GetLinePrimitive())
                    q = ExcessPercent(head.GetLinePrimitive()->GetHeight(), S / 2, S, S);
                // An offset of 10 with M = 20 gives v = 50; with q = 0, 18 is passed on.
                c = ScaleDown(c, v + q - 32);
            }
        }
        if (NoteHeads::GetEndHead(stem) == &head && c < 15) c /= 2;
    }
    if (!(mf && mf->suspectOffSide) && (head.shapeFlags & kShapeIsolated)) c = c * 70 / 100;
    if (distance) *distance = D;
    if (head.shapeFlags & kShapeHalved) c /= 2;
    // Comes after all the reductions, so an accidental guarantees at least 75: 40 becomes 75, 60
    // becomes 85 and 90 becomes 100.
    if (head.accidental) c = MinInt(MaxInt(c + 25, 75), 100);
    c = MinInt(c, 100);
    head.ratedFor = &stem;
    head.SetConfidence(Clip16(c));
    return Clip16(c);
}

// Subtracts the worse overhang and a free-length penalty from 100, then scales by how far the line
// runs past its outermost head. The early return leaves farHeadY and isShort unwritten, so callers
// must set them beforehand.
int16_t RateStemFit(const TpHeadConstructVector& V, TStemConstruct& T, int32_t* farHeadY, bool* isShort)
{
    const TEngineMetricTable& m = RatingMetrics();
    const int32_t S = RatingStave();
    TLinePrimitive* L = T.GetLinePrimitive();
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    // Nothing to judge: no line or no head fits no better than the floor.
    if (!L || V.empty() || !d) return 3;
    const TMetricFields& mf = MetricFieldsOf(*d);
    const int32_t a0 = MinInt(L->GetStart().y, L->GetEnd().y), b0 = MaxInt(L->GetStart().y, L->GetEnd().y);
    const int32_t G = d->GetInkGap() == kEmptyValue ? 0 : d->GetInkGap();
    const bool up = T.role == kStemHeadsAtUpperEnd;
    // The line's ink extent: the first rows beyond its ends without ink within S/8 of its x.
    const TRegionMap* map = d->GetRegionMap();
    auto inkRow = [&](int32_t y) {
        const int32_t x = L->XAtY(y);
        for (int32_t dx = -S / 8; dx <= S / 8; ++dx)
            if (InkAt(map, x + dx, y)) return true;
        return false;
    };
    // Both start one row outside the line and stop on the first blank row, at most about S/2 out.
    // A line with no overhang therefore still counts one row at each end.
    int32_t lo = a0 - 1, hi = b0 + 1;
    while (lo >= MaxInt(a0 - S / 2, 0) && inkRow(lo)) --lo;
    while (hi <= b0 + S / 2 && inkRow(hi)) ++hi;
    int32_t a = a0, b = b0;
    // Heads found by the run search may lie past the line's end. The judged range is stretched to
    // their anchor, so the ink leading up to them is not charged as overhang.
    if (V.GetFlags() & kHeadRunSearch)
    {
        if (up)
        {
            if (THeadConstruct* h = V.HighestWithFlags(kHeadRunSearch)) b = MaxInt(b, h->anchor.y);
        }
        else if (THeadConstruct* h = V.LowestWithFlags(kHeadRunSearch))
            a = MinInt(a, h->anchor.y);
    }
    const int32_t span = MaxInt(b - a, 1);
    const int32_t g = PercentOf(a - lo, span), h = PercentOf(hi - b, span);
    // F is the head furthest towards the stem's head end, near the one closest to its free end.
    // For a single head they are the same.
    THeadConstruct* F = up ? V.HighestWithFlags(kAnyHeadFlags) : V.LowestWithFlags(kAnyHeadFlags);
    THeadConstruct* near = up ? V.LowestWithFlags(kAnyHeadFlags) : V.HighestWithFlags(kAnyHeadFlags);
    const int32_t mlen = up ? near->anchor.y - G - a0 : b0 - G - near->anchor.y;
    int32_t Y, t;
    // Without a region the rectangle is made from the line's own ends, so the trimming below
    // changes nothing.
    const TSRect& tr = T.GetRegion() ? T.GetRegion()->GetBounds() : TSRect{a0, a0, b0, b0};
    if (up)
        Y = MinInt(b0, tr.bottom), t = Y - F->anchor.y;
    else
        Y = MaxInt(a0, tr.top), t = F->anchor.y - Y;
    int32_t u = 0;
    const TStaffInfo* staff = d->GetStaff(T.GetStaffId());
    if (V.Fields().keptPosition != kNoPosition && staff)
    {
        const int32_t ky = staff->GetPositionY(StemX(T, Y), V.Fields().keptPosition);
        if (ky != kPositionBelow && ky != kPositionAbove) u = up ? Y - ky : ky - Y;
    }
    // Must be judged before t is adjusted below. A negative t means the line stops short of the
    // far head, here by more than S/4.
    if (isShort) *isShort = t < -S / 4 && (F->headFlags & kHeadRunSearch) && (F->headFlags & kHeadDiagonal);
    const int32_t e = (T.flags & 1) ? m.gBeamMetric32 : m.gHeadMetric23;
    // Too short costs half the missing share, too long the whole excess: 30 where 40 is wanted
    // gives 25 / 2 = 12.
    int32_t v = 0;
    if (mlen < e)
        v = PercentOf(e - mlen, e) / 2;
    else if (mlen > m.gParseMetric1)
        v = PercentOf(mlen - m.gParseMetric1, m.gParseMetric1);
    int32_t r = int16_t(100 - MaxInt(g, h) - v);
    if (r < 0)
        r = 0;
    else if (!((T.flags & 0x80) ? (T.flags & 0x800) : (T.flags & 0x400)))  // not length-exempt
    {
        const int32_t A = UnbeamedAllowance(T, b0 - a0, F);
        const int32_t C = (V.GetFlags() & kHeadAlongStem) ? mf.openHeadWidth : mf.headWidth;
        const bool odd = (F->staffPosition & 1) && F->staffPosition != (up ? 9 : -1);
        const int32_t P = odd && !(F->shapeFlags & (kShapeHighPosition | kShapeRegionHead)) ? 60 : 50;
        const int32_t E = MaxInt((C + 1) / 2, P * S / 100);
        // With E = 12, a reach of 10 becomes 5. A reach of 20 becomes 14 if the vector has heads
        // along the stem, and otherwise stays 20.
        if (E >= t)
            t = t / 2;
        else if (V.GetFlags() & kHeadAlongStem)
            t = t + E / 2 - E;
        if (u != 0 && u < t) t = (u + t) / 2;
        // With A = 24 and S = 20 the ramp runs from 10 to 25, so a reach near the full allowance
        // takes r down towards the floor of 3.
        r = (100 - RampPercent(t, (A + 1) / 2 - S / 8, A + 1)) * r / 100;
    }
    if (farHeadY) *farHeadY = F->anchor.y;
    return int16_t(MaxInt(r, 3));
}

}  // namespace HeadRating
