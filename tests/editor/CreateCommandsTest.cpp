// The creation commands on a laid-out test page: the bytes each writes into its template, whether
// the record replaces the selection, is attached to the selected note or waits for a click, and
// what that does to the streams, the undo ring and the modified mark.
#include "EditorFixture.h"

#include "Clipboard.h"
#include "CreateCommands.h"
#include "ItemDrags.h"
#include "KeyboardEditing.h"
#include "KeypadLayouts.h"
#include "LineAndSymbolCommands.h"
#include "MouseEditing.h"
#include "Selection.h"
#include "StaffTextCommands.h"
#include "UndoRing.h"
#include "platform/TChar.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "render/ScoreView.h"
#include "score/EditRecords.h"
#include "score/InstrumentDictionary.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

using namespace edit_test;

namespace {

Bytes Wide(const std::u16string& text)
{
    Bytes b;
    for (char16_t c : text) {
        b.push_back(uint8_t(c & 0xFF));
        b.push_back(uint8_t(c >> 8));
    }
    return b;
}

Bytes Head(const uint8_t* record, size_t n) { return Bytes(record, record + n); }

class CreateCommandsTest : public OutputEditingTest {
protected:
    void SetUp() override
    {
        OutputEditingTest::SetUp();
        CurrentKeypadVoice = 0;
    }
    void TearDown() override
    {
        CurrentKeypadVoice = -1;
        OutputEditingTest::TearDown();
    }
    void Nothing()
    {
        EditItemIndex = -1;
        SelectedItemCount = 0;
        PlacingSymbol = 0;
    }
    void Select(std::initializer_list<int> entries)
    {
        EditItemIndex = -1;
        SelectedItemCount = 0;
        for (int e : entries)
            SelectedItemList[SelectedItemCount++] = int16_t(e);
    }
    Bytes Staff() const { return Stream(1); }
};

TEST_F(CreateCommandsTest, KeySignaturesByMenuIndex)
{
    struct Case {
        int index;
        bool minor;
        int expected;   // -1: nothing happens
    };
    const Case cases[] = {{0, false, 0x72}, {7, false, 0x02}, {14, false, 0x7A}, {3, false, 0x42},
                          {3, true, 0x42},  {8, true, 0x1A},  {6, false, 0x12}, {-1, false, -1},
                          {15, false, -1}};
    for (const Case& c : cases) {
        Nothing();
        EditRecordBuffers.keySignature[0] = 0x55;
        if (c.minor)
            CreateKeySigMinor(c.index);
        else
            CreateKeySigMajor(c.index);
        if (c.expected < 0) {
            EXPECT_EQ(EditRecordBuffers.keySignature[0], 0x55) << c.index;
            EXPECT_EQ(PlacingSymbol, 0) << c.index;
        } else {
            EXPECT_EQ(EditRecordBuffers.keySignature[0], c.expected) << c.index;
            EXPECT_EQ(EditRecord, EditRecordBuffers.keySignature);
            EXPECT_EQ(PlacingSymbol, 1) << "with nothing selected the key waits for a click";
        }
    }
}

// A read page keeps its symbols where they stood on the scan. A key signature stored over the
// selected one takes its place with its own signs: what follows on its line moves by the room they
// gain or lose (7 page units a sign), the line's last bar line stays, and the other staff too.
TEST_F(CreateCommandsTest, AKeySignatureStoredOverAnotherMakesRoomForItsSigns)
{
    const struct {
        int key;        // read
        int index;      // of the menu: 6 one flat, 7 no signs, 8 one sharp, 11 four sharps
        int32_t moved;  // the time signature after it
    } cases[] = {{1, 11, 21}, {1, 7, 0}, {1, 8, 0},
                 // Three flats made one: the time signature, 20 pixels after them, comes back to
                 // where the one flat ends.
                 {-3, 6, -13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const Bytes line = Cat({Clef(1), Key(c.key), Time(4, 2), Note(0, 4, {10}), Bar(), Note(0, 4, {11}), Bar(), End()});
        SetScore({Cat({End()}), line, line});
        const int32_t time = Entry(1, 3), last = Entry(1, 18), other = Entry(2, 3);
        const int32_t timeAt = OutputPageData.rectangles[time][0], lastAt = OutputPageData.rectangles[last][0];
        const int32_t otherAt = OutputPageData.rectangles[other][0];
        Pick(1, 2);
        CreateKeySignature(c.index);
        ASSERT_EQ(Stream(1)[2], Key(c.index - 7)[0]);
        EXPECT_EQ(OutputPageData.rectangles[time][0] - timeAt, c.moved);
        EXPECT_EQ(OutputPageData.rectangles[last][0], lastAt);
        EXPECT_EQ(OutputPageData.rectangles[other][0], otherAt);
    }
}

// A key signature put where none stood, over the selected note, on a read page: what follows it
// on its line moves by the room of all its signs (7 page units a sign, a signature of none shows
// one natural), the line's last bar line stays, and the other staff too. A later signature on the
// line keeps its own width. Put where it makes no room (a clef picked, which it may not take the
// place of), it waits for a click and nothing moves.
TEST_F(CreateCommandsTest, AKeySignaturePutWhereNoneStoodMakesRoomForItsSigns)
{
    const struct {
        const char* name;
        int index;       // of the menu: 6 one flat, 7 no signs, 11 four sharps, 14 seven sharps
        bool laterKey;   // a signature of one sharp stands after the first bar
        int32_t moved;   // the bar line after the note the key signature took the place of
    } cases[] = {
        {"four sharps", 11, false, 28}, {"one flat", 6, false, 7},         {"none: one natural", 7, false, 7},
        {"seven sharps", 14, false, 49}, {"four sharps, a key after", 11, true, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes later = c.laterKey ? Key(1) : Bytes{};
        const Bytes line = Cat({Clef(1), Time(4, 2), Note(0, 4, {10}), Bar(), later, Note(0, 4, {11}), Bar(),
                                Note(0, 4, {12}), Bar(), End()});
        SetScore({Cat({End()}), line, line});
        const int32_t bar = Entry(1, 10), other = Entry(2, 10);
        const int32_t last = Entry(1, int32_t(line.size()) - 2);
        ASSERT_GE(bar, 0);
        ASSERT_GE(last, 0);
        const int32_t barAt = OutputPageData.rectangles[bar][0], lastAt = OutputPageData.rectangles[last][0];
        const int32_t otherAt = OutputPageData.rectangles[other][0];
        const double span = lastAt - barAt;
        ASSERT_GT(span, 0);
        std::vector<int32_t> was;
        for (int32_t i = bar; i <= last; ++i)
            was.push_back(OutputPageData.rectangles[i][0]);
        Pick(1, 4);
        CreateKeySignature(c.index);
        ASSERT_EQ(Stream(1)[4], Key(c.index - 7)[0]) << "the note's place holds the key signature";
        // The bar line is the first item after the new signature; the later ones move less and
        // less up to the line's last bar line, a later signature that kept its signs among them.
        EXPECT_EQ(OutputPageData.rectangles[bar][0] - barAt, c.moved);
        for (int32_t i = bar; i <= last; ++i)
            EXPECT_EQ(OutputPageData.rectangles[i][0] - was[std::size_t(i - bar)],
                      std::lround(c.moved * (lastAt - was[std::size_t(i - bar)]) / span))
                << "box " << i;
        EXPECT_EQ(OutputPageData.rectangles[last][0], lastAt);
        EXPECT_EQ(OutputPageData.rectangles[other][0], otherAt);
    }
    // A clef picked: the signature waits for a click, nothing is stored and nothing moves.
    const Bytes line = Cat({Clef(1), Time(4, 2), Note(0, 4, {10}), Bar(), Note(0, 4, {11}), Bar(), End()});
    SetScore({Cat({End()}), line});
    const std::vector<std::array<int32_t, 4>> places = [] {
        std::vector<std::array<int32_t, 4>> p;
        for (int32_t i = 0; i < OutputPageData.rectangleCount; ++i)
            p.push_back({OutputPageData.rectangles[i][0], OutputPageData.rectangles[i][1], OutputPageData.rectangles[i][2],
                         OutputPageData.rectangles[i][3]});
        return p;
    }();
    Pick(1, 2);
    CreateKeySignature(11);
    EXPECT_EQ(Stream(1), line);
    for (int32_t i = 0; i < OutputPageData.rectangleCount; ++i)
        EXPECT_EQ(OutputPageData.rectangles[i][0], places[std::size_t(i)][0]) << "box " << i;
}

TEST_F(CreateCommandsTest, ClefsByDialogRowAndBack)
{
    const uint8_t table[17][2] = {{0x09, 0}, {0x21, 0}, {0x29, 0}, {0x39, 0}, {0x09, 4}, {0x09, 2},
                                  {0x09, 1}, {0x01, 0}, {0x11, 0}, {0x19, 0}, {0x29, 1}, {0x39, 2},
                                  {0x39, 1}, {0x31, 0}, {0x49, 0}, {0x41, 0}, {0x51, 0}};
    for (int i = 0; i < 17; ++i) {
        Nothing();
        CreateClef(i);
        EXPECT_EQ(Head(EditRecordBuffers.clef, 2), Head(table[i], 2)) << i;
        // The dialog's first row shows the clef just made, once it is in the score.
        SetScore({Cat({End()}), Cat({Bytes(table[i], table[i] + 2), Note(0, 4, {10}), Bar(), End()})});
        Pick(1, 0);
        int32_t row = -5;
        GetSelectedClefIndex(&row);
        EXPECT_EQ(row, i);
    }
    CreateClef(17);   // out of the table: the template keeps the last clef
    EXPECT_EQ(Head(EditRecordBuffers.clef, 2), Head(table[16], 2));
}

TEST_F(CreateCommandsTest, SelectedClefIndexOfOddClefs)
{
    struct Case {
        Bytes clef;
        int32_t expected;
    };
    const Case cases[] = {{{0x39, 2}, 11}, {{0x09, 3}, 0}, {{0x29, 3}, 0}, {{0x39, 4}, 0}, {{0x61, 0}, 0}};
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({c.clef, Note(0, 4, {10}), Bar(), End()})});
        Pick(1, 0);
        int32_t row = -5;
        GetSelectedClefIndex(&row);
        EXPECT_EQ(row, c.expected) << int(c.clef[0]) << "/" << int(c.clef[1]);
    }
    Pick(1, 2);   // a note: the row is left alone
    int32_t row = -5;
    GetSelectedClefIndex(&row);
    EXPECT_EQ(row, -5);
    EditItemIndex = -1;
    GetSelectedClefIndex(&row);
    EXPECT_EQ(row, -5);
}

