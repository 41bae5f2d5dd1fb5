/*
 * Finds the large symbols of one stave (clefs, rests, digits, accidentals) by comparing windows of
 * the image with templates. SegmentStaveBands splits the stave into overlapping bands two steps
 * apart and lists the stretches of ink in each; WindowSearch slides windows over those stretches
 * and appends what matches to the symbol list. FindBigSymbols drives this, then runs the clean-up
 * passes over the records from its first new index onward. These passes share the list and its
 * count and depend on their order: parts are merged before digits are paired, and bar lines and
 * multi-bar rests are in the list before overlaps are settled. In doubt values a lower number
 * means a surer record.
 */
#include "reading/stages/BigSymbolStage.h"

#include "reading/stages/ClassifierData.h"
#include "reading/stages/FeatureGrids.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/stages/SymbolCodes.h"
#include "reading/stages/SymbolStandIns.h"
#include "reading/stages/StaveColumnClasses.h"
#include "reading/interpretation/StaveGroupSteps.h"
#include "reading/interpretation/CandidateChecks.h"
#include "reading/interpretation/EngineRecords.h"
#include "reading/interpretation/CurveCandidates.h"
#include "reading/interpretation/HandwritingRecords.h"

#include "pages/SmallHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The code alone does not tell the upper digit of a time signature from the lower; the passes
// below compare topStep for that.
bool IsDigitCode(int c) { return c >= 32 && c <= 41; }
// Two ranges count as clefs: CodeAllowed lets 1 to 8 match only near the stave's left end and 80
// to 87 only further in.
bool IsClefCode(int c) { return (c >= 1 && c <= 8) || (c >= 80 && c <= 87); }

int32_t StepY(const TStaveRecord* staves, int32_t count, int32_t n, int32_t x, int32_t step)
{
    return GetStaffStepY(staves, count, n, x, step);
}

// The per-band state of the column scan.
struct BandScan {
    // Idle has no object open, Inside is in ink, Gap has met blank columns that may yet be
    // bridged, and Held ignores ink until it stops or holdEnd is reached.
    enum State { Idle, Inside, Gap, Held } state = Idle;
    // start is the left of the whole object and runStart that of its latest unbroken run; end is
    // the last inked column, and endBeforeGap is where the ink ended before the latest bridged
    // gap.
    int32_t start = 0, end = 0, runStart = 0, endBeforeGap = 0, gapStart = 0, holdEnd = 0;
    // merged says that at least one gap was bridged, so endBeforeGap holds a usable right edge.
    // firstSolid is taken from the object's first column only.
    bool merged = false, firstSolid = false;
};

// Holds what stays the same for one stave while the band states change from column to column;
// bands is the caller's, and its lists are filled here.
struct Segmenter {
    const BitImage& image;
    const TStaveRecord* staves;
    int32_t count, n, T;
    float h;
    StaveBands& bands;

    void Record(int32_t b, int32_t start, int32_t end)
    {
        // A band whose list is full drops further objects silently, and so does a call with its
        // ends reversed.
        if (bands.count[b] >= kBandObjectLimit || end < start)
            return;
        const int32_t step = bands.first + 2 * b;
        const int32_t mid = (start + end) / 2;
        const int32_t base = StepY(staves, count, n, mid, step);
        // The band is four steps high. Starting 2T below its first line and ending 2T above its
        // last keeps the ink of those lines out of the measured height; ShrinkToInkRows leaves out
        // the line in the middle.
        int32_t top = std::clamp(base + 2 * T, 0, image.height - 1);
        int32_t bottom = std::clamp(StepY(staves, count, n, mid, step + 4) - 2 * T, 0, image.height - 1);
        ShrinkToInkRows(image, start, end, StepY(staves, count, n, mid, step + 2), T, &top, &bottom);
        // Top and bottom are stored relative to the band's first line at the object's middle
        // column, so that they hold on a sloping stave.
        bands.objects[b][bands.count[b]++] = BandObject{start, end, top - base, bottom - base};
    }
    // An object that ends: kept when short, or up to its last gap when it was merged over one.
    void Close(int32_t b, const BandScan& s)
    {
        // 8h is four stave spaces. A longer object that never bridged a gap is dropped whole,
        // which keeps long strokes away from the window search.
        if (s.end - s.start < 8 * h)
            Record(b, s.start, s.end);
        else if (s.merged)
            Record(b, s.start, s.endBeforeGap);
    }
    // Only a merged object leaves a record here, up to its last gap; an unmerged one that is still
    // open is lost with the hold. An idle band is held as well.
    void Hold(int32_t b, BandScan& s, int32_t until)
    {
        if ((s.state == BandScan::Inside || s.state == BandScan::Gap) && s.merged)
            Record(b, s.start, s.endBeforeGap);
        s.state = BandScan::Held;
        s.holdEnd = until;
    }
};

}  // namespace

// Gives the first steps of the first and last band, two steps apart. Five lines give 0 to 12 for
// kind 0 (7 bands), 4 to 8 for kind 1 (3 bands) and 2 to 26 for kind 2 (13 bands). A kind not
// listed gives 0 and -2, which callers read as no band.
void StaveBandRange(const TStaveRecord& stave, int32_t* first, int32_t* last)
{
    const int32_t L = stave.lineCount;
    *first = 0;
    *last = -2;
    if (stave.kind == 0) {
        *first = 0;
        *last = 2 * L + 2;
    } else if (stave.kind == 1) {
        *first = 4;
        *last = 2 * L - 2;
    } else if (stave.kind == 2) {
        *first = 2;
        *last = 4 * L + 6;
    }
    // Keeps the number of bands within the arrays of kBandLimit; the lowest bands are the ones
    // given up.
    if ((*last - *first) / 2 + 1 > kBandLimit)
        *last = *first + 2 * (kBandLimit - 1);
}

void ShrinkToInkRows(const BitImage& image, int32_t x0, int32_t x1, int32_t middle, int32_t T, int32_t* top,
                     int32_t* bottom)
{
    // Rows within 2T of the middle never count, since the stave line there would make each row
    // near it look inked.
    auto rowHasInk = [&](int32_t y) {
        if (std::abs(y - middle) <= 2 * T)
            return false;
        for (int32_t x = x0; x <= x1; ++x)
            if (image.ink(x, y))
                return true;
        return false;
    };
    // With no ink outside the masked rows, top runs down to bottom and the height becomes 0, which
    // later rules the object out for most templates.
    while (*top < *bottom && !rowHasInk(*top))
        ++*top;
    while (*bottom > *top && !rowHasInk(*bottom))
        --*bottom;
}

namespace {

// One sample of a column's walk down its bands: the row read below a line (low) and the row read
// above it (up), with the bands each counts for (none where first > last).
struct SampleRows {
    // The low row enters a band's share of ink; a hit on the up row only marks the band as
    // touched, whatever its share.
    int32_t low, up, lowFirst, lowLast, upFirst, upLast;
};

// The sample rows of a column's walk and the count of samples each band takes, for the rows of
// the column's lines.
struct ColumnWalk {
    // Holds yFirst, yEnd and up to ten line rows, hence twelve places. keyCount starts at -1, so
    // the first call of Same fails and the walk gets made.
    int32_t key[12] = {};
    int32_t keyCount = -1;
    std::vector<SampleRows> rows;
    int32_t samples[kBandLimit] = {};

