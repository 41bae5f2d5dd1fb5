/*
 * Finds the accidentals before note heads by sliding a template probe leftwards from the head,
 * checks a hit by the ink of the strokes above and below it, and attaches it to the head as a
 * mark. Clean-up passes then settle signs given to two heads and remove heads, rests and marks
 * that misread the same ink. FindAppenditures runs these steps in a fixed order around the dot
 * search, and InstallAppendageStage registers it as a stave group step. The passes edit one
 * candidate array in place, so removing a record shifts the indexes of those after it.
 */
#include "reading/stages/Accidentals.h"

#include "reading/stages/AugmentationDots.h"
#include "reading/interpretation/CandidateChecks.h"
#include "reading/stages/ClassifierData.h"
#include "reading/interpretation/EngineRecords.h"
#include "reading/stages/FeatureGrids.h"
#include "reading/task/ReadingTask.h"
#include "reading/stages/SharedRecognition.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/task/StaveGroupPass.h"
#include "reading/interpretation/StaveGroupSteps.h"
#include "reading/interpretation/StemLengths.h"
#include "pages/SmallHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The passes here that delete heads spare those with a confidence of 100 or more; such a head can
// still lose a mark.
bool Unconfident(const TNoteCandidate& c) { return c.confidence < 100; }
bool SmallUnconfident(const TNoteCandidate& c) { return c.isSmallHead && Unconfident(c); }
int32_t HeadWidth(const TNoteCandidate& c) { return c.headWidth > 0 ? c.headWidth : c.right - c.left; }

// Boxes overlap when each starts before the other ends.
bool Overlap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) { return a0 < b1 && b0 < a1; }

// Removes candidate k, keeping the running index i on the same record.
void RemoveKeepingIndex(TNoteCandidate* candidates, int32_t* count, int32_t k, int32_t* i)
{
    RemoveNoteCandidate(candidates, count, k);
    // Records after k move down one place, so an index beyond k must follow its record.
    if (k < *i)
        --*i;
}

} // namespace

// Sweeps twice for each counting head: once for weak heads inside the boxes of its accidentals,
// once for weak heads in the place of its augmentation dots. The head itself is skipped in both.
void DropNotesCoveredByMarks(TNoteCandidate* candidates, int32_t* count)
{
    for (int32_t a = 0; a < *count; ++a) {
        if (!Counts(candidates[a]))
            continue;
        for (int32_t m = 0; m < std::clamp<int32_t>(candidates[a].markCount, 0, kMaxAttachedMarks); ++m) {
            // Copied, because removing a candidate below shifts the records and a reference could
            // then show another head's mark.
            const TAttachedMark mark = candidates[a].marks[m];
            if (!IsAccidentalMark(mark.code))
                continue;
            for (int32_t f = 0; f < *count; ++f) {
                const TNoteCandidate& c = candidates[f];
                if (f == a || !Counts(c) || !Unconfident(c) || c.staffNumber != candidates[a].staffNumber ||
                    !Overlap(c.left, c.right, mark.left, mark.right) || !Overlap(c.top, c.bottom, mark.top, mark.bottom))
                    continue;
                RemoveKeepingIndex(candidates, count, f, &a);
                // The next record has moved into slot f, so the same index is looked at again.
                --f;
            }
        }
        if (candidates[a].dotCount <= 0)
            continue;
        // The dots are expected from half a head width to a whole one right of the head. With w =
        // 12 and a right edge at 100, a weak head is taken for a dot when its right edge is past
        // 106 and its left edge before 112.
        const int32_t w = HeadWidth(candidates[a]);
        for (int32_t f = 0; f < *count; ++f) {
            const TNoteCandidate& A = candidates[a];
            const TNoteCandidate& c = candidates[f];
            if (f == a || !Counts(c) || !Unconfident(c) || c.staffNumber != A.staffNumber ||
                !(c.headCode >= kHeadWhite || c.isSmallHead))
                continue;
            if (!(c.right > A.right + w / 2 && c.left < A.right + 2 * (w / 2) && c.bottom > A.top - w && c.top < A.bottom))
                continue;
            if (c.headCode == kHeadWhite) {
                // A white head there is a dot only when another head of its step stands just left of it.
                bool neighbour = false;
                for (int32_t o = 0; o < *count && !neighbour; ++o) {
                    const TNoteCandidate& n = candidates[o];
                    neighbour = o != f && Counts(n) && n.staffNumber == c.staffNumber && n.position == c.position &&
                                n.right >= c.left - HeadWidth(c) / 2 && n.left < c.left;
                }
                if (!neighbour)
                    continue;
            }
            RemoveKeepingIndex(candidates, count, f, &a);
            --f;
        }
    }
}


// ---- the accidental pass -------------------------------------------------------------------

namespace {

int32_t LongestStem(const TNoteCandidate& c)
{
    // The four slots are the combinations of stem direction and side;
    // DropStemmedNotesAtAccidentals shows the indexing: 2 for down plus 1 for right.
    return std::max({c.stemLength[0], c.stemLength[1], c.stemLength[2], c.stemLength[3]});
}

// Heads of candidate i's code stacked in its column (itself included).
int32_t StackedHeads(const TNoteCandidate* candidates, int32_t count, int32_t i)
{
    int32_t n = 0;
    for (int32_t k = 0; k < count; ++k) {
        const TNoteCandidate& o = candidates[k];
        // The added 1 makes right edges inclusive, so heads sharing a single pixel column count as
        // stacked.
        n += Counts(o) && o.staffNumber == candidates[i].staffNumber && o.headCode == candidates[i].headCode &&
             Overlap(o.left, o.right + 1, candidates[i].left, candidates[i].right + 1);
    }
    return n;
}

// The best match of one sign class during a scan.
struct Entry {
    // A score of -1 means no match yet, and any real score replaces it. The record stays -1 until
    // a template has matched and must be tested before it is used as an index.
    int32_t score = -1, x = 0, top = 0, record = -1;
};

// Ink shares in percent around a sign: q upper left, s upper right, r lower left, p lower right.
// The offsets come from the same measurement and tell SharpUpper and SharpLower where the strokes
// stand, so that the paper between them can be measured.
struct Bands {
    int32_t q = 0, s = 0, r = 0, p = 0;
    int32_t qOffset = 0, sOffset = 0, rOffset = 0, pOffset = 0;
};

// Score changes by where a band's stroke share lies against 40..60.
int32_t Outside4060(int32_t v) { return v < 40 ? 8 : v > 60 ? -16 : 0; }

// One candidate's accidental search; the metrics are those of its stave.
class AccidentalSearch : AppendageLists {
public:
    AccidentalSearch(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates,
                     int32_t count, const TRecognisedSymbol* symbols, int32_t symbolCount, int32_t first)
        : AppendageLists{image, staves, staveCount, candidates, count, symbols, symbolCount}, first_(first)
    {
        // Without a fitting 8 x 8 template set the pointer stays null. Scan then leaves its
        // entries at -1 and Run ends without adding a mark.
        const TemplateSet& set = ClassifierData.sets[Templates8x8];
        if (set.columns == 8 && set.rows == 8 && set.count > kFirstAccidentalRecord)
            templates_ = &set;
    }

    void Run(int32_t c, int32_t stave);
    // The scan passes over these columns instead of ending there.
    std::vector<std::pair<int32_t, int32_t>> passOver;

private:
    void Scan(int32_t areaLeft, int32_t areaRight, int32_t topFrom, int32_t topTo, int32_t boxTop, int32_t boxBottom,
              const int32_t* classes, int32_t classCount, Entry* entries);
    bool Blocked(int32_t x, int32_t top, int32_t bottom) const;
    Bands Measure(int32_t L, int32_t M, int32_t rightEnd = INT32_MAX) const;
    int32_t Paper(int32_t from, int32_t to, int32_t y) const;
    int32_t SharpUpper(const Bands& b, int32_t L, int32_t M, bool compound) const;
    int32_t SharpLower(const Bands& b, int32_t L, int32_t M, bool compound) const;
    static void Qualify(Entry* entries, int32_t n, int32_t chosen);
    void LeftPartner(int32_t winner, Entry& found, int32_t areaLeft, int32_t areaTop, int32_t areaBottom, int16_t* code,
                     int32_t* signWidth);

