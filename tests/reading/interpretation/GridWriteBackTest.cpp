// Writing bar grids back into hand-built bars, with the rectangle table kept in step.
#include "BarBytes.h"
#include "GridWriteBack.h"
#include "ReadingOptions.h"
#include "RhythmGrid.h"
#include "StaveStreamItems.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Turns hand-built bar bytes into a grid of cells, lets a test edit the cells, writes the grid
// back over the same bytes and checks the item stream together with the rectangle table. Items and
// table entries run in the same order, so dropping or adding an item has to shift the entries
// behind it as well. Load comes before Write, and the numbered left edges it sets show afterwards
// which original entry has ended up where. The table is global, so it is cleared before and after
// each test.
struct GridWriteBack : ::testing::Test {
    std::unique_ptr<BarGrid> g = std::make_unique<BarGrid>();
    std::vector<uint8_t> bar;
    void SetUp() override
    {
        ResetFileFormatVersion();
        ResetReadingOptions();
        ReadingPageData = PageData{};
        ReadingPageData.resolution = 300;
    }
    void TearDown() override { ReadingPageData = PageData{}; }
    // Loads the bar with one numbered entry per item (entry i: left = 1000 + i).
    void Load(const BarBytes& b, int firstEntry = 0)
    {
        bar = b.bytes;
        int items = 0;
        for (int32_t off = 0; off < int32_t(bar.size()); off += GetStreamItemLength(&bar[size_t(off)]))
            ++items;
        // Entries below firstEntry stand for items ahead of this bar; numbering them too keeps
        // left = 1000 + i true for the whole table.
        for (int i = 0; i < firstEntry + items; ++i) {
            ReadingPageData.rectangles[i][0] = 1000 + i;
            ReadingPageData.rectangles[i][2] = 100 + i;
            ReadingPageData.rectangles[i][3] = 120 + i;
        }
        ReadingPageData.rectangleCount = int16_t(firstEntry + items);
        FillBarGrid(bar.data(), 0, int32_t(bar.size()), firstEntry, g->cells, g->counts, g->columnCount);
    }
    int32_t Write(bool clearCertain = false, int firstEntry = 0)
    {
        // The returned end may differ from the old size, and the bar is cut to it so that Items
        // does not walk into leftover bytes.
        const int32_t end = WriteBackGrid(bar, 0, int32_t(bar.size()), g->cells, g->counts, g->columnCount,
                                          firstEntry, clearCertain);
        bar.resize(size_t(end));
        return end;
    }
    std::vector<int> Items() const
    {
        std::vector<int> firsts;
        // Steps by each item's own length and keeps only its first byte, which tells the kinds
        // apart: 0x0C is a note, 0x86 a tuplet, 0x7F a fingering.
        for (int32_t off = 0; off < int32_t(bar.size()); off += GetStreamItemLength(&bar[size_t(off)]))
            firsts.push_back(bar[size_t(off)]);
        return firsts;
    }
    int Left(int i) const { return ReadingPageData.rectangles[i][0]; }
};

TEST_F(GridWriteBack, AnEmptiedNoteLeavesWithItsEntry)
{
    BarBytes b;
    b.Eighth(false, false).Eighth(false, false).Rest(4);
    Load(b);
    // Cells are indexed by column, then by place within the column, so this empties the second
    // note. Its entry 1001 goes with it and the rest's 1002 moves up to index 1.
    g->cells[1][0].voice = GridEmptyVoice;
    Write();
    EXPECT_EQ(Items(), (std::vector<int>{0x0C, 0x45}));
    ASSERT_EQ(ReadingPageData.rectangleCount, 2);
    EXPECT_EQ(Left(0), 1000);
    EXPECT_EQ(Left(1), 1002);
}

