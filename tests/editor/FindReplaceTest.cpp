#include "EditorFixture.h"
#include "editor/FindReplace.h"
#include "editor/Selection.h"
#include "platform/AlertBox.h"
#include "platform/WideFormat.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace edit_test;

namespace {

// Every box's text is kept; questions get the given answer.
class AnsweredAlerts : public AlertBoxImplementation {
public:
    // Installs itself for as long as it lives and then puts the previous box back. Two of them
    // must therefore end in the reverse of the order they were made in.
    explicit AnsweredAlerts(int answer) : answer_(answer) { previous_ = InstallAlertBox(this); }
    ~AnsweredAlerts() override { InstallAlertBox(previous_); }
    int RunAlertBox(const TCHAR* message, const TCHAR*, int, const TCHAR*, const TCHAR*) override
    {
        texts.emplace_back(message);
        return answer_;
    }
    std::vector<std::u16string> texts;

private:
    int answer_;
    AlertBoxImplementation* previous_;
};

class FindReplaceTest : public OutputEditingTest {
protected:
    void SetUp() override
    {
        OutputEditingTest::SetUp();
        ResetFindReplacePosition();
    }
    void TearDown() override
    {
        ResetFindReplacePosition();
        OutputEditingTest::TearDown();
    }
    // The kind is in the top five bits of the found item's first byte. It is valid only after a
    // successful search, as it reads the item at the remembered position.
    static int FoundKind() { return DrawnItemRecord(FindReplacePosition.item)[0] >> 3; }
    // Formats the expected message from the same text table as the program, so the test does not
    // depend on its wording.
    static std::u16string Report(const char* key, int count)
    {
        TCHAR out[512] = {};
        formatWide(out, 512, MessageText(key).c_str(), count);
        return out;
    }
};

// Both texts read "Title", one on the page and one under a note. Style 12 accepts only the page
// text, so its second search fails, while style 0 finds the two one after the other.
TEST_F(FindReplaceTest, TheTitleStyleFindsOnlyTitles)
{
    SetScore({Cat({PageText(5, 100, 20, u"Title"), End()}),
              Cat({Clef(1), Note(0, 4, {10}), Text(1, 0, 10, u"Title"), Bar(), End()})});
    ASSERT_TRUE(FindNextText(false, 12, u"Title", false, false));
    EXPECT_EQ(FoundKind(), 5);
    EXPECT_FALSE(FindNextText(false, 12, u"Title", false, false));
    ResetFindReplacePosition();
    ASSERT_TRUE(FindNextText(false, 0, u"Title", false, false));
    ASSERT_TRUE(FindNextText(false, 0, u"Title", false, false));
}

TEST_F(FindReplaceTest, TheWrapQuestionIsAskedOnce)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Text(1, 0, 10, u"la"), Bar(), End()})});
    {
        // The inner scope ends before the box that answers No is installed, so that each one
        // restores the right predecessor.
        AnsweredAlerts yes(AlertAnswerYes);
        ASSERT_TRUE(FindNextText(true, 0, u"la", false, false));
        FindReplacePosition.wrapped = false; // as when the search began further down the page
        EXPECT_TRUE(FindNextText(true, 0, u"la", false, false));
        ASSERT_EQ(yes.texts.size(), 1u);
        EXPECT_EQ(yes.texts[0], MessageText("MGS_FRnofoundstartagain"));
        // The wrapped mark is now set, so this search ends with the closing message and does not
        // ask again.
        EXPECT_FALSE(FindNextText(true, 0, u"la", false, false));
        ASSERT_EQ(yes.texts.size(), 2u);
        EXPECT_EQ(yes.texts[1], MessageText("MGS_FRnomorefound"));
    }
    AnsweredAlerts no(AlertAnswerNo);
    ASSERT_TRUE(FindNextText(true, 0, u"la", false, false));
    FindReplacePosition.wrapped = false;
    EXPECT_FALSE(FindNextText(true, 0, u"la", false, false));
    EXPECT_EQ(no.texts.size(), 1u); // no end-of-search message after the user's No
}

// The wrap question needs someone to answer it: a search off the main task ends quietly.
TEST_F(FindReplaceTest, NoWrapQuestionOffTheMainTask)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Text(1, 0, 10, u"la"), Bar(), End()})});
    AnsweredAlerts yes(AlertAnswerYes);
    ASSERT_TRUE(FindNextText(true, 0, u"la", false, false));
    FindReplacePosition.wrapped = false;
    bool found = true;
    // The thread is joined before the result is read, so the local variable captured by reference
    // is neither shared nor gone while it runs.
    std::thread([&] { found = FindNextText(true, 0, u"la", false, false); }).join();
    EXPECT_FALSE(found);
    EXPECT_TRUE(yes.texts.empty());
}

