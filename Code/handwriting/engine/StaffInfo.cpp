/*
 * Turns the stave records of a parse into staff objects and answers where things lie relative to
 * them. SetStaves stores the input pointers, then BuildStaffInfos derives each staff's line table,
 * extent and system size, and the lookups that follow read those results. Records and line tables
 * count rows downwards from the top, while callers pass and receive map y counted upwards, so the
 * conversion rows - 1 - t recurs throughout. Geometry queries take their row count and sample
 * count from the current dispatcher.
 */
#include "engine/StaffInfo.h"

#include "engine/BitmapRegions.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/SpotLines.h"
#include "reading/task/StaveRecord.h"

#include <algorithm>

static_assert(sizeof(TStaveRecord) == 48);
static_assert(offsetof(TStaveRecord, left) == 0 && offsetof(TStaveRecord, right) == 2 &&
              offsetof(TStaveRecord, top) == 4 && offsetof(TStaveRecord, bottom) == 6 &&
              offsetof(TStaveRecord, thickness) == 10 && offsetof(TStaveRecord, system) == 14);
// Equal sizes let m_lineShapes[i] step through the page's stored shapes one stave at a time.
static_assert(sizeof(TStaffLineShapes) == sizeof(PageData::lineShapes[0]));

namespace {

int32_t Samples()
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    // One sample stands in when no dispatcher is current, which makes SampleIndex answer 0.
    return d ? d->GetLineShapeStep() : 1;
}

int32_t Rows()
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    return d ? d->GetBitmapHeight() : 0;
}

}  // namespace

int32_t TStaffInfo::GetLeftX() const { return record ? record->left : 0; }
int32_t TStaffInfo::GetRightX() const { return record ? record->right : 0; }
int32_t TStaffInfo::GetLineThickness() const { return record ? record->thickness : 0; }

int32_t TStaffInfo::Line(int line, int16_t j) const
{
    // Without a table each line has offset 0, so spacings computed from it become 0 too.
    return lineTable ? lineTable[ptrdiff_t(line) * kStaffShapeSamples + j] : 0;
}

// Scales x's distance from the staff's left edge to the table's samples: left 100, width 2000 and
// 1024 samples put x 1100 at 512. An x outside the staff takes the nearest end sample, and a width
// of 0 or less gives sample 0 instead of a division by zero.
int16_t TStaffInfo::SampleIndex(int32_t x) const
{
    const int32_t n = Samples();
    if (width <= 0) return 0;
    const int64_t j = (int64_t(x) - GetLeftX()) * n / width;
    return int16_t(std::clamp<int64_t>(j, 0, n - 1));
}

int32_t TStaffInfo::GetPositionY(int32_t x, int32_t position) const
{
    const int16_t j = SampleIndex(x);
    const int32_t half = RoundedQuotient(Line(4, j) - Line(0, j), 8);
    if (position < -1) return kPositionBelow;
    if (int16_t(position) > 9) return kPositionAbove;
    const int32_t k = position / 2;
    int32_t t = (record ? record->top : 0) + Line(4 - k, j);
    if (position & 1) t += position == -1 ? half : -half;
    // Rows above the bitmap's top are held at row 0 before the flip to map y.
    return Rows() - 1 - std::max(t, 0);
}

// Positions lie half a space apart, so each owns a quarter space either side of its nominal y. The
// scan runs upwards and the first upper edge above y wins; a y exactly on an edge belongs to the
// next position.
int16_t TStaffInfo::PositionAtY(int32_t x, int32_t y) const
{
    const int16_t j = SampleIndex(x);
    const int32_t q = RoundedQuotient(Line(4, j) - Line(0, j), 16);
    if (y < GetPositionY(x, -1) - q) return kPositionBelowRange;
    for (int32_t p = -1; p <= 9; ++p)
        if (y < GetPositionY(x, p) + q) return int16_t(p);
    return kPositionAboveRange;
}

// Bit 0 of flags turns a y under the staff into -1, bit 1 turns one over it into 9; otherwise the
// out-of-range codes come back. nominalY receives the lower edge when y is under the range, and
// position 9's y when it is over, since the loop's last write stays.
int16_t TStaffInfo::PositionAtYClamped(int32_t x, int32_t y, uint32_t flags, int32_t* nominalY) const
{
    const int16_t j = SampleIndex(x);
    const int32_t q = RoundedQuotient(Line(4, j) - Line(0, j), 16);
    // Three quarter spacings under the bottom line still count as the space below it.
    const int32_t lowest = GetPositionY(x, 0) - 3 * q;
    if (nominalY) *nominalY = lowest;
    if (y < lowest) return (flags & 1) ? -1 : kPositionBelowRange;
    for (int32_t p = -1; p <= 9; ++p)
    {
        const int32_t nominal = GetPositionY(x, p);
        if (nominalY) *nominalY = nominal;
        if (y < nominal + q) return int16_t(p);
    }
    return (flags & 2) ? 9 : kPositionAboveRange;
}

