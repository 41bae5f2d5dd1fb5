// The preferences window: the reading, editing and playback options of the General settings on
// four tabs. Each control writes its option at once; closing the window writes the General
// settings to the store. Made once and shown again (there is no Cancel).
#pragma once

#include <QDialog>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class PreferencesDialogWindowController : public QDialog
{
public:
    explicit PreferencesDialogWindowController(QWidget* parent = nullptr);

    // Sets every control from its setting and applies the enabling rule.
    void setupChoices();
    void setupPrefsPane();

    QTabWidget* tabView = nullptr;
    QCheckBox *makeScansLevel = nullptr, *readAfterScanning = nullptr, *readAsHandwritten = nullptr,
              *tiesSlursHairpins = nullptr, *articulationMarks = nullptr, *appoggiaturas = nullptr,
              *guitarChordDiagrams = nullptr, *text = nullptr, *tuplets = nullptr,
              *transposingScores = nullptr;
    QPushButton* textAdvanced = nullptr;
    QLabel* handwritingReason = nullptr;   // why the handwriting switch is off, when it is
    QCheckBox *autoPageMargins = nullptr, *attachedScannedPanel = nullptr, *ignoreRepeats = nullptr,
              *playWholeSystem = nullptr;
    QRadioButton *dragPaperDragging = nullptr, *dragPaperCmdDragging = nullptr;
    QRadioButton *keypadVantorelle = nullptr, *keypadSibelius = nullptr;
    QLineEdit* autoSavePeriod = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void windowWillClose();
    bool loading_ = false;
};

// What the text types button opens (the text types dialog installs it); empty does nothing.
extern std::function<void()> PreferencesTextTypesOpener;

// Binds the preferences window to its launcher.
void InstallPreferencesDialog();
