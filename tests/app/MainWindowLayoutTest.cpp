// The main window's child layout: the pane, the work windows beside it above the scrollers, the
// handwriting window's narrow margin.
#include "app/MainWindowLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The scanned-page window has no frame of its own here, since it must match the output window's.
struct LayoutCase {
    LayoutFrame main;
    int pane, height, scroller;
    LayoutFrame output, handwriting;
};

TEST(MainWindowLayout, ChildrenFitBesideThePane)
{
    // In the first case the output window is 1000 - 320 - 15 = 665 wide and 678 - 15 = 663 high;
    // the handwriting window keeps a margin of 5 instead of 15, hence 675 and 673. The second case
    // adds the main frame's origin: 200 + 320 = 520.
    const LayoutCase cases[] = {
        // 1,000 points wide, a pane of 320, scrollers 15 wide: 665 and 675.
        {{0, 0, 1000, 700}, 320, 678, 15, {320, 15, 665, 663}, {320, 5, 675, 673}},
        {{200, 100, 960, 685}, 320, 663, 15, {520, 115, 625, 648}, {520, 105, 635, 658}},
        {{0, 0, 960, 685}, 0, 600, 16, {0, 16, 944, 584}, {0, 5, 955, 595}},   // no pane
    };
    for (const LayoutCase& c : cases) {
        const MainChildLayout l = AdjustChildrenToFit(c.main, c.pane, c.height, c.scroller);
        const auto expectFrame = [](const LayoutFrame& got, const LayoutFrame& want, const char* what) {
            EXPECT_EQ(got.x, want.x) << what;
            EXPECT_EQ(got.y, want.y) << what;
            EXPECT_EQ(got.width, want.width) << what;
            EXPECT_EQ(got.height, want.height) << what;
        };
        expectFrame(l.output, c.output, "output");
        expectFrame(l.scanned, c.output, "scanned");
        expectFrame(l.handwriting, c.handwriting, "handwriting");
        // The pane takes the height passed in, 678 in the first case, not the frame's 700.
        expectFrame(l.viewPages, LayoutFrame{c.main.x, c.main.y, c.pane, c.height}, "pane");
        // Not clamped: without a pane this is -3.
        EXPECT_EQ(l.splitWidth, c.pane - 3);
        // Counted from the main window's own left edge, so 320 in the second case although the
        // output window starts at 520.
        EXPECT_EQ(l.scrollerX, c.pane);
        EXPECT_EQ(l.scrollerWidth, c.output.width);
    }
}

TEST(MainWindowLayout, ToolbarIdentifiersInOrder)
{
    EXPECT_EQ(std::string(MainToolbarIdentifiers[0]), "scanPages");
    EXPECT_EQ(std::string(MainToolbarIdentifiers[4]), "NSToolbarFlexibleSpaceItem");
    EXPECT_EQ(std::string(MainToolbarIdentifiers[8]), "web");
}

} // namespace
