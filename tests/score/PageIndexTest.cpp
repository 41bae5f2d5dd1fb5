/*
 * Checks the walk over the stave streams that records where each page starts in each stave and how
 * many pages the score has. A stream is a run of items in which 0x88 breaks the page and 0x90 ends
 * the stave; a start is the offset just behind a break. Streams, page table, damage record and
 * format version are global, so the fixture resets them.
 */
#include "score/StaveStreams.h"
#include "StreamBuilder.h"


#include <gtest/gtest.h>

namespace {

class PageIndexTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScoreStreamState(); }
    void TearDown() override
    {
        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
        ResetStreamDamage();
        ResetFileFormatVersion();
    }
};

TEST_F(PageIndexTest, ABareEndGivesOnePage)
{
    SetScoreStream(1, {0x90});
    ASSERT_TRUE(BuildPageIndex());
    EXPECT_EQ(ScorePageCount, 1);
    EXPECT_EQ(PageStartTable[0][1], 0);
}

TEST_F(PageIndexTest, TwoPagesStartBehindTheFirstBreak)
{
    SetScoreStream(1, {0x09, 0x00, 0x55, 0x10, 0x00, 0x80, 0x88, 0x55, 0x10, 0x80, 0x88, 0x90});
    ASSERT_TRUE(BuildPageIndex());
    EXPECT_EQ(ScorePageCount, 2);
    // The first break is at offset 6, so page 2 starts at 7. The second break stands right before
    // the end and opens no page.
    EXPECT_EQ(PageStartTable[1][1], 7);
}

TEST_F(PageIndexTest, ThePageCountIsTheLargestOfAllStaves)
{
    SetScoreStream(0, {0x88, 0x90});
    SetScoreStream(1, {0x80, 0x88, 0x80, 0x88, 0x80, 0x88, 0x90});
    SetScoreStream(2, {0x80, 0x88, 0x90});
    ASSERT_TRUE(BuildPageIndex());
    EXPECT_EQ(ScorePageCount, 3);
    EXPECT_EQ(PageStartTable[1][1], 2);
    EXPECT_EQ(PageStartTable[2][1], 4);
}

TEST_F(PageIndexTest, FourHundredPagesAreTheLimit)
{
    std::vector<uint8_t> stream;
    for (int p = 0; p < 400; ++p)
        stream.insert(stream.end(), {0x80, 0x88});
    stream.push_back(0x90);
    SetScoreStream(4, stream); // 399 breaks start a page, the last one closes the score
    ASSERT_TRUE(BuildPageIndex());
    EXPECT_EQ(ScorePageCount, 400);
    // Each page takes two bytes, so the last one starts at 399 * 2 = 798.
    EXPECT_EQ(PageStartTable[399][4], 798);

    stream.insert(stream.end() - 1, {0x80, 0x88});
    SetScoreStream(4, stream);
    CaughtAlerts alerts;
    EXPECT_FALSE(BuildPageIndex());
    EXPECT_EQ(alerts.texts, std::vector<std::u16string>{MessageText("ER_pgovld")});
    // Guards the comparison above, which would prove little if the lookup merely returned its key.
    EXPECT_NE(MessageText("ER_pgovld"), u"ER_pgovld");
}

TEST_F(PageIndexTest, TextItemLengthsFollowTheFormatVersion)
{
    // 0x87 0x04 0x00 ... is a 7-byte system record from version 3, a 6-byte one before.
    SetScoreStream(1, {0x87, 0x04, 0x00, 0x10, 0x00, 0x20, 0x88, 0x00, 0x90});
    FileFormatVersion = 5;
    ASSERT_TRUE(BuildPageIndex());
    EXPECT_EQ(ScorePageCount, 1); // 0x88 is inside the text item
    FileFormatVersion = 2;
    ASSERT_TRUE(BuildPageIndex());
    EXPECT_EQ(ScorePageCount, 2);
    EXPECT_EQ(PageStartTable[1][1], 7);
}

TEST_F(PageIndexTest, ADamagedStreamStopsTheWalk)
{
    SetScoreStream(2, {0x80, 0x88, 0x1C, 0x10});
    EXPECT_FALSE(BuildPageIndex());
    EXPECT_TRUE(LastStreamDamage.damaged);
    EXPECT_EQ(LastStreamDamage.slot, 2);
    EXPECT_EQ(LastStreamDamage.offset, 2);
    // 0x1C announces three heads and needs 8 bytes, but 2 are left; the break before it has
    // already been counted.
    EXPECT_EQ(ScorePageCount, 2);
}

} // namespace
