/*
 * Derives how a bar divides from its numerator, mostly by table lookup; the denominator matters
 * only to isRegular. Numerators 4 and 12 get an extra top level of halves, which divisionParts
 * puts above beat groups and subdivision.
 */
#include "tracks/TimeSignature.h"

namespace {

// Indexed by the numerator less 2, for numerators 2 to 12.
constexpr int32_t kBeatGroups[11] = {2, 3, 2, 0, 2, 0, 0, 3, 0, 0, 2};
constexpr int32_t kBeatSubdivision[11] = {2, 2, 2, 0, 3, 0, 0, 3, 0, 0, 3};
constexpr bool kRegularNumerator[11] = {true, true, true, false, true, false, false, true, false, false, true};

// A numerator outside 2 to 12 gives 0, the same answer as a zero entry such as 5 or 7.
int32_t FromTable(const int32_t (&table)[11], int32_t numerator)
{
    return numerator >= 2 && numerator <= 12 ? table[numerator - 2] : 0;
}

} // namespace

int32_t TimeSignature::halvesCount() const
{
    return numerator_ == 4 || numerator_ == 12 ? 2 : 0;
}

int32_t TimeSignature::beatGroups() const { return FromTable(kBeatGroups, numerator_); }

int32_t TimeSignature::beatSubdivision() const { return FromTable(kBeatSubdivision, numerator_); }

bool TimeSignature::isCompound() const { return beatSubdivision() == 3; }

int32_t TimeSignature::beatCount() const
{
    // 6, 9 and 12 give 2, 3 and 4 beats; 4 stays 4.
    return isCompound() ? static_cast<int32_t>(numerator_ / 3.0) : numerator_;
}

int32_t TimeSignature::halfBarGroups() const
{
    switch (beatCount()) {
    case 2:
    case 3: return 1;
    case 4: return 2;
    default: return 0;
    }
}

int32_t TimeSignature::divisionParts(int32_t level) const
{
    // Halves push the other levels down one: 12 gives 2, 2, 3, while 3 gives 3, 2, 2.
    const bool halves = halvesCount() > 0;
    switch (level) {
    case 0: return halves ? 2 : beatGroups();
    case 1: return halves ? beatGroups() : beatSubdivision();
    case 2: return halves ? beatSubdivision() : 2;
    default: return 2;
    }
}

bool TimeSignature::isRegular() const
{
    const bool regularNumerator = numerator_ >= 2 && numerator_ <= 12 && kRegularNumerator[numerator_ - 2];
    const bool regularDenominator = denominator_ == 2 || denominator_ == 4 || denominator_ == 8;
    return regularNumerator && regularDenominator;
}
