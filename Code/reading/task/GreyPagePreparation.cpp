#include "reading/task/GreyPagePreparation.h"

#include "platform/ShellBridges.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint8_t Pixel(const GreyPageImage& g, int32_t x, int32_t y) { return g.pixels[int64_t(g.rowBytes) * y + x]; }

// One cell's pixel range, ends excluded.
struct CellRange {
    int32_t x0, x1, y0, y1;
};

CellRange RangeOf(const GreyPageImage& g, const ThresholdGrid& grid, int32_t c, int32_t r)
{
    return {int32_t(int64_t(g.width) * c / grid.columns), int32_t(int64_t(g.width) * (c + 1) / grid.columns),
            int32_t(int64_t(g.height) * r / grid.rows), int32_t(int64_t(g.height) * (r + 1) / grid.rows)};
}

// The grid's cells by column and by row of the page, worked out once: the passes over every pixel
// look a pixel's threshold up here rather than dividing twice per pixel as cellOf does (with the
// same quotients).
class CellLookup {
public:
    CellLookup(const GreyPageImage& g, const ThresholdGrid& grid) : cells_(grid.cells)
    {
        columnStart_.resize(size_t(std::max(g.width, 0)));
        rowOf_.resize(size_t(std::max(g.height, 0)));
        for (int32_t x = 0; x < g.width; ++x) {
            columnStart_[size_t(x)] = int32_t(int64_t(x) * grid.columns / g.width) * ThresholdGridSide;
            if (x == 0 || columnStart_[size_t(x)] != columnStart_[size_t(x) - 1])
                spans_.push_back({x, 0, columnStart_[size_t(x)]});
            ++spans_.back().length;
        }
        for (int32_t y = 0; y < g.height; ++y)
            rowOf_[size_t(y)] = int32_t(int64_t(y) * grid.rows / g.height);
    }
    uint8_t at(int32_t x, int32_t y) const { return cells_[columnStart_[size_t(x)] + rowOf_[size_t(y)]]; }
    // The thresholds of row y, one a pixel: a cell's across its columns.
    void row(int32_t y, uint8_t* out) const
    {
        const int32_t r = rowOf_[size_t(y)];
        for (const Span& s : spans_)
            std::memset(out + s.from, cells_[s.cell + r], size_t(s.length));
    }

private:
    // The columns of one cell of the grid.
    struct Span {
        int32_t from, length, cell;
    };
    const uint8_t* cells_;
    std::vector<int32_t> columnStart_, rowOf_;
    std::vector<Span> spans_;
};

// Edges among the pairs: pairs whose values both exceed the smallest differ by at least the larger of
// the minimum contrast and the brighter value / divisor; dark grows to the darkest such edge's dark side.
// The threshold tries divisor 6 and then, when that finds too few, 8: both are counted in one pass
// (an edge by 6 is one by 8 too).
struct EdgeCounts {
    int64_t by6 = 0, by8 = 0;
    int32_t dark6 = 0, dark8 = 0;
};

EdgeCounts CountEdges(const uint8_t* a, const uint8_t* b, size_t n, int32_t d, int32_t minContrast)
{
    EdgeCounts e;
    // Without branches: most pairs are paper beside paper, and a branch per pair mispredicts on ink.
    for (size_t i = 0; i < n; ++i) {
        const int32_t lo = std::min(a[i], b[i]), hi = std::max(a[i], b[i]);
        const int32_t by8 = lo > d && hi - lo >= std::max(minContrast, hi / 8);
        const int32_t by6 = by8 && hi - lo >= std::max(minContrast, hi / 6);
        e.by8 += by8;
        e.by6 += by6;
        e.dark8 = std::max(e.dark8, by8 ? lo : 0);
        e.dark6 = std::max(e.dark6, by6 ? lo : 0);
    }
    return e;
}

