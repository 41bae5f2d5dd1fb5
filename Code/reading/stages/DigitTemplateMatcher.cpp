/*
 * Scores a box of a 1-bit image against character templates by starting from 100 and taking off
 * penalties probe by probe. For each probe it finds a start pixel of the wanted colour, traces the
 * run through it along rows and columns, reduces the edge points to a few measurements and tests
 * those against the probe's limits. BestDigitMatch runs this over the table and keeps the best
 * character. Measurements are shared between templates through a per-thread cache that holds good
 * for one box only, so the first scoring of a new box or image must pass newBox as true.
 */
#include "reading/stages/DigitTemplateMatcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

DigitTemplateTable gTable;

struct Bounds {
    int32_t x0, x1, y0, y1;   // x0 <= x < x1, y0 <= y < y1
};

struct Box {
    int32_t left, top, right, bottom, w, h, sx, sy;
};

// Turns sixteenths of the box into pixels. With left 10 and width 20, a window from 4 to 12 gives
// x0 = 10 + 80 / 16 = 15 and x1 = 10 + 240 / 16 = 25. The max with 1 keeps the far bound off the
// box's near side in small boxes, where the division gives 0. Window bytes above 16 are cut back
// by the clamps, so the result stays within the box, but it can still be empty.
Bounds WindowOf(const uint8_t* win, const Box& b)
{
    Bounds r;
    r.x0 = b.left + win[0] * b.w / 16;
    r.x1 = b.left + std::max(1, win[1] * b.w / 16);
    r.y0 = b.top + win[2] * b.h / 16;
    r.y1 = b.top + std::max(1, win[3] * b.h / 16);
    r.x0 = std::clamp(r.x0, b.left, b.right);
    r.x1 = std::clamp(r.x1, b.left, b.right);
    r.y0 = std::clamp(r.y0, b.top, b.bottom);
    r.y1 = std::clamp(r.y1, b.top, b.bottom);
    return r;
}

// The measurements that a later template with the same probe takes over.
struct ProbeMeasure {
    // The centre is relative to the box's corner. closed, openPosition and direction are indexed
    // by ListIndex; an empty list leaves its three values at 0 and is counted in emptyLists.
    int32_t width = 0, height = 0, centreX = 0, centreY = 0;
    int32_t closed[4] = {}, openPosition[4] = {};
    double direction[4] = {};
    int32_t emptyLists = 0;
};

// Keyed by what the probe looks for, not by template, so templates that share a probe share its
// tracing. An unsuccessful search is stored too, with found false, which spares the next template
// the same search.
struct CacheEntry {
    uint8_t windows[12];
    uint8_t colour;
    int32_t modeA, modeB;
    bool found;
    ProbeMeasure m;
};

// Nothing is evicted: once the array is full, further probes are simply measured afresh each time.
struct ProbeCache {
    CacheEntry entries[kDigitProbeCacheSize];
    int32_t count = 0;
};
// Only the reading task matches, but tests run on other threads: each thread keeps its own.
thread_local ProbeCache gCache;

// The two column lists must stay first: the code below tells column lists from row lists by an
// index under 2.
enum ListIndex { Upper = 0, Lower = 1, LeftList = 2, RightList = 3 };

// The edge lists of one probe traced in the current scoring call.
struct ProbeLists {
    // Entry i of LeftList and entry i of RightList are the two ends of one row's run, and Upper
    // and Lower pair up the same way by column. Each end is the point just outside the run.
    DigitEdge lists[4][kMaxDigitEdges];
    int32_t rowCount = 0, columnCount = 0;
    bool traced = false;
};

bool SameKey(const CacheEntry& e, const TDigitProbe& p)
{
    return std::memcmp(e.windows, p.startWindow, 4) == 0 && std::memcmp(e.windows + 4, p.rowWindow, 4) == 0 &&
           std::memcmp(e.windows + 8, p.columnWindow, 4) == 0 && e.colour == p.colour && e.modeA == p.modeA &&
           e.modeB == p.modeB;
}

