// Typed texts of the handwriting score as the main score shows them: the metronome mark of a tempo
// number in the beat of its time signature.
#pragma once

#include <cstdint>

// Writes into text (room for 256 units) the beat note (font codes 1 to 6, 7 a dot), " = " and the
// number; the number alone for a denominator without a note. Either value 0: the time signature in
// force at the first bar of the first part.
void formatMetronomeText(int32_t number, char16_t* text, int32_t numerator, int32_t denominator);
// Makes it the interpretation's metronome-mark formatter.
void installHandwritingTextHooks();
