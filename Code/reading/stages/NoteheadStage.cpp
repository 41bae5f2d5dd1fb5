#include "reading/stages/NoteheadStage.h"

#include "reading/interpretation/CandidateChecks.h"
#include "reading/interpretation/EngineRecords.h"
#include "reading/stages/HeadsAgainstSymbols.h"
#include "reading/interpretation/HandwritingRecords.h"
#include "reading/stages/NoteheadFilters.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveGroupPass.h"
#include "reading/interpretation/StemLengths.h"
#include "reading/stages/StaveColumnClasses.h"

#include "pages/SmallHelpers.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

NoteheadEngineCalls EngineRecordCalls()
{
    NoteheadEngineCalls c;
    c.addEngineNoteCandidates = AddEngineNoteCandidates;
    c.addHandwrittenNoteCandidates = AddHandwrittenNoteCandidates;
    c.measureStems = [](const uint8_t* image, int32_t wordsPerRowLessOne, TNoteCandidate* candidates, int32_t* count,
                        int32_t groupFirst, const TStaveRecord* staves, double halfSpace, int32_t staveCount,
                        int32_t first) {
        const BitImageView view{image, 4 * (int64_t(wordsPerRowLessOne) + 1), GetReadImageWidth(),
                                GetReadImageHeight()};
        if (view.empty())
            return;
        // The measurement passes over heads read with full confidence, which for the engine's heads
        // means they came with the engine's stems; the own scan's perfect heads have no stem yet and
        // would reach the note values without one. They are measured at 99 and get their score back.
        std::vector<std::pair<int32_t, int16_t>> held;
        for (int32_t i = std::max(0, first); i < *count; ++i)
            if (candidates[i].source < kSourceEngine && candidates[i].confidence >= 100) {
                held.emplace_back(i, candidates[i].confidence);
                candidates[i].confidence = 99;
            }
        MeasureStemLengths(view, candidates, *count, groupFirst, staves, float(halfSpace), staveCount, first);
        for (const auto& [i, confidence] : held)
            candidates[i].confidence = confidence;
    };
    c.engineObjectInBox = FindEngineObjectInBox;
    return c;
}

NoteheadEngineCalls& NoteheadEngine()
{
    static NoteheadEngineCalls calls = EngineRecordCalls();
    return calls;
}

void MeasureNoteheadStems(const uint8_t* image, int32_t wordsPerRowLessOne, TNoteCandidate* candidates, int32_t* count,
                          int32_t groupFirst, const TStaveRecord* staves, double halfSpace, int32_t staveCount,
                          int32_t first)
{
    if (NoteheadEngine().measureStems && image)
        NoteheadEngine().measureStems(image, wordsPerRowLessOne, candidates, count, groupFirst, staves, halfSpace,
                                      staveCount, first);
}

bool NextEngineSmallHead(const TNoteCandidate* candidates, int32_t from, int32_t to, int32_t* x, int32_t unit)
{
    int32_t best = INT32_MAX;
    for (int32_t i = std::max(from, 0); i < to; ++i) {
        const TNoteCandidate& c = candidates[i];
        if (c.isSmallHead && Counts(c) && c.source >= kSourceEngine && c.left + unit > *x)
            best = std::min(best, c.left - unit);
    }
    if (best == INT32_MAX)
        return false;
    *x = std::max(*x, best);
    return true;
}

