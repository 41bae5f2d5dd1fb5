// The run search for heads along a stem.
#include "engine/HeadsOnStems.h"

#include "engine/BitmapRegions.h"
#include "engine/HeadRating.h"
#include "engine/MetricControl.h"
#include "engine/NoteHeads.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

int32_t RunStave() { return HandwritingEngine.metrics.staveSize; }

// Below this share of ink in the middle of a head's outer stroke the head is open.
constexpr int16_t kOpenMiddleInkPercent = 20;

// A pixel of the region's label; with a search mask, one drawn only by masked strokes is not.
bool OwnPixel(const TBitmapRegion& region, int32_t x, int32_t y, uint32_t mask = 0)
{
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const TRegionMap* map = d ? d->GetRegionMap() : nullptr;
    if (!map || !map->IsInside(x, y)) return false;
    const uint32_t word = map->ReadPixel(x, y);
    if (uint16_t(word) != region.GetLabel()) return false;
    const uint32_t bits = word & kEpisodeField;
    return !mask || !bits || (bits & ~mask) != 0;
}

// The run of the region's ink on row y (beyond the staff the nearest row within the position's
// offset) that reaches nearest to x inside [x - reachA, x + reachB]; gaps of up to 22 % of S inside
// it are bridged.
bool FindRun(const TRunSearch& s, int32_t x, int32_t& y, int32_t offset, int32_t* start, int32_t* end)
{
    const int32_t S = RunStave();
    const int32_t misses = HandwritingEngine.engineMetrics.gHeadOnStemMetric11;
    for (int32_t k = 0; k <= offset; ++k)
        for (int32_t row : {y - k, y + k})
        {
            int32_t seed = kEmptyValue;
            for (int32_t dx = 0; dx <= MaxInt(s.reachA, s.reachB) && seed == kEmptyValue; ++dx)
            {
                if (dx <= s.reachB && OwnPixel(*s.region, x + dx, row, s.searchMask)) seed = x + dx;
                else if (dx <= s.reachA && OwnPixel(*s.region, x - dx, row, s.searchMask)) seed = x - dx;
            }
            if (seed == kEmptyValue) continue;
            auto grow = [&](int32_t step) {
                int32_t last = seed, gap = 0;
                for (int32_t c = seed + step; gap <= misses; c += step)
                {
                    if (s.runMode && AbsInt(c - seed) > S) break;
                    if (OwnPixel(*s.region, c, row, s.searchMask))
                        last = c, gap = 0;
                    else
                        ++gap;
                }
                return last;
            };
            *start = grow(-1), *end = grow(1) + 1;
            y = row;
            return true;
        }
    return false;
}

// Whether every ink pixel of the run [u, o) on row y carries the stem's own stroke and no other.
bool DrawnByStemStrokeAlone(const TStemConstruct& stem, const TRunSearch& s, int32_t u, int32_t o, int32_t y)
{
    const TLinePrimitive* line = stem.GetLinePrimitive();
    const TEpisodeRegion* own = line ? line->GetEpisode() : nullptr;
    const TParseDispatcher* d = TParseDispatcher::GetCurrent();
    const TRegionMap* map = d ? d->GetRegionMap() : nullptr;
    if (!own || !map) return false;
    bool any = false;
    for (int32_t x = u; x < o; ++x)
    {
        if (!OwnPixel(*s.region, x, y)) continue;
        const uint32_t bits = map->ReadPixel(x, y) & kEpisodeField;
        if (bits & ~own->GetBitMask()) return false;
        any = any || (bits & own->GetBitMask()) != 0;
    }
    return any;
}

