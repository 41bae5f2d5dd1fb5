#include "reading/task/PageCleanUp.h"

#include "TestPages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include "platform/ShellBridges.h"

namespace {

// The clean-up as it was before its passes went a word at a time, kept to pin the new road to it.
namespace old_road {


constexpr double kHoleShareLimit = 0.0005;
constexpr int kMaxSweeps = 6;

// Whether each of the eight bytes is all paper or all ink: each byte's top bit spread over it gives
// the byte back.
bool UniformBytes(const uint8_t* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word == ((word >> 7) & 0x0101010101010101ull) * 0xFF;
}

// One sweep over rows first .. last, bytes from the second while their first pixel is below
// limit, skipping bytes all paper or all ink; test(x, y) answers the next pixel to test (x + 1, or
// further when it filled or cleared a run) and sets changed when it changed the image. idle(b, y)
// answers, at the start of a byte, that no test of its eight pixels could change anything, so
// that the byte is passed by as the tests would have passed it.
struct NeverIdle {
    bool operator()(int32_t, int32_t) const { return false; }
};

template <class Test, class Idle = NeverIdle>
bool Sweep(const PagePixels& p, int32_t first, int32_t last, int32_t limit, int32_t percentBase,
           int32_t percentSpan, Test test, Idle idle = Idle())
{
    bool changed = false;
    for (int32_t y = first; y <= last; ++y) {
        const uint8_t* row = p.row(y);
        for (int32_t x = 8; (x >> 3) * 8 < limit;) {
            if ((x & 7) == 0 && ((x >> 3) + 7) * 8 < limit && UniformBytes(row + (x >> 3))) {
                x += 64;
                continue;
            }
            if ((x & 7) == 0 && (row[x >> 3] == 0 || row[x >> 3] == 255 || idle(x >> 3, y))) {
                x += 8;
                continue;
            }
            x = std::max(x + 1, test(x, y, changed));
        }
        if (y % 100 == 0 && p.height > 0)
            setProgressPercent(percentBase + int32_t(int64_t(percentSpan) * y / p.height));
    }
    return changed;
}

template <class Test, class Idle = NeverIdle>
void Sweeps(const PagePixels& p, int32_t first, int32_t last, int32_t limit, int32_t base, int32_t span, Test test,
            Idle idle = Idle())
{
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep)
        if (!Sweep(p, first, last, limit, base + span * sweep, span, test, idle))
            break;
}

// Holes per ink pixel over every 7th row and every second byte; negative without ink.
double HoleShare(const PagePixels& p)
{
    int64_t ink = 0, holes = 0;
    for (int32_t y = 1; y < p.height - 1; y += 7) {
        const uint8_t* row = p.row(y);
        for (int32_t b = 1; b * 8 < p.width - 8; b += 2) {
            if (row[b] == 255) {
                ink += 8;
                continue;
            }
            if (row[b] == 0)
                continue;
            for (int32_t x = b * 8; x < b * 8 + 8; ++x) {
                if (p.bit(x, y))
                    ++ink;
                else if (p.bit(x, y - 1) && p.bit(x, y + 1) && p.bit(x - 1, y) && p.bit(x + 1, y))
                    ++holes;
            }
        }
    }
    return ink > 0 ? double(holes) / double(ink) : -1;
}

// Fills a clear run (ink) or clears a set run (!ink) of at most maxSide pixels square at pixel l of
// row y: the first fitting size and placement. Answers the next pixel to test.
int32_t FillSquare(const PagePixels& p, int32_t l, int32_t y, int32_t maxSide, int32_t sizeStep, bool ink, bool& changed)
{
    auto lineIs = [&](int32_t row, int32_t from, int32_t to) {
        for (int32_t x = std::max(from, 0); x <= to; ++x)
            if (p.bit(x, row) != ink)
                return false;
        return true;
    };
    auto columnIs = [&](int32_t column, int32_t from, int32_t to) {
        for (int32_t r = from; r <= to; ++r)
            if (p.bit(column, r) != ink)
                return false;
        return true;
    };
    for (int32_t m = 2; m <= maxSide; m += sizeStep)
        for (int32_t n = l + 1 - m; n <= l; ++n) {
            // The sides are those of the placement itself, so that the square filled is the one tested.
            if (!lineIs(y - 1, n, n + m - 1) || !lineIs(y + m, n, n + m - 1) || n - 1 < 0 ||
                !columnIs(n - 1, y, y + m - 1) || !columnIs(n + m, y, y + m - 1))
                continue;
            for (int32_t r = y; r < y + m; ++r)
                for (int32_t x = std::max(n, 0); x <= n + m - 1; ++x)
                    p.setBit(x, r, ink);
            changed = true;
            return n + m + 1;
        }
    return l + 1;
}

void OldCleanUpPixels(const PagePixels& p, int32_t r, bool readHandwritten, bool handwrittenPage)
{
    ShowProgressText("MGS_cleanupimage");
    setProgressPercent(0);
    if (r < 100 || !p.data || p.bits != 1)
        return;
    const int32_t w = p.width, h = p.height;
    const double share = h >= 3 && w > 16 ? HoleShare(p) : -1;
    const bool holesMany = share > kHoleShareLimit;
    if (!readHandwritten && holesMany && w > 16)
        Sweeps(p, 1, h - 2, w - 8, 4, 4, [&](int32_t x, int32_t y, bool& changed) {
            if (p.bit(x, y))
                return x + 1;
            if ((p.bit(x, y - 1) || p.bit(x - 1, y - 1)) && (p.bit(x - 1, y) || p.bit(x - 1, y + 1)) &&
                (p.bit(x, y + 1) || p.bit(x + 1, y + 1)) && (p.bit(x + 1, y) || p.bit(x + 1, y - 1))) {
                p.setBit(x, y, true);
                changed = true;
            }
            return x + 1;
        });
    const int32_t t = r / 100, g = std::max(r / 200, 1);
    if (!readHandwritten && !handwrittenPage && holesMany && h - t - 1 > 1 && r >= 200)
        Sweeps(p, 1, h - t - 2, w - t - 8, 24, 6, [&](int32_t x, int32_t y, bool& changed) {
            return p.bit(x, y) ? x + 1 : FillSquare(p, x, y, t, g, true, changed);
        });
    if (r < 150)
        return;
    // Lone ink pixels go. Taking one away changes no other pixel's answer (a pixel beside it would
    // have kept it), so a byte's eight are answered at once from the three rows around it.
    if (w > 16) {
        const int32_t bytes = (w - 8 + 7) / 8;
        for (int32_t y = 1; y <= h - 2; ++y) {
            const uint8_t* above = p.row(y - 1);
            uint8_t* row = p.row(y);
            const uint8_t* below = p.row(y + 1);
            for (int32_t b = 1; b < bytes; ++b) {
                if (b + 8 <= bytes && UniformBytes(row + b)) {
                    b += 7;
                    continue;
                }
                const uint8_t c = row[b];
                if (c == 0 || c == 255)
                    continue;
                auto around = [b](const uint8_t* r) {
                    return uint32_t(r[b - 1]) | uint32_t(r[b]) << 8 | uint32_t(r[b + 1]) << 16;
                };
                const uint32_t a = around(above), m = around(row), z = around(below);
                const uint32_t near = a | a << 1 | a >> 1 | z | z << 1 | z >> 1 | m << 1 | m >> 1;
                row[b] = uint8_t(c & (near >> 8));
            }
            if (y % 100 == 0 && p.height > 0)
                setProgressPercent(60 + int32_t(int64_t(10) * y / p.height));
        }
    }
    const int32_t t2 = r / 150, g2 = std::max(r / 300, 1);
    if (r >= 300 && h - t2 - 1 > 1)
        Sweeps(
            p, 1, h - t2 - 2, w - t2 - 8, 70, 5,
            [&](int32_t x, int32_t y, bool& changed) {
                return p.bit(x, y) ? FillSquare(p, x, y, t2, g2, false, changed) : x + 1;
            },
            // Every square tried at an ink pixel has paper above it in the row above: a byte whose
            // ink has ink above it throughout clears nothing.
            [&](int32_t b, int32_t y) { return (p.row(y)[b] & ~p.row(y - 1)[b]) == 0; });
}

} // namespace old_road

