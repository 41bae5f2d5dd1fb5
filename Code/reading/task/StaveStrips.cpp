/*
 * Takes the lines of one stave out of a one-bit page image so that the symbols on them stand free,
 * and can hand back a copy of the rows around the stave. Printed pages go through LineMap, where
 * successive passes mark pixels for removal, protect crossing strokes and take back doubtful
 * removals before the page itself is cleared; a walk along each line then trims leftovers.
 * Handwritten pages go through LineTrace, which follows broken lines column by column and erases
 * stretches that look like bare line, with the printed method as fallback. Both rely on StaveScene
 * for line rows and measures.
 */
#include "reading/task/StaveStrips.h"

#include "reading/task/ReadingTask.h"

#include "pages/SmallHelpers.h"
#include "platform/MemoryBlocks.h"
#include "score/PageData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

int16_t SmallerShort(int16_t a, int16_t b) { return a < b ? a : b; }
double LargerDouble(double a, double b) { return a >= b ? a : b; }
double SmallerDouble(double a, double b) { return a <= b ? a : b; }

namespace {

// The stave being prepared and the page it lies on.
struct StaveScene {
    // Held by reference, so the record must outlive the scene.
    const TStaveRecord& r;
    int32_t index;
    int32_t T, S, R;  // line thickness, space height, resolution
    int32_t width, height;
    int64_t rowBytes;

