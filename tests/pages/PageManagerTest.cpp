// The page manager's model, commands and layout over a scratch library.
#include "PagesTestSupport.h"

#include "pages/PageManagerLayout.h"
#include "pages/PageManagerModel.h"
#include "pages/PageManagerMouse.h"
#include "pages/ReadPositionCommands.h"
#include "pages/SmallHelpers.h"
#include "platform/AlertBox.h"
#include "platform/Messages.h"
#include "platform/MouseClicks.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace {

// The page index that the reading hooks set up in SetUp read and write. It sits at namespace scope
// so that those lambdas, which capture nothing, can reach it; -1 means no page is being read.
int32_t ReadingIndexValue = -1;

// Fetches the text under a key from the message table, so the alert tests compare against whatever
// the table holds and not against wording copied into the test. The buffer takes at most 384
// units.
std::u16string Msg(const char* key)
{
    TCHAR text[384];
    lookupMessage(0, key, text, 384);
    return text;
}

// The page list, the score table, the reading state and the pane state are all globals, so the
// fixture puts them back both before and after each test. A test that adds a new global to the mix
// has to reset it in both places, or its value leaks into the next test.
class PageManagerTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        ScratchLibrary::SetUp();
        ResetPageManagerHooks();
        ResetPageManagerState();
        ResetScorePages();
        ScorePageCount = 0;
        ReadingActive = false;
        ReadingIndexValue = -1;
        // Assigned after ResetPageManagerHooks, since a reset coming later would take these two
        // away again. With them a sort can move the reading index without a real reading under
        // way.
        PageManagerHooks().readingPageIndex = [] { return ReadingIndexValue; };
        PageManagerHooks().setReadingPageIndex = [](int32_t i) { ReadingIndexValue = i; };
        // Questions are answered with yes unless a test sets another answer before the call that
        // asks.
        alerts.answer = AlertAnswerYes;
    }
    void TearDown() override
    {
        ReadingActive = false;
        ScorePageCount = 0;
        ResetScorePages();
        CurrentDocumentPath.clear();
        ResetPageManagerHooks();
        ResetPageManagerState();
        ScratchLibrary::TearDown();
    }
    // An entry at the end of the list; its id is its position at creation.
    int32_t Add(const std::u16string& name, int state = 0, const std::u16string& path = u"", int number = 0)
    {
        // Appends without checking for room in the record array. The third entry gets index 2,
        // pageId 3 and pageKey 102, so ids count from 1 and stay unique while entries are only
        // added.
        const int32_t i = PageStore.PageCount++;
        CPageRecord& r = PageStore.records[i];
        // Clearing the record first matters twice: slots are reused after PageCount goes back to
        // 0, and the copies below write no terminator, so the zeros left here end the name and the
        // path. Both texts must be shorter than their fields.
        r = CPageRecord{};
        r.pageId = uint16_t(i + 1);
        r.pageKey = 100 + i;
        std::copy(name.begin(), name.end(), r.pageName);
        std::copy(path.begin(), path.end(), r.scorePath);
        r.readState = uint8_t(state);
        r.scorePageNumber = int16_t(number);
        return i;
    }
    // The entry's key becomes a page of the output score.
    void PutInScore(int32_t i)
    {
        // The link is made by key and not by index, so it survives a later sort. The order of the
        // calls decides the page numbers: the first entry put in becomes page 1, the second page
        // 2.
        ScorePageTable[ScorePageCount].key = PageStore.records[i].pageKey;
        ++ScorePageCount;
    }
    std::u16string ExistingScore(const std::string& name)
    {
        // The stream is a temporary, so the file is written and closed before the path is
        // returned. One byte is enough where a test needs the score file merely to exist.
        std::ofstream(InLibrary(name)) << "x";
        return Utf8ToWide(InLibrary(name).c_str());
    }
    std::u16string Name(int32_t i) const { return PageStore.records[i].pageName; }
};