class PageCleanUp : public ::testing::Test {
protected:
    void TearDown() override { ResetPageImages(); }
};

// A block of ink with a pinhole, a 2 by 2 and a 3 by 3 hole; a lone pixel and a 2 by 2 speck apart.
std::vector<std::string> FlawedPage()
{
    std::vector<std::string> rows(24, std::string(48, '.'));
    for (int y = 2; y <= 12; ++y)
        for (int x = 8; x <= 23; ++x)
            rows[size_t(y)][size_t(x)] = '#';
    rows[8][12] = '.';
    for (int y = 4; y <= 5; ++y)
        for (int x = 16; x <= 17; ++x)
            rows[size_t(y)][size_t(x)] = '.';
    for (int y = 4; y <= 6; ++y)
        for (int x = 19; x <= 21; ++x)
            rows[size_t(y)][size_t(x)] = '.';
    rows[18][30] = '#';
    for (int y = 18; y <= 19; ++y)
        for (int x = 36; x <= 37; ++x)
            rows[size_t(y)][size_t(x)] = '#';
    return rows;
}

TEST_F(PageCleanUp, WhatEachResolutionTreats)
{
    struct Case {
        int32_t dpi;
        bool handwritten, pinhole, smallHole, largerHole, lonePixel, speck;
    } cases[] = {
        {96, false, false, false, false, false, false},
        {150, false, true, false, false, true, false},
        {200, false, true, true, false, true, false},
        {300, false, true, true, true, true, true},
        {300, true, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SpriteArea* area = BitPage(FlawedPage());
        const PagePixels p = PixelsOf(area);
        CleanUpPixels(p, c.dpi, c.handwritten, false);
        EXPECT_EQ(p.bit(12, 8), c.pinhole) << c.dpi;
        EXPECT_EQ(p.bit(16, 4) && p.bit(17, 5), c.smallHole) << c.dpi;
        EXPECT_EQ(p.bit(19, 4) && p.bit(21, 6), c.largerHole) << c.dpi;
        EXPECT_EQ(!p.bit(30, 18), c.lonePixel) << c.dpi;
        EXPECT_EQ(!p.bit(36, 18) && !p.bit(37, 19), c.speck) << c.dpi;
        EXPECT_TRUE(p.bit(8, 2) && p.bit(23, 12)) << c.dpi;   // the block itself stays
        Block_Free(area);
    }
}

TEST_F(PageCleanUp, CropsOfThreeAndTwoPixels)
{
    SetWorkingImage(BitPage({"#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#", "#.#.#."}));
    GreyImage = BlankPage(6, 5, 8, 7);
    EXPECT_FALSE(CropPageImage({0, 1, 4, 3}));   // 2 wide
    EXPECT_EQ(PixelsOf(CurrentPageImage.load()).width, 6);
    ASSERT_TRUE(CropPageImage({-2, 1, 9, 4}));   // clamped to the page: rows 0..4, columns 1..4
    EXPECT_EQ(Picture(CurrentPageImage.load()), (std::vector<std::string>{".#.", "#.#", ".#.", "#.#"}));
    EXPECT_EQ(OutputPageData.imageWidth, 3);
    const PagePixels grey = PixelsOf(GreyImage);
    EXPECT_EQ(grey.width, 4);
    EXPECT_EQ(grey.row(0)[2], 7);
    EXPECT_EQ(grey.row(0)[3], 255);
}

TEST_F(PageCleanUp, BoundsOfOneLineAndOfABlankPage)
{
    OutputPageData.resolution = 20;   // half an inch is 10 pixels
    std::vector<std::string> rows(64, std::string(160, '.'));
    rows[32] = std::string(160, '#');
    SetWorkingImage(BitPage(rows));
    PageBoundsRect r;
    ASSERT_TRUE(FindPageBounds(&r));
    EXPECT_EQ(r.top, 22);
    EXPECT_EQ(r.bottom, 42);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 159);
    SetWorkingImage(BlankPage(160, 64));
    EXPECT_FALSE(FindPageBounds(&r));
    EXPECT_FALSE(AutoCropPageImage());
    SetWorkingImage(BlankPage(7, 64));
    EXPECT_FALSE(FindPageBounds(&r));
}

