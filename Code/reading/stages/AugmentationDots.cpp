#include "reading/stages/AugmentationDots.h"

#include "reading/stages/Accidentals.h"
#include "reading/interpretation/CandidatePairTests.h"
#include "reading/interpretation/EngineRecords.h"
#include "reading/interpretation/StaffGeometry.h"
#include "pages/SmallHelpers.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool Overlap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) { return a0 < b1 && b0 < a1; }
constexpr int32_t kMostDots = 3;

// One row of the dot window: its black span between the window's edges.
struct Row {
    bool black = false, dot = false, bothEdges = false;
    int32_t first = 0, last = 0;
};

// The pixels of byte b of a row that lie from column lo to hi, as set bits.
uint32_t ColumnsOfByte(int32_t b, int32_t lo, int32_t hi)
{
    const int32_t from = std::max(lo - 8 * b, 0), to = std::min(hi - 8 * b, 7);
    return from > to ? 0u : ((2u << to) - 1) & ~((1u << from) - 1);
}

// The first column from lo to hi of a row that is ink (or paper), hi + 1 when none: read by bytes,
// as every probe window of every head reads its rows.
int32_t FirstOfKind(const uint8_t* row, int32_t lo, int32_t hi, bool ink)
{
    for (int32_t b = lo >> 3; lo <= hi && b <= hi >> 3; ++b) {
        const uint32_t byte = ink ? row[b] : uint8_t(~row[b]);
        if (const uint32_t hit = byte & ColumnsOfByte(b, lo, hi))
            return 8 * b + __builtin_ctz(hit);
    }
    return hi + 1;
}

// The last ink column from lo to hi of a row, lo - 1 when none.
int32_t LastInk(const uint8_t* row, int32_t lo, int32_t hi)
{
    for (int32_t b = hi >> 3; lo <= hi && b >= lo >> 3; --b)
        if (const uint32_t hit = row[b] & ColumnsOfByte(b, lo, hi))
            return 8 * b + 31 - __builtin_clz(hit);
    return lo - 1;
}

} // namespace

