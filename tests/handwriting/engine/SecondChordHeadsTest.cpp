// Printed seconds on a scanned page, read through the whole parse: two solid heads a step apart on
// one stem, one on each side of it (the upper one right of a stem-up note's stem, the lower one
// left of a stem-down note's), both on the chord's record, leaning heads too (the upper head's ink
// beside the stem moves the lower one's position a step up); a lone note beside a sharp that
// stands apart from its stem keeps its one head.
#include "DrawnScannedPage.h"

#include <cmath>

namespace secondchordheads {

using drawnpage::kSpace;
using drawnpage::LineRow;

using SecondChordHeads = drawnpage::DrawnPageTest;

constexpr double kA = 0.65 * kSpace, kB = 0.5 * kSpace;  // a printed head's half axes

// A printed head leaning up to the right by `tilt` radians.
void Head(drawnpage::Page& page, double cx, double cy, double tilt)
{
    const double c = std::cos(tilt), s = std::sin(tilt);
    for (auto y = int32_t(cy - kA); y <= int32_t(cy + kA) + 1; ++y)
        for (auto x = int32_t(cx - kA); x <= int32_t(cx + kA) + 1; ++x)
        {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, u = dx * c - dy * s, v = dx * s + dy * c;
            if (u * u / (kA * kA) + v * v / (kB * kB) <= 1) page.Set(x, y);
        }
}

// Four seconds whose lower head lies on the row `lower`, stem up or down, the heads leaning by
// `tilt`; with `second` false a lone head on that row with a sharp's two uprights and two bars
// before it.
drawnpage::Page Seconds(bool stemUp, double lower, bool second, double tilt)
{
    drawnpage::Page page;
    for (int n = 0; n < 4; ++n)
    {
        const double hx = 220 + 180 * n;
        // The stem between the two heads' columns, which overlap by a few pixels.
        const auto stemX = int32_t(hx + kA - 2);
        const double upper = lower - kSpace / 2;
        if (stemUp)
        {
            Head(page, hx, lower, tilt);
            if (second) Head(page, hx + 2 * kA - 3, upper, tilt);
            page.Box(stemX, int32_t(upper - 3.5 * kSpace), stemX + 3, int32_t(lower));
        }
        else
        {
            Head(page, hx + 2 * kA - 3, upper, tilt);
            if (second) Head(page, hx, lower, tilt);
            page.Box(stemX, int32_t(upper), stemX + 3, int32_t(lower + 3.5 * kSpace));
        }
        if (!second)
        {
            const auto sx = int32_t(stemUp ? hx - kA - 18 : stemX - 14);
            page.Box(sx, int32_t(lower - kSpace), sx + 2, int32_t(lower + kSpace));
            page.Box(sx + 7, int32_t(lower - kSpace), sx + 9, int32_t(lower + kSpace));
            page.Box(sx - 2, int32_t(lower - 6), sx + 11, int32_t(lower - 2));
            page.Box(sx - 2, int32_t(lower + 2), sx + 11, int32_t(lower + 6));
        }
    }
    return page;
}

TEST_F(SecondChordHeads, BothHeadsStandOnTheirStem)
{
    struct Case
    {
        bool stemUp;
        double lower;  // the lower head's row
        bool second;
        double tilt;
        const char* why;
    };
    const Case cases[] = {
        {true, LineRow(4), true, 0, "on the bottom line and the space above it, stem up"},
        {true, LineRow(3) - kSpace / 2, true, 0, "in the second space and on the middle line, stem up"},
        {false, LineRow(1), true, 0, "on the fourth line and the space above it, stem down"},
        {true, LineRow(4), true, 0.35, "leaning heads on the bottom line and the space above it, stem up"},
        {true, LineRow(3), true, 0.35, "leaning heads on the middle line and the space above it, stem up"},
        {true, LineRow(3), false, 0, "a lone head with a sharp, stem up"},
        {false, LineRow(2), false, 0, "a lone head with a sharp, stem down"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        const auto chords = Read<THNPChord>(Seconds(c.stemUp, c.lower, c.second, c.tilt), kHNPChords);
        int right = 0;
        for (const THNPChord& chord : chords)
        {
            const std::vector<int> positions = drawnpage::HeadPositions(chord);
            const bool heads = c.second ? positions.size() == 2 && positions[1] - positions[0] == 1 : positions.size() == 1;
            right += heads && chord.duration == 5;
        }
        EXPECT_EQ(right, 4) << chords.size() << " chord records";
    }
}

}  // namespace secondchordheads