// A line position whose ink lies mostly to one side of y moves one position that way. A head
// taken from its pen stroke measures the stroke's own height: the column through it runs on into
// the heads stacked against it.
int32_t RefinePosition(const TRunSearch& s, int32_t position, int32_t y, const TSPoint& point,
                       const TSRect* stroke = nullptr)
{
    if (IsSpacePosition(position)) return position;
    const int32_t S = RunStave();
    int32_t lo = y, hi = y;
    if (stroke)
        lo = stroke->top, hi = stroke->bottom;
    else
    {
        // The strokes the search leaves out (another note's head touching this one) move it no more.
        while (lo > y - S && OwnPixel(*s.region, point.x, lo - 1, s.searchMask)) --lo;
        while (hi < y + S && OwnPixel(*s.region, point.x, hi + 1, s.searchMask)) ++hi;
    }
    const int32_t d = (hi - lo + 1) * HandwritingEngine.engineMetrics.gHeadMetric7 / 100;
    if (y - d < lo) return y + d < hi ? position + 1 : position;
    if (lo < y - d && hi < y + d) return position - 1;
    return position;
}

// One position's run: true when a head was kept.
bool TryRunHead(TParseDispatcher& /*d*/, TpHeadConstructVector& heads, TStemConstruct& stem, TRunSearch& s,
                int32_t position, int32_t x, int32_t y, uint32_t dflags, int32_t* widthOut, bool* refused,
                const TSRect* span = nullptr, const TSRect* stroke = nullptr)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t S = RunStave();
    *refused = false;
    int32_t u = 0, o = 0;
    const int32_t offset = position < -1 || position > 9 ? HandwritingEngine.metrics.halfStave / 2 : 0;
    // An open head's outline leaves its middle row empty but for its sides: its run is its width.
    if (span)
        u = span->left, o = span->right;
    else if (!FindRun(s, x, y, offset, &u, &o))
        return false;
    int32_t width = o - u;
    int32_t centre = (o + u) / 2;
    if (s.runMode && (s.reference.x < u || s.reference.x > o)) ++width;
    *widthOut = width, *refused = true;
    if (width <= s.minWidth) return false;
    const int32_t X = HeadRating::StemX(stem, y);
    const bool side = HeadsOnStems::ClassifyRun(stem, X, u, o, &centre) == 2;
    if (width > s.maxWidth) width = MaxInt(X - u, o - X);
    if (!(dflags & 0x1000) && width > s.maxWidth) return false;
    // Consecutive positions whose runs fit make the vector's level (the length of the longest).
    s.consecutive = position == s.lastPosition + 1 ? s.consecutive + 1 : 1;
    s.lastPosition = position;
    heads.Fields().level = int16_t(MaxInt(heads.Fields().level, s.consecutive));
    THeadCandidate k;
    k.region = s.region;
    // An open loop's head is hollow (bit 0, which the chord record reads as an open head).
    k.headFlags = (s.runMode ? 0x12u : ((s.flags & 0x20) | 0x42u)) | ((dflags & 0x4) ? 0x9u : 0u);
    k.size = double(int32_t(width * m.gHeadOnStemMetric16) / MaxInt(S, 1));
    k.anchor = TSPoint{centre, y};
    // A run drawn by the stem's own pen stroke alone is that stroke turning (a stroke rest's hook,
    // a flag), not a head: a head is a stroke of its own.
    if (HNPIsInkInput() && !span && DrawnByStemStrokeAlone(stem, s, u, o, y)) return false;
    k.position = int16_t(RefinePosition(s, position, y, k.anchor, stroke));
    // A run whose ink lies mostly one position over is the head that position's own row found
    // already: it does not take that head's place with its middle a row away.
    if (!stroke && k.position != position)
        if (const THeadConstruct* holder = heads.FindByPosition(k.position))
            if (s.staff && holder->anchor.y == HeadsOnStems::PositionY(*s.staff, holder->anchor.x, k.position)) return false;
    k.side = side, k.staffId = s.staff ? s.staff->GetId() : stem.GetStaffId();
    k.shapeFlags = dflags | (s.runMode ? 0u : uint32_t(kShapeRegionHead));
    k.kindByte = 1, k.width = width;
    if (!NoteHeads::TryCandidate(stem, heads, k)) return false;
    heads.SetFlags(k.headFlags);
    *refused = false;
    return true;
}

// A pen stroke the size of a head or of one of its turns.
bool AcceptsEpisodeSize(TParseDispatcher& d, const TEpisodeRegion& e)
{
    const TMetricFields& mf = MetricFieldsOf(d);
    const TSRect& b = e.GetBounds();
    const int32_t w = b.Width(), h = b.Height();
    if (w < mf.halfHeadSize.width && h < mf.halfHeadSize.height) return false;
    if (h > 3 * RunStave() || w > mf.headSearchExtent) return false;
    return true;
}

