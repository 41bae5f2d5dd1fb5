#include "desktop/PdfDialogs.h"

#include "desktop/DesktopBeep.h"
#include "pages/PdfImport.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

PDFPageRangeDialogWindowController::PDFPageRangeDialogWindowController(const QString& title, int pageCount,
                                                                       QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Pages to open (for example 1-3, 5):"), this));
    pages = new QLineEdit(QString::fromStdU16String(FormatFullPageRange(pageCount)), this);
    pages->setMaxLength(255);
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

void InstallQtPdfDialogs(QWidget* parent)
{
    PdfImportDialogs& d = PdfDialogs();
    d.askResolution = [parent](int32_t& dpi) {
        bool ok = false;
        const QStringList choices{"200", "300", "400"};
        const QString chosen = QInputDialog::getItem(parent, QObject::tr("Resolution"),
                                                     QObject::tr("Resolution of the pages (dots per inch):"),
                                                     choices, 1, false, &ok);
        if (ok)
            dpi = chosen.toInt();
        return ok;
    };
    d.askPassword = [parent](const std::u16string& document, std::u16string& password) {
        bool ok = false;
        const QString text = QInputDialog::getText(
            parent, QObject::tr("Password"),
            QObject::tr("The document %1 is protected by a password:").arg(QString::fromStdU16String(document)),
            QLineEdit::Password, QString(), &ok);
        if (ok)
            password = text.toStdU16String();
        return ok;
    };
    d.askPageRange = [parent](const std::u16string& title, int32_t count, std::u16string& range) {
        PDFPageRangeDialogWindowController dialog(QString::fromStdU16String(title), count, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        range = dialog.range().toStdU16String();
        return true;
    };
    d.beep = [] { DesktopSystemBeep(); };
}