// The line refinement: the lightest dip of the profiles across thin dark lines and their count.
void LineDips(const GreyPageImage& g, const CellRange& cell, int32_t& j, int32_t& k)
{
    // profile[i] for i in [from, to), i + 1 inside it; the profile ends 8 samples beyond both ends.
    auto scan = [&](const int32_t* profile, int32_t size, int32_t ownFrom, int32_t ownTo) {
        for (int32_t i = std::max(ownFrom, 1); i < ownTo && i + 1 < size; ++i) {
            const int32_t p = profile[i];
            // A dip is darker than both sides by at least 24 and no sample is lighter than 255.
            if (p > 255 - 24 || p < profile[i - 1] || p < profile[i + 1] || i < 8 || i + 8 >= size)
                continue;
            const int32_t a = profile[i - 8], b = profile[i + 8];
            const int32_t ref = std::max(p, std::min(a, b)), margin = std::max(ref / 8, 24);
            if (p + margin < a && p + margin < b) {
                j = std::max(j, p);
                ++k;
            }
        }
    };
    const uint8_t* const pixels = g.pixels;
    const int64_t stride = g.rowBytes;
    // Down each pair of columns: the pairs' profiles are made together, a row of the page at a
    // time, and then scanned one by one.
    const int32_t down = cell.y1 - cell.y0 + 16;
    const int32_t pairs = cell.x1 - cell.x0 > 1 ? (cell.x1 - cell.x0) / 2 : 0;
    std::vector<int32_t> profiles(size_t(std::max(pairs, 1)) * size_t(std::max(down, 0)));
    for (int32_t i = 0; i < down; ++i) {
        const int32_t y = cell.y0 - 8 + i;
        const uint8_t* row = y < 0 || y >= g.height ? nullptr : pixels + stride * y;
        for (int32_t q = 0; q < pairs; ++q) {
            const int32_t x = cell.x0 + 2 * q;
            profiles[size_t(q) * size_t(down) + size_t(i)] = row ? (row[x] + row[x + 1]) / 2 : 255;
        }
    }
    for (int32_t q = 0; q < pairs; ++q)
        scan(profiles.data() + size_t(q) * size_t(down), down, 8, 8 + cell.y1 - cell.y0);
    // Along each pair of rows.
    const int32_t along = cell.x1 - cell.x0 + 16;
    std::vector<int32_t> profile(size_t(std::max(along, 0)));
    for (int32_t y = cell.y0; y + 1 < cell.y1; y += 2) {
        const uint8_t* top = pixels + stride * y;
        const uint8_t* next = top + stride;
        for (int32_t i = 0; i < along; ++i) {
            const int32_t x = cell.x0 - 8 + i;
            profile[size_t(i)] = x < 0 || x >= g.width ? 255 : (top[x] + next[x]) / 2;
        }
        scan(profile.data(), along, 8, 8 + cell.x1 - cell.x0);
    }
}

// A cell's measures without the refinement: its darkest edge, or -1 when it has too few edges to
// hold ink; and the first level at which more than 40 % of its samples lie at or below it (-1
// for a cell without samples).
struct CellMeasure {
    int32_t dark = -1, fortyPercent = -1;
};

// The threshold from a cell's measures and its cap.
uint8_t ThresholdOf(const CellMeasure& m, int32_t cap)
{
    if (m.fortyPercent < 0 || m.fortyPercent > cap)
        return uint8_t(cap);
    return uint8_t(m.fortyPercent <= 1 ? 0 : std::min(cap, m.fortyPercent - 1));
}

// A cell's threshold: its measures, capped in the refined grid by the lines' dips.
uint8_t CellThreshold(const GreyPageImage& g, const ThresholdGrid& grid, const CellRange& cell, int32_t mode,
                      const CellMeasure& m)
{
    if (m.dark < 0)
        return 0;
    const int32_t dark = m.dark;
    int32_t cap = dark;
    if (mode == 1 && g.height / grid.rows <= 1023 && g.width / grid.columns <= 1023) {
        int32_t j = 0, k = 0;
        LineDips(g, cell, j, k);
        if (j > dark && k > 3)
            cap = j;
    }
    return ThresholdOf(m, cap);
}

