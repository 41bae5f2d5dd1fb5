// A time column brought to one x with room for the accidentals of its heads.
#include "TrackTestSupport.h"

#include "tracks/ColumnAlignment.h"
#include "tracks/TrackModel.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Checks how AlignColumnForAccidentals brings the voices of one time column to a common x with
// room for accidentals. SetUp provides two tracks, a fresh layout and a zeroed x table, and
// AddChord writes heads as raw item bytes on a staff. The tests then set x values in the table and
// in nextX, pass a member list and read the result back from nextX.
class ColumnAlignment : public TrackTestBase {
protected:
    void SetUp() override
    {
        TrackTestBase::SetUp();
        ASSERT_GE(XHAddTrack(0, 1, true, false, -1), 0);
        ASSERT_GE(XHAddTrack(1, 1, true, false, -1), 0);
        layout = std::make_unique<LayoutState>();
        xTable.assign(kVoiceTableSize, 0.0);
    }
    // A chord of heads (step, accidental) on the track's staff.
    void AddChord(uint32_t track, std::vector<std::pair<int, int>> heads)
    {
        CTrackStaff& s = TrackModel.tracks[track].staves[0];
        const uint32_t first = s.count;
        for (std::size_t h = 0; h < heads.size(); ++h) {
            ASSERT_TRUE(appendTrackNote(track, 0));
            CTrackNote& n = s.notes[s.count - 1];
            n.mainEventCount = 1;
            n.extraEventCount = h == 0 ? 0 : -1;
            // Every head of a chord, the first included, holds the first head's index; a single
            // note holds -1.
            n.b3 = heads.size() > 1 ? static_cast<float>(first) : -1.0f;
            // The step takes the low five bits, so it must stay below 32: step 14 with accidental
            // 5 gives 160 + 14 = 174.
            const uint8_t head = static_cast<uint8_t>(heads[h].second << 5 | heads[h].first);
            std::vector<uint8_t> items;
            // Only the first head carries a six-byte note item, ending in its head byte; later
            // heads store that byte alone.
            if (h == 0)
                items = {static_cast<uint8_t>(1 << 3 | 4), 5 << 2, 0, 0, 0, head};
            else
                items = {head};
            n.mainEvents.items = static_cast<uint8_t*>(std::malloc(items.size()));
            std::memcpy(n.mainEvents.items, items.data(), items.size());
            n.mainEvents.itemsLength = static_cast<uint32_t>(items.size());
        }
    }
    std::unique_ptr<LayoutState> layout;
    std::vector<double> xTable;
};

TEST_F(ColumnAlignment, HeadsGetRoomForTheirAccidentals)
{
    struct Case {
        std::vector<std::pair<int, int>> heads;
        double room;
    } cases[] = {
        {{{14, 0}}, 0.0},
        {{{14, 5}}, 5.3},             // a double flat alone
        {{{14, 2}}, 3.8},
        {{{10, 2}, {13, 3}}, 7.6},    // close heads: both accidentals side by side
        {{{10, 2}, {16, 3}}, 3.8},    // far apart: one column of accidentals
    };
    for (const Case& c : cases) {
        ResetAllTracks(TrackModel, true);
        ASSERT_GE(XHAddTrack(0, 1, true, false, -1), 0);
        AddChord(0, c.heads);
        *layout = LayoutState();
        // The larger table x is the base, not nextX: accidental 2 must give 20 + 3.8 = 23.8.
        xTable[VoiceTableIndex(0, 0, 0)] = 20.0;
        layout->voice(0, 0, 0).nextX = 18.0;
        const ColumnMember member{0, 0, 0};
        AlignColumnForAccidentals(*layout, nullptr, xTable.data(), 1, &member);
        EXPECT_NEAR(layout->voice(0, 0, 0).nextX, c.room > 0 ? 20.0 + c.room : 20.0, 1e-9) << c.room;
    }
}

TEST_F(ColumnAlignment, AllMembersTakeTheLargestXAndHiddenTracksStay)
{
    AddChord(0, {{14, 5}});
    AddChord(1, {{14, 0}});
    xTable[VoiceTableIndex(0, 0, 0)] = 10.0;
    layout->voice(0, 0, 0).nextX = 10.0;
    layout->voice(1, 0, 0).nextX = 30.0;
    const ColumnMember members[] = {{0, 0, 0}, {1, 0, 0}};
    // Track 0 needs only 10 + 5.3 = 15.3, less than track 1's 30, so both take 30 with no room
    // added.
    AlignColumnForAccidentals(*layout, nullptr, xTable.data(), 2, members);
    EXPECT_DOUBLE_EQ(layout->voice(0, 0, 0).nextX, 30.0);
    EXPECT_DOUBLE_EQ(layout->voice(1, 0, 0).nextX, 30.0);

    // Once hidden, track 1 no longer pushes track 0 to 30. Both nextX values are set again because
    // the first call changed them.
    TrackModel.tracks[1].flags |= kTrackHidden;
    layout->voice(0, 0, 0).nextX = 10.0;
    layout->voice(1, 0, 0).nextX = 30.0;
    AlignColumnForAccidentals(*layout, nullptr, xTable.data(), 2, members);
    EXPECT_DOUBLE_EQ(layout->voice(0, 0, 0).nextX, 15.3);
    EXPECT_DOUBLE_EQ(layout->voice(1, 0, 0).nextX, 30.0);
}

} // namespace
