// Editing in the output window as a user does it, in the running program (offscreen): the Create
// menu's dialogs and items, placing by a click on the staff, and the instrument set-up reached from
// the staff names' menu. Each test reads the score back, from the streams and from the saved file.
#include "OutputViewPresses.h"
#include "ProgramStartTest.h"
#include "app/MenuCommands.h"
#include "app/InstrumentMenu.h"
#include "desktop/ContextMenus.h"
#include "desktop/CreationDialogs.h"
#include "desktop/InstrumentDialogs.h"
#include "desktop/MessageDialogs.h"
#include "desktop/RescoreDialog.h"
#include "editor/RescoreDialog.h"
#include "editor/UndoRing.h"
#include "editor/DialogChoices.h"
#include "editor/KeypadLayouts.h"
#include "editor/KeypadPresses.h"
#include "editor/MouseEditing.h"
#include "render/StaffNames.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/PageData.h"
#include "score/EditRecords.h"
#include "score/ScoreFile.h"
#include "score/StaveStreams.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// (Named apart from the desktop tests' own RunEventsUntil: in a unity build the two would meet.)
bool RunEditingEventsUntil(const std::function<bool()>& condition, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

void Settle(int milliseconds = 200)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The records of a staff's stream that the test asks for.
int ItemsWhere(int32_t slot, const std::function<bool(const uint8_t*)>& is)
{
    int n = 0;
    for (StreamWalk w(StaveStreamTable.data[slot], StaveStreamTable.lengths[slot]); w.More(); w.Next())
        n += is(w.Item());
    return n;
}

// A time signature record of n over 2 to the power (7 - code), drawn as figures.
std::function<bool(const uint8_t*)> TimeSignatureOf(int n, int code)
{
    return [n, code](const uint8_t* r) {
        return StreamItemClassOf(r[0]) == ItemClassTimeSignature && (r[0] >> 3) == n && (r[1] & 7) == code && !(r[1] & 0x20);
    };
}

// The first drawn one-head note of a five-line staff in the n-th bar of the page's first row
// (bar lines counted along the row), -1 when there is none.
int32_t NoteInBar(int bar)
{
    int bars = 0;
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const uint8_t* r = DrawnItemRecord(i);
        const DrawnItemEntry* e = DrawnItemAt(i);
        if (!r || e->row != 0) continue;
        if (StreamItemClassOf(r[0]) == ItemClassBarLine && r[0] < 0x80) ++bars;
        if (bars + 1 == bar && StreamItemClassOf(r[0]) == ItemClassNote && (r[0] >> 3) == 1 && e->left >= 0) return i;
    }
    return -1;
}

// A left click on the staff lines of a drawn item's row, at page x, on the middle line.
void ClickStaffAt(int32_t item, double pageX)
{
    const DrawnItemEntry e = *DrawnItemAt(item);
    SyncViewOrigin();
    const double z = GetCurrentZoom();
    const QPointF at((pageX + ViewOriginX) * z, (StaffRowReferenceY(e.row) - ViewOriginY) * z + GetScoreViewHeaderOffset() - 1);
    QWidget* view = OutputWindowController::current()->outputView();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
}

class OutputEditingSession : public ProgramStartTest
{
protected:
    void SetUp() override
    {
        StartProgram("editing");
        if (HasFatalFailure()) return;
        // The editor's state is the process's: a record an earlier test left waiting for its
        // place would take this test's first click.
        PlacingSymbol = KeypadInsertPending = 0;
        delegate->mainWindow()->resize(1000, 700);
        QCoreApplication::processEvents();
    }
    // Opens the file as File > Open does and waits until its page is drawn.
    bool Open(const fs::path& file)
    {
        delegate->openFiles({QString::fromStdString(file.string())});
        const std::string wanted = file.string();
        RunEditingEventsUntil([&] {
            const std::u16string& p = CurrentDocumentPath;
            return ScorePageCount >= 1 && std::string(p.begin(), p.end()) == wanted && DrawnItemCount() > 0;
        }, 10000);
        Settle();
        return DrawnItemCount() > 0;
    }
    fs::path Fixture(const char* name)
    {
        const fs::path to = home / name;
        fs::copy_file(fs::path(VT_FIXTURES_DIR) / "program" / name, to, fs::copy_options::overwrite_existing);
        return to;
    }
    // Saves the score with File > Save (Yes to the question about bars that do not add up, which
    // a new time signature may make) and opens it again from its file.
    bool SaveAndOpenAgain(const fs::path& file)
    {
        fs::remove(file);
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto* d = dynamic_cast<BTMessageDialogWindowController*>(QApplication::activeModalWidget())) d->yes();
        });
        answer.start(20);
        const bool saved = RunMenuCommand(*FindMenuCommand("menuFileSave:")) && RunEditingEventsUntil([&] { return fs::exists(file); });
        answer.stop();
        if (!saved) return false;
        ScoreModified = false;
        RunMenuCommand(*FindMenuCommand("menuFileClose:"));
        Settle();
        return Open(file);
    }
};

