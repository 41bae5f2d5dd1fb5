// Stem and head joining.
#include "engine/StemJoining.h"

#include "engine/BeamConstructs.h"
#include "engine/HeadRating.h"
#include "engine/LineInkProbes.h"
#include "engine/LinePrimitives.h"
#include "engine/NoteHeads.h"
#include "engine/SpotLines.h"

#include <cstdlib>

namespace {

// Called before any scoring in PreferStem, so a withdrawn stem can't win on points. A stem without
// spotLines is judged by its flag alone.
bool IsStemOut(const TStemConstruct& s)
{
    return (s.flags & 0x2000) || (s.spotLines && (s.spotLines->GetInferredFlags() & 1));
}

int32_t TailCount(const TStemConstruct& s) { return s.tailCount; }

// The mean head width, doubled when every head was found as a size match (head flag 0x1000).
int32_t MeanHeadWidth(const TStemConstruct& s)
{
    // Zero for a stem without heads avoids the division below, and PreferStem reads it as having
    // no width to compare.
    if (s.heads.empty()) return 0;
    int32_t sum = 0;
    bool all = true;
    for (const THeadConstruct* h : s.heads) sum += h->width, all = all && (h->headFlags & 0x1000);
    const int32_t mean = sum / int32_t(s.heads.size());
    return all ? 2 * mean : mean;
}

// The tail-count bonus of one stem against the other.
int32_t TailBonus(const TStemConstruct& self, uint32_t fSelf, const TStemConstruct& other, uint32_t fOther)
{
    // Without tails the bonus needs the other stem to be tail-less too, with 0x10 among its head
    // flags and 0x40 among this stem's own.
    if (TailCount(self) == 0)
        return (TailCount(other) == 0 && (fOther & 0x10) && (fSelf & 0x40)) ? 10 : 0;
    // A stem with tails gets at least 10, and 10 + 10 + 20 = 40 when both flags are present.
    return 10 + ((fOther & 0x10) ? 10 : 0) + ((fSelf & 0x40) ? 20 : 0);
}

int32_t LedgerFactor(const TStemConstruct& s)
{
    // Ten percentage points for each ledger line: two low and one high give 30, which PreferStem
    // adds to the score's multiplier.
    return s.spotLines ? 10 * (s.spotLines->GetLedgerCountLow() + s.spotLines->GetLedgerCountHigh()) : 0;
}

}  // namespace

namespace StemJoining {

int16_t HeadSetScore(int16_t fit, int16_t meanRating, int32_t count)
{
    // A fit of 60, a mean rating of 70 and two heads give 60 + 140 + 180 = 380.
    return int16_t(fit + 2 * meanRating + 90 * count);
}

TpHeadConstructVector* ChooseHeads(TStemConstruct& stem, TpHeadConstructVector* a, TpHeadConstructVector* b,
                                   bool markShared)
{
    const bool emptyA = !a || a->empty(), emptyB = !b || b->empty();
    if (emptyA) return emptyB ? nullptr : b;
    if (emptyB) return a;
    // The floor of 3 keeps a very poor or negative line fit from eating into the rating and
    // head-count terms.
    const int16_t fitA = MaxShort(HeadRating::RateStemFit(*a, stem, nullptr, nullptr), 3);
    const int16_t fitB = MaxShort(HeadRating::RateStemFit(*b, stem, nullptr, nullptr), 3);
    const int16_t scoreA = HeadSetScore(fitA, a->MeanRating(stem), int32_t(a->size()));
    const int16_t scoreB = HeadSetScore(fitB, b->MeanRating(stem), int32_t(b->size()));
    // A has to be strictly better. On a tie B is returned, and marking happens on that path alone,
    // so A's heads are left unflagged.
    if (scoreA > scoreB) return a;
    if (markShared)
        for (THeadConstruct* h : b->Items())
            if (a->FindByPosition(h->GetStaffPosition())) h->headFlags |= 0x4;
    return b;
}

TStemConstruct* PreferStem(TStemConstruct* a, TStemConstruct* b)
{
    // With one pointer null the other is returned, and with both null the result is null.
    if (!a || !b) return a ? a : b;
    const bool outA = IsStemOut(*a), outB = IsStemOut(*b);
    if (outA) return outB ? nullptr : b;
    if (outB) return a;
    // D: the stem whose heads sit at its lower end (B when neither); O the other.
    TStemConstruct& d = a->role == kStemHeadsAtLowerEnd ? *a : *b;
    // When both stems have their heads at the lower end, D is a.
    TStemConstruct& o = &d == a ? *b : *a;
    int32_t sD = d.GetConfidence(), sO = o.GetConfidence();
    const uint32_t fD = d.CollectedHeadFlags(), fO = o.CollectedHeadFlags();
    if (TailCount(d) && TailCount(o) && !d.tails.empty() && !o.tails.empty() && d.tails[0] && o.tails[0])
    {
        const int16_t tD = MinShort(d.tails[0]->GetRect().AspectPercent(true), 100);
        const int16_t tO = MinShort(o.tails[0]->GetRect().AspectPercent(true), 100);
        // Compact tails earn a fifth of the difference in aspect, both capped at 100: 90 against
        // 60 gives 6 points.
        if (tO > tD)
            sO += (tO - tD) / 5;
        else
            sD += (tD - tO) / 5;
    }
    bool keepBonus = false;
    for (const THeadConstruct* h : d.heads) keepBonus = keepBonus || (h->shapeFlags & 0x8);
    sD += TailBonus(d, fD, o, fO);
    sO += TailBonus(o, fO, d, fD);
    // Shape flag 0x8 on a head of D speaks for O, provided O has tails.
    if (keepBonus && TailCount(o)) sO += 15;
    const int32_t mD = MeanHeadWidth(d), mO = MeanHeadWidth(o);
    int32_t factorD = 0, factorO = 0;
    // The wider mean head earns 14 percent times the width ratio: 30 against 20 gives 21. Equal
    // widths fall to D, which then gets 14. A zero mean on the other side gives nothing.
    if (mO > mD)
        factorO = mD > 0 ? 14 * mO / mD : 0;
    else
        factorD = mO > 0 ? 14 * mD / mO : 0;
    factorD += LedgerFactor(d), factorO += LedgerFactor(o);
    // The factors scale the points gathered so far, so they must come after the bonuses: 60 points
    // with factor 21 and the flag give 60 * 131 / 100 = 78.
    sD = int16_t(sD * (100 + factorD + ((fD & 1) ? 10 : 0)) / 100);
    sO = int16_t(sO * (100 + factorO + ((fO & 1) ? 10 : 0)) / 100);
    if (sD == sO) return a;
    return sD > sO ? &d : &o;
}

}  // namespace StemJoining