TEST_F(PageCleanUp, ClearedEdgesHoldNoInk)
{
    SpriteArea* area = BitPage(std::vector<std::string>(10, std::string(20, '#')));
    PagePixels p = PixelsOf(area);
    std::memset(p.data, 0xFF, size_t(p.rowBytes * p.height));   // padding inked too
    ClearPageImageEdges(area);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < p.rowBytes * 8; ++x)
            EXPECT_EQ(p.bit(x, y), y >= 2 && y < 8 && x >= 2 && x < 18) << x << "," << y;
    Block_Free(area);
    SpriteArea* tiny = BitPage({"#"});
    ClearPageImageEdges(tiny);
    EXPECT_EQ(InkCount(tiny), 0);
    Block_Free(tiny);
}

// Seeded pages of every kind of flaw the passes mend (pinholes, holes, specks, lone pixels, ink
// under ink and not, bytes all ink), at widths that end mid-byte: each resolution's clean-up gives
// every bit as the byte-at-a-time road gave it.
TEST_F(PageCleanUp, WordRoadsKeepEveryBit)
{
    struct Case {
        int32_t width, height, dpi;
        bool handwritten, handwrittenPage;
        double noise;
    } cases[] = {
        {203, 97, 300, false, false, 0.02}, {517, 131, 300, false, false, 0.002}, {1030, 64, 400, false, false, 0.01},
        {333, 80, 200, false, false, 0.03}, {257, 71, 150, false, false, 0.005}, {129, 40, 300, true, false, 0.02},
        {401, 90, 600, false, true, 0.01},  {72, 30, 300, false, false, 0.05},   {17, 9, 300, false, false, 0.1},
    };
    std::mt19937 random(20240611);
    for (const Case& c : cases)
        for (int32_t round = 0; round < 3; ++round) {
            const int64_t rowBytes = (c.width + 31) / 32 * 4;
            std::vector<uint8_t> page(size_t(rowBytes * c.height));
            std::uniform_real_distribution<double> unit(0, 1);
            std::uniform_int_distribution<int32_t> across(0, c.width - 1), down(0, c.height - 1), side(1, 40);
            // Blocks of ink (some whole rows long), then noise flipping pixels either way.
            std::vector<std::vector<bool>> ink(size_t(c.height), std::vector<bool>(size_t(c.width)));
            for (int32_t n = 0; n < 30; ++n) {
                const int32_t x0 = across(random), y0 = down(random), wide = n % 7 ? side(random) : c.width,
                              tall = side(random) / 4 + 1;
                for (int32_t y = y0; y < std::min(y0 + tall, c.height); ++y)
                    for (int32_t x = n % 7 ? x0 : 0; x < std::min(x0 + wide, c.width); ++x)
                        ink[size_t(y)][size_t(x)] = true;
            }
            for (auto& row : ink)
                for (size_t x = 0; x < row.size(); ++x)
                    if (unit(random) < c.noise * (round + 1))
                        row[x] = !row[x];
            for (int32_t y = 0; y < c.height; ++y)
                for (int32_t x = 0; x < c.width; ++x)
                    if (ink[size_t(y)][size_t(x)])
                        page[size_t(rowBytes * y + x / 8)] |= uint8_t(1 << (x % 8));
            std::vector<uint8_t> old = page;
            const PagePixels now{page.data(), c.width, c.height, rowBytes, 1};
            const PagePixels before{old.data(), c.width, c.height, rowBytes, 1};
            CleanUpPixels(now, c.dpi, c.handwritten, c.handwrittenPage);
            old_road::OldCleanUpPixels(before, c.dpi, c.handwritten, c.handwrittenPage);
            EXPECT_EQ(page, old) << c.width << "x" << c.height << " at " << c.dpi << ", round " << round;
        }
}

} // namespace
