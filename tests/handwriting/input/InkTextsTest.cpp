// The metronome mark of a tempo number in the beat of its time signature.
#include "InkTestSupport.h"

#include "handwriting/input/InkSymbols.h"
#include "handwriting/input/InkTexts.h"
#include "reading/interpretation/HandwrittenTexts.h"

#include <string>

namespace {

using InkTextsTest = InkTest;

TEST_F(InkTextsTest, TheMetronomeMarkBeatsInTheTimeSignaturesNote)
{
    struct Case {
        int32_t numerator, denominator;
        std::u16string want;
    } cases[] = {
        {6, 8, u"\x04\x07 = 120"}, {3, 4, u"\x04 = 120"}, {3, 64, u"\x01 = 120"}, {2, 2, u"\x05 = 120"},
        {12, 16, u"\x03\x07 = 120"}, {4, 4, u"\x04 = 120"}, {3, 5, u"120"},
    };
    for (const Case& c : cases) {
        char16_t text[256];
        formatMetronomeText(120, text, c.numerator, c.denominator);
        EXPECT_EQ(std::u16string(text), c.want) << c.numerator << "/" << c.denominator;
    }
    // Without a time signature: the one in force at the first bar, here 6/8.
    MakeParts(1, 2);
    CInkStroke* s = AddStroke(TrackModel.tracks[0].firstBar, {{20, 225}, {40, 375}});
    auto* t = AddSymbol<InkTimeSigPayload>(s, InkSymbolTimeSignature, true);
    t->numerator = 6;
    t->denominator = 8;
    char16_t text[256];
    installHandwritingTextHooks();
    HandwrittenTextHooks().formatMetronomeMark(96, text, 0, 0);
    EXPECT_EQ(std::u16string(text), u"\x04\x07 = 96");
    HandwrittenTextHooks().formatMetronomeMark = nullptr;
}

} // namespace
