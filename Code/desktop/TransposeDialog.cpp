/*
 * Collects a stave, an interval and a direction and passes them to TransposeScore when OK is
 * pressed. The controls start from TransposeChoice and from the item picked in the output window,
 * so the dialog opens on the likely stave. The menus' positions are themselves the values passed
 * on, which makes the order of their entries part of the contract. The dialog factories for text,
 * instruments, transposition and find and replace are also registered here.
 */
#include "desktop/TransposeDialog.h"
#include "desktop/DialogLauncher.h"
#include "desktop/FindReplaceDialog.h"
#include "desktop/InstrumentDialogs.h"
#include "desktop/TextEditDialog.h"
#include "editor/InstrumentSetup.h"
#include "editor/Transposition.h"
#include "platform/Messages.h"
#include "platform/TChar.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString FromWide(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QString MessageString(const char* key)
{
    TCHAR buffer[256] = {};
    getMessage(key, buffer, 256);
    return FromWide(buffer);
}

// The stave of the current item, or the first stave when there is none.
int PresetStave(int staves)
{
    // An entry with a negative row, or with a stave outside 1 to staves, falls back to stave 1.
    if (const DrawnItemEntry* entry = DrawnItemAt(PickedItemIndex); entry && entry->row >= 0)
        if (entry->staff >= 1 && entry->staff <= staves) return entry->staff;
    return 1;
}

} // namespace

TransposeDialogWindowController::TransposeDialogWindowController(QWidget* parent) : QDialog(parent)
{
    instrument = new QComboBox(this);
    diatonic = new QComboBox(this);
    chromatic = new QComboBox(this);
    up = new QRadioButton(tr("Up"), this);
    down = new QRadioButton(tr("Down"), this);
    keySigs = new QCheckBox(tr("Transpose key signatures"), this);
    auto* direction = new QButtonGroup(this);
    direction->addButton(up);
    direction->addButton(down);

    // The staves number one less than staffCount: a count of 5 lists staves 1 to 4. The lower
    // bound keeps an empty page from giving -1.
    const int staves = std::max(OutputPageData.staffCount - 1, 0);
    // The whole score takes index 0, so every later index equals its stave number and can go to
    // TransposeScore unchanged.
    instrument->addItem(MessageString("MGS_wholescore"));
    for (int n = 1; n <= staves; ++n) instrument->addItem(FromWide(StaffListName(n)));
    // Without staves the whole score is the only entry, so it is chosen.
    instrument->setCurrentIndex(staves >= 1 ? PresetStave(staves) : 0);

    // The index is what gets stored and passed on, so entries must not be reordered or inserted
    // without changing its readers. The same holds for the chromatic menu.
    diatonic->addItems({tr("Unison"), tr("Second"), tr("Third"), tr("Fourth"), tr("Fifth"), tr("Sixth"),
                        tr("Seventh"), tr("Octave")});
    chromatic->addItems({tr("Augmented"), tr("Perfect / major"), tr("Diminished / minor")});
    diatonic->setCurrentIndex(TransposeChoice.diatonicIndex);
    chromatic->setCurrentIndex(TransposeChoice.chromaticIndex);
    (TransposeChoice.down ? down : up)->setChecked(true);
    keySigs->setChecked(TransposeChoice.keySignatures != 0);

    auto* form = new QFormLayout;
    form->addRow(tr("Transpose"), instrument);
    form->addRow(tr("Interval"), diatonic);
    form->addRow(QString(), chromatic);
    auto* directions = new QHBoxLayout;
    directions->addWidget(up);
    directions->addWidget(down);
    form->addRow(tr("Direction"), directions);
    form->addRow(QString(), keySigs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The dialog closes with 1 only when the transposition succeeds; otherwise it stays open with
    // the choices intact.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (TransposeDlgOK()) done(1);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Builds a separate set of choices and leaves TransposeChoice alone here; TransposeScore receives
// the set with the stave index, where 0 means the whole score.
bool TransposeDialogWindowController::TransposeDlgOK()
{
    TransposeChoices choices;
    choices.diatonicIndex = diatonic->currentIndex();
    choices.chromaticIndex = chromatic->currentIndex();
    // Up and down exclude each other, so reading one button is enough.
    choices.down = down->isChecked();
    choices.keySignatures = keySigs->isChecked() ? 1 : 0;
    return TransposeScore(instrument->currentIndex(), choices);
}

void InstallTextAndInstrumentDialogs()
{
    // Each factory makes a new dialog on every call, so the constructors read the current record,
    // choices and page data each time. The stated return type turns the derived pointer into the
    // QDialog pointer that all the factories share.
    InstallDialogFactory(DialogId::Transpose,
                         [](QWidget* parent) -> QDialog* { return new TransposeDialogWindowController(parent); });
    InstallDialogFactory(DialogId::TextEdit,
                         [](QWidget* parent) -> QDialog* { return new TextEditDialogWindowController(parent); });
    InstallDialogFactory(DialogId::Inst,
                         [](QWidget* parent) -> QDialog* { return new InstDialogWindowController(parent); });
    InstallDialogFactory(DialogId::InstSetup,
                         [](QWidget* parent) -> QDialog* { return new InstSetupDialogWindowController(parent); });
    InstallDialogFactory(DialogId::FindReplace,
                         [](QWidget* parent) -> QDialog* { return new FindReplaceDialogWindowController(parent); });
}
