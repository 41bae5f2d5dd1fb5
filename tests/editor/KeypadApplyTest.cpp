// The keypad applied to the current item of a laid-out test page: the bytes of the staff's stream
// afterwards.
#include "EditorFixture.h"

#include "KeypadApply.h"
#include "KeypadLayouts.h"
#include "Selection.h"
#include "score/EditRecords.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace edit_test;

namespace {

// The tests build a staff, light keys in KeypadLitFlags where the case needs them, call
// ApplyKeypadToSelection and compare the stream's bytes. A positive code names the pressed key,
// while -1 and -2 take their settings from the lit keys. The lit flags, the voice and the
// selection are globals, so they are reset both before and after a test.
class KeypadApplyTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        StaffLineCount[1] = 5;
        ResetSelection();
        ResetKeypad();
        CurrentKeypadVoice = 0;
        EditUndoDue = 0;
    }
    void TearDown() override
    {
        // The TAB accidental case sets this global, and later tests on staff 1 expect an ordinary
        // staff.
        StaffIsTab[1] = 0;
        ResetKeypad();
        ResetSelection();
        EditorTest::TearDown();
    }
    // The staff: a clef, the item under test at offset 2, a bar line.
    void Score(const Bytes& item, const Bytes& before = {})
    {
        // The clef fills offsets 0 and 1, so the item under test starts at 2 plus the length of
        // whatever precedes it. All its heads are selected, so a key applies to the whole chord.
        SetScore({Cat({End()}), Cat({Clef(1), before, item, Bar(), End()})});
        Pick(1, 2 + int(before.size()));
        SelectAllChordNotes();
    }
    // Only adds to the lit keys; a test that needs a key dark again has to clear its flag or call
    // ResetKeypad.
    template <typename Codes>
    static void Light(const Codes& codes)
    {
        for (int c : codes)
            KeypadLitFlags[c] = 1;
    }
    // A braced list cannot deduce the template's type, so this overload names it. The explicit
    // argument also makes the call reach the template instead of this function again.
    static void Light(std::initializer_list<int> codes) { Light<std::initializer_list<int>>(codes); }
    Bytes Staff() const { return Stream(1); }
    static Bytes Expected(const Bytes& items) { return Cat({Clef(1), items, Bar(), End()}); }
};

TEST_F(KeypadApplyTest, AQuaverOntoADoubleDottedQuarter)
{
    Bytes note = Note(0, 5, {16});
    // The top two bits of byte 1 count the dots and the value sits above its two lowest bits. The
    // byte starts as 0x94 and ends as 0x10: value 4, and no dots because no dot key is lit.
    note[1] |= 2 << 6;
    Score(note);
    Light({1});
    ApplyKeypadToSelection(true, false, 1, true);
    EXPECT_EQ(Staff(), Expected(Note(0, 4, {16})));
}

TEST_F(KeypadApplyTest, TheRestKeyOnABreveGivesTwoWholeRests)
{
    OutputPageData.resolution = 300;
    Score(Note(0, 8, {16}));
    CurrentKeypadVoice = 1;
    CurrentVoice = 1;   // the inserted second rest takes the editing voice
    Light({128});
    ApplyKeypadToSelection(true, false, 128, true);
    // One breve of value 8 becomes two rests of value 7. In a rest's first byte the value is the
    // upper half and the low three bits are 5, so 7 gives 0x75; voice 1 in the top bits of the
    // second byte gives 0x40.
    EXPECT_EQ(Staff(), Expected(Cat({{0x75, 0x40}, {0x75, 0x40}})));
    ExpectInStep();
}

