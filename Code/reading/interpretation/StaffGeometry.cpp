#include "reading/interpretation/StaffGeometry.h"

#include "reading/interpretation/StaffLineShapes.h"

#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "score/PageData.h"

#include <algorithm>
#include <cmath>

namespace {

thread_local InterpretationScale gScale;

// A stave whose traced block cannot be trusted to describe it: its lines are laid evenly instead.
bool ShapesUsable(const TStaveRecord& r, int32_t n, int32_t j)
{
    return n >= 0 && n < PageStaffEntries && j >= 0 && j < StaffShapeLines && r.lineCount >= 1 &&
           r.lineCount <= StaffShapeLines && r.right > r.left;
}

float EvenLineY(const TStaveRecord& r, int32_t j)
{
    if (r.lineCount <= 0)
        return 0.0f;
    return float(r.bottom - r.top) / float(r.lineCount) * float(j) + 0.5f;
}

int32_t Clamped(int32_t y)
{
    if (y < 0)
        y = 0;
    const int32_t height = GetReadImageHeight();
    if (!ReadingActive && PageStore.CurrentPageIndex != -1 && height != 0 && y >= height)
        y = height - 1;
    return y;
}

int32_t Rounded(double v) { return RoundHalfAwayFromZero(double(float(v))); }

// The line-gap rule, shared by the stave table and the page's staff table.
template <class Staff, class Spacing>
double SpaceHeight(const Staff* staves, int32_t count, int32_t n, Spacing spacing, int32_t resolution)
{
    if (!staves || n < 0 || n >= count)
        return resolution / 12.0;
    const Staff& s = staves[n];
    const int32_t lines = s.lineCount;
    if ((s.kind == 0 || s.kind == 1) && lines >= 2)
        return double(s.bottom - s.top) / double(lines - 1);
    // Percussion staves, and any stave with fewer than two lines, which has no gap of its own.
    const int32_t normal = Interpretation().NormalStaffMinHeight[5];
    for (int32_t i = 0; i < count; ++i)
        if (staves[i].lineCount == 5 && staves[i].bottom - staves[i].top >= normal)
            return double(staves[i].bottom - staves[i].top) * 0.25;
    for (int32_t i = 0; i < count; ++i)
        if (spacing(staves[i]) >= 1.0)
            return spacing(staves[i]);
    for (int32_t i = 0; i < count; ++i) {
        if (staves[i].lineCount < 2)
            continue;
        const double height = staves[i].bottom - staves[i].top;
        return staves[i].lineCount == 2 ? height * 0.5 : height / (staves[i].lineCount - 1);
    }
    return resolution / 12.0;
}

int32_t UpToEven(int32_t q) { return (q + (q & 1)) / 2; }

// StaffLinesEvenlySpaced, inlined into the line lookup: the reading stages ask for a line's row
// over a million times a page. The page store is the main thread's: a read answers before it is
// looked at (the main thread may change the current page meanwhile).
inline __attribute__((always_inline)) bool EvenlySpaced()
{
    return gScale.TrackLayoutActive || gScale.HandwritingBarActive ||
           (!ReadingActive && PageStore.CurrentPageIndex == -1);
}

}  // namespace

InterpretationScale& Interpretation() { return gScale; }

void ResetInterpretationScale() { gScale = InterpretationScale(); }

bool StaffLinesEvenlySpaced() { return EvenlySpaced(); }

int32_t RoundHalfAwayFromZero(double v) { return v >= 0 ? int32_t(v + 0.5) : int32_t(v - 0.5); }

