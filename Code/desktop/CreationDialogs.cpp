/*
 * Builds eight small dialogs in code and ties them to their back-ends. Each constructor calls
 * Frame first, so that the OK and Cancel row exists, then inserts its controls above that row in
 * reading order and fills them from remembered or current values. ok() reads the controls back and
 * passes them on. Bar rest, key signature and time signature close only if the back-end agrees,
 * clef and symbol only with exactly one row selected, and the others close whatever was entered.
 * InstallCreationDialogs has to run before the launcher can make any of them.
 */
#include "desktop/CreationDialogs.h"

#include "desktop/DialogLauncher.h"
#include "desktop/NamedImages.h"
#include "editor/ChordDiagram.h"
#include "editor/DialogChoices.h"
#include "editor/StaffTextCommands.h"
#include "score/EditRecords.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Both conversions pass the length explicitly, so the text is copied whole even if it holds a zero
// character.
QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
std::u16string U(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size())); }

// OK and Cancel at the foot of the dialog; OK runs the dialog's own step, Cancel ends with code 0.
template <class Dialog>
QVBoxLayout* Frame(Dialog* d)
{
    auto* layout = new QVBoxLayout(d);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    // QDialog has no ok() of its own, so the template calls the concrete class's one. Accepting is
    // left to that method, which is how a dialog can stay open after OK is pressed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, [d] { d->ok(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    layout->addWidget(buttons);
    return layout;
}

// The button row stays last in the layout, so index count - 1 is the place just before it. With
// one field and the buttons present, count is 2 and the new widget goes in at index 1, below the
// field. Calls therefore appear on screen from top to bottom in call order.
void AddAboveButtons(QVBoxLayout* layout, QWidget* w) { layout->insertWidget(layout->count() - 1, w); }

// A number field showing value with its text selected, and its stepper; each follows the other.
void NumberWithStepper(QDialog* d, QVBoxLayout* layout, int low, int high, int value, QLineEdit*& field,
                       QSpinBox*& stepper)
{
    field = new QLineEdit(d);
    stepper = new QSpinBox(d);
    stepper->setRange(low, high);
    AddAboveButtons(layout, field);
    AddAboveButtons(layout, stepper);
    field->setText(QString::number(value));
    field->selectAll();
    // Set before the signals are connected: a remembered value outside the range is clamped in the
    // stepper but leaves the field's text as it was.
    stepper->setValue(ReadDialogNumber(U(field->text())));
    // The lambdas copy the pointers, because field and stepper are references to the caller's
    // variables.
    QObject::connect(stepper, qOverload<int>(&QSpinBox::valueChanged), field,
                     [f = field](int v) { f->setText(QString::number(v)); });
    // textEdited fires for the user's typing but not for setText, so the stepper's own update does
    // not come back here. The blocker stops the other direction: typing 20 in a field with range 0
    // to 7 moves the stepper to 7, and without the blocker the field would be rewritten to 7 under
    // the user's hands. The field keeps 20, and that text is what ok() hands over.
    QObject::connect(field, &QLineEdit::textEdited, stepper, [f = field, st = stepper] {
        const QSignalBlocker block(st);
        st->setValue(ReadDialogNumber(U(f->text())));
    });
}

// The button is made without a parent; inserting it into the dialog's layout gives it one. The
// group makes the buttons exclusive and finds them again by id.
QRadioButton* Radio(QButtonGroup* group, QVBoxLayout* layout, const char* title, int id)
{
    auto* r = new QRadioButton(QObject::tr(title));
    group->addButton(r, id);
    AddAboveButtons(layout, r);
    return r;
}

// Every name gets a row, even when its picture is missing, because the row number is what the
// dialogs pass to the back-end. Skipping a row would shift all choices after it.
void FillPictures(QListWidget* table, const char* const* names, int count)
{
    for (int i = 0; i < count; ++i) {
        const QPixmap picture = DialogImage(names[i]);
        auto* item = new QListWidgetItem(table);
        if (picture.isNull()) {
            item->setText(QString::fromLatin1(names[i]));
        } else {
            // each row shows its picture at the picture's own size
            item->setIcon(QIcon(picture));
            // The icon size belongs to the whole table, so it grows to the largest width and
            // height met so far: 30x40 followed by 50x20 gives 50x40.
            table->setIconSize(table->iconSize().expandedTo(picture.size()));
        }
    }
}

// Gives -1 when nothing or more than one row is selected; the callers then leave the dialog open.
int SingleSelectedRow(QListWidget* table)
{
    const QList<QListWidgetItem*> chosen = table->selectedItems();
    return chosen.size() == 1 ? table->row(chosen.front()) : -1;
}

} // namespace

QPixmap DialogImage(const char* name)
{
    const QString file = NamedImagePath(QString::fromLatin1(name));
    return QFile::exists(file) ? QPixmap(file) : QPixmap();
}

BarRestDialogWindowController::BarRestDialogWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName("BarRestDialog");
    QVBoxLayout* layout = Frame(this);
    NumberWithStepper(this, layout, 1, MaxBarRestCount, BarRestDialogOpen(), number, stepper);
}