int32_t TStaffInfo::OffsetX(int32_t a) const
{
    return GetLeftX() + MaxInt(a, HandwritingEngine.engineMetrics.gStaffMetric2);
}

bool TStaffInfo::ContainsPoint(const TSPoint& p, int32_t margin) const
{
    return p.x >= GetLeftX() && p.x < GetRightX() && p.y >= minY - margin && p.y <= maxY + margin;
}

// On false the outputs are left as they were.
bool TStaffInfo::PositionBand(int32_t x, int32_t position, int32_t* low, int32_t* high) const
{
    if (position < -1 || int16_t(position) > 9) return false;
    const int16_t j = SampleIndex(x);
    const int32_t q = RoundedQuotient(Line(4, j) - Line(0, j), 16);
    const int32_t nominal = GetPositionY(x, position);
    if (low) *low = nominal - q;
    if (high) *high = nominal + q;
    return true;
}

int32_t TStaffInfo::GetLowerLimit() const
{
    const TParseMetrics& m = HandwritingEngine.metrics;
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    // Staves are ordered from the top of the page, so index + 1 is the one below, and its maxY is
    // its top line.
    if (const TStaffInfo* next = d && !(edgeFlags & 2) ? d->GetStaff(index + 1) : nullptr)
        return next->GetMaxY() + m.staveSize;
    // At the page's end the reach still stops half a stave short of the bitmap's edge.
    return MaxInt(minY - 8 * m.staveSize, m.halfStave);
}

int32_t TStaffInfo::GetUpperLimit() const
{
    const TParseMetrics& m = HandwritingEngine.metrics;
    TParseDispatcher* d = TParseDispatcher::GetCurrent();
    if (const TStaffInfo* previous = d && !(edgeFlags & 1) ? d->GetStaff(index - 1) : nullptr)
        return previous->GetMinY() - m.staveSize;
    return MinInt(Rows() - m.halfStave, maxY + 8 * m.staveSize);
}

bool TStaffInfo::IsOutsideLedgerReach(const TSpotLines& spotLines, uint32_t flags, const TSPoint& point) const
{
    const TEngineMetricTable& e = HandwritingEngine.engineMetrics;
    const int32_t reach = (flags & 0x100) ? e.gStaffMetric6 : (flags & 1) ? e.gStemBuildMetric1 : e.gStaffMetric7;
    // The 64-bit difference keeps a far-off y from overflowing. A side with a ledger line found
    // does not reject the point.
    if (int64_t(GetPositionY(point.x, -1)) - point.y > reach && spotLines.GetLedgerCountLow() == 0) return true;
    return int64_t(point.y) - GetPositionY(point.x, 9) > reach && spotLines.GetLedgerCountHigh() == 0;
}

// The records and shapes are kept by pointer and must stay alive as long as the staves are used;
// the clef codes are copied. The size of that copy is also the stave count BuildStaffInfos works
// with, and 128 fills it when no codes are given.
void TParseDispatcher::SetStaves(const TStaveRecord* records, const TStaffLineShapes* shapes, int32_t count,
                                 const uint8_t* clefCodes)
{
    m_staveRecords = records;
    m_lineShapes = shapes;
    m_clefCodes.assign(size_t(std::max(count, 0)), 128);
    if (clefCodes) std::copy(clefCodes, clefCodes + m_clefCodes.size(), m_clefCodes.begin());
}

TStaffInfo* TParseDispatcher::GetStaff(int32_t index)
{
    const int16_t i = int16_t(index);
    // Indices out of range give null, so callers may ask for a neighbour past either end.
    return i < 0 || i >= GetStaffCount() ? nullptr : &m_staffInfos[size_t(i)];
}

TStaffInfo* TParseDispatcher::FindStaffAtY(int32_t y)
{
    const int32_t t = m_rows - 1 - y;
    // The staves run top-down with contiguous extents, so the first one ending below the row
    // contains it. Rows above the page fall to the first staff, rows below its last row to none.
    for (TStaffInfo& s : m_staffInfos)
        if (s.lowerBoundary > t) return &s;
    return nullptr;
}