TEST_F(KeypadApplyTest, TheRestKeyTurnsAChordIntoARestAndBack)
{
    Bytes note = Note(0, 6, {16});
    note[1] |= 1 << 6;
    Score(note);
    Light({128});
    ApplyKeypadToSelection(true, false, 128, true);
    // Value 6 moves into the upper half of the first byte, and the single dot moves from bit 6 of
    // the chord's byte 1 to the lowest bit of the rest's second byte.
    EXPECT_EQ(Staff(), Expected({0x65, 0x01}));
    // The same code with its key dark asks for the opposite change: the rest becomes a chord
    // again, with its value and dot kept.
    KeypadLitFlags[128] = 0;
    Pick(1, 2);
    ApplyKeypadToSelection(true, false, 128, true);
    EXPECT_EQ(Staff(), Expected({0x0C, uint8_t(0x40 | (6 << 2)), 0, 0, 0, 16}));
}

TEST_F(KeypadApplyTest, TheBarRestKeyMakesABarRest)
{
    Score(Note(0, 5, {16}));
    CurrentKeypadVoice = 2;
    // The pressed code is enough here, with no key lit by the test. Voice 2 shifted into the top
    // two bits gives 0x80.
    ApplyKeypadToSelection(true, false, 134, true);
    EXPECT_EQ(Staff(), Expected({0x1D, 0x80}));
}

struct AccidentalCase {
    const char* name;
    std::vector<int> lit;
    int code;
    bool tab;
    int before, after;   // accidental of both heads
};

// Adds only the parameter interface, since the fixture already derives from the gtest base class;
// TestWithParam would bring in that base a second time.
class KeypadAccidentalTest : public KeypadApplyTest, public ::testing::WithParamInterface<AccidentalCase> {};

TEST_P(KeypadAccidentalTest, CoveredNotesTakeTheAccident)
{
    const AccidentalCase& c = GetParam();
    StaffIsTab[1] = c.tab ? 1 : 0;
    Bytes note = Note(0, 5, {14, 18});
    // The accidental fills the top three bits of a head byte, above the five position bits: a 2 on
    // position 14 makes 64 + 14 = 78. On a TAB staff those bits hold the string number, so there
    // the sharp key must leave them alone.
    note[5] |= uint8_t(c.before << 5);
    note[6] |= uint8_t(c.before << 5);
    Score(note);
    Light(c.lit);
    ApplyKeypadToSelection(true, false, c.code, true);
    Bytes expected = Note(0, 5, {14, 18});
    expected[5] |= uint8_t(c.after << 5);
    expected[6] |= uint8_t(c.after << 5);
    EXPECT_EQ(Staff(), Expected(expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Accidentals, KeypadAccidentalTest,
                         ::testing::Values(AccidentalCase{"flat key up", {}, 12, false, 3, 0},
                                           AccidentalCase{"sharp key down", {13}, 13, false, 0, 2},
                                           AccidentalCase{"everything lit", {40, 13}, -1, false, 0, 2},
                                           AccidentalCase{"TAB staff", {13}, 13, true, 0, 0},
                                           AccidentalCase{"natural-flat", {45}, 45, false, 1, 7}),
                         [](const auto& info) {
                             // gtest accepts no spaces or hyphens in parameter names, so "flat key
                             // up" becomes "flat_key_up". Case names must still differ after this
                             // replacement, because duplicates are rejected.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST_F(KeypadApplyTest, ArticulationsFromTheLitKeys)
{
    Bytes note = Note(0, 5, {16});
    note[3] = 0x80 | 0x40;   // small, plus
    Score(note);
    Light({8, 33, 6, 7});
    // Code -2 rewrites only the articulations. The plus goes because its key is dark, but the
    // small flag 0x80 and the note value stay although no key for them is lit.
    ApplyKeypadToSelection(true, false, -2, false);
    Bytes expected = Note(0, 5, {16});
    expected[2] = 5 << 5;   // staccato wins over staccatissimo
    expected[3] = 0x80 | 0x01 | 0x04;
    EXPECT_EQ(Staff(), Expected(expected));
}

TEST_F(KeypadApplyTest, TogglesOfOneCode)
{
    Bytes note = Note(0, 5, {16});
    note[2] = 5 << 5;
    Score(note);
    struct Step {
        int code;
        uint8_t byte2, byte3, byte4;
    };
    // The steps build on one another, so their order matters: each row gives bytes 2 to 4 after
    // all presses so far. The last press, for instance, adds 0x20 to the cross head's 1, giving
    // 0x21.
    const Step steps[] = {
        {8, 0, 0, 0},               // staccato off again
        {33, 6 << 5, 0, 0},         // staccatissimo on
        {6, 6 << 5, 0x01, 0},       // accent inverted
        {131, 0, 0, 0},             // no articulation
        {87, 0, 0x80, 0x04},        // grace: cue size too
        {73, 0, 0x80, 0},           // cue size of a grace note: stays cue, grace cleared
        {73, 0, 0, 0},
        {51, 0, 0, 1},              // cross head
        {69, 0, 0, 0x21},           // stem flag inverted
    };
    for (const Step& s : steps) {
        Pick(1, 2);
        SelectAllChordNotes();
        ApplyKeypadToSelection(true, false, s.code, true);
        const Bytes staff = Staff();
        EXPECT_EQ(staff[2 + 2], s.byte2) << s.code;
        EXPECT_EQ(staff[2 + 3], s.byte3) << s.code;
        EXPECT_EQ(staff[2 + 4], s.byte4) << s.code;
    }
}

TEST_F(KeypadApplyTest, TheTieToggles)
{
    SetScore({Cat({End()}), Cat({Clef(1), Note(1, 5, {16}), Note(1, 5, {16}, 0x20), Bar(), End()})});
    Pick(1, 8);
    ApplyKeypadToSelection(true, false, 29, true);
    const Bytes tie = {0x96, 0x01, 0x40, 0x40, 0x8A};
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(1, 5, {16}), tie, Note(1, 5, {16}, 0x20), Bar(), End()}));
    // The tie's 5 bytes go in ahead of the chord, so the chord moves from offset 8 to 13 and the
    // current item has to follow it.
    EXPECT_EQ(EditItemIndex, Entry(1, 13));
    ExpectInStep();
    Pick(1, 13);
    ApplyKeypadToSelection(true, false, 29, true);
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(1, 5, {16}), Note(1, 5, {16}, 0x20), Bar(), End()}));
    ExpectInStep();
}