namespace {

void RemoveHeadsInsideWideHeads(TNoteCandidate* candidates, int32_t* count, int32_t first)
{
    auto inside = [&](const TNoteCandidate& r) {
        if (r.headCode != kHeadBlack && r.headCode != kHeadWhite)
            return false;
        for (int32_t w = first; w < *count; ++w) {
            const TNoteCandidate& o = candidates[w];
            if ((o.headCode == kHeadWhole || o.headCode == kHeadBreve) && Counts(o) && o.staffNumber == r.staffNumber &&
                std::abs(o.position - r.position) <= 1 && r.right - r.left < o.right - o.left &&
                r.left + r.right >= 2 * o.left && r.left + r.right <= 2 * o.right)
                return true;
        }
        return false;
    };
    for (int32_t i = first; i < *count;) {
        if (inside(candidates[i]))
            RemoveNoteCandidate(candidates, count, i);
        else
            ++i;
    }
}

// One stave's own scan: its scale, the image, and where records go.
struct Sweep {
    NoteheadRun& run;
    const uint8_t* image;
    int32_t wordsLess1, rowsLess1, stride;
    const TStaveRecord* staves;
    int32_t staveCount, stave;
    TNoteCandidate* candidates;
    int32_t* count;
    int32_t staffNumber;
    int32_t E, F;
    double W;
    int32_t Wi, T, t2, lt;
    int32_t upperLimit, lowerLimit;   // ledger rows stay within
    bool smallPass = false;
    bool stopped = false, full = false;
    uint8_t* work[3] = {};
    // The stave sweep's rows of steps 9 to 21, a column's row worked out the first time a sweep
    // asks for it; the stave does not move between the sweeps.
    // The rows are kept per class of columns that the stave's geometry answers alike, once the
    // first row asked for has built the stave's shapes (per column when the classes are not known).
    static constexpr int32_t kFirstKnownStep = 9, kKnownSteps = 13, kUnknown = INT32_MIN;
    std::vector<int32_t> known = {}, columnKeys = {};
    bool classesMade = false;
    // Whether a column is empty over the rows of a pair of steps, for the stave sweep (-1 while not
    // yet asked): it depends on the page and the stave only, so every pass's sweep shares it.
    static constexpr int32_t kTestSpans = 6;
    std::vector<int8_t> emptyKnown = {};
    // Whether a column has ink where the ledger sweeps look for a first ledger line above and
    // below the stave (-1 while not yet asked): most columns have none, and every pass asks again.
    std::vector<int8_t> firstLedgerInk[2] = {};
    // The row a column's ledger search starts from above and below the stave (kUnknown while not yet
    // asked): it follows from the stave's geometry at the column, and every pass asks again.
    std::vector<int32_t> ledgerStart[2] = {};

    const TStaveRecord& st() const { return staves[stave]; }
    bool ink(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < run.pageWidth && y < run.pageHeight &&
               ((image[int64_t(stride) * y + (x >> 3)] >> (x & 7)) & 1);
    }
    bool inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < run.pageWidth && y < run.pageHeight; }
    int32_t stepY(int32_t x, int32_t s) const { return GetStaffStepYExtended(staves, staveCount, stave, x, s); }
    bool ended() const { return stopped || full; }

    // The sweeps ask at every column whether the read is cancelled; the answer reads a clock, so
    // it is asked at every sixteenth column, well under a millisecond apart.
    int32_t polls = 0;
    bool poll()
    {
        if ((polls++ & 15) == 0 && PollReadCancel(1) == 0)
            stopped = true;
        return !stopped;
    }
    // Where the next column of a small-note pass starts; false ends the column loop.
    bool nextColumn(int32_t* x) const { return !smallPass || NextEngineSmallHead(candidates, E, F, x, T); }

    bool match(NoteheadMatch* slots, int32_t x, int32_t top, int32_t bottom, int32_t step)
    {
        return MatchNoteheadAt(run, image, x, top, bottom, Wi, stride, lt, step, false, t2, slots, work[0], work[1],
                               work[2], staves, staveCount, stave, smallPass, st().kind == 2);
    }

    // Appends the slots that scored; answers the smallest right edge added (INT_MAX for none) and
    // the smallest left edge.
    void addSlots(const NoteheadMatch* slots, int32_t step, bool outside, int32_t* minRight, int32_t* minLeft)
    {
        for (int32_t k = 0; k < kNoteheadSlots && !full; ++k) {
            const NoteheadMatch& m = slots[k];
            if (m.score <= 89)
                continue;
            // A white head read inside a whole note or breve of the column is part of that head.
            if (k == 1 && std::any_of(slots + 2, slots + 4, [&m](const NoteheadMatch& w) {
                    return w.score > 89 && w.left <= m.right && m.left <= w.right;
                }))
                continue;
            TNoteCandidate* r = AppendNoteCandidate(candidates, count, kMaxNoteCandidates - 1);
            if (!r) {
                full = true;
                break;
            }
            r->confidence = int16_t(m.score);
            r->matchScore = int16_t(m.score);
            r->left = int16_t(m.left);
            r->right = m.right;
            r->top = int16_t(m.top);
            r->bottom = int16_t(m.bottom);
            r->position = int16_t(30 - step);
            r->headCode = k < 4 ? kHeadBlack + k : kHeadBlack;
            r->staffNumber = int16_t(staffNumber);
            r->source = kSourceOwnScan;
            r->topLineY = int16_t(st().top + GetStaffTopLineY(staves, stave, m.left));
            r->spaceHeight = int16_t(Wi);
            r->entryKind = k == 4 ? kEntryHandwrittenGroup : kEntryOrdinary;
            r->isSmallHead = r->wasSmallHead = m.isSmall;
            r->outsideStave = outside ? 1 : 0;
            if (minRight)
                *minRight = std::min<int32_t>(*minRight, m.right);
            if (minLeft)
                *minLeft = std::min(*minLeft, m.left);
            if (*count >= kMaxNoteCandidates - 1 && !PruneDuplicateNoteheads(candidates, count, F))
                full = true;
        }
    }