TEST_F(PageManagerTest, NaturalNamesCompareNumbersByValue)
{
    // A plain character comparison would put "Score 10" before "Score 2". The equal pairs show
    // that case and leading zeros do not count: "a5" matches "A0005", and "Page 0010" matches
    // "Page 10".
    struct Case {
        const char16_t *a, *b;
        int sign;
    } cases[] = {{u"Score 2.opt", u"Score 10.opt", -1}, {u"a5", u"A0005", 0},    {u"Page 9", u"Page 10", -1},
                 {u"Page 0010", u"Page 10", 0},         {u"b", u"a", 1},          {u"Page 12345", u"Page 2", 1}};
    for (const Case& c : cases) {
        const int r = CompareNaturalNames(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because only the sign of the comparison is promised,
        // not its size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << std::string(c.a, c.a + 3);
    }
}

TEST_F(PageManagerTest, BaseNamesLoseTheirLastNumberAndBlanks)
{
    // Only the last number goes. "Song 3 part 1" and "song 3 part 2" both come down to the same
    // base, while "Song 3 part 1" and "Song part" differ because the 3 stays. A name that is all
    // number, such as "12", has an empty base.
    struct Case {
        const char16_t *a, *b;
        bool equal;
    } cases[] = {{u"Scan", u"Scan 1", true},          {u"12", u"", true},          {u"Song 12", u"Song 13", true},
                 {u"Song 3 part 1", u"song 3 part 2", true}, {u"Song 3", u"Tune 3", false}, {u"Song 3 part 1", u"Song part", false}};
    for (const Case& c : cases)
        EXPECT_EQ(CompareBaseNames(c.a, c.b) == 0, c.equal);
}

TEST_F(PageManagerTest, EmptyAndReadOnlyLists)
{
    // FirstReadEntryIndex gives 0 for an empty list and also for a list of read pages only, as the
    // second check below shows, so a result of 0 does not prove that a read entry exists.
    EXPECT_EQ(FirstReadEntryIndex(), 0);
    // An index of -1 stands for no entry to follow and comes back unchanged.
    EXPECT_EQ(SortPageEntries(true, -1), -1);
    const std::u16string score = ExistingScore("A.opt");
    Add(u"p1", 3, score, 1);
    Add(u"p2", 3, score, 2);
    SortPageEntries(false, -1);
    EXPECT_EQ(FirstReadEntryIndex(), 0);
    LayoutPageManager();
    EXPECT_EQ(PageManager.scrollExtent[0], 0);
}

// The second argument of SortPageEntries is an index to follow, and the result is where that entry
// ended up. Entry 0, "a", goes from first to last, hence 4. States 0 and 1 both count as unread
// and keep their order among themselves.
TEST_F(PageManagerTest, SortPutsUnreadFirstAndOrdersScoresByMagnitude)
{
    const std::u16string ten = ExistingScore("Score 10.opt"), two = ExistingScore("Score 2.opt");
    Add(u"a", 3, ten, 1);
    Add(u"b", 3, two, -3);
    Add(u"u1", 0);
    Add(u"c", 3, two, 2);
    Add(u"u2", 1);
    PageStore.CurrentPageIndex = 3;   // "c"
    EXPECT_EQ(SortPageEntries(false, 0), 4);
    // "c" (page 2) comes before "b" (page -3) because the sign, which marks a removed page, is
    // ignored: 2 is less than 3. "Score 2" precedes "Score 10" by number value, so "a" is last
    // despite its page number 1.
    const std::u16string order[] = {u"u1", u"u2", u"c", u"b", u"a"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Name(i), order[i]);
    EXPECT_EQ(PageStore.CurrentPageIndex, 2);
}

TEST_F(PageManagerTest, EmptyScorePathGoesBackToUnreadButMissingFileKeepsItsLink)
{
    const int32_t empty = Add(u"empty", 3, u"", 1);
    // The flags are set so that the test can see them cleared: going back to unread drops the
    // score's marks and the fold along with the page number, even though the page's key is in the
    // score table.
    PageStore.records[empty].flags = kPageProblemMarks | kPageReportCode | kPageCollapsed;
    PutInScore(empty);
    const std::u16string gone = Utf8ToWide(InLibrary("Gone.opt").c_str());
    Add(u"gone", 3, gone, 1);
    SortPageEntries(false, -1);
    EXPECT_EQ(Name(0), u"empty");
    EXPECT_EQ(PageStore.records[0].readState, 0);
    EXPECT_EQ(PageStore.records[0].scorePageNumber, 0);
    EXPECT_EQ(PageStore.records[0].flags, 0u);
    EXPECT_EQ(PageStore.records[1].readState, 3);
    EXPECT_EQ(std::u16string(PageStore.records[1].scorePath), gone);
    // The entry was added without flags, so it is the sort that folds it. Its state and path stay
    // as they were although no file exists there.
    EXPECT_TRUE(PageStore.records[1].flags & kPageCollapsed);
}

// Pages of the open score that the list knows by no page number (a score put back by an Undo
// after a rescore) take their pages' numbers in the sort; a number the list has stays, and so
// does the mark of a page taken out of its score.
TEST_F(PageManagerTest, PagesBackInTheScoreTakeTheirPageNumbers)
{
    const std::u16string score = ExistingScore("S.opt");
    struct Case {
        const char16_t* name;
        int number, wanted;
    } const cases[] = {{u"second", 0, 2}, {u"first", 0, 1}, {u"third", 3, 3}, {u"removed", -5, -5}};
    // The entries go into the score table in list order, and the swap below then puts "first" in
    // slot 0 and "second" in slot 1. Their numbers must therefore come from the table: taken from
    // the list order, they would be the other way round.
    for (const Case& c : cases)
        PutInScore(Add(c.name, 3, score, c.number));
    // The score's pages in another order than the list's.
    std::swap(ScorePageTable[0].key, ScorePageTable[1].key);
    SortPageEntries(false, -1);
    // The sort has moved the records, so each one is looked up by name. "removed" sits in slot 3
    // of the table but keeps -5, since only a number of 0 is filled in.
    for (const Case& c : cases)
        for (int32_t i = 0; i < PageStore.PageCount; ++i)
            if (Name(i) == c.name) {
                SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
                EXPECT_EQ(PageStore.records[i].scorePageNumber, c.wanted);
            }
    EXPECT_EQ(Name(0), u"first");
}

TEST_F(PageManagerTest, ReadingIndexFollowsItsRecordThroughASort)
{
    const std::u16string score = ExistingScore("S.opt");
    Add(u"r", 3, score, 1);
    Add(u"u", 1);
    // The entry being read is "u" at index 1. It is unread, so the sort lifts it above "r" and has
    // to write the new index 0 back through the hook, or the reading would go on against the wrong
    // record.
    ReadingActive = true;
    ReadingIndexValue = 1;
    SortPageEntries(false, -1);
    EXPECT_EQ(ReadingIndexValue, 0);
    EXPECT_EQ(Name(ReadingIndexValue), u"u");
}

// The exchange rule of the page list's order, applied as passes of neighbour exchanges.
void BubbleSort(std::vector<CPageRecord>& list)
{
    // Passes repeat until one makes no exchange. Neighbours change places only when strictly out
    // of order, so equal ones keep their order; that makes the result a stable sort, and it also
    // guarantees that the loop ends.
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            const CPageRecord &a = list[i], &b = list[i + 1];
            // States from 2 up are read and belong below the unread ones. Two unread neighbours
            // are never exchanged, so the user's own order among them holds.
            bool swap = a.readState >= 2 && b.readState < 2;
            if (a.readState >= 2 && b.readState >= 2) {
                const int c = CompareNaturalNames(a.scorePath, b.scorePath);
                swap = c > 0 || (c == 0 && std::abs(a.scorePageNumber) > std::abs(b.scorePageNumber));
            }
            if (swap) {
                std::swap(list[i], list[i + 1]);
                exchanged = true;
            }
        }
    }
}

