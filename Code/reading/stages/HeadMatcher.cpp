#include "reading/stages/HeadMatcher.h"

#include "reading/interpretation/EngineRecords.h"
#include "reading/stages/ClassifierData.h"
#include "reading/stages/FeatureGrids.h"
#include "reading/stages/SharedRecognition.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

enum Shape { kBlack = 0, kWhite = 1, kWholeShape = 2, kBreveShape = 3, kOtherBlack = 4, kShapes = 5 };

// Line sets of percussion staves with 3, 2 and 1 lines, per test.
bool StepIn(int32_t step, int32_t lines, const int32_t (&sets)[3][3])
{
    if (lines < 1 || lines > 3)
        return false;
    for (int32_t v : sets[3 - lines])
        if (v && v == step)
            return true;
    return false;
}

bool FiveLineKind(const TStaveRecord& s) { return s.kind == 0 || (s.kind == 2 && s.lineCount >= 4); }

// Bits 0, step, 2 step, ... of a 64-bit word, for steps 1 to 63.
uint64_t SamplePattern(int32_t step)
{
    static const auto patterns = [] {
        std::array<uint64_t, 64> p{};
        for (int32_t s = 1; s < 64; ++s)
            for (int32_t b = 0; b < 64; b += s)
                p[size_t(s)] |= uint64_t(1) << b;
        return p;
    }();
    return patterns[size_t(step)];
}

// The ink bits of a word. The build's target has no population-count instruction, and
// std::popcount there calls a library routine: the row shares count a million words a page.
inline int32_t InkBits(uint64_t v)
{
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int32_t((v * 0x0101010101010101ull) >> 56);
}

// The bits from bit k on, and those below bit k, for k from 0 to 64.
inline uint64_t BitsFrom(int32_t k) { return k >= 64 ? 0 : ~uint64_t(0) << k; }
inline uint64_t BitsBelow(int32_t k) { return k >= 64 ? ~uint64_t(0) : (uint64_t(1) << k) - 1; }

// a / b rounded down and up, for b above 0.
inline int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Row r against the diagonal of a box, from (x, bottom) to (x + across, top) with across at least 1:
// (r - the diagonal's row at column c) times across, in whole numbers. The row runs and the bands
// weigh each pixel of a head's box by it.
inline int64_t AcrossDiagonal(int32_t r, int32_t c, int32_t x, int32_t top, int32_t bottom, int32_t across)
{
    return int64_t(r - bottom) * across + int64_t(c - x) * (bottom - top);
}

// InkSamples, in line: the matcher's row shares ask for some ten million samples a page.
inline __attribute__((always_inline)) int32_t CountInkSamples(const uint8_t* row, int32_t rowBytes, int32_t c,
                                                              int32_t last, int32_t step)
{
    int32_t k = 0;
    // Up to 64 pixels from c at a time: the samples among them are the step's pattern of bits.
    if (step < 64)
        while (c <= last && (c >> 3) + 8 <= rowBytes) {
            uint64_t word;
            std::memcpy(&word, row + (c >> 3), 8);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word);
            const int32_t reach = std::min(64 - (c & 7), last - c + 1);
            uint64_t mask = SamplePattern(step);
            if (reach < 64)
                mask &= (uint64_t(1) << reach) - 1;
            k += InkBits((word >> (c & 7)) & mask);
            c += ((reach - 1) / step + 1) * step;
        }
    for (; c <= last; c += step)
        k += (row[c >> 3] >> (c & 7)) & 1;
    return k;
}

struct Page {
    const uint8_t* image;
    int32_t stride, width, height;  // width and height never negative
    // One unsigned comparison a coordinate: a negative one wraps past the page's size. The tests
    // run for every pixel the matcher looks at.
    bool inside(int32_t x, int32_t y) const { return uint32_t(x) < uint32_t(width) && uint32_t(y) < uint32_t(height); }
    bool ink(int32_t x, int32_t y) const
    {
        return inside(x, y) && ((image[int64_t(stride) * y + (x >> 3)] >> (x & 7)) & 1);
    }
    // Column x's pixels for rows the caller has found inside the page, read without the page test:
    // the column walks below read some eight million pixels a page.
    struct ColumnBits {
        const uint8_t* base;
        int64_t stride;
        int32_t shift;
        bool ink(int32_t y) const { return (base[stride * y] >> shift) & 1; }
    };
    ColumnBits column(int32_t x) const { return ColumnBits{image + (x >> 3), stride, x & 7}; }
    bool columnInside(int32_t x, int32_t y0, int32_t y1) const { return inside(x, y0) && inside(x, y1); }
    // Row y's bytes when its pixels x0..x1 all lie inside the page (else null), and a pixel of them:
    // the row walks over a head's box read them without the page test.
    const uint8_t* rowWithin(int32_t y, int32_t x0, int32_t x1) const
    {
        return inside(x0, y) && inside(x1, y) ? image + int64_t(stride) * y : nullptr;
    }
    static bool inkOf(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (x & 7)) & 1; }
    // Ink share 0-100 of row y's samples c0, c0 + step, ... up to c1 that lie in the page (0 when
    // none does). The matcher's edge, line and fill tests ask for some ten million samples a page:
    // the samples inside the page are found first and read from the row's bytes.
    int32_t rowShare(int32_t y, int32_t c0, int32_t c1, int32_t step) const
    {
        const Samples s = rowSamples(y, c0, c1, step);
        return s.onPage ? s.ink * 100 / s.onPage : 0;
    }
    // Row y's samples c0, c0 + step, ... up to c1 that lie in the page, and how many of them are ink.
    struct Samples {
        int32_t ink, onPage;
    };
    Samples rowSamples(int32_t y, int32_t c0, int32_t c1, int32_t step) const
    {
        if (uint32_t(y) >= uint32_t(height) || step <= 0)
            return {0, 0};
        int32_t c = c0;
        if (c < 0)
            c += int32_t((int64_t(-c) + step - 1) / step * step);
        const int32_t last = std::min(c1, width - 1);
        if (c > last)
            return {0, 0};
        const int32_t n = (last - c) / step + 1;
        return {CountInkSamples(image + int64_t(stride) * y, stride, c, last, step), n};
    }
    // Share 0-100 of the columns c0..c1 (every step) that meet ink within depth rows from row on,
    // going down (dir 1) or up (dir -1); 0 for an empty range.
    int32_t edgeShare(int32_t c0, int32_t c1, int32_t step, int32_t row, int32_t dir, int32_t depth) const
    {
        int32_t n = 0, hit = 0;
        for (int32_t c = c0; c <= c1; c += step) {
            ++n;
            for (int32_t d = 0; d < depth; ++d)
                if (ink(c, row + dir * d)) {
                    ++hit;
                    break;
                }
        }
        return n ? hit * 100 / n : 0;
    }
    // Ink share of a box sampled every step both ways (of its samples in the page; -1 for none),
    // counted a row at a time: the white and whole-note tests ask for a million samples a page.
    int32_t boxShare(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t step) const
    {
        int32_t n = 0, k = 0;
        for (int32_t r = y0; r <= y1; r += step) {
            const Samples s = rowSamples(r, x0, x1, step);
            n += s.onPage;
            k += s.ink;
        }
        return n ? k * 100 / n : -1;
    }
};

}  // namespace