namespace {

// A traced line's row at column x: its nearest sample.
float SampledLineY(const TStaveRecord& r, int32_t n, int32_t j, int32_t x)
{
    const double step = double(r.right - r.left) * (1.0 / StaffShapeSamples);
    const double at = double(x - r.left) / step + 0.5;
    const int32_t k = at >= StaffShapeSamples ? StaffShapeSamples - 1 : at < 0 ? 0 : int32_t(at);
    return float(ReadingPageData.lineShapes[n][j][k]);
}

// Kept out of the lookup: with no call on its way the lookup saves no registers, and a stave's
// shapes are built once a page while its lines are asked for over a million times.
[[gnu::noinline, gnu::cold]] float BuildShapesThenLineY(const TStaveRecord& r, int32_t n, int32_t j, int32_t x)
{
    BuildStaffLineShapes(r, n, &ReadingPageData, false);
    return SampledLineY(r, n, j, x);
}

inline __attribute__((always_inline)) float LineY(const TStaveRecord* staves, int32_t n, int32_t j, int32_t x)
{
    if (!staves)
        return 0.0f;
    const TStaveRecord& r = staves[n];
    if (EvenlySpaced() || !ShapesUsable(r, n, j))
        return EvenLineY(r, j);
    if (!ReadingPageData.shapesValid[n])
        return BuildShapesThenLineY(r, n, j, x);
    return SampledLineY(r, n, j, x);
}

}  // namespace

float GetStaffLineY(const TStaveRecord* staves, int32_t n, int32_t j, int32_t x) { return LineY(staves, n, j, x); }

int32_t GetStaffLineYRounded(const TStaveRecord* staves, int32_t n, int32_t j, int32_t x)
{
    return RoundHalfAwayFromZero(LineY(staves, n, j, x));
}

int32_t GetStaffTopLineY(const TStaveRecord* staves, int32_t n, int32_t x)
{
    return RoundHalfAwayFromZero(LineY(staves, n, 0, x));
}

namespace {

// The step rule with the top line at step `top` and, on percussion staves, four steps per line.
int32_t StepY(const TStaveRecord* staves, int32_t count, int32_t n, int32_t x, int32_t s, int32_t top, bool reduce)
{
    if (!staves || n < 0 || n >= count)
        return 0;
    const TStaveRecord& r = staves[n];
    // The half gap only serves the steps beyond the lines; the sweeps ask mostly for those on them.
    auto h = [&] { return GetStaffSpaceHeight(staves, count, n) * 0.5; };
    const int32_t L = std::max<int32_t>(1, r.lineCount);
    auto Y = [&](int32_t j) { return double(LineY(staves, n, std::clamp(j, 0, L - 1), x)); };
    // A percussion stave's lines stand on a notional five-line staff.
    if (r.kind == 2 && reduce)
        s -= L == 2 ? 2 : L == 1 ? 4 : 0;
    int32_t y;
    if (s <= top - 1) {
        y = Rounded(Y(0) - h() * (top - s));
    } else if (r.kind == 2) {
        const int32_t below = 4 * L + top - 4;
        if (s > below) {
            y = Rounded(Y(L - 1) + h() * (s - below));
        } else {
            const int32_t rr = (s - top) % 4, j = (s - top) / 4;
            if (rr == 0)
                y = RoundHalfAwayFromZero(LineY(staves, n, j, x));
            else
                y = Rounded((1.0 - rr * 0.25) * Y(j) + rr * 0.25 * Y(j + 1));
        }
    } else {
        const int32_t below = 2 * L + top - 2;
        if (s > below) {
            y = Rounded(Y(L - 1) + h() * (s - below));
        } else if ((s - top) % 2 == 0) {
            y = RoundHalfAwayFromZero(LineY(staves, n, (s - top) / 2, x));
        } else {
            const int32_t j = (s - top) / 2;
            y = Rounded((Y(j) + Y(j + 1)) * 0.5);
        }
    }
    return Clamped(y + r.top);
}

}  // namespace

int32_t GetStaffStepY(const TStaveRecord* staves, int32_t count, int32_t n, int32_t x, int32_t s)
{
    return StepY(staves, count, n, x, s, 4, true);
}

int32_t GetStaffStepYExtended(const TStaveRecord* staves, int32_t count, int32_t n, int32_t x, int32_t s)
{
    return StepY(staves, count, n, x, s, 11, false);
}

double GetStaffSpaceHeight(const TStaveRecord* staves, int32_t count, int32_t n)
{
    return SpaceHeight(staves, count, n, [](const TStaveRecord& r) { return r.spacing; }, GetPageResolution());
}

int32_t GetStaffSpaceHeightRounded(const TStaveRecord* staves, int32_t count, int32_t n)
{
    return int32_t(GetStaffSpaceHeight(staves, count, n) + 0.5);
}

