/*
 * Exercises the global track table: adding, removing and moving tracks, growing their note arrays,
 * and the queries and note comparisons made on them. The tests change TrackModel directly and then
 * call the functions, so the fixture's fresh model before each test matters. Tracks name their
 * owner by index, which is why many checks follow the owners as positions shift.
 */
#include "tracks/TrackModel.h"

#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "tracks/HandwritingHooks.h"
#include "TrackTestSupport.h"

#include <gtest/gtest.h>

namespace {

class TrackModelTest : public TrackTestBase {};

uint8_t Owner(uint32_t track) { return TrackModel.tracks[track].ownerTrack; }

} // namespace

TEST_F(TrackModelTest, AddingKeepsOwnersAndRefusesBadPositions)
{
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(XHAddTrack(i, 1, true, false, -1), int32_t(i));
    // Track 2 belongs to track 1. Inserting at position 0 moves the pair to 3 and 2, so the stored
    // owner has to become 2, while the new track owns itself.
    TrackModel.tracks[2].ownerTrack = 1;
    TrackModel.tracks[1].name[0] = u'B';
    ASSERT_EQ(XHAddTrack(0, 2, true, false, -1), 0);
    EXPECT_EQ(TrackModel.trackCount, 4u);
    EXPECT_EQ(TrackModel.tracks[2].name[0], u'B');   // the old tracks moved up
    EXPECT_EQ(Owner(0), 0);
    EXPECT_EQ(Owner(3), 2);
    EXPECT_EQ(TrackModel.tracks[0].staffCount, 2);
    EXPECT_EQ(TrackModel.tracks[0].name[0], u'P');   // "Piano"
    EXPECT_EQ(TrackModel.tracks[0].trackShortValue, -1);

    // There are four tracks, so position 4 would append and 6 would leave a gap.
    EXPECT_EQ(XHAddTrack(6, 1, true, false, -1), -1);
    EXPECT_EQ(LastErrorText(), u"XHAddTrack() - Track position past end");
    while (TrackModel.trackCount < kMaxTracks) XHAddTrack(TrackModel.trackCount, 1, true, false, -1);
    EXPECT_EQ(XHAddTrack(0, 1, true, false, -1), -1);
    EXPECT_EQ(LastErrorText(), u"XHAddTrack() - Too many tracks");
    EXPECT_EQ(TrackModel.trackCount, kMaxTracks);
}

TEST_F(TrackModelTest, ClosingATrackReleasesWhatItOwnedAndKeepsTheCurrentTrackInside)
{
    for (uint32_t i = 0; i < 4; ++i) XHAddTrack(i, 1, true, false, -1);
    TrackModel.tracks[2].ownerTrack = 1;
    TrackModel.tracks[3].ownerTrack = 3;
    TrackModel.currentTrack = 3;
    // Removing with true closes the gap: old tracks 2 and 3 become 1 and 2. The current track was
    // 3, now past the end, and has to come down to 2.
    XHRemoveTrack(1, true);
    EXPECT_EQ(TrackModel.trackCount, 3u);
    EXPECT_EQ(Owner(1), kNoOwner);   // was owned by the removed track
    EXPECT_EQ(Owner(2), 2);          // 3 dropped by one
    EXPECT_EQ(TrackModel.currentTrack, 2);
    // With false the slot stays in the table, so the count holds, but the track loses its owner.
    XHRemoveTrack(0, false);
    EXPECT_EQ(TrackModel.trackCount, 3u);
    EXPECT_EQ(Owner(0), kNoOwner);
    XHRemoveTrack(9, true);
    EXPECT_EQ(LastErrorText(), u"XHRemoveTrack() - Track does not exist");
}

TEST_F(TrackModelTest, StaffArraysGrowByStepsUpToTheCap)
{
    XHAddTrack(0, 2, true, false, -1);
    // The 129th note shows that capacity runs ahead of the count: 256 places for 129 notes.
    for (int i = 0; i < 129; ++i) ASSERT_TRUE(appendTrackNote(0, 0));
    EXPECT_EQ(TrackModel.tracks[0].staves[0].capacity, 256u);
    EXPECT_EQ(TrackModel.tracks[0].staves[0].count, 129u);

    ASSERT_TRUE(XHSetNumNotes(0, 0, kMaxStaffNotes));
    EXPECT_FALSE(appendTrackNote(0, 0));
    EXPECT_EQ(TrackModel.tracks[0].staves[0].count, kMaxStaffNotes);
    // Asking for the size already held must keep the array, or pointers into it would dangle.
    CTrackNote* before = TrackModel.tracks[0].staves[0].notes;
    EXPECT_TRUE(XHSetNumNotes(0, 0, kMaxStaffNotes));   // unchanged: no new array
    EXPECT_EQ(TrackModel.tracks[0].staves[0].notes, before);
    // Zero notes releases the array altogether, leaving a null pointer and no capacity.
    EXPECT_TRUE(XHSetNumNotes(0, 0, 0));
    EXPECT_EQ(TrackModel.tracks[0].staves[0].notes, nullptr);
    EXPECT_EQ(TrackModel.tracks[0].staves[0].capacity, 0u);
    EXPECT_FALSE(XHSetNumNotes(3, 0, 5));
    EXPECT_EQ(LastErrorText(), u"XHSetNumNotes() - Track does not exist");
}

