/*
 * Works on the lines, such as beams and flags, read at the ends of note stems: it clears short
 * lines that no neighbour answers, erases heads and symbols lying on a line, and copies lines
 * between stems that share them. The shared state is StemEndArrays, one record array per stem
 * direction, indexed like the candidate list, so both must shrink together. In each record side 0
 * is left of the stem and side 1 right. A line has its rows at the stem column, its reach in
 * columns as lineWidth, and a slope shared by its side, which carries its rows to other columns.
 */
#include "reading/stages/BeamLineErasing.h"

#include "reading/interpretation/CandidateChecks.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupSteps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a staff number of the group's system into a stave index. An index out of range becomes -1
// too, so callers have one value to test before they use it on staves.
int32_t StaveOf(const TStaveRecord* staves, int32_t staveCount, int32_t groupStave, int32_t staffNumber)
{
    const int32_t n = FindStaffInSystem(staves, staveCount, groupStave, staffNumber);
    return n >= 0 && n < staveCount ? n : -1;
}

// The rise of a line of the given side at column X, measured from its stem at column from.
int32_t RiseAt(int32_t side, int32_t from, int32_t X, int32_t slope)
{
    // The slope is in 1/4096 pixel per column, counted outward from the stem on either side. With
    // slope 512, a point 64 columns out lies 64 * 512 / 4096 = 8 rows further down, whether it is
    // left of a side 0 stem or right of a side 1 stem. The product is taken in 64 bits so that it
    // cannot overflow.
    return int32_t((int64_t(side ? X - from : from - X) * slope) / 4096);
}

// Takes an entry out of play without moving the list: doubt 3 becomes 259, which fails tests such
// as doubt >= 6. The limit of 127 keeps a second call from adding 256 again.
void Hide(int16_t& doubt)
{
    if (doubt <= 127)
        doubt = int16_t(doubt + 256);
}

void Report(const char* key)
{
    // The message hook is optional, and without one the report is dropped silently.
    if (auto show = ReadingReports().showMessage)
        show(key);
}

// Symbols with these codes stay even when their box lies wholly on a line; EraseMarksOnStemLines
// asks this before it measures them.
bool IsProtectedSymbol(int32_t code)
{
    return (code >= 1 && code <= 17) || (code >= 32 && code <= 43) || (code >= 48 && code <= 57);
}

}  // namespace

void RemoveCandidateWithRecords(TNoteCandidate* candidates, int32_t* count, const StemEndArrays& arrays, int32_t k)
{
    if (k < 0 || k >= *count)
        return;
    // The records move before the candidate goes, because the size of the move is taken from the
    // old count: with 10 candidates and k = 7, records 8 and 9 move down. Directions without an
    // array are skipped.
    for (TStemEndRecord* r : arrays.dir)
        if (r)
            std::memmove(r + k, r + k + 1, sizeof(TStemEndRecord) * size_t(*count - k - 1));
    RemoveNoteCandidate(candidates, count, k);
}

