#include "engine/ConstructMap.h"

#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/ObjectAccumulator.h"
#include "engine/ParseDispatcher.h"

#include <algorithm>
#include <cmath>

TConstructMap::TConstructMap(TObjectAccumulator* accumulator, TContiguousRegion* region)
    : m_accumulator(accumulator), m_candidates(32), m_seedRegion(region), m_regions(32, nullptr)
{
}

TConstructMap::~TConstructMap()
{
    // Resolve gives the indices back itself; a map only gathered or scored does it here.
    for (int i = 0; i < m_regionCount; ++i)
        if (m_regions[size_t(i)]->GetIndex() == i) m_regions[size_t(i)]->SetIndex(-1);
    for (int i = 0; i < m_candidateCount; ++i)
        if (TConstruct* c = m_candidates[size_t(i)].construct; c && c->GetLinkNumber() == i) c->SetLinkNumber(-1);
}

TConstruct* TConstructMap::RootOf(TConstruct* c)
{
    while (c && c->GetParent()) c = c->GetParent();
    return c;
}

int TConstructMap::IndexOf(TContiguousRegion* region) const
{
    for (int i = 0; i < m_regionCount; ++i)
        if (m_regions[size_t(i)] == region) return i;
    return -1;
}

bool TConstructMap::AddRegion(TContiguousRegion* region)
{
    if (!region || m_regionCount >= kMaxEntries) return false;
    const int index = m_regionCount++;
    m_regions[size_t(index)] = region;
    region->SetIndex(index);
    // A copy: gathering another region never changes this one's list, but stays safe if it did.
    const std::vector<TConstruct*> infos = region->GetConstructInfos();
    for (TConstruct* c : infos)
    {
        TConstruct* root = RootOf(c);
        auto* q = dynamic_cast<TContiguousRegion*>(root->GetRegion());
        // A construct whose own region is already taken has nothing left to compete for here.
        if (q && q->IsConsumed()) continue;
        if (q)
        {
            // A refused region shows in the link that follows: it has no index to link.
            if (IndexOf(q) < 0) AddRegion(q);
            if (!AddConstructToRegion(root, q)) break;
        }
        // A part that stands for itself (flag bit 5) claims the region in its own name.
        TConstruct* claimant = c->HasFlagBit(5) && c != root ? c : root;
        if (!AddConstructToRegion(claimant, region)) return false;
    }
    return true;
}

bool TConstructMap::AddConstructToRegion(TConstruct* c, TContiguousRegion* region)
{
    const int index = IndexOf(region);
    if (index < 0) return false;
    int32_t value = 0;
    if (RegionRefuses(region, c, &value)) return false;
    const int16_t link = c->GetLinkNumber();
    const bool isCandidate = link >= 0 && link < m_candidateCount && m_candidates[size_t(link)].construct == c;
    if (!isCandidate && !AddCandidate(c, value)) return false;
    m_candidates[size_t(c->GetLinkNumber())].claimMask |= BitAtIndex(index);
    m_regionsSeen = m_regionCount;
    return true;
}

bool TConstructMap::RegionRefuses(TContiguousRegion* region, TConstruct* c, int32_t* value)
{
    *value = 0;
    const auto* stem = dynamic_cast<const TStemConstruct*>(c);
    if (!stem) return false;
    const uint32_t role = stem->GetRole();
    return (role == kStemHeadsAtLowerEnd && (region->GetFlags() & 0x80000000u)) ||
           (role == kStemless && (region->GetFlags() & 0x40000000u));
}

bool TConstructMap::AddCandidate(TConstruct* c, int32_t value)
{
    if (m_candidateCount >= kMaxEntries) return false;
    const int index = m_candidateCount++;
    ++m_candidatesAdded;
    TConstructMapEntry& e = m_candidates[size_t(index)];
    e = TConstructMapEntry();
    e.construct = c;
    c->SetLinkNumber(int16_t(index));
    if (!c->HasFlagBit(3)) m_allFlagged = 0;
    if (c->GetKindFor(value) & (kConstructBeamGroup | kConstructStem)) m_lineKindMask |= BitAtIndex(index);
    std::vector<TComponentContiguousRegion> components;
    c->CollectComponents(components);
    for (const TComponentContiguousRegion& component : components)
    {
        auto* r = dynamic_cast<TContiguousRegion*>(component.region);
        if (!r || r->IsSettled()) continue;
        int at = IndexOf(r);
        if (at < 0)
        {
            if (!AddRegion(r)) return false;
            at = IndexOf(r);
        }
        TConstructMapEntry& entry = m_candidates[size_t(index)];
        if (!(component.flags & 2)) entry.claimMask |= BitAtIndex(at);
        if (c->HasFlagBit(5)) m_flag5Mask |= BitAtIndex(index);
        if (!(component.flags & 1)) entry.requiredMask |= BitAtIndex(at);
    }
    return true;
}

