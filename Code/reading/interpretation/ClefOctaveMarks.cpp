#include "reading/interpretation/ClefOctaveMarks.h"

#include "reading/stages/NoteCandidate.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/stages/SymbolCodes.h"

#include "text/BitImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <vector>

namespace {

struct Component {
    int32_t x0, y0, x1, y1;   // inclusive, in the box
};

// Visits the 4-connected area of a w x h grid that holds (x, y): take(x, y) marks a cell and
// answers whether it was open to the area; seen(x, y) is told of every cell of it.
template <class Take, class Seen>
void Flood(int32_t w, int32_t h, int32_t x, int32_t y, Take take, Seen seen)
{
    if (!take(x, y))
        return;
    std::vector<int32_t> stack(1, y * w + x);
    while (!stack.empty()) {
        const int32_t p = stack.back();
        stack.pop_back();
        const int32_t px = p % w, py = p / w;
        seen(px, py);
        const int32_t next[4][2] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
        for (const auto& n : next)
            if (n[0] >= 0 && n[1] >= 0 && n[0] < w && n[1] < h && take(n[0], n[1]))
                stack.push_back(n[1] * w + n[0]);
    }
}

// The ink components of a box, 4-connected (a mark printed close to the clef may touch it at a
// corner); label[i] = 1 + the component's index.
std::vector<Component> Components(const std::vector<uint8_t>& ink, int32_t w, int32_t h, std::vector<int32_t>& label)
{
    std::vector<Component> found;
    label.assign(ink.size(), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!ink[size_t(y) * w + x] || label[size_t(y) * w + x])
                continue;
            const int32_t id = int32_t(found.size()) + 1;
            Component c{x, y, x, y};
            Flood(
                w, h, x, y,
                [&](int32_t tx, int32_t ty) {
                    const size_t q = size_t(ty) * w + tx;
                    if (!ink[q] || label[q])
                        return false;
                    label[q] = id;
                    return true;
                },
                [&](int32_t px, int32_t py) {
                    c.x0 = std::min(c.x0, px), c.x1 = std::max(c.x1, px);
                    c.y0 = std::min(c.y0, py), c.y1 = std::max(c.y1, py);
                });
            found.push_back(c);
        }
    return found;
}

// The holes of component id within box c: the paper areas of the box, widened by a pixel, that do
// not reach its edge (ink of other components counts as paper). Each hole as its row span.
std::vector<std::pair<int32_t, int32_t>> Holes(const std::vector<int32_t>& label, int32_t w, const Component& c,
                                               int32_t id)
{
    const int32_t bw = c.x1 - c.x0 + 3, bh = c.y1 - c.y0 + 3;
    std::vector<uint8_t> taken(size_t(bw) * bh, 0);
    for (int32_t y = 1; y < bh - 1; ++y)
        for (int32_t x = 1; x < bw - 1; ++x)
            taken[size_t(y) * bw + x] = label[size_t(c.y0 - 1 + y) * w + c.x0 - 1 + x] == id;
    auto take = [&](int32_t x, int32_t y) {
        uint8_t& t = taken[size_t(y) * bw + x];
        return t ? false : (t = 1, true);
    };
    Flood(bw, bh, 0, 0, take, [](int32_t, int32_t) {});   // the widened edge: all that lies outside
    std::vector<std::pair<int32_t, int32_t>> holes;
    for (int32_t y = 0; y < bh; ++y)
        for (int32_t x = 0; x < bw; ++x) {
            if (taken[size_t(y) * bw + x])
                continue;
            std::pair<int32_t, int32_t> rows{y, y};
            Flood(bw, bh, x, y, take, [&](int32_t, int32_t py) {
                rows.first = std::min(rows.first, py), rows.second = std::max(rows.second, py);
            });
            holes.push_back(rows);
        }
    return holes;
}

// The labels with component id grown by a pixel (its eight neighbours) inside the box c: a
// one-pixel break that uneven ink leaves in a loop's outline is closed.
std::vector<int32_t> GrownByAPixel(const std::vector<int32_t>& label, int32_t w, const Component& c, int32_t id)
{
    std::vector<int32_t> grown = label;
    for (int32_t y = c.y0; y <= c.y1; ++y)
        for (int32_t x = c.x0; x <= c.x1; ++x) {
            if (label[size_t(y) * w + x] == id)
                continue;
            bool touches = false;
            for (int32_t dy = -1; dy <= 1 && !touches; ++dy)
                for (int32_t dx = -1; dx <= 1 && !touches; ++dx) {
                    const int32_t nx = x + dx, ny = y + dy;
                    touches = nx >= c.x0 && nx <= c.x1 && ny >= c.y0 && ny <= c.y1 && label[size_t(ny) * w + nx] == id;
                }
            if (touches)
                grown[size_t(y) * w + x] = id;
        }
    return grown;
}