void TParseDispatcher::MarkStaffRows(TStaffInfo& staff, int32_t topY)
{
    const int32_t base = m_rows - 1 - topY;
    auto line = [&](int l, int32_t j) { return int32_t(staff.lineTable[ptrdiff_t(l) * kStaffShapeSamples + j]); };
    // Pen input fills just sample 0 of its table, so the level lines are read there and no rows
    // are marked.
    if (!m_scanned)
    {
        staff.minY = base - line(4, 0);
        staff.maxY = base - line(0, 0);
        return;
    }
    // Marks three rows per line, or five for lines at least 4 thick, in each of 16 vertical bands.
    // Band k takes its height from sample 64 * k, which lets the marks follow a sloping or bent
    // stave.
    const int32_t reach = staff.GetLineThickness() >= 4 ? 2 : 1;
    int64_t sumBottom = 0, sumTop = 0;
    for (int32_t k = 0; k < 16; ++k)
    {
        for (int l = 0; l <= 4; ++l)
        {
            const int32_t r = base - line(l, 64 * k);
            for (int32_t d = -reach; d <= reach; ++d)
                if (r + d >= 0 && r + d < m_rows) m_bandRowMaps[size_t(k)][size_t(r + d)] = 1;
            if (l == 4) sumBottom += r;
            if (l == 0) sumTop += r;
        }
    }
    // A scanned stave's outer lines become the mean of the 16 samples, one map row for the whole
    // width.
    staff.minY = int32_t(sumBottom / 16);
    staff.maxY = int32_t(sumTop / 16);
}

// Rebuilds the staves from the stored input and returns staff 0's line spacing at its middle
// sample, or 0 when there are no staves or no line table.
int32_t TParseDispatcher::BuildStaffInfos()
{
    const int32_t count = int32_t(m_clefCodes.size());
    if (!m_staveRecords || count <= 0) return 0;
    for (auto& map : m_bandRowMaps) std::fill(map.begin(), map.end(), uint8_t(0));
    m_bandWidth = m_width / 16;
    m_staffInfos.assign(size_t(count), TStaffInfo());
    // Pen input: the known clef's end comes from this parse's own stave size (staff 0's spacing).
    const TStaveRecord& first = m_staveRecords[0];
    const int32_t inkSpacing = int32_t((first.bottom - first.top) * 0.25 + 0.5);
    int32_t previousLower = 0, runStart = 0, run = 0;
    int16_t previousSystem = first.system;
    // A system's size is known once its last staff is passed, so it is written back over the run
    // then: systems 0, 0, 1 give counts 2, 2, 1.
    auto closeRun = [&](int32_t end) {
        for (int32_t k = runStart; k < end; ++k) m_staffInfos[size_t(k)].systemStaffCount = int16_t(run);
    };
    for (int32_t i = 0; i < count; ++i)
    {
        const TStaveRecord& r = m_staveRecords[i];
        TStaffInfo& s = m_staffInfos[size_t(i)];
        s.record = &r;
        s.index = int16_t(i);
        if (!m_scanned)
        {
            const int16_t d = int16_t(int32_t((r.bottom - r.top) * 0.25 + 0.5));
            for (int l = 0; l < kStaffShapeLines; ++l) s.ownLines[l][0] = int16_t(l * d);
            // The table pointer leads into this very element, so the vector is sized before the
            // loop and must not reallocate, nor its staves be copied elsewhere, while the pointer
            // is in use.
            s.lineTable = &s.ownLines[0][0];
            s.clefCode = m_clefCodes[size_t(i)];
            // Six and a half spacings: 20 gives 130.
            if (s.clefCode != 128) s.knownClefEndX = int32_t(int64_t(inkSpacing) * 650 / 100);
        }
        else
        {
            s.lineTable = m_lineShapes ? &m_lineShapes[i].lines[0][0] : nullptr;
            s.clefCode = 128;
        }
        s.system = r.system;
        s.width = int16_t(r.right - r.left);
        s.upperBoundary = previousLower;
        s.startX = r.left;
        // The border lies midway between this stave's bottom line and the next one's top: bottom
        // 180 and next top 300 give 240. The last stave runs to the end of the bitmap.
        s.lowerBoundary = i == count - 1 ? m_rows
                                         : (r.top + (s.lineTable ? s.lineTable[4 * kStaffShapeSamples] : 0) + m_staveRecords[i + 1].top) / 2;
        previousLower = s.lowerBoundary;
        if (s.lineTable) MarkStaffRows(s, r.top);
        if (r.system != previousSystem)
        {
            closeRun(i);
            runStart = i, run = 0;
            previousSystem = r.system;
        }
        ++run;
    }
    // The last system has no successor to trigger this in the loop.
    closeRun(count);
    m_staffInfos.front().edgeFlags |= 1;
    m_staffInfos.back().edgeFlags |= 2;
    const TStaffInfo& s0 = m_staffInfos.front();
    if (!s0.lineTable) return 0;
    const int32_t n = GetLineShapeStep(), j = n / 2;
    const int32_t span = s0.lineTable[4 * kStaffShapeSamples + j] - s0.lineTable[j];
    return span >> 2;
}