    bool Same(int32_t yFirst, int32_t yEnd, const int32_t* lines, int32_t lineCount) const
    {
        if (keyCount != lineCount + 2 || key[0] != yFirst || key[1] != yEnd)
            return false;
        return std::equal(lines, lines + lineCount, key + 2);
    }
    // Steps down the column from yFirst to yEnd, moving each sample that falls near a line to just
    // below that line, and notes which bands the sample belongs to. It reads no ink, so the result
    // can serve all columns with the same line rows.
    void Make(int32_t yFirst, int32_t yEnd, const int32_t* lines, int32_t lineCount, int32_t T, float h,
              int32_t rOffset, int32_t first, int32_t nb)
    {
        keyCount = lineCount + 2;
        key[0] = yFirst, key[1] = yEnd;
        std::copy(lines, lines + lineCount, key + 2);
        rows.clear();
        std::fill(samples, samples + kBandLimit, 0);
        // The lines by row, each with its place in the list: the sample rows only go down, so the
        // lines they can still meet start at a pointer that only moves on, and of the lines within
        // reach of a row the first listed decides, as when the list is walked in its order.
        int32_t byRow[10], lineOrder[10];
        // An insertion sort; rows that are equal keep the order of the list, and lineOrder
        // remembers each line's place in it.
        for (int32_t i = 0; i < lineCount; ++i) {
            int32_t k = i;
            for (; k > 0 && byRow[k - 1] > lines[i]; --k)
                byRow[k] = byRow[k - 1], lineOrder[k] = lineOrder[k - 1];
            byRow[k] = lines[i];
            lineOrder[k] = i;
        }
        int32_t nextLine = 0;
        // The bands whose four steps from first + 2b hold step r: b from (q - 3) / 2 rounded up to
        // q / 2 rounded down, q = r - first (the shifts round down below zero too).
        auto bandsOf = [&](int32_t y, int32_t& from, int32_t& to) {
            // Bands overlap by two steps, so a row inside the range counts for two of them: q = 5
            // gives bands 1 (steps 2 to 5) and 2 (steps 4 to 7). At the ends the clamping leaves
            // one band, or from above to for none.
            const int32_t q = int32_t(float(y - yFirst) / h) + rOffset - first;
            to = std::min(nb - 1, q >> 1);
            from = std::max(0, (q - 2) >> 1);
        };
        for (int32_t y = std::max(0, yFirst); y <= yEnd;) {
            int32_t up = y, low = y;
            // Lines more than 3T above y are passed for good, because y only grows.
            while (nextLine < lineCount && byRow[nextLine] < y - 3 * T)
                ++nextLine;
            int32_t upLine = lineCount, lowLine = lineCount;
            for (int32_t k = nextLine; k < lineCount && byRow[k] <= y + 3 * T; ++k) {
                const int32_t off = std::abs(y - byRow[k]);
                if (off <= 2 * T && lineOrder[k] < upLine)
                    upLine = lineOrder[k];
                if (off <= 3 * T && lineOrder[k] < lowLine)
                    lowLine = lineOrder[k];
            }
            // With T = 3 and a line at row 100, y = 97 gives up = 106 and low = 109, both clear of
            // the line's ink, and the next y is 109.
            if (upLine < lineCount)
                up = lines[upLine] + 2 * T;
            if (lowLine < lineCount)
                low = lines[lowLine] + 3 * T;
            SampleRows w{low, up, 0, -1, 0, -1};
            bandsOf(low, w.lowFirst, w.lowLast);
            bandsOf(up, w.upFirst, w.upLast);
            // Only low rows are counted, as the inks they are divided into also come from low rows
            // only.
            for (int32_t b = w.lowFirst; b <= w.lowLast; ++b)
                ++samples[b];
            rows.push_back(w);
            // up is never above y, so the walk moves down by at least T each time; it needs T of 1
            // or more to end.
            y = std::max(up, y) + T;
        }
    }
};

}  // namespace

// Reads the stave column by column, T2 apart. Each column yields a share of ink per band, and that
// share drives one small state machine per band, which records an object when it ends. The bands'
// counts are cleared before the early returns, so a caller may reuse the same StaveBands and finds
// it empty on such a return.
void SegmentStaveBands(const BitImage& image, const TStaveRecord* staves, int32_t count, int32_t n, StaveBands& bands)
{
    const TStaveRecord& st = staves[n];
    StaveBandRange(st, &bands.first, &bands.last);
    const int32_t nb = bands.last >= bands.first ? (bands.last - bands.first) / 2 + 1 : 0;
    std::fill(bands.count, bands.count + kBandLimit, 0);
    if (nb <= 0 || image.width <= 0 || image.height <= 0)
        return;
    const int32_t T = Interpretation().StaffUnit, T2 = Interpretation().StaffHalfUnit;
    const float h = float(GetStaffSpaceHeight(staves, count, n) / 2);
    if (!(h > 0))
        return;
    const int32_t L = st.lineCount;
    // On kind 2 staves the step numbers are shifted by 6 - 2L: 4 steps for one line, none for
    // three, -4 for five.
    const int32_t rOffset = bands.first + (st.kind == 2 ? 6 - 2 * L : 0);
    Segmenter seg{image, staves, count, n, T, h, bands};
    BandScan scan[kBandLimit];
    int32_t samples[kBandLimit], inks[kBandLimit];
    bool upper[kBandLimit];
    // The lines begin at step 4 and lie two steps apart, so this is the lowest one: step 12 on
    // five lines.
    const int32_t lastStep = 4 + 2 * (L - 1);

    const int32_t x0 = std::max(0, st.left - 2 * T), x1 = std::min(image.width - 1, st.right + 2 * T);
    ColumnWalk walk;
    // A column of the class of the column before has its rows: they are asked for again only when
    // the class changes (the classes are made once the first column's rows have been asked for).
    StaveColumnClasses classes;
    int32_t lastClass = -1;
    int32_t yFirst = 0, yEnd = 0, lines[10], lineCount = 0;
    for (int32_t x = x0; x <= x1; x += std::max(1, T2)) {
        std::fill(inks, inks + nb, 0);
        std::fill(upper, upper + nb, false);
        // The first column has no class yet; -1 makes its rows be asked for.
        const int32_t cls = x == x0 ? -1 : classes.of(x);
        if (cls < 0 || cls != lastClass) {
            yFirst = StepY(staves, count, n, x, bands.first);
            yEnd = std::min(image.height - 1, StepY(staves, count, n, x, bands.last + 4));
            lineCount = 0;
            // At most six lines go in, which leaves room in lines[10] for the four rows added
            // next.
            for (int32_t j = 0; j < L && lineCount < 6; ++j)
                lines[lineCount++] = st.top + GetStaffLineYRounded(staves, n, j, x);
            // The two rows above and the two below the stave are where ledger lines lie; samples
            // are moved off these rows just as off the stave's own lines.
            if (st.kind == 0)
                for (int32_t s : {2, 0, lastStep + 2, lastStep + 4})
                    lines[lineCount++] = s == bands.first ? yFirst : StepY(staves, count, n, x, s);
            if (x == x0)
                classes.Make(staves, n);
        }
        lastClass = x == x0 ? classes.of(x) : cls;
        // Which rows a column samples and the bands each sample counts for follow from the rows of
        // the lines alone, which stay the same over many columns: the walk is made again only when
        // they change, and each column then reads its ink at the walk's rows.
        if (!walk.Same(yFirst, yEnd, lines, lineCount))
            walk.Make(yFirst, yEnd, lines, lineCount, T, h, rOffset, bands.first, nb);
        // Kept beside inks because both are indexed by band; the walk's own counts must stay
        // untouched for the next column.
        std::copy(walk.samples, walk.samples + nb, samples);
        for (const SampleRows& w : walk.rows) {
            if (image.ink(x, w.low))
                for (int32_t b = w.lowFirst; b <= w.lowLast; ++b)
                    ++inks[b];
            if (image.ink(x, w.up))
                for (int32_t b = w.upFirst; b <= w.upLast; ++b)
                    upper[b] = true;
        }
        for (int32_t b = 0; b < nb; ++b) {
            // Solid needs more than 60 percent of the samples and ink at least 25. Of 8 samples, 2
            // inked ones make ink and 5 make the column solid.
            const bool solid = samples[b] > 0 && inks[b] * 100 > 60 * samples[b];
            const bool ink = (samples[b] > 0 && inks[b] * 100 >= 25 * samples[b]) || upper[b];
            BandScan& s = scan[b];
            if (s.state == BandScan::Held) {
                // A band released here goes on into the switch with the same column, so ink found
                // past holdEnd opens a new object at once.
                if (!ink || x >= s.holdEnd)
                    s.state = BandScan::Idle;
                else
                    continue;
            }
            switch (s.state) {
            case BandScan::Idle:
                if (ink) {
                    s = BandScan{};
                    s.state = BandScan::Inside;
                    s.start = s.runStart = s.end = x;
                    s.firstSolid = solid;
                }
                break;
            case BandScan::Inside:
                if (ink) {
                    s.end = x;
                } else if (s.end - s.runStart < 8 * h) {
                    // An object at least 2T wide, or one that began on a column not solid, may go
                    // on after a blank, so it waits in Gap instead of being recorded now.
                    if (s.end - s.start >= 2 * T || !s.firstSolid) {
                        s.state = BandScan::Gap;
                        s.gapStart = x;
                    } else {
                        // A thin solid stroke (a stem or bar line) blocks its band and the
                        // neighbouring ones for a moment.
                        const int32_t until = x + int32_t(3 * h);
                        s.state = BandScan::Held;
                        s.holdEnd = until;
                        if (b > 0)
                            seg.Hold(b - 1, scan[b - 1], until);
                        // The band below has not been handled for this column yet, so its hold
                        // already applies now; the band above feels it from the next column. Below
                        // the band that starts at step 10 the hold is not passed down.
                        if (b + 1 < nb && bands.first + 2 * b <= 10)
                            seg.Hold(b + 1, scan[b + 1], until);
                    }
                } else {
                    // The run is too long for a symbol and is left out; what stood before the last
                    // bridged gap is still recorded.
                    if (s.merged)
                        seg.Record(b, s.start, s.endBeforeGap);
                    s.state = BandScan::Idle;
                }
                break;
            case BandScan::Gap:
                if (ink) {
                    // A blank of a full space or more ends the object, and the new ink starts
                    // another. With h = 10 that is 20 columns; a narrower blank is bridged.
                    if (x - s.gapStart >= 2 * h) {
                        seg.Close(b, s);
                        s = BandScan{};
                        s.state = BandScan::Inside;
                        s.start = s.runStart = s.end = x;
                        s.firstSolid = solid;
                    } else {
                        s.merged = true;
                        // Has to be saved before end moves to the new run, as Close and Hold fall
                        // back on it when that run turns out too long.
                        s.endBeforeGap = s.end;
                        s.runStart = s.end = x;
                        s.state = BandScan::Inside;
                    }
                }
                break;
            case BandScan::Held:
                break;
            }
        }
    }
    // Objects still open at the right edge, or waiting in a gap that no ink followed, are recorded
    // only here.
    for (int32_t b = 0; b < nb; ++b)
        if (scan[b].state == BandScan::Inside || scan[b].state == BandScan::Gap)
            seg.Close(b, scan[b]);
}