// Pen input: the stem's own pen stroke. A line traced over several strokes names none, or a
// head's: the stem's stroke is then the tallest thin one along it or meeting it and running on
// towards its free end, whichever region it was split into and even once the stem stage has lifted
// it off the map.
const TEpisodeRegion* StemOwnStroke(TParseDispatcher& d, const TStemConstruct& stem, int32_t left, int32_t right)
{
    const TLinePrimitive* line = stem.GetLinePrimitive();
    TRegionMap* map = d.GetRegionMap();
    if (!line || !map) return nullptr;
    const int32_t S = RunStave();
    const int32_t low = MinInt(line->GetStart().y, line->GetEnd().y), high = MaxInt(line->GetStart().y, line->GetEnd().y);
    const bool up = stem.role == kStemHeadsAtUpperEnd;
    const auto stemLike = [&](const TEpisodeRegion& e) {
        const TSRect& b = e.GetBounds();
        return b.right + S / 4 > left && b.left < right + S / 4 && b.Width() <= S / 2 &&
               b.Height() >= 2 * S && MinInt(b.bottom, high) >= MaxInt(b.top, low) &&
               (up ? b.top <= (low + high) / 2 : b.bottom >= (low + high) / 2);
    };
    const TEpisodeRegion* own = line->GetEpisode();
    const TEpisodeRegion* drawn = own && stemLike(*own) ? own : nullptr;
    TpEpisodeRegionVector* episodes = d.GetEpisodeList() ? d.GetEpisodeList() : map->GetEpisodeList();
    if (!drawn && episodes)
        for (const TEpisodeRegion* e : *episodes)
            if (stemLike(*e) && (!drawn || e->GetBounds().Height() > drawn->GetBounds().Height())) drawn = e;
    return drawn;
}

// Pen input: a closed stroke beside the stem names its head's position by its own middle, where a
// run search over touching heads finds ink at every position between them. The head strokes along
// the stem (positions first to end - 1 at x and on, to a space short of its free end), one a head:
// two or more stacked, or one open or beyond the staff; `passed` gets the episode bits of the
// strokes passed over.
struct THeadStroke
{
    TEpisodeRegion* episode;
    TSPoint centre;
    int32_t position;
    TSRect bounds;
    bool open;
};