TEST_F(CreateCommandsTest, TimeSignatureBytes)
{
    struct Case {
        int numerator, code;
        bool symbol, invisible;
        Bytes expected;
    };
    const Case cases[] = {{4, 5, false, false, {0x23, 0x05}}, {2, 6, true, false, {0x13, 0x26}},
                          {6, 4, false, false, {0x33, 0x04}}, {3, 5, false, true, {0x1B, 0x0D}},
                          {31, 0, false, false, {0xFB, 0x00}}};
    for (const Case& c : cases) {
        Nothing();
        CreateTimeSignature(c.numerator, c.code, c.symbol, c.invisible);
        EXPECT_EQ(Head(EditRecordBuffers.timeSignature, 2), c.expected) << c.numerator;
    }
}

TEST_F(CreateCommandsTest, AFinalBarLineReplacesTheSelectedBarLinesWithOneUndoStep)
{
    const Bytes staff = Cat({Clef(1), Note(0, 4, {10}), Bar(), Note(0, 4, {10}), Bar(), Note(0, 4, {10}), Bar(), End()});
    // One selected bar line: changed in place.
    SetScore({Cat({End()}), staff});
    Pick(1, 8);
    CreateBarline(2);
    EXPECT_EQ(Staff()[8], 0x38);
    EXPECT_EQ(PlacingSymbol, 0);
    EXPECT_EQ(StepsSaved(), 1);
    EXPECT_TRUE(ScoreModified);
    ExpectInStep();

    // Three in the list: all of them, one step.
    SetScore({Cat({End()}), staff});
    ResetUndoRing();
    Seen.undoSteps = 0;
    Select({Entry(1, 8), Entry(1, 15), Entry(1, 22)});
    CreateBarline(2);
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {10}), {0x38}, Note(0, 4, {10}), {0x38}, Note(0, 4, {10}), {0x38}, End()}));
    EXPECT_EQ(StepsSaved(), 1);
    EXPECT_EQ(SelectedItemCount, 3);
    ExpectInStep();

    // Nothing selected: it waits for the click.
    Nothing();
    CreateBarline(1);
    EXPECT_EQ(EditRecordBuffers.barLine[0], 0x30);
    EXPECT_EQ(PlacingSymbol, 1);
    CreateBarline(7);   // no such type: the last one stays
    EXPECT_EQ(EditRecordBuffers.barLine[0], 0x30);
}