    // Black share over x..x + span sampled every t2 columns; -1 without samples. The samples on the
    // page are found first and counted from the row's words: the ledger bands ask a million a page.
    int32_t rowInk(int32_t y, int32_t x, int32_t span) const
    {
        if (y < 0 || y >= run.pageHeight)
            return -1;
        int32_t c = x;
        if (c < 0)
            c += int32_t((int64_t(-c) + t2 - 1) / t2 * t2);
        const int32_t last = std::min(x + span, run.pageWidth - 1);
        if (c > last)
            return -1;
        return InkSamples(image + int64_t(stride) * y, stride, c, last, t2) * 100 / ((last - c) / t2 + 1);
    }
    int32_t rowBlackCount(int32_t y, int32_t x, int32_t span) const
    {
        int32_t k = 0;
        for (int32_t c = x; c <= x + span; c += t2)
            k += ink(c, y);
        return k;
    }
    // First and last rows of r0..r1 (every t2) that are ledger ink; false when none.
    bool band(int32_t x, int32_t r0, int32_t r1, int32_t* first, int32_t* last) const
    {
        for (const double span : {2 * W, 1.5 * W}) {
            *first = *last = -1;
            for (int32_t r = r0; r <= r1; r += t2)
                if (rowInk(r, x, int32_t(span)) > 90) {
                    if (*first < 0)
                        *first = r;
                    *last = r;
                }
            if (*first >= 0)
                return true;
        }
        return false;
    }
    // The first column from p on without ink in row y, which lies inside the page; the page's width
    // when the row is ink to its end. Read a byte at a time: the ledger search walks its rows' runs.
    int32_t paperFrom(int32_t y, int32_t p) const
    {
        const uint8_t* row = image + int64_t(stride) * y;
        for (; p < run.pageWidth; p = (p | 7) + 1)
            if (const uint32_t paper = uint32_t(uint8_t(~row[p >> 3])) >> (p & 7))
                return std::min(run.pageWidth, p + std::countr_zero(paper));
        return run.pageWidth;
    }
    // Length of the black run from column x0 rightwards in row y, over at most T + 1 single gaps.
    int32_t runLength(int32_t x, int32_t x0, int32_t y) const
    {
        int32_t c = x0, skips = 0;
        if (!ink(c, y))
            return 0;
        for (;;) {
            // Columns c + 1 up to the paper at q are ink.
            const int32_t q = paperFrom(y, c + 1);
            c = q - 1;
            if (q >= run.pageWidth || skips > T || !ink(q + 1, y))
                break;
            ++skips;
            c = q + 1;
        }
        return c - x + 1;
    }

    void ledgerSweep(int32_t dir, NoteheadMatch* slots);
    void staveSweep(NoteheadMatch* slots);
    [[gnu::noinline]] int32_t keptStepY(int32_t x, int32_t step);
    void sweepAll()
    {
        NoteheadMatch slots[kNoteheadSlots];
        ledgerSweep(-1, slots);
        if (!ended())
            ledgerSweep(1, slots);
        if (!ended())
            staveSweep(slots);
    }
};

void ClearSlots(NoteheadMatch* slots)
{
    for (int32_t k = 0; k < kNoteheadSlots; ++k)
        slots[k] = NoteheadMatch{0, 0, 0, 0, 0, 0};
}

