// The outline tracer against a flood-fill labelling: exact boxes of rings, L shapes, pixels that
// touch at a corner and whole pages, blobs at the rectangle's edge, the box limits and the full list.
#include "text/OutlineTracer.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Bitmap {
    int32_t width, height, rowInfo;
    std::vector<uint8_t> bytes;
    Bitmap(int32_t w, int32_t h) : width(w), height(h), rowInfo((w + 31) / 32 - 1), bytes(size_t(rowInfo + 1) * 4 * size_t(h)) {}
    void set(int32_t x, int32_t y) { bytes[size_t(y) * size_t(rowInfo + 1) * 4 + size_t(x / 8)] |= uint8_t(1u << (x & 7)); }
    BitImage view() const { return {bytes.data(), rowInfo, width, height}; }
    // '#' ink, from (x0, y0).
    void draw(int32_t x0, int32_t y0, const std::vector<std::string>& rows)
    {
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x)
                if (rows[y][x] == '#')
                    set(x0 + int32_t(x), y0 + int32_t(y));
    }
};

struct Box {
    int32_t left, right, top, bottom;
    bool operator==(const Box&) const = default;
    bool operator<(const Box& o) const { return std::tie(top, left, right, bottom) < std::tie(o.top, o.left, o.right, o.bottom); }
};

void PrintTo(const Box& b, std::ostream* os) { *os << "[" << b.left << ".." << b.right << " x " << b.top << ".." << b.bottom << "]"; }

// The first place where two box lists differ, for a short failure message.
std::string FirstDifference(const std::vector<Box>& found, const std::vector<Box>& expected)
{
    for (size_t i = 0; i < std::max(found.size(), expected.size()); ++i)
        if (i >= found.size() || i >= expected.size() || !(found[i] == expected[i])) {
            std::ostringstream s;
            s << "box " << i << ": found ";
            if (i < found.size()) PrintTo(found[i], &s); else s << "none";
            s << ", labelling ";
            if (i < expected.size()) PrintTo(expected[i], &s); else s << "none";
            return s.str();
        }
    return "";
}

std::vector<uint8_t> LoadMoveTable()
{
    std::ifstream in(std::string(VT_RESOURCE_DIR) + "/otable", std::ios::binary);
    std::vector<uint8_t> table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return table.size() == size_t(kMoveTableBytes) ? table : std::vector<uint8_t>();
}

// The 8-connected components' boxes (inclusive), one label per pixel.
struct Labelling {
    std::vector<int32_t> label;
    std::vector<Box> boxes;
};
Labelling Label(const BitImage& image)
{
    Labelling l;
    l.label.assign(size_t(image.width) * size_t(image.height), -1);
    std::vector<std::pair<int32_t, int32_t>> stack;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            if (!image.ink(x, y) || l.label[size_t(y) * size_t(image.width) + size_t(x)] >= 0)
                continue;
            const int32_t id = int32_t(l.boxes.size());
            Box b{x, x, y, y};
            stack.push_back({x, y});
            l.label[size_t(y) * size_t(image.width) + size_t(x)] = id;
            while (!stack.empty()) {
                auto [cx, cy] = stack.back();
                stack.pop_back();
                b.left = std::min(b.left, cx), b.right = std::max(b.right, cx);
                b.top = std::min(b.top, cy), b.bottom = std::max(b.bottom, cy);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = cx + dx, ny = cy + dy;
                        if (!image.ink(nx, ny))
                            continue;
                        int32_t& lab = l.label[size_t(ny) * size_t(image.width) + size_t(nx)];
                        if (lab < 0)
                            lab = id, stack.push_back({nx, ny});
                    }
            }
            l.boxes.push_back(b);
        }
    return l;
}

// What the tracer must find when no blob reaches the rectangle's edge and no walk is cut short:
// the scan order of the tracer with each blob's whole box from the labelling.
std::vector<Box> ExpectedBoxes(const BitImage& image, const TraceContext& c)
{
    const Labelling l = Label(image);
    const int32_t s = std::max(1, c.dpi / 200), r = std::max(1, c.dpi / 100);
    std::vector<Box> kept;
    for (int32_t y = c.top; y <= c.bottom; y += r) {
        for (int32_t x = c.left; x < c.right;) {
            if (!image.ink(x, y)) {
                x += s;
                continue;
            }
            bool skipped = false;
            for (auto it = kept.rbegin(); it != kept.rend(); ++it)
                if (x >= it->left && x <= it->right && y >= it->top && y <= it->bottom) {
                    x = it->right + s, skipped = true;
                    break;
                }
            if (skipped)
                continue;
            const Box b = l.boxes[size_t(l.label[size_t(y) * size_t(image.width) + size_t(x)])];
            const int32_t w = b.right - b.left, h = b.bottom - b.top;
            if (w >= c.minWidth && w <= c.maxWidth && h >= c.minHeight && h <= c.maxHeight)
                kept.push_back(b);
            if (int32_t(kept.size()) >= c.maxBoxes)
                return kept;
            x = b.right + s;
        }
        if (y + r > c.bottom)
            break;
    }
    return kept;
}

