// Scripted placing clicks on a laid-out test page: a waiting page text, line, bar line or text, a
// multiple copy and the keypad's insertion put into the score by a plain click, and the clicks
// that are refused.
#include "EditorFixture.h"
#include "FakeWindowSystem.h"

#include "Clipboard.h"
#include "CreateCommands.h"
#include "ItemDrags.h"
#include "KeypadLayouts.h"
#include "KeypadPresses.h"
#include "LineAndSymbolCommands.h"
#include "MouseEditing.h"
#include "Selection.h"
#include "StaffTextCommands.h"
#include "UndoRing.h"
#include "platform/Keys.h"
#include "platform/MouseClicks.h"
#include "platform/WindowHandles.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "score/EditRecords.h"
#include "score/ItemTests.h"
#include "score/OutputWindowState.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

using namespace edit_test;

namespace {

class PlacingClickTest : public OutputEditingTest {
protected:
    void SetUp() override
    {
        OutputEditingTest::SetUp();
        ResetKeypadPresses();
        std::memset(KeypadLitFlags, 0, sizeof KeypadLitFlags);
        CurrentKeypadVoice = 0;
    }
    void TearDown() override
    {
        std::memset(KeypadLitFlags, 0, sizeof KeypadLitFlags);
        CurrentKeypadVoice = -1;
        ResetKeypadPresses();
        OutputEditingTest::TearDown();
    }
    static bool Click(int px, int py) { return PressAt(kClickSingle, px, py); }
    static void Waiting(const Bytes& record)
    {
        uint8_t* b = EditRecordBuffers.ForClass(record[0] & 7);
        std::copy(record.begin(), record.end(), b);
        EditRecord = b;
        EditItemIndex = -1;
        BeginPlacingRecord();
    }
    static void KeypadPending(std::initializer_list<int> lit)
    {
        for (int code : lit)
            KeypadLitFlags[code] = 1;
        PlacingSymbol = 1;
        KeypadInsertPending = 1;
        EditItemIndex = -1;
    }
    Bytes Staff() const { return Stream(1); }
    const Bytes staff = Cat({Clef(1), Note(0, 4, {10}), Bar(), End()});
};

TEST_F(PlacingClickTest, APageTextLandsAtTheClickBeforeThePageStreamsEnd)
{
    const Bytes paged = Cat({Clef(1), Note(0, 4, {10}), Bar(), PageBreak(), End()});
    SetScore({Cat({PageBreak(), End()}), paged});
    CreatePageText(5);
    ASSERT_EQ(PlacingSymbol, 1);
    EXPECT_TRUE(Click(210, 330));
    // 210 and 330 page units at 300 dots per inch are 88 and 139 in 1/127 inch.
    EXPECT_EQ(Stream(0), Cat({PageText(5, 88, 139, u"Title"), PageBreak(), End()}));
    EXPECT_EQ(Staff(), paged);
    EXPECT_EQ(PlacingSymbol, 0);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(StepsSaved(), 1);
    EXPECT_TRUE(ScoreModified);
    EXPECT_EQ(EditItemIndex, Entry(0, 0));
    ExpectInStep();
}

// On a read page, drawn at its layout scale (page units per pixel of the scan), the text is drawn
// from its stored place and its placement entry, both in the scan's measure: kept in page units,
// it stood off the click by the scale, and its box, where a press picks it, elsewhere again.
TEST_F(PlacingClickTest, APageTextClickedOnAReadPageIsKeptInTheScansPixelsAtAnyLayoutScale)
{
    struct Case {
        double scale;
        int storedX, storedY;   // 210 and 330 page units: / scale x 127 / 300, truncated
        int32_t left, top;      // its placement: 210 and 330 / scale
    };
    const Case cases[] = {{1.0, 88, 139, 210, 330}, {0.5, 177, 279, 420, 660}, {1.5, 59, 93, 140, 220}};
    const Bytes paged = Cat({Clef(1), Note(0, 4, {10}), Bar(), PageBreak(), End()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        SetScore({Cat({PageBreak(), End()}), paged});
        DrawTestPageAtLayoutScale(c.scale);
        CreatePageText(5);
        EXPECT_TRUE(Click(210, 330));
        EXPECT_EQ(Stream(0), Cat({PageText(5, c.storedX, c.storedY, u"Title"), PageBreak(), End()}));
        const int text = Entry(0, 0);
        ASSERT_EQ(EditItemIndex, text);
        const int32_t* placed = RectangleOfEntry(text);
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(placed[0], c.left);
        EXPECT_EQ(placed[2], c.top);
        ExpectInStep();
    }
}

// The page drawing lists the page stream's closing item too, after the page's texts. A text placed
// by a click must stand where the next redraw lists it, in front of that entry: the text typed in
// the dialog that opens then replaces the placed text, not the stream's end.
TEST_F(PlacingClickTest, APageTextPlacedInFrontOfTheDrawnStreamEndIsTheOneItsDialogEdits)
{
    const Bytes paged = Cat({Clef(1), Note(0, 4, {10}), Bar(), PageBreak(), End()});
    const auto layOut = [] {
        LayOutTestPage();
        // The closing item of the page texts' stream, drawn as the renderer draws it, without a placement.
        Layout.items[Layout.count++] = DrawnItemEntry{16, 18, 1000, 1016, 0, PageTextEndOffset(), -1};
    };
    SetScore({Cat({PageBreak(), End()}), paged});
    layOut();
    CreatePageText(8);
    EXPECT_TRUE(Click(210, 330));
    ASSERT_EQ(dialogs, 1);
    const int text = Entry(0, 0);
    ASSERT_GE(text, 0);
    EXPECT_EQ(EditItemIndex, text);
    EXPECT_EQ(Entry(0, PageTextEndOffset()), text + 1) << "the text's entry is not where the drawing lists it";
    ExpectInStep();

    layOut();   // the redraw behind the dialog
    ASSERT_EQ(Entry(0, 0), text);
    ASSERT_EQ(SetEditRecordText(u"Words", 7, 1), 1);
    EXPECT_EQ(Stream(0), Cat({PageText(7, 88, 139, u"Words"), PageBreak(), End()}));
    EXPECT_EQ(Staff(), paged);
    ExpectInStep();
}

TEST_F(PlacingClickTest, ASpanningItemOnEmptyPaperBeepsAndIsDropped)
{
    SetScore({Cat({End()}), staff});
    CreateSymbol(211);
    ASSERT_EQ(PlacingSymbol, 1);
    EXPECT_FALSE(Click(300, Middle));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(PlacingSymbol, 0);
    EXPECT_EQ(Staff(), staff);
    EXPECT_EQ(StepsSaved(), 0);
}

TEST_F(PlacingClickTest, AClickRightOfTheStaffOnlyBeeps)
{
    SetScore({Cat({End()}), staff});
    CreateBarline(2);
    EXPECT_FALSE(Click(605, Middle));   // the staff ends at 600; 4 units of slack
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(Staff(), staff);
    EXPECT_EQ(PlacingSymbol, 1);
}

TEST_F(PlacingClickTest, AWaitingBarLineGoesInAtTheClickOrReplacesABarLine)
{
    SetScore({Cat({End()}), staff});
    CreateBarline(2);
    Click(95, Middle);   // between the note and the bar line
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {10}), {0x38}, Bar(), End()}));
    EXPECT_EQ(StepsSaved(), 1);
    EXPECT_TRUE(ScoreModified);
    ExpectInStep();

    SetScore({Cat({End()}), staff});
    EditItemIndex = -1;
    CreateBarline(1);
    Click(105, Middle);   // on the bar line
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {10}), {0x30}, End()}));
    ExpectInStep();

    // On a note it may not replace: the beep, the note left alone.
    SetScore({Cat({End()}), staff});
    EditItemIndex = -1;
    CreateBarline(1);
    beeps = 0;
    Click(85, Middle);
    EXPECT_EQ(Staff(), staff);
    EXPECT_EQ(beeps, 1);
}