    int32_t first_;
    const TemplateSet* templates_ = nullptr;
    // Run sets these for the head in hand, and the helpers rely on them. G is the space height,
    // reduced to six tenths for a small head, and o the probe's width, never more than G. Each of
    // the four lengths is at least 1.
    int32_t stave_ = 0, c_ = 0;
    int32_t U = 1, U2 = 1, G = 1, o = 1;
    int32_t outerLeft_ = 0, outerRight_ = 0;
    double h_ = 1;
    GridContext grid_;
    std::vector<uint8_t> rowCells_;   // per sample row of a scan column: the ink of each cell's four columns
    // The template results of the grids met during one scan.
    struct GridMatches {
        bool valid = false;
        uint8_t cells[kGrid8x8Bytes - 2];
        int32_t best[4], record[4];
    };
    static size_t GridHash(const uint8_t* grid)
    {
        // An FNV-1a hash over the cells, skipping the two leading bytes. The mask 255 must fit the
        // 256 slots of cache_; two grids may share a slot, which Scan settles by comparing the
        // cells.
        uint32_t h = 2166136261u;
        for (int32_t i = 2; i < kGrid8x8Bytes; ++i)
            h = (h ^ grid[i]) * 16777619u;
        return (h ^ h >> 16) & 255;
    }
    std::vector<GridMatches> cache_ = std::vector<GridMatches>(256);
};

// A column is blocked when the probe placed there would touch a symbol, a head, a neighbour's mark
// or an engine object. The step -1000 keeps white heads counted, and the last argument trims
// neighbours' signs to their bodies, so signs close above one another do not block each other.
bool AccidentalSearch::Blocked(int32_t x, int32_t top, int32_t bottom) const
{
    const TNoteCandidate& c = candidates_[c_];
    if (IsAppendageBoxOccupied(x, x + o - U, top, bottom, c.staffNumber, staves_, staveCount_, stave_, -1000,
                               candidates_, count_, symbols_, symbolCount_, true))
        return true;
    return FindEngineObjectInBox(staves_, staveCount_, stave_, x, top, x + o - U, bottom, 0, 0) >= 0;
}

// Moves the probe from right to left and, in each column, through the tops from topFrom to topTo,
// keeping the best place per class. It ends at the first blocked column or after a column with a
// score above 91, so a good sign near the head is not outdone by one further left. Entries must
// come in fresh; on a tie the later probe wins.
void AccidentalSearch::Scan(int32_t areaLeft, int32_t areaRight, int32_t topFrom, int32_t topTo, int32_t boxTop,
                            int32_t boxBottom, const int32_t* classes, int32_t classCount, Entry* entries)
{
    if (!templates_)
        return;
    uint8_t grid[kGrid8x8Bytes] = {};
    // Cached results are stored by class position and depend on the head's size, so those of an
    // earlier scan with other classes would be misread.
    for (GridMatches& m : cache_)
        m.valid = false;
    // The probe's 8 x 8 grid samples 4 x 4 points a cell; the probe tops of one column share their
    // sample rows, so each row's ink at the cells' sample columns is counted once per column.
    int32_t xs[32], ys[32];
    for (int32_t k = 0; k < 32; ++k) {
        xs[k] = SamplePosition32(grid_, o, k);
        ys[k] = SamplePosition32(grid_, G, k);
    }
    const int32_t xsLow = *std::min_element(xs, xs + 32), xsHigh = *std::max_element(xs, xs + 32);
    const int32_t ysLow = *std::min_element(ys, ys + 32), ysHigh = *std::max_element(ys, ys + 32);
    // The rows cover whatever a probe at any top in the range can sample, which keeps the index
    // top + ys - firstRow inside the buffer.
    const int32_t firstRow = topFrom + ysLow, rowCount = std::max(0, topTo + ysHigh - firstRow + 1);
    rowCells_.resize(size_t(rowCount) * 8);
    // The probe first stands with its last column on areaRight: with areaRight 100 and o = 10 it
    // covers 91 to 100.
    for (int32_t x = areaRight + 1 - o; x >= areaLeft; --x) {
        bool taken = false;
        // This test comes before Blocked on purpose: a neighbour's sign that is to be passed over
        // would otherwise end the scan.
        for (const auto& [from, to] : passOver)
            taken = taken || Overlap(x, x + o - U + 1, from, to + 1);
        if (taken)
            continue;
        if (Blocked(x, boxTop, boxBottom))
            return;
        const bool inside = image_.bits && x + xsLow >= 0 && x + xsHigh < image_.width && firstRow >= 0 &&
                            firstRow + rowCount <= image_.height;
        for (int32_t r = 0; r < rowCount; ++r) {
            const int32_t y = firstRow + r;
            uint8_t* cells = &rowCells_[size_t(r) * 8];
            if (inside) {
                // The whole column lies on the page: the bits are read without the edge tests.
                const uint8_t* row = image_.bits + int64_t(image_.rowBytes()) * y;
                for (int32_t t = 0; t < 8; ++t) {
                    int32_t n = 0;
                    for (int32_t i = 0; i < 4; ++i) {
                        const int32_t c = x + xs[4 * t + i];
                        // The lowest bit of a byte is its leftmost pixel: column 13 is bit 5 of
                        // byte 1.
                        n += (row[c >> 3] >> (c & 7)) & 1;
                    }
                    cells[t] = uint8_t(n);
                }
                continue;
            }
            for (int32_t t = 0; t < 8; ++t)
                cells[t] = uint8_t(image_.ink(x + xs[4 * t], y) + image_.ink(x + xs[4 * t + 1], y) +
                                   image_.ink(x + xs[4 * t + 2], y) + image_.ink(x + xs[4 * t + 3], y));
        }
        for (int32_t top = topFrom; top <= topTo; ++top) {
            for (int32_t u = 0; u < 8; ++u) {
                const uint8_t* rows[4];
                for (int32_t j = 0; j < 4; ++j)
                    rows[j] = &rowCells_[size_t(top + ys[4 * u + j] - firstRow) * 8];
                for (int32_t t = 0; t < 8; t += 2) {
                    // A cell can collect 16 ink samples but has four bits, so a full cell is held
                    // at 15. Two cells share a byte, the even column in the low half: row 3,
                    // columns 4 and 5 go to byte 2 + 12 + 2 = 16.
                    const int32_t even = std::min(rows[0][t] + rows[1][t] + rows[2][t] + rows[3][t], 15);
                    const int32_t odd = std::min(rows[0][t + 1] + rows[1][t + 1] + rows[2][t + 1] + rows[3][t + 1], 15);
                    grid[2 + u * 4 + t / 2] = uint8_t(even | odd << 4);
                }
            }
            // Within a class the records are compared in order and a later equal score replaces an
            // earlier one, so a grid's effect is its best score per class and the last record with
            // it; blank paper and plain stave lines give the same grid at many probes.
            GridMatches& m = cache_[GridHash(grid)];
            // The full comparison is what makes a hit valid; the hash alone could hand over the
            // result of another grid.
            if (!m.valid || std::memcmp(m.cells, grid + 2, sizeof m.cells) != 0) {
                m.valid = true;
                std::memcpy(m.cells, grid + 2, sizeof m.cells);
                for (int32_t k = 0; k < classCount; ++k)
                    m.best[k] = -1, m.record[k] = -1;
                for (int32_t r = kFirstAccidentalRecord; r < templates_->count; r += 8) {
                    const uint8_t* record = templates_->entry(r);
                    // Cue-sized variants are tried only for small heads, so they cannot win a
                    // place before a normal one.
                    if ((record[1] >> 4) == kCueSignVariant && !candidates_[c_].isSmallHead)
                        continue;
                    for (int32_t k = 0; k < classCount; ++k) {
                        if (record[0] != classes[k])
                            continue;
                        // Variants follow the record; those past the set's end are not read.
                        const int32_t score = r + 3 <= templates_->count ? MatchTemplateSet(grid, record, 94, 0)
                                                                          : CompareGrid8x8(grid, record + 6);
                        if (score >= m.best[k])
                            m.best[k] = score, m.record[k] = r;
                    }
                }
            }
            for (int32_t k = 0; k < classCount; ++k)
                if (m.record[k] >= 0 && m.best[k] >= entries[k].score)
                    entries[k] = Entry{m.best[k], x, top, m.record[k]};
        }
        // Tested after the whole column, so all heights of a column compete before the scan stops.
        for (int32_t k = 0; k < classCount; ++k)
            if (entries[k].score > 91)
                return;
    }
}

// With a chosen entry above 89, the others of the group that did not qualify take its place and
// every one is weighed afresh from 100 by the stroke bands.
void AccidentalSearch::Qualify(Entry* entries, int32_t n, int32_t chosen)
{
    for (int32_t k = 0; k < n; ++k) {
        // With scores 95, 80 and 91 and the first chosen, the second takes over the first's place
        // and record, the third keeps its own, and all three become 100. From here the template
        // scores no longer separate these signs; the stroke bands do.
        if (entries[k].score <= 89) {
            entries[k].x = entries[chosen].x;
            entries[k].top = entries[chosen].top;
            entries[k].record = entries[chosen].record;
        }
        entries[k].score = 100;
    }
}

// Measures four bands, each G high, in the space above the probe and the space below it; the
// probe's own rows are left out. With L = 50, o = 20, U = 2 and no nearer limit the window runs
// from 48 to 72, the left bands start at 48 and the right ones at 60, each 12 wide.
Bands AccidentalSearch::Measure(int32_t L, int32_t M, int32_t rightEnd) const
{
    const TNoteCandidate& c = candidates_[c_];
    int32_t a = std::max(L - U, outerLeft_);
    int32_t b = std::min({L + o + U, outerRight_, c.left - U, rightEnd});
    // Heads standing near the sign are cut off first, as their ink would count as strokes.
    LimitAccidentalWindow(&a, &b, candidates_, count_, c_, h_);
    const uint8_t* strip = image_.bits;
    const int32_t bw = U + o / 2, rightX = b - o / 2 - U;
    Bands d;
    d.q = ColumnInkPercentInWindow(strip, image_.rowInfo, a, M - G, bw, G, &d.qOffset);
    d.s = ColumnInkPercentInWindow(strip, image_.rowInfo, rightX, M - G, bw, G, &d.sOffset);
    d.r = ColumnInkPercentInWindow(strip, image_.rowInfo, a, M + G, bw, G, &d.rOffset);
    d.p = ColumnInkPercentInWindow(strip, image_.rowInfo, rightX, M + G, bw, G, &d.pOffset);
    return d;
}

int32_t AccidentalSearch::Paper(int32_t from, int32_t to, int32_t y) const
{
    int32_t offset = 0;
    // When the strokes leave no width between them the share is 0, which the sharp's tests count
    // as too little paper.
    return to > from ? ColumnPaperPercent(image_.bits, image_.rowInfo, from, y, to - from, G, &offset) : 0;
}

// The sharp's two upright strokes above and below its body, with paper between them.
int32_t AccidentalSearch::SharpUpper(const Bands& b, int32_t L, int32_t M, bool compound) const
{
    // With both strokes present the paper between them decides, since a solid blot also fills both
    // bands. The right stroke must be the stronger above and the left one below, because a sharp's
    // right stroke stands higher than its left.
    if (b.q >= 41 && b.s >= 61) {
        const int32_t paper = Paper(L + b.qOffset, L + o / 2 + b.sOffset, M - G);
        return paper >= 41 ? 12 : paper <= 19 ? -8 : 0;
    }
    // With one stroke weak each is judged alone. For q = 35 and s = 45 a single sharp loses 32,
    // while the sharp of a natural-sharp loses nothing, as its limit for the right stroke is 39
    // instead of 49.
    int32_t d = b.q > 40 ? 4 : b.q <= 29 ? -16 : 0;
    if (b.s > 60)
        d += 4;
    else if (compound ? b.s <= 39 : b.s <= 49)
        d += compound ? -16 : -32;
    return d;
}

// The mirror of SharpUpper: below the body the left stroke has to reach 61 and the right one 41
// before the paper between them is consulted.
int32_t AccidentalSearch::SharpLower(const Bands& b, int32_t L, int32_t M, bool compound) const
{
    if (b.r >= 61 && b.p >= 41) {
        const int32_t paper = Paper(L + b.rOffset, L + o / 2 + b.pOffset, M + G);
        return paper >= 41 ? 12 : paper <= 19 ? -8 : 0;
    }
    int32_t d = 0;
    if (b.r > 60)
        d += 4;
    else if (compound ? b.r <= 39 : b.r <= 49)
        d += compound ? -16 : -32;
    d += b.p >= 41 ? 4 : b.p <= 29 ? -16 : 0;
    return d;
}

// These index both the entries and the sign codes in Run, so the orders must agree. The double
// sharp stays last because Qualify is given just the first three.
constexpr int32_t kNatural = 0, kSharp = 1, kFlat = 2, kDoubleSharp = 3;

// A flat has its stem at the upper left and paper in the other three bands. Without the stem the
// result is 0; with q = 70 and the others below 40 a score of 100 becomes 100 + 16 + 8 + 8 + 8 =
// 140.
int32_t WeighFlat(int32_t score, const Bands& b)
{
    if (b.q < 40)
        return 0;
    return score + (b.q > 60 ? 16 : 0) + Outside4060(b.s) + Outside4060(b.r) + (b.p < 40 ? 8 : b.p > 60 ? -16 : 0);
}

// A natural's uprights stand at the upper left and the lower right, and missing either gives 0.
// With both above 60 and the two other corners below 40, 100 rises to 132.
int32_t WeighNatural(int32_t score, const Bands& b)
{
    if (b.q < 40 || b.p < 40)
        return 0;
    return score + (b.q > 60 ? 8 : 0) + (b.p > 60 ? 8 : 0) + Outside4060(b.s) + (b.r < 40 ? 8 : b.s >= 61 ? -16 : 0);
}

// Looks for the left half of a two-sign accidental whose right half has been found. On success it
// rewrites the code and width and moves found to the left sign; otherwise all three stay as they
// were.
void AccidentalSearch::LeftPartner(int32_t winner, Entry& found, int32_t areaLeft, int32_t areaTop, int32_t areaBottom,
                                   int16_t* code, int32_t* signWidth)
{
    // A sign that reaches into the boxes of its neighbours' signs stands in a chord's columns of
    // signs, where the sign left of it belongs to another head.
    const TNoteCandidate& c = candidates_[c_];
    if (IsAppendageBoxOccupied(found.x, found.x + o - U, areaTop, areaBottom, c.staffNumber, staves_, staveCount_,
                               stave_, -1000, candidates_, count_, symbols_, symbolCount_))
        return;
    // The left sign starts between half a space and one and a half spaces left of the right one.
    const int32_t stretchLeft = std::max(areaLeft, found.x - 3 * G / 2);
    // Scan expects the last column the probe may cover, hence o - 1. With G = 20 and the right
    // sign at 100, the left one may start from 70 to 90.
    const int32_t stretchRight = found.x - G / 2 + o - 1;
    if (stretchRight + 1 - o < stretchLeft)
        return;
    Entry f[2];   // natural, flat
    const int32_t classes[2] = {kMarkNatural, kMarkFlat};
    // A sharp can only be joined by a natural, so the flat is searched for just when the winner is
    // a flat; otherwise its entry stays at -1. The height may differ by U2 at most, as both signs
    // stand before the same head.
    Scan(stretchLeft, stretchRight, found.top - U2, found.top + U2, areaTop, areaBottom, classes,
         winner == kFlat ? 2 : 1, f);
    // On equal scores the natural is kept.
    const int32_t best = winner == kFlat && f[1].score > f[0].score ? 1 : 0;
    if (f[best].score <= 89)
        return;
    // The left sign's strokes are measured in its own columns, clear of the sign right of it: a
    // natural needs its upright above and its upright below, a flat its stem. Its other bands
    // reach the right sign's strokes and would weigh those, so they are not counted.
    const Bands b = Measure(f[best].x, f[best].top, found.x - 1);
    if (b.q < 40 || (best == 0 && b.p < 40))
        return;
    const int32_t score = f[best].score;
    *code = winner == kSharp ? kMarkNaturalSharp : best == 1 ? kMarkDoubleFlat : kMarkNaturalFlat;
    *signWidth = found.x + o - f[best].x;
    // Moved only after the width was taken from the old position. Top and record stay those of the
    // right-hand sign.
    found.x = f[best].x;
    found.score = std::max(found.score, score);
}

// Searches one head and adds at most one mark. It narrows a window before the head, trims it to
// its ink, scans for templates, weighs the four signs by their strokes, looks for a second sign
// and finally checks the heads under the place. Every early return leaves the head unchanged. The
// caller has to make sure that there is room for a mark.
void AccidentalSearch::Run(int32_t ci, int32_t stave)
{
    c_ = ci;
    stave_ = stave;
    const TNoteCandidate& c = candidates_[ci];
    U = std::max(1, Interpretation().StaffUnit);
    U2 = std::max(1, Interpretation().StaffHalfUnit);
    const int32_t H = GetStaffSpaceHeightRounded(staves_, staveCount_, stave);
    // A space of 20 gives 12 for a small head, so the probe, the window and all size limits shrink
    // with the sign.
    G = std::max(1, int32_t(H * (c.isSmallHead ? 0.6 : 1.0)));
    h_ = GetStaffSpaceHeight(staves_, staveCount_, stave) / 2;
    const int32_t width = image_.width, height = image_.height;
    if (width <= 1 || height <= 1 || !image_.bits)
        return;

    // 1. The outer window in front of the head.
    int32_t left = std::max(1, c.left - 5 * G), right = std::max(1, c.left - U2);
    const int32_t widen = c.isSmallHead ? 0 : G / 3;
    // The window spans one step either side of 31 - position, so one space, plus a third of a
    // space above and below for a normal head. Sideways it reaches five spaces to the left.
    int32_t top = GetStaffStepYExtended(staves_, staveCount_, stave, left, 30 - c.position) - widen;
    int32_t bottom = GetStaffStepYExtended(staves_, staveCount_, stave, left, 32 - c.position) + widen;
    LimitAccidentalWindow(&left, &right, candidates_, count_, ci, h_);
    left = std::max(left, 0);
    right = std::min(right, width - 1);
    top = std::max(top, 0);
    bottom = std::min(bottom, height - 1);
    // Neighbouring heads or the page edge may have left no room for a sign.
    if (left >= right || top >= bottom)
        return;
    outerLeft_ = left;
    outerRight_ = right;

    // 2. Its ink.
    int32_t tl = left, tt = top, tr = right, tb = bottom;
    TrimBoxToInk(image_.bits, image_.rowInfo, &tl, &tt, &tr, &tb);
    // Ink too small or off the head's height is refused before the costly scan. With G = 18 it
    // must be at least 12 high and more than 9 wide, start above c.top + 6 and reach c.bottom - 6
    // or lower.
    if (tb - tt + 1 < 2 * G / 3 || tr - tl + 1 <= G / 2 || tb < c.bottom - G / 3 || tt >= c.top + G / 3)
        return;

    // 3-4. The right-to-left template scan.
    const int32_t areaLeft = std::max(tl - U, left), areaRight = std::min(tr + U, right);
    // This area may stick out of the page; Scan then reads its samples through the slower
    // edge-tested path.
    const int32_t areaTop = c.top - U, areaBottom = c.bottom + U;
    o = std::max(1, std::min(G, tr - tl + 1));
    Entry e[4];
    const int32_t singles[4] = {kMarkNatural, kMarkSharp, kMarkFlat, kMarkDoubleSharp};
    Scan(areaLeft, areaRight, areaTop, areaBottom - G, areaTop, areaBottom, singles, 4, e);

    // 5. Where the sign lies.
    int32_t chosen;
    // The double sharp has to be strictly best. Among the others ties go to the flat, then to the
    // sharp: 93, 93 and 90 for flat, sharp and natural choose the flat.
    if (e[kDoubleSharp].score > std::max({e[kNatural].score, e[kSharp].score, e[kFlat].score}))
        chosen = kDoubleSharp;
    else
        chosen = e[kFlat].score >= e[kSharp].score && e[kFlat].score >= e[kNatural].score ? kFlat
                 : e[kSharp].score >= e[kNatural].score                                  ? kSharp
                                                                                          : kNatural;
    if (e[chosen].score <= 89)
        return;
    if (std::max({e[kNatural].score, e[kSharp].score, e[kFlat].score}) > 89) {
        const int32_t simple = chosen == kDoubleSharp ? kFlat : chosen;
        Qualify(e, 3, simple);
        // The other three start again from 100, so a double sharp is put at 95 and needs better
        // stroke bands to win; below 92 it is out.
        e[kDoubleSharp].score = e[kDoubleSharp].score >= 92 ? 95 : 0;
    }

    // 6-7. The stroke bands weigh the four signs.
    const int32_t L = e[chosen].x, M = e[chosen].top;
    // The strokes are measured clear of the neighbours' signs passed over.
    int32_t clear = INT32_MAX;
    for (const auto& [from, to] : passOver)
        if (from > L)
            clear = std::min(clear, from - 1);
    const Bands b = Measure(L, M, clear);
    e[kSharp].score += SharpUpper(b, L, M, false) + SharpLower(b, L, M, false);
    // All four stroke ends must show, the left ones with 50 percent and the right ones with 30,
    // however well the template matched.
    if (b.q < 50 || b.s < 30 || b.r < 50 || b.p < 30)
        e[kSharp].score = 0;
    e[kFlat].score = WeighFlat(e[kFlat].score, b);
    e[kNatural].score = WeighNatural(e[kNatural].score, b);
    // Paper is wanted in all four corners; with each below 40 the score rises by 32, from 95 to
    // 127.
    e[kDoubleSharp].score += (b.q < 40 ? 8 : b.q > 60 ? -16 : 0) + Outside4060(b.s) + Outside4060(b.r) +
                             (b.p < 40 ? 8 : b.p >= 61 ? -16 : 0);
    // A sharp must beat the natural, and a flat must beat both; equal scores leave the natural
    // standing.
    int32_t winner = e[kSharp].score > e[kNatural].score ? kSharp : kNatural;
    if (e[kFlat].score > std::max(e[kNatural].score, e[kSharp].score))
        winner = kFlat;
    // A double sharp is a small cross with paper a space above and below its edges (a worn copy
    // greys them a little); strokes there (the heavy heads and beams of an old engraving's runs)
    // make it no double sharp.
    if (std::max(b.q, b.s) >= 38 || std::max(b.r, b.p) >= 20)
        e[kDoubleSharp].score = 0;
    if (e[kDoubleSharp].score > std::max({e[kNatural].score, e[kSharp].score, e[kFlat].score}))
        winner = kDoubleSharp;
    int16_t code = int16_t(singles[winner]);
    Entry found = e[winner];
    int32_t signWidth = o;

    // 8. A second sign to the right of a natural or a flat.
    if ((winner == kNatural || winner == kFlat) && areaRight - (found.x + o - U) > G / 2) {
        // The first scan stops at a sign scoring above 91, but the sign nearer the head may have
        // matched less well, so the strip between the found sign and the head is searched once
        // more at nearly the same height.
        Entry f[3];   // double flat, natural-sharp, natural-flat
        const int32_t afterFlat[1] = {kMarkFlat}, afterNatural[2] = {kMarkSharp, kMarkFlat};
        if (winner == kFlat)
            Scan(found.x + o - U, areaRight, found.top - U2, found.top + U2, areaTop, areaBottom, afterFlat, 1, f);
        else
            Scan(found.x + o - U, areaRight, found.top - U2, found.top + U2, areaTop, areaBottom, afterNatural, 2, f + 1);
        int32_t best = winner == kFlat ? 0 : f[2].score > f[1].score ? 2 : 1;
        if (f[best].score > 89) {
            // The natural's two partners sit at f[1] and f[2], so the chosen index is shifted down
            // by one for Qualify.
            if (winner == kFlat)
                Qualify(f, 1, 0);
            else
                Qualify(f + 1, 2, best - 1);
            const int32_t L2 = f[best].x, M2 = f[best].top;
            const Bands d = Measure(L2, M2);
            if (winner == kFlat) {
                // From 100, a missing stem costs 32 and three empty corners give 24 back: 92, just
                // above the 91 needed. One corner that is not empty leaves 84 and the second flat
                // is refused.
                f[0].score += (d.q > 60 ? 16 : d.q < 40 ? -32 : 0) + (d.s < 40 ? 8 : d.s > 60 ? -16 : 0) +
                              (d.r < 40 ? 8 : d.r > 60 ? -16 : 0) + (d.p <= 39 ? 8 : d.p > 60 ? -16 : 0);
            } else {
                f[1].score += SharpUpper(d, L2, M2, true) + SharpLower(d, L2, M2, true);
                f[2].score += (d.q > 60 ? 16 : d.q < 40 ? -32 : 0) + Outside4060(d.s) + Outside4060(d.r) +
                              (d.p <= 39 ? 8 : d.p > 60 ? -16 : 0);
            }
            // The natural-flat only when strictly highest; the natural-sharp over the double flat
            // only when strictly higher.
            int32_t w = winner == kFlat ? 0 : 1;
            if (winner != kFlat && f[2].score > f[1].score)
                w = 2;
            // A weak second sign is ignored and the first one stands alone with its own code and
            // width.
            if (f[w].score > 91) {
                static const int16_t compounds[3] = {kMarkDoubleFlat, kMarkNaturalSharp, kMarkNaturalFlat};
                code = compounds[w];
                // The mark spans both signs, from the first one's left edge to the second one's
                // right edge; found.x already is the left end.
                signWidth = f[w].x + o - found.x;
                found.score = std::max(found.score, f[w].score);
            }
        }
    }

    // A two-sign accidental is written left to right and the scan from the head meets its right-hand
    // sign first, so a sharp or a flat standing alone may have its natural, or its first flat, just
    // left of it at the same height.
    if ((winner == kSharp || winner == kFlat) && code == singles[winner])
        LeftPartner(winner, found, areaLeft, areaTop, areaBottom, &code, &signWidth);

    // 9. Heads under the sign.
    int32_t maxStem = 0, stacked = 0;
    // The probe matched only the sign's body, one space high; the mark's box adds a space above
    // and below it for the strokes.
    const int32_t signTop = found.top - G, signBottom = found.top + 2 * G;
    const int32_t smallest = NoteHeadsInBox(candidates_, count_, staves_, staveCount_, first_, found.x, found.x + signWidth,
                                            signTop, signBottom, ci, &maxStem, &stacked);
    // On free paper 92 is enough. Where heads were read in the same place the sign needs 94, and
    // those heads must be weak: code 4 or higher, stems no longer than 3 and no more than two
    // stacked.
    const bool accepted = smallest < 0 ? found.score >= 92
                                       : found.score >= 94 && smallest >= 4 && maxStem <= 3 && stacked <= 2;
    if (!accepted)
        return;

    // 10. The mark.
    TNoteCandidate& n = candidates_[ci];
    // Without a matched record the index would be -1, so the flags are then 0.
    const uint8_t flags = found.record >= 0 ? uint8_t(templates_->entry(found.record)[5] & 0x0E) : 0;
    // The match is stored as 94 minus the score, so a lower number is better: 140 gives -46 and 92
    // gives 2.
    AddAttachedMark(n.marks, &n.markCount,
                    TAttachedMark{int16_t(found.x), int16_t(found.x + signWidth), int16_t(signTop), int16_t(signBottom),
                                  code, int16_t(94 - found.score), n.staffNumber, 0, flags});
}

} // namespace