// Tests each stem side that holds lines. One line that is wide enough, or that meets a line coming
// from a neighbour's stem, keeps the whole side; otherwise the side's counts go to zero. Records
// change in place, so a side cleared early can no longer vouch for a candidate examined later.
void DropUnmatchedShortLines(const TStaveRecord* staves, int32_t staveCount, int32_t groupStave,
                             TNoteCandidate* candidates, int32_t count, const StemEndArrays& arrays)
{
    for (int32_t i = 0; i < count; ++i) {
        const TNoteCandidate& c = candidates[i];
        if (!IsMeasuredKind(c.headCode) || c.doubt > kLastCountingDoubt)
            continue;
        const int32_t n = StaveOf(staves, staveCount, groupStave, c.staffNumber);
        if (n < 0)
            continue;
        // StaffUnit is read from shared interpretation state, so the metrics are set for this
        // candidate's stave first.
        SetStaffScaleMetrics(staves, n);
        const int32_t U = Interpretation().StaffUnit;
        const double G = GetStaffSpaceHeight(staves, staveCount, n);
        const int32_t Gr = GetStaffSpaceHeightRounded(staves, staveCount, n), v = int32_t(G);
        for (int32_t dir = 1; dir <= 4; ++dir) {
            if (c.stemLength[dir - 1] < 1)
                continue;
            const int32_t H = StemXOfDirection(c, dir, U);
            TStemEndRecord& rec = arrays.of(dir)[i];
            for (int32_t side = 0; side < 2; ++side) {
                if (!(rec.flags & HoldsLinesBit(side)))
                    continue;
                TStemEndSide& s = rec.side[side];
                const int32_t b = std::min<int32_t>(s.beamCount, kStemEndLines);
                const int32_t facing = 1 - side;
                bool kept = false;
                for (int32_t l = 0; l < b && !kept; ++l) {
                    const int32_t width = s.lineWidth[l];
                    // A line at least twice as wide as the head needs no partner: for a head with
                    // right - left = 14, that is 28 columns or more.
                    if (width >= 2 * (c.right - c.left)) {
                        kept = true;
                        break;
                    }
                    const int32_t far = side ? H + width : H - width;
                    for (int32_t j = 0; j < count && !kept; ++j) {
                        const TNoteCandidate& o = candidates[j];
                        // The partner's head must lie wholly on the side the line points to. One
                        // staff up or down is allowed, so a line can be matched across
                        // neighbouring staves.
                        if (j == i || o.doubt >= 6 || std::abs(o.staffNumber - c.staffNumber) > 1 ||
                            !IsMeasuredKind(o.headCode) || (side == 0 ? o.right >= c.left : o.left <= c.right))
                            continue;
                        for (int32_t S = 1; S <= 4 && !kept; ++S) {
                            const TStemEndRecord& orec = arrays.of(S)[j];
                            const TStemEndSide& os = orec.side[facing];
                            if (!(orec.flags & HoldsLinesBit(facing)) || o.stemLength[S - 1] < 1 || os.beamCount == 0)
                                continue;
                            const int32_t E = StemXOfDirection(o, S, U);
                            // Stems less than one rounded space apart are too close to count as
                            // the two ends of a line.
                            if (std::abs(E - H) < Gr)
                                continue;
                            const int32_t rise = RiseAt(facing, E, H, os.slope);
                            for (int32_t m = 0; m < std::min<int32_t>(os.lineCount, kStemEndLines) && !kept; ++m) {
                                const int32_t js = os.lineStart[m] + rise, je = os.lineEnd[m] + rise;
                                // The neighbour's line, carried to this stem's column, may miss
                                // this line by less than one space in rows and still match.
                                const bool rows = js < v + s.lineEnd[l] && je > s.lineStart[l] - v;
                                // The two lines must meet or leave a gap of less than v columns.
                                // With H = 200, width 20 and v = 10, the left end is 180; a stem
                                // at E = 150 needs a line wider than 20, since 170 < 150 + width
                                // has to hold.
                                const bool cols = side == 0 ? E < v + H && far - v < E + os.lineWidth[m]
                                                            : E > H - v && far + v > E - os.lineWidth[m];
                                kept = rows && cols;
                            }
                        }
                    }
                }
                // Only the counts are cleared. The flag bit stays set, so a set bit does not prove
                // that the side still has lines.
                if (!kept)
                    s.lineCount = s.beamCount = 0;
            }
        }
    }
}

