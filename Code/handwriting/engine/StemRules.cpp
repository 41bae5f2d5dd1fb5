// What the stages ask of a stem: how far it may reach past its chord, the staff position of a y
// along it (ledger lines included), where it meets its beams, how much it is believed and how it
// scores against a rival construct.
#include "engine/ArticulatedLines.h"
#include "engine/BeamPass.h"
#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/HeadRating.h"
#include "engine/HeadsOnStems.h"
#include "engine/LinePrimitives.h"
#include "engine/MetricControl.h"
#include "engine/NoteHeads.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/SpotLines.h"
#include "engine/StaffInfo.h"
#include "engine/StemVectors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The lower bound is tested first, so it wins if the bounds are ever crossed.
int32_t ClampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// PositionOfPoint tests for the on-line and above-line values and takes what remains as below.
enum : uint16_t { kSideBelowLine = 16, kSideAboveLine = 32, kSideOnLine = 256 };

// Where a point lies against a horizontal line at its x: within a quarter stave size counts as on
// it, the band in which the slots place a position on that line.
uint16_t SideOfLedger(const TLinePrimitive& line, const TSPoint& p)
{
    // Larger y means higher here. A point exactly a quarter stave away still counts as on the
    // line.
    const int32_t y = line.StaffYAtX(p.x), tolerance = HandwritingEngine.metrics.quarterStave;
    if (p.y > y + tolerance) return kSideAboveLine;
    if (p.y < y - tolerance) return kSideBelowLine;
    return kSideOnLine;
}

const TStaffInfo* StemStaff(const TStemConstruct& stem)
{
    // The staff the ledger search worked with comes first, so positions agree with its lines. The
    // lookup by id is the fallback and can give null, which callers must handle.
    if (stem.spotLines && stem.spotLines->GetStaff()) return stem.spotLines->GetStaff();
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    return d ? d->GetStaff(stem.GetStaffId()) : nullptr;
}

}  // namespace

// Beamed stems take their allowance from the length alone. For the others the position of the
// chord counts too.
int32_t TStemConstruct::LengthAllowance(int32_t length, bool beamed) const
{
    const TParseMetrics& m = HandwritingEngine.metrics;
    const TEngineMetricTable& g = HandwritingEngine.engineMetrics;
    // Here the half stave is added before the clamp, so the bounds hold for the sum. In the
    // unbeamed case below, the extras are added after the clamp and can lift the result past its
    // upper bound.
    if (beamed)
        return ClampTo(length * g.gStaffMetric8 / 100 + ((flags & 0x1c000) ? m.halfStave : 0), g.gStaffMetric9,
                       g.gHeadOnStemMetric1);
    // The far head: the highest of a stem with its heads at the upper end, else the lowest.
    const THeadConstruct* far = nullptr;
    for (const THeadConstruct* h : heads)
    {
        // Heads with none of the low twelve flag bits set have no say in where the chord lies.
        if (!(h->headFlags & 0xfff)) continue;
        const bool further = !far || (role == kStemHeadsAtUpperEnd ? h->GetAnchor().y > far->GetAnchor().y
                                                                   : h->GetAnchor().y < far->GetAnchor().y);
        if (further) far = h;
    }
    // Position 4 stands in when no head qualifies. It lies inside the staff, so it brings no extra
    // allowance.
    const int16_t p = far ? far->GetStaffPosition() : 4;
    // For heads at the upper end the far head is the highest one, so a position below -2 puts each
    // counted head beneath the staff. Above 10 is the mirrored case.
    const bool farOutside = role == kStemHeadsAtUpperEnd ? p < -2 : p > 10;
    return (farOutside ? m.eighthStave : 0) + ClampTo(length * g.gBeamMetric31 / 100, g.gStaffMetric13, g.gHeadOnStemMetric3) +
           ((flags & 0x10000) ? m.halfStave : 0);
}

int16_t TStemConstruct::PositionOfY(int32_t y, bool respot, int32_t* nominalY) const
{
    // Without a staff no position can be worked out, and kPositionBelowRange is the result callers
    // have to check for.
    const TStaffInfo* staff = StemStaff(*this);
    if (!staff) return kPositionBelowRange;
    if (spotLines)
    {
        // The search is repeated if the caller asks and no ledger lines are known yet. It has to
        // run before the next test, which depends on what it finds.
        if (respot && !spotLines->HasLedgerLines(false)) spotLines->Respot(1);
        // Ledger lines take over beyond the staff's edge on a side that has them. Elsewhere the
        // staff's own clamped position is used.
        if ((y > staff->GetMaxY() && spotLines->HasHighLedgers()) || (y < staff->GetMinY() && spotLines->HasLowLedgers()))
            return spotLines->PositionAtY(y, nominalY, false);
    }
    return staff->PositionAtYClamped(x, y, 3, nominalY);
}

int16_t TStemConstruct::PositionOfPoint(const TSPoint& p, bool respot, bool noAdjust, int32_t* nominalY) const
{
    const int16_t d = PositionOfY(p.y, respot, nominalY);
    // Odd positions are spaces and need no correction. Even ones from 0 to 8 are the staff's own
    // lines. What goes on from here is an even position of -2 and below or 10 and above, where a
    // ledger line would be.
    if ((d & 1) || noAdjust || (d > -2 && d < 10)) return d;
    const int32_t s = HandwritingEngine.metrics.staveSize;
    const TLinePrimitive* line = spotLines ? spotLines->GetLedgerLine(d) : nullptr;
    // Without a line of its own the position is the space on the staff's side of it (below the
    // staff the mirror of above it). A head stands on the ledger line found there, however short:
    // a printed ledger under one head is under two stave sizes long, and taking the space beside it
    // would give every such head the wrong pitch. Beside a long line a point clear of it takes the
    // space on its side.
    if (!line) return d >= 10 ? int16_t(d - 1) : int16_t(d + 1);
    // A line shorter than two stave sizes settles the position without asking on which side the
    // point lies.
    if (line->GetWidth() < 2 * s) return d;
    const uint16_t side = SideOfLedger(*line, p);
    // For position 10 on a long line, a point more than a quarter stave above it gives 11, one as
    // far below gives 9, and anything between stays 10.
    return side == kSideOnLine ? d : side == kSideAboveLine ? int16_t(d + 1) : int16_t(d - 1);
}

int16_t TStemConstruct::TopLedgerPosition() const
{
    // The top staff line is position 8 and each ledger adds two, so two high ledgers give 12.
    // Without spotLines the result is 8.
    return int16_t(2 * (spotLines ? spotLines->GetLedgerCountHigh() : 0) + 8);
}

int16_t TStemConstruct::BottomLedgerPosition() const
{
    // The mirror of the top: two low ledgers give -4, none gives 0.
    return int16_t(-2 * (spotLines ? spotLines->GetLedgerCountLow() : 0));
}