TEST_F(CreateCommandsTest, ABarLineWaitsWhenTheSelectionIsANote)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()})});
    const Bytes before = Staff();
    Pick(1, 2);
    CreateBarline(2);
    EXPECT_EQ(Staff(), before);
    EXPECT_EQ(PlacingSymbol, 1);
    EXPECT_EQ(EditRecord, EditRecordBuffers.barLine);
    EXPECT_EQ(EditRecordBuffers.barLine[0], 0x38);
}

// An Undo leaves the ring's switch set (the present state is the step it read back). An item
// created after it must still come back with Redo once it has been undone: the step its store
// saves starts a fresh edit, so that the next Undo keeps the present state first.
TEST_F(CreateCommandsTest, AnItemCreatedAfterAnUndoComesBackWithRedo)
{
    struct Case {
        const char* name;
        int offset;   // of the item picked on the staff
        std::function<void()> create;
    };
    const Case cases[] = {
        {"slur on a note", 2, [] { CreateLine(2); }},
        {"final bar line over a bar line", 8, [] { CreateBarline(2); }},
        {"bass clef over a note", 2, [] { CreateClef(3); }},
        {"bar rest over a note", 2, [] { CreateBarRest(1); }},
    };
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Bar(), Note(0, 4, {12}), Bar(), End()})});
        ResetUndoRing();
        ClearUndoHistory();
        InstalledOutputWindowCalls.saveUndoStep = [] { SaveUndoStep(); };
        const Bytes before = Staff();
        // An edit undone: the ring as the user leaves it after any Undo.
        ASSERT_TRUE(SaveUndoStep());
        UndoLastEdit();
        ASSERT_EQ(Staff(), before) << c.name;

        Pick(1, c.offset);
        c.create();
        const Bytes created = Staff();
        ASSERT_NE(created, before) << c.name;
        UndoLastEdit();
        EXPECT_EQ(Staff(), before) << c.name;
        EXPECT_TRUE(CanRedo()) << c.name;
        RedoEdit();
        EXPECT_EQ(Staff(), created) << c.name;
        ExpectInStep();
    }
}

