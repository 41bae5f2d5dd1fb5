#include "reading/stages/StemEndMeasurement.h"

#include "reading/interpretation/CandidatePairTests.h"
#include "reading/interpretation/CurveCandidates.h"
#include "reading/interpretation/PageStaffMetrics.h"
#include "reading/interpretation/StaffGeometry.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int32_t Sign(int32_t v) { return v < 0 ? -1 : 1; }

// A row offset of a slope-scaled distance: odd halves move away from zero, then halved.
int32_t HalfRise(int64_t a)
{
    int64_t q = a / 4096;
    if (q & 1)
        q += a < -4095 ? -1 : 1;
    return int32_t(q / 2);
}

// The first ink from x going by sign(d), within |3d / 2| steps; -1 when none.
int32_t FirstInk(const BitImage& image, int32_t x, int32_t d, int32_t y)
{
    const int32_t n = std::abs(3 * d / 2), step = Sign(d);
    int32_t p = x;
    for (int32_t k = 0; k <= n; ++k, p += step) {
        if (p <= 0 || p >= image.width - 1)
            return -1;
        if (image.ink(p, y))
            return p;
    }
    return -1;
}

int32_t RowOf(const TStemScanArea& area, int32_t offset)
{
    return area.scanDown ? area.scanStart + offset : area.scanStart - offset;
}

// Removes entry k of parallel interval lists, keeping the order.
template <class A, class B> void RemoveAt(A* a, B* b, int16_t& count, int32_t k)
{
    std::memmove(a + k, a + k + 1, sizeof(A) * size_t(count - k - 1));
    std::memmove(b + k, b + k + 1, sizeof(B) * size_t(count - k - 1));
    --count;
}

void RemoveRun(TStemScanArea& area, int32_t s, int32_t k)
{
    std::memmove(area.runWidth[s] + k, area.runWidth[s] + k + 1, sizeof(int32_t) * size_t(area.runCount[s] - k - 1));
    RemoveAt(area.runStart[s], area.runEnd[s], area.runCount[s], k);
}

void ClearArea(TStemScanArea& area)
{
    std::memset(area.runCount, 0, sizeof area.runCount);
    std::memset(area.stubCount, 0, sizeof area.stubCount);
    std::memset(area.steepCount, 0, sizeof area.steepCount);
    std::memset(area.mark, 0, sizeof area.mark);
}

bool OpensBefore(int32_t from, int32_t to, int32_t step) { return step > 0 ? from < to : from > to; }
bool AtOrBeyond(int32_t r, int32_t to, int32_t step) { return step > 0 ? r >= to : r <= to; }

// Walks rows from -> to by step, opening an interval at each row probe accepts and closing it at
// the first row it refuses; what is open at the end closes at the next row.
template <class Probe>
void ScanIntervals(int32_t from, int32_t to, int32_t step, int16_t* starts, int16_t* ends, int16_t& count, Probe probe)
{
    count = 0;
    if (step == 0 || !OpensBefore(from, to, step))
        return;
    bool open = false;
    int32_t start = 0, r = from;
    for (;; r += step) {
        const bool hit = probe(r);
        const int32_t off = std::abs(r - from);
        if (!open && hit) {
            open = true;
            start = off;
        } else if (open && !hit) {
            open = false;
            if (count < kScanIntervals && start < off) {
                starts[count] = int16_t(start);
                ends[count] = int16_t(off);
                ++count;
            }
        }
        if (AtOrBeyond(r, to, step))
            break;
    }
    const int32_t off = std::abs(r + step - from);
    if (open && count < kScanIntervals && start < off) {
        starts[count] = int16_t(start);
        ends[count] = int16_t(off);
        ++count;
    }
}

