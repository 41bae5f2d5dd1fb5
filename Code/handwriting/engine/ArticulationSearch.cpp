#include "engine/ArticulationSearch.h"

#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/LabelBitmap.h"
#include "engine/LinePrimitives.h"
#include "engine/LinkedStems.h"
#include "engine/MetricControl.h"
#include "engine/ParseDispatcher.h"
#include "engine/ParseStatistics.h"
#include "engine/RegionMap.h"
#include "engine/ResultRecords.h"
#include "engine/SpotLines.h"
#include "engine/StaffInfo.h"
#include "engine/SymbolMatrix.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint64_t kOptionMarksDefault = 0x100, kOptionMarksStrict = 0x10;
constexpr uint32_t kMarkRefusedRegion = 0x40000000u, kMarkRefusedKinds = 0x67c, kMarkDigitPatternsOff = 0x8000000;
constexpr uint16_t kScanStop = 0xff81;
// Two thirds of a digit class's cells agreeing: the classifier's confidence for 18 of 27.
constexpr int16_t kDigitFit = 18 * 100 / 27 * 70 / 100;

int32_t MarkS() { return HandwritingEngine.metrics.staveSize; }

// Both sides below the first limit, at least one below the second.
bool DotSizeFits(const TSRect& r, int32_t first, int32_t second)
{
    const int32_t w = r.Width(), h = r.Height();
    return w < first && h < first && (w < second || h < second);
}

bool Cell(const TBitmapRegion& region, int column, int row) { return TSymbolMatrix::CellAbove(region, column, row, 25); }

// The provisional answer of the eight outer cells: 1 for a wedge's shape, 2 for a roof's, else 0.
int32_t OuterCellAnswer(const TBitmapRegion& r)
{
    auto c = [&](int x, int y) { return int(Cell(r, x, y)); };
    const int L = c(0, 0) + c(0, 1) + c(0, 2), R = c(2, 0) + c(2, 1) + c(2, 2);
    int32_t j = 0;
    if ((R == 2 && L == 1) ||
        (L == 1 && ((c(1, 0) && c(2, 2)) || (c(2, 0) && c(1, 2)) || (c(2, 2) && c(0, 1) && c(2, 0)))) ||
        (L != 1 && c(2, 2) && c(0, 1) && c(2, 0)) || (R == 1 && L == 2) ||
        (R == 1 && ((c(0, 0) && c(0, 2) && c(2, 1)) || (c(0, 2) && c(1, 0)) || (c(1, 2) && c(0, 0)))) ||
        (R != 1 && c(0, 2) && c(2, 1) && c(0, 0)))
        j = 1;
    const int T = c(2, 0) + c(0, 0) + c(1, 0), B = c(2, 2) + c(0, 2) + c(1, 2);
    if ((T == 2 && B == 1) || (B == 1 && ((c(2, 1) && c(0, 0)) || (c(2, 0) && c(0, 1))))) j = 2;
    return j;
}

}  // namespace

