/*
 * Settles which of a note head's four possible stems stand, working from lengths and packed
 * offsets already measured for each candidate. The passes compare a head with the other heads of
 * its stave, with recognised symbols, with the stave lines and with neighbouring staves, then
 * shorten, zero or lend stem slots. They write into the candidate array in place, so a later pass,
 * and often a later turn of the same loop, works on what earlier edits left. Staff numbers are
 * turned into stave indexes first, and the unit used for horizontal tolerances comes from
 * interpretation state that is reset for the stave in hand.
 */
#include "reading/stages/StemArbitration.h"

#include "reading/interpretation/CandidateChecks.h"
#include "reading/interpretation/CandidatePairTests.h"
#include "reading/interpretation/StaffGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The order carries meaning: a slot up to UR is an up stem, a later one a down stem, and slot + 1
// is the direction number handed to StemXOfDirection. Reordering these would break both uses.
constexpr int32_t UL = 0, UR = 1, DL = 2, DR = 3;

// Turns a staff number within the group into an index into staves. A result outside the array
// becomes -1, so callers have one failure value to test before indexing.
int32_t StaveOf(const TStaveRecord* staves, int32_t staveCount, int32_t groupStave, int32_t staffNumber)
{
    const int32_t n = FindStaffInSystem(staves, staveCount, groupStave, staffNumber);
    return n >= 0 && n < staveCount ? n : -1;
}

// Sets the shared scale metrics for stave n before reading the unit from them. The metrics stay
// set after the return, so a unit read directly from Interpretation() belongs to the last stave
// measured.
int32_t Unit(const TStaveRecord* staves, int32_t n)
{
    SetStaffScaleMetrics(staves, n);
    return Interpretation().StaffUnit;
}

constexpr int32_t kTopLineStep = 4;

// Steps go up by two per line from the top line's 4, so five lines end at 4 + 2 * 4 = 12. A line
// count below one is treated as one line, which gives step 4.
int32_t BottomLineY(const TStaveRecord* staves, int32_t staveCount, int32_t n, int32_t x)
{
    return GetStaffStepY(staves, staveCount, n, x, kTopLineStep + 2 * (std::max<int32_t>(1, staves[n].lineCount) - 1));
}

bool HasUp(const TNoteCandidate& c) { return HasStemSlot(c, UL) || HasStemSlot(c, UR); }
bool HasDown(const TNoteCandidate& c) { return HasStemSlot(c, DL) || HasStemSlot(c, DR); }
bool HasAny(const TNoteCandidate& c) { return HasUp(c) || HasDown(c); }

}  // namespace

// The gate for most passes: the doubt must still count, and the confidence must be under 100
// unless the head is a whole one. Head codes from 8 up are left out, apart from the fret number.
bool IsArbitrable(const TNoteCandidate& c)
{
    return c.doubt <= kLastCountingDoubt && (c.headCode == kHeadWhole || c.confidence < 100) &&
           (c.headCode < 8 || c.headCode == kHeadFretNumber);
}

// Drops the length and the high byte of the packed offset but keeps the low byte, the horizontal
// offset. Passes that zero only stemLength leave the high byte's estimate behind.
void ClearStem(TNoteCandidate& c, int32_t slot)
{
    c.stemLength[slot] = 0;
    c.stemOffset[slot] = int16_t(c.stemOffset[slot] & 0xff);
}

// Can only shorten: a length of 7 with a second estimate of 4 becomes 4, while a length of 3 stays
// 3.
void ClampStem(TNoteCandidate& c, int32_t slot)
{
    c.stemLength[slot] = int16_t(std::min<int32_t>(c.stemLength[slot], SecondEstimate(c, slot)));
}

