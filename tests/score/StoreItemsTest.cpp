// Storing, replacing and deleting items on a laid-out page: every operation leaves the streams,
// the page index, the drawn items, the rectangles and the staff rows in step.
#include "EditLayout.h"

#include "score/EditRecords.h"
#include "score/OutputWindowState.h"
#include "score/PageMargins.h"
#include "score/StaveStreams.h"
#include "score/StoreItems.h"
#include "score/VoiceColumns.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace edit_test {
namespace {

// The same run of choices below n on every machine: a linear congruential generator from a seed.
struct SeededChoices {
    explicit SeededChoices(uint32_t start) : seed(start) {}
    uint32_t operator()(uint32_t n)
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    }
    uint32_t seed;
};

// Two staves of two systems on one page, and an empty page-text stream.
//   staff 1: clef key time | n n | n r | sys | clef n |
//   staff 2: clef key time | n n | r r | sys | clef n |
const Bytes Staff1 = Cat({Clef(1), Key(1), Time(4, 2), Note(0, 5, {12}), Note(0, 5, {14}), Bar(), Note(0, 5, {16}),
                          Rest(0, 5), Bar(), Sys(), Clef(1), Note(0, 6, {12}), Bar(), PageBreak(), End()});
const Bytes Staff2 = Cat({Clef(7), Key(1), Time(4, 2), Note(0, 5, {10}), Note(0, 5, {11}), Bar(), Rest(0, 5),
                          Rest(0, 5), Bar(), Sys(), Clef(7), Note(0, 6, {9}), Bar(), PageBreak(), End()});
const Bytes Texts = Cat({Sys(), PageBreak(), End()});

// Offsets in Staff1 / Staff2.
constexpr int ClefAt = 0, KeyAt = 2, TimeAt = 3, FirstNote = 5, SecondNote = 11, FirstBar = 17, ThirdNote = 18,
              RestAt = 24, SecondBar = 26, SecondClef = 28;

class StoreItemsTest : public EditPageTest {
protected:
    void SetUp() override
    {
        EditPageTest::SetUp();
        SetScore({Texts, Staff1, Staff2});
    }
    int CountOf(int slot, uint8_t first) const
    {
        int n = 0;
        for (StreamWalk w(StaveStreamTable.data[slot], StaveStreamTable.lengths[slot]); w.More(); w.Next())
            n += w.First() == first;
        return n;
    }
    void UseRecord(const Bytes& record)
    {
        EditRecord = EditRecordBuffers.ForClass(record[0]);
        std::memcpy(EditRecord, record.data(), record.size());
    }
};

TEST_F(StoreItemsTest, InsertsANoteBehindThePickedItemAndKeepsTheTablesInStep)
{
    Pick(1, FirstNote);
    const int picked = EditItemIndex;
    UseRecord(Note(0, 4, {20}));
    StoreEditRecord(false, 0, 1, 0, 0);
    ExpectInStep();
    EXPECT_EQ(Stream(1).size(), Staff1.size() + 6);
    EXPECT_EQ(Stream(1)[SecondNote], 0x0C);
    EXPECT_EQ(Stream(1)[SecondNote + 5], 20);
    EXPECT_EQ(EditItemIndex, picked + 1);
    EXPECT_EQ(Layout.items[picked + 1].offset, SecondNote);
    EXPECT_EQ(Layout.items[picked + 2].offset, SecondNote + 6);   // the old second note moved on
    EXPECT_EQ(Seen.undoSteps, 1);
}

TEST_F(StoreItemsTest, ReplacesAnItemByALongerAndAShorterOne)
{
    Pick(1, RestAt);
    UseRecord(Note(0, 5, {12, 14}));   // 7 bytes for 2
    StoreEditRecord(true, 0, 0, 0, 0);
    ExpectInStep();
    EXPECT_EQ(Stream(1).size(), Staff1.size() + 5);
    EXPECT_EQ(EditRecordLength, 7);

    Pick(1, RestAt);
    UseRecord(Rest(0, 4));
    StoreEditRecord(true, 0, 0, 0, 0);
    ExpectInStep();
    EXPECT_EQ(Stream(1).size(), Staff1.size());
    EXPECT_EQ(Stream(1)[RestAt], Rest(0, 4)[0]);
}

