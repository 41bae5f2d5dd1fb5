// Tidying a bar after an edit: notes before rests, same-column marks, and slurs and texts moved
// next to the notes they belong to, with every table kept in step.
#include "EditLayout.h"

#include "score/EditRecords.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"
#include "score/VoiceColumns.h"

namespace edit_test {
namespace {

const Bytes NoTexts = Cat({PageBreak(), End()});

void SetBox(int entry, int left, int right, int top, int bottom)
{
    int32_t* r = OutputPageData.rectangles[entry];
    r[0] = left;
    r[1] = right;
    r[2] = top;
    r[3] = bottom;
}

TEST_F(EditPageTest, ANoteOfTheSameColumnMovesInFrontOfARest)
{
    Bytes note = Note(1, 5, {14});
    note[1] |= 1;   // laid out in the rest's column
    SetScore({NoTexts, Cat({Clef(1), Rest(2, 5), note, Note(0, 5, {12}), Bar(), PageBreak(), End()})});
    const int rest = Entry(1, 2);
    EditItemIndex = rest;
    int32_t kept = rest;
    EXPECT_TRUE(PutNotesBeforeRests(&kept));
    ExpectInStep();
    const Bytes s = Stream(1);
    EXPECT_EQ(s[2], note[0]);
    EXPECT_EQ(s[8], Rest(2, 5)[0]);
    EXPECT_EQ(kept, rest + 1);
    EXPECT_EQ(EditItemIndex, rest + 1);
    EXPECT_EQ(Layout.items[rest + 1].offset, 8);
    EXPECT_FALSE(PutNotesBeforeRests(nullptr));   // nothing left to move
}

struct ColumnCase {
    const char* name;
    uint8_t lowerStem;   // byte 4 flags of the second note
    bool shares;
};

class VoiceColumnTest : public EditPageTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(VoiceColumnTest, ChordsFarApartWithStemsAwayFromEachOtherGetNoTolerance)
{
    SetScore({NoTexts, Cat({Clef(1), Note(0, 5, {20}), Note(1, 5, {17}, GetParam().lowerStem), Bar(), PageBreak(), End()})});
    const int upper = Entry(1, 2), lower = Entry(1, 8);
    SetBox(upper, 100, 110, 50, 60);
    SetBox(lower, 112, 122, 60, 70);   // within a third of the column's width, not overlapping
    EditItemIndex = upper;
    MarkVoiceColumns();
    EXPECT_EQ((StaveStreamTable.data[1][8 + 1] & 1) != 0, GetParam().shares);
    EXPECT_EQ(StaveStreamTable.data[1][2 + 1] & 1, 0);
}

INSTANTIATE_TEST_SUITE_P(Stems, VoiceColumnTest,
                         ::testing::Values(ColumnCase{"stemDown", 0x20, false}, ColumnCase{"stemUp", 0x00, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditPageTest, ASlurMovesInFrontOfItsNearestNoteAndTakesItsVoice)
{
    // n(v1) n(v0) n(v0) slur n(v1) | : the slur is drawn over the first note.
    SetScore({NoTexts, Cat({Clef(1), Note(1, 5, {12}), Note(0, 5, {14}), Note(0, 5, {16}), Slur(0, 9), Note(1, 5, {12}),
                           Bar(), PageBreak(), End()})});
    const int first = Entry(1, 2), slur = Entry(1, 20);
    SetBox(slur, Layout.items[first].left, Layout.items[first].right, Layout.items[first].top - 6,
           Layout.items[first].top - 2);
    AttachSymbolsToNotes(1, 0, false);
    ExpectInStep();
    const Bytes s = Stream(1);
    ASSERT_EQ(s[2], 0x8E);   // now in front of the first note
    EXPECT_EQ(s[2 + 2] >> 6, 1);
    EXPECT_EQ(s[2 + 1], 0);   // its end note is the first of its voice after it
    EXPECT_EQ(Entry(1, 2), first);
    EXPECT_EQ(Layout.items[first + 1].offset, 7);
}

TEST_F(EditPageTest, ASlurWithoutALaterNoteOfItsVoiceSpansNothing)
{
    SetScore({NoTexts, Cat({Clef(1), Note(0, 5, {12}), Slur(0, 9), Bar(), PageBreak(), End()})});
    AttachSymbolsToNotes(1, 0, false);
    EXPECT_EQ(Stream(1)[8 + 1], 0);
}

TEST_F(EditPageTest, ATextGoesBehindItsNearestNoteOnlyWithTextsIncluded)
{
    OutputPageData.resolution = 50;   // a half millimetre is about one pixel
    const Bytes staff = Cat({Clef(1), Note(0, 5, {12}), Note(0, 5, {14}), Text(1, 0, 0, u"p"), Bar(), PageBreak(), End()});
    SetScore({NoTexts, staff});
    const int first = Entry(1, 2), text = Entry(1, 14);
    SetBox(text, Layout.items[first].left - 5, Layout.items[first].left + 5, 10, 20);
    AttachSymbolsToNotes(1, 0, false);
    EXPECT_EQ(Stream(1), staff);

    AttachSymbolsToNotes(1, 0, true);
    ExpectInStep();
    const Bytes s = Stream(1);
    ASSERT_EQ(s[8], Text(1, 0, 0, u"p")[0]);   // directly behind the first note
    EXPECT_EQ(DecodeSignedByte(s[8 + 3]), -5);
    EXPECT_EQ(Entry(1, 8), first + 1);
}

// Tidying again what was tidied, as every opening of a score does, changes nothing: a text right
// after a bar line stays in its bar however near a note of the bar before it lies, and texts that
// share a note keep their order and their stored offsets.
TEST_F(EditPageTest, TidyingTextsAgainChangesNothing)
{
    OutputPageData.resolution = 50;
    const Bytes afterBar = Cat({Clef(1), Note(0, 5, {12}), Bar(), Text(1, 0, 0, u"Allegro"), Note(0, 5, {14}),
                                Bar(), PageBreak(), End()});
    SetScore({NoTexts, afterBar});
    const int firstNote = Entry(1, 2), text = Entry(1, 9);
    SetBox(text, Layout.items[firstNote].left + 2, Layout.items[firstNote].left + 40, 10, 20);
    AttachSymbolsToNotes(1, 0, true);
    EXPECT_EQ(Stream(1), afterBar);

    const Bytes shared = Cat({Clef(1), Note(0, 5, {12}), Text(1, 3, 0, u"la"), Text(9, 7, 0, u"C"),
                              Note(0, 5, {14}), Bar(), PageBreak(), End()});
    SetScore({NoTexts, shared});
    for (int again = 0; again < 3; ++again) {
        AttachSymbolsToNotes(1, 0, true);
        ExpectInStep();
        EXPECT_EQ(Stream(1), shared) << again;
    }
}

// A lyric belongs to a note its word stands under: a word centred under a note, wider than the
// note spacing, keeps that note though its left edge lies nearer the note before; a syllable held
// over a slur keeps the note it starts at. Only a word under no note goes by its left edge alone.
struct LyricCase {
    const char* name;
    int left, right;   // the word's drawn extent; heads at 80-88, 100-108 and 120-128
    int behindEntry;   // which of the three notes it was read behind
    int anchor;        // the note it belongs to (0, 1, 2)
};

class LyricAnchorTest : public EditPageTest, public ::testing::WithParamInterface<LyricCase> {};

TEST_P(LyricAnchorTest, ALyricKeepsTheNoteItStandsUnder)
{
    OutputPageData.resolution = 50;
    const LyricCase& c = GetParam();
    const Bytes word = Text(1, 0, 0, u"more");
    std::vector<Bytes> items = {Clef(1), Note(0, 5, {12}), Note(0, 5, {13}), Note(0, 5, {14})};
    items.insert(items.begin() + 2 + c.behindEntry, word);
    Bytes staff;
    for (const Bytes& b : items)
        staff.insert(staff.end(), b.begin(), b.end());
    staff = Cat({staff, Bar(), PageBreak(), End()});
    SetScore({NoTexts, staff});
    int notes[3], text = -1;
    for (int k = 0, n = 0; k < DrawnItemCount(); ++k) {
        const uint8_t first = Stream(1)[Layout.items[k].offset];
        if ((first & 7) == 4)
            notes[n++] = k;
        else if (first == word[0])
            text = k;
    }
    ASSERT_GE(text, 0);
    for (int n = 0; n < 3; ++n)
        SetBox(notes[n], 80 + 20 * n, 88 + 20 * n, 92, 108);
    SetBox(text, c.left, c.right, 110, 120);
    AttachSymbolsToNotes(1, 0, true);
    ExpectInStep();
    const Bytes s = Stream(1);
    // Clef (2 bytes), then notes of 6 bytes: the word stands right behind its note.
    const size_t behind = 2 + 6 * size_t(c.anchor + 1);
    ASSERT_LT(behind, s.size());
    EXPECT_EQ(s[behind], word[0]);
}

INSTANTIATE_TEST_SUITE_P(Words, LyricAnchorTest,
                         ::testing::Values(LyricCase{"centredUnderTheThirdNote", 109, 140, 2, 2},
                                           LyricCase{"heldFromTheFirstNoteOverTheSecond", 81, 106, 0, 0},
                                           LyricCase{"readBehindTheWrongNote", 109, 140, 0, 2},
                                           LyricCase{"underNoNote", 130, 150, 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditPageTest, AnEntryPastItsStreamEmptiesTheTable)
{
    SetScore({NoTexts, Cat({Clef(1), Note(0, 5, {12}), Bar(), PageBreak(), End()})});
    Layout.items[1].offset = 400;
    AttachSymbolsToNotes(1, 0, true);
    EXPECT_EQ(DrawnItemCount(), 0);
}

// A drawn box of no staff (a page text, a free hairpin) stands for no stream item: the row is tidied
// all the same, and the table stays (on a read page with a page text, no bar was ever tidied).
TEST_F(EditPageTest, ABoxOfNoStaffInTheRowLeavesTheTableAlone)
{
    SetScore({NoTexts, Cat({Clef(1), Note(1, 5, {12}), Note(0, 5, {14}), Note(0, 5, {16}), Slur(0, 9), Note(1, 5, {12}),
                           Bar(), PageBreak(), End()})});
    const int first = Entry(1, 2), slur = Entry(1, 20), count = DrawnItemCount();
    SetBox(slur, Layout.items[first].left, Layout.items[first].right, Layout.items[first].top - 6,
           Layout.items[first].top - 2);
    Layout.items[Entry(1, 0)].staff = -1;
    AttachSymbolsToNotes(1, 0, false);
    EXPECT_EQ(DrawnItemCount(), count);
    EXPECT_EQ(Stream(1)[2], 0x8E);   // the slur stands in front of its note
}

TEST_F(EditPageTest, RefittingThePageTidiesEveryBar)
{
    Bytes note = Note(1, 5, {14});
    note[1] |= 1;
    SetScore({NoTexts, Cat({Clef(1), Rest(2, 5), note, Bar(), Rest(2, 5), note, Bar(), PageBreak(), End()})});
    EditItemIndex = 0;
    EXPECT_TRUE(RefitNoteGroupsOnPage(true));
    ExpectInStep();
    const Bytes s = Stream(1);
    EXPECT_EQ(s[2], note[0]);
    EXPECT_EQ(s[11], note[0]);
    EXPECT_EQ(EditItemIndex, 0);
}

} // namespace
} // namespace edit_test