int32_t InkSamples(const uint8_t* row, int32_t rowBytes, int32_t c, int32_t last, int32_t step)
{
    return CountInkSamples(row, rowBytes, c, last, step);
}

bool StepTopOnLine(const TStaveRecord& stave, int32_t step)
{
    static const int32_t sets[3][3] = {{11, 15, 19}, {11, 15, 0}, {11, 0, 0}};
    if (stave.kind == 1)
        return false;
    return FiveLineKind(stave) ? (step & 1) != 0 : StepIn(step, stave.lineCount, sets);
}

bool StepBottomOnLine(const TStaveRecord& stave, int32_t step)
{
    static const int32_t sets[3][3] = {{9, 13, 17}, {9, 13, 0}, {9, 0, 0}};
    if (stave.kind == 1)
        return false;
    return FiveLineKind(stave) ? (step & 1) != 0 : StepIn(step, stave.lineCount, sets);
}

bool StepCentredOnLine(const TStaveRecord& stave, int32_t step)
{
    static const int32_t sets[3][3] = {{10, 14, 18}, {10, 14, 0}, {10, 0, 0}};
    if (stave.kind == 1)
        return false;
    return FiveLineKind(stave) ? (step & 1) == 0 : StepIn(step, stave.lineCount, sets);
}

int32_t ScoreHeadDescriptor(const uint8_t* descriptor, bool centredOnLine, uint8_t* work1, uint8_t* work2,
                            uint8_t* work3)
{
    const std::vector<uint8_t>& area = ClassifierData.blockArea;
    int32_t best = 0;
    for (int32_t at = 0, k = 0; k < ClassifierData.blockCount && at + 4 <= int32_t(area.size()); ++k) {
        const int32_t length = area[size_t(at)] | area[size_t(at) + 1] << 8;
        if (length < 4)
            break;
        if (area[size_t(at) + 2] == 0xFF && area[size_t(at) + 3] == 1) {
            const uint8_t* field = FindMusicBlockParameters(at);
            if (field) {
                const int32_t n = field[1] >> 4;
                const bool onLineOnly = (n & 1) != 0, offLineOnly = ((n - 1) & 2) != 0;
                if (!(onLineOnly && !centredOnLine) && !(offLineOnly && centredOnLine)) {
                    int32_t cls = 0;
                    best = std::max(best, ScoreAgainstMusicBlock(at, descriptor, &cls, work1, work2, work3));
                }
            }
        }
        at += length;
    }
    return best;
}

