// The tails (flags) of a stem's free end, from two sources: the line primitives that leave the end
// to the right, and a walk of the pixel columns just right of the stem that counts the strokes it
// crosses; a separate region may carry a tail only while it is small.
#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kTailOtherRegion = 0x200000, kTailOwnRegion = 0x400000, kTailsOwnRegionOnly = 0x800000,
                   kTailCountsDiffer = 0x1000000;
constexpr size_t kMaxTailLabels = 5;

int32_t ClampTail(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Ink read from the map, background outside it.
bool InkAt(const TRegionMap& map, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < map.GetStride() && y < map.GetHeight() && HNPPixelIsInk(*map.GetPixelAddress(x, y));
}

uint16_t LabelOf(const TRegionMap& map, int32_t x, int32_t y) { return uint16_t(*map.GetPixelAddress(x, y)); }

// The horizontal run of one label through (x, y).
int32_t LabelRun(const TRegionMap& map, int32_t x, int32_t y)
{
    const uint16_t label = LabelOf(map, x, y);
    int32_t l = x, r = x;
    while (InkAt(map, l - 1, y) && LabelOf(map, l - 1, y) == label) --l;
    while (InkAt(map, r + 1, y) && LabelOf(map, r + 1, y) == label) ++r;
    return r - l + 1;
}

// Which side of a line a point lies on: 32 above it, 16 below, 0 on it.
int SideOfTail(const TLinePrimitive& line, const TSPoint& p)
{
    const TSPoint a = line.GetStart(), b = line.GetEnd();
    const int64_t cross = int64_t(b.x - a.x) * (p.y - a.y) - int64_t(b.y - a.y) * (p.x - a.x);
    const bool rightward = b.x >= a.x;
    if (cross == 0) return 0;
    return (cross > 0) == rightward ? 32 : 16;
}

TSPoint LeftEnd(const TLinePrimitive& l) { return l.GetStart().x <= l.GetEnd().x ? l.GetStart() : l.GetEnd(); }
TSPoint RightEnd(const TLinePrimitive& l) { return l.GetStart().x <= l.GetEnd().x ? l.GetEnd() : l.GetStart(); }
// A stem line's ends by their height: traced lines may run either way, and a side names the end by
// its y, not by the order the tracer walked.
TSPoint LowEnd(const TLinePrimitive& l) { return l.GetStart().y <= l.GetEnd().y ? l.GetStart() : l.GetEnd(); }
TSPoint HighEnd(const TLinePrimitive& l) { return l.GetStart().y <= l.GetEnd().y ? l.GetEnd() : l.GetStart(); }
// A vertical line's start is its end with the smaller y, whichever way it was traced: a steep
// tail traced from its tip back to the stem's end starts where a flag drawn from that end starts.
TSPoint StartOf(const TLinePrimitive& l) { return l.IsVertical() ? LowEnd(l) : l.GetStart(); }
TSPoint EndOf(const TLinePrimitive& l) { return l.IsVertical() ? HighEnd(l) : l.GetEnd(); }

// A flag leaves the stem to its right. A line that keeps to the stem's column (the stem traced
// again, or a head's stroke along it) or reaches left of it is no tail; left out of the line
// search, it neither takes a stroke the column walk counted nor keeps a flag's own line out.
bool LeavesStemRightward(const TLinePrimitive& stemLine, const TLinePrimitive& c, int32_t stemX)
{
    const int32_t reach = MaxInt(HandwritingEngine.metrics.staveSize / 2, 2);
    const auto offset = [&](const TSPoint& p) {
        const int32_t x = stemLine.XAtY(p.y);
        if (x != kEmptyValue) return p.x - x;
        return p.x - (stemX != kEmptyValue ? stemX : (stemLine.GetStart().x + stemLine.GetEnd().x) / 2);
    };
    const int32_t a = offset(c.GetStart()), b = offset(c.GetEnd());
    return MaxInt(a, b) >= reach && MinInt(a, b) > -reach;
}

}  // namespace

TTailConstruct* TTailConstruct::Make(TLinePrimitive* line, TStemConstruct* stem)
{
    auto* t = new TTailConstruct(line ? line->GetRegion() : nullptr, stem);
    t->refCount = 1;
    if (line)
    {
        t->SetPrimitive(line);
        t->tailRect = *line->GetBounds();
    }
    return t;
}