int32_t ScoreBigSymbolWindow(const uint8_t* cells, const uint8_t* group)
{
    return CompareTemplateGroup(cells, group, 96, 70);
}

bool AddBigSymbolMatch(TRecognisedSymbol* symbols, int32_t* count, const uint8_t* group, int32_t x, int32_t W,
                       int32_t band, float h, int32_t staffNumber, int32_t score, int32_t topY)
{
    return AddSymbolFromTemplate(symbols, count, group, x, W, band, h, staffNumber, score, 93, kBigSymbolMatchLimit,
                                 topY);
}

// Similarities are cleared once for the whole search, positions for each band. The 512 slots are
// 128 codes of 4 variants.
SymbolKeeper::SymbolKeeper()
{
    std::fill(similarity, similarity + 512, 0);
    ResetBand();
}

// Puts the slots out of reach by position: for any x with x + 100 above 1.5h the old similarity is
// not looked at, so it can stay.
void SymbolKeeper::ResetBand()
{
    std::fill(lastX, lastX + 512, -100);
    std::fill(record, record + 512, -1);
}

// True tells the caller to append the match at once: the slot already names *count as its record.
// The stored indices hold only while nothing else removes or reorders records, which is why
// sorting waits until the search is over.
bool KeepBestAtPosition(SymbolKeeper& k, int32_t code, int32_t variant, int32_t x, int32_t s, float h,
                        TRecognisedSymbol* symbols, int32_t* count)
{
    // Code 68 with variant 1 gives slot 273.
    const int32_t slot = (code & 127) * 4 + (variant & 3);
    if (float(x - k.lastX[slot]) > 1.5f * h) {
        k.lastX[slot] = x;
        k.similarity[slot] = s;
        k.record[slot] = *count;
        return true;
    }
    // On equal scores the earlier match stays.
    if (k.similarity[slot] >= s)
        return false;
    const int32_t old = k.record[slot];
    if (old >= 0 && old < *count) {
        *count = removeSymbolRecord(symbols, *count, old);
        // Removal moves the later records down by one, so the indices that point past it follow.
        // This must come before the slot takes the new *count.
        for (int32_t& r : k.record)
            if (r > old)
                --r;
    }
    k.lastX[slot] = x;
    k.similarity[slot] = s;
    k.record[slot] = *count;
    return true;
}

// Says how many columns to jump when all parts of a symbol have matched well nearby, or 0 for no
// jump. A part not found adds nothing to the sum, so one good part does not suffice.
int32_t SkipAfterSureMatch(const SymbolKeeper& k, int32_t code, int32_t x, float h, int32_t W, int32_t b2)
{
    const int32_t n = ClassifierData.VariantCount[code & 255];
    if (n < 0)
        return 0;
    int32_t sum = 0;
    for (int32_t v = 0; v <= std::min(n, kMaxVariant); ++v) {
        const int32_t slot = (code & 127) * 4 + v;
        if (float(x - k.lastX[slot]) <= 1.5f * h)
            sum += k.similarity[slot];
    }
    // With two parts, 100 and 94 give 97 and count as sure; 100 and a missing part give 50 and do
    // not.
    if (sum / (n + 1) < 96)
        return 0;
    // The low three bits of b2 shorten the jump by ninths of the window: W = 36 with 3 gives 24.
    // The least is 1, because 0 means no jump.
    return std::max(1, W - (b2 & 7) * W / 9);
}

// One part can look the same in rests of different flags, so a match is also entered under the
// other codes it could belong to. MergeSymbolParts then removes the copies whose mean falls short
// for want of their other parts.
void AddFlaggedRestAlternatives(TRecognisedSymbol* symbols, int32_t* count, int32_t first)
{
    // The end is fixed before copies are added, so copies are not copied again.
    const int32_t end = *count;
    // Two records may be added in a round, and the margin keeps both inside the list.
    for (int32_t i = first; i < end && *count <= kMaxSymbolRecords - 3; ++i) {
        const TRecognisedSymbol s = symbols[i];
        if (s.doubt > kLastCountingDoubt)
            continue;
        struct Copy { uint16_t code; int16_t variant; } copies[2];
        if (s.code == 68 && s.topStep == 8)
            copies[0] = {67, s.variant}, copies[1] = {66, s.variant};
        else if (s.code == 67 && s.variant == 1)
            copies[0] = {68, 0}, copies[1] = {66, 1};
        else if (s.code == 66 && s.variant == 1)
            copies[0] = {68, 0}, copies[1] = {67, 1};
        else
            continue;
        for (const Copy& c : copies) {
            TRecognisedSymbol& r = symbols[(*count)++];
            r = s;
            r.code = c.code;
            r.variant = c.variant;
            r.markCount = 0;
        }
    }
}

// The separate codes served the search, which treats clefs inside the stave by its own rules. From
// here on a clef has one code wherever it stands, so MergeSymbolParts can join its parts.
void RestoreMidStaveClefCodes(TRecognisedSymbol* symbols, int32_t count, int32_t first)
{
    for (int32_t i = first; i < count; ++i)
        if (symbols[i].code >= SymbolCode::MidStaveClefFirst && symbols[i].code <= SymbolCode::MidStaveClefLast)
            symbols[i].code = uint16_t(symbols[i].code - SymbolCode::MidStaveClefOffset);
}

