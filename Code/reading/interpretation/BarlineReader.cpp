#include "reading/interpretation/BarlineReader.h"

#include "reading/interpretation/EngineRecords.h"
#include "reading/interpretation/EngineResultView.h"
#include "reading/interpretation/StaffGeometry.h"

#include "pages/SmallHelpers.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

bool AddSymbolFromTemplate(TRecognisedSymbol* symbols, int32_t* count, const uint8_t* tmpl, int32_t x,
                           int32_t width, int32_t step, float halfSpace, int32_t staffIndex, int32_t score,
                           int32_t goodScore, int32_t badScore, int32_t topY)
{
    if (!symbols || !count || !tmpl || *count >= kMaxSymbolRecords || *count < 0)
        return false;
    TRecognisedSymbol& s = symbols[*count];
    FillSymbolFromTemplate(s, tmpl, score);
    const int32_t range = std::max(1, goodScore - badScore);
    s.doubt = int16_t(score < goodScore ? (goodScore - score) * 5 / range : -((score - goodScore) * 5 / range));
    s.xLeft = int16_t(x + ((tmpl[2] & 8) ? width / 8 : 0));
    s.xRight = int16_t(x + width + width * (tmpl[3] >> 6) / 8 - width * (tmpl[2] & 7) / 8);
    if (tmpl[4]) {
        s.topStep = int16_t(tmpl[4] & 15);
        s.bottomStep = int16_t(tmpl[4] >> 4);
    } else {
        s.topStep = int16_t(step);
        s.bottomStep = int16_t(step + 4);
    }
    s.staffNumber = int16_t(staffIndex);
    s.refY = int16_t(topY);
    s.gap = int16_t(2 * halfSpace);
    ++*count;
    return true;
}

bool AddBarlineSymbol(TRecognisedSymbol* symbols, int32_t* count, int32_t code, int32_t left, int32_t right,
                      int32_t staffIndex, float halfSpace, int32_t score, int32_t doubt, const TStaveRecord* staves,
                      int32_t staveIndex, bool throughFlag)
{
    if (!symbols || !count || !staves)
        return false;
    TRecognisedSymbol* s = AppendSymbolRecord(symbols, count);
    if (!s)
        return false;
    const TStaveRecord& st = staves[staveIndex];
    s->code = uint16_t(code);
    s->similarity = int16_t(score);
    s->doubt = int16_t(code >= 49 && code <= 57 ? -128 : doubt);
    s->xLeft = int16_t(left);
    s->xRight = int16_t(right);
    s->topStep = 4;
    s->bottomStep = int16_t(st.kind == 2 ? 12 : 2 * st.lineCount + 2);
    s->templateFlag = throughFlag ? 1 : 0;
    s->staffNumber = int16_t(staffIndex);
    s->prior = 7;
    s->refY = st.top;
    s->gap = int16_t(2 * halfSpace);
    return true;
}

int32_t ClassifyBarlineByThickness(int32_t x, double firstWidth, double secondWidth, const TStaveRecord* staves,
                                   int32_t staveCount, int32_t staveIndex, double unit)
{
    if (secondWidth <= std::max(1.5 * firstWidth, unit))
        return firstWidth > std::max(1.5 * secondWidth, unit) ? 50 : 54;
    if (staves && staveCount == staveIndex + 1 && x >= staves[staveIndex].right - 4 * unit)
        return 55;
    return 51;
}

namespace {

bool InkAt(const uint8_t* image, int64_t stride, int32_t x, int32_t y)
{
    return (image[stride * y + (x >> 3)] >> (x & 7)) & 1;
}

// Whether one of stave n's engine bar lines that overlaps [xFrom, xTo] is a repeat: the engine
// names its repeats by the side their dots stand on.
bool EngineRepeatInRange(const TStaveRecord* staves, int32_t count, int32_t n, int32_t xFrom, int32_t xTo)
{
    const EngineResultView& view = EngineResults();
    const int32_t system = staves[n].system, k = GetStaffIndexInSystem(staves, count, n);
    for (int32_t bar = 0; bar < view.BarCount(system, k); ++bar) {
        const EngineBarline b = view.BarBarline(system, k, bar);
        if (b.present && !b.omitted && b.kind >= 2 && b.kind <= 4 && b.x0 <= xTo && xFrom < b.x1)
            return true;
    }
    return false;
}

// The reader's column walk over one stave: a state machine over the black share of each column,
// from the first line of a bar line (N..L) to a second (K..M) and a third.
struct BarlineScan {
    const uint8_t* image;
    int64_t stride;
    int32_t width, height;
    const TStaveRecord* staves;
    int32_t staveCount, n, staffIndex;
    TRecognisedSymbol* symbols;
    int32_t* count;
    bool confirm;
    double sp, u;
    float half;
    int32_t U, h, lastColumn;
    std::vector<uint8_t> mask;