TTailConstruct* TTailConstruct::Make(TBitmapRegion* region, TStemConstruct* stem)
{
    auto* t = new TTailConstruct(region, stem);
    t->refCount = 1;
    if (region) t->tailRect = region->GetBounds();
    return t;
}

void TTailConstruct::Release()
{
    if (refCount == 0) return;
    if (--refCount == 0) delete this;
}

bool TTailConstruct::GetOutputRect(TSRect& out)
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!d || tailRect.IsUnset()) return TConstruct::GetOutputRect(out);
    const int32_t h = d->GetBitmapHeight();
    out.Set(h - tailRect.bottom, tailRect.left, h - tailRect.top, tailRect.right);
    return true;
}

int16_t TStemConstruct::FindTailLines(TLinePrimitive* stemLine, const TSRect& search, uint32_t side, int32_t* outLimit)
{
    ReleaseTails();
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (!d || !stemLine || !m_region) return 0;
    const TEngineMetricTable& g = HandwritingEngine.engineMetrics;
    const TParseMetrics& m = HandwritingEngine.metrics;
    const int32_t s = m.staveSize, half = m.halfStave, quarter = m.quarterStave;
    const int32_t length = stemLine->GetLength();
    const int32_t shortest = MinInt(g.gConstructMetric2, length / 4), longest = g.gConstructMetric4;
    tailLength = MaxInt(MinInt(length * g.gConstructMetric8 / 100, g.gConstructMetric3), length * g.gConstructMetric9 / 100);
    const bool lowEnd = side == kStemHeadsAtUpperEnd;
    int32_t limit = lowEnd ? int32_t(0xc0000000) : 0x40000000;
    const int16_t direction = lowEnd ? 0 : 3;
    const TSRect& stemRect = m_region->GetBounds();
    const TSRect& lineRect = *stemLine->GetBounds();
    const int32_t headEndY = lowEnd ? HighEnd(*stemLine).y : LowEnd(*stemLine).y;
    const auto listed = [&](TPrimitive* p) -> TLinePrimitive* {
        auto* c = ToLine(p);
        return !c || c == stemLine || !c->GetRegion() || !c->GetBounds()->Overlaps(search) ? nullptr : c;
    };
    // Only the lines overlapping the search, in the list's order.
    const TPrimitiveList& primitives = d->ListedPrimitives();
    std::vector<size_t> positions;
    d->OverlappingLineCandidates(search, positions);
    if (CheckingLineIndex()) CheckLineCandidates(primitives, positions, listed);
    for (size_t position : positions)
    {
        auto* c = listed(primitives[position]);
        if (!c) continue;
        auto* region = ToDrawnRegion(c->GetRegion());
        if ((region && region->IsConsumed()) || ((flags & kTailsOwnRegionOnly) && c->GetRegion() != stemLine->GetRegion()))
            continue;
        // Too short a stroke is not a tail; no extension along its label is tried.
        if (c->GetLength() < shortest || c->GetLength() > longest) continue;
        const TSRect& b = *c->GetBounds();
        // A scanned stem with its head may be traced as several lines: one from the free end to
        // the head's far side leaves the stem to the right like a flag, but a flag ends short of
        // the head end.
        if (d->IsScannedInput() && (lowEnd ? b.bottom >= headEndY - half : b.top <= headEndY + half)) continue;
        int32_t stemX = stemLine->XAtY(b.top);
        if (stemX == kEmptyValue) stemX = x;
        if (!(b.right > search.right || b.right - stemX >= g.gConstructMetric7)) continue;
        if (c->GetWidth() < s * 17 / 100) continue;
        const TSPoint left = LeftEnd(*c), right = RightEnd(*c);
        if (c->RelativePosition(left, right, -1) != direction) continue;
        if (!LeavesStemRightward(*stemLine, *c, x)) continue;
        bool crosses = false;
        for (auto it = tails.rbegin(); it != tails.rend() && !crosses; ++it)
        {
            const TLinePrimitive* t = (*it)->GetLinePrimitive();
            if (!t) continue;
            const int a = SideOfTail(*t, left), e = SideOfTail(*t, right);
            crosses = (a == 32 && e == 16) || (a == 16 && e == 32) || (left == LeftEnd(*t) && right == RightEnd(*t));
        }
        if (crosses) continue;
        const int16_t aspect = b.AspectPercent(true);
        if (aspect <= 4 || (aspect > 500 && !d->IsScannedInput()) || (c->GetStateFlags() & 6)) continue;
        const TSRect& cr = c->GetRegion()->GetBounds();
        if (lowEnd)
        {
            if (stemRect.top - cr.top > half) continue;
            limit = MaxInt(limit, MinInt(half + b.bottom, lineRect.bottom - half));
        }
        else
        {
            if (cr.bottom - stemRect.bottom > half) continue;
            limit = MaxInt(b.top - half, half + lineRect.top) + half;
        }
        const bool near = std::any_of(tails.begin(), tails.end(), [&](const TTailConstruct* t) {
            const TLinePrimitive* l = t->GetLinePrimitive();
            return l && (TSPoint::Distance(StartOf(*c), StartOf(*l)) < quarter ||
                         TSPoint::Distance(EndOf(*c), EndOf(*l)) < quarter);
        });
        if (near) continue;
        // Two lines traced along one pen stroke (a flag and its hook) are one flag.
        const bool sameStroke = HNPIsInkInput() && c->GetEpisode() &&
                                std::any_of(tails.begin(), tails.end(), [&](const TTailConstruct* t) {
                                    const TLinePrimitive* l = t->GetLinePrimitive();
                                    return l && l->GetEpisode() == c->GetEpisode();
                                });
        if (sameStroke) continue;
        tails.push_back(TTailConstruct::Make(c, this));
        countedTails = true;
        tailBox.Include(c->GetStart()), tailBox.Include(c->GetEnd());
        if (c->GetRegion() != stemLine->GetRegion()) flags |= kTailOtherRegion;
        if (int32_t(tails.size()) > g.gConstructMetric10) return -2;
    }
    if (!tails.empty())
    {
        if (lowEnd)
        {
            const int32_t startY = LowEnd(*stemLine).y;
            limit = startY + ClampTail(limit - startY, g.gConstructMetric5, g.gConstructMetric6);
            // The first row past the line's end without ink about its x.
            const TSPoint e = HighEnd(*stemLine);
            int32_t w = stemRect.bottom;
            for (int32_t y = e.y; y < stemRect.bottom; ++y)
            {
                bool ink = false;
                for (int32_t px = e.x - m.eighthStave; px < e.x + m.eighthStave && !ink; ++px)
                    ink = InkAt(*m_region->GetMap(), px, y);
                if (!ink)
                {
                    w = y;
                    break;
                }
            }
            if (w - limit < half) limit = w - s;
        }
        else
        {
            const int32_t endY = HighEnd(*stemLine).y;
            limit = endY - ClampTail(endY - limit, g.gConstructMetric5, g.gConstructMetric6);
        }
    }
    if (outLimit) *outLimit = limit;
    return int16_t(tails.size());
}

