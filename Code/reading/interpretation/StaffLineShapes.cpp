#include "reading/interpretation/StaffLineShapes.h"

#include "reading/task/PagePixels.h"

#include "Quenz/Findstav.h"
#include "pages/PageStore.h"
#include "score/PageData.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using Line = int16_t[StaffShapeSamples];

int16_t Sample(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// The stave's gap: its lines' spacing, or ten line thicknesses for a single line.
double GapOf(const TStaveRecord& r)
{
    return r.lineCount >= 2 ? double(r.bottom - r.top) / (r.lineCount - 1) : 10.0 * r.thickness;
}

bool Buildable(const TStaveRecord& r, int32_t n)
{
    return n >= 0 && n < PageStaffEntries && r.lineCount >= 1 && r.lineCount <= StaffShapeLines && r.right > r.left;
}

void CubicLineZero(const TStaveRecord& r, Line& line)
{
    const double left = r.left, right = r.right, top = r.top, ry = r.rightY, cx = r.midX, my = r.midY;
    const double ym = my + std::trunc((my - std::trunc((r.top + r.rightY) / 2)) * 0.333333);
    const double x1 = std::max(left + 1, std::trunc(0.5 * left + 0.5 * cx));
    const double x2 = std::min(right - 1, std::trunc(0.5 * right + 0.5 * cx));
    const double step = (right - left) * (1.0 / StaffShapeSamples);
    int32_t i = -1;
    for (int32_t q = 1; double(q) / StaffShapeSamples <= 1.01; ++q) {
        const double t = double(q) / StaffShapeSamples, s = 1 - t;
        const double a = s * s * s, b = 3 * t * s * s, c = 3 * t * t * s, d = t * t * t;
        const double x = std::trunc(a * left + b * x1 + c * x2 + d * right);
        const double u = (x - left) / step;
        if (i <= StaffShapeSamples - 2 && u >= i + 1) {
            const double y = a * top + b * ym + c * ym + d * ry;
            const int16_t value = Sample(int64_t(std::trunc(y)) - r.top);
            for (int32_t k = i + 1; k <= StaffShapeSamples - 1 && k <= u; ++k)
                line[k] = value;
            i = int32_t(std::trunc(u));
        }
    }
    if (i <= StaffShapeSamples - 2) {
        const int16_t last = i >= 0 ? line[i] : 0;
        for (int32_t k = std::max(0, i + 1); k < StaffShapeSamples; ++k)
            line[k] = last;
    }
}

// Every other bit of a word, bits 0, 2, 4 ... gathered into its low 32 bits.
uint64_t EvenBits(uint64_t w)
{
    w &= 0x5555555555555555ull;
    w = (w | w >> 1) & 0x3333333333333333ull;
    w = (w | w >> 2) & 0x0f0f0f0f0f0f0f0full;
    w = (w | w >> 4) & 0x00ff00ff00ff00ffull;
    w = (w | w >> 8) & 0x0000ffff0000ffffull;
    return (w | w >> 16) & 0x00000000ffffffffull;
}

// The row's pixels at columns from, from + 2, ... up to to, the first in bit 0: at most 64 of them
// (to - from at most 126). No byte past the row's rowBytes is read; where sixteen bytes from the
// first fit in the row they are read as two words, the bytes past the one holding column to falling
// above the bits kept.
uint64_t SampledColumns(const uint8_t* bits, int64_t rowBytes, int32_t from, int32_t to)
{
    const int32_t first = from >> 3, last = to >> 3, shift = from & 7;
    unsigned __int128 pixels = 0;   // from column 8 first on
    if (first + 16 <= rowBytes) {
        static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
        uint64_t low, high;
        std::memcpy(&low, bits + first, 8);
        std::memcpy(&high, bits + first + 8, 8);
        pixels = static_cast<unsigned __int128>(high) << 64 | low;
    } else {
        for (int32_t b = std::min(last, first + 15); b >= first; --b)
            pixels = pixels << 8 | bits[b];
    }
    pixels >>= shift;
    if (shift && last >= first + 16)
        pixels |= static_cast<unsigned __int128>(bits[first + 16]) << (128 - shift);
    pixels &= (static_cast<unsigned __int128>(1) << (to - from + 1)) - 1;
    return EvenBits(uint64_t(pixels)) | EvenBits(uint64_t(pixels >> 64)) << 32;
}

// The longest run the walk along a row's sampled columns reaches (two pixels a sample of ink, a
// single sample without ink bridged, two in a row ending the run), the walk ending once it passes
// sought: twice the most samples of ink between two such gaps, capped at the first even number
// past sought.
int32_t LongestSampledRun(uint64_t samples, int32_t count, int64_t sought)
{
    int32_t inRun = 0, most = 0;
    for (int32_t at = 0; at < count;) {
        const uint64_t w = samples >> at;
        int32_t k;
        if (w & 1) {
            k = std::min(count - at, ~w ? std::countr_zero(~w) : 64);
            inRun += k;
            most = std::max(most, inRun);
        } else {
            k = std::min(count - at, w ? std::countr_zero(w) : 64);
            if (k >= 2)
                inRun = 0;
        }
        at += k;
    }
    return int32_t(std::min<int64_t>(2 * int64_t(most), 2 * (sought / 2 + 1)));
}

// The same walk sample by sample, for a window of more than 64 samples.
int32_t WalkSampledColumns(const uint8_t* bits, int32_t from, int32_t to, int64_t sought)
{
    int32_t run = 0, gap = 0, longest = 0;
    for (int32_t c = from; c <= to && longest <= sought; c += 2) {
        if ((bits[c >> 3] >> (c & 7)) & 1) {
            run += 2;
            gap = 0;
            longest = std::max(longest, run);
        } else if (++gap >= 2) {
            run = 0;
        }
    }
    return longest;
}

// One line followed along the image from its estimate (in the block on entry); answers the
// number of weak samples.
int32_t TraceLine(const TStaveRecord& r, const BitImageView& image, double v, int32_t resolution, Line& line)
{
    const int32_t W = int32_t(2 * v);
    const double step = double(r.right - r.left) * (1.0 / StaffShapeSamples);
    const int32_t limit = int32_t(v / 3);
    // A stave rebuilt from the page's staff table has no thickness of its own: an eighth of the gap.
    const int32_t thickness = r.thickness > 0 ? r.thickness : std::max(1, int32_t(v / 8 + 0.5));
    int32_t tracked = line[0] + r.top, previousPred = tracked, weak = 0;
    // A row's walk ends once its longest run passes twice the gap (a whole number of pixels).
    const int64_t longestSought = int64_t(std::floor(2 * v));
    for (int32_t k = 0; k < StaffShapeSamples; ++k) {
        const int32_t pred = line[k] + r.top;
        int32_t d = std::abs(tracked - pred);
        if (d <= 1)
            d = k == 0 ? resolution / 50 : resolution / 200;
        d = std::min(d, limit);
        const int32_t x = r.left + int32_t(float(k) * step);
        int32_t best = 0, first = 0, last = 0;
        // The sampled columns off the image count neither as ink nor as a gap: the walk starts at
        // the first on it and ends at the last.
        const int32_t fromColumn = x - W < 0 ? x - W + (W - x + 1) / 2 * 2 : x - W;
        const int32_t toColumn = std::min(x + W, image.width - 1);
        for (int32_t row = tracked - d; row <= tracked + d; ++row) {
            if (row < 0 || row >= image.height)
                continue;
            const uint8_t* bits = image.bytes + image.rowBytes * row;
            const int32_t longest = toColumn >= fromColumn && toColumn - fromColumn <= 126
                                        ? LongestSampledRun(SampledColumns(bits, image.rowBytes, fromColumn, toColumn),
                                                            (toColumn - fromColumn) / 2 + 1, longestSought)
                                        : WalkSampledColumns(bits, fromColumn, toColumn, longestSought);
            if (longest > best) {
                best = longest;
                first = last = row;
            } else if (longest == best && best > 0) {
                last = row;
            }
        }
        int32_t now;
        if (best > 2 * v && last - first <= thickness)
            now = (first + last + ((first + last) & 1)) / 2;
        else
            now = k > 0 ? tracked + (pred - previousPred) : tracked;
        if (best < 0.5 * v)
            ++weak;
        if (std::abs(now - pred) > v)
            now = pred;
        line[k] = Sample(int64_t(now) - r.top);
        tracked = now;
        previousPred = pred;
    }
    return weak;
}

void EvenCopies(int16_t (*lines)[StaffShapeSamples], const Line& kept, int32_t count, double v)
{
    for (int32_t i = 0; i < count; ++i)
        for (int32_t k = 0; k < StaffShapeSamples; ++k)
            lines[i][k] = Sample(kept[k] + int64_t(std::trunc(i * v)));
}

// False when two neighbouring lines come too close or part too far somewhere: then the caller lays
// the lines evenly. Uneven but believable gaps only mark the stave doubtful.
bool GapsBelievable(int16_t (*lines)[StaffShapeSamples], int32_t count, double v, bool* doubtful)
{
    for (int32_t j = 1; j < count; ++j) {
        int64_t S = 0;
        for (int32_t k = 0; k < StaffShapeSamples; ++k)
            S += lines[j][k] - lines[j - 1][k];
        const int64_t m = S / StaffShapeSamples;
        for (int32_t k = 0; k < StaffShapeSamples; ++k) {
            const int64_t g = lines[j][k] - lines[j - 1][k];
            if (g < S / 2048 || g > 3 * m / 2 || g < v / 3 || g > 2 * v)
                return false;
            if (g < 2 * m / 3 || g > 4 * m / 3)
                *doubtful = true;
        }
    }
    return true;
}

// The page store is the main thread's, as the output page is: another page's data (the reading
// page's, a stave search's own) answers before it is looked at.
bool HandwrittenOutputPage(const PageData* page)
{
    if (page != &OutputPageData)
        return false;
    const int32_t current = PageStore.CurrentPageIndex;
    return current >= 0 && current < PageStore.PageCount &&
           (PageStore.records[current].flags & kPageReadAsHandwriting);
}

// Tracing and gap check after the estimate is in the block.
void TraceAndCheck(const TStaveRecord& r, int32_t n, PageData* page, double v, const Line& kept)
{
    const int32_t L = r.lineCount;
    const BitImageView image = TracedImageOf(*page);
    if (!image.empty()) {
        const int32_t weakLimit = HandwrittenOutputPage(page) ? 641 : 129;
        bool doubtful = false;
        for (int32_t j = 0; j < L; ++j)
            if (TraceLine(r, image, v, page->resolution, page->lineShapes[n][j]) >= weakLimit)
                doubtful = true;
        if (L >= 2 && !GapsBelievable(page->lineShapes[n], L, v, &doubtful)) {
            EvenCopies(page->lineShapes[n], kept, L, v);
            doubtful = true;
        }
        page->shapesEdited[n] = doubtful ? 1 : 0;
    }
    page->shapesValid[n] = 1;
}

void BuildFromCubic(const TStaveRecord& r, int32_t n, PageData* page)
{
    Line kept;
    CubicLineZero(r, kept);
    const double v = GapOf(r);
    std::copy_n(kept, StaffShapeSamples, page->lineShapes[n][0]);
    if (v < 1.0)
        return;
    EvenCopies(page->lineShapes[n], kept, r.lineCount, v);
    page->shapesEdited[n] = 0;
    TraceAndCheck(r, n, page, v, kept);
}

}  // namespace

