// Printed chords of solid heads a third apart on one stem, read from a scanned page through the
// whole parse: the heads touch, and every one of them comes back on the chord's record, not only
// those within one head's reach of the stem's end; a lone note keeps its one head.
#include "DrawnScannedPage.h"

namespace stackedchordheads {

using drawnpage::kSpace;
using drawnpage::LineRow;

using StackedChordHeads = drawnpage::DrawnPageTest;

constexpr double kA = 0.65 * kSpace, kB = 0.5 * kSpace;  // a printed head's half axes

// Four notes of `heads` heads a third apart from the row `lowest` up, stem up or down.
drawnpage::Page Chords(bool stemUp, double lowest, int heads)
{
    drawnpage::Page page;
    for (int n = 0; n < 4; ++n)
    {
        const double hx = 200 + 180 * n;
        for (int h = 0; h < heads; ++h) page.Blob(hx, lowest - h * kSpace, kA, kB);
        const double top = lowest - (heads - 1) * kSpace;
        const auto stemX = int32_t(stemUp ? hx + kA - 3 : hx - kA);
        if (stemUp)
            page.Box(stemX, int32_t(top - 3.5 * kSpace), stemX + 3, int32_t(lowest));
        else
            page.Box(stemX, int32_t(top), stemX + 3, int32_t(lowest + 3.5 * kSpace));
    }
    return page;
}

TEST_F(StackedChordHeads, EveryHeadOfTheColumnStandsOnItsStem)
{
    struct Case
    {
        bool stemUp;
        double lowest;  // the lowest head's row
        int heads;
        const char* why;
    };
    const Case cases[] = {
        {true, LineRow(4), 3, "three on the lower lines, stem up"},
        {true, LineRow(4) - kSpace / 2, 4, "four in the spaces, stem up"},
        {false, LineRow(2), 3, "three on the upper lines, stem down"},
        {true, LineRow(3), 1, "a lone head on a line, stem up"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        const auto chords = Read<THNPChord>(Chords(c.stemUp, c.lowest, c.heads), kHNPChords);
        int right = 0;
        for (const THNPChord& chord : chords)
        {
            const std::vector<int> positions = drawnpage::HeadPositions(chord);
            bool thirds = int(positions.size()) == c.heads;
            for (size_t i = 1; i < positions.size(); ++i) thirds = thirds && positions[i] - positions[i - 1] == 2;
            right += thirds && chord.duration == 5;
        }
        EXPECT_EQ(right, 4) << chords.size() << " chord records";
    }
}

}  // namespace stackedchordheads