// Looks for a line of candidate c that runs over the head of m, trying direction first and then
// the others in a circle: 3, 4, 1, 2 when first is 3. The first hit decides, and side and
// thickness are written only when the result is true.
bool CandidateLineCrossesHead(const TStaveRecord* staves, int32_t staveCount, const TNoteCandidate* candidates,
                              const StemEndArrays& arrays, int32_t first, int32_t groupStave, int32_t* side,
                              int32_t* thickness, int32_t c, int32_t m)
{
    const TNoteCandidate& C = candidates[c];
    const TNoteCandidate& M = candidates[m];
    if (!IsMeasuredKind(C.headCode))
        return false;
    const int32_t n = StaveOf(staves, staveCount, groupStave, M.staffNumber);
    // If the head's stave cannot be found, the head's own height stands in for the space.
    const int32_t Gr = n >= 0 ? GetStaffSpaceHeightRounded(staves, staveCount, n) : M.bottom - M.top;
    const int32_t centre = (M.left + M.right) / 2;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t dir = (first - 1 + k) % 4 + 1;
        const TStemEndRecord& rec = arrays.of(dir)[c];
        const int32_t l = dir == StemUpLeft || dir == StemDownLeft ? C.left : C.right;
        for (int32_t sd = 0; sd < 2; ++sd) {
            if (!(rec.flags & HoldsLinesBit(sd)))
                continue;
            const TStemEndSide& s = rec.side[sd];
            for (int32_t q = 0; q < std::min<int32_t>(s.lineCount, kStemEndLines); ++q) {
                const int32_t lo = sd ? l : l - s.lineWidth[q], hi = sd ? l + s.lineWidth[q] : l;
                if (hi < M.left || lo > M.right)
                    continue;
                const int32_t rise = RiseAt(sd, l, centre, s.slope);
                // The line is judged at the head's middle column and must touch the band from the
                // head's top to one space below it.
                if (s.lineStart[q] + rise <= M.top + Gr && s.lineEnd[q] + rise >= M.top) {
                    *side = sd;
                    *thickness = s.lineEnd[q] - s.lineStart[q];
                    return true;
                }
            }
        }
    }
    return false;
}

