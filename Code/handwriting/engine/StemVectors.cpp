// The stems of one candidate beam group by value: their order kept through erasing, the beam fit,
// the majority role, the beams cut back at the group's ends.
#include "engine/StemVectors.h"

#include "engine/BeamConstructs.h"
#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"

#include <algorithm>

int32_t TBeamRecord::YAtX(int32_t x) const { return line ? line->StaffYAtX(x) : yMeasure; }

const TBeamRecord* TBeamRecordList::ElectMain()
{
    TBeamRecord* best = nullptr;
    for (TBeamRecord& b : beams)
    {
        if (b.beamFlags & kMainBeam) return &b;
        if (!best || b.rightX - b.leftX > best->rightX - best->leftX) best = &b;
    }
    if (best) best->beamFlags |= kMainBeam;
    return best;
}

namespace {

// The beam over the stem's x met highest (top) or lowest.
int32_t BeamYOverStem(TStemConstruct& stem, const TBeamRecordList& beams, bool top, TSPoint& point)
{
    const int32_t x = stem.GetX();
    int32_t best = kEmptyValue;
    // A beam holds the stems of its stem range: a stem drawn a little beyond the beam's end is
    // still one of its stems.
    for (const TBeamRecord& b : beams.beams)
    {
        const int32_t m = BeamConstructs::StemRangeMargin(b.rightX - b.leftX);
        if (x <= b.leftX - m || x >= b.rightX + m) continue;
        const int32_t y = b.YAtX(x);
        if (best == kEmptyValue || (top ? y > best : y < best)) best = y;
    }
    if (best == kEmptyValue && beams.leftLimit < beams.rightLimit && beams.leftLimit <= x && x <= beams.rightLimit)
        for (const TBeamRecord& b : beams.beams)
            if (b.beamFlags & TBeamRecordList::kMainBeam) best = b.YAtX(x);
    point = best == kEmptyValue ? TSPoint{kEmptyValue, kEmptyValue} : TSPoint{x, best};
    return best;
}

}  // namespace

int32_t TopBeamY(TStemConstruct& stem, const TBeamRecordList& beams)
{
    return BeamYOverStem(stem, beams, true, stem.topBeamPoint);
}

int32_t BottomBeamY(TStemConstruct& stem, const TBeamRecordList& beams)
{
    return BeamYOverStem(stem, beams, false, stem.bottomBeamPoint);
}

TStemConstruct* TStemConstructVector::Append(const TStemConstruct& stem)
{
    if (m_items.size() == m_items.capacity()) return nullptr;
    TStemConstruct& copy = m_items.emplace_back(stem);
    copy.SetParent(m_owner);
    for (THeadConstruct* h : copy.heads) h->SetParent(&copy);
    return &copy;
}

void TStemConstructVector::EraseAt(size_t index)
{
    if (index >= m_items.size()) return;
    for (size_t i = index; i + 1 < m_items.size(); ++i) m_items[i].AssignStem(m_items[i + 1]);
    m_items.pop_back();
}

void TStemConstructVector::Clear()
{
    while (!m_items.empty()) m_items.pop_back();
}

int16_t TStemConstructVector::MeanConfidence() const
{
    if (m_items.empty()) return 0;
    int32_t sum = 0;
    for (const TStemConstruct& s : m_items) sum += s.TConstruct::GetConfidence();
    return int16_t(double(sum) / double(m_items.size()) + 0.5);
}

TStemConstruct* TStemConstructVector::FindByX(int32_t x)
{
    for (TStemConstruct& s : m_items)
        if (s.GetX() == x) return &s;
    return nullptr;
}

bool TStemConstructVector::DropSingleFlagged()
{
    if (m_items.size() < 3) return false;
    size_t flagged = m_items.size();
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].flags & 0x800)
        {
            if (flagged != m_items.size()) return false;
            flagged = i;
        }
    if (flagged == m_items.size() || m_items[flagged].beamFit <= 60) return false;
    EraseAt(flagged);
    return true;
}

int16_t TStemConstructVector::RateBeamFit(const TBeamRecordList& beams)
{
    if (m_items.empty()) return 0;
    int32_t sum = 0;
    for (TStemConstruct& s : m_items)
    {
        const int32_t a = TopBeamY(s, beams), b = BottomBeamY(s, beams);
        const TLinePrimitive* line = s.GetLinePrimitive();
        if (a == kEmptyValue || b == kEmptyValue || !line) return 100;
        const int32_t startY = line->GetStart().y, endY = line->GetEnd().y;
        int32_t e, reach, d;
        if (s.role == kStemHeadsAtUpperEnd)
            e = MaxInt(startY - b, 0), reach = a - startY, d = endY - MaxInt(b, startY);
        else
            e = MaxInt(a - endY, 0), reach = endY - b, d = MinInt(a, endY) - startY;
        int32_t g = MaxInt(reach, 0);
        if (s.flags & 0x100000) g /= 2;
        if (g < e) s.flags |= 0x80000, g = e;
        s.beamFit = PercentOf(g, d);
        sum += s.beamFit;
    }
    return int16_t(sum / int32_t(m_items.size()));
}