    // A row is wordsLess1 + 1 words of 32 pixels: 77 means 2496 pixels and 312 bytes. The width is
    // the smaller of that and the image width, so no column runs past the row. T and R are raised
    // to at least 1 because later limits are built from them.
    StaveScene(const TStaveRecord& record, int32_t i, int32_t wordsLess1)
        : r(record), index(i), T(std::max<int32_t>(1, record.thickness)), S(SpaceHeight(record)),
          R(std::max<int32_t>(1, ReadingPageData.resolution)),
          width(std::min<int64_t>(ReadingPageData.imageWidth, int64_t(wordsLess1 + 1) * 32)),
          height(ReadingPageData.imageHeight), rowBytes(int64_t(wordsLess1 + 1) * 4) {}
    int32_t LineRow(int32_t line, int32_t x) const
    {
        return r.top + StaveLineOffset(r, index, line, x, ReadingPageData);
    }
    // Clamped to the page, as a stave may reach past its edge; Right() is one past the last
    // column.
    int32_t Left() const { return std::clamp<int32_t>(r.left, 0, width); }
    int32_t Right() const { return std::clamp<int32_t>(r.right, 0, width); }
    // With several lines the height is shared among the gaps: 5 lines over 48 rows give 12. A
    // single line has no gap to measure, so its stored spacing is used, or a twelfth of the
    // resolution (25 at 300) when that is below 1.
    static int32_t SpaceHeight(const TStaveRecord& s)
    {
        if (s.lineCount > 1)
            return std::max(1, int32_t(std::lround(double(s.bottom - s.top) / (s.lineCount - 1))));
        if (s.spacing >= 1)
            return int32_t(std::lround(s.spacing));
        return std::max(1, ReadingPageData.resolution / 12);
    }
};

// One bit per pixel with the lowest bit leftmost: column 10 is bit 2 of byte 1. Outside the image
// ink() answers false and clear() does nothing, so callers may probe past the edges. The bytes
// belong to the caller.
struct BitRows {
    uint8_t* bytes;
    int64_t rowBytes;
    int32_t width, rows;
    bool ink(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < width && y < rows && ((bytes[rowBytes * y + x / 8] >> (x & 7)) & 1);
    }
    void clear(int32_t x, int32_t y) const
    {
        if (x >= 0 && y >= 0 && x < width && y < rows)
            bytes[rowBytes * y + x / 8] &= uint8_t(~(1u << (x & 7)));
    }
};

// The byte-per-pixel map of RemoveStaveLines over the stave's reach.
enum : uint8_t { kInk = 0x01, kProtected = 0x02, kRemove = 0x08, kVertical = 0x10, kRestored = 0x20,
                 kThick2 = 0x40, kThick1 = 0x80 };

// A copy of the page's ink with room for marks. The passes add and drop marks but leave kInk as it
// was, so what one pass decides to remove does not change the shapes that the next one measures.
class LineMap {
public:
    LineMap(const BitRows& page, const StaveScene& s)
    {
        // A curved or sloping stave leaves the rows between top and bottom, so the band grows by
        // how far the right end drops and how far the middle or right end climbs, plus R rows each
        // way. With top 500, bottom 560, rightY 510, midY 490 and R 300 it covers rows 190 to 870.
        const int32_t rise = std::max(0, s.r.rightY - s.r.top);
        const int32_t lift = std::max(0, s.r.top - std::min<int32_t>(s.r.rightY, s.r.midY));
        top_ = std::max(0, s.r.top - lift - s.R);
        bottom_ = std::min(page.rows, s.r.bottom + rise + s.R + 1);
        width_ = page.width;
        // The cells stay unallocated here, and empty() tells the caller to stop.
        if (bottom_ <= top_ || width_ <= 0)
            return;
        cells_.assign(size_t(bottom_ - top_) * size_t(width_), 0);
        for (int32_t y = top_; y < bottom_; ++y)
            for (int32_t x = 0; x < width_; ++x)
                if (page.ink(x, y))
                    at(x, y) = kInk;
    }
    bool inside(int32_t x, int32_t y) const { return x >= 0 && x < width_ && y >= top_ && y < bottom_; }
    // Unchecked, unlike get(): callers must first know that the pixel is inside, for which a true
    // ink() is enough.
    uint8_t& at(int32_t x, int32_t y) { return cells_[size_t(y - top_) * size_t(width_) + size_t(x)]; }
    uint8_t get(int32_t x, int32_t y) const
    {
        return inside(x, y) ? cells_[size_t(y - top_) * size_t(width_) + size_t(x)] : 0;
    }
    bool ink(int32_t x, int32_t y) const { return get(x, y) & kInk; }
    int32_t top() const { return top_; }
    int32_t bottom() const { return bottom_; }
    int32_t width() const { return width_; }
    bool empty() const { return cells_.empty(); }

private:
    int32_t top_ = 0, bottom_ = 0, width_ = 0;
    std::vector<uint8_t> cells_;
};

// Both rows are included.
struct CrossSection {
    int32_t top, bottom;
};

// Row r is taken as ink without a test, so callers check it first. The reach bounds the section to
// 2 * reach + 1 rows even inside a solid area.
CrossSection SectionThrough(const LineMap& m, int32_t x, int32_t r, int32_t reach)
{
    CrossSection c{r, r};
    while (c.top - 1 >= r - reach && m.ink(x, c.top - 1))
        --c.top;
    while (c.bottom + 1 <= r + reach && m.ink(x, c.bottom + 1))
        ++c.bottom;
    return c;
}

// minX and maxX span the columns passed while still inside the band; they tell which part of the
// line belongs to the stroke.
struct Ray {
    bool leaves = false;
    int32_t minX = 0, maxX = 0;
};

// Follows ink from (x, y) at the angle (degrees above the horizontal, leaning right or left; down
// follows the mirror below) until it leaves the band about the line row.
Ray FollowRay(const LineMap& m, const StaveScene& s, int32_t x, int32_t y, double degrees, bool right, bool up,
              int32_t lineRow, int32_t band)
{
    Ray ray;
    ray.minX = ray.maxX = x;
    const double a = degrees * 3.14159265358979 / 180;
    const double dx = (right ? 1 : -1) * std::cos(a), dy = (up ? -1 : 1) * std::sin(a);
    // Shallow rays need the length: at 2 degrees with a band of 4 rows, the fifth row is reached
    // after 129 steps. A ray that has not left the band after R steps counts as running along the
    // line.
    for (int32_t t = 1; t <= s.R; ++t) {
        const int32_t px = x + int32_t(std::lround(dx * t)), py = y + int32_t(std::lround(dy * t));
        if (px < s.Left() || px >= s.Right() || !m.inside(px, py))
            return ray;
        const uint8_t c = m.get(px, py);
        // Vertical strokes stop the ray as blank paper does, so a stem standing on the line is not
        // taken for a slanting stroke.
        if (!(c & kInk) || (c & kVertical))
            return ray;
        if (std::abs(py - lineRow) <= band) {
            ray.minX = std::min(ray.minX, px);
            ray.maxX = std::max(ray.maxX, px);
        }
        if (std::abs(py - lineRow) > band) {
            ray.leaves = true;
            return ray;
        }
    }
    return ray;
}

// A stroke leaving the line at an angle through the pixel; the columns its rays span.
bool CrossingStroke(const LineMap& m, const StaveScene& s, int32_t x, int32_t r, const CrossSection& c,
                    int32_t band, int32_t* from, int32_t* to)
{
    // The second ray is null when one ray was enough.
    const auto found = [&](const Ray& a, const Ray* b) {
        *from = std::min(a.minX, b ? b->minX : a.minX);
        *to = std::max(a.maxX, b ? b->maxX : a.maxX);
        return true;
    };
    const bool verticalRight = m.get(x + 1, r) & kVertical, verticalLeft = m.get(x - 1, r) & kVertical;
    // Each angle is a quarter larger than the last, 2, 2.5, 3.125 and so on to about 56.8, which
    // gives fine steps where a stroke is hardest to tell from the line.
    for (double base = 2; base <= 70; base += base / 4) {
        for (int lean = 0; lean < 2; ++lean) {
            const bool right = lean == 0;
            // From the line row: up at the base angle and down the other way at a fan angle.
            const Ray up = FollowRay(m, s, x, r, base, right, true, r, band);
            // A stroke through the line must leave it on both sides, in opposite directions. The
            // two halves may differ by up to 10 degrees, which allows for a bend.
            if (up.leaves)
                for (double fan = std::max(2.0, base - 10); fan <= std::min(70.0, base + 10); fan += base / 4) {
                    const Ray down = FollowRay(m, s, x, r, fan, !right, false, r, band);
                    if (down.leaves)
                        return found(up, &down);
                }
            // From the ends of the cross-section one ray leaving the band suffices.
            const bool fromTop = c.top < r - s.T / 2 || (right ? verticalRight : verticalLeft);
            // Tried where the section stands out above the line by more than half its thickness,
            // or where a vertical stroke adjoins on the side the ray leans to.
            if (fromTop) {
                const Ray ray = FollowRay(m, s, x, c.top, base, right, true, r, band);
                if (ray.leaves)
                    return found(ray, nullptr);
            }
            // Downward rays go the opposite way from the lean, so the neighbour tested is the
            // opposite one too.
            const bool fromBottom = c.bottom > r + s.T / 2 || (right ? verticalLeft : verticalRight);
            if (fromBottom) {
                const Ray ray = FollowRay(m, s, x, c.bottom, base, right, false, r, band);
                if (ray.leaves)
                    return found(ray, nullptr);
            }
        }
    }
    return false;
}

// Marks ink runs at least three quarters of a space high, rounded up: 9 rows for a space of 12. It
// must come before MarkLinePixels, which skips marked pixels and whose rays stop at them.
void MarkVerticalStrokes(LineMap& m, const StaveScene& s)
{
    const int32_t least = std::max(1, (3 * s.S + 3) / 4);
    for (int32_t x = 0; x < m.width(); ++x)
        for (int32_t y = m.top(); y < m.bottom();) {
            if (!m.ink(x, y)) {
                ++y;
                continue;
            }
            int32_t end = y;
            while (end < m.bottom() && m.ink(x, end))
                ++end;
            if (end - y >= least)
                for (int32_t k = y; k < end; ++k)
                    m.at(x, k) |= kVertical;
            y = end;
        }
}

// Decides for each line and column whether the ink there is bare line. Sections that reach beyond
// the band are left alone as part of a symbol, and slanting strokes are protected across all
// columns their rays span.
void MarkLinePixels(LineMap& m, const StaveScene& s)
{
    const int32_t reach = 3 * s.T;
    // Three quarters of the thickness, rounded, at least 2, plus one: 4 rows for a thickness of 4.
    const int32_t band = std::max(2, int32_t(3 * s.T / 4.0 + 0.5)) + 1;
    for (int32_t line = 0; line < s.r.lineCount; ++line)
        for (int32_t x = s.Left(); x < s.Right(); ++x) {
            int32_t r = s.LineRow(line, x);
            if (!m.inside(x, r))
                continue;
            // The computed row can miss a thin line by one, so the row above is tried and then the
            // row below.
            if (!m.ink(x, r))
                r = m.ink(x, r - 1) ? r - 1 : r + 1;
            if (!m.ink(x, r))
                continue;
            if (m.get(x, r) & (kProtected | kVertical))
                continue;
            const CrossSection c = SectionThrough(m, x, r, reach);
            if (c.top < r - band || c.bottom > r + band)
                continue;
            int32_t from = x, to = x;
            if (CrossingStroke(m, s, x, r, c, band, &from, &to)) {
                // Protection reaches columns on both sides of x. For those already passed it
                // withdraws the removal mark; those still to come are skipped by the kProtected
                // test above.
                const int32_t half = s.T / 2;
                for (int32_t cx = from; cx <= to; ++cx)
                    for (int32_t y = std::max(c.top - s.S / 4, r - half); y <= std::min(c.bottom + s.S / 4, r + half); ++y)
                        if (m.inside(cx, y) && m.ink(cx, y))
                            m.at(cx, y) = uint8_t((m.at(cx, y) | kProtected) & ~kRemove);
                continue;
            }
            for (int32_t y = c.top; y <= c.bottom; ++y)
                m.at(x, y) |= kRemove;
        }
}

// Marks ink around places where the line is thicker than it should be, for RestoreShortRuns to
// consult. The first round takes clearly thick sections and the second the slightly thick ones; it
// must follow a complete first round because it reads kThick1. With T 4 the first takes heights
// from 6 and the second takes 5.
void MarkThickPlaces(LineMap& m, const StaveScene& s)
{
    const int32_t firstLimit = std::max(s.T + 2, 3 * s.T / 2);
    for (int round = 1; round <= 2; ++round)
        for (int32_t line = 0; line < s.r.lineCount; ++line)
            for (int32_t x = s.Left(); x < s.Right(); ++x) {
                const int32_t r = s.LineRow(line, x);
                if (!m.inside(x, r) || !m.ink(x, r))
                    continue;
                const CrossSection c = SectionThrough(m, x, r, 3 * s.T);
                const int32_t h = c.bottom - c.top + 1;
                // Sections reaching more than T from the line row are skipped, as are those no
                // thicker than the line.
                if (c.top < r - s.T || c.bottom > r + s.T || h <= s.T)
                    continue;
                if (round == 1 ? h < firstLimit : (h < s.T + 1 || h > firstLimit - 1))
                    continue;
                // The mark spreads further sideways the thicker the place: with T 4 a height of 5
                // gives 1 column each way, 6 gives 3 and 8 gives 6. Slight thickness beside a
                // clearly thick place spreads three times as far.
                int32_t w = h == s.T + 1 ? 1 : 3 * (h - s.T) / 2;
                if (round == 2 && (m.get(x, r) & kThick1))
                    w *= 3;
                const uint8_t mark = round == 1 ? kThick1 : kThick2;
                for (int32_t cx = std::max(s.Left(), x - w); cx <= std::min(s.Right() - 1, x + w); ++cx)
                    for (int32_t y = c.top - s.S / 4; y <= c.bottom + s.S / 4; ++y)
                        if (m.ink(cx, y))
                            m.at(cx, y) |= mark;
            }
}

// Short removals under thick places are taken back: a symbol sits on the line there.
void RestoreShortRuns(LineMap& m, const StaveScene& s)
{
    // Two thirds of a space: 8 columns for a space of 12.
    const int32_t longest = 2 * s.S / 3;
    for (int32_t line = 0; line < s.r.lineCount; ++line) {
        int32_t start = -1;
        bool allThick = true;
        // The extra step at Right() counts as unmarked, so a run that reaches the stave's end is
        // closed as well.
        for (int32_t x = s.Left(); x <= s.Right(); ++x) {
            // The run is judged on the row just below the line row.
            const int32_t y = x < s.Right() ? s.LineRow(line, x) + 1 : 0;
            const bool marked = x < s.Right() && (m.get(x, y) & kRemove);
            if (marked) {
                if (start < 0) {
                    start = x;
                    allThick = true;
                }
                allThick = allThick && (m.get(x, y) & (kThick1 | kThick2));
                continue;
            }
            if (start >= 0 && x - start <= longest && allThick)
                for (int32_t cx = start; cx < x; ++cx) {
                    // The rows taken back follow the line's own curve, a third of a space to each
                    // side.
                    const int32_t r = s.LineRow(line, cx);
                    for (int32_t cy = r - s.S / 3; cy <= r + s.S / 3; ++cy)
                        if (m.ink(cx, cy))
                            m.at(cx, cy) = uint8_t((m.at(cx, cy) | kRestored) & ~kRemove);
                }
            start = -1;
        }
    }
}

bool AnyInk(const BitRows& b, int32_t x, int32_t from, int32_t to)  // rows from..to-1
{
    for (int32_t y = from; y < to; ++y)
        if (b.ink(x, y))
            return true;
    return false;
}

// Walks a line in one direction clearing a wedge where a line runs into a symbol on one side.
void CleanUpLine(const BitRows& b, const StaveScene& s, int32_t line, int32_t first, int32_t n, bool forward)
{
    const int32_t T = s.T, A = T / 3, M = std::max(2, A);
    bool inRun = false, after = false, cleanAbove = false, cleanBelow = false;
    int32_t runStart = 0;
    const int32_t step = forward ? 1 : -1;
    const int32_t from = forward ? s.Left() : s.Right() - 1, to = forward ? s.Right() : s.Left() - 1;
    for (int32_t x = from; x != to; x += step) {
        // Line rows are page rows; subtracting first turns them into rows of the image being
        // cleaned.
        const int32_t w = s.LineRow(line, x) - first;
        // Columns whose line lies within 5T of the image's top or bottom are passed over, and the
        // state of a run carries across them.
        if (!(5 * T < w && w < n - 5 * T))
            continue;
        const bool present = AnyInk(b, x, w - A, w + A + 1);
        const bool oneClean = inRun && (cleanAbove != cleanBelow);
        bool above = false, below = false;
        // The sides are examined only when there is ink exactly T away or the run has one clean
        // side; otherwise both count as clean.
        if (present && (b.ink(x, w - T) || b.ink(x, w + T) || oneClean)) {
            above = AnyInk(b, x, w - T, w - 3 * T / 4);
            below = AnyInk(b, x, w + 3 * T / 4, w + T + 1);
        }
        // After a run that ended while the line still had ink, nothing new starts until a column
        // without ink is met.
        if (after) {
            after = present;
            continue;
        }
        // The first column with ink fixes which sides are clean, and the run is later measured
        // against that.
        if (!inRun) {
            if (present) {
                inRun = true;
                runStart = x;
                cleanAbove = !above;
                cleanBelow = !below;
            }
            continue;
        }
        // A run also ends when ink appears on a clean side, or when the one side that had ink
        // becomes blank. With ink on both sides from the start, only a gap in the line ends it.
        bool ends = !present;
        if (cleanAbove || cleanBelow) {
            ends = ends || (cleanAbove && above) || (cleanBelow && below);
            ends = ends || (!(cleanAbove && cleanBelow) && !above && !below);
        }
        if (!ends)
            continue;
        // Columns strictly between the run's start and x. Runs shorter than M are left as they
        // are.
        const int32_t D = std::abs(x - runStart) - 1;
        if (present && cleanAbove != cleanBelow && D >= M)
            for (int32_t k = 1; k <= D + 1; ++k) {
                const int32_t cx = x - step * k;
                // The wedge is cut from the clean side, deepest at the run's start and tapering
                // towards x. With T 8 and D 11 the start column loses rows w - 8 to w + 4 when the
                // clean side is above, and the column next to x loses two rows.
                const int32_t depth = (3 * T / 2) * k / (D + 1);
                for (int32_t d = 0; d <= depth; ++d)
                    b.clear(cx, cleanAbove ? w - T + d : w + T - d);
            }
        inRun = false;
        after = present && (cleanAbove || cleanBelow);
    }
}

// The strip's rows: one stave height above the higher end of the top line to one below the
// bottom line, kept within the page.
int32_t CopyStrip(const uint32_t* page, const StaveScene& s, uint32_t** strip, int32_t* first, int32_t* rows)
{
    const TStaveRecord& r = s.r;
    *first = std::max(0, std::min(r.top, r.rightY) - (r.bottom - r.top));
    // With top 500, bottom 560 and rightY 510, the strip starts at row 440 and wants 190 rows,
    // ending before row 630.
    const int32_t wanted = 2 * r.bottom - r.top + std::max(0, r.rightY - r.top) - *first;
    *rows = std::clamp(wanted, 0, std::max(0, s.height - *first));
    void* block = nullptr;
    // At least one byte is requested, so a strip without rows still gets a block. On failure the
    // caller's strip pointer is left unset.
    if (!AllocOrReport(block, int32_t(std::max<int64_t>(1, s.rowBytes * *rows)), "ER_mempi", 0))
        return kStaveStripFailed;
    // On success the caller receives the block and has to release it.
    std::memcpy(block, reinterpret_cast<const uint8_t*>(page) + s.rowBytes * *first, size_t(s.rowBytes * *rows));
    *strip = static_cast<uint32_t*>(block);
    return 0;
}

// A stave whose right end is not beyond its left counts as not given.
bool StaveGiven(const TStaveRecord* staves, int32_t count, int32_t index)
{
    return staves && index >= 0 && index < count && staves[index].right > staves[index].left;
}

}  // namespace

