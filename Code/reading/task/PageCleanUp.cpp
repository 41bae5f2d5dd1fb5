#include "reading/task/PageCleanUp.h"

#include "pages/PageStore.h"
#include "platform/ShellBridges.h"
#include "reading/task/PagePreparation.h"
#include "score/PageData.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kHoleShareLimit = 0.0005;
constexpr int kMaxSweeps = 6;

// The top bit of each of the eight bytes set where that byte is not 0.
uint64_t NonZeroBytes(uint64_t word)
{
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return (((word & low7) + low7) | word) & ~low7;
}

// Eight bytes as one word, byte k in bits 8 k .. 8 k + 7 (so pixel x + 1 is the next bit up)
// whatever the processor's byte order; StoreWord puts such a word back.
uint64_t Word(const uint8_t* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

void StoreWord(uint8_t* bytes, uint64_t word)
{
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    std::memcpy(bytes, &word, 8);
}

// One sweep over rows first .. last, bytes from the second while their first pixel is below
// limit, passing by bytes all paper or all ink; test(x, y) answers the next pixel to test (x + 1, or
// further when it filled or cleared a run) and sets changed when it changed the image. Given the
// row and the row above it, an Idle may also answer that no test of a byte's eight pixels could
// change anything, so that the byte is passed by as the tests would have passed it: busy(here,
// up) whether a byte is tested, busy8 the same for eight bytes (each tested byte's top bit set),
// busy16 for sixteen (a bit a byte, SSE2); and from(row, above, x) the first pixel from x on in x's
// byte whose test might change something (the next byte's first when none might).
struct NeverIdle {
    static bool busy(uint8_t here, uint8_t) { return here != 0 && here != 255; }
    static uint64_t busy8(uint64_t here, uint64_t) { return NonZeroBytes(here) & NonZeroBytes(~here); }
#if defined(__SSE2__)
    static uint32_t busy16(__m128i here, __m128i)
    {
        const __m128i passed = _mm_or_si128(_mm_cmpeq_epi8(here, _mm_setzero_si128()),
                                            _mm_cmpeq_epi8(here, _mm_set1_epi8(-1)));
        return ~uint32_t(_mm_movemask_epi8(passed)) & 0xFFFF;
    }
#endif
    static int32_t from(const uint8_t*, const uint8_t*, int32_t x) { return x; }
};

// The first byte from b before end that a sweep does not pass by; end when there is none. No test
// runs meanwhile, so each byte is passed by just as it would be when reached by itself.
template <class Idle>
int32_t FirstBusy(const uint8_t* row, const uint8_t* above, int32_t b, int32_t end)
{
#if defined(__SSE2__)
    for (; b + 16 <= end; b += 16) {
        const uint32_t busy = Idle::busy16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + b)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + b)));
        if (busy)
            return b + std::countr_zero(busy);
    }
#endif
    for (; b + 8 <= end; b += 8)
        if (const uint64_t busy = Idle::busy8(Word(row + b), Word(above + b)))
            return b + std::countr_zero(busy) / 8;
    for (; b < end; ++b)
        if (Idle::busy(row[b], above[b]))
            return b;
    return end;
}

template <class Test, class Idle = NeverIdle>
bool Sweep(const PagePixels& p, int32_t first, int32_t last, int32_t limit, int32_t percentBase,
           int32_t percentSpan, Test test, Idle = Idle())
{
    bool changed = false;
    // The bytes whose first pixel lies below limit.
    const int32_t end = limit > 0 ? (limit + 7) / 8 : 0;
    for (int32_t y = first; y <= last; ++y) {
        // The rows' addresses are taken once: the tests' byte stores would otherwise have the page's
        // address read again at every pixel.
        const uint8_t* const row = p.row(y);
        const uint8_t* const above = p.row(y - 1);
        for (int32_t x = 8; (x >> 3) * 8 < limit;) {
            if ((x & 7) == 0) {
                const int32_t b = FirstBusy<Idle>(row, above, x >> 3, end);
                if (b >= end)
                    break;
                x = b * 8;
            }
            if (const int32_t next = Idle::from(row, above, x); next != x) {
                x = next;
                continue;
            }
            x = std::max(x + 1, test(x, y, changed));
        }
        if (y % 100 == 0 && p.height > 0)
            setProgressPercent(percentBase + int32_t(int64_t(percentSpan) * y / p.height));
    }
    return changed;
}

