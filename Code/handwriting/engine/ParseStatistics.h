// What the engine keeps of how one user writes: running means (over the last 50 samples) of about
// forty measurements and a few counters, held by every parse and carried from bar to bar as text,
// the user profile (StatisticsText.cpp).
#pragma once
#include "engine/ValueTypes.h"

#include <cstdint>

class TAccidentalConstruct;
class TLinePrimitive;

inline constexpr int16_t kStatisticWindow = 50;
inline constexpr int16_t kStatisticUnset = -32768;  // an extreme not yet seen
inline constexpr int kStatisticNameSize = 50;
inline constexpr int16_t kStatisticsTextVersion = 4;
// The profile block holds 3,927 bytes; the text leaves its last hundred free.
inline constexpr int32_t kStatisticsTextChars = 3827;

// An accidental's sample: its ink's size and its largest hole (size, area and 100 as weight when
// the hole was measured).
struct TAcciStat
{
    virtual ~TAcciStat() = default;
    TDim<int> size{0, 0};
    TDim<int> holeSize{0, 0};
    int32_t holeArea = 0;
    int16_t holeWeight = 0;

    bool IsNonZero() const { return size.width + size.height + holeArea + holeWeight != 0; }
    bool operator==(const TAcciStat& o) const
    {
        return size == o.size && holeSize == o.holeSize && holeArea == o.holeArea && holeWeight == o.holeWeight;
    }
};

// The arithmetic of a statistic's value type: sums, differences, weights and quotients by a
// count, per component for pairs and accidental samples, truncating for integers.
namespace StatArithmetic {
template <typename T> T Plus(const T& a, const T& b) { return T(a + b); }
template <typename T> T Minus(const T& a, const T& b) { return T(a - b); }
template <typename T> T Times(const T& a, int32_t w) { return T(a * w); }
template <typename T> T Over(const T& a, int32_t n) { return T(a / n); }
template <> inline double Over(const double& a, int32_t n) { return a / n; }
template <> inline TDim<int> Plus(const TDim<int>& a, const TDim<int>& b) { return {a.width + b.width, a.height + b.height}; }
template <> inline TDim<int> Minus(const TDim<int>& a, const TDim<int>& b)
{
    return {a.width - b.width, a.height - b.height};
}
template <> inline TDim<int> Times(const TDim<int>& a, int32_t w) { return {a.width * w, a.height * w}; }
template <> inline TDim<int> Over(const TDim<int>& a, int32_t n)
{
    return {int32_t(double(a.width) / n), int32_t(double(a.height) / n)};
}
TAcciStat Plus(const TAcciStat& a, const TAcciStat& b);
TAcciStat Minus(const TAcciStat& a, const TAcciStat& b);
TAcciStat Times(const TAcciStat& a, int32_t w);
TAcciStat Over(const TAcciStat& a, int32_t n);
template <typename T> T Zero() { return T(0); }
template <> inline TDim<int> Zero() { return {0, 0}; }
template <> inline TAcciStat Zero() { return {}; }
template <typename T> T Unset() { return T(kStatisticUnset); }
template <> inline TDim<int> Unset() { return {kStatisticUnset, kStatisticUnset}; }
template <> inline TAcciStat Unset()
{
    TAcciStat a;
    a.holeArea = kStatisticUnset;
    return a;
}
}  // namespace StatArithmetic

// A running sum over at most `window` samples; below `minimum` samples it reports nothing.
template <typename T> class TAggregationStat
{
public:
    TAggregationStat(int16_t minimum, int16_t window = kStatisticWindow) : window(window), minimum(minimum) {}
    virtual ~TAggregationStat() = default;

    virtual void Reset()
    {
        count = 0;
        sum = spare = StatArithmetic::Zero<T>();
    }
    virtual void Refresh() {}
    virtual T GetMean() const { return sum; }
    // A full window gives up one mean's worth for the new sample. A count above the window (a
    // profile written elsewhere) is treated as full, so it never grows further.
    virtual void Add(const T& x)
    {
        using namespace StatArithmetic;
        if (count >= window && count > 0)
            sum = Plus(Minus(sum, Over(sum, count)), x);
        else
            sum = Plus(sum, x), ++count;
    }
    virtual void AddWeighted(const T& x, int16_t w)
    {
        using namespace StatArithmetic;
        if (count == window && count > 0)
            sum = Plus(Minus(sum, Times(Over(sum, count), w)), Times(x, w));
        else
            sum = Plus(sum, x), ++count;
    }

    // A count above the window becomes the window, the sums scaled to keep the mean.
    void ClampToWindow()
    {
        using namespace StatArithmetic;
        if (window <= 0 || count <= window) return;
        sum = Times(Over(sum, count), window);
        spare = Times(Over(spare, count), window);
        count = window;
    }

    int16_t window;
    int32_t count = 0;
    int16_t minimum;
    T sum = StatArithmetic::Zero<T>();
    T spare = StatArithmetic::Zero<T>();
};

