// The output window's clipboard on a laid-out test page: which records may replace which, what a
// copy holds, and what a paste does to the streams, the undo ring and the selection.
#include "EditorFixture.h"

#include "Clipboard.h"
#include "EditCommands.h"
#include "ItemDrags.h"
#include "KeyboardEditing.h"
#include "MouseEditing.h"
#include "Selection.h"
#include "UndoRing.h"
#include "render/ScoreView.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

using namespace edit_test;

namespace {

class ClipboardTest : public OutputEditingTest {
protected:
    static void Hold(const Bytes& record)
    {
        ResetClipboard();
        Clipboard[0].record = record;
        ClipboardItemCount = 1;
    }
    static Bytes Tuplet(int count, int voice, int n, int normal)
    {
        return {0x86, uint8_t(count & 0xFF), uint8_t((count >> 8) | (voice << 6)), uint8_t(n), uint8_t(normal)};
    }
};

TEST_F(ClipboardTest, RecordMayReplaceTable)
{
    const Bytes bar = Bar(), time = Time(3, 2), clef = Clef(1), key = Key(2), note = Note(0, 4, {10}),
                rest = Rest(0, 2), slur = Slur(0), tuplet = Tuplet(32, 0, 3, 2), free = Text(0, 0, 0, u"pp"),
                ending = Text(12, 0, 0, u"1."), placed = PageText(5, 0, 0, u"T"), placed2 = PageText(6, 0, 0, u"U"),
                kind9 = Text(9, 0, 0, u"a"), hairpin = Text(18, 0, 0, u""), hairpin2 = Text(19, 0, 0, u""),
                fingering = Text(15, 0, 0, u"");
    struct Case {
        const Bytes& clip;
        const Bytes& target;
        bool may;
    };
    const Case cases[] = {
        {bar, bar, true},        {bar, note, false},       {time, time, true},      {time, clef, false},
        {clef, note, true},      {note, rest, true},       {rest, key, true},       {key, clef, true},
        {note, bar, false},      {slur, slur, true},       {slur, tuplet, false},   {tuplet, tuplet, false},
        {free, kind9, true},     {ending, free, true},     {free, ending, false},   {placed, placed2, true},
        {placed, free, false},   {hairpin, hairpin2, true}, {hairpin, free, false}, {fingering, fingering, false},
        {free, note, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordMayReplace(c.clip.data(), c.target.data()), c.may)
            << int(c.clip[0]) << " over " << int(c.target[0]);
    Bytes high = free;
    high[0] = 208;
    EXPECT_FALSE(RecordMayReplace(high.data(), free.data()));
}

TEST_F(ClipboardTest, CopyingTwoOfAChordsFourHeadsCopiesATwoHeadRecord)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {4, 8, 12, 16}), Bar(), End()})});
    Pick(1, 2);
    ClearChordNoteSelection();
    NoteSelectionFlags[1] = NoteSelectionFlags[3] = 1;
    OutputWindowKeyCommand(3);
    ASSERT_EQ(ClipboardItemCount, 1);
    EXPECT_EQ(Clipboard[0].record, Note(0, 4, {8, 16}));
    EXPECT_EQ(Clipboard[0].source, Entry(1, 2));
}

TEST_F(ClipboardTest, CopyingASelectionOverTwoStavesTakesTheNotesAndRestsOfTheFirstStaff)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Rest(0, 2), Bar(), End()}),
              Cat({Clef(1), Note(0, 4, {12}), Bar(), End()})});
    SelectedItemList[0] = int16_t(Entry(1, 2));
    SelectedItemList[1] = int16_t(Entry(1, 0));   // a clef: not copied
    SelectedItemList[2] = int16_t(Entry(2, 2));   // another staff
    SelectedItemList[3] = int16_t(Entry(1, 8));
    SelectedItemCount = 4;
    EditItemIndex = -1;
    CopySelection();
    ASSERT_EQ(ClipboardItemCount, 2);
    EXPECT_EQ(Clipboard[0].record, Note(0, 4, {10}));
    EXPECT_EQ(Clipboard[1].record, Rest(0, 2));
    EXPECT_EQ(Clipboard[1].dx, DrawnItemAt(Entry(1, 8))->left - DrawnItemAt(Entry(1, 0))->left);
}