int32_t ClassifyMark(const TSymbolMatrix& matrix, const TBitmapRegion& region, int16_t& confidence, uint32_t mask)
{
    const int32_t s = MarkS(), half = HandwritingEngine.metrics.halfStave;
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const bool ink = d && !d->IsScannedInput();
    confidence = 50;
    if (mask == 0) mask = 0xfc7fff;
    const TSRect& b = region.GetBounds();
    uint16_t full = 0, empty = 0;
    if (mask == kSymbolDigitsOnly)
    {
        int32_t flag = 1;
        if (!matrix.IsSymbolSized(region, flag)) return 0;
        TSymbolMatrix::CellMasks(region, full, empty);
        return matrix.Classify(full, empty, kSymbolDigitsOnly, confidence);
    }
    const int32_t gap = d && d->GetInkGap() != kEmptyValue ? d->GetInkGap() : 0;
    const int32_t dotFirst = half, dotSecond = ink ? MaxInt(s * 33 / 100, gap + 2) : s * 75 / 100;
    const int32_t a = b.AspectPercent(false);
    if (b.Height() > HandwritingEngine.engineMetrics.gStemMetric9) return 0;
    if ((b.Height() < s * 33 / 100 ? a >= 198 : a >= 300) && a < 1100) return kSymbolThinStroke;
    if (a >= 11 && a <= 58 && b.Width() < half) return kSymbolShortStroke;
    if (DotSizeFits(b, dotFirst, dotSecond)) return matrix.IsArcAround(region, 3 * s) ? kSymbolDotInArc : kSymbolDot;
    const int32_t j = OuterCellAnswer(region);
    const int B = int(Cell(region, 2, 2)) + Cell(region, 0, 2) + Cell(region, 1, 2);
    if (B != 3) mask &= ~0xe00u;
    const auto* drawn = ToDrawnRegion(&region);
    if (drawn && (drawn->GetFlags() & kMarkDigitPatternsOff)) mask &= ~0xe00000u;
    if (j == 0)
    {
        if (a >= 151 && a <= 1099) return kSymbolThinStroke;
        if (a >= 11 && a <= 41) return kSymbolShortStroke;
    }
    uint32_t k = 0xfc0fff;
    if (drawn && const_cast<TContiguousDrawnRegion*>(drawn)->HasClosureOfSize(1))
    {
        if (mask == 0xfc0fff) return b.Width() < s ? kSymbolClosed : 0;
        k = 0xfc7fff;
    }
    int32_t flag = 1;
    uint32_t enable = k & mask;
    if (!matrix.IsSymbolSized(region, flag))
        enable &= 0x7fff;
    else if (flag)
        enable &= kSymbolDigitsOnly;
    TSymbolMatrix::CellMasks(region, full, empty);
    int32_t code = matrix.Classify(full, empty, enable, confidence);
    // A printed mark as large as a note's head beside it (a marcato's roof, a bow's bracket) leaves
    // the tuplet digits only, and the one whose patterns fit the cells best wins however badly they
    // fit: on a scanned page a digit whose patterns agree on fewer than two thirds of their cells is
    // no digit, and the region is read among the marks.
    const bool digit = code == kSymbolDuplet || code == kSymbolTriplet;
    if (!ink && digit && confidence < kDigitFit && (k & mask & 0x7fff))
        code = matrix.Classify(full, empty, k & mask & 0x7fff, confidence);
    return code ? code : j ? j : kSymbolDot;
}