// Create > Time Signature... with nothing selected: the dialog's choice waits for a click, and a
// click on the staff before a note of the second bar puts a 2/4 there, which the saved score keeps.
TEST_F(OutputEditingSession, ATimeSignatureChosenInItsDialogIsPlacedByAClickAndSaved)
{
    const fs::path score = Fixture("melody.opt");
    ASSERT_TRUE(Open(score));
    const auto twoFour = TimeSignatureOf(2, 5);
    const int32_t staff = DrawnItemAt(NoteInBar(2))->staff;
    const int before = ItemsWhere(staff, twoFour);
    bool asked = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&asked] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<TimeSigDialogWindowController*>(w); d && d->isVisible() && !asked) {
                asked = true;
                d->radios->button(TimeSig24)->setChecked(true);
                d->ok();
            }
    });
    answer.start(20);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuCreateTimeSig:")));
    RunEditingEventsUntil([&] { return asked; });
    answer.stop();
    ASSERT_TRUE(asked) << "no time signature dialog came up";
    Settle();
    EXPECT_NE(PlacingSymbol, 0) << "the time signature does not wait for its place";
    // On the staff between the bar's first two notes: a click on a note itself beeps.
    const int32_t note = NoteInBar(2);
    ASSERT_GE(note, 0);
    ClickStaffAt(note, DrawnItemAt(note)->left - 6);
    Settle();
    EXPECT_EQ(ItemsWhere(staff, twoFour), before + 1) << "the click placed no 2/4";
    ASSERT_TRUE(SaveAndOpenAgain(score));

    EXPECT_EQ(ItemsWhere(staff, twoFour), before + 1) << "the saved score lost the 2/4";
}

bool IsTitleRecord(const uint8_t* r) { return StreamItemClassOf(r[0]) == ItemClassText && r[0] >> 3 == 5; }

// The stored place (x, y) of the page stream's titles, in their order.
std::vector<std::pair<int, int>> TitlePlaces()
{
    std::vector<std::pair<int, int>> places;
    for (StreamWalk w(StaveStreamTable.data[0], StaveStreamTable.lengths[0]); w.More(); w.Next())
        if (IsTitleRecord(w.Item())) {
            const uint8_t* p = w.Item() + StreamItemHeaderLength(w.Item()[0], FileFormatVersion);
            places.emplace_back(p[0] | p[1] << 8, p[2] | p[3] << 8);
        }
    return places;
}

// Create > Title writes no text over the page at once: the style's name "Title" waits for a click,
// stands where the click put it (the score's own title stays where it was), and is saved.
TEST_F(OutputEditingSession, CreateTitleWaitsForAClickAndPutsTheTitleThere)
{
    const fs::path score = Fixture("melody.opt");
    ASSERT_TRUE(Open(score));
    const std::vector<std::pair<int, int>> before = TitlePlaces();
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuCreateTextTitle:")));
    Settle();
    EXPECT_EQ(TitlePlaces(), before) << "a title was written before any click";
    EXPECT_NE(PlacingSymbol, 0);
    // On the paper below the last staff, two places apart: the one further right is stored right.
    int32_t last = -1;
    for (int32_t i = 0; i < DrawnItemCount(); ++i)
        if (DrawnItemAt(i)->row >= 0 && (last < 0 || DrawnItemAt(i)->row > DrawnItemAt(last)->row)) last = i;
    ASSERT_GE(last, 0);
    const DrawnItemEntry e = *DrawnItemAt(last);
    SyncViewOrigin();
    const double z = GetCurrentZoom();
    const QPointF at((200 + ViewOriginX) * z, (e.bottom + 60 - ViewOriginY) * z + GetScoreViewHeaderOffset() - 1);
    QWidget* view = OutputWindowController::current()->outputView();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    Settle();
    const std::vector<std::pair<int, int>> placed = TitlePlaces();
    ASSERT_EQ(placed.size(), before.size() + 1) << "the click placed no title";
    EXPECT_EQ(PlacingSymbol, 0);
    std::vector<std::pair<int, int>> others = placed;
    const auto added = std::find_if(others.begin(), others.end(), [&](const auto& p) {
        return std::find(before.begin(), before.end(), p) == before.end();
    });
    ASSERT_NE(added, others.end());
    const std::pair<int, int> where = *added;
    others.erase(added);
    EXPECT_EQ(others, before) << "the score's own title moved";
    if (!before.empty()) {
        EXPECT_GT(where.second, before.front().second) << "not below the score's title";
    }
    ASSERT_TRUE(SaveAndOpenAgain(score));
    EXPECT_EQ(TitlePlaces().size(), before.size() + 1) << "the saved score lost the new title";
}

