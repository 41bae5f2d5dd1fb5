// The user's statistics record: its running means and extremes, and its text form written and read
// back, directly and through the facade's export and import.
#include "EngineFixture.h"

#include "engine/EngineFacade.h"
#include "engine/ParseStatistics.h"
#include "reading/task/StaveRecord.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Returns an empty string when WriteText gives 0, so callers can test for failure. The buffer is
// zero-filled and 100 characters longer than the size passed on, so the result is terminated there
// too.
std::string Text(const TParseStatistics& s, int32_t size = kStatisticsTextChars)
{
    std::vector<char> buffer(size_t(size) + 100, '\0');
    if (s.WriteText(buffer.data(), size) == 0) return std::string();
    return buffer.data();
}

// getline drops the newline, and a newline at the very end yields no extra empty line, so the
// count is that of the written lines.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A record with something in members of every kind.
TParseStatistics Learned()
{
    TParseStatistics s;
    // The sum is 12.8125, held exactly in binary, so writing it in thousandths meets a true half:
    // 12812.5 becomes 12813.
    for (double v : {3.0, 3.5, 4.25, 2.0625}) s.beamedThicknessV.AddSample(v);
    s.obliqueSlope.AddSample(-0.0625);
    for (int v : {10, 12, 30}) s.gripWidth.AddSample(v);
    s.beamHFitQm.AddSample(-3);
    s.detachedBulbDim.AddSample(TDim<int>(14, 11));
    TAcciStat sharp;
    sharp.size = TDim<int>(20, 40), sharp.holeSize = TDim<int>(5, 6), sharp.holeArea = 25, sharp.holeWeight = 100;
    s.accidentalDimSharp.AddSample(sharp);
    s.headCount.Set(17);
    s.openStemCount.Increment();
    return s;
}

}  // namespace

TEST(ParseStatisticsTest, AFreshRecordWritesItsFortyTwoLines)
{
    const std::string text = Text(TParseStatistics());
    const auto lines = LinesOf(text);
    ASSERT_EQ(lines.size(), 42u);
    EXPECT_EQ(lines.front(), "HNPVersion: 4:");
    // A real member's unset value -32768 is scaled like its other values, giving -32768000;
    // whole-number members write it plain, as in the lines below.
    EXPECT_EQ(lines[1], "beamed_stem_separation: 0, 0, 0, -32768000, -32768000, -32768000:");
    EXPECT_EQ(lines[4], "open_head_closure_pix_count_stemmed: 0, 0, 0, -32768, -32768, -32768:");
    EXPECT_EQ(lines[10], "grip width: 0, 0, 0, -32768, -32768, -32768:");
    // A pair member writes its count and then five pairs, eleven numbers in all.
    EXPECT_EQ(lines[18], "detached_bulb_dim: 0, 0, 0, 0, 0, -32768, -32768, -32768, -32768, -32768, -32768:");
    EXPECT_EQ(lines[19].rfind("oblique_slope: ", 0), 0u);
    EXPECT_EQ(lines[33].rfind("accidental_dim_sharp: 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -32768, 0,", 0), 0u);
    EXPECT_EQ(lines.back(), "open_stem_count: 0:");
    TParseStatistics other;
    EXPECT_TRUE(other.ReadText(text.c_str()));
    // Comparing the texts covers all that is written, the unset marks included: they must come
    // back as unset values and not as samples.
    EXPECT_EQ(Text(other), text);
}

TEST(ParseStatisticsTest, LearnedValuesRoundTrip)
{
    const TParseStatistics learned = Learned();
    const std::string text = Text(learned);
    ASSERT_FALSE(text.empty());
    // After one sample the sum and the largest are the same number, while the last two values
    // still hold the unset mark.
    EXPECT_NE(text.find("oblique_slope: 1, -63, 0, -63, -32768000, -32768000:"), std::string::npos);
    EXPECT_NE(text.find("beam_hfit_qm: 1, -3, 0, -3, -32768, -32768:"), std::string::npos);
    TParseStatistics read;
    EXPECT_TRUE(read.ReadText(text.c_str()));
    EXPECT_EQ(Text(read), text);
    EXPECT_EQ(read.beamedThicknessV.count, 4);
    EXPECT_DOUBLE_EQ(read.beamedThicknessV.sum, 12.813);  // 12.8125 in thousandths, half away from zero
    // 4.25 is a whole number of thousandths, so unlike the sum it returns unchanged.
    EXPECT_DOUBLE_EQ(read.beamedThicknessV.largest, 4.25);
    EXPECT_EQ(read.gripWidth.sum, 52);
    EXPECT_EQ(read.detachedBulbDim.sum, TDim<int>(14, 11));
    EXPECT_EQ(read.accidentalDimSharp.sum, learned.accidentalDimSharp.sum);
    EXPECT_EQ(read.headCount.Get(), 17);
    EXPECT_EQ(read.openStemCount.Get(), 1);
}

