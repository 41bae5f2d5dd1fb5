/*
 * Does the integer geometry, percentage arithmetic and bit tests behind the value types.
 * Rectangles are half-open in the overlap, intersection and clipping code: right and bottom lie
 * just outside. Percentages are truncated rather than rounded and mostly returned as 16-bit
 * values, with zero divisors given fixed results in most helpers. The line and rectangle coverage
 * functions run the clipper or the intersection on copies, because both of those change their
 * operands even when they report a miss. Nothing here keeps state between calls.
 */
#include "engine/ValueTypes.h"

#include <algorithm>
#include <bit>
#include <cmath>

void TSPoint::SetToCentre(const TSRect& r)
{
    // The shift rounds towards minus infinity, where a division would round towards zero: edges -3
    // and 0 give -2, not -1.
    x = (r.left + r.right) >> 1;
    y = (r.top + r.bottom) >> 1;
}

int32_t TSPoint::Distance(const TSPoint& a, const TSPoint& b, double* exact)
{
    // The differences are taken in double, so neither they nor their squares can overflow 32 bits.
    const double dx = double(a.x) - double(b.x), dy = double(a.y) - double(b.y);
    const double d = std::sqrt(dx * dx + dy * dy);
    if (exact) *exact = d;
    return int32_t(d);
}

int32_t TSPoint::Distance(const TSPoint& a, const TSPoint& b)
{
    const double dx = double(a.x) - double(b.x), dy = double(a.y) - double(b.y);
    return int32_t(std::sqrt(dx * dx + dy * dy));
}

bool TSRect::Intersect(const TSRect& other)
{
    right = MinInt(right, other.right);
    left = MaxInt(left, other.left);
    // Rectangles that merely touch count as a miss. This one then already has its x edges changed
    // but its y edges untouched, so it must not be used after false.
    if (left >= right) return false;
    bottom = MinInt(bottom, other.bottom);
    top = MaxInt(top, other.top);
    return top < bottom;
}

bool TSRect::Overlaps(const TSRect& other) const
{
    if (other.left >= right || left >= other.right || other.top >= bottom) return false;
    return other.bottom > top;
}

// There is no test for an empty operand. Start from ResetForUnion: after SetEmpty, right and
// bottom already hold the largest value and would never shrink to the real extent.
void TSRect::Union(const TSRect& other)
{
    left = MinInt(left, other.left);
    top = MinInt(top, other.top);
    right = MaxInt(right, other.right);
    bottom = MaxInt(bottom, other.bottom);
}

// The point becomes the edge itself, so a point that set right or bottom fails ContainsPoint
// afterwards.
void TSRect::Include(const TSPoint& p)
{
    if (p.x < left) left = p.x;
    if (p.x > right) right = p.x;
    if (p.y < top) top = p.y;
    if (p.y > bottom) bottom = p.y;
}

int16_t PercentOfShort(int32_t a, int32_t b)
{
    // Both are taken as 16-bit values: callers rely on the cut.
    const int16_t sa = int16_t(a), sb = int16_t(b);
    if (sa <= 0 || sb <= 0) return 0;
    if (sa > sb) return 100;
    return int16_t(double(sa) / double(sb) * 100.0);
}

// Rates the share a/b against a cap of c percent: 30 of 100 with cap 60 gives 30 * 100 / 60 = 50.
int16_t PercentOfCapped(int32_t a, int32_t b, int32_t c)
{
    const int16_t d = PercentOfShort(a, b), cap = int16_t(c);
    if (d > cap) return 100;
    if (cap == 0) return 0;  // only d = 0 gets here
    return int16_t(int32_t(d) * 100 / cap);
}

int16_t PercentOf(int32_t a, int32_t b)
{
    if (a <= 0 || b <= 0) return 0;
    if (a > b) return 100;
    return int16_t(double(a) / double(b) * 100.0);
}

int16_t ClampPercent(int32_t v)
{
    // The cut to 16 bits comes before the clamp, so 65586 gives 50 and 40000, negative after the
    // cut, gives 0.
    const int16_t s = int16_t(v);
    return s < 0 ? 0 : s > 100 ? 100 : s;
}

// Lowers a by the smaller of two percentages: a = 80, b = 30, c = 50 gives 70 * 80 / 100 = 56.
int16_t ScaleByComplement(int32_t a, int32_t b, int32_t c)
{
    const int16_t m = MinShort(b, c);
    return int16_t(int32_t(int16_t(100 - m)) * a / 100);
}

// Rises from 0 at b to 100 at c, or falls when c is below b; 15 gives 50 for both 10..20 and
// 20..10. With b equal to c the two early returns cover every a, so the division by zero is never
// reached.
int16_t RampPercent(int32_t a, int32_t b, int32_t c)
{
    const int64_t la = a, lb = b, lc = c;
    if (c > b)
    {
        if (a < b) return 0;
        if (a >= c) return 100;
        return int16_t((la - lb) * 100 / (lc - lb));
    }
    if (a > b) return 0;
    if (a <= c) return 100;
    return int16_t((lb - la) * 100 / (lb - lc));
}

