/*
 * Scores bitmap regions as treble, bass or C clefs and keeps the winner in the staff's record and
 * the clef list. BuildClefs first settles where the music of each system starts, because the
 * search on a staff begins from that x. The search then picks a tall region, runs the enabled
 * scorers on it and lets DecideClef choose. The three scorers turn distances from the expected
 * shape into penalties and take their mean from 100, with 0 for a region that fails a basic test.
 * With ink input FindInkClefs then looks at further regions, relying on the search end that
 * FindClefOnStaff left in the staff.
 */
#include "engine/ClefConstructs.h"

#include "engine/BitmapRegions.h"
#include "engine/ConstructKinds.h"
#include "engine/EngineState.h"
#include "engine/LinePrimitives.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// With none of these three bits set the stage succeeds without touching the staves; a kind whose
// bit is clear scores 0 and so cannot be chosen.
constexpr uint64_t kOptionTreble = 1ull << 5, kOptionBass = 1ull << 6, kOptionCClef = 1ull << 7;
constexpr uint64_t kOptionNoInkClefSearch = 1ull << 11;

int32_t ClefStave() { return HandwritingEngine.metrics.staveSize; }

// The pen's stroke thickness in pixels: the vertical one learned, else the stroke width, else
// an eighth of the stave.
int32_t ClefStroke(const TParseDispatcher& d)
{
    // A value at or above kEmptyValue, or not positive, counts as not measured. The last fallback
    // is kept at 1 because an eighth of a stave below 8 pixels would be 0.
    if (d.GetVerticalStrokeThickness() < kEmptyValue && d.GetVerticalStrokeThickness() > 0)
        return d.GetVerticalStrokeThickness();
    if (d.GetStrokeWidth() < kEmptyValue && d.GetStrokeWidth() >= 1) return int32_t(d.GetStrokeWidth());
    return MaxInt(ClefStave() / 8, 1);
}

// The first and last column of the region's ink in map row y; -1 and -1 for none.
struct TInkSpan
{
    // Both ends are inclusive, so Width() is one less than the pixels spanned: ink in columns 10
    // to 14 gives 4, and a single pixel gives 0 just as an empty row does. Test Empty() to tell
    // those two apart.
    int32_t left = -1, right = -1;
    bool Empty() const { return left < 0; }
    int32_t Width() const { return Empty() ? 0 : right - left; }
};

// Gaps inside the row don't matter: the span runs from the first own pixel to the last, and pixels
// of other regions are ignored.
TInkSpan RowSpan(const TBitmapRegion& region, int32_t y)
{
    TInkSpan s;
    const TSRect& b = region.GetBounds();
    for (int32_t x = b.left; x < b.right; ++x)
        if (region.IsOwnMapPixel(x, y))
        {
            if (s.left < 0) s.left = x;
            s.right = x;
        }
    return s;
}

// The columns holding ink in rows y0 .. y1 - 1, as a map rectangle over those rows.
TSRect InkWindow(const TBitmapRegion& region, int32_t y0, int32_t y1)
{
    // The right edge is made exclusive, so ink in columns 10 to 14 gives left 10 and right 15.
    // Rows without ink give the zero rectangle, which callers recognise by its width.
    int32_t l = kEmptyValue, r = -1;
    for (int32_t y = y0; y < y1; ++y)
        if (const TInkSpan s = RowSpan(region, y); !s.Empty()) l = MinInt(l, s.left), r = MaxInt(r, s.right);
    if (r < 0) return TSRect{0, 0, 0, 0};
    return TSRect{l, y0, r + 1, y1};
}

// The ink between a hole and the window's edge should be about one stroke thick. Each margin is
// rated on a ramp from t + 1 to 2t + 2, which is 5 to 10 for a stroke of 4, and the ratings are
// averaged.
int16_t SideMargins(const TSRect& window, const TSRect& hole, int32_t t, bool withBottom)
{
    const int32_t a = RampPercent(hole.left - window.left, t + 1, 2 * t + 2);
    const int32_t b = RampPercent(window.right - hole.right, t + 1, 2 * t + 2);
    if (!withBottom) return int16_t((a + b) / 2);
    const int32_t c = RampPercent(window.bottom - hole.bottom, t + 1, 2 * t + 2);
    return int16_t((a + b + c) / 3);
}

