#include "reading/task/PageOrientation.h"
#include "reading/task/PagePreparation.h"

#include "TestPages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <tuple>

namespace {

class PageOrientation : public ::testing::Test {
protected:
    void TearDown() override { ResetPageImages(); }
};

TEST_F(PageOrientation, QuarterTurnsMapEveryPixelAndTheCompanion)
{
    const std::vector<std::string> page = {"#..", ".#."};
    struct Case {
        int clockwise;
        std::vector<std::string> expected;
        std::vector<uint8_t> greyRow0;   // first row of the turned companion
    } cases[] = {
        {1, {".#", "#.", ".."}, {4, 1, 255, 255}},
        {0, {"..", ".#", "#."}, {3, 6, 255, 255}},
    };
    for (const Case& c : cases) {
        SetWorkingImage(BitPage(page));
        GreyImage = BlankPage(3, 2, 8);
        const PagePixels grey = PixelsOf(GreyImage);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                grey.row(y)[x] = uint8_t(1 + x + 3 * y);
        ASSERT_TRUE(RotatePageImage90(c.clockwise));
        EXPECT_EQ(Picture(CurrentPageImage.load()), c.expected) << c.clockwise;
        EXPECT_EQ(OutputPageData.imageWidth, 2);
        EXPECT_EQ(OutputPageData.imageHeight, 3);
        const PagePixels turned = PixelsOf(GreyImage);
        ASSERT_EQ(turned.width, 4);
        EXPECT_EQ(std::vector<uint8_t>(turned.row(0), turned.row(0) + 4), c.greyRow0);
        ResetPageImages();
    }
}

TEST_F(PageOrientation, UpsideDownTurnMirrorsRowsOfAnyWidth)
{
    for (const std::vector<std::string>& page :
         {std::vector<std::string>{"#.........#", "...#.......", "##........."},
          std::vector<std::string>{"#..............#", ".##.............", "......#........."}}) {
        SetWorkingImage(BitPage(page));
        FlipPageImageUpsideDown();
        std::vector<std::string> expected(page.rbegin(), page.rend());
        for (std::string& row : expected)
            row = std::string(row.rbegin(), row.rend());
        EXPECT_EQ(Picture(CurrentPageImage.load()), expected);
    }
    EXPECT_EQ(MirrorByte(0x01), 0x80);
    EXPECT_EQ(MirrorByte(0x0E), 0x70);
}

TEST_F(PageOrientation, InversionOnMoreOrAsManySetPixelsAndNeverOnOneValue)
{
    struct Case {
        double clear, set;
        bool inverted;
    } cases[] = {{0.7, 0.3, false}, {0.3, 0.7, true}, {0.5, 0.5, true}, {1.0, 0.0, false}, {0.0, 1.0, false}};
    for (const Case& c : cases) {
        SourceImage = BitPage({"#...#...", "........"});
        double histogram[2] = {c.clear, c.set};
        InvertPageImageIfNeeded(histogram, 2);
        EXPECT_EQ(PixelsOf(SourceImage).bit(0, 0), !c.inverted) << c.clear;
        EXPECT_EQ(PixelsOf(SourceImage).row(1)[0], c.inverted ? 0xFF : 0) << c.clear;
        if (c.inverted) {   // rebuilt from the inverted image: its one sample is now paper
            EXPECT_EQ(histogram[0], 1.0);
        }
        ResetPageImages();
    }
}

TEST_F(PageOrientation, LineStepFollowsResolution)
{
    EXPECT_EQ(SkewLineStep(50), 1);
    EXPECT_EQ(SkewLineStep(100), 1);
    EXPECT_EQ(SkewLineStep(300), 3);
    EXPECT_EQ(SkewLineStep(400), 4);
    EXPECT_EQ(SkewLineStep(600), 4);
}

TEST_F(PageOrientation, TiedScoresKeepTheSmallerAngle)
{
    SkewScoreCache cache(SkewCacheEntries, 5.0);
    const PagePixels none;
    EXPECT_DOUBLE_EQ(SearchSkewAngle(cache, none, 2, 0, 8, 0.4), -8);
    EXPECT_DOUBLE_EQ(SearchSkewAngle(cache, none, 2, 90, 0.2, 0.2), 89.8);
}

// The skew score of one angle, walked sample by sample along each line as the measure is defined:
// samples every 16 pixels each way from the page's middle until one leaves the page, a line pair
// every SkewLineStep rows, the search ending at the first pair leaving the page across its lines.
double PlainSkewScore(const PagePixels& page, int32_t levels, double degrees)
{
    const double a = degrees * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
    const int32_t x0 = int32_t(std::cos(-a) * (page.width / 2) - std::sin(-a) * (page.height / 2));
    const int32_t y0 = int32_t(std::sin(-a) * (page.width / 2) + std::cos(-a) * (page.height / 2));
    const bool steep = degrees > 45 || degrees < -45;
    auto sum = [&](double l, bool& stop) {
        int64_t total = 0;
        for (int direction = -1; direction <= 1; direction += 2)
            for (double t = direction < 0 ? x0 - 16 : x0;; t += 16 * direction) {
                const int64_t x = int64_t(t * c - l * s), y = int64_t(t * s + l * c);
                const bool xOut = x < 0 || x >= page.width, yOut = y < 0 || y >= page.height;
                if (xOut || yOut) {
                    stop = stop || (steep ? xOut : yOut);
                    break;
                }
                total += levels == 2 ? page.bit(int32_t(x), int32_t(y)) : page.row(int32_t(y))[x];
            }
        return 4 * total;
    };
    double score = 0;
    const int32_t step = SkewLineStep(OutputPageData.resolution);
    for (int direction = -1; direction <= 1; direction += 2)
        for (int64_t l = direction < 0 ? y0 - 4 : y0;; l += step * direction) {
            bool stop = false;
            const double d = double(sum(double(l), stop) - sum(double(l + 1), stop));
            if (stop)
                break;
            score += d * d;
        }
    return score;
}

TEST_F(PageOrientation, EachAngleScoresAsItsLinesWalkedSampleBySample)
{
    OutputPageData.resolution = 300;
    // Seeded noise over ruled lines leaning 2 degrees, 1-bit (rows of whole bytes and of whole
    // words, as a sprite's are) and grey, narrower than tall and wider.
    for (const auto& [width, height] : {std::pair{333, 517}, std::pair{611, 240}}) {
        std::vector<uint8_t> bits(size_t((width + 7) / 8) * size_t(height)), grey(size_t(width) * size_t(height));
        const int32_t wordRow = (width + 31) / 32 * 4;
        std::vector<uint8_t> wordBits(size_t(wordRow) * size_t(height));
        uint32_t seed = 12345;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                seed = seed * 1103515245u + 12345u;
                const bool ruled = (y + x * 35 / 1000) % 23 < 2, ink = ruled || (seed >> 16) % 17 == 0;
                if (ink) {
                    bits[size_t(y) * size_t((width + 7) / 8) + size_t(x >> 3)] |= uint8_t(1 << (x & 7));
                    wordBits[size_t(y) * size_t(wordRow) + size_t(x >> 3)] |= uint8_t(1 << (x & 7));
                }
                grey[size_t(y) * size_t(width) + size_t(x)] = uint8_t(ink ? (seed >> 8) % 90 : 160 + (seed >> 8) % 96);
            }
        const PagePixels oneBit{bits.data(), width, height, (width + 7) / 8, 1};
        const PagePixels oneBitWords{wordBits.data(), width, height, wordRow, 1};
        const PagePixels eightBit{grey.data(), width, height, width, 8};
        const double angles[] = {0.0, 0.4, -3.2, 7.6, 2.05, -44.9, 45.3, 89.8, -90.4, 30.0};
        for (const double angle : angles)
            for (const auto& [page, levels] :
                 {std::pair{oneBit, 2}, std::pair{oneBitWords, 2}, std::pair{eightBit, 256}}) {
                SkewScoreCache cache(SkewCacheEntries, -1.0);
                ASSERT_DOUBLE_EQ(SearchSkewAngle(cache, page, levels, angle, 0, 1), angle);
                // The best score is kept at the angle's place: an angle to a twentieth of a degree.
                EXPECT_EQ(cache[size_t(int(angle * 20 + 3648))], PlainSkewScore(page, levels, angle))
                    << width << "x" << height << " at " << angle << " degrees, levels " << levels;
            }
        // All the angles scored together, which walk their lines by turns, score each as alone.
        for (const auto& [page, levels] : {std::pair{oneBit, 2}, std::pair{oneBitWords, 2}, std::pair{eightBit, 256}}) {
            double scores[std::size(angles)];
            ScoreSkewAngles(page, levels, angles, scores, std::size(angles));
            for (size_t k = 0; k < std::size(angles); ++k)
                EXPECT_EQ(scores[k], PlainSkewScore(page, levels, angles[k]))
                    << width << "x" << height << " at " << angles[k] << " degrees with the others, levels " << levels;
        }
    }
}

