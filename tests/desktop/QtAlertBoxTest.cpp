/*
 * Runs real modal message boxes and answers them from inside their own event loops. RunAlertBox
 * does not return until its box is closed, so each test first queues a zero-delay timer that finds
 * the active modal widget, notes what it shows and presses a button or rejects it. The notes go
 * into a record owned by the test and are compared after the call returns. The last test uses the
 * same scheme to note where alerts of several kinds stand on the screen.
 */
#include "DesktopTestSupport.h"

#include "app/DialogLaunchers.h"
#include "desktop/AboutDialog.h"
#include "desktop/DialogLauncher.h"
#include "desktop/QtAlertBox.h"
#include "desktop/RescoreDialog.h"
#include "platform/Messages.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

struct SeenBox
{
    QString title, text, informative;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next alert by pressing the button with the given text (empty: Escape), after noting
// what the box showed.
void AnswerNextBox(const QString& press, SeenBox* seen)
{
    // The timer has to be queued before the box is opened: its callback runs in the box's event
    // loop, while the caller is still waiting inside RunAlertBox.
    QTimer::singleShot(0, [press, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            // With no message box up yet, the helper queues itself again, so the answer waits for
            // the box however many rounds of events that takes.
            AnswerNextBox(press, seen);
            return;
        }
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->informative = box->informativeText();
        seen->icon = box->icon();
        seen->buttons.clear();
        for (QAbstractButton* b : box->buttons())
            seen->buttons << b->text().remove('&');
        // The texts are compared without the ampersand that marks a shortcut key, so "Yes" also
        // matches a button titled "&Yes".
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove('&') == press) {
                b->click();
                return;
            }
        // Reached for an empty text, and also for a button the box does not have. The box is
        // closed either way, so a wrong title shows up as a failed check and not as a test that
        // hangs.
        box->reject();
    });
}

class QtAlert : public DesktopTest
{
protected:
    QtAlertBox alert;
    SeenBox seen;
};

// Covers the named styles and answers. Escape on a Yes/No box has no Cancel to stand for and
// counts as No.
TEST_F(QtAlert, AnswersByButton)
{
    struct
    {
        int style;
        const char* press;
        int answer;
    } const cases[] = {
        {int(AlertOK) | AlertNote, "OK", AlertAnswerOK},
        {AlertOKCancel, "Cancel", AlertAnswerCancel},
        {int(AlertYesNo) | AlertInformational, "No", AlertAnswerNo},
        {int(AlertYesNo) | AlertInformational, "Yes", AlertAnswerYes},
        {AlertYesNoCancel, "Cancel", AlertAnswerCancel},
        {AlertYesNo, "", AlertAnswerNo},  // Escape
    };
    for (const auto& c : cases) {
        AnswerNextBox(c.press, &seen);
        EXPECT_EQ(alert.RunAlertBox(u"Question", u"Title", c.style, nullptr, nullptr), c.answer)
            << "style " << c.style << " pressing " << c.press;
    }
}

// The answered box gives the keyboard back to the widget that had it, as the launched dialogs do.
TEST_F(QtAlert, TheKeyboardGoesBackWhereItWasWhenTheBoxIsAnswered)
{
    auto* field = new QLineEdit(main.get());   // stands for the score view
    field->show();
    // Once with a button and once with Escape, since the two close the box by different calls,
    // click and reject.
    for (const char* press : {"Yes", ""}) {
        main->activateWindow();
        field->setFocus();
        // Focus arrives through events, so the field must really have it before the box opens;
        // otherwise the last check would prove nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));
        AnswerNextBox(press, &seen);
        alert.RunAlertBox(u"Question", u"Title", AlertYesNo, nullptr, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == main.get(); })) << press;
        EXPECT_EQ(QApplication::focusWidget(), field) << press;
    }
}