TEST_F(CreateCommandsTest, TupletsWithNothingSelected)
{
    struct Case {
        int n, m;
        bool bracket;
        bool accepted;
    };
    const Case cases[] = {{3, 2, true, true}, {5, 4, false, true}, {1, 0, true, false}, {128, 0, true, false},
                          {3, 127, true, false}, {127, 126, false, true}};
    for (const Case& c : cases) {
        alerts.texts.clear();
        Nothing();
        std::fill(std::begin(EditRecordBuffers.spanner), std::end(EditRecordBuffers.spanner), 0x55);
        CreateTuplet(c.n, c.m, c.bracket);
        if (c.accepted) {
            const Bytes expected{0x86, 0, 0, uint8_t(c.n + (c.bracket ? 128 : 0)), uint8_t(c.m)};
            EXPECT_EQ(Head(EditRecordBuffers.spanner, 5), expected) << c.n << ":" << c.m;
            EXPECT_EQ(PlacingSymbol, 1);
            EXPECT_TRUE(alerts.texts.empty());
        } else {
            EXPECT_EQ(alerts.texts, std::vector<std::u16string>{MessageText("ER_badtupl")}) << c.n << ":" << c.m;
            EXPECT_EQ(PlacingSymbol, 0);
            EXPECT_EQ(EditRecordBuffers.spanner[0], 0x55);
        }
    }
}

TEST_F(CreateCommandsTest, ATupletAtTheSelectedNoteAndItsSilentRefusals)
{
    const Bytes staff = Cat({Clef(1), Note(0, 3, {10}), Note(0, 3, {10}), Note(0, 3, {10}), Bar(), End()});
    struct Case {
        int n, m;
        bool inserted;
    };
    // 3 in the time of 2 of quavers (8 each): span 24, real duration 16, one note 8 less 1.
    const Case cases[] = {{3, 2, true}, {3, 300, false}, {3, 127, false}, {1, 0, false}};
    for (const Case& c : cases) {
        SetScore({Cat({End()}), staff});
        alerts.texts.clear();
        Pick(1, 2);
        CreateTuplet(c.n, c.m, true);
        if (c.inserted)
            EXPECT_EQ(Staff(), Cat({Clef(1), {0x86, 16, 0, 0x83, 7}, Note(0, 3, {10}), Note(0, 3, {10}),
                                    Note(0, 3, {10}), Bar(), End()}));
        else
            EXPECT_EQ(Staff(), staff) << c.n << ":" << c.m;
        EXPECT_TRUE(alerts.texts.empty());
        ExpectInStep();
    }
}

TEST_F(CreateCommandsTest, TupletsOverAListSelectionSaveOneStep)
{
    const Bytes staff = Cat({Clef(1), Note(0, 3, {10}), Note(0, 3, {10}), Bar(), Note(0, 3, {10}), Bar(), End()});
    SetScore({Cat({End()}), staff});
    Select({Entry(1, 2), Entry(1, 15)});
    CreateTuplet(2, 0, false);
    // 2 notes in the time of the largest power of two below 2 (1): real duration 8.
    const Bytes tuplet{0x86, 8, 0, 0x02, 7};
    EXPECT_EQ(Staff(), Cat({Clef(1), tuplet, Note(0, 3, {10}), Note(0, 3, {10}), Bar(), tuplet, Note(0, 3, {10}), Bar(), End()}));
    EXPECT_EQ(StepsSaved(), 1);
    EXPECT_TRUE(ScoreModified);
    EXPECT_EQ(EditItemIndex, -1);
}