// Joins the matches of one symbol's parts into the first record. For each variant the best
// similarity among later records of the same code and stave within reach is kept, and the weighted
// mean decides: 91 or more keeps the symbol, less removes its first record. The new records should
// be sorted by x beforehand, so that the leftmost part comes first.
void MergeSymbolParts(TRecognisedSymbol* symbols, int32_t* count, int32_t first, float h, int32_t staveLeft, float g)
{
    for (int32_t i = first; i < *count; ++i) {
        TRecognisedSymbol& r = symbols[i];
        const int32_t code = r.code;
        const bool multi = ClassifierData.MultiPartFlag[code & 255] != 0;
        const int32_t n = std::min<int32_t>(ClassifierData.VariantCount[code & 255], kMaxVariant);
        const float reach = multi ? 4.5f * h : 1.5f * h;
        // -1 marks a part not found. Its default weight of 7 still counts in the mean, so a
        // missing part pulls the result down.
        int32_t best[4] = {-1, -1, -1, -1}, weight[4] = {7, 7, 7, 7};
        auto partLeft = [&](const TRecognisedSymbol& m) {
            // The right-hand parts of a wide symbol begin about 4h into it, so their left edge is
            // moved back to give the left of the whole symbol.
            const bool shifted = multi && (m.variant >= 2 || (m.variant == 1 && n == 1));
            return shifted ? int32_t(float(m.xLeft) - 4 * h) : int32_t(m.xLeft);
        };
        const int32_t v0 = r.variant & 3;
        best[v0] = r.similarity;
        weight[v0] = r.variantWeight;
        int32_t left = r.xLeft, right = r.xRight;
        for (int32_t j = i + 1; j < *count; ++j) {
            const TRecognisedSymbol& m = symbols[j];
            if (m.staffNumber != r.staffNumber || m.code != r.code || float(m.xLeft - r.xLeft) > reach)
                continue;
            // In a signature such as 4/4 both digits have the same code and x; only the step tells
            // them apart, and merging them would lose one.
            if (IsDigitCode(code) && m.topStep != r.topStep)
                continue;
            const int32_t v = m.variant & 3;
            if (m.similarity > best[v]) {
                best[v] = m.similarity;
                weight[v] = m.variantWeight;
                right = std::max<int32_t>(right, m.xRight);
                left = std::min(left, partLeft(m));
            }
        }
        // A code with a negative variant count has no parts to check and passes at 91.
        int32_t merged = 91;
        if (n >= 0) {
            int32_t seen = 0, seenWeight = 0;
            for (int32_t v = 0; v <= n; ++v)
                if (best[v] >= 0)
                    ++seen, seenWeight += weight[v];
            // A clef within four spaces of the stave's left end may lack parts: each missing one
            // is taken as 91 with the mean weight of those found. All parts then count as present,
            // so the clef is kept.
            if (IsClefCode(code) && float(r.xLeft - staveLeft) <= 4 * g && seen > 0 && seen < n + 1) {
                const int32_t mean = seenWeight / seen;
                for (int32_t v = 0; v <= n; ++v)
                    if (best[v] < 0)
                        best[v] = 91, weight[v] = mean;
            }
            // Similarities 98 with weight 8 and 94 with weight 4 give 1160 / 12 = 96. Without the
            // second part it is 784 / 15 = 52, and the record goes.
            int64_t sum = 0, weights = 0, plain = 0;
            bool all = true;
            for (int32_t v = 0; v <= n; ++v) {
                const int32_t s = std::max(0, best[v]);
                all = all && best[v] >= 0;
                sum += int64_t(s) * weight[v];
                weights += weight[v];
                plain += s;
            }
            // Weights that add up to nothing give the plain mean.
            merged = int32_t(weights != 0 ? sum / weights : plain / (n + 1));
            // A symbol with all its parts found is kept even if their mean is lower.
            if (all)
                merged = std::max(merged, 91);
        }
        if (merged >= 91) {
            r.similarity = int16_t(merged);
            r.doubt = DoubtFromSimilarity(merged);
            r.xLeft = int16_t(left);
            r.xRight = int16_t(right);
            // Removes the records now covered by the merged one. Reach is measured from the new
            // left edge, and a record starting at or past the right edge stays to be examined as a
            // symbol of its own. Only records after i go, so r still refers to record i.
            for (int32_t j = i + 1; j < *count;) {
                const TRecognisedSymbol& m = symbols[j];
                const bool member = m.staffNumber == r.staffNumber && m.code == r.code &&
                                    float(m.xLeft - symbols[i].xLeft) <= reach &&
                                    !(IsDigitCode(code) && m.topStep != r.topStep);
                if (member && m.xLeft < right)
                    *count = removeSymbolRecord(symbols, *count, j);
                else
                    ++j;
            }
        } else {
            *count = removeSymbolRecord(symbols, *count, i);
            // The next record has moved into place i and must be looked at too.
            --i;
        }
    }
}

// The curls of a clef can match a digit. Only a digit whose centre lies within a clef goes: one at
// 40 to 60 beside a clef at 10 to 48 stays. This runs before the pairing, where such a digit could
// lend weight to another.
void DropDigitsInsideClefs(TRecognisedSymbol* symbols, int32_t* count, int32_t first)
{
    for (int32_t i = first; i < *count;) {
        const TRecognisedSymbol& d = symbols[i];
        bool inside = false;
        const int32_t centre = (d.xLeft + d.xRight) / 2;
        for (int32_t k = first; k < *count && IsDigitCode(d.code) && !inside; ++k) {
            const TRecognisedSymbol& c = symbols[k];
            inside = IsClefCode(c.code) && c.doubt <= kLastCountingDoubt && c.staffNumber == d.staffNumber &&
                     centre >= c.xLeft && centre <= c.xRight;
        }
        if (inside)
            *count = removeSymbolRecord(symbols, *count, i);
        else
            ++i;
    }
}

// A digit alone becomes less likely, and two at different heights above one another much more so:
// a doubt of 5 rises to 15 and falls to -64 once paired. That is the value from which
// ResolveSymbolOverlaps treats a digit as sure.
void PairTimeSignatureDigits(TRecognisedSymbol* symbols, int32_t count, int32_t first)
{
    for (int32_t i = first; i < count; ++i)
        if (IsDigitCode(symbols[i].code))
            symbols[i].doubt = int16_t(symbols[i].doubt + 10);
    for (int32_t i = first; i < count; ++i)
        for (int32_t j = i + 1; j < count; ++j) {
            TRecognisedSymbol& a = symbols[i];
            TRecognisedSymbol& b = symbols[j];
            if (!IsDigitCode(a.code) || !IsDigitCode(b.code) || a.staffNumber != b.staffNumber ||
                a.topStep == b.topStep)
                continue;
            const int32_t gap = std::max<int32_t>(a.gap, b.gap);
            if (a.xLeft < b.xRight + gap && b.xLeft < a.xRight + gap) {
                // A digit that has reached -64 gets no further credit from other partners, which
                // keeps the value from sinking on with each pair.
                if (a.doubt > -64)
                    a.doubt = int16_t(a.doubt - 79);
                if (b.doubt > -64)
                    b.doubt = int16_t(b.doubt - 79);
            }
        }
}