// Works on the whole page in place, so it returns first row 0 and reports the page height as rows,
// even when there is nothing to remove.
int32_t RemoveStaveLines(uint32_t* work, int32_t wordsLess1, const TStaveRecord* staves, int32_t count,
                         int32_t index, int32_t* rows)
{
    if (rows)
        *rows = ReadingPageData.imageHeight;
    if (!work || !StaveGiven(staves, count, index) || wordsLess1 < 0)
        return 0;
    const StaveScene s(staves[index], index, wordsLess1);
    const BitRows page{reinterpret_cast<uint8_t*>(work), s.rowBytes, s.width, s.height};
    LineMap m(page, s);
    if (m.empty())
        return 0;
    // The order matters: line marking reads the vertical marks, and the restoring pass needs both
    // the removal and the thickness marks.
    MarkVerticalStrokes(m, s);
    MarkLinePixels(m, s);
    MarkThickPlaces(m, s);
    RestoreShortRuns(m, s);
    // The page is changed only now, once all marks are settled.
    for (int32_t y = m.top(); y < m.bottom(); ++y)
        for (int32_t x = 0; x < m.width(); ++x)
            if (m.get(x, y) & kRemove)
                page.clear(x, y);
    return 0;
}

namespace {

int32_t TraceAndEraseLines(const uint32_t* page, uint32_t* work, int32_t wordsLess1, uint32_t** strip,
                           const TStaveRecord* staves, int32_t count, int32_t index, int32_t* rows,
                           int64_t* erasedColumns);

// The clean-up walk along each line of the stave, both ways, in the rows given.
void CleanUpLines(uint32_t* rowsImage, const StaveScene& s, int32_t first, int32_t n)
{
    const BitRows b{reinterpret_cast<uint8_t*>(rowsImage), s.rowBytes, s.width, n};
    for (int32_t line = 0; line < s.r.lineCount; ++line) {
        // The second walk sees what the first one cleared; going both ways lets a wedge taper from
        // either end of a run.
        CleanUpLine(b, s, line, first, n, true);
        CleanUpLine(b, s, line, first, n, false);
    }
}

}  // namespace