std::vector<THeadStroke> StackedHeadStrokes(TParseDispatcher& d, TStaffInfo& staff, TStemConstruct& stem,
                                            TBitmapRegion& region, int32_t x, int32_t first, int32_t end, uint32_t* passed,
                                            uint32_t* beyond)
{
    std::vector<THeadStroke> strokes;
    TLinePrimitive* line = stem.GetLinePrimitive();
    TRegionMap* map = d.GetRegionMap();
    if (!line || !map || end <= first || !HNPIsInkInput()) return strokes;
    const int32_t S = RunStave(), half = HandwritingEngine.metrics.halfStave;
    auto offset = [&](int32_t p) { return p < -1 || p > 9 ? half : 0; };
    const int32_t y0 = HeadsOnStems::PositionY(staff, x, first) - offset(first);
    const int32_t y1 = HeadsOnStems::PositionY(staff, x, end - 1) + offset(end - 1);
    // The strokes are looked for along the whole stem, as far as its free end: the heads of a
    // chord stack further in than the run search's window reaches.
    const int32_t low = MinInt(line->GetStart().y, line->GetEnd().y), high = MaxInt(line->GetStart().y, line->GetEnd().y);
    const TSRect rect{MinInt(line->GetStart().x, line->GetEnd().x), MinInt(MinInt(y0, y1) - S / 2, low),
                      MaxInt(line->GetStart().x, line->GetEnd().x) + 1, MaxInt(MaxInt(y0, y1) + S / 2, high)};
    const TEpisodeRegion* own = line->GetEpisode();
    // Flags leave the stem within a space of its free end: no head's stroke reaches that far.
    const bool up = stem.role == kStemHeadsAtUpperEnd;
    const int32_t freeEnd = up ? low : high;
    // The traced line can run on past the end of the stem's own stroke, down the side of a head
    // that touches the stem's first one (a second voice's head a third away, its own stem drawn
    // the other way): a closed stroke whose middle lies farther than three quarters of a space past
    // where the stem's stroke ends is that other note's, and its ink (every turn of it) is left out
    // of the row search.
    const TEpisodeRegion* drawn = StemOwnStroke(d, stem, rect.left, rect.right);
    TEpisodeCursor cursor;
    const int32_t ownEnd = drawn ? (up ? drawn->GetBounds().bottom : drawn->GetBounds().top) : 0;
    const auto pastOwnEnd = [&](int32_t y) { return drawn && (up ? y > ownEnd + 3 * S / 4 : y < ownEnd - 3 * S / 4); };
    uint32_t used = 0;
    while (TEpisodeRegion* e = map->NextEpisodeOf(cursor, &region))
    {
        const TSRect& b = e->GetBounds();
        if (e == own || b.bottom <= rect.top || b.top >= rect.bottom) continue;
        // The other note's head lies beside the line: any of its turns within a space of it.
        if (b.right > rect.left - S && b.left < rect.right + S && pastOwnEnd(b.CentreY()))
        {
            used |= e->GetBitMask();
            if (beyond) *beyond |= e->GetBitMask();
            continue;
        }
        if (b.right <= rect.left || b.left >= rect.right) continue;
        if (up ? b.top < freeEnd + S : b.bottom > freeEnd - S) continue;
        // A head's stroke closes round its middle; a flag's or a slur's is an open curve.
        TSRect hole;
        TSPoint chordStart{0, 0}, chordEnd{0, 0};
        const int32_t enclosure = e->GetEnclosureKind();
        const bool closed = e->ClosureScore(S / 4, &hole, &chordStart, &chordEnd) != 0;
        e->SetEnclosureKind(enclosure);
        if (!closed || !AcceptsEpisodeSize(d, *e))
        {
            used |= e->GetBitMask();
            continue;
        }
        const TSPoint c{b.CentreX(), b.CentreY()};
        // The nearest position, beyond the staff too (ledger lines stand half a space apart).
        int32_t p = -12;
        for (int32_t q = -11; q <= 20; ++q)
            if (AbsInt(HeadsOnStems::PositionY(staff, c.x, q) - c.y) < AbsInt(HeadsOnStems::PositionY(staff, c.x, p) - c.y)) p = q;
        // The inner turns of a head already taken are the same head, wherever their middle lies.
        if (std::any_of(strokes.begin(), strokes.end(), [&](const THeadStroke& k) { return k.bounds.ContainsPoint(c); }))
        {
            used |= e->GetBitMask();
            continue;
        }
        // A solid head's inner turns fill the middle of its outer one; an open head's stays empty.
        const TSRect middle{b.left + b.Width() / 3, b.top + b.Height() / 3, b.right - b.Width() / 3, b.bottom - b.Height() / 3};
        const bool open = middle.Width() > 0 && middle.Height() > 0 && map->InkPercentInRect(middle, true, false) < kOpenMiddleInkPercent;
        strokes.push_back({e, c, p, b, open});
    }
    // The chord starts at the head end and its heads follow each other along the stem, a space or
    // so apart: strokes beyond a gap belong to something else (on a stem tried the wrong way up,
    // to the chord at its other end).
    const int32_t headEnd = up ? high : low;
    std::sort(strokes.begin(), strokes.end(), [&](const THeadStroke& a, const THeadStroke& b) {
        return AbsInt(a.centre.y - headEnd) < AbsInt(b.centre.y - headEnd);
    });
    size_t chain = 0;
    for (; chain < strokes.size(); ++chain)
    {
        const int32_t y = strokes[chain].centre.y;
        const bool next = chain == 0 ? MinInt(y0, y1) - S / 2 <= y && y <= MaxInt(y0, y1) + S / 2
                                     : AbsInt(y - strokes[chain - 1].centre.y) <= 3 * S / 2;
        if (!next) break;
    }
    strokes.resize(chain);
    // A lone solid head on the staff the row search finds as well: the strokes only tell stacked
    // heads apart, and an open head from the two arcs of its outline, which the row search reads as
    // two heads.
    // A lone loop is a head only where a half note's would be: on the side the stem's direction
    // asks, the stem running on two spaces at least past its middle and hardly past its far side
    // (a flat's loop hangs on the other side of its upright, at its end).
    if (strokes.size() == 1 && strokes.front().open)
    {
        const THeadStroke& k = strokes.front();
        const int32_t run = up ? k.centre.y - low : high - k.centre.y;
        const int32_t past = up ? high - k.bounds.bottom : k.bounds.top - low;
        if (run < 2 * S || past > S / 2 || NoteHeads::IsUnusualSide(stem, k.centre.x > line->XAtY(k.centre.y)))
            strokes.clear();
    }
    // Beyond the staff the row search meets the ledger lines' runs as well as the head's: there a
    // lone head is taken from its stroke too. So is one touching another voice's head left out
    // above: over the two the row search finds ink at the position between them.
    else if (strokes.size() == 1 && strokes.front().position >= -1 && strokes.front().position <= 9 &&
             !(beyond && *beyond && !strokes.front().open))
        strokes.clear();
    if (passed) *passed = used;
    return strokes;
}

