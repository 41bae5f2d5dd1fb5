// The small creation dialogs without their windows: what they open on, what their OK hands to the
// creation commands (seen in the templates those write), and when they beep and stay open.
#include "EditorFixture.h"

#include "ChordDiagram.h"
#include "DialogChoices.h"
#include "MouseEditing.h"
#include "Selection.h"
#include "export/MidiFileWriter.h"
#include "KeypadLayouts.h"
#include "LineAndSymbolCommands.h"
#include "score/InstrumentDictionary.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/EditRecords.h"
#include "score/OutputWindowState.h"

#include <gtest/gtest.h>

using namespace edit_test;

namespace {

// Copies the first n bytes of a record, so that a mismatch shows as a comparison of whole byte
// strings. The record must have at least n readable bytes.
Bytes Head(const uint8_t* record, size_t n) { return Bytes(record, record + n); }

// The dialogs' remembered values, the MIDI options and the selection are globals, so they are
// reset on both sides of each test. Without that, a value remembered by one test would become the
// opening value of the next.
class DialogChoicesTest : public OutputEditingTest {
protected:
    void SetUp() override
    {
        OutputEditingTest::SetUp();
        ResetDialogChoices();
        ResetMidiOptions();
        CurrentKeypadVoice = 0;
        Nothing();
    }
    void TearDown() override
    {
        ResetDialogChoices();
        ResetMidiOptions();
        CurrentKeypadVoice = -1;
        // FingeringItemsRoundTrip sets the format version to 5; putting it back here keeps that
        // from reaching later tests.
        ResetFileFormatVersion();
        OutputEditingTest::TearDown();
    }
    // Leaves no current item, no multiple selection and no armed placement. The loops call it
    // before each case, because an accepted OK can leave a symbol armed. The values remembered by
    // the dialogs stay, which the reopening checks rely on.
    static void Nothing()
    {
        EditItemIndex = -1;
        SelectedItemCount = 0;
        PlacingSymbol = 0;
    }
    // A staff holding the item, then a note and a bar line; the item picked.
    void PickItem(const Bytes& item)
    {
        // The item has to come first in staff 1, since the pick below names it by stream offset 0.
        SetScore({Cat({End()}), Cat({item, Note(0, 4, {10}), Bar(), End()})});
        Pick(1, 0);
    }
};

// The level is kept on a scale of 0 to 127 while the dialog shows percent, so each value is
// converted on OK and back on opening. For example, 60 * 100 / 127 is 47.2 and opens as 47.
TEST_F(DialogChoicesTest, ReverbLevelsAndReopening)
{
    // A run starts with reverb on at 60, which no preset gives: the first opening is the typed 47.
    ResetMidiOptions();
    const ReverbOpening first = ReverbDialogOpen();
    EXPECT_TRUE(first.useReverb);
    EXPECT_EQ(first.radio, ReverbOtherRadio);
    EXPECT_EQ(first.text, u"47");
    MidiOptions.reverbOn = true;
    MidiOptions.reverbDepth = 60;
    ReverbOpening o = ReverbDialogOpen();
    EXPECT_EQ(o.radio, ReverbOtherRadio);
    EXPECT_EQ(o.text, u"47");
    struct Case {
        int radio;
        std::u16string typed;
        int level, reopenRadio;
        std::u16string reopenText;
    };
    // Typed values are limited to 0 to 100 before they are scaled: 200 becomes 100 and is stored
    // as 127, -20 becomes 0, and text without a number counts as 0. A typed 50 gives 63.5, stored
    // as 64, and the preset showing 48 gives 60.96, stored as 61. A typed 0 reopens on radio 0,
    // because that preset gives the same level.
    const Case cases[] = {{ReverbOtherRadio, u"200", 127, ReverbOtherRadio, u"100"},
                          {ReverbOtherRadio, u"50", 64, ReverbOtherRadio, u"50"},
                          {ReverbOtherRadio, u"-20", 0, 0, u"0"},
                          {ReverbOtherRadio, u"abc", 0, 0, u"0"},
                          {3, u"", 61, 3, u"48"},
                          {5, u"", 102, 5, u"80"},
                          {-1, u"", 102, 5, u"80"},   // no radio on: the level stays
                          {1, u"", 20, 1, u"16"}};
    // The rows must run in this order: the one with no radio on expects the 102 left by the row
    // before it.
    for (const Case& c : cases) {
        ReverbDialogOK(true, c.radio, c.typed);
        EXPECT_EQ(MidiOptions.reverbDepth, c.level) << c.radio;
        o = ReverbDialogOpen();
        EXPECT_EQ(o.radio, c.reopenRadio) << c.radio;
        EXPECT_EQ(o.text, c.reopenText) << c.radio;
    }
    // The 20 expected below is the level stored by the last row of the table.
    ReverbDialogOK(false, -1, u"");
    EXPECT_FALSE(MidiOptions.reverbOn);
    EXPECT_EQ(MidiOptions.reverbDepth, 20) << "switching reverb off keeps the level";
}

// In the first byte the top number sits above the low three bits: 12 gives 12 * 8 + 3 = 0x63. The
// low three bits of the second byte count down from 128: 128 gives 0, 8 gives 4, 4 gives 5 and 2
// gives 6. Hiding adds 0x08 and the C symbols add 0x20, so a hidden 3/4 is 0x1B 0x0D and common
// time is 0x23 0x25.
TEST_F(DialogChoicesTest, TimeSignatureCodesAndBeeps)
{
    struct Case {
        int radio, top, bottom;
        bool hidden;
        Bytes expected;   // empty: beeps, nothing made
    };
    // The refused rows lie just outside what the two bytes can hold: a top of 0, a top of 32 that
    // needs a sixth bit, a bottom of 3 that is no power of two, and a bottom of 256, one step past
    // 128.
    const Case cases[] = {{TimeSigCustom, 12, 8, false, {0x63, 0x04}}, {TimeSigCustom, 5, 128, false, {0x2B, 0x00}},
                          {TimeSigCustom, 3, 4, true, {0x1B, 0x0D}},   {TimeSigC44, 0, 0, false, {0x23, 0x25}},
                          {TimeSigC22, 0, 0, false, {0x13, 0x26}},     {TimeSig68, 0, 0, false, {0x33, 0x04}},
                          {TimeSig24, 0, 0, false, {0x13, 0x05}},      {TimeSigCustom, 0, 4, false, {}},
                          {TimeSigCustom, 32, 4, false, {}},           {TimeSigCustom, 4, 3, false, {}},
                          {TimeSigCustom, 4, 256, false, {}}};
    for (const Case& c : cases) {
        Nothing();
        beeps = 0;
        // The filler 0x55 matches none of the expected codes, so a refused entry that still wrote
        // to the template would show.
        EditRecordBuffers.timeSignature[0] = 0x55, EditRecordBuffers.timeSignature[1] = 0x55;
        const bool closes = TimeSigDialogOK(c.radio, c.top, c.bottom, c.hidden);
        if (c.expected.empty()) {
            EXPECT_FALSE(closes) << c.top << "/" << c.bottom;
            EXPECT_EQ(beeps, 1);
            EXPECT_EQ(Head(EditRecordBuffers.timeSignature, 2), (Bytes{0x55, 0x55}));
        } else {
            EXPECT_TRUE(closes) << c.top << "/" << c.bottom;
            EXPECT_EQ(beeps, 0);
            EXPECT_EQ(Head(EditRecordBuffers.timeSignature, 2), c.expected) << c.top << "/" << c.bottom;
        }
    }
}

// An opening takes its values from the picked time signature when there is one, and otherwise from
// what was remembered last. The picks and the cleared selections alternate to show both sources.
TEST_F(DialogChoicesTest, TimeSignatureOpensOnTheSelectedOne)
{
    TimeSigOpening o = TimeSigDialogOpen();
    EXPECT_EQ(o.radio, TimeSigCustom);
    EXPECT_EQ(o.top + u"/" + o.bottom, u"4/4") << "nothing remembered yet";
    // 0x1B is 3 * 8 + 3, and the 4 in the second byte stands for a bottom of 8.
    PickItem({0x1B, 0x04});   // 3/8
    o = TimeSigDialogOpen();
    EXPECT_EQ(o.radio, TimeSigCustom);
    EXPECT_EQ(o.top + u"/" + o.bottom, u"3/8");
    Nothing();
    o = TimeSigDialogOpen();
    EXPECT_EQ(o.top + u"/" + o.bottom, u"3/8") << "kept for the next opening";
    PickItem({0x23, 0x25});   // common time
    EXPECT_EQ(TimeSigDialogOpen().radio, TimeSigC44);
    // The second byte lacks the 0x20 of the C symbol, so this opens on the plain 2/2 button and
    // not on the one for cut time.
    PickItem({0x13, 0x06});   // 2/2 without the symbol
    EXPECT_EQ(TimeSigDialogOpen().radio, TimeSig22);
    // With no item picked, the OK can only leave its hidden flag in the remembered values, and the
    // next opening must read it from there.
    Nothing();
    TimeSigDialogOK(TimeSigCustom, 3, 8, true);
    EXPECT_TRUE(TimeSigDialogOpen().hidden);
}

// The count of accidentals sits in the high four bits and 0x08 marks sharps, over a constant 2:
// three sharps give 0x30 + 0x08 + 2 = 0x3A, seven flats 0x72. Counts from 0 to 7 are accepted.
TEST_F(DialogChoicesTest, KeySignatureEntry)
{
    struct Case {
        std::u16string text;
        bool flat;
        int expected;   // -1: stays open
    };
    // Reading stops at the first character that is no digit, so "2abc" counts as 2 and "x" as 0.
    // Both close the dialog; just a number out of range keeps it open.
    const Case cases[] = {{u"9", true, -1},   {u"-1", false, -1}, {u"8", false, -1}, {u"0", true, 0x02},
                          {u"3", false, 0x3A}, {u"7", true, 0x72}, {u"x", true, 0x02}, {u"2abc", true, 0x22}};
    for (const Case& c : cases) {
        Nothing();
        // No accepted row enters 4, so finding 4 afterwards proves that a refused entry left the
        // remembered count alone.
        KeySigRememberedCount = 4;
        EditRecordBuffers.keySignature[0] = 0x55;
        const bool closes = KeySigDialogOK(c.text, c.flat);
        if (c.expected < 0) {
            EXPECT_FALSE(closes);
            EXPECT_EQ(EditRecordBuffers.keySignature[0], 0x55);
            EXPECT_EQ(KeySigRememberedCount, 4) << "nothing remembered";
        } else {
            EXPECT_TRUE(closes);
            EXPECT_EQ(EditRecordBuffers.keySignature[0], c.expected);
            EXPECT_EQ(KeySigRememberedSharps, !c.flat);
        }
    }
    // The flag starts as the opposite of what the picked item holds, so the opening has to set it.
    KeySigRememberedSharps = false;
    PickItem({0x3A});   // three sharps
    KeySigDialogOpen();
    EXPECT_EQ(KeySigRememberedCount, 3);
    EXPECT_TRUE(KeySigRememberedSharps);
}

// Each finger takes four bits from byte 3 on, the lower half first: 0x20 0x54 reads as 0, 2, 4, 5.
// The first finger's list has no empty entry, so its item is the value less one, while the items
// of the other four equal their values.
TEST_F(DialogChoicesTest, FingeringItemsRoundTrip)
{
    FileFormatVersion = 5;
    uint8_t r[8] = {0x0E, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00};   // 3, 0, 0, 0, 0
    int items[5];
    FingeringDialogItems(r, items);
    EXPECT_EQ(std::vector<int>(items, items + 5), (std::vector<int>{2, 0, 0, 0, 0}));
    const Bytes before = Head(r, 8);
    FingeringDialogWrite(r, items);
    EXPECT_EQ(Head(r, 8), before);
    uint8_t z[8] = {0x0E, 0x00, 0x00, 0x20, 0x54, 0x00, 0x00, 0x00};   // 0, 2, 4, 5, 0
    // A first finger of 0 and one of 1 both show as item 0. Writing the items back therefore
    // cannot restore the 0, and byte 3 goes from 0x20 to 0x21.
    FingeringDialogItems(z, items);
    EXPECT_EQ(std::vector<int>(items, items + 5), (std::vector<int>{0, 2, 4, 5, 0}));
    FingeringDialogWrite(z, items);
    EXPECT_EQ(z[3], 0x21) << "a missing first finger is stored as 1";
    EXPECT_EQ(z[4], 0x54);
}

TEST_F(DialogChoicesTest, TupletText)
{
    struct Case {
        std::u16string text;
        int n, m;
    };
    // A missing or unreadable number comes out as 0, on either side of the colon, and what follows
    // a second colon is dropped.
    const Case cases[] = {{u"5:4", 5, 4}, {u"7", 7, 0}, {u"3:", 3, 0}, {u":2", 0, 2},
                          {u"abc", 0, 0}, {u"1234567:3", 1234567, 0}, {u"6:4:2", 6, 4}};
    for (const Case& c : cases) {
        const TupletNumbers t = ParseTupletText(c.text);
        EXPECT_EQ(t.n, c.n);
        EXPECT_EQ(t.m, c.m);
    }
    TupletDialogOK(u"5:4", false);
    // The two numbers land in bytes 3 and 4 of the spanner template, here 5 and 4.
    EXPECT_EQ(Head(EditRecordBuffers.spanner, 5), (Bytes{0x86, 0, 0, 5, 4}));
    EXPECT_EQ(TupletRememberedNumber, 5);
    EXPECT_FALSE(TupletRememberedBracket);
}

// A count from 1 to 511 is accepted and arms the placement. Anything else beeps once, arms nothing
// and leaves the remembered count as it was; empty text is refused just like 0.
TEST_F(DialogChoicesTest, BarRestLimits)
{
    struct Case {
        std::u16string text;
        bool accepted;
    };
    const Case cases[] = {{u"511", true}, {u"1", true}, {u"0", false}, {u"512", false}, {u"1023", false}, {u"", false}};
    for (const Case& c : cases) {
        Nothing();
        beeps = 0;
        // The starting count of 2 is in none of the rows, so it tells a kept value from a newly
        // entered one.
        BarRestRememberedCount = 2;
        EXPECT_EQ(BarRestDialogOK(c.text), c.accepted);
        EXPECT_EQ(beeps, c.accepted ? 0 : 1);
        EXPECT_EQ(PlacingSymbol, c.accepted ? 1 : 0);
        EXPECT_EQ(BarRestRememberedCount, c.accepted ? ReadDialogNumber(c.text) : 2);
    }
    // The high four bits of 0xCD hold the 12. The second opening below has no item to read and
    // must give the count remembered by the first.
    PickItem({0xCD, 0x00});   // twelve bars
    EXPECT_EQ(BarRestDialogOpen(), 12);
    Nothing();
    EXPECT_EQ(BarRestDialogOpen(), 12);
}

TEST_F(DialogChoicesTest, ClefRowsAndRewriteSwitch)
{
    PickItem({0x39, 0x00});   // bass clef
    EXPECT_EQ(ClefDialogOpen(), 3);
    // The clef takes two bytes, so offset 2 is the note. An item that is no clef must not change
    // the remembered row.
    Pick(1, 2);   // the note: the row stays
    EXPECT_EQ(ClefDialogOpen(), 3);
    Nothing();
    ClefDialogOK(16, true);
    EXPECT_TRUE(RewriteNotes);
    EXPECT_EQ(Head(EditRecordBuffers.clef, 2), (Bytes{0x51, 0x00}));
    EXPECT_EQ(ClefDialogOpen(), 16);
    // The switch is passed as false here and yet must stay true: a row outside the list is dropped
    // before any of the dialog's state changes.
    ClefDialogOK(17, false);   // no such row
    EXPECT_TRUE(RewriteNotes);
}

}   // namespace