namespace {

constexpr uint32_t kAnyHeadFlags = 4095, kHeadOfRegion = 0x40, kHeadNoRepeat = 4, kHeadLedgered = 0x200;
// A thin stroke taken as a mark: its line loses the bits 12-14, 16-17 and 20-21 and is marked 0x2000.
constexpr uint32_t kThinMarkLineCleared = 0x337000, kThinMarkLineSet = 0x2000;

// The outermost head by the flags' mask: the one with the smallest anchor y when the heads sit at
// the stem's lower end, else the largest; `except` left out. A lone head counts whatever its flags.
THeadConstruct* OutermostHead(const TStemConstruct& stem, bool lowest, const THeadConstruct* except)
{
    THeadConstruct* best = nullptr;
    size_t candidates = 0;
    for (THeadConstruct* h : stem.heads)
    {
        if (!h || h == except) continue;
        ++candidates;
        if (!(h->headFlags & kAnyHeadFlags)) continue;
        if (!best || (lowest ? h->GetAnchor().y < best->GetAnchor().y : h->GetAnchor().y > best->GetAnchor().y)) best = h;
    }
    if (!best && candidates == 1)
        for (THeadConstruct* h : stem.heads)
            if (h && h != except) best = h;
    return best;
}

TStemConstruct* StemOfHead(const TConstruct* head)
{
    return head ? dynamic_cast<TStemConstruct*>(head->GetParent()) : nullptr;
}

// Takes a mark back from its stem: the stem's attachment and its record's second attachment go,
// and the mark leaves its head and its region's list. False when its head sits on no stem.
bool DetachMark(TArticulationConstruct& mark)
{
    TStemConstruct* stem = StemOfHead(mark.GetParent());
    if (!stem) return false;
    if (stem->attachment == &mark) stem->attachment = nullptr, stem->attachmentCode = 0;
    if (stem->chord) stem->chord->hasAttachmentB = 0;
    mark.TConstruct::Detach();
    if (auto* r = dynamic_cast<TContiguousRegion*>(mark.GetRegion())) TConstructInfoVector::Erase(r->GetConstructInfos(), &mark);
    return true;
}

// A printed tenuto at the free end of a stem that ends inside the stave lies between the head
// and the staff's bound, where a ledger line would: on a scanned page a line beyond the stem's
// free end and inside the stave is no ledger line (ledger lines stand outside it).
bool TenutoAtStemEnd(const TParseDispatcher& d, const TStemConstruct& stem, const TStaffInfo& staff, int32_t y)
{
    const TLinePrimitive* stemLine = stem.GetLinePrimitive();
    if (!d.IsScannedInput() || !stemLine || y <= staff.GetMinY() || y >= staff.GetMaxY()) return false;
    return stem.GetRole() == kStemHeadsAtLowerEnd ? y > stemLine->GetEndPoint()->y : y < stemLine->GetStartPoint()->y;
}

// A thin stroke is no mark when it has no line, when its line lies between the head and the
// staff on that side (a ledger line), or when it is one of the stem's ledger lines on the stem's
// side of the head.
bool LineMarkBlocked(TParseDispatcher& d, const TStemConstruct& stem, const TBitmapRegion& region, const THeadConstruct& head)
{
    const auto* drawn = ToDrawnRegion(&region);
    const TLinePrimitive* line = drawn ? drawn->FirstLinePrimitive() : nullptr;
    if (!line) return true;
    const int32_t y = line->GetAnchorPoint()->y, hy = head.GetAnchor().y;
    if (const TStaffInfo* staff = d.GetStaff(stem.GetStaffId()))
    {
        const int32_t bound = y > hy ? staff->GetMaxY() : staff->GetMinY();
        if (((y > hy && y < bound) || (y < hy && y > bound)) && !TenutoAtStemEnd(d, stem, *staff, y)) return true;
    }
    const bool stemSide = stem.GetRole() == kStemHeadsAtLowerEnd ? y > hy : y < hy;
    return stemSide && stem.spotLines && stem.spotLines->ContainsPrimitive(line);
}

// A region beyond a note taller than the classifier's height limit, on a scanned page: a printed
// up-bow is two spaces high and more, one and a half wide. One that high and as wide is read among
// the marks' patterns (its thin sides leave few full cells); anything else that tall is no mark.
int32_t TallMarkCode(const TSymbolMatrix& matrix, const TBitmapRegion& region, int16_t& confidence)
{
    const int32_t s = MarkS(), w = region.GetBounds().Width(), h = region.GetBounds().Height();
    if (h > s * 5 / 2 || w < s || w > 2 * s) return 0;
    uint16_t full = 0, empty = 0;
    TSymbolMatrix::CellMasks(region, full, empty);
    return matrix.Classify(full, empty, 0x7fff, confidence);
}

class TMarkSearch
{
public:
    TMarkSearch(TParseDispatcher& d, TStemConstruct& stem, bool strict)
        : m_d(d), m_stem(stem), m_map(*d.GetRegionMap()), m_matrix(&d), m_strict(strict), m_s(MarkS()),
          m_reach(m_s * 60 / 100 + m_s * 125 / 100), m_below(stem.GetRole() == kStemHeadsAtLowerEnd),
          m_stemLabel(stem.GetRegion() ? stem.GetRegion()->GetLabel() : kNoLabel)
    {
    }

