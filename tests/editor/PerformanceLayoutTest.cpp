/*
 * Checks the performance view's layout arithmetic on made-up staves, with no window or score. Page
 * builds evenly spaced staves, the splitting and stepping calls cut them into screens of whole
 * systems, and Screens turns the result into pairs to compare. One screens object is carried from
 * step to step, so the order of the calls within a test matters. The later tests cover the zoom,
 * the saved view and the vertical band shown for a screen.
 */
#include "editor/PerformanceLayout.h"
#include "render/PageDrawing.h"

#include <gtest/gtest.h>

namespace {

// Staves 100 units tall, 20 apart, `perSystem` staves to a system.
std::vector<PerformanceStaff> Page(int count, int perSystem)
{
    std::vector<PerformanceStaff> staves;
    for (int k = 0; k < count; ++k) {
        PerformanceStaff s;
        // Stave k runs from 120k to 120k + 100, so stave 11 lies at 1320 to 1420. The row box
        // equals the stave box: nothing sticks out.
        s.top = s.rowTop = 120 * k;
        s.bottom = s.rowBottom = 120 * k + 100;
        s.left = 10;
        s.right = 900;
        // Integer division groups the staves: with two to a system, staves 4 and 5 both give 2.
        s.system = k / perSystem;
        staves.push_back(s);
    }
    return staves;
}

std::vector<std::pair<int, int>> Screens(const PerformanceScreensData& s)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < s.count; ++i)
        out.push_back({s.first[i], s.last[i]});
    return out;
}

}   // namespace

TEST(PerformanceLayout, TwelveStavesWithFiveOnTheFirstScreenAimAtFour)
{
    const auto page = Page(12, 2);
    PerformanceScreensData screens;
    ASSERT_TRUE(StepPerformanceScreens(page, 700, 1, screens));   // 700 units hold staves 0-4
    // Twelve staves over a divisor of 3 give the four staves aimed at, which is two whole systems.
    EXPECT_EQ(screens.divisor, 3);
    EXPECT_EQ(Screens(screens), (std::vector<std::pair<int, int>>{{0, 3}, {4, 7}, {8, 11}}));
    EXPECT_EQ(screens.current, 0);
    // On the first screen a step back is refused; each step of 2 then goes on by one, from 0 to 1
    // to 2.
    EXPECT_FALSE(StepPerformanceScreens(page, 700, -2, screens));
    EXPECT_TRUE(StepPerformanceScreens(page, 700, 2, screens));
    EXPECT_TRUE(StepPerformanceScreens(page, 700, 2, screens));
    EXPECT_EQ(screens.current, 2);
    EXPECT_FALSE(StepPerformanceScreens(page, 700, 2, screens));
    EXPECT_EQ(screens.current, 2);
    // True does not mean that the screen changed: current is still 2.
    EXPECT_TRUE(StepPerformanceScreens(page, 700, -1, screens));
    EXPECT_EQ(screens.current, 2);
}

TEST(PerformanceLayout, ScreensEndAtSystemBreaks)
{
    // Systems of three: a screen aimed at four staves stops after the first system.
    PerformanceScreensData screens;
    SplitPerformanceScreens(Page(12, 3), 700, screens);
    EXPECT_EQ(screens.divisor, 3);
    for (int i = 0; i < screens.count; ++i) {
        EXPECT_EQ(screens.first[i] % 3, 0) << i;
        EXPECT_EQ(screens.last[i] % 3, 2) << i;
    }
    EXPECT_EQ(screens.last[screens.count - 1], 11);
}

TEST(PerformanceLayout, WholePagesAndTallSystemsMakeOneScreen)
{
    PerformanceScreensData screens;
    const auto page = Page(6, 2);
    ASSERT_TRUE(StepPerformanceScreens(page, 5000, 1, screens));
    EXPECT_EQ(screens.divisor, 1);
    EXPECT_EQ(Screens(screens), (std::vector<std::pair<int, int>>{{0, 5}}));
    EXPECT_FALSE(StepPerformanceScreens(page, 5000, 2, screens));
    // The system is 3 * 120 + 100 = 460 units tall against a screen of 100, yet it is not split.
    const auto tall = Page(4, 4);   // one system taller than the screen
    ASSERT_TRUE(StepPerformanceScreens(tall, 100, 1, screens));
    EXPECT_EQ(Screens(screens), (std::vector<std::pair<int, int>>{{0, 3}}));
    // Many systems on a tiny screen: at most eight screens.
    SplitPerformanceScreens(Page(40, 1), 100, screens);
    EXPECT_EQ(screens.count, PerformanceScreenCapacity);
    EXPECT_TRUE(StepPerformanceScreens({}, 100, 1, screens));
    EXPECT_FALSE(StepPerformanceScreens({}, 100, 2, screens));
}