TEST_F(KeypadApplyTest, PressingTheTieKeyAgainTakesTheTieOffAndTheChordStaysTheSelectedItem)
{
    const Bytes tie = {0x96, 0x01, 0x40, 0x40, 0x8A};
    const Bytes untied = Cat({Clef(1), Note(1, 5, {16}), Note(1, 5, {16}, 0x20), Bar(), End()});
    const Bytes tied = Cat({Clef(1), Note(1, 5, {16}), tie, Note(1, 5, {16}, 0x20), Bar(), End()});
    SetScore({Cat({End()}), untied});
    Pick(1, 8);
    ApplyKeypadToSelection(true, false, 29, true);
    ASSERT_EQ(Staff(), tied);
    // The page drawing shows the picked item selected: the chord, not the tie put in front of it.
    EXPECT_EQ(EditItemIndex, Entry(1, 13));
    EXPECT_EQ(PickedItemIndex, EditItemIndex);
    // There is no new Pick before this press, so it works only if the first press left the
    // selection on the moved chord.
    ApplyKeypadToSelection(true, false, 29, true);
    EXPECT_EQ(Staff(), untied);
    EXPECT_EQ(EditItemIndex, Entry(1, 8));
    EXPECT_EQ(PickedItemIndex, EditItemIndex);
    // A staccato then goes onto that chord; nothing before it is overwritten.
    ApplyKeypadToSelection(true, false, 8, true);
    EXPECT_EQ(Staff(), Cat({Clef(1), Note(1, 5, {16}), Bytes{0x0C, 0x14, 0xA0, 0x00, 0x28, 0x10}, Bar(), End()}));
    ApplyKeypadToSelection(true, false, 8, true);
    ApplyKeypadToSelection(true, false, 29, true);
    EXPECT_EQ(Staff(), tied);
}