// The bar line with the smallest x among those spanning the staff.
const TBarlineConstruct* LeftmostStaffBarline(TParseDispatcher& d, int16_t staff)
{
    const TBarlineConstruct* best = nullptr;
    auto& bars = d.GetConstructs().barlines;
    for (size_t i = 0; i < bars.size(); ++i)
    {
        const TBarlineConstruct& b = bars[i];
        if (b.IsDeleted() || staff < b.firstStaff || staff > b.lastStaff) continue;
        if (!best || b.anchorX < best->anchorX) best = &b;
    }
    return best;
}

bool HasOtherCommitted(TBitmapRegion* region, const TConstruct* own)
{
    // The clef itself has to be left out, since StoreClef has already committed it to the region
    // when this is asked. A region that is not a TContiguousRegion counts as having no other
    // construct.
    auto* c = dynamic_cast<TContiguousRegion*>(region);
    if (!c) return false;
    for (TConstruct* k : c->GetConstructInfos())
        if (k != own) return true;
    return false;
}

TClefConstruct* StoreClef(TParseDispatcher& d, TBitmapRegion* region, uint8_t code, int16_t score, int16_t staffId)
{
    TClefConstruct* clef = d.GetConstructs().clefs.Add(region, nullptr);
    if (!clef) return nullptr;  // a full vector refuses it
    clef->clefCode = code;
    clef->SetConfidence(score);
    clef->SetStaffId(staffId);
    clef->Commit(region);
    return clef;
}

bool FindInkClefs(TParseDispatcher& d)
{
    TRegionMap* map = d.GetRegionMap();
    if (!map) return true;
    const int32_t s = ClefStave();
    for (TBitmapRegion* r : map->GetRegions())
    {
        const TSRect& b = r->GetBounds();
        const int32_t w = b.WidthOf(), h = b.Height();
        // For a stave of 40 this keeps widths of 50 to 129 and heights of 88 to 399.
        if (w < s * 125 / 100 || w >= s * 325 / 100 || h < s * 220 / 100 || h >= 10 * s) continue;
        // The staff is chosen by the region's vertical centre; a region whose centre belongs to no
        // staff is skipped.
        TStaffInfo* staff = d.FindStaffAtY(b.CentreY());
        if (!staff) continue;
        if (b.left <= staff->clefSearchEndX) break;
        int16_t score = 0;
        const uint8_t code = ClassifyClef(d, *r, score, staff->GetMinY(), staff->GetMaxY());
        if (code != kClefNone) StoreClef(d, r, code, score, staff->GetId());
    }
    return true;
}

}  // namespace

bool BuildClefs(TParseDispatcher& d, const TStageRun&)
{
    if (!(d.GetOptions() & (kOptionTreble | kOptionBass | kOptionCClef))) return true;
    if (d.GetStaffCount() == 0) return false;
    // SetStaffStartsAndFindClefs stops at the first system number that has no staff. Ink input
    // therefore starts from the lowest number in use, while scanned input starts from 0.
    int16_t first = 0;
    if (!d.IsScannedInput())
    {
        first = 0x7fff;
        for (int16_t i = 0; i < d.GetStaffCount(); ++i) first = std::min(first, d.GetStaff(i)->system);
    }
    if (!SetStaffStartsAndFindClefs(d, first)) return false;
    if (d.IsScannedInput())
    {
        d.Progress(1);
        return d.PollCallback();
    }
    if (!(d.GetOptions() & kOptionNoInkClefSearch)) FindInkClefs(d);
    return true;
}

