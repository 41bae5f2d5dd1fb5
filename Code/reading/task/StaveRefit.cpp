/*
 * Adjusts a roughly placed stave to the ink of the current 1-bit page image: its ends, curved top
 * line, bottom, line count and thickness. Positions are scored by the percentage of samples that
 * meet ink. RefitStave works on a copy of the stave inside Fit, runs the fitting pass once or
 * twice, measures the thickness, picks the line count if asked, and rebuilds the page data's line
 * shapes from the result. InstallStaveRefit connects this to the stored staves of OutputPageData.
 */
#include "reading/task/StaveRefit.h"

#include "reading/task/PagePixels.h"
#include "reading/task/StaveRecord.h"

#include "pages/PageStore.h"
#include "pages/ScannedWindow.h"
#include "pages/SmallHelpers.h"
#include "score/PageData.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace StaveRefit {

// Walks a cubic Bezier curve from (x0, y0) to (x3, y3) until it reaches column x and returns the
// row there relative to y0, plus 1. ShapesFromCurve and Thickness take that 1 off again; the two
// percentage functions keep it.
int16_t CurveRowOffset(int32_t x0, int32_t x3, int32_t xm, int32_t y0, int32_t ym, int32_t y3, int32_t x)
{
    const int32_t x1 = std::max(x0 + 1, (x0 + xm) / 2);
    const int32_t x2 = std::min(x3 - 1, (xm + x3) / 2);
    // Halfway along its parameter the curve's row is (y0 + 6 yc + y3) / 8, so pushing yc beyond ym
    // by a third of the bulge brings the curve close to ym. With y0 = y3 = 100 and ym = 107, yc is
    // 109 and the middle row 106.75.
    const double yc = ym + std::trunc((ym - (y0 + y3) / 2.0) * 0.333333);
    const int32_t a = ym != y0 ? std::abs((xm - x0) / (ym - y0)) : (x3 - x0) / 2;
    const int32_t b = y3 != ym ? std::abs((x3 - xm) / (y3 - ym)) : (x3 - x0) / 2;
    // a and b are columns per row of slope in each half, so a steeper curve gets more steps. With
    // a width of 1000 and the middle point 500 columns along and 5 rows off, both are 100, divisor
    // is 25 and n is 40.
    const int32_t divisor = std::max(16, std::min(a, b)) / 4;
    const int32_t n = divisor > 0 ? (x3 - x0) / divisor : 0;
    if (n <= 0)
        return int16_t(1 - y0);
    double row = y0;
    for (int32_t k = 1; double(k) / n <= 1.01; ++k) {
        const double t = double(k) / n, u = 1 - t;
        const double cx = u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3;
        row = u * u * u * y0 + 3 * u * u * t * yc + 3 * u * t * t * yc + t * t * t * y3;
        // The first step at or past x supplies the row, without interpolation; a column beyond x3
        // gets the last step's row.
        if (int16_t(cx) >= x)
            break;
    }
    return int16_t(int32_t(row) - y0 + 1);
}

namespace {

int32_t Percent(int32_t hits, int32_t samples, int32_t* remainder)
{
    // 5 hits in 7 samples give 71 percent with remainder 3. No samples at all give 0 for both, so
    // a position wholly off the page scores nothing.
    if (remainder)
        *remainder = samples ? hits * 100 % samples : 0;
    return samples ? hits * 100 / samples : 0;
}

}  // namespace

// baseRow places the left end of the curve, while y0, ym and y3 only give its shape, so the top
// line's curve can also be tried on the bottom line.
int32_t CurveInkPercent(const uint8_t* image, int64_t rowBytes, int32_t baseRow, int32_t x0, int32_t x3, int32_t y0,
                        int32_t xm, int32_t ym, int32_t y3, const PageData& data, int32_t* remainder)
{
    int32_t samples = 0, hits = 0;
    const int32_t height = data.imageHeight;
    // One byte in every 64 columns is tested, so a stave 2000 columns wide gives 32 samples.
    // Positions off the page are left out of the percentage instead of counting as misses.
    for (int32_t x = x0; x < x3; x += 64) {
        const int32_t row = baseRow + CurveRowOffset(x0, x3, xm, y0, ym, y3, x);
        if (row < 0 || row > height - 2 || x < 0 || x / 8 >= rowBytes)
            continue;
        ++samples;
        // At least four of the byte's eight pixels must be ink, which forgives small breaks in a
        // line but does not take a thin upright stroke for one.
        hits += std::popcount(image[rowBytes * row + x / 8]) > 3;
    }
    return Percent(hits, samples, remainder);
}

