// The outline tracer on seeded pages of mixed ink (blocks, frames round holes, strokes, specks and
// lines across the whole rectangle), with wide and narrow size limits, a cut rectangle and exclusions:
// the boxes are those the tracer gave before its walk was made faster, pinned as their count and a
// digest of the list in its order.
#include "SyntheticPage.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The page's own generator: every value drawn in its own statement, so that every compiler draws the
// same page.
struct Draws {
    uint32_t state;
    int32_t Next(int32_t below)
    {
        state = state * 1664525u + 1013904223u;
        return int32_t((state >> 8) % uint32_t(below));
    }
};

void DrawPage(SyntheticPage& page, uint32_t seed)
{
    Draws d{seed};
    for (int32_t n = 0; n < 160; ++n) {
        const int32_t kind = d.Next(5);
        const int32_t x = d.Next(page.width - 60) + 2;
        const int32_t y = d.Next(page.height - 60) + 2;
        const int32_t w = d.Next(40) + 1;
        const int32_t h = d.Next(40) + 1;
        if (kind == 0) {
            page.Fill(x, y, w, h);
        } else if (kind == 1) {
            // A frame round a hole.
            const int32_t wall = d.Next(3) + 1;
            page.Fill(x, y, w + 2 * wall + 1, wall), page.Fill(x, y + h + wall + 1, w + 2 * wall + 1, wall);
            page.Fill(x, y, wall, h + 2 * wall + 1), page.Fill(x + w + wall + 1, y, wall, h + 2 * wall + 1);
        } else if (kind == 2) {
            // A slanting stroke, one or two pixels thick.
            const int32_t thick = d.Next(2) + 1;
            for (int32_t k = 0; k < h; ++k)
                page.Fill(x + k * w / 40, y + k, thick, 1);
        } else if (kind == 3) {
            page.Set(x, y);
        } else {
            // A thin line across most of the page: longer than any limit.
            if (d.Next(2) == 0)
                page.Fill(1, y, page.width - 2, 1 + h / 20);
            else
                page.Fill(x, 1, 1 + w / 20, page.height - 2);
        }
    }
}

struct SeededCase {
    uint32_t seed;
    int32_t left, top, right, bottom;
    int32_t maxWidth, maxHeight;
    int32_t dpi;   // 300: every column and every third row; 600: every third column and sixth row
    bool exclusions;
    int32_t count;
    uint64_t digest;
};

class SeededTracing : public testing::TestWithParam<SeededCase> {};

// The boxes of one scan with the rectangle, limits, step limit, resolution and exclusions of t, as
// their count and a digest of the list in its order.
struct Traced {
    int32_t count;
    uint64_t digest;
};
Traced TraceAndDigest(const SyntheticPage& page, TraceContext t)
{
    std::vector<TraceBox> boxes(4000);
    TraceDirectionTable directions{};
    InitTraceDirectionTable(directions);
    t.moveTable = MoveTableOfBuild().data();
    t.boxes = boxes.data();
    t.maxBoxes = int32_t(boxes.size());
    TracePixelOutline(t, directions, BitImage{page.bits.data(), page.words - 1, page.width, page.height});
    uint64_t digest = 1469598103934665603ull;
    for (int32_t i = 0; i < t.boxCount; ++i)
        for (const uint32_t v : {boxes[size_t(i)].xs, boxes[size_t(i)].ys})
            digest = (digest ^ v) * 1099511628211ull;
    return {t.boxCount, digest};
}

// A case's boxes, traced in its rectangle and size limits with the step limit and resolution given
// and, where the case asks for them, the first exclusionCount rectangles of excluded, checked
// against its count and digest.
template <typename Case>
void ExpectCaseTraced(const SyntheticPage& page, const Case& c, int32_t maxSteps, int32_t dpi,
                      std::vector<int32_t>& excluded, int32_t exclusionCount)
{
    TraceContext t;
    t.left = c.left, t.top = c.top, t.right = c.right, t.bottom = c.bottom;
    t.maxWidth = c.maxWidth, t.maxHeight = c.maxHeight, t.maxSteps = maxSteps;
    t.dpi = dpi;
    if (c.exclusions)
        t.exclusions = excluded.data(), t.exclusionCount = exclusionCount;
    const Traced traced = TraceAndDigest(page, t);
    EXPECT_EQ(traced.count, c.count);
    EXPECT_EQ(traced.digest, c.digest);
}

TEST_P(SeededTracing, BoxesAreThoseOfTheTracerBeforeItsFasterWalk)
{
    REQUIRE_MOVE_TABLE();
    const SeededCase& c = GetParam();
    SyntheticPage page(420, 320, 300);
    DrawPage(page, c.seed);

    // Two exclusion rectangles: 0 left, 4 top, 8 right, 12 bottom of 16 values each.
    std::vector<int32_t> excluded(32, 0);
    excluded[0] = 100, excluded[4] = 60, excluded[8] = 180, excluded[12] = 140;
    excluded[16] = 250, excluded[20] = 200, excluded[24] = 330, excluded[28] = 300;
    ExpectCaseTraced(page, c, 3 * (c.maxWidth + c.maxHeight), c.dpi, excluded, 2);
}

