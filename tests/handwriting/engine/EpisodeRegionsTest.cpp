/*
 * Draws strokes into a pen-input map through AddStroke and checks what is left in the episode list
 * and in the pixels. A 32-bit pixel holds the region label in its low half, one bit per episode
 * slot above that and the pen bits at the top, so strokes that cross can share a pixel. Slots are
 * given out in rotation and steer clear of overlapping strokes while a free one remains. Labelling
 * comes before erasing by rectangle, which needs the region that labelling links to each episode.
 */
#include "EngineFixture.h"
#include "StrokeRasteriser.h"

#include "engine/EpisodeRegions.h"
#include "engine/ParseDispatcher.h"
#include "engine/RegionMap.h"

#include <memory>
#include <vector>

// A pen-input map of 60 x 60 with its episode list.
struct PenMap
{
    // Declared before the dispatcher, which is built on this map, so that the map is destroyed
    // after it.
    std::unique_ptr<TRegionMap> map;
    std::unique_ptr<TParseDispatcher> dispatcher;
    std::vector<strokes::Stroke> drawn;

    PenMap()
    {
        auto* bitmap = new TBitmap(60, 60, 32, 0, 300);
        bitmap->Load(nullptr, 0);
        map = std::make_unique<TRegionMap>(bitmap, 0, 0);
        map->SetEpisodeList(new TpEpisodeRegionVector(map.get(), true));
        dispatcher = std::make_unique<TParseDispatcher>(map.get(), 8, false);
        // With room for 64 strokes, emplace_back does not move the ones already passed to
        // AddStroke, so their records stay where they were. A test that draws more needs a larger
        // reserve.
        drawn.reserve(64);
    }
    // A filled box of pixels x0..x1, y0..y1 (inclusive, map coordinates) as one stroke.
    bool Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int pen = 8)
    {
        strokes::Stroke& s = drawn.emplace_back();
        // Each mask row starts on a new word: a box 33 pixels wide takes (33 + 31) / 32 = 2 words
        // per row.
        const int32_t bits = x1 - x0 + 1, words = (bits + 31) / 32;
        s.mask.assign(size_t(y1 - y0 + 1) * size_t(words), 0);
        for (int32_t k = 0; k <= y1 - y0; ++k)
            for (int32_t j = 0; j < bits; ++j) s.mask[size_t(k * words + j / 32)] |= 1u << (j % 32);
        s.record.strokeIndex = int32_t(drawn.size()) - 1;
        s.record.penType = pen;
        // The record counts rows down from the top while map y grows upwards, so y is flipped. For
        // y0 = 50 and y1 = 64 the rows run from -6 to 10, which is y 50 to 66, one row more than
        // the mask has. Columns are half-open.
        s.record.rect[0] = 60 - 2 - y1, s.record.rect[1] = x0, s.record.rect[2] = 60 - y0, s.record.rect[3] = x1 + 1;
        s.record.mask = s.mask.data();
        s.record.maskWords = int32_t(s.mask.size());
        return map->AddStroke(s.record);
    }
    TpEpisodeRegionVector& Episodes() { return *map->GetEpisodeList(); }
    TEpisodeRegion* Last() { return Episodes().back(); }
};

using EpisodeRegions = HandwritingEngineTest;

TEST_F(EpisodeRegions, SlotsRotateAndAvoidOverlaps)
{
    PenMap pen;
    ASSERT_TRUE(pen.Box(0, 0, 1, 1));
    EXPECT_EQ(pen.Last()->GetSlot(), 0);
    EXPECT_EQ(pen.Last()->GetBitMask(), 0x10000u);
    // These twelve take slots 1 to 12, so all thirteen are in use and the next stroke has to wrap
    // round.
    for (int k = 1; k < 13; ++k) ASSERT_TRUE(pen.Box(4 * k, 0, 4 * k + 1, 1));
    ASSERT_TRUE(pen.Box(0, 10, 1, 11));  // the fourteenth stroke, overlapping nothing
    EXPECT_EQ(pen.Last()->GetSlot(), 0);

    PenMap overlap;
    overlap.Box(40, 40, 41, 41);                 // slot 0
    overlap.Box(44, 40, 45, 41);                 // slot 1
    overlap.Box(48, 40, 49, 41);                 // slot 2
    overlap.Box(10, 10, 12, 12);                 // slot 3
    overlap.Box(11, 11, 13, 13);                 // slot 4
    ASSERT_TRUE(overlap.Box(10, 10, 11, 11));    // after slot 4, avoiding 3 and 4: 5
    EXPECT_EQ(overlap.Last()->GetSlot(), 5);
}