bool Colour(const BitImage& im, int32_t x, int32_t y, int32_t colour) { return im.ink(x, y) == colour; }

// Tells whether a pixel was already covered, so that a later probe of the same template starts on
// another stroke or hole. The comparisons are strict because the stored ends lie outside the run.
// Only rows and columns that were actually traced can match.
bool InsideEarlierRun(const ProbeLists* earlier, int32_t n, int32_t x, int32_t y)
{
    for (int32_t j = 0; j < n; ++j) {
        const ProbeLists& e = earlier[j];
        if (!e.traced)
            continue;
        for (int32_t i = 0; i < e.rowCount; ++i)
            if (e.lists[LeftList][i].y == y && e.lists[LeftList][i].x < x && x < e.lists[RightList][i].x)
                return true;
        for (int32_t i = 0; i < e.columnCount; ++i)
            if (e.lists[Upper][i].x == x && e.lists[Upper][i].y < y && y < e.lists[Lower][i].y)
                return true;
    }
    return false;
}

// One walk along a row (or a column) through a run of the colour. pixel(p) tells the colour at
// position p; lo <= p < hi is the window. Fills the end met going in direction dir and, when the
// walk started in a gap, the near end of the run it entered.
struct Walk {
    bool farFound = false, nearFound = false;
    int32_t farEnd = 0, nearEnd = 0;
    bool farOpen = false;
};

template <class Pixel> Walk WalkRun(Pixel pixel, int32_t start, int32_t dir, int32_t step, int32_t lo, int32_t hi,
                                   bool bridge)
{
    // An end is the first position past the run, not its last pixel: with ink at 5, 6 and 7 and
    // start 6, walking down by 1 gives farEnd 4.
    Walk w;
    auto outside = [&](int32_t p) { return p < lo || p >= hi; };
    int32_t p = start;
    if (outside(p)) {
        // The walk begins beyond the window's side: it has passed it at once.
        if (pixel(p)) {
            w.farFound = true;
            w.farEnd = p;
            w.farOpen = true;
        }
        return w;
    }
    if (!pixel(p)) {
        for (;;) {
            const int32_t q = p + dir * step;
            if (outside(q))
                return w;   // no run before the side
            if (pixel(q)) {
                // The last gap position before the run is its near end, which again lies just
                // outside the run.
                w.nearFound = true;
                w.nearEnd = p;
                p = q;
                break;
            }
            p = q;
        }
    }
    for (;;) {
        const int32_t q = p + dir * step;
        if (outside(q)) {
            // The run reaches the window's side, so its end is the first position outside, marked
            // open.
            w.farFound = true;
            w.farEnd = q;
            w.farOpen = true;
            return w;
        }
        if (pixel(q)) {
            p = q;
            continue;
        }
        // With bridging, a gap of a single step inside the window is passed over and the run goes
        // on; two gap positions in a row end it.
        const int32_t r = q + dir * step;
        if (bridge && !outside(r) && pixel(r)) {
            p = r;
            continue;
        }
        w.farFound = true;
        w.farEnd = q;
        return w;
    }
}

struct Run {
    int32_t low, high;
    bool lowOpen, highOpen;
};