// Measures ink down column x between the outer lines, both shifted by the curve's offset there. A
// full bar line scores near 100, a column crossing only the stave lines scores low, and one off
// the page scores 0.
int32_t ColumnInkPercent(const uint8_t* image, int64_t rowBytes, int32_t x, int32_t x0, int32_t x3, int32_t yTop,
                         int32_t yBottom, int32_t xm, int32_t ym, int32_t y3, const PageData& data, int32_t* remainder)
{
    if (int16_t(x) < 0 || x >= data.imageWidth - 1 || x / 8 >= rowBytes)
        return Percent(0, 0, remainder);
    const int32_t d = CurveRowOffset(x0, x3, xm, yTop, ym, y3, x);
    int32_t samples = 0, hits = 0;
    for (int32_t y = yTop + d; y < yBottom + d; y += 2) {
        if (y < 0 || y > data.imageHeight - 2)
            continue;
        ++samples;
        hits += (image[rowBytes * y + x / 8] >> (x & 7)) & 1;
    }
    return Percent(hits, samples, remainder);
}

namespace {

// The stave's shapes from its curve: the lines evenly from top to bottom, each following the top
// line.
void ShapesFromCurve(const TStaveRecord& r, int32_t index, PageData& data)
{
    if (index < 0 || index >= PageStaffEntries)
        return;
    const int32_t lines = std::clamp<int32_t>(r.lineCount, 1, StaffShapeLines);
    const int32_t width = std::max(1, r.right - r.left);
    for (int32_t k = 0; k < StaffShapeSamples; ++k) {
        const int32_t x = r.left + int32_t(int64_t(k) * width / StaffShapeSamples);
        // Takes off the 1 that CurveRowOffset adds, so the offsets count from r.top itself.
        const int32_t curve = r.right > r.left ? CurveRowOffset(r.left, r.right, r.midX, r.top, r.midY, r.rightY, x) - 1 : 0;
        // Unused line slots are written with 0, so nothing remains of an earlier stave with more
        // lines in this entry.
        for (int32_t l = 0; l < StaffShapeLines; ++l) {
            const int32_t even = lines > 1 ? (r.bottom - r.top) * l / (lines - 1) : 0;
            data.lineShapes[index][l][k] = int16_t(l < lines ? curve + even : 0);
        }
    }
    data.shapesValid[index] = 1;
}

}  // namespace

int32_t RecordLineOffsetAt(const TStaveRecord& r, int32_t index, int32_t line, int32_t x, PageData& data)
{
    if (!ReadingActive && PageStore.CurrentPageIndex < 0)
        return r.lineCount > 0 ? int32_t(double(r.bottom - r.top) / r.lineCount * line) : 0;
    if (index < 0 || index >= PageStaffEntries || line < 0 || line >= StaffShapeLines)
        return 0;
    // Shapes are built on first use and then reused: a later change to the record has no effect
    // here until they are rebuilt or shapesValid is cleared.
    if (!data.shapesValid[index])
        ShapesFromCurve(r, index, data);
    const int32_t span = r.right - r.left;
    const int64_t k = span > 0 ? int64_t(x - r.left) * StaffShapeSamples / span : 0;
    return data.lineShapes[index][line][std::clamp<int64_t>(k, 0, StaffShapeSamples - 1)];
}

namespace {

// One refit: the stave, the page and the measures on them.
struct Fit {
    TStaveRecord r;
    int32_t index;
    PageData& data;
    const uint8_t* image;
    int64_t rowBytes;
    // R is the resolution, s the search step and E a margin in rows; at 300 dpi s is 1 and E is 6.
    int32_t width, height, R, s, E;

    int32_t Curve(int32_t base, int32_t xm, int32_t ym) const
    {
        return CurveInkPercent(image, rowBytes, base, r.left, r.right, r.top, xm, ym, r.rightY, data);
    }
    // The top curve with its middle point, moved so that its left end is at row base.
    int32_t Ink(int32_t base) const { return Curve(base, r.midX, r.midY); }
    int32_t Ink(int32_t base, int32_t xm, int32_t ym) const { return Curve(base, xm, ym); }
    int32_t Column(int32_t x) const
    {
        return ColumnInkPercent(image, rowBytes, x, r.left, r.right, r.top, r.bottom, r.midX, r.midY, r.rightY, data);
    }
    // Shifts the top curve without bending it. r.bottom stays behind, so the callers set it
    // themselves.
    void Move(int32_t d)
    {
        r.top = int16_t(r.top + d);
        r.midY = int16_t(r.midY + d);
        r.rightY = int16_t(r.rightY + d);
    }