// dir -1: the ledger lines above the stave; 1: below it.
void Sweep::ledgerSweep(int32_t dir, NoteheadMatch* slots)
{
    const TStaveRecord& s = st();
    const int32_t onePointFiveT = int32_t(1.5 * T), w2 = int32_t(W / 2);
    std::vector<int8_t>& firstLedger = firstLedgerInk[dir < 0 ? 0 : 1];
    if (firstLedger.size() != size_t(std::max(0, s.right - s.left)))
        firstLedger.assign(size_t(std::max(0, s.right - s.left)), -1);
    std::vector<int32_t>& starts = ledgerStart[dir < 0 ? 0 : 1];
    if (starts.size() != size_t(std::max(0, s.right - s.left)))
        starts.assign(size_t(std::max(0, s.right - s.left)), kUnknown);
    const auto startRow = [&](int32_t x) {
        return dir < 0 ? s.top + GetStaffTopLineY(staves, stave, x) - T - Wi
                       : s.top + GetStaffLineYRounded(staves, stave, std::max<int32_t>(0, s.lineCount - 1), x) + T + Wi;
    };
    for (int32_t x = s.left + Wi; x < s.right - Wi && !ended();) {
        if (!nextColumn(&x) || x >= s.right - Wi || !poll())
            break;
        int32_t Z;
        const int32_t column = x - s.left;
        if (column >= 0 && column < int32_t(starts.size())) {
            int32_t& known = starts[size_t(column)];
            if (known == kUnknown)
                known = startRow(x);
            Z = known;
        } else {
            Z = startRow(x);
        }
        if (dir < 0 ? Z < onePointFiveT : !(Z + onePointFiveT < rowsLess1)) {
            x += t2;
            continue;
        }
        bool reachedWindows = false;
        int32_t columnRight = INT32_MAX;
        bool added = false;
        int32_t addedLeft = INT32_MAX;
        for (int32_t k = 0; k < 5 && !full; ++k) {
            // Rows of the search from near the stave outwards.
            const int32_t rNear = Z - dir * onePointFiveT, rFar = Z + dir * 3 * T;
            const int32_t probe = k == 0 ? x : x + 2 * T;
            auto inkNear = [&] {
                for (int32_t r = rNear; dir < 0 ? r >= rFar : r <= rFar; r += dir) {
                    if (r <= 2 || r >= rowsLess1)
                        break;
                    if (ink(x, r) || (k > 0 && ink(probe, r)))
                        return true;
                }
                return false;
            };
            // The first line's rows depend on the stave's geometry at the column alone.
            const int32_t c = x - s.left;
            int8_t* known = k == 0 && c >= 0 && c < int32_t(firstLedger.size()) ? &firstLedger[size_t(c)] : nullptr;
            if (known && *known < 0)
                *known = int8_t(inkNear());
            if (!(known ? *known != 0 : inkNear()))
                break;
            int32_t G = -1, longest = -1;
            for (int32_t r = rNear; dir < 0 ? r >= rFar : r <= rFar; r += dir) {
                if (r <= 2 || r >= rowsLess1)
                    break;
                const int32_t length = runLength(x, probe, r);
                if (length > longest) {
                    longest = length;
                    G = r;
                }
            }
            // A cue head's ledger line is as much shorter as the head is smaller.
            if (G < 0 || longest < (smallPass ? 0.6 : 1.0) * 1.25 * W)
                break;
            if (dir < 0 ? G < upperLimit : (lowerLimit >= 0 && G > lowerLimit))
                break;
            if (G <= Wi || G >= rowsLess1 || G - dir * 0 >= rowsLess1 || (dir < 0 ? G - Wi : G + Wi) >= rowsLess1)
                break;
            const int32_t far = G + dir * Wi;
            int32_t nearFirst, nearLast, farFirst, farLast;
            const bool nearFound = band(x, G - T, G + T, &nearFirst, &nearLast);
            const bool farFound = band(x, far - T, far + T, &farFirst, &farLast);
            const int32_t h = nearFound ? (nearLast - nearFirst + 1) / 2 : lt / 2;
            // Ledger lines are drawn thicker than the stave's lines: a column that crosses only the
            // line must not start a head, or a head read from the bare line ahead of it is too wide
            // and its stem stands outside the reach of the stem measurement.
            const int32_t lineInk = std::max(lt, nearFound ? nearLast - nearFirst + t2 : 0);
            const int32_t nearRef = nearFound ? (nearFirst + nearLast) / 2
                                    : farFound ? (farFirst + farLast) / 2 - dir * Wi
                                               : G;
            int32_t farRef;
            if (farFound) {
                farRef = (farFirst + farLast) / 2;
            } else if (nearFound) {
                farRef = (nearFirst + nearLast) / 2 + dir * Wi;
            } else {
                // No band: the far line is where the ink starts to rise again.
                const int32_t from = int32_t(far - dir * W / 4), to = int32_t(far + dir * W / 3);
                int32_t smallest = INT32_MAX;
                farRef = to;
                for (int32_t r = from; dir < 0 ? r >= to : r <= to; r += dir) {
                    const int32_t n = rowBlackCount(r, x, int32_t(1.5 * W));
                    if (smallest != INT32_MAX && n > smallest + t2) {
                        farRef = r;
                        break;
                    }
                    smallest = std::min(smallest, n);
                }
            }
            reachedWindows = true;
            int32_t top, bottom;
            if (dir < 0) {
                top = farRef + w2 + (farFound ? h : 0);
                bottom = nearRef + w2 + (nearFound ? h : 0);
            } else {
                top = nearRef - w2 - (nearFound ? h : 0);
                bottom = farRef - w2 - (farFound ? h : 0);
            }
            for (int32_t beyond = 0; beyond < 2 && !full; ++beyond) {
                const int32_t shift = beyond ? dir * (h + w2) : 0;
                const int32_t wTop = top + shift, wBottom = bottom + shift;
                if (beyond && (wTop < 1 || wBottom <= wTop))
                    continue;
                if (wBottom <= wTop)
                    continue;
                const int32_t step = dir < 0 ? (beyond ? 7 - 2 * k : 8 - 2 * k) : (beyond ? 21 + 2 * k : 20 + 2 * k);
                ClearSlots(slots);
                const int32_t start = added ? std::max(x, addedLeft - w2) : std::max(1, x - t2);
                for (int32_t xs = start; xs <= x + W; xs += t2) {
                    int32_t samples = 0, inked = 0;
                    // Rows off the page are samples without ink; the column's bits are read straight.
                    if (xs >= 0 && xs < run.pageWidth) {
                        const uint8_t* column = image + (xs >> 3);
                        const int32_t bit = xs & 7;
                        for (int32_t r = wTop; r <= wBottom; r += T) {
                            ++samples;
                            if (r >= 0 && r < run.pageHeight)
                                inked += (column[int64_t(stride) * r] >> bit) & 1;
                        }
                    } else {
                        for (int32_t r = wTop; r <= wBottom; r += T)
                            ++samples;
                    }
                    if ((inked * T - lineInk) * 10 < samples * T)
                        continue;
                    match(slots, xs, wTop, wBottom, step);
                }
                const int32_t before = *count;
                addSlots(slots, step, true, &columnRight, &addedLeft);
                if (*count > before)
                    added = true;
            }
            Z = G + dir * Wi;
            if (dir < 0 && Z < onePointFiveT)
                break;
            if (dir > 0 && Z + onePointFiveT >= rowsLess1)
                break;
        }
        const int32_t next = reachedWindows ? std::min(x + Wi / 2, columnRight) : x + t2;
        x = std::max(next, x + t2);
    }
}

