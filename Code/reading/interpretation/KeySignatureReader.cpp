#include "reading/interpretation/KeySignatureReader.h"

#include "reading/interpretation/BarlineReader.h"
#include "reading/stages/ClassifierData.h"
#include "reading/interpretation/EngineRecords.h"
#include "reading/stages/FeatureGrids.h"
#include "reading/stages/SharedRecognition.h"
#include "reading/interpretation/StaffGeometry.h"

#include "text/BitImage.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int8_t kFlatSteps[8][7] = {
    {7, 4, 8, 5, 2, 6, 3}, {5, 2, 6, 3, 7, 4, 8}, {3, 0, 4, 1, 5, 2, 6}, {1, 5, 2, 6, 3, 7, 4},
    {6, 3, 7, 4, 8, 5, 9}, {4, 1, 5, 2, 6, 3, 7}, {2, 6, 3, 7, 4, 8, 5}, {7, 4, 8, 5, 9, 6, 10},
};
constexpr int8_t kSharpSteps[8][7] = {
    {3, 6, 2, 5, 1, 4, 0}, {1, 4, 0, 3, 6, 2, 5}, {6, 2, 5, 1, 4, 0, 3}, {4, 7, 3, 6, 2, 5, 1},
    {2, 5, 1, 4, 7, 3, 6}, {7, 3, 6, 2, 5, 1, 4}, {5, 1, 4, 0, 3, 6, 2}, {3, 6, 2, 5, 8, 4, 7},
};
constexpr int32_t kTrebleRow = 1;

struct Match {
    int32_t score = -1;
    int32_t x = 0, y = 0, w = 0, h = 0;
    const uint8_t* templ = nullptr;
};

struct KeySearch {
    const uint8_t* image;
    int32_t lastWord;
    BitImage bits;
    const TStaveRecord* staves;
    int32_t staveCount, n;
    double sp;
    int32_t spr;
    float half;
    int32_t U, H2, threshold;
    GridContext grid;

    int32_t Ink(int32_t x, int32_t y, int32_t w, int32_t h, int32_t* column = nullptr)
    {
        return ColumnInkPercentInWindow(image, lastWord, x, y, w, h, column);
    }
    // The blackest column's share of ink, the rightmost of equal ones: the quarters overlap by two
    // units, so a sign's left stroke reaches into the right quarter, and its right stroke, which
    // the right quarter is there to find, lies beyond.
    int32_t InkFromRight(int32_t x, int32_t y, int32_t w, int32_t h, int32_t* column)
    {
        int32_t best = -1;
        for (int32_t c = w - 1; c >= 0; --c) {
            const int32_t share = Ink(x + c, y, 1, h);
            if (share > best) {
                best = share;
                *column = c;
            }
        }
        return std::max(best, 0);
    }
    // The longest run of ink in column x between rows y0 and y1.
    void LongestRun(int32_t x, int32_t y0, int32_t y1, int32_t* top, int32_t* bottom) const
    {
        *top = *bottom = -1;
        int32_t start = -1, best = 0;
        for (int32_t y = y0; y <= y1 + 1; ++y) {
            if (y <= y1 && bits.ink(x, y)) {
                if (start < 0)
                    start = y;
                continue;
            }
            if (start >= 0 && y - start > best) {
                best = y - start;
                *top = start;
                *bottom = y - 1;
            }
            start = -1;
        }
    }
    // A row of [x0, x1] that is empty or inked all across (a stave line, not a sign's stroke).
    bool LineOnlyRow(int32_t x0, int32_t x1, int32_t y) const
    {
        int32_t inked = 0;
        for (int32_t x = x0; x <= x1; ++x)
            inked += bits.ink(x, y);
        return inked == 0 || inked * 10 >= (x1 - x0 + 1) * 9;
    }
    int32_t Paper(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        return ColumnPaperPercent(image, lastWord, x, y, w, h, nullptr);
    }

