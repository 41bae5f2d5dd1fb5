// A bar of symbols handed to the interpretation: a treble clef, a two-sharp key, 3/4, a tempo
// number written above the staff and a chord symbol come out with their codes and boxes.
#include "InkTestSupport.h"

#include "handwriting/input/InkSymbolConversion.h"
#include "handwriting/input/InkSymbols.h"

#include <memory>
#include <vector>

namespace {

using InkSymbolConversionTest = InkTest;

// One bar is filled with hand-made symbols and passed through the two conversions, the one for
// records and the one for text items. Both append to buffers owned by the caller and advance a
// counter, so the counter has to be set back to zero before a buffer is used afresh. The clef, key
// and time signature must come out as records, the tempo number and the chord as text items.
TEST_F(InkSymbolConversionTest, ABarOfSymbolsBecomesRecordsAndTextItems)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].firstBar;
    auto* clef = AddSymbol<InkClefPayload>(AddStroke(bar, {{10, 150}, {60, 450}}), InkSymbolClef, true);
    clef->kind = 1;
    clef->confidence = 100;
    auto* key = AddSymbol<InkKeySigPayload>(AddStroke(bar, {{70, 225}, {110, 300}}), InkSymbolKeySignature, true);
    key->kind = 1;
    key->count = 2;
    auto* time = AddSymbol<InkTimeSigPayload>(AddStroke(bar, {{120, 225}, {150, 375}}), InkSymbolTimeSignature, true);
    time->numerator = 3;
    time->denominator = 4;
    auto* tempo = AddSymbol<InkTextPayload>(AddStroke(bar, {{20, 40}, {120, 90}}), InkSymbolText, false);
    tempo->text[0] = u'1', tempo->text[1] = u'2', tempo->text[2] = u'0';
    auto* chord = AddSymbol<InkChordPayload>(AddStroke(bar, {{200, 100}, {260, 150}}), InkSymbolChord, false);
    chord->root = 1;

    TStaveRecord staves[1];
    // The stave spans 225 to 375, so the number written at 40 to 90 lies wholly above it.
    staves[0].left = 0, staves[0].right = 3000, staves[0].top = 225, staves[0].bottom = 375;
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    int32_t count = 0;
    // The 1000 is added to every x on the way out: the clef's 10 to 60 becomes 1010 to 1060.
    appendBarSymbolRecords(bar, staves, 1, symbols.data(), &count, 1000, 0, 0, false);
    // The clef and the key give one record each and the time signature two, one for each number.
    // The text and the chord add none.
    ASSERT_EQ(count, 1 + 1 + 2);
    EXPECT_EQ(symbols[0].code, 2);    // a G clef on its line
    EXPECT_EQ(symbols[0].xLeft, 1010);
    EXPECT_EQ(symbols[0].xRight, 1060);
    EXPECT_EQ(symbols[1].code, 17);   // sharps
    EXPECT_EQ(symbols[1].value, 2);
    // The two numbers of the time signature are coded as 32 plus their value, and the numerator
    // comes first.
    EXPECT_EQ(symbols[2].code, 32 + 3);
    EXPECT_EQ(symbols[3].code, 32 + 4);
    EXPECT_EQ(symbols[2].xLeft, 1120);

    // Only barlines: the bar has none.
    count = 0;
    // With the last argument true, the clef, key and time signature are passed over.
    appendBarSymbolRecords(bar, staves, 1, symbols.data(), &count, 0, 0, 0, true);
    EXPECT_EQ(count, 0);

    auto shorts = std::make_unique<TTextItem[]>(kShortTextItemLimit);
    auto longs = std::make_unique<TLongTextItem[]>(kLongTextItemLimit);
    int32_t shortCount = 0, longCount = 0;
    // The lists hold pointers to the buffers and to the counters, so the counts below are updated
    // through them.
    TextItemLists items{shorts.get(), &shortCount, longs.get(), &longCount};
    appendBarTextItems(bar, items);
    ASSERT_EQ(shortCount, 2);
    // The conversion also changes the bar: the plain text symbol becomes a tempo symbol, and its
    // stroke now stands last although the chord was added after it.
    EXPECT_EQ(bar->EndStroke->prev->symbol->type, InkSymbolTempo);   // the number above the staff
    EXPECT_EQ(shorts[0].kind, TextTypeTempo);
    // The item's box is the stroke's own, with no offset added as there was for the records.
    EXPECT_EQ(shorts[0].left, 20);
    EXPECT_EQ(shorts[0].top, 40);
    EXPECT_EQ(shorts[1].kind, TextTypeChordSymbol);
    EXPECT_EQ(shorts[1].right, 260);
}

