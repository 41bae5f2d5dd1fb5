// The chord dialog offscreen: controls preset from a new chord diagram record, the switches that
// enable them, the key that moves the bass, clicks on the view, and Cancel leaving the record.
#include "DesktopTestSupport.h"
#include "desktop/ChordDiagramDialog.h"

#include "editor/DialogChoices.h"
#include "editor/LineAndSymbolCommands.h"
#include "editor/MouseEditing.h"
#include "score/EditRecords.h"
#include "score/OutputWindowState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <vector>

TEST(ChordDiagramDialog, ControlsClicksAndCancel)
{
    TestApplication();
    ResetEditState();
    EditItemIndex = -1;
    SelectedItemCount = 0;
    PlacingSymbol = 0;
    CreateChordDiagram();   // nothing selected: the new chord waits to be placed
    ASSERT_NE(EditRecord, nullptr);
    const std::vector<uint8_t> before(EditRecord, EditRecord + 16);
    {
        ChordDiagramDialogWindowController d;
        EXPECT_EQ(d.key->count(), 17);
        EXPECT_EQ(d.type->count(), 49);
        EXPECT_EQ(d.cancel->isEnabled(), PlacingSymbol == 0) << "a chord being placed must be confirmed";
        d.showChordSymbol->setChecked(false);
        EXPECT_FALSE(d.key->isEnabled());
        EXPECT_FALSE(d.bass->isEnabled());
        d.showChordSymbol->setChecked(true);
        EXPECT_TRUE(d.key->isEnabled());
        d.key->setCurrentIndex(5);
        emit d.key->activated(5);
        EXPECT_EQ(d.bass->currentIndex(), 5) << "a new key moves the bass";
        d.showChordDiagram->setChecked(false);
        EXPECT_FALSE(d.fretScroll->isEnabled());
        EXPECT_FALSE(d.diagram->enabled);
        d.showChordDiagram->setChecked(true);
        EXPECT_EQ(d.fretScroll->maximum(), 15) << "the base fret has four bits";
        d.fretScroll->setValue(3);
        EXPECT_EQ(ChordDialogFrame.baseFret, 3);
        d.diagram->resize(120, 96);
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        d.diagram->repaint();   // the drawing sets the metrics the clicks use
        const uint8_t string0 = ChordDialogFrame.strings[0];
        QTest::mouseClick(d.diagram, Qt::LeftButton, {}, QPoint(13, 12));
        EXPECT_EQ(ChordDialogFrame.strings[0], string0 == 7 ? 0 : 7);
        QTest::mouseClick(d.diagram, Qt::LeftButton, {}, QPoint(26, 30));
        EXPECT_EQ(ChordDialogFrame.strings[1], 1);
        d.reject();
    }
    EXPECT_EQ(std::vector<uint8_t>(EditRecord, EditRecord + 16), before) << "Cancel leaves the record";
    ChordDiagramMetrics = {};
    PlacingSymbol = 0;
    ResetEditState();
}