    // The best match of a w x h box whose top left corner runs over [x0, x1] x [y0, y1], against
    // every template group of code.
    Match Best(int32_t code, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t w, int32_t h, bool engineFree)
    {
        Match best;
        const TemplateSet& set = ClassifierData.sets[Templates8x8];
        uint8_t cells[kGrid8x16Bytes] = {};
        const int32_t step = std::max(1, H2);
        for (int32_t y = y0; y <= y1; y += step) {
            if (y < 0 || y + h > bits.height)
                continue;
            for (int32_t x = x0; x <= x1; x += step) {
                if (x < 0 || x + w > bits.width)
                    continue;
                // The engine's own reading of the key stands where the key is: it is no object that
                // keeps the key's accidentals from being read, or no key the engine saw would ever be.
                if (!engineFree &&
                    FindEngineObjectInBox(staves, staveCount, n, x, y, x + w, y + h, kExcludeKeySignatures, 0) != -1)
                    continue;
                ExtractFeatureGrid(grid, bits, x, y, w, h, 8, 8, 8, 8, 2, 2, cells);
                for (int32_t e = 0; e + 7 < set.count; e += 8) {
                    const uint8_t* t = set.entry(e);
                    if (t[0] != code)
                        continue;
                    const int32_t s = MatchTemplateSet(cells, t, 92, 0);
                    if (s >= best.score)
                        best = Match{s, x, y, w, h, t};
                }
            }
        }
        return best;
    }

    // The matched box's score corrected by the black columns of its quarters.
    int32_t Corrected(const Match& m, bool sharps)
    {
        const int32_t qw = m.w / 2 + U, qh = m.h / 2;
        const int32_t left = m.x, right = m.x + m.w - qw, top = m.y, low = m.y + qh;
        int32_t ca = 0, cb = 0, cc = 0, cd = 0;
        const int32_t a = Ink(left, top, qw, qh, &ca), b = InkFromRight(right, top, qw, qh, &cb);
        const int32_t c = Ink(left, low, qw, m.h - qh, &cc), d = InkFromRight(right, low, qw, m.h - qh, &cd);
        int32_t s = 100;
        if (!sharps) {
            s += a > 60 ? 16 : a <= 39 ? -32 : 0;
            s += b < 40 ? 6 : b > 60 ? -16 : 0;
            s += c < 40 ? 6 : c > 60 ? -16 : 0;
            s += d <= 39 ? 6 : d > 60 ? -16 : 0;
            return s;
        }
        // A sharp's two upright strokes with paper between them.
        auto between = [&](int32_t x0, int32_t x1, int32_t y, int32_t h) {
            const int32_t p = x1 > x0 ? Paper(x0, y, x1 - x0, h) : 0;
            return p >= 41 ? 12 : p <= 19 ? -8 : 0;
        };
        if (a < 41 || b < 61) {
            s += a > 40 ? 8 : a <= 29 ? -16 : 0;
            s += b > 60 ? 8 : b <= 39 ? -16 : 0;
        } else {
            s += between(left + ca + 1, right + cb, top, qh);
        }
        if (c < 61 || d < 41) {
            s += c > 60 ? 8 : c <= 39 ? -16 : 0;
            s += d >= 41 ? 8 : d <= 29 ? -16 : 0;
        } else {
            s += between(left + cc + 1, right + cd, low, m.h - qh);
        }
        return s;
    }

    struct Pass {
        int32_t found = 0;
        int32_t x[7] = {}, score[7] = {}, step[7] = {};
        int32_t lastWidth = 0;
        const uint8_t* firstTemplate = nullptr;
    };