CellMeasure MeasureCell(const GreyPageImage& g, const CellRange& cell, int32_t minContrast, std::vector<uint8_t>& a,
                        std::vector<uint8_t>& b)
{
    const int32_t w = g.width, h = g.height;
    const size_t capacity = a.size();
    size_t n = 0;
    const int32_t xEnd = std::min(cell.x1, w - 4), yEnd = std::min(cell.y1, h - 4);
    // Local copies: every byte stored below could otherwise be the page's pointer or the count,
    // and each sample would read them again.
    const uint8_t* const pixels = g.pixels;
    const int64_t stride = g.rowBytes;
    uint8_t* const pa = a.data();
    uint8_t* const pb = b.data();
    auto at = [pixels, stride](int32_t x, int32_t y) { return int32_t(pixels[stride * y + x]); };
    auto v = [&at](int32_t x, int32_t y) { return uint8_t((at(x, y) + at(x, y + 1)) / 2); };
    auto u = [&at](int32_t x, int32_t y) { return uint8_t((at(x, y) + at(x + 1, y)) / 2); };
    auto add = [&n, capacity, pa, pb](uint8_t p, uint8_t q) {
        if (n < capacity) {
            pa[n] = p;
            pb[n] = q;
            ++n;
        }
    };
    for (int32_t cx = 0; cx <= 2 && n < capacity; cx += 2)
        for (int32_t ry = 0; ry <= 2 && n < capacity; ry += 2)
            for (int32_t y = cell.y0 + ry; y < yEnd && n < capacity; y += 4) {
                const int32_t x0 = cell.x0 + cx;
                const size_t positions = x0 < xEnd ? size_t((xEnd - x0 + 3) / 4) : 0;
                if (y >= 3 && n + 4 * positions <= capacity) {
                    // The whole row of samples fits: the same pairs, read from the five rows
                    // they lie in, without a check per pair.
                    const uint8_t* const above = pixels + stride * (y - 3);
                    const uint8_t* const row = pixels + stride * y;
                    const uint8_t* const next = row + stride;
                    const uint8_t* const below = pixels + stride * (y + 3);
                    for (int32_t x = x0 < 3 ? x0 + (3 - x0 + 3) / 4 * 4 : x0; x < xEnd; x += 4) {
                        const uint8_t across = uint8_t((row[x] + next[x]) / 2);
                        const uint8_t along = uint8_t((row[x] + row[x + 1]) / 2);
                        pa[n] = across;
                        pb[n] = uint8_t((row[x - 3] + next[x - 3]) / 2);
                        pa[n + 1] = across;
                        pb[n + 1] = uint8_t((row[x + 3] + next[x + 3]) / 2);
                        pa[n + 2] = along;
                        pb[n + 2] = uint8_t((above[x] + above[x + 1]) / 2);
                        pa[n + 3] = along;
                        pb[n + 3] = uint8_t((below[x] + below[x + 1]) / 2);
                        n += 4;
                    }
                    continue;
                }
                for (int32_t x = x0; x < xEnd && n < capacity; x += 4) {
                    if (x < 3 || y < 3)
                        continue;
                    add(v(x, y), v(x - 3, y));
                    add(v(x, y), v(x + 3, y));
                    add(u(x, y), u(x, y - 3));
                    add(u(x, y), u(x, y + 3));
                }
            }
    int32_t d = 255;
    for (size_t i = 0; i < n; ++i)
        d = std::min<int32_t>(d, std::min(a[i], b[i]));
    const EdgeCounts counted = CountEdges(pa, pb, n, d, minContrast);
    int32_t dark = counted.dark6;
    int64_t edges = counted.by6;
    if (edges < int64_t(n / 4)) {
        dark = counted.dark8;
        edges += counted.by8;
    }
    CellMeasure m;
    if (double(edges) < std::max(4.0, double(n) / 60 + 0.5))
        return m;
    m.dark = dark;
    int64_t histogram[256] = {}, samples = 0;
    for (int32_t y = cell.y0; y < cell.y1; y += 2)
        for (int32_t x = cell.x0; x < cell.x1; x += 2) {
            ++histogram[Pixel(g, x, y)];
            ++samples;
        }
    if (samples == 0)
        return m;
    int64_t running = 0;
    for (int32_t q = 0; q < 256; ++q) {
        running += histogram[q];
        if (double(running) / double(samples) > 0.4) {
            m.fortyPercent = q;
            break;
        }
    }
    return m;
}

} // namespace

