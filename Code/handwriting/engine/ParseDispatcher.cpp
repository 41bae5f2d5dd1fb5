/*
 * Sets up the state of one parse and serves the primitive searches that run on it. Constructing a
 * dispatcher makes it the current one and sets the engine-wide metrics from the stave size; the
 * static clamps then read their limits from whichever dispatcher is current. Lines gather in one
 * list, from which the wide and narrow lists are copied, and the two search methods walk any of
 * these through a handle that remembers an index. The filter mask set beforehand decides which
 * primitives a walk passes over.
 */
#include "engine/ParseDispatcher.h"

#include "engine/BitmapRegions.h"
#include "engine/EngineFacade.h"
#include "engine/LabelBitmap.h"
#include "engine/LinePrimitives.h"
#include "engine/ObjectAccumulator.h"
#include "engine/RegionMap.h"
#include "engine/SearchPredicates.h"
#include "engine/SpotLines.h"

#include <algorithm>
#include <atomic>

TParseDispatcher::TParseDispatcher(TRegionMap* map, int32_t staveSize, bool scannedInput,
                                   const TParseContext& context)
    : m_map(map), m_context(context), m_scanned(scannedInput)
{
    // Without a map both sizes stay 0, so the band row maps made below are empty.
    if (map)
    {
        m_width = map->GetStride();
        m_rows = map->GetHeight();
    }
    // Taken before this parse sets its own: the previous parse's values.
    m_staveSizeAtCreation = HandwritingEngine.metrics.staveSize;
    m_accidentalAreas.fill(HandwritingEngine.engineMetrics.gProfileMetric11);
    const int32_t resolution = map && map->GetBitmap() ? map->GetBitmap()->GetResolution() : kHNPResolution;
    m_penPairDefault = {resolution * 0.015, resolution * 0.025};
    m_penPair = m_penPairDefault;
    HandwritingEngine.currentDispatcher = this;
    // Must come before the grid step is chosen, as the fallback there reads eighthStave from these
    // metrics.
    HandwritingEngine.metrics.SetFromStaveSize(staveSize, scannedInput);
    m_fillLabel = TRegionMap::TPatternAllocator::Allocate();
    static std::atomic<uint64_t> serials{0};
    m_serial = ++serials;
    // Both widths must be learned. In the fallback the stroke width and ink gap keep kEmptyValue,
    // since only GridStepFromPenWidths stores them.
    if (context.penWidths[0] > 0 && context.penWidths[1] > 0)
        m_gridStep = GridStepFromPenWidths(context.penWidths[0], context.penWidths[1]);
    else
        m_gridStep = HandwritingEngine.metrics.eighthStave;  // nothing learned: a share of the stave
    m_bandRowMaps.assign(16, std::vector<uint8_t>(size_t(std::max(m_rows, 0)), 0));
    m_constructs = std::make_unique<TConstructStore>();
    m_accumulator = std::make_unique<TObjectAccumulator>(this, m_rows);
    m_spotLines = std::make_unique<TSpotLinesList>();
}

TParseDispatcher::~TParseDispatcher()
{
    m_accumulator.reset();
    m_constructs.reset();
    m_spotLines.reset();  // the stems pointing at them are gone
    // A dispatcher created later may already have taken over as current; it must stay so.
    if (HandwritingEngine.currentDispatcher == this) HandwritingEngine.currentDispatcher = nullptr;
}

int32_t TParseDispatcher::GetStartX() const { return m_map ? m_map->GetStartX() : 0; }

TpEpisodeRegionVector* TParseDispatcher::GetEpisodeList() const { return m_map ? m_map->GetEpisodeList() : nullptr; }

double TParseDispatcher::GridStepFromPenWidths(double width0, double width1)
{
    double m = (width0 + width1) / 2;
    int32_t r = int32_t(m + 0.5);
    if (m_override)
    {
        r = m_overrideValue;
        m = r;
    }
    m_strokeWidth = m;
    m_inkGap = r;
    // The sum is cut to a whole step, except that the window around 2 rounds up. Widths 3 and 4
    // give r = 4 and c = 1.90, which would cut to 1 but answers 2; r = 5 gives 2.25 and also 2.
    const double c = r / 2.85 + 0.5;
    if (c > 1.88 && c < 2.01) return 2.0;
    // A step that truncates to 0 would sample no grid: it counts as 1.
    return std::max(double(int32_t(c)), 1.0);
}

