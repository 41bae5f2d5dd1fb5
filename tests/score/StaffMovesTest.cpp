// Staff moves on the current page: system spans, moving a system's content between staves,
// renumbering the staves of a system, new staves and renames, with the page index kept in step.
#include "EditLayout.h"

#include "score/PageData.h"
#include "score/ScoreFile.h"
#include "score/StaffMoves.h"
#include "score/StaveStreams.h"
#include "score/StreamChecker.h"

namespace edit_test {
namespace {

// Edits small scores built from encoded stream pieces and checks where the content of each staff
// ends up. The head position given to Content serves as a tag, mostly the original staff number,
// so PositionOnPage2 can tell whose notes a staff holds after a move. SetScore comes first, then
// CurrentStaffLabel must be set to the label being changed, and then the edit runs. Afterwards the
// streams, the labels in Layout, the staff names and PageStartTable are compared, since an edit
// has to keep them in agreement.
Bytes Content(int position)
{
    return Cat({Clef(1), Note(0, 5, {position}), Bar()});
}

// Page 1 has content on every staff 1 .. last; page 2 only on the staves listed.
std::vector<Bytes> TwoPages(int last, std::initializer_list<int> shownOnPage2)
{
    // Staff 0 carries the page breaks without notes. Every stream gets the same number of breaks,
    // also where a staff shows nothing on page 2, because the breaks are what line the staves up.
    std::vector<Bytes> streams{Cat({PageBreak(), PageBreak(), End()})};
    for (int staff = 1; staff <= last; ++staff) {
        const bool shown = std::find(shownOnPage2.begin(), shownOnPage2.end(), staff) != shownOnPage2.end();
        streams.push_back(Cat({Content(staff), PageBreak(), shown ? Content(staff) : Bytes{}, PageBreak(), End()}));
    }
    return streams;
}

std::vector<int> LabelStaves()
{
    // Layout's arrays are longer-lived than one drawing; the first labelCount entries are the ones
    // in use, in label order.
    return std::vector<int>(Layout.labelStaff, Layout.labelStaff + Layout.labelCount);
}

// The head position of the note of a staff's part of page 2; -1 when that part is empty.
int PositionOnPage2(int staff)
{
    // The table's rows count pages from 0 and its entries point just past the preceding page
    // break, so row 1 is page 2.
    const int32_t at = PageStartTable[1][staff];
    const uint8_t* data = StaveStreamTable.data[staff];
    // A part that starts with the page break 0x88 has no content. Otherwise the 2 steps over the
    // clef and the 5 reaches the head position inside the note, which holds for parts made by
    // Content on a page of one system.
    return data[at] == 0x88 ? -1 : data[at + 2 + 5];
}

struct MoveCase {
    std::vector<int> shown;
    std::vector<int> labelsAfter;
    std::vector<std::pair<int, int>> contentAfter;   // staff, original staff of its page-2 content
};

// Each case moves the last staff shown on page 2 to number 5, once with that number taken and once
// with it free.
class MoveWithinSystemTest : public EditPageTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveWithinSystemTest, TheOtherStavesMakeRoomAndTheSystemKeepsItsOrder)
{
    const auto& c = GetParam();
    SetScore(TwoPages(9, {}), 2);
    auto streams = TwoPages(9, {});
    // TwoPages takes an initializer list, which cannot be made from the case's vector at run time,
    // so the shown staves are filled in here.
    for (int staff : c.shown)
        streams[size_t(staff)] = Cat({Content(staff), PageBreak(), Content(staff), PageBreak(), End()});
    SetScore(streams, 2);
    // Page 2 has one system, so the last label belongs to the last staff shown, the one being
    // moved.
    CurrentStaffLabel = Layout.labelCount - 1;
    ChangeStaffInSystem(c.shown.back(), 5, false);
    EXPECT_EQ(CheckScoreStreams(), "");
    EXPECT_EQ(LabelStaves(), c.labelsAfter);
    for (auto [staff, from] : c.contentAfter)
        EXPECT_EQ(PositionOnPage2(staff), from) << "staff " << staff;
}

// In the first case 9 becomes 5, so 5 and 6 give way to 3 and 4, and 2 can stay: the order 2, 5,
// 6, 9 is kept as 2, 3, 4, 5. In the second, 5 is free and already lies after 4, so 8 moves there
// and no other staff changes.
INSTANTIATE_TEST_SUITE_P(Labels, MoveWithinSystemTest,
                         ::testing::Values(MoveCase{{2, 5, 6, 9}, {2, 3, 4, 5}, {{2, 2}, {3, 5}, {4, 6}, {5, 9}, {6, -1}, {9, -1}}},
                                           MoveCase{{1, 4, 8}, {1, 4, 5}, {{1, 1}, {4, 4}, {5, 8}, {8, -1}}}));

TEST_F(EditPageTest, MovingAStaffToItsOwnNumberChangesNothing)
{
    SetScore(TwoPages(3, {1, 2, 3}), 2);
    const Bytes before = Stream(2);
    // Labels count from 0, so with staves 1, 2 and 3 shown this is staff 2.
    CurrentStaffLabel = 1;
    ChangeStaffInSystem(2, 2, true);
    EXPECT_EQ(Stream(2), before);
    EXPECT_EQ(Layout.labelCount, 3);
}

TEST_F(EditPageTest, ANewInstrumentRenamesAStaffThatStartsOnThisPage)
{
    SetScore({Cat({PageBreak(), End()}), Cat({Content(1), PageBreak(), End()}), Cat({Content(2), PageBreak(), End()})});
    CurrentStaffLabel = 1;
    const std::u16string name = u"Flute";
    std::copy(name.begin(), name.end() + 1, NewInstrumentName);
    // Slots count from 0 and include staff 0, so the slot count, 3 here, is the first unused staff
    // number and asks for a new instrument. Staff 2 has no content before this page, so taking the
    // new name is enough and the count stays 3.
    ChangeStaffInSystem(2, ScoreSlotCount(), true);
    EXPECT_EQ(std::u16string(OutputPageData.staffNames[2]), name);
    EXPECT_EQ(ScoreSlotCount(), 3);
}

TEST_F(EditPageTest, ANewInstrumentForAStaffWithEarlierContentGetsANewStaffForThisSystem)
{
    // Two systems on each page; the second system of page 2 on staff 1 gets the new instrument.
    auto twoSystems = [](int position) {
        // The second system of page 2 gets position + 10, which tells its notes from those of the
        // other three systems: 11 for staff 1.
        return Cat({Content(position), Sys(), Content(position), PageBreak(), Content(position), Sys(),
                    Content(position + 10), PageBreak(), End()});
    };
    SetScore({Cat({Sys(), PageBreak(), Sys(), PageBreak(), End()}), twoSystems(1), twoSystems(2)}, 2);
    std::copy(OutputPageData.staffNames[2], OutputPageData.staffNames[2] + 1, OutputPageData.staffNames[2]);
    const std::u16string second = u"Oboe";
    std::copy(second.begin(), second.end() + 1, OutputPageData.staffNames[2]);
    // The first system has labels 0 and 1 for its two staves, so label 2 opens the second system.
    CurrentStaffLabel = 2;   // system 1, staff 1
    ASSERT_EQ(Layout.labelStaff[2], 1);
    const std::u16string name = u"Flute";
    std::copy(name.begin(), name.end() + 1, NewInstrumentName);
    ChangeStaffInSystem(1, ScoreSlotCount(), true);

    EXPECT_EQ(CheckScoreStreams(), "");
    EXPECT_EQ(ScoreSlotCount(), 4);
    // The new staff goes in right after staff 1 and gets just the notes of that one system, with
    // empty systems and page breaks before it to match the other staves.
    EXPECT_EQ(Stream(2), Cat({Sys(), PageBreak(), Sys(), Content(11), PageBreak(), End()}));
    EXPECT_EQ(Stream(1), Cat({Content(1), Sys(), Content(1), PageBreak(), Content(1), Sys(), PageBreak(), End()}));
    // The former staff 2 becomes staff 3 with its music unchanged, and its name must move along
    // with it.
    EXPECT_EQ(Stream(3), twoSystems(2));
    EXPECT_EQ(std::u16string(OutputPageData.staffNames[2]), name);
    EXPECT_EQ(std::u16string(OutputPageData.staffNames[3]), second);
    // On page 1 the new staff has a system mark and a page break, one byte each, so its page 2
    // starts at byte 2.
    EXPECT_EQ(PageStartTable[1][2], 2);
}

TEST_F(EditPageTest, ANewStaffStopsAtTheStaffCountAScoreFileHolds)
{
    // A new instrument in the second system of page 2 for staff 1, which has earlier content: the
    // score gets a staff more, but never one more than a score file holds.
    auto twoSystems = [](int position) {
        return Cat({Content(position), Sys(), Content(position), PageBreak(), Content(position), Sys(),
                    Content(position + 10), PageBreak(), End()});
    };
    const std::u16string name = u"Flute";
    std::copy(name.begin(), name.end() + 1, NewInstrumentName);
    // One below the limit the staff is added and the count reaches the limit; at the limit the
    // count must stay as it is.
    for (int count : {MaxScoreFileStaves - 1, MaxScoreFileStaves}) {
        // Only staff 1 shows on the page; the others are empty.
        std::vector<Bytes> staves(std::size_t(count), Cat({Sys(), PageBreak(), Sys(), PageBreak(), End()}));
        staves[1] = twoSystems(1);
        SetScore(staves, 2);
        // The label is looked up by system and staff, as its index depends on which empty staves
        // get labels. The -1 lets the assertion below stop the test if there is none.
        CurrentStaffLabel = -1;
        for (int32_t l = 0; l < Layout.labelCount; ++l)
            if (Layout.labelSystem[l] == 1 && Layout.labelStaff[l] == 1)
                CurrentStaffLabel = l;
        ASSERT_GE(CurrentStaffLabel, 0) << count;
        ChangeStaffInSystem(1, ScoreSlotCount(), true);
        EXPECT_EQ(ScoreSlotCount(), MaxScoreFileStaves) << count;
        EXPECT_EQ(CheckScoreStreams(), "") << count;
        std::vector<uint8_t> bytes;
        // The encoder is the real judge of the limit: the score must still fit a score file after
        // the edit.
        EXPECT_TRUE(EncodeScoreFile(5, false, bytes, nullptr)) << count;
    }
}

// Content is 9 bytes long. Staff 1 loses them on page 2, so its page 3 start goes from 20 to 11,
// and staff 2 gains them, going from 11 to 20. The page 2 starts, both 10, lie before the change
// and must not move.
TEST_F(EditPageTest, ASystemMoveOnAMiddlePageChangesOnlyTheLaterPageStarts)
{
    auto staff = [](bool middle) {
        return Cat({Content(1), PageBreak(), middle ? Content(2) : Bytes{}, PageBreak(), Content(3), PageBreak(), End()});
    };
    SetScore({Cat({PageBreak(), PageBreak(), PageBreak(), End()}), staff(true), staff(false)}, 2);
    const int32_t page2From = PageStartTable[1][1], page2To = PageStartTable[1][2];
    const int32_t page3From = PageStartTable[2][1], page3To = PageStartTable[2][2];
    ASSERT_TRUE(MoveSystemBetweenStaves(1, 2, 0));
    EXPECT_EQ(CheckScoreStreams(), "");
    EXPECT_EQ(PageStartTable[1][1], page2From);
    EXPECT_EQ(PageStartTable[1][2], page2To);
    EXPECT_EQ(PageStartTable[2][1], page3From - 9);
    EXPECT_EQ(PageStartTable[2][2], page3To + 9);
    EXPECT_EQ(PositionOnPage2(2), 2);
    EXPECT_EQ(PositionOnPage2(1), -1);
}

TEST_F(EditPageTest, EmptyStavesAndSpansBeyondTheLastSystem)
{
    SetScore({Cat({Sys(), PageBreak(), End()}), Cat({Content(1), Sys(), PageBreak(), End()}),
              Cat({Sys(), PageBreak(), End()})});
    // Staff 0 and staff 3, which this score does not have, are both reported as not empty, so a
    // false answer does not mean that a staff has notes.
    EXPECT_FALSE(IsStaffEmpty(0));
    EXPECT_FALSE(IsStaffEmpty(3));
    EXPECT_FALSE(IsStaffEmpty(1));
    EXPECT_TRUE(IsStaffEmpty(2));
    int32_t start, end;
    FindSystemSpan(1, 1, 1, &start, &end);
    // Nine bytes of content and the system mark put the second system at byte 10, which is also
    // where the page break stands.
    EXPECT_EQ(start, 10);
    EXPECT_EQ(end, 10);   // the second system is empty and ends at the page break
    FindSystemSpan(1, 5, 1, &start, &end);
    // Past the last system the span is the end mark alone, bytes 11 to 12 of this 12-byte stream,
    // so the offsets stay inside the stream.
    EXPECT_EQ(start, StaveStreamTable.lengths[1] - 1);
    EXPECT_EQ(end, StaveStreamTable.lengths[1]);
}

TEST_F(EditPageTest, RebuildingAPageStartColumnFollowsThePageBreaks)
{
    SetScore(TwoPages(2, {1, 2}), 2);
    const int32_t second = PageStartTable[1][1];
    // Spoils the entry for staff 1 on page 2, which is 10, so that a rebuild that did nothing
    // would be caught.
    PageStartTable[1][1] = 0;
    EXPECT_TRUE(RebuildPageStartColumn(1));
    EXPECT_EQ(PageStartTable[1][1], second);
}

} // namespace
} // namespace edit_test

