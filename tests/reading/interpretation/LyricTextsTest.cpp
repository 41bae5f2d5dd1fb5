// Lyric syllables taken under their notes, and the lines of lyrics aligned after each run.
#include "ScoreTextPage.h"
#include "reading/interpretation/LyricTexts.h"
#include "reading/interpretation/RegionTextChecks.h"
#include "text/OcrContext.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Marks = std::vector<std::pair<int16_t, int32_t>>;

// Wraps ClassifyLyricText for one item and returns its verdict. `number` picks the item: short
// items count from 0, long ones from 4096, so Classify(p, 4096, true) asks about the first long
// item. The pointers and counts are read from the page at the time of the call, so add every note,
// symbol and text first. The result means the item was dealt with, not that it is a lyric: a
// dropped item gives true as well.
bool Classify(ScoreTextPage& p, int32_t number, bool isLong = false, int32_t firstStave = 0)
{
    return ClassifyLyricText(p.lists.shorts.data(), p.lists.shortCount, p.lists.longs.data(), p.lists.longCount,
                             isLong, p.staves, 3, p.notes.data(), p.noteCount(), p.symbolData(), p.symbolCount(),
                             firstStave, number);
}

// Runs AlignLyricLines over both lists from stave 0. It works on items already classed, so the
// tests give their texts a class when they add them instead of calling Classify first.
void Align(ScoreTextPage& p)
{
    AlignLyricLines(p.lists.shorts.data(), p.lists.shortCount, p.lists.longs.data(), p.lists.longCount, p.staves, 3,
                    p.notes.data(), p.noteCount(), 0);
}

// Holds the global OCR language for one scope, so that a case in a loop can't pass its language on
// to the next. The destructor sets 0 and not the value found before, so two of these must not be
// nested.
struct LanguageSetting {
    explicit LanguageSetting(int32_t language) { OcrLanguageSetting = language; }
    ~LanguageSetting() { OcrLanguageSetting = 0; }
};