int32_t TParseDispatcher::ClampRowValue(int32_t y)
{
    const TParseDispatcher* d = GetCurrent();
    const int32_t rows = d ? d->m_rows : 0;
    // The upper limit goes first so that with no rows, or no current dispatcher, the -1 it yields
    // is lifted to 0.
    if (y >= rows) y = rows - 1;
    return y < 0 ? 0 : y;
}

bool TParseDispatcher::ClampPointsToBitmap(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1)
{
    const TParseDispatcher* d = GetCurrent();
    const int32_t w = d ? d->m_width : 0, h = d ? d->m_rows : 0;
    bool changed = false;
    auto clamp = [&](int32_t& v, int32_t size) {
        const int32_t old = v;
        if (v < 0) v = 0;
        if (v >= size) v = size - 1;
        changed |= v != old;
    };
    clamp(x0, w), clamp(y0, h), clamp(x1, w), clamp(y1, h);
    return changed;
}

// Each edge is held only against its own side, so a rectangle wholly outside comes back inverted:
// at width 100, left 120 and right 140 become 120 and 99.
bool TParseDispatcher::ClampToBitmap(TSRect& r) const
{
    bool changed = false;
    if (r.right >= m_width) r.right = m_width - 1, changed = true;
    if (r.left < 0) r.left = 0, changed = true;
    if (r.bottom >= m_rows) r.bottom = m_rows - 1, changed = true;
    if (r.top < 0) r.top = 0, changed = true;
    return changed;
}

uint8_t* TParseDispatcher::GetBandRowMap(int32_t x)
{
    size_t band = 0;
    // Only scanned input is split into bands; pen input uses band 0 throughout. The cap matches
    // the 16 maps the constructor makes: at band width 100, x = 1730 gives 17 and reads band 15.
    if (m_scanned && m_bandWidth > 0 && x > 0) band = size_t(std::min(x / m_bandWidth, 15));
    return m_bandRowMaps[band].data();
}

// Copies the main list twice, widest first, and trims each copy to its width range. The sort reads
// every entry, so the list must hold no nulls here, although the searches tolerate them. With
// limits 60 and 20, widths 90, 70, 50, 30, 10 become 70, 50, 30. When every element is wider than
// the upper limit, none is dropped from the front.
bool TParseDispatcher::BuildWidthLists()
{
    const TParseMetrics& m = HandwritingEngine.metrics;
    auto build = [this](TPrimitiveList& list, int32_t upper, int32_t lower, size_t scanFrom) {
        list = m_primitives;
        std::stable_sort(list.begin(), list.end(),
                         [](const TPrimitive* a, const TPrimitive* b) { return a->GetWidth() > b->GetWidth(); });
        if (!list.empty() && (scanFrom > 0 || list.front()->GetWidth() > upper))
        {
            size_t k = scanFrom;
            while (k < list.size() && list[k]->GetWidth() > upper) ++k;
            // The narrowest element above the limit stays at the front.
            if (k < list.size() && k >= 1) list.erase(list.begin(), list.begin() + ptrdiff_t(k - 1));
        }
        // Widths descend, so everything after the first one below the lower limit is too narrow as
        // well.
        auto cut = std::find_if(list.begin(), list.end(), [lower](const TPrimitive* p) { return p->GetWidth() < lower; });
        list.erase(cut, list.end());
    };
    build(m_wide, m.wideUpper, m.wideLower, 0);
    build(m_narrow, m.narrowUpper, m.narrowLower, 1);
    return true;
}

uint32_t TParseDispatcher::SetPrimitiveFilter(uint32_t stageCode)
{
    const uint32_t previous = m_stageCode;
    m_stageCode = stageCode;
    // Searches skip primitives carrying the mask's state bit: 2 when the stage code has that bit,
    // otherwise 4.
    m_filterMask = (stageCode & 2) ? 2 : 4;
    return previous;
}

void TParseDispatcher::AddLinePrimitive(TLinePrimitive* line)
{
    m_primitives.push_back(line);
    // Counts lines added one at a time; AddRegionPrimitives leaves it unchanged.
    ++m_primitiveCount;
}

void TParseDispatcher::AddLinePrimitiveKeeping(TLinePrimitive* line, TLineSearchHandle& handle)
{
    const size_t position = handle.position;
    AddLinePrimitive(line);
    handle.position = position;
}