bool SetStaffStartsAndFindClefs(TParseDispatcher& d, int16_t firstSystem)
{
    const int32_t s = ClefStave();
    const int16_t n = d.GetStaffCount();
    // Systems must be numbered without gaps from firstSystem, because an empty one ends the loop.
    for (int16_t system = firstSystem;; ++system)
    {
        std::vector<TStaffInfo*> members;
        for (int16_t i = 0; i < n; ++i)
            if (d.GetStaff(i)->system == system) members.push_back(d.GetStaff(i));
        if (members.empty()) break;
        int32_t left = INT32_MIN, barX = INT32_MIN, counted = 0;
        for (TStaffInfo* st : members)
        {
            left = MaxInt(left, st->GetLeftX());
            const TBarlineConstruct* bar = LeftmostStaffBarline(d, st->GetId());
            // A staff counts if its leftmost bar line stands less than five staves from its left
            // end; bar lines further in are taken as ordinary ones and do not move the start.
            if (bar && bar->anchorX - st->GetLeftX() < 5 * s) ++counted, barX = MaxInt(barX, bar->anchorX);
        }
        // At least half of the staves must have such a bar line: one of two is 50 percent and
        // suffices, one of three is 33 and does not. All staves of the system then share the
        // rightmost candidate as their start.
        if (PercentOfShort(counted, int32_t(members.size())) > 49) left = MaxInt(left, barX);
        for (TStaffInfo* st : members) st->startX = left;
    }
    // This needs a second pass, as FindClefOnStaff reads the startX that the loop above sets for
    // whole systems.
    for (int16_t i = 0; i < n; ++i)
    {
        TStaffInfo& staff = *d.GetStaff(i);
        TClefConstruct* clef = FindClefOnStaff(d, staff);
        if (!clef) continue;
        const int16_t c = clef->GetConfidence();
        if (ClefSetsKnownEnd(c, HasOtherCommitted(clef->GetRegion(), clef)))
            staff.knownClefEndX = clef->GetRegion()->GetBounds().right;
    }
    return true;
}

TClefConstruct* FindClefOnStaff(TParseDispatcher& d, TStaffInfo& staff)
{
    const int32_t s = ClefStave();
    TRegionMap* map = d.GetRegionMap();
    // With a stave of 40 and a start at 100 the scanned search covers x from 120 up to 120 + 130 +
    // 80 = 330; for ink the end becomes 660.
    const int32_t x0 = staff.GetStartX() + s / 2;
    int32_t x1 = x0 + s * 325 / 100 + 2 * s;
    if (!d.IsScannedInput()) x1 <<= 1;  // as the ink search has always done: the end x doubled
    // The first region tall enough for a clef met from x on, column by column.
    auto tallRegionFrom = [&](int32_t from) -> TBitmapRegion* {
        // Each column is probed at half-stave steps, from one stave below the top line to one
        // above the bottom line. Without a map the loop does not run and no region is found.
        for (int32_t x = from; x < x1 && map; ++x)
            for (int32_t y = staff.GetMinY() + s; y < staff.GetMaxY() - s; y += MaxInt(s / 2, 1))
            {
                const uint32_t word = map->ReadPixel(x, y);
                if (!HNPPixelIsInk(word)) continue;
                TBitmapRegion* r = map->FindRegionByLabel(uint16_t(word));
                const int32_t h = r ? r->GetBounds().Height() : 0;
                if (r && h > s / 2 && h >= s * 275 / 100) return r;
                // The first ink met decides the column: if its region is shorter than 2.75 staves,
                // the search moves on to the next column instead of probing further down.
                break;
            }
        return nullptr;
    };
    TBitmapRegion* candidate = tallRegionFrom(x0);
    // A printed C clef's thick bar stands apart from the rest of it once the stave lines are gone:
    // a scanned region narrower than a space that is no clef leaves the search to what follows it.
    int16_t barScore = 0;
    if (candidate && d.IsScannedInput() && candidate->GetBounds().Width() < s &&
        ClassifyClef(d, *candidate, barScore, staff.GetMinY(), staff.GetMaxY()) == kClefNone)
        if (TBitmapRegion* next = tallRegionFrom(candidate->GetBounds().right + 1)) candidate = next;
    if (!candidate)
    {
        // The whole window is recorded as searched, so that FindInkClefs continues beyond it.
        staff.clefSearchEndX = x1 > x0 ? x1 : x0;
        return nullptr;
    }
    // Set before the region is classified, so the search end moves past the candidate even when it
    // proves to be no clef.
    staff.clefSearchEndX = candidate->GetBounds().right;
    int16_t score = 0;
    const uint8_t code = ClassifyClef(d, *candidate, score, staff.GetMinY(), staff.GetMaxY());
    if (code == kClefNone) return nullptr;
    TClefConstruct* clef = StoreClef(d, candidate, code, score, staff.GetId());
    staff.clefCode = code;
    return clef;
}

