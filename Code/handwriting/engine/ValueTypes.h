// The handwriting engine's root class and value types: points, rectangles, width-and-height pairs,
// 16-bit percentages and small arithmetic, the segment clipper, and the bit helpers of the engine.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

// Root of the engine's objects; it holds nothing and only makes destruction virtual.
class THNPObject
{
public:
    virtual ~THNPObject() = default;
};

inline constexpr int32_t kEmptyValue = 0x7fffffff;   // empty, or nothing found
inline constexpr int32_t kNotComputed = 0x40000000;  // not yet computed, or nothing measured

struct TSRect;
template <typename T> struct TDim;

inline int32_t MaxSide(int32_t a, int32_t b) { return a > b ? a : b; }

struct TSPoint
{
    int32_t x, y;  // left uninitialised when built without values

    void Init(int32_t px, int32_t py) { x = px, y = py; }
    void InitEmpty() { x = y = kEmptyValue; }
    void SetXY(int32_t px, int32_t py) { x = px, y = py; }
    void SetEmpty() { InitEmpty(); }
    bool IsEmpty() const { return x == kEmptyValue && y == kEmptyValue; }
    void CopyFrom(const TSPoint& p) { *this = p; }
    static TSPoint Assign(TSPoint& destination, const TSPoint& source) { return destination = source; }
    void SetToCentre(const TSRect& r);
    void Difference(const TSPoint& a, const TSPoint& b) { x = a.x - b.x, y = a.y - b.y; }
    void Sum(const TSPoint& a, const TSPoint& b) { x = a.x + b.x, y = a.y + b.y; }
    static bool LessInBoth(const TSPoint& a, const TSPoint& b) { return a.x < b.x && a.y < b.y; }
    static int32_t Distance(const TSPoint& a, const TSPoint& b);
    // The distance truncated, and exact through `exact`.
    static int32_t Distance(const TSPoint& a, const TSPoint& b, double* exact);
    void SetBoth(int32_t v) { x = y = v; }
    // Both coordinates of p divided by d, truncated.
    static TSPoint DivideBy(const TSPoint& p, double d) { return TSPoint{int32_t(p.x / d), int32_t(p.y / d)}; }
    bool operator==(const TSPoint&) const = default;
};

struct TSRect
{
    int32_t left, top, right, bottom;

