// The builders of the conversion of score staves into tracks.
#include "TrackTestSupport.h"

#include "tracks/ScoreToTracks.h"
#include "tracks/TrackModel.h"

#include <vector>

namespace {

class ScoreToTracks : public TrackTestBase {
protected:
    void SetUp() override
    {
        TrackTestBase::SetUp();
        ASSERT_GE(XHAddTrack(0, 1, true, false, -1), 0);
    }
    CTrackStaff& Staff() { return TrackModel.tracks[0].staves[0]; }
};

TEST_F(ScoreToTracks, SelectedVoicesAreNumberedFromZero)
{
    struct Row {
        uint8_t mask;
        int32_t scoreVoice, trackVoice;
    };
    // Voices 2 and 4 selected (bits 1 and 3) become track voices 0 and 1.
    for (Row r : {Row{0b1010, 1, 0}, Row{0b1010, 3, 1}, Row{0b1111, 3, 3}, Row{0b0001, 0, 0}, Row{0b1100, 2, 0},
                  Row{0b1100, 3, 1}})
        EXPECT_EQ(TrackVoiceOf(r.mask, r.scoreVoice), r.trackVoice) << int(r.mask) << " " << r.scoreVoice;
}

TEST_F(ScoreToTracks, BoxesAndBarLineCodes)
{
    const int32_t rect[4] = {10, 20, 90, 40};
    CTrackBox box;
    makeTrackBox(box, rect, 7, false);
    EXPECT_EQ(box.y0, 90);
    EXPECT_EQ(box.y1, 40);
    EXPECT_EQ(box.anchorX, 10);
    makeTrackBox(box, rect, 0x40000000, true);
    EXPECT_EQ(box.y0, 40);
    EXPECT_EQ(box.y1, 90);
    EXPECT_EQ(box.link, 0x40000000);

    std::vector<int32_t> codes(kBarLineSlots + 1, 0);
    codes[kBarLineSlots] = -7;   // beyond the table
    WriteBarLineCode(codes.data(), 0, 52);
    WriteBarLineCode(codes.data(), 0, 55);   // a code in place stays
    WriteBarLineCode(codes.data(), 1, 48);
    WriteBarLineCode(codes.data(), 1, 55);   // over a plain bar line
    WriteBarLineCode(codes.data(), kBarLineSlots, 48);
    WriteBarLineCode(codes.data(), -1, 48);
    EXPECT_EQ(codes[0], 52);
    EXPECT_EQ(codes[1], 55);
    EXPECT_EQ(codes[kBarLineSlots], -7);
}

TEST_F(ScoreToTracks, RecordsOfAVoiceAreReusedUntilAMainEventComesBetween)
{
    const int32_t first = findOrAppendVoiceNote(0, 0, 1, true);
    ASSERT_EQ(first, 0);
    EXPECT_EQ(findOrAppendVoiceNote(0, 0, 1, true), 0);    // no main event yet: the same record
    EXPECT_EQ(findOrAppendVoiceNote(0, 0, 1, false), 1);   // without reuse: a new one
    const int32_t other = findOrAppendVoiceNote(0, 0, 0, true);
    ASSERT_EQ(other, 2);
    EXPECT_EQ(findOrAppendVoiceNote(0, 0, 1, true), 1);    // past a record of another voice
    Staff().notes[other].mainEventCount = 1;
    EXPECT_EQ(findOrAppendVoiceNote(0, 0, 1, true), 3);    // a note of voice 0 lies between
    Staff().notes[3].extraEventCount = static_cast<int32_t>(kMaxExtraEvents);
    EXPECT_EQ(findOrAppendVoiceNote(0, 0, 1, true), 4);    // full
    EXPECT_EQ(Staff().notes[4].voice, 1);
}

TEST_F(ScoreToTracks, EventsTakeThePendingItems)
{
    PendingItems pending;
    const uint8_t clef[2] = {0x09, 0x00};
    CTrackBox box;
    box.link = 5;
    pending.add(clef, 2, &box);
    TupletCounter counter;
    const uint8_t rest[2] = {0x55, 0x20};
    TrackEventValues v;
    v.durationExponent = 5;
    v.barIndex = 3;
    v.stemByte = 2;
    CTrackEvent* e = appendTrackEvent(0, 0, 0, v, counter, pending, rest, &box);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->itemsLength, 4u);
    EXPECT_EQ(std::vector<uint8_t>(e->items, e->items + 4), (std::vector<uint8_t>{0x09, 0x00, 0x55, 0x20}));
    EXPECT_EQ(e->boxCount, 2u);
    EXPECT_EQ(e->barIndex, 3);
    EXPECT_TRUE(pending.items.empty());
    EXPECT_EQ(Staff().notes[0].extraEventCount, 1);
    EXPECT_EQ(Staff().notes[0].b3, -1.0f);
    // A second rest of the voice goes into the same record.
    ASSERT_NE(appendTrackEvent(0, 0, 0, v, counter, pending, nullptr, nullptr), nullptr);
    EXPECT_EQ(Staff().count, 1u);
    EXPECT_EQ(Staff().notes[0].extraEventCount, 2);
    // Past the 256th box an item keeps none.
    for (int i = 0; i < 300; ++i) pending.add(clef, 2, &box);
    EXPECT_EQ(pending.boxes.size(), kMaxPendingBoxes);
    EXPECT_EQ(pending.items.size(), 600u);
}

TEST_F(ScoreToTracks, ARefusedRecordTakesNothing)
{
    ASSERT_TRUE(XHSetNumNotes(0, 0, kMaxStaffNotes));
    for (uint32_t i = 0; i < Staff().count; ++i) Staff().notes[i].mainEventCount = 1;
    PendingItems pending;
    const uint8_t clef[2] = {0x09, 0x00};
    pending.add(clef, 2, nullptr);
    TupletCounter counter;
    EXPECT_EQ(findOrAppendVoiceNote(0, 0, 2, true), -1);
    EXPECT_EQ(appendTrackEvent(0, 0, 2, TrackEventValues{}, counter, pending, nullptr, nullptr), nullptr);
    EXPECT_EQ(pending.items.size(), 2u);
    EXPECT_EQ(Staff().count, kMaxStaffNotes);
}

TEST_F(ScoreToTracks, TupletPositionsOfATriplet)
{
    // Three eighths under a triplet of span 256 and unit 128: 2 in the time of 3.
    TupletCounter c;
    c.normal = 2;
    c.actual = 3;
    c.remaining = 384;
    c.end = 256;
    c.unitExponent = 4;
    c.first = true;
    std::vector<int> positions;
    for (int i = 0; i < 3; ++i) {
        c.remaining -= 128;
        positions.push_back(TakeTupletPosition(c));
    }
    EXPECT_EQ(positions, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(c.inForce());
    EXPECT_EQ(c.normal, 1);
}

} // namespace