// A running mean with the largest and second-largest samples and the one outlier dropped.
template <typename T> class TMeanMaxStat : public TAggregationStat<T>
{
public:
    TMeanMaxStat(const char* statName, int16_t minimum);

    void Reset() override
    {
        TAggregationStat<T>::Reset();
        largest = second = dropped = StatArithmetic::Unset<T>();
    }
    T GetMean() const override;
    virtual void AddWeightedByValue(T x, int16_t w) { this->AddWeighted(x, w); }
    virtual void AddSample(T x);
    // The mean, with the second-largest sample (the largest while there is only one) in `max`.
    virtual T GetMeanAndMax(T& max) const;
    // Takes the largest sample out once when it is above `percent` of the mean.
    void DropOutlier(int32_t percent);

    T largest = StatArithmetic::Unset<T>();
    T second = StatArithmetic::Unset<T>();
    T dropped = StatArithmetic::Unset<T>();
    char name[kStatisticNameSize] = {};
};

// The sample rules of each value type (ParseStatistics.cpp), declared before any use.
template <> void TMeanMaxStat<double>::AddSample(double x);
template <> void TMeanMaxStat<int>::AddSample(int x);
template <> void TMeanMaxStat<int16_t>::AddSample(int16_t x);
template <> void TMeanMaxStat<TDim<int>>::AddSample(TDim<int> x);
template <> void TMeanMaxStat<TAcciStat>::AddSample(TAcciStat x);
template <> TAcciStat TMeanMaxStat<TAcciStat>::GetMean() const;
template <> void TMeanMaxStat<int>::DropOutlier(int32_t percent);

// Two statistics as one: counts and sums added (the side holding over 300 samples more standing for
// its surplus only), the minimums averaged, both extremes the larger of the two second-largest
// samples; the name is b's.
template <typename T> TMeanMaxStat<T> MergeStats(const TMeanMaxStat<T>& a, const TMeanMaxStat<T>& b);

template <typename T> class TScalarStat
{
public:
    TScalarStat(const char* statName, T start);
    virtual ~TScalarStat() = default;
    void Set(T v) { value = v; }
    T Get() const { return value; }
    void Increment() { value = T(value + 1); }

    T value;
    char name[kStatisticNameSize] = {};
};

// Directions and contexts the thickness getters are asked for.
inline constexpr int32_t kStatHorizontal = 8, kStatVertical = 16, kStatBothDirections = 24;
inline constexpr uint32_t kStatBeamed = 0x1000002, kStatUnbeamed = 0x1000004, kStatEither = 0x1000006,
                          kStatBarline = 0x1002000, kStatAllButBeamedH = 0x1010000;

// The means and maxima of how far detached heads lie from their stems.
struct TDetachedRanges
{
    int32_t headSide = 0, headSideMax = 0, offSide = 0, offSideMax = 0, rangeY = 0, rangeYMax = 0;
    int16_t rangeOfHeight = 0, rangeOfHeightMax = 0;
    int32_t beamGap = 0, beamGapMax = 0;
};

class TParseStatistics : public THNPObject
{
public:
    TParseStatistics();