// Pen input: where the traced line of a stem with its heads at its upper end runs on more than
// three quarters of a space past the end of the stem's own stroke (down the side of a second
// voice's head touching this one), the positions searched are those about where the stroke ends,
// as they would be about the line's end: a window about the line's end leaves the stem's own head
// out and meets the two heads' touching rims between them. Stems with their heads at the lower
// end keep the line's window: moved, they gave the other voice's head more often than their own.
void OwnStrokeWindow(TParseDispatcher& d, const TStaffInfo& staff, const TStemConstruct& stem, int32_t& first, int32_t& end)
{
    const TLinePrimitive* line = stem.GetLinePrimitive();
    if (!line || stem.role != kStemHeadsAtUpperEnd) return;
    const int32_t high = MaxInt(line->GetStart().y, line->GetEnd().y);
    const TEpisodeRegion* drawn =
        StemOwnStroke(d, stem, MinInt(line->GetStart().x, line->GetEnd().x), MaxInt(line->GetStart().x, line->GetEnd().x) + 1);
    if (!drawn) return;
    const int32_t S = RunStave();
    const int32_t ownEnd = drawn->GetBounds().bottom;
    if (high <= ownEnd + 3 * S / 4) return;
    // The window the stem search sets about a head end at the upper end.
    const int32_t from = ownEnd - 3 * S / 2, to = ownEnd + S;
    const int32_t x = line->XAtY(ownEnd);
    int32_t a = kEmptyValue, b = kEmptyValue;
    for (int32_t p = -12; p <= 20; ++p)
    {
        const int32_t y = HeadsOnStems::PositionY(staff, x, p);
        if (y < from || y > to) continue;
        if (a == kEmptyValue) a = p;
        b = p;
    }
    if (a != kEmptyValue) first = a, end = b + 1;
}

// Pen input: heads stacked on a stem tried at the positions their strokes name; the strokes taken
// (and those too small or too large for a head, or open) leave their ink out of the row search
// that follows.
bool SearchEpisodeHeads(TParseDispatcher& d, TpHeadConstructVector& heads, TStaffInfo& staff, TStemConstruct& stem,
                        TRunSearch& s, int32_t first, int32_t end, uint32_t dflags)
{
    uint32_t used = 0, beyond = 0;
    const std::vector<THeadStroke> strokes =
        StackedHeadStrokes(d, staff, stem, *s.region, s.reference.x, first, end, &used, &beyond);
    s.searchMask = heads.Fields().searchMask = beyond;
    if (strokes.empty()) return false;
    bool kept = false;
    for (const THeadStroke& k : strokes)
    {
        int32_t width = 0;
        bool refused = false;
        // The head keeps no stroke of its own: its rating then measures the ink of all its turns,
        // not the outer turn's ring alone.
        const bool got = TryRunHead(d, heads, stem, s, k.position, k.centre.x, k.centre.y,
                                    dflags | 0x1000 | (k.open ? 0x4u : 0u), &width, &refused, k.open ? &k.bounds : nullptr,
                                    &k.bounds);
        kept = kept || got;
        if (got || heads.FindByPosition(k.position)) used |= k.episode->GetBitMask();
    }
    s.searchMask = heads.Fields().searchMask = used;
    return kept;
}

}  // namespace