TEST_F(StoreItemsTest, AnEmptyChordInPlaceOfANoteDeletesIt)
{
    Pick(1, ThirdNote);
    UseRecord({0x04, 0, 0, 0, 0});
    StoreEditRecord(true, 0, 0, 0, 0);
    ExpectInStep();
    EXPECT_EQ(Stream(1).size(), Staff1.size() - 6);
    EXPECT_EQ(Stream(1)[ThirdNote], Rest(0, 5)[0]);
}

TEST_F(StoreItemsTest, ATimeSignatureGoesIntoEveryStaffAtTheSamePlace)
{
    Pick(1, FirstBar);
    UseRecord(Time(3, 2));
    StoreEditRecord(false, 0, 0, 0, 0);
    ExpectInStep();
    for (int slot : {1, 2}) {
        EXPECT_EQ(CountOf(slot, Time(3, 2)[0]), 1) << "staff " << slot;
        EXPECT_EQ(Stream(slot)[ThirdNote], Time(3, 2)[0]) << "staff " << slot;   // behind the first bar line
    }
}

TEST_F(StoreItemsTest, ATimeSignatureGoesIntoNoStaffWhenTheTableHasRoomForOneOnly)
{
    Layout.count = DrawnItemLimit - 1;
    for (int i = Layout.endItem[Layout.rowCount - 1]; i < Layout.count; ++i)
        Layout.items[i] = DrawnItemEntry{0, 0, 0, 0, 1, FirstNote, -1};
    const Bytes before1 = Stream(1), before2 = Stream(2);
    Pick(1, FirstBar);
    UseRecord(Time(3, 2));
    StoreEditRecord(false, 0, 0, 0, 0);
    EXPECT_EQ(Stream(1), before1);
    EXPECT_EQ(Stream(2), before2);
    EXPECT_EQ(Layout.count, DrawnItemLimit - 1);
    ASSERT_EQ(alerts.texts.size(), 1u);
    EXPECT_EQ(alerts.texts[0], MessageText("ER_toomanyitems"));
}

struct KeyCase {
    bool command;
    int staff2Keys;
};

class KeySignatureTest : public StoreItemsTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeySignatureTest, GoesIntoEveryStaffOnlyWithTheCommandKey)
{
    Seen.command = GetParam().command;
    Pick(1, FirstBar);
    UseRecord(Key(-2));
    StoreEditRecord(false, 0, 0, 0, 0);
    ExpectInStep();
    EXPECT_EQ(CountOf(1, Key(-2)[0]), 1);
    EXPECT_EQ(CountOf(2, Key(-2)[0]), GetParam().staff2Keys);
}

INSTANTIATE_TEST_SUITE_P(Command, KeySignatureTest, ::testing::Values(KeyCase{false, 0}, KeyCase{true, 1}));

TEST_F(StoreItemsTest, DeletingABarLineRemovesItFromEveryStaff)
{
    Pick(1, SecondBar);
    DeleteEditItem(0, 0);
    ExpectInStep();
    EXPECT_EQ(Stream(1).size(), Staff1.size() - 1);
    EXPECT_EQ(Stream(2).size(), Staff2.size() - 1);
    EXPECT_EQ(Stream(1)[SecondBar], 0x80);
    EXPECT_EQ(EditItemIndex, -1);
}

TEST_F(StoreItemsTest, TheFirstClefOfARowStaysAndTheFirstKeyBecomesEmpty)
{
    Pick(1, ClefAt);
    DeleteEditItem(0, 0);
    EXPECT_EQ(Stream(1), Staff1);
    Pick(1, SecondClef);   // first of its row too
    DeleteEditItem(0, 0);
    EXPECT_EQ(Stream(1), Staff1);

    Pick(1, KeyAt);
    DeleteEditItem(0, 0);
    ExpectInStep();
    EXPECT_EQ(Stream(1)[KeyAt], 0x82);
    EXPECT_EQ(Stream(1).size(), Staff1.size());
    EXPECT_EQ(PickedItemIndex, -1);
}

TEST_F(StoreItemsTest, DeletingANoteTurnsItsTiesIntoRemovedTies)
{
    const Bytes staff = Cat({Clef(1), Note(1, 5, {12}), Tie(1), Tie(0), Note(1, 5, {12}), Bar(), Sys(), Note(0, 5, {12}),
                             PageBreak(), End()});
    SetScore({Texts, staff, Staff2});
    Pick(1, 2 + 6 + 10);
    DeleteEditItem(0, 0);
    ExpectInStep();
    EXPECT_EQ(Stream(1)[8], 0xFE);    // the voice-1 tie
    EXPECT_EQ(Stream(1)[13], 0x96);   // another voice's tie stays
}

