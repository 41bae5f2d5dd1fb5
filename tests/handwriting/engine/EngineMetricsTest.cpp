// The parse step's metrics: the size factor, a sample of every metric family for a scanned page
// and for pen input, the options that reach metrics (and the one that does not), and the pen width
// left unset until it is measured.
#include "EngineFixture.h"

#include "engine/EngineFacade.h"
#include "engine/EngineMetricTable.h"
#include "reading/task/StaveRecord.h"

#include <cstring>
#include <set>
#include <string>

namespace {

class EngineMetricsTest : public HandwritingEngineTest
{
protected:
    void TearDown() override
    {
        // Metrics tests prepare an engine and may stop before freeing it; one left alive would
        // make the next test's HNPCreate wait.
        HNPFree();
        HandwritingEngineTest::TearDown();
    }

    // Prepares a one-stave parse of stave size `s`, scanned or drawn.
    void Prepare(int16_t s, bool ink, uint64_t options = 0)
    {
        ASSERT_TRUE(HNPCreate());
        THNPParameterBlock block;
        // The input kind is added to the caller's options, so a case need only name the extra bits
        // it tries out.
        block.options = options | (ink ? kHNPInkInput : 0);
        const int32_t w = 400, h = 300;
        std::vector<uint8_t> page(OneBitRowBytes(w) * size_t(h), 0);
        ASSERT_TRUE(HNPSetup(ink ? nullptr : page.data(), nullptr, w, h, block));
        m_shapes = std::make_unique<TStaffLineShapes>();
        for (int l = 0; l < kStaffShapeLines; ++l)
            for (int j = 0; j < kStaffShapeSamples; ++j) m_shapes->lines[l][j] = int16_t(l * s);
        m_stave = TStaveRecord();
        // The stave starts at row 60 and is four gaps high: S = 40 ends at row 220, inside the 300
        // rows of the page.
        m_stave.left = 0, m_stave.right = int16_t(w), m_stave.top = 60, m_stave.bottom = int16_t(60 + 4 * s);
        m_stave.thickness = 2;
        ASSERT_TRUE(HNPPrepareParse(&m_stave, ink ? nullptr : m_shapes.get(), 1));
        ASSERT_EQ(HandwritingEngine.metrics.staveSize, s);
    }