class OutlineTracer : public ::testing::Test {
protected:
    void SetUp() override
    {
        moves = LoadMoveTable();
        if (moves.empty())
            GTEST_SKIP() << "the move table \"otable\" was not made in " << VT_RESOURCE_DIR;
        InitTraceDirectionTable(directions);
    }
    TraceContext Context(const Bitmap& b, int32_t dpi = 100)
    {
        TraceContext c;
        c.moveTable = moves.data();
        c.left = 0, c.top = 0, c.right = b.width - 1, c.bottom = b.height - 1;
        c.maxWidth = b.width, c.maxHeight = b.height;
        c.maxSteps = 1 << 24;
        c.maxBoxes = int32_t(boxes.size());
        c.boxes = boxes.data();
        c.dpi = dpi;
        return c;
    }
    std::vector<Box> Trace(TraceContext& c, const Bitmap& b)
    {
        TracePixelOutline(c, directions, b.view());
        std::vector<Box> out;
        for (int32_t i = 0; i < c.boxCount; ++i)
            out.push_back({boxes[size_t(i)].left(), boxes[size_t(i)].right(), boxes[size_t(i)].top(), boxes[size_t(i)].bottom()});
        return out;
    }
    std::vector<uint8_t> moves;
    TraceDirectionTable directions{};
    std::vector<TraceBox> boxes = std::vector<TraceBox>(8000);
};

TEST(TraceDirections, TableGivesEachStepItsDirection)
{
    TraceDirectionTable t{};
    InitTraceDirectionTable(t);
    const int8_t expected[16] = {0, 4, 6, 5, 0, 0, 7, 0, 2, 3, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(t.direction[i], expected[i]) << "step code " << i;
    InitTraceDirectionTable(t);
    EXPECT_EQ(t.direction[9], 3);
    EXPECT_EQ(t.direction[6], 7);
}

struct BlobCase {
    const char* name;
    std::vector<std::string> rows;
    Box box;   // relative to the drawing's corner
};

TEST_F(OutlineTracer, SyntheticBlobsCloseWithTheirExactBoxes)
{
    const BlobCase cases[] = {
        {"pixel", {"#"}, {0, 0, 0, 0}},
        {"ring", {"#####", "#...#", "#...#", "#####"}, {0, 4, 0, 3}},
        {"thin ring", {".###.", "#...#", "#...#", ".###."}, {0, 4, 0, 3}},
        {"L", {"#...", "#...", "#...", "####"}, {0, 3, 0, 3}},
        {"upside-down L", {"####", "...#", "...#"}, {0, 3, 0, 2}},
        {"corner pixels", {"#...", ".#..", "..#.", "...#"}, {0, 3, 0, 3}},
        {"rising corners", {"...#", "..#.", ".#..", "#..."}, {0, 3, 0, 3}},
        {"notched", {"#.#.#", "#####", "#.#.#"}, {0, 4, 0, 2}},
        {"comb from below", {"#####", "#.#.#", "#.#.#"}, {0, 4, 0, 2}},
        {"spiral", {"######", "#....#", "#.##.#", "#.#..#", "#.####"}, {0, 5, 0, 4}},
        {"cross", {".#.", "###", ".#."}, {0, 2, 0, 2}},
        {"hook", {"..#", "...#", "####"}, {0, 3, 0, 2}},
    };
    for (const BlobCase& k : cases) {
        Bitmap b(20, 20);
        b.draw(6, 6, k.rows);
        TraceContext c = Context(b);
        const std::vector<Box> found = Trace(c, b);
        ASSERT_EQ(found.size(), 1u) << k.name;
        EXPECT_EQ(found[0], (Box{k.box.left + 6, k.box.right + 6, k.box.top + 6, k.box.bottom + 6})) << k.name;
    }
}

TEST_F(OutlineTracer, ThreeByThreeExtentGivesAnEmptyBoxKeptOnlyWithZeroMinimum)
{
    for (int32_t minimum : {0, 1}) {
        Bitmap b(12, 12);
        b.set(5, 5);
        TraceContext c = Context(b);
        c.minWidth = c.minHeight = minimum;
        const std::vector<Box> found = Trace(c, b);
        EXPECT_EQ(found.size(), minimum == 0 ? 1u : 0u);
        if (!found.empty()) {
            EXPECT_EQ(found[0], (Box{5, 5, 5, 5}));
        }
    }
}

TEST_F(OutlineTracer, BlobsAtTheEdgeOfTheRectangleGiveNoBox)
{
    Bitmap b(30, 30);
    b.draw(3, 3, {"###", "###"});     // reaches the rectangle's left edge
    b.draw(15, 15, {"##", "##"});     // well inside
    TraceContext c = Context(b);
    c.left = 3;
    EXPECT_EQ(Trace(c, b), (std::vector<Box>{{15, 16, 15, 16}}));
}

TEST_F(OutlineTracer, AFullListStopsTheScan)
{
    Bitmap b(40, 12);
    for (int32_t x = 4; x < 36; x += 4)
        b.set(x, 5);
    TraceContext c = Context(b);
    c.maxBoxes = 3;
    const std::vector<Box> found = Trace(c, b);
    EXPECT_EQ(found, (std::vector<Box>{{4, 4, 5, 5}, {8, 8, 5, 5}, {12, 12, 5, 5}}));
}

TEST_F(OutlineTracer, ARectangleBeyondThePageIsKeptInside)
{
    Bitmap b(16, 16);
    b.draw(0, 0, {"####", "####"});   // on the page's corner: at the kept rectangle's edge
    b.draw(8, 8, {"##"});
    TraceContext c = Context(b);
    c.left = -50, c.top = -50, c.right = 5000, c.bottom = 5000;
    EXPECT_EQ(Trace(c, b), (std::vector<Box>{{8, 9, 8, 8}}));
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.right, 15);
}