TEST_F(CreateCommandsTest, AllTupletBracketsOnAndOff)
{
    const Bytes on{0x86, 16, 0, 0x83, 7}, off{0x86, 16, 0, 0x03, 7};
    SetScore({Cat({End()}), Cat({Clef(1), on, Note(0, 3, {10}), Note(0, 3, {10}), Note(0, 3, {10}), Bar(), Slur(0, 8), Note(0, 3, {12}), Bar(), End()}),
              Cat({Clef(1), off, Note(0, 3, {10}), Note(0, 3, {10}), Note(0, 3, {10}), Bar(), Note(0, 3, {12}), Bar(), End()})});
    const Bytes second = Stream(2);
    SetAllTupletBrackets(false);
    EXPECT_EQ(Stream(1), Cat({Clef(1), off, Note(0, 3, {10}), Note(0, 3, {10}), Note(0, 3, {10}), Bar(), Slur(0, 8), Note(0, 3, {12}), Bar(), End()}));
    EXPECT_EQ(Stream(2), second);
    EXPECT_EQ(StepsSaved(), 1);
    EXPECT_TRUE(ScoreModified);
    SetAllTupletBrackets(true);
    EXPECT_EQ(Stream(1)[5], 0x83);
    EXPECT_EQ(Stream(2)[5], 0x83);
    EXPECT_EQ(StepsSaved(), 2);
    ScoreModified = false;
    SetAllTupletBrackets(true);   // nothing to change
    EXPECT_EQ(StepsSaved(), 2);
    EXPECT_FALSE(ScoreModified);
}

TEST_F(CreateCommandsTest, BarRestCounts)
{
    struct Case {
        int count, voice;
        Bytes expected;   // empty: refused
    };
    const Case cases[] = {{1, 0, {0x1D, 0x00}}, {20, 0, {0x4D, 0x01}}, {20, 2, {0x4D, 0x81}},
                          {511, 1, {0xFD, 0x5F}}, {512, 0, {}}, {0, 0, {}}, {-3, 0, {}}};
    for (const Case& c : cases) {
        Nothing();
        CurrentKeypadVoice = c.voice;
        EditRecordBuffers.rest[0] = 0x55, EditRecordBuffers.rest[1] = 0x00;
        CreateBarRest(c.count);
        if (c.expected.empty()) {
            EXPECT_EQ(Head(EditRecordBuffers.rest, 2), (Bytes{0x55, 0x00})) << c.count;
            EXPECT_EQ(PlacingSymbol, 0) << c.count;
        } else {
            EXPECT_EQ(Head(EditRecordBuffers.rest, 2), c.expected) << c.count;
            EXPECT_EQ(PlacingSymbol, 1) << c.count;
        }
    }
}

TEST_F(CreateCommandsTest, BuiltInTextRecordsInBothLayouts)
{
    struct Case {
        int version, code;
        Bytes expected;
    };
    const Case cases[] = {
        {5, 0, Cat({{0xAF, 22, 0, 0x00, 0x87}, Wide(u"Expression")})},
        {5, 1, Cat({{0xB7, 20, 0, 0x00, 0x05}, Wide(u"Technique")})},
        {5, 256, Cat({{0x27, 30, 0, 0x00, 0x05}, Wide(u"Rehearsal Mark")})},
        {2, 3, Cat({{0x0F, 8, 0x00, 0x87}, {'L', 'y', 'r', 'i', 'c', 's'}})},
    };
    for (const Case& c : cases) {
        FileFormatVersion = uint8_t(c.version);
        Nothing();
        InsertBuiltInText(c.code);
        EXPECT_EQ(Head(EditRecordBuffers.text, c.expected.size()), c.expected) << c.code;
        EXPECT_EQ(GetStreamItemLength(EditRecordBuffers.text), int(c.expected.size()));
        EXPECT_EQ(PlacingSymbol, 1);
    }
    FileFormatVersion = 5;
    Nothing();
    InsertBuiltInText(5);
    EXPECT_EQ(PlacingSymbol, 0);
}

TEST_F(CreateCommandsTest, ABuiltInTextWithAChordSelectedIsAttachedAndItsDialogOpens)
{
    const Bytes staff = Cat({Clef(1), Note(0, 4, {10}), Bar(), End()});
    SetScore({Cat({End()}), staff});
    Pick(1, 2);
    InsertBuiltInText(0);
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {10}), Text(21, 0, -7, u"Expression"), Bar(), End()}));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(PlacingSymbol, 0);
    EXPECT_EQ(StepsSaved(), 1);
    ExpectInStep();

    SetScore({Cat({End()}), staff});
    Pick(1, 8);   // the bar line
    InsertBuiltInText(0);
    EXPECT_EQ(Staff(), staff);
    EXPECT_EQ(dialogs, 1);
}

