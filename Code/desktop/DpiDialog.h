// The PDF import's own dialogs: the resolution to render the pages at and the document's password.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QLineEdit;
class QRadioButton;

// Three buttons for 200, 300 and 400 dots per inch; opens on the one nearest the resolution given.
// Cancel, Escape and closing the window leave the resolution as it was and answer Rejected.
class DpiDialogWindowController : public QDialog
{
public:
    DpiDialogWindowController(std::int32_t& resolution, const std::u16string& pdfPath, QWidget* parent = nullptr);
    void done(int result) override;
    QRadioButton* low = nullptr;
    QRadioButton* medium = nullptr;
    QRadioButton* high = nullptr;

private:
    std::int32_t& resolution_;
};

// Asks for the password; the field is emptied once the password has been taken.
class PDFPasswordDialogWindowController : public QDialog
{
public:
    explicit PDFPasswordDialogWindowController(const std::u16string& pdfPath, QWidget* parent = nullptr);
    // The typed password, at most 255 characters; the field and Qt's copies are wiped.
    std::u16string takePassword();
    QLineEdit* password = nullptr;
};