// Returns the page row at which the result begins: the strip's first row, or 0 when no strip is
// asked for. A failed strip gives kStaveStripFailed.
int32_t FitStaveAndCopyStrip(const uint32_t* page, uint32_t* work, int32_t wordsLess1, uint32_t** strip,
                             const TStaveRecord* staves, int32_t count, int32_t index, int32_t* rows)
{
    if (ReadingRun.HandwrittenPage) {
        int64_t erased = 0;
        const int32_t first = TraceAndEraseLines(page, work, wordsLess1, strip, staves, count, index, rows, &erased);
        if (first == kStaveStripFailed || !work || !StaveGiven(staves, count, index) || wordsLess1 < 0)
            return first;
        // The trace starts only where a line breaks off, so the unbroken lines of printed staff
        // paper (or of a printed page read as handwriting) stay whole and every symbol on them
        // stays one region with the staff. When the trace took less than half of the lines, they
        // are removed as on any page read in handwriting mode.
        const StaveScene s(staves[index], index, wordsLess1);
        // The number of line columns the stave has in all: 5 lines over 2000 columns make 10000,
        // so fewer than 5000 erased columns bring in the fallback.
        const int64_t length = int64_t(s.r.lineCount) * std::max(0, s.Right() - s.Left());
        if (2 * erased < length) {
            // No rows pointer is passed, because the call would overwrite the strip's row count
            // with the page height.
            RemoveStaveLines(work, wordsLess1, staves, count, index, nullptr);
            CleanUpLines(work, s, 0, s.height);
        }
        return first;
    }
    if (!work || !StaveGiven(staves, count, index) || wordsLess1 < 0)
        return 0;
    // The working image loses its lines before the strip is copied, so it is already changed if
    // the copy then fails.
    RemoveStaveLines(work, wordsLess1, staves, count, index, rows);
    const StaveScene s(staves[index], index, wordsLess1);
    int32_t first = 0, n = s.height;
    uint32_t* target = work;
    // The strip is copied from the page, not from the working image, and the clean-up then goes to
    // the strip instead of the working image.
    if (strip) {
        if (!page || CopyStrip(page, s, strip, &first, &n) == kStaveStripFailed)
            return kStaveStripFailed;
        target = *strip;
    }
    if (rows)
        *rows = n;
    CleanUpLines(target, s, first, n);
    return first;
}