// Sums what the neighbours say in favour of record i; ResolveSymbolOverlaps subtracts it from the
// doubt, so a higher score makes the record stronger. It depends on the list as it stands and
// changes when neighbours are removed.
int32_t ContextScore(const TRecognisedSymbol* symbols, int32_t count, int32_t i)
{
    const TRecognisedSymbol& r = symbols[i];
    int32_t bonus = 0;
    auto apply = [&](const std::vector<ContextRule>& rules, int32_t set, int32_t sets, bool left) {
        // Set numbers start at 1 and 0 means no rules; the size check keeps a set number from
        // reaching past the loaded rules.
        if (set <= 0 || set > sets || size_t(set) * kRulesPerSet > rules.size())
            return;
        for (int32_t e = 0; e < kRulesPerSet; ++e) {
            const ContextRule& rule = rules[size_t(set - 1) * kRulesPerSet + size_t(e)];
            // Code 0 ends a set that has fewer rules than its places.
            if (rule.code == 0)
                break;
            const int32_t reach = r.gap * rule.reach;
            for (int32_t j = 0; j < count; ++j) {
                const TRecognisedSymbol& o = symbols[j];
                if (j == i || o.staffNumber != r.staffNumber || o.code != rule.code)
                    continue;
                // The neighbour's nearer edge must lie within reach of the record, on the side
                // asked for. A rule pays once, however many neighbours meet it.
                if (left ? (o.xRight >= r.xLeft - reach && o.xRight <= r.xLeft)
                         : (o.xLeft >= r.xRight && o.xLeft <= r.xRight + reach)) {
                    bonus += rule.bonus;
                    break;
                }
            }
        }
    };
    apply(ClassifierData.leftRules, r.leftRules, ClassifierData.leftRuleSetCount, true);
    apply(ClassifierData.rightRules, r.rightRules, ClassifierData.rightRuleSetCount, false);
    // Two digits at different heights just after a bar line look like a time signature, which
    // makes the bar line much more likely.
    if (SymbolCode::IsBarLine(r.code)) {
        bool top = false, other = false;
        for (int32_t j = 0; j < count; ++j) {
            const TRecognisedSymbol& o = symbols[j];
            if (o.staffNumber == r.staffNumber && IsDigitCode(o.code) && o.xLeft >= r.xLeft &&
                o.xLeft <= r.xRight + r.gap)
                (o.topStep == 4 ? top : other) = true;
        }
        if (top && other)
            bonus += 64;
    }
    if (r.code == 1 || r.code == 2)
        bonus += 10;
    return bonus + r.prior;
}

// Compares the new records in pairs and, where two overlap in both directions, removes the one
// with the higher doubt after its context score. On a tie the record at c stays. Pairs that may
// share their place are passed over first.
void ResolveSymbolOverlaps(TRecognisedSymbol* symbols, int32_t* count, int32_t first, const TStaveRecord* staves,
                           int32_t staveCount, int32_t n, int32_t T)
{
    auto yRange = [&](const TRecognisedSymbol& s, int32_t* top, int32_t* bottom) {
        *top = GetStaffStepY(staves, staveCount, n, s.xLeft, s.topStep);
        *bottom = GetStaffStepY(staves, staveCount, n, s.xLeft, s.bottomStep);
    };
    for (int32_t c = first; c < *count; ++c) {
        for (int32_t i = first; i < *count && c < *count; ++i) {
            if (i == c)
                continue;
            // References into the list: once a removal has shifted it, they no longer name the
            // same records.
            const TRecognisedSymbol& a = symbols[c];
            const TRecognisedSymbol& b = symbols[i];
            if (std::abs(a.staffNumber - b.staffNumber) > 1)
                continue;
            auto leftAlone = [T](const TRecognisedSymbol& p, const TRecognisedSymbol& q) {
                // A sure digit keeps its place against what it overlaps, but a rest read in the
                // ink of a time signature is no rest: that pair is settled, and the digit wins.
                if (IsDigitCode(p.code) && p.doubt <= -64 && !SymbolCode::IsTimeSignature(q.code) &&
                    !(q.code >= 49 && q.code <= 57) && !SymbolCode::IsRest(q.code))
                    return true;
                // A time signature may begin right at a bar line, with up to T columns of overlap.
                if (SymbolCode::IsTimeSignature(p.code) && SymbolCode::IsBarLine(q.code) && p.xLeft >= q.xRight - T)
                    return true;
                // A bar line stays beside whatever it overlaps except a digit, where the scores
                // decide.
                return SymbolCode::IsBarLine(p.code) && !IsDigitCode(q.code);
            };
            if (leftAlone(a, b) || leftAlone(b, a) || (IsDigitCode(a.code) && IsDigitCode(b.code) && a.topStep != b.topStep))
                continue;
            int32_t at, ab, bt, bb;
            yRange(a, &at, &ab);
            yRange(b, &bt, &bb);
            if (!(a.xLeft < b.xRight && b.xLeft < a.xRight && at <= bb && bt <= ab))
                continue;
            // A doubt of 4 with a score of 10 gives -6 and wins over a doubt of 2 with no score.
            const int32_t ca = a.doubt - ContextScore(symbols, *count, c);
            const int32_t cb = b.doubt - ContextScore(symbols, *count, i);
            if (cb < ca) {
                *count = removeSymbolRecord(symbols, *count, c);
                i = first - 1;   // the record now at c is examined against every other
                if (c >= *count)
                    break;
            } else {
                *count = removeSymbolRecord(symbols, *count, i);
                // A removal in front of c moves its record down by one, and c follows it.
                if (i < c)
                    --c;
                --i;
            }
        }
    }
}

// Looks along the middle line for two shapes: a thick horizontal bar at least 5h long, and a
// narrow upright block. Both sweeps measure the vertical ink run through the line and follow it to
// the right while it keeps its height.
void FindMultiBarRests(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, int32_t n,
                       TRecognisedSymbol* symbols, int32_t* count, int32_t staffNumber)
{
    const TStaveRecord& st = staves[n];
    const int32_t T = Interpretation().StaffUnit, T2 = std::max(1, Interpretation().StaffHalfUnit);
    const float h = float(GetStaffSpaceHeight(staves, staveCount, n) / 2);
    // At least 1, so the thresholds of twice the line's thickness do not vanish when none was
    // measured.
    const int32_t v = std::max<int32_t>(1, st.thickness);
    const int32_t middleLine = st.lineCount / 2;
    auto middleY = [&](int32_t x) { return st.top + GetStaffLineYRounded(staves, n, middleLine, x); };
    // The ink run through the middle line at x, at most reach up and down.
    auto run = [&](int32_t x, int32_t reach, int32_t* top, int32_t* bottom) {
        const int32_t y = middleY(x);
        if (!image.ink(x, y)) {
            *top = *bottom = y;
            // Nothing on the middle line means no run, even with ink close by.
            return 0;
        }
        int32_t t = y, b = y;
        while (t - 1 >= 0 && y - (t - 1) <= reach && image.ink(x, t - 1))
            --t;
        while (b + 1 < image.height && (b + 1) - y <= reach && image.ink(x, b + 1))
            ++b;
        *top = t;
        *bottom = b;
        return b - t + 1;
    };
    auto inkBetween = [&](int32_t x, int32_t top, int32_t bottom) {
        int32_t k = 0;
        for (int32_t y = std::max(0, top); y <= std::min(image.height - 1, bottom); ++y)
            k += image.ink(x, y);
        return k;
    };
    const int32_t x0 = std::max(0, int32_t(st.left)), x1 = std::min(image.width - 1, int32_t(st.right));
    // Thick bars.
    bool blocked = true;
    // blocked starts out true, so a thin column must come before the first bar, and again after
    // each one found; ink running in from the stave's edge is not taken.
    for (int32_t x = x0; x <= x1; x += T2) {
        int32_t top, bottom;
        const int32_t r = run(x, int32_t(1.3f * h), &top, &bottom);
        if (r < 2 * v) {
            blocked = false;
            continue;
        }
        if (blocked || float(r) <= std::max(float(2 * v), 0.8f * h))
            continue;
        const int32_t offset = top - middleY(x);
        int32_t e = x;
        // The rows follow the middle line from column to column, so a sloping stave does not break
        // the bar; up to T missing pixels in a column are forgiven.
        while (e + 1 <= x1 && inkBetween(e + 1, middleY(e + 1) + offset, middleY(e + 1) + offset + r - 1) >= r - T)
            ++e;
        if (float(e - x) >= 5 * h) {
            AddMultiBarRestSymbol(symbols, count, 1000, x, e, staffNumber, h, 100, -10, staves, n, 0);
            blocked = true;
        }
        // Together with the loop's step this goes on at e + 1, past the ink just measured.
        x = std::max(x, e - T2 + 1);
    }
    // Four-bar blocks.
    blocked = true;
    for (int32_t x = x0; x <= x1; x += T2) {
        int32_t top, bottom;
        const int32_t r = run(x, int32_t(3 * h), &top, &bottom);
        if (r < 2 * v) {
            blocked = false;
            continue;
        }
        // With h = 10 a block is 30 to 50 rows high, which allows for the two spaces it fills and
        // some spread of ink.
        if (blocked || float(r) < 3 * h || float(r) > 5 * h)
            continue;
        // A block stands between two lines with paper above and below it; a run that the reach
        // cuts off is a longer stroke: a time-signature digit, a bar line, a stem.
        const int32_t reach = int32_t(3 * h), y = middleY(x);
        if (y - top >= reach || bottom - y >= reach)
            continue;
        const int32_t offset = top - middleY(x);
        int32_t e = x;
        while (e + 1 <= x1 && inkBetween(e + 1, middleY(e + 1) + offset, middleY(e + 1) + offset + r - 1) >= r - T)
            ++e;
        const float w = float(e - x + 1);
        // With h = 10 this admits widths of 7 to 20 columns; a stem is too thin and a wide shape
        // is something else.
        if (w >= 0.7f * h && w <= 2 * h) {
            const int32_t before = *count;
            if (AddMultiBarRestSymbol(symbols, count, 4, x, e, staffNumber, h, 100, -10, staves, n, 0) &&
                *count > before)
                symbols[*count - 1].code = SymbolCode::RestFourBars;
            blocked = true;
        }
        x = std::max(x, e - T2 + 1);
    }
}

