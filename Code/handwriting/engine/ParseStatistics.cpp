/*
 * Turns single measurements into running means and merges the records of two parses. A sample
 * enters through AddSample, which throws out empty values, updates the two extremes where its type
 * tracks them, and hands the sample to the windowed Add of the base class. The getters then give a
 * mean only once the minimum count is reached, and zero before that. The templates are defined
 * here rather than in the header, so only the value types instantiated below can be used
 * elsewhere.
 */
#include "engine/ParseStatistics.h"

#include <cmath>
#include <cstring>

namespace StatArithmetic {

TAcciStat Plus(const TAcciStat& a, const TAcciStat& b)
{
    TAcciStat r;
    r.size = Plus(a.size, b.size), r.holeSize = Plus(a.holeSize, b.holeSize);
    // The weight fits its 16 bits easily: a full window of 50 samples at 100 each sums to 5000.
    r.holeArea = a.holeArea + b.holeArea, r.holeWeight = int16_t(a.holeWeight + b.holeWeight);
    return r;
}

TAcciStat Minus(const TAcciStat& a, const TAcciStat& b)
{
    TAcciStat r;
    r.size = Minus(a.size, b.size), r.holeSize = Minus(a.holeSize, b.holeSize);
    r.holeArea = a.holeArea - b.holeArea, r.holeWeight = int16_t(a.holeWeight - b.holeWeight);
    return r;
}

TAcciStat Times(const TAcciStat& a, int32_t w)
{
    TAcciStat r;
    r.size = Times(a.size, w), r.holeSize = Times(a.holeSize, w);
    r.holeArea = a.holeArea * w, r.holeWeight = int16_t(a.holeWeight * w);
    return r;
}

TAcciStat Over(const TAcciStat& a, int32_t n)
{
    TAcciStat r;
    r.size = Over(a.size, n), r.holeSize = Over(a.holeSize, n);
    // Integer division, so `n` must not be 0; the means check their count before they come here.
    r.holeArea = a.holeArea / n, r.holeWeight = int16_t(a.holeWeight / n);
    return r;
}

}  // namespace StatArithmetic

namespace {

void CopyName(char (&to)[kStatisticNameSize], const char* from)
{
    // Padded with zeros to the end, as the statistics text is compared and written whole.
    std::memset(to, 0, kStatisticNameSize);
    // At most 49 characters are copied, which leaves the last byte as the terminating zero.
    std::memcpy(to, from, strnlen(from, kStatisticNameSize - 1));
}

// The largest and second-largest samples: a new sample above the second moves in.
template <typename V> void TrackExtremes(V x, V& largest, V& second)
{
    // Samples 5, 9, 7 leave 9 as largest and 7 as second. Another 9 changes nothing, because a
    // sample equal to the largest fits neither branch.
    if (!(x > second)) return;
    if (x > largest)
        second = largest, largest = x;
    else if (x < largest)
        second = x;
}

template <typename T> bool IsUnsetExtreme(const T& v) { return v == StatArithmetic::Unset<T>(); }
template <> bool IsUnsetExtreme(const TDim<int>& v) { return v.width == kStatisticUnset && v.height == kStatisticUnset; }
template <> bool IsUnsetExtreme(const TAcciStat& v) { return v.holeArea == kStatisticUnset; }

}  // namespace

template <typename T> TMeanMaxStat<T>::TMeanMaxStat(const char* statName, int16_t minimum) : TAggregationStat<T>(minimum)
{
    CopyName(name, statName);
}

template <typename T> T TMeanMaxStat<T>::GetMean() const
{
    // The second test guards the division when a statistic has a minimum of 0 or less.
    if (this->count < this->minimum || this->count <= 0) return StatArithmetic::Zero<T>();
    return StatArithmetic::Over(this->sum, this->count);
}

template <> TAcciStat TMeanMaxStat<TAcciStat>::GetMean() const
{
    if (count < minimum || count <= 0) return {};
    // The hole's values are means over the samples that had a hole.
    const int32_t k = MaxInt(sum.holeWeight / 100, 1);
    TAcciStat m;
    m.size = StatArithmetic::Over(sum.size, count);
    m.holeSize = StatArithmetic::Over(sum.holeSize, k);
    m.holeArea = sum.holeArea / k;
    m.holeWeight = int16_t(sum.holeWeight / count);
    return m;
}

template <typename T> T TMeanMaxStat<T>::GetMeanAndMax(T& max) const
{
    if (this->count < this->minimum || this->count <= 0)
    {
        max = StatArithmetic::Zero<T>();
        return StatArithmetic::Zero<T>();
    }
    max = IsUnsetExtreme(second) ? largest : second;
    return StatArithmetic::Over(this->sum, this->count);
}

template <> void TMeanMaxStat<double>::AddSample(double x)
{
    if (x == 0) return;
    TrackExtremes(x, largest, second);
    Add(x);
}

template <> void TMeanMaxStat<int>::AddSample(int x)
{
    // Unlike the double and 16-bit versions, which skip only 0, this one skips negative samples
    // too.
    if (x <= 0) return;
    TrackExtremes(x, largest, second);
    Add(x);
}

template <> void TMeanMaxStat<int16_t>::AddSample(int16_t x)
{
    if (x == 0) return;
    TrackExtremes(x, largest, second);
    Add(x);
}