    // Checks whether a stave taken for four lines has a fifth, below for m = 0 or above for m = 1.
    // With top 100 and bottom 160 the gap is 20 and H is 80, so the rows 100 and 180, then 80 and
    // 160, are tested. Only m is applied; the shifts d and e just forgive a slight misplacement.
    void FiveLineTest()
    {
        const double g = (r.bottom - r.top) / 3.0;
        const int32_t H = (r.bottom - r.top) + int32_t(g);
        int32_t best = -1, bestM = -1;
        const int32_t reach = R / 100;
        for (int32_t m = 0; m <= 1 && best < 122; ++m) {
            const int32_t candidate = r.top - int32_t(m * g);
            if (candidate < E || candidate + H > height - E)
                continue;
            for (int32_t d = -reach; d <= reach; d += s)
                for (int32_t e = -reach; e <= reach; e += s) {
                    const int32_t a = Ink(candidate + d), b = Ink(candidate + H + e);
                    if (a >= 41 && b >= 41 && a + b > best) {
                        best = a + b;
                        bestM = m;
                    }
                    // Both outer lines are clearly there: pushing all three counters past their
                    // limits ends the whole search.
                    if (a >= 61 && b >= 61) {
                        d = e = reach + 1;
                        m = 2;
                    }
                }
        }
        if (bestM < 0)
            return;
        Move(-int32_t(g * bestM));
        r.bottom = int16_t(r.top + H);
        r.lineCount = 5;
    }