TEST_F(QtAlert, TextTitleLookAndOwnButtonTitles)
{
    AnswerNextBox("Keep", &seen);
    // The caller's titles replace the texts only: "Keep" is the first button and still answers as
    // OK. The text is split at the blank line into the main and the informative part.
    EXPECT_EQ(alert.RunAlertBox(u"The score changed.\n\nSave it first?", u"Vantorelle",
                                int(AlertOKCancel) | AlertCritical, u"Keep", u"Drop"),
              AlertAnswerOK);
    EXPECT_EQ(seen.title, "Vantorelle");
    EXPECT_EQ(seen.text, "The score changed.");
    EXPECT_EQ(seen.informative, "Save it first?");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, (QStringList{"Keep", "Drop"}));
}

TEST_F(QtAlert, ReportsGoThroughTheInstalledBox)
{
    InstallQtAlertBox();
    AnswerNextBox("Yes", &seen);
    // askErrorQuestion turns the box's answer into its own: Yes comes back as 1, not as the box's
    // 6.
    EXPECT_EQ(askErrorQuestion(u"Go on?"), 1);
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    // The installed box is shared by the whole program, so it is taken out again for the tests
    // that follow.
    InstallAlertBox(nullptr);
}

// Uses plain numbers for styles and answers to pin the values themselves. The message is cut at
// its first blank line and the second part is trimmed: "One\n\nTwo\n\nThree" gives "One" and
// "Two\n\nThree". Styles 2 and 0x1F fall back to a single OK button. Escape answers 2 for 0x23,
// which has a Cancel button, but 7 for 0x24, which has only Yes and No. Null message and caption
// show as empty texts.
TEST_F(QtAlert, RunAlertBoxTable)
{
    const QStringList ok{"OK"};
    struct
    {
        const TCHAR* message;
        const TCHAR* caption;
        int style;
        const TCHAR* first;
        const TCHAR* second;
        const char* press;
        int answer;
        const char* text;
        const char* informative;
        QMessageBox::Icon icon;
        QStringList buttons;
    } const cases[] = {
        {u"Whole message", u"T", 0, nullptr, nullptr, "OK", 1, "Whole message", "", QMessageBox::Information, ok},
        {u"Word\n\n  Second \n", u"T", 0x40, nullptr, nullptr, "OK", 1, "Word", "Second", QMessageBox::Information, ok},
        {u"\n\nAll explanation", u"T", 0x40, nullptr, nullptr, "OK", 1, "", "All explanation", QMessageBox::Information, ok},
        {u"One\n\nTwo\n\nThree", u"T", 0x40, nullptr, nullptr, "OK", 1, "One", "Two\n\nThree", QMessageBox::Information, ok},
        {u"m", u"T", 2, nullptr, nullptr, "OK", 1, "m", "", QMessageBox::Information, ok},
        {u"m", u"T", 0x1F, nullptr, nullptr, "OK", 1, "m", "", QMessageBox::Critical, ok},
        {u"m", u"T", 0x30, nullptr, nullptr, "OK", 1, "m", "", QMessageBox::Information, ok},
        {u"m", u"T", 0x10, nullptr, nullptr, "OK", 1, "m", "", QMessageBox::Critical, ok},
        {u"m", u"T", 0x110, nullptr, nullptr, "OK", 1, "m", "", QMessageBox::Critical, ok},   // only the low byte
        {u"m", u"T", 0x21, u"Scan", u"Finish", "Finish", 2, "m", "", QMessageBox::Information, {"Scan", "Finish"}},
        {u"m", u"T", 0x21, u"Scan", u"Finish", "Scan", 1, "m", "", QMessageBox::Information, {"Scan", "Finish"}},
        {u"m", u"T", 0x23, nullptr, nullptr, "Cancel", 2, "m", "", QMessageBox::Information, {"Yes", "No", "Cancel"}},
        {u"m", u"T", 0x23, nullptr, nullptr, "Yes", 6, "m", "", QMessageBox::Information, {"Yes", "No", "Cancel"}},
        {u"m", u"T", 0x23, nullptr, nullptr, "No", 7, "m", "", QMessageBox::Information, {"Yes", "No", "Cancel"}},
        {u"m", u"T", 0x23, nullptr, nullptr, "", 2, "m", "", QMessageBox::Information, {"Yes", "No", "Cancel"}},
        {u"m", u"T", 0x24, nullptr, nullptr, "", 7, "m", "", QMessageBox::Information, {"Yes", "No"}},
        {nullptr, nullptr, 0, nullptr, nullptr, "OK", 1, "", "", QMessageBox::Information, ok},
    };
    for (const auto& c : cases) {
        AnswerNextBox(c.press, &seen);
        EXPECT_EQ(alert.RunAlertBox(c.message, c.caption, c.style, c.first, c.second), c.answer)
            << "style " << c.style << " pressing " << c.press;
        EXPECT_EQ(seen.text, QString::fromUtf8(c.text)) << c.style;
        EXPECT_EQ(seen.informative, QString::fromUtf8(c.informative)) << c.style;
        EXPECT_EQ(seen.title, c.caption ? "T" : "");
        EXPECT_EQ(seen.icon, c.icon) << c.style;
        // The box lists its buttons by role, not in the order they were added.
        QStringList shown = seen.buttons, wanted = c.buttons;
        shown.sort();
        wanted.sort();
        EXPECT_EQ(shown, wanted) << c.style;
    }
}

