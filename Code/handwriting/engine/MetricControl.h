// The metric control stage: the pen- and head-dependent metrics re-derived from what the statistics
// learned about the writer (at every pass start and after the construct stages), the pen estimate
// of the statistics pass, and the head search of one stem with its single retry.
#pragma once
#include "engine/ValueTypes.h"

#include <array>
#include <cstdint>
#include <functional>

class TParseDispatcher;
class TStemConstruct;
class TpHeadConstructVector;

// How one stem's head search may be retried: a retry shortens the reach by `limit` percent.
class TMetricControl
{
public:
    TMetricControl() = default;
    explicit TMetricControl(int16_t limit) : limit(limit) {}
    virtual ~TMetricControl() = default;
    void SetRetry() { retry = true; }
    bool IsRetry() const { return retry; }
    int16_t limit = 0;
    int16_t bestScore = 0;  // the run search raises it; nothing reads it
    bool retry = false;
};

// The values the stage keeps for the parse under way: the learned head and pen measures in
// pixels, and the metrics of its own that the stave-size table has no place for.
struct TMetricFields
{
    static constexpr double kUnsetPen = 2147483647.0;
    const TParseDispatcher* owner = nullptr;
    int32_t parallelLineLimit = 0;
    double penWidth = 0;
    std::array<double, 2> penPair{kUnsetPen, kUnsetPen};  // the last refused estimate
    int32_t penWidthRounded = 0;
    int32_t verticalThickness = 0;
    int32_t openHeadWidth = 0, scaledOpenHeadWidth = 0, headWidth = 0;
    int32_t headSearchExtent = 0, headOffset = 0;
    TDim<int> halfHeadSize{0, 0};
    int32_t learnedStemValue = 0;
    int16_t closurePixelsStemmed = 0, closurePixelsUnstemmed = 0;
    std::array<double, 2> wideHeadExtents{0, 0};
    int16_t fitTolerance = 50;
    int32_t stemLengthUnit = 0;
    bool suspectOffSide = false;
    TSPoint penSize{0, 0};
    int32_t smallHeadLimit = 0;  // pen input: narrower region heads are small
    // Metrics of this stage: the ledger reach, the free-end width limit, the open-head spans.
    int32_t penMetric31 = 0, penMetric32 = 0, penMetric33 = 0, penMetric34 = 0;
    bool obliqueWriter = false;
    std::array<TDim<int>, 4> penDims{};
};

// The record of the dispatcher's parse (a new parse starts it afresh).
TMetricFields& MetricFieldsOf(const TParseDispatcher& d);

namespace MetricControl {

// The pen class of a (vertical, horizontal) thickness pair; the dispatcher's pen width follows it
// (with pen input the width the engine was set up with). An unset pair is the lowest class.
int32_t SetPenWidth(TParseDispatcher& d, const std::array<double, 2>& pair);
int32_t PenClass(const std::array<double, 2>& pair);
// The expected head width (mode 1 open heads, 2 solid) from what is learned, else from S.
int32_t GetHeadWidth(TParseDispatcher& d, uint32_t context, uint32_t mode, int32_t* extra = nullptr);
void ComputeHeadReach(TParseDispatcher& d, bool wide, uint32_t context);
// A head search of a stem in place of the run search at its head end (the tests' own).
using TStemHeadSearch = std::function<bool(TParseDispatcher&, TMetricControl*, int32_t mode, TStemConstruct&)>;
TStemHeadSearch& StemHeadSearch();
// The stem's heads, searched once more with the control's retry set when the first search finds
// none; null when neither finds any.
bool BuildStemHeads(TParseDispatcher& d, TMetricControl* control, int32_t mode, TStemConstruct& stem);

}  // namespace MetricControl
