/*
 * Checks what the user would see from the reporting and asking functions, with a recording alert
 * box that keeps each alert's message, title and style and replies with a preset answer. Reports
 * and questions reach the box only from the main thread; another thread has to hand its report to
 * the main queue, which the fake window system lets a test run by hand. The last two tests go
 * below the reports, to running an alert with no box installed and to splitting its text.
 */
#include "platform/AlertBox.h"
#include "platform/Messages.h"

#include "FakeWindowSystem.h"
#include "RecordingAlertBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// Expected texts come from the same lookup as the reports, so a reworded message table does not
// break these tests.
std::u16string Text(const char* key)
{
    TCHAR buffer[512];
    getMessage(key, buffer, 512);
    return buffer;
}

} // namespace

TEST(MessageBoxes, ReportsOnTheMainThread)
{
    RecordingAlertBox box;
    reportMessage(nullptr, "ER_insuffmem");
    reportMessageText(nullptr, u"Ready text");
    reportErrorText(nullptr, u"Broken", 0);
    ASSERT_EQ(box.alerts.size(), 3u);
    EXPECT_EQ(box.alerts[0].message, Text("ER_insuffmem"));
    EXPECT_EQ(box.alerts[0].title, Text("MGS_message"));
    // The style follows the kind of report: 64 for both message forms, 16 for an error.
    EXPECT_EQ(box.alerts[0].style, 64);
    EXPECT_EQ(box.alerts[1].message, u"Ready text");
    EXPECT_EQ(box.alerts[1].style, 64);
    EXPECT_EQ(box.alerts[2].title, Text("MGS_error"));
    EXPECT_EQ(box.alerts[2].style, 16);
}

TEST(MessageBoxes, ReportFormatsTheKeysText)
{
    RecordingAlertBox box;
    // A key with no text is its own format.
    reportMessage(nullptr, "MGS_%s and %d", u"Viola", 3);
    ASSERT_EQ(box.alerts.size(), 1u);
    EXPECT_EQ(box.alerts[0].message, u"MGS_Viola and 3");

    // A formatted message has a length limit: 700 characters come out as 510, and the rest is
    // dropped without an error.
    std::u16string longArgument(700, u'v');
    reportMessage(nullptr, "%s", longArgument.c_str());
    EXPECT_EQ(box.alerts[1].message.size(), 510u);
}

TEST(MessageBoxes, QuestionAnswersYesOrNo)
{
    RecordingAlertBox box;
    // The box's button numbers are translated for the caller: 6 becomes 1 and 7 becomes 2.
    box.answer = 6;
    EXPECT_EQ(askErrorQuestion(u"Go on?"), 1);
    box.answer = 7;
    EXPECT_EQ(askErrorQuestion(u"Go on?"), 2);
    ASSERT_EQ(box.alerts.size(), 2u);
    EXPECT_EQ(box.alerts[0].style, 36);
    // A question is no error: it is asked under the program's name, as its main window is titled.
    EXPECT_EQ(box.alerts[0].title, Text("WT_ZQX_D"));
    EXPECT_NE(box.alerts[0].title, Text("MGS_error"));
    // One call to the front for each of the two questions.
    EXPECT_EQ(box.broughtToFront, 2);
}

// A report about a file has the file's name on a line of its own above the message, which keeps
// its explanation apart; the look and title stay those of the report's kind.
TEST(MessageBoxes, AFileReportNamesItsFileAboveTheText)
{
    RecordingAlertBox box;
    reportFileMessage(u"/home/ann/Lieder 2.pdf", "ER_pdfnopage", 3);
    reportFileErrorText(u"/home/ann/scan.bmp", u"Not an image.\n\nUse BMP files.");
    ASSERT_EQ(box.alerts.size(), 2u);
    TCHAR page[512];
    getMessage("ER_pdfnopage", page, 512);
    std::u16string format(page);
    // Builds the text by hand as the formatter should: the quoted path, a line break, then the
    // table's text with its "%d" replaced by 3. The replace throws if that text ever loses its
    // "%d".
    const std::u16string expected = u"\u201C/home/ann/Lieder 2.pdf\u201D\n" + format.replace(format.find(u"%d"), 2, u"3");
    EXPECT_EQ(box.alerts[0].message, expected);
    EXPECT_EQ(box.alerts[0].title, Text("MGS_message"));
    EXPECT_EQ(box.alerts[0].style, 64);
    EXPECT_EQ(box.alerts[1].title, Text("MGS_error"));
    EXPECT_EQ(box.alerts[1].style, 16);
    std::u16string message, informative;
    // The split looks for a blank line, so the single break after the file's name stays within the
    // message.
    SplitAlertText(box.alerts[1].message.c_str(), message, informative);
    EXPECT_EQ(message, u"\u201C/home/ann/scan.bmp\u201D\nNot an image.");
    EXPECT_EQ(informative, u"Use BMP files.");
}

