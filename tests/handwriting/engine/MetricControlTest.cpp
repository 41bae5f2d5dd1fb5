// The metric control stage: pen classes, the pen estimate of the statistics pass, the ramps of the
// pass start, the fit limits without samples, the single retry of a stem's head search, and a
// profile whose values are zero, negative or not finite.
#include "ParserFixture.h"

#include "engine/MetricControl.h"

#include <cmath>
#include <limits>

namespace {

// Each test starts on a dispatcher that has already been through one parse step, so its metric
// fields and the engine's metric table are filled before a test reads, copies or changes them.
class MetricControlTest : public ParserTest
{
protected:
    void SetUp() override
    {
        ParserTest::SetUp();
        RunParseStep(*dispatcher, 10);
    }
    void TearDown() override
    {
        // The search hook is reached through a static accessor and outlives the test. The lambda
        // installed below captures locals by reference, so leaving it in place would let a later
        // search call into a dead stack frame.
        MetricControl::StemHeadSearch() = nullptr;
        ParserTest::TearDown();
    }
    // Enough samples of one thickness for every direction and context.
    void LearnThickness(double t)
    {
        // Horizontal and vertical, beamed and unbeamed get the same value, so whichever of the
        // four an estimate draws on, it comes out as t.
        TParseStatistics& s = dispatcher->GetStatistics();
        for (int i = 0; i < 10; ++i)
        {
            s.unbeamedThicknessH.AddSample(t), s.beamedThicknessH.AddSample(t);
            s.unbeamedThicknessV.AddSample(t), s.beamedThicknessV.AddSample(t);
        }
    }
};

}  // namespace

TEST_F(MetricControlTest, PenClassOfMeanThickness)
{
    struct Case
    {
        double thickness;
        int32_t pen;
    };
    // The class steps lie between 3 and 4 and between 7 and 8: 4 to 7 share class 2.
    const Case cases[] = {{3, 1}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.thickness);
        EXPECT_EQ(MetricControl::SetPenWidth(*dispatcher, {c.thickness, c.thickness}), c.pen);
        EXPECT_EQ(MetricFieldsOf(*dispatcher).penWidthRounded, int32_t(c.thickness));
    }
    // A pair with no pen set yields the lowest int32_t, below the classes 1 to 3 of the table
    // above.
    EXPECT_EQ(MetricControl::PenClass({TMetricFields::kUnsetPen, TMetricFields::kUnsetPen}), INT32_MIN);
}

TEST_F(MetricControlTest, PenEstimateIsConfirmedOnceThenComparedByClass)
{
    struct Round
    {
        double thickness;
        bool accepted;
    };
    // The first estimate is stored and the pass runs again; a thinner pen (lower class) is stored
    // in its turn; one of the stored class or higher ends the statistics pass.
    const Round rounds[] = {{8, false}, {4, false}, {4, true}};
    int n = 0;
    for (const Round& r : rounds)
    {
        SCOPED_TRACE(n++);
        // Clearing the samples keeps the 8s of round one out of the mean of round two. The stored
        // pen pair has to survive this, because the next estimate is compared with it.
        dispatcher->GetStatistics().Reset();
        LearnThickness(r.thickness);
        // n was already raised inside the trace line, so the passes are numbered 1, 2 and 3 here.
        EXPECT_EQ(dispatcher->AcceptPenEstimate(n), r.accepted);
        EXPECT_DOUBLE_EQ(MetricFieldsOf(*dispatcher).penPair[0], r.accepted ? 4.0 : r.thickness);
    }
    // Nothing learned: no estimate to wait for.
    dispatcher->GetStatistics().Reset();
    EXPECT_TRUE(dispatcher->AcceptPenEstimate(1));
}

