// The output window's pointer over a drawn page: the hovered item's source rectangle, the side
// windows without a rectangle table, and the staff kept halfway between staves.
#include "pages/OutputPointer.h"
#include "pages/PageStore.h"
#include "pages/ScannedWindow.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// View pixels reported by the pointer hook below. The hooks are lambdas without captures, so
// whatever they read or count has to live at namespace scope.
int32_t PointerX = 0, PointerY = 0;
std::set<OutputSideWindow> ShownWindows;
int ImageRedraws = 0;
// Backing storage for the drawn items. SetUp hands the array and its count to the page layout by
// address, so both must outlive every use of the installed layout.
DrawnItemEntry Items[DrawnItemCapacity];
int16_t ItemCount = 0;

// Sets up two staves at page y 100 and 400, a view at half the page's size and one listed page
// whose key matches the output page's. The hooks stand in for the windows, so a test only moves
// PointerX and PointerY and calls the tracker.
class OutputPointerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetPageStore();
        ResetOutputHover();
        OutputPageLayout layout;
        layout.drawnItems = Items;
        layout.drawnItemCount = &ItemCount;
        ItemCount = 0;
        InstallOutputPageLayout(layout);
        ScannedViewState = ScannedViewStateRecord{};
        ClearDrawnItemTable();
        OutputPageData.rectangleCount = 0;
        std::fill(std::begin(OutputPageData.scanName), std::end(OutputPageData.scanName), 0);
        ShownWindows = {OutputSideWindow::Keypad, OutputSideWindow::RhythmError};
        ImageRedraws = 0;
        OutputPointerServices h;
        h.pointer = [](int32_t* x, int32_t* y) { *x = PointerX; *y = PointerY; return true; };
        // Page units are twice view pixels: a pointer at 60, 55 is page 120, 110.
        h.viewToPage = [](int32_t x, int32_t y, double* px, double* py) { *px = x * 2; *py = y * 2; };
        h.viewToPageLength = [](int32_t length) { return length * 2.0; };
        // The scale is in percent, so 50 halves the source boxes in the expected values.
        h.imageScale = [](double* x, double* y) { *x = 50; *y = 50; };
        h.windowShown = [](OutputSideWindow w) { return ShownWindows.count(w) > 0; };
        h.showWindow = [](OutputSideWindow w, bool show) { show ? (void)ShownWindows.insert(w) : (void)ShownWindows.erase(w); };
        h.redraw = [](OutputSideWindow w) { ImageRedraws += w == OutputSideWindow::OutputImage; };
        h.staffCount = [] { return int32_t(2); };
        h.staffY = [](int32_t s) { return s == 0 ? 100.0 : 400.0; };
        // Staff 0 spans 80 to 160 and staff 1 spans 380 to 460, which leaves a wide band between
        // them that belongs to neither.
        h.staffSpan = [](int32_t s, double* top, double* bottom) { *top = s == 0 ? 80 : 380; *bottom = *top + 80; };
        h.systemGap = [] { return int32_t(100); };
        h.outputPageKey = [] { return int32_t(77); };
        OutputPointerHooks = h;
        CPageRecord& r = PageStore.records[PageStore.PageCount++];
        r = CPageRecord{};
        // The same key as the outputPageKey hook returns; this match is what links the output page
        // to its scan.
        r.pageKey = 77;
        PageStore.CurrentPageIndex = 0;
    }
    void TearDown() override
    {
        // Restores default hooks, so that those a single test replaces do not carry over into the
        // next one.
        OutputPointerHooks = OutputPointerServices{};
        ClearDrawnItemTable();
        ResetOutputPageLayout();
        ResetPageStore();
    }
};

