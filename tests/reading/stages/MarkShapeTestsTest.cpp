// Mark sizes per articulation class, the dot and tenuto detectors on drawn windows, and the
// component finder's window rules.
#include "reading/stages/MarkShapeTests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Turns a drawing of '#' and '.' into a 1-bit image. The first row sets the width, so there must
// be at least one row and none may be shorter. Rows are padded to whole 32-bit words and rowInfo
// is the word count less one: 60 columns need two words, so rowInfo is 1 and a row takes 8 bytes.
// The members are initialised in the order they are declared, so width and height must stay ahead
// of rowInfo and bytes.
struct Window {
    int32_t width, height, rowInfo;
    std::vector<uint8_t> bytes;
    explicit Window(const std::vector<std::string>& rows)
        : width(int32_t(rows[0].size())), height(int32_t(rows.size())), rowInfo((width + 31) / 32 - 1),
          bytes(size_t(rowInfo + 1) * 4 * size_t(height))
    {
        // The leftmost pixel of a byte is its lowest bit: column 10 goes to byte 1, bit 2.
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (rows[size_t(y)][size_t(x)] == '#')
                    bytes[size_t(y) * size_t(rowInfo + 1) * 4 + size_t(x / 8)] |= uint8_t(1u << (x & 7));
    }
    // The view points into bytes, so the Window has to outlive it.
    BitImage view() const { return {bytes.data(), rowInfo, width, height}; }
};

TEST(MarkShapes, StaccatoBoxTwoThirdsOfASpace)
{
    // The limit of 8 is inclusive in both directions, and a width of 5 still fits where 4 does
    // not.
    const int32_t S = 12, T = 2;   // 2S/3 = 8
    const struct { int32_t w, h; bool fits; } cases[] = {{8, 8, true}, {9, 8, false}, {8, 9, false}, {4, 8, false}, {5, 8, true}};
    for (const auto& k : cases)
        EXPECT_EQ(MarkShapeFits(k.w, k.h, 149, T, S), k.fits) << k.w << " x " << k.h;
    // The same 8 by 8 box that fits code 149 is refused for codes 143 and 160, so here the code
    // alone decides.
    EXPECT_FALSE(MarkShapeFits(8, 8, 143, T, S));
    EXPECT_FALSE(MarkShapeFits(8, 8, 160, T, S));
    EXPECT_TRUE(MarkShapeFits(30, 3, 155, T, S));    // a tenuto line
    EXPECT_FALSE(MarkShapeFits(30, 8, 155, T, S));   // too thick
    EXPECT_TRUE(MarkShapeFits(24, 18, 144, T, S));   // a pause
}

// One drawing with the line thickness T it is judged by and the value each detector must return: 1
// for a dot, 2 for a tenuto line, 0 for neither.
struct DotCase {
    const char* name;
    int32_t T;
    std::vector<std::string> rows;
    int32_t dot, tenuto;
};

