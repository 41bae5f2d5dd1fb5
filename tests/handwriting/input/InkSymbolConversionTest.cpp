// A bar of symbols handed to the interpretation: a treble clef, a two-sharp key, 3/4, a tempo
// number written above the staff and a chord symbol come out with their codes and boxes.
#include "InkTestSupport.h"

#include "handwriting/input/InkSymbolConversion.h"
#include "handwriting/input/InkSymbols.h"

#include <memory>
#include <vector>

namespace {

using InkSymbolConversionTest = InkTest;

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
    staves[0].left = 0, staves[0].right = 3000, staves[0].top = 225, staves[0].bottom = 375;
    std::vector<TRecognisedSymbol> symbols(kSymbolRecordSlots);
    int32_t count = 0;
    appendBarSymbolRecords(bar, staves, 1, symbols.data(), &count, 1000, 0, 0, false);
    ASSERT_EQ(count, 1 + 1 + 2);
    EXPECT_EQ(symbols[0].code, 2);    // a G clef on its line
    EXPECT_EQ(symbols[0].xLeft, 1010);
    EXPECT_EQ(symbols[0].xRight, 1060);
    EXPECT_EQ(symbols[1].code, 17);   // sharps
    EXPECT_EQ(symbols[1].value, 2);
    EXPECT_EQ(symbols[2].code, 32 + 3);
    EXPECT_EQ(symbols[3].code, 32 + 4);
    EXPECT_EQ(symbols[2].xLeft, 1120);

    // Only barlines: the bar has none.
    count = 0;
    appendBarSymbolRecords(bar, staves, 1, symbols.data(), &count, 0, 0, 0, true);
    EXPECT_EQ(count, 0);

    auto shorts = std::make_unique<TTextItem[]>(kShortTextItemLimit);
    auto longs = std::make_unique<TLongTextItem[]>(kLongTextItemLimit);
    int32_t shortCount = 0, longCount = 0;
    TextItemLists items{shorts.get(), &shortCount, longs.get(), &longCount};
    appendBarTextItems(bar, items);
    ASSERT_EQ(shortCount, 2);
    EXPECT_EQ(bar->EndStroke->prev->symbol->type, InkSymbolTempo);   // the number above the staff
    EXPECT_EQ(shorts[0].kind, TextTypeTempo);
    EXPECT_EQ(shorts[0].left, 20);
    EXPECT_EQ(shorts[0].top, 40);
    EXPECT_EQ(shorts[1].kind, TextTypeChordSymbol);
    EXPECT_EQ(shorts[1].right, 260);
}

} // namespace