namespace {

// One column of a traced line stretch: the rows its line pixels take and how the line was thickened.
struct LineEntry {
    int32_t top, bottom, cls, x;
    // One less than the number of rows, as both ends are included: rows 100 to 103 give 3.
    int32_t height() const { return bottom - top; }
};
enum : int32_t { kPlainLine = 0, kThickBelow = 1, kThickAbove = 2 };

// What the trace sees of a line at one column.
struct LineColumn {
    // present means that a usable cross-section was found, thin that it can join a stretch, and
    // tall that it exceeds 1.5T while staying within 3T of the line.
    bool present = false, thin = false, tall = false;
    int32_t g = -1;   // the ink row the cross-section was followed from
    int32_t span = 0; // the cross-section's height before any cut
    LineEntry entry{};
};

// Walk examines a line column by column, gathers thin columns in segment_ and lets End judge the
// stretch when it breaks. Erasing happens at once in the working image, so later walks see it.
// Both images are held by reference and must outlive the trace.
class LineTrace {
public:
    // The limits for T 4 and R 300: r100_ is 3 columns, r200_ is 1.5, reachOff_ about 3.17 rows
    // and thin_ 6.5.
    LineTrace(const BitRows& work, const BitRows& page, const StaveScene& s)
        : work_(work), page_(page), T_(s.T), R_(s.R), r100_(s.R / 100.0), r200_(s.R / 200.0),
          reachOff_(2.0 * s.T / 3.0 + 0.5), thin_(std::max(2.0, 1.5 * s.T + 0.5)) {}