int16_t TConstructMap::CachedConfidence(int index)
{
    TConstructMapEntry& e = m_candidates[size_t(index)];
    if (e.confidenceCache == 0x7fff) e.confidenceCache = e.construct->GetConfidence();
    return e.confidenceCache;
}

int16_t TConstructMap::CoverageQuality(int index)
{
    TConstructMapEntry& e = m_candidates[size_t(index)];
    if (e.coverageCache == 0x7fff) e.coverageCache = CoverageScore(int16_t(index), &e.coveredPixels, &e.regionPixels);
    return e.coverageCache;
}

int TConstructMap::SelectBest(uint32_t available)
{
    int chosen = -1;
    int16_t score = 0, chosenQuality = 0;
    for (int i = 0; i < m_candidateCount; ++i)
    {
        TConstruct* c = m_candidates[size_t(i)].construct;
        if (!(available & BitAtIndex(i)) || !(c->GetFlags() & TConstruct::kPairOff)) continue;
        const int16_t q = CoverageQuality(i), confidence = CachedConfidence(i);
        if (chosen < 0)
        {
            if (confidence != 0) chosen = i, score = confidence, chosenQuality = q;
            continue;
        }
        TConstruct* b = m_candidates[size_t(chosen)].construct;
        const int16_t d = int16_t(b->RateRelation(c) - c->RateRelation(b));
        const int16_t s = d == 0 ? confidence : int16_t((100 - d) * confidence / 100);
        if (int16_t(s + q * 30 / 100) > int16_t(score + chosenQuality * 30 / 100))
        {
            score = std::max(confidence, score);
            chosen = i, chosenQuality = q;
        }
    }
    return chosen;
}

bool TConstructMap::ReportToCaller(TConstruct* c)
{
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!d || c->IsDeleted()) return false;
    TObjectAccumulator& a = *m_accumulator;
    const int32_t serial = c->GetSerial();
    auto show = [d](int32_t code, const void* record) { return record && d->ReportSymbol(code, record); };
    auto block = [](auto* r) -> const void* { return r ? &r->block : nullptr; };
    switch (c->GetKind())
    {
    case kConstructClef: return show(1, block(a.Clefs().FindSerial(serial)));
    case kConstructKeySignature: return show(2, block(a.KeySigs().FindSerial(serial)));
    case kConstructRest:
    case kConstructTailedRest: return show(5, block(a.Rests().FindSerial(serial)));
    case kConstructStem: return show(6, block(a.Chords().FindSerial(serial)));
    case kConstructArc: return show(7, block(a.Arcs().FindSerial(serial)));
    case kConstructHairpin: return show(9, block(a.Hairpins().FindSerial(serial)));
    case kConstructAccidental:
    {
        THNPAccidentalEntry entry{};
        a.WriteAccidental(static_cast<TAccidentalConstruct*>(c), entry);
        return show(10, &entry);
    }
    case kConstructBeamGroup:
        for (TStemConstruct* stem : static_cast<TBeamGroupConstruct*>(c)->stems)
            if (!show(6, block(a.Chords().FindSerial(stem->GetSerial())))) return false;
        return true;
    default: return false;
    }
}