// For one stem direction, takes away heads and symbols that lie on the lines of each counting
// candidate M. With remove set they leave the lists and the record arrays; otherwise they are only
// hidden and all indexes stay as they were.
void EraseMarksOnStemLines(const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates,
                           int32_t* count, TRecognisedSymbol* symbols, int32_t* symbolCount,
                           const StemEndArrays& arrays, int32_t examined, int32_t groupStave, bool remove)
{
    const bool right = examined == StemUpRight || examined == StemDownRight;
    for (int32_t m = 0; m < *count;) {
        TNoteCandidate& M = candidates[m];
        const TStemEndRecord& rec = arrays.of(examined)[m];
        const int32_t n = StaveOf(staves, staveCount, groupStave, M.staffNumber);
        if (n < 0 || M.doubt > kLastCountingDoubt || !IsMeasuredKind(M.headCode) ||
            !(M.confidence > 99 || !M.isSmallHead) || M.stemLength[examined - 1] < 1 ||
            (rec.side[0].lineCount == 0 && rec.side[1].lineCount == 0)) {
            ++m;
            continue;
        }
        const int32_t Gr = GetStaffSpaceHeightRounded(staves, staveCount, n), B = 3 * Gr / 2;
        const int32_t x = right ? M.right : M.left;
        bool mErased = false;
        for (int32_t side = 0; side < 2 && !mErased; ++side) {
            const TStemEndSide& s = rec.side[side];
            int32_t t = s.lineCount;
            if (t == 0)
                continue;
            const bool holds = (rec.flags & HoldsLinesBit(side)) != 0;
            if (!holds && side == 0) {
                // The line reading never leaves flags on the left: nothing to erase there.
                Report("ER_dodgylf1");
                continue;
            }
            // A side without the holding bit is treated as one level line: only its first line is
            // used, and no slope is applied further down.
            if (!holds)
                t = 1;
            else if (s.lineWidth[std::min(t, kStemEndLines) - 1] < B)
                continue;
            t = std::min(t, kStemEndLines);
            for (int32_t l = 0; l < t && !mErased; ++l) {
                const int32_t lo = side ? x : x - s.lineWidth[l], hi = side ? x + s.lineWidth[l] : x;
                const int32_t mThickness = s.lineEnd[l] - s.lineStart[l];
                for (int32_t j = 0; j < *count && !mErased;) {
                    TNoteCandidate& J = candidates[j];
                    if (j == m || std::abs(J.staffNumber - M.staffNumber) > 1 || J.doubt > kLastCountingDoubt ||
                        J.confidence >= 100 || J.right < lo || J.left > hi) {
                        ++j;
                        continue;
                    }
                    // Our own rule beside the erasure: a head in the stem's own column just past M,
                    // with a stem of its own the same way, is the next head on that stem (a chord's,
                    // or the other voice's where two voices share a column), not a flag at its end;
                    // on a photo the line reading takes its body for one.
                    const bool down = examined == StemDownLeft || examined == StemDownRight;
                    // For a space of 16, the stem edges may differ by 4 columns and the gap
                    // between the heads may be up to 8 rows.
                    const bool nextOnStem =
                        J.stemLength[examined - 1] >= 1 && 4 * std::abs((right ? J.right : J.left) - x) <= Gr &&
                        (down ? J.top > M.top && 2 * (J.top - M.bottom) <= Gr
                              : J.bottom < M.bottom && 2 * (M.top - J.bottom) <= Gr);
                    const int32_t cx = (J.left + J.right) / 2;
                    const int32_t rise = holds ? RiseAt(side, x, cx, s.slope) : 0;
                    if (nextOnStem || !(J.top <= s.lineEnd[l] + rise && J.bottom >= s.lineStart[l] + rise)) {
                        ++j;
                        continue;
                    }
                    int32_t crossSide = 0, crossThickness = 0;
                    // When J has a line over M as well, the two readings compete. J then stays,
                    // and what is left to decide is whether M itself goes.
                    if (CandidateLineCrossesHead(staves, staveCount, candidates, arrays, examined, groupStave,
                                                 &crossSide, &crossThickness, j, m)) {
                        const bool eraseM = mThickness < crossThickness || M.doubt > J.doubt + 2 ||
                                            ((rec.flags & ConfirmedBit(side)) &&
                                             !(arrays.of(examined)[j].flags & ConfirmedBit(crossSide)));
                        if (eraseM)
                            mErased = true;
                        ++j;
                        continue;
                    }
                    // After a removal the next candidate slides into slot j, so j stays; a hidden
                    // head keeps its slot and j moves on.
                    if (remove) {
                        RemoveCandidateWithRecords(candidates, count, arrays, j);
                        if (j < m)
                            --m;
                    } else {
                        Hide(J.doubt);
                        ++j;
                    }
                }
                // Once M is to be erased, its line no longer counts as evidence against the
                // symbols.
                if (mErased)
                    break;
                // Symbols on the line.
                for (int32_t k = 0; k < *symbolCount;) {
                    TRecognisedSymbol& S = symbols[k];
                    const int32_t sn = StaveOf(staves, staveCount, groupStave, S.staffNumber);
                    if (S.doubt > kLastCountingDoubt || S.prior >= 100 || IsProtectedSymbol(S.code) ||
                        std::abs(S.staffNumber - M.staffNumber) > 1 || sn < 0 || S.xRight < lo || S.xLeft > hi) {
                        ++k;
                        continue;
                    }
                    const int32_t top = GetStaffStepY(staves, staveCount, sn, S.xLeft, S.topStep);
                    const int32_t bottom = GetStaffStepY(staves, staveCount, sn, S.xLeft, S.bottomStep);
                    // A symbol must fit within the line's rows, where a head only had to touch
                    // them. It may stick out by a third of its height: rows 100 to 112 give a
                    // margin of 4, so a line over rows 103 to 109 still takes it. Codes 70 to 74
                    // get no margin.
                    const int32_t margin = S.code >= 70 && S.code <= 74 ? 0 : std::abs(bottom - top) / 3;
                    const int32_t cx = (S.xLeft + S.xRight) / 2;
                    const int32_t rise = holds ? RiseAt(side, x, cx, s.slope) : 0;
                    // The steps may come in either vertical order, hence the minimum and maximum.
                    if (std::min(top, bottom) >= s.lineStart[l] + rise - margin &&
                        std::max(top, bottom) <= s.lineEnd[l] + rise + margin) {
                        if (remove) {
                            *symbolCount = removeSymbolRecord(symbols, *symbolCount, k);
                            continue;
                        }
                        Hide(S.doubt);
                    }
                    ++k;
                }
            }
        }
        if (mErased) {
            if (remove) {
                RemoveCandidateWithRecords(candidates, count, arrays, m);
                // The next candidate now stands in slot m, so m must not advance.
                continue;
            }
            Hide(M.doubt);
        }
        ++m;
    }
}