int32_t TParseDispatcher::CountOverlappingRegions(const TBitmapRegion* region, const TSRect& key,
                                                  TBitmapRegion** out) const
{
    if (out) *out = nullptr;
    if (!m_map) return 0;
    TRegionCursor cursor;
    TRegionMapNodeOverlapCallback overlap;
    int32_t n = 0;
    while (TBitmapRegion* r = m_map->NextRegionMatching(cursor, key, overlap))
        if (r != region)
        {
            ++n;
            // With several matches the caller gets the last one met.
            if (out) *out = r;
        }
    return n;
}

int32_t TParseDispatcher::LargestOverlappingRegion(int32_t left, int32_t right, int32_t top, int32_t bottom,
                                                   TBitmapRegion** out, const TBitmapRegion* excluded) const
{
    if (out) *out = nullptr;
    if (!m_map) return 0;
    TRegionCursor cursor;
    TRegionMapNodeOverlapCallback overlap;
    const TSRect key{left, top, right, bottom};
    int32_t n = 0;
    // Starting at -1 lets a region of area 0 be chosen; on equal areas the first one met stays.
    int64_t largest = -1;
    while (TBitmapRegion* r = m_map->NextRegionMatching(cursor, key, overlap))
        if (r != excluded)
        {
            ++n;
            if (r->GetArea() > largest)
            {
                largest = r->GetArea();
                if (out) *out = r;
            }
        }
    return n;
}

TLinePrimitive* TParseDispatcher::NextLinePrimitive(TLineSearchHandle& handle, TLinePrimitiveSearchCallback& predicate)
{
    TPrimitiveList& list = handle.list ? *handle.list : m_primitives;
    // Lines added since the last call are seen; the position is an index, so it stays valid.
    for (size_t i = handle.started ? handle.position : 0; i < list.size(); ++i)
    {
        TPrimitive* p = list[i];
        if (!p || !p->HasAllKindBits(kKindLine)) continue;
        auto* line = static_cast<TLinePrimitive*>(p);
        // The predicate runs before the state flags are tested, so it also sees lines that are
        // then rejected.
        if (!predicate(line, handle) || (p->GetStateFlags() & m_filterMask)) continue;
        // A single state flag outside the handle's flagMask rules the line out.
        if ((p->GetStateFlags() & kPrimitiveExcluded) || (p->GetStateFlags() & ~handle.flagMask)) continue;
        handle.position = i + 1;
        handle.started = true;
        return line;
    }
    // The handle is left as it was, so a later call scans again from the same place and finds
    // lines appended meanwhile.
    return nullptr;
}

// Works like NextLinePrimitive but accepts every kind and tests only the filter mask;
// kPrimitiveExcluded and flagMask are not looked at.
TPrimitive* TParseDispatcher::NextPrimitive(TSearchHandle& handle, TPrimitiveSearchCallback& predicate)
{
    TPrimitiveList& list = handle.list ? *handle.list : m_primitives;
    for (size_t i = handle.started ? handle.position : 0; i < list.size(); ++i)
    {
        TPrimitive* p = list[i];
        if (!p || !predicate(p, handle) || (p->GetStateFlags() & m_filterMask)) continue;
        handle.position = i + 1;
        handle.started = true;
        return p;
    }
    return nullptr;
}

bool TParseDispatcher::AddRegionPrimitives(TBitmapRegion* region, bool allLists)
{
    auto* drawn = ToDrawnRegion(region);
    if (!drawn || drawn->GetLinePrimitives().empty()) return false;
    for (TPrimitive* p : drawn->GetLinePrimitives())
    {
        m_primitives.push_back(p);
        if (allLists)
        {
            // Appended whatever its width, so the width lists are no longer in descending order
            // until BuildWidthLists makes them afresh.
            m_wide.push_back(p);
            m_narrow.push_back(p);
        }
    }
    return true;
}

int16_t TParseDispatcher::GetSmallHoleSize() const
{
    const int32_t s = HandwritingEngine.metrics.staveSize;
    // At stave size 40 this gives 80 pixels for scanned input and 16 for pen input.
    return int16_t(m_scanned ? s * s / 20 : s * (s >> 1) / 50);
}

int32_t TParseDispatcher::GetReferenceHoleSize() const
{
    // Index 1 is the value for stemmed heads; 0 means nothing learned.
    const int16_t learned = m_context.openHeadClosurePixels[1];
    return learned != 0 ? learned : HandwritingEngine.metrics.defaultHoleSize;
}