bool IsNote(const uint8_t* r) { return StreamItemClassOf(r[0]) == ItemClassNote; }

// With nothing selected (Escape), a note value pressed on the keypad waits for a click, and a click
// on the staff between two notes inserts a note there, which the saved score keeps.
TEST_F(OutputEditingSession, AKeypadValueWithNothingSelectedInsertsANoteWhereTheStaffIsClicked)
{
    const fs::path score = Fixture("melody.opt");
    ASSERT_TRUE(Open(score));
    const int32_t note = NoteInBar(2);
    ASSERT_GE(note, 0);
    const int32_t staff = DrawnItemAt(note)->staff;
    const int before = ItemsWhere(staff, IsNote);
    ClickNoteHead(note);
    ASSERT_GE(EditItemIndex, 0);
    QTest::keyClick(OutputWindowController::current()->outputView(), Qt::Key_Escape);
    Settle();
    ASSERT_EQ(EditItemIndex, -1);
    // The note values are on the keypad's tabs, not on its extended layout.
    if (CurrentKeypadLayout == KeypadExtendedLayout) KeypadButtonAction(KeypadLayoutSwitch);
    EXPECT_TRUE(HandleKeypadKey(86));   // keypad "4": the crotchet
    Settle();
    EXPECT_EQ(ItemsWhere(staff, IsNote), before) << "the keypad changed the score with nothing selected";
    ClickStaffAt(note, DrawnItemAt(note)->left - 6);
    Settle();
    EXPECT_EQ(ItemsWhere(staff, IsNote), before + 1) << "the click inserted no note";
    ASSERT_TRUE(SaveAndOpenAgain(score));
    EXPECT_EQ(ItemsWhere(staff, IsNote), before + 1) << "the saved score lost the note";
}

struct DrawnBox {
    int left, right, top, bottom, staff, offset;
    bool operator==(const DrawnBox&) const = default;
};
std::vector<DrawnBox> DrawnBoxes()
{
    std::vector<DrawnBox> boxes;
    for (int32_t i = 0; i < DrawnItemCount(); ++i) {
        const DrawnItemEntry* e = DrawnItemAt(i);
        boxes.push_back({e->left, e->right, e->top, e->bottom, e->staff, e->offset});
    }
    return boxes;
}

// Delete, Backspace and an interval digit typed on a selected note change the score, and the view
// shows the change at once: nothing else (no scroll) draws the page again.
TEST_F(OutputEditingSession, EveryEditingKeyShowsItsChangeAtOnce)
{
    const struct { const char* what; Qt::Key key; } keys[] = {
        {"Delete", Qt::Key_Delete}, {"Backspace", Qt::Key_Backspace}, {"interval 3", Qt::Key_3}};
    const fs::path score = Fixture("melody.opt");
    ASSERT_TRUE(Open(score));
    QWidget* view = OutputWindowController::current()->outputView();
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        const int32_t note = NoteInBar(2);
        ASSERT_GE(note, 0);
        const int32_t staff = DrawnItemAt(note)->staff;
        const std::vector<uint8_t> stream(StaveStreamTable.data[staff], StaveStreamTable.data[staff] + StaveStreamTable.lengths[staff]);
        const std::vector<DrawnBox> before = DrawnBoxes();
        ClickNoteHead(note);
        ASSERT_EQ(EditItemIndex, note);
        QTest::keyClick(view, k.key);
        Settle();
        const std::vector<uint8_t> after(StaveStreamTable.data[staff], StaveStreamTable.data[staff] + StaveStreamTable.lengths[staff]);
        EXPECT_NE(after, stream) << "the key changed nothing";
        EXPECT_NE(DrawnBoxes(), before) << "the view still shows the score from before the key";
        ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuEditUndo:")));
        Settle();
    }
}

std::u16string StaffName(int32_t staff)
{
    const auto* n = OutputPageData.staffNames[staff];
    std::u16string name;
    for (int i = 0; i < StaffNameLength && n[i]; ++i) name += char16_t(n[i]);
    return name;
}