void MeasureSide(const BitImage& image, const TNoteCandidate* candidates, int32_t count, int32_t i,
                 const TStaveRecord* staves, int32_t staveCount, int32_t stave, TStemScanArea& area, int32_t side,
                 int32_t length, int32_t x, bool down, const BitImage* page)
{
    SetStaffScaleMetrics(staves, stave);
    const float h = float(GetStaffSpaceHeight(staves, staveCount, stave) / 2);
    const int32_t U = Interpretation().StaffUnit, U2 = Interpretation().StaffHalfUnit;
    const int32_t t = staves[stave].thickness;
    const int32_t height = image.height;
    const TNoteCandidate& c = candidates[i];
    const int32_t d = side ? U : -U;

    // Where the stem ends: the last inked row near its column, a gap of more than U + 1 rows ending it.
    // The length counts whole spaces from half a space beyond the head (rounded), both ways; the walk
    // starts where that count ends and goes one gap further, so an outer beam the rounding left out
    // is still reached.
    const auto lastStemRow = [&](int32_t from, int32_t to) {
        int32_t last = -1, gap = 0;
        for (int32_t r = from; (down ? r < to : r > to) && from > 4 && r < height - 4 && (down || r >= 6);
             r += down ? 1 : -1) {
            bool black = false;
            for (int32_t q = x - 2 * U; q <= x + 2 * U && !black; ++q)
                black = image.ink(q, r) != 0;
            if (black) {
                last = r;
                gap = 0;
            } else if (++gap > U + 1) {
                break;
            }
        }
        return last;
    };
    const int32_t s = down ? c.top + int32_t(2 * h) + length - int32_t(h) : c.top - length - int32_t(h);
    const int32_t beyond = down ? int32_t(std::ceil(float(s) + 2 * h)) : int32_t(std::floor(float(s) - 2 * h));
    const int32_t last = lastStemRow(s, beyond);
    int32_t end = down ? (last >= 0 ? last + 1 : s + 1) : (last >= 0 ? last - 1 : s - 1);
    end = std::clamp(end, 4, std::max(4, height - 4));
    // A flag leaves the stem at its tip. Started past the tip, the walk above may have gone on into
    // a text standing a little beyond it (a chord name over the stave), whose letters then read as
    // flags; the flags are looked for only up to where the stem's own ink, followed from inside the
    // stem, ends. (Beams are still looked for up to the end above: on a worn page a stem's ink breaks
    // between its beams.)
    int32_t flagEnd = end;
    if (!down) {
        const int32_t inside = c.top - length + int32_t(h);
        const int32_t tip = lastStemRow(inside, beyond);
        if (tip >= 0)
            flagEnd = std::clamp(std::max(end, tip - 1), 4, std::max(4, height - 4));
    }

    const int32_t Gr = GetStaffSpaceHeightRounded(staves, staveCount, stave);
    const TNoteCandidate& e = candidates[FindChordEndHeadOnStem(candidates, count, i, down, end, Gr)];
    const int32_t start = down ? e.top + Gr + int32_t(h) : e.top - int32_t(h);
    ClearArea(area);
    if (down ? !(3 < start && start < end) : !(end < start && start < height - 4))
        return;
    area.scanStart = start;
    area.scanDown = down ? 1 : 0;
    const int32_t minRun = std::max(8, (c.right - c.left + U) / U);
    const int32_t step = down ? U2 : -U2;
    if (!ScanSlantRuns(image, area, start, end, step, x, d, minRun))
        return;
    DropThinIntervals(area, t);
    KeepRunsReachingStems(area, candidates, count, i, x, side, h);
    DropIntervalsOnSlurs(area, staves[stave].system, x, side, h);
    int32_t limits[kScanSlants];
    for (int32_t k = 0; k < kScanSlants; ++k)
        limits[k] = area.runCount[k] ? (down ? start - U + area.runStart[k][0] : start + U - area.runStart[k][0]) : start;
    ScanSlantStubs(image, area, limits, step, x, d);
    DropThinStubs(area, U + t);
    if (side == 1) {
        // The stave's lines are erased from the image the stages read, and with them ink of a flag
        // that crosses a line, close beside the line where the flag runs thin along it: the flag
        // probe would break there and the head lose its flag. The page before the erasure tells
        // which paper was ink.
        const ErasedLineInk erased = ErasedLineInkAt(page, staves, stave, x);
        ScanSteepRuns(image, area, flagEnd, step, FlagProbeColumn(image, x, d, start, flagEnd, step), d, &erased);
        DropFlagsOnHeads(area, candidates, count, x, h);
        DropSteepMisfits(area, int32_t(h * 5 / 3), int32_t(h));
    }
}

}  // namespace

TStemEndRecord* StemRecordOfDirection(const StemEndArrays& arrays, int32_t direction)
{
    return direction >= 1 && direction <= 4 ? arrays.dir[direction - 1] : nullptr;
}

int32_t StemXOfDirection(const TNoteCandidate& c, int32_t direction, int32_t unit)
{
    const int32_t offset = OffsetByte(c, direction - 1);
    return direction == StemUpLeft || direction == StemDownLeft ? c.left + offset - kStemUnits * unit
                                                                : c.right + kStemUnits * unit - offset;
}

int32_t StemLengthPixels(int32_t spaces, float halfGap) { return int32_t(float(spaces) * (2 * halfGap)); }

void MeasureStemUp(const BitImage& image, const TNoteCandidate* candidates, int32_t candidateCount, int32_t i,
                   const TStaveRecord* staves, int32_t staveCount, int32_t stave, TStemScanArea& area, int32_t side,
                   int32_t length, int32_t x, const BitImage* page)
{
    MeasureSide(image, candidates, candidateCount, i, staves, staveCount, stave, area, side, length, x, false, page);
}

void MeasureStemDown(const BitImage& image, const TNoteCandidate* candidates, int32_t candidateCount, int32_t i,
                     const TStaveRecord* staves, int32_t staveCount, int32_t stave, TStemScanArea& area, int32_t side,
                     int32_t length, int32_t x, const BitImage* page)
{
    MeasureSide(image, candidates, candidateCount, i, staves, staveCount, stave, area, side, length, x, true, page);
}

