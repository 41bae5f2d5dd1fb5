#include "reading/stages/NoteValueDecision.h"

#include "reading/interpretation/CandidateChecks.h"
#include "reading/interpretation/CandidatePairTests.h"
#include "reading/interpretation/StaffGeometry.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t UL = 0, UR = 1, DL = 2, DR = 3;

int32_t StaveOf(const TStaveRecord* staves, int32_t staveCount, int32_t groupStave, int32_t staffNumber)
{
    const int32_t n = FindStaffInSystem(staves, staveCount, groupStave, staffNumber);
    return n >= 0 && n < staveCount ? n : -1;
}

void ClearDecision(TNoteCandidate& c) { c.stemDown = c.stemOnRight = c.valueByBeams = c.valueBySecondCount = 0; }

bool Live(const TNoteCandidate& c) { return c.doubt < 6 && IsHeadKind(c.headCode); }

void InsertCopy(TNoteCandidate* candidates, int32_t* count, const StemEndArrays& arrays, int32_t i)
{
    std::memmove(candidates + i + 2, candidates + i + 1, sizeof(TNoteCandidate) * size_t(*count - i - 1));
    candidates[i + 1] = candidates[i];
    for (TStemEndRecord* r : arrays.dir)
        if (r) {
            std::memmove(r + i + 2, r + i + 1, sizeof(TStemEndRecord) * size_t(*count - i - 1));
            r[i + 1] = r[i];
        }
    ++*count;
}

int32_t StepSize(const TNoteCandidate& c)
{
    return std::max(1, c.spaceHeight > 0 ? c.spaceHeight / 2 : (c.bottom - c.top) / 2);
}

// The steps a decided stem covers from the head, [lo, hi].
void StemSteps(const TNoteCandidate& c, int32_t* lo, int32_t* hi)
{
    const int32_t L = c.stemLength[DecidedSlot(c)];
    if (c.stemDown)
        *lo = c.position - L - 1, *hi = c.position;
    else
        *lo = c.position, *hi = c.position + L + 1;
}


// Our own rule beside the decision: a thin engraving's hairline stem wears away in a worn copy,
// so that a chord's stem shows only as its heads' edges in one column, and only the head the walk
// started from reaches the others. A black head with no stem of its own, on the side of another
// black head's stem and within its reach, in that head's column with its stem edge in line, is a
// head of that chord and stands on that stem (a space of it, its own remains): the decision would
// drop it as stemless. An open head likewise on an open head's stem (a chord of half notes), where
// the stave lines are a tenth of a space thick or less.
void LendChordStems(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves, int32_t staveCount,
                    int32_t groupStave)
{
    const auto stemless = [](const TNoteCandidate& c) {
        return !HasStemSlot(c, UL) && !HasStemSlot(c, UR) && !HasStemSlot(c, DL) && !HasStemSlot(c, DR);
    };
    const auto hairlines = [&](const TNoteCandidate& c) {
        const int32_t n = StaveOf(staves, staveCount, groupStave, c.staffNumber);
        return n >= 0 && staves[n].thickness >= 1 &&
               10 * staves[n].thickness <= GetStaffSpaceHeightRounded(staves, staveCount, n);
    };
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (!Live(c) || c.headCode > kHeadWhite || (c.headCode == kHeadWhite && !hairlines(c)) || c.isSmallHead ||
            !stemless(c))
            continue;
        const int32_t inLine = std::max(2, (c.right - c.left) / 6);
        for (int32_t j = 0; j < count; ++j) {
            const TNoteCandidate& o = candidates[j];
            if (j == i || !Live(o) || (o.headCode == kHeadWhite) != (c.headCode == kHeadWhite) ||
                o.headCode > kHeadWhite || o.isSmallHead || o.staffNumber != c.staffNumber || !ColumnsOverlap(o, c) ||
                stemless(o))
                continue;
            int32_t lent = -1;
            for (int32_t slot = 0; slot < 4 && lent < 0; ++slot) {
                const int32_t L = o.stemLength[slot];
                const bool down = slot >= DL, right = slot == UR || slot == DR;
                const int32_t steps = down ? o.position - c.position : c.position - o.position;
                const int32_t edge = right ? std::abs(o.right - c.right) : std::abs(o.left - c.left);
                if (L >= 1 && SecondEstimate(o, slot) >= 1 && steps >= 1 && steps <= 2 * L && edge <= inLine)
                    lent = slot;
            }
            if (lent < 0)
                continue;
            c.stemLength[lent] = 1;
            c.stemOffset[lent] = int16_t(OffsetByte(o, lent) + 256 * 2);
            break;
        }
    }
}