TEST_F(ClipboardTest, AFreeTextPastedOntoANoteIsInsertedAfterItWithOneStepAndNoDialog)
{
    const Bytes text = Text(0, 0, 0, u"pp");
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()})});
    Hold(text);
    SelectedItemList[0] = int16_t(Entry(1, 2));
    SelectedItemCount = 1;
    EditItemIndex = -1;
    OutputWindowKeyCommand(22);
    EXPECT_EQ(Stream(1), Cat({Clef(1), Note(0, 4, {10}), text, Bar(), End()}));
    EXPECT_EQ(StepsSaved(), 1);
    EXPECT_EQ(SelectedItemCount, 0);
    EXPECT_EQ(dialogs, 0);
    ExpectInStep();
}

TEST_F(ClipboardTest, ANotePastedOntoARestReplacesItAndABarLineOntoANoteChangesNothing)
{
    SetScore({Cat({End()}), Cat({Clef(1), Rest(0, 2), Note(0, 4, {10}), Bar(), End()})});
    Hold(Note(1, 3, {14}));
    Pick(1, 2);
    OutputWindowKeyCommand(22);
    EXPECT_EQ(Stream(1), Cat({Clef(1), Note(1, 3, {14}), Note(0, 4, {10}), Bar(), End()}));

    const Bytes before = Stream(1);
    Hold(Bar());
    Pick(1, 8);
    OutputWindowKeyCommand(22);
    EXPECT_EQ(Stream(1), before);
}

TEST_F(ClipboardTest, TupletsPastedOntoANote)
{
    // Clef 0, a triplet of eighths 2 (its byte 4 the eighth's length less one), notes 7 13 19,
    // bar 25, note 26, note 32, end.
    const Bytes staff = Cat({Clef(1), Tuplet(32, 0, 3, 15), Note(0, 4, {10}), Note(0, 4, {10}), Note(0, 4, {10}), Bar(),
                             Note(0, 4, {10}), Note(0, 4, {10}), End()});
    Bytes blocked = staff;
    blocked.insert(blocked.begin() + 32, {0x86, 32, 0, 3, 15});   // a triplet begins at the note after
    struct Case {
        const Bytes* staff;
        int target;
        Bytes clip;
        bool inserted;
        const char* message;
    };
    const Case cases[] = {
        {&staff, 13, Tuplet(32, 0, 3, 2), false, "ER_nesttupl"},   // inside the triplet of its voice
        {&staff, 19, Tuplet(32, 0, 3, 2), false, "ER_nesttupl"},
        {&staff, 26, Tuplet(32, 0, 3, 2), true, nullptr},
        {&blocked, 26, Tuplet(32, 0, 3, 2), false, "ER_nestbadf"},
        {&staff, 26, Tuplet(32, 0, 0, 2), false, nullptr},           // a tuplet of no notes
        {&staff, 26, Tuplet(32, 0, 0x80, 0), false, nullptr},
    };
    for (const Case& c : cases) {
        SetScore({Cat({End()}), *c.staff});
        alerts.texts.clear();
        Hold(c.clip);
        Pick(1, c.target);
        OutputWindowKeyCommand(22);
        if (c.inserted) {
            // A triplet of this eighth: three in the time of two, its normal count 32.
            EXPECT_EQ(Stream(1).size(), c.staff->size() + 5);
            EXPECT_EQ(Stream(1)[26], 0x86);
            EXPECT_EQ(Stream(1)[27], 32);
        } else {
            EXPECT_EQ(Stream(1), *c.staff) << c.target;
        }
        if (c.message)
            EXPECT_EQ(alerts.texts, std::vector<std::u16string>{MessageText(c.message)});
        else
            EXPECT_TRUE(alerts.texts.empty());
        ExpectInStep();
    }
}