int16_t TStemConstruct::CountTailCrossings(uint32_t side, int32_t firstRow, int32_t x, int32_t lastRow,
                                           std::vector<uint16_t>& labels, double slope, int32_t* stopRow) const
{
    labels.clear();
    if (!m_region) return -2;
    const TRegionMap& map = *m_region->GetMap();
    const TParseMetrics& m = HandwritingEngine.metrics;
    const int32_t s = m.staveSize, quarter = MaxInt(m.quarterStave, 1);
    const bool up = side == kStemHeadsAtUpperEnd;
    const int32_t step = up ? 1 : -1;
    int32_t row = up ? firstRow : lastRow, end = up ? lastRow : firstRow;
    int32_t run = 0, blank = 0, count = 0, stop = row, allowance = s * 150 / 100;
    uint16_t runLabel = 0;
    // Pen strokes that cross each other carry different episode bits: a pen stroke met again
    // lower down the column is a flag's hook curving back, not a second flag.
    const bool pen = HNPIsInkInput();
    uint32_t runStroke = 0;
    std::vector<uint32_t> counted;
    bool first = true;
    const int32_t x0 = x, row0 = row;
    TParseDispatcher* d = pen ? nullptr : TParseDispatcher::GetCurrent();
    const uint8_t* band = d && d->IsScannedInput() ? d->GetBandRowMap(x) : nullptr;
    for (; up ? row <= end : row >= end; row += step)
    {
        const int32_t cx = x0 + int32_t(std::lround((row - row0) * slope));
        const bool here = InkAt(map, cx, row) || InkAt(map, cx + 1, row);
        const bool next = InkAt(map, cx, row + step) || InkAt(map, cx + 1, row + step);
        if (here && next)
        {
            const int32_t px = InkAt(map, cx, row) ? cx : cx + 1;
            // A long horizontal run is a beam or a bar line's foot, not a tail. On a stave line's
            // rows the line's removal leaves a stroke crossing it wider than the stroke: the run
            // is measured on the rows beside it.
            const bool lineRow = band && row >= 0 && row < map.GetHeight() && band[row];
            if (run % quarter == 0 && !lineRow && LabelRun(map, px, row) >= s * 82 / 100) return -2;
            if (first && up) end = MaxInt(end, row + s);
            // A typeset stem's flags hang down it well past half its region (the region holds the
            // head too): the walk down from a scanned stem's top reaches a space past each stroke
            // it meets, as the walk up from a lower end reaches past the first.
            if ((run == 0 || blank > 0) && !up && !pen) end = MinInt(end, row - s);
            first = false;
            if (blank > 0 && run > 0 && blank < m.eighthStave) return -2;
            if (run == 0 || blank > 0) runLabel = LabelOf(map, px, row), runStroke = map.ReadPixel(px, row) & kEpisodeField;
            if (blank > 0) run = 0;
            ++run, blank = 0;
            if (run > s * HandwritingEngine.sizeFactor / 100) return -2;
            continue;
        }
        if (run >= 2 && blank == 1)
        {
            if (AbsInt(row - stop) > allowance) break;
            const bool again = pen && runStroke && std::find(counted.begin(), counted.end(), runStroke) != counted.end();
            if (!again)
            {
                if (labels.size() < kMaxTailLabels) labels.push_back(runLabel);
                counted.push_back(runStroke);
                ++count;
            }
            run = 0, allowance = s * 150 / 100, stop = row;
        }
        ++blank;
    }
    if (stopRow) *stopRow = stop;
    return int16_t(count);
}

