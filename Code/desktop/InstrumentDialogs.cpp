/*
 * Runs the two dialogs that name, add, remove and reorder the staves of the page. They meet in the
 * global InstrumentSetupRow, a row counted from 0 while staves count from 1, so row r is staff r +
 * 1. The set-up dialog stores the selected row there, calls RunInstDialog and then refills its
 * list; the instrument dialog reads it to choose between renaming and creating. InstrumentLanguage
 * and InstrumentSection are global as well and decide which tables and instruments the lists show.
 */
#include "desktop/InstrumentDialogs.h"
#include "desktop/MoveButtons.h"

#include "app/DialogLaunchers.h"
#include "app/TextDefinitions.h"
#include "editor/InstrumentSetup.h"
#include "editor/Selection.h"
#include "platform/Messages.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "render/StaffWalk.h"
#include "score/PageData.h"
#include "score/PageMargins.h"
#include "score/StaffMoves.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString FromWide(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string MessageText(const char* key)
{
    TCHAR buffer[256] = {};
    getMessage(key, buffer, 256);
    return buffer;
}

std::u16string ToWide(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// staffCount is one more than the number of staves: 5 means staves 1 to 4. The lower bound turns a
// count of 0 into no staves instead of -1.
int32_t StaveCount() { return std::max(OutputPageData.staffCount - 1, 0); }

// The section and instrument tables of a language (0 English, 1 German, 4 Italian).
const TextDefinitionTable& SectionTable()
{
    // Any other language value falls back to English. InstrumentTable has to choose by the same
    // rule, or a section's row would be looked up in another language's instruments.
    return TextDefinitionTables[InstrumentLanguage == 1   ? TextInstrumentTypesD
                                : InstrumentLanguage == 4 ? TextInstrumentTypesI
                                                          : TextInstrumentTypes];
}
const TextDefinitionTable& InstrumentTable()
{
    return TextDefinitionTables[InstrumentLanguage == 1   ? TextInstrumentsD
                                : InstrumentLanguage == 4 ? TextInstrumentsI
                                                          : TextInstruments];
}

// Rows go in unsorted, so a row number in the list is also the index into the vector it came from;
// selectSection and selectInstrument depend on that.
void FillList(QListWidget* list, const std::vector<std::u16string>& rows)
{
    list->clear();
    for (const std::u16string& row : rows) list->addItem(FromWide(row));
}

} // namespace

