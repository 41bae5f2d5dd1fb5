#include "DesktopTestSupport.h"

#include "desktop/QtAlertBox.h"
#include "platform/Messages.h"

#include <QAbstractButton>
#include <QMessageBox>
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
    QTimer::singleShot(0, [press, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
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
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove('&') == press) {
                b->click();
                return;
            }
        box->reject();
    });
}

class QtAlert : public DesktopTest
{
protected:
    QtAlertBox alert;
    SeenBox seen;
};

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

TEST_F(QtAlert, TextTitleLookAndOwnButtonTitles)
{
    AnswerNextBox("Keep", &seen);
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
    EXPECT_EQ(askErrorQuestion(u"Go on?"), 1);
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    InstallAlertBox(nullptr);
}

}  // namespace