INSTANTIATE_TEST_SUITE_P(Table, SeededTracing,
                         testing::Values(SeededCase{1, 1, 1, 418, 318, 400, 100, 300, false, 647, 3504235165314359385ull},
                                         SeededCase{2, 1, 1, 418, 318, 60, 30, 300, false, 61, 6337749583348542215ull},
                                         SeededCase{3, 30, 40, 380, 250, 200, 75, 600, false, 88, 11408457470687490587ull},
                                         SeededCase{4, 1, 1, 418, 318, 300, 75, 300, true, 236, 3860557676149727485ull},
                                         SeededCase{5, 5, 5, 410, 310, 25, 25, 600, true, 14, 1938875461736869487ull},
                                         SeededCase{6, 0, 0, 419, 319, 420, 320, 300, false, 357, 8878451722630903234ull}));

// A page whose rows end at its last column, traced to its right edge, reads each point's neighbours
// a byte at a time; one whose rows have bytes to spare, two at a time. The boxes are the same.
TEST(SeededTracingRows, RowsWithAndWithoutBytesToSpareGiveTheSameBoxes)
{
    REQUIRE_MOVE_TABLE();
    for (const uint32_t seed : {11u, 12u, 13u}) {
        SyntheticPage page(448, 320, 300);   // 14 words a row, the last column in the last byte
        DrawPage(page, seed);
        const int32_t words = page.words + 1;
        std::vector<uint8_t> spare(size_t(words) * 4 * size_t(page.height), 0);
        for (int32_t y = 0; y < page.height; ++y)
            std::memcpy(spare.data() + size_t(y) * size_t(words) * 4, page.bits.data() + size_t(y) * size_t(page.words) * 4,
                        size_t(page.words) * 4);
        std::vector<uint32_t> found[2];
        for (int road = 0; road < 2; ++road) {
            std::vector<TraceBox> boxes(4000);
            TraceDirectionTable directions{};
            InitTraceDirectionTable(directions);
            TraceContext t;
            t.moveTable = MoveTableOfBuild().data();
            t.boxes = boxes.data();
            t.maxBoxes = int32_t(boxes.size());
            t.left = 0, t.top = 0, t.right = page.width - 1, t.bottom = page.height - 1;
            t.maxWidth = 300, t.maxHeight = 100;
            t.maxSteps = 3 * (t.maxWidth + t.maxHeight);
            t.dpi = 300;
            TracePixelOutline(t, directions,
                              road == 0 ? BitImage{page.bits.data(), page.words - 1, page.width, page.height}
                                        : BitImage{spare.data(), words - 1, page.width, page.height});
            for (int32_t i = 0; i < t.boxCount; ++i)
                found[road].insert(found[road].end(), {boxes[size_t(i)].xs, boxes[size_t(i)].ys});
        }
        EXPECT_GT(found[0].size(), 100u) << seed;
        EXPECT_EQ(found[0], found[1]) << seed;
    }
}

// Walks that give no box on a page of large blobs met from row after row, cut short by a step limit
// that is not a multiple of the size checks' spacing, by size limits they pass only just, and by the
// rectangle: the boxes are those of the walk read from the pixels at every step.
struct CutCase {
    uint32_t seed;
    int32_t left, top, right, bottom;
    int32_t maxWidth, maxHeight, maxSteps;
    bool exclusions;
    int32_t count;
    uint64_t digest;
};

void DrawBlobs(SyntheticPage& page, uint32_t seed)
{
    DrawPage(page, seed);
    Draws d{seed ^ 0x5bd1e995u};
    for (int32_t n = 0; n < 12; ++n) {
        // Wide bars and tall columns, some joined into combs, larger than most limits below.
        const int32_t x = d.Next(page.width - 140) + 2;
        const int32_t y = d.Next(page.height - 100) + 2;
        const int32_t w = d.Next(130) + 8;
        const int32_t h = d.Next(90) + 8;
        const int32_t thick = d.Next(5) + 2;
        const int32_t teeth = d.Next(5);
        page.Fill(x, y, w, thick);
        for (int32_t k = 0; k < teeth; ++k)
            page.Fill(x + d.Next(w), y, thick, h);
    }
}

class CutWalks : public testing::TestWithParam<CutCase> {};

TEST_P(CutWalks, BoxesAreThoseOfTheWalksReadFromThePixels)
{
    REQUIRE_MOVE_TABLE();
    const CutCase& c = GetParam();
    SyntheticPage page(420, 320, 300);
    DrawBlobs(page, c.seed);
    std::vector<int32_t> excluded(16, 0);
    excluded[0] = 120, excluded[4] = 90, excluded[8] = 260, excluded[12] = 170;
    ExpectCaseTraced(page, c, c.maxSteps, 300, excluded, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, CutWalks,
                         testing::Values(CutCase{21, 1, 1, 418, 318, 400, 100, 1500, false, 1066, 12808001474616833818ull},
                                         CutCase{22, 1, 1, 418, 318, 400, 100, 77, false, 100, 11571454665641326960ull},
                                         CutCase{23, 1, 1, 418, 318, 130, 95, 333, false, 212, 11139495609828971955ull},
                                         CutCase{24, 40, 30, 300, 260, 100, 60, 1500, false, 90, 5809592646461440337ull},
                                         CutCase{25, 1, 1, 418, 318, 200, 80, 500, true, 172, 6898628101504403011ull},
                                         CutCase{26, 1, 1, 418, 318, 60, 40, 12, false, 11, 1784097234104795062ull}));

}  // namespace
