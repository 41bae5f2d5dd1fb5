/*
 * Two modal questions asked around opening a PDF: the resolution to use and the password. The
 * first writes its answer straight into the caller's variable, and only when accepted; the second
 * keeps the typed text in its field until takePassword collects it. Both take their titles from
 * the last part of the path and share the same button wiring.
 */
#include "desktop/DpiDialog.h"

#include "editor/DpiDialog.h"
#include "platform/Messages.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// "/a/b/song.pdf" gives "song.pdf"; a path without a slash is returned whole.
QString LeafName(const std::u16string& path)
{
    const std::size_t slash = path.rfind(u'/');
    return QString::fromStdU16String(slash == std::u16string::npos ? path : path.substr(slash + 1));
}

QString MessageText(const char* key)
{
    // Zeroed first, so the text is empty if getMessage writes nothing.
    TCHAR text[256] = {};
    getMessage(key, text, 256);
    return QString::fromUtf16(text);
}

void WipeString(QString& text)
{
    text.fill(QChar(u'\0'));
    text.clear();
}

QDialogButtonBox* OkButtons(QDialog* dialog, QDialogButtonBox::StandardButtons buttons)
{
    auto* box = new QDialogButtonBox(buttons, dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

}   // namespace

// The resolution is held by reference, so the caller's variable must outlive the dialog.
DpiDialogWindowController::DpiDialogWindowController(std::int32_t& resolution, const std::u16string& pdfPath,
                                                     QWidget* parent)
    : QDialog(parent), resolution_(resolution)
{
    setModal(true);
    setWindowTitle(MessageText("MGS_process1") + LeafName(pdfPath) + MessageText("MGS_process2"));
    auto* layout = new QVBoxLayout(this);
    low = new QRadioButton(tr("200 dots per inch"), this);
    medium = new QRadioButton(tr("300 dots per inch"), this);
    high = new QRadioButton(tr("400 dots per inch"), this);
    for (QRadioButton* b : {low, medium, high})
        layout->addWidget(b);
    // The button shown first follows the resolution passed in.
    switch (ChoosePdfResolutionButton(resolution_)) {
    case PdfResolutionButton::Low: low->setChecked(true); break;
    case PdfResolutionButton::Medium: medium->setChecked(true); break;
    case PdfResolutionButton::High: high->setChecked(true); break;
    }
    // Cancel (or closing the window) leaves the document unopened, as in every other open dialog.
    layout->addWidget(OkButtons(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
}

// accept(), reject() and closing the window all end in this virtual method, so the choice is
// stored in one place. Any result but Accepted becomes Rejected and leaves the resolution
// untouched.
void DpiDialogWindowController::done(int result)
{
    if (result != QDialog::Accepted) {
        QDialog::done(QDialog::Rejected);
        return;
    }
    // Low is the fallback when neither of the other two is checked.
    const PdfResolutionButton button = high->isChecked()     ? PdfResolutionButton::High
                                       : medium->isChecked() ? PdfResolutionButton::Medium
                                                             : PdfResolutionButton::Low;
    resolution_ = PdfResolutionOfButton(button);
    QDialog::done(QDialog::Accepted);
}

PDFPasswordDialogWindowController::PDFPasswordDialogWindowController(const std::u16string& pdfPath,
                                                                     QWidget* parent)
    : QDialog(parent)
{
    setModal(true);
    setWindowTitle(LeafName(pdfPath));
    auto* layout = new QVBoxLayout(this);
    password = new QLineEdit(this);
    password->setEchoMode(QLineEdit::Password);
    password->clear();
    password->selectAll();
    layout->addWidget(password);
    layout->addWidget(OkButtons(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
}

// Collects the password once: the field is emptied on the way, so a second call returns an empty
// string.
std::u16string PDFPasswordDialogWindowController::takePassword()
{
    QString text = password->text();
    // At most 255 UTF-16 units are copied; a longer entry is cut there. The copy has to come
    // before the wipe, because utf16() points into the text's own buffer.
    std::u16string result(reinterpret_cast<const char16_t*>(text.utf16()),
                          std::min<qsizetype>(text.size(), 255));
    WipeString(text);
    QString blank(password->text().size(), QChar(u' '));
    password->setText(blank);   // overwrite the field's own buffer before emptying it
    password->clear();
    return result;
}
