/*
 * Builds the preferences dialog and ties its controls to the global General options. A table
 * drives the check boxes, while the radio pairs and the auto save field are wired by hand. Changes
 * go into General as they are made, and closing the dialog calls WriteGeneralSettings. Each
 * showing reloads the controls from General, with loading_ set so that the handlers do not write
 * back while the controls are being filled.
 */
#include "desktop/PreferencesDialogWindow.h"
#include "app/DialogLaunchers.h"
#include "app/MenuCommands.h"
#include "app/PreferencesDialog.h"
#include "app/Settings.h"
#include "app/SubsystemHookup.h"
#include "desktop/DialogLauncher.h"
#include "desktop/TextTypesDialog.h"
#include "editor/KeypadLayouts.h"
#include "pages/PageManagerLayout.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

// Empty until the dialog factory has run, so the button that uses it tests it first.
std::function<void()> PreferencesTextTypesOpener;

namespace {

// The values serve as indices into forms, names and the tab widget's pages, so their order must
// match the order in which the constructor adds the tabs.
enum Tab { Scanning, Reading, Editing, Advanced };

// The check boxes that write one General option as they change, with their tab and label.
struct Switch {
    // Pointers to members let one loop create the boxes and another load them, so a new plain
    // switch needs a table row and its two members, with no handler of its own.
    QCheckBox* PreferencesDialogWindowController::*box;
    bool GeneralOptions::*option;
    Tab tab;
    const char* label;
};
// Rows appear on their tab in table order.
constexpr Switch kSwitches[] = {
    {&PreferencesDialogWindowController::makeScansLevel, &GeneralOptions::autoRotate, Scanning,
     "Make scans level"},
    {&PreferencesDialogWindowController::readAfterScanning, &GeneralOptions::autoReadAlways, Scanning,
     "Read pages after scanning"},
    {&PreferencesDialogWindowController::readAsHandwritten, &GeneralOptions::readHandwrittenMusic, Reading,
     "Read as handwritten music"},
    {&PreferencesDialogWindowController::tiesSlursHairpins, &GeneralOptions::readSlursHairpinsTies, Reading,
     "Ties, slurs and hairpins"},
    {&PreferencesDialogWindowController::articulationMarks, &GeneralOptions::readArticulation, Reading,
     "Articulation marks"},
    {&PreferencesDialogWindowController::appoggiaturas, &GeneralOptions::readSmallNotes, Reading,
     "Appoggiaturas and small notes"},
    {&PreferencesDialogWindowController::guitarChordDiagrams, &GeneralOptions::readGuitarFrames, Reading,
     "Guitar chord diagrams"},
    {&PreferencesDialogWindowController::text, &GeneralOptions::readText, Reading, "Text, dynamics and lyrics"},
    {&PreferencesDialogWindowController::tuplets, &GeneralOptions::advancedCorrection, Reading, "Tuplets"},
    {&PreferencesDialogWindowController::transposingScores, &GeneralOptions::transposingStaves, Reading,
     "Transposing scores"},
    {&PreferencesDialogWindowController::autoPageMargins, &GeneralOptions::automaticPageMargins, Editing,
     "Automatic page margins"},
    {&PreferencesDialogWindowController::attachedScannedPanel, &GeneralOptions::moveOutputScan, Editing,
     "Attach the scanned staff panel"},
    {&PreferencesDialogWindowController::ignoreRepeats, &GeneralOptions::playbackIgnoresRepeats, Advanced,
     "Playback ignores repeats"},
    {&PreferencesDialogWindowController::playWholeSystem, &GeneralOptions::playbackSystems, Advanced,
     "Always play the whole system"},
};

QRadioButton* Pair(QWidget* parent, QFormLayout* form, const QString& title, QRadioButton*& first,
                   const QString& firstLabel, QRadioButton*& second, const QString& secondLabel)
{
    first = new QRadioButton(firstLabel, parent);
    second = new QRadioButton(secondLabel, parent);
    // Radio buttons with the same parent exclude one another by default. Both pairs sit on the
    // Editing page, so without a group for each, choosing a keypad would clear the paper choice.
    auto* group = new QButtonGroup(parent);
    group->addButton(first);
    group->addButton(second);
    form->addRow(title, first);
    // The empty title lines the second button up under the first.
    form->addRow(QString(), second);
    return first;
}

} // namespace