TStaffInfo* TStemConstructVector::GroupStaff(const TBeamRecord* mainBeam) const
{
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (m_items.empty() || !d) return nullptr;
    int32_t low = kEmptyValue, high = int32_t(0x80000000);
    for (const TStemConstruct& s : m_items)
        if (const TBitmapRegion* r = s.GetRegion()) low = MinInt(low, r->GetBounds().top), high = MaxInt(high, r->GetBounds().bottom);
    if (mainBeam && mainBeam->line && mainBeam->line->GetRegion())
    {
        const TSRect& r = mainBeam->line->GetRegion()->GetBounds();
        low = MinInt(low, r.top), high = MaxInt(high, r.bottom);
    }
    return low == kEmptyValue ? nullptr : d->NearerStaff(low, high, nullptr);
}

uint32_t TStemConstructVector::MajorityRole(TBeamRecordList& beams, const TBeamRecord* mainBeam, bool* allSame, bool reassign)
{
    const auto count4 = [this]() {
        return int32_t(std::count_if(m_items.begin(), m_items.end(), [](const TStemConstruct& s) { return s.role == kStemHeadsAtUpperEnd; }));
    };
    const int32_t m4 = count4(), m8 = int32_t(m_items.size()) - m4;
    uint32_t role = m4 > m8 ? kStemHeadsAtUpperEnd : kStemHeadsAtLowerEnd;
    if (m4 == m8)
    {
        // A tie: the stems of the group's own staff decide.
        TParseDispatcher* d = TParseDispatcher::GetCurrent();
        const TStaffInfo* staff = GroupStaff(mainBeam);
        int32_t i = 0, j = 0;
        for (const TStemConstruct& s : m_items)
        {
            const TLinePrimitive* line = s.GetLinePrimitive();
            if (!line || !d || d->NearerStaff(line->GetBounds()->top, line->GetBounds()->bottom, nullptr) != staff) continue;
            (s.role == kStemHeadsAtUpperEnd ? i : j) += 1;
        }
        role = i < j ? kStemHeadsAtLowerEnd : kStemHeadsAtUpperEnd;
    }
    if (allSame) *allSame = m4 == 0 || m8 == 0;
    if (!reassign) return role;
    for (size_t k = 0; k < m_items.size();)
    {
        if (m_items[k].role != role && EraseStem(beams, k)) k = 0;
        else ++k;
    }
    return beams.ElectMain() ? role : kStemUndecided;
}

bool TStemConstructVector::EraseStem(TBeamRecordList& beams, size_t index)
{
    if (m_items.size() < 2 || index >= m_items.size()) return false;
    const int32_t s = HandwritingEngine.metrics.staveSize;
    if (index == m_items.size() - 1)
    {
        const int32_t x = m_items[index - 1].GetX();
        for (TBeamRecord& b : beams.beams)
            if (b.rightX > x) b.rightX = x;
        std::erase_if(beams.beams, [s](const TBeamRecord& b) { return b.rightX - b.leftX < s; });
        beams.rightLimit = x;
    }
    else if (index == 0)
    {
        const int32_t x = m_items[1].GetX();
        for (TBeamRecord& b : beams.beams)
            if (b.leftX < x) b.leftX = x;
        std::erase_if(beams.beams, [s](const TBeamRecord& b) { return b.rightX - b.leftX < s; });
        beams.leftLimit = x;
    }
    if (beams.beams.empty()) return false;
    EraseAt(index);
    return true;
}

namespace {

// The head nearest the free end: the lowest of a stem whose heads sit at its upper end.
const THeadConstruct* FarHead(const TStemConstruct& s)
{
    const THeadConstruct* far = nullptr;
    const bool up = s.role == kStemHeadsAtUpperEnd;
    for (const THeadConstruct* h : s.heads)
        if (!far || (up ? h->GetAnchor().y < far->GetAnchor().y : h->GetAnchor().y > far->GetAnchor().y)) far = h;
    return far;
}

// Two stems whose far heads lie on one region, joined by ink, are one chord's, unless the heads
// are the same ledger-line head at one position.
bool SameChordByFarHeads(const TStemConstruct& a, const TStemConstruct& b)
{
    const THeadConstruct* ha = FarHead(a);
    const THeadConstruct* hb = FarHead(b);
    if (!ha || !hb || !ha->GetRegion() || ha->GetRegion() != hb->GetRegion()) return false;
    const bool bothLedger = (ha->headFlags & 0x200) && (hb->headFlags & 0x200);
    if (ha->GetStaffPosition() == hb->GetStaffPosition() && bothLedger) return false;
    return ha->GetRegion()->TraceSegment(ha->GetAnchor(), hb->GetAnchor()) == 0;
}

}  // namespace

bool TStemConstructVector::PruneGroupStems(TBeamRecordList& beams, const TBeamRecord** mainBeam)
{
    if (m_items.empty()) return false;
    m_items.front().flags |= 0x4000;
    m_items.back().flags |= 0x8000;
    if (m_items.size() == 2 && m_items[0].heads.size() == 1 && m_items[1].heads.size() == 1)
    {
        const THeadConstruct* a = m_items[0].heads.front();
        const THeadConstruct* b = m_items[1].heads.front();
        if (a->GetStaffPosition() == b->GetStaffPosition() && TSPoint::Distance(a->GetAnchor(), b->GetAnchor()) <= 19)
        {
            Clear();
            return false;
        }
    }
    if (m_items.size() == 2 && m_items[0].role == m_items[1].role && SameChordByFarHeads(m_items[0], m_items[1]))
        return false;
    if (beams.beams.empty() || m_items.size() < 2) return false;
    if (mainBeam) *mainBeam = beams.ElectMain();
    return true;
}