int16_t TClefConstruct::RateRelation(TConstruct* other)
{
    // A printed C clef's curls hold holes the size of open heads, and a stemless chord is read on
    // them: on a scanned page heads found wholly within the clef's own region are the clef's ink.
    const auto* stem = dynamic_cast<const TStemConstruct*>(other);
    const auto* parse = TParseDispatcher::GetCurrent();
    if (!stem || stem->role != kStemless || stem->heads.empty() || !parse || !parse->IsScannedInput() || !GetRegion())
        return 0;
    // All or nothing: a single head that is missing or lies on another region makes the rating 0.
    for (const THeadConstruct* h : stem->heads)
        if (!h || h->GetRegion() != GetRegion()) return 0;
    return 100;
}

uint8_t ClassifyClef(TParseDispatcher& d, const TBitmapRegion& region, int16_t& score, int32_t minY, int32_t maxY)
{
    const uint64_t o = d.GetOptions();
    auto& r = const_cast<TBitmapRegion&>(region);  // the hole search labels pixels for a while
    const int16_t t = (o & kOptionTreble) ? TrebleClefScore(r, d, minY, maxY) : 0;
    const int16_t b = (o & kOptionBass) ? BassClefScore(region, d, minY, maxY) : 0;
    bool middle = false;
    const int16_t c = (o & kOptionCClef) ? CClefScore(region, d, minY, maxY, &middle) : 0;
    return DecideClef(t, b, c, middle, score);
}

// The comparisons are strict. Scores of treble 60, bass 30 and C clef 60 give the C clef, because
// treble must beat the better of the other two. The score is written even when the answer is no
// clef.
uint8_t DecideClef(int16_t treble, int16_t bass, int16_t cClef, bool middleLine, int16_t& score)
{
    int16_t other = bass;
    uint8_t code = kClefBass;
    if (cClef > bass) other = cClef, code = middleLine ? kClefAltoC : kClefTenorC;
    if (treble > other) code = kClefTreble;
    score = std::max(treble, other);
    return score <= 2 ? kClefNone : code;
}

bool ClefSetsKnownEnd(int16_t confidence, bool regionCommitted)
{
    return confidence > 49 || (confidence > 25 && !regionCommitted);
}