// Every line step (resolutions 100 to 400 dpi: pairs of lines 1 to 4 rows apart, those a row apart
// sharing their lines), on seeded pages of odd sizes ruled along their rows or along their columns,
// 1-bit with rows of whole bytes and of whole words: the angles scored together, lying flat and on
// the side, each score as its lines walked sample by sample.
TEST_F(PageOrientation, EveryLineStepScoresAsItsLinesWalkedSampleBySample)
{
    struct Page {
        int32_t width, height;
        bool onSide;
        double lean;   // degrees
    };
    const Page pages[] = {{301, 419, false, 1.7}, {517, 233, false, -3.1}, {229, 347, true, 2.4}, {97, 611, true, -0.6}};
    const double angles[] = {0.0, -8.0, 7.6, 0.35, -1.75, 3.05, -0.05, 90.0, 82.4, 97.2, 89.65, 91.3};
    for (const int32_t resolution : {100, 200, 300, 400}) {
        OutputPageData.resolution = resolution;
        for (const Page& c : pages) {
            const int32_t byteRow = (c.width + 7) / 8, wordRow = (c.width + 31) / 32 * 4;
            std::vector<uint8_t> bytes(size_t(byteRow) * size_t(c.height)), words(size_t(wordRow) * size_t(c.height));
            uint32_t seed = 777u + uint32_t(c.width);
            const double slope = std::tan(c.lean * 3.14159265358979323846 / 180);
            for (int32_t y = 0; y < c.height; ++y)
                for (int32_t x = 0; x < c.width; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    const int32_t lean = int32_t(std::floor(c.onSide ? x + y * slope : y + x * slope));
                    if (((lean % 19) + 19) % 19 < 2 || (seed >> 16) % 13 == 0) {
                        bytes[size_t(y) * size_t(byteRow) + size_t(x >> 3)] |= uint8_t(1 << (x & 7));
                        words[size_t(y) * size_t(wordRow) + size_t(x >> 3)] |= uint8_t(1 << (x & 7));
                    }
                }
            for (const PagePixels& page : {PagePixels{bytes.data(), c.width, c.height, byteRow, 1},
                                           PagePixels{words.data(), c.width, c.height, wordRow, 1}}) {
                double scores[std::size(angles)];
                ScoreSkewAngles(page, 2, angles, scores, std::size(angles));
                for (size_t k = 0; k < std::size(angles); ++k)
                    EXPECT_EQ(scores[k], PlainSkewScore(page, 2, angles[k]))
                        << c.width << "x" << c.height << " rows of " << page.rowBytes << " bytes at " << resolution
                        << " dpi, " << angles[k] << " degrees";
            }
        }
    }
}

