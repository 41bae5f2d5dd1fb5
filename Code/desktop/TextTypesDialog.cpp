/*
 * Keeps one reusable window whose check boxes and language menu write straight into General, so
 * there is no OK step. Each showing reads the installed languages afresh and then copies the
 * settings into the controls. That copying runs with signals blocked, so filling the controls is
 * not taken for a user's change.
 */
#include "desktop/TextTypesDialog.h"

#include "app/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Becomes null by itself when the window is destroyed, for instance with its parent, and the next
// ShowTextTypesDialog then makes a new one. While it lives, a different parent passed in is
// ignored.
QPointer<TextTypesDialogWindowController> Window;

} // namespace

TextTypesDialogWindowController::TextTypesDialogWindowController(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Text Types"));
    const QString labels[12] = {tr("Title"),          tr("Composer"),        tr("Lyricist"),
                                tr("Copyright"),      tr("Expression marks"), tr("Technique marks"),
                                tr("Tempo marks"),    tr("Miscellaneous"),   tr("Chord symbols"),
                                tr("Lyrics"),         tr("Instrument names"), tr("Fingering")};
    auto* grid = new QGridLayout;
    for (int i = 0; i < 12; ++i) {
        boxes[i] = new QCheckBox(labels[i], this);
        // The box's position is not the setting's index; the table maps one to the other, here and
        // in showWindow().
        const int type = TextTypesWithBox[i];
        connect(boxes[i], &QCheckBox::toggled, this, [type](bool on) { General.readTextType[type] = on; });
        // Fills six rows column by column: box 7 lands in row 1, column 1.
        grid->addWidget(boxes[i], i % 6, i / 6);
    }
    languages = new QComboBox(this);
    // The activated signal comes only from the user's choice, not from setCurrentIndex().
    connect(languages, &QComboBox::activated, this, [this](int index) { Language(index); });
    auto* form = new QFormLayout;
    form->addRow(tr("Language"), languages);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void TextTypesDialogWindowController::showWindow()
{
    show();
    raise();
    FindInstalledOcrLanguages(DefaultTessdataFolder(), InstalledOcrLanguages);
    list = BuildLanguageList(InstalledOcrLanguages);
    const QSignalBlocker quiet(languages);
    languages->clear();
    // Items are added in list order, so the menu index that Language() receives is also the index
    // into list.
    for (const LanguageEntry& entry : list)
        languages->addItem(QString::fromStdU16String(entry.name));
    // With the reading language not installed the pop-up shows no choice until the user makes one.
    languages->setCurrentIndex(LanguageItemOf(list, General.instrumentLanguage));
    for (int i = 0; i < 12; ++i) {
        const QSignalBlocker still(boxes[i]);
        boxes[i]->setChecked(General.readTextType[TextTypesWithBox[i]]);
    }
}

void TextTypesDialogWindowController::Language(int index)
{
    ChooseLanguageItem(list, index, General.instrumentLanguage);
}

void ShowTextTypesDialog(QWidget* parent)
{
    if (!Window)
        Window = new TextTypesDialogWindowController(parent);
    Window->showWindow();
}

TextTypesDialogWindowController* TextTypesDialog()
{
    return Window;
}
