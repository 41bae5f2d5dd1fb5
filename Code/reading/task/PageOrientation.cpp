#include "reading/task/PageOrientation.h"

#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "platform/MemoryBlocks.h"
#include "platform/ShellBridges.h"
#include "reading/task/PagePreparation.h"
#include "score/PageData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t ResolutionOrDefault()
{
    return OutputPageData.resolution > 0 ? OutputPageData.resolution : 300;
}

// The share in whole percent of rows 1 .. height - 3 whose byte column holds ink.
int32_t ColumnInkShare(const PagePixels& p, int32_t byteColumn, int32_t threshold)
{
    const int32_t rows = p.height - 3;
    if (rows <= 0)
        return 0;
    int64_t count = 0;
    for (int32_t y = 1; y <= rows; ++y)
        for (int32_t x = byteColumn * 8; x < byteColumn * 8 + 8 && x < p.width; ++x)
            if (p.ink(x, y, threshold)) {
                ++count;
                break;
            }
    return int32_t(count * 100 / rows);
}

// 8 times the ink-holding bytes among bytes 0 .. (width - 3) / 8 of the row, in percent of width - 3.
int32_t RowInkShare(const PagePixels& p, int32_t y, int32_t threshold)
{
    if (p.width <= 3)
        return 0;
    int64_t count = 0;
    for (int32_t b = 0; b <= (p.width - 3) / 8; ++b)
        for (int32_t x = b * 8; x < b * 8 + 8 && x < p.width; ++x)
            if (p.ink(x, y, threshold)) {
                ++count;
                break;
            }
    return int32_t(8 * count * 100 / (p.width - 3));
}

struct Margins {
    int32_t left, right, top, bottom;
};

Margins FindMargins(const PagePixels& p, int32_t threshold)
{
    const int32_t w = p.width, h = p.height;
    Margins m{8, w - 8, 8, h - 8};
    if (w >= 36 && h < 4)
        m.left = 16;
    else if (w >= 36)
        for (int32_t column = 1;; ++column) {
            const int32_t share = ColumnInkShare(p, column, threshold);
            m.left += 8;
            if (share < 30 || m.left >= w / 4)
                break;
        }
    if (m.right > w * 3 / 4) {
        if (h < 4)
            m.right = w - 16;
        else
            for (;;) {
                const int32_t share = ColumnInkShare(p, m.right / 8, threshold);
                m.right -= 8;
                if (share < 30 || m.right <= w * 3 / 4)
                    break;
            }
    }
    if (h >= 36) {
        m.top = h / 4;
        for (int32_t y = 8; y < h / 4; ++y)
            if (RowInkShare(p, y, threshold) < 30) {
                m.top = y + 8;
                break;
            }
    }
    if (m.bottom > h * 3 / 4) {
        const int32_t start = m.bottom;
        m.bottom = h * 3 / 4;
        for (int32_t y = start; y > h * 3 / 4; --y)
            if (RowInkShare(p, y, threshold) < 30) {
                m.bottom = y - 8;
                break;
            }
    }
    return m;
}

// The summed lengths of the runs of ink at least minRun long along rows (or columns).
int64_t RunScore(const PagePixels& p, const Margins& m, bool alongRows, int32_t minRun, int32_t threshold)
{
    auto inkAt = [&](int32_t x, int32_t y) {
        if (p.ink(x, y, threshold))
            return true;
        if (alongRows)
            return (y > 0 && p.ink(x, y - 1, threshold)) || (y + 1 < p.height && p.ink(x, y + 1, threshold));
        return (x > 0 && p.ink(x - 1, y, threshold)) || (x + 1 < p.width && p.ink(x + 1, y, threshold));
    };
    int64_t score = 0;
    const int32_t lineEnd = alongRows ? std::min(m.bottom, p.height) : std::min(m.right, p.width);
    const int32_t from = alongRows ? std::max(m.left, 0) : std::max(m.top, 0);
    const int32_t to = alongRows ? std::min(m.right, p.width) : std::min(m.bottom, p.height);
    for (int32_t line = alongRows ? std::max(m.top, 0) : std::max(m.left, 0); line < lineEnd; line += 4) {
        int64_t run = 0;
        for (int32_t i = from; i < to; ++i) {
            if (alongRows ? inkAt(i, line) : inkAt(line, i)) {
                ++run;
                continue;
            }
            if (run >= minRun)
                score += run;
            run = 0;
        }
        if (run >= minRun)
            score += run;
        const int32_t size = alongRows ? p.height : p.width;
        if (line % 64 == 0 && size > 0)
            setProgressPercent(int32_t(int64_t(line) * 50 / size + (alongRows ? 0 : 50)));
    }
    return score;
}