    // The scan beyond the head, away from the stem; `repeated` for the next head inwards.
    TArticulationConstruct* BeyondHead(THeadConstruct& head, bool repeated)
    {
        const TSPoint p = head.GetAnchor();
        const int32_t w2 = MetricControl::GetHeadWidth(m_d, m_stem.IsBeamed() ? kStatBeamed : kStatUnbeamed, 2) / 2;
        const TLinePrimitive* line = m_stem.GetLinePrimitive();
        const TSRect sb = StemBounds(p);
        // A printed mark stands outside the stave, a head inside it sits farther from it than a
        // pen's mark beside its head: on a scanned page the window reaches seven quarter spaces
        // (an up-bow above a head on the top space begins 1.75 S beyond it).
        const int32_t margin = m_s * 15 / 100, depth = m_s * (m_d.IsScannedInput() ? 175 : 138) / 100;
        int32_t from, to, limit;
        if (m_below)
        {
            const int32_t f = MinInt(p.y - w2, line ? line->GetStartPoint()->y : sb.top);
            from = f - margin, to = f - margin - depth, limit = f + margin;
        }
        else
        {
            const int32_t f = MaxInt(p.y + w2, line ? line->GetEndPoint()->y : sb.bottom - 1);
            from = f + margin, to = f + margin + depth, limit = f - margin;
            // A printed fermata stands above the stave wherever its note lies: over a whole note
            // below the top line the window reaches as far beyond that line.
            if (m_d.IsScannedInput() && m_stem.GetRole() == kStemless)
                if (const TStaffInfo* staff = m_d.GetStaff(m_stem.GetStaffId()))
                    to = MaxInt(to, staff->GetMaxY() + margin + depth);
        }
        m_d.ClampY(from), m_d.ClampY(to);
        return Walk(head, from, to, [&](TContiguousRegion& region, const TSRect& rb, bool&) {
            // Beyond the limit, else the walk ends; the first region offered ends it either way.
            return (m_below ? rb.bottom - 1 > limit : rb.top < limit) ? nullptr : Offer(region, head, repeated);
        });
    }

    // The scan beyond the stem's free end, within 80 % of S of it (a whole space on a scanned
    // page: printed staccatos and accents stand 0.85-0.9 S beyond the end of the stem, whose last
    // rows the stave-line removal may take); a refused region is passed over.
    TArticulationConstruct* BeyondStem(THeadConstruct& head)
    {
        if (m_reach < 4) return nullptr;
        const TLinePrimitive* line = m_stem.GetLinePrimitive();
        const int32_t depth = m_d.IsScannedInput() ? m_s : m_s * 80 / 100;
        int32_t from, to;
        if (m_below)
        {
            if (!line) return nullptr;
            from = line->GetEndPoint()->y, to = from + depth;
        }
        else
        {
            from = line ? line->GetStartPoint()->y : StemBounds(head.GetAnchor()).top - m_s / 4;
            to = from - depth;
        }
        m_d.ClampY(from), m_d.ClampY(to);
        const int32_t slack = m_s / 8;
        return Walk(head, from, to, [&](TContiguousRegion& region, const TSRect& rb, bool& end) {
            // The mark lies beyond the stem's end; one reaching back along the stem is something else.
            end = m_below ? rb.top < from - slack : rb.bottom - 1 > from + slack;
            return end ? nullptr : Offer(region, head, false);
        });
    }

private:
    // The rows from `from` towards `to` in the columns either side of the head's x, the nearest
    // columns first. Each region met there that is no stem's goes to `take`, which answers the
    // mark made of it, or null, setting `end` when the walk ends there; a region passed over is
    // not taken again. A region reaching farther than the reach from the head ends the walk.
    template <typename Take>
    TArticulationConstruct* Walk(const THeadConstruct& head, int32_t from, int32_t to, Take take)
    {
        if (from == to) return nullptr;
        const TSPoint p = head.GetAnchor();
        const int step = to > from ? 1 : -1;
        uint16_t passed = kNoLabel;
        for (int32_t i = 1; i < m_reach / 2; ++i)
            for (int32_t y = from; y != to; y += step)
            {
                const uint16_t l = Label(p.x - i, y), r = Label(p.x + i, y);
                if (l == kScanStop || r == kScanStop || (passed != kNoLabel && (l == passed || r == passed))) continue;
                TContiguousRegion* region = Candidate(l, r, head);
                if (!region) continue;
                const TSRect& rb = region->GetBounds();
                if (rb.left < p.x - m_reach || rb.right > p.x + m_reach) return nullptr;
                if (region->GetOwner() && region->GetOwner()->GetKind() == kConstructStem) continue;
                bool end = true;
                if (TArticulationConstruct* mark = take(*region, rb, end)) return mark;
                if (end) return nullptr;
                passed = region->GetLabel();
            }
        return nullptr;
    }

