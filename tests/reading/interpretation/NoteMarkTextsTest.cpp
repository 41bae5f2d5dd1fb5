// Expression, technique, tempo and chord-symbol texts attached to the notes they belong to.
#include "TextItemLists.h"
#include "TextReadingPage.h"
#include "reading/interpretation/ChordSymbolTexts.h"
#include "reading/interpretation/NoteMarkTexts.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/RegionTextChecks.h"
#include "reading/interpretation/StaffGeometry.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// 300 dpi; one system of two staves (top lines 400 and 600, line gap 10) and a second system.
class NoteMarkTexts : public ::testing::Test {
protected:
    // Filled by SetUp. The test framework builds a new fixture object for each test, so this
    // starts empty and changes to a stave don't reach the next test.
    std::vector<TStaveRecord> staves;
    // Sized once and filled through noteCount, so a reference from Note stays valid when more
    // notes are added. A test can place 16 notes at most, as Note does not check the end.
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(16);
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(4);
    int32_t noteCount = 0, symbolCount = 0;
    TestTextLists texts;

    void SetUp() override
    {
        StartTextReadingPage(2000, 0);
        // Each word ends in a zero and an empty word closes the list, so the written \0 at the end
        // is needed besides the one the literal adds.
        TextWordLists().tempos = "Allegro\0Andante\0";
        TextWordLists().techniques = "pizz.\0arco\0";
        TextWordLists().expressions = "dolce\0";
        for (int k = 0; k < 3; ++k) {
            TStaveRecord r;
            r.left = 100, r.right = 1900, r.lineCount = 5;
            r.top = int16_t(400 + 200 * k + (k == 2 ? 400 : 0)), r.bottom = int16_t(r.top + 40);
            // The first two staves are numbers 1 and 2 of system 0, and the third starts again at
            // 1 in system 1.
            r.system = int16_t(k == 2 ? 1 : 0), r.systemIndex = int16_t(k == 2 ? 1 : k + 1);
            staves.push_back(r);
        }
    }
    void TearDown() override { EndTextReadingPage(); }
    // Places a head 12 wide and 10 high, 10 rows below the stave's top line, and returns the
    // stored note so that a test can change it.
    TNoteCandidate& Note(int16_t left, int16_t staff)
    {
        TNoteCandidate& c = notes[size_t(noteCount++)];
        // The slot may hold the marks of an earlier case, since tests start over by setting
        // noteCount to 0 and not by clearing the vector.
        c = TNoteCandidate{};
        c.left = left, c.right = int16_t(left + 12), c.top = int16_t(staves[size_t(staff)].top + 10);
        c.bottom = int16_t(c.top + 10), c.staffNumber = staff, c.headCode = 4;
        return c;
    }
    // Adds a short item and returns it in place, so flags can be set on it directly. Its number
    // for the calls below is its position, 0 for the first.
    TTextItem& Text(const std::u16string& text, int16_t left, int16_t top, int16_t right, int16_t bottom)
    {
        TTextItem& t = texts.shorts[size_t(texts.shortCount++)];
        t = MakeTextItem<kShortTextUnits>(text, left, top, right, bottom);
        return t;
    }
    bool Tempo(int32_t i)
    {
        return ClassifyTempoText(texts.shorts[size_t(i)], false, staves.data(), 3, notes.data(), noteCount,
                                 symbols.data(), symbolCount, 0, i);
    }
    bool Technique(int32_t i)
    {
        return ClassifyTechniqueText(texts.shorts[size_t(i)], false, staves.data(), 3, notes.data(), noteCount,
                                     symbols.data(), symbolCount, 0, i);
    }
    // Expression and chord texts are judged against the whole list, so both lists are passed. The
    // count of long items is fixed at 0, and a long text added by a test would not be seen.
    bool Expression(int32_t i)
    {
        return ClassifyExpressionText(texts.shorts.data(), texts.shortCount, texts.longs.data(), 0, false,
                                      staves.data(), 3, notes.data(), noteCount, symbols.data(), symbolCount, 0, i);
    }
    bool Chord(int32_t i)
    {
        return ClassifyChordSymbolText(texts.shorts.data(), texts.shortCount, texts.longs.data(), 0, false,
                                       staves.data(), int32_t(staves.size()), notes.data(), noteCount,
                                       symbols.data(), symbolCount, 0, i);
    }
};