namespace StemJoining {

TStemConstruct* MergeLine(TStemConstruct& stem, uint32_t kind, const TBeamConstructVector* lines, const TLinePrimitive& line)
{
    if (kind != kMergeBeamStub) return nullptr;
    // The stem is also the answer when there is nothing to judge by, so null has to be read as a
    // refusal.
    if (!lines || !(line.GetStateFlags() & 0x10)) return &stem;
    const TLinePrimitive* own = stem.GetLinePrimitive();
    TSRect trace{kEmptyValue, kEmptyValue, kEmptyValue, kEmptyValue};
    // The trace fills the rectangle whose left, right and top are read next. No ink, no own line
    // or fewer than two stack lines refuses the stub.
    if (lines->size() < 2 || !own || TraceHorizontalInk(line, own, trace, 2) <= 0) return nullptr;
    const int32_t t0 = trace.left, t1 = trace.right, ty = trace.top;
    size_t n = 0;
    for (size_t i = 1; i < lines->size(); ++i)
        if (std::abs((*lines)[i].anchorY - ty) < std::abs((*lines)[n].anchorY - ty)) n = i;
    // The neighbour towards the stem's heads.
    const bool headsAtLargerY = stem.role == kStemHeadsAtUpperEnd;
    if (headsAtLargerY ? n == 0 : n + 1 == lines->size()) return nullptr;
    const TBeamConstruct& a = (*lines)[n];
    const TBeamConstruct& b = (*lines)[headsAtLargerY ? n - 1 : n + 1];
    const int32_t S = HandwritingEngine.metrics.staveSize, q = HandwritingEngine.metrics.quarterStave;
    const int32_t x = stem.GetX();
    // Zero stands for a missing neighbour and switches off that side's half of the stub test.
    const int32_t w = lines->previousStem ? x - lines->previousStem->GetX() : 0;
    const int32_t e = lines->nextStem ? lines->nextStem->GetX() - x : 0;
    const bool close = a.anchorY - b.anchorY < S * 110 / 100;
    // With 80 to the previous stem and a quarter stave of 6, ink reaching under 40 left and under
    // 6 right is a stub. The second half mirrors this for the next stem.
    const bool shortStub = (w != 0 && x - t0 < w / 2 && t1 - x < q) || (x - t0 < q && e != 0 && t1 - x < e / 2);
    return close && shortStub ? nullptr : &stem;
}

}  // namespace StemJoining