static int16_t LogRatioPercent(double a, double b, double (*log)(double))
{
    const double q = a / b;
    // Rejects NaN, negative and zero quotients and the infinity from a zero divisor. The absolute
    // value below makes a ratio and its inverse equal: 2 and 1/2 both give 100 in base 2.
    if (!(q > 0) || !std::isfinite(q)) return 0;
    return int16_t(int32_t(std::fabs(100.0 * log(q))));
}

int16_t Log2RatioPercent(double a, double b) { return LogRatioPercent(a, b, [](double v) { return std::log2(v); }); }

int16_t Log10RatioPercent(double a, double b)
{
    return LogRatioPercent(a, b, [](double v) { return std::log10(v); });
}

double AngleFromSlope(int flag, double s)
{
    const double a = std::atan(s);
    return flag ? M_PI / 2 - a : a;
}

int16_t RoundedQuotient(int32_t a, int32_t b)
{
    const double q = double(a) / double(b);
    const double t = std::trunc(q);
    // Only a fraction above one half rounds up: 8/3 gives 3, but 5/2 gives 2. Negative quotients
    // are just truncated.
    return int16_t(int32_t(q - t > 0.5 ? t + 1 : t));
}

uint16_t OppositeSide(uint32_t s)
{
    switch (s)
    {
    case 1: return 2;
    case 2: return 1;
    case 4: return 8;
    case 8: return 4;
    default: return 0x8000;
    }
}

// Positions -12 to 19 each have their own bit; beyond that they wrap, so 20 shares the bit of -12.
static uint32_t PositionBit(int32_t n) { return 1u << (uint32_t(n + 12) % 32u); }

bool PositionSetContains(uint32_t set, int32_t n) { return (set & PositionBit(n)) != 0; }

bool PositionSetUpdate(uint32_t& set, int32_t n, bool on)
{
    if (on)
        set |= PositionBit(n);
    else
        set &= ~PositionBit(n);
    return true;
}

bool IsCompoundMeterNumerator(uint32_t n) { return n >= 6 && (n & 0xffff) % 3 == 0; }

int16_t ClipSegmentToRect(const TSRect& r, TSPoint& p, TSPoint& q)
{
    // References order the ends by x while p and q keep their roles for the caller.
    TSPoint& a = q.x < p.x ? q : p;
    TSPoint& z = q.x < p.x ? p : q;
    if (a.x >= r.right || z.x < r.left) return -1;
    if (a.y >= r.bottom && z.y >= r.bottom) return -1;
    if (a.y < r.top && z.y < r.top) return -1;
    // The slope comes from the unclipped ends. Each division below runs only when the ends lie on
    // different sides of an edge, so its divisor is not zero.
    const double dx = double(z.x) - double(a.x), dy = double(z.y) - double(a.y);
    bool changed = false;
    if (a.x < r.left)
    {
        a.y += int32_t(double(r.left - a.x) * dy / dx);
        a.x = r.left;
        changed = true;
    }
    if (z.x >= r.right)
    {
        z.y -= int32_t(double(z.x - (r.right - 1)) * dy / dx);
        z.x = r.right - 1;
        changed = true;
    }
    TSPoint& u = z.y < a.y ? z : a;
    TSPoint& d = z.y < a.y ? a : z;
    // Needed again after the x clipping: for a 10 by 10 rectangle at the origin, (-10,0)-(10,20)
    // passes the first tests but enters at (0,10), below it. The points have already moved when
    // this returns -1.
    if (u.y >= r.bottom || d.y < r.top) return -1;
    if (u.y < r.top)
    {
        u.x += int32_t(double(r.top - u.y) * dx / dy);
        u.y = r.top;
        changed = true;
    }
    if (d.y >= r.bottom)
    {
        d.x -= int32_t(double(d.y - (r.bottom - 1)) * dx / dy);
        d.y = r.bottom - 1;
        changed = true;
    }
    return changed ? 0 : 1;
}

int16_t PercentOfLineInRect(const TSRect& r, const TSPoint& p, const TSPoint& q)
{
    // For a rectangle 0..10 both ways, (0,5)-(20,5) is clipped to x = 9, the last column inside,
    // and gives 9 * 100 / 20 = 45.
    TSPoint cp = p, cq = q;
    const int16_t clip = ClipSegmentToRect(r, cp, cq);
    if (clip == -1) return 0;
    if (clip == 1) return 100;
    const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
    const int64_t cx = int64_t(cq.x) - cp.x, cy = int64_t(cq.y) - cp.y;
    // A segment given backwards has dy > dx with dy = 0: its main axis is then x.
    if (dy > dx && dy != 0) return int16_t(cy * 100 / dy);
    return dx == 0 ? 0 : int16_t(cx * 100 / dx);
}

