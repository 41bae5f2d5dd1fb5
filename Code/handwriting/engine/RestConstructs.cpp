// The rest stage and the dot search of every rest.
#include "engine/RestConstructs.h"

#include "engine/BitmapRegions.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kDotCounted = 0x1, kRegionNotADot = 0x800;

}  // namespace

int16_t FindRestDots(TParseDispatcher& d, TRestConstruct& rest)
{
    rest.dotRegions.clear();
    const TLinePrimitive* line = rest.GetLinePrimitive();
    TBitmapRegion* own = line && line->GetRegion() ? line->GetRegion() : rest.GetRegion();
    TRegionMap* map = d.GetRegionMap();
    if (!own || !map) return 0;
    const int32_t S = HandwritingEngine.metrics.staveSize, half = HandwritingEngine.metrics.halfStave;
    const TSRect& b = own->GetBounds();
    const TSRect search{b.right, b.top - half, b.right + b.Width(), b.bottom + half};
    std::vector<TContiguousDrawnRegion*> counted;
    std::vector<TBitmapRegion*>& regions = map->GetRegions();
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
    {
        auto* g = dynamic_cast<TContiguousDrawnRegion*>(*it);
        if (!g || g == own) continue;
        const TSRect& r = g->GetBounds();
        if (r.right < search.left || r.left > search.right || r.bottom < search.top || r.top > search.bottom) continue;
        if (g->GetFlags() & (kRegionNotADot | kDotCounted)) continue;
        if (r.Width() >= S || r.Height() >= S || r.bottom < b.bottom - 2 * S) continue;
        g->SetFlags(g->GetFlags() | kDotCounted);
        counted.push_back(g);
        if (rest.dotRegions.size() < 3) rest.dotRegions.push_back(g);
    }
    // Every counted region loses the mark again, not only the stored ones: a fourth one left
    // marked would hide a real dot from the next search.
    for (TContiguousDrawnRegion* g : counted) g->SetFlags(g->GetFlags() & ~kDotCounted);
    if (int32_t(counted.size()) > HandwritingEngine.engineMetrics.gDotMetric8)
    {
        rest.dotRegions.clear();
        return kTooManyDots;
    }
    return int16_t(counted.size());
}