TEST_F(PageManagerTest, StableSortGivesTheBubbleSortsOrder)
{
    // "Song 2.opt" and "Song 2.OPT" are different paths that compare as equal, so their pages mix
    // by page number. With so few paths and numbers, ties are frequent, and ties are where an
    // unstable sort would show itself.
    const std::u16string paths[] = {ExistingScore("Song 2.opt"), ExistingScore("song 10.opt"), ExistingScore("Song 2.OPT"),
                                    ExistingScore("B.opt")};
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        PageStore.PageCount = 0;
        const int n = int(random() % 40);
        for (int i = 0; i < n; ++i) {
            const bool read = random() % 3 != 0;
            Add(u"p", read ? 2 + int(random() % 3) : int(random() % 2), read ? paths[random() % 4] : u"",
                read ? int(random() % 7) - 3 : 0);
            // A read page numbered 0 is a special case for the sort, which can fill the number in
            // from the score table. Using 1 instead keeps these rounds to the ordering rule alone,
            // the only thing BubbleSort models.
            if (read && PageStore.records[i].scorePageNumber == 0)
                PageStore.records[i].scorePageNumber = 1;
        }
        std::vector<CPageRecord> expected(PageStore.records, PageStore.records + n);
        BubbleSort(expected);
        SortPageEntries(false, -1);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(PageStore.records[i].pageId, expected[std::size_t(i)].pageId) << "round " << round;
    }
}

TEST_F(PageManagerTest, ShiftClickExtendsOrShrinksTheSelection)
{
    // Entries 2 and 5 are selected before each shift-click. Clicking 9, past the end, fills 5 to
    // 9; clicking 0, before the start, fills 0 to 2; clicking 3, in between, clears from 3 up to 5
    // and leaves 2; clicking the first selected entry changes nothing.
    struct Case {
        int32_t k;
        std::vector<int32_t> selected;
    } cases[] = {{9, {2, 5, 6, 7, 8, 9}}, {0, {0, 1, 2, 5}}, {3, {2}}, {2, {2, 5}}};
    for (const Case& c : cases) {
        PageStore.PageCount = 0;
        for (int i = 0; i < 10; ++i)
            Add(u"p");
        SelectEntry(2);
        SelectEntry(5);
        SelectEntry(3);   // 3 lies between: only the ends decide m and M
        DeselectEntry(3);
        ClickSelectEntry(c.k, false, true);
        std::vector<int32_t> got;
        for (int i = 0; i < 10; ++i)
            if (IsEntrySelected(i))
                got.push_back(i);
        EXPECT_EQ(got, c.selected) << "shift-click on " << c.k;
    }
}

// The second argument adds to the selection and the third extends it as a range. With neither set,
// a click replaces the selection, and a click on no entry (-1) empties it.
TEST_F(PageManagerTest, PlainClicksSelectOneOrClear)
{
    for (int i = 0; i < 4; ++i)
        Add(u"p");
    ClickSelectEntry(1, false, false);
    EXPECT_TRUE(IsEntrySelected(1));
    ClickSelectEntry(2, true, false);
    EXPECT_TRUE(IsEntrySelected(1) && IsEntrySelected(2));
    ClickSelectEntry(-1, false, false);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(IsEntrySelected(i));
}

TEST_F(PageManagerTest, TickingOneOfSeveralTicksTheSelectedUnreadEntries)
{
    const std::u16string score = ExistingScore("S.opt");
    for (int i = 0; i < 3; ++i)
        Add(u"u");
    Add(u"r", 3, score, 1);
    for (int i : {0, 2, 3})
        SelectEntry(i);
    // Entry 2 starts with a reading position that the tick has to wipe: of the three groups of
    // bits checked below, only the tick itself may remain.
    PageStore.records[2].flags |= kPageReadPosition | 0x00050000u;
    // The tick reaches the other selected entries because the clicked one is itself selected.
    // Entry 1 is not selected and entry 3 is already read, so both are passed over.
    ToggleEntryCheckBox(0);
    EXPECT_TRUE(GetEntryFlags(0) & kPageSelectedForReading);
    EXPECT_FALSE(GetEntryFlags(1) & kPageSelectedForReading);
    EXPECT_EQ(GetEntryFlags(2) & (kPageSelectedForReading | kPageReadPosition | kPageScorePositionBits),
              kPageSelectedForReading);
    EXPECT_FALSE(GetEntryFlags(3) & kPageSelectedForReading);
    // The reverse works from whichever selected entry is clicked: clearing the tick on 2 clears it
    // on 0 as well.
    ToggleEntryCheckBox(2);
    EXPECT_FALSE(GetEntryFlags(0) & kPageSelectedForReading);
}