    Pass Run(const TRecognisedSymbol& anchor, int32_t row, bool sharps, bool engineFree)
    {
        Pass p;
        const int8_t* steps = sharps ? kSharpSteps[row] : kFlatSteps[row];
        const int32_t code = sharps ? 17 : 16;
        int32_t x0 = anchor.xRight + U, previous = spr, lastStroke = -1;
        for (int32_t k = 0; k < 7; ++k) {
            const int32_t s = steps[k];
            int32_t wx0 = x0, wx1 = x0 + previous + int32_t((k == 0 ? 8 : 4) * half);
            const int32_t expected = GetStaffStepY(staves, staveCount, n, x0, s);
            int32_t wy0 = expected, wy1 = expected + int32_t(6 * half);
            wx1 = std::min(wx1, bits.width - 1);
            wy1 = std::min(wy1, bits.height - 1);
            if (wx0 >= wx1 || wy0 >= wy1)
                break;
            // Ink running on from the anchor or the accidental before past its recorded right edge
            // (a clef's bulge or dots, a bowl) is not the next accidental: that starts at an
            // upright stroke.
            const int32_t bandTop = std::max(0, GetStaffStepY(staves, staveCount, n, x0, s - 2));
            const int32_t bandBottom = std::min(bits.height - 1, GetStaffStepY(staves, staveCount, n, x0, s + 7));
            auto inkRows = [&](int32_t x) {
                return Ink(x, bandTop, 1, bandBottom - bandTop + 1) * (bandBottom - bandTop + 1) / 100;
            };
            // The stave lines cross every column: the anchor's ink is what stands off them, or
            // the skip would run on over the first accidental's stroke whenever the anchor's
            // edge lies close before it.
            auto anchorInk = [&](int32_t x) {
                int32_t top = -1, bottom = -1;
                LongestRun(x, bandTop, bandBottom, &top, &bottom);
                return top >= 0 && bottom - top + 1 > 2 * U;
            };
            const int32_t tail = std::min(wx1, wx0 + spr);
            while (k == 0 && wx0 < tail && anchorInk(wx0))
                ++wx0;
            // An upright stroke is one run of ink a space long; a clef's dots and the lines
            // beside them add up to as many inked rows in a column.
            auto strokeAt = [&](int32_t x) {
                int32_t top = -1, bottom = -1;
                LongestRun(x, bandTop, bandBottom, &top, &bottom);
                return top >= 0 && bottom - top + 1 >= spr;
            };
            while (wx0 < wx1 && (k == 0 ? !strokeAt(wx0) : inkRows(wx0) < spr))
                ++wx0;
            TrimBoxToInk(image, lastWord, &wx0, &wy0, &wx1, &wy1);
            if (wy1 - wy0 < (3 * spr) / 4 || wx1 - wx0 <= previous / 2 ||
                wy0 > expected + 2 * half + spr / 3 || wy1 < expected + 2 * half + spr - spr / 3)
                break;
            // A key's accidentals stand side by side: ink first met further than a space beyond the
            // one before is what follows the key (a time signature, a multi-bar rest, a note).
            if (k > 0 && wx0 > x0 + spr)
                break;
            if (wx1 - wx0 < previous)
                wx1 = wx0 + previous;
            // The templates are cut to an accidental's own ink: the box is that of the ink at the
            // window's left, one accidental wide, over the rows an accidental of this step reaches.
            int32_t ox0 = wx0, ox1 = wx0;
            // The sign's own rows: its upright strokes run through the stave lines from its top
            // to its foot, while the rows of a trimmed box reach the lines above and below it and
            // any neighbour whose ink enters its columns.
            int32_t signTop = -1, signBottom = -1;
            auto takeStroke = [&](int32_t x) {
                int32_t top = -1, bottom = -1;
                LongestRun(x, bandTop, bandBottom, &top, &bottom);
                if (bottom - top + 1 < spr)
                    return;
                signTop = signTop < 0 ? top : std::min(signTop, top);
                signBottom = std::max(signBottom, bottom);
            };
            while (ox1 + 1 < std::min(wx1 + 1, wx0 + previous) && inkRows(ox1 + 1) > 0)
                ++ox1;
            if (sharps) {
                // A sharp's crossbars reach out beyond its two upright strokes on both sides and
                // touch the sharps beside it in a key, so its ink does not end where it does: the
                // box is one accidental wide, centred on the two strokes.
                // The strokes are the columns inked over one and a half spaces and more; where
                // crossbars of two sharps overlap, their columns hold less.
                // The sharp before ends a crossbar's reach right of its centre, where the window
                // starts: its right stroke may lie there, and is not this sharp's.
                const int32_t limit = std::min(wx1, std::max(wx0, lastStroke + 1) + previous - 1),
                              stroke = (3 * spr) / 2;
                // A stroke is one run of ink that long: crossbars and stave lines met in a
                // column add up to as much ink.
                auto isStroke = [&](int32_t x) {
                    int32_t top, bottom;
                    LongestRun(x, bandTop, bandBottom, &top, &bottom);
                    return top >= 0 && bottom - top + 1 >= stroke;
                };
                int32_t left = std::max(wx0, lastStroke + 1);
                while (left <= limit && left > wx0 && isStroke(left))
                    ++left;
                while (left <= limit && !isStroke(left))
                    ++left;
                int32_t x = left;
                while (x + 1 <= limit && isStroke(x + 1))
                    ++x;
                while (x + 1 <= limit && !isStroke(x + 1))
                    ++x;
                if (left <= limit && x + 1 <= limit) {
                    int32_t right = x + 1;
                    while (right + 1 <= limit && isStroke(right + 1))
                        ++right;
                    takeStroke(left);
                    takeStroke(right);
                    lastStroke = right;
                    const int32_t reach = std::max(0, (previous - (right - left + 1)) / 2);
                    ox0 = std::max(0, left - reach);
                    ox1 = std::min(bits.width - 1, right + reach);
                }
            }
            int32_t oy0 = bandTop, oy1 = bandBottom;
            TrimBoxToInk(image, lastWord, &ox0, &oy0, &ox1, &oy1);
            if (!sharps)
                for (int32_t x = ox0; x <= std::min(ox1, ox0 + 2); ++x)
                    takeStroke(x);
            if (signTop >= 0) {
                oy0 = std::max(oy0, signTop);
                oy1 = std::min(oy1, signBottom);
            } else if (!sharps) {
                // A flat is shorter than the rows an accidental of its step may reach, so the
                // trim stops on the stave lines above and below it: rows that hold nothing but a
                // line crossing the box are not the sign's.
                while (oy0 < oy1 && LineOnlyRow(ox0, ox1, oy0))
                    ++oy0;
                while (oy1 > oy0 && LineOnlyRow(ox0, ox1, oy1))
                    --oy1;
            }
            const int32_t w = ox1 - ox0 + 1, h = oy1 - oy0 + 1;
            // Positions half units apart around the box, then once more a unit taller.
            Match m = Best(code, ox0 - U, ox0 + U, oy0 - U, oy0 + U, w, h, engineFree);
            if (m.score < threshold)
                m = Best(code, ox0 - U, ox0 + U, oy0 - U, oy0 + U, w, h + U, engineFree);
            if (m.score < threshold || !m.templ)
                break;
            // The quarters are read over the window of the accidental's step, three spaces down
            // from its top, whatever box the sign's own ink was matched in: their ink shares
            // are weighed for that window.
            Match window = m;
            if (!sharps) {
                window.y = std::max(0, expected);
                window.h = std::max(1, std::min(int32_t(6 * half), bits.height - window.y));
            }
            const int32_t corrected = Corrected(window, sharps);
            if (corrected < 90)
                break;
            p.x[k] = m.x + m.w / 2;
            p.score[k] = corrected;
            p.step[k] = s;
            if (k == 0)
                p.firstTemplate = m.templ;
            p.found = k + 1;
            p.lastWidth = m.w - ((m.templ[2] >> 2) & 3) * m.w / 16;
            previous = p.lastWidth;
            x0 = p.x[k] + int32_t(half);
        }
        return p;
    }
};

