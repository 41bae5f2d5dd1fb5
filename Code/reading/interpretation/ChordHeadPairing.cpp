/*
 * Judges from geometry whether two heads of a staff can sound together. The main test derives a
 * horizontal tolerance through a chain of rules, widens the heads' column ranges where needed and
 * compares them; if they miss, coinciding stems can still join the heads. The chain's order
 * matters, because later rules lower or raise what earlier ones set. Two narrower tests then let
 * the chord writer tell heads of one chord from heads of a second one. Candidates are only read
 * here.
 */
#include "reading/interpretation/ChordHeadPairing.h"

#include "reading/interpretation/StaffGeometry.h"
#include "reading/stages/SymbolCodes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

bool HandwritingPage() { return Interpretation().HandwritingBarActive; }
bool SecondHandwritingFlag() { return Interpretation().HandwrittenMusicActive; }
bool LayoutMode() { return Interpretation().TrackLayoutActive; }

// The chord writer sets doubt to 10 on each head it has taken into a chord, which ends this state.
bool Unwritten(const TNoteCandidate& n) { return n.doubt < 6; }

struct Range {
    int32_t left, right;
};

// The lowest and highest position of the unwritten heads of the staff that overlap head i and
// share its value, stem direction and beam flags.
void PositionGroup(const TNoteCandidate* notes, int32_t count, int32_t i, const uint8_t* deferred, int32_t& lo,
                   int32_t& hi)
{
    const TNoteCandidate& a = notes[i];
    // Starting from the head's own position keeps the range valid when no other head qualifies.
    lo = hi = a.position;
    for (int32_t k = 0; k < count; ++k) {
        const TNoteCandidate& b = notes[k];
        if (k == i || !Unwritten(b) || (deferred && deferred[k]) || b.staffNumber != a.staffNumber)
            continue;
        // Overlap is measured against head i only, so a chain of heads each overlapping the next
        // does not extend the group.
        if (b.left >= a.right || b.right <= a.left || b.headCode != a.headCode || b.stemDown != a.stemDown ||
            b.valueByBeams != a.valueByBeams || b.valueBySecondCount != a.valueBySecondCount)
            continue;
        lo = std::min<int32_t>(lo, b.position);
        hi = std::max<int32_t>(hi, b.position);
    }
}

// Reach of a head along its stem: the head's rows and, on the stem's side, 2n + 1 half spaces.
Range StemExtent(const TNoteCandidate& n, int32_t halfSpace)
{
    // The Range returned holds rows: left is the top, right the bottom. With halfSpace 6 and a
    // length of 3 the stem reaches 7 * 6 = 42 rows beyond the head; a length of 0 leaves the
    // head's own rows.
    const int32_t len = n.stemLength[(n.stemDown ? 2 : 0) + (n.stemOnRight ? 1 : 0)];
    const int32_t reach = len > 0 ? (2 * len + 1) * halfSpace : 0;
    return n.stemDown ? Range{n.top, n.bottom + reach} : Range{n.top - reach, n.bottom};
}

} // namespace

int32_t NoteStemX(const TNoteCandidate* candidates, int32_t i, int32_t u)
{
    const TNoteCandidate& n = candidates[i];
    if (HandwritingPage() || LayoutMode() || n.headCode > 6)
        return n.left;
    const int slot = (n.stemDown ? 2 : 0) + (n.stemOnRight ? 1 : 0);
    if (n.stemLength[slot] <= 0)
        return n.left;
    const int32_t offset = n.stemOffset[slot] & 0xFF;
    return n.stemOnRight ? n.right + 4 * u - offset : n.left + offset - 4 * u;
}

