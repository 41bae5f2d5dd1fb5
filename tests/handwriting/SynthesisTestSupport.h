// A handwriting score for the synthetic-ink tests: one part of two music bars whose staff row has
// staff spacing 10 (staff 0 from y 100 to 140, staff 1 from 200 to 240 in a row of 400), and a
// writer context whose first staff entry writes into bar 1.
#pragma once

#include "input/InkTestSupport.h"

#include "handwriting/HandwritingWriterContext.h"

#include <initializer_list>

// A chord of the given positions (lowest first) at x; halves and wholes get open heads.
inline InkChord TestChord(std::initializer_list<int> positions, uint8_t value, int32_t x = 100, uint8_t dir = 8)
{
    InkChord c;
    c.headType = value >= 6 ? 1 : 0;
    c.valueCode = value;
    c.direction = dir;
    c.x = x;
    for (int p : positions)
        c.notes[c.noteCount++].position = static_cast<uint8_t>(p);
    return c;
}

class SynthesisTest : public InkTest
{
protected:
    NotationWriterContext Writer;

    void SetUp() override
    {
        InkTest::SetUp();
        MakeParts(1, 2);
        for (int row = 1; row <= 2; ++row) {
            RecognitionPage& p = StaffRowTemplates[row];
            p.resolution = BaseUnit;
            p.bitmapHeight = 400;
            p.staves[0].top = 100, p.staves[0].bottom = 140, p.staves[0].lineCount = 5;
            p.staves[1].top = 200, p.staves[1].bottom = 240, p.staves[1].lineCount = 5;
        }
        initWriterContext(&Writer, nullptr);
        Writer.targets[0] = WriterTarget{0, 0, Bar()};
        Writer.targets[1] = WriterTarget{0, 1, Bar()};
    }
    static CInkBar* Bar(int32_t index = 1) { return barAtIndex(0, index); }
};
