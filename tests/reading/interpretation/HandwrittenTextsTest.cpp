// Handwritten objects as text items: the numbers over the staves of a system, tempo words and
// numbers inside and outside a handwriting bar, endings, coda and segno signs and ornaments.
#include "reading/interpretation/HandwrittenTexts.h"
#include "reading/interpretation/StaffGeometry.h"

#include "FakeHandwritingTallies.h"
#include "TextItemLists.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The copy stops one unit short of the array and writes no terminator itself, so the zero after
// the text must already be in the new record. With the default box, top 100 and bottom 130 differ,
// which shows which edge an adder takes as the baseline.
HandTextRecord Record(const std::u16string& text, int32_t top = 100, int32_t left = 200, int32_t bottom = 130,
                      int32_t right = 260)
{
    HandTextRecord r;
    text.copy(r.text, kHandTextUnits - 1);
    r.box = {top, left, bottom, right};
    return r;
}

// Rows are fixed at 50 to 70 and only the columns vary. Equal left and right give a box without
// width.
HandTupletNumber Number(uint8_t n, int32_t left, int32_t right)
{
    HandTupletNumber t;
    t.number = n;
    t.box = {50, left, 70, right};
    return t;
}

// "M<value>/<numerator>:<denominator>" in place of the handwriting layer's metronome text.
void FakeMetronomeMark(int32_t value, TCHAR* buffer, int32_t numerator, int32_t denominator)
{
    const std::string s = "M" + std::to_string(value) + "/" + std::to_string(numerator) + ":" + std::to_string(denominator);
    std::u16string(s.begin(), s.end()).copy(buffer, kHandTextUnits - 1);
    // The copy above adds no terminator, and the buffer may still hold the text as it was written.
    buffer[s.size()] = 0;
}

// The tests hand records to the adders and check which of the two lists, short or long, received
// an item and with what text, kind and box. The metronome formatter is replaced by a fake, so the
// expected strings show the value and the two numbers passed in. Tests that loop over cases use a
// fresh TestTextLists per case instead of the member.
class HandwrittenTexts : public ::testing::Test {
protected:
    TestTextLists lists;
    TStaveRecord staves[3];
    void SetUp() override
    {
        ResetInterpretationScale();
        HandwrittenTextHooks().formatMetronomeMark = FakeMetronomeMark;
        // Two staves in system 0 and a third in system 1, so that reading by system can be told
        // from reading every stave.
        for (int i = 0; i < 3; ++i)
            staves[i].system = int16_t(i < 2 ? 0 : 1), staves[i].top = int16_t(100 + 100 * i);
    }
    void TearDown() override
    {
        ResetInterpretationScale();
        // The hooks are global. Clearing them keeps the fake formatter from reaching tests outside
        // this fixture.
        HandwrittenTextHooks() = {};
    }
    std::u16string Short(int32_t i) const { return lists.shorts[size_t(i)].text; }
};

TEST_F(HandwrittenTexts, NumbersOfTheSystemBecomeShortItemsOfKindSixteen)
{
    FakeHandwritingTallies hand;
    // Only the last of these becomes an item: the number 1 is skipped although its box has a
    // width, and the first 3 is skipped because its box has none.
    hand[0].numbers = {Number(1, 10, 20), Number(3, 100, 100), Number(3, 100, 112)};
    hand[1].numbers = {Number(12, 300, 320)};
    hand[2].numbers = {Number(5, 10, 20)};  // another system
    // The call names stave 0 but takes in its whole system, so the 12 from stave 1 is added and
    // the 5 from the other system is not.
    ASSERT_TRUE(AddHandwrittenNumberTexts(staves, 3, 0, lists.view()));
    ASSERT_EQ(lists.shortCount, 2);
    EXPECT_EQ(Short(0), u"3");
    EXPECT_EQ(lists.shorts[0].kind, TextTypeFingering);
    EXPECT_EQ(lists.shorts[0].left, 100);
    EXPECT_EQ(lists.shorts[0].right, 112);
    EXPECT_EQ(lists.shorts[0].top, 50);
    // The baseline of a number is the bottom of its box.
    EXPECT_EQ(lists.shorts[0].baseline, 70);
    EXPECT_EQ(lists.shorts[0].style, 0x10);
    EXPECT_EQ(lists.shorts[0].flags, 0);
    EXPECT_EQ(Short(1), u"12");
}