BitImageView TracedImageOf(const PageData& page)
{
    if (&page == &ReadingPageData)
        return Interpretation().readImage;
    const PagePixels p = PixelsOf(static_cast<SpriteArea*>(page.imageBlocks[0]));
    if (!p.data || p.bits != 1)
        return {};
    return BitImageView{p.data, p.rowBytes, p.width, p.height};
}

void TraceStaffLineShapes(const TStaveRecord& r, int32_t n, PageData* page)
{
    if (Interpretation().TrackLayoutActive || !page || !Buildable(r, n))
        return;
    Line kept;
    std::copy_n(page->lineShapes[n][0], StaffShapeSamples, kept);
    const double v = GapOf(r);
    if (v < 1.0)
        return;
    TraceAndCheck(r, n, page, v, kept);
}

void BuildStaffLineShapesFromEngine(const TStaveRecord& r, int32_t n, PageData* page)
{
    if (!page || !Buildable(r, n))
        return;
    // A stave the engine does not hold (a table changed since it was found) takes the cubic.
    if (n >= quenz::GetStaveCount() || quenz::GetStaveLineCount(n) < r.lineCount) {
        BuildFromCubic(r, n, page);
        return;
    }
    const double step = double(r.right - r.left) * (1.0 / StaffShapeSamples);
    for (int32_t j = 0; j < r.lineCount; ++j)
        for (int32_t k = 0; k < StaffShapeSamples; ++k) {
            const int32_t x = r.left + int32_t(float(k) * step + 0.5);
            page->lineShapes[n][j][k] = Sample(int64_t(quenz::GetStaveLineY(n, j, x)) - r.top);
        }
    page->shapesEdited[n] = 0;
    TraceStaffLineShapes(r, n, page);
}

void BuildStaffLineShapes(const TStaveRecord& r, int32_t n, PageData* page, bool force)
{
    if (Interpretation().TrackLayoutActive || !page || !Buildable(r, n))
        return;
    if (page == &ReadingPageData && !force)
        BuildStaffLineShapesFromEngine(r, n, page);
    else
        BuildFromCubic(r, n, page);
}