    // A vertical move of the whole top curve within 2s: taken at 61 or more beating the best, ends
    // the search at 71.
    void MoveTopCurve()
    {
        int32_t best = Ink(r.top), shift = 0;
        for (int32_t d = -2 * s; d <= 2 * s; ++d) {
            const int32_t ink = Ink(r.top + d);
            if (ink > best && ink >= 61) {
                best = ink;
                shift = d;
                if (ink >= 71)
                    break;
            }
        }
        // Move leaves the bottom where it was, so the height is taken before it and put back
        // after.
        const int32_t bottomOffset = r.bottom - r.top;
        Move(shift);
        r.bottom = int16_t(r.top + bottomOffset);
    }
    void KeepLimits()
    {
        r.top = int16_t(std::min<int32_t>(r.top, height - 2));
        // Holds the stave to at most one inch in height and pulls a bottom lying above the top
        // down to it.
        r.bottom = int16_t(std::clamp<int32_t>(r.bottom, r.top, r.top + R));
    }
    // The middle control point: both curves at least least, their sum beating the best.
    void SearchMiddle(int32_t firstX, int32_t step, int32_t lastX, int32_t rows, int32_t least, int32_t best)
    {
        // A stave under five columns wide makes the caller's w / 5 zero, and the loop over xm
        // would never end.
        if (step <= 0)
            return;
        int32_t bx = r.midX, by = r.midY;
        for (int32_t xm = firstX; xm <= lastX; xm += step)
            for (int32_t ym = r.top - rows; ym <= r.top + rows; ++ym) {
                const int32_t a = Ink(r.top, xm, ym), b = Ink(r.bottom, xm, ym);
                // best comes in as the percentage of one curve while a + b sums two, so the first
                // point that meets least replaces the old middle and later ones must beat it.
                if (a >= least && b >= least && a + b > best) {
                    best = a + b;
                    bx = xm;
                    by = ym;
                }
            }
        r.midX = int16_t(bx);
        r.midY = int16_t(by);
    }
    // Tries rows from below upward with the same limits as MoveTopCurve, keeping the height
    // between 0 and R. A bottom that already scores 80 stays.
    void FitBottom()
    {
        const int32_t start = Ink(r.bottom);
        if (start >= 80)
            return;
        int32_t best = start, chosen = r.bottom;
        for (int32_t d = 2 * s; d >= -2 * s; --d) {
            const int32_t b = r.bottom + d;
            if (b - r.top < 0 || b - r.top > R)
                continue;
            const int32_t ink = Ink(b);
            if (ink > best && ink >= 61) {
                best = ink;
                chosen = b;
                if (ink >= 71)
                    break;
            }
        }
        r.bottom = int16_t(chosen);
    }
    // Scans from R / 4 inside the present end to R / 4 outside it; each solid column inside or
    // nearly empty one outside replaces the candidate, so the leftmost wins.
    void LeftEnd()
    {
        int32_t candidate = -1, value = 0;
        for (int32_t x = r.left + R / 4; x >= r.left - R / 4; --x) {
            const int32_t c = Column(x);
            // A column without ink outside the present end stops the scan with r.left unchanged,
            // whatever was met inside.
            if (x < r.left && c == 0)
                return;
            if ((x >= r.left && c >= 81) || (x < r.left && c <= 4)) {
                candidate = x;
                value = c;
            }
            // Within a 25th of an inch of the page edge the scan stops, and the stave is made to
            // start at this column if a candidate was seen.
            if (x <= R / 25) {
                if (candidate >= 0 && value > 0)
                    r.left = int16_t(x);
                return;
            }
        }
        if (candidate >= 0 && value > 0)
            r.left = int16_t(candidate);
    }
    // Looks from right to left for a solid column, such as a closing bar line, with little ink
    // beyond it. Equal scores keep the one farther right, and 91 ends the search.
    void RightEnd()
    {
        const int32_t near = R / 65;
        int32_t candidate = -1, best = 0;
        for (int32_t j = r.right + R / 4; j >= r.right - R / 4; --j) {
            if (j > width - (near + 2))
                continue;
            // Ink at both places means the stave goes on to the right. One of them may be dark, so
            // an inner column of a thick bar line still qualifies.
            if (Column(j + near) >= 8 && Column(j + 1) >= 8)
                continue;
            const int32_t c = Column(j);
            if (c >= 81 && c > best) {
                best = c;
                candidate = j;
                if (c >= 91)
                    break;
            }
        }
        if (candidate >= 0)
            r.right = int16_t(candidate);
    }
    // Answers whether the curve or the bottom changed, which earns a second pass; a shift of the
    // ends alone does not.
    bool FittingPass()
    {
        const TStaveRecord before = r;
        const int32_t w = r.right - r.left;
        const int32_t P = Ink(r.top);
        // A stave of 8 inches or more only has its middle point searched; a narrower one is moved,
        // bent, moved again and has its bottom fitted.
        if (w >= 8 * R) {
            if (P < 50)
                SearchMiddle(r.left + w / 3, w / 6, r.right - w / 3, 2 * s, 41, P);
        } else {
            if (P < 80)
                MoveTopCurve();
            KeepLimits();
            // For a stave 1000 columns wide the middle point is tried 200, 400, 600 and 800
            // columns from the left end.
            if (Ink(r.top) < 80)
                SearchMiddle(r.left + w / 5, w / 5, r.right - w / 5, 4 * s, 61, Ink(r.top));
            // A new middle point can change the height at which the curve fits best, so the move
            // is tried again.
            if (Ink(r.top) < 80)
                MoveTopCurve();
            KeepLimits();
            FitBottom();
        }
        LeftEnd();
        RightEnd();
        return r.top != before.top || r.midX != before.midX || r.midY != before.midY || r.rightY != before.rightY ||
               r.bottom != before.bottom;
    }