TEST_F(HandwrittenTexts, AnUnreadableNumberEndsTheAdderWithWhatItAdded)
{
    FakeHandwritingTallies hand;
    hand[0].numbers = {Number(4, 10, 20), Number(5, 30, 40), Number(6, 50, 60)};
    // Entry 1 fails. The 4 before it stays in the list, and the 6 after it is not tried.
    hand[0].unreadable = 1;
    EXPECT_FALSE(AddHandwrittenNumberTexts(staves, 3, 0, lists.view()));
    ASSERT_EQ(lists.shortCount, 1);
    EXPECT_EQ(Short(0), u"4");
}

TEST_F(HandwrittenTexts, AFullShortListTakesNoNumberWhileAWordGoesLong)
{
    FakeHandwritingTallies hand;
    hand[0].numbers = {Number(3, 10, 20)};
    // Only the count is raised, which is enough to make the list full. A number is then dropped
    // without an error, while a text moves to the long list.
    lists.shortCount = kShortTextItemLimit;
    EXPECT_TRUE(AddHandwrittenNumberTexts(staves, 3, 0, lists.view()));
    EXPECT_EQ(lists.shortCount, kShortTextItemLimit);
    EXPECT_EQ(lists.longCount, 0);
    EXPECT_TRUE(AddHandwrittenText(Record(u"dolce"), lists.view()));
    ASSERT_EQ(lists.longCount, 1);
    EXPECT_EQ(std::u16string(lists.longs[0].text), u"dolce");
    EXPECT_EQ(lists.longs[0].kind, TextTypeLyrics);
}

TEST_F(HandwrittenTexts, TempoTextsBecomeMetronomeMarksOnlyInAHandwritingBar)
{
    // In a bar, a leading equals sign or full stop is removed if something follows it, so a lone
    // "=" stays. What remains becomes a metronome mark only if it is a number of plausible size:
    // 80 and 120 do, 5, 7 and 1000 do not. Outside a bar the text is kept exactly as written. The
    // 3:8 comes from the last two arguments of the call.
    const struct {
        const char16_t* written;
        bool bar;
        const char16_t* text;
    } cases[] = {
        {u"=120", true, u"M120/3:8"},
        {u"=5", true, u"5"},
        {u"=abc", true, u"abc"},
        {u".Allegro", true, u"Allegro"},
        {u"80", true, u"M80/3:8"},
        {u"1000", true, u"1000"},
        {u"Allegro", true, u"Allegro"},
        {u"=", true, u"="},
        {u"=7", true, u"7"},
        {u"=120", false, u"=120"},
        {u".Allegro", false, u".Allegro"},
        {u"80", false, u"80"},
    };
    for (const auto& c : cases) {
        // Narrows the text unit by unit for the trace, which works because the cases are plain
        // ASCII.
        SCOPED_TRACE(std::string(c.written, c.written + std::char_traits<char16_t>::length(c.written)));
        TestTextLists l;
        Interpretation().HandwritingBarActive = c.bar;
        EXPECT_TRUE(AddHandwrittenTempoText(Record(c.written), l.view(), 3, 8));
        ASSERT_EQ(l.shortCount, 1);
        EXPECT_EQ(std::u16string(l.shorts[0].text), c.text);
        EXPECT_EQ(l.shorts[0].kind, TextTypeTempo);
    }
}

TEST_F(HandwrittenTexts, WordsLoseALeadingFullStopOnlyInAHandwritingBar)
{
    // Expression and technique texts drop the stop, but a text that is nothing else keeps it,
    // since the item would otherwise be empty. The plain adder leaves ".la" alone even in a bar.
    const struct {
        bool (*add)(const HandTextRecord&, const TextItemLists&);
        const char16_t* written;
        bool bar;
        const char16_t* text;
        uint8_t kind;
    } cases[] = {
        {AddHandwrittenExpressionText, u".dolce", true, u"dolce", TextTypeExpression},
        {AddHandwrittenExpressionText, u".", true, u".", TextTypeExpression},
        {AddHandwrittenExpressionText, u".dolce", false, u".dolce", TextTypeExpression},
        {AddHandwrittenTechniqueText, u".pizz.", true, u"pizz.", TextTypeTechnique},
        {AddHandwrittenText, u".la", true, u".la", TextTypeLyrics},
    };
    for (const auto& c : cases) {
        TestTextLists l;
        Interpretation().HandwritingBarActive = c.bar;
        EXPECT_TRUE(c.add(Record(c.written), l.view()));
        ASSERT_EQ(l.shortCount, 1);
        EXPECT_EQ(std::u16string(l.shorts[0].text), c.text);
        EXPECT_EQ(l.shorts[0].kind, c.kind);
    }
}