TEST_F(TrackModelTest, TheSharedStaffSwitchSendsStaffOneToSlotZero)
{
    XHAddTrack(0, 2, true, false, -1);
    // The switch changes only where a note is stored: it lands in slot 0 but still records staff
    // 1.
    TrackModel.sharedStaffArray = 1;
    ASSERT_TRUE(appendTrackNote(0, 1));
    TrackModel.sharedStaffArray = 0;
    EXPECT_EQ(TrackModel.tracks[0].staves[0].count, 1u);
    EXPECT_EQ(TrackModel.tracks[0].staves[1].count, 0u);
    EXPECT_EQ(TrackModel.tracks[0].staves[0].notes[0].staff, 1);
}

TEST_F(TrackModelTest, ReinitialisingInPlaceFreesTheOldNotes)
{
    XHAddTrack(0, 1, true, false, -1);
    ASSERT_TRUE(appendTrackNote(0, 0));
    CTrackNote& n = TrackModel.tracks[0].staves[0].notes[0];
    n.mainEventCount = 1;
    // The note owns this block, so replacing the track has to release it along with the notes.
    n.mainEvents.items = static_cast<uint8_t*>(std::malloc(16));
    n.mainEvents.itemsLength = 16;
    ASSERT_EQ(XHAddTrack(0, 1, false, false, -1), 0);   // the leak checker sees what is not freed
    EXPECT_EQ(TrackModel.trackCount, 1u);
    EXPECT_EQ(TrackModel.tracks[0].staves[0].count, 0u);
}

TEST_F(TrackModelTest, MovingATrackTakesTheCurrentTrackAlong)
{
    for (uint32_t i = 0; i < 3; ++i) {
        XHAddTrack(i, 1, true, false, -1);
        TrackModel.tracks[i].name[0] = static_cast<TCHAR>(u'A' + i);
    }
    TrackModel.currentTrack = 0;
    // A B C becomes B C A: the tracks between close up, and A keeps the owner index 0 it had
    // before.
    moveTrack(0, 2);
    EXPECT_EQ(TrackModel.tracks[0].name[0], u'B');
    EXPECT_EQ(TrackModel.tracks[1].name[0], u'C');
    EXPECT_EQ(TrackModel.tracks[2].name[0], u'A');
    EXPECT_EQ(TrackModel.currentTrack, 2);
    EXPECT_EQ(Owner(2), 0);   // owners are not renumbered
}

TEST_F(TrackModelTest, SideFileNames)
{
    EXPECT_EQ(trackSideFileName(10, u"fw"), u"000a.fw");
    // Names carry four hex digits. 70000 is 0x11170, which does not fit, and is held at ffff
    // rather than cut to 1170.
    EXPECT_EQ(trackSideFileName(70000, u"fw"), u"ffff.fw");
    EXPECT_EQ(trackSideFileName(0, u"ssk"), u"0000.ssk");
}

TEST_F(TrackModelTest, QueriesAndComparisons)
{
    XHAddTrack(0, 1, true, false, -1);
    XHAddTrack(1, 1, true, false, -1);
    appendTrackNote(0, 0);
    appendTrackNote(0, 0);
    CTrackNote* notes = TrackModel.tracks[0].staves[0].notes;
    notes[0].pitchEntryCount = 1;
    // A pitch of 60.5 rounds up to 61; the second note has no pitch entry and reads as 0.
    notes[0].pitchEntry.pitch = 60.5f;
    notes[0].a0 = 1.0f;
    notes[0].a1 = 2.0f;
    notes[1].a0 = 1.05f;
    notes[1].a1 = 4.0f;
    EXPECT_EQ(trackNotePitchByte(0, 0), 61);
    EXPECT_EQ(trackNotePitchByte(0, 1), 0);
    EXPECT_EQ(trackStaffNoteCount(0), 2u);
    TrackModel.tracks[1].valuePairCount = 3;
    EXPECT_EQ(longestValuePairTrack(), 1);

    const float thresholds[2] = {0.1f, 1.0f};
    NoteMatch m;
    // The a0 values differ by 0.05, inside both thresholds, and the a1 values by 2, outside both;
    // one tight and one loose match are expected.
    compareTwoNotes(m, 0, thresholds, 0, 1);
    EXPECT_EQ(m.tightMatches, 1);
    EXPECT_EQ(m.looseMatches, 1);
    NoteMatch better;
    better.tightMatches = 2;
    EXPECT_TRUE(isBetterMatch(better, m));
    EXPECT_FALSE(isBetterMatch(m, better));
}