struct RestCase {
    int bars;
    bool everyStaff;
};

class RestDeletionTest : public StoreItemsTest, public ::testing::WithParamInterface<RestCase> {};

TEST_P(RestDeletionTest, OnlyRestsOfTwoBarsOrMoreGoInEveryStaff)
{
    const Bytes rest = MultiRest(GetParam().bars);
    const Bytes staff = Cat({Clef(1), rest, Bar(), Sys(), Note(0, 5, {12}), PageBreak(), End()});
    SetScore({Texts, staff, staff});
    Pick(1, 2);
    DeleteEditItem(0, 0);
    ExpectInStep();
    EXPECT_EQ(Stream(1).size(), staff.size() - 2);
    EXPECT_EQ(Stream(2).size(), GetParam().everyStaff ? staff.size() - 2 : staff.size());
}

INSTANTIATE_TEST_SUITE_P(Bars, RestDeletionTest, ::testing::Values(RestCase{1, false}, RestCase{2, true}, RestCase{20, true}));

TEST_F(StoreItemsTest, InsertingOnAMiddlePageMovesOnlyTheLaterPageStarts)
{
    Bytes staff;
    for (int p = 0; p < 5; ++p)
        staff = Cat({staff, Note(0, 5, {12}), Bar(), PageBreak()});
    staff = Cat({staff, End()});
    Bytes texts;
    for (int p = 0; p < 5; ++p)
        texts = Cat({texts, PageBreak()});
    texts = Cat({texts, End()});
    SetScore({texts, staff}, 3);
    int32_t before[5];
    for (int r = 0; r < 5; ++r)
        before[r] = PageStartTable[r][1];
    Pick(1, PageStartTable[2][1]);
    UseRecord(Rest(0, 5));
    StoreEditRecord(false, 0, 0, 0, 0);
    ExpectInStep();
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(PageStartTable[r][1], before[r]) << "row " << r;
    for (int r = 3; r < 5; ++r)
        EXPECT_EQ(PageStartTable[r][1], before[r] + 2) << "row " << r;
}

TEST_F(StoreItemsTest, ANoteWithTheCurrentVoiceGivesItToItsTiesButNotToSlurs)
{
    const Bytes staff = Cat({Clef(1), Note(0, 5, {12}), Tie(0), Slur(0), Bar(), Sys(), Note(0, 5, {12}), PageBreak(), End()});
    SetScore({Texts, staff, Staff2});
    CurrentVoice = 2;
    Pick(1, 2 + 6 + 5);   // the slur: the note goes in behind it
    UseRecord(Note(0, 5, {14}));
    StoreEditRecord(false, 1, 0, 0, 0);
    ExpectInStep();
    const Bytes s = Stream(1);
    EXPECT_EQ((s[18 + 4] >> 3) & 3, 2);   // the new note
    EXPECT_EQ(s[8 + 2] >> 6, 2);          // the tie
    EXPECT_EQ(s[13 + 2] >> 6, 0);         // the slur keeps its voice
}

TEST_F(StoreItemsTest, APercussionClefTurnsTheLaterClefsIntoPercussionClefs)
{
    const Bytes staff = Cat({Clef(1), Note(0, 5, {12}), Clef(7), Bar(), Sys(), Clef(1), Bytes{0x09, 0x08}, Note(0, 5, {12}),
                             PageBreak(), End()});
    SetScore({Texts, staff, Staff2});
    Pick(1, 0);
    UseRecord({0x51, 0});
    StoreEditRecord(true, 0, 0, 0, 0);
    ExpectInStep();
    const Bytes s = Stream(1);
    EXPECT_EQ(s[0], 0x51);
    EXPECT_EQ(s[8], 0x51);
    EXPECT_EQ(s[12], 0x51);
    EXPECT_EQ(s[14], 0x09);   // marked with bit 3 of its second byte
}

TEST_F(StoreItemsTest, AFullTableRefusesAnInsertionAndChangesNothing)
{
    Layout.count = DrawnItemLimit;
    for (int i = Layout.endItem[Layout.rowCount - 1]; i < DrawnItemLimit; ++i)
        Layout.items[i] = DrawnItemEntry{0, 0, 0, 0, 1, FirstNote, -1};
    const Bytes before = Stream(1);
    Pick(1, ThirdNote);
    UseRecord(Rest(0, 5));
    StoreEditRecord(false, 0, 0, 0, 0);
    EXPECT_EQ(Stream(1), before);
    EXPECT_EQ(Layout.count, DrawnItemLimit);
    ASSERT_EQ(alerts.texts.size(), 1u);
    EXPECT_EQ(alerts.texts[0], MessageText("ER_toomanyitems"));
}

