// Probes of pen strokes: the radial and linear probes over the map's episode bits, and the closure
// survey of one stroke (does it close round a hole, and from how many sides).
#include "engine/EpisodeProbes.h"

#include "engine/ArticulatedLines.h"

#include "engine/EngineState.h"
#include "engine/EpisodeRegions.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <cmath>

namespace
{
// Slot n sits at bit 16 + n, so shifting a pixel word right by 16 turns the field into a mask
// where bit n means slot n.
constexpr uint32_t kEpisodeBits = 0x3fff0000;

// Episode bits of a map pixel; outside the map none.
uint32_t EpisodeBitsAt(const TRegionMap* map, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= map->GetStride() || y >= map->GetHeight()) return 0;
    return map->GetEpisodeBitsAt(x, y);
}

// Gives 14 when no slot bit is set, so a caller must have found a hit before asking.
int LowestSlot(uint32_t h)
{
    int slot = 0;
    while (slot < 14 && !(h & (1u << slot))) ++slot;
    return slot;
}

// The slot a hit reports, and the mask without what it takes: a pixel of one stroke gives that
// stroke; where several cross, the lowest slot now and the others on later calls.
int TakeHit(uint32_t w, uint32_t& mask, bool* several)
{
    // Slots already reported are masked off first. With slots 2 and 5 on one pixel h is 0x24: slot
    // 2 is returned, several is true and only slot 2 leaves the mask. The next look at that pixel
    // gives h = 0x20, so slot 5 and several false.
    const uint32_t h = (w & mask) >> 16;
    const int slot = LowestSlot(h);
    *several = (h & (h - 1)) != 0;
    if (*several)
        mask &= ~TEpisodeRegion::SlotBit(slot);
    else
        mask &= ~w;
    return slot;
}
}  // namespace

TEpisodeProbeRadial::TEpisodeProbeRadial(TRegionMap* map, const TSPoint& centre, int32_t lim)
    : limit(lim), m_map(map), m_centre(centre)
{
}

// Radius and mask live in the probe, so a call resumes at the radius where the last one stopped,
// but with the first point again. That repeats nothing, because a reported slot is gone from the
// mask. No bit is ever put back here, so one probe reports a slot at most once.
TEpisodeRegion* TEpisodeProbeRadial::Next(bool diagonals)
{
    for (; m_radius < limit; ++m_radius)
    {
        const int32_t r = m_radius, cx = m_centre.x, cy = m_centre.y;
        const TSPoint points[8] = {{cx + r, cy},     {cx, cy + r},     {cx - r, cy},     {cx, cy - r},
                                   {cx + r, cy + r}, {cx + r, cy - r}, {cx - r, cy + r}, {cx - r, cy - r}};
        // The first four points lie on the axes and the last four are the corners. At radius 0
        // they all fall on the centre.
        for (int i = 0; i < (diagonals ? 8 : 4); ++i)
        {
            const uint32_t w = EpisodeBitsAt(m_map, points[i].x, points[i].y);
            if (!(w & m_mask)) continue;
            bool several;
            const int slot = TakeHit(w, m_mask, &several);
            // The radius stays: the next call looks at the same square for further strokes.
            return m_map->FindEpisodeBySlot(slot, points[i]);
        }
    }
    return nullptr;
}

TEpisodeProbeLinear::TEpisodeProbeLinear(TRegionMap* map, const TSPoint& start, const TSPoint& end)
    : m_map(map), m_endX(end.x), m_endY(end.y), m_x(start.x), m_y(start.y)
{
    // The axis with the larger signed difference advances by 1 per step and the other by the
    // slope. From (10, 20) to (14, 22) the step is (1, 0.5). The end must lie beyond the start on
    // the stepped axis, otherwise the first step is already past it and nothing is reported.
    const int32_t dx = end.x - start.x, dy = end.y - start.y;
    m_alongY = dy > dx;
    // A segment without width along x steps past its end at once.
    if (m_alongY)
        m_dx = double(dx) / dy, m_dy = 1;
    else
        m_dx = 1, m_dy = dx != 0 ? double(dy) / dx : 0.0;
}