// Pages only a few rows (or, on the side, columns) deep, where a walk stops after its first few
// line pairs: the pairs are summed two at a time, so the walk stops on the first pair of a call and on
// the second, and one way of a pair may have no samples at all.
TEST_F(PageOrientation, ShallowPagesScoreAsTheirLinesWalkedSampleBySample)
{
    struct Page
    {
        int32_t width, height;
    };
    const Page pages[] = {{96, 1}, {96, 3}, {64, 6}, {160, 9}, {128, 14}, {1, 40}, {5, 96}, {11, 160}};
    const double angles[] = {0.0, 2.5, -6.0, 44.0, -44.0, 88.5, 90.0, -91.5};
    for (const int32_t resolution : {100, 300})
    {
        OutputPageData.resolution = resolution;
        for (const Page& c : pages)
        {
            const int32_t wordRow = (c.width + 31) / 32 * 4;
            std::vector<uint8_t> words(size_t(wordRow) * size_t(c.height));
            uint32_t seed = 4242u + uint32_t(c.width * 7 + c.height);
            for (int32_t y = 0; y < c.height; ++y)
                for (int32_t x = 0; x < c.width; ++x)
                {
                    seed = seed * 1103515245u + 12345u;
                    if ((seed >> 16) % 3 == 0)
                        words[size_t(y) * size_t(wordRow) + size_t(x >> 3)] |= uint8_t(1 << (x & 7));
                }
            const PagePixels page{words.data(), c.width, c.height, wordRow, 1};
            double scores[std::size(angles)];
            ScoreSkewAngles(page, 2, angles, scores, std::size(angles));
            for (size_t k = 0; k < std::size(angles); ++k)
                EXPECT_EQ(scores[k], PlainSkewScore(page, 2, angles[k]))
                    << c.width << "x" << c.height << " at " << resolution << " dpi, " << angles[k]
                    << " degrees";
        }
    }
}

