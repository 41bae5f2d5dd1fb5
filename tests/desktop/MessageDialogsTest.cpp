// The About box, the text prompt and the message and advice dialogs driven offscreen.
#include "DesktopTestSupport.h"
#include "desktop/AboutDialog.h"
#include "desktop/DialogLauncher.h"
#include "desktop/MessageDialogs.h"
#include "desktop/RescoreDialog.h"

#include "app/AdviceMessages.h"
#include "app/Settings.h"
#include "pages/ScanRun.h"
#include "platform/AlertBox.h"
#include "platform/ShellBridges.h"
#include "reading/task/PagePreparation.h"
#include "render/RhythmCheck.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

namespace {

// Runs fill on the next modal dialog once its loop runs.
void OnNextModal(std::function<void(QDialog*)> fill)
{
    // The zero timer only fires once an event loop runs. A test can therefore queue its answers
    // first and then make the blocking call, whose own loop delivers them while the dialog is up.
    QTimer::singleShot(0, [fill] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The timer may fire in a loop that runs before the dialog is up, so the same fill is
        // queued again until a modal QDialog is active.
        if (!dialog) {
            OnNextModal(fill);
            return;
        }
        fill(dialog);
    });
}

// Collects each URL handed to RecordOpen, in order. It is shared by the whole file, so SetUp
// empties it, and so does a loop that counts openings per case.
std::vector<std::string> Opened;
bool RecordOpen(const std::string& url)
{
    Opened.push_back(url);
    return true;
}

// Stands in for the alert box while it is in scope: the constructor installs it and keeps the one
// it replaced, the destructor puts that one back. It shows nothing, records what it was asked to
// show and returns the preset answer.
struct ButtonsAlert : AlertBoxImplementation {
    ButtonsAlert() { previous = InstallAlertBox(this); }
    ~ButtonsAlert() override { InstallAlertBox(previous); }
    int RunAlertBox(const TCHAR* message, const TCHAR*, int style, const TCHAR* first, const TCHAR* second) override
    {
        text = message;
        this->style = style;
        // A null button title is stored as an empty string, so buttons always holds two entries
        // and can be compared whole.
        buttons = {first ? first : u"", second ? second : u""};
        return answer;
    }
    std::u16string text;
    // The answer is the number of the button taken as pressed: 1 for the first, 2 for the second.
    int style = 0, answer = 1;
    std::vector<std::u16string> buttons;
    AlertBoxImplementation* previous = nullptr;
};

// Gives each test a fresh scan run and a recording URL opener, and puts back the options, the
// opener and the hooks afterwards, since all of these are process-wide.
class MessageDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApplication();
        // The tests flip warning switches in Global, so the whole struct is copied here and
        // written back in TearDown.
        saved = Global;
        Opened.clear();
        previousOpener = SetUrlOpener(RecordOpen);
        ScanRun = ScanRunState{};
    }
    void TearDown() override
    {
        SetUrlOpener(previousOpener);
        ResetDialogLauncher();
        // What the install left in the other subsystems' hooks would reach later tests.
        ScanRunCalls.askScanNextPage = nullptr;
        PagePreparationHooks().showBlackWhiteScanAdvice = nullptr;
        ShowScanSettingsTipHook = nullptr;
        InstallTextPromptHook(nullptr);
        Global = saved;
        // A test may leave this pointing at one of its own local variables, which no longer exists
        // by now.
        MessageDialogRememberFlag = nullptr;
        ScanRun = ScanRunState{};
    }
    GlobalOptions saved;
    UrlOpener previousOpener = nullptr;
};

TEST_F(MessageDialogsTest, TheAdviceWritesItsSwitchFromTheBoxOnOK)
{
    InstallRescoreAndMessageDialogs();
    QWidget parent;
    InstallDialogLauncher(&parent);
    ASSERT_NE(PagePreparationHooks().showBlackWhiteScanAdvice, nullptr);
    // The stored value should equal the tick. The option starts as the opposite, so an OK that
    // wrote nothing would fail in both cases.
    struct Case { bool tick; bool stored; } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        Global.showBWWarning = !c.stored;
        // This call returns with the sheet still up, so the test drives the dialog directly and
        // needs no OnNextModal.
        PagePreparationHooks().showBlackWhiteScanAdvice();
        auto* d = dynamic_cast<MessageDialogWindowController*>(AttachedSheet());
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->showNextTime->isChecked()) << "a new dialog each time, its box on";
        EXPECT_TRUE(d->message->text().startsWith("This page has been scanned in black & white"));
        EXPECT_TRUE(d->message->text().contains("\n\nTo achieve the best results"));
        d->showNextTime->setChecked(c.tick);
        d->ok();
        EXPECT_EQ(d->result(), 1);
        EXPECT_EQ(Global.showBWWarning, c.stored);
    }
    // With no flag to write to, OK must still close the dialog with result 1.
    MessageDialogRememberFlag = nullptr;
    MessageDialogWindowController plain;
    plain.showNextTime->setChecked(false);
    plain.ok();   // nothing to write
    EXPECT_EQ(plain.result(), 1);
}

