/*
 * Turns a tempo number into a metronome mark: font codes for the beat note, " = " and the digits.
 * The time signature passed in decides the beat note; a missing one is taken from the score model,
 * with 4/4 as the last resort. The install function hands this formatter to the interpretation as
 * a hook, so it must have run before the interpretation can call it.
 */
#include "handwriting/input/InkTexts.h"

#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkParts.h"
#include "reading/interpretation/HandwrittenTexts.h"

#include <string>

namespace {

constexpr char16_t kDot = 7;
constexpr int32_t kTextRoom = 256;

// The font code of a note value (1 whole ... 64 sixty-fourth), 0 for none.
char16_t noteCode(int32_t value, bool compound)
{
    // Compound time beats in the dotted note one value longer.
    if (compound)
        value /= 2;
    switch (value) {
    case 1: return 6;
    case 2: return 5;
    case 4: return 4;
    case 8: return 3;
    case 16: return 2;
    case 32: case 64: return 1;
    default: return 0;
    }
}

} // namespace

void formatMetronomeText(int32_t number, char16_t* text, int32_t numerator, int32_t denominator)
{
    if (!text)
        return;
    // One zero discards both values; 4/4 stands when there is no part or no first bar.
    if (numerator == 0 || denominator == 0) {
        numerator = denominator = 4;
        if (inkPartCount() > 0 && TrackModel.tracks[0].firstBar) {
            CInkBar* first = TrackModel.tracks[0].firstBar;
            getTimeSignatureAtBar(&first, nullptr, &numerator, &denominator, nullptr);
        }
    }
    // 6/8 is compound: 8 halves to 4, giving codes 4 and 7, then " = 120" for 120. 3/8 is not, and
    // keeps code 3.
    bool compound = numerator >= 4 && numerator % 3 == 0;
    std::u16string out;
    char16_t code = noteCode(denominator, compound);
    if (code) {
        out.push_back(code);
        if (compound)
            out.push_back(kDot);
        out += u" = ";
    }
    for (char c : std::to_string(number))
        out.push_back(static_cast<char16_t>(c));
    // Cut to 255 units so that the terminating zero still fits the caller's buffer.
    out.resize(std::min<size_t>(out.size(), kTextRoom - 1));
    out.copy(text, out.size());
    text[out.size()] = 0;
}

void installHandwritingTextHooks()
{
    HandwrittenTextHooks().formatMetronomeMark = [](int32_t value, TCHAR* buffer, int32_t numerator,
                                                    int32_t denominator) {
        formatMetronomeText(value, buffer, numerator, denominator);
    };
}