// Picks the staff for a span between two heights, and the runner-up through `other`. Null means an
// end lies off the page or the ends are three or more staves apart.
TStaffInfo* TParseDispatcher::NearerStaff(int32_t y1, int32_t y2, TStaffInfo** other)
{
    if (other) *other = nullptr;
    TStaffInfo* s1 = FindStaffAtY(y1);
    TStaffInfo* s2 = FindStaffAtY(y2);
    if (s1 == s2) return s1;
    if (!s1 || !s2) return nullptr;
    const int32_t t1 = m_rows - 1 - y1, t2 = m_rows - 1 - y2;
    const int32_t tmin = std::min(t1, t2), tmax = std::max(t1, t2);
    TStaffInfo* upper = t1 <= t2 ? s1 : s2;
    TStaffInfo* lower = t1 <= t2 ? s2 : s1;
    const int32_t gap = lower->index - upper->index;
    if (gap == 1)
    {
        const int32_t b = lower->upperBoundary;
        // The longer part decides: rows 200 to 300 across a border at 240 leave 40 above and 60
        // below, so the lower staff wins. Equal parts also go to the lower one.
        const bool upperLonger = b - tmin > tmax - b;
        if (other) *other = upperLonger ? lower : upper;
        return upperLonger ? upper : lower;
    }
    if (gap == 2)
    {
        // The span crosses the middle staff's whole extent, so that one is the answer and the
        // outer staff reached further into is the runner-up.
        if (other) *other = tmax - lower->upperBoundary > upper->lowerBoundary - tmin ? lower : upper;
        return &m_staffInfos[size_t(upper->index + 1)];
    }
    return nullptr;
}

int32_t TParseDispatcher::FindStaffAtYOrEnd(int32_t y)
{
    const TStaffInfo* s = FindStaffAtY(y);
    return s ? s->GetId() : GetStaffCount();
}

// Decides which of two staves owns a vertical line running between them, from the ink near each
// staff and how far the line's ends reach. If both ends share a staff, or one has none, no choice
// is needed.
TStaffInfo* TParseDispatcher::StaffForVerticalLine(const TLinePrimitive& line, uint32_t side, bool strict)
{
    const TSPoint start = *line.GetStartPoint(), end = *line.GetEndPoint();
    TStaffInfo* lower = FindStaffAtY(start.y);  // the start is the line's lower end
    TStaffInfo* upper = FindStaffAtY(end.y);
    if (lower == upper || !lower || !upper) return lower ? lower : upper;
    const TParseMetrics& m = HandwritingEngine.metrics;
    const int32_t s = m.staveSize, q = m.quarterStave, reach = int32_t(int64_t(s) * 150 / 100);
    // Just under the upper staff about the line's upper end, and just over the lower staff about
    // its lower end.
    const TSRect boxUp{end.x - q, upper->GetMinY() - reach, end.x + q, upper->GetMinY()};
    const TSRect boxDown{start.x - q, lower->GetMaxY(), start.x + q, lower->GetMaxY() + reach};
    const TBitmapRegion* region = line.GetRegion();
    // A line without a region counts as having empty boxes and no ink.
    auto empty = [region](const TSRect& r) { return !region || region->IsSparseInRect(r, 5); };
    auto ink = [region](const TSRect& r) { return region ? region->CountNonBackground(r) : 0; };
    if (strict)
    {
        // Strict mode tests one box for the given side; every side other than 4 takes the mirrored
        // test below.
        if (side == 4) return start.y > lower->GetMaxY() + s || !empty(boxUp) ? upper : lower;
        return end.y < upper->GetMinY() - s || !empty(boxDown) ? lower : upper;
    }
    if (side == 4)
    {
        if (start.y > lower->GetMaxY() - q) return upper;
        // Equal ink goes to the upper staff for side 4 and to the lower one for side 8.
        return ink(boxUp) < ink(boxDown) ? lower : upper;
    }
    if (side == 8)
    {
        if (end.y < upper->GetMinY() + q) return lower;
        return ink(boxUp) > ink(boxDown) ? upper : lower;
    }
    return NearerStaff(start.y, end.y, nullptr);
}