int32_t FindWhiteLevel(const GreyPageImage& g)
{
    int64_t histogram[256] = {};
    for (int32_t y = 0; y < g.height; y += 2)
        for (int32_t x = 0; x < g.width; x += 2)
            ++histogram[Pixel(g, x, y)];
    const int64_t enough = int64_t(g.height / 2) * (g.width / 2) / 1000;
    int64_t running = 0;
    for (int32_t level = 255; level > 0; --level) {
        running += histogram[level];
        if (running >= enough)
            return level;
    }
    return 0;
}

void SmoothThresholdGrid(ThresholdGrid& grid)
{
    const ThresholdGrid copy = grid;
    std::vector<int32_t> values;
    for (int32_t c = 0; c < grid.columns; ++c)
        for (int32_t r = 0; r < grid.rows; ++r) {
            values.clear();
            for (int32_t i = std::max(c - 3, 0); i <= std::min(c + 3, grid.columns - 1); ++i)
                for (int32_t j = std::max(r - 3, 0); j <= std::min(r + 3, grid.rows - 1); ++j)
                    if (const uint8_t value = copy.cells[i * ThresholdGridSide + j])
                        values.push_back(value);
            if (values.empty())
                continue;
            std::sort(values.begin(), values.end());
            const int32_t k = int32_t(values.size());
            const int32_t from = int32_t(k * 0.33333 + 0.5), to = std::min(int32_t(k * 0.66667 + 0.5), k - 1);
            double sum = 0;
            for (int32_t i = from; i <= to; ++i)
                sum += values[size_t(i)];
            grid.at(c, r) = uint8_t(sum / (to - from + 1) + 0.5);
        }
}

void BuildThresholdGrid(const GreyPageImage& g, ThresholdGrid& grid, int32_t mode, ThresholdCellMeasures* measures)
{
    std::memset(grid.cells, 0, sizeof grid.cells);
    const int32_t w = g.width, h = g.height;
    if (w <= 0 || h <= 0) {
        grid.columns = grid.rows = 1;
        if (measures)
            measures->valid = false;
        return;
    }
    // The measures are the page's when they were taken of these pixels as they are now: only a
    // quick grid takes them, and the caller drops them when it changes the page.
    const bool reuse = measures && mode == 1 && measures->valid && measures->pixels == g.pixels &&
                       measures->width == w && measures->height == h && measures->rowBytes == g.rowBytes;
    const int32_t minContrast = reuse ? measures->minContrast : std::clamp(FindWhiteLevel(g) / 2 - 63, 16, 32);
    if (h < w) {
        grid.columns = 128;
        grid.rows = int32_t(double(h) * 128 / w + 0.5);
    } else {
        grid.rows = 128;
        grid.columns = int32_t(double(w) * 128 / h + 0.5);
    }
    // A narrow page still has one cell each way, and no more cells than pixels.
    grid.columns = std::clamp(grid.columns, 1, std::min(w, 128));
    grid.rows = std::clamp(grid.rows, 1, std::min(h, 128));
    while (grid.columns > 32 && w / grid.columns < 16)
        grid.columns -= 8;
    while (grid.rows > 32 && h / grid.rows < 32)
        grid.rows -= 8;
    const size_t capacity = reuse ? 0 : size_t(w / grid.columns) * size_t(h / grid.rows);
    std::vector<uint8_t> a(capacity), b(capacity);
    const bool keep = measures && mode == 0;
    if (keep)
        *measures = ThresholdCellMeasures{true, g.pixels, w, h, g.rowBytes, minContrast};
    for (int32_t c = 0; c < grid.columns; ++c)
        for (int32_t r = 0; r < grid.rows; ++r) {
            const CellRange cell = RangeOf(g, grid, c, r);
            const int32_t at = c * ThresholdGridSide + r;
            CellMeasure m;
            if (reuse)
                m = CellMeasure{measures->dark[at], measures->fortyPercent[at]};
            else
                m = MeasureCell(g, cell, minContrast, a, b);
            if (keep) {
                measures->dark[at] = int16_t(m.dark);
                measures->fortyPercent[at] = int16_t(m.fortyPercent);
            }
            grid.at(c, r) = CellThreshold(g, grid, cell, mode, m);
        }
    SmoothThresholdGrid(grid);
}

