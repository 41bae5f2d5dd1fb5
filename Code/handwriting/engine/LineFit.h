// The engine's least-squares line fit, y over x: arbitrary points, or one value (or a gap) per
// consecutive x position.
#pragma once
#include "engine/ValueTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A column profile: samples for positions first .. last - 1 (0x7fffffff a gap).
struct TRegressionProfile
{
    int32_t first = 0, last = 0;
    std::vector<int32_t> samples;
};

class TRegression
{
public:
    static constexpr int kMaxSamples = 2000, kMaxPoints = 1000;
    static constexpr int32_t kGap = kEmptyValue;
    // What a fit that cannot be made gives: callers reject the large variance.
    static constexpr double kNoFitValue = 32767.0, kNoFitVariance = 32768.0;

    TRegression() = default;
    virtual ~TRegression() = default;

    void Clear();
    int32_t AddPoint(int32_t x, int32_t y);
    bool AddPointChecked(int32_t x, int32_t y);
    void ResetSamples(int32_t x0);
    void AddSample(int32_t y);
    void AddGap();
    int16_t GetCount() const;
    // The residual variance; *used receives the number of values the fit used.
    double Solve(double* slope, double* intercept, int32_t* used = nullptr) const;
    double SolveGuarded(double* slope, double* intercept, int32_t* used = nullptr) const;
    void FromProfiles(const TRegressionProfile& a, const TRegressionProfile& b);
    bool Overflowed() const { return m_overflow; }

private:
    double SolveWith(bool guardDenominator, double* slope, double* intercept, int32_t* used) const;
    void AddProfile(const TRegressionProfile& p);

    // 64-bit sums: a thousand points of a few thousand pixels overflow 32 bits.
    int64_t m_sumX = 0, m_sumXX = 0, m_sumY = 0, m_sumYY = 0, m_sumXY = 0;
    int32_t m_next = 0, m_first = 0, m_gaps = 0;
    std::array<int32_t, kMaxSamples> m_samples{};
    std::array<TSPoint, kMaxPoints> m_points{};
    int32_t m_pointCount = 0;
    bool m_overflow = false;
};