TEST_F(GridWriteBack, ATripletOfTheGridReplacesTheOldTupletItem)
{
    BarBytes b;
    b.Tuplet(5, 7, 32).Eighth(true).Eighth(false).Eighth(false);
    Load(b);
    TVoiceGridCell& first = g->cells[0][0];
    first.tupletNumber = 3;
    first.tupletUnitLess1 = 15;
    first.tupletSpan = 32;
    first.tupletFlags = 1;
    // With no rectangle left in the cell, the new bracket starts at the first note's 1001 instead
    // of the old tuplet item's 1000.
    std::fill(first.tupletRect, first.tupletRect + 4, 0);
    Write();
    ASSERT_GE(bar.size(), 5u);
    // Bytes 1 and 2 hold the span 32, the low bits of 0x83 the number 3, and the last byte the
    // unit less one, 15.
    EXPECT_EQ(std::vector<uint8_t>(bar.begin(), bar.begin() + 5), (std::vector<uint8_t>{0x86, 32, 0, 0x83, 15}));
    EXPECT_EQ(Items(), (std::vector<int>{0x86, 0x0C, 0x0C, 0x0C}));
    ASSERT_EQ(ReadingPageData.rectangleCount, 4);
    // The bracket lies below the stem-up notes of a low step; the note entries follow it.
    EXPECT_EQ(Left(0), 1001);
    EXPECT_EQ(ReadingPageData.rectangles[0][2], ReadingPageData.rectangles[0][3]);
    EXPECT_EQ(Left(1), 1001);
    EXPECT_EQ(Left(3), 1003);
}

TEST_F(GridWriteBack, AFullTableLeavesTheInsertionOut)
{
    BarBytes b;
    b.Eighth(true).Eighth(false).Eighth(false);
    // Three notes starting at the limit less 3 fill the table exactly, so a tuplet item would need
    // an entry that does not exist. The item is then left out too, which keeps stream and table in
    // step.
    Load(b, PageRectangleLimit - 3);
    g->cells[0][0].tupletNumber = 3;
    g->cells[0][0].tupletUnitLess1 = 15;
    g->cells[0][0].tupletSpan = 32;
    Write(false, PageRectangleLimit - 3);
    EXPECT_EQ(Items(), (std::vector<int>{0x0C, 0x0C, 0x0C}));
    EXPECT_EQ(ReadingPageData.rectangleCount, PageRectangleLimit);
}

TEST_F(GridWriteBack, ChordBitsFollowTheFirstItemOfTheColumn)
{
    BarNote low;
    low.code = 5;
    BarNote high = low;
    high.withPrevious = true;
    high.voice = 1;
    BarBytes b;
    b.Note(low).Note(high);
    Load(b);
    Write();
    // A note takes 6 bytes, so byte 7 is byte 1 of the second note; its bit 0 joins it to the note
    // before.
    EXPECT_EQ(bar[7] & 1, 1);
    Load(b);
    // With the first note gone, the second one opens the column and has to lose its chord bit, or
    // it would claim a partner that is no longer there. Its voice 1 stays.
    g->cells[0][0].voice = GridEmptyVoice;
    Write();
    ASSERT_EQ(Items().size(), 1u);
    EXPECT_EQ(bar[1] & 1, 0);
    EXPECT_EQ((bar[4] >> 3) & 3, 1);
}

TEST_F(GridWriteBack, ASlurTakesTheVoiceOfTheFollowingNote)
{
    BarBytes b;
    b.Eighth(false, false).bytes.insert(b.bytes.end(), {0x0E, 0, 0, 0, 0});
    b.Eighth(false, false, 2);
    Load(b);
    // The slur has no column of its own, so column 1 is the note after it. In the bytes the slur
    // starts at 6 and that note at 11; the slur keeps its voice in the top two bits of byte 2, the
    // note in bits 3-4 of byte 4.
    g->cells[1][0].voice = 3;
    Write();
    EXPECT_EQ(bar[6 + 2] >> 6, 3);
    EXPECT_EQ((bar[11 + 4] >> 3) & 3, 3);
}

