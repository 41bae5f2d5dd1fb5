#include "engine/KeySignatures.h"

#include "engine/BarLineConstructs.h"
#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/ParseDispatcher.h"
#include "engine/ParseStatistics.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint64_t kOptionFreeKeyCheckOff = 1ull << 12;
constexpr int16_t kOutsideStaff = -1000;
constexpr int16_t kTrimDeviation = 61;

// The offsets of the key's positions above the clef's base step, from the leftmost accidental.
constexpr int16_t kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};
constexpr int16_t kFlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};

const TEngineMetricTable& KeyMetrics() { return HandwritingEngine.engineMetrics; }

// The staff's place in its system: without a known clef the lowest staff of a system is taken
// for a bass staff, on every system alike.
int32_t IndexInSystem(TParseDispatcher& d, const TStaffInfo& staff)
{
    int32_t below = 0;
    for (int16_t i = 0; i < d.GetStaffCount(); ++i)
        if (const TStaffInfo* s = d.GetStaff(i); s && s->system == staff.system && s->index < staff.index) ++below;
    return below;
}

int32_t BaseStep(uint8_t clef)
{
    switch (clef)
    {
    case 1: return 5;
    case 4: return 4;
    case 5: return 6;
    case 7: return 3;
    default: return 32767;
    }
}

bool IsKeySigExcluded(TParseDispatcher& d, const TAccidentalConstruct& a)
{
    if (d.IsScannedInput()) return false;
    const TStaffInfo* staff = d.GetStaff(a.GetStaffId());
    if (!staff || staff->GetClefCode() == 128) return true;
    return a.centre.x - staff->GetKnownClefEndX() > KeyMetrics().gKeySigMetric4;
}

// A bar line of the staff standing less than `distance` before x. The bar-line query counts only
// a double bar made of one region; on a scanned page the two lines of a double bar are two regions
// once the stave lines are gone, so a key change after one would never be placed.
bool ScannedBarlineBefore(TParseDispatcher& d, int16_t staffId, int32_t x, int32_t distance)
{
    if (!d.IsScannedInput()) return false;
    auto& bars = d.GetConstructs().barlines;
    for (size_t i = 0; i < bars.size(); ++i)
    {
        TBarlineConstruct& b = bars[i];
        if (b.IsDeleted() || staffId < b.firstStaff || staffId > b.lastStaff) continue;
        if (b.anchorX <= x && x - b.anchorX < distance) return true;
    }
    return false;
}

bool InsideWidened(const TSRect& r, int32_t m, const TSPoint& p)
{
    return p.x >= r.left - m && p.x < r.right + m && p.y >= r.top - m && p.y < r.bottom + m;
}

// Drops the rightmost members while the positions stray too far from the key's order; the
// dropped ones are free again.
size_t TrimKey(TParseDispatcher& d, TKeySignatureConstruct& key, const TStaffInfo& staff)
{
    while (!key.members.empty())
    {
        key.deviation = KeyStepDeviation(d, key, staff);
        if (key.deviation < kTrimDeviation) break;
        key.members.front()->SetMarked(false);
        key.members.erase(key.members.begin());
    }
    return key.members.size();
}

// A later pass finds the signs of a key recorded in an earlier one again (their regions stay in the
// map): such a copy is that key's sign, taken, and starts no second key over the first.
bool CopiesRecordedMember(const std::vector<TAccidentalConstruct*>& sorted, const TAccidentalConstruct& a)
{
    const int32_t reach = MaxInt(HandwritingEngine.metrics.quarterStave, 1);
    for (const TAccidentalConstruct* m : sorted)
    {
        const TConstruct* key = m->GetParent();
        if (m == &a || m->type != a.type || !key || key->GetKind() != kConstructKeySignature) continue;
        if (!key->IsAccumulated(false)) continue;
        if (std::abs(m->centre.x - a.centre.x) <= reach && std::abs(m->centre.y - a.centre.y) <= reach) return true;
    }
    return false;
}