TEST_F(PageManagerTest, RemovalAsksOnlyOutsideTheCurrentScore)
{
    const std::u16string score = ExistingScore("S.opt"), other = ExistingScore("T.opt");
    const int32_t current = Add(u"mine", 3, score, 1);
    PutInScore(current);
    const int32_t foreign = Add(u"theirs", 3, other, 1);
    // Removing a read page only negates its page number and notes the time in removedAt; the
    // record stays, which is what makes restoring possible. Page 1 becomes -1 and later 1 again.
    RemoveOrRestoreEntry(current);
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_EQ(GetEntryScorePageNumber(current), -1);
    EXPECT_GT(PageStore.records[current].removedAt, 0);

    alerts.answer = AlertAnswerNo;
    RemoveOrRestoreEntry(foreign);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, Msg("MGS_delspage2"));
    EXPECT_EQ(GetEntryScorePageNumber(foreign), 1);
    alerts.answer = AlertAnswerYes;
    RemoveOrRestoreEntry(foreign);
    EXPECT_EQ(GetEntryScorePageNumber(foreign), -1);
    RemoveOrRestoreEntry(foreign);   // the undelete button asks nothing
    EXPECT_EQ(GetEntryScorePageNumber(foreign), 1);
    // Two removals of the foreign page asked, one answered with no and one with yes. Its restoring
    // added no third question.
    EXPECT_EQ(alerts.alerts.size(), 2u);
}

// An unread entry has no page number to negate, so its record really leaves the list and cannot be
// restored the way a read page can. That is why it asks first, with a message of its own, and why
// "b" moves up to index 0.
TEST_F(PageManagerTest, UnreadEntriesAreDeletedOnlyAfterYes)
{
    Add(u"a");
    Add(u"b");
    alerts.answer = AlertAnswerNo;
    RemoveOrRestoreEntry(0);
    EXPECT_EQ(PageEntryCount(), 2);
    alerts.answer = AlertAnswerYes;
    RemoveOrRestoreEntry(0);
    ASSERT_EQ(PageEntryCount(), 1);
    EXPECT_EQ(Name(0), u"b");
    EXPECT_EQ(alerts.alerts.back().message, Msg("MGS_delspage1"));
}

