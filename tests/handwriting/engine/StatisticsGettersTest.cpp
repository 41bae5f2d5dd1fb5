// What the stages read back of the statistics: the thickness by direction and context with the
// merged contexts, head widths of both kinds, the fallbacks of ledger widths, the detached reach,
// accidentals, and two statistics merged as one.
#include "EngineFixture.h"

#include "engine/ParseStatistics.h"

namespace {

template <typename T, typename V> void Fill(TMeanMaxStat<T>& s, int n, V value)
{
    for (int i = 0; i < n; ++i) s.AddSample(T(value));
}

}  // namespace

using StatisticsGettersTest = HandwritingEngineTest;

TEST_F(StatisticsGettersTest, ThicknessByDirectionAndContext)
{
    TParseStatistics s;
    Fill(s.beamedThicknessH, 7, 2.0), Fill(s.unbeamedThicknessH, 7, 4.0);
    Fill(s.beamedThicknessV, 7, 6.0), Fill(s.unbeamedThicknessV, 7, 8.0);
    Fill(s.barlineThickness, 2, 10.0);
    struct Case
    {
        int32_t direction;
        uint32_t context;
        double mean;
    };
    const Case cases[] = {
        {8, kStatBeamed, 2},         {8, kStatUnbeamed, 4},   {8, kStatEither, 3},       {8, kStatBarline, 3},
        {16, kStatBeamed, 6},        {16, kStatUnbeamed, 8},  {16, kStatEither, 7},      {16, kStatBarline, 10},
        {16, kStatAllButBeamedH, 0}, {24, kStatBeamed, 4},    {24, kStatUnbeamed, 6},    {24, kStatAllButBeamedH, 6},
        {24, kStatEither, 5},        {24, kStatBarline, 5},   {32, kStatBeamed, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(s.GetStrokeThicknessMean(c.direction, c.context), c.mean) << c.direction << " " << c.context;
}

TEST_F(StatisticsGettersTest, AMeanNeedsItsMinimumAndMergedContextsPoolTheirSamples)
{
    TParseStatistics s;
    Fill(s.unbeamedThicknessV, 6, 3.0);
    EXPECT_EQ(s.GetStrokeThickness(16, kStatUnbeamed), 0);
    Fill(s.unbeamedThicknessV, 4, 3.0);
    EXPECT_EQ(s.GetStrokeThickness(16, kStatUnbeamed), 3);
    // Four samples each side: neither side alone, both together.
    Fill(s.beamedThicknessH, 4, 2.0), Fill(s.unbeamedThicknessH, 4, 3.0);
    EXPECT_EQ(s.GetStrokeThickness(8, kStatBeamed), 0);
    EXPECT_DOUBLE_EQ(s.GetStrokeThicknessMean(8, kStatEither), 2.5);
    EXPECT_EQ(s.GetStrokeThickness(8, kStatEither), 3);
    // The stored vertical thickness stands in for a fallback once cached.
    EXPECT_DOUBLE_EQ(PositiveOr(s, 4.5), 4.5);
    s.CacheVerticalThickness();
    EXPECT_DOUBLE_EQ(PositiveOr(s, 4.5), 3.0);
}

TEST_F(StatisticsGettersTest, PenInputThicknessIsTheSetUpPenWidth)
{
    TParseStatistics s;
    Fill(s.unbeamedThicknessV, 10, 3.0);
    auto map = std::make_unique<TRegionMap>(new TBitmap(20, 120, 32, 0, 300), 5, 0);
    HandwritingEngine.currentRegionMap = map.get();
    HandwritingEngine.metrics.scannedInput = false;
    EXPECT_DOUBLE_EQ(s.GetStrokeThicknessMean(16, kStatUnbeamed), 5.0);
    EXPECT_DOUBLE_EQ(s.GetStrokeThicknessMean(8, kStatBarline), 5.0);
    EXPECT_DOUBLE_EQ(s.GetStrokeThicknessMean(32, kStatBeamed), 5.0);
    HandwritingEngine.currentRegionMap = nullptr;
}

TEST_F(StatisticsGettersTest, HeadWidthsOfSolidAndOpenHeads)
{
    TParseStatistics s;
    int32_t max = -1;
    EXPECT_EQ(s.GetBulbHeadWidth(kStatBeamed, 0, &max), 0);
    EXPECT_EQ(max, 0);
    Fill(s.beamedBulbHeadWidth, 9, 12.0), Fill(s.beamedBulbHeadWidth, 1, 20.0);
    EXPECT_EQ(s.GetBulbHeadWidth(kStatBeamed, 0, &max), 13);  // 12.8
    EXPECT_EQ(max, 12);                                       // the second largest
    EXPECT_EQ(s.GetBulbHeadWidth(kStatUnbeamed, 0, nullptr), 0);
    // Five beamed and five unbeamed samples of 10 pool to the ten the mean needs.
    TParseStatistics t;
    Fill(t.beamedBulbHeadWidth, 5, 10.0), Fill(t.unbeamedBulbHeadWidth, 5, 10.0);
    EXPECT_EQ(t.GetBulbHeadWidth(kStatEither, 0, nullptr), 10);

    // An open head: skin (2, 3) round a hole of 50 pixels, whose radius truncates to 3.
    Fill(s.skinStemmedX, 4, 2.0), Fill(s.skinStemmedY, 4, 3.0), Fill(s.openHeadClosureStemmed, 4, 50);
    max = -1;
    EXPECT_EQ(s.GetBulbHeadWidth(kStatBeamed, 1, &max), 11);
    EXPECT_EQ(max, -1);
    EXPECT_EQ(s.GetBulbHeadWidth(kStatBeamed, 0x101, nullptr), 0);  // stemless heads: nothing learned
    EXPECT_EQ(s.GetOpenHeadSkin(true), TDim<int>(2, 3));
    TDim<int> skinMax;
    EXPECT_EQ(s.GetOpenHeadSkinWithMax(true, &skinMax), TDim<int>(2, 3));
    EXPECT_EQ(skinMax, TDim<int>(2, 3));
}

TEST_F(StatisticsGettersTest, FallbacksAndCounters)
{
    TParseStatistics s;
    EXPECT_DOUBLE_EQ(s.GetObliqueSlope(), 1.0);
    Fill(s.ledgerWidthBeamedSolid, 3, 10.0), Fill(s.ledgerWidthUnbeamedSolid, 3, 14.0);
    EXPECT_EQ(s.GetLedgerWidth(true, true), 12);
    EXPECT_EQ(s.GetLedgerWidth(false, false), 12);
    Fill(s.ledgerWidthUnbeamedSolid, 3, 14.0);
    EXPECT_EQ(s.GetLedgerWidth(false, false), 14);
    Fill(s.ledgerSeparationOpen, 6, 9.0);
    EXPECT_EQ(s.ledgerSeparationSolid.GetMean(), 0);
    EXPECT_EQ(s.GetLedgerSeparation(false), 9);  // none solid: the open heads' through the merge
    EXPECT_EQ(s.GetLedgerSeparation(true), 9);

    for (int i = 0; i < 9; ++i) s.headCount.Increment();
    s.suspectOffsideCount.Set(3);
    EXPECT_EQ(s.GetSuspectOffsidePercent(), 0);
    s.headCount.Increment();
    EXPECT_EQ(s.GetSuspectOffsidePercent(), 30);
    s.bulbStemCount.Set(3), s.obliqueStemCount.Set(1);
    EXPECT_EQ(s.GetObliqueStemPercent(), 33);
    // Nine ledger samples over four stems: all of them.
    EXPECT_EQ(s.GetLedgerCoverage(), 100);
    s.openStemCount.Set(14);
    EXPECT_EQ(s.GetLedgerCoverage(), 50);

    // Five head-side samples alone meet no minimum; counted twice, they do.
    Fill(s.detachedHeadSideRangeX, 5, 10);
    EXPECT_EQ(s.detachedHeadSideRangeX.GetMean(), 0);
    EXPECT_EQ(s.GetDetachedRangeMean(), 10);
    Fill(s.detachedHeadSideRangeX, 4, 10), Fill(s.detachedHeadSideRangeX, 1, 45);
    TDetachedRanges r;
    EXPECT_TRUE(s.GetDetachedRanges(r));
    EXPECT_EQ(s.detachedHeadSideRangeX.dropped, 45);  // the outlier goes first
    EXPECT_EQ(r.headSide, 10);
    EXPECT_EQ(r.offSide, 0);
}

TEST_F(StatisticsGettersTest, AccidentalMeans)
{
    TParseStatistics s;
    TDim<int> size(-1, -1);
    int32_t all = -1, sharp = -1, flat = -1, natural = -1, range = -1;
    EXPECT_FALSE(s.GetAccidentalMeans(&size, &all, &sharp, &flat, &natural, &range));
    EXPECT_EQ(size, TDim<int>(0, 0));
    EXPECT_EQ(range, 0);
    TAcciStat a;
    a.size = {10, 20}, a.holeSize = {3, 4}, a.holeArea = 30, a.holeWeight = 100;
    Fill(s.accidentalDimSharp, 12, a);
    Fill(s.accidentalRange, 12, 7);
    EXPECT_TRUE(s.GetAccidentalMeans(&size, &all, &sharp, &flat, &natural, &range));
    EXPECT_EQ(size, TDim<int>(10, 20));
    EXPECT_EQ(all, 30);
    EXPECT_EQ(sharp, 30);
    EXPECT_EQ(flat, 0);
    EXPECT_EQ(range, 7);
    TAcciStat means[3];
    EXPECT_FALSE(s.GetAccidentalKindMeans(&means[0], &means[1], &means[2]));
    Fill(s.accidentalDimFlat, 12, a), Fill(s.accidentalDimNatural, 12, a);
    EXPECT_TRUE(s.GetAccidentalKindMeans(&means[0], &means[1], &means[2]));
    EXPECT_EQ(means[2].holeSize, TDim<int>(3, 4));
}

TEST_F(StatisticsGettersTest, MergingTwoStatistics)
{
    TMeanMaxStat<double> a("a", 4), b("b", 7);
    Fill(a, 29, 2.0), Fill(a, 1, 5.0), Fill(b, 19, 4.0), Fill(b, 1, 6.0);
    const TMeanMaxStat<double> m = MergeStats(a, b);
    EXPECT_EQ(m.count, 50);
    EXPECT_EQ(m.minimum, 5);
    EXPECT_DOUBLE_EQ(m.sum, 58 + 5 + 76 + 6);
    EXPECT_STREQ(m.name, "b");
    EXPECT_DOUBLE_EQ(m.largest, 4.0);  // the larger second-largest: b's 4 over a's 2
    EXPECT_DOUBLE_EQ(m.second, 4.0);
    EXPECT_DOUBLE_EQ(m.dropped, kStatisticUnset);
    // A member of one distinct value has no second-largest sample: the other's wins.
    TMeanMaxStat<double> c("c", 4);
    Fill(c, 20, 9.0);
    EXPECT_DOUBLE_EQ(MergeStats(a, c).second, 2.0);

    // Over 300 samples more: the larger side stands for its surplus only.
    TMeanMaxStat<int> big("big", 4), small("small", 4);
    big.count = 400, big.sum = 1000, small.count = 50, small.sum = 250;
    EXPECT_EQ(MergeStats(big, small).sum, 2 * 350 + 250);
    EXPECT_EQ(MergeStats(small, big).sum, 2 * 350 + 250);
    EXPECT_EQ(MergeStats(small, big).count, 450);
    big.count = 350;
    EXPECT_EQ(MergeStats(big, small).sum, 1250);

    TMeanMaxStat<TDim<int>> p("p", 10), q("q", 10);
    p.second = {7, 9}, q.second = {6, 3};
    EXPECT_EQ(MergeStats(p, q).second, TDim<int>(7, 9));
    p.second = {5, 9};
    EXPECT_EQ(MergeStats(p, q).second, TDim<int>(6, 3));
    TMeanMaxStat<TAcciStat> x("x", 12), y("y", 12);
    x.second.size = {4, 4}, y.second.size = {2, 8};
    EXPECT_EQ(MergeStats(x, y).second.size, TDim<int>(2, 8));  // equal areas: the second's
    x.second.size = {5, 4};
    EXPECT_EQ(MergeStats(x, y).second.size, TDim<int>(5, 4));
}