// The sample points of one angle's lines. Every line takes its samples at the same distances t along
// it (t = x0 + 16 i forward, x0 - 16 - 16 i backward), so the products of t with the angle's cosine
// and sine are made once per angle. A line's sample columns and rows each move one way only as i
// grows (rounding and truncation keep the order), so the samples on the page are those before the
// first one off it, which a halving search finds without testing every sample.
struct SkewLine {
    const PagePixels& page;
    int32_t levels;
    double cosA, sinA;
    int32_t x0;
    bool steep;
    // For each way, t cos a and t sin a of samples 0 .. reach; sample reach lies off the page
    // whatever the line.
    int64_t reach;
    std::vector<double> tCos[2], tSin[2];

    SkewLine(const PagePixels& p, int32_t lv, double c, double s, int32_t x, bool st)
        : page(p), levels(lv), cosA(c), sinA(s), x0(x), steep(st),
          reach(int64_t(std::hypot(double(p.width), double(p.height)) / 16) + 4)
    {
        for (int way = 0; way < 2; ++way) {
            tCos[way].resize(size_t(reach) + 1);
            tSin[way].resize(size_t(reach) + 1);
            for (int64_t i = 0; i <= reach; ++i) {
                const double t = way == 0 ? double(x0) + 16.0 * double(i) : double(x0 - 16) - 16.0 * double(i);
                tCos[way][size_t(i)] = t * cosA;
                tSin[way][size_t(i)] = t * sinA;
            }
        }
    }

    int64_t pixel(int32_t x, int32_t y) const
    {
        return levels == 2 ? int64_t(page.bit(x, y)) : int64_t(page.row(y)[x]);
    }

    // The pixels of one way (0 forward, 1 backward) along line l, raising stop as the walk sample
    // by sample would.
    int64_t oneWay(int way, double lSin, double lCos, bool& stop) const
    {
        const double *tc = tCos[way].data(), *ts = tSin[way].data();
        const int64_t width = page.width, height = page.height;
        auto xAt = [&](int64_t i) { return int64_t(tc[i] - lSin); };
        auto yAt = [&](int64_t i) { return int64_t(ts[i] + lCos); };
        auto on = [&](int64_t i) {
            const int64_t x = xAt(i), y = yAt(i);
            return x >= 0 && x < width && y >= 0 && y < height;
        };
        int64_t end = 0;
        if (on(0)) {
            int64_t lo = 0, hi = reach;
            if (on(hi))   // cannot happen: the line would be longer than the page's diagonal
                return sampleBySample(way, lSin, lCos, stop);
            while (hi - lo > 1) {
                const int64_t mid = lo + (hi - lo) / 2;
                (on(mid) ? lo : hi) = mid;
            }
            end = hi;
        }
        const int64_t xe = xAt(end), ye = yAt(end);
        const bool xOut = xe < 0 || xe >= width, yOut = ye < 0 || ye >= height;
        if ((!steep && yOut) || (steep && xOut))
            stop = true;
        int64_t total = 0;
        if (levels == 2)
            for (int64_t i = 0; i < end; ++i) {
                const int64_t x = xAt(i);
                total += (page.data[page.rowBytes * yAt(i) + (x >> 3)] >> (x & 7)) & 1;
            }
        else
            for (int64_t i = 0; i < end; ++i)
                total += page.data[page.rowBytes * yAt(i) + xAt(i)];
        return total;
    }

    // The plain walk, for a line the products do not reach across.
    int64_t sampleBySample(int way, double lSin, double lCos, bool& stop) const
    {
        int64_t total = 0;
        for (double t = way == 0 ? x0 : x0 - 16;; t += way == 0 ? 16 : -16) {
            const int64_t x = int64_t(t * cosA - lSin);
            const int64_t y = int64_t(t * sinA + lCos);
            const bool xOut = x < 0 || x >= page.width, yOut = y < 0 || y >= page.height;
            if (xOut || yOut) {
                if ((!steep && yOut) || (steep && xOut))
                    stop = true;
                return total;
            }
            total += pixel(int32_t(x), int32_t(y));
        }
    }