TEST_F(CreateCommandsTest, AChordSymbolAndAChordDiagram)
{
    Nothing();
    InsertChordDiagram();
    EXPECT_EQ(Head(EditRecordBuffers.text, 10), (Bytes{0x77, 7, 0, 0, 7, 2, 0, 0, 0, 0}));
    EXPECT_EQ(PlacingSymbol, 1);

    Nothing();
    CreateChordDiagram();
    const uint8_t* r = EditRecordBuffers.text;
    EXPECT_EQ(Head(r, 5), (Bytes{0x77, 7, 0, 0, 7}));
    EXPECT_EQ(r[8], 0);
    EXPECT_EQ(r[9], 0);
    ChordDiagram d;
    ASSERT_TRUE(DecodeChordDiagram(r, &d));
    EXPECT_EQ(d.firstFret, 0);
    EXPECT_EQ(Bytes(d.strings, d.strings + 6), (Bytes{7, 3, 2, 0, 1, 0}));
    EXPECT_EQ(GetShowChordDiagram(r), 1);
    EXPECT_EQ(PlacingSymbol, 1);

    // With a rest selected it is attached, and its dialog opens.
    SetScore({Cat({End()}), Cat({Clef(1), Rest(0, 4), Bar(), End()})});
    Pick(1, 2);
    CreateChordDiagram();
    EXPECT_EQ(Stream(1)[4], 0x77);
    EXPECT_EQ(dialogs, 1);
    ExpectInStep();
}

TEST_F(CreateCommandsTest, PageTextsAlwaysWaitForAClick)
{
    const Bytes staff = Cat({Clef(1), Note(0, 4, {10}), Bar(), PageBreak(), End()});
    SetScore({Cat({PageBreak(), End()}), staff});
    Pick(1, 2);
    CreatePageText(6);
    EXPECT_EQ(Head(EditRecordBuffers.text, 7), (Bytes{25 * 8 + 7, 20, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(EditRecordBuffers.text + 7, EditRecordBuffers.text + 23), Wide(u"Subtitle"));
    EXPECT_EQ(PlacingSymbol, 1);
    EXPECT_EQ(Staff(), staff);
    PlacingSymbol = 0;
    CreatePageText(4);
    CreatePageText(10);
    EXPECT_EQ(PlacingSymbol, 0);
    FileFormatVersion = 2;
    CreatePageText(5);
    EXPECT_EQ(Head(EditRecordBuffers.text, 11), (Bytes{0x2F, 9, 0, 0, 0, 0, 'T', 'i', 't', 'l', 'e'}));
}

TEST_F(CreateCommandsTest, SymbolsOfTheSymbolDialog)
{
    struct Case {
        int version, code;
        Bytes expected;   // empty: nothing happens
    };
    const Case cases[] = {
        {5, 224, Cat({{0x4F, 0x10, 0x00, 0x00, 0x07}, Wide(u"To Coda")})},
        {5, 225, Cat({{0x57, 0x1A, 0x00, 0x00, 0x07}, Wide(u"D.S. al coda")})},
        {2, 224, Cat({{0x4F, 9, 0x00, 0x07}, {'T', 'o', ' ', 'C', 'o', 'd', 'a'}})},
        {5, 208, {0xD6, 0, 0, 0, 0}},
        {5, 209, {0xD6, 0, 0, 1, 0}},
        {5, 213, {0xE6, 0, 0, 2, 0}},
        {5, 210, {}},
        {5, 216, {}},
        {5, 207, {}},
        {5, 226, {}},
    };
    for (const Case& c : cases) {
        FileFormatVersion = uint8_t(c.version);
        Nothing();
        EditRecord = EditRecordBuffers.note;
        CreateSymbol(c.code);
        if (c.expected.empty()) {
            EXPECT_EQ(PlacingSymbol, 0) << c.code;
            EXPECT_EQ(EditRecord, EditRecordBuffers.note) << c.code;
            continue;
        }
        EXPECT_EQ(Head(EditRecord, c.expected.size()), c.expected) << c.code;
        EXPECT_EQ(GetStreamItemLength(EditRecord), int(c.expected.size())) << c.code;
        EXPECT_EQ(PlacingSymbol, 1);
    }
}

TEST_F(CreateCommandsTest, LineRecords)
{
    struct Case {
        int version, kind;
        Bytes expected;
    };
    const Case cases[] = {
        {5, 0, {0x97, 7, 0, 0x00, 0x00, 0x14, 0x28, 0x00, 0x14, 0x0A}},
        {5, 1, {0x9F, 7, 0, 0x00, 0x00, 0x14, 0x28, 0x00, 0x14, 0x0A}},
        {2, 0, {0x97, 7, 0x00, 0x00, 0x14, 0x28, 0x00, 0x14, 0x0A}},
        {5, 4, {0x67, 0x07, 0x00, 0x00, 0x1E, 0x01, '1', 0, '.', 0}},
        {2, 4, {0x67, 0x05, 0x00, 0x1E, 0x01, '1', '.'}},
        {5, 2, {0x8E, 0, 0, 0x40, 0x88}},
        {5, 3, {0x8E, 0, 0, 0x40, 0x08}},
    };
    for (const Case& c : cases) {
        FileFormatVersion = uint8_t(c.version);
        Nothing();
        CreateLine(c.kind);
        EXPECT_EQ(Head(EditRecord, c.expected.size()), c.expected) << c.version << "/" << c.kind;
        EXPECT_EQ(GetStreamItemLength(EditRecord), int(c.expected.size()));
        EXPECT_EQ(PlacingSymbol, 1);
    }
    Nothing();
    EditRecord = EditRecordBuffers.note;
    CreateLine(5);
    EXPECT_EQ(PlacingSymbol, 0);
    EXPECT_EQ(EditRecord, EditRecordBuffers.note);
}

// A hairpin or first ending made with a note selected goes in front of the note whole: its data
// bytes follow its length field.
TEST_F(CreateCommandsTest, HairpinsAndEndingsAtTheSelectedNote)
{
    struct Case {
        int kind;
        Bytes inserted;
    };
    const Case cases[] = {
        {0, {0x97, 7, 0, 0, 0, 5, 0x1E, 0, 5, 1}},
        {1, {0x9F, 7, 0, 0, 0, 5, 0x1E, 0, 5, 1}},
        {4, {0x67, 7, 0, 0, 5, 0x01, '1', 0, '.', 0}},
    };
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()})});
        Pick(1, 2);
        CreateLine(c.kind);
        EXPECT_EQ(Staff(), Cat({Clef(1), c.inserted, Note(0, 4, {10}), Bar(), End()})) << c.kind;
        EXPECT_EQ(PlacingSymbol, 0);
        ExpectInStep();
    }
}