TEpisodeRegion* TEpisodeProbeLinear::Next(uint32_t rearm)
{
    for (;;)
    {
        // Stepping comes before reading, so the start pixel itself is never tested, while the end
        // position still is. From (10, 20) to (14, 22) the first pixel read is (11, 20), since
        // 20.5 is truncated, and the last is (14, 22).
        m_x += m_dx, m_y += m_dy;
        if (m_alongY ? m_y > m_endY : m_x > m_endX) return nullptr;
        const TSPoint p{int32_t(m_x), int32_t(m_y)};
        const uint32_t w = EpisodeBitsAt(m_map, p.x, p.y);
        if (!(w & m_mask))
        {
            // Only slots absent from this pixel are armed again. A stroke reported a step ago and
            // still under the probe stays masked until the probe has left its ink, so its width
            // does not produce repeated hits.
            if (rearm) m_mask |= rearm & ~w;
            continue;
        }
        bool several;
        const int slot = TakeHit(w, m_mask, &several);
        if (several) m_x -= m_dx, m_y -= m_dy;  // the same pixel again for the other strokes
        return m_map->FindEpisodeBySlot(slot, p);
    }
}

namespace
{
// The stroke at a region pixel; positions outside the region's box are not read and never hold it.
bool Has(const TEpisodeRegion& e, int32_t x, int32_t y)
{
    const TDim<int> size = e.GetSize();
    return x >= 0 && y >= 0 && x < size.width && y < size.height && e.ContainsPixel(x, y);
}

// Fewer than two of the eight neighbours carry the stroke.
bool FewNeighbours(const TEpisodeRegion& e, int32_t x, int32_t y)
{
    int n = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
            if ((dx || dy) && Has(e, x + dx, y + dy)) ++n;
    return n < 2;
}

// Bit n stands for ray n, counted clockwise from straight down: 4 is left, 8 up and 12 right. Each
// mask holds the seven rays that lean to its side, so a slanting ray belongs to two masks.
enum : uint32_t
{
    kRayLeftward = 0x00fe,
    kRayUpward = 0x0fe0,
    kRayRightward = 0xfe00,
    kRayDownward = 0xe00f,
};
}  // namespace

// Looks for a blank point, first p itself and then outwards along the four axis arms, one step at
// a time in the order right, left, down, up. On success p is moved to the point found; on failure
// it keeps its value.
bool TEpisodeRegion::FindHoleNear(int32_t reach, TSPoint& p) const
{
    if (!Has(*this, p.x, p.y) && FewNeighbours(*this, p.x, p.y)) return true;
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    // No stroke thickness learned yet counts as a thickness of 0.
    const int32_t gap = d && d->GetInkGap() != kEmptyValue ? d->GetInkGap() : 0;
    // m is the margin kept from the box edges and s the smallest box worth searching. An ink gap
    // of 4 gives m = 5 and s = 14; with no gap learned they are 1 and 2.
    const int32_t m = gap + 1, s = m * 280 / 100;
    const int32_t w = m_size.width, h = m_size.height;
    if (w < s || h < s) return false;
    const int32_t x0 = p.x, y0 = p.y;
    auto qualifies = [&](int32_t x, int32_t y, int32_t nx, int32_t ny) {
        // The neighbour towards p must be blank too, so a lone blank pixel just behind ink does
        // not count. When p is inked, step 1 can therefore never qualify.
        return !Has(*this, x, y) && !Has(*this, nx, ny) && FewNeighbours(*this, x, y);
    };
    for (int32_t i = 1; i <= reach; ++i)
    {
        if (x0 + i < w - m && qualifies(x0 + i, y0, x0 + i - 1, y0)) return p.Init(x0 + i, y0), true;
        if (x0 - i > m && qualifies(x0 - i, y0, x0 - i + 1, y0)) return p.Init(x0 - i, y0), true;
        if (y0 + i < h - m && qualifies(x0, y0 + i, x0, y0 + i - 1)) return p.Init(x0, y0 + i), true;
        if (y0 - i > m && qualifies(x0, y0 - i, x0, y0 - i + 1)) return p.Init(x0, y0 - i), true;
    }
    return false;
}