// The run through line position start: walks towards low first, then towards high when the first
// walk found no high end.
template <class Pixel> bool FindRun(Pixel pixel, int32_t start, int32_t step, int32_t lo, int32_t hi, bool bridgeLow,
                                    bool bridgeHigh, Run* run)
{
    const Walk down = WalkRun(pixel, start, -1, step, lo, hi, bridgeLow);
    // A downward walk that starts in a gap yields both ends at once. With start 10 and ink at 5 to
    // 7, the near end 8 becomes high and the far end 4 becomes low, and no upward walk is needed.
    bool haveLow = down.farFound, haveHigh = down.nearFound;
    run->low = down.farEnd;
    run->lowOpen = down.farOpen;
    run->high = down.nearEnd;
    run->highOpen = false;
    if (!haveHigh) {
        const Walk up = WalkRun(pixel, start, 1, step, lo, hi, bridgeHigh);
        // Nothing lay below the start, so the upward walk crossed the gap itself: its near end is
        // the run's low end and its far end the high one.
        if (up.nearFound && !haveLow) {
            haveLow = true;
            run->low = up.nearEnd;
            run->lowOpen = false;
        }
        if (up.farFound) {
            haveHigh = true;
            run->high = up.farEnd;
            run->highOpen = up.farOpen;
        }
    }
    return haveLow && haveHigh;
}

// Starts inverted, so minX <= maxX and minY <= maxY hold only once something has been recorded;
// Measure relies on that.
struct Extent {
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
};

// Traces outwards from the start pixel, first rows and then columns, each in two passes: one from
// the start line towards lower positions, one from the next line towards higher ones. A pass ends
// at the first line that has no pixel of the colour in the window, gives no run, or has a run that
// does not overlap the one before, so the lists follow one connected shape.
void Trace(const BitImage& im, const Box& b, const TDigitProbe& p, int32_t sx0, int32_t sy0, ProbeLists& out,
           Extent& ext)
{
    const Bounds rw = WindowOf(p.rowWindow, b), cw = WindowOf(p.columnWindow, b);
    const int32_t colour = p.colour;
    // Rows.
    int32_t count = 0;
    DigitEdge* L = out.lists[LeftList];
    DigitEdge* R = out.lists[RightList];
    for (int32_t dir = -1; dir <= 1; dir += 2) {
        bool havePrev = false;
        Run prev{};
        // Entry 0 is still the start row here, because the lists are sorted only after both
        // passes. Without this the first row below could jump to a different stroke.
        if (dir == 1 && count > 0) {
            // The downward rows continue from the start row's run.
            havePrev = L[0].y == sy0;
            prev = {L[0].x, R[0].x, false, false};
        }
        for (int32_t y = dir < 0 ? sy0 : sy0 + b.sy; dir < 0 ? y >= rw.y0 : y < rw.y1; y += dir * b.sy) {
            if (count >= kMaxDigitEdges)
                break;
            bool any = false;
            for (int32_t x = rw.x0; x < rw.x1 && !any; ++x)
                any = Colour(im, x, y, colour);
            if (!any)
                break;
            Run run;
            auto pixel = [&](int32_t x) { return Colour(im, x, y, colour); };
            if (!FindRun(pixel, sx0, b.sx, rw.x0, rw.x1, p.leftEdges.bridgeGaps, p.rightEdges.bridgeGaps, &run))
                break;
            // The runs must share a position. At step 1 a previous run with ends 4 and 8 covers 5
            // to 7; a run whose low end is 7 begins at 8, and 7 >= 8 - 1 stops the pass, so
            // touching at a corner is not enough.
            if (havePrev && (run.low >= prev.high - 1 || run.high <= prev.low + 1))
                break;
            // Only background runs can be open: an ink run that reaches the window's side is
            // recorded as closed.
            L[count] = {y, run.low, y, run.lowOpen && colour == 0};
            R[count] = {y, run.high, y, run.highOpen && colour == 0};
            ++count;
            ext.minX = std::min(ext.minX, run.low);
            ext.maxX = std::max(ext.maxX, run.high);
            // With modeB 2 the rows visited do not widen the vertical extent, which then comes
            // from the ends of the column runs alone. modeA does the same for the columns below.
            if (p.modeB != 2) {
                ext.minY = std::min(ext.minY, y);
                ext.maxY = std::max(ext.maxY, y);
            }
            prev = run;
            havePrev = true;
        }
    }
    out.rowCount = count;
    // Columns.
    count = 0;
    DigitEdge* U = out.lists[Upper];
    DigitEdge* D = out.lists[Lower];
    for (int32_t dir = -1; dir <= 1; dir += 2) {
        bool havePrev = false;
        Run prev{};
        // As for the rows: the first column on the right must overlap the start column's run.
        if (dir == 1 && count > 0) {
            havePrev = U[0].x == sx0;
            prev = {U[0].y, D[0].y, false, false};
        }
        for (int32_t x = dir < 0 ? sx0 : sx0 + b.sx; dir < 0 ? x >= cw.x0 : x < cw.x1; x += dir * b.sx) {
            if (count >= kMaxDigitEdges)
                break;
            bool any = false;
            for (int32_t y = cw.y0; y < cw.y1 && !any; ++y)
                any = Colour(im, x, y, colour);
            if (!any)
                break;
            Run run;
            auto pixel = [&](int32_t y) { return Colour(im, x, y, colour); };
            if (!FindRun(pixel, sy0, b.sy, cw.y0, cw.y1, p.upperEdges.bridgeGaps, p.lowerEdges.bridgeGaps, &run))
                break;
            if (havePrev && (run.low >= prev.high - 1 || run.high <= prev.low + 1))
                break;
            U[count] = {x, x, run.low, run.lowOpen && colour == 0};
            D[count] = {x, x, run.high, run.highOpen && colour == 0};
            ++count;
            ext.minY = std::min(ext.minY, run.low);
            ext.maxY = std::max(ext.maxY, run.high);
            if (p.modeA != 2) {
                ext.minX = std::min(ext.minX, x);
                ext.maxX = std::max(ext.maxX, x);
            }
            prev = run;
            havePrev = true;
        }
    }
    out.columnCount = count;
    // Each scan collected outwards; the lists go in order of position.
    auto byPosition = [](const DigitEdge& a, const DigitEdge& c) { return a.position < c.position; };
    // A start at row 20 collects 20, 19, 18, 21, 22, which becomes 18 to 22. MeanEdgeDirection
    // needs neighbours side by side and TrimmedMean needs the outermost entries at the ends. Both
    // lists of a pair hold the same positions, so sorting them separately keeps entry i of each on
    // the same run.
    for (int32_t i = 0; i < 4; ++i)
        std::stable_sort(out.lists[i], out.lists[i] + (i < 2 ? out.columnCount : out.rowCount), byPosition);
    out.traced = true;
}