    // The ink sum along line l, raising stop when the line has left the image across the lines.
    int64_t sum(double l, bool& stop) const
    {
        const double lSin = l * sinA, lCos = l * cosA;
        const int64_t back = oneWay(1, lSin, lCos, stop);
        const int64_t forth = oneWay(0, lSin, lCos, stop);
        return 4 * (back + forth);
    }
};

double ScoreSkewAngle(const PagePixels& page, int32_t levels, double degrees)
{
    const double a = degrees * kPi / 180;
    const double halfW = page.width / 2, halfH = page.height / 2;
    const int32_t x0 = int32_t(std::cos(-a) * halfW - std::sin(-a) * halfH);
    const int32_t y0 = int32_t(std::sin(-a) * halfW + std::cos(-a) * halfH);
    const SkewLine line(page, levels, std::cos(a), std::sin(a), x0, degrees > 45 || degrees < -45);
    const int32_t s = SkewLineStep(ResolutionOrDefault());
    double score = 0;
    for (int direction = -1; direction <= 1; direction += 2)
        for (int64_t l = direction < 0 ? y0 - 4 : y0;; l += s * direction) {
            bool stop = false;
            const double d = double(line.sum(double(l), stop) - line.sum(double(l + 1), stop));
            if (stop)
                break;
            score += d * d;
        }
    return score;
}

int CacheIndex(double angle) { return int(angle * 20 + 3648); }

} // namespace

uint8_t MirrorByte(uint8_t byte)
{
    uint8_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (byte & (1 << i))
            out = uint8_t(out | (0x80 >> i));
    return out;
}

void InvertPageImageIfNeeded(double* histogram, int32_t levels)
{
    int32_t lo = -1, hi = 0;
    for (int32_t i = 0; i < levels; ++i)
        if (histogram[i] != 0) {
            if (lo < 0)
                lo = i;
            hi = i + 1;
        }
    if (lo < 0 || hi - lo < 2)
        return;
    const int32_t n = hi - lo;
    double dark = 0, light = 0;
    for (int32_t i = lo; i < hi; ++i)
        (i < lo + n / 2 ? dark : light) += histogram[i];
    if (levels == 2 ? dark > light : dark < light)
        return;
    ShowProgressText("MGS_invtcol");
    const PagePixels p = PixelsOf(SourceImage);
    for (int32_t y = 0; y < p.height; ++y) {
        uint8_t* row = p.row(y);
        for (int64_t b = 0; b < p.rowBytes; ++b)
            row[b] = uint8_t(~row[b]);
        if (p.bits == 1 && p.width % 8)   // the padding stays paper
            for (int64_t x = p.width; x < p.rowBytes * 8; ++x)
                row[x >> 3] = uint8_t(row[x >> 3] & ~(1 << (x & 7)));
        if (y % 64 == 0)
            setProgressPercent(int32_t(int64_t(y) * 100 / p.height));
    }
    BuildPageHistogram(histogram, levels);
}

bool IsPageOnSide(SpriteArea* area, int32_t levels, int32_t greyThreshold)
{
    ShowProgressText("MGS_isonside");
    PagePixels p = PixelsOf(area);
    if (!p.data || p.width <= 0 || p.height <= 0)
        return false;
    const int32_t threshold = levels == 2 ? 1 : greyThreshold;
    const Margins m = FindMargins(p, threshold);
    const int32_t dpi = ResolutionOrDefault();
    for (int32_t minRun : {std::max(dpi / 4, 1), std::max(dpi / 32, 1)}) {
        const int64_t h = RunScore(p, m, true, minRun, threshold) * p.height;
        const int64_t v = RunScore(p, m, false, minRun, threshold) * p.width;
        if (v * p.width != h * p.height)
            return v * p.width > h * p.height;
    }
    return false;
}

void TurnPageIfOnSide()
{
    if (IsPageOnSide(CurrentPageImage.load(), 2, 1))
        RotatePageImage90(0);
}