TEST_F(EpisodeRegions, SlotShareBeyondThirteenOverlappingStrokes)
{
    PenMap pen;
    for (int k = 0; k < 13; ++k) ASSERT_TRUE(pen.Box(20, 20, 24, 24));
    ASSERT_TRUE(pen.Box(20, 20, 24, 24));
    EXPECT_EQ(pen.Last()->GetSlot(), 12);  // all slots taken: it shares the latest one
}

TEST_F(EpisodeRegions, PenTypesSetThePenBits)
{
    const struct
    {
        int pen;
        uint32_t bits;
    } cases[] = {{5, 0x40000000}, {4, 0x80000000}, {8, 0xc0000000}};
    for (const auto& c : cases)
    {
        PenMap pen;
        ASSERT_TRUE(pen.Box(5, 5, 6, 6, c.pen));
        // 0x10000 is the bit of slot 0, which the first stroke on a new map gets. The pixel equals
        // the attributes exactly, so its label half is 0 at this point, unlike the 0xffff of blank
        // paper.
        EXPECT_EQ(pen.Last()->GetAttributes(), 0x10000u | c.bits);
        EXPECT_EQ(pen.map->ReadPixel(5, 5), 0x10000u | c.bits);
        EXPECT_EQ(pen.Last()->HasSpecialPen(), c.pen != 8);
    }
}

TEST_F(EpisodeRegions, StrokesThatDrawNothingAreRefused)
{
    PenMap pen;
    strokes::Stroke outside = strokes::Rasterise({{70, 70}, {75, 75}}, 1, 60, 0);
    outside.record.mask = outside.mask.data();
    EXPECT_FALSE(pen.map->AddStroke(outside.record));
    strokes::Stroke shortMask = strokes::Rasterise({{10, 10}, {20, 20}}, 1, 60, 1);
    shortMask.record.mask = shortMask.mask.data();
    // One word fewer than the rectangle needs: the stroke is refused whole, not drawn as far as
    // the mask reaches.
    shortMask.record.maskWords -= 1;
    EXPECT_FALSE(pen.map->AddStroke(shortMask.record));
    EXPECT_TRUE(pen.Episodes().empty());
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(pen.map->ReadPixel(x, y), 0xffffu);
    // The slot the refused strokes took is free again.
    ASSERT_TRUE(pen.Box(1, 1, 2, 2));
    EXPECT_EQ(pen.Last()->GetSlot(), 0);
}

TEST_F(EpisodeRegions, ClippedStrokeKeepsItsDrawnBoxAndItsCentre)
{
    PenMap pen;
    // Rows 50..64 (of which 60.. lie above the map), columns 10..12.
    ASSERT_TRUE(pen.Box(10, 50, 12, 64));
    TEpisodeRegion* e = pen.Last();
    EXPECT_EQ(e->GetBounds(), (TSRect{10, 50, 13, 60}));
    // Rows 50 to 66 give 58; the clipped box, 50 to 60, would give 55.
    EXPECT_EQ(e->GetCentre().y, (50 + 66) >> 1);  // still the middle of the stroke rectangle
}

