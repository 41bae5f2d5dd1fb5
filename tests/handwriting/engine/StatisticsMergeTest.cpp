// Two user profiles merged into one, and counts held to the window when a profile or a merge
// brings more samples than the running mean keeps.
#include "EngineFixture.h"

#include "engine/EngineFacade.h"
#include "engine/ParseDispatcher.h"
#include "engine/ParseStatistics.h"
#include "engine/RegionMap.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string ProfileText(const TParseStatistics& s)
{
    std::vector<char> buffer(size_t(kStatisticsTextChars) + 100, '\0');
    if (s.WriteText(buffer.data(), kStatisticsTextChars) == 0) return std::string();
    return buffer.data();
}

// A few samples in members of every kind, well under their windows.
TParseStatistics SomeLearning()
{
    TParseStatistics s;
    for (double v : {3.0, 3.5, 4.25, 2.125, 3.0, 3.25, 3.5}) s.beamedThicknessV.AddSample(v);
    for (int v : {10, 12, 30, 14, 12, 10, 14}) s.gripWidth.AddSample(v);
    for (int16_t v : {70, 80, 90, 60}) s.beamHFitQm.AddSample(v);
    s.detachedBulbDim.AddSample(TDim<int>(14, 11));
    s.detachedBulbDim.AddSample(TDim<int>(16, 13));
    TAcciStat sharp;
    sharp.size = TDim<int>(20, 40), sharp.holeSize = TDim<int>(5, 6), sharp.holeArea = 25, sharp.holeWeight = 100;
    s.accidentalDimSharp.AddSample(sharp);
    s.headCount.Set(17);
    s.openStemCount.Set(3);
    return s;
}

}  // namespace

TEST(StatisticsMergeTest, MergingAProfileWithItselfDoublesItsCountsAndKeepsItsMeans)
{
    TParseStatistics merged = SomeLearning();
    const TParseStatistics once = SomeLearning();
    ASSERT_TRUE(merged.Merge(once));
    EXPECT_EQ(merged.beamedThicknessV.count, 14);
    EXPECT_DOUBLE_EQ(merged.beamedThicknessV.sum, 2 * once.beamedThicknessV.sum);
    EXPECT_DOUBLE_EQ(merged.beamedThicknessV.GetMean(), once.beamedThicknessV.GetMean());
    EXPECT_EQ(merged.gripWidth.count, 14);
    EXPECT_EQ(merged.gripWidth.GetMean(), once.gripWidth.GetMean());
    EXPECT_EQ(merged.beamHFitQm.GetMean(), once.beamHFitQm.GetMean());
    EXPECT_EQ(merged.detachedBulbDim.sum, TDim<int>(60, 48));
    EXPECT_EQ(merged.accidentalDimSharp.count, 2);
    EXPECT_EQ(merged.accidentalDimSharp.sum.holeWeight, 200);
    // Both extremes become the larger second-largest sample, and nothing is dropped.
    EXPECT_DOUBLE_EQ(merged.beamedThicknessV.largest, 3.5);
    EXPECT_DOUBLE_EQ(merged.beamedThicknessV.second, 3.5);
    EXPECT_EQ(merged.gripWidth.dropped, kStatisticUnset);
    // The counters and the minimums stay.
    EXPECT_EQ(merged.headCount.Get(), 17);
    EXPECT_EQ(merged.openStemCount.Get(), 3);
    EXPECT_EQ(merged.version.Get(), kStatisticsTextVersion);
    EXPECT_EQ(merged.beamedThicknessV.minimum, 7);
}