// The boxes are 30 high and the stave starts at 400. A top of 340 leaves 30 rows between text and
// stave, while a top of 40 leaves 330, more than the 300 of an inch at this resolution.
TEST_F(NoteMarkTexts, TempoTexts)
{
    const struct {
        const char* what;
        std::u16string text;
        int16_t top;
        bool taken;
        std::u16string after;
    } cases[] = {
        {"a tempo word just above its stave", u"Allegro", 340, true, u"Allegro"},
        {"more than an inch above the stave", u"Allegro", 40, false, u"Allegro"},
        {"a crotchet read as j and two digits", u"j =96", 340, true, std::u16string{TCHAR(4)} + u" =96"},
        {"a single digit is no metronome mark", u"j =9", 340, false, u"j =9"},
        {"a word of no list", u"Zebra", 340, false, u"Zebra"},
    };
    // Texts and notes start over for each case, so item 0 and note 0 are always those of the
    // current row.
    for (const auto& c : cases) {
        texts = TestTextLists{};
        noteCount = 0;
        Note(300, 0);
        Text(c.text, 290, c.top, 420, int16_t(c.top + 30));
        EXPECT_EQ(Tempo(0), c.taken) << c.what;
        // The letter j becomes character 4 only in an accepted metronome mark. The refused "j =9"
        // keeps its letter.
        EXPECT_EQ(std::u16string(texts.shorts[0].text), c.after) << c.what;
        EXPECT_EQ(texts.shorts[0].textClass, c.taken ? TextTypeTempo : TextUnclassified) << c.what;
        EXPECT_EQ(notes[0].markCount, c.taken ? 1 : 0) << c.what;
    }
}

TEST_F(NoteMarkTexts, TheOutputOfTheMetronomeTestKeepsTheLetter)
{
    // A writable array and not a literal, because the test for tempo texts changes its input: the
    // j in `text` is replaced, while `out` gets the wording from before the change.
    TCHAR text[] = u"j=120";
    TCHAR out[kMarkTextUnits];
    ASSERT_TRUE(IsTempoText(text, 0, 0, 100, 30, out));
    EXPECT_EQ(std::u16string(out), u"j=120");
    EXPECT_EQ(text[0], TCHAR(4));
}

// The list is matched without regard to case, and what is no list word falls away: "PIZZ., 2"
// loses its comma and digit but keeps its capitals and one space. The height is tested too: at 300
// dpi a twentieth of an inch is 15 rows, so 10 is too low and 30 is enough.
TEST_F(NoteMarkTexts, TechniqueWordsLoseWhatIsNoWord)
{
    TCHAR out[kMarkTextUnits];
    EXPECT_TRUE(IsTechniqueText(u"PIZZ., 2", 0, 0, 100, 30, out));
    EXPECT_EQ(std::u16string(out), u"PIZZ. ");
    EXPECT_TRUE(IsTechniqueText(u"arco", 0, 0, 100, 30, out));
    EXPECT_FALSE(IsTechniqueText(u"\x0F" u"arco", 0, 0, 100, 30, out)) << "an italic word is no technique";
    EXPECT_FALSE(IsTechniqueText(u"arco", 0, 0, 100, 10, out)) << "lower than a twentieth of an inch";
    // The list stays null for the rest of the test, so the same refusal is also seen through
    // ClassifyTechniqueText. SetUp fills it again for the next test.
    TextWordLists().techniques = nullptr;
    EXPECT_FALSE(IsTechniqueText(u"arco", 0, 0, 100, 30, out)) << "without its list the test refuses";

    Note(300, 0);
    Text(u"pizz.", 290, 340, 400, 370);
    EXPECT_FALSE(Technique(0)) << "no list: not a technique word";
    EXPECT_EQ(texts.shorts[0].textClass, TextUnclassified);
}

TEST_F(NoteMarkTexts, AFullNoteIsPassedOver)
{
    TNoteCandidate& full = Note(300, 0);
    // Raising the count is enough to make the note full. The text spans 300 to 420 and so covers
    // both heads, and the mark must go on to the second instead of being lost.
    full.markCount = kMaxAttachedMarks;
    Note(360, 0);
    Text(u"Andante", 300, 340, 420, 370);
    ASSERT_TRUE(Tempo(0));
    EXPECT_EQ(notes[1].markCount, 1);
}