// Our own rule beside the decision: a chord's heads sit on one stem, which runs from its far head
// past the others. With heavy heads and stem the ink beside the chord's end head, from that head
// back over the heads of its column, reads as a stem the other way, and taken it crosses the
// chord's own stem, so that the crossing-stem rule doubts the whole chord. A head another head of
// its column reaches with a stem of one way only (in line with its own stem edge on that side,
// running on past it) stands on that stem.
bool OnAnotherHeadsStem(const TNoteCandidate* candidates, int32_t count, int32_t i, bool down)
{
    const TNoteCandidate& c = candidates[i];
    const int32_t inLine = std::max(2, (c.right - c.left) / 6);
    for (int32_t j = 0; j < count; ++j) {
        const TNoteCandidate& o = candidates[j];
        if (j == i || !Live(o) || o.isSmallHead || o.staffNumber != c.staffNumber || !ColumnsOverlap(o, c))
            continue;
        const int32_t steps = down ? o.position - c.position : c.position - o.position;
        if (steps < 1 || HasStemSlot(o, down ? UL : DL) || HasStemSlot(o, down ? UR : DR))
            continue;
        const int32_t slots[2] = {down ? DL : UL, down ? DR : UR};
        for (const int32_t slot : slots) {
            const bool right = slot == UR || slot == DR;
            const int32_t edge = right ? std::abs(o.right - c.right) : std::abs(o.left - c.left);
            if (HasStemSlot(c, slot) && HasStemSlot(o, slot) && 2 * o.stemLength[slot] > steps && edge <= inLine)
                return true;
        }
    }
    return false;
}

// The engine gives a head that two voices share once for each of its stems: each record is one
// voice and keeps the stem it came with, where splitting it would give each voice the note twice.
bool KeepsItsOwnStem(const TNoteCandidate* candidates, int32_t count, int32_t i)
{
    const TNoteCandidate& c = candidates[i];
    if (c.source != kSourceEngine ||
        !(c.stemDown ? HasStemSlot(c, DL) || HasStemSlot(c, DR) : HasStemSlot(c, UL) || HasStemSlot(c, UR)))
        return false;
    for (int32_t j = 0; j < count; ++j)
        if (j != i && candidates[j].source == kSourceEngine && SharesHeadWith(c, candidates[j]))
            return true;
    return false;
}

}  // namespace