namespace {

// The page as every slant of one scan walks it.
struct SlantPage {
    const uint8_t* bits;
    int64_t rowBytes;
    int32_t width, height, unit;
};

SlantPage SlantPageOf(const BitImage& image)
{
    return {image.bits, image.rowBytes(), image.width, image.height, std::max(1, Interpretation().StaffUnit)};
}

// The longest stretch of a slant's walk read from one word of its row: a pair of pixels is read from
// two neighbouring bits of a 64-bit word that starts up to seven bits before the stretch.
constexpr int32_t kSlantStretch = 55;

// The row offsets of a slant's walk, HalfRise(j * rise) j columns from x, for j = 0 .. length - 1,
// and from each j the number of columns (1 to kSlantStretch) the walk stays on that offset.
struct SlantRows {
    std::vector<int32_t> rows, stay;
};
void FillSlantRows(SlantRows& walk, int64_t rise, int32_t length)
{
    const size_t n = size_t(std::max(0, length));
    walk.rows.resize(n);
    walk.stay.resize(n);
    for (size_t j = 0; j < n; ++j)
        walk.rows[j] = HalfRise(int64_t(j) * rise);
    for (size_t j = n; j-- > 0;)
        walk.stay[j] =
            j + 1 < n && walk.rows[j + 1] == walk.rows[j] ? std::min(walk.stay[j + 1] + 1, kSlantStretch) : 1;
}

// Row bytes from byte b on, as a little-endian word (the caller keeps b + 8 within the row).
inline uint64_t SlantWord(const uint8_t* row, int32_t b)
{
    uint64_t w;
    std::memcpy(&w, row + b, 8);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

// The walk of SlantWalkEnd below from column p, j steps from x (p at least 0, the page's bits there).
inline __attribute__((always_inline)) int32_t SlantWalkOn(const SlantPage& page, int32_t d, int32_t y,
                                                          const int32_t* rows, const int32_t* stay, int32_t p,
                                                          int32_t j)
{
    const int32_t step = Sign(d);
    // The walk goes a stretch of one row at a time: the stretch's pairs (p, p + 1) are read from one
    // word of the row, the first pair of paper found by its lowest bit going right and its highest
    // going left. p and p + 1 lie on the image; only the row is checked before the pixels are read.
    const int32_t lastPair = page.width - 2;
    while (p <= lastPair) {
        const int32_t r = y + rows[j];
        if (r < 0 || r >= page.height)
            break;
        const uint8_t* const row = page.bits + page.rowBytes * r;
        if (step > 0) {
            const int32_t n = std::min(stay[j], lastPair - p + 1);
            const int32_t b = p >> 3;
            uint64_t paper;
            if (b + 8 <= page.rowBytes) {
                const uint64_t w = SlantWord(row, b) >> (p & 7);
                paper = ~w & ~(w >> 1) & ((uint64_t(1) << n) - 1);
            } else {
                paper = 0;
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t q = p + i;
                    if (!((row[q >> 3] >> (q & 7)) & 1) && !((row[(q + 1) >> 3] >> ((q + 1) & 7)) & 1)) {
                        paper = uint64_t(1) << i;
                        break;
                    }
                }
            }
            if (paper) {
                p += std::countr_zero(paper);
                break;
            }
            p += n;
            j += n;
        } else {
            const int32_t n = std::min(stay[j], p + 1), low = p - n + 1;
            const int32_t b = low >> 3;
            uint64_t paper;
            if (b + 8 <= page.rowBytes) {
                const uint64_t w = SlantWord(row, b) >> (low & 7);
                paper = ~w & ~(w >> 1) & ((uint64_t(1) << n) - 1);
            } else {
                paper = 0;
                for (int32_t i = n - 1; i >= 0; --i) {
                    const int32_t q = low + i;
                    if (!((row[q >> 3] >> (q & 7)) & 1) && !((row[(q + 1) >> 3] >> ((q + 1) & 7)) & 1)) {
                        paper = uint64_t(1) << i;
                        break;
                    }
                }
            }
            if (paper) {
                p = low + (63 - std::countl_zero(paper));
                break;
            }
            p -= n;
            j += n;
            if (p < 0)
                break;
        }
    }
    return p;
}

// Where the walk of SlantRunLengthFrom below ends: the column of its first pair of paper, or the
// column past the page's edge it stopped at (p is at least 0).
inline __attribute__((always_inline)) int32_t SlantWalkEnd(const SlantPage& page, int32_t x, int32_t d, int32_t y,
                                                           const int32_t* rows, const int32_t* stay, int32_t p)
{
    if (!page.bits)
        return p;
    // p - x is j steps.
    int32_t j = std::abs(p - x);
    // p is the first ink of row y: where the walk starts on that row its first pair is ink.
    if (rows[j] == 0 && p < page.width - 1) {
        p += Sign(d);
        ++j;
        if (p < 0)
            return p;
    }
    return SlantWalkOn(page, d, y, rows, stay, p, j);
}

// SlantRunLength from p, the row's first ink from x (FirstInk, which does not depend on the slant),
// with rows the slant's row offsets and stay their stretches (FillSlantRows of 2 slope sign(d), at
// least the page's width + 2 long: p and x lie on the page).
inline __attribute__((always_inline)) int32_t SlantRunLengthFrom(const SlantPage& page, int32_t x, int32_t d,
                                                                 int32_t y, const int32_t* rows, const int32_t* stay,
                                                                 int32_t p)
{
    if (p < 0)
        return 0;
    return std::abs(x - SlantWalkEnd(page, x, d, y, rows, stay, p)) / page.unit;
}

}  // namespace

int32_t SlantRunLength(const BitImage& image, int32_t x, int32_t d, int32_t y, int32_t slope)
{
    const int32_t p = FirstInk(image, x, d, y);
    if (p < 0)
        return 0;
    SlantRows walk;
    FillSlantRows(walk, 2 * int64_t(slope) * Sign(d), std::max(image.width, std::abs(p - x) + 1) + 2);
    return SlantRunLengthFrom(SlantPageOf(image), x, d, y, walk.rows.data(), walk.stay.data(), p);
}

