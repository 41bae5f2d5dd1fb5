// What the user's statistics take from accepted constructs: an accidental by its kind, with or
// without its hole.
#include "EngineFixture.h"

#include "engine/ConstructKinds.h"
#include "engine/ParseStatistics.h"

namespace {

// A ring of ink 10 x 9 round a hole of 6 x 5 = 30 pixels.
const std::vector<const char*> kRing = {"##########", "##########", "##......##", "##......##", "##......##",
                                        "##......##", "##......##", "##########", "##########"};

}  // namespace

using StatisticsLearning = HandwritingEngineTest;

TEST_F(StatisticsLearning, AnAccidentalGoesToItsKindsStatistic)
{
    struct Case
    {
        uint8_t type;
        bool withHole, learned;
        // Pointer to the one statistic that should receive the sample; null for the kinds that are
        // not learned.
        TMeanMaxStat<TAcciStat> TParseStatistics::*member;
    };
    const Case cases[] = {
        {2, true, true, &TParseStatistics::accidentalDimSharp},
        {3, false, true, &TParseStatistics::accidentalDimFlat},
        {1, true, true, &TParseStatistics::accidentalDimNatural},
        {5, true, false, nullptr},  // a double flat
        {4, true, false, nullptr},  // a double sharp
    };
    for (const Case& c : cases)
    {
        HandwritingEngine.Reset();
        // The ring's hole, 6 x 5 = 30 pixels, lies above both figures set here: 30 against 20, and
        // 6 x 5 against 3 x 3.
        HandwritingEngine.metrics.defaultHoleSize = 20;
        HandwritingEngine.metrics.minHoleAnalysisSize = TDim<int>(3, 3);
        LabelledPicture ring(kRing);
        ASSERT_TRUE(ring.region->AnalyseClosures(nullptr));
        TAccidentalConstruct accidental(ring.region.get(), nullptr);
        accidental.type = c.type;
        TParseStatistics s;
        EXPECT_EQ(s.LearnFromAccidental(accidental, c.withHole), c.learned) << int(c.type);
        EXPECT_EQ(accidental.IsLearned(), c.learned) << int(c.type);
        // The total over all three statistics shows that a sample was neither lost nor entered
        // twice; the size check below then shows that it landed in the expected one.
        int32_t samples = 0;
        for (auto* m : {&s.accidentalDimSharp, &s.accidentalDimFlat, &s.accidentalDimNatural}) samples += m->count;
        EXPECT_EQ(samples, c.learned ? 1 : 0) << int(c.type);
        // A null member pointer must not be applied to s, so the unlearned kinds end here.
        if (!c.member) continue;
        // With exactly one sample taken, the sum is that sample itself and its fields compare
        // directly.
        const TAcciStat& got = (s.*c.member).sum;
        EXPECT_EQ(got.size, ring.region->GetSize()) << int(c.type);
        // The area is kept even without the hole: the flat still gives 30, while its hole weight
        // and hole size stay 0.
        EXPECT_EQ(got.holeArea, 30) << int(c.type);
        EXPECT_EQ(got.holeWeight, c.withHole ? 100 : 0) << int(c.type);
        if (c.withHole)
            EXPECT_TRUE(got.holeSize.width > 0 && got.holeSize.height > 0) << int(c.type);
        else
            EXPECT_EQ(got.holeSize, TDim<int>(0, 0)) << int(c.type);
    }
}