// First finds heads sharing one stem from opposite sides, the UR stem of one being the DL stem of
// others, and strips their remaining slots. Then UL and DR survive only where the pair
// classification supports them.
void ResolveChordStems(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves, int32_t staveCount,
                       int32_t groupStave)
{
    for (int32_t a = 0; a < count; ++a) {
        TNoteCandidate& A = candidates[a];
        if (!IsArbitrable(A) || !HasStemSlot(A, UR))
            continue;
        const int32_t n = StaveOf(staves, staveCount, groupStave, A.staffNumber);
        // The sideways tolerance is two staff units, so with a unit of 4 a left edge 7 pixels from
        // A's right edge still counts as beside. Without a stave the unit last set is used.
        const int32_t e = 2 * (n >= 0 ? Unit(staves, n) : Interpretation().StaffUnit);
        int32_t listed[40], count40 = 0;
        bool stop = false;
        // The scan also ends once the list holds 40 heads, which keeps the writes inside listed.
        for (int32_t b = 0; b < count && !stop && count40 < 40; ++b) {
            const TNoteCandidate& B = candidates[b];
            if (b == a || B.staffNumber != A.staffNumber || B.isSmallHead != A.isSmallHead ||
                B.doubt > kLastCountingDoubt || B.confidence >= 100 || !IsHeadKind(B.headCode))
                continue;
            const bool beside = std::abs(B.left - A.right) <= e;
            // One contradicting head abandons the whole case for A: a head beside it at a larger
            // position, or one in its own column more than one position smaller. A same-column
            // head exactly one position smaller is tolerated.
            if ((beside && B.position > A.position) || (std::abs(B.left - A.left) <= e && B.position < A.position - 1))
                stop = true;
            else if (beside && HasStemSlot(B, DL))
                listed[count40++] = b;
        }
        if (stop || count40 == 0)
            continue;
        // Reached only with at least one partner and no contradiction. A is left with UR alone and
        // each partner with DL alone, so a partner no longer qualifies as A when the outer loop
        // comes to it.
        ClearStem(A, UL), ClearStem(A, DL), ClearStem(A, DR);
        for (int32_t k = 0; k < count40; ++k) {
            TNoteCandidate& B = candidates[listed[k]];
            ClearStem(B, UL), ClearStem(B, UR), ClearStem(B, DR);
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (!IsArbitrable(c) || !(HasStemSlot(c, UL) || HasStemSlot(c, DR)))
            continue;
        // The two flags gather over all other heads of the same stave and size before anything is
        // cleared, so one supporting pair is enough however many others say nothing.
        bool keepUL = false, keepDR = false;
        for (int32_t j = 0; j < count; ++j) {
            const TNoteCandidate& o = candidates[j];
            if (j == i || !IsHeadKind(o.headCode) || o.staffNumber != c.staffNumber || o.isSmallHead != c.isSmallHead)
                continue;
            const int32_t kind = ClassifyHeadPair(candidates, staves, staveCount, groupStave, i, j);
            keepUL = keepUL || kind == 2;
            keepDR = keepDR || kind == 3;
        }
        if (!keepUL)
            c.stemLength[UL] = 0;
        if (!keepDR)
            c.stemLength[DR] = 0;
    }
}

// Works slot by slot for UR and DL: measures where the own head's stem ends, looks for an engine
// head whose stem covers it, then copies that head's columns and rebuilds the length and packed
// offset to match.
void RunStemsOnThroughChords(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves, int32_t staveCount,
                             int32_t groupStave)
{
    // Our own rule beside the stem arbitration. A head of a chord that the engine did not read (the
    // own scan's, say on a ledger line or between two heads the engine read) is placed by its match
    // alone, and on thin strokes it can stand a few pixels narrower or to the side of the chord's
    // other heads. Its stem walk then runs down the ink of the heads beside it rather than the stem
    // and stops at the first gap between them, and the stem's end read there takes the chord's heads
    // for a flag (its lines erased them, and the eighth spread over the chord); or its stem, a few
    // pixels off the chord's, was taken for another voice's stem crossing the chord, and every
    // head of it was doubted. Either way the beat was read as a rest. The engine's heads come with
    // the stem it found them on: an own head whose box lies within the columns of such a head, whose
    // stem the same way stands inside those columns, and whose stem that head's stem passes and runs
    // on at least as far, is a head of that chord: it takes the head's columns and the stem's
    // column and end.
    const int32_t slots[2] = {UR, DL};
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& m = candidates[i];
        if (!IsArbitrable(m) || m.source >= kSourceEngine || m.headCode > kHeadBlack || m.isSmallHead)
            continue;
        const int32_t n = StaveOf(staves, staveCount, groupStave, m.staffNumber);
        if (n < 0)
            continue;
        // The space is held to at least 1 because the new length is found by dividing by it.
        const int32_t u = Unit(staves, n), space = std::max(1, GetStaffSpaceHeightRounded(staves, staveCount, n));
        for (const int32_t slot : slots) {
            if (!HasStemSlot(m, slot))
                continue;
            const bool down = slot == DL;
            const int32_t mx = StemXOfDirection(m, slot + 1, u);
            const int32_t mEnd = down ? m.top + m.stemLength[slot] * space : m.top - m.stemLength[slot] * space;
            for (int32_t j = 0; j < count; ++j) {
                const TNoteCandidate& o = candidates[j];
                if (j == i || o.source < kSourceEngine || o.doubt > kLastCountingDoubt || !IsHeadKind(o.headCode) ||
                    o.headCode > kHeadBlack || o.isSmallHead || o.staffNumber != m.staffNumber ||
                    !HasStemSlot(o, slot) || m.left < o.left - u || m.right > o.right + u || mx < o.left ||
                    mx > o.right)
                    continue;
                // Both sides of the test below are doubled so that half a space of slack needs no
                // rounding: with a space of 21, the engine stem may fall 10 pixels short and still
                // pass.
                const int32_t oEnd = down ? o.top + o.stemLength[slot] * space : o.top - o.stemLength[slot] * space;
                // The engine's head stands on the stem's far side of this one, and its stem reaches
                // this one's end or beyond.
                if (down ? !(o.top < m.top && 2 * oEnd >= 2 * mEnd - space)
                         : !(o.top > m.top && 2 * oEnd <= 2 * mEnd + space))
                    continue;
                const int32_t ox = StemXOfDirection(o, slot + 1, u);
                m.left = o.left, m.right = o.right;
                // The length is counted from this head's top to the engine stem's end in rounded
                // spaces, and never falls below the old one. With a space of 20, a top at 200 and
                // an end at 105, 95 / 20 rounds to 5.
                const int32_t length = std::max<int32_t>(
                    m.stemLength[slot], int32_t(std::lround(double(std::abs(oEnd - m.top)) / space)));
                // The offset is measured from the head's edge on the stem's side, so it has to
                // follow the assignment of the new left and right; taken from the old box it would
                // point at another column.
                const int32_t offset = slot == DL ? ox - m.left + kStemUnits * u : m.right + kStemUnits * u - ox;
                m.stemLength[slot] = int16_t(length);
                // The low byte holds the offset and the high byte the length plus one: offset 12
                // and length 5 give 12 + 256 * 6 = 1548. The caps make the largest value 255 + 256
                // * 127 = 32767, which still fits int16_t.
                m.stemOffset[slot] = int16_t(std::clamp(offset, 0, 255) + 256 * std::min(length + 1, 127));
                // The first matching engine head in list order decides this slot. The DL turn then
                // starts from the columns the UR turn may have replaced.
                break;
            }
        }
    }
}