bool ScanSlantRuns(const BitImage& image, TStemScanArea& area, int32_t from, int32_t to, int32_t step, int32_t x,
                   int32_t d, int32_t minRun)
{
    int32_t lengths[256];
    // Every slant walks the same rows from the same first ink: each row's is found once.
    static thread_local std::vector<int32_t> firstInks;
    firstInks.clear();
    const bool opens = step != 0 && OpensBefore(from, to, step);
    for (int32_t r = from; opens; r += step) {
        firstInks.push_back(FirstInk(image, x, d, r));
        if (AtOrBeyond(r, to, step))
            break;
    }
    const SlantPage page = SlantPageOf(image);
    // Each slant's row offsets along its walk, the same for every scan of a page (a slant's rise
    // is 2 slope sign(d) whichever side it is walked to): made again only for another width. A
    // slant's walk keeps to its first row for its first flatSpan columns from x, and to the rows of
    // its neighbour (the slant next to it towards the flattest) for its first shared columns.
    struct SlantRowTable {
        int64_t rise[kScanSlants] = {};
        int32_t length = -1;
        SlantRows rows[kScanSlants], flat;
        int32_t flatSpan[kScanSlants] = {};
        // The slants from the flattest outwards, each one's neighbour (-1 for the first) and the
        // columns from x on where the two walk the same rows.
        int32_t order[kScanSlants] = {}, neighbour[kScanSlants] = {}, shared[kScanSlants] = {};
    };
    static thread_local SlantRowTable table;
    const int32_t length = std::max(0, page.width) + 2;
    if (table.length != length)
        FillSlantRows(table.flat, 0, length);
    bool remade = table.length != length;
    for (int32_t s = 0; s < kScanSlants; ++s) {
        const int64_t rise = 2 * int64_t(StemSlantTable[s].slope);
        if (table.length != length || table.rise[s] != rise) {
            FillSlantRows(table.rows[s], rise, length);
            table.rise[s] = rise;
            const std::vector<int32_t>& rows = table.rows[s].rows;
            table.flatSpan[s] = int32_t(std::find_if(rows.begin(), rows.end(), [](int32_t r) { return r != 0; }) -
                                        rows.begin());
            remade = true;
        }
    }
    table.length = length;
    if (remade) {
        int32_t flattest = 0;
        for (int32_t s = 1; s < kScanSlants; ++s)
            if (std::abs(table.rise[s]) < std::abs(table.rise[flattest]))
                flattest = s;
        table.order[0] = flattest;
        table.neighbour[flattest] = -1;
        table.shared[flattest] = 0;
        int32_t k = 1;
        for (int32_t dist = 1; k < kScanSlants; ++dist)
            for (const int32_t s : {flattest - dist, flattest + dist}) {
                if (s < 0 || s >= kScanSlants)
                    continue;
                const int32_t nb = s < flattest ? s + 1 : s - 1;
                const std::vector<int32_t>&a = table.rows[s].rows, &b = table.rows[nb].rows;
                table.order[k++] = s;
                table.neighbour[s] = nb;
                table.shared[s] = int32_t(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
            }
    }
    // Where each row's walk ends along the row itself (the flat walk), in columns from x, and its
    // length. A slant that keeps to the row past that column meets the same pair of paper there
    // (or the same edge of the page), so its walk is the flat one: most walks end within a few
    // columns, where all but the steep slants are still on their first row. A slant leaving the
    // row before it found its first stretch on the row all ink, and goes on from where it leaves.
    // (A row without ink reaches 0 columns.)
    static thread_local std::vector<int32_t> flatReach;
    flatReach.clear();
    int32_t r = from;
    for (const int32_t p : firstInks) {
        const int32_t end = p < 0 ? x : SlantWalkEnd(page, x, d, r, table.flat.rows.data(), table.flat.stay.data(), p);
        r += step;
        flatReach.push_back(std::abs(end - x));
    }
    // Each slant's walks from every row, the flattest slants first: a walk that ends before the
    // slant leaves its neighbour's rows is its neighbour's walk (the same pixels read, the same pair
    // of paper or edge met), and most walks end within a few columns.
    // A walk's length is its reach in whole units. Only a length of minRun or more opens or extends
    // an interval, and most walks fall short of it: the reach is kept, and divided only where it
    // reaches minRun units (the same test without the division). A slant none of whose walks
    // reaches that far has no intervals, and its rows are not gone over again.
    const size_t rowCount = firstInks.size();
    const int32_t longReach = minRun * page.unit;
    static thread_local std::vector<int32_t> slantReach, pendingRows;
    slantReach.resize(rowCount * kScanSlants);
    pendingRows.resize(rowCount);
    bool reachesRun[kScanSlants] = {};
    for (const int32_t s : table.order) {
        const int32_t* rows = table.rows[s].rows.data();
        const int32_t* stay = table.rows[s].stay.data();
        const int32_t flatSpan = table.flatSpan[s], nb = table.neighbour[s], shared = table.shared[s];
        int32_t* reach = &slantReach[size_t(s) * rowCount];
        // The flattest slant has no neighbour: its rows are never the neighbour's.
        const int32_t* nbReach = nb >= 0 ? &slantReach[size_t(nb) * rowCount] : flatReach.data();
        const int32_t nbShared = nb >= 0 ? shared : INT32_MIN;
        // The rows whose walk is taken over are set first, without a branch, and the rows left to
        // walk listed: whether a row's walk is its neighbour's follows no pattern a branch could
        // foresee.
        int32_t furthest = 0;
        size_t walks = 0;
        for (size_t row = 0; row < rowCount; ++row) {
            const int32_t nbR = nbReach[row], flatR = flatReach[row];
            const bool takesNb = nbR < nbShared, takesFlat = flatSpan > flatR;
            const int32_t taken = takesNb ? nbR : takesFlat ? flatR : 0;
            reach[row] = taken;
            furthest = std::max(furthest, taken);
            pendingRows[walks] = int32_t(row);
            walks += !takesNb && !takesFlat && firstInks[row] >= 0;
        }
        for (size_t k = 0; k < walks; ++k) {
            const int32_t row = pendingRows[k], p = firstInks[size_t(row)];
            r = from + row * step;
            // The walk passes the columns the flat walk and the neighbour's walk both passed over
            // the same rows: its pairs there are ink. It goes on from the further of the two.
            const int32_t known = nb >= 0 ? std::max(flatSpan, shared) : flatSpan;
            int32_t end;
            if (known > std::abs(p - x) + 1) {
                // The walk's first step on from p and its stretch up to the known columns.
                const int32_t q = x + Sign(d) * known;
                end = q < 0 ? q : SlantWalkOn(page, d, r, rows, stay, q, known);
            } else {
                end = SlantWalkEnd(page, x, d, r, rows, stay, p);
            }
            reach[row] = std::abs(x - end);
            furthest = std::max(furthest, reach[row]);
        }
        reachesRun[s] = furthest >= longReach;
    }
    for (int32_t s = 0; s < kScanSlants; ++s) {
        int16_t& count = area.runCount[s];
        count = 0;
        if (!opens || !reachesRun[s])
            continue;
        const int32_t* reach = &slantReach[size_t(s) * rowCount];
        bool open = false;
        int32_t start = 0, n = 0;
        r = from;
        auto close = [&](int32_t off) {
            const int32_t width = RunWidthOfLengths(lengths, n);
            if (width > 0 && start < off && count < kScanIntervals) {
                area.runStart[s][count] = int16_t(start);
                area.runEnd[s][count] = int16_t(off);
                area.runWidth[s][count] = width;
                ++count;
            }
        };
        for (size_t row = 0;; r += step, ++row) {
            const int32_t L = reach[row] >= longReach ? reach[row] / page.unit : 0;
            const int32_t off = std::abs(r - from);
            if (!open) {
                if (L >= minRun) {
                    open = true;
                    start = off;
                    lengths[0] = L;
                    n = 1;
                }
            } else if (L < minRun) {
                open = false;
                close(off);
            } else {
                if (n >= 255)
                    return false;
                lengths[n++] = L;
            }
            if (AtOrBeyond(r, to, step))
                break;
        }
        if (open)
            close(std::abs(r + step - from));
    }
    return true;
}

int32_t RunWidthOfLengths(const int32_t* lengths, int32_t count)
{
    return MeanOfLargestCluster(lengths, count, 2) * Interpretation().StaffUnit;
}

namespace {

// A segment's points as offsets from its first ink: (round(cos d), round(sin spacing)) each.
struct SegmentPoints {
    int32_t dx[kSlantSteps], dy[kSlantSteps];
};
// The steep probes take their points from the same arrays.
static_assert(kSteepSteps <= kSlantSteps);

SegmentPoints PointsOf(int32_t points, int32_t d, int32_t spacing, const double* cosRow, const double* sinRow)
{
    SegmentPoints o{};
    for (int32_t k = 0; k < points && k < kSlantSteps; ++k) {
        o.dx[k] = RoundHalfAwayFromZero(cosRow[k] * d);
        o.dy[k] = RoundHalfAwayFromZero(sinRow[k] * spacing);
    }
    return o;
}

// ProbeSlantSegment from p, row y's first ink (none below 0), with the points rounded beforehand.
int32_t ProbeSlantSegmentFrom(const BitImage& image, int32_t p, int32_t points, int32_t y, const SegmentPoints& o)
{
    if (p < 0 || points <= 0)
        return 0;
    int32_t counted = 0;
    for (int32_t k = 0; k < points; ++k) {
        const int32_t px = p + o.dx[k], py = y + o.dy[k];
        if (!image.contains(px, py))
            continue;
        if (image.ink(px, py) || image.ink(px + 1, py))
            ++counted;
        else if (k > 0)
            break;
    }
    return counted * 100 / points;
}

// ProbeSteepSegment from p, row y's first ink (none below 0), with the points rounded beforehand.
int32_t ProbeSteepSegmentFrom(const BitImage& image, int32_t p, int32_t points, int32_t y, const SegmentPoints& o,
                              const ErasedLineInk* erased = nullptr)
{
    if (p < 0)
        return 0;
    bool passed = false;
    for (int32_t k = 1; k < points; ++k) {
        const int32_t px = p + o.dx[k], py = y + o.dy[k];
        if (!image.contains(px, py) || image.ink(px, py) || image.ink(px + 1, py))
            continue;
        if (passed || !erased || !erased->at(px, py))
            return 0;
        passed = true;
    }
    return 100;
}

// The first ink of the rows from, from + step, ... (FirstInk from x towards d), each found the
// first time a slant's scan asks for it: the slants of one scan walk the same rows.
struct FirstInks {
    const BitImage& image;
    int32_t x, d, from, step;
    std::vector<int32_t>& known;   // -2 while not asked
    int32_t of(int32_t r)
    {
        const size_t i = size_t(std::abs(r - from) / std::max(1, std::abs(step)));
        if (i >= known.size())
            known.resize(i + 1, -2);
        if (known[i] == -2)
            known[i] = FirstInk(image, x, d, r);
        return known[i];
    }
};

}  // namespace

int32_t ProbeSlantSegment(const BitImage& image, int32_t x, int32_t d, int32_t points, int32_t y, int32_t spacing,
                          const double* cosRow, const double* sinRow)
{
    const int32_t p = FirstInk(image, x, d, y);
    if (p < 0 || points <= 0)
        return 0;
    int32_t counted = 0;
    for (int32_t k = 0; k < points; ++k) {
        const int32_t px = p + RoundHalfAwayFromZero(cosRow[k] * d);
        const int32_t py = y + RoundHalfAwayFromZero(sinRow[k] * spacing);
        if (!image.contains(px, py))
            continue;
        if (image.ink(px, py) || image.ink(px + 1, py))
            ++counted;
        else if (k > 0)
            break;
    }
    return counted * 100 / points;
}

void ScanSlantStubs(const BitImage& image, TStemScanArea& area, const int32_t* limitRows, int32_t step, int32_t x,
                    int32_t d)
{
    // The points of each slant are rounded once a scan, and each row's first ink found once.
    static thread_local std::vector<int32_t> known;
    known.clear();
    FirstInks inks{image, x, d, area.scanStart, step, known};
    for (int32_t s = 0; s < kScanSlants; ++s) {
        const SegmentPoints o = PointsOf(4, d, std::abs(d), StemSlantTable[s].dx, StemSlantTable[s].dy);
        ScanIntervals(area.scanStart, limitRows[s], step, area.stubStart[s], area.stubEnd[s], area.stubCount[s],
                      [&](int32_t r) { return ProbeSlantSegmentFrom(image, inks.of(r), 4, r, o) >= 100; });
    }
}

int32_t ProbeSteepSegment(const BitImage& image, int32_t x, int32_t d, int32_t points, int32_t y, int32_t spacing,
                          const double* cosRow, const double* sinRow)
{
    const int32_t p = FirstInk(image, x, d, y);
    if (p < 0)
        return 0;
    for (int32_t k = 1; k < points; ++k) {
        const int32_t px = p + RoundHalfAwayFromZero(cosRow[k] * d);
        const int32_t py = y + RoundHalfAwayFromZero(sinRow[k] * spacing);
        if (image.contains(px, py) && !image.ink(px, py) && !image.ink(px + 1, py))
            return 0;
    }
    return 100;
}

namespace {

// How far a stem's ink runs from column x towards sign(d) in most of the rows from from to to (by
// step), x itself counted; 0 where x is paper in most of them. A row's run is counted up to limit.
int32_t StemInkExtent(const BitImage& image, int32_t x, int32_t d, int32_t from, int32_t to, int32_t step,
                      int32_t limit)
{
    std::vector<int32_t> runs;
    for (int32_t y = from; step > 0 ? y < to : y > to; y += step) {
        int32_t n = 0;
        for (int32_t p = x; n < limit && image.contains(p, y) && image.ink(p, y); p += Sign(d))
            ++n;
        runs.push_back(n);
    }
    if (runs.empty())
        return 0;
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int32_t FlagProbeColumn(const BitImage& image, int32_t x, int32_t d, int32_t from, int32_t to, int32_t step)
{
    // A flag is looked for from the stem's edge as the probe steps a unit (d) at a time; a heavy
    // engraving's stem is more than two units wide, and probed from inside it its own ink reads as
    // a flag. The probe then starts a unit inside the stem's far edge, as on a stem a unit wide.
    // Ink running on for four units or more is no stem's edge (the heads of a chord beside it):
    // the probe stays.
    const int32_t unit = std::abs(d);
    const int32_t inside = StemInkExtent(image, x, d, from, to, step, 4 * unit);
    return inside > 2 * unit && inside < 4 * unit ? x + Sign(d) * (inside - unit) : x;
}

bool ErasedLineInk::at(int32_t x, int32_t y) const
{
    if (!page)
        return false;
    const auto ink = [&](int32_t q, int32_t r) { return page->contains(q, r) && page->ink(q, r); };
    const int32_t q = ink(x, y) ? x : ink(x + 1, y) ? x + 1 : -1;
    if (q < 0)
        return false;
    bool nearLine = false;
    for (int32_t i = 0; i < count && !nearLine; ++i)
        nearLine = std::abs(y - line[i]) <= reach;
    if (!nearLine)
        return false;
    // A stroke crossing the line, not the line's own ink: its column's ink runs on past a line's
    // thickness.
    int32_t top = y, bottom = y;
    while (bottom - top <= thick && ink(q, top - 1))
        --top;
    while (bottom - top <= thick && ink(q, bottom + 1))
        ++bottom;
    return bottom - top > thick;
}

ErasedLineInk ErasedLineInkAt(const BitImage* page, const TStaveRecord* staves, int32_t stave, int32_t x)
{
    ErasedLineInk ink;
    if (!page || !page->bits)
        return ink;
    const TStaveRecord& r = staves[stave];
    const int32_t t = std::max<int32_t>(1, r.thickness);
    ink.page = page;
    ink.thick = t + 1;
    ink.reach = 2 * t;
    for (int32_t i = 0; i < std::clamp<int32_t>(r.lineCount, 0, 6); ++i)
        ink.line[ink.count++] = r.top + GetStaffLineYRounded(staves, stave, i, x);
    return ink;
}

void ScanSteepRuns(const BitImage& image, TStemScanArea& area, int32_t to, int32_t step, int32_t x, int32_t d,
                   const ErasedLineInk* erased)
{
    static thread_local std::vector<int32_t> known;
    known.clear();
    FirstInks inks{image, x, d, area.scanStart, step, known};
    for (int32_t s = 0; s < kScanSteepSlants; ++s) {
        const SteepSlant& t = SteepSlantTable[s];
        const double* sines = area.scanDown ? t.dyNegated : t.dy;
        const SegmentPoints o = PointsOf(kSteepSteps, d, std::abs(d), t.dx, sines);
        ScanIntervals(area.scanStart, to, step, area.steepStart[s], area.steepEnd[s], area.steepCount[s],
                      [&](int32_t r) {
                          return ProbeSteepSegmentFrom(image, inks.of(r), kSteepSteps, r, o, erased) >= 100;
                      });
    }
}

void DropThinIntervals(TStemScanArea& area, int32_t thickness)
{
    for (int32_t s = 0; s < kScanSlants; ++s)
        for (int32_t k = 0; k < area.runCount[s];)
            if (area.runEnd[s][k] - area.runStart[s][k] <= thickness)
                RemoveRun(area, s, k);
            else
                ++k;
}

void DropThinStubs(TStemScanArea& area, int32_t limit)
{
    for (int32_t s = 0; s < kScanSlants; ++s)
        for (int32_t k = 0; k < area.stubCount[s];)
            if (area.stubEnd[s][k] - area.stubStart[s][k] <= limit)
                RemoveAt(area.stubStart[s], area.stubEnd[s], area.stubCount[s], k);
            else
                ++k;
}

void DropSteepMisfits(TStemScanArea& area, int32_t longest, int32_t earliest)
{
    for (int32_t s = 0; s < kScanSteepSlants; ++s)
        for (int32_t k = 0; k < area.steepCount[s];)
            if (area.steepStart[s][k] < earliest || area.steepEnd[s][k] - area.steepStart[s][k] > longest)
                RemoveAt(area.steepStart[s], area.steepEnd[s], area.steepCount[s], k);
            else
                ++k;
}

void KeepRunsReachingStems(TStemScanArea& area, const TNoteCandidate* candidates, int32_t count, int32_t i, int32_t x,
                           int32_t side, float halfGap)
{
    const int32_t U = Interpretation().StaffUnit;
    const int32_t Gi = int32_t(2 * halfGap);
    const TNoteCandidate& me = candidates[i];
    for (int32_t s = 0; s < kScanSlants; ++s) {
        const double cosine = std::cos(StemSlantTable[s].radians);
        for (int32_t k = 0; k < area.runCount[s];) {
            const int32_t w = area.runWidth[s][k];
            if (w > 3 * Gi || (s == kHorizontalSlant && w > 2 * Gi)) {
                ++k;
                continue;
            }
            const int32_t r = int32_t(w * cosine), tol = w / 4;
            const int32_t lo = side ? x - tol : x - r - tol, hi = side ? x + r + tol : x + tol;
            const double reachLo = side ? x - halfGap : x - r - halfGap, reachHi = side ? x + r + halfGap : x + halfGap;
            const int32_t r0 = RowOf(area, area.runStart[s][k]), r1 = RowOf(area, area.runEnd[s][k]);
            int32_t decided = 0;   // 1 same staff, 2 another staff
            for (int32_t j = 0; j < count && !decided; ++j) {
                const TNoteCandidate& o = candidates[j];
                if (j == i || !IsMeasuredKind(o.headCode) || std::abs(o.staffNumber - me.staffNumber) > 1 ||
                    o.right < lo || o.left > hi)
                    continue;
                for (int32_t dir = 1; dir <= 4 && !decided; ++dir) {
                    const int32_t L = o.stemLength[dir - 1];
                    if (L < 1)
                        continue;
                    const int32_t sx = StemXOfDirection(o, dir, U);
                    if (sx < reachLo || sx > reachHi || std::abs(sx - x) < Gi)
                        continue;
                    const bool up = dir <= 2;
                    const int32_t P1 = up ? o.top - Gi : o.top + (L + 2) * Gi;
                    const int32_t P2 = up ? o.top - (L + 1) * Gi : o.top + 2 * Gi;
                    const int32_t rise = HalfRise(int64_t(std::abs(sx - x)) * StemSlantTable[s].slope * 2);
                    const int32_t a = std::min(r0, r1) + rise, b = std::max(r0, r1) + rise;
                    if (a < P1 && b > P2)
                        decided = o.staffNumber == me.staffNumber ? 1 : 2;
                }
            }
            if (!decided) {
                RemoveRun(area, s, k);
                continue;
            }
            if (decided == 2)
                area.mark[s] = 1;
            ++k;
        }
    }
}

void DropIntervalsOnSlurs(TStemScanArea& area, int32_t system, int32_t x, int32_t side, float halfGap)
{
    for (int32_t s = 0; s < kScanSlants; ++s) {
        const double cosine = std::cos(StemSlantTable[s].radians);
        for (int32_t k = 0; k < area.runCount[s];) {
            // The engine's slur is a circle through the ends of the printed one and can stray by
            // more than a beam's thickness from it; a run as thick as a beam (three quarters of a
            // half gap or more) is no slur's stroke, whatever arc crosses its box.
            if (area.runEnd[s][k] - area.runStart[s][k] >= 0.75f * halfGap) {
                ++k;
                continue;
            }
            const int32_t r0 = RowOf(area, area.runStart[s][k]), r1 = RowOf(area, area.runEnd[s][k]);
            const int32_t reach = int32_t(area.runWidth[s][k] * cosine);
            const int32_t left = side ? x : x - reach, right = side ? x + reach : x;
            if (EngineSlurCrossesBox(system, left, std::min(r0, r1), right, std::max(r0, r1)))
                RemoveRun(area, s, k);
            else
                ++k;
        }
    }
}

void DropFlagsOnHeads(TStemScanArea& area, const TNoteCandidate* candidates, int32_t count, int32_t x, float halfGap)
{
    const int32_t U = Interpretation().StaffUnit;
    for (int32_t s = 0; s < kScanSteepSlants; ++s) {
        const SteepSlant& t = SteepSlantTable[s];
        const int32_t e = RoundHalfAwayFromZero(U * t.dx[kSteepSteps - 1]);
        for (int32_t k = 0; k < area.steepCount[s];) {
            int32_t top, bottom;
            if (area.scanDown) {
                top = area.scanStart + area.steepStart[s][k] + RoundHalfAwayFromZero(U * t.dyNegated[kSteepSteps - 1]);
                bottom = area.scanStart + area.steepEnd[s][k];
            } else {
                top = area.scanStart - area.steepEnd[s][k];
                bottom = area.scanStart + RoundHalfAwayFromZero(U * t.dy[kSteepSteps - 1]) - area.steepStart[s][k];
            }
            bool onHead = false;
            for (int32_t j = 0; j < count && !onHead; ++j) {
                const TNoteCandidate& c = candidates[j];
                onHead = IsMeasuredKind(c.headCode) && c.doubt <= kLastCountingDoubt && !c.isSmallHead &&
                         c.confidence > 99 && c.left <= x + e && c.right >= x && c.top <= bottom &&
                         c.top + 2 * halfGap >= top;
            }
            if (onHead)
                RemoveAt(area.steepStart[s], area.steepEnd[s], area.steepCount[s], k);
            else
                ++k;
        }
    }
}

void DropIntervalsInTexts(TStemScanArea& area, int32_t x, int32_t side, const TextBox* boxes, int32_t boxCount)
{
    const int32_t U = Interpretation().StaffUnit;
    auto meets = [&](int32_t off0, int32_t off1, int32_t reach) {
        const int32_t r0 = RowOf(area, off0), r1 = RowOf(area, off1);
        const int32_t top = std::min(r0, r1), bottom = std::max(r0, r1);
        const int32_t left = side ? x : x - reach, right = side ? x + reach : x;
        for (int32_t b = 0; b < boxCount; ++b)
            if (left <= boxes[b].right && boxes[b].left <= right && top <= boxes[b].bottom && boxes[b].top <= bottom)
                return true;
        return false;
    };
    for (int32_t s = 0; s < kScanSlants; ++s) {
        for (int32_t k = 0; k < area.runCount[s];)
            if (meets(area.runStart[s][k], area.runEnd[s][k], area.runWidth[s][k]))
                RemoveRun(area, s, k);
            else
                ++k;
        for (int32_t k = 0; k < area.stubCount[s];)
            if (meets(area.stubStart[s][k], area.stubEnd[s][k], 4 * U))
                RemoveAt(area.stubStart[s], area.stubEnd[s], area.stubCount[s], k);
            else
                ++k;
    }
    for (int32_t s = 0; s < kScanSteepSlants; ++s)
        for (int32_t k = 0; k < area.steepCount[s];)
            if (meets(area.steepStart[s][k], area.steepEnd[s][k], 7 * U))
                RemoveAt(area.steepStart[s], area.steepEnd[s], area.steepCount[s], k);
            else
                ++k;
}

int32_t FindChordEndHead(const TNoteCandidate* candidates, int32_t count, int32_t i, bool down)
{
    const TNoteCandidate& first = candidates[i];
    int32_t at = i;
    // Each hop moves one or two steps on, so a chord is crossed in at most count hops.
    for (int32_t hops = 0; hops < count; ++hops) {
        const TNoteCandidate& h = candidates[at];
        int32_t next = -1;
        for (int32_t j = 0; j < count && next < 0; ++j) {
            const TNoteCandidate& c = candidates[j];
            if (j == at || c.doubt >= 6 || !IsMeasuredKind(c.headCode) || c.staffNumber != first.staffNumber ||
                !ColumnsOverlap(c, first))
                continue;
            const int32_t steps = down ? h.position - c.position : c.position - h.position;
            if (steps == 1 || steps == 2)
                next = j;
        }
        if (next < 0)
            break;
        at = next;
    }
    return at;
}

int32_t FindChordEndHeadOnStem(const TNoteCandidate* candidates, int32_t count, int32_t i, bool down, int32_t end,
                               int32_t gap)
{
    // Only the one-or-two-step hop leaves the far head of a wide chord inside the scan, where it
    // reads as a flag of the stem and is then erased as part of it.
    const TNoteCandidate& first = candidates[i];
    int32_t at = FindChordEndHead(candidates, count, i, down);
    for (int32_t hops = 0; hops < count; ++hops) {
        const TNoteCandidate& h = candidates[at];
        int32_t next = -1, nearest = 0;
        for (int32_t j = 0; j < count; ++j) {
            const TNoteCandidate& c = candidates[j];
            if (j == at || c.doubt >= 6 || !IsMeasuredKind(c.headCode) || c.staffNumber != first.staffNumber ||
                !ColumnsOverlap(c, first))
                continue;
            const int32_t steps = down ? h.position - c.position : c.position - h.position;
            const bool ownStem = down ? c.stemLength[2] > 0 || c.stemLength[3] > 0
                                      : c.stemLength[0] > 0 || c.stemLength[1] > 0;
            const bool beforeEnd = down ? c.top + gap < end : c.top > end;
            if (steps > 2 && ownStem && beforeEnd && (next < 0 || steps < nearest))
                next = j, nearest = steps;
        }
        if (next < 0)
            break;
        at = FindChordEndHead(candidates, count, next, down);
    }
    return at;
}