// Removes a rest of fewer flags that was read out of a part of one with more. The two must overlap
// in x on the same stave, and the rest with more flags must be sure enough to count.
void DropFlaggedRestParts(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, int32_t n,
                          TRecognisedSymbol* symbols, int32_t* count, int32_t first, int32_t T)
{
    // Rests of one flag more have the next lower code, from the quaver (68) to the 64th (65).
    auto isFlagged = [](int32_t c) { return c >= 65 && c <= 68; };
    // Ink in the record's columns in the space above its top step, clear of the lines round it.
    auto inkAbove = [&](const TRecognisedSymbol& r) {
        // Starts and ends T + 1 rows clear of both steps, as the stave lines there would count as
        // ink. More than T inked rows are needed, so a speck does not remove a rest.
        const int32_t y0 = GetStaffStepY(staves, staveCount, n, r.xLeft, r.topStep - 2) + T + 1;
        const int32_t y1 = GetStaffStepY(staves, staveCount, n, r.xLeft, r.topStep) - T - 1;
        int32_t rows = 0;
        for (int32_t y = y0; y <= y1; ++y) {
            bool ink = false;
            for (int32_t x = r.xLeft; x <= r.xRight && !ink; ++x)
                ink = image.ink(x, y) != 0;
            rows += ink;
        }
        return rows > T;
    };
    for (int32_t i = first; i < *count;) {
        const TRecognisedSymbol& r = symbols[i];
        bool part = false;
        // Code 65 has the most flags here, so it cannot be part of another rest and is left out.
        for (int32_t k = first; k < *count && isFlagged(r.code) && r.code > 65 && !part; ++k) {
            const TRecognisedSymbol& q = symbols[k];
            if (!(isFlagged(q.code) && q.code < r.code && q.doubt <= kLastCountingDoubt &&
                  q.staffNumber == r.staffNumber && q.xLeft < r.xRight && r.xLeft < q.xRight))
                continue;
            // A part lower down has ink above its window; the top of a rest read whole (its
            // record reaching lower from the same top, as the parts of one sign are merged) is
            // the rest of fewer flags whose top it shares.
            part = (q.topStep < r.topStep && inkAbove(r)) || (q.topStep == r.topStep && q.bottomStep > r.bottomStep);
        }
        if (part)
            *count = removeSymbolRecord(symbols, *count, i);
        else
            ++i;
    }
}

// Puts the test of FindMultiBarRests to four-bar rests that entered the list another way, such as
// by template, so it has to run after the search.
void DropFourBarRestsOnStrokes(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, int32_t n,
                               TRecognisedSymbol* symbols, int32_t* count, int32_t first)
{
    const TStaveRecord& st = staves[n];
    const float h = float(GetStaffSpaceHeight(staves, staveCount, n) / 2);
    const int32_t reach = int32_t(3 * h);
    for (int32_t i = first; i < *count;) {
        const TRecognisedSymbol& r = symbols[i];
        bool stroke = false;
        // Records that already carry a value are left alone.
        if (r.code == SymbolCode::RestFourBars && r.value == 0) {
            // As the block detector's test: the ink through the middle line at the record's
            // centre ends within the reach above and below.
            const int32_t x = (r.xLeft + r.xRight) / 2;
            const int32_t y = st.top + GetStaffLineYRounded(staves, n, st.lineCount / 2, x);
            int32_t up = 0, down = 0;
            while (up < reach && image.ink(x, y - up - 1))
                ++up;
            while (down < reach && image.ink(x, y + down + 1))
                ++down;
            // A record without ink on the middle line at its centre stays, because nothing there
            // can be followed to show a stroke.
            stroke = image.ink(x, y) && (up >= reach || down >= reach);
        }
        if (stroke)
            *count = removeSymbolRecord(symbols, *count, i);
        else
            ++i;
    }
}

// Single signs of codes 16 to 18 go where a key signature covers them or begins within its gap to
// their right. firstKey is the index at which the keys were appended, so the list must not be
// sorted between reading the keys and this call.
void DropKeySignsUnderKeys(TRecognisedSymbol* symbols, int32_t* count, int32_t first, int32_t firstKey)
{
    for (int32_t i = first; i < firstKey && i < *count;) {
        const TRecognisedSymbol& s = symbols[i];
        bool under = false;
        for (int32_t k = firstKey; k < *count && s.code >= 16 && s.code <= 18 && !under; ++k) {
            const TRecognisedSymbol& key = symbols[k];
            under = SymbolCode::IsKeySignature(key.code) && key.staffNumber == s.staffNumber &&
                    s.xLeft < key.xRight && key.xLeft - key.gap < s.xRight;
        }
        if (under) {
            *count = removeSymbolRecord(symbols, *count, i);
            // The keys move down with each removal, and the border between old records and keys
            // has to follow.
            --firstKey;
        } else {
            ++i;
        }
    }
}

// A sign whose centre lies within a multi-bar rest was read from the rest's own ink. It goes
// before overlaps are settled, where it could otherwise outscore the rest.
void DropKeySignsOverMultiBarRests(TRecognisedSymbol* symbols, int32_t* count, int32_t first)
{
    for (int32_t i = first; i < *count;) {
        const TRecognisedSymbol& s = symbols[i];
        const int32_t centre = (s.xLeft + s.xRight) / 2;
        bool over = false;
        for (int32_t k = first; k < *count && s.code >= 16 && s.code <= 18 && !over; ++k) {
            const TRecognisedSymbol& r = symbols[k];
            over = r.code == SymbolCode::MultiBarRest && r.staffNumber == s.staffNumber && centre >= r.xLeft &&
                   centre <= r.xRight;
        }
        if (over)
            *count = removeSymbolRecord(symbols, *count, i);
        else
            ++i;
    }
}

// Removes doubtful rests of codes 68 and 69 that do not begin at step 6, unless a counting note of
// the same stave shares their columns. Without a note list nothing can save them, so null drops
// each such rest.
void DropStrayFlaggedRests(TRecognisedSymbol* symbols, int32_t* count, const TNoteCandidate* notes,
                           int32_t noteCount)
{
    for (int32_t i = 0; i < *count;) {
        const TRecognisedSymbol& s = symbols[i];
        bool drop = (s.code == 68 || s.code == 69) && s.doubt >= 0 && s.topStep != 6;
        for (int32_t k = 0; drop && notes && k < noteCount; ++k)
            if (Counts(notes[k]) && notes[k].staffNumber == s.staffNumber && notes[k].left <= s.xRight &&
                notes[k].right >= s.xLeft)
                drop = false;
        if (drop)
            *count = removeSymbolRecord(symbols, *count, i);
        else
            ++i;
    }
}

