// What the stages ask of a stem: how far it may reach past its chord, the staff position of a y
// along it (ledger lines included), where it meets its beams, how much it is believed and how it
// scores against a rival construct.
#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/SpotLines.h"
#include "engine/StaffInfo.h"

#include <algorithm>

namespace {

int32_t ClampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

enum : uint16_t { kSideBelowLine = 16, kSideAboveLine = 32, kSideOnLine = 256 };

// Where a point lies against a horizontal line at its x: within a quarter stave size counts as on
// it, the band in which the slots place a position on that line.
uint16_t SideOfLedger(const TLinePrimitive& line, const TSPoint& p)
{
    const int32_t y = line.StaffYAtX(p.x), tolerance = HandwritingEngine.metrics.quarterStave;
    if (p.y > y + tolerance) return kSideAboveLine;
    if (p.y < y - tolerance) return kSideBelowLine;
    return kSideOnLine;
}

const TStaffInfo* StemStaff(const TStemConstruct& stem)
{
    if (stem.spotLines && stem.spotLines->GetStaff()) return stem.spotLines->GetStaff();
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    return d ? d->GetStaff(stem.GetStaffId()) : nullptr;
}

}  // namespace

int32_t TStemConstruct::LengthAllowance(int32_t length, bool beamed) const
{
    const TParseMetrics& m = HandwritingEngine.metrics;
    const TEngineMetricTable& g = HandwritingEngine.engineMetrics;
    if (beamed)
        return ClampTo(length * g.gStaffMetric8 / 100 + ((flags & 0x1c000) ? m.halfStave : 0), g.gStaffMetric9,
                       g.gHeadOnStemMetric1);
    // The far head: the highest of a stem with its heads at the upper end, else the lowest.
    const THeadConstruct* far = nullptr;
    for (const THeadConstruct* h : heads)
    {
        if (!(h->headFlags & 0xfff)) continue;
        const bool further = !far || (role == kStemHeadsAtUpperEnd ? h->GetAnchor().y > far->GetAnchor().y
                                                                   : h->GetAnchor().y < far->GetAnchor().y);
        if (further) far = h;
    }
    const int16_t p = far ? far->GetStaffPosition() : 4;
    const bool farOutside = role == kStemHeadsAtUpperEnd ? p < -2 : p > 10;
    return (farOutside ? m.eighthStave : 0) + ClampTo(length * g.gBeamMetric31 / 100, g.gStaffMetric13, g.gHeadOnStemMetric3) +
           ((flags & 0x10000) ? m.halfStave : 0);
}

int16_t TStemConstruct::PositionOfY(int32_t y, bool respot, int32_t* nominalY) const
{
    const TStaffInfo* staff = StemStaff(*this);
    if (!staff) return kPositionBelowRange;
    if (spotLines)
    {
        if (respot && !spotLines->HasLedgerLines(false)) spotLines->Respot(1);
        if ((y > staff->GetMaxY() && spotLines->HasHighLedgers()) || (y < staff->GetMinY() && spotLines->HasLowLedgers()))
            return spotLines->PositionAtY(y, nominalY, false);
    }
    return staff->PositionAtYClamped(x, y, 3, nominalY);
}

int16_t TStemConstruct::PositionOfPoint(const TSPoint& p, bool respot, bool noAdjust, int32_t* nominalY) const
{
    const int16_t d = PositionOfY(p.y, respot, nominalY);
    if ((d & 1) || noAdjust || (d > -2 && d < 10)) return d;
    const int32_t s = HandwritingEngine.metrics.staveSize;
    const TLinePrimitive* line = spotLines ? spotLines->GetLedgerLine(d) : nullptr;
    // Without a line of its own the position is the space on the staff's side of it (below the
    // staff the mirror of above it); beside a line the point takes the space on its side.
    if (!line || line->GetWidth() < 2 * s) return d >= 10 ? int16_t(d - 1) : int16_t(d + 1);
    const uint16_t side = SideOfLedger(*line, p);
    return side == kSideOnLine ? d : side == kSideAboveLine ? int16_t(d + 1) : int16_t(d - 1);
}

