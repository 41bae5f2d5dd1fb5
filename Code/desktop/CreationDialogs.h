// The small creation dialogs on Qt widgets: bar rest, tuplet, key signature, time signature, clef,
// symbol, reverb and fingering. Each shows what its back-end remembers and hands its controls'
// states to the back-end's OK; a refused OK (a beep, a number out of range) keeps it open.
#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

class BarRestDialogWindowController : public QDialog
{
public:
    explicit BarRestDialogWindowController(QWidget* parent = nullptr);
    void ok();
    QLineEdit* number = nullptr;
    QSpinBox* stepper = nullptr;
};

class TupletDialogWindowController : public QDialog
{
public:
    explicit TupletDialogWindowController(QWidget* parent = nullptr);
    void ok();
    QLineEdit* tuplet = nullptr;
    QCheckBox* bracket = nullptr;
    QPushButton* applyToAll = nullptr;
};

class KeySigDialogWindowController : public QDialog
{
public:
    explicit KeySigDialogWindowController(QWidget* parent = nullptr);
    void ok();
    QRadioButton* flat = nullptr;
    QRadioButton* sharp = nullptr;
    QLineEdit* number = nullptr;
    QSpinBox* stepper = nullptr;
};

class TimeSigDialogWindowController : public QDialog
{
public:
    explicit TimeSigDialogWindowController(QWidget* parent = nullptr);
    void ok();
    QButtonGroup* radios = nullptr;   // ids in the back-end's radio order
    QComboBox* sigTop = nullptr;
    QComboBox* sigBottom = nullptr;
    QCheckBox* invisibleSig = nullptr;
};

class ClefDialogWindowController : public QDialog
{
public:
    explicit ClefDialogWindowController(QWidget* parent = nullptr);
    void ok();
    QListWidget* tableView = nullptr;
    QCheckBox* rewriteNotes = nullptr;
};

class SymbolDialogWindowController : public QDialog
{
public:
    explicit SymbolDialogWindowController(QWidget* parent = nullptr);
    void ok();
    QListWidget* tableView = nullptr;
};

class ReverbDialogWindowController : public QDialog
{
public:
    explicit ReverbDialogWindowController(QWidget* parent = nullptr);
    void ok();
    QCheckBox* useReverb = nullptr;
    QButtonGroup* radios = nullptr;   // 0-5 the presets, 6 the typed percentage
    QLineEdit* otherValue = nullptr;
};

class FingeringDialogWindowController : public QDialog
{
public:
    explicit FingeringDialogWindowController(QWidget* parent = nullptr);
    void ok();
    QComboBox* f[5] = {};
};

// The picture of a named dialog image from the resources' "Images" folder; null when it is
// missing (the row or button then shows the name).
class QPixmap;
QPixmap DialogImage(const char* name);

// Binds the dialogs to their launchers.
void InstallCreationDialogs();