namespace HeadsOnStems {

int32_t PositionY(const TStaffInfo& staff, int32_t x, int32_t p)
{
    const int32_t half = HandwritingEngine.metrics.halfStave;
    if (p < -1) return staff.GetPositionY(x, -1) - (-1 - p) * half;
    if (p > 9) return staff.GetPositionY(x, 9) + (p - 9) * half;
    return staff.GetPositionY(x, p);
}

int32_t OwnStrokeHeadEndY(TParseDispatcher& d, const TStemConstruct& stem)
{
    const TLinePrimitive* line = stem.GetLinePrimitive();
    if (!line) return stem.GetAnchor().y;
    const bool up = stem.role == kStemHeadsAtUpperEnd;
    const int32_t low = MinInt(line->GetStart().y, line->GetEnd().y), high = MaxInt(line->GetStart().y, line->GetEnd().y);
    const int32_t end = up ? high : low;
    if (!HNPIsInkInput()) return end;
    const TEpisodeRegion* drawn =
        StemOwnStroke(d, stem, MinInt(line->GetStart().x, line->GetEnd().x), MaxInt(line->GetStart().x, line->GetEnd().x) + 1);
    if (!drawn) return end;
    const int32_t ownEnd = up ? drawn->GetBounds().bottom : drawn->GetBounds().top;
    // Past the stroke by more than the other head reaches (a head a third away), the line is no
    // stroke's running on but one traced across to other ink.
    const int32_t past = AbsInt(end - ownEnd), S = RunStave();
    return (up ? end > ownEnd : end < ownEnd) && past > 3 * S / 4 && past <= 3 * S / 2 ? ownEnd : end;
}

int32_t ClassifyRun(const TStemConstruct& stem, int32_t X, int32_t b, int32_t c, int32_t* centre)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const int32_t S = RunStave();
    const int32_t lo = X - b, hi = c - X, f = MaxInt(lo, hi);
    const bool before = hi < f / 2, after = lo < f / 2;
    const int32_t base = before || after ? 1 : 4097;
    const int32_t t = after ? m.gHeadOnStemMetric7 : before ? m.gHeadOnStemMetric7 : m.gHeadOnStemMetric8;
    const bool up = stem.role == kStemHeadsAtUpperEnd;
    const int32_t share = PercentOf(up ? lo : hi, c - b);
    const int32_t answer = up ? (share < t ? 2 : base) : (share < t ? base : 2);
    const int32_t width = c - b;
    const int32_t H = width < S ? S : width <= 150 * S / 100 ? width : 150 * S / 100;
    const int32_t half = H / 2;
    if (centre)
    {
        int32_t x = c - half;
        if (answer == 2) x = MaxInt(x, (X + c) / 2);
        if (x < b || x > c) x = (b + c) / 2;
        *centre = x;
    }
    return answer;
}