// Finds the beam that counts at the stem's x and places the attach point a little inside it,
// towards the heads. The result is stored in beamAttachY as well as returned, and CountBeams hands
// it on as its default y.
int32_t TStemConstruct::ComputeBeamAttachY(const std::vector<TLinePrimitive*>& beams)
{
    // Cleared first, so that each early return leaves no value from an earlier call behind.
    beamAttachY = kEmptyValue;
    const TLinePrimitive* line = GetLinePrimitive();
    if (!line) return kEmptyValue;
    const int32_t s = HandwritingEngine.metrics.staveSize;
    const int32_t stemX = x != kEmptyValue ? x : line->GetMidX();
    // The beams over the stem's x: the lowest for heads at the upper end, else the uppermost.
    const bool headsUp = role == kStemHeadsAtUpperEnd;
    int32_t c = kEmptyValue;
    for (const TLinePrimitive* b : beams)
    {
        // Beams that don't span the stem's x are passed over. If none does, the result stays
        // empty.
        if (!b || stemX < b->GetStart().x || stemX > b->GetEnd().x) continue;
        const int32_t y = b->StaffYAtX(stemX);
        if (c == kEmptyValue || (headsUp ? y < c : y > c)) c = y;
    }
    if (c == kEmptyValue) return kEmptyValue;
    const int32_t startY = line->GetStart().y, endY = line->GetEnd().y, anchorY = line->GetAnchorPoint()->y;
    // The distance from the beam to the line's end on the head side, which decides how much room
    // there is for the inset.
    const int32_t span = headsUp ? endY - c : c - startY;
    int32_t f = s;
    // A short stem gets a smaller inset: with a stave size of 20 and a span of 16 it is (20 + 8) /
    // 2 = 14 instead of 20.
    if (span < s + HandwritingEngine.engineMetrics.gStemMetric23) f = MinInt((s + span / 2) / 2, s);
    int32_t a;
    if (headsUp)
    {
        a = c + f;
        // If the anchor is still more than a stave size beyond the inset point, the point moves
        // another 40 percent of a stave size towards it.
        if (c + f + s < anchorY) a += s * 40 / 100;
        // The point stays at least the inset away from the line's free end. The limit to the head
        // end comes after this, so it wins on a line too short for both.
        if (a - startY < f) a = startY + f;
        a = MinInt(a, endY);
    }
    else
    {
        // The same steps mirrored for heads at the lower end, with the limits exchanged.
        a = c - f;
        if (anchorY < c - f - s) a -= s * 40 / 100;
        if (endY - a < f) a = endY - f;
        a = MaxInt(a, startY);
    }
    return beamAttachY = a;
}

int16_t TStemConstruct::MeanHeadRating() const
{
    // No heads rate 0, which also guards the division.
    if (heads.empty()) return 0;
    int32_t sum = 0;
    for (const THeadConstruct* h : heads) sum += h->GetConfidence();
    return int16_t(sum / int32_t(heads.size()));
}

// Joins the line's rating with the heads' mean and stores the result as the stem's confidence.
int16_t TStemConstruct::ComputeConfidenceFrom(int16_t lineRating)
{
    const int16_t v = MeanHeadRating();
    int16_t c = v;
    if (!(flags & kStemHeadMeanOnly))
    {
        // Two ratings above 10 are averaged, so 60 and 80 give 70. If either is 10 or less the
        // weaker one stands, so a line at 8 can't be rescued by heads at 80.
        const int16_t m = MinShort(lineRating, v);
        c = m > 10 ? int16_t((lineRating + v) / 2) : m;
    }
    SetConfidence(c);
    return c;
}

namespace {

// Labelled pixels of the map inside a rectangle (cut to the map).
int32_t CountLabelledPixels(const TSRect& q)
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const TRegionMap* map = d ? d->GetRegionMap() : nullptr;
    // Without a map nothing is counted, so LineScore takes nothing off for ink beside the stem.
    if (!map) return 0;
    int32_t n = 0;
    for (int32_t y = q.top; y < q.bottom; ++y)
        for (int32_t x = q.left; x < q.right; ++x) n += uint16_t(map->ReadPixel(x, y)) != kNoLabel;
    return n;
}

}  // namespace

int16_t TStemConstruct::CrossingPenalty() const
{
    const TLinePrimitive* line = GetLinePrimitive();
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    // Without a line or a dispatcher there is nothing to look at, and the penalty is zero.
    if (!line || !d) return 0;
    const int32_t s = HandwritingEngine.metrics.staveSize, half = HandwritingEngine.metrics.halfStave;
    // A box a stave size deep from the head end outward, half a stave size either side of its x.
    const bool headsUp = role == kStemHeadsAtUpperEnd;
    // The line's ends by y: a traced pen line's own start may be its lower end.
    const TSPoint end = headsUp ? *line->GetStartPoint() : *line->GetEndPoint();
    // For heads at the upper end this is the box at the line's start, the opposite end from the
    // one HeadSearchBase uses. The added ones make the far edges inclusive.
    const TSRect box{end.x - half, headsUp ? end.y - s : end.y, end.x + half + 1, headsUp ? end.y + 1 : end.y + s + 1};
    const int32_t longer = s * 160 / 100;
    int32_t nearest = kEmptyValue;
    for (TPrimitive* p : d->ListedPrimitives())
    {
        auto* h = ToLine(p);
        // Only horizontal lines longer than 1.6 stave sizes count, and the stem's own line is
        // skipped.
        if (!h || h == line || !h->IsHorizontal() || h->GetLength() <= longer) continue;
        const TSRect& b = *h->GetBounds();
        if (b.right < box.left || b.left >= box.right || b.bottom < box.top || b.top >= box.bottom) continue;
        const int32_t y = h->StaffYAtX(end.x);
        if (y == kEmptyValue) continue;
        // MinInt lets the first real distance replace the empty value, so that value has to be
        // larger than any distance met here.
        nearest = MinInt(nearest, std::abs(y - end.y));
    }
    // The nearer the line, the higher the penalty: with a stave size of 20 the limit is 32, and a
    // distance of 8 gives 100 - 25 = 75.
    return nearest == kEmptyValue ? int16_t(0) : int16_t(100 - PercentOf(nearest, longer));
}

namespace {

// How the stem's line fits its heads.
int16_t RateHeadFit(TStemConstruct& stem, const TpHeadConstructVector& vector, int32_t& headY, bool& isShort)
{
    TLinePrimitive* line = stem.GetLinePrimitive();
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    // Input that isn't ink, or a stem without its line or a dispatcher, is rated on the line as it
    // stands.
    if (!line || !d || !HNPIsInkInput()) return HeadRating::RateStemFit(vector, stem, &headY, &isShort);
    // Pen input: a line traced on past the stem's own stroke (down the side of the other voice's
    // head, touching this one) ends, for its heads' fit, where the stroke does; measured at the
    // traced line's end, every head of a stem drawn from the upper of two touching heads sits a
    // head and more short of it.
    const bool headsUp = stem.role == kStemHeadsAtUpperEnd;
    const TSPoint p = *line->GetStartPoint(), q = *line->GetEndPoint();
    // The ends are sorted by y because a pen stroke may run either way.
    const TSPoint low = p.y <= q.y ? p : q, high = p.y <= q.y ? q : p;
    const int32_t ownEnd = HeadsOnStems::OwnStrokeHeadEndY(*d, stem);
    // If the stroke ends where the line ends there is nothing to cut off, and the copy below isn't
    // needed.
    if (ownEnd == (headsUp ? high.y : low.y)) return HeadRating::RateStemFit(vector, stem, &headY, &isShort);
    TLinePrimitive own(*line);
    // The cut keeps the line's own x at that height. Where the line has no x there, the x of its
    // head end is used.
    const TSPoint cut{line->XAtY(ownEnd) == kEmptyValue ? (headsUp ? high.x : low.x) : line->XAtY(ownEnd), ownEnd};
    own.SetEnds(headsUp ? low : cut, headsUp ? cut : high, nullptr);
    TPrimitive*& first = stem.GetPrimitives().front();
    TPrimitive* traced = first;
    // RateStemFit reads the line through the stem, so the shortened copy takes the front place for
    // the length of that call.
    first = &own;
    const int16_t v = HeadRating::RateStemFit(vector, stem, &headY, &isShort);
    // The traced line must be put back before returning, because the copy lives on this function's
    // stack. An early return between the two assignments would leave the stem pointing at a dead
    // object.
    first = traced;
    return v;
}

}  // namespace

