#include "DesktopTestSupport.h"

#include "app/DialogLaunchers.h"
#include "app/OldDialogCalls.h"
#include "desktop/DialogLauncher.h"
#include "desktop/PdfDialogs.h"
#include "desktop/SavePanelWrapper.h"
#include "pages/PdfImport.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <vector>

namespace {

class DialogLauncherTest : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        ResetDialogLaunchers();
        InstallDialogLauncher(main.get());
    }
    void TearDown() override
    {
        ResetDialogLauncher();
        ResetDialogLaunchers();
        DesktopTest::TearDown();
    }
    // A factory of plain dialogs that notes each one made and the code it finished with.
    DialogFactory Recording(std::vector<QDialog*>* made, std::vector<int>* finished)
    {
        return [made, finished](QWidget* parent) {
            auto* dialog = new QDialog(parent);
            made->push_back(dialog);
            QObject::connect(dialog, &QDialog::finished, [finished](int code) { finished->push_back(code); });
            return dialog;
        };
    }
};

TEST_F(DialogLauncherTest, ASecondSheetEndsTheFirstWithCodeZero)
{
    std::vector<QDialog*> made;
    std::vector<int> finished;
    InstallDialogFactory(DialogId::TimeSig, Recording(&made, &finished));
    InstallDialogFactory(DialogId::KeySig, Recording(&made, &finished));
    ShowTimeSigDialog();   // returns at once
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0]->isVisible());
    EXPECT_EQ(made[0]->windowModality(), Qt::WindowModal);
    EXPECT_EQ(made[0]->parentWidget(), main.get());
    EXPECT_EQ(AttachedSheet(), made[0]);
    made[0]->setResult(1);
    ShowKeySigDialog();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(finished, std::vector<int>{0});
    EXPECT_FALSE(made[0]->isVisible());
    EXPECT_EQ(AttachedSheet(), made[1]);
    EXPECT_EQ(DialogInSlot(DialogId::KeySig), made[1]);
    made[1]->accept();
    EXPECT_EQ(AttachedSheet(), nullptr);
    ShowTimeSigDialog();   // nothing attached: nothing more ends
    EXPECT_EQ(finished, (std::vector<int>{0, 1}));
}

TEST_F(DialogLauncherTest, ModalLaunchersAnswerTrueOnlyForCodeOne)
{
    struct Case {
        const char* how;
        std::function<void(QDialog*)> end;
        bool answer;
    } const cases[] = {
        {"OK", [](QDialog* d) { d->done(1); }, true},
        {"Cancel", [](QDialog* d) { d->done(0); }, false},
        {"reject", [](QDialog* d) { d->reject(); }, false},
        {"close box", [](QDialog* d) { d->close(); }, false},
        {"other code", [](QDialog* d) { d->done(2); }, false},
    };
    const DialogId ids[] = {DialogId::Inst, DialogId::BTMessage, DialogId::PDFPassword, DialogId::PDFPageRange};
    bool (*const launchers[])() = {RunInstDialog, ShowBTMessageDialog, ShowPDFPasswordDialog, ShowPDFPageRangeDialog};
    for (const Case& c : cases)
        for (int i = 0; i < 4; ++i) {
            const auto end = c.end;
            InstallDialogFactory(ids[i], [end](QWidget* parent) {
                auto* dialog = new QDialog(parent);
                QTimer::singleShot(0, dialog, [dialog, end] { end(dialog); });
                return dialog;
            });
            EXPECT_EQ(launchers[i](), c.answer) << DialogLauncherInfo(ids[i]).nib << ": " << c.how;
        }
}

TEST_F(DialogLauncherTest, PreferencesShownTwiceIsOneWindow)
{
    int made = 0;
    InstallDialogFactory(DialogId::Preferences, [&made](QWidget* parent) {
        ++made;
        return new QDialog(parent);
    });
    ShowPreferencesDialog();
    QDialog* first = DialogInSlot(DialogId::Preferences);
    ASSERT_NE(first, nullptr);
    first->setWindowTitle("kept");
    first->hide();
    ShowPreferencesDialog();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(DialogInSlot(DialogId::Preferences), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "kept");

    // The core's request shows the same window and leaves nothing pending.
    EXPECT_FALSE(OpenPreferencesAt(20, 0));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(PendingPreferencesRequest, 0);
}

TEST_F(DialogLauncherTest, ADialogWithoutAWindowIsAnsweredByItsHook)
{
    int asked = 0;
    InstallDialogHook(DialogId::Inst, [&asked] {
        ++asked;
        return 1;
    });
    EXPECT_TRUE(RunInstDialog());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(ShowBTMessageDialog());   // neither window nor hook
    std::vector<QDialog*> made;
    std::vector<int> finished;
    InstallDialogFactory(DialogId::FindReplace, Recording(&made, &finished));
    ShowFindReplaceDialog();
    ShowFindReplaceDialog();
    ASSERT_EQ(made.size(), 2u);   // the delegate keeps the newest
    EXPECT_EQ(DialogInSlot(DialogId::FindReplace), made[1]);
    EXPECT_TRUE(made[1]->isVisible());
}