void DecideNoteValues(TNoteCandidate* candidates, int32_t* count, const StemEndArrays& arrays,
                      const TStaveRecord* staves, int32_t staveCount, int32_t groupStave)
{
    LendChordStems(candidates, *count, staves, staveCount, groupStave);
    bool decided = false;   // the candidate is a copy that arrives decided
    for (int32_t i = 0; i < *count; ++i) {
        TNoteCandidate& c = candidates[i];
        const bool copy = decided;
        decided = false;
        if (c.headCode >= 7) {
            ClearDecision(c);
            continue;
        }
        if (c.confidence >= 100 && c.isSmallHead && c.headCode <= 4 && c.valueByBeams)
            continue;
        const int32_t n = StaveOf(staves, staveCount, groupStave, c.staffNumber);
        const int32_t Gr = n >= 0 ? GetStaffSpaceHeightRounded(staves, staveCount, n) : 0;
        if (c.confidence >= 100 && c.headCode <= 4) {
            if (Gr <= 11)
                continue;
            c.headCode = kHeadBlack;
        }
        if (!copy) {
            const auto two = [&](int32_t a, int32_t b) {
                return HasStemSlot(c, a) && HasStemSlot(c, b) && SecondEstimate(c, a) >= 1 && SecondEstimate(c, b) >= 1;
            };
            bool settled = KeepsItsOwnStem(candidates, *count, i);
            if (settled) {
                if (c.stemDown) {
                    c.downStemMark = 1;
                    c.stemOnRight = c.stemLength[DR] > c.stemLength[DL];
                } else {
                    c.stemOnRight = c.stemLength[UR] >= c.stemLength[UL];
                }
            } else if ((two(UL, DR) || two(UR, DL)) && *count <= kSplitLimit) {
                bool lower = false, higher = false;
                int32_t nearest = -1, nearestSteps = 1 << 30;
                for (int32_t j = 0; j < *count; ++j) {
                    const TNoteCandidate& o = candidates[j];
                    if (j == i || o.staffNumber != c.staffNumber || !IsHeadKind(o.headCode) ||
                        o.doubt > kLastCountingDoubt || !ColumnsOverlap(o, c))
                        continue;
                    lower = lower || o.position < c.position;
                    higher = higher || o.position > c.position;
                    if (std::abs(o.position - c.position) < nearestSteps)
                        nearestSteps = std::abs(o.position - c.position), nearest = j;
                }
                if (!lower && !higher) {
                    const bool engineStemDown = c.stemDown;
                    InsertCopy(candidates, count, arrays, i);
                    TNoteCandidate& d = candidates[i];
                    TNoteCandidate& u = candidates[i + 1];
                    d.stemDown = 1;
                    d.downStemMark = 1;
                    d.stemOnRight = d.stemLength[DR] > d.stemLength[DL];
                    u.stemDown = 0;
                    u.stemOnRight = u.stemLength[UR] >= u.stemLength[UL];
                    // An engine head arrives with the value of the engine's one stem, its flags or
                    // beams counted; the copy on the other stem counts its own from a plain black head.
                    if (c.source == kSourceEngine && c.headCode < kHeadBlack)
                        (engineStemDown ? u : d).headCode = kHeadBlack;
                    decided = settled = true;
                } else {
                    const TNoteCandidate& o = candidates[nearest];
                    const bool nearestUp = o.stemLength[UL] >= 1 || o.stemLength[UR] >= 1;
                    if (!higher || (lower && nearestUp))
                        c.stemLength[DL] = c.stemLength[DR] = 0;
                    else
                        c.stemLength[UL] = c.stemLength[UR] = 0;
                }
            }
            if (!settled) {
                // A stem whose walk failed at the head (no second estimate) is another head's stem
                // passing by; it does not outvote a sound stem the other way. A head the stage
                // took as certain before its weak stems were dropped keeps such a stem otherwise.
                const auto sound = [&](int32_t a, int32_t b) {
                    return (HasStemSlot(c, a) && SecondEstimate(c, a) >= 1) ||
                           (HasStemSlot(c, b) && SecondEstimate(c, b) >= 1);
                };
                const bool onlyDownSound = sound(DL, DR) && !sound(UL, UR);
                const bool onDownStem = OnAnotherHeadsStem(candidates, *count, i, true) &&
                                        !OnAnotherHeadsStem(candidates, *count, i, false);
                if ((HasStemSlot(c, UL) || HasStemSlot(c, UR)) && !onlyDownSound && !onDownStem) {
                    c.stemDown = 0;
                    c.stemOnRight = c.stemLength[UR] >= c.stemLength[UL];
                } else if (HasStemSlot(c, DL) || HasStemSlot(c, DR)) {
                    c.stemDown = 1;
                    c.downStemMark = 1;
                    c.stemOnRight = c.stemLength[DR] > c.stemLength[DL];
                } else {
                    c.doubt = kDroppedDoubt;
                    ClearDecision(c);
                    continue;
                }
            }
        }
        TNoteCandidate& h = candidates[i];
        if (h.headCode == kHeadWhite) {
            h.valueByBeams = h.valueBySecondCount = 0;
            continue;
        }
        TStemEndRecord rec = arrays.of(DecidedSlot(h) + 1)[i];
        const bool c0 = rec.flags & kSide0Confirmed, c1 = rec.flags & kSide1Confirmed;
        if (c0 != c1) {
            const int32_t confirmed = c0 ? 0 : 1;
            if (rec.side[1 - confirmed].lineCount > 0)
                rec.side[confirmed].lineCount = 0;
        }
        const int32_t l = rec.side[0].lineCount, r = rec.side[1].lineCount;
        const int32_t side = r > l ? 1 : 0;
        if (h.headCode == kHeadBlack) {
            h.valueByBeams = (rec.flags & HoldsLinesBit(side)) ? 1 : 0;
            h.valueBySecondCount = side == 1 && l == 0;
        } else if (h.valueBySecondCount) {
            h.valueBySecondCount = side == 1 && l == 0;
        }
        h.headCode = std::max(0, std::min(h.headCode, kHeadBlack - (side ? r : l)));
        if (h.headCode <= 4 && h.valueByBeams && !(rec.flags & ConfirmedBit(side)))
            h.doubt = kUnconfirmedBeamDoubt;
    }
}