// Rates an unbeamed stem by its own line. It starts from the fit to the heads, then takes off for
// stray ink, gaps, tails or neighbouring lines, shortness, lean and crossing lines. The steps
// multiply as well as subtract, so their order affects the result.
int16_t TStemConstruct::LineScore(int32_t mode)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    TLinePrimitive* line = GetLinePrimitive();
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    // The same 3 that serves as floor further down is the answer when a part needed for rating is
    // absent.
    if (!line || !m_region || !d || heads.empty()) return 3;
    const int32_t s = HandwritingEngine.metrics.staveSize, quarter = HandwritingEngine.metrics.quarterStave;
    // The line's ends by y (a traced pen line's own start may be its lower end).
    const TSPoint S = *line->GetStartPoint(), E = *line->GetEndPoint();
    const int32_t length = MaxInt(line->GetLength(), 1);
    // Overhang and neighbouring lines are measured against the expected length if one is set, else
    // against the line's own length.
    const int32_t X = expectedLength != kEmptyValue && expectedLength > 0 ? expectedLength : length;
    const TSRect& R = m_region->GetBounds();
    const bool headsUp = role == kStemHeadsAtUpperEnd;
    // How the line fits its heads.
    TpHeadConstructVector vector(*this);
    int32_t headY = kEmptyValue;
    bool isShort = false;
    const int16_t v = RateHeadFit(*this, vector, headY, isShort);
    // RateStemFit may leave the head's y empty. The line's end on the head side then takes its
    // place.
    if (headY == kEmptyValue) headY = headsUp ? E.y : S.y;
    // Ink of the region beyond both ends of the line.
    int32_t a = PercentOf(S.y - R.top, X), c = PercentOf(R.bottom - 1 - E.y, X);
    // After the swap a holds the smaller overhang and c the larger.
    if (a > c) std::swap(a, c);
    int32_t score = v;
    // The larger overhang opens the test at 81 percent, but the smaller one sets the cost, so ink
    // sticking out at one end alone weighs less than ink at both.
    if (c >= 81) score = v * (100 - RampPercentShort(int16_t(a), 20, 100) / 2) / 100;
    if (isShort) score -= 10;
    // Gaps along the line, which count for less when the chord reaches little of its length.
    int32_t k = PercentOfCapped(m_region->TraceSegment(S, E), m.gBarlineMetric8, 100) - 10;
    // The distance from the line's free end to the head. If it is 74 percent of the length or
    // less, the gap value is divided by four: 40 becomes 10.
    const int32_t reach = headsUp ? headY - S.y : E.y - headY;
    if (int16_t(reach * 100 / length) <= 74) k /= 4;
    // Heads with flag 0x200 lower the weight passed for the gaps from 50 to 25.
    if (k > 0) score = ScaleByComplement(score, k, (CollectedHeadFlags() & 0x200) ? 25 : 50);
    // Ink attached to the line's sides.
    int32_t widest = 0;
    // The dispatcher's stroke thickness while it is unset is the pen metrics' learned one.
    const int32_t stroke = d->GetVerticalStrokeThickness();
    // At least 1, so that the width passed to the ink measurement isn't zero.
    const int32_t thickness = MaxInt(stroke == kEmptyValue ? MetricFieldsOf(*d).verticalThickness : stroke, 1);
    const int16_t o = line->MeasureAttachedInk(s, 2 * thickness, &widest, 1);
    // 0x7fff is read as no measurement and takes nothing off. Otherwise the score is held at 3 or
    // more.
    if (o != 0x7fff)
        score = MaxInt(score - (RampPercentShort(o, 60, 0) + RampPercent(widest, length / 3, 0)) / 4, 3);
    if (tailCount != 0)
    {
        // Tails far longer than the expected tail cost their excess.
        int32_t n = 0;
        for (const TTailConstruct* t : tails)
        {
            // Only the first tailCount entries count, since the list may hold more tails than the
            // stem claims.
            if (n++ >= tailCount) break;
            const TLinePrimitive* tl = t->GetLinePrimitive();
            if (!tl || tailLength <= 0) continue;
            // With an expected length of 20, a tail of 30 is 10 over, which is 25 percent of 40,
            // so the score drops to 75 percent. The cost of one tail stops at 70 percent.
            const int32_t excess = MinInt(PercentOf(MaxInt(0, tl->GetLength() - tailLength), 2 * tailLength), 70);
            score = (100 - excess) * score / 100;
        }
        if (flags & 0x1000000) score = score * 88 / 100;
        // Bit 0 of mode turns this deduction off. When both flags apply, a score of 100 goes to 88
        // and then 77.
        if ((flags & 0x200000) && !(mode & 1)) score = score * 88 / 100;
    }
    else
    {
        // Ink beside the head end where a tail-less stem leaves paper.
        const TSRect q = headsUp ? TSRect{x + quarter, S.y, x + s, S.y + s} : TSRect{x - s, E.y - s, x - quarter, E.y};
        const int32_t n = CountLabelledPixels(q);
        // Up to 4 percent ink is let pass. With s 20 and a quarter of 5 the box has 300 pixels, so
        // 12 are free and 30 cost ten percent. Testing s against the quarter keeps the divisor
        // above zero.
        if (n * 100 > 4 * q.Width() * q.Height() && s > quarter)
            score = (100 - n * 100 / (s * (s - quarter))) * score / 100;
        // Other tall lines of the region about this one.
        const TSPoint anchor = *line->GetAnchorPoint();
        const int32_t r = length * 75 / 100;
        const TSRect square{anchor.x - r, anchor.y - r, anchor.x + r, anchor.y + r};
        auto* drawn = ToDrawnRegion(m_region);
        for (TPrimitive* p : drawn ? drawn->GetLinePrimitives() : std::vector<TPrimitive*>{})
        {
            auto* l = ToLine(p);
            // The stem's own line and lines with state bit 0x40 don't count as neighbours.
            if (!l || l == line || (l->GetStateFlags() & 0x40)) continue;
            const TSRect& b = *l->GetBounds();
            // A neighbour has to lie wholly inside the square, which reaches 75 percent of the
            // line's length each way from its anchor.
            if (b.left < square.left || b.right > square.right || b.top < square.top || b.bottom > square.bottom) continue;
            // Each line at least 65 percent as tall as the expected length takes off a fifth of
            // what is left: two of them turn 100 into 64.
            if (l->GetHeight() * 100 >= 65 * X) score = score * 80 / 100;
        }
    }
    // Short lines and lines leaning from the upright.
    const int32_t w = RampPercent(length, m.gStemMetric9 * 150 / 100, m.gStemMetric9) / 5;
    // The lean is weighted by w, so a line long enough to have w at zero pays nothing for leaning.
    // With w at 10, a lean of exactly gStaffMetric12 costs 10 more.
    const int32_t t = m.gStaffMetric12 > 0 ? int32_t(std::fabs(line->GetAngle() - m.gBeamMetric25) / m.gStaffMetric12 * w) : 0;
    score = MaxInt(3, score - (w + t));
    const int16_t p = CrossingPenalty();
    // Crossing lines take off up to 60 percent. A penalty of 75 leaves 55 percent, so 80 becomes
    // 44. This follows the floor of 3, so the final value can be lower than that.
    return int16_t((100 - p * 60 / 100) * score / 100);
}

// Side 1 asks for a head to the left, and any other value for one to the right. A head whose
// anchor is exactly on the line counts for neither.
bool TStemConstruct::HasHeadOnSide(int side) const
{
    const TLinePrimitive* line = GetLinePrimitive();
    return std::any_of(heads.begin(), heads.end(), [&](const THeadConstruct* h) {
        // Measured at the head's own height, so a leaning line is compared where the head is. The
        // stem's x steps in where the line has none.
        const int32_t lx = line ? line->XAtY(h->GetAnchor().y) : x;
        const int32_t at = lx == kEmptyValue ? x : lx;
        return side == 1 ? h->GetAnchor().x < at : h->GetAnchor().x > at;
    });
}