namespace edit_test {
namespace {

// The two staves trade numbers and names, but in the second system the notes stay where they
// stand: the upper part, Content(2), is now Viola's and the lower, Content(3), Violin's. The first
// system's Content(1) is Violin's as before, so it follows that name to staff 2. That is why the
// labels go from 1, 1, 2 to 2, 1, 2, with the second system still in rising order.
TEST_F(EditPageTest, ExchangingAStaffAtItsFirstAppearanceKeepsTheStreamsSoundAndTheLabelsInOrder)
{
    // Page 1: the first system shows staff 1 only, the second staves 1 and 2 (staff 2's first
    // appearance); staff 2 takes number 1 from the second system on.
    SetScore({Cat({Sys(), PageBreak(), End()}), Cat({Content(1), Sys(), Content(2), PageBreak(), End()}),
              Cat({Sys(), Content(3), PageBreak(), End()})});
    const std::u16string first = u"Violin", second = u"Viola";
    std::copy(first.begin(), first.end() + 1, OutputPageData.staffNames[1]);
    std::copy(second.begin(), second.end() + 1, OutputPageData.staffNames[2]);
    ASSERT_EQ(LabelStaves(), (std::vector<int>{1, 1, 2}));
    CurrentStaffLabel = 2;
    ChangeStaffInSystem(2, 1, false);
    EXPECT_EQ(CheckScoreStreams(), "");
    EXPECT_EQ(LabelStaves(), (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(std::u16string(OutputPageData.staffNames[1]), second);
    EXPECT_EQ(std::u16string(OutputPageData.staffNames[2]), first);
    EXPECT_EQ(Stream(2), Cat({Content(1), Sys(), Content(3), PageBreak(), End()}));
    EXPECT_EQ(Stream(1), Cat({Sys(), Content(2), PageBreak(), End()}));
}

} // namespace
} // namespace edit_test

namespace edit_test {
namespace {

// The 5 is a staff number and not a place among the staves shown, of which there are three. Staff
// 8 therefore lands on the unused staff 5, after 4.
TEST_F(EditPageTest, MovingAStaffToAPositionCountsTheNumbersTheSystemDoesNotShow)
{
    auto streams = TwoPages(9, {});
    for (int staff : {1, 4, 8})
        streams[size_t(staff)] = Cat({Content(staff), PageBreak(), Content(staff), PageBreak(), End()});
    SetScore(streams, 2);
    CurrentStaffLabel = 2;
    MoveStaffToPosition(8, 5);
    EXPECT_EQ(CheckScoreStreams(), "");
    // The result is read from the streams, because the move leaves no labels in Layout to look at.
    EXPECT_EQ(PositionOnPage2(5), 8);
    EXPECT_EQ(PositionOnPage2(8), -1);
    EXPECT_EQ(Layout.labelCount, 0);   // emptied for the next drawing
}

} // namespace
} // namespace edit_test