void UnifyChordHeadKinds(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves, int32_t staveCount,
                         int32_t groupStave)
{
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (!Live(c))
            continue;
        int32_t votes[2][16] = {}, weight[2] = {};
        const auto votesWith = [&](const TNoteCandidate& o, int32_t kind) {
            return o.stemDown == c.stemDown &&
                   ((kind < 6 && o.headCode < 6) || (kind == kHeadFretNumber && o.headCode == kHeadFretNumber));
        };
        const auto vote = [&](const TNoteCandidate& o) {
            ++votes[o.valueByBeams ? 1 : 0][std::clamp(o.headCode, 0, 15)];
            weight[o.isSmallHead ? 1 : 0] += o.confidence > 99 ? 4 : 1;
        };
        vote(c);
        for (int32_t j = 0; j < count; ++j)
            if (j != i && Live(candidates[j]) && candidates[j].staffNumber == c.staffNumber &&
                HeadsOnOneStem(candidates, staves, staveCount, groupStave, i, j) && votesWith(candidates[j], c.headCode))
                vote(candidates[j]);
        int32_t kind = 0, beamed = 1, most = -1;
        for (int32_t k = 0; k < 16; ++k)
            for (int32_t b : {1, 0})
                if (votes[b][k] > most)
                    most = votes[b][k], kind = k, beamed = b;
        const bool small = weight[1] > weight[0];
        c.valueByBeams = uint8_t(beamed);
        if (c.confidence <= 99) {
            c.headCode = kind;
            c.isSmallHead = small;
        }
        int16_t d = c.doubt;
        for (int32_t j = 0; j < count; ++j) {
            TNoteCandidate& o = candidates[j];
            if (j == i || o.staffNumber != c.staffNumber || o.doubt >= 6 || !IsHeadKind(o.headCode) ||
                !HeadsOnOneStem(candidates, staves, staveCount, groupStave, i, j))
                continue;
            if (votesWith(o, c.headCode)) {
                o.valueByBeams = uint8_t(beamed);
                if (o.confidence < 100) {
                    o.headCode = kind;
                    o.isSmallHead = small;
                }
            }
            if (o.doubt < d) {
                d = o.doubt;
                if (c.confidence < 100)
                    c.doubt = d;
            } else if (o.confidence < 100) {
                o.doubt = d;
            }
        }
    }
}

void DropOpenHeadStemsThroughHeads(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves,
                                   int32_t staveCount, int32_t groupStave)
{
    // Our own rule beside the decision. Where the stave lines are a quarter of a space thick or
    // more, the own scan reads an open head of a soft photo's chord beside its place, into the heads
    // of its column, and the walk beside its edge then runs up or down the middle of those heads
    // as a stem, which crosses the chord's own stem and has the whole chord doubted. A chord's stem
    // runs along its heads' edges; a stem that runs through the middle third of a head of its staff
    // within its reach is that head's ink, and the open head does not stand on it. The stage's
    // scale is left as it was.
    const InterpretationScale scale = Interpretation();
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        const int32_t n = StaveOf(staves, staveCount, groupStave, c.staffNumber);
        if (c.headCode != kHeadWhite || c.source >= kSourceEngine || !Live(c) || c.isSmallHead || n < 0 ||
            4 * staves[n].thickness < GetStaffSpaceHeightRounded(staves, staveCount, n))
            continue;
        SetStaffScaleMetrics(staves, n);
        const int32_t U = Interpretation().StaffUnit;
        for (int32_t slot = 0; slot < 4; ++slot) {
            const int32_t L = c.stemLength[slot];
            if (L < 1)
                continue;
            const int32_t x = StemXOfDirection(c, slot + 1, U);
            for (int32_t j = 0; j < count; ++j) {
                const TNoteCandidate& o = candidates[j];
                const int32_t steps = slot < 2 ? o.position - c.position : c.position - o.position;
                const int32_t w = o.right - o.left;
                if (j != i && Live(o) && !o.isSmallHead && o.staffNumber == c.staffNumber && steps >= 1 &&
                    steps <= 2 * L + 1 && 3 * (x - o.left) >= w && 3 * (o.right - x) >= w) {
                    c.stemLength[slot] = 0;
                    break;
                }
            }
        }
    }
    Interpretation() = scale;
}