TEST_F(MessageDialogsTest, AccuracyAndBadStavesEndWithOneAndTheTipsButtonOpensTheTips)
{
    InstallRescoreAndMessageDialogs();
    QWidget parent;
    InstallDialogLauncher(&parent);
    // Each dialog is paired with the option it should clear, as a pointer to member, and runs once
    // through OK and once through the tips button. Both ways must end with 1 and store the cleared
    // box.
    struct Case { void (*show)(); bool GlobalOptions::*flag; bool tips; } cases[] = {
        {ShowAccuracyMessageDialog, &GlobalOptions::showAccuracyWarning, false},
        {ShowAccuracyMessageDialog, &GlobalOptions::showAccuracyWarning, true},
        {ShowBadStavesMessageDialog, &GlobalOptions::showBadStavesWarning, false},
        {ShowBadStavesMessageDialog, &GlobalOptions::showBadStavesWarning, true},
    };
    for (const Case& c : cases) {
        Opened.clear();
        Global.*c.flag = true;
        c.show();
        auto* d = dynamic_cast<AdviceDialogWindowController*>(AttachedSheet());
        ASSERT_NE(d, nullptr);
        d->showNextTime->setChecked(false);
        c.tips ? d->tipsButton->click() : d->ok();
        EXPECT_EQ(d->result(), 1);
        EXPECT_FALSE(Global.*c.flag);
        // An assertion rather than an expectation, because Opened[0] is read just below.
        ASSERT_EQ(Opened.size(), c.tips ? 1u : 0u);
        if (c.tips) {
            EXPECT_NE(Opened[0].find("ScanTips.htm"), std::string::npos) << Opened[0];
        }
    }
}

TEST_F(MessageDialogsTest, BadTimingStoresTheBoxOnYesAndNo)
{
    InstallRescoreAndMessageDialogs();
    QWidget parent;
    InstallDialogLauncher(&parent);
    const char16_t bars[] = u"4, 9";
    // Five units: the four characters of "4, 9" and the terminating zero.
    std::copy_n(bars, 5, BadTimingBarsText);
    // The last case answers Yes with the box cleared, which shows that the stored switch follows
    // the box and not the answer.
    struct Case { bool yes; bool tick; } cases[] = {{false, false}, {true, true}, {true, false}};
    for (const Case& c : cases) {
        Global.showBTWarning = !c.tick;
        OnNextModal([c](QDialog* dialog) {
            auto* d = dynamic_cast<BTMessageDialogWindowController*>(dialog);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->pages->text(), "4, 9");
            EXPECT_TRUE(d->showNextTime->isChecked());
            d->showNextTime->setChecked(c.tick);
            c.yes ? d->yes() : d->no();
        });
        EXPECT_EQ(ShowBTMessageDialog(), c.yes);
        EXPECT_EQ(Global.showBTWarning, c.tick);
    }
    // The fixture does not reset this buffer, so the test empties it itself.
    BadTimingBarsText[0] = 0;
}

TEST_F(MessageDialogsTest, ScanNextOffersTheNextPageAndFinishEndsTheRun)
{
    {
        ScanNextMessageDialogWindowController first;
        EXPECT_EQ(first.scanButton->text(), "Scan Page 2");
        first.scan();
        EXPECT_EQ(first.result(), 1);
    }
    ScanNextMessageDialogWindowController second;
    EXPECT_EQ(second.scanButton->text(), "Scan Page 3");
    // The button's number is one above the counter: 2 here, with "Scan Page 3" on the button.
    EXPECT_EQ(ScanRun.nextPageCounter, 2);
    second.finish();
    EXPECT_EQ(second.result(), 0);
    EXPECT_EQ(ScanRun.nextPageCounter, -1);

    InstallMessageDialogs();
    ButtonsAlert alert;
    // Finishing left the counter at -1, so the alert version starts from a fresh run.
    ScanRun = ScanRunState{};
    ASSERT_NE(ScanRunCalls.askScanNextPage, nullptr);
    EXPECT_TRUE(ScanRunCalls.askScanNextPage(2));
    EXPECT_EQ(alert.style, 33);
    EXPECT_EQ(alert.buttons, (std::vector<std::u16string>{u"Scan Page 2", u"Finish"}));
    EXPECT_NE(alert.text.find(u"stopped whirring.\n\nClick Finish"), std::u16string::npos);
    alert.answer = 2;
    EXPECT_FALSE(AskScanNextPage(3));
    ScanRunCalls.askScanNextPage = nullptr;
}