// Level with a head, yet not at the head's step: on a scanned page the sign's own position is
// measured from its centre, and a head read a step from it (the key's last sharp beside the first
// note) is not the note the sign belongs to.
bool LevelWithAnotherStep(const TParseDispatcher& d, const TAccidentalConstruct& a, int16_t position)
{
    return d.IsScannedInput() && a.head && a.head->staffPosition != position;
}

// On a scanned page a false head read just after a key (a time signature's digit) is level with the
// key's last sign, which therefore starts no group. Right of a grown key of two or more signs, such
// a sign spaced as the key's own (within a quarter of the stave) and at the key's next step joins
// it as its rightmost member.
void TakeLevelSignOnTheRight(TParseDispatcher& d, const std::vector<TAccidentalConstruct*>& sorted, size_t start,
                             TKeySignatureConstruct& key, TStaffInfo& staff)
{
    if (!d.IsScannedInput() || key.members.size() < 2 || key.members.size() >= kKeySignatureMembers) return;
    const int32_t quarter = MaxInt(HandwritingEngine.metrics.quarterStave, 1);
    const TAccidentalConstruct& last = *key.members[0];
    const int32_t spacing = last.centre.x - key.members[1]->centre.x;
    for (size_t k = start; k-- > 0;)
    {
        TAccidentalConstruct& b = *sorted[k];
        if (b.IsDeleted() || b.type != key.accidentalType || b.IsMarked() || b.GetStaffId() != last.GetStaffId()) continue;
        if (!(b.linkFlags & TAccidentalConstruct::kLevelWithHead)) continue;
        if (std::abs(b.centre.x - last.centre.x - spacing) > quarter) continue;
        const int16_t q = staff.PositionAtPoint(b.centre);
        if (q <= kOutsideStaff) continue;
        const int16_t before = b.stepCheck;
        b.stepCheck = q;
        key.members.insert(key.members.begin(), &b);
        if (KeyStepDeviation(d, key, staff) != 0)
        {
            key.members.erase(key.members.begin());
            b.stepCheck = before;
            continue;
        }
        b.SetMarked(true);
        key.centres.Include(b.centre);
        if (b.GetRegion()) key.area.Union(b.GetRegion()->GetBounds());
        b.Detach();
        return;
    }
}

