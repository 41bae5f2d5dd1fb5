/*
 * Checks how bars, systems and pages are counted on staves stored as byte streams. A test writes
 * its streams with SetScoreStream and then asks by byte position, bar number or page; the rulers
 * under the streams give the byte offsets. Streams, page data and the current page are shared
 * globals, so the fixture resets the stream state around each test. Queries about pages need
 * BuildPageIndex after the streams are written, and some of them also read CurrentScorePage.
 */
#include "score/BarsAndSystems.h"
#include "score/StaveStreams.h"

#include "StreamBuilder.h"

#include <gtest/gtest.h>

namespace {

// Items used below.
constexpr uint8_t Bar = 0x00, Sys = 0x80, Page = 0x88, End = 0x90, Repeat = 0x10, Coda = 0x48;
// Macros, because each puts several bytes into a stream's list: six for QUARTER and two for each
// of the others. The offsets in the tests follow from these lengths.
#define QUARTER 0x0C, 0x14, 0x00, 0x00, 0x00, 0x0C
#define QREST 0x55, 0x10
#define PICKUP_4_4 0x23, 0x0D
#define TIME_3_4 0x1B, 0x05

class BarsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScoreStreamState();
        OutputPageData.staffCount = 3;
    }
    void TearDown() override
    {
        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
        OutputPageData.staffCount = 0;
        // Takes out the staff order functions that one test installs, so the others run without
        // them.
        InstallScoreLayoutServices({});
    }
    static int BarAt(int staff, int32_t position, bool ignorePickups = false)
    {
        return GetBarNumberAt(staff, position, &OutputPageData, ignorePickups);
    }
};

TEST_F(BarsTest, APickupBarIsNotCounted)
{
    SetScoreStream(1, {PICKUP_4_4, QUARTER, Bar, QUARTER, Bar, Sys, Page, End});
    //                 0-1          2-7     8    9-14     15
    EXPECT_EQ(BarAt(1, 0), 1);
    EXPECT_EQ(BarAt(1, 9), 1);        // the bar after the first bar line is bar 1
    EXPECT_EQ(BarAt(1, 9, true), 2);  // unless pickups are ignored
    // A bar line counts at its own position: at 15 the number has already moved on to 2.
    EXPECT_EQ(BarAt(1, 15), 2);
    // A position before the stream is answered like its start.
    EXPECT_EQ(BarAt(1, -5), 1);
}

TEST_F(BarsTest, ALeadingStartRepeatIsNotCounted)
{
    SetScoreStream(1, {QUARTER, Bar, Sys, Repeat, QUARTER, Bar, QUARTER, Repeat, QUARTER, Sys, Page, End});
    //                 0-5      6    7    8       9-14     15   16-21    22      23-28
    EXPECT_EQ(BarAt(1, 9), 2);   // the repeat at the system's head opens bar 2 without counting
    EXPECT_EQ(BarAt(1, 16), 3);
    EXPECT_EQ(BarAt(1, 23), 4);  // a start repeat after notes counts
}

TEST_F(BarsTest, MultiBarRestsAndCodaGaps)
{
    SetScoreStream(1, {QREST, Bar, 0x8D, 0x00, Bar, QREST, Coda, QREST, Sys, Page, End});
    //                 0-1    2    3-4         5    6-7    8     9-10
    EXPECT_EQ(BarAt(1, 0), 1);
    EXPECT_EQ(BarAt(1, 3), 9);   // the rest's item stands for its last bar
    EXPECT_EQ(BarAt(1, 6), 10);  // eight bars of rest advance the number by 8
    EXPECT_EQ(BarAt(1, 9), 10);  // the coda gap is not a bar
    // The position given is where the count reaches the bar asked for. The number becomes 2 at the
    // line at 2, 9 at the rest at 3 and 10 at the line at 5, so bar 5 gives 3 and bar 10 gives 5.
    EXPECT_EQ(GetBarPosition(1, 1, &OutputPageData), 2);
    EXPECT_EQ(GetBarPosition(5, 1, &OutputPageData), 3);  // inside the multi-bar rest
    EXPECT_EQ(GetBarPosition(9, 1, &OutputPageData), 3);
    EXPECT_EQ(GetBarPosition(10, 1, &OutputPageData), 5);
    EXPECT_EQ(GetBarPosition(50, 1, &OutputPageData), 14);  // fewer bars: the length
    EXPECT_EQ(GetBarPosition(0, 1, &OutputPageData), 0);
    int bars = -1, systems = -1;
    // Nine bars lie before position 6: one up to the line at 2, and eight in the rest closed by
    // the line at 5. The system break comes later, at 11.
    ASSERT_TRUE(CountBarsToPosition(0, 1, 6, &bars, &systems, &OutputPageData));
    EXPECT_EQ(bars, 9);
    EXPECT_EQ(systems, 0);
}