namespace {

// The summed length of the runs of ink a quarter of an inch long and more along the rows (or the
// columns), taken in pairs of neighbouring lines so that no line of ink, however thin, lies between
// them; ink is darker than the cell's threshold.
int64_t LongRuns(const GreyPageImage& g, const ThresholdGrid& grid, bool alongRows)
{
    const int32_t minRun = std::max((g.resolution > 0 ? g.resolution : 300) / 4, 8);
    const CellLookup cells(g, grid);
    int64_t total = 0;
    auto addRuns = [&](const uint8_t* inkAlong, int32_t along) {
        int32_t run = 0;
        for (int32_t i = 0; i <= along; ++i) {
            if (i < along && inkAlong[i]) {
                ++run;
                continue;
            }
            if (run >= minRun)
                total += run;
            run = 0;
        }
    };
    if (alongRows) {
        // Each pair of rows: ink where either row is darker than its cell's threshold.
        std::vector<uint8_t> limits(size_t(std::max(g.width, 0))), next(limits.size()), ink(limits.size());
        for (int32_t y = 0; y + 1 < g.height; y += 2) {
            cells.row(y, limits.data());
            cells.row(y + 1, next.data());
            const uint8_t* top = g.pixels + int64_t(g.rowBytes) * y;
            const uint8_t* bottom = top + g.rowBytes;
            for (int32_t x = 0; x < g.width; ++x)
                ink[size_t(x)] = uint8_t((top[x] < limits[size_t(x)]) | (bottom[x] < next[size_t(x)]));
            addRuns(ink.data(), g.width);
        }
        return total;
    }
    // Each pair of columns, walked down a row at a time with a run per pair.
    const int32_t pairs = g.width / 2;
    std::vector<int32_t> runs(size_t(std::max(pairs, 0)));
    std::vector<uint8_t> limits(size_t(std::max(g.width, 0)));
    for (int32_t y = 0; y < g.height; ++y) {
        cells.row(y, limits.data());
        const uint8_t* row = g.pixels + int64_t(g.rowBytes) * y;
        // Without branches: a pair's ink ends its run's count or adds to it.
        int64_t ended = 0;
        for (int32_t q = 0; q < pairs; ++q) {
            const int32_t x = 2 * q;
            const int32_t ink = (row[x] < limits[size_t(x)]) | (row[x + 1] < limits[size_t(x + 1)]);
            const int32_t run = runs[size_t(q)];
            ended += ink == 0 && run >= minRun ? run : 0;
            runs[size_t(q)] = ink ? run + 1 : 0;
        }
        total += ended;
    }
    for (const int32_t run : runs)
        if (run >= minRun)
            total += run;
    return total;
}

// The long runs of ink (the stave lines) along the page's rows and down its columns, each per line
// sampled so that a page's shape does not weigh.
struct LongLines {
    int64_t rows = 0, columns = 0;
    bool ClearlyDown() const { return columns > 0 && columns >= 2 * rows; }
    bool ClearlyAlong() const { return rows > 0 && rows >= 2 * columns; }
};

LongLines MeasureLongLines(const GreyPageImage& g, const ThresholdGrid& grid)
{
    return LongLines{LongRuns(g, grid, true) * g.width, LongRuns(g, grid, false) * g.height};
}

} // namespace