uint32_t TConstructMap::OtherVoicesOf(const TStemConstruct& refused, uint32_t available) const
{
    const int32_t stroke = refused.GetEpisodeIndex(nullptr);
    uint32_t voices = 0;
    for (int i = 0; i < m_candidateCount; ++i)
    {
        const auto* s = dynamic_cast<const TStemConstruct*>(m_candidates[size_t(i)].construct);
        if (!(available & BitAtIndex(i)) || !s || s == &refused || s->role == refused.role) continue;
        // A stem of the other role on a head of the recorded note, drawn with a stroke of its own
        // (the same stroke read with its heads at the other end is the recorded note again).
        const int32_t own = s->GetEpisodeIndex(nullptr);
        if (own < 0 || own == stroke) continue;
        const bool twin = std::any_of(s->heads.begin(), s->heads.end(), [&](const THeadConstruct* h) {
            return std::any_of(refused.heads.begin(), refused.heads.end(),
                               [&](const THeadConstruct* g) { return g->staffPosition == h->staffPosition; });
        });
        if (twin) voices |= BitAtIndex(i);
    }
    return voices;
}

namespace {

// The end of a stem's line away from its heads.
int32_t FarEnd(const TStemConstruct& s)
{
    const TSRect& box = const_cast<TStemConstruct&>(s).GetBounds();
    return std::abs(box.top - s.headEndY) > std::abs(box.bottom - s.headEndY) ? box.top : box.bottom;
}

}  // namespace

bool TConstructMap::RunsAwayFrom(const TStemConstruct& twin, const TStemConstruct& winner)
{
    const int32_t way = FarEnd(winner) > winner.headEndY ? 1 : -1;
    return (winner.headEndY - FarEnd(twin)) * way >= HandwritingEngine.metrics.staveSize;
}

int TConstructMap::SharedHeadVoice(TStemConstruct& winner, uint32_t available)
{
    const int32_t near = HandwritingEngine.metrics.staveSize * 33 / 100;
    const uint32_t others = OtherVoicesOf(winner, available);
    uint32_t twins = 0;
    for (int i = 0; i < m_candidateCount; ++i)
    {
        if (!(others & BitAtIndex(i))) continue;
        auto* s = static_cast<TStemConstruct*>(m_candidates[size_t(i)].construct);
        // The winner's heads, each within the reach the linked-stem pass gives twin heads, and a
        // line that leaves them on the far side: the sides of the heads read as a stem of the other
        // way run along the winner's own stem.
        if (s->heads.size() != winner.heads.size() || !RunsAwayFrom(*s, winner)) continue;
        const bool twin = std::all_of(s->heads.begin(), s->heads.end(), [&](const THeadConstruct* h) {
            return std::any_of(winner.heads.begin(), winner.heads.end(), [&](const THeadConstruct* g) {
                const TSPoint a = h->GetAnchor(), b = g->GetAnchor();
                const double dx = a.x - b.x, dy = a.y - b.y;
                return g->staffPosition == h->staffPosition && int32_t(std::sqrt(dx * dx + dy * dy)) < near;
            });
        });
        if (twin) twins |= BitAtIndex(i);
    }
    return twins ? SelectBest(twins) : -1;
}

int TConstructMap::TailedStemOfLine(const TStemConstruct& stemless, uint32_t available)
{
    const TLinePrimitive* line = stemless.GetLinePrimitive();
    if (!line) return -1;
    uint32_t tailed = 0;
    for (int i = 0; i < m_candidateCount; ++i)
    {
        const auto* s = dynamic_cast<const TStemConstruct*>(m_candidates[size_t(i)].construct);
        if ((available & BitAtIndex(i)) && s && s != &stemless && s->role != kStemless && !s->tails.empty() &&
            s->GetLinePrimitive() == line && CachedConfidence(i) >= 3)
            tailed |= BitAtIndex(i);
    }
    return tailed ? SelectBest(tailed) : -1;
}

bool TConstructMap::AcceptSharedHeadVoice(int index, int32_t round, uint32_t& covered)
{
    TConstructMapEntry& e = m_candidates[size_t(index)];
    TConstruct* c = e.construct;
    c->SetDeleted(false);
    if (CachedConfidence(index) < 3 || m_accumulator->Accumulate(c) == 0) return false;
    if (!ReportToCaller(c))
    {
        c->Withdraw();
        return false;
    }
    c->SetAccumulated(true, true);
    covered |= e.claimMask;
    return c->Refine(6, round);
}