    void Walk(const StaveScene& s, int32_t line, bool rightwards)
    {
        segment_.clear();
        unfit_ = false;
        // A walk begins waiting, so a line that runs unbroken from the stave's edge is not
        // collected until its first gap.
        bool waiting = true;
        const int32_t step = rightwards ? 1 : -1;
        const int32_t from = rightwards ? s.Left() : s.Right() - 1, to = rightwards ? s.Right() : s.Left() - 1;
        for (int32_t x = from; x != to; x += step) {
            const int32_t v = s.LineRow(line, x);
            if (v < 0 || v >= work_.rows)
                continue;
            const LineColumn c = Examine(x, v);
            if (c.thin) {
                if (!waiting)
                    Add(c.entry);
                continue;
            }
            // Any column that is not thin closes the stretch. If it was blank, collecting starts
            // again; if it was thick, the walk waits for the next gap.
            End(c, x + step);
            // A gap in the line is where a stretch worth tracing can begin.
            waiting = c.present;
        }
        // An empty column closes a stretch that reaches the stave's end.
        End(LineColumn{}, to);
    }

private:
    LineColumn Examine(int32_t x, int32_t v) const
    {
        LineColumn c;
        // The nearest rows are tried first, and the first one with ink is kept.
        for (int32_t d : {0, -1, 1, 2, -2})
            if (c.g < 0 && work_.ink(x, v + d))
                c.g = v + d;
        if (c.g < 0)
            return c;
        // The section is followed at most 4T each way, enough to tell that it exceeds the 3T limit
        // used below.
        int32_t f = c.g, o = c.g;
        while (f - 1 >= c.g - 4 * T_ && work_.ink(x, f - 1))
            --f;
        while (o + 1 <= c.g + 4 * T_ && work_.ink(x, o + 1))
            ++o;
        const int32_t above = v - f, below = o - v;
        // Ink that lies wholly to one side of the line row and reaches far away from it is not the
        // line.
        if ((f > v && below > reachOff_) || (o < v && above > reachOff_))
            return c;
        c.present = true;
        const bool within = above <= 3 * T_ && below <= 3 * T_;
        c.span = o - f;
        c.tall = within && c.span > 1.5 * T_;
        LineEntry e{f, o, kPlainLine, x};
        // Where a symbol thickens the line on one side, the entry is cut to a third of T on that
        // side, so erasing leaves the rest of the symbol. With T 6, ink from 10 rows above to 2
        // below is cut to start 2 rows above.
        if (above > reachOff_ && above <= 3 * T_ && below <= reachOff_) {
            e.cls = kThickAbove;
            e.top = v - T_ / 3;
        } else if (below > reachOff_ && below <= 3 * T_ && above <= reachOff_) {
            e.cls = kThickBelow;
            e.bottom = v + T_ / 3;
        }
        // The height after the cut is tested, so one-sided thickening can pass while thickening on
        // both sides usually does not.
        c.thin = within && e.height() < thin_;
        c.entry = e;
        return c;
    }