void OpenTheHeavyChordsOpenHeads(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves,
                                 int32_t staveCount, int32_t groupStave)
{
    // Our own rule beside the chord's head kinds. Where the stave lines are a quarter of a space
    // thick or more, a photo's soft focus fills some of a half-note chord's open heads with the
    // thick rims and lines through them, and the own scan reads those black, some a second time
    // beside the open reading; the open heads then go as loops of the black heads' stem. The heads
    // of one stem are all of one kind: where the open ones stand at more places than the black
    // ones of the own scan, those black heads are open too, and one on the place of an open head
    // is that head read twice.
    const auto counted = [&](const TNoteCandidate& o, const TNoteCandidate& c) {
        return Live(o) && o.staffNumber == c.staffNumber && o.stemDown == c.stemDown && !o.isSmallHead;
    };
    for (int32_t i = 0; i < count; ++i) {
        const TNoteCandidate& c = candidates[i];
        const int32_t n = StaveOf(staves, staveCount, groupStave, c.staffNumber);
        if (c.headCode != kHeadWhite || !Live(c) || c.isSmallHead || c.stemLength[DecidedSlot(c)] < 1 || n < 0 ||
            4 * staves[n].thickness < GetStaffSpaceHeightRounded(staves, staveCount, n))
            continue;
        uint64_t open = 0, black = 0;   // the places, a bit a step
        bool engineBlack = false;
        for (int32_t j = 0; j < count; ++j) {
            const TNoteCandidate& o = candidates[j];
            if ((j != i && !HeadsOnOneStem(candidates, staves, staveCount, groupStave, i, j)) || !counted(o, c) ||
                o.position < 0 || o.position >= 64)
                continue;
            if (o.headCode == kHeadWhite)
                open |= uint64_t(1) << o.position;
            else if (o.headCode <= kHeadBlack)
                black |= uint64_t(1) << o.position, engineBlack = engineBlack || o.source >= kSourceEngine;
        }
        if (engineBlack || !black || std::popcount(open) <= std::popcount(black))
            continue;
        for (int32_t j = 0; j < count; ++j) {
            TNoteCandidate& o = candidates[j];
            if (j == i || o.headCode > kHeadBlack || !counted(o, c) ||
                !HeadsOnOneStem(candidates, staves, staveCount, groupStave, i, j))
                continue;
            if (o.position >= 0 && o.position < 64 && (open >> o.position & 1))
                o.doubt = kDroppedDoubt;
            else
                o.headCode = kHeadWhite, o.valueByBeams = 0;
        }
    }
}

void RemoveOpenHeadsOnStems(TNoteCandidate* candidates, int32_t* count, const TStaveRecord* staves,
                            int32_t staveCount, int32_t groupStave, bool strict)
{
    const auto span = [&](const TNoteCandidate& c, int32_t Gr, float h, int32_t U, int32_t* x, int32_t* top,
                          int32_t* bottom) {
        const int32_t slot = DecidedSlot(c), L = c.stemLength[slot];
        const int32_t s = int32_t(float(L) * 2 * h + h);
        if (L >= 1) {
            *x = StemXOfDirection(c, slot + 1, U);
            *top = c.stemDown ? c.top : c.top - s;
            *bottom = c.stemDown ? c.top + Gr + s : c.top + Gr;
        } else {
            *x = -100, *top = c.top, *bottom = c.top + Gr;
        }
    };
    for (int32_t i = 0; i < *count;) {
        const TNoteCandidate& c = candidates[i];
        const int32_t n = StaveOf(staves, staveCount, groupStave, c.staffNumber);
        // The own scan grades an open head it sees in the loop of a stem, its flags and a slur
        // passing by as high as a printed one; on the stem of a head the engine read it is still
        // that loop, so such a head is tested whatever its score.
        const bool ownScan = c.source < kSourceEngine;
        if (c.headCode <= 5 || c.doubt > kLastCountingDoubt || (c.confidence > 99 && !ownScan) || n < 0) {
            ++i;
            continue;
        }
        SetStaffScaleMetrics(staves, n);
        const int32_t U = Interpretation().StaffUnit, Gr = GetStaffSpaceHeightRounded(staves, staveCount, n);
        const float h = float(GetStaffSpaceHeight(staves, staveCount, n) / 2);
        int32_t ix, itop, ibottom;
        span(c, Gr, h, U, &ix, &itop, &ibottom);
        bool removed = false;
        for (int32_t j = 0; j < *count && !removed; ++j) {
            const TNoteCandidate& o = candidates[j];
            if (j == i || o.headCode > 5 || o.doubt > kLastCountingDoubt || o.staffNumber != c.staffNumber ||
                o.stemLength[DecidedSlot(o)] < 1 || (c.confidence > 99 && o.source < kSourceEngine))
                continue;
            if (!c.isSmallHead && o.isSmallHead && c.headCode == kHeadWhite && !(strict && o.valueByBeams))
                continue;
            int32_t w, jtop, jbottom;
            span(o, Gr, h, U, &w, &jtop, &jbottom);
            if (!(itop <= jbottom && jtop <= ibottom))
                continue;
            const bool apart = c.left >= w + Gr || (c.right < w && c.right < o.left);
            if (apart && !(std::abs(ix - w) < h))
                continue;
            const bool agree = c.stemDown == o.stemDown || (c.stemDown && !o.stemDown && c.position >= o.position) ||
                               (!c.stemDown && o.stemDown && o.position >= c.position);
            removed = agree;
        }
        if (removed)
            RemoveNoteCandidate(candidates, count, i);
        else
            ++i;
    }
}