    uint16_t Label(int32_t x, int32_t y) const { return m_map.IsInside(x, y) ? uint16_t(m_map.ReadPixel(x, y)) : kNoLabel; }

    TSRect StemBounds(const TSPoint& p) const
    {
        return m_stem.GetRegion() ? m_stem.GetRegion()->GetBounds() : TSRect{p.x, p.y, p.x + 1, p.y + 1};
    }

    // The first of the two labels that is not the stem's, the fill label or the head's, and names a region.
    TContiguousRegion* Candidate(uint16_t l, uint16_t r, const THeadConstruct& head) const
    {
        const uint16_t headLabel = head.GetRegion() ? head.GetRegion()->GetLabel() : kNoLabel;
        for (uint16_t c : {l, r})
            if (c != kNoLabel && c != m_stemLabel && c != m_d.GetFillLabel() && c != headLabel)
                if (TBitmapRegion* found = m_map.FindRegionByLabel(c)) return dynamic_cast<TContiguousRegion*>(found);
        return nullptr;
    }

    TArticulationConstruct* Offer(TContiguousRegion& region, THeadConstruct& head, bool repeated)
    {
        auto& infos = region.GetConstructInfos();
        if (repeated &&
            TConstructInfoVector::FindHeadOnStem(infos, m_below ? kStemHeadsAtUpperEnd : kStemHeadsAtLowerEnd))
            return nullptr;
        if (region.GetFlags() & kMarkRefusedRegion) return nullptr;
        TConstruct* holder = infos.empty() ? region.GetOwner() : infos.front();
        if (holder && !holder->IsDeleted() && holder->GetKind() == kConstructArticulation)
        {
            // A mark another note took goes to the nearer of the two heads.
            auto* present = static_cast<TArticulationConstruct*>(holder);
            TConstruct* presentHead = present->GetParent();
            if (!StemOfHead(presentHead) || NearerHead(*present, head, *presentHead) == presentHead) return nullptr;
            DetachMark(*present);
        }
        else if (holder && !RestBeyondStaff(region, *holder) &&
                 ((holder->GetKind() & kMarkRefusedKinds) ||
                  (holder->GetKind() == kConstructAccidental && holder->GetConfidence() > 10)))
            return nullptr;
        int32_t flag = 1;
        const uint32_t enable = m_strict && m_matrix.IsSymbolSized(region, flag) && flag ? kSymbolDigitsOnly : 0;
        int16_t confidence = 0;
        const bool tall = m_d.IsScannedInput() && region.GetBounds().Height() > HandwritingEngine.engineMetrics.gStemMetric9;
        const int32_t code = tall ? TallMarkCode(m_matrix, region, confidence) : ClassifyMark(m_matrix, region, confidence, enable);
        if (code == 0) return nullptr;
        if (code == kSymbolThinStroke)
        {
            if (LineMarkBlocked(m_d, m_stem, region, head)) return nullptr;
            TLinePrimitive* line = region.FirstLinePrimitive();
            line->SetStateFlags((line->GetStateFlags() & ~kThinMarkLineCleared) | kThinMarkLineSet);
        }
        TArticulationConstruct* mark = m_d.GetConstructs().articulations.Add(&region, &head);
        if (!mark) return nullptr;
        mark->symbolCode = code;
        mark->SetConfidence(confidence);
        mark->SetStaffId(m_stem.GetStaffId());
        mark->Commit(nullptr);  // it owns its region; no map is to elect there again
        m_stem.attachment = mark, m_stem.attachmentCode = code;
        return mark;
    }