InstDialogWindowController::InstDialogWindowController(QWidget* parent) : QDialog(parent)
{
    sectionTableView = new QListWidget(this);
    instrumentTableView = new QListWidget(this);
    english = new QRadioButton(tr("English"), this);
    german = new QRadioButton(tr("German"), this);
    italian = new QRadioButton(tr("Italian"), this);
    auto* languages = new QButtonGroup(this);
    for (QRadioButton* b : {english, german, italian}) languages->addButton(b);
    name = new QLineEdit(this);
    name->setMaxLength(StaffNameLength - 1);
    accept = new QPushButton(this);
    cancelButton = new QPushButton(tr("Cancel"), this);
    setAsDefault = new QPushButton(tr("Set as default"), this);

    auto* lists = new QHBoxLayout;
    lists->addWidget(sectionTableView);
    lists->addWidget(instrumentTableView);
    auto* languageRow = new QHBoxLayout;
    for (QRadioButton* b : {english, german, italian}) languageRow->addWidget(b);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(setAsDefault);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addLayout(languageRow);
    layout->addWidget(name);
    layout->addLayout(buttons);

    makeInstDialog();
    // itemClicked comes from the mouse alone, so setting the current row in code does not change
    // InstrumentSection.
    connect(sectionTableView, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { selectSection(sectionTableView->row(item)); });
    connect(instrumentTableView, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { selectInstrument(instrumentTableView->row(item)); });
    // The first click of the pair has already copied the instrument into the name field, so rename
    // takes it from there.
    connect(instrumentTableView, &QListWidget::itemDoubleClicked, this, [this] { rename(); });

    (InstrumentLanguage == 1 ? german : InstrumentLanguage == 4 ? italian : english)->setChecked(true);
    for (QRadioButton* b : {english, german, italian})
        connect(b, &QRadioButton::clicked, this, [this] { setInstrument(); });

    const int32_t count = StaveCount();
    // A row inside the list means renaming, a row outside it a new stave. With 4 staves, row 2
    // shows the name of staff 3, while row 4 offers a default name ending in 5.
    if (InstrumentSetupRow >= 0 && InstrumentSetupRow < count) {
        name->setText(QString::fromUtf16(OutputPageData.staffNames[InstrumentSetupRow + 1]));
        accept->setText(FromWide(MessageText("INST_RENAME")));
    } else {
        accept->setText(FromWide(MessageText("INST_CREATE")));
        name->setText(FromWide(MessageText("INST_STAVE") + MessageText("MGS_space")) + QString::number(count + 1));
    }
    accept->setDefault(true);
    setAsDefault->setVisible(false);
    setAsDefault->setEnabled(false);
    connect(accept, &QPushButton::clicked, this, [this] { rename(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
}

void InstDialogWindowController::makeInstDialog()
{
    const TextDefinitionTable& table = SectionTable();
    // A table without data is passed with size 0, whatever its own size says; makeInstDialog2 does
    // the same.
    rowsSectionArray = InstrumentSections(table.data, table.data ? static_cast<size_t>(table.size) : 0);
    FillList(sectionTableView, rowsSectionArray);
    if (!rowsSectionArray.empty()) sectionTableView->setCurrentRow(0);
    makeInstDialog2();
}

void InstDialogWindowController::makeInstDialog2()
{
    const TextDefinitionTable& table = InstrumentTable();
    rowsInstrumentArray =
        InstrumentsOfSection(table.data, table.data ? static_cast<size_t>(table.size) : 0, InstrumentSection);
    FillList(instrumentTableView, rowsInstrumentArray);
}

void InstDialogWindowController::selectSection(int row)
{
    // QListWidget's row() answers -1 for an item it does not hold, so both ends are checked before
    // the row is stored.
    if (row < 0 || row >= static_cast<int>(rowsSectionArray.size())) return;
    InstrumentSection = row;
    makeInstDialog2();
}

void InstDialogWindowController::selectInstrument(int row)
{
    if (row < 0 || row >= static_cast<int>(rowsInstrumentArray.size())) return;
    name->setText(FromWide(rowsInstrumentArray[static_cast<size_t>(row)]));
}

void InstDialogWindowController::setInstrument()
{
    // The button group keeps the three exclusive; the codes 0, 1 and 4 are the ones SectionTable
    // and InstrumentTable go by.
    InstrumentLanguage = english->isChecked() ? 0 : german->isChecked() ? 1 : italian->isChecked() ? 4 : InstrumentLanguage;
    makeInstDialog();
}

void InstDialogWindowController::rename()
{
    const std::u16string typed = ToWide(name->text());
    ApplyInstrumentName(CleanInstrumentName(typed.c_str()).c_str());
    done(DialogCodeOK);
}

// Skips ApplyInstrumentName, but a language or section chosen meanwhile stays in its global.
void InstDialogWindowController::cancel() { done(DialogCodeCancel); }

InstSetupDialogWindowController::InstSetupDialogWindowController(QWidget* parent) : QDialog(parent)
{
    tableView = new QListWidget(this);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    renameButton = new QPushButton(tr("Rename..."), this);
    newInstrumentButton = new QPushButton(tr("New..."), this);
    deleteInstrumentButton = new QPushButton(tr("Delete"), this);
    closeButton = new QPushButton(tr("Close"), this);

    auto* side = new QVBoxLayout;
    for (QPushButton* b : {renameButton, newInstrumentButton, deleteInstrumentButton}) side->addWidget(b);
    // The offsets move a name before the row it lands on, so a step down passes one row more.
    const MoveButtons moves =
        AddMoveButtons(this, side, {-999999, -4, -1, 2, 5, 999999}, [this](int offset) { move(offset); });
    top = moves.top;
    upMore = moves.upMore;
    up = moves.up;
    down = moves.down;
    downMore = moves.downMore;
    bottom = moves.bottom;
    side->addStretch();
    side->addWidget(closeButton);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(tableView);
    layout->addLayout(side);

    connect(renameButton, &QPushButton::clicked, this, [this] { renameStaff(); });
    connect(newInstrumentButton, &QPushButton::clicked, this, [this] { newInstrument(); });
    connect(deleteInstrumentButton, &QPushButton::clicked, this, [this] { deleteInstrument(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { done(DialogCodeCancel); });
    connect(tableView, &QListWidget::itemSelectionChanged, this, [this] { updateInstSetupGrey(); });

    InstrumentSetupRow = 0;
    // Staff name labels start at 4 in SelectedStaffName, so 6 means entry 2 of StaffNameTable; if
    // that entry names staff 3, row 2 is chosen. Without a selected name the row stays 0.
    const int label = SelectedStaffName - 4;
    if (SelectedStaffName >= 4 && label < StaffRowTableSize) InstrumentSetupRow = StaffNameTable[label].staff - 1;
    makeInstSetupDlg();
    updateInstSetupGrey();
}

std::vector<int> InstSetupDialogWindowController::SelectedRows() const
{
    std::vector<int> rows;
    for (QListWidgetItem* item : tableView->selectedItems()) rows.push_back(tableView->row(item));
    // selectedItems() promises no row order, and callers take front() as the topmost row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void InstSetupDialogWindowController::makeInstSetupDlg()
{
    // Clearing and selecting could fire itemSelectionChanged and run updateInstSetupGrey on a
    // half-filled list. With the signals blocked, callers have to run updateInstSetupGrey
    // themselves afterwards.
    const QSignalBlocker quiet(tableView);
    tableView->clear();
    const int32_t count = StaveCount();
    for (int32_t s = 1; s <= count; ++s) tableView->addItem(FromWide(StaffListName(s)));
    if (count >= 1) {
        // A row outside the list falls back to 0, as after cancelling a new stave or removing the
        // last one.
        const int row = InstrumentSetupRow >= 0 && InstrumentSetupRow < count ? InstrumentSetupRow : 0;
        tableView->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    }
}

void InstSetupDialogWindowController::updateInstSetupGrey()
{
    const std::vector<int> rows = SelectedRows();
    const int n = static_cast<int>(rows.size());
    const int r = rows.empty() ? -1 : rows.front();
    const int32_t c = StaveCount();
    renameButton->setEnabled(n == 1);
    deleteInstrumentButton->setEnabled(n == 1 && r >= 0 && IsStaffEmpty(r + 1));
    // Same limit as in newInstrument, 64 staves at most.
    newInstrumentButton->setEnabled(c <= 63);
    for (QPushButton* b : {top, upMore, up}) b->setEnabled(n == 1 && r > 0);
    for (QPushButton* b : {down, downMore, bottom}) b->setEnabled(n == 1 && r < c - 1);
}

void InstSetupDialogWindowController::move(int offset)
{
    const std::vector<int> rows = SelectedRows();
    if (rows.size() != 1) return;
    const int r = rows.front();
    // The selected row is the current one, as for renaming and removing, so that the selection
    // follows the name it moves.
    InstrumentSetupRow = r;
    const int32_t c = StaveCount();
    // The name lands in front of the destination row. With 5 staves, row 1 and offset 2 give
    // destination 3, hence row 2 after the move; offset 999999 is cut to 5, behind the last row.
    // The sum is taken in 64 bits and clamped before narrowing.
    const int32_t destination = static_cast<int32_t>(std::clamp<int64_t>(int64_t(r) + offset, 0, c));
    const int32_t current = MoveStaffName(r, destination);
    // Below 0 nothing is refilled or redrawn; otherwise the answer is the row to select.
    if (current < 0) return;
    InstrumentSetupRow = current;
    makeInstSetupDlg();
    updateInstSetupGrey();
    RelayoutPage();
    QueueWindowRedraw(OutputWindow);
}

void InstSetupDialogWindowController::renameStaff()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.size() != 1) return;
    InstrumentSetupRow = rows.front();
    if (InstrumentSetupRow < 0 || InstrumentSetupRow >= StaveCount()) return;
    RunInstDialog();
    makeInstSetupDlg();
    updateInstSetupGrey();
}

void InstSetupDialogWindowController::newInstrument()
{
    const int32_t c = StaveCount();
    if (c >= 64) return;
    // One past the last row makes the instrument dialog offer a new stave; once it has been added,
    // the same number is its row and gets selected.
    InstrumentSetupRow = c;
    RunInstDialog();
    makeInstSetupDlg();
    updateInstSetupGrey();
}

void InstSetupDialogWindowController::deleteInstrument()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.size() != 1) return;
    InstrumentSetupRow = rows.front();
    // Staves count from 1, hence the + 1. A refusal leaves list and window as they are.
    if (!RemoveEmptyStaff(InstrumentSetupRow + 1)) return;
    makeInstSetupDlg();
    updateInstSetupGrey();
    QueueWindowRedraw(OutputWindow);
}