bool FindDotBlob(const BitImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t largestWidth,
                 int32_t largestHeight, int32_t unit, int32_t* minX, int32_t* maxX)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width - 1);
    y1 = std::min(y1, image.height - 1);
    if (x0 >= x1 || y0 > y1 || !image.bits)
        return false;
    unit = std::max(unit, 1);
    const int32_t whiteFrom = std::min(x1, x0 + largestWidth);
    bool accepted = false, emptyBeforeFirst = false, nextToEmpty = false, blocked = false, anyBlob = false;
    bool open = false, openedAfterEmpty = false, previousEmpty = false;
    int32_t blobFirst = 0, blobLast = 0, blobRows = 0, prevFirst = 0, prevLast = 0;
    int32_t foundMin = x1 + 1, foundMax = x0 - 1;
    // A blob that reaches the window's right column may run on beyond it (the end of a ledger
    // line, a beam); a dot there lies wholly inside a later probe's window. A dot is round: a blob
    // more than twice as tall as it is wide is the end of a stem standing on a stave line.
    auto close = [&](bool byEmpty) {
        if (open && blobRows >= unit && blobRows <= largestHeight && blobLast < x1 &&
            blobRows <= 2 * (blobLast - blobFirst + 1)) {
            accepted = true;
            foundMin = std::min(foundMin, blobFirst);
            foundMax = std::max(foundMax, blobLast);
            if (byEmpty || openedAfterEmpty)
                nextToEmpty = true;
        }
        open = false;
    };
    // A window of up to 57 columns whose eight bytes from its first lie in the row is read from one
    // word a row: bit i is column x0 + i. The probes slide such windows a unit at a time past each head.
    const int32_t span = x1 - x0 + 1;
    const int64_t rowBytes = image.rowBytes();
    const bool wordRows = span <= 57 && whiteFrom >= x0 && (x0 >> 3) + 8 <= rowBytes;
    const uint64_t windowBits = wordRows ? (uint64_t(1) << span) - 1 : 0;
    const uint64_t lateBits = wordRows ? windowBits & ~((uint64_t(1) << (whiteFrom - x0)) - 1) : 0;
    for (int32_t y = y0; y <= y1; ++y) {
        Row r;
        // The window lies on the page (clipped above): the row's bytes are read straight, from the
        // one word or else a byte at a time for its first and last ink and for paper past the widest dot.
        const uint8_t* row = image.bits + rowBytes * y;
        auto inkAt = [row](int32_t x) { return ((row[x >> 3] >> (x & 7)) & 1) != 0; };
        bool whiteLate, leftInk;
        if (wordRows) {
            uint64_t w;
            std::memcpy(&w, row + (x0 >> 3), 8);
            if constexpr (std::endian::native == std::endian::big)
                w = __builtin_bswap64(w);
            w = (w >> (x0 & 7)) & windowBits;
            r.black = w != 0;
            r.first = r.black ? x0 + std::countr_zero(w) : 0;
            if (r.black)
                r.last = x0 + 63 - std::countl_zero(w);
            whiteLate = (~w & lateBits) != 0;
            leftInk = w & 1;
            r.bothEdges = leftInk && ((w >> (span - 1)) & 1);
        } else {
            r.first = FirstOfKind(row, x0, x1, true);
            r.black = r.first <= x1;
            if (r.black)
                r.last = LastInk(row, x0, x1);
            else
                r.first = 0;
            whiteLate = FirstOfKind(row, whiteFrom, x1, false) <= x1;
            leftInk = inkAt(x0);
            r.bothEdges = leftInk && inkAt(x1);
        }
        r.dot = r.black && !leftInk && whiteLate && r.last - r.first + 1 <= largestWidth;
        if (!r.black) {
            close(true);
            blocked = false;
            previousEmpty = true;
            if (!anyBlob)
                emptyBeforeFirst = true;
            continue;
        }
        if (r.bothEdges) {
            close(false);
            previousEmpty = false;
            continue;
        }
        if (!r.dot || blocked) {
            // Ink that is no dot stops blob building until the next empty row; high in the window
            // it discards what was found.
            open = false;
            blocked = true;
            if (r.black && !r.dot && y - y0 < (y1 - y0 + 1) / 2) {
                accepted = nextToEmpty = false;
                foundMin = x1 + 1, foundMax = x0 - 1;
            }
            previousEmpty = false;
            continue;
        }
        const bool continues = open && r.first <= prevLast && prevFirst <= r.last;
        if (continues) {
            blobFirst = std::min(blobFirst, r.first);
            blobLast = std::max(blobLast, r.last);
            ++blobRows;
            if (blobLast - blobFirst + 1 > largestWidth)
                open = false;   // restarts from this row below
            else if (blobRows > largestHeight) {
                open = false;
                blocked = true;   // too tall for a dot
            }
        }
        if (!continues || (!open && !blocked)) {
            if (!open && !blocked && r.last - r.first + 1 >= unit) {
                open = true;
                anyBlob = true;
                openedAfterEmpty = previousEmpty;
                blobFirst = r.first, blobLast = r.last, blobRows = 1;
            }
        }
        prevFirst = r.first, prevLast = r.last;
        previousEmpty = false;
    }
    if (!accepted || !emptyBeforeFirst || !nextToEmpty)
        return false;
    *minX = foundMin;
    *maxX = foundMax;
    return true;
}

void LimitDotWindow(int32_t* right, const TNoteCandidate* candidates, int32_t count, int32_t ci, double h)
{
    const TNoteCandidate& c = candidates[ci];
    for (int32_t k = 0; k < count; ++k) {
        const TNoteCandidate& i = candidates[k];
        if (k == ci || !Counts(i) || i.staffNumber != c.staffNumber || std::abs(i.position - c.position) > 2)
            continue;
        if (!(i.doubt == 0 || i.headCode <= 5) || !(i.headCode < 7 || i.doubt == 0) ||
            !(i.confidence >= 100 || !i.isSmallHead))
            continue;
        if (!(i.left < *right && c.right < i.left))
            continue;
        if ((i.headCode > 6 && c.right + h / 2 < i.left) ||
            (i.headCode <= 6 && (!c.stemOnRight || i.stemOnRight || i.left > c.right + h)))
            *right = i.left;
    }
}

void LimitWindowAfterSymbol(int32_t* right, const TNoteCandidate* candidates, int32_t count,
                            const TRecognisedSymbol& s)
{
    for (int32_t k = 0; k < count; ++k) {
        const TNoteCandidate& i = candidates[k];
        if (i.staffNumber != s.staffNumber || i.doubt >= 6 || i.headCode > 6 || (i.headCode == 6 && i.doubt != 0) ||
            !(i.confidence >= 100 || !i.isSmallHead) || std::abs(i.position + s.bottomStep - 22) > 2)
            continue;
        if (i.left < *right && i.left > s.xRight)
            *right = i.left;
    }
}

int32_t ChordRightEdge(const TNoteCandidate* candidates, int32_t count, int32_t ci)
{
    const TNoteCandidate& c = candidates[ci];
    int32_t edge = -1;
    for (int32_t k = 0; k < count; ++k) {
        const TNoteCandidate& o = candidates[k];
        if (k == ci || !Counts(o) || o.staffNumber != c.staffNumber || o.headCode != c.headCode ||
            o.isSmallHead != c.isSmallHead || !Overlap(o.left, o.right + 1, c.left, c.right + 1) || o.right < c.left)
            continue;
        edge = std::max<int32_t>(edge, o.right);
    }
    return edge;
}