template <class Test, class Idle = NeverIdle>
void Sweeps(const PagePixels& p, int32_t first, int32_t last, int32_t limit, int32_t base, int32_t span, Test test,
            Idle idle = Idle())
{
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep)
        if (!Sweep(p, first, last, limit, base + span * sweep, span, test, idle))
            break;
}

// Holes per ink pixel over every 7th row and every second byte; negative without ink.
double HoleShare(const PagePixels& p)
{
    int64_t ink = 0, holes = 0;
    for (int32_t y = 1; y < p.height - 1; y += 7) {
        const uint8_t* row = p.row(y);
        for (int32_t b = 1; b * 8 < p.width - 8; b += 2) {
            // Four sampled bytes of paper at once.
            if ((b + 6) * 8 < p.width - 8 && (Word(row + b) & 0x00FF00FF00FF00FFull) == 0) {
                b += 6;
                continue;
            }
            if (row[b] == 255) {
                ink += 8;
                continue;
            }
            if (row[b] == 0)
                continue;
            for (int32_t x = b * 8; x < b * 8 + 8; ++x) {
                if (p.bit(x, y))
                    ++ink;
                else if (p.bit(x, y - 1) && p.bit(x, y + 1) && p.bit(x - 1, y) && p.bit(x + 1, y))
                    ++holes;
            }
        }
    }
    return ink > 0 ? double(holes) / double(ink) : -1;
}

// Fills a clear run (ink) or clears a set run (!ink) of at most maxSide pixels square at pixel l of
// row y: the first fitting size and placement. Answers the next pixel to test.
int32_t FillSquare(const PagePixels& p, int32_t l, int32_t y, int32_t maxSide, int32_t sizeStep, bool ink, bool& changed)
{
    auto lineIs = [&](int32_t row, int32_t from, int32_t to) {
        for (int32_t x = std::max(from, 0); x <= to; ++x)
            if (p.bit(x, row) != ink)
                return false;
        return true;
    };
    auto columnIs = [&](int32_t column, int32_t from, int32_t to) {
        for (int32_t r = from; r <= to; ++r)
            if (p.bit(column, r) != ink)
                return false;
        return true;
    };
    for (int32_t m = 2; m <= maxSide; m += sizeStep)
        for (int32_t n = l + 1 - m; n <= l; ++n) {
            // The sides are those of the placement itself, so that the square filled is the one tested.
            if (!lineIs(y - 1, n, n + m - 1) || !lineIs(y + m, n, n + m - 1) || n - 1 < 0 ||
                !columnIs(n - 1, y, y + m - 1) || !columnIs(n + m, y, y + m - 1))
                continue;
            for (int32_t r = y; r < y + m; ++r)
                for (int32_t x = std::max(n, 0); x <= n + m - 1; ++x)
                    p.setBit(x, r, ink);
            changed = true;
            return n + m + 1;
        }
    return l + 1;
}

// Every square tried at an ink pixel has paper above it in the row above: ink with ink above it
// clears nothing, nor does paper, so a byte whose ink has ink above it throughout is passed by, and
// in the others only the ink pixels with paper above are tested.
struct InkUnderInk {
    static bool busy(uint8_t here, uint8_t up) { return here != 255 && (here & ~up) != 0; }
    static uint64_t busy8(uint64_t here, uint64_t up) { return NonZeroBytes(here & ~up) & NonZeroBytes(~here); }
#if defined(__SSE2__)
    static uint32_t busy16(__m128i here, __m128i up)
    {
        const __m128i passed = _mm_or_si128(_mm_cmpeq_epi8(_mm_andnot_si128(up, here), _mm_setzero_si128()),
                                            _mm_cmpeq_epi8(here, _mm_set1_epi8(-1)));
        return ~uint32_t(_mm_movemask_epi8(passed)) & 0xFFFF;
    }
#endif
    static int32_t from(const uint8_t* row, const uint8_t* above, int32_t x)
    {
        const uint32_t open = uint32_t(row[x >> 3] & ~above[x >> 3]) >> (x & 7);
        return open ? x + std::countr_zero(open) : (x | 7) + 1;
    }
};

} // namespace