TEST(ParseStatisticsTest, ReadingSkipsWhatItCannotRead)
{
    const std::string full = Text(Learned());
    // Cuts one line out, from its name through its newline. The name must occur in the text:
    // otherwise find gives npos, npos + 1 wraps to 0, and the result is the whole text twice.
    auto without = [&](const std::string& name) {
        const size_t at = full.find(name + ":");
        return full.substr(0, at) + full.substr(full.find('\n', at) + 1);
    };
    struct Case
    {
        const char* what;
        std::string text;
        bool gripRead, countersRead;
    };
    // The swapped thickness lines: only the second of them is read, and reading stops there.
    std::string swapped = full;
    const size_t h = swapped.find("beamed_thickness_h:"), v = swapped.find("beamed_thickness_v:");
    const std::string lineH = swapped.substr(h, swapped.find('\n', h) + 1 - h);
    const std::string lineV = swapped.substr(v, swapped.find('\n', v) + 1 - v);
    // The v line stands behind the h line, so it is replaced first. The lines may differ in
    // length, and the other order could shift the text under the offset v.
    swapped.replace(v, lineV.size(), lineH);
    swapped.replace(h, lineH.size(), lineV);
    // A missing line costs only its own member, but a line out of order also keeps everything
    // behind it from being read, hence the unread counters.
    const Case cases[] = {
        {"whole", full, true, true},
        {"no grip width line", without("grip width"), false, true},
        {"two lines swapped", swapped, false, false},
        {"foreign text", "not a profile\n", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TParseStatistics s;
        // The 99 marks a member that reading left alone. A line that is read replaces the sum,
        // giving 52 and not 151.
        s.gripWidth.AddSample(99);
        // The result is true even for foreign text, so it does not tell whether anything was read;
        // only the members do.
        EXPECT_TRUE(s.ReadText(c.text.c_str()));
        EXPECT_EQ(s.gripWidth.sum, c.gripRead ? 52 : 99);
        EXPECT_EQ(s.headCount.Get(), c.countersRead ? 17 : 0);
    }
    TParseStatistics s;
    s.ReadText(swapped.c_str());
    EXPECT_EQ(s.beamedThicknessV.count, 4);
    EXPECT_EQ(s.beamedThicknessH.count, 0);
}

TEST(ParseStatisticsTest, DoublesAreWrittenInThousandthsRoundedHalfAwayFromZero)
{
    struct Case
    {
        double sample;
        const char* line;
    };
    // 0.0625 is exactly 62.5 thousandths, the tie that tells this rounding from rounding down or
    // to even; 0.0624 gives 62.4 and falls to 62.
    const Case cases[] = {
        {0.0625, "oblique_slope: 1, 63, 0, 63, -32768000, -32768000:"},
        {-0.0625, "oblique_slope: 1, -63, 0, -63, -32768000, -32768000:"},
        {0.0624, "oblique_slope: 1, 62, 0, 62, -32768000, -32768000:"},
        {2.5, "oblique_slope: 1, 2500, 0, 2500, -32768000, -32768000:"},
    };
    for (const Case& c : cases)
    {
        TParseStatistics s;
        s.obliqueSlope.AddSample(c.sample);
        EXPECT_NE(Text(s).find(c.line), std::string::npos) << c.sample;
    }
}

TEST(ParseStatisticsTest, LineValuesAsTheyStand)
{
    TParseStatistics s;
    // Thousandths back to reals; a twelfth number on a pair line is ignored; a count above the
    // window is held to the window.
    const char* text = "HNPVersion: 3:\nbeamed_stem_separation: 2, 2500, 0, 1500, 1000, -32768000:\n"
                       "detached_bulb_dim: 70, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11:\n";
    // Two members far apart are enough: the members without a line between them are passed over.
    // The older version number is taken over and does not stop the reading.
    EXPECT_TRUE(s.ReadText(text));
    EXPECT_EQ(s.version.Get(), 3);
    EXPECT_DOUBLE_EQ(s.beamedStemSeparation.sum, 2.5);
    EXPECT_DOUBLE_EQ(s.beamedStemSeparation.dropped, -32768.0);
    EXPECT_EQ(s.detachedBulbDim.count, 50);
    // Behind the count the numbers go in twos: 1 and 2 are the sum, 9 and 10 the fifth pair, and
    // 11 is left over.
    EXPECT_EQ(s.detachedBulbDim.dropped, TDim<int>(9, 10));
}

namespace {

// A profile whose double and int members hold full windows of nine-digit values (as read from
// a text): its text is over 3,000 characters, still within the block.
TParseStatistics LongValued()
{
    // The fresh text serves as a template, which keeps names and order as the reader needs them;
    // only the values are exchanged.
    std::string text;
    for (const std::string& line : LinesOf(Text(TParseStatistics())))
    {
        const std::string name = line.substr(0, line.find(':'));
        const bool shortOrPair = name == "detached_bulb_range_of_height_y" || name == "beam_hfit_qm" ||
                                 name == "beam_vfit_qm" || name == "detached_bulb_dim" ||
                                 name.rfind("accidental_dim_", 0) == 0;
        // Five commas mean six numbers, the form of a single-valued member. The names ruled out
        // above keep their fresh lines, as do the version and the counters, which have no comma.
        if (std::count(line.begin(), line.end(), ',') == 5 && !shortOrPair)
            text += name + ": 50, -999999999, -999999999, -999999999, -999999999, -999999999:\n";
        else
            text += line + "\n";
    }
    TParseStatistics s;
    s.ReadText(text.c_str());
    return s;
}

}  // namespace

TEST(ParseStatisticsTest, ATooSmallBufferWritesNothingWhole)
{
    // The writer keeps room behind every line: a buffer that would just hold the text is refused,
    // and what it wrote before it gave up is the text's beginning, whole lines.
    const TParseStatistics learned = Learned(), long9 = LongValued();
    const int32_t length = int32_t(Text(learned).size());
    struct Case
    {
        const char* what;
        const TParseStatistics& stats;
        int32_t size;
    };
    const Case cases[] = {
        {"one character past the text", learned, length + 1},
        {"59 past the text", learned, length + 59},
        {"1,000", learned, 1000},
        {"3,000 for a text of over 3,000", long9, 3000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string whole = Text(c.stats);
        ASSERT_FALSE(whole.empty());
        EXPECT_LT(whole.size(), size_t(kStatisticsTextChars) - 100);
        // The buffer has the full size whatever size the writer is told. Writing past c.size then
        // stays inside the allocation and shows up in the length check below.
        std::vector<char> buffer(size_t(kStatisticsTextChars) + 100, '\0');
        EXPECT_EQ(c.stats.WriteText(buffer.data(), c.size), 0);
        const std::string written = buffer.data();
        EXPECT_LT(written.size(), size_t(c.size));
        // Compares only as many characters as were written, so this is a test for a common
        // beginning. Together with the final newline it shows that no line was cut.
        EXPECT_EQ(whole.compare(0, written.size(), written), 0);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back(), '\n');
    }
}

TEST(ParseStatisticsTest, RunningMeansAndExtremes)
{
    // The second argument is the number of samples needed before GetMean gives anything but 0.
    TMeanMaxStat<double> d("d", 7);
    for (int i = 0; i < 50; ++i) d.AddSample(4.0);
    // The window holds 50 samples with a sum of 200. The mean 4 is taken off and 6 added, giving
    // 202, and the count stays at 50.
    d.AddSample(6.0);  // a full window gives up one mean's worth
    EXPECT_DOUBLE_EQ(d.sum, 202);
    EXPECT_EQ(d.count, 50);
    TMeanMaxStat<double> ten("t", 7);
    for (int i = 0; i < 6; ++i) ten.AddSample(3.0);
    EXPECT_EQ(ten.GetMean(), 0);  // below its minimum
    // A zero is not counted here, so the mean is still one sample short; the next 3.0 is the
    // seventh and gives 21 / 7.
    ten.AddSample(0.0);
    EXPECT_EQ(ten.count, 6);
    ten.AddSample(3.0);
    EXPECT_DOUBLE_EQ(ten.GetMean(), 3.0);

    // The int member does not count -3. Of the two samples given to the int16_t member, just one
    // counts.
    TMeanMaxStat<int> i("i", 4);
    i.AddSample(-3);
    TMeanMaxStat<int16_t> s("s", 4);
    s.AddSample(0);
    s.AddSample(-3);
    EXPECT_EQ(i.count, 0);
    EXPECT_EQ(s.count, 1);

    TMeanMaxStat<TDim<int>> dim("dim", 1);
    // With no earlier sample there is no mean to fill in the width, so the 0 goes into the sum as
    // it stands.
    dim.AddSample(TDim<int>(0, 12));
    EXPECT_EQ(dim.sum, TDim<int>(0, 12));
    dim.Reset();
    dim.AddSample(TDim<int>(20, 10));
    // The mean width is 20 / 1, so the sample counts as 20 by 12 and the sum becomes 40 by 22.
    dim.AddSample(TDim<int>(0, 12));  // the missing width is the mean so far
    EXPECT_EQ(dim.sum, TDim<int>(40, 22));

    TMeanMaxStat<double> one("one", 1);
    one.AddSample(5.0);
    double max = 0;
    EXPECT_DOUBLE_EQ(one.GetMeanAndMax(max), 5.0);
    EXPECT_DOUBLE_EQ(max, 5.0);  // the largest while there is no second
}

// With 40 the mean is 16, and 40 is exactly 2.5 times that: it stays and the sum is 80. With 45
// the mean is 17, and 45 lies above 2.5 times that: the sum goes from 85 to 50, as if a fifth 10
// stood in its place, and 45 is kept in dropped.
TEST(ParseStatisticsTest, DropOutlierOnce)
{
    struct Case
    {
        int last, sumAfter, dropped;
    };
    const Case cases[] = {{40, 80, -32768}, {45, 50, 45}};
    for (const Case& c : cases)
    {
        TMeanMaxStat<int> s("s", 4);
        for (int v : {10, 10, 10, 10, c.last}) s.AddSample(v);
        s.DropOutlier(250);
        EXPECT_EQ(s.sum, c.sumAfter) << c.last;
        EXPECT_EQ(s.dropped, c.dropped) << c.last;
        // A second call must change nothing, whether or not the first one took a sample out.
        s.DropOutlier(250);
        EXPECT_EQ(s.sum, c.sumAfter) << c.last;
    }
}

class StatisticsFacadeTest : public HandwritingEngineTest
{
protected:
    // Runs even after a failed ASSERT, so the engine created in the test is freed before the base
    // fixture takes down its own state.
    void TearDown() override
    {
        HNPFree();
        HandwritingEngineTest::TearDown();
    }
};

TEST_F(StatisticsFacadeTest, ExportAndImportRoundTrip)
{
    ASSERT_TRUE(HNPCreate());
    EXPECT_EQ(HNPStatisticsVersion(), 4);
    char defaults[kHNPStatisticsBytes] = {};
    // The flag 1 asks for the defaults, which equal a fresh record's text; the calls with 0 below
    // ask for the record that import and reset change.
    ASSERT_TRUE(HNPExportStatistics(defaults, 1));  // needs no parse
    EXPECT_EQ(std::string(defaults), Text(TParseStatistics()));
    THNPParameterBlock block;
    block.options = kHNPInkInput;
    // Ink input is set up with a size alone, without any bitmap rows.
    ASSERT_TRUE(HNPSetup(nullptr, nullptr, 300, 200, block));
    TStaveRecord stave{};
    stave.left = 0, stave.right = 300, stave.top = 40, stave.bottom = 88;
    ASSERT_TRUE(HNPPrepareParse(&stave, nullptr, 1));
    const std::string learned = Text(Learned());
    EXPECT_TRUE(HNPImportStatistics(learned.c_str()));
    char adapted[kHNPStatisticsBytes] = {};
    ASSERT_TRUE(HNPExportStatistics(adapted, 0));
    // The imported text is already in whole thousandths, so it is not rounded a second time and
    // can be compared character by character.
    EXPECT_EQ(std::string(adapted), learned);
    EXPECT_TRUE(HNPResetStatistics());
    ASSERT_TRUE(HNPExportStatistics(adapted, 0));
    // The buffer is used again without clearing; the comparison ends at the terminator, so remains
    // of the earlier text behind it do not matter.
    EXPECT_STREQ(adapted, defaults);
}