// Random blobs, one to a cell of 12 x 12 pixels (the largest component of a random fill), so that
// no box covers part of another blob.
TEST_F(OutlineTracer, RandomBlobFieldsMatchTheLabelling)
{
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        Bitmap fill(120, 96);
        for (int32_t y = 0; y < fill.height; ++y)
            for (int32_t x = 0; x < fill.width; ++x)
                if (x % 12 >= 2 && x % 12 < 11 && y % 12 >= 2 && y % 12 < 11 && random() % 100 < uint32_t(30 + round))
                    fill.set(x, y);
        const Labelling l = Label(fill.view());
        std::vector<int32_t> largest(size_t(10 * 8), -1);
        for (size_t id = 0; id < l.boxes.size(); ++id) {
            const Box& b = l.boxes[id];
            int32_t& best = largest[size_t(b.top / 12 * 10 + b.left / 12)];
            auto area = [&](int32_t k) { const Box& o = l.boxes[size_t(k)]; return (o.right - o.left + 1) * (o.bottom - o.top + 1); };
            if (best < 0 || area(int32_t(id)) > area(best))
                best = int32_t(id);
        }
        Bitmap b(fill.width + 2, fill.height + 2);
        for (int32_t y = 0; y < b.height; ++y)
            for (int32_t x = 0; x < b.width; ++x) {
                if (x >= fill.width || y >= fill.height)
                    continue;
                const int32_t id = l.label[size_t(y) * size_t(fill.width) + size_t(x)];
                if (id >= 0 && largest[size_t(l.boxes[size_t(id)].top / 12 * 10 + l.boxes[size_t(id)].left / 12)] == id)
                    b.set(x, y);
            }
        for (int32_t dpi : {100, 300, 600}) {
            TraceContext c = Context(b, dpi);
            EXPECT_EQ(FirstDifference(Trace(c, b), ExpectedBoxes(b.view(), c)), "") << "round " << round << " at " << dpi << " dpi";
        }
    }
}

// A jump over one blob's box can land in the hole of another; the hole gives no box and the ring
// is boxed from its outside.
TEST_F(OutlineTracer, AHoleReachedAfterAJumpGivesNoBox)
{
    Bitmap b(30, 20);
    b.draw(4, 4, {"#", "#", "#", "#", "#", "#", "#####"});   // its box reaches over the ring's left side
    b.draw(6, 5, {"######", "#....#", "#....#", "######"});
    TraceContext c = Context(b, 300);   // rows 0, 3, 6, ...: the ring is met in row 6, past the L's box
    EXPECT_EQ(Trace(c, b), (std::vector<Box>{{4, 8, 4, 10}, {6, 11, 5, 8}}));
}