TEST_F(PageManagerTest, GroupWithARemovedEntryIsRestoredWhole)
{
    const std::u16string score = ExistingScore("S.opt");
    Add(u"p1", 3, score, 1);
    Add(u"p2", 3, score, -2);
    Add(u"p3", 3, score, -3);
    // The entry acted on is not removed itself, but pages 2 and 3 of its group are, and that turns
    // the whole action into a restore. Nothing is lost by it, so no question is asked.
    RemoveOrRestoreGroup(0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GetEntryScorePageNumber(i), i + 1);
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(PageManagerTest, DraggingKeepsTheCurrentPage)
{
    for (const char16_t* n : {u"a", u"b", u"c", u"d"})
        Add(n);
    // The index has to follow the record. Moving "a" from 0 to 3 gives b, c, d, a, so "c" slides
    // from 2 to 1; moving it back returns "c" to 2. The last move takes "c" itself, and the index
    // goes with it.
    PageStore.CurrentPageIndex = 2;   // "c"
    MovePageEntry(0, 3);
    EXPECT_EQ(Name(3), u"a");
    EXPECT_EQ(Name(PageStore.CurrentPageIndex), u"c");
    MovePageEntry(3, 0);
    EXPECT_EQ(Name(0), u"a");
    EXPECT_EQ(Name(PageStore.CurrentPageIndex), u"c");
    MovePageEntry(2, 1);
    EXPECT_EQ(PageStore.CurrentPageIndex, 1);
}

// Dragging near the pages pane's bottom (its last 15 pixels) or above its first row scrolls it 16
// pixels a move, within its extent; elsewhere, or with no drag under way, it stays.
TEST_F(PageManagerTest, DraggingNearThePaneEdgesScrollsIt)
{
    // Forty rows overflow the 300 pixel pane, and the differing last letters let the end of the
    // test recognise the dragged entry by name.
    for (int i = 0; i < 40; ++i)
        Add(u"page " + std::u16string(1, char16_t(u'A' + i)));
    PageManager.width = 320;
    PageManager.pagesPaneHeight = 300;
    PageManager.contentBottom = 600;
    LayoutPageManager();
    const int32_t most = PageManager.scrollExtent[0] - PageManager.pagesPaneHeight;
    // The cases that start at offset 32 need room to scroll to 48 without meeting the lower limit,
    // or they would test the clamp and not the step.
    ASSERT_GT(most, 64);
    struct Case {
        int32_t offset, y, dragMode, expected;
    };
    // With a pane 300 high, the bottom zone starts at 285, so 284 does not scroll. At the top, 56
    // scrolls and 57 does not. A step that would pass a limit stops on it: 8 less 16 gives 0, and
    // 4 short of the end plus 16 gives the end.
    const Case cases[] = {
        {32, 285, 3, 48},         // within 15 of the bottom
        {32, 299, 3, 48},
        {32, 284, 3, 32},         // over the rows: no scrolling
        {32, 57, 3, 32},          // the first row's top
        {32, 56, 3, 16},          // above the first row
        {32, 0, 3, 16},
        {8, 40, 3, 0},            // stops at the top
        {0, 40, 3, 0},
        {most - 4, 290, 3, most}, // and at the end
        {most, 290, 3, most},
        {32, 290, 0, 32},         // no drag
    };
    for (const Case& c : cases) {
        PageManager.scrollOffset[0] = c.offset;
        // Set anew for each case, because a drag move carries the dragged entry, and with it this
        // index, to the row under the pointer.
        PageManager.hoveredEntry = 10;
        PageManager.dragMode = c.dragMode;
        PointerX = 20;
        PointerY = c.y;
        PageEntryDragMove();
        EXPECT_EQ(PageManager.scrollOffset[0], c.expected) << "offset " << c.offset << " y " << c.y;
    }
    // The dragged entry follows to the row that scrolled under the pointer.
    PageManager.scrollOffset[0] = 0;
    PageManager.dragMode = 3;
    PointerY = 290;
    // The name is taken before the move because both the index and the list order may change
    // during it. Afterwards the index must match the row under the pointer and still name the same
    // page.
    const std::u16string dragged = Name(PageManager.hoveredEntry);
    PageEntryDragMove();
    EXPECT_EQ(PageManager.scrollOffset[0], 16);
    EXPECT_EQ(HitTestEntry(20, 290, false, 1, nullptr), PageManager.hoveredEntry);
    EXPECT_EQ(Name(PageManager.hoveredEntry), dragged);
    PageManager.dragMode = 0;
}

TEST_F(PageManagerTest, ClearingTheFreshMarkIgnoresPagesOutsideTheScore)
{
    const std::u16string score = ExistingScore("S.opt");
    const int32_t e = Add(u"p", 3, score, 1);
    PageStore.records[e].flags = kPageFreshRead;
    PutInScore(e);
    // The argument is a page number counted from 1, not a list index. The score has one page, so 0
    // and 2 lie just outside on either side and must leave the mark alone.
    ClearPageEntryMark(0);
    ClearPageEntryMark(2);
    EXPECT_TRUE(GetEntryFlags(e) & kPageFreshRead);
    ClearPageEntryMark(1);
    EXPECT_FALSE(GetEntryFlags(e) & kPageFreshRead);
}

TEST_F(PageManagerTest, StampingLinksTheScoresPages)
{
    const int32_t e = Add(u"p", 3, u"", 0);
    PageStore.records[e].flags = kPageCollapsed;
    Add(u"other", 3, u"", 0);
    // The score holds the two entries in the reverse of their list order, so the numbers can only
    // come out right if they are taken from the score table: entry 1 becomes page 1 and the first
    // entry page 2.
    PutInScore(1);
    PutInScore(e);
    StampScoreEntries(u"/x/S.opt", true);
    EXPECT_EQ(std::u16string(GetEntryScorePath(e)), u"/x/S.opt");
    EXPECT_EQ(GetEntryScorePageNumber(e), 2);
    EXPECT_EQ(GetEntryScorePageNumber(1), 1);
    EXPECT_FALSE(GetEntryFlags(e) & kPageCollapsed);
}

// Group removal of a working document deletes its score file only when that file really lies in
// "Working Documents", whatever the stored path says.
TEST_F(PageManagerTest, WorkingDocumentDeletionStaysInsideItsFolder)
{
    namespace fs = std::filesystem;
    const fs::path library(libraryPath);
    const fs::path working = library / "Working Documents";
    fs::create_directories(working);
    fs::create_directories(library / "Elsewhere");
    std::ofstream(working / "In.opt") << "x";
    std::ofstream(library / "Outside.opt") << "x";
    std::ofstream(library / "Elsewhere" / "Linked.opt") << "x";
    // A link inside the folder whose target lies outside: its path looks acceptable, but the file
    // it leads to does not belong to the folder.
    fs::create_symlink(library / "Elsewhere" / "Linked.opt", working / "Link.opt");
    fs::create_directories(working / "Sub.opt");
    // The refused paths leave the folder through "..", spell its name in another case, follow a
    // link out, or name a directory, including the folder itself. The one accepted case comes
    // last, because an earlier case also needs In.opt to be still there.
    struct Case {
        std::string stored;
        fs::path target;
        bool deleted;
    } cases[] = {
        {(working / ".." / "Outside.opt").string(), library / "Outside.opt", false},
        {(library / "working documents" / "In.opt").string(), working / "In.opt", false},
        {(working / "Link.opt").string(), library / "Elsewhere" / "Linked.opt", false},
        {(working / "Sub.opt").string(), working / "Sub.opt", false},
        {working.string(), working, false},
        {(working / "In.opt").string(), working / "In.opt", true},
    };
    for (const Case& c : cases) {
        const std::u16string stored = Utf8ToWide(c.stored.c_str());
        EXPECT_EQ(DeleteWorkingDocumentFile(stored.c_str()), c.deleted) << c.stored;
        // Checks the file the path leads to and not the stored text, so a deletion that went
        // through the link or through ".." would be caught.
        EXPECT_EQ(fs::exists(c.target), !c.deleted) << c.stored;
    }
}

TEST_F(PageManagerTest, RemovingTheCurrentWorkingScoreDeletesItsFile)
{
    namespace fs = std::filesystem;
    const fs::path working = fs::path(libraryPath) / "Working Documents";
    fs::create_directories(working);
    std::ofstream(working / "W.opt") << "x";
    const std::u16string path = Utf8ToWide((working / "W.opt").c_str());
    const int32_t e = Add(u"p", 3, path, 1);
    PutInScore(e);
    PageStore.CurrentPageIndex = e;
    // The entry is both the current page and part of the open score. One question covers the whole
    // group, and the default yes lets the score file go along with its pages.
    RemoveOrRestoreGroup(e);
    EXPECT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, Msg("MGS_deltscore"));
    EXPECT_FALSE(fs::exists(working / "W.opt"));
}