// Reports two things: flag 0x40 tells that the left side is crowded, and the return value tells
// whether the right side is free. Callers interested in the left must read the flag after the
// call.
bool TStemConstruct::IsIsolated(bool checkRight)
{
    // Stems with heads elsewhere count as isolated, and their flag 0x40 isn't touched.
    if (role != kStemHeadsAtUpperEnd) return true;
    // Cleared before the measurements so that a result from an earlier call doesn't survive, not
    // even when the next test returns early.
    flags &= ~0x40u;
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const TLinePrimitive* line = GetLinePrimitive();
    auto* region = ToDrawnRegion(m_region);
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!line || !region || !d) return true;
    const int32_t reach = MetricFieldsOf(*d).headSearchExtent;
    // A head on this side pushes the probe out to at least the head search extent, so that it
    // doesn't run through the stem's own head.
    const int32_t dL = HasHeadOnSide(1) ? MaxInt(m.gStemMetric11, reach) : m.gStemMetric10;
    const int32_t dR = HasHeadOnSide(2) ? MaxInt(m.gStemMetric13, reach) : m.gStemMetric12;
    const int16_t ledgers = spotLines ? MaxShort(spotLines->GetLedgerCountLow(), spotLines->GetLedgerCountHigh()) : int16_t(0);
    // Each ledger line lowers the share of free paper demanded, since ledgers put the region's own
    // ink beside the stem.
    const int32_t T = m.gStemMetric15 - ledgers * m.gStemMetric17;
    const TSPoint S = *line->GetStartPoint(), E = *line->GetEndPoint(), mid{(S.x + E.x) / 2, (S.y + E.y) / 2};
    // The share of the segment beside a half of the line, `dx` to its side, that is not the region's ink.
    const auto foreign = [&](const TSPoint& from, const TSPoint& to, int32_t dx) {
        return region->ForeignPercentOnSegment({from.x + dx, from.y}, {to.x + dx, to.y}, 0);
    };
    const int16_t fL = foreign(mid, E, -dL), fLow = foreign(S, mid, -m.gStemMetric14);
    // The half next to the heads and the other half are probed at different distances, each with
    // its own threshold. Either one failing sets the flag.
    if (fL < T || fLow < m.gStemMetric16) flags |= 0x40;
    if (!checkRight) return true;
    const int32_t eighth = HandwritingEngine.metrics.eighthStave;
    int16_t fR = foreign(mid, E, dR);
    // A second probe an eighth stave nearer gets a chance before the side is given up. The better
    // of the two counts.
    if (fR < T) fR = MaxShort(fR, foreign(mid, E, dR - eighth));
    if (fR < T)
    {
        // A page's staff lines cross the segment as the region's own ink: their rows do not count.
        const uint8_t* band = d->GetBandRowMap(mid.x + dR);
        const TRegionMap* map = region->GetMap();
        const auto offStaff = [&](int32_t dx) {
            int32_t counted = 0, other = 0;
            const int32_t y0 = MinInt(mid.y, E.y), y1 = MaxInt(mid.y, E.y);
            for (int32_t y = y0; y < y1; ++y)
            {
                // Rows marked in the band map are left out of both counts, so they can't lower the
                // share.
                if (band && y >= 0 && y < d->GetBitmapHeight() && band[y] != 0) continue;
                // This probe follows the line's x from row to row, unlike the straight segment
                // used before.
                const int32_t lx = line->XAtY(y);
                const int32_t px = (lx == kEmptyValue ? mid.x : lx) + dx;
                ++counted;
                other += uint16_t(map ? map->ReadPixel(px, y) : kNoLabel) != region->GetLabel();
            }
            // If each row was left out there is nothing against the side, and it counts as fully
            // free.
            return counted ? PercentOf(other, counted) : int16_t(100);
        };
        fR = MaxShort(offStaff(dR), offStaff(dR - eighth));
    }
    return fR >= T;
}

int16_t TStemConstruct::ComputeConfidence(int32_t mode)
{
    // The zero isn't used: for such stems ComputeConfidenceFrom takes the heads' mean alone.
    if (flags & kStemHeadMeanOnly) return ComputeConfidenceFrom(0);
    // Beamed stems are rated by the beam pass, so mode matters for unbeamed ones only.
    return ComputeConfidenceFrom(IsBeamed() ? BeamPass::RateBeamedStem(*this) : LineScore(mode));
}

// Against a key signature: several accidentals share this stem's belief; one flat in the way of a
// stem whose heads sit at its upper end weighs by how far above the stem's start the head lies.
int16_t TStemConstruct::RateAgainstKeySignature(const TKeySignatureConstruct& key)
{
    const int32_t k = int32_t(key.members.size());
    // With several members the stem keeps its share: a confidence of 60 against three gives 20 -
    // 60 = -40. No members at all give 0, which also avoids dividing by zero.
    if (k != 1)
    {
        const int32_t c = GetConfidence();
        return k == 0 ? int16_t(0) : int16_t(c / k - c);
    }
    const TLinePrimitive* line = GetLinePrimitive();
    if (key.accidentalType != 3 || !(CollectedHeadFlags() & 0x1) || !line) return 0;
    // With heads elsewhere, only the place of the line matters: starting more than half a stave
    // right of its region's left edge costs nothing, otherwise it costs 20.
    if (role != kStemHeadsAtUpperEnd)
        return m_region && line->GetStart().x > m_region->GetBounds().left + HandwritingEngine.metrics.halfStave ? int16_t(0)
                                                                                                           : int16_t(-20);
    const THeadConstruct* highest = nullptr;
    for (const THeadConstruct* h : heads)
        if ((h->headFlags & 0x1) && (!highest || h->GetAnchor().y > highest->GetAnchor().y)) highest = h;
    if (!highest) return 0;
    const int32_t y = highest->GetAnchor().y, below = y - line->GetStart().y;
    // A head level with the stem's start leaves nothing to weigh by.
    if (below == 0) return 0;
    // With the line from 50 to 100 and the head at 90 this is -(10 * 14 / 40) = -3.5, cut to -3. A
    // head further from the upper end costs more.
    return int16_t(-(line->GetEnd().y - y) * 14.0 / below);
}

int16_t TStemConstruct::PercentHalvedHeads() const
{
    if (heads.empty()) return 0;
    const auto halved = std::count_if(heads.begin(), heads.end(), [](const THeadConstruct* h) { return h->shapeFlags & 0x10000; });
    // The share of heads with shape flag 0x10000. The ratings against bar lines and rests each
    // turn it into a deduction of up to 15.
    return PercentOf(int32_t(halved), int32_t(heads.size()));
}

// Against a bar line: a short one (under 13 spaces) yields to a stem with tails or a found head;
// a long one weighs the heads marked as lying on bar-line ink and the staves it spans.
int16_t TStemConstruct::RateAgainstBarline(const TBarlineConstruct& barline) const
{
    const TLinePrimitive* line = barline.GetLinePrimitive();
    // A bar line without a line primitive is measured by its span.
    const int32_t t = line ? line->GetHeight() : barline.span.Height();
    int32_t d;
    // Positive values favour the stem: 50 with tails, 25 with a head of flag 0x1, 14 otherwise.
    if (t < HandwritingEngine.engineMetrics.gStaffMetric21)
        d = !tails.empty() || tailCount != 0 ? 50 : (CollectedHeadFlags() & 0x1) ? 25 : 14;
    else
    {
        int32_t sum = 0;
        for (const THeadConstruct* h : heads)
            if (h->headFlags & 0xc00000) sum -= 10;
        // Marked heads cost 10 each, averaged over the chord, and each staff spanned costs 10 up
        // to four. Two marked heads of four with a bar line over two staves give -5 - 20 = -25.
        d = (heads.empty() ? 0 : sum / int32_t(heads.size())) - 10 * MinInt(barline.lastStaff - barline.firstStaff + 1, 4);
    }
    return int16_t(d - 15 * PercentHalvedHeads() / 100);
}