bool IsAnchor(const TRecognisedSymbol& e, const TStaveRecord& st, double sp)
{
    if (e.doubt > kLastCountingDoubt)
        return false;
    if (e.code >= 1 && e.code <= 8) {
        if (e.xLeft <= st.left + int32_t(8 * sp))
            return true;
        return st.gapStart >= 0 && st.gapEnd >= 0 && e.xLeft <= st.gapEnd + int32_t(8 * sp) && e.xRight > st.gapEnd;
    }
    return e.code == 49 || e.code == 54 || e.code == 56 || e.code == 57;
}

// The clef row in force at a bar line: the last sure clef of its staff to its left, else treble.
int32_t RowAt(const TRecognisedSymbol* symbols, int32_t count, const TRecognisedSymbol& bar)
{
    int32_t row = kTrebleRow, left = -0x10000;
    for (int32_t i = 0; i < count; ++i) {
        const TRecognisedSymbol& c = symbols[i];
        if (c.code >= 1 && c.code <= 8 && c.doubt <= kLastCountingDoubt && c.staffNumber == bar.staffNumber &&
            c.xLeft < bar.xLeft && c.xLeft >= left) {
            left = c.xLeft;
            row = c.code - 1;
        }
    }
    return row;
}

}  // namespace

const int8_t* KeyAccidentalSteps(int32_t row, bool sharps)
{
    row = std::clamp(row, 0, 7);
    return sharps ? kSharpSteps[row] : kFlatSteps[row];
}