// Concerns only heads outside their own stave's lines. A stem that reaches the next stave in the
// array is removed altogether rather than shortened.
void TrimStemsAtNeighbourStaves(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves,
                                int32_t staveCount, int32_t groupStave)
{
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        const int32_t n = StaveOf(staves, staveCount, groupStave, c.staffNumber);
        if (!IsArbitrable(c) || n < 0 || staves[n].kind == 1 || IsStepWithinStaff(c.position, staves[n].lineCount))
            continue;
        const int32_t Gr = GetStaffSpaceHeightRounded(staves, staveCount, n);
        bool cleared = false;
        // A hint of zero allows either branch; a negative one rules out this branch and a positive
        // one the branch for heads below. With a space of 20, a top at 300 and length 5, the stem
        // ends at 200 and goes if the upper stave's bottom line is at 210.
        if (IsStepAboveStaff(c.position, staves[n].lineCount) && n > 0 && c.staffSideHint >= 0) {
            const int32_t y = BottomLineY(staves, staveCount, n - 1, c.left);
            for (int32_t slot : {UL, UR})
                if (HasStemSlot(c, slot) && c.top - c.stemLength[slot] * Gr <= y) {
                    ClearStem(c, slot);
                    cleared = true;
                }
        } else if (IsStepBelowStaff(c.position, staves[n].lineCount) && n + 1 < staveCount && c.staffSideHint <= 0) {
            // Down stems are reckoned one space longer than their length, because they are
            // measured from the head's top and the head itself takes up that space.
            const int32_t y = GetStaffStepY(staves, staveCount, n + 1, c.left, kTopLineStep);
            for (int32_t slot : {DL, DR})
                if (HasStemSlot(c, slot) && c.top + (c.stemLength[slot] + 1) * Gr >= y) {
                    ClearStem(c, slot);
                    cleared = true;
                }
        }
        // Only a head that lost its last stem here is doubted; one that came in without stems
        // keeps its doubt.
        if (cleared && !HasAny(c))
            c.doubt = 100;
    }
}