    void Add(const LineEntry& e)
    {
        // A stretch holds at most R_ columns; one more makes it unfit, and it stays on the page.
        if (int32_t(segment_.size()) >= R_) {
            unfit_ = true;
            return;
        }
        const double had = double(segment_.size());
        segment_.push_back(e);
        // Once a stretch outgrows the short length it must show a narrowing at each added column.
        // At R 300 the test begins with the sixth column, and one failure is final for the
        // stretch.
        if (!unfit_ && had >= r100_ + r200_ + 0.5 && !HasNarrowing())
            unfit_ = true;
    }

    // A thin place between two thicker ones near the stretch's growing end.
    bool HasNarrowing() const
    {
        const int32_t n = int32_t(segment_.size());
        const int32_t newest = n - 1;
        // Only a window near the growing end is searched: at R 300 with 10 entries it covers
        // entries 3 to 8, and the place must have a height of 2 or less.
        const int32_t lo = std::max(0, int32_t(std::ceil(n - 2 * r100_ - r200_)));
        const int32_t hi = std::min(newest - 1, int32_t(std::floor(n - r100_ + r200_)));
        const int32_t thinMost = int32_t(r100_) - int32_t(r200_);
        const int32_t near = int32_t(r100_);
        for (int32_t k = lo; k <= hi; ++k) {
            const int32_t h = segment_[size_t(k)].height();
            if (h > thinMost)
                continue;
            bool before = false, after = false;
            // Thicker neighbours are sought within r100_ entries on each side, leaving out the
            // newest entry.
            for (int32_t j = std::max(0, k - near); j < k && !before; ++j)
                before = segment_[size_t(j)].height() > h;
            for (int32_t j = k + 1; j <= std::min(newest - 1, k + near) && !after; ++j)
                after = segment_[size_t(j)].height() > h;
            if (before && after)
                return true;
        }
        return false;
    }

    // The vertical ink run through row g of the page image's column x reaches 3T.
    bool TallRunAt(int32_t x, int32_t g) const
    {
        if (!page_.ink(x, g))
            return false;
        // Counting stops at 3T, so a long stroke costs no more than a short one.
        int32_t n = 1;
        for (int32_t y = g - 1; n < 3 * T_ && page_.ink(x, y); --y)
            ++n;
        for (int32_t y = g + 1; n < 3 * T_ && page_.ink(x, y); ++y)
            ++n;
        return n >= 3 * T_;
    }

    void End(const LineColumn& c, int32_t nextX)
    {
        const int32_t n = int32_t(segment_.size());
        // A thickening that ends the stretch is a symbol on the line: the stretch before it stays
        // unless it is long and a stroke stands right after.
        if (n > 0 && c.present && c.tall && (c.span < 3 * T_ || n < r100_) && !(n >= r100_ && TallRunAt(nextX, c.g)))
            segment_.clear();
        if (!segment_.empty()) {
            // At R 300 stretches of up to 4 columns are erased whole; longer ones must pass the
            // tests of EraseStretch and not have been found unfit.
            if (segment_.size() <= r100_ + r200_)
                EraseWhole();
            else if (!unfit_)
                EraseStretch();
        }
        segment_.clear();
        unfit_ = false;
    }