    void Set(int32_t l, int32_t t, int32_t r, int32_t b) { left = l, top = t, right = r, bottom = b; }
    void SetAll(int32_t v) { left = top = right = bottom = v; }
    void SetToPoint(const TSPoint& p) { Set(p.x, p.y, p.x, p.y); }
    static TSRect FromPoint(const TSPoint& p) { return TSRect{p.x, p.y, p.x, p.y}; }
    void InitVerticalSegment(int32_t x, int32_t t, int32_t b) { Set(x, t, x, b); }
    // The square of half side a about p.
    static TSRect AroundPoint(const TSPoint& p, int32_t a) { return TSRect{p.x - a, p.y - a, p.x + a, p.y + a}; }
    void SetAroundPoint(const TSPoint& p, int32_t a) { *this = AroundPoint(p, a); }
    void CopyCorners(TSRect& to) const { to = *this; }
    int32_t LargerSide() const { return MaxSide(right - left, bottom - top); }
    TDim<int> GetSize() const;
    // Something was united in since the reset for unions; nothing set at all.
    bool HasContent() const { return left < kNotComputed; }
    bool IsUnset() const { return left > 0x3fffffff; }
    bool SpansX(int32_t x) const { return left <= x && x <= right; }
    bool ContainsX(int32_t x) const { return left <= x && x < right; }
    bool ContainsY(int32_t y) const { return top <= y && y < bottom; }
    bool ContainsPointWithMargin(const TSPoint& p, int32_t m) const
    {
        return left - m <= p.x && p.x < right + m && top - m <= p.y && p.y < bottom + m;
    }
    static bool ContainsWithMargins(const TSRect& outer, const TSRect& inner, int32_t mx, int32_t my)
    {
        return inner.left >= outer.left + mx && inner.right <= outer.right - mx && inner.top >= outer.top + my &&
               inner.bottom <= outer.bottom - my;
    }
    TSRect& WidenX(int32_t low, int32_t high)
    {
        left = low < left ? low : left, right = high > right ? high : right;
        return *this;
    }
    TSRect& LowerTop(int32_t y) { return top = y < top ? y : top, *this; }
    TSRect& RaiseBottom(int32_t y) { return bottom = y > bottom ? y : bottom, *this; }
    TSRect& Inflate(int32_t a) { return Grow(a), *this; }
    TSRect& GrowX(int32_t d) { return left -= d, right += d, *this; }
    TSRect& GrowVertically(int32_t a) { return top -= a, bottom += a, *this; }
    TSRect& Translate(const TSPoint& p) { return left += p.x, right += p.x, top += p.y, bottom += p.y, *this; }
    // The rectangle in output form as two points: (top, h - right) and (bottom, h - left).
    static void ToRotatedPoints(const TSRect& r, int32_t h, TSPoint out[2])
    {
        out[0] = TSPoint{r.top, h - r.right}, out[1] = TSPoint{r.bottom, h - r.left};
    }
    void SetSides(int32_t l, int32_t t, int32_t r, int32_t b) { Set(l, t, r, b); }
    void SetEmpty() { left = top = right = bottom = kEmptyValue; }
    // Ready for Union and Include: the first rectangle or point united in becomes the extent.
    void ResetForUnion() { left = top = kNotComputed, right = bottom = int32_t(0xc0000000); }
    void CopyFrom(const TSRect& r) { *this = r; }
    void Assign(const TSRect& r) { *this = r; }
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    int32_t WidthOf() const { return right - left; }
    int32_t CentreX() const { return (left + right) >> 1; }
    int32_t CentreY() const { return (top + bottom) >> 1; }
    int32_t MidXTruncated() const { return (left + right) / 2; }
    // 64-bit: a page-sized rectangle times 100 no longer fits 32 bits.
    int64_t Area() const { return int64_t(right - left) * int64_t(bottom - top); }
    bool Intersect(const TSRect& other);
    bool Overlaps(const TSRect& other) const;
    bool ContainsPoint(const TSPoint& p) const
    {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    void Union(const TSRect& other);
    void Include(const TSPoint& p);
    void Grow(int32_t n) { left -= n, top -= n, right += n, bottom += n; }
    void GetSizeInto(TDim<int>& out) const;
    void SetFromCorners(const int32_t p[4]) { Set(p[0], p[1], p[2], p[3]); }
    int16_t AspectPercent(bool heightOverWidth) const;
    int32_t GapTo(const TSRect& o) const;
    // A fill's rectangle in region coordinates made a map rectangle.
    static TSRect FromRegionRect(const TSRect& fill, const TSRect& bounds);
    bool operator==(const TSRect&) const = default;
};

template <typename T> struct TDim
{
    T width, height;

    TDim() : width(T(kEmptyValue)), height(T(kEmptyValue)) {}
    TDim(T w, T h) : width(w), height(h) {}
    static TDim Unset() { return TDim(); }
    static TDim Of(const TSRect& r) { return TDim(r.right - r.left, r.bottom - r.top); }
    void SetUnset() { width = height = T(kEmptyValue); }
    void MakeSquare(T v) { width = height = v; }
    void Set(T w, T h) { width = w, height = h; }
    TDim operator/(double d) const { return TDim(T(width / d), T(height / d)); }
    TDim operator-(const TDim& o) const { return TDim(T(width - o.width), T(height - o.height)); }
    TDim operator*(const TDim& o) const { return TDim(T(width * o.width), T(height * o.height)); }
    TDim Quotient(const TDim& o) const { return TDim(T(width / o.width), T(height / o.height)); }
    bool operator==(const TDim&) const = default;
    // The diagonal truncated, and exact through `exact`.
    int32_t Diagonal(double* exact = nullptr) const;
};

inline TDim<int> TSRect::GetSize() const { return TDim<int>(right - left, bottom - top); }
template <typename T> int32_t TDim<T>::Diagonal(double* exact) const
{
    const double d = std::sqrt(double(width) * double(width) + double(height) * double(height));
    if (exact) *exact = d;
    return int32_t(d);
}

// Percentages and small arithmetic: a result called 16-bit is cut to its low 16 bits.
int16_t PercentOfShort(int32_t a, int32_t b);
int16_t PercentOfCapped(int32_t a, int32_t b, int32_t c);
int16_t PercentOf(int32_t a, int32_t b);
int16_t ClampPercent(int32_t v);
int16_t ScaleByComplement(int32_t a, int32_t b, int32_t c);
int16_t RampPercent(int32_t a, int32_t b, int32_t c);
int16_t Log2RatioPercent(double a, double b);
int16_t Log10RatioPercent(double a, double b);
double AngleFromSlope(int flag, double s);
int16_t RoundedQuotient(int32_t a, int32_t b);
uint16_t OppositeSide(uint32_t s);
bool PositionSetContains(uint32_t set, int32_t n);
bool PositionSetUpdate(uint32_t& set, int32_t n, bool on);
bool IsCompoundMeterNumerator(uint32_t n);

// Clips the segment p-q to r in place (left and top inside, right and bottom outside): -1 when it
// misses r, 0 when a point moved, 1 when it lay inside already.
int16_t ClipSegmentToRect(const TSRect& r, TSPoint& p, TSPoint& q);
int16_t PercentOfLineInRect(const TSRect& r, const TSPoint& p, const TSPoint& q);
int16_t PercentOfLineInRect(const TSRect& r, const TSPoint ends[2]);
int16_t PercentOfRectCovered(const TSRect& a, const TSRect& b);

inline int32_t MaxInt(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t AbsInt(int32_t v) { return v < 0 ? -v : v; }
inline void SwapShort(int16_t& a, int16_t& b)
{
    const int16_t c = a;
    a = b, b = c;
}
inline int32_t MaxIntAt(const int32_t* p, int32_t v) { return *p > v ? *p : v; }
inline int32_t MinIntField(int32_t v, const TSRect& r) { return v < r.right ? v : r.right; }
// y at least 0; true when it was inside already.
inline bool ClampRowBottom(int32_t& y)
{
    const bool inside = y >= 0;
    if (!inside) y = 0;
    return inside;
}
inline int32_t MinInt(int32_t a, int32_t b) { return a < b ? a : b; }
inline int16_t MaxShort(int32_t a, int32_t b) { return int16_t(a) > int16_t(b) ? int16_t(a) : int16_t(b); }
inline int16_t MinShort(int32_t a, int32_t b) { return int16_t(a) < int16_t(b) ? int16_t(a) : int16_t(b); }
inline double MaxDouble(double a, double b) { return a > b ? a : b; }
inline uint16_t HighWord(uint32_t word) { return uint16_t(word >> 16); }
bool SingleBitIndex(uint16_t mask, int* index);
int16_t BitCount(uint32_t v);
int16_t BitLength(uint32_t v);
inline uint32_t BitAtIndex(int i) { return 1u << i; }

// The parser's percentage arithmetic; every product is taken in 64 bits before the cut.
int16_t RampPercentShort(int16_t a, int16_t b, int16_t c);
int16_t RampPercentReal(double a, double b, double c);
// How far v lies outside b..c, as a percentage of max(d, 1), at most 100.
int16_t ExcessPercent(int32_t v, int32_t b, int32_t c, int32_t d);
inline int16_t RangeDeviationPercent(int32_t v, int32_t b, int32_t c, int32_t d) { return ExcessPercent(v, b, c, d); }
int16_t PercentClamped(int32_t a, int32_t b);
int32_t ScaledPercentOf(int32_t b, int32_t a, int32_t c);
int16_t SizePercent(double a, double b, double* quotient = nullptr);
inline int32_t ReducePercent(int32_t a, int32_t b) { return int32_t(int64_t(a) * (100 - int64_t(b)) / 100); }
// No clamping: b above 100 gives a negative result.
inline int16_t ScaleDown(int32_t a, int32_t b) { return int16_t((100 - int64_t(b)) * a / 100); }
inline int16_t ScaleByShare(int32_t a, int32_t b, int32_t c)
{
    return int16_t((100 - int64_t(b) * c / 100) * a / 100);
}
inline double PercentOfDouble(double a, double b) { return a * b / 100; }
inline int16_t MeanOfShorts(int16_t a, int16_t b) { return int16_t((int32_t(a) + b) / 2); }
inline int32_t ClampNonNegative(int32_t v) { return v < 0 ? 0 : v; }
int32_t DiscArea(int32_t r);
inline bool HasAllBits(uint32_t word, uint32_t mask) { return (word & mask) == mask; }
// Up to 256 the index is one more than the bit's (0 when not a single bit); above, the bit's own
// index from 9, true only when that bit is the only one.
bool SingleBitIndex16(uint16_t w, int* index);
inline bool IsLinePosition(int32_t p) { return (p & 1) == 0; }
inline bool IsSpacePosition(int32_t p) { return (p & 1) != 0; }
inline bool HNPIsPenKind5(uint32_t w) { return int32_t(w) > 0x3fffffff; }
inline bool HNPIsPenKind4(uint32_t w) { return int32_t(w) < -0x40000000; }