TEST_F(MetricControlTest, PassStartRampsWithTheStrokeThickness)
{
    struct Case
    {
        double thickness;
        bool firstInk;
        int barline7, barline8;
    };
    // The first value follows the thickness alone, 80 for a thin stroke and 20 for a thick one.
    // The second equals it unless firstInk is set, which holds it at 15 for both thicknesses.
    const Case cases[] = {{4, false, 80, 80}, {11, false, 20, 20}, {4, true, 80, 15}, {12, true, 20, 15}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.thickness);
        dispatcher->GetStatistics().Reset();
        LearnThickness(c.thickness);
        ASSERT_TRUE(dispatcher->RefreshPenMetrics(c.firstInk));
        const TEngineMetricTable& m = HandwritingEngine.engineMetrics;
        EXPECT_EQ(m.gBarlineMetric7, c.barline7);
        EXPECT_EQ(m.gBarlineMetric8, c.barline8);
        // Integer arithmetic, and the order counts: for 20 and 15, 35 / 2 truncates to 17, and 17
        // * 120 / 100 to 20, where dividing once at the end would give 21.
        EXPECT_EQ(m.gRegionMetric6, (c.barline7 + c.barline8) / 2 * 120 / 100);
    }
}

TEST_F(MetricControlTest, FitLimitsWithoutAndWithSamples)
{
    ASSERT_TRUE(dispatcher->UpdateMetricsFromStatistics(0, true));
    EXPECT_EQ(HandwritingEngine.engineMetrics.gBeamMetric5, 50);
    EXPECT_EQ(HandwritingEngine.engineMetrics.gBeamMetric6, 50);
    EXPECT_EQ(MetricFieldsOf(*dispatcher).fitTolerance, 50);
    TParseStatistics& s = dispatcher->GetStatistics();
    for (int i = 0; i < 6; ++i) s.beamHFitQm.AddSample(int16_t(70)), s.beamVFitQm.AddSample(int16_t(60));
    ASSERT_TRUE(dispatcher->UpdateMetricsFromStatistics(0, true));
    EXPECT_EQ(HandwritingEngine.engineMetrics.gBeamMetric5, 70);
    EXPECT_EQ(HandwritingEngine.engineMetrics.gBeamMetric6, 60);
    // With samples the tolerance is the sum of both limits, 70 + 60; without any it is 50, not 50
    // + 50.
    EXPECT_EQ(MetricFieldsOf(*dispatcher).fitTolerance, 130);
}

TEST_F(MetricControlTest, HeadSearchIsRetriedOnceAndOnlyWithAControl)
{
    struct Case
    {
        bool control;
        bool findsOnRetry;
        int calls;
        bool found;
    };
    // With a control, a failed first call leads to exactly one more, whether or not that one finds
    // a head. Without a control there is nothing to carry the retry mark, so the search ends after
    // one call even though findsOnRetry is set.
    const Case cases[] = {{true, false, 2, false}, {true, true, 2, true}, {false, true, 1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.control);
        TStemConstruct* stem = Stem(60);
        THeadConstruct head(stem->GetRegion(), TSPoint{64, 50}, 3);
        int calls = 0;
        std::vector<bool> retries;
        // This replaces the real search. It adds a head just on a call whose control is marked as
        // a retry, so the first call fails in all three cases.
        MetricControl::StemHeadSearch() = [&](TParseDispatcher&, TMetricControl* k, int32_t, TStemConstruct& s) {
            ++calls;
            retries.push_back(k && k->IsRetry());
            if (c.findsOnRetry && k && k->IsRetry()) s.heads.push_back(&head);
            return !s.heads.empty();
        };
        // A new control for each case, so that the retry mark left by one case cannot reach the
        // next.
        TMetricControl control(15);
        EXPECT_EQ(MetricControl::BuildStemHeads(*dispatcher, c.control ? &control : nullptr, 94, *stem), c.found);
        EXPECT_EQ(calls, c.calls);
        EXPECT_FALSE(retries.front());
        if (c.calls == 2)
        {
            EXPECT_TRUE(retries.back());
        }
        // The head is a local of this loop pass, so its pointer must leave the stem before the
        // head is destroyed.
        stem->heads.clear();
    }
}

