// The questions of the PDF import as Qt dialogs: the resolution, the password and the pages to take.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QWidget;

// The page-range dialog: the document's name as its title, the pages offered selected ("1-<count>"
// when none are given), and a request for patience with six pages or more.
class PDFPageRangeDialogWindowController : public QDialog
{
public:
    PDFPageRangeDialogWindowController(const QString& title, int pageCount, QWidget* parent = nullptr,
                                       const QString& offered = {});
    QString range() const;
    QLineEdit* pages = nullptr;
    QLabel* bePatient = nullptr;
};

// Installs the dialogs as the PDF import's questions.
void InstallQtPdfDialogs(QWidget* parent);