int16_t TStemConstruct::TopLedgerPosition() const
{
    return int16_t(2 * (spotLines ? spotLines->GetLedgerCountHigh() : 0) + 8);
}

int16_t TStemConstruct::BottomLedgerPosition() const
{
    return int16_t(-2 * (spotLines ? spotLines->GetLedgerCountLow() : 0));
}

int32_t TStemConstruct::ComputeBeamAttachY(const std::vector<TLinePrimitive*>& beams)
{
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
        if (!b || stemX < b->GetStart().x || stemX > b->GetEnd().x) continue;
        const int32_t y = b->StaffYAtX(stemX);
        if (c == kEmptyValue || (headsUp ? y < c : y > c)) c = y;
    }
    if (c == kEmptyValue) return kEmptyValue;
    const int32_t startY = line->GetStart().y, endY = line->GetEnd().y, anchorY = line->GetAnchorPoint()->y;
    const int32_t span = headsUp ? endY - c : c - startY;
    int32_t f = s;
    if (span < s + HandwritingEngine.engineMetrics.gStemMetric23) f = MinInt((s + span / 2) / 2, s);
    int32_t a;
    if (headsUp)
    {
        a = c + f;
        if (c + f + s < anchorY) a += s * 40 / 100;
        if (a - startY < f) a = startY + f;
        a = MinInt(a, endY);
    }
    else
    {
        a = c - f;
        if (anchorY < c - f - s) a -= s * 40 / 100;
        if (endY - a < f) a = endY - f;
        a = MaxInt(a, startY);
    }
    return beamAttachY = a;
}

int16_t TStemConstruct::MeanHeadRating() const
{
    if (heads.empty()) return 0;
    int32_t sum = 0;
    for (const THeadConstruct* h : heads) sum += h->GetConfidence();
    return int16_t(sum / int32_t(heads.size()));
}

int16_t TStemConstruct::ComputeConfidenceFrom(int16_t lineRating)
{
    const int16_t v = MeanHeadRating();
    int16_t c = v;
    if (!(flags & kStemHeadMeanOnly))
    {
        const int16_t m = MinShort(lineRating, v);
        c = m > 10 ? int16_t((lineRating + v) / 2) : m;
    }
    SetConfidence(c);
    return c;
}

// Against a key signature: several accidentals share this stem's belief; one flat in the way of a
// stem whose heads sit at its upper end weighs by how far above the stem's start the head lies.
int16_t TStemConstruct::RateAgainstKeySignature(const TKeySignatureConstruct& key)
{
    const int32_t k = int32_t(key.members.size());
    if (k != 1)
    {
        const int32_t c = GetConfidence();
        return k == 0 ? int16_t(0) : int16_t(c / k - c);
    }
    const TLinePrimitive* line = GetLinePrimitive();
    if (key.accidentalType != 3 || !(CollectedHeadFlags() & 0x1) || !line) return 0;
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
    return int16_t(-(line->GetEnd().y - y) * 14.0 / below);
}

int16_t TStemConstruct::RateRelation(TConstruct* other)
{
    if (role == kStemless || !other) return 0;
    if (other->GetKind() == kConstructKeySignature) return RateAgainstKeySignature(*static_cast<TKeySignatureConstruct*>(other));
    if (other->GetKind() != kConstructStem) return 0;
    auto* o = static_cast<TStemConstruct*>(other);
    const TLinePrimitive* line = GetLinePrimitive();
    const auto headOn = [this](const TBitmapRegion* r, uint32_t headFlagMask) {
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
            const int32_t d = MaxInt(c - p.right, p.left - c);
            const int32_t f = MinInt(p.Width() * 60 / 100, HandwritingEngine.metrics.staveSize * 150 / 100);
            return PercentOf(f - d, f);
        }
        if (heads.size() == 1 || headOn(o->GetRegion(), 0x40)) return -1000;
        return 0;
    }
    const TLinePrimitive* otherLine = o->GetLinePrimitive();
    if (o->GetRegion() == m_region && line && otherLine)
        return PercentClamped(line->GetLength() - otherLine->GetLength(), MaxInt(line->GetLength(), otherLine->GetLength()));
    return heads.size() > 1 && headOn(o->GetRegion(), 0) ? int16_t(-20) : int16_t(0);
}