int32_t RoundHalfUp(double v) { return int32_t(std::floor(v + 0.5)); }

// The mean of the list's values without its first and last entry when it holds three or more.
double TrimmedMean(const DigitEdge* list, int32_t n, bool useX)
{
    // Five entries average indices 1 to 3; two entries are both used.
    const int32_t from = n >= 3 ? 1 : 0, to = n >= 3 ? n - 1 : n;
    double sum = 0;
    for (int32_t i = from; i < to; ++i)
        sum += useX ? list[i].x : list[i].y;
    return to > from ? sum / (to - from) : 0;
}

// Reduces the traced lists to one size, one centre and per-list figures. For each axis a nonzero
// mode takes the full extent; otherwise two runs give the longer one, with a tie going to the
// second, and any other number gives the trimmed mean. With no runs and no extent both sides stay
// at the start pixel and the size is 0.
ProbeMeasure Measure(const Box& b, const TDigitProbe& p, const ProbeLists& t, const Extent& ext, int32_t sx0,
                     int32_t sy0)
{
    ProbeMeasure m;
    int32_t left = sx0, right = sx0, upper = sy0, lower = sy0;
    const DigitEdge* L = t.lists[LeftList];
    const DigitEdge* R = t.lists[RightList];
    const DigitEdge* U = t.lists[Upper];
    const DigitEdge* D = t.lists[Lower];
    if (p.modeA != 0 && ext.minX <= ext.maxX) {
        left = ext.minX;
        right = ext.maxX;
    } else if (t.rowCount == 2) {
        const int32_t k = (R[0].x - L[0].x > R[1].x - L[1].x) ? 0 : 1;
        // The low end lies one step before the run, so adding the step makes the difference its
        // length: ends 4 and 8 at step 1 give 5 and 8, a width of 3.
        left = L[k].x + b.sx;
        right = R[k].x;
    } else if (t.rowCount > 0) {
        left = RoundHalfUp(TrimmedMean(L, t.rowCount, true) + b.sx);
        right = RoundHalfUp(TrimmedMean(R, t.rowCount, true));
    }
    if (p.modeB != 0 && ext.minY <= ext.maxY) {
        upper = ext.minY;
        lower = ext.maxY;
    } else if (t.columnCount == 2) {
        const int32_t k = (D[0].y - U[0].y > D[1].y - U[1].y) ? 0 : 1;
        upper = U[k].y + b.sy;
        lower = D[k].y;
    } else if (t.columnCount > 0) {
        upper = RoundHalfUp(TrimmedMean(U, t.columnCount, false) + b.sy);
        lower = RoundHalfUp(TrimmedMean(D, t.columnCount, false));
    }
    m.width = right - left;
    m.height = lower - upper;
    m.centreX = (left + right) / 2 - b.left;
    m.centreY = (upper + lower) / 2 - b.top;
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t n = i < 2 ? t.columnCount : t.rowCount;
        const DigitEdge* list = t.lists[i];
        if (n == 0) {
            ++m.emptyLists;
            continue;
        }
        int32_t open = 0;
        double sum = 0;
        for (int32_t k = 0; k < n; ++k)
            if (list[k].open) {
                ++open;
                sum += i < 2 ? list[k].position - b.left : list[k].position - b.top;
            }
        // Whole percent, rounded down: 2 open entries out of 7 give 5 * 100 / 7 = 71.
        m.closed[i] = (n - open) * 100 / n;
        m.openPosition[i] = open ? int32_t(sum / open) : 0;
        // A list with one entry gets direction 0 and is still tested against its class.
        MeanEdgeDirection(list, n, &m.direction[i]);
    }
    return m;
}