TEST_F(PageOrientation, OnSideTestAnswersForVerticalRunsOnly)
{
    OutputPageData.resolution = 100;
    SpriteArea* upright = LinedPage(400, 300, 0, false);
    SpriteArea* side = LinedPage(400, 300, 0, true);
    SpriteArea* blank = BlankPage(400, 300);
    EXPECT_FALSE(IsPageOnSide(upright, 2, 1));
    EXPECT_TRUE(IsPageOnSide(side, 2, 1));
    EXPECT_FALSE(IsPageOnSide(blank, 2, 1));   // equal (zero) scores in both passes
    Block_Free(upright);
    Block_Free(side);
    Block_Free(blank);
}

// Strokes 10 pixels long, 4 apart: shorter than the quarter inch of the first pass at 100 dpi, longer
// than the thirty-second of an inch of the retest.
SpriteArea* ShortStrokes(bool vertical)
{
    SpriteArea* area = BlankPage(400, 300);
    const PagePixels p = PixelsOf(area);
    for (int32_t at : {100, 140, 180})
        for (int32_t across = 100; across < 200; across += 4)
            for (int32_t i = 0; i < 10; ++i) {
                if (vertical)
                    p.setBit(across, at + i, true);
                else
                    p.setBit(at + i, across, true);
            }
    return area;
}

TEST_F(PageOrientation, EqualRunScoresAreTestedAgainAtAThirtySecondOfAnInch)
{
    OutputPageData.resolution = 100;
    struct Case {
        const char* what;
        SpriteArea* page;
        bool onSide;
    } cases[] = {
        {"short vertical strokes", ShortStrokes(true), true},
        {"short horizontal strokes", ShortStrokes(false), false},
        {"blank", BlankPage(400, 300), false},
    };
    for (Case& c : cases) {
        EXPECT_EQ(IsPageOnSide(c.page, 2, 1), c.onSide) << c.what;
        Block_Free(c.page);
    }
}

