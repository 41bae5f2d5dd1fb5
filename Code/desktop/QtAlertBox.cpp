/*
 * Turns a message, a style and optional button names into a modal message box and maps the clicked
 * button back to a numeric answer. The buttons are gathered in a list whose order carries meaning:
 * its front is the default and its back is both the Escape button and the fallback answer.
 * Placement happens as the box is shown, through PlaceAlert, because only then is its size known.
 * One file-wide flag makes later boxes answer without appearing.
 */
#include "desktop/QtAlertBox.h"

#include "desktop/DialogLauncher.h"
#include "platform/ShellBridges.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <string>
#include <vector>

namespace {

bool answerWithoutShowing = false;

QString Text(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

QString Text(const TCHAR* s)
{
    // A null text, such as a missing title, becomes an empty string.
    return s ? QString::fromUtf16(s, static_cast<qsizetype>(TCharLength(s))) : QString();
}

}  // namespace

void PlaceAlert(QWidget* alert)
{
    if (!alert)
        return;
    // The screen is the main window's: the window in front may be a floating one, or none.
    const QScreen* screen = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) {
            screen = w->screen();
            break;
        }
    // With no visible main window, as during start, the parent's screen serves, then the primary
    // one; with no screen at all the alert stays where it is.
    if (!screen)
        screen = alert->parentWidget() ? alert->parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // As a dialog is centred.
    const QRect area = screen->availableGeometry();
    int left = 0, top = 0;
    CentredDialogPlace(area.left(), area.top(), area.width(), area.height(), alert->width(), alert->height(), left,
                       top);
    alert->move(left, top);
}

int QtAlertBox::RunAlertBox(const TCHAR* message, const TCHAR* title, int style,
                            const TCHAR* firstButton, const TCHAR* secondButton)
{
    std::u16string text, informative;
    SplitAlertText(message, text, informative);

    // The box sizes itself for its texts and buttons as it is shown.
    PlacedLikeAnAlert<QMessageBox> box(QApplication::activeWindow());
    box.setWindowTitle(Text(title));
    box.setText(Text(text));
    box.setInformativeText(Text(informative));
    // Only the low byte counts; the informational bits win over the critical one, and a style
    // with neither look is informational.
    style &= 0xFF;
    const bool critical = (style & AlertCritical) && !(style & (AlertInformational | AlertNote));
    box.setIcon(critical ? QMessageBox::Critical : QMessageBox::Information);

    struct Choice
    {
        QAbstractButton* button;
        int answer;
    };
    // Keep the cancelling choice last when adding buttons: the Escape button and both fallback
    // answers are taken from the back.
    std::vector<Choice> choices;
    const auto add = [&](QMessageBox::StandardButton standard, int answer) {
        choices.push_back({box.addButton(standard), answer});
    };
    // The low four bits choose the buttons and the other bits of the byte only the look; an
    // unlisted value gets a single OK.
    switch (style & 0x0F) {
    case AlertOKCancel:
        // Custom names need both texts to be non-empty; with one missing, the standard OK and
        // Cancel appear. The answers are the same either way.
        if (firstButton && *firstButton && secondButton && *secondButton) {
            choices.push_back({box.addButton(Text(firstButton), QMessageBox::AcceptRole), AlertAnswerOK});
            choices.push_back({box.addButton(Text(secondButton), QMessageBox::RejectRole), AlertAnswerCancel});
        } else {
            add(QMessageBox::Ok, AlertAnswerOK);
            add(QMessageBox::Cancel, AlertAnswerCancel);
        }
        break;
    case AlertYesNoCancel:
        add(QMessageBox::Yes, AlertAnswerYes);
        add(QMessageBox::No, AlertAnswerNo);
        add(QMessageBox::Cancel, AlertAnswerCancel);
        break;
    case AlertYesNo:
        add(QMessageBox::Yes, AlertAnswerYes);
        add(QMessageBox::No, AlertAnswerNo);
        break;
    default:
        add(QMessageBox::Ok, AlertAnswerOK);
        break;
    }
    // The first button is the default; Escape takes the last (Cancel, No or OK).
    box.setDefaultButton(static_cast<QPushButton*>(choices.front().button));
    box.setEscapeButton(choices.back().button);
    // Tested only once the buttons are chosen, since the answer depends on them: a Yes/No/Cancel
    // box gives 2, a Yes/No box 7.
    if (answerWithoutShowing)
        return choices.back().answer;
    ReturnKeyboardWhenDone(&box);
    box.exec();
    for (const Choice& c : choices)
        if (box.clickedButton() == c.button)
            return c.answer;
    // Reached when the box ended without a click on a listed button; it counts as Escape.
    return choices.back().answer;
}

void QtAlertBox::BringApplicationToFront()
{
    QWidget* window = QApplication::activeWindow();
    // With no active window, the first visible top-level one that is not a tool window is raised.
    if (!window)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !(w->windowFlags() & Qt::Tool)) {
                window = w;
                break;
            }
    if (window) {
        window->raise();
        window->activateWindow();
    }
}

void AnswerAlertsWithoutShowing(bool on) { answerWithoutShowing = on; }

void InstallQtAlertBox()
{
    // Static, so the installed pointer stays valid after this returns and a repeated call installs
    // the same object.
    static QtAlertBox box;
    InstallAlertBox(&box);
}