// A dialog that ends gives the keyboard back to the widget that had it when it opened: with no
// window manager to do it, the keys would otherwise go nowhere until the next click.
TEST_F(DialogLauncherTest, TheKeyboardGoesBackWhereItWasWhenADialogEnds)
{
    struct Case {
        const char* how;
        DialogId id;
        std::function<void()> launch;
        std::function<void(QDialog*)> end;
    } const cases[] = {
        {"sheet, OK", DialogId::Transpose, ShowTransposeDialog, [](QDialog* d) { d->done(1); }},
        {"sheet, Cancel", DialogId::Transpose, ShowTransposeDialog, [](QDialog* d) { d->reject(); }},
        {"sheet, close box", DialogId::TimeSig, ShowTimeSigDialog, [](QDialog* d) { d->close(); }},
        {"modal, OK", DialogId::Dpi, ShowDpiDialog, [](QDialog* d) { d->done(1); }},
        {"modal, Cancel", DialogId::Inst, [] { RunInstDialog(); }, [](QDialog* d) { d->reject(); }},
    };
    auto* field = new QLineEdit(main.get());   // stands for the score view
    field->show();
    for (const Case& c : cases) {
        InstallDialogFactory(c.id, [&c](QWidget* parent) {
            auto* dialog = new QDialog(parent);
            QTimer::singleShot(0, dialog, [dialog] {
                dialog->activateWindow();   // as a window manager gives a new dialog the keyboard
            });
            QTimer::singleShot(20, dialog, [dialog, &c] { c.end(dialog); });
            return dialog;
        });
        main->activateWindow();
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; })) << c.how;
        c.launch();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QDialog* d = DialogInSlot(c.id);
            return d && !d->isVisible();
        })) << c.how;
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == main.get(); })) << c.how;
        EXPECT_EQ(QApplication::focusWidget(), field) << c.how;
    }
}

// A window the launcher shows without a sheet or a modal run comes up with the keyboard, ready to
// be typed into: Find and Replace and the Preferences.
TEST_F(DialogLauncherTest, AWindowShownByItsLauncherTakesTheKeyboard)
{
    struct Case {
        const char* how;
        DialogId id;
        void (*launch)();
    } const cases[] = {
        {"delegate-owned", DialogId::FindReplace, ShowFindReplaceDialog},
        {"created once", DialogId::Preferences, ShowPreferencesDialog},
    };
    auto* field = new QLineEdit(main.get());   // stands for the score view
    field->show();
    for (const Case& c : cases) {
        // The offscreen platform hands a window the keyboard the first time it is shown, as a
        // window manager does. The factory shows it and gives the keyboard back to the main
        // window first, which leaves it where a bare X server does: up, without the keyboard.
        InstallDialogFactory(c.id, [this](QWidget* parent) -> QDialog* {
            auto* dialog = new QDialog(parent);
            new QLineEdit(dialog);
            dialog->show();
            main->activateWindow();
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == main.get(); }));
            return dialog;
        });
        main->activateWindow();
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; })) << c.how;
        c.launch();
        QDialog* shown = DialogInSlot(c.id);
        ASSERT_NE(shown, nullptr) << c.how;
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == shown; })) << c.how;
        EXPECT_NE(QApplication::focusWidget(), field) << c.how;
        shown->hide();
    }
}

// The dialogs that are run without the launcher give the keyboard back the same way: the file
// panels and the PDF import's questions.
TEST_F(DialogLauncherTest, TheKeyboardGoesBackWhereItWasAfterTheFilePanelsAndThePdfQuestions)
{
    InstallQtPdfDialogs(main.get());
    const FilePanelInterface panels = QtFilePanels(main.get());
    struct Case {
        const char* what;
        std::function<void()> run;
    } const cases[] = {
        {"save panel",
         [&panels] {
             SavePanelRequest request;
             request.name = u"Score.opt";
             request.types = {{u"opt", u"Score (*.opt)"}};
             SavePanelAnswer answer;
             panels.runSave(request, answer);
         }},
        {"open panel",
         [&panels] {
             bool done = false;
             panels.beginOpen(OpenPanelRequest{}, [&done](const std::vector<std::u16string>&) { done = true; });
             EXPECT_TRUE(QTest::qWaitFor([&done] { return done; }));
         }},
        {"resolution", [] {
             int32_t dpi = 300;
             PdfDialogs().askResolution(dpi);
         }},
        {"page range", [] {
             std::u16string range;
             PdfDialogs().askPageRange(u"score.pdf", 3, range);
         }},
    };
    auto* field = new QLineEdit(main.get());
    field->show();
    for (const Case& c : cases) {
        main->activateWindow();
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; })) << c.what;
        // Cancel the dialog once it is up and has the keyboard.
        std::function<void()> cancel;
        cancel = [&cancel] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) {
                    dialog->activateWindow();
                    QTimer::singleShot(20, dialog, [dialog] { dialog->reject(); });
                    return;
                }
            QTimer::singleShot(5, cancel);
        };
        QTimer::singleShot(0, cancel);
        c.run();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == main.get(); })) << c.what;
        EXPECT_EQ(QApplication::focusWidget(), field) << c.what;
    }
    PdfDialogs() = PdfImportDialogs{};
}

} // namespace