// Against a quarter rest: a chord reaching beyond the staff, or a found head beside a wide rest,
// outweighs it; a rest crossed more often than the chord's parts explain does not.
int16_t TStemConstruct::RateAgainstRest(const TRestConstruct& rest) const
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    // Rests of any other duration code stay neutral, as does a stem without heads, whose first
    // head is read on the next line.
    if (rest.durationCode != 32 || heads.empty()) return 0;
    int16_t lo = heads.front()->GetStaffPosition(), hi = lo;
    for (const THeadConstruct* h : heads) lo = MinShort(lo, h->GetStaffPosition()), hi = MaxShort(hi, h->GetStaffPosition());
    // How far the chord goes past position 0 or 8, in whole ledger steps: a highest head at 12
    // gives 2, which the branch below turns into 32.
    int32_t e = MaxInt(-lo, hi - 8) / 2;
    if (e < 1)
    {
        const TBitmapRegion* r = rest.GetRegion();
        // A narrow rest leaves the balance at zero. For a wide one, or one without a region, head
        // flag 0x1 decides between 5 for the stem and an immediate -5.
        if (r && r->GetBounds().Width() <= (m.gRestMetric12 + m.gStaffMetric20) / 2)
            e = 0;
        else if (CollectedHeadFlags() & 0x1)
            e = 5;
        else
            return -5;
    }
    else
        e *= 16;
    // The low ledgers are used if there are any, else the high ones. The two aren't added up.
    const int16_t n = spotLines ? (spotLines->GetLedgerCountLow() ? spotLines->GetLedgerCountLow() : spotLines->GetLedgerCountHigh()) : 0;
    // Two heads, no tails and one ledger account for 2 + 0 + 1 + 2 = 5 crossings. A rest with 7
    // has two too many, which cost the stem 32.
    const int32_t l = rest.mostCrossings - (int32_t(heads.size()) + tailCount + n + 2);
    int32_t score = e - 15 * PercentHalvedHeads() / 100 - (l > 0 ? 16 * l : 0);
    if (m.gStaffMetric4 && (rest.restFlags & 1)) score -= 120;
    return int16_t(score);
}

// Against a tailed rest: by how near the rest's stroke lies to a tailed rest's slant; a region
// with several lines of the rest's size is no tailed rest to yield to.
int16_t TStemConstruct::RateAgainstTailedRest(const TTailedRestConstruct& rest) const
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const TLinePrimitive* l = rest.GetLinePrimitive();
    if (!l || m.gStaffMetric19 <= 0) return 0;
    // A stroke at exactly the reference angle gives 25, falling to 0 at a deviation of
    // gStaffMetric19 and below zero past it. The sign is turned around below, so a close match
    // speaks against the stem.
    const int32_t e = int32_t((m.gStaffMetric19 - std::fabs(l->GetAngle() - m.gTailedRestMetric2)) * 25 / m.gStaffMetric19);
    const uint32_t collected = CollectedHeadFlags();
    // With head flag 0x1 present the angle alone decides, and the further deductions are skipped.
    if (collected & 0x1) return int16_t(-e);
    int32_t score = -e;
    const TSRect* r = m_region ? &m_region->GetBounds() : nullptr;
    // Applies when the stem stands in the right 40 percent of its region. It costs 40, and another
    // 40 if the first one or two heads carry shape flag 0x40.
    if (role == kStemHeadsAtUpperEnd && (collected & 0x10) && r && x != kEmptyValue && x - r->left > r->Width() * 60 / 100)
    {
        score -= 40;
        const size_t n = MinInt(int32_t(heads.size()), 2);
        if (n > 0 && std::all_of(heads.begin(), heads.begin() + n, [](const THeadConstruct* h) { return h->shapeFlags & 0x40; }))
            score -= 40;
    }
    if (score < 0 && r)
    {
        const int32_t diagonal = int32_t(std::lround(std::hypot(double(r->Width()), double(r->Height()))));
        // Lines are counted against half the region's diagonal, so 25 for a region of 30 by 40.
        // More than two wipe out a negative score, while a positive one isn't touched.
        if (CountLinesInRect(*r, diagonal / 2, nullptr) > 2) score = 0;
    }
    return int16_t(score);
}

int16_t TStemConstruct::RateAgainstBeamGroup(const TBeamGroupConstruct& group) const
{
    const TLinePrimitive* line = GetLinePrimitive();
    // The group flag bit that goes with this stem's head end.
    const uint8_t direction = role == kStemHeadsAtUpperEnd ? 0x04 : 0x08;
    if (group.beams.size() >= 2 && (group.GetFlags() & direction))
    {
        int32_t w = 0;
        for (const TBeamConstruct* b : group.beams) w = MaxInt(w, b->endX - b->startX);
        TParseDispatcher* d = TParseDispatcher::GetCurrent();
        const int32_t h = d ? MetricControl::GetHeadWidth(*d, kStatEither, 1) : 0;
        // Wider beams weigh more, in head widths: a beam 60 wide with heads of 20 gives -36 - 20 =
        // -56. Without a known head width the flat -20 remains.
        return h > 0 ? int16_t(w * -12 / h - 20) : int16_t(-20);
    }
    if (!line) return 0;
    const int32_t half = HandwritingEngine.metrics.halfStave, ax = line->GetAnchorPoint()->x;
    for (const TStemConstruct* m : group.stems)
    {
        const TLinePrimitive* own = m ? m->GetMainLinePrimitive() : nullptr;
        // Only group stems in the same region and with the same role can compete with this one.
        if (!own || own->GetRegion() != line->GetRegion() || m->role != role) continue;
        if (own == line)
        {
            // The group's components: the regions of its beams and stems, each once.
            std::vector<const TBitmapRegion*> regions;
            for (const TBeamConstruct* b : group.beams)
                if (std::find(regions.begin(), regions.end(), b->GetRegion()) == regions.end()) regions.push_back(b->GetRegion());
            // The number of beam regions has to be taken before the stems' regions join the list.
            const size_t beamRegions = regions.size();
            for (const TStemConstruct* s : group.stems)
                if (std::find(regions.begin(), regions.end(), s->GetRegion()) == regions.end()) regions.push_back(s->GetRegion());
            const int32_t n = int32_t(regions.size()), b = beamRegions > 1 ? 1 : 0;
            // Groups falling into more pieces count less against the stem: three regions with the
            // beams in more than one give 3 * 5 - 50 = -35.
            return int16_t(3 * (n + 2 * b) - 50);
        }
        const int32_t dx = std::abs(m->GetX() - ax);
        // A neighbour within half a stave ends the search. With a half stave of 10 and a distance
        // of 4 the result is -6, and at exactly 10 it is 0.
        if (dx <= half) return int16_t(dx - half);
    }
    return 0;
}