// The lists are in order of position, so column edges run rightwards, with 0 level, and row edges
// run downwards, with 90 upright. Class 1 accepts edges within 15 degrees of that straight course,
// 2 and 3 accept opposite slants, 4 accepts either slant, and other classes accept everything. A
// direction of 0 from a short list fails classes 2 to 4 for columns but only class 1 for rows.
bool DirectionAccepted(int32_t cls, double a, bool columnList)
{
    if (columnList) {
        switch (cls) {
        case 1: return std::fabs(a) <= 15 || std::fabs(a) >= 165;
        case 2: return (a >= 90 && a < 170) || (a >= -90 && a < -10);
        case 3: return (a > 10 && a <= 90) || (a > -170 && a <= -90);
        case 4: return (a > 10 && a < 170) || (a > -170 && a < -10);
        default: return true;
        }
    }
    switch (cls) {
    case 1: return a >= 75 && a <= 105;
    case 2: return a >= 100 || (a >= -80 && a <= 0);
    case 3: return a <= -100 || (a >= 0 && a <= 80);
    case 4: return !(std::fabs(a) > 80 && std::fabs(a) < 100);
    default: return true;
    }
}

// Band test of one value: true when it lies outside the hard limits; else adds the soft penalty.
bool BandFails(const int32_t band[4], int32_t v, int32_t unit, int32_t* penalty)
{
    const int32_t hardMin = band[0], hardMax = band[1], softMin = band[2], softMax = band[3];
    if (v < hardMin || v > hardMax)
        return true;
    // Picks the soft limit that v is nearer to or further beyond. With the band 0, 100, 40, 60, v
    // = 80 and unit 6, the excess is 20 and the penalty 20 * 6 / 20 = 6; values from 40 to 60 cost
    // nothing.
    const bool nearMax = v - softMax >= softMin - v;
    if ((nearMax && hardMax != softMax) || (!nearMax && softMin != hardMin))
        *penalty += std::max({0, softMin - v, v - softMax}) * unit / 20;
    return false;
}

