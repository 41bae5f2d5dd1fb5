// The outline tracer where walks give no box: a frame too large for the limits, or cut by the
// scan rectangle, is met on every sampled row from many points of its walls. The frame gives no
// box; the letters beside it keep theirs, and the one in its hole is found only where the walk
// round the frame does not carry the scan past it (a frame too wide is passed over whole).
#include "SyntheticPage.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

using Boxes = std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>>;   // left, right, top, bottom

struct FrameCase {
    const char* name;
    int32_t scanLeft;   // the rectangle's left edge: inside the frame's left wall cuts it
    int32_t maxWidth;
    Boxes expected;
};

class FramedLetters : public testing::TestWithParam<FrameCase> {};

TEST_P(FramedLetters, LettersBesideAFrameWithoutABoxAreFound)
{
    REQUIRE_MOVE_TABLE();
    const FrameCase& c = GetParam();
    SyntheticPage page(200, 200, 300);   // 300 dpi: every column and every third row
    // A frame 100 x 60 with walls 4 thick; its hole walks the other way round.
    page.Fill(20, 20, 100, 4), page.Fill(20, 76, 100, 4), page.Fill(20, 20, 4, 60), page.Fill(116, 20, 4, 60);
    page.Fill(50, 40, 6, 8);     // inside the hole
    page.Fill(140, 40, 6, 8);    // beside the frame, on the same rows
    page.Fill(124, 90, 5, 5);    // below, after the frame's last rows
    // A bar too tall for the limits and, just under it, a letter whose ink starts in the same column.
    page.Fill(180, 82, 4, 59), page.Fill(180, 143, 6, 8);

    std::vector<TraceBox> boxes(64);
    TraceDirectionTable directions{};
    InitTraceDirectionTable(directions);
    TraceContext t;
    t.moveTable = MoveTableOfBuild().data();
    t.boxes = boxes.data();
    t.maxBoxes = int32_t(boxes.size());
    t.left = c.scanLeft, t.top = 1, t.right = 198, t.bottom = 198;
    t.maxWidth = c.maxWidth, t.maxHeight = 50;
    t.maxSteps = 3 * (t.maxWidth + t.maxHeight);
    t.dpi = page.dpi;
    TracePixelOutline(t, directions, BitImage{page.bits.data(), page.words - 1, page.width, page.height});

    Boxes found;
    for (int32_t i = 0; i < t.boxCount; ++i)
        found.emplace_back(boxes[size_t(i)].left(), boxes[size_t(i)].right(), boxes[size_t(i)].top(),
                           boxes[size_t(i)].bottom());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, FramedLetters,
                         testing::Values(FrameCase{"too wide", 1, 60, {{124, 128, 90, 94}, {140, 145, 40, 47}, {180, 185, 143, 150}}},
                                         FrameCase{"cut by the rectangle", 22, 300,
                                                   {{50, 55, 40, 47}, {124, 128, 90, 94}, {140, 145, 40, 47}, {180, 185, 143, 150}}}),
                         [](const auto& info) { return info.index == 0 ? "TooWide" : "CutByTheRectangle"; });

}  // namespace