int16_t TStemConstruct::RateRelation(TConstruct* other)
{
    // A stemless chord has no stem to weigh, so it stays neutral towards any rival.
    if (role == kStemless || !other) return 0;
    // The kind has to be tested before each cast, because static_cast doesn't check the object's
    // real type.
    if (other->GetKind() == kConstructKeySignature) return RateAgainstKeySignature(*static_cast<TKeySignatureConstruct*>(other));
    if (other->GetKind() == kConstructBarline) return RateAgainstBarline(*static_cast<TBarlineConstruct*>(other));
    if (other->GetKind() == kConstructTailedRest) return RateAgainstTailedRest(*static_cast<TTailedRestConstruct*>(other));
    if (other->GetKind() == kConstructRest) return RateAgainstRest(*static_cast<TRestConstruct*>(other));
    if (other->GetKind() == kConstructBeamGroup) return RateAgainstBeamGroup(*static_cast<TBeamGroupConstruct*>(other));
    if (other->GetKind() != kConstructStem) return 0;
    auto* o = static_cast<TStemConstruct*>(other);
    const TLinePrimitive* line = GetLinePrimitive();
    const auto headOn = [this](const TBitmapRegion* r, uint32_t headFlagMask) {
        // A mask of zero accepts any head in the region; otherwise at least one of the mask's bits
        // must be set.
        return std::any_of(heads.begin(), heads.end(), [r, headFlagMask](const THeadConstruct* h) {
            return h->GetRegion() == r && (headFlagMask == 0 || (h->headFlags & headFlagMask));
        });
    };
    if (o->role == kStemless)
    {
        if ((CollectedHeadFlags() & 0x1) && o->GetRegion() && line && !o->heads.empty())
        {
            const TSRect& p = o->GetRegion()->GetBounds();
            int32_t c = line->XAtY(o->heads.front()->GetAnchor().y);
            if (c == kEmptyValue) c = line->GetMidX();
            // The sideways gap between the stem and the other's box, negative when the stem runs
            // through it.
            const int32_t d = MaxInt(c - p.right, p.left - c);
            const int32_t f = MinInt(p.Width() * 60 / 100, HandwritingEngine.metrics.staveSize * 150 / 100);
            // With f at 12 and a gap of 3 the stem gets 75. A gap wider than f turns the result
            // negative.
            return PercentOf(f - d, f);
        }
        // Practically a veto on this stem, for a single head or one of flag 0x40 in the stemless
        // chord's region.
        if (heads.size() == 1 || headOn(o->GetRegion(), 0x40)) return -1000;
        return 0;
    }
    const TLinePrimitive* otherLine = o->GetLinePrimitive();
    // Two stems in one region are compared by length: 80 against 60 gives 20 / 80 = 25 for the
    // longer, and the mirrored value for the shorter.
    if (o->GetRegion() == m_region && line && otherLine)
        return PercentClamped(line->GetLength() - otherLine->GetLength(), MaxInt(line->GetLength(), otherLine->GetLength()));
    return heads.size() > 1 && headOn(o->GetRegion(), 0) ? int16_t(-20) : int16_t(0);
}

int32_t TStemConstruct::BeamWindowX() const
{
    const TLinePrimitive* line = GetLinePrimitive();
    if (!line) return x;
    // Halfway between the stem's x and the x of the line's end away from the heads, so a leaning
    // stem is placed between the two. CountBeams uses it for both neighbours and itself.
    return (x + (role == kStemHeadsAtUpperEnd ? line->GetStart().x : line->GetEnd().x)) / 2;
}

// Walks from y towards the heads along the stem's slope and counts stubs of ink branching off. The
// return value is the count, and y moves on to the last row examined if at least one was found.
int16_t TStemConstruct::FindBeamStub(int32_t x0, int32_t& y, double slope)
{
    if (!m_region) return 0;
    const TParseMetrics& m = HandwritingEngine.metrics;
    const TEngineMetricTable& g = HandwritingEngine.engineMetrics;
    const bool headsUp = role == kStemHeadsAtUpperEnd;
    const int32_t reach = g.gStemMetric6, step = headsUp ? 1 : -1;
    int32_t far = headsUp ? 0x40000000 : int32_t(0xc0000000);
    // A single head stops the walk half a stave before its anchor, so that the head itself isn't
    // taken for a stub. With more heads only the reach limits it.
    if (heads.size() == 1) far = heads.front()->GetAnchor().y + (headsUp ? -m.halfStave : m.halfStave);
    // Nothing is left to search when the start already lies at or past the head's limit.
    if (headsUp ? y >= far : y <= far) return 0;
    const TSPoint& beam = headsUp ? bottomBeamPoint : topBeamPoint;
    const auto own = [this](int32_t px, int32_t py) { return m_region->IsOwnMapPixel(px, py); };
    // The ink running left of (px, py) over three rows, the longest of them.
    const auto runLeft = [&](int32_t px, int32_t py) {
        int32_t best = 0;
        for (int32_t r = py - 1; r <= py + 1; ++r)
        {
            int32_t n = 0;
            while (n <= m.staveSize && own(px - n - 1, r)) ++n;
            best = MaxInt(best, n);
        }
        return best;
    };
    int16_t stubs = 0;
    int32_t from = y, last = y;
    const int32_t end = headsUp ? MinInt(y + reach, far) : MaxInt(y - reach, far);
    for (int32_t e = from; headsUp ? e <= end : e >= end; e += step)
    {
        last = e;
        // The column shifts with the row, so the walk stays at the same distance from a leaning
        // stem.
        const int32_t px = x0 + int32_t((e - from) * slope);
        // Ink up to a quarter stave past the known beam point still belongs to that beam. An empty
        // point sets no such limit.
        const bool beyondBeam = beam.IsEmpty() || (headsUp ? e > beam.y + m.quarterStave : e < beam.y - m.quarterStave);
        if (!headsUp && own(px, e) && own(px, e - 2)) break;
        // A stub needs the region's own ink here, a run to the left longer than a quarter stave,
        // and a row beyond the beam.
        if (!own(px, e) || runLeft(px, e) <= m.quarterStave || !beyondBeam) continue;
        int32_t row = e;
        const int32_t next = e + step * g.gStemMetric7;
        // The stub counts once background is found behind it, and the walk then resumes from that
        // row so the same ink isn't counted twice. Without background the walk ends and this ink
        // isn't counted.
        if (!FindBackgroundPair(px, next, row)) break;
        ++stubs;
        e = row;
    }
    if (stubs) y = last;
    return stubs;
}