bool RotatePageImage90(int clockwise)
{
    const PagePixels old = PixelsOf(CurrentPageImage.load());
    if (!old.data)
        return false;
    const int32_t size[3] = {old.width, old.height, clockwise};
    return RemapWorkingImage(old.height, old.width, [](const void* context, int32_t x, int32_t y, int32_t* oldX, int32_t* oldY) {
        const int32_t* s = static_cast<const int32_t*>(context);
        *oldX = s[2] ? y : s[0] - 1 - y;
        *oldY = s[2] ? s[1] - 1 - x : x;
    }, size, "MGS_rot90");
}

void FlipPageImageUpsideDown()
{
    ShowProgressText("MGS_upsddown");
    const PagePixels page = PixelsOf(CurrentPageImage.load());
    for (PagePixels p : {page, PixelsOf(GreyImage)}) {
        if (!p.data)
            continue;
        // The companion may be wider (whole words): it mirrors about the page's width, so that its
        // pixels stay under those of the page and its padding stays at the right.
        if (p.bits == 8 && page.data)
            p.width = std::min(p.width, page.width);
        const int32_t pairs = (p.height + 1) / 2;
        std::vector<uint8_t> top(size_t(p.rowBytes)), bottom(size_t(p.rowBytes));
        auto mirrored = [&](const std::vector<uint8_t>& in, uint8_t* out) {
            if (p.bits == 8) {
                for (int32_t x = 0; x < p.width; ++x)
                    out[x] = in[size_t(p.width - 1 - x)];
                return;
            }
            if (p.width % 8 == 0) {
                for (int32_t b = 0; b < p.width / 8; ++b)
                    out[b] = MirrorByte(in[size_t(p.width / 8 - 1 - b)]);
                return;
            }
            std::memset(out, 0, size_t(p.rowBytes));
            for (int32_t x = 0; x < p.width; ++x) {
                const int32_t from = p.width - 1 - x;
                if ((in[size_t(from >> 3)] >> (from & 7)) & 1)
                    out[x >> 3] = uint8_t(out[x >> 3] | (1 << (x & 7)));
            }
        };
        for (int32_t i = 0; i < pairs; ++i) {
            uint8_t* a = p.row(i);
            uint8_t* b = p.row(p.height - 1 - i);
            std::memcpy(top.data(), a, top.size());
            std::memcpy(bottom.data(), b, bottom.size());
            mirrored(bottom, a);
            mirrored(top, b);
            if (i % 64 == 0 && p.height >= 2)
                setProgressPercent(int32_t(int64_t(i) * 100 / (p.height / 2)));
        }
    }
}

int32_t SkewLineStep(int32_t resolution) { return std::clamp(resolution / 100, 1, 4); }

double SearchSkewAngle(SkewScoreCache& cache, const PagePixels& page, int32_t levels, double centre,
                       double range, double step)
{
    double best = -1, bestAngle = 0;
    for (double a = centre - range; a <= centre + range; a += step) {
        const int index = CacheIndex(a);
        const bool cached = index >= 0 && index < int(cache.size());
        const double score = cached && cache[size_t(index)] != -1 ? cache[size_t(index)] : ScoreSkewAngle(page, levels, a);
        if (score > best) {
            best = score;
            bestAngle = a;
        }
    }
    const int index = CacheIndex(bestAngle);
    if (index >= 0 && index < int(cache.size()))
        cache[size_t(index)] = best;
    return bestAngle;
}

double MeasurePageImageSkew(int32_t levels, int32_t greyThreshold)
{
    SkewScoreCache cache(SkewCacheEntries, -1.0);
    const double centre = IsPageOnSide(SourceImage, levels, greyThreshold) ? 90 : 0;
    ShowProgressText("MGS_calcskew");
    setProgressPercent(0);
    const PagePixels page = PixelsOf(SourceImage);
    if (!page.data || page.width <= 0 || page.height <= 0)
        return 0;
    double best = SearchSkewAngle(cache, page, levels, centre, 8, 0.4);
    setProgressPercent(57);
    const double passes[3] = {0.2, 0.1, 0.05};
    const int32_t percents[3] = {71, 86, 100};
    for (int i = 0; i < 3; ++i) {
        best = SearchSkewAngle(cache, page, levels, best, passes[i], passes[i]);
        setProgressPercent(percents[i]);
    }
    return best;
}

