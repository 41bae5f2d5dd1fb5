// The classification of a page's texts after each system, on tiny hand-made pages.
#include "TextItemLists.h"
#include "TextReadingPage.h"
#include "reading/interpretation/ChordSymbolTexts.h"
#include "reading/interpretation/NoteMarkTexts.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/RegionTextChecks.h"
#include "reading/interpretation/ScoreTextChain.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveGroupSteps.h"
#include "reading/stages/NoteValueDecision.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

// A page of 2000 x 2800 pixels at 300 dpi: staves of line gap 10, two to a system.
class ScoreTextChain : public ::testing::Test {
protected:
    // The staves of the whole page, system after system. Run hands over all of them and names the
    // first stave of the system to classify.
    std::vector<TStaveRecord> staves;
    // A fixed pool of 64 records, of which the first noteCount are in use. It is not resized, so
    // references returned by Note stay valid; a test must not add more than 64 notes.
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(64);
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(16);
    // A run can lower noteCount when it removes a head that a text replaces, and several tests
    // read it afterwards to see whether the head survived.
    int32_t noteCount = 0, symbolCount = 0;
    TestTextLists texts;

    void SetUp() override
    {
        // The page size and the word lists live outside the fixture, so they are set up before
        // each test and released in TearDown. The words inside a list are separated by zero bytes.
        StartTextReadingPage(2000, 2800);
        TextWordLists().tempos = "Allegro\0Andante\0";
        TextWordLists().techniques = "pizz.\0arco\0";
        Systems(1);
    }
    void TearDown() override
    {
        EndTextReadingPage();
        // This flag is shared state too; clearing it keeps one test's run from influencing the
        // next.
        Interpretation().HandwritingBarActive = false;
    }
    // Replaces the staves with count systems of two. Staves are 40 high, four gaps of 10, with
    // tops at 400 and 600 in the first system and 1100 and 1300 in the second. system counts from
    // 0, systemIndex from 1.
    void Systems(int count)
    {
        staves.clear();
        for (int s = 0; s < count; ++s)
            for (int k = 0; k < 2; ++k) {
                TStaveRecord r;
                r.left = 100, r.right = 1900, r.lineCount = 5;
                r.top = int16_t(400 + 700 * s + 200 * k), r.bottom = int16_t(r.top + 40);
                r.system = int16_t(s), r.systemIndex = int16_t(k + 1);
                staves.push_back(r);
            }
    }
    // Adds a head of 12 x 10 pixels, one line gap high, with middling confidence from the own
    // scan. staff counts from the first stave of the system being run, so staff 0 with top 1110
    // lies in the second system. The slot is cleared first because looping tests set noteCount
    // back to 0 and reuse it.
    TNoteCandidate& Note(int16_t left, int16_t staff, int16_t top)
    {
        TNoteCandidate& c = notes[size_t(noteCount++)];
        c = TNoteCandidate{};
        c.left = left, c.right = int16_t(left + 12), c.top = top, c.bottom = int16_t(top + 10);
        c.staffNumber = staff, c.headCode = 4, c.confidence = 50, c.source = kSourceOwnScan;
        return c;
    }
    // Appends a short text. Its position in the list is the item number that a note's mark later
    // holds in work. The reference lets a test set the class, hint or baseline before the run.
    TTextItem& Short(const std::u16string& text, int16_t left, int16_t top, int16_t right, int16_t bottom)
    {
        TTextItem& t = texts.shorts[size_t(texts.shortCount++)];
        t = MakeTextItem<kShortTextUnits>(text, left, top, right, bottom);
        return t;
    }
    // The same for the list of long texts, whose items have room for more characters.
    TLongTextItem& Long(const std::u16string& text, int16_t left, int16_t top, int16_t right, int16_t bottom)
    {
        TLongTextItem& t = texts.longs[size_t(texts.longCount++)];
        t = MakeTextItem<kLongTextUnits>(text, left, top, right, bottom);
        return t;
    }
    // Classifies the texts for one system, changing texts and notes in place. firstStave is an
    // index into staves: 0 for the first system, 2 for the second. The two empty lists at the end
    // stay unused in these tests.
    void Run(int32_t firstStave)
    {
        classifyScoreTexts(texts.shorts.data(), texts.shortCount, texts.longs.data(), texts.longCount, staves.data(),
                           int32_t(staves.size()), notes.data(), noteCount, firstStave, symbols.data(), symbolCount,
                           nullptr, 0, nullptr, 0);
    }
    std::u16string TextOf(const TTextItem& t) { return std::u16string(t.text); }
};