    // Ink pixels of column x within the rows [from, to).
    int32_t ColumnCount(int32_t x, int32_t from, int32_t to) const
    {
        int32_t n = 0;
        for (int32_t y = std::max(0, from); y < std::min(height, to); ++y)
            n += x >= 0 && x < width && ((image[rowBytes * y + x / 8] >> (x & 7)) & 1);
        return n;
    }
    // Rounds the average to the nearest whole number, halves upward, and gives at least 1. A sum
    // of 17 over 5 columns gives 6 and so 3; a sum of 18 gives 7, made 8, and so 4. n must not be
    // 0.
    static int32_t HalfOfEven(int64_t sum, int64_t n)
    {
        int64_t h = 2 * sum / n;
        h += h & 1;
        return int32_t(std::max<int64_t>(1, h / 2));
    }
    // The thickness along the top curve; the limit J it settled on.
    int32_t Thickness()
    {
        std::vector<int32_t> counts;
        for (int32_t x = r.left; x < r.right; x += 8) {
            const int32_t row = r.top + CurveRowOffset(r.left, r.right, r.midX, r.top, r.midY, r.rightY, x) - 1;
            counts.push_back(ColumnCount(x, row - E, row + E));
        }
        // Raises J until at least a third of the columns hold more than J / 2 and at most J
        // pixels; at 300 dpi it runs from 3 to 10, accepting counts of 2 and 3 first. Columns
        // where a note or stem thickens the line stay out of the average.
        for (int32_t J = std::max(2, R / 100); J <= R / 30; ++J) {
            int64_t sum = 0, n = 0;
            for (int32_t c : counts)
                if (c > J / 2 && c <= J) {
                    sum += c;
                    ++n;
                }
            if (n > 0 && 3 * n >= int64_t(counts.size())) {
                r.thickness = int16_t(HalfOfEven(sum, n));
                return J;
            }
        }
        // No limit fitted. At 300 dpi 9 is made 10 and halved to 5, and the columns with 1 to 5
        // pixels are averaged.
        int32_t J = 3 * R / 100;
        J = std::clamp((J + (J & 1)) / 2, 2, 31);
        int64_t sum = 0, n = 0;
        for (int32_t c : counts)
            if (c >= 1 && c <= J) {
                sum += c;
                ++n;
            }
        r.thickness = int16_t(n ? HalfOfEven(sum, n) : 1);
        return J;
    }
    // Allows s rows either way, because an evenly computed place can miss the printed line
    // slightly.
    int32_t BestNear(int32_t place) const
    {
        int32_t best = 0;
        for (int32_t d = -s; d <= s; ++d)
            best = std::max(best, Ink(place + d));
        return best;
    }
    // Picks the count whose evenly spaced lines meet the most ink. A very low stave, under 10 rows
    // at 300 dpi, has one line, and without any ink the count becomes 5.
    void DetectLineCount()
    {
        const int32_t h = r.bottom - r.top;
        if (h < std::max(10, R / 40)) {
            r.lineCount = 1;
            return;
        }
        int32_t bestCount = 5;
        double bestScore = 0;
        const auto place = [&](int32_t n, int32_t k) { return r.top + h * k / (n - 1); };
        for (int32_t n : {2, 3}) {
            if (n == 2 && h > R / 4)
                continue;
            int32_t weakest = 100;
            for (int32_t k = 0; k < n; ++k)
                weakest = std::min(weakest, BestNear(place(n, k)));
            // Rows that fit two or three lines also hold ink on some staves with more, so these
            // counts are marked down. On a five-line stave with every line at 90, three lines
            // score 76.5 and five score 90.
            const double score = weakest * (n == 2 ? 0.70 : 0.85);
            if (score > bestScore) {
                bestScore = score;
                bestCount = n;
            }
        }
        // Only the inner lines are averaged, because the outer two are the same rows for each
        // count. With h = 80 four lines would have them at 26 and 53, five at 20, 40 and 60.
        for (int32_t n : {4, 5, 6}) {
            int32_t sum = 0;
            for (int32_t k = 1; k < n - 1; ++k)
                sum += BestNear(place(n, k));
            const double score = double(sum) / (n - 2);
            if (score > bestScore) {
                bestScore = score;
                bestCount = n;
            }
        }
        r.lineCount = int16_t(std::min(bestCount, 6));
    }
    int32_t Offset(int32_t line, int32_t x) { return RecordLineOffsetAt(r, index, line, x, data); }
    void TraceShapes()
    {
        ShapesFromCurve(r, index, data);
        const int32_t last = std::max(0, r.lineCount - 1);
        // The four rows are worked out before any is stored, because each adds an offset that
        // belongs to the old r.top. The outer ones are read half an inch inside the ends.
        const int32_t bottom = r.top + Offset(last, r.left + R / 2);
        const int32_t midY = r.top + Offset(0, r.midX);
        const int32_t rightY = r.top + Offset(0, r.right - R / 2);
        const int32_t top = r.top + Offset(0, r.left + R / 2);
        r.bottom = int16_t(bottom);
        r.midY = int16_t(midY);
        r.rightY = int16_t(rightY);
        r.top = int16_t(top);
        // Built again from the new rows, so that r.top and the offsets FinalThickness reads belong
        // together.
        ShapesFromCurve(r, index, data);
    }
    // Finds the commonest pixel count in each third of the stave and keeps the largest of the
    // three, so a faint third does not thin the result.
    void FinalThickness(int32_t J)
    {
        const int32_t gap = r.lineCount > 1 ? (r.bottom - r.top) / (r.lineCount - 1) : 0;
        // Larger counts come from notes and stems crossing a line. With a gap of 20 and J at 5 the
        // limit is 4; the cap of 31 keeps n inside bins.
        const int32_t limit = std::min(31, r.lineCount > 1 ? std::min(gap / 5, J) : J);
        const int32_t reach = int32_t(1.5 * r.thickness);
        const int32_t w = r.right - r.left;
        int32_t thickest = 0;
        for (int32_t third = 0; third < 3; ++third) {
            int32_t bins[32] = {};
            for (int32_t line = 0; line < r.lineCount; ++line)
                for (int32_t x = r.left + w * third / 3; x < r.left + w * (third + 1) / 3; x += 8) {
                    const int32_t row = r.top + Offset(line, x);
                    const int32_t n = ColumnCount(x, row - reach, row + reach + 1);
                    if (n >= 1 && n <= limit)
                        ++bins[n];
                }
            int32_t mode = 0;
            for (int32_t k = 1; k < 32; ++k)
                if (bins[k] > bins[mode])
                    mode = k;
            thickest = std::max(thickest, bins[mode] ? mode : 0);
        }
        r.thickness = int16_t(std::max(1, thickest));
    }
};

}  // namespace

