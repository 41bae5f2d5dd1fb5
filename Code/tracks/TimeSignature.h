// A time signature as a value, with what is fixed about how its bar divides: its beats, whether it
// is compound, and how many parts each level of the bar's division has.
#pragma once

#include <cstdint>

class TimeSignature {
public:
    TimeSignature() = default;
    TimeSignature(int32_t numerator, int32_t denominator) : numerator_(numerator), denominator_(denominator) {}

    void set(int32_t numerator, int32_t denominator) { numerator_ = numerator; denominator_ = denominator; }
    void setNumerator(int32_t n) { numerator_ = n; }
    void setDenominator(int32_t d) { denominator_ = d; }
    int32_t numerator() const { return numerator_; }
    int32_t denominator() const { return denominator_; }

    int32_t halvesCount() const;        // 2 for numerators 4 and 12, else 0
    int32_t beatGroups() const;         // numerators 2 to 12; 0 for any other
    int32_t beatSubdivision() const;
    bool isCompound() const;            // subdivided in threes: 6, 9, 12
    int32_t beatCount() const;
    int32_t halfBarGroups() const;
    int32_t divisionParts(int32_t level) const;   // level 0 the coarsest
    bool isRegular() const;

private:
    int32_t numerator_ = 0;
    int32_t denominator_ = 0;
};