    // What the stages read back, 0 where nothing is learned (a mean under its minimum). With pen
    // input every thickness is the pen width the map was set up with.
    double GetStrokeThicknessMean(int32_t direction, uint32_t context) const;
    int32_t GetStrokeThickness(int32_t direction, uint32_t context) const;
    // Solid heads (flag bit 0 clear) by context, `maxOut` the largest rounded; open heads (bit 0)
    // from the skin and the hole, of stemmed heads unless bit 8 is set.
    int32_t GetBulbHeadWidth(uint32_t context, uint32_t flags, int32_t* maxOut) const;
    int16_t GetOpenHeadClosureMean(bool stemmed) const;
    TDim<int> GetOpenHeadSkin(bool stemmed) const;
    TDim<int> GetOpenHeadSkinWithMax(bool stemmed, TDim<int>* maxOut) const;
    // The kind's own mean, else that of the solid heads of both contexts.
    int32_t GetLedgerWidth(bool beamed, bool open) const;
    int32_t GetLedgerSeparation(bool open) const;
    int32_t GetBeamedStemSeparation() const;
    bool GetBeamFitQuality(int16_t* hMean, int16_t* vMean, int16_t* hMax, int16_t* vMax) const;
    // 1 while no slope is learned.
    double GetObliqueSlope() const;
    void AddObliqueSample(double x) { obliqueSlope.AddSample(x); }
    // 0 under ten heads.
    int16_t GetSuspectOffsidePercent() const;
    int16_t GetObliqueStemPercent() const;
    TDim<int> GetDetachedBulbDim() const;
    // Drops each side's outlier once, then reads the means and maxima.
    bool GetDetachedRanges(TDetachedRanges& out);
    // Both sides together, each sample counted twice.
    int32_t GetDetachedRangeMean() const;
    int32_t GetGripWidth(int32_t* maxOut) const;
    // True when every kind has a mean size.
    bool GetAccidentalKindMeans(TAcciStat* sharp, TAcciStat* flat, TAcciStat* natural) const;
    // The three kinds' mean size and hole area, each kind's own hole area, the range; true when
    // anything is learned.
    bool GetAccidentalMeans(TDim<int>* size, int32_t* holeAreaAll, int32_t* holeAreaSharp, int32_t* holeAreaFlat,
                            int32_t* holeAreaNatural, int32_t* range) const;
    void CacheVerticalThickness() { cachedThicknessV = GetStrokeThicknessMean(kStatVertical, kStatEither); }
    int16_t GetLedgerCoverage() const;
    int32_t GetStemCurl(bool beamed) const;

    // Every statistic emptied and the counters back at their start; the quotas stay.
    void Reset();
    // Each statistic merged with the same one of `other` (MergeStats) and held to its window; the
    // counters stay this record's.
    bool Merge(const TParseStatistics& other);
    // The profile text, at most `size` - 1 characters and its NUL; the length written, 0 when the
    // whole text does not fit.
    int16_t WriteText(char* buffer, int32_t size) const;
    // Reads back every line it finds in order; a line it cannot read leaves its member alone.
    // `versionRead` tells whether the text began with the version line.
    bool ReadText(const char* text, bool* versionRead = nullptr);
    // The thickening probe's measure (ArticulatedLines.cpp): the mean of the thinner 60 % (at
    // least 3) of ten cross-sections of the line, samples above twice the expected size dropped.
    static double MeasureLineThickness(const TLinePrimitive& line, int32_t expectedSize);
    // How many beam groups, beam lines, stems and heads the stages of a pass may still learn from.
    void SetLearningQuota(int16_t groups, int16_t beamLines, int16_t stems, int16_t heads)
    {
        quotaBeamLines = beamLines, quotaGroups = groups, quotaHeads = heads, quotaStems = stems;
    }

    // A sharp, flat or natural's ink size and largest hole (its hole's box and weight only when
    // `withHole`) into its kind's statistic; false, the accidental unmarked, for any other kind.
    bool LearnFromAccidental(TAccidentalConstruct& accidental, bool withHole);

    int16_t quotaBeamLines = 0, quotaGroups = 0, quotaHeads = 0, quotaStems = 0;
    double cachedThicknessV = 0;