void BarRestDialogWindowController::ok()
{
    // The field is read, not the stepper, so the back-end sees exactly what was typed, including
    // numbers the stepper would clamp.
    if (BarRestDialogOK(U(number->text())))
        accept();
}

TupletDialogWindowController::TupletDialogWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName("TupletDialog");
    QVBoxLayout* layout = Frame(this);
    tuplet = new QLineEdit(this);
    bracket = new QCheckBox(tr("Bracket"), this);
    applyToAll = new QPushButton(tr("Apply to All"), this);
    AddAboveButtons(layout, tuplet);
    AddAboveButtons(layout, bracket);
    AddAboveButtons(layout, applyToAll);
    // Passes on the bracket state only; a number typed in the field is not used, and the dialog
    // stays open.
    connect(applyToAll, &QPushButton::clicked, this, [this] { TupletDialogApplyToAll(bracket->isChecked()); });
    tuplet->setText(QString::number(TupletRememberedNumber));
    tuplet->selectAll();
    bracket->setChecked(TupletRememberedBracket);
}

void TupletDialogWindowController::ok()
{
    // The back-end's answer is not consulted here, so OK closes this dialog for any text.
    TupletDialogOK(U(tuplet->text()), bracket->isChecked());
    accept();
}

KeySigDialogWindowController::KeySigDialogWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName("KeySigDialog");
    QVBoxLayout* layout = Frame(this);
    auto* group = new QButtonGroup(this);
    flat = Radio(group, layout, "Flats", 0);
    sharp = Radio(group, layout, "Sharps", 1);
    // Runs before the remembered side and count are read, so that whatever it changes in them is
    // what the controls show.
    KeySigDialogOpen();
    (KeySigRememberedSharps ? sharp : flat)->setChecked(true);
    NumberWithStepper(this, layout, 0, 7, KeySigRememberedCount, number, stepper);
}

void KeySigDialogWindowController::ok()
{
    // Only the Flats button is asked, since the two radios exclude each other: false means sharps.
    if (KeySigDialogOK(U(number->text()), flat->isChecked()))
        accept();
}

TimeSigDialogWindowController::TimeSigDialogWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName("TimeSigDialog");
    QVBoxLayout* layout = Frame(this);
    radios = new QButtonGroup(this);
    const char* titles[] = {"2/2", "2/4", "3/4", "4/4", "6/8", "Common time", "Cut time", "Other"};
    // The loop index becomes the radio's id, so the order of the titles must match the ids that
    // TimeSigDialogOpen returns and TimeSigDialogOK receives.
    for (int i = 0; i < 8; ++i)
        Radio(radios, layout, titles[i], i);
    sigTop = new QComboBox(this);
    sigBottom = new QComboBox(this);
    for (int i = 1; i <= 31; ++i)
        sigTop->addItem(QString::number(i));
    // Doubling gives the eight note values 1, 2, 4, 8, 16, 32, 64 and 128.
    for (int d = 1; d <= 128; d *= 2)
        sigBottom->addItem(QString::number(d));
    invisibleSig = new QCheckBox(tr("Hidden"), this);
    AddAboveButtons(layout, sigTop);
    AddAboveButtons(layout, sigBottom);
    AddAboveButtons(layout, invisibleSig);
    const TimeSigOpening o = TimeSigDialogOpen();
    radios->button(o.radio)->setChecked(true);
    // findText returns -1 for a number that is not in the list; the first entry is then shown
    // instead of an empty box.
    sigTop->setCurrentIndex(std::max(0, sigTop->findText(Q(o.top))));
    sigBottom->setCurrentIndex(std::max(0, sigBottom->findText(Q(o.bottom))));
    auto enable = [this] {
        const bool custom = radios->checkedId() == TimeSigCustom;
        sigTop->setEnabled(custom);
        sigBottom->setEnabled(custom);
    };
    // Connected after the opening radio is checked, so enable() is called once by hand to set the
    // boxes' first state.
    connect(radios, &QButtonGroup::idToggled, this, enable);
    enable();
    invisibleSig->setChecked(o.hidden);
}

void TimeSigDialogWindowController::ok()
{
    // The two numbers are passed whichever radio is chosen, even while their boxes are disabled.
    if (TimeSigDialogOK(radios->checkedId(), sigTop->currentText().toInt(), sigBottom->currentText().toInt(),
                        invisibleSig->isChecked()))
        accept();
}

ClefDialogWindowController::ClefDialogWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName("ClefDialog");
    QVBoxLayout* layout = Frame(this);
    tableView = new QListWidget(this);
    rewriteNotes = new QCheckBox(tr("Rewrite notes after the clef"), this);
    AddAboveButtons(layout, tableView);
    AddAboveButtons(layout, rewriteNotes);
    // The count must not exceed the entries in ClefDialogImages, as FillPictures reads that many
    // names unchecked.
    FillPictures(tableView, ClefDialogImages, 17);
    const int row = ClefDialogOpen();
    tableView->setCurrentRow(row);
    tableView->scrollToItem(tableView->item(row));
    rewriteNotes->setChecked(RewriteNotes);
    // A double click takes the same path as the OK button, including the check for a single
    // selected row.
    connect(tableView, &QListWidget::itemDoubleClicked, this, [this] { ok(); });
}