namespace {

// The page rotated by the angle into a new area of the bits given, each new pixel the bilinear blend
// of the four old ones it falls among (value(column, row) gives an old pixel from 0 ink-free to 1);
// store(pixels, x, y, blend) writes a new one, and pixels outside the old page keep the new area's
// paper. Null when the area cannot be allocated or the turned page would hold no row or no column.
template <typename Value, typename Store>
SpriteArea* RotatedBySkew(const PagePixels& in, const char* name, int32_t bits, double degrees, Value value,
                          Store store)
{
    const double r = degrees * kPi / 180, c = std::cos(r), s = std::sin(r);
    const int64_t w = in.width, h = in.height;
    const int64_t W = std::llabs(int64_t(c * double(w))) + std::llabs(int64_t(s * double(h + 1)));
    const int64_t H = std::llabs(int64_t(s * double(w))) + std::llabs(int64_t(c * double(h + 1)));
    // The truncated sizes leave a page a pixel or so across no column or no row at all: such a page
    // is kept unrotated rather than stored as a picture of nothing.
    if (W > INT32_MAX || H > INT32_MAX || W < 1 || H < 1)
        return nullptr;
    SpriteArea* rotated = NewPageArea(int32_t(W), int32_t(H), bits, name, "ER_mempi");
    if (!rotated)
        return nullptr;
    const PagePixels out = PixelsOf(rotated);
    const double m0 = degrees > 0 ? -double(w) * s * c : double(h) * s * s;
    const double n0 = degrees > 0 ? double(w) * s * s : double(h) * s * c;
    ShowProgressText("MGS_rotating");
    for (int64_t y = 0; y < H; ++y) {
        double m = m0 + double(y) * c, n = n0 - double(y) * s;
        for (int64_t x = 0; x < W; ++x, m += s, n += c) {
            const int64_t q = int64_t(m), sc = int64_t(n);
            if (q < 0 || sc < 0 || q >= h || sc >= w)
                continue;
            const double fy = m - double(q), fx = n - double(sc);
            const bool down = fy > 0 && q + 1 < h, right = fx > 0 && sc + 1 < w;
            double v = (1 - fx) * (1 - fy) * value(sc, q);
            if (down)
                v += (1 - fx) * fy * value(sc, q + 1);
            if (down && right)
                v += fx * fy * value(sc + 1, q + 1);
            if (right)
                v += fx * (1 - fy) * value(sc + 1, q);
            store(out, int32_t(x), int32_t(y), v);
        }
        if (y % 64 == 0)
            setProgressPercent(int32_t(y * 100 / H));
    }
    return rotated;
}

} // namespace

bool RotatePageImageBySkew(SpriteArea*& source, SpriteArea*& destination, double degrees)
{
    if (degrees == 0) {
        if (destination && destination != source)
            Block_Free(destination);
        destination = source;
        source = nullptr;
        return true;
    }
    const PagePixels in = PixelsOf(source);
    if (!in.data)
        return false;
    SpriteArea* rotated = RotatedBySkew(
        in, source->sprite.name, 1, degrees,
        [&](int64_t col, int64_t row) { return in.bit(int32_t(col), int32_t(row)) ? 1.0 : 0.0; },
        [](const PagePixels& out, int32_t x, int32_t y, double v) {
            if (v >= 0.5)
                out.setBit(x, y, true);
        });
    if (!rotated)
        return false;
    Block_Free(source);
    if (destination)
        Block_Free(destination);
    destination = rotated;
    return true;
}

bool RotateGreyPageBySkew(SpriteArea*& grey, double degrees)
{
    const PagePixels in = PixelsOf(grey);
    if (degrees == 0 || !in.data || in.bits != 8)
        return degrees == 0;
    // Blended as darkness, so that paper beyond the old page's edge stays the new area's white.
    SpriteArea* rotated = RotatedBySkew(
        in, grey->sprite.name, 8, degrees,
        [&](int64_t col, int64_t row) { return (255 - in.row(int32_t(row))[col]) / 255.0; },
        [](const PagePixels& out, int32_t x, int32_t y, double v) {
            out.row(y)[x] = uint8_t(255 - std::lround(std::clamp(v, 0.0, 1.0) * 255));
        });
    if (!rotated)
        return false;
    Block_Free(grey);
    grey = rotated;
    return true;
}
