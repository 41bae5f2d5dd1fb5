// The transpose dialog: the staves to transpose (the whole score or one stave), the interval, the
// direction and whether key signatures follow; OK transposes as one undo step.
#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QRadioButton;
class QWidget;

class TransposeDialogWindowController : public QDialog
{
public:
    explicit TransposeDialogWindowController(QWidget* parent = nullptr);
    // Stores the choices and transposes; false (the dialog stays open) when a stave is missing.
    bool TransposeDlgOK();

    QComboBox* instrument = nullptr;
    QComboBox* diatonic = nullptr;
    QComboBox* chromatic = nullptr;
    QRadioButton* up = nullptr;
    QRadioButton* down = nullptr;
    QCheckBox* keySigs = nullptr;
};

// Binds the dialogs of texts, instruments, transposition and find and replace to their launchers.
void InstallTextAndInstrumentDialogs();
