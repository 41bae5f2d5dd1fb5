/*
 * Checks how character boxes are turned into text levels, a slope and a lyric flag, and when
 * capitals in a lyric row are rewritten small. Helpers build records and lines by hand; each test
 * of lines passes both arrays to one function and reads the result from them. TextLine::end ties
 * the arrays together: it is an exclusive index into the records, and a line begins where the one
 * before it ends, so records must be pushed in line order. Rows grow downwards, so a larger row is
 * lower on the page.
 */
#include "text/LyricLines.h"
#include "text/TextLineLevels.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The means are compared in the order written, so a wrong order fails just as a wrong number does.
struct ClusterCase {
    std::vector<int32_t> values;
    int32_t tolerance, maxClusters, minMembers;
    std::vector<int32_t> means;
};

class Clusters : public testing::TestWithParam<ClusterCase> {};

TEST_P(Clusters, MeansInOrderFound)
{
    ClusterCase c = GetParam();
    std::vector<int32_t> out(size_t(c.maxClusters), 0);
    // The return value is the number of means written and must not pass maxClusters, since out has
    // room for no more.
    const int32_t n = ClusterLevels(c.values.data(), int32_t(c.values.size()), c.tolerance, out.data(), c.maxClusters,
                                    c.minMembers);
    // Unused slots still hold zeros; cutting them off lets an expected empty list match a count of
    // 0.
    out.resize(size_t(n));
    EXPECT_EQ(out, c.means);
}

// 10 and 11 average 10.5, which gives 11; asking for three members leaves that pair without a
// cluster. 20, 22 and 40, 42 tie at two members each, so 21 comes before 41.
INSTANTIATE_TEST_SUITE_P(Table, Clusters,
                         testing::Values(ClusterCase{{10, 11}, 1, 2, 1, {11}},                   // halves round up
                                         ClusterCase{{10, 11}, 1, 2, 3, {}},                     // too few members
                                         ClusterCase{{10, 11, 30, 31, 32}, 2, 2, 2, {31, 11}},   // biggest first
                                         ClusterCase{{10, 11, 30, 31, 32}, 2, 1, 1, {31}},
                                         ClusterCase{{20, 22, 40, 42}, 2, 2, 1, {21, 41}}));    // a tie keeps the earlier

OcrCharRecord Char(int16_t left, int16_t right, int16_t top, int16_t bottom)
{
    OcrCharRecord r;
    r.left = left, r.right = right, r.top = top, r.bottom = bottom;
    return r;
}

// No start is stored, because the previous line's end supplies it. The levels are left for the
// tested function to fill in.
TextLine LineOf(int16_t end, int16_t height)
{
    TextLine line;
    line.end = end, line.height = height;
    return line;
}

// Identical boxes give one upper and one lower level. The missing second upper level repeats
// upper, while the missing second lower level is -1. The estimates use integer division: 30 * 46 /
// 34 is 40 and 30 * 10 / 34 is 8.
TEST(LineLevels, UniformCapitals)
{
    std::vector<OcrCharRecord> chars;
    for (int16_t i = 0; i < 5; ++i)
        chars.push_back(Char(int16_t(100 + 30 * i), int16_t(120 + 30 * i), 100, 130));
    TextLine line = LineOf(5, 30);
    GetOcrLineData(chars.data(), &line, 1, 300);
    EXPECT_EQ(line.upper, 100);
    EXPECT_EQ(line.secondUpper, 100);
    EXPECT_EQ(line.lower, 130);
    EXPECT_EQ(line.secondLower, -1);
    EXPECT_EQ(line.heightEstimate, 30 * 46 / 34);
    EXPECT_EQ(line.descentEstimate, 30 * 10 / 34);
    EXPECT_EQ(line.levelTolerance, 5);
    EXPECT_EQ(line.baselineRow, 130);
    EXPECT_EQ(line.topRow, 100);
    EXPECT_EQ(line.slope, 0);
}

// Tops 100 and 101 average 100.5, rounded up to 101. Two bottoms yield no lower level, so lower
// and the height estimate are -1, yet baselineRow still gets a row: 133, the lower of the two
// bottoms.
TEST(LineLevels, TwoCharactersHaveNoLowerLevel)
{
    const std::vector<OcrCharRecord> chars{Char(100, 120, 100, 130), Char(130, 150, 101, 133)};
    TextLine line = LineOf(2, 30);
    GetOcrLineData(chars.data(), &line, 1, 300);
    EXPECT_EQ(line.upper, 101);
    EXPECT_EQ(line.secondUpper, 101);
    EXPECT_EQ(line.lower, -1);
    EXPECT_EQ(line.baselineRow, 133);
    EXPECT_EQ(line.heightEstimate, -1);
}