void RefitStave(int16_t* left, int16_t* right, int16_t* top, int16_t* bottom, int16_t* midX, int16_t* midY,
                int16_t* rightY, int16_t* lineCount, int16_t* thickness, int16_t* skew, int16_t* kind, int32_t index,
                bool detect, PageData* data)
{
    if (!left || !right || !top || !bottom || !midX || !midY || !rightY || !lineCount || !thickness || !skew || !kind ||
        !data)
        return;
    // A stave narrower than two pixels has no curve to fit.
    if (*right - *left < 2)
        return;
    const PagePixels page = PixelsOf(CurrentPageImage.load());
    if (!page.data || page.bits != 1)
        return;
    // The ink measures read the page size from data, so it has to be set before any fitting.
    data->imageWidth = page.width;
    data->imageHeight = page.height;
    const int32_t R = std::max(1, data->resolution);
    Fit f{TStaveRecord(), index, *data, page.data, page.rowBytes, page.width, page.height, R, std::max(1, R / 200),
          R / 50};
    // The fitting changes only this copy; the caller's stave values are written at the very end,
    // so the early returns above leave them as they were.
    f.r.left = *left;
    f.r.right = *right;
    f.r.top = *top;
    f.r.bottom = *bottom;
    f.r.midX = *midX;
    f.r.midY = *midY;
    f.r.rightY = *rightY;
    f.r.lineCount = int16_t(std::clamp<int32_t>(*lineCount, 1, 6));
    f.r.thickness = *thickness;

    if (f.r.lineCount == 4)
        f.FiveLineTest();
    if (f.FittingPass())
        f.FittingPass();
    // When the fitted ends meet or cross, the given ones, at least 2 apart, come back; the skew
    // below divides by this width.
    if (f.r.right - f.r.left < 2) {
        f.r.left = *left;
        f.r.right = *right;
    }
    // This first estimate and its limit J set the row window and the count limit of
    // FinalThickness, which has to wait for the line count and the shapes.
    const int32_t J = f.Thickness();
    if (detect)
        f.DetectLineCount();
    f.r.kind = uint16_t(f.r.lineCount == 4 || f.r.lineCount == 6 ? 1 : f.r.lineCount < 4 ? 2 : 0);
    if (index >= 0 && index < PageStaffEntries)
        data->shapesValid[index] = 0;
    f.TraceShapes();
    f.FinalThickness(J);
    // A top line falling 10 rows over 1000 columns gives 40.
    f.r.skew = int16_t(int32_t(f.r.rightY - f.r.top) * 4096 / (f.r.right - f.r.left));

    *left = f.r.left;
    *right = f.r.right;
    *top = f.r.top;
    *bottom = f.r.bottom;
    *midX = f.r.midX;
    *midY = f.r.midY;
    *rightY = f.r.rightY;
    *lineCount = f.r.lineCount;
    *thickness = f.r.thickness;
    *skew = f.r.skew;
    *kind = int16_t(f.r.kind);
}

}  // namespace StaveRefit

void InstallStaveRefit()
{
    // The entry's fields are refitted in place. fit is passed as detect, so the line count is
    // picked anew only when it is set; thickness and skew are measured but not kept.
    ScannedWindowHooks.refitStave = [](int32_t index, bool fit) {
        if (index < 0 || index >= PageStaffEntries)
            return;
        StaffEntry& e = OutputPageData.staves[index];
        int16_t thickness = 0, skew = 0;
        StaveRefit::RefitStave(&e.left, &e.right, &e.top, &e.bottom, &e.controlX, &e.controlY, &e.controlThird,
                               &e.lineCount, &thickness, &skew, &e.kind, index, fit, &OutputPageData);
    };
}
