// The creation dialogs driven through their widgets, offscreen: OK hands the controls' states to
// the creation commands (seen in the templates they write) or keeps the dialog open after a beep,
// and Cancel changes nothing.
#include "DesktopTestSupport.h"
#include "../platform/ServicesTestSupport.h"
#include "desktop/CreationDialogs.h"

#include "editor/DialogChoices.h"
#include "editor/MouseEditing.h"
#include "export/MidiFileWriter.h"
#include "platform/Folders.h"
#include "platform/ShellBridges.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/EditRecords.h"
#include "score/OutputWindowState.h"

#include <QAbstractButton>
#include <QTest>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// At file level so that the hook's lambda needs no capture. Tests that count beeps for several
// attempts set it back to 0 before each.
int Beeps = 0;

// The dialogs work on globals: record buffers, remembered choices, MIDI options and PlacingSymbol.
// These are reset on both sides of each test, because a choice remembered by one OK would
// otherwise become the next test's opening value.
class CreationDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApplication();
        ResetEditState();
        ResetDialogChoices();
        ResetMidiOptions();
        PlacingSymbol = 0;
        Beeps = 0;
        // Only the beep is supplied; the other hooks keep their defaults.
        ShellHooks hooks;
        hooks.systemBeep = [] { ++Beeps; };
        InstallShellHooks(hooks);
    }
    void TearDown() override
    {
        InstallShellHooks(ShellHooks{});
        ResetDialogChoices();
        ResetMidiOptions();
        ResetEditState();
        PlacingSymbol = 0;
    }
    // Copies the first n bytes into a vector, so a failed comparison prints the bytes. The buffer
    // must hold at least n.
    static std::vector<uint8_t> Head(const uint8_t* r, int n) { return std::vector<uint8_t>(r, r + n); }
};

TEST_F(CreationDialogsTest, BarRestFieldStepperAndLimits)
{
    BarRestDialogWindowController d;
    EXPECT_EQ(d.number->text(), "2");
    EXPECT_EQ(d.number->selectedText(), "2");
    d.stepper->setValue(7);
    EXPECT_EQ(d.number->text(), "7") << "the stepper rewrites the field";
    // Emptied first, so that the typed digits are the whole text and not added to the 7.
    d.number->setText("");
    QTest::keyClicks(d.number, "40");
    EXPECT_EQ(d.stepper->value(), 40) << "typing moves the stepper";
    // The accepted value comes last because result() starts as Rejected, which here means still
    // open, and would stay Accepted after a success. The limits are tried from both sides: 0 and
    // 512 fail, 511 passes.
    struct Case { const char* text; bool accepted; } cases[] = {{"512", false}, {"0", false}, {"511", true}};
    for (const Case& c : cases) {
        Beeps = 0;
        d.number->setText(c.text);
        d.ok();
        EXPECT_EQ(d.result(), c.accepted ? QDialog::Accepted : QDialog::Rejected) << c.text;
        EXPECT_EQ(Beeps, c.accepted ? 0 : 1) << c.text;
    }
    // Low byte first this is 0x1FFD: the count 511 (0x1FF) shifted up four bits, with 0xD in the
    // low four.
    EXPECT_EQ(Head(EditRecordBuffers.rest, 2), (std::vector<uint8_t>{0xFD, 0x1F}));
    BarRestDialogWindowController again;
    EXPECT_EQ(again.number->text(), "511");
}

TEST_F(CreationDialogsTest, TupletOKAndCancel)
{
    {
        TupletDialogWindowController d;
        EXPECT_EQ(d.tuplet->text(), "3");
        EXPECT_TRUE(d.bracket->isChecked());
        d.tuplet->setText("5:4");
        d.bracket->setChecked(false);
        d.reject();
        EXPECT_EQ(TupletRememberedNumber, 3) << "Cancel remembers nothing";
        EXPECT_EQ(PlacingSymbol, 0);
    }
    TupletDialogWindowController d;
    d.tuplet->setText("5:4");
    d.bracket->setChecked(false);
    d.ok();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The two halves of 5:4 end up in bytes 3 and 4. Reopening shows only the 5, so the second
    // number isn't part of the remembered text.
    EXPECT_EQ(Head(EditRecordBuffers.spanner, 5), (std::vector<uint8_t>{0x86, 0, 0, 5, 4}));
    TupletDialogWindowController again;
    EXPECT_EQ(again.tuplet->text(), "5");
    EXPECT_FALSE(again.bracket->isChecked());
}