int16_t TStemConstruct::WalkTailColumns(uint32_t side, int32_t firstRow, int32_t startX, int32_t lastRow, int32_t xLimit,
                                        double slope, std::vector<uint16_t>& labels, TSPoint* outPoint)
{
    const TParseMetrics& m = HandwritingEngine.metrics;
    const int32_t d = MaxInt(2, (startX - xLimit) / 4);
    const int32_t widening = MinInt(2 * xLimit - startX, x);
    const bool up = side == kStemHeadsAtUpperEnd;
    const bool scanned = !HNPIsInkInput();
    std::vector<uint16_t> found, other;
    const auto widen = [&](int32_t stop) {
        if (!scanned || xLimit > widening) return;
        xLimit += d;
        if (up && lastRow - stop < m.halfStave) lastRow += 3 * d;
        if (!up && stop - firstRow < m.quarterStave) firstRow -= 3 * d;
    };
    for (int32_t cx = startX + d; cx < xLimit; cx += d)
    {
        int32_t stop1 = 0, stop2 = 0;
        const int16_t c1 = CountTailCrossings(side, firstRow, cx, lastRow, found, slope, &stop1);
        if (c1 == -2)
        {
            widen(stop1);
            continue;
        }
        if (outPoint) outPoint->y = stop1;
        cx += d;
        const int16_t c2 = CountTailCrossings(side, firstRow, cx, lastRow, other, slope, &stop2);
        if (c2 == -2)
        {
            widen(stop2);
            continue;
        }
        if (c2 == c1 && AbsInt(stop1 - stop2) < m.staveSize)
        {
            if (c1 != 0 && outPoint)
            {
                outPoint->x = cx;
                tailBox.Include(*outPoint);
            }
            labels = found;
            return c1;
        }
    }
    return -2;
}

bool TStemConstruct::IsSmallTailRegion(const TBitmapRegion* region) const
{
    const auto* drawn = ToDrawnRegion(region);
    if (!region || (flags & kTailsOwnRegionOnly) || (drawn && drawn->IsConsumed()) || !m_region) return false;
    const int32_t s = HandwritingEngine.metrics.staveSize, stemHeight = m_region->GetBounds().Height();
    const TSRect& r = region->GetBounds();
    return r.Height() <= MaxInt(stemHeight / 2, s * 250 / 100) && r.Width() <= MinInt(stemHeight, 2 * s);
}

