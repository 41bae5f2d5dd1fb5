// Half notes read from a scanned page through the whole parse, their stems' traced lines running on
// to the ring's far rim (as a slur touching the head or a second voice's stem in the same column
// carries the line on): the ring's hole then reaches more than a space in from the line's end, and
// the head is still read as an open one at its own position, not as a solid head.
#include "DrawnScannedPage.h"

namespace halfnoteholes {

using drawnpage::kSpace;
using drawnpage::LineRow;

using HalfNoteHoles = drawnpage::DrawnPageTest;

// A printed half note's ring round (cx, cy): the outer half axes a and b, a rim of `rim` pixels.
void Ring(drawnpage::Page& page, double cx, double cy, double a, double b, double rim)
{
    const double ia = a - rim, ib = b - rim;
    for (auto y = int32_t(cy - b); y <= int32_t(cy + b) + 1; ++y)
        for (auto x = int32_t(cx - a); x <= int32_t(cx + a) + 1; ++x)
        {
            const double u = x + 0.5 - cx, v = y + 0.5 - cy;
            if (u * u / (a * a) + v * v / (b * b) <= 1 && u * u / (ia * ia) + v * v / (ib * ib) > 1) page.Set(x, y);
        }
}

TEST_F(HalfNoteHoles, ARingFurtherInThanASpaceFromTheLinesEndIsOpen)
{
    struct Case
    {
        double head;      // the head's row
        double runsOn;    // how far the stem runs on past the head's middle, in spaces (within its rim)
        int16_t position;  // the head's record position (28 the bottom line)
        const char* why;
    };
    const Case cases[] = {
        {LineRow(3) - kSpace / 2.0, 0.8, 28 + 3, "in the second space"},
        {LineRow(2) - kSpace / 2.0, 0.8, 28 + 5, "in the third space"},
        {LineRow(1) - kSpace / 2.0, 0.8, 28 + 7, "in the top space"},
        {LineRow(2) - kSpace / 2.0, 0.0, 28 + 5, "in the third space, the stem ending at the head's middle"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        drawnpage::Page page;
        const double a = 0.65 * kSpace, b = 0.5 * kSpace;
        for (int n = 0; n < 4; ++n)
        {
            const double hx = 200 + 180 * n;
            Ring(page, hx, c.head, a, b, 3);
            const auto stemX = int32_t(hx + a - 3);
            page.Box(stemX, int32_t(c.head - 3.5 * kSpace), stemX + 3, int32_t(c.head + c.runsOn * kSpace));
        }
        const auto chords = Read<THNPChord>(page, kHNPChords);
        int halves = 0;
        for (const THNPChord& chord : chords)
            halves += chord.headCount == 1 && chord.duration == 6 && chord.heads[0].position == c.position;
        EXPECT_EQ(halves, 4) << chords.size() << " chord records";
    }
}

}  // namespace halfnoteholes