namespace {

constexpr int32_t kMidStaveTreble = SymbolCode::ClefTreble + SymbolCode::MidStaveClefOffset;
// Scores from 4 below the limit up to the limit get a second look, for the treble clef inside the
// stave only.
constexpr int32_t kMidStaveClefSlack = 4;

// One stave's window search. FindBigSymbols fills the members by position, so their order here
// must match its initialiser.
struct WindowSearch {
    const BitImage& image;
    const TStaveRecord* staves;
    int32_t staveCount, n, staffNumber, systemStave;
    TRecognisedSymbol* symbols;
    int32_t* count;
    int32_t T, T2, G2;
    float g, h;
    // Either flag ends the loops of Run: full when the list took no more records, cancelled when
    // the reader asked to stop.
    bool full = false, cancelled = false;
    GridContext grid;
    SymbolKeeper keeper;
    SharedColumnGrids columns[2];
    std::vector<int32_t> entries[2][2];   // by window width and height: the templates compared

    // Rules templates out by the stave's kind and the column before any ink is compared, so a code
    // refused here cannot be found at x at all.
    bool CodeAllowed(int32_t c, int32_t x) const
    {
        const TStaveRecord& st = staves[n];
        if (c >= 128 || (c >= 48 && c <= 57) || c == 42)
            return false;
        if (st.kind == 2 && !(c >= 32 && c <= 43))
            return false;
        if (st.kind == 1 && !((c >= 32 && c <= 43) || (c >= 64 && c <= 74)))
            return false;
        // The same border, 12 spaces from the left, parts the clef codes: up to it the ordinary
        // ones are tried, beyond it those for clefs inside the stave. With g = 20 it lies 240
        // columns in.
        if (c >= 1 && c <= 15 && float(x) > float(st.left) + 12 * g)
            return false;
        if (c >= 80 && c <= 87 && float(x) <= float(st.left) + 12 * g)
            return false;
        return true;
    }

    // A treble clef met inside the stave stands out above its top line and below its bottom line,
    // which no head, rest or accidental of the stave does with both ends in the same few columns:
    // ink in the window's middle columns half a space to a space and a half beyond both outer lines.
    bool ReachesPastBothOuterLines(int32_t x, int32_t W) const
    {
        const TStaveRecord& st = staves[n];
        // The middle half of the window: W = 40 looks at x + 10 to x + 30, which leaves out
        // neighbours at the edges.
        const int32_t x0 = x + W / 4, x1 = std::min(image.width - 1, x + 3 * W / 4);
        auto inkInRows = [&](bool above) {
            for (int32_t c = x0; c <= x1; ++c) {
                const int32_t line = st.top + GetStaffLineYRounded(staves, n, above ? 0 : st.lineCount - 1, c);
                const int32_t near = int32_t(std::lround(g / 2)), far = int32_t(std::lround(1.5f * g));
                for (int32_t d = near; d <= far; ++d) {
                    const int32_t y = above ? line - d : line + d;
                    if (y >= 0 && y < image.height && image.ink(c, y))
                        return true;
                }
            }
            return false;
        };
        // Only five-line staves qualify, and ink must stand on both sides; one side alone could be
        // a stem or a ledger-line head.
        return st.lineCount == 5 && inkInRows(true) && inkInRows(false);
    }

    // The windows at column x of band m over object o; answers how far x may jump (0: the usual step).
    int32_t Windows(int32_t m, const BandObject& o, int32_t x, int32_t y0)
    {
        const TemplateSet& set = ClassifierData.sets[Templates8x16];
        // Templates come in groups of eight and the first group is passed over, so fewer than nine
        // entries leave nothing to compare.
        if (set.count < 9)
            return 0;
        const TStaveRecord& st = staves[n];
        const int32_t L = st.lineCount;
        const int32_t inkHeight = o.bottom - o.top;
        uint8_t cells[kGrid8x16Bytes];
        // Which templates a window is compared with depends on its width and height, not on its
        // row: the entries are picked once for the four sizes.
        const int32_t H0 = int32_t(2 * g);
        for (int32_t w2 = 0; w2 < 2; ++w2)
            for (int32_t h2 = 0; h2 < 2; ++h2) {
                const int32_t W = G2 + w2 * T, H = H0 + h2 * T;
                std::vector<int32_t>& picked = entries[w2][h2];
                picked.clear();
                for (int32_t e = 8; e < set.count; e += 8) {
                    const uint8_t* b = set.entry(e);
                    const int32_t c = b[0];
                    if (!CodeAllowed(c, x))
                        continue;
                    int32_t w = b[1] & 15;
                    // On staves of one or two lines these codes are sought one band lower. The
                    // limit of 11 keeps the result at 12 or less, clear of the special values 14
                    // and 15.
                    if ((((c == 71 || c == 72) && L == 1) || (c == 70 && L == 2)) && w < 11)
                        w += 2;
                    const int32_t variant = (b[1] >> 4) & 3;
                    // Objects with ink less than half a window high are compared only with the few
                    // codes that can be that flat.
                    if (!(c == 70 || c == 71 || (c == 67 && variant == 0)) && inkHeight < H / 2)
                        continue;
                    // Enough of the object must lie to the right of x. With W = 40, T = 3 and low
                    // bits of 2 that is 40 - 6 - 10 = 24 columns.
                    if (o.end - x < W - 2 * T - (b[2] & 7) * W / 8)
                        continue;
                    // A template belongs to one band; 15 fits any band and 14 only those at steps
                    // 4 and 8.
                    if (!(w == m || w == 15 || (w == 14 && (m == 4 || m == 8))))
                        continue;
                    picked.push_back(e);
                }
            }
        // The windows of one width at this column share their sample columns: their rows' counts
        // are made once for all the rows and heights tried.
        bool columnsSet[2] = {false, false};
        for (int32_t y = y0 - T; y <= y0 + T; ++y) {
            // Leaves room for the tallest window, so the rows read stay inside the image.
            if (y < 0 || float(y) > float(image.height - 1) - (float(T) + 2 * g))
                continue;
            for (int32_t W = G2, w2 = 0; W <= G2 + T; W += T, ++w2) {
                if (x > image.width - 1 - W)
                    continue;
                for (int32_t H = H0, h2 = 0; H <= H0 + T; H += T, ++h2) {
                    bool taken = false;
                    for (const int32_t e : entries[w2][h2]) {
                        const uint8_t* b = set.entry(e);
                        const int32_t c = b[0];
                        const int32_t variant = (b[1] >> 4) & 3;
                        // The grid is taken only when a template needs it, and once per window;
                        // the templates after the first reuse the same cells.
                        if (!taken) {
                            SharedColumnGrids& shared = columns[w2];
                            if (!columnsSet[w2]) {
                                shared.Reset(grid, image, x, W);
                                columnsSet[w2] = true;
                            }
                            grid.width = W;
                            grid.height = H;
                            shared.Extract(grid, y, H, cells);
                            taken = true;
                        }
                        const int32_t score = ScoreBigSymbolWindow(cells, b);
                        // A treble clef inside the stave, printed another way than the templates
                        // (an old print's, close to the head after it), scores a little below the
                        // limit; its reach past both outer lines confirms it.
                        const bool nearClef = c == kMidStaveTreble && score < kBigSymbolMatchLimit &&
                                              score >= kBigSymbolMatchLimit - kMidStaveClefSlack &&
                                              ReachesPastBothOuterLines(x, W);
                        if (score < kBigSymbolMatchLimit && !nearClef)
                            continue;
                        // An accepted near miss is entered at the limit itself, since its own
                        // score would fall below the limit used for adding records.
                        const int32_t s = nearClef ? kBigSymbolMatchLimit : score;
                        if (!KeepBestAtPosition(keeper, c, variant, x, s, h, symbols, count))
                            continue;
                        if (!AddBigSymbolMatch(symbols, count, b, x, W, m, h, staffNumber, s,
                                               st.top + GetStaffTopLineY(staves, n, x) + T)) {
                            // KeepBestAtPosition has already noted this record as added, so the
                            // search cannot go on after a refusal.
                            full = true;
                            return 0;
                        }
                        // Only templates with this bit set allow a jump. Taking it leaves the
                        // remaining rows, sizes and templates at this column untried.
                        if (b[3] & 4) {
                            const int32_t jump = SkipAfterSureMatch(keeper, c, x, h, W, b[2]);
                            if (jump > 0)
                                return jump;
                        }
                    }
                }
            }
        }
        return 0;
    }