void CleanUpPixels(const PagePixels& p, int32_t r, bool readHandwritten, bool handwrittenPage)
{
    ShowProgressText("MGS_cleanupimage");
    setProgressPercent(0);
    if (r < 100 || !p.data || p.bits != 1)
        return;
    const int32_t w = p.width, h = p.height;
    const double share = h >= 3 && w > 16 ? HoleShare(p) : -1;
    const bool holesMany = share > kHoleShareLimit;
    if (!readHandwritten && holesMany && w > 16)
        Sweeps(p, 1, h - 2, w - 8, 4, 4, [&](int32_t x, int32_t y, bool& changed) {
            if (p.bit(x, y))
                return x + 1;
            if ((p.bit(x, y - 1) || p.bit(x - 1, y - 1)) && (p.bit(x - 1, y) || p.bit(x - 1, y + 1)) &&
                (p.bit(x, y + 1) || p.bit(x + 1, y + 1)) && (p.bit(x + 1, y) || p.bit(x + 1, y - 1))) {
                p.setBit(x, y, true);
                changed = true;
            }
            return x + 1;
        });
    const int32_t t = r / 100, g = std::max(r / 200, 1);
    if (!readHandwritten && !handwrittenPage && holesMany && h - t - 1 > 1 && r >= 200)
        Sweeps(p, 1, h - t - 2, w - t - 8, 24, 6, [&](int32_t x, int32_t y, bool& changed) {
            return p.bit(x, y) ? x + 1 : FillSquare(p, x, y, t, g, true, changed);
        });
    if (r < 150)
        return;
    // Lone ink pixels go. Taking one away changes no other pixel's answer (a pixel beside it would
    // have kept it), so a byte's eight are answered at once from the three rows around it.
    if (w > 16) {
        const int32_t bytes = (w - 8 + 7) / 8;
        for (int32_t y = 1; y <= h - 2; ++y) {
            const uint8_t* above = p.row(y - 1);
            uint8_t* row = p.row(y);
            const uint8_t* below = p.row(y + 1);
            // Eight bytes at a time as one word, the pixels beside its ends taken from the bytes
            // either side; a byte all paper or all ink comes out as it went in, so none needs
            // passing by.
            int32_t b = 1;
            for (; b + 8 <= bytes; b += 8) {
                const uint64_t m = Word(row + b);
                if (!m)
                    continue;
                const uint64_t across = Word(above + b) | Word(below + b), all = across | m;
                const uint64_t ends = uint64_t((above[b - 1] | row[b - 1] | below[b - 1]) >> 7) |
                                      uint64_t((above[b + 8] | row[b + 8] | below[b + 8]) & 1) << 63;
                const uint64_t near = across | all << 1 | all >> 1 | ends;
                const uint64_t kept = m & near;
                StoreWord(row + b, kept);
            }
            for (; b < bytes; ++b) {
                const uint8_t c = row[b];
                if (c == 0 || c == 255)
                    continue;
                auto around = [b](const uint8_t* r) {
                    return uint32_t(r[b - 1]) | uint32_t(r[b]) << 8 | uint32_t(r[b + 1]) << 16;
                };
                const uint32_t a = around(above), m = around(row), z = around(below);
                const uint32_t near = a | a << 1 | a >> 1 | z | z << 1 | z >> 1 | m << 1 | m >> 1;
                row[b] = uint8_t(c & (near >> 8));
            }
            if (y % 100 == 0 && p.height > 0)
                setProgressPercent(60 + int32_t(int64_t(10) * y / p.height));
        }
    }
    const int32_t t2 = r / 150, g2 = std::max(r / 300, 1);
    if (r >= 300 && h - t2 - 1 > 1)
        Sweeps(
            p, 1, h - t2 - 2, w - t2 - 8, 70, 5,
            [&](int32_t x, int32_t y, bool& changed) {
                return p.bit(x, y) ? FillSquare(p, x, y, t2, g2, false, changed) : x + 1;
            },
            InkUnderInk{});
}