TEST_F(CreateCommandsTest, ASlurAboveTheSelectedNote)
{
    const Bytes staff = Cat({Clef(1), Note(0, 4, {10}), Note(0, 4, {12}), Bar(), End()});
    SetScore({Cat({End()}), staff});
    Pick(1, 2);
    CreateLine(2);
    ASSERT_EQ(Staff().size(), staff.size() + 5);
    EXPECT_EQ(Staff()[2], 0x8E);
    EXPECT_EQ(Staff()[6], 0x88);
    EXPECT_EQ(PlacingSymbol, 0);
    ExpectInStep();

    // On a rest nothing happens.
    const Bytes rests = Cat({Clef(1), Rest(0, 4), Note(0, 4, {12}), Bar(), End()});
    SetScore({Cat({End()}), rests});
    Pick(1, 2);
    CreateLine(2);
    EXPECT_EQ(Staff(), rests);
    EXPECT_EQ(PlacingSymbol, 0);
}

TEST_F(CreateCommandsTest, AnOrnamentLineCoversTheNotesOfItsVoice)
{
    auto dotted = [](Bytes n) {
        n[1] |= 0x40;
        return n;
    };
    const Bytes staff = Cat({Clef(1), Note(0, 5, {10}), dotted(Note(0, 5, {11})), Note(1, 5, {3}), Note(0, 5, {12}),
                             Note(0, 5, {13}), Bar(), End()});
    struct Case {
        const char* name;
        std::vector<int> list;   // offsets of the selected items; empty: the first note alone
        int length;
    };
    // The second note (a dotted quarter, 48) alone; then with a list up to the last note: 48 + 32 + 32,
    // the note of voice 1 left out.
    const Case cases[] = {{"one", {}, 48}, {"list", {2, 26}, 112}};
    for (const Case& c : cases) {
        SetScore({Cat({End()}), staff});
        ScoreModified = false;
        if (c.list.empty()) {
            Pick(1, 2);
        } else {
            SelectedItemCount = 0;
            for (int offset : c.list)
                SelectedItemList[SelectedItemCount++] = int16_t(Entry(1, offset));
            EditItemIndex = -1;
        }
        CreateSymbol(211);
        EXPECT_EQ(Head(StaveStreamTable.data[1] + 2, 5), (Bytes{0xE6, uint8_t(c.length), 0, 0, 0})) << c.name;
        EXPECT_EQ(StepsSaved(), 1) << c.name;
        EXPECT_TRUE(ScoreModified) << c.name;
        EXPECT_EQ(EditRecordBuffers.spanner[1], 0) << "the template keeps its form";
        ExpectInStep();
        ResetUndoRing();
        Seen.undoSteps = 0;
    }
    // The last note of its voice: length 0.
    SetScore({Cat({End()}), staff});
    SelectedItemCount = 0;
    Pick(1, 26);
    CreateSymbol(208);
    EXPECT_EQ(Head(StaveStreamTable.data[1] + 26, 5), (Bytes{0xD6, 0, 0, 0, 0}));
}