// A clef's record takes its octave mark from the symbol's variant, as the bar's tally gives it to
// the interpretation: the treble clef an octave down keeps its octave (its record had taken the
// payload's value, the engine's label, and the clef of every octave-clef part lost its mark).
TEST_F(InkSymbolConversionTest, AClefsRecordCarriesItsOctaveMark)
{
    static const struct {
        uint8_t kind, variant;
        int32_t label;
        uint16_t code;
        int32_t value;
    } kCases[] = {{1, 0, 0, 2, 0}, {1, 1, 0, 2, 1}, {1, 1, 37, 2, 1}, {7, 1, 0, 8, 1}, {4, 0, 12, 5, 0}};
    TStaveRecord staves[1];
    staves[0].left = 0, staves[0].right = 3000, staves[0].top = 225, staves[0].bottom = 375;
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " variant " << int(c.variant));
        // The parts are cleared for each case, so the single record expected below can only come
        // from this case's clef.
        resetInkParts();
        MakeParts(1, 2);
        CInkBar* bar = TrackModel.tracks[0].firstBar;
        auto* clef = AddSymbol<InkClefPayload>(AddStroke(bar, {{10, 150}, {60, 450}}), InkSymbolClef, true);
        clef->kind = c.kind, clef->variant = c.variant, clef->value = c.label, clef->confidence = 100;
        std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
        int32_t count = 0;
        appendBarSymbolRecords(bar, staves, 1, symbols.data(), &count, 0, 0, 0, false);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(symbols[0].code, c.code);
        EXPECT_EQ(symbols[0].value, c.value);
    }
}

// A palette mark goes over as its code and its name, which is how the interpretation knows it.
TEST_F(InkSymbolConversionTest, PaletteMarksReachTheTextItemsByTheirNames)
{
    MakeParts(1, 2);
    CInkBar* bar = TrackModel.tracks[0].currentBar;
    auto* segno = AddSymbol<InkMarkPayload>(AddStroke(bar, {{20, 40}, {60, 90}}), InkSymbolRepeatMark, false);
    segno->code = -1;
    std::u16string name = u"SEGNO";
    // Only the letters are copied; the rest of the name stays as AddSymbol left it.
    std::copy(name.begin(), name.end(), segno->name);
    auto* trill = AddSymbol<InkMarkPayload>(AddStroke(bar, {{120, 40}, {160, 90}}), InkSymbolOrnament, false);
    trill->code = -1;
    name = u"TRILL";
    std::copy(name.begin(), name.end(), trill->name);
    auto shorts = std::make_unique<TTextItem[]>(kShortTextItemLimit);
    auto longs = std::make_unique<TLongTextItem[]>(kLongTextItemLimit);
    int32_t shortCount = 0, longCount = 0;
    appendBarTextItems(bar, TextItemLists{shorts.get(), &shortCount, longs.get(), &longCount});
    ASSERT_EQ(shortCount, 2);
    EXPECT_EQ(shorts[0].kind, TextTypeSegnoSign);
    EXPECT_EQ(shorts[0].left, 20);
    // For the trill it is enough that its name was recognised at all, so any kind other than 0
    // passes.
    EXPECT_NE(shorts[1].kind, 0);
    EXPECT_EQ(shorts[1].left, 120);
}