// A hairpin pasted onto a note goes in front of it with a hairpin's starting data (not the copy's
// drag offsets) under its own length field, in one undo step.
TEST_F(ClipboardTest, HairpinsPastedOntoANoteGoInFrontOfItWithFreshData)
{
    const Bytes dragged = {0x97, 7, 0, 0x10, 0x00, 0x82, 0x40, 0x01, 0x83, 0};
    Bytes diminuendo = dragged;
    diminuendo[0] = 0x9F;
    struct Case {
        Bytes clip, inserted;
    };
    const Case cases[] = {
        {dragged, {0x97, 7, 0, 0, 0, 5, 0x1E, 0, 5, 1}},
        {diminuendo, {0x9F, 7, 0, 0, 0, 5, 0x1E, 0, 5, 1}},
    };
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()})});
        Hold(c.clip);
        Pick(1, 2);
        const int steps = StepsSaved();
        OutputWindowKeyCommand(22);
        EXPECT_EQ(Stream(1), Cat({Clef(1), c.inserted, Note(0, 4, {10}), Bar(), End()})) << int(c.clip[0]);
        EXPECT_EQ(StepsSaved(), steps + 1);
        ExpectInStep();
    }
}

// A slur pasted onto a note runs from the middle of that note's anchors to the middle of the next
// note's. On a read page the anchors are the scan's pixels and the drawn boxes page units at the
// page's layout scale: the end taken from the drawn box put it short of the next note, or past it.
TEST_F(ClipboardTest, ASlurPastedOntoANoteOnAReadPageEndsAtTheNextNoteAtAnyLayoutScale)
{
    for (const double scale : {1.0, 0.5, 1.5}) {
        SCOPED_TRACE(scale);
        // The notes' anchors are 80 to 90 and 100 to 110, whatever the scale they are drawn at.
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Note(0, 4, {10}), Bar(), End()})});
        DrawTestPageAtLayoutScale(scale);
        Hold(Slur(0));
        Pick(1, 2);
        OutputWindowKeyCommand(22);
        ASSERT_EQ(Stream(1)[2], Slur(0)[0]);   // in front of the note
        const int32_t* slur = RectangleOfEntry(Entry(1, 2));
        ASSERT_NE(slur, nullptr);
        EXPECT_EQ(slur[0], 85);
        EXPECT_EQ(slur[1], 105);
        ExpectInStep();
    }
}

// A placed text pasted over another takes its place and keeps its own length and words.
TEST_F(ClipboardTest, APlacedTextPastedOverAnotherKeepsWhereThatStood)
{
    SetScore({Cat({PageText(5, 300, 200, u"T"), End()}), Cat({Clef(1), Note(0, 4, {14}), Bar(), End()})});
    Hold(PageText(6, 10, 20, u"A longer title"));
    Pick(0, 0);
    OutputWindowKeyCommand(22);
    EXPECT_EQ(Stream(0), Cat({PageText(6, 300, 200, u"A longer title"), End()}));
    ExpectInStep();
}

TEST_F(ClipboardTest, CutIsCopyThenDelete)
{
    SetScore({Cat({End()}), Cat({Clef(1), Rest(0, 2), Note(0, 4, {10}), Bar(), End()})});
    Pick(1, 2);
    EXPECT_FALSE(OutputWindowKeyCommand(24));
    EXPECT_EQ(Stream(1), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()}));
    ASSERT_EQ(ClipboardItemCount, 1);
    EXPECT_EQ(Clipboard[0].record, Rest(0, 2));
}

TEST_F(ClipboardTest, PastingWithNothingCurrentArmsPlacement)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()})});
    const Bytes before = Stream(1);
    Hold(Rest(0, 2));
    OutputWindowKeyCommand(22);
    EXPECT_EQ(Stream(1), before);
    EXPECT_EQ(PlacingSymbol, 1);
    EXPECT_EQ(PasteMode, 1);
    EXPECT_EQ(EditRecord[0], Rest(0, 2)[0]);
    EXPECT_EQ(EditRecordBuffers.spanner[0], 0x86);   // the templates
    EXPECT_EQ(EditRecordBuffers.text[0], 0x07);
}

} // namespace