    int32_t state = 0, N = 0, L = 0, K = 0, M = 0, J = 0, n9 = 0;

    // The black share of column x between rows y0 and y1, sampled every h rows; -1 when empty.
    int32_t Share(int32_t x, int32_t y0, int32_t y1) const
    {
        if (y0 > y1)
            return -1;
        int32_t black = 0, samples = 0;
        for (int32_t y = y0; y <= y1; y += h) {
            black += InkAt(image, stride, x, y);
            ++samples;
        }
        return black * 100 / samples;
    }

    // The sampled rows of column x: inside the stave's lines, or the band a one-line stave takes.
    bool Rows(int32_t x, int32_t* y0, int32_t* y1) const
    {
        const TStaveRecord& st = staves[n];
        int32_t top = st.top + GetStaffLineYRounded(staves, n, 0, x);
        int32_t bottom = st.top + GetStaffLineYRounded(staves, n, std::max<int32_t>(0, st.lineCount - 1), x);
        if (st.lineCount == 1) {
            const bool before = n > 0 && staves[n - 1].system == st.system && staves[n - 1].lineCount == 1;
            const bool after = n + 1 < staveCount && staves[n + 1].system == st.system && staves[n + 1].lineCount == 1;
            const int32_t line = top;
            if (before && after)
                top = int32_t(line - 4 * sp), bottom = int32_t(line + 4 * sp);
            else if (before)
                top = int32_t(line - 4 * sp), bottom = line;
            else if (after)
                top = line, bottom = int32_t(line + 4 * sp);
            else
                top = int32_t(line - 1.5 * sp), bottom = int32_t(line + 1.5 * sp);
        }
        *y0 = std::max(top + U, 0) + U;
        *y1 = std::min(bottom - U, height - 1) - U;
        return *y0 <= *y1;
    }

    // The row of line j at column x; lines beyond the stave's own are laid a space further on.
    int32_t LineRow(int32_t j, int32_t x) const
    {
        const int32_t last = std::max<int32_t>(0, staves[n].lineCount - 1);
        const int32_t y = staves[n].top + GetStaffLineYRounded(staves, n, std::clamp(j, 0, last), x);
        return j < 0 ? int32_t(y + j * sp) : j > last ? int32_t(y + (j - last) * sp) : y;
    }

