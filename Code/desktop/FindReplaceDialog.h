// The find and replace dialog: a floating window with the find and replace texts, their style
// menus, match case and whole words, and the buttons Find next, Replace, Replace all and Cancel.
// What it was last set to stays for the whole run.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

struct FindReplaceSettingsRecord {
    std::u16string findText, replaceText;  // at most 511 characters each
    bool matchCase = false, wholeWords = false;
    int32_t findStyleIndex = 0, replaceStyleIndex = 0;
    bool initialised = false;
};
extern FindReplaceSettingsRecord FindReplaceSettings;

class FindReplaceDialogWindowController : public QDialog
{
public:
    explicit FindReplaceDialogWindowController(QWidget* parent = nullptr);
    ~FindReplaceDialogWindowController() override;

    void updateOptions();
    bool findNext();
    bool replaceOne();
    bool replaceAll();
    void cancel();

    QLineEdit* findText = nullptr;
    QLineEdit* replaceText = nullptr;
    QComboBox* findStyle = nullptr;
    QComboBox* replaceStyle = nullptr;
    QCheckBox* matchCase = nullptr;
    QCheckBox* wholeWords = nullptr;
    QPushButton* findNextButton = nullptr;
    QPushButton* replace = nullptr;
    QPushButton* replaceAllButton = nullptr;
    QPushButton* cancelButton = nullptr;

protected:
    void done(int code) override;

private:
    bool Command(int32_t command);
};