TEST_F(PlacingClickTest, AWaitingTextOnAChordIsAttachedToIt)
{
    SetScore({Cat({End()}), staff});
    InsertBuiltInText(0);
    ASSERT_EQ(PlacingSymbol, 1);
    EXPECT_TRUE(Click(85, Middle));
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {10}), Text(21, 0, -7, u"Expression"), Bar(), End()}));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(PlacingSymbol, 0);
    ExpectInStep();
}

TEST_F(PlacingClickTest, TheKeypadsInsertion)
{
    struct Case {
        const char* name;
        std::initializer_list<int> lit;
        int x, y;
        Bytes expected;   // the item behind the first note
    };
    auto grace = [](Bytes n) {
        n[3] |= 0x80;
        n[4] |= 0x04;
        return n;
    };
    const Case cases[] = {
        {"crotchet", {0}, 95, AtPosition(20), Note(0, 5, {20})},
        {"grace alone: a quaver", {87}, 95, AtPosition(12), grace(Note(0, 4, {12}))},
        {"rest", {128, 0}, 95, AtPosition(12), Rest(0, 5)},
    };
    for (const Case& c : cases) {
        SetScore({Cat({End()}), staff});
        std::memset(KeypadLitFlags, 0, sizeof KeypadLitFlags);
        KeypadPending(c.lit);
        Click(c.x, c.y);
        EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {10}), c.expected, Bar(), End()})) << c.name;
        EXPECT_EQ(KeypadInsertPending, 1) << "each further click inserts another";
        EXPECT_EQ(PlacingSymbol, 1);
        EXPECT_EQ(StepsSaved(), 1) << c.name;
        ExpectInStep();
        ResetUndoRing();
        Seen.undoSteps = 0;
    }
}