    // Whether a dot stands in columns x0..x1 of the space below line j: a filled, roundish blob a
    // fifth to four fifths of a space across that does not run through the space (a stem, the bar
    // line) nor reach the window's outer column, the one away from the bar line (a note head cut
    // by the window).
    bool DotInSpace(int32_t j, int32_t x0, int32_t x1, bool outerIsLeft) const
    {
        const int32_t t = std::max<int32_t>(1, staves[n].thickness), mid = (x0 + x1) / 2;
        const int32_t y0 = std::max(0, LineRow(j, mid) + t), y1 = std::min(height - 1, LineRow(j + 1, mid) - t);
        x0 = std::max(0, x0);
        x1 = std::min(width - 1, x1);
        if (x0 > x1 || y0 > y1)
            return false;
        const int32_t outer = outerIsLeft ? x0 : x1;
        const int32_t w = x1 - x0 + 1, least = std::max(2, int32_t(sp / 5)), most = int32_t(0.8 * sp);
        std::vector<uint8_t> seen(size_t(w) * size_t(y1 - y0 + 1), 0);
        auto visited = [&](int32_t x, int32_t y) -> uint8_t& { return seen[size_t(y - y0) * size_t(w) + size_t(x - x0)]; };
        std::vector<std::pair<int32_t, int32_t>> stack;
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                if (visited(x, y) || !InkAt(image, stride, x, y))
                    continue;
                int32_t left = x, right = x, top = y, bottom = y, ink = 0;
                visited(x, y) = 1;
                stack.assign(1, {x, y});
                while (!stack.empty()) {
                    const auto [px, py] = stack.back();
                    stack.pop_back();
                    ++ink;
                    left = std::min(left, px), right = std::max(right, px);
                    top = std::min(top, py), bottom = std::max(bottom, py);
                    static constexpr int32_t kSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                    for (const auto& step : kSteps) {
                        const int32_t qx = px + step[0], qy = py + step[1];
                        if (qx >= x0 && qx <= x1 && qy >= y0 && qy <= y1 && !visited(qx, qy) &&
                            InkAt(image, stride, qx, qy)) {
                            visited(qx, qy) = 1;
                            stack.push_back({qx, qy});
                        }
                    }
                }
                const int32_t bw = right - left + 1, bh = bottom - top + 1;
                if (bw >= least && bh >= least && bw <= most && bh <= most && bw <= 2 * bh && bh <= 2 * bw &&
                    2 * ink >= bw * bh && !(top == y0 && bottom == y1) && left != outer && right != outer)
                    return true;
            }
        return false;
    }

    // Whether repeat dots stand beside the bar line left..right on the side its code gives them:
    // two dots in the spaces next to the stave's middle, or the engine's repeat there.
    bool RepeatDotsBeside(int32_t code, int32_t left, int32_t right) const
    {
        if (EngineRepeatInRange(staves, staveCount, n, left, right))
            return true;
        const int32_t lines = std::max<int32_t>(1, staves[n].lineCount);
        const int32_t upper = lines % 2 ? (lines - 3) / 2 : lines / 2 - 2, lower = lines % 2 ? upper + 1 : upper + 2;
        const int32_t reach = int32_t(std::lround(1.5 * sp));
        auto dots = [&](int32_t x0, int32_t x1, bool before) {
            return DotInSpace(upper, x0, x1, before) && DotInSpace(lower, x0, x1, before);
        };
        return (code != 50 && dots(left - reach, left - 2, true)) || (code != 51 && dots(right + 1, right + reach, false));
    }

    void Write(int32_t code, int32_t left, int32_t right, bool through)
    {
        // A repeat's lines without its dots are no repeat, which would have the bars played
        // twice: thin-thick is a final bar, thick-thin and three lines a double bar.
        if (code >= 50 && code <= 52 && !RepeatDotsBeside(code, left, right))
            code = code == 51 ? 55 : 54;
        AddBarlineSymbol(symbols, count, code, left, right, staffIndex, half, 100, -10, staves, n, through);
        for (int32_t c = std::max(0, left); c < right && c < width; ++c)
            mask[size_t(c)] = 1;
    }

    // A single line N..L; answers the column the scan resumes at.
    int32_t SingleLine(bool through)
    {
        if (!confirm)
            Write(L - N <= 4 * u ? 48 : 54, N, L, through);
        state = 0;
        return L + 2 * h;
    }

    // Two or three lines from N to right, kept with the engine's agreement when it must confirm.
    int32_t Lines(int32_t code, int32_t right, int32_t x, bool through)
    {
        if (!confirm || HasEngineBarlineInRange(staves, staveCount, n, N, right))
            Write(code, N, right, through);
        state = 0;
        return x + h;
    }

