// Coda, segno and ending signs and dal segno texts: which stave and note they mark and which words
// they gather or drop.
#include "ScoreTextPage.h"
#include "reading/interpretation/RepeatTexts.h"

#include <gtest/gtest.h>

namespace {

using Marks = std::vector<std::pair<int16_t, int32_t>>;

// The literal is split after the escape because a hex escape takes every hex digit that follows
// it: written in one piece, the C of CODA would be read as part of \xFFFF. The ENDING texts below
// need the same split for their E.
const std::u16string kCodaSign = u"\xFFFF" u"CODA";
const std::u16string kSegnoSign = u"\xFFFF" u"SEGNO";

// Runs the classifier on one short item while handing it the page's notes, symbols and both text
// lists, so a call can also change other items and the notes. A true result does not mean that a
// mark was set: a text that has to wait for another sign or another system gives true too, so the
// tests check textClass and the marks as well.
bool Classify(ScoreTextPage& p, int32_t index, int32_t firstStave = 0)
{
    return ClassifyRepeatText(p.lists.shorts[size_t(index)], false, p.staves, 3, p.notes.data(), p.noteCount(),
                              p.symbolData(), p.symbolCount(), p.lists.shorts.data(), p.lists.shortCount,
                              p.lists.longs.data(), p.lists.longCount, firstStave, index);
}

TEST(RepeatTexts, DalSegnoGathersItsWords)
{
    // The three words share a row with gaps of 8 and 7 between them. "coda" has to be classified
    // first, on its own, because classifying "D.S." drops it.
    ScoreTextPage p;
    p.Head(150, 0);
    p.Short(u"D.S.", 120, 340, 170, 370);
    p.Short(u"al", 178, 345, 195, 370);
    p.Short(u"coda", 202, 340, 250, 370);
    // The word "coda" alone is taken unchanged: it waits for a sign or a dal segno text.
    EXPECT_TRUE(Classify(p, 2));
    EXPECT_EQ(p.lists.shorts[2].textClass, 0);
    EXPECT_EQ(std::u16string(p.lists.shorts[2].text), u"coda");

    ASSERT_TRUE(Classify(p, 0));
    // The dal segno item itself takes the joined words, with one space between them, and its box
    // grows from 120-170 to 120-250, the right edge of "coda". The gathered items stay in the list
    // and only get the dropped class, so indices into the list keep their meaning.
    const TTextItem& ds = p.lists.shorts[0];
    EXPECT_EQ(ds.textClass, TextTypeSegnoSign);
    EXPECT_EQ(std::u16string(ds.text), u"D.S. al coda");
    EXPECT_EQ(ds.left, 120);
    EXPECT_EQ(ds.right, 250);
    EXPECT_EQ(p.lists.shorts[1].textClass, TextTypeDropped);
    EXPECT_EQ(p.lists.shorts[2].textClass, TextTypeDropped);
    // The second number of a mark is the index of the text item that set it, here 0.
    EXPECT_EQ(MarksOf(p.notes[0]), (Marks{{kSegnoMark, 0}}));
}

TEST(RepeatTexts, DalSegnoPlaces)
{
    // "taken" is the classifier's return value and "marked" says whether the first stave's head
    // got the mark. They differ in one row, the text between the staves, which is accepted but
    // left without class or mark.
    const struct {
        const char* what;
        std::u16string text;
        int16_t left, top;
        bool barLine;
        bool taken;
        bool marked;
    } cases[] = {
        {"at the system's start", u"D.S.", 120, 340, false, true, true},
        {"spaced", u"D. S. al Fine", 120, 340, false, true, true},
        {"hyphenated", u"D-S", 120, 340, false, true, true},
        {"read in one piece with its coda", u"D.S. al Coda", 120, 340, false, true, true},
        {"da capo is not a repeat text", u"D.C. al Fine", 120, 340, false, false, false},
        {"mid-system, no bar line near", u"D.S.", 900, 340, false, false, false},
        {"mid-system, after a bar line", u"D.S.", 900, 340, true, true, true},
        {"between the system's staves: waits", u"D.S.", 120, 520, true, true, false},
        {"far above the system", u"D.S.", 120, 80, false, false, false},
        {"inside the stave's rows", u"D.S.", 120, 405, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreTextPage p;
        // Both staves get a head at the same x, 20 right of the text's left edge, so only the
        // text's height can decide which stave it belongs to.
        p.Head(int16_t(c.left + 20), 0);
        p.Head(int16_t(c.left + 20), 1, 615);
        // For the text at 900 the bar line stands at 880-883, just left of it. Without it the same
        // text in the same place is refused.
        if (c.barLine)
            p.Symbol(48, int16_t(c.left - 20), int16_t(c.left - 17), 0);
        // Each text is 50 wide and 30 high, so a top of 520 gives rows 520-550 between the staves
        // and a top of 405 gives rows 405-435 inside the first one.
        p.Short(c.text, c.left, c.top, int16_t(c.left + 50), int16_t(c.top + 30));
        EXPECT_EQ(Classify(p, 0), c.taken);
        EXPECT_EQ(p.notes[0].markCount, c.marked ? 1 : 0);
        EXPECT_EQ(p.notes[1].markCount, 0);
        EXPECT_EQ(p.lists.shorts[0].textClass, c.marked ? TextTypeSegnoSign : 0);
    }
}

TEST(RepeatTexts, DalSegnoJoinsAtMostFifteenCharacters)
{
    // Joined with a space the text would have 7 + 1 + 11 = 19 characters, over the limit of
    // fifteen. The gap of 8 equals one that is bridged in DalSegnoGathersItsWords, so length alone
    // keeps the words apart. The dal segno text is still accepted, and the second item keeps class
    // 0 instead of being cut or dropped.
    ScoreTextPage p;
    p.Head(150, 0);
    p.Short(u"D.S. al", 120, 340, 190, 370);
    p.Short(u"Coda e Fine", 198, 340, 300, 370);
    ASSERT_TRUE(Classify(p, 0));
    EXPECT_EQ(std::u16string(p.lists.shorts[0].text), u"D.S. al");
    EXPECT_EQ(p.lists.shorts[1].textClass, 0);
}

TEST(RepeatTexts, CodaSignTakesItsWords)
{
    // Boxes are left, top, right, bottom, and wordClasses runs parallel to words. signText is what
    // remains in the sign's item: the sign's own name goes, the gathered words keep their case,
    // and the full stop of "Coda." is left off. On the right a gap of 5 is bridged and one of 90
    // is not.
    const struct {
        const char* what;
        std::vector<std::pair<std::u16string, std::array<int16_t, 4>>> words;
        std::u16string signText;
        std::vector<uint8_t> wordClasses;
    } cases[] = {
        {"\"to\" and \"Coda\" left of the sign",
         {{u"To", {220, 345, 240, 370}}, {u"Coda.", {245, 340, 290, 370}}},
         u"To Coda",
         {TextTypeDropped, TextTypeDropped}},
        {"\"to Coda\" as one item left of it", {{u"to Coda", {230, 340, 295, 370}}}, u"to Coda", {TextTypeDropped}},
        {"\"Coda\" right of the sign", {{u"Coda", {335, 340, 380, 370}}}, u"Coda", {TextTypeDropped}},
        {"\"Coda\" above the sign", {{u"CODA", {295, 300, 340, 330}}}, u"CODA", {TextTypeDropped}},
        {"\"Coda\" far right: left alone", {{u"Coda", {420, 340, 470, 370}}}, u"", {0}},
        {"\"Coda\" left without \"to\": left alone", {{u"Coda", {250, 340, 295, 370}}}, u"", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreTextPage p;
        p.Head(310, 0);
        p.Symbol(48, 294, 297, 0);
        p.Short(kCodaSign, 300, 340, 330, 370, 0, 1);
        for (const auto& [text, box] : c.words)
            p.Short(text, box[0], box[1], box[2], box[3]);
        ASSERT_TRUE(Classify(p, 0));
        EXPECT_EQ(p.lists.shorts[0].textClass, TextTypeCodaSign);
        EXPECT_EQ(std::u16string(p.lists.shorts[0].text), c.signText);
        // The sign is item 0, so word i sits at i + 1 in the short list.
        for (size_t i = 0; i < c.wordClasses.size(); ++i)
            EXPECT_EQ(p.lists.shorts[i + 1].textClass, c.wordClasses[i]) << i;
        // Expected in every case: the sign marks its note whether or not it found words to take.
        EXPECT_EQ(MarksOf(p.notes[0]), (Marks{{kCodaMark, 0}}));
    }
}

TEST(RepeatTexts, EndingDropsItsLabel)
{
    // The bracket covers 300-500, rows 340-380. The label read again at 305-320 lies inside it and
    // is dropped, since the ending's own text already supplies "1.". The trill at 400-420 overlaps
    // the bracket too but survives, because its 0xFFFE prefix tells it from a read word.
    ScoreTextPage p;
    p.Head(310, 0);
    p.Symbol(48, 294, 297, 0);
    p.Short(u"\xFFFF" u"ENDING1.", 300, 340, 500, 380, 0, 1);
    p.Short(u"1.", 305, 345, 320, 370);               // read inside the bracket
    p.Short(u"dolce", 600, 345, 660, 370);            // elsewhere
    p.Short(u"\xFFFE" u"TRILL", 400, 330, 420, 350, 0, 1);  // the engine's own sign
    ASSERT_TRUE(Classify(p, 0));
    EXPECT_EQ(p.lists.shorts[0].textClass, TextTypeEnding);
    EXPECT_EQ(std::u16string(p.lists.shorts[0].text), u"1.");
    EXPECT_EQ(p.lists.shorts[1].textClass, TextTypeDropped);
    EXPECT_EQ(p.lists.shorts[2].textClass, 0);
    EXPECT_EQ(p.lists.shorts[3].textClass, 0);
    EXPECT_EQ(MarksOf(p.notes[0]), (Marks{{kEndingMark, 0}}));
}

TEST(RepeatTexts, SegnoSignAndItsCarrier)
{
    const struct {
        const char* what;
        int16_t restLeft;  // 0: none
        bool onRest;
    } cases[] = {
        {"a head", 0, false},
        {"a rest as near as the head: the head", 298, false},
        {"a rest nearer", 300, true},
    };
    // The two rest cases differ by 2 in position only, which pins the tie rule: at equal distance
    // the head gets the mark, and a rest has to be strictly nearer to take it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreTextPage p;
        p.Head(320, 0);
        p.Symbol(48, 294, 297, 0);
        if (c.restLeft)
            p.Symbol(66, c.restLeft, int16_t(c.restLeft + 12), 0);
        p.Short(kSegnoSign, 300, 340, 330, 370, 0, 1);
        ASSERT_TRUE(Classify(p, 0));
        EXPECT_EQ(p.lists.shorts[0].textClass, TextTypeSegnoSign);
        // No words stand near the sign, so its item ends up with an empty text once the name is
        // removed.
        EXPECT_EQ(p.lists.shorts[0].text[0], 0);
        EXPECT_EQ(p.notes[0].markCount, c.onRest ? 0 : 1);
        // symbols[0] is the bar line, so symbols[1] is the rest only in the cases that added one.
        if (c.restLeft) {
            EXPECT_EQ(MarksOf(p.symbols[1]), c.onRest ? (Marks{{kSegnoMark, 0}}) : Marks{});
        }
    }
}

TEST(RepeatTexts, OtherSystemsAndFullCarriers)
{
    // The run covers the first system, and the text at rows 645-675 belongs to the next one. It
    // has to come back with class 0 and no mark, or the second system's run could no longer place
    // it.
    ScoreTextPage p;
    p.Head(150, 0);
    p.Short(u"D.S.", 120, 645, 170, 675);  // above the second system
    EXPECT_TRUE(Classify(p, 0, 0));
    EXPECT_EQ(p.lists.shorts[0].textClass, 0);  // left for the second system's run
    EXPECT_EQ(p.notes[0].markCount, 0);

    ScoreTextPage q;
    TNoteCandidate& full = q.Head(150, 0);
    // Only the count is raised. A carrier with no room left makes the classifier return false
    // instead of writing past its marks.
    full.markCount = kMaxAttachedMarks;
    q.Short(u"D.S.", 120, 340, 170, 370);
    EXPECT_FALSE(Classify(q, 0));
}

TEST(RepeatTexts, ASignInsideAWordIsOneOfItsLetters)
{
    // The sign stands at 300-330, rows 340-370.
    const struct {
        // The sign is 30 wide, so a word has to be wider than 60 to count: "Go" at 295-350 is 55
        // and fails, "Green" at 300-440 is 140 and passes. "G." is wide enough at 110 but has a
        // single letter.
        const char* what;
        std::u16string sign;
        uint8_t signClass;
        PlacedText word;
        bool dropped;
    } cases[] = {
        {"a segno on the G of a lyric", kSegnoSign, 0, {u"Green", {300, 330, 440, 380}, 0}, true},
        {"a coda sign inside a title", kCodaSign, 0, {u"Meadow Air", {100, 320, 600, 380}, TextTypeTitle}, true},
        {"a segno beside a word", kSegnoSign, 0, {u"Green", {340, 330, 480, 380}, 0}, false},
        {"a word no wider than two signs", kSegnoSign, 0, {u"Go", {295, 335, 350, 375}, 0}, false},
        {"a word of one letter", kSegnoSign, 0, {u"G.", {290, 330, 400, 380}, 0}, false},
        {"a dropped word", kSegnoSign, 0, {u"Green", {300, 330, 440, 380}, TextTypeDropped}, false},
        {"a sign already placed at its note", kSegnoSign, TextTypeSegnoSign, {u"Green", {300, 330, 440, 380}, 0},
         false},
        {"an ending's label inside a word", u"\xFFFF" u"ENDING1", 0, {u"Green", {300, 330, 440, 380}, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreTextPage p;
        p.Short(c.sign, 300, 340, 330, 370, c.signClass, 1);
        p.Long(c.word);
        DropSignsInsideWords(p.lists.shorts.data(), p.lists.shortCount, p.lists.longs.data(), p.lists.longCount);
        // A sign that stays keeps the class it came with, so one already placed at its note is not
        // undone.
        EXPECT_EQ(p.lists.shorts[0].textClass, c.dropped ? uint8_t(TextTypeDropped) : c.signClass);
        EXPECT_EQ(p.lists.longs[0].textClass, c.word.textClass);
    }
}

TEST(RepeatTexts, ASignInAChordNamesLetterAmongChordNamesIsThatLetter)
{
    // The sign stands at 300-330, rows 340-370; the letter's box holds it.
    const struct {
        // A one-letter item fails the word rule above, so the evidence comes from its row: "G7" at
        // rows 332-380 lines up with the letter at 330-380, while rows 420-470 do not. Chord names
        // begin with A to G, which rules out "S".
        const char* what;
        std::u16string letter;
        std::vector<PlacedText> row;
        bool dropped;
    } cases[] = {
        {"a segno read in a chord name's C", u"C", {{u"G7", {600, 332, 660, 380}, 0}, {u"F", {900, 331, 930, 380}, 0}},
         true},
        {"a letter with no chord name in its row", u"C", {}, false},
        {"chord names in another row", u"C", {{u"G7", {600, 420, 660, 470}, 0}}, false},
        {"a letter no chord name begins with", u"S", {{u"G7", {600, 332, 660, 380}, 0}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreTextPage p;
        p.Short(kSegnoSign, 300, 340, 330, 370, 0, 1);
        p.Short(c.letter, 295, 330, 335, 380);
        for (const PlacedText& t : c.row)
            p.Long(t);
        DropSignsInsideWords(p.lists.shorts.data(), p.lists.shortCount, p.lists.longs.data(), p.lists.longCount);
        EXPECT_EQ(p.lists.shorts[0].textClass, c.dropped ? uint8_t(TextTypeDropped) : 0);
        // Only the sign goes. The letter has to survive, as it is the right reading of that spot.
        EXPECT_EQ(p.lists.shorts[1].textClass, 0);
    }
}

TEST(RepeatTexts, HandwrittenSigns)
{
    // With handwriting active, an item without a sign hint is refused, though the same "D.S." in
    // the same place is accepted in DalSegnoPlaces. The coda's mark carries 1, its index in the
    // short list.
    ScoreTextPage p;
    Interpretation().HandwritingBarActive = true;
    Interpretation().barImageResolution = 300;
    p.Head(150, 0);
    p.Head(150, 1, 615);
    p.Short(u"D.S.", 120, 340, 170, 370);  // no hint: not looked at
    // A handwritten coda just under the second stave belongs to it, not to the page's first.
    p.Short(kCodaSign, 140, 645, 170, 670, 0, 0, TextTypeCodaSign);
    EXPECT_FALSE(Classify(p, 0));
    ASSERT_TRUE(Classify(p, 1));
    EXPECT_EQ(p.lists.shorts[1].textClass, TextTypeCodaSign);
    EXPECT_EQ(p.notes[0].markCount, 0);
    EXPECT_EQ(MarksOf(p.notes[1]), (Marks{{kCodaMark, 1}}));
}

}  // namespace