// The dialog's box is ordered top, left, bottom, right, but the found item's is left, right, top,
// bottom. The expected corner counts only where the dialog moves.
struct PlacementCase {
    const char* what;
    WindowBox dialog;
    int32_t box[4];  // left, right, top, bottom
    bool moves;
    int32_t left, top;
};

TEST(FindDialogPlacement, TheDialogMovesOffTheFoundItem)
{
    const WindowBox screen{0, 0, 800, 1000};  // top, left, bottom, right
    // The dialog is 100 high and 200 wide and goes to the item's left edge, directly above it: 300
    // - 100 = 200. With the item at 50 that would be -50, so it goes to the item's bottom, 70. At
    // the right edge, 950 + 200 passes 1000 and the left is pulled back to 800.
    const PlacementCase cases[] = {
        {"clear of the box", {10, 10, 110, 210}, {300, 400, 300, 320}, false, 0, 0},
        {"above the box", {250, 250, 350, 450}, {300, 400, 300, 320}, true, 300, 200},
        {"no room above: below", {10, 250, 110, 450}, {300, 400, 50, 70}, true, 300, 70},
        {"kept on the screen at the right", {250, 800, 350, 1000}, {950, 990, 300, 320}, true, 800, 200},
    };
    for (const PlacementCase& c : cases) {
        int32_t left = -1, top = -1;
        EXPECT_EQ(FindDialogPlaceOffBox(c.dialog, c.box, screen, &left, &top), c.moves) << c.what;
        if (c.moves) {
            EXPECT_EQ(left, c.left) << c.what;
            EXPECT_EQ(top, c.top) << c.what;
        }
    }
}

// With a page style, an empty replacement changes the style of the whole text and removes nothing,
// although only "nat" was found. The item leaves the staff and "Sonata" turns up complete as a
// page text of kind 5.
TEST_F(FindReplaceTest, AnEmptyReplaceWithAPageStyleTurnsALyricIntoATitle)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Text(1, 0, 10, u"Sonata"), Bar(), End()})});
    ASSERT_TRUE(FindNextText(false, 0, u"nat", false, false));
    ASSERT_TRUE(ReplaceFoundText(12, u"", false));
    EXPECT_EQ(FindReplacePosition.start, 0);
    EXPECT_EQ(Stream(1), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()}));
    ResetFindReplacePosition();
    ASSERT_TRUE(FindNextText(false, 12, u"Sonata", true, true));
    EXPECT_EQ(FoundKind(), 5);
}

// With style 0 an empty replacement does delete, and an item left with no text is taken out of the
// stream altogether.
TEST_F(FindReplaceTest, ReplacingTheWholeTextByNothingDeletesTheItem)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Text(1, 0, 10, u"la"), Bar(), End()})});
    ASSERT_TRUE(FindNextText(false, 0, u"la", false, false));
    ASSERT_TRUE(ReplaceFoundText(0, u"", false));
    EXPECT_EQ(Stream(1), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()}));
    // One character over the limit must be refused.
    const std::u16string tooLong(FindReplaceTextLimit + 1, u'x');
    EXPECT_FALSE(ReplaceFoundText(0, tooLong.c_str(), false));
}

TEST_F(FindReplaceTest, ReplaceAllReportsItsCount)
{
    const Bytes three = Cat({Clef(1), Note(0, 4, {10}), Text(1, 0, 10, u"la"), Note(0, 4, {10}),
                             Text(1, 0, 10, u"la la"), Bar(), End()});
    // The count is of hits, not of items: "la" and "la la" make three. The second score has a
    // single hit, which selects the message for one.
    for (const auto& [streams, count] :
         std::vector<std::pair<std::vector<Bytes>, int>>{{{Cat({End()}), three}, 3},
                                                          {{Cat({PageText(5, 100, 20, u"la"), End()}),
                                                            Cat({Clef(1), Note(0, 4, {10}), Bar(), End()})}, 1}}) {
        SetScore(streams);
        CaughtAlerts alerts;
        EXPECT_TRUE(FindReplaceCommand(true, ReplaceAllCommand, 0, u"la", 0, u"lo", true, false));
        ASSERT_EQ(alerts.texts.size(), 1u);
        EXPECT_EQ(alerts.texts[0], Report(count == 1 ? "MGS_FRreplaceallcomplete1" : "MGS_FRreplaceallcomplete", count));
        // Searching again from the top proves that no hit was passed over; "lo" cannot match "la"
        // itself.
        ResetFindReplacePosition();
        EXPECT_FALSE(FindNextText(false, 0, u"la", true, false));
    }
}

} // namespace