int16_t TrebleClefScore(TBitmapRegion& region, TParseDispatcher& d, int32_t minY, int32_t maxY)
{
    const int32_t s = ClefStave(), t = ClefStroke(d);
    const TSRect b = region.GetBounds();
    // The region must start at least half a stave above the top line and reach down to half a
    // stave above the bottom line or lower.
    if (!(b.top <= minY - s / 2 && b.bottom >= maxY - s / 2)) return 0;
    auto* drawn = ToDrawnRegion(&region);
    if (!drawn) return 0;
    // The top is expected one to two staves above the staff, the bottom half a stave to two staves
    // below it.
    const int32_t p1 = RangeDeviationPercent(b.top, minY - 2 * s, minY - s, 2 * s);
    const int32_t p2 = RangeDeviationPercent(b.bottom, maxY + s / 2, maxY + 2 * s, 2 * s);
    const int32_t h = b.Height();
    // The waist is the narrowest inked row, the uppermost one on a tie, and is counted from the
    // region's top. It splits the clef into a lower and an upper window whose holes are searched
    // separately.
    int32_t waist = -1, narrowest = INT32_MAX;
    for (int32_t r = (minY + maxY) / 2 - s / 2 - b.top; r <= MinInt(h - s, s + maxY - b.top); ++r)
    {
        if (r < 0 || r >= h) continue;
        const TInkSpan span = RowSpan(region, b.top + r);
        if (!span.Empty() && span.Width() < narrowest) narrowest = span.Width(), waist = r;
    }
    if (waist < 0) return 0;
    // FindClosures adds to the list when it is given a window, so holes from an earlier search
    // must be removed first.
    drawn->GetClosures().clear();
    TSRect lower = InkWindow(region, b.top + waist, b.bottom);
    // FindClosures turns the border of its window into a wall and discards gaps that touch it.
    // Raising the top by a quarter stave, 10 rows for a stave of 40, leaves room for a hole that
    // closes near the waist.
    lower.top -= (s + 1) / 4;
    TSRect u;
    if (lower.WidthOf() <= 0 || !drawn->FindClosures(u, s * s, &lower)) return 0;
    int32_t p3 = 100;
    if (drawn->GetClosures().size() == 1) p3 = SideMargins(lower, drawn->GetClosures()[0].rectangle, t, true);
    int32_t base = 40;
    int32_t tallest = 0;
    for (TPrimitive* p : drawn->GetLinePrimitives())
        if (auto* line = ToLine(p))
        {
            const TSPoint a = line->GetStart(), e = line->GetEnd();
            if (std::abs(e.y - a.y) > std::abs(e.x - a.x)) tallest = MaxInt(tallest, std::abs(e.y - a.y));
        }
    // A mostly vertical line over at least two thirds of the height, such as 160 of 240 rows,
    // removes the starting penalty of 40.
    if (tallest * 3 >= h * 2) base = 0;
    const TSRect upper = InkWindow(region, b.top, b.top + waist + 1);
    if (upper.WidthOf() <= 0 || !drawn->FindClosures(u, s * s, &upper)) return 0;
    int32_t p4 = 100;
    // The lower window's holes are still in this list. Two entries therefore normally mean one
    // hole below the waist and one above, with back() being the upper one, found last.
    const auto& holes = drawn->GetClosures();
    if (holes.size() == 2)
    {
        const bool firstLeft = holes[0].rectangle.left <= holes[1].rectangle.left;
        const TClosure& A = firstLeft ? holes[0] : holes[1];
        const TClosure& B = firstLeft ? holes[1] : holes[0];
        p4 = SideMargins(upper, holes.back().rectangle, t, false);
        // The hole further left should be at least three times the size of the other, start no
        // lower and end no higher; each miss costs 30.
        if (A.size < 3 * B.size) base += 30;
        if (A.rectangle.top > B.rectangle.top) base += 30;
        if (B.rectangle.bottom > A.rectangle.bottom) base += 30;
    }
    else
        base = 30;
    TSRect all = holes.front().rectangle;
    for (const TClosure& c : holes) all.Union(c.rectangle);
    // Above the holes just a thin stem should remain, so each sampled row wider than the stroke
    // adds 10.
    for (int32_t y = b.top + s / 2; y < all.top - s / 2; y += MaxInt(s / 2, 1))
        if (RowSpan(region, y).Width() > t) base += 10;
    // Penalties of 0, 10, 20, 30 and 40 average 20 and give 80. The base can pass 100, as 40 + 30
    // + 30 + 30 does.
    return int16_t(100 - (base + p2 + p1 + p3 + p4) / 5);
}