PreferencesDialogWindowController::PreferencesDialogWindowController(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Preferences"));
    tabView = new QTabWidget(this);
    QFormLayout* forms[4];
    const char* names[4] = {"Scanning", "Reading", "Editing", "Advanced"};
    for (int t = 0; t < 4; ++t) {
        auto* page = new QWidget(tabView);
        forms[t] = new QFormLayout(page);
        tabView->addTab(page, tr(names[t]));
    }
    for (const Switch& s : kSwitches) {
        QCheckBox* box = new QCheckBox(tr(s.label), tabView->widget(s.tab));
        // The member is set before the comparisons further down, which recognise a box by its
        // pointer.
        this->*s.box = box;
        forms[s.tab]->addRow(box);
        bool GeneralOptions::*option = s.option;
        connect(box, &QCheckBox::clicked, this, [this, box, option] {
            if (loading_)
                return;
            General.*option = box->isChecked();
            // These two options decide which other controls are usable, so the enabling is worked
            // out again after General has changed.
            if (box == readAsHandwritten || box == text)
                setupPrefsPane();
            // The page list shows how its pages will be read.
            if (box == readAsHandwritten)
                RedrawPageManager();
        });
        if (box == readAsHandwritten && !HandwritingReadingAvailable()) {
            // The setting is kept, but pages cannot be read as handwriting in this version.
            handwritingReason = new QLabel(tr("This version cannot read handwritten pages yet: pages are "
                                              "read as printed music."),
                                           tabView->widget(s.tab));
            handwritingReason->setWordWrap(true);
            handwritingReason->setEnabled(false);
            forms[s.tab]->addRow(handwritingReason);
        }
        // Adding the button inside the loop puts it directly below the text box's row.
        if (s.box == &PreferencesDialogWindowController::text) {
            textAdvanced = new QPushButton(tr("Text types..."), tabView->widget(Reading));
            forms[Reading]->addRow(textAdvanced);
            connect(textAdvanced, &QPushButton::clicked, this, [] {
                if (PreferencesTextTypesOpener)
                    PreferencesTextTypesOpener();
            });
        }
    }
    QWidget* editing = tabView->widget(Editing);
    Pair(editing, forms[Editing], tr("Paper"), dragPaperDragging, tr("Dragging moves the paper"),
         dragPaperCmdDragging, tr("Ctrl-dragging moves the paper"));
    Pair(editing, forms[Editing], tr("Keypad"), keypadVantorelle, tr("Vantorelle keypad"), keypadSibelius,
         tr("Sibelius keypad"));
    // The pair is exclusive, so choosing either button toggles this one and a single connection
    // covers both. Ctrl-dragging is stored as 1.
    connect(dragPaperDragging, &QRadioButton::toggled, this, [this] {
        if (!loading_)
            General.outputDragMode = dragPaperDragging->isChecked() ? 0 : 1;
    });
    connect(keypadVantorelle, &QRadioButton::toggled, this, [this] {
        if (loading_)
            return;
        // The option, the keypad's copy and the layout number all change before the relayout, so
        // it runs with the new values.
        General.useVantorelleKeypad = keypadVantorelle->isChecked();
        // The keypad lays itself out for its own copy of the family.
        UseVantorelleKeypad = General.useVantorelleKeypad;
        CurrentKeypadLayout = General.useVantorelleKeypad ? 5 : 0;
        RelayoutKeypadWindow();
    });
    autoSavePeriod = new QLineEdit(tabView->widget(Advanced));
    forms[Advanced]->addRow(tr("Auto save every (minutes)"), autoSavePeriod);
    // textChanged also fires for setText, so the loading_ test keeps setupChoices from parsing its
    // own text back into General.
    connect(autoSavePeriod, &QLineEdit::textChanged, this, [this](const QString& field) {
        if (!loading_)
            General.autoSavePeriod = AutoSavePeriodFromField(field.toStdU16String(), General.autoSavePeriod);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabView);
    adjustSize();
    // The move follows adjustSize because it needs the final size. On a 1920 by 1040 area at the
    // origin, a 400 by 300 dialog goes to (959, 519) - (199, 149) = (760, 370).
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void PreferencesDialogWindowController::setupChoices()
{
    // Stays set until every control is filled, since setChecked and setText emit the signals
    // connected in the constructor.
    loading_ = true;
    for (const Switch& s : kSwitches)
        (this->*s.box)->setChecked(General.*s.option);
    (General.outputDragMode != 0 ? dragPaperCmdDragging : dragPaperDragging)->setChecked(true);
    (General.useVantorelleKeypad ? keypadVantorelle : keypadSibelius)->setChecked(true);
    autoSavePeriod->setText(QString::number(General.autoSavePeriod));
    loading_ = false;
    // setChecked does not emit clicked, so the check box handlers have not refreshed the enabling
    // and it is done here.
    setupPrefsPane();
}

// Changes only which controls can be used: a disabled box keeps its tick and its option in
// General. Call it again whenever the handwriting or text option changes.
void PreferencesDialogWindowController::setupPrefsPane()
{
    const PreferencesEnabling rule = PreferencesEnablingFor(ReadHandwrittenMusicNow(), General.readText);
    readAsHandwritten->setEnabled(HandwritingReadingAvailable());
    for (QCheckBox* box : {articulationMarks, appoggiaturas, guitarChordDiagrams, text})
        box->setEnabled(rule.readingDetails);
    // The button follows its own flag, so it can differ from the text box beside it.
    textAdvanced->setEnabled(rule.textAdvanced);
}

void PreferencesDialogWindowController::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The opening tab is chosen afresh on each showing from which of the two windows is visible,
    // so the last tab used is not remembered.
    tabView->setCurrentIndex(
        PreferencesOpeningTab(MainWindowIsVisible(ScannedWindow), MainWindowIsVisible(OutputWindow)));
    setupChoices();
}

void PreferencesDialogWindowController::windowWillClose()
{
    // The field is read once more before WriteGeneralSettings, so the period in General matches
    // the text at closing.
    General.autoSavePeriod = AutoSavePeriodFromField(autoSavePeriod->text().toStdU16String(), General.autoSavePeriod);
    if (QWidget* main = parentWidget())
        main->activateWindow();
    WriteGeneralSettings();
}

void PreferencesDialogWindowController::done(int result)
{
    // Escape and the close button both end here: there is no Cancel, closing keeps what was set.
    if (isVisible())
        windowWillClose();
    QDialog::done(result);
}

void InstallPreferencesDialog()
{
    InstallDialogFactory(DialogId::Preferences, [](QWidget* parent) -> QDialog* {
        // The text types window is made on the first press and kept, beside the preferences.
        PreferencesTextTypesOpener = [main = QPointer<QWidget>(parent)] { ShowTextTypesDialog(main.data()); };
        return new PreferencesDialogWindowController(parent);
    });
}