TEST(MessageBoxes, NothingIsShownOffTheMainThread)
{
    RecordingAlertBox box;
    // The box would answer 6, which askErrorQuestion turns into 1. Getting 2 therefore shows that
    // the thread received the negative answer without the box being asked.
    box.answer = 6;
    int answer = 0;
    std::thread reader([&answer] {
        reportMessage(nullptr, "ER_insuffmem");
        reportMessageText(nullptr, u"x");
        reportErrorText(nullptr, u"x", 0);
        answer = askErrorQuestion(u"Restore?");
    });
    reader.join();
    EXPECT_EQ(answer, 2);
    EXPECT_TRUE(box.alerts.empty());
    EXPECT_EQ(box.broughtToFront, 0);
}

TEST(MessageBoxes, PendingErrorAndMainQueueForms)
{
    RecordingAlertBox box;
    ShowPendingError();
    EXPECT_TRUE(box.alerts.empty());
    // The pending error travels in two globals, a flag and a zero-terminated text. Showing it
    // clears the flag, so the same error is not shown twice.
    PendingErrorFlag = true;
    std::u16string text = u"Later";
    std::copy(text.begin(), text.end(), PendingErrorText);
    PendingErrorText[text.size()] = 0;
    ShowPendingError();
    EXPECT_FALSE(PendingErrorFlag);
    ASSERT_EQ(box.alerts.size(), 1u);
    EXPECT_EQ(box.alerts[0].message, u"Later");

    // On the main thread the queue form shows its alert before it returns; no queue has to be run
    // for the count to reach 2.
    reportMessageOnMainQueue(nullptr, "MGS_error", true);
    EXPECT_EQ(box.alerts.size(), 2u);
}

TEST(MessageBoxes, AReportHandedToTheMainQueueIsShownThereAndWaitedFor)
{
    RecordingAlertBox box;
    FakeWindowSystem windows;
    InstallWindowSystem(&windows);
    std::atomic<bool> returned{false};
    std::thread reader([&returned] {
        reportMessageOnMainQueue(nullptr, "ER_insuffmem", false);
        returned = true;
    });
    // Waits until the reader has queued its call. Running the queue earlier could find it empty,
    // and the join below would then never end.
    while (windows.QueuedCalls() == 0)
        std::this_thread::yield();
    // The reader is still blocked inside the call, since a queued report returns only after it has
    // been shown.
    EXPECT_FALSE(returned);
    EXPECT_TRUE(box.alerts.empty());
    windows.RunQueued();
    reader.join();
    // The fake is a local object, so it is uninstalled before it goes out of scope, and only after
    // the reader has finished with it.
    InstallWindowSystem(nullptr);
    ASSERT_EQ(box.alerts.size(), 1u);
    EXPECT_EQ(box.alerts[0].message, Text("ER_insuffmem"));
}

TEST(AlertBox, WithoutAnImplementationTheCautiousButtonAnswers)
{
    // Installing hands back the previous box, which is restored at the end so that later tests
    // find it in place.
    AlertBoxImplementation* previous = InstallAlertBox(nullptr);
    EXPECT_EQ(RunAlertBox(u"m", u"t", 0), 1);
    EXPECT_EQ(RunAlertBox(u"m", u"t", 1), 2);
    EXPECT_EQ(RunAlertBox(u"m", u"t", 3), 2);
    // 7 is the button that askErrorQuestion reports as 2, so a question with no box to ask is
    // answered like a refusal.
    EXPECT_EQ(RunAlertBox(u"m", u"t", 36), 7);
    InstallAlertBox(previous);
}

TEST(AlertBox, InformativeTextFollowsTheFirstBlankLine)
{
    std::u16string message, informative;
    SplitAlertText(u"Cannot save.\n\nThe disc is full.\n\nFree some space.", message, informative);
    EXPECT_EQ(message, u"Cannot save.");
    EXPECT_EQ(informative, u"The disc is full.\n\nFree some space.");
    // The same strings are reused, so this also shows that text left from the first split is
    // cleared when there is no blank line.
    SplitAlertText(u"One line\nonly", message, informative);
    EXPECT_EQ(message, u"One line\nonly");
    EXPECT_EQ(informative, u"");
}