TEST_F(GridWriteBack, ClearCertainLeavesNoCertaintyBit)
{
    BarNote sure;
    sure.certain = true;
    BarBytes b;
    b.Note(sure).Rest(4, 0, 0, false, false, false, true);
    Load(b);
    ASSERT_TRUE(g->cells[0][0].flags & CertainFlag);
    Write(true);
    EXPECT_EQ(bar[1] & 2, 0);
    EXPECT_EQ(bar[7] & 0x10, 0);
    // Loads from the builder again because the first write has already cleared the bits in bar. A
    // note keeps its certainty in bit 1 of byte 1, a rest in bit 4.
    Load(b);
    Write(false);
    EXPECT_EQ(bar[1] & 2, 2);
    EXPECT_EQ(bar[7] & 0x10, 0x10);
}

TEST_F(GridWriteBack, FingeringsReturnInFrontOfTheirNoteUnlessTheyWereATupletNumber)
{
    BarBytes b;
    b.Eighth(false, false).Fingering({0x03, 0, 0, 0, 0}).Eighth(false, false);
    Load(b);
    Write();
    EXPECT_EQ(Items(), (std::vector<int>{0x0C, 0x7F, 0x0C}));
    EXPECT_EQ(ReadingPageData.rectangleCount, 3);
    EXPECT_EQ(Left(1), 1001);

    Load(b);
    // Clearing this bit tells the write to leave the fingering out. Its entry 1001 goes too, so
    // the second note's 1002 follows the first note directly.
    g->cells[1][0].fingeringFlags &= uint8_t(~2);
    Write();
    EXPECT_EQ(Items(), (std::vector<int>{0x0C, 0x0C}));
    EXPECT_EQ(ReadingPageData.rectangleCount, 2);
    EXPECT_EQ(Left(1), 1002);
}

TEST_F(GridWriteBack, VoicesValuesAndDotsAreRewritten)
{
    BarBytes b;
    b.Eighth(false, false).Rest(4);
    Load(b);
    g->cells[0][0].durationCode = 5;
    g->cells[0][0].dots = 1;
    g->cells[0][0].voice = 2;
    g->cells[1][0].voice = 1;
    g->cells[1][0].durationCode = 3;
    Write();
    // Value and dots share byte 1: code 5 in bits 2-5 and one dot in the top two bits give 20 + 64
    // = 84.
    EXPECT_EQ((bar[1] >> 2) & 15, 5);
    EXPECT_EQ(bar[1] >> 6, 1);
    EXPECT_EQ((bar[4] >> 3) & 3, 2);
    // The rest starts at byte 6, with its value in bits 4-6 of the first byte and its voice in the
    // top two bits of the next.
    EXPECT_EQ((bar[6] >> 4) & 7, 3);
    EXPECT_EQ(bar[7] >> 6, 1);
}

TEST_F(GridWriteBack, ASlurWithoutItsEndKeepsItsMark)
{
    BarBytes b;
    // Two slur items of 5 bytes each; the first has 0xFF in bytes 1 and 2, and this mark has to
    // survive the rebuilding of the voices.
    b.bytes = {0x8E, 0xFF, 0xFF, 64, 20, 0x8E, 0x00, 0x00, 64, 20};
    BarNote second;
    second.voice = 1;
    second.withPrevious = true;
    b.Eighth(true).Note(second).Eighth(false);
    Load(b);
    ASSERT_EQ(BuildBarVoices(bar, 0, int32_t(bar.size()), 0, 4, 5, 1), int32_t(b.bytes.size()));
    EXPECT_EQ(bar[1], 0xFF);
    EXPECT_EQ(bar[2], 0xFF);
}

TEST_F(GridWriteBack, BuildBarVoicesKeepsAnOrdinaryBar)
{
    BarBytes b;
    // Four quavers and two crotchet rests make four crotchets in one voice, so rebuilding has
    // nothing to change and must return the same bytes and all six entries.
    b.Eighth(true).Eighth(false).Eighth(true).Eighth(false).Rest(5).Rest(5);
    Load(b);
    const std::vector<uint8_t> before = bar;
    const int32_t end = BuildBarVoices(bar, 0, int32_t(bar.size()), 0, 4, 5, 1);
    EXPECT_EQ(end, int32_t(before.size()));
    EXPECT_EQ(bar, before);
    EXPECT_EQ(ReadingPageData.rectangleCount, 6);
}

} // namespace
