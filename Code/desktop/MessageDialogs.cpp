/*
 * Builds the program's message dialogs: a general message, the warning about bars that do not add
 * up, the advice on poor scans and the question for the next page. Dialogs with a "show next time"
 * box write it to a setting when one of their buttons is clicked, then end with a result of 1 to
 * go on or 0 to stop. The general message is fed through shared globals: its text must be set
 * before the dialog is made, its flag before OK is clicked. InstallMessageDialogs connects all
 * this to the dialog factories and the core's hooks.
 */
#include "desktop/MessageDialogs.h"

#include "app/AdviceMessages.h"
#include "app/DialogLaunchers.h"
#include "app/Settings.h"
#include "desktop/DialogLauncher.h"
#include "desktop/NamedImages.h"
#include "pages/ScanRun.h"
#include "platform/AlertBox.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"
#include "platform/WideFormat.h"
#include "reading/task/PagePreparation.h"
#include "render/RhythmCheck.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <functional>
#include <initializer_list>
#include <utility>

namespace {

QCheckBox* ShowNextTimeBox(QWidget* parent)
{
    auto* box = new QCheckBox(QObject::tr("Show this message next time"), parent);
    // The box starts ticked, so a user who just clicks a button keeps the message switched on.
    box->setChecked(true);
    return box;
}

QLabel* WrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The row under an advice: its "show next time" box on the left, then the buttons, the last one
// the default, each calling its action.
QHBoxLayout* BoxAndButtons(QDialog* dialog, QCheckBox* box,
                           std::initializer_list<std::pair<QString, std::function<void()>>> buttons)
{
    auto* row = new QHBoxLayout;
    row->addWidget(box);
    row->addStretch();
    QPushButton* last = nullptr;
    // Each button keeps its own copy of the action, so the list may go once the row is built. The
    // dialog is the connection's context, which ends the connection when the dialog goes.
    for (const auto& [title, action] : buttons) {
        last = new QPushButton(title, dialog);
        QObject::connect(last, &QPushButton::clicked, dialog, action);
        row->addWidget(last);
    }
    if (last)
        last->setDefault(true);
    return row;
}

QString WideString(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

// Opens the scanning tips page of the program's resources.
void OpenScanTips()
{
    TCHAR path[1024] = {};
    GetResourcePath(path, u"ScanTips.htm");
    OpenURLOrPath(path);
}

// A QPointer turns null when the dialog is deleted, for instance together with its parent window,
// so the next call makes a new tip instead of using a dead one.
QPointer<MessageDialogWindowController> ScanTip;

} // namespace

MessageDialogWindowController::MessageDialogWindowController(QWidget* parent) : QDialog(parent)
{
    appIcon = new QLabel(this);
    const QString picture = NamedImagePath("vantorelle");
    // The picture is fitted into 64 by 64 with its proportions kept, so 128 by 64 becomes 64 by
    // 32; without the file the style's information icon stands in.
    appIcon->setPixmap(QFileInfo::exists(picture) ? QPixmap(picture).scaled(64, 64, Qt::KeepAspectRatio)
                                                  : style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(64));
    // The text is copied here, so a later change of MessageDialogText does not reach a dialog that
    // already exists.
    message = WrappedLabel(WideString(MessageDialogText), this);
    showNextTime = ShowNextTimeBox(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { ok(); });
    auto* text = new QVBoxLayout;
    text->addWidget(message);
    text->addWidget(showNextTime);
    auto* row = new QHBoxLayout;
    row->addWidget(appIcon, 0, Qt::AlignTop);
    row->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

void MessageDialogWindowController::ok()
{
    // The flag is read at the click, not when the dialog was made, so it must point to this
    // message's switch by then; null means there is nothing to remember.
    if (MessageDialogRememberFlag)
        *MessageDialogRememberFlag = showNextTime->isChecked();
    done(1);
}

BTMessageDialogWindowController::BTMessageDialogWindowController(QWidget* parent) : PlacedLikeAnAlert(parent)
{
    message = WrappedLabel(tr("The rhythm of some bars does not add up to their time signature."), this);
    message1 = WrappedLabel(tr("On pages:"), this);
    // The page list is copied when the dialog is made, so BadTimingBarsText must be filled before
    // that.
    pages = WrappedLabel(QString::fromUtf16(BadTimingBarsText), this);
    message2 = WrappedLabel(tr("Do you want to save the score anyway?"), this);
    showNextTime = ShowNextTimeBox(this);
    // Yes comes last and so becomes the default button: Enter goes on with the save.
    auto* buttons = BoxAndButtons(this, showNextTime, {{tr("No"), [this] { no(); }}, {tr("Yes"), [this] { yes(); }}});
    auto* layout = new QVBoxLayout(this);
    for (QLabel* label : {message, message1, pages, message2})
        layout->addWidget(label);
    layout->addLayout(buttons);
}

void BTMessageDialogWindowController::yes()
{
    Global.showBTWarning = showNextTime->isChecked();
    done(1);
}

void BTMessageDialogWindowController::no()
{
    // The choice about the warning is kept even when the save is declined.
    Global.showBTWarning = showNextTime->isChecked();
    done(0);
}

AdviceDialogWindowController::AdviceDialogWindowController(const QString& text, bool& showSwitch, QWidget* parent)
    : QDialog(parent), switch_(showSwitch)
{
    message = WrappedLabel(text, this);
    showNextTime = ShowNextTimeBox(this);
    auto* buttons = BoxAndButtons(this, showNextTime,
                                  {{tr("Scanning Tips..."), [this] { scanningTips(); }}, {tr("OK"), [this] { ok(); }}});
    // The row holds the box at 0, the stretch at 1 and the first button at 2. A change to the
    // order in BoxAndButtons must be followed here, or the cast gives null or another button.
    tipsButton = qobject_cast<QPushButton*>(buttons->itemAt(2)->widget());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(buttons);
}

void AdviceDialogWindowController::ok()
{
    switch_ = showNextTime->isChecked();
    done(1);
}

void AdviceDialogWindowController::scanningTips()
{
    // The tips button also closes the advice, so it has to store the box just as ok() does.
    switch_ = showNextTime->isChecked();
    OpenScanTips();
    done(1);
}

QString ScanNextPageTitle(int pageNumber)
{
    // The message supplies the wording and the place of the number; both buffers start zeroed and
    // hold 256 units at most.
    TCHAR format[256] = {};
    getMessage("MGS_ScanNextPage", format, 256);
    TCHAR title[256] = {};
    formatWide(title, 256, format, pageNumber);
    return QString::fromUtf16(title);
}

ScanNextMessageDialogWindowController::ScanNextMessageDialogWindowController(QWidget* parent)
    : PlacedLikeAnAlert(parent)
{
    // The title uses the counter before it is raised: at 0 the button names page 2 and the counter
    // becomes 1, so the next dialog names page 3. Making the dialog is what counts, not clicking
    // Scan.
    scanButton = new QPushButton(ScanNextPageTitle(ScanRun.nextPageCounter + 2), this);
    ++ScanRun.nextPageCounter;
    auto* finishButton = new QPushButton(tr("Finish"), this);
    scanButton->setDefault(true);
    connect(scanButton, &QPushButton::clicked, this, [this] { scan(); });
    connect(finishButton, &QPushButton::clicked, this, [this] { finish(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(finishButton);
    buttons->addWidget(scanButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(WrappedLabel(tr("Click Scan once you have placed the next page in the scanner and it has "
                                      "stopped whirring.\n\nClick Finish if you have scanned all pages."),
                                   this));
    layout->addLayout(buttons);
}

void ScanNextMessageDialogWindowController::scan()
{
    done(1);
}

void ScanNextMessageDialogWindowController::finish()
{
    // Finishing puts the counter at -1, from where the next dialog made would name page 1.
    ScanRun.nextPageCounter = -1;
    done(0);
}

// Asks the same question through an alert box; the page number comes from the caller and ScanRun's
// counter is not touched here.
bool AskScanNextPage(int nextPageNumber)
{
    // The strings are held in locals because the alert gets bare pointers, which must stay valid
    // until it returns.
    const std::u16string scan = ScanNextPageTitle(nextPageNumber).toStdU16String();
    const std::u16string text = u"Click Scan once you have placed the next page in the scanner and it has stopped "
                                u"whirring.\n\nClick Finish if you have scanned all pages.";
    // Only a result of 2 ends the scanning; every other result counts as Scan.
    return RunAlertBox(text.c_str(), u"", 33, scan.c_str(), u"Finish") != 2;
}

void ShowScanSettingsTip(QWidget* window)
{
    // An existing tip is opened again with its old text and parent, and `window` is then not used.
    if (!ScanTip) {
        MessageDialogText = u"Important: Choose 'Kind: Black & White' (256 Grays) and 'Resolution: 300 dpi' (or "
                            u"400 dpi for Narrow Staves) in the Scan Page window.\n\nSee 'Help > Scanning and "
                            u"Accuracy Tips...' for more scanning advice.";
        MessageDialogRememberFlag = &Global.showScanTips;
        ScanTip = new MessageDialogWindowController(window);
    }
    // The tip writes its own switch even when another message dialog has moved the pointer since.
    MessageDialogRememberFlag = &Global.showScanTips;
    // open() returns at once and blocks only the tip's parent windows, so the switch is written
    // later, when OK calls ok().
    ScanTip->setWindowModality(Qt::WindowModal);
    ScanTip->open();
}

MessageDialogWindowController* ScanSettingsTipDialog()
{
    return ScanTip;
}

void InstallMessageDialogs()
{
    InstallDialogFactory(DialogId::Message, [](QWidget* p) -> QDialog* { return new MessageDialogWindowController(p); });
    InstallDialogFactory(DialogId::BTMessage,
                         [](QWidget* p) -> QDialog* { return new BTMessageDialogWindowController(p); });
    // Bars that do not add up are named before a save or a MIDI export, with the choice to go on.
    RhythmClients.showBTMessageDialog = ShowBTMessageDialog;
    InstallDialogFactory(DialogId::AccuracyMessage, [](QWidget* p) -> QDialog* {
        // The text is translated each time a dialog is made, not once at installation; the setting
        // goes in by reference so that the dialog can write to it.
        return new AdviceDialogWindowController(
            QObject::tr("The accuracy of this page is low. Better scans give better results."),
            Global.showAccuracyWarning, p);
    });
    InstallDialogFactory(DialogId::BadStavesMessage, [](QWidget* p) -> QDialog* {
        return new AdviceDialogWindowController(
            QObject::tr("Some staves on this page could not be read properly. Better scans give better results."),
            Global.showBadStavesWarning, p);
    });
    // The scan dialog is looked up at each call, so a newly made tip belongs to the one in the
    // slot at that moment.
    ShowScanSettingsTipHook = [] { ShowScanSettingsTip(DialogInSlot(DialogId::Scan)); };
    PagePreparationHooks().showBlackWhiteScanAdvice = ShowBlackWhiteScanAdvice;
    ScanRunCalls.askScanNextPage = AskScanNextPage;
}