// Two holes, one above the other with ink between them.
bool HolesOfAnEight(const std::vector<std::pair<int32_t, int32_t>>& holes)
{
    if (holes.size() != 2)
        return false;
    const auto& upper = holes[0].first <= holes[1].first ? holes[0] : holes[1];
    const auto& lower = holes[0].first <= holes[1].first ? holes[1] : holes[0];
    return upper.second < lower.first;
}

// A figure this many pixels high or more may have a one-pixel break closed: smaller, such a break
// is an opening of the figure's own shape.
constexpr int32_t kLeastHeightToClose = 12;

// Whether the rows fy0-fy1 of component id hold an 8: a figure of a mark's size over the clef's
// columns whose ink there encloses two holes, one above the other.
bool FigureAt(const std::vector<int32_t>& label, int32_t w, const Component& c, int32_t id, int32_t fy0, int32_t fy1,
              double sp, int32_t clefLeft, int32_t clefRight)
{
    Component band{w, fy0, -1, fy1};
    for (int32_t y = fy0; y <= fy1; ++y)
        for (int32_t x = c.x0; x <= c.x1; ++x)
            if (label[size_t(y) * w + x] == id)
                band.x0 = std::min(band.x0, x), band.x1 = std::max(band.x1, x);
    if (band.x1 < band.x0)
        return false;
    const int32_t bw = band.x1 - band.x0 + 1, bh = fy1 - fy0 + 1, mid = (band.x0 + band.x1) / 2;
    if (bh < sp * 0.45 || bw < sp * 0.3 || bw > sp * 1.6 || mid < clefLeft || mid > clefRight)
        return false;
    if (HolesOfAnEight(Holes(label, w, band, id)))
        return true;
    return bh >= kLeastHeightToClose && HolesOfAnEight(Holes(GrownByAPixel(label, w, band, id), w, band, id));
}

// The row signature of an 8 at the lower end of the ink that runs down from the clef's tail:
// counted upwards from that end, rows of two ink runs (a loop, its outline's breaks aside), rows of
// one (the waist), rows of two again and a row of one that closes the upper loop, within a space
// and a half and no wider than a mark. Uneven ink breaks an 8's outline or joins it to the tail, so
// that neither its holes nor its component can be told apart; the runs of its rows still can. A
// treble clef's tail alone gives one stretch of two runs (its ball beside the stroke). Above a clef
// the test is not made: a treble clef's top curl gives the same runs.
bool LoopsStackedBelowClef(const std::vector<uint8_t>& ink, int32_t w, int32_t h, double sp)
{
    struct Row {
        int32_t runs = 0, left = 0, right = -1;
    };
    std::vector<Row> rows(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) {
        Row& row = rows[size_t(y)];
        for (int32_t x = 0; x < w; ++x) {
            if (!ink[size_t(y) * w + x])
                continue;
            if (x == 0 || !ink[size_t(y) * w + x - 1])
                ++row.runs;
            if (row.right < 0)
                row.left = x;
            row.right = x;
        }
    }
    // The first stack of inked rows, which starts where the tail comes in from the stave.
    int32_t end = 0;
    while (end < h && rows[size_t(end)].runs > 0)
        ++end;
    if (end == 0 || end >= h)
        return false;
    // Its rows from the lower end up, in stretches of one run and of two or more.
    const int32_t window = std::min(end, int32_t(sp * 1.5));
    struct Stretch {
        bool loop;
        int32_t rows, widest, centre;
    };
    std::vector<Stretch> stretches;
    for (int32_t r = end - 1; r >= end - window; --r) {
        const Row& row = rows[size_t(r)];
        const bool loop = row.runs >= 2;
        if (stretches.empty() || stretches.back().loop != loop)
            stretches.push_back({loop, 0, 0, 0});
        Stretch& st = stretches.back();
        ++st.rows;
        st.widest = std::max(st.widest, row.right - row.left + 1);
        st.centre = (row.left + row.right) / 2;
    }
    // A single row of the other kind inside a loop is a break in its outline.
    for (size_t k = 1; k + 1 < stretches.size();) {
        if (stretches[k].rows == 1 && stretches[k - 1].loop == stretches[k + 1].loop && stretches[k - 1].loop) {
            stretches[k - 1].rows += 1 + stretches[k + 1].rows;
            stretches[k - 1].widest = std::max(stretches[k - 1].widest, stretches[k + 1].widest);
            stretches.erase(stretches.begin() + std::ptrdiff_t(k), stretches.begin() + std::ptrdiff_t(k) + 2);
        } else {
            ++k;
        }
    }
    size_t k = 0;
    if (k < stretches.size() && !stretches[k].loop)
        ++k;   // the rows that close the lower loop
    if (k + 3 >= stretches.size() || !stretches[k].loop || stretches[k + 1].loop || !stretches[k + 2].loop ||
        stretches[k + 3].loop)
        return false;
    const Stretch &lower = stretches[k], &upper = stretches[k + 2];
    auto markSized = [&](const Stretch& loop) {
        return loop.rows >= 2 && loop.widest >= sp * 0.3 && loop.widest <= sp * 1.2;
    };
    return markSized(lower) && markSized(upper) && std::abs(lower.centre - upper.centre) <= sp / 2;
}

} // namespace