    // Goes through the bands from the top and through each band's objects in turn, opening windows
    // from a little before an object to near its end.
    void Run(const StaveBands& bands)
    {
        const TStaveRecord& st = staves[n];
        const int32_t system = staves[systemStave].system;
        for (int32_t m = bands.first; m <= bands.last && !full && !cancelled; m += 2) {
            // Positions start again at the left in each band; without this, matches of the band
            // above would hold back those found here.
            keeper.ResetBand();
            // The furthest column tried in this band. Objects can lie closer together than the
            // lead of 3T, and this keeps their shared columns from being searched twice.
            int32_t largest = 2;
            const int32_t b = bands.index(m);
            for (int32_t k = 0; k < bands.count[b] && !full && !cancelled; ++k) {
                if (PollReadCancel(1) == 0) {
                    cancelled = true;
                    break;
                }
                const BandObject& o = bands.objects[b][k];
                // With G2 = 40 an object from 100 to 160 is searched up to 147. One too narrow for
                // that still gets T columns from its start.
                int32_t limit = o.end - G2 / 3;
                if (limit < o.start)
                    limit = o.start + T;
                for (int32_t x = o.start - 3 * T; x < limit && !full;) {
                    x = std::max<int32_t>(x, st.left);
                    if (x < largest)
                        x = largest + 1;
                    if (x >= limit)
                        break;
                    largest = std::max(largest, x);
                    const int32_t y0 = GetStaffStepY(staves, staveCount, n, x, m);
                    const int32_t right = x + G2 / 2, bottom = y0 + int32_t(2 * g);
                    int32_t jump = 0;
                    // A place where the engine already has an object or a slur is not searched, so
                    // its ink is not read a second time as a symbol.
                    if (FindEngineObjectInBox(staves, staveCount, n, x, y0, right, bottom, 0, 0) == -1 &&
                        !EngineSlurCrossesBox(system, x, y0, right, bottom))
                        jump = Windows(m, o, x, y0);
                    // The usual step is at least 2 columns, because T2 is kept at 1 or more.
                    x += jump > 0 ? jump : 2 * T2;
                }
            }
        }
    }
};

}  // namespace

// Appends the stave's symbols to the list and sorts it. True also covers staves with nothing to
// search, such as kind 3 and up or seven lines and more; false means that the search was cancelled
// or that finding the bar lines or the handwriting path failed.
bool FindBigSymbols(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, int32_t staveIndex,
                    TRecognisedSymbol* symbols, int32_t* symbolCount, int32_t staffNumber, TNoteCandidate*,
                    int32_t*, int32_t systemStave)
{
    if (!staves || !symbols || !symbolCount || staveIndex < 0 || staveIndex >= staveCount)
        return true;
    const TStaveRecord& st = staves[staveIndex];
    if (st.kind >= 3 || st.lineCount >= 7 || st.lineCount < 1)
        return true;
    if (systemStave < 0 || systemStave >= staveCount)
        systemStave = staveIndex;
    // Must come before StaffUnit and StaffHalfUnit are read below, as all distances of the search
    // rest on them.
    SetStaffScaleMetrics(staves, staveIndex);
    // The handwriting engine takes the place of the template search and of all the passes after
    // it.
    if (ReadingRun.UseHandwritingEngine) {
        const bool ok = AddHandwrittenSymbols(staves, staveCount, symbols, symbolCount, staffNumber, staveIndex);
        SortSymbolRecords(symbols, *symbolCount);
        return ok;
    }
    // Records before this index belong to earlier work; the passes that are given it remove only
    // records from here on.
    const int32_t firstNew = *symbolCount;
    const float g = float(GetStaffSpaceHeight(staves, staveCount, staveIndex));
    WindowSearch search{image, staves, staveCount, staveIndex, staffNumber, systemStave, symbols, symbolCount,
                        Interpretation().StaffUnit, std::max(1, Interpretation().StaffHalfUnit),
                        int32_t(std::lround(2 * g)), g, g / 2, false, false, GridContext{}, SymbolKeeper{}, {}, {}};
    // The window search asks for the engine's objects at every window it opens, and the key
    // signature's search at every sign it tries; the engine's results do not change meanwhile.
    EngineObjectIndexScope engineObjects;
    // Without a usable image the search is skipped, but the passes below still run on whatever the
    // engine supplies.
    if (g > 0 && image.bits && image.width > 0 && image.height > 0) {
        // One buffer per thread, kept between calls; SegmentStaveBands empties its counts each
        // time.
        static thread_local StaveBands bands;
        SegmentStaveBands(image, staves, staveCount, staveIndex, bands);
        search.Run(bands);
    }
    const float h = g / 2;
    const int32_t T = Interpretation().StaffUnit;
    // From here the indices held by the search's keeper are no longer valid; they are not used
    // again.
    SortSymbolRecordsByXFrom(symbols, firstNew, *symbolCount);
    AddFlaggedRestAlternatives(symbols, symbolCount, firstNew);
    RestoreMidStaveClefCodes(symbols, *symbolCount, firstNew);
    MergeSymbolParts(symbols, symbolCount, firstNew, h, st.left, g);
    DropDigitsInsideClefs(symbols, symbolCount, firstNew);
    if (image.bits)
        DropFlaggedRestParts(image, staves, staveCount, staveIndex, symbols, symbolCount, firstNew, T);
    PairTimeSignatureDigits(symbols, *symbolCount, firstNew);
    const bool barsFound = FindStaffBarlines(image.bits, image.rowBytes(), staves, staveCount, staveIndex, symbols,
                                             symbolCount, staffNumber, st.kind == 0 || (st.kind == 2 && st.lineCount > 1));
    FindMultiBarRests(image, staves, staveCount, staveIndex, symbols, symbolCount, staffNumber);
    DropFourBarRestsOnStrokes(image, staves, staveCount, staveIndex, symbols, symbolCount, firstNew);
    DropKeySignsOverMultiBarRests(symbols, symbolCount, firstNew);
    // Comes after the bar lines, multi-bar rests and digit pairs, because its scores look at these
    // neighbours.
    ResolveSymbolOverlaps(symbols, symbolCount, firstNew, staves, staveCount, staveIndex, T);
    SortSymbolRecordsByXFrom(symbols, firstNew, *symbolCount);
    // The engine's symbols are added after the overlaps are settled, so they neither lose to
    // template matches nor remove them.
    AddEngineStaveSymbols(staves, GetStaffIndexInSystem(staves, staveCount, staveIndex), symbols, symbolCount,
                          staffNumber, staveIndex);
    // Marks where the key signatures begin, for DropKeySignsUnderKeys; the sort of the whole list
    // has to wait until that is done.
    const int32_t beforeKeys = *symbolCount;
    ReadKeySignature(image.bits, image.rowBytes(), staves, staveCount, symbols, staveIndex, staffNumber, symbols, firstNew,
                     symbolCount);
    DropKeySignsUnderKeys(symbols, symbolCount, firstNew, beforeKeys);
    SortSymbolRecords(symbols, *symbolCount);
    PostReadProgress(-1);
    // After a cancel the passes have still run, so the list is in order though incomplete.
    return barsFound && !search.cancelled;
}