TEST_F(ScoreTextChain, PageWideTextsWaitForTheLastSystem)
{
    Systems(2);
    Short(u"Sonatina", 850, 100, 1150, 160);
    // The run over staves 0 and 1 is not the page's last, so it may not settle a text that belongs
    // to the page as a whole.
    Run(0);
    EXPECT_EQ(texts.shorts[0].textClass, TextTypeProvisional) << "an earlier system leaves the title open";
    Run(2);
    EXPECT_EQ(texts.shorts[0].textClass, TextTypeTitle);

    texts = TestTextLists{};
    Systems(1);
    Short(u"Sonatina", 850, 100, 1150, 160);
    Run(0);
    EXPECT_EQ(texts.shorts[0].textClass, TextTypeTitle) << "with one system the first run is the last";
}

// The page's default tempo is made after its group's run; a later group's run finds it open. No
// note of that group takes it, and a text the reader took for a tempo is no title or credit.
TEST_F(ScoreTextChain, ATempoNoNoteTakesGoesToNoHeaderField)
{
    // hint is what the reader took the text for and goes into kind; textClass is the class
    // expected after the run, where 0 means that no header field claimed the text.
    const struct {
        const char* what;
        std::u16string text;
        std::array<int16_t, 4> box;
        uint8_t hint;
        uint8_t textClass;
    } cases[] = {
        {"the default tempo over the first system", u"~\x08\x04 = 100", {140, 240, 280, 280}, TextTypeTempo, 0},
        {"a tempo word where a title stands", u"Allegretto", {850, 100, 1150, 160}, TextTypeTempo, 0},
        {"a tempo word where a lyricist stands", u"Allegretto", {100, 250, 300, 285}, TextTypeTempo, 0},
        {"the same word unhinted is the title", u"Allegretto", {850, 100, 1150, 160}, 0, TextTypeTitle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        texts = TestTextLists{};
        noteCount = 0;
        Systems(2);
        Note(300, 0, 1110);  // a note of the second system only
        Short(c.text, c.box[0], c.box[1], c.box[2], c.box[3]).kind = c.hint;
        // Only the second system is run. The first case's tempo stands over the first system, so
        // the note at 1110 must not take it.
        Run(2);
        EXPECT_EQ(texts.shorts[0].textClass, c.textClass);
    }
}

// Both texts have the same letters, so the box decides. A third of an inch at 300 dpi is 100 rows:
// 160 rows make a title, and 30 rows ending 40 above the stave make a chord.
TEST_F(ScoreTextChain, ATallTextAboveTheMusicIsATitleNotAChord)
{
    Note(400, 0, 410);
    Short(u"Cm7", 850, 100, 1150, 260);   // 160 rows: taller than a third of an inch
    Short(u"Cm7", 390, 330, 440, 360);    // a chord's size just above the stave
    Run(0);
    EXPECT_EQ(texts.shorts[0].textClass, TextTypeTitle);
    EXPECT_EQ(texts.shorts[1].textClass, TextTypeChordSymbol);
}

// Heads high over the first stave (grace notes on ledger lines) read by the OCR as a tall word: the
// words are the notes' ink, where heads inside a title's letters far above the stave are its own.
TEST_F(ScoreTextChain, ATallTextOverHeadsOnLedgerLinesIsNoTitle)
{
    // Both boxes are taller than 100 rows and both heads are confident engine heads, so the
    // distance to the stave decides. Heads at 365 lie 35 above the top line at 400 and win over
    // the text; heads at 150 lie 250 above it and give way to the title.
    const struct {
        const char* what;
        std::array<int16_t, 4> box;
        int16_t headTop;
        uint8_t textClass;
        int32_t headsLeft;
    } cases[] = {
        {"over two heads just over the top line", {850, 290, 1000, 395}, 365, TextTypeDropped, 2},
        {"a title whose letters gave heads far above", {850, 100, 1150, 260}, 150, TextTypeTitle, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        texts = TestTextLists{};
        noteCount = 0;
        // The two heads lie at x 870 and 940, inside either text box, so each case ends with both
        // heads kept or both removed.
        for (int16_t x : {870, 940}) {
            TNoteCandidate& head = Note(x, 0, c.headTop);
            head.source = kSourceEngine, head.confidence = 97;
        }
        Short(u"do d", c.box[0], c.box[1], c.box[2], c.box[3]);
        Run(0);
        EXPECT_EQ(texts.shorts[0].textClass, c.textClass);
        EXPECT_EQ(noteCount, c.headsLeft);
    }
}

TEST_F(ScoreTextChain, TitlePiecesMergeOrSplit)
{
    const struct {
        const char* what;
        // The first piece is 60 high and ends at x 1000. A second piece on the same rows from 1010
        // is joined to it with a space. Below it, a height of 40 is 67 percent and becomes a
        // subtitle, while 48 is 80 percent and stays a separate title.
        int16_t secondTop, secondBottom, secondLeft;
        int expectedFirst, expectedSecond;
        std::u16string firstText;
    } cases[] = {
        {"one line: one title", 100, 160, 1010, TextTypeTitle, TextTypeDropped, u"Grand Minuet"},
        {"a smaller line below: a subtitle", 200, 240, 850, TextTypeTitle, 17, u"Grand"},
        {"a smaller line of 80 percent stays a title", 200, 248, 850, TextTypeTitle, TextTypeTitle, u"Grand"},
    };
    for (const auto& c : cases) {
        texts = TestTextLists{};
        Short(u"Grand", 850, 100, 1000, 160);
        Short(u"Minuet", c.secondLeft, c.secondTop, int16_t(c.secondLeft + 180), c.secondBottom);
        Run(0);
        EXPECT_EQ(texts.shorts[0].textClass, c.expectedFirst) << c.what;
        // A piece that was joined to the first is not removed from the list; it keeps its place as
        // a dropped item, so item numbers do not shift.
        EXPECT_EQ(texts.shorts[1].textClass, c.expectedSecond) << c.what;
        EXPECT_EQ(TextOf(texts.shorts[0]), c.firstText) << c.what;
    }
}

TEST_F(ScoreTextChain, JoinedLengthsOfShortAndLongPieces)
{
    const struct {
        size_t left, right;
        // The joining space counts: 6 + 1 + 7 = 14 characters still merge, 7 + 1 + 7 = 15 do not,
        // and both pieces then stay.
        bool merges;
    } shortCases[] = {{6, 7, true}, {7, 7, false}};
    for (const auto& c : shortCases) {
        texts = TestTextLists{};
        Short(std::u16string(c.left, u'a'), 800, 100, 990, 160);
        Short(std::u16string(c.right, u'b'), 1000, 100, 1200, 160);
        Run(0);
        EXPECT_EQ(texts.shorts[1].textClass == TextTypeDropped, c.merges) << c.left << " + " << c.right;
    }
    const struct {
        size_t left, right;
        bool merges;
    } longCases[] = {{78, 78, true}, {79, 78, false}};
    for (const auto& c : longCases) {
        texts = TestTextLists{};
        Long(std::u16string(c.left, u'a'), 600, 100, 990, 160);
        Long(std::u16string(c.right, u'b'), 1000, 100, 1400, 160);
        Run(0);
        EXPECT_EQ(texts.longs[1].textClass == TextTypeDropped, c.merges) << c.left << " + " << c.right;
        if (c.merges) {
            // The joined text must keep all characters of both pieces and the space between them.
            EXPECT_EQ(TCharLength(texts.longs[0].text), c.left + 1 + c.right);
        }
    }
}

// Under the page's last stave a refused syllable would become a footer text and take every lyric
// at or below it along: a syllable whose vowel is a y keeps the line.
TEST_F(ScoreTextChain, ALyricLineUnderTheLastStaveStaysLyrics)
{
    const std::u16string syllables[] = {u"Slow", u"ly", u"falls", u"my"};
    for (int k = 0; k < 4; ++k) {
        const int16_t left = int16_t(300 + 100 * k);
        // Each syllable gets its own head on the lower stave, 5 to the right of the syllable's
        // left edge. The texts start at 660, 20 under the bottom line at 640.
        Note(int16_t(left + 5), 1, 615);
        Short(syllables[k], left, 660, int16_t(left + 40), 690).baseline = 690;
    }
    Run(0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(texts.shorts[size_t(k)].textClass, TextTypeLyrics) << std::string(syllables[k].begin(), syllables[k].end());
        // An assertion, because the next line reads marks[0] and that entry means nothing without
        // a mark.
        ASSERT_EQ(notes[size_t(k)].markCount, 1);
        EXPECT_EQ(notes[size_t(k)].marks[0].work, k);
    }
}

TEST_F(ScoreTextChain, TheFirstOfTwoEquallyPlacedPageNumbersStays)
{
    // The first two numbers mirror each other, each 100 from its side of the 2000 wide page and at
    // the same height, so list order decides between them. The third is higher up but 160 from the
    // edge, and loses.
    Short(u"12", 100, 100, 140, 130);
    Short(u"12", 1860, 100, 1900, 130);
    Short(u"13", 1800, 60, 1840, 90);
    Run(0);
    EXPECT_EQ(texts.shorts[0].textClass, TextTypePageNumber);
    EXPECT_EQ(texts.shorts[1].textClass, TextTypeDropped);
    EXPECT_EQ(texts.shorts[2].textClass, TextTypeDropped);
}

TEST_F(ScoreTextChain, PunctuationAloneGoes)
{
    // Both texts already carry a class when the run starts. The run keeps it for the word and
    // overrides it for the asterisks, which hold no letter or digit.
    Short(u"***", 900, 1000, 960, 1030).textClass = TextTypeBelowLastStave;
    Short(u"Fine", 900, 1100, 980, 1130).textClass = TextTypeBelowLastStave;
    Run(0);
    EXPECT_EQ(texts.shorts[0].textClass, TextTypeDropped);
    EXPECT_EQ(texts.shorts[1].textClass, TextTypeBelowLastStave);
}

TEST_F(ScoreTextChain, ShortTextsOverHeads)
{
    // In each case one of the two survives, the text or the head. The head at 700 lies 60 below
    // the last line at 640. A doubtful engine head gives way to the text, and a head of the own
    // scan makes the text go, even at confidence 50.
    const struct {
        const char* what;
        std::u16string text;
        bool engineHead;
        int16_t confidence;
        bool textStays, headStays;
    } cases[] = {
        {"a vowel over a certain head drops", u"a", false, 100, false, true},
        {"a vowel over a doubtful engine head removes the head", u"a", true, 80, true, false},
        {"a consonant over an own head drops", u"x", false, 50, false, true},
        {"a consonant over a doubtful engine head removes it", u"x", true, 80, true, false},
    };
    for (const auto& c : cases) {
        texts = TestTextLists{};
        noteCount = 0;
        TNoteCandidate& head = Note(500, 0, 700);
        head.confidence = c.confidence;
        head.source = c.engineHead ? kSourceEngine : kSourceOwnScan;
        // The head is made on staff 0 and then moved to the lower stave, the one nearest to its
        // height.
        head.staffNumber = 1;
        Short(c.text, 495, 690, 520, 720).textClass = TextTypeLyrics;
        // a syllable of the same line further on, so that the one over the head is no lone fragment
        Short(u"la", 900, 690, 930, 720).textClass = TextTypeLyrics;
        Run(0);
        EXPECT_EQ(texts.shorts[0].textClass != TextTypeDropped, c.textStays) << c.what;
        EXPECT_EQ(noteCount == 1, c.headStays) << c.what;
    }
}

// What the text reader makes of a note head outside the staves (a note on ledger lines between the
// staves, beamed sixteenths) is a word or a digit over that head: the word goes and the note stays.
// An engine head away from where notes stand still gives way to the text over it.
TEST_F(ScoreTextChain, ATextReadOffANoteHeadGoesAndTheHeadStays)
{
    // The first and third cases differ only in headTop. At 650 the head starts one line gap under
    // the stave and beats the text; at 700 it is six gaps away and the text replaces it. The case
    // at 575 does the same above the stave, whose top line is at 600.
    const struct {
        const char* what;
        std::u16string text;
        int32_t textClass;
        bool engineHead;
        int16_t confidence, doubt, headTop;   // the lower stave's bottom line at 640, line gap 10
        bool textStays, headStays;
    } cases[] = {
        {"a syllable over an engine head on a ledger line under the stave", u"se", TextTypeLyrics, true, 97, -2,
         650, false, true},
        {"a digit over an engine head on a ledger line over the stave", u"6", TextTypeFingering, true, 97, -2, 575,
         false, true},
        {"a syllable over an engine head beyond ledger-line reach takes its place", u"se", TextTypeLyrics, true, 97,
         -2, 700, true, false},
        {"a syllable over a beamed head, its beam not confirmed across the staves", u"se", TextTypeLyrics, false,
         100, kUnconfirmedBeamDoubt, 650, false, true},
        {"a digit over such a beamed engine head", u"6", TextTypeFingering, true, 97, kUnconfirmedBeamDoubt, 650,
         false, true},
        {"a syllable over a beamed engine head beyond ledger-line reach takes its place", u"se", TextTypeLyrics,
         true, 97, kUnconfirmedBeamDoubt, 700, true, false},
    };
    for (const auto& c : cases) {
        texts = TestTextLists{};
        noteCount = 0;
        TNoteCandidate& head = Note(500, 1, c.headTop);
        // These values replace the defaults from Note. A doubt of kUnconfirmedBeamDoubt marks the
        // beamed cases, and near the stave the head must win in spite of it.
        head.headCode = 3, head.confidence = c.confidence, head.doubt = c.doubt;
        head.source = c.engineHead ? kSourceEngine : kSourceOwnScan;
        // The box surrounds the head: it runs from 8 above its top to 10 below its bottom and
        // overlaps its full width, so the overlap is certain in each case.
        Short(c.text, 495, int16_t(c.headTop - 8), 525, int16_t(c.headTop + 20)).textClass = uint8_t(c.textClass);
        Short(u"la", 900, int16_t(c.headTop - 8), 930, int16_t(c.headTop + 20)).textClass = TextTypeLyrics;
        Run(0);
        EXPECT_EQ(texts.shorts[0].textClass != TextTypeDropped, c.textStays) << c.what;
        EXPECT_EQ(noteCount == 1, c.headStays) << c.what;
    }
}

TEST_F(ScoreTextChain, AStemDropsATextItPassesThroughNotOneItsTipReachesInto)
{
    // A dynamic set close under a down stem, the stem's walk run into its ink, against a stem that
    // crosses the whole of a letter read from the music.
    const struct {
        const char* what;
        // Both offsets count from the stem's tip. With -30 and 10 the tip ends inside the text,
        // which stays. With -40 and -5 the stem crosses the full height of the text and goes on
        // for 5 more rows, so the text is dropped.
        int16_t above, below;   // the text's top and bottom from the stem's tip
        bool stays;
    } cases[] = {
        {"the tip ends inside the mark", -30, 10, true},
        {"the stem runs on through the text", -40, -5, false},
    };
    for (const auto& c : cases) {
        texts = TestTextLists{};
        noteCount = 0;
        TNoteCandidate& head = Note(500, 0, 410);
        head.stemDown = true;
        head.spaceHeight = 10;
        head.stemLength[2] = 3;
        int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        // The stem's box is taken from the geometry code instead of being written out, so the text
        // sits relative to the stem as that code computes it.
        GetRecordExtent(notes.data(), noteCount, symbols.data(), staves.data(), int32_t(staves.size()), 0,
                        kExtentStem, 0, &x0, &x1, &y0, &y1);
        // Without a stem extent the text box below would be built from meaningless numbers, so the
        // test stops here.
        ASSERT_NE(x0, kNoExtent);
        // The stem points down, so its tip is the larger y whichever order the two ends come in.
        const int32_t tip = std::max(y0, y1);
        Short(u"f", int16_t(x0 - 10), int16_t(tip + c.above), int16_t(x1 + 20), int16_t(tip + c.below)).textClass =
            TextTypeExpression;
        Run(0);
        EXPECT_EQ(texts.shorts[0].textClass != TextTypeDropped, c.stays) << c.what;
    }
}

TEST_F(ScoreTextChain, AMetronomeMarkKeepsTheNoteCodeInTheItem)
{
    Note(300, 0, 410);
    Short(u"j=120", 290, 330, 400, 370);
    Run(0);
    EXPECT_EQ(texts.shorts[0].textClass, TextTypeTempo);
    // The letter read for the note sign is replaced by a character of value 4, and the rest of the
    // text stays. The item thus carries the note code as well as the number.
    EXPECT_EQ(TextOf(texts.shorts[0]), (std::u16string{TCHAR(4)} + u"=120"));
    ASSERT_EQ(notes[0].markCount, 1);
    EXPECT_EQ(notes[0].marks[0].code, kTempoMark);
    // The mark refers to the text by item number, here 0, the first short text.
    EXPECT_EQ(notes[0].marks[0].work, 0);
}

TEST_F(ScoreTextChain, HelpersOnTexts)
{
    const struct {
        std::u16string text;
        int32_t expected;
    } classes[] = {{u"", 1}, {u"a", 1}, {u"3", 1}, {u"-", 1}, {u"la", 0}, {u"12b", 1}, {u"x", 2}, {u"--", 2},
                   {u"xyz", 2}};
    for (const auto& c : classes)
        EXPECT_EQ(ClassifyNumberLikeText(c.text.c_str()), c.expected) << std::string(c.text.begin(), c.text.end());

    // Two ranges, 10 to 20 and 50 to 60. The upper end belongs to its range, so 20 is accepted,
    // while 30 falls in the gap between them.
    const int32_t lows[] = {10, 50}, highs[] = {20, 60};
    EXPECT_TRUE(IsValueInRanges(20, lows, highs, 2));
    EXPECT_FALSE(IsValueInRanges(30, lows, highs, 2));

    // The literal is split because C is a hexadecimal digit and would otherwise be read as part of
    // the escape before it.
    Short(u"\xFFFF" u"CODA", 100, 100, 200, 150).textClass = TextTypeCodaSign;
    int32_t code = 0;
    EXPECT_TRUE(FindOverlappingSignItem(110, 110, 190, 140, texts.shorts.data(), texts.shortCount, nullptr, 0, &code));
    EXPECT_EQ(code, TextTypeCodaSign);
    // The sign is 100 wide. The first box is 80 wide and needs 60, so the sign counts; this box is
    // 290 wide and would need more than 217.
    EXPECT_FALSE(FindOverlappingSignItem(110, 110, 400, 140, texts.shorts.data(), texts.shortCount, nullptr, 0, &code))
        << "a sign narrower than three quarters of the box";
    int32_t right = 0;
    EXPECT_TRUE(FindTextOverlappingBox(150, 120, 160, 130, texts.shorts.data(), texts.shortCount, nullptr, 0, &right));
    EXPECT_EQ(right, 200);
    // The text is 50 high, so its top quarter ends at 112.5. A box from 100 to 110 lies wholly
    // inside that quarter, while the earlier one from 120 to 130 lies below it.
    EXPECT_FALSE(FindTextOverlappingBox(150, 100, 160, 110, texts.shorts.data(), texts.shortCount, nullptr, 0, &right))
        << "the top quarter of the text does not count";
}

// The engine reads a sign into a word's letters ("lit" of "lit-tle" as a pedal mark); the chain
// drops that sign, covered by the word, and the word itself must not then go for the sign.
TEST_F(ScoreTextChain, ASignDroppedInsideAWordTakesNoWordAway)
{
    // The cases differ only in the class the sign already has when the run starts. The boxes and
    // notes are the same, so a change in the word's class comes from the sign's class alone.
    const struct {
        const char* what;
        uint8_t signClass;
        uint8_t word;
    } cases[] = {
        {"a pedal mark that stands takes the word's place", TextTypePedalEngage, TextTypeDropped},
        {"a pedal mark dropped inside the word", TextTypeDropped, TextTypeLyrics},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        texts = TestTextLists{};
        noteCount = 0;
        Note(305, 1, 615);
        Note(405, 1, 615);
        Short(u"lit-", 300, 660, 348, 690).baseline = 690;
        Short(u"tle", 400, 660, 440, 690).baseline = 690;
        // The sign covers x 310 to 360 and overlaps the first syllable, which ends at 348, but not
        // the second, which starts at 400. The second must therefore stay lyrics in both cases.
        Short(u"\xFFFE" u"PEDALENGAGE", 310, 670, 360, 690).textClass = c.signClass;
        Run(0);
        EXPECT_EQ(texts.shorts[0].textClass, c.word);
        EXPECT_EQ(texts.shorts[1].textClass, TextTypeLyrics);
    }
}

// A page with a text of every common kind: each takes its kind in the one system's run, and every
// text that belongs to a note leaves one mark with its item number there.
TEST_F(ScoreTextChain, APageOfEveryKind)
{
    const struct {
        std::u16string text;
        int16_t left, top, right, bottom;
        int kind;
        // The code of the mark that a note must hold for this text.
        int16_t mark;  // 0: none expected
    } page[] = {
        {u"D.S.", 1600, 340, 1660, 370, TextTypeSegnoSign, 26},
        {u"Evening Song", 800, 100, 1200, 170, TextTypeTitle, 0},
        {u"for Violin", 850, 190, 1150, 230, 17, 0},
        {u"Anna Weller", 1600, 250, 1900, 285, TextTypeComposer, 0},
        {u"Tom Hale", 100, 250, 300, 285, TextTypeLyricist, 0},
        {u"Andante", 140, 340, 280, 370, TextTypeTempo, kTempoMark},
        {u"mf", 300, 455, 340, 485, TextTypeExpression, kExpressionMark},
        {u"C", 700, 340, 730, 370, TextTypeChordSymbol, kChordSymbolMark},
        {u"G7", 1000, 340, 1050, 370, TextTypeChordSymbol, kChordSymbolMark},
        {u"Sing", 300, 690, 360, 720, TextTypeLyrics, 19},
        {u"ing", 700, 690, 750, 720, TextTypeLyrics, 19},
        {u"(c) 2026 Press", 700, 2600, 1300, 2640, TextTypeCopyright, 0},
        {u"al", 1670, 340, 1700, 370, TextTypeDropped, 0},
        {u"Coda", 1710, 340, 1790, 370, TextTypeDropped, 0},
    };
    // One head under each text that needs a note on the upper stave. The heads at 300 and 700 on
    // the lower stave further down are for the two syllables.
    for (int16_t x : {150, 300, 700, 1000, 1640})
        Note(x, 0, 410);
    for (int16_t x : {300, 700})
        Note(x, 1, 610);
    TRecognisedSymbol& bar = symbols[size_t(symbolCount++)];
    bar = TRecognisedSymbol{};
    // The symbol at x 1580 stands just left of the direction that starts at 1600 and of its note
    // at 1640.
    bar.code = 48, bar.xLeft = 1580, bar.xRight = 1584, bar.staffNumber = 0, bar.topStep = 4, bar.bottomStep = 12;
    for (const auto& t : page)
        Short(t.text, t.left, t.top, t.right, t.bottom);
    Run(0);
    int32_t right = 0, judged = 0;
    // The row number is also the item number, because the rows were added in order to an empty
    // list and joining does not move items.
    for (int32_t i = 0; i < int32_t(std::size(page)); ++i) {
        const auto& t = page[size_t(i)];
        // Rows expected to be dropped are skipped, so 12 of the 14 rows are judged; the joined
        // text is checked at the end instead.
        if (t.kind == TextTypeDropped)
            continue;
        ++judged;
        const bool kindRight = texts.shorts[size_t(i)].textClass == t.kind;
        int32_t marks = 0;
        for (int32_t n = 0; n < noteCount; ++n)
            for (int16_t m = 0; m < notes[size_t(n)].markCount; ++m)
                marks += notes[size_t(n)].marks[m].work == i && notes[size_t(n)].marks[m].code == t.mark ? 1 : 0;
        const bool markRight = t.mark == 0 || marks == 1;
        EXPECT_TRUE(kindRight) << std::string(t.text.begin(), t.text.end()) << " got "
                               << int(texts.shorts[size_t(i)].textClass);
        EXPECT_TRUE(markRight) << std::string(t.text.begin(), t.text.end()) << ": " << marks << " marks";
        right += kindRight && markRight ? 1 : 0;
    }
    // Prints a tally for the log; the expectations in the loop decide whether the test passes.
    std::printf("texts of the page with their kinds and marks: %d of %d\n", int(right), int(judged));
    EXPECT_EQ(std::u16string(texts.shorts[0].text), u"D.S. al Coda");
    EXPECT_EQ(std::u16string(texts.shorts[11].text).substr(0, 1), std::u16string(1, TCHAR(0xA9)));
}

}  // namespace