// Casts sixteen rays from p and returns how many meet the stroke. It also fills the box of the
// hits and the longest chord through p, and sets the enclosure kind. When the surroundings are too
// inked it returns 0 before writing any of these, so the outputs mean something only after a
// non-zero result.
int32_t TEpisodeRegion::SurveyClosure(const TSPoint& p, TSRect* rect, TSPoint* chordStart, TSPoint* chordEnd)
{
    const int32_t x0 = p.x, y0 = p.y, W = m_size.width, H = m_size.height;
    const int32_t half = HandwritingEngine.metrics.eighthStave;
    int32_t inked = 0;
    for (int32_t y = y0 - half; y < y0 + half; ++y)
        for (int32_t x = x0 - half; x < x0 + half; ++x) inked += Has(*this, x, y);
    // The division truncates, so the limit works as 66 percent. With half = 6 the window has 144
    // pixels: 95 inked ones give 65 and pass, 96 give 66 and stop the survey. Window pixels
    // outside the region count as blank but stay in the area.
    if (inked * 100 / (4 * half * half) > 65) return 0;

    rect->ResetForUnion();
    *chordStart = *chordEnd = p;

    // The sixteen rays, clockwise from downwards: whether each is cast, its point at step k and
    // whether step k is its last.
    auto cast = [&](int ray) {
        switch (ray)
        {
        case 0: return y0 < H;
        case 1: case 2: case 3: return x0 > 0 && y0 < H;
        case 4: case 5: return x0 > 0;
        case 6: case 7: return x0 > 0 && y0 > 0;
        case 8: return y0 > 0;
        case 9: case 10: return y0 > 0 && x0 < W;
        case 11: case 12: return x0 < W;
        default: return x0 < W || y0 < H;
        }
    };
    auto point = [&](int ray, int32_t k) -> TSPoint {
        switch (ray)
        {
        case 0: return {x0, y0 + k};
        // Doubling before the division gives the half slope in integers, and truncation makes it
        // uneven. With x0 = 10 and k = 5 this ray is at x = 7, while ray 9 on the other side is at
        // 12.
        case 1: return {(2 * x0 - k) / 2, y0 + k};
        case 2: return {x0 - k, y0 + k};
        case 3: return {x0 - k, (2 * y0 + k) / 2};
        case 4: return {x0 - k, y0};
        case 5: return {x0 - k, (2 * y0 - k) / 2};
        case 6: return {x0 - k, y0 - k};
        case 7: return {(2 * x0 - k) / 2, y0 - k};
        case 8: return {x0, y0 - k};
        case 9: return {(2 * x0 + k) / 2, y0 - k};
        case 10: return {x0 + k, y0 - k};
        case 11: return {x0 + k, (2 * y0 - k) / 2};
        case 12: return {x0 + k, y0};
        case 13: return {x0 + k, (2 * y0 + k) / 2};
        case 14: return {x0 + k, y0 + k};
        default: return {(2 * x0 + k) / 2, y0 + k};
        }
    };
    auto last = [&](int ray, int32_t k) {
        switch (ray)
        {
        case 0: return y0 + k >= H - 1;
        case 1: return k >= x0 - 1 || y0 + k >= H - 1;
        case 2: case 3: return x0 - k <= 1 || y0 + k >= H - 1;
        case 4: case 5: return x0 - k <= 1;
        case 6: return x0 - k <= 1 || y0 - k <= 1;
        case 7: return k >= x0 - 1 || y0 - k <= 1;
        case 8: return y0 - k <= 1;
        case 9: case 10: return y0 - k <= 1 || x0 + k >= W - 1;
        case 11: case 12: return x0 + k >= W - 1;
        // These rays end only when both limits are reached, so they may run outside the box for
        // some steps. The inside test in the loop keeps such points from being read.
        default: return x0 + k >= W - 1 && y0 + k >= H - 1;
        }
    };

    uint32_t directions = 0;
    int32_t hits = 0;
    TSPoint hitAt[16];
    int32_t steps[16] = {};  // the step of the hit, or the steps taken without one
    for (int ray = 0; ray < 16; ++ray)
    {
        if (!cast(ray)) continue;
        for (int32_t k = 0;; ++k)
        {
            const TSPoint q = point(ray, k);
            const bool inside = q.x >= 0 && q.y >= 0 && q.x < W && q.y < H;
            if (inside && Has(*this, q.x, q.y))
            {
                const uint32_t bit = 1u << ray;
                directions |= bit, ++hits, hitAt[ray] = q, steps[ray] = k;
                // A slanting hit can move two sides: ray 6, up and to the left, updates left and
                // top, while ray 4 updates left only.
                if (bit & kRayLeftward) rect->left = MinInt(rect->left, q.x);
                if (bit & kRayUpward) rect->top = MinInt(rect->top, q.y);
                if (bit & kRayRightward) rect->right = MaxInt(rect->right, q.x);
                if (bit & kRayDownward) rect->bottom = MaxInt(rect->bottom, q.y);
                break;
            }
            if (last(ray, k))
            {
                steps[ray] = k + 1;
                break;
            }
        }
    }

    double best = 0;
    auto offer = [&](const TSPoint& a, const TSPoint& b, double length) {
        // Only a strictly longer chord replaces the current one, so on a tie the earlier offer
        // stays: horizontal, then vertical, then the diagonals. With no opposite hits both ends
        // remain at p.
        if (length > best) best = length, *chordStart = a, *chordEnd = b;
    };
    if ((directions & 0x0010) && (directions & 0x1000)) offer(hitAt[4], hitAt[12], hitAt[12].x - hitAt[4].x);
    if ((directions & 0x0100) && (directions & 0x0001)) offer(hitAt[8], hitAt[0], hitAt[0].y - hitAt[8].y);
    auto diagonal = [&](const TSPoint& a, const TSPoint& b) {
        // The length is cut to whole pixels to compare with the axis chords. A span of 10 by 10
        // counts as 14, so a horizontal chord of 14 keeps its place.
        offer(a, b, double(int32_t(std::hypot(double(b.x) - a.x, double(b.y) - a.y))));
    };
    if ((directions & 0x00e0) && (directions & 0xe000))
        diagonal(TSPoint{x0 - steps[5], y0 - steps[5]}, TSPoint{x0 + steps[13], y0 + steps[13]});
    if ((directions & 0x000e) && (directions & 0x0e00))
        diagonal(TSPoint{x0 - steps[1], y0 + steps[1]}, TSPoint{x0 + steps[9], y0 - steps[9]});

    auto all = [&](uint32_t bits) { return (directions & bits) == bits; };
    // 8192 is closed all round. The others leave five neighbouring rays free on the open side:
    // below for 8, left for 1, above for 4, right for 2. Order matters where sides share a ray: if
    // only ray 2 misses, both 8 and 1 fit and 8 is taken. When nothing fits, the previous kind
    // stays.
    if (directions == 0xffff)
        m_enclosureKind = 8192;
    else if (all(0x3ff8))
        m_enclosureKind = 8;
    else if (all(0xff83))
        m_enclosureKind = 1;
    else if (all(0xf83f))
        m_enclosureKind = 4;
    else if (all(0x83ff))
        m_enclosureKind = 2;
    return hits;
}