// The stave sweep's row of a step at a column when it is not kept yet: kept from now on for the
// column's class (the classes are made by the first row asked for, which builds the stave's shapes).
int32_t Sweep::keptStepY(int32_t x, int32_t step)
{
    const TStaveRecord& s = st();
    const int32_t columns = std::max(0, s.right - s.left);
    const int32_t c = x - s.left, k = step - kFirstKnownStep;
    if (c < 0 || c >= columns || k < 0 || k >= kKnownSteps)
        return stepY(x, step);
    const int32_t y = stepY(x, step);
    if (!classesMade) {
        StaveColumnClasses classes;
        classes.Make(staves, stave);
        columnKeys.resize(size_t(columns));
        for (int32_t i = 0; i < columns; ++i)
            columnKeys[size_t(i)] = classes.count() > 0 ? classes.of(s.left + i) : i;
        known.assign(size_t(std::max(columns, classes.count())) * kKnownSteps, kUnknown);
        classesMade = true;
    }
    known[size_t(columnKeys[size_t(c)]) * kKnownSteps + size_t(k)] = y;
    return y;
}

void Sweep::staveSweep(NoteheadMatch* slots)
{
    const TStaveRecord& s = st();
    // A column's step rows are asked for by several steps (each odd step by the two steps before
    // it and the two after) and by each sweep: the row of steps 9 to 21 is worked out once for each
    // class of columns the stave's geometry answers alike.
    const int32_t columns = std::max(0, s.right - s.left);
    const auto stepY = [&](int32_t x, int32_t step) {
        const int32_t c = x - s.left, k = step - kFirstKnownStep;
        if (c < 0 || c >= columns || k < 0 || k >= kKnownSteps || !classesMade)
            return keptStepY(x, step);
        const int32_t y = known[size_t(columnKeys[size_t(c)]) * kKnownSteps + size_t(k)];
        return y != kUnknown ? y : keptStepY(x, step);
    };
    // Steps 2k and 2k + 1 test a column over the same rows against the same need: whether the
    // column is empty there is found by the first of the two to ask, in any pass.
    if (emptyKnown.size() != size_t(columns) * kTestSpans)
        emptyKnown.assign(size_t(columns) * kTestSpans, -1);
    const auto emptyColumn = [&](int32_t x, int32_t step, int32_t testTop, int32_t testBottom) {
        const int32_t height = testBottom - testTop;
        const int32_t need = step >= 10 && step <= 17 ? height - lt - (lt + 1) / 2 : height - lt - int32_t(1.5 * lt);
        int32_t white = 0;
        bool empty = false;
        if (x < 0 || x >= run.pageWidth)
            return false;
        // The column's byte and bit once, and the rows inside the page: rows outside it change
        // nothing, so the walk starts at the first inside and stops at the last.
        const uint8_t* column = image + (x >> 3);
        const int32_t bit = x & 7;
        int32_t r = testTop;
        if (r < 0)
            r += (-r + T - 1) / T * T;
        const int32_t last = std::min(testBottom, run.pageHeight - 1);
        for (int64_t at = int64_t(stride) * r, jump = int64_t(stride) * T; r <= last && !empty; r += T, at += jump) {
            white = (column[at] >> bit) & 1 ? 0 : white + 1;
            empty = white * T >= need;
        }
        return empty;
    };
    bool slotsWritten = true;
    for (int32_t step = 9; step <= 19 && !ended(); ++step) {
        for (int32_t x = s.left + Wi; x < s.right - Wi && !ended();) {
            if (!nextColumn(&x) || x >= s.right - Wi || !poll())
                break;
            const int32_t c = x - s.left, span = ((step | 1) - 9) / 2;
            int8_t* known = c >= 0 && c < columns ? &emptyKnown[size_t(c) * kTestSpans + size_t(span)] : nullptr;
            // A column found empty over these rows passed the row test below when it was found so:
            // the rows are those of this column and step pair again.
            if (known && *known > 0) {
                x += t2;
                continue;
            }
            const int32_t testTop = stepY(x, step | 1), testBottom = stepY(x, (step | 1) + 2);
            if (testTop < 0 || testBottom >= rowsLess1)
                break;
            bool empty;
            if (known) {
                if (*known < 0)
                    *known = int8_t(emptyColumn(x, step, testTop, testBottom));
                empty = *known != 0;
            } else {
                empty = emptyColumn(x, step, testTop, testBottom);
            }
            if (empty) {
                x += t2;
                continue;
            }
            int32_t top = testTop, bottom = testBottom;
            if ((step & 1) == 0) {
                top = stepY(x, step);
                bottom = stepY(x, step + 2);
            }
            // A match that finds nothing leaves the slots as they were: cleared ones stay clear.
            if (slotsWritten)
                ClearSlots(slots);
            slotsWritten = false;
            if (!match(slots, x, top, bottom, step)) {
                x += t2;
                continue;
            }
            slotsWritten = true;
            int32_t best = 0;
            for (int32_t k = 0; k < kNoteheadSlots; ++k)
                best = std::max(best, slots[k].score);
            if (best <= 99)
                for (int32_t d = t2; d < W / 2; d += t2)
                    if (x + d < run.pageWidth)
                        match(slots, x + d, top, bottom, step);
            addSlots(slots, step, false, nullptr, nullptr);
            if (best < 100) {
                if ((step & 1) == 0)
                    x += t2;
            } else {
                x += Wi / 2;
            }
            if (slots[0].score > 99)
                x = std::max(x, int32_t(slots[0].right) - t2);
            x += t2;
        }
    }
}