TEST_F(EpisodeRegions, ErasingACrossingKeepsTheOtherStroke)
{
    PenMap pen;
    ASSERT_TRUE(pen.Box(10, 20, 30, 21, 5));  // a horizontal bar, pen type 5
    ASSERT_TRUE(pen.Box(20, 10, 21, 30));     // a vertical crossing it
    EXPECT_EQ(pen.map->ReadPixel(20, 20) & kEpisodeField, 0x30000u);
    TEpisodeRegion* vertical = pen.Last();
    ASSERT_TRUE(vertical->EraseFromMap());
    EXPECT_TRUE(vertical->IsErased());
    // Pen 5 sets 0x40000000 and pen 8 sets 0xc0000000, which includes that bit. Erasing takes out
    // just the slot bit, so the crossing still reads as pen 8 though the bar left there was drawn
    // with pen 5.
    EXPECT_EQ(pen.map->ReadPixel(20, 20), 0x10000u | 0xc0000000u);  // both pens' bits as they were
    EXPECT_EQ(pen.map->ReadPixel(20, 12), 0x0001u);                 // background, label kept
    EXPECT_FALSE(vertical->MoveToSlot(vertical->GetSlot()));
}

TEST_F(EpisodeRegions, MovesAndMidInk)
{
    PenMap pen;
    ASSERT_TRUE(pen.Box(5, 10, 5, 14));
    TEpisodeRegion* e = pen.Last();
    // With 12 as the second argument the first is a column and the result a row; with 3 they
    // change places, so row 12 gives column 5.
    EXPECT_EQ(e->MidInkPosition(5, 12), 12);
    EXPECT_EQ(e->MidInkPosition(12, 3), 5);
    ASSERT_TRUE(pen.Box(8, 10, 9, 11));
    EXPECT_EQ(pen.Last()->MidInkPosition(9, 12), 11);  // ink rows 10 and 11: (10 + 12) / 2
    ASSERT_TRUE(e->MoveToLedgerSlot());
    EXPECT_EQ(pen.map->ReadPixel(5, 12) & kEpisodeField, kLedgerSlotBit);
    EXPECT_EQ(e->GetStrokeFlags(), 0x2000);
    // Starts at 7 so that the -1 checked below can only have been written by the call.
    int32_t parent = 7;
    EXPECT_EQ(e->GetStrokeIndex(&parent), 0);
    EXPECT_EQ(parent, -1);
}

TEST_F(EpisodeRegions, LinkedAlongTheMiddleRowAndFitted)
{
    PenMap pen;
    ASSERT_TRUE(pen.Box(10, 10, 12, 30));  // a stem, taller than wide
    ASSERT_TRUE(pen.Box(30, 10, 40, 12));  // a bar, wider than high
    ASSERT_EQ(pen.map->LabelComponents(), 2);
    TEpisodeRegion* stem = pen.Episodes()[0];
    ASSERT_NE(stem->GetDrawnRegion(), nullptr);
    // Row 20 is the middle of the stem's rows 10 to 30, and the low half of its pixel is the label
    // to compare with.
    EXPECT_EQ(stem->GetDrawnRegion()->GetLabel(), uint16_t(pen.map->ReadPixel(11, 20)));
    pen.Episodes().FitEpisodeLines();
    EXPECT_EQ(stem->GetLine().GetKind(), kKindVerticalLine);
    // Columns 10 to 12 put the line on column 11; its ends are the first and last ink rows, both
    // inclusive.
    EXPECT_EQ(*stem->GetLine().GetStartPoint(), (TSPoint{11, 10}));
    EXPECT_EQ(*stem->GetLine().GetEndPoint(), (TSPoint{11, 30}));
    EXPECT_EQ(pen.Episodes()[1]->GetLine().GetKind(), kKindHorizontalLine);
    // Erasing by rectangle takes the episode of the region whose bit is asked for.
    EXPECT_TRUE(pen.Episodes().EraseInRect(stem->GetDrawnRegion(), stem->GetBitMask(), TSRect{0, 0, 60, 60}, false));
    EXPECT_TRUE(stem->IsErased());
}