// The line height is given apart from the boxes, because it sets the tolerance while the boxes set
// the rows.
struct DescenderCase {
    int16_t lineHeight, descender;
    int16_t lower, secondLower;
};

class Descenders : public testing::TestWithParam<DescenderCase> {};

TEST_P(Descenders, SecondLowerLevel)
{
    const DescenderCase& c = GetParam();
    std::vector<OcrCharRecord> chars;
    // Four characters end at row 130 and the three at odd places end at the descender row. With
    // 140 the joined mean is (4 * 130 + 3 * 140) / 7, or 134.
    for (int16_t i = 0; i < 7; ++i)
        chars.push_back(Char(int16_t(100 + 30 * i), int16_t(120 + 30 * i), 30, i % 2 ? c.descender : 130));
    TextLine line = LineOf(7, c.lineHeight);
    GetOcrLineData(chars.data(), &line, 1, 300);
    EXPECT_EQ(line.lower, c.lower);
    EXPECT_EQ(line.secondLower, c.secondLower);
}

// Line height 110: tolerance 17, so 20 below is a second level, 10 below joins the baseline
// cluster (mean 134) and 60 below (beyond 3 tolerances + 3) leaves only the lower of the two
// rows, the larger. Height 12: tolerance 3, and a descent of 10 is within 10/68 of the body of
// 100, which drops it.
INSTANTIATE_TEST_SUITE_P(Table, Descenders,
                         testing::Values(DescenderCase{110, 150, 130, 150}, DescenderCase{110, 140, 134, -1},
                                         DescenderCase{12, 140, 130, -1}, DescenderCase{110, 190, 190, -1}));

// The bottoms drift from 130 to 137, but the line spans only 235 columns, against 490 in the next
// test. It still gets a lower level, while slope and baselineStart stay 0.
TEST(LineLevels, ShortLineHasNoSlope)
{
    std::vector<OcrCharRecord> chars;
    for (int16_t i = 0; i < 8; ++i)
        chars.push_back(Char(int16_t(100 + 30 * i), int16_t(125 + 30 * i), int16_t(100 + i), int16_t(130 + i)));
    TextLine line = LineOf(8, 30);
    GetOcrLineData(chars.data(), &line, 1, 300);
    EXPECT_NE(line.lower, -1);
    EXPECT_EQ(line.slope, 0);
    EXPECT_EQ(line.baselineStart, 0);
}

// The characters run from column 100 to 590 and their bottoms from 130 to 139, hence the slope 9 /
// 490. Lower and upper are the rows at baselineStart, 130 and 100, whereas secondUpper equals the
// mean of all tops, 104.5 rounded up.
TEST(LineLevels, LongLineFollowsItsBaseline)
{
    std::vector<OcrCharRecord> chars;
    for (int16_t i = 0; i < 10; ++i)
        chars.push_back(Char(int16_t(100 + 50 * i), int16_t(140 + 50 * i), int16_t(100 + i), int16_t(130 + i)));
    std::vector<TextLine> lines{LineOf(0, 30), LineOf(10, 30)};   // the first has no characters
    GetOcrLineData(chars.data(), lines.data(), 2, 300);
    // The empty line gets no levels, and its end of 0 leaves all ten records to the second line.
    EXPECT_EQ(lines[0].baselineRow, 0);
    EXPECT_EQ(lines[0].lower, -1);
    const TextLine& line = lines[1];
    EXPECT_EQ(line.baselineStart, 100);
    EXPECT_EQ(line.lower, 130);
    EXPECT_EQ(line.baselineRow, 130);
    EXPECT_EQ(line.upper, 100);
    EXPECT_EQ(line.secondUpper, 105);
    EXPECT_DOUBLE_EQ(line.slope, 9.0 / 490.0);
}

struct LyricCase {
    const char* what;
    std::vector<int16_t> lefts;
    bool readLyrics;
    std::vector<bool> flagged;
};

class Lyrics : public testing::TestWithParam<LyricCase> {};