    TMeanMaxStat<double> beamedStemSeparation{"beamed_stem_separation", 4};
    TMeanMaxStat<double> unbeamedBulbHeadWidth{"unbeamed_bulb_headwidth", 10};
    TMeanMaxStat<double> beamedBulbHeadWidth{"beamed_bulb_headwidth", 10};
    TMeanMaxStat<int> openHeadClosureStemmed{"open_head_closure_pix_count_stemmed", 4};
    TMeanMaxStat<int> openHeadClosureUnstemmed{"open_head_closure_pix_count_unstemmed", 4};
    TMeanMaxStat<double> beamedThicknessH{"beamed_thickness_h", 7};
    TMeanMaxStat<double> unbeamedThicknessH{"unbeamed_thickness_h", 7};
    TMeanMaxStat<double> beamedThicknessV{"beamed_thickness_v", 7};
    TMeanMaxStat<double> unbeamedThicknessV{"unbeamed_thickness_v", 7};
    TMeanMaxStat<int> gripWidth{"grip width", 7};
    TMeanMaxStat<double> barlineThickness{"barline_thickness", 2};
    TMeanMaxStat<double> skinStemmedX{"open_head_skin_width_stemmed_x", 4};
    TMeanMaxStat<double> skinStemmedY{"open_head_skin_width_stemmed_y", 4};
    TMeanMaxStat<double> skinUnstemmedX{"open_head_skin_width_unstemmed_x", 4};
    TMeanMaxStat<double> skinUnstemmedY{"open_head_skin_width_unstemmed_y", 4};
    TMeanMaxStat<int> detachedHeadSideRangeX{"detached_solid_headside_range_x", 10};
    TMeanMaxStat<int> detachedOffSideRangeX{"detached_solid_offside_range_x", 10};
    TMeanMaxStat<double> obliqueSlope{"oblique_slope", 6};
    TMeanMaxStat<TDim<int>> detachedBulbDim{"detached_bulb_dim", 10};
    TMeanMaxStat<int> detachedBulbRangeY{"detached_bulb_range_y", 10};
    TMeanMaxStat<int16_t> detachedBulbRangeOfHeightY{"detached_bulb_range_of_height_y", 10};
    TMeanMaxStat<double> ledgerWidthBeamedSolid{"ll_width_beamed_solid", 6};
    TMeanMaxStat<double> ledgerWidthBeamedOpen{"ll_width_beamed_open", 6};
    TMeanMaxStat<double> ledgerWidthUnbeamedSolid{"ll_width_unbeamed_solid", 6};
    TMeanMaxStat<double> ledgerWidthUnbeamedOpen{"ll_width_unbeamed_open", 6};
    TMeanMaxStat<double> ledgerSeparationSolid{"ll_sep_solid", 6};
    TMeanMaxStat<double> ledgerSeparationOpen{"ll_sep_open", 6};
    TMeanMaxStat<int16_t> beamHFitQm{"beam_hfit_qm", 4};
    TMeanMaxStat<int16_t> beamVFitQm{"beam_vfit_qm", 4};
    TMeanMaxStat<int> beamToStemGap{"beam2stem_gap", 12};
    TMeanMaxStat<double> stemCurlBeamed{"stem_curl_beamed", 6};
    TMeanMaxStat<double> stemCurlUnbeamed{"stem_curl_unbeamed", 6};
    TMeanMaxStat<TAcciStat> accidentalDimSharp{"accidental_dim_sharp", 12};
    TMeanMaxStat<TAcciStat> accidentalDimFlat{"accidental_dim_flat", 12};
    TMeanMaxStat<TAcciStat> accidentalDimNatural{"accidental_dim_natural", 12};
    TMeanMaxStat<int> accidentalRange{"accidental_range", 12};

    TScalarStat<int16_t> version{"HNPVersion", kStatisticsTextVersion};
    TScalarStat<int16_t> headCount{"head_count", 0};
    TScalarStat<int16_t> suspectOffsideCount{"suspect_offside_count", 0};
    TScalarStat<int16_t> bulbStemCount{"bulb_stem_count", 0};
    TScalarStat<int16_t> obliqueStemCount{"oblique_stem_count", 0};
    TScalarStat<int16_t> openStemCount{"open_stem_count", 0};
};

// The stored pen thickness of the statistics when one was learned, else the fallback.
inline double PositiveOr(const TParseStatistics& statistics, double fallback)
{
    return statistics.cachedThicknessV > 1e-5 ? statistics.cachedThicknessV : fallback;
}