TEST_F(PlacingClickTest, TheKeypadsInsertionOnAChordAddsAHeadAtThePointer)
{
    SetScore({Cat({End()}), staff});
    KeypadPending({0});
    Click(85, AtPosition(14));
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 5, {10, 14}), Bar(), End()}));
    EXPECT_EQ(StepsSaved(), 1);
    ExpectInStep();
}

TEST_F(PlacingClickTest, AWaitingNoteOnAChordOf31HeadsIsRefused)
{
    // Every position but 17, which the click points at.
    std::initializer_list<int> heads = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                        18, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    const Bytes full = Cat({Clef(1), Note(0, 4, heads), Bar(), End()});
    SetScore({Cat({End()}), full});
    Waiting(Note(0, 4, {5}));
    Click(85, AtPosition(17));
    EXPECT_EQ(Staff(), full);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(StepsSaved(), 0);
}

TEST_F(PlacingClickTest, AWaitingNoteOnARestMakesItAChordOfOneHead)
{
    SetScore({Cat({End()}), Cat({Clef(1), Rest(0, 4), Bar(), End()})});
    Waiting(Note(0, 4, {5}));
    Click(85, AtPosition(18));
    const Bytes s = Staff();
    ASSERT_EQ(s.size(), 10u);
    EXPECT_EQ(s[2], 0x0C);
    EXPECT_EQ(s[7], 18);
    EXPECT_EQ(StepsSaved(), 1);
    ExpectInStep();
}

TEST_F(PlacingClickTest, AMultipleCopySkipsThePieceRightOfTheStaff)
{
    SetScore({Cat({End()}), staff});
    ResetClipboard();
    const Bytes pieces[] = {Note(0, 4, {10}), Note(0, 4, {12}), Rest(0, 4)};
    const int dx[] = {0, 400, 30};
    for (int i = 0; i < 3; ++i) {
        Clipboard[i].record = pieces[i];
        Clipboard[i].dx = dx[i];
    }
    ClipboardItemCount = 3;
    PasteClipboard();
    ASSERT_EQ(PlacingSymbol, 1);
    ASSERT_EQ(PasteMode, 1);
    Click(300, AtPosition(10));
    // The first piece at 300 and the third at 330 go in behind the bar line; the second, at 700,
    // lies right of the staff's end at 600.
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {10}), Bar(), Note(0, 4, {10}), Rest(0, 4), End()}));
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(PlacingSymbol, 0);
    EXPECT_EQ(StepsSaved(), 1);
    ExpectInStep();
}