bool IsFigureEight(const uint8_t* box, int32_t w, int32_t h, int32_t x, int32_t y)
{
    if (!box || w <= 0 || h <= 0 || x < 0 || y < 0 || x >= w || y >= h || !box[size_t(y) * w + x])
        return false;
    std::vector<uint8_t> ink(box, box + size_t(w) * h);
    std::vector<int32_t> label;
    const std::vector<Component> found = Components(ink, w, h, label);
    const int32_t id = label[size_t(y) * w + x];
    const Component& c = found[size_t(id - 1)];
    const int32_t height = c.y1 - c.y0 + 1;
    return FigureAt(label, w, c, id, c.y0, c.y1, height, c.x0, c.x1);
}

int32_t ReadClefOctaveMarks(const uint8_t* image, int64_t stride, const TStaveRecord* staves, int32_t staveCount,
                            int32_t first, int32_t end, TRecognisedSymbol* symbols, int32_t count)
{
    if (!image || stride <= 0 || stride % 4 || !staves || !symbols || first < 0 || end > staveCount)
        return 0;
    const int32_t width = int32_t(std::min<int64_t>(GetReadImageWidth(), stride * 8));
    const int32_t height = GetReadImageHeight();
    if (width <= 0 || height <= 0)
        return 0;
    const BitImage page{image, int32_t(stride / 4 - 1), width, height};
    int32_t marked = 0;
    for (int32_t i = 0; i < count; ++i) {
        TRecognisedSymbol& clef = symbols[i];
        if (clef.code < SymbolCode::ClefGFirstLine || clef.code > SymbolCode::ClefBass || clef.doubt > kLastCountingDoubt)
            continue;
        const int32_t n = FindStaffInSystem(staves, staveCount, first, clef.staffNumber);
        if (n < first || n >= end || staves[n].kind != 0 || staves[n].lineCount != 5)
            continue;
        const double sp = GetStaffSpaceHeight(staves, staveCount, n);
        const int32_t mid = (clef.xLeft + clef.xRight) / 2;
        const int32_t topLine = GetStaffStepY(staves, staveCount, n, mid, 4);
        const int32_t bottomLine = GetStaffStepY(staves, staveCount, n, mid, 12);
        // The mark stands beyond the outer line, within six spaces of it, over the clef's own
        // columns: a figure about a space high, often touching the end of a treble clef's tail.
        const int32_t x0 = std::max(0, clef.xLeft - int32_t(sp / 4));
        const int32_t x1 = std::min(width - 1, clef.xRight + int32_t(sp / 4));
        const struct {
            int32_t y0, y1, code;
        } places[2] = {{bottomLine + int32_t(sp * 0.4), bottomLine + int32_t(sp * 6), kClefOctaveDown},
                       {topLine - int32_t(sp * 6), topLine - int32_t(sp * 0.4), kClefOctaveUp}};
        for (const auto& place : places) {
            const int32_t y0 = std::max(0, place.y0), y1 = std::min(height - 1, place.y1);
            const int32_t w = x1 - x0 + 1, h = y1 - y0 + 1;
            if (w < 3 || h < 3)
                continue;
            std::vector<uint8_t> ink(size_t(w) * h);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    ink[size_t(y) * w + x] = uint8_t(page.ink(x0 + x, y0 + y));
            std::vector<int32_t> label;
            const std::vector<Component> found = Components(ink, w, h, label);
            bool seen = false;
            for (size_t k = 0; k < found.size() && !seen; ++k) {
                const Component& c = found[k];
                // Ink that runs out of the box sideways or beyond it is a line or a neighbour; the
                // clef may run in on the side towards the stave, for the mark often touches it.
                const bool towardsStave = place.code == kClefOctaveDown ? c.y0 == 0 : c.y1 == h - 1;
                const bool away = place.code == kClefOctaveDown ? c.y1 == h - 1 : c.y0 == 0;
                if (c.x0 == 0 || c.x1 == w - 1 || away)
                    continue;
                // The figure is the component's end away from the stave, a space and a half at most.
                const int32_t reach = int32_t(sp * 1.4);
                const int32_t fy0 = place.code == kClefOctaveDown ? std::max(c.y0, c.y1 - reach) : c.y0;
                const int32_t fy1 = place.code == kClefOctaveDown ? c.y1 : std::min(c.y1, c.y0 + reach);
                if (!towardsStave && (c.y1 - c.y0 > reach))
                    continue;
                seen = FigureAt(label, w, c, int32_t(k) + 1, fy0, fy1, sp, clef.xLeft - x0, clef.xRight - x0);
            }
            if (!seen && place.code == kClefOctaveDown)
                seen = LoopsStackedBelowClef(ink, w, h, sp);
            if (seen) {
                clef.value = place.code;
                ++marked;
                break;
            }
        }
    }
    return marked;
}