TEST_F(MessageDialogsTest, TheScanTipIsMadeOnceAndWritesItsOwnSwitch)
{
    QWidget scanWindow;
    scanWindow.show();
    Global.showScanTips = true;
    ShowScanSettingsTip(&scanWindow);
    MessageDialogWindowController* tip = ScanSettingsTipDialog();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->message->text().startsWith("Important: Choose 'Kind: Black & White'"));
    tip->showNextTime->setChecked(false);
    tip->ok();
    EXPECT_FALSE(Global.showScanTips);
    bool other = true;
    // The shared flag points elsewhere during the second showing. Global.showScanTips is false
    // from the first OK, so its turning true below shows that the tip wrote its own switch.
    MessageDialogRememberFlag = &other;
    ShowScanSettingsTip(&scanWindow);
    EXPECT_EQ(ScanSettingsTipDialog(), tip);
    EXPECT_FALSE(tip->showNextTime->isChecked()) << "the kept dialog keeps its box";
    tip->showNextTime->setChecked(true);
    tip->ok();
    EXPECT_TRUE(Global.showScanTips);
    EXPECT_TRUE(other);
}

TEST_F(MessageDialogsTest, TheAboutBoxOpensFromItsCommandAndEndsWithOne)
{
    InstallRescoreAndMessageDialogs();
    QWidget parent;
    InstallDialogLauncher(&parent);
    for (bool byPicture : {true, false}) {
        OnNextModal([byPicture](QDialog* dialog) {
            auto* about = dynamic_cast<AboutDialogWindowController*>(dialog);
            ASSERT_NE(about, nullptr);
            EXPECT_FALSE(about->versionLabel->text().isEmpty());
            EXPECT_FALSE(about->copyrightLabel->text().isEmpty());
            // Both ways of closing must give 1, although a plain QDialog's reject would give 0.
            byPicture ? about->aboutImage->click() : about->reject();
        });
        ShowAboutDialog();
        // The dialog can still be reached through its slot after closing, which is how its result
        // is read.
        auto* about = dynamic_cast<AboutDialogWindowController*>(DialogInSlot(DialogId::About));
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->result(), 1);
    }
}

int Callbacks = 0;
void CountCallback() { ++Callbacks; }

TEST_F(MessageDialogsTest, TheTextPromptCutsItsAnswerAndKeepsTheBufferOnCancel)
{
    InstallRescoreAndMessageDialogs();
    TCHAR answer[256] = u"Page 1";
    OnNextModal([](QDialog* dialog) {
        auto* prompt = dynamic_cast<TextPromptAlert*>(dialog);
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->field->text(), "Page 1");
        EXPECT_EQ(prompt->field->selectedText(), "Page 1");
        // A third title without a callback gives no third button.
        EXPECT_EQ(prompt->thirdButton, nullptr);
        // 300 characters are more than the buffer holds: 255 are kept, and the 256th place takes
        // the terminator.
        prompt->field->setText(QString(300, QChar(u'n')));
        prompt->okButton->click();
    });
    EXPECT_TRUE(RunTextPromptAlert(u"Name?", answer, 256, u"More", nullptr));
    EXPECT_EQ(std::u16string(answer), std::u16string(255, u'n'));

    OnNextModal([](QDialog* dialog) {
        auto* prompt = dynamic_cast<TextPromptAlert*>(dialog);
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->thirdButton, nullptr) << "an empty third title shows two buttons";
        prompt->field->setText("typed");
        prompt->cancelButton->click();
    });
    const TCHAR none[] = u"";
    EXPECT_FALSE(RunTextPromptAlert(u"Name?", answer, 256, none, CountCallback));
    // The buffer still holds the first prompt's answer, so "typed" was dropped on Cancel.
    EXPECT_EQ(std::u16string(answer), std::u16string(255, u'n'));

    Callbacks = 0;
    OnNextModal([](QDialog* dialog) {
        auto* prompt = dynamic_cast<TextPromptAlert*>(dialog);
        ASSERT_NE(prompt, nullptr);
        ASSERT_NE(prompt->thirdButton, nullptr);
        prompt->field->setText("kept");
        // The third button runs the callback and does not end the prompt for good, so a second
        // fill is queued to check the field and press OK.
        prompt->thirdButton->click();
        OnNextModal([](QDialog* again) {
            auto* second = dynamic_cast<TextPromptAlert*>(again);
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(second->field->text(), "kept") << "the field keeps its text";
            second->okButton->click();
        });
    });
    TCHAR small[4] = u"ab";
    EXPECT_TRUE(RunTextPromptAlert(u"Name?", small, 4, u"Browse", CountCallback));
    EXPECT_EQ(Callbacks, 1);
    // Four places leave room for three characters and the terminator, so "kept" comes back as
    // "kep".
    EXPECT_EQ(std::u16string(small), u"kep");

    // The core's prompt goes through the same alert.
    OnNextModal([](QDialog* dialog) {
        if (auto* prompt = dynamic_cast<TextPromptAlert*>(dialog)) {
            prompt->field->setText("Scan 2");
            prompt->okButton->click();
        } else {
            // Any other dialog is dismissed, so that the test fails at the checks below instead of
            // hanging in a modal loop.
            dialog->reject();
        }
    });
    const TCHAR* typed = promptForText(u"Page name", u"Scan", nullptr, nullptr);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(std::u16string(typed), u"Scan 2");
    InstallTextPromptHook(nullptr);
}

} // namespace
