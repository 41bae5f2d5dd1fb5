/*
 * Puts hand-made byte streams in score slots, builds the page index and compares the checker's
 * whole report with the expected text. An empty report means no fault was found. Slots, index and
 * damage record are global, so the fixture resets them around each test.
 */
#include "score/StreamChecker.h"
#include "score/StaveStreams.h"

#include "StreamBuilder.h"

#include <gtest/gtest.h>

namespace {

class StreamCheckerTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScoreStreamState(); }
    void TearDown() override
    {
        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
        ResetStreamDamage();
    }
};

TEST_F(StreamCheckerTest, SoundStreamsPass)
{
    SetScoreStream(0, {0x80, 0x88, 0x80, 0x88, 0x90});
    SetScoreStream(1, {0x09, 0x00, 0x55, 0x10, 0x00, 0x80, 0x88, 0x55, 0x10, 0x80, 0x88, 0x90});
    ASSERT_TRUE(BuildPageIndex());
    EXPECT_EQ(CheckScoreStreams(), "");
}

TEST_F(StreamCheckerTest, ReportsEachKindOfFault)
{
    SetScoreStream(0, {0x80, 0x88, 0x80, 0x88, 0x90});
    SetScoreStream(1, {0x55, 0x10, 0x80, 0x88, 0x80, 0x80, 0x88, 0x90}); // one system too many
    SetScoreStream(2, {0x80, 0x88, 0x80, 0x88});                          // no end
    // 0x1C announces three heads, so the chord needs 5 + 3 = 8 bytes, but only two are left from
    // offset 2.
    SetScoreStream(3, {0x80, 0x88, 0x1C, 0x10});                          // chord cut short
    ASSERT_FALSE(BuildPageIndex());
    // Changed after the build, so the index disagrees with slot 0, whose second page starts behind
    // 80 88 at offset 2.
    PageStartTable[1][0] = 5;
    EXPECT_EQ(CheckScoreStreams(),
              "slot 0: page 2 starts at 2, index says 5\n"
              "slot 1: 2 pages, systems 1,2, slot 0: 2 pages, systems 1,1\n"
              "slot 2: does not end with 0x90\n"
              "slot 3: item at 0002 runs past the end\n");
}

TEST_F(StreamCheckerTest, ThePageTextStreamWithoutSystemsIsComparedByPages)
{
    // A seven-byte text (3 + 4), then two page breaks without any 0x80: two pages, no systems to
    // compare.
    SetScoreStream(0, {0x2F, 0x04, 0x00, 1, 0, 2, 0, 0x88, 0x88, 0x90});
    SetScoreStream(1, {0x80, 0x80, 0x88, 0x80, 0x88, 0x90});
    ASSERT_TRUE(BuildPageIndex());
    EXPECT_EQ(CheckScoreStreams(), "");
    SetScoreStream(0, {0x88, 0x90});
    EXPECT_EQ(CheckScoreStreams(), "slot 0: 1 pages, slot 1: 2 pages, systems 2,1\n");
}

TEST_F(StreamCheckerTest, PageCountMustMatchTheIndex)
{
    SetScoreStream(1, {0x80, 0x88, 0x80, 0x88, 0x90});
    ASSERT_TRUE(BuildPageIndex());
    ScorePageCount = 1;
    EXPECT_EQ(CheckScoreStreams(), "page count 2, index says 1\n");
}

} // namespace