TEST_F(CreationDialogsTest, KeySignatureStaysOpenOutOfRange)
{
    KeySigDialogWindowController d;
    EXPECT_TRUE(d.flat->isChecked());
    EXPECT_EQ(d.number->text(), "1");
    // One step beyond the range on the high side and a negative number. The same dialog is then
    // used for 0, which shows that a refused OK leaves it usable.
    for (const char* bad : {"9", "-2"}) {
        d.number->setText(bad);
        d.ok();
        EXPECT_EQ(d.result(), QDialog::Rejected) << bad;
        EXPECT_EQ(PlacingSymbol, 0);
    }
    d.number->setText("0");
    d.ok();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(EditRecordBuffers.keySignature[0], 0x02);
    KeySigDialogWindowController sharps;
    sharps.sharp->setChecked(true);
    sharps.stepper->setValue(3);
    sharps.ok();
    // The high four bits hold the 3; for the signature of 0 above they are 0. The low four differ
    // as well, 0xA against 0x2, now that sharps are chosen.
    EXPECT_EQ(EditRecordBuffers.keySignature[0], 0x3A);
    KeySigDialogWindowController again;
    EXPECT_TRUE(again.sharp->isChecked());
    EXPECT_EQ(again.number->text(), "3");
}

TEST_F(CreationDialogsTest, TimeSignatureCustomAndPresets)
{
    TimeSigDialogWindowController d;
    EXPECT_EQ(d.radios->checkedId(), int(TimeSigCustom));
    EXPECT_EQ(d.sigTop->currentText() + "/" + d.sigBottom->currentText(), "4/4");
    EXPECT_TRUE(d.sigTop->isEnabled());
    // setChecked emits toggled but not clicked, so the pop-ups must follow the button's state and
    // not just mouse clicks.
    d.radios->button(TimeSig68)->setChecked(true);
    EXPECT_FALSE(d.sigTop->isEnabled()) << "presets disable the pop-ups";
    d.radios->button(TimeSigCustom)->setChecked(true);
    d.sigTop->setCurrentText("12");
    d.sigBottom->setCurrentText("8");
    d.invisibleSig->setChecked(true);
    d.ok();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The second byte is the upper number, 12 = 0x0C.
    EXPECT_EQ(Head(EditRecordBuffers.timeSignature, 2), (std::vector<uint8_t>{0x63, 0x0C}));
    TimeSigDialogWindowController again;
    EXPECT_TRUE(again.invisibleSig->isChecked());
    // The radio buttons exclude each other, so checking the preset also releases the custom
    // choice.
    again.radios->button(TimeSigC22)->setChecked(true);
    again.invisibleSig->setChecked(false);
    again.ok();
    EXPECT_EQ(Head(EditRecordBuffers.timeSignature, 2), (std::vector<uint8_t>{0x13, 0x26}));
}

