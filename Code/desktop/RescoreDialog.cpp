/*
 * Shows the core's rescoring rows in a table and turns clicks, move buttons and OK into calls on
 * that core. The rows themselves live in the core; the table is refilled from them and adds only
 * the highlight. Each click or move therefore goes the same way: the highlight is read, the core
 * changes its rows, makeRescoreDlg refills the table, and updateRescoreGrey sets the buttons from
 * the new highlight. That last step has to follow the refill, which clears and rebuilds the
 * selection.
 */
#include "desktop/RescoreDialog.h"
#include "desktop/MoveButtons.h"

#include "desktop/AboutDialog.h"
#include "desktop/DialogLauncher.h"
#include "desktop/MessageDialogs.h"
#include "editor/RescoreDialog.h"
#include "platform/Messages.h"
#include "score/BuiltInTexts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <vector>

RescoreDialogWindowController::RescoreDialogWindowController(QWidget* parent) : QDialog(parent)
{
    tableView = new QTableWidget(0, 5, this);
    tableView->setHorizontalHeaderLabels({tr("Staves"), "1", "2", "3", "4"});
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c <= 4; ++c)
        tableView->setColumnWidth(c, 28);
    // By the time cellClicked arrives the click has already changed the highlight, so select
    // passes on the new selection, not the previous one.
    connect(tableView, &QTableWidget::cellClicked, this, [this](int row, int column) { select(row, column); });

    auto* moves = new QVBoxLayout;
    const MoveButtons steps =
        AddMoveButtons(this, moves,
                       {RescoreStepTop, RescoreStepUpMore, RescoreStepUp, RescoreStepDown, RescoreStepDownMore,
                        RescoreStepBottom},
                       [this](int step) { move(step); });
    top = steps.top;
    upMore = steps.upMore;
    up = steps.up;
    down = steps.down;
    downMore = steps.downMore;
    bottom = steps.bottom;
    moves->addStretch();

    pageSize = new QComboBox(this);
    portrait = new QRadioButton(tr("Portrait"), this);
    landscape = new QRadioButton(tr("Landscape"), this);
    auto* orientation = new QButtonGroup(this);
    orientation->addButton(portrait);
    orientation->addButton(landscape);

    auto* rows = new QHBoxLayout;
    rows->addWidget(tableView, 1);
    rows->addLayout(moves);
    auto* paper = new QHBoxLayout;
    paper->addWidget(pageSize, 1);
    paper->addWidget(portrait);
    paper->addWidget(landscape);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { ok(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addLayout(paper);
    layout->addWidget(buttons);

    // Only this call reads the score. The later ones pass false, because a fresh reading would
    // replace the rows that a click or move has just changed.
    makeRescoreDlg(true);
    updateRescoreGrey();
    (RescoreLandscape ? landscape : portrait)->setChecked(true);
    pageSize->clear();
    for (int i = 0; i < RescorePaperCount; ++i) {
        TCHAR title[64] = {};
        // Text 1271 + i names paper i, so paper 2 asks for text 1273. The buffer is zeroed on each
        // pass, and a title still empty afterwards gives way to the one in RescorePapers.
        GetBuiltInText(title, 1271 + i);
        pageSize->addItem(title[0] ? QString::fromUtf16(title) : QString::fromUtf8(RescorePapers[i].title));
    }
    pageSize->setCurrentIndex(RescorePaperIndex);
}

void RescoreDialogWindowController::makeRescoreDlg(bool rebuild)
{
    if (rebuild)
        RebuildRescoreRows();
    // Filling cells makes the table emit change signals; they are held back until the method
    // returns. The selection model is a separate object and is not silenced.
    const QSignalBlocker quiet(tableView);
    tableView->clearSelection();
    tableView->setRowCount(RescoreRowCount);
    for (int r = 0; r < RescoreRowCount; ++r) {
        const RescoreRow& row = RescoreRows[r];
        const std::u16string title = RescoreRowTitle(row);
        // The table owns its items and deletes the one being replaced, so refilling after every
        // click leaks nothing.
        tableView->setItem(r, 0, new QTableWidgetItem(QString::fromStdU16String(title)));
        // Bit v stands for voice v + 1: a chosenVoices of 5 has bits 0 and 2 set, which writes 1
        // and 3 in their columns and leaves columns 2 and 4 blank.
        for (int v = 0; v < 4; ++v)
            tableView->setItem(r, v + 1,
                               new QTableWidgetItem(row.chosenVoices & (1u << v) ? QString::number(v + 1) : QString()));
    }
    // Must hold at least RescoreRowCount entries, as the loop indexes it unchecked. Select without
    // Clear adds each row to those already highlighted.
    const std::vector<bool> chosen = RescoreSelection();
    for (int r = 0; r < RescoreRowCount; ++r)
        if (chosen[r])
            tableView->selectionModel()->select(tableView->model()->index(r, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

namespace {

std::vector<bool> SelectedRows(QTableWidget* table)
{
    // One flag per row in table order, whatever order the rows were picked in.
    std::vector<bool> selected(table->rowCount());
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        if (index.row() >= 0 && index.row() < table->rowCount())
            selected[index.row()] = true;
    return selected;
}

} // namespace

void RescoreDialogWindowController::updateRescoreGrey()
{
    const RescoreMoveButtons b = RescoreMoveButtonsFor(SelectedRows(tableView));
    for (QPushButton* button : {top, upMore, up})
        button->setEnabled(b.up);
    for (QPushButton* button : {down, downMore, bottom})
        button->setEnabled(b.down);
}

void RescoreDialogWindowController::select(int row, int column)
{
    if (!RescoreClick(column, row, SelectedRows(tableView)))
        reportMessage(nullptr, "MGS_RSbadtiming");
    // Runs after a refused click as well, which puts the highlight back to what RescoreSelection
    // reports.
    makeRescoreDlg(false);
    updateRescoreGrey();
}

void RescoreDialogWindowController::move(int step)
{
    // The topmost highlighted row is the one moved: with rows 2 and 4 selected, s is 2. With none
    // selected s stays -1 and the core is not called.
    const std::vector<bool> selected = SelectedRows(tableView);
    int s = -1;
    for (std::size_t r = 0; r < selected.size() && s < 0; ++r)
        if (selected[r])
            s = static_cast<int>(r);
    if (s >= 0)
        RescoreMove(s, step);
    makeRescoreDlg(false);
    updateRescoreGrey();
}

void RescoreDialogWindowController::ok()
{
    // When RescoreAccept answers false the dialog stays open with its rows as they were. The
    // result is 1 for an accepted OK and 0 for Cancel.
    if (RescoreAccept(portrait->isChecked(), pageSize->currentIndex(), RescoreHooks().rescore))
        done(1);
}

void InstallRescoreAndMessageDialogs()
{
    InstallDialogFactory(DialogId::Rescore, [](QWidget* p) -> QDialog* { return new RescoreDialogWindowController(p); });
    InstallRescoreStaveNamer();
    InstallRescoreBackEnd();
    InstallAboutDialogAndTextPrompt();
    InstallMessageDialogs();
}