// Notes where the next modal alert stands as it comes up and closes it.
void NoteNextAlertsPlace(QRect* place)
{
    QTimer::singleShot(0, [place] {
        auto* alert = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A dialog can already be the active modal widget before it is shown, and its position
        // would not be final then, so the helper waits for visibility too.
        if (!alert || !alert->isVisible()) {
            NoteNextAlertsPlace(place);
            return;
        }
        *place = QRect(alert->pos(), alert->size());
        alert->reject();
    });
}

// Every alert comes up in one place, whichever window is in front and wherever the main window
// lies: across the middle of the free area of the main window's screen, a third of the way down
// what the alert and its frame leave of it.
TEST_F(QtAlert, EveryAlertStandsAcrossTheMiddleAndAThirdDownTheScreen)
{
    InstallQtAlertBox();
    InstallRescoreAndMessageDialogs();
    InstallDialogLauncher(main.get());
    // The floating window and the main window have their middles at about 130 and 220 across, so
    // an alert placed by the window in front would not land in the same spot for both.
    QWidget floating(nullptr, Qt::Tool);
    floating.setGeometry(QRect(40, 420, 180, 120));
    floating.show();
    main->setGeometry(QRect(10, 30, 420, 300));
    RunQueuedEvents();
    TCHAR answer[64] = u"Sonata";
    const struct {
        const char* name;
        QWidget* front;
        std::function<void()> ask;
    } cases[] = {
        {"an error report, the main window in front", main.get(), [] { reportErrorText(nullptr, u"The file is damaged."); }},
        {"a question, a floating window in front", &floating, [] { askErrorQuestion(u"Go on?"); }},
        {"the text prompt, a floating window in front", &floating,
         [&answer] { RunTextPromptAlert(u"Name of the score?", answer, 64, nullptr, nullptr); }},
        {"the question on bars that do not add up, the main window in front", main.get(),
         [] { ShowBTMessageDialog(); }},
    };
    const QRect area = main->screen()->availableGeometry();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.front->activateWindow();
        // Activation arrives through events; without this wait the alert could open with the other
        // window still in front.
        RunEventsUntil([&] { return QApplication::activeWindow() == c.front; });
        QRect place;
        NoteNextAlertsPlace(&place);
        c.ask();
        // Still empty if no alert came up during the call, in which case the position checks below
        // would compare nothing real.
        ASSERT_FALSE(place.isEmpty());
        EXPECT_EQ(place.left(), area.left() + (area.width() - place.width()) / 2);
        // In an area from 0 to 600 high, an alert 174 high stands at (600 - 174 - 6) / 3 = 140.
        EXPECT_EQ(place.top(), area.top() + (area.height() - place.height() - 6) / 3);
    }
    // The launcher was given the fixture's main window, so it is reset while that window still
    // exists.
    ResetDialogLauncher();
    InstallAlertBox(nullptr);
}

}  // namespace