// The typical width of the trial sweep's sure heads (0 when none).
int32_t TypicalHeadWidth(const TNoteCandidate* c, int32_t from, int32_t to, double W)
{
    int32_t bestSize = 0, bestSum = 0;
    auto sure = [](const TNoteCandidate& r) {
        return r.confidence > 97 && (r.headCode == kHeadBlack || r.headCode == kHeadWhite);
    };
    for (int32_t i = from; i < to; ++i) {
        if (!sure(c[i]))
            continue;
        int32_t size = 0, sum = 0;
        for (int32_t j = from; j < to; ++j)
            if (sure(c[j]) && std::abs((c[j].right - c[j].left) - (c[i].right - c[i].left)) <= W / 5) {
                ++size;
                sum += c[j].right - c[j].left;
            }
        if (size > bestSize) {
            bestSize = size;
            bestSum = sum;
        }
    }
    return bestSize ? bestSum / bestSize : 0;
}

}  // namespace

bool FindNoteheads(NoteheadRun& run, const uint8_t* image, int32_t wordsPerRowLessOne, int32_t rowsLessOne,
                   const TStaveRecord* staves, int32_t* staveCount, int32_t stave, TNoteCandidate* candidates,
                   int32_t* candidateCount, int32_t staffNumber, int32_t groupFirst)
{
    if (!staves || !staveCount || stave < 0 || stave >= *staveCount || !candidates || !candidateCount)
        return true;
    const TStaveRecord& st = staves[stave];
    if (st.kind != 0 && st.kind != 2)
        return true;
    const NoteheadEngineCalls& engine = NoteheadEngine();
    if (ReadingRun.UseHandwritingEngine) {
        SetStaffScaleMetrics(staves, stave);
        return !engine.addHandwrittenNoteCandidates ||
               engine.addHandwrittenNoteCandidates(staves, *staveCount, candidates, candidateCount, staffNumber, stave);
    }
    const int32_t E = *candidateCount;
    SetStaffScaleMetrics(staves, stave);
    const int32_t inSystem = GetStaffIndexInSystem(staves, *staveCount, stave);
    const double W = GetStaffSpaceHeight(staves, *staveCount, stave);
    bool engineFound = true;
    if (engine.addEngineNoteCandidates)
        engineFound = engine.addEngineNoteCandidates(staves, inSystem, *staveCount, candidates, candidateCount,
                                                     staffNumber, stave);
    const auto pageView = [&] {
        const int64_t rowBytes = 4 * (int64_t(wordsPerRowLessOne) + 1);
        return BitImageView{image, rowBytes, int32_t(std::min<int64_t>(std::max(0, GetReadImageWidth()), 8 * rowBytes)),
                            std::min(std::max(0, GetReadImageHeight()), rowsLessOne + 1)};
    };
    if (image && wordsPerRowLessOne >= 0 && st.kind == 0)
        SplitEngineHeadsOverTwoPlaces(pageView(), candidates, candidateCount, E, staves, *staveCount, stave, int32_t(W));
    MeasureNoteheadStems(image, wordsPerRowLessOne, candidates, candidateCount, groupFirst, staves, W / 2, *staveCount, E);
    if (st.kind == 2)
        return engineFound;
    if (!image || wordsPerRowLessOne < 0 || rowsLessOne < 0 || W < 2)
        return true;

    const int32_t F = *candidateCount;
    std::vector<uint8_t> work1(kNotationWorkBytes), work2(kNotationWorkBytes), work3(kNotationWideWorkBytes);
    SetStaffScaleMetrics(staves, stave);
    const InterpretationScale& scale = Interpretation();
    Sweep sw{run, image, wordsPerRowLessOne, rowsLessOne, 4 * (wordsPerRowLessOne + 1), staves, *staveCount, stave,
             candidates, candidateCount, staffNumber, E, F, W, int32_t(W), std::max(1, scale.StaffUnit),
             std::max(1, scale.StaffHalfUnit), std::max<int32_t>(1, st.thickness), 0, -1};
    sw.work[0] = work1.data();
    sw.work[1] = work2.data();
    sw.work[2] = work3.data();
    run.unit = sw.T;
    run.pageWidth = std::min<int32_t>(GetReadImageWidth() > 0 ? GetReadImageWidth() : INT32_MAX, sw.stride * 8);
    run.pageHeight = std::min<int32_t>(GetReadImageHeight() > 0 ? GetReadImageHeight() : INT32_MAX, rowsLessOne + 1);
    // The matcher's column measures serve the three sweeps below, which leave the page as it is;
    // they are forgotten when this stave's sweeps end.
    struct KeptColumnsScope {
        NoteheadRun& run;
        KeptColumnsScope(NoteheadRun& r, int32_t width) : run(r)
        {
            run.keptColumns.assign(size_t(std::max(0, width)), NoteheadRun::KeptColumn{});
            run.engineHit = NoteheadRun::EngineHit{};
            run.columnsKept = true;
        }
        ~KeptColumnsScope()
        {
            run.columnsKept = false;
            run.engineHit = NoteheadRun::EngineHit{};
        }
    } keptColumns(run, run.pageWidth);
    if (stave > 0) {
        const TStaveRecord& p = staves[stave - 1];
        sw.upperLimit = int32_t(p.bottom + (std::max({p.top, p.midY, p.rightY}) - p.top) + 1.5 * W);
    }
    if (stave + 1 < *staveCount) {
        const TStaveRecord& n = staves[stave + 1];
        sw.lowerLimit = int32_t(std::min({n.top, n.midY, n.rightY}) - 1.5 * W);
    }

    run.HeadWidthEstimate = int32_t(4 * W / 5);
    sw.sweepAll();
    if (!sw.ended()) {
        const int32_t Z = TypicalHeadWidth(candidates, F, *candidateCount, W);
        run.HeadWidthEstimate = Z ? int32_t(std::max(4 * W / 5, sw.t2 + std::min(1.25 * W, double(Z)))) : sw.Wi;
        *candidateCount = F;
        sw.sweepAll();
    }
    if (!sw.ended() && ReadOptions().readSmallNotes) {
        sw.smallPass = true;
        sw.sweepAll();
    }
    // The ledger sweeps meet a head again from the next column; the copies go before grading, and
    // so do the narrower heads read inside a whole note or breve from a column within it.
    if (!sw.stopped && !sw.full) {
        PruneDuplicateNoteheads(candidates, candidateCount, F);
        RemoveHeadsInsideWideHeads(candidates, candidateCount, F);
    }
    // A full array still has its findings graded: they would otherwise all count as sure.
    if (!sw.stopped) {
        GradeNoteheadCandidates(candidates, F, candidateCount, 86, 90);
        ClearCandidateStates(candidates, F, *candidateCount);
    }
    FilterNoteheadCandidates(image, wordsPerRowLessOne, candidates, candidateCount, staves, *staveCount, W / 2, stave,
                             groupFirst, F);
    // The heads this adds have their stems measured as the others had.
    const int32_t G = *candidateCount;
    ReadHeadsRunIntoOwnHeads(pageView(), candidates, candidateCount, F, staves, *staveCount, stave, int32_t(W));
    MeasureNoteheadStems(image, wordsPerRowLessOne, candidates, candidateCount, groupFirst, staves, W / 2, *staveCount, G);
    PostReadProgress(-1);
    return !sw.stopped;
}

