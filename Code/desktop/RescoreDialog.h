// The rescore dialog: one row per stave with its name and four voice cells, buttons that move the
// one selected stave, the paper size and the orientation; OK hands the rows to the rescoring.
#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;
class QRadioButton;
class QTableWidget;

class RescoreDialogWindowController : public QDialog
{
public:
    explicit RescoreDialogWindowController(QWidget* parent = nullptr);
    // Rebuilds the table from the row table (after reading the rows afresh from the score when
    // rebuild is set) and selects the staves that take part.
    void makeRescoreDlg(bool rebuild);
    void updateRescoreGrey();
    // A click in a cell (column 0 the staves, 1-4 the voices).
    void select(int row, int column);
    void move(int step);
    void ok();

    QTableWidget* tableView = nullptr;
    QComboBox* pageSize = nullptr;
    QRadioButton* portrait = nullptr;
    QRadioButton* landscape = nullptr;
    QPushButton* top = nullptr;
    QPushButton* upMore = nullptr;
    QPushButton* up = nullptr;
    QPushButton* down = nullptr;
    QPushButton* downMore = nullptr;
    QPushButton* bottom = nullptr;
};

// Binds the rescore, text types, About, message and advice dialogs and the text prompt.
void InstallRescoreAndMessageDialogs();