// Narrows the window so that neighbouring heads on the same or an adjacent step do not count as
// the sign's ink. It only raises left and lowers right; the result may be empty, with left beyond
// right, and callers have to cope with that. h is half a staff space.
void LimitAccidentalWindow(int32_t* left, int32_t* right, const TNoteCandidate* candidates, int32_t count, int32_t ci,
                           double h)
{
    const TNoteCandidate& c = candidates[ci];
    for (int32_t k = 0; k < count; ++k) {
        const TNoteCandidate& i = candidates[k];
        if (k == ci || !Counts(i) || i.staffNumber != c.staffNumber || i.headCode >= kHeadWhite ||
            std::abs(i.position - c.position) > 1 || SmallUnconfident(i))
            continue;
        // A head of a higher code with short stems and fewer than three in its stack is too
        // doubtful to limit the window; it may be part of the sign itself.
        if (i.headCode > 3 && LongestStem(i) <= 3 && StackedHeads(candidates, count, k) < 3)
            continue;
        // Beyond a head with its stem on the right and no beam a whole space is kept clear, as a
        // flag may hang there.
        if (i.headCode <= 4 && i.stemOnRight && !i.valueByBeams && c.left - h > i.right && i.right + 2 * h > *left)
            *left = i.right + int32_t(std::floor(2 * h));
        if (i.right >= *left && c.left - h > i.right)
            *left = i.right + 1;
        // A head that is not clearly left of this one bounds the right side, letting the window
        // reach a quarter space into it: with h = 10 and the head at 95 the window ends at 100.
        if (*right > i.left + h / 2 && c.left - h < i.right)
            *right = i.left + int32_t(std::floor(h / 2));
    }
}