TEST(StatisticsMergeTest, MergedCountsAndCountsReadBackAreHeldToTheWindow)
{
    struct Case
    {
        int first, second, count;
        double sum;
    };
    // Samples of 2 in the first record and of 4 in the second: under one window the counts and sums
    // add; beyond it the merge keeps one window with the weighted mean.
    const Case cases[] = {{20, 30, 50, 160.0}, {0, 10, 10, 40.0}, {50, 50, 50, 150.0}, {40, 40, 50, 150.0}};
    for (const Case& c : cases)
    {
        TParseStatistics a, b;
        for (int i = 0; i < c.first; ++i) a.stemCurlBeamed.AddSample(2.0);
        for (int i = 0; i < c.second; ++i) b.stemCurlBeamed.AddSample(4.0);
        a.Merge(b);
        EXPECT_EQ(a.stemCurlBeamed.count, c.count) << c.first << "+" << c.second;
        EXPECT_DOUBLE_EQ(a.stemCurlBeamed.sum, c.sum) << c.first << "+" << c.second;
    }

    // A count above the window, as another profile may hold it, reads back as one window with its
    // mean, and a sample then replaces one mean's worth.
    TParseStatistics big;
    for (int i = 0; i < 60; ++i) big.barlineThickness.AddSample(5.0);
    std::string text = ProfileText(big);
    const std::string line = "barline_thickness: 50, 250000,";
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, line.size(), "barline_thickness: 100, 500000,");
    TParseStatistics read;
    read.ReadText(text.c_str());
    EXPECT_EQ(read.barlineThickness.count, 50);
    EXPECT_DOUBLE_EQ(read.barlineThickness.GetMean(), 5.0);
    read.barlineThickness.count = 120;  // as an earlier merge might have left it
    read.barlineThickness.sum = 600.0;
    read.barlineThickness.Add(11.0);
    EXPECT_EQ(read.barlineThickness.count, 120);
    EXPECT_DOUBLE_EQ(read.barlineThickness.sum, 606.0);
}

class StatisticsMergeTextTest : public HandwritingEngineTest
{
};

TEST_F(StatisticsMergeTextTest, TheMergedTextReplacesTheFirstOnlyWhenItFits)
{
    auto map = BlankMap(40, 40);
    TParseDispatcher dispatcher(map.get(), 12, true);

    // A profile merged with itself through the text: counts double, means and counters stay.
    const std::string learned = ProfileText(SomeLearning());
    std::vector<char> buffer(kHNPStatisticsBytes, '\0');
    std::memcpy(buffer.data(), learned.c_str(), learned.size() + 1);
    ASSERT_TRUE(dispatcher.MergeStatisticsText(buffer.data(), learned.c_str()));
    TParseStatistics merged;
    merged.ReadText(buffer.data());
    EXPECT_EQ(merged.beamedThicknessV.count, 14);
    EXPECT_EQ(merged.gripWidth.GetMean(), SomeLearning().gripWidth.GetMean());
    EXPECT_EQ(merged.headCount.Get(), 17);

    // Merging with an empty or unreadable profile keeps every count and sum.
    std::memcpy(buffer.data(), learned.c_str(), learned.size() + 1);
    ASSERT_TRUE(dispatcher.MergeStatisticsText(buffer.data(), "no profile at all"));
    TParseStatistics kept;
    kept.ReadText(buffer.data());
    EXPECT_EQ(kept.beamedThicknessV.count, 7);
    EXPECT_DOUBLE_EQ(kept.beamedThicknessV.sum, SomeLearning().beamedThicknessV.sum);

    // One sample of huge values in every member makes a merged text that no longer fits with the
    // room the writer keeps: the first profile stays as it was, byte for byte.
    std::string wide;
    for (size_t from = 0; from < learned.size();)
    {
        size_t end = learned.find('\n', from);
        std::string line = learned.substr(from, end - from + 1);
        from = end + 1;
        const size_t colon = line.find(": ");
        std::string values = line.substr(colon + 2);
        if (const auto commas = std::count(values.begin(), values.end(), ','); commas > 0)
        {
            values = "1";
            for (int i = 0; i < commas; ++i) values += ", 2000000000";
            values += ":\n";
        }
        wide += line.substr(0, colon + 2) + values;
    }
    TParseStatistics check = SomeLearning(), other;
    other.ReadText(wide.c_str());
    ASSERT_EQ(other.gripWidth.count, 1);
    check.Merge(other);
    std::vector<char> scratch(20000, '\0');
    ASSERT_EQ(check.WriteText(scratch.data(), kStatisticsTextChars), 0);
    ASSERT_GT(check.WriteText(scratch.data(), 20000), 0);
    std::vector<char> first(kHNPStatisticsBytes, 'x');
    std::memcpy(first.data(), learned.c_str(), learned.size() + 1);
    const std::vector<char> before = first;
    EXPECT_FALSE(dispatcher.MergeStatisticsText(first.data(), wide.c_str()));
    EXPECT_EQ(first, before);
}
