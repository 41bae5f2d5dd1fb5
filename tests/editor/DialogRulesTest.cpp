// The small rules behind the PDF resolution, progress and rhythm-errors windows.
#include "editor/DpiDialog.h"
#include "editor/ProgressDialog.h"
#include "editor/RhythmErrorList.h"

#include <gtest/gtest.h>

// A resolution within four of 300 or 400 lights that button: 296 and 404 still count, 295 and 405
// fall to Low. Values under 200 are raised to 200, while others are kept, so 350 opens on Low but
// stays 350. The largest integer checks that the comparison does not overflow.
TEST(PdfResolutionDialog, OpensOnTheNearestButton)
{
    struct Case { std::int32_t resolution; PdfResolutionButton button; std::int32_t after; } cases[] = {
        {150, PdfResolutionButton::Low, 200},   {199, PdfResolutionButton::Low, 200},
        {-5, PdfResolutionButton::Low, 200},    {200, PdfResolutionButton::Low, 200},
        {302, PdfResolutionButton::Medium, 302}, {296, PdfResolutionButton::Medium, 296},
        {295, PdfResolutionButton::Low, 295},   {397, PdfResolutionButton::High, 397},
        {404, PdfResolutionButton::High, 404},  {405, PdfResolutionButton::Low, 405},
        {350, PdfResolutionButton::Low, 350},   {2147483647, PdfResolutionButton::Low, 2147483647},
    };
    for (const Case& c : cases) {
        // The function may raise its argument in place, so it gets a copy and the table's value
        // stays usable in the messages.
        std::int32_t r = c.resolution;
        EXPECT_EQ(ChoosePdfResolutionButton(r), c.button) << c.resolution;
        EXPECT_EQ(r, c.after) << c.resolution;
    }
    EXPECT_EQ(PdfResolutionOfButton(PdfResolutionButton::Low), 200);
    EXPECT_EQ(PdfResolutionOfButton(PdfResolutionButton::Medium), 300);
    EXPECT_EQ(PdfResolutionOfButton(PdfResolutionButton::High), 400);
}

TEST(ProgressDialog, ShowsOnlyValuesOfTheBar)
{
    for (std::int32_t v : {0, 1, 50, 100})
        EXPECT_TRUE(IsProgressValueShown(v)) << v;
    // The smallest integer is written as a difference because 2147483648 does not fit in an int
    // before the minus sign applies.
    for (std::int32_t v : {-1, 101, -2147483647 - 1, 2147483647})
        EXPECT_FALSE(IsProgressValueShown(v)) << v;
}

// The list is a single global, so counts and highlights have to be cleared around each test.
class RhythmErrorListTest : public testing::Test {
protected:
    void SetUp() override { ClearRhythmErrorList(); }
    void TearDown() override { ClearRhythmErrorList(); }
};

TEST_F(RhythmErrorListTest, RowsKeepOneForTheRestLine)
{
    // A row is 16 high, so 100 holds six. Seven errors do not fit and one row goes to the rest
    // line, which leaves five. A height of 20 is treated as two rows, and 5000 has room for 312
    // but stops at the 256 stored entries.
    struct Case { std::int32_t height, count, shown; } cases[] = {
        {100, 20, 5},     // six rows fit, one kept for "15 more"
        {100, 6, 6},      // all fit exactly
        {100, 7, 5},
        {20, 3, 1},       // still two rows
        {0, 1, 1},
        {5000, 300, 256}, // only 256 entries are kept
        {100, 0, 0},
        {100, -3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RhythmRowsShown(c.height, c.count), c.shown) << c.height << " " << c.count;
    // The first baseline is at 14 and each row adds 16: 14 + 5 * 16 = 94.
    EXPECT_EQ(RhythmRowBaseline(5), 94);   // the rest line under five rows
}

TEST_F(RhythmErrorListTest, HighlightSurvivesOnlyWithinTheShownRows)
{
    RhythmErrorList.count = 20;
    // The last two values are what the highlight is matched on, and both have to agree: (1, 87)
    // and (0, 88) fail below.
    RhythmErrorList.entries[4] = {2, 7, 1, 88};
    RhythmErrorList.highlighted = 4;
    // Index 4 is the last of the five rows shown at this height, so the highlight just survives.
    LayOutRhythmErrorList(100);
    EXPECT_EQ(RhythmErrorList.shown, 5);
    EXPECT_EQ(RhythmErrorList.highlighted, 4);
    EXPECT_TRUE(IsRhythmErrorHighlighted(1, 88));
    EXPECT_FALSE(IsRhythmErrorHighlighted(1, 87));
    EXPECT_FALSE(IsRhythmErrorHighlighted(0, 88));
    LayOutRhythmErrorList(64);   // four rows: three shown and the rest line
    EXPECT_EQ(RhythmErrorList.highlighted, -1);
    EXPECT_FALSE(IsRhythmErrorHighlighted(1, 88));
    // Row 2 is still shown at this height, so only the clearing itself can remove the highlight.
    RhythmErrorList.highlighted = 2;
    ClearRhythmErrorList();
    EXPECT_EQ(RhythmErrorList.count, 0);
    EXPECT_EQ(RhythmErrorList.shown, 0);
    EXPECT_EQ(RhythmErrorList.highlighted, -1);
}

// The results agree with (y - 2) / 16 cut towards zero. Row 0 therefore reaches from -13 to 17,
// while the rows after it are 16 high: 18 to 33 is row 1. Presses further up give -1.
TEST_F(RhythmErrorListTest, PressesFallOnRows)
{
    struct Case { std::int32_t y, row; } cases[] = {
        {-14, -1}, {-13, 0}, {2, 0}, {17, 0}, {18, 1}, {33, 1}, {34, 2}, {-100, -1}, {-15, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(RhythmRowAt(c.y), c.row) << c.y;
}