// Looks for at least one well-supported stem on the head and, if there is one, holds the others to
// their second estimate. With none to rely on, all slots stay as they are.
void DropWeakStems(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves, int32_t staveCount,
                   int32_t groupStave)
{
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (!IsArbitrable(c))
            continue;
        const int32_t n = StaveOf(staves, staveCount, groupStave, c.staffNumber);
        const int32_t U = n >= 0 ? Unit(staves, n) : Interpretation().StaffUnit;
        bool good[4], any = false;
        for (int32_t slot = 0; slot < 4; ++slot) {
            // 512 is two in the high byte, so a packed value of 528 passes and 496 does not. The
            // cast stops a set top bit from reading as negative. Left-hand slots must also have an
            // offset of at least two units.
            good[slot] = HasStemSlot(c, slot) && uint16_t(c.stemOffset[slot]) >= 512 &&
                         (slot == UR || slot == DR || OffsetByte(c, slot) >= 2 * U);
            any = any || good[slot];
        }
        if (any)
            for (int32_t slot = 0; slot < 4; ++slot)
                if (!good[slot])
                    ClampStem(c, slot);
    }
}

// Applies only to heads that still have both an up and a down stem. A stem on the symbol's side
// goes when its column lies at or beyond the symbol's near edge, its offset is under two units and
// it passes through the stave's height.
void DropStemsAtBarSymbols(TNoteCandidate* candidates, int32_t count, const TRecognisedSymbol* symbols,
                           int32_t symbolCount, const TStaveRecord* staves, int32_t staveCount, int32_t groupStave)
{
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        const int32_t n = StaveOf(staves, staveCount, groupStave, c.staffNumber);
        if (!IsArbitrable(c) || !HasUp(c) || !HasDown(c) || n < 0)
            continue;
        const int32_t U = Unit(staves, n);
        const int32_t y0 = GetStaffStepY(staves, staveCount, n, c.left, kTopLineStep);
        const int32_t y1 = BottomLineY(staves, staveCount, n, c.left);
        // A quarter of the height between the outer lines equals one space on a five-line stave,
        // and serves here as the length unit for stems.
        const int32_t q = (y1 - y0) / 4, centre = (c.left + c.right) / 2;
        auto inside = [&](int32_t slot) {
            const int32_t L = c.stemLength[slot];
            // Tests whether the stem's vertical span overlaps the stave's: an up stem runs from
            // the head's top upwards, a down stem starts one q lower.
            return slot <= UR ? y0 < c.top && c.top - L * q < y1 : c.top + q < y1 && y0 < c.top + q + L * q;
        };
        for (int32_t k = 0; k < symbolCount; ++k) {
            const TRecognisedSymbol& s = symbols[k];
            if (s.staffNumber != c.staffNumber || !(s.code == 48 || s.code == 55 || s.code == 56))
                continue;
            // Codes 48 and 56 act on either side of the head, whereas 55 counts only when it lies
            // to the right.
            if ((s.code == 48 || s.code == 56) && s.xRight < centre) {
                for (int32_t slot : {UL, DL})
                    if (HasStemSlot(c, slot) && OffsetByte(c, slot) < 2 * U &&
                        StemXOfDirection(c, slot + 1, U) <= s.xRight && inside(slot))
                        c.stemLength[slot] = 0;
                if (!HasStemSlot(c, UL) && !HasStemSlot(c, DL))
                    break;
            }
            if (s.xLeft > centre) {
                for (int32_t slot : {UR, DR})
                    if (HasStemSlot(c, slot) && OffsetByte(c, slot) < 2 * U &&
                        StemXOfDirection(c, slot + 1, U) >= s.xLeft && inside(slot))
                        c.stemLength[slot] = 0;
                if (!HasStemSlot(c, UR) && !HasStemSlot(c, DR))
                    break;
            }
        }
    }
}

