/*
 * Provides the About box and a modal question with one text field. InstallAboutDialogAndTextPrompt
 * registers both, the box as a dialog factory and the question as a shell hook, so other code
 * opens them without naming these classes. RunTextPromptAlert shows the question until it is
 * answered or cancelled, then copies the text into the caller's buffer.
 */
#include "desktop/AboutDialog.h"

#include "desktop/DialogLauncher.h"
#include "desktop/NamedImages.h"
#include "platform/ShellBridges.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// QIcon accepts a path that does not exist and just shows nothing, so the file is checked first
// and the style's information icon stands in.
QIcon ProgramPicture(QWidget* widget)
{
    const QString path = NamedImagePath("vantorelle");
    if (QFileInfo::exists(path))
        return QIcon(path);
    return widget->style()->standardIcon(QStyle::SP_MessageBoxInformation);
}

} // namespace

AboutDialogWindowController::AboutDialogWindowController(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("About Vantorelle"));
    aboutImage = new QPushButton(this);
    aboutImage->setFlat(true);
    aboutImage->setIcon(ProgramPicture(this));
    aboutImage->setIconSize(QSize(96, 96));
    // Clicking the picture closes the box; close() on a visible QDialog goes through reject() to
    // done() below.
    connect(aboutImage, &QPushButton::clicked, this, [this] { close(); });
    versionLabel = new QLabel(tr("Vantorelle version 1.0 (December 2026)"), this);
    copyrightLabel = new QLabel(tr("Copyright \u00a9 2026 Tolvereth. All rights reserved."), this);
    thirdParties = new QLabel(tr("Built with Qt, ICU, Poppler, Tesseract, SANE, FluidSynth, libtiff, libjpeg and zlib.\n"
                                 "Music font made from LilyPond's Emmentaler (SIL Open Font License)."),
                              this);
    thirdParties->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(aboutImage, 0, Qt::AlignHCenter);
    layout->addWidget(versionLabel, 0, Qt::AlignHCenter);
    layout->addWidget(copyrightLabel, 0, Qt::AlignHCenter);
    layout->addWidget(thirdParties);
}

// The box has no answer to give, so the result is 1 however it ends. Escape and the close button
// would otherwise give 0.
void AboutDialogWindowController::done(int)
{
    QDialog::done(1);
}

TextPromptAlert::TextPromptAlert(const QString& text, const QString& answer, const QString& thirdTitle, QWidget* parent)
    : PlacedLikeAnAlert(parent)
{
    setModal(true);
    message = new QLabel(text, this);
    message->setWordWrap(true);
    field = new QLineEdit(answer, this);
    field->setFixedSize(250, 24);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    // Return in the field presses this button.
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, [this] { done(TextPromptOK); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { done(TextPromptCancel); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (!thirdTitle.isEmpty()) {
        thirdButton = new QPushButton(thirdTitle, this);
        connect(thirdButton, &QPushButton::clicked, this, [this] { done(TextPromptThird); });
        buttons->addWidget(thirdButton);
    }
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(field);
    layout->addLayout(buttons);
    // With the offered answer selected, typing replaces it.
    field->selectAll();
    field->setFocus();
}

// capacity counts TCHAR units with the closing NUL. answer supplies the starting text and is
// written only on OK; after Cancel it is unchanged.
bool RunTextPromptAlert(const TCHAR* message, TCHAR* answer, std::int32_t capacity, const TCHAR* thirdTitle,
                        void (*callback)())
{
    if (!answer || capacity < 1)
        return false;
    // The third button appears only when there is both a title and a callback for it to run.
    const QString third = callback && thirdTitle ? QString::fromUtf16(thirdTitle) : QString();
    TextPromptAlert alert(message ? QString::fromUtf16(message) : QString(), QString::fromUtf16(answer), third,
                          QApplication::activeWindow());
    ReturnKeyboardWhenDone(&alert);
    // The same alert object is run again after the third button, so what was typed is still there.
    for (;;) {
        const int response = alert.exec();
        if (response == TextPromptCancel)
            return false;
        if (response == TextPromptOK)
            break;
        if (response == TextPromptThird && callback)
            callback();   // the field keeps its text for the next run
    }
    const QString typed = alert.field->text();
    // Text too long for the buffer is cut: a capacity of 10 keeps 9 units and the NUL, and a
    // capacity of 1 gives an empty string.
    const qsizetype n = std::min<qsizetype>(typed.size(), capacity - 1);
    std::copy_n(reinterpret_cast<const TCHAR*>(typed.utf16()), n, answer);
    answer[n] = 0;
    return true;
}

void InstallAboutDialogAndTextPrompt()
{
    InstallDialogFactory(DialogId::About, [](QWidget* p) -> QDialog* { return new AboutDialogWindowController(p); });
    InstallTextPromptHook(RunTextPromptAlert);
}
