// Printed half notes hanging below a ledger line under a scanned stave, read through the whole
// parse: the stem runs from the ring through the ledger line into the stave, and the line traced
// from the ring's rim leans off the stem by a few pixels along it; each note comes back as a half
// note in its space.
#include "DrawnScannedPage.h"

#include <cmath>

namespace ledgerhalfnotes {

using drawnpage::kSpace;
using drawnpage::LineRow;

using LedgerHalfNotes = drawnpage::DrawnPageTest;

constexpr double kA = 0.62 * kSpace, kB = 0.47 * kSpace;  // a printed head's half axes

// A typeset open head: a ring round (cx, cy), tilted up to the right, its rim thicker at the sides.
void Ring(drawnpage::Page& page, double cx, double cy)
{
    const double t = -0.35, c = std::cos(t), s = std::sin(t);
    for (auto y = int32_t(cy - kA); y <= int32_t(cy + kA) + 1; ++y)
        for (auto x = int32_t(cx - kA); x <= int32_t(cx + kA) + 1; ++x)
        {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double u = dx * c - dy * s, v = dx * s + dy * c;
            const bool outer = u * u / (kA * kA) + v * v / (kB * kB) <= 1;
            const bool inner = u * u / (0.62 * kA * 0.62 * kA) + v * v / (0.45 * kB * 0.45 * kB) <= 1;
            if (outer && !inner) page.Set(x, y);
        }
}

// Four half notes in the space below the first ledger line under the stave, stems up.
drawnpage::Page LedgerHalves()
{
    drawnpage::Page page;
    for (int n = 0; n < 4; ++n)
    {
        const double hx = 220 + 180 * n;
        const double ledger = LineRow(4) + kSpace, row = ledger + kSpace / 2;
        page.Box(int32_t(hx - 1.6 * kA), int32_t(ledger - 1), int32_t(hx + 1.6 * kA), int32_t(ledger + 2));
        Ring(page, hx, row);
        const auto stemX = int32_t(hx + kA - 3);
        page.Box(stemX, int32_t(row - 3.5 * kSpace), stemX + 3, int32_t(row - 2));
    }
    return page;
}

TEST_F(LedgerHalfNotes, EachNoteIsAHalfNoteInItsSpace)
{
    const auto chords = Read<THNPChord>(LedgerHalves(), kHNPChords);
    int right = 0;
    for (const THNPChord& chord : chords)
        right += chord.headCount == 1 && chord.heads[0].position == 25 && chord.duration == 6;
    EXPECT_EQ(right, 4) << chords.size() << " chord records";
}

}  // namespace ledgerhalfnotes