TEST_F(MetricControlTest, LearnedValuesOutOfReasonKeepTheDefaults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const TEngineMetricTable before = HandwritingEngine.engineMetrics;
    ASSERT_TRUE(dispatcher->UpdateMetricsFromStatistics(0, true));
    // Copied after an update without samples: these are the values that the fields must fall back
    // to for each bad input below.
    const TMetricFields defaults = MetricFieldsOf(*dispatcher);
    for (double v : {0.0, -5.0, nan, inf, 1e9})
    {
        SCOPED_TRACE(v);
        // Restoring the table keeps a value that slipped through in one round from affecting the
        // next.
        HandwritingEngine.engineMetrics = before;
        TParseStatistics& s = dispatcher->GetStatistics();
        s.Reset();
        for (int i = 0; i < 12; ++i)
        {
            s.unbeamedBulbHeadWidth.AddSample(v), s.beamedBulbHeadWidth.AddSample(v);
            s.unbeamedThicknessV.AddSample(v), s.unbeamedThicknessH.AddSample(v);
            s.skinStemmedX.AddSample(v), s.skinUnstemmedY.AddSample(v);
            // This statistic is fed integers, and converting NaN or infinity to int is undefined,
            // so those become 0; 1e9 is held to 1000000 and -5 goes in unchanged.
            s.openHeadClosureStemmed.AddSample(std::isfinite(v) ? int(std::max(-1e6, std::min(v, 1e6))) : 0);
        }
        ASSERT_TRUE(dispatcher->UpdateMetricsFromStatistics(0, true));
        ASSERT_TRUE(dispatcher->RefreshPenMetrics(false));
        const TMetricFields& f = MetricFieldsOf(*dispatcher);
        EXPECT_EQ(f.headWidth, defaults.headWidth);
        EXPECT_EQ(f.headOffset, defaults.headOffset);
        EXPECT_EQ(f.headSearchExtent, defaults.headSearchExtent);
        EXPECT_EQ(f.closurePixelsStemmed, 0);
        // The pen width need not equal its default, but it must remain usable as a positive,
        // finite number.
        EXPECT_TRUE(std::isfinite(f.penWidth) && f.penWidth > 0);
        EXPECT_TRUE(std::isfinite(f.wideHeadExtents[0]) && std::isfinite(f.wideHeadExtents[1]));
        EXPECT_EQ(HandwritingEngine.engineMetrics.gPenMetric23, before.gPenMetric23);
        // The bad statistics are taken as not learned.
        if (v != 0.0)
        {
            EXPECT_EQ(s.unbeamedBulbHeadWidth.count, 0);
        }
    }
}

// A parse's learned fields are its own: the next parse's dispatcher may be handed the freed one's
// memory (and, after an engine reset, its fill label), and still starts from the stave defaults.
TEST_F(MetricControlTest, AParseInTheMemoryOfTheLastOneLearnsAfresh)
{
    // A copy rather than a reference, because the dispatcher that owns these fields is destroyed
    // in the loop.
    const TMetricFields defaults = MetricFieldsOf(*dispatcher);
    // Conspicuous values that would show up in the next dispatcher if it took over old fields; the
    // end of each round plants them again.
    MetricFieldsOf(*dispatcher).headWidth = 999, MetricFieldsOf(*dispatcher).penWidthRounded = 77;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        // The old dispatcher is freed before the new one is built. Assigning directly would
        // construct the new one while the old still held its memory, so the block could not be
        // reused.
        dispatcher.reset();
        HandwritingEngine.Reset();
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), 10, true);
        RunParseStep(*dispatcher, 10);
        EXPECT_EQ(MetricFieldsOf(*dispatcher).headWidth, defaults.headWidth);
        EXPECT_EQ(MetricFieldsOf(*dispatcher).penWidthRounded, defaults.penWidthRounded);
        MetricFieldsOf(*dispatcher).headWidth = 999, MetricFieldsOf(*dispatcher).penWidthRounded = 77;
    }
}