// A 1-bit page is tested a word of pixels at a time: on seeded pages of strokes both ways, near the
// balance and of widths that are no whole words, it answers as its grey copy does, whose pixels
// are tested one by one.
TEST_F(PageOrientation, OnSideTestOfBitsAnswersAsThePixelByPixelTest)
{
    OutputPageData.resolution = 100;
    int onSide = 0, upright = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        uint32_t r = seed * 2654435761u;
        auto next = [&](uint32_t n) {
            r = r * 1103515245u + 12345u;
            return (r >> 8) % n;
        };
        const int32_t width = int32_t(120 + next(200)), height = int32_t(120 + next(200));
        SpriteArea* bits = BlankPage(width, height);
        SpriteArea* grey = BlankPage(width, height, 8);
        const PagePixels b = PixelsOf(bits), g = PixelsOf(grey);
        for (int stroke = 0; stroke < 60; ++stroke) {
            const bool vertical = next(2) == 0;
            const int32_t length = int32_t(3 + next(40)), x0 = int32_t(next(uint32_t(width))),
                          y0 = int32_t(next(uint32_t(height)));
            for (int32_t i = 0; i < length; ++i) {
                const int32_t x = vertical ? x0 : x0 + i, y = vertical ? y0 + i : y0;
                if (x < width && y < height) {
                    b.setBit(x, y, true);
                    g.row(y)[x] = 0;
                }
            }
        }
        const bool answer = IsPageOnSide(grey, 256, 128);
        EXPECT_EQ(IsPageOnSide(bits, 2, 1), answer) << "seed " << seed << ", " << width << "x" << height;
        (answer ? onSide : upright) += 1;
        Block_Free(bits);
        Block_Free(grey);
    }
    EXPECT_GT(onSide, 5);
    EXPECT_GT(upright, 5);
}

// The run scores of a 1-bit page, made a word of pixels at a time (the columns' bits turned 64 rows
// by 64 columns at once, the margins' shares a byte at a time), are those of its grey copy, whose
// pixels are read one by one: on seeded pages wider than a few such squares, with inked borders
// that move the margins, tops and lefts that fall inside a word, and widths of no whole word.
TEST_F(PageOrientation, RunScoresOfBitsAreThoseOfTheGreyCopy)
{
    OutputPageData.resolution = 300;
    struct Page {
        int32_t width, height, border;   // pixels of ink-heavy border on every side
    };
    const Page pages[] = {{1031, 700, 0}, {777, 1301, 45}, {1500, 263, 21}, {333, 129, 60}, {64, 64, 0}, {37, 901, 9}};
    for (const Page& c : pages) {
        SpriteArea* bits = BlankPage(c.width, c.height);
        SpriteArea* grey = BlankPage(c.width, c.height, 8);
        const PagePixels b = PixelsOf(bits), g = PixelsOf(grey);
        uint32_t seed = 4242u + uint32_t(c.width * 31 + c.height);
        auto next = [&](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        auto ink = [&](int32_t x, int32_t y) {
            if (x >= 0 && y >= 0 && x < c.width && y < c.height) {
                b.setBit(x, y, true);
                g.row(y)[x] = uint8_t(next(100));
            }
        };
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                const bool edge = x < c.border || y < c.border || x >= c.width - c.border || y >= c.height - c.border;
                if (next(edge ? 3 : 29) == 0)
                    ink(x, y);
            }
        for (int stroke = 0; stroke < c.width * c.height / 900; ++stroke) {
            const bool vertical = next(2) == 0;
            const int32_t length = int32_t(2 + next(150)), x0 = int32_t(next(uint32_t(c.width))),
                          y0 = int32_t(next(uint32_t(c.height)));
            for (int32_t i = 0; i < length; ++i)
                ink(vertical ? x0 : x0 + i, vertical ? y0 + i : y0);
        }
        for (const int32_t minRun : {75, 9, 1, 4}) {
            const PageRunScores fromBits = OnSideRunScores(bits, 2, 1, minRun);
            const PageRunScores fromGrey = OnSideRunScores(grey, 256, 128, minRun);
            EXPECT_EQ(fromBits.alongRows, fromGrey.alongRows) << c.width << "x" << c.height << ", runs of " << minRun;
            EXPECT_EQ(fromBits.alongColumns, fromGrey.alongColumns)
                << c.width << "x" << c.height << ", runs of " << minRun;
            if (minRun == 1) {   // the page holds runs to compare
                EXPECT_GT(std::min(fromGrey.alongColumns, fromGrey.alongRows), 0) << c.width << "x" << c.height;
            }
        }
        Block_Free(bits);
        Block_Free(grey);
    }
}