// Cancel, clicked on the button box after every control was changed, writes no record, arms no
// placement and leaves what the next opening shows.
TEST_F(CreationDialogsTest, CancelAfterChangingEveryControlChangesNothing)
{
    // Filled with a pattern and not zeros, so that a cancelled dialog clearing a record is noticed
    // too.
    std::memset(static_cast<void*>(&EditRecordBuffers), 0x55, sizeof EditRecordBuffers);
    std::vector<uint8_t> before(sizeof EditRecordBuffers);
    std::memcpy(before.data(), &EditRecordBuffers, before.size());
    // Clicks the real button, so the box's connection to the dialog is tested as well. A failed
    // ASSERT in a lambda leaves only the lambda; the test itself goes on.
    const auto cancel = [](QDialog& d) {
        QDialogButtonBox* box = d.findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        box->button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);
    };
    // The snapshot is taken once, so each call also covers what the dialogs opened since the last
    // one did to the buffers.
    const auto unchanged = [&](const char* name) {
        EXPECT_EQ(std::memcmp(before.data(), &EditRecordBuffers, before.size()), 0) << name;
        EXPECT_EQ(PlacingSymbol, 0) << name;
        EXPECT_EQ(Beeps, 0) << name;
    };
    {
        BarRestDialogWindowController d;
        d.number->setText("40");
        cancel(d);
        unchanged("bar rest");
        // A new dialog reads the remembered value, so 2 shows that the typed 40 was not kept.
        EXPECT_EQ(BarRestDialogWindowController().number->text(), "2");
    }
    {
        KeySigDialogWindowController d;
        d.sharp->setChecked(true);
        d.number->setText("4");
        cancel(d);
        unchanged("key signature");
        KeySigDialogWindowController again;
        EXPECT_TRUE(again.flat->isChecked());
        EXPECT_EQ(again.number->text(), "1");
    }
    {
        TimeSigDialogWindowController d;
        d.sigTop->setCurrentText("12");
        d.sigBottom->setCurrentText("8");
        d.invisibleSig->setChecked(true);
        cancel(d);
        unchanged("time signature");
        TimeSigDialogWindowController again;
        EXPECT_EQ(again.sigTop->currentText() + "/" + again.sigBottom->currentText(), "4/4");
        EXPECT_FALSE(again.invisibleSig->isChecked());
    }
    {
        ClefDialogWindowController d;
        // Row 16 is the last of 17, as far as possible from the row 0 expected on reopening.
        d.tableView->setCurrentRow(16);
        d.rewriteNotes->setChecked(true);
        cancel(d);
        unchanged("clef");
        ClefDialogWindowController again;
        EXPECT_EQ(again.tableView->currentRow(), 0);
        EXPECT_FALSE(again.rewriteNotes->isChecked());
    }
    {
        // No second opening is checked here: the symbol dialog starts on row 0 each time, even
        // after OK, so its row would tell nothing about Cancel.
        SymbolDialogWindowController d;
        d.tableView->setCurrentRow(2);
        cancel(d);
        unchanged("symbol");
    }
}

TEST_F(CreationDialogsTest, ClefAndSymbolRowsShowTheBuildsPictures)
{
    ScratchFolder scratch;
    // Points the user's data folder at an empty one before SetUpFolders runs. The dialogs come
    // last, since their rows are expected to have icons as soon as they are built.
    setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
    SetUpFolders();
    ClefDialogWindowController clef;
    SymbolDialogWindowController symbol;
    for (QListWidget* table : {clef.tableView, symbol.tableView}) {
        for (int row = 0; row < table->count(); ++row) {
            EXPECT_FALSE(table->item(row)->icon().isNull()) << row;
            EXPECT_TRUE(table->item(row)->text().isEmpty()) << row;
        }
    }
    // One picture stands for the whole list: its size is the icon size used for each row.
    EXPECT_EQ(clef.tableView->iconSize(), DialogImage("clef_treble").size());
    EXPECT_EQ(symbol.tableView->iconSize(), DialogImage("tremelo").size());
}