void FlipStemsInClusters(TNoteCandidate* candidates, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (!Live(c))
            continue;
        const int32_t L = c.stemLength[DecidedSlot(c)];
        const int32_t lo = (c.stemDown ? c.position - L - 1 : c.position + 2) - 1;
        const int32_t hi = (c.stemDown ? c.position - 2 : c.position + L + 1) + 1;
        int32_t found = 0, last = -1;
        for (int32_t j = 0; j < count; ++j) {
            const TNoteCandidate& o = candidates[j];
            if (j != i && Live(o) && o.staffNumber == c.staffNumber && o.stemDown != c.stemDown &&
                o.stemOnRight != c.stemOnRight && ColumnsOverlap(o, c) && o.position >= lo && o.position <= hi)
                ++found, last = j;
        }
        if (found > 1) {
            c.stemDown = !c.stemDown;
            c.stemOnRight = !c.stemOnRight;
            c.valueBySecondCount = candidates[last].valueBySecondCount;
        }
    }
}

void DropOwnHeadsAtEngineStemEnds(TNoteCandidate* candidates, int32_t count)
{
    // Our own rule beside the crossing stems: where a steep beam ends, the own scan reads the
    // knot of beam and stem ends as a black head, and the stems it takes from there down to the
    // heads the beam joins (or up) cross those heads' stems, so that every head there was doubted.
    // A stem carries heads at its one end only: a head the engine read with its stem keeps it.
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& o = candidates[i];
        if (!Live(o) || o.headCode > kHeadBlack || o.source >= kSourceEngine || o.isSmallHead ||
            o.stemLength[DecidedSlot(o)] < 1)
            continue;
        for (int32_t j = 0; j < count; ++j) {
            const TNoteCandidate& e = candidates[j];
            const int32_t L = e.stemLength[DecidedSlot(e)];
            if (j == i || !Live(e) || e.headCode > kHeadBlack || e.source < kSourceEngine ||
                e.staffNumber != o.staffNumber || L < 1 || e.stemDown == o.stemDown || !ColumnsOverlap(o, e))
                continue;
            const int32_t steps = e.stemDown ? e.position - o.position : o.position - e.position;
            if (steps >= 3 && steps <= 2 * L + 1) {
                o.doubt = kDroppedDoubt;
                break;
            }
        }
    }
}