int16_t BassClefScore(const TBitmapRegion& region, TParseDispatcher& d, int32_t minY, int32_t maxY)
{
    const int32_t s = ClefStave(), t = ClefStroke(d);
    const TSRect b = region.GetBounds();
    if (!(b.top <= maxY - 3 * s && maxY - s <= b.bottom)) return 0;
    // The top should lie half a stave below the top line. For a stave of 40 the ramp runs from 20
    // to 60 pixels off, and its full penalty rejects the region outright.
    const int32_t p1 = RampPercent(std::abs(b.top - (minY + s / 2)), s / 2, s / 2 + s);
    if (p1 == 100) return 0;
    const int32_t p2 = RampPercent(std::abs(b.bottom - maxY), 0, s);
    auto ink = [&](int32_t x, int32_t y) { return region.IsOwnMapPixel(x, y); };
    // Dots touching the body: the probe column at the right edge meets their ink in the bands.
    const int32_t h = t / 2;
    int32_t xP = b.right - 1 - h + 1;
    int32_t y1 = kEmptyValue, y2 = kEmptyValue;
    for (int32_t y = maxY; y >= maxY - s + 1 && y1 == kEmptyValue; --y)
        if (ink(xP, y)) y1 = y;
    for (int32_t y = maxY - 2 * s; y <= maxY - s - 1 && y2 == kEmptyValue; ++y)
        if (ink(xP, y)) y2 = y;
    // Ink that goes on two rows past the first hit belongs to the body; ink that stops there is
    // read as a dot.
    auto continues = [&](int32_t row) {
        for (int32_t i = 0; i < h; ++i)
            if (ink(xP - i, row)) return true;
        return false;
    };
    const bool A = y1 != kEmptyValue, C = y2 != kEmptyValue;
    const bool A2 = A && h >= 1 && continues(y1 + 2), C2 = C && h >= 1 && continues(y2 - 2);
    bool dot1 = false, dot2 = false;
    // The probe moves one stroke to the left here, so that the run measured next is the body's and
    // not the dot's.
    if ((A && !A2) || (C && !C2)) dot1 = A, dot2 = C, xP -= t;
    // The body's run in the probe column, from the region's top up.
    int32_t f = kEmptyValue, e = b.bottom;
    for (int32_t y = b.top; y < b.bottom; ++y)
    {
        if (f == kEmptyValue)
        {
            if (ink(xP, y)) f = y;
        }
        else if (!ink(xP, y))
        {
            e = y;
            break;
        }
    }
    if (f == kEmptyValue) return 0;  // no body where the curve should end
    const int32_t step = MaxInt((maxY - 2 * s - b.top) / 10, 2);
    if (maxY - 2 * s - step <= b.top) return 0;
    // Going up from the middle line the right edge should draw back to the left. A step to the
    // right or a row that is too wide counts as a turn, and one row can count twice. Three turns,
    // or a total retreat of no more than 30 percent of a stave, reject the region.
    int32_t previous = RowSpan(region, maxY - 2 * s).right, turns = 0, lastRight = previous;
    const int32_t r0 = previous;
    for (int32_t y = maxY - 2 * s - step; y > b.top; y -= step)
    {
        const TInkSpan span = RowSpan(region, y);
        if (span.right > previous) ++turns;
        if (span.right - span.left > MaxInt(s / 2, t)) ++turns;
        previous = lastRight = span.right;
    }
    if (turns >= 3 || r0 - lastRight <= s * 30 / 100) return 0;
    const int32_t p3 = RampPercent(e - f, s / 2, s * 150 / 100);
    // Kept as the engine has it: the offset is (160 % of S) x S / 100, not 160 % of S.
    const int32_t bodyX = MaxInt((b.left + b.right) / 2, b.right - (s * 160 / 100) * s / 100);
    const int32_t middle = (f + e) / 2;
    if (middle >= b.bottom) return 0;
    int32_t m = kEmptyValue;
    for (int32_t y = middle; y < b.bottom && m == kEmptyValue; ++y)
        if (ink(bodyX, y)) m = y;
    if (m == kEmptyValue) return 0;
    const int32_t p4 = RampPercent(std::abs(m - (maxY - s)), 0, s * 150 / 100);
    if (p4 == 100 || p3 + p4 > 150) return 0;
    // Separate dots right of the body, searched on every third pixel.
    const TRegionMap* map = region.GetMap();
    auto findDot = [&](int32_t top, int32_t bottom, uint16_t excluded, uint16_t& found) -> int32_t {
        found = kNoLabel;
        for (int32_t y = top; y < bottom && found == kNoLabel; y += 3)
            for (int32_t x = b.right; x < b.right + s * 95 / 100 && found == kNoLabel; x += 3)
            {
                const uint32_t w = map->ReadPixel(x, y);
                if (HNPPixelIsInk(w) && uint16_t(w) != excluded && uint16_t(w) != d.GetFillLabel()) found = uint16_t(w);
            }
        const TBitmapRegion* dot = found != kNoLabel ? map->FindRegionByLabel(found) : nullptr;
        // A missing dot costs the full 100; a dot that is found costs only what sticks out of its
        // band.
        if (!dot) return 100;
        const TSRect& r = dot->GetBounds();
        return RampPercent(MaxInt(top - r.top, 0) + MaxInt(r.bottom - bottom, 0), 0, s * 33 / 100);
    };
    uint16_t label2 = kNoLabel, label1 = kNoLabel;
    const int32_t p5 = dot2 ? 0 : findDot(maxY - 2 * s, maxY - s, kNoLabel, label2);
    // The first dot's label is excluded, so one blob reaching into both bands is not counted
    // twice.
    const int32_t p6 = dot1 ? 0 : findDot(maxY - s, maxY, label2, label1);
    // The mean is doubled, so an average penalty of 20 gives 60 and one of 50 already gives 0.
    return int16_t(100 - MinInt(2 * ((p3 + p4 + p1 + p2 + p5 + p6) / 6), 100));
}