// Takes off the part of a stem that merely runs between the heads of a chord, so that the length
// left is counted from the chord's outer head.
void ShortenStemsThroughChords(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves,
                               int32_t staveCount, int32_t groupStave)
{
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        const int32_t n = StaveOf(staves, staveCount, groupStave, c.staffNumber);
        if (!IsArbitrable(c) || n < 0)
            continue;
        // The returned unit is not needed; the call is made to leave the shared metrics set for
        // this stave.
        Unit(staves, n);
        const int32_t Gr = std::max(1, GetStaffSpaceHeightRounded(staves, staveCount, n));
        // Keeps the largest distance per slot rather than a sum, since a stem passing two heads
        // covers the nearer stretch only once.
        int32_t cut[4] = {};
        for (int32_t j = 0; j < count; ++j) {
            const TNoteCandidate& o = candidates[j];
            if (j == i || !IsHeadKind(o.headCode) || o.staffNumber != c.staffNumber || o.doubt >= 6 ||
                ClassifyHeadPair(candidates, staves, staveCount, groupStave, i, j) == 0)
                continue;
            auto reach = [&](int32_t a, int32_t b) {
                // Trusts the smaller of the two estimates for each slot, then takes the longer of
                // the two sides.
                return std::max(std::min<int32_t>(o.stemLength[a], SecondEstimate(o, a)),
                                std::min<int32_t>(o.stemLength[b], SecondEstimate(o, b)));
            };
            // S1 and S2 are the upper and lower ends of the other head with its stems, the extra
            // space below allowing for the head. Lengths already cut for earlier candidates are
            // the ones used here.
            const int32_t S1 = o.top - reach(UL, UR) * Gr, S2 = o.top + (reach(DL, DR) + 1) * Gr;
            for (int32_t slot : {UL, UR})
                if (HasStemSlot(c, slot) && S1 <= c.top && c.top - c.stemLength[slot] * Gr <= S2)
                    cut[slot] = std::max(cut[slot], c.top - o.top);
            for (int32_t slot : {DL, DR})
                if (HasStemSlot(c, slot) && c.top <= S2 && S1 <= c.top + (c.stemLength[slot] + 1) * Gr)
                    cut[slot] = std::max(cut[slot], o.top - c.top);
        }
        // The cut is never negative, so adding a half and truncating rounds to the nearest space.
        // With a space of 20 and heads 40 pixels apart, a length of 7 becomes 5.
        for (int32_t slot = 0; slot < 4; ++slot)
            c.stemLength[slot] = int16_t(c.stemLength[slot] - int32_t(std::trunc(double(cut[slot]) / Gr + 0.5)));
    }
}

// An up stem on one side together with a down stem on the other is the suspicious pairing, and
// both are held to their second estimate. The two pairs share no slot, so the order of the tests
// does not matter.
void ClampOpposedStems(TNoteCandidate* candidates, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (!IsArbitrable(c))
            continue;
        if (HasStemSlot(c, UL) && HasStemSlot(c, DR))
            ClampStem(c, UL), ClampStem(c, DR);
        if (HasStemSlot(c, UR) && HasStemSlot(c, DL))
            ClampStem(c, UR), ClampStem(c, DL);
    }
}