int PairChordHeads(const TNoteCandidate* candidates, int32_t count, const TRecognisedSymbol* symbols,
                   int32_t symbolCount, int32_t h, int32_t c, int32_t u, bool secondForm, int staffKind,
                   const uint8_t* deferred)
{
    const TNoteCandidate& H = candidates[h];
    const TNoteCandidate& C = candidates[c];
    const bool hw = HandwritingPage();
    const int32_t w = H.right - H.left;
    // A negative tolerance demands overlap: for a head 40 wide, Q4 is -10 and the ranges must
    // overlap by more than 10 columns.
    const int32_t E = w / 2, Q4 = -(w / 4);
    const int32_t tight = hw ? Q4 : 0;

    Range hr{H.left, H.right}, cr{C.left, C.right};
    if (hw) {
        const int32_t least = RoundHalfAwayFromZero(1.5 * H.headWidth);
        // Narrow handwritten heads are widened to 1.5 head widths. With headWidth 20 and a range
        // of 25, grow is 5: 2 columns go to the left and 3 to the right.
        for (Range* r : {&hr, &cr}) {
            const int32_t grow = least - (r->right - r->left);
            if (grow > 0) {
                r->left -= grow / 2;
                r->right += grow - grow / 2;
            }
        }
    }

    // The tolerance by which the two ranges may miss each other.
    int32_t J = 0;
    // The first matching case sets the starting tolerance. Opposite stems, or an H with a code
    // above 4, get half a head width; otherwise only a beamed H without valueBySecondCount does.
    // The second case also skips the beam and equal-position rules below.
    const bool flagsDiffer = H.stemDown != C.stemDown;
    bool beamRules = true, fromH = false;
    if (flagsDiffer && H.headCode > 6) {
        J = E;
        fromH = true;
    } else if (flagsDiffer && C.headCode < 7) {
        J = E;
        beamRules = false;
    } else if (H.headCode > 4) {
        J = E;
        fromH = true;
    } else {
        J = !H.valueByBeams || H.valueBySecondCount ? tight : E;
    }
    if (beamRules) {
        if (C.headCode <= 4 && C.valueByBeams && (!C.valueBySecondCount || (H.valueByBeams && !fromH)))
            J = tight;
        if (H.position == C.position)
            J = std::min(J, tight);
    }
    // min keeps a tolerance that is already negative.
    if (H.isSmallHead || C.isSmallHead)
        J = std::min(J, 0);
    const int hs = (H.staffSideHint > 0) - (H.staffSideHint < 0);
    const int cs = (C.staffSideHint > 0) - (C.staffSideHint < 0);
    // When the side hints differ and the stems are opposite, a stem pointing against its own
    // head's hint makes the pair doubtful, so an overlap of more than half of H's width is
    // required.
    if (hs != cs && flagsDiffer) {
        auto against = [](const TNoteCandidate& n, int s) { return (!n.stemDown && s > 0) || (n.stemDown && s < 0); };
        if (against(H, hs) || against(C, cs))
            J = -E;
    }
    // A bar line between H and C cancels a positive tolerance, so the heads must then really
    // overlap. A tolerance of 0 or less needs no search.
    if (J > 0)
        for (int32_t k = 0; k < symbolCount; ++k) {
            const TRecognisedSymbol& b = symbols[k];
            if (b.code == SymbolCode::BarSingle && b.doubt < 6 && b.staffNumber == H.staffNumber &&
                b.xRight >= H.right && b.xLeft <= C.left) {
                J = 0;
                break;
            }
        }
    if (H.headCode > 6 || flagsDiffer || C.headCode >= 7) {
        int32_t hMin, hMax, cMin, cMax;
        PositionGroup(candidates, count, h, deferred, hMin, hMax);
        PositionGroup(candidates, count, c, deferred, cMin, cMax);
        // Groups at least two positions apart whose stems point away from each other have no
        // reason to be shifted sideways, so no gap is allowed. An example is cMax 8 with hMin 10,
        // C's stem down and H's up.
        if ((C.headCode >= 7 || C.stemDown) && hMin >= cMax + 2 && (!H.stemDown || H.headCode > 6))
            J = std::min(J, 0);
        else if ((!C.stemDown || C.headCode >= 7) && cMin >= hMax + 2 && (H.stemDown || H.headCode > 6))
            J = std::min(J, 0);
        if (hw && hMin == cMin && hMax == cMax)
            J = std::max<int32_t>(J, H.headWidth);
    }
    // Coming last, this gives two equal heads with codes above 6 a tolerance even where the rules
    // above took it away.
    if (H.headCode > 6 && H.headCode == C.headCode)
        J = std::max(J, hw ? E : w / 4);
    if (staffKind == 0 || (hw && SecondHandwritingFlag())) {
        const int32_t hWidth = hr.right - hr.left, cWidth = cr.right - cr.left;
        // Stem down at the right or up at the left means the head sits on the unusual side of its
        // stem. Its range is extended by its own width across the stem, so that 100 to 120 becomes
        // 100 to 140 and can meet a head on the other side.
        if (H.headCode <= 6 && H.stemDown == H.stemOnRight) {
            if (H.stemDown && hr.left < cr.left && !C.stemOnRight)
                hr.right += hWidth;
            else if (!H.stemDown && hr.right > cr.right && C.stemOnRight)
                hr.left -= hWidth;
        }
        if (C.headCode < 7 && C.stemDown == C.stemOnRight) {
            if (C.stemDown && cr.left < hr.left && !H.stemOnRight)
                cr.right += cWidth;
            else if (!C.stemDown && cr.right > hr.right && H.stemOnRight)
                cr.left -= cWidth;
        }
    }
    // With H ending at 120 and J = 10, a C starting at 115 gives 2, at 125 gives 1, and at 130
    // goes on to the stem test.
    if (cr.left < hr.right + J && hr.left - J < cr.right)
        return cr.left < hr.right && hr.left < cr.right ? 2 : 1;

    const int32_t limit = std::min({w / 4, (C.right - C.left) / 4, 3 * u});
    // Heads whose ranges miss may still share a stem, but the stems must nearly coincide: two
    // heads 20 wide with u = 4 allow min(5, 5, 12) = 5 columns.
    if (std::abs(NoteStemX(candidates, h, u) - NoteStemX(candidates, c, u)) > limit)
        return 0;
    if (secondForm && flagsDiffer)
        for (int32_t k = 0; k < count; ++k) {
            const TNoteCandidate& o = candidates[k];
            if (Unwritten(o) && o.staffNumber == H.staffNumber && o.left > C.left && o.left < C.right)
                return 0;
        }
    if (H.valueByBeams) {
        if (C.valueByBeams && C.valueBySecondCount == H.valueBySecondCount)
            return 2;
        if (!H.valueBySecondCount)
            return 0;
    }
    // Reached when H is unbeamed, or beamed with valueBySecondCount set. A C that has both flags
    // fails here, because the case of both heads having them has already returned 2.
    return !C.valueByBeams || !C.valueBySecondCount ? 2 : 0;
}