TEST_F(PageOrientation, UpsideDownTurnMovesTheCompanionWithThePage)
{
    // The companion is a word wide where the page is 3 pixels: its padding column stays paper.
    SetWorkingImage(BitPage({"#..", "..#"}));
    GreyImage = BlankPage(4, 2, 8);
    const PagePixels grey = PixelsOf(GreyImage);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            grey.row(y)[x] = uint8_t(1 + x + 3 * y);
    FlipPageImageUpsideDown();
    EXPECT_EQ(Picture(CurrentPageImage.load()), (std::vector<std::string>{"#..", "..#"}));
    const PagePixels flipped = PixelsOf(GreyImage);
    EXPECT_EQ(std::vector<uint8_t>(flipped.row(0), flipped.row(0) + 4), (std::vector<uint8_t>{6, 5, 4, 255}));
    EXPECT_EQ(std::vector<uint8_t>(flipped.row(1), flipped.row(1) + 4), (std::vector<uint8_t>{3, 2, 1, 255}));
}

TEST_F(PageOrientation, SkewIsMeasuredAndRemoved)
{
    OutputPageData.resolution = 300;
    for (double angle : {1.5, -0.7, 3.0}) {
        SourceImage = LinedPage(900, 700, angle, false);
        const double measured = MeasurePageImageSkew(2, 1);
        EXPECT_LE(std::fabs(measured - angle), 0.05 + 1e-9) << angle;
        SpriteArea* straight = nullptr;
        ASSERT_TRUE(RotatePageImageBySkew(SourceImage, straight, measured));
        EXPECT_EQ(SourceImage, nullptr);
        SourceImage = straight;
        EXPECT_LT(std::fabs(MeasurePageImageSkew(2, 1)), 0.12) << angle;
        ResetPageImages();
    }
}