void ReadKeySignature(const uint8_t* image, int64_t stride, const TStaveRecord* staves, int32_t staveCount,
                      const TRecognisedSymbol*, int32_t staveIndex, int32_t staffIndex, TRecognisedSymbol* symbols,
                      int32_t first, int32_t* count)
{
    if (!image || stride <= 0 || stride % 4 || !staves || staveIndex < 0 || staveIndex >= staveCount || !symbols ||
        !count)
        return;
    const TStaveRecord& st = staves[staveIndex];
    if (st.kind != 0)
        return;
    const int32_t width = int32_t(std::min<int64_t>(GetReadImageWidth(), stride * 8));
    const int32_t height = GetReadImageHeight();
    if (width <= 0 || height <= 0)
        return;
    SetStaffScaleMetrics(staves, staveIndex);
    const InterpretationScale& m = Interpretation();
    KeySearch search{image, int32_t(stride / 4 - 1), BitImage{image, int32_t(stride / 4 - 1), width, height},
                     staves, staveCount, staveIndex, GetStaffSpaceHeight(staves, staveCount, staveIndex),
                     GetStaffSpaceHeightRounded(staves, staveCount, staveIndex), 0.0f, m.StaffUnit,
                     std::max(1, m.StaffHalfUnit), 89, GridContext{}};
    search.half = float(search.sp / 2);
    search.threshold = search.spr < 12 ? 88 : 89;
    const float half = search.half;
    for (int32_t i = std::max(0, first); i < *count; ++i) {
        const TRecognisedSymbol anchor = symbols[i];
        if (!IsAnchor(anchor, st, search.sp))
            continue;
        const int32_t row = anchor.code <= 8 ? anchor.code - 1 : RowAt(symbols, *count, anchor);
        const bool engineFree = anchor.xLeft > st.left + 8 * search.sp;
        const KeySearch::Pass flats = search.Run(anchor, row, false, engineFree);
        const KeySearch::Pass sharps = search.Run(anchor, row, true, engineFree);
        const KeySearch::Pass& won = sharps.found > flats.found ? sharps : flats;
        if (won.found == 0 || !won.firstTemplate)
            continue;
        const int32_t at = *count;
        if (!AddSymbolFromTemplate(symbols, count, won.firstTemplate, won.x[0], won.lastWidth / 2, won.step[0], half,
                                   staffIndex, won.score[0], 92, 90, st.top + m.StaffUnit))
            return;
        symbols[at].value = won.found;
        symbols[at].xLeft = int16_t(won.x[0]);
        symbols[at].xRight = int16_t(won.x[won.found - 1] + int32_t(half));
    }
}