    // Members rather than locals, so that the stave and its traced lines outlive Prepare, which
    // hands their addresses to the engine.
    std::unique_ptr<TStaffLineShapes> m_shapes;
    TStaveRecord m_stave{};
};

const TEngineMetricEntry* Entry(const char* name)
{
    // A linear search by exact name; an unknown name gives null, which Metric turns into a test
    // failure.
    for (const TEngineMetricEntry& e : kEngineMetricEntries)
        if (std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

// A metric's value (a pair's first value; `second` gets a pair's second).
double Metric(const char* name, double* second = nullptr)
{
    const TEngineMetricEntry* e = Entry(name);
    if (!e) ADD_FAILURE() << "no metric " << name;
    // ADD_FAILURE records the failure but does not return, so this second check keeps the null
    // entry from being used below.
    if (!e) return -1e9;
    // The entry's offset counts bytes from the start of the metric table, hence the char pointer.
    const char* p = reinterpret_cast<const char*>(&HandwritingEngine.engineMetrics) + e->offset;
    // The argument's value is ignored; its type selects T. Copying the bytes avoids reading
    // through a pointer of the wrong type.
    auto read = [p]<typename T>(T) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    // Every type is widened to double, which holds each of these integer types exactly, so one
    // comparison serves all metrics.
    switch (e->type)
    {
    case TEngineMetricType::kInt32: return read(int32_t());
    case TEngineMetricType::kInt16: return read(int16_t());
    case TEngineMetricType::kUInt16: return read(uint16_t());
    case TEngineMetricType::kByte: return read(uint8_t());
    case TEngineMetricType::kDouble: return read(double());
    case TEngineMetricType::kPair:
    {
        const TDim<int> d = read(TDim<int>());
        if (second) *second = d.height;
        return d.width;
    }
    }
    return -1e9;
}

}  // namespace

TEST_F(EngineMetricsTest, TheListHasEveryMetricOnce)
{
    EXPECT_EQ(kEngineMetricCount, 433);
    // insert answers false in its second member for a name already in the set, so a duplicate
    // fails and is named.
    std::set<std::string> names;
    for (const TEngineMetricEntry& e : kEngineMetricEntries) EXPECT_TRUE(names.insert(e.name).second) << e.name;
}

TEST_F(EngineMetricsTest, SizeFactorFollowsTheStaveSize)
{
    struct Case
    {
        int32_t s, k;
    };
    // The factor is 100 for the sizes tried from 26 to 32, above it for smaller staves and below
    // it for larger ones.
    const Case cases[] = {{20, 115}, {25, 106}, {26, 100}, {29, 100}, {32, 100}, {33, 97}, {40, 91}};
    for (const Case& c : cases) EXPECT_EQ(SizeFactorFor(c.s, 300), c.k) << c.s;
    // At 600 dpi a stave of 58 pixels is written as large as one of 29 at 300.
    EXPECT_EQ(SizeFactorFor(58, 600), 100);
    // 80 pixels at 600 dpi count as 40 at 300, which gives the 91 of the table above.
    EXPECT_EQ(SizeFactorFor(80, 600), 91);
}

TEST_F(EngineMetricsTest, ParseStepSetsSizeFactorAndTailedRestReach)
{
    struct Case
    {
        int16_t s;
        int32_t k, tailedRest9;
    };
    // The reach is S x 235 / 100 scaled by the size factor.
    const Case cases[] = {{25, 106, 61}, {26, 100, 61}, {29, 100, 68}, {33, 97, 74}, {40, 91, 85}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.s);
        Prepare(c.s, false);
        EXPECT_EQ(HandwritingEngine.sizeFactor, c.k);
        EXPECT_EQ(HandwritingEngine.engineMetrics.gTailedRestMetric9, c.tailedRest9);
        // The three fractions round to the nearest whole number, an exact half going down: S = 25
        // gives 12, 6 and 3, while S = 29 gives 14, 7 and 4.
        EXPECT_EQ(HandwritingEngine.metrics.halfStave, c.s >> 1);
        EXPECT_EQ(HandwritingEngine.metrics.quarterStave, (c.s + 1) >> 2);
        EXPECT_EQ(HandwritingEngine.metrics.eighthStave, (c.s + 3) >> 3);
        // Each round has to free its engine, since the next Prepare creates another and HNPCreate
        // waits while one exists.
        HNPFree();
    }
}

TEST_F(EngineMetricsTest, EveryFamilyForBothInputs)
{
    struct Case
    {
        const char* name;
        double scanned, ink;
    };
    // At S = 40; the pen width is not measured yet.
    const Case cases[] = {
        {"gStemMetric3", 20, 18},          {"gHeadMetric23", 68, 54},
        {"gHeadMetric15", 2.024581932313, 2.024581932313},
        {"gHeadOnStemMetric2", 0, 36},     {"gHeadOnStemMetric1", 50, 50},
        {"gBeamMetric8", 3200, 3200},      {"gSpotMetric3", 70, 80},
        {"gStemBuildMetric1", 32, 32},     {"gStemHeadMetric5", 20, 13},
        {"gStaffMetric14", 80, 5},         {"gStaffMetric18", 260, 260},
        {"gConstructMetric3", 88, 52},     {"gConstructMetric8", 125, 68},
        {"gConstructMetric10", 4, 4},      {"gResultMetric1", 0, 0},
        {"gAccidentalMetric11", 140, 105}, {"gAccidentalMetric20", -6, -6},
        {"gAccidentalMetric2", 40, 40},    {"gKeySigMetric4", 280, 280},
        {"gArcMetric1", 98, 98},           {"gRestMetric6", 260, 260},
        {"gTailedRestMetric9", 85, 85},    {"gBarlineMetric17", -1.200796326795, -1.200796326795},
        {"gDotMetric2", 40, 40},           {"gPenMetric23", 20, 20},
        {"gPenMetric18", 7, 7},            {"gPenMetric29", 0, 180},
        {"gParseMetric3", 20, 20},         {"gRegionMetric30", 40, 20},
        {"gRegionMetric1", 3, 3},          {"gProfileMetric11", 144, 144},
        {"gHeadMetric50", 0, kEmptyValue}, {"gStaffMetric4", 0, 0},
    };
    for (bool ink : {false, true})
    {
        SCOPED_TRACE(ink ? "pen" : "scanned");
        Prepare(40, ink);
        for (const Case& c : cases) EXPECT_DOUBLE_EQ(Metric(c.name), ink ? c.ink : c.scanned) << c.name;
        // Receives the height of a pair; Metric itself returns the width.
        double second = 0;
        EXPECT_EQ(Metric("gStemMetric1", &second), 60);
        EXPECT_EQ(second, 120);
        // The pen pair's first value stays unset until the pen is measured; no wrapped product.
        EXPECT_EQ(Metric("gPenMetric30", &second), ink ? kEmptyValue : 0);
        // The second value does not wait for the pen width: it is 28 here at S = 40 and 14 at S =
        // 20 in the last test.
        EXPECT_EQ(second, ink ? 28 : 0);
        // The stages' width limits are the table's.
        EXPECT_EQ(HandwritingEngine.metrics.wideUpper, 3200);
        EXPECT_EQ(HandwritingEngine.metrics.narrowLower, ink ? 13 : 20);
        HNPFree();
    }
}

TEST_F(EngineMetricsTest, OptionsThatReachMetrics)
{
    const uint64_t bit13 = 1ull << 13, bit14 = 1ull << 14, bit18 = 1ull << 18;
    struct Case
    {
        const char* what;
        bool ink;
        uint64_t options;
        int32_t accidental2, accidental15, headOnStem2;
        uint8_t result1;
    };
    // S = 20.
    const Case cases[] = {
        {"scanned", false, 0, 20, 28, 0, 0},
        {"scanned, ink-metric bit ignored", false, bit18, 20, 28, 0, 0},
        {"scanned, bit 14", false, bit14, 20, 28, 0, 1},
        {"pen", true, 0, 20, 28, 18, 0},
        {"pen, ink-metric option", true, bit18, 15, 70, 14, 0},
        {"pen, bit 14", true, bit14, 20, 28, 18, 1},
        {"pen, bit 13", true, bit13, 20, 28, 18, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Prepare(20, c.ink, c.options);
        const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
        EXPECT_EQ(m.gAccidentalMetric2, c.accidental2);
        EXPECT_EQ(m.gAccidentalMetric15, c.accidental15);
        EXPECT_EQ(m.gHeadOnStemMetric2, c.headOnStem2);
        EXPECT_EQ(m.gResultMetric1, c.result1);
        EXPECT_EQ(m.gStaffMetric4, 0);  // option bit 13 reaches no metric
        HNPFree();
    }
}

TEST_F(EngineMetricsTest, AMeasuredPenWidthFeedsThePenMetrics)
{
    // Prepare has already filled the table once, with the pen width still unset.
    Prepare(20, true);
    gHNPEngine->dispatcher->GridStepFromPenWidths(3, 3);
    // A new pen width does not reach the table by itself: the metrics are computed again, first
    // the initial values and then the adjustment.
    InitEngineMetrics();
    AdjustEngineMetrics();
    // 3 x 180 / 100 is 5.4, cut to 5, where the unmeasured pen left kEmptyValue.
    EXPECT_EQ(HandwritingEngine.engineMetrics.gHeadMetric50, 5);  // 3 x 180 / 100
    EXPECT_EQ(HandwritingEngine.engineMetrics.gPenMetric30, TDim<int>(5, 14));
}