TEST_F(PageManagerTest, PreviewHeightFollowsTheWidth)
{
    // The values agree with three fifths of the width, held between 80 and 480: 320 gives 192,
    // while 100 would give 60 and is raised to 80, and 1000 would give 600 and is cut to 480.
    for (auto [width, height] : {std::pair{100, 80}, {320, 192}, {1000, 480}}) {
        PageManager.width = width;
        LayoutPageManager();
        EXPECT_EQ(PageManager.previewHeight, height);
    }
}

TEST_F(PageManagerTest, ExtentsIncludeThePreviewAndStay32Bit)
{
    for (int i = 0; i < 3000; ++i)
        Add(u"u");
    LayoutPageManager();
    // The rows start at 57 and take 16 pixels each, so 3000 of them alone need 48000, already more
    // than a signed 16-bit value can hold. The preview's height is added so that the last rows can
    // be scrolled clear of it.
    EXPECT_EQ(PageManager.scrollExtent[0], 57 + 3000 * 16 - 2 + PageManager.previewHeight - 16);
    EXPECT_GT(PageManager.scrollExtent[0], 32767);
}

TEST_F(PageManagerTest, RowsAndGroupHeadersStackInOrder)
{
    const std::u16string a = ExistingScore("A.opt"), b = ExistingScore("B.opt");
    Add(u"u0");
    Add(u"u1");
    Add(u"a1", 3, a, 1);
    Add(u"a2", 3, a, 2);
    Add(u"b1", 3, b, 1);
    // The panes count separately. Unread rows start at 57 and step by 16. In the scores pane a1 is
    // at 38 and a2 at 54, ending at 70; the second group's header takes 18 more, so b1 starts at
    // 88.
    EXPECT_EQ(GetEntryRect(0, false).top, 57);
    EXPECT_EQ(GetEntryRect(1, false).top, 73);
    EXPECT_EQ(GetEntryRect(2, false).top, 38);
    EXPECT_EQ(GetEntryRect(3, false).top, 54);
    EXPECT_EQ(GetEntryRect(4, false).top, 88);
    EXPECT_EQ(GetEntryRect(1, true).top, 89);
    PageManager.contentBottom = 600;
    bool header = false;
    EXPECT_EQ(HitTestEntry(20, 80, false, 1, &header), 1);
    EXPECT_EQ(HitTestEntry(20, 40, false, 2, &header), 2);
    // The point at 75 lies between the end of a2 at 70 and b1 at 88, so it hits the second group's
    // header. A header is reported as its group's first entry, with the flag telling it apart from
    // a row.
    EXPECT_EQ(HitTestEntry(20, 75, false, 2, &header), 4);
    EXPECT_TRUE(header);
    // Folded rows shrink to no height but the header keeps its room, so the next group moves up to
    // just one header below: 38 plus 18.
    CollapseEntry(2);
    CollapseEntry(3);
    EXPECT_EQ(GetEntryRect(3, false).bottom, GetEntryRect(3, false).top);
    EXPECT_EQ(GetEntryRect(4, false).top, 38 + 18);
}

// The hover kept while the pointer is away stays with the page it was on when the list changes
// under it, and goes when that page goes: the page now at its place was never pointed at.
// The first entry is read into the score, and the sort takes it below the pages not yet read.
void ReadFirstIntoScore(const std::u16string& score)
{
    // The path is copied without a terminator, so the entry must come in with an empty path. The
    // reference names slot 0 and not the page: after the sort another page sits there.
    CPageRecord& r = PageStore.records[0];
    r.readState = 3;
    std::copy(score.begin(), score.end(), r.scorePath);
    r.scorePageNumber = 1;
    SortPageEntries(false, -1);
}