// A grid of cells reaching over the rectangle's left edge is no blob: every wall met from a cell's
// paper walks round that cell's hole and then each hole to its left, row after row. The islands in
// the cells are boxed whatever the holes walked before them, in the scan's order.
TEST_F(OutlineTracer, IslandsInTheHolesOfAGridAreBoxedWhateverTheHolesWalkedBefore)
{
    struct Cell { int32_t width, height; std::vector<std::string> island; };
    const Cell cells[] = {
        {9, 9, {"#"}},
        {1, 1, {}},   // a hole of one pixel
        {14, 9, {"###", "#.#", "###"}},   // an island with a hole of its own
        {6, 9, {}},
        {11, 9, {"#..", "#..", "###"}},
        {2, 5, {}},
        {12, 9, {"##", "##"}},
    };
    Bitmap b(140, 60);
    const int32_t top = 10, wall = 2;
    std::vector<Box> expected;
    for (int32_t band = 0; band < 2; ++band) {
        const int32_t y0 = top + band * 13;
        int32_t x = 0;
        for (const Cell& c : cells) {
            for (int32_t k = 0; k < wall; ++k)
                for (int32_t y = y0; y < y0 + 13 + wall; ++y)
                    b.set(x + k, y);
            x += wall;
            for (int32_t k = 0; k < c.width; ++k)
                for (int32_t w = 0; w < wall; ++w)
                    b.set(x + k, y0 + w), b.set(x + k, y0 + wall + c.height + w), b.set(x + k, y0 + 13 + w);
            for (int32_t y = y0 + 2 * wall + c.height; y < y0 + 13; ++y)
                for (int32_t k = 0; k < c.width; ++k)
                    b.set(x + k, y);
            if (!c.island.empty()) {
                const int32_t ix = x + 1 + band, iy = y0 + wall + 3;   // a paper column or two from the wall
                b.draw(ix, iy, c.island);
                expected.push_back({ix, ix + int32_t(c.island[0].size()) - 1, iy, iy + int32_t(c.island.size()) - 1});
            }
            x += c.width;
        }
        for (int32_t k = 0; k < wall; ++k)
            for (int32_t y = y0; y < y0 + 13 + wall; ++y)
                b.set(x + k, y);
    }
    TraceContext c = Context(b, 100);   // every row and column
    c.left = 1;                          // the grid starts left of the rectangle
    std::sort(expected.begin(), expected.end());
    // A walk from a wall back through the holes to its left also meets the islands passed on the way,
    // and boxes them again: each box is taken at its first finding.
    std::vector<Box> found;
    for (const Box& f : Trace(c, b))
        if (std::find(found.begin(), found.end(), f) == found.end())
            found.push_back(f);
    EXPECT_EQ(FirstDifference(found, expected), "");
}

class OutlineTracerPages : public OutlineTracer, public ::testing::WithParamInterface<const char*> {};

TEST_P(OutlineTracerPages, ATypesetPageAt300DpiMatchesTheLabelling)
{
    const std::string path = std::string(VT_FIXTURES_DIR) + "/Quenz/pages/" + GetParam() + ".png";
    QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull()) << path;
    image = image.convertToFormat(QImage::Format_Grayscale8);
    Bitmap b(image.width() + 8, image.height() + 8);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.constScanLine(y)[x] < 128)
                b.set(x + 4, y + 4);
    // Without their stave lines the pages fall into many blobs: symbols and their pieces.
    for (int32_t y = 0; y < b.height; ++y) {
        uint8_t* row = b.bytes.data() + size_t(y) * size_t(b.rowInfo + 1) * 4;
        for (int32_t x = 0; x < b.width;) {
            int32_t end = x;
            while (end < b.width && ((row[end / 8] >> (end & 7)) & 1))
                ++end;
            if (end - x > 300)
                for (int32_t k = x; k < end; ++k)
                    row[k / 8] &= uint8_t(~(1u << (k & 7)));
            x = end + 1;
        }
    }
    TraceContext c = Context(b, 300);
    c.minWidth = 1;
    const std::vector<Box> expected = ExpectedBoxes(b.view(), c);
    const std::vector<Box> found = Trace(c, b);
    EXPECT_GT(expected.size(), 100u);
    EXPECT_EQ(FirstDifference(found, expected), "") << found.size() << " boxes";
}

INSTANTIATE_TEST_SUITE_P(Pages, OutlineTracerPages, ::testing::Values("marks-300", "coda-300", "beams-300"));

}  // namespace