TEST_F(OutputPointerTest, HoverGivesTheScaledWidenedSourceAndLeavingEndsIt)
{
    const DrawnItemEntry item{100, 140, 90, 130, 0, 0, 0};
    const int32_t box[4] = {400, 480, 300, 360};
    ASSERT_TRUE(OpenDrawnItemEntry(0, item, box, 0));
    OutputPageData.rectangleCount = 1;
    PointerX = 60;   // page 120, 110
    PointerY = 55;
    TrackOutputPointer(false, true);
    EXPECT_TRUE(ScannedViewState.ScannedLinked);
    EXPECT_EQ(OutputHover.HoverItem, 0);
    // Each edge is halved and then moved 4 outwards: 400 and 480 give 196 and 244, 300 and 360
    // give 146 and 184.
    const double expected[4] = {400 * 0.5 - 4, 480 * 0.5 + 4, 300 * 0.5 - 4, 360 * 0.5 + 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(OutputHover.SourceRect[i], expected[i]) << i;
    EXPECT_EQ(OutputHover.HoverStaff, 0);
    EXPECT_GT(ImageRedraws, 0);
    OutputPointerLeft();
    EXPECT_EQ(OutputHover.HoverStaff, -1);
    EXPECT_EQ(OutputHover.HoverItem, -1);
}

// The drawn items count a system break, which has no box on the page: the item behind it shows
// its own source box, not the one past it.
TEST_F(OutputPointerTest, AnItemBehindABreakShowsItsOwnSource)
{
    static uint8_t stream[] = {0x80, 0x0C, 0x14, 0, 0, 0, 12};   // a system break, a note
    // The stream table is shared by the whole program, so its entry is saved here and put back at
    // the end.
    uint8_t* const savedData = StaveStreamTable.data[1];
    const int32_t savedLength = StaveStreamTable.lengths[1];
    StaveStreamTable.data[1] = stream;
    StaveStreamTable.lengths[1] = int32_t(sizeof stream);
    const DrawnItemEntry systemBreak{10, 12, 90, 130, 1, 0, 0};
    const DrawnItemEntry note{100, 140, 90, 130, 1, 1, 1};
    const int32_t box[4] = {400, 480, 300, 360};
    // The break is opened without a box and adds no rectangle, so drawn item 1 owns rectangle 0.
    // These checks are EXPECT because a failed ASSERT would return before the stream table is
    // restored.
    EXPECT_TRUE(OpenDrawnItemEntry(0, systemBreak, nullptr, 0));
    EXPECT_TRUE(OpenDrawnItemEntry(1, note, box, 0));
    EXPECT_EQ(OutputPageData.rectangleCount, 1);
    PointerX = 60;   // page 120, 110
    PointerY = 55;
    TrackOutputPointer(false, true);
    EXPECT_EQ(OutputHover.HoverItem, 1);
    const double expected[4] = {400 * 0.5 - 4, 480 * 0.5 + 4, 300 * 0.5 - 4, 360 * 0.5 + 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(OutputHover.SourceRect[i], expected[i]) << i;
    OutputPointerLeft();
    StaveStreamTable.data[1] = savedData;
    StaveStreamTable.lengths[1] = savedLength;
}

// SetUp leaves the rectangle count at 0 and both windows shown, so their absence afterwards is the
// tracker's doing. The source rectangle then holds -1.
TEST_F(OutputPointerTest, NoRectangleTableHidesKeypadAndRhythmWindows)
{
    PointerX = 60;
    PointerY = 55;
    TrackOutputPointer(false, true);
    EXPECT_EQ(ShownWindows.count(OutputSideWindow::Keypad), 0u);
    EXPECT_EQ(ShownWindows.count(OutputSideWindow::RhythmError), 0u);
    EXPECT_EQ(OutputHover.SourceRect[0], -1);
}

// "Attach the scanned staff panel": the detail window is moved to the hovered staff each time the
// hovered staff changes, while the page is linked to its scan, and never with the setting off.
TEST_F(OutputPointerTest, TheAttachedDetailWindowFollowsTheHoveredStaff)
{
    // Static so that the hooks, which capture nothing, can use them; each case sets them anew.
    static bool attached = false;
    static int32_t pageKey = 77;
    static std::vector<double> moves;
    OutputPointerHooks.followHoveredStaff = [] { return attached; };
    OutputPointerHooks.moveDetailToStaff = [](double y) { moves.push_back(y); };
    OutputPointerHooks.outputPageKey = [] { return pageKey; };
    const DrawnItemEntry item{100, 140, 90, 130, 0, 0, 0};
    const int32_t box[4] = {400, 480, 300, 360};
    ASSERT_TRUE(OpenDrawnItemEntry(0, item, box, 0));
    struct Point {
        int32_t x, y;   // view pixels: page units are twice these
    };
    // Points 55 and 56 are page y 110 and 112, both staff 0, and give one move to 100; 198 is page
    // y 396, staff 1, and gives 400. Point 300, 125 is page y 250, near no staff, so coming back
    // to staff 0 counts as a change and moves the window again.
    struct Case {
        const char* what;
        bool attached;
        int32_t key;
        std::vector<Point> pointer;
        std::vector<double> moves;
    } cases[] = {
        {"staff 0, held there, then staff 1", true, 77, {{60, 55}, {61, 56}, {60, 198}}, {100, 400}},
        {"the setting off", false, 77, {{60, 55}, {60, 198}}, {}},
        {"a page without its scan", true, 78, {{60, 55}, {60, 198}}, {}},
        {"away from every staff and back", true, 77, {{60, 55}, {300, 125}, {60, 55}}, {100, 100}},
    };
    for (const Case& c : cases) {
        // Drops the previous case's hover, so that the first point of each case is judged from a
        // fresh start.
        ResetOutputHover();
        attached = c.attached;
        pageKey = c.key;
        moves.clear();
        for (const Point& p : c.pointer) {
            PointerX = p.x;
            PointerY = p.y;
            TrackOutputPointer(false, true);
        }
        EXPECT_EQ(moves, c.moves) << c.what;
    }
}

TEST_F(OutputPointerTest, HalfwayStaffRule)
{
    // With a system gap of 100 a staff reaches 50 either way: 105 and 395 are 5 from a staff, 250
    // is 150 from both. At 155 the distance to staff 0 is 55, but the current staff is kept as far
    // as its span's end at 160; 170 is past that.
    struct Case {
        double y;
        int32_t current, staff;
    } cases[] = {
        {105, -1, 0}, {395, 0, 1}, {250, 0, -1}, {250, -1, -1},
        {155, 0, 0},    // more than half a gap from both, still inside staff 0
        {170, 0, -1},   // outside it
    };
    for (const Case& c : cases)
        EXPECT_EQ(HoveredStaff(c.y, c.current), c.staff) << c.y << " from " << c.current;
}

}  // namespace