// The measurement scores a 1-bit page over a copy of a byte a pixel: on seeded pages, ruled at a
// tilt under noise and of widths that are no whole bytes, it finds the angle that the passes find
// walking the page's own bits.
TEST_F(PageOrientation, ASeededPageMeasuresTheAngleItsBitsScore)
{
    OutputPageData.resolution = 300;
    for (const auto& [width, height, tilt] : {std::tuple{901, 613, 1.3}, std::tuple{517, 777, -2.65},
                                              std::tuple{640, 480, 0.0}, std::tuple{333, 901, 6.1}}) {
        SourceImage = BlankPage(width, height);
        const PagePixels page = PixelsOf(SourceImage);
        uint32_t seed = 4242;
        const double slope = std::tan(tilt * 3.14159265358979323846 / 180);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int32_t lean = int32_t(std::floor(y + x * slope));
                if (((lean % 29) + 29) % 29 < 3 || (seed >> 16) % 23 == 0)
                    page.setBit(x, y, true);
            }
        SkewScoreCache cache(SkewCacheEntries, -1.0);
        double expected = SearchSkewAngle(cache, page, 2, IsPageOnSide(SourceImage, 2, 1) ? 90 : 0, 8, 0.4);
        for (const double pass : {0.2, 0.1, 0.05})
            expected = SearchSkewAngle(cache, page, 2, expected, pass, pass);
        EXPECT_EQ(MeasurePageImageSkew(2, 1), expected) << width << "x" << height << " at " << tilt;
        EXPECT_LE(std::fabs(expected + tilt), 0.1) << tilt;   // the lines lean against the angle found
        // Each pass's best score too, of a byte a pixel as of the bits.
        std::vector<uint8_t> bytes(size_t(width) * size_t(height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                bytes[size_t(y) * size_t(width) + size_t(x)] = page.bit(x, y) ? 1 : 0;
        const PagePixels spread{bytes.data(), width, height, width, 8};
        SkewScoreCache spreadCache(SkewCacheEntries, -1.0);
        double angle = SearchSkewAngle(spreadCache, spread, 256, IsPageOnSide(SourceImage, 2, 1) ? 90 : 0, 8, 0.4);
        for (const double pass : {0.2, 0.1, 0.05})
            angle = SearchSkewAngle(spreadCache, spread, 256, angle, pass, pass);
        EXPECT_EQ(angle, expected) << width << "x" << height << " at " << tilt;
        EXPECT_EQ(spreadCache, cache) << width << "x" << height << " at " << tilt;
        ResetPageImages();
    }
}

// The turn leaves alone the new pixels that fall among paper only: on seeded pages, specks and
// strokes on paper with widths that are no whole bytes, 1-bit and grey, it gives the pixels it gave
// when every new pixel was blended.
TEST_F(PageOrientation, TurnedSeededPagesKeepTheirPinnedPixels)
{
    auto digest = [](const PagePixels& p) {
        uint64_t h = 14695981039346656037ull;
        for (int32_t y = 0; y < p.height; ++y)
            for (int32_t x = 0; x < p.width; ++x) {
                h ^= p.bits == 1 ? uint64_t(p.bit(x, y)) : uint64_t(p.row(y)[x]);
                h *= 1099511628211ull;
            }
        return h;
    };
    const struct {
        int bits;
        double degrees;
        uint64_t pinned;
    } cases[] = {{1, 2.3, 5824789045346804692ull},
                 {1, -4.1, 14046721003747715011ull},
                 {8, 1.7, 9632682065865422397ull},
                 {8, -0.6, 2232851138571480972ull}};
    for (const auto& c : cases) {
        SpriteArea* area = BlankPage(203, 157, c.bits);
        const PagePixels p = PixelsOf(area);
        uint32_t seed = 31337;
        auto next = [&](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        for (int i = 0; i < 40; ++i) {
            const int32_t x0 = int32_t(next(203)), y0 = int32_t(next(157)), length = int32_t(1 + next(30));
            const bool across = next(2) == 0;
            for (int32_t k = 0; k < length; ++k) {
                const int32_t x = across ? x0 + k : x0, y = across ? y0 : y0 + k;
                if (x >= 203 || y >= 157)
                    continue;
                if (c.bits == 1)
                    p.setBit(x, y, true);
                else
                    p.row(y)[x] = uint8_t(next(200));
            }
        }
        SpriteArea* turned = nullptr;
        if (c.bits == 1) {
            ASSERT_TRUE(RotatePageImageBySkew(area, turned, c.degrees));
        } else {
            ASSERT_TRUE(RotateGreyPageBySkew(area, c.degrees));
            turned = area;
            area = nullptr;
        }
        EXPECT_EQ(digest(PixelsOf(turned)), c.pinned) << c.bits << " bits at " << c.degrees;
        Block_Free(turned);
        Block_Free(area);
    }
}

TEST_F(PageOrientation, AnglesNearNinetyAlsoTurnThePage)
{
    SourceImage = BitPage({"#...", "....", "...."});
    SpriteArea* out = nullptr;
    ASSERT_TRUE(RotatePageImageBySkew(SourceImage, out, 90));
    const PagePixels p = PixelsOf(out);
    EXPECT_EQ(p.width, 4);   // |trunc(cos * 4)| + |trunc(sin * 4)|
    EXPECT_EQ(p.height, 4);
    Block_Free(out);
}

} // namespace

namespace {

// A rotation whose truncated size would leave no column or no row is refused, so that the page is
// kept as it was instead of becoming a picture of nothing.
TEST_F(PageOrientation, ARotationThatWouldLeaveNoPixelsKeepsThePage)
{
    const struct {
        const char* name;
        std::vector<std::string> rows;
        double angle;
    } cases[] = {
        {"one pixel", {"."}, -8.2},
        {"one column", {"#", ".", "#"}, 2.0},
    };
    for (const auto& c : cases) {
        SourceImage = BitPage(c.rows);
        SpriteArea* const kept = SourceImage;
        SpriteArea* out = nullptr;
        EXPECT_FALSE(RotatePageImageBySkew(SourceImage, out, c.angle)) << c.name;
        EXPECT_EQ(SourceImage, kept) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
        ResetPageImages();
    }
}

} // namespace
