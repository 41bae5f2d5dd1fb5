// Printed notes on the second ledger line beyond a scanned stave, read through the whole parse:
// the stem runs through the first ledger line, a line of more than a head's width that is no head
// of the note's; each note comes back with its one head.
#include "DrawnScannedPage.h"

namespace ledgerlineheads {

using drawnpage::kSpace;
using drawnpage::LineRow;

using LedgerLineHeads = drawnpage::DrawnPageTest;

constexpr double kA = 0.65 * kSpace, kB = 0.5 * kSpace;  // a printed head's half axes

// Four notes on the second ledger line above (stem down) or below (stem up) the stave, with ledger
// lines `thickness` rows thick.
drawnpage::Page LedgerNotes(bool above, int32_t thickness)
{
    drawnpage::Page page;
    for (int n = 0; n < 4; ++n)
    {
        const double hx = 220 + 180 * n;
        const double first = above ? LineRow(0) - kSpace : LineRow(4) + kSpace;
        const double second = above ? first - kSpace : first + kSpace;
        for (const double row : {first, second})
            page.Box(int32_t(hx - 1.6 * kA), int32_t(row - thickness / 2.0), int32_t(hx + 1.6 * kA),
                     int32_t(row - thickness / 2.0) + thickness);
        page.Blob(hx, second, kA, kB);
        if (above)
        {
            const auto stemX = int32_t(hx - kA);
            page.Box(stemX, int32_t(second), stemX + 3, int32_t(second + 3.5 * kSpace));
        }
        else
        {
            const auto stemX = int32_t(hx + kA - 3);
            page.Box(stemX, int32_t(second - 3.5 * kSpace), stemX + 3, int32_t(second));
        }
    }
    return page;
}

TEST_F(LedgerLineHeads, TheFirstLedgerLineIsNoHead)
{
    struct Case
    {
        bool above;
        int32_t thickness;
        int position;  // the record's (28 the bottom line)
        const char* why;
    };
    const Case cases[] = {
        {true, 4, 40, "above the stave, stem down, lines of four rows"},
        {true, 5, 40, "above the stave, stem down, lines of five rows"},
        {false, 4, 24, "below the stave, stem up, lines of four rows"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        const auto chords = Read<THNPChord>(LedgerNotes(c.above, c.thickness), kHNPChords);
        int right = 0;
        for (const THNPChord& chord : chords)
            right += chord.headCount == 1 && chord.heads[0].position == c.position && chord.duration == 5;
        EXPECT_EQ(right, 4) << chords.size() << " chord records";
    }
}

}  // namespace ledgerlineheads