// Ranks the stems by second estimate and zeroes the rest, except those whose own offset word is
// strong enough to stand beside the winner.
void KeepStrongestStem(TNoteCandidate* candidates, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        // Unlike IsArbitrable, this does not look at doubt, so doubted heads are thinned out too.
        if (!(c.headCode == kHeadWhole || c.confidence < 100) || !(c.headCode <= 7 || c.headCode == kHeadFretNumber))
            continue;
        int32_t strongest = -1;
        for (int32_t slot = 0; slot < 4; ++slot) {
            if (!HasStemSlot(c, slot) || (slot == UL && (uint16_t(c.stemOffset[slot]) >> 8) < 1))
                continue;
            // The strict comparison lets the lower slot number win a tie.
            if (strongest < 0 || SecondEstimate(c, slot) > SecondEstimate(c, strongest))
                strongest = slot;
        }
        if (strongest < 0)
            continue;
        // 768 is three in the high byte: a losing slot with 784 is kept, one with 528 is dropped.
        for (int32_t slot = 0; slot < 4; ++slot)
            if (slot != strongest && uint16_t(c.stemOffset[slot]) < 768)
                c.stemLength[slot] = 0;
    }
}

// The first loop decides by the heads sharing the column and leaves a head with no such neighbours
// untouched. The second takes heads that still have opposed stems and compares their right-hand
// stems with the left-hand stems of heads further right.
void ChooseChordStemDirection(TNoteCandidate* candidates, int32_t count, const TStaveRecord* staves,
                              int32_t staveCount, int32_t groupStave)
{
    auto opposed = [](const TNoteCandidate& c) {
        return (HasStemSlot(c, UL) && HasStemSlot(c, DR)) || (HasStemSlot(c, UR) && HasStemSlot(c, DL));
    };
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (!IsArbitrable(c) || !opposed(c))
            continue;
        bool above = false, below = false;
        // Whether every head above (below) is one the engine read with the other stem direction
        // than this engine head: the engine saw two voices there, not one chord.
        bool aboveOtherVoice = c.source >= kSourceEngine, belowOtherVoice = c.source >= kSourceEngine;
        // The two voice flags start true for an engine head and remain true even when no head is
        // met on that side, so they mean something only together with above or below.
        for (int32_t j = 0; j < count; ++j) {
            const TNoteCandidate& o = candidates[j];
            if (j == i || !IsHeadKind(o.headCode) || o.staffNumber != c.staffNumber || o.doubt >= 6 ||
                !ColumnsOverlap(o, c))
                continue;
            const bool otherVoice = o.source >= kSourceEngine && o.stemDown != c.stemDown;
            if (o.position > c.position)
                above = true, aboveOtherVoice = aboveOtherVoice && otherVoice;
            if (o.position < c.position)
                below = true, belowOtherVoice = belowOtherVoice && otherVoice;
        }
        // A stem is sound here when its slot is present and its second estimate is at least 1.
        const auto sound = [&](int32_t a, int32_t b) {
            return (HasStemSlot(c, a) && SecondEstimate(c, a) >= 1) || (HasStemSlot(c, b) && SecondEstimate(c, b) >= 1);
        };
        // The lower voice's head under the upper voice's keeps its own down stem (and the upper
        // voice's head over a lower one its up stem) where the engine read it so and the stem is
        // sound; a chord's outer head gives up the stem through the chord as before.
        if (above && !below && aboveOtherVoice && c.stemDown && sound(DL, DR)) {
            c.stemLength[UL] = c.stemLength[UR] = 0;
            continue;
        }
        if (below && !above && belowOtherVoice && !c.stemDown && sound(UL, UR)) {
            c.stemLength[DL] = c.stemLength[DR] = 0;
            continue;
        }
        // For a head between two others the longer opposed stem loses, and its whole direction
        // with it: UL at 6 against DR at 2 clears both up slots. Equal lengths clear the down
        // slots.
        if (above && below) {
            if (HasStemSlot(c, UL) && HasStemSlot(c, DR)) {
                if (c.stemLength[DR] < c.stemLength[UL])
                    ClearStem(c, UL), ClearStem(c, UR);
                else
                    ClearStem(c, DL), ClearStem(c, DR);
            } else if (HasStemSlot(c, UR) && HasStemSlot(c, DL)) {
                if (c.stemLength[DL] < c.stemLength[UR])
                    ClearStem(c, UL), ClearStem(c, UR);
                else
                    ClearStem(c, DL), ClearStem(c, DR);
            }
        } else if (above) {
            c.stemLength[DL] = c.stemLength[DR] = 0;
        } else if (below) {
            c.stemLength[UL] = c.stemLength[UR] = 0;
        }
    }
    // Each head's own findings decide whether its right stems share a line with a head to its right.
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        const int32_t n = StaveOf(staves, staveCount, groupStave, c.staffNumber);
        if (!IsArbitrable(c) || !opposed(c) || n < 0)
            continue;
        const int32_t U = Unit(staves, n);
        // The starting value never survives: opposed stems always include a right-hand slot, so
        // the loop below sets X to the rightmost of them.
        int32_t X = -1 << 30;
        for (int32_t slot : {UR, DR})
            if (HasStemSlot(c, slot))
                X = std::max(X, StemXOfDirection(c, slot + 1, U));
        X += U;
        for (int32_t j = 0; j < count; ++j) {
            const TNoteCandidate& o = candidates[j];
            if (j == i || !IsHeadKind(o.headCode) || o.staffNumber != c.staffNumber || o.doubt > kLastCountingDoubt ||
                o.left < c.right || !(HasStemSlot(o, UL) || HasStemSlot(o, DL)))
                continue;
            int32_t nearest = 1 << 30, smallestOffset = 255;
            for (int32_t slot : {UL, DL})
                if (HasStemSlot(o, slot)) {
                    nearest = std::min(nearest, StemXOfDirection(o, slot + 1, U));
                    smallestOffset = std::min(smallestOffset, OffsetByte(o, slot));
                }
            if (nearest > X)
                continue;
            const int32_t otherUL = OffsetByte(o, UL), otherDL = OffsetByte(o, DL);
            (void)smallestOffset;
            // A smaller left offset on the head to the right outbids this head's stem: 6 against 9
            // drops it, equal values keep it. Only c is changed, never the other head.
            if (HasStemSlot(c, UR) && (otherUL < OffsetByte(c, UR) || otherDL < OffsetByte(c, UR)))
                c.stemLength[UR] = 0;
            if (HasStemSlot(c, DR) && (otherUL < OffsetByte(c, DR) || otherDL < OffsetByte(c, DR)))
                c.stemLength[DR] = 0;
        }
    }
}