bool TConstructMap::Resolve(int32_t round)
{
    if (!m_accumulator) return false;
    AddRegion(m_seedRegion);
    if (m_candidateCount == 0)
    {
        for (int i = 0; i < m_regionCount; ++i) m_regions[size_t(i)]->SetIndex(-1);
        return false;
    }
    const uint32_t all = m_regionsSeen >= 32 ? 0xffffffffu : BitAtIndex(m_regionsSeen) - 1;
    uint32_t available = m_candidateCount >= 32 ? 0xffffffffu : BitAtIndex(m_candidateCount) - 1;
    uint32_t covered = 0, withdrawn = 0;
    bool changed = false;
    for (;;)
    {
        int best = SelectBest(available);
        if (best < 0) break;
        // A line with flags at one end is a stem: a stemless chord read on it (its heads taken for
        // a breve's, the line for the breve's bar) gives way to the stem reading with the tails.
        if (!HNPIsInkInput())
            if (auto* s = dynamic_cast<TStemConstruct*>(m_candidates[size_t(best)].construct); s && s->role == kStemless)
                if (const int tailed = TailedStemOfLine(*s, available); tailed >= 0)
                {
                    s->Remove();
                    best = tailed;
                }
        // The candidates this round removes, so that a refusal takes back only the one refused.
        uint32_t removed = 0;
        for (int i = 0; i < best; ++i)
        {
            TConstruct* beaten = m_candidates[size_t(i)].construct;
            if (!beaten->IsDeleted()) removed |= BitAtIndex(i);
            beaten->Remove();
        }
        TConstructMapEntry& e = m_candidates[size_t(best)];
        TConstruct* c = e.construct;
        if (CachedConfidence(best) < 3) break;
        if (m_accumulator->Accumulate(c) == 0)
        {
            // A stem the accumulator refuses though it stands (a later pass reading a recorded
            // note again) leaves the region to the other voice of a two-voice chord, whose stem
            // would otherwise never be read: the pass that recorded the note settled the region
            // with a single chord.
            uint32_t voices = 0;
            if (c->GetKind() == kConstructStem && !c->IsDeleted())
                voices = OtherVoicesOf(*static_cast<TStemConstruct*>(c), available & ~BitAtIndex(best));
            if (c->GetKind() != kConstructAccidental && !voices) break;
            // A refused accidental leaves the election; the removals of this round are undone.
            for (int i = 0; i < m_candidateCount; ++i) m_candidates[size_t(i)].construct->SetDeleted(false);
            available = voices ? voices : available & ~BitAtIndex(best);
            continue;
        }
        if (HNPIsInkInput() && !ReportToCaller(c))
        {
            c->Withdraw();
            withdrawn |= e.claimMask;
            available &= ~BitAtIndex(best);
            // The caller's refusal takes this candidate out of the election alone: those it beat
            // stand again (left deleted, each would in turn count as refused, and the region's ink
            // would go unread).
            for (int i = 0; i < best; ++i)
                if (removed & BitAtIndex(i)) m_candidates[size_t(i)].construct->SetDeleted(false);
            continue;
        }
        c->SetAccumulated(true, true);
        covered |= e.claimMask;
        int32_t mode = 0;
        if (auto* own = dynamic_cast<TContiguousRegion*>(c->GetRegion()))
        {
            own->SetSettled();
            own->SetOwner(c);
            if ((c->GetKind() & (kConstructBeamGroup | kConstructStem)) && (own->GetFlags() & 0x10000000)) mode = 16;
        }
        // Pen input: a chord drawn with a stem on each side of the same heads. The winner settles
        // the region, and the other voice's stem, which later passes would read on it, never got
        // a map: it is recorded with the winner (before the winner's cut changes its line).
        const int twin = c->GetKind() == kConstructStem && HNPIsInkInput()
                             ? SharedHeadVoice(*static_cast<TStemConstruct*>(c), available & ~BitAtIndex(best))
                             : -1;
        changed |= c->Refine(mode + 6, round);
        if (twin >= 0) changed |= AcceptSharedHeadVoice(twin, round, covered);
        break;
    }
    for (int i = 0; i < m_candidateCount; ++i) m_candidates[size_t(i)].construct->SetLinkNumber(-1);
    for (int i = 0; i < m_regionCount; ++i)
    {
        TContiguousRegion* r = m_regions[size_t(i)];
        r->SetIndex(-1);
        if (i >= m_regionsSeen) continue;
        r->GetConstructInfos().clear();
        if (((covered | withdrawn) & BitAtIndex(i)) && !(r->GetFlags() & kRegionSecondClaim)) r->SetSettled();
    }
    return (all & ~covered) != 0 || changed;
}