// Tests the box against the stave's symbols, its counting heads and the marks these carry.
// Coordinates are inclusive, hence the added 1 in the tests. The head being served is not left
// out, so callers must choose boxes clear of it and ask before its new mark is added.
bool IsAppendageBoxOccupied(int32_t xFrom, int32_t xTo, int32_t yFrom, int32_t yTo, int32_t staffNumber,
                            const TStaveRecord* staves, int32_t staveCount, int32_t stave, int32_t stepToIgnore,
                            const TNoteCandidate* candidates, int32_t candidateCount,
                            const TRecognisedSymbol* symbols, int32_t symbolCount, bool signSquares)
{
    for (int32_t k = 0; k < symbolCount; ++k) {
        const TRecognisedSymbol& s = symbols[k];
        // Doubtful symbols do not block, and one of code 69 blocks only with a similarity of 100
        // or more.
        if (s.staffNumber != staffNumber || !(s.similarity >= 100 || s.code != 69) || s.doubt >= 1 ||
            !Overlap(s.xLeft, s.xRight + 1, xFrom, xTo + 1))
            continue;
        const int32_t y0 = GetStaffStepY(staves, staveCount, stave, s.xLeft, s.topStep);
        const int32_t y1 = GetStaffStepY(staves, staveCount, stave, s.xLeft, s.bottomStep);
        // The two steps may come in either order of height, so the smaller y is taken as the upper
        // edge.
        if (Overlap(std::min(y0, y1), std::max(y0, y1) + 1, yFrom, yTo + 1))
            return true;
    }
    const int32_t gap = GetStaffSpaceHeightRounded(staves, staveCount, stave);
    for (int32_t k = 0; k < candidateCount; ++k) {
        const TNoteCandidate& c = candidates[k];
        if (c.staffNumber != staffNumber || !Counts(c) || c.headCode > kHeadWhite || SmallUnconfident(c))
            continue;
        // A white head on the ignored step may be the very dot or mark being looked for, so it
        // does not block its own place.
        const bool headCounts = !(c.headCode == kHeadWhite && c.position == stepToIgnore);
        if (headCounts && Overlap(c.left, c.right + 1, xFrom, xTo + 1) && Overlap(c.top, c.top + gap + 1, yFrom, yTo + 1))
            return true;
        for (int32_t m = 0; m < std::clamp<int32_t>(c.markCount, 0, kMaxAttachedMarks); ++m) {
            const TAttachedMark& a = c.marks[m];
            const bool accidental = IsAccidentalMark(a.code);
            // The box is three spaces tall around the line of its head; a quarter space either side
            // of that line is where the sign's body lies.
            const int32_t trim = accidental && signSquares ? (a.bottom - a.top) * 5 / 12 : 0;
            // For a sign's box 60 rows high the trim is 25 at each end, which leaves the middle 10
            // rows to block.
            if ((accidental || (a.code >= 144 && a.code <= 159)) && Overlap(a.left, a.right + 1, xFrom, xTo + 1) &&
                Overlap(a.top + trim, a.bottom - trim + 1, yFrom, yTo + 1))
                return true;
        }
    }
    return false;
}