int16_t CClefScore(const TBitmapRegion& region, TParseDispatcher&, int32_t, int32_t maxY, bool* middleLine)
{
    const int32_t s = ClefStave();
    const TSRect b = region.GetBounds();
    const int32_t h = b.Height(), w = b.WidthOf();
    if (h < 3 * s || w > s * 260 / 100) return 0;
    const int32_t from = s * 80 / 100, to = h - s * 80 / 100;
    if (to <= from) return 0;
    // Each entry is how far the ink reaches from the region's left edge. The outer 0.8 stave at
    // both ends is left out: for a height of 160 and a stave of 40, rows 32 to 127 remain.
    std::vector<int32_t> profile;
    for (int32_t r = from; r < to; ++r)
    {
        const TInkSpan span = RowSpan(region, b.top + r);
        profile.push_back(span.Empty() ? 0 : span.right - b.left);
    }
    // The notch is the row reaching least far right, the first one on a tie. Both ends of the
    // profile must reach at least a quarter stave beyond it.
    const size_t notch = size_t(std::min_element(profile.begin(), profile.end()) - profile.begin());
    const int32_t nv = profile[notch], q = HandwritingEngine.metrics.quarterStave;
    if (profile.front() - nv < q || profile.back() - nv < q) return 0;
    const int32_t dA = RangeDeviationPercent(profile.front() - nv, s * 90 / 100, s * 150 / 100, s * 90 / 100);
    const int32_t dB = RangeDeviationPercent(profile.back() - nv, s * 90 / 100, s * 150 / 100, s * 90 / 100);
    const int32_t notchRow = from + int32_t(notch);
    const int32_t notchPen = PercentOf(std::abs(notchRow - h / 2), h);
    const int32_t endsDiff = PercentOf(std::abs(profile.front() - profile.back()), w - nv);
    int32_t changes = 0;
    // Each side of the notch is walked on its own with a fresh sign, so the turn at the notch
    // itself is not counted. Flat steps keep the last direction.
    for (int side = 0; side < 2; ++side)
    {
        int lastSign = 0;
        const size_t lo = side == 0 ? 0 : notch, hi = side == 0 ? notch : profile.size() - 1;
        for (size_t i = lo; i + 2 <= hi; i += 2)
        {
            const int32_t diff = profile[i + 2] - profile[i];
            const int sign = diff > 0 ? 1 : diff < 0 ? -1 : 0;
            if (sign != 0 && lastSign != 0 && sign != lastSign) ++changes;
            if (sign != 0) lastSign = sign;
        }
    }
    if (changes >= 7) return 0;
    const int32_t dirPen = RampPercent(changes, 2, 5);
    const int32_t y = b.top + notchRow;
    const int32_t toMiddle = std::abs(y - (maxY - 2 * s)), toFourth = std::abs(y - (maxY - s));
    const bool middle = toMiddle <= toFourth;
    const int32_t dist = middle ? toMiddle : toFourth;
    // For a stave of 40 the notch may be at most 26 rows from the nearer line. middleLine is
    // written only after this test, so the caller has to initialise it.
    if (dist > s * 65 / 100) return 0;
    if (middleLine) *middleLine = middle;
    const int32_t linePen = PercentOf(dist, s * 65 / 100);
    return int16_t(100 - MinInt(2 * ((linePen + endsDiff + notchPen + (dA + dB) / 2 + dirPen) / 5), 100));
}
