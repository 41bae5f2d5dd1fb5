/*
 * Checks the small page helpers: number formatting, character classes, name and title clean-up,
 * cancel polling, allocation and questions to the user. The text helpers are driven by tables of
 * input and expected output. The polling test works through global flags, which it sets itself and
 * puts back to false. The allocation and question tests install a RecordingAlertBox first, because
 * they count the alerts raised and choose the button that answers them.
 */
#include "pages/SmallHelpers.h"

#include "../platform/RecordingAlertBox.h"
#include "platform/MemoryBlocks.h"
#include "platform/Tasks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Twelve units are just enough for any int32_t: "-2147483648" takes 11, and the terminator one
// more.
std::u16string Wide(int32_t value)
{
    TCHAR buffer[12];
    FormatDecimalWide(buffer, value);
    return buffer;
}

} // namespace

TEST(SmallHelpers, FormatDecimalWide)
{
    EXPECT_EQ(Wide(0), u"0");
    EXPECT_EQ(Wide(1000000000), u"1000000000");
    EXPECT_EQ(Wide(2147483647), u"2147483647");
    EXPECT_EQ(Wide(42), u"42");
}

TEST(SmallHelpers, CharacterClasses)
{
    EXPECT_TRUE(IsSpaceChar(' '));
    EXPECT_TRUE(IsSpaceChar('\t'));
    EXPECT_TRUE(IsSpaceChar(0x3000));   // ideographic space, from the class query
    EXPECT_FALSE(IsSpaceChar('a'));
    EXPECT_TRUE(IsDigitChar('7'));
    EXPECT_FALSE(IsDigitChar(0x0663));  // a digit, but above 255
    EXPECT_FALSE(CharHasTypeLatin1(0x100, 0x100));
    EXPECT_TRUE(IsAsciiCode(127));
    EXPECT_FALSE(IsAsciiCode(128));
    EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
}

TEST(SmallHelpers, MakeNameStem)
{
    // Separators and quotes become underscores, then a number at the end goes together with the
    // space before it. A name that is only a number, such as "2024", leaves an empty stem.
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"Bach/Fugue 7", u"Bach_Fugue"},
        {u"Sonata No. 12", u"Sonata No."},
        {u"2024", u""},
        {u"a:b\\c\"d'e", u"a_b_c_d_e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(MakeNameStem(c.in.c_str())), c.out) << std::string(c.in.begin(), c.in.end());
}

TEST(SmallHelpers, MakeScoreTitleFromPageName)
{
    // Here the extension goes as well, and so does a page word before the number, with the
    // underscores or spaces around it.
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"Etude 3.tif", u"Etude"},
        {u"x.tif", u"x"},
        {u"Nocturne_page_2", u"Nocturne"},
        {u"Prelude pg 4", u"Prelude"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(MakeScoreTitleFromPageName(c.in.c_str())), c.out)
            << std::string(c.in.begin(), c.in.end());
}

TEST(SmallHelpers, PollReadCancelStopsOnTheFlagOnly)
{
    ReadStopFlag = false;
    ReadingActive = true;   // background: the keyboard is never looked at
    InputSuspended = true;
    EXPECT_EQ(PollReadCancel(0), 1);
    // The call with 0 has cleared the suspended state set above.
    EXPECT_FALSE(InputSuspended);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(PollReadCancel(1), 1);
    ReadStopFlag = true;
    EXPECT_EQ(PollReadCancel(1), 0);
    ReadStopFlag = false;
    ReadingActive = false;
}

TEST(SmallHelpers, AllocOrReport)
{
    RecordingAlertBox alerts;
    void* block = nullptr;
    EXPECT_TRUE(AllocOrReport(block, 64, "ER_memcom", 0));
    Block_Free(block);
    // A size of -1 makes the allocation fail. With a null key the failure is only returned; with a
    // key it also raises one alert.
    EXPECT_FALSE(AllocOrReport(block, -1, nullptr, 0));
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_FALSE(AllocOrReport(block, -1, "ER_memcom", 0));
    EXPECT_EQ(alerts.alerts.size(), 1u);
}

TEST(SmallHelpers, AskQuestionFFillsTheTextAndAnswersYesOnlyForYes)
{
    SetMainTask();
    RecordingAlertBox box;
    // Cancel must give the same answer as No, 2, so callers need to test only for 1.
    struct Case {
        int button, answer;
    } cases[] = {{AlertAnswerYes, 1}, {AlertAnswerNo, 2}, {AlertAnswerCancel, 2}};
    for (const Case& c : cases) {
        box.answer = c.button;
        EXPECT_EQ(AskQuestionF("MGS_delspage", 7), c.answer) << c.button;
    }
    ASSERT_EQ(box.alerts.size(), 3u);
    EXPECT_NE(box.alerts[0].message.find(u"7"), std::u16string::npos);
}
