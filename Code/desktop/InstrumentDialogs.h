// The instrument dialog (a staff's name picked from sections and instruments in English, German or
// Italian, or typed) and the instrument set-up dialog (the staves by name: rename, add, remove an
// empty staff, move a name up or down the list).
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class InstDialogWindowController : public QDialog
{
public:
    explicit InstDialogWindowController(QWidget* parent = nullptr);

    // Fills the section list of the current language and shows the chosen section's instruments.
    void makeInstDialog();
    void makeInstDialog2();
    // The actions of the lists, the language buttons and the two buttons.
    void selectSection(int row);
    void selectInstrument(int row);
    void setInstrument();
    void rename();
    void cancel();

    QListWidget* sectionTableView = nullptr;
    QListWidget* instrumentTableView = nullptr;
    QRadioButton* english = nullptr;
    QRadioButton* german = nullptr;
    QRadioButton* italian = nullptr;
    QLineEdit* name = nullptr;
    QPushButton* accept = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* setAsDefault = nullptr;
    std::vector<std::u16string> rowsSectionArray, rowsInstrumentArray;
};

class InstSetupDialogWindowController : public QDialog
{
public:
    explicit InstSetupDialogWindowController(QWidget* parent = nullptr);

    void makeInstSetupDlg();
    void updateInstSetupGrey();
    void move(int offset);
    void renameStaff();
    void newInstrument();
    void deleteInstrument();

    QListWidget* tableView = nullptr;
    QPushButton* renameButton = nullptr;
    QPushButton* newInstrumentButton = nullptr;
    QPushButton* deleteInstrumentButton = nullptr;
    QPushButton* top = nullptr;
    QPushButton* upMore = nullptr;
    QPushButton* up = nullptr;
    QPushButton* down = nullptr;
    QPushButton* downMore = nullptr;
    QPushButton* bottom = nullptr;
    QPushButton* closeButton = nullptr;

private:
    // The selected rows, in order.
    std::vector<int> SelectedRows() const;
};