// Surveys from the box centre, then again from the middle of the longest chord, which lies more
// centrally in the loop. The second survey overwrites rect, chord and possibly the enclosure kind.
// If no hole is found near the middle, the first count is scored.
int32_t TEpisodeRegion::ClosureScore(int32_t reach, TSRect* rect, TSPoint* chordStart, TSPoint* chordEnd)
{
    TSPoint p{m_size.width / 2, m_size.height / 2};
    if (!FindHoleNear(reach, p)) return 0;
    int32_t hits = SurveyClosure(p, rect, chordStart, chordEnd);
    if (hits < 10) return 0;
    TSPoint mid{(chordStart->x + chordEnd->x) / 2, (chordStart->y + chordEnd->y) / 2};
    if (FindHoleNear(reach, mid))
    {
        hits = SurveyClosure(mid, rect, chordStart, chordEnd);
        if (hits < 10) return 0;
    }
    switch (hits)
    {
    case 16: return 15;
    case 15: return 14;
    case 14: return 12;
    case 13: return 8;
    // Counts of 10 to 12 are enough to go on to the second survey but still score nothing.
    default: return 0;
    }
}

int32_t TEpisodeRegion::SurveyFromCentre(int32_t reach)
{
    TSPoint p{m_size.width / 2, m_size.height / 2};
    if (!FindHoleNear(reach, p)) return 0;
    TSRect rect;
    TSPoint a, b;
    // The box and chord are thrown away; what lasts is the enclosure kind set on the way.
    return SurveyClosure(p, &rect, &a, &b);
}

uint32_t TEpisodeRegion::FilterDirections(uint32_t mask)
{
    // 0x8000 is the starting value and means no kind has been found yet. The survey runs on
    // demand, and again on the next call if it could not settle a kind. Kinds 2 and 8192 leave the
    // mask as it is.
    if (m_enclosureKind == 0x8000) SurveyFromCentre(m_size.width / 10);
    switch (m_enclosureKind)
    {
    case 1: return mask & 0x3f007;
    case 4: return mask & 0x3fe38;
    case 8: return mask & 0x3f1c0;
    default: return mask;
    }
}