void GroupKeySignatures(TParseDispatcher& d, std::vector<TAccidentalConstruct*>& sorted, uint8_t type)
{
    for (TAccidentalConstruct* a : sorted)
        if (a->type == type && !a->IsMarked() && !a->IsDeleted() && CopiesRecordedMember(sorted, *a))
            a->SetMarked(true);

    const bool freeCheck = !d.IsScannedInput() && !(d.GetOptions() & kOptionFreeKeyCheckOff);
    for (size_t i = 0; i < sorted.size(); ++i)
    {
        TAccidentalConstruct& a = *sorted[i];
        if (a.type != type || a.IsMarked() || a.IsDeleted()) continue;
        TStaffInfo* staff = d.FindStaffAtY(a.centre.y);
        if (!staff) continue;
        const int16_t p = staff->PositionAtPoint(a.centre);
        if (p <= kOutsideStaff) continue;
        if ((a.linkFlags & TAccidentalConstruct::kLevelWithHead) && !LevelWithAnotherStep(d, a, p)) continue;
        a.stepCheck = p;
        if ((a.linkFlags & TAccidentalConstruct::kLinked) && AccidentalHeadRelationScore(a) < 40) continue;
        if (IsKeySigExcluded(d, a)) continue;

        TKeySignatureConstruct key(a.GetRegion(), nullptr);
        key.accidentalType = type, key.ink = !d.IsScannedInput();
        key.centres = TSRect::FromPoint(a.centre);
        if (a.GetRegion()) key.area = a.GetRegion()->GetBounds();
        key.SetStaffId(a.GetStaffId());
        a.SetMarked(true);
        key.members.push_back(&a);
        // Growth: the first fitting accidental to the left joins, and the scan starts again; a
        // full key leaves the rest free.
        for (bool grown = true; grown && key.members.size() < kKeySignatureMembers;)
        {
            grown = false;
            for (size_t j = i + 1; j < sorted.size() && !grown; ++j)
            {
                TAccidentalConstruct& b = *sorted[j];
                if (b.IsDeleted() || b.type != type || b.IsMarked() || b.GetStaffId() != a.GetStaffId()) continue;
                if (IsKeySigExcluded(d, b)) continue;
                const int16_t q = staff->PositionAtPoint(b.centre);
                if (q <= kOutsideStaff || !InsideWidened(key.centres, KeyMetrics().gKeySigMetric1, b.centre)) continue;
                b.SetMarked(true);
                key.centres.Include(b.centre);
                if (b.GetRegion()) key.area.Union(b.GetRegion()->GetBounds());
                b.stepCheck = q;
                // The list stays rightmost first even when a member nearer in x joins later (it lay
                // outside the window until others widened it): the key's order counts from the left.
                const auto at = std::find_if(key.members.begin(), key.members.end(),
                                             [&](const TAccidentalConstruct* m) { return m->centre.x < b.centre.x; });
                key.members.insert(at, &b);
                b.Detach();
                grown = true;
            }
        }
        TakeLevelSignOnTheRight(d, sorted, i, key, *staff);
        if (TrimKey(d, key, *staff) == 0) continue;
        for (TAccidentalConstruct* m : key.members) m->staffStep = m->stepCheck;
        const int32_t leftX = key.members.back()->centre.x;
        const int32_t fromStart = leftX - staff->GetLeftX();
        const bool atStart = fromStart > 0 && fromStart < KeyMetrics().gKeySigMetric2;
        const bool afterBar = BarlineBefore(d, staff->GetId(), leftX, KeyMetrics().gKeySigMetric3, 0x2800) ||
                              ScannedBarlineBefore(d, staff->GetId(), leftX, KeyMetrics().gKeySigMetric3);
        const bool placed = atStart || freeCheck || afterBar;
        if (!placed) continue;  // the members stay taken
        // A key right after its clef or a bar line starts the music that follows as much as one
        // near the staff's start: rated 25 down (a key of a few signs after a clef already stands
        // more than five spaces in, a key change always) it would lose its region to any stem read
        // into its signs.
        if (d.IsScannedInput())
        {
            const bool nearStart =
                (key.centres.left + key.centres.right) / 2 <= staff->GetStartX() + KeyMetrics().gKeySigMetric2;
            key.startBonus = int16_t(nearStart || afterBar ? 25 : -25);
        }
        TKeySignatureConstruct* stored = d.GetConstructs().keySignatures.Add(key);
        if (!stored) continue;
        stored->SetConfidence(stored->GetConfidence());
        for (TAccidentalConstruct* m : stored->members) m->SetParent(stored);
        if (auto* region = dynamic_cast<TContiguousRegion*>(stored->GetRegion())) region->GetConstructInfos().push_back(stored);
    }
}

}  // namespace

const TSRect& TKeySignatureConstruct::GetBounds()
{
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    TAcciStat learned[3];  // sharp, flat, natural
    const bool present = d && d->GetStatistics().GetAccidentalKindMeans(&learned[0], &learned[1], &learned[2]);
    const TAcciStat* kind = !present ? nullptr : accidentalType == 2 ? &learned[0] : accidentalType == 3 ? &learned[1]
                            : accidentalType == 1 ? &learned[2] : nullptr;
    const bool narrow = kind && members.size() < 3;
    // Built afresh from the members each time: the members only ever grow in number while the key
    // is rated, and the construct starts with no rectangle ready for unions.
    m_bounds.Set(0x40000000, 0x40000000, int32_t(0xc0000000), int32_t(0xc0000000));
    for (const TAccidentalConstruct* m : members)
    {
        if (!m->GetRegion()) continue;
        TSRect r = m->GetRegion()->GetBounds();
        const TSPoint c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        if (narrow && kind->size.width > 0 && r.Width() > kind->size.width)
            r.left = c.x - kind->size.width / 2, r.right = c.x + kind->size.width / 2;
        if (narrow && kind->size.height > 0 && r.Height() > kind->size.height)
            r.top = c.y - kind->size.height / 2, r.bottom = c.y + kind->size.height / 2;
        m_bounds.Union(r);
    }
    return m_bounds;
}