namespace {

// Runs a creation command with nothing selected and copies the item it leaves in the edit record,
// cut to the item's own length. The placement it arms is cleared again, so that the caller can
// pick an item afterwards. The selection is cleared by hand because the fixture's helper is
// protected and out of reach of a free function.
Bytes TemplateItem(void (*create)())
{
    EditItemIndex = -1;
    SelectedItemCount = 0;
    PlacingSymbol = 0;
    create();
    const Bytes item(EditRecord, EditRecord + GetStreamItemLength(EditRecord));
    PlacingSymbol = 0;
    return item;
}

TEST_F(DialogChoicesTest, ChordDiagramOKWritesTheEditedItem)
{
    const Bytes chord = TemplateItem(CreateChordDiagram);
    SetScore({Cat({End()}), Cat({Clef(1), Rest(0, 4), chord, Bar(), End()})});
    // The clef and the rest take two bytes each, which puts the diagram at offset 4.
    Pick(1, 4);
    const ChordDialogOpening o = ChordDiagramDialogOpen();
    EXPECT_FALSE(o.cancelHidden);
    EXPECT_TRUE(o.showDiagram);
    EXPECT_EQ(Bytes(ChordDialogFrame.strings, ChordDialogFrame.strings + 6), (Bytes{7, 3, 2, 0, 1, 0}));
    ChordDialogFrame.baseFret = 5;
    // This comes before the string is changed, so that a hit wrongly found here would show in the
    // stored strings.
    ChordDiagramHitTest(0, 0, ChordDialogFrame);   // nothing drawn: no change
    ChordDialogFrame.strings[0] = 0;
    ChordDiagramDialogOK(false, 3, 2, 3, true);
    const Bytes s = Stream(1);
    // The pointer reaches into the local copy of the stream, which must outlive every read through
    // it.
    const uint8_t* stored = s.data() + 4;
    ChordDiagram d;
    ASSERT_TRUE(DecodeChordDiagram(stored, &d));
    EXPECT_EQ(d.firstFret, 5);
    EXPECT_EQ(Bytes(d.strings, d.strings + 6), (Bytes{0, 3, 2, 0, 1, 0}));
    EXPECT_EQ(GetChordKey(stored), 3);
    EXPECT_EQ(GetChordType(stored), 2);
    EXPECT_EQ(GetShowChordSymbol(stored), 0) << "the indices are stored with the symbol hidden";
    // The OK edited an item already in the score, so nothing may be left waiting to be placed.
    EXPECT_EQ(PlacingSymbol, 0);
}

TEST_F(DialogChoicesTest, FingeringOKWritesTheEditedItem)
{
    const Bytes fingering = TemplateItem(CreateFingering);
    SetScore({Cat({End()}), Cat({Clef(1), fingering, Note(0, 4, {10}), Bar(), End()})});
    Pick(1, 2);
    int items[5];
    FingeringDialogItems(EditRecord, items);
    EXPECT_EQ(items[0], 0);
    // The first finger's item is one less than its value, so 2 is stored as 3; the 4 and the 1 of
    // the later fingers are stored unchanged.
    const int chosen[5] = {2, 0, 4, 0, 1};
    FingeringDialogOK(chosen);
    const Bytes s = Stream(1);
    EXPECT_EQ(GetFingerValue(s.data() + 2, 0), 3);
    EXPECT_EQ(GetFingerValue(s.data() + 2, 2), 4);
    EXPECT_EQ(GetFingerValue(s.data() + 2, 4), 1);
}

}   // namespace