TEST_F(HandwrittenTexts, EndingsCarryTheirBarCountAsStyle)
{
    EXPECT_TRUE(AddHandwrittenEnding(Record(u"12"), 3, lists.view()));
    ASSERT_EQ(lists.shortCount, 1);
    // The written digits follow the keyword directly. Marker, six letters and two digits make nine
    // characters, which still fit a short item.
    EXPECT_EQ(Short(0), std::u16string(1, kFlowSymbolMarker) + u"ENDING12");
    EXPECT_EQ(lists.shorts[0].kind, TextTypeEnding);
    EXPECT_EQ(lists.shorts[0].style, 3);
    EXPECT_EQ(lists.shorts[0].baseline, 130);
    // Nine characters after "ENDING" make sixteen with the marker: a long item.
    EXPECT_TRUE(AddHandwrittenEnding(Record(u"123456789"), 1, lists.view()));
    ASSERT_EQ(lists.longCount, 1);
    EXPECT_EQ(std::u16string(lists.longs[0].text), std::u16string(1, kFlowSymbolMarker) + u"ENDING123456789");
}

TEST_F(HandwrittenTexts, SignsAreTakenOnlyByTheirExactKeyword)
{
    const std::u16string flow(1, kFlowSymbolMarker), floating(1, kFloatingSymbolMarker);
    // The whole text has to match, including the marker, case and length: a trailing space, lower
    // case or the cut-off "TUR" is refused, and TURN is not mistaken for TURNINVERTED. Coda and
    // segno signs take the top of the box, 100, as baseline, while ornaments take the bottom, 130.
    const struct {
        bool (*add)(const HandTextRecord&, const TextItemLists&);
        std::u16string text;
        int kind;  // 0: refused
        int16_t baseline;
    } cases[] = {
        {AddHandwrittenCodaSegno, flow + u"CODA", TextTypeCodaSign, 100},
        {AddHandwrittenCodaSegno, flow + u"SEGNO", TextTypeSegnoSign, 100},
        {AddHandwrittenCodaSegno, flow + u"CODA ", 0, 0},
        {AddHandwrittenCodaSegno, flow + u"coda", 0, 0},
        {AddHandwrittenCodaSegno, u"", 0, 0},
        {AddHandwrittenCodaSegno, flow + u"TRILL", 0, 0},
        {AddHandwrittenOrnamentText, floating + u"PEDALENGAGE", 50, 130},
        {AddHandwrittenOrnamentText, floating + u"TRILL", 53, 130},
        {AddHandwrittenOrnamentText, floating + u"TURN", 56, 130},
        {AddHandwrittenOrnamentText, floating + u"TURNINVERTED", 57, 130},
        {AddHandwrittenOrnamentText, floating + u"TUR", 0, 0},
        {AddHandwrittenOrnamentText, u"", 0, 0},
    };
    for (const auto& c : cases) {
        TestTextLists l;
        // A refused text both returns false and leaves the list empty, so the caller can try the
        // record as something else.
        EXPECT_EQ(c.add(Record(c.text), l.view()), c.kind != 0);
        ASSERT_EQ(l.shortCount, c.kind != 0 ? 1 : 0);
        if (!c.kind)
            continue;
        EXPECT_EQ(std::u16string(l.shorts[0].text), c.text);
        EXPECT_EQ(l.shorts[0].kind, c.kind);
        EXPECT_EQ(l.shorts[0].baseline, c.baseline);
    }
}

TEST_F(HandwrittenTexts, ChordSymbolsAreWrittenFromTheirCodes)
{
    HandChordRecord chord;
    // Written in the order root, quality, bass: 13 gives A, 18 gives m7 and 10 gives the G after
    // the slash.
    chord.root = 13, chord.quality = 18, chord.bass = 10;
    chord.box = {10, 20, 30, 40};
    EXPECT_TRUE(AddHandwrittenChordSymbol(chord, lists.view()));
    ASSERT_EQ(lists.shortCount, 1);
    EXPECT_EQ(Short(0), u"Am7/G");
    EXPECT_EQ(lists.shorts[0].kind, TextTypeChordSymbol);
    EXPECT_EQ(lists.shorts[0].left, 20);
    EXPECT_EQ(lists.shorts[0].bottom, 30);
}

TEST_F(HandwrittenTexts, AnUnterminatedRecordIsReadToItsLastUnit)
{
    HandTextRecord r;
    // Fills every unit so that no zero ends the text. The reader has to stop by itself at the
    // array's end, and the item is one unit shorter than the array.
    for (TCHAR& c : r.text)
        c = u'a';
    EXPECT_TRUE(AddHandwrittenText(r, lists.view()));
    ASSERT_EQ(lists.longCount, 1);
    EXPECT_EQ(std::u16string(lists.longs[0].text).size(), size_t(kHandTextUnits - 1));
}

}  // namespace
