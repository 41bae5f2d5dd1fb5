#include "engine/ArticulationSearch.h"

#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/LabelBitmap.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"
#include "engine/SymbolMatrix.h"

namespace {

constexpr uint64_t kOptionMarksDefault = 0x100, kOptionMarksStrict = 0x10;
constexpr uint32_t kMarkRefusedRegion = 0x40000000u, kMarkRefusedKinds = 0x67c, kMarkDigitPatternsOff = 0x8000000;
constexpr uint16_t kScanStop = 0xff81;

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
    const auto* drawn = dynamic_cast<const TContiguousDrawnRegion*>(&region);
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
    const int32_t code = matrix.Classify(full, empty, enable, confidence);
    return code ? code : j ? j : kSymbolDot;
}

TConstruct* FindArticulation(TParseDispatcher& d, TStemConstruct& stem)
{
    const uint64_t options = d.GetOptions();
    const bool strict = !(options & kOptionMarksDefault);
    if (!(options & (kOptionMarksDefault | kOptionMarksStrict)) || stem.heads.empty()) return nullptr;
    TRegionMap* map = d.GetRegionMap();
    if (!map) return nullptr;
    const int32_t s = MarkS();
    const bool below = stem.GetRole() == kStemHeadsAtLowerEnd;  // heads at the stem's smaller y
    THeadConstruct* head = nullptr;
    for (THeadConstruct* h : stem.heads)
        if (h && (!head || (below ? h->GetAnchor().y < head->GetAnchor().y : h->GetAnchor().y > head->GetAnchor().y)))
            head = h;
    if (!head) return nullptr;
    const TSPoint p = head->GetAnchor();
    const int32_t w2 = (d.GetNominalHeadWidth() != kEmptyValue ? d.GetNominalHeadWidth() : s) / 2;
    const TLinePrimitive* line = stem.GetLinePrimitive();
    const TSRect& sb = stem.GetRegion() ? stem.GetRegion()->GetBounds() : TSRect{p.x, p.y, p.x + 1, p.y + 1};
    const int32_t margin = s * 15 / 100, reach = s * 138 / 100;
    int32_t from, to, limit;
    if (below)
    {
        const int32_t f = MinInt(p.y - w2, line ? line->GetStartPoint()->y : sb.top);
        from = f - margin, to = f - margin - reach, limit = f + margin;
    }
    else
    {
        const int32_t f = MaxInt(p.y + w2, line ? line->GetEndPoint()->y : sb.bottom - 1);
        from = f + margin, to = f + margin + reach, limit = f - margin;
    }
    d.ClampY(from), d.ClampY(to);
    if (from == to) return nullptr;
    const int32_t h = s * 60 / 100 + s * 125 / 100;
    const uint16_t stemLabel = stem.GetRegion() ? stem.GetRegion()->GetLabel() : kNoLabel;
    const uint16_t headLabel = head->GetRegion() ? head->GetRegion()->GetLabel() : kNoLabel;
    const int step = to > from ? 1 : -1;
    const TSymbolMatrix matrix(&d);
    auto label = [&](int32_t x, int32_t y) { return map->IsInside(x, y) ? uint16_t(map->ReadPixel(x, y)) : kNoLabel; };
    for (int32_t i = 1; i < h / 2; ++i)
        for (int32_t y = from; y != to; y += step)
        {
            const uint16_t l = label(p.x - i, y), r = label(p.x + i, y);
            if (l == kScanStop || r == kScanStop) continue;
            uint16_t found = kNoLabel;
            for (uint16_t c : {l, r})
                if (c != kNoLabel && c != stemLabel && c != d.GetFillLabel() && c != headLabel && map->FindRegionByLabel(c))
                {
                    found = c;
                    break;
                }
            if (found == kNoLabel) continue;
            auto* region = dynamic_cast<TContiguousRegion*>(map->FindRegionByLabel(found));
            if (!region) continue;
            const TSRect& rb = region->GetBounds();
            if (rb.left < p.x - h || rb.right > p.x + h) return nullptr;
            if (region->GetOwner() && region->GetOwner()->GetKind() == kConstructStem) continue;
            if (below ? rb.bottom - 1 > limit : rb.top < limit) return nullptr;
            // The offer: a region another kind of construct holds, or a mark already taken, refuses.
            if (region->GetFlags() & kMarkRefusedRegion) return nullptr;
            const TConstruct* holder = region->GetConstructInfos().empty() ? region->GetOwner() : region->GetConstructInfos().front();
            if (holder && ((holder->GetKind() & (kMarkRefusedKinds | kConstructArticulation)) ||
                           (holder->GetKind() == kConstructAccidental && holder->GetConfidence() > 10)))
                return nullptr;
            int32_t flag = 1;
            const uint32_t enable = strict && matrix.IsSymbolSized(*region, flag) && flag ? kSymbolDigitsOnly : 0;
            int16_t confidence = 0;
            const int32_t code = ClassifyMark(matrix, *region, confidence, enable);
            if (code == 0) return nullptr;
            if (code == kSymbolThinStroke && region->GetLinePrimitives().empty()) return nullptr;
            TArticulationConstruct* mark = d.GetConstructs().articulations.Add(region, head);
            if (!mark) return nullptr;
            mark->symbolCode = code;
            mark->SetConfidence(confidence);
            mark->SetStaffId(stem.GetStaffId());
            mark->Commit(nullptr);  // it owns its region; no map is to elect there again
            stem.attachment = mark, stem.attachmentCode = code;
            return mark;
        }
    return nullptr;
}