const TEdgeTest& EdgeTestOf(const TDigitProbe& p, int32_t i)
{
    switch (i) {
    case Upper: return p.upperEdges;
    case Lower: return p.lowerEdges;
    case LeftList: return p.leftEdges;
    default: return p.rightEdges;
    }
}

// The open flag is left out: two edges at the same place count as the same.
bool SameEdge(const DigitEdge& a, const DigitEdge& c) { return a.x == c.x && a.y == c.y && a.position == c.position; }

}  // namespace

DigitTemplateTable& DigitTemplates() { return gTable; }
void ResetDigitTemplates()
{
    gTable.count = 0;
    std::memset(gTable.records, 0, sizeof gTable.records);
    // Clears the cache of the calling thread only.
    gCache.count = 0;
}

bool MeanEdgeDirection(const DigitEdge* edges, int32_t count, double* out)
{
    *out = 0;
    if (count < 2)
        return false;
    double sum = 0;
    // Averages the angles of the count - 1 segments, each with equal weight whatever its length.
    // Points (10, 5) and (10, 6) give atan2(1, 0), which is 90 degrees.
    for (int32_t i = 0; i + 1 < count; ++i)
        sum += std::atan2(double(edges[i + 1].y - edges[i].y), double(edges[i + 1].x - edges[i].x));
    double deg = sum / (count - 1) * 180.0 / M_PI;
    if (deg > 180)
        deg -= 360;
    *out = deg;
    return true;
}