int32_t NormaliseGreyPage(GreyPageImage& g, ThresholdGrid& grid, ThresholdCellMeasures* measures)
{
    const int32_t w = g.width, h = g.height;
    int32_t flags = 0;
    int32_t lo = 255, hi = 0;
    for (int32_t y = 0; y < h; y += 2)
        for (int32_t x = 0; x < w; x += 2) {
            lo = std::min<int32_t>(lo, Pixel(g, x, y));
            hi = std::max<int32_t>(hi, Pixel(g, x, y));
        }
    if (lo < hi && !(lo == 0 && hi == 255)) {
        uint8_t map[256];
        for (int32_t v = 0; v < 256; ++v)
            map[v] = uint8_t(std::clamp(int32_t(255.0 / (hi - lo) * (v - lo) + 0.5), 0, 255));
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = g.pixels + int64_t(g.rowBytes) * y;
            for (int32_t x = 0; x < w; ++x)
                row[x] = map[row[x]];
        }
    }
    BuildThresholdGrid(g, grid, 0, measures);
    setProgressPercent(20);
    // Each cell's threshold keeps at most about 40 % of its pixels darker than itself, so on a negative
    // page of music (white print on dark paper) the count below rarely reaches half the centre: the
    // centre's samples darker than mid-grey decide as well.
    int64_t dark = 0, darkSamples = 0, samples = 0;
    {
        const CellLookup cells(g, grid);
        std::vector<uint8_t> limits(size_t(std::max(w, 0)));
        for (int32_t y = h / 4; y < 3 * h / 4; ++y) {
            cells.row(y, limits.data());
            const uint8_t* row = g.pixels + int64_t(g.rowBytes) * y;
            for (int32_t x = w / 4; x < 3 * w / 4; ++x)
                dark += row[x] < limits[size_t(x)];
            if (y % 2 == 0)
                for (int32_t x = w / 4; x < 3 * w / 4; ++x)
                    if (x % 2 == 0) {
                        darkSamples += row[x] < 128;
                        ++samples;
                    }
        }
    }
    if ((dark > 0 && dark >= int64_t(w) * h / 8) || darkSamples * 2 > samples) {
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = g.pixels + int64_t(g.rowBytes) * y;
            for (int32_t x = 0; x < w; ++x)
                row[x] = uint8_t(255 - row[x]);
        }
        BuildThresholdGrid(g, grid, 0, measures);
        flags |= GreyPageInverted;
    }
    setProgressPercent(40);
    const int32_t t = 5 * w / 105, o = std::max(10 * w / 32 / 105, 2);
    // The lightest sample still darker than the cell threshold along each segment, summed.
    auto measure = [&](bool columns) {
        int64_t total = 0;
        const int32_t across = columns ? w : h, along = columns ? h : w;
        if (across < 3 || t <= 0 || t >= along || w < 21)
            return total;
        for (int32_t line = 1; line < across - 1; line += 2)
            for (int32_t s = 0; s == 0 || s < along - t; s += t) {
                int32_t value = 0;
                const int32_t limit = columns ? grid.cellOf(g, line, s) : grid.cellOf(g, s, line);
                for (int32_t i = s; i < std::min(s + t, along); i += o) {
                    const int32_t x = columns ? line : i, y = columns ? i : line;
                    int32_t darkest = Pixel(g, x, y);
                    if (columns)
                        darkest = std::min({darkest, int32_t(Pixel(g, x - 1, y)), int32_t(Pixel(g, x + 1, y))});
                    else
                        darkest = std::min({darkest, int32_t(Pixel(g, x, y - 1)), int32_t(Pixel(g, x, y + 1))});
                    if (darkest < limit)
                        value = std::max(value, darkest);
                }
                total += value;
            }
        return total;
    };
    const int64_t vertical = measure(true);
    setProgressPercent(45);
    const int64_t horizontal = measure(false);
    setProgressPercent(50);
    // The two measures lie within a few percent of each other on a clean page of dense music, and a
    // JPEG's noise tips them either way: where the stave lines clearly run one way they decide; only
    // where they do not do the measures, the page then being turned when its long runs of ink still
    // lie rather along its columns.
    const LongLines lines = MeasureLongLines(g, grid);
    const bool turn = lines.ClearlyDown() ||
                      (!lines.ClearlyAlong() && vertical < horizontal && lines.columns > lines.rows);
    if (!turn)
        return flags;
    if (measures)
        measures->valid = false;
    const int32_t newWidth = (h + 3) / 4 * 4;
    uint8_t* turned = static_cast<uint8_t*>(std::malloc(size_t(newWidth) * size_t(w)));
    if (!turned)
        return 0;
    // The columns added to reach whole words are paper, so that no ink edge appears beside the page.
    std::memset(turned, 255, size_t(newWidth) * size_t(w));
    for (int32_t y = 0; y < w; ++y)
        for (int32_t x = 0; x < h; ++x)
            turned[int64_t(newWidth) * y + x] = Pixel(g, y, h - 1 - x);
    g.width = newWidth;
    g.height = w;
    g.rowBytes = newWidth;
    g.pixelCount = int32_t(int64_t(newWidth) * w);
    g.pixels = turned;
    return flags | GreyPageTurned;
}