int16_t TKeySignatureConstruct::GetConfidence() const
{
    const int32_t n = int32_t(members.size());
    int32_t sum = 0;
    for (const TAccidentalConstruct* m : members) sum += m->StoredConfidence();
    int32_t value = sum / MaxInt(n, 1) - 20 + 20 * n + startBonus;
    value = MinInt(value, 100 - deviation);
    if (ink && n == 1) value = MinInt(value, 60);
    return int16_t(value);
}

int16_t KeyStepDeviation(TParseDispatcher& d, const TKeySignatureConstruct& key, const TStaffInfo& staff)
{
    const size_t n = key.members.size();
    if (n == 0) return 0;
    uint8_t clef = staff.GetClefCode();
    if (clef == 128) clef = IndexInSystem(d, staff) == staff.GetSystemStaffCount() - 1 ? 7 : 1;
    const int32_t base = BaseStep(clef);
    const int16_t* order = key.accidentalType == 2 ? kSharpOrder : kFlatOrder;
    int32_t sum = 0;
    for (size_t j = 0; j < n; ++j)
    {
        const size_t fromLeft = n - 1 - j;
        const int32_t e = base + (fromLeft < 7 ? order[fromLeft] : 0);
        const int32_t dist = std::abs(e % 7 - key.members[j]->stepCheck % 7);
        sum += dist <= 6 ? std::min(dist, 7 - dist) : std::min(dist, dist - 7);
    }
    return int16_t(std::min(double(sum) / double(n) * 100.0, 100.0));
}

int16_t AccidentalHeadRelationScore(const TAccidentalConstruct& a)
{
    if (!(a.linkFlags & TAccidentalConstruct::kLinked)) return 0;
    if (!a.head) return (a.linkFlags & TAccidentalConstruct::kLevelWithHead) ? 50 : 25;
    if (a.head->staffPosition == a.stepCheck)
    {
        int32_t v = 50;
        if (auto* region = dynamic_cast<TContiguousRegion*>(a.head->GetRegion()))
        {
            const auto& infos = region->GetConstructInfos();
            if (TConstruct* acc = TConstructInfoVector::FindKind(infos, kConstructAccidental)) v += acc->GetConfidence();
            if (TConstruct* stem = TConstructInfoVector::FindKind(infos, kConstructStem)) v -= stem->GetConfidence();
            else if (TConstruct* head = TConstructInfoVector::FindKind(infos, kConstructHead); head && head->GetParent())
                v -= head->GetParent()->GetConfidence();
        }
        return int16_t(std::clamp(v, 0, 100));
    }
    return std::abs(a.head->staffPosition - a.stepCheck) == 1 ? 75 : 100;
}

bool BuildKeySignatures(TParseDispatcher& d, const TStageRun&)
{
    if (!(d.CopyOptions(0) & 2)) return true;
    auto& all = d.GetConstructs().accidentals;
    std::vector<TAccidentalConstruct*> sorted;
    sorted.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) sorted.push_back(&all[i]);
    // Rightmost first; equal x keep the order they were found in.
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->centre.x > b->centre.x; });
    for (uint8_t type : {uint8_t(1), uint8_t(2), uint8_t(3)}) GroupKeySignatures(d, sorted, type);
    return true;
}