// Runs single short texts through Classify, mostly with one notehead on the page, and checks the
// verdict, the class, the text afterwards and the mark on the note. A refused text must come out
// exactly as it went in.
TEST(LyricTexts, Syllables)
{
    const struct {
        const char* what;
        std::u16string text;
        std::array<int16_t, 4> box;
        int16_t headLeft, headStaff;  // headLeft 0: none
        bool taken;
        std::u16string after;
    } cases[] = {
        {"a syllable under its note", u"la", {300, 460, 330, 480}, 300, 0, true, u"la"},
        {"no vowel, hyphen or underscore", u"xkz", {300, 460, 330, 480}, 300, 0, false, u"xkz"},
        {"a y for the vowel", u"ly", {300, 460, 330, 480}, 300, 0, true, u"ly"},
        {"a capital Y for the vowel", u"MY", {300, 460, 330, 480}, 300, 0, true, u"MY"},
        {"a hyphen alone", u"-", {300, 460, 315, 480}, 300, 0, true, u"-"},
        {"digits only", u"123", {300, 460, 330, 480}, 300, 0, false, u"123"},
        {"empty", u"", {300, 460, 330, 480}, 300, 0, false, u""},
        {"a narrow I", u"I", {300, 460, 306, 480}, 300, 0, true, u"I"},
        {"a narrow vowel other than I", u"e", {300, 460, 306, 480}, 300, 0, false, u"e"},
        {"too low a text", u"la", {300, 460, 330, 468}, 300, 0, false, u"la"},
        {"poking out past the stave's right edge", u"la", {1880, 460, 1910, 480}, 1880, 0, false, u"la"},
        {"no note under the text", u"la", {300, 460, 330, 480}, 500, 0, false, u"la"},
        {"the note on the next stave of the system", u"la", {300, 460, 330, 480}, 305, 1, true, u"la"},
        {"the second system is not this run's", u"la", {300, 760, 330, 780}, 300, 0, false, u"la"},
        {"zeros read as O", u"0ne", {300, 460, 330, 480}, 300, 0, true, u"One"},
        {"a zero gives no vowel", u"0h", {300, 460, 330, 480}, 300, 0, false, u"0h"},
        {"an extender code becomes an underscore", u"\x11la", {300, 460, 330, 480}, 300, 0, true, u"la_"},
        {"\"to\" alone", u"to", {300, 460, 330, 480}, 300, 0, true, u"to"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreTextPage p;
        // Heads on stave 1 stand 200 rows lower than those on stave 0, the distance between the
        // two staves of the first system.
        if (c.headLeft)
            p.Head(c.headLeft, c.headStaff, c.headStaff ? 615 : 415);
        p.Short(c.text, c.box[0], c.box[1], c.box[2], c.box[3]);
        EXPECT_EQ(Classify(p, 0), c.taken);
        // Class 0 is the unclassified state the item started with, so a refusal must leave it open
        // for the other text rules.
        EXPECT_EQ(p.lists.shorts[0].textClass, c.taken ? TextTypeLyrics : 0);
        // Repairs to the text are kept only when the item is taken: "0ne" turns into "One", but
        // "0h" is refused and keeps its zero. The extender code moves from the front to the end as
        // an underscore.
        EXPECT_EQ(std::u16string(p.lists.shorts[0].text), c.after);
        if (c.headLeft) {
            // The mark carries the item's number as its second value. The parentheses round the
            // Marks list are needed, as the macro would otherwise split its arguments at the comma
            // inside the braces.
            EXPECT_EQ(MarksOf(p.notes[0]), c.taken ? (Marks{{kLyricSyllableMark, 0}}) : Marks{});
        }
    }
}

// "To" has a vowel and a note under it, so on its own it would pass as a syllable. It is refused
// only while the word "Coda" stands to its right on the same rows.
TEST(LyricTexts, ToBeforeCodaIsLeftForTheCodaSign)
{
    ScoreTextPage p;
    p.Head(300, 0);
    p.Short(u"To", 300, 460, 325, 480);
    p.Short(u"Coda", 330, 460, 370, 480);
    // The refusal leaves the item unclassified, which is why the same item can be tried again
    // below.
    EXPECT_FALSE(Classify(p, 0));
    p.lists.shorts[1].textClass = TextTypeCodaSign;  // a sign item does not count as the word
    EXPECT_TRUE(Classify(p, 0));
}

TEST(LyricTexts, RestsEngineTextsAndTheSwitch)
{
    {
        SCOPED_TRACE("a rest under the text when no note is");
        ScoreTextPage p;
        // The symbol spans 305 to 317, inside the text's 300 to 330. With no note on the page, the
        // mark has to land on the symbol.
        p.Symbol(66, 305, 317, 0);
        p.Short(u"ah", 300, 460, 330, 480);
        EXPECT_TRUE(Classify(p, 0));
        EXPECT_EQ(MarksOf(p.symbols[0]), (Marks{{kLyricSyllableMark, 0}}));
    }
    {
        SCOPED_TRACE("an engine text is only a syllable by its hint");
        ScoreTextPage p;
        p.Head(300, 0);
        // The last arguments of Short are the class, the flags and the hint. Flag 1 marks an item
        // as read by the engine. These two items agree in text and box and differ only in the
        // hint, so the hint alone must explain the two verdicts.
        p.Short(u"la", 300, 460, 330, 480, 0, 1);
        p.Short(u"la", 300, 460, 330, 480, 0, 1, TextTypeLyrics);
        EXPECT_FALSE(Classify(p, 0));
        EXPECT_TRUE(Classify(p, 1));
        EXPECT_EQ(p.lists.shorts[1].textClass, TextTypeLyrics);
    }
    {
        SCOPED_TRACE("an engine syllable the OCR read too gives way");
        ScoreTextPage p;
        p.Head(300, 0);
        p.Short(u"la", 300, 460, 330, 480, 0, 1, TextTypeLyrics);
        // The long item has the same text one pixel to the right and one down, so it counts as a
        // second reading of the same word although the boxes are not equal.
        p.Long(u"la", 301, 461, 331, 481);
        // True here means that the engine's item was settled by dropping it. The long item stays
        // at class 0, still to be classified by its own call.
        EXPECT_TRUE(Classify(p, 0));
        EXPECT_EQ(p.lists.shorts[0].textClass, TextTypeDropped);
        EXPECT_EQ(p.lists.longs[0].textClass, 0);
    }
    {
        SCOPED_TRACE("lyrics switched off");
        ScoreTextPage p;
        // Switched off after the page is set up. The next block expects a syllable to be marked
        // again, so the option has to be back on by then.
        ReadOptions().readTextTypes[12] = false;
        p.Head(300, 0);
        p.Short(u"la", 300, 460, 330, 480);
        // With lyrics off, a syllable is still recognised and reported as handled, but it is
        // dropped and leaves no mark on the note.
        EXPECT_TRUE(Classify(p, 0));
        EXPECT_EQ(p.lists.shorts[0].textClass, TextTypeDropped);
        EXPECT_EQ(p.notes[0].markCount, 0);
    }
    {
        SCOPED_TRACE("a long item's number");
        ScoreTextPage p;
        p.Head(300, 0);
        p.Long(u"Hallelujah", 300, 460, 400, 480);
        // The mark keeps the full 4096, so a reader of the mark can tell a long item from short
        // item 0. The list holds one long item, which makes 4097 the first number past its end.
        EXPECT_TRUE(Classify(p, 4096, true));
        EXPECT_EQ(MarksOf(p.notes[0]), (Marks{{kLyricSyllableMark, 4096}}));
        EXPECT_FALSE(Classify(p, 4097, true));  // beyond the list
    }
}

// Every item here has the lyric hint and a note under it, so it would be a syllable if its word
// were not on the expression list. A listed word is spared only by a real word beside it on the
// line: "mi" at 600 does it, while "mp" has no vowel and a second "cresc." two pixels away is the
// same word read again.
TEST(LyricTexts, AnExpressionWordAloneOnAnEngineLineIsNoSyllable)
{
    // The word list is global, so the pointer is kept and put back at the end. The checks are all
    // EXPECTs, which don't leave the function early, so the last line is reached even when a case
    // fails.
    const char* const kept = TextWordLists().expressions;
    // Words end in a zero and the list ends in an empty word. The zero written after the last word
    // and the one the literal adds by itself make that end, so the last \0 must stay.
    TextWordLists().expressions = "cresc.\0dim.\0dolce\0";
    // The item under test stands at 300-360; a neighbour, when there is one, on the same baseline.
    struct Neighbour {
        // A null text, which is what {} gives, means there is no neighbour.
        const char16_t* text;
        int16_t left, right;
    };
    const struct {
        const char* what;
        std::u16string word;
        uint8_t flags;  // bit 0: read by the engine's own reader
        Neighbour neighbour;
        bool taken;
    } cases[] = {
        {"\"cresc.\" alone under the stave", u"cresc.", 1, {}, false},
        {"\"dim.\" alone", u"dim.", 1, {}, false},
        {"\"cresc.\" read by the other reader, alone", u"cresc.", 0, {}, false},
        {"an expression word among syllables", u"dolce", 1, {u"mi", 600, 630}, true},
        {"a syllable alone on its line", u"la", 1, {}, true},
        {"\"cresc.\" between dynamics on its line", u"cresc.", 0, {u"mp", 600, 630}, false},
        {"\"cresc.\" read twice on the same spot", u"cresc.", 0, {u"cresc.", 302, 362}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreTextPage p;
        p.Head(300, 0);
        // The second head is there for the neighbour at 600. It is placed in every case, so that
        // only the neighbour's text changes what stands on the line.
        p.Head(600, 0);
        p.Short(c.word, 300, 460, 360, 480, 0, c.flags, TextTypeLyrics);
        if (c.neighbour.text)
            p.Short(c.neighbour.text, c.neighbour.left, 460, c.neighbour.right, 480, 0, 1, TextTypeLyrics);
        EXPECT_EQ(Classify(p, 0), c.taken);
        EXPECT_EQ(p.lists.shorts[0].textClass, c.taken ? TextTypeLyrics : 0);
    }
    TextWordLists().expressions = kept;
}

// DropLoneSyllables works on items that are already lyrics and takes back those with no word
// beside them. The neighbour may be of another class, such as an expression, but it must hold a
// vowel, stand level with the syllable, not be dropped and not be another reading of the same
// spot. A lyric hint saves the syllable with no neighbour at all.
TEST(LyricTexts, ASyllableNoWordStandsBesideIsAFragmentOfTheMusic)
{
    // The syllable under test stands at 300-330, rows 460-480; a second item, when there is one,
    // where the case puts it.
    const struct {
        const char* what;
        uint8_t hint;
        // The box is compared with some slack: "gen", 2 rows lower at the top and 8 at the bottom
        // for its descender, still counts as level, while rows 500-520 are the next line down.
        PlacedText other;
        bool kept;
    } cases[] = {
        {"alone under the stave", 0, {}, false},
        {"alone, but on a line the lyric finder found", TextTypeLyrics, {}, true},
        {"a word level beside it", 0, {u"mi", {600, 460, 630, 480}, TextTypeLyrics}, true},
        {"a word with a descender beside it", 0, {u"gen", {600, 462, 640, 488}, TextTypeLyrics}, true},
        {"a word beside it that some other rule took", 0, {u"dolce", {600, 460, 660, 480}, TextTypeExpression}, true},
        {"a word on the next line down", 0, {u"mi", {600, 500, 630, 520}, TextTypeLyrics}, false},
        {"a dropped word beside it", 0, {u"mi", {600, 460, 630, 480}, TextTypeDropped}, false},
        {"the other reader's reading of the same word", 0, {u"ad", {302, 461, 332, 481}, TextTypeLyrics}, false},
        {"a mark without a vowel beside it", 0, {u"mp", {600, 460, 630, 480}, TextTypeExpression}, false},
        {"a hyphen alone beside it", 0, {u"-", {600, 460, 630, 480}, TextUnclassified}, false},
        {"a dash and a rule read off a beam beside it", 0, {u"\u2014_", {600, 460, 630, 480}, TextUnclassified},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreTextPage p;
        p.Short(u"ad", 300, 460, 330, 480, TextTypeLyrics, 0, c.hint);
        // The neighbour goes into the long list, so the search for a companion has to look across
        // both lists.
        if (c.other.text)
            p.Long(c.other);
        DropLoneSyllables(p.lists.shorts.data(), p.lists.shortCount, p.lists.longs.data(), p.lists.longCount);
        EXPECT_EQ(p.lists.shorts[0].textClass, c.kept ? TextTypeLyrics : TextTypeDropped);
        if (c.other.text && c.kept) {
            // Saving the syllable must not change the word that saved it.
            EXPECT_EQ(p.lists.longs[0].textClass, c.other.textClass);
        }
    }
}

// ShareCutWordBoxes divides a box held by several pieces in proportion to their characters,
// hyphens included. "Mo-" and "nat" have three each, so a width of 120 gives 60 and 60. Format
// codes don't count. Nothing is shared when the pieces are equal texts, lie in different boxes,
// hold no letter, or when one already has a class.
TEST(LyricTexts, ThePiecesOfAWordCutAtItsHyphensShareItsBox)
{
    struct Piece {
        const char16_t* text;
        uint8_t textClass;
    };
    using Span = std::pair<int16_t, int16_t>;
    // Every piece comes with the box 1000-1120, rows 460-480, unless the case moves the second one.
    const struct {
        const char* what;
        std::vector<Piece> pieces;
        int16_t secondLeft;  // 0: the same box as the first
        std::vector<Span> after;
    } cases[] = {
        {"two pieces by their characters", {{u"Mo-", 0}, {u"nat", 0}}, 0, {{1000, 1060}, {1060, 1120}}},
        {"three pieces", {{u"auf-", 0}, {u"ge-", 0}, {u"gen", 0}}, 0, {{1000, 1040}, {1040, 1070}, {1070, 1100}}},
        {"format codes take no room", {{u"\x0fMo-", 0}, {u"nat", 0}}, 0, {{1000, 1060}, {1060, 1120}}},
        {"two readings of one word", {{u"nat", 0}, {u"nat", 0}}, 0, {{1000, 1120}, {1000, 1120}}},
        {"pieces in boxes of their own", {{u"Mo-", 0}, {u"nat", 0}}, 1130, {{1000, 1120}, {1130, 1250}}},
        {"a piece another rule took", {{u"Mo-", 0}, {u"nat", TextTypeTempo}}, 0, {{1000, 1120}, {1000, 1120}}},
        {"a hyphen and an extender hold no letter", {{u"-", 0}, {u"_", 0}}, 0, {{1000, 1120}, {1000, 1120}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreTextPage p;
        // The three pieces have 4, 3 and 3 characters. A width of 100 gives 10 to each character,
        // so the expected edges 1040, 1070 and 1100 need no rounding.
        const int16_t right = c.pieces.size() == 3 ? 1100 : 1120;
        for (size_t k = 0; k < c.pieces.size(); ++k) {
            // A moved second piece keeps the full width: left 1130 gives right 1130 + 1120 - 1000
            // = 1250.
            const int16_t left = k == 1 && c.secondLeft ? c.secondLeft : 1000;
            p.Short(c.pieces[k].text, left, 460, int16_t(left + right - 1000), 480, c.pieces[k].textClass, 0,
                    TextTypeLyrics);
        }
        ShareCutWordBoxes(p.lists.shorts.data(), p.lists.shortCount, p.lists.longs.data(), p.lists.longCount);
        std::vector<Span> spans;
        for (size_t k = 0; k < c.pieces.size(); ++k)
            spans.emplace_back(p.lists.shorts[k].left, p.lists.shorts[k].right);
        EXPECT_EQ(spans, c.after);
    }
}

// SplitJoinedSyllables parts an unclassified word over exactly two heads when each part has a
// vowel and lies near its own head. The heads' centres are 524 and 613. "Slow" gets 471-585,
// centre 528, and "ly" 585-625, centre 605. The y counts as the vowel, and the first part gains a
// hyphen.
TEST(LyricTexts, TwoSyllablesReadAsOneWordArePartedUnderTheirHeads)
{
    // "Slow ly" as the typesetter prints it without its hyphen: each syllable centred under its head.
    const struct {
        const char* what;
        std::u16string text;
        std::vector<int16_t> heads;   // left edges, 12 wide, on stave 1
        uint8_t textClass, flags;
        std::vector<std::u16string> after;
        // A word left whole has one entry, its unchanged right edge 625.
        std::vector<int16_t> edges;   // the first part's right and the second part's left
        uint8_t hint = 0;             // the kind the OCR gave the word's line
    } cases[] = {
        {"parted at its syllables' gap", u"Slowly", {518, 607}, 0, 0, {u"Slow-", u"ly"}, {585, 585}},
        {"on a line the OCR took for lyrics", u"Slowly", {518, 607}, 0, 0, {u"Slow-", u"ly"}, {585, 585},
         TextTypeLyrics},
        {"a lone consonant is no syllable", u"Sgain", {482, 561}, 0, 0, {u"Sgain"}, {625}},
        {"under one head it stays a word", u"Slowly", {518}, 0, 0, {u"Slowly"}, {625}},
        {"over three heads it stays a word", u"Slowly", {480, 518, 607}, 0, 0, {u"Slowly"}, {625}},
        {"heads too far apart for two syllables", u"Slowly", {474, 607}, 0, 0, {u"Slowly"}, {625}},
        {"a word set from its first note over a melisma", u"Golden", {474, 540}, 0, 0, {u"Golden"}, {625}},
        {"a part without a vowel", u"Sltwly", {518, 607}, 0, 0, {u"Sltwly"}, {625}},
        {"cut at its hyphen already", u"Slo-ly", {518, 607}, 0, 0, {u"Slo-ly"}, {625}},
        {"classified already", u"Slowly", {518, 607}, TextTypeLyrics, 0, {u"Slowly"}, {625}},
        {"the engine's own reading", u"Slowly", {518, 607}, 0, 1, {u"Slowly"}, {625}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs once per list, as the two item types have separate storage but must be
        // parted by the same rule.
        for (const bool isLong : {false, true}) {
            ScoreTextPage p;
            for (const int16_t left : c.heads)
                p.Head(left, 0);
            if (isLong) {
                // Long is given no flags or hint here, so both are set on the item it returns. The
                // hint is held in `kind`.
                TLongTextItem& t = p.Long(c.text, 471, 460, 625, 500, c.textClass);
                t.flags = c.flags, t.kind = c.hint;
            } else {
                p.Short(c.text, 471, 460, 625, 500, c.textClass, c.flags, c.hint);
            }
            // The call raises the count of the list in which it parts a word, so the loop below
            // must read the count after the call.
            SplitJoinedSyllables(p.lists.shorts.data(), p.lists.shortCount, p.lists.longs.data(), p.lists.longCount,
                                 p.staves, 3, p.notes.data(), p.noteCount(), 0);
            std::vector<std::u16string> texts;
            std::vector<int16_t> edges;
            for (int32_t i = 0; i < (isLong ? p.lists.longCount : p.lists.shortCount); ++i) {
                texts.emplace_back(isLong ? p.lists.longs[size_t(i)].text : p.lists.shorts[size_t(i)].text);
                edges.push_back(i == 0 ? (isLong ? p.lists.longs[0].right : p.lists.shorts[0].right)
                                       : (isLong ? p.lists.longs[size_t(i)].left : p.lists.shorts[size_t(i)].left));
            }
            EXPECT_EQ(texts, c.after) << (isLong ? "long" : "short");
            EXPECT_EQ(edges, c.edges) << (isLong ? "long" : "short");
        }
    }
    // Parted, each syllable goes to its own note.
    ScoreTextPage p;
    p.Head(518, 0);
    p.Head(607, 0);
    p.Short(u"Slowly", 471, 460, 625, 500);
    SplitJoinedSyllables(p.lists.shorts.data(), p.lists.shortCount, p.lists.longs.data(), p.lists.longCount, p.staves,
                         3, p.notes.data(), p.noteCount(), 0);
    // An ASSERT, because the lines after it ask about item 1, which exists only if the word was
    // parted.
    ASSERT_EQ(p.lists.shortCount, 2);
    EXPECT_TRUE(Classify(p, 0));
    // The second part has its own number, 1, and its mark must carry that number and not the one
    // of the word it came from.
    EXPECT_TRUE(Classify(p, 1));
    EXPECT_EQ(MarksOf(p.notes[0]), (Marks{{kLyricSyllableMark, 0}}));
    EXPECT_EQ(MarksOf(p.notes[1]), (Marks{{kLyricSyllableMark, 1}}));
}

// In a handwriting bar the hint decides: with it even "2" is a syllable, without it "la" is not.
// The note need not lie under the text, as the nearest one is taken.
TEST(LyricTexts, HandwrittenSyllables)
{
    const struct {
        const char* what;
        bool wholeScore;
        std::u16string text;
        uint8_t hint;
        bool taken;
        int16_t left;
    } cases[] = {
        {"no hint: not a syllable", false, u"la", 0, false, 350},
        {"the nearest note, though not under it", false, u"la", TextTypeLyrics, true, 350},
        {"digits and no vowel with the hint", false, u"2", TextTypeLyrics, true, 350},
        {"moved to its note in a whole-score conversion", true, u"la", TextTypeLyrics, true, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreTextPage p;
        Interpretation().HandwritingBarActive = true;
        Interpretation().barImageResolution = 300;
        WholeScoreConversionFlag = c.wholeScore;
        // The text starts at 350, past both heads. The head at 300 is nearer than the one at 200,
        // so notes[0] must get the mark and notes[1] none.
        p.Head(300, 0);
        p.Head(200, 0);
        p.Short(c.text, 350, 460, 380, 480, 0, 0, c.hint);
        EXPECT_EQ(Classify(p, 0), c.taken);
        // Reset straight after the call, as the flag is global and later tests expect it off.
        WholeScoreConversionFlag = false;
        EXPECT_EQ(p.lists.shorts[0].left, c.left);
        // A move shifts both edges: 350-380 becomes 300-330, and the width of 30 stays.
        EXPECT_EQ(p.lists.shorts[0].right - p.lists.shorts[0].left, 30);
        EXPECT_EQ(p.notes[0].markCount, c.taken ? 1 : 0);
        EXPECT_EQ(p.notes[1].markCount, 0);
    }
}

// Lists the baselines of the short items only, in list order. A long item has to be checked by
// itself.
std::vector<int16_t> Baselines(const ScoreTextPage& p)
{
    std::vector<int16_t> b;
    for (int32_t i = 0; i < p.lists.shortCount; ++i)
        b.push_back(p.lists.shorts[size_t(i)].baseline);
    return b;
}

TEST(LyricTexts, LinesShareTheirBaseline)
{
    ScoreTextPage p;  // T = 300 / 24 = 12
    // The first three are at most 5 apart in turn and form one line. The step from 508 to 524 is
    // 16, more than T, so a second line starts there, with the mean (524 + 530) / 2 = 527.
    for (int16_t b : {500, 505, 508, 524, 530}) {
        TTextItem& t = p.Short(u"la", 300, int16_t(b - 20), 330, b, TextTypeLyrics);
        t.baseline = b;
    }
    // Its bottom row 502 belongs to the first line: 500 + 505 + 508 + 502 = 2015, and a quarter of
    // that, cut to a whole number, is 503. The three short items alone would give 504.
    TLongTextItem& l = p.Long(u"Hallelujah", 400, 480, 500, 502, TextTypeLyrics);
    Align(p);
    EXPECT_EQ(Baselines(p), (std::vector<int16_t>{503, 503, 503, 527, 527}));
    EXPECT_EQ(l.baseline, 503);  // the long syllable counts in the line's mean
}

TEST(LyricTexts, EnglishMisreadingsRepaired)
{
    // The repairs apply to languages 0 and 5 and not to 2. They replace whole words: "rne" becomes
    // "me", but "rnen", which starts the same way, is left as it is.
    const struct {
        int32_t language;
        std::u16string text, after;
    } cases[] = {
        {0, u"rne", u"me"}, {5, u"rne", u"me"}, {0, u"uo", u"no"}, {0, u"rnen", u"rnen"}, {2, u"rne", u"rne"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        LanguageSetting language(c.language);
        ScoreTextPage p;
        p.Short(c.text, 300, 460, 330, 480, TextTypeLyrics);
        Align(p);
        EXPECT_EQ(std::u16string(p.lists.shorts[0].text), c.after);
    }
}

// A text classed as miscellaneous has already put a mark on its note. When Align turns it into a
// syllable, that mark has to be replaced and not joined by a second one, or the note would point
// twice to the same text.
TEST(LyricTexts, MiscellaneousTextsOnALineBecomeSyllables)
{
    ScoreTextPage p;
    TNoteCandidate& a = p.Head(300, 0);
    TNoteCandidate& b = p.Head(400, 0);
    TAttachedMark misc{};
    // Code 24 is the mark of a miscellaneous text and `work` the number of its item, here 1 for
    // "ri" and 2 for "xkz".
    misc.code = 24, misc.work = 1;
    AddAttachedMark(a.marks, &a.markCount, misc);
    misc.work = 2;
    AddAttachedMark(b.marks, &b.markCount, misc);
    // This lyric makes the line: the other two stand within one row of it, and only texts on a
    // line with lyrics are turned into syllables.
    p.Short(u"Glo", 200, 460, 240, 480, TextTypeLyrics);
    p.Short(u"ri", 300, 461, 330, 481, TextTypeMiscellaneous);
    p.Short(u"xkz", 400, 459, 430, 479, TextTypeMiscellaneous);  // no syllable: left alone
    Align(p);
    EXPECT_EQ(p.lists.shorts[1].textClass, TextTypeLyrics);
    EXPECT_EQ(MarksOf(p.notes[0]), (Marks{{kLyricSyllableMark, 1}}));
    EXPECT_EQ(p.lists.shorts[2].textClass, TextTypeMiscellaneous);
    // The refused text is left out of the line altogether, so its baseline stays at its own bottom
    // row and its note keeps the old mark.
    EXPECT_EQ(p.lists.shorts[2].baseline, 479);
    EXPECT_EQ(MarksOf(p.notes[1]), (Marks{{24, 2}}));
    EXPECT_EQ(Baselines(p)[1], Baselines(p)[0]);
}

// Codes at the start of a text set its style. A \x0D on two of three texts is given to the third,
// and on one of four it is taken away. Two codes spread together and in their order. \x10 and \x12
// are removed here.
TEST(LyricTexts, StyleMarksOfMostOfALineSpread)
{
    // The code and the letters are separate literals because a hex escape takes in every hex digit
    // that follows: "\x0Da" in one piece would be a single character. In the last case the
    // unmarked text already has 15 letters and gets no code, while 14 letters and a code fit.
    const struct {
        std::vector<std::u16string> texts;
        std::vector<std::u16string> after;
    } cases[] = {
        {{u"\x0D" u"a", u"\x0D" u"b", u"c"}, {u"\x0D" u"a", u"\x0D" u"b", u"\x0D" u"c"}},
        {{u"\x0D" u"a", u"b", u"c", u"d"}, {u"a", u"b", u"c", u"d"}},
        {{u"\x0F\x0D" u"a", u"\x0F\x0D" u"b", u"c"}, {u"\x0F\x0D" u"a", u"\x0F\x0D" u"b", u"\x0F\x0D" u"c"}},
        {{u"\x10" u"a", u"\x12" u"b"}, {u"a", u"b"}},
        {{u"\x0D" u"abcdefghijklmn", u"\x0D" u"b", u"abcdefghijklmno"},
         {u"\x0D" u"abcdefghijklmn", u"\x0D" u"b", u"abcdefghijklmno"}},
    };
    for (const auto& c : cases) {
        ScoreTextPage p;
        // All texts share rows 460-480 and stand 100 apart, so Align sees them as one line.
        for (size_t i = 0; i < c.texts.size(); ++i)
            p.Short(c.texts[i], int16_t(200 + 100 * i), 460, int16_t(240 + 100 * i), 480, TextTypeLyrics);
        Align(p);
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_EQ(std::u16string(p.lists.shorts[i].text), c.after[i]) << i;
    }
}

// Align strips the \x10 from a text on a line it handles, so a code that is still there shows a
// line the run did not reach.
TEST(LyricTexts, AtMost128LinesARun)
{
    ScoreTextPage p;
    // The rows are 36 apart, three times the tolerance of 12 between baselines, so each text is a
    // line of its own. Items 128 and 129 are past the limit and keep their code.
    for (int16_t i = 0; i < 130; ++i)
        p.Short(u"\x10" u"la", 300, int16_t(80 + 36 * i), 330, int16_t(100 + 36 * i), TextTypeLyrics);
    Align(p);
    for (size_t i = 0; i < 130; ++i)
        EXPECT_EQ(p.lists.shorts[i].text[0], i < 128 ? u'l' : u'\x10') << i;
}

}  // namespace