bool SameColumnTest(const TNoteCandidate* candidates, int32_t h, int32_t c, int32_t halfSpace)
{
    const TNoteCandidate& H = candidates[h];
    const TNoteCandidate& C = candidates[c];
    if (H.headCode > 6 || C.headCode > 6)
        return true;
    // Both edges must agree: with halfSpace 6 a difference of 5 passes and 6 fails.
    if (H.stemOnRight == C.stemOnRight)
        return std::abs(H.left - C.left) < halfSpace && std::abs(H.right - C.right) < halfSpace;
    const TNoteCandidate& R = H.stemOnRight ? H : C;
    const TNoteCandidate& L = H.stemOnRight ? C : H;
    return R.left - L.left >= halfSpace || R.right - L.right >= halfSpace;
}

bool StemReachTest(const TNoteCandidate* candidates, int32_t h, int32_t c, int32_t halfSpace)
{
    const TNoteCandidate& H = candidates[h];
    const TNoteCandidate& C = candidates[c];
    if (H.headCode > 6 || C.headCode > 6 || H.stemDown == C.stemDown)
        return true;
    const Range a = StemExtent(H, halfSpace), b = StemExtent(C, halfSpace);
    const bool aMeetsC = a.left <= C.bottom && a.right >= C.top;
    const bool bMeetsH = b.left <= H.bottom && b.right >= H.top;
    return aMeetsC || bMeetsH;
}