    void EraseWhole()
    {
        // Uneven edges within this margin are erased as line; what sticks out further is cut back
        // to the tightest edge. With T 6 the margin is 2, so of the bottoms 103, 104 and 106 the
        // last becomes 103 and the others stay.
        const int32_t margin = std::max(1, T_ / 3);
        const auto any = [this](int32_t cls) {
            return std::any_of(segment_.begin(), segment_.end(), [cls](const LineEntry& e) { return e.cls == cls; });
        };
        if (any(kThickBelow)) {
            int32_t highest = segment_[0].bottom;
            for (const LineEntry& e : segment_)
                highest = std::min(highest, e.bottom);
            for (LineEntry& e : segment_)
                if (e.bottom - highest > margin)
                    e.bottom = highest;
        }
        if (any(kThickAbove)) {
            int32_t lowest = segment_[0].top;
            for (const LineEntry& e : segment_)
                lowest = std::max(lowest, e.top);
            for (LineEntry& e : segment_)
                if (lowest - e.top > margin)
                    e.top = lowest;
        }
        Erase(0, int32_t(segment_.size()) - 1);
    }

    void EraseStretch()
    {
        const int32_t n = int32_t(segment_.size());
        int32_t first = -1, last = -1;
        for (int32_t k = 0; k < n; ++k)
            if (segment_[size_t(k)].cls == kPlainLine) {
                if (first < 0)
                    first = k;
                last = k;
            }
        // The plain part must be at least r100_ columns long, with no more than T/2 thickened
        // columns at either end: 3 for a T of 6.
        if (first < 0 || last - first + 1 < r100_ || first > T_ / 2.0 || n - 1 - last > T_ / 2.0)
            return;
        // A thickened column between plain ones suggests a symbol in the middle, and the whole
        // stretch is kept.
        for (int32_t k = first; k <= last; ++k)
            if (segment_[size_t(k)].cls != kPlainLine)
                return;
        bool below = false, above = false;
        for (int32_t k = 0; k < n; ++k) {
            below |= segment_[size_t(k)].cls == kThickBelow;
            above |= segment_[size_t(k)].cls == kThickAbove;
        }
        // Thickening below in one place and above in another also keeps it.
        if (below && above)
            return;
        // The thickened columns at the ends are left standing; they adjoin whatever thickens the
        // line.
        Erase(first, last);
    }

    void Erase(int32_t from, int32_t to)
    {
        // Counts columns, not pixels, so that the total can be compared with the stave's line
        // length.
        erased_ += std::max(0, to - from + 1);
        for (int32_t k = from; k <= to; ++k) {
            const LineEntry& e = segment_[size_t(k)];
            for (int32_t y = e.top; y <= e.bottom; ++y)
                work_.clear(e.x, y);
        }
    }

    const BitRows& work_;
    const BitRows& page_;
    int32_t T_, R_;
    double r100_, r200_, reachOff_, thin_;
    std::vector<LineEntry> segment_;
    // Once set it holds until the stretch ends.
    bool unfit_ = false;
    int64_t erased_ = 0;

public:
    int64_t Erased() const { return erased_; }  // line columns erased so far
};

}  // namespace

namespace {

int32_t TraceAndEraseLines(const uint32_t* page, uint32_t* work, int32_t wordsLess1, uint32_t** strip,
                           const TStaveRecord* staves, int32_t count, int32_t index, int32_t* rows,
                           int64_t* erasedColumns)
{
    if (rows)
        *rows = ReadingPageData.imageHeight;
    if (!work || !StaveGiven(staves, count, index) || wordsLess1 < 0)
        return 0;
    const StaveScene s(staves[index], index, wordsLess1);
    int32_t first = 0, n = s.height;
    // Copied before anything is erased, so the strip shows the lines as they are on the page, and
    // a failed copy leaves the working image untouched.
    if (strip) {
        if (!page || CopyStrip(page, s, strip, &first, &n) == kStaveStripFailed)
            return kStaveStripFailed;
        if (rows)
            *rows = n;
    }
    // The working image is traced and erased in page rows; the stroke test of a stretch's end looks
    // at the page as it was.
    const BitRows b{reinterpret_cast<uint8_t*>(work), s.rowBytes, s.width, s.height};
    // The cast only serves the shared type: LineTrace reads this image and clears pixels in the
    // other. Without a page the working image stands in for it.
    const BitRows original{reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(page ? page : work)), s.rowBytes, s.width,
                           s.height};
    LineTrace trace(b, original, s);
    // A stretch can begin only after a gap, so each direction reaches the part of the line on its
    // own side of the gap.
    for (int32_t line = 0; line < s.r.lineCount; ++line) {
        trace.Walk(s, line, true);
        trace.Walk(s, line, false);
    }
    if (erasedColumns)
        *erasedColumns = trace.Erased();
    return first;
}

}  // namespace

// The trace alone, without the fallback to RemoveStaveLines that FitStaveAndCopyStrip adds when
// too little was erased.
int32_t TraceAndEraseStaveLines(const uint32_t* page, uint32_t* work, int32_t wordsLess1, uint32_t** strip,
                                const TStaveRecord* staves, int32_t count, int32_t index, int32_t* rows)
{
    return TraceAndEraseLines(page, work, wordsLess1, strip, staves, count, index, rows, nullptr);
}