TEST_F(StoreItemsTest, CompactingTheSelectionLeavesOneItemAsTheEditItem)
{
    SelectedItemList[0] = -1;
    SelectedItemList[1] = 7;
    SelectedItemList[2] = -1;
    SelectedItemCount = 3;
    CompactSelectedItemList();
    EXPECT_EQ(SelectedItemCount, 0);
    EXPECT_EQ(EditItemIndex, 7);
    SelectedItemList[0] = -1;
    SelectedItemCount = 1;
    CompactSelectedItemList();
    EXPECT_EQ(EditItemIndex, -1);
}

TEST_F(StoreItemsTest, BarAddressesCountSystemsBarsAndOrdinals)
{
    BarAddress a;
    ASSERT_TRUE(ComputeBarAddress(1, SecondClef, false, a));
    EXPECT_EQ(a.system, 1);
    EXPECT_EQ(a.bar, 0);
    ASSERT_TRUE(ComputeBarAddress(1, SecondBar, false, a));
    EXPECT_EQ(a.system, 0);
    EXPECT_EQ(a.bar, 1);
    EXPECT_EQ(FindItemAtBarAddress(2, a, Bar().data(), false), 22);   // staff 2's second bar line
}

} // namespace
} // namespace edit_test

namespace edit_test {
namespace {

TEST_F(EditPageTest, AClefChangedWithRewritingCarriesOnToTheEqualClefsAndKeepsThePitches)
{
    const Bytes staff = Cat({Clef(1), Note(0, 5, {12}), Bar(), Clef(1), Note(0, 5, {12}), Bar(), Clef(7), Note(0, 5, {12}),
                             Bar(), PageBreak(), End()});
    SetScore({Cat({PageBreak(), End()}), staff});
    RewriteNotes = true;
    Pick(1, 0);
    EditRecord[0] = Clef(7)[0];
    EditRecord[1] = 0;
    StoreEditRecord(true, 0, 0, 0, 0);
    ExpectInStep();
    const Bytes s = Stream(1);
    EXPECT_EQ(s[0], 0x39);
    EXPECT_EQ(s[9], 0x39);
    EXPECT_EQ(s[18], 0x39);
    EXPECT_EQ(s[2 + 5] & 31, 24);    // E above middle C, now in the bass clef
    EXPECT_EQ(s[11 + 5] & 31, 24);
    EXPECT_EQ(s[20 + 5] & 31, 12);   // already in the bass clef
}

} // namespace
} // namespace edit_test

namespace edit_test {
namespace {

// A fixed sequence of edits chosen by a seeded generator: after each one the streams and every
// table that indexes them agree.
TEST_F(EditPageTest, ManyEditsInARowKeepEveryIndexInStep)
{
    const Bytes staff = Cat({Clef(1), Key(2), Time(3, 2), Note(0, 5, {12}), Rest(1, 5), Note(0, 4, {14, 16}), Bar(),
                             Note(0, 5, {13}), Slur(0, 1), Note(0, 5, {15}), Text(1, 2, 3, u"cresc."), Bar(), Sys(), Clef(1),
                             Note(0, 5, {12}), Bar(), PageBreak(), End()});
    SetScore({Cat({PageText(5, 300, 100, u"Title"), Sys(), PageBreak(), End()}), staff, staff, staff});
    SeededChoices next(12345);
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        const int count = DrawnItemCount();
        if (count == 0)
            LayOutTestPage();
        PickedItemIndex = int(next(uint32_t(DrawnItemCount())));
        CurrentVoice = int(next(4));
        if (!PrepareEditRecord(false))
            continue;
        const uint8_t* picked = StaveStreamTable.data[Layout.items[EditItemIndex].staff] + Layout.items[EditItemIndex].offset;
        const bool structural = (picked[0] & 7) == 0;
        switch (next(5)) {
        case 0: {
            const Bytes note = Note(int(next(4)), int(next(8)), {int(next(30)) + 1, int(next(30)) + 1});
            EditRecord = EditRecordBuffers.note;
            std::copy(note.begin(), note.end(), EditRecord);
            StoreEditRecord(false, uint8_t(next(2)), 0, uint8_t(next(2)), 0);
            break;
        }
        case 1:
            EditRecord = EditRecordBuffers.rest;
            EditRecord[0] = Rest(0, 4)[0];
            EditRecord[1] = 0;
            StoreEditRecord(!structural && (picked[0] & 7) == 5, 1, 0, 1, 0);
            break;
        case 2:
            if (Layout.items[EditItemIndex].staff != 0) {
                uint8_t text[EditTextBufferSize];
                const int length = BuildTextRecord(text, 4, u"mf", 6, -4);
                ASSERT_GT(length, 0);
                EditRecord = EditRecordBuffers.text;
                std::copy(text, text + length, EditRecord);
                StoreEditRecord(false, 0, 0, 1, 0);
            }
            break;
        case 3:
            if (!structural)
                DeleteEditItem(0, uint8_t(next(2)));
            break;
        default:
            if ((picked[0] & 7) == 4) {
                EditRecord[5] = uint8_t(next(31) + 1);
                StoreEditRecord(true, 0, 0, 1, 0);
            }
            break;
        }
        ExpectInStep();
        if (::testing::Test::HasFailure())
            break;
        if (next(8) == 0)
            LayOutTestPage();
    }
    // The edits did change the page.
    EXPECT_NE(Stream(1), staff);
    EXPECT_NE(Stream(2), staff);
    EXPECT_NE(Stream(3), staff);
}

} // namespace
} // namespace edit_test