    // A printed tailed rest stands among the stave lines: one the rest stage read wholly outside
    // them, right beyond a note's head or stem, is the note's mark (a bow or a marcato's wedge has
    // a rest's slant and hook).
    bool RestBeyondStaff(const TContiguousRegion& region, const TConstruct& holder) const
    {
        if (!m_d.IsScannedInput() || holder.GetKind() != kConstructTailedRest) return false;
        const TStaffInfo* staff = m_d.GetStaff(m_stem.GetStaffId());
        if (!staff) return false;
        const TSRect& rb = region.GetBounds();
        return rb.bottom - 1 < staff->GetMinY() || rb.top > staff->GetMaxY();
    }

    // Of two heads, the one whose anchor lies nearer in y to the mark's; the second on a tie.
    static TConstruct* NearerHead(const TArticulationConstruct& mark, TConstruct& a, TConstruct& b)
    {
        const int32_t y = mark.GetAnchor().y;
        return AbsInt(a.GetAnchor().y - y) < AbsInt(b.GetAnchor().y - y) ? &a : &b;
    }

    TParseDispatcher& m_d;
    TStemConstruct& m_stem;
    TRegionMap& m_map;
    const TSymbolMatrix m_matrix;
    const bool m_strict;
    const int32_t m_s, m_reach;
    const bool m_below;  // the heads at the stem's smaller y
    const uint16_t m_stemLabel;
};

}  // namespace

TConstruct* FindArticulation(TParseDispatcher& d, TStemConstruct& stem)
{
    const uint64_t options = d.GetOptions();
    const bool strict = !(options & kOptionMarksDefault);
    if (!(options & (kOptionMarksDefault | kOptionMarksStrict)) || stem.heads.empty() || !d.GetRegionMap()) return nullptr;
    const bool below = stem.GetRole() == kStemHeadsAtLowerEnd;
    THeadConstruct* head = OutermostHead(stem, below, nullptr);
    if (!head) return nullptr;
    TMarkSearch search(d, stem, strict);
    TArticulationConstruct* mark = search.BeyondHead(*head, false);
    if (!mark) mark = search.BeyondStem(*head);
    if (!mark && stem.heads.size() > 1 && (head->headFlags & kHeadOfRegion))
    {
        // The outermost head may be the mark itself, read as a head of its own region: the search
        // runs again from the next head inwards, where the stem does not reach past that head.
        THeadConstruct* next = OutermostHead(stem, below, head);
        const TLinePrimitive* line = stem.GetLinePrimitive();
        const int32_t quarter = HandwritingEngine.metrics.quarterStave;
        const bool ledgered = stem.spotLines && stem.spotLines->HasLedgerLines(true);
        bool again = next && line;
        if (again && below)
            again = !(head->headFlags & kHeadNoRepeat) && !((head->headFlags & kHeadLedgered) && ledgered) &&
                    next->GetAnchor().y - quarter <= line->GetStartPoint()->y;
        else if (again)
            again = (!(head->headFlags & kHeadLedgered) || !ledgered) && line->GetEndPoint()->y <= next->GetAnchor().y + quarter;
        if (again && (mark = search.BeyondHead(*next, true)) && mark->GetConfidence() >= 30)
        {
            const auto at = std::find(stem.heads.begin(), stem.heads.end(), head);
            if (at != stem.heads.end()) DetachHead(stem.heads, size_t(at - stem.heads.begin()));
        }
    }
    if (!mark) return nullptr;
    // A mark that is part of the stem's beam group is the group's ink.
    if (auto* group = dynamic_cast<TBeamGroupConstruct*>(stem.GetParent()))
    {
        std::vector<TComponentContiguousRegion> parts;
        group->CollectComponents(parts);
        for (const TComponentContiguousRegion& part : parts)
            if (part.region == mark->GetRegion())
            {
                DetachMark(*mark);
                return nullptr;
            }
    }
    return stem.attachment;
}