TEST(MarkShapes, DotAndTenutoDetectors)
{
    // A run 10 wide reads as a tenuto line at this space of 8, while one 4 wide reads as a dot.
    const int32_t S = 8;
    const DotCase cases[] = {
        {"isolated dot", 1, {"..........", "..........", "....##....", "....##....", "..........", ".........."}, 1, 0},
        {"dot at the left border", 1, {"..........", "##........", "##........", "..........", ".........."}, 0, 0},
        {"dot at the right border", 1, {"..........", "........##", "........##", "..........", ".........."}, 0, 0},
        {"no blank row above", 1, {"....##....", "....##....", "..........", ".........."}, 0, 0},
        {"no blank row after", 1, {"..........", "....##....", "....##...."}, 0, 0},
        {"blob too tall", 1, {"..........", "....##....", "....##....", "....##....", "....##....", "....##....",
                              "....##....", "..........", ".........."}, 0, 0},
        {"dot closed by a stave line", 1, {"..........", "....##....", "....##....", "##########", ".........."}, 1, 0},
        {"dot narrower than the line thickness", 2, {"..........", "....##....", "....##....", ".........."}, 0, 0},
        {"tenuto line", 1, {"..............", "..............", "..............", "..##########..", "..##########..",
                            "..............", "..............", ".............."}, 0, 2},
        {"short line", 1, {"............", "............", "............", "....####....", "....####....", "............",
                           "............", "............"}, 1, 0},
        {"line within T of the top", 2, {"..............", "..##########..", "..##########..", "..............",
                                        "..............", "..............", ".............."}, 0, 0},
        {"line too thick", 1, {"..............", "..............", "..##########..", "..##########..", "..##########..",
                               "..............", ".............."}, 0, 0},
    };
    // Both detectors see every drawing, so a shape meant for one is also checked against the
    // other. The corners passed are inclusive, hence width and height less one.
    for (const DotCase& k : cases) {
        const Window w(k.rows);
        EXPECT_EQ(DetectDot(w.view(), 0, 0, w.width - 1, w.height - 1, k.T), k.dot) << k.name;
        EXPECT_EQ(DetectTenutoLine(w.view(), 0, 0, w.width - 1, w.height - 1, S, k.T), k.tenuto) << k.name;
    }
    // The drawing holds a real dot, but a window from column 6 to column 5 has no columns, so both
    // must answer 0.
    const Window w(cases[0].rows);
    EXPECT_EQ(DetectDot(w.view(), 6, 0, 5, 5, 1), 0);   // left beyond right
    EXPECT_EQ(DetectTenutoLine(w.view(), 6, 0, 5, 5, S, 1), 0);
}

TEST(MarkShapes, ComponentBoxesStayOffTheWindowsEdge)
{
    std::ifstream in(std::string(VT_RESOURCE_DIR) + "/otable", std::ios::binary);
    std::vector<uint8_t> moves((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing file leaves the vector empty, so this one check covers both a missing table and
    // one of the wrong size.
    if (moves.size() != size_t(kMoveTableBytes))
        GTEST_SKIP() << "the move table \"otable\" was not made in " << VT_RESOURCE_DIR;
    std::vector<std::string> rows(40, std::string(60, '.'));
    auto blob = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i)
                rows[size_t(y + j)][size_t(x + i)] = '#';
    };
    blob(10, 10, 4, 3);   // inside
    blob(3, 20, 3, 3);    // within two columns of the window's left edge
    blob(30, 31, 2, 2);   // inside (rows are read every third from the top)
    // These dashes lie in row 4, above the first window, which starts at row 8, and are met only
    // by the second one.
    for (int32_t k = 0; k < 18; ++k)
        blob(3 * k + 3, 4, 2, 1);   // a row of 18 short dashes: the tracer stops at 16
    const Window page(rows);
    StageContext run;
    // The context keeps a pointer into moves, which must live as long as run is used.
    run.trace.moveTable = moves.data();
    run.dpi = 300;
    ComponentBox boxes[kComponentBoxLimit];
    // The blob at column 3 is one column from the window's left edge at 2 and is dropped, which
    // leaves two boxes.
    const int32_t n = FindComponentBoxes(run, page.view(), boxes, 2, 8, 58, 38);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(boxes[0].left, 10);
    // Right and bottom are one past the ink: 10 + 4 = 14 and 10 + 3 = 13.
    EXPECT_EQ(boxes[0].right, 14);
    EXPECT_EQ(boxes[0].top, 10);
    EXPECT_EQ(boxes[0].bottom, 13);
    EXPECT_EQ(boxes[1].left, 30);
    EXPECT_EQ(boxes[1].bottom, 33);
    // Here the window starts at column 0, so the first dash, at column 3, is far enough in to
    // count. The sixteenth and last box is then dash 15, at 3 * 15 + 3 = 48.
    EXPECT_EQ(FindComponentBoxes(run, page.view(), boxes, 0, 0, 59, 7), 16);
    EXPECT_EQ(boxes[15].left, 48);
}

}  // namespace