namespace edit_test {
namespace {

TEST_F(EditPageTest, ThePageStoreReachesTheSameTablesThroughItsServices)
{
    SetScore({Cat({PageBreak(), End()}), Cat({Clef(1), Note(0, 5, {12}), Bar(), PageBreak(), End()})});
    ASSERT_TRUE(InstalledScoreServices.drawnItems);
    int32_t count = 0;
    EXPECT_EQ(InstalledScoreServices.drawnItems(&count), Layout.items);
    EXPECT_EQ(count, Layout.count);
    InstalledScoreServices.setPickedItem(2);
    EXPECT_EQ(PickedItemIndex, 2);
    SelectedItemCount = 3;
    InstalledScoreServices.cancelOutputSelection();
    EXPECT_EQ(PickedItemIndex, -1);
    EXPECT_EQ(SelectedItemCount, 0);
    InstalledScoreServices.clearDrawnItems();
    EXPECT_EQ(DrawnItemCount(), 0);
}

} // namespace
} // namespace edit_test

namespace edit_test {
namespace {

// The renderer draws the breaks and the stream's end as items of their rows, but a read page has
// no boxes for them: from the first break on, an item's box lies before its drawn entry.
class PlacedBoxesTest : public EditPageTest {
protected:
    void SetUp() override
    {
        EditPageTest::SetUp();
        Layout.drawBreaks = true;
    }
    // Every drawn item with a box still has its own: the test layout gives each item the same box
    // on the page as on the screen, and every edit here keeps them equal.
    void ExpectOwnBoxes() const
    {
        for (int i = 0; i < Layout.count; ++i) {
            const int32_t* r = RectangleOfEntry(i);
            if (!r)
                continue;
            const DrawnItemEntry& e = Layout.items[i];
            EXPECT_EQ((std::vector<int32_t>{r[0], r[1], r[2], r[3]}),
                      (std::vector<int32_t>{e.left, e.right, e.top, e.bottom}))
                << "entry " << i << " (staff " << e.staff << " at " << e.offset << ")";
        }
    }
    std::vector<std::vector<int32_t>> Boxes() const
    {
        std::vector<std::vector<int32_t>> boxes;
        for (int i = 0; i < Layout.count; ++i) {
            const int32_t* r = RectangleOfEntry(i);
            boxes.push_back(r ? std::vector<int32_t>{r[0], r[1], r[2], r[3]} : std::vector<int32_t>{});
        }
        return boxes;
    }
};

// Two staves, two systems: the first break is drawn after staff 1's first row, so already the
// items of staff 2 on the first system lie one entry behind their boxes.
const Bytes TwoSystems = Cat({Clef(1), Note(0, 5, {12}), Note(0, 5, {14}), Bar(), Sys(), Clef(1), Note(0, 5, {16}),
                              Note(0, 5, {18}), Bar(), PageBreak(), End()});
constexpr int FirstSystemNote = 8, SecondSystemNote = 24;

TEST_F(PlacedBoxesTest, AStoredItemWithAMovedBoxChangesItsOwnBoxOnly)
{
    const struct Case {
        const char* name;
        int staff, offset;
    } cases[] = {
        {"staff 1, first system", 1, FirstSystemNote},
        {"staff 2, first system", 2, FirstSystemNote},
        {"staff 1, second system", 1, SecondSystemNote},
        {"staff 2, second system", 2, SecondSystemNote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetScore({Cat({PageBreak(), End()}), TwoSystems, TwoSystems});
        std::vector<std::vector<int32_t>> expected = Boxes();
        Pick(c.staff, c.offset);
        const int picked = EditItemIndex;
        const DrawnItemEntry& e = Layout.items[picked];
        // The edit starts from the item's own box.
        EXPECT_EQ((std::vector<int32_t>{EditBox[0], EditBox[1], EditBox[2], EditBox[3]}),
                  (std::vector<int32_t>{e.left, e.right, e.top, e.bottom}));
        for (int32_t& v : EditBox)
            v += 3;
        EditRecord[1] = uint8_t(4 << 2);   // another value, same length
        StoreEditRecord(true, 0, 0, 0, 0);
        expected[size_t(picked)] = {EditBox[0], EditBox[1], EditBox[2], EditBox[3]};
        EXPECT_EQ(Boxes(), expected);
        ExpectInStep();
    }
}

TEST_F(PlacedBoxesTest, InsertingAndDeletingOnAnyRowKeepEveryOtherItemsBox)
{
    const struct Case {
        const char* name;
        int staff, offset;
        bool insert;
    } cases[] = {
        {"insert, staff 2, first system", 2, FirstSystemNote, true},
        {"insert, staff 1, second system", 1, SecondSystemNote, true},
        {"delete, staff 2, first system", 2, FirstSystemNote, false},
        {"delete, staff 1, second system", 1, SecondSystemNote, false},
        {"delete, staff 2, second system", 2, SecondSystemNote, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetScore({Cat({PageBreak(), End()}), TwoSystems, TwoSystems});
        Pick(c.staff, c.offset);
        if (c.insert) {
            const Bytes note = Note(0, 4, {20});
            EditRecord = EditRecordBuffers.note;
            std::copy(note.begin(), note.end(), EditRecord);
            StoreEditRecord(false, 0, 0, 0, 0);
        } else {
            DeleteEditItem(0, 0);
        }
        ExpectInStep();
        ExpectOwnBoxes();
    }
}

// The look-ups keep their counts of the breaks from one call to the next: each change of the
// tables below comes after every entry was looked up, and then every entry's box is still the one
// counted afresh from the streams.
TEST_F(PlacedBoxesTest, TheLookUpsFollowEveryChangeOfTheTables)
{
    auto use = [](const Bytes& record) {
        EditRecord = EditRecordBuffers.ForClass(record[0]);
        std::copy(record.begin(), record.end(), EditRecord);
    };
    const struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"a note inserted on the first system",
         [&] {
             Pick(2, FirstSystemNote);
             use(Note(0, 4, {20}));
             StoreEditRecord(false, 0, 0, 0, 0);
         }},
        {"a note deleted",
         [&] {
             Pick(1, FirstSystemNote);
             DeleteEditItem(0, 0);
         }},
        {"a note replaced by a chord",
         [&] {
             Pick(1, FirstSystemNote);
             use(Note(0, 5, {12, 14, 16}));
             StoreEditRecord(true, 0, 0, 0, 0);
         }},
        {"a time signature in every staff",
         [&] {
             Pick(1, FirstSystemNote);
             use(Time(3, 2));
             StoreEditRecord(false, 0, 0, 0, 0);
         }},
        {"a system break put in, without a box",
         [&] {
             const int entry = Entry(1, FirstSystemNote);
             use(Sys());
             const DrawnItemEntry& e = Layout.items[entry];
             ASSERT_TRUE(InsertItemAt(FirstSystemNote, 1, entry, e.left, e.right, e.top, e.bottom, false));
         }},
        {"a bar line written over in place by a system break",
         [&] {
             const int32_t bar = FirstSystemNote + 6;
             ASSERT_EQ(StaveStreamTable.data[2][bar], Bar()[0]);
             use(Sys());
             ASSERT_TRUE(ReplaceItemAt(bar, 2, 0, 0, 0, 0));
         }},
        {"the page laid out again with a break less",
         [&] {
             const int32_t firstBreak = FirstSystemNote + 7;   // behind the note and the bar line
             ASSERT_EQ(StaveStreamTable.data[1][firstBreak], Sys()[0]);
             RemoveStreamItem(StaveStreamTable.data[1], firstBreak, 1);
             LayOutTestPage();
         }},
        {"the table cleared", [&] { ClearDrawnItemTable(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetScore({Cat({PageBreak(), End()}), TwoSystems, TwoSystems});
        for (int i = 0; i < Layout.count; ++i)
            PlacedRectangleOf(i);
        c.change();
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 0; i < DrawnItemCapacity; ++i)
            EXPECT_EQ(PlacedRectangleOf(i), RectangleOfEntry(i)) << "entry " << i;
    }
}

// The entry of a staff and offset comes from an index kept between the writers; its answers are
// a scan's from the table's start after every change below, also after entries rewritten in place
// with no writer told, and with an entry shown twice it is the first.
TEST_F(PlacedBoxesTest, FindingAnEntryAnswersAsAScanAfterEveryChange)
{
    auto scan = [](int32_t staff, int32_t offset) {
        for (int i = 0; i < Layout.count; ++i)
            if (Layout.items[i].staff == staff && Layout.items[i].offset == offset)
                return i;
        return -1;
    };
    auto expectAsScan = [&] {
        for (int32_t staff = -1; staff <= 3; ++staff)
            for (int32_t offset = -1; offset <= int32_t(TwoSystems.size()); ++offset)
                ASSERT_EQ(FindDrawnItem(staff, offset), scan(staff, offset)) << "staff " << staff << " at " << offset;
    };
    const struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"nothing", [] {}},
        {"a note inserted",
         [&] {
             Pick(2, FirstSystemNote);
             const Bytes note = Note(0, 4, {20});
             EditRecord = EditRecordBuffers.note;
             std::copy(note.begin(), note.end(), EditRecord);
             StoreEditRecord(false, 0, 0, 0, 0);
         }},
        {"a note deleted",
         [&] {
             Pick(1, FirstSystemNote);
             DeleteEditItem(0, 0);
         }},
        {"an entry moved to a staff of its own in place", [&] { Layout.items[Entry(2, FirstSystemNote)].staff = 3; }},
        {"two entries swapped in place",
         [&] { std::swap(Layout.items[Entry(1, FirstSystemNote)], Layout.items[Entry(2, SecondSystemNote)]); }},
        {"the first two entries made one of no staff, and told",
         [&] {
             Layout.items[0].staff = Layout.items[1].staff = -1;
             Layout.items[0].offset = Layout.items[1].offset = 0;
             ForgetDrawnItemPlacements();
         }},
        {"the page laid out again", [&] { LayOutTestPage(); }},
        {"the table cleared", [&] { ClearDrawnItemTable(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetScore({Cat({PageBreak(), End()}), TwoSystems, TwoSystems});
        expectAsScan();
        c.change();
        ASSERT_FALSE(HasFatalFailure());
        expectAsScan();
    }
}

// The tidy-ups move items only within their row, but the move itself keeps the counted breaks
// true when an item passes one: the look-ups were asked before the move, and afterwards every
// entry has the box counted afresh and each item keeps its own. Moving the note straight behind
// the break leaves the break at the note's old entry and offset, so a kept count would pass for
// the new table.
TEST_F(PlacedBoxesTest, AnItemMovedAcrossABreakKeepsItsOwnBox)
{
    //   clef@0 n@2 n@8 sys@14 clef@15 n@17 bar@23 page@24
    const Bytes staff = Cat({Clef(1), Note(0, 5, {12}), Note(0, 5, {14}), Sys(), Clef(1), Note(0, 5, {16}), Bar(),
                             PageBreak(), End()});
    const struct Case {
        const char* name;
        int32_t from, to;   // offsets in staff 1
    } cases[] = {
        {"behind the break from straight in front of it", 8, 14},
        {"in front of the break from the next system", 17, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetScore({Cat({PageBreak(), End()}), staff, staff});
        for (int i = 0; i < Layout.count; ++i)
            PlacedRectangleOf(i);
        ASSERT_TRUE(MoveDrawnItem(Entry(1, c.from), Entry(1, c.to), nullptr));
        for (int i = 0; i < DrawnItemCapacity; ++i)
            EXPECT_EQ(PlacedRectangleOf(i), RectangleOfEntry(i)) << "entry " << i;
        ExpectOwnBoxes();
    }
}

// A read page is drawn at its layout scale (page units per pixel of the scan, from its staff
// spacing): the drawn extents are its boxes times that scale, and the caret stands in drawn units.
// A note inserted at the caret gets its box in the page's pixels, between its neighbours' boxes;
// kept in drawn units it lay left of the note before it, and the drawing stacked it on that note.
TEST_F(PlacedBoxesTest, ANoteInsertedAtTheCaretGetsItsBoxInThePagesPixelsAtAnyLayoutScale)
{
    const struct Case {
        const char* name;
        double scale;   // page units per pixel; 1: no scanned staves, the page is drawn at its pixels
    } cases[] = {
        {"no scanned staves", 1.0},
        {"staff spacing 12 pixels", 0.5},
        {"staff spacing 24 pixels", 0.25},
        {"staff spacing 4 pixels", 1.5},
    };
    const Bytes staff = Cat({Clef(1), Note(0, 5, {12}), Note(0, 5, {14}), Bar(), PageBreak(), End()});
    constexpr int FirstNoteAt = 2, SecondNoteAt = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetScore({Cat({PageBreak(), End()}), staff});
        DrawTestPageAtLayoutScale(c.scale);
        const int first = Entry(1, FirstNoteAt), second = Entry(1, SecondNoteAt);
        const int32_t firstBox = RectangleOfEntry(first)[0], secondBox = RectangleOfEntry(second)[0];
        // Half-way between the two notes as drawn.
        CurrentStaffRow = 0;
        OutputCaret.pageX = (Layout.items[first].left + Layout.items[second].left) / 2;
        OutputCaret.pageY = 60;
        PickedItemIndex = -1;
        ASSERT_TRUE(PrepareEditRecord(false));
        ASSERT_EQ(EditItemIndex, first);
        const Bytes note = Note(0, 5, {16});
        EditRecord = EditRecordBuffers.note;
        std::copy(note.begin(), note.end(), EditRecord);
        StoreEditRecord(false, 0, 0, 0, 0);
        ExpectInStep();
        const int inserted = Entry(1, SecondNoteAt);
        ASSERT_EQ(inserted, first + 1);
        const int32_t* box = RectangleOfEntry(inserted);
        ASSERT_NE(box, nullptr);
        EXPECT_GT(box[0], firstBox);
        EXPECT_LT(box[0], RectangleOfEntry(inserted + 1)[0]);
        EXPECT_EQ(RectangleOfEntry(inserted + 1)[0], secondBox);
        // At the caret's pixel, less the head's offset the insertion takes off.
        EXPECT_NEAR(box[0], (OutputCaret.pageX + 1) / c.scale - 4, 1);
        EXPECT_NEAR(box[2], OutputCaret.pageY / c.scale, 1);
    }
    OutputPageData.staffTableCount = 0;
}

// The random edits of ManyEditsInARowKeepEveryIndexInStep on a page that draws its breaks.
TEST_F(PlacedBoxesTest, ManyEditsInARowKeepEveryItemsOwnBox)
{
    const Bytes staff = Cat({Clef(1), Key(2), Time(3, 2), Note(0, 5, {12}), Rest(1, 5), Note(0, 4, {14, 16}), Bar(),
                             Note(0, 5, {13}), Slur(0, 1), Note(0, 5, {15}), Bar(), Sys(), Clef(1),
                             Note(0, 5, {12}), Note(0, 5, {14}), Bar(), Sys(), Note(0, 5, {13}), Bar(), PageBreak(), End()});
    SetScore({Cat({PageText(5, 300, 100, u"Title"), PageBreak(), End()}), staff, staff});
    SeededChoices next(777);
    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE(step);
        if (DrawnItemCount() == 0)
            LayOutTestPage();
        PickedItemIndex = int(next(uint32_t(DrawnItemCount())));
        if (!PrepareEditRecord(false))
            continue;
        const DrawnItemEntry& e = Layout.items[EditItemIndex];
        const uint8_t first = StaveStreamTable.data[e.staff][e.offset];
        if ((first & 7) == 0 || e.staff == 0)
            continue;
        switch (next(3)) {
        case 0: {
            const Bytes note = Note(0, int(next(8)), {int(next(30)) + 1});
            EditRecord = EditRecordBuffers.note;
            std::copy(note.begin(), note.end(), EditRecord);
            StoreEditRecord(false, 0, 0, 0, 0);
            break;
        }
        case 1:
            DeleteEditItem(0, 0);
            break;
        default:
            if ((first & 7) == 4) {
                EditRecord[5] = uint8_t(next(31) + 1);
                StoreEditRecord(true, 0, 0, 0, 0);
            }
            break;
        }
        ExpectInStep();
        ExpectOwnBoxes();
        if (::testing::Test::HasFailure())
            break;
        if (next(8) == 0)
            LayOutTestPage();
    }
}

} // namespace
} // namespace edit_test