// Visits counting heads on staves of kind 0 and sets the scale metrics for the head's stave before
// each visit, since heads of different staves may follow one another. False means the reading was
// cancelled and later heads were not visited.
bool ForEachFiveLineHead(const TStaveRecord* staves, int32_t staveCount, const TNoteCandidate* candidates,
                         int32_t candidateCount, int32_t firstStave, const std::function<void(int32_t, int32_t)>& visit)
{
    for (int32_t i = 0; i < candidateCount; ++i) {
        if (!Counts(candidates[i]))
            continue;
        const int32_t stave = FindStaffInSystem(staves, staveCount, firstStave, candidates[i].staffNumber);
        if (stave < 0 || stave >= staveCount || staves[stave].kind != 0)
            continue;
        if (PollReadCancel(1) == 0)
            return false;
        SetStaffScaleMetrics(staves, stave);
        visit(i, stave);
    }
    return true;
}

// Searches all heads once, then takes a second look for those that lost their sign to a neighbour.
// False means cancelled; marks added up to then remain.
bool FindAccidentals(const BitImage& image, const TStaveRecord* staves, int32_t staveCount,
                     TNoteCandidate* candidates, int32_t candidateCount, const TRecognisedSymbol* symbols,
                     int32_t symbolCount, int32_t firstStave)
{
    AccidentalSearch search(image, staves, staveCount, candidates, candidateCount, symbols, symbolCount, firstStave);
    if (!ForEachFiveLineHead(staves, staveCount, candidates, candidateCount, firstStave, [&](int32_t i, int32_t stave) {
            // A full mark list could not take the result, so the search is saved.
            if (candidates[i].markCount < kMaxAttachedMarks)
                search.Run(i, stave);
        }))
        return false;
    // A head whose scan ended on the sign of a chord neighbour loses it to that neighbour and looks
    // again past the neighbours' signs, where its own stands in a chord's columns.
    std::vector<uint8_t> lost(size_t(std::max(candidateCount, 0)), 0);
    // This removes marks but no candidates, so the indexes in lost still fit in the second pass.
    DropAccidentalsGivenToTwoHeads(candidates, candidateCount, lost.data());
    return ForEachFiveLineHead(staves, staveCount, candidates, candidateCount, firstStave, [&](int32_t i, int32_t stave) {
        if (!lost[size_t(i)] || candidates[i].markCount >= kMaxAttachedMarks)
            return;
        search.passOver.clear();
        for (int32_t k = 0; k < candidateCount; ++k) {
            const TNoteCandidate& o = candidates[k];
            // The distance of one to three steps matches the pairs DropSignsGivenTwice compares,
            // so the sign that was lost is among those passed over.
            const int32_t step = std::abs(o.position - candidates[i].position);
            if (k == i || !Counts(o) || o.staffNumber != candidates[i].staffNumber || step < 1 || step > 3)
                continue;
            for (int32_t m = 0; m < std::clamp<int32_t>(o.markCount, 0, kMaxAttachedMarks); ++m)
                if (IsAccidentalMark(o.marks[m].code))
                    search.passOver.emplace_back(o.marks[m].left, o.marks[m].right);
        }
        search.Run(i, stave);
    });
}