bool InstallNoteheadStage()
{
    ReadingStages().findNoteheads = [](ReadingPageContext& page, int32_t stave, int32_t staff, int32_t first) {
        if (!page.image || !page.staves || !page.staveCount || !page.arrays)
            return true;
        static thread_local NoteheadRun run;
        ReadingWorkArrays& a = *page.arrays;
        if (a.notes.size() < sizeof(TNoteCandidate) * size_t(kNoteCandidateSlots))
            return true;
        const ReadingPageImage& im = *page.image;
        const uint8_t* image = im.words.empty() ? nullptr : reinterpret_cast<const uint8_t*>(im.words.data());
        run.engineObjectInBox = NoteheadEngine().engineObjectInBox;
        // The matcher asks for the engine's objects near the stave at every column and position;
        // the engine's results stay as they are while the heads are found.
        EngineObjectIndexScope engineObjects;
        return FindNoteheads(run, image, im.wordsLess1, im.heightLess1, page.staves, page.staveCount, stave,
                             reinterpret_cast<TNoteCandidate*>(a.notes.data()), &a.noteCount, staff, first);
    };
    // A head's strength in the pass's conflicts is its doubt less the support of its chord.
    StaveGroupHooks().chordContextScore = [](const StaveGroup& g, int32_t index) {
        return ChordContextScore(g.notes, *g.noteCount, index, g.staves, *g.staveCount, g.first);
    };
    // The own scan's heads meet the group's symbols once the note values are known; a head read
    // inside a sign or a rest would otherwise reach the score as a note.
    return InstallStaveGroupStep("CheckHeadsAgainstSymbols", [](StaveGroup& g) {
        CheckHeadsAgainstSymbols(g.notes, g.noteCount, g.symbols, g.symbolCount, g.staves, *g.staveCount, g.first);
        return true;
    });
}