TEST_F(CreationDialogsTest, ClefAndSymbolRows)
{
    ClefDialogWindowController clef;
    ASSERT_EQ(clef.tableView->count(), 17);
    EXPECT_EQ(clef.tableView->currentRow(), 0);
    // The glyph pictures are not made yet: each row shows its image name.
    if (DialogImage("clef_percussion").isNull()) {
        EXPECT_EQ(clef.tableView->item(16)->text(), "clef_percussion");
    }
    clef.tableView->setCurrentRow(16);
    clef.rewriteNotes->setChecked(true);
    // The signal is sent directly, which needs no shown window or click position, and must accept
    // the dialog just as OK does.
    emit clef.tableView->itemDoubleClicked(clef.tableView->item(16));
    EXPECT_EQ(clef.result(), QDialog::Accepted);
    EXPECT_EQ(Head(EditRecordBuffers.clef, 2), (std::vector<uint8_t>{0x51, 0x00}));
    ClefDialogWindowController again;
    EXPECT_EQ(again.tableView->currentRow(), 16);
    EXPECT_TRUE(again.rewriteNotes->isChecked());
    // clearSelection leaves Qt's current row at 16, so the refusal depends on ok() looking at the
    // selection and not at currentRow().
    again.tableView->clearSelection();
    again.ok();
    EXPECT_EQ(again.result(), QDialog::Rejected) << "no row: stays open";

    // The accepted clef may have left a placement waiting; cleared here, the later check for 0
    // speaks for the symbol dialog alone.
    PlacingSymbol = 0;
    SymbolDialogWindowController symbol;
    ASSERT_EQ(symbol.tableView->count(), 9);
    EXPECT_EQ(symbol.tableView->currentRow(), 0);
    symbol.tableView->clearSelection();
    symbol.ok();
    EXPECT_EQ(symbol.result(), QDialog::Rejected);
    EXPECT_EQ(PlacingSymbol, 0);
    symbol.tableView->setCurrentRow(2);
    emit symbol.tableView->itemDoubleClicked(symbol.tableView->item(2));   // tremolo
    EXPECT_EQ(symbol.result(), QDialog::Accepted);
    // The tremolo goes into the same buffer as a tuplet. Both first bytes, 0xE6 and 0x86, have 6
    // in the low four bits and differ in the high four.
    EXPECT_EQ(Head(EditRecordBuffers.spanner, 5), (std::vector<uint8_t>{0xE6, 0, 0, 0, 0}));
    SymbolDialogWindowController next;
    EXPECT_EQ(next.tableView->currentRow(), 0) << "each opening starts on the segno";
}

TEST_F(CreationDialogsTest, ReverbOpensOnOtherAt47)
{
    MidiOptions.reverbOn = true;
    // The field shows a percentage of 127: 60*100/127 is 47.2, shown as 47.
    MidiOptions.reverbDepth = 60;
    {
        ReverbDialogWindowController d;
        EXPECT_EQ(d.radios->checkedId(), ReverbOtherRadio);
        EXPECT_EQ(d.otherValue->text(), "47");
        EXPECT_TRUE(d.otherValue->isEnabled());
        d.otherValue->setText("90");
        d.reject();
        EXPECT_EQ(MidiOptions.reverbDepth, 60) << "Cancel changes nothing";
    }
    ReverbDialogWindowController d;
    // Too large a value is limited, not refused: 200 is stored as 127, which the next opening
    // shows as 100.
    d.otherValue->setText("200");
    d.ok();
    EXPECT_EQ(MidiOptions.reverbDepth, 127);
    ReverbDialogWindowController again;
    EXPECT_EQ(again.otherValue->text(), "100");
    // Choosing a preset locks the field. Reverb is then switched off as well, so the depth of 0
    // below is the outcome of both changes together.
    again.radios->button(0)->setChecked(true);
    EXPECT_FALSE(again.otherValue->isEnabled());
    again.useReverb->setChecked(false);
    again.ok();
    EXPECT_EQ(MidiOptions.reverbDepth, 0);
    EXPECT_FALSE(MidiOptions.reverbOn);
}

TEST_F(CreationDialogsTest, FingeringOpensOnItsValues)
{
    FileFormatVersion = 5;
    uint8_t record[8] = {0x0E, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00};
    // The dialog reads its record through this global when it is built, so it is set first. The
    // array is local and the pointer must be cleared before the test returns, because TearDown
    // still runs after that.
    EditRecord = record;
    FingeringDialogWindowController d;
    // Byte 3 of the record holds 3 and selects index 2, whose text is "3": the pop-up's index is
    // not the stored number.
    EXPECT_EQ(d.f[0]->currentIndex(), 2);
    EXPECT_EQ(d.f[0]->currentText(), "3");
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(d.f[i]->currentIndex(), 0);
    d.f[2]->setCurrentIndex(4);
    d.reject();
    EXPECT_EQ(record[3], 0x03) << "Cancel leaves the record";
    EditRecord = nullptr;
    ResetFileFormatVersion();
}

}   // namespace