// Each syllable is a line of its own, 20 rows below the stave. The lines enter with the lyric flag
// set, so the function has to clear it where a row fails; bit 0 is set too and must survive.
TEST_P(Lyrics, RowsOfThreeUnderAStave)
{
    const LyricCase& c = GetParam();
    StaffEntry stave;
    stave.left = 100, stave.right = 1900, stave.top = 900, stave.bottom = 1000;
    std::vector<OcrCharRecord> chars;
    std::vector<TextLine> lines;
    for (int16_t left : c.lefts) {
        chars.push_back(Char(left, int16_t(left + 60), 1020, 1060));
        TextLine line = LineOf(int16_t(chars.size()), 40);
        // Both rows are filled in by hand because GetOcrLineData does not run in this test.
        line.baselineRow = 1060, line.topRow = 1020, line.flags = kLyricLineFlag | 1;
        lines.push_back(line);
    }
    MarkOcrLyricLines(chars.data(), lines.data(), int32_t(lines.size()), &stave, 1, 300, c.readLyrics);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ((lines[i].flags & kLyricLineFlag) != 0, c.flagged[i]) << c.what << " line " << i;
        EXPECT_EQ(lines[i].flags & 1, 1u);
    }
}

// Three syllables keep the flag and two do not. A line starting at column 100, the stave's own
// left, costs the other two their flag as well.
INSTANTIATE_TEST_SUITE_P(Table, Lyrics,
                         testing::Values(LyricCase{"three syllables", {200, 400, 600}, true, {true, true, true}},
                                         LyricCase{"two syllables", {200, 400}, true, {false, false}},
                                         LyricCase{"lyrics not read", {200, 400, 600}, false, {false, false, false}},
                                         LyricCase{"one at the stave's left", {100, 400, 600}, true, {false, false, false}}));

// Words of a lyric row as the recogniser read them (text, top; every baseline at row 550): a word in
// capitals standing as low as the row's small-letter words is written small.
struct CapitalsCase {
    const char* what;
    std::vector<std::pair<const char*, int16_t>> words;   // the first is the one looked at
    bool lyric;
    const char* after;
};

class CapitalsInLyrics : public testing::TestWithParam<CapitalsCase> {};

// All words share the bottom row 550, so the top alone tells the height: 26 for top 524, 39 for
// top 511.
TEST_P(CapitalsInLyrics, SmallLettersReadAsCapitalsAreWrittenSmall)
{
    const CapitalsCase& c = GetParam();
    std::vector<OcrCharRecord> chars;
    std::vector<TextLine> lines;
    for (const auto& [text, top] : c.words) {
        // The size is taken before the push, so the words start at columns 100, 300 and 500, each
        // 80 wide.
        OcrCharRecord r = Char(int16_t(100 + 200 * chars.size()), int16_t(180 + 200 * chars.size()), top, 550);
        // The length grows with the cells, which relies on a new record starting at length 0.
        for (int16_t i = 0; text[i]; ++i, ++r.text.length)
            r.text.cells[i].character = uint16_t(text[i]);
        chars.push_back(r);
        TextLine line = LineOf(int16_t(chars.size()), 40);
        line.flags = c.lyric ? kLyricLineFlag : 0;
        lines.push_back(line);
    }
    LowerCapitalsOfSmallLetterHeight(chars.data(), lines.data(), int32_t(lines.size()));
    std::string read;
    for (int16_t i = 0; i < chars[0].text.length; ++i)
        read += char(chars[0].text.cells[i].character);
    EXPECT_EQ(read, c.after) << c.what;
}

// Two neighbours are needed: a small-letter word as low as the capitals, and a taller word showing
// that the row has two heights. Without either one SNOW stays. LORD at 511 has the taller height
// and stays too, as does the single letter O.
INSTANTIATE_TEST_SUITE_P(
    Table, CapitalsInLyrics,
    testing::Values(CapitalsCase{"beside comes, below the", {{"SNOW", 524}, {"comes,", 524}, {"the", 511}}, true, "snow"},
                    CapitalsCase{"its comma kept", {{"SNOW,", 524}, {"a", 524}, {"lane", 511}}, true, "snow,"},
                    CapitalsCase{"at the capitals' height", {{"LORD", 511}, {"comes,", 524}, {"the", 511}}, true, "LORD"},
                    CapitalsCase{"no small-letter word beside", {{"SNOW", 524}, {"the", 511}}, true, "SNOW"},
                    CapitalsCase{"no taller word beside", {{"SNOW", 524}, {"comes,", 524}}, true, "SNOW"},
                    CapitalsCase{"not a lyric row", {{"SNOW", 524}, {"comes,", 524}, {"the", 511}}, false, "SNOW"},
                    CapitalsCase{"one letter", {{"O", 524}, {"comes,", 524}, {"the", 511}}, true, "O"}));

}  // namespace