int16_t TStemConstruct::FindTails(TLinePrimitive* stemLine, const TSRect& search, uint32_t side, int32_t* outLimit)
{
    if (!stemLine || !m_region) return 0;
    const TParseMetrics& m = HandwritingEngine.metrics;
    const int32_t s = m.staveSize;
    const bool lowEnd = side == kStemHeadsAtUpperEnd;
    const TSRect& r = m_region->GetBounds();
    const int32_t firstRow = lowEnd ? r.top : r.bottom - r.Height() / 2;
    const int32_t lastRow = lowEnd ? r.top + r.Height() / 2 : r.bottom;
    const TSPoint at = lowEnd ? LowEnd(*stemLine) : HighEnd(*stemLine);
    tailBox.SetToPoint(at);
    const int32_t startX = at.x + m.quarterStave, xLimit = at.x + m.quarterStave + s;
    int32_t limit = 0;
    int16_t p = FindTailLines(stemLine, search, side, &limit);
    tailBox.Include(at);
    std::vector<uint16_t> labels;
    TSPoint point = at;
    int16_t w = WalkTailColumns(side, firstRow, startX, lastRow, xLimit, stemLine->GetSlope(), labels, &point);
    // The walk follows the line's slope, as a slanted writer's flags lean with the stem. But a
    // traced line may lean where the stem stands upright (a scanned stem traced together with its
    // head), and flags may be drawn upright on a leaning stem: then the leaning columns drift off
    // the lower flags and disagree. An upright walk that counts more flags than the leaning one
    // stands instead.
    if (stemLine->GetSlope() != 0.0)
    {
        std::vector<uint16_t> upright;
        TSPoint uprightPoint = at;
        const TSRect box = tailBox;
        const int16_t v = WalkTailColumns(side, firstRow, startX, lastRow, xLimit, 0.0, upright, &uprightPoint);
        if (v > 0 && v > w) w = v, labels = std::move(upright), point = uprightPoint;
        else tailBox = box;
    }
    if (w != p) flags |= kTailCountsDiffer;
    const int32_t length = stemLine->GetLength();
    const auto walkLimit = [&]() {
        return lowEnd ? MaxInt(point.y, LowEnd(*stemLine).y + MaxInt(length, s + 5))
                      : MinInt(point.y, HighEnd(*stemLine).y - MaxInt(length, s));
    };
    if (p == -2)
    {
        if (w == -2)
        {
            ReleaseTails();
            return 0;
        }
        ReleaseTails();
        limit = walkLimit(), p = 0;
    }
    else if (w != -2 && p < w)
        limit = walkLimit();
    int16_t count = MaxShort(p, w == -2 ? 0 : w);
    // The walk's strokes that the lines found already: each line's tail accounts for one stroke
    // of its label, so that flags drawn in one piece with their stem (one label for all) are not
    // all taken for the one a line was found on.
    for (const TTailConstruct* t : tails)
    {
        if (!t->GetRegion()) continue;
        const auto it = std::find(labels.begin(), labels.end(), uint16_t(t->GetRegion()->GetLabel()));
        if (it != labels.end()) labels.erase(it);
    }
    for (uint16_t label : labels)
    {
        if (int32_t(tails.size()) >= count) break;
        if (label == m_region->GetLabel())
        {
            TTailConstruct* t = TTailConstruct::Make(m_region, this);
            t->tailRect.left = MaxInt(t->tailRect.left, stemLine->GetBounds()->right);
            (lowEnd ? t->tailRect.bottom : t->tailRect.top) = limit;
            tails.push_back(t);
            countedTails = true;
            continue;
        }
        TBitmapRegion* other = m_region->GetMap()->FindRegionByLabel(label);
        if (!other) return 0;
        tails.push_back(TTailConstruct::Make(other, this));
        countedTails = true;
    }
    // A tail on another region is kept only while that region is small.
    for (size_t i = 0; i < tails.size();)
    {
        TTailConstruct* t = tails[i];
        if (t->GetRegion() == m_region) ++i;
        else if (IsSmallTailRegion(t->GetRegion())) t->tailFlags |= TTailConstruct::kTailSmallRegion, ++i;
        else
        {
            t->Release();
            tails.erase(tails.begin() + long(i));
            --count;
        }
    }
    if (std::any_of(tails.begin(), tails.end(), [this](const TTailConstruct* t) { return t->GetRegion() == m_region; }))
    {
        flags |= kTailOwnRegion;
        int32_t a = stemLine->XAtY(tailBox.top), b = stemLine->XAtY(tailBox.bottom);
        if (a == kEmptyValue) a = x;
        if (b == kEmptyValue) b = x;
        tailBox.left = MinInt(a, b) + AbsInt(a - b) * 85 / 100;
    }
    if (outLimit) *outLimit = limit;
    tailCount = count;
    return count;
}