TEST(PerformanceLayout, ZoomFitsWidthAndTallestSystemButNeverExceedsOneAndAHalf)
{
    EXPECT_EQ(TallestPerformanceSystem(Page(12, 2)), 220);
    // Three staves reach from 0 to 2 * 120 + 100 = 340.
    EXPECT_EQ(TallestPerformanceSystem(Page(12, 3)), 340);
    EXPECT_DOUBLE_EQ(PerformanceZoom(1000, 800, 10, 1, 0), 1.5);
    EXPECT_DOUBLE_EQ(PerformanceZoom(1000, 800, 999, 1, 0), 1.0);
    // The width alone would allow far more, so the height decides. 300 / 200 would be 1.5; the
    // result of 1.0 shows that room beyond the system itself is reckoned in.
    EXPECT_DOUBLE_EQ(PerformanceZoom(1000, 300, 99, 1, 200), 1.0);
    EXPECT_DOUBLE_EQ(PerformanceZoom(1000, 300, 99, 0, 0), 1.5);   // no height to fit
}

TEST(PerformanceLayout, LeavingGivesBackTheViewOfBefore)
{
    PerformanceSession session;
    PerformanceSavedViewData view;
    EXPECT_FALSE(session.Leave(view));
    ASSERT_TRUE(session.Enter({40, 3, 12, 250, 1.33}));
    EXPECT_FALSE(session.Enter({40, 4, 0, 0, 1.5}));   // a second request keeps the first view
    ASSERT_TRUE(session.Leave(view));
    EXPECT_EQ(view.page, 3);
    EXPECT_EQ(view.scrollX, 12);
    EXPECT_EQ(view.scrollY, 250);
    EXPECT_DOUBLE_EQ(view.zoom, 1.33);
    EXPECT_FALSE(session.active);
}

TEST(PerformanceLayout, TheScreenBandHoldsItsOwnMusicAndStopsHalfwayToItsNeighbours)
{
    // Staves 40 units tall, 100 apart within a system and 200 between systems of two staves.
    const std::vector<PerformanceBandStaff> staves = {{0, 40}, {100, 140}, {340, 380}, {440, 480}, {680, 720}, {780, 820}};
    struct Case {
        const char* what;
        std::int32_t first, last;
        // Each item is its top, its bottom and its row, with -1 for a page text of no row.
        std::vector<PerformanceBandItem> items;
        std::int32_t top, bottom;
    };
    // Rows 2 and 3 span 340 to 480, so the margin of 20 gives 320 to 500. Halfway to the
    // neighbours is 240 and 580. Own music ending at 620 passes 580 but gets no full margin, and
    // an item reaching 700 is cut at 650, 30 short of the staff at 680.
    const std::vector<Case> cases = {
        {"the staves and the margin", 2, 3, {}, 320, 500},
        {"a lyric below its staff widens the band", 2, 3, {{470, 530, 3}}, 320, 550},
        {"music of its own past halfway is kept", 2, 3, {{470, 620, 3}}, 320, 620},
        {"but never the staff below nor its bar number", 2, 3, {{470, 700, 3}}, 320, 650},
        {"music of other rows is left out", 2, 3, {{150, 330, 1}, {490, 670, 4}}, 320, 500},
        {"a page text beside the screen is taken in", 2, 3, {{250, 270, -1}}, 240, 500},
        {"a page text nearer the next system is not", 2, 3, {{600, 620, -1}}, 320, 500},
        {"a title above the first screen is", 0, 1, {{-120, -60, -1}}, -140, 160},
        {"the last screen runs the margin", 4, 5, {}, 660, 840},
        {"no screen", 3, 2, {}, 0, -1},
        {"rows past the page", 5, 6, {}, 0, -1},
    };
    for (const Case& c : cases) {
        const PerformanceBand band = PerformanceScreenBand(staves, c.first, c.last, c.items, 20);
        EXPECT_EQ(band.top, c.top) << c.what;
        EXPECT_EQ(band.bottom, c.bottom) << c.what;
    }
}