    // One step of the machine at column x with share P; answers the next column, or -1 for the
    // usual advance.
    int32_t Step(int32_t x, int32_t P, bool through)
    {
        switch (state) {
        case 0:
            if (P < 55)
                state = 1, J = x, n9 = 0;
            break;
        case 1:
            if (P >= 91) {
                if (x - J > U)
                    state = 2, N = x;
                else
                    state = 0;
            } else if (P >= 56 && P <= 79) {
                if (n9 >= 3)
                    state = 0;
                ++n9;
            } else if (P < 36) {
                n9 = 0;
            }
            break;
        case 2:
            if (P >= 90)
                break;
            if (x - N < 10 * u)
                state = 3, L = x, n9 = 0;
            else
                state = 0;
            break;
        case 3:
            if (P >= 90) {
                state = 4, K = x;
            } else if (P >= 55) {
                if (n9++ >= 9)
                    return SingleLine(through);
            } else if (x - L > 4 * u || x >= lastColumn - h) {
                return SingleLine(through);
            }
            break;
        case 4:
            if (P >= 90)
                break;
            if (x - K < 8 * u) {
                state = 5, M = x;
            } else {
                // The second run is too thick for a line: the first stands alone.
                if (!confirm) {
                    const int32_t code = L - N <= 4 * u
                                             ? 48
                                             : ClassifyBarlineByThickness(x, L - N, x - K, staves, staveCount, n, u);
                    Write(code, N, L, through);
                }
                state = 0;
                return L + 2 * h;
            }
            break;
        case 5: {
            if (P >= 90)
                return Lines(52, x, x, through);
            if (x - M > 10 * u || x >= lastColumn - h) {
                const double w1 = L - N, w2 = M - K;
                int32_t code;
                if (w2 <= 4 * u)
                    code = w1 <= 3 * u ? ClassifyBarlineByThickness(x, w1, w2, staves, staveCount, n, u) : 50;
                else
                    code = w1 <= 3 * u ? 51 : 52;
                return Lines(code, M, x, through);
            }
            break;
        }
        }
        return -1;
    }
};

}  // namespace

bool FindStaffBarlines(const uint8_t* image, int64_t stride, const TStaveRecord* staves, int32_t staveCount,
                       int32_t staveIndex, TRecognisedSymbol* symbols, int32_t* count, int32_t staffIndex,
                       bool confirmByEngine)
{
    if (!staves || staveIndex < 0 || staveIndex >= staveCount || !symbols || !count)
        return PollReadCancel(1) != 0;
    const int32_t width = int32_t(std::min<int64_t>(GetReadImageWidth(), stride * 8));
    const int32_t height = GetReadImageHeight();
    if (!image || stride <= 0 || width <= 2 || height <= 0)
        return PollReadCancel(1) != 0;
    SetStaffScaleMetrics(staves, staveIndex);
    const InterpretationScale& m = Interpretation();
    const TStaveRecord& st = staves[staveIndex];
    BarlineScan scan{image, stride, width, height, staves, staveCount, staveIndex, staffIndex, symbols, count,
                     confirmByEngine, GetStaffSpaceHeight(staves, staveCount, staveIndex), m.StaffUnitExact,
                     0, m.StaffUnit, std::max(1, m.StaffHalfUnit), 0, std::vector<uint8_t>(size_t(width), 0)};
    scan.half = float(scan.sp / 2);
    const int32_t from = std::max(1, st.left - 2 * m.StaffUnit);
    const int32_t to = std::min(st.right + int32_t(4 * scan.sp), width - 2);
    scan.lastColumn = to;
    MarkEngineObjectColumns(scan.mask.data(), staves, staveCount, staveIndex,
                            confirmByEngine ? kExcludeHeads | kExcludeBarlines | kExcludeDynamics | kExcludeStems
                                            : kExcludeDynamics,
                            0);
    const bool oneLine = st.lineCount == 1;
    for (int32_t x = from; x <= to;) {
        if (PollReadCancel(1) == 0)
            return false;
        if (scan.mask[size_t(x)]) {
            x += scan.state == 0 ? scan.h : 1;
            continue;
        }
        int32_t y0, y1;
        if (!scan.Rows(x, &y0, &y1))
            break;
        const bool wasOne = scan.state == 1;
        int32_t next = scan.Step(x, scan.Share(x, y0, y1), false);
        if (oneLine && next < 0 && wasOne && scan.state == 1) {
            // A line running through the stave's line: sampled again close to it.
            const int32_t line = st.top + GetStaffLineYRounded(staves, staveIndex, 0, x);
            const int32_t band = int32_t(0.75 * scan.sp);
            next = scan.Step(x, scan.Share(x, std::max(0, line - band), std::min(height - 1, line + band)), true);
        }
        x = next >= 0 ? std::max(next, x + 1) : x + (scan.state == 0 ? scan.h : 1);
    }
    return true;
}