// ---- clean-up --------------------------------------------------------------------------------

namespace {

// A sign the engine attached to its head without an object of its own (no box, all four edges 0)
// stands where the engine put it: measured by its box it would lie at the page's left edge, far
// from every head, and be dropped as distant.
bool BoxlessEngineMark(const TAttachedMark& mark)
{
    return mark.certainty >= 100 && mark.left == 0 && mark.right == 0 && mark.top == 0 && mark.bottom == 0;
}

}  // namespace

void DropHeadsInBoxlessEngineSigns(TNoteCandidate* candidates, int32_t* count)
{
    for (int32_t a = 0; a < *count; ++a) {
        // Only heads that came from the engine can carry a sign without a box; heads of the own
        // scan are the ones that may be removed below.
        if (!Counts(candidates[a]) || candidates[a].source < kSourceEngine)
            continue;
        bool boxless = false;
        for (int32_t m = 0; m < std::clamp<int32_t>(candidates[a].markCount, 0, kMaxAttachedMarks) && !boxless; ++m)
            boxless = IsAccidentalMark(candidates[a].marks[m].code) && BoxlessEngineMark(candidates[a].marks[m]);
        if (!boxless)
            continue;
        // Without a box the sign stands in the column just before its head, from a flat's top two
        // spaces above the head's centre to a sharp's foot one and a half below; the own scan's heads
        // read there are the sign's loop or hollow on its strokes. A real note before it stands
        // clear of the sign, its centre more than a sign's width and its gap from the head.
        const TNoteCandidate& A = candidates[a];
        const int32_t space = A.spaceHeight > 0 ? A.spaceHeight : std::max(1, A.bottom - A.top);
        for (int32_t f = 0; f < *count; ++f) {
            const TNoteCandidate& c = candidates[f];
            const int32_t centre = (c.left + c.right) / 2;
            // With a space of 20 and the engine's head at 200, a weak head is removed when it ends
            // before 200, its centre lies beyond 170 and its rows meet the sign's.
            if (f == a || !Counts(c) || !Unconfident(c) || c.source >= kSourceEngine || c.staffNumber != A.staffNumber ||
                c.right >= A.left || 2 * centre <= 2 * A.left - 3 * space ||
                !Overlap(c.top, c.bottom, A.top - 3 * space / 2, A.bottom + space))
                continue;
            RemoveKeepingIndex(candidates, count, f, &a);
            --f;
        }
    }
}

// Removes marks that stand more than a head width before an unconfident head, unless the gap has a
// reason: a partner head with the opposite stem in between, or another head's sign in the columns
// between, as in a chord with staggered signs.
void DropDistantAccidentals(TNoteCandidate* candidates, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (!Counts(c) || !Unconfident(c))
            continue;
        const int32_t w = HeadWidth(c), bPrime = c.left - (c.right - c.left) / 4, centre = (c.left + c.right) / 2;
        for (int32_t m = 0; m < std::clamp<int32_t>(c.markCount, 0, kMaxAttachedMarks); ++m) {
            const TAttachedMark mark = c.marks[m];
            // Near marks are kept without further tests: with the head at 100 and w = 12, any mark
            // whose right edge is past 88 stays.
            if (mark.right > c.left - w || BoxlessEngineMark(mark))
                continue;
            bool partner = false, intervening = false;
            for (int32_t k = 0; k < count; ++k) {
                const TNoteCandidate& o = candidates[k];
                if (k == i || !Counts(o) || o.staffNumber != c.staffNumber || SmallUnconfident(o) ||
                    std::abs(o.position - c.position) > 4 || o.right <= mark.left + w / 4)
                    continue;
                if ((!c.stemOnRight && (!o.stemOnRight || o.right < bPrime)) || (c.stemOnRight && o.left < bPrime))
                    intervening = true;
                // A head with its stem on the right that reaches this one's left part belongs to
                // the same time; the sign stands before the pair and is therefore farther from
                // this head.
                if (!c.stemOnRight && o.stemOnRight && o.right >= bPrime && o.right < centre)
                    partner = true;
            }
            if (partner)
                continue;
            bool shared = false;
            // Looks for a sign of another weak head within four steps, on overlapping rows and
            // between this mark and the head: that sign would have pushed this one outwards.
            for (int32_t k = 0; k < count && !intervening && !shared; ++k) {
                const TNoteCandidate& o = candidates[k];
                if (k == i || !Counts(o) || !Unconfident(o) || o.staffNumber != c.staffNumber ||
                    std::abs(o.position - c.position) > 4)
                    continue;
                for (int32_t l = 0; l < std::clamp<int32_t>(o.markCount, 0, kMaxAttachedMarks) && !shared; ++l)
                    shared = Overlap(o.marks[l].top, o.marks[l].bottom, mark.top, mark.bottom) &&
                             Overlap(o.marks[l].left, o.marks[l].right, mark.left, bPrime);
            }
            if (intervening || !shared) {
                RemoveAttachedMark(candidates, i, m);
                // The following mark has moved into slot m.
                --m;
            }
        }
    }
}