template <> void TMeanMaxStat<TDim<int>>::AddSample(TDim<int> x)
{
    if (x.width == 0 && x.height == 0) return;
    // A sample missing one side takes the mean of that side so far.
    if (x.width == 0) x.width = count ? sum.width / count : 0;
    if (x.height == 0) x.height = count ? sum.height / count : 0;
    // The sides are tracked apart, so the largest pair can take its width from one sample and its
    // height from another.
    TrackExtremes(x.width, largest.width, second.width);
    TrackExtremes(x.height, largest.height, second.height);
    Add(x);
}

// No sample is refused, and the extremes stay unset.
template <> void TMeanMaxStat<TAcciStat>::AddSample(TAcciStat x) { Add(x); }

template <typename T> void TMeanMaxStat<T>::DropOutlier(int32_t) {}

template <> void TMeanMaxStat<int>::DropOutlier(int32_t percent)
{
    // Equality means that this largest sample is already out, so repeated calls take it out once
    // only. It also covers an empty statistic, where both are unset.
    if (largest == dropped) return;
    const int m = GetMean();
    if (m == 0 || !(int64_t(m) * percent / 100 < largest) || count < 2) return;
    sum -= largest;
    // The count stays, so the removed sample is replaced by the mean of the others. For 10, 10,
    // 10, 50 and 200 percent the mean is 20 and 40 < 50, so the sum goes from 80 to 30 and then to
    // 40, a mean of 10.
    sum += sum / (count - 1);
    dropped = largest;
}

template <typename T> TScalarStat<T>::TScalarStat(const char* statName, T start) : value(start)
{
    CopyName(name, statName);
}

template class TMeanMaxStat<double>;
template class TMeanMaxStat<int>;
template class TMeanMaxStat<int16_t>;
template class TMeanMaxStat<TDim<int>>;
template class TMeanMaxStat<TAcciStat>;
template class TScalarStat<int16_t>;

TParseStatistics::TParseStatistics() = default;

void TParseStatistics::Reset()
{
    TParseStatistics fresh;
    fresh.quotaBeamLines = quotaBeamLines, fresh.quotaGroups = quotaGroups;
    fresh.quotaHeads = quotaHeads, fresh.quotaStems = quotaStems;
    // The cached thickness outlives the reset like the quotas, so PositiveOr still finds it after
    // the means are emptied.
    fresh.cachedThicknessV = cachedThicknessV;
    *this = fresh;
}

namespace {

// The larger of two second-largest samples, b's on a tie: pairs by both sides, accidental samples
// by the area of their size.
template <typename T> T LargerSecondSample(const T& a, const T& b) { return a > b ? a : b; }
template <> TDim<int> LargerSecondSample(const TDim<int>& a, const TDim<int>& b)
{
    // A pair must be larger on both sides to win: 10 by 4 against 8 by 6 gives b's.
    return a.width > b.width && a.height > b.height ? a : b;
}
template <> TAcciStat LargerSecondSample(const TAcciStat& a, const TAcciStat& b)
{
    return int64_t(a.size.width) * a.size.height > int64_t(b.size.width) * b.size.height ? a : b;
}

template <typename T> T SurplusSum(const T& larger, int32_t count, int32_t surplus, const T& other)
{
    using namespace StatArithmetic;
    // The mean is taken first and truncated for integers. A sum of 4100 over 400 samples with a
    // surplus of 350 gives 10 * 350 = 3500, plus the other sum.
    return Plus(Times(Over(larger, count), surplus), other);
}
template <> double SurplusSum(const double& larger, int32_t count, int32_t surplus, const double& other)
{
    return larger / count * surplus + other;
}

}  // namespace

template <typename T> TMeanMaxStat<T> MergeStats(const TMeanMaxStat<T>& a, const TMeanMaxStat<T>& b)
{
    using namespace StatArithmetic;
    TMeanMaxStat<T> r(b.name, int16_t((a.minimum + b.minimum) / 2));
    r.window = b.window;
    // Two full windows give a count of 100, above the window of 50, until ClampToWindow scales the
    // result back.
    r.count = a.count + b.count;
    const int64_t d = int64_t(a.count) - b.count;
    if (d > 300)
        r.sum = SurplusSum(a.sum, a.count, int32_t(d), b.sum), r.spare = SurplusSum(a.spare, a.count, int32_t(d), b.spare);
    else if (-d > 300)
        r.sum = SurplusSum(b.sum, b.count, int32_t(-d), a.sum), r.spare = SurplusSum(b.spare, b.count, int32_t(-d), a.spare);
    else
        r.sum = Plus(a.sum, b.sum), r.spare = Plus(a.spare, b.spare);
    // Each side's very largest sample is left out, so a single freak value does not carry over
    // into the merged record.
    r.largest = r.second = LargerSecondSample(a.second, b.second);
    // Left unset so that DropOutlier can work on the merged samples afresh.
    r.dropped = Unset<T>();
    return r;
}

template TMeanMaxStat<double> MergeStats(const TMeanMaxStat<double>&, const TMeanMaxStat<double>&);
template TMeanMaxStat<int> MergeStats(const TMeanMaxStat<int>&, const TMeanMaxStat<int>&);
template TMeanMaxStat<int16_t> MergeStats(const TMeanMaxStat<int16_t>&, const TMeanMaxStat<int16_t>&);
template TMeanMaxStat<TDim<int>> MergeStats(const TMeanMaxStat<TDim<int>>&, const TMeanMaxStat<TDim<int>>&);
template TMeanMaxStat<TAcciStat> MergeStats(const TMeanMaxStat<TAcciStat>&, const TMeanMaxStat<TAcciStat>&);