TEST_F(PlacingClickTest, AWaitingPageTextOverAPageTextTakesItsPlace)
{
    const Bytes paged = Cat({Clef(1), Note(0, 4, {10}), Bar(), PageBreak(), End()});
    SetScore({Cat({PageText(5, 300, 200, u"Title"), PageBreak(), End()}), paged});
    EditItemIndex = -1;
    CreatePageText(6);
    Click(310, 205);
    EXPECT_EQ(Stream(0), Cat({PageText(25, 300, 200, u"Subtitle"), PageBreak(), End()}));
    EXPECT_EQ(PlacingSymbol, 0);
    EXPECT_EQ(StepsSaved(), 1);
    ExpectInStep();
}

TEST_F(PlacingClickTest, AWaitingTupletGoesInFrontOfTheClickedNote)
{
    const Bytes quavers = Cat({Clef(1), Note(0, 3, {10}), Note(0, 3, {10}), Note(0, 3, {10}), Bar(), End()});
    SetScore({Cat({End()}), quavers});
    EditItemIndex = -1;
    CreateTuplet(3, 2, true);
    ASSERT_EQ(PlacingSymbol, 1);
    Click(85, Middle);
    EXPECT_EQ(Staff(), Cat({Clef(1), {0x86, 16, 0, 0x83, 7}, Note(0, 3, {10}), Note(0, 3, {10}), Note(0, 3, {10}),
                            Bar(), End()}));
    EXPECT_EQ(PlacingSymbol, 0);
    ExpectInStep();
}

TEST_F(PlacingClickTest, NothingHappensWhileAReadingRuns)
{
    SetScore({Cat({End()}), staff});
    ScoreServices s = InstalledScoreServices;
    s.readingInProgress = [] { return true; };
    InstallScoreServices(s);
    CreateBarline(2);
    EXPECT_TRUE(Click(95, Middle));
    EXPECT_EQ(Staff(), staff);
    EXPECT_EQ(PlacingSymbol, 1);
    s.readingInProgress = nullptr;
    InstallScoreServices(s);
}

TEST_F(PlacingClickTest, TheCaretStandsWhereTheClickPutTheNoteAtEveryZoom)
{
    struct Case {
        const char* name;
        double zoom;
        bool optionCopy;   // else the keypad's insertion
        Bytes inserted;    // behind the first note
    };
    const Case cases[] = {
        {"Option-click copy, unzoomed", 1.0, true, Note(0, 4, {20}, 0x20)},
        {"keypad, unzoomed", 1.0, false, Note(0, 5, {20})},
        {"keypad at 100 %", 1.33, false, Note(0, 5, {20})},
        {"keypad at 200 %", 2.66, false, Note(0, 5, {20})},
        {"Option-click copy at 200 %", 2.66, true, Note(0, 4, {20}, 0x20)},
    };
    for (const Case& c : cases) {
        SetScore({Cat({End()}), staff});
        OutputZoom = c.zoom;
        std::memset(KeypadLitFlags, 0, sizeof KeypadLitFlags);
        if (c.optionCopy) {
            PressZoomed(kClickSingle, 85, Middle);
            ASSERT_GE(EditItemIndex, 0) << c.name;
            PressZoomed(kClickSingleOption, 95, AtPosition(20));
        } else {
            KeypadPending({0});
            PressZoomed(kClickSingle, 95, AtPosition(20));
        }
        EXPECT_EQ(Staff(), Cat({Clef(1), Note(0, 4, {10}), c.inserted, Bar(), End()})) << c.name;
        // The caret is drawn from its view box, in view pixels from the page's left edge.
        EXPECT_NEAR(OutputCaret.pageX, 95, 1) << c.name;
        EXPECT_NEAR(ViewToPageLength(OutputCaret.viewLeft), 95, 1) << c.name;
        EXPECT_EQ(OutputCaret.viewRight, OutputCaret.viewLeft) << c.name;
        KeypadInsertPending = 0;
        PlacingSymbol = 0;
        ResetUndoRing();
        Seen.undoSteps = 0;
    }
    OutputZoom = 1.0;
}