TEST_F(PageManagerTest, AKeptHoverStaysWithItsPageThroughAChangeOfTheList)
{
    // When "u1" is read it drops to index 2, below "u2" and "u3", and the hover must go with it.
    // It then belongs to the scores pane, so the pages pane stops showing a preview though the
    // hover itself survives.
    const std::u16string score = ExistingScore("S.opt");
    struct Case {
        const char* change;
        int32_t hoveredRow;
        void (*act)(const std::u16string& score);
        const char16_t* hovered;   // none: the hover is dropped
        bool previewInPagesPane;
    } const cases[] = {
        {"nothing", 0, [](const std::u16string&) {}, u"u1", true},
        {"the hovered page is read into the score", 0, ReadFirstIntoScore, u"u1", false},
        {"another page is read into the score", 1, ReadFirstIntoScore, u"u2", true},
        {"the hovered page is moved down", 0, [](const std::u16string&) { MovePageEntry(0, 2); }, u"u1", true},
        {"the hovered page is deleted", 0, [](const std::u16string&) { DeletePageRecord(0, 0); }, nullptr, false},
        {"a page above it is deleted", 1, [](const std::u16string&) { DeletePageRecord(0, 0); }, u"u2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        ResetPageManagerState();
        PageStore.PageCount = 0;
        for (const char16_t* name : {u"u1", u"u2", u"u3"})
            Add(name);
        PageManager.contentBottom = 600;
        PageManager.pagesPaneHeight = 300;
        LayoutPageManager();
        // The first row starts at 57, so 64 falls within it, and each further row is 16 lower. The
        // pointer is not moved again, so whatever changes later comes from the list change and the
        // layout.
        PageManagerPointerMove(20, 64 + 16 * c.hoveredRow, 1);
        ASSERT_EQ(PageManager.hoveredEntry, c.hoveredRow);
        c.act(score);
        LayoutPageManager();
        if (c.hovered) {
            ASSERT_GE(PageManager.hoveredEntry, 0);
            EXPECT_EQ(Name(PageManager.hoveredEntry), c.hovered);
        } else {
            EXPECT_EQ(PageManager.hoveredEntry, -1);
        }
        EXPECT_EQ(IsPreviewShown(1), c.previewInPagesPane);
    }
}

// The hovered group header kept while the pointer is away stays with its group when the list
// changes under it (its Remove button acts on the group it names), and goes with the group.
TEST_F(PageManagerTest, AKeptGroupHeaderHoverStaysWithItsGroupThroughAChangeOfTheList)
{
    const std::u16string a = ExistingScore("A.opt"), b = ExistingScore("B.opt");
    struct Case {
        const char* change;
        void (*act)(const std::u16string& a);
        const char16_t* header;   // the first page of the hovered header's group; none: dropped
    } const cases[] = {
        {"nothing", [](const std::u16string&) {}, u"b1"},
        {"the group above it is removed",
         [](const std::u16string& a) {
             // Runs from the end because each deletion shifts the later entries down by one; going
             // forward would skip the entry that slides into the freed place.
             for (int32_t i = PageEntryCount() - 1; i >= 0; --i)
                 if (std::u16string_view(GetEntryScorePath(i)) == a)
                     DeletePageRecord(i, 0);
         },
         u"b1"},
        {"a page not yet read comes in above",
         [](const std::u16string&) {
             // Added at the end and lifted to the top by the sort, which pushes both groups down
             // by one index. Its id and key lie outside those Add gives here, 1 to 5 and 100 to
             // 104, so it cannot be taken for another page.
             CPageRecord& r = PageStore.records[PageStore.PageCount++];
             r = CPageRecord{};
             r.pageId = 99;
             r.pageKey = 199;
             std::copy_n(u"new", 3, r.pageName);
             SortPageEntries(false, -1);
         },
         u"b1"},
        {"its own first page is removed",
         [](const std::u16string&) {
             // Returns straight after the deletion, since the indexes behind it have shifted. The
             // group lives on, so its header's hover passes to "b2", now the group's first page.
             for (int32_t i = 0; i < PageEntryCount(); ++i)
                 if (std::u16string_view(PageStore.records[i].pageName) == u"b1")
                     return DeletePageRecord(i, 0);
         },
         u"b2"},
        {"its group is removed",
         [](const std::u16string&) {
             // The unread entry and the two pages of the first group fill indexes 0 to 2, so
             // cutting the list back to three entries takes away exactly the second group.
             while (PageEntryCount() > 3)
                 DeletePageRecord(PageEntryCount() - 1, 0);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        ResetPageManagerState();
        PageStore.PageCount = 0;
        Add(u"u1");
        Add(u"a1", 3, a, 1);
        Add(u"a2", 3, a, 2);
        const int32_t first = Add(u"b1", 3, b, 1);
        Add(u"b2", 3, b, 2);
        PageManager.contentBottom = 600;
        PageManager.pagesPaneHeight = 300;
        LayoutPageManager();
        // The header lies directly above its group's first row, so half a header height up, less
        // 2, is a point inside it: with b1 at 88 and a header of 18 that is 81.
        PageManagerPointerMove(21, GetEntryRect(first, false).top - kGroupHeaderHeight / 2 + 2, 2);
        ASSERT_EQ(PageManager.hoveredGroupHeader, first);
        c.act(a);
        LayoutPageManager();
        const int32_t h = PageManager.hoveredGroupHeader;
        if (c.header) {
            // The index is checked before it is used, so a hover left pointing past the list fails
            // with a readable text and does not read a stale record.
            EXPECT_EQ(h >= 0 && h < PageEntryCount() ? Name(h) : u"(no entry)", c.header);
        } else {
            EXPECT_EQ(h, -1);
            // The hovered part is cleared together with the index, so no button of the vanished
            // header stays active.
            EXPECT_EQ(PageManager.hoveredPart, PartNone);
        }
    }
}

// A group whose pages are read into no score (a rescored score keeps the pages it was made from
// read, under its name, with no page number) has room for its header below the pages not yet
// read, as it has at the top of a list of read pages only. Without it the header lay under the
// pane's own heading and the scores pane looked empty.
TEST_F(PageManagerTest, EveryShownGroupHasRoomForItsHeader)
{
    struct Case {
        const char* what;
        bool unreadFirst;
        int number;
    } const cases[] = {
        {"pages of a score, below unread pages", true, 1},
        {"pages of no score, below unread pages", true, 0},
        {"pages of no score, alone", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageStore.PageCount = 0;
        if (c.unreadFirst)
            Add(u"unread");
        const int32_t read = Add(u"read", 3, u"Trio", c.number);
        // The same top is wanted in all three cases: 20 for the pane's heading and then one
        // header. Neither an unread page ahead of the group nor a missing page number may change
        // it.
        EXPECT_EQ(GetEntryRect(read, false).top, 20 + kGroupHeaderHeight);
        // With its only row folded the group can be reached by its header alone, so the hit test
        // below proves that the header has its own room.
        CollapseEntry(read);
        PageManager.contentBottom = 600;
        bool header = false;
        EXPECT_EQ(HitTestEntry(20, 20 + kGroupHeaderHeight / 2, false, 2, &header), read);
        EXPECT_TRUE(header);
    }
}

// An unread entry belongs to no score group, so nothing folds it away: an entry the unlinking of
// a closed score sent back to unread kept its group's fold, the index kept it too, and the page
// was drawn in neither pane, from then on.
TEST_F(PageManagerTest, AnUnreadEntryIsNeverFolded)
{
    const int32_t folded = Add(u"folded");
    PageStore.records[folded].flags = kPageCollapsed | kPageFreshRead;
    Add(u"other");
    // The sort drops the fold from an unread entry but leaves the fresh mark, which does not
    // depend on a group. With the fold gone the row has its full height again.
    SortPageEntries(true, -1);
    EXPECT_EQ(PageStore.records[folded].flags, kPageFreshRead);
    EXPECT_EQ(GetEntryRect(folded, false).bottom - GetEntryRect(folded, false).top, kRowHeight);
    PageStore.records[folded].flags = kPageCollapsed | kPageProblemMarks | kPageReportCode | kPageSelectedForReading;
    PageStore.records[folded].readState = 3;
    PageStore.records[folded].scorePageNumber = 2;
    // Clears the state, the page number and the marks that came from the score, but keeps the
    // tick, which is the user's choice of what to read next.
    ReturnEntryToUnread(folded);
    EXPECT_EQ(PageStore.records[folded].readState, 0);
    EXPECT_EQ(PageStore.records[folded].scorePageNumber, 0);
    EXPECT_EQ(PageStore.records[folded].flags, kPageSelectedForReading);
}

TEST_F(PageManagerTest, LongNamesAreShortenedBeforeTheirNumber)
{
    // At 6 units a character, 80 has room for 13: ten letters, the ellipsis and "12" make 78.
    // Without its extension the name has 15 characters and fits exactly in 90. The ellipsis and
    // the number stay even at width 0, so pages remain distinguishable.
    const auto sixEach = [](const std::u16string& t) { return int32_t(t.size()) * 6; };
    EXPECT_EQ(FitTextToWidth(u"Scan of page 12.tif", 80, sixEach), u"Scan of pa\u202612");
    EXPECT_EQ(FitTextToWidth(u"Scan of page 12.tif", 90, sixEach), u"Scan of page 12");
    EXPECT_EQ(FitTextToWidth(u"Scan of page 12.tif", 0, sixEach), u"\u202612");
    EXPECT_EQ(FitTextToWidth(u"Short", 80, sixEach), u"Short");
}

TEST_F(PageManagerTest, TogglingClosesToFourAndOpensTo260)
{
    PageManager.width = 320;
    TogglePageManager();
    EXPECT_EQ(PageManager.width, 4);
    // Opening gives the fixed width 260 and does not bring back the earlier 320.
    TogglePageManager();
    EXPECT_EQ(PageManager.width, 260);
    EXPECT_EQ(PageManagerKeyPress('a'), 0);
}

} // namespace

namespace {

// Starts at a value that none of the four choices produces, so it still being there proves that no
// reading was started.
int32_t StartedAt = -2;

// Uses no fixture, so the hooks and score globals it changes must be put back by hand at its end,
// or later tests would inherit them.
TEST(ReadPositionCommands, ChoicesOutsideTheFourStartNothing)
{
    ScorePageCount = 3;
    CurrentScorePage = 2;
    ReadPositionHooks().startReadingPage = [](int32_t, int32_t position) { StartedAt = position; };
    // Choices and positions do not run in step: choices 0, 1, 2 and 3 start positions 4, 1, 3 and
    // 2. The choice travels in the third field of the record.
    const int32_t expected[] = {4, 1, 3, 2};
    for (int32_t choice = 0; choice < 4; ++choice) {
        const int32_t record[6] = {0, 0, choice, -1, -1, -1};
        DispatchPopupMenuChoice(record, PopupMenuKind::ReadPosition);
        EXPECT_EQ(StartedAt, expected[choice]);
    }
    StartedAt = -2;
    // Choice 4 is the first value past the valid range. It goes straight to
    // ReadCurrentPageAtPosition, so the check there is tested without the dispatch in front of it.
    const int32_t outside[6] = {0, 0, 4, -1, -1, -1};
    ReadCurrentPageAtPosition(outside, 0);
    EXPECT_EQ(StartedAt, -2);
    ReadPositionHooks() = ReadPositionServices{};
    ScorePageCount = 0;
    CurrentScorePage = 0;
}

} // namespace