// Stops stems at symbols in the head's columns, on its own stave or the one next to it. Each cut
// ends short of the symbol that caused it, so the nearest symbol sets the result whatever the
// order of the list.
void ShortenStemsAtSymbols(TNoteCandidate* candidates, int32_t count, const TRecognisedSymbol* symbols,
                           int32_t symbolCount, const TStaveRecord* staves, int32_t staveCount, int32_t groupStave)
{
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        const int32_t n = StaveOf(staves, staveCount, groupStave, c.staffNumber);
        if (n < 0)
            continue;
        const int32_t Gr = std::max(1, GetStaffSpaceHeightRounded(staves, staveCount, n));
        for (int32_t k = 0; k < symbolCount; ++k) {
            const TRecognisedSymbol& s = symbols[k];
            const int32_t sn = StaveOf(staves, staveCount, groupStave, s.staffNumber);
            if (s.code == 48 || sn < 0 || std::abs(s.staffNumber - c.staffNumber) > 1 || s.xRight < c.left ||
                s.xLeft > c.right)
                continue;
            const int32_t top = GetStaffStepY(staves, staveCount, sn, s.xLeft, s.topStep);
            const int32_t bottom = GetStaffStepY(staves, staveCount, sn, s.xLeft, s.bottomStep);
            // The symbol must lie wholly above the head's top and the stem must pass its lower
            // edge. With a space of 20, a top at 300 and that edge at 230, 70 / 20 truncates to 3.
            for (int32_t slot : {UL, UR})
                if (HasStemSlot(c, slot) && bottom < c.top && c.top - c.stemLength[slot] * Gr < bottom)
                    c.stemLength[slot] = int16_t((c.top - bottom) / Gr);
            // One space is taken off for the head: a head top at 300 and a symbol top at 390 give
            // 90 / 20 = 4, less 1, so 3. The floor of 0 covers a symbol nearer than one space.
            for (int32_t slot : {DL, DR})
                if (HasStemSlot(c, slot) && top > c.bottom && c.top + (c.stemLength[slot] + 1) * Gr > top)
                    c.stemLength[slot] = int16_t(std::max(0, (top - c.top) / Gr - 1));
        }
    }
}