// Counts the beam levels over this stem and adds stubs found on one side. It returns -2 without a
// line, without a beam in reach or with more levels than allowed. It also writes the levels into
// the records passed in and may lower the left neighbour's tail count.
int16_t TStemConstruct::CountBeams(TStemConstruct* left, TStemConstruct* right, std::vector<TBeamRecord>& beams,
                                   int32_t* outY)
{
    const TLinePrimitive* line = GetLinePrimitive();
    if (!line) return -2;
    const TParseMetrics& m = HandwritingEngine.metrics;
    const TEngineMetricTable& g = HandwritingEngine.engineMetrics;
    const bool headsUp = role == kStemHeadsAtUpperEnd;
    const double slope = line->GetSlope();
    const int32_t b = g.gStemMetric3, d = m.quarterStave + m.staveSize, window = BeamWindowX();
    // The attach point is the default; it is replaced at the end if stubs change the count.
    if (outY) *outY = beamAttachY;
    int32_t lo = window, hi = window;
    if (left)
    {
        const int32_t l = (g.gStemMetric4 * left->BeamWindowX() + 55 * window) / 100;
        // The window stretches part of the way to the neighbour, but no more than a stave size and
        // a quarter.
        lo = d < window - l ? window - d : l;
    }
    if (right)
    {
        const int32_t l = (g.gStemMetric4 * right->BeamWindowX() + 55 * window) / 100;
        hi = d < l - window ? window + d : l;
    }
    // Levels: a beam shares the level of the first later one beside it, else takes a new one.
    if (beams.size() >= 2)
    {
        const auto overlap = [](const TBeamRecord& a, const TBeamRecord& c) {
            // Beams overlap when they share more than half a stave of width. Smaller overlaps
            // count as lying side by side.
            return a.rightX - c.leftX > m.halfStave && c.rightX - a.leftX > m.halfStave;
        };
        int16_t newest = 1;
        // Levels are handed out from the last record backwards, each new one doubling the newest.
        // Three beams stacked over each other get 4, 2 and 1.
        beams.back().level = 1;
        for (size_t i = beams.size() - 1; i-- > 0;)
        {
            bool placed = false;
            for (size_t j = i + 1; j < beams.size() && !placed; ++j)
                if (!overlap(beams[i], beams[j])) beams[i].level = beams[j].level, placed = true;
            if (!placed) beams[i].level = newest = int16_t(newest * 2);
        }
    }
    std::vector<int16_t> levels;
    const TBeamRecord* reference = nullptr;
    const auto consider = [&](const TBeamRecord& beam) {
        // Merely touching the edge of the window isn't enough.
        if (!(beam.leftX < hi && beam.rightX > lo)) return;
        // Each level counts once, so two beams side by side on one level add a single beam.
        if (std::find(levels.begin(), levels.end(), beam.level) == levels.end()) levels.push_back(beam.level);
        // The reference is the beam nearest the heads. The comparison is strict, so on a tie the
        // first one met stays, which makes the direction of the loops below matter.
        if (!reference || (headsUp ? beam.yMeasure > reference->yMeasure : beam.yMeasure < reference->yMeasure)) reference = &beam;
    };
    if (headsUp)
        for (const TBeamRecord& beam : beams) consider(beam);
    else
        for (auto it = beams.rbegin(); it != beams.rend(); ++it) consider(*it);
    if (!reference) return -2;
    const int16_t count = int16_t(levels.size());
    const TParseDispatcher* dispatcher = TParseDispatcher::GetCurrent();
    const int32_t t = dispatcher ? int32_t(dispatcher->GetPenPair()[1]) : 0;
    const int32_t start = reference->YAtX(x) + (headsUp ? 2 * t : -2 * t);
    const auto walk = [&](int32_t px) {
        int32_t y = start;
        // Moves from the reference beam towards the heads while the region's ink goes on, for at
        // most an eighth stave, to get clear of the beam before stubs are sought.
        for (int32_t n = 0; n < m.eighthStave && m_region && m_region->IsOwnMapPixel(px, y + (headsUp ? 1 : -1)); ++n)
            y += headsUp ? 1 : -1;
        return y;
    };
    int32_t yL = walk(x - b), yR = walk(x + b);
    const int32_t o = reference->YAtX(x) + (headsUp ? 2 * t : -2 * t);
    // The stem's column at the starting height, following the line's slope from its start.
    const int32_t u = line->GetStart().x, v = int32_t((o - line->GetStart().y) * slope);
    // Stubs are looked for only towards a neighbour that exists, since a stub would point at it.
    const int16_t sL = left ? FindBeamStub(u + v - b, yL, slope) : int16_t(0);
    const int16_t sR = right ? FindBeamStub(u + v + b, yR, slope) : int16_t(0);
    const int16_t limit = g.gBeamMetric34;
    if (count > limit) return -2;
    // More stubs than the limit are taken as a misreading and count as none.
    const int16_t e = sL > limit ? int16_t(0) : sL, f = sR > limit ? int16_t(0) : sR;
    const int16_t gap = int16_t(AbsInt(e - f));
    // Kept for the next call, where this stem is the left neighbour. Stems must therefore be
    // handled from left to right. One stub left and two right give a gap of 1, and 1 is kept.
    m_reserved = MinInt(gap, f);
    // If the left stem had set aside exactly this many, they are taken off its tail count,
    // provided at least one tail remains there. This stem then keeps its plain level count.
    if (left && left->m_reserved == e && e < left->tailCount)
    {
        left->tailCount = int16_t(left->tailCount - e);
        return count;
    }
    if (gap == 0) return count;
    if (outY) *outY = headsUp ? MaxInt(yL, yR) : MinInt(yL, yR);
    // If the extra stubs would exceed the limit, the plain count stands.
    return count + gap > limit ? count : int16_t(count + gap);
}

bool TStemConstruct::IsLengthExempt(bool beamed) const
{
    // Beamed stems and those with the stemless flag have an exemption bit of their own, 0x800; the
    // others use 0x400.
    return (flags & kStemStemlessFlag) || beamed ? (flags & 0x800) != 0 : (flags & 0x400) != 0;
}

int32_t TStemConstruct::LineLengthAllowance(const TLinePrimitive* line, bool beamed) const
{
    if (!line) line = GetLinePrimitive();
    // Without any line the length is zero, so the allowance comes from the lower bounds and
    // extras.
    return LengthAllowance(line ? line->GetBounds()->Height() : 0, beamed);
}

bool TStemConstruct::IsBelowStaff(const TStaffInfo& staff) const
{
    const TLinePrimitive* line = GetLinePrimitive();
    // The line's upper end lies under the staff, so no part of it touches the staff. A stem
    // without a line is not reported.
    return role != kStemless && line && line->GetEnd().y < staff.GetMinY();
}

bool TStemConstruct::IsAboveStaff(const TStaffInfo& staff) const
{
    const TLinePrimitive* line = GetLinePrimitive();
    return role != kStemless && line && line->GetStart().y > staff.GetMaxY();
}

bool TStemConstruct::LineOutsideStaff(const TLinePrimitive& line, const TStaffInfo& staff, int32_t margin)
{
    // A positive margin lets the line reach that far into the staff and still count as outside.
    return line.GetEnd().y < staff.GetMinY() + margin || staff.GetMaxY() - margin < line.GetStart().y;
}

void TStemConstruct::EmptyHeads()
{
    heads.clear();
    // Besides three lower bits this clears 0x2000, the bit by which PreferStem treats a stem as
    // out. A stem emptied here can therefore compete again.
    flags &= ~uint32_t(0x20b0);
}

bool TStemConstruct::ReachesX(int32_t at) const
{
    if (x >= at) return true;
    const TEngineMetricTable& g = HandwritingEngine.engineMetrics;
    // The tolerance depends on whether the stem has any flag set at all, not on a particular one.
    const int32_t reach = flags != 0 ? g.gStaffMetric17 : g.gBeamMetric33;
    return std::any_of(heads.begin(), heads.end(), [&](const THeadConstruct* h) { return h->GetAnchor().x >= at - reach; });
}

int32_t TStemConstruct::CountHeadsWithout(uint32_t mask) const
{
    // A head counts if it has none of the mask's bits. A mask of zero counts each head.
    return int32_t(std::count_if(heads.begin(), heads.end(), [mask](const THeadConstruct* h) { return (h->headFlags & mask) == 0; }));
}

bool TStemConstruct::HasAccidental(const TAccidentalConstruct* accidental) const
{
    return accidental && std::any_of(heads.begin(), heads.end(), [accidental](const THeadConstruct* h) {
               // Either link is enough, from the head to its accidental or from the accidental to
               // its parent.
               return h->accidental == accidental || accidental->GetParent() == h;
           });
}

int32_t TStemConstruct::HeadToEndLength() const
{
    const TLinePrimitive* line = GetLinePrimitive();
    // Without a usable line, the region's height stands for the length.
    if (flags & kStemHeadMeanOnly) return m_region ? m_region->GetBounds().Height() : 0;
    if (!line || heads.empty()) return 0;
    const int32_t half = HandwritingEngine.metrics.halfStave;
    int32_t highest = heads.front()->GetAnchor().y, lowest = highest;
    for (const THeadConstruct* h : heads) highest = MaxInt(highest, h->GetAnchor().y), lowest = MinInt(lowest, h->GetAnchor().y);
    // A head reaching half a stave past the line's end extends the length, so a line that stops
    // short inside its head isn't measured too short.
    if (role == kStemHeadsAtUpperEnd) return MaxInt(line->GetEnd().y, highest + half) - line->GetStart().y;
    return line->GetEnd().y - MinInt(line->GetStart().y, lowest - half);
}

namespace {

// The head end's y of a stem when none is given; the side bit (shape flag 0x10) puts the search
// above that y, else below it.
int32_t HeadSearchBase(const TStemConstruct& stem, int32_t y)
{
    // A y given by the caller wins. Otherwise the line's end on the head side is used, and 0
    // without a line.
    if (y != kEmptyValue) return y;
    const TLinePrimitive* line = stem.GetLinePrimitive();
    if (!line) return 0;
    return stem.role == kStemHeadsAtUpperEnd ? line->GetEnd().y : line->GetStart().y;
}

}  // namespace