// The bars of the first part after a repeat or ending barline open an ending (its number and the
// bars it spans) or, after a coda gap, a coda sign.
TEST_F(InkSymbolConversionTest, EndingsAndTheCodaGapFollowTheBarlinesBefore)
{
    struct Barline {
        uint8_t kind, repeat, ending;
    };
    // Both repeat barlines carry an ending of 1 as well, so that field alone does not show that an
    // ending opens. The repeat has to be looked at with it.
    constexpr Barline Single{0, 0, 0}, Ending1{0, 0, 1}, Ending2{0, 0, 2}, EndRepeat{0, 1, 1},
        StartRepeat{0, 2, 1}, CodaGap{5, 0, 0};
    struct Case {
        const char* name;
        // Barline b closes bar b, so a bar's item depends on barline bar - 1. In the first case
        // bar 2 follows the ending mark of barline 1 and runs to the end repeat of barline 3,
        // which makes bars 2 and 3, a span of 2.
        std::vector<Barline> barlines;   // bars 0 to 5
        int32_t part, bar;
        const char16_t* text;            // null: no item
        int32_t span;
    } cases[] = {
        {"first ending up to the end repeat", {Single, Ending1, Single, EndRepeat, Single, Single}, 0, 2, u"1", 2},
        {"second ending after the end repeat", {Single, Ending1, EndRepeat, Single, Ending2, Single}, 0, 3, u"2", 2},
        {"third ending counted back", {Single, EndRepeat, Ending2, Single, Ending2, Single}, 0, 3, u"3", 2},
        {"first ending up to a start repeat, counted back", {Single, Single, Ending1, Single, StartRepeat, Single}, 0, 3,
         u"1", 2},
        {"after an end repeat without a second ending", {Single, EndRepeat, Single, Single, Single, Single}, 0, 2,
         nullptr, 0},
        {"a start repeat opens none", {Single, StartRepeat, Single, EndRepeat, Single, Single}, 0, 2, nullptr, 0},
        {"a plain barline opens none", {Single, Single, Single, EndRepeat, Single, Single}, 0, 2, nullptr, 0},
        {"only the first part has them", {Single, Ending1, Single, EndRepeat, Single, Single}, 1, 2, nullptr, 0},
        {"the coda gap", {Single, Single, CodaGap, Single, Single, Single}, 0, 3, u"CODA", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetInkParts();
        MakeParts(2, 6, true);
        // Both parts get the same barlines, so the case asking for part 1 comes out empty because
        // of the part and not because of its barlines.
        for (int32_t p = 0; p < 2; ++p)
            for (int32_t b = 0; b < 6; ++b) {
                InkBarlinePayload* barline = findBarlineSymbol(barAtIndex(p, b));
                ASSERT_NE(barline, nullptr);
                barline->kind = c.barlines[b].kind;
                barline->repeat = c.barlines[b].repeat;
                barline->ending = c.barlines[b].ending;
            }
        auto shorts = std::make_unique<TTextItem[]>(kShortTextItemLimit);
        auto longs = std::make_unique<TLongTextItem[]>(kLongTextItemLimit);
        int32_t shortCount = 0, longCount = 0;
        appendBarTextItems(barAtIndex(c.part, c.bar), TextItemLists{shorts.get(), &shortCount, longs.get(), &longCount});
        if (!c.text) {
            // Neither list may receive anything, so the two counts are tested together.
            EXPECT_EQ(shortCount + longCount, 0);
            continue;
        }
        ASSERT_EQ(shortCount, 1);
        const std::u16string text(shorts[0].text);
        const int32_t top = staffTopY(0, 1);
        // This is the distance between two staff lines in whole units: a height of 150 over four
        // gaps gives 37.
        const int32_t d = (staffBottomY(0, 1) - top) / (staffLineCount(0, 1) - 1);
        if (c.span == 0) {
            EXPECT_EQ(shorts[0].kind, TextTypeCodaSign);
            // The literal is split because a hexadecimal escape takes in every hex digit that
            // follows, and the C of the name would be read as part of it.
            EXPECT_EQ(text, u"\xFFFF" u"CODA");
            EXPECT_EQ(shorts[0].top, top - 4 * d);
            EXPECT_EQ(shorts[0].right, 2 * d);
            continue;
        }
        EXPECT_EQ(shorts[0].kind, TextTypeEnding);
        // Only the last character is compared, as the number may have something in front of it.
        EXPECT_EQ(text.substr(text.size() - 1), c.text);
        // For an ending, the style field carries the number of bars it spans.
        EXPECT_EQ(shorts[0].style, c.span);
        EXPECT_EQ(shorts[0].bottom, top - 5 * d);
        // The ending starts at the left edge of the barline before it, read from that barline's
        // own rectangle in the previous bar.
        EXPECT_EQ(shorts[0].left, findBarlineSymbol(barAtIndex(0, c.bar - 1))->rect.left);
    }
}

} // namespace