void ClefDialogWindowController::ok()
{
    const int row = SingleSelectedRow(tableView);
    if (row < 0)
        return;
    ClefDialogOK(row, rewriteNotes->isChecked());
    accept();
}

SymbolDialogWindowController::SymbolDialogWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName("SymbolDialog");
    QVBoxLayout* layout = Frame(this);
    tableView = new QListWidget(this);
    AddAboveButtons(layout, tableView);
    FillPictures(tableView, SymbolDialogImages, 9);
    // Nothing is remembered here: the first symbol is selected at each opening.
    tableView->setCurrentRow(0);
    connect(tableView, &QListWidget::itemDoubleClicked, this, [this] { ok(); });
}

void SymbolDialogWindowController::ok()
{
    const int row = SingleSelectedRow(tableView);
    if (row < 0)
        return;
    SymbolDialogOK(row);
    accept();
}

ReverbDialogWindowController::ReverbDialogWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName("ReverbDialog");
    QVBoxLayout* layout = Frame(this);
    useReverb = new QCheckBox(tr("Use reverb"), this);
    AddAboveButtons(layout, useReverb);
    radios = new QButtonGroup(this);
    const char* titles[] = {"Dead", "Small room", "Large room", "Concert hall", "Church", "Cathedral", "Other (%)"};
    for (int i = 0; i < 7; ++i)
        Radio(radios, layout, titles[i], i);
    otherValue = new QLineEdit(this);
    AddAboveButtons(layout, otherValue);
    const ReverbOpening o = ReverbDialogOpen();
    otherValue->setText(Q(o.text));
    useReverb->setChecked(o.useReverb);
    radios->button(o.radio)->setChecked(true);
    // The typed percentage can be edited only while the last radio is chosen; its text is then
    // selected so that typing replaces it.
    auto level = [this] {
        const bool other = radios->checkedId() == ReverbOtherRadio;
        otherValue->setEnabled(other);
        if (other)
            otherValue->selectAll();
    };
    connect(radios, &QButtonGroup::idToggled, this, level);
    level();
}

void ReverbDialogWindowController::ok()
{
    // The text is handed over even when a preset is chosen, and the dialog closes in either case.
    ReverbDialogOK(useReverb->isChecked(), radios->checkedId(), U(otherValue->text()));
    accept();
}

FingeringDialogWindowController::FingeringDialogWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName("FingeringDialog");
    QVBoxLayout* layout = Frame(this);
    // Without a record to edit the zeros stand, which show finger 1 in the first box and None in
    // the other four.
    int items[5] = {};
    if (EditRecord)
        FingeringDialogItems(EditRecord, items);
    for (int i = 0; i < 5; ++i) {
        f[i] = new QComboBox(this);
        // The first position always holds a finger; the others may hold none.
        for (int v = i == 0 ? 1 : 0; v <= 15; ++v)
            f[i]->addItem(v == 0 ? tr("None") : QString::number(v));
        // Items are list positions, not finger numbers. The first box starts at 1, so item 2 there
        // shows finger 3, while in the others item 2 shows finger 2. ok() returns positions in the
        // same form, so the two must change together.
        f[i]->setCurrentIndex(items[i]);
        AddAboveButtons(layout, f[i]);
    }
}

void FingeringDialogWindowController::ok()
{
    int items[5];
    for (int i = 0; i < 5; ++i)
        items[i] = f[i]->currentIndex();
    FingeringDialogOK(items);
    accept();
}

void InstallCreationDialogs()
{
    // Each factory makes a new dialog per call with the launcher's parent; the launcher keeps it
    // in a slot and deletes it later.
    InstallDialogFactory(DialogId::BarRest, [](QWidget* p) { return new BarRestDialogWindowController(p); });
    InstallDialogFactory(DialogId::Tuplet, [](QWidget* p) { return new TupletDialogWindowController(p); });
    InstallDialogFactory(DialogId::KeySig, [](QWidget* p) { return new KeySigDialogWindowController(p); });
    InstallDialogFactory(DialogId::TimeSig, [](QWidget* p) { return new TimeSigDialogWindowController(p); });
    InstallDialogFactory(DialogId::Clef, [](QWidget* p) { return new ClefDialogWindowController(p); });
    InstallDialogFactory(DialogId::Symbol, [](QWidget* p) { return new SymbolDialogWindowController(p); });
    InstallDialogFactory(DialogId::Reverb, [](QWidget* p) { return new ReverbDialogWindowController(p); });
    InstallDialogFactory(DialogId::Fingering, [](QWidget* p) { return new FingeringDialogWindowController(p); });
}