void MarkCrossingStems(TNoteCandidate* candidates, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (!IsHeadKind(c.headCode) || !(c.doubt < 6 || c.doubt == kCrossingStemDoubt))
            continue;
        int32_t lo, hi;
        StemSteps(c, &lo, &hi);
        const int32_t S = StepSize(c);
        for (int32_t j = 0; j < count; ++j) {
            const TNoteCandidate& o = candidates[j];
            if (j == i || !(o.headCode <= 6 || o.headCode == kHeadFretNumber) ||
                !(o.headCode == kHeadWhite || o.confidence <= 99) ||
                !(o.doubt <= kLastCountingDoubt || o.doubt == kCrossingStemDoubt) || o.staffNumber != c.staffNumber ||
                !ColumnsOverlap(o, c))
                continue;
            const int32_t dx = std::abs(o.left - c.left);
            if (dx <= S / 2 && !(o.stemDown != c.stemDown && o.stemOnRight != c.stemOnRight))
                continue;
            // Our own rule beside the step: two heads whose stems go the same way on the same side
            // within three quarters of a step stand on one stem (a heavy stem is about that wide),
            // however their boxes differ: a blurred open head is read wider than the black heads
            // above it, its edge further out.
            const int32_t unit = Interpretation().StaffUnit;
            if (o.stemDown == c.stemDown && o.stemOnRight == c.stemOnRight &&
                4 * std::abs(StemXOfDirection(o, DecidedSlot(o) + 1, unit) - StemXOfDirection(c, DecidedSlot(c) + 1, unit)) <=
                    3 * S)
                continue;
            // The two stems of one head that two voices share (up on the right, down on the left)
            // meet only at that head: they do not cross, and both voices keep the note.
            if (dx <= S / 2 && o.position == c.position)
                continue;
            if (dx >= S && ((o.left < c.left && o.stemOnRight && !c.stemOnRight) ||
                            (o.left > c.left && !o.stemOnRight && c.stemOnRight)))
                continue;
            int32_t olo, ohi;
            StemSteps(o, &olo, &ohi);
            if (!(olo <= hi && lo <= ohi))
                continue;
            if (o.headCode == kHeadWhite || o.confidence < 100)
                c.doubt = kCrossingStemDoubt;
            for (int32_t k = 0; k < count; ++k) {
                TNoteCandidate& q = candidates[k];
                if (k == i || !Live(q) || q.staffNumber != c.staffNumber)
                    continue;
                const int32_t near = StepSize(q) / 4;
                if (q.right + near < c.left || q.left - near > c.right)
                    continue;
                int32_t qlo = q.position - 1, qhi = q.position + 1;
                if (q.headCode < 6) {
                    int32_t slo, shi;
                    StemSteps(q, &slo, &shi);
                    qlo = std::min(qlo, slo), qhi = std::max(qhi, shi);
                }
                if (qlo <= hi && lo <= qhi)
                    q.doubt = kCrossingStemDoubt;
            }
            break;
        }
    }
}

namespace {

// Whether the stem a whole note seems to have is the edge of the chord it stands in: whole notes
// filling neighbouring spaces in one column touch the lines between them, so their rims make one
// unbroken column of ink past the head, which the stem walk takes for a stem. Such a "stem" runs
// on over another whole note of the staff in the head's columns, a step or two on.
bool StemRunsDownWholeChord(const TNoteCandidate* candidates, int32_t count, int32_t i, bool up, bool down)
{
    const TNoteCandidate& c = candidates[i];
    for (int32_t j = 0; j < count; ++j) {
        const TNoteCandidate& o = candidates[j];
        if (j == i || o.headCode != kHeadWhole || !Counts(o) || o.staffNumber != c.staffNumber || !ColumnsOverlap(o, c))
            continue;
        const int32_t steps = o.position - c.position;
        if ((up && steps >= 1 && steps <= 4) || (down && steps <= -1 && steps >= -4))
            return true;
    }
    return false;
}

}  // namespace

void ReviewOpenHeads(TNoteCandidate* candidates, int32_t count)
{
    const int32_t Q = 5 * Interpretation().StaffUnit;
    const auto strength = [](const TNoteCandidate& c, int32_t slot) {
        return std::min<int32_t>(c.stemLength[slot], SecondEstimate(c, slot));
    };
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (c.headCode != kHeadWhole || c.doubt >= 6 || !(strength(c, UR) >= 2 || strength(c, DL) >= 2))
            continue;
        bool plain = true;
        for (int32_t slot = 0; slot < 4; ++slot)
            plain = plain && (strength(c, slot) < 2 || OffsetByte(c, slot) < Q);
        if (plain && !StemRunsDownWholeChord(candidates, count, i, strength(c, UR) >= 2, strength(c, DL) >= 2)) {
            c.headCode = kHeadWhite;
            if (c.confidence > 99)
                c.confidence = 99;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (c.headCode != kHeadWhole || c.doubt != 5 || c.confidence >= 100)
            continue;
        for (int32_t j = 0; j < count; ++j) {
            const TNoteCandidate& o = candidates[j];
            if (j != i && o.headCode == kHeadWhole && o.doubt <= kLastCountingDoubt && o.staffNumber == c.staffNumber &&
                ColumnsOverlap(o, c)) {
                c.doubt = 0;
                break;
            }
        }
    }
}
