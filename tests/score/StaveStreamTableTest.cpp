/*
 * Checks how the blocks behind two global stream tables grow, shrink and are freed. A slot keeps a
 * handle, a data pointer into its block and a length counting the bytes in use, which may be less
 * than the block size. Both tables outlive a test, so the fixture resets them after each one.
 */
#include "reading/interpretation/StaveStreamTable.h"

#include "StreamBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

class StreamTableTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ResetStreamTable(StaveStreamTable);
        ResetStreamTable(ReadingStreamTable);
    }
};

TEST_F(StreamTableTest, GrowthFollowsTheSpareRoomRule)
{
    ASSERT_TRUE(GrowScoreStream(3, 0x4000));
    EXPECT_EQ(StreamBlockSize(StaveStreamTable, 3), 0x4000); // exactly the request
    ASSERT_NE(StaveStreamTable.data[3], nullptr);
    // The data pointer copies the handle's master pointer, so the handle has to stay locked: a
    // block that moved would leave the copy stale.
    EXPECT_TRUE(HIsLocked(StaveStreamTable.handles[3]));
    EXPECT_EQ(StaveStreamTable.data[3], reinterpret_cast<uint8_t*>(*StaveStreamTable.handles[3]));

    StaveStreamTable.lengths[3] = 100;
    ASSERT_TRUE(GrowScoreStream(3, 0x4000));
    EXPECT_EQ(StreamBlockSize(StaveStreamTable, 3), 100 + 0x4000 + 4);

    // A negative amount comes off the block size, not the length: 16488 - 16368 = 120.
    ASSERT_TRUE(GrowScoreStream(3, -(100 + 0x4000 + 4 - 120))); // down to 120 bytes
    EXPECT_EQ(StreamBlockSize(StaveStreamTable, 3), 120);
    ASSERT_TRUE(GrowScoreStream(3, 10)); // ten spare bytes would remain: nothing to do
    EXPECT_EQ(StreamBlockSize(StaveStreamTable, 3), 120);
    // 100 + 17 = 117 would fit in 120, yet the block is resized to 117 + 4 = 121.
    ASSERT_TRUE(GrowScoreStream(3, 17)); // three would remain: room for four spare bytes
    EXPECT_EQ(StreamBlockSize(StaveStreamTable, 3), 121);
    EXPECT_TRUE(HIsLocked(StaveStreamTable.handles[3]));
    EXPECT_EQ(StaveStreamTable.data[3], reinterpret_cast<uint8_t*>(*StaveStreamTable.handles[3]));
    EXPECT_EQ(StaveStreamTable.lengths[3], 100); // the length is the caller's
}

TEST_F(StreamTableTest, ShrinkingNeverLeavesTheLengthBeyondTheBlock)
{
    ASSERT_TRUE(GrowReadStream(1, 64));
    ReadingStreamTable.lengths[1] = 60;
    ASSERT_TRUE(GrowReadStream(1, -10)); // by exactly ten bytes whatever the length
    EXPECT_EQ(StreamBlockSize(ReadingStreamTable, 1), 54);
    // The length of 60 is cut to the new block size, or it would count bytes that no longer exist.
    EXPECT_EQ(ReadingStreamTable.lengths[1], 54);
    ASSERT_TRUE(GrowReadStream(1, -1000));
    EXPECT_EQ(StreamBlockSize(ReadingStreamTable, 1), 0);
    EXPECT_EQ(ReadingStreamTable.lengths[1], 0);
    EXPECT_TRUE(GrowReadStream(2, -5)); // an empty slot has nothing to shrink
    EXPECT_EQ(ReadingStreamTable.handles[2], nullptr);
}

TEST_F(StreamTableTest, AHandleWithoutDataPointerGetsANewBlockOfTheRequest)
{
    ASSERT_TRUE(GrowScoreStream(5, 300));
    // With length 0 the old 300 bytes have room for 40, so a size of 40 shows a new block, not the
    // spare-room rule.
    StaveStreamTable.data[5] = nullptr;
    ASSERT_TRUE(GrowScoreStream(5, 40));
    EXPECT_EQ(StreamBlockSize(StaveStreamTable, 5), 40);
    EXPECT_NE(StaveStreamTable.data[5], nullptr);
}

TEST_F(StreamTableTest, AFailedGrowthKeepsTheOldStream)
{
    const uint8_t items[] = {0x00, 0x80, 0x90};
    ASSERT_TRUE(AppendToScoreStream(2, items, 3));
    uint8_t* before = StaveStreamTable.data[2];
    const int32_t size = StreamBlockSize(StaveStreamTable, 2);
    CaughtAlerts alerts;
    // Added to the length of 3 this makes INT32_MAX + 1, more than an int32_t can hold.
    EXPECT_FALSE(GrowScoreStream(2, INT32_MAX - 2));
    ASSERT_EQ(alerts.texts.size(), 1u);
    EXPECT_EQ(alerts.texts[0], MessageText("MGS_memtask"));
    EXPECT_EQ(StaveStreamTable.data[2], before);
    EXPECT_EQ(StreamBlockSize(StaveStreamTable, 2), size);
    EXPECT_EQ(StaveStreamTable.lengths[2], 3);
    // The array has three bytes, so the refusal has to come before any copying.
    EXPECT_FALSE(AppendToScoreStream(2, items, INT32_MAX - 2));
    EXPECT_EQ(StaveStreamTable.lengths[2], 3);
    EXPECT_FALSE(GrowScoreStream(68, 10));
    EXPECT_FALSE(GrowScoreStream(-1, 10));
}

TEST_F(StreamTableTest, FreeingAndEmptyingTheReadingTable)
{
    const uint8_t items[] = {0x55, 0x10, 0x00};
    for (int n = 0; n < 65; ++n)
        ASSERT_TRUE(AppendToReadStream(n, items, 3));
    ASSERT_TRUE(AppendToReadStream(66, items, 3));
    FreeStaffReadBuffer(7);
    EXPECT_EQ(ReadingStreamTable.handles[7], nullptr);
    EXPECT_EQ(ReadingStreamTable.data[7], nullptr);
    EXPECT_EQ(ReadingStreamTable.lengths[7], 3); // the length is the caller's
    // Slot 7 has no handle left but still a length of 3, which emptying has to zero too.
    EmptyReadingStreams();
    for (int n = 0; n < 65; ++n) {
        EXPECT_EQ(ReadingStreamTable.handles[n], nullptr);
        EXPECT_EQ(ReadingStreamTable.lengths[n], 0);
    }
    EXPECT_NE(ReadingStreamTable.handles[66], nullptr); // scratch slots are not the page's
    FreeScoreStream(9); // an empty slot: nothing happens
    EXPECT_EQ(StaveStreamTable.handles[9], nullptr);
}

} // namespace