// When two weak heads of a stave both claim a two-sign accidental, or one claims both signs and
// the other one of them, the signs are divided. Only the codes change; the boxes keep their
// extent.
void SplitSharedCompoundAccidentals(TNoteCandidate* candidates, int32_t count)
{
    auto leftSign = [](int16_t code) { return int16_t(code == kMarkDoubleFlat ? kMarkFlat : kMarkNatural); };
    auto rightSign = [](int16_t code) { return int16_t(code == kMarkNaturalSharp ? kMarkSharp : kMarkFlat); };
    // Relies on the three two-sign codes being consecutive, with the double flat first and the
    // natural-flat last.
    auto compound = [](int16_t code) { return code >= kMarkDoubleFlat && code <= kMarkNaturalFlat; };
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (!Counts(c) || !Unconfident(c))
            continue;
        for (int32_t j = 0; j < std::clamp<int32_t>(c.markCount, 0, kMaxAttachedMarks); ++j) {
            for (int32_t k = i + 1; k < count && compound(c.marks[j].code); ++k) {
                TNoteCandidate& o = candidates[k];
                if (!Counts(o) || !Unconfident(o) || o.staffNumber != c.staffNumber)
                    continue;
                for (int32_t l = 0; l < std::clamp<int32_t>(o.markCount, 0, kMaxAttachedMarks); ++l) {
                    TAttachedMark& J = c.marks[j];
                    TAttachedMark& Lm = o.marks[l];
                    // Tested again for each mark, since the step before may already have turned J
                    // into a single sign.
                    if (!compound(J.code) || !Overlap(J.top, J.bottom, Lm.top, Lm.bottom))
                        continue;
                    const int32_t w = Lm.right - Lm.left;
                    // Both are compound and overlap by at least a quarter of the width: the
                    // earlier candidate keeps the left sign and the later one gets the right.
                    if (compound(Lm.code) && Lm.right >= J.left + w / 4 && J.right - w / 4 >= Lm.left) {
                        J.code = leftSign(J.code);
                        Lm.code = rightSign(Lm.code);
                    } else if (Lm.right >= J.left + w / 2 && J.right - w / 2 >= Lm.left) {
                        // The other head holds a single sign, so J keeps the half on the far side
                        // of it. J at 100 to 130 and Lm at 115 to 130 give sums of 230 and 245,
                        // and J becomes the left sign.
                        J.code = J.left + J.right < Lm.left + Lm.right ? leftSign(J.code) : rightSign(J.code);
                    }
                }
            }
        }
    }
}

namespace {

// Marks of two heads a second to a fourth apart that stand in one column with overlapping rows are
// one sign: the later head's goes unless its match is strictly the better. `pair` says which heads
// are compared, `weighed` which of their marks.
template <class Pair, class Weighed>
void DropSignsGivenTwice(TNoteCandidate* candidates, int32_t count, Pair pair, Weighed weighed, uint8_t* lost = nullptr)
{
    // Each pair is met once, the earlier record as c. Both mark lists may shrink while they are
    // walked, so the counts are read anew in the loop conditions.
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (!Counts(c))
            continue;
        const int32_t w = HeadWidth(c);
        for (int32_t j = 0; j < std::clamp<int32_t>(c.markCount, 0, kMaxAttachedMarks); ++j) {
            bool removedJ = false;
            for (int32_t k = i + 1; k < count && !removedJ && weighed(c.marks[j]); ++k) {
                TNoteCandidate& o = candidates[k];
                const int32_t step = std::abs(o.position - c.position);
                // Heads on the same step are left out: two voices sharing a pitch may both rightly
                // hold the sign.
                if (!Counts(o) || !pair(c, o) || step < 1 || step > 3)
                    continue;
                for (int32_t l = 0; l < std::clamp<int32_t>(o.markCount, 0, kMaxAttachedMarks); ++l) {
                    const TAttachedMark& J = c.marks[j];
                    const TAttachedMark& Lm = o.marks[l];
                    // One edge in line is enough: with w = 12 the marks count as one column when
                    // their left or their right edges are at most 3 apart.
                    if (!weighed(Lm) || J.staffNumber != Lm.staffNumber ||
                        (std::abs(J.left - Lm.left) > w / 4 && std::abs(J.right - Lm.right) > w / 4) ||
                        !Overlap(J.top, J.bottom, Lm.top, Lm.bottom))
                        continue;
                    // Lower is better on this scale, and on equal values the earlier head keeps
                    // the sign. The loser is noted in lost so that its search can be repeated.
                    if (Lm.doubt - Lm.certainty < J.doubt - J.certainty) {
                        if (lost)
                            lost[i] = 1;
                        RemoveAttachedMark(candidates, i, j);
                        removedJ = true;
                        --j;   // the next mark has moved into its place
                        break;
                    }
                    if (lost)
                        lost[k] = 1;
                    RemoveAttachedMark(candidates, k, l);
                    --l;
                }
            }
        }
    }
}

} // namespace

// Handles pairs in which both heads are below 100, and marks of any kind;
// DropAccidentalsGivenToTwoHeads takes the remaining pairs, but accidentals only.
void DropDoubledAccidentals(TNoteCandidate* candidates, int32_t count)
{
    DropSignsGivenTwice(
        candidates, count, [](const TNoteCandidate& a, const TNoteCandidate& b) { return Unconfident(a) && Unconfident(b); },
        [](const TAttachedMark&) { return true; });
}

// For pairs with at least one head of 100 or more. If given, lost must have room for count
// entries; entries of losers are set to 1 and the rest are left alone, so the caller clears it
// first.
void DropAccidentalsGivenToTwoHeads(TNoteCandidate* candidates, int32_t count, uint8_t* lost)
{
    DropSignsGivenTwice(
        candidates, count,
        [](const TNoteCandidate& a, const TNoteCandidate& b) { return !(Unconfident(a) && Unconfident(b)); },
        [](const TAttachedMark& m) { return IsAccidentalMark(m.code); }, lost);
}

// A weak rest of code 68 or 69 goes when it shares columns with an accidental of its stave. Rows
// are not compared, so the height of the rest does not matter.
void DropRestsUnderAccidentals(const TNoteCandidate* candidates, int32_t count, TRecognisedSymbol* symbols,
                               int32_t* symbolCount)
{
    for (int32_t s = 0; s < *symbolCount; ++s) {
        const TRecognisedSymbol& r = symbols[s];
        if ((r.code != 68 && r.code != 69) || r.similarity >= 100)
            continue;
        bool under = false;
        for (int32_t i = 0; i < count && !under; ++i) {
            const TNoteCandidate& c = candidates[i];
            if (!Counts(c) || SmallUnconfident(c) || c.staffNumber != r.staffNumber)
                continue;
            for (int32_t m = 0; m < std::clamp<int32_t>(c.markCount, 0, kMaxAttachedMarks) && !under; ++m)
                under = IsAccidentalMark(c.marks[m].code) && Overlap(r.xLeft, r.xRight, c.marks[m].left, c.marks[m].right);
        }
        if (under) {
            *symbolCount = removeSymbolRecord(symbols, *symbolCount, s);
            --s;
        }
    }
}