double GetPageStaffSpaceHeight(const StaffEntry* entries, int32_t count, int32_t n)
{
    return SpaceHeight(entries, count, n, [](const StaffEntry& e) { return e.lineSpacing; }, ReadingPageData.resolution);
}

int32_t GetStaffIndexInSystem(const TStaveRecord* staves, int32_t count, int32_t n)
{
    if (!staves || count <= 0)
        return 0;
    int32_t position = 0;
    const int32_t last = std::min(n, count - 1);
    for (int32_t i = 1; i <= last; ++i)
        position = staves[i].system != staves[i - 1].system ? 0 : position + 1;
    return std::max(0, position);
}

int32_t FindStaffInSystem(const TStaveRecord* staves, int32_t count, int32_t first, int32_t k)
{
    if (!staves || first < 0 || first >= count)
        return -1;
    for (int32_t i = first; i < count && staves[i].system == staves[first].system; ++i)
        if (staves[i].systemIndex == k + 1)
            return i;
    return -1;
}

int32_t CountSystemStaves(const TStaveRecord* staves, int32_t end, int32_t first)
{
    if (!staves || first < 0 || first >= end)
        return 0;
    int32_t n = 0;
    for (int32_t i = first; i < end && staves[i].system == staves[first].system; ++i)
        ++n;
    return n;
}

int32_t CountNonTabStavesToSystemEnd(const TStaveRecord* staves, int32_t count, int32_t n)
{
    if (!staves || n < 0 || n >= count)
        return 0;
    int32_t found = 0;
    for (int32_t i = n; i < count && staves[i].system == staves[n].system; ++i)
        found += staves[i].kind == 0 || staves[i].kind == 2;
    return found;
}

int32_t SetStaffScaleMetrics(const TStaveRecord* staves, int32_t n)
{
    InterpretationScale& m = gScale;
    if (!staves || n < 0)
        return m.StaffHalfUnit;
    const TStaveRecord& r = staves[n];
    const int32_t H = r.bottom - r.top;
    auto set = [&m](int32_t unit, float exact, int32_t half) {
        m.StaffUnit = std::max(1, unit);
        m.StaffUnitExact = exact;
        m.StaffHalfUnit = std::max(1, half);
    };
    if (r.kind == 0) {
        const int32_t c = 4 * H;
        set(UpToEven(c / 50), float(4.0 * H / 100.0), UpToEven(c / 100));
    } else if (r.kind == 1) {
        const bool six = r.lineCount == 6;
        const int32_t c = six ? 3 * H : 4 * H;
        set(UpToEven(c / 50), float(six ? H * 3.0 / 100.0 : H * 4.0 / 100.0), UpToEven(c / 100));
    } else if (r.kind == 2) {
        const int32_t R = GetPageResolution();
        set(UpToEven(R / 50), float(R / 100.0), UpToEven(R / 100));
    }
    return m.StaffHalfUnit;
}

int32_t GetPageResolution()
{
    return gScale.HandwritingBarActive ? gScale.barImageResolution : ReadingPageData.resolution;
}

int32_t GetReadImageWidth()
{
    return gScale.HandwritingBarActive ? gScale.barImageWidth : ReadingPageData.imageWidth;
}

int32_t GetReadImageHeight()
{
    return gScale.HandwritingBarActive ? gScale.barImageHeight : ReadingPageData.imageHeight;
}

// The stream slots of a page go by base stave: a page that leaves out the top instruments still
// writes into the slots of the parts its staves continue. The reading task sets the count from the
// base staves (slot 0, the page texts' stream, included).
int32_t GetReadBaseStaffCount() { return std::clamp(ReadingPageData.staffCount, 0, int32_t(PageStaffEntries)); }

int32_t GetReadRectangleLeft(int32_t i)
{
    return i >= 0 && i < PageRectangleCapacity ? ReadingPageData.rectangles[i][0] : 0;
}

int32_t GetReadRectangleRight(int32_t i)
{
    return i >= 0 && i < PageRectangleCapacity ? ReadingPageData.rectangles[i][1] : 0;
}