// Create > Key Signature with nothing selected waits for the click that places it. On a read page
// the signature placed so makes room for its signs as one stored over a selection does: what
// follows it on its line moves by 7 page units a sign, the line's last bar line stays, and the
// other staff too. The click may fall on a note (the signature takes its place) or on the paper
// behind it (the signature goes in after it).
TEST_F(PlacingClickTest, AKeySignaturePlacedByTheClickMakesRoomForItsSigns)
{
    const struct {
        const char* name;
        int index;        // of the menu: 6 one flat, 11 four sharps
        bool onNote;      // else on the paper between the note and the bar line after it
        Bytes stored;     // the staff's stream from the second note on
        int32_t moved;    // the bar line after the note
    } cases[] = {
        {"four sharps on the note", 11, true, Cat({Key(4), Bar()}), 28},
        {"one flat on the note", 6, true, Cat({Key(-1), Bar()}), 7},
        {"four sharps behind the note", 11, false, Cat({Note(0, 4, {11}), Key(4), Bar()}), 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes head = Cat({Clef(1), Time(4, 2), Note(0, 4, {10}), Bar()});
        const Bytes tail = Cat({Note(0, 4, {12}), Bar(), End()});
        const Bytes line = Cat({head, Note(0, 4, {11}), Bar(), tail});
        SetScore({Cat({End()}), line, line});
        const int32_t at = int32_t(head.size());   // the second note's offset; the bar line after it 6 on
        const int32_t note = Entry(1, at), bar = Entry(1, at + 6), other = Entry(2, at + 6);
        ASSERT_GE(other, 0);
        const int32_t last = Entry(1, int32_t(line.size()) - 2);
        ASSERT_GE(note, 0);
        ASSERT_GE(bar, 0);
        ASSERT_GE(last, 0);
        const DrawnItemEntry n = *DrawnItemAt(note), b = *DrawnItemAt(bar);
        EditItemIndex = -1;
        SelectedItemCount = 0;
        CreateKeySignature(c.index);
        ASSERT_EQ(PlacingSymbol, 1) << "with nothing selected the key waits for a click";
        const int x = c.onNote ? int((n.left + n.right) / 2) : int((n.right + b.left) / 2);
        Click(x, Middle);
        const Bytes stored = Staff();
        ASSERT_EQ(stored, Cat({head, c.stored, tail}));
        // The items after the signature stand that much further on in the stream.
        const int32_t shift = int32_t(stored.size()) - int32_t(line.size());
        const auto places = [&] {
            return std::array<int32_t, 3>{OutputPageData.rectangles[Entry(1, at + 6 + shift)][0],
                                          OutputPageData.rectangles[Entry(1, int32_t(line.size()) - 2 + shift)][0],
                                          OutputPageData.rectangles[Entry(2, at + 6)][0]};
        };
        const std::array<int32_t, 3> placed = places();
        // Against the same streams laid out afresh, where the signature took no room.
        SetScore({Cat({End()}), stored, line});
        const std::array<int32_t, 3> fresh = places();
        EXPECT_EQ(placed[0] - fresh[0], c.moved) << "the bar line after the signature";
        EXPECT_EQ(placed[1], fresh[1]) << "the line's last bar line";
        EXPECT_EQ(placed[2], fresh[2]) << "the other staff";
    }
}

} // namespace