int32_t DigitTemplateScore(const BitImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t templateIndex, int32_t margin, bool newBox)
{
    // The cache key holds neither box nor image, so entries kept across a change of box would
    // supply the old box's measurements.
    if (newBox)
        gCache.count = 0;
    if (templateIndex < 0 || templateIndex >= gTable.count)
        return 0;
    const TDigitTemplate& t = gTable.records[templateIndex];
    Box b{left, top, right, bottom, right - left, bottom - top, 1, 1};
    if (b.w <= 0 || b.h <= 0)
        return 0;
    // Large boxes are sampled: a width of 63 is walked at step 1, 64 at step 2 and 100 at step 3.
    // This leaves at most 63 lines across the box, which fits in kMaxDigitEdges.
    b.sx = b.w >= 32 ? b.w / 32 : 1;
    b.sy = b.h >= 32 ? b.h / 32 : 1;
    const int32_t probes = std::clamp(t.probeCount, 0, kMaxDigitProbes);
    // A template without probes has no weights to share the penalties by: it takes nothing.
    if (probes == 0)
        return 0;
    int32_t S = 0;
    // S is the total weight, with a minor probe counting 1 and the others 2. Four normal probes
    // give S = 8 and unit = min(10, 37 / 4) = 9.
    for (int32_t i = 0; i < probes; ++i)
        S += t.probes[i].importance == 2 ? 1 : 2;
    const int32_t unit = std::min(10, (300 / S) / 4);
    const float ratio = float(b.w) / float(b.h);
    // A denominator of 0 means that the template sets no bound on this side.
    if (t.aspectMin[1] != 0 && ratio < float(t.aspectMin[0]) / float(t.aspectMin[1]))
        return 0;
    if (t.aspectMax[1] != 0 && ratio > float(t.aspectMax[0]) / float(t.aspectMax[1]))
        return 0;

    // Roughly 40 KB, kept off the stack and reused by later calls. Old contents remain, so each
    // probe's flag and counts are reset below before anything reads them.
    static thread_local ProbeLists lists[kMaxDigitProbes];
    int32_t P = 0;
    for (int32_t i = 0; i < probes; ++i) {
        const TDigitProbe& p = t.probes[i];
        ProbeLists& mine = lists[i];
        mine.traced = false;
        mine.rowCount = mine.columnCount = 0;

        const CacheEntry* cached = nullptr;
        for (int32_t c = 0; c < gCache.count && !cached; ++c)
            if (SameKey(gCache.entries[c], p))
                cached = &gCache.entries[c];

        bool found = false;
        ProbeMeasure m;
        // A probe answered from the cache leaves traced false, so its runs neither block later
        // start pixels nor count as retraced.
        if (cached) {
            found = cached->found;
            m = cached->m;
        } else {
            const Bounds sw = WindowOf(p.startWindow, b);
            // The window's middle: the sum of two sixteenths over 32 is half their sum over 16. In
            // a box 32 wide, 4 to 12 gives left + 16.
            const int32_t cx = left + (p.startWindow[0] + p.startWindow[1]) * b.w / 32;
            const int32_t cy = top + (p.startWindow[2] + p.startWindow[3]) * b.h / 32;
            int32_t sx0 = cx, sy0 = cy;
            if (Colour(image, cx, cy, p.colour) && !InsideEarlierRun(lists, i, cx, cy)) {
                found = true;
            } else {
                // The middle is unusable, so the nearest free pixel of the colour on the sampling
                // grid is taken, by squared distance. On a tie the first one met, from the top and
                // then from the left, stays.
                int64_t best = INT64_MAX;
                for (int32_t y = sw.y0; y < sw.y1 && best != 0; y += b.sy)
                    for (int32_t x = sw.x0; x < sw.x1 && best != 0; x += b.sx) {
                        if (!Colour(image, x, y, p.colour) || InsideEarlierRun(lists, i, x, y))
                            continue;
                        const int64_t d = int64_t(x - cx) * (x - cx) + int64_t(y - cy) * (y - cy);
                        if (d < best) {
                            best = d;
                            sx0 = x;
                            sy0 = y;
                            found = true;
                        }
                    }
            }
            if (found) {
                Extent ext;
                Trace(image, b, p, sx0, sy0, mine, ext);
                m = Measure(b, p, mine, ext, sx0, sy0);
            }
            if (gCache.count < kDigitProbeCacheSize) {
                CacheEntry& e = gCache.entries[gCache.count++];
                std::memcpy(e.windows, p.startWindow, 4);
                std::memcpy(e.windows + 4, p.rowWindow, 4);
                std::memcpy(e.windows + 8, p.columnWindow, 4);
                e.colour = p.colour;
                e.modeA = p.modeA;
                e.modeB = p.modeB;
                e.found = found;
                e.m = m;
            }
        }
        if (!found) {
            // A missing required probe rejects the template outright. A missing normal one costs
            // its share of 100, which is 25 when S is 8.
            if (p.importance == 1)
                return 0;
            P += p.importance == 2 ? unit : 200 / S;
            continue;
        }

        // Empty lists add to the count but do not set failed, so they cost something only when
        // another test fails as well.
        int32_t failures = m.emptyLists;
        bool failed = false;
        const int32_t minW = p.minWidth * b.w / 16, minH = p.minHeight * b.h / 16;
        if (minW > 0 && m.width < minW) {
            failures += 2;
            failed = true;
        }
        if (minH > 0 && m.height < minH) {
            failures += 2;
            failed = true;
        }
        if (m.centreX < p.centreWindow[0] * b.w / 16 || m.centreX >= p.centreWindow[1] * b.w / 16 ||
            m.centreY < p.centreWindow[2] * b.h / 16 || m.centreY >= p.centreWindow[3] * b.h / 16) {
            failures += 2;
            failed = true;
        }
        for (int32_t k = 0; k < 4; ++k) {
            const TEdgeTest& e = EdgeTestOf(p, k);
            if (!DirectionAccepted(e.directionClass, m.direction[k], k < 2)) {
                ++failures;
                failed = true;
            }
            const int32_t closed[4] = {e.closedBand[0], e.closedBand[1], e.closedBand[2], e.closedBand[3]};
            // Positions in column lists are x offsets and those in row lists are y offsets, so the
            // band is scaled by the matching side.
            const int32_t scale = k < 2 ? b.w : b.h;
            const int32_t offset[4] = {e.offsetBand[0] * scale / 16, e.offsetBand[1] * scale / 16,
                                       e.offsetBand[2] * scale / 16, e.offsetBand[3] * scale / 16};
            if (BandFails(closed, m.closed[k], unit, &P)) {
                ++failures;
                failed = true;
            }
            if (BandFails(offset, m.openPosition[k], unit, &P)) {
                ++failures;
                failed = true;
            }
        }
        // A probe that retraced an earlier probe's very runs found nothing new.
        if (mine.traced)
            for (int32_t j = 0; j < i; ++j) {
                const ProbeLists& e = lists[j];
                if (!e.traced || e.rowCount != mine.rowCount || e.columnCount != mine.columnCount)
                    continue;
                for (int32_t r = 0; r < mine.rowCount; ++r)
                    if (SameEdge(e.lists[LeftList][r], mine.lists[LeftList][r]) &&
                        SameEdge(e.lists[RightList][r], mine.lists[RightList][r])) {
                        // Each identical row or column costs 50, so a few of them sink the
                        // template. They do not raise failures, which sets the separate charge
                        // below.
                        P += 50;
                        failed = true;
                    }
                for (int32_t c = 0; c < mine.columnCount; ++c)
                    if (SameEdge(e.lists[Upper][c], mine.lists[Upper][c]) &&
                        SameEdge(e.lists[Lower][c], mine.lists[Lower][c])) {
                        P += 50;
                        failed = true;
                    }
            }
        // At most three failures are charged: with S = 8, five failures cost 3 * 100 / 8 = 37.
        if (failed)
            P += std::min(failures, 3) * 100 / S;
        // The remaining probes are skipped, so a result below margin is a partial score and may be
        // negative. With margin 0 a result of 0 or more has been through every probe or was an
        // early rejection.
        if (P > 100 - margin)
            break;
    }
    return 100 - P;
}