TEST_F(NoteMarkTexts, AnExpressionBetweenStavesGoesToItsOwn)
{
    Note(300, 0);
    Note(300, 1);
    // Middle row 545: 125 from the first stave's middle, as near the second's, halfway between them.
    Text(u"mf", 300, 530, 340, 560);
    ASSERT_TRUE(Expression(0));
    EXPECT_EQ(texts.shorts[0].textClass, TextTypeExpression);
    // The sum shows that the text is attached once and not to a note on each stave.
    EXPECT_EQ(notes[0].markCount + notes[1].markCount, 1);
    EXPECT_EQ(notes[1].markCount, 1) << "the later of two equally near staves is the text's own";
    EXPECT_EQ(notes[1].marks[0].code, kExpressionMark);
}

// The expression test hands an "F" that also reads as a chord over to the chord symbols. It still
// returns true, so a caller has to look at the class to learn which kind the text became.
TEST_F(NoteMarkTexts, AnExpressionReadAsFIsAChordWhenItReadsAsOne)
{
    Note(300, 0);
    Text(u"F", 300, 340, 330, 370);
    ASSERT_TRUE(Expression(0));
    EXPECT_EQ(texts.shorts[0].textClass, TextTypeChordSymbol);
    EXPECT_EQ(notes[0].marks[0].code, kChordSymbolMark);
}

// Chords are sought above a stave, and a bare "A" is accepted only above the first one, while "G7"
// also passes above the second. The text at 110 starts just 10 from the stave's left edge at 100,
// and rows 610-640 lie within the stave's 600-640.
TEST_F(NoteMarkTexts, ChordSymbolStaves)
{
    const struct {
        const char* what;
        std::u16string text;
        int16_t left, top;
        int16_t stave;  // of the note that gets the mark, -1 none
    } cases[] = {
        {"A above the first stave", u"A", 300, 350, 0},
        {"A above the second stave is no chord", u"A", 300, 550, -1},
        {"G7 above the second stave", u"G7", 300, 550, 1},
        {"too near the system's start", u"G7", 110, 350, -1},
        {"inside a stave", u"G7", 300, 610, -1},
    };
    for (const auto& c : cases) {
        texts = TestTextLists{};
        noteCount = 0;
        Note(300, 0);
        Note(300, 1);
        Text(c.text, c.left, c.top, int16_t(c.left + 40), int16_t(c.top + 30));
        const bool taken = Chord(0);
        EXPECT_EQ(taken, c.stave >= 0) << c.what;
        if (c.stave >= 0) {
            EXPECT_EQ(notes[size_t(c.stave)].markCount, 1) << c.what;
            EXPECT_EQ(texts.shorts[0].textClass, TextTypeChordSymbol) << c.what;
        }
    }
}

TEST_F(NoteMarkTexts, AChordUnderAClosingTablatureStave)
{
    staves[1].kind = 1, staves[1].lineCount = 6, staves[1].bottom = 650;
    Note(300, 1);
    Text(u"Em", 300, 670, 340, 700);
    ASSERT_TRUE(Chord(0));
    EXPECT_EQ(notes[0].markCount, 1);
    // Only `kind` changes back. The line count and the bottom row stay, so the different verdict
    // comes from `kind` alone.
    staves[1].kind = 0;
    texts = TestTextLists{};
    notes[0].markCount = 0;
    Text(u"Em", 300, 670, 340, 700);
    EXPECT_FALSE(Chord(0)) << "under a five-line stave it belongs to none";
}

// The same text on the same note is tried with flag 1 and then without it. The number of mends
// allowed depends on who read the text, and the accepted text is stored in its mended form.
TEST_F(NoteMarkTexts, EngineChordsNeedingTwoMendsAreRefused)
{
    Note(300, 0);
    Text(u"Ptn7", 300, 350, 360, 380).flags = 1;   // two mends give "Fm7"
    EXPECT_FALSE(Chord(0));
    texts.shorts[0].flags = 0;
    EXPECT_TRUE(Chord(0));
    EXPECT_EQ(std::u16string(texts.shorts[0].text), u"Fm7");
}

}  // namespace