namespace {

class DotSearch : AppendageLists {
public:
    DotSearch(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates,
              int32_t count, const TRecognisedSymbol* symbols, int32_t symbolCount)
        : AppendageLists{image, staves, staveCount, candidates, count, symbols, symbolCount}
    {
    }
    void Run(int32_t c, int32_t stave);

private:
    // Dots behind x0 for one step; the number taken.
    int32_t Sweep(int32_t x0, int32_t step, int32_t found);
    void Window(int32_t at, int32_t step, int32_t* top, int32_t* bottom) const;

    int32_t c_ = 0, stave_ = 0, U = 1, U2 = 1, H = 1, lineWidth = 0, slot = 0, c0 = 0;
    int32_t largestWidth = 1, largestHeight = 1;
    double h = 1;
};

void DotSearch::Window(int32_t at, int32_t s, int32_t* top, int32_t* bottom) const
{
    const int32_t p = candidates_[c_].position;
    double t = std::max(1, GetStaffStepYExtended(staves_, staveCount_, stave_, at, s) - lineWidth);
    double b = std::min(image_.height - 2, GetStaffStepYExtended(staves_, staveCount_, stave_, at, s + 2) + lineWidth);
    // Far above or below the stave the step positions are less sure.
    if (p >= 21) {
        b += h;
        if (p != 21)
            t -= h;
    }
    if (p <= 11) {
        t -= h;
        if (p != 11)
            b += h;
    }
    *top = std::max(0, int32_t(t));
    *bottom = std::min(image_.height - 1, int32_t(b));
}

int32_t DotSearch::Sweep(int32_t x0, int32_t s, int32_t found)
{
    TNoteCandidate& c = candidates_[c_];
    int32_t left = x0 - U, top = 0, bottom = 0;
    Window(left, s, &top, &bottom);
    int32_t right = x0 + 3 * H;
    LimitDotWindow(&right, candidates_, count_, c_, h);
    const int32_t already = found;
    for (int32_t x = left; x <= right - H && found < kMostDots;) {
        int32_t minX = 0, maxX = 0;
        if (!FindDotBlob(image_, x, top, x + H - U, bottom, largestWidth, largestHeight, U, &minX, &maxX) ||
            IsAppendageBoxOccupied(minX, maxX, top, bottom, c.staffNumber, staves_, staveCount_, stave_, -1000,
                                   candidates_, count_, symbols_, symbolCount_)) {
            x += U2;
            continue;
        }
        if (FindEngineObjectInBox(staves_, staveCount_, stave_, minX, top, maxX, bottom, 0, 0) >= 0)
            break;
        ++found;
        // A further dot keeps the count the head brought in; without one it counts the dots seen.
        const int32_t dots = found == 1 ? 1 : c0 >= 1 ? std::min(c0, kMostDots) : found;
        c.dotCount = int16_t(dots);
        const TAttachedMark box{int16_t(x), int16_t(x + H - U), int16_t(top), int16_t(bottom), int16_t(31 + dots), -5,
                                c.staffNumber, 0, 0};
        if (found == 1) {
            // A head that already holds ten marks keeps them; only its count says it is dotted.
            if (slot < kMaxAttachedMarks && c.markCount <= slot) {
                c.marks[slot] = box;
                c.markCount = int16_t(slot + 1);
            }
        } else if (slot < c.markCount) {
            TAttachedMark& m = c.marks[slot];
            m.code = box.code;
            m.left = std::min(m.left, box.left), m.right = std::max(m.right, box.right);
            m.top = std::min(m.top, box.top), m.bottom = std::max(m.bottom, box.bottom);
        }
        left = x + H - U + 1;
        Window(left, s, &top, &bottom);
        right = x + 3 * H - U + 1;
        LimitDotWindow(&right, candidates_, count_, c_, h);
        x = left;
    }
    return found - already;
}

void DotSearch::Run(int32_t ci, int32_t stave)
{
    c_ = ci;
    stave_ = stave;
    TNoteCandidate& c = candidates_[ci];
    U = std::max(1, Interpretation().StaffUnit);
    U2 = std::max(1, Interpretation().StaffHalfUnit);
    H = std::max(1, GetStaffSpaceHeightRounded(staves_, staveCount_, stave));
    h = GetStaffSpaceHeight(staves_, staveCount_, stave) / 2;
    lineWidth = staves_[stave].thickness;
    c0 = c.dotCount;
    c.dotCount = 0;
    slot = std::min<int32_t>(std::max<int16_t>(c.markCount, 0), kMaxAttachedMarks);
    largestWidth = 3 * H / 4;
    largestHeight = largestWidth + lineWidth;
    const int32_t k = 30 - c.position;
    const int32_t from = std::max(0, k % 2 == 0 ? k - 1 : k), to = std::min(30, k % 2 == 0 ? k + 1 : k);
    auto sweep = [&](int32_t x0) {
        int32_t found = 0;
        for (int32_t s = from; s <= to && found == 0; s += 2)
            found = Sweep(x0, s, 0);
        return found;
    };
    if (sweep(c.right) > 0)
        return;
    const int32_t edge = ChordRightEdge(candidates_, count_, ci);
    if (edge > c.right + U)
        sweep(edge);
}

} // namespace