int16_t PercentOfLineInRect(const TSRect& r, const TSPoint ends[2]) { return PercentOfLineInRect(r, ends[0], ends[1]); }

// The share is of a's area, so swapping the arguments changes the result.
int16_t PercentOfRectCovered(const TSRect& a, const TSRect& b)
{
    TSRect c = b;
    if (!c.Intersect(a)) return 0;
    const int64_t whole = a.Area();
    if (whole <= 0) return 0;
    return int16_t(c.Area() * 100 / whole);
}

bool SingleBitIndex(uint16_t mask, int* index)
{
    // Clearing the lowest set bit leaves zero only for a single bit. On false the index is not
    // written.
    if (mask == 0 || (mask & (mask - 1)) != 0) return false;
    if (index) *index = std::countr_zero(mask);
    return true;
}

int16_t BitCount(uint32_t v) { return int16_t(std::popcount(v)); }

int16_t BitLength(uint32_t v) { return int16_t(std::bit_width(v)); }

void TSRect::GetSizeInto(TDim<int>& out) const { out = TDim<int>(right - left, bottom - top); }

int16_t TSRect::AspectPercent(bool heightOverWidth) const
{
    const int64_t w = int64_t(right) - left, h = int64_t(bottom) - top;
    const int64_t divisor = heightOverWidth ? w : h;
    if (divisor == 0) return 32766;
    return int16_t((heightOverWidth ? h : w) * 100 / divisor);
}

// Measures how far o sticks out of this rectangle, taking the larger of one horizontal and one
// vertical overhang; 0 when o lies inside. An overhang on the left is used before one on the
// right, and one at the top before one at the bottom. For 0,0,10,10 and o = 5,5,14,12 it is max(4,
// 2) = 4.
int32_t TSRect::GapTo(const TSRect& o) const
{
    if (o.left < left) return o.top < top ? MaxInt(left - o.left, top - o.top) : MaxInt(left - o.left, o.bottom - bottom);
    const int32_t dx = o.right - right, dy = top - o.top;
    if (right >= o.right)
    {
        if (dy > 0) return MaxInt(dy, dx);
        return bottom >= o.bottom ? 0 : MaxInt(o.bottom - bottom, dx);
    }
    return dy > 0 ? MaxInt(dx, dy) : MaxInt(dx, o.bottom - bottom);
}

int16_t RampPercentShort(int16_t a, int16_t b, int16_t c) { return RampPercent(a, b, c); }

int16_t RampPercentReal(double a, double b, double c)
{
    double r;
    if (c > b)
        r = a < b ? 0 : a >= c ? 100 : (a - b) * 100 / (c - b);
    else
        r = a > b ? 0 : a <= c ? 100 : (b - a) * 100 / (b - c);
    return int16_t(int32_t(r));
}

int16_t ExcessPercent(int32_t v, int32_t b, int32_t c, int32_t d)
{
    const int64_t off = v < b ? int64_t(b) - v : v > c ? int64_t(v) - c : 0;
    const int64_t p = off * 100 / std::max<int64_t>(d, 1);
    return int16_t(std::min<int64_t>(p, 100));
}

int16_t PercentClamped(int32_t a, int32_t b)
{
    if (b == 0) return a == 0 ? 0 : a > 0 ? 100 : -100;  // a share of nothing
    const int16_t p = int16_t(int32_t(double(a) * 100 / double(b)));
    return std::clamp<int16_t>(p, -100, 100);
}

// The whole comes first: b = 60, a = 30, c = 80 gives 50 percent of 80, so 40. The percentage is
// truncated before it scales c.
int32_t ScaledPercentOf(int32_t b, int32_t a, int32_t c)
{
    if (b == 0) return c;  // a share of nothing counts as whole
    return int32_t(std::min<int64_t>(int64_t(a) * 100 / b, 100) * c / 100);
}

int16_t SizePercent(double a, double b, double* quotient)
{
    // The quotient is passed out unclamped, even when the result is fixed at 0 or 100.
    if (quotient) *quotient = b != 0 ? a / b : 0;
    if (!(a > 0) || !(b > 0)) return 0;
    if (a > b) return 100;
    return int16_t(int32_t(a / b * 100));
}

int32_t DiscArea(int32_t r) { return int32_t(M_PI * r * r); }

bool SingleBitIndex16(uint16_t w, int* index)
{
    if (w <= 256)
    {
        // One-based here, so 256 gives 9, the same index that 512 gets in the branch for larger
        // values.
        const int i = w != 0 && (w & (w - 1)) == 0 ? std::countr_zero(w) + 1 : 0;
        if (index) *index = i;
        return i != 0;
    }
    if (w & 0x1ff) return false;
    const int i = std::countr_zero(w);
    // Written before the single-bit test, so 0x600 stores 9 and still returns false.
    if (index) *index = i;
    return w == (1u << i);
}