bool MatchNoteheadAt(NoteheadRun& run, const uint8_t* image, int32_t x, int32_t windowTop, int32_t windowBottom,
                     int32_t spaceHeight, int32_t stride, int32_t lineThickness, int32_t step, bool skip,
                     int32_t fineStep, NoteheadMatch* slots, uint8_t* work1, uint8_t* work2, uint8_t* work3,
                     const TStaveRecord* staves, int32_t staveCount, int32_t stave, bool smallPass, bool percussion)
{
    if (skip || !image || !slots || !staves || stave < 0 || stave >= staveCount || spaceHeight <= 0)
        return false;
    ++run.matcherCalls;
    const int32_t Wi = spaceHeight;
    const int32_t t2 = std::max(1, fineStep), T = std::max(1, run.unit);
    const int32_t lt = std::max<int32_t>(0, lineThickness);
    const Page page{image, stride, std::max(0, run.pageWidth), std::max(0, run.pageHeight)};
    const TStaveRecord& st = staves[stave];
    const int32_t lines = std::max<int32_t>(1, st.lineCount);

    // On a heavy engraving (stave lines a quarter of a space thick or more) the stems are as heavy:
    // the engine gives a stem as the line through its middle, which lies well inside the heads of
    // its chord, so that a head the engine missed beside it was never tried where it begins. There
    // the engine's stems do not keep the own scan away; its heads and other objects still do.
    const bool heavy = 4 * st.thickness >= Wi;
    const int32_t exclude = smallPass ? 0x4800 : heavy ? kExcludeStems : 0;
    if (run.engineObjectInBox) {
        // The sweeps ask from column after column over the same rows: an object met covers the
        // queries up to its right edge without asking again.
        const int32_t yFrom = windowTop + Wi / 4, yTo = windowBottom - Wi / 4;
        NoteheadRun::EngineHit& hit = run.engineHit;
        if (run.columnsKept && hit.call == run.engineObjectInBox && hit.staves == staves && hit.count == staveCount &&
            hit.stave == stave && hit.yFrom == yFrom && hit.yTo == yTo && hit.exclude == exclude && hit.margin == Wi &&
            hit.from <= x && x < hit.end)
            return false;
        const int32_t found = run.engineObjectInBox(staves, staveCount, stave, x, yFrom, x + Wi, yTo, exclude, Wi);
        if (found != -1) {
            if (run.columnsKept)
                hit = NoteheadRun::EngineHit{run.engineObjectInBox, staves, staveCount, stave, yFrom, yTo, exclude, Wi,
                                             x, found};
            return false;
        }
    }
    const int32_t H = page.height, Wd = page.width;
    if (!(Wi < windowTop && windowTop < H - Wi - 1 && Wi < windowBottom && windowBottom < H - Wi - 1 &&
          2 * Wi + 1 <= x && x < Wd - 2 * Wi - 1))
        return false;
    if (smallPass && (step & 1) == 0) {
        const int32_t inset = int32_t(Wi / 4.0 + 0.5);
        windowTop += inset;
        windowBottom -= inset;
    }
    const int32_t windowMiddle = (windowTop + windowBottom) / 2;

    // Whole notes and breves are wider than the white head's bound; they have their own test below.
    bool on[kShapes] = {true, !smallPass, !smallPass && !percussion, !smallPass && !percussion, false};
    // The further black shape serves percussion staves, which the stage does not sweep; it is not
    // measured here.
    (void)percussion;
    if (windowBottom - windowTop <= lt)
        return false;

    const bool topOnLine = StepTopOnLine(st, step), bottomOnLine = StepBottomOnLine(st, step);
    const bool centred = StepCentredOnLine(st, step);
    const double S = smallPass ? 0.6 : 1.0;
    const int32_t hw = int32_t(run.HeadWidthEstimate * S + 0.5);
    if (hw <= 2 * T)
        return false;
    const int32_t cB = std::min(100, std::max(20, (3 * lt / 2) * 100 / std::max(1, hw - 2 * T + 1)));
    auto offHeads = [&on] { on[0] = on[1] = on[2] = on[3] = false; };

    // Head top.
    int32_t top = windowTop;
    // Whether the searches below met paper beyond the head's top and bottom edges.
    bool paperAbove = false, paperBelow = false;
    if (smallPass || step < 10 || !topOnLine) {
        auto share = [&](int32_t r) { return page.rowShare(r, x + T, x + hw - T, t2); };
        if (share(windowTop) < cB) {
            paperAbove = true;
            const int32_t start = windowTop + Wi / 4;
            if (share(start) < cB)
                offHeads();
            for (int32_t r = start; r >= windowTop; r -= t2)
                if (share(r) < cB) {
                    top = r + t2;
                    break;
                }
        } else {
            for (int32_t r = windowTop; r >= windowTop - 2 * T && r >= 0; r -= t2) {
                const int32_t s = share(r);
                if (topOnLine && s > 95)
                    break;
                if (s < cB) {
                    top = r + t2;
                    paperAbove = true;
                    break;
                }
            }
        }
    }
    // Head bottom.
    int32_t bottom = windowBottom;
    if (smallPass || !bottomOnLine || step >= 2 * lines + 9) {
        auto share = [&](int32_t r) { return page.rowShare(r, x + T, x + hw - T, t2); };
        if (share(windowBottom) < cB) {
            paperBelow = true;
            const int32_t start = windowBottom - Wi / 4;
            if (share(start) < cB)
                offHeads();
            for (int32_t r = start; r <= windowBottom; r += t2)
                if (share(r) < cB) {
                    bottom = r - t2;
                    break;
                }
        } else {
            for (int32_t r = windowBottom; r <= windowBottom + 2 * T && r < H; r += t2) {
                const int32_t s = share(r);
                if (bottomOnLine && s > 95)
                    break;
                if (s < cB) {
                    bottom = r - t2;
                    paperBelow = true;
                    break;
                }
            }
        }
    }
    const int32_t v = bottom - top;
    if (v < (smallPass ? 0.48 : 0.7) * Wi + 0.5)
        offHeads();
    if (v <= lt)
        return false;
    const int32_t middle = (top + bottom) / 2;
    if (std::abs(middle - windowMiddle) * 3 >= v)
        offHeads();
    if (centred) {
        const int32_t q = int32_t(Wi / 4.0 * S + 0.5);
        if (!(top < windowMiddle - q && windowMiddle + q < bottom))
            offHeads();
    }

    // With every shape refused nothing below can take one back: the tests that follow only refuse.
    // Two calls in three end here on a dense page, and the line check's row shares would follow.
    const auto anyShape = [&on] { return on[kBlack] || on[kWhite] || on[kWholeShape] || on[kBreveShape]; };
    if (!anyShape())
        return false;

    const bool outside = step < 9 || step > 2 * lines + 9;
    // Line check: a head on a line must not be a stretch of the line itself.
    if (!smallPass && centred && v <= 5 * Wi / 4 - (lt + 1) / 2) {
        const int32_t L = outside ? Wi / 3 : 2 * Wi;
        const int32_t limit = outside ? 95 : 90;
        const int32_t midColumn = x + hw / 2;
        int32_t marks = 0;
        for (int32_t edge = 0; edge < 2; ++edge) {
            const int32_t r0 = edge == 0 ? top - 2 * t2 : bottom - 3 * t2;
            const int32_t r1 = edge == 0 ? top + 3 * t2 : bottom + 2 * t2;
            bool left = false, right = false;
            for (int32_t r = r0; r <= r1; ++r) {
                if (outside) {
                    if (page.rowShare(r, x + hw - L, x + hw + L, T) > limit)
                        left = right = true;
                } else {
                    left = left || page.rowShare(r, x + hw - L, midColumn, T) > limit;
                    right = right || page.rowShare(r, midColumn, x + hw + L, T) > limit;
                }
            }
            marks += left + right;
        }
        if (marks > 2)
            std::fill(on, on + kShapes, false);
    }
    // Space fill: a black head in a space reaches the lines it touches.
    if (!smallPass && (step & 1) && step >= 9 && step <= 19 && on[kBlack]) {
        const int32_t z = std::min(80, 100 - (3 * lt / 2) * 100 / hw);
        auto whiteRow = [&](int32_t r) { return 100 - page.rowShare(r, x, x + hw, T) > z; };
        bool nearTop = false, nearBottom = false;
        for (int32_t r = windowTop + t2; r <= windowTop + Wi / 3 && !nearTop; ++r)
            nearTop = whiteRow(r);
        for (int32_t r = windowBottom - t2; r >= windowBottom - Wi / 3 && !nearBottom; --r)
            nearBottom = whiteRow(r);
        if ((nearTop && step >= 11) || (nearBottom && step <= 17))
            on[kBlack] = false;
    }
    if (!anyShape())
        return false;

    int32_t score[kShapes] = {};
    int32_t rightEdge[kShapes] = {};
    bool looksHollow = false;
    const int32_t halfThick = (lt + 1) / 2;
    const int32_t denom = std::max(1, v - lt + 1), halfDenom = std::max(1, v - halfThick + 1);
    const int32_t thirdWi = int32_t((Wi / 3) * S), twoThirdWi = int32_t((2 * Wi / 3) * S);
    const double whiteWidthLimit = (7 * Wi / 4) * S;

    // The black, white and whole-note sweeps walk the same columns x, x + t2, ... over the same
    // rows: each column's ink above and below the middle and its longest run are measured once.
    // Each column's shares are kept with its measure: the sweeps compare them at every column, and
    // a kept column is met again by the calls a few columns on.
    struct ColumnInk {
        int32_t upper, lower, runBest, runMiddle;
        int32_t c, us, ls;
    };
    ColumnInk columnInk[256];
    int32_t columnsMeasured = 0;
    NoteheadRun::KeptColumn* const keptColumns = run.columnsKept ? run.keptColumns.data() : nullptr;
    const uint32_t keptCount = uint32_t(std::min<size_t>(run.keptColumns.size(), INT32_MAX));
    uint32_t context = 0;
    if (keptColumns) {
        NoteheadRun::KeptContext& kc = run.keptContext;
        if (kc.number == 0 || kc.image != image || kc.step != t2 || kc.lineThickness != lt || kc.spaceHeight != Wi)
            kc = NoteheadRun::KeptContext{image, t2, lt, Wi, kc.number + 1 ? kc.number + 1 : 1};
        context = kc.number;
    }
    const int64_t rowsKey = int64_t(top) << 32 | uint32_t(bottom);
    // The kept record of a page column measured over this call's rows, if there is one.
    auto keptAt = [&](int32_t col) __attribute__((always_inline)) -> NoteheadRun::KeptColumn* {
        NoteheadRun::KeptColumn* kept = keptColumns && uint32_t(col) < keptCount ? &keptColumns[col] : nullptr;
        return kept && kept->context == context && kept->rows == rowsKey ? kept : nullptr;
    };
    // A column's samples top, top + t2, ... up to bottom as the bits of a word when they fit in one
    // (the first bit the top row), those up to the middle the upper ones: the measure below is then
    // counted and its runs found from the word, without a branch on each pixel, whose ink the
    // processor cannot foresee.
    const int32_t sampleRows = (bottom - top) / t2 + 1, upperRows = (middle - top) / t2 + 1;
    const uint64_t upperBits = upperRows >= 64 ? ~uint64_t(0) : (uint64_t(1) << upperRows) - 1;
    auto measureBits = [&](const Page::ColumnBits& bits) __attribute__((always_inline)) {
        uint64_t word = 0;
        const uint8_t* at = bits.base + bits.stride * top;
        const int64_t jump = bits.stride * t2;
        for (int32_t i = 0; i < sampleRows; ++i, at += jump)
            word |= uint64_t((*at >> bits.shift) & 1) << i;
        ColumnInk m{0, 0, 0, 0, 0, 0, 0};
        m.upper = InkBits(word & upperBits) * t2;
        m.lower = InkBits(word & ~upperBits) * t2;
        // The longest run, the first of them when several are as long.
        int32_t best = 0, start = 0;
        for (uint64_t left = word; left; left &= left + (left & (~left + 1))) {
            const int32_t s = std::countr_zero(left), n = std::countr_zero(~(left >> s));
            if (n > best)
                best = n, start = s;
        }
        if (best > 0) {
            m.runBest = best * t2;
            m.runMiddle = (2 * top + (2 * start + best - 1) * t2) / 2;
        }
        return m;
    };
    // Inline: the sweeps ask for a column at each step, over a million times a page.
    auto columnAt = [&](int32_t index) __attribute__((always_inline)) -> const ColumnInk& {
        for (; columnsMeasured <= index; ++columnsMeasured) {
            const int32_t col = x + columnsMeasured * t2;
            NoteheadRun::KeptColumn* kept = keptColumns && uint32_t(col) < keptCount ? &keptColumns[col] : nullptr;
            if (kept && kept->context == context && kept->rows == rowsKey) {
                columnInk[columnsMeasured] = ColumnInk{kept->upper,   kept->lower, kept->runBest,   kept->runMiddle,
                                                       kept->share,   kept->upperShare, kept->lowerShare};
                continue;
            }
            auto measure = [&](auto inkAt) {
                ColumnInk m{0, 0, 0, 0, 0, 0, 0};
                int32_t runNow = 0, runStart = 0;
                for (int32_t r = top; r <= bottom; r += t2) {
                    if (inkAt(r)) {
                        (r <= middle ? m.upper : m.lower) += t2;
                        if (runNow == 0)
                            runStart = r;
                        runNow += t2;
                        if (runNow > m.runBest) {
                            m.runBest = runNow;
                            m.runMiddle = (runStart + r) / 2;
                        }
                    } else {
                        runNow = 0;
                    }
                }
                return m;
            };
            ColumnInk m;
            if (page.columnInside(col, top, bottom) && sampleRows <= 64)
                m = measureBits(page.column(col));
            else if (page.columnInside(col, top, bottom))
                m = measure([bits = page.column(col)](int32_t r) { return bits.ink(r); });
            else
                m = measure([&](int32_t r) { return page.ink(col, r); });
            m.c = (m.upper + m.lower - lt) * 100 / denom;
            m.us = (m.upper - halfThick) * 200 / halfDenom;
            m.ls = (m.lower - halfThick) * 200 / halfDenom;
            columnInk[columnsMeasured] = m;
            if (kept)
                *kept = NoteheadRun::KeptColumn{context, rowsKey,     m.upper, m.lower, m.runBest,
                                                m.runMiddle, m.c, m.us,    m.ls};
        }
        return columnInk[index];
    };

    for (int32_t k = 0; k < 2; ++k) {
        if (!on[k])
            continue;
        bool upperInked = false, lowerInked = false, ended = false;
        int32_t previousC = -1, columns = 0, col = x, endColumn = x, stemColumn = -1;
        for (; columns < 256 && col < Wd - t2; ++columns, col += t2) {
            const ColumnInk& m = columnAt(columns);
            const int32_t runBest = m.runBest, runMiddle = m.runMiddle;
            const int32_t c = m.c, us = m.us, ls = m.ls;
            const int32_t rs = runBest * 100 / denom;
            if (us > 40 * S)
                upperInked = true;
            if (ls > 40 * S)
                lowerInked = true;
            const int32_t d = col - x;
            const double p15 = (centred ? 15 : 20) * S;
            if (k == kBlack) {
                if (d > T && !(upperInked && lowerInked) && (!smallPass || centred)) {
                    on[k] = false;
                    break;
                }
                if (d <= T && c < 30 * S && !(smallPass && centred)) {
                    on[k] = false;
                    break;
                }
                if (d >= T && d < hw - T) {
                    bool alive;
                    if (d <= thirdWi)
                        alive = rs >= 30 * S && rs > 0 && c * 100 / rs <= 129;
                    else if (centred && !(runMiddle > windowMiddle || (runMiddle < windowMiddle && d > twoThirdWi)))
                        alive = rs >= 70 * S;
                    else
                        alive = rs >= 50 * S;
                    if (!alive) {
                        on[k] = false;
                        break;
                    }
                }
                if (d >= hw &&
                    (c < (centred ? 20 : 30) * S || (us < p15 && ls < p15) || (d >= hw + T && (us < p15 || ls < p15)) ||
                     (previousC >= 0 && c > previousC + 2 * t2))) {
                    ended = true;
                    break;
                }
                if (smallPass ? d >= run.HeadWidthEstimate : d > 4 * Wi * S) {
                    on[k] = false;
                    break;
                }
            } else {
                // A stem leaving the head's right rim: the head of a second touching it on the far
                // side of the stem must not widen this one past its bound.
                if (d >= hw / 2 && d <= hw + T && !smallPass) {
                    // The sweep's columns lie inside the page; the rows are tested here.
                    const auto bits = page.column(col);
                    auto stemRows = [&](int32_t from, int32_t dir) {
                        int32_t n = 0;
                        for (int32_t r = from; n < Wi && r >= 0 && r < H && bits.ink(r); r += dir)
                            ++n;
                        return n;
                    };
                    // The column was measured over these rows just now: its record is this call's.
                    NoteheadRun::KeptColumn* kept = keptAt(col);
                    if (!kept || kept->stem < 0) {
                        const bool stem = stemRows(top, -1) >= Wi || stemRows(bottom, 1) >= Wi;
                        if (kept)
                            kept->stem = stem;
                        if (stem)
                            stemColumn = col;
                    } else if (kept->stem) {
                        stemColumn = col;
                    }
                }
                if (d > hw && stemColumn > x && c >= (centred ? 20 : 25) * S && !(us < p15 && ls < p15) &&
                    d >= whiteWidthLimit - 2 * T) {
                    ended = true;
                    col = stemColumn + t2;
                    break;
                }
                if (d > hw) {
                    if (d >= whiteWidthLimit) {
                        on[k] = false;
                        break;
                    }
                    if (c < (centred ? 20 : 25) * S || (us < p15 && ls < p15)) {
                        ended = true;
                        break;
                    }
                    if (smallPass ? d >= run.HeadWidthEstimate : d > 3 * Wi * S) {
                        on[k] = false;
                        break;
                    }
                }
            }
            previousC = c;
        }
        if (!on[k])
            continue;
        if (!ended) {
            on[k] = false;
            continue;
        }
        endColumn = col - t2;
        if (k == kBlack) {
            if (endColumn - x > 2 * (hw - T))
                endColumn = x + hw + T;
            endColumn = std::min(endColumn, x + 4 * hw / 3);
        }
        rightEdge[k] = endColumn;
        if (endColumn <= x) {
            on[k] = false;
            continue;
        }

        // Row runs: a black head is one run per row, a white one a rim, a gap along the diagonal,
        // and a rim.
        const int32_t midColumn = (x + endColumn) / 2;
        int32_t N = 0, hollow = 0, inkPixels = 0, other = 0, runTotal = 0, rows = 0, open = 0;
        bool upperRight = false, lowerLeft = false;
        const int32_t span = endColumn - x + 1, perRow = (endColumn - x) / t2 + 1, across = std::max(1, endColumn - x);
        const bool rowWords = span <= 57 && t2 < 64;
        const uint64_t samples = rowWords ? SamplePattern(t2) & BitsBelow(span) : 0;
        for (int32_t r = top + lt; r <= bottom - lt; r += t2) {
            ++rows;
            int32_t phase = 0, run1 = 0, run3 = 0, gapStart = -1;
            const int32_t limitColumn = r < middle ? endColumn - 2 * T : midColumn - 2 * T;
            const uint8_t* rowBits = page.rowWithin(r, x, endColumn);
            // The row's pixels x..endColumn in one word (bit j column x + j): its runs, its gap and
            // the gap's columns along the diagonal are found from the word's bits, without the
            // branches of the walk below on each pixel.
            if (rowBits && rowWords && (x >> 3) + 8 <= stride) {
                uint64_t word;
                std::memcpy(&word, rowBits + (x >> 3), 8);
                if constexpr (std::endian::native == std::endian::big)
                    word = __builtin_bswap64(word);
                word >>= x & 7;
                const uint64_t inkSamples = word & samples, paperSamples = ~word & samples;
                inkPixels += InkBits(inkSamples);
                int32_t taken = 0;   // the samples of the two runs and of the hollow
                if (inkSamples) {
                    const int32_t f1 = std::countr_zero(inkSamples);
                    const uint64_t paperAfter = paperSamples & BitsFrom(f1);
                    if (!paperAfter) {
                        run1 = InkBits(samples & BitsFrom(f1));
                    } else {
                        const int32_t g1 = std::countr_zero(paperAfter);
                        run1 = InkBits(samples & BitsFrom(f1) & BitsBelow(g1));
                        const uint64_t inkAfter = inkSamples & BitsFrom(g1);
                        const int32_t f2 = inkAfter ? std::countr_zero(inkAfter) : 64;
                        if (inkAfter) {
                            const uint64_t paperLater = paperSamples & BitsFrom(f2);
                            run3 = InkBits(samples & BitsFrom(f2) &
                                           (paperLater ? BitsBelow(std::countr_zero(paperLater)) : ~uint64_t(0)));
                        } else {
                            ++open;
                        }
                        if (x + g1 < limitColumn) {
                            // The gap's columns j with |A + j B| <= K, A + j B the row's offset
                            // from the diagonal times across.
                            const int64_t A = int64_t(r - bottom) * across, B = bottom - top,
                                          K = int64_t(2 * T) * across;
                            const int64_t lo = std::max<int64_t>(g1, CeilDiv(-K - A, B));
                            const int64_t hi = std::min<int64_t>(f2 - 1, FloorDiv(K - A, B));
                            const uint64_t hollowSamples =
                                lo <= hi ? samples & BitsFrom(int32_t(lo)) & BitsBelow(int32_t(hi) + 1) : 0;
                            if (hollowSamples) {
                                hollow += InkBits(hollowSamples);
                                taken += InkBits(hollowSamples);
                                if (r < middle && (hollowSamples & BitsFrom(midColumn - x)))
                                    upperRight = true;
                                if (r > middle && (hollowSamples & BitsBelow(midColumn - x + 1)))
                                    lowerLeft = true;
                            }
                        }
                    }
                }
                taken += run1 + run3;
                N += perRow;
                other += perRow - taken;
                runTotal += std::max(run1, run3);
                continue;
            }
            for (int32_t c = x; c <= endColumn; c += t2) {
                ++N;
                const bool ink = rowBits ? Page::inkOf(rowBits, c) : page.ink(c, r);
                if (ink && (phase == 0 || phase == 2))
                    ++phase;
                else if (!ink && (phase == 1 || phase == 3)) {
                    ++phase;
                    if (phase == 2)
                        gapStart = c;
                }
                if (ink && (phase == 1 || phase == 3)) {
                    ++inkPixels;
                    (phase == 1 ? run1 : run3) += 1;
                    continue;
                }
                if (!ink && phase == 2) {
                    if (std::abs(AcrossDiagonal(r, c, x, top, bottom, across)) <= int64_t(2 * T) * across &&
                        gapStart < limitColumn) {
                        ++hollow;
                        if (r < middle && c >= midColumn)
                            upperRight = true;
                        if (r > middle && c <= midColumn)
                            lowerLeft = true;
                        continue;
                    }
                }
                ++other;
                if (ink)
                    ++inkPixels;
            }
            runTotal += std::max(run1, run3);
            if (phase == 2)
                ++open;
        }
        if (N == 0) {
            on[k] = false;
            continue;
        }
        if (k == kBlack) {
            const bool bad = hollow > N / 2 ||
                             (smallPass ? other * 3 > 2 * (hollow + inkPixels) || runTotal <= 0.6 * (3 * N / 4)
                                        : other * 2 > hollow + inkPixels || runTotal <= N / 2);
            if (bad) {
                on[k] = false;
                continue;
            }
            if (!smallPass) {
                int32_t best = 0, now = 0, inkCount = 0;
                const int32_t c = endColumn - T;
                auto walk = [&](auto inkAt) {
                    for (int32_t r = top; r <= bottom; ++r) {
                        if (inkAt(r)) {
                            ++inkCount;
                            best = std::max(best, ++now);
                        } else {
                            now = 0;
                        }
                    }
                };
                if (page.columnInside(c, top, bottom))
                    walk([bits = page.column(c)](int32_t r) { return bits.ink(r); });
                else
                    walk([&](int32_t r) { return page.ink(c, r); });
                const double runShare = best * 100.0 / denom, inkShare = (inkCount - lt) * 100.0 / denom;
                if (runShare < 30 || inkShare > 1.3 * runShare) {
                    on[k] = false;
                    continue;
                }
                int32_t band[3] = {}, bandInk[3] = {};
                const int32_t r0 = top + (topOnLine ? lt : 0), r1 = bottom - (bottomOnLine ? lt : 0);
                for (int32_t r = r0; r <= r1; r += t2) {
                    const uint8_t* rowBits = page.rowWithin(r, x, endColumn);
                    for (int32_t cc = x; cc <= endColumn; cc += t2) {
                        const int32_t across = std::max(1, endColumn - x);
                        const int64_t off = AcrossDiagonal(r, cc, x, top, bottom, across);
                        const int32_t b = std::abs(off) <= int64_t(T) * across ? 0 : off < 0 ? 1 : 2;
                        ++band[b];
                        bandInk[b] += rowBits ? Page::inkOf(rowBits, cc) : page.ink(cc, r);
                    }
                }
                auto share = [&](int32_t b) { return band[b] ? bandInk[b] * 100 / band[b] : 0; };
                looksHollow = band[0] && (share(0) < share(1) || share(0) < share(2));
            }
        } else {
            if (hollow > N / 2 || open * 2 > rows || other * 3 > 2 * (hollow + inkPixels) ||
                (!smallPass && !upperRight && !lowerLeft)) {
                on[k] = false;
                continue;
            }
            if (endColumn - x > int32_t(whiteWidthLimit + 0.5)) {
                on[k] = false;
                continue;
            }
        }
    }

    // Black head: the box against the "Notation" references.
    if (on[kBlack]) {
        const int32_t right = rightEdge[kBlack];
        uint8_t cells[64];
        uint8_t descriptor[RunDescriptorCapacity(8, 8)];
        GridContext grid;
        const BitImage bits{image, stride / 4 - 1, Wd, H};
        if (right - x + t2 <= hw || !ExtractByteGrid(grid, bits, x, top, right - x + 1, v + 1, 8, 8, cells) ||
            !EncodeRunDescriptor(cells, 8, 8, int32_t(ClassifierData.notationTable[1]), descriptor)) {
            on[kBlack] = false;
        } else {
            score[kBlack] = ScoreHeadDescriptor(descriptor, centred, work1, work2, work3);
            if (score[kBlack] <= 89)
                on[kBlack] = false;
        }
    }
    // White head: its ink lies in opposite quarters around a hollow along the diagonal.
    if (on[kWhite]) {
        const int32_t right = rightEdge[kWhite];
        const int32_t midColumn = (x + right) / 2;
        const int32_t bandTop = topOnLine ? top + lt : top, bandBottom = bottomOnLine ? bottom - lt : bottom;
        const int32_t midBand = centred ? std::max(lt, 1) : 0;
        auto quarter = [&](int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
            return std::max(0, page.boxShare(c0, r0, c1, r1, t2));
        };
        const int32_t upperEnd = middle - midBand, lowerStart = middle + midBand;
        const int32_t UL = quarter(x + lt, midColumn, bandTop, upperEnd);
        const int32_t UR = quarter(midColumn, right - lt, bandTop, upperEnd);
        const int32_t LL = quarter(x + lt, midColumn, lowerStart, bandBottom);
        const int32_t LR = quarter(midColumn, right - lt, lowerStart, bandBottom);
        int32_t s = 100;
        // The hollow runs through the upper-right and lower-left quarters: with both of them as
        // full of ink as a solid area the box is not an open head. Nor is a box on a line whose
        // rim runs on, above or below it, into ink that reaches out past its sides: that is the
        // white between beams, a line and a stem. (A head stacked on it a third away touches it
        // within its own columns only.)
        const bool hasHollow = !(UR >= 80 && LL >= 80);
        auto runsOn = [&](int32_t edge, int32_t dir) {
            for (int32_t r = edge + dir * t2; std::abs(r - edge) <= 2 * T; r += dir * t2)
                if (page.rowShare(r, right + t2, right + hw / 2, t2) > 50 ||
                    page.rowShare(r, x - hw / 2, x - t2, t2) > 50)
                    return true;
            return false;
        };
        const bool rimEnds = !centred || ((paperAbove || !runsOn(top, -1)) && (paperBelow || !runsOn(bottom, 1)));
        if (UL < 20 || LR <= 19 || !hasHollow || !rimEnds) {
            on[kWhite] = false;
        } else {
            if (UL <= 29)
                s = 98;
            if (LR <= 29)
                s -= UL <= 29 ? 4 : 2;
            auto outOfRange = [](int32_t q) { return q < 5 || q > 90; };
            if (topOnLine && outOfRange(UR))
                s -= 2;
            if (bottomOnLine && outOfRange(LL))
                s -= 2;
            if (outOfRange(UR) && outOfRange(LL))
                s -= 2;
            if (topOnLine && bottomOnLine && UL + LR < UR + LL)
                s -= 6;
            // Top and bottom outline.
            auto edgeShare = [&](bool atTop) {
                return page.edgeShare(midColumn, right, t2, atTop ? top : bottom, atTop ? 1 : -1, 3 * t2);
            };
            if (edgeShare(true) <= 29)
                s -= 4;
            if (edgeShare(false) <= 29)
                s -= 4;
            // Side outline.
            auto sideShare = [&](int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
                int32_t n = 0, hit = 0;
                for (int32_t r = r0; r <= r1; r += t2) {
                    ++n;
                    for (int32_t c = c0; c <= c1; ++c)
                        if (page.ink(c, r)) {
                            ++hit;
                            break;
                        }
                }
                return n ? hit * 100 / n : 0;
            };
            const int32_t need = topOnLine || bottomOnLine ? 60 : 30;
            if (sideShare(middle, bottom, x - t2, x + 2 * t2) < need ||
                sideShare(top, middle, right - 2 * t2, right + t2) < need)
                on[kWhite] = false;
            // Diagonal.
            int32_t band[3] = {}, bandInk[3] = {};
            for (int32_t r = bandTop; r <= bandBottom; ++r) {
                const uint8_t* rowBits = page.rowWithin(r, x + lt, right - lt);
                for (int32_t c = x + lt; c <= right - lt; ++c) {
                    const int32_t across = std::max(1, right - x);
                    const int64_t off = AcrossDiagonal(r, c, x, top, bottom, across);
                    const int32_t b = std::abs(off) <= int64_t(T) * across ? 0 : off < 0 ? 1 : 2;
                    ++band[b];
                    bandInk[b] += rowBits ? Page::inkOf(rowBits, c) : page.ink(c, r);
                }
            }
            auto share = [&](int32_t b) { return band[b] ? bandInk[b] * 100.0 / band[b] : 0.0; };
            const double onD = share(0), above = share(1), below = share(2);
            if (topOnLine || bottomOnLine) {
                if (onD > above || onD > below)
                    on[kWhite] = false;
                else if (onD > 0.8 * above || onD > 0.8 * below)
                    s -= 2;
            } else if (centred) {
                if (onD > 1.25 * above || onD > 1.25 * below)
                    on[kWhite] = false;
                else if (onD > above || onD > below)
                    s -= 2;
            }
            if (s <= 92)
                on[kWhite] = false;
            score[kWhite] = on[kWhite] ? s : 0;
        }
    }

    // Whole note and breve: a hollow head wider than the white one (the breve with a bar on each
    // side that reaches beyond the head). Their column sweep runs past the white head's bound.
    if (on[kWholeShape] || on[kBreveShape]) {
        int32_t end = -1, thinFrom = -1, thinStretches = 0;
        for (int32_t col = x, columns = 0; columns < 256 && col < Wd - t2; ++columns, col += t2) {
            const ColumnInk& m = columnAt(columns);
            const int32_t c = m.c, us = m.us, ls = m.ls;
            const int32_t d = col - x;
            if (d <= T && c < 30) {
                break;
            }
            // The hole is a stretch of thin columns between the rims: the head ends at the second
            // such stretch, or at the first one that is too long for a hole.
            const int32_t p15 = centred ? 15 : 20;
            const bool thin = c < (centred ? 20 : 25) || (us < p15 && ls < p15);
            if (!thin) {
                thinFrom = -1;
            } else if (d > T) {
                if (thinFrom < 0)
                    thinFrom = col, ++thinStretches;
                if (d > hw && (thinStretches >= 2 || col - thinFrom >= 3 * Wi / 4)) {
                    end = thinFrom - t2;
                    break;
                }
            }
            if (d > 13 * Wi / 4)
                break;
        }
        const int32_t w = end - x;
        // A bar: a column near the edge whose ink runs from above the head to below it, ends within
        // a space of it on both sides and is centred on it. Ink running on past that, or a run two
        // heads long that stops at one end of the head, is the rims of heads stacked in a chord,
        // joined through the lines between them: hollow heads filling neighbouring spaces make one
        // unbroken column down the chord's edge.
        auto barIn = [&](auto inkAt) {
            int32_t run = 0;
            bool endsAbove = false;
            for (int32_t r = top - Wi; r <= bottom + Wi; ++r) {
                if (inkAt(r)) {
                    ++run;
                    continue;
                }
                if (endsAbove && run >= v + Wi / 2 && std::abs(2 * r - run - 1 - 2 * middle) <= Wi / 2)
                    return true;
                endsAbove = true;
                run = 0;
            }
            return false;
        };
        auto barNear = [&](int32_t c0, int32_t c1) {
            // A column is asked again by the calls a few columns on, over the same rows.
            for (int32_t c = c0; c <= c1; ++c) {
                NoteheadRun::KeptColumn* kept = keptAt(c);
                if (kept && kept->bar >= 0) {
                    if (kept->bar)
                        return true;
                    continue;
                }
                const bool bar = page.columnInside(c, top - Wi, bottom + Wi)
                                     ? barIn([bits = page.column(c)](int32_t r) { return bits.ink(r); })
                                     : barIn([&](int32_t r) { return page.ink(c, r); });
                if (kept)
                    kept->bar = bar;
                if (bar)
                    return true;
            }
            return false;
        };
        const bool bars = end > x && barNear(x, x + w / 5) && barNear(end - w / 5, end);
        if (end <= x || (bars ? w < 15 * Wi / 8 || w > 13 * Wi / 4 : w < 3 * Wi / 2 || w > 9 * Wi / 4)) {
            on[kWholeShape] = on[kBreveShape] = false;
        } else {
            // The hole in the middle fifth (the stave line through a head on a line left out), the
            // rims left and right of it, and the thin rims above and below.
            const int32_t band = centred ? std::max(lt, 1) : -1;
            // Samples off the page count as paper.
            int32_t n = 0, k = 0;
            const int32_t c0 = x + 2 * w / 5, c1 = x + 3 * w / 5;
            const int32_t perRow = c1 >= c0 ? (c1 - c0) / t2 + 1 : 0;
            for (int32_t r = top + v / 4; r <= bottom - v / 4; r += t2)
                if (std::abs(r - middle) > band) {
                    n += perRow;
                    k += page.rowSamples(r, c0, c1, t2).ink;
                }
            const int32_t hole = n ? k * 100 / n : 100;
            // Each rim fills the upper and the lower half beside the hole: half of a bigger head
            // seen between two lines has its rims in one half only.
            auto rim = [&](int32_t c0, int32_t c1) {
                return std::min(std::max(0, page.boxShare(c0, top + v / 6, c1, middle, t2)),
                                std::max(0, page.boxShare(c0, middle, c1, bottom - v / 6, t2)));
            };
            // A breve's rims are measured inside its bars, which run through both halves anyway.
            const int32_t inset = bars ? w / 8 : 0;
            const int32_t rimLeft = rim(x + inset, x + inset + w / 4), rimRight = rim(end - inset - w / 4, end - inset);
            auto edge = [&](bool atTop) {
                // The box's top and bottom are searched over the black head's width, which on a
                // wide head can stop at the hole: the rim is looked for a quarter space beyond.
                const int32_t from = atTop ? top - Wi / 4 : bottom + Wi / 4;
                return page.edgeShare(x + w / 3, x + 2 * w / 3, t2, from, atTop ? 1 : -1, Wi / 4 + 3 * t2);
            };
            const int32_t outline = std::min(edge(true), edge(false));
            int32_t s = 100;
            if (hole > 15)
                s -= 2;
            if (std::min(rimLeft, rimRight) < 70)
                s -= 2;
            if (outline < 80)
                s -= 2;
            if (hole > 30 || std::min(rimLeft, rimRight) < 45 || outline < 50)
                s = 0;
            const int32_t k2 = bars ? kBreveShape : kWholeShape;
            on[bars ? kWholeShape : kBreveShape] = false;
            if (s <= 92) {
                on[k2] = false;
            } else {
                score[k2] = s;
                rightEdge[k2] = end;
                // The wider reading stands for the head: a white head read within it goes.
                if (on[kWhite] && score[kWhite] <= s)
                    on[kWhite] = false;
            }
        }
    }

    // Slots: only a better (or equally good and wider) head replaces what the column holds.
    for (int32_t k = 0; k < kShapes; ++k) {
        if (!on[k])
            continue;
        const NoteheadMatch& slot = slots[k];
        const int32_t newWidth = rightEdge[k] - x, slotWidth = slot.right - slot.left;
        if (!(slot.score < score[k] || (slot.score == score[k] && slotWidth < newWidth)))
            on[k] = false;
    }
    if (!smallPass && on[kBlack] && score[kBlack] == 100)
        on[kWhite] = on[kWholeShape] = on[kBreveShape] = false;
    if (on[kBlack] && looksHollow && score[kWhite] >= score[kBlack])
        on[kBlack] = false;
    bool any = false;
    for (int32_t k = 0; k < kShapes; ++k) {
        if (!on[k])
            continue;
        NoteheadMatch& slot = slots[k];
        slot.top = top;
        slot.bottom = bottom;
        slot.left = x;
        slot.right = int16_t(rightEdge[k]);
        slot.score = smallPass || v >= 4 * Wi / 5 ? score[k] : 0;
        slot.isSmall = smallPass ? 1 : 0;
        any = true;
    }
    return any;
}
