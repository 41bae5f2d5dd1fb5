// The page side of the layout: tries, margins, the variant a page keeps, the spacing search and
// the pixel sizes of the emission.
#include "tracks/PageLayout.h"

#include <gtest/gtest.h>

#include <memory>

TEST(PageLayout, TriesShrinkTheStavesThenDropTheStrictFit)
{
    // One staff on A4 between the default margins: all five tries run.
    const std::vector<LayoutTry> tries = PlanLayoutTries(1, 2970, 18.5, 13);
    ASSERT_EQ(tries.size(), 5u);
    const double sizes[] = {6.0, 4.5, 3.375, 2.53125, 2.53125};
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(tries[i].staveSize, sizes[i]) << i;
        EXPECT_EQ(tries[i].strictFit, i < 4) << i;
        EXPECT_FALSE(tries[i].skipped) << i;
    }
}

TEST(PageLayout, TriesWhoseSystemCannotFitAreSkipped)
{
    struct Case {
        int32_t staves;
        bool skipped[5];
    } cases[] = {
        // 265.5 mm between the margins: 6 x 2.32 x 19 = 264.5 fits, 20 staves do not.
        {19, {false, false, false, false, false}},
        {20, {true, false, false, false, false}},
        // 2.53125 x 2.32 x 45 = 264.3: the smallest staves still fit, with fixed distances.
        {45, {true, true, true, false, false}},
        // Too many staves even at the smallest size: every try is skipped.
        {46, {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        const std::vector<LayoutTry> tries = PlanLayoutTries(c.staves, 2970, 18.5, 13);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(tries[i].skipped, c.skipped[i]) << c.staves << " staves, try " << i;
    }
}

TEST(PageLayout, MarginsScaleWithThePageButKeepTheirFloor)
{
    struct Case {
        int32_t pageHeight, setupHeight, setupTop, setupBottom;
        double top, bottom;
    } cases[] = {
        {2970, 0, 400, 400, 18.5, 13},        // no setup
        {2970, 2970, 100, 100, 18.5, 13},     // small margins rise to the floor
        {2970, 2970, 300, 250, 30, 25},
        {2970, 2794, 300, 250, 300 / 10.0f * (2970.0f / 2794.0f), 250 / 10.0f * (2970.0f / 2794.0f)},
    };
    for (const Case& c : cases) {
        const LayoutMargins m = LayoutMarginsFor(c.pageHeight, c.setupHeight, c.setupTop, c.setupBottom);
        EXPECT_DOUBLE_EQ(m.top, c.top);
        EXPECT_DOUBLE_EQ(m.bottom, c.bottom);
        EXPECT_DOUBLE_EQ(m.left, 14.5);
        EXPECT_DOUBLE_EQ(m.right, 14.5);
    }
    // A4 upright at 6 mm staves: (210 - 29) mm in units of 0.75 mm.
    EXPECT_NEAR(LayoutLineWidth(2100, LayoutMargins{}, 6.0), 241.3333, 1e-3);
    EXPECT_EQ(LayoutLineWidth(2100, LayoutMargins{}, 0.0), 0.0);
}

TEST(PageLayout, ProgressComparesEveryCounterOfEveryVoice)
{
    auto a = std::make_unique<LayoutState>();
    auto b = std::make_unique<LayoutState>();
    EXPECT_EQ(CompareLayoutProgress(*a, *b, 2), 0);
    struct Case {
        uint32_t track, staff, voice;
        uint32_t VoiceCursor::*counter;
        uint32_t aValue, bValue;
        int expected;
    } cases[] = {
        {0, 0, 0, &VoiceCursor::noteIndex, 3, 4, -1},
        {1, 1, 3, &VoiceCursor::noteIndex, 4, 3, 1},
        {0, 1, 2, &VoiceCursor::mainEventIndex, 0, 1, -1},
        {0, 0, 1, &VoiceCursor::extraEventIndex, 2, 1, 1},
    };
    for (const Case& c : cases) {
        *a = LayoutState();
        *b = LayoutState();
        a->voice(c.track, c.staff, c.voice).*c.counter = c.aValue;
        b->voice(c.track, c.staff, c.voice).*c.counter = c.bValue;
        EXPECT_EQ(CompareLayoutProgress(*a, *b, 2), c.expected) << c.track << c.staff << c.voice;
    }
    // A lagging bar offset counts only when the notes are the same.
    *a = LayoutState();
    *b = LayoutState();
    a->voice(0, 0, 0).barOffset = 1;
    b->voice(0, 0, 0).barOffset = 2;
    EXPECT_EQ(CompareLayoutProgress(*a, *b, 1), -1);
    a->voice(0, 0, 0).noteIndex = 5;
    EXPECT_EQ(CompareLayoutProgress(*a, *b, 1), 1);
    // Tracks past the count are not compared.
    *a = LayoutState();
    *b = LayoutState();
    a->voice(3, 0, 0).noteIndex = 9;
    EXPECT_EQ(CompareLayoutProgress(*a, *b, 3), 0);
}

TEST(PageLayout, ThePageKeepsTheMostEvenVariant)
{
    const PageVariant none{};
    const PageVariant ragged{{{2.0, 0}, {5.0, 0}, {3.0, 0}}};
    const PageVariant even{{{3.0, 0}, {3.2, 0}, {3.1, 0}}};
    const PageVariant loose{{{3.0, 0}, {3.0, 4.0}}};
    const PageVariant single{{{2.5, 0}}};
    const PageVariant two{{{2.0, 0}, {6.0, 0}}};   // deviation 2
    struct Case {
        std::vector<PageVariant> variants;
        bool firstPage, singleStaff;
        int expected;
    } cases[] = {
        {{}, true, false, -1},
        {{none, none}, true, false, -1},
        {{ragged, even}, true, false, 1},
        {{even, ragged}, true, false, 0},
        // A system left short of its line loses to a ragged page of full lines.
        {{loose, ragged}, true, false, 1},
        // On a later page of a one-staff score, several systems win over one.
        {{single, two}, false, true, 1},
        {{single, two}, true, true, 0},
        {{single, two}, false, false, 0},
        // Even enough: the search stops at the first such variant.
        {{ragged, PageVariant{{{3.0, 0}, {3.1, 0}}}, PageVariant{{{3.0, 0}, {3.0, 0}}}}, true, false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChoosePageVariant(c.variants, c.firstPage, c.singleStaff), c.expected) << c.variants.size();
}

TEST(PageLayout, SpacingSearchStartsAtFourAndKeepsTheWidestSameBars)
{
    // The bars stay the same up to a factor of 5, and fill the line at 5 exactly.
    std::vector<double> tried;
    const double found = SearchSystemSpacing(
        [&](double spacing) {
            tried.push_back(spacing);
            if (spacing > 5.0) return SpacingPass{-1, -1.0};
            return SpacingPass{0, (5.0 - spacing) * 10};
        },
        30.0);
    ASSERT_FALSE(tried.empty());
    EXPECT_DOUBLE_EQ(tried.front(), 4.0);
    EXPECT_NEAR(found, 5.0, 0.06);
    EXPECT_LE(found, 5.0);
    EXPECT_LT(tried.size(), 40u);
}

TEST(PageLayout, SpacingSearchEndsWhenTheBoundPassesAThousand)
{
    // A system that never fills its line: the upper bound grows until it passes 1000.
    int passes = 0;
    const double found = SearchSystemSpacing(
        [&](double) {
            ++passes;
            return SpacingPass{0, 100.0};
        },
        100.0);
    EXPECT_GT(found, 100.0);
    EXPECT_LT(passes, 100);
    // A line filled at once stands at the first justify pass.
    EXPECT_DOUBLE_EQ(SearchSystemSpacing([](double) { return SpacingPass{0, 0.2}; }, 10.0), 4.0);
}

TEST(PageLayout, PixelSizesOfTheEmission)
{
    EXPECT_EQ(LayoutPixels(6.0, 300), 71);
    EXPECT_EQ(LayoutPixels(18.5, 300), 219);
    // A coda gap indents 15 layout units: 11.25 mm at 6 mm staves.
    EXPECT_EQ(CodaGapIndent(6.0, 300), 133);
    EXPECT_EQ(CodaGapIndent(4.5, 300), 100);
    struct Case {
        int32_t freeSpace, staves, systems, share, gap;
    } cases[] = {
        {400, 1, 5, 20, 20},
        {4000, 1, 2, 500, 89},   // the gap is at most 1.25 staves
        {400, 1, 0, 0, 0},       // no systems: nothing to spread
        {0, 2, 3, 0, 0},
    };
    for (const Case& c : cases) {
        const PageSpread s = PageStaffSpread(c.freeSpace, c.staves, c.systems, 6.0, 300);
        EXPECT_EQ(s.share, c.share) << c.freeSpace;
        EXPECT_EQ(s.gap, c.gap) << c.freeSpace;
    }
}
