/*
 * Fits y = slope * x + intercept from running sums, then passes over the stored values again for
 * the variance of the residuals. Values arrive either as points or as samples at consecutive
 * positions. Both share the sums, and a nonzero point count makes the solver take the points, so
 * one fit must not mix them. Too many values set an overflow mark that rules out a fit until
 * Clear.
 */
#include "engine/LineFit.h"

void TRegression::Clear()
{
    m_sumX = m_sumXX = m_sumY = m_sumYY = m_sumXY = 0;
    m_next = m_first = m_gaps = 0;
    m_pointCount = 0;
    m_overflow = false;
}

// Past kMaxPoints a point still enters the sums and the count but is not stored; the overflow mark
// then keeps SolveWith from reading beyond the array.
int32_t TRegression::AddPoint(int32_t x, int32_t y)
{
    if (m_pointCount >= 0 && m_pointCount < kMaxPoints)
        m_points[size_t(m_pointCount)].SetXY(x, y);
    else
        m_overflow = true;
    m_sumX += x, m_sumXX += int64_t(x) * x, m_sumY += y, m_sumYY += int64_t(y) * y, m_sumXY += int64_t(x) * y;
    return ++m_pointCount;
}

bool TRegression::AddPointChecked(int32_t x, int32_t y)
{
    // Tested before AddPoint raises the count: the 1000th point still fits, the 1001st does not.
    const bool fits = !m_overflow && m_pointCount < kMaxPoints;
    AddPoint(x, y);
    return fits;
}

void TRegression::ResetSamples(int32_t x0)
{
    Clear();
    m_next = m_first = x0;
}

void TRegression::AddSample(int32_t y)
{
    const int64_t i = int64_t(m_next) - m_first;
    if (i < 0 || i >= kMaxSamples)
        m_overflow = true;
    else
        m_samples[size_t(i)] = y;
    const int64_t x = m_next;
    m_sumX += x, m_sumXX += x * x, m_sumY += y, m_sumYY += int64_t(y) * y, m_sumXY += x * y;
    ++m_next;
}

void TRegression::AddGap()
{
    const int64_t i = int64_t(m_next) - m_first;
    if (i < 0 || i >= kMaxSamples)
        m_overflow = true;
    else
        m_samples[size_t(i)] = kGap;
    ++m_next;
    ++m_gaps;
}

// For samples the gaps are counted too, unlike in the *used of SolveWith.
int16_t TRegression::GetCount() const { return int16_t(m_pointCount != 0 ? m_pointCount : m_next - m_first); }

double TRegression::Solve(double* slope, double* intercept, int32_t* used) const
{
    return SolveWith(false, slope, intercept, used);
}

double TRegression::SolveGuarded(double* slope, double* intercept, int32_t* used) const
{
    return SolveWith(true, slope, intercept, used);
}

double TRegression::SolveWith(bool guardDenominator, double* slope, double* intercept, int32_t* used) const
{
    const bool points = m_pointCount != 0;
    const int64_t n = points ? m_pointCount : int64_t(m_next) - m_first - m_gaps;
    if (used) *used = int32_t(n);
    if (n < 1 || (!points && n < 2) || m_overflow)
    {
        *slope = *intercept = kNoFitValue;
        return kNoFitVariance;
    }
    const double dn = double(n), mx = double(m_sumX) / dn, my = double(m_sumY) / dn;
    const double c = double(m_sumXY) / dn - mx * my, d = double(m_sumXX) / dn - mx * mx;
    double s = 0;
    // Without spread in x the slope stays 0: the single point (5, 7) gives intercept 7 and
    // variance 0.
    if (guardDenominator ? d != 0 : c != 0) s = c / d;
    const double b = my - mx * s;
    *slope = s;
    *intercept = b;
    double sum = 0, sumSq = 0;
    if (points)
        for (int32_t k = 0; k < m_pointCount; ++k)
        {
            const double r = m_points[size_t(k)].y - (m_points[size_t(k)].x * s + b);
            sum += r, sumSq += r * r;
        }
    else
        for (int32_t i = 0; i < m_next - m_first; ++i)
        {
            if (m_samples[size_t(i)] == kGap) continue;
            // Measured from position 0: every residual shifts alike, the variance stays.
            const double r = m_samples[size_t(i)] - (b + i * s);
            sum += r, sumSq += r * r;
        }
    // Taking off the squared mean removes that shift: for an exact line sampled from x = 100 with
    // slope 2, each residual is 200, and 40000 - 200 * 200 leaves 0.
    return sumSq / dn - (sum / dn) * (sum / dn);
}

void TRegression::AddProfile(const TRegressionProfile& p)
{
    for (int32_t v : p.samples)
        if (v == kGap)
            AddGap();
        else
            AddSample(v);
}

void TRegression::FromProfiles(const TRegressionProfile& a, const TRegressionProfile& b)
{
    const TRegressionProfile& first = a.first <= b.first ? a : b;
    const TRegressionProfile& second = a.first <= b.first ? b : a;
    ResetSamples(first.first);
    AddProfile(first);
    // The positions between the profiles are gaps: the next position and the gap count grow alike.
    for (int32_t k = first.last; k < second.first; ++k) AddGap();
    // AddProfile goes on from the current position and does not read p.first, so the gaps must
    // have led up to it: a first profile ending at 20 and a second starting at 23 need three.
    AddProfile(second);
}
