/*
 * Answers the PDF import's questions by filling the callbacks of PdfDialogs() with lambdas, and
 * builds the page-range dialog. Each question makes its dialog on the stack, blocks in exec and
 * returns true only when the dialog was accepted. The password and the page range go back through
 * reference arguments.
 */
#include "desktop/PdfDialogs.h"

#include "desktop/DesktopBeep.h"
#include "desktop/DialogLauncher.h"
#include "desktop/DpiDialog.h"
#include "pages/PdfImport.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

PDFPageRangeDialogWindowController::PDFPageRangeDialogWindowController(const QString& title, int pageCount,
                                                                       QWidget* parent, const QString& offered)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Pages to open (for example 1-3, 5):"), this));
    const QString full = QString::fromStdU16String(FormatFullPageRange(pageCount));
    pages = new QLineEdit(offered.isEmpty() ? full : offered, this);
    pages->setMaxLength(255);
    // Selecting comes after setMaxLength, which drops the selection when it has to cut the text.
    // With everything selected, typing replaces the offer.
    pages->selectAll();
    layout->addWidget(pages);
    bePatient = new QLabel(tr("Opening many pages takes a while. Please be patient."), this);
    bePatient->setVisible(pageCount >= 6);
    layout->addWidget(bePatient);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString PDFPageRangeDialogWindowController::range() const
{
    return pages->text().left(255);
}

// The lambdas hold parent as a plain pointer, so it must outlive every question asked through
// them.
void InstallQtPdfDialogs(QWidget* parent)
{
    PdfImportDialogs& d = PdfDialogs();
    d.askResolution = [parent](int32_t& dpi) {
        DpiDialogWindowController dialog(dpi, PdfImport.path, parent);
        ReturnKeyboardWhenDone(&dialog);
        return dialog.exec() == QDialog::Accepted;
    };
    d.askPassword = [parent](const std::u16string& document, std::u16string& password) {
        PDFPasswordDialogWindowController dialog(document, parent);
        ReturnKeyboardWhenDone(&dialog);
        const bool ok = dialog.exec() == QDialog::Accepted;
        std::u16string typed = dialog.takePassword();
        // After the swap typed holds the caller's earlier string, so the fill below overwrites
        // that on OK and the rejected entry on Cancel. On Cancel password itself is left alone.
        if (ok)
            password.swap(typed);
        std::fill(typed.begin(), typed.end(), u'\0');
        return ok;
    };
    d.askPageRange = [parent](const std::u16string& title, int32_t count, std::u16string& range) {
        // Asked again after a text that named no page, the dialog shows that text to be mended.
        PDFPageRangeDialogWindowController dialog(QString::fromStdU16String(title), count, parent,
                                                  QString::fromStdU16String(range));
        ReturnKeyboardWhenDone(&dialog);
        // On Cancel range keeps the text the caller passed in.
        if (dialog.exec() != QDialog::Accepted)
            return false;
        range = dialog.range().toStdU16String();
        return true;
    };
    d.beep = [] { DesktopSystemBeep(); };
}
