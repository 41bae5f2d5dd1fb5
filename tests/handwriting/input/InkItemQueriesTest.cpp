// Interpretation item queries: the note column nearest a point, which text entry lines lyrics up by.
#include "InkTestSupport.h"

#include "handwriting/input/InkItemQueries.h"

namespace {

using InkItemQueriesTest = InkTest;

TEST_F(InkItemQueriesTest, TheNearestNoteColumnIsANoteCentreOrItsStemGroupsLeftEdge)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    EXPECT_EQ(nearestNoteColumnX(bar, 500, false), -1);
    EXPECT_EQ(nearestNoteColumnX(bar, 500, true), -1);
    // Two heads on stem 10 (centres 110 and 100, the group reaching left to 90), an open head alone
    // at 310; an accidental of a head is not on the stem. Items without an id, rests and strokes
    // not yet committed give no column.
    CInkStroke* chord = AddStroke(bar, {{90, 10}, {122, 30}});
    AddItem(chord, 1, 1, 10, 100, 120);
    AddItem(chord, 1, 2, 10, 90, 110);
    AddItem(chord, 3, 10, 0, 118, 122);
    AddItem(chord, 6, 11, 1, 60, 70);
    AddItem(AddStroke(bar, {{300, 10}, {320, 30}}), 2, 3, 0, 300, 320);
    AddItem(AddStroke(bar, {{200, 10}, {220, 30}}), 1, 0, 0, 200, 220);
    AddItem(AddStroke(bar, {{400, 10}, {420, 30}}), 51, 4, 0, 400, 420);
    CInkStroke* committedEnd = bar->EndStroke;
    AddItem(AddStroke(bar, {{500, 10}, {520, 30}}), 1, 5, 0, 500, 520);
    bar->EndStroke = committedEnd;

    const int32_t origin = -xInBar(0, bar);
    struct Case {
        int32_t x;
        bool snapRight;
        int32_t column;
    } cases[] = {
        {0, false, 90},   {205, false, 90}, {215, false, 310}, {1000, false, 310}, {0, true, 90},
        // The group of the head at 100 reaches left of 95: the search moves on to the next note.
        {95, true, 310},  {101, true, 310}, {310, true, 310},  {311, true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearestNoteColumnX(bar, origin + c.x, c.snapRight), c.column < 0 ? -1 : origin + c.column)
            << c.x << (c.snapRight ? " right" : "");
}

} // namespace