// Gives a one-space stem to stemless heads within three positions of another stemless head in the
// same columns. The change shows at once, so a head given a stem is skipped when its own turn as c
// comes.
void PairStemlessHeads(TNoteCandidate* candidates, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const TNoteCandidate& c = candidates[i];
        if (!Counts(c) || !IsHeadKind(c.headCode) || HasAny(c))
            continue;
        for (int32_t j = 0; j < count; ++j) {
            TNoteCandidate& o = candidates[j];
            if (j == i || !Counts(o) || o.staffNumber != c.staffNumber || std::abs(o.position - c.position) > 3 ||
                !ColumnsOverlap(o, c) || HasAny(o))
                continue;
            // Equal positions fall to the second branch and get DL.
            if (c.position < o.position)
                o.stemLength[UR] = 1;
            else
                o.stemLength[DL] = 1;
        }
    }
}

// Returns the first match in list order, not the nearest, or -1. Position is not compared, so a
// neighbour at any height on the stave will do.
int32_t FindSameKindNeighbour(const TNoteCandidate* candidates, int32_t count, int32_t i, bool toRight)
{
    const TNoteCandidate& c = candidates[i];
    // The facing edges may miss each other by half a head's width either way: for a head spanning
    // 100 to 120, a right neighbour must start between 110 and 130.
    const int32_t half = (c.right - c.left) / 2;
    for (int32_t j = 0; j < count; ++j) {
        const TNoteCandidate& o = candidates[j];
        if (j == i || !Counts(o) || o.headCode != c.headCode || o.staffNumber != c.staffNumber)
            continue;
        if (toRight ? o.left >= c.right - half && o.left <= c.right + half
                    : o.right <= c.left + half && o.right >= c.left - half)
            return j;
    }
    return -1;
}

// Up stems normally stand on a head's right and down stems on its left. The reverse slots, UL and
// DR, are kept only if a head of the same code sits on that side to share the stem.
void DropUnpairedOuterStems(TNoteCandidate* candidates, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        TNoteCandidate& c = candidates[i];
        if (HasStemSlot(c, DR) && FindSameKindNeighbour(candidates, count, i, true) < 0)
            c.stemLength[DR] = 0;
        if (HasStemSlot(c, UL) && FindSameKindNeighbour(candidates, count, i, false) < 0)
            c.stemLength[UL] = 0;
    }
}

// Finds heads on adjacent staves that overlap in columns and whose tops differ by no more than one
// space, and removes one of each such pair. Head codes are not compared.
void RemoveCrossStaffDuplicates(TNoteCandidate* candidates, int32_t* count, const TStaveRecord* staves,
                                int32_t staveCount, int32_t groupStave)
{
    for (int32_t i = 0; i < *count; ++i) {
        for (int32_t j = i + 1; j < *count; ++j) {
            const TNoteCandidate& a = candidates[i];
            const TNoteCandidate& b = candidates[j];
            if (std::abs(a.staffNumber - b.staffNumber) != 1 || !ColumnsOverlap(a, b))
                continue;
            const int32_t na = StaveOf(staves, staveCount, groupStave, a.staffNumber);
            const int32_t nb = StaveOf(staves, staveCount, groupStave, b.staffNumber);
            if (na < 0 || nb < 0 || std::abs(a.top - b.top) > GetStaffSpaceHeightRounded(staves, staveCount, na))
                continue;
            const int32_t midA = (staves[na].top + staves[na].bottom) / 2, midB = (staves[nb].top + staves[nb].bottom) / 2;
            // The head farther from the middle of its own stave goes: 100 pixels away loses to 80.
            // At equal distances the later one in the list is removed.
            const int32_t farther = std::abs(a.top - midA) > std::abs(b.top - midB) ? i : j;
            RemoveNoteCandidate(candidates, count, farther);
            // With the outer head gone, index i has to be tried again with whichever candidate now
            // stands there, so i steps back and the inner scan is left.
            if (farther == i) {
                --i;
                break;
            }
            --j;
        }
    }
}