bool SearchRunHeads(TParseDispatcher& d, TMetricControl* control, TpHeadConstructVector& heads, TStaffInfo& staff,
                    TStemConstruct& stem, TBitmapRegion& region, int32_t first, int32_t end,
                    const TSPoint& reference, uint32_t flags, int32_t c, int32_t* smallest, int32_t* largest)
{
    const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
    const TMetricFields& mf = MetricFieldsOf(d);
    const int32_t S = RunStave();
    int32_t lo = 0x40000000, hi = 0;
    uint32_t dflags = 0;
    int32_t wmin = c;
    if (control && control->IsRetry())
    {
        wmin = MaxInt((100 - control->limit) * mf.headOffset / 100, 2 * int32_t(std::lround(stem.thickness)));
        if (wmin >= c) return false;
        stem.flags &= ~uint32_t(0x0c);
        dflags |= 0x10000;
    }
    if (HNPIsInkInput()) OwnStrokeWindow(d, staff, stem, first, end);
    TRunSearch s;
    s.staff = &staff, s.region = &region, s.reference = reference, s.flags = flags;
    s.minWidth = wmin, s.maxWidth = mf.headSearchExtent, s.runMode = !(flags & 0x40);
    s.reachA = s.reachB = s.runMode ? m.gHeadOnStemMetric15 : m.gHeadOnStemMetric14;
    heads.Fields().level = 0;
    int32_t bestPosition = kEmptyValue, bestWidth = 0;
    bool kept = false;
    if (HNPIsInkInput()) kept = SearchEpisodeHeads(d, heads, staff, stem, s, first, end, dflags);
    if (!(flags & 0x20))
        for (int32_t i = first; i < end; ++i)
        {
            const int32_t y = PositionY(staff, reference.x, i);
            int32_t width = 0;
            bool refused = false;
            if (TryRunHead(d, heads, stem, s, i, reference.x, y, dflags, &width, &refused))
            {
                kept = true, lo = MinInt(lo, width), hi = MaxInt(hi, width);
                if (control && width <= mf.headOffset)
                    control->bestScore = int16_t(MaxInt(control->bestScore, PercentOf(mf.headOffset - width + 1, mf.headOffset + 1) *
                                                                                m.gHeadOnStemMetric4 / 100));
            }
            else if (refused && width > bestWidth && width < s.maxWidth)
                bestPosition = i, bestWidth = width;
        }
    // A scanned page that gave nothing may still hold a weak head at the head end.
    if (d.IsScannedInput() && !kept && bestPosition != kEmptyValue && heads.empty())
    {
        const int32_t o = ((stem.flags & 1) ? m.gHeadOnStemMetric1 : m.gHeadOnStemMetric3) / MaxInt(S / 2, 1);
        const bool up = stem.role == kStemHeadsAtUpperEnd;
        const bool atEnd = up ? bestPosition >= end - o : bestPosition < first + o;
        if (atEnd && s.runMode && bestWidth >= wmin)
        {
            THeadCandidate k;
            k.region = &region, k.position = int16_t(bestPosition);
            k.anchor = TSPoint{reference.x, PositionY(staff, reference.x, bestPosition)};
            k.position = int16_t(RefinePosition(s, bestPosition, k.anchor.y, k.anchor));
            k.size = double(int32_t(bestWidth * m.gHeadOnStemMetric16) / MaxInt(S, 1));
            k.side = up, k.staffId = staff.GetId(), k.headFlags = kHeadWeak | 0x12, k.kindByte = 1;
            k.width = bestWidth;
            if (NoteHeads::TryCandidate(stem, heads, k))
            {
                heads.SetFlags(0x108012);
                kept = true, lo = hi = bestWidth;
            }
        }
    }
    if (smallest) *smallest = lo;
    if (largest) *largest = hi;
    heads.Fields().searchMask = 0;
    if (!heads.KeepLimit(7)) return false;
    return kept && !heads.empty();
}

bool BuildRunHeads(TParseDispatcher& d, TMetricControl* control, TpHeadConstructVector& heads, TStaffInfo& staff,
                   TStemConstruct& stem, TBitmapRegion& region, int32_t first, int32_t end, const TSPoint& reference,
                   uint32_t flags)
{
    const TMetricFields& mf = MetricFieldsOf(d);
    int32_t lo = 0, hi = 0;
    if (!SearchRunHeads(d, control, heads, staff, stem, region, first, end, reference, flags, mf.headOffset, &lo, &hi))
        return false;
    if (HNPIsInkInput() || heads.size() <= 1 || lo / 2 >= hi - lo) return true;
    // The widths disagree: the narrow ones are searched again with a raised minimum.
    const int32_t raised = MinInt((mf.headOffset + hi) / 2, 90 * mf.headWidth / 100);
    heads.RemoveByFlags(kHeadLedger, true);
    return SearchRunHeads(d, control, heads, staff, stem, region, first, end, reference, flags, raised - 1, nullptr, nullptr);
}

}  // namespace HeadsOnStems