// The staff names' menu (a right click on a name) ends in the instruments item, which opens the
// instrument set-up; renaming the first staff there through the instrument dialog names it, and the
// saved score keeps the name.
TEST_F(OutputEditingSession, TheStaffNamesMenuOpensTheInstrumentSetUpThatRenamesAStaff)
{
    const fs::path score = Fixture("trio.opt");
    ASSERT_TRUE(Open(score));
    ASSERT_GT(StaffNameBoxCount, 0);
    QWidget* view = OutputWindowController::current()->outputView();
    SyncViewOrigin();
    const StaffNameBox& box = StaffNameBoxes[0];
    const QPointF at((box.left + box.right) / 2.0 - OutputScrollX,
                     (box.top + box.bottom) / 2.0 - OutputScrollY + GetScoreViewHeaderOffset());
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    QMenu* menu = LastPoppedUpMenu();
    ASSERT_NE(menu, nullptr) << "no menu over the staff name";
    ASSERT_EQ(menu->objectName().toStdString(), "instrumentMenu");
    QAction* instruments = menu->actions().isEmpty() ? nullptr : menu->actions().back();
    ASSERT_NE(instruments, nullptr);
    // The set-up renames the first staff through the instrument dialog, then closes.
    enum { Setup, Naming, Closing, Done } stage = Setup;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&stage] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = dynamic_cast<InstDialogWindowController*>(w); d && d->isVisible() && stage == Naming) {
                stage = Closing;
                d->name->setText(QStringLiteral("Flute"));
                d->rename();
                return;
            }
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = dynamic_cast<InstSetupDialogWindowController*>(w);
            if (!d || !d->isVisible()) continue;
            if (stage == Setup) {
                stage = Naming;
                d->tableView->setCurrentRow(0);
                // The instrument dialog runs modally: started from here, it would hold this
                // timer's own tick, which is to answer it.
                QTimer::singleShot(0, d, [d] { d->renameStaff(); });
            } else if (stage == Closing) {
                stage = Done;
                d->closeButton->click();
            }
            return;
        }
    });
    answer.start(20);
    instruments->trigger();
    RunEditingEventsUntil([&] { return stage == Done; });
    answer.stop();
    Settle();
    ASSERT_EQ(stage, Done) << "the instrument set-up or its instrument dialog did not come up";
    const int32_t first = OutputPageNameBoxes().empty() ? 1 : OutputPageNameBoxes().front().staff;
    EXPECT_EQ(StaffName(first), u"Flute");
    ASSERT_TRUE(SaveAndOpenAgain(score));
    EXPECT_EQ(StaffName(first), u"Flute") << "the saved score lost the name";
}


// The notes of each staff of the score that has any, slot 1 on, in score order: the staff
// positions of their heads, chord by chord.
std::vector<std::string> NotesPerStaff()
{
    AttachPageStreamTables();
    std::vector<std::string> staves;
    for (int32_t slot = 1; slot < UsedStreamSlots; ++slot) {
        if (!StaveStreamTable.data[slot] || StaveStreamTable.lengths[slot] <= 0) continue;
        std::string heads;
        for (StreamWalk w(StaveStreamTable.data[slot], StaveStreamTable.lengths[slot]); w.More(); w.Next()) {
            NoteItem note;
            if (StreamItemClassOf(w.First()) != ItemClassNote || !DecodeNote(w.Item(), note)) continue;
            heads += std::to_string(HeadPosition(note.heads[0])) + " ";
        }
        if (!heads.empty()) staves.push_back(heads);
    }
    return staves;
}

// Notes > Rescore... with the first staff's voice clicked off: OK lays the score out again without
// that staff, the others keeping their notes; Undo brings it back.
TEST_F(OutputEditingSession, ARescoreLeavingAStaffOutKeepsTheOthersAndUndoes)
{
    const fs::path score = Fixture("trio.opt");
    ASSERT_TRUE(Open(score));
    const std::vector<std::string> before = NotesPerStaff();
    ASSERT_GE(before.size(), 2u);
    bool asked = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&asked] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<RescoreDialogWindowController*>(w); d && d->isVisible() && !asked) {
                asked = true;
                d->select(0, 1);   // the first staff's voice 1: the staff is left out
                d->ok();
            }
    });
    answer.start(20);
    ASSERT_TRUE(RunMenuCommand(*FindMenuCommand("menuNotesRescore:")));
    RunEditingEventsUntil([&] { return asked; });
    answer.stop();
    ASSERT_TRUE(asked) << "no rescore dialog came up";
    RunEditingEventsUntil([&] { return NotesPerStaff().size() == before.size() - 1; });
    Settle();
    const std::vector<std::string> rescored = NotesPerStaff();
    EXPECT_EQ(rescored, std::vector<std::string>(before.begin() + 1, before.end())) << "the wrong staff was left out";

    // What Edit > Undo runs in the output window (offscreen, no window is key once the sheet is gone).
    ASSERT_TRUE(CanUndo()) << "the rescore left no undo step";
    UndoLastEdit();
    RunEditingEventsUntil([&] { return NotesPerStaff() == before; });
    EXPECT_EQ(NotesPerStaff(), before) << "Undo did not bring the staff back";
}

} // namespace