TEST_F(BarsTest, AnEmptySystemBorrowsItsBarsFromTheFirstStaffWithContent)
{
    // Staff 1 rests through system 2; staff 2 has three bars there.
    SetScoreStream(1, {QUARTER, Bar, Sys, Sys, QUARTER, Bar, Sys, Page, End});
    //                 0-5      6    7    8    9-14     15
    SetScoreStream(2, {QUARTER, Bar, Sys, QREST, Bar, QREST, Bar, QREST, Bar, Sys, QREST, Bar, Sys, Page, End});
    int other = -1;
    int32_t from = -1;
    ASSERT_TRUE(FindSystemOnOtherStaff(&OutputPageData, 1, 8, &other, &from));
    EXPECT_EQ(other, 2);
    EXPECT_EQ(from, 8);
    EXPECT_EQ(BarAt(1, 9), 5);  // bar 1, the three borrowed bars, then this one
    // Indexed by staff, this sets the earliest position to use there. Staff 2's system starts at
    // 8, so a minimum of 11 moves the answer to its second rest.
    int32_t minimum[68] = {};
    minimum[2] = 11;
    ASSERT_TRUE(FindSystemOnOtherStaff(&OutputPageData, 1, 8, &other, &from, minimum));
    EXPECT_EQ(from, 11);
}

TEST_F(BarsTest, NoOtherStaffHasContent)
{
    SetScoreStream(1, {QUARTER, Bar, Sys, Sys, Page, End});
    SetScoreStream(2, {QUARTER, Bar, Sys, Sys, Page, End});
    EXPECT_FALSE(FindSystemOnOtherStaff(&OutputPageData, 1, 8, nullptr, nullptr));
    // With a single staff there is no other to borrow from, even where the system has notes.
    OutputPageData.staffCount = 1;
    EXPECT_FALSE(FindSystemOnOtherStaff(&OutputPageData, 1, 0, nullptr, nullptr));
}

TEST_F(BarsTest, PagesOfBarsAndPositions)
{
    SetScoreStream(1, {QREST, Bar, QREST, Bar, Sys, Page, QREST, Bar, Sys, Page, QREST, Bar, Sys, Page, End});
    //                 0-1    2    3-4    5    6    7     8-9    10   11   12    13-14  15
    ASSERT_TRUE(BuildPageIndex());
    // Page indexes of positions start at 0, while GetPageOfBar and CurrentScorePage count pages
    // from 1.
    ASSERT_EQ(ScorePageCount, 3);
    EXPECT_EQ(GetPageIndexOfPosition(0, 1), 0);
    EXPECT_EQ(GetPageIndexOfPosition(8, 1), 1);
    EXPECT_EQ(GetPageIndexOfPosition(15, 1), 2);
    EXPECT_EQ(GetPageOfBar(2), 1);
    EXPECT_EQ(GetPageOfBar(3), 2);
    EXPECT_EQ(GetPageOfBar(4), 3);
    EXPECT_EQ(GetPageOfBar(99), 3);  // beyond the last page: the page count
    CurrentScorePage = 2;
    int first = -1, last = -1;
    // This range counts bars from 0: page 1 holds bars 1 and 2, so page 2's only bar, number 3,
    // comes back as 2 for both ends.
    GetPageBarRange(&first, &last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 2);
    CurrentScorePage = 3;
    GetPageBarRange(&first, &last);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 3);
}

TEST_F(BarsTest, PrevailingTimeSignature)
{
    SetScoreStream(1, {TIME_3_4, QREST, Bar, 0x23, 0x05, QREST, Bar, Sys, Page, 0x03, 0x80, QREST, Bar, Sys, Page, End});
    SetScoreStream(2, {0x13, 0x06, QREST, Bar, QREST, Bar, Sys, Page, QREST, Bar, Sys, Page, End});
    ASSERT_TRUE(BuildPageIndex());
    // Only pages before the current one are searched, so page 1 gives -1 although signatures stand
    // on it.
    CurrentScorePage = 1;
    findPrevailingTimeSignature();
    EXPECT_EQ(PrevailingTimeNumerator, -1);  // page 1
    EXPECT_EQ(PrevailingTimeDenominatorCode, -1);
    CurrentScorePage = 2;
    findPrevailingTimeSignature();
    EXPECT_EQ(PrevailingTimeNumerator, 4);  // the later one in the bar order wins
    EXPECT_EQ(PrevailingTimeDenominatorCode, 5);
}

// The staff shown in each row. Staff 2 appears twice, so row 2 repeats row 0.
int order[] = {2, 1, 2};
int OrderCount() { return 3; }
int OrderAt(int row) { return order[row]; }
bool Continues(int row, const PageData*) { return row == 1; }

TEST_F(BarsTest, EarlierContentOfStavesInTheStaffOrder)
{
    SetScoreStream(1, {Sys, Page, QREST, Sys, Page, End});
    SetScoreStream(2, {QREST, Sys, Page, QREST, Sys, Page, End});
    ASSERT_TRUE(BuildPageIndex());
    CurrentScorePage = 2;
    InstallScoreLayoutServices({OrderCount, OrderAt, Continues});
    EXPECT_FALSE(StaffHasNoEarlierContent(0));  // staff 2 has a rest on page 1
    EXPECT_TRUE(StaffHasNoEarlierContent(1));
    EXPECT_FALSE(StaffHasNoEarlierContent(2));  // staff 2 came in an earlier row
    // Row 1 alone has nothing earlier, but its group takes in row 0, whose staff 2 has the rest on
    // page 1.
    EXPECT_FALSE(StaffGroupHasNoEarlierContent(1, &OutputPageData));  // row 1 continues row 0
    // From the first page there is no earlier page to look at, so the same row 0 now has no
    // earlier content.
    CurrentScorePage = 1;
    EXPECT_TRUE(StaffHasNoEarlierContent(0));
}

} // namespace