void CleanUpPageImage()
{
    const PagePreparationServices& hooks = PagePreparationHooks();
    CleanUpPixels(PixelsOf(CurrentPageImage.load()), OutputPageData.resolution,
                  hooks.readHandwrittenMusic && hooks.readHandwrittenMusic(),
                  hooks.handwrittenPage && hooks.handwrittenPage());
}

bool FindPixelBounds(const PagePixels& p, int32_t r, PageBoundsRect* rect)
{
    *rect = PageBoundsRect();
    ShowProgressText("MGS_fndbound");
    const int32_t w = p.width, h = p.height, m = std::max(r / 2, 0);
    if (!p.data || p.bits != 1 || w < 8 || h < 8)
        return false;
    auto rowHolds = [&](int32_t y) {
        int64_t n = 0;
        for (int32_t x = 0; x < w; x += 8)
            n += p.bit(x, y);
        return n * 100 / (w / 8) >= 6;
    };
    auto columnHolds = [&](int32_t x) {
        int64_t n = 0;
        for (int32_t y = 0; y < h; y += 8)
            n += p.bit(x, y);
        return n * 100 / (h / 8) >= 6;
    };
    for (int32_t y = m; y <= h - 2; ++y)
        if (rowHolds(y)) {
            rect->top = y;
            break;
        }
    setProgressPercent(25);
    for (int32_t y = std::min(h - m, h - 1); y >= 1; --y)
        if (rowHolds(y)) {
            rect->bottom = y;
            break;
        }
    setProgressPercent(50);
    for (int32_t x = m; x <= w - 2; ++x)
        if (columnHolds(x)) {
            rect->left = x;
            break;
        }
    setProgressPercent(75);
    for (int32_t x = std::min(w - m, w - 1); x >= 1; --x)
        if (columnHolds(x)) {
            rect->right = x;
            break;
        }
    if (rect->top < 0 || rect->bottom < 0 || rect->left < 0 || rect->right < 0)
        return false;
    rect->top = std::max(rect->top - m, 0);
    rect->left = std::max(rect->left - m, 0);
    rect->bottom = std::min(rect->bottom + m, h - 1);
    rect->right = std::min(rect->right + m, w - 1);
    return true;
}

bool FindPageBounds(PageBoundsRect* rect)
{
    return FindPixelBounds(PixelsOf(CurrentPageImage.load()), OutputPageData.resolution, rect);
}

bool CropPageImage(PageBoundsRect rect)
{
    const PagePixels old = PixelsOf(CurrentPageImage.load());
    if (!old.data)
        return false;
    rect.right = std::min(rect.right, old.width - 1);
    rect.bottom = std::min(rect.bottom, old.height - 1);
    rect.top = std::max(rect.top, 0);
    rect.left = std::max(rect.left, 0);
    if (rect.right < rect.left + 3 || rect.bottom < rect.top + 3)
        return false;
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    return RemapWorkingImage(w, h, [](const void* context, int32_t x, int32_t y, int32_t* oldX, int32_t* oldY) {
        const PageBoundsRect& r = *static_cast<const PageBoundsRect*>(context);
        *oldX = r.left + x;
        *oldY = r.top + y;
    }, &rect, "MGS_cropimage");
}

bool AutoCropPageImage()
{
    PageBoundsRect rect;
    return FindPageBounds(&rect) && CropPageImage(rect);
}

void ClearPageImageEdges(SpriteArea* area)
{
    const PagePixels p = PixelsOf(area);
    if (!p.data || p.bits != 1)
        return;
    for (int32_t y : {0, 1, p.height - 2, p.height - 1})
        if (y >= 0 && y < p.height)
            std::memset(p.row(y), 0, size_t(p.rowBytes));
    const int64_t rowPixels = p.rowBytes * 8;
    for (int32_t y = 0; y < p.height; ++y) {
        for (int64_t x = 0; x < std::min<int64_t>(2, rowPixels); ++x)
            p.setBit(int32_t(x), y, false);
        for (int64_t x = std::max<int64_t>(p.width - 2, 0); x < rowPixels; ++x)
            p.setBit(int32_t(x), y, false);
    }
}
