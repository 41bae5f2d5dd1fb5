// The stems of one candidate beam group by value: their order kept through erasing, the beam fit,
// the majority role, the beams cut back at the group's ends.
#include "engine/StemVectors.h"

#include "engine/BeamConstructs.h"
#include "engine/BitmapRegions.h"
#include "engine/EngineState.h"
#include "engine/LinePrimitives.h"
#include "engine/LinkedStems.h"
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

TStemConstruct* TStemConstructVector::AppendStem(TLinePrimitive* line, TStemConstruct& stem)
{
    if (!line || m_items.size() == m_items.capacity()) return nullptr;
    stem.GetPrimitives().push_back(line);
    stem.SetRegionTo(line->GetRegion());
    return Append(stem);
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

namespace {

// The x of a stem's line end at its heads: the larger-y end for heads there, else the smaller.
int32_t HeadSideLineX(const TStemConstruct& s)
{
    const TLinePrimitive* line = s.GetLinePrimitive();
    if (!line) return s.GetX();
    const bool upper = s.role == kStemHeadsAtUpperEnd;
    const TSPoint& a = line->GetStart();
    const TSPoint& b = line->GetEnd();
    return (a.y >= b.y) == upper ? a.x : b.x;
}

TPrimitive* FirstPrimitiveOf(THeadConstruct& h)
{
    return h.GetPrimitives().empty() ? nullptr : h.GetPrimitives().front();
}

}  // namespace

bool TStemConstructVector::OneHeadSeenTwice() const
{
    if (m_items.size() != 2 || m_items[0].heads.size() != 1 || m_items[1].heads.size() != 1) return false;
    const THeadConstruct* a = m_items[0].heads.front();
    const THeadConstruct* b = m_items[1].heads.front();
    return a->GetStaffPosition() == b->GetStaffPosition() && TSPoint::Distance(a->GetAnchor(), b->GetAnchor()) <= 19;
}

size_t TStemConstructVector::CloseStemToErase(size_t a, int32_t c, TBeamRecordList& beams)
{
    TStemConstruct& A = m_items[a];
    TStemConstruct& B = m_items[a + 1];
    const size_t b = a + 1;
    if (m_items.size() > 2)
    {
        const uint32_t r = MajorityRole(beams, nullptr, nullptr, false);
        if (A.role == r && B.role != r) return b;
        if (A.role != r && B.role != r) return a;
    }
    const int16_t mean = MeanConfidence();
    const int16_t ca = A.TConstruct::GetConfidence(), cb = B.TConstruct::GetConfidence();
    if (ca == mean && cb != mean) return b;
    if (cb == mean && ca != mean) return a;
    if (std::abs(A.GetConfidence() - B.GetConfidence()) > HandwritingEngine.engineMetrics.gStemMetric8)
        return A.GetConfidence() < B.GetConfidence() ? a : b;
    if (a == 0) return B.GetX() - beams.leftLimit < beams.leftLimit - A.GetX() ? a : b;
    if (b == m_items.size() - 1) return beams.rightLimit - A.GetX() < B.GetX() - beams.rightLimit ? b : a;
    const TLinePrimitive* next = m_items[b + 1].GetLinePrimitive();
    const TLinePrimitive* lineB = B.GetLinePrimitive();
    if (next && lineB && next->GetStart().x - lineB->GetStart().x >= c) return a;
    return b;
}

bool TStemConstructVector::EraseWithHeads(TBeamRecordList& beams, size_t index, bool& replacedFirst, bool& replacedLast)
{
    const bool first = index == 0, last = index + 1 == m_items.size();
    // The heads go with the stem: none may keep a parent that the vector moves another stem into.
    const std::vector<THeadConstruct*> heads = m_items[index].heads;
    if (!EraseStem(beams, index)) return false;
    for (THeadConstruct* h : heads)
    {
        h->SetParent(nullptr);
        if (auto* region = dynamic_cast<TContiguousRegion*>(h->GetRegion()))
        {
            TConstructInfoVector::Erase(region->GetConstructInfos(), h);
            if (region->GetOwner() == h) region->SetOwner(nullptr);
        }
    }
    replacedFirst |= first, replacedLast |= last;
    return true;
}

bool TStemConstructVector::PruneSharedHeads(TBeamRecordList& beams, bool& replacedFirst, bool& replacedLast)
{
    const int32_t reach = 3 * HandwritingEngine.metrics.staveSize;
    for (size_t i = 0; i < m_items.size(); ++i)
        for (size_t j = i; j < m_items.size(); ++j)
        {
            TStemConstruct& A = m_items[i];
            TStemConstruct& B = m_items[j];
            if (std::abs(B.GetX() - A.GetX()) > reach) continue;
            for (size_t p = 0; p < A.heads.size(); ++p)
                for (size_t q = i == j ? p + 1 : 0; q < B.heads.size(); ++q)
                {
                    THeadConstruct* ha = A.heads[p];
                    THeadConstruct* hb = B.heads[q];
                    if (ha == hb) continue;
                    TPrimitive* fa = FirstPrimitiveOf(*ha);
                    if (fa && fa == FirstPrimitiveOf(*hb))
                    {
                        // One stroke taken as a head twice: the stem with more heads gives it up.
                        const bool fromA = A.heads.size() >= B.heads.size();
                        TStemConstruct& loser = fromA ? A : B;
                        DetachHead(loser.heads, fromA ? p : q);
                        if (loser.heads.empty() && !EraseWithHeads(beams, fromA ? i : j, replacedFirst, replacedLast))
                            return false;
                        return true;
                    }
                    if (i == j) continue;
                    const int32_t ax = ha->GetAnchor().x, bx = hb->GetAnchor().x;
                    if ((A.GetX() < B.GetX() && ax > bx) || (A.GetX() > B.GetX() && ax < bx))
                    {
                        // Stems crossing over to each other's heads: the one farther from its head goes.
                        const size_t gone = std::abs(B.GetX() - bx) > std::abs(A.GetX() - ax) ? j : i;
                        return EraseWithHeads(beams, gone, replacedFirst, replacedLast);
                    }
                }
        }
    return false;
}

namespace {

// Our own rule for print: the least spacing of two stems of one role stands for a head between
// them, and the learned head width is the page's. A group of cue notes has smaller heads and its
// stems stand closer than a full head is wide. Two such stems stay when the beam's ink joins them
// (one region), each carries one head, neither head reaches the other stem, and the spacing that
// the wider of their own heads asks for is met. The strokes of a key's separate signs, read as
// stems under a line, never share a region.
bool NarrowHeadsStandClear(TParseDispatcher& d, const TStemConstruct& A, const TStemConstruct& B, int32_t spacing)
{
    if (A.heads.size() != 1 || B.heads.size() != 1 || !A.GetRegion() || A.GetRegion() != B.GetRegion()) return false;
    const TStemConstruct& left = A.GetX() <= B.GetX() ? A : B;
    const TStemConstruct& right = &left == &A ? B : A;
    const THeadConstruct& l = *left.heads.front();
    const THeadConstruct& r = *right.heads.front();
    if (l.width <= 0 || r.width <= 0) return false;
    if (l.GetAnchor().x + (l.width + 1) / 2 >= right.GetX() || r.GetAnchor().x - r.width / 2 <= left.GetX()) return false;
    int32_t own = 0, quarter = 0;
    BeamConstructs::GetBeamedStemSpacing(d, &own, &quarter, MaxInt(l.width, r.width));
    return spacing >= own;
}

}  // namespace

bool TStemConstructVector::PruneGroupStems(TBeamRecordList& beams, const TBeamRecord** mainBeam)
{
    if (m_items.empty()) return false;
    m_items.front().flags |= 0x4000;
    m_items.back().flags |= 0x8000;
    bool replacedFirst = false, replacedLast = false;
    // Two stems on one head are no group, however close they stand.
    if (OneHeadSeenTwice())
    {
        Clear();
        return false;
    }
    // Neighbours closer than beamed stems stand are one note's strokes (an accidental's, a
    // head's scribble), not two notes: one of them goes.
    if (TParseDispatcher* d = TParseDispatcher::GetCurrent())
    {
        int32_t sameRole = 0, otherRole = 0;
        BeamConstructs::GetBeamedStemSpacing(*d, &sameRole, &otherRole);
        const int32_t bendLimit = MinInt(HandwritingEngine.engineMetrics.gStemMetric18, HandwritingEngine.metrics.quarterStave);
        for (bool erased = true; erased && m_items.size() >= 2;)
        {
            erased = false;
            for (size_t a = 0; a + 1 < m_items.size(); ++a)
            {
                TStemConstruct& A = m_items[a];
                TStemConstruct& B = m_items[a + 1];
                const int32_t c = MinInt(std::abs(B.GetX() - A.GetX()), std::abs(HeadSideLineX(B) - HeadSideLineX(A)));
                const int32_t k = MinInt(std::abs(B.MeasureOverhangBend() - A.MeasureOverhangBend()), bendLimit);
                if (c + k >= (A.role == B.role ? sameRole : otherRole)) continue;
                // A pair alone under a line is as often a sign's two strokes (a clef's, under its curl).
                if (m_items.size() >= 3 && A.role == B.role && !HNPIsInkInput() && NarrowHeadsStandClear(*d, A, B, c + k))
                    continue;
                if (!EraseWithHeads(beams, CloseStemToErase(a, c, beams), replacedFirst, replacedLast)) return false;
                erased = true;
                break;
            }
        }
    }
    if (OneHeadSeenTwice())
    {
        Clear();
        return false;
    }
    while (m_items.size() >= 2 && PruneSharedHeads(beams, replacedFirst, replacedLast))
    {
    }
    if (m_items.size() == 2 && m_items[0].role == m_items[1].role && SameChordByFarHeads(m_items[0], m_items[1]))
        return false;
    if (beams.beams.empty() || m_items.size() < 2) return false;
    if (replacedFirst) m_flags |= kReplacedFirst, m_items.front().flags |= 0x2 | 0x4000;
    if (replacedLast) m_flags |= kReplacedLast, m_items.back().flags |= 0x8000;
    if (mainBeam) *mainBeam = beams.ElectMain();
    return true;
}