bool FindDots(const BitImage& image, const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates,
              int32_t candidateCount, const TRecognisedSymbol* symbols, int32_t symbolCount, int32_t firstStave)
{
    DotSearch search(image, staves, staveCount, candidates, candidateCount, symbols, symbolCount);
    return ForEachFiveLineHead(staves, staveCount, candidates, candidateCount, firstStave,
                               [&](int32_t i, int32_t stave) { search.Run(i, stave); });
}

void HarmoniseChordDots(TNoteCandidate* candidates, int32_t* candidateCount, const TStaveRecord* staves,
                        int32_t staveCount, int32_t firstStave)
{
    const int32_t count = *candidateCount;
    std::vector<int32_t> chord;
    for (int32_t i = 0; i < count; ++i) {
        const TNoteCandidate& c = candidates[i];
        if (!Counts(c))
            continue;
        chord.assign(1, i);
        int32_t sum = c.dotCount;
        for (int32_t j = 0; j < count; ++j) {
            const TNoteCandidate& o = candidates[j];
            if (j == i || !Counts(o) || o.staffNumber != c.staffNumber || o.headCode != c.headCode ||
                o.stemDown != c.stemDown || ClassifyHeadPair(candidates, staves, staveCount, firstStave, i, j) == 0)
                continue;
            chord.push_back(j);
            sum += o.dotCount;
        }
        if (chord.size() < 2)
            continue;
        const double m = double(sum) / double(chord.size());
        const int16_t dots = m > 2.5 ? 3 : m > 1.5 ? 2 : m > 0.4 ? 1 : 0;
        for (int32_t k : chord)
            candidates[k].dotCount = dots;
    }
    GiveSharedHeadDotsToLongerNote(candidates, count);
}

void GiveSharedHeadDotsToLongerNote(TNoteCandidate* candidates, int32_t count)
{
    // Both notes of a head two voices share find the one dot printed beside it; where their values
    // differ it lengthens the longer one (a dotted quarter under beamed sixteenths).
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& a = candidates[i];
        if (!Counts(a) || a.dotCount <= 0 || a.headCode > kHeadBlack)
            continue;
        for (int32_t j = 0; j < count; ++j) {
            TNoteCandidate& b = candidates[j];
            if (j == i || !Counts(b) || !SharesHeadWith(a, b) || b.headCode > kHeadBlack || b.dotCount != a.dotCount ||
                b.headCode <= a.headCode)
                continue;
            // a is the shorter (fewer beams or flags count less: a lower head code is shorter).
            a.dotCount = 0;
            break;
        }
    }
}

void GiveTimeHoldsTheirNotesDots(const TNoteCandidate* candidates, int32_t count, TRecognisedSymbol* symbols,
                                 int32_t symbolCount)
{
    // A hold is made from its note's record before the dots are read (the engine's dot count is the
    // chord's, which a stem of another voice may share), and became a rest with its note's box.
    for (int32_t s = 0; s < symbolCount; ++s) {
        TRecognisedSymbol& hold = symbols[s];
        if (!hold.holdsTime || !hold.fromRestCandidate || hold.code < 64 || hold.code > 72)
            continue;
        // Where two voices share the head, the record of the hold's value; else the dots all its
        // records agree on. Records of another value that disagree leave the hold as it is.
        int32_t ofValue = -1, agreed = -1;
        bool disagree = false;
        for (int32_t i = 0; i < count && ofValue < 0; ++i) {
            const TNoteCandidate& n = candidates[i];
            if (!Counts(n) || n.staffNumber == hold.staffNumber || n.left != hold.xLeft || n.right != hold.xRight ||
                n.top != hold.refY)
                continue;
            if (n.headCode == hold.code - 64)
                ofValue = n.dotCount;
            disagree = disagree || (agreed >= 0 && agreed != n.dotCount);
            agreed = n.dotCount;
        }
        if (ofValue >= 0)
            hold.value = ofValue;
        else if (agreed >= 0 && !disagree)
            hold.value = agreed;
    }
}