// Where a neighbour's facing side has more beams than this stem's side, copies those of its lines
// that reach this stem. beamCount is left alone, so the comparison keeps using the count already
// in the record, and several neighbours can add lines.
void BorrowNeighbourBeams(const TStaveRecord* staves, int32_t staveCount, int32_t groupStave,
                          const TNoteCandidate* candidates, int32_t count, const StemEndArrays& arrays)
{
    for (int32_t i = 0; i < count; ++i) {
        const TNoteCandidate& c = candidates[i];
        const int32_t n = StaveOf(staves, staveCount, groupStave, c.staffNumber);
        if (n < 0 || !IsMeasuredKind(c.headCode))
            continue;
        SetStaffScaleMetrics(staves, n);
        const int32_t U = Interpretation().StaffUnit, Gr = GetStaffSpaceHeightRounded(staves, staveCount, n);
        for (int32_t dir = 1; dir <= 4; ++dir) {
            if (c.stemLength[dir - 1] < 1)
                continue;
            const int32_t H = StemXOfDirection(c, dir, U);
            TStemEndRecord& rec = arrays.of(dir)[i];
            for (int32_t j = 0; j < count; ++j) {
                const TNoteCandidate& o = candidates[j];
                if (j == i || std::abs(o.staffNumber - c.staffNumber) > 1 || !IsMeasuredKind(o.headCode))
                    continue;
                for (int32_t S = 1; S <= 4; ++S) {
                    if (o.stemLength[S - 1] < 1)
                        continue;
                    const int32_t E = StemXOfDirection(o, S, U);
                    if (std::abs(E - H) < Gr)
                        continue;
                    const int32_t side = E > H ? 1 : 0, facing = 1 - side;
                    const TStemEndSide& os = arrays.of(S)[j].side[facing];
                    TStemEndSide& s = rec.side[side];
                    if (!(arrays.of(S)[j].flags & HoldsLinesBit(facing)) || os.beamCount <= s.beamCount)
                        continue;
                    for (int32_t m = 0; m < std::min<int32_t>(os.lineCount, kStemEndLines) && s.lineCount < kStemEndLines;
                         ++m) {
                        // A line that ends short of this stem does not belong to it.
                        if (os.lineWidth[m] < std::abs(E - H))
                            continue;
                        const int32_t rise = RiseAt(facing, E, H, os.slope);
                        const int32_t a = os.lineStart[m] + rise, b = os.lineEnd[m] + rise;
                        bool overlaps = false;
                        // Lines that share even one row count as the same: beside rows 40 to 46, a
                        // line at 46 to 52 is dropped and one at 47 to 53 is added.
                        for (int32_t q = 0; q < s.lineCount && !overlaps; ++q)
                            overlaps = a <= s.lineEnd[q] && b >= s.lineStart[q];
                        if (overlaps)
                            continue;
                        // Seen from the other end the same line climbs where it fell, so the sign
                        // turns. A side that already holds lines keeps its slope, as all its lines
                        // share one.
                        if (s.lineCount == 0 || !(rec.flags & HoldsLinesBit(side)))
                            s.slope = -os.slope;
                        s.lineStart[s.lineCount] = int16_t(a);
                        s.lineEnd[s.lineCount] = int16_t(b);
                        // The copied line reaches exactly to the neighbour's stem, and its rows
                        // are those at this stem's column, as the records require.
                        s.lineWidth[s.lineCount] = int16_t(std::abs(E - H));
                        ++s.lineCount;
                        rec.flags |= HoldsLinesBit(side);
                    }
                }
            }
        }
    }
}

// Gives the widest reach on each side over all four directions, 0 where there is no line. Neither
// the flag bits nor the stem lengths are asked, so every line still counted in a record takes
// part.
void WidestStemEndLines(const StemEndArrays& arrays, int32_t c, int32_t* left, int32_t* right)
{
    *left = *right = 0;
    for (int32_t dir = 1; dir <= 4; ++dir)
        for (int32_t side = 0; side < 2; ++side) {
            const TStemEndSide& s = arrays.of(dir)[c].side[side];
            for (int32_t q = 0; q < std::min<int32_t>(s.lineCount, kStemEndLines); ++q)
                *(side ? right : left) = std::max<int32_t>(*(side ? right : left), s.lineWidth[q]);
        }
}