int32_t TStemConstruct::HeadSearchLow(const THeadConstruct& head, int32_t y) const
{
    const int32_t s = HandwritingEngine.metrics.staveSize, base = HeadSearchBase(*this, y);
    // The lower edge of the search band. With a stave size of 20 the band runs from 8 to 18 above
    // the base when the side bit is set, and from 18 to 8 below it otherwise.
    return (head.shapeFlags & 0x10) ? base + s * 40 / 100 : base - s * 90 / 100;
}

int32_t TStemConstruct::HeadSearchHigh(const THeadConstruct& head, int32_t y) const
{
    const int32_t s = HandwritingEngine.metrics.staveSize, base = HeadSearchBase(*this, y);
    // The upper edge of the same band. Both calls need the same y to describe one band.
    return (head.shapeFlags & 0x10) ? base + s * 90 / 100 : base - s * 40 / 100;
}

bool TStemConstruct::PointAtQuarter(TSPoint& out) const
{
    const TLinePrimitive* line = GetLinePrimitive();
    if (!line) return false;
    // A set percentage of the line's length, measured inward from the head end.
    const int32_t in = line->GetLength() * HandwritingEngine.engineMetrics.gStemMetric19 / 100;
    out.y = role == kStemHeadsAtUpperEnd ? line->GetEnd().y - in : line->GetStart().y + in;
    out.x = line->XAtY(out.y);
    // Where the line has no x at that height the stem's own x is used, so a true result comes with
    // a usable point.
    if (out.x == kEmptyValue) out.x = x;
    return true;
}

bool TStemConstruct::BeamAnchorPoint(TSPoint& out, int32_t y) const
{
    const TLinePrimitive* line = GetLinePrimitive();
    if (!line) return false;
    const TParseMetrics& m = HandwritingEngine.metrics;
    const bool headsUp = role == kStemHeadsAtUpperEnd;
    // A quarter stave to the right past the upper end, or to the left past the lower one.
    out.x = headsUp ? line->GetEnd().x + m.quarterStave : line->GetStart().x - m.quarterStave;
    if (y == kEmptyValue)
        out.y = headsUp ? line->GetEnd().y + m.halfStave : line->GetStart().y - m.halfStave;
    else
    {
        out.y = y;
        // Called for its output alone: the given y may be replaced by the nominal y of its slot,
        // and the position returned is dropped.
        if (spotLines) spotLines->PositionAtY(y, &out.y, false);
    }
    return true;
}

int16_t TStemConstruct::PositionInStaff(int32_t y, bool clamped) const
{
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    // Looks the staff up by id alone and doesn't start a ledger search, which sets it apart from
    // PositionOfY.
    const TStaffInfo* staff = d ? d->GetStaff(GetStaffId()) : nullptr;
    if (!staff) return kPositionBelowRange;
    if (spotLines && ((y < staff->GetMinY() && spotLines->HasLowLedgers()) || (y > staff->GetMaxY() && spotLines->HasHighLedgers())))
        return spotLines->PositionAtY(y, nullptr, false);
    return clamped ? staff->PositionAtYClamped(x, y, 0, nullptr) : staff->PositionAtY(x, y);
}

// Marks the ledger lines that the heads rely on. False means there was no ledger information at
// all; having no ledgers on either side still gives true.
bool TStemConstruct::MarkLedgerHeads()
{
    if (!spotLines) return false;
    const bool low = spotLines->HasLowLedgers();
    if (!low && !spotLines->HasHighLedgers()) return true;
    for (const THeadConstruct* h : heads)
    {
        const int32_t p = h->GetStaffPosition();
        // When both sides have ledgers the low side is handled. Heads that need no ledger on the
        // chosen side are skipped.
        if (low ? p > -2 : p <= 9) continue;
        // The line under a head in a space is the one nearer the staff.
        const int32_t line = (p % 2 == 0) ? p : low ? p + 1 : p - 1;
        if (TLinePrimitive* l = spotLines->GetLedgerLine(line))
            l->SetStateFlags(l->GetStateFlags() | ((p % 2 == 0) ? 0x100000u : 0x200000u));
    }
    return true;
}

int32_t TStemConstruct::MeasureOverhangBend()
{
    // The value is worked out once and kept, so later changes to the heads or the line don't show
    // until bend is set back to empty.
    if (bend != kEmptyValue) return bend;
    const auto* line = dynamic_cast<const TArticulatedLinePrimitive*>(GetLinePrimitive());
    // Only an articulated line can bend. For others a zero is stored, so the question isn't
    // examined again.
    if (!line || heads.empty()) return bend = 0;
    const TParseMetrics& m = HandwritingEngine.metrics;
    const int32_t lowY = line->GetStart().y, highY = line->GetEnd().y;
    int32_t b = 0, a = 0;
    if (role == kStemHeadsAtUpperEnd)
    {
        int32_t lowest = kNotComputed;
        for (const THeadConstruct* h : heads) lowest = MinInt(lowest, h->GetAnchor().y);
        // The free stretch begins half a stave below the lowest head, or at the line's end if that
        // comes first. Its length is a.
        b = MinInt(lowest - m.halfStave, highY), a = b - lowY;
    }
    else
    {
        int32_t highest = int32_t(0xc0000000);
        for (const THeadConstruct* h : heads) highest = MaxInt(highest, h->GetAnchor().y);
        b = MaxInt(highest + m.halfStave, lowY), a = highY - b;
    }
    // A stretch this short says nothing reliable about a bend.
    if (a < HandwritingEngine.engineMetrics.gStaffMetric14) return bend = 0;
    // The articulations of the free stretch, away from the heads, in one box; what the box is
    // wider than the line's own slant over that stretch is the bend.
    TSRect box;
    box.ResetForUnion();
    if (!line->BoundsBeyondY(box, b, role != kStemHeadsAtUpperEnd, false)) return bend = 0;
    const int32_t slant = int32_t(std::abs(line->GetSlope() * a));
    // With a slope of 0.1 over 60 the slant is 6, so a box 14 wide gives a bend of 8. A box
    // narrower than the slant gives zero.
    return bend = MaxInt(box.Width() - slant, 0);
}

// Tells whether two boxes, one above the other, are parts of a single head split by a line. Each
// test can rule it out, and the last one asks for such a line between them.
bool TStemConstruct::AreHeadBoxesOne(const TSRect& lower, const TSRect& upper) const
{
    const int32_t wa = lower.Width(), wb = upper.Width();
    // The centres may differ by a quarter of the summed widths: for 20 and 24 that is 11.
    if (std::abs(lower.CentreX() - upper.CentreX()) > (wa + wb) / 4) return false;
    if (!(flags & kStemHeadMeanOnly))
    {
        auto leftOf = [this](const TSRect& r) { return x < r.left + r.Width() * 40 / 100; };
        auto rightOf = [this](const TSRect& r) { return x > r.left + r.Width() * 60 / 100; };
        // A stem at the left of one box and at the right of the other means two heads on opposite
        // sides. The middle fifth of a box counts as neither side.
        if ((leftOf(lower) && rightOf(upper)) || (leftOf(upper) && rightOf(lower))) return false;
    }
    const TEngineMetricTable& g = HandwritingEngine.engineMetrics;
    const int32_t ha = lower.Height(), hb = upper.Height(), gap = upper.top - lower.bottom;
    // Either pair of limits will do, but both boxes and the gap have to meet the same pair.
    const bool thin = ha < g.gStemBuildMetric7 && hb < g.gStemBuildMetric7 && gap < g.gStaffMetric15;
    const bool small = ha < g.gStemBuildMetric9 && hb < g.gStemBuildMetric9 && gap < g.gStaffMetric16;
    if (!(thin || small) || !spotLines) return false;
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!d) return false;
    int32_t distance = 0;
    spotLines->NearestSlotAtY((lower.bottom + upper.top - 1) / 2, &distance);
    // The middle of the gap must be closer to the nearest slot than a horizontal stroke is thick,
    // so the gap is put down to a line running through the head.
    return distance < d->GetStatistics().GetStrokeThickness(kStatHorizontal, kStatEither);
}