TEST_F(CreateCommandsTest, AFingeringAndThePasteFlag)
{
    Nothing();
    CreateFingering();
    EXPECT_EQ(Head(EditRecordBuffers.text, 8), (Bytes{0x7F, 5, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(PlacingSymbol, 1);
    SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()})});
    Pick(1, 2);
    PasteMode = 1;
    CreateFingering();
    EXPECT_EQ(Stream(1)[2], 0x7F);   // in front of its note
    EXPECT_EQ(dialogs, 1);
    ExpectInStep();
}

TEST_F(CreateCommandsTest, InstrumentTranspositionMovesTheSpellingByTheInterval)
{
    struct Case {
        bool down;
        int diatonic, chromatic;
        int position;   // of the head at 10 afterwards
    };
    // An octave up is 12 semitones: seven staff positions; a minor third down -3: two positions.
    const Case cases[] = {{false, 7, 1, 17}, {true, 2, 2, 8}};
    for (const Case& c : cases) {
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()})});
        ApplyInstrumentTransposition(c.down, false, 0, c.diatonic, c.chromatic);
        EXPECT_EQ(Stream(1)[7] & 31, c.position) << c.diatonic;
    }
    // Staff 0's instrument is the name of stream slot 1; a transposing instrument there keeps its
    // own transposition, so the spelling moves by the interval alone. A name in the page texts'
    // slot is no staff's.
    SetInstrumentDictionaryFile(Utf8ToWide((std::string(VT_RESOURCE_DIR) + "/GeneralMIDI.txt").c_str()).c_str());
    for (int named : {0, 1}) {
        SetScore({Cat({End()}), Cat({Clef(1), Note(0, 4, {10}), Bar(), End()})});
        const std::u16string clarinet = u"Clarinet in Bb";
        std::copy(clarinet.begin(), clarinet.end(), OutputPageData.staffNames[named]);
        ApplyInstrumentTransposition(false, false, 0, 7, 1);
        EXPECT_EQ(Stream(1)[7] & 31, 17) << named;
        std::fill(std::begin(OutputPageData.staffNames[named]), std::end(OutputPageData.staffNames[named]), 0);
    }
    SetInstrumentDictionaryFile(nullptr);
}

TEST_F(CreateCommandsTest, TheKeysOfTheCreationCommands)
{
    const Bytes staff = Cat({Clef(1), Note(0, 3, {10}), Note(0, 3, {10}), Note(0, 3, {10}), Bar(), End()});
    struct Case {
        uint32_t key;
        bool brackets;
        Bytes tuplet;
    };
    // Command-3 and Command-2 on the first quaver: 3 (or 2) in the time of the largest power of
    // two below; the bracket follows the setting.
    const Case cases[] = {{131, true, {0x86, 16, 0, 0x83, 7}}, {131, false, {0x86, 16, 0, 0x03, 7}},
                          {130, true, {0x86, 8, 0, 0x82, 7}}};
    for (const Case& c : cases) {
        SetScore({Cat({End()}), staff});
        Pick(1, 2);
        static bool on;
        on = c.brackets;
        TupletBracketSetting = [] { return on; };
        EXPECT_FALSE(OutputWindowKeyEdit(c.key));
        EXPECT_EQ(Head(StaveStreamTable.data[1] + 2, 5), c.tuplet) << c.key;
        ExpectInStep();
    }
    Nothing();
    EXPECT_TRUE(OutputWindowKeyEdit(2));   // Command-B: a bar rest of one bar waits
    EXPECT_EQ(Head(EditRecordBuffers.rest, 2), (Bytes{0x1D, 0x00}));
    EXPECT_EQ(PlacingSymbol, 1);
    Nothing();
    EXPECT_FALSE(OutputWindowKeyEdit(12));   // Command-L asks for a text that does not exist
    EXPECT_EQ(PlacingSymbol, 0);
}

} // namespace