int32_t PureWhitePageDarkest(const GreyPageImage& g)
{
    const int32_t w = g.width, h = g.height;
    int64_t white = 0;
    int32_t least = 255;
    for (int32_t y = 0; y < h; y += 2)
        for (int32_t x = 0; x < w; x += 2) {
            white += Pixel(g, x, y) == 255;
            least = std::min<int32_t>(least, Pixel(g, x, y));
        }
    return double(white) >= 0.8 * double(int64_t(h / 2) * (w / 2)) ? least : -1;
}

bool BinariseGreyPage(const GreyPageImage& g, GreyPageImage& out, ThresholdGrid& grid, bool renderedPdf,
                      ThresholdCellMeasures* measures, int32_t oneThreshold)
{
    const int32_t w = g.width, h = g.height;
    int32_t level = oneThreshold;
    if (level <= 0 && renderedPdf) {
        if (const int32_t least = PureWhitePageDarkest(g); least >= 0)
            level = std::max(128 + least / 2, 192);
    }
    if (level > 0) {
        for (int32_t c = 0; c < grid.columns; ++c)
            for (int32_t r = 0; r < grid.rows; ++r)
                grid.at(c, r) = uint8_t(std::min(level, 255));
    } else {
        BuildThresholdGrid(g, grid, 1, measures);
    }
    setProgressPercent(80);
    const int64_t rowBytes = (int64_t(std::max(w, 1) - 1) / 32) * 4 + 4;
    const int64_t size = rowBytes * h;
    if (size > INT32_MAX)
        return false;
    uint8_t* bits = static_cast<uint8_t*>(std::calloc(size_t(std::max<int64_t>(size, 1)), 1));
    if (!bits)
        return false;
    // Each group of eight pixels takes the threshold of its first.
    const CellLookup cells(g, grid);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = g.pixels + int64_t(g.rowBytes) * y;
        uint8_t* line = bits + rowBytes * y;
        for (int32_t x = 0; x < w; x += 8) {
            const int32_t threshold = cells.at(x, y);
            uint8_t byte = 0;
            const int32_t n = std::min(8, w - x);
            for (int32_t j = 0; j < n; ++j)
                byte = uint8_t(byte | (row[x + j] < threshold) << j);
            line[x / 8] = byte;
        }
    }
    out = GreyPageImage{w, h, int32_t(rowBytes), 0, bits, int32_t(size)};
    setProgressPercent(90);
    return true;
}