// The tie key on the third of four beamed quavers, then again: the tie goes in at the chord's
// right edge, and once it is off every chord keeps its drawn box and its rectangle on the page. On
// a page read at a layout scale the drawn boxes and the rectangles are in different units.
TEST_F(KeypadApplyTest, ATieTakenOffAgainLeavesEveryChordOfTheBeamInItsPlace)
{
    const Bytes beam = Cat({Note(0, 4, {12}, 0xC0), Note(0, 4, {15}, 0x40), Note(0, 4, {14}, 0x40),
                            Note(0, 4, {15}, 0x40)});
    const int offsets[4] = {2, 8, 14, 20};
    for (const double scale : {1.0, 0.5}) {
        SCOPED_TRACE(scale);
        SetScore({Cat({End()}), Expected(beam)});
        // Drawn after SetScore and before the boxes are recorded, so the values compared later
        // belong to this scale.
        DrawTestPageAtLayoutScale(scale);
        std::vector<DrawnItemEntry> entries;
        std::vector<std::vector<int32_t>> boxes;
        for (int offset : offsets) {
            const int entry = Entry(1, offset);
            const int32_t* r = RectangleOfEntry(entry);
            ASSERT_NE(r, nullptr);
            // Copied by value, as are the four rectangle numbers, because the edits below change
            // the page's own tables.
            entries.push_back(*DrawnItemAt(entry));
            boxes.emplace_back(r, r + 4);
        }
        Pick(1, 14);
        SelectAllChordNotes();
        ApplyKeypadToSelection(true, false, 29, true);
        ASSERT_EQ(Staff()[14], 0x96);
        const int32_t* tie = RectangleOfEntry(Entry(1, 14));
        ASSERT_NE(tie, nullptr);
        // Element 0 is the left edge and element 1 the right, so the tie starts where the untied
        // third chord ended.
        EXPECT_EQ(tie[0], boxes[2][1]);
        EXPECT_EQ(tie[2], boxes[2][2]);
        ApplyKeypadToSelection(true, false, 29, true);
        ASSERT_EQ(Staff(), Expected(beam));
        ExpectInStep();
        for (int n = 0; n < 4; ++n) {
            const int entry = Entry(1, offsets[n]);
            const int32_t* r = RectangleOfEntry(entry);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(std::vector<int32_t>(r, r + 4), boxes[size_t(n)]) << "chord " << n;
            EXPECT_EQ(DrawnItemAt(entry)->left, entries[size_t(n)].left) << "chord " << n;
        }
    }
}

TEST_F(KeypadApplyTest, BeamKeysAndARestsValueAndPause)
{
    Score(Note(0, 4, {16}, 0x40));
    Light({61});
    ApplyKeypadToSelection(true, false, 61, true);
    EXPECT_EQ(Staff()[2 + 4], 0xC0);
    Pick(1, 2);
    ApplyKeypadToSelection(true, false, 129, true);
    EXPECT_EQ(Staff()[2 + 4], 0x00);   // the lit start key is set first, then cleared

    // Key 61 is still lit from the beam part and would otherwise count as a setting when code -1
    // reads the lit keys.
    ResetKeypad();
    CurrentKeypadVoice = 0;
    Score(Rest(0, 5));
    Light({128, 3, 9, 5});
    ApplyKeypadToSelection(true, false, -1, false);
    // The rest's value rises from 5 to 6, giving 0x65, and its second byte gains the dot bit 0x01
    // and the bit 1 << 2.
    EXPECT_EQ(Staff(), Expected({0x65, 0x01 | (1 << 2)}));
}

} // namespace