// Removes weak heads that are really parts of a sign: a white head inside its box, or a head whose
// short stem is one of the sign's upright strokes. The double sharp is left out, as it has no
// upright. h is half a staff space.
void DropStemmedNotesAtAccidentals(TNoteCandidate* candidates, int32_t* count, double h)
{
    for (int32_t d = 0; d < *count; ++d) {
        for (int32_t m = 0; m < std::clamp<int32_t>(candidates[d].markCount, 0, kMaxAttachedMarks); ++m) {
            const TAttachedMark mark = candidates[d].marks[m];
            if (mark.code == kMarkDoubleSharp || !IsAccidentalMark(mark.code))
                continue;
            for (int32_t j = 0; j < *count; ++j) {
                const TNoteCandidate& o = candidates[j];
                if (j == d || !Counts(o) || !Unconfident(o) || o.staffNumber != candidates[d].staffNumber ||
                    o.headCode >= 7)
                    continue;
                bool remove = o.headCode == kHeadWhite && Overlap(o.left, o.right, mark.left, mark.right) &&
                              Overlap(o.top, o.bottom, mark.top, mark.bottom);
                // Gives the slot of the stem the head is drawn with: a stem down on the left is 2,
                // up on the right is 1.
                const int32_t slot = (o.stemDown ? 2 : 0) + (o.stemOnRight ? 1 : 0);
                const int32_t length = o.stemLength[slot];
                if (!remove && (length == 1 || length == 2)) {
                    const int32_t U = std::max(1, Interpretation().StaffUnit), offset = o.stemOffset[slot] & 0xFF;
                    // Stem offsets are stored with 4 * U added, so that value means the head's
                    // edge. With a right edge at 100, U = 2 and an offset of 10 the stem stands at
                    // 98.
                    const int32_t x = o.stemOnRight ? o.right + 4 * U - offset : o.left + offset - 4 * U;
                    const int32_t gap = int32_t(std::lround(2 * h));
                    // A stem length of 2 reaches 5 half spaces beyond the head's space, one of 1
                    // reaches 3.
                    const double reach = (2 * length + 1) * h;
                    const double y0 = o.stemDown ? o.top : o.top - reach;
                    const double y1 = o.stemDown ? o.top + gap + reach : o.top + gap;
                    remove = x >= mark.left && x <= mark.right && y0 < mark.bottom && mark.top < y1;
                }
                if (remove) {
                    RemoveKeepingIndex(candidates, count, j, &d);
                    --j;
                }
            }
        }
    }
}

// A mark of any kind is removed when a symbol of its stave shares its columns; as with the rests,
// rows are not compared. The stave is taken from the mark and not from the head.
void DropMarksUnderSymbols(TNoteCandidate* candidates, int32_t count, const TRecognisedSymbol* symbols,
                           int32_t symbolCount)
{
    for (int32_t i = 0; i < count; ++i)
        for (int32_t m = 0; m < std::clamp<int32_t>(candidates[i].markCount, 0, kMaxAttachedMarks); ++m)
            for (int32_t s = 0; s < symbolCount; ++s)
                if (symbols[s].staffNumber == candidates[i].marks[m].staffNumber &&
                    Overlap(symbols[s].xLeft, symbols[s].xRight, candidates[i].marks[m].left, candidates[i].marks[m].right)) {
                    // The index steps back because the next mark fills the slot; the break is
                    // needed because the mark under test no longer exists.
                    RemoveAttachedMark(candidates, i, m--);
                    break;
                }
}

void ShareAccidentalsOfSharedHeads(TNoteCandidate* candidates, int32_t count)
{
    // The accidental search links a sign to one record, but a head two voices share stands for
    // two notes of one pitch: the sign before it alters both.
    for (int32_t i = 0; i < count; ++i) {
        const TNoteCandidate& a = candidates[i];
        if (a.doubt > kLastCountingDoubt || a.headCode > kHeadWhite)
            continue;
        const int32_t marks = std::clamp<int32_t>(a.markCount, 0, kMaxAttachedMarks);
        // Only the first accidental is handed on, and a head that already has one of its own keeps
        // that.
        int32_t sign = -1;
        for (int32_t m = 0; m < marks && sign < 0; ++m)
            if (IsAccidentalMark(a.marks[m].code))
                sign = m;
        if (sign < 0)
            continue;
        for (int32_t j = 0; j < count; ++j) {
            TNoteCandidate& b = candidates[j];
            if (j == i || b.doubt > kLastCountingDoubt || b.headCode > kHeadWhite || !SharesHeadWith(a, b))
                continue;
            bool has = false;
            for (int32_t m = 0; m < std::clamp<int32_t>(b.markCount, 0, kMaxAttachedMarks); ++m)
                has = has || IsAccidentalMark(b.marks[m].code);
            if (!has)
                AddAttachedMark(b.marks, &b.markCount, a.marks[sign]);
        }
    }
}

// Runs the whole appendage reading for a stave group and changes candidates, symbols and both
// counts in place. False means that one of the two searches stopped early, and the remaining
// clean-up is then skipped.
bool FindAppenditures(const BitImage& image, const TStaveRecord* staves, int32_t staveCount,
                      TNoteCandidate* candidates, int32_t* candidateCount, TRecognisedSymbol* symbols,
                      int32_t* symbolCount, int32_t firstStave)
{
    // Handwritten music counts as done, without any marks being looked for.
    if (Interpretation().HandwrittenMusicActive)
        return true;
    // The accidental search asks for the engine's objects at every place it tries; the engine's
    // results stay as they are while the appendages are read.
    EngineObjectIndexScope engineObjects;
    if (!FindAccidentals(image, staves, staveCount, candidates, *candidateCount, symbols, *symbolCount, firstStave))
        return false;
    DropDistantAccidentals(candidates, *candidateCount);
    SplitSharedCompoundAccidentals(candidates, *candidateCount);
    DropDoubledAccidentals(candidates, *candidateCount);
    // False rests must go before DropMarksUnderSymbols runs, or such a rest would take away the
    // very sign it was read from.
    DropRestsUnderAccidentals(candidates, *candidateCount, symbols, symbolCount);
    const int32_t stave = std::clamp(firstStave, 0, std::max(0, staveCount - 1));
    // One half-space value, taken from the first stave, serves all staves here; without staves it
    // is 1.
    DropStemmedNotesAtAccidentals(candidates, candidateCount,
                                  staveCount > 0 ? GetStaffSpaceHeight(staves, staveCount, stave) / 2 : 1.0);
    DropHeadsInBoxlessEngineSigns(candidates, candidateCount);
    DropMarksUnderSymbols(candidates, *candidateCount, symbols, *symbolCount);
    // Placed after the removals, so that only a sign that survived them is copied to the second
    // voice's head.
    ShareAccidentalsOfSharedHeads(candidates, *candidateCount);
    if (!FindDots(image, staves, staveCount, candidates, *candidateCount, symbols, *symbolCount, firstStave))
        return false;
    DropRestsUnderAccidentals(candidates, *candidateCount, symbols, symbolCount);
    // Needs the signs and the dots in their final places, as it takes weak heads at both for
    // misreadings.
    DropNotesCoveredByMarks(candidates, candidateCount);
    HarmoniseChordDots(candidates, candidateCount, staves, staveCount, firstStave);
    PostReadProgress(-1);
    return true;
}

// Registers the full reading and a separate step that evens out chord dots again. Both are
// installed before the results are combined, so a failure of the first does not keep the second
// out.
bool InstallAppendageStage()
{
    const bool appendages = InstallStaveGroupStep("FindAppenditures", [](StaveGroup& g) {
        return FindAppenditures(g.workImage, g.staves, *g.staveCount, g.notes, g.noteCount, g.symbols, g.symbolCount,
                                g.first);
    });
    const bool dots = InstallStaveGroupStep("HarmoniseChordDots", [](StaveGroup& g) {
        HarmoniseChordDots(g.notes, g.noteCount, g.staves, *g.staveCount, g.first);
        // A group may come without symbols, and the chord dots are still evened out then.
        if (g.symbols && g.symbolCount)
            GiveTimeHoldsTheirNotesDots(g.notes, *g.noteCount, g.symbols, *g.symbolCount);
        return true;
    });
    return appendages && dots;
}