int32_t BestDigitMatch(const BitImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom, char* out,
                       bool withPreferred, bool onlyX)
{
    out[0] = 0;
    int32_t bestScore = 0, bestProbes = 0, bestRank = 0;
    bool first = true;
    // Pass 0 takes the preferred templates and pass 1 the rest. Without withPreferred the
    // preferred ones are not tried at all. out needs room for two characters.
    for (int32_t pass = withPreferred ? 0 : 1; pass < 2; ++pass) {
        const uint8_t wanted = pass == 0 ? 1 : 0;
        for (int32_t i = 0; i < gTable.count; ++i) {
            const TDigitTemplate& t = gTable.records[i];
            if ((t.preferred ? 1 : 0) != wanted || (onlyX && t.character != 'x'))
                continue;
            // Only the first template scored empties the cache; the others reuse what it measured
            // in this box.
            const int32_t score = DigitTemplateScore(image, left, top, right, bottom, i, 0, first);
            first = false;
            if (score < 0)
                continue;
            // On equal scores either more probes or a higher rank is enough to take over, so a
            // template with fewer probes can still win by rank.
            if (score > bestScore || (score == bestScore && (t.probeCount > bestProbes || t.rank > bestRank))) {
                bestScore = score;
                bestProbes = t.probeCount;
                bestRank = t.rank;
                out[0] = char(t.character);
                out[1] = 0;
            }
        }
        // A preferred template with the full 100 ends the search, so no ordinary template can win
        // a tie against it.
        if (pass == 0 && bestScore > 99)
            return bestScore;
    }
    return bestScore;
}
