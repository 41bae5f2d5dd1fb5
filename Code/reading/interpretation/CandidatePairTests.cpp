/*
 * Compares note candidates by their edges, staff positions and stem lengths, and fills two global
 * tables of points along fixed directions. The pair tests first order the two heads by height or
 * by left edge, so that what follows can speak of a left and a right one; heads on different
 * staves are unrelated. Distances scale with the interpretation's StaffUnit. The tables hold zeros
 * until InitSlantTables has run, so it must come before any reading of them.
 */
#include "reading/interpretation/CandidatePairTests.h"

#include "reading/interpretation/StaffGeometry.h"

#include <cmath>
#include <cstdlib>

StemSlant StemSlantTable[kStemSlants];
SteepSlant SteepSlantTable[kSteepSlants];

namespace {

// Slot number in the stem arrays: 2 for a stem down plus 1 for a stem at the right edge, so
// down-right is 3.
constexpr int32_t kUpLeft = 0, kUpRight = 1, kDownLeft = 2, kDownRight = 3;

bool HasStem(const TNoteCandidate& c, int32_t slot) { return c.stemLength[slot] >= 1; }

bool HasNoStem(const TNoteCandidate& c)
{
    return !HasStem(c, kUpLeft) && !HasStem(c, kUpRight) && !HasStem(c, kDownLeft) && !HasStem(c, kDownRight);
}

}  // namespace

bool HeadsOnOneStem(const TNoteCandidate* candidates, const TStaveRecord*, int32_t, int32_t, int32_t i, int32_t j)
{
    const TNoteCandidate& a = candidates[i];
    const TNoteCandidate& b = candidates[j];
    if (a.staffNumber != b.staffNumber)
        return false;
    // The higher head (j on equal steps) is the upper one; the other, on equal x, the left one.
    const TNoteCandidate& upper = a.position > b.position ? a : b;
    const TNoteCandidate& lower = &upper == &a ? b : a;
    const TNoteCandidate& left = upper.left < lower.left ? upper : lower;
    const TNoteCandidate& right = &left == &upper ? lower : upper;
    int32_t u = Interpretation().StaffUnit;
    // Stems on the same side: the heads stand above each other, so their left edges may differ by
    // at most 2 units, 8 columns when u is 4.
    if (left.stemOnRight == right.stemOnRight)
        return std::abs(left.left - right.left) <= 2 * u;
    // Stems on opposite sides: the stem must run between the heads. With u = 4 and the left head
    // ending at 100, the right one may start at 108 but not at 109.
    return !right.stemOnRight && left.stemOnRight && left.right >= right.left - 2 * u;
}

int32_t ClassifyHeadPair(const TNoteCandidate* candidates, const TStaveRecord*, int32_t, int32_t, int32_t i,
                         int32_t j)
{
    const TNoteCandidate& a = candidates[i];
    const TNoteCandidate& b = candidates[j];
    if (a.staffNumber != b.staffNumber)
        return 0;
    // On equal left edges the lower position counts as left, and a when these are equal too.
    bool aLeft = a.left < b.left || (a.left == b.left && a.position <= b.position);
    const TNoteCandidate& l = aLeft ? a : b;
    const TNoteCandidate& r = aLeft ? b : a;
    int32_t u = Interpretation().StaffUnit;
    bool shared = (HasStem(l, kDownRight) && HasStem(r, kDownLeft)) || (HasStem(l, kUpRight) && HasStem(r, kUpLeft));
    bool aligned = false;
    for (int32_t slot = 0; slot < 4; ++slot)
        aligned = aligned || (HasStem(l, slot) && HasStem(r, slot));
    // A stemless whole head has no stem to compare, so both flags are set and distance alone
    // decides.
    if ((l.headCode == kHeadWhole && HasNoStem(l)) || (r.headCode == kHeadWhole && HasNoStem(r)))
        shared = aligned = true;
    // Tested before the shared stem, so a pair that meets both conditions gives 1.
    if (r.left - l.left < 3 * u && aligned)
        return 1;
    if (l.right >= r.left - 2 * u && shared)
        return 2 + (b.left >= a.left ? 1 : 0);
    return 0;
}

bool StemEndInBox(const TNoteCandidate* candidates, int32_t count, int32_t left, int32_t top, int32_t right,
                  int32_t bottom, int32_t kindMargin, bool beamedOnly)
{
    for (int32_t i = 0; i < count; ++i) {
        const TNoteCandidate& c = candidates[i];
        // kindMargin lowers the highest head code admitted: 0 admits codes up to 5, 1 up to 4.
        if (!Counts(c) || c.headCode > 5 - kindMargin || (beamedOnly && !c.valueByBeams))
            continue;
        int32_t sp = c.spaceHeight;
        bool rightOnly = c.valueBySecondCount != 0;
        int32_t boxLeft, boxRight;
        if (c.stemOnRight) {
            boxLeft = rightOnly ? c.right : c.right - 4 * sp;
            boxRight = c.right;
        } else {
            boxLeft = rightOnly ? c.left : c.left - 3 * sp;
            boxRight = rightOnly ? c.left + 4 * sp : c.left;
        }
        int32_t boxTop = StemEndLinesTop(c), boxBottom = StemEndLinesBottom(c);
        // The comparisons are strict: areas that only touch at an edge do not count.
        if (boxTop < bottom && top < boxBottom && boxLeft < right && left < boxRight)
            return true;
    }
    return false;
}

void InitSlantTables()
{
    // The angles are kept as constants so that every build has the same table.
    constexpr double kFirst = -0.7679448708775051, kStep = 0.06981317007977318;
    for (int32_t s = 0; s < kStemSlants; ++s) {
        StemSlant& t = StemSlantTable[s];
        t.radians = s == kStemSlants - 1 ? 0.7679448708775051 : kFirst + s * kStep;
        // First angle plus 11 steps need not cancel exactly in floating point, so the middle entry
        // is set to a true 0.
        if (s == (kStemSlants - 1) / 2)
            t.radians = 0;
        double sine = std::sin(t.radians), cosine = std::cos(t.radians);
        // Truncating towards zero keeps opposite slants symmetric: 44 degrees gives 3955 and -44
        // degrees gives -3955.
        t.slope = int32_t(std::trunc(4096 * sine / cosine));
        for (int32_t k = 0; k < kSlantSteps; ++k) {
            t.dx[k] = k * cosine;
            t.dy[k] = k * sine;
        }
    }
    const double steep[kSteepSlants] = {0.6632251157578453, 0.8028514559173916, 0.9424777960769379,
                                        1.0821041362364843};
    for (int32_t s = 0; s < kSteepSlants; ++s) {
        SteepSlant& t = SteepSlantTable[s];
        double sine = std::sin(steep[s]), cosine = std::cos(steep[s]);
        for (int32_t k = 0; k < kSteepSteps; ++k) {
            t.dx[k] = t.dxAgain[k] = k * cosine;
            t.dy[k] = k * sine;
            t.dyNegated[k] = -(k * sine);
        }
    }
}