namespace
{
// One line of the crossing pattern: the two strokes meet it one after the other with paper between,
// and nothing else does.
bool CrossingLinePasses(const TRegionMap& map, bool column, int32_t at, int32_t from, int32_t to, uint32_t considered,
                        uint32_t p, uint32_t q)
{
    // Ink of strokes outside the considered bits reads as 0 here, just like paper, whereas the ink
    // test below sees it. Such ink before the first stroke therefore fails the line, but after it
    // counts as a gap.
    auto bits = [&](int32_t i) {
        const uint32_t w = column ? map.ReadPixel(at, i) : map.ReadPixel(i, at);
        return HNPPixelIsInk(w) ? (w & considered) : 0u;
    };
    auto ink = [&](int32_t i) { return HNPPixelIsInk(column ? map.ReadPixel(at, i) : map.ReadPixel(i, at)); };
    int32_t i = from;
    while (i < to && !ink(i)) ++i;
    if (i >= to) return false;
    const uint32_t first = bits(i);
    if (first != p && first != q) return false;
    const uint32_t second = first == p ? q : p;
    while (i < to && bits(i) == first) ++i;
    // A pixel carrying both strokes, or the second directly after the first, is non-zero here and
    // fails. The run p p 0 0 q 0 passes, p p q does not.
    if (i >= to || bits(i) != 0) return false;
    while (i < to && bits(i) == 0) ++i;
    if (i >= to || bits(i) != second) return false;
    while (i < to && bits(i) == second) ++i;
    for (; i < to; ++i)
        if (bits(i) != 0) return false;
    return true;
}
}  // namespace

// Scores how clearly this stroke and one other cross, from 0 to 100. The partner is the stroke
// found at the first suitable articulation of the episode's longest line; four lines through the
// shared box then test the pattern.
int16_t TContiguousDrawnRegion::EpisodeCrossingScore(TEpisodeRegion* episode, uint32_t excluded, uint32_t* outBits)
{
    if (outBits) *outBits = 0;
    if (!episode || !m_map) return 0;
    const uint32_t mask = CountEpisodes();
    auto* line = dynamic_cast<TArticulatedLinePrimitive*>(LongestLineOfEpisode(episode));
    if (!line || line->GetArticulations().empty()) return 0;
    const uint32_t own = episode->GetBitMask();
    uint32_t f = 0;
    TSPoint at{0, 0};
    for (const TArticulate& a : line->GetArticulations())
    {
        const uint32_t w = ReadRegionPixel(a.point.x, a.point.y);
        if (!HNPPixelIsInk(w) || !(w & mask & ~excluded & ~own & kEpisodeField)) continue;
        // Articulation points are relative to the region, while the episode lookup needs map
        // coordinates, hence the added bounds.
        f = w & kEpisodeField, at.SetXY(m_bounds.left + a.point.x, m_bounds.top + a.point.y);
        break;
    }
    if (!f) return 0;
    const uint32_t g = f & ~own;
    int slot = -1;
    // Exactly one foreign stroke may be at the point; with two or more the partner would be
    // ambiguous.
    if (!SingleBitIndex(uint16_t(g >> 16), &slot)) return 0;
    // Set before the remaining tests, so a caller can receive the pair of strokes along with a
    // score of 0.
    if (outBits) *outBits = f | own;
    if (episode->HasSpecialPen()) return 0;
    TParseDispatcher* dispatcher = TParseDispatcher::GetCurrent();
    TpEpisodeRegionVector* episodes = dispatcher ? dispatcher->GetEpisodeList() : m_map->GetEpisodeList();
    TEpisodeRegion* other = episodes ? episodes->FindEpisodeBySlot(slot, at) : nullptr;
    if (!other) return 0;
    const TSRect& A = episode->GetBounds();
    const TSRect& B = other->GetBounds();
    TSRect U = A;
    U.Union(B);
    const uint32_t considered = kEpisodeField & ~excluded;
    int k = 0;
    // The lines lie on the four edges of the overlap but run across the whole union. With x ranges
    // 10 to 30 and 14 to 34 the columns are 14 and 29; the far edges are exclusive, hence the - 1.
    k += CrossingLinePasses(*m_map, true, MaxInt(A.left, B.left), U.top, U.bottom, considered, own, g);
    k += CrossingLinePasses(*m_map, true, MinInt(A.right, B.right) - 1, U.top, U.bottom, considered, own, g);
    k += CrossingLinePasses(*m_map, false, MaxInt(A.top, B.top), U.left, U.right, considered, own, g);
    k += CrossingLinePasses(*m_map, false, MinInt(A.bottom, B.bottom) - 1, U.left, U.right, considered, own, g);
    // One passing line is not enough evidence, so the possible scores are 0, 50, 75 and 100.
    return int16_t(k >= 2 ? 25 * k : 0);
}
